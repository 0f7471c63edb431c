// Key input (123), simulated input (125) and input permissions (126) over
// the frame's input record.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "Source/Library/Main/DxInput.h"
#include "game/base/InputState.h"
#include "game/base/ShellState.h"
#include "game/interpreter/CommandDispatch.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"

namespace {

// Three event commands share the input record CurrentInput: one reads a device into a variable,
// one sets simulated input, and one sets permission bytes. A read without the wait bit goes
// straight through UpdateKeyInput. With the wait bit, CommandKeyInput only raises
// waitingForKeyInput, and UpdateKeyInput must then be called again until a device function returns
// something other than 0. So 0 means "nothing yet" throughout the device functions, while an
// immediate read stores it like any other value. The simulated and permission commands finish in
// one call.
constexpr double kPi = 3.1415926535;

// Reads as 0 while GameVariables is null, so the tests against 1 below fail and the repeat times
// fall to their floor of 1.
int32_t SystemValue(int32_t index) { return GameVariables ? GameVariables->GetSystemValue(index) : 0; }

// Whether a button held for `held` frames gives a repeat tick in this frame,
// by the repeat delay and interval of system values 15 and 16.
bool RepeatTick(int32_t held) {
    // The floor of 1 here and on the interval keeps both the divisions and the remainder below
    // from dividing by zero.
    const int32_t step = std::max(FrameStep, 1);
    const int32_t delay = std::max(SystemValue(15) / step, 1);
    const int32_t interval = std::max(SystemValue(16) / step, 1);
    // With delay 20, interval 5 and a step of 1, ticks come at 20, 25, 30 and so on. A step of 2
    // gives delay 10 and interval 2, so ticks at 10, 12, 14.
    return held == delay || (held > delay && (held - delay) % interval == 0);
}

// The order of the tests is the priority: confirm (10), cancel (11), sub (12), then the direction
// chosen by item. An immediate read looks at what is held. A waiting read looks at new presses,
// plus repeat ticks where system value 59 (confirm) or 60 (cancel) is 1.
int32_t BasicKeyValue(int32_t options, int32_t item, bool waiting) {
    const GameInputState& s = CurrentInput;
    bool suppressed = false;
    if (options & 0x10) {
        if (!waiting) {
            if (s.Confirm) return 10;
        } else if (SystemValue(59) == 1) {
            if (s.ConfirmPressed || (s.Confirm && RepeatTick(s.ConfirmFrames))) return 10;
            // Confirm held between two ticks yields nothing itself, but it also blocks the repeats
            // of cancel and the directions. Otherwise a key held along with it would end the wait
            // in its place. A fresh cancel press still counts.
            if (s.Confirm) suppressed = true;
        } else if (s.ConfirmPressed) {
            return 10;
        }
    }
    if (options & 0x20) {
        if (!waiting) {
            if (s.Cancel) return 11;
        } else if (SystemValue(60) == 1) {
            if (s.CancelPressed || (!suppressed && s.Cancel && RepeatTick(s.CancelFrames))) return 11;
            if (s.Cancel) suppressed = true;
        } else if (s.CancelPressed) {
            return 11;
        }
    }
    if (options & 0x40) {
        if (waiting ? s.SubPressed : s.Sub) return 12;
    }
    // Single direction keys have no repeat of their own here. A held key counts only in a frame
    // where the four-way repeat fires, whereas a new press counts even when repeats are
    // suppressed.
    const bool repeating = s.Direction4Repeat != 0 && !suppressed;
    auto one = [&](uint8_t held, uint8_t pressed, int32_t value) {
        if (!waiting) return held ? value : 0;
        return pressed || (held && repeating) ? value : 0;
    };
    switch (item) {
    case 1: return waiting ? (suppressed ? 0 : s.Direction4Repeat) : s.Direction4;
    case 2: return waiting ? (suppressed ? 0 : s.Direction8Repeat) : s.Direction8;
    case 3: return one(s.Up, s.UpPressed, 8);
    case 4: return one(s.Down, s.DownPressed, 2);
    case 5: return one(s.Left, s.LeftPressed, 4);
    case 6: return one(s.Right, s.RightPressed, 6);
    case 7: return waiting ? (suppressed ? 0 : s.VerticalRepeat) : s.Vertical;
    case 8: return waiting ? (suppressed ? 0 : s.HorizontalRepeat) : s.Horizontal;
    default: return 0;
    }
}

// When several buttons qualify, left wins over right and right over middle. Position and wheel
// ignore the waiting flag, so a waiting read of MouseX ends in the first frame where the
// coordinate is not 0.
int32_t MouseValue(int32_t options, int32_t item, bool waiting) {
    const GameInputState& s = CurrentInput;
    switch (item) {
    case 0:
        if ((options & 0x10) && (waiting ? s.MouseLeftPressed : s.MouseLeft)) return 20;
        if ((options & 0x20) && (waiting ? s.MouseRightPressed : s.MouseRight)) return 21;
        if ((options & 0x40) && (waiting ? s.MouseMiddlePressed : s.MouseMiddle)) return 22;
        return 0;
    case 1: return s.MouseX;
    case 2: return s.MouseY;
    case 3: return s.Wheel;
    default: return 0;
    }
}

// Tenths of a degree clockwise from right; 0 for a centred stick.
int32_t StickAngle(int32_t x, int32_t y) {
    // Without this test a centred stick would give 900, since atan2(0, -0.0) is pi: 2700 + 1800 =
    // 4500, and 4500 % 3600 = 900.
    if (x == 0 && y == 0) return 0;
    // With x first and y negated the angle is measured from up, and adding 2700 turns it so that
    // right is 0. Right gives 900, and 3600 % 3600 = 0; down gives 1800, so 900; left gives -900,
    // so 1800. The sum is at least 900, so the remainder is not negative. kPi is cut slightly
    // short, which keeps the quarter turns from truncating to 899.
    const int32_t t = static_cast<int32_t>(std::atan2(static_cast<double>(x), -static_cast<double>(y)) * 1800 / kPi);
    return (2700 + t) % 3600;
}

int32_t StickDistance(int32_t x, int32_t y) {
    // Both products are formed in double, so large stick values do not overflow an int. The root
    // is cut, not rounded.
    return static_cast<int32_t>(std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y));
}

