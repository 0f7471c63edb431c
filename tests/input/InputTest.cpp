#include "game/shell/Input.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "game/base/Random.h"
#include "game/base/ShellState.h"
#include "game/screen/KeySettings.h"
#include "game/screen/ScreenState.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

constexpr int KUp = 0xC8, KDown = 0xD0, KLeft = 0xCB, KRight = 0xCD, KZ = 0x2C, KX = 0x2D, KReturn = 0x1C;

RawInputReading Keys(std::initializer_list<int> down) {
    RawInputReading r;
    r.WindowActive = true;
    for (uint32_t& pov : r.Analog.Pov) pov = VoDov::PovCentred;
    for (int k : down) r.Keys[k] = 1;
    return r;
}

class GameInput : public ::testing::Test {
protected:
    void SetUp() override {
        ReplayPlayback = false;
        ReplayPlaybackStopped = false;
        GameScreenState = ScreenState();
        UseScreen(640, 480, 1, 60);
        ResetGameInputState();
        CurrentReplay = ReplayState();
    }
    void TearDown() override { UseScreen(640, 480, 1, 60); }
    // The shape the start-up gives a game: its size times the magnification,
    // and the frame step of its frame rate.
    static void UseScreen(int32_t width, int32_t height, int32_t magnification, int32_t frameRate) {
        ScreenWidth = width * magnification;
        ScreenHeight = height * magnification;
        WindowMagnification = magnification;
        FrameStep = 60 / frameRate;
    }
    const GameInputState& s = CurrentInput;
};

// Each row is a sequence of passes (the keys held in each) and the winners
// expected after the last pass.
struct WinnerCase {
    const char* name;
    std::vector<std::vector<int>> passes;
    int32_t vertical, horizontal, eight, four;
};

TEST_F(GameInput, DirectionWinners) {
    const WinnerCase cases[] = {
        {"up then down", {{KUp}, {KUp, KDown}}, 2, 0, 2, 2},
        {"down released", {{KUp}, {KUp, KDown}, {KUp}}, 8, 0, 8, 8},
        {"both in one pass", {{KUp, KDown}}, 2, 0, 2, 2},
        {"up and right", {{KUp}, {KUp, KRight}}, 8, 6, 9, 6},
        {"right then up", {{KRight}, {KUp, KRight}}, 8, 6, 9, 8},
        {"left released to up", {{KUp}, {KUp, KLeft}, {KUp}}, 8, 0, 8, 8},
        {"numeric pad", {{0x50, 0x4B}}, 2, 4, 1, 4},
        {"nothing", {{}}, 0, 0, 0, 0},
    };
    for (const WinnerCase& c : cases) {
        ResetGameInputState();
        for (const auto& pass : c.passes) {
            RawInputReading r = Keys({});
            for (int k : pass) r.Keys[k] = 1;
            UpdateInputFrom(r);
        }
        EXPECT_EQ(s.Vertical, c.vertical) << c.name;
        EXPECT_EQ(s.Horizontal, c.horizontal) << c.name;
        EXPECT_EQ(s.Direction8, c.eight) << c.name;
        EXPECT_EQ(s.Direction4, c.four) << c.name;
    }
}

TEST_F(GameInput, RepeatTiming) {
    struct Case {
        int32_t frameRate;
        std::vector<int> fires;  // passes (0-based) where the repeat field is set
    } cases[] = {
        {60, {0, 16, 21, 26, 31}},
        {30, {0, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}},
    };
    for (const Case& c : cases) {
        ResetGameInputState();
        UseScreen(640, 480, 1, c.frameRate);
        std::vector<int> fired;
        for (int pass = 0; pass < 32; ++pass) {
            UpdateInputFrom(Keys({KDown}));
            if (s.Direction4Repeat == 2) fired.push_back(pass);
            EXPECT_EQ(s.Direction4Pressed, pass == 0 ? 2 : 0);
        }
        EXPECT_EQ(fired, c.fires) << c.frameRate;
    }
}

TEST_F(GameInput, ConfirmRepeatPulse) {
    std::vector<int> fired;
    for (int pass = 0; pass < 22; ++pass) {
        UpdateInputFrom(Keys({KZ}));
        if (s.ConfirmRepeatPulse) fired.push_back(pass);
    }
    // Frames held count from 1 on the first pass.
    EXPECT_EQ(fired, (std::vector<int>{15, 20}));
    EXPECT_EQ(s.ConfirmFrames, 22);
}

