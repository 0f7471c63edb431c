// Interpreter record, frame update and dispatch.
#include <memory>

#include "Commands.h"
#include "Harness.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "game/interpreter/CommandDispatch.h"
#include "game/interpreter/EventSteps.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/screen/MessageWindow.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "game/interpreter/Download.h"
#include "game/base/ShellState.h"

namespace {

using Core = InterpreterTest;

// Drives the event interpreter with small command lists and checks what the commands leave behind
// in variables, window state, map state and the error log. The usual path is a list from
// CommandListBuilder, handed to StartMain, run with RunFrame and read back through Var, Str or the
// globals. Since that state is global, tests that loop over several inputs call SetUp again for
// each round. The tests on ownership, copying and moving build interpreters of their own and call
// Update directly, because there the lifetime of the object is what matters.
TEST_F(Core, WaitCountsDownByTheFrameStep) {
    struct Case {
        int32_t step;
        int framesBeforeNext;  // frames in which the command after the wait has not run yet
    };
    for (Case c : {Case{1, 3}, Case{2, 2}}) {
        // Clears variable 1 from the round before. It must come before FrameStep is assigned,
        // because SetUp puts the step back to 1.
        SetUp();
        FrameStep = c.step;
        // The wait of 3 loses one step per frame: step 1 holds the list for 3 frames, step 2 for 2
        // frames (3, 1, used up). The assignment then runs in the frame after.
        StartMain(CommandListBuilder().Add({180, 3}).Add(SetVarCmd(1, 1)).Build());
        RunFrames(c.framesBeforeNext);
        EXPECT_EQ(Var(1), 0) << c.step;
        RunFrame();
        EXPECT_EQ(Var(1), 1) << c.step;
    }
}

TEST_F(Core, ChildReturnValueIsWrittenBeforeTheCallersNextCommand) {
    struct Case {
        int32_t returnSelf;  // callee's self variable returned
        int32_t target;
    };
    SetCommonEvents({CommandListBuilder().Add(SetIdCmd(1600001, 42)).Build(),
                     CommandListBuilder().Build()});
    // Set after SetCommonEvents, which rebuilds the table and would drop the index. Index 1 is the
    // self variable that the callee fills with 42 through ID 1600001.
    CommonEventTable[0].returnSelfIndex = 1;
    Main().Clear(true);
    // The call stores the returned value in variable 5 and the next command copies it to variable
    // 6. Variable 6 can be 42 only if the value was written before the caller went on.
    StartMain(CommandListBuilder()
                  .Add({210, 500000, 0x1000000, 2000005})
                  .Add(CopyIdCmd(2000006, 2000005))
                  .Build());
    RunFrame();
    EXPECT_EQ(Var(5), 42);
    EXPECT_EQ(Var(6), 42);  // same frame, after the child's end
    EXPECT_EQ(Main().child, nullptr);

    // A return source whose last two digits are 5-9 is copied as a string.
    GameVariables->commonSelfStrings[0][0] = "text";
    // Index 5 selects the first self string, slot 0, filled just above. The target is therefore a
    // string variable, ID 3000002.
    CommonEventTable[0].returnSelfIndex = 5;
    Main().Clear(true);
    StartMain(CommandListBuilder().Add({210, 500000, 0x1000000, 3000002}).Build());
    RunFrame();
    EXPECT_EQ(Str(2), "text");
}

TEST_F(Core, CountedLoopRunsItsBodyNTimes) {
    // Zero and negative counts must skip the body completely, yet still reach the command behind
    // the loop end, which sets variable 2 to 7.
    for (int32_t n : {0, 3, -2, 1}) {
        SetUp();
        StartMain(CommandListBuilder().CountedLoop(n).Add(IncVarCmd(1)).EndLoop().Add(SetVarCmd(2, 7)).Build());
        RunFrame();
        EXPECT_EQ(Var(1), n > 0 ? n : 0) << n;
        EXPECT_EQ(Var(2), 7) << n;
    }
}

// The continue command (176) must count the round like the loop end does. In round 3 it has no
// round left to start, so it must go on behind the loop end; variable 2 stays 0 because its
// increment follows the continue.
TEST_F(Core, ContinueInTheLastRoundLeavesTheLoop) {
    StartMain(CommandListBuilder()
                  .CountedLoop(3)
                  .Add(IncVarCmd(1))
                  .Add({176})
                  .Add(IncVarCmd(2))
                  .EndLoop()
                  .Add(SetVarCmd(3, 7))
                  .Build());
    RunFrame();
    EXPECT_EQ(Var(1), 3);
    EXPECT_EQ(Var(2), 0);
    EXPECT_EQ(Var(3), 7);
}

TEST_F(Core, EndlessLoopEndsByBreak) {
    StartMain(CommandListBuilder().Loop().Add(IncVarCmd(1)).Add({171}).EndLoop().Add(SetVarCmd(2, 1)).Build());
    RunFrame();
    EXPECT_EQ(Var(1), 1);
    EXPECT_EQ(Var(2), 1);
    // Leaving by break has to remove the loop's entry as well. A leftover entry would be taken for
    // a loop that is still open.
    EXPECT_TRUE(Main().loopIndents.empty());
}

TEST_F(Core, BranchEntersOnlyTheChosenCase) {
    // 9 matches no marker, so that round must pass over all the cases and go on behind the branch
    // end.
    for (int32_t chosen : {1, 2, 3, 9}) {
        SetUp();
        StartMain(CommandListBuilder()
                      .Branch({103})
                      .Case(1).Add(SetVarCmd(1, 1))
                      .Case(2).Add(SetVarCmd(2, 1))
                      .Case(2).Add(SetVarCmd(4, 1))  // a second marker of a taken case is skipped
                      .Case(3, 402).Add(SetVarCmd(3, 1))
                      .EndBranch()
                      .Add(SetVarCmd(5, 1))
                      .Build());
        // Written by hand in place of a command that makes a choice, and after StartMain so that
        // starting the list cannot overwrite it. The command given to Branch leaves the value
        // alone.
        Main().branchState[0] = chosen;
        RunFrame();
        EXPECT_EQ(Var(1), chosen == 1) << chosen;
        EXPECT_EQ(Var(2), chosen == 2) << chosen;
        EXPECT_EQ(Var(3), chosen == 3) << chosen;
        EXPECT_EQ(Var(4), 0) << chosen;
        EXPECT_EQ(Var(5), 1) << chosen;
        // The state is back at -100 after the branch whether a case matched or not, so a finished
        // choice cannot select a case later on.
        EXPECT_EQ(Main().branchState[0], -100) << chosen;
    }
}

TEST_F(Core, ShowChoicesWaitsUntilTheWindowsAreEmpty) {
    MessageExchange& messages = GameSystemState.messages;
    messages.pendingMessage = "still shown";
    StartMain(CommandListBuilder().Add({102, 2}, {"a", "b"}).Add(SetVarCmd(1, 1)).Build());
    // While the old message is pending the command is tried again each frame and must not post its
    // choices yet.
    RunFrames(3);
    EXPECT_TRUE(messages.pendingChoices.empty());
    GameMessageWindow.Reset();
    // Left by an earlier message with choices: these choices stand alone.
    messages.choiceFollowsMessage = messages.choiceDecided = true;
    RunFrame();
    EXPECT_EQ(messages.pendingChoices, "a\nb\n");
    EXPECT_FALSE(messages.choiceFollowsMessage);
    EXPECT_FALSE(messages.choiceDecided);
    EXPECT_TRUE(Main().waitingForMessage);
    EXPECT_EQ(Var(1), 0);
    RunFrames(5);
    PressDirection(8);  // wraps to the last choice
    PressDecide();
    // The choice window updates after the main interpreter within a frame. The decision made in
    // PressDecide's frame is therefore picked up by the interpreter only in this one.
    RunFrame();
    // The second of the two choices, index 1, gives branch state 3.
    EXPECT_EQ(Main().branchState[0], 3);
    EXPECT_EQ(Var(1), 1);
}

TEST_F(Core, PrepareTransitionRetriesWhileATransitionRuns) {
    GameSystemState.transitionActive = true;
    StartMain(CommandListBuilder().Add({161}).Add(SetVarCmd(1, 1)).Build());
    // The command stays the current one while the transition is active: it sets no start flag and
    // holds back the assignment behind it.
    RunFrames(2);
    EXPECT_FALSE(GameSystemState.transitionStartFlag);
    EXPECT_EQ(Var(1), 0);
    GameSystemState.transitionActive = false;
    RunFrame();
    EXPECT_TRUE(GameSystemState.transitionStartFlag);
    EXPECT_EQ(Var(1), 1);
}

TEST_F(Core, GetCharacterNamesPlayerFollowersAndEvents) {
    // Six events with IDs 0 to 5, which makes 5 the last valid ID and 6 the first invalid one
    // below.
    SetMapEvents(1, std::vector<std::vector<EventCommand>>(6, CommandListBuilder().Build()));
    Game_Interpreter in;
    in.eventId = -1;
    // A common event started by its condition has no event of its own.
    EXPECT_EQ(in.GetCharacter(-1), nullptr);
    in.eventId = 3;
    EXPECT_EQ(in.GetCharacter(-1), &CurrentMap.events[3]);
    EXPECT_EQ(in.GetCharacter(-2), &GamePlayer);
    EXPECT_EQ(in.GetCharacter(-3), &GamePlayer.followers[0]);
    // Followers count down from -3, so the index is -3 minus the ID: -7 gives 4, the last one, and
    // -8 falls outside.
    EXPECT_EQ(in.GetCharacter(-7), &GamePlayer.followers[4]);
    EXPECT_EQ(in.GetCharacter(-8), nullptr);
    EXPECT_EQ(in.GetCharacter(-2000000000), nullptr);
    EXPECT_EQ(in.GetCharacter(5), &CurrentMap.events[5]);
    EXPECT_EQ(in.GetCharacter(6), nullptr);
    SetVar(9, 4);
    // An ID in the variable range is read first: variable 9 holds 4, so event 4 is returned.
    EXPECT_EQ(in.GetCharacter(2000009), &CurrentMap.events[4]);
}

TEST_F(Core, ShakeSetsOneChannelAndKindTwoStopsBoth) {
    StartMain(CommandListBuilder().Add({280, 0x100 | 0x21, 9}).Add({280, 0x000 | 0x12, 4}).Build());
    RunFrame();
    // A reference, not a copy, so the checks after the second StartMain see the stopped state.
    const ShakeState& s = CurrentMap.shake;
    EXPECT_EQ(s.powerX, 2);
    EXPECT_EQ(s.speedX, 4);
    // The stored duration is one more than the argument: 9 becomes 10 here and 4 becomes 5 for the
    // other channel.
    EXPECT_EQ(s.durationX, 10);
    EXPECT_EQ(s.directionX, 1);
    EXPECT_EQ(s.powerY, 4);
    EXPECT_EQ(s.speedY, 2);
    EXPECT_EQ(s.durationY, 5);
    EXPECT_EQ(s.directionY, 1);
    StartMain(CommandListBuilder().Add({280, 0x200}).Build());
    RunFrame();
    EXPECT_EQ(s.durationX, 0);
    EXPECT_EQ(s.durationY, 0);
}

TEST_F(Core, StepLimitReportsWaitsThreeFramesAndPlayGoesOn) {
    StartMain(CommandListBuilder().Loop().Add(IncVarCmd(1)).EndLoop().Build(), 4);
    RunFrame();
    std::vector<std::string> errors = ErrorEntries();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].substr(0, errors[0].find('|')),
              "1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります");
    EXPECT_NE(errors[0].find("処理地点"), std::string::npos);
    int32_t afterFirst = Var(1);
    EXPECT_GT(afterFirst, 1000000);
    // The report's wait of 3 frames counts this frame.
    EXPECT_EQ(Main().waitFrames, 2);
    // These two frames use up the remaining wait, and the loop resumes in the third with its
    // variable kept.
    RunFrames(2);
    EXPECT_EQ(Var(1), afterFirst);
    RunFrame();
    EXPECT_GT(Var(1), afterFirst);
}

