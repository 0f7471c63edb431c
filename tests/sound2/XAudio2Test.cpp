// The voice output's buffer half on a fake interface: feeding a voice in
// whole frames, looping and ending, a mono sound through its stereo area,
// pan attenuation, the reverb tail across the clock's wrap, the reverb
// presets and the emitter defaults of 3D buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SoundTestUtil.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSoundInternal.h"
#include "Source/Library/Main/Windows/DxSoundWinXAudio2.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/Time.h"
#include "Source/Platform/XAudio2.h"

using namespace VoDov;
using namespace Platform;

namespace {

// Keeps the submitted address without copying the samples, so a test can tell which part of the
// sound's memory the voice was given.
struct Piece {
    const BYTE* data;
    UINT bytes;
};

// One class plays both kinds of voice and records what the library asks of it. The two interfaces
// are separate bases and may lie at different addresses in the object, so a pointer kept as void*
// has to be cast to the interface it was stored as before it is cast to this class.
class FakeVoice final : public IXAudio2SourceVoice, public IXAudio2SubmixVoice {
public:
    HRESULT EnableEffect(UINT, UINT) override { return effectOn = true, S_OK; }
    HRESULT DisableEffect(UINT, UINT) override { return effectOn = false, S_OK; }
    HRESULT SetEffectParameters(UINT, const void* p, UINT size, UINT) override {
        // The bytes are copied, since the caller's block need not outlive the call.
        parameters.assign(static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + size);
        return S_OK;
    }
    HRESULT SetOutputFilterParameters(IXAudio2Voice* to, const XAUDIO2_FILTER_PARAMETERS* f, UINT) override {
        filters.push_back({to, f->Frequency});
        return S_OK;
    }
    HRESULT SetChannelVolumes(UINT n, const float* v, UINT) override {
        volumes.assign(v, v + n);
        return S_OK;
    }
    HRESULT SetOutputMatrix(IXAudio2Voice* to, UINT from, UINT into, const float* m, UINT) override {
        // The matrix holds from * into values: one channel into two speakers records two
        // coefficients.
        matrices.push_back({to, std::vector<float>(m, m + from * into)});
        return S_OK;
    }
    // Only marks the voice. The object stays with FakeXAudio2, so a test can still read it after
    // the buffer is terminated.
    void DestroyVoice() override { destroyed = true; }
    HRESULT Start(UINT, UINT) override { return started = true, S_OK; }
    HRESULT Stop(UINT, UINT) override { return started = false, S_OK; }
    HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* b, const void*) override {
        pieces.push_back({b->pAudioData, b->AudioBytes});
        return S_OK;
    }
    // Counts the flush but keeps the recorded pieces; a test that wants a fresh list clears it
    // itself.
    HRESULT FlushSourceBuffers() override { return ++flushes, S_OK; }
    HRESULT SetFrequencyRatio(float r, UINT) override { return ratio = r, S_OK; }

    // The effect starts switched on, so finding it off after a buffer is made proves that the
    // library called DisableEffect.
    bool effectOn = true, started = false, destroyed = false;
    int flushes = 0;
    float ratio = 1.0f;
    std::vector<BYTE> parameters;
    std::vector<float> volumes;
    std::vector<Piece> pieces;
    std::vector<std::pair<IXAudio2Voice*, float>> filters;
    std::vector<std::pair<IXAudio2Voice*, std::vector<float>>> matrices;
    WAVEFORMATEX format{};
    IXAudio2VoiceCallback* callback = nullptr;
    UINT sendCount = 0;
};