TEST_F(GameInput, HatTrustAndDiagonals) {
    RawInputReading r = Keys({});
    r.Analog.Pov[0] = 0;
    CurrentInput.HatTrusted = 0;  // off-centre at start
    UpdateInputFrom(r);
    EXPECT_EQ(s.Up, 0);
    r.Analog.Pov[0] = VoDov::PovCentred;
    UpdateInputFrom(r);
    EXPECT_EQ(s.HatTrusted, 1);
    r.Analog.Pov[0] = 4500;
    UpdateInputFrom(r);
    EXPECT_EQ(s.Up, 1);
    EXPECT_EQ(s.Right, 1);
    EXPECT_EQ(s.Direction8, 9);

    struct Case {
        uint32_t last, angle;
        int32_t resolved;
    } cases[] = {{0, 4500, 9000},      {9000, 4500, 0},      {18000, 13500, 9000}, {0, 13500, 18000},
                 {18000, 22500, 27000}, {27000, 22500, 18000}, {0, 31500, 27000},   {27000, 31500, 0}};
    for (const Case& c : cases) {
        r.Analog.Pov[0] = c.last;
        UpdateInputFrom(r);
        r.Analog.Pov[0] = c.angle;
        UpdateInputFrom(r);
        EXPECT_EQ(s.HatResolved, c.resolved) << c.last << " " << c.angle;
        EXPECT_EQ(s.HatLastStraight, static_cast<int32_t>(c.last));
    }
    GameScreenState.inputFlag134 = 0;  // the hat is not used
    r.Analog.Pov[0] = 0;
    UpdateInputFrom(r);
    EXPECT_EQ(s.Up, 0);

    // A hat held back by a wait reads centred to the game, but it has not
    // come back to centre: one off centre from the start earns no trust.
    GameScreenState.inputFlag134 = 1;
    CurrentInput.HatTrusted = 0;
    HoldBackHeldInput();
    UpdateInputFrom(r);
    EXPECT_EQ(s.HatTrusted, 0);
    r.Analog.Pov[0] = 4500;
    UpdateInputFrom(r);
    EXPECT_EQ(s.Right, 0);
}

TEST_F(GameInput, TriggersSticksAndPadButtons) {
    RawInputReading r = Keys({});
    r.PadHasXInput = true;
    r.XInput.LeftTrigger = 10;
    r.XInput.RightTrigger = 9;
    r.PadButtons = 0x10;
    r.Analog.Y = -50;
    UpdateInputFrom(r);
    EXPECT_EQ(s.PadButtons, 0x4010u);
    EXPECT_EQ(s.LeftTrigger, 10);
    EXPECT_EQ(s.RightTrigger, 9);
    EXPECT_EQ(s.Fourth, 1);
    EXPECT_EQ(s.Confirm, 1);
    EXPECT_EQ(s.Up, 1);

    r.PadHasXInput = false;
    r.Analog.Y = -49;
    UpdateInputFrom(r);
    EXPECT_EQ(s.LeftTrigger, -1);
    EXPECT_EQ(s.PadButtons, 0x10u);
    EXPECT_EQ(s.Up, 0);

    CurrentInput.AllowPad = 0;
    r.Analog.Y = -1000;
    UpdateInputFrom(r);
    EXPECT_EQ(s.PadButtons, 0u);
    EXPECT_EQ(s.StickY, 0);
    EXPECT_EQ(s.Up, 0);
    EXPECT_EQ(s.HatAngle, -1);
}

