// The 1:1 software blit of a 32-bit source with alpha (blend mode 0,
// transparent flag 1: every pixel blended by its alpha) against pixman
// compositing a8r8g8b8 onto x8r8g8b8 with PIXMAN_OP_OVER, on the same pixel
// counts: one 64 x 64 sprite and one 1280 x 720 image per iteration.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDraw.h"

namespace {

using namespace VoDov;

// Alpha 1..254 everywhere, so every pixel is blended.
uint32_t RandomArgb(std::mt19937& rng) { return (1 + rng() % 254) << 24 | (rng() & 0xFFFFFF); }

// Owns a source and a destination of equal size for as long as the benchmark runs. The constructor
// also sets the clip, blend mode and brightness, which are library-wide settings rather than
// arguments of the draw.
struct SoftPair {
    MEMIMG src{}, dst{};
    SoftPair(int w, int h) {
        // The comma expression starts the image system once per process, before the first image is
        // set up.
        static const bool started = (StartMemImgSystem(), true);
        (void)started;
        // The two calls differ only in the eighth argument: 1 for the source, whose pixels carry
        // alpha, and 0 for the destination, which is filled opaque.
        SetUpSoftImage(&src, w, h, -1, 0, 1, 0, 1, 0, nullptr);
        SetUpSoftImage(&dst, w, h, -1, 0, 1, 0, 0, 0, nullptr);
        std::mt19937 rng(1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Source first, then destination, row by row from seed 1: the same order in which
                // BM_PixmanOver fills its vectors.
                const uint32_t s = RandomArgb(rng), d = rng() | 0xFF000000u;
                // Rows are stepped by Pitch, in bytes, since a row may be longer than 4 * w.
                std::memcpy(src.Pixels + y * src.Base->Pitch + 4 * x, &s, 4);
                std::memcpy(dst.Pixels + y * dst.Base->Pitch + 4 * x, &d, 4);
            }
        const Platform::RECT clip{0, 0, w, h};
        SetMemImgClipRect(&clip);
        SetMemImgBlendMode(0, 255);
        SetMemImgDrawBright(0xFFFFFF);
    }
    ~SoftPair() {
        FreeSoftImage(&src);
        FreeSoftImage(&dst);
    }
};

// The destination is not refilled between iterations, so each draw blends over the last result.
// With source alpha between 1 and 254, each pixel still needs the full blend.
void BM_DrawBasicAlpha(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    SoftPair p(w, h);
    for (auto _ : state) {
        MemImg_DrawBasic(&p.dst, &p.src, 0, 0, 1, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}

void BM_PixmanOver(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint32_t> s(static_cast<size_t>(w) * h), d(s.size());
    std::mt19937 rng(1);
    for (size_t i = 0; i < s.size(); ++i) {
        s[i] = RandomArgb(rng);
        d[i] = rng() | 0xFF000000u;
    }
    // Pixman draws straight into the vectors' memory without owning it, so they must outlive both
    // images. The stride is in bytes: 256 for a width of 64.
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, s.data(), w * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, d.data(), w * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, w, h);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * w * h);
}

}  // namespace

// Each pair is width and height, giving 4,096 and 921,600 items per iteration.
BENCHMARK(BM_DrawBasicAlpha)->Args({64, 64})->Args({1280, 720});
BENCHMARK(BM_PixmanOver)->Args({64, 64})->Args({1280, 720});
