// Archive decoders: LZ and Huffman decoding throughput against memcpy of the
// same output size (the physical limit), measured in one run.
#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxArchive_Writer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr size_t OutputSize = 8 << 20;

// Game-data-like content: repeated words, numbers and some noise.
const std::vector<uint8_t>& Content() {
    static const std::vector<uint8_t> content = [] {
        static const char* words[] = {"map ", "event ", "Switch ", "picture ", "data\r\n", "VAR[", "] = ", "..."};
        std::mt19937 rng(7);
        std::vector<uint8_t> v;
        v.reserve(OutputSize);
        while (v.size() < OutputSize) {
            const char* w = words[rng() % 8];
            for (const char* p = w; *p && v.size() < OutputSize; ++p) v.push_back(static_cast<uint8_t>(*p));
            if (rng() % 3 == 0 && v.size() < OutputSize) v.push_back(static_cast<uint8_t>('0' + rng() % 10));
            if (rng() % 11 == 0 && v.size() < OutputSize) v.push_back(static_cast<uint8_t>(rng()));
        }
        return v;
    }();
    return content;
}

void MemcpyReference(benchmark::State& state) {
    const auto& content = Content();
    std::vector<uint8_t> out(content.size());
    for (auto _ : state) {
        std::memcpy(out.data(), content.data(), content.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
}

void DecodeLZ(benchmark::State& state) {
    const auto& content = Content();
    const std::vector<uint8_t> packed = VoDov::EncodeArchiveLZ(content.data(), content.size());
    std::vector<uint8_t> out(content.size());
    for (auto _ : state) {
        const int64_t n = VoDov::DecodeArchiveLZ(packed.data(), packed.size(), out.data(), out.size());
        if (n != static_cast<int64_t>(content.size())) state.SkipWithError("LZ decode failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
    state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(content.size());
}

void DecodeHuffman(benchmark::State& state) {
    const auto& content = Content();
    const std::vector<uint8_t> coded = VoDov::EncodeHuffmanData(content.data(), content.size());
    std::vector<uint8_t> out(content.size());
    for (auto _ : state) {
        const int64_t n = VoDov::ExpandHuffmanData(coded.data(), coded.size(), out.data(), out.size());
        if (n != static_cast<int64_t>(content.size())) state.SkipWithError("Huffman decode failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
    state.counters["ratio"] = static_cast<double>(coded.size()) / static_cast<double>(content.size());
}

}  // namespace

BENCHMARK(MemcpyReference)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeLZ)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeHuffman)->Unit(benchmark::kMillisecond);