TEST_F(GameInput, MouseInGamePixels) {
    UseScreen(320, 240, 2, 60);
    struct Case {
        int32_t x, y;
        uint32_t buttons;
        int32_t gameX, gameY;
        uint8_t left;
    } passes[] = {
        {639, 479, 0, 319, 239, 0},
        {700, 100, 1, 320, 50, 0},   // pressed outside: not held
        {100, 100, 1, 50, 50, 1},    // inside
        {900, -20, 1, 320, 0, 1},    // dragged outside: still held
        {900, -20, 0, 320, 0, 0},
    };
    for (const Case& c : passes) {
        RawInputReading r = Keys({});
        r.MouseX = c.x;
        r.MouseY = c.y;
        r.MouseButtons = c.buttons;
        UpdateInputFrom(r);
        EXPECT_EQ(s.MouseX, c.gameX) << c.x;
        EXPECT_EQ(s.MouseY, c.gameY) << c.y;
        EXPECT_EQ(s.MouseLeft, c.left) << c.x;
        EXPECT_EQ(s.RawMouseX, c.x);
    }
    CurrentInput.ForcedMouseX = 20;
    UpdateInputFrom(Keys({}));
    EXPECT_EQ(s.MouseX, 10);
    UpdateInputFrom(Keys({}));
    EXPECT_EQ(s.MouseX, 0);  // forcing lasts one pass; the reading is at 0

    // A pass that does not read the mouse (window inactive, or the mouse not
    // allowed) keeps the position where it was: it does not halve again.
    RawInputReading r = Keys({});
    r.MouseX = 639;
    r.MouseY = 479;
    UpdateInputFrom(r);
    for (int pass = 0; pass < 2; ++pass) {
        RawInputReading inactive = Keys({});
        inactive.WindowActive = false;
        UpdateInputFrom(inactive);
        EXPECT_EQ(s.MouseX, 319) << pass;
        EXPECT_EQ(s.MouseY, 239) << pass;
    }
    CurrentInput.AllowMouse = 0;
    UpdateInputFrom(Keys({}));
    EXPECT_EQ(s.MouseX, 319);
    EXPECT_EQ(s.MouseY, 239);
}

// With the show-cursor setting 0 (system value 74) the pass hides the
// pointer over the game screen and shows it above it or while inactive.
TEST_F(GameInput, ShowCursorSettingZeroHidesThePointerOverTheScreen) {
    GameScreenState.mouseCursorVisible = 0;
    struct Case {
        bool active;
        int32_t y;
        int visible;
    } cases[] = {{true, 100, 0}, {true, -5, 1}, {true, 0, 0}, {false, 100, 1}};
    VoDov::SetMouseCursorVisible(1);
    for (const Case& c : cases) {
        RawInputReading r = Keys({});
        r.WindowActive = c.active;
        r.MouseY = c.y;
        UpdateInputFrom(r);
        EXPECT_EQ(VoDov::GetMouseCursorVisible(), c.visible) << c.active << " " << c.y;
    }
    VoDov::SetMouseCursorVisible(1);
}

TEST_F(GameInput, WheelNeedsTwoActivePasses) {
    RawInputReading r = Keys({});
    r.WheelDelta = 2;
    UpdateInputFrom(r);
    EXPECT_EQ(s.Wheel, 0);
    UpdateInputFrom(r);
    EXPECT_EQ(s.Wheel, 0);
    UpdateInputFrom(r);
    EXPECT_EQ(s.Wheel, 2);
}

TEST_F(GameInput, PermissionsAndVirtualInputs) {
    CurrentInput.AllowUp = 0;
    CurrentInput.KeyPermission[KZ] = 0;
    UpdateInputFrom(Keys({KUp, KZ}));
    EXPECT_EQ(s.Up, 0);
    EXPECT_EQ(s.Keys[KZ], 0);
    EXPECT_EQ(s.RawKeys[KZ], 1);
    EXPECT_EQ(s.Confirm, 0);

    CurrentInput.VirtualUp = 1;
    CurrentInput.VirtualKeys[KX] = 1;
    UpdateInputFrom(Keys({}));
    EXPECT_EQ(s.Up, 1);
    EXPECT_EQ(s.Cancel, 1);
    UpdateInputFrom(Keys({}));
    EXPECT_EQ(s.Up, 0);  // virtual inputs last one pass
    EXPECT_EQ(s.Cancel, 0);

    CurrentInput.AllowConfirm = 0;
    UpdateInputFrom(Keys({KReturn}));
    EXPECT_EQ(s.Confirm, 0);
    EXPECT_EQ(s.Enter, 1);

    RawInputReading inactive = Keys({KDown, 0x3C, 0xDB});
    inactive.WindowActive = false;
    UpdateInputFrom(inactive);
    EXPECT_EQ(s.Down, 0);
    EXPECT_EQ(s.FunctionHeld[2], 0);
    EXPECT_EQ(s.WindowsKey, 1);  // read from the raw table
}

