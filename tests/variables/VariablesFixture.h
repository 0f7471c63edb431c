// A store over small databases and a common-event table, with the globals
// the store and the interpreter read put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/interpreter/EventStart.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/base/DebugWindow.h"
#include "game/shell/ErrorScreen.h"

// One database type: the item kinds, the data count and the items' defaults.
inline DatabaseType MakeType(std::vector<int32_t> kinds, size_t count) {
    DatabaseType t;
    t.itemKinds = std::move(kinds);
    size_t numbers = 0, strings = 0;
    for (int32_t k : t.itemKinds) {
        numbers += k >= 1000 && k <= 1999;
        strings += k >= 2000 && k <= 2999;
    }
    t.entries.assign(count, DatabaseData{std::vector<int32_t>(numbers, 0), std::vector<std::string>(strings)});
    return t;
}

// A command: code, integer arguments, strings; indent 0.
inline EventCommand Command(std::initializer_list<int32_t> args, std::vector<std::string> strings = {},
                            int8_t indent = 0) {
    EventCommand c;
    c.args = args;
    c.strings = std::move(strings);
    c.indent = indent;
    return c;
}

class VariablesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Variable database: type 2 with 10 rows of one number item (default
        // 55), types 14 and 15 sizing normal and reserve-1 variables, type 16
        // empty.
        VariableDatabase = Database();
        VariableDatabase.kind = 1;
        VariableDatabase.types.assign(17, MakeType({1000}, 1));
        VariableDatabase.typeInfos.assign(17, DatabaseTypeInfo());
        VariableDatabase.types[2] = MakeType({1000}, 10);
        VariableDatabase.typeInfos[2].itemDefaultNumbers = {55};
        VariableDatabase.types[14] = MakeType({1000}, 100);
        VariableDatabase.types[15] = MakeType({1000}, 20);
        VariableDatabase.types[16].entries.clear();
        // User database: type 0 with a number and a string item; system
        // database: type 0 with one number item.
        UserDatabase = Database();
        UserDatabase.kind = 0;
        UserDatabase.types = {MakeType({1000, 2000}, 3)};
        UserDatabase.typeInfos.assign(1, DatabaseTypeInfo());
        SystemDatabase = Database();
        SystemDatabase.kind = 2;
        SystemDatabase.types = {MakeType({1000}, 2)};
        SystemDatabase.typeInfos.assign(1, DatabaseTypeInfo());
        ResizeCommonEventList(10);
        DatabaseReadErrorFlag = 0;
        CurrentMap.mapId = 3;
        GameVariables = std::make_unique<Game_Variables>();
        LastErrorText.clear();
        DebugWindowOpen = 0;
        DebugWindowText.clear();
        VariableWatchList.clear();
        ReservedCommonEvent = -1;
        RunningInterpreter = nullptr;
        LastEventLocation = EventLocation();
    }

    void TearDown() override {
        GameVariables.reset();
        VariableWatchList.clear();
        DebugWindowOpen = 0;
        CurrentMap = Game_Map();
        GamePlayer = Game_Player();
        CommonEventTable.clear();
        RunningInterpreter = nullptr;
    }

    Game_Variables& store() { return *GameVariables; }

    // An interpreter whose current command is the given one, ready for a
    // handler call, running map event eventId / common event commonId.
    static void Prepare(Game_Interpreter& in, EventCommand command, int32_t eventId = -1, int32_t commonId = -1) {
        in.ownCommands = {std::move(command), Command({-1})};
        in.StartOwnList(eventId, commonId);
        in.currentCommandLine = 0;
    }
};
