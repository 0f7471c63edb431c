#include "game/shell/TextInputField.h"

#include <algorithm>
#include <cstdint>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxInputString.h"
#include "game/base/ShellState.h"
#include "game/data/Database.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/map/Game_Map.h"
#include "game/screen/ScreenState.h"

namespace {

// The screen colour of a text-input colour entry; -1 (the colour stays) for
// an entry the game's data lacks, which would otherwise be reported every
// frame the field is drawn.
int64_t EntryColour(int32_t entry) {
    int32_t channels[3];
    for (int32_t item = 0; item < 3; ++item) {
        const int32_t* cell = SystemDatabase.GetNumberCellAddress(12, entry, item);
        if (cell == nullptr) return -1;
        channels[item] = std::max(*cell, 0);
    }
    return VoDov::MakeScreenColorValue(channels[0], channels[1], channels[2]);
}

}  // namespace

void DrawTextInputField(const Game_Interpreter& interpreter) {
    const Game_Interpreter* in = &interpreter;
    while (in->child) in = in->child.get();
    if (in->textInputHandle == 0) return;

    const int64_t text = EntryColour(10), back = EntryColour(11), line = EntryColour(12);
    // Text, cursor, composition back, composition cursor, clause line,
    // target back and a stored one; black edges; the rest as they are.
    VoDov::SetKeyInputColors(text, text, back, text, line, text, line, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1);

    const ScreenState& s = GameScreenState;
    switch (s.screenValue42) {
    case 0: VoDov::SetDefaultFontKind(0); break;
    case 1: VoDov::SetDefaultFontKind(34); break;
    case 2: VoDov::SetDefaultFontKind(1); break;
    case 3: VoDov::SetDefaultFontKind(35); break;
    default: break;
    }
    const int32_t m = std::max(WindowMagnification, 1);
    VoDov::DrawKeyInputText(s.windowValue40 * m, s.windowValue41 * m, in->textInputHandle, 1);
}

void DrawTextInputFields() {
    DrawTextInputField(GameScreenState.systemInterpreter);
    for (const Game_Event& event : CurrentMap.events)
        if (event.interpreter) DrawTextInputField(*event.interpreter);
    for (const ParallelCommonEvent& parallel : CurrentMap.parallelCommonEvents)
        if (parallel.interpreter) DrawTextInputField(*parallel.interpreter);
}
