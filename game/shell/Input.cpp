#include "game/shell/Input.h"

#include "Source/Library/Main/Windows/DxWindow.h"
#include "game/base/Random.h"
#include "game/base/ShellState.h"
#include "game/screen/ScreenState.h"

#include <cstring>

namespace {

// DirectInput key codes the pass looks at.
enum : int {
    KeyEscape = 0x01, KeyBack = 0x0E, KeyReturn = 0x1C, KeyLCtrl = 0x1D, KeyLShift = 0x2A, KeyRShift = 0x36,
    KeyLAlt = 0x38, KeySpace = 0x39, KeyF1 = 0x3B, KeyF11 = 0x57, KeyF12 = 0x58, KeyScroll = 0x46,
    KeyPad8 = 0x48, KeyPad4 = 0x4B, KeyPad6 = 0x4D, KeyPad2 = 0x50, KeyPad0 = 0x52, KeyKanji = 0x94,
    KeyPadEnter = 0x9C, KeyRCtrl = 0x9D, KeySysRq = 0xB7, KeyRAlt = 0xB8, KeyPause = 0xC5, KeyUp = 0xC8,
    KeyLeft = 0xCB, KeyRight = 0xCD, KeyDown = 0xD0, KeyInsert = 0xD2, KeyLWin = 0xDB, KeyRWin = 0xDC,
};

struct PassMemory {
    uint8_t Up, Down, Left, Right;
    int32_t Direction8;
    uint8_t Live[4], Game[4];
    uint8_t Ctrl, Shift, PrintScreen, Enter, WindowsKey, Escape;
    uint8_t Function[13];
    bool ActiveBefore[2];
    int32_t HoldCounter;
    bool PadStarted;
    // The inputs a wait for the player holds back, until each is let go.
    uint8_t HeldBackKeys[256];
    uint32_t HeldBackMouse, HeldBackPad;
};
PassMemory Memory{};

bool RepeatFires(int32_t count, int32_t delay, int32_t interval) {
    return count == delay || (count > delay && (count - delay) % interval == 0);
}

uint8_t Edge(uint8_t now, uint8_t before) { return now && !before ? 1 : 0; }

constexpr uint32_t kLeftTriggerBit = 0x4000, kRightTriggerBit = 0x8000;

// Takes out of a reading the inputs a wait for the player holds back: on the
// pass after the wait asked, everything down then; an input let go is seen
// again from its next press.
RawInputReading WithoutHeldBack(const RawInputReading& reading) {
    RawInputReading r = reading;
    const bool take = TakeHoldBackRequest();
    for (int i = 0; i < 256; ++i) {
        if (take) Memory.HeldBackKeys[i] = r.Keys[i] != 0;
        else if (r.Keys[i] == 0) Memory.HeldBackKeys[i] = 0;
        if (Memory.HeldBackKeys[i]) r.Keys[i] = 0;
    }
    Memory.HeldBackMouse = take ? r.MouseButtons : Memory.HeldBackMouse & r.MouseButtons;
    r.MouseButtons &= ~Memory.HeldBackMouse;
    // The pad's triggers count as the buttons the pass makes of them.
    uint32_t pad = r.PadButtons;
    if (r.PadHasXInput && r.XInput.LeftTrigger > 9) pad |= kLeftTriggerBit;
    if (r.PadHasXInput && r.XInput.RightTrigger > 9) pad |= kRightTriggerBit;
    Memory.HeldBackPad = take ? pad : Memory.HeldBackPad & pad;
    r.PadButtons &= ~Memory.HeldBackPad;
    if (Memory.HeldBackPad & kLeftTriggerBit) r.XInput.LeftTrigger = 0;
    if (Memory.HeldBackPad & kRightTriggerBit) r.XInput.RightTrigger = 0;
    return r;
}

}  // namespace

void ResetGameInputState() {
    GameInputState& s = CurrentInput;
    std::memset(&s, 0, sizeof s);
    std::memset(s.KeyPermission, 1, sizeof s.KeyPermission);
    s.AllowConfirm = s.AllowCancel = s.AllowSub = s.AllowUp = s.AllowDown = s.AllowLeft = s.AllowRight = 1;
    s.AllowMove = s.AllowMouse = s.AllowPad = 1;
    s.ActConfirm = s.ActCancel = s.ActSub = s.ActUp = s.ActDown = s.ActLeft = s.ActRight = 1;
    s.ForcedMouseX = s.ForcedMouseY = s.ForcedWheel = NotForced;
    s.HatAngle = s.HatLastStraight = s.HatResolved = -1;
    s.HatTrusted = 1;
    for (uint32_t& pov : s.PadAnalog.Pov) pov = VoDov::PovCentred;
    Memory = PassMemory{};
}