// Hands out voices and stays their owner. Each one is a separate heap object, so the pointers
// given to the library and the tests remain valid when the vector grows. They last as long as this
// object does.
class FakeXAudio2 final : public IXAudio2 {
public:
    HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, UINT, float,
                              IXAudio2VoiceCallback* callback, const XAUDIO2_VOICE_SENDS* sends,
                              const XAUDIO2_EFFECT_CHAIN*) override {
        voices.push_back(std::make_unique<FakeVoice>());
        voices.back()->format = *format;
        voices.back()->callback = callback;
        // No send list means the default routing and is recorded as 0; a 3D buffer passes its own
        // list.
        voices.back()->sendCount = sends != nullptr ? sends->SendCount : 0;
        *voice = voices.back().get();
        return S_OK;
    }
    HRESULT CreateSubmixVoice(IXAudio2SubmixVoice** voice, UINT, UINT, UINT, UINT, const XAUDIO2_VOICE_SENDS*,
                              const XAUDIO2_EFFECT_CHAIN* effects) override {
        voices.push_back(std::make_unique<FakeVoice>());
        effectCount = effects != nullptr ? effects->EffectCount : 0;
        *voice = voices.back().get();
        return S_OK;
    }
    DWORD Release() override { return 0; }
    std::vector<std::unique_ptr<FakeVoice>> voices;
    UINT effectCount = 0;
};

// Release counts and deletes nothing, because the one effect used here is a static object.
class FakeEffect final : public IXAudio2Effect {
public:
    DWORD Release() override { return ++releases, 0; }
    int releases = 0;
};
FakeEffect TheEffect;
// Stands in for the library's effect factory; 0 reports success. The cast matters: the caller gets
// a void* and will read it as an IXAudio2Effect.
int MakeEffect(void** effect) {
    *effect = static_cast<IXAudio2Effect*>(&TheEffect);
    return 0;
}

// Time moves only when a test changes ms or something sleeps, and a sleep advances it without
// waiting. Three seconds of reverb tail therefore cost no real time. One millisecond is 10000
// units of 100 ns.
class ManualClock final : public ClockSource {
public:
    int64_t Now100ns() override { return ms * 10000; }
    void Sleep(DWORD m) override { ms += m; }
    int64_t ms = 0;
};

class Voices : public ::testing::Test {
protected:
    void SetUp() override {
        // The ordinary output is set up first and the fake interface laid over it, so buffers made
        // from here on get a FakeVoice.
        SoundTest::SetDefaultOutput();
        SoundOutput.xaudio2 = &fake;
        SoundOutput.useXAudio2 = 1;
        SoundOutput.xaudio2Version = 8;
        SoundOutput.createReverbEffect = MakeEffect;
        // Fills the preset table that the reverb tests compare with.
        ConvertReverbPresets();
    }
    void TearDown() override {
        // The fake belongs to the fixture and dies with it, so the global pointer has to be
        // cleared here. Buffers local to a test body have already gone out of scope by then.
        SoundOutput.xaudio2 = nullptr;
        SoundOutput.useXAudio2 = 0;
        SoundOutput.createReverbEffect = nullptr;
        SetClockSource(nullptr);
    }
    // A buffer of `frames` frames at 44100 Hz, 16-bit.
    SoundTest::BufferPtr Make(int channels, int frames, int is3D = 0) {
        SoundTest::BufferPtr b(new SoundBufferData{});
        SoundWaveFormat f{1, static_cast<uint16_t>(channels), 44100, static_cast<uint32_t>(44100 * 2 * channels),
                          static_cast<uint16_t>(2 * channels), 16, 0};
        // The size is in bytes: 1000 stereo frames of 16 bits make 4000.
        EXPECT_EQ(SoundBufferInitialize(b.get(), frames * 2 * channels, &f, nullptr, 1, 0, is3D), 0);
        return b;
    }
    // Goes back through IXAudio2SourceVoice, the interface the buffer keeps its voice as; a direct
    // cast from void* could give a wrong address.
    FakeVoice* Voice(const SoundBufferData* b) {
        return static_cast<FakeVoice*>(static_cast<IXAudio2SourceVoice*>(b->platformBuffer));
    }

    FakeXAudio2 fake;
};

