// From nothing to the first present: StartGraphicsSystem on the Direct3D 11
// back end (libraries, factory, device, swap chain, formats, standing
// shaders, layouts, lookup volume, depth buffer, six cleared and presented
// frames) against the same start on the software renderer, then the end of
// graphics. The shaders made by the first present are reported as a counter.
// Run with SDL_VIDEODRIVER=offscreen.
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"
#include "BenchScreen.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Platform;

void Run(benchmark::State& state, bool hardware) {
    bench_screen::Prepare(hardware);
    double shaders = 0;
    for (auto _ : state) {
        if (VoDov::StartGraphicsSystem() != 0 || VoDov::GraphicsApiType != (hardware ? 2 : 0)) {
            state.SkipWithError("the start did not take the wanted back end");
            break;
        }
        shaders = double(VoDov::GetD3D11ObjectCount(VoDov::D3D11Object_VertexShader) +
                         VoDov::GetD3D11ObjectCount(VoDov::D3D11Object_PixelShader));
        state.PauseTiming();
        VoDov::EndGraphicsSystem();
        state.ResumeTiming();
    }
    state.counters["shaders"] = shaders;
}

void Direct3D11Start(benchmark::State& state) { Run(state, true); }
void SoftwareStart(benchmark::State& state) { Run(state, false); }
BENCHMARK(Direct3D11Start)->Unit(benchmark::kMillisecond);
BENCHMARK(SoftwareStart)->Unit(benchmark::kMillisecond);

}  // namespace