void ResetGameGlobals() {
    GameInputState& s = CurrentInput;
    // No direction of the last game was pressed last in this one: opposite
    // directions held across the reset give none until one changes.
    s.WinUp = s.WinDown = s.WinLeft = s.WinRight = 0;
    s.Wheel = 0;
    s.MouseMoveX = s.MouseMoveY = 0;
    s.PrintScreen = s.PrintScreenPressed = 0;
    s.PrevMouseX = s.PrevMouseY = 0;
    std::memset(s.Keys, 0, sizeof s.Keys);
    std::memset(s.PrevKeys, 0, sizeof s.PrevKeys);
    s.ConfirmRepeatPulse = s.CancelRepeatPulse = 0;
    s.ConfirmFrames = s.CancelFrames = 0;
    s.PadButtons = 0;
    s.VirtualConfirm = s.VirtualCancel = s.VirtualSub = s.VirtualUp = s.VirtualDown = s.VirtualLeft =
        s.VirtualRight = 0;
    std::memset(s.VirtualKeys, 0, sizeof s.VirtualKeys);
    s.VirtualMouseLeft = s.VirtualMouseMiddle = s.VirtualMouseRight = 0;
    s.VirtualWheel = 0;
    s.ForcedMouseX = s.ForcedMouseY = s.ForcedWheel = NotForced;
    std::memset(s.KeyPermission, 1, sizeof s.KeyPermission);
    s.AllowConfirm = s.AllowCancel = s.AllowSub = s.AllowUp = s.AllowDown = s.AllowLeft = s.AllowRight = 1;
    s.ActConfirm = s.ActCancel = s.ActSub = s.ActUp = s.ActDown = s.ActLeft = s.ActRight = 1;
    s.AllowMove = s.AllowMouse = s.AllowPad = 1;
    s.Escape = s.EscapePressed = 0;
    s.HatTrusted = 1;
    s.HatAngle = s.HatLastStraight = s.HatResolved = -1;
    s.StickX = s.StickY = s.StickRx = s.StickRy = 0;
    s.LeftTrigger = s.StickZ = 0;
}

void ReadRawInput(RawInputReading& r) {
    r = RawInputReading{};
    r.WindowActive = VoDov::IsWindowActive() != 0;
    if (!Memory.PadStarted) {
        VoDov::SetPadDeadZone(1, 0.15);
        Memory.PadStarted = true;
    }
    if (r.WindowActive && CurrentInput.AllowPad) {
        r.PadButtons = VoDov::GetJoypadButtons(1);
        VoDov::GetJoypadExtendedState(1, &r.Analog);
        r.PadHasXInput = VoDov::ReadXInputPadState(1, &r.XInput) == 0;
    } else {
        for (uint32_t& pov : r.Analog.Pov) pov = VoDov::PovCentred;
    }
    VoDov::GetAllKeyStates(r.Keys);
    int32_t x = 0, y = 0;
    VoDov::GetMousePosition(&x, &y);
    r.MouseX = x;
    r.MouseY = y;
    r.MouseButtons = VoDov::GetMouseButtons();
    r.WheelDelta = VoDov::GetMouseWheelDelta(1);
}

