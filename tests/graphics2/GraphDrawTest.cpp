// Graph draws on 16- and 32-bit software screens: copies, blend modes,
// mirrored stretches, regions with turns, tiling and rotation.
#include "Graphics2Support.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsDraw2.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMemImgDraw.h"

#include <cmath>
#include <functional>
#include <optional>
#include <utility>

using namespace VoDov;
using namespace Graphics2Test;

namespace {

class GraphDraw2 : public ScreenFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        Start(64, 48, GetParam());
        ClearSoftImage(&SoftwareScreens.main, nullptr, SoftScreenColour(0x203040));
        // A w x h graph with a distinct colour in every pixel.
        BASEIMAGE image = {};
        CreateXRGB8BaseImage(kW, kH, &image);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) PutImagePixel(&image, x, y, 40 + x * 20, 30 + y * 25, (x * 7 + y * 3) * 9, 255);
        graph_ = GraphFromBaseImage(&image);
        FreeImageBuffer(&image);
        ASSERT_NE(graph_, -1);
    }
    uint32_t G(int x, int y) { return PixelAt(GetGraphEntry(graph_)->softView, x, y); }
    // A 4096 x 4096 graph of one colour, made once.
    int Square4096() {
        if (square_ == -1) {
            BASEIMAGE image = {};
            CreateXRGB8BaseImage(4096, 4096, &image);
            FillImageSolid(&image, 200, 100, 50, 255);
            square_ = GraphFromBaseImage(&image);
            FreeImageBuffer(&image);
        }
        return square_;
    }
    int square_ = -1;
    uint32_t S(int x, int y) { return PixelAt(SoftwareScreens.main, x, y); }
    static constexpr int kW = 10, kH = 6;
    int graph_ = -1;
};

TEST_P(GraphDraw2, CopyAtAPosition) {
    ASSERT_EQ(DrawGraphAt(5, 7, graph_, 0), 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ASSERT_EQ(S(5 + x, 7 + y), G(x, y)) << x << "," << y;
    EXPECT_EQ(S(4, 7), S(0, 0));
    EXPECT_EQ(S(15, 7), S(0, 0));
    EXPECT_EQ(DrawGraphAt(0, 0, 123456, 0), -1);
}

TEST_P(GraphDraw2, BlendModesMatchTheKernel) {
    for (int mode : {0, 1, 2, 3, 4, 10, 11}) {
        ClearSoftImage(&SoftwareScreens.main, nullptr, SoftScreenColour(0x203040));
        MEMIMG copy = {};
        ASSERT_EQ(CreateMemImgOfSize(&copy, 64, 48, -1), 0);
        const Platform::RECT whole = {0, 0, 64, 48};
        CopyMemImgRect(&copy, &SoftwareScreens.main, &whole, 0, 0);
        SetDrawBlendState(mode, 128);
        MemImg_DrawBasic(&copy, &GetGraphEntry(graph_)->softView, 3, 4, 0, nullptr);
        ASSERT_EQ(DrawGraphAt(3, 4, graph_, 0), 0);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) ASSERT_EQ(S(x, y), PixelAt(copy, x, y)) << mode << " " << x << "," << y;
        FreeSoftImage(&copy);
    }
    SetDrawBlendState(0, 255);
}

TEST_P(GraphDraw2, StretchesAndMirrors) {
    ASSERT_EQ(DrawGraphStretched(0, 0, kW * 2, kH * 2, graph_, 0), 0);
    for (int y = 0; y < kH * 2; ++y)
        for (int x = 0; x < kW * 2; ++x) ASSERT_EQ(S(x, y), G(x / 2, y / 2)) << x << "," << y;
    // Reversed x corners mirror left to right.
    ASSERT_EQ(DrawGraphStretched(30 + kW, 20, 30, 20 + kH, graph_, 0), 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ASSERT_EQ(S(30 + x, 20 + y), G(kW - 1 - x, y)) << x << "," << y;
    ASSERT_EQ(DrawGraphFlipped(40, 30, graph_, 0, 0, 1), 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ASSERT_EQ(S(40 + x, 30 + y), G(x, kH - 1 - y)) << x << "," << y;
}

TEST_P(GraphDraw2, RegionsWithTurns) {
    struct Case {
        int turnX, turnY;
    } cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const Case& c : cases) {
        ClearSoftImage(&SoftwareScreens.main, nullptr, SoftScreenColour(0x203040));
        ASSERT_EQ(DrawGraphRegion(10, 10, 2, 1, 4, 3, graph_, 0, c.turnX, c.turnY), 0);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i) {
                const int sx = c.turnX ? 2 + 3 - i : 2 + i, sy = c.turnY ? 1 + 2 - j : 1 + j;
                ASSERT_EQ(S(10 + i, 10 + j), G(sx, sy)) << c.turnX << c.turnY << " " << i << "," << j;
            }
        EXPECT_EQ(S(9, 10), S(0, 0));
        EXPECT_EQ(S(14, 10), S(0, 0));
        EXPECT_EQ(S(10, 13), S(0, 0));
        // The clip rectangle is back.
        EXPECT_EQ(GraphicsDrawState.clip.right, 64);
    }
    EXPECT_EQ(DrawGraphRegion(10, 10, 0, 0, 0, 3, graph_, 0, 0, 0), -1);
}