TEST_F(GameInput, FunctionKeysAndF10Release) {
    UpdateInputFrom(Keys({0x44}));
    EXPECT_EQ(s.FunctionPressed[10], 1);
    UpdateInputFrom(Keys({0x44}));
    EXPECT_EQ(s.FunctionPressed[10], 0);
    EXPECT_EQ(s.FunctionHeld[10], 1);
    UpdateInputFrom(Keys({}));
    EXPECT_EQ(s.F10Released, 1);
}

TEST_F(GameInput, RecordsAndReplaysPasses) {
    Random(2, 77);
    StartReplayPass();
    std::vector<std::vector<int>> passes;
    for (int i = 0; i < 300; ++i) passes.push_back(i % 50 < 20 ? std::vector<int>{KUp, KZ} : std::vector<int>{KLeft});
    std::vector<int32_t> directions;
    for (const auto& p : passes) {
        RawInputReading r = Keys({});
        for (int k : p) r.Keys[k] = 1;
        UpdateInputFrom(r);
        directions.push_back(s.Direction8 * 10 + s.Confirm);
    }
    FlushReplayRun();
    ReplayState recorded = CurrentReplay;
    ResetGameInputState();
    CurrentReplay = recorded;
    ReplayPlayback = true;
    StartReplayPass();
    EXPECT_EQ(Random(1, 0), 77u);
    for (size_t i = 0; i < passes.size(); ++i) {
        UpdateInputFrom(Keys({}));
        ASSERT_EQ(s.Direction8 * 10 + s.Confirm, directions[i]) << i;
    }
    ReplayPlayback = false;
}

