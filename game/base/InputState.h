// The game's per-frame input record and the settings it is read with. The
// shell's input pass (game/shell/Input.h) fills it once per frame; every floor
// reads it.
#pragma once

#include "Source/Library/Main/DxInput.h"

#include <cstdint>
#include <string>

constexpr int32_t NotForced = -1000;

struct GameInputState {
    uint8_t MousePrevLeft, MousePrevRight, MousePrevMiddle;
    uint8_t Up, Down, Left, Right;
    uint8_t Ctrl, Shift, CtrlPressed, ShiftPressed, Alt;
    uint8_t UpPressed, DownPressed, LeftPressed, RightPressed;
    uint8_t WinUp, WinDown, WinLeft, WinRight;
    uint8_t Win4Up, Win4Down, Win4Left, Win4Right;
    uint8_t MouseLeft, MouseRight, MouseMiddle, MouseLeftPressed, MouseRightPressed, MouseMiddlePressed;
    int32_t MouseX, MouseY;
    int32_t Direction8, Direction4;
    int32_t Direction4Pressed, Direction4Repeat, Direction8Pressed, Direction8Repeat;
    int32_t Wheel;
    int32_t MouseMoveX, MouseMoveY;
    int32_t Vertical, VerticalPressed, VerticalRepeat, Horizontal, HorizontalPressed, HorizontalRepeat;
    uint8_t LiveConfirm, LiveCancel, LiveSub, LiveFourth;
    uint8_t LiveConfirmPressed, LiveCancelPressed, LiveSubPressed, LiveFourthPressed;
    uint8_t Confirm, Cancel, Sub, Fourth;
    uint8_t ConfirmPressed, CancelPressed, SubPressed, FourthPressed;
    // F2 to F12 held and pressed, indexed by the key's number; F10 also released.
    uint8_t FunctionHeld[13], FunctionPressed[13];
    uint8_t F10Released;
    uint8_t PrintScreen, PrintScreenPressed;
    int32_t PrevMouseX, PrevMouseY, RawMouseX, RawMouseY;
    uint8_t Keys[256], RawKeys[256], PrevKeys[256];
    int32_t ConfirmRepeatPulse, CancelRepeatPulse, ConfirmFrames, CancelFrames;
    uint8_t Enter, EnterPressed;
    uint32_t PadButtons;
    uint8_t VirtualConfirm, VirtualCancel, VirtualSub, VirtualUp, VirtualDown, VirtualLeft, VirtualRight;
    uint8_t VirtualKeys[256];
    uint8_t VirtualMouseLeft, VirtualMouseMiddle, VirtualMouseRight, VirtualWheel;
    int32_t ForcedMouseX, ForcedMouseY, ForcedWheel;
    uint8_t KeyPermission[256];
    uint8_t AllowConfirm, AllowCancel, AllowSub, AllowUp, AllowDown, AllowLeft, AllowRight, AllowMove, AllowMouse,
        AllowPad;
    uint8_t Escape, EscapePressed, HatTrusted, WindowsKey, WindowsKeyPressed;
    VoDov::JoypadAnalogState PadAnalog;
    VoDov::XInputPadState PadXInput;
    uint8_t VirtualEnterCopy;
    int32_t HatAngle, HatLastStraight, HatResolved;
    int32_t StickX, StickY, StickRx, StickRy, LeftTrigger, RightTrigger, StickZ;
    // Basic keys that act in the game's own handling (player movement and
    // the action key); a key may stay readable by event commands without.
    uint8_t ActConfirm, ActCancel, ActSub, ActUp, ActDown, ActLeft, ActRight;
};

extern GameInputState CurrentInput;

// A wait for the player (a notice, the error band, a listing, a message box)
// owns the inputs that are down when it begins and when it ends: every input
// down at the next pass of the input record (a key, a mouse button, a pad
// button or trigger, a stick pushed, the hat) is held back from the game,
// with all the record makes of it, until it is let go. So the press that
// ends a wait never also acts in the game (a choice, the menu, a step), and a
// key still held from before a wait never ends it.
void HoldBackHeldInput();
// Takes the request HoldBackHeldInput made (the input pass asks once per pass).
bool TakeHoldBackRequest();

// Pad codes 301-320 and their bits of the pad button word.
inline constexpr uint32_t PadCodeBits[20] = {0x10,    0x20,    0x40,     0x80,     0x100,
                                             0x200,   0x400,   0x800,    0x1000,   0x2000,
                                             0x4000,  0x8000,  0x10000,  0x20000,  0x40000,
                                             0x80000, 0x100000, 0x400,   0x2000,   0x400000};

// The keyboard key (100 + key code) held now. A code of 100-355 tests that
// one; any other scans in code order, where with remember or edge only a key
// up in the previous pass and other than *lastFound counts; remember keeps
// what was found in *lastFound.
int32_t FindPressedKeyCode(uint8_t remember, uint8_t edge, int32_t* lastFound, int32_t keyCode);
// The pad button (301-315) held now: a code of 301-315 tests that one (300
// and 316-320 give 0), any other takes the first held in code order. With
// remember or edge a button equal to *lastFound gives 0 (the scan stops
// there); remember keeps what was found in *lastFound.
int32_t FindPressedPadCode(uint8_t remember, uint8_t edge, int32_t* lastFound, int32_t padCode);

// The key settings (confirm, cancel and sub keys, repeat, show-cursor) live
// in the screen state, so that they are saved with the game: see
// game/screen/KeySettings.h.
std::string GetKeyName(int32_t keyCode);
