#include "game/shell/Input.h"

#include "Source/Library/Main/Windows/DxWindow.h"
#include "game/base/Random.h"
#include "game/base/ShellState.h"
#include "game/screen/ScreenState.h"

#include <cstring>
#include <vector>

namespace {

// DirectInput key codes the pass looks at.
enum : int {
    KeyEscape = 0x01, KeyBack = 0x0E, KeyReturn = 0x1C, KeyLCtrl = 0x1D, KeyLShift = 0x2A, KeyRShift = 0x36,
    KeyLAlt = 0x38, KeySpace = 0x39, KeyF1 = 0x3B, KeyF11 = 0x57, KeyF12 = 0x58, KeyScroll = 0x46,
    KeyPad8 = 0x48, KeyPad4 = 0x4B, KeyPad6 = 0x4D, KeyPad2 = 0x50, KeyPad0 = 0x52, KeyKanji = 0x94,
    KeyPadEnter = 0x9C, KeyRCtrl = 0x9D, KeySysRq = 0xB7, KeyRAlt = 0xB8, KeyPause = 0xC5, KeyUp = 0xC8,
    KeyLeft = 0xCB, KeyRight = 0xCD, KeyDown = 0xD0, KeyInsert = 0xD2, KeyLWin = 0xDB, KeyRWin = 0xDC,
};

// What a pass keeps of the pass before it to find presses and repeats.
struct PassMemory {
    uint8_t Up, Down, Left, Right;
    int32_t Direction8;
    uint8_t Live[4], Game[4];
    uint8_t Ctrl, Shift, PrintScreen, Enter, WindowsKey, Escape;
    uint8_t Function[13];
    bool ActiveBefore[2];
    int32_t HoldCounter;
};
PassMemory Memory{};
bool PadStarted = false;
// How many waits for the player own the passes now (waits may nest).
int WaitsOwningInput = 0;

bool RepeatFires(int32_t count, int32_t delay, int32_t interval) {
    return count == delay || (count > delay && (count - delay) % interval == 0);
}

uint8_t Edge(uint8_t now, uint8_t before) { return now && !before ? 1 : 0; }

constexpr uint32_t kLeftTriggerBit = 0x4000, kRightTriggerBit = 0x8000;
// A trigger counts as pressed above this level (of 255).
constexpr int kTriggerPressedAbove = 9;
// An axis of the pad (-1000 to 1000, the dead zone taken out) counts as
// pushed beyond this: a stick gives a direction there.
constexpr int32_t kAxisPushedBeyond = 49;
// The dead zone the pass gives pad 1, and the same share of a raw XInput
// stick's range (the library takes it out of the axes it gives, not out of
// the raw thumbs).
constexpr double kPadDeadZone = 0.15;
constexpr int32_t kThumbDeadZone = static_cast<int32_t>(kPadDeadZone * 32767);

constexpr uint8_t kHatUp = 1, kHatRight = 2, kHatDown = 4, kHatLeft = 8;

// A hat's reading as the game reads it: hundredths of a degree, -1 centred.
int32_t HatAngleOf(uint32_t pov) { return pov == VoDov::PovCentred ? -1 : static_cast<int32_t>(pov); }

// The directions a hat angle holds: a diagonal holds both of its neighbours.
uint8_t HatDirections(int32_t a) {
    if (a < 0) return 0;
    uint8_t held = 0;
    if (a <= 4500 || a >= 31500) held |= kHatUp;
    if (a >= 4500 && a <= 13500) held |= kHatRight;
    if (a >= 13500 && a <= 22500) held |= kHatDown;
    if (a >= 22500 && a <= 31500) held |= kHatLeft;
    return held;
}

// The held-back set: a slot for each input of the reading, in the order the
// walk below visits them, set while that input is held back.
std::vector<uint8_t> HeldBackSlots;

// Visits the inputs of one reading that a player can hold down, each with a
// slot of its own: on the pass that takes a wait's request the slot notes
// whether its input is down; it is cleared on the first pass that finds the
// input let go; while it is set the input reads as let go, and so does all
// the pass makes of it (a direction, a button of the game, a key code).
class HeldBackWalk {
public:
    HeldBackWalk(std::vector<uint8_t>& slots, bool take) : slots_(slots), take_(take) {}

