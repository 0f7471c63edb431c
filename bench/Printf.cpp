// The library's formatter against the C library's snprintf on the same mix of
// integer and floating-point conversions, both writing narrow UTF-8 text.
#include "Source/Library/Main/DxPrintf.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Both benchmarks format this one string with the same arguments, nearly all derived from a
// counter, so the text changes with each pass.
constexpr char Format[] = "id=%d size=%5d flags=%08x name=%s x=%.3f y=%e z=%g n=%lld";

void FormatterMix(benchmark::State& state) {
    char buffer[256];
    int i = 0;
    for (auto _ : state) {
        // Counting up before use keeps 1.0 / i from dividing by zero.
        ++i;
        // The shift makes the last argument need 64 bits: i = 1 gives 8589934592.
        const int32_t n = VoDov::CharCodeSNPrintf(65001, 0, 65001, 1200, buffer, sizeof(buffer), Format, i, i * 7,
                                                  i * 31, "player", i * 0.125, i * 1234.5678, 1.0 / i,
                                                  static_cast<long long>(i) << 33);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(FormatterMix);

void SnprintfMix(benchmark::State& state) {
    char buffer[256];
    int i = 0;
    for (auto _ : state) {
        ++i;
        const int n = std::snprintf(buffer, sizeof(buffer), Format, i, i * 7, i * 31, "player", i * 0.125,
                                    i * 1234.5678, 1.0 / i, static_cast<long long>(i) << 33);
        // Length and text both count as used, so the compiler cannot drop the call.
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(SnprintfMix);

}  // namespace
