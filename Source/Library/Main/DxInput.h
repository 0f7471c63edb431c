// Input devices and the keyboard, mouse, touch and pad state the game reads:
// keys by DirectInput key code, pads in the DirectInput joystick layout with
// axes from -1000 to 1000, mouse buttons, position and wheel, touch points.
#pragma once

#include <cstdint>

namespace VoDov {

constexpr uint32_t PovCentred = 0xFFFFFFFFu;

// The DirectInput joystick layout (80 bytes); Y is positive downwards.
struct JoypadAnalogState {
    int32_t X, Y, Z, Rx, Ry, Rz;
    int32_t Slider[2];
    uint32_t Pov[4];  // hundredths of a degree clockwise from up
    uint8_t Buttons[32];  // bit 7 = pressed
};
static_assert(sizeof(JoypadAnalogState) == 80);

// The raw XInput reading (26 bytes); stick Y is positive upwards.
#pragma pack(push, 1)
struct XInputPadState {
    uint8_t Buttons[16];  // byte i = bit i of the button word
    uint8_t LeftTrigger, RightTrigger;
    int16_t ThumbLX, ThumbLY, ThumbRX, ThumbRY;
};
#pragma pack(pop)
static_assert(sizeof(XInputPadState) == 26);

struct TouchPoint {
    int32_t Device;
    int32_t Id;
    int32_t X;  // client coordinates
    int32_t Y;
    int32_t Time;
    int32_t Reserved[3];
};

struct TouchInputRecord {
    int64_t Time;
    int32_t Reserved;
    int32_t PointCount;  // 0 to 16
    TouchPoint Points[16];
};

// Pad ids are 1 to 16; this flag adds the pad's row of the key-to-pad map.
constexpr int32_t JoypadKeyboardFlag = 0x1000;

// The wheel totals that the window procedure keeps (x120 per notch).
extern int32_t MouseWheelTotal;
extern int32_t MouseHWheelTotal;
// Set and cleared by the window's private messages 1135 and 1136.
extern int32_t InputHookFlagA;
extern int32_t InputHookFlagB;

// 1 (the game's choice) reads keyboard, mouse and pads through DirectInput
// and XInput; 0 reads pads as multimedia joysticks and the keyboard and mouse
// from the window's key state. Takes effect at the next start.
int SetJoypadOption(int32_t useDirectInput);
// 0, or -1 when the devices could not be started.
int StartInputSystem();
// 0 at once when the window is closing, else StartInputSystem.
int StartInputSystemOnDemand();
// Releases every device; a later start begins from a cleared state but
// keeps the key map.
int ShutDownInputSystem();
int IsInputSystemStarted();

// Refreshes the key table at most once per millisecond; 1 when refreshed.
int UpdateKeyboardState(int32_t pumpMessages);
int RefreshKeyboardStateOnce(int32_t pumpMessages);

int IsKeyDown(int keyCode);
int GetAllKeyStates(uint8_t* destination);
int IsAnyInputDown(int mask);
uint32_t GetJoypadButtons(int32_t padId);
int GetJoypadExtendedState(int32_t padId, JoypadAnalogState* destination);
int ReadXInputPadState(int32_t padId, XInputPadState* destination);
int IsJoypadXInput(int32_t padId);
int GetJoypadCount();
int SetPadDeadZone(int32_t padId, double deadZone);
// The key map entry: four DirectInput key codes for one button bit of a row.
int SetKeyToPadMapEntry(int row, int bit, const int32_t keys[4]);

uint32_t GetMouseButtons();
int GetMousePosition(int32_t* x, int32_t* y);
// Moves the cursor to a game-screen position.
int SetMousePosition(int32_t x, int32_t y);
int GetMouseWheelDelta(int32_t clear);

int GetTouchPointCount();
int GetTouchPoint(int index, int32_t* x, int32_t* y, int32_t* id, int32_t* device, int32_t* time);
int RecordTouchInput(const TouchInputRecord* record);
void RecordMouseLogEntry(int button, int x, int y);
void RecordMouseInputEvent(int button, int x, int y, int kind, int synthetic);
int SetF10HookFlag();
int ClearF10HookFlag();
int SetSecondHookFlag();
int ClearSecondHookFlag();

// Releases the pads and registers the attached ones again (a device was
// added or removed); -1 when input is not started.
int LogJoypadStart();
// After the window became active again.
int ReacquireInputDevices();
int ApplyPadVibrationIfStarted();
int UpdatePadVibration();
int StopJoypadVibration(int32_t padId, int motor);
// Test seams: nothing in the program starts a vibration yet. Requests a motor
// (0, 1, or negative for both) at a power of 0 to 10000 for a time limit in
// milliseconds (negative: until stopped), as a vibration request leaves the
// motor state; the pump's UpdatePadVibration stops it when the time is up.
int StartJoypadVibrationForTest(int32_t padId, int32_t power, int32_t timeLimitMs, int motor);
// 1 while the motor plays, 0 when stopped, -1 for an unknown pad or motor.
int IsJoypadVibrationPlayingForTest(int32_t padId, int motor);

}  // namespace VoDov