// A lowered limit ends the frame's work at that count, with the same report.
TEST_F(Core, LoweredStepLimitEndsTheFrameThere) {
    StartMain(CommandListBuilder().Loop().Add(IncVarCmd(1)).EndLoop().Build(), 4);
    EventStepLimit = 1000;
    RunFrame();
    // Restored before the first ASSERT, which would leave the test on failure. SetUp does not
    // reset the limit, so later tests would otherwise run with 1000.
    EventStepLimit = kEventStepLimit;
    ASSERT_EQ(ErrorEntries().size(), 1u);
    EXPECT_GT(Var(1), 100);
    EXPECT_LT(Var(1), 1000);
}

TEST_F(Core, StepLimitReportNamesALongFrame) {
    StartMain(CommandListBuilder().Loop().Add({103}).EndLoop().Build(), 4);
    struct Case {
        int64_t elapsedMicroseconds;
        const char* second;
    };
    for (Case c : {Case{40000, "1フレームの処理時間が 40 msになっています、1フレームの処理はなるべく16ms以下にしてください"},
                   Case{16000, ""}}) {
        // Starts 10 steps below the limit, so the report comes at once instead of after millions
        // of steps.
        EventStepCounter = kEventStepLimit - 10;
        // The report of the round before left a wait, which would keep this Update from running
        // any command.
        Main().waitFrames = 0;
        FrameStartTime = VoDov::GetMicrosecondCount() - c.elapsedMicroseconds;
        // Called directly because RunFrame would overwrite the FrameStartTime chosen above.
        Main().Update();
        std::string entry = ErrorEntries().back();
        // Takes the text between the first and the last separator, the second line of the report.
        // 40000 microseconds must be named as 40 ms, while 16000 is still within the 16 ms and
        // leaves the line empty.
        EXPECT_EQ(entry.substr(entry.find('|') + 1, entry.rfind('|') - entry.find('|') - 1), c.second);
        EXPECT_EQ(EventStepCounter, 0);
    }
}