TEST_F(Voices, FeedingTakesWholeFramesByChunksThenEndsOrLoops) {
    SoundTest::BufferPtr b = Make(2, 1000);
    FakeVoice* v = Voice(b.get());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->format.nChannels, 2);
    EXPECT_EQ(v->sendCount, 0u) << "the default send without 3D";
    const BYTE* data = b->waveData->data;
    ASSERT_EQ(SoundBufferPlay(b.get(), 0), 0);
    EXPECT_TRUE(v->started);

    // Below one chunk (735 frames): one piece of whole frames, not above the request.
    v->callback->OnVoiceProcessingPassStart(102);
    // A stereo frame has 4 bytes, so a request for 102 is rounded down to 100. That is 25 frames,
    // the unit playStartPos counts in.
    ASSERT_EQ(v->pieces.size(), 1u);
    EXPECT_EQ(v->pieces[0].data, data);
    EXPECT_EQ(v->pieces[0].bytes, 100u);
    EXPECT_EQ(b->playStartPos, 25);
    // A chunk, the rest, then the end stops the buffer.
    v->callback->OnVoiceProcessingPassStart(4000);
    // 4000 bytes would be 1000 frames, but only 975 are left: one chunk of 735 and a last piece of
    // 240. Reaching the end while not looping stops the voice.
    ASSERT_EQ(v->pieces.size(), 3u);
    EXPECT_EQ(v->pieces[1].data, data + 100);
    EXPECT_EQ(v->pieces[1].bytes, 735u * 4);
    EXPECT_EQ(v->pieces[2].bytes, 240u * 4);
    EXPECT_FALSE(v->started);
    EXPECT_EQ(b->playing, 0);
    // The piece's end marks the play position.
    v->callback->OnBufferEnd(b.get());
    EXPECT_EQ(b->playPos, 1000);

    // Looping: the end wraps to the start.
    ASSERT_EQ(SoundBufferSetCurrentPosition(b.get(), 0), 0);
    // Moving the position must drop the pieces already submitted, or the voice would play the old
    // ones first.
    EXPECT_EQ(v->flushes, 1);
    ASSERT_EQ(SoundBufferPlay(b.get(), 1), 0);
    v->pieces.clear();
    // Starts 100 frames before the end, so that a single request has to cross it.
    b->playStartPos = 900;
    v->callback->OnVoiceProcessingPassStart(4000);
    // The 1000 frames asked for split into 100 up to the end, a chunk of 735 from the start, and
    // the remaining 165, which is 660 bytes. The position then stands at 735 + 165 = 900 again.
    ASSERT_EQ(v->pieces.size(), 3u);
    EXPECT_EQ(v->pieces[0].bytes, 100u * 4);
    EXPECT_EQ(v->pieces[1].data, data);
    EXPECT_EQ(v->pieces[1].bytes, 735u * 4);
    EXPECT_EQ(v->pieces[2].data, data + 735 * 4);
    EXPECT_EQ(v->pieces[2].bytes, 4000u - 400 - 2940);
    EXPECT_EQ(b->playStartPos, 900);
    EXPECT_EQ(b->playing, 1);

    // The voice takes a ratio to the sound's own rate: 22050 / 44100 = 0.5. A frequency of 0 goes
    // back to that rate.
    ASSERT_EQ(SoundBufferSetFrequency(b.get(), 22050), 0);
    EXPECT_FLOAT_EQ(v->ratio, 0.5f);
    ASSERT_EQ(SoundBufferSetFrequency(b.get(), 0), 0);
    EXPECT_FLOAT_EQ(v->ratio, 1.0f);
    ASSERT_EQ(SoundBufferTerminate(b.get()), 0);
    EXPECT_TRUE(v->destroyed);
}

