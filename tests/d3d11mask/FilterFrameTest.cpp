// The Direct3D 11 side of the filter frame: the pass plans, the work
// textures, where each pass reads and writes, and the finishing copy.
#include "DrawFixture.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Filter.h"

#include <cstring>

namespace D3D11DrawTest {
namespace FilterFrameTest {
namespace {

using namespace VoDov;

// The screen size is shared by SetUp and GraphPixel, so what is read back has the size the screen
// was started with.
constexpr int W = 160, H = 120;

class FilterFrameD3D11 : public DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(Start(true, 32, W, H));
        // Filling with 0xFF bytes makes each cell -1, the mark of an empty one. Handles left by an
        // earlier test would otherwise look like work textures that still exist.
        std::memset(D3D11FilterWorkGraphs, 0xFF, sizeof D3D11FilterWorkGraphs);
    }
    // Builds an operation with the switch on, no blend graph and a divisor of 1; fields not named
    // here are zero. The source rectangle excludes x2 and y2, so 0 to 64 means 64 pixels.
    static GraphFilterOperation Operation(int blend, int code, int source, int destination, int x1, int y1, int x2,
                                          int y2, int destX, int destY) {
        GraphFilterOperation op{};
        op.frameSwitch = 1;
        op.blendFlag = blend;
        op.code = code;
        op.source = source;
        op.destination = destination;
        op.blendGraph = -1;
        op.x1 = x1;
        op.y1 = y1;
        op.x2 = x2;
        op.y2 = y2;
        op.divisor = 1;
        op.destX = destX;
        op.destY = destY;
        return op;
    }
    static int WidthOf(int graph) {
        GraphHandleData* g = GetGraphEntry(graph);
        // A handle without an entry gives -1, so a bad graph fails the size comparison and does
        // not crash the test.
        return g != nullptr ? g->width : -1;
    }
    static int HeightOf(int graph) {
        GraphHandleData* g = GetGraphEntry(graph);
        return g != nullptr ? g->height : -1;
    }
    // The colour of a graph's pixel as shown on the screen.
    uint32_t GraphPixel(int graph, int x, int y) {
        // Draws the graph shifted by (-x, -y), which puts the wanted pixel at the screen's origin,
        // and reads that one. The screen is cleared to black and the blend state reset first, so
        // earlier drawing cannot affect the result. Callers are left with the screen as draw
        // target.
        SetDrawTargetScreen(-2);
        SetDrawBlendState(0, 255);
        DrawFilledRect(0, 0, W, H, 0);
        DrawGraphAt(-x, -y, graph, 0);
        return ReadScreen(W, H)[0];
    }
};

TEST_F(FilterFrameD3D11, BeginPlansPassesByCode) {
    struct Case {
        int blend, code, x1, destX, passes, flag;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 1, 0},   // mono
        {0, 1, 0, 0, 2, 1},   // Gaussian
        {0, 19, 0, 0, 3, 1},  // SSAO
        {1, 1, 0, 0, 1, 0},   // a blend of code 1 is not a Gaussian
        {0, 6, 4, 0, 1, 1},   // positions differ: through work textures
        {1, 4, 0, 8, 1, 1},
    };
    for (const Case& c : cases) {
        // The rectangle is 10 pixels wide wherever it starts, so only its position against destX
        // varies. With x1 = 4 and destX = 0 the two differ and work textures are needed even for
        // one pass.
        GraphFilterOperation op = Operation(c.blend, c.code, 1, 1, c.x1, 0, c.x1 + 10, 10, c.destX, 0);
        EXPECT_EQ(GFilter_D3D11_Begin(&op), 0);
        EXPECT_EQ(op.passCount, c.passes) << c.blend << " " << c.code;
        EXPECT_EQ(op.workTargetFlag, c.flag) << c.blend << " " << c.code;
    }
}