TEST_F(Core, SimpleRowsOfTheDispatcher) {
    StartMain(CommandListBuilder()
                  .Add({230})
                  .Add({177})
                  .Add({160, 3, (1 << 16) | 45})
                  .Add({104})
                  .Add({105})
                  .Build());
    RunFrame();
    EXPECT_TRUE(CharactersHalted);
    EXPECT_EQ(LiveScreenFlag, 0);
    EXPECT_EQ(GameSystemState.transitionPlainFade, 0);  // entry 3: a rule image
    // The last argument packs two values: the low part holds the 45 frames and bit 16 the wait
    // flag checked next.
    EXPECT_EQ(GameSystemState.transitionFrames, 45);
    EXPECT_TRUE(GameSystemState.transitionWaitFlag);
    EXPECT_TRUE(GameSystemState.messages.closeChoicesRequest || GameSystemState.messages.pendingChoices.empty());
    StartMain(CommandListBuilder().Add({231}).Add({178}).Add({175}).Add(SetVarCmd(1, 1)).Build());
    RunFrame();
    EXPECT_FALSE(CharactersHalted);
    EXPECT_EQ(LiveScreenFlag, 1);
    EXPECT_EQ(GameSystemState.sceneState, -1);
    // Command 175 ends the list's work for this frame, so the assignment behind it has not run.
    EXPECT_EQ(Var(1), 0);
    // SetUp does not reset this flag. Setting it here protects later tests even if the check above
    // failed.
    LiveScreenFlag = 1;
}

