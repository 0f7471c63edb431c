// The blend modes' worked examples, one pixel each, and the properties that
// tie the modes together.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "RenderTestSupport.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDrawTriangle.h"

using namespace RenderTest;
using VoDov::MemImgTriangleVertex;

namespace {

// Flat is not a kind of image: Draw then passes a null source and hands the row's texel over as
// the colour.
enum Src { Flat = -1, Plain = RenderRef::Plain, Alpha = RenderRef::Alpha, Pal = RenderRef::Palette };

// One row of the table: a destination pixel, what is drawn over it and the exact result. ct 0
// means 16-bit pixels and 1 means 32-bit.
struct Example {
    const char* name;
    int ct;
    int src;
    int mode, param;
    uint32_t bright;
    int trans;
    int weight;     // blend-image weight, -1 for none
    uint32_t texel;  // flat colour, palette entry, or texel (alpha sources: alpha in its byte)
    uint32_t dest;
    uint32_t want;
};

// Builds small images that hold the row's values at (0, 0), draws one triangle over them and reads
// that pixel back. The images are new on each call, but the blend table and the renderer state are
// global and stay set afterwards.
uint32_t Draw(const Example& e) {
    Image dst, src, blend;
    dst.Make(4, 4, e.ct);
    dst.Set(0, 0, e.dest);
    if (e.src != Flat) {
        // An alpha source takes 4 bytes per pixel even when ct is 0, so 0x80F800 is alpha 0x80
        // above the 16-bit colour 0xF800.
        src.Make(2, 2, e.ct, e.src == Pal, e.src == Alpha);
        src.base()->UseTransColor = 1;
        src.base()->TransColor = 0xDEAD;  // matches nothing here
        // The palette storage is read by colour depth: entry 7 lies at byte 28 as a 32-bit value
        // and at byte 14 as a 16-bit one. The pixel itself is then just the index 7.
        if (e.src == Pal) {
            if (e.ct == 1) src.Palette()[7] = e.texel;
            else reinterpret_cast<uint16_t*>(src.Palette())[7] = static_cast<uint16_t>(e.texel);
            src.Set(0, 0, 7);
        } else {
            src.Set(0, 0, e.texel);
        }
        if (e.weight >= 0) {
            blend.Make(2, 2, 2);
            blend.Set(0, 0, static_cast<uint32_t>(e.weight));
        }
    }
    // With an identity table the weight in the row is the weight that is applied; any other table
    // would change the expected values.
    for (int i = 0; i < 256; ++i) VoDov::BlendImageTable[i] = static_cast<uint8_t>(i);
    SetState(e.mode, e.param, e.bright);
    // Every pixel of this triangle samples texel (0, 0).
    const MemImgTriangleVertex t[3] = {{0, 0, 0, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}};
    VoDov::MemImg_DrawTriangle(dst.get(), e.src == Flat ? nullptr : src.get(), t, e.trans,
                               e.weight >= 0 ? blend.get() : nullptr, e.src == Flat ? e.texel : 0);
    return dst.Get(0, 0);
}

constexpr uint32_t W = 0xFFFFFF;
constexpr uint32_t R565(uint32_t r, uint32_t g, uint32_t b) { return r << 11 | g << 5 | b; }

TEST(TriangleModes, WorkedExamples) {
    // Rows that scale round in different ways, so do not merge them. In 32-bit mode 1 the signed
    // product is rounded down: 0 over 255 at 128 gives 255 - 128 = 127. In 16-bit the fall is cut
    // instead: 0 over 31 gives 31 - 15 = 16. Each further factor costs a step: white over black at
    // 254 is 253, with weight 255 it is 252, and with alpha 255 as well 251. A tint on its own
    // divides by 255, so 255 * 128 / 255 stays 128. The mode 10 tint acts after the inversion,
    // since black still gives 0x7F in red.
    const std::vector<Example> examples = {
        // Flat colour.
        {"flat 0 copies all bits", 1, Flat, 0, 0, W, 0, -1, 0xAB123456, 0x11111111, 0xAB123456},
        {"flat 0 tint / 255", 1, Flat, 0, 0, 0x808080, 0, -1, 0x00FF8040, 0, 0x00804020},
        {"flat 0 16-bit black tint", 0, Flat, 0, 0, 0, 0, -1, 0xFFFF, 0x1234, 0},
        {"flat 16-bit colour bits 16-31 ignored", 0, Flat, 0, 0, W, 0, -1, 0xFFFF1234, 0, 0x1234},
        {"flat 1 p128", 1, Flat, 1, 128, W, 0, -1, 0x000000, 0x0000FF, 0x00007F},
        {"flat 1 p0 draws nothing", 1, Flat, 1, 0, W, 0, -1, 0x000000, 0x0000FF, 0x0000FF},
        {"flat 2 overflow sets byte 3", 1, Flat, 2, 255, W, 0, -1, 0x808080, 0x00808080, 0x01FFFFFF},
        {"flat 3 clears byte 3", 1, Flat, 3, 255, W, 0, -1, 0xFFFFFF, 0xFF123456, 0},
        {"flat 4 16-bit", 0, Flat, 4, 0, W, 0, -1, 0xFFFF, 0xFFFF, R565(30, 62, 30)},
        {"flat 10 p255", 1, Flat, 10, 255, W, 0, -1, 0x000000, 0x000000, 0x00FEFEFE},
        {"flat 11 p0 unchanged", 1, Flat, 11, 0, W, 0, -1, 0x123456, 0x89ABCDEF, 0x89ABCDEF},
        // Mode 0.
        {"0 palette copies byte 3", 1, Pal, 0, 0, W, 0, -1, 0x7F102030, 0, 0x7F102030},
        {"0 palette tinted keeps byte 3", 1, Pal, 0, 0, 0x808080, 0, -1, 0x7FFF8040, 0x55000000, 0x55804020},
        {"0 16-bit palette", 0, Pal, 0, 0, W, 0, -1, 0xBEEF, 0, 0xBEEF},
        {"0 16-bit tinted red", 0, Plain, 0, 0, 0x80FFFF, 0, -1, 0xF800, 0, 0x7800},
        {"0 alpha 0 trans on skipped", 1, Alpha, 0, 0, W, 1, -1, 0x00FFFFFF, 0x12345678, 0x12345678},
        {"0 alpha 255 trans on copied", 1, Alpha, 0, 0, W, 1, -1, 0xFF102030, 0, 0xFF102030},
        {"0 alpha 128 trans on", 1, Alpha, 0, 0, W, 1, -1, 0x80FF00C8, 0x550000FF, 0x557F00E3},
        {"0 alpha 255 trans off", 1, Alpha, 0, 0, W, 0, -1, 0xFFFFFFFF, 0x55000000, 0x55FEFEFE},
        {"0 alpha 0 trans off", 1, Alpha, 0, 0, W, 0, -1, 0x00FFFFFF, 0x55123456, 0x55123456},
        {"0 16-bit alpha 128", 0, Alpha, 0, 0, W, 1, -1, 0x80F800, 0, 0x7800},
        {"0 weight 128", 1, Plain, 0, 0, W, 0, 128, 0x00C8C8C8, 0x00646464, 0x00969696},
        {"0 weight 255 alpha 255 trans off", 1, Alpha, 0, 0, W, 0, 255, 0xFFFFFFFF, 0, 0x00FDFDFD},
        // Mode 1.
        {"1 p254", 1, Plain, 1, 254, W, 0, -1, 0xFFFFFF, 0, 0xFDFDFD},
        {"1 p1 down", 1, Plain, 1, 1, W, 0, -1, 0x000000, 0xFFFFFF, 0xFEFEFE},
        {"1 PW up", 1, Plain, 1, 254, W, 0, 255, 0xFFFFFF, 0, 0xFCFCFC},
        {"1 PW down", 1, Plain, 1, 254, W, 0, 255, 0x000000, 0xFFFFFF, 0x020202},
        {"1 PA trans off", 1, Alpha, 1, 254, W, 0, -1, 0xFFFFFFFF, 0, 0xFCFCFC},
        {"1 P alpha 255 trans on", 1, Alpha, 1, 254, W, 1, -1, 0xFFFFFFFF, 0, 0xFDFDFD},
        {"1 PWA beyond 2^31", 1, Alpha, 1, 254, W, 0, 255, 0xFFFFFFFF, 0, 0xFBFBFB},
        {"1 16-bit P up", 0, Plain, 1, 128, W, 0, -1, R565(31, 63, 0), 0, R565(15, 31, 0)},
        {"1 16-bit P down", 0, Plain, 1, 128, W, 0, -1, 0, R565(31, 63, 0), R565(16, 32, 0)},
        {"1 16-bit PW", 0, Plain, 1, 254, W, 0, 255, R565(31, 63, 0), 0, R565(30, 62, 0)},
        {"1 tint", 1, Plain, 1, 254, 0xFFFFFE, 0, -1, 0xFFFFFF, 0, 0xFDFDFC},
        // Modes 2 and 3.
        {"2 packed add", 1, Plain, 2, 255, W, 0, -1, 0x808080, 0x00808080, 0x01FFFFFF},
        {"3 palette at p0 still drawn: guard bits", 1, Pal, 3, 0, W, 0, -1, 0xFFFFFF, 0x00000000, 0x00010100},
        // Modes 4, 10 and 11 with alpha 0 and the transparent flag set.
        {"4 alpha 0 trans on multiplies by 0", 1, Alpha, 4, 9, W, 1, -1, 0x00FFFFFF, 0x55808080, 0x55000000},
        {"10 32-bit alpha 0 trans on drawn", 1, Alpha, 10, 255, W, 1, -1, 0x00000000, 0x00808080, 0x00808080},
        {"10 16-bit alpha 0 trans on skipped", 0, Alpha, 10, 255, W, 1, -1, 0x000000, 0x1234, 0x1234},
        // Mode 10.
        {"10 p255", 1, Plain, 10, 255, W, 0, -1, 0x000000, 0x000000, 0xFEFEFE},
        {"10 p255 inverse 0", 1, Plain, 10, 255, W, 0, -1, 0xFFFFFF, 0xFFFFFF, 0x000000},
        {"10 16-bit p255", 0, Plain, 10, 255, W, 0, -1, 0, 0, R565(31, 63, 31)},
        {"10 16-bit p128", 0, Plain, 10, 128, W, 0, -1, R565(31, 63, 0), R565(31, 63, 0), R565(16, 32, 15)},
        {"10 tint red", 1, Plain, 10, 255, 0x80FFFF, 0, -1, 0x000000, 0x000000, 0x7FFEFE},
        {"10 16-bit PW", 0, Plain, 10, 255, W, 0, 255, R565(0, 0, 0), 0, R565(30, 62, 30)},
        // Mode 11.
        {"11 p0 unchanged", 0, Plain, 11, 0, W, 0, -1, 0x1234, 0xFEDC, 0xFEDC},
    };
    // Byte 3 depends on the path: an untinted palette copy brings the source's 0x7F, while the
    // tinted one keeps the destination's 0x55.
    for (const Example& e : examples) EXPECT_EQ(Draw(e), e.want) << e.name;
    // Draw has overwritten the global blend table, so the blend-image parameters are set again
    // before later tests use it.
    VoDov::SetMemImgBlendImageParams(0, 255);
}

// Draws one random textured triangle twice from the same start, under two
// states, and returns both results.
struct Pair {
    // Each vector holds the whole guarded image, so border and padding bytes take part in the
    // comparisons.
    std::vector<uint8_t> a, b, before;
};

// The scene comes from the caller's generator, which moves on, so each call gets new images and a
// new triangle. Only mode and parameter differ between the two draws, so a difference between a
// and b can come from nothing else.
Pair DrawTwice(int ct, int kind, bool useBlend, bool tint, int trans, std::mt19937* rng, int modeA, int paramA,
               int modeB, int paramB) {
    Image dst, src, blend;
    dst.Make(12, 12, ct, 0, 0, 2, 2);
    src.Make(5, 5, ct, kind == Pal, kind == Alpha, 0, 1);
    // Random bytes go into the borders and padding too, so a write outside the destination view is
    // likely to change a byte.
    for (Image* img : {&dst, &src}) {
        std::vector<uint8_t> b = img->Bytes();
        for (uint8_t& x : b) x = static_cast<uint8_t>((*rng)());
        std::memcpy(img->whole.Pixels, b.data(), b.size());
    }
    // This fills 2048 bytes from the start of the palette, which covers all 256 indices at either
    // entry size.
    if (kind == Pal)
        for (int i = 0; i < 512; ++i) src.Palette()[i] = (*rng)();
    // The key is taken from a pixel of the source, so at least one texel matches it when the
    // transparent flag is set.
    src.base()->UseTransColor = 1;
    src.base()->TransColor = src.Get(1, 1);
    if (useBlend) {
        blend.Make(5, 5, 2);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) blend.Set(x, y, (*rng)() & 0xFF);
    }
    const uint32_t bright = tint ? 0x80C0FE : 0xFFFFFF;
    MemImgTriangleVertex t[3];
    // Vertices run from -2 to 13 around a 12-pixel view and texel coordinates from -2 to 6 around
    // a 5-pixel source, so both can fall outside their image. A triangle without area is possible
    // too; it compares equal trivially.
    for (MemImgTriangleVertex& v : t)
        v = {static_cast<int>((*rng)() % 16) - 2, static_cast<int>((*rng)() % 16) - 2,
             static_cast<int>((*rng)() % 9) - 2, static_cast<int>((*rng)() % 9) - 2};
    Pair p;
    p.before = dst.Bytes();
    SetState(modeA, paramA, bright);
    VoDov::MemImg_DrawTriangle(dst.get(), src.get(), t, trans, useBlend ? blend.get() : nullptr, 0);
    p.a = dst.Bytes();
    // Without this the second draw would blend over the result of the first.
    std::memcpy(dst.whole.Pixels, p.before.data(), p.before.size());
    SetState(modeB, paramB, bright);
    VoDov::MemImg_DrawTriangle(dst.get(), src.get(), t, trans, useBlend ? blend.get() : nullptr, 0);
    p.b = dst.Bytes();
    return p;
}

