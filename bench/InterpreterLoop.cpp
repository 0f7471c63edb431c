// An event loop of normal-variable operations (general path) run through
// Game_Interpreter::Update until the frame's step limit of 5,000,000, against
// the same arithmetic as a plain C++ loop over an int32 array. The frame
// budget is 16,650 microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"

namespace {

constexpr int64_t kLimit = 2000000000;

EventCommand Command(std::vector<int32_t> args, int8_t indent) {
    EventCommand c;
    c.args = std::move(args);
    c.indent = indent;
    return c;
}

// Loop: variable 1 = variable 1 + 1; variable 2 = variable 1 x 3; loop end.
EventCommandList LoopList() {
    return {Command({170}, 0), Command({121, 2000001, 2000001, 1, 0x8}, 1),
            Command({121, 2000002, 2000001, 3, 0x8 | (2 << 12)}, 1), Command({498}, 0), Command({-1}, 0)};
}

void InterpreterLoop(benchmark::State& state) {
    GameVariables = std::make_unique<Game_Variables>(nullptr);
    GameVariables->variableSets[0].assign(100, 0);
    Game_Interpreter in;
    in.ownCommands = LoopList();
    in.StartOwnList(-1, -1);
    int64_t steps = 0;
    for (auto _ : state) {
        EventStepCounter = 0;
        in.waitFrames = 0;
        in.Update();  // runs until the step limit, then reports it once
        steps += kEventStepLimit;
    }
    benchmark::DoNotOptimize(GameVariables->variableSets[0][2]);
    state.counters["commands/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
    GameVariables.reset();
}
BENCHMARK(InterpreterLoop)->Unit(benchmark::kMillisecond);

// The same arithmetic (64-bit sums and products clamped to the event range)
// over an int32 array, for as many rounds as 5,000,000 steps make.
void PlainLoop(benchmark::State& state) {
    std::vector<int32_t> v(100, 0);
    int64_t steps = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kEventStepLimit / 3; ++i) {
            v[1] = static_cast<int32_t>(std::clamp<int64_t>(int64_t{v[1]} + 1, -kLimit, kLimit));
            v[2] = static_cast<int32_t>(std::clamp<int64_t>(int64_t{v[1]} * 3, -kLimit, kLimit));
            benchmark::ClobberMemory();
        }
        steps += kEventStepLimit;
    }
    benchmark::DoNotOptimize(v[2]);
    state.counters["commands/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(PlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace
