// Lines, line lists, circles and ovals. Most tests draw in the additive mode
// with blue 1 into a black 32-bit image, so each pixel's blue counts the times
// the pixel operation reached it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDrawShape.h"
#include "Source/Library/Main/DxMemory.h"

using VoDov::MEMIMG;

namespace {

// Owns one soft image for the length of a test scope: the constructor sets it up and blanks it,
// the destructor frees it. The helpers below take it by const reference, so the image is released
// once, by the object that set it up.
struct Img {
    MEMIMG m{};
    Img(int w, int h, int colorType = 1, int palette = 0) {
        EXPECT_EQ(VoDov::SetUpSoftImage(&m, w, h, -1, 0, colorType, palette, 0, 0, nullptr), 0);
        // The whole pitch of each row is cleared, not just the visible width, so counting starts
        // from zero and Bytes() can compare complete buffers, row padding included.
        std::memset(m.Pixels, 0, static_cast<size_t>(m.Base->Pitch) * h);
    }
    ~Img() { VoDov::FreeSoftImage(&m); }
    // Reads a pixel as four bytes, so it suits 32-bit images only; the palette test compares
    // Bytes() instead. The coordinates are not checked, so callers stay within Width and Height.
    // memcpy avoids reading the byte buffer through a uint32_t pointer.
    uint32_t Get(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, m.Pixels + static_cast<ptrdiff_t>(y) * m.Base->Pitch + 4 * x, 4);
        return v;
    }
    // A copy of the raw buffer, used to show that a draw changed nothing or that two draws gave
    // identical images. It works for any pixel format, since it never interprets the bytes.
    std::vector<uint8_t> Bytes() const {
        return std::vector<uint8_t>(m.Pixels, m.Pixels + static_cast<size_t>(m.Base->Pitch) * m.Height);
    }
};

using Counts = std::map<std::pair<int, int>, int>;  // (x, y) -> visits

// Pixels with no visits are left out of the map, so comparing two maps also proves that no other
// pixel of the image was touched. Only the low byte, blue, is read.
Counts Visits(const Img& img) {
    Counts c;
    for (int y = 0; y < img.m.Height; ++y)
        for (int x = 0; x < img.m.Width; ++x)
            if (const uint32_t v = img.Get(x, y) & 0xFF) c[{x, y}] = static_cast<int>(v);
    return c;
}

// Sets the blend mode, brightness and clip rectangle, which the draw calls take from shared
// library state and not from their arguments. A test must call it again after changing any of
// these. The default clip is larger than every image here, so the image's own edges do the cutting
// unless a test passes a clip.
void Counting(Platform::RECT clip = {0, 0, 1000, 1000}) {
    VoDov::SetMemImgBlendMode(2, 255);
    VoDov::SetMemImgDrawBright(0xFFFFFF);
    VoDov::SetMemImgClipRect(&clip);
}

// Half-widths of a filled shape about column cx, top row first; every pixel
// must have been visited once and each row must be symmetric.
std::vector<int> HalfWidths(const Img& img, int cx) {
    std::vector<int> out;
    for (int y = 0; y < img.m.Height; ++y) {
        int lo = -1, hi = -1;
        for (int x = 0; x < img.m.Width; ++x) {
            const uint32_t v = img.Get(x, y) & 0xFF;
            if (v == 0) continue;
            EXPECT_EQ(v, 1u) << "pixel (" << x << ", " << y << ") blended more than once";
            if (lo < 0) lo = x;
            hi = x;
        }
        // Rows without pixels add no entry, so the result says nothing about where the shape lies.
        // Callers pair it with RowRange: 2r + 1 entries together with a range from cy - r to cy +
        // r leave no room for an empty row in between.
        if (lo < 0) continue;
        EXPECT_EQ(cx - lo, hi - cx) << "row " << y;
        out.push_back(hi - cx);
    }
    return out;
}

// First and last row holding any nonzero pixel, looking at all channels and not just blue. A blank
// image gives {-1, -1}.
std::pair<int, int> RowRange(const Img& img) {
    int top = -1, bottom = -1;
    for (int y = 0; y < img.m.Height; ++y)
        for (int x = 0; x < img.m.Width; ++x)
            if (img.Get(x, y) != 0) {
                if (top < 0) top = y;
                bottom = y;
            }
    return {top, bottom};
}