TEST_F(FilterFrameD3D11, WorkTexturesArePowersOfTwoKeptAndRemade) {
    const int a = GFilter_D3D11_GetWorkTexture(0, 300, 200, 0);
    ASSERT_GE(a, 0);
    EXPECT_EQ(WidthOf(a), 512);
    EXPECT_EQ(HeightOf(a), 256);
    EXPECT_EQ(GFilter_D3D11_GetWorkTexture(0, 300, 200, 0), a) << "kept for the next call";
    // 257 and 129 are the smallest sizes that still round up to 512 and 256, so they share the
    // texture of 300 x 200.
    EXPECT_EQ(GFilter_D3D11_GetWorkTexture(0, 257, 129, 0), a) << "same rounded size";
    // The last argument picks the slot. Two slots of the same size must be different graphs,
    // because a pass may read one while writing the other.
    const int b = GFilter_D3D11_GetWorkTexture(0, 300, 200, 1);
    ASSERT_GE(b, 0);
    EXPECT_NE(b, a);
    // A deleted work graph empties its cell; the next call makes a new one.
    ASSERT_EQ(DeleteGraphHandle(a), 0);
    // The cell is found by the exponents of the rounded size: 512 is 2 to the 9th and 256 is 2 to
    // the 8th.
    EXPECT_EQ(D3D11FilterWorkGraphs[0][9][8][0], -1);
    const int c = GFilter_D3D11_GetWorkTexture(0, 300, 200, 0);
    ASSERT_GE(c, 0);
    EXPECT_NE(GetGraphEntry(c), nullptr);
    // Past the table: refused with its line, nothing indexed.
    EXPECT_EQ(GFilter_D3D11_GetWorkTexture(0, 131073, 4, 0), -1);
    EXPECT_NE(Log().find("作業用描画可能テクスチャの作成に失敗しました Size:262144x4"), std::string::npos);
    // The next power of two above this height does not fit a signed 32-bit integer, so the
    // rounding itself must end in a refusal.
    EXPECT_EQ(GFilter_D3D11_GetWorkTexture(0, 4, 0x7FFFFFFF, 0), -1);
}

TEST_F(FilterFrameD3D11, InPlaceFilterWritesSlotOneAndFinishCopiesBack) {
    const int graph = CreateDrawableGraph(64, 32, 1);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(FillGraphWithColor(graph, 10, 20, 30, 255), 0);
    GraphFilterOperation op = Operation(0, 6, graph, graph, 0, 0, 64, 32, 0, 0);
    ASSERT_EQ(GFilter_D3D11_Begin(&op), 0);
    ASSERT_EQ(op.passCount, 1);
    int source = graph, destination = graph;
    // The handles go in as the wanted source and destination and may come back replaced. Here the
    // graph is both, and a texture cannot be read and written in the same draw, so the destination
    // becomes a work texture; 64 x 32 gives the exponents 6 and 5.
    ASSERT_EQ(GFilter_D3D11_PassTargets(&op, &source, &destination), 0);
    EXPECT_EQ(source, graph);
    EXPECT_EQ(destination, D3D11FilterWorkGraphs[0][6][5][1]) << "a slot-1 work texture of the texture's size";
    // What the pass would have drawn, then the finish.
    ASSERT_EQ(FillGraphWithColor(destination, 200, 100, 50, 255), 0);
    // The last argument is the result of the final pass. With -1 the graph keeps its 10, 20, 30,
    // and only the second call with 0 brings the work texture's colour over.
    EXPECT_EQ(GFilter_D3D11_Finish(&op, destination, -1), 0);
    EXPECT_EQ(GraphPixel(graph, 5, 5), 0x0A141Eu) << "a failed pass copies nothing";
    EXPECT_EQ(GFilter_D3D11_Finish(&op, destination, 0), 0);
    EXPECT_EQ(GraphPixel(graph, 5, 5), 0xC86432u);
    EXPECT_EQ(GraphPixel(graph, 63, 31), 0xC86432u);
}