int32_t AnalogValue(int32_t item) {
    const GameInputState& s = CurrentInput;
    switch (item) {
    // The vertical axis comes before the horizontal one, on the second stick too (items 5 and 6).
    case 1: return s.StickY;
    case 2: return s.StickX;
    case 3: return StickAngle(s.StickX, s.StickY);
    case 4: return StickDistance(s.StickX, s.StickY);
    case 5: return s.StickRy;
    case 6: return s.StickRx;
    case 7: return StickAngle(s.StickRx, s.StickRy);
    case 8: return StickDistance(s.StickRx, s.StickRy);
    // Scales 0-255 to 0-1000, rounding down: 255 gives 1000 and 128 gives 501.
    case 9: return static_cast<int32_t>(int64_t{s.LeftTrigger} * 1000 / 255);
    case 10: return static_cast<int32_t>(int64_t{s.RightTrigger} * 1000 / 255);
    case 11: return s.StickZ;
    default: return 0;
    }
}

// The angle is in hundredths of a degree clockwise from up, so 9000 is right. A negative angle
// makes every item 0.
int32_t HatValue(int32_t item) {
    const int32_t h = CurrentInput.HatAngle;
    if (h < 0) return 0;
    // The ranges share their end points so that a diagonal belongs to both sides: at 4500 up and
    // right both hold, and items 3 and 6 report 8 and 6.
    const bool up = h <= 4500 || h >= 31500, down = h >= 13500 && h <= 22500;
    const bool left = h >= 22500 && h <= 31500, right = h >= 4500 && h <= 13500;
    switch (item) {
    case 1:
        // Item 1 goes by HatResolved instead of the raw angle and can only give the four straight
        // directions.
        switch (CurrentInput.HatResolved) {
        case 0: return 8;
        case 9000: return 6;
        case 18000: return 2;
        case 27000: return 4;
        default: return 0;
        }
    case 2:
        // Only the eight exact angles give a digit. An angle of 5000 gives 0 here, while the range
        // tests of items 3 to 8 still see it as right.
        switch (h) {
        case 0: return 8;
        case 4500: return 9;
        case 9000: return 6;
        case 13500: return 3;
        case 18000: return 2;
        case 22500: return 1;
        case 27000: return 4;
        case 31500: return 7;
        default: return 0;
        }
    case 3: return up ? 8 : 0;
    case 4: return down ? 2 : 0;
    case 5: return left ? 4 : 0;
    case 6: return right ? 6 : 0;
    case 7: return down ? 2 : up ? 8 : 0;
    case 8: return left ? 4 : right ? 6 : 0;
    default: return 0;
    }
}

