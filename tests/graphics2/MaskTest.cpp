// The mask screen in software: fills, stamps, nested brackets, growth.
#include "Graphics2Support.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/DxMemImgDraw.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "tests/system/HeldLoaderThreads.h"

#include <cstdio>
#include <string>

using namespace VoDov;
using namespace Graphics2Test;

namespace {

class Mask2 : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        Start(64, 48, 32);
        ClearSoftImage(&SoftwareScreens.main, nullptr, 0x404040);
        ASSERT_EQ(CreateMaskLayer(), 0);
        ASSERT_EQ(MaskScreen.inEffect, 1);
    }
    uint8_t MaskByte(int x, int y) { return MaskScreen.buffer[y * MaskScreen.pitch + x]; }
    uint32_t Pixel(int x, int y) { return PixelAt(SoftwareScreens.main, x, y); }

    // An 8 x 8 mask image file whose blue channel is `blue`.
    int LoadMask(uint8_t blue) {
        BASEIMAGE image = {};
        EXPECT_EQ(CreateXRGB8BaseImage(8, 8, &image), 0);
        FillImageSolid(&image, 0x11, 0x22, blue, 255);
        const std::string path = std::string(VODOV_TEST_BINARY_DIR) + "/mask8.png";
        const std::u16string wide(path.begin(), path.end());
        EXPECT_EQ(WritePngFromBaseImage(wide.c_str(), &image, 6), 0);
        FreeImageBuffer(&image);
        return LoadMaskImage(path.c_str());
    }
};

TEST_F(Mask2, FullMaskKeepsTheTargetAndEmptyMaskDrawsEverywhere) {
    ASSERT_EQ(FillMaskLayer(1), 0);
    EXPECT_EQ(DrawFilledRect(0, 0, 64, 48, 0xFFFFFF), 0);
    EXPECT_EQ(Pixel(5, 5), 0x404040u);
    EXPECT_EQ(Pixel(63, 47), 0x404040u);
    ASSERT_EQ(FillMaskLayer(0), 0);
    EXPECT_EQ(DrawFilledRect(0, 0, 64, 48, 0xFFFFFF), 0);
    EXPECT_EQ(Pixel(5, 5), 0xFFFFFFu);
    EXPECT_EQ(Pixel(63, 47), 0xFFFFFFu);
    // A stamped area keeps what is under it.
    const int mask = LoadMask(0xFF);
    ASSERT_NE(mask, -1);
    ASSERT_EQ(DrawMaskHandle(10, 10, mask, 2), 0);
    EXPECT_EQ(DrawFilledRect(0, 0, 64, 48, 0x000080), 0);
    EXPECT_EQ(Pixel(12, 12), 0xFFFFFFu);
    EXPECT_EQ(Pixel(18, 12), 0x000080u);
}

TEST_F(Mask2, StampModesAndClip) {
    const int mask = LoadMask(0x0F);
    ASSERT_NE(mask, -1);
    int w = 0, h = 0;
    EXPECT_EQ(GetMaskSize(&w, &h, mask), 0);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    SetDrawClipRect(0, 0, 4, 48);
    // Half outside the clip on the right, partly outside the screen on the left.
    ASSERT_EQ(DrawMaskHandle(-2, 0, mask, 2), 0);
    EXPECT_EQ(MaskByte(0, 0), 0x0F);
    EXPECT_EQ(MaskByte(3, 7), 0x0F);
    EXPECT_EQ(MaskByte(4, 0), 0x00);
    EXPECT_EQ(MaskByte(0, 8), 0x00);
    SetDrawClipRect(0, 0, 64, 48);
    FillMaskLayer(1);
    ASSERT_EQ(DrawMaskHandle(1, 1, mask, 0), 0);  // AND
    EXPECT_EQ(MaskByte(1, 1), 0x0F);
    EXPECT_EQ(MaskByte(0, 0), 0xFF);
    FillMaskLayer(0);
    ASSERT_EQ(DrawMaskHandle(1, 1, mask, 1), 0);  // OR
    EXPECT_EQ(MaskByte(8, 8), 0x0F);
    EXPECT_EQ(MaskByte(9, 9), 0x00);
    EXPECT_EQ(DrawMaskHandle(0, 0, 12345, 0), -1);
    EXPECT_EQ(LoadMaskImage("no-such-mask.png"), -1);
}