TEST_F(FilterFrameD3D11, TwoPassPlanWritesSlotZeroThenTheDestination) {
    const int source = CreateDrawableGraph(64, 64, 1);
    const int target = CreateDrawableGraph(64, 64, 1);
    ASSERT_GE(source, 0);
    ASSERT_GE(target, 0);
    GraphFilterOperation op = Operation(0, 1, source, target, 0, 0, 64, 64, 0, 0);
    ASSERT_EQ(GFilter_D3D11_Begin(&op), 0);
    ASSERT_EQ(op.passCount, 2);
    int passSource = source, passDestination = target;
    op.passIndex = 0;
    ASSERT_EQ(GFilter_D3D11_PassTargets(&op, &passSource, &passDestination), 0);
    EXPECT_EQ(passSource, source);
    EXPECT_EQ(passDestination, D3D11FilterWorkGraphs[0][6][6][0]);
    op.passIndex = 1;
    // The output of the first pass becomes the input of the second, both in the operation and in
    // the local handle. The final target still stands in op.destination.
    op.source = passSource = passDestination;
    ASSERT_EQ(GFilter_D3D11_PassTargets(&op, &passSource, &passDestination), 0);
    EXPECT_EQ(passDestination, target);
    // The last pass wrote the destination itself: nothing to copy.
    op.source = source;
    op.destination = target;
    const int calls = GraphicsDrawCallCount;
    EXPECT_EQ(GFilter_D3D11_Finish(&op, target, 0), 0);
    // An unchanged draw counter shows that no copy was drawn, which a comparison of pixels could
    // not tell.
    EXPECT_EQ(GraphicsDrawCallCount, calls);
}

TEST_F(FilterFrameD3D11, SubImageSourceIsCopiedIntoAWorkTextureFirst) {
    const int big = CreateDrawableGraph(128, 128, 1);
    ASSERT_GE(big, 0);
    ASSERT_EQ(FillGraphWithColor(big, 0, 0, 0, 255), 0);
    ASSERT_EQ(FillGraphRectWithColor(big, 20, 20, 40, 30, 90, 180, 45, 255), 0);
    // The part begins at (20, 20) inside the larger texture, so its pixels do not start at the
    // texture's origin. Its size of 40 x 30 rounds up to a 64 x 32 work texture in slot 0.
    const int part = CreateSubGraph(20, 20, 40, 30, big);
    ASSERT_GE(part, 0);
    const int target = CreateDrawableGraph(64, 64, 1);
    ASSERT_GE(target, 0);
    GraphFilterOperation op = Operation(0, 6, part, target, 0, 0, 40, 30, 0, 0);
    ASSERT_EQ(GFilter_D3D11_Begin(&op), 0);
    int passSource = part, passDestination = target;
    ASSERT_EQ(GFilter_D3D11_PassTargets(&op, &passSource, &passDestination), 0);
    EXPECT_NE(passSource, part);
    EXPECT_EQ(passSource, D3D11FilterWorkGraphs[0][6][5][0]);
    EXPECT_EQ(passDestination, target);
    EXPECT_EQ(WidthOf(passSource), 64);
    EXPECT_EQ(HeightOf(passSource), 32);
    // The copy holds the sub-image at its own origin.
    EXPECT_EQ(GraphPixel(passSource, 0, 0), 0x5AB42Du);
    // This is the last pixel of the 40 x 30 part; the colour 90, 180, 45 is 0x5AB42D.
    EXPECT_EQ(GraphPixel(passSource, 39, 29), 0x5AB42Du);
}

