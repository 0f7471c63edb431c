// Fuzz target: variable IDs and values from event data through the store,
// the translating accesses and the variable operation and branch commands.
// Input: records of an operation byte and its little-endian int32 fields.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/base/DebugWindow.h"
#include "game/base/ErrorLogHook.h"
#include "game/base/ErrorReport.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    bool More() const { return n > 0; }
    uint8_t U8() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    int32_t I32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(U8()) << (8 * i);
        return NearPlace(static_cast<int32_t>(v));
    }
    // Places far up a range cost memory in proportion: a database cell's row
    // (up to 9999) grows its type to that row, two heap blocks a row, and a
    // map event's or common event's self variable grows their lists to that
    // event. A few far places took most of an input's time, and places past
    // 99 reach nothing that places 0-99 do not, so the upper digits of those
    // numbers go here. IDs that commands compute (the operation command's
    // cell fields, results, IDs read from variables) still reach any place.
    static int32_t NearPlace(int32_t id) {
        if ((id >= 1000000000 && id <= 1199999999) || (id >= 1300000000 && id <= 1399999999) ||
            (id >= 15000000 && id <= 15999999))
            return id - id % 1000000 / 10000 * 10000;
        if (id >= 1000000 && id <= 1499999) return id - id % 100000 / 1000 * 1000;
        return id;
    }
    std::string Text() {
        size_t length = U8() % 16;
        std::string s;
        while (length-- > 0 && n > 0) s += static_cast<char>(U8());
        return s;
    }
};

DatabaseType Type(std::vector<int32_t> kinds, size_t rows) {
    DatabaseType t;
    t.itemKinds = std::move(kinds);
    t.entries.assign(rows, DatabaseData{{0}, {""}});
    return t;
}

// Small databases as every input finds them (reads and writes grow them).
struct World {
    Database variable, user, system;
};

World MakeWorld() {
    World w;
    w.variable.kind = 1;
    w.variable.types.assign(17, Type({1000, 2000}, 3));
    w.variable.typeInfos.assign(17, DatabaseTypeInfo());
    w.variable.types[14] = Type({1000}, 50);
    w.user.kind = 0;
    w.user.types = {Type({1000, 2000}, 2), Type({2000, 1000, 3000}, 1)};
    w.system.kind = 2;
    w.system.types = {Type({1000}, 2)};
    return w;
}

// The databases are built once and copied over what the last input left: a
// copy into a database of the same shape reuses its storage, where a rebuild
// allocated every row and name again.
void PutWorld() {
    static const World world = MakeWorld();
    VariableDatabase = world.variable;
    UserDatabase = world.user;
    SystemDatabase = world.system;
    ResizeCommonEventList(4);
    DatabaseReadErrorFlag = 0;
    CurrentMap = Game_Map();
    CurrentMap.mapId = 1;
}

bool Start() {
    // Event errors are many an input: kept from the log file and stderr. The
    // error screen draws nothing here, and the debug window's copy of each
    // report (converted to the data's code page) would only be thrown away.
    ErrorLogHook = [](const std::string&) {};
    ErrorScreenHook = nullptr;
    PutWorld();
    return true;
}

EventCommand EndOfList() {
    EventCommand c;
    c.args = {-1};
    return c;
}

void RunCommand(Reader& in, int32_t code) {
    EventCommand c;
    c.args = {code};
    size_t count = in.U8() % 20;
    for (size_t i = 0; i < count; ++i) c.args.push_back(in.I32());
    // A range of targets runs one pass per count: keep it short here.
    if (code == 121 && c.args.size() > 5) c.args[5] &= 63;
    size_t strings = in.U8() % 4;
    for (size_t i = 0; i < strings; ++i) c.strings.push_back(in.Text());
    c.indent = static_cast<int8_t>(in.U8());
    Game_Interpreter interpreter;
    interpreter.ownCommands = {c, EndOfList()};
    interpreter.StartOwnList(static_cast<int8_t>(in.U8()), static_cast<int8_t>(in.U8()));
    interpreter.currentCommandLine = 0;
    if (code == 121) interpreter.CommandVariableOperation();
    else if (code == 111) interpreter.CommandBranchVariable();
    else interpreter.CommandBranchString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    [[maybe_unused]] static const bool started = Start();
    GameVariables = std::make_unique<Game_Variables>();
    Reader in{data, size};
    Game_Variables& store = *GameVariables;
    for (int steps = 0; in.More() && steps < 64; ++steps) {
        switch (in.U8() % 9) {
        case 0: store.GetVariable(in.I32()); break;
        case 1: {
            int32_t id = in.I32();
            store.SetVariable(id, in.I32());
            break;
        }
        case 2: store.GetStringVariable(in.I32()); break;
        case 3: {
            int32_t id = in.I32();
            store.SetStringVariable(id, in.Text());
            break;
        }
        case 4: {
            int32_t id = in.I32();
            IsNumericVariableId(id);
            if (int32_t* place = store.ResolveAddress(id, static_cast<int8_t>(in.U8()))) *place += 1;
            break;
        }
        case 5: {
            Game_Interpreter interpreter;
            interpreter.ownCommands = {EndOfList()};
            interpreter.StartOwnList(static_cast<int8_t>(in.U8()), static_cast<int8_t>(in.U8()));
            int32_t id = in.I32();
            interpreter.WriteVariable(id, interpreter.ReadVariable(id));
            interpreter.WriteString(in.I32(), interpreter.ReadString(in.I32()));
            break;
        }
        case 6: RunCommand(in, 121); break;
        case 7: RunCommand(in, 111); break;
        default: RunCommand(in, 112); break;
        }
    }
    GameVariables.reset();
    // Rows and names that the input's reads and writes grew are given back
    // now, not when the next input starts: an input that ended holding them
    // made libFuzzer run it a second time and scan the heap for leaks.
    PutWorld();
    // Event starts add to the debug window's text: kept over inputs, it would
    // grow with each one (a copy on every doubling) and make each input end
    // holding more blocks than it began with, which costs a leak scan too.
    DebugWindowText.clear();
    DebugWindowText.shrink_to_fit();
    return 0;
}
