// The game's key settings: which keyboard key and pad button act as confirm
// (0), cancel (1) and sub (2). They are fields of a screen state (the live
// one unless another is given), so a save keeps them and a new game starts
// from the defaults Z, X, C and pad buttons 1, 2, 3.
#pragma once

#include <cstdint>
#include <string>

struct ScreenState;

// A keyboard code (keyboard 1: 100-355) or pad code (keyboard 0: 301-320);
// another action that holds the code takes the target's old one. An
// out-of-range code changes nothing and, in test play, says so.
void SetKeyAssignment(int32_t code, int32_t action, uint8_t keyboard, ScreenState* state = nullptr);
// The keyboard code, or the pad code 301-315 of the assigned button (0 when
// the button has none or the action is out of range).
int32_t GetKeyAssignment(int32_t action, uint8_t keyboard, const ScreenState* state = nullptr);
// The key's name, or "ボタン1" to "ボタン15" in the game's language; empty
// for another button or action. The settings are those of state (the
// running game's without one).
std::string GetKeyAssignName(int32_t action, uint8_t keyboard, const ScreenState* state = nullptr);