// The whole frame with the archive's pass-through shader: an in-place
// filter at a shifted position reads the source and lands in the destination.
TEST_F(FilterFrameD3D11, CopyShaderRunsThroughTheWholeFrame) {
    // The slot caches the shader handle. At -1 the first call loads the shader and stores it, and
    // the second call returns the stored one.
    int32_t slot = -1;
    const int copy = GFilter_D3D11_ShaderInSlot(&slot, "Copy.pso");
    ASSERT_GE(copy, 0);
    EXPECT_EQ(GFilter_D3D11_ShaderInSlot(&slot, "Copy.pso"), copy) << "loaded once";
    const int graph = CreateDrawableGraph(64, 64, 1);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(FillGraphWithColor(graph, 0, 0, 0, 255), 0);
    ASSERT_EQ(FillGraphRectWithColor(graph, 0, 0, 16, 16, 250, 10, 10, 255), 0);
    // Copy (0, 0)-(16, 16) onto (32, 32) of the same graph.
    GraphFilterOperation op = Operation(0, 6, graph, graph, 0, 0, 16, 16, 32, 32);
    ASSERT_EQ(GFilter_D3D11_Begin(&op), 0);
    EXPECT_EQ(op.workTargetFlag, 1);
    int passSource = graph, passDestination = graph, last = -1;
    for (op.passIndex = 0; op.passIndex < op.passCount; ++op.passIndex) {
        ASSERT_EQ(GFilter_D3D11_PassTargets(&op, &passSource, &passDestination), 0);
        // The draw takes its graphs from the operation, so the handles chosen for this pass are
        // written into it before DrawPass. Afterwards the pass's output becomes the source for a
        // following pass.
        op.source = passSource;
        op.destination = passDestination;
        last = GFilter_D3D11_DrawPass(copy, &op, 0, 1, -1, 0, nullptr, -1, 0);
        passSource = passDestination;
    }
    EXPECT_EQ(last, 0);
    EXPECT_NE(passDestination, graph) << "through a work texture";
    // The loop left work handles in the operation. Both fields must name the graph again, or
    // Finish would not copy the result back to it.
    op.source = op.destination = graph;
    EXPECT_EQ(GFilter_D3D11_Finish(&op, passDestination, last), 0);
    // The square was copied to 32 to 47 on both axes, so (40, 40) lies inside it. The original at
    // (5, 5) must survive, and (20, 20) between the two stays black.
    EXPECT_EQ(GraphPixel(graph, 40, 40), 0xFA0A0Au);
    EXPECT_EQ(GraphPixel(graph, 5, 5), 0xFA0A0Au);
    EXPECT_EQ(GraphPixel(graph, 20, 20), 0u);
}

TEST_F(FilterFrameD3D11, MissingShaderLogsItsName) {
    int32_t slot = -1;
    EXPECT_EQ(GFilter_D3D11_ShaderInSlot(&slot, "NoSuchFilter.pso"), -1);
    // A failed load leaves the slot at -1, so no invalid handle is kept as if the shader had been
    // loaded.
    EXPECT_EQ(slot, -1);
    EXPECT_NE(Log().find("フィルター用シェーダーの作成に失敗しました NoSuchFilter.pso"), std::string::npos);
    GraphFilterOperation op = Operation(0, 6, -2, -2, 0, 0, 8, 8, 0, 0);
    EXPECT_EQ(GFilter_D3D11_DrawPass(12345, &op, 0, 1, -1, 0, nullptr, -1, 0), -1);
}

// A filter whose shader the archive holds runs through the whole frame: an
// in-place invert lands back in the graph.
TEST_F(FilterFrameD3D11, FilterWithItsShaderRunsInPlace) {
    const int graph = CreateDrawableGraph(32, 32, 1);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(FillGraphWithColor(graph, 30, 60, 90, 255), 0);
    EXPECT_EQ(ApplyGraphFilter(graph, 6), 0);
    // If the shader were missing, this line would name the cause directly, apart from the wrong
    // pixels that would follow.
    EXPECT_EQ(Log().find("フィルター用シェーダーの作成に失敗しました Invert.pso"), std::string::npos);
    // Each part becomes 255 minus its old value: 30, 60, 90 turn into 225, 195, 165, which is
    // 0xE1C3A5.
    EXPECT_EQ(GraphPixel(graph, 3, 3), 0xE1C3A5u);
    EXPECT_EQ(GraphPixel(graph, 31, 31), 0xE1C3A5u);
}

TEST_F(FilterFrameD3D11, InvalidHandlesEndThePass) {
    // No graph has the handle 12345, so the targets cannot be worked out and the call must report
    // -1 before anything is drawn.
    GraphFilterOperation op = Operation(0, 6, 12345, -2, 0, 0, 8, 8, 0, 0);
    int s = 12345, d = -2;
    EXPECT_EQ(GFilter_D3D11_PassTargets(&op, &s, &d), -1);
}

}  // namespace
}  // namespace FilterFrameTest
}  // namespace D3D11DrawTest
