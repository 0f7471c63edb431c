/*
 * Assigns, looks up and names the key or pad button behind three actions, in the given screen
 * state or the running game's. Keyboard slots hold the code itself, while pad slots hold a
 * button's bits from PadCodeBits, so pad codes are translated on the way in and searched for on
 * the way out. The name lookup builds on the code lookup.
 */
#include "game/screen/KeySettings.h"

#include "game/base/ErrorReport.h"
#include "game/base/InputState.h"
#include "game/base/MessageFormat.h"
#include "game/base/ShellState.h"
#include "game/screen/ScreenState.h"

void SetKeyAssignment(int32_t code, int32_t action, uint8_t keyboard, ScreenState* state) {
    ScreenState& k = state != nullptr ? *state : GameScreenState;
    if (action < 0 || action > 2) return;
    int32_t value = code;
    int32_t* slots[3] = {&k.keyAssign1, &k.keyAssign2, &k.keyAssign3};
    if (keyboard == 0) {
        if (code < 301 || code > 320) {
            if (TestPlayFlag)
                ShowErrorMessage(LookUpMessageText("ERROR:キー設定(パッド)で範囲外(301～308外)の値を与えました"), "", "");
            return;
        }
        value = static_cast<int32_t>(PadCodeBits[code - 301]);
        slots[0] = &k.padAssign1;
        slots[1] = &k.padAssign2;
        slots[2] = &k.padAssign3;
    } else if (code < 100 || code > 355) {
        if (TestPlayFlag)
            ShowErrorMessage(LookUpMessageText("ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました"), "",
                             "");
        return;
    }
    // The action that held the new value takes the target's old one.
    const int32_t target = *slots[action];
    // target was read before any slot is written, which makes this a swap: with codes 140, 141 and
    // 142 assigned, giving 141 to action 0 puts 140 in action 1's slot.
    if (*slots[0] == value && action != 0) *slots[0] = target;
    if (*slots[1] == value && action != 1) *slots[1] = target;
    if (*slots[2] == value && action != 2) *slots[2] = target;
    *slots[action] = value;
}

int32_t GetKeyAssignment(int32_t action, uint8_t keyboard, const ScreenState* state) {
    const ScreenState& k = state != nullptr ? *state : GameScreenState;
    if (action < 0 || action > 2) return 0;
    if (keyboard) {
        const int32_t keys[3] = {k.keyAssign1, k.keyAssign2, k.keyAssign3};
        return keys[action];
    }
    const uint32_t bits[3] = {static_cast<uint32_t>(k.padAssign1), static_cast<uint32_t>(k.padAssign2),
                              static_cast<uint32_t>(k.padAssign3)};
    // The first match wins, so bits found at index 4 give 305. A slot whose bits match none of
    // these fifteen entries falls through to 0.
    for (int i = 0; i < 15; ++i)
        if (PadCodeBits[i] == bits[action]) return 301 + i;
    return 0;
}

std::string GetKeyAssignName(int32_t action, uint8_t keyboard, const ScreenState* state) {
    int32_t code = GetKeyAssignment(action, keyboard, state);
    if (code == 0) return std::string();
    if (keyboard) return GetKeyName(code - 100);
    // Pad buttons are named "ボタン1" to "ボタン15", each a message row.
    return LookUpMessageText(("ボタン" + std::to_string(code - 300)).c_str());
}
