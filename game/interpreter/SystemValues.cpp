// System values and system strings.
// Minimal stand-in until the full system values land: plain slots.
#include <string>

#include "game/interpreter/Game_Variables.h"

namespace {
int32_t SystemValueSlots[kSystemValueCount];
std::string SystemStringSlots[kSystemStringCount];
}  // namespace

int32_t Game_Variables::GetSystemValue(int32_t index) {
    return index >= 0 && index < kSystemValueCount ? SystemValueSlots[index] : -1;
}

void Game_Variables::SetSystemValue(int32_t index, int32_t value) {
    if (index >= 0 && index <= 141) SystemValueSlots[index] = value;
}

std::string Game_Variables::GetSystemString(int32_t index) {
    return index >= 1 && index < kSystemStringCount ? SystemStringSlots[index] : std::string();
}

void Game_Variables::SetSystemString(int32_t index, const std::string& text) {
    if (index >= 10 && index < kSystemStringCount) SystemStringSlots[index] = text;
}