TEST_F(Voices, AMonoSoundPlaysThroughItsStereoAreaAndPanAttenuatesOneSide) {
    SoundTest::BufferPtr b = Make(1, 100);
    FakeVoice* v = Voice(b.get());
    EXPECT_EQ(v->format.nChannels, 2);
    EXPECT_EQ(v->format.nBlockAlign, 4);
    // A mono sound outside 3D is given a two-channel voice, so that pan has two sides to work on.
    // The second area, data2, holds each sample twice.
    EXPECT_EQ(b->voiceChannels, 2);
    void* region = nullptr;
    int32_t length = 0;
    // Offset and length are in bytes of the mono data: 4 and 6 cover samples 2 to 4.
    ASSERT_EQ(SoundBufferLock(b.get(), 4, 6, &region, &length, nullptr, nullptr), 0);
    const int16_t samples[3] = {100, -200, 300};
    std::memcpy(region, samples, 6);
    // The unlock carries the written range over to the stereo area; without it the voice would go
    // on playing the old samples.
    ASSERT_EQ(SoundBufferUnlock(b.get(), region, length, nullptr, 0), 0);
    int16_t stereo[10];
    std::memcpy(stereo, b->waveData->data2, sizeof stereo);
    // Mono sample 2 becomes the pair at 4 and 5, so the three samples fill indexes 4 to 9.
    EXPECT_EQ(std::vector<int16_t>(stereo + 4, stereo + 10), (std::vector<int16_t>{100, 100, -200, -200, 300, 300}));
    ASSERT_EQ(SoundBufferPlay(b.get(), 0), 0);
    v->callback->OnVoiceProcessingPassStart(8);
    ASSERT_EQ(v->pieces.size(), 1u);
    EXPECT_EQ(v->pieces[0].data, b->waveData->data2) << "the voice reads the stereo area";

    // Volume and pan are in hundredths of a decibel, and pan only lowers the side it moves away
    // from. -1000 takes 10 dB off the right, 10^(-10/20) = 0.316, and 2000 takes 20 dB off the
    // left, giving 0.1.
    struct Case {
        int32_t volume, pan;
        float left, right;
    } cases[] = {
        {0, 0, 1.0f, 1.0f},
        {0, -1000, 1.0f, 0.31622776f},
        {0, 2000, 0.1f, 1.0f},
        {-2000, 0, 0.1f, 0.1f},  // mono: the first channel's gain on both
    };
    for (const Case& c : cases) {
        b->volume[0] = c.volume;
        // Left at full volume on purpose: in the last case the right side is still 0.1, so this
        // second value is not used for a mono sound.
        b->volume[1] = 0;
        b->pan = c.pan;
        ASSERT_EQ(SoundBufferRefreshVolume(b.get()), 0);
        ASSERT_EQ(v->volumes.size(), 2u);
        EXPECT_NEAR(v->volumes[0], c.left, 1e-6) << c.volume << " " << c.pan;
        EXPECT_NEAR(v->volumes[1], c.right, 1e-6) << c.volume << " " << c.pan;
    }
}

TEST_F(Voices, The3DReverbStaysOnForThreeSecondsAfterAStopAcrossTheClocksWrap) {
    // The effect is shared by the whole program, so its count starts afresh here.
    TheEffect.releases = 0;
    SoundTest::BufferPtr b = Make(1, 100, 1);
    FakeVoice* v = Voice(b.get());
    EXPECT_EQ(v->format.nChannels, 1) << "3D keeps the sound's own channels";
    EXPECT_EQ(v->sendCount, 2u);
    EXPECT_EQ(fake.effectCount, 1u);
    auto* submix = static_cast<FakeVoice*>(static_cast<IXAudio2SubmixVoice*>(b->reverbVoice));
    ASSERT_NE(submix, nullptr);
    EXPECT_FALSE(submix->effectOn) << "disabled until the sound plays";
    EXPECT_EQ(submix->parameters.size(), 56u);
    EXPECT_EQ(std::memcmp(submix->parameters.data(), SoundOutput.reverbPresets[0], 56), 0);

    ManualClock clock;
    clock.ms = 2147483647 - 1000;  // a second before the 31-bit clock wraps
    // The clock is gone before TearDown runs: it is taken back as the body
    // ends, so that no other thread's wait can reach it after that.
    struct ClockInUse {
        explicit ClockInUse(ClockSource* source) { SetClockSource(source); }
        ~ClockInUse() { SetClockSource(nullptr); }
    } inUse(&clock);
    // The cycle returns 0 while the buffer still needs attention, because it plays or its tail
    // runs, and -1 once there is nothing left to do.
    EXPECT_EQ(XAudio2BufferCycle(b.get()), -1) << "never played";
    ASSERT_EQ(SoundBufferPlay(b.get(), 0), 0);
    EXPECT_TRUE(submix->effectOn);
    EXPECT_EQ(XAudio2BufferCycle(b.get()), 0) << "still playing";
    ASSERT_EQ(SoundBufferStop(b.get(), 0), 0);
    EXPECT_TRUE(submix->effectOn);
    // The three seconds are counted from this first cycle after the stop and not from the stop
    // itself.
    EXPECT_EQ(XAudio2BufferCycle(b.get()), 0);  // the wait starts
    // Across the wrap the clock's difference is taken plus 2^31 - 1, so the
    // tail ends one millisecond later there.
    clock.ms += 3000;
    // The start was at 2147482647 and the wrapped clock now reads 1999. The difference plus
    // 2147483647 is 2999, one short of the three seconds, and the next millisecond completes them.
    EXPECT_EQ(XAudio2BufferCycle(b.get()), 0);
    EXPECT_TRUE(submix->effectOn);
    clock.ms += 1;
    EXPECT_EQ(XAudio2BufferCycle(b.get()), -1);
    EXPECT_FALSE(submix->effectOn);
    EXPECT_EQ(XAudio2BufferCycle(b.get()), -1);

    ASSERT_EQ(SoundBufferTerminate(b.get()), 0);
    EXPECT_TRUE(submix->destroyed);
    // Made once, released once over the buffer's whole life: 0 would be a leak and 2 a release too
    // many.
    EXPECT_EQ(TheEffect.releases, 1);
}

