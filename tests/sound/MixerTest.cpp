/*
 * Checks the software mixer in two ways: small sounds whose output frames can be worked out by
 * hand, and random voices whose output must equal that of MixRef::Mix byte for byte. The tests
 * share the global SoundOutput, which the fixture resets around each of them, and the fixture owns
 * the buffers they play. CompareWithReference sets up each random voice twice, as a mixer record
 * and as a reference voice, then runs both sides over the same frames and compares bytes,
 * positions and playing flags.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <cstring>
#include <random>
#include <vector>

#include "MixReference.h"
#include "SoundTestUtil.h"
#include "Source/Library/Main/DxSound.h"

using namespace VoDov;
using namespace SoundTest;

namespace {

class Mixer : public ::testing::Test {
protected:
    void SetUp() override { SetDefaultOutput(); }
    // The buffers go first, while the output they were played on is still set up as the test left
    // it.
    void TearDown() override {
        buffers_.clear();
        SetDefaultOutput();
    }
    // The fixture keeps ownership; the returned pointer holds until TearDown, even when a later
    // Add makes the vector grow.
    SoundBufferData* Add(const std::vector<uint8_t>& bytes, int channels, int bits, int rate) {
        buffers_.push_back(MakeBuffer(bytes, channels, bits, rate));
        return buffers_.back().get();
    }
    std::vector<BufferPtr> buffers_;
};

TEST_F(Mixer, AVoiceAtTheOutputRateWithFullVolumeIsAddedBitForBit) {
    std::vector<int> values = {0, 1, -1, 32767, -32768, 12345, -54, 7};
    SoundBufferData* b = Add(Samples16(values), 2, 16, 44100);
    ASSERT_EQ(SoundBufferPlay(b, 0), 0);
    std::vector<int> out = Mix16(4);
    EXPECT_EQ(out, values);
}

TEST_F(Mixer, AClipScalesTheFrameToTheLimitAndTheGainClimbsBackOverTheRelease) {
    const int release = 8;
    SetOutput({44100, false, 16, 16}, release);
    // Two voices whose first frame sums to 40000, then 1000 each; a second
    // clip at frame 3 restarts the ramp from its own gain.
    std::vector<int> a(20, 1000), c(20, 1000);
    a[0] = 20000;
    c[0] = 20000;
    a[3] = 30000;
    c[3] = 30000;
    SoundBufferData* va = Add(Samples16(a), 1, 16, 44100);
    SoundBufferData* vc = Add(Samples16(c), 1, 16, 44100);
    SoundBufferPlay(va, 0);
    SoundBufferPlay(vc, 0);
    std::vector<int> out = Mix16(20);

    // The clipping frame may lose one to truncation after the division and multiplication in
    // float, hence the lower bound of 32766.
    float clip = 32767.0f / 40000.0f;
    EXPECT_EQ(out[0], static_cast<int>(40000.0f * clip));
    EXPECT_GE(out[0], 32766);
    // Frame 1 has climbed one eighth of the way from 0.819 to 1, about 0.842, so 2000 comes out as
    // 1683.
    for (int n = 1; n < 3; ++n) {
        float g = clip + (1.0f - clip) * static_cast<float>(n) / release;
        EXPECT_EQ(out[2 * n], static_cast<int>(2000.0f * g)) << n;
    }
    // At frame 3 the ramp stands near 0.887, which would still let 60000 through as about 53200.
    // The new gain is taken from the full 60000, about 0.546.
    clip = 32767.0f / 60000.0f;
    EXPECT_EQ(out[6], static_cast<int>(60000.0f * clip));
    EXPECT_GE(out[6], 32766);
    for (int n = 4; n < 3 + release; ++n) {
        float g = clip + (1.0f - clip) * static_cast<float>(n - 3) / release;
        EXPECT_EQ(out[2 * n], static_cast<int>(2000.0f * g)) << n;
    }
    // The ramp is over: frames pass unchanged again.
    for (int n = 3 + release; n < 20; ++n) EXPECT_EQ(out[2 * n], 2000) << n;
    EXPECT_EQ(SoundOutput.limiterActive, 0);
}

TEST_F(Mixer, ALoopingSoundOfThreeSamplesWrapsAndEndsOneSampleIn) {
    SoundBufferData* b = Add(Samples16({100, 200, 300}), 1, 16, 44100);
    SoundBufferPlay(b, 1);
    std::vector<int> out = Mix16(10);
    // Ten frames over three samples are three full rounds and one sample more, which leaves the
    // position at 1.
    for (int n = 0; n < 10; ++n) EXPECT_EQ(out[2 * n], 100 * (n % 3 + 1)) << n;
    EXPECT_EQ(b->playPos, 1);
    EXPECT_EQ(b->playing, 1);
}

TEST_F(Mixer, ASoundEndingInsideACallLeavesTheListAndStandsAtItsLength) {
    SoundBufferData* b = Add(Samples16({5, 6, 7, 8}), 1, 16, 44100);
    SoundBufferPlay(b, 0);
    std::vector<int> out = Mix16(10);
    EXPECT_EQ(std::vector<int>(out.begin(), out.begin() + 8), (std::vector<int>{5, 5, 6, 6, 7, 7, 8, 8}));
    for (size_t i = 8; i < out.size(); ++i) EXPECT_EQ(out[i], 0);
    EXPECT_EQ(b->playing, 0);
    EXPECT_EQ(b->inMixerList, 0);
    int32_t position = -1;
    SoundBufferGetCurrentPosition(b, &position, nullptr);
    // The position is reported in bytes: four frames of two bytes each.
    EXPECT_EQ(position, 4 * 2);
}

TEST_F(Mixer, AnEndedSoundPlayedAgainStartsOverAndReadsNothingPastItsData) {
    SoundBufferData* b = Add(Samples16({5, 6, 7, 8}), 1, 16, 44100);
    SoundBufferPlay(b, 0);
    std::vector<int> first = Mix16(6);
    ASSERT_EQ(b->playing, 0);
    SoundBufferPlay(b, 0);
    EXPECT_EQ(Mix16(6), first);
    EXPECT_EQ(b->playPos, 4);
}

TEST_F(Mixer, HalfRateSoundGetsMidpointsAndItsLastOneTowardsSilence) {
    SoundBufferData* b = Add(Samples16({1000, 2000, 3000}), 1, 16, 22050);
    SoundBufferPlay(b, 0);
    std::vector<int> out = Mix16(8);
    std::vector<int> left;
    for (int n = 0; n < 8; ++n) left.push_back(out[2 * n]);
    // The step is 0.5, so every second frame is a midpoint. The sixth lies between 3000 and the
    // silence after the end, giving 1500, and the next step ends the sound.
    EXPECT_EQ(left, (std::vector<int>{1000, 1500, 2000, 2500, 3000, 1500, 0, 0}));
    EXPECT_EQ(b->playing, 0);
}

TEST_F(Mixer, EightBitSamplesGoThroughTheTable) {
    SoundBufferData* b = Add({128, 0, 255}, 1, 8, 44100);
    SoundBufferPlay(b, 0);
    std::vector<int> out = Mix16(3);
    // The table spreads 0 to 255 over the full 16-bit range, so the byte 128 becomes 128 and not
    // 0.
    EXPECT_EQ(out, (std::vector<int>{128, 128, -32768, -32768, 32767, 32767}));
}

TEST_F(Mixer, EveryOutputFormatWritesTheSameSum) {
    struct Case {
        OutputFormat format;
        std::vector<uint8_t> expected;  // left of frame 0 (value -2), then right (value 300)
    };
    float minus = -2.0f / 32768.0f;
    float plus = 300.0f / 32768.0f;
    std::vector<uint8_t> floats(8);
    std::memcpy(floats.data(), &minus, 4);
    std::memcpy(floats.data() + 4, &plus, 4);
    // As 16-bit words -2 is FFFE and 300 is 012C, stored low byte first; the wider integer formats
    // put zero bytes below them.
    const Case cases[] = {
        {{44100, false, 16, 16}, {0xFE, 0xFF, 0x2C, 0x01}},
        {{44100, false, 24, 24}, {0x00, 0xFE, 0xFF, 0x00, 0x2C, 0x01}},
        {{44100, false, 32, 24}, {0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x2C, 0x01}},
        {{44100, false, 32, 32}, {0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x2C, 0x01}},
        {{44100, true, 32, 32}, floats},
    };
    for (const Case& c : cases) {
        SetOutput(c.format);
        // Each sound is one frame long and so has ended before the next case adds its own;
        // otherwise the sums would pile up.
        SoundBufferData* b = Add(Samples16({-2, 300}), 2, 16, 44100);
        SoundBufferPlay(b, 0);
        std::vector<uint8_t> out = MixFrames(1);
        EXPECT_EQ(out, c.expected) << c.format.containerBits << "/" << c.format.validBits << " float "
                                   << c.format.isFloat;
    }
}

TEST_F(Mixer, GainAndPanSplitBetweenTheSides) {
    SoundBufferData* b = Add(Samples16({10000, 10000}), 2, 16, 44100);
    SoundBufferSetVolumeAll(b, -600);
    SoundBufferSetPan(b, 5000);
    SoundBufferPlay(b, 0);
    std::vector<int> out = Mix16(1);
    // The gain is read back from the record, so this checks how the mixer applies volume and pan,
    // not how -600 turns into a factor. A positive pan lowers left alone.
    float v = b->gain;
    EXPECT_EQ(out[0], static_cast<int>(10000.0f * (v * (1.0f - b->panFactor))));
    EXPECT_EQ(out[1], static_cast<int>(10000.0f * v));
}

TEST_F(Mixer, AStartDelaySkipsFramesWithoutConsumingData) {
    SoundBufferData* b = Add(Samples16({7, 8}), 1, 16, 44100);
    SoundBufferPlay(b, 0);
    b->preDelay = 2;
    std::vector<int> out = Mix16(5);
    // Two silent frames pass first, then 7 and 8 both still arrive, each on both sides.
    EXPECT_EQ(out, (std::vector<int>{0, 0, 0, 0, 7, 7, 8, 8, 0, 0}));
}

TEST_F(Mixer, RefusesWithoutOwnMixingAndGrowsItsWorkBuffer) {
    SoundOutput.ownMixing = 0;
    std::vector<uint8_t> out(64);
    EXPECT_EQ(MixPlayingSounds(out.data(), out.data() + 2, 4, 4), -1);
    SoundOutput.ownMixing = 1;
    Mix16(5000);
    EXPECT_GE(SoundOutput.workCapacity, 5000);
}

// Random voices through the mixer and through the reference, over several
// calls, must give the same bytes.
void CompareWithReference(Mixer* test, std::vector<BufferPtr>* keep, unsigned seed, const OutputFormat& format,
                          int growthLimit) {
    // The release of 300 has to equal ref.release below. It is shorter than many of the calls, so
    // ramps can end inside one or carry over into the next.
    SetOutput(format, 300);
    SoundOutput.workGrowthLimit = growthLimit;
    std::mt19937 rng(seed);
    // All choices come from one generator in sequence, so adding, removing or moving a pick
    // changes every later voice of a seed.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<MixRef::Voice> voices;
    std::vector<SoundBufferData*> records;
    const int bitsChoice[] = {8, 16, 24};
    int count = pick(1, 6);
    for (int i = 0; i < count; ++i) {
        MixRef::Voice v;
        // Three channels exercise the rule that only the first two are heard.
        v.channels = pick(1, 3);
        v.bits = bitsChoice[pick(0, 2)];
        // The output's own rate is among the choices, so that voices without resampling turn up
        // too.
        const int rates[] = {format.rate, 22050, 11025, 48000, 32000};
        v.rate = rates[pick(0, 4)];
        int length = pick(1, 400);
        v.data.resize(static_cast<size_t>(length) * v.channels * v.bits / 8);
        for (auto& byte : v.data) byte = static_cast<uint8_t>(pick(0, 255));
        v.loop = pick(0, 1) == 1;
        // Ownership passes to the fixture's vector through keep, while records holds plain
        // pointers in the same order as voices.
        SoundBufferData* b = MakeBuffer(v.data, v.channels, v.bits, v.rate).release();
        keep->emplace_back(b);
        int volume = pick(0, 3) == 0 ? 0 : -pick(0, 3000);
        SoundBufferSetVolumeAll(b, volume);
        SoundBufferSetPan(b, pick(0, 2) == 0 ? 0 : pick(-10000, 10000));
        if (pick(0, 2) == 0) {
            int hz = pick(4000, 96000);
            SoundBufferSetFrequency(b, hz);
            v.frequency = hz;
        }
        int start = pick(0, length - 1);
        // The mixer's position is set in bytes and the reference's in frames: frame 10 of a
        // three-channel 24-bit sound is byte 90.
        SoundBufferSetCurrentPosition(b, start * b->bufferFormat.blockAlign);
        SoundBufferPlay(b, v.loop ? 1 : 0);
        b->preDelay = pick(0, 1) == 0 ? 0 : pick(1, 50);
        // These values are copied from the record after all setters and the play call, so both
        // sides start from the same state and only the mixing is compared.
        v.gain = b->gain;
        v.panFactor = b->panFactor;
        v.preDelay = b->preDelay;
        v.pos = start;
        v.resamplePos = b->resamplePos;
        // Mix turns resampling on by itself only when the rates differ; for a voice at the output
        // rate with its own frequency, it depends on this copy.
        v.resampling = b->resampling != 0;
        voices.push_back(v);
        records.push_back(b);
    }
    MixRef::Output ref;
    ref.rate = format.rate;
    ref.isFloat = format.isFloat;
    ref.containerBits = format.isFloat ? 32 : format.containerBits;
    ref.validBits = format.isFloat ? 32 : format.validBits;
    ref.release = 300;
    // Voices and ref live across the calls, so fractions, delays and limiter ramps must also carry
    // over correctly from one call to the next.
    for (int call = 0; call < 4; ++call) {
        int frames = pick(1, 700);
        // A call the work buffer cannot hold is mixed as calls of its size.
        std::vector<uint8_t> expected;
        // The reference has to be cut at the same places, since each call stores pos + f and that
        // sum can round the fraction. With a limit of 16, 40 frames become 16, 16 and 8.
        int slice = growthLimit > 0 ? growthLimit : frames;
        for (int done = 0; done < frames; done += slice) {
            std::vector<uint8_t> part = MixRef::Mix(voices, ref, std::min(slice, frames - done));
            expected.insert(expected.end(), part.begin(), part.end());
        }
        std::vector<uint8_t> got = MixFrames(frames);
        if (got != expected) {
            size_t at = 0;
            while (at < got.size() && got[at] == expected[at]) ++at;
            std::string info;
            for (size_t i = 0; i < records.size(); ++i)
                info += " [ch" + std::to_string(voices[i].channels) + " b" + std::to_string(voices[i].bits) + " r" +
                        std::to_string(voices[i].rate) + " f" + std::to_string(voices[i].frequency) + " len" +
                        std::to_string(voices[i].Length()) + " loop" + std::to_string(voices[i].loop) + " pos" +
                        std::to_string(voices[i].pos) + "/" + std::to_string(records[i]->playPos) + " rp" +
                        std::to_string(voices[i].resamplePos) + "/" + std::to_string(records[i]->resamplePos) + "]";
            ADD_FAILURE() << "first difference at byte " << at << " of " << got.size() << info;
        }
        ASSERT_EQ(got, expected) << "seed " << seed << " call " << call;
        // Equal bytes can hide a wrong position, in a silent stretch for example, so the state is
        // compared after each call as well.
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i]->playPos, voices[i].pos) << "seed " << seed << " voice " << i;
            EXPECT_EQ(records[i]->playing != 0, voices[i].playing) << "seed " << seed << " voice " << i;
        }
    }
    // The buffers outlive this function, and a voice still playing would be mixed into the next
    // seed's output.
    for (SoundBufferData* b : records) SoundBufferStop(b, 0);
    (void)test;
}

TEST_F(Mixer, MatchesTheReferenceOnRandomVoices) {
    const OutputFormat formats[] = {
        {44100, false, 16, 16}, {48000, true, 32, 32}, {44100, false, 24, 24}, {22050, false, 32, 32}};
    // Sixty seeds over four formats give each format fifteen runs.
    for (unsigned seed = 1; seed <= 60; ++seed) {
        CompareWithReference(this, &buffers_, seed, formats[seed % 4], 0);
        // A failed ASSERT leaves only the helper, so the loop has to stop itself.
        if (HasFatalFailure()) return;
    }
}

TEST_F(Mixer, AWorkBufferThatCannotGrowMixesTheCallAsSlicesOfItsSize) {
    SetupMixWorkBuffer(0, 16);
    for (unsigned seed = 100; seed < 110; ++seed) {
        // Even seeds use float output and odd ones 16-bit. The last argument must match the size
        // set up above, as the reference cuts its slices by it.
        CompareWithReference(this, &buffers_, seed, {44100, seed % 2 == 0, 16, 16}, 16);
        if (HasFatalFailure()) return;
        // Calls of up to 700 frames must have left the buffer at its 16 frames.
        EXPECT_EQ(SoundOutput.workCapacity, 16);
    }
}

}  // namespace
