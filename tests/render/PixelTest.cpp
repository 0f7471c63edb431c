// The per-pixel rules of the image blits: packed words, lerps, alpha, tint and
// the transparent test.
#include <gtest/gtest.h>

#include <random>

#include "RenderTestSupport.h"
#include "Source/Library/Main/DxMemImgDraw.h"

using namespace RenderTest;

namespace {

// Checks the colour arithmetic of the blits, first on single pixels with hand-worked results, then
// over whole value ranges against formulas. One describes a single-pixel case, and Draw builds its
// two images, sets the shared state, runs the 1:1 or the mirrored stretched blit and returns the
// stored word. The range tests skip Draw: source columns hold the new value and destination rows
// the old one, so one blit covers every pair. Blits overwrite the destination, so these tests
// refill it before each draw.
struct One {
    int ct;
    int kind;      // RenderRef::Plain, Alpha or Palette
    uint32_t src;  // the stored value; palette sources: the entry (drawn as index 5)
    // Read for alpha sources alone; Draw ignores it for the other kinds.
    uint32_t alpha;
    uint32_t dst;
    int mode, p;
    // White leaves the colours as they are; a darker value tints the source before it is drawn.
    uint32_t bright = 0xFFFFFF;
    // With 1, a pixel equal to transColor or with alpha 0 is left out. A case that wants alpha 0
    // to reach the arithmetic has to keep 0 here.
    int trans = 0;
    uint32_t transColor = 0xDEAD;
    bool mirror = false;  // draw through the stretched blit, mirrored
};

uint32_t Draw(const One& c) {
    Image src, dst;
    src.Make(1, 1, c.ct, c.kind == RenderRef::Palette, c.kind == RenderRef::Alpha);
    dst.Make(1, 1, c.ct, 0, 0, 0, 1);
    if (c.kind == RenderRef::Palette) {
        // A 16-bit image has two-byte palette entries in the same memory, so entry 5 begins at
        // byte 10 instead of 20.
        if (c.ct == 1) src.Palette()[5] = c.src;
        else static_cast<uint16_t*>(src.base()->Palette32)[5] = static_cast<uint16_t>(c.src);
        src.Set(0, 0, 5);
    } else if (c.kind == RenderRef::Alpha) {
        // Alpha sits above the colour in either type. Red 3 with alpha 128 in 16-bit is stored as
        // 0x00801800, so a 16-bit image with alpha needs more than two bytes a pixel.
        src.Set(0, 0, c.ct == 1 ? (c.src & 0xFFFFFF) | c.alpha << 24 : (c.src & 0xFFFF) | c.alpha << 16);
    } else {
        src.Set(0, 0, c.src);
    }
    src.base()->TransColor = c.transColor;
    dst.Set(0, 0, c.dst);
    SetState(c.mode, c.p, c.bright);
    if (c.mirror) {
        // Left above right mirrors the pixel. Without that, the equal size would hand the call to
        // the 1:1 blit, which copies an alpha source instead of blending it.
        const Platform::RECT r{1, 0, 0, 1};
        VoDov::MemImg_DrawExtend(dst.get(), src.get(), &r, c.trans, nullptr);
    } else {
        VoDov::MemImg_DrawBasic(dst.get(), src.get(), 0, 0, c.trans, nullptr);
    }
    return dst.Get(0, 0);
}

}  // namespace

