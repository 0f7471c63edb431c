/*
 * Checks the random generator against known values, then the replay record that stores one input
 * byte per pass as run-length entries. Record and Append fill the record, FlushReplayRun closes
 * the pending run, and Play reads one pass back as a byte. Generator, record and playback flags
 * are globals, so the fixture sets them before each replay test. The last tests read the saved
 * form from byte lists, complete and cut short.
 */
#include "game/base/Random.h"
#include "game/base/SaveBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Random, StepsFromSeedOne) {
    Random(2, 1);
    EXPECT_EQ(Random(0, 0), 16807u);
    EXPECT_EQ(Random(0, 0), 282475249u);
    EXPECT_EQ(Random(0, 0), 1622650073u);
    EXPECT_EQ(Random(0, 0), 984943658u);
    // Mode 1 reads the current value without stepping, so it repeats the fourth draw.
    EXPECT_EQ(Random(1, 0), 984943658u);
}

TEST(Random, StepsAgainAboveTwoBillion) {
    // 127773 x 16807 mod 2147483647 = 2147480264, above the limit.
    Random(2, 127773);
    uint32_t once = static_cast<uint32_t>(127773ull * 16807 % 2147483647);
    // The start value must land above the limit, or the loop below would never run and the redraw
    // would go untested.
    ASSERT_GT(once, 2000000000u);
    uint32_t expected = once;
    while (expected > 2000000000u) expected = static_cast<uint32_t>(uint64_t(expected) * 16807 % 2147483647);
    EXPECT_EQ(Random(0, 0), expected);
}

TEST(Random, ZeroSeedTakesTheTickCount) {
    // A multiplicative generator started at 0 would stay at 0, so a zero seed has to be replaced;
    // mode 2 returns the seed it took.
    uint32_t seed = Random(2, 0);
    EXPECT_NE(seed, 0u);
    EXPECT_EQ(Random(1, 0), seed);
}

struct Frame {
    uint8_t b[8];
    // Packs the eight flags into the recorded byte, argument i becoming bit i: 0x30 means b[4] and
    // b[5] are 1.
    uint8_t Byte() const {
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i) v |= uint8_t(b[i] << i);
        return v;
    }
};

Frame Play() {
    Frame f{};
    PlayReplayFrame(&f.b[0], &f.b[1], &f.b[2], &f.b[3], &f.b[4], &f.b[5], &f.b[6], &f.b[7]);
    return f;
}

class Replay : public ::testing::Test {
protected:
    void SetUp() override {
        ReplayPlayback = false;
        ReplayPlaybackStopped = false;
        // The seed must be set before StartReplayPass, which writes it into the new record as
        // entry 0.
        Random(2, 1234);
        StartReplayPass();
    }
};

TEST_F(Replay, NewRecordStartsWithTheSeed) {
    ASSERT_EQ(CurrentReplay.Codes.size(), 1u);
    EXPECT_EQ(CurrentReplay.Codes[0], ReplaySeedMarker);
    EXPECT_EQ(CurrentReplay.Values[0], 1234);
}

TEST_F(Replay, LongRunsSplitAt240) {
    for (int i = 0; i < 300; ++i) CurrentReplay.Record(5);
    ASSERT_EQ(CurrentReplay.Codes.size(), 2u);
    EXPECT_EQ(CurrentReplay.Codes[1], 240);
    EXPECT_EQ(CurrentReplay.Values[1], 5);
    // 300 passes fill one entry of 240; the other 60 stay pending until the value changes or the
    // run is flushed.
    EXPECT_EQ(CurrentReplay.RunCount, 60);
    CurrentReplay.Record(0);
    ASSERT_EQ(CurrentReplay.Codes.size(), 3u);
    EXPECT_EQ(CurrentReplay.Codes[2], 60);
    EXPECT_EQ(CurrentReplay.Values[2], 5);
}

TEST_F(Replay, FirstZeroPassesOnlyCount) {
    CurrentReplay.Record(0);
    CurrentReplay.Record(0);
    EXPECT_EQ(CurrentReplay.Codes.size(), 1u);
    EXPECT_EQ(CurrentReplay.RunCount, 2);
    FlushReplayRun();
    ASSERT_EQ(CurrentReplay.Codes.size(), 2u);
    EXPECT_EQ(CurrentReplay.Codes[1], 2);
    EXPECT_EQ(CurrentReplay.RunCount, 0);
}

TEST_F(Replay, PlaysARunThenTheNext) {
    CurrentReplay.Append(3, 9);
    CurrentReplay.Append(1, 0x30);
    ReplayPlayback = true;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Play().Byte(), 9);
    // Playback counts the run down inside the record itself, from 3 to 0, so a record that has
    // been played is used up.
    EXPECT_EQ(CurrentReplay.Codes[1], 0);
    EXPECT_EQ(Play().Byte(), 0x30);
    EXPECT_FALSE(ReplayPlaybackStopped);
    EXPECT_EQ(Play().Byte(), 0);
    EXPECT_TRUE(ReplayPlaybackStopped);
    // Three passes of 9, one of 0x30 and the one that found the end: that last pass counts too.
    EXPECT_EQ(CurrentReplay.PlaybackFrames, 5u);
}

