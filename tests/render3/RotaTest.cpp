// Rotated image draw: placement against the 1:1 blit, the turned path's corner
// records, the texel walk against a reference and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "../render/RenderReference.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDraw.h"
#include "Source/Library/Main/DxMemImgDrawRota.h"
#include "Source/Library/Main/DxMemImgDrawShape.h"
#include "Source/Library/Main/DxMemImgDrawTriangle.h"

namespace RotaTest {

using VoDov::MEMIMG;

namespace {

struct Img {
    MEMIMG m{};
    int bpp;
    Img(int w, int h, int colorType, int palette = 0, int alpha = 0) {
        // An alpha image takes 4 bytes per pixel even when its colour is 16-bit: a colour word
        // followed by the alpha byte at offset 2. Palette images and type 2 take one byte.
        bpp = palette || colorType == 2 ? 1 : (colorType == 1 || alpha ? 4 : 2);
        EXPECT_EQ(VoDov::SetUpSoftImage(&m, w, h, -1, 0, colorType, palette, alpha, 0, nullptr), 0)
            << w << " x " << h << " type " << colorType << " palette " << palette << " alpha " << alpha;
        // The whole pitch is cleared, padding included, so that a fresh image can stand for
        // "nothing drawn" when Bytes are compared.
        std::memset(m.Pixels, 0, static_cast<size_t>(m.Base->Pitch) * h);
    }
    ~Img() { VoDov::FreeSoftImage(&m); }
    uint8_t* At(int x, int y) const { return m.Pixels + static_cast<ptrdiff_t>(y) * m.Base->Pitch + x * bpp; }
    uint32_t Get(int x, int y) const {
        // Starting from 0 leaves the upper bytes clear when a pixel is narrower than 32 bits, so
        // values compare directly.
        uint32_t v = 0;
        std::memcpy(&v, At(x, y), static_cast<size_t>(bpp));
        return v;
    }
    void Set(int x, int y, uint32_t v) { std::memcpy(At(x, y), &v, static_cast<size_t>(bpp)); }
    std::vector<uint8_t> Bytes() const {
        return std::vector<uint8_t>(m.Pixels, m.Pixels + static_cast<size_t>(m.Base->Pitch) * m.Height);
    }
    // Goes pixel by pixel and leaves any padding at the end of a row at 0, so images of the same
    // size still agree there.
    void Fill(std::mt19937* rng) {
        for (int y = 0; y < m.Height; ++y)
            for (int x = 0; x < m.Width; ++x) Set(x, y, (*rng)());
    }
};

// The draw settings are global and outlive a test, so each test sets them before it draws. The
// clip is larger than the destinations used here, which leaves the image edges as the limit. The
// blend image parameters are not touched; code that changes them puts 0, 0 back itself.
void Plain(int mode = 0, int param = 255) {
    VoDov::SetMemImgBlendMode(mode, param);
    VoDov::SetMemImgDrawBright(0xFFFFFF);
    const Platform::RECT clip{0, 0, 100000, 100000};
    VoDov::SetMemImgClipRect(&clip);
}

}  // namespace

TEST(Rota, UnturnedUnscaledEqualsTheBlit) {
    std::mt19937 rng(3);
    for (int ct : {0, 1})
        for (int w : {3, 4})
            for (int h : {3, 4}) {
                Img src(w, h, ct), a(20, 20, ct), b(20, 20, ct);
                src.Fill(&rng);
                a.Fill(&rng);
                // Both destinations start from the same random pixels, so the comparison also
                // shows that the two draws leave the same pixels alone.
                std::memcpy(b.m.Pixels, a.m.Pixels, a.Bytes().size());
                Plain();
                VoDov::MemImg_DrawRota(&a.m, &src.m, 9, 8, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
                // Halving rounds down, which puts texel (w / 2, h / 2) on the given centre. For x
                // 9, a width of 3 starts at 8 and shows texel 1 there; a width of 4 starts at 7
                // and shows texel 2.
                VoDov::MemImg_DrawBasic(&b.m, &src.m, 9 - w / 2, 8 - h / 2, 0, nullptr);
                EXPECT_EQ(a.Bytes(), b.Bytes()) << "type " << ct << " " << w << " x " << h;
                EXPECT_EQ(a.Get(9, 8), src.Get(w / 2, h / 2));
            }
}

TEST(Rota, TurnFlagsHandTheCornerRecordsToTheQuadrangleDraw) {
    // A 4 x 2 image about (10, 10): TL (8, 9), TR (12, 9), BR (12, 11), BL (8, 11).
    const struct {
        int turnX, turnY;
        // The x, y pairs say where the image's top left, top right, bottom left and bottom right
        // go, in that order. Turning x alone swaps left and right: top left goes to (12, 9) and
        // top right to (8, 9).
        VoDov::MemImgQuadCorners q;
    } cases[] = {{1, 1, {{12, 11, 8, 11, 12, 9, 8, 9}}},
                 {1, 0, {{12, 9, 8, 9, 12, 11, 8, 11}}},
                 {0, 1, {{8, 11, 12, 11, 8, 9, 12, 9}}}};
    std::mt19937 rng(5);
    for (const auto& c : cases) {
        Img src(4, 2, 1), a(24, 24, 1), b(24, 24, 1);
        src.Fill(&rng);
        Plain();
        VoDov::MemImg_DrawRota(&a.m, &src.m, 10, 10, 0.0f, 1.0f, 1.0f, 0, c.turnX, c.turnY, nullptr);
        VoDov::MemImg_DrawTransform(&b.m, &src.m, &c.q, 0, nullptr);
        EXPECT_EQ(a.Bytes(), b.Bytes()) << c.turnX << c.turnY;
        // Two draws that both did nothing would also be equal, so the result must differ from an
        // empty image.
        EXPECT_NE(a.Bytes(), Img(24, 24, 1).Bytes());
    }
}

TEST(Rota, NothingForFlatOrUnusableScalesAndAngles) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Each row holds the angle, the x scale and the y scale.
    const float cases[][3] = {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, nan, 1.0f},
                              {0.0f, 1.0f, inf},  {nan, 1.0f, 1.0f}, {-inf, 1.0f, 1.0f}};
    std::mt19937 rng(7);
    Img src(6, 6, 1), dst(30, 30, 1);
    src.Fill(&rng);
    Plain();
    // All cases draw on the same destination, so one comparison with an empty image afterwards
    // covers them all.
    for (const auto& c : cases) VoDov::MemImg_DrawRota(&dst.m, &src.m, 15, 15, c[0], c[1], c[2], 0, 0, 0, nullptr);
    EXPECT_EQ(dst.Bytes(), Img(30, 30, 1).Bytes());
}

