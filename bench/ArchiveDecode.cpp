// Archive decoders: LZ and Huffman decoding throughput against memcpy of the
// same output size (the physical limit), a bare walk over the LZ steps (the
// serial part), zstd level 1 decoding and zlib inflate of the same content,
// measured in one run.
#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxArchive_Writer.h"

#include <benchmark/benchmark.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// 8 << 20 is 8,388,608 bytes (8 MiB). Content fills exactly this many, and the benchmarks here
// report their rates over that one size, which makes them comparable.
constexpr size_t OutputSize = 8 << 20;

// Game-data-like content: repeated words, numbers and some noise.
const std::vector<uint8_t>& Content() {
    // Built on the first call and kept for the process. The benchmarks fetch it ahead of their
    // timed loops, so generating it costs them nothing. The fixed seed and the plain remainders,
    // in place of library distributions, give the same bytes in each run.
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
        // Nothing reads the output afterwards. Passing the pointer out and declaring memory
        // clobbered keeps the compiler from dropping the copy.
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

// The serial part of decoding this format: where a step starts depends on
// the code byte of the step before. This walks the steps of the same stream
// and copies nothing, the floor under DecodeLZ's time.
void LZStepWalk(benchmark::State& state) {
    const auto& content = Content();
    const std::vector<uint8_t> packed = VoDov::EncodeArchiveLZ(content.data(), content.size());
    // The stream carries its escape byte at offset 8, and the steps begin right after it at offset
    // 9.
    const uint8_t escape = packed[8];
    size_t references = 0;
    for (auto _ : state) {
        const uint8_t* in = packed.data() + 9;
        // Points at the final byte, not past it. While in < last holds, in[1] still lies inside
        // the buffer, so the code byte can be read without a second test. A lone literal in the
        // final position goes unvisited, which leaves the reference count as it is.
        const uint8_t* const last = packed.data() + packed.size() - 1;
        size_t n = 0;
        while (in < last) {
            if (*in != escape) {
                ++in;
                continue;
            }
            const uint32_t code = in[1];
            // An escape byte followed by itself stands for one literal of that value, so it takes
            // two bytes and is no reference.
            if (code == escape) {
                in += 2;
                continue;
            }
            // The code can't equal the escape here, so codes above it are stored one higher and
            // are shifted back down. Bit 2 then adds one byte to the step and the low two bits add
            // 0 to 3, for 3 to 7 bytes. With escape 0x10, code 0x1F becomes 0x1E: 3 + 1 + 2 = 6
            // bytes.
            const uint32_t v = code - (code > escape ? 1u : 0u);
            in += 3 + ((v >> 2) & 1) + (v & 3);
            ++n;
        }
        // Assigned, not added, so the counter shows one pass over the stream however many
        // iterations run.
        references = n;
        benchmark::DoNotOptimize(in);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
    state.counters["references"] = static_cast<double>(references);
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

void Reference_ZstdDecode(benchmark::State& state) {
    const auto& content = Content();
    // The bound is the worst case, so the compressor can't run out of room. The vector keeps that
    // length; packedSize alone holds the real one.
    std::vector<uint8_t> packed(ZSTD_compressBound(content.size()));
    const size_t packedSize = ZSTD_compress(packed.data(), packed.size(), content.data(), content.size(), 1);
    if (ZSTD_isError(packedSize)) {
        state.SkipWithError("zstd compress failed");
        return;
    }
    std::vector<uint8_t> out(content.size());
    ZSTD_DCtx* context = ZSTD_createDCtx();
    for (auto _ : state) {
        const size_t n = ZSTD_decompressDCtx(context, out.data(), out.size(), packed.data(), packedSize);
        // An error code also differs from the content size, so this one comparison covers failures
        // and short output.
        if (n != content.size()) state.SkipWithError("zstd decode failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    ZSTD_freeDCtx(context);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
    state.counters["ratio"] = static_cast<double>(packedSize) / static_cast<double>(content.size());
}

// zlib at its default level and at level 1, inflated with one call each.
void Reference_ZlibInflate(benchmark::State& state) {
    const auto& content = Content();
    uLongf packedSize = compressBound(static_cast<uLong>(content.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, content.data(), static_cast<uLong>(content.size()),
                  static_cast<int>(state.range(0))) != Z_OK) {
        state.SkipWithError("zlib compress failed");
        return;
    }
    std::vector<uint8_t> out(content.size());
    for (auto _ : state) {
        // uncompress reads n as the capacity and overwrites it with the bytes written, so it is
        // set anew for each pass.
        uLongf n = static_cast<uLongf>(out.size());
        if (uncompress(out.data(), &n, packed.data(), packedSize) != Z_OK || n != content.size())
            state.SkipWithError("zlib inflate failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
    state.counters["ratio"] = static_cast<double>(packedSize) / static_cast<double>(content.size());
}

}  // namespace

BENCHMARK(MemcpyReference)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeLZ)->Unit(benchmark::kMillisecond);
BENCHMARK(LZStepWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeHuffman)->Unit(benchmark::kMillisecond);
BENCHMARK(Reference_ZstdDecode)->Unit(benchmark::kMillisecond);
// Z_DEFAULT_COMPRESSION is -1; state.range(0) hands each argument to compress2 as the level.
BENCHMARK(Reference_ZlibInflate)->Arg(Z_DEFAULT_COMPRESSION)->Arg(1)->Unit(benchmark::kMillisecond);
