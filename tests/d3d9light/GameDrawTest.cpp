// The game's 2-D drawing on the Direct3D 9 back end sends pre-transformed
// vertices through the back end's vertex batch: none of its draws goes
// through the fixed-function lighting, whatever the lighting switch holds.
#include "D3D9Fixture.h"

#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"

namespace {

using namespace d3d9test;

class GameDraws : public D3D9Back {
protected:
    void SetUp() override {
        D3D9Back::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(StartGraphicsSystem(), 0);
        ASSERT_EQ(GraphicsApiType, 1);
    }
};

TEST_F(GameDraws, TwoDimensionalDrawsAreNeverLit) {
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.alphaChannel = 1;
    const int graph = MakeGraphWithParams(&params, 32, 32, 0, 0, 0, 0, nullptr);
    ASSERT_NE(graph, -1);
    const int lit = GetD3D9LitDrawCount();
    const UINT before = GetD3D9DrawCount(D3D9.Device);
    for (int pass = 0; pass < 2; ++pass) {
        // Both positions of the core's lighting switch.
        SetLightingEnabled(pass);
        for (int blend : {0, 1, 2, 3, 4}) {
            SetDrawBlendState(blend, 200);
            DrawGraphAt(4, 4, graph, 1);
            DrawGraphStretched(10, 10, 90, 70, graph, 1);
            DrawGraphRotatedF(120.0f, 80.0f, 1.5, 0.7, graph, 1, 0, 0);
            DrawGraphQuad(0, 0, 50, 10, 60, 60, 5, 40, graph, 1, 0);
            DrawFilledRect(100, 100, 160, 140, 0xFF336699);
            DrawRectOutline(20, 150, 80, 200, 0xFFFFFFFF);
            DrawLineSegment(0, 0, 319, 239, 0xFF00FF00);
            DrawCircleShape(200, 60, 30, 0xFFFF0000, 1);
            DrawCircleShape(260, 160, 20, 0xFF0000FF, 0);
            DrawTriangleShape(10, 230, 60, 180, 110, 230, 0xFFFFFF00, 1);
            // What every 2-D draw of the back end ends in: its batch of
            // pre-transformed vertices, one row of each texture kind.
            for (int kind = 0; kind < 3; ++kind) {
                G_D3D9_SetBatchTextureKind(kind);
                ASSERT_NE(G_D3D9_ReserveVertices(6, 4), nullptr);
                ASSERT_EQ(G_D3D9_FlushVertices(0), 0);
            }
        }
        SetDrawBlendState(0, 255);
        ASSERT_EQ(FlipScreen(), 0);
    }
    EXPECT_GE(GetD3D9DrawCount(D3D9.Device), before + 30) << "the draws reached the device";
    EXPECT_EQ(GetD3D9LitDrawCount(), lit);
}

}  // namespace