    // Whether an input, down or not in this reading, is held back.
    bool HeldBack(bool down) {
        if (next_ == slots_.size()) slots_.push_back(0);
        uint8_t& slot = slots_[next_++];
        if (take_) slot = down ? 1 : 0;
        else if (!down) slot = 0;
        return slot != 0;
    }
    // A table of buttons, each down while it has a bit of DOWN.
    template <class T, size_t N>
    void Buttons(T (&table)[N], T down) {
        for (T& button : table)
            if (HeldBack((button & down) != 0)) button = 0;
    }
    // A word of buttons, one a bit.
    void Bits(uint32_t& word) {
        for (int i = 0; i < 32; ++i) {
            const uint32_t bit = 1u << i;
            if (HeldBack((word & bit) != 0)) word &= ~bit;
        }
    }
    // A trigger: down above a level.
    template <class T>
    T Level(T value, int pressedAbove) {
        return HeldBack(value > pressedAbove) ? T{0} : value;
    }
    // An axis: each half is an input of its own, so that a stick flicked
    // across while held back reads the new side. It gives a direction beyond
    // a threshold, but a wait ends on any push past the pad's dead zone.
    template <class T>
    T Axis(T value, int32_t beyond) {
        const bool plus = Half(value > 0, value > beyond);
        const bool minus = Half(value < 0, value < -beyond);
        return plus || minus ? T{0} : value;
    }
    // One half of an axis: held back when off centre at the take (the wait
    // may have ended on it still on its way out), let go when it is back at
    // the centre or back inside the threshold after it went beyond.
    bool Half(bool off, bool beyond) {
        if (next_ == slots_.size()) slots_.push_back(0);
        uint8_t& slot = slots_[next_++];
        if (take_) slot = off ? (beyond ? 2 : 1) : 0;
        else if (!off || (slot == 2 && !beyond)) slot = 0;
        else if (slot == 1 && beyond) slot = 2;
        return slot != 0;
    }
    // A hat: each of its four directions is an input of its own. A direction
    // held back is taken out of the angle; what is left reads as the
    // straight angle of the direction left, or as centred.
    uint32_t Hat(uint32_t pov) {
        const uint8_t down = HatDirections(HatAngleOf(pov));
        uint8_t left = down;
        for (uint8_t direction : {kHatUp, kHatRight, kHatDown, kHatLeft})
            if (HeldBack((down & direction) != 0)) left &= static_cast<uint8_t>(~direction);
        if (left == down) return pov;
        switch (left) {
        case kHatUp: return 0;
        case kHatRight: return 9000;
        case kHatDown: return 18000;
        case kHatLeft: return 27000;
        default: return VoDov::PovCentred;
        }
    }

private:
    std::vector<uint8_t>& slots_;
    bool take_;
    size_t next_ = 0;
};

// Takes out of a reading the inputs a wait for the player holds back. The
// whole pass is made from this reading, so everything the game reads (the
// key tables, the directions from the keys, stick and hat, the buttons of the
// game, the pad word, the sticks' and triggers' values) is held back with
// the inputs it comes from. Every member of the reading is named below: a
// member added to the reading, or to the pad's states, does not build until
// it is sorted in, as an input to hold back or as what is not one.
RawInputReading WithoutHeldBack(const RawInputReading& reading) {
    RawInputReading r = reading;
    HeldBackWalk walk(HeldBackSlots, TakeHoldBackRequest());
    // Not held down by a player: the window's focus, the kind of pad, the
    // pointer's place and the wheel's turn in this pass.
    [[maybe_unused]] auto& [windowActive, padButtons, padHasXInput, analog, xInput, keys, mouseX, mouseY,
                            mouseButtons, wheelDelta] = r;
    walk.Buttons(keys, uint8_t{0xFF});
    walk.Bits(mouseButtons);
    walk.Bits(padButtons);
    // An axis counts as pushed where the stick gives a direction: one that
    // rests a little off centre (a worn stick) holds nothing back.
    auto& [x, y, z, rx, ry, rz, slider, pov, padButtonTable] = analog;
    for (int32_t* axis : {&x, &y, &z, &rx, &ry, &rz, &slider[0], &slider[1]})
        *axis = walk.Axis(*axis, kAxisPushedBeyond);
    for (uint32_t& hat : pov) hat = walk.Hat(hat);
    walk.Buttons(padButtonTable, uint8_t{0x80});
    auto& [xButtons, leftTrigger, rightTrigger, thumbLX, thumbLY, thumbRX, thumbRY] = xInput;
    walk.Buttons(xButtons, uint8_t{0xFF});
    leftTrigger = walk.Level(leftTrigger, kTriggerPressedAbove);
    rightTrigger = walk.Level(rightTrigger, kTriggerPressedAbove);
    thumbLX = walk.Axis(thumbLX, kThumbDeadZone);
    thumbLY = walk.Axis(thumbLY, kThumbDeadZone);
    thumbRX = walk.Axis(thumbRX, kThumbDeadZone);
    thumbRY = walk.Axis(thumbRY, kThumbDeadZone);
    return r;
}

// The inputs the event commands make for one pass.
void ClearOnePassInputs(GameInputState& s) {
    s.VirtualConfirm = s.VirtualCancel = s.VirtualSub = 0;
    s.VirtualUp = s.VirtualDown = s.VirtualLeft = s.VirtualRight = 0;
    std::memset(s.VirtualKeys, 0, sizeof s.VirtualKeys);
    s.VirtualMouseLeft = s.VirtualMouseMiddle = s.VirtualMouseRight = s.VirtualWheel = 0;
    s.ForcedMouseX = s.ForcedMouseY = s.ForcedWheel = NotForced;
}

}  // namespace

