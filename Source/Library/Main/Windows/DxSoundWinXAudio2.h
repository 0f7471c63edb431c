// The voice output's half of the sound buffers: each buffer a source voice
// fed from its samples by a voice callback, with a reverb submix for 3D
// sounds; the reverb presets and the emitter defaults of 3D buffers. The
// output itself never starts here; with a fake interface in
// `SoundOutput.xaudio2` the buffer layer routes through these.
#pragma once

#include <cstdint>

namespace VoDov {

struct SoundBufferData;
struct SoundWaveFormat;

// The native reverb record: 52 bytes, then the late-field flag of version 8.
struct XAudio2ReverbParameters {
    float WetDryMix;
    uint32_t ReflectionsDelay;
    uint8_t ReverbDelay, RearDelay, PositionLeft, PositionRight, PositionMatrixLeft, PositionMatrixRight;
    uint8_t EarlyDiffusion, LateDiffusion, LowEQGain, LowEQCutoff, HighEQGain, HighEQCutoff;
    float RoomFilterFreq, RoomFilterMain, RoomFilterHF, ReflectionsGain, ReverbGain, DecayTime, Density, RoomSize;
    int32_t DisableLateField;
};
static_assert(sizeof(XAudio2ReverbParameters) == 56);

// Converts the 30 I3DL2 presets into the native form of the version in use.
void ConvertReverbPreset28(int index, XAudio2ReverbParameters* native);
void ConvertReverbPreset27(int index, XAudio2ReverbParameters* native);
void ConvertReverbPresets();
// -1 when the voice output is not in use or the index is outside 0-29; 0
// with nothing copied for a null record; else the 52-byte record, 0.
int GetReverbPreset(void* record, int index);

// The voice output's listener back to its start values (every selection).
void ResetVoiceListener();

// The emitter defaults of a buffer made with 3D.
void PlatformBufferInit3D(SoundBufferData* buffer);

bool XAudio2InUse();
int XAudio2BufferCreate(SoundBufferData* buffer, int32_t size, const SoundWaveFormat* format,
                        const SoundBufferData* source, int32_t is3D);
// The voice callback's feed: submits what `bytesRequired` asks for.
void XAudio2FeedVoice(SoundBufferData* buffer, uint32_t bytesRequired);
int XAudio2BufferPlay(SoundBufferData* buffer);
int XAudio2BufferStop(SoundBufferData* buffer, int32_t reverbOff);
int XAudio2BufferSetPosition(SoundBufferData* buffer, int32_t bytes);
int XAudio2BufferSetFrequency(SoundBufferData* buffer, int32_t hz);
int XAudio2BufferRefreshVolume(SoundBufferData* buffer);
int XAudio2BufferUnlock(SoundBufferData* buffer, void* region1, int32_t length1, void* region2, int32_t length2);
int XAudio2BufferRelease(SoundBufferData* buffer);
// Positions the voice through the 3D calculation: its output matrix, filters,
// reverb send and Doppler ratio.
int XAudio2BufferRefresh3D(SoundBufferData* buffer);
// The reverb tail: -1 when there is nothing (left) to wait for, else 0.
int XAudio2BufferCycle(SoundBufferData* buffer);

}  // namespace VoDov
