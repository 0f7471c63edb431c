// The game's per-frame input record, filled once per frame from the keyboard,
// mouse and pad 1 (or from the replay record while one plays back), and the
// game's key codes: 100 + DirectInput key code for keys, 301-320 for pad bits.
#pragma once

#include "Source/Library/Main/DxInput.h"
#include "game/base/InputState.h"

#include <cstdint>
#include <string>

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
// Returns the per-game parts of the record to their start values when a game
// starts or returns to the title: the frame's key tables and values, the
// simulated inputs of the simulated-input command and the permissions of the
// input-permission command; the raw device state is kept.
void ResetGameGlobals();
// Reads the devices for one pass.
void ReadRawInput(RawInputReading& reading);
// One pass of the input record from the given readings.
void UpdateInputFrom(const RawInputReading& reading);
// One pass from the devices; does nothing while a stopped replay is shown.
void UpdateInput();

