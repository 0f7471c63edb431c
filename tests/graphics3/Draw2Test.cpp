// The compound 2-D draws on 16- and 32-bit software screens: regions
// stretched and mirrored, parts, rotated-scaled draws, quadrangles and the
// blend image set for one draw.
#include "../graphics2/Graphics2Support.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsDraw2.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsState.h"

#include <vector>

using namespace VoDov;
using namespace Graphics2Test;
using Platform::RECT;

namespace {

// Each test runs once per colour depth, which GetParam supplies. Expected pixels are read back
// from the test graph instead of being written as constants, so the colour loss of a 16-bit screen
// affects both sides of a comparison equally.
class Draw3 : public ScreenFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        Start(64, 48, GetParam());
        Clear();
        // An 8 x 8 graph whose column c has its own colour.
        graph_ = CreateGraphOfSize(8, 8, 0);
        ASSERT_GE(graph_, 0);
        // Column 0 becomes (0, 255, 64) and column 7 becomes (224, 31, 64). Blue stays at 64, so
        // no column can be mistaken for the cleared screen, which reads 0.
        for (int c = 0; c < 8; ++c) ASSERT_EQ(FillGraphRectWithColor(graph_, c, 0, 1, 8, 32 * c, 255 - 32 * c, 64, 255), 0);
    }
    MEMIMG& Main() { return SoftwareScreens.main; }
    void Clear() { ClearSoftImage(&Main(), nullptr, 0); }
    uint32_t Column(int c) { return PixelAt(GetGraphEntry(graph_)->softView, c, 0); }
    // Row y of the screen from x1 to x2 - 1.
    std::vector<uint32_t> Row(int y, int x1, int x2) {
        std::vector<uint32_t> out;
        for (int x = x1; x < x2; ++x) out.push_back(PixelAt(Main(), x, y));
        return out;
    }
    // Builds the expected value for Row. A negative entry stands for a cleared pixel, so a list
    // that starts and ends with -1 also checks that the draw stopped at its edges.
    std::vector<uint32_t> Columns(std::initializer_list<int> columns) {
        std::vector<uint32_t> out;
        for (int c : columns) out.push_back(c < 0 ? 0u : Column(c));
        return out;
    }
    int graph_ = -1;
};

TEST_P(Draw3, RegionStretchedPlacesTheSourceRectangleAndRestoresTheClip) {
    const RECT clip = GraphicsDrawState.clip;
    // The source is 4 columns wide from column 2 and the target is 8 pixels wide, so each column
    // covers two pixels: column 2 at x = 10 and 11, column 5 at x = 16 and 17. The right and
    // bottom corners are exclusive, which leaves x = 18 and y = 14 clear.
    ASSERT_EQ(DrawGraphRegionStretched(10, 10, 18, 14, 2, 0, 4, 2, graph_, 0), 0);
    EXPECT_EQ(Row(12, 9, 19), Columns({-1, 2, 2, 3, 3, 4, 4, 5, 5, -1}));
    EXPECT_EQ(PixelAt(Main(), 12, 9), 0u);
    EXPECT_EQ(PixelAt(Main(), 12, 14), 0u);
    EXPECT_EQ(GraphicsDrawState.clip.left, clip.left);
    EXPECT_EQ(GraphicsDrawState.clip.right, clip.right);
    EXPECT_EQ(GraphicsDrawState.clip.bottom, clip.bottom);

    Clear();  // reversed corners mirror the region
    // Only the x corners are swapped. The picture still covers x = 10 to 17, but column 5 now
    // comes first.
    ASSERT_EQ(DrawGraphRegionStretched(18, 20, 10, 24, 2, 0, 4, 2, graph_, 0), 0);
    EXPECT_EQ(Row(22, 9, 19), Columns({-1, 5, 5, 4, 4, 3, 3, 2, 2, -1}));

    // A source region with no width or a negative height is refused.
    EXPECT_EQ(DrawGraphRegionStretched(0, 0, 8, 8, 0, 0, 0, 4, graph_, 0), -1);
    EXPECT_EQ(DrawGraphRegionStretched(0, 0, 8, 8, 0, 0, 4, -1, graph_, 0), -1);
}

