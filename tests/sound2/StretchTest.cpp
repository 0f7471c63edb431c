// The time stretch: whole pitch periods repeated or removed, joined by
// cross-fades, the lag found on the first channel.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSoundSoft.h"

using namespace VoDov;

namespace StretchTest {
namespace {

class Soft {
public:
    Soft(int channels, int bits, int64_t length, bool isFloat = false)
        : handle_(MakeSoftSound(channels, bits, 44100, length, isFloat ? 1 : 0)) {}
    ~Soft() {
        if (handle_ != -1) DeleteSoftSound(handle_);
    }
    Soft(const Soft&) = delete;
    Soft& operator=(const Soft&) = delete;
    int get() const { return handle_; }
    template <typename T>
    T* samples() const {
        return static_cast<T*>(SoftSoundRecordOf(handle_)->wave);
    }

private:
    int handle_;
};

// A loud 16-bit sine of 441 frames a period, one correlation length: the
// lag found is the period, and doubling the length repeats whole periods,
// so the result is the same sine.
TEST(Stretch, DoublingRepeatsWholePeriods) {
    Soft source(1, 16, 44100);
    Soft target(1, 16, 88200);
    std::vector<int16_t> period(441);
    for (int i = 0; i < 441; ++i) period[i] = static_cast<int16_t>(std::lround(32000 * std::sin(2 * M_PI * i / 441)));
    for (int i = 0; i < 44100; ++i) source.samples<int16_t>()[i] = period[i % 441];
    ASSERT_EQ(StretchSoftSoundData(source.get(), target.get()), 0);
    const int16_t* y = target.samples<int16_t>();
    for (int i = 0; i < 84000; ++i) ASSERT_EQ(y[i], period[i % 441]) << "frame " << i;
}

// The first channel is silent, so every correlation is 0 and the lag is the
// 5 ms minimum (220 frames); the second channel shows the cross-fade of the
// lengthening step at that lag.
TEST(Stretch, SilenceGivesTheMinimumLag) {
    Soft source(2, 16, 44100);
    Soft target(2, 16, 88200);
    for (int i = 0; i < 44100; ++i) {
        source.samples<int16_t>()[2 * i] = 0;
        source.samples<int16_t>()[2 * i + 1] = static_cast<int16_t>(i % 30000);
    }
    ASSERT_EQ(StretchSoftSoundData(source.get(), target.get()), 0);
    const int16_t* y = target.samples<int16_t>();
    EXPECT_EQ(y[2 * 100 + 1], 100) << "the period copied";
    EXPECT_EQ(y[2 * 220 + 1], 220) << "the fade starts at the later period";
    EXPECT_EQ(y[2 * 330 + 1], (330 * 110 + 110 * 110) / 220) << "the fade half way";
    EXPECT_EQ(y[2 * 440 + 1], 220) << "the next step starts one lag on";
}

// Shorter than 40 ms: only the tail phase runs; it reads past the end as
// silence and the frames it never reaches are silent.
TEST(Stretch, AShortSourceUsesOnlyTheTailPhase) {
    Soft source(1, 8, 1000);
    Soft target(1, 8, 3000);
    for (int i = 0; i < 1000; ++i) source.samples<uint8_t>()[i] = static_cast<uint8_t>(128 + (i % 50));
    ASSERT_EQ(StretchSoftSoundData(source.get(), target.get()), 0);
    const uint8_t* y = target.samples<uint8_t>();
    for (int i = 0; i < 220; ++i) ASSERT_EQ(y[i], 128 + (i % 50)) << i;
    EXPECT_EQ(y[2999], 128);
}

TEST(Stretch, ShorteningDropsPeriodsToTheWantedLength) {
    Soft source(1, 32, 44100, true);
    Soft target(1, 32, 22050, true);
    for (int i = 0; i < 44100; ++i) source.samples<float>()[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * i / 441));
    ASSERT_EQ(StretchSoftSoundData(source.get(), target.get()), 0);
    const float* y = target.samples<float>();
    for (int i = 0; i < 20000; ++i) ASSERT_NEAR(y[i], source.samples<float>()[i % 441], 1e-5) << i;
}

// Within 1/512 with the source longer the destination takes the source's
// first frames.
TEST(Stretch, NearlyEqualLengthsTakeTheFirstFrames) {
    Soft source(1, 16, 51300);
    Soft target(1, 16, 51250);
    for (int i = 0; i < 51300; ++i) source.samples<int16_t>()[i] = static_cast<int16_t>(i % 20000);
    ASSERT_EQ(StretchSoftSoundData(source.get(), target.get()), 0);
    for (int i = 0; i < 51250; ++i) ASSERT_EQ(target.samples<int16_t>()[i], i % 20000) << i;
}

TEST(Stretch, RefusedPairsLeaveTheDestinationAlone) {
    Soft source(1, 16, 1000);
    Soft equal(1, 16, 1000);
    Soft stereo(2, 16, 2000);
    Soft floats(1, 32, 2000, true);
    int player = MakeSoftSoundHandle(1, 1, 16, 44100, 0, 0, -1, 0);
    ASSERT_NE(player, -1);
    equal.samples<int16_t>()[0] = 5;
    stereo.samples<int16_t>()[0] = 5;
    EXPECT_EQ(StretchSoftSoundData(source.get(), equal.get()), -1);
    EXPECT_EQ(StretchSoftSoundData(source.get(), stereo.get()), -1);
    EXPECT_EQ(StretchSoftSoundData(source.get(), floats.get()), -1);
    EXPECT_EQ(StretchSoftSoundData(source.get(), player), -1);
    EXPECT_EQ(equal.samples<int16_t>()[0], 5);
    EXPECT_EQ(stereo.samples<int16_t>()[0], 5);
    DestroyHandle(player);
}

}  // namespace

}  // namespace StretchTest