TEST(Rota, RefusesMismatchedAndPaletteDestinations) {
    std::mt19937 rng(9);
    // The source is 32-bit without alpha or palette. Each destination differs from it in one
    // respect: 16-bit colour, a palette, or an alpha channel.
    Img src(6, 6, 1), d16(20, 20, 0), dpal(20, 20, 1, 1), dalpha(20, 20, 1, 0, 1);
    src.Fill(&rng);
    Plain();
    for (Img* d : {&d16, &dpal, &dalpha}) {
        const auto before = d->Bytes();
        VoDov::MemImg_DrawRota(&d->m, &src.m, 10, 10, 0.3f, 1.0f, 1.0f, 0, 0, 0, nullptr);
        EXPECT_EQ(d->Bytes(), before);
    }
    // Here the destination would do, but the 3 x 3 blend image is smaller than the 6 x 6 source,
    // and nothing is drawn.
    Img small(3, 3, 2), dst(20, 20, 1);
    VoDov::MemImg_DrawRota(&dst.m, &src.m, 10, 10, 0.3f, 1.0f, 1.0f, 0, 0, 0, &small.m);
    EXPECT_EQ(dst.Bytes(), Img(20, 20, 1).Bytes());
}

TEST(Rota, TallSourceAddressesRowsDirectly) {
    // Taller than any fixed row table.
    Img src(2, 5000, 1), dst(64, 64, 1);
    // Both columns hold non-zero values, so any drawn pixel can be told from the cleared
    // destination.
    for (int y = 0; y < 5000; ++y) src.Set(0, y, 0xFF000000u | static_cast<uint32_t>(y)), src.Set(1, y, 1);
    Plain();
    VoDov::MemImg_DrawRota(&dst.m, &src.m, 32, 32, 1.5707964f, 1.0f, 1.0f, 0, 0, 0, nullptr);
    int drawn = 0;
    for (int x = 0; x < 64; ++x) drawn += dst.Get(x, 32) != 0;
    EXPECT_GE(drawn, 60);
}

