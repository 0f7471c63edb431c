// A generated common event (loops, single-condition branches, arithmetic,
// database reads and writes, comment runs) run with the fast-form pass on,
// against the same list left plain, in one run.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/screen/ScreenState.h"

namespace {

// Runs one generated event list through the interpreter, with and without the preparation pass.
// SetUpGame rebuilds the global database, event table and variables for each run, and RunEvent
// then copies the list into an interpreter and updates it once per iteration. V is the base to
// which MakeList adds its variable numbers.
constexpr int32_t V = 2000000;

EventCommand Command(std::vector<int32_t> args, int8_t indent) {
    EventCommand c;
    c.args = std::move(args);
    c.indent = indent;
    return c;
}

// A counted loop of 200 rounds over arithmetic, a branch and database access.
std::vector<EventCommand> MakeList() {
    std::vector<EventCommand> list;
    // The second argument of Command is the nesting depth: the loop body is at 1, the branch arms
    // are at 2, and a closing entry returns to the depth of its opener.
    list.push_back(Command({121, V + 1, 0, 0, 0}, 0));
    list.push_back(Command({179, 200}, 0));
    list.push_back(Command({103}, 1));
    list.push_back(Command({103}, 1));
    list.push_back(Command({103}, 1));
    list.push_back(Command({121, V + 1, 1, 0, 1 << 8}, 1));
    list.push_back(Command({121, V + 2, V + 1, 3, 0}, 1));
    list.push_back(Command({121, V + 3, V + 2, 2, 3 << 8 | 1 << 12}, 1));
    list.push_back(Command({111, 1, V + 1, 100, 1 | 0x10}, 1));
    list.push_back(Command({401, 1}, 1));
    list.push_back(Command({121, V + 4, 1, 0, 1 << 8}, 2));
    list.push_back(Command({420, 0}, 1));
    list.push_back(Command({121, V + 5, 1, 0, 1 << 8}, 2));
    list.push_back(Command({499}, 1));
    list.push_back(Command({250, 0, 2, 0, 1 << 4, V + 1}, 1));
    list.push_back(Command({250, 0, 2, 0, 1 << 12, V + 6}, 1));
    list.push_back(Command({498}, 0));
    list.push_back(Command({-1}, 0));
    return list;
}

void SetUpGame(bool prepared) {
    VariableDatabase = Database{};
    VariableDatabase.kind = 1;
    DatabaseType type;
    type.itemKinds = {1000};
    DatabaseData data;
    data.numbers = {0};
    data.strings = {};
    type.entries.assign(5, data);
    VariableDatabase.types = {type};
    VariableDatabase.typeInfos.resize(1);
    BuildDatabaseNameIndex();
    CommonEventTable.assign(1, CommonEvent{});
    CommonEventTable[0].commands = MakeList();
    GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
    // Ten zeroed slots, enough for the list, whose highest is V + 6.
    GameVariables->variableSets[0].assign(10, 0);
    // The only difference between the two benchmarks. It comes last because the table must already
    // hold the list.
    if (prepared) GameVariables->PrepareCommonEventCache();
}

void RunEvent(benchmark::State& state, bool prepared) {
    SetUpGame(prepared);
    Game_Interpreter in;
    for (auto _ : state) {
        // Copied afresh and timed on both sides, so its cost is part of both results.
        in.ownCommands = CommonEventTable[0].commands;
        in.StartOwnList(-1, 0);
        // Cleared so that steps counted in one iteration do not carry into the next.
        EventStepCounter = 0;
        in.Update();
        benchmark::DoNotOptimize(GameVariables->variableSets[0][1]);
    }
    GameVariables.reset();
}

void BM_CommonEventPlain(benchmark::State& state) { RunEvent(state, false); }
void BM_CommonEventFastForms(benchmark::State& state) { RunEvent(state, true); }

}  // namespace

BENCHMARK(BM_CommonEventPlain);
BENCHMARK(BM_CommonEventFastForms);