struct InputOwnedByWait::Kept {
    GameInputState record;
    PassMemory memory;
};

InputOwnedByWait::InputOwnedByWait() : kept_(new Kept{CurrentInput, Memory}) {
    ++WaitsOwningInput;
    HoldBackHeldInput();
    // The game's simulated inputs are for its next pass, not an answer.
    ClearOnePassInputs(CurrentInput);
}

InputOwnedByWait::~InputOwnedByWait() {
    CurrentInput = kept_->record;
    Memory = kept_->memory;
    --WaitsOwningInput;
    HoldBackHeldInput();
}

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
    PadStarted = false;
    HeldBackSlots.clear();
    TakeHoldBackRequest();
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
    if (!PadStarted) {
        VoDov::SetPadDeadZone(1, kPadDeadZone);
        PadStarted = true;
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
    // A wait for the player reads the player: a replay neither plays into
    // its passes nor records them.
    const bool replaying = ReplayPlayback && WaitsOwningInput == 0;

    // Pad 1.
    s.Up = s.Down = s.Left = s.Right = 0;
    s.Ctrl = s.Shift = 0;
    s.Escape = 0;
    if (pad) {
        s.PadButtons = r.PadButtons;
        s.PadAnalog = r.Analog;
        s.PadXInput = r.XInput;
        if (r.PadHasXInput) {
            if (r.XInput.LeftTrigger > kTriggerPressedAbove) s.PadButtons |= kLeftTriggerBit;
            if (r.XInput.RightTrigger > kTriggerPressedAbove) s.PadButtons |= kRightTriggerBit;
        }
        // Trust is the hat's own: one held back still reads off centre here.
        if (reading.Analog.Pov[0] == VoDov::PovCentred) s.HatTrusted = 1;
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
        const int32_t angle = HatAngleOf(r.Analog.Pov[0]);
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
    if (!replaying) {
        const uint8_t hat = s.HatTrusted && k.inputFlag134 ? HatDirections(s.HatAngle) : 0;
        const bool stick = k.inputFlag135 != 0;
        const int32_t beyond = kAxisPushedBeyond;
        const bool stickUp = stick && s.StickY < -beyond, stickDown = stick && s.StickY > beyond;
        const bool stickLeft = stick && s.StickX < -beyond, stickRight = stick && s.StickX > beyond;
        s.Up = s.VirtualUp || (active && s.AllowUp && (stickUp || key[KeyUp] || key[KeyPad8])) || (hat & kHatUp);
        s.Down = s.VirtualDown || (active && s.AllowDown && (stickDown || key[KeyDown] || key[KeyPad2])) ||
                 (hat & kHatDown);
        s.Left = s.VirtualLeft || (active && s.AllowLeft && (stickLeft || key[KeyLeft] || key[KeyPad4])) ||
                 (hat & kHatLeft);
        s.Right = s.VirtualRight || (active && s.AllowRight && (stickRight || key[KeyRight] || key[KeyPad6])) ||
                  (hat & kHatRight);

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
        // A wait's passes are not frames of the game: the replay holds none.
        if (WaitsOwningInput == 0)
            CurrentReplay.Record(static_cast<uint8_t>(s.Up | s.Down << 1 | s.Left << 2 | s.Right << 3 |
                                                      s.Confirm << 4 | s.Cancel << 5 | s.Sub << 6 | s.Fourth << 7));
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
    ClearOnePassInputs(s);
    Memory.ActiveBefore[1] = Memory.ActiveBefore[0];
    Memory.ActiveBefore[0] = active;
}

void UpdateInput() {
    if (ReplayPlayback && ReplayPlaybackStopped && WaitsOwningInput == 0) return;
    RawInputReading reading;
    ReadRawInput(reading);
    UpdateInputFrom(reading);
}

