// One frame of the screen effects on a 640 x 480 software screen: the
// additive tone box and the flash box as the frame draws them, and a steady
// blur screen filter (strength 2000), against pixman compositing the same
// tone box (ADD) and flash (OVER of a solid at the flash's alpha) over a
// screen-sized image.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <vector>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "game/base/ShellState.h"
#include "game/screen/ScreenState.h"

namespace {

using namespace VoDov;

constexpr int W = 640, H = 480;

bool Started() {
    static const bool started = [] {
        StartBaseImageSystem();
        StoreWindowModeFlag(1);
        SetUseHardwareRendering(0);
        SetScreenMode(W, H, 32, 0);
        ScreenWidth = W;
        ScreenHeight = H;
        WindowMagnification = 1;
        return StartGraphicsSystem() == 0;
    }();
    return started;
}

// The tone of (100, 50, 20) and a flash at about half alpha.
void BM_ToneAndFlash(benchmark::State& state) {
    if (!Started()) {
        state.SkipWithError("no software renderer");
        return;
    }
    ScreenState& s = GameScreenState;
    s.toneCurrent[0] = 100, s.toneCurrent[1] = 50, s.toneCurrent[2] = 20;
    s.flashColor[0] = 255, s.flashColor[1] = 200, s.flashColor[2] = 100;
    s.flashFramesLeft = 30, s.flashFramesTotal = 61;
    for (auto _ : state) {
        s.SetToneDrawMode(true, false);
        // The flash as the frame draws it.
        SetDrawBlendState(1, s.flashFramesLeft * 255 / s.flashFramesTotal);
        SetDrawBrightRGB(255, 255, 255);
        DrawRectangle(0, 0, W, H, MakeScreenColorValue(s.flashColor[0], s.flashColor[1], s.flashColor[2]), 1);
        SetDrawBlendState(0, 255);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * W * H * 2);
}

void BM_PixmanToneAndFlash(benchmark::State& state) {
    std::vector<uint32_t> pixels(size_t(W) * H, 0xFF204060u);
    pixman_image_t* screen = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, pixels.data(), W * 4);
    const pixman_color_t tone = {100 * 257, 50 * 257, 20 * 257, 0xFFFF};
    // Premultiplied: the flash colour at alpha 30 x 255 / 61.
    const uint16_t a = static_cast<uint16_t>((30 * 255 / 61) * 257);
    auto scaled = [a](int c) { return static_cast<uint16_t>(c * 257 * uint32_t{a} / 0xFFFF); };
    const pixman_color_t flash = {scaled(255), scaled(200), scaled(100), a};
    pixman_image_t* toneFill = pixman_image_create_solid_fill(&tone);
    pixman_image_t* flashFill = pixman_image_create_solid_fill(&flash);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_ADD, toneFill, nullptr, screen, 0, 0, 0, 0, 0, 0, W, H);
        pixman_image_composite32(PIXMAN_OP_OVER, flashFill, nullptr, screen, 0, 0, 0, 0, 0, 0, W, H);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(toneFill);
    pixman_image_unref(flashFill);
    pixman_image_unref(screen);
    state.SetItemsProcessed(state.iterations() * W * H * 2);
}

// A steady blur filter: stage 1 on the filter work screen every frame.
void BM_SteadyBlurFilter(benchmark::State& state) {
    if (!Started()) {
        state.SkipWithError("no software renderer");
        return;
    }
    ScreenState& s = GameScreenState;
    s.SetScreenFilter(3, 20, 0, 0, 0);
    for (auto _ : state) {
        s.ApplyScreenFilter(1);
        benchmark::ClobberMemory();
    }
    s.SetScreenFilter(-1, 0, 0, 0, 0);
    state.SetItemsProcessed(state.iterations() * W * H);
}

BENCHMARK(BM_ToneAndFlash)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanToneAndFlash)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SteadyBlurFilter)->Unit(benchmark::kMillisecond);

}  // namespace