TEST_P(Draw3, PartStretchedDrawsThePartAndLeavesNoHandle) {
    // The handle count is compared after a successful draw and after a failed one, so a handle
    // left behind on either path shows up.
    const int handles = GetGraphHandleCount();
    ASSERT_EQ(DrawGraphPartStretchedF(20.f, 4.f, 28.f, 12.f, 1, 0, 4, 8, graph_, 0), 0);
    EXPECT_EQ(Row(8, 19, 29), Columns({-1, 1, 1, 2, 2, 3, 3, 4, 4, -1}));
    EXPECT_EQ(GetGraphHandleCount(), handles);
    EXPECT_EQ(DrawGraphPartStretchedF(0.f, 0.f, 8.f, 8.f, 0, 0, 4, 8, 9999, 0), -1);
    EXPECT_EQ(GetGraphHandleCount(), handles);
}

TEST_P(Draw3, PartAtDrawsThePartTurned) {
    const int handles = GetGraphHandleCount();
    // The part is 4 x 3 and is drawn at its own size, so it covers rows 4 to 6 and row 7 stays
    // clear.
    ASSERT_EQ(DrawGraphPartAtF(20.f, 4.f, 2, 0, 4, 3, graph_, 0, 0, 0), 0);
    EXPECT_EQ(Row(5, 19, 25), Columns({-1, 2, 3, 4, 5, -1}));
    EXPECT_EQ(PixelAt(Main(), 21, 7), 0u);
    // The turn mirrors the part within itself: the row shows columns 5 to 2, and the columns of
    // the graph outside the part stay out of it.
    ASSERT_EQ(DrawGraphPartAtF(20.f, 14.f, 2, 0, 4, 3, graph_, 0, 1, 0), 0);
    EXPECT_EQ(Row(15, 19, 25), Columns({-1, 5, 4, 3, 2, -1}));
    EXPECT_EQ(GetGraphHandleCount(), handles);
}

TEST_P(Draw3, RotatedScaledWithoutAngle) {
    struct Case {
        double scaleX;
        int turnX;
        std::vector<int> row;  // columns seen from x = 9
    } cases[] = {
        {1.0, 0, {-1, 0, 1, 2, 3, 4, 5, 6, 7, -1}},
        {1.0, 1, {-1, 7, 6, 5, 4, 3, 2, 1, 0, -1}},
        {2.0, 0, {-1, 0, 0, 1, 1, 2, 2, 3, 3, 4}},
        {2.0, 1, {-1, 7, 7, 6, 6, 5, 5, 4, 4, 3}},
    };
    for (const Case& c : cases) {
        // Moving x with the scale keeps the left edge at 10 in every case: at scale 2 the centre
        // is at 14, and 14 - 2 x 2 = 10. The 16-pixel picture then runs past the ten pixels
        // compared, which is why those rows end in column 4, or 3 when turned, instead of -1.
        Clear();
        // The centre (2, 3) lands on (10 + 2 x scale, 13).
        const int x = 10 + static_cast<int>(2 * c.scaleX);
        ASSERT_EQ(DrawGraphRotatedScaledXY(x, 13, 2, 3, c.scaleX, 1.0, 0.0, graph_, 0, c.turnX, 0), 0);
        std::vector<uint32_t> want;
        for (int col : c.row) want.push_back(col < 0 ? 0u : Column(col));
        EXPECT_EQ(Row(12, 9, 19), want) << c.scaleX << " " << c.turnX;
        // The vertical scale is 1 throughout, so the top edge is 13 - 3 = 10: row 9 is clear and
        // row 10 is drawn.
        EXPECT_EQ(PixelAt(Main(), 11, 9), 0u);
        EXPECT_NE(PixelAt(Main(), 11, 10), 0u);
    }
}

TEST_P(Draw3, QuarterTurnScaledMapsColumnsToRows) {
    // A quarter turn about the top-left, scale 2 x 1: the graph's column c
    // lands on rows 2c and 2c + 1 below (30, 10), to the left of x = 30;
    // corners built here move up by the half-pixel offset when it applies.
    const int top = 10 - (IsHalfPixelOffsetFree() ? 0 : 1);
    ASSERT_EQ(DrawGraphRotatedScaledXY(30, 10, 0, 0, 2.0, 1.0, 3.14159265358979 / 2, graph_, 0, 0, 0), 0);
    // x = 26 lies inside the turned picture, whose 8 rows extend to the left from x = 30. With top
    // = 10, column 3 is expected on rows 16 and 17.
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(PixelAt(Main(), 26, top + 2 * c), Column(c)) << c;
        EXPECT_EQ(PixelAt(Main(), 26, top + 1 + 2 * c), Column(c)) << c;
    }
    // Eight columns at scale 2 fill 16 rows, so the rows just before top and just after top + 15
    // must be clear, as must a point to the right of the pivot.
    EXPECT_EQ(PixelAt(Main(), 26, top - 1), 0u);
    EXPECT_EQ(PixelAt(Main(), 26, top + 16), 0u);
    EXPECT_EQ(PixelAt(Main(), 32, 16), 0u);
}

