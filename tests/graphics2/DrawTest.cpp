// Primitive draws on 16- and 32-bit software screens: the draw path, the
// blend modes, the shapes' edge cases and the thick-shape span tables.
#include "Graphics2Support.h"

#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMemImgDraw.h"

#include <algorithm>
#include <set>
#include <utility>

using namespace VoDov;
using namespace Graphics2Test;

namespace {

constexpr uint32_t kGrey = 0x404040;

class Draw2 : public ScreenFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        Start(64, 64, GetParam());
        Clear(kGrey);
    }
    MEMIMG& Main() { return SoftwareScreens.main; }
    void Clear(uint32_t rgb) {
        ClearSoftImage(&Main(), nullptr, SoftScreenColour(rgb));
        background_ = PixelAt(Main(), 0, 0);
    }
    // The pixels that differ from the grey background.
    std::set<std::pair<int, int>> Drawn() {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < Main().Height; ++y)
            for (int x = 0; x < Main().Width; ++x)
                if (PixelAt(Main(), x, y) != background_) out.insert({x, y});
        return out;
    }
    static std::set<std::pair<int, int>> Box(int x1, int y1, int x2, int y2) {
        std::set<std::pair<int, int>> out;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) out.insert({x, y});
        return out;
    }
    uint32_t White() { return SoftScreenColour(0xFFFFFF); }
    uint32_t background_ = 0;
};

TEST_P(Draw2, EmptyClipDrawsNothing) {
    SetDrawClipRect(10, 10, 10, 40);
    ASSERT_EQ(GraphicsDrawState.clipEmpty, 1);
    EXPECT_EQ(DrawFilledRect(0, 0, 64, 64, White()), 0);
    EXPECT_EQ(DrawCircleShape(32, 32, 10, White(), 1, 1), 0);
    EXPECT_TRUE(Drawn().empty());
}

TEST_P(Draw2, RectanglesCoverTheirArea) {
    EXPECT_EQ(DrawFilledRect(30, 20, 10, 5, White()), 0);  // corners in any order
    EXPECT_EQ(Drawn(), Box(10, 5, 30, 20));
    Clear(kGrey);
    // The outline touches each border pixel once: an add draw shows it.
    SetDrawBlendState(2, 255);
    EXPECT_EQ(DrawRectOutline(10, 5, 30, 20, SoftScreenColour(0x101010)), 0);
    std::set<std::pair<int, int>> border = Box(10, 5, 30, 20), inner = Box(11, 6, 29, 19);
    for (auto p : inner) border.erase(p);
    EXPECT_EQ(Drawn(), border);
    for (auto [x, y] : border) ASSERT_EQ(PixelAt(Main(), x, y), PixelAt(Main(), 10, 5)) << x << "," << y;
}

// An outline is four lines round its border from corner to corner, each
// without its end. One pixel wide or high, two of them cover the same pixels:
// the inner ones blend twice, the end ones once; a one-pixel box has nothing.
TEST_P(Draw2, ThinOutlinesAreTheirFourLines) {
    SetDrawBlendState(2, 255);
    const uint32_t add = SoftScreenColour(0x101010);
    EXPECT_EQ(DrawRectOutline(20, 10, 21, 16, add), 0);
    EXPECT_EQ(DrawRectOutline(36, 41, 30, 40, add), 0);
    EXPECT_EQ(DrawRectOutline(50, 50, 51, 51, add), 0);
    const uint32_t once = 0x505050, twice = 0x606060;
    std::set<std::pair<int, int>> drawn;
    for (int y = 10; y < 16; ++y) {
        EXPECT_EQ(PixelAt(Main(), 20, y), y == 10 || y == 15 ? once : twice) << "row " << y;
        drawn.insert({20, y});
    }
    for (int x = 30; x < 36; ++x) {
        EXPECT_EQ(PixelAt(Main(), x, 40), x == 30 || x == 35 ? once : twice) << "column " << x;
        drawn.insert({x, 40});
    }
    EXPECT_EQ(Drawn(), drawn);
}

