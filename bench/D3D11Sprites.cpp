// 2,000 32 x 32 sprites of one graph a frame through DrawGraph, on the
// Direct3D 11 back end against the software renderer, each frame ending in a
// read of one pixel so that the device has drawn it. The device draws per
// frame are reported as a counter (one per full batch, not one per sprite).
// Run with SDL_VIDEODRIVER=offscreen.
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

// Each benchmark starts the graphics system, builds one sprite, then times frames that draw it at
// pseudo-random places, flush and read a pixel. Both go through Run, where one flag picks the back
// end and decides whether device draws are reported. The sprite needs the started system, so it is
// made after Start and deleted before EndGraphicsSystem.
constexpr int Sprites = 2000;

bool Start(bool hardware) {
    bench_screen::Prepare(hardware);
    // A zero return is not enough: the back end in use must also be the wanted one, or the times
    // would stand under the wrong name.
    return VoDov::StartGraphicsSystem() == 0 && VoDov::GraphicsApiType == (hardware ? 2 : 0);
}

int MakeSprite() {
    VoDov::ColorFormatRecord format;
    VoDov::InitColorFormatARGB8(&format);
    VoDov::BASEIMAGE image = {};
    VoDov::CreateBaseImageWithColorFormat(32, 32, &format, &image);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int dx = x - 16, dy = y - 16;
            // Opaque inside a disc around (16, 16): dx 14, dy 1 gives 197 and is drawn, while dx
            // 10, dy 10 gives 200 and is not.
            const uint32_t alpha = dx * dx + dy * dy < 200 ? 255u : 0u;
            // Pitch counts bytes, so the row is found before the cast to 32-bit pixels.
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + size_t(y) * image.Pitch)[x] =
                alpha << 24 | uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8 | 0x40u;
        }
    const int graph = VoDov::GraphFromBaseImage(&image);
    VoDov::FreeImageBuffer(&image);
    return graph;
}

void Run(benchmark::State& state, bool hardware) {
    if (!Start(hardware)) {
        state.SkipWithError("the start did not take the wanted back end");
        return;
    }
    VoDov::SetDrawTargetScreen(-2);
    const int sprite = MakeSprite();
    // The count is a running total, so the draws made before the timed frames are taken off later.
    const uint64_t drawsBefore = GetD3D11CallCounts().Draws;
    uint32_t seed = 1;
    int frames = 0;
    for (auto _ : state) {
        for (int i = 0; i < Sprites; ++i) {
            // The fixed seed gives both back ends the same places. The first step makes 2745024,
            // so the first sprite goes to x 41, y 418.
            seed = seed * 214013u + 2531011u;
            VoDov::DrawGraphAt(int((seed >> 16) % 608), int((seed >> 8) % 448), sprite, 1);
        }
        VoDov::FlushPendingDraws();
        benchmark::DoNotOptimize(VoDov::GetDrawScreenPixel(1, 1));
        ++frames;
    }
    if (hardware && frames > 0)
        state.counters["device draws per frame"] = double(GetD3D11CallCounts().Draws - drawsBefore) / frames;
    state.counters["sprites per frame"] = Sprites;
    VoDov::DeleteGraphHandle(sprite);
    VoDov::EndGraphicsSystem();
}

void Direct3D11Sprites(benchmark::State& state) { Run(state, true); }
void SoftwareSprites(benchmark::State& state) { Run(state, false); }
BENCHMARK(Direct3D11Sprites)->Unit(benchmark::kMillisecond);
BENCHMARK(SoftwareSprites)->Unit(benchmark::kMillisecond);

}  // namespace
