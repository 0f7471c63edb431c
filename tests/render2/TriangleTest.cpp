// The triangle kernel: coverage, the 64-bit set-up, and every pixel variant
// against the closed-form model and the per-channel pixel reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDrawTriangle.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "TriangleReference.h"

using namespace RenderTest;
using VoDov::MemImgTriangleVertex;
using Platform::RECT;

namespace {

using Tri = std::array<MemImgTriangleVertex, 3>;

// How often each pixel of a 12 x 12 view was drawn, one text row per line:
// '.' untouched, '1', '2' drawn once, twice. The view sits inside a guard
// border that must stay untouched.
std::vector<std::string> Coverage(const std::vector<Tri>& tris, RECT clip = {-100000, -100000, 100000, 100000}) {
    Image dst;
    dst.Make(12, 12, 1, 0, 0, 0, 4);
    const std::vector<uint8_t> before = dst.Bytes();
    // Mode 2 at parameter 255 adds the source to the destination, and each triangle is drawn in
    // flat colour 1, so the low byte of a pixel ends up as the number of times it was drawn.
    SetState(2, 255, 0xFFFFFF, clip);
    for (const Tri& t : tris) VoDov::MemImg_DrawTriangle(dst.get(), nullptr, t.data(), 0, nullptr, 1);
    std::vector<std::string> rows;
    for (int y = 0; y < 12; ++y) {
        std::string r;
        for (int x = 0; x < 12; ++x) {
            const uint32_t n = dst.Get(x, y) & 0xFF;
            r += n == 0 ? '.' : static_cast<char>('0' + n);
        }
        rows.push_back(r);
    }
    const std::vector<uint8_t> after = dst.Bytes();
    for (size_t i = 0; i < after.size(); ++i) {
        const size_t row = i / dst.base()->Pitch, col = i % dst.base()->Pitch;
        // The guard is 4 pixels wide and a pixel takes 4 bytes, so the 12 x 12 view holds rows 4
        // to 15 and bytes 16 to 63 of each row. Both ranges follow from the Make call above and
        // must change with it.
        const bool inside = row >= 4 && row < 16 && col >= 16 && col < 64;
        if (!inside) {
            EXPECT_EQ(after[i], before[i]) << "guard byte " << i << " written";
        }
    }
    return rows;
}

Tri T3(int x0, int y0, int x1, int y1, int x2, int y2) { return Tri{{{x0, y0, 0, 0}, {x1, y1, 0, 0}, {x2, y2, 0, 0}}}; }

struct CoverageCase {
    const char* name;
    std::vector<Tri> tris;
    std::vector<std::string> top;  // the first rows; all rows below are untouched
    RECT clip;
};

TEST(TriangleCoverage, MatchesTheScanRules) {
    const RECT all{-100000, -100000, 100000, 100000};
    // The bottom line is left out but the right end of a line is drawn: (0,0) (4,0) (0,4) gives x
    // 0 to 4 on row 0, x 0 to 1 on row 3 and nothing on row 4. Two triangles that share a diagonal
    // therefore both draw it, which puts the 2s in the quadrangle rows.
    const std::vector<CoverageCase> cases = {
        {"right angle", {T3(0, 0, 4, 0, 0, 4)}, {"11111", "1111", "111", "11"}, all},
        {"quadrangle",
         {T3(0, 0, 4, 0, 0, 4), T3(4, 0, 0, 4, 4, 4)},
         {"11112", "11121", "11211", "12111"},
         all},
        {"flat top", {T3(0, 0, 4, 0, 2, 4)}, {"11111", ".1111", ".111", "..11"}, all},
        {"flat bottom", {T3(2, 0, 0, 4, 4, 4)}, {"..1", "..11", ".111", ".1111"}, all},
        {"middle left", {T3(2, 0, 0, 2, 4, 6)}, {"..1", ".11", "1111", ".111", "..11", "...11"}, all},
        {"middle right", {T3(2, 0, 6, 3, 0, 6)}, {"..1", "..11", ".11111", ".111111", ".1111", "111"}, all},
        {"collinear", {T3(0, 0, 2, 2, 5, 5)}, {}, all},
        {"coincident", {T3(3, 3, 3, 3, 7, 9)}, {}, all},
        {"negative x, clip left 0", {T3(-6, 0, -1, 0, -6, 5)}, {"1"}, RECT{0, 0, 12, 12}},
        {"top above row 0", {T3(6, -1, 0, 3, 6, 6)}, {"......1", ".....11", "...1111", "1122222", "..11111", "....111"},
         all},
    };
    for (const CoverageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> got = Coverage(c.tris, c.clip);
        for (size_t y = 0; y < got.size(); ++y) {
            // A missing row becomes twelve dots and a short one is filled up with dots, so an
            // empty list, as for the collinear triangle, demands that nothing at all is drawn.
            std::string want = y < c.top.size() ? c.top[y] : "";
            want.resize(12, '.');
            EXPECT_EQ(got[y], want) << "line " << y;
        }
    }
}

TEST(TriangleCoverage, SameForEveryVertexOrder) {
    const std::vector<Tri> tris = {T3(0, 0, 4, 0, 0, 4), T3(2, 0, 0, 2, 4, 6), T3(2, 0, 6, 3, 0, 6),
                                   T3(6, -1, 0, 3, 6, 6), T3(-3, 2, 14, 5, 5, 13), T3(1, 1, 9, 2, 4, 10)};
    for (const Tri& t : tris) {
        // next_permutation goes through the orders in ascending sequence and returns false after
        // the last, so it has to start from the sorted 0, 1, 2. That order supplies the expected
        // rows; the loop tries the other five, which takes in both windings.
        std::array<int, 3> p{0, 1, 2};
        const std::vector<std::string> first = Coverage({t});
        while (std::next_permutation(p.begin(), p.end())) {
            const Tri q{t[p[0]], t[p[1]], t[p[2]]};
            EXPECT_EQ(Coverage({q}), first);
        }
    }
}

TEST(TriangleCoverage, ClipEdgesAndGuards) {
    // A triangle over the whole view and beyond: clip left and top drawn,
    // clip right and bottom not, nothing outside the view.
    const RECT clip{2, 3, 9, 10};
    const std::vector<std::string> got = Coverage({T3(-20, -20, 40, -5, 0, 40)}, clip);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(got[y][x], x >= 2 && x < 9 && y >= 3 && y < 10 ? '1' : '.') << x << "," << y;
}

// ---- Far outside the limits: the 64-bit set-up neither wraps nor runs away.

TEST(TriangleSetUp, HugeVerticesFinishAndStayInTheClip) {
    // Differences between these coordinates can leave 32 bits: INT32_MAX - INT32_MIN is
    // 4294967295.
    const std::vector<Tri> tris = {
        T3(-30000, -30000, 30000, -29000, 0, 30000),    T3(-(1 << 30), -(1 << 30), (1 << 30), 5, 3, (1 << 30)),
        T3(INT32_MIN, INT32_MIN, INT32_MAX, 0, 0, INT32_MAX), T3(0, -100000000, 5, 100000000, 11, 0),
        T3(20000, 0, -20000, 1, 5, 20000),
    };
    for (const Tri& t : tris) {
        const auto start = std::chrono::steady_clock::now();
        // The returned rows are dropped. What this loop asserts is the guard check inside Coverage
        // and the time limit below.
        Coverage({t}, RECT{1, 1, 11, 11});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
    // Inside the view a 20000-pixel quadrangle covers exactly the clip.
    const std::vector<std::string> got =
        Coverage({T3(-10000, -10000, 10000, -10000, -10000, 10000), T3(10000, -10000, -10000, 10000, 10000, 10000)},
                 RECT{0, 0, 12, 12});
    // Only the dot is ruled out, since pixels on the shared diagonal may count 2.
    for (const std::string& r : got) EXPECT_EQ(r.find('.'), std::string::npos) << r;
}

TEST(TriangleSetUp, DoubleToIntGivesTheLowestIntegerOutOfRange) {
    EXPECT_EQ(VoDov::DoubleToInt(2.9), 2);
    EXPECT_EQ(VoDov::DoubleToInt(-2.9), -2);
    EXPECT_EQ(VoDov::DoubleToInt(2147483647.0), INT32_MAX);
    // Dropping the fraction gives -2147483648, which still fits, so here the expected value is
    // also the plain truncated one.
    EXPECT_EQ(VoDov::DoubleToInt(-2147483648.9), INT32_MIN);
    EXPECT_EQ(VoDov::DoubleToInt(2147483648.0), INT32_MIN);
    EXPECT_EQ(VoDov::DoubleToInt(-1e300), INT32_MIN);
    EXPECT_EQ(VoDov::DoubleToInt(std::nan("")), INT32_MIN);
}

// ---- Every variant against the models.

struct Variant {
    // 0 is a 16-bit 5-6-5 image, 1 a 32-bit one. An alpha texel keeps its alpha byte at offset 2
    // in the first and at offset 3 in the second.
    int colorType;
    int kind;  // RenderRef kind, or -1 for a flat triangle
    int mode;
    bool blend, tint, trans;
};

// The tinted flat colour: each channel through the scale table (/ 255).
uint32_t FlatColour(int ct, uint32_t colour, uint32_t bright) {
    if (ct == 0) colour &= 0xFFFF;
    const int sh[2][3] = {{11, 5, 0}, {16, 8, 0}};
    const uint32_t mx[2][3] = {{31, 63, 31}, {255, 255, 255}};
    // The top byte of a 32-bit colour passes through unscaled; a 16-bit colour has no such byte.
    uint32_t v = ct == 1 ? colour & 0xFF000000u : 0;
    for (int i = 0; i < 3; ++i) {
        const uint32_t b = (bright >> (16 - 8 * i)) & 0xFF;
        // The product is divided before it is shifted back, so each channel rounds down by itself:
        // 16-bit red 31 at brightness 128 gives 31 x 128 / 255 = 15.
        v |= (((colour >> sh[ct][i]) & mx[ct][i]) * b / 255) << sh[ct][i];
    }
    return v;
}

// Tells where a texel of alpha 0 is skipped when transparency is on. For the remaining modes
// CheckVariant turns transparency off for that texel, so that the alpha rule decides its result.
bool SkipsTransAlphaZero(int ct, int mode) { return mode <= 3 || (mode == 10 && ct == 0); }

// The guard border is randomised along with the view, so a read outside the view brings in
// arbitrary texels instead of zeros.
void FillRandom(Image* img, std::mt19937* rng) {
    std::vector<uint8_t> b = img->Bytes();
    for (uint8_t& x : b) x = static_cast<uint8_t>((*rng)());
    std::memcpy(img->whole.Pixels, b.data(), b.size());
}

// Pixels the reference drew, so that the comparison is known to bite.
int g_drawn = 0;

// Runs one random round: it builds the images and the state, works out the expected bytes from the
// models on a copy of the destination, then calls the kernel and compares. The state has to be set
// before RefState reads it, and the copy taken before the kernel draws.
void CheckVariant(const Variant& vr, std::mt19937* rng) {
    Image dst;
    dst.Make(16, 14, vr.colorType, 0, 0, 3, 3);
    FillRandom(&dst, rng);
    Image src, blend;
    const int sw = 4 + (*rng)() % 3, sh = 4 + (*rng)() % 3;
    if (vr.kind >= 0) {
        src.Make(sw, sh, vr.colorType, vr.kind == RenderRef::Palette, vr.kind == RenderRef::Alpha, 1, 1);
        FillRandom(&src, rng);
        if (vr.kind == RenderRef::Palette)
            for (int i = 0; i < 512; ++i) src.Palette()[i] = (*rng)();
        if (vr.kind == RenderRef::Alpha) {
            const uint8_t alphas[4] = {0, 255, 128, static_cast<uint8_t>((*rng)())};
            for (int y = 0; y < sh; ++y)
                for (int x = 0; x < sw; ++x) src.At(x, y)[vr.colorType == 1 ? 3 : 2] = alphas[(*rng)() % 4];
        }
        src.base()->UseTransColor = 1;
        // Taking the colour from an existing texel ensures that at least one texel matches it.
        // This must follow the fills above, which would otherwise change that texel.
        src.base()->TransColor = src.Get((*rng)() % sw, (*rng)() % sh);
        if (vr.blend) {
            blend.Make(sw + (*rng)() % 2, sh, 2, 0, 0, 2, 0);
            FillRandom(&blend, rng);
        }
    }
    VoDov::SetMemImgBlendImageParams((*rng)() % 256, (*rng)() % 256);
    const int params[4] = {0, 255, 1 + static_cast<int>((*rng)() % 254), 128};
    const int param = params[(*rng)() % 4];
    // The tinted value has the lowest red bit set, so it is never 0. The untinted one keeps all
    // three channels at 255 and varies only the top byte, which FlatColour does not read.
    const uint32_t bright = vr.tint ? ((*rng)() & 0xFFFFFF) | 0x010000u : 0xFFFFFF | ((*rng)() & 0xFF000000u);
    const RECT clip{static_cast<int>((*rng)() % 4) - 1, static_cast<int>((*rng)() % 4) - 1,
                    12 + static_cast<int>((*rng)() % 6), 10 + static_cast<int>((*rng)() % 6)};
    SetState(vr.mode, param, bright, clip);
    Tri t;
    for (MemImgTriangleVertex& v : t) {
        // The cast to int comes before the subtraction, as unsigned arithmetic would wrap. x runs
        // from -5 to 20 on a 16-pixel-wide image, and u and v from -2 to 6 on a source of 4 to 6
        // texels, so both pixels and texels fall outside.
        v.x = static_cast<int>((*rng)() % 26) - 5;
        v.y = static_cast<int>((*rng)() % 24) - 5;
        v.u = static_cast<int>((*rng)() % 9) - 2;
        v.v = static_cast<int>((*rng)() % 9) - 2;
    }
    const uint32_t colour = (*rng)();

    std::vector<uint8_t> want = dst.Bytes();
    // The random clip can reach past the image on every side, so it is cut to the image before the
    // model uses it.
    const TriangleRef::Clip rc{std::max(clip.left, 0), std::max(clip.top, 0), std::min(clip.right, dst.Width()),
                               std::min(clip.bottom, dst.Height())};
    const RenderRef::State st = RefState();
    if (vr.kind < 0) {
        if (RenderRef::SolidDraws(st)) {
            const uint32_t prepared = FlatColour(vr.colorType, colour, bright);
            TriangleRef::Rasterise(t.data(), rc, [&](int x, int y, uint32_t, uint32_t) {
                uint32_t d = 0;
                // The destination is read from the expected bytes, not from the untouched image,
                // because a pixel that comes twice blends over its own first result.
                std::memcpy(&d, want.data() + dst.Offset(x, y), dst.bpp);
                const uint32_t r = RenderRef::SolidPixel(vr.colorType, st, prepared, d);
                ++g_drawn;
                std::memcpy(want.data() + dst.Offset(x, y), &r, dst.bpp);
            });
        }
    } else if (RenderRef::BlitDraws(st, vr.kind)) {
        const bool trans = vr.trans;
        TriangleRef::Rasterise(t.data(), rc, [&](int x, int y, uint32_t u, uint32_t v) {
            // One unsigned comparison rejects both sides: a u of -1 texel is 0xFFFC0000, far above
            // the limit 0x100000 of a source 4 texels wide.
            if (u >= static_cast<uint32_t>(sw) * 0x40000u || v >= static_cast<uint32_t>(sh) * 0x40000u) return;
            const int tx = static_cast<int>(u >> 18), ty = static_cast<int>(v >> 18);
            bool pixelTrans = trans;
            if (vr.kind == RenderRef::Alpha && trans && src.At(tx, ty)[vr.colorType == 1 ? 3 : 2] == 0 &&
                !SkipsTransAlphaZero(vr.colorType, vr.mode))
                pixelTrans = false;
            RefDrawPixel(&want, dst, x, y, src, tx, ty, pixelTrans, vr.blend ? &blend : nullptr, false);
            ++g_drawn;
        });
    }
    VoDov::MemImg_DrawTriangle(dst.get(), vr.kind < 0 ? nullptr : src.get(), t.data(), vr.trans ? 1 : 0,
                               vr.blend ? blend.get() : nullptr, colour);
    const std::vector<uint8_t> got = dst.Bytes();
    // Bytes spans the guard border as well, so a write outside the view fails here too.
    if (got != want) {
        size_t i = 0;
        while (got[i] == want[i]) ++i;
        ADD_FAILURE() << "ct " << vr.colorType << " kind " << vr.kind << " mode " << vr.mode << " blend " << vr.blend
                      << " tint " << vr.tint << " trans " << vr.trans << " param " << param << " tri (" << t[0].x
                      << "," << t[0].y << ";" << t[0].u << "," << t[0].v << ") (" << t[1].x << "," << t[1].y << ";"
                      << t[1].u << "," << t[1].v << ") (" << t[2].x << "," << t[2].y << ";" << t[2].u << ","
                      << t[2].v << ") first byte " << i << " got " << int(got[i]) << " want " << int(want[i]);
    }
}

TEST(TriangleVariants, EveryVariantMatchesTheReference) {
    std::mt19937 rng(20101);
    const int modes[7] = {0, 1, 2, 3, 4, 10, 11};
    int variants = 0;
    for (int ct = 0; ct < 2; ++ct)
        for (int kind = -1; kind < 3; ++kind)
            for (int mode : modes)
                for (int b = 0; b < (kind < 0 ? 1 : 2); ++b)
                    for (int tint = 0; tint < (kind < 0 ? 1 : 2); ++tint)
                        for (int trans = 0; trans < (kind < 0 ? 1 : 2); ++trans) {
                            ++variants;
                            const Variant vr{ct, kind, mode, b != 0, tint != 0, trans != 0};
                            for (int i = 0; i < (kind < 0 ? 60 : 12); ++i) CheckVariant(vr, &rng);
                            // The failure reported by CheckVariant is not fatal, so the loops have
                            // to be left explicitly.
                            if (HasFailure()) return;
                        }
    // Flat triangles give 2 types x 7 modes = 14 variants. Images give 2 types x 3 kinds x 7 modes
    // x 8 switch settings = 336.
    EXPECT_EQ(variants, 350);
    EXPECT_GT(g_drawn, 50000);
}

}  // namespace