TEST_P(GraphDraw2, TilingUsesAnOddCentredGrid) {
    // 64 x 48 with 10 x 6 cells: 80 / 6 + 2 = 15 cells a side, already odd;
    // the rectangle's centre lies in the middle of a cell.
    ASSERT_EQ(DrawGraphTiled(0, 0, 64, 48, 0, 0, 1.0, 0.0, graph_, 0), 0);
    EXPECT_EQ(S(32, 24), G(5, 3));
    EXPECT_EQ(S(31, 23), G(4, 2));
    // 80 / (6 x 2.5) + 2 = 7.33: 7 cells, odd; the centre cell's middle again.
    ClearSoftImage(&SoftwareScreens.main, nullptr, SoftScreenColour(0x203040));
    ASSERT_EQ(DrawGraphTiled(0, 0, 64, 48, 0, 0, 2.0, 0.0, graph_, 0), 0);
    EXPECT_EQ(S(32, 24), G(5, 3));
    // 12 x 12 over 6-high cells at scale 1: 16.97 / 6 + 2 = 4 becomes 5, so
    // the centre (6, 6) is the middle of a cell rather than a corner.
    ClearSoftImage(&SoftwareScreens.main, nullptr, SoftScreenColour(0x203040));
    ASSERT_EQ(DrawGraphTiled(0, 0, 12, 12, 0, 0, 1.0, 0.0, graph_, 0), 0);
    EXPECT_EQ(S(6, 6), G(5, 3));
    EXPECT_EQ(DrawGraphTiled(0, 0, 64, 48, 0, 0, 0.0, 0.0, graph_, 0), -1);
    EXPECT_EQ(DrawGraphTiled(0, 0, 64, 48, 0, 0, -1.0, 0.0, graph_, 0), -1);
    EXPECT_EQ(DrawGraphTiled(5, 0, 5, 48, 0, 0, 1.0, 0.0, graph_, 0), 0);
    EXPECT_EQ(GraphicsDrawState.clip.right, 64);
}

TEST_P(GraphDraw2, RotationsAndTurnedTilesMatchTheirGoldenPictures) {
    if (GetParam() != 32) GTEST_SKIP() << "the pictures are kept at 32 bits";
    ASSERT_EQ(DrawGraphRotatedF(16, 16, 2.0, 0.5, graph_, 0, 0, 0), 0);
    ASSERT_EQ(DrawGraphRotatedF(48, 16, 1.5, -1.0, graph_, 0, 1, 0), 0);
    ASSERT_EQ(DrawGraphTiled(4, 30, 60, 46, 3, 2, 1.0, 0.3, graph_, 0), 0);
    ExpectGolden(SoftwareScreens.main, "rotations");
}