// A 3D sound stays in the play list while one of its voices still plays or
// holds its reverb tail; under own mixing it leaves on the first pass.
TEST_F(Voices, TheCyclePassKeepsA3DSoundUntilItsReverbTailEnds) {
    std::unique_ptr<SoundHandleData> sound(new SoundHandleData{});
    // The handle is built by hand, so the kind and the buffer count must be set for the pass to
    // look at the buffer.
    sound->is3D = 1;
    sound->bufferCount = 1;
    SoundBufferData* b = &sound->buffers[0];
    SoundWaveFormat f{1, 1, 44100, 88200, 2, 16, 0};
    ASSERT_EQ(SoundBufferInitialize(b, 200, &f, nullptr, 1, 0, 1), 0);
    auto* submix = static_cast<FakeVoice*>(static_cast<IXAudio2SubmixVoice*>(b->reverbVoice));
    ASSERT_NE(submix, nullptr);
    ManualClock clock;
    // Takes the clock back when the body ends, also when an assertion leaves early, because the
    // clock is a local object that must not be used after that.
    struct ClockInUse {
        explicit ClockInUse(ClockSource* source) { SetClockSource(source); }
        ~ClockInUse() { SetClockSource(nullptr); }
    } inUse(&clock);
    SoundOutput.ownMixing = 0;
    EnterSoundPlayList(sound.get(), 7);
    ASSERT_EQ(SoundBufferPlay(b, 0), 0);
    ProcessSoundBufferCycles();
    EXPECT_EQ(sound->inPlayList, 1) << "playing";
    ASSERT_EQ(SoundBufferStop(b, 0), 0);
    ProcessSoundBufferCycles();
    EXPECT_EQ(sound->inPlayList, 1) << "the tail starts";
    // The clock starts at 0 here and does not wrap, so exactly 3000 ms end the tail.
    clock.ms += 3000;
    ProcessSoundBufferCycles();
    EXPECT_EQ(sound->inPlayList, 0) << "the tail is over";
    EXPECT_FALSE(submix->effectOn);

    SoundOutput.ownMixing = 1;
    EnterSoundPlayList(sound.get(), 7);
    // The buffer is playing when the pass runs, and the sound leaves the list all the same.
    ASSERT_EQ(SoundBufferPlay(b, 0), 0);
    ProcessSoundBufferCycles();
    EXPECT_EQ(sound->inPlayList, 0);
    ASSERT_EQ(SoundBufferTerminate(b), 0);
}

// Keeps copies of what the last calculation was given, to be read after the call. The copy is
// shallow: the listener's pCone still points at the library's own cone, which has to outlive the
// call.
struct Calculation {
    UINT flags = 0;
    X3DAUDIO_EMITTER emitter{};
    X3DAUDIO_LISTENER listener{};
} LastCalculation;