// The reference of the walk: each box pixel (L + j, T + k) reads the source at
// U = U0 + k x rowdU + j x dU, V likewise, computed here from the set-up rules;
// each texel is combined by the per-channel reference of the pixel rules.
TEST(Rota, RandomTurnsOverEveryVariantMatchTheReference) {
    std::mt19937 rng(11);
    // The angles go beyond a full turn either way, and negative scales mirror the image.
    std::uniform_real_distribution<float> angle(-7.0f, 7.0f), scale(-3.0f, 3.0f);
    const int modes[] = {0, 1, 2, 3, 4, 10, 11, 5};
    const int params[] = {0, 1, 128, 254, 255};
    for (int iter = 0; iter < 600; ++iter) {
        // The switches are read off the iteration number like digits, with a period of 2 x 3 x 2 x
        // 2 x 2 = 48, so 600 iterations bring every combination at least 12 times. Mode, parameter
        // and geometry are random.
        const int ct = iter % 2, kind = iter / 2 % 3;
        const bool trans = iter / 6 % 2 != 0, useBlend = iter / 12 % 2 != 0, tint = iter / 24 % 2 != 0;
        const int mode = modes[rng() % 8], param = params[rng() % 5];
        const int w = 1 + static_cast<int>(rng() % 20), h = 1 + static_cast<int>(rng() % 20);
        Img src(w, h, ct, kind == RenderRef::Palette, kind == RenderRef::Alpha), dst(64, 64, ct), blend(w, h, 2);
        src.Fill(&rng);
        dst.Fill(&rng);
        blend.Fill(&rng);
        if (kind == RenderRef::Palette) {
            for (int i = 0; i < 512; ++i) static_cast<uint32_t*>(src.m.Base->Palette32)[i] = rng();
        } else if (kind == RenderRef::Alpha) {
            // Plenty of alpha 0 and 255.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (rng() % 2) src.At(x, y)[ct == 1 ? 3 : 2] = rng() % 2 ? 0 : 255;
        }
        src.m.Base->UseTransColor = 1;
        src.m.Base->TransColor = src.Get(static_cast<int>(rng() % w), static_cast<int>(rng() % h));
        const int cx = static_cast<int>(rng() % 64), cy = static_cast<int>(rng() % 64);
        const float an = angle(rng), xs = scale(rng), ys = scale(rng);
        const Platform::RECT clip{static_cast<int>(rng() % 10), static_cast<int>(rng() % 10), 64, 64};
        VoDov::SetMemImgBlendMode(mode, param);
        VoDov::SetMemImgDrawBright(tint ? rng() : 0xFFFFFF);
        VoDov::SetMemImgClipRect(&clip);
        VoDov::SetMemImgBlendImageParams(static_cast<int>(rng() % 256), static_cast<int>(rng() % 256));
        // The expected bytes start as a copy of the destination and must be taken before the draw.
        // The reference then changes only the pixels it draws, so all others are checked for being
        // left alone.
        std::vector<uint8_t> want = dst.Bytes();
        VoDov::MemImg_DrawRota(&dst.m, &src.m, cx, cy, an, xs, ys, trans ? 1 : 0, 0, 0, useBlend ? &blend.m : nullptr);

        // Reference geometry.
        float s, c;
        // The negative angle leads from the screen back to the texels. The positive angle, taken
        // further down, turns the corners of the image onto the screen.
        VoDov::ComputeSinCos(-an, &s, &c);
        // Sine and cosine become fixed point with 18 fraction bits, so 1.0 is 262144. They are
        // truncated before further use, and that loss is part of the expected result.
        const int32_t sn = VoDov::MemImgTruncToInt(s * 262144.0f), cn = VoDov::MemImgTruncToInt(c * 262144.0f);
        VoDov::ComputeSinCos(an, &s, &c);
        const int32_t S = VoDov::MemImgTruncToInt(s * 262144.0f), C = VoDov::MemImgTruncToInt(c * 262144.0f);
        const float hw = static_cast<float>(w) * xs * 0.5f, hh = static_cast<float>(h) * ys * 0.5f;
        const float Cf = static_cast<float>(C), Sf = static_cast<float>(S);
        // volatile makes each product a stored float of its own. Without it a compiler may fuse a
        // product with the following sum and round once instead of twice, which can move a
        // truncated corner by one.
        volatile float p1 = Cf * hw, p2 = Sf * hh, p3 = Cf * hh, p4 = Sf * hw;
        const int32_t A = VoDov::MemImgTruncToInt(p1 - p2), B = VoDov::MemImgTruncToInt(p3 + p4);
        const int32_t D = VoDov::MemImgTruncToInt(p2 + p1), E = VoDov::MemImgTruncToInt(p3 - p4);
        const int64_t X = int64_t{cx} << 18, Y = int64_t{cy} << 18;
        // The corners come in the order top left, top right, bottom right, bottom left, and
        // opposite ones mirror each other about the centre. Unturned, a 4 x 2 image about (10, 10)
        // has A and D at 2 pixels and B and E at 1, which gives (8, 9), (12, 9), (12, 11) and (8,
        // 11).
        const int64_t xsC[4] = {X - A, X + D, X + A, X - D}, ysC[4] = {Y - B, Y - E, Y + B, Y + E};
        // The box is wider than the corners: x from 8 to 12 gives L = 6 and an exclusive R of 16.
        // The spare pixels are dropped later by the texel range test, but the margins still
        // matter, because the first texel and the row step are worked out from the box.
        int64_t L = *std::min_element(xsC, xsC + 4) / 262144 - 2, T = *std::min_element(ysC, ysC + 4) / 262144 - 2;
        int64_t R = *std::max_element(xsC, xsC + 4) / 262144 + 4, Bt = *std::max_element(ysC, ysC + 4) / 262144 + 4;
        L = std::clamp<int64_t>(L, clip.left, 64), R = std::clamp<int64_t>(R, clip.left, 64);
        T = std::clamp<int64_t>(T, clip.top, 64), Bt = std::clamp<int64_t>(Bt, clip.top, 64);
        // With all four corners at the same height the image has no extent in y, and nothing is
        // drawn.
        const bool flat = ysC[0] == ysC[1] && ysC[0] == ysC[2] && ysC[0] == ysC[3];
        const RenderRef::State st{mode, param, VoDov::MemImgDrawBright, VoDov::BlendImageTable};
        // This draw's one difference in what draws at all: mode 3 at 0 draws no
        // palette source either.
        const bool draws = RenderRef::BlitDraws(st, kind) && !(mode == 3 && param == 0);
        uint32_t palette[256] = {};
        for (int i = 0; kind == RenderRef::Palette && i < 256; ++i) {
            const uint8_t* e = static_cast<uint8_t*>(src.m.Base->Palette32) + (ct == 1 ? 4 : 2) * i;
            // Entries are put together from bytes, low byte first, and lie 4 bytes apart for a
            // 32-bit image and 2 for a 16-bit one.
            palette[i] = ct == 1 ? (e[0] | e[1] << 8 | e[2] << 16 | static_cast<uint32_t>(e[3]) << 24) : (e[0] | e[1] << 8);
        }
        if (draws && L < R && T < Bt && !flat) {
            // These are the texel steps for one pixel to the right. Unturned at x scale 2, dU is
            // 262144 / 2 = 131072, half a texel, so each texel covers two pixels.
            const int32_t dU = VoDov::MemImgTruncToInt(Cf / xs), dV = VoDov::MemImgTruncToInt(float(sn) / ys);
            const int64_t dx = L - cx;
            // Turns an offset from the centre back into a texel offset. The products are summed as
            // 64-bit integers; only the sum is converted to float, divided by the scale and
            // truncated.
            auto mu = [&](int64_t dy) {
                return int64_t{VoDov::MemImgTruncToInt(static_cast<float>(dx * cn - dy * sn) / xs)};
            };
            auto mv = [&](int64_t dy) {
                return int64_t{VoDov::MemImgTruncToInt(static_cast<float>(dy * cn + dx * sn) / ys)};
            };
            // Half the size, rounded down, moves the origin from the centre to the first texel, so
            // the centre pixel reads texel (w / 2, h / 2).
            const int64_t u0 = mu(T - cy) + (int64_t{w >> 1} << 18), v0 = mv(T - cy) + (int64_t{h >> 1} << 18);
            const int64_t n = Bt - T;
            // The row step is the difference between the two ends of the box divided by its
            // height, not the exact slope. It therefore depends on the clipped box, and the
            // truncated remainder builds up down the rows. The test on T and Bt above keeps n from
            // being 0.
            const int64_t rdU = (mu(Bt - cy) - mu(T - cy)) / n, rdV = (mv(Bt - cy) - mv(T - cy)) / n;
            for (int64_t k = 0; k < n; ++k)
                for (int64_t j = 0; j < R - L; ++j) {
                    // The sum is cut to 32 bits, so a position left of or above the image becomes
                    // a very large number and fails the same test as one beyond the far edge.
                    const uint32_t u = static_cast<uint32_t>(u0 + k * rdU + j * dU);
                    const uint32_t v = static_cast<uint32_t>(v0 + k * rdV + j * dV);
                    if (u >= (uint64_t{static_cast<uint32_t>(w)} << 18) || v >= (uint64_t{static_cast<uint32_t>(h)} << 18))
                        continue;
                    const int col = static_cast<int>(u >> 18), row = static_cast<int>(v >> 18);
                    RenderRef::Pixel px{};
                    const uint8_t* sp = src.At(col, row);
                    // For a palette source the raw value is the index; the colour is looked up
                    // from the palette handed to BlitPixel.
                    if (kind == RenderRef::Palette) px.Raw = sp[0];
                    else if (ct == 1) px.Raw = src.Get(col, row), px.Alpha = sp[3];
                    else px.Raw = sp[0] | sp[1] << 8;
                    // A 16-bit texel carries its alpha byte only in an alpha image.
                    if (ct != 1 && kind == RenderRef::Alpha) px.Alpha = sp[2];
                    px.HasBlend = useBlend;
                    px.BlendByte = *blend.At(col, row);
                    uint8_t* out = want.data() + (T + k) * dst.m.Base->Pitch + (L + j) * dst.bpp;
                    uint32_t d = 0, result;
                    std::memcpy(&d, out, static_cast<size_t>(dst.bpp));
                    // The multiply skips no alpha texel: alpha 0 takes the alpha rule.
                    const bool t = trans && !(mode == 4 && kind == RenderRef::Alpha && px.Alpha == 0);
                    // When BlitPixel returns false the pixel is skipped and the destination bytes
                    // stay as they were.
                    if (RenderRef::BlitPixel(ct, kind, st, t, src.m.Base->TransColor, palette, false, px, d, &result))
                        std::memcpy(out, &result, static_cast<size_t>(dst.bpp));
                }
        }
        ASSERT_EQ(dst.Bytes(), want) << "iter " << iter << " type " << ct << " kind " << kind << " mode " << mode
                                     << " p " << param << " trans " << trans << " blend " << useBlend << " tint "
                                     << tint << " angle " << an << " scales " << xs << ", " << ys;
    }
    // Puts the global parameters back, as Plain does not reset them for later tests.
    VoDov::SetMemImgBlendImageParams(0, 0);
}

