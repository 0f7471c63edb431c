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

}  // namespace Platform
