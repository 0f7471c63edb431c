// The memory a large save's map self variables hold once read: a 20 MB
// section of 2,000 maps x 10,000 events (the caps), each event without
// values, read into a variable store and copied once (a read keeps the
// file's content for its slot and the running game holds its own). The peer
// is holding the same bytes as they stand in the file. Heap in use comes
// from glibc's malloc (the sanitizer's count in the test build).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "game/base/SaveBuffer.h"
#include "game/interpreter/Game_Variables.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

const SaveBuffer& Section() {
    static const SaveBuffer save = [] {
        SaveBuffer s;
        s.version = 138;
        s.WriteInt32(0);
        s.WriteInt32(2000);
        for (int m = 0; m < 2000; ++m) {
            s.WriteInt32(10000);
            s.bytes.resize(s.bytes.size() + 10000, 0);
            s.position = s.bytes.size();
        }
        for (int i = 0; i < 4; ++i) s.WriteInt32(0);
        s.position = 0;
        return s;
    }();
    return save;
}

void BM_ReadSelfVariablesAndKeepACopy(benchmark::State& state) {
    SaveBuffer save = Section();
    double held = 0;
    for (auto _ : state) {
        save.position = 0;
        const size_t before = HeapInUse();
        auto read = std::make_unique<Game_Variables>();
        if (!read->ReadVariableStoreFromSave(save, false)) state.SkipWithError("not read");
        auto copy = std::make_unique<Game_Variables>(*read);
        held = static_cast<double>(HeapInUse() - before);
        benchmark::DoNotOptimize(copy.get());
    }
    state.counters["fileBytes"] = static_cast<double>(save.bytes.size());
    state.counters["heldBytes"] = held;
    state.counters["heldPerFileByte"] = held / static_cast<double>(save.bytes.size());
}
BENCHMARK(BM_ReadSelfVariablesAndKeepACopy)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer: the file's bytes held twice, as they stand.
void BM_HoldTheFileBytesTwice(benchmark::State& state) {
    const SaveBuffer& save = Section();
    double held = 0;
    for (auto _ : state) {
        const size_t before = HeapInUse();
        auto first = std::make_unique<std::vector<uint8_t>>(save.bytes);
        auto second = std::make_unique<std::vector<uint8_t>>(*first);
        held = static_cast<double>(HeapInUse() - before);
        benchmark::DoNotOptimize(second->data());
    }
    state.counters["fileBytes"] = static_cast<double>(save.bytes.size());
    state.counters["heldBytes"] = held;
    state.counters["heldPerFileByte"] = held / static_cast<double>(save.bytes.size());
}
BENCHMARK(BM_HoldTheFileBytesTwice)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