// The two types round differently. At 128, 31 x 128 / 255 = 15.56 is cut toward zero: going up
// gives 15, going down 31 - 15 = 16. In 32-bit the whole sum is shifted, and both ways give 127.
TEST(BlitPixel, Cases) {
    using namespace RenderRef;
    struct Case {
        const char* what;
        One one;
        // The whole stored word is compared, so what happens to byte 3 is part of each case.
        uint32_t expected;
    };
    // Packed arithmetic leaves marks that these results pin down. Subtracting 0 in 32-bit raises
    // red and green by 1 and clears byte 3: 0x123456 becomes 0x133556. Adding blue 255 and 1
    // saturates, and the carry stays as green's low bit, 0x1FF. Order matters too: red 3 at alpha
    // 128 becomes 1, and a tint of 200 then makes it 0, while tinting first would leave 1.
    const Case cases[] = {
        {"black minus black, 32-bit", {1, Plain, 0, 0, 0, 3, 255}, 0x00010100},
        {"black minus black, 16-bit", {0, Plain, 0, 0, 0, 3, 255}, 0x0800},
        {"palette subtract at 0 still writes, 32-bit", {1, Palette, 0x00FFFFFF, 0, 0xAB123456, 3, 0}, 0x00133556},
        {"palette subtract at 0 still writes, 16-bit", {0, Palette, 0xFFFF, 0, 0x1234, 3, 0}, 0x1A14},
        {"plain subtract at 0 draws nothing", {1, Plain, 0x00FFFFFF, 0, 0xAB123456, 3, 0}, 0xAB123456},
        {"add saturates with carry into byte 3", {1, Plain, 0x00C08040, 0, 0x00608040, 2, 255}, 0x01FFFF80},
        {"blue carry sets green's low bit", {1, Plain, 0x000000FF, 0, 0x00000001, 2, 255}, 0x000001FF},
        {"16-bit blue carry", {0, Plain, 0x001F, 0, 0x0001, 2, 255}, 0x003F},
        {"16-bit green saturates", {0, Plain, 0x07E0, 0, 0x0020, 2, 255}, 0x07E0},
        {"16-bit alpha at 128 up", {0, Plain, Rgb16(31, 0, 0), 0, 0, 1, 128}, Rgb16(15, 0, 0)},
        {"16-bit alpha at 128 down", {0, Plain, 0, 0, Rgb16(31, 0, 0), 1, 128}, Rgb16(16, 0, 0)},
        {"32-bit alpha at 128 up", {1, Plain, Rgb32(255, 0, 0), 0, 0, 1, 128}, Rgb32(127, 0, 0)},
        {"32-bit alpha at 128 down", {1, Plain, 0, 0, Rgb32(255, 0, 0), 1, 128}, Rgb32(127, 0, 0)},
        {"alpha at 255 is mode 0", {1, Plain, 0xAB010203, 0, 0x11223344, 1, 255}, 0xAB010203},
        {"inverted 255 over 255", {1, Plain, 0x00FFFFFF, 0, 0x00FFFFFF, 10, 255}, 0},
        {"inverted 0 over 0", {1, Plain, 0, 0, 0, 10, 255}, Rgb32(254, 254, 254)},
        {"alpha 255 in mode 1 is the plain result",
         {1, Alpha, Rgb32(200, 100, 50), 255, Rgb32(0, 0, 0, 7), 1, 100, 0xFFFFFF, 1},
         Rgb32(78, 39, 19, 7)},
        {"multiply by alpha 0 blackens, byte 3 stays",
         {1, Alpha, Rgb32(200, 100, 50), 0, Rgb32(9, 9, 9, 7), 4, 0},
         Rgb32(0, 0, 0, 7)},
        {"draw-bright black paints black",
         {1, Plain, Rgb32(200, 100, 50, 1), 0, Rgb32(9, 9, 9, 7), 0, 0, 0},
         Rgb32(0, 0, 0, 7)},
        {"transparent test on the untinted value",
         {1, Plain, Rgb32(200, 100, 50, 1), 0, Rgb32(9, 9, 9, 7), 0, 0, 0, 1, Rgb32(200, 100, 50, 1)},
         Rgb32(9, 9, 9, 7)},
        {"16-bit add: alpha before the tint", {0, Alpha, Rgb16(3, 0, 0), 128, 0, 2, 255, 0xC8FFFF}, Rgb16(0, 0, 0)},
        {"1:1 copies an alpha source whole",
         {1, Alpha, Rgb32(216, 0, 0), 255, Rgb32(192, 0, 0, 3), 0, 0},
         Rgb32(216, 0, 0, 255)},
        {"stretched blends it by alpha",
         {1, Alpha, Rgb32(216, 0, 0), 255, Rgb32(192, 0, 0, 3), 0, 0, 0xFFFFFF, 0, 0, true},
         Rgb32(215, 0, 0, 3)},
        {"stretched alpha 0 leaves the pixel",
         {1, Alpha, Rgb32(216, 0, 0), 0, Rgb32(192, 0, 0, 3), 0, 0, 0xFFFFFF, 0, 0, true},
         Rgb32(192, 0, 0, 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(Draw(c.one), c.expected) << c.what;
}

TEST(BlitPixel, AlphaZeroIsSkippedInEveryModeWithTheTransparentFlag) {
    for (int mode : {0, 1, 2, 3, 4, 10, 11})
        for (int ct = 0; ct < 2; ++ct) {
            // Strength 77 and a grey tint would alter the pixel in some way if any mode got as far
            // as its arithmetic.
            const One one{ct, RenderRef::Alpha, 0x1234, 0, 0x5678, mode, 77, 0x808080, 1};
            EXPECT_EQ(Draw(one), 0x5678u) << mode << " type " << ct;
        }
}

// (d x 256 + (x - d) x p) >> 8 and d + D[p][x - d] for every d, x and p: the
// source row holds x, the destination column d, in each channel with the
// neighbours varied.
TEST(BlitPixel, LoneParameterLerpIsExactEverywhere) {
    for (int ct = 0; ct < 2; ++ct) {
        // 64 values cover green, the widest 16-bit field; red and blue have 32 and wrap round.
        const int n = ct == 1 ? 256 : 64;
        Image src, dst;
        src.Make(n, n, ct);
        dst.Make(n, n, ct);
        // Green carries the value itself, red and blue a shuffled one. The two salts differ, so a
        // carry or borrow between neighbouring fields does not stay hidden behind equal channels.
        auto pack = [&](uint32_t v, uint32_t salt) {
            return ct == 1 ? Rgb32((v * 7 + salt) & 255, v, (v ^ salt) & 255)
                           : Rgb16((v + salt) & 31, v, (v ^ salt) & 31);
        };
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) src.Set(x, y, pack(static_cast<uint32_t>(x), 3));
        // 0 and 255 are left out because they are not lerps: at 255 mode 1 gives the plain copy.
        for (int p = 1; p < 255; ++p) {
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) dst.Set(x, y, pack(static_cast<uint32_t>(y), 0x55));
            SetState(1, p);
            VoDov::MemImg_DrawBasic(dst.get(), src.get(), 0, 0, 0, nullptr);
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const uint32_t s = pack(static_cast<uint32_t>(x), 3), d = pack(static_cast<uint32_t>(y), 0x55);
                    uint32_t want = 0;
                    for (int i = 0; i < 3; ++i) {
                        // Fields run red, green, blue: shifts 16, 8, 0 in 32-bit and 11, 5, 0 in
                        // 16-bit.
                        const int sh = ct == 1 ? 16 - 8 * i : (i == 0 ? 11 : (i == 1 ? 5 : 0));
                        const int64_t mx = ct == 1 ? 255 : (i == 1 ? 63 : 31);
                        const int64_t sv = (s >> sh) & mx, dv = (d >> sh) & mx;
                        // The rounding shows at p = 1 over a full channel with source 0: 32-bit
                        // gives (65280 - 255) >> 8 = 254, while in 16-bit green -63 / 255 is cut
                        // to 0 and 63 stays.
                        const int64_t o =
                            ct == 1 ? RenderRef::FloorDiv(dv * 256 + (sv - dv) * p, 256) : dv + (sv - dv) * p / 255;
                        want |= static_cast<uint32_t>(o) << sh;
                    }
                    // FAIL leaves the test at the first wrong pixel, which avoids a flood of
                    // messages from 65536 pixels per strength.
                    if (dst.Get(x, y) != want) {
                        FAIL() << "type " << ct << " p " << p << " x " << x << " d " << y;
                    }
                }
        }
    }
}

