// Builds common events from any bytes (broken blocks and stray fast codes
// included), runs the fast-form pass three times and a few frames of each
// event.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/base/DebugWindow.h"
#include "game/base/ErrorLogHook.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "FuzzWorld.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/screen/ScreenState.h"
#include "game/base/ShellState.h"

namespace {

struct Bytes {
    const uint8_t* data;
    size_t size;
    uint8_t Byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
};

int32_t Value(Bytes& in) {
    static const int32_t table[] = {0,       1,       2,       3,       5,          -1,         -3,        10,
                                    2000001, 2000002, 2000003, 1600001, 1000000100, 1100000000, 0x1000,    0x1200,
                                    0x10000, 0x100,   0x400,   0x4100,  INT32_MIN,  INT32_MAX,  2000000000};
    uint8_t pick = in.Byte();
    if (pick < sizeof table / sizeof table[0]) return table[pick];
    if (pick < 240) return pick - 120;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | in.Byte();
    return static_cast<int32_t>(v);
}

const int32_t kCodes[] = {103,    106,    107,    111,    121,    170,    171,    176,    179,    212,
                          213,    250,    401,    420,    498,    499,    103000, 111001, 111006, 171000,
                          176000, 179000, 210000, 210040, 250100, 250101, 420000, 498000, 498001};

std::vector<EventCommand> MakeList(Bytes& in) {
    std::vector<EventCommand> list;
    for (size_t n = in.Byte() % 40; n > 0; --n) {
        EventCommand c;
        c.args = {kCodes[in.Byte() % (sizeof kCodes / sizeof kCodes[0])]};
        for (size_t i = in.Byte() % 9; i > 0; --i) c.args.push_back(Value(in));
        c.indent = static_cast<int8_t>(in.Byte() % 4);
        if (in.Byte() % 2) c.strings = {in.Byte() % 2 ? "Stats" : "end", "Stats", "a", "hp"};
        // A variable operation (or a fast form that falls back to one) over a
        // range touches every ID of it, up to two thousand million, each with
        // its own error when the ID is wrong: that runs for seconds by design.
        // A short range covers the same paths.
        const bool operation = c.args[0] == 121 || (c.args[0] >= 210000 && c.args[0] <= 210043);
        if (operation && c.args.size() > 5 && (c.args[4] & 0x10000)) c.args[5] = std::min(c.args[5], 64);
        list.push_back(std::move(c));
    }
    EventCommand end;
    end.args = {-1};
    list.push_back(end);
    return list;
}

// The three databases and their name index as every input finds them.
FuzzWorld MakeWorld() {
    VariableDatabase = Database{};
    VariableDatabase.kind = 1;
    DatabaseType type;
    type.itemKinds = {1000, 1001, 2000};
    DatabaseData data;
    data.numbers = {0, 0};
    data.strings = {""};
    type.entries.assign(3, data);
    VariableDatabase.types = {type};
    DatabaseTypeInfo info;
    info.name = "Stats";
    info.dataNames = {"a", "b", "c"};
    info.itemNames = {"hp", "mp", "name"};
    VariableDatabase.typeInfos = {info};
    UserDatabase = VariableDatabase;
    UserDatabase.kind = 0;
    SystemDatabase = VariableDatabase;
    SystemDatabase.kind = 2;
    return TakeFuzzWorld();
}

void ResetGame() {
    static const FuzzWorld world = MakeWorld();
    PutFuzzWorld(world);
}

// The pass runs again whenever a map or a save loads. A database command
// whose item was still to be looked up by name keeps its data name flag
// through the first pass (the flag stays while the item field reads -3), so
// the second may clear it and make the fast form; nothing else may change,
// and a third pass must change nothing at all.
bool SecondPassOnlyFinishesNames(const std::vector<CommonEvent>& once, const std::vector<CommonEvent>& twice) {
    if (once.size() != twice.size()) return false;
    for (size_t e = 0; e < once.size(); ++e) {
        const std::vector<EventCommand>& a = once[e].commands;
        const std::vector<EventCommand>& b = twice[e].commands;
        if (a.size() != b.size()) return false;
        for (size_t line = 0; line < a.size(); ++line)
            if (!(a[line] == b[line]) && (a[line].args.empty() || a[line].args[0] != 250)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Event errors are many an input: kept from the log file and stderr.
    ErrorLogHook = [](const std::string&) {};
    TestPlayFlag = false;
    ResetGame();
    Bytes in{data, size};
    CommonEventTable.assign(2, CommonEvent{});
    for (CommonEvent& e : CommonEventTable) e.commands = MakeList(in);
    GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
    GameVariables->variableSets[0].assign(8, 0);
    GameVariables->PrepareCommonEventCache();
    const std::vector<CommonEvent> once = CommonEventTable;
    GameVariables->PrepareCommonEventCache();
    if (!SecondPassOnlyFinishesNames(once, CommonEventTable)) __builtin_trap();
    const std::vector<CommonEvent> twice = CommonEventTable;
    GameVariables->PrepareCommonEventCache();
    if (!(CommonEventTable == twice)) __builtin_trap();
    for (size_t c = 0; c < CommonEventTable.size(); ++c) {
        Game_Interpreter interpreter;
        interpreter.ownCommands = CommonEventTable[c].commands;
        interpreter.StartOwnList(-1, static_cast<int32_t>(c));
        for (int frame = 0; frame < 3; ++frame) {
            // Endless loops end at the step limit; keep that near. A loop of
            // failing commands writes one error-log entry per step, so a larger
            // budget only grows the log (tens of megabytes per input).
            EventStepCounter = kEventStepLimit - 500;
            interpreter.Update();
        }
    }
    GameVariables.reset();
    // Every error is also added to the debug window's text: kept over inputs,
    // it would grow with each one, and an input that ends holding more
    // blocks than it began with costs libFuzzer a leak scan of the process.
    // The same holds for the event lists, whose size the input chose.
    DebugWindowText.clear();
    DebugWindowText.shrink_to_fit();
    std::vector<CommonEvent>().swap(CommonEventTable);
    return 0;
}