TEST_P(Draw2, ThickLines) {
    // Odd thickness on an axis-parallel line is a filled rectangle.
    EXPECT_EQ(DrawLineSegment(20, 4, 20, 40, White(), 3), 0);
    EXPECT_EQ(Drawn(), Box(19, 4, 22, 40));
    Clear(kGrey);
    EXPECT_EQ(DrawLineSegment(4, 50, 40, 50, White(), 5), 0);
    EXPECT_EQ(Drawn(), Box(4, 48, 40, 53));
    Clear(kGrey);
    // A line without length has no width direction: nothing, and no NaN corners.
    EXPECT_EQ(DrawThickLine(20, 20, 20, 20, White(), 4), 0);
    EXPECT_TRUE(Drawn().empty());
    // An even thickness on a diagonal fills a quadrangle around it.
    EXPECT_EQ(DrawThickLine(10, 10, 50, 50, White(), 4), 0);
    const auto drawn = Drawn();
    EXPECT_TRUE(drawn.count({30, 30}));
    EXPECT_FALSE(drawn.count({40, 20}));
}

TEST_P(Draw2, ShapeRadiusEdgeCases) {
    EXPECT_EQ(DrawCircleShape(32, 32, -1, White(), 1, 1), 0);
    EXPECT_TRUE(Drawn().empty());
    EXPECT_EQ(DrawCircleShape(32, 32, 0, White(), 1, 1), 0);
    EXPECT_TRUE(Drawn().count({32, 32}));
    Clear(kGrey);
    EXPECT_EQ(DrawEllipse(32, 32, 0, 5, White(), 1, 1), 0);
    EXPECT_TRUE(Drawn().empty());
    // Thickness 4 at radius 1: the inner radius 1 - 2 + 1 is 0, refused and
    // nothing drawn, as on the devices.
    EXPECT_EQ(DrawEllipse(32, 32, 1, 1, White(), 0, 4), -1);
    EXPECT_TRUE(Drawn().empty());
    EXPECT_EQ(DrawEllipse(32, 32, 2, 2, White(), 0, 4), 0);
    EXPECT_FALSE(Drawn().empty());
}

TEST_P(Draw2, FillBlendModesFollowTheDrawState) {
    const uint32_t colour = SoftScreenColour(0x80C0F0);
    for (int mode : {0, 1, 2, 3, 4, 10, 11}) {
        for (int param : {255, 128}) {
            Clear(kGrey);
            // The kernel called directly on a copy with the same state.
            MEMIMG copy = {};
            ASSERT_EQ(CreateMemImgOfSize(&copy, 64, 64, -1), 0);
            const Platform::RECT whole = {0, 0, 64, 64};
            CopyMemImgRect(&copy, &Main(), &whole, 0, 0);
            SetDrawBlendState(mode, param);
            const Platform::RECT box = {8, 8, 24, 24};
            MemImg_DrawFillBox(&copy, &box, colour);
            ASSERT_EQ(DrawFilledRect(8, 8, 24, 24, colour), 0);
            for (int y = 0; y < 64; y += 3)
                for (int x = 0; x < 64; x += 3)
                    ASSERT_EQ(PixelAt(Main(), x, y), PixelAt(copy, x, y)) << mode << "/" << param << " " << x << "," << y;
            FreeSoftImage(&copy);
            if (param != 255) continue;
            // Where a formula is plain, it is checked too.
            const uint32_t d = PixelAt(Main(), 0, 0);
            const uint32_t got = PixelAt(Main(), 10, 10);
            const uint32_t src = [&] {
                MEMIMG one = {};
                CreateMemImgOfSize(&one, 1, 1, -1);
                ClearSoftImage(&one, nullptr, colour);
                uint32_t v = PixelAt(one, 0, 0);
                FreeSoftImage(&one);
                return v;
            }();
            auto channel = [](uint32_t v, int shift) { return static_cast<int>((v >> shift) & 0xFF); };
            for (int shift : {0, 8, 16}) {
                const int dc = channel(d, shift), sc = channel(src, shift), gc = channel(got, shift);
                if (mode == 0 || mode == 1) {
                    EXPECT_EQ(gc, sc) << mode;
                }
                if (mode == 2) {
                    EXPECT_GE(gc, std::max(dc, sc)) << mode;
                }
                if (mode == 3) {
                    EXPECT_EQ(gc, std::max(0, dc - sc)) << mode;
                }
            }
        }
    }
    SetDrawBlendState(0, 255);
}