// (d x 256 + (s - d) x a) >> 8 for every d, s and a through the stretched blit.
TEST(BlitPixel, LoneAlphaLerpIsExactEverywhere) {
    // Only the source has alpha, and the draw is mirrored at equal size, since the unmirrored call
    // would copy words without any lerp.
    Image src, dst;
    src.Make(256, 256, 1, 0, 1);
    dst.Make(256, 256, 1);
    for (int a = 0; a < 256; ++a) {
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                // Mirrored: destination column x shows source column 255 - x.
                const uint32_t s = static_cast<uint32_t>(255 - x);
                src.Set(x, y, Rgb32(s, (s * 5) & 255, 255 - s, static_cast<uint32_t>(a)));
                // Byte 3 is 9 in the destination and the alpha in the source, so a blit that wrote
                // the source's byte would be noticed.
                dst.Set(x, y, Rgb32(static_cast<uint32_t>(y), static_cast<uint32_t>(255 - y), (y * 3) & 255, 9));
            }
        SetState(0, 0);
        const Platform::RECT r{256, 0, 0, 256};
        VoDov::MemImg_DrawExtend(dst.get(), src.get(), &r, 0, nullptr);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                // These are the source channels as they arrive: column x shows source column 255 -
                // x, which was filled with 255 - (255 - x) = x.
                const int64_t s[3] = {x, (x * 5) & 255, 255 - x};
                const int64_t d[3] = {y, 255 - y, (y * 3) & 255};
                // The lerp has to leave the destination's top byte as it was.
                uint32_t want = 9u << 24;
                for (int i = 0; i < 3; ++i)
                    want |= static_cast<uint32_t>((d[i] * 256 + (s[i] - d[i]) * a) >> 8) << (16 - 8 * i);
                if (dst.Get(x, y) != want) FAIL() << "a " << a << " s " << x << " d " << y;
            }
    }
}

