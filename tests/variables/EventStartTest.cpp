/*
 * Checks how an interpreter resolves its short self-variable forms and logs watched writes, which
 * event it picks to start, and how locations, typed text and database read errors come out. The
 * tests set globals such as CurrentMap, CommonEventTable and RunningInterpreter, drive an
 * interpreter by hand, then read its state, the store or the message text. A reserved common event
 * is tried before the map events, and Reset makes the interpreter idle again between two starts.
 */
#include <gtest/gtest.h>

#include <memory>

#include "VariablesFixture.h"
#include "Source/Library/Main/DxInputString.h"
#include "game/interpreter/EventLocation.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"

namespace {

using TranslationTest = VariablesFixture;

// A list holding just the end command is enough to tie the interpreter to its event, common event
// and map without running anything.
Game_Interpreter Running(int32_t eventId, int32_t commonId) {
    Game_Interpreter in;
    in.ownCommands = {Command({-1})};
    in.StartOwnList(eventId, commonId);
    return in;
}

TEST_F(TranslationTest, ThisEventFormsNameTheRunningEvent) {
    store().SetVariable(15000703, 33);
    Game_Interpreter common = Running(-1, 7);
    EXPECT_EQ(common.ReadVariable(1600003), 33);
    Game_Interpreter mapEvent = Running(12, -1);
    EXPECT_EQ(mapEvent.ReadVariable(1600003), 0);  // no common event: names nothing

    mapEvent.WriteVariable(1100005, 8);
    EXPECT_EQ(store().GetVariable(1000125), 8);
    EXPECT_EQ(mapEvent.ReadVariable(1100015), 8);  // only the last digit counts
    EXPECT_EQ(mapEvent.ReadVariable(1000125), 8);
    EXPECT_EQ(mapEvent.ReadVariable(999999), 999999);
    EXPECT_EQ(mapEvent.ReadString(1100005), "<<ERROR>>");  // not translated for texts

    common.WriteString(1600007, "seven");
    EXPECT_EQ(store().GetStringVariable(15000707), "seven");
    EXPECT_EQ(common.ReadString(1600007), "seven");
}

TEST_F(TranslationTest, SelfVariablesFollowTheInterpretersMap) {
    // Event 4 turns 1100001 into 1000041 of the map the list started on, not of the current map;
    // the write and the read below rely on that.
    Game_Interpreter in = Running(4, -1);
    CurrentMap.mapId = 9;  // the map changed after the list started
    in.WriteVariable(1100001, 5);
    EXPECT_EQ(in.ReadVariable(1100001), 5);
    EXPECT_EQ(store().GetVariable(1000041), 0);  // map 9
    store().mapContext = 3;
    EXPECT_EQ(store().GetVariable(1000041), 5);
}

TEST_F(TranslationTest, NegativeEventIdsNameNothing) {
    // An ID translated without the check would return this 5 instead of 0: for event -1, 9100000 -
    // 10 + 2 is 9099992, system value 99992.
    store().SetSystemValue(99992, 5);
    for (int32_t eventId : {-1, -2, -7}) {
        Game_Interpreter in = Running(eventId, -1);
        // Untranslated these would be the literal 999995 and system value 99992.
        EXPECT_EQ(in.ReadVariable(1100005), 0) << eventId;
        EXPECT_EQ(in.ReadVariable(9190002), 0) << eventId;
        EXPECT_EQ(in.ReadString(9190009), "<<ERROR>>") << eventId;
    }
    Game_Interpreter none = Running(-1, -1);
    LastErrorText.clear();
    none.WriteVariable(1100005, 1);
    EXPECT_NE(LastErrorText.find("呼出元マップEvがありませんでした => 1100005"), std::string::npos) << LastErrorText;
    EXPECT_TRUE(store().mapSelfVariables.empty());
}

TEST_F(TranslationTest, WatchedWritesAreLoggedWhileTheDebugWindowIsOpen) {
    VariableWatchList[2000010] = 1;
    VariableWatchList[15000703] = 1;
    LastEventLocation = EventLocation{3, 7, 4};
    Game_Interpreter in = Running(3, 7);
    in.WriteVariable(2000010, 42);
    EXPECT_EQ(DebugWindowText, "");  // window closed

    DebugWindowOpen = 1;
    in.WriteVariable(2000011, 1);  // not watched
    EXPECT_EQ(DebugWindowText, "");
    // The variable already holds 42, so a watched write is logged even when it changes nothing.
    in.WriteVariable(2000010, 42);
    std::string expected = "# ValWatch=>  2000010 = 42\r\n     -->[MapEv3/ｺﾓﾝ7/4行]";
    EXPECT_EQ(DebugWindowText, Utf8ToCodePage(expected, DataLocaleName()) + "\r\n");
    EXPECT_TRUE(DebugWindowChanged);

    // A string write through the this-common-event form is logged under its translated ID.
    DebugWindowText.clear();
    LastEventLocation = EventLocation{-1, -1, 0};
    in.WriteVariable(1600003, 5);
    EXPECT_EQ(DebugWindowText, Utf8ToCodePage("# ValWatch=>  15000703 = 5\r\n     -->[0行]", DataLocaleName()) + "\r\n");
}

// Fills the map and common event tables with lists whose first command carries a marker, 1000 + ID
// for map events and 2000 + index for common events, so one number tells what started.
class EventStartTest : public VariablesFixture {
protected:
    static SharedCommandList List(int32_t marker) {
        return std::make_shared<const EventCommandList>(EventCommandList{Command({121, marker}), Command({-1})});
    }
    Game_Event& AddEvent(int32_t id, int32_t trigger, uint8_t startFlag) {
        MapEventData data;
        data.id = id;
        Game_Event& e = CurrentMap.events.emplace_back(data);
        e.id = id;
        e.triggerType = trigger;
        e.startFlag = startFlag;
        e.activeCommands = List(1000 + id);
        e.x = 4;
        e.y = 4;
        e.facing = 4;
        return e;
    }
    // The start byte holds the start type in its low four bits, 1 for auto-start, and the
    // comparison in its high four bits; the variable's value is compared with conditionValue.
    void SetCommon(size_t index, uint8_t startByte, int32_t conditionVariable, int32_t value) {
        CommonEvent& c = CommonEventTable[index];
        c.startByte = startByte;
        c.conditionVariable = conditionVariable;
        c.conditionValue = value;
        c.commands = {Command({121, 2000 + static_cast<int32_t>(index)}), Command({-1})};
    }
    // The marker argument of the first command the interpreter runs; 0 idle.
    static int32_t Started(const Game_Interpreter& in) {
        return in.commands != nullptr && !in.commands->empty() && (*in.commands)[0].args.size() > 1
                   ? (*in.commands)[0].args[1]
                   : 0;
    }
};

TEST_F(EventStartTest, ReservedCommonEventComesFirstAndKeepsTheEventId) {
    AddEvent(5, 0, 1);
    // Start type 0 does not start on its own, yet the reservation runs it, ahead of map event 5,
    // whose start flag is set.
    SetCommon(4, 0x20, 2000000, 0);
    Game_Interpreter in;
    in.Clear(true);
    in.eventId = 8;
    ReservedCommonEvent = 4;
    in.SetupStartingEvent();
    EXPECT_EQ(Started(in), 2004);
    EXPECT_EQ(in.eventId, 8);
    EXPECT_EQ(in.commonEventId, 4);
    EXPECT_EQ(in.currentLine, 0);
    EXPECT_EQ(ReservedCommonEvent, -1);

    // A reservation beyond the table (it shrank) is dropped; the map event starts.
    ReservedCommonEvent = 40;
    in.Reset();
    in.SetupStartingEvent();
    EXPECT_EQ(ReservedCommonEvent, -1);
    EXPECT_EQ(Started(in), 1005);
}

TEST_F(EventStartTest, MapEventsInListOrder) {
    GamePlayer.x = 4;
    GamePlayer.y = 8;  // below the events
    Game_Event& erasing = AddEvent(2, 0, 1);
    // An event being erased is passed over though its start flag is set.
    erasing.eraseDuration = 30;
    AddEvent(6, 1, 1);  // auto-start
    AddEvent(3, 0, 1);
    Game_Interpreter in;
    in.Clear(true);
    in.SetupStartingEvent();
    EXPECT_EQ(Started(in), 1006);
    EXPECT_EQ(in.eventId, 6);
    EXPECT_EQ(in.commonEventId, -1);
    EXPECT_EQ(CurrentMap.events[1].startFlag, 1);  // an auto-start event keeps its flag and facing
    EXPECT_FALSE(CurrentMap.events[1].facingLock);
    EXPECT_EQ(CurrentMap.events[1].facing, 4);

    // The kept flag would pick event 6 again, so it is cleared by hand to let event 3 have its
    // turn.
    CurrentMap.events[1].startFlag = 0;
    in.Reset();
    in.SetupStartingEvent();
    EXPECT_EQ(Started(in), 1003);
    const Game_Event& touched = CurrentMap.events[2];
    // A touched event uses up its flag and keeps its old facing 4 in savedDirection while it turns
    // to the player: y 8 is below y 4, so 2.
    EXPECT_EQ(touched.startFlag, 0);
    EXPECT_TRUE(touched.facingLock);
    EXPECT_EQ(touched.savedDirection, 4);
    EXPECT_EQ(touched.facing, 2);  // turned toward the player
    // The list is the interpreter's own copy.
    EXPECT_EQ(in.commands, &in.ownCommands);
}

TEST_F(EventStartTest, AutoStartCommonEventConditions) {
    struct Case {
        uint8_t startByte;
        int32_t value, condition;
        bool starts;
    };
    // The high four bits choose the comparison: 0x01 holds for 5 against 4 but not for 4 against
    // 4, while 0x11 accepts equal values too.
    const Case cases[] = {
        {0x61, 6, 4, true},  {0x61, 2, 4, false}, {0x71, 6, 4, false}, {0xF1, 6, 6, false}, {0x01, 5, 4, true},
        {0x01, 4, 4, false}, {0x11, 4, 4, true},  {0x21, 4, 4, true},  {0x31, 4, 4, true},  {0x41, 4, 4, false},
        {0x51, 4, 4, false}, {0x20, 4, 4, false},  // start type 0 is not auto-start
    };
    for (const Case& c : cases) {
        CommonEventTable.assign(3, CommonEvent());
        for (size_t i = 0; i < 3; ++i) CommonEventTable[i].id = static_cast<int32_t>(i);
        // A failing auto-start event ahead of the tested one makes the search go on instead of
        // ending at the first.
        SetCommon(0, 0x21, 2000000, 1);  // never holds (0 == 1)
        SetCommon(2, c.startByte, 2000001, c.condition);
        store().SetVariable(2000001, c.value);
        Game_Interpreter in;
        in.Clear(true);
        in.SetupStartingEvent();
        EXPECT_EQ(Started(in), c.starts ? 2002 : 0) << std::hex << int(c.startByte) << std::dec << " " << c.value;
        if (c.starts) {
            EXPECT_EQ(in.eventId, -1);
            EXPECT_EQ(in.commonEventId, 2);
        }
    }
}

TEST_F(EventStartTest, LocationText) {
    Game_Interpreter mapEvent = Running(3, -1);
    mapEvent.currentLine = 5;
    RunningInterpreter = &mapEvent;
    EXPECT_EQ(FormatCurrentEventLocation(), "処理地点:【マップEv 3 行 5 】");

    Game_Interpreter common = Running(-1, 12);
    common.currentLine = 7;
    RunningInterpreter = &common;
    EXPECT_EQ(FormatCurrentEventLocation(), "処理地点:【コモンEv 12 行 7 】");

    // A called common event names its caller chain on one line.
    Game_Interpreter caller = Running(3, -1);
    // The caller's line is shown one less than its currentLine, 2 as line1, while the running
    // interpreter's 7 is printed as it is.
    caller.currentLine = 2;
    caller.child = std::make_unique<Game_Interpreter>(Running(3, 12));
    caller.child->parent = &caller;
    caller.child->currentLine = 7;
    RunningInterpreter = caller.child.get();
    EXPECT_EQ(FormatCurrentEventLocation(), "処理地点:【マップEv 3 コモンEv 12 行 7 】       <=[ Ev3  line1 ]");

    // Without a running interpreter the last recorded location is used.
    RunningInterpreter = nullptr;
    LastEventLocation = EventLocation{-1, 9, 11};
    EXPECT_EQ(FormatCurrentEventLocation(), "処理地点:【コモンEv 9 行 11 】");
    // A destroyed interpreter is not read.
    {
        Game_Interpreter gone = Running(1, -1);
        RunningInterpreter = &gone;
    }
    // The pointer must become null when its interpreter is destroyed; otherwise the formatter
    // would read a dead object instead of falling back to the last location.
    EXPECT_EQ(RunningInterpreter, nullptr);
    EXPECT_EQ(FormatCurrentEventLocation(), "処理地点:【コモンEv 9 行 11 】");
}

TEST_F(TranslationTest, TypedTextIsStoredWithBackslashesEscaped) {
    struct Case {
        int status;
        const char* typed;
        const char* stored;
    };
    // The literal is split before b because b is a hex digit and would be read into \x01. Typed 01
    // bytes are removed while those of the escape stay, and the result is appended to
    // textInputText.
    const Case cases[] = {
        {1, "a\\b", "pre:a\x01\x02\x01" "b"},  // confirmed: a backslash becomes 01 02 01
        {1, "x\x01y", "pre:xy"},              // bytes 0x01 are removed
        {2, "ignored", "pre:"},                // cancelled: the text before stays
    };
    for (const Case& c : cases) {
        Game_Interpreter in = Running(-1, 7);
        in.textInputHandle = VoDov::CreateKeyInput(100, 1, 0, 0, 0, 0);
        ASSERT_GT(in.textInputHandle, 0);
        in.textInputTarget = 1600005;  // this common event's first text
        in.textInputText = "pre:";
        // The first Update finds the input unfinished and must leave it; FinishKeyInput then sets
        // the outcome that the second Update collects, storing the text and clearing the handle.
        in.Update();
        EXPECT_NE(in.textInputHandle, 0);  // still being edited
        VoDov::FinishKeyInput(in.textInputHandle, c.status, c.typed);
        in.Update();
        EXPECT_EQ(in.textInputHandle, 0);
        EXPECT_EQ(store().GetStringVariable(15000705), c.stored) << c.typed;
    }
}

TEST_F(TranslationTest, ReadOutsideADatabaseIsReportedOnceAfterTheCommand) {
    Game_Interpreter in;
    // 2000003 = user database type 5 (missing) + 0.
    in.ownCommands = {Command({121, 2000003, 1005000000, 0, 0x8}), Command({-1})};
    in.StartOwnList(4, -1);
    in.Update();
    EXPECT_EQ(LastErrorText.rfind("Ev4 Common-1 Line", 0), 0u) << LastErrorText;
    EXPECT_NE(LastErrorText.find("DBの存在しない部分を読みに行こうとしました\n\n"), std::string::npos)
        << LastErrorText;
    EXPECT_EQ(DatabaseReadErrorFlag, 0);
    // The same Update also reaches the end command, so the error does not stop the list.
    EXPECT_EQ(in.commands, nullptr);
}

}  // namespace