// ---- The worked examples of each blend mode, one texel drawn over one pixel.

namespace {

enum { kPlain, kAlpha, kPalette };

// One draw and its expected result. Only the bits in mask are compared, so a row can leave the top
// byte open or look at a single channel.
struct ModeCase {
    int ct, kind, mode, param;
    bool trans;
    int blend;  // -1 none, else the weight (0 or 255)
    uint32_t bright;
    uint32_t texel;  // 16-bit alpha source: word | alpha << 16; palette: the entry
    uint32_t dest;
    uint32_t want;
    uint32_t mask;
};

// Draws one texel on the middle of a 3 x 3 destination and returns that pixel. With a size of 1
// and no turn the texel lands exactly on the given centre, (1, 1).
uint32_t DrawOne(const ModeCase& c) {
    Img src(1, 1, c.ct, c.kind == kPalette, c.kind == kAlpha), dst(3, 3, c.ct), blend(1, 1, 2);
    src.m.Base->UseTransColor = 1;
    src.m.Base->TransColor = 0x7777;  // matches no texel of the table
    if (c.kind == kPalette) {
        // The texel becomes palette entry 0, and the single source pixel is index 0.
        std::memcpy(src.m.Base->Palette32, &c.texel, c.ct == 1 ? 4 : 2);
        src.Set(0, 0, 0);
    } else {
        src.Set(0, 0, c.texel);
    }
    dst.Set(1, 1, c.dest);
    VoDov::SetMemImgBlendMode(c.mode, c.param);
    VoDov::SetMemImgDrawBright(c.bright);
    const Platform::RECT clip{0, 0, 3, 3};
    VoDov::SetMemImgClipRect(&clip);
    // Border 0 maps every byte to 255; border 255 with range 0 maps byte 0 to 0.
    VoDov::SetMemImgBlendImageParams(c.blend == 0 ? 255 : 0, 0);
    VoDov::MemImg_DrawRota(&dst.m, &src.m, 1, 1, 0.0f, 1.0f, 1.0f, c.trans ? 1 : 0, 0, 0,
                           c.blend >= 0 ? &blend.m : nullptr);
    VoDov::SetMemImgBlendImageParams(0, 0);
    return dst.Get(1, 1);
}

// W and RGB have the same value but different uses: the first is full brightness, the second a
// mask that leaves out the top byte.
constexpr uint32_t W = 0xFFFFFF, RGB = 0xFFFFFF, ALL = 0xFFFFFFFF, W16 = 0xFFFF;

}  // namespace

