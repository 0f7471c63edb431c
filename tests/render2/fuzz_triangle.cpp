// Fuzz target: the triangle kernel and the free-quadrangle draw with arbitrary
// vertices, texels, renderer state and clip, on images inside guard borders.
// Aborts when a byte outside the clip changes or a call takes too long.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDrawTriangle.h"

using namespace VoDov;

namespace {

// Hands out the input from front to back. Once it is used up the reads give 0, and a 32-bit read
// with fewer than four bytes left takes what there is, so an input of any length makes a complete
// case.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint32_t U32() {
        uint32_t v = 0;
        const size_t k = n < 4 ? n : 4;
        std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    uint8_t U8() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

// A software image that is a view inside a larger one with a 3-pixel border.
struct Guarded {
    MEMIMG whole{}, view{};
    Guarded(int w, int h, int ct, int palette, int alpha) {
        SetUpSoftImage(&whole, w + 6, h + 6, -1, 0, ct, palette, alpha, 0, nullptr);
        MakeMemImgSubView(&view, &whole, 3, 3, w, h);
    }
    ~Guarded() {
        // The view lies on the pixels of the larger image, so it is released first.
        FreeSoftImage(&view);
        FreeSoftImage(&whole);
    }
    size_t Bytes() const { return static_cast<size_t>(whole.Base->Pitch) * whole.Height; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initialiser runs the start-up once per process, however often the fuzzer calls
    // in.
    static const bool started = (StartMemImgSystem(), true);
    (void)started;
    Reader r{data, size};
    const uint8_t flags = r.U8();
    const int ct = flags & 1;
    const int kind = (flags >> 1) % 4;  // 0 flat, 1 plain, 2 alpha, 3 palette
    const bool quad = (flags & 8) != 0;
    const bool useBlend = (flags & 16) != 0;
    const int trans = (flags >> 5) & 1;
    const int dw = 1 + r.U8() % 40, dh = 1 + r.U8() % 40;
    const int sw = 1 + r.U8() % 12, sh = 1 + r.U8() % 12;
    const int bw = sw - (r.U8() % 3 == 0 ? 1 : 0);  // sometimes too small: drawn as nothing

    Guarded dst(dw, dh, ct, 0, 0);
    Guarded src(sw, sh, ct, kind == 3, kind == 2);
    // A source one texel wide can make bw 0, and the image is then made 1 wide.
    Guarded blend(bw > 0 ? bw : 1, sh, 2, 0, 0);
    const uint8_t salt = r.U8();
    for (Guarded* g : {&dst, &src, &blend})
        for (size_t i = 0; i < g->Bytes(); ++i) g->whole.Pixels[i] = static_cast<uint8_t>((i * 131 + salt) ^ (i >> 3));
    if (kind == 3) {
        uint8_t* palette = static_cast<uint8_t*>(src.whole.Base->Palette32);
        for (int i = 0; i < 2048; ++i) palette[i] = static_cast<uint8_t>(i * 7);
    }
    src.whole.Base->TransColor = r.U32();
    src.whole.Base->UseTransColor = r.U8() & 1;

    SetMemImgBlendMode(r.U8() % 13, r.U8());
    SetMemImgDrawBright(r.U32());
    SetMemImgBlendImageParams(r.U8(), r.U8());
    // The remainder keeps the sign of the input, so left and top lie between -71 and 55. The size
    // added below is 0 to 63, which allows an empty clip and one wholly outside the image.
    Platform::RECT clip{r.I32() % 64 - 8, r.I32() % 64 - 8, 0, 0};
    clip.right = clip.left + static_cast<int>(r.U8() % 64);
    clip.bottom = clip.top + static_cast<int>(r.U8() % 64);
    SetMemImgClipRect(&clip);

    std::vector<uint8_t> before(dst.whole.Pixels, dst.whole.Pixels + dst.Bytes());
    const auto start = std::chrono::steady_clock::now();
    if (quad) {
        MemImgQuadCorners q;
        for (int32_t& v : q.xy) v = r.I32();
        // The quadrangle draw gets the source even for kind 0, which here simply means a plain
        // image; only the triangle draw takes a null source for a flat colour.
        MemImg_DrawTransform(&dst.view, &src.view, &q, trans, useBlend ? &blend.view : nullptr);
    } else {
        MemImgTriangleVertex t[3];
        // A braced list is evaluated from left to right, so the input words become x, y, u and v
        // in that order.
        for (MemImgTriangleVertex& v : t) v = {r.I32(), r.I32(), r.I32(), r.I32()};
        MemImg_DrawTriangle(&dst.view, kind == 0 ? nullptr : &src.view, t, trans, useBlend ? &blend.view : nullptr,
                            r.U32());
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) std::abort();

    // Only pixels inside both the clip and the view may change.
    const int bpp = ct == 1 ? 4 : 2;
    const int pitch = dst.whole.Base->Pitch;
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == dst.whole.Pixels[i]) continue;
        // Dividing before the border of 3 is taken off keeps border pixels negative: at 4 bytes
        // per pixel, bytes 0 to 11 of a row give x -3 to -1 and byte 12 gives x 0. Bytes to the
        // right of the view come out at dw or more.
        const int y = static_cast<int>(i / pitch) - 3, x = static_cast<int>(i % pitch) / bpp - 3;
        if (x < 0 || y < 0 || x >= dw || y >= dh || x < clip.left || x >= clip.right || y < clip.top ||
            y >= clip.bottom)
            std::abort();
    }
    return 0;
}
