// The 2,000-sprite frame of the Direct3D 11 sprite benchmark (32 x 32
// sprites of one graph through DrawGraph, each frame ending in a read of one
// pixel so that the device has drawn it) on the Direct3D 9 back end against
// Direct3D 11 in the same run. The device draws per frame are reported as a
// counter for each. Run with SDL_VIDEODRIVER=offscreen.
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Platform/D3D11.h"
#include "Source/Platform/D3D9.h"
#include "BenchScreen.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <dlfcn.h>

namespace {

using namespace Platform;

// Times one drawing loop on two back ends and reports how many device draws each needed. Run has
// Start bring up the wanted back end, makes the graph with MakeSprite and notes the draw count;
// every frame then draws the sprites, flushes them and reads a pixel. The library's state is
// global, so Start resets it first and the final count is read before EndGraphicsSystem.
constexpr int Sprites = 2000;

bool Start(bool direct3D9) {
    dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    bench_screen::Prepare(!direct3D9);
    SetLibraryHidden("d3d9.dll", !direct3D9);
    // Cleared by hand so that a second start in the same process begins afresh, and
    // GraphicsApiType then shows what this start chose: 1 for Direct3D 9, 2 for Direct3D 11.
    VoDov::LibraryStarted = 0;
    VoDov::GraphicsApiType = 0;
    if (direct3D9) VoDov::SetUseDirect3D9Ex(1);
    return VoDov::StartGraphicsSystem() == 0 && VoDov::GraphicsApiType == (direct3D9 ? 1 : 2);
}

int MakeSprite() {
    VoDov::ColorFormatRecord format;
    VoDov::InitColorFormatARGB8(&format);
    VoDov::BASEIMAGE image = {};
    VoDov::CreateBaseImageWithColorFormat(32, 32, &format, &image);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int dx = x - 16, dy = y - 16;
            // An opaque disc of radius about 14 (the root of 200) round (16, 16). That pixel
            // becomes 0xFF808040, while corner (0, 0) has 256 + 256 = 512 and gets alpha 0.
            const uint32_t alpha = dx * dx + dy * dy < 200 ? 255u : 0u;
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + size_t(y) * image.Pitch)[x] =
                alpha << 24 | uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8 | 0x40u;
        }
    const int graph = VoDov::GraphFromBaseImage(&image);
    VoDov::FreeImageBuffer(&image);
    return graph;
}

uint64_t DeviceDraws(bool direct3D9) {
    if (!direct3D9) return GetD3D11CallCounts().Draws;
    return VoDov::D3D9.Device != nullptr ? GetD3D9DrawCount(VoDov::D3D9.Device) : 0;
}

void Run(benchmark::State& state, bool direct3D9) {
    if (!Start(direct3D9)) {
        state.SkipWithError("the start did not take the wanted back end");
        return;
    }
    VoDov::SetDrawTargetScreen(-2);
    const int sprite = MakeSprite();
    // Taken after MakeSprite, so that draws made during setup stay out of the difference.
    const uint64_t drawsBefore = DeviceDraws(direct3D9);
    uint32_t seed = 1;
    int frames = 0;
    for (auto _ : state) {
        for (int i = 0; i < Sprites; ++i) {
            // The seed restarts at 1 in each run, so both back ends get the same positions. The
            // ranges 608 and 448 are 640 - 32 and 480 - 32; the first step gives seed 2745024,
            // hence (41, 418).
            seed = seed * 214013u + 2531011u;
            VoDov::DrawGraphAt(int((seed >> 16) % 608), int((seed >> 8) % 448), sprite, 1);
        }
        VoDov::FlushPendingDraws();
        benchmark::DoNotOptimize(VoDov::GetDrawScreenPixel(1, 1));
        ++frames;
    }
    if (frames > 0) state.counters["device draws per frame"] = double(DeviceDraws(direct3D9) - drawsBefore) / frames;
    state.counters["sprites per frame"] = Sprites;
    VoDov::DeleteGraphHandle(sprite);
    VoDov::EndGraphicsSystem();
    SetLibraryHidden("d3d9.dll", true);
}

void Direct3D9Sprites(benchmark::State& state) { Run(state, true); }
void Direct3D11Sprites(benchmark::State& state) { Run(state, false); }
BENCHMARK(Direct3D9Sprites)->Unit(benchmark::kMillisecond);
BENCHMARK(Direct3D11Sprites)->Unit(benchmark::kMillisecond);

}  // namespace
