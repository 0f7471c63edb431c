/*
 * Plays game sound buffers through XAudio2, with optional 3D placement and an I3DL2 reverb. Create
 * builds a source voice for a buffer and, for 3D, a submix voice carrying the reverb effect; Play
 * then starts the voice. From there XAudio2 pulls the data: its callback asks XAudio2FeedVoice for
 * bytes, which submits pieces of the wave block from playStartPos onward. These callbacks run on
 * XAudio2's own thread, so buffer fields are shared between it and the callers.
 * ConvertReverbPresets has to fill the preset table before a 3D buffer is created, as Create
 * copies its first entry.
 */
#include "Source/Library/Main/Windows/DxSoundWinXAudio2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Source/Library/Main/Windows/DxSoundWinBuffer.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/XAudio2.h"

namespace VoDov {

using namespace Platform;

namespace {

// The I3DL2 presets: wet/dry mix, room, room HF, room rolloff, decay time,
// decay HF ratio, reflections, reflections delay, reverb, reverb delay,
// diffusion, density, HF reference.
struct I3DL2Preset {
    // Rows fill these fields by position, so their order must match the table. Levels are in
    // hundredths of a decibel, delays and decay in seconds, mix, diffusion and density in percent.
    float wetDry;
    int room, roomHF;
    float rolloff, decay, decayHF;
    int reflections;
    float reflectionsDelay;
    int reverb;
    float reverbDelay, diffusion, density, hfReference;
};

// A preset's number is its row, so inserting or moving a row renumbers the presets. The count 30
// is repeated in the range checks and the loop below.
const I3DL2Preset kPresets[30] = {
    {100, -1000, -3300, 0, 1.49f, 0.54f, -2560, 0.162f, -613, 0.088f, 79, 100, 5000},
    {100, -10000, 0, 0, 1, 0.5f, -10000, 0.02f, -10000, 0.04f, 100, 100, 5000},
    {100, -1000, -100, 0, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100, 100, 5000},
    {100, -1000, -6000, 0, 0.17f, 0.1f, -1204, 0.001f, 207, 0.002f, 100, 100, 5000},
    {100, -1000, -454, 0, 0.4f, 0.83f, -1646, 0.002f, 53, 0.003f, 100, 100, 5000},
    {100, -1000, -1200, 0, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100, 60, 5000},
    {100, -1000, -6000, 0, 0.5f, 0.1f, -1376, 0.003f, -1104, 0.004f, 100, 100, 5000},
    {100, -1000, -300, 0, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 100, 100, 5000},
    {100, -1000, -476, 0, 4.32f, 0.59f, -789, 0.02f, -289, 0.03f, 100, 100, 5000},
    {100, -1000, -500, 0, 3.92f, 0.7f, -1230, 0.02f, -2, 0.029f, 100, 100, 5000},
    {100, -1000, 0, 0, 2.91f, 1.3f, -602, 0.015f, -302, 0.022f, 100, 100, 5000},
    {100, -1000, -698, 0, 7.24f, 0.33f, -1166, 0.02f, 16, 0.03f, 100, 100, 5000},
    {100, -1000, -1000, 0, 10.05f, 0.23f, -602, 0.02f, 198, 0.03f, 100, 100, 5000},
    {100, -1000, -4000, 0, 0.3f, 0.1f, -1831, 0.002f, -1630, 0.03f, 100, 100, 5000},
    {100, -1000, -300, 0, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100, 100, 5000},
    {100, -1000, -237, 0, 2.7f, 0.79f, -1214, 0.013f, 395, 0.02f, 100, 100, 5000},
    {100, -1000, -270, 0, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100, 100, 5000},
    {100, -1000, -800, 0, 1.49f, 0.67f, -2273, 0.007f, -2217, 0.011f, 50, 100, 5000},
    {100, -1000, -2500, 0, 1.49f, 0.21f, -2780, 0.3f, -2014, 0.1f, 27, 100, 5000},
    {100, -1000, -1000, 0, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100, 100, 5000},
    {100, -1000, -2000, 0, 1.49f, 0.5f, -2466, 0.179f, -2514, 0.1f, 21, 100, 5000},
    {100, -1000, 0, 0, 1.65f, 1.5f, -1363, 0.008f, -1153, 0.012f, 100, 100, 5000},
    {100, -1000, -1000, 0, 2.81f, 0.14f, 429, 0.014f, 648, 0.021f, 80, 60, 5000},
    {100, -1000, -4000, 0, 1.49f, 0.1f, -449, 0.007f, 1700, 0.011f, 100, 100, 5000},
    {100, -1000, -600, 0, 1.1f, 0.83f, -400, 0.005f, 500, 0.01f, 100, 100, 5000},
    {100, -1000, -600, 0, 1.3f, 0.83f, -1000, 0.01f, -200, 0.02f, 100, 100, 5000},
    {100, -1000, -600, 0, 1.5f, 0.83f, -1600, 0.02f, -1000, 0.04f, 100, 100, 5000},
    {100, -1000, -600, 0, 1.8f, 0.7f, -1300, 0.015f, -800, 0.03f, 100, 100, 5000},
    {100, -1000, -600, 0, 1.8f, 0.7f, -2000, 0.03f, -1400, 0.06f, 100, 100, 5000},
    {100, -1000, -200, 0, 1.3f, 0.9f, 0, 0.002f, 0, 0.01f, 100, 75, 5000},
};

// The published I3DL2-to-native conversion. Room rolloff has no native
// counterpart; the rear delay, positions, room size and equaliser cut-offs
// take the native defaults.
void ConvertPreset(const I3DL2Preset& p, XAudio2ReverbParameters* n) {
    // Clears the whole record first, so that fields not assigned below are zero and not leftovers
    // from the caller.
    std::memset(n, 0, sizeof *n);
    n->RearDelay = 5;
    n->PositionLeft = n->PositionRight = 6;
    n->PositionMatrixLeft = n->PositionMatrixRight = 27;
    n->RoomSize = 100.0f;
    n->LowEQCutoff = 4;
    n->HighEQCutoff = 6;
    // Hundredths of a decibel become decibels: -1000 gives -10.0. The two gains further down are
    // scaled the same way.
    n->RoomFilterMain = static_cast<float>(p.room) / 100.0f;
    n->RoomFilterHF = static_cast<float>(p.roomHF) / 100.0f;
    // The native record has one decay time plus two equaliser gains, where 8 is neutral. When high
    // frequencies outlast low ones, the longer time is stored and the low band is cut instead.
    // With decay 1.65 and ratio 1.5 the time is 2.475; -4 * log10(1.5) is about -0.70, which
    // truncates to 0, so the low gain stays 8.
    if (p.decayHF >= 1.0f) {
        const int index = std::max(static_cast<int>(-4.0 * std::log10(static_cast<double>(p.decayHF))), -8);
        n->LowEQGain = static_cast<uint8_t>(index < 0 ? index + 8 : 8);
        n->HighEQGain = 8;
        n->DecayTime = p.decay * p.decayHF;
    } else {
        // The mirrored case cuts the high band. Ratio 0.54 gives 4 * log10(0.54), about -1.07,
        // truncated to -1, so the gain is 7. The floor of -8 keeps the gain from dropping below 0
        // and wrapping in its unsigned byte.
        const int index = std::max(static_cast<int>(4.0 * std::log10(static_cast<double>(p.decayHF))), -8);
        n->LowEQGain = 8;
        n->HighEQGain = static_cast<uint8_t>(index < 0 ? index + 8 : 8);
        n->DecayTime = p.decay;
    }
    // Seconds become whole milliseconds, held between 1 and 299. A delay of 0.3 s reaches 300 and
    // is stored as 299.
    float reflections = p.reflectionsDelay * 1000.0f;
    if (reflections >= 300.0f) reflections = 299.0f;
    else if (reflections <= 1.0f) reflections = 1.0f;
    n->ReflectionsDelay = static_cast<uint32_t>(reflections);
    float reverb = p.reverbDelay * 1000.0f;
    // Limits the delay before it is narrowed to a byte: 0.088 s would be 88 ms and is stored as
    // 84.
    if (reverb >= 85.0f) reverb = 84.0f;
    n->ReverbDelay = static_cast<uint8_t>(reverb);
    n->ReflectionsGain = static_cast<float>(p.reflections) / 100.0f;
    n->ReverbGain = static_cast<float>(p.reverb) / 100.0f;
    // Maps percent onto the native 0 to 15 steps, rounding down: 79 percent is 11.85 and becomes
    // 11.
    n->EarlyDiffusion = static_cast<uint8_t>(15.0f * p.diffusion / 100.0f);
    n->LateDiffusion = n->EarlyDiffusion;
    n->Density = p.density;
    n->RoomFilterFreq = p.hfReference;
    n->WetDryMix = p.wetDry;
}

IXAudio2* Interface() { return static_cast<IXAudio2*>(SoundOutput.xaudio2); }
// The buffer keeps its XAudio2 objects as untyped pointers, so each cast has to name the type that
// XAudio2BufferCreate stored.
IXAudio2SourceVoice* VoiceOf(const SoundBufferData* b) { return static_cast<IXAudio2SourceVoice*>(b->platformBuffer); }
IXAudio2SubmixVoice* SubmixOf(const SoundBufferData* b) { return static_cast<IXAudio2SubmixVoice*>(b->reverbVoice); }

// Feeds its buffer's voice when the voice asks, and marks the play position
// as each submitted piece ends.
class SOUNDBUFFER_CALLBACK final : public IXAudio2VoiceCallback {
public:
    explicit SOUNDBUFFER_CALLBACK(SoundBufferData* owner) : owner_(owner) {}
    // XAudio2 calls this on its processing thread before it reads the voice's queue, so the work
    // done here must stay short and must not block.
    void OnVoiceProcessingPassStart(UINT bytesRequired) override { XAudio2FeedVoice(owner_, bytesRequired); }
    void OnVoiceProcessingPassEnd() override {}
    void OnStreamEnd() override {}
    void OnBufferStart(void*) override {}
    void OnBufferEnd(void* context) override {
        // The context is the buffer that XAudio2FeedVoice put in pContext. The position taken over
        // is the next frame to submit, so playPos advances in steps as pieces end.
        auto* b = static_cast<SoundBufferData*>(context);
        b->playPos = b->playStartPos;
    }
    void OnLoopEnd(void*) override {}
    void OnVoiceError(void*, HRESULT) override {}

private:
    SoundBufferData* owner_;
};

}  // namespace

// An index outside the 30 presets names none: the record is left as it is.
void ConvertReverbPreset28(int index, XAudio2ReverbParameters* native) {
    if (index < 0 || index >= 30) return;
    ConvertPreset(kPresets[index], native);
    native->DisableLateField = 0;
}

void ConvertReverbPreset27(int index, XAudio2ReverbParameters* native) {
    if (index < 0 || index >= 30) return;
    // The older record ends before the late-field flag.
    ConvertPreset(kPresets[index], native);
}

// Reads xaudio2Version to choose the record layout, so the version must be set before this runs.
void ConvertReverbPresets() {
    for (int i = 0; i < 30; ++i) {
        XAudio2ReverbParameters p{};
        if (SoundOutput.xaudio2Version == 8) ConvertReverbPreset28(i, &p);
        else ConvertReverbPreset27(i, &p);
        std::memcpy(SoundOutput.reverbPresets[i], &p, sizeof p);
    }
}

int GetReverbPreset(void* record, int index) {
    // Fails when XAudio2 is not in use or the index is out of range. A null record turns the call
    // into a pure check that the preset exists.
    if (!XAudio2InUse() || index < 0 || index >= 30) return -1;
    if (record == nullptr) return 0;
    // Copies 52 bytes, the length of the older record, so the caller's memory must hold at least
    // that many.
    std::memcpy(record, SoundOutput.reverbPresets[index], 52);
    return 0;
}

// Sets the emitter defaults that XAudio2BufferRefresh3D later reads. The buffer's format must
// already be filled in, since the channel count comes from it; position and velocity are left
// alone.
void PlatformBufferInit3D(SoundBufferData* b) {
    SoundEmitter3D& e = b->emitter;
    e = SoundEmitter3D{};
    // With both cone angles at zero the emitter has no direction: X3DAudio then applies the outer
    // values all round, here full volume.
    e.coneInnerAngle = 0.0f, e.coneOuterAngle = 0.0f, e.coneInnerVolume = 0.0f, e.coneOuterVolume = 1.0f;
    e.coneInnerLowPass = 0.0f, e.coneOuterLowPass = 1.0f, e.coneInnerReverb = 0.0f, e.coneOuterReverb = 1.0f;
    e.front[2] = 1.0f;
    e.top[1] = 1.0f;
    e.innerRadius = 2.0f;
    e.innerRadiusAngle = 0.7853982f;
    e.channelCount = b->bufferFormat.channels;
    e.channelRadius = 0.1f;
    // Curve points pair a distance, as a fraction of the scaler, with a level. Volume falls in a
    // straight line from 1 to 0, so at a radius of 14 a sound is at half level at 7 units and
    // silent at 14.
    e.volumeCurve[0][0] = 0.0f, e.volumeCurve[0][1] = 1.0f;
    e.volumeCurve[1][0] = 1.0f, e.volumeCurve[1][1] = 0.0f;
    e.lowFrequencyCurve[0][0] = 0.0f, e.lowFrequencyCurve[0][1] = 1.0f;
    e.lowFrequencyCurve[1][0] = 0.25f, e.lowFrequencyCurve[1][1] = 0.0f;
    e.lowFrequencyCurve[2][0] = 1.0f, e.lowFrequencyCurve[2][1] = 0.0f;
    // The reverb send starts at half, peaks at three quarters of the radius (10.5 units of 14) and
    // ends at zero.
    e.reverbCurve[0][0] = 0.0f, e.reverbCurve[0][1] = 0.5f;
    e.reverbCurve[1][0] = 0.75f, e.reverbCurve[1][1] = 1.0f;
    e.reverbCurve[2][0] = 1.0f, e.reverbCurve[2][1] = 0.0f;
    e.curveDistanceScaler = 14.0f;
    e.dopplerScaler = 1.0f;
    // XAudio2BufferRefresh3D scales distance by this field and not by the emitter's
    // curveDistanceScaler, so change this one to alter the audible range.
    b->radius3D = 14.0f;
}

bool XAudio2InUse() { return SoundOutput.useXAudio2 != 0 && SoundOutput.xaudio2 != nullptr; }

// Builds everything in locals and stores the voice, submix, effect and callback in the buffer only
// once all of them exist, so a failed call leaves those pointers null. Returns 0 on success and -1
// on failure. The format may be null when a source is given, because the source's own format is
// used.
int XAudio2BufferCreate(SoundBufferData* b, int32_t size, const SoundWaveFormat* format, const SoundBufferData* source,
                        int32_t is3D) {
    IXAudio2* x = Interface();
    SoundOutputState& o = SoundOutput;
    b->platformBuffer = b->reverbVoice = b->reverbEffect = b->voiceCallback = nullptr;
    if (x == nullptr) return -1;
    const SoundWaveFormat f = source != nullptr ? source->bufferFormat : *format;
    IXAudio2Effect* effect = nullptr;
    IXAudio2SubmixVoice* submix = nullptr;
    // Takes back the reverb objects in reverse order: the submix voice goes before the effect it
    // runs. Wave data is not covered and is released separately at the later failure.
    auto undo = [&] {
        if (submix != nullptr) submix->DestroyVoice();
        if (effect != nullptr) effect->Release();
        b->reverbVoice = b->reverbEffect = nullptr;
        return -1;
    };
    if (is3D) {
        void* made = nullptr;
        if (o.createReverbEffect == nullptr || o.createReverbEffect(&made) != 0 || made == nullptr) return -1;
        effect = static_cast<IXAudio2Effect*>(made);
        XAUDIO2_EFFECT_DESCRIPTOR descriptor{effect, TRUE, f.channels};
        XAUDIO2_EFFECT_CHAIN chain{1, &descriptor};
        if (x->CreateSubmixVoice(&submix, f.channels, static_cast<UINT>(o.outputRate), 0, 0, nullptr, &chain) != S_OK ||
            submix == nullptr)
            return undo();
        std::memcpy(b->reverbParameters, o.reverbPresets[0], sizeof b->reverbParameters);
        // The length has to match the record of the running XAudio2 version: 56 bytes with the
        // late-field flag for version 8, otherwise 52.
        submix->SetEffectParameters(0, b->reverbParameters, o.xaudio2Version == 8 ? 56 : 52, 0);
        // The effect is created enabled but stays off until XAudio2BufferPlay switches it on, so
        // an idle buffer spends no time on reverb.
        submix->DisableEffect(0, 0);
    }
    // Without 3D a mono sound plays through a stereo area of its samples.
    SoundWaveFormat voiceFormat = f;
    const bool stereoArea = !is3D && f.channels == 1;
    if (stereoArea) {
        // For 16-bit mono at 44100 Hz this gives a block of 4 bytes and 176400 bytes per second.
        // Only the voice sees this format; bufferFormat stays mono, and positions in bytes are
        // still counted in it.
        voiceFormat.channels = 2;
        voiceFormat.blockAlign = static_cast<uint16_t>(2 * f.bitsPerSample / 8);
        voiceFormat.avgBytesPerSec = voiceFormat.samplesPerSec * voiceFormat.blockAlign;
    }
    b->voiceChannels = voiceFormat.channels;
    if (source != nullptr) {
        // A duplicate shares the source's samples and takes its own reference, so either buffer
        // can go first.
        RetainWaveData(source->waveData);
        b->waveData = source->waveData;
    } else {
        b->waveData = AllocWaveData(size, stereoArea ? 1 : 0);
    }
    if (b->waveData == nullptr) return undo();
    auto* callback = new (std::nothrow) SOUNDBUFFER_CALLBACK(b);
    // Both sends need the filter flag, or the per-output low-pass filters set in
    // XAudio2BufferRefresh3D would be refused. The list is passed only for 3D; without it the
    // voice goes straight to the mastering voice.
    XAUDIO2_SEND_DESCRIPTOR sendList[2] = {
        {XAUDIO2_SEND_USEFILTER, static_cast<IXAudio2Voice*>(o.masteringVoice)},
        {XAUDIO2_SEND_USEFILTER, submix},
    };
    XAUDIO2_VOICE_SENDS sends{2, sendList};
    IXAudio2SourceVoice* voice = nullptr;
    WAVEFORMATEX wave{};
    static_assert(sizeof wave == sizeof voiceFormat);
    // The format is copied as raw bytes, so SoundWaveFormat must keep the field order of
    // WAVEFORMATEX; the assertion guards only the size.
    std::memcpy(&wave, &voiceFormat, sizeof wave);
    if (callback == nullptr ||
        x->CreateSourceVoice(&voice, &wave, 0, 2.0f, callback, is3D ? &sends : nullptr, nullptr) != S_OK ||
        voice == nullptr) {
        delete callback;
        // Gives back the reference taken or the block allocated above, then lets undo remove the
        // reverb objects.
        ReleaseWaveData(b->waveData);
        b->waveData = nullptr;
        return undo();
    }
    b->platformBuffer = voice;
    b->reverbVoice = submix;
    b->reverbEffect = effect;
    b->voiceCallback = callback;
    return 0;
}

// Submits enough pieces to cover the bytes XAudio2 asks for. Positions count frames, while the
// request counts bytes in the voice's format, which may have twice the channels of the buffer's
// own.
void XAudio2FeedVoice(SoundBufferData* b, uint32_t required) {
    IXAudio2SourceVoice* voice = VoiceOf(b);
    if (voice == nullptr || b->waveData == nullptr) return;
    int32_t p = b->playStartPos;
    // A piece lasts at most a sixtieth of a second, 735 frames at 44100 Hz, which also sets how
    // often playPos is renewed. The minimum of 1 keeps very low rates from producing empty pieces.
    const int32_t chunk = std::max<int32_t>(static_cast<int32_t>(b->bufferFormat.samplesPerSec) / 60, 1);
    const int32_t frameSize = b->bufferFormat.bitsPerSample * b->voiceChannels / 8;
    // The doubled copy is used when there is one, as it matches the two channels of a widened mono
    // voice.
    const uint8_t* data = b->waveData->data2 != nullptr ? b->waveData->data2 : b->waveData->data;
    if (frameSize <= 0) return;
    // What is still to submit in this pass.
    int64_t remaining = required;
    // Example with 4-byte frames, a looping sound and 1764 bytes wanted, 100 frames before the
    // end: the first piece is 100 frames (400 bytes), the position wraps to 0, and the second is
    // cut to 341 frames (1364 bytes). The next pass starts at frame 341.
    while (remaining > 0) {
        if (p >= b->lengthSamples) {
            if (b->loop) {
                p = 0;
            } else {
                b->playStartPos = p;
                // Passing 0 leaves the reverb effect on, so that XAudio2BufferCycle can switch it
                // off later.
                if (b->valid) XAudio2BufferStop(b, 0);
                return;
            }
        }
        int64_t m = std::min<int64_t>(chunk, b->lengthSamples - p);
        // Rounds down to whole frames. An empty looping sound also ends up with zero here, and the
        // break below then keeps the loop from running for ever.
        if (m * frameSize > remaining) m = remaining / frameSize;
        // A request below one frame gets nothing.
        if (m <= 0) break;
        XAUDIO2_BUFFER piece{};
        piece.AudioBytes = static_cast<UINT>(m * frameSize);
        // XAudio2 does not copy the samples, so the wave block must stay alive and in place while
        // pieces are queued.
        piece.pAudioData = data + static_cast<int64_t>(p) * frameSize;
        piece.pContext = b;
        voice->SubmitSourceBuffer(&piece, nullptr);
        p += static_cast<int32_t>(m);
        remaining -= m * frameSize;
    }
    b->playStartPos = p;
}

int XAudio2BufferPlay(SoundBufferData* b) {
    IXAudio2SourceVoice* voice = VoiceOf(b);
    if (voice == nullptr) return -1;
    // Set before the voice starts, because a very short sound may be stopped from the callback at
    // once, and a later write here would mark it as playing again.
    b->playing = 1;
    voice->Start(0, 0);
    if (IXAudio2SubmixVoice* submix = SubmixOf(b)) submix->EnableEffect(0, 0);
    // Rearms the countdown in XAudio2BufferCycle: 1 means the reverb is on, 2 that the wait after
    // playback is running, 0 that it is off.
    b->reverbOffState = 1;
    b->reverbOffTime = 0;
    return 0;
}

int XAudio2BufferStop(SoundBufferData* b, int32_t reverbOff) {
    IXAudio2SourceVoice* voice = VoiceOf(b);
    if (voice == nullptr) return -1;
    // Stops without flushing or moving playStartPos, so a later Play carries on from where the
    // sound was.
    voice->Stop(0, 0);
    if (IXAudio2SubmixVoice* submix = SubmixOf(b); submix != nullptr && reverbOff) submix->DisableEffect(0, 0);
    b->playing = 0;
    return 0;
}

int XAudio2BufferSetPosition(SoundBufferData* b, int32_t bytes) {
    IXAudio2SourceVoice* voice = VoiceOf(b);
    if (voice == nullptr || bytes < 0 || b->bufferFormat.blockAlign == 0) return -1;
    // Bytes are counted in the buffer's own format: 1000 bytes of 16-bit mono are frame 500. Both
    // positions are set before the flush, since flushed pieces report their end and that callback
    // copies playStartPos.
    b->playPos = b->playStartPos = bytes / b->bufferFormat.blockAlign;
    voice->FlushSourceBuffers();
    return 0;
}

int XAudio2BufferSetFrequency(SoundBufferData* b, int32_t hz) {
    IXAudio2SourceVoice* voice = VoiceOf(b);
    if (voice == nullptr) return -1;
    const float own = static_cast<float>(b->bufferFormat.samplesPerSec);
    // A rate of zero or less means the sound's own rate. Asking for 22050 Hz from a 44100 Hz sound
    // gives 0.5.
    const float ratio = hz <= 0 || own <= 0.0f ? 1.0f : static_cast<float>(hz) / own;
    voice->SetFrequencyRatio(ratio, 0);
    return 0;
}

int XAudio2BufferRefreshVolume(SoundBufferData* b) {
    IXAudio2SourceVoice* voice = VoiceOf(b);
    if (voice == nullptr) return -1;
    float gain[8];
    // Volumes are hundredths of a decibel: 0 is a gain of 1, and -600 gives 10^-0.3, about 0.5.
    for (int i = 0; i < 8; ++i) gain[i] = std::pow(10.0f, static_cast<float>(b->volume[i]) / 2000.0f);
    if (b->voiceChannels <= 2) {
        // A widened mono sound has a volume for one channel only, so the second takes the same
        // gain before panning.
        if (b->bufferFormat.channels == 1) gain[1] = gain[0];
        // Panning only ever lowers the far side: -1000 multiplies the right gain by about 0.32 and
        // leaves the left as it is.
        if (b->pan < 0) gain[1] *= std::pow(10.0f, static_cast<float>(b->pan) / 2000.0f);
        if (b->pan > 0) gain[0] *= std::pow(10.0f, static_cast<float>(-b->pan) / 2000.0f);
    }
    voice->SetChannelVolumes(static_cast<UINT>(std::clamp(b->voiceChannels, 1, 8)), gain, 0);
    return 0;
}

// After a write to the mono samples, repeats each one into both channels of the doubled copy that
// the voice plays. Without a doubled copy there is nothing to do. Both regions must point into the
// block's data, as their offsets are worked out from it.
int XAudio2BufferUnlock(SoundBufferData* b, void* region1, int32_t length1, void* region2, int32_t length2) {
    WaveDataBlock* w = b->waveData;
    if (w == nullptr || w->data2 == nullptr) return 0;
    const int bytes = b->bufferFormat.bitsPerSample / 8;
    if (bytes != 1 && bytes != 2) return 0;
    auto fill = [&](void* region, int32_t length) {
        if (region == nullptr || length <= 0) return;
        const auto* from = static_cast<const uint8_t*>(region);
        const int64_t first = (from - w->data) / bytes;
        const int64_t count = length / bytes;
        for (int64_t i = 0; i < count; ++i) {
            const int64_t at = first + i;
            if (at < 0 || (at + 1) * bytes > w->size) break;
            // In 16-bit data, sample 10 is read from byte 20 and written at bytes 40 and 42.
            uint8_t* to = w->data2 + at * 2 * bytes;
            std::memcpy(to, w->data + at * bytes, static_cast<size_t>(bytes));
            std::memcpy(to + bytes, w->data + at * bytes, static_cast<size_t>(bytes));
        }
    };
    fill(region1, length1);
    fill(region2, length2);
    return 0;
}

// The source voice goes first: it sends to the submix, which cannot be destroyed while something
// feeds it, and its destruction ends the callbacks, so the callback object can then be deleted.
// The wave block is not released here and must outlive the voice.
int XAudio2BufferRelease(SoundBufferData* b) {
    if (IXAudio2SourceVoice* voice = VoiceOf(b)) voice->DestroyVoice();
    if (IXAudio2SubmixVoice* submix = SubmixOf(b)) submix->DestroyVoice();
    if (auto* effect = static_cast<IXAudio2Effect*>(b->reverbEffect)) effect->Release();
    delete static_cast<SOUNDBUFFER_CALLBACK*>(b->voiceCallback);
    b->platformBuffer = b->reverbVoice = b->reverbEffect = b->voiceCallback = nullptr;
    return 0;
}

namespace {

// One listener serves all buffers. It points at this cone, so both need static lifetime.
X3DAUDIO_CONE ListenerCone;
X3DAUDIO_LISTENER Listener;

}  // namespace

void ResetVoiceListener() {
    // The angles are 150 and 330 degrees in radians. Sound from behind is lowered to 0.75 and
    // slightly muffled, with more reverb.
    ListenerCone = {2.6179941f, 5.7595868f, 1.0f, 0.75f, 0.0f, 0.25f, 0.708f, 1.0f};
    Listener = X3DAUDIO_LISTENER{};
    // The listener sits at the origin, facing +Z with +Y up, so distances are measured from the
    // origin.
    Listener.OrientFront = {0, 0, 1};
    Listener.OrientTop = {0, 1, 0};
    Listener.pCone = &ListenerCone;
}

// Has X3DAudio work out levels, filters and Doppler from the buffer's current position and
// velocity, then applies them to the voice. It has to be called again after those change.
int XAudio2BufferRefresh3D(SoundBufferData* b) {
    SoundOutputState& o = SoundOutput;
    IXAudio2SourceVoice* voice = VoiceOf(b);
    if (voice == nullptr || o.x3dCalculate == nullptr) return -1;
    // A null cone means that the listener has not been set up yet.
    if (Listener.pCone == nullptr) ResetVoiceListener();
    // The native emitter over the buffer's settings; position, velocity and
    // the distance scaler are the buffer's own.
    SoundEmitter3D& e = b->emitter;
    X3DAUDIO_CONE cone{e.coneInnerAngle,   e.coneOuterAngle,  e.coneInnerVolume, e.coneOuterVolume,
                       e.coneInnerLowPass, e.coneOuterLowPass, e.coneInnerReverb, e.coneOuterReverb};
    X3DAUDIO_DISTANCE_CURVE_POINT volumePoints[2], lowPoints[3], reverbPoints[3];
    for (int i = 0; i < 2; ++i) volumePoints[i] = {e.volumeCurve[i][0], e.volumeCurve[i][1]};
    for (int i = 0; i < 3; ++i) lowPoints[i] = {e.lowFrequencyCurve[i][0], e.lowFrequencyCurve[i][1]};
    for (int i = 0; i < 3; ++i) reverbPoints[i] = {e.reverbCurve[i][0], e.reverbCurve[i][1]};
    X3DAUDIO_DISTANCE_CURVE volumeCurve{volumePoints, 2}, lowCurve{lowPoints, 3}, reverbCurve{reverbPoints, 3};
    X3DAUDIO_EMITTER emitter{};
    emitter.pCone = &cone;
    emitter.OrientFront = {e.front[0], e.front[1], e.front[2]};
    emitter.OrientTop = {e.top[0], e.top[1], e.top[2]};
    emitter.Position = {b->position3D[0], b->position3D[1], b->position3D[2]};
    emitter.Velocity = {b->velocity3D[0], b->velocity3D[1], b->velocity3D[2]};
    emitter.InnerRadius = e.innerRadius;
    emitter.InnerRadiusAngle = e.innerRadiusAngle;
    emitter.ChannelCount = static_cast<UINT>(std::clamp(e.channelCount, 1, 8));
    emitter.ChannelRadius = e.channelRadius;
    emitter.pChannelAzimuths = e.azimuths;
    emitter.pVolumeCurve = &volumeCurve;
    emitter.pLFECurve = &lowCurve;
    emitter.pReverbCurve = &reverbCurve;
    emitter.CurveDistanceScaler = b->radius3D;
    emitter.DopplerScaler = e.dopplerScaler;

    // Room for 16 source by 16 output channels, which is why the output count is clamped to 16.
    float matrix[256] = {};
    X3DAUDIO_DSP_SETTINGS dsp{};
    dsp.pMatrixCoefficients = matrix;
    // Must equal the voice's channel count. That holds for buffers created as 3D, since their mono
    // sounds are not widened.
    dsp.SrcChannelCount = b->bufferFormat.channels;
    dsp.DstChannelCount = static_cast<UINT>(std::clamp(o.masterChannels, 1, 16));
    UINT flags = X3DAUDIO_CALCULATE_MATRIX | X3DAUDIO_CALCULATE_LPF_DIRECT | X3DAUDIO_CALCULATE_LPF_REVERB |
                 X3DAUDIO_CALCULATE_REVERB | X3DAUDIO_CALCULATE_DOPPLER;
    // Asks for a low-frequency channel only if the speaker mask has one.
    if (o.masterChannelMask & SPEAKER_LOW_FREQUENCY) flags |= X3DAUDIO_CALCULATE_REDIRECT_TO_LFE;
    reinterpret_cast<X3DAudioCalculateFunc>(o.x3dCalculate)(o.x3dInstance, &Listener, &emitter, flags, &dsp);

    const float sixth = 3.14159265f / 6.0f;
    // Turns a coefficient from 0 to 1 into XAudio2's filter frequency: 1 gives 2 * sin(30 degrees)
    // = 1, the highest setting, and 0.5 gives about 0.52.
    const XAUDIO2_FILTER_PARAMETERS direct{LowPassFilter, 2.0f * std::sin(sixth * dsp.LPFDirectCoefficient), 1.0f};
    const XAUDIO2_FILTER_PARAMETERS reverb{LowPassFilter, 2.0f * std::sin(sixth * dsp.LPFReverbCoefficient), 1.0f};
    auto* master = static_cast<IXAudio2Voice*>(o.masteringVoice);
    // This is the same voice setting that XAudio2BufferSetFrequency writes, so the last call
    // holds.
    voice->SetFrequencyRatio(dsp.DopplerFactor, 0);
    voice->SetOutputMatrix(master, dsp.SrcChannelCount, dsp.DstChannelCount, matrix, 0);
    if (IXAudio2SubmixVoice* submix = SubmixOf(b)) {
        float levels[64];
        const UINT channels = std::min<UINT>(dsp.SrcChannelCount, 8);
        // Each source channel feeds each submix channel at the same level; the clamp to 8 channels
        // keeps the square within 64 entries.
        for (UINT i = 0; i < channels * channels; ++i) levels[i] = dsp.ReverbLevel;
        voice->SetOutputMatrix(submix, channels, channels, levels, 0);
        voice->SetOutputFilterParameters(master, &direct, 0);
        voice->SetOutputFilterParameters(submix, &reverb, 0);
    } else {
        voice->SetOutputFilterParameters(master, &direct, 0);
    }
    return 0;
}

// Meant to be called repeatedly; keeps the reverb on for three seconds after playback so that its
// tail can fade. Returns 0 while the reverb is still needed and -1 once it is off or if there is
// none.
int XAudio2BufferCycle(SoundBufferData* b) {
    IXAudio2SubmixVoice* submix = SubmixOf(b);
    if (submix == nullptr || b->reverbOffState == 0) return -1;
    if (b->playing) return 0;
    const int32_t now = GetTickCountMs();
    if (b->reverbOffState == 1) {
        // The wait starts at the first call that finds the sound stopped, not at the moment it
        // stopped.
        b->reverbOffState = 2;
        b->reverbOffTime = now;
        return 0;
    }
    // Elapsed time on the 31-bit clock, across its wrap.
    int64_t elapsed = int64_t{now} - b->reverbOffTime;
    // Started at 2147483000 and read at 1000, the difference plus 2147483647 gives 1647 ms, so the
    // reverb stays on.
    if (now < b->reverbOffTime) elapsed += 2147483647;
    if (elapsed < 3000) return 0;
    b->reverbOffState = 0;
    submix->DisableEffect(0, 0);
    return -1;
}

}  // namespace VoDov
