// Keyboard and mouse state over SDL2, in the form the library's input devices
// read them: keys by DirectInput key code, mouse buttons as a bit mask.
#pragma once

#include <cstdint>

#include "Source/Platform/Base.h"

namespace Platform {

// Starts the keyboard side of SDL's video system; false when it cannot start.
bool StartInputDevices();

// The DirectInput key code of an SDL scancode (0 for keys without one). Keys
// follow the Japanese layout by position (yen, '@', ':', '^', Kanji, Kana,
// convert and no-convert included).
uint8_t ScancodeToKeyCode(int scancode);

// Fills 256 bytes indexed by DirectInput key code: 0x80 down, 0 up.
void ReadKeyboardKeyCodes(uint8_t table[256]);

// The window's key state by Windows virtual-key code (Japanese layout): bit 7
// down, bit 0 the toggle of Caps Lock, Num Lock and Scroll Lock; the mouse
// buttons are virtual keys 1, 2, 4, 5 and 6. FALSE when there is no keyboard.
BOOL GetKeyboardState(uint8_t state[256]);

// Mouse buttons: 1 left, 2 right, 4 middle, 8 fourth, 16 fifth, 32, 64 and
// 128 for buttons six to eight.
uint32_t ReadMouseButtons();

// Moves the cursor to a position on the desktop; FALSE when it cannot move.
int32_t SetCursorPos(int32_t x, int32_t y);

// ---- pads ------------------------------------------------------------------

// An attached pad as the device list reports it. Game controllers are the
// pads that read as XInput controllers; every pad, game controllers included,
// is also listed as a DirectInput game controller.
struct PadDeviceInfo {
    bool GameController;
    uint8_t ProductGuid[16];   // the device's own identifier (vendor, product)
    uint8_t InstanceGuid[16];  // unique while the device stays attached
    char Name[128];            // UTF-8
};

// The raw XInput reading: sticks with Y positive upwards, triggers 0-255.
struct XInputReading {
    uint16_t Buttons;
    uint8_t LeftTrigger, RightTrigger;
    int16_t ThumbLX, ThumbLY, ThumbRX, ThumbRY;
};

// A plain joystick: up to six axes (-32768..32767, Y positive downwards), the
// first hat in hundredths of a degree (0xFFFFFFFF centred), 32 buttons.
struct JoystickReading {
    int32_t Axes[6];
    int AxisCount;
    uint32_t Hat;
    uint8_t Buttons[32];
};

// The XInput library stands in for "xinput1_4.dll" and its fallbacks: false
// when it cannot be used (a test can take it away).
bool LoadXInputLibrary();
void SetXInputLibraryMissingForTest(bool missing);

// Devices attached now, in the order the device list enumerates them.
int GetAttachedPadCount();
bool GetAttachedPadInfo(int deviceIndex, PadDeviceInfo* info);
// The device index of XInput controller 0-3 (the n-th attached game
// controller), -1 when that controller is not connected.
int XInputControllerDevice(int controller);

// Opens a device as a game controller (XInput reading) or as a plain joystick;
// returns a handle, or -1 when it cannot be opened.
int OpenPad(int deviceIndex, bool asController);
// Closes the handle and stops its rumble; unknown handles are ignored.
void ClosePad(int handle);
void ClosePads();
// false when the pad is gone or the handle is unknown.
bool ReadXInputPad(int handle, XInputReading* reading);
bool ReadJoystick(int handle, JoystickReading* reading);
// Buttons of an opened pad, -1 for an unknown handle.
int PadButtonCount(int handle);
// true when the pad has rumble motors (the stand-in for its force-feedback
// effects).
bool PadHasRumble(int handle);
// Motor speeds 0-65535 until changed; false when the pad cannot rumble.
bool SetPadRumble(int handle, uint16_t low, uint16_t high);

// ---- the multimedia joystick service ----------------------------------------

inline constexpr UINT JOYCAPS_HASZ = 1;
inline constexpr UINT JOYCAPS_HASR = 2;
inline constexpr UINT JOYCAPS_HASU = 4;
inline constexpr UINT JOYCAPS_HASV = 8;
inline constexpr UINT JOYCAPS_HASPOV = 16;

struct JOYCAPSW {
    UINT wCaps;
    UINT wNumButtons;
};

// One reading: positions 0-65535 (centre 32767), pressed buttons as bits,
// the point of view in hundredths of a degree (0xFFFF centred).
struct JOYINFOEX {
    DWORD dwXpos, dwYpos, dwZpos, dwRpos, dwUpos, dwVpos;
    DWORD dwButtons;
    DWORD dwPOV;
};

inline constexpr UINT JOYERR_NOERROR = 0;
inline constexpr UINT JOYERR_UNPLUGGED = 167;

// Joystick ids are the attached devices in list order, each read as a plain
// joystick (axes X, Y, Z, R, U, V).
UINT joyGetDevCapsW(UINT id, JOYCAPSW* caps);
UINT joyGetPosEx(UINT id, JOYINFOEX* info);
// Closes what the two above opened.
void CloseJoysticks();

}  // namespace Platform
