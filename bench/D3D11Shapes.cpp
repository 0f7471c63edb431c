// 1,000 filled circles of radius 20 and 1,000 filled boxes a frame through
// the graphics core, on the Direct3D 11 back end against the software
// renderer, each frame ending in a read of one pixel so that the device has
// drawn it. The circles' spans are chosen on the processor and sent in
// chunks; the boxes go into the vertex batch. Run with SDL_VIDEODRIVER=offscreen.
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/D3D11.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"
#include "BenchScreen.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace Platform;

constexpr int Shapes = 1000;

bool Start(bool hardware) {
    bench_screen::Prepare(hardware);
    return VoDov::StartGraphicsSystem() == 0 && VoDov::GraphicsApiType == (hardware ? 2 : 0);
}

void Run(benchmark::State& state, bool hardware) {
    if (!Start(hardware)) {
        state.SkipWithError("the start did not take the wanted back end");
        return;
    }
    VoDov::SetDrawTargetScreen(-2);
    const uint64_t drawsBefore = GetD3D11CallCounts().Draws;
    uint32_t seed = 1;
    int frames = 0;
    for (auto _ : state) {
        for (int i = 0; i < Shapes; ++i) {
            seed = seed * 214013u + 2531011u;
            const int x = int((seed >> 16) % 600), y = int((seed >> 8) % 440);
            VoDov::DrawCircleShape(x + 20, y + 20, 20, seed & 0xFFFFFF, 1);
            VoDov::DrawFilledRect(x, y, x + 32, y + 24, (seed >> 4) & 0xFFFFFF);
        }
        VoDov::FlushPendingDraws();
        benchmark::DoNotOptimize(VoDov::GetDrawScreenPixel(1, 1));
        ++frames;
    }
    if (hardware && frames > 0)
        state.counters["device draws per frame"] = double(GetD3D11CallCounts().Draws - drawsBefore) / frames;
    VoDov::EndGraphicsSystem();
}

void Direct3D11Shapes(benchmark::State& state) { Run(state, true); }
void SoftwareShapes(benchmark::State& state) { Run(state, false); }
BENCHMARK(Direct3D11Shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(SoftwareShapes)->Unit(benchmark::kMillisecond);

}  // namespace
