// The game's per-frame input record, filled once per frame from the keyboard,
// mouse and pad 1 (or from the replay record while one plays back), and the
// game's key codes: 100 + DirectInput key code for keys, 301-320 for pad bits.
#pragma once

#include "Source/Library/Main/DxInput.h"
#include "game/base/InputState.h"

#include <cstdint>
#include <memory>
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

// Clears the record as a new game does: everything allowed, nothing forced,
// nothing held back or asked to be.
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

// A wait for the player that polls the input record (the error band, the
// debug listings) owns the passes it makes while it lives. They run without
// the game's simulated inputs of this frame, and on every way out (an answer,
// a system key, a close request, the program's end, a box inside the wait)
// the record and the pass's memory of the last pass are put back as they were
// before the wait: the rest of the frame (a window, an interpreter, the
// system keys) reads the frame's own input, never the wait's press, and the
// next pass finds its presses against the frame before the wait. What is down
// when the wait begins and when it ends is held back (HoldBackHeldInput).
class InputOwnedByWait {
public:
    InputOwnedByWait();
    ~InputOwnedByWait();
    InputOwnedByWait(const InputOwnedByWait&) = delete;
    InputOwnedByWait& operator=(const InputOwnedByWait&) = delete;

private:
    struct Kept;
    std::unique_ptr<Kept> kept_;
};

