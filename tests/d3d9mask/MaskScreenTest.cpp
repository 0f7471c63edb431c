// The Direct3D 9 mask screen's own cases: power-of-two growth that keeps the
// old content and moves the slots, re-creation at a smaller size, the alpha
// format's seam and a double release.
#include "RendererFixture.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Lost.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Mask.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"

namespace D3D9DrawTest {
namespace {

using namespace VoDov;
using namespace Platform;

class D3D9MaskScreenTest : public RendererFixture {
protected:
    void SetUp() override {
        RendererFixture::SetUp();
        D3D9MaskScreen = {};
    }
    void TearDown() override {
        RendererFixture::TearDown();
        D3D9MaskScreen = {};
    }
    // The mask image texture's alpha byte at (x, y) (the texel's last byte).
    static int ImageAlpha(int x, int y) {
        D3DLOCKED_RECT locked = {};
        const RECT r = {x, y, x + 1, y + 1};
        if (D3D9_LockTextureRectQueued(D3D9MaskScreen.image, 0, &locked, &r, 0, 0) != S_OK) return -1;
        const int bytes = D3D9MaskScreen.alphaFormat == D3DFMT_A8R8G8B8 ? 4 : 2;
        const int value = static_cast<uint8_t*>(locked.pBits)[bytes - 1];
        D3D9_UnlockTextureRectQueued(D3D9MaskScreen.image, 0, 0);
        return value;
    }
};

TEST_F(D3D9MaskScreenTest, GrowthMakesLargerPowerOfTwoTexturesAndMovesTheSlots) {
    if (!Start(Renderer::Direct3D9, 32, 640, 480)) GTEST_SKIP() << "no Direct3D 9";
    ASSERT_EQ(CreateMaskLayer(), 0);
    EXPECT_EQ(D3D9MaskScreen.textureWidth, 1024);
    EXPECT_EQ(D3D9MaskScreen.textureHeight, 512);
    ASSERT_NE(D3D9MaskScreen.screenSurface, nullptr);
    SetMaskScreenEnabled(1);
    IDirect3DSurface9* old = D3D9MaskScreen.screenSurface;
    EXPECT_EQ(D3D9State.RenderTargets[0], old);
    // Something drawn into the mask screen and a mask byte in the old area.
    D3D9_ColorFill(old, nullptr, 0xFF123456u);
    MaskScreen.buffer[10 * MaskScreen.pitch + 10] = 0x80;
    const RECT one = {10, 10, 11, 11};
    ASSERT_EQ(G_D3D9_UpdateMaskImage(&one), 0);
    ASSERT_EQ(ImageAlpha(10, 10), 0x80);
    // A byte of the old mask outside the draw area at the time of growth.
    MaskScreen.buffer[300 * MaskScreen.pitch + 400] = 0x40;
    const RECT far = {400, 300, 401, 301};
    ASSERT_EQ(G_D3D9_UpdateMaskImage(&far), 0);
    ASSERT_EQ(ImageAlpha(400, 300), 0x40);
    // The carried bytes are those inside the draw area.
    SetDrawClipRect(0, 0, 320, 240);
    ASSERT_EQ(CreateMaskScreenBuffers(1, 800, 600), 0);
    SetDrawClipRect(0, 0, 640, 480);
    EXPECT_EQ(D3D9MaskScreen.textureWidth, 1024);
    EXPECT_EQ(D3D9MaskScreen.textureHeight, 1024);
    EXPECT_NE(D3D9MaskScreen.screenSurface, nullptr);
    EXPECT_EQ(D3D9MaskScreen.previousSurface, nullptr);
    EXPECT_EQ(D3D9MaskScreen.previousScreen, nullptr);
    EXPECT_EQ(D3D9State.RenderTargets[0], D3D9MaskScreen.screenSurface);
    EXPECT_EQ(ImageAlpha(10, 10), 0x80);
    EXPECT_EQ(ImageAlpha(400, 300), 0) << "outside the draw area: not carried";
    EXPECT_EQ(ImageAlpha(700, 550), 0);
    EXPECT_EQ(MaskScreen.buffer[300 * MaskScreen.pitch + 400], 0x40) << "the core's bytes are kept";
    // The old content of the mask screen came along.
    D3DLOCKED_RECT locked = {};
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(D3D9_CreateOffscreenPlainSurface(1024, 1024, D3D9MaskScreen.colorFormat, D3DPOOL_SYSTEMMEM, &copy), S_OK);
    ASSERT_EQ(D3D9_GetRenderTargetData(D3D9MaskScreen.screenSurface, copy), S_OK);
    const RECT px = {5, 5, 6, 6};
    ASSERT_EQ(D3D9_LockSurfaceRect(copy, &locked, &px, 0), S_OK);
    EXPECT_EQ(*static_cast<uint32_t*>(locked.pBits) & 0xFFFFFFu, 0x123456u);
    D3D9_UnlockSurfaceRect(copy);
    D3D9_ReleaseQueued(copy, 0);
    // A smaller size changes nothing.
    IDirect3DTexture9* image = D3D9MaskScreen.image;
    IDirect3DTexture9* screen = D3D9MaskScreen.screen;
    ASSERT_EQ(CreateMaskScreenBuffers(1, 320, 240), 0);
    EXPECT_EQ(D3D9MaskScreen.image, image);
    EXPECT_EQ(D3D9MaskScreen.screen, screen);
    EXPECT_EQ(D3D9MaskScreen.textureWidth, 1024);
    EXPECT_EQ(D3D9MaskScreen.textureHeight, 1024);
    SetMaskScreenEnabled(0);
    ASSERT_EQ(DeleteMaskLayer(), 0);
    // Release twice is harmless.
    EXPECT_EQ(G_D3D9_ReleaseMaskScreen(), 0);
    EXPECT_EQ(G_D3D9_ReleaseMaskScreen(), 0);
    EXPECT_EQ(D3D9MaskScreen.image, nullptr);
    EXPECT_EQ(D3D9MaskScreen.screenSurface, nullptr);
}

TEST_F(D3D9MaskScreenTest, UpdateRectanglesAreClippedToTheMaskAndEmptyOnesReturnZero) {
    if (!Start(Renderer::Direct3D9, 32, 160, 120)) GTEST_SKIP() << "no Direct3D 9";
    ASSERT_EQ(CreateMaskLayer(), 0);
    const RECT empty = {50, 50, 50, 60};
    EXPECT_EQ(G_D3D9_UpdateMaskImage(&empty), 0);
    const RECT beyond = {150, 110, 4000, 4000};
    EXPECT_EQ(G_D3D9_UpdateMaskImage(&beyond), 0);
    const RECT outside = {200, 200, 300, 300};
    EXPECT_EQ(G_D3D9_UpdateMaskImage(&outside), 0);
    ASSERT_EQ(DeleteMaskLayer(), 0);
}

// The alpha format's seam: with A4R4G4B4 only the top four bits of the mask
// byte reach the alpha test, so 15 lets drawing through and 16 blocks it.
TEST_F(D3D9MaskScreenTest, FourBitAlphaLetsFifteenThroughAndBlocksSixteen) {
    if (!Start(Renderer::Direct3D9, 32, 160, 120)) GTEST_SKIP() << "no Direct3D 9";
    D3D9MaskScreen.forcedAlphaFormat = D3DFMT_A4R4G4B4;
    SetDrawClipRect(0, 0, 160, 120);
    DrawFilledRect(0, 0, 160, 120, MakeScreenColorValue(0, 0, 0));
    ASSERT_EQ(CreateMaskLayer(), 0);
    ASSERT_EQ(D3D9MaskScreen.alphaFormat, D3DFMT_A4R4G4B4);
    FillMaskLayer(0);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) MaskScreen.buffer[y * MaskScreen.pitch + x] = x < 80 ? 15 : 16;
    const RECT all = {0, 0, 160, 120};
    ASSERT_EQ(G_D3D9_UpdateMaskImage(&all), 0);
    SetMaskScreenEnabled(1);
    DrawFilledRect(0, 0, 160, 120, MakeScreenColorValue(255, 255, 255));
    SetMaskScreenEnabled(0);
    ASSERT_EQ(DeleteMaskLayer(), 0);
    const std::vector<uint32_t> screen = ReadScreen(160, 120);
    EXPECT_EQ(screen[60 * 160 + 20], 0xFFFFFFu);
    EXPECT_EQ(screen[60 * 160 + 140], 0u);
}

// A rebuilt device makes the mask screen again: masking goes on working.
TEST_F(D3D9MaskScreenTest, TheMaskScreenIsMadeAgainAfterTheDeviceIsRebuilt) {
    if (!Start(Renderer::Direct3D9, 32, 160, 120)) GTEST_SKIP() << "no Direct3D 9";
    ASSERT_EQ(CreateMaskLayer(), 0);
    ASSERT_NE(D3D9MaskScreen.screenSurface, nullptr);
    G_D3D9_ReleaseDeviceObjects();
    EXPECT_EQ(D3D9MaskScreen.screenSurface, nullptr);
    EXPECT_EQ(D3D9MaskScreen.image, nullptr);
    G_D3D9_RecreateDevice(0, 160, 120, 32, 60);
    ASSERT_NE(D3D9.Device, nullptr);
    ASSERT_NE(D3D9MaskScreen.screenSurface, nullptr);
    ASSERT_NE(D3D9MaskScreen.image, nullptr);
    SetDrawTargetScreen(-2);
    SetDrawClipRect(0, 0, 160, 120);
    SetMaskScreenEnabled(0);
    DrawFilledRect(0, 0, 160, 120, MakeScreenColorValue(10, 20, 30));
    FillMaskLayer(0);
    for (int y = 0; y < 120; ++y)
        for (int x = 80; x < 160; ++x) MaskScreen.buffer[y * MaskScreen.pitch + x] = 0xFF;
    const RECT all = {0, 0, 160, 120};
    ASSERT_EQ(G_D3D9_UpdateMaskImage(&all), 0);
    SetMaskScreenEnabled(1);
    DrawFilledRect(0, 0, 160, 120, MakeScreenColorValue(255, 255, 255));
    SetMaskScreenEnabled(0);
    ASSERT_EQ(DeleteMaskLayer(), 0);
    const std::vector<uint32_t> screen = ReadScreen(160, 120);
    EXPECT_EQ(screen[60 * 160 + 20], 0xFFFFFFu);
    EXPECT_EQ(screen[60 * 160 + 140], 0x0A141Eu);
}

}  // namespace
}  // namespace D3D9DrawTest
