// Pixel-format conversion of a 1280 x 720 picture: RGB24 -> XRGB8 and
// XRGB8 -> RGB565 against pixman's PIXMAN_OP_SRC composite of the same
// formats, and an identical-format copy against memcpy.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Source/Library/Main/DxBaseImage.h"

namespace {

// Times each conversion on one shared set of buffers, so that both sides of a comparison read the
// same pixels and write to the same memory. The short benchmark functions choose formats, buffers
// and pitches and pass them to Ours or Pixman, which hold the timed loops; the memcpy case has a
// loop of its own. Pitches are in bytes, so a row of 1280 pixels takes 3840, 5120 or 2560. After
// its timing, the RGB565 run of pixman converts the picture once more with the library and
// compares the two results.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

struct Pictures {
    std::vector<uint8_t> rgb24 = std::vector<uint8_t>(kWidth * 3 * kHeight);
    std::vector<uint32_t> xrgb = std::vector<uint32_t>(kWidth * kHeight);
    std::vector<uint32_t> xrgbOut = std::vector<uint32_t>(kWidth * kHeight);
    std::vector<uint16_t> rgb565 = std::vector<uint16_t>(kWidth * kHeight);
    Pictures() {
        std::mt19937 rng(1);
        for (uint8_t& b : rgb24) b = static_cast<uint8_t>(rng());
        // The fixed seed gives the same picture on each run. Whole 32-bit values are stored, so
        // the unused top byte holds noise too.
        for (uint32_t& v : xrgb) v = rng();
    }
};

// Built on the first call. The benchmarks fetch it before their loops, so filling the buffers is
// not timed.
Pictures& Data() {
    static Pictures p;
    return p;
}

// The record is zeroed first, so a field the preset leaves alone stays zero. The three wrappers
// below fit this pointer type whatever the library functions return.
VoDov::ColorFormatRecord Format(void (*preset)(VoDov::ColorFormatRecord*)) {
    VoDov::ColorFormatRecord f{};
    preset(&f);
    return f;
}
void Rgb24(VoDov::ColorFormatRecord* f) { VoDov::InitColorFormatRGB24(f); }
void Xrgb8(VoDov::ColorFormatRecord* f) { VoDov::InitColorFormatXRGB8(f); }
void Rgb565(VoDov::ColorFormatRecord* f) { VoDov::InitColorFormatRGB565(f); }

const Platform::RECT kWhole{0, 0, kWidth, kHeight};

void Ours(benchmark::State& state, const VoDov::ColorFormatRecord& dstFormat, void* dst, int dstPitch,
          const VoDov::ColorFormatRecord& srcFormat, const void* src, int srcPitch) {
    for (auto _ : state) {
        VoDov::ConvertPixelsBetweenFormats(dst, dstPitch, &dstFormat, src, srcPitch, &srcFormat, nullptr, 0, nullptr, 0,
                                           0, &kWhole, 0, 0, 0, 0, 0, 0, 0, 0);
        // Makes the compiler assume the destination is read, so the stores of an iteration cannot
        // be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void Pixman(benchmark::State& state, pixman_format_code_t dstCode, void* dst, int dstPitch, pixman_format_code_t srcCode,
            void* src, int srcPitch) {
    // The images wrap the caller's buffers without copying them. pixman wants a stride in bytes
    // that is a multiple of 4, which 3840, 5120 and 2560 all are.
    pixman_image_t* s = pixman_image_create_bits(srcCode, kWidth, kHeight, static_cast<uint32_t*>(src), srcPitch);
    pixman_image_t* d = pixman_image_create_bits(dstCode, kWidth, kHeight, static_cast<uint32_t*>(dst), dstPitch);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Rgb24ToXrgb8_Ours(benchmark::State& state) {
    Pictures& p = Data();
    Ours(state, Format(Xrgb8), p.xrgbOut.data(), kWidth * 4, Format(Rgb24), p.rgb24.data(), kWidth * 3);
}
void BM_Rgb24ToXrgb8_Pixman(benchmark::State& state) {
    Pictures& p = Data();
    Pixman(state, PIXMAN_x8r8g8b8, p.xrgbOut.data(), kWidth * 4, PIXMAN_r8g8b8, p.rgb24.data(), kWidth * 3);
}

void BM_Xrgb8ToRgb565_Ours(benchmark::State& state) {
    Pictures& p = Data();
    Ours(state, Format(Rgb565), p.rgb565.data(), kWidth * 2, Format(Xrgb8), p.xrgb.data(), kWidth * 4);
}
void BM_Xrgb8ToRgb565_Pixman(benchmark::State& state) {
    Pictures& p = Data();
    // Has to come before the check, which reads the pixels pixman leaves in p.rgb565.
    Pixman(state, PIXMAN_r5g6b5, p.rgb565.data(), kWidth * 2, PIXMAN_x8r8g8b8, p.xrgb.data(), kWidth * 4);
    // Both truncate: the results must agree pixel for pixel.
    std::vector<uint16_t> ours(kWidth * kHeight);
    const VoDov::ColorFormatRecord dst = Format(Rgb565), src = Format(Xrgb8);
    VoDov::ConvertPixelsBetweenFormats(ours.data(), kWidth * 2, &dst, p.xrgb.data(), kWidth * 4, &src, nullptr, 0,
                                       nullptr, 0, 0, &kWhole, 0, 0, 0, 0, 0, 0, 0, 0);
    if (std::memcmp(ours.data(), p.rgb565.data(), ours.size() * 2) != 0) state.SkipWithError("results differ");
}

void BM_Xrgb8Copy_Ours(benchmark::State& state) {
    Pictures& p = Data();
    Ours(state, Format(Xrgb8), p.xrgbOut.data(), kWidth * 4, Format(Xrgb8), p.xrgb.data(), kWidth * 4);
}
void BM_Xrgb8Copy_Memcpy(benchmark::State& state) {
    Pictures& p = Data();
    for (auto _ : state) {
        // The rows lie without gaps, so one call moves the whole picture: 921,600 pixels,
        // 3,686,400 bytes.
        std::memcpy(p.xrgbOut.data(), p.xrgb.data(), p.xrgb.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK(BM_Rgb24ToXrgb8_Ours);
BENCHMARK(BM_Rgb24ToXrgb8_Pixman);
BENCHMARK(BM_Xrgb8ToRgb565_Ours);
BENCHMARK(BM_Xrgb8ToRgb565_Pixman);
BENCHMARK(BM_Xrgb8Copy_Ours);
BENCHMARK(BM_Xrgb8Copy_Memcpy);

}  // namespace
