// Software images for the renderer tests: views inside guarded images with odd
// pitches, pixel access, renderer state set-up and the reference blits.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "RenderReference.h"
#include "Source/Library/Main/DxMemImg.h"

namespace RenderTest {

// A software image, or a view inside a larger one with a border around it.
struct Image {
    VoDov::MEMIMG whole{};
    VoDov::MEMIMG view{};
    bool sub = false;
    int bpp = 0;

    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image() {
        if (sub) VoDov::FreeSoftImage(&view);
        VoDov::FreeSoftImage(&whole);
    }

    // colorType 0, 1 or 2 (blend image); extraPitch bytes added to each row;
    // border > 0 makes the image a view inside a larger one.
    void Make(int w, int h, int colorType, int palette = 0, int alpha = 0, int extraPitch = 0, int border = 0,
              bool runs = false) {
        bpp = palette ? 1 : (colorType == 2 ? 1 : (colorType == 1 || alpha ? 4 : 2));
        const int ww = w + 2 * border, wh = h + 2 * border;
        const int pitch = extraPitch > 0 ? ww * bpp + extraPitch : -1;
        ASSERT_EQ(VoDov::SetUpSoftImage(&whole, ww, wh, pitch, 0, colorType, palette, alpha, runs ? 1 : 0, nullptr), 0);
        std::memset(whole.Pixels, 0, static_cast<size_t>(whole.Base->Pitch) * wh);
        if (border > 0) {
            VoDov::MakeMemImgSubView(&view, &whole, border, border, w, h);
            sub = true;
        }
    }
    VoDov::MEMIMG* get() { return sub ? &view : &whole; }
    const VoDov::MEMIMG* get() const { return sub ? &view : &whole; }
    VoDov::MemImgBase* base() const { return whole.Base; }
    int Width() const { return get()->Width; }
    int Height() const { return get()->Height; }
    uint8_t* At(int x, int y) const { return get()->Pixels + static_cast<ptrdiff_t>(y) * base()->Pitch + x * bpp; }
    uint32_t Get(int x, int y) const {
        uint32_t v = 0;
        std::memcpy(&v, At(x, y), static_cast<size_t>(bpp));
        return v;
    }
    void Set(int x, int y, uint32_t v) { std::memcpy(At(x, y), &v, static_cast<size_t>(bpp)); }
    std::vector<uint8_t> Bytes() const {
        const uint8_t* p = whole.Pixels;
        return std::vector<uint8_t>(p, p + static_cast<size_t>(base()->Pitch) * whole.Height);
    }
    // Position of the view's pixel (x, y) in Bytes().
    size_t Offset(int x, int y) const { return static_cast<size_t>(At(x, y) - whole.Pixels); }
    uint32_t* Palette() const { return static_cast<uint32_t*>(base()->Palette32); }
};

// Packed pixel values from their channels: 32-bit XRGB and 16-bit 5:6:5.
inline uint32_t Rgb32(uint32_t r, uint32_t g, uint32_t b, uint32_t x = 0) { return x << 24 | r << 16 | g << 8 | b; }
inline uint32_t Rgb16(uint32_t r, uint32_t g, uint32_t b) { return r << 11 | g << 5 | b; }

// Sets the renderer state; the clip rectangle defaults to a large one.
inline void SetState(int mode, int param, uint32_t bright = 0xFFFFFF,
                     Platform::RECT clip = {-100000, -100000, 100000, 100000}) {
    VoDov::SetMemImgBlendMode(mode, param);
    VoDov::SetMemImgDrawBright(bright);
    VoDov::SetMemImgClipRect(&clip);
}

inline RenderRef::State RefState() {
    return RenderRef::State{VoDov::MemImgBlendMode, VoDov::MemImgBlendParam, VoDov::MemImgDrawBright,
                            VoDov::BlendImageTable};
}

// Source kind of an image.
inline int KindOf(const Image& img) {
    return img.base()->UsePalette ? RenderRef::Palette : (img.base()->UseAlpha ? RenderRef::Alpha : RenderRef::Plain);
}

// The reference of one source pixel at (sx, sy) drawn over destination (x, y).
void RefDrawPixel(std::vector<uint8_t>* out, const Image& dst, int x, int y, const Image& src, int sx, int sy,
                  bool trans, const Image* blend, bool copyAlphaWhole);

// Expected destination bytes (the whole guarded image) after the blits.
std::vector<uint8_t> RefBasic(const Image& dst, const Image& src, int x, int y, int transFlag, const Image* blend);
std::vector<uint8_t> RefExtend(const Image& dst, const Image& src, Platform::RECT rect, int transFlag,
                               const Image* blend);

// Fills a transparent-run table for the source from its pixels, runs split at
// random lengths, and marks it valid.
void BuildRuns(Image* src, std::mt19937* rng);

}  // namespace RenderTest