// Float corners and centres far past the int range: each draw paints what
// its shape covers on the screen, texel for texel as worked out in double,
// and a turned graph whose centre lies far off paints nothing.
TEST_P(GraphDraw2, FarFloatCornersPaintWhatTheShapeCovers) {
    using Texel = std::optional<std::pair<int, int>>;
    auto floorOf = [](double v) { return static_cast<int>(std::floor(v)); };
    // A stretch from (x1, y1) to (x2, y2), texels taken at pixel edges.
    auto stretch = [floorOf](double x1, double y1, double x2, double y2) {
        return [=](int x, int y) -> Texel {
            const double lo = std::min(x1, x2), hi = std::max(x1, x2), top = std::min(y1, y2), bottom = std::max(y1, y2);
            if (x < lo || x >= hi || y < top || y >= bottom) return std::nullopt;
            int col = floorOf((x - lo) * kW / (hi - lo)), row = floorOf((y - top) * kH / (bottom - top));
            if (x1 > x2) col = kW - 1 - col;
            if (y1 > y2) row = kH - 1 - row;
            return std::pair{col, row};
        };
    };
    auto nothing = [](int, int) -> Texel { return std::nullopt; };
    // The graph turned about (cx, cy) and scaled: the texel of a pixel is the
    // graph's middle plus the pixel's offset turned back and scaled down.
    auto turned = [floorOf](double cx, double cy, double scale, double angle, bool mirrored) {
        return [=](int x, int y) -> Texel {
            const double c = std::cos(angle), s = std::sin(angle), dx = x - cx, dy = y - cy;
            double u = (c * dx + s * dy) / scale, v = (c * dy - s * dx) / scale;
            if (mirrored) u = -u;
            const int col = floorOf(kW / 2.0 + u), row = floorOf(kH / 2.0 + v);
            if (col < 0 || col >= kW || row < 0 || row >= kH) return std::nullopt;
            return std::pair{col, row};
        };
    };
    constexpr double kPi = 3.14159265358979323846;
    struct Case {
        const char* name;
        std::function<int()> draw;
        std::function<Texel(int, int)> want;
        bool coverageOnly = false;
    } cases[] = {
        {"stretched past the right end", [this] { return DrawGraphStretchedF(10, 10, 3e9f, 28, graph_, 0); },
         stretch(10, 10, 3e9, 28)},
        {"stretched back from past the right end", [this] { return DrawGraphStretchedF(3e9f, 10, 10, 28, graph_, 0); },
         stretch(3e9, 10, 10, 28)},
        {"stretched past the bottom end", [this] { return DrawGraphStretchedF(5, 40, 25, 4e9f, graph_, 0); },
         stretch(5, 40, 25, 4e9)},
        {"scaled 4e8 times across", [this] { return DrawGraphRotatedScaledXYF(10, 20, 0, 0, 4e8, 1, 0, graph_, 0, 0, 0); },
         stretch(10, 20, 10 + 4e8 * kW, 20 + kH)},
        // Pixel centres in the quadrangle; two pixels a texel down.
        {"quadrangle past the right end",
         [this] { return DrawGraphQuad(10, 10, 3e9f, 10, 3e9f, 22, 10, 22, graph_, 0, 0); }, stretch(10, 10, 3e9, 22)},
        // Three cells a side, the middle one 1e10 x 6e9 about the centre
        // (32, 24): four of its texels meet there.
        {"tiled at a scale of 1e9", [this] { return DrawGraphTiled(0, 0, 64, 48, 0, 0, 1e9, 0.0, graph_, 0); },
         stretch(32 - 5e9, 24 - 3e9, 32 + 5e9, 24 + 3e9)},
        // Turned, the middle cell still covers the whole screen.
        {"tiled turned at a scale of 1e9", [this] { return DrawGraphTiled(0, 0, 64, 48, 0, 0, 1e9, 0.3, graph_, 0); },
         [](int, int) -> Texel { return std::pair{0, 0}; }, true},
        // Centres 16384 pixels off a spot on the screen.
        {"a quarter turn 16384 pixels right",
         [this] { return DrawGraphRotatedF(16384 + 30, 20, 1.0, kPi / 2, graph_, 0, 0, 0); }, nothing},
        {"a half turn 16384 pixels left",
         [this] { return DrawGraphRotatedF(-16384 + 30, 20, 1.0, kPi, graph_, 0, 0, 0); }, nothing},
        {"three quarter turns 16384 pixels down",
         [this] { return DrawGraphRotatedF(30, 16384 + 20, 1.0, 3 * kPi / 2, graph_, 0, 0, 0); }, nothing},
        {"turned and mirrored 2^30 pixels right",
         [this] { return DrawGraphRotatedF(1 << 30, 20, 1.0, 0.5, graph_, 0, 1, 0); }, nothing},
        // Corners past the int range: a texel 1e9 pixels across, its edges
        // through the centre (20, 18) crossing the screen.
        // Corners within the int range but far outside the screen: texels
        // 1e4 to 1e7 pixels across, turned and not, where each lies.
        {"turned by 0.5 at a scale of 1e4", [this] { return DrawGraphRotatedF(20, 18, 1e4, 0.5, graph_, 0, 0, 0); },
         turned(20, 18, 1e4, 0.5, false)},
        {"turned by 0.5 at a scale of 1e6", [this] { return DrawGraphRotatedF(20, 18, 1e6, 0.5, graph_, 0, 0, 0); },
         turned(20, 18, 1e6, 0.5, false)},
        {"turned by 0 at a scale of 1e7", [this] { return DrawGraphRotatedF(20, 18, 1e7, 0.0, graph_, 0, 0, 0); },
         turned(20, 18, 1e7, 0.0, false)},
        {"turned by 0.5 at a scale of 1e9", [this] { return DrawGraphRotatedF(20, 18, 1e9, 0.5, graph_, 0, 0, 0); },
         turned(20, 18, 1e9, 0.5, false)},
        {"turned by 0.785 and mirrored at a scale of 1e9",
         [this] { return DrawGraphRotatedF(20, 18, 1e9, 0.785, graph_, 0, 1, 0); }, turned(20, 18, 1e9, 0.785, true)},
        // One texel 1e30 pixels across covers the screen.
        {"turned by 0.5 at a scale of 1e30", [this] { return DrawGraphRotatedF(20, 18, 1e30, 0.5, graph_, 0, 0, 0); },
         turned(20, 18, 1e30, 0.5, false)},
        {"turned by 0.785 at a scale of 1e30",
         [this] { return DrawGraphRotatedF(20, 18, 1e30, 0.785, graph_, 0, 0, 0); }, turned(20, 18, 1e30, 0.785, false)},
        {"turned by 3 at a scale of 1e30", [this] { return DrawGraphRotatedF(20, 18, 1e30, 3.0, graph_, 0, 0, 0); },
         turned(20, 18, 1e30, 3.0, false)},
        // The grid's middle cell about the rectangle's centre (32, 24).
        {"tiled turned at a scale of 1e30", [this] { return DrawGraphTiled(0, 0, 64, 48, 0, 0, 1e30, 0.3, graph_, 0); },
         turned(32, 24, 1e30, 0.3, false)},
        {"a quadrangle turned by 0.5 at a scale of 1e30",
         [this] { return DrawGraphRotatedScaledXYF(20, 18, 5, 3, 1e30, 1e30, 0.5, graph_, 0, 0, 0); },
         [](int, int) -> Texel { return std::pair{0, 0}; }, true},
        // Scaled past the float range: nothing.
        {"turned by 0.5 at a scale of 1e34", [this] { return DrawGraphRotatedF(20, 18, 1e34, 0.5, graph_, 0, 0, 0); },
         nothing},
        {"turned by 0.785 at a scale of 1e34",
         [this] { return DrawGraphRotatedF(20, 18, 1e34, 0.785, graph_, 0, 0, 0); }, nothing},
        {"a 4096-square graph turned by 0.785 at a scale of 1e30",
         [this] { return DrawGraphRotatedF(20, 18, 1e30, 0.785, Square4096(), 0, 0, 0); }, nothing},
        {"a 4096-square graph turned by 0.5 at a scale of 1e30",
         [this] { return DrawGraphRotatedF(20, 18, 1e30, 0.5, Square4096(), 0, 0, 0); }, nothing},
    };
    for (const Case& c : cases) {
        ClearSoftImage(&SoftwareScreens.main, nullptr, SoftScreenColour(0x203040));
        const uint32_t background = S(0, 0);
        ASSERT_EQ(c.draw(), 0) << c.name;
        int wrong = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const Texel t = c.want(x, y);
                const bool painted = S(x, y) != background;
                const bool right = c.coverageOnly ? painted == t.has_value()
                                                  : (t ? S(x, y) == G(t->first, t->second) : !painted);
                if (!right && ++wrong <= 3)
                    ADD_FAILURE() << c.name << ": pixel " << x << "," << y << " is " << std::hex << S(x, y);
            }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

// A blend graph has to cover the drawn graph: a smaller one fails the draw
// and leaves the screen alone, one at least as large lets it draw.
TEST_P(GraphDraw2, ABlendGraphSmallerThanTheGraphFailsTheDraw) {
    const auto makeBlend = [](int w, int h) {
        BASEIMAGE image = {};
        CreateXRGB8BaseImage(w, h, &image);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) PutImagePixel(&image, x, y, 255, 255, 255, 255);
        const int graph = GraphFromBaseImage(&image);
        FreeImageBuffer(&image);
        return graph;
    };
    struct Draw {
        const char* name;
        int (*draw)(int graph);
    } draws[] = {
        {"plain", [](int graph) { return DrawGraphAt(20, 20, graph, 0); }},
        {"rotated", [](int graph) { return DrawGraphRotatedF(25.0f, 23.0f, 1.0, 0.3, graph, 0, 0, 0); }},
    };
    struct Size {
        int w, h, result;
    } sizes[] = {{4, 4, -1}, {kW, kH - 1, -1}, {kW - 1, kH, -1}, {kW, kH, 0}, {12, 8, 0}};
    const uint32_t background = S(0, 0);
    for (const Size& size : sizes) {
        const int blend = makeBlend(size.w, size.h);
        ASSERT_NE(blend, -1);
        for (const Draw& d : draws) {
            ClearSoftImage(&SoftwareScreens.main, nullptr, SoftScreenColour(0x203040));
            ASSERT_EQ(SetBlendImageGraph(blend, 1, 0, 1), 0);
            EXPECT_EQ(d.draw(graph_), size.result) << d.name << " " << size.w << "x" << size.h;
            ASSERT_EQ(SetBlendImageGraph(-1, 0), 0);
            int changed = 0;
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) changed += S(x, y) != background;
            if (size.result == 0) EXPECT_GT(changed, 0) << d.name << " " << size.w << "x" << size.h;
            else EXPECT_EQ(changed, 0) << d.name << " " << size.w << "x" << size.h;
        }
        DeleteGraphHandle(blend);
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, GraphDraw2, ::testing::Values(16, 32));

}  // namespace