// With the asynchronous flag a loader job loads the mask: the handle comes
// back at once and reports loading while the loader threads are busy; once
// the job has run the mask masks. A file that cannot be read takes its
// handle away.
TEST_F(Mask2, AsynchronousLoadIsALoaderJob) {
    ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartASyncLoadThreads(2), 0);
    HeldLoaderThreads::HoldAll();
    const int before = GetASyncLoadRecordCount();
    SetAsyncLoadEnabled(1);
    const int mask = LoadMask(0xFF);
    const int missing = LoadMaskImage((std::string(VODOV_TEST_BINARY_DIR) + "/no-such-mask.png").c_str());
    SetAsyncLoadEnabled(0);
    for (int handle : {mask, missing}) {
        ASSERT_NE(handle, -1);
        EXPECT_EQ(IsHandleASyncLoading(handle), 1);
    }
    EXPECT_EQ(GetASyncLoadRecordCount(), before + 2);
    HeldLoaderThreads::Release();

    ASSERT_EQ(FillMaskLayer(0), 0);
    ASSERT_EQ(DrawMaskHandle(10, 10, mask, 2), 0);
    EXPECT_EQ(DrawFilledRect(0, 0, 64, 48, 0xFFFFFF), 0);
    EXPECT_EQ(Pixel(12, 12), 0x404040u);
    EXPECT_EQ(Pixel(18, 12), 0xFFFFFFu);
    EXPECT_EQ(DrawMaskHandle(0, 0, missing, 2), -1);
    EXPECT_EQ(GetMaskSize(nullptr, nullptr, missing), -1);
    StopASyncLoadThreads();
    StopASyncLoad();
}

TEST_F(Mask2, NestedPairsComposeOnce) {
    FillMaskLayer(0);
    BeginMaskedDraw(0, 0, 64, 48);
    BeginMaskedDraw(0, 0, 64, 48);
    const Platform::RECT box = {0, 0, 16, 16};
    MemImg_DrawFillBox(GetSoftDrawDestination(), &box, 0xFFFFFF);
    EndMaskedDraw(0, 0, 64, 48);
    EXPECT_EQ(Pixel(4, 4), 0x404040u) << "the inner end composes nothing";
    EndMaskedDraw(0, 0, 64, 48);
    EXPECT_EQ(Pixel(4, 4), 0xFFFFFFu);
    EXPECT_EQ(MaskScreen.nesting, 0);
}

TEST_F(Mask2, GrowthKeepsTheTopLeft) {
    const int mask = LoadMask(0x5A);
    ASSERT_EQ(DrawMaskHandle(60, 40, mask, 2), 0);
    ASSERT_EQ(MaskByte(63, 47), 0x5A);
    ASSERT_EQ(CreateMaskScreenBuffers(1, 100, 30), 0);
    EXPECT_EQ(MaskScreen.width, 100);
    EXPECT_EQ(MaskScreen.height, 48);
    EXPECT_EQ(MaskScreen.pitch, 100);
    EXPECT_EQ(MaskByte(63, 47), 0x5A);
    EXPECT_EQ(MaskByte(64, 47), 0x00);
    EXPECT_EQ(MaskByte(99, 0), 0x00);
    EXPECT_EQ(MaskScreen.drawImage.Width, 100);
}

TEST_F(Mask2, FillsAndDrawsStayInsideTheBuffer) {
    // A draw target taller than the mask screen: the fill stops at the buffer.
    GraphicsDrawState.drawHeight = 400;
    EXPECT_EQ(FillMaskLayer(1), 0);
    GraphicsDrawState.drawHeight = 48;
    // Without a buffer no mask is in effect.
    ASSERT_EQ(DeleteMaskLayer(), 0);
    EXPECT_EQ(SetMaskScreenEnabled(1), -1);
    EXPECT_EQ(MaskScreen.inEffect, 0);
    EXPECT_EQ(FillMaskLayer(1), -1);
    EXPECT_EQ(DrawFilledRect(0, 0, 8, 8, 0xFFFFFF), 0);
    EXPECT_EQ(Pixel(1, 1), 0xFFFFFFu);
}

}  // namespace