int32_t TouchValue(int32_t item, int32_t number) {
    int32_t x = 0, y = 0, id = 0, device = 0, time = 0;
    // Point numbers count from 0, so a count of 2 admits 0 and 1. The sum is 64-bit because number
    // + 1 could overflow. The point is fetched only if the count allows it, and a failed fetch
    // gives -1, which is not 0 and therefore ends a waiting read.
    if (int64_t{VoDov::GetTouchPointCount()} < int64_t{number} + 1 ||
        VoDov::GetTouchPoint(number, &x, &y, &id, &device, &time) != 0)
        return -1;
    // Dividing by the magnification brings the window position and its limit to the same
    // unmagnified scale: at 2, x = 300 becomes 150.
    const int32_t m = std::max(WindowMagnification, 1);
    switch (item) {
    case 1: return std::clamp(x / m, 0, ScreenWidth / m);
    case 2: return std::clamp(y / m, 0, ScreenHeight / m);
    case 3: return static_cast<int32_t>(std::llabs(int64_t{id}));
    default: return -1;
    }
}

// Bits of the basic keys in the lock and permission words, and their keys.
struct BasicKeyBit {
    int32_t bit;
    uint8_t GameInputState::*simulated;
    uint8_t GameInputState::*readable;
    uint8_t GameInputState::*acting;
};
// The bits do not follow the key order: up is 0x80, behind down, left and right, and 0x8 is not
// assigned. Both commands that walk this table depend on the same bits.
constexpr BasicKeyBit kBasicKeys[] = {
    {0x1, &GameInputState::VirtualConfirm, &GameInputState::AllowConfirm, &GameInputState::ActConfirm},
    {0x2, &GameInputState::VirtualCancel, &GameInputState::AllowCancel, &GameInputState::ActCancel},
    {0x4, &GameInputState::VirtualSub, &GameInputState::AllowSub, &GameInputState::ActSub},
    {0x80, &GameInputState::VirtualUp, &GameInputState::AllowUp, &GameInputState::ActUp},
    {0x10, &GameInputState::VirtualDown, &GameInputState::AllowDown, &GameInputState::ActDown},
    {0x20, &GameInputState::VirtualLeft, &GameInputState::AllowLeft, &GameInputState::ActLeft},
    {0x40, &GameInputState::VirtualRight, &GameInputState::AllowRight, &GameInputState::ActRight},
};

// A key value of the commands (100 + key code) as an index of the 256 keys.
size_t KeyIndex(int32_t value) { return static_cast<size_t>(std::clamp<int64_t>(int64_t{value} - 100, 0, 255)); }

}  // namespace

// Starts the command. Reading and storing are left to UpdateKeyInput, for immediate and waiting
// reads alike.
bool Game_Interpreter::CommandKeyInput() {
    const int32_t options = Argument(2);
    // Cleared first so that the target of an earlier command is not carried into this one. A
    // target needs both bit 0x1000 and a fourth argument.
    keyInputTarget = 0;
    if ((options & 0x1000) && ArgumentCount() >= 4) keyInputTarget = ReadVariable(Argument(3));
    if (!(options & 0x80)) {
        UpdateKeyInput();
        return true;
    }
    waitingForKeyInput = true;
    // Prepares the slot that UpdateKeyInput later hands to the key or pad search. For the pad it
    // is the code of the first of 15 buttons already down, 301 plus its position, or 0 when none
    // is.
    const int32_t device = (options >> 8) & 0xF;
    if (device == 1) {
        FindPressedKeyCode(1, 1, &keyInputState[0], keyInputTarget);
    } else if (device == 2) {
        keyInputState[1] = 0;
        for (int i = 0; i < 15; ++i)
            if (CurrentInput.PadButtons & PadCodeBits[i]) {
                keyInputState[1] = 301 + i;
                break;
            }
    }
    return true;
}

