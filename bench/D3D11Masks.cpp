// 500 32 x 32 sprites a frame drawn through the mask screen (a checked mask
// over the whole screen), on the Direct3D 11 back end against the software
// renderer, each frame ending in a read of one pixel so that the device has
// drawn it. Every masked sprite is a copy into the mask screen, the draw and a
// compose back, so the device side pays three draws per sprite.
// Run with SDL_VIDEODRIVER=offscreen.
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxMask.h"
#include "BenchScreen.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int Sprites = 500;

bool Start(bool hardware) {
    bench_screen::Prepare(hardware);
    return VoDov::StartGraphicsSystem() == 0 && VoDov::GraphicsApiType == (hardware ? 2 : 0);
}

VoDov::BASEIMAGE MakeImage(int size, uint32_t (*pixel)(int, int)) {
    VoDov::ColorFormatRecord format;
    VoDov::InitColorFormatARGB8(&format);
    VoDov::BASEIMAGE image = {};
    VoDov::CreateBaseImageWithColorFormat(size, size, &format, &image);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + size_t(y) * image.Pitch)[x] = pixel(x, y);
    return image;
}

int MakeSprite() {
    VoDov::BASEIMAGE image = MakeImage(32, [](int x, int y) {
        const int dx = x - 16, dy = y - 16;
        const uint32_t alpha = dx * dx + dy * dy < 200 ? 255u : 0u;
        return alpha << 24 | uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8 | 0x40u;
    });
    const int graph = VoDov::GraphFromBaseImage(&image);
    VoDov::FreeImageBuffer(&image);
    return graph;
}

// A 64 x 64 mask of 8-pixel checks (blue channel), loaded from a file.
int MakeMask() {
    char name[] = "/tmp/bench_masks.XXXXXX";
    if (mkdtemp(name) == nullptr) return -1;
    const std::string path = std::string(name) + "/check.png";
    VoDov::BASEIMAGE image =
        MakeImage(64, [](int x, int y) { return 0xFF000000u | (((x / 8 + y / 8) & 1) ? 0xFFu : 0u); });
    const std::u16string wide(path.begin(), path.end());
    VoDov::WritePngFromBaseImage(wide.c_str(), &image, 6);
    VoDov::FreeImageBuffer(&image);
    const int mask = VoDov::LoadMaskImage(path.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(name, ignored);
    return mask;
}

void Run(benchmark::State& state, bool hardware) {
    if (!Start(hardware)) {
        state.SkipWithError("the start did not take the wanted back end");
        return;
    }
    VoDov::SetDrawTargetScreen(-2);
    const int sprite = MakeSprite();
    const int mask = MakeMask();
    if (sprite < 0 || mask < 0 || VoDov::CreateMaskLayer() != 0) {
        state.SkipWithError("no sprite or no mask");
        VoDov::EndGraphicsSystem();
        return;
    }
    for (int y = 0; y < 480; y += 64)
        for (int x = 0; x < 640; x += 64) VoDov::DrawMaskHandle(x, y, mask, 2);
    uint32_t seed = 1;
    for (auto _ : state) {
        for (int i = 0; i < Sprites; ++i) {
            seed = seed * 214013u + 2531011u;
            VoDov::DrawGraphAt(int((seed >> 16) % 608), int((seed >> 8) % 448), sprite, 1);
        }
        VoDov::FlushPendingDraws();
        benchmark::DoNotOptimize(VoDov::GetDrawScreenPixel(1, 1));
    }
    state.counters["sprites per frame"] = Sprites;
    VoDov::DeleteMaskLayer();
    VoDov::DeleteGraphHandle(sprite);
    VoDov::EndGraphicsSystem();
}

void Direct3D11MaskedSprites(benchmark::State& state) { Run(state, true); }
void SoftwareMaskedSprites(benchmark::State& state) { Run(state, false); }
BENCHMARK(Direct3D11MaskedSprites)->Unit(benchmark::kMillisecond);
BENCHMARK(SoftwareMaskedSprites)->Unit(benchmark::kMillisecond);

}  // namespace
