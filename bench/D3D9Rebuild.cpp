// A device rebuild after a loss (mode 0) with 200 graphs loaded from memory:
// every back-end object released down to the device, the start-up run
// again, the textures made anew and every graph reloaded from its image.
// The same on the Direct3D 11 back end is the peer, in the same run.
// Run with SDL_VIDEODRIVER=offscreen.
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "BenchScreen.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int GraphCount = 200;

// A 24-bit 64 x 64 BMP, different for every seed.
std::vector<uint8_t> Bmp(int seed) {
    constexpr int w = 64, h = 64, row = w * 3;
    const uint32_t size = uint32_t(54 + row * h);
    std::vector<uint8_t> b(size, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    b[0] = 'B', b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    b[26] = 1, b[28] = 24;
    for (int i = 54; i < int(size); ++i) b[size_t(i)] = uint8_t(i * 7 + seed);
    return b;
}

void Rebuild(benchmark::State& state, int apiType) {
    bench_screen::Prepare(true);
    Platform::SetLibraryHidden("d3d9.dll", apiType != 1);
    if (apiType == 1) VoDov::SetUseDirect3D9Ex(1);
    if (VoDov::StartGraphicsSystem() != 0 || VoDov::GraphicsApiType != apiType) {
        state.SkipWithError("the back end did not start");
        VoDov::EndGraphicsSystem();
        return;
    }
    std::vector<std::vector<uint8_t>> images;
    std::vector<int> graphs;
    for (int i = 0; i < GraphCount; ++i) {
        images.push_back(Bmp(i));
        graphs.push_back(VoDov::GraphFromImageMemory(images.back().data(), images.back().size(), nullptr, 0, 1, 0));
        if (graphs.back() == -1) {
            state.SkipWithError("a graph did not load");
            VoDov::EndGraphicsSystem();
            return;
        }
    }
    for (auto _ : state)
        if (VoDov::RebuildGraphicsDevice(0, -1, -1, -1, -1) != 0 || VoDov::GetGraphEntry(graphs.back()) == nullptr) {
            state.SkipWithError("the rebuild failed");
            break;
        }
    for (int graph : graphs) VoDov::DeleteGraphHandle(graph);
    VoDov::EndGraphicsSystem();
    Platform::SetLibraryHidden("d3d9.dll", true);
}

void Direct3D9Rebuild(benchmark::State& state) { Rebuild(state, 1); }
void Direct3D11Rebuild(benchmark::State& state) { Rebuild(state, 2); }

BENCHMARK(Direct3D9Rebuild)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Direct3D11Rebuild)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
