// The Direct3D 9 image draws' vertices as they stand in the batch (or in the
// quadrangle grid), and the pixels of plain copies.
#include "RendererFixture.h"
#include "DdsFile.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Draw.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Target.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace D3D9DrawTest {
namespace ImageTableTest {
namespace {

using namespace VoDov;
using D3D11DrawTest::MakeGraph;
using D3D11DrawTest::MakeImage;

// Calls the Direct3D 9 draw functions directly and checks the return code and the vertices each
// call leaves behind. The fixture starts a 320 x 240 screen and makes one gradient graph. A test
// then empties the shared vertex batch, issues a draw, and copies the newest vertices out as TV
// records to compare with worked-out corners. The order matters: the batch, the draw-call counter
// and the blend selection are global, so a draw not preceded by a flush would be mixed with older
// vertices. Where positions alone cannot prove the result, the screen is read back and compared
// pixel by pixel.
struct TV {
    float x, y;
    uint32_t colour;
    float u, v, bu, bv;
};

// The batch's last n vertices.
std::vector<TV> Batched(int n) {
    // The batch holds one vertex layout at a time, and its kind fixes the stride: 20 bytes without
    // texture coordinates, 28 with one pair, 40 with two. The offsets below must change together
    // with these sizes.
    const int kind = D3D9VertexBatch.TextureKind;
    const int stride = kind == 2 ? 40 : kind == 1 ? 28 : 20;
    std::vector<TV> out;
    // WritePosition is one past the newest vertex, so stepping back n strides finds the first one
    // wanted. With 6 vertices of kind 1 that is 168 bytes. The caller must not ask for more
    // vertices than were added since the last flush.
    const uint8_t* at = D3D9VertexBatch.WritePosition - size_t(n) * stride;
    for (int i = 0; i < n; ++i, at += stride) {
        // Zeroed first, so coordinates that the current layout does not carry read as 0.
        TV v{};
        std::memcpy(&v.x, at, 4);
        std::memcpy(&v.y, at + 4, 4);
        std::memcpy(&v.colour, at + 16, 4);
        if (kind == 1) {
            std::memcpy(&v.u, at + 20, 4);
            std::memcpy(&v.v, at + 24, 4);
        } else if (kind == 2) {
            // In the two-texture layout the blend pair comes before the graph's own pair, and the
            // four bytes after the colour are skipped.
            std::memcpy(&v.bu, at + 24, 4);
            std::memcpy(&v.bv, at + 28, 4);
            std::memcpy(&v.u, at + 32, 4);
            std::memcpy(&v.v, at + 36, 4);
        }
        out.push_back(v);
    }
    return out;
}

// Gives every texel of a 100 x 50 image its own opaque colour, so a shift by a single texel shows.
// Red reaches 99 * 2 + 5 = 203 and green 49 * 4 + 3 = 199, so neither spills into the neighbouring
// channel. No texel is black, which keeps the picture distinct from the cleared screen.
uint32_t Gradient(int x, int y) { return 0xFF000000u | uint32_t(x * 2 + 5) << 16 | uint32_t(y * 4 + 3) << 8 | 0x40u; }

class D3D9Images : public RendererFixture {
protected:
    void SetUp() override {
        RendererFixture::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked again
        // here before a device is used.
        if (IsSkipped()) return;
        ASSERT_TRUE(Start(Renderer::Direct3D9, 32, 320, 240));
        // Textures of power-of-two sides: a 100 x 50 graph lies in 128 x 64.
        GraphicsSystem.pow2TexturesRequired = 1;
        // Made after the power-of-two setting, which decides the texture size. The picture then
        // ends at 100 / 128 = 50 / 64 = 0.78125 in both directions, the number that recurs in the
        // expected coordinates.
        handle = MakeGraph(100, 50, Gradient, false);
        ASSERT_GE(handle, 0);
        graph = GetGraphEntry(handle);
        ASSERT_NE(graph, nullptr);
        // The tests read back exactly six vertices for this graph, which holds only while it lies
        // in a single tile.
        ASSERT_EQ(graph->pieceCount, 1);
        ASSERT_EQ(graph->pieces[0].tile->textureWidth, 128);
        ASSERT_EQ(graph->pieces[0].tile->textureHeight, 64);
        SetDrawSamplingMode(0);
    }
    // Draws out whatever is pending, so that VertexCount and the last vertices belong to the next
    // draw alone.
    void Empty() { G_D3D9_FlushVertices(0); }
    // A graph of 96 x 50 in two tiles, 64 and 32 texels wide.
    int TwoTiles() {
        GraphLoadParams params;
        InitGraphLoadParams(&params);
        // A limit of 64 splits the width of 96 into 64 + 32, while the height of 50 still fits in
        // one row of tiles.
        params.createParams.maxTextureSize = 64;
        BASEIMAGE image = MakeImage(96, 50, Gradient, false);
        const int h = CreateGraphFromBaseImagesWithParams(&params, 0, -1, &image, nullptr, 1, 0);
        // The image belongs to this helper, so it is released whether or not the graph could be
        // made.
        FreeImageBuffer(&image);
        return h;
    }
    int handle = -1;
    GraphHandleData* graph = nullptr;
};

TEST_F(D3D9Images, AtAPositionEachTexelLandsOnItsPixel) {
    Empty();
    ASSERT_EQ(G_D3D9_DrawGraph(10, 20, 10.0f, 20.0f, graph, nullptr, 0, 1), 0);
    ASSERT_EQ(D3D9VertexBatch.TextureKind, 1);
    ASSERT_EQ(D3D9VertexBatch.VertexCount, 6);
    const auto v = Batched(6);
    // The order is top-left, top-right, bottom-left, then bottom-right, bottom-left, top-right.
    // Direct3D 9 puts pixel centres on whole coordinates, so the quad moves by half a pixel: 10 -
    // 0.5 = 9.5 on the left and 10 + 100 - 0.5 = 109.5 on the right.
    const float want[6][4] = {{9.5f, 19.5f, 0, 0},           {109.5f, 19.5f, 0.78125f, 0},
                              {9.5f, 69.5f, 0, 0.78125f},    {109.5f, 69.5f, 0.78125f, 0.78125f},
                              {9.5f, 69.5f, 0, 0.78125f},    {109.5f, 19.5f, 0.78125f, 0}};
    for (int i = 0; i < 6; ++i) {
        // Positions are halves, which a float holds exactly, so they are compared without
        // tolerance; the texture coordinates are allowed rounding.
        EXPECT_EQ(v[i].x, want[i][0]) << i;
        EXPECT_EQ(v[i].y, want[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].u, want[i][2]) << i;
        EXPECT_FLOAT_EQ(v[i].v, want[i][3]) << i;
    }
    EXPECT_EQ(v[0].colour, D3D9DrawColor);
    EXPECT_EQ(v[3].colour, D3D9DrawColor);

    // Clipped at the top-left: the texture coordinates move with the corner.
    Empty();
    // The half-pixel shift comes before the clip here. The left edge stands at -10.5 and is cut at
    // 0, which removes 10.5 texels, and the top loses 5.5 in the same way. The far corner is
    // untouched: -10 + 100 - 0.5 = 89.5.
    ASSERT_EQ(G_D3D9_DrawGraph(-10, -5, -10.0f, -5.0f, graph, nullptr, 0, 1), 0);
    const auto c = Batched(6);
    EXPECT_EQ(c[0].x, 0.0f);
    EXPECT_EQ(c[0].y, 0.0f);
    EXPECT_FLOAT_EQ(c[0].u, 10.5f / 128);
    EXPECT_FLOAT_EQ(c[0].v, 5.5f / 64);
    EXPECT_EQ(c[3].x, 89.5f);
    EXPECT_EQ(c[3].y, 44.5f);
    EXPECT_FLOAT_EQ(c[3].u, 0.78125f);
    EXPECT_FLOAT_EQ(c[3].v, 0.78125f);

    // Entirely outside: 0 and no vertex.
    Empty();
    // One graph starts right of the 320-pixel screen, the other ends at -60 + 50 = -10, above it.
    // Having nothing visible counts as success, unlike the refusals that return -1.
    EXPECT_EQ(G_D3D9_DrawGraph(400, 20, 400.0f, 20.0f, graph, nullptr, 0, 1), 0);
    EXPECT_EQ(G_D3D9_DrawGraph(10, -60, 10.0f, -60.0f, graph, nullptr, 0, 1), 0);
    EXPECT_EQ(D3D9VertexBatch.VertexCount, 0);
}

TEST_F(D3D9Images, StretchedDrawsClipHalfAPixelOutAndMirror) {
    Empty();
    // The graph is doubled to 200 x 100. The stretched draw clips at 0 first and shifts
    // afterwards, so the cut edge lies at -0.5 rather than at 0 as in the plain draw. Ten screen
    // pixels are cut, which is 5 texels: 5 / 128 = 10 / 256 across and 5 / 64 = 10 / 128 down.
    ASSERT_EQ(G_D3D9_DrawGraphStretched(-10, -10, 190, 90, -10.0f, -10.0f, 190.0f, 90.0f, graph, nullptr, 0, 1), 0);
    const auto v = Batched(6);
    EXPECT_EQ(v[0].x, -0.5f);
    EXPECT_EQ(v[0].y, -0.5f);
    EXPECT_FLOAT_EQ(v[0].u, 10.0f / 256);
    EXPECT_FLOAT_EQ(v[0].v, 10.0f / 128);
    EXPECT_EQ(v[3].x, 189.5f);
    Empty();
    // Swapped corners mirror the picture by position: the first vertex keeps texture coordinate 0
    // but stands at the right and bottom, 210 - 0.5 and 120 - 0.5.
    ASSERT_EQ(G_D3D9_DrawGraphStretched(210, 120, 10, 20, 210.0f, 120.0f, 10.0f, 20.0f, graph, nullptr, 0, 1), 0);
    const auto m = Batched(6);
    EXPECT_EQ(m[0].x, 209.5f);
    EXPECT_EQ(m[0].y, 119.5f);
    EXPECT_EQ(m[0].u, 0.0f);
    EXPECT_EQ(m[0].v, 0.0f);
    EXPECT_EQ(m[3].x, 9.5f);
    EXPECT_EQ(m[3].y, 19.5f);
    // A width or height of zero is an error, not an empty success.
    EXPECT_EQ(G_D3D9_DrawGraphStretched(10, 20, 10, 90, 10.0f, 20.0f, 10.0f, 90.0f, graph, nullptr, 0, 1), -1);
    EXPECT_EQ(G_D3D9_DrawGraphStretched(10, 20, 90, 20, 10.0f, 20.0f, 90.0f, 20.0f, graph, nullptr, 0, 1), -1);
}

TEST_F(D3D9Images, TilesMeetWithoutAGap) {
    const int tiled = TwoTiles();
    ASSERT_GE(tiled, 0);
    GraphHandleData* g = GetGraphEntry(tiled);
    ASSERT_EQ(g->pieceCount, 2);
    Empty();
    const int before = GraphicsDrawCallCount;
    ASSERT_EQ(G_D3D9_DrawGraph(10, 20, 10.0f, 20.0f, g, nullptr, 0, 1), 0);
    // The first tile's quad was drawn when the second tile's texture came.
    EXPECT_EQ(GraphicsDrawCallCount, before + 1);
    // Only the second tile's quad is still pending. It must begin where the first one ends, at 10
    // - 0.5 + 64 = 73.5, and finish at 10 + 96 - 0.5 = 105.5.
    ASSERT_EQ(D3D9VertexBatch.VertexCount, 6);
    const auto second = Batched(6);
    EXPECT_EQ(second[0].x, 10 - 0.5f + 64);
    EXPECT_EQ(second[1].x, 105.5f);
    // On the screen: every texel on its pixel, the seam included, whole or clipped.
    for (const auto& [x, y] : {std::pair{10, 20}, {-7, -3}, {250, 200}}) {
        ClearTargetScreenWhole();
        ASSERT_EQ(DrawGraphAt(x, y, tiled, 0), 0);
        const std::vector<uint32_t> screen = ReadScreen(320, 240);
        ASSERT_EQ(screen.size(), 320u * 240u);
        int wrong = 0;
        for (int py = 0; py < 240; ++py)
            for (int px = 0; px < 320; ++px) {
                const int gx = px - x, gy = py - y;
                // Maps the screen pixel back to its texel. Pixels outside the graph must still be
                // black, so a draw that spills over its edge fails too. Alpha is masked off
                // because the screen values are compared as plain colour.
                const uint32_t want = gx >= 0 && gy >= 0 && gx < 96 && gy < 50 ? Gradient(gx, gy) & 0xFFFFFF : 0;
                // The short-circuit counts mismatches only, and just the first is printed, so a
                // shifted picture does not flood the log with thousands of lines.
                if (screen[size_t(py) * 320 + px] != want && wrong++ == 0)
                    ADD_FAILURE() << "at " << x << ", " << y << ": pixel (" << px << ", " << py << ") "
                                  << std::hex << screen[size_t(py) * 320 + px] << " for " << want;
            }
        EXPECT_EQ(wrong, 0) << x << ", " << y;
    }
}

TEST_F(D3D9Images, BlendCoordinatesFollowTheGraphsOwnPixels) {
    BASEIMAGE ramp = MakeImage(100, 50, [](int x, int) { return 0xFF000000u | uint32_t(x) * 0x010101u; }, false);
    GraphLoadParams params;
    InitGraphLoadParams(&params);
    params.createParams.blendImage = 1;
    const int blendHandle = CreateGraphFromBaseImagesWithParams(&params, 0, -1, &ramp, nullptr, 1, 0);
    FreeImageBuffer(&ramp);
    ASSERT_GE(blendHandle, 0);
    GraphHandleData* blend = GetGraphEntry(blendHandle);
    ASSERT_EQ(blend->pieces[0].tile->textureWidth, 128);
    // Selecting the blend graph is global state, separate from the blend argument of each draw. It
    // stays in force until it is cleared at the end of the test.
    ASSERT_EQ(SetBlendImageGraph(blendHandle, 0, 128), 0);
    Empty();
    ASSERT_EQ(G_D3D9_DrawGraph(10, 20, 10.0f, 20.0f, graph, blend, 1, 1), 0);
    ASSERT_EQ(D3D9VertexBatch.TextureKind, 2);
    const auto v = Batched(6);
    EXPECT_EQ(v[0].bu, 0.0f);
    EXPECT_EQ(v[0].bv, 0.0f);
    // The blend pair spans the graph's 100 x 50 pixels, measured in the blend texture of 128
    // texels' width.
    EXPECT_FLOAT_EQ(v[1].bu, 100.0f / 128);
    EXPECT_EQ(v[1].bv, 0.0f);
    EXPECT_FLOAT_EQ(v[1].u, 0.78125f);
    Empty();
    // Doubling the size on screen leaves the blend coordinates as they were: they still end at 100
    // / 128 and 50 / 64, so the blend picture stretches along with the graph.
    ASSERT_EQ(G_D3D9_DrawGraphStretched(10, 20, 210, 120, 10.0f, 20.0f, 210.0f, 120.0f, graph, blend, 1, 1), 0);
    const auto s = Batched(6);
    EXPECT_EQ(s[1].x, 209.5f);
    EXPECT_FLOAT_EQ(s[1].bu, 100.0f / 128);
    EXPECT_FLOAT_EQ(s[2].bv, 50.0f / 64);
    // The blend texture is set but no blend graph is given: nothing drawn.
    Empty();
    // The blend flag is 1 with a null blend graph; both draws must refuse before adding a vertex.
    EXPECT_EQ(G_D3D9_DrawGraph(10, 20, 10.0f, 20.0f, graph, nullptr, 1, 1), -1);
    EXPECT_EQ(G_D3D9_DrawGraphStretched(10, 20, 210, 120, 10.0f, 20.0f, 210.0f, 120.0f, graph, nullptr, 1, 1), -1);
    EXPECT_EQ(D3D9VertexBatch.VertexCount, 0);
    // A free quadrangle with the blend graph set: corners truncated, an
    // upright rectangle goes to the stretched draw.
    ASSERT_EQ(G_D3D9_DrawGraphQuad(10.7f, 20.2f, 110.3f, 20.9f, 10.1f, 70.8f, 110.6f, 70.2f, graph, blend, 1, 0), 0);
    const auto q = Batched(6);
    EXPECT_EQ(q[0].x, 9.5f);
    EXPECT_EQ(q[0].y, 19.5f);
    EXPECT_EQ(q[3].x, 109.5f);
    // A turned quadrangle through the two affine maps.
    Empty();
    // A diamond has no upright edges, so the stretched draw cannot take it. Its corners are still
    // shifted by half a pixel: 60 becomes 59.5 and 120 becomes 119.5.
    ASSERT_EQ(G_D3D9_DrawGraphQuad(60, 20, 110, 70, 10, 70, 60, 120, graph, blend, 1, 0), 0);
    const auto t = Batched(6);
    EXPECT_EQ(t[0].x, 59.5f);
    EXPECT_EQ(t[0].y, 19.5f);
    EXPECT_EQ(t[3].x, 59.5f);
    EXPECT_EQ(t[3].y, 119.5f);
    EXPECT_EQ(t[1].colour, D3D9DrawColor);
    // Clears the global selection so that it does not outlast the test.
    SetBlendImageGraph(-1, 0);
}

TEST_F(D3D9Images, FreeQuadranglesTakeTwoTrianglesOrAGrid) {
    Empty();
    ASSERT_EQ(G_D3D9_DrawGraphQuad(10, 20, 110, 20, 10, 70, 110, 70, graph, nullptr, 0, 0), 0);
    ASSERT_EQ(D3D9VertexBatch.VertexCount, 6);
    // Without a blend graph the corners stay unshifted, and the texture coordinates are pulled in
    // by a sixteenth of a texel on each side instead.
    const float u0 = 0.0625f / 128, u1 = 0.78125f - 0.0625f / 128, v0 = 0.0625f / 64, v1 = 0.78125f - 0.0625f / 64;
    const float want[6][4] = {{10, 20, u0, v0}, {110, 20, u1, v0}, {10, 70, u0, v1},
                              {110, 70, u1, v1}, {10, 70, u0, v1}, {110, 20, u1, v0}};
    const auto p = Batched(6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(p[i].x, want[i][0]) << i;
        EXPECT_EQ(p[i].y, want[i][1]) << i;
        EXPECT_FLOAT_EQ(p[i].u, want[i][2]) << i;
        EXPECT_FLOAT_EQ(p[i].v, want[i][3]) << i;
    }
    // Mirrored: top-left, bottom-left, top-right, bottom-right, top-right, bottom-left.
    Empty();
    ASSERT_EQ(G_D3D9_DrawGraphQuad(110, 20, 10, 20, 110, 70, 10, 70, graph, nullptr, 0, 0), 0);
    const auto m = Batched(6);
    // The changed vertex order makes both triangles turn the same way on screen as in the
    // unmirrored quad.
    const float mirrored[6][3] = {{110, 20, u0}, {110, 70, u0}, {10, 20, u1}, {10, 70, u1}, {10, 20, u1}, {110, 70, u0}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(m[i].x, mirrored[i][0]) << i;
        EXPECT_EQ(m[i].y, mirrored[i][1]) << i;
        EXPECT_FLOAT_EQ(m[i].u, mirrored[i][2]) << i;
    }
    // Less than a pixel from a parallelogram: still two triangles.
    Empty();
    // Reset by hand, so that a count left by an earlier grid cannot be mistaken for one made here.
    D3D9GridIndexCount = 0;
    // A true parallelogram would have its last corner at (110.5, 70.4), that is top-right plus
    // bottom-left minus top-left. The given (110.2, 70.3) misses by 0.3 and 0.1.
    ASSERT_EQ(G_D3D9_DrawGraphQuad(10, 20, 110.5f, 20, 10, 70.4f, 110.2f, 70.3f, graph, nullptr, 0, 0), 0);
    EXPECT_EQ(D3D9VertexBatch.VertexCount, 6);
    EXPECT_EQ(D3D9GridIndexCount, 0);
    // A trapezoid: the 8 x 8 grid, drawn at once.
    Empty();
    const int before = GraphicsDrawCallCount;
    // Here the parallelogram's corner would be (110, 80), and (130, 90) is far from it, so two
    // triangles would bend the picture along the diagonal. The grid bypasses the batch, which
    // stays empty while the draw count rises at once.
    ASSERT_EQ(G_D3D9_DrawGraphQuad(10, 20, 110, 30, 10, 70, 130, 90, graph, nullptr, 0, 0), 0);
    EXPECT_EQ(D3D9VertexBatch.VertexCount, 0);
    EXPECT_GT(D3D9GridIndexCount, 0);
    EXPECT_EQ(GraphicsDrawCallCount, before + 1);
    EXPECT_FLOAT_EQ(D3D9QuadGrid[0].x, 10.0f);
    // Eight vertices to a side make seven steps, stored row by row: the second vertex is at 10 +
    // 100 / 7 = 24.2857 and 20 + 10 / 7 = 21.4286. Index 7 ends the top row, 56 starts the bottom
    // row and 63 is the last corner.
    EXPECT_NEAR(D3D9QuadGrid[1].x, 24.2857f, 1e-3);
    EXPECT_NEAR(D3D9QuadGrid[1].y, 21.4286f, 1e-3);
    EXPECT_NEAR(D3D9QuadGrid[63].x, 130.0f, 1e-3);
    EXPECT_NEAR(D3D9QuadGrid[63].y, 90.0f, 1e-3);
    EXPECT_EQ(D3D9QuadGrid[0].u, 0.0f);
    EXPECT_EQ(D3D9QuadGrid[0].v, 0.0f);
    // The far edge stops a thousandth of a texel short of the picture's end. That is about 7.8e-6
    // in u, so the tolerance of 1e-6 is tight enough to notice if it went missing.
    EXPECT_NEAR(D3D9QuadGrid[7].u, 0.78125f - 0.78125f / 100 * 0.001f, 1e-6);
    EXPECT_NEAR(D3D9QuadGrid[56].v, 0.78125f - 0.78125f / 50 * 0.001f, 1e-6);
    EXPECT_EQ(D3D9QuadGrid[9].colour, D3D9DrawColor);
    // Several tiles: each tile's corners mapped onto the quadrangle.
    const int tiled = TwoTiles();
    Empty();
    ASSERT_EQ(G_D3D9_DrawGraphQuad(10, 20, 110, 20, 10, 70, 110, 70, GetGraphEntry(tiled), nullptr, 0, 0), 0);
    const auto second = Batched(6);
    // The seam falls at the tile's share of the width: 64 of 96 texels over 100 pixels puts it at
    // about 76.67.
    EXPECT_FLOAT_EQ(second[0].x, 10.0f + 64.0f / 96 * 100);
    EXPECT_FLOAT_EQ(second[1].x, 110.0f);
}

TEST_F(D3D9Images, RotatedCornersFollowSizeSamplingAndPosition) {
    const int g33 = MakeGraph(3, 3, Gradient, false), g44 = MakeGraph(4, 4, Gradient, false),
              g43 = MakeGraph(4, 3, Gradient, false);
    // Each row's edges are a centre plus or minus half the scaled size. Unfiltered at scale 1, 3x3
    // centres on (20, 30), giving 20 - 1.5 = 18.5, while 4x4 centres on (19.5, 29.5) and 4x3 on
    // (20.5, 30), so the edges fall between pixels. The linear rows centre on the float position
    // minus 0.5: 20.25 gives 19.75 and a left edge of 17.75. The scaled rows centre on (19.5,
    // 29.5). In the turned row left exceeds right, because it is the picture's left side that
    // moved.
    struct Case {
        const char* what;
        int graph, ix, iy;
        float fx, fy;
        double scale, angle;
        int sampling, turnX;
        float left, right, top, bottom;  // x of TL and TR, y of TL and BL
    } cases[] = {
        {"3x3", g33, 20, 30, 20, 30, 1, 0, 0, 0, 18.5f, 21.5f, 28.5f, 31.5f},
        {"4x4", g44, 20, 30, 20, 30, 1, 0, 0, 0, 17.5f, 21.5f, 27.5f, 31.5f},
        {"4x3", g43, 20, 30, 20, 30, 1, 0, 0, 0, 18.5f, 22.5f, 28.5f, 31.5f},
        {"4x4 linear", g44, 20, 30, 20.25f, 30, 1, 0, 1, 0, 17.75f, 21.75f, 27.5f, 31.5f},
        {"3x3 linear", g33, 20, 30, 20, 30, 1, 0, 1, 0, 18.0f, 21.0f, 28.0f, 31.0f},
        {"4x3 linear", g43, 20, 30, 20, 30, 1, 0, 1, 0, 17.5f, 21.5f, 28.0f, 31.0f},
        {"4x4 fraction", g44, 20, 30, 20.3f, 30, 1, 0, 0, 0, 18.0f, 22.0f, 28.0f, 32.0f},
        {"3x3 scaled", g33, 20, 30, 20, 30, 2, 0, 0, 0, 16.5f, 22.5f, 26.5f, 32.5f},
        {"4x4 turned", g44, 20, 30, 20, 30, 2, 0, 0, 1, 23.5f, 15.5f, 25.5f, 33.5f},
    };
    for (const Case& c : cases) {
        SetDrawSamplingMode(c.sampling);
        Empty();
        ASSERT_EQ(G_D3D9_DrawRotaGraph(c.ix, c.iy, c.fx, c.fy, c.scale, c.angle, GetGraphEntry(c.graph), nullptr, 0,
                                       c.turnX, 0, 0),
                  0)
            << c.what;
        const auto v = Batched(6);
        EXPECT_FLOAT_EQ(v[0].x, c.left) << c.what;
        EXPECT_FLOAT_EQ(v[1].x, c.right) << c.what;
        EXPECT_FLOAT_EQ(v[0].y, c.top) << c.what;
        EXPECT_FLOAT_EQ(v[2].y, c.bottom) << c.what;
        // Holds for the turned row as well: turning moves the corners and leaves the texture
        // coordinates alone.
        EXPECT_EQ(v[0].u, 0.0f) << c.what;
        EXPECT_EQ(v[0].colour, D3D9DrawColor) << c.what;
    }
    // Later checks expect the unfiltered placement, and the last table row should not decide the
    // mode they run in.
    SetDrawSamplingMode(0);
    // A quarter turn: the corners go round the centre.
    Empty();
    // With y pointing down, a positive angle turns clockwise. The top-left corner, at (-1.5, -1.5)
    // from the centre (20, 30), goes to (1.5, -1.5), which is (21.5, 28.5). The tolerance is there
    // because the cosine of the rounded quarter turn is not exactly 0.
    ASSERT_EQ(G_D3D9_DrawRotaGraph(20, 30, 20, 30, 1.0, M_PI / 2, GetGraphEntry(g33), nullptr, 0, 0, 0, 0), 0);
    const auto q = Batched(6);
    EXPECT_NEAR(q[0].x, 21.5f, 1e-4);
    EXPECT_NEAR(q[0].y, 28.5f, 1e-4);
    EXPECT_NEAR(q[1].x, 21.5f, 1e-4);
    EXPECT_NEAR(q[1].y, 31.5f, 1e-4);
    EXPECT_NEAR(q[3].x, 18.5f, 1e-4);
    // The fast form: always about (fx - 0.5, fy - 0.5).
    Empty();
    // The centre is (19.5, 29.5), so the 4 x 4 corners lie at 19.5 - 2 = 17.5 and 29.5 + 2 = 31.5.
    ASSERT_EQ(G_D3D9_DrawRotaGraphFast(20, 30, 20, 30, 1.0f, 0.0f, GetGraphEntry(g44), nullptr, 0, 0, 0), 0);
    const auto f = Batched(6);
    EXPECT_EQ(f[0].x, 17.5f);
    EXPECT_EQ(f[3].y, 31.5f);
    // Refused: scale 0, and a scale or angle that is no number.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    Empty();
    GraphHandleData* g = GetGraphEntry(g44);
    EXPECT_EQ(G_D3D9_DrawRotaGraph(20, 30, 20, 30, 0.0, 0.0, g, nullptr, 0, 0, 0, 0), -1);
    EXPECT_EQ(G_D3D9_DrawRotaGraph(20, 30, 20, 30, nan, 0.0, g, nullptr, 0, 0, 0, 0), -1);
    EXPECT_EQ(G_D3D9_DrawRotaGraph(20, 30, 20, 30, 1.0, inf, g, nullptr, 0, 0, 0, 0), -1);
    // 1e300 and -1e200 are finite as doubles but lie outside the range of a float, so a check for
    // infinity on the double alone would let them through.
    EXPECT_EQ(G_D3D9_DrawRotaGraph(20, 30, 20, 30, 1e300, 0.0, g, nullptr, 0, 0, 0, 0), -1);
    EXPECT_EQ(G_D3D9_DrawRotaGraph(20, 30, 20, 30, 1.0, -1e200, g, nullptr, 0, 0, 0, 0), -1);
    EXPECT_EQ(G_D3D9_DrawRotaGraphFast(20, 30, 20, 30, 0.0f, 0.0f, g, nullptr, 0, 0, 0), -1);
    EXPECT_EQ(G_D3D9_DrawRotaGraphFast(20, 30, 20, 30, float(inf), 0.0f, g, nullptr, 0, 0, 0), -1);
    EXPECT_EQ(G_D3D9_DrawRotaGraphFast(20, 30, 20, 30, 1.0f, float(nan), g, nullptr, 0, 0, 0), -1);
    // None of the refusals may leave part of a quad behind.
    EXPECT_EQ(D3D9VertexBatch.VertexCount, 0);
}

TEST_F(D3D9Images, QuadListsGoStraightIntoTheBatch) {
    const GraphDrawVertex corners[8] = {{10, 10, 0, 0},  {50, 12, 0.5f, 0},  {8, 40, 0, 0.5f},  {52, 44, 0.5f, 0.5f},
                                        {60, 10, 0, 0},  {90, 10, 0.78f, 0}, {60, 30, 0, 0.7f}, {90, 30, 0.78f, 0.7f}};
    const Vertex2DPolygon list = {2, corners, handle, 0};
    Empty();
    // Positions and texture coordinates pass through as given, with no half-pixel shift and no
    // inset. Two quads of four corners become 2 * 6 = 12 vertices, each taking the current draw
    // colour.
    ASSERT_EQ(G_D3D9_DrawPrimitiveImage(&list, graph, nullptr), 0);
    ASSERT_EQ(D3D9VertexBatch.VertexCount, 12);
    const auto v = Batched(12);
    // The corner used for each of a quad's six vertices; the last vertex of the second quad, for
    // instance, reads corner 4 + 1 = 5.
    const int order[6] = {0, 1, 2, 3, 2, 1};
    for (int q = 0; q < 2; ++q)
        for (int i = 0; i < 6; ++i) {
            const GraphDrawVertex& c = corners[q * 4 + order[i]];
            EXPECT_EQ(v[q * 6 + i].x, c.x);
            EXPECT_EQ(v[q * 6 + i].y, c.y);
            EXPECT_EQ(v[q * 6 + i].u, c.u);
            EXPECT_EQ(v[q * 6 + i].colour, D3D9DrawColor);
        }
    const int tiled = TwoTiles();
    // The list's coordinates refer to one texture, so a graph split over two is refused.
    EXPECT_EQ(G_D3D9_DrawPrimitiveImage(&list, GetGraphEntry(tiled), nullptr), -1);
}

// A cube map has no plain picture to put on a quad: the 2-D draws refuse it
// and batch nothing, and a cube graph as the blend graph draws without it.
TEST_F(D3D9Images, ACubeGraphIsNotDrawnInTwoDimensions) {
    const std::vector<uint8_t> file = RenderTest::MakeDds(1, 8, 8, 1, true);
    GraphLoadParams params;
    InitGraphLoadParams(&params);
    const int cubeHandle = CreateGraphFromImageMemoryWithParams(&params, 0, -1, file.data(), file.size(), nullptr, 0, 1, 0);
    ASSERT_GE(cubeHandle, 0);
    GraphHandleData* cube = GetGraphEntry(cubeHandle);
    // Makes sure the loaded file really became a cube map; otherwise the refusals below would
    // prove nothing.
    ASSERT_NE(cube->image->format.cubeMap, 0);
    Empty();
    EXPECT_EQ(G_D3D9_DrawGraph(10, 20, 10.0f, 20.0f, cube, nullptr, 0, 1), -1);
    EXPECT_EQ(G_D3D9_DrawGraphStretched(0, 0, 50, 50, 0, 0, 50, 50, cube, nullptr, 0, 1), -1);
    EXPECT_EQ(G_D3D9_DrawGraphQuad(0, 0, 50, 0, 0, 50, 50, 50, cube, nullptr, 0, 0), -1);
    EXPECT_EQ(G_D3D9_DrawRotaGraph(20, 30, 20, 30, 1.0, 0.5, cube, nullptr, 0, 0, 0, 0), -1);
    EXPECT_EQ(G_D3D9_DrawRotaGraphFast(20, 30, 20, 30, 1.0f, 0.5f, cube, nullptr, 0, 0, 0), -1);
    EXPECT_EQ(D3D9VertexBatch.VertexCount, 0);
    ASSERT_EQ(SetBlendImageGraph(cubeHandle, 0, 128), 0);
    // A cube map as blend graph is dropped and the draw succeeds, whereas a null blend graph with
    // the same flag returns -1.
    EXPECT_EQ(G_D3D9_DrawGraph(10, 20, 10.0f, 20.0f, graph, cube, 1, 1), 0);
    EXPECT_EQ(D3D9Draw.BlendTexture, nullptr);
    // The selection is cleared before the cube graph it refers to is deleted.
    SetBlendImageGraph(-1, 0, 0);
    DeleteGraphHandle(cubeHandle);
}

TEST_F(D3D9Images, NothingIsDrawnWithoutADevice) {
    End();
    // The sizes and scales here are ones the draws would otherwise accept, so -1 cannot come from
    // the checks for empty sizes or a zero scale.
    EXPECT_EQ(G_D3D9_DrawGraph(0, 0, 0, 0, graph, nullptr, 0, 1), -1);
    EXPECT_EQ(G_D3D9_DrawGraphStretched(0, 0, 5, 5, 0, 0, 5, 5, graph, nullptr, 0, 1), -1);
    EXPECT_EQ(G_D3D9_DrawGraphQuad(0, 0, 5, 0, 0, 5, 5, 5, graph, nullptr, 0, 0), -1);
    EXPECT_EQ(G_D3D9_DrawGraphQuadBlended(0, 0, 5, 1, 0, 5, 5, 5, graph, nullptr, 0, 0), -1);
    EXPECT_EQ(G_D3D9_DrawRotaGraph(0, 0, 0, 0, 1.0, 0.0, graph, nullptr, 0, 0, 0, 0), -1);
    EXPECT_EQ(G_D3D9_DrawRotaGraphFast(0, 0, 0, 0, 1.0f, 0.0f, graph, nullptr, 0, 0, 0), -1);
}

}  // namespace
}  // namespace ImageTableTest
}  // namespace D3D9DrawTest