// A wait for the player holds back every input down at the pass after it:
// each kind of input the record holds reads as let go there, with all the
// record makes of it (a direction, a button of the game, a value), for as
// long as it stays down; let go for one pass, its next press is a press. The
// pad's word carries the directions of the stick and hat as the library
// gives them.
TEST_F(GameInput, AHeldBackInputReadsLetGoUntilItIsPressedAgain) {
    using Reading = void (*)(RawInputReading&);
    using Reads = bool (*)(const GameInputState&);
    const struct {
        const char* name;
        Reading press;
        Reads down, pressed;
    } cases[] = {
        {"key", [](RawInputReading& r) { r.Keys[KReturn] = 1; },
         [](const GameInputState& s) { return s.Confirm || s.Enter || s.Keys[KReturn] || s.RawKeys[KReturn]; },
         [](const GameInputState& s) { return s.ConfirmPressed && s.EnterPressed; }},
        {"arrow key", [](RawInputReading& r) { r.Keys[KUp] = 1; },
         [](const GameInputState& s) { return s.Up || s.Direction4 != 0 || s.Keys[KUp]; },
         [](const GameInputState& s) { return s.UpPressed && s.Direction4Pressed == 8; }},
        {"mouse button", [](RawInputReading& r) { r.MouseButtons = 1; },
         [](const GameInputState& s) { return bool(s.MouseLeft); },
         [](const GameInputState& s) { return bool(s.MouseLeftPressed); }},
        {"pad button", [](RawInputReading& r) { r.PadButtons = 0x10; },
         [](const GameInputState& s) { return s.Confirm || (s.PadButtons & 0x10); },
         [](const GameInputState& s) { return bool(s.ConfirmPressed); }},
        {"trigger",
         [](RawInputReading& r) {
             r.PadHasXInput = true;
             r.XInput.LeftTrigger = 255;
         },
         [](const GameInputState& s) { return s.Fourth || (s.PadButtons & 0x4000) || s.LeftTrigger > 0; },
         [](const GameInputState& s) { return s.FourthPressed && s.LeftTrigger == 255; }},
        {"hat",
         [](RawInputReading& r) {
             r.Analog.Pov[0] = 0;
             r.PadButtons = 8;
         },
         [](const GameInputState& s) { return s.Up || s.HatAngle != -1 || s.PadButtons != 0; },
         [](const GameInputState& s) { return s.UpPressed && s.Direction4Pressed == 8 && s.HatAngle == 0; }},
        {"stick past the dead zone",
         [](RawInputReading& r) {
             r.Analog.Y = -1000;
             r.PadButtons = 8;
         },
         [](const GameInputState& s) { return s.Up || s.StickY != 0 || s.PadButtons != 0; },
         [](const GameInputState& s) { return s.UpPressed && s.Direction8Pressed == 8 && s.StickY == -1000; }},
        {"second stick", [](RawInputReading& r) { r.Analog.Rx = 1000; },
         [](const GameInputState& s) { return s.StickRx != 0 || s.PadAnalog.Rx != 0; },
         [](const GameInputState& s) { return s.StickRx == 1000; }},
        {"pad's z axis", [](RawInputReading& r) { r.Analog.Z = -1000; },
         [](const GameInputState& s) { return s.StickZ != 0; },
         [](const GameInputState& s) { return s.StickZ == -1000; }},
        {"button of the pad's table", [](RawInputReading& r) { r.Analog.Buttons[3] = 0x80; },
         [](const GameInputState& s) { return s.PadAnalog.Buttons[3] != 0; },
         [](const GameInputState& s) { return s.PadAnalog.Buttons[3] == 0x80; }},
        {"button of the XInput state",
         [](RawInputReading& r) {
             r.PadHasXInput = true;
             r.XInput.Buttons[12] = 1;
         },
         [](const GameInputState& s) { return s.PadXInput.Buttons[12] != 0; },
         [](const GameInputState& s) { return s.PadXInput.Buttons[12] == 1; }},
        {"raw stick of the XInput state",
         [](RawInputReading& r) {
             r.PadHasXInput = true;
             r.XInput.ThumbLY = 32767;
         },
         [](const GameInputState& s) { return s.PadXInput.ThumbLY != 0; },
         [](const GameInputState& s) { return s.PadXInput.ThumbLY == 32767; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetGameInputState();
        RawInputReading rest = Keys({}), held = rest;
        rest.MouseX = held.MouseX = rest.MouseY = held.MouseY = 10;
        c.press(held);
        UpdateInputFrom(rest);
        HoldBackHeldInput();
        for (int pass = 0; pass < 3; ++pass) {
            UpdateInputFrom(held);
            EXPECT_FALSE(c.down(s)) << "held, pass " << pass;
            EXPECT_FALSE(c.pressed(s)) << "held, pass " << pass;
        }
        UpdateInputFrom(rest);
        EXPECT_FALSE(c.down(s));
        UpdateInputFrom(held);
        EXPECT_TRUE(c.down(s)) << "pressed again";
        EXPECT_TRUE(c.pressed(s)) << "pressed again";
    }
}

// A direction of the hat or stick held back stays so while the hat rolls on
// or the stick moves: the direction it moves to is a new press at once.
TEST_F(GameInput, AHeldBackHatOrStickPressesOnlyTheDirectionItMovesTo) {
    const auto hat = [](uint32_t angle) {
        RawInputReading r = Keys({});
        r.Analog.Pov[0] = angle;
        return r;
    };
    const auto stick = [](int32_t x, int32_t y) {
        RawInputReading r = Keys({});
        r.Analog.X = x;
        r.Analog.Y = y;
        return r;
    };
    const struct {
        const char* name;
        RawInputReading held, moved;
        int32_t direction8;  // after the move, the new direction only
        int32_t pressed4;
    } cases[] = {
        {"hat up, rolled to up and right", hat(0), hat(4500), 6, 6},
        {"hat up and right, rolled to right", hat(4500), hat(9000), 0, 0},
        {"hat up, rocked to down", hat(0), hat(18000), 2, 2},
        {"stick right, flicked to the left", stick(1000, 0), stick(-1000, 0), 4, 4},
        {"stick right, turned to up and right", stick(1000, 0), stick(1000, -1000), 8, 8},
        // A stick gives a direction beyond 49, but the wait ends as soon as
        // it leaves the centre: a push still on its way out when the wait
        // ends is held back until it comes back.
        {"stick on its way out at 49, pushed on", stick(0, -49), stick(0, -1000), 0, 0},
        {"stick at 50, pushed on", stick(0, -50), stick(0, -1000), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetGameInputState();
        UpdateInputFrom(Keys({}));
        HoldBackHeldInput();
        UpdateInputFrom(c.held);
        EXPECT_EQ(s.Direction8, 0);
        UpdateInputFrom(c.moved);
        EXPECT_EQ(s.Direction8, c.direction8);
        EXPECT_EQ(s.Direction4Pressed, c.pressed4);
    }
}

// A wait for the player that polls the record owns its passes. They read the
// player (not the simulated inputs the events left for the game's next pass,
// nor a replay) and go into no replay record. After the wait the record is
// the frame's own again, and the next pass finds presses against the frame:
// the answer, still held, is no press; the event's simulated down is; a key
// first pressed after the wait is a press at once.
TEST_F(GameInput, AWaitsPassesAreItsOwn) {
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "a replay playing" : "recording");
        ResetGameInputState();
        CurrentReplay = ReplayState();
        for (int i = 0; i < 3; ++i) UpdateInputFrom(Keys({KLeft}));
        FlushReplayRun();
        for (int i = 0; i < 9; ++i) CurrentReplay.Append(1, 0x04);  // left, a pass a run
        ReplayPlayback = playing;
        UpdateInputFrom(Keys({KRight}));  // the frame's own pass
        CurrentInput.VirtualDown = 1;     // an event's for the next pass
        const GameInputState frame = CurrentInput;
        const ReplayState replay = CurrentReplay;
        {
            const InputOwnedByWait wait;
            UpdateInputFrom(Keys({KRight}));
            EXPECT_EQ(s.Right, 0) << "held from before the wait";
            EXPECT_EQ(s.Down, 0) << "the event's";
            EXPECT_EQ(s.Left, 0) << "the replay's";
            UpdateInputFrom(Keys({}));
            UpdateInputFrom(Keys({KReturn}));
            EXPECT_EQ(s.ConfirmPressed, 1) << "the answer";
        }
        EXPECT_EQ(CurrentReplay.Codes, replay.Codes);
        EXPECT_EQ(CurrentReplay.RunCount, replay.RunCount);
        EXPECT_EQ(CurrentReplay.PlaybackPosition, replay.PlaybackPosition);
        EXPECT_EQ(CurrentReplay.PlaybackFrames, replay.PlaybackFrames);
        EXPECT_EQ(s.Direction8, frame.Direction8);
        EXPECT_EQ(s.Direction4Pressed, frame.Direction4Pressed);
        EXPECT_EQ(s.Confirm, 0);
        EXPECT_EQ(s.ConfirmPressed, 0);
        EXPECT_EQ(s.VirtualDown, 1);
        if (!playing) {
            UpdateInputFrom(Keys({KReturn}));
            EXPECT_EQ(s.ConfirmPressed, 0) << "the answer, still held";
            EXPECT_EQ(s.Confirm, 0) << "the answer, still held";
            EXPECT_EQ(s.DownPressed, 1) << "the event's";
            UpdateInputFrom(Keys({KUp}));
            EXPECT_EQ(s.UpPressed, 1) << "pressed after the wait";
        }
        ReplayPlayback = false;
    }
}

// The library counts a stick or a trigger as pushed as soon as it leaves the
// dead zone: its button word shows the stick's direction there, and the wait
// for any key ends on it. So the push that ends a wait is often still on its
// way out at the pass after it, short of where it gives a direction; pushed
// on, it is still the push that ended the wait, and it moves no one until it
// comes back.
TEST_F(GameInput, APushStillOnItsWayOutWhenTheWaitEndsIsHeldBack) {
    using Reading = void (*)(RawInputReading&);
    using Reads = bool (*)(const GameInputState&);
    const struct {
        const char* name;
        Reading leaving, pushed;
        Reads acts;
    } cases[] = {
        {"stick",
         [](RawInputReading& r) {
             r.Analog.Y = -30;
             r.PadButtons = 8;
         },
         [](RawInputReading& r) {
             r.Analog.Y = -1000;
             r.PadButtons = 8;
         },
         [](const GameInputState& s) { return s.Up || s.Direction8 != 0 || s.StickY != 0; }},
        {"trigger",
         [](RawInputReading& r) {
             r.PadHasXInput = true;
             r.XInput.LeftTrigger = 45;
             r.Analog.Z = 32;
         },
         [](RawInputReading& r) {
             r.PadHasXInput = true;
             r.XInput.LeftTrigger = 255;
             r.Analog.Z = 1000;
         },
         [](const GameInputState& s) { return s.Fourth || s.LeftTrigger > 0 || s.StickZ != 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetGameInputState();
        RawInputReading rest = Keys({}), leaving = rest, pushed = rest;
        c.leaving(leaving);
        c.pushed(pushed);
        UpdateInputFrom(rest);
        HoldBackHeldInput();
        UpdateInputFrom(leaving);
        for (int pass = 0; pass < 3; ++pass) {
            UpdateInputFrom(pushed);
            EXPECT_FALSE(c.acts(s)) << "pushed on, pass " << pass;
        }
        UpdateInputFrom(rest);
        UpdateInputFrom(pushed);
        EXPECT_TRUE(c.acts(s)) << "pushed again";
    }
}

TEST(KeyCodes, Assignment) {
    ScreenState k;
    SetKeyAssignment(144, 1, 1, &k);  // Z to cancel while confirm holds Z
    EXPECT_EQ(k.keyAssign2, 144);
    EXPECT_EQ(k.keyAssign1, 145);
    SetKeyAssignment(321, 0, 0, &k);
    EXPECT_EQ(k.padAssign1, 0x10);
    SetKeyAssignment(99, 0, 1, &k);
    EXPECT_EQ(k.keyAssign1, 145);
    SetKeyAssignment(302, 0, 0, &k);  // button 2 to confirm: cancel takes button 1
    EXPECT_EQ(k.padAssign1, 0x20);
    EXPECT_EQ(k.padAssign2, 0x10);
    EXPECT_EQ(GetKeyAssignment(0, 0, &k), 302);
    EXPECT_EQ(GetKeyAssignment(1, 1, &k), 144);
    SetKeyAssignment(320, 2, 0, &k);
    EXPECT_EQ(GetKeyAssignment(2, 0, &k), 0);
    EXPECT_EQ(GetKeyAssignment(3, 1, &k), 0);
}

TEST(KeyCodes, Names) {
    EXPECT_EQ(GetKeyName(13), "???");
    EXPECT_EQ(GetKeyName(125), GetKeyName(43));
    EXPECT_EQ(GetKeyName(2), "1");
    EXPECT_EQ(GetKeyName(11), "0");
    EXPECT_EQ(GetKeyName(200), "↑");
    EXPECT_EQ(GetKeyName(210), "???");
    GameScreenState = ScreenState();
    EXPECT_EQ(GetKeyAssignName(0, 1), "Z");
    EXPECT_EQ(GetKeyAssignName(5, 0), "");
    // The names that are message rows follow the game's language.
    const int32_t language = MessageLanguage;
    struct Case {
        int32_t language;
        const char* button2;
        const char* leftShift;
        const char* semicolon;
    } cases[] = {{0, "ボタン2", "左Shift", ";"}, {1, "Button2", "Left Shift", ";"}};
    for (const Case& c : cases) {
        MessageLanguage = c.language;
        EXPECT_EQ(GetKeyAssignName(1, 0), c.button2);
        EXPECT_EQ(GetKeyName(42), c.leftShift);
        EXPECT_EQ(GetKeyName(39), c.semicolon);
    }
    MessageLanguage = language;
}

TEST(KeyCodes, FindPressed) {
    ResetGameInputState();
    RawInputReading r = Keys({KReturn, 0x2A, 0x1E});
    UpdateInputFrom(r);
    int32_t slot = 0;
    EXPECT_EQ(FindPressedKeyCode(0, 1, &slot, 0), 0x1E + 100);
    UpdateInputFrom(r);
    EXPECT_EQ(FindPressedKeyCode(0, 1, &slot, 0), 0);  // held, not newly down
    EXPECT_EQ(FindPressedKeyCode(0, 0, &slot, 0), 0x1E + 100);
    EXPECT_EQ(FindPressedKeyCode(0, 0, &slot, 0x1E + 100), 0x1E + 100);

    CurrentInput.PadButtons = 0x40 | 0x20;
    slot = 0;
    EXPECT_EQ(FindPressedPadCode(1, 0, &slot, 0), 302);
    EXPECT_EQ(FindPressedPadCode(1, 0, &slot, 0), 0);  // remembered
    EXPECT_EQ(FindPressedPadCode(0, 0, &slot, 303), 303);
    EXPECT_EQ(FindPressedPadCode(0, 0, &slot, 301), 0);
    EXPECT_EQ(FindPressedPadCode(0, 0, &slot, 316), 0);
}

TEST(KeyCodes, StoppedPlaybackSkipsThePass) {
    ResetGameInputState();
    ReplayPlayback = true;
    ReplayPlaybackStopped = true;
    CurrentInput.VirtualUp = 1;
    UpdateInput();
    EXPECT_EQ(CurrentInput.Up, 0);
    EXPECT_EQ(CurrentInput.VirtualUp, 1);
    ReplayPlayback = ReplayPlaybackStopped = false;
}

}  // namespace
