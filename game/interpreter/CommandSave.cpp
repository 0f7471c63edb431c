// Save and load (220), a value read out of a save (221) and a value written
// into a save (222): the command picks the file and guards its name; the
// save manager does the rest.
#include <cstdint>
#include <string>

#include "game/base/ErrorReport.h"
#include "game/base/TextHelpers.h"
#include "game/interpreter/CommandDispatch.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/interpreter/SaveEntries.h"
#include "game/screen/ScreenState.h"
#include "game/texts/MessageTable.h"

namespace {

constexpr const char* kDefaultSaveName = "Save/SaveData";

// A save name from a string variable: each backslash code block becomes a
// backslash, then every run of backslashes becomes one.
std::string PrepareSaveName(const std::string& text) {
    static const std::string code("\x01\x02\x01", 3);
    std::string name;
    name.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 3, code) == 0) {
            name += '\\';
            i += 3;
        } else {
            name += text[i++];
        }
    }
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '\\' && !out.empty() && out.back() == '\\') continue;
        out += c;
    }
    return out;
}

// The save names of events stay inside the game folder. An empty name goes
// on to the save manager, which finds no such file.
bool SaveNameAllowed(const std::string& name) {
    if (IsSafeCommandPath(name.c_str())) return true;
    ShowErrorMessage(GetMessageText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), name,
                     FormatCurrentEventLocation());
    return false;
}

struct SaveTarget {
    int32_t slot = 0;
    std::string name = kDefaultSaveName;
};

// Slot and file of 221 and 222 from argument 2.
SaveTarget TargetOf(Game_Interpreter& in) {
    SaveTarget t;
    const int32_t stored = in.Argument(2);
    if (IsNumericVariableId(stored))
        t.slot = in.ReadVariable(stored);
    else
        t.name = PrepareSaveName(in.ReadString(stored));
    return t;
}

int32_t IdInSave(Game_Interpreter& in) {
    if (in.ArgumentCount() >= 5 && (in.Argument(4) & 1)) return in.ReadVariable(in.Argument(3));
    return in.Argument(3);
}

// How the last save, load or replay take-over of an event went, for the
// running game to read (system value 25): 1 done, 0 failed. A load that
// worked sets it in the loaded game.
void NoteSaveResult(bool done) { GameScreenState.saveValue25 = done ? 1 : 0; }

}  // namespace

bool Game_Interpreter::CommandSaveData() {
    const int32_t operation = Argument(1);
    SaveTarget t;
    const std::string text = ReadString(Argument(2));
    if (text == "<<ERROR>>")
        t.slot = ReadVariable(Argument(2));
    else
        t.name = PrepareSaveName(text);
    if (!SaveNameAllowed(t.name)) return true;
    switch (operation) {
    case 0: NoteSaveResult(WriteSaveFile(t.slot, 1, t.name)); break;
    case 1: {
        const bool loaded = ReadSaveFile(t.slot, 1, 0, t.name);
        NoteSaveResult(loaded);
        if (loaded) {
            CommandScreenTransition();
            GameLoadedFlag = true;
            GameScreenState.systemInterpreter.commands = nullptr;
        }
        break;
    }
    case 2: {
        const bool taken = ReadSaveFile(t.slot, 0, 1, t.name);
        NoteSaveResult(taken);
        if (taken) GameLoadedFlag = true;
        break;
    }
    default: break;
    }
    return true;
}

bool Game_Interpreter::CommandLoadData() {
    const SaveTarget t = TargetOf(*this);
    const int32_t id = IdInSave(*this);
    if (!SaveNameAllowed(t.name)) return true;
    if (IsNumericVariableId(Argument(1)))
        WriteVariable(Argument(1), ReadSaveSlotValue(t.slot, id, t.name));
    else
        WriteString(Argument(1), ReadSaveSlotString(t.slot, id, t.name));
    return true;
}

bool Game_Interpreter::CommandSaveDataOperation() {
    const SaveTarget t = TargetOf(*this);
    const int32_t id = IdInSave(*this);
    if (!SaveNameAllowed(t.name)) return true;
    if (IsNumericVariableId(Argument(1)))
        WriteSaveSlotValue(t.slot, id, ReadVariable(Argument(1)), t.name);
    else
        WriteSaveSlotString(t.slot, id, ReadString(Argument(1)), t.name);
    return true;
}

void RegisterSaveCommands() {
    using C = EventCommandCode;
    RegisterCommandHandler(static_cast<int32_t>(C::SaveLoad), &Game_Interpreter::CommandSaveData,
                           CommandAfter::ReturnResult);
    RegisterCommandHandler(static_cast<int32_t>(C::ReadSaveData), &Game_Interpreter::CommandLoadData,
                           CommandAfter::ReturnResult);
    RegisterCommandHandler(static_cast<int32_t>(C::WriteSaveData), &Game_Interpreter::CommandSaveDataOperation,
                           CommandAfter::ReturnResult);
}
