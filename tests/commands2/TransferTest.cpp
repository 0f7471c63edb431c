// Transfer, sound, screen colour and the transition run.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "../interpreter/Harness.h"
#include "TransitionFrames.h"
#include "game/base/InputState.h"
#include "game/data/BasicData.h"
#include "game/map/Game_Map.h"
#include "game/map/Game_Player.h"
#include "game/screen/MessageWindow.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SoundManager.h"
#include "game/screen/SystemState.h"

namespace TransferTest {
namespace {

constexpr int32_t kVar = 2000000;

class TransferFixture : public InterpreterTest {
protected:
    std::vector<std::string> soundCalls;
    void SetUp() override {
        InterpreterTest::SetUp();
        GameSoundManager = SoundManager();
        soundCalls.clear();
        SoundRequestLog = &soundCalls;
        GameSystemState.messages.pendingMessage.clear();
        ScreenState& s = GameScreenState;
        s.toneCurrent[0] = s.toneCurrent[1] = s.toneCurrent[2] = 0;
        s.toneTarget[0] = s.toneTarget[1] = s.toneTarget[2] = 0;
        s.toneFramesTotal = 0;
        s.toneFramesLeft = -1;
        s.flashColor[0] = s.flashColor[1] = s.flashColor[2] = s.flashFramesLeft = s.flashFramesTotal = 0;
    }
    void TearDown() override {
        SoundRequestLog = nullptr;
        GameSystemState.messages.pendingMessage.clear();
        InterpreterTest::TearDown();
    }
    void RunOne(std::vector<int32_t> args, std::vector<std::string> strings = {}) {
        StartMain(CommandListBuilder().Add(std::move(args), std::move(strings)).Build());
        RunFrame();
    }
};

TEST_F(TransferFixture, PartyDestinations) {
    struct Case {
        std::vector<int32_t> args;
        int32_t var1;
        int32_t map, x, y;
    };
    const Case cases[] = {
        {{130, -1, 3, 4, -1}, 0, 5, 6, 8},
        {{130, -1, 3, 4, -1, 1}, 0, 5, 3, 4},
        {{130, -1, 3, 4, 9}, 0, 9, 6, 8},
        {{130, kVar + 1, 3, 4, 9}, -2, 5, 6, 8},  // the party through a variable stays on this map
        {{130, -1, kVar + 2, -2000000000, 5}, 0, 5, INT32_MAX, INT32_MIN},
    };
    for (const Case& c : cases) {
        SetUp();
        SetMapEvents(5, {{}});
        SetVar(1, c.var1);
        SetVar(2, 2000000000);
        GamePlayer.facing = 4;
        RunOne(c.args);
        const SystemState& s = GameSystemState;
        EXPECT_EQ(s.pendingTransfer, 1) << c.args[1] << " " << c.args[2];
        EXPECT_EQ(s.transferMapId, c.map) << c.args[2];
        EXPECT_EQ(s.transferX, c.x) << c.args[2];
        EXPECT_EQ(s.transferY, c.y) << c.args[2];
        EXPECT_EQ(s.transferDirection, 4);
    }
}

TEST_F(TransferFixture, CharactersAndWaitingTransfers) {
    // -2 as stored moves this event; a variable holding -1 does too; -1000 moves nobody.
    SetMapEvents(1, {{}, {}});
    CurrentMap.data.header.width = CurrentMap.data.header.height = 20;
    SetVar(1, -1);
    SetVar(2, -1000);
    StartMain(CommandListBuilder()
                  .Add({130, -2, 3, 4, -1})
                  .Add({130, kVar + 2, 9, 9, -1})
                  .Build(),
              1);
    RunFrame();
    EXPECT_EQ(CurrentMap.events[1].x, 6);
    EXPECT_EQ(CurrentMap.events[1].y, 8);
    StartMain(CommandListBuilder().Add({130, kVar + 1, 5, 7, -1, 1}).Build(), 1);
    RunFrame();
    EXPECT_EQ(CurrentMap.events[1].x, 5);
    EXPECT_EQ(CurrentMap.events[1].y, 7);
    EXPECT_EQ(GameSystemState.pendingTransfer, 0);

    // A second party transfer waits until the first was carried out.
    GameSystemState.pendingTransfer = 1;
    GameSystemState.transferX = 99;
    StartMain(CommandListBuilder().Add({130, -1, 1, 1, -1}).Add({121, kVar + 3, 1, 0, 0}).Build());
    RunFrames(3);
    EXPECT_EQ(GameSystemState.transferX, 99);
    EXPECT_EQ(Var(3), 0);
    GameSystemState.pendingTransfer = 0;
    RunFrame();
    EXPECT_EQ(GameSystemState.transferX, 2);
    EXPECT_EQ(Var(3), 0);  // one frame of waiting after the transfer
    RunFrame();
    EXPECT_EQ(Var(3), 1);
}

TEST_F(TransferFixture, TransferTransitions) {
    SetMapEvents(1, {{}});
    GameSystemState.transitionFrames = 30;
    GameSystemState.transitionPlainFade = 3;
    GameSystemState.messages.pendingMessage = "open";
    GameSystemState.messages.windowShown = true;  // the window shows it
    RunOne({130, -1, 1, 1, -1, 0x20});
    EXPECT_TRUE(GameSystemState.transferWaitsForTransition);
    EXPECT_FALSE(GameSystemState.transitionActive);

    SetUp();
    SetMapEvents(1, {{}});
    GameSystemState.transitionFrames = 30;
    GameSystemState.transitionPlainFade = 3;
    RunOne({130, -1, 1, 1, -1, 0x10});
    EXPECT_FALSE(GameSystemState.transferWaitsForTransition);
    EXPECT_TRUE(GameSystemState.transitionActive);
    EXPECT_EQ(GameSystemState.transitionKind, 3);
    EXPECT_EQ(GameSystemState.transitionFramesLeft, 30);
}

// A parallel event's transfer with a transition while the main event shows
// a window: a message or a choice window without a message both keep the
// transition from starting; the move is made all the same. A window the main
// event sets up in the same frame is not on the screen yet when a parallel
// common event (which runs after it) transfers: that transition starts.
TEST_F(TransferFixture, AnOpenMessageOrChoiceWindowKeepsTheTransitionFromStarting) {
    struct Case {
        const char* window;
        std::vector<EventCommand> main;
        bool sameFrame;  // the transfer in a parallel common event of the window's first frame
        bool transition;
    };
    const std::vector<EventCommand> message = CommandListBuilder().Add({101}, {"open"}).Build();
    const std::vector<EventCommand> choices = CommandListBuilder().Add({102, 2}, {"a", "b"}).Build();
    const Case cases[] = {
        {"none", {}, false, true},
        {"message", message, false, false},
        {"choices alone", choices, false, false},
        {"none, common event", {}, true, true},
        {"message set up in the frame", message, true, true},
        {"choices set up in the frame", choices, true, true},
    };
    const std::vector<EventCommand> transfer = CommandListBuilder().Add({130, -1, 1, 1, -1, 0x10}).Build();
    for (const Case& c : cases) {
        SetUp();
        // The windows as the game starts them: nothing placed or opening
        // from the case before.
        GameMessageWindow.positioned = false;
        GameChoiceWindow.openDelay = 0;
        GameSystemState.transitionFrames = 30;
        GameSystemState.transitionPlainFade = 3;
        if (c.sameFrame) {
            SetCommonEvents({transfer});
            CommonEventTable[0].startByte = 0x23;  // parallel, always
            SetMapEvents(1, {});
            StartMain(c.main);
            RunFrame();
        } else {
            SetMapEvents(1, {transfer});
            StartMain(c.main);
            RunFrame();
            CurrentMap.events[0].pages[0].triggerType = 2;
            CurrentMap.events[0].activePage = -1;
            CurrentMap.events[0].Refresh();
            RunFrame();
        }
        EXPECT_EQ(GameSystemState.pendingTransfer, 1) << c.window;
        EXPECT_EQ(GameSystemState.transitionActive, c.transition) << c.window;
        EXPECT_EQ(GameSystemState.messages.windowShown, !c.main.empty()) << c.window;
    }
}

// The player's input comes after the parallel events in both frame orders
// and before the windows' update: in the frame a parallel event sets up a
// message or choices, the window is not on screen yet, so the direction held
// still starts a step; from the next frame on the open window holds the
// player. A message of the main event holds him at once (it is busy). So do
// choices that open in the frame after the event's message was closed by
// another event's close command.
TEST_F(TransferFixture, APlayerStepsInTheFrameAParallelEventSetsUpAWindow) {
    struct Case {
        const char* window;
        bool parallel;
        std::vector<EventCommand> list;
        bool steps;  // the step starts in the window's first frame
        bool closedFirst = false;  // the list's message is closed before the window watched
    };
    const std::vector<EventCommand> message = CommandListBuilder().Add({101}, {"open"}).Build();
    const std::vector<EventCommand> choices = CommandListBuilder().Add({102, 2}, {"a", "b"}).Build();
    const std::vector<EventCommand> messageThenChoices =
        CommandListBuilder().Add({101}, {"open"}).Add({121, kVar + 1, 1, 0, 0}).Add({102, 2}, {"a", "b"}).Build();
    const Case cases[] = {
        {"parallel message", true, message, true},
        {"parallel choices", true, choices, true},
        {"main event's message", false, message, false},
        {"parallel choices after its closed message", true, messageThenChoices, true, true},
    };
    for (bool inputAfterMove : {true, false}) {
        // Data of editor version 231 and later: moves, events, then the
        // input alone; earlier data: events, then input and moves together.
        auto frame = [&] {
            CurrentMap.Update();
            if (inputAfterMove) GamePlayer.Update(false, true);
            Main().Update();
            CurrentMap.UpdateParallelInterpreters();
            GamePlayer.Update(true, !inputAfterMove);
            GameChoiceWindow.Update();
            GameMessageWindow.Update();
        };
        for (const Case& c : cases) {
            const std::string label = std::string(c.window) + (inputAfterMove ? ", input after the moves" : "");
            SetUp();
            GameMessageWindow.positioned = false;
            GameChoiceWindow.openDelay = 0;
            SetCommonEvents({c.parallel ? c.list : std::vector<EventCommand>{}});
            CommonEventTable[0].startByte = c.parallel ? 0x23 : 0;  // parallel, always
            SetMapEvents(1, {});
            // A 20 x 15 map of passable chips.
            CurrentMap.data.header.width = 20;
            CurrentMap.data.header.height = 15;
            for (TileLayer& layer : CurrentMap.data.layers) layer.assign(20, std::vector<int32_t>(15, 100000));
            for (auto& column : CurrentMap.data.layers[0]) std::fill(column.begin(), column.end(), 0);
            CurrentMap.chipAttributes.assign(200, 0);
            CurrentMap.terrainTags.assign(200, 0);
            if (GameBasicData.settingBytes.size() < 3) GameBasicData.settingBytes.resize(3);
            GameBasicData.settingBytes[2] = 4;  // four movement directions
            // A step takes one frame, so that the next frame's input could act.
            if (GameBasicData.numberSettings.size() < 14) GameBasicData.numberSettings.resize(14);
            GameBasicData.numberSettings[13] = 10000;
            GamePlayer.moveSpeed = 6;
            GamePlayer.MoveTo(10, 8, 1);
            const int32_t x0 = GamePlayer.x;
            if (!c.parallel) StartMain(c.list);
            if (c.closedFirst) {
                frame();  // the message opens
                StartMain(CommandListBuilder().Add({105}).Build());
                // It closes once its opening delay has run.
                for (int i = 0; i < 60 && GameSystemState.messages.windowShown; ++i) frame();
                ASSERT_FALSE(GameSystemState.messages.windowShown) << label;
                ASSERT_EQ(Var(1), 0) << label;
            }
            const GameInputState held = CurrentInput;
            CurrentInput.ActRight = 1;
            CurrentInput.Direction4 = CurrentInput.Direction8 = 6;
            frame();
            EXPECT_EQ(GamePlayer.x != x0, c.steps) << label;
            const int32_t x1 = GamePlayer.x;
            EXPECT_TRUE(GameSystemState.messages.windowShown) << label;
            frame();
            EXPECT_FALSE(GamePlayer.IsMoving()) << label;
            EXPECT_EQ(GamePlayer.x, x1) << label << ": no input while the window is open";
            CurrentInput = held;
        }
    }
}

TEST_F(TransferFixture, ExecuteTransitionWaitsForARunningOne) {
    GameSystemState.transitionActive = true;
    StartMain(CommandListBuilder().Add({162}).Add({121, kVar + 1, 1, 0, 0}).Build());
    RunFrames(2);
    EXPECT_EQ(Var(1), 0);
    GameSystemState.transitionActive = false;
    GameSystemState.transitionFrames = 12;
    RunFrame();
    EXPECT_TRUE(GameSystemState.transitionActive);
    EXPECT_FALSE(GameSystemState.transitionStartFlag);
    EXPECT_EQ(GameSystemState.transitionFramesTotal, 12);
    EXPECT_EQ(Var(1), 1);

    // The count starts with the command, from the screen it captured; once
    // the frames are spent the next drawn frame ends it, and a new one may
    // start.
    EXPECT_EQ(GameSystemState.transitionCounter, 12);
    EXPECT_EQ(GameSystemState.transitionFramesLeft, 12);
    GameSystemState.DrawTransition();
    EXPECT_TRUE(GameSystemState.transitionActive);
    GameSystemState.transitionFramesLeft = -1;
    GameSystemState.DrawTransition();
    EXPECT_FALSE(GameSystemState.transitionActive);
    EXPECT_EQ(GameSystemState.transitionKind, -1);
    RunOne({162});
    EXPECT_TRUE(GameSystemState.transitionActive);

    // A screen captured by 161 is not captured again.
    SetUp();
    GameSystemState.transitionStartFlag = true;
    RunOne({162});
    EXPECT_TRUE(GameSystemState.transitionActive);
}

// A transfer whose transition holds events holds them for that transition
// only: after it has run out, a transfer with a plain transition, and the
// transition command without the hold, let the next command run while their
// fade still shows.
TEST_F(TransferFixture, ATransfersHoldEndsWithItsTransition) {
    SetMapEvents(1, {{}});
    GameSystemState.transitionFrames = 10;
    StartMain(CommandListBuilder().Add({130, -1, 1, 1, -1, 0x20}).Add({121, kVar + 1, 1, 0, 0}).Build());
    int frames = 0;
    for (; GameSystemState.transitionActive || frames == 0; ++frames) {
        RunFrame();
        if (GameSystemState.transitionActive) {
            EXPECT_EQ(Var(1), 0) << frames;
        }
        TransitionFrame();
    }
    EXPECT_EQ(frames, 10);
    RunFrames(2);  // the transfer's frame of waiting, then the next command
    EXPECT_EQ(Var(1), 1);

    const std::vector<int32_t> starts[] = {{130, -1, 2, 2, -1, 0x10}, {162}};
    for (const std::vector<int32_t>& start : starts) {
        StartMain(CommandListBuilder().Add(start).Add({121, kVar + 2, 1, 0, 0}).Build());
        SetVar(2, 0);
        for (int i = 0; i < 3; ++i) {
            RunFrame();
            TransitionFrame();
        }
        EXPECT_TRUE(GameSystemState.transitionActive) << start[0];
        EXPECT_EQ(Var(2), 1) << start[0];
        while (GameSystemState.transitionActive) TransitionFrame();
    }

    // The held transfer's own transition still holds to its end.
    StartMain(CommandListBuilder().Add({130, -1, 3, 3, -1, 0x20}).Add({121, kVar + 3, 1, 0, 0}).Build());
    for (int i = 0; i < 3; ++i) {
        RunFrame();
        TransitionFrame();
    }
    EXPECT_TRUE(GameSystemState.transitionActive);
    EXPECT_EQ(Var(3), 0);
}

TEST_F(TransferFixture, SoundRequests) {
    struct Case {
        std::vector<int32_t> args;
        std::string name;
        int32_t byNameResult;
        int32_t var1;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {{140, 0x0500, 20}, "", -1, 0, {"Play 0 5 20 0 -1"}},
        {{140, 0x0320, 0, 0, 250}, "", -1, 0, {"Play 2 3 0 250 -1"}},
        {{140, 0x1000001, 0, kVar + 1}, "", -1, 7, {"Load 0 7"}},
        {{140, 0x1000012, 0, kVar + 1}, "", -1, -1, {}},
        {{140, 0x1000000, 4, kVar + 1}, "", -1, -1, {"Play 0 -1 4 0 -1"}},
        {{140, 0x2000000, 10, 0, 0, 0, 0, 1000}, "INITIALIZE", -10, 0, {"PlayByName 0 10 1000 100 100 0 INITIALIZE"}},
        {{140, 0x2000020, 3, 0, 0, 50, 0, 1}, "se.ogg", 4, 0,
         {"PlayByName 2 3 0 50 100 0 se.ogg", "Play 2 0 3 0 1"}},  // slot 0: no sound types here
        {{140, 0x2000003}, "x", 0, 0, {"PlayByName 0 0 0 100 100 0 x", "FreeIdle 0"}},
    };
    for (const Case& c : cases) {
        SetUp();
        SetVar(1, c.var1);
        RunOne(c.args, c.name.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.name});
        EXPECT_EQ(soundCalls, c.calls) << std::hex << c.args[1];
    }
    SetUp();
    RunOne({140, 0x0003});
    EXPECT_EQ(soundCalls, std::vector<std::string>{"FreeIdle 0"});
}

TEST_F(TransferFixture, ScreenColourAndFlash) {
    struct Case {
        std::vector<int32_t> args;
        bool flash;
        int32_t r, g, b, frames;
    };
    const Case cases[] = {
        {{151, 0x646464, 0}, false, 0, 0, 0, 1},
        {{151, 0x1000000 | 50 << 16 | 0 << 8 | 200, 9}, true, 510, 0, 128, 10},
        {{151, 0, -5, kVar + 2, kVar + 3, 0}, false, 255, -255, -255, 1},
        {{151, 0x1000000, kVar + 4, kVar + 2, 100, kVar + 3}, true, 510, 255, 0, 32767},
        {{151, 0, kVar + 1, 150, 100, 50}, false, 127, 0, -127, 8},
    };
    for (const Case& c : cases) {
        SetUp();
        SetVar(1, 7);
        SetVar(2, 2000000000);
        SetVar(3, -2000000000);
        SetVar(4, 2000000000);
        GameScreenState.toneCurrent[0] = 40;
        RunOne(c.args);
        const ScreenState& s = GameScreenState;
        if (c.flash) {
            EXPECT_EQ(s.flashColor[0], c.r) << std::hex << c.args[1];
            EXPECT_EQ(s.flashColor[1], c.g);
            EXPECT_EQ(s.flashColor[2], c.b);
            EXPECT_EQ(s.flashFramesTotal, c.frames);
            EXPECT_EQ(s.flashFramesLeft, c.frames);
            EXPECT_EQ(s.toneFramesTotal, 0);
        } else {
            EXPECT_EQ(s.toneTarget[0], c.r) << std::hex << c.args[1];
            EXPECT_EQ(s.toneTarget[1], c.g);
            EXPECT_EQ(s.toneTarget[2], c.b);
            EXPECT_EQ(s.toneOrigin[0], 40);
            EXPECT_EQ(s.toneFramesTotal, c.frames);
            EXPECT_EQ(s.toneFramesLeft, c.frames);
            EXPECT_EQ(s.flashFramesTotal, 0);
        }
    }
}

TEST_F(TransferFixture, ToneMovesToItsTargetFrameByFrame) {
    RunOne({151, 100 << 16 | 0 << 8 | 200, 3});
    std::vector<int32_t> reds, greens;
    for (int i = 0; i < 6; ++i) {
        GameScreenState.UpdateTone();
        reds.push_back(GameScreenState.toneCurrent[0]);
        greens.push_back(GameScreenState.toneCurrent[1]);
    }
    EXPECT_EQ(reds, (std::vector<int32_t>{0, 64, 128, 192, 255, 255}));
    EXPECT_EQ(greens, (std::vector<int32_t>{0, -64, -128, -192, -255, -255}));
    EXPECT_EQ(GameScreenState.toneCurrent[2], 0);
    EXPECT_EQ(GameScreenState.toneFramesLeft, -1);

    RunOne({151, 0x1000000 | 0x646464, 2});
    GameScreenState.UpdateTone();
    EXPECT_EQ(GameScreenState.flashFramesLeft, 2);
    GameScreenState.UpdateTone();
    GameScreenState.UpdateTone();
    GameScreenState.UpdateTone();
    EXPECT_EQ(GameScreenState.flashFramesLeft, 0);
}

}  // namespace

}  // namespace TransferTest
