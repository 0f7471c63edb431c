// The Direct3D 11 mask objects: what creation, growth, selection, release and
// a missing mask format do to the textures and the render-target slots.
#include "DrawFixture.h"
#include "MaskSupport.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Mask.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"

namespace D3D11DrawTest {
namespace {

using namespace VoDov;
using RenderTest::MaskFiles;
using RenderTest::PatternByte;

constexpr int W = 160, H = 120;

class MaskScreenD3D11 : public DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(Start(true, 32, W, H));
    }
    static Platform::ID3D11RenderTargetView* Slot(int k) { return D3D11DeviceState.targetView[k]; }
    static int32_t Textures() { return GetD3D11ObjectCount(D3D11Object_Texture2D); }
};

TEST_F(MaskScreenD3D11, CreationGrowthAndSelection) {
    const int32_t before = Textures();
    ASSERT_EQ(CreateMaskLayer(), 0);
    const D3D11MaskScreenData& m = D3D11MaskScreen;
    ASSERT_NE(m.screen, nullptr);
    ASSERT_NE(m.image, nullptr);
    EXPECT_EQ(m.width, W);
    EXPECT_EQ(m.height, H);
    EXPECT_EQ(Textures(), before + 2);
    EXPECT_EQ(Slot(0), m.screenTarget) << "masking on: draws land on the mask screen";

    // Not larger: nothing changes on the device.
    auto* screen = m.screen;
    auto* image = m.image;
    ASSERT_EQ(CreateMaskScreenBuffers(1, 100, 50), 0);
    EXPECT_EQ(m.screen, screen);
    EXPECT_EQ(m.image, image);
    EXPECT_EQ(m.width, W);

    // Growth: new textures of the new size, the slot follows them, the old set goes.
    ASSERT_EQ(CreateMaskScreenBuffers(1, 200, 90), 0);
    EXPECT_EQ(m.width, 200);
    EXPECT_EQ(m.height, H);
    EXPECT_EQ(Slot(0), m.screenTarget);
    EXPECT_EQ(m.previousScreen, nullptr);
    EXPECT_EQ(m.previousTarget, nullptr);
    EXPECT_EQ(Textures(), before + 2);

    // Off: the real target; on again: the mask screen; a new draw target keeps it.
    ASSERT_EQ(SetMaskScreenEnabled(0), 0);
    EXPECT_NE(Slot(0), m.screenTarget);
    EXPECT_NE(Slot(0), nullptr);
    ASSERT_EQ(SetMaskScreenEnabled(1), 0);
    EXPECT_EQ(Slot(0), m.screenTarget);
    const int graph = CreateDrawableGraph(64, 64, 0);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(SetDrawTargetScreen(graph), 0);
    EXPECT_EQ(Slot(0), m.screenTarget);
    ASSERT_EQ(SetDrawTargetScreen(-2), 0);
    EXPECT_EQ(Slot(0), m.screenTarget);

    // Release twice is harmless and leaves no object and no slot behind.
    auto* released = m.screenTarget;
    const int32_t withMask = Textures();
    EXPECT_EQ(ReleaseMaskScreen(), 0);
    EXPECT_EQ(ReleaseMaskScreen(), 0);
    EXPECT_EQ(m.screen, nullptr);
    EXPECT_EQ(m.image, nullptr);
    EXPECT_EQ(Textures(), withMask - 2);
    for (int k = 0; k < 8; ++k) EXPECT_NE(Slot(k), released);
    EXPECT_EQ(DeleteMaskLayer(), 0);
    EXPECT_EQ(DeleteMaskLayer(), 0);
}

TEST_F(MaskScreenD3D11, StampsAndDrawsPastTheMaskStayInside) {
    MaskFiles files;
    ASSERT_EQ(CreateMaskLayer(), 0);
    const int pattern = LoadMaskImage(files.pattern.c_str());
    ASSERT_GE(pattern, 0);
    // A clip larger than the mask: the uploads and composes keep inside the textures.
    GraphicsDrawState.clip = {0, 0, W + 100, H + 100};
    EXPECT_EQ(DrawMaskHandle(W - 8, H - 8, pattern, 2), 0);
    EXPECT_EQ(DrawMaskHandle(W + 10, H + 10, pattern, 2), 0);
    EXPECT_EQ(BeginMaskedDraw(W - 8, H - 8, W + 50, H + 50), 0);
    EXPECT_EQ(EndMaskedDraw(W - 8, H - 8, W + 50, H + 50), 0);
    SetDrawClipRect(0, 0, W, H);
    // An empty draw rectangle: prepared, not composed.
    const int calls = GraphicsDrawCallCount;
    EXPECT_EQ(BeginMaskedDraw(20, 20, 20, 40), 0);
    EXPECT_EQ(EndMaskedDraw(20, 20, 20, 40), 0);
    EXPECT_EQ(GraphicsDrawCallCount, calls);
    EXPECT_EQ(DeleteMaskLayer(), 0);
}

// A multisampled draw target: the copy into the mask screen reads what was
// drawn before, so the blocked pixels keep it.
TEST_F(MaskScreenD3D11, MultisampledTargetKeepsWhatTheMaskBlocks) {
    MaskFiles files;
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.drawable = 1;
    params.multisampleCount = 4;
    const int graph = MakeGraphWithParams(&params, 64, 64, 0, 0, 0, 0, nullptr);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(SetDrawTargetScreen(graph), 0);
    DrawFilledRect(0, 0, 64, 64, MakeScreenColorValue(0, 0, 255));
    ASSERT_EQ(CreateMaskLayer(), 0);
    const int pattern = LoadMaskImage(files.pattern.c_str());
    ASSERT_GE(pattern, 0);
    ASSERT_EQ(DrawMaskHandle(0, 0, pattern, 2), 0);
    DrawFilledRect(0, 0, 64, 64, MakeScreenColorValue(255, 0, 0));
    ASSERT_EQ(DeleteMaskLayer(), 0);
    ASSERT_EQ(SetDrawTargetScreen(-2), 0);
    DrawFilledRect(0, 0, W, H, 0);
    DrawGraphAt(0, 0, graph, 0);
    const std::vector<uint32_t> shown = ReadScreen(W, H);
    for (int y : {0, 5, 9, 20, 31})
        for (int x : {0, 1, 3, 4, 12, 20, 31}) {
            const uint32_t expected = PatternByte(x, y) == 0 ? 0xFF0000u : 0x0000FFu;
            EXPECT_EQ(shown[size_t(y) * W + x], expected) << x << "," << y;
        }
    EXPECT_EQ(shown[size_t(40) * W + 40], 0xFF0000u) << "outside the stamp the mask is open";
}

TEST_F(MaskScreenD3D11, MissingMaskFormatFailsTheCreationWithItsLine) {
    const Platform::DXGI_FORMAT kept = TextureFormatTable[27];
    TextureFormatTable[27] = Platform::DXGI_FORMAT_UNKNOWN;
    EXPECT_EQ(CreateMaskLayer(), -1);
    TextureFormatTable[27] = kept;
    EXPECT_NE(Log().find("マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした"),
              std::string::npos);
    EXPECT_EQ(D3D11MaskScreen.screen, nullptr);
    EXPECT_EQ(MaskScreen.inEffect, 0);
    // With the format back the mask is made.
    EXPECT_EQ(CreateMaskLayer(), 0);
    EXPECT_NE(D3D11MaskScreen.screen, nullptr);
    EXPECT_EQ(DeleteMaskLayer(), 0);
    EXPECT_EQ(D3D11MaskScreen.screen, nullptr);
}

}  // namespace
}  // namespace D3D11DrawTest
