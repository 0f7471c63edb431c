// A million texts of 8 to 40 bytes built, hashed and matched as D_csmString
// (its hash computed on construction, matched by length, hash and bytes)
// against std::string with std::hash and ==.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Source/Library/Main/DxUseCLibLive2DCubism4.h"

namespace {

using namespace VoDov;

// Compares the cost of two string types over one list of generated texts. Both benchmarks walk
// that list, build a string from each text, add its hash to a sum and compare it with a probe
// taken from the middle of the list. The list is made on first use, ahead of the timed loops.
constexpr int kTexts = 1000000;

const std::vector<std::string>& Texts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> out;
        out.reserve(kTexts);
        uint32_t seed = 12345;
        for (int i = 0; i < kTexts; ++i) {
            // Unsigned arithmetic wraps, and the fixed start value repeats the same texts on each
            // run. The low bits of such a generator have short periods, so the upper half is used.
            // The first step gives 2644521496, upper half 40352; 40352 % 33 = 26, so the first
            // text has 34 letters.
            seed = seed * 214013 + 2531011;
            const size_t length = 8 + (seed >> 16) % 33;
            std::string text;
            for (size_t k = 0; k < length; ++k) {
                seed = seed * 214013 + 2531011;
                text += static_cast<char>('a' + (seed >> 16) % 26);
            }
            out.push_back(text);
        }
        return out;
    }();
    return texts;
}

void BM_CsmStringBuildHashMatch(benchmark::State& state) {
    const std::vector<std::string>& texts = Texts();
    // Made outside the loop, so that building the probe is not timed.
    D_JsonString probe{D_csmString(texts[kTexts / 2].c_str())};
    for (auto _ : state) {
        int64_t sum = 0;
        int matches = 0;
        for (const std::string& t : texts) {
            const D_csmString s(t.c_str());
            sum += s.GetHash();
            matches += probe.MatchString(s) ? 1 : 0;
        }
        // Gives both results a use; otherwise the compiler could drop the work behind them.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(matches);
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_CsmStringBuildHashMatch)->Unit(benchmark::kMillisecond);

void BM_StdStringBuildHashMatch(benchmark::State& state) {
    const std::vector<std::string>& texts = Texts();
    const std::string probe = texts[kTexts / 2];
    for (auto _ : state) {
        uint64_t sum = 0;
        int matches = 0;
        for (const std::string& t : texts) {
            // Built from c_str() so that the length is found by scanning for the terminator;
            // copying t would skip that scan.
            const std::string s(t.c_str());
            sum += std::hash<std::string>{}(s);
            matches += s == probe ? 1 : 0;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(matches);
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_StdStringBuildHashMatch)->Unit(benchmark::kMillisecond);

}  // namespace
