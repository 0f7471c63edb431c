/*
 * Builds the expected bytes of a whole destination image for the blit tests, and the run tables
 * that some sources need. RefBasic and RefExtend copy the destination's bytes, work out which
 * source pixel lands on each clipped destination pixel, and let RefDrawPixel apply the pixel rules
 * to the copy. The destination image itself is never written, so the real draw can run on it
 * afterwards. The mode, parameter, brightness and clip come from the renderer's current state,
 * which must therefore be set before either call.
 */
#include "RenderTestSupport.h"

#include <algorithm>

#include "Source/Library/Main/DxMemImg.h"

namespace RenderTest {

using Platform::RECT;

namespace {

// The renderer's clip rectangle within the destination view.
RECT ClipInView(const Image& dst) {
    const RECT c = VoDov::MemImgClipRect;
    RECT r{std::max(c.left, 0), std::max(c.top, 0), std::min(c.right, dst.Width()), std::min(c.bottom, dst.Height())};
    // A clip wholly outside the view would come out inverted; it is collapsed to an empty
    // rectangle.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

bool Draws(const Image& dst, const Image& src, const Image* blend) {
    if (src.base()->ColorType != dst.base()->ColorType || dst.base()->UsePalette || dst.base()->UseAlpha) return false;
    // The blend image is read at source coordinates, so it must cover the source; a larger one is
    // fine.
    if (blend != nullptr && (blend->Width() < src.Width() || blend->Height() < src.Height())) return false;
    return RenderRef::BlitDraws(RefState(), KindOf(src));
}

}  // namespace

void RefDrawPixel(std::vector<uint8_t>* out, const Image& dst, int x, int y, const Image& src, int sx, int sy,
                  bool trans, const Image* blend, bool copyAlphaWhole) {
    const int ct = src.base()->ColorType;
    const int kind = KindOf(src);
    RenderRef::Pixel px{};
    const uint8_t* sp = src.At(sx, sy);
    if (kind == RenderRef::Palette) {
        px.Raw = sp[0];
    } else if (ct == 1) {
        std::memcpy(&px.Raw, sp, 4);
        px.Alpha = sp[3];
    } else {
        uint16_t w;
        std::memcpy(&w, sp, 2);
        px.Raw = w;
        px.Alpha = sp[2];
    }
    px.HasBlend = blend != nullptr;
    // The weight is looked up by source position, so in a stretched or mirrored draw the blend
    // image follows the source.
    if (blend != nullptr) px.BlendByte = *blend->At(sx, sy);
    uint32_t palette[256] = {};
    if (kind == RenderRef::Palette) {
        for (int i = 0; i < 256; ++i) {
            if (ct == 1) std::memcpy(&palette[i], static_cast<uint8_t*>(src.base()->Palette32) + 4 * i, 4);
            else {
                uint16_t e;
                std::memcpy(&e, static_cast<uint8_t*>(src.base()->Palette32) + 2 * i, 2);
                palette[i] = e;
            }
        }
    }
    const size_t off = dst.Offset(x, y);
    uint32_t d = 0;
    // The old value comes from the output copy; only bpp bytes are moved each way, so neighbouring
    // pixels stay intact.
    std::memcpy(&d, out->data() + off, static_cast<size_t>(dst.bpp));
    uint32_t result;
    if (RenderRef::BlitPixel(ct, kind, RefState(), trans, src.base()->TransColor, palette, copyAlphaWhole, px, d,
                             &result))
        std::memcpy(out->data() + off, &result, static_cast<size_t>(dst.bpp));
}

std::vector<uint8_t> RefBasic(const Image& dst, const Image& src, int x, int y, int transFlag, const Image* blend) {
    std::vector<uint8_t> out = dst.Bytes();
    if (!Draws(dst, src, blend)) return out;
    const bool trans = transFlag != 0 && src.base()->UseTransColor != 0;
    const RECT c = ClipInView(dst);
    // The sums are 64-bit so that a position near the int limit cannot overflow.
    for (int64_t dy = std::max<int64_t>(c.top, y); dy < std::min<int64_t>(c.bottom, int64_t{y} + src.Height()); ++dy)
        for (int64_t dx = std::max<int64_t>(c.left, x); dx < std::min<int64_t>(c.right, int64_t{x} + src.Width()); ++dx)
            RefDrawPixel(&out, dst, static_cast<int>(dx), static_cast<int>(dy), src, static_cast<int>(dx - x),
                         static_cast<int>(dy - y), trans, blend, true);
    return out;
}

std::vector<uint8_t> RefExtend(const Image& dst, const Image& src, RECT rect, int transFlag, const Image* blend) {
    const int64_t left = std::min(rect.left, rect.right), right = std::max(rect.left, rect.right);
    const int64_t top = std::min(rect.top, rect.bottom), bottom = std::max(rect.top, rect.bottom);
    // A rectangle given with its edges swapped means a mirrored draw, not an empty one.
    const bool mirrorX = rect.left > rect.right, mirrorY = rect.top > rect.bottom;
    const int64_t dw = right - left, dh = bottom - top;
    const int sw = src.Width(), sh = src.Height();
    if (dw == 0 || dh == 0) return dst.Bytes();
    // An unscaled, unmirrored draw follows the 1:1 rules, which differ for alpha sources: mode 0
    // may copy them whole.
    if (dw == sw && dh == sh && !mirrorX && !mirrorY)
        return RefBasic(dst, src, static_cast<int>(left), static_cast<int>(top), transFlag, blend);
    std::vector<uint8_t> out = dst.Bytes();
    if (!Draws(dst, src, blend)) return out;
    const bool trans = transFlag != 0 && src.base()->UseTransColor != 0;
    // Destination pixels per source pixel in 16.16 fixed point, rounded down. For 3 source pixels
    // over 8, rx is 174762, and offset 7 reads 458752 / 174762 = column 2. A shrink so strong that
    // the ratio is 0 draws nothing, which also avoids a division by zero.
    const int64_t rx = dw * 65536 / sw, ry = dh * 65536 / sh;
    if (rx == 0 || ry == 0) return out;
    const RECT c = ClipInView(dst);
    for (int64_t y = std::max<int64_t>(top, c.top); y < std::min<int64_t>(bottom, c.bottom); ++y) {
        const int64_t v = (y - top) * 65536 / ry;
        if (v >= sh) continue;
        const int64_t row = mirrorY ? sh - 1 - v : v;
        for (int64_t x = std::max<int64_t>(left, c.left); x < std::min<int64_t>(right, c.right); ++x) {
            const int64_t u = (x - left) * 65536 / rx;
            // Rounding rx down can push u up to sw, though only for sources more than 65536 pixels
            // wide.
            if (u >= sw) continue;
            const int64_t col = mirrorX ? sw - 1 - u : u;
            RefDrawPixel(&out, dst, static_cast<int>(x), static_cast<int>(y), src, static_cast<int>(col),
                         static_cast<int>(row), trans, blend, false);
        }
    }
    return out;
}

void BuildRuns(Image* src, std::mt19937* rng) {
    // Call this after the pixels and TransColor are set, since the runs are classified from them.
    // The table needs room for up to Width + 1 bytes a row: one per pixel at worst, plus the end
    // mark.
    VoDov::MemImgBase* b = src->base();
    uint8_t* code = b->RunTable;
    const int kind = KindOf(*src);
    for (int y = 0; y < b->Height; ++y) {
        auto kindAt = [&](int x) {
            const uint8_t* p = src->At(x, y);
            if (kind == RenderRef::Alpha) {
                const uint8_t a = p[b->ColorType == 1 ? 3 : 2];
                return a == 0 ? 0 : (a == 255 ? 1 : 2);
            }
            // Sources without alpha have just two kinds, 0 for the transparent colour and 1 for
            // opaque; kind 2, partial alpha, needs an alpha source.
            return src->Get(x, y) == b->TransColor ? 0 : 1;
        };
        int x = 0;
        while (x < b->Width) {
            const int k = kindAt(x);
            // Length minus one sits in the low six bits, so a run holds at most 64 pixels; five
            // opaque ones are coded (1 << 6) | 4 = 68. The random limit also splits long runs, so
            // neighbours of the same kind occur.
            const int limit = 1 + static_cast<int>((*rng)() % 64);
            int run = 1;
            while (x + run < b->Width && run < limit && kindAt(x + run) == k) ++run;
            *code++ = static_cast<uint8_t>((k << 6) | (run - 1));
            x += run;
        }
        *code++ = VoDov::MEMIMG_RUN_END;
    }
    b->RunTableValid = 1;
}

}  // namespace RenderTest