TEST(TriangleModes, PropertiesHoldInEveryVariant) {
    std::mt19937 rng(20104);
    for (int ct = 0; ct < 2; ++ct)
        for (int kind : {Plain, Alpha, Pal})
            for (int useBlend = 0; useBlend < 2; ++useBlend)
                for (int tint = 0; tint < 2; ++tint)
                    for (int trans = 0; trans < 2; ++trans)
                        for (int i = 0; i < 4; ++i) {
                            // There are 48 variants with 4 rounds each. The trace names the
                            // variant when a random scene fails.
                            SCOPED_TRACE(testing::Message() << "ct " << ct << " kind " << kind << " blend "
                                                            << useBlend << " tint " << tint << " trans " << trans);
                            // Scaling by 255 / 256 would turn white over black into 254, so this
                            // holds only if 255 is treated as a full copy.
                            Pair p = DrawTwice(ct, kind, useBlend, tint, trans, &rng, 1, 255, 0, 0);
                            EXPECT_EQ(p.a, p.b) << "mode 1 at 255 differs from mode 0";
                            // The second parameter runs from 1 to 255, so 0 is compared with a
                            // non-zero value each time.
                            p = DrawTwice(ct, kind, useBlend, tint, trans, &rng, 4, 0, 4, 1 + rng() % 255);
                            EXPECT_EQ(p.a, p.b) << "mode 4 depends on the parameter";
                            // Both draws use the same state here; only the first is checked,
                            // against the bytes from before it.
                            for (int mode : {10, 11}) {
                                p = DrawTwice(ct, kind, useBlend, tint, trans, &rng, mode, 0, mode, 0);
                                EXPECT_EQ(p.a, p.before) << "mode " << mode << " at 0 changed a pixel";
                            }
                        }
}

}  // namespace
