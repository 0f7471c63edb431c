// The processor gauss filter on a 640 x 480 graph: one pass (8 and 32 taps)
// and a whole ApplyGraphFilter call (two passes, as the screen filter runs
// it every frame), against a plain separable float blur of the same reach
// and pixman's separable convolution with Gaussian weights of the same
// width, on the same pixels.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/Windows/DxWindow.h"

namespace {

using namespace VoDov;

// Measures a Gaussian blur of one fixed random picture by the library's filter and by two
// reference blurs. Pixels supplies the picture to all of them: Graph copies it once into a library
// graph, while the float and pixman versions read it as plain memory. The benchmark argument is a
// tap count, which WidthFor turns into the library's filter width and the references turn into a
// reach of taps - 2. Every benchmark reports W * H items an iteration, so the rates compare as
// pixels per second.
constexpr int W = 640, H = 480;

// The fixed seed gives the same picture in each run, and the static keeps it from being built
// again.
const std::vector<uint32_t>& Pixels() {
    static const std::vector<uint32_t> pixels = [] {
        std::vector<uint32_t> p(size_t(W) * H);
        std::mt19937 rng(1);
        for (auto& v : p) v = rng();
        return p;
    }();
    return pixels;
}

// A started software renderer and one 640 x 480 ARGB graph of the pixels.
int Graph() {
    // Built on the first call and shared by the library benchmarks, so the renderer starts only
    // once in the process.
    static const int graph = [] {
        StartBaseImageSystem();
        StoreWindowModeFlag(1);
        // The choice of renderer and the screen mode are set before StartGraphicsSystem, which
        // starts with them.
        SetUseHardwareRendering(0);
        SetScreenMode(W, H, 32, 0);
        if (StartGraphicsSystem() != 0) return -1;
        GraphCreateParams params;
        InitGraphParamsExplicit(&params, 32, 1, 0);
        const int g = MakeGraphWithParams(&params, W, H, 0, 0, 0, 0, nullptr);
        BASEIMAGE image{};
        CreateARGB8BaseImage(W, H, &image);
        // Copied row by row because image.Pitch may be larger than the 2560 bytes of a 640-pixel
        // row.
        for (int y = 0; y < H; ++y)
            std::memcpy(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch, &Pixels()[size_t(y) * W], W * 4);
        const Platform::RECT rect{0, 0, W, H};
        TransferImageToGraphTextures(&rect, 0, 0, g, &image, nullptr, 0, 0, 0, nullptr);
        FreeImageBuffer(&image);
        return g;
    }();
    return graph;
}

// Pixel width giving 8 or 32 taps; the kernel reaches taps - 2 pixels each way.
int WidthFor(int taps) { return taps == 8 ? 8 : 32; }

// Calls the software filter directly with a sigma of 3, the width Kernel also uses. The operation
// is built anew in each iteration, so nothing the filter stores in it carries over.
void BM_GaussPass(benchmark::State& state) {
    const int taps = static_cast<int>(state.range(0)), graph = Graph();
    for (auto _ : state) {
        GraphFilterOperation op{};
        op.code = static_cast<int>(GraphFilterType::Gauss);
        // Filtering in place means each iteration blurs the result of the one before, not the
        // first random picture.
        op.source = op.destination = graph;
        op.x2 = W;
        op.y2 = H;
        op.divisor = 1;
        GaussFilterSoft(&op, WidthFor(taps), 3.0f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}

// The reading and writing of the work images alone, which every pass pays.
void BM_FilterImagesOnly(benchmark::State& state) {
    const int graph = Graph();
    for (auto _ : state) {
        GraphFilterOperation op{};
        op.source = op.destination = graph;
        op.x2 = W;
        op.y2 = H;
        op.divisor = 1;
        BeginFilterImages(&op, 1, -1, -1, nullptr);
        EndFilterImages(&op);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}

// Goes through the public call with its own checks and set-up; 300 stands where BM_GaussPass gives
// 3.0f.
void BM_ApplyGraphFilterGauss(benchmark::State& state) {
    const int taps = static_cast<int>(state.range(0)), graph = Graph();
    for (auto _ : state) {
        ApplyGraphFilter(graph, 1, {WidthFor(taps), 300});
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}

// Returns 2 * reach + 1 weights of a Gaussian with sigma 3, the 9 being its square. Index reach is
// the centre, and a weight 3 pixels away is exp(-0.5), about 0.61 of it. Dividing by the total
// makes the weights sum to one, so the blur keeps the brightness.
std::vector<float> Kernel(int reach) {
    std::vector<float> k(size_t(2 * reach + 1));
    float total = 0;
    for (int i = -reach; i <= reach; ++i) total += k[size_t(i + reach)] = std::exp(-0.5f * float(i * i) / 9.0f);
    for (float& v : k) v /= total;
    return k;
}

// Blurs along the rows into tmp, then down the columns into out. Splitting the blur this way costs
// two runs of 2 * reach + 1 samples a channel rather than their square: for 8 taps the reach is 6,
// so 26 samples instead of 169.
void BM_FloatSeparableBlur(benchmark::State& state) {
    const int reach = static_cast<int>(state.range(0)) - 2;
    const std::vector<float> k = Kernel(reach);
    const auto& src = Pixels();
    std::vector<float> tmp(size_t(W) * H * 4);
    std::vector<uint32_t> out(size_t(W) * H);
    for (auto _ : state) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 4; ++c) {
                    float sum = 0;
                    for (int i = -reach; i <= reach; ++i) {
                        // Positions past an edge repeat the edge pixel: x = 0 with i = -6 reads
                        // column 0, and x = 639 with i = 6 reads column 639.
                        const int xx = x + i < 0 ? 0 : (x + i >= W ? W - 1 : x + i);
                        sum += k[size_t(i + reach)] * float((src[size_t(y) * W + xx] >> (8 * c)) & 255);
                    }
                    // Kept as float, so nothing is rounded between the two directions.
                    tmp[(size_t(y) * W + x) * 4 + c] = sum;
                }
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint32_t v = 0;
                for (int c = 0; c < 4; ++c) {
                    float sum = 0;
                    for (int i = -reach; i <= reach; ++i) {
                        const int yy = y + i < 0 ? 0 : (y + i >= H ? H - 1 : y + i);
                        sum += k[size_t(i + reach)] * tmp[(size_t(yy) * W + x) * 4 + c];
                    }
                    // The normalised weights keep the sum within a byte's range, and the cast
                    // drops the fraction.
                    v |= uint32_t(sum) << (8 * c);
                }
                out[size_t(y) * W + x] = v;
            }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}

void BM_PixmanSeparableConvolution(benchmark::State& state) {
    const int reach = static_cast<int>(state.range(0)) - 2, width = 2 * reach + 1;
    const std::vector<float> k = Kernel(reach);
    // Width, height, no sub-pixel phases, then the x and the y weights.
    std::vector<pixman_fixed_t> params = {pixman_int_to_fixed(width), pixman_int_to_fixed(width), 0, 0};
    // The blur is the same in both directions, so the weights go in twice; for 8 taps that makes 4
    // + 2 * 13 = 30 values.
    for (int pass = 0; pass < 2; ++pass)
        for (float v : k) params.push_back(pixman_double_to_fixed(v));
    // Pixman works on these vectors' own memory and wants it writable, so the picture is copied
    // and both vectors must outlive the images.
    std::vector<uint32_t> src = Pixels(), dst(src.size());
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, src.data(), W * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, dst.data(), W * 4);
    pixman_image_set_filter(s, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params.data(), static_cast<int>(params.size()));
    // Repeats the edge pixels outwards, matching the clamping in the float blur.
    pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, W, H);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetItemsProcessed(state.iterations() * W * H);
}

}  // namespace

BENCHMARK(BM_GaussPass)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterImagesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyGraphFilterGauss)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatSeparableBlur)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanSeparableConvolution)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
