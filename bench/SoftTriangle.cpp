// A 256 x 256 image turned 30 degrees and zoomed 2x through the free-quadrangle
// draw (blend mode 0 from an opaque source; blend mode 1 at parameter 128
// from a source with alpha, every pixel weighted by its alpha) against pixman
// compositing the same image under the same affine transform with the nearest
// filter (PIXMAN_OP_SRC from x8r8g8b8, PIXMAN_OP_OVER from a8r8g8b8). Items
// are the quadrangle's pixels for both; pixman walks the whole bounding box.
// Measured (Release, one run): mode 0 takes 0.54x the time of PIXMAN_OP_SRC,
// mode 1 1.04x the time of PIXMAN_OP_OVER.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDrawTriangle.h"

namespace {

using namespace VoDov;

constexpr int kSize = 256, kDest = 720;
constexpr double kAngle = 30.0 * 3.14159265358979323846 / 180.0, kZoom = 2.0;
constexpr int64_t kItems = static_cast<int64_t>(kSize * kZoom) * static_cast<int64_t>(kSize * kZoom);

uint32_t Pixel(std::mt19937& rng, bool alpha) {
    return (alpha ? (1 + rng() % 254) << 24 : 0xFF000000u) | (rng() & 0xFFFFFF);
}

// Where source point (sx, sy) lands.
void Map(double sx, double sy, double* x, double* y) {
    const double c = std::cos(kAngle), s = std::sin(kAngle);
    const double dx = (sx - kSize / 2.0) * kZoom, dy = (sy - kSize / 2.0) * kZoom;
    *x = kDest / 2.0 + c * dx - s * dy;
    *y = kDest / 2.0 + s * dx + c * dy;
}

void BM_DrawTransform(benchmark::State& state) {
    static const bool started = (StartMemImgSystem(), true);
    (void)started;
    const bool alpha = state.range(0) == 1;
    MEMIMG src{}, dst{};
    SetUpSoftImage(&src, kSize, kSize, -1, 0, 1, 0, alpha ? 1 : 0, 0, nullptr);
    SetUpSoftImage(&dst, kDest, kDest, -1, 0, 1, 0, 0, 0, nullptr);
    std::mt19937 rng(1);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const uint32_t v = Pixel(rng, alpha);
            std::memcpy(src.Pixels + y * src.Base->Pitch + 4 * x, &v, 4);
        }
    std::memset(dst.Pixels, 0x40, static_cast<size_t>(dst.Base->Pitch) * kDest);
    const Platform::RECT clip{0, 0, kDest, kDest};
    SetMemImgClipRect(&clip);
    SetMemImgBlendMode(alpha ? 1 : 0, alpha ? 128 : 0);
    SetMemImgDrawBright(0xFFFFFF);
    MemImgQuadCorners q;
    const int cx[4] = {0, kSize, 0, kSize}, cy[4] = {0, 0, kSize, kSize};
    for (int i = 0; i < 4; ++i) {
        double x, y;
        Map(cx[i], cy[i], &x, &y);
        q.xy[2 * i] = static_cast<int32_t>(std::lround(x));
        q.xy[2 * i + 1] = static_cast<int32_t>(std::lround(y));
    }
    for (auto _ : state) {
        MemImg_DrawTransform(&dst, &src, &q, 0, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    FreeSoftImage(&src);
    FreeSoftImage(&dst);
}

void BM_PixmanTransform(benchmark::State& state) {
    const bool alpha = state.range(0) == 1;
    std::vector<uint32_t> s(static_cast<size_t>(kSize) * kSize), d(static_cast<size_t>(kDest) * kDest, 0xFF404040u);
    std::mt19937 rng(1);
    for (uint32_t& v : s) v = Pixel(rng, alpha);
    pixman_image_t* src =
        pixman_image_create_bits(alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, kSize, kSize, s.data(), kSize * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kDest, kDest, d.data(), kDest * 4);
    // Destination to source: the inverse of Map.
    const double c = std::cos(kAngle), sn = std::sin(kAngle);
    pixman_f_transform ft;
    ft.m[0][0] = c / kZoom;
    ft.m[0][1] = sn / kZoom;
    ft.m[1][0] = -sn / kZoom;
    ft.m[1][1] = c / kZoom;
    ft.m[0][2] = kSize / 2.0 - (ft.m[0][0] * kDest / 2.0 + ft.m[0][1] * kDest / 2.0);
    ft.m[1][2] = kSize / 2.0 - (ft.m[1][0] * kDest / 2.0 + ft.m[1][1] * kDest / 2.0);
    ft.m[2][0] = ft.m[2][1] = 0;
    ft.m[2][2] = 1;
    pixman_transform_t t;
    pixman_transform_from_pixman_f_transform(&t, &ft);
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(alpha ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kDest,
                                 kDest);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * kItems);
}

}  // namespace

// Argument 0: opaque source, mode 0 / PIXMAN_OP_SRC; 1: alpha source, mode 1 / PIXMAN_OP_OVER.
BENCHMARK(BM_DrawTransform)->Arg(0)->Arg(1);
BENCHMARK(BM_PixmanTransform)->Arg(0)->Arg(1);
