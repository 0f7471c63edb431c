// Key input, simulated input and input permissions.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../interpreter/Harness.h"
#include "Source/Library/Main/DxInput.h"
#include "game/base/InputState.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/screen/ScreenState.h"
#include "game/shell/Input.h"

namespace KeyInputTest {
namespace {

constexpr int32_t kVar = 2000000;

class KeyInput : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        // System values live in the screen state's slots.
        GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
        GameVariables->variableSets[0].assign(100, 0);
        GameVariables->stringVariables.assign(100, std::string());
        ResetGameInputState();
        GameVariables->SetSystemValue(15, 16);
        GameVariables->SetSystemValue(16, 5);
    }
    void TearDown() override {
        ResetGameInputState();
        GameVariables->SetSystemValue(59, 0);
        GameVariables->SetSystemValue(60, 0);
        InterpreterTest::TearDown();
    }
    // Runs one key input into variable 1 (after setting it to -99).
    int32_t ReadOnce(int32_t options, int32_t arg3 = 0) {
        SetVar(1, -99);
        StartMain(CommandListBuilder().Add({123, kVar + 1, options, arg3}).Build());
        RunFrame();
        return Var(1);
    }
};

TEST_F(KeyInput, ImmediateReadsOfEveryDevice) {
    // Nothing held: the basic keys, keyboard and pad give 0, and 0 is stored.
    EXPECT_EQ(ReadOnce(0x0070 | 1), 0);
    EXPECT_EQ(ReadOnce(0x0100), 0);
    EXPECT_EQ(ReadOnce(0x0200), 0);
    CurrentInput.Confirm = 1;
    CurrentInput.Direction8 = 9;
    EXPECT_EQ(ReadOnce(0x0010 | 2), 10);
    EXPECT_EQ(ReadOnce(0x0020 | 2), 9);
    CurrentInput.Keys[0x1E] = 1;  // A
    CurrentInput.Keys[28] = 1;    // Enter never counts in a scan
    EXPECT_EQ(ReadOnce(0x0100), 0x1E + 100);
    EXPECT_EQ(ReadOnce(0x1100, 28 + 100), 28 + 100);  // asked for by code it does
    CurrentInput.PadButtons = 0x40;
    EXPECT_EQ(ReadOnce(0x0200), 303);
    CurrentInput.MouseRight = 1;
    CurrentInput.MouseX = 77;
    EXPECT_EQ(ReadOnce(0x0330), 21);
    EXPECT_EQ(ReadOnce(0x0301), 77);
}

