// Drives the line, line list, circle, oval and rotated-draw kernels with arbitrary geometry
// and renderer state on a view inside a guarded image: nothing outside the
// clip rectangle (or the view) may change, and no call may run long.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDrawRota.h"
#include "Source/Library/Main/DxMemImgDrawShape.h"
#include "tests/fuzz/ShapeFuzzReader.h"

using namespace VoDov;

namespace {

using ShapeFuzz::Reader;
using ShapeFuzz::kModes;

// The first byte picks the kind of value: below 40 one of the ten special floats, 40 to 119 four
// input bytes taken as raw float bits (so NaNs, infinities and denormals can turn up), 120 and up
// a plain number from -10 to 10 in steps of 0.001.
float AnyFloat(Reader* r) {
    static const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1e30f, -1e-30f,
                                    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN()};
    const uint8_t sel = r->U8();
    if (sel < 40) return special[sel % 10];
    const uint32_t bits = r->U32();
    if (sel < 120) {
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // The cast to signed comes before the subtraction, which would wrap in unsigned arithmetic: a
    // remainder of 0 gives -10.0, 10000 gives 0.0 and 20000 gives 10.0.
    return static_cast<float>(static_cast<int32_t>(bits % 20001) - 10000) / 1000.0f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initializer runs the start-up once per process, on the first input; the comma
    // expression only gives it a value to store.
    static const bool started = (StartMemImgSystem(), true);
    (void)started;
    Reader r{data, size};
    const int colorType = r.U8() % 3 == 0 ? 0 : 1;
    const int palette = r.U8() % 16 == 0 ? 1 : 0;
    const int w = 1 + r.U8() % 64, h = 1 + r.U8() % 64;
    const int border = 3;
    MEMIMG whole{}, view{};
    if (SetUpSoftImage(&whole, w + 2 * border, h + 2 * border, -1, 0, colorType, palette, 0, 0, nullptr) != 0) return 0;
    const size_t bytes = static_cast<size_t>(whole.Base->Pitch) * whole.Height;
    // 131 is odd, so any 256 bytes in a row all differ, and a stray fill or a shifted copy shows
    // up against the snapshot.
    for (size_t i = 0; i < bytes; ++i) whole.Pixels[i] = static_cast<uint8_t>(i * 131 + 7);
    // The view draws into the pixels of whole, three pixels in from each side, so a write just
    // past its edge lands in the border, where the final check sees it.
    MakeMemImgSubView(&view, &whole, border, border, w, h);
    // Nothing puts left before right or top before bottom; with an inverted rectangle no pixel
    // counts as inside, and the whole image must stay as it was.
    Platform::RECT clip{r.Coord(1 << 30), r.Coord(1 << 30), r.Coord(1 << 30), r.Coord(1 << 30)};
    SetMemImgClipRect(&clip);
    SetMemImgBlendMode(kModes[r.U8() % 8], r.U8());
    SetMemImgDrawBright(r.U8() % 2 ? 0xFFFFFF : r.U32());
    // Kept from input to input: a fresh copy each time costs the allocator's fill.
    static std::vector<uint8_t> before;
    before.assign(whole.Pixels, whole.Pixels + bytes);

    const int calls = 1 + r.U8() % 4;
    for (int i = 0; i < calls; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // Values 0 to 4: 3 has no case of its own and goes to the oval in the default branch.
        const uint8_t kernel = r.U8() % 5;
        const uint32_t colour = r.U32();
        switch (kernel) {
            case 0: {
                const int x1 = r.Coord(1 << 30), y1 = r.Coord(1 << 30), x2 = r.Coord(1 << 30), y2 = r.Coord(1 << 30);
                MemImg_DrawLine(&view, x1, y1, x2, y2, colour);
                break;
            }
            case 1: {
                MemImgLineRecord recs[3];
                for (auto& rec : recs)
                    rec = {r.Coord(1 << 30), r.Coord(1 << 30), r.Coord(1 << 30), r.Coord(1 << 30), colour, 0};
                // The count runs from -1 to 3, so empty and negative lists are tried but never
                // more than the three records filled above.
                MemImg_DrawLineSet(&view, recs, static_cast<int>(r.U8() % 5) - 1);
                break;
            }
            case 2: {
                const int x = r.Coord(1 << 30), y = r.Coord(1 << 30), rad = r.Coord(1 << 20);
                const uint8_t flags = r.U8();
                MemImg_DrawCircle(&view, x, y, rad, colour, flags & 1, flags & 2, flags & 4);
                break;
            }
            case 4: {
                const int sw = 1 + r.U8() % 24, sh = 1 + r.U8() % 24;
                const int alpha = palette ? 0 : r.U8() % 2;
                MEMIMG src{}, blend{};
                if (SetUpSoftImage(&src, sw, sh, -1, r.U32() & 0xFF, colorType, palette, alpha, 0, nullptr) != 0) break;
                for (size_t b = 0; b < static_cast<size_t>(src.Base->Pitch) * sh; ++b) src.Pixels[b] = r.U8();
                const bool useBlend = r.U8() % 3 == 0;
                // The blend image is one pixel narrower than the source, equal or one wider. A
                // source width of 1 can ask for width 0; if the set-up fails, the source has to be
                // freed before leaving the case.
                if (useBlend && SetUpSoftImage(&blend, sw + r.U8() % 3 - 1, sh, -1, 0, 2, 0, 0, 0, nullptr) != 0) {
                    FreeSoftImage(&src);
                    break;
                }
                const int x = r.Coord(1 << 30), y = r.Coord(1 << 30);
                const float angle = AnyFloat(&r), xs = AnyFloat(&r), ys = AnyFloat(&r);
                const uint8_t flags = r.U8();
                MemImg_DrawRota(&view, &src, x, y, angle, xs, ys, flags & 1, (flags >> 1) & 1, (flags >> 2) & 1,
                                useBlend ? &blend : nullptr);
                if (useBlend) FreeSoftImage(&blend);
                FreeSoftImage(&src);
                break;
            }
            default: {
                const int x = r.Coord(1 << 30), y = r.Coord(1 << 30), rx = r.Coord(1 << 20), ry = r.Coord(1 << 20);
                const uint8_t flags = r.U8();
                // Both last arguments come out as -1, 0 or 1: flags 13 gives 6 % 3 - 1 = -1 and 1
                // % 3 - 1 = 0.
                MemImg_DrawOval(&view, x, y, rx, ry, colour, flags & 1, (flags >> 1) % 3 - 1, (flags >> 3) % 3 - 1);
                break;
            }
        }
        // The time is read once the kernel has returned, and the abort makes the fuzzer keep the
        // input.
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) {
            std::fprintf(stderr, "kernel %d ran longer than 5 s\n", kernel);
            std::abort();
        }
    }

    // Only pixels of the view inside the clip rectangle may have changed.
    const int bpp = palette ? 1 : (colorType == 1 ? 4 : 2);
    for (int y = 0; y < whole.Height; ++y)
        for (int x = 0; x < whole.Width; ++x) {
            const int vx = x - border, vy = y - border;
            // Right and bottom are exclusive. With a palette image no pixel is inside, so no
            // kernel may change anything there.
            const bool inside = vx >= 0 && vx < w && vy >= 0 && vy < h && vx >= clip.left && vx < clip.right &&
                                vy >= clip.top && vy < clip.bottom && !palette;
            if (inside) continue;
            const size_t off = static_cast<size_t>(y) * whole.Base->Pitch + static_cast<size_t>(x) * bpp;
            if (std::memcmp(whole.Pixels + off, before.data() + off, static_cast<size_t>(bpp)) != 0) {
                std::fprintf(stderr, "pixel (%d, %d) outside the clip changed\n", vx, vy);
                std::abort();
            }
        }
    // The view goes first, as its pixels belong to whole.
    FreeSoftImage(&view);
    FreeSoftImage(&whole);
    return 0;
}
