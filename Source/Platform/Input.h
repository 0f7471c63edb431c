// Keyboard and mouse state over SDL2, in the form the library's input devices
// read them: keys by DirectInput key code, mouse buttons as a bit mask.
#pragma once

#include <cstdint>

namespace Platform {

// Starts the keyboard side of SDL's video system; false when it cannot start.
bool StartInputDevices();

// The DirectInput key code of an SDL scancode (0 for keys without one). Keys
// follow the Japanese layout by position (yen, '@', ':', '^', Kanji, Kana,
// convert and no-convert included).
uint8_t ScancodeToKeyCode(int scancode);

// Fills 256 bytes indexed by DirectInput key code: 0x80 down, 0 up.
void ReadKeyboardKeyCodes(uint8_t table[256]);

// Mouse buttons: 1 left, 2 right, 4 middle, 8 fourth, 16 fifth.
uint32_t ReadMouseButtons();

// Moves the cursor to a position on the desktop; FALSE when it cannot move.
int32_t SetCursorPos(int32_t x, int32_t y);

// ---- pads ------------------------------------------------------------------

// Opened pads: game controllers are read as XInput controllers, any other
// joystick as a DirectInput game controller.
struct PadInfo {
    int Handle;              // index into the opened pads
    bool GameController;
    int ButtonCount;
    char Name[128];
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

// Closes any opened pads and opens every attached one (at most capacity):
// game controllers first, then the other joysticks. Returns how many.
int OpenPads(PadInfo* pads, int capacity);
void ClosePads();
// false when the pad is gone or the handle is unknown.
bool ReadXInputPad(int handle, XInputReading* reading);
bool ReadJoystick(int handle, JoystickReading* reading);
// Motor speeds 0-65535; false when the pad cannot rumble.
bool SetPadRumble(int handle, uint16_t low, uint16_t high);

}  // namespace Platform