TEST_F(KeyInput, AnalogAndHatTables) {
    struct Case {
        int32_t x, y, hat, resolved;
        int32_t options;
        int32_t expected;
    };
    const Case cases[] = {
        {0, 1000, -1, -1, 0x0403, 900},    // stick straight down
        {0, 0, -1, -1, 0x0403, 0},         // centred
        {1000, 0, -1, -1, 0x0403, 0},      // right
        {-1000, 0, -1, -1, 0x0403, 1800},  // left
        {0, -1000, -1, -1, 0x0403, 2700},  // up
        {300, 400, -1, -1, 0x0404, 500},
        {0, 0, -1, -1, 0x0409, -3},        // no trigger on the pad
        {0, 0, 4500, 0, 0x0502, 9},
        {0, 0, -1, -1, 0x0502, 0},
        {0, 0, 4500, 9000, 0x0501, 6},
        {0, 0, 22500, 18000, 0x0507, 2},
        {0, 0, 31500, 0, 0x0508, 4},
        {0, 0, 9000, 9000, 0x0503, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        CurrentInput.StickX = c.x;
        CurrentInput.StickY = c.y;
        CurrentInput.LeftTrigger = -1;
        CurrentInput.HatAngle = c.hat;
        CurrentInput.HatResolved = c.resolved;
        EXPECT_EQ(ReadOnce(c.options), c.expected) << std::hex << c.options << std::dec << " " << c.x << "," << c.y
                                                   << " hat " << c.hat;
    }
}

TEST_F(KeyInput, TouchNumberPastThePointsGivesMinusOne) {
    VoDov::TouchInputRecord record{};
    record.PointCount = 2;
    record.Points[0] = {0, -7, 30, 40, 0, {}};
    record.Points[1] = {0, 8, 50, 60, 0, {}};
    ASSERT_EQ(VoDov::RecordTouchInput(&record), 0);
    WindowMagnification = 1;
    EXPECT_EQ(ReadOnce(0x0601, 0), 30);
    EXPECT_EQ(ReadOnce(0x0603, 0), 7);
    EXPECT_EQ(ReadOnce(0x0602, 1), 60);
    EXPECT_EQ(ReadOnce(0x0601, 2), -1);
    record.PointCount = 0;
    VoDov::RecordTouchInput(&record);
}

TEST_F(KeyInput, WaitingNeedsAFreshPress) {
    // The decide key is held from before the command: the wait goes on.
    CurrentInput.Confirm = 1;
    CurrentInput.ConfirmFrames = 3;
    SetVar(1, -99);
    StartMain(CommandListBuilder().Add({123, kVar + 1, 0x0090}).Add({121, kVar + 2, 7, 0, 0}).Build());
    RunFrames(2);
    EXPECT_EQ(Var(1), -99);
    EXPECT_TRUE(Main().waitingForKeyInput);
    CurrentInput.Confirm = 0;
    CurrentInput.ConfirmFrames = 0;
    RunFrame();
    EXPECT_EQ(Var(1), -99);
    CurrentInput.Confirm = 1;
    CurrentInput.ConfirmPressed = 1;
    CurrentInput.ConfirmFrames = 1;
    RunFrame();
    EXPECT_EQ(Var(1), 10);
    EXPECT_FALSE(Main().waitingForKeyInput);
    EXPECT_EQ(Var(2), 0);  // the next command runs in the next frame
    CurrentInput.ConfirmPressed = 0;
    RunFrame();
    EXPECT_EQ(Var(2), 7);
}

// A wait for a pad button keeps the first button held when it began. While
// that one is held the scan ends at it, so a button pressed meanwhile does
// not count; once it is let go, any held button counts, pressed anew or
// not. A wait for one button that is held at the start goes on until it is
// let go and pressed again; a wait for another button takes that one.
TEST_F(KeyInput, APadWaitHoldsOnTheButtonItStartedWith) {
    struct Case {
        const char* what;
        int32_t button;                // 0: any button
        uint32_t start;                // held when the command runs
        std::vector<uint32_t> frames;  // held in the frames after it
        int32_t expected;              // variable 1 then; -99 still waiting
    };
    const Case cases[] = {
        {"any: a new button while the first is held", 0, 0x10, {0x10 | 0x40, 0x10 | 0x40}, -99},
        {"any: then the first let go", 0, 0x10, {0x10 | 0x40, 0x40}, 303},
        {"any: a second button held since the start", 0, 0x10 | 0x40, {0x10 | 0x40, 0x40}, 303},
        {"any: nothing held at the start", 0, 0, {0x40}, 303},
        {"301: held since the start", 301, 0x10, {0x10, 0x10}, -99},
        {"301: let go and pressed again", 301, 0x10, {0, 0x10}, 301},
        {"303: another button held at the start", 303, 0x10, {0x10 | 0x40}, 303},
    };
    for (const Case& c : cases) {
        SetUp();
        CurrentInput.PadButtons = c.start;
        SetVar(1, -99);
        StartMain(CommandListBuilder().Add({123, kVar + 1, c.button ? 0x1280 : 0x0280, c.button}).Build());
        RunFrame();
        EXPECT_EQ(Var(1), -99) << c.what;
        for (uint32_t held : c.frames) {
            CurrentInput.PadButtons = held;
            RunFrame();
        }
        EXPECT_EQ(Var(1), c.expected) << c.what;
    }
}

TEST_F(KeyInput, DecideRepeatsWhenTheSystemValueAsks) {
    // Held since before the command: a repeat tick counts only with system
    // value 59 at 1, and a held decide key holds the direction repeats back.
    struct Case {
        int32_t value59;
        int32_t frames;  // the decide key held for so many frames
        int32_t options;
        int32_t expected;
    };
    const Case cases[] = {
        {1, 16, 0x0090, 10}, {1, 21, 0x0090, 10}, {1, 17, 0x0090, -99},
        {0, 16, 0x0090, -99}, {1, 17, 0x0091, -99}, {0, 17, 0x0091, 6},
    };
    for (const Case& c : cases) {
        SetUp();
        GameVariables->SetSystemValue(59, c.value59);
        CurrentInput.Confirm = 1;
        CurrentInput.ConfirmFrames = c.frames;
        CurrentInput.Direction4 = 6;
        CurrentInput.Direction4Repeat = 6;
        SetVar(1, -99);
        StartMain(CommandListBuilder().Add({123, kVar + 1, c.options}).Build());
        RunFrame();
        EXPECT_EQ(Var(1), c.expected) << c.value59 << " " << c.frames << " " << std::hex << c.options;
    }
}

TEST_F(KeyInput, DirectionItemsHeldAndPressed) {
    struct Case {
        int32_t options;
        uint8_t up, upPressed, down;
        int32_t repeat4, repeat8, vertical, verticalRepeat;
        int32_t expected;  // -99: the wait goes on
    };
    const Case cases[] = {
        {0x0083, 1, 1, 0, 0, 0, 0, 0, 8},   // up newly pressed
        {0x0083, 1, 0, 0, 8, 0, 0, 0, 8},   // up held at a repeat
        {0x0083, 1, 0, 0, 0, 0, 0, 0, -99}, // up held between repeats
        {0x0084, 1, 1, 0, 8, 0, 0, 0, -99}, // down is asked for
        {0x0082, 0, 0, 0, 0, 9, 0, 0, 9},
        {0x0087, 0, 0, 1, 0, 0, 2, 2, 2},
        {0x0087, 0, 0, 1, 0, 0, 2, 0, -99},
        {0x0004, 0, 0, 1, 0, 0, 2, 0, 2},   // not waiting: held
        {0x0007, 1, 0, 0, 0, 0, 8, 0, 8},
        {0x0003, 0, 0, 1, 0, 0, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        CurrentInput.Up = c.up;
        CurrentInput.UpPressed = c.upPressed;
        CurrentInput.Down = c.down;
        CurrentInput.Direction4Repeat = c.repeat4;
        CurrentInput.Direction8Repeat = c.repeat8;
        CurrentInput.Vertical = c.vertical;
        CurrentInput.VerticalRepeat = c.verticalRepeat;
        EXPECT_EQ(ReadOnce(c.options), c.expected) << std::hex << c.options << std::dec << " up " << int{c.up};
    }
}

TEST_F(KeyInput, WaitingForAnyKeyIgnoresTheStartKeyAndEnter) {
    // A pressed in the frame the command starts; Enter and Space too.
    CurrentInput.Keys[0x1E] = 1;
    CurrentInput.Keys[28] = 1;
    CurrentInput.Keys[57] = 1;
    SetVar(1, -99);
    StartMain(CommandListBuilder().Add({123, kVar + 1, 0x0180}).Build());
    RunFrame();
    EXPECT_EQ(Var(1), -99);
    // The input pass of the next frame: these keys were down before.
    std::copy(std::begin(CurrentInput.Keys), std::end(CurrentInput.Keys), CurrentInput.PrevKeys);
    RunFrame();
    EXPECT_EQ(Var(1), -99);  // held, not new
    CurrentInput.Keys[0x30] = 1;  // B newly down
    RunFrame();
    EXPECT_EQ(Var(1), 0x30 + 100);
}

TEST_F(KeyInput, SimulatedInputAndPermissions) {
    // 125 kind 1 with 50: key 0 (the clamp) held for one update.
    SetVar(5, 50);
    StartMain(CommandListBuilder()
                  .Add({125, 0x10000000, kVar + 5})
                  .Add({125, 0x00000081})
                  .Add({125, 0x2000001C, 12, 34})
                  .Build());
    RunFrame();
    EXPECT_EQ(CurrentInput.VirtualKeys[0], 1);
    EXPECT_EQ(CurrentInput.VirtualConfirm, 1);
    EXPECT_EQ(CurrentInput.VirtualUp, 1);
    EXPECT_EQ(CurrentInput.VirtualCancel, 0);
    EXPECT_EQ(CurrentInput.VirtualMouseMiddle, 1);
    EXPECT_EQ(CurrentInput.ForcedMouseX, 12);
    EXPECT_EQ(CurrentInput.ForcedMouseY, 34);
    EXPECT_EQ(CurrentInput.ForcedWheel, 12);
    RawInputReading nothing;
    UpdateInputFrom(nothing);
    EXPECT_EQ(CurrentInput.VirtualKeys[0], 0);
    EXPECT_EQ(CurrentInput.ForcedMouseX, NotForced);

    // 126 kind 0 with 0x101: decide readable by commands, not acting in the game.
    SetUp();
    StartMain(CommandListBuilder()
                  .Add({126, 0x00000101})
                  .Add({126, 0x00000202})
                  .Add({126, 0x10000100, 130})
                  .Add({126, 0x10000102})
                  .Build());
    RunFrame();
    EXPECT_EQ(CurrentInput.AllowConfirm, 1);
    EXPECT_EQ(CurrentInput.ActConfirm, 0);
    EXPECT_EQ(CurrentInput.AllowCancel, 0);
    EXPECT_EQ(CurrentInput.ActCancel, 0);
    EXPECT_EQ(CurrentInput.AllowSub, 1);
    EXPECT_EQ(CurrentInput.ActSub, 1);
    EXPECT_EQ(CurrentInput.KeyPermission[30], 0);
    EXPECT_EQ(CurrentInput.KeyPermission[31], 1);
    EXPECT_EQ(CurrentInput.AllowPad, 0);
    EXPECT_EQ(CurrentInput.AllowMouse, 1);
    StartMain(CommandListBuilder().Add({126, 0x10000003}).Add({126, 0x10000100, -1}).Build());
    RunFrame();
    EXPECT_EQ(CurrentInput.AllowPad, 1);
    EXPECT_EQ(CurrentInput.KeyPermission[31], 0);
}

// What 126 forbids to the game's own handling stops the player's steps and
// the action key, while the keys stay readable unless 0x200 is set.
TEST_F(KeyInput, GamePermissionsStopThePlayerAndTheActionKey) {
    struct Case {
        int32_t word;  // argument 1 of 126, kind 0
        int32_t direction;
        uint8_t decide;
        bool moves, starts;
    };
    const Case cases[] = {
        {0x010, 2, 0, true, false},  {0x110, 2, 0, false, false}, {0x210, 2, 0, false, false},
        {0x120, 2, 0, true, false},  {0x001, 0, 1, false, true},  {0x101, 0, 1, false, false},
        {0x201, 0, 1, false, false}, {0x102, 0, 1, false, true},
    };
    for (const Case& c : cases) {
        SetUp();
        if (GameBasicData.settingBytes.size() < 3) GameBasicData.settingBytes.resize(3);
        GameBasicData.settingBytes[2] = 4;  // four movement directions
        SetMapEvents(1, {CommandListBuilder().Add({0}).Build()});
        MapData& d = CurrentMap.data;
        for (TileLayer& layer : d.layers) layer.assign(20, std::vector<int32_t>(15, 100000));
        for (auto& column : d.layers[0]) std::fill(column.begin(), column.end(), 0);
        CurrentMap.chipAttributes.assign(200, 0);
        Game_Event& front = CurrentMap.events[0];
        front.x = 12, front.y = 10;
        front.realX = 12 * 64, front.realY = 10 * 64;
        front.graphicName = "e.png";
        GamePlayer.MoveTo(10, 10, 1);
        GamePlayer.facing = 6;
        StartMain(CommandListBuilder().Add({126, c.word}).Build());
        RunFrame();
        ASSERT_TRUE(MainInterpreterIdle());
        CurrentInput.Direction4 = CurrentInput.Direction8 = c.direction;
        CurrentInput.ConfirmPressed = c.decide;
        GamePlayer.Update(true, false);
        EXPECT_EQ(GamePlayer.y != 10, c.moves) << std::hex << c.word;
        EXPECT_EQ(front.startFlag != 0, c.starts) << std::hex << c.word;
    }
}

}  // namespace

}  // namespace KeyInputTest