// Returns fixed results whatever the positions, so the test can follow each value to the voice
// call it ends in. The matrix is 0.25, 0.5 and so on, as many values as source times destination
// channels.
void FakeCalculate(const BYTE*, const X3DAUDIO_LISTENER* listener, const X3DAUDIO_EMITTER* emitter, UINT flags,
                   X3DAUDIO_DSP_SETTINGS* dsp) {
    LastCalculation.flags = flags;
    LastCalculation.emitter = *emitter;
    LastCalculation.listener = *listener;
    for (UINT i = 0; i < dsp->SrcChannelCount * dsp->DstChannelCount; ++i) dsp->pMatrixCoefficients[i] = 0.25f * (i + 1);
    dsp->LPFDirectCoefficient = 0.5f;
    dsp->LPFReverbCoefficient = 1.0f;
    dsp->ReverbLevel = 0.3f;
    dsp->DopplerFactor = 1.1f;
}

TEST_F(Voices, The3DCalculationSetsMatrixFiltersReverbAndDoppler) {
    // A local voice serves as the mastering voice, so the global pointer to it is cleared before
    // the test ends.
    FakeVoice master;
    SoundOutput.masteringVoice = static_cast<IXAudio2Voice*>(static_cast<IXAudio2SourceVoice*>(&master));
    SoundOutput.masterChannels = 2;
    SoundOutput.x3dCalculate = reinterpret_cast<void*>(FakeCalculate);
    SoundOutput.ready3D = 1;
    // The wider speaker mask adds one flag, 0x20000, to the same 0x3D.
    struct Case {
        uint32_t mask;
        UINT flags;
    } cases[] = {{3, 0x3D}, {0x3F, 0x2003D}};
    for (const Case& c : cases) {
        SoundOutput.masterChannelMask = c.mask;
        SoundTest::BufferPtr b = Make(1, 100, 1);
        FakeVoice* v = Voice(b.get());
        const float position[3] = {3, 0, 4};
        ASSERT_EQ(SoundBufferSet3DPosition(b.get(), position), 0);
        ASSERT_EQ(SoundBufferRefresh3DParams(b.get(), 1), 0);
        EXPECT_EQ(LastCalculation.flags, c.flags);
        EXPECT_EQ(LastCalculation.emitter.Position.x, 3.0f);
        EXPECT_EQ(LastCalculation.emitter.CurveDistanceScaler, 14.0f);
        EXPECT_EQ(LastCalculation.emitter.InnerRadius, 2.0f);
        EXPECT_EQ(LastCalculation.listener.OrientFront.z, 1.0f);
        ASSERT_NE(LastCalculation.listener.pCone, nullptr);
        EXPECT_FLOAT_EQ(LastCalculation.listener.pCone->OuterVolume, 0.75f);
        // The Doppler factor reaches the voice as its frequency ratio.
        EXPECT_FLOAT_EQ(v->ratio, 1.1f);
        // The direct path to the mastering voice is set first and the reverb path to the submix
        // second; the filters come in the same order.
        ASSERT_EQ(v->matrices.size(), 2u);
        EXPECT_EQ(v->matrices[0].first, SoundOutput.masteringVoice);
        EXPECT_EQ(v->matrices[0].second, (std::vector<float>{0.25f, 0.5f}));
        EXPECT_EQ(v->matrices[1].second, (std::vector<float>{0.3f})) << "the reverb level to the submix";
        ASSERT_EQ(v->filters.size(), 2u);
        // A low-pass coefficient c becomes the filter frequency 2 * sin(pi / 6 * c): 0.5 gives
        // about 0.518, and 1.0 gives 1.0.
        EXPECT_NEAR(v->filters[0].second, 2.0 * std::sin(M_PI / 6 * 0.5), 1e-6);
        EXPECT_NEAR(v->filters[1].second, 1.0, 1e-6);
    }
    SoundOutput.ready3D = 0;
    SoundOutput.x3dCalculate = nullptr;
    SoundOutput.masteringVoice = nullptr;
}

