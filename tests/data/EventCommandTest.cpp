/*
 * Checks how event commands, command lists and move routes are read from game data, and how routes
 * go to a save and back. The data tests build bytes with the generator's writers or by hand and
 * pass them to the readers, which return false on broken input. The save tests use one buffer for
 * both directions, so its position has to go back to 0 between writing and reading.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "game/data/DataImage.h"
#include "game/data/EventCommand.h"
#include "game/base/SaveBuffer.h"
#include "tools/gamegen/GameGen.h"

using gamegen::Command;
using gamegen::DataWriter;
using gamegen::Step;

namespace {

// Gives the fields distinct values where it can and mixes steps with and without arguments and
// text, so that swapped or skipped fields show up in a comparison.
MoveRoute SampleRoute() {
    MoveRoute route;
    route.moveType = 1;
    route.speed = 4;
    route.animationSpeed = 2;
    route.frequency = 5;
    route.optionBits = 0x21;
    route.extraSetting = 1;
    route.commands = {Step(0), Step(21, {1, -2}), Step(44, {1000005}, "text")};
    return route;
}

// Succeeds only when the bytes are used up as well, so a reader that stops early or leaves a route
// behind fails too.
bool ReadCommandFrom(const DataWriter& w, EventCommand& c) {
    DataReader r(w.bytes.data(), w.bytes.size());
    return ReadEventCommand(r, c) && r.Remaining() == 0;
}

TEST(EventCommand, RoundTripsArgumentsStringsAndOneRoute) {
    EventCommand c = gamegen::MoveRouteCommand(7, SampleRoute(), 3);
    c.strings = {"a", "日本語"};
    DataWriter w;
    gamegen::WriteEventCommand(w, c);
    EventCommand read;
    ASSERT_TRUE(ReadCommandFrom(w, read));
    EXPECT_EQ(read, c);
}

TEST(EventCommand, RouteCountAboveOneStillGivesOneRouteAndZeroGivesNone) {
    for (int stored : {0, 1, 5}) {
        DataWriter w;
        w.Byte(1);
        w.Int32(201);
        w.Byte(0);
        w.Byte(0);
        // The byte is a route count, yet at most one route follows in the data. With 5 stored, one
        // route is written, and a reader that believed the count would run past the end.
        w.Byte(static_cast<uint8_t>(stored));
        if (stored > 0) gamegen::WriteMoveRoute(w, SampleRoute());
        EventCommand c;
        ASSERT_TRUE(ReadCommandFrom(w, c)) << stored;
        EXPECT_EQ(c.moveRoutes.size(), stored > 0 ? 1u : 0u) << stored;
    }
}

// The counts are signed bytes: 0x80 is -128 and 0xFF is -1. The other cases promise more than they
// hold, such as 3 arguments, or 12 bytes, with 4 bytes left. Zero arguments are refused as well.
TEST(EventCommand, BrokenCommandsAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"no integer argument", {0, 0, 0, 0}},
        {"argument count read negative", {0x80, 0, 0, 0}},
        {"string count read negative", {1, 1, 0, 0, 0, 0, 0xFF, 0}},
        {"arguments past the end", {3, 1, 0, 0, 0}},
        {"string past the end", {1, 1, 0, 0, 0, 0, 1, 9, 0, 0, 0, 'a'}},
        {"route past the end", {1, 1, 0, 0, 0, 0, 0, 1, 3, 3}},
    };
    for (const Case& c : cases) {
        DataReader r(c.bytes.data(), c.bytes.size());
        EventCommand command;
        EXPECT_FALSE(ReadEventCommand(r, command)) << c.name;
    }
}

TEST(CommandList, TheLastCommandEndsTheListAndAnEmptyListIsOneEnd) {
    DataWriter one;
    gamegen::WriteCommandList(one, {Command({101}, {"hi"})});
    DataReader r(one.bytes.data(), one.bytes.size());
    std::vector<EventCommand> list;
    ASSERT_TRUE(ReadCommandList(r, list));
    ASSERT_EQ(list.size(), 1u);
    // The reader overwrites the first argument of the last command, 101 here, with -1 as the end
    // mark. Its strings stay.
    EXPECT_EQ(list[0].args[0], -1);
    EXPECT_EQ(list[0].strings[0], "hi");

    DataWriter empty;
    empty.Int32(0);
    DataReader r2(empty.bytes.data(), empty.bytes.size());
    ASSERT_TRUE(ReadCommandList(r2, list));
    // The list still held the earlier command, so a size of 1 also shows that reading replaces the
    // contents and does not append.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].args, std::vector<int32_t>{-1});

    DataWriter huge;
    // A count this large with no bytes behind it must come back as a failure.
    huge.Int32(0x7FFFFFFF);
    DataReader r3(huge.bytes.data(), huge.bytes.size());
    EXPECT_FALSE(ReadCommandList(r3, list));
}

// The stored length includes a closing zero byte, so length 1 is an empty text that still takes
// one byte. The check on the remaining bytes catches a reader that leaves it.
TEST(MoveRoute, StepTextsOfLengthZeroAndOneAreEmpty) {
    DataWriter w;
    w.Byte(9);
    w.Byte(0);
    w.Byte(0);  // L = 0
    w.Byte(9);
    w.Byte(0);
    w.Byte(1);  // L = 1
    w.Byte(0);
    DataReader r(w.bytes.data(), w.bytes.size());
    MoveCommand a, b;
    ASSERT_TRUE(ReadMoveCommand(r, a) && ReadMoveCommand(r, b));
    EXPECT_EQ(a.text, "");
    EXPECT_EQ(b.text, "");
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(MoveRoute, StepCountLimitMakesTheRouteBroken) {
    for (int32_t count : {0, 65536, 65537, -1}) {
        DataWriter w;
        for (int i = 0; i < 6; ++i) w.Byte(1);
        w.Int32(count);
        // Steps are written only for accepted counts. 65536 is the last of these, and 65537 and -1
        // must fail on the count itself.
        for (int32_t i = 0; i < count && count <= 65536; ++i) gamegen::WriteMoveCommand(w, Step(3));
        DataReader r(w.bytes.data(), w.bytes.size());
        MoveRoute route;
        route.commands = {Step(8)};
        bool ok = ReadMoveRoute(r, route);
        EXPECT_EQ(ok, count >= 0 && count <= 65536) << count;
        // A refused count leaves the old steps in place, which the Step(8) put in beforehand makes
        // visible.
        if (!ok) EXPECT_EQ(route.commands, std::vector<MoveCommand>{Step(8)}) << count;
        else EXPECT_EQ(route.commands.size(), static_cast<size_t>(count));
    }
}

TEST(SaveRoute, WritingAndReadingBackGivesTheSameRoute) {
    SaveBuffer save;
    MoveRoute route = SampleRoute();
    EXPECT_TRUE(WriteMoveRouteToSave(route, save));
    size_t written = save.position;
    SaveBuffer counting;
    // In counting mode the position advances as in a real write but no bytes are stored, so the
    // size of a save can be found beforehand.
    counting.counting = true;
    WriteMoveRouteToSave(route, counting);
    EXPECT_EQ(counting.position, written);
    EXPECT_TRUE(counting.bytes.empty());

    save.position = 0;
    MoveRoute read;
    ASSERT_TRUE(ReadMoveRoute(read, save));
    EXPECT_EQ(read, route);
    EXPECT_EQ(save.position, written);
    EXPECT_FALSE(save.overrun);
}

TEST(SaveRoute, LongStepTextsAreCutSoTheSaveStaysReadable) {
    MoveRoute route;
    route.commands = {Step(44, {1}, std::string(300, 'x')), Step(3)};
    SaveBuffer save;
    WriteMoveRouteToSave(route, save);
    save.position = 0;
    MoveRoute read;
    ASSERT_TRUE(ReadMoveRoute(read, save));
    ASSERT_EQ(read.commands.size(), 2u);
    // 300 characters come back as 254. The step after it still reads as code 3, which shows that
    // the stored length matches the shortened text.
    EXPECT_EQ(read.commands[0].text, std::string(254, 'x'));
    EXPECT_EQ(read.commands[1].code, 3);
}

TEST(SaveRoute, ASaveEndingInsideAStepRaisesTheOverrunFlag) {
    SaveBuffer save;
    WriteMoveRouteToSave(SampleRoute(), save);
    size_t full = save.bytes.size();
    // Tries each shorter length from 0 to one byte less than the full route. A new buffer per pass
    // is needed because the position and the overrun flag live in it.
    for (size_t cut = 0; cut < full; ++cut) {
        SaveBuffer part;
        part.bytes.assign(save.bytes.begin(), save.bytes.begin() + static_cast<long>(cut));
        MoveRoute read;
        EXPECT_FALSE(ReadMoveRoute(read, part)) << cut;
        EXPECT_TRUE(part.overrun) << cut;
    }
}

}  // namespace
