// Messages and choices, loops, erase, wait, routes, labels and event calls.
#include <cstdio>
#include <filesystem>
#include <regex>

#include "Source/Platform/File.h"
#include "game/base/GameFiles.h"

#include "Commands.h"
#include "Harness.h"
#include "game/base/SaveBuffer.h"
#include "game/interpreter/CommandCall.h"
#include "game/interpreter/Game_Variables.h"
#include "game/save/SaveManager.h"
#include "game/map/Game_Map.h"
#include "game/screen/MessageWindow.h"
#include "game/screen/SystemState.h"
#include "game/base/ShellState.h"
#include "tools/gamegen/GameGen.h"

namespace {

using Messages = InterpreterTest;
using Flow = InterpreterTest;
using Calls = InterpreterTest;

// 111 with one condition: variable n (compare code) constant c.
std::vector<int32_t> IfVar(int32_t n, int32_t code, int32_t c) { return {111, 1, 2000000 + n, c, 0x10 | code}; }

// Messages and choices -------------------------------------------------------

MessageExchange& Exchange() { return GameSystemState.messages; }

TEST_F(Messages, EmptyMessageOpensAsASpaceAndBlocksUntilClosed) {
    StartMain(CommandListBuilder().Add({101}, {""}).Add(SetVarCmd(1, 1)).Build());
    RunFrames(3);
    EXPECT_EQ(Exchange().pendingMessage, " ");
    EXPECT_EQ(Exchange().lastMessage, "");
    EXPECT_EQ(Exchange().messageOwner, &Main());
    EXPECT_TRUE(GameMessageWindow.open);
    EXPECT_TRUE(Main().waitingForMessage);
    EXPECT_EQ(Var(1), 0);
    PressDecide();  // the window closes and releases the interpreter
    EXPECT_FALSE(Main().waitingForMessage);
    EXPECT_EQ(Var(1), 0);
    RunFrame();
    EXPECT_EQ(Var(1), 1);
}

TEST_F(Messages, MessageTextIsExpanded) {
    SetVar(1, 5);
    GameVariables->stringVariables[2] = "two";
    StartMain(CommandListBuilder().Add({101}, {"v=\\v[1] s=\\s[2]"}).Build());
    RunFrame();
    EXPECT_EQ(Exchange().pendingMessage, "v=5 s=two");
}

TEST_F(Messages, MessageWithChoicesShowsBothAndThePickChoosesTheCase) {
    StartMain(CommandListBuilder()
                  .Add({101}, {"Q"})
                  .Branch({102, 2}, {"a", "b"})
                  .Case(2).Add(SetVarCmd(1, 1))
                  .Case(3).Add(SetVarCmd(2, 1))
                  .EndBranch()
                  .Build());
    RunFrame();
    EXPECT_EQ(Exchange().pendingMessage, "Q");
    EXPECT_EQ(Exchange().pendingChoices, "a\nb\n");
    EXPECT_EQ(Exchange().choiceTexts[1], "b");
    EXPECT_EQ(Exchange().choiceCount, 2);
    EXPECT_TRUE(Exchange().choiceFollowsMessage);
    RunFrames(8);  // the message is shown whole, the choices open
    ASSERT_TRUE(GameChoiceWindow.open);
    EXPECT_EQ(Exchange().currentChoice, 0);
    PressDirection(2);
    EXPECT_EQ(Exchange().currentChoice, 1);
    PressDecide();  // both windows close
    EXPECT_TRUE(Exchange().pendingMessage.empty());
    EXPECT_EQ(Main().branchState[0], 3);
    RunFrame();
    EXPECT_EQ(Var(1), 0);
    EXPECT_EQ(Var(2), 1);
}

TEST_F(Messages, AllEmptyChoicesTakeTheCancelCaseAtOnce) {
    // Cancel setting (bits 4-7) 3 - 2 = 1: the branch state becomes 3.
    StartMain(CommandListBuilder()
                  .Branch({102, 2 | (3 << 4)}, {"", "\\s[9]"})
                  .Case(2).Add(SetVarCmd(1, 1))
                  .Case(3).Add(SetVarCmd(2, 1))
                  .EndBranch()
                  .Build());
    RunFrame();
    EXPECT_TRUE(Exchange().closeChoicesRequest);
    EXPECT_TRUE(Exchange().pendingChoices.empty());
    EXPECT_FALSE(Main().waitingForMessage);
    EXPECT_EQ(Var(2), 1);
    EXPECT_EQ(Var(1), 0);
}

TEST_F(Messages, ASecondMessageWaitsForTheFirstToClose) {
    // The event's parallel page runs in the map update, before the main
    // interpreter: its message comes first.
    SetMapEvents(1, {CommandListBuilder().Add({101}, {"first"}).Add(SetVarCmd(1, 1)).Build()});
    CurrentMap.events[0].pages[0].triggerType = 2;
    CurrentMap.events[0].activePage = -1;
    CurrentMap.events[0].Refresh();
    StartMain(CommandListBuilder().Add({101}, {"second"}).Build());
    RunFrames(2);
    EXPECT_EQ(Exchange().pendingMessage, "first");
    EXPECT_EQ(Exchange().messageOwner, CurrentMap.events[0].interpreter.get());
    RunFrames(3);
    PressDecide();
    RunFrame();
    EXPECT_EQ(Exchange().pendingMessage, "second");
    EXPECT_EQ(Exchange().messageOwner, &Main());
}

// Loops, erase, wait, routes, labels ------------------------------------------

TEST_F(Flow, LeaveLoopWithoutLoopAndPastAStrayLoopEnd) {
    StartMain(CommandListBuilder().Add({171}).Add(SetVarCmd(1, 1)).Build());
    RunFrame();
    EXPECT_EQ(Var(1), 1);

    StartMain(CommandListBuilder()
                  .Loop()
                  .Add({171})
                  .AddRaw({498}, 2)
                  .Add(SetVarCmd(2, 1))
                  .EndLoop()
                  .Add(SetVarCmd(3, 1))
                  .Build());
    RunFrame();
    EXPECT_EQ(Var(2), 0);
    EXPECT_EQ(Var(3), 1);
}

TEST_F(Flow, EraseEventFadesItOutAndYieldsTheFrame) {
    SetMapEvents(1, std::vector<std::vector<EventCommand>>(6, CommandListBuilder().Build()));
    Game_Event& e = CurrentMap.events[5];
    StartMain(CommandListBuilder().Add({173, 5, 0}).Add(SetVarCmd(1, 1)).Build());
    RunFrame();
    EXPECT_EQ(e.opacity, 0);
    EXPECT_EQ(e.eraseDuration, 0);
    EXPECT_EQ(Var(1), 0);  // the next command runs in the next frame
    RunFrame();
    EXPECT_EQ(Var(1), 1);
    EXPECT_EQ(e.erased, 1);
    EXPECT_EQ(e.activePage, -1);

    SetUp();
    SetMapEvents(1, std::vector<std::vector<EventCommand>>(6, CommandListBuilder().Build()));
    Game_Event& f = CurrentMap.events[5];
    StartMain(CommandListBuilder().Add({173, 5, 30}).Build());
    RunFrame();
    EXPECT_EQ(f.opacity, 255);
    RunFrames(15);
    EXPECT_NEAR(f.opacity, 255 * 15 / 30, 10);
    RunFrames(16);
    EXPECT_EQ(f.opacity, 0);
    EXPECT_EQ(f.erased, 1);

    // A very long fade keeps its opacity in range.
    Game_Event& g = CurrentMap.events[4];
    SetVar(9, 2000000000);
    StartMain(CommandListBuilder().Add({173, 4, 2000009}).Build());
    RunFrames(2);
    EXPECT_EQ(g.opacity, 254);
}

TEST_F(Flow, EraseOfThisEventEndsTheInterpreter) {
    SetMapEvents(1, std::vector<std::vector<EventCommand>>(4, CommandListBuilder().Build()));
    StartMain(CommandListBuilder().Add({173, -1, 0}).Add(SetVarCmd(1, 1)).Build(), 3);
    RunFrames(2);
    EXPECT_EQ(CurrentMap.events[3].eraseDuration, 0);
    EXPECT_EQ(Main().commands, nullptr);
    EXPECT_EQ(Var(1), 0);

    // After a map change only the interpreter ends.
    StartMain(CommandListBuilder().Add({173, -1, 0}).Build(), 2);
    Main().mapId = 7;
    RunFrame();
    EXPECT_EQ(CurrentMap.events[2].eraseDuration, -1);
    EXPECT_EQ(Main().commands, nullptr);
}

TEST_F(Flow, EraseInACommonEventShowsItsErrorOnce) {
    StartMain(CommandListBuilder().Add({173, -1, 0}).Add(SetVarCmd(1, 1)).Build(), -1, 4);
    RunFrames(4);
    EXPECT_EQ(Errors(), std::vector<std::string>{"【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。"});
    EXPECT_EQ(Var(1), 1);
}

TEST_F(Flow, WaitClampsNegativeAndReadsVariables) {
    SetVar(9, 60);
    StartMain(CommandListBuilder().Add({180, -5}).Add(SetVarCmd(1, 1)).Add({180, 2000009}).Add(SetVarCmd(2, 1)).Build());
    RunFrame();
    EXPECT_EQ(Var(1), 1);
    EXPECT_EQ(Main().waitFrames, 59);
    RunFrames(59);
    EXPECT_EQ(Var(2), 0);
    RunFrame();
    EXPECT_EQ(Var(2), 1);
}

TEST_F(Flow, RouteWaitBitHoldsTheInterpreterUntilTheRouteEnds) {
    for (uint8_t options : {uint8_t{0x04}, uint8_t{0x00}}) {
        SetUp();
        SetMapEvents(1, std::vector<std::vector<EventCommand>>(2, CommandListBuilder().Build()));
        MoveRoute route;
        // Bit 1: the steps, blocked on this map without tiles, are skipped.
        route.extraSetting = static_cast<uint8_t>(options | 0x02);
        route.commands = {gamegen::Step(1), gamegen::Step(1), gamegen::Step(1)};
        StartMain(CommandListBuilder().Route(1, route).Add(SetVarCmd(1, 1)).Build());
        RunFrame();
        EXPECT_EQ(CurrentMap.events[1].forcedRoute, 1);
        EXPECT_EQ(Var(1), options ? 0 : 1);
        RunFrames(3);
        EXPECT_EQ(CurrentMap.events[1].forcedRoute, 0);
        EXPECT_EQ(Var(1), 1);
        EXPECT_EQ(Main().awaitedCharacterId, -1000);
    }
}

TEST_F(Flow, RouteArgumentsAreResolvedFromVersion230) {
    for (int32_t version : {230, 229}) {
        SetUp();
        SetDataVersion(version);
        SetMapEvents(1, std::vector<std::vector<EventCommand>>(8, CommandListBuilder().Build()));
        SetVar(1, 5);
        MoveRoute route;
        route.commands = {gamegen::Step(28, {1100001, 2000001})};
        StartMain(CommandListBuilder().Route(7, route).Build());
        RunFrame();
        // The route's "this event" names event 7's self variable 1 (ID 1000071);
        // the route itself reads the value argument as a variable, so older
        // data reach the same value.
        EXPECT_EQ(GameVariables->GetVariable(1000071), 5) << version;
    }
}

// "This event's information" (9190000 + field) in a route reads the field of
// the event that runs it, whether the route is the event's own (move type 1 on
// its page) or one given by the move-route command. Event 2 stands at tile
// (3, 4) facing left.
TEST_F(Flow, RoutesReadThisEventsInformation) {
    using gamegen::Step;
    struct Case {
        const char* what;
        std::vector<MoveCommand> commands;
        int32_t var1, var2, var3, opacity;
        int32_t eventId = 2;
        bool forcedOnly = false;  // an own route takes a variable argument as written
        int32_t facing = 4;
    } const cases[] = {
        {"variables <- this event's X, Y, and X plus Y",
         {Step(28, {2000001, 9190000}), Step(28, {2000002, 9190001}), Step(28, {2000003, 9190000}),
          Step(55, {2000003, 9190001})},
         3, 4, 7, 255},
        {"the absolute form of event 2's X", {Step(28, {2000001, 9100020})}, 3, 0, 0, 255},
        {"opacity <- this event's facing", {Step(45, {9190006})}, 0, 0, 0, 4},
        // The event's own information, whatever its ID: no ID form names an
        // event 8000 (9180000 is the player's) or one below 0.
        {"variable <- this event's X, event 8000", {Step(28, {2000001, 9190000})}, 3, 0, 0, 255, 8000},
        {"variable <- this event's X, event -610000", {Step(28, {2000001, 9190000})}, 3, 0, 0, 255, -610000},
        {"this event's facing <- 8, event 8000", {Step(28, {9190006, 8})}, 0, 0, 0, 255, 8000, true, 8},
    };
    for (const bool own : {true, false}) {
        for (const Case& k : cases) {
            // A move-route command names an event by an ID of 0 or more.
            if ((!own && k.eventId < 0) || (own && k.forcedOnly)) continue;
            SCOPED_TRACE(std::string(k.what) + (own ? ", own route" : ", move-route command"));
            SetUp();
            SetMapEvents(1, std::vector<std::vector<EventCommand>>(3, CommandListBuilder().Build()));
            MapEventData& data = CurrentMap.data.events[2];
            data.id = k.eventId;
            data.x = 3;
            data.y = 4;
            data.pages[0].direction = 4;
            MoveRoute route;
            route.extraSetting = 0;
            route.commands = k.commands;
            if (own) {
                route.moveType = 1;
                route.frequency = 0;
                data.pages[0].route = route;
            }
            CurrentMap.SetupLoadedMap();
            if (!own) StartMain(CommandListBuilder().Route(k.eventId, route).Build());
            RunFrames(10);
            EXPECT_EQ(Var(1), k.var1);
            EXPECT_EQ(Var(2), k.var2);
            EXPECT_EQ(Var(3), k.var3);
            const Game_Event* event = CurrentMap.EventById(k.eventId);
            ASSERT_NE(event, nullptr);
            EXPECT_EQ(event->opacity, k.opacity);
            EXPECT_EQ(event->facing, k.facing);
            EXPECT_EQ(event->x, 6) << "the event stays on its tile";
            EXPECT_EQ(Errors(), std::vector<std::string>{});
        }
    }
}

// Self variables a route cannot use: the party's own in a route given to the
// player, and a common event's in any route. Each such argument, wherever it
// stands in its command, shows its error and counts as 0. Event 1's own route
// and the move-route command (for the player or event 1) run one command;
// variable 1 starts at 7.
TEST_F(Flow, SelfVariablesNoRouteMayUseShowAnErrorAndCountAsZero) {
    using gamegen::Step;
    const std::string party = "[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。";
    const std::string common = "[動作指定]ではコモンセルフ変数を利用できません。";
    struct Case {
        const char* what;
        int32_t character;  // -1: event 1's own route
        MoveCommand command;
        int32_t var1;
        std::vector<std::string> errors;
    } const cases[] = {
        {"the player's self variable", -2, Step(28, {2000001, 1100005}), 0, {party}},
        {"an event's own self variable in a given route", 1, Step(28, {2000001, 1100005}), 9, {}},
        {"a common self variable in an own route", -1, Step(28, {2000001, 1600003}), 0, {common}},
        {"a common self variable in a given route", 1, Step(28, {2000001, 1600003}), 0, {common}},
        {"the player's self variable as a fifth argument", -2, Step(42, {0, 0, 0, 0, 1100000}), 7, {party}},
        {"a common self variable as a fifth argument", -1, Step(42, {0, 0, 0, 0, 1600000}), 7, {common}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        // Routes read their own arguments: the command does not read them first.
        SetDataVersion(229);
        SetMapEvents(1, std::vector<std::vector<EventCommand>>(2, CommandListBuilder().Build()));
        MoveRoute route;
        route.commands = {k.command};
        if (k.character == -1) {
            route.moveType = 1;
            route.frequency = 0;
            CurrentMap.data.events[1].pages[0].route = route;
        }
        CurrentMap.SetupLoadedMap();
        SetVar(1, 7);
        GameVariables->SetVariable(1000015, 9);  // event 1's self variable 5
        if (k.character != -1) StartMain(CommandListBuilder().Route(k.character, route).Build());
        RunFrames(2);
        EXPECT_EQ(Var(1), k.var1);
        EXPECT_EQ(Errors(), k.errors);
    }
}

// The instant commands of event 1's own route: each sets what its code names
// and the route goes on in the same frame, so the opacity command after it
// has run by the end of the first frame. Speeds take their argument as the
// number itself (2000001 names variable 1, which holds 3); codes 42, 43 and
// those past 58 do nothing. Data version 306 and later also shows a new
// stand pattern at once.
TEST_F(Flow, InstantRouteCommandsSetTheirFieldAndGoOn) {
    using gamegen::Step;
    struct Case {
        const char* what;
        MoveCommand command;
        int32_t version;
        int32_t Game_Character::*field32;
        int16_t Game_Character::*field16;
        uint8_t Game_Character::*field8;
        int32_t want;
    } const cases[] = {
        {"29 move speed", Step(29, {5}), 300, nullptr, &Game_Character::moveSpeed, nullptr, 5},
        {"29 a variable ID as the speed itself", Step(29, {2000001}), 300, nullptr, &Game_Character::moveSpeed,
         nullptr, int16_t(2000001 & 0xFFFF)},
        {"30 frequency", Step(30, {4}), 300, nullptr, &Game_Character::frequency, nullptr, 4},
        {"31 animation speed", Step(31, {1}), 300, nullptr, &Game_Character::animationSpeed, nullptr, 1},
        {"32 stepping animation on", Step(32), 300, nullptr, nullptr, &Game_Character::steppingAnimation, 1},
        {"35 walk animation off", Step(35), 300, nullptr, nullptr, &Game_Character::walkAnimation, 0},
        {"36 direction fix on", Step(36), 300, nullptr, nullptr, &Game_Character::directionFix, 1},
        {"38 pass-through on", Step(38), 300, nullptr, nullptr, &Game_Character::passThrough, 1},
        {"40 always on top on", Step(40), 300, nullptr, nullptr, &Game_Character::alwaysOnTop, 1},
        {"49 whole-tile steps", Step(49), 300, &Game_Character::stepSize, nullptr, nullptr, 2},
        {"52 stand pattern 2", Step(52), 300, nullptr, &Game_Character::standPattern, nullptr, 2},
        {"57 stand pattern 4, shown before 306", Step(57), 300, nullptr, &Game_Character::pattern, nullptr, 1},
        {"57 stand pattern 4, shown from 306", Step(57), 306, nullptr, &Game_Character::pattern, nullptr, 4},
        {"42 nothing", Step(42), 300, nullptr, &Game_Character::moveSpeed, nullptr, 3},
        {"code 59 nothing", Step(59, {1, 2}), 300, nullptr, &Game_Character::moveSpeed, nullptr, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        SetDataVersion(k.version);
        SetMapEvents(1, std::vector<std::vector<EventCommand>>(2, CommandListBuilder().Build()));
        SetVar(1, 3);
        MoveRoute route;
        route.moveType = 1;
        route.frequency = 0;
        route.extraSetting = 0;
        route.commands = {k.command, Step(45, {77})};
        CurrentMap.data.events[1].pages[0].route = route;
        CurrentMap.SetupLoadedMap();
        RunFrame();
        const Game_Event* event = CurrentMap.EventById(1);
        ASSERT_NE(event, nullptr);
        const int32_t got = k.field32 != nullptr ? event->*k.field32
                            : k.field16 != nullptr ? event->*k.field16
                                                   : event->*k.field8;
        EXPECT_EQ(got, k.want);
        EXPECT_EQ(event->opacity, 77) << "the next command ran in the same frame";
        EXPECT_EQ(Errors(), std::vector<std::string>{});
    }
}

TEST_F(Flow, LabelJumpBackwardLeavesTheLoopsEnteredAfterTheLabel) {
    StartMain(CommandListBuilder()
                  .Add({212}, {"L"})
                  .CountedLoop(5)
                  .Add(IncVarCmd(2))
                  .Branch(IfVar(2, 4, 3)).Case(1).Add({213}, {"L"}).EndBranch()
                  .Add({171})
                  .EndLoop()
                  .Build());
    RunFrame();
    EXPECT_EQ(Var(2), 3);
    EXPECT_TRUE(Main().loopCounters.empty());
}

TEST_F(Flow, LabelJumpForwardPastTheLoopEndPopsOnce) {
    StartMain(CommandListBuilder()
                  .Loop()
                  .Add({213}, {"F"})
                  .Add(SetVarCmd(3, 1))
                  .EndLoop()
                  .Add({212}, {"F"})
                  .Add(SetVarCmd(1, 1))
                  .Add({180, 5})
                  .Build());
    RunFrame();
    EXPECT_EQ(Var(3), 0);
    EXPECT_EQ(Var(1), 1);
    EXPECT_TRUE(Main().loopIndents.empty());
    EXPECT_TRUE(Main().loopCounters.empty());
}

TEST_F(Flow, LabelJumpIntoACountedLoopHasNoRoundsLeft) {
    StartMain(CommandListBuilder()
                  .CountedLoop(3)
                  .Add(IncVarCmd(4))
                  .Add({212}, {"B"})
                  .Add(IncVarCmd(5))
                  .EndLoop()
                  .Branch(IfVar(6, 2, 0)).Case(1).Add(SetVarCmd(6, 1)).Add({213}, {"B"}).EndBranch()
                  .Build());
    RunFrame();
    EXPECT_EQ(Var(4), 3);
    EXPECT_EQ(Var(5), 4);
    EXPECT_TRUE(Main().loopCounters.empty());
}

TEST_F(Flow, LabelChoiceAmongEqualNamesAndExpandedNames) {
    // One before and one after the jump: the one before wins.
    StartMain(CommandListBuilder()
                  .Add({212}, {"X"})
                  .Add(IncVarCmd(2))
                  .Branch(IfVar(2, 4, 2)).Case(1).Add({213}, {"X"}).EndBranch()
                  .Add({212}, {"X"})
                  .Build());
    RunFrame();
    EXPECT_EQ(Var(2), 2);
    // Two before: the upper one wins.
    StartMain(CommandListBuilder()
                  .Add({212}, {"Y"})
                  .Add(IncVarCmd(1))
                  .Add({212}, {"Y"})
                  .Add(IncVarCmd(3))
                  .Branch(IfVar(3, 4, 2)).Case(1).Add({213}, {"Y"}).EndBranch()
                  .Build());
    RunFrame();
    EXPECT_EQ(Var(1), 2);
    // Names compare after expansion.
    SetVar(7, 5);
    StartMain(CommandListBuilder().Add({213}, {"L5"}).Add(SetVarCmd(8, 1)).Add({212}, {"L\\v[7]"}).Build());
    RunFrame();
    EXPECT_EQ(Var(8), 0);
}

// Event calls -------------------------------------------------------------------

std::vector<std::vector<EventCommand>> EmptyCommonEvents(size_t n) {
    return std::vector<std::vector<EventCommand>>(n, CommandListBuilder().Build());
}

// Common events that wait 5 frames, so a call leaves its child in place.
std::vector<std::vector<EventCommand>> WaitingCommonEvents(size_t n) {
    return std::vector<std::vector<EventCommand>>(n, CommandListBuilder().Add({180, 5}).Build());
}

TEST_F(Calls, ArgumentsGoToTheCalleesSelfVariables) {
    SetCommonEvents(EmptyCommonEvents(4));
    GameVariables->stringVariables[1] = "one";
    GameVariables->stringVariables[2] = "two";
    SetVar(1, 5);
    StartMain(CommandListBuilder().Add({210, 500003, 0x21, 77, 3000001, 3000002}).Build());
    RunFrame();
    EXPECT_EQ(GameVariables->GetVariable(15000300), 77);
    EXPECT_EQ(GameVariables->GetStringVariable(15000305), "one");
    EXPECT_EQ(GameVariables->GetStringVariable(15000306), "two");

    // Bit 12: string argument 0 is the command's literal text, expanded.
    StartMain(CommandListBuilder().Add({210, 500003, 0x1021, 9, 0, 3000002}, {"", "lit \\v[1]"}).Build());
    RunFrame();
    EXPECT_EQ(GameVariables->GetStringVariable(15000305), "lit 5");
    EXPECT_EQ(GameVariables->GetStringVariable(15000306), "two");
}

TEST_F(Calls, ReturnTargetIsTranslatedInTheCallersContext) {
    SetCommonEvents(WaitingCommonEvents(8));
    CommonEventTable[0].returnSelfIndex = 6;
    GameVariables->commonSelfStrings[0][1] = "back";
    Main().Clear(true);
    StartMain(CommandListBuilder().Add({210, 500000, 0x1000000, 1600005}).Build(), -1, 7);
    RunFrame();
    EXPECT_EQ(Main().returnTarget, 15000705);
    EXPECT_EQ(Main().returnSource, 15000006);
    RunFrames(6);
    EXPECT_EQ(GameVariables->GetStringVariable(15000705), "back");
    EXPECT_EQ(Main().returnTarget, 0);
    EXPECT_TRUE(Errors().empty());

    // This event's self variable from a list without an event: refused, the call stands.
    StartMain(CommandListBuilder().Add({210, 500000, 0x1000000, 1100005}).Build(), -1, 7);
    Main().Update();
    EXPECT_EQ(Errors().size(), 1u);
    EXPECT_NE(Main().child, nullptr);
    EXPECT_EQ(Main().returnTarget, 0);
}

TEST_F(Calls, RelativeCommonEventNumbersClamp) {
    SetCommonEvents(WaitingCommonEvents(20));
    struct Case {
        int32_t value;
        int32_t callee;
    };
    SetVar(9, 900000);  // a value far above the last common event
    for (Case c : {Case{600100, 12}, Case{600099, 11}, Case{600000, 0}, Case{2000009, 19}}) {
        StartMain(CommandListBuilder().Add({210, c.value}).Add({180, 5}).Build(), -1, 12);
        Main().Update();
        ASSERT_NE(Main().child, nullptr) << c.value;
        EXPECT_EQ(Main().child->commonEventId, c.callee) << c.value;
        EXPECT_EQ(Main().child->callDepth, 1);
        EXPECT_EQ(Main().child->parent, &Main());
    }
}

TEST_F(Calls, DepthAbove500IsRefusedForCallsAndWarnedForInsertion) {
    SetCommonEvents({CommandListBuilder().Add(SetVarCmd(1, 1)).Build()});
    StartMain(CommandListBuilder().Add({210, 500000}).Build(), -1, 0);
    Main().callDepth = 501;
    Main().Update();
    EXPECT_EQ(Main().child, nullptr);
    EXPECT_EQ(Var(1), 0);
    ASSERT_EQ(ErrorEntries().size(), 1u);
    EXPECT_NE(ErrorEntries()[0].find("コモンイベント 0 [ce0]"), std::string::npos);

    StartMain(CommandListBuilder().Add({300, 0, 0}, {"ce0"}).Build(), -1, 0);
    Main().callDepth = 501;
    Main().Update();
    EXPECT_EQ(Var(1), 1);
    EXPECT_EQ(Errors().back(), "コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。");
}

// Unnamed common events are not in the name map: an insert by a name that is
// empty runs nothing, and the named ones are still found.
TEST_F(Calls, AnInsertByAnEmptyNameRunsNoUnnamedCommonEvent) {
    SetCommonEvents({CommandListBuilder().Add(SetVarCmd(1, 1)).Build(), CommandListBuilder().Add(SetVarCmd(2, 1)).Build()});
    CommonEventTable[0].name.clear();
    Main().Clear(true);  // the name map is made again, as after a load
    struct Case {
        const char* name;
        int32_t var1, var2;
    } const cases[] = {{"", 0, 0}, {"ce1", 0, 1}};
    for (const Case& k : cases) {
        SetVar(1, 0);
        SetVar(2, 0);
        StartMain(CommandListBuilder().Add({300, 0, 0}, {k.name}).Build(), -1, -1);
        RunFrame();
        EXPECT_EQ(Var(1), k.var1) << "'" << k.name << "'";
        EXPECT_EQ(Var(2), k.var2) << "'" << k.name << "'";
    }
}

// Of two common events with one name the later is found when the main
// interpreter's reset (as at start and after a load) rebuilds the name map,
// as when the test-play reload or a file insert does.
TEST_F(Calls, OfTwoCommonEventsOfOneNameTheLaterIsInserted) {
    SetCommonEvents({CommandListBuilder().Add(SetVarCmd(1, 1)).Build(), CommandListBuilder().Add(SetVarCmd(2, 1)).Build(),
                     CommandListBuilder().Add(SetVarCmd(3, 1)).Build()});
    CommonEventTable[0].name = "Twin";
    CommonEventTable[2].name = "Twin";
    Main().Clear(true);
    StartMain(CommandListBuilder().Add({300, 0, 0}, {"Twin"}).Build(), -1, -1);
    RunFrame();
    EXPECT_EQ(Var(1), 0);
    EXPECT_EQ(Var(3), 1);
}

TEST_F(Calls, SelfCallingPageIsRefusedPastDepth500) {
    SetMapEvents(1, {CommandListBuilder().Add({210, -1, 0}).Add(IncVarCmd(1)).Build()});
    StartMain(CurrentMap.events[0].pages[0].commands, 0);
    RunFrame();
    EXPECT_EQ(Errors(),
              std::vector<std::string>{
                  "【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"});
    EXPECT_EQ(Var(1), 502);  // every level went on after its call
}

// No save section holds the interpreters: a snapshot takes the records
// around them and leaves every live interpreter where it runs.
TEST_F(Calls, ASnapshotTakesNoInterpreterAndLeavesTheLiveOnesRunning) {
    SetCommonEvents({CommandListBuilder().Add({210, 500001}).Build(), CommandListBuilder().Add({180, 5}).Build()});
    SetMapEvents(1, {CommandListBuilder().Add({180, 5}).Build()});
    StartMain(CommandListBuilder().Add({210, 500000}).Build(), -1, -1);
    RunFrame();
    CurrentMap.events[0].interpreter = MakeParallelInterpreter();
    Game_Interpreter* parallel = CurrentMap.events[0].interpreter.get();
    Game_Interpreter* first = Main().child.get();
    ASSERT_NE(first, nullptr);
    Game_Interpreter* second = first->child.get();
    ASSERT_NE(second, nullptr);
    {
        GameStateSnapshot snapshot;
        snapshot.TakeLive();
        EXPECT_EQ(snapshot.screen.systemInterpreter.child, nullptr);
        EXPECT_EQ(snapshot.screen.systemInterpreter.commands, nullptr);
        ASSERT_EQ(snapshot.map.events.size(), 1u);
        EXPECT_FALSE(snapshot.map.events[0].interpreter);
    }
    EXPECT_EQ(Main().child.get(), first);
    EXPECT_EQ(first->child.get(), second);
    EXPECT_EQ(second->parent, first);
    EXPECT_EQ(CurrentMap.events[0].interpreter.get(), parallel);
    CurrentMap.events[0].interpreter.reset();
    RunFrames(8);
    EXPECT_EQ(Main().child, nullptr);  // the chain ran on to its end
}

// Nor does a snapshot take the map's event definitions or the lists the
// system interpreter runs, which no section writes: it writes the bytes a
// whole copy of the game writes, and the live lists keep their blocks.
TEST_F(Calls, ASnapshotTakesNoEventPagesAndWritesWhatAWholeCopyWrites) {
    SetMapEvents(1, {CommandListBuilder().Add(IncVarCmd(1)).Build(),
                     CommandListBuilder().Add(SetVarCmd(2, 9)).Build()});
    CurrentMap.events[1].x = 4;
    CurrentMap.events[1].graphicName = "walker.png";
    SetCommonEvents({CommandListBuilder().Add({180, 5}).Build()});
    StartMain(CommandListBuilder().Add({210, 500000}).Add(IncVarCmd(3)).Build(), -1, -1);
    RunFrame();
    Game_Interpreter& main = Main();
    ASSERT_NE(main.child, nullptr);
    main.loopIndents = {1, 2};
    main.loopCounters = {3};
    const EventCommand* mainList = main.ownCommands.data();
    const size_t mainLength = main.ownCommands.size();
    const EventCommandList* running = main.commands;
    const EventPage* pages = CurrentMap.events[0].pages.data();
    const EventCommandList* active = CurrentMap.events[0].activeCommands.get();
    const MapEventData* data = CurrentMap.data.events.data();
    ASSERT_NE(active, nullptr);

    GameStateSnapshot whole;
    whole.map = CurrentMap;
    whole.screen = GameScreenState;
    whole.screen.systemInterpreter = Game_Interpreter();
    whole.player = GamePlayer;
    whole.variables = *GameVariables;
    whole.variables.screenState = &whole.screen;
    whole.pictures = GamePictures;
    whole.variableDatabase = VariableDatabase;
    GameStateSnapshot taken;
    taken.TakeLive();

    EXPECT_TRUE(taken.map.data.events.empty());
    ASSERT_EQ(taken.map.events.size(), 2u);
    EXPECT_TRUE(taken.map.events[0].pages.empty());
    EXPECT_EQ(taken.map.events[0].activeCommands, nullptr);
    EXPECT_EQ(taken.map.events[1].graphicName, "walker.png");
    EXPECT_TRUE(taken.screen.systemInterpreter.ownCommands.empty());
    auto sections = [](const GameStateSnapshot& s) {
        SaveBuffer save;
        EXPECT_TRUE(s.WriteSections(save));
        return save.bytes;
    };
    EXPECT_EQ(sections(taken), sections(whole));

    EXPECT_EQ(main.ownCommands.data(), mainList);
    EXPECT_EQ(main.ownCommands.size(), mainLength);
    EXPECT_EQ(main.commands, running);
    EXPECT_EQ(main.loopIndents, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(main.loopCounters, (std::vector<int32_t>{3}));
    EXPECT_EQ(CurrentMap.data.events.data(), data);
    EXPECT_EQ(CurrentMap.data.events.size(), 2u);
    EXPECT_EQ(CurrentMap.events[0].pages.data(), pages);
    EXPECT_EQ(CurrentMap.events[0].activeCommands.get(), active);
    EXPECT_EQ(CurrentMap.events[0].pageCommands.size(), CurrentMap.events[0].pages.size());
    main.loopIndents.clear();
    main.loopCounters.clear();
    RunFrames(8);
    EXPECT_EQ(Var(3), 1);  // the main list ran on past its call
}

TEST_F(Calls, SelfInsertingCommonEventStopsAtTheHardLimit) {
    SetCommonEvents({CommandListBuilder().Add({300, 0, 0}, {"ce0"}).Add(IncVarCmd(1)).Build()});
    StartMain(CommandListBuilder().Add({300, 0, 0}, {"ce0"}).Build(), -1, -1);
    RunFrame();
    EXPECT_EQ(Var(1), kInsertDepthLimit);
    EXPECT_EQ(Errors().size(), static_cast<size_t>(kInsertDepthLimit - 500));
}

TEST_F(Calls, MapEventCallsRunAPageOrTheActiveList) {
    SetMapEvents(1, {CommandListBuilder().Add(IncVarCmd(1)).Build(), CommandListBuilder().Build()});
    CurrentMap.events[0].pages.push_back(CurrentMap.events[0].pages[0]);
    CurrentMap.events[0].pages[1].commands = CommandListBuilder().Add(SetVarCmd(2, 9)).Build();
    StartMain(CommandListBuilder().Add({210, 0, 1}).Add({210, 0, -1}).Add({210, 0, 2}).Build());
    RunFrame();
    EXPECT_EQ(Var(2), 9);
    EXPECT_EQ(Var(1), 1);
    // Page 2 does not exist: silent outside test play.
    EXPECT_TRUE(Errors().empty());

    // Page -1 of an event without an active page runs a single stop.
    CurrentMap.events[1].pages[0].conditionOps[0] = 0x21;  // 1 == 2: never holds
    CurrentMap.events[1].pages[0].conditionLeft[0] = 1;
    CurrentMap.events[1].pages[0].conditionRight[0] = 2;
    CurrentMap.events[1].activePage = 5;
    CurrentMap.events[1].Refresh();
    ASSERT_TRUE(CurrentMap.events[1].ActiveList().empty());
    StartMain(CommandListBuilder().Add({210, 1, -1}).Add(SetVarCmd(3, 1)).Build());
    RunFrame();
    EXPECT_EQ(Main().child, nullptr);
    EXPECT_EQ(Var(3), 1);

    TestPlayFlag = true;
    StartMain(CommandListBuilder().Add({210, 0, 2}).Add({210, 500009}).Build());
    RunFrame();
    ASSERT_EQ(ErrorEntries().size(), 2u);
    EXPECT_NE(ErrorEntries()[0].find("存在しないマップEv0,ページ3を呼び出そうとしました"), std::string::npos);
    EXPECT_NE(ErrorEntries()[1].find("存在しないコモンEv9を呼び出そうとしました"), std::string::npos);
}

// A called page runs from the event's own share of its list, as the event's
// parallel runs do, rather than from a copy made per call.
TEST_F(Calls, MapEventCallsRunTheEventsShareOfTheList) {
    SetMapEvents(1, {CommandListBuilder().Add({180, 2}).Add(IncVarCmd(1)).Build()});
    StartMain(CommandListBuilder().Add({210, 0, 0}).Add({210, 0, -1}).Build());
    RunFrame();
    ASSERT_NE(Main().child, nullptr);
    EXPECT_EQ(Main().child->commands, CurrentMap.events[0].pageCommands[0].get());
    RunFrames(3);
    ASSERT_NE(Main().child, nullptr);
    EXPECT_EQ(Main().child->commands, CurrentMap.events[0].activeCommands.get());
    RunFrames(3);
    EXPECT_EQ(Main().child, nullptr);
    EXPECT_EQ(Var(1), 2);
}

TEST_F(Calls, ReserveRaisesTheStartFlagOrQueuesACommonEvent) {
    SetCommonEvents(EmptyCommonEvents(3));
    SetMapEvents(1, std::vector<std::vector<EventCommand>>(4, CommandListBuilder().Build()));
    CurrentMap.events[3].pages.resize(2);
    struct Case {
        int32_t page;
        bool raised;
    };
    for (Case c : {Case{2, false}, Case{1, true}, Case{-1, true}}) {
        CurrentMap.events[3].startFlag = 0;
        Game_Interpreter in;
        in.ownCommands = CommandListBuilder().Add({211, 3, c.page}).Add({180, 9}).Build();
        in.StartOwnList(-1, -1);
        in.Update();
        EXPECT_EQ(CurrentMap.events[3].startFlag, c.raised) << c.page;
    }
    Game_Interpreter in;
    in.ownCommands = CommandListBuilder().Add({211, 500002}).Add({211, 500007}).Add({180, 9}).Build();
    in.StartOwnList(-1, -1);
    in.Update();
    EXPECT_EQ(ReservedCommonEvent, 2);  // 7 does not exist: not reserved
}

TEST_F(Calls, CommonFilesAreImportedOnceAndOnlyByTheMainInterpreter) {
    SetCommonEvents(EmptyCommonEvents(2));
    CommonEvent imported;
    imported.name = "imp";
    imported.commands = CommandListBuilder().Add(IncVarCmd(1)).Build();
    ASSERT_TRUE(gamegen::WriteFileBytes(
        "abc.common", gamegen::BuildCommonImportFile({imported}, gamegen::TextEncoding::Utf8)));

    // A parallel common event may not import.
    CommonEventTable[1].startByte = 0x12;
    CommonEventTable[1].commands = CommandListBuilder().Add({300, 0, 0}, {"abc.common"}).Build();
    Main().Clear(true);
    SetMapEvents(0, {});
    RunFrame();
    EXPECT_EQ(CommonEventTable.size(), 2u);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "【エラー】並列イベント中では.commonファイルの読み込みはできません。");
    CommonEventTable[1].startByte = 0;
    CurrentMap.parallelCommonEvents.clear();

    StartMain(CommandListBuilder().Add({300, 0, 0}, {"abc.common"}).Add({300, 0, 0}, {"abc.common"}).Build());
    RunFrame();
    EXPECT_EQ(CommonEventTable.size(), 3u);
    EXPECT_EQ(Var(1), 2);
    EXPECT_EQ(ImportedCommonFiles.at("abc.common"), 2);
    EXPECT_EQ(CommonEventNameIndex.at("imp"), 2);
    // A name leaving the game folder is never read.
    StartMain(CommandListBuilder().Add({300, 0, 0}, {"../abc.common"}).Add({300, 0, 0}, {"/tmp/x.common"}).Build());
    RunFrame();
    EXPECT_EQ(CommonEventTable.size(), 3u);
    std::remove("abc.common");
}

// A folder link inside the game folder that points outside does not carry an
// import out of it, and names the path rule refuses are never read.
TEST_F(Calls, CommonFileThroughAFolderLinkIsRefused) {
    SetCommonEvents(EmptyCommonEvents(2));
    CommonEvent imported;
    imported.name = "evil";
    imported.commands = CommandListBuilder().Add(IncVarCmd(1)).Build();
    const std::filesystem::path outside = std::filesystem::temp_directory_path() / "commands_outside_common";
    std::filesystem::create_directories(outside);
    ASSERT_TRUE(gamegen::WriteFileBytes((outside / "evil.common").string(),
                                        gamegen::BuildCommonImportFile({imported}, gamegen::TextEncoding::Utf8)));
    ASSERT_TRUE(gamegen::WriteFileBytes("50%.common", gamegen::BuildCommonImportFile({imported},
                                                                                    gamegen::TextEncoding::Utf8)));
    std::filesystem::remove("esc");
    std::filesystem::create_directory_symlink(outside, "esc");
    ASSERT_TRUE(SetGameFolderRoot(std::filesystem::current_path().string()));
    StartMain(CommandListBuilder()
                  .Add({300, 0, 0}, {"esc/evil.common"})
                  .Add({300, 0, 0}, {"ESC\\evil.common"})
                  .Add({300, 0, 0}, {"50%.common"})
                  .Build());
    RunFrame();
    Platform::SetConfinementRootA(nullptr);
    EXPECT_EQ(CommonEventTable.size(), 2u);
    EXPECT_EQ(Var(1), 0);
    std::filesystem::remove("esc");
    std::filesystem::remove("50%.common");
    std::filesystem::remove_all(outside);
}

// Overlong forms of "." and "/" decode to "../": such a name is refused
// before the file layer sees it, so the file beside the game folder stays
// unread.
TEST_F(Calls, CommonFileWithOverlongLevelsIsRefused) {
    SetCommonEvents(EmptyCommonEvents(2));
    CommonEvent imported;
    imported.name = "evil";
    imported.commands = CommandListBuilder().Add(IncVarCmd(1)).Build();
    const std::filesystem::path outside = std::filesystem::current_path().parent_path() / "overlong_outside.common";
    ASSERT_TRUE(gamegen::WriteFileBytes(outside.string(),
                                        gamegen::BuildCommonImportFile({imported}, gamegen::TextEncoding::Utf8)));
    StartMain(CommandListBuilder()
                  .Add({300, 0, 0}, {"\xC0.\xC0.\xC0\xAF" "overlong_outside.common"})
                  .Add({300, 0, 0}, {"\xC0\xAE\xC0\xAE\xE0\x80\xAF" "overlong_outside.common"})
                  .Build());
    RunFrame();
    std::filesystem::remove(outside);
    EXPECT_EQ(CommonEventTable.size(), 2u);
    EXPECT_EQ(Var(1), 0);
}

TEST_F(Calls, RunningCommonEventListsSurviveAReload) {
    SetCommonEvents({CommandListBuilder().Add({180, 2}).Add(SetVarCmd(1, 1)).Build()});
    StartMain(CommandListBuilder().Add({210, 500000}).Build());
    RunFrame();
    ASSERT_NE(Main().child, nullptr);
    // The table is read again while the child runs its list.
    CommonEventTable.assign(1, CommonEvent());
    RefreshCommonEventLists();
    RunFrames(3);
    EXPECT_EQ(Var(1), 1);
}

// A read outside the databases is reported once its command has run, with the
// numbers of the event that made it; inside a called common event the report
// begins by saying so. The event goes on either way.
TEST_F(Calls, AReadOutsideTheDatabasesIsReportedByTheInterpreterThatMadeIt) {
    const std::vector<int32_t> badRead = {121, 2000003, 1005000000, 0, 0x8};  // user database type 5: none
    struct Case {
        const char* what;
        std::vector<EventCommand> main, common;
        const char* shown;
    } const cases[] = {
        {"in the event itself", CommandListBuilder().Add(SetVarCmd(1, 1)).Add(badRead).Add(SetVarCmd(2, 1)).Build(),
         CommandListBuilder().Build(), "Ev-1 Common-1 Line# DBの存在しない部分を読みに行こうとしました"},
        {"in a called common event", CommandListBuilder().Add({210, 500000}).Add(SetVarCmd(2, 1)).Build(),
         CommandListBuilder().Add(SetVarCmd(1, 1)).Add(badRead).Build(),
         "子インタプリタ\u3000Ev-1 Common0 Line# DBの存在しない部分を読みに行こうとしました"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        SetCommonEvents({k.common});
        StartMain(k.main);
        RunFrames(2);
        // The database's own box comes first; the report closes the run.
        const std::vector<std::string> shown = ErrorEntries();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(std::regex_replace(shown.back(), std::regex("Line-?[0-9]+"), "Line#"), std::string(k.shown) + "||");
        EXPECT_EQ(Var(2), 1);
    }
}

// A tool sub-code that this program does not know (another edition's) is
// shown on the error screen, so that the author learns it did nothing; 19 is
// known and does nothing. The event goes on either way.
TEST_F(Flow, AnUnknownToolSubCodeIsShownAndTheEventGoesOn) {
    struct Case {
        int32_t subCode;
        std::vector<std::string> shown;  // first two lines of each error
    } const cases[] = {
        {19, {}},
        {21, {"起動エラー|この実行ファイルは、本製品データに使用できません"}},
        {-1, {"起動エラー|この実行ファイルは、本製品データに使用できません"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.subCode);
        SetUp();
        StartMain(CommandListBuilder().Add({10001, k.subCode}).Add(SetVarCmd(1, 1)).Build());
        RunFrame();
        std::vector<std::string> shown;
        for (const std::string& e : ErrorEntries()) shown.push_back(e.substr(0, e.rfind('|')));
        EXPECT_EQ(shown, k.shown);
        EXPECT_EQ(Var(1), 1);
    }
}

// A character's height (field 4 of its information) is what a route lifts it
// by, and writing it raises the character on the screen; field 5 stays the
// first page byte, which the height leaves alone.
TEST_F(Flow, ACharactersHeightIsWhatARouteLiftsItBy) {
    SetMapEvents(1, std::vector<std::vector<EventCommand>>(3, CommandListBuilder().Build()));
    MapEventData& data = CurrentMap.data.events[2];
    data.x = 3;
    data.y = 4;
    data.pages[0].pageBytes = {7, 0, 0};
    data.pages[0].route.moveType = 1;
    data.pages[0].route.frequency = 0;
    data.pages[0].route.extraSetting = 0;
    data.pages[0].route.commands = {gamegen::Step(58, {12})};
    CurrentMap.SetupLoadedMap();
    const Game_Event& event = CurrentMap.events[2];
    const int32_t ground = event.ScreenY(false);
    RunFrames(3);  // the event runs its own route while no event is running
    EXPECT_EQ(ground - event.ScreenY(false), 12);
    StartMain(CommandListBuilder()
                  .Add(CopyIdCmd(2000001, 9100024))
                  .Add(CopyIdCmd(2000002, 9100025))
                  .Add(SetIdCmd(9100024, 20))
                  .Add(CopyIdCmd(2000003, 9100025))
                  .Build());
    RunFrame();
    EXPECT_EQ(Var(1), 12);
    EXPECT_EQ(Var(2), 7);
    EXPECT_EQ(ground - event.ScreenY(false), 20);
    EXPECT_EQ(Var(3), 7);
}

}  // namespace
