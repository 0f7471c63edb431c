#include "game/base/InputState.h"

#include <cstring>

#include "game/base/MessageFormat.h"

GameInputState CurrentInput;

namespace {
bool holdBackRequested = false;
}  // namespace

void HoldBackHeldInput() { holdBackRequested = true; }

bool TakeHoldBackRequest() {
    const bool requested = holdBackRequested;
    holdBackRequested = false;
    return requested;
}

std::string GetKeyName(int32_t keyCode) {
    if (keyCode >= 2 && keyCode <= 10) return std::string(1, static_cast<char>(keyCode + 47));
    struct KeyName {
        int32_t Code;
        const char* Name;
    };
    // The modifier, arrow and punctuation keys read as the message rows of
    // their names, in the game's language.
    static const KeyName rowNames[] = {
        {29, "左Ctrl"},  {39, ";"},      {42, "左Shift"}, {51, ","},   {54, "右Shift"}, {56, "左Alt"}, {146, ":"},
        {157, "右Ctrl"}, {184, "右Alt"}, {200, "↑"},      {203, "←"}, {205, "→"},      {208, "↓"},
    };
    for (const KeyName& n : rowNames)
        if (n.Code == keyCode) return LookUpMessageText(n.Name);
    static const KeyName names[] = {
        {1, "ESC"},        {11, "0"},         {12, "-"},          {14, "BS"},         {15, "TAB"},
        {16, "Q"},         {17, "W"},         {18, "E"},          {19, "R"},          {20, "T"},
        {21, "Y"},         {22, "U"},         {23, "I"},          {24, "O"},          {25, "P"},
        {26, "["},         {27, "]"},         {28, "Enter"},      {30, "A"},          {31, "S"},
        {32, "D"},         {33, "F"},         {34, "G"},          {35, "H"},          {36, "J"},
        {37, "K"},         {38, "L"},         {43, "\\"},        {44, "Z"},          {45, "X"},
        {46, "C"},         {47, "V"},         {48, "B"},          {49, "N"},          {50, "M"},
        {52, "."},         {53, "/"},         {55, "Num *"},      {57, "SPACE"},      {58, "Caps"},
        {59, "F1"},        {60, "F2"},        {61, "F3"},         {62, "F4"},         {63, "F5"},
        {64, "F6"},        {65, "F7"},        {66, "F8"},         {67, "F9"},         {68, "F10"},
        {69, "NumLock"},   {70, "Scroll"},    {71, "Num 7"},      {72, "Num 8"},      {73, "Num 9"},
        {74, "Num -"},     {75, "Num 4"},     {76, "Num 5"},      {77, "Num 6"},      {78, "Num +"},
        {79, "Num 1"},     {80, "Num 2"},     {81, "Num 3"},      {82, "Num 0"},      {83, "Num ."},
        {87, "F11"},       {88, "F12"},       {125, "\\"},       {144, "^"},         {145, "@"},
        {156, "Num Enter"}, {181, "Num /"},   {197, "Pause"},     {199, "HOME"},      {201, "PageUp"},
        {207, "END"},      {209, "PageDown"}, {211, "DEL"},
    };
    for (const KeyName& n : names)
        if (n.Code == keyCode) return n.Name;
    return "???";
}

int32_t FindPressedKeyCode(uint8_t remember, uint8_t edge, int32_t* lastFound, int32_t keyCode) {
    uint8_t keys[256];
    std::memcpy(keys, CurrentInput.Keys, 256);
    if (remember) *lastFound = 0;
    if (keyCode >= 100 && keyCode <= 355) return keys[keyCode - 100] == 1 ? keyCode : 0;
    for (int i = 2; i <= 146; ++i) {
        if (i == 28 || i == 42 || i == 54 || i == 14 || i == 57 || i == 58 || i == 112) continue;
        if (!keys[i]) continue;
        if (!remember && !edge) return i + 100;
        if (i != *lastFound && !CurrentInput.PrevKeys[i]) {
            *lastFound = remember ? i : 0;
            return i + 100;
        }
    }
    *lastFound = 0;
    return 0;
}

// The pad's rule is not the keyboard's: no previous pad word is kept, so a
// wait tells a fresh press only by the button it remembered when it began.
// The scan takes the first held button alone and gives nothing while that
// one is the remembered button (later buttons are not tried), and a button
// asked for by its code counts again only after it was let go. Games made
// for this pad wait expect its start button to be let go first.
int32_t FindPressedPadCode(uint8_t remember, uint8_t edge, int32_t* lastFound, int32_t padCode) {
    const uint32_t word = CurrentInput.PadButtons;
    if (!remember && !edge) *lastFound = 0;
    auto take = [&](int32_t code) {
        if (*lastFound == code) return 0;
        *lastFound = remember ? code : 0;
        return code;
    };
    if (padCode == 300 || (padCode >= 316 && padCode <= 320)) {
        *lastFound = 0;
        return 0;
    }
    if (padCode >= 301 && padCode <= 315) {
        if (!(word & PadCodeBits[padCode - 301])) {
            *lastFound = 0;
            return 0;
        }
        return take(padCode);
    }
    for (int i = 0; i < 15; ++i)
        if (word & PadCodeBits[i]) return take(301 + i);
    *lastFound = 0;
    return 0;
}
