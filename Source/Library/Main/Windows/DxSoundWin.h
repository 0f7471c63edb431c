// The sound-buffer layer and the state of the sound output: the records every
// output plays (one per output buffer of a sound), the shared sample blocks of
// software mixing, the beep buffers and the mixer's work buffer and limiter.
// Under the shared-mode device the library mixes every buffer itself; under
// DirectSound each record has a platform buffer that plays it.
#pragma once

#include "Source/Library/Main/Windows/DxSoundWinBuffer.h"

namespace VoDov {

// Output selection (at start-up) and its end.
int InitializeSoundOutput();
int IsSoundOutputReady();
// 1 when buffers play through platform buffers (DirectSound), 0 when the
// library mixes them itself.
int UsesPlatformBuffers();
int TerminateSoundOutput();
int InitializeWasapi();
int TerminateWasapi();
int ReopenWasapiIfNeeded();
int GetWasapiClock(uint64_t* position, uint64_t* frequency);
// The mixer's output frames the device has played so far; -1 when the
// output cannot tell.
int GetPlayedMixFrames(int64_t* frames);

// The sound thread (several processors) or nothing (the pump does its work).
int StartSoundThread();
int StopSoundThread();
// The end of a MIDI play reported by the media control interface.
int ProcessMidiNotify();
// The platform half of Music handles.
struct MusicHandleData;
int StopMidiPlatform(MusicHandleData* music);
int IsMidiPlayingPlatform(MusicHandleData* music);
int CheckMusicPlayingDirectMusic(MusicHandleData* music);
int ReleaseMidiSegment(MusicHandleData* music);
int IsSoundThreadRunning();
int SetupMixWorkBuffer(int32_t floatFlag, int32_t frameCount);

int SoundBufferInitialize(SoundBufferData* buffer, int32_t size, const SoundWaveFormat* format,
                          SoundBufferData* source, int32_t flagA, int32_t flagB, int32_t is3D);
int DuplicateSoundBuffer(SoundBufferData* buffer, SoundBufferData* source, int32_t is3D);
int SoundBufferTerminate(SoundBufferData* buffer);
int SoundBufferPlay(SoundBufferData* buffer, int32_t loop);
int SoundBufferStop(SoundBufferData* buffer, int32_t stopEffect);
int SoundBufferCheckPlay(SoundBufferData* buffer);
int SoundBufferGetCurrentPosition(SoundBufferData* buffer, int32_t* playBytes, int32_t* writeBytes);
int SoundBufferSetCurrentPosition(SoundBufferData* buffer, int32_t bytes);
int SoundBufferLock(SoundBufferData* buffer, int32_t offset, int32_t length, void** region1, int32_t* length1,
                    void** region2, int32_t* length2);
int SoundBufferUnlock(SoundBufferData* buffer, void* region1, int32_t length1, void* region2, int32_t length2);
int SoundBufferGetFrequency(SoundBufferData* buffer, int32_t* hz);
int SoundBufferSetFrequency(SoundBufferData* buffer, int32_t hz);
int SoundBufferGetPan(SoundBufferData* buffer, int32_t* pan);
int SoundBufferSetPan(SoundBufferData* buffer, int32_t pan);
int SoundBufferGetVolume(SoundBufferData* buffer, int32_t channel, int32_t* volume);
int SoundBufferSetVolume(SoundBufferData* buffer, int32_t channel, int32_t volume);
int SoundBufferSetVolumeAll(SoundBufferData* buffer, int32_t volume);
int SoundBufferRefreshVolume(SoundBufferData* buffer);
int SoundBufferSet3DPosition(SoundBufferData* buffer, const float* position);
int SoundBufferSet3DVelocity(SoundBufferData* buffer, const float* velocity);
int SoundBufferSet3DRadius(SoundBufferData* buffer, float radius);
int SoundBufferRefresh3DParams(SoundBufferData* buffer, int32_t force);

// The listener of the library's own 3D law (outputs that do not position
// sounds themselves): at the origin facing +z, +x to the right, with a cone.
struct OwnListener {
    double position[3] = {0.0, 0.0, 0.0};
    double front[3] = {0.0, 0.0, 1.0};
    double right[3] = {1.0, 0.0, 0.0};
    double innerAngle = 2.6179941;  // 5 pi / 6
    double outerAngle = 5.7595868;  // 11 pi / 6
    double innerVolume = 1.0;
    double outerVolume = 0.75;
};
extern OwnListener SoundListener;
void ResetOwnListener();
// Distance and cone to gain3D, the side to balance3D (at most 0.8 either way).
int ApplyOwnLaw3D(SoundBufferData* buffer);

// The three beep buffers: made at start-up, refilled while they play; nothing
// starts them here.
struct BeepBuffer {
    SoundBufferData buffer;
    int32_t writePos;
    int32_t toneIndex;
    int32_t toneLength;
    int16_t* toneTable;
    int32_t restoreVolume;
    int32_t restoreVolumeTime;
    int32_t delayedStop;
    int32_t delayedStopTime;
};
extern BeepBuffer BeepBuffers[3];
int CreateBeepBuffers();
int FillBeepBuffer(int index);
int ProcessBeepBuffers();
int ReleaseBeepBuffers();
int EndSoundCapture();

}  // namespace VoDov
