// Runs database-operation and debug-text commands built from any bytes, and
// system-value and system-string accesses with any index and value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Source/Platform/Window.h"
#include "game/base/DebugWindow.h"
#include "game/base/ErrorLogHook.h"
#include "game/data/Database.h"
#include "FuzzWorld.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/interpreter/SystemValues.h"
#include "game/screen/ScreenState.h"

namespace {

struct Bytes {
    const uint8_t* data;
    size_t size;
    uint8_t Byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    int32_t Int() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
        return static_cast<int32_t>(v);
    }
};

// Values that reach the interesting branches more often than raw integers.
int32_t Value(Bytes& in) {
    static const int32_t table[] = {-3,         -2,         -1,         0,          1,         2,
                                    4,          15,         2000001,    2000002,    3000001,   1600001,
                                    1100001,    1000000100, 1100000000, 1300000001, INT32_MIN, INT32_MAX,
                                    0x10000,    0x70000,    0x1000,     0x1250,     0x2000};
    uint8_t pick = in.Byte();
    if (pick < sizeof table / sizeof table[0]) return table[pick];
    if (pick < 200) return pick - 100;
    return in.Int();
}

std::string Text(Bytes& in) {
    static const char* const table[] = {"", "Items", "Potion", "Price", "Lv\\d[1]", "\\d[", "MessageBox:x",
                                        "ValWatch:ON=1600003", "PictureWatch:OFF=5", "ValWatch:1100001", "a\nb"};
    uint8_t pick = in.Byte();
    if (pick < sizeof table / sizeof table[0]) return table[pick];
    size_t n = in.Byte() % 16;
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(in.Byte());
    return s;
}

DatabaseType MakeType(const std::vector<int32_t>& kinds, size_t entries) {
    DatabaseType type;
    type.itemKinds = kinds;
    DatabaseData data;
    data.numbers.assign(2, 0);
    data.strings.assign(1, "");
    type.entries.assign(entries, data);
    return type;
}

// The three databases and their name index as every input finds them.
FuzzWorld MakeWorld() {
    for (Database* db : {&VariableDatabase, &UserDatabase, &SystemDatabase}) {
        *db = Database{};
        db->types = {MakeType({1000, 2000, 1001}, 3), MakeType({1000, 1001, 2000}, 12)};
        DatabaseTypeInfo info;
        info.name = "Items";
        info.dataNames = {"Herb", "Potion"};
        info.itemNames = {"Price", "Lv\\d[1]", "x"};
        db->typeInfos = {info, info};
    }
    VariableDatabase.kind = 1;
    UserDatabase.kind = 0;
    SystemDatabase.kind = 2;
    return TakeFuzzWorld();
}

void ResetGame() {
    static const FuzzWorld world = MakeWorld();
    PutFuzzWorld(world);
    GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
    GameVariables->variableSets[0].assign(10, 0);
    GameVariables->stringVariables.assign(10, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Event errors are many an input: kept from the log file and stderr.
    ErrorLogHook = [](const std::string&) {};
    Platform::SetMessageBoxHandler([](const char16_t*, const char16_t*, Platform::UINT) { return Platform::IDOK; });
    ResetGame();
    Bytes in{data, size};
    Game_Interpreter interpreter;
    for (int n = 0; n < 16 && in.size > 0; ++n) {
        uint8_t kind = in.Byte() % 4;
        if (kind == 2) {
            int32_t index = Value(in) % 160;
            if (index == 137 || index == 138) continue;  // windows: nothing to fuzz without one
            WriteSystemValue(&GameScreenState, index, Value(in), true);
            ReadSystemValue(&GameScreenState, index);
            continue;
        }
        if (kind == 3) {
            int32_t index = Value(in) % 80;
            if (index == 57) continue;  // the clipboard belongs to the desktop
            WriteSystemString(index, Text(in));
            ReadSystemString(index);
            continue;
        }
        EventCommand command;
        command.args = {kind == 0 ? 250 : 106};
        for (size_t i = in.Byte() % 8; i > 0; --i) command.args.push_back(Value(in));
        for (size_t i = in.Byte() % 5; i > 0; --i) command.strings.push_back(Text(in));
        EventCommand end;
        end.args = {-1};
        interpreter.ownCommands = {command, end};
        interpreter.StartOwnList(in.Byte() % 2 ? 3 : -1, in.Byte() % 2 ? 2 : -1);
        interpreter.Update();
    }
    GameVariables.reset();
    Platform::SetMessageBoxHandler(nullptr);
    // Every error is also added to the debug window's text: kept over inputs,
    // it would grow with each one (a copy on every doubling) and make each
    // input end holding more blocks than it began with, which costs libFuzzer
    // a leak scan of the process.
    DebugWindowText.clear();
    DebugWindowText.shrink_to_fit();
    return 0;
}
