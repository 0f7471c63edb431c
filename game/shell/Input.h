// The game's per-frame input record, filled once per frame from the keyboard,
// mouse and pad 1 (or from the replay record while one plays back), and the
// game's key codes: 100 + DirectInput key code for keys, 301-320 for pad bits.
#pragma once

#include "Source/Library/Main/DxInput.h"

#include <cstdint>
#include <string>

// Key settings saved with the game.
struct KeySettings {
    int32_t ConfirmKey = 144;  // Z
    int32_t CancelKey = 145;   // X
    int32_t SubKey = 146;      // C
    uint32_t ConfirmPadBit = 0x10;
    uint32_t CancelPadBit = 0x20;
    uint32_t SubPadBit = 0x40;
    int32_t RepeatDelay = 16;    // frames at 60 frames a second
    int32_t RepeatInterval = 5;
    uint8_t HatUsable = 1;
    uint8_t StickUsable = 1;
    uint8_t ShowCursor = 1;
};

// What the input pass needs from the running game's screen setup.
struct InputScreenSetup {
    int32_t Width = 640;
    int32_t Height = 480;
    int32_t PixelScale = 1;
    int32_t FrameRate = 60;
    bool TestPlay = false;
};

extern KeySettings CurrentKeySettings;
extern InputScreenSetup CurrentInputScreen;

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
};

extern GameInputState CurrentInput;

// One pass's readings of the devices, as UpdateInput takes them.
struct RawInputReading {
    bool WindowActive = false;
    uint32_t PadButtons = 0;
    bool PadHasXInput = false;
    VoDov::JoypadAnalogState Analog{};
    VoDov::XInputPadState XInput{};
    uint8_t Keys[256] = {};  // 1 = down
    int32_t MouseX = 0, MouseY = 0;
    uint32_t MouseButtons = 0;
    int32_t WheelDelta = 0;
};

// Clears the record as a new game does: everything allowed, nothing forced.
void ResetGameInputState();
// Reads the devices for one pass.
void ReadRawInput(RawInputReading& reading);
// One pass of the input record from the given readings.
void UpdateInputFrom(const RawInputReading& reading);
// One pass from the devices; does nothing while a stopped replay is shown.
void UpdateInput();

void SetKeyAssignment(int32_t code, int32_t action, uint8_t keyboard, KeySettings* settings = nullptr);
int32_t GetKeyAssignment(int32_t action, uint8_t keyboard, const KeySettings* settings = nullptr);
std::string GetKeyAssignName(int32_t action, uint8_t keyboard);
std::string GetKeyName(int32_t keyCode);
int32_t FindPressedKeyCode(uint8_t remember, uint8_t edge, int32_t* lastFound, int32_t keyCode);
int32_t FindPressedPadCode(uint8_t remember, uint8_t edge, int32_t* lastFound, int32_t padCode);
