// A 256 x 256 image turned 30 degrees at scale 1 through the rotated draw
// (blend mode 0 from an opaque source; blend mode 1 at parameter 128 from the
// same source) against pixman compositing the same image under the same
// affine transform with the nearest filter (PIXMAN_OP_SRC; PIXMAN_OP_OVER with
// a constant 50% mask). Items are the image's pixels for both; both walk the
// bounding box of the turned image.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDrawRota.h"

namespace {

using namespace VoDov;

constexpr int kSize = 256, kDest = 400;
constexpr double kAngle = 30.0 * 3.14159265358979323846 / 180.0;
constexpr int64_t kItems = int64_t{kSize} * kSize;

void BM_DrawRota(benchmark::State& state) {
    static const bool started = (StartMemImgSystem(), true);
    (void)started;
    const bool blend = state.range(0) == 1;
    MEMIMG src{}, dst{};
    SetUpSoftImage(&src, kSize, kSize, -1, 0, 1, 0, 0, 0, nullptr);
    SetUpSoftImage(&dst, kDest, kDest, -1, 0, 1, 0, 0, 0, nullptr);
    std::mt19937 rng(1);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const uint32_t v = rng() | 0xFF000000u;
            std::memcpy(src.Pixels + y * src.Base->Pitch + 4 * x, &v, 4);
        }
    std::memset(dst.Pixels, 0x40, static_cast<size_t>(dst.Base->Pitch) * kDest);
    const Platform::RECT clip{0, 0, kDest, kDest};
    SetMemImgClipRect(&clip);
    SetMemImgBlendMode(blend ? 1 : 0, blend ? 128 : 0);
    SetMemImgDrawBright(0xFFFFFF);
    for (auto _ : state) {
        MemImg_DrawRota(&dst, &src, kDest / 2, kDest / 2, static_cast<float>(kAngle), 1.0f, 1.0f, 0, 0, 0, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    FreeSoftImage(&src);
    FreeSoftImage(&dst);
}

void BM_PixmanRota(benchmark::State& state) {
    const bool blend = state.range(0) == 1;
    std::vector<uint32_t> s(static_cast<size_t>(kSize) * kSize), d(static_cast<size_t>(kDest) * kDest, 0xFF404040u);
    std::mt19937 rng(1);
    for (uint32_t& v : s) v = rng() | 0xFF000000u;
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, kSize, kSize, s.data(), kSize * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kDest, kDest, d.data(), kDest * 4);
    const pixman_color_t halfGrey{0, 0, 0, 0x8080};
    pixman_image_t* mask = pixman_image_create_solid_fill(&halfGrey);
    const double c = std::cos(kAngle), sn = std::sin(kAngle);
    pixman_f_transform ft;
    ft.m[0][0] = c;
    ft.m[0][1] = sn;
    ft.m[1][0] = -sn;
    ft.m[1][1] = c;
    ft.m[0][2] = kSize / 2.0 - (c * kDest / 2.0 + sn * kDest / 2.0);
    ft.m[1][2] = kSize / 2.0 - (-sn * kDest / 2.0 + c * kDest / 2.0);
    ft.m[2][0] = ft.m[2][1] = 0;
    ft.m[2][2] = 1;
    pixman_transform_t t;
    pixman_transform_from_pixman_f_transform(&t, &ft);
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    // The turned image's bounding box, as the rotated draw walks it.
    const int half = static_cast<int>(std::ceil(kSize / 2.0 * (c + sn))) + 2;
    const int x0 = kDest / 2 - half, box = 2 * half;
    for (auto _ : state) {
        pixman_image_composite32(blend ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, src, blend ? mask : nullptr, dst, x0, x0, 0,
                                 0, x0, x0, box, box);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * kItems);
}

}  // namespace

// Argument 0: mode 0 / PIXMAN_OP_SRC; 1: mode 1 at 128 / PIXMAN_OP_OVER with a 50% mask.
BENCHMARK(BM_DrawRota)->Arg(0)->Arg(1);
BENCHMARK(BM_PixmanRota)->Arg(0)->Arg(1);