TEST_F(Core, RunningInterpreterAndMessageOwnershipEndWithTheInterpreter) {
    auto in = std::make_unique<Game_Interpreter>();
    in->ownCommands = CommandListBuilder().Add({101}, {"hi"}).Build();
    in->StartOwnList(1, -1);
    in->Update();
    ASSERT_EQ(GameSystemState.messages.messageOwner, in.get());
    ASSERT_EQ(RunningInterpreter, in.get());
    // Destruction must clear both global pointers, or the window reset below would follow a
    // dangling owner.
    in.reset();
    EXPECT_EQ(GameSystemState.messages.messageOwner, nullptr);
    EXPECT_EQ(RunningInterpreter, nullptr);
    GameMessageWindow.Reset();  // reaches no freed interpreter
}

TEST_F(Core, CopiedMainInterpreterWithChildRunsToItsEnd) {
    SetCommonEvents({CommandListBuilder().Add({180, 2}).Add(SetVarCmd(1, 1)).Build()});
    auto source = std::make_unique<Game_Interpreter>();
    source->Clear(true);
    source->ownCommands = CommandListBuilder().Add({210, 500000}).Add(SetVarCmd(2, 2)).Build();
    source->StartOwnList(0, -1);
    source->Update();
    ASSERT_NE(source->child, nullptr);
    Game_Interpreter copy = *source;
    source.reset();  // a save snapshot outlives the interpreter it was taken from
    // The copy must point at its own list; a pointer carried over from the source would dangle
    // after the reset.
    EXPECT_EQ(copy.commands, &copy.ownCommands);
    ASSERT_NE(copy.child, nullptr);
    EXPECT_EQ(copy.child->parent, &copy);
    for (int i = 0; i < 5 && copy.commands != nullptr; ++i) {
        // Gives each direct Update the full step count.
        EventStepCounter = 0;
        copy.Update();
    }
    EXPECT_EQ(copy.commands, nullptr);
    EXPECT_EQ(Var(1), 1);
    // Variable 1 is set by the child's list and variable 2 by the caller's, so both levels resumed
    // in the copy.
    EXPECT_EQ(Var(2), 2);

    // Moving keeps the child's parent and the own list bound to the new place.
    Game_Interpreter moved;
    moved.ownCommands = CommandListBuilder().Add({210, 500000}).Build();
    moved.StartOwnList(0, -1);
    moved.Update();
    Game_Interpreter target = std::move(moved);
    EXPECT_EQ(target.commands, &target.ownCommands);
    ASSERT_NE(target.child, nullptr);
    EXPECT_EQ(target.child->parent, &target);
}