TEST_P(Draw2, ThickShapesMatchTheirGoldenPictures) {
    DrawCircleShape(16, 16, 10, White(), 1, 1);
    DrawCircleShape(48, 16, 10, White(), 0, 1);
    DrawCircleShape(16, 48, 10, White(), 0, 4);
    DrawCircleShape(48, 48, 10, White(), 0, 5);
    if (GetParam() == 32) ExpectGolden(Main(), "circles");
    const auto circles = Drawn();
    Clear(kGrey);
    DrawEllipse(16, 12, 12, 6, White(), 0, 3);
    DrawEllipse(48, 16, 6, 12, White(), 0, 4);
    DrawEllipse(16, 44, 10, 10, White(), 0, 2);
    DrawEllipse(48, 48, 12, 5, White(), 1, 1);
    DrawEllipse(40, 40, 2, 2, White(), 0, 4);
    if (GetParam() == 32) ExpectGolden(Main(), "ovals");
    // The coverage does not depend on the depth.
    static std::set<std::pair<int, int>> first[2];
    const auto ovals = Drawn();
    if (first[0].empty()) {
        first[0] = circles;
        first[1] = ovals;
    } else {
        EXPECT_EQ(circles, first[0]);
        EXPECT_EQ(ovals, first[1]);
    }
}

TEST_P(Draw2, SpanTablesStayInsideTheClip) {
    SetDrawClipRect(0, 20, 64, 30);
    EXPECT_EQ(DrawCircleShape(32, 32, 20, White(), 0, 6), 0);
    EXPECT_EQ(DrawEllipse(32, 32, 25, 15, White(), 0, 7), 0);
    for (auto [x, y] : Drawn()) EXPECT_TRUE(y >= 20 && y < 30) << x << "," << y;
    // A huge radius writes only rows of the clip.
    EXPECT_EQ(DrawEllipse(32, 32, 40000, 3, White(), 0, 3), 0);
}

// Thick circles whose thickness reaches 2^30 and past: the outer ring lies at
// radius + thickness / 2, the inner one at radius - thickness / 2 (one more
// for an even thickness); near the axes, where these screens meet them, a
// ring's edge is the pixel whose centre lies within half a pixel of it.
// Worked out in 128 bits.
TEST_P(Draw2, ThicknessesPastTheScreenDrawTheirRing) {
    struct Case {
        const char* name;
        int x, y, r, t;
    } cases[] = {
        // No inner ring left: the disc covers the screen.
        {"centred", 32, 32, 10, 1 << 30},
        {"outer edge at x = 40", 40 - (10 + (1 << 29)), 32, 10, 1 << 30},
        {"outer edge at y = 20", 32, 20 + 10 + (1 << 29), 10, 1 << 30},
        // Outer radius 3221225470, inner 1073741824: the hole ends at x = 20.
        {"inner edge at x = 20", 20 - 1073741824, 32, INT32_MAX, INT32_MAX},
    };
    using Wide = __int128;
    for (const Case& c : cases) {
        Clear(kGrey);
        const int64_t outer = int64_t{c.r} + c.t / 2, inner = int64_t{c.r} - c.t / 2 + (c.t % 2 == 0 ? 1 : 0);
        ASSERT_EQ(DrawCircleShape(c.x, c.y, c.r, White(), 0, c.t), 0) << c.name;
        std::set<std::pair<int, int>> want;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const Wide dx = x - int64_t{c.x}, dy = y - int64_t{c.y}, d = 4 * (dx * dx + dy * dy);
                const bool inOuter = d <= Wide{2 * outer + 1} * (2 * outer + 1);
                const bool inHole = inner > 0 && d < Wide{2 * inner - 1} * (2 * inner - 1);
                if (inOuter && !inHole) want.insert({x, y});
            }
        EXPECT_EQ(Drawn(), want) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, Draw2, ::testing::Values(16, 32));

}  // namespace