TEST_P(Draw3, AxisAlignedQuadEqualsTheStretchedDraw) {
    // The stretched draw serves as the reference. The quadrangle names the same rectangle by its
    // corners, clockwise from the top left, and the compared row includes two clear pixels on
    // either side.
    ASSERT_EQ(DrawGraphStretched(10, 10, 26, 18, graph_, 0), 0);
    const std::vector<uint32_t> stretched = Row(14, 8, 28);
    Clear();
    ASSERT_EQ(DrawGraphQuadF(10.f, 10.f, 26.f, 10.f, 26.f, 18.f, 10.f, 18.f, graph_, 0), 0);
    EXPECT_EQ(Row(14, 8, 28), stretched);
    EXPECT_EQ(DrawGraphQuadF(0, 0, 1, 0, 1, 1, 0, 1, -5, 0), -1);
    // Corners beyond the int range (and at its edge) draw nothing and stay defined.
    for (const float far : {3e9f, 2147483520.f, -3e9f, -2147483648.f}) {
        Clear();
        DrawGraphQuadF(-far, -far, far, -far, far, far, -far, far, graph_, 0);
        DrawGraphQuadF(far, far, far, far, far, far, far, far, graph_, 0);
    }
}

TEST_P(Draw3, BlendImageIsSetForOneDrawOnly) {
    const int blend = CreateGraphOfSize(8, 8, 0);
    ASSERT_EQ(FillGraphWithColor(blend, 255, 255, 255, 255), 0);
    // Starts from no blend image, so the -1 expected after the draw is the restored setting.
    ASSERT_EQ(SetBlendImageShort(-1, 0, 0), 0);
    ASSERT_EQ(DrawGraphWithBlendImage(10, 10, graph_, 0, blend, 128, 64), 0);
    EXPECT_EQ(GraphicsDrawState.blendImage, -1);

    // With a blend image already set, a draw that fails on its own blend handle must leave both
    // that image and its two parameters in place.
    ASSERT_EQ(SetBlendImageShort(blend, 10, 20), 0);
    EXPECT_EQ(GraphicsDrawState.blendImage, blend);
    EXPECT_EQ(DrawGraphWithBlendImage(10, 10, graph_, 0, 9999, 1, 2), -1);  // no such blend graph
    EXPECT_EQ(GraphicsDrawState.blendImage, blend);
    EXPECT_EQ(GraphicsDrawState.blendImageParams[0], 10);
    EXPECT_EQ(GraphicsDrawState.blendImageParams[1], 20);
    SetBlendImageShort(-1, 0, 0);
}

TEST_P(Draw3, PolygonAndVertexListDrawNothingInSoftware) {
    const GraphDrawVertex corners[4] = {{10, 10, 0, 0}, {18, 10, 1, 0}, {10, 18, 0, 1}, {18, 18, 1, 1}};
    Vertex2DPolygon polygon{1, corners, graph_, 0};
    // The polygon call reports success although no pixel changes; a handle that names no graph
    // still fails. The screen is checked once, at the end of the test, for all the calls together.
    EXPECT_EQ(DrawGraphPolygon2D(&polygon), 0);
    polygon.graph = 9999;
    EXPECT_EQ(DrawGraphPolygon2D(&polygon), -1);

    DrawVertex2D vertices[3] = {};
    vertices[1].x = 20, vertices[2].y = 20;
    SetDrawBrightRGB(128, 128, 128);
    // Here -5 is accepted as a graph argument while 9999 is refused, unlike DrawGraphQuadF, which
    // fails on -5.
    EXPECT_EQ(DrawVertexList2D(vertices, 3, 4, -5, 0), 0);
    EXPECT_EQ(DrawVertexList2D(vertices, 3, 4, graph_, 0), 0);
    EXPECT_EQ(DrawVertexList2D(vertices, 3, 4, 9999, 0), -1);
    // Full brightness is put back so that the dimmed setting does not carry over into later draws.
    SetDrawBrightRGB(255, 255, 255);
    for (int y = 0; y < Main().Height; ++y)
        for (int x = 0; x < Main().Width; ++x) ASSERT_EQ(PixelAt(Main(), x, y), 0u) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Depths, Draw3, ::testing::Values(16, 32));

}  // namespace