TEST(RotaModes, WorkedExamples) {
    // Many results sit just below the full value because a factor of 255 counts as 255 / 256,
    // rounded down. In mode 0, 255 becomes 254 (0xFE) after one such factor and 253 (0xFD) after
    // two, alpha and blend weight. With trans set, an alpha of 255 does not cost a step. Mode 1 at
    // 254 turns 255 over 0 into 255 x 254 / 256 = 253, and into 252 with one more factor.
    const ModeCase cases[] = {
        // Mode 0.
        {1, kAlpha, 0, 0, true, -1, W, 0xFFFFFFFF, 0, 0xFFFFFFFF, ALL},
        {1, kAlpha, 0, 0, false, -1, W, 0xFFFFFFFF, 0, 0x00FEFEFE, ALL},
        {1, kPlain, 0, 0, false, 255, W, 0x00FFFFFF, 0, 0x00FEFEFE, ALL},
        {1, kAlpha, 0, 0, false, 255, W, 0xFFFFFFFF, 0, 0x00FDFDFD, ALL},
        {1, kAlpha, 0, 0, true, 255, W, 0xFFFFFFFF, 0, 0x00FEFEFE, ALL},
        {0, kPlain, 0, 0, false, 255, W, 0xF800, 0, 0xF000, W16},
        {0, kPlain, 0, 0, false, 255, W, 0x07E0, 0, 0x07C0, W16},
        {1, kPalette, 0, 0, false, -1, W, 0xAB102030, 0x11000000, 0xAB102030, ALL},
        {1, kPalette, 0, 0, false, -1, 0xFFFFFE, 0xAB102030, 0x11000000, 0x1110202F, ALL},
        {1, kPlain, 0, 0, false, 0, W, 0x00FFFFFF, 0x00102030, 0x00102030, ALL},
        // Mode 1.
        {1, kPlain, 1, 128, false, -1, W, 0xFF, 0, 127, ALL},
        {1, kPlain, 1, 128, false, -1, W, 0, 0xFF, 127, ALL},
        {1, kPlain, 1, 254, false, -1, W, 0xFF, 0, 253, ALL},
        {1, kPlain, 1, 1, false, -1, W, 0, 0xFF, 254, ALL},
        {1, kPlain, 1, 1, false, -1, W, 0xFF, 0, 0, ALL},
        {0, kPlain, 1, 128, false, -1, W, 31u << 11, 0, 15u << 11, W16},
        {0, kPlain, 1, 128, false, -1, W, 0, 31u << 11, 16u << 11, W16},
        {0, kPlain, 1, 128, false, -1, W, 63u << 5, 0, 31u << 5, W16},
        {0, kPlain, 1, 1, false, -1, W, 0, 31u << 11, 31u << 11, W16},
        {1, kAlpha, 1, 254, true, -1, W, 0xFF0000FF, 0, 253, RGB},
        {1, kAlpha, 1, 254, false, -1, W, 0xFF0000FF, 0, 252, RGB},
        {1, kPlain, 1, 254, false, 255, W, 0xFF, 0, 252, RGB},
        {1, kAlpha, 1, 254, true, 255, W, 0xFF0000FF, 0, 252, RGB},
        {1, kAlpha, 1, 254, false, 255, W, 0xFF0000FF, 0, 251, RGB},
        {1, kAlpha, 1, 200, false, -1, W, 0x00FFFFFF, 0x12345678, 0x12345678, ALL},
        {1, kAlpha, 1, 200, true, -1, W, 0x00FFFFFF, 0x12345678, 0x12345678, ALL},
        // Mode 2.
        {1, kPlain, 2, 255, false, -1, W, 0x00FFFFFF, 0x001E140A, 0x01FFFFFF, ALL},
        {1, kPlain, 2, 128, false, -1, W, 0x00FFFFFF, 0, 0x00808080, RGB},
        {1, kPlain, 2, 255, false, 255, W, 0x00FFFFFF, 0, 0x00FDFDFD, RGB},
        {1, kAlpha, 2, 255, true, -1, W, 0xFFFFFFFF, 0, 0x00FFFFFF, RGB},
        {1, kAlpha, 2, 255, false, -1, W, 0xFFFFFFFF, 0, 0x00FDFDFD, RGB},
        {1, kAlpha, 2, 255, false, -1, W, 0x00FFFFFF, 0x12345678, 0x00345678, ALL},
        {1, kAlpha, 2, 255, true, -1, W, 0x00FFFFFF, 0x12345678, 0x12345678, ALL},
        {0, kAlpha, 2, 255, false, -1, 0x80FFFF, (31u << 11) | (200u << 16), 0, 12u << 11, W16},
        {0, kPlain, 2, 255, false, 255, W, 0xFFFF, 0, (30u << 11) | (62u << 5) | 30u, W16},
        // Mode 3.
        {1, kPlain, 3, 255, false, -1, W, 0x00FFFFFF, 0x77646464, 0, ALL},
        {1, kPlain, 3, 255, false, -1, W, 0, 0x12345678, 0x00355778, ALL},
        {1, kAlpha, 3, 255, true, -1, W, 0xFFFFFFFF, 0x00FFFFFF, 0x00010100, RGB},
        {1, kAlpha, 3, 255, false, -1, W, 0xFFFFFFFF, 0x00FFFFFF, 0x00030302, RGB},
        {0, kPlain, 3, 255, false, -1, W, 0, 0xFFFF, 0xFFDF, W16},
        {1, kPalette, 3, 0, false, -1, W, 0x00FFFFFF, 0x12345678, 0x12345678, ALL},
        // Mode 4.
        {1, kPlain, 4, 0, false, -1, W, 0x00FFFFFF, 0x00C8C8C8, 0x00C7C7C7, ALL},
        {1, kPlain, 4, 128, false, -1, W, 0x00FFFFFF, 0x00FFFFFF, 0x00FEFEFE, ALL},
        {1, kPlain, 4, 255, false, 255, W, 0x00FFFFFF, 0x00FFFFFF, 0x00FDFDFD, ALL},
        {0, kPlain, 4, 255, false, -1, W, 0xFFFF, 0xFFFF, 0xF7DE, W16},
        {1, kPlain, 4, 255, false, -1, 0x808080, 0x00FFFFFF, 0x00FFFFFF, 0x007F7F7F, RGB},
        {1, kAlpha, 4, 255, true, -1, W, 0x00FFFFFF, 0x12C8C8C8, 0x12000000, ALL},
        {1, kAlpha, 4, 255, false, -1, W, 0x00FFFFFF, 0x12C8C8C8, 0x12000000, ALL},
        {1, kAlpha, 4, 255, true, -1, W, 0xFFFFFFFF, 0x00C8C8C8, 0x00C7C7C7, RGB},
        {1, kAlpha, 4, 255, false, -1, W, 0xFFFFFFFF, 0x00C8C8C8, 0x00C6C6C6, RGB},
        {1, kPlain, 4, 255, false, 0, W, 0x00FFFFFF, 0x00FFFFFF, 0, RGB},
        // Mode 10.
        {0, kPlain, 10, 255, false, -1, W, 0, 0, 0xFFFF, W16},
        {1, kPlain, 10, 255, false, -1, W, 0, 0, 0x00FEFEFE, RGB},
        {1, kPlain, 10, 255, false, -1, W, 0x00FFFFFF, 0x00FFFFFF, 0, RGB},
        {1, kPlain, 10, 255, false, -1, W, 244, 10, 10, 0xFF},
        {1, kPlain, 10, 255, false, 255, W, 0, 0, 0x00FDFDFD, RGB},
        {1, kPlain, 10, 255, false, 255, W, 0x00FFFFFF, 0x00FFFFFF, 0x00010101, RGB},
        {1, kAlpha, 10, 255, true, -1, W, 0xFF000000, 0, 0x00FEFEFE, RGB},
        {1, kAlpha, 10, 255, false, -1, W, 0xFF000000, 0, 0x00FDFDFD, RGB},
        {0, kAlpha, 10, 255, true, -1, W, 0xFF0000, 0, 0xFFFF, W16},
        {0, kAlpha, 10, 255, false, -1, W, 0xFF0000, 0, 0xF7DE, W16},
        {1, kAlpha, 10, 255, false, 255, W, 0xFF000000, 0, 0x00FCFCFC, RGB},
        {1, kPlain, 10, 100, false, -1, W, 245, 20, 16, 0xFF},
        {0, kPlain, 10, 100, false, -1, W, 21, 20, 17, 0x1F},
        {1, kAlpha, 10, 255, true, -1, W, 0x00000000, 0x12345678, 0x12345678, ALL},
        {1, kAlpha, 10, 255, false, -1, W, 0x00000000, 0x12345678, 0x12345678, ALL},
        // Mode 11.
        {1, kPlain, 11, 255, false, -1, W, 0xFF, 0xFF, 254, 0xFF},
        {1, kPlain, 11, 255, false, -1, W, 0, 0xFF, 0, 0xFF},
        {1, kPlain, 11, 128, false, -1, W, 0, 0xFF, 127, 0xFF},
        {0, kPlain, 11, 128, false, -1, W, 0, 31, 16, 0x1F},
        {1, kPlain, 11, 255, false, 0, W, 0, 0xFF, 0xFF, 0xFF},
        {1, kPlain, 11, 255, false, 255, W, 0, 0xFF, 1, 0xFF},
        {1, kAlpha, 11, 255, true, -1, W, 0x00000000, 0x12345678, 0x12345678, ALL},
        {1, kAlpha, 11, 255, false, -1, W, 0x00000000, 0x12345678, 0x12345678, ALL},
        {1, kAlpha, 11, 255, true, -1, W, 0xFF000000, 0xFF, 0, 0xFF},
        {1, kAlpha, 11, 255, false, -1, W, 0xFF000000, 0xFF, 1, 0xFF},
        {0, kAlpha, 11, 255, false, -1, W, (10u << 5) | (255u << 16), 50u << 5, 8u << 5, 0x07E0},
        {0, kAlpha, 11, 255, false, -1, 0xFFFFFE, (10u << 5) | (255u << 16), 50u << 5, 7u << 5, 0x07E0},
    };
    int i = 0;
    for (const ModeCase& c : cases) {
        // Both sides are masked, so bits set in the expected value outside the mask do not count.
        // The rows have no names; the running index identifies a failing one.
        EXPECT_EQ(DrawOne(c) & c.mask, c.want & c.mask)
            << "case " << i << ": mode " << c.mode << " type " << c.ct << " kind " << c.kind << " p " << c.param;
        ++i;
    }
}

}  // namespace RotaTest
