// Tracked allocation against glibc malloc/free on the same mixed-size pattern:
// a pool of slots where each step frees an occupied slot or fills an empty one
// with a block of a size drawn mostly small, sometimes medium, rarely large.
// And one buffer made, filled and freed in turn while nothing else lives in
// its heap (a picture decoded into a buffer of its own): each free empties
// the heap's area, which the heap then hands back.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Source/Library/Main/DxMemory.h"

namespace {

struct Step {
    unsigned slot;
    size_t size;
};

constexpr unsigned Slots = 4096;

const std::vector<Step>& Pattern() {
    static const std::vector<Step> steps = [] {
        std::mt19937 random(2024);
        std::vector<Step> out(1 << 16);
        for (Step& step : out) {
            const unsigned kind = random() % 1000;
            step.slot = random() % Slots;
            step.size = kind < 800   ? 8 + random() % 248
                        : kind < 980 ? 256 + random() % 8000
                        : kind < 998 ? 8192 + random() % 57344
                                     : 65537 + random() % 200000;
        }
        return out;
    }();
    return steps;
}

template <typename Alloc, typename Free>
void RunPattern(benchmark::State& state, Alloc alloc, Free release) {
    const std::vector<Step>& steps = Pattern();
    std::vector<void*> slots(Slots, nullptr);
    for (auto _ : state) {
        for (const Step& step : steps) {
            void*& slot = slots[step.slot];
            if (slot != nullptr) {
                release(slot);
                slot = nullptr;
            } else {
                slot = alloc(step.size);
                static_cast<char*>(slot)[0] = 1;
            }
        }
        benchmark::ClobberMemory();
    }
    for (void* slot : slots) release(slot);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * steps.size()));
}

void TaggedMixed(benchmark::State& state) {
    RunPattern(
        state, [](size_t size) { return VoDov::AllocTagged(size, __FILE__, __LINE__); },
        [](void* p) { VoDov::FreeTagged(p); });
}

void MallocMixed(benchmark::State& state) {
    RunPattern(
        state, [](size_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}

template <typename Alloc, typename Free>
void RunLoneBuffer(benchmark::State& state, Alloc alloc, Free release) {
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* buffer = alloc(size);
        std::memset(buffer, 0x5A, size);
        benchmark::DoNotOptimize(buffer);
        release(buffer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void TaggedLoneBuffer(benchmark::State& state) {
    RunLoneBuffer(
        state, [](size_t size) { return VoDov::AllocTagged(size, __FILE__, __LINE__); },
        [](void* p) { VoDov::FreeTagged(p); });
}

void MallocLoneBuffer(benchmark::State& state) {
    RunLoneBuffer(
        state, [](size_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}

}  // namespace

BENCHMARK(MallocLoneBuffer)->Arg(256 << 10)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(TaggedLoneBuffer)->Arg(256 << 10)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(MallocMixed)->Unit(benchmark::kMicrosecond);
BENCHMARK(TaggedMixed)->Unit(benchmark::kMicrosecond);