// The packed add and subtract per field over every (d, v), the other fields
// random, against the per-field rules.
TEST(BlitPixel, PackedAddAndSubtractPerField) {
    // The fixed seed repeats the same neighbours on every run, so a reported pixel can be found
    // again.
    std::mt19937 rng(99);
    for (int ct = 0; ct < 2; ++ct)
        for (int mode : {2, 3})
            for (int field = 0; field < 3; ++field) {
                const int sh = ct == 1 ? 16 - 8 * field : (field == 0 ? 11 : (field == 1 ? 5 : 0));
                const uint32_t mx = ct == 1 ? 255 : (field == 1 ? 63 : 31);
                const int n = static_cast<int>(mx) + 1;
                Image src, dst;
                src.Make(n, n, ct);
                dst.Make(n, n, ct);
                // Random bits stay within the two bytes of a 16-bit pixel; in 32-bit, byte 3 is
                // random as well.
                const uint32_t mask = ct == 1 ? 0xFFFFFFFFu : 0xFFFFu;
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x) {
                        // The tested field is cleared and then set to the column number, while the
                        // rest stays random, so carries from the fields below reach it in many
                        // combinations.
                        src.Set(x, y, ((rng() & mask) & ~(mx << sh)) | static_cast<uint32_t>(x) << sh);
                        dst.Set(x, y, ((rng() & mask) & ~(mx << sh)) | static_cast<uint32_t>(y) << sh);
                    }
                // The blit replaces the old pixels, and the reference needs them afterwards, so
                // they are copied first.
                std::vector<uint32_t> before(static_cast<size_t>(n) * n);
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x) before[static_cast<size_t>(y) * n + x] = dst.Get(x, y);
                SetState(mode, 255);
                VoDov::MemImg_DrawBasic(dst.get(), src.get(), 0, 0, 0, nullptr);
                // Taken after SetState, so that the reference works with the same mode and
                // strength as the blit.
                const RenderRef::State st = RefState();
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x) {
                        RenderRef::Pixel px{src.Get(x, y), 0, false, 0};
                        uint32_t want = 0;
                        RenderRef::BlitPixel(ct, RenderRef::Plain, st, false, 0, nullptr, true, px,
                                             before[static_cast<size_t>(y) * n + x], &want);
                        // Whole words are compared, not just the tested field, so a carry spilling
                        // into a neighbour counts as well.
                        if (dst.Get(x, y) != want)
                            FAIL() << "type " << ct << " mode " << mode << " field " << field << " v " << x << " d "
                                   << y;
                    }
            }
}