TEST_F(Core, BrokenListsRunClean) {
    struct Case {
        const char* name;
        std::vector<EventCommand> list;
    };
    // Commands() is used here instead of Build() so that the list lacks its final end.
    std::vector<EventCommand> noEnd = CommandListBuilder().Add({103}).Add(SetVarCmd(1, 1)).Commands();
    std::vector<Case> cases = {
        {"loop end without loop", CommandListBuilder().Add({498}).Add({176}).Add({171}).Build()},
        {"loop end without its start",
         CommandListBuilder().AddRaw({170}, 1).AddRaw(IncVarCmd(1), 1).AddRaw({498}, 0).Build()},
        {"continue without its start",
         CommandListBuilder().AddRaw({179, 5}, 3).AddRaw({176}, 0).Add(SetVarCmd(2, 1)).Build()},
        {"case marker without branch end", CommandListBuilder().Add({401, 1}).AddRaw({103}, 1).Build()},
        {"no final end", noEnd},
        {"empty list", {}},
        {"negative indents",
         CommandListBuilder().AddRaw({179, 2}, -3).AddRaw({401, 0}, -1).AddRaw({498}, -3).AddRaw({499}, -1).Build()},
        {"jump over unbalanced loops",
         CommandListBuilder().Add({498}).Add({213}, {"L"}).AddRaw({498}, 2).Add({170}).Add({212}, {"L"}).Build()},
        {"argument past the count", CommandListBuilder().Add({179}).Add({180}).Add({280}).Add({173}).Build()},
    };
    for (const Case& c : cases) {
        SetUp();
        StartMain(c.list, 0);
        // A list that never ends would keep its commands pointer or log a step limit report, and
        // either one fails the checks below.
        RunFrames(4);
        EXPECT_EQ(Main().commands, nullptr) << c.name;
        EXPECT_TRUE(Errors().empty()) << c.name;
    }
}

TEST_F(Core, MainInterpreterStartsEventsInOrder) {
    // Increments instead of assignments, so an event started twice would show 2.
    SetMapEvents(1, {CommandListBuilder().Add(IncVarCmd(1)).Build(), CommandListBuilder().Add(IncVarCmd(2)).Build()});
    CurrentMap.events[1].startFlag = 1;
    CurrentMap.events[0].startFlag = 1;
    RunFrame();
    EXPECT_EQ(Var(1), 1);
    EXPECT_EQ(Var(2), 1);  // the second one starts in the same frame after the first ends
}

TEST_F(Core, DownloadTokenHoldsTheInterpreterWhileItsDownloadRuns) {
    StartMain(CommandListBuilder().Add(SetVarCmd(1, 1)).Build());
    Main().downloadPending = 7;
    CurrentDownload.running = true;
    CurrentDownload.waitToken = 7;
    RunFrames(2);
    EXPECT_EQ(Var(1), 0);
    // Once the download stops, the same frame drops the token and already runs the list.
    CurrentDownload.running = false;
    RunFrame();
    EXPECT_EQ(Main().downloadPending, 0);
    EXPECT_EQ(Var(1), 1);
}

TEST_F(Core, RegisterRefusesCodesOutsideTheTables) {
    // 260 (download) sits between the two tables; its neighbours do not.
    EXPECT_FALSE(RegisterCommandHandler(253, &Game_Interpreter::CommandWait, CommandAfter::Next));
    EXPECT_FALSE(RegisterCommandHandler(261, &Game_Interpreter::CommandWait, CommandAfter::Next));
    EXPECT_FALSE(RegisterCommandHandler(-2, &Game_Interpreter::CommandWait, CommandAfter::Next));
}

}  // namespace
