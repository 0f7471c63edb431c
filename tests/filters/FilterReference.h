// A per-pixel model of the processor filters, blends and frame converters,
// written straight from their formulas in 64-bit integers (floats only where
// the formulas name them). It shares no code with the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace FilterRef {

// Pixels as bytes blue, green, red, alpha, rows without padding.
struct Img {
    int w = 0, h = 0;
    std::vector<uint8_t> p;
    Img() = default;
    Img(int width, int height) : w(width), h(height), p(std::size_t(width) * std::size_t(height) * 4, 0) {}
    uint8_t* at(int x, int y) { return &p[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4]; }
    const uint8_t* at(int x, int y) const { return &p[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4]; }
};

// Each takes the caller's raw parameters, as passed to the filter entry.
Img Mono(const Img& s, int cb, int cr);
Img BrightClip(const Img& s, const Img& dest, int comparison, int threshold, int fill, uint32_t colour, int alpha,
               bool pma);
Img BrightnessScale(const Img& s, int minimum, int maximum, bool pma);
Img Hsb(const Img& s, int mode, int hue, int saturation, int brightness, bool pma);
Img Invert(const Img& s, bool pma);
Img Level(const Img& s, int inMin, int inMax, int gamma, int outMin, int outMax, bool pma);
Img TwoColor(const Img& s, int threshold, uint32_t low, int lowAlpha, uint32_t high, int highAlpha, bool pma);
Img GradientMap(const Img& s, const Img& gradient, int reverse, bool pma);
Img Replacement(const Img& s, const int target[4], const int replacement[4], bool pma);  // r, g, b, a
Img Premultiply(const Img& s);
Img Straight(const Img& s);
// One gauss call (both directions) with the parsed strength.
Img GaussOnce(const Img& s, int pixelWidth, int strength);
Img DownScale(const Img& s, int divisor);
// Y image (first byte), UV image (first two bytes); rra: the alpha from the right half.
Img YuvToRgb(const Img& y, const Img& uv, int w, int h, bool rra);
// Blend code 0-33 at a ratio of 0-255.
Img Blend(const Img& s, const Img& b, int code, int ratio);

// Frame layouts to XRGB8 pixels.
enum class Layout { Nv11, Nv12, Yv12, Yuy2, Uyvy, Yvyu };
// `out` is pre-filled; pixels that are not converted keep their bytes.
void DecodeFrame(Layout layout, const std::vector<uint8_t>& frame, int w, int h, Img& out);

}  // namespace FilterRef