TEST_F(Voices, A3DBufferTakesTheEmitterDefaults) {
    SoundTest::BufferPtr b = Make(2, 100, 1);
    const SoundEmitter3D& e = b->emitter;
    EXPECT_EQ(e.coneOuterVolume, 1.0f);
    EXPECT_EQ(e.coneOuterLowPass, 1.0f);
    EXPECT_EQ(e.coneOuterReverb, 1.0f);
    EXPECT_EQ(e.front[2], 1.0f);
    EXPECT_EQ(e.top[1], 1.0f);
    EXPECT_EQ(e.innerRadius, 2.0f);
    EXPECT_FLOAT_EQ(e.innerRadiusAngle, 0.7853982f);
    EXPECT_EQ(e.channelCount, 2);
    EXPECT_FLOAT_EQ(e.channelRadius, 0.1f);
    EXPECT_EQ(e.reverbCurve[1][0], 0.75f);
    EXPECT_EQ(e.lowFrequencyCurve[1][0], 0.25f);
    EXPECT_EQ(e.curveDistanceScaler, 14.0f);
    EXPECT_EQ(b->radius3D, 14.0f);
    // A copy takes the source's emitter.
    b->emitter.innerRadius = 5.0f;
    SoundTest::BufferPtr copy(new SoundBufferData{});
    ASSERT_EQ(DuplicateSoundBuffer(copy.get(), b.get(), 1), 0);
    EXPECT_EQ(copy->emitter.innerRadius, 5.0f);
}

TEST_F(Voices, ReverbPresetsFollowTheConversion) {
    XAudio2ReverbParameters p{};
    // Without a destination the call only tells whether the preset can be had. The valid indexes
    // are 0 to 29.
    EXPECT_EQ(GetReverbPreset(nullptr, 0), 0);
    EXPECT_EQ(GetReverbPreset(&p, 30), -1);
    EXPECT_EQ(GetReverbPreset(&p, -1), -1);
    struct Case {
        int index;
        uint32_t reflectionsDelay;
        uint8_t reverbDelay, lowEQ, highEQ, diffusion;
        float main, hf, decay, reflections, reverb, density;
    } cases[] = {
        {0, 162, 84, 8, 7, 11, -10.0f, -33.0f, 1.49f, -25.6f, -6.13f, 100},
        {3, 1, 2, 8, 5, 15, -10.0f, -60.0f, 0.17f, -12.04f, 2.07f, 100},
        {10, 15, 22, 8, 8, 15, -10.0f, 0.0f, 2.91f * 1.3f, -6.02f, -3.02f, 100},
        {22, 14, 21, 8, 5, 12, -10.0f, -10.0f, 2.81f, 4.29f, 6.48f, 60},
    };
    for (const Case& c : cases) {
        // Fills the block with a known pattern, so that a field the call does not write can be
        // recognised afterwards.
        std::memset(&p, 0x7F, sizeof p);
        ASSERT_EQ(GetReverbPreset(&p, c.index), 0);
        EXPECT_EQ(p.WetDryMix, 100.0f) << c.index;
        EXPECT_EQ(p.ReflectionsDelay, c.reflectionsDelay) << c.index;
        EXPECT_EQ(p.ReverbDelay, c.reverbDelay) << c.index;
        EXPECT_EQ(p.LowEQGain, c.lowEQ) << c.index;
        EXPECT_EQ(p.HighEQGain, c.highEQ) << c.index;
        EXPECT_EQ(p.EarlyDiffusion, c.diffusion) << c.index;
        EXPECT_EQ(p.LateDiffusion, c.diffusion) << c.index;
        EXPECT_FLOAT_EQ(p.RoomFilterMain, c.main) << c.index;
        EXPECT_FLOAT_EQ(p.RoomFilterHF, c.hf) << c.index;
        EXPECT_FLOAT_EQ(p.DecayTime, c.decay) << c.index;
        EXPECT_FLOAT_EQ(p.ReflectionsGain, c.reflections) << c.index;
        EXPECT_FLOAT_EQ(p.ReverbGain, c.reverb) << c.index;
        EXPECT_EQ(p.Density, c.density) << c.index;
        EXPECT_EQ(p.RoomFilterFreq, 5000.0f) << c.index;
        EXPECT_EQ(p.RoomSize, 100.0f) << c.index;
        EXPECT_EQ(p.RearDelay, 5) << c.index;
        EXPECT_EQ(p.DisableLateField, 0x7F7F7F7F) << "52 bytes copied, the flag left alone";
    }
    // With the output switched off even a valid index is refused, although the converted table is
    // still there.
    SoundOutput.useXAudio2 = 0;
    EXPECT_EQ(GetReverbPreset(&p, 0), -1);
}

}  // namespace