void Game_Interpreter::UpdateKeyInput() {
    // Leaving here keeps a wait pending, and for an immediate read it leaves the target variable
    // as it was.
    if (GameLoadedFlag || SystemValue(39) == 1) return;
    const bool waiting = waitingForKeyInput;
    // While waiting the update has stepped past the command.
    if (waiting) currentCommandLine = currentLine - 1;
    const int32_t options = Argument(2);
    const int32_t item = options & 0xF;
    int32_t v = 0;
    switch ((options >> 8) & 0xF) {
    case 0: v = BasicKeyValue(options, item, waiting); break;
    case 1: v = FindPressedKeyCode(0, waiting ? 1 : 0, &keyInputState[0], keyInputTarget); break;
    case 2: v = FindPressedPadCode(0, waiting ? 1 : 0, &keyInputState[1], keyInputTarget); break;
    case 3: v = MouseValue(options, item, waiting); break;
    // Stick, hat and touch reads do not get the waiting flag: a value already present when the
    // wait starts ends it.
    case 4: v = AnalogValue(item); break;
    case 5: v = HatValue(item); break;
    case 6: v = TouchValue(item, ReadVariable(Argument(3))); break;
    default: break;
    }
    if (waiting) {
        // The variable is not touched until there is something to store, so it keeps its old value
        // during the wait.
        if (v == 0) return;
        waitingForKeyInput = false;
    }
    WriteVariable(Argument(1), v);
}

// The top four bits of the word choose the device: 0 the basic keys, 1 one keyboard key, 2 the
// mouse. Flags are only ever set to 1 here, so a clear bit does not release anything.
bool Game_Interpreter::CommandKeyInputLock() {
    const int32_t word = Argument(1);
    GameInputState& s = CurrentInput;
    switch ((static_cast<uint32_t>(word) >> 28) & 0xF) {
    case 0:
        for (const BasicKeyBit& k : kBasicKeys)
            if (word & k.bit) s.*(k.simulated) = 1;
        break;
    case 1: s.VirtualKeys[KeyIndex(ReadVariable(Argument(2)))] = 1; break;
    case 2:
        if (word & 0x1) s.VirtualMouseLeft = 1;
        if (word & 0x2) s.VirtualMouseRight = 1;
        if (word & 0x4) s.VirtualMouseMiddle = 1;
        if (word & 0x8) {
            s.ForcedMouseX = ReadVariable(Argument(2));
            s.ForcedMouseY = ReadVariable(Argument(3));
        }
        // Argument 2 is shared with the position above: a word with both 0x8 and 0x10 uses it as
        // mouse X and as wheel amount.
        if (word & 0x10) {
            s.VirtualWheel = 1;
            s.ForcedWheel = ReadVariable(Argument(2));
        }
        break;
    default: break;
    }
    return true;
}

bool Game_Interpreter::CommandInputPermission() {
    const int32_t word = Argument(1);
    GameInputState& s = CurrentInput;
    switch ((static_cast<uint32_t>(word) >> 28) & 0xF) {
    case 0:
        for (const BasicKeyBit& k : kBasicKeys)
            if (word & k.bit) {
                // Reading and acting are separate for the basic keys. Bit 0x200 denies both, 0x100
                // denies acting only, and neither allows both. The word 0x101 thus leaves
                // AllowConfirm at 1 and sets ActConfirm to 0.
                s.*(k.readable) = (word & 0x200) ? 0 : 1;
                s.*(k.acting) = (word & 0x300) ? 0 : 1;
            }
        break;
    case 1: {
        const uint8_t allowed = (word & 0x100) ? 0 : 1;
        switch (word & 0xF) {
        case 0:
            // The stored argument itself must be -1 to mean all keys. A variable that holds -1
            // takes the other branch, where KeyIndex clamps it to key 0.
            if (Argument(2) == -1)
                std::fill(std::begin(s.KeyPermission), std::end(s.KeyPermission), allowed);
            else
                s.KeyPermission[KeyIndex(ReadVariable(Argument(2)))] = allowed;
            break;
        case 1: s.AllowMouse = allowed; break;
        case 2: s.AllowPad = allowed; break;
        case 3:
            std::fill(std::begin(s.KeyPermission), std::end(s.KeyPermission), allowed);
            s.AllowMouse = s.AllowPad = allowed;
            break;
        default: break;
        }
        break;
    }
    default: break;
    }
    return true;
}

void RegisterKeyInputCommands() {
    using C = EventCommandCode;
    RegisterCommandHandler(static_cast<int32_t>(C::KeyInput), &Game_Interpreter::CommandKeyInput,
                           CommandAfter::ReturnResult);
    RegisterCommandHandler(static_cast<int32_t>(C::KeyInputLock), &Game_Interpreter::CommandKeyInputLock,
                           CommandAfter::Next);
    RegisterCommandHandler(static_cast<int32_t>(C::InputPermission), &Game_Interpreter::CommandInputPermission,
                           CommandAfter::Next);
}