// A recorded run of a few hundred passes, with random draws between them,
// plays back to the same inputs and the same random values.
TEST_F(Replay, RecordedRunReplaysIdentically) {
    std::vector<uint8_t> inputs;
    std::vector<uint32_t> draws;
    uint32_t pattern = 7;
    for (int i = 0; i < 500; ++i) {
        pattern = pattern * 1103515245u + 12345u;
        // Mixes changing bytes with held ones: passes 20 to 36 all give 0 and passes 57 to 73 all
        // give 1, so both short and long runs occur.
        uint8_t b = (i % 37 < 20) ? uint8_t(pattern >> 24) : uint8_t(i / 37);
        inputs.push_back(b);
        CurrentReplay.Record(b);
        if (b & ReplayConfirm) draws.push_back(Random(0, 0));
    }
    // Without this the last run would still be only a count and missing from the copy.
    FlushReplayRun();
    ReplayState recorded = CurrentReplay;

    Random(2, 99);  // the seed is restored from the record
    CurrentReplay = recorded;
    ReplayPlayback = true;
    StartReplayPass();
    std::vector<uint32_t> replayedDraws;
    for (size_t i = 0; i < inputs.size(); ++i) {
        uint8_t b = Play().Byte();
        ASSERT_EQ(b, inputs[i]) << "pass " << i;
        if (b & ReplayConfirm) replayedDraws.push_back(Random(0, 0));
    }
    EXPECT_EQ(replayedDraws, draws);
    // Playback stops on the pass after the last entry, so exactly 500 passes leave it running.
    EXPECT_FALSE(ReplayPlaybackStopped);
    ReplayPlayback = false;
}

TEST_F(Replay, SeedChecksAmongTheFirstTenAreSkipped) {
    // 42 differs from the seed 1234, so this check would fail if tested; one Play call passes over
    // it and returns the run behind it.
    CurrentReplay.Append(ReplaySeedCheck, 42);  // entry 1: never tested
    CurrentReplay.Append(1, ReplayUp);
    EXPECT_EQ(Play().Byte(), ReplayUp);
    EXPECT_EQ(CurrentReplay.PlaybackPosition, 2);
}

struct SaveCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool read;
    size_t entries;  // entries after reading (1 = unchanged record)
};

TEST(ReplaySave, ReadsTheSection) {
    // Layout: marker 1, a four-byte count with the low byte first, then the entries. Code 250 is
    // followed by a four-byte value, code 3 by a single byte.
    const SaveCase cases[] = {
        {"absent", {0}, true, 1},
        {"other marker", {7, 1, 2}, true, 1},
        {"empty buffer", {}, false, 1},
        {"two entries", {1, 2, 0, 0, 0, 250, 5, 0, 0, 0, 3, 9}, true, 2},
        {"cut value", {1, 2, 0, 0, 0, 250, 5, 0, 0, 0, 3}, false, 2},
        {"cut seed", {1, 2, 0, 0, 0, 250, 5, 0}, false, 1},
        {"count past the bytes", {1, 0xff, 0xff, 0xff, 0x7f, 1, 1}, false, 1},
        {"negative count", {1, 0, 0, 0, 0x80}, false, 1},
        {"cut count", {1, 2, 0}, false, 1},
    };
    for (const SaveCase& c : cases) {
        SaveBuffer buffer;
        buffer.bytes = c.bytes;
        ReplayState record;
        EXPECT_EQ(record.ReadFromSave(buffer), c.read) << c.name;
        EXPECT_EQ(buffer.overrun, !c.read) << c.name;
        EXPECT_EQ(record.Codes.size(), c.entries) << c.name;
        // Codes and Values are parallel lists and must keep equal lengths even when reading fails
        // partway.
        EXPECT_EQ(record.Values.size(), c.entries) << c.name;
    }
    std::vector<uint8_t> bytes{1, 2, 0, 0, 0, 250, 5, 0, 0, 0, 3, 9};
    SaveBuffer buffer;
    buffer.bytes = bytes;
    ReplayState record;
    ASSERT_TRUE(record.ReadFromSave(buffer));
    EXPECT_EQ(record.Codes, (std::vector<uint8_t>{250, 3}));
    EXPECT_EQ(record.Values, (std::vector<int32_t>{5, 9}));
}

}  // namespace

namespace {

TEST_F(Replay, FailedSeedCheckPlaysOn) {
    for (int i = 0; i < 9; ++i) CurrentReplay.Append(0, 0);  // used-up runs
    CurrentReplay.Append(ReplaySeedCheck, 5);                  // entry 10: tested
    CurrentReplay.Append(2, ReplayCancel);
    // The nine empty runs and the failed check (5 against seed 1234) are all passed in this one
    // call, which ends on entry 11.
    EXPECT_EQ(Play().Byte(), ReplayCancel);
    EXPECT_EQ(CurrentReplay.PlaybackPosition, 11);
    EXPECT_FALSE(ReplayPlaybackStopped);
}

}  // namespace