void UpdateInputFrom(const RawInputReading& reading) {
    const RawInputReading r = WithoutHeldBack(reading);
    GameInputState& s = CurrentInput;
    // The key settings are the game's own (saved with it); the screen's size
    // in screen pixels, its magnification and the frame step come from the
    // start-up.
    const ScreenState& k = GameScreenState;
    const int32_t screenWidth = ScreenWidth, screenHeight = ScreenHeight;
    const int32_t pixelScale = WindowMagnification;
    const bool active = r.WindowActive;
    const bool pad = active && s.AllowPad;

    // Pad 1.
    s.Up = s.Down = s.Left = s.Right = 0;
    s.Ctrl = s.Shift = 0;
    s.Escape = 0;
    if (pad) {
        s.PadButtons = r.PadButtons;
        s.PadAnalog = r.Analog;
        s.PadXInput = r.XInput;
        if (r.PadHasXInput) {
            if (r.XInput.LeftTrigger > 9) s.PadButtons |= kLeftTriggerBit;
            if (r.XInput.RightTrigger > 9) s.PadButtons |= kRightTriggerBit;
        }
        if (r.Analog.Pov[0] == VoDov::PovCentred) s.HatTrusted = 1;
    } else {
        std::memset(&s.PadAnalog, 0, sizeof s.PadAnalog);
        s.PadAnalog.Pov[0] = VoDov::PovCentred;
        std::memset(&s.PadXInput, 0, sizeof s.PadXInput);
        s.PadButtons = 0;
    }

    // Keyboard and sticks.
    std::memcpy(s.PrevKeys, s.Keys, 256);
    uint8_t table[256] = {};
    std::memcpy(s.RawKeys, r.Keys, 256);
    if (active) std::memcpy(table, r.Keys, 256);
    if (pad) {
        s.StickX = r.Analog.X;
        s.StickY = r.Analog.Y;
        s.StickZ = r.Analog.Z;
        s.StickRx = r.Analog.Rx;
        s.StickRy = r.Analog.Ry;
        s.LeftTrigger = r.PadHasXInput ? r.XInput.LeftTrigger : -1;
        s.RightTrigger = r.PadHasXInput ? r.XInput.RightTrigger : -1;
    } else {
        s.StickX = s.StickY = s.StickZ = s.StickRx = s.StickRy = 0;
        s.LeftTrigger = s.RightTrigger = -1;
    }

    // Hat: a diagonal resolves to the straight direction not held before.
    if (pad) {
        int32_t angle = r.Analog.Pov[0] == VoDov::PovCentred ? -1 : static_cast<int32_t>(r.Analog.Pov[0]);
        s.HatAngle = angle;
        if (angle >= 0 && angle % 9000 == 0) {
            s.HatLastStraight = s.HatResolved = angle;
        } else if (angle == 4500) {
            s.HatResolved = s.HatLastStraight == 0 ? 9000 : 0;
        } else if (angle == 13500) {
            s.HatResolved = s.HatLastStraight == 18000 ? 9000 : 18000;
        } else if (angle == 22500) {
            s.HatResolved = s.HatLastStraight == 18000 ? 27000 : 18000;
        } else if (angle == 31500) {
            s.HatResolved = s.HatLastStraight == 0 ? 27000 : 0;
        }
    } else {
        s.HatAngle = s.HatLastStraight = s.HatResolved = -1;
    }

    for (int i = 0; i < 256; ++i) s.Keys[i] = ((table[i] && s.KeyPermission[i] == 1) || s.VirtualKeys[i]) ? 1 : 0;
    s.Direction8 = s.Direction4 = 0;
    const uint8_t* key = s.Keys;
    auto keyOf = [&](int32_t code) { return code >= 100 && code <= 355 ? key[code - 100] : uint8_t(0); };

    const uint32_t confirmBit = static_cast<uint32_t>(k.padAssign1), cancelBit = static_cast<uint32_t>(k.padAssign2),
                   subBit = static_cast<uint32_t>(k.padAssign3);
    if (!ReplayPlayback) {
        const bool hat = s.HatTrusted && k.inputFlag134 && s.HatAngle >= 0;
        const int32_t a = s.HatAngle;
        const bool stick = k.inputFlag135 != 0;
        s.Up = s.VirtualUp || (active && s.AllowUp && ((stick && s.StickY < -49) || key[KeyUp] || key[KeyPad8])) ||
               (hat && (a <= 4500 || a >= 31500));
        s.Down = s.VirtualDown || (active && s.AllowDown && ((stick && s.StickY > 49) || key[KeyDown] || key[KeyPad2])) ||
                 (hat && a >= 13500 && a <= 22500);
        s.Left = s.VirtualLeft || (active && s.AllowLeft && ((stick && s.StickX < -49) || key[KeyLeft] || key[KeyPad4])) ||
                 (hat && a >= 22500 && a <= 31500);
        s.Right = s.VirtualRight ||
                  (active && s.AllowRight && ((stick && s.StickX > 49) || key[KeyRight] || key[KeyPad6])) ||
                  (hat && a >= 4500 && a <= 13500);

        // Mouse.
        s.MouseLeft = s.MouseRight = s.MouseMiddle = 0;
        s.MouseLeftPressed = s.MouseRightPressed = s.MouseMiddlePressed = 0;
        const bool mouse = active && s.AllowMouse;
        // Without a reading the pointer stays where it was, before clamping and
        // scaling: the scaled position would shrink again on every such pass.
        int32_t x = s.RawMouseX, y = s.RawMouseY;
        if (mouse) {
            x = r.MouseX;
            y = r.MouseY;
        }
        if (s.ForcedMouseX != NotForced) x = s.ForcedMouseX;
        if (s.ForcedMouseY != NotForced) y = s.ForcedMouseY;
        const bool inside = x >= 0 && x <= screenWidth && y >= 0 && y <= screenHeight;
        auto button = [&](uint8_t virtualFlag, uint32_t bit, uint8_t before) -> uint8_t {
            if (virtualFlag) return 1;
            return mouse && (r.MouseButtons & bit) && (inside || before) ? 1 : 0;
        };
        s.MouseLeft = button(s.VirtualMouseLeft, 1, s.MousePrevLeft);
        s.MouseRight = button(s.VirtualMouseRight, 2, s.MousePrevRight);
        s.MouseMiddle = button(s.VirtualMouseMiddle, 4, s.MousePrevMiddle);
        s.MouseLeftPressed = Edge(s.MouseLeft, s.MousePrevLeft);
        s.MouseRightPressed = Edge(s.MouseRight, s.MousePrevRight);
        s.MouseMiddlePressed = Edge(s.MouseMiddle, s.MousePrevMiddle);
        s.MousePrevLeft = s.MouseLeft;
        s.MousePrevRight = s.MouseRight;
        s.MousePrevMiddle = s.MouseMiddle;

        if (s.VirtualWheel) s.Wheel = s.ForcedWheel;
        else if (mouse) s.Wheel = Memory.ActiveBefore[0] && Memory.ActiveBefore[1] ? r.WheelDelta : 0;
        else s.Wheel = 0;

        s.RawMouseX = x;
        s.RawMouseY = y;
        if (k.mouseCursorVisible == 0) {
            if (!active) VoDov::SetMouseCursorVisible(1);
            else if (y < -1 && !VoDov::GetMouseCursorVisible()) VoDov::SetMouseCursorVisible(1);
            else if (y >= 0 && VoDov::GetMouseCursorVisible()) VoDov::SetMouseCursorVisible(0);
        }
        x = x < 0 ? 0 : (x > screenWidth ? screenWidth : x);
        y = y < 0 ? 0 : (y > screenHeight ? screenHeight : y);
        if (pixelScale > 1) {
            x /= pixelScale;
            y /= pixelScale;
        }
        s.MouseX = x;
        s.MouseY = y;
        s.MouseMoveX = x - s.PrevMouseX;
        s.MouseMoveY = y - s.PrevMouseY;
        s.PrevMouseX = x;
        s.PrevMouseY = y;

        // Modifiers.
        if (active) {
            s.Ctrl = key[KeyLCtrl] || key[KeyRCtrl];
            s.Shift = key[KeyLShift] || key[KeyRShift];
            s.PrintScreen = key[KeySysRq] || key[KeyScroll] || key[KeyPause];
            s.Alt = key[KeyLAlt] || key[KeyRAlt];
        } else {
            s.Ctrl = s.Shift = s.PrintScreen = s.Alt = 0;
        }
        s.CtrlPressed = Edge(s.Ctrl, Memory.Ctrl);
        s.ShiftPressed = Edge(s.Shift, Memory.Shift);
        s.PrintScreenPressed = Edge(s.PrintScreen, Memory.PrintScreen);
        Memory.Ctrl = s.Ctrl;
        Memory.Shift = s.Shift;
        Memory.PrintScreen = s.PrintScreen;
        s.Enter = key[KeyReturn];
        s.EnterPressed = Edge(s.Enter, Memory.Enter);
        Memory.Enter = s.Enter;
        s.WindowsKey = s.RawKeys[KeyLWin] || s.RawKeys[KeyRWin];
        s.WindowsKeyPressed = Edge(s.WindowsKey, Memory.WindowsKey);
        Memory.WindowsKey = s.WindowsKey;

        // Buttons.
        s.LiveConfirm = s.VirtualConfirm || (s.AllowConfirm && ((s.PadButtons & confirmBit) || keyOf(k.keyAssign1) ||
                                                                key[KeyReturn] || key[KeySpace] || key[KeyPadEnter]));
        s.LiveCancel = s.VirtualCancel || (s.AllowCancel && ((s.PadButtons & cancelBit) || keyOf(k.keyAssign2) ||
                                                             key[KeyPad0] || key[KeyInsert] || key[KeyEscape] ||
                                                             key[KeyBack]));
        s.LiveSub = s.VirtualSub ||
                    (s.AllowSub && ((s.PadButtons & subBit) || key[KeyLShift] || key[KeyRShift] || keyOf(k.keyAssign3)));
        s.LiveFourth = active && (s.PadButtons & 0x4000);
        s.Escape = key[KeyEscape];
        s.EscapePressed = Edge(s.Escape, Memory.Escape);
        Memory.Escape = s.Escape;

        s.Confirm = s.LiveConfirm;
        s.Cancel = s.LiveCancel;
        s.Sub = s.LiveSub;
        s.Fourth = s.LiveFourth;
        CurrentReplay.Record(static_cast<uint8_t>(s.Up | s.Down << 1 | s.Left << 2 | s.Right << 3 | s.Confirm << 4 |
                                                  s.Cancel << 5 | s.Sub << 6 | s.Fourth << 7));
    } else {
        // While a replay plays, the devices alone steer the playback.
        s.LiveConfirm = (s.PadButtons & confirmBit) || keyOf(k.keyAssign1) || key[KeyReturn] || key[KeySpace];
        s.LiveCancel = (s.PadButtons & cancelBit) || keyOf(k.keyAssign2) || key[KeyPad0] || key[KeyInsert] ||
                       key[KeyKanji] || key[KeyEscape] || key[KeyBack];
        s.LiveSub = (s.PadButtons & subBit) || key[KeyLShift] || key[KeyRShift] || keyOf(k.keyAssign3);
        s.LiveFourth = 0;
        PlayReplayFrame(&s.Up, &s.Down, &s.Left, &s.Right, &s.Confirm, &s.Cancel, &s.Sub, &s.Fourth);
    }
    uint8_t* live[4] = {&s.LiveConfirm, &s.LiveCancel, &s.LiveSub, &s.LiveFourth};
    uint8_t* livePressed[4] = {&s.LiveConfirmPressed, &s.LiveCancelPressed, &s.LiveSubPressed, &s.LiveFourthPressed};
    uint8_t* game[4] = {&s.Confirm, &s.Cancel, &s.Sub, &s.Fourth};
    uint8_t* gamePressed[4] = {&s.ConfirmPressed, &s.CancelPressed, &s.SubPressed, &s.FourthPressed};
    for (int i = 0; i < 4; ++i) {
        *livePressed[i] = Edge(*live[i], Memory.Live[i]);
        Memory.Live[i] = *live[i];
        *gamePressed[i] = Edge(*game[i], Memory.Game[i]);
        Memory.Game[i] = *game[i];
    }
    s.ConfirmFrames = s.Confirm ? s.ConfirmFrames + 1 : 0;
    s.CancelFrames = s.Cancel ? s.CancelFrames + 1 : 0;

    // Direction winners: the latest pressed wins; releasing it hands back.
    const uint8_t upPressed = Edge(s.Up, Memory.Up), downPressed = Edge(s.Down, Memory.Down);
    const uint8_t leftPressed = Edge(s.Left, Memory.Left), rightPressed = Edge(s.Right, Memory.Right);
    auto pair = [](uint8_t firstHeld, uint8_t firstPressed, uint8_t secondHeld, uint8_t secondPressed, uint8_t& winFirst,
                   uint8_t& winSecond) {
        if (firstPressed) winFirst = 1, winSecond = 0;
        if (!firstHeld) {
            winFirst = 0;
            if (secondHeld) winSecond = 1;
        }
        if (secondPressed) winSecond = 1, winFirst = 0;
        if (!secondHeld) {
            winSecond = 0;
            if (firstHeld) winFirst = 1;
        }
    };
    pair(s.Up, upPressed, s.Down, downPressed, s.WinUp, s.WinDown);
    pair(s.Left, leftPressed, s.Right, rightPressed, s.WinLeft, s.WinRight);
    if (s.WinUp) s.Direction8 = s.WinLeft ? 7 : s.WinRight ? 9 : 8;
    else if (s.WinDown) s.Direction8 = s.WinLeft ? 1 : s.WinRight ? 3 : 2;
    else s.Direction8 = s.WinLeft ? 4 : s.WinRight ? 6 : 0;
    s.Vertical = s.WinUp ? 8 : s.WinDown ? 2 : 0;
    s.Horizontal = s.WinLeft ? 4 : s.WinRight ? 6 : 0;

    Memory.HoldCounter = (s.Direction8 == 0 || s.Direction8 != Memory.Direction8) ? 0 : Memory.HoldCounter + 1;

    // Four-way winner, in the order up, down, left, right.
    const uint8_t held[4] = {s.Up, s.Down, s.Left, s.Right};
    const uint8_t pressed[4] = {upPressed, downPressed, leftPressed, rightPressed};
    uint8_t* win4[4] = {&s.Win4Up, &s.Win4Down, &s.Win4Left, &s.Win4Right};
    static constexpr int fallback[4][3] = {{1, 2, 3}, {0, 2, 3}, {3, 0, 1}, {2, 0, 1}};
    static constexpr int32_t numbers[4] = {8, 2, 4, 6};
    for (int d = 0; d < 4; ++d) {
        if (pressed[d]) {
            for (int o = 0; o < 4; ++o) *win4[o] = o == d;
        } else if (!held[d]) {
            *win4[d] = 0;
            if (!(*win4[0] || *win4[1] || *win4[2] || *win4[3]))
                for (int o : fallback[d])
                    if (held[o]) {
                        *win4[o] = 1;
                        break;
                    }
        }
    }
    for (int d = 0; d < 4; ++d)
        if (*win4[d]) s.Direction4 = numbers[d];

    s.UpPressed = upPressed;
    s.DownPressed = downPressed;
    s.LeftPressed = leftPressed;
    s.RightPressed = rightPressed;
    s.Direction4Pressed = 0;
    for (int d = 0; d < 4; ++d)
        if (pressed[d]) s.Direction4Pressed = numbers[d];
    s.Direction8Pressed = s.Direction8 != Memory.Direction8 ? s.Direction8 : 0;
    s.VerticalPressed = (s.Vertical == 2 && downPressed) ? 2 : (s.Vertical == 8 && upPressed) ? 8 : 0;
    s.HorizontalPressed = (s.Horizontal == 4 && leftPressed) ? 4 : (s.Horizontal == 6 && rightPressed) ? 6 : 0;

    // Repeat by frames of the game's frame rate.
    const int32_t step = FrameStep < 1 ? 1 : FrameStep;
    int32_t delay = k.keyRepeatDelay / step, interval = k.keyRepeatInterval / step;
    if (delay < 1) delay = 1;
    if (interval < 1) interval = 1;
    s.Direction4Repeat = s.Direction4Pressed;
    s.Direction8Repeat = s.Direction8Pressed;
    s.VerticalRepeat = s.VerticalPressed;
    s.HorizontalRepeat = s.HorizontalPressed;
    if (RepeatFires(Memory.HoldCounter, delay, interval)) {
        s.Direction4Repeat = s.Direction4;
        s.Direction8Repeat = s.Direction8;
        s.VerticalRepeat = s.Vertical;
        s.HorizontalRepeat = s.Horizontal;
    }
    s.ConfirmRepeatPulse = RepeatFires(s.ConfirmFrames, delay, interval) ? 1 : 0;
    s.CancelRepeatPulse = RepeatFires(s.CancelFrames, delay, interval) ? 1 : 0;

    Memory.Up = s.Up;
    Memory.Down = s.Down;
    Memory.Left = s.Left;
    Memory.Right = s.Right;
    Memory.Direction8 = s.Direction8;

    // Function keys F2 to F12.
    for (int f = 2; f <= 12; ++f) {
        int code = f <= 10 ? KeyF1 + f - 1 : (f == 11 ? KeyF11 : KeyF12);
        uint8_t now = active ? key[code] : 0;
        s.FunctionHeld[f] = now;
        s.FunctionPressed[f] = Edge(now, Memory.Function[f]);
        if (f == 10) s.F10Released = Memory.Function[f] && !now;
        Memory.Function[f] = now;
    }

    // Virtual inputs last one pass.
    s.VirtualEnterCopy = s.VirtualKeys[KeyReturn];
    s.VirtualConfirm = s.VirtualCancel = s.VirtualSub = 0;
    s.VirtualUp = s.VirtualDown = s.VirtualLeft = s.VirtualRight = 0;
    std::memset(s.VirtualKeys, 0, sizeof s.VirtualKeys);
    s.VirtualMouseLeft = s.VirtualMouseMiddle = s.VirtualMouseRight = s.VirtualWheel = 0;
    s.ForcedMouseX = s.ForcedMouseY = s.ForcedWheel = NotForced;
    Memory.ActiveBefore[1] = Memory.ActiveBefore[0];
    Memory.ActiveBefore[0] = active;
}

void UpdateInput() {
    if (ReplayPlayback && ReplayPlaybackStopped) return;
    RawInputReading reading;
    ReadRawInput(reading);
    UpdateInputFrom(reading);
}

