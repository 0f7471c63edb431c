/*
 * Loads small waves built in memory as sound handles, changes their settings and plays them, then
 * checks both the records behind the handles and the samples that come out of the mixer. Playback
 * advances as Mix16 is called, so a test decides exactly how many frames have passed; its result
 * holds a left and a right value for each frame. The fixture puts the module-wide settings into a
 * known state before a test and deletes the sound handles after it. The tests at the end work
 * without the fixture and count on a sound system that is already running.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "SoundTestUtil.h"
#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "WaveWriter.h"

using namespace VoDov;
using namespace SoundTest;
using SoundFixture::BuildWave;
using SoundFixture::WaveShape;

namespace {

// Opens the fields that the handle functions do not report, such as the play position of a single
// buffer. The pointer is good only while the handle lives.
SoundHandleData* Record(int handle) { return reinterpret_cast<SoundHandleData*>(LookupHandle(handle)); }

// Samples run 1, 11, 21 and so on. They are odd even where the cast wraps (sample 3277 is 32771,
// stored as -32765), so none is 0 and silence after the end can be told from sound.
std::vector<int16_t> Ramp(int n) {
    std::vector<int16_t> v;
    for (int i = 0; i < n; ++i) v.push_back(static_cast<int16_t>(i * 10 + 1));
    return v;
}

// Two bytes a sample, so a play position in bytes is twice the number of samples played.
std::vector<uint8_t> MonoWave(int samples, int rate = 44100) {
    WaveShape s;
    s.rate = static_cast<uint32_t>(rate);
    s.data = SoundFixture::Pcm16(Ramp(samples));
    return BuildWave(s);
}

class SoundHandles : public ::testing::Test {
protected:
    void SetUp() override {
        // These settings are shared by the whole module and outlast a test, so each test starts by
        // putting them back.
        SetDefaultOutput();
        SetSoundCreateMode(0);
        SetSoundCreateOption(1);
        SetSoundVolumeCurve(0);
    }
    void TearDown() override {
        // Tests may leave their handles open, even when an ASSERT ends them early: what is left is
        // deleted here.
        DeleteHandlesOfType(HANDLEKIND_SOUND, nullptr);
        SetSoundCreateOption(0);
        SetSoundVolumeCurve(0);
    }
    // The create mode and option in force at this call decide how the sound is built, so a test
    // changes them before loading.
    int Load(const std::vector<uint8_t>& image, int buffers = 1) {
        return LoadSoundFromImage(image.data(), static_cast<int>(image.size()), buffers, -1);
    }
};

TEST_F(SoundHandles, VolumeLevelsBecomeHundredthsOfADecibel) {
    struct Case {
        int level;
        int curve;
        int expected;
        int stored255;
    };
    // Curve 0 gives log10(level / 255) x 5000, truncated: 128 becomes -1496. Curve 1 uses 1000 as
    // the factor, hence -299. Level 0 and levels below it end at -10000.
    const Case cases[] = {
        {0, 0, -10000, 0}, {255, 0, 0, 255}, {128, 0, -1496, 128}, {128, 1, -299, 128}, {-5, 0, -10000, 0},
        {300, 0, static_cast<int>(std::trunc(std::log10(300 / 255.0) * 5000)), 300},
    };
    int h = Load(MonoWave(100));
    ASSERT_NE(h, -1);
    for (const Case& c : cases) {
        SetSoundVolumeCurve(c.curve);
        ASSERT_EQ(SetSoundVolume255(c.level, h), 0);
        SoundHandleData* s = Record(h);
        // Looking at the first and a later channel shows that the level goes to more than channel
        // 0.
        EXPECT_EQ(s->volume[0], c.expected) << c.level;
        EXPECT_EQ(s->volume[7], c.expected) << c.level;
        EXPECT_EQ(s->volume255[3], c.stored255) << c.level;
        EXPECT_EQ(s->buffers[0].volume[0], c.expected) << c.level;
        // The level read back is shifted by 10000, so silence reads as 0 and full volume as 10000.
        EXPECT_EQ(GetSoundChannelVolume(0, h), c.expected + 10000);
    }
    // Above 255 the buffer plays louder than full.
    EXPECT_NEAR(Record(h)->buffers[0].gain, std::pow(10.0, Record(h)->volume[0] / 2000.0), 1e-5);
    EXPECT_GT(Record(h)->buffers[0].gain, 1.4f);
    // 12345 is no handle from this test, so the setter has to refuse it.
    EXPECT_EQ(SetSoundVolume255(100, 12345), -1);
}

TEST_F(SoundHandles, BufferGainAndPanFactor) {
    auto b = MakeBuffer(Samples16({0, 0}), 1, 16, 44100);
    struct Case {
        int volume;
        int pan;
        float gain;
        float panFactor;
    };
    // The gain is 10^(volume / 2000): -600 gives 10^-0.3 = 0.501187. The pan factor is 1 -
    // 10^(-|pan| / 2000) with the sign of the pan: 5000 gives 1 - 0.003162 = 0.996838. A pan of
    // 20000 counts as fully to one side.
    const Case cases[] = {
        {-600, 0, 0.501187f, 0.0f}, {-10000, 0, 0.0f, 0.0f}, {0, 5000, 1.0f, 0.996838f},
        {0, -5000, 1.0f, -0.996838f}, {0, -10000, 1.0f, -1.0f}, {0, 20000, 1.0f, 1.0f}, {250, 0, 1.333521f, 0.0f},
    };
    for (const Case& c : cases) {
        SoundBufferSetVolumeAll(b.get(), c.volume);
        SoundBufferSetPan(b.get(), c.pan);
        EXPECT_NEAR(b->gain, c.gain, 1e-5) << c.volume << " " << c.pan;
        EXPECT_NEAR(b->panFactor, c.panFactor, 1e-5) << c.volume << " " << c.pan;
    }
}

TEST_F(SoundHandles, LockAcrossTheEndWrapsToTheStartAndPositionsStayInside) {
    auto b = MakeBuffer(std::vector<uint8_t>(1000, 0), 1, 16, 44100);
    void* r1 = nullptr;
    void* r2 = nullptr;
    int32_t l1 = 0;
    int32_t l2 = 0;
    // The buffer holds 1000 bytes. From 900 only 100 are left before the end, so the other 900
    // come as a second region at the start.
    ASSERT_EQ(SoundBufferLock(b.get(), 900, 1000, &r1, &l1, &r2, &l2), 0);
    EXPECT_EQ(r1, b->waveData->data + 900);
    EXPECT_EQ(l1, 100);
    EXPECT_EQ(r2, b->waveData->data);
    EXPECT_EQ(l2, 900);
    // This range fits before the end, so the second region has length 0.
    ASSERT_EQ(SoundBufferLock(b.get(), 100, 200, &r1, &l1, &r2, &l2), 0);
    EXPECT_EQ(l1, 200);
    EXPECT_EQ(l2, 0);
    // 1000 is one past the last byte and refused; 998 is where the last whole 16-bit sample
    // starts.
    EXPECT_EQ(SoundBufferSetCurrentPosition(b.get(), 1000), -1);
    EXPECT_EQ(SoundBufferSetCurrentPosition(b.get(), 998), 0);
    int32_t hz = 0;
    // Setting 0 asks for the buffer's own rate: the field then holds -1, while the getter reports
    // the 44100 of the format.
    SoundBufferSetFrequency(b.get(), 0);
    SoundBufferGetFrequency(b.get(), &hz);
    EXPECT_EQ(hz, 44100);
    EXPECT_EQ(b->frequency, -1);
}

TEST_F(SoundHandles, CreateModeSetterStoresOneAsZeroAndRefusesFour) {
    // Setting 2 first makes the 0 read below come from the call with 1, not from the fixture's
    // setup.
    EXPECT_EQ(SetSoundCreateMode(2), 0);
    EXPECT_EQ(SetSoundCreateMode(1), 0);
    EXPECT_EQ(GetSoundCreateMode(), 0);
    EXPECT_EQ(SetSoundCreateMode(4), -1);
    EXPECT_EQ(GetSoundCreateMode(), 0);
}

TEST_F(SoundHandles, AFourthPlayOfABusyThreeBufferSoundChangesNothing) {
    int h = Load(MonoWave(1000), 3);
    ASSERT_NE(h, -1);
    SoundHandleData* s = Record(h);
    ASSERT_EQ(s->bufferCount, 3);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 0), 0);
    // Moves the three buffers off their start while leaving them far from their end, so a restart
    // by the next play would show in the positions.
    Mix16(50);
    int32_t before[3];
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s->buffers[i].playing, 1);
        before[i] = s->buffers[i].playPos;
    }
    // This play falls on buffer 1, which is still busy. Without from-top a busy buffer is left
    // alone, and the call still reports success.
    EXPECT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 0), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s->buffers[i].playing, 1);
        EXPECT_EQ(s->buffers[i].playPos, before[i]);
    }
    // The round-robin index moved on all the same (plays went to 1, 2, 0, then 1).
    EXPECT_EQ(s->currentBuffer, 1);
}

TEST_F(SoundHandles, FromTopRestartsABusySoundAndWithoutItTheSoundGoesOn) {
    int h = Load(MonoWave(1000));
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 0), 0);
    // 100 frames of a 16-bit mono sound at the output's rate move the position by 200 bytes.
    Mix16(100);
    EXPECT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 0), 0);
    EXPECT_EQ(GetSoundPlayPositionBytes(h), 200);
    EXPECT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 1), 0);
    EXPECT_EQ(GetSoundPlayPositionBytes(h), 0);
    EXPECT_EQ(IsSoundPlaying(h), 1);
    EXPECT_EQ(StopSoundHandle(h, nullptr), 0);
    EXPECT_EQ(IsSoundPlaying(h), 0);
}

TEST_F(SoundHandles, AnEndedSoundPlayedAgainWithoutFromTopStartsAtItsBeginning) {
    int h = Load(MonoWave(40));
    ASSERT_NE(h, -1);
    PlaySoundHandle(h, SOUND_PLAY_BACK, 0);
    // The sound lasts 40 frames, so mixing 50 runs it past its end. It stops there, with the
    // position at 40 x 2 = 80 bytes.
    std::vector<int> first = Mix16(50);
    ASSERT_EQ(IsSoundPlaying(h), 0);
    EXPECT_EQ(GetSoundPlayPositionBytes(h), 80);
    PlaySoundHandle(h, SOUND_PLAY_BACK, 0);
    EXPECT_EQ(Mix16(50), first);
    EXPECT_EQ(first[0], 1);
    // Index 2 * 39 is the left value of the last frame, 39 x 10 + 1 = 391. Frame 40 is already
    // silence.
    EXPECT_EQ(first[2 * 39], 391);
    EXPECT_EQ(first[2 * 40], 0);
}

TEST_F(SoundHandles, ALoopingSoundFinishesWhenStoppedWithAMode) {
    int h = Load(MonoWave(10));
    PlaySoundHandle(h, SOUND_PLAY_LOOP, 1);
    // 25 frames of a 10-sample loop are two whole passes and 5 samples of the third.
    Mix16(25);
    EXPECT_EQ(IsSoundPlaying(h), 1);
    int mode = 1;
    // With a mode of 1 the sound plays its current pass to the end before it stops, so it still
    // counts as playing. The next 10 frames cover the 5 samples that are left.
    EXPECT_EQ(StopSoundHandle(h, &mode), 0);
    EXPECT_EQ(IsSoundPlaying(h), 1);
    Mix16(10);
    EXPECT_EQ(IsSoundPlaying(h), 0);
}

TEST_F(SoundHandles, ADuplicateSharesThePcmAndOutlivesItsSource) {
    int h = Load(MonoWave(30));
    ASSERT_NE(h, -1);
    // A rate other than the wave's own shows that the copy takes over the settings along with the
    // samples.
    SetSoundFrequency(22050, h);
    int copy = DuplicateSoundHandle(h, 2);
    ASSERT_NE(copy, -1);
    EXPECT_EQ(Record(copy)->pcmData, Record(h)->pcmData);
    EXPECT_EQ(*Record(h)->pcmRefCount, 2);
    EXPECT_EQ(Record(copy)->bufferCount, 2);
    EXPECT_EQ(Record(copy)->frequency, 22050);
    // Deleting the source only lowers the count on the shared samples from 2 to 1, so the copy
    // keeps them. The source handle itself answers -1 from then on.
    ASSERT_EQ(DeleteSoundHandle(h), 0);
    EXPECT_EQ(IsSoundPlaying(h), -1);
    EXPECT_EQ(*Record(copy)->pcmRefCount, 1);
    // Back to the sound's own rate, so that each output frame matches one sample of the ramp
    // below.
    SetSoundFrequency(0, copy);
    ASSERT_EQ(PlaySoundHandle(copy, SOUND_PLAY_BACK, 1), 0);
    std::vector<int> out = Mix16(31);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(out[2 * i], i * 10 + 1);
    EXPECT_EQ(out[60], 0);
    EXPECT_EQ(GetSoundTotalSamples(copy), 30);
}

TEST_F(SoundHandles, APausedSecondBufferThatPlayedReadsAsPlaying) {
    int h = Load(MonoWave(1000), 2);
    ASSERT_NE(h, -1);
    // The first play goes to buffer 1; buffer 0 is idle.
    PlaySoundHandle(h, SOUND_PLAY_BACK, 0);
    SoundHandleData* s = Record(h);
    ASSERT_EQ(s->buffers[0].playing, 0);
    ASSERT_EQ(s->buffers[1].playing, 1);
    ASSERT_EQ(PauseAllSounds(1), 0);
    // Pausing clears the buffer's playing flag, so IsSoundPlaying has to count a buffer stopped by
    // the pause as playing too.
    EXPECT_EQ(s->buffers[1].playing, 0);
    EXPECT_EQ(IsSoundPlaying(h), 1);
    // Resuming starts only what the pause had stopped: buffer 1 plays again and its mark is
    // cleared, while buffer 0 stays idle.
    ASSERT_EQ(PauseAllSounds(0), 0);
    EXPECT_EQ(s->buffers[1].playing, 1);
    EXPECT_EQ(s->buffers[0].playing, 0);
    EXPECT_EQ(s->pausedByDeactivation[1], 0);
}

TEST_F(SoundHandles, OneShotOverridesApplyToOnePlay) {
    int h = Load(MonoWave(100));
    SoundHandleData* s = Record(h);
    // Set on the record directly. A play takes the override and clears its flag, so the second
    // play goes back to the sound's own pan of 0.
    s->overridePanSet = 1;
    s->overridePan = -3000;
    PlaySoundHandle(h, SOUND_PLAY_BACK, 1);
    EXPECT_EQ(s->buffers[0].pan, -3000);
    EXPECT_EQ(s->overridePanSet, 0);
    PlaySoundHandle(h, SOUND_PLAY_BACK, 1);
    EXPECT_EQ(s->buffers[0].pan, 0);
}

TEST_F(SoundHandles, LengthPositionAndFrequencyQueries) {
    int h = Load(MonoWave(22050, 22050));
    ASSERT_NE(h, -1);
    EXPECT_EQ(GetSoundTotalSamples(h), 22050);
    EXPECT_EQ(GetSoundLengthMs(h), 1000);
    EXPECT_EQ(GetSoundFrequency(h), 22050);
    // 500 ms is sample 11025 of 22050. 1000 ms would be sample 22050, one past the last, and is
    // refused below.
    EXPECT_EQ(SetSoundPlayTimeMs(500, h), 0);
    EXPECT_EQ(GetSoundPlayPositionMs(h), 500);
    EXPECT_EQ(SetSoundPlayTimeMs(1000, h), -1);
    // A pan outside the range is not refused but held at its end.
    EXPECT_EQ(SetSoundPan(-20000, h), 0);
    EXPECT_EQ(GetSoundPan(h), -10000);
    EXPECT_EQ(SetSoundVolumeHundredthDb(7000, h), 0);
    EXPECT_EQ(GetSoundChannelVolume(0, h), 7000);
    // 7000 is stored as -3000, so the 255-scale level is 10^(-3000 / 5000) x 256 = 64.3, cut to
    // 64. Dividing by a value just under 1 lifts the result a hair before the cut.
    EXPECT_EQ(Record(h)->volume255[0], static_cast<int>(std::trunc(std::pow(10.0, -3000 / 5000.0) / 0.9999999999 * 256)));
}

// A time whose sample count lies past the sound, even past the 64-bit
// range, is refused on a decoded and a stream sound and leaves the play
// position where it was; the conversions hold such counts at the range's ends.
TEST_F(SoundHandles, AFarTimeIsRefusedAndLeavesThePosition) {
    EXPECT_EQ(MsToSamples(44100, 418293516410647452), INT64_MAX);
    EXPECT_EQ(MsToSamples(44100, INT64_MIN), INT64_MIN);
    EXPECT_EQ(SamplesToMs(1, INT64_MAX), INT64_MAX);
    EXPECT_EQ(SamplesToMs(1, INT64_MIN + 1), INT64_MIN);
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode == 0 ? "decoded" : "stream");
        SetSoundCreateMode(mode);
        const int h = Load(MonoWave(4410));
        // The mode matters only while loading. It is put back before the ASSERT, which could
        // otherwise leave the function with it changed.
        SetSoundCreateMode(0);
        ASSERT_NE(h, -1);
        ASSERT_EQ(SetSoundPlayTimeMs(50, h), 0);
        const int64_t at = GetSoundPlayPositionBytes(h);
        ASSERT_EQ(at, 2205 * 2);
        // The sound lasts 4410 samples, or 100 ms, so 101 ms is just past it. The next two times
        // give sample counts that, cut to 64 bits, would be 1017 and 1034: both lie inside the
        // sound and would be accepted if the conversion wrapped.
        const struct {
            int64_t ms;
            int result;
        } cases[] = {{101, -1},
                     {418293516410647452, -1},
                     {9202457361034243460, -1},
                     {INT64_MAX, -1},
                     {INT64_MIN, -1},
                     {-1, -1}};
        for (const auto& c : cases) {
            EXPECT_EQ(SetSoundPlayTimeMs(c.ms, h), c.result) << c.ms;
            EXPECT_EQ(GetSoundPlayPositionBytes(h), at) << c.ms;
        }
        DeleteSoundHandle(h);
    }
}

// Levels far above full, under either volume curve: the level kept on the
// 0..255 scale stays at the largest the field holds; the level read back is
// the one set.
TEST_F(SoundHandles, LevelsFarAboveFullAreHeldOnThe255Scale) {
    const int h = Load(MonoWave(100));
    ASSERT_NE(h, -1);
    struct Case {
        int level;
        int curve;
        int stored255;
        int readBack;
    };
    // Full volume is 256 on this scale, not 255. With curve 1, 17000 gives 10^(7000 / 1000) x 256,
    // which is past 2^31 and is held. INT32_MIN is held at -10000, which gives 10^-2 x 256 = 2.56,
    // stored as 2 and read back as 0.
    const Case cases[] = {
        {10000, 0, 256, 10000},
        {INT32_MAX, 0, INT32_MAX, INT32_MAX},
        {INT32_MAX, 1, INT32_MAX, INT32_MAX},
        {44700, 0, INT32_MAX, 44700},  // 10^(34700 / 5000) x 256 is past 2^31
        {17000, 1, INT32_MAX, 17000},
        {INT32_MIN, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SetSoundVolumeCurve(c.curve);
        ASSERT_EQ(SetSoundVolumeHundredthDb(c.level, h), 0) << c.level;
        EXPECT_EQ(Record(h)->volume255[0], c.stored255) << c.level << " " << c.curve;
        EXPECT_EQ(Record(h)->volume255[7], c.stored255) << c.level << " " << c.curve;
        EXPECT_EQ(GetSoundChannelVolume(0, h), c.readBack) << c.level;
    }
}

// With the pitch scale on (1.5), a rate set and the rate the next play puts
// on the buffer are the set rate times the scale, truncated; a product past
// the int range stops at its end instead of wrapping to a negative rate,
// which the buffer would take for the sound's own rate.
TEST_F(SoundHandles, APitchScaledRateIsHeldAtTheEndOfTheIntRange) {
    const int h = Load(MonoWave(100, 22050));
    ASSERT_NE(h, -1);
    Record(h)->pitchScaleOn = 1;
    Record(h)->pitchScale = 1.5f;
    struct Case {
        int hz;
        int want;
    };
    // 1001 x 1.5 is 1501.5, cut to 1501. A negative rate selects the sound's own 22050, and the
    // scale is not applied to it.
    const Case cases[] = {
        {1001, 1501},
        {1 << 30, 1610612736},
        {INT32_MAX - 3, INT32_MAX},
        {INT32_MAX, INT32_MAX},
        {-1, 22050},  // the sound's own rate
        {INT32_MIN, 22050},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SetSoundFrequency(c.hz, h), 0) << c.hz;
        EXPECT_EQ(GetSoundFrequency(h), c.want) << c.hz;
        // A play puts the rate on the buffer anew. It has to start from the set rate: scaling the
        // scaled one again would turn 1501 into 2251.
        ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 1), 0) << c.hz;
        EXPECT_EQ(GetSoundFrequency(h), c.want) << c.hz << " after a play";
        StopSoundHandle(h, nullptr);
    }
}

TEST_F(SoundHandles, DecodedLoadsUpToThreeMinutesStayDecoded) {
    struct Case {
        int seconds;
        bool stream;
    };
    // 8-bit mono at 1000 Hz: one byte a millisecond. Longer sounds become
    // stream sounds.
    for (const Case& c : {Case{180, false}, Case{181, true}}) {
        WaveShape shape;
        shape.rate = 1000;
        shape.bits = 8;
        // In unsigned 8-bit samples 128 is the middle, so the wave is silent.
        shape.data.assign(static_cast<size_t>(c.seconds) * 1000, 128);
        std::vector<uint8_t> image = BuildWave(shape);
        int h = Load(image);
        ASSERT_NE(h, -1) << c.seconds;
        EXPECT_EQ(Record(h)->isStream, c.stream ? 1 : 0) << c.seconds;
        EXPECT_EQ(GetSoundLengthMs(h), c.seconds * 1000);
    }
}

TEST_F(SoundHandles, TheCreateOptionKeepsALoopingWaveDecoded) {
    WaveShape shape;
    shape.data = SoundFixture::Pcm16(Ramp(100));
    shape.after = SoundFixture::SampleChunk(10, 50);
    std::vector<uint8_t> image = BuildWave(shape);
    SetSoundCreateOption(1);
    int h = Load(image);
    ASSERT_NE(h, -1);
    EXPECT_EQ(Record(h)->isStream, 0);
    // Without the option the loop makes it a stream sound.
    SetSoundCreateOption(0);
    // The same image again: only the option differs. The loop points of the wave now show up in
    // the stream's first part.
    int looped = Load(image);
    ASSERT_NE(looped, -1);
    EXPECT_EQ(Record(looped)->isStream, 1);
    EXPECT_EQ(Record(looped)->parts[0].loopBackSample, 10);
    EXPECT_EQ(Record(looped)->parts[0].loopTriggerSample, 50);
}

// What a caller hears of the settings: a buffer copied from another, the
// volume and pan of a playing sound, a Sound handle given to the music stop,
// and the copies of a 3D sound.
TEST_F(SoundHandles, SettingsReachWhatIsHeard) {
    WaveShape level;
    // Each sample is 1000, so a mixed value is 1000 times the gain wherever in the wave playback
    // stands.
    level.data = SoundFixture::Pcm16(std::vector<int16_t>(4000, 1000));
    const std::vector<uint8_t> image = BuildWave(level);
    struct Row {
        const char* name;
        std::function<void()> run;
    };
    // An ASSERT inside a row leaves only that row's function, so the rows after it still run.
    const Row rows[] = {
        {"a buffer copy sounds at its source's volume and pan",
         [&] {
             auto source = MakeBuffer(Samples16(std::vector<int>(100, 1000)), 1, 16, 44100);
             ASSERT_NE(source, nullptr);
             // One pass tests the volume alone (silent, centred), the other the pan alone (full
             // volume, all to the left).
             for (int pan : {0, -10000}) {
                 SoundBufferSetVolumeAll(source.get(), pan == 0 ? -10000 : 0);
                 SoundBufferSetPan(source.get(), pan);
                 SoundBufferData copy{};
                 ASSERT_EQ(DuplicateSoundBuffer(&copy, source.get(), 0), 0);
                 ASSERT_EQ(SoundBufferPlay(&copy, 0), 0);
                 std::vector<int> out = Mix16(2);
                 EXPECT_EQ(out, pan == 0 ? std::vector<int>(4, 0) : std::vector<int>({1000, 0, 1000, 0})) << pan;
                 // The copy is a local record that shares the source's samples, so its hold on
                 // them is given up before it goes out of scope.
                 ASSERT_EQ(SoundBufferTerminate(&copy), 0);
             }
         }},
        {"the volume in hundredths of a decibel and the pan of a playing sound",
         [&] {
             int h = Load(image);
             ASSERT_NE(h, -1);
             ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_LOOP, 1), 0);
             EXPECT_EQ(Mix16(1), std::vector<int>({1000, 1000}));
             // 8000 is 2000 below full: a gain of 10^(-2000 / 2000) = 0.1 turns 1000 into 100.
             ASSERT_EQ(SetSoundVolumeHundredthDb(8000, h), 0);
             EXPECT_EQ(Mix16(1), std::vector<int>({100, 100}));
             ASSERT_EQ(SetSoundPan(-10000, h), 0);
             EXPECT_EQ(Mix16(1), std::vector<int>({100, 0}));
             ASSERT_EQ(SetSoundVolume255(255, h), 0);
             ASSERT_EQ(SetSoundPan(10000, h), 0);
             EXPECT_EQ(Mix16(1), std::vector<int>({0, 1000}));
         }},
        {"a level above 255 plays louder than full",
         [&] {
             int h = Load(image);
             ASSERT_NE(h, -1);
             ASSERT_EQ(SetSoundVolume255(300, h), 0);
             ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_LOOP, 1), 0);
             // 300 / 255 gives 352 hundredths of a decibel: 10^(352 / 2000).
             EXPECT_EQ(Mix16(1), std::vector<int>({1499, 1499}));
         }},
        {"the largest levels the setters take reach full scale, also beside a silent sound",
         [&] {
             WaveShape silent;
             silent.data = SoundFixture::Pcm16(std::vector<int16_t>(4000, 0));
             const std::vector<uint8_t> quiet = BuildWave(silent);
             int loud = Load(image), still = Load(quiet), resampled = Load(image);
             ASSERT_NE(loud, -1);
             ASSERT_NE(still, -1);
             ASSERT_NE(resampled, -1);
             ASSERT_EQ(SetSoundVolume255(INT32_MAX, loud), 0);
             // Read as an exponent, this level is about 10^1073736, far past what a float holds.
             // Infinity times a sample of 0 would be no number and would spoil the whole mix, so
             // the silent sound is played beside the loud ones.
             ASSERT_EQ(SetSoundVolumeHundredthDb(INT32_MAX, still), 0);
             ASSERT_EQ(SetSoundVolumeHundredthDb(INT32_MAX, resampled), 0);
             // Half the wave's rate, so that this sound needs values between its samples while the
             // other two play at their own rate.
             ASSERT_EQ(SetSoundFrequency(22050, resampled), 0);
             for (int h : {loud, still, resampled}) ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_LOOP, 1), 0);
             EXPECT_EQ(Mix16(2), std::vector<int>({32767, 32767, 32767, 32767}));
             // The limiter climbs back to a gain of 1 over half a second.
             for (int h : {loud, still, resampled}) DeleteSoundHandle(h);
             Mix16(SoundOutput.outputRate / 2);
         }},
        {"a Sound handle given to the music stop is no Music handle: refused, it plays on",
         [&] {
             int h = Load(image);
             ASSERT_NE(h, -1);
             ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_LOOP, 1), 0);
             EXPECT_EQ(StopMusicHandle(h), -1);
             EXPECT_EQ(IsSoundPlaying(h), 1);
             EXPECT_EQ(Mix16(1), std::vector<int>({1000, 1000}));
         }},
        {"a copy of a 3D sound has one buffer whatever count is asked",
         [&] {
             SoundLoadParams params;
             FillSoundLoadParams(&params);
             for (int is3D : {0, 1}) {
                 params.is3D = is3D;
                 int h = LoadSoundImageBase(&params, 1, -1, image.data(), static_cast<int>(image.size()), 1, -1, 0,
                                            nullptr);
                 ASSERT_NE(h, -1) << is3D;
                 int copy = DuplicateSoundHandle(h, 3);
                 ASSERT_NE(copy, -1) << is3D;
                 ASSERT_EQ(PlaySoundHandle(copy, SOUND_PLAY_BACK, 0), 0);
                 // The 3D sound need not come out at exactly 1000, so its level is measured here
                 // and the second mix is compared with it.
                 const int one = Mix16(1)[0];
                 EXPECT_GT(one, 900) << is3D;
                 // A second play without from-top: a further buffer sounds
                 // beside the first, or with one buffer nothing changes.
                 ASSERT_EQ(PlaySoundHandle(copy, SOUND_PLAY_BACK, 0), 0);
                 EXPECT_EQ(Mix16(1)[0], is3D ? one : 2 * one) << is3D;
                 DeleteSoundHandle(copy);
                 DeleteSoundHandle(h);
             }
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.run();
        // Clears the row's sounds, also after a failed ASSERT, so none of them is heard in the
        // next row's mix.
        EXPECT_EQ(DeleteAllSoundHandles(), 0);
    }
}

TEST_F(SoundHandles, DeleteAllLeavesKeptSoundsAndBadImagesFail) {
    std::vector<uint8_t> image = MonoWave(10);
    SoundLoadParams params;
    FillSoundLoadParams(&params);
    // A kept sound passes over DeleteAllSoundHandles: below it answers 0, as an idle sound does,
    // while the plain one answers -1.
    params.keep = 1;
    int kept = LoadSoundImageBase(&params, 1, -1, image.data(), static_cast<int>(image.size()), 1, -1, 0, nullptr);
    int plain = Load(image);
    ASSERT_NE(kept, -1);
    ASSERT_NE(plain, -1);
    EXPECT_EQ(DeleteAllSoundHandles(), 0);
    EXPECT_EQ(IsSoundPlaying(plain), -1);
    EXPECT_EQ(IsSoundPlaying(kept), 0);
    std::vector<uint8_t> junk(64, 0x55);
    EXPECT_EQ(Load(junk), -1);
    // The image is a good one, so the refusal comes from the count of 11 buffers.
    EXPECT_EQ(LoadSoundFromImage(image.data(), static_cast<int>(image.size()), 11, -1), -1);
}

TEST_F(SoundHandles, ABgmLoadPutsTheCreateModeBack) {
    SetSoundCreateMode(0);
    // Both names stream from files that do not exist; the mode comes back either way.
    EXPECT_EQ(LoadBgmSound("missing.WAV"), -1);
    EXPECT_EQ(GetSoundCreateMode(), 0);
    // Once from mode 0 and once from mode 2: a load that left a fixed mode behind would fail one
    // of the two.
    SetSoundCreateMode(2);
    EXPECT_EQ(LoadBgmSound("missing.ogg"), -1);
    EXPECT_EQ(GetSoundCreateMode(), 2);
    SetSoundCreateMode(0);
}

TEST_F(SoundHandles, AnAsynchronousLoadIsWaitedForBeforeUse) {
    // The loading state comes first and the threads second; the end of the test takes them down in
    // the opposite order.
    ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartASyncLoadThreads(2), 0);
    SetAsyncLoadEnabled(1);
    std::vector<uint8_t> image = MonoWave(300);
    int h = Load(image);
    image.assign(image.size(), 0);  // the job has its own copy
    SetAsyncLoadEnabled(0);
    ASSERT_NE(h, -1);
    // The first query on the handle waits for the job to finish, so it sees the full count of
    // samples.
    EXPECT_EQ(GetSoundTotalSamples(h), 300);
    std::vector<uint8_t> junk(64, 0x55);
    SetAsyncLoadEnabled(1);
    int bad = Load(junk);
    SetAsyncLoadEnabled(0);
    // The result of the load itself is not checked. The failure is read at first use, where -1
    // stands for a handle that is gone.
    EXPECT_EQ(IsSoundPlaying(bad), -1);
    StopASyncLoadThreads();
    StopASyncLoad();
}

}  // namespace

namespace {

TEST(SoundBuffers, CopiesShareTheSampleBlockAndSmall3DMovesAreIgnored) {
    auto a = MakeBuffer(Samples16({1, 2, 3, 4}), 1, 16, 22050);
    SoundBufferData copy{};
    ASSERT_EQ(DuplicateSoundBuffer(&copy, a.get(), 1), 0);
    EXPECT_EQ(copy.waveData, a->waveData);
    EXPECT_EQ(a->waveData->refCount, 2);
    EXPECT_EQ(copy.lengthSamples, 4);
    EXPECT_EQ(copy.bufferFormat.samplesPerSec, 22050u);
    // The copy is already set up, and a second setup without a terminate between is refused.
    EXPECT_EQ(SoundBufferInitialize(&copy, 8, &a->bufferFormat, nullptr, 1, 0, 0), -1) << "already valid";
    // Cleared by hand, so that only the moves below can set it.
    copy.params3DDirty = 0;
    // Each coordinate moves by less than 0.001 and the move is dropped. The 0.002 further down is
    // large enough to be taken.
    const float near[3] = {0.0005f, -0.0009f, 0.0f};
    SoundBufferSet3DPosition(&copy, near);
    EXPECT_EQ(copy.params3DDirty, 0);
    const float far[3] = {0.0f, 0.002f, 0.0f};
    SoundBufferSet3DPosition(&copy, far);
    // The copy is not playing: the change waits, marked dirty.
    EXPECT_EQ(copy.params3DDirty, 1);
    EXPECT_EQ(copy.position3D[1], 0.002f);
    // Terminating the copy drops the shared block's count from 2 to 1 and leaves the source
    // usable. A second terminate and a play on the ended copy both fail.
    ASSERT_EQ(SoundBufferTerminate(&copy), 0);
    EXPECT_EQ(a->waveData->refCount, 1);
    EXPECT_EQ(SoundBufferTerminate(&copy), -1);
    EXPECT_EQ(SoundBufferPlay(&copy, 0), -1);
}

TEST(SoundModuleState, ASecondStartIsRefusedAndTheBeepBuffersExist) {
    // The refusal shows that the system was started before this test. The beep buffers and tables
    // below were filled by then.
    EXPECT_EQ(StartSoundSystem(), -1);
    for (const BeepBuffer& beep : BeepBuffers) {
        EXPECT_EQ(beep.buffer.valid, 1);
        EXPECT_EQ(beep.buffer.lengthSamples, 22050);
        EXPECT_EQ(beep.buffer.playing, 0);
    }
    // No capture is running here, so there is nothing to end.
    EXPECT_EQ(EndSoundCapture(), -1);
    // The table reaches both ends of the 16-bit range. A plain (v - 128) x 256 would stop at 32512
    // for 255.
    EXPECT_EQ(SoundTable8To16[0], -32768);
    EXPECT_EQ(SoundTable8To16[255], 32767);
    EXPECT_EQ(SoundSineTable[16384], 16384);
    EXPECT_EQ(MsToSamples(44100, 1500), 66150);
    // 66149 samples are 1499.98 ms, and the conversion cuts instead of rounding. One sample more
    // would be 1500.
    EXPECT_EQ(SamplesToMs(44100, 66149), 1499);
}

}  // namespace