// Leftmost and rightmost column holding any nonzero pixel. A blank image gives {Width, -1}, which
// cannot be mistaken for a real range because the left value is then beyond the right one.
std::pair<int, int> ColumnRange(const Img& img) {
    int left = img.m.Width, right = -1;
    for (int y = 0; y < img.m.Height; ++y)
        for (int x = 0; x < img.m.Width; ++x)
            if (img.Get(x, y) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

}  // namespace

// ---- Circle

TEST(Circle, FilledHalfWidthsAndOneVisitPerPixel) {
    // Half-widths from the top row down. For r = 4 the walk gives half-width 4 at row offsets 0
    // and 1, then 1 at offset 4, then 3 at offsets 2 and 3, which reads 1, 3, 3, 4, 4 from the top
    // to the centre row and mirrors below it.
    const struct {
        int r;
        std::vector<int> widths;
    } cases[] = {{0, {0}},
                 {1, {0, 1, 0}},
                 {4, {1, 3, 3, 4, 4, 4, 3, 3, 1}},
                 {5, {2, 3, 4, 5, 5, 5, 5, 5, 4, 3, 2}}};
    for (const auto& c : cases) {
        Img img(40, 40);
        Counting();
        VoDov::MemImg_DrawCircle(&img.m, 20, 20, c.r, 1, 1, 0, 0);
        EXPECT_EQ(HalfWidths(img, 20), c.widths) << "r = " << c.r;
        EXPECT_EQ(RowRange(img), std::make_pair(20 - c.r, 20 + c.r));
    }
}

TEST(Circle, OutlineRepeatsCoincidentPoints) {
    {
        Img img(20, 20);
        Counting();
        VoDov::MemImg_DrawCircle(&img.m, 10, 10, 0, 1, 0, 0, 0);
        // With radius 0 the left, right, lower and upper axis points all fall on the centre, and
        // the outline plots each of them, so the additive mode counts 4.
        EXPECT_EQ(Visits(img), (Counts{{{10, 10}, 4}}));
    }
    {
        Img img(20, 20);
        Counting();
        VoDov::MemImg_DrawCircle(&img.m, 10, 10, 1, 1, 0, 0, 0);
        EXPECT_EQ(Visits(img), (Counts{{{9, 10}, 1}, {{11, 10}, 1}, {{10, 9}, 1}, {{10, 11}, 1}}));
    }
    {
        Img img(20, 20);
        Counting();
        VoDov::MemImg_DrawCircle(&img.m, 10, 10, 4, 1, 0, 0, 0);
        int twice = 0;
        for (const auto& [p, n] : Visits(img)) {
            // For r = 4 the walk ends at X = Y = 3, where the points (X, Y) and (Y, X) are the
            // same. The four diagonal pixels are therefore plotted twice and all others once.
            const bool diagonal = std::abs(p.first - 10) == 3 && std::abs(p.second - 10) == 3;
            EXPECT_EQ(n, diagonal ? 2 : 1) << p.first << ", " << p.second;
            twice += diagonal;
        }
        EXPECT_EQ(twice, 4);
        EXPECT_EQ(img.Get(10, 10), 0u);
    }
    {
        Img img(20, 20);
        Counting();
        VoDov::MemImg_DrawCircle(&img.m, 10, 10, 5, 1, 0, 0, 0);
        const Counts c = Visits(img);
        // For r = 5 the walk goes through (1, 5), (2, 5) and (3, 4) and then stops, as X would
        // pass Y. It never reaches X = Y, so unlike r = 4 no pixel repeats.
        for (const auto& [p, n] : c) EXPECT_EQ(n, 1) << p.first << ", " << p.second;
    }
}

TEST(Circle, ClipRectangleCutsRowsAndColumns) {
    {
        Img img(40, 30);
        Counting({0, 0, 24, 20});
        VoDov::MemImg_DrawCircle(&img.m, 10, 16, 5, 1, 1, 0, 0);
        // The full circle covers rows 11 to 21; the clip's bottom of 20 is exclusive, so row 19 is
        // the last one left.
        EXPECT_EQ(RowRange(img), std::make_pair(11, 19));
        EXPECT_EQ(img.Get(10, 19), 1u);
    }
    for (int fill : {1, 0}) {
        Img img(40, 30);
        Counting({0, 0, 24, 20});
        VoDov::MemImg_DrawCircle(&img.m, 26, 9, 3, 1, fill, 0, 0);
        // The centre lies right of the clip and only column 26 - 3 = 23 shows. The circle is 3
        // wide to the left on the centre row and its two neighbours, so filled and outlined
        // circles leave the same three pixels.
        EXPECT_EQ(Visits(img), (Counts{{{23, 8}, 1}, {{23, 9}, 1}, {{23, 10}, 1}})) << "fill " << fill;
    }
    {
        Img img(40, 30);
        Counting({5, 7, 40, 30});
        VoDov::MemImg_DrawCircle(&img.m, 6, 8, 4, 1, 1, 0, 0);
        // Unclipped, the circle would span columns 2 to 10 and rows 4 to 12. The clip's left and
        // top are inclusive, so column 5 and row 7 are kept.
        EXPECT_EQ(ColumnRange(img), std::make_pair(5, 10));
        EXPECT_EQ(RowRange(img), std::make_pair(7, 12));
    }
}

TEST(Circle, EvenFlagsTakeOffTheRightColumnOrBottomRow) {
    Img wide(30, 30), tall(30, 30);
    Counting();
    VoDov::MemImg_DrawCircle(&wide.m, 10, 9, 4, 1, 1, 1, 0);
    VoDov::MemImg_DrawCircle(&tall.m, 10, 9, 4, 1, 1, 0, 1);
    // The even-width flag moves the right half one column left: 10 - 1 + 4 = 13 instead of 14,
    // while the left edge stays at 6. The even-height flag does the same to the lower half, so the
    // bottom row is 12.
    EXPECT_EQ(ColumnRange(wide), std::make_pair(6, 13));
    EXPECT_EQ(RowRange(wide), std::make_pair(5, 13));
    EXPECT_EQ(RowRange(tall), std::make_pair(5, 12));
    EXPECT_EQ(ColumnRange(tall), std::make_pair(6, 14));
    for (const auto& [p, n] : Visits(tall)) EXPECT_EQ(n, 1);
}

TEST(Circle, NothingDrawnForNoBlendPaletteOrNegativeRadius) {
    Img img(20, 20);
    const auto before = img.Bytes();
    // White is used as the colour so that any pixel written in this mode would differ from the
    // black image.
    VoDov::SetMemImgBlendMode(1, 0);
    VoDov::MemImg_DrawCircle(&img.m, 10, 10, 4, 0xFFFFFF, 1, 0, 0);
    Counting();
    VoDov::MemImg_DrawCircle(&img.m, 10, 10, -3, 1, 1, 0, 0);
    VoDov::MemImg_DrawCircle(&img.m, 10, 10, -3, 1, 0, 0, 0);
    EXPECT_EQ(img.Bytes(), before);

    // A palette image is refused by circle, oval and line alike even though the counting mode is
    // still set; the whole buffer is compared since its pixels cannot be read through Get.
    Img pal(8, 8, 1, 1);
    const auto pb = pal.Bytes();
    VoDov::MemImg_DrawCircle(&pal.m, 4, 4, 3, 1, 1, 0, 0);
    VoDov::MemImg_DrawOval(&pal.m, 4, 4, 3, 2, 1, 0, 0, 0);
    VoDov::MemImg_DrawLine(&pal.m, 0, 0, 7, 7, 1);
    EXPECT_EQ(pal.Bytes(), pb);
}

TEST(Circle, HugeRadiusAroundASmallImage) {
    Img img(16, 16);
    Counting();
    VoDov::MemImg_DrawCircle(&img.m, 8, 8, 100000, 1, 1, 0, 0);
    // All 16 x 16 = 256 pixels lie far inside the radius, so every one must be filled although the
    // circle's own edge is never near the image.
    EXPECT_EQ(Visits(img).size(), 256u);
    VoDov::MemImg_DrawCircle(&img.m, 8, 8 + 70000, 70000, 1, 0, 0, 0);  // M x M beyond 32 bits
    EXPECT_GE(img.Get(8, 0) & 0xFF, 1u);
}

namespace {

// The whole circle walk, step by step from its start to its end, on a 64 x 48
// image: each point inside the clip counts one visit; a row of a filled
// circle takes the first of its spans that reaches into the clip.
std::vector<int> WholeCircleWalk(int64_t x, int64_t y, int64_t r, int64_t fw, int64_t fh, bool fill,
                                 const Platform::RECT& c) {
    std::vector<int> out(64 * 48, 0);
    std::vector<bool> rowDone(48, false);
    auto point = [&](int64_t px, int64_t py) {
        if (px >= c.left && px < c.right && py >= c.top && py < c.bottom) ++out[static_cast<size_t>(py * 64 + px)];
    };
    // A row is marked done only when a span really reaches into the clip. One that misses it on
    // either side leaves the row open for a later span; once marked, further spans on that row are
    // ignored, which keeps a filled pixel at one visit.
    auto span = [&](int64_t row, int64_t c1, int64_t c2) {
        if (row < c.top || row >= c.bottom || c2 < c.left || c1 >= c.right || rowDone[static_cast<size_t>(row)]) return;
        rowDone[static_cast<size_t>(row)] = true;
        for (int64_t px = std::max<int64_t>(c1, c.left); px <= std::min<int64_t>(c2, c.right - 1); ++px)
            ++out[static_cast<size_t>(row * 64 + px)];
    };
    // v is the running decision value: below 0 the walk keeps Y, otherwise it lowers Y by one.
    // 64-bit values hold it for the large radii used below. For r = 4 it starts at -5 and the step
    // before the loop makes it 1 with Y still 4.
    int64_t v = 3 - 2 * r, Y = r;
    if (!fill) {
        // The single axis points are plotted only when the matching even flag is off. With fw = 1
        // the pair for X = 1 already covers the middle, at x - 1 and x - 1 + 1 = x, so the axis
        // column would be counted again.
        if (fh == 0) point(x - r, y), point(x - fw + r, y);
        if (fw == 0) point(x, y - fh + r), point(x, y - r);
    } else {
        if (fh == 0) span(y, x - r, x - fw + r);
        // At the start v is 3 for r = 0 and 1 for r = 1, and negative for larger radii, so only
        // these two draw their top and bottom rows here. With fw = 1 the span runs from x to x - 1
        // and colours nothing.
        if (v >= 0) span(y - fh + r, x, x - fw), span(y - r, x, x - fw);
    }
    if (v >= 0) {
        --Y;
        v += 6 - 4 * Y;
    } else {
        v += 6;
    }
    // Covers one eighth of the circle and mirrors it: X grows by one each time and Y stays or
    // falls, until they cross. The loop condition still admits X = Y, which is where an outline
    // counts its diagonal points twice.
    for (int64_t X = 1; Y >= X; ++X) {
        if (!fill) {
            for (int64_t row : {y - fh + X, y - X}) point(x - Y, row), point(x - fw + Y, row);
            for (int64_t row : {y - fh + Y, y - Y}) point(x - X, row), point(x - fw + X, row);
        } else {
            span(y - fh + X, x - Y, x - fw + Y);
            span(y - X, x - Y, x - fw + Y);
            // A row at offset Y is drawn only when Y is about to fall, because X has then reached
            // its widest for that row. For r = 5, offset 5 is passed over at X = 1 and drawn at X
            // = 2. Drawn sooner, the narrower span would claim the row.
            if (v >= 0) span(y - fh + Y, x - X, x - fw + X), span(y - Y, x - X, x - fw + X);
        }
        if (v < 0) {
            v += 4 * X + 6;
        } else {
            v += 4 * (X - Y) + 10;
            --Y;
        }
    }
    return out;
}

}  // namespace

// A circle far larger than the clip rectangle starts its walk where it is
// first seen and stops once the clip is behind it: what it draws is what the
// whole walk draws, for arcs seen at every angle, centres inside and outside,
// both even flags and a clip smaller than the image.
TEST(Circle, AClippedCircleDrawsWhatTheWholeWalkDraws) {
    struct Case {
        int64_t x, y, r;
    };
    std::vector<Case> cases;
    for (int64_t r = 60; r <= 700; r += 41) {
        // About r divided by the square root of 2, the offset of the circle's diagonal point in
        // each axis. Subtracting or adding it puts that point, rather than an axis point, inside
        // the small image.
        const int64_t d = r * 7071 / 10000;
        // The shift k moves the visible arc a few pixels to either side, so the start and stop of
        // the walk are tried at slightly different places. The cases show the bottom, right and
        // diagonal points, arcs in between, and a centre inside the clip.
        for (int64_t k : {int64_t{-2}, int64_t{3}})
            cases.insert(cases.end(), {{32, 24 - r + k, r},         {32 - r + k, 24, r},
                                       {20 - d + k, 16 - d, r},     {50 + d, 30 - d + k, r},
                                       {40 - r / 3, 30 - r + k, r}, {-r / 2, 20 + r / 2 + k, r},
                                       {32, 24, r}});
    }
    // These radii stay in 64 bits while being scaled: 2^20 x 7071 is about 7.4 thousand million,
    // too much for a 32-bit int.
    const int64_t big = int64_t{1} << 18, bigD = big * 7071 / 10000;
    cases.insert(cases.end(), {{32, 24 - big, big}, {20 - bigD, 16 - bigD, big}, {70 + bigD, 10 + bigD, big},
                               {32 - big + 5, 24, big}, {32, 24, big}, {40 - big / 3, 30 - big + 225000, big},
                               {20 - (int64_t{1} << 20) * 7071 / 10000, 16 - (int64_t{1} << 20) * 7071 / 10000,
                                int64_t{1} << 20}});
    // The second clip lies well inside the 64 x 48 image, so a draw that respected only the
    // image's edges would leave pixels the reference does not have.
    const Platform::RECT clips[] = {{0, 0, 64, 48}, {10, 8, 50, 30}};
    for (const Platform::RECT& clip : clips)
        for (const Case& c : cases)
            for (int fill : {0, 1})
                for (int even : {0, 1, 2, 3}) {
                    // The huge ones take long walks: both flags or none.
                    if (c.r > 1000 && (even == 1 || even == 2)) continue;
                    // Bit 0 of even is the width flag and bit 1 the height flag, so 0 to 3 covers
                    // every combination; 1 and 2 are the single-flag cases left out for the huge
                    // radii.
                    const int fw = even & 1, fh = even >> 1;
                    Img img(64, 48);
                    Counting(clip);
                    VoDov::MemImg_DrawCircle(&img.m, int(c.x), int(c.y), int(c.r), 1, fill, fw, fh);
                    std::vector<int> got(64 * 48);
                    for (int py = 0; py < 48; ++py)
                        for (int px = 0; px < 64; ++px) got[static_cast<size_t>(py * 64 + px)] = int(img.Get(px, py) & 0xFF);
                    EXPECT_EQ(got, WholeCircleWalk(c.x, c.y, c.r, fw, fh, fill, clip))
                        << c.x << ", " << c.y << " r " << c.r << " fill " << fill << " even " << fw << fh
                        << " clip " << clip.left;
                }
}

// A huge circle centred in the clip rectangle is seen only at the start of its
// walk (rows at offset X); one centred left of it only at both ends (the
// outline's columns at offset X near the start, its rows at offset X near
// the end). The walk moves on past the unseen middle, and stops where nothing
// more is seen, drawing what the whole walk draws.
TEST(Circle, AHugeCircleMovesOnPastItsUnseenMiddle) {
    const int r = 1 << 18;
    const int64_t d = int64_t{r} * 7071 / 10000;
    const Platform::RECT clip{0, 0, 64, 48};
    const std::pair<int64_t, int64_t> centres[] = {{32, 24}, {32 - r + 3, 24 - d + 40}, {20 - d, 24}};
    for (auto [cx, cy] : centres)
        for (int fill : {0, 1}) {
            Img img(64, 48);
            Counting(clip);
            // The skip counter keeps running from draw to draw, so only its growth over this one
            // call is meaningful.
            const int64_t before = VoDov::MemImgShapeSkips;
            VoDov::MemImg_DrawCircle(&img.m, int(cx), int(cy), r, 1, fill, 1, 1);
            // A skip is demanded for the centre inside the clip and for every outline. The filled
            // circles centred elsewhere are checked by their pixels alone.
            if (cx == 32 || fill == 0) {
                EXPECT_GE(VoDov::MemImgShapeSkips - before, 1) << cx << " fill " << fill;
            }
            std::vector<int> got(64 * 48);
            for (int py = 0; py < 48; ++py)
                for (int px = 0; px < 64; ++px) got[static_cast<size_t>(py * 64 + px)] = int(img.Get(px, py) & 0xFF);
            EXPECT_EQ(got, WholeCircleWalk(cx, cy, r, 1, 1, fill, clip)) << cx << " fill " << fill;
        }
}

// Small circles at every place around the clip rectangle's edges, with the
// even flags: a radius of 0 with an even flag puts its point left of (or
// above) the centre, and that point is drawn when it lies inside the clip
// even though the centre does not.
TEST(Circle, SmallCirclesAtTheClipEdgesDrawWhatTheWholeWalkDraws) {
    const Platform::RECT clip{8, 6, 40, 30};
    for (int r = 0; r <= 3; ++r)
        for (int64_t x : {clip.left - 2, clip.left - 1, clip.left, clip.left + 1, clip.right - 1, clip.right,
                          clip.right + 1, clip.right + 2})
            for (int64_t y : {int64_t{clip.top} - 1, int64_t{clip.top}, int64_t{18}, int64_t{clip.bottom},
                              int64_t{clip.bottom} + 1})
                for (int fill : {0, 1})
                    for (int even = 0; even < 4; ++even) {
                        const int fw = even & 1, fh = even >> 1;
                        Img img(64, 48);
                        Counting(clip);
                        VoDov::MemImg_DrawCircle(&img.m, int(x), int(y), r, 1, fill, fw, fh);
                        std::vector<int> got(64 * 48);
                        for (int py = 0; py < 48; ++py)
                            for (int px = 0; px < 64; ++px)
                                got[static_cast<size_t>(py * 64 + px)] = int(img.Get(px, py) & 0xFF);
                        // Each place, fill and flag combination gets its own image, 1280 in all.
                        // ASSERT stops at the first mismatch so that a single fault does not bury
                        // the log in failures.
                        ASSERT_EQ(got, WholeCircleWalk(x, y, r, fw, fh, fill, clip))
                            << x << ", " << y << " r " << r << " fill " << fill << " even " << fw << fh;
                    }
    // The case as it shows: the point left of a centre on the clip's right edge.
    Img img(20, 20);
    // With r = 0 and the width flag, the two points are x = 8 and x - 1 + 0 = 7. The clip's right
    // edge is 8 and exclusive, so only column 7 is drawn. Rejecting the circle because its centre
    // is outside would lose it; the tall case below does the same for rows.
    Counting({0, 0, 8, 9});
    VoDov::MemImg_DrawCircle(&img.m, 8, 8, 0, 1, 0, 1, 0);
    EXPECT_EQ(Visits(img), (Counts{{{7, 8}, 1}}));
    Img tall(20, 20);
    Counting({0, 0, 9, 8});
    VoDov::MemImg_DrawCircle(&tall.m, 8, 8, 0, 1, 0, 0, 1);
    EXPECT_EQ(Visits(tall), (Counts{{{8, 7}, 1}}));
}

TEST(Oval, HugeFlatOvalsWalkQuickly) {
    // Without taking runs of minor steps together these walks take 2^40 steps.
    Img img(16, 16);
    Counting();
    for (int fill : {0, 1}) {
        // The four steep or flat ovals are the slow ones: the longer radius squared, divided by
        // the shorter one, sets how many minor steps pass before the short axis moves. Nothing is
        // timed here, so a walk that lost its shortcut would show as a test that does not finish.
        VoDov::MemImg_DrawOval(&img.m, 8, 8, 1 << 20, 1, 1, fill, 0, 0);
        VoDov::MemImg_DrawOval(&img.m, 8, 8, 3, 1 << 20, 1, fill, 0, 0);
        VoDov::MemImg_DrawOval(&img.m, 8, 8, 1 << 20, (1 << 20) - 1, 1, fill, 0, 0);
    }
    // Row 8 is the centre row and the large filled ovals cover it from edge to edge, so column 0
    // must have been drawn.
    EXPECT_NE(img.Get(0, 8), 0u);
}

// ---- Oval

TEST(Oval, FilledHalfWidths) {
    const struct {
        int a, b;
        std::vector<int> widths;
    } cases[] = {{1, 1, {0, 1, 0}},
                 {4, 4, {1, 3, 3, 4, 4, 4, 3, 3, 1}},
                 {5, 5, {2, 3, 4, 5, 5, 5, 5, 5, 4, 3, 2}},
                 {10, 6, {3, 5, 8, 9, 9, 10, 10, 10, 9, 9, 8, 5, 3}},
                 {6, 10, {1, 3, 4, 4, 4, 5, 5, 6, 6, 6, 6, 6, 6, 6, 5, 5, 4, 4, 4, 3, 1}},
                 {3, 2, {1, 3, 3, 3, 1}},
                 {2, 3, {1, 1, 2, 2, 2, 1, 1}},
                 {5, 1, {0, 5, 0}}};
    for (const auto& c : cases)
        for (int sign : {1, -1}) {
            Img img(40, 40);
            Counting();
            // In each pass one radius is negative and the other positive, and the expected shape
            // is the same: only the size of a radius matters, not its sign.
            VoDov::MemImg_DrawOval(&img.m, 20, 20, sign * c.a, -sign * c.b, 1, 1, 0, 0);
            EXPECT_EQ(HalfWidths(img, 20), c.widths) << c.a << " x " << c.b << " sign " << sign;
            EXPECT_EQ(RowRange(img), std::make_pair(20 - c.b, 20 + c.b));
        }
}

TEST(Oval, OutlineVisits) {
    auto outline = [](int a, int b) {
        Img img(40, 40);
        Counting();
        VoDov::MemImg_DrawOval(&img.m, 20, 20, a, b, 1, 0, 0, 0);
        return Visits(img);
    };
    EXPECT_EQ(outline(1, 1), (Counts{{{19, 20}, 1}, {{21, 20}, 1}, {{20, 19}, 1}, {{20, 21}, 1}}));
    {
        const Counts c = outline(10, 6);
        EXPECT_EQ(c.size(), 52u);
        for (const auto& [p, n] : c) EXPECT_EQ(n, 1);
    }
    {
        Counts want;
        // While the short axis is still at offset 0, the upper and lower points share the centre
        // row, so each column there is plotted twice. The two ends and the top and bottom pixels
        // are plotted once. The 1 x 5 oval below is the same with the axes exchanged.
        for (int d = 1; d <= 4; ++d) want[{20 - d, 20}] = want[{20 + d, 20}] = 2;
        want[{15, 20}] = want[{25, 20}] = want[{20, 19}] = want[{20, 21}] = 1;
        EXPECT_EQ(outline(5, 1), want);
    }
    {
        Counts want;
        for (int d = 1; d <= 4; ++d) want[{20, 20 - d}] = want[{20, 20 + d}] = 2;
        want[{20, 15}] = want[{20, 25}] = want[{19, 20}] = want[{21, 20}] = 1;
        EXPECT_EQ(outline(1, 5), want);
    }
    // Here the long axis steps in from 10 to 9 before the short axis has moved, so just the two
    // pixels at distance 9 on the centre row count twice.
    for (const auto& [p, n] : outline(10, 2))
        EXPECT_EQ(n, std::abs(p.first - 20) == 9 && p.second == 20 ? 2 : 1) << p.first << ", " << p.second;
    {
        Counts want{{{17, 20}, 1}, {{23, 20}, 1}, {{20, 18}, 1}, {{20, 22}, 1}};
        // For 3 x 2 the walk plots at offsets (3, 1), (2, 1) and (1, 2), each mirrored into four
        // quarters. The four axis points come from the separate plots at the start and end.
        for (auto [m, n] : {std::pair{3, 1}, {2, 1}, {1, 2}})
            for (int sx : {-1, 1})
                for (int sy : {-1, 1}) want[{20 + sx * m, 20 + sy * n}] = 1;
        EXPECT_EQ(outline(3, 2), want);
    }
}

TEST(Oval, WalkTrace) {
    // Static storage lets the hook, a lambda without captures, append to this list. It therefore
    // outlives a single draw and has to be cleared before each one.
    static std::vector<VoDov::MemImgOvalStep> steps;
    VoDov::MemImgOvalStepHook = [](const VoDov::MemImgOvalStep& s) { steps.push_back(s); };
    // Each row is kind, M, N, accumulator and the two decision values after one step. For 3 x 2
    // the accumulator gains 2 and wraps at 9 / 2 = 4, so the second step raises N to 1. Kind 0
    // moves only the short axis, 1 only the long one, and 2 both, the short one through its
    // accumulator.
    const std::vector<std::vector<int64_t>> want = {{0, 3, 0, 2, -1, -9}, {0, 3, 1, 0, 5, -5},
                                                    {2, 2, 1, 2, 3, -7},  {2, 1, 2, 0, 9, -1},
                                                    {2, 0, 2, 2, 19, 9},  {1, -1, 2, 2, 23, 15}};
    auto trace = [] {
        std::vector<std::vector<int64_t>> out;
        for (const auto& s : steps) out.push_back({s.Kind, s.M, s.N, s.Acc, s.D1, s.D2});
        return out;
    };
    Img img(20, 20);
    Counting();
    steps.clear();
    VoDov::MemImg_DrawOval(&img.m, 10, 10, 3, 2, 1, 1, 0, 0);
    EXPECT_EQ(trace(), want);
    steps.clear();
    VoDov::MemImg_DrawOval(&img.m, 10, 10, 3, 2, 1, 0, 0, 0);
    // The outline stops as soon as M reaches 0, while the filled walk still handles M = 0 and
    // steps once more to -1. The outline's trace is thus the same list without its last row.
    EXPECT_EQ(trace(), std::vector<std::vector<int64_t>>(want.begin(), want.end() - 1));
    // The hook is shared state that also turns off the shortcuts, so it must be removed or later
    // draws would go on taking the slow walk.
    VoDov::MemImgOvalStepHook = nullptr;
}

TEST(Oval, SkippedMinorRunsDrawTheSame) {
    // Long runs of minor steps are taken in one go without the hook; the
    // traced walk takes them one by one.
    for (auto [a, b] : {std::pair{37, 3}, {3, 37}, {60, 1}, {45, 44}, {200, 7}})
        for (int fill : {0, 1}) {
            Img fast(420, 420), slow(420, 420);
            Counting();
            VoDov::MemImg_DrawOval(&fast.m, 210, 210, a, b, 1, fill, 0, 0);
            // An empty hook is enough: it is its presence that makes the walk take every step,
            // which turns the same function into its own reference. Image and centre leave room
            // for the largest radius, 200 about 210 in 420, so nothing is cut off.
            VoDov::MemImgOvalStepHook = [](const VoDov::MemImgOvalStep&) {};
            VoDov::MemImg_DrawOval(&slow.m, 210, 210, a, b, 1, fill, 0, 0);
            VoDov::MemImgOvalStepHook = nullptr;
            EXPECT_EQ(fast.Bytes(), slow.Bytes()) << a << " x " << b << " fill " << fill;
        }
}

TEST(Oval, AClippedOvalDrawsWhatTheWholeWalkDraws) {
    // Without the hook the walk stops once the clip rectangle is behind it;
    // the traced walk goes to the end. Ovals far larger than the image, centred
    // outside it and inside it, with even-size reductions and a clip smaller
    // than the image.
    struct Case {
        int x, y, a, b, w, h;
    };
    // The fields are centre, radii and the width and height reductions. Some reductions are
    // negative or larger than 1, so the mirrored halves are shifted by amounts the circle's even
    // flags never reach.
    const Case cases[] = {
        {32, 24, 3000, 40, 0, 0},      {32, 24, 40, 3000, 0, 0},      {-2900, 20, 3000, 900, 0, 0},
        {20, -880, 3000, 900, 1, 1},   {3030, 70, 3000, 2999, 0, 1},  {30, 2000, 1000, 2000, 1, 0},
        {-500, -500, 700, 700, 1, 1},  {100, 24, 80, 5000, 0, 0},     {32, 24, 1 << 20, 1 << 19, 0, 0},
        {-1000, 10, 1100, 11, -3, 7},  {10, 4000, 50, 4020, 9, -12},  {64, 48, 64, 48, 0, 0},
    };
    const Platform::RECT clips[] = {{0, 0, 64, 48}, {10, 8, 50, 30}};
    for (const Platform::RECT& clip : clips)
        for (const Case& c : cases)
            for (int fill : {0, 1}) {
                Img fast(64, 48), whole(64, 48);
                Counting(clip);
                VoDov::MemImg_DrawOval(&fast.m, c.x, c.y, c.a, c.b, 1, fill, c.w, c.h);
                VoDov::MemImgOvalStepHook = [](const VoDov::MemImgOvalStep&) {};
                VoDov::MemImg_DrawOval(&whole.m, c.x, c.y, c.a, c.b, 1, fill, c.w, c.h);
                VoDov::MemImgOvalStepHook = nullptr;
                EXPECT_EQ(fast.Bytes(), whole.Bytes()) << c.x << ", " << c.y << " " << c.a << " x " << c.b << " reduced "
                                                       << c.w << ", " << c.h << " fill " << fill << " clip "
                                                       << clip.left;
            }
}

// Ovals much larger than the image, seen at every angle of the quarter the
// walk goes round (flat and tall, near circles and long ones, the centre on
// each side): a walk that moves on past its unseen start draws what the whole
// walk draws, and it does move on.
TEST(Oval, AnOvalSeenPartWayRoundDrawsWhatTheWholeWalkDraws) {
    struct Case {
        int64_t x, y, a, b, w, h;
    };
    std::vector<Case> cases;
    const std::pair<int64_t, int64_t> radii[] = {{3000, 2990}, {3000, 2200}, {4000, 1000},   {5000, 300},       {2000, 90},
                                                  {700, 650},   {600, 2},     {20000, 15000}, {1 << 16, 1 << 14}};
    for (auto [major, minor] : radii) {
        // Centred in the clip, and with the centre's row (or column) seen
        // near one end.
        cases.push_back({32, 24, major, minor, 0, 0});
        // Puts the right-hand end of a flat oval at column 32 + 20 - 1 = 51, with the centre far
        // to the left. The next case does the same for the lower end of a tall one, at row 43.
        cases.push_back({32 - major + 20, 30, major, minor, 1, -1});
        cases.push_back({40, 24 - major + 20, minor, major, -1, 1});
    }
    for (auto [major, minor] : radii)
        for (int k = 1; k < 12; ++k) {
            // A point of the outline at angle k * 7.5 degrees, put at the
            // middle of the clip.
            const double angle = k * 3.14159265358979 / 24;
            // Offset of the outline point from the centre. Adding or subtracting it from (32, 24)
            // below places the centre so that this point, in one of three different quarters,
            // lands near the middle of the clip.
            const int64_t px = static_cast<int64_t>(major * std::cos(angle)),
                          py = static_cast<int64_t>(minor * std::sin(angle));
            const int64_t nudge = k % 3 - 1;
            for (bool tall : {false, true}) {
                const int64_t a = tall ? minor : major, b = tall ? major : minor;
                // For a tall oval the radii are exchanged, so the point's offsets are exchanged
                // too; otherwise it would no longer lie on the outline.
                const int64_t dx = tall ? py : px, dy = tall ? px : py;
                // The reductions vary with k and stay between -1 and 1, so the visible arc remains
                // in the clip while the mirrored half shifts by a pixel.
                const int64_t w = (k + tall) % 3 - 1, h = k % 2;
                cases.push_back({32 + dx + nudge, 24 + dy, a, b, w, h});
                cases.push_back({32 - dx, 24 - dy + nudge, a, b, h, w});
                cases.push_back({32 + dx, 24 - dy, a, b, 0, 0});
            }
        }
    const Platform::RECT clips[] = {{0, 0, 64, 48}, {10, 8, 50, 30}};
    const int64_t skipsBefore = VoDov::MemImgShapeSkips;
    for (const Platform::RECT& clip : clips)
        for (const Case& c : cases)
            for (int fill : {0, 1}) {
                Img fast(64, 48), whole(64, 48);
                Counting(clip);
                VoDov::MemImg_DrawOval(&fast.m, int(c.x), int(c.y), int(c.a), int(c.b), 1, fill, int(c.w), int(c.h));
                VoDov::MemImgOvalStepHook = [](const VoDov::MemImgOvalStep&) {};
                VoDov::MemImg_DrawOval(&whole.m, int(c.x), int(c.y), int(c.a), int(c.b), 1, fill, int(c.w), int(c.h));
                VoDov::MemImgOvalStepHook = nullptr;
                ASSERT_EQ(fast.Bytes(), whole.Bytes()) << c.x << ", " << c.y << " " << c.a << " x " << c.b << " reduced "
                                                       << c.w << ", " << c.h << " fill " << fill << " clip "
                                                       << clip.left;
            }
    // Equal pixels alone would also pass if the walk never skipped. The 621 cases run with two
    // clips and both fill modes, and the counter must grow by more than the number of cases.
    EXPECT_GT(VoDov::MemImgShapeSkips - skipsBefore, static_cast<int64_t>(cases.size()));
}

namespace {

// An oval plotted the plain way: the walk step by step from its start to its
// end, every point and span tested against the clip rectangle on its own.
// Visits per pixel of a 64 x 48 image.
std::vector<int> PlainOval(int64_t x, int64_t y, int64_t rx, int64_t ry, bool fill, int64_t w, int64_t h,
                           const Platform::RECT& c) {
    std::vector<int> out(64 * 48, 0);
    // A zero radius draws nothing, and leaving here also keeps the division by N below from
    // dividing by zero.
    if (rx == 0 || ry == 0) return out;
    std::vector<bool> rowDone(48, false);
    auto point = [&](int64_t px, int64_t py) {
        if (px >= c.left && px < c.right && py >= c.top && py < c.bottom) ++out[static_cast<size_t>(py * 64 + px)];
    };
    auto span = [&](int64_t row, int64_t c1, int64_t c2) {
        if (row < c.top || row >= c.bottom || c2 < c.left || c1 > c.right - 1 || rowDone[static_cast<size_t>(row)])
            return;
        rowDone[static_cast<size_t>(row)] = true;
        for (int64_t px = std::max<int64_t>(c1, c.left); px <= std::min<int64_t>(c2, c.right - 1); ++px)
            ++out[static_cast<size_t>(row * 64 + px)];
    };
    const int64_t a = std::abs(rx), b = std::abs(ry);
    // The walk is written for a long radius M and a short one N, whichever axis they belong to. K
    // is the accumulator's limit. Since M >= N, K is never less than N, so one subtraction per
    // step brings acc back below K and n rises by at most one.
    const int64_t M = std::max(a, b), N = std::min(a, b), K = M * M / N;
    int64_t m = M, n = 0, acc = 0, d1 = 3 - 2 * M, d2 = 3 - 4 * M;
    bool moved = false, advanced = false;
    // One step of the walk. A negative d1 moves only the short axis; otherwise m falls, alone when
    // d2 >= 0 and together with a short-axis step when not. Callers read moved and advanced
    // afterwards to see whether there is a new point or row.
    auto step = [&] {
        advanced = false;
        auto minor = [&] {
            acc += N;
            if (acc >= K) acc -= K, ++n, advanced = true;
        };
        if (d1 < 0) {
            minor();
            d1 += 4 * n + 2, d2 += 4 * n;
            // A minor step that only fills the accumulator leaves the point where it was. Plotting
            // it again would raise its count, so moved is set only when n changed.
            moved = advanced;
            return;
        }
        --m;
        moved = true;
        if (d2 >= 0) {
            d1 -= 4 * m, d2 += 2 - 4 * m;
        } else {
            minor();
            d1 += 4 * (n - m) + 2, d2 += 4 * (n - m) + 2;
        }
    };
    // The flat outline plots its two side ends first, then four mirrored points for each change,
    // then the top and bottom once m reaches 0. The end points are left out when the matching
    // reduction is not 0.
    if (!fill && a >= b) {
        if (h == 0) point(x - a, y), point(x + a - w, y);
        for (step(); m > 0; step())
            if (moved)
                point(x - m, y + n - h), point(x + m - w, y + n - h), point(x - m, y - n), point(x + m - w, y - n);
        if (w == 0) point(x, y - n), point(x, y + n - h);
    } else if (!fill) {
        // In the tall case m counts rows and n columns, so the same walk starts at the top and
        // bottom and closes at the sides.
        if (h == 0) point(x, y - b), point(x, y + b);
        for (step(); m > 0; step())
            if (moved)
                point(x + n - w, y - m), point(x + n - w, y + m - h), point(x - n, y - m), point(x - n, y + m - h);
        if (w == 0) point(x - n, y), point(x + n, y);
    } else if (a >= b) {
        // Rows follow n here. The first point at a new n has the largest m, because m only falls,
        // so drawing when n advances gives each row its full width.
        if (h == 0) span(y, x - a, x + a - w);
        for (step(); m >= 0; step())
            if (advanced) span(y + n - h, x - m, x + m - w), span(y - n, x - m, x + m - w);
    } else {
        while (m >= 0) {
            // Rows follow m here, so the span is drawn just before m falls, when n is at its
            // widest for that row. For radii 2 x 3 the outermost row waits until n = 1, giving
            // half-width 1 and not 0.
            if (d1 >= 0) span(y - m, x - n, x + n - w), span(y + m - h, x - n, x + n - w);
            step();
        }
    }
    return out;
}

}  // namespace

// Random ovals about the clip rectangle, with width and height reductions of
// any sign and size: a reduction beyond the radius or below 0 moves the
// right-hand columns (lower rows) past the left-hand ones, and those points
// are drawn wherever they fall inside the clip.
TEST(Oval, RandomOvalsDrawWhatThePlainPlotDraws) {
    // The fixed seed makes a failure come back on the next run. The ranges include radii of 0 and
    // below and reductions larger than any radius.
    std::mt19937 random(104);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    int drawn = 0;
    for (int i = 0; i < 4000; ++i) {
        const Platform::RECT clip = i % 2 == 0 ? Platform::RECT{0, 0, 64, 48} : Platform::RECT{10, 8, 50, 30};
        const int x = in(-50, 110), y = in(-40, 90), rx = in(-30, 30), ry = in(-30, 30);
        const int w = in(-40, 40), h = in(-40, 40), fill = in(0, 1);
        Img img(64, 48);
        Counting(clip);
        VoDov::MemImg_DrawOval(&img.m, x, y, rx, ry, 1, fill, w, h);
        std::vector<int> got(64 * 48);
        for (int py = 0; py < 48; ++py)
            for (int px = 0; px < 64; ++px) got[static_cast<size_t>(py * 64 + px)] = int(img.Get(px, py) & 0xFF);
        const std::vector<int> want = PlainOval(x, y, rx, ry, fill != 0, w, h, clip);
        // Counts the cases in which the reference draws something. Without the check after the
        // loop, the test could pass on ovals that mostly miss the clip.
        drawn += want != std::vector<int>(64 * 48, 0);
        ASSERT_EQ(got, want) << "(" << x << ", " << y << ") " << rx << " x " << ry << " reduced " << w << ", " << h
                             << " fill " << fill << " clip " << clip.left;
    }
    EXPECT_GT(drawn, 1000);
    // A reduction larger than the radius: the right-hand columns lie left
    // of the centre, inside the clip although x - a is not.
    Img img(40, 30);
    // The left-hand columns 13 to 15 are outside the clip. The right-hand ones are x + m - 12, so
    // m = 3, 2 and 1 give columns 7, 6 and 5. The top and bottom points are not plotted because
    // the width reduction is not 0.
    Counting({0, 0, 10, 30});
    VoDov::MemImg_DrawOval(&img.m, 16, 10, 3, 2, 1, 0, 12, 0);
    EXPECT_EQ(Visits(img), (Counts{{{7, 10}, 1}, {{7, 11}, 1}, {{7, 9}, 1}, {{6, 11}, 1}, {{6, 9}, 1}, {{5, 12}, 1},
                                   {{5, 8}, 1}}));
}

TEST(Oval, ClipAndReductions) {
    {
        Img img(40, 30);
        Counting({0, 0, 24, 20});
        VoDov::MemImg_DrawOval(&img.m, 10, 16, 6, 5, 1, 1, 0, 0);
        EXPECT_EQ(RowRange(img), std::make_pair(11, 19));
    }
    {
        Img img(40, 30);
        Counting({0, 0, 24, 20});
        VoDov::MemImg_DrawOval(&img.m, 10, 16, 6, 5, 1, 0, 0, 0);
        EXPECT_EQ(RowRange(img).second, 19);
    }
    for (int fill : {1, 0}) {
        Img img(40, 30);
        Counting({0, 0, 24, 20});
        VoDov::MemImg_DrawOval(&img.m, 28, 9, 5, 3, 1, fill, 0, 0);
        EXPECT_EQ(Visits(img), (Counts{{{23, 8}, 1}, {{23, 9}, 1}, {{23, 10}, 1}})) << "fill " << fill;
    }
    {
        Img img(30, 30);
        Counting();
        VoDov::MemImg_DrawOval(&img.m, 10, 9, 4, 3, 1, 1, 1, 0);
        EXPECT_EQ(RowRange(img), std::make_pair(6, 12));
        // The centre row must run from 10 - 4 = 6 to 10 + 4 - 1 = 13; the reduction takes off its
        // last column only.
        Counts row9;
        for (int x = 6; x <= 13; ++x) row9[{x, 9}] = 1;
        Counts got;
        for (const auto& [p, n] : Visits(img))
            if (p.second == 9) got[p] = n;
        EXPECT_EQ(got, row9);
    }
    {
        Img img(30, 30);
        Counting();
        VoDov::MemImg_DrawOval(&img.m, 10, 9, 4, 3, 1, 1, 0, 1);
        // Six rows instead of seven: the lower half moves up by one, so row 9 holds the span that
        // would otherwise be on row 10, and the centre row is not drawn on its own.
        const std::pair<int, int> spans[] = {{8, 12}, {7, 13}, {6, 14}, {6, 14}, {7, 13}, {8, 12}};
        for (int row = 6; row <= 11; ++row) {
            Counts want, got;
            for (int x = spans[row - 6].first; x <= spans[row - 6].second; ++x) want[{x, row}] = 1;
            for (const auto& [p, n] : Visits(img))
                if (p.second == row) got[p] = n;
            EXPECT_EQ(got, want) << "row " << row;
        }
        EXPECT_EQ(RowRange(img), std::make_pair(6, 11));
    }
}

TEST(Oval, NothingDrawnForZeroRadiusOrNoBlend) {
    Img img(20, 20);
    const auto before = img.Bytes();
    // Read after the image exists, so the comparison at the end sees only what the three draws
    // allocated and did not give back.
    const int32_t blocks = VoDov::GetAllocationCount();
    Counting();
    VoDov::MemImg_DrawOval(&img.m, 10, 10, 0, 4, 1, 1, 0, 0);
    VoDov::MemImg_DrawOval(&img.m, 10, 10, 4, 0, 1, 0, 0, 0);
    VoDov::SetMemImgBlendMode(1, 0);
    VoDov::MemImg_DrawOval(&img.m, 10, 10, 4, 3, 1, 1, 0, 0);
    EXPECT_EQ(img.Bytes(), before);
    EXPECT_EQ(VoDov::GetAllocationCount(), blocks);
}

// ---- Line

TEST(Line, PixelsOfTheCases) {
    using Pts = std::vector<std::pair<int, int>>;
    // The start pixel belongs to the line and the end pixel does not: equal ends draw nothing and
    // neighbours draw one pixel. From (2, 2) to (12, 6) the row rises 0.4 per column and is
    // rounded to the nearest, so x = 4 gives 2.8 and row 3.
    const struct {
        Platform::RECT clip;
        int x1, y1, x2, y2;
        Pts want;
    } cases[] = {
        {{0, 0, 200, 200}, 2, 3, 2, 3, {}},
        {{0, 0, 200, 200}, 2, 3, 3, 3, {{2, 3}}},
        {{0, 0, 200, 200}, 2, 2, 12, 6, {{2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 4}, {7, 4}, {8, 4}, {9, 5}, {10, 5}, {11, 6}}},
        {{0, 0, 200, 200}, 12, 6, 2, 2, {{12, 6}, {11, 6}, {10, 5}, {9, 5}, {8, 4}, {7, 4}, {6, 4}, {5, 3}, {4, 3}, {3, 2}}},
        {{0, 0, 200, 200}, 4, 4, 10, 10, {{4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}}},
        {{0, 0, 10, 10}, -10, 5, 5, -10, {{0, 0}}},
    };
    for (const auto& c : cases) {
        Img img(200, 200);
        Counting(c.clip);
        VoDov::MemImg_DrawLine(&img.m, c.x1, c.y1, c.x2, c.y2, 1);
        Counts want;
        for (auto p : c.want) want[p] = 1;
        EXPECT_EQ(Visits(img), want) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    }
    {
        Img img(40, 30);
        Counting({0, 0, 24, 16});
        VoDov::MemImg_DrawLine(&img.m, -10, 5, 30, 5, 1);
        Counts want;
        // Both ends are outside the clip, so all 24 of its columns are drawn, the last one
        // included; the undrawn end pixel lies farther out.
        for (int x = 0; x < 24; ++x) want[{x, 5}] = 1;
        EXPECT_EQ(Visits(img), want);
    }
    {
        Img img(40, 30);
        Counting({0, 0, 24, 16});
        VoDov::MemImg_DrawLine(&img.m, 5, -10, 5, 30, 1);
        Counts want;
        for (int y = 0; y < 16; ++y) want[{5, y}] = 1;
        EXPECT_EQ(Visits(img), want);
    }
}

TEST(Line, NothingOnTheRowBelowTheClip) {
    Img img(120, 120);
    Counting({0, 0, 100, 100});
    VoDov::MemImg_DrawLine(&img.m, 0, 99, 50, 101, 1);
    // The row rises 0.04 per column: x = 12 gives 99.48, still row 99, and x = 13 gives 99.52,
    // which rounds to row 100, just outside the clip. The image has 120 rows, so a pixel put there
    // would be seen.
    for (int x = 0; x < 120; ++x) EXPECT_EQ(img.Get(x, 100), 0u) << x;
    // Everything inside is drawn: the start up to x = 12 on row 99.
    for (int x = 0; x <= 12; ++x) EXPECT_EQ(img.Get(x, 99), 1u) << x;
    EXPECT_EQ(Visits(img).size(), 13u);
}

TEST(LineSet, ClosedBoxDrawsEachCornerOnce) {
    Img img(30, 30);
    Counting();
    const int x1 = 3, y1 = 4, x2 = 13, y2 = 11;
    // Each segment leaves out its own end, and the next one starts there, so a closed ring draws
    // each corner once. The corners are at x2 - 1 and y2 - 1 because the box's right and bottom
    // are exclusive.
    const VoDov::MemImgLineRecord box[] = {{x1, y1, x2 - 1, y1, 1, 255},
                                           {x2 - 1, y1, x2 - 1, y2 - 1, 1, 255},
                                           {x2 - 1, y2 - 1, x1, y2 - 1, 1, 255},
                                           {x1, y2 - 1, x1, y1, 1, 255}};
    VoDov::MemImg_DrawLineSet(&img.m, box, 4);
    Counts want;
    for (int x = x1; x < x2; ++x) want[{x, y1}] = want[{x, y2 - 1}] = 1;
    for (int y = y1; y < y2; ++y) want[{x1, y}] = want[{x2 - 1, y}] = 1;
    EXPECT_EQ(Visits(img), want);

    const auto before = img.Bytes();
    // A count of 0, a negative count and a null list must all leave the box as it was drawn above.
    VoDov::MemImg_DrawLineSet(&img.m, box, 0);
    VoDov::MemImg_DrawLineSet(&img.m, box, -1);
    VoDov::MemImg_DrawLineSet(&img.m, nullptr, 4);
    EXPECT_EQ(img.Bytes(), before);
}

TEST(Line, TruncationHelper) {
    // The fraction is dropped toward zero, so -2.9 gives -2 and not -3. 2147483647.5 is above the
    // largest int but still truncates to it, and so is in range.
    EXPECT_EQ(VoDov::MemImgTruncToInt(2.9), 2);
    EXPECT_EQ(VoDov::MemImgTruncToInt(-2.9), -2);
    EXPECT_EQ(VoDov::MemImgTruncToInt(2147483647.5), 2147483647);
    // Past either end, held at that end; NaN gives 0.
    EXPECT_EQ(VoDov::MemImgTruncToInt(2147483648.0), INT32_MAX);
    EXPECT_EQ(VoDov::MemImgTruncToInt(3e9), INT32_MAX);
    EXPECT_EQ(VoDov::MemImgTruncToInt(1e300), INT32_MAX);
    // Dropping the fraction gives exactly the smallest int, so this value needs no holding; -1e300
    // below does.
    EXPECT_EQ(VoDov::MemImgTruncToInt(-2147483648.9), INT32_MIN);
    EXPECT_EQ(VoDov::MemImgTruncToInt(std::nan("")), 0);
    EXPECT_EQ(VoDov::MemImgTruncToInt(-1e300), INT32_MIN);
}
