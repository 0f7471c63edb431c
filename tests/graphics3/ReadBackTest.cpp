// Reading the software draw target back on 16- and 32-bit screens: captures
// and copies into graphs, locked views, copies into base images, pixels.
#include "../graphics2/Graphics2Support.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/Windows/DxDDraw7.h"

#include <cstring>

using namespace VoDov;
using namespace Graphics2Test;
using Platform::RECT;

namespace {

// Runs each test on a 16-bit and a 32-bit screen filled with a position-dependent pattern, so a
// copy taken from the wrong place can be told from the right one.
class ReadBack : public ScreenFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        Start(64, 48, GetParam());
        // A pattern in which every pixel of interest differs from its neighbours.
        for (int y = 0; y < Main().Height; ++y)
            for (int x = 0; x < Main().Width; ++x) {
                // A one-pixel rectangle makes the clear act as a pixel write. Pixel (10, 20) gets
                // red 40, green 100 and blue 128 before any loss to 16 bits. The largest values,
                // 63 x 4 = 252 and 47 x 5 = 235, stay within a byte, and the constant blue keeps
                // every pixel different from black.
                const RECT one{x, y, x + 1, y + 1};
                ClearSoftImage(&Main(), &one, SoftScreenColour(uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | 0x80));
            }
    }
    MEMIMG& Main() { return SoftwareScreens.main; }
    // Packs the channels as 0xRRGGBB and drops alpha, so that the result can be compared directly
    // with PixelAt.
    static uint32_t BasePixel(BASEIMAGE& image, int x, int y) {
        int r, g, b, a;
        GetBaseImagePixelChannels(&image, x, y, &r, &g, &b, &a);
        return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    }
};

TEST_P(ReadBack, CaptureCopiesTheRectangleIntoAGraphOfItsSize) {
    const int graph = CreateGraphOfSize(8, 6, 0);
    ASSERT_GE(graph, 0);
    // The right and bottom edges are exclusive: 18 - 10 by 26 - 20 is exactly the 8 x 6 of the
    // graph.
    ASSERT_EQ(CaptureScreenToGraph(10, 20, 18, 26, graph), 0);
    const MEMIMG& view = GetGraphEntry(graph)->softView;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(PixelAt(view, x, y), PixelAt(Main(), 10 + x, 20 + y)) << x << "," << y;

    // Another size fails and leaves the graph as it was.
    const uint32_t before = PixelAt(view, 0, 0);
    EXPECT_EQ(CaptureScreenToGraph(0, 0, 9, 6, graph), -1);
    EXPECT_EQ(PixelAt(view, 0, 0), before);
}

TEST_P(ReadBack, CopyChecksRectangleSourceAndRoom) {
    const int graph = CreateGraphOfSize(8, 8, 0);
    ASSERT_GE(graph, 0);
    // A source of -2 names the screen. Edges are exclusive, so a rectangle ending at 64, 48 passes
    // and one ending at 65 or 49 fails. The destination must hold the whole rectangle, since
    // nothing is clipped: 4 columns placed at 5 would end at 9 in a graph 8 wide. At 2147483646
    // the same sum would exceed the int range, and the call must still fail.
    struct Case {
        int source, x1, y1, x2, y2, destX, destY, destHandle, result;
    } cases[] = {
        {-2, 0, 0, 8, 8, 0, 0, graph, 0},
        {-2, 56, 40, 64, 48, 0, 0, graph, 0},   // bottom-right corner of the screen
        {-2, -1, 0, 4, 4, 0, 0, graph, -1},     // left outside
        {-2, 4, 0, 4, 4, 0, 0, graph, -1},      // empty
        {-2, 60, 0, 65, 4, 0, 0, graph, -1},    // past the screen
        {-2, 0, 45, 4, 49, 0, 0, graph, -1},    // past the bottom
        {-2, 0, 0, 4, 4, 5, 0, graph, -1},      // no room in the graph
        {-2, 0, 0, 4, 4, 0, -1, graph, -1},     // destination outside
        {-2, 0, 0, 4, 4, 0, 0, -2, -1},         // destination is no graph
        {graph, 0, 0, 9, 4, 0, 0, graph, -1},   // past the source graph
        {-2, 0, 0, 4, 4, 2147483646, 0, graph, -1},  // a destination whose room ends past the int range
        {-2, 0, 0, 4, 4, 0, 2147483646, graph, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CopyScreenRectToGraph(c.source, 0, 0, c.x1, c.y1, c.x2, c.y2, c.destX, c.destY, c.destHandle),
                  c.result)
            << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << " at " << c.destX << "," << c.destY;
}

TEST_P(ReadBack, CopyBetweenGraphsLandsAtTheDestination) {
    const int source = CreateGraphOfSize(8, 8, 0), dest = CreateGraphOfSize(8, 8, 0);
    // Source pixel (x, y) now equals screen pixel (30 + x, 30 + y), so the later checks can
    // compare with the screen.
    ASSERT_EQ(CaptureScreenToGraph(30, 30, 38, 38, source), 0);
    // The destination is painted black first, so that a pixel the copy did not touch reads as 0.
    ASSERT_EQ(FillGraphWithColor(dest, 0, 0, 0, 255), 0);
    // Copies 3 x 2 pixels from (2, 3) to (4, 1), which fills x = 4 to 6 and y = 1 to 2. The first
    // pixel comes from screen (32, 33) and the last from (34, 34); x = 3 and x = 7 are the
    // untouched neighbours.
    ASSERT_EQ(CopyScreenRectToGraph(source, 0, 0, 2, 3, 5, 5, 4, 1, dest), 0);
    const MEMIMG& out = GetGraphEntry(dest)->softView;
    EXPECT_EQ(PixelAt(out, 4, 1), PixelAt(Main(), 32, 33));
    EXPECT_EQ(PixelAt(out, 6, 2), PixelAt(Main(), 34, 34));
    EXPECT_EQ(PixelAt(out, 3, 1), 0u);
    EXPECT_EQ(PixelAt(out, 7, 1), 0u);
}

TEST_P(ReadBack, LockGivesAViewOfTheSoftwareScreen) {
    const RECT rect{5, 7, 20, 9};
    BASEIMAGE view{};
    // The first -1 after the view selects the current draw target, here the screen.
    ASSERT_EQ(LockDrawTargetPixels(&rect, &view, -1, -1, -1, 1, 0), 0);
    EXPECT_EQ(IsDrawTargetLocked(), 1);
    const int bpp = GetParam() / 8;
    EXPECT_EQ(view.Width, 15);
    EXPECT_EQ(view.Height, 2);
    // The view points into the screen's own memory and is no copy. It therefore keeps the pitch of
    // the full screen although it is only 15 pixels wide, and its first pixel lies 7 rows and 5
    // pixels in: 7 x pitch + 10 bytes at 16 bits, or + 20 at 32 bits.
    EXPECT_EQ(view.Pitch, Main().Base->Pitch);
    EXPECT_EQ(view.Format.BytesPerPixel, bpp);
    EXPECT_EQ(view.Pixels, Main().Pixels + 5 * bpp + 7 * Main().Base->Pitch);
    EXPECT_EQ(UnlockDrawTargetPixels(), 0);
    EXPECT_EQ(IsDrawTargetLocked(), 0);

    // In order: left of the screen, no width, past the right edge, no height, past the bottom. A
    // refused lock must not leave the target marked as locked.
    const RECT bad[] = {{-1, 0, 4, 4}, {4, 0, 4, 4}, {0, 0, 65, 4}, {0, 5, 4, 5}, {0, 0, 4, 49}};
    for (const RECT& r : bad) {
        EXPECT_EQ(LockDrawTargetPixels(&r, &view, -1, -1, -1, 1, 0), -1) << r.left << "," << r.top;
        EXPECT_EQ(IsDrawTargetLocked(), 0);
    }
}

TEST_P(ReadBack, LockOfTheCurrentGraphTargetUsesItsSize) {
    const int graph = CreateDrawableGraph(16, 8, 0);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(SetDrawTargetScreen(graph), 0);
    BASEIMAGE view{};
    // The second rectangle is one column too wide for the 16 x 8 graph but fits the 64 x 48
    // screen, so its result shows which target's size was used for the check.
    const RECT inside{0, 0, 16, 8}, outside{0, 0, 17, 8};
    ASSERT_EQ(LockDrawTargetPixels(&inside, &view, -1, -1, -1, 1, 0), 0);
    EXPECT_EQ(view.Pixels, GetGraphEntry(graph)->softView.Pixels);
    UnlockDrawTargetPixels();
    EXPECT_EQ(LockDrawTargetPixels(&outside, &view, -1, -1, -1, 1, 0), -1);
    EXPECT_EQ(LockDrawTargetPixels(&outside, &view, -2, 0, 0, 1, 0), 0);  // the screen, named
    UnlockDrawTargetPixels();
    // Makes the screen the draw target again after the graph.
    SetDrawTargetScreen(-2);
}

TEST_P(ReadBack, CopyIntoABaseImageConvertsAndPlaces) {
    BASEIMAGE image{};
    ASSERT_EQ(CreateXRGB8BaseImage(10, 10, &image), 0);
    // Clears whole rows by pitch, including any padding, so that unwritten pixels read as 0.
    std::memset(image.Pixels, 0, size_t(image.Pitch) * 10);
    // The 4 x 3 rectangle at (6, 7) ends exactly at the image's corner, 10 x 10, the tightest
    // placement that still succeeds.
    ASSERT_EQ(CopyDrawScreenToBaseImage(40, 30, 44, 33, &image, 6, 7), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(BasePixel(image, 6 + x, 7 + y), PixelAt(Main(), 40 + x, 30 + y));
    EXPECT_EQ(BasePixel(image, 5, 7), 0u);
    // The copy must not leave the draw target locked.
    EXPECT_EQ(IsDrawTargetLocked(), 0);

    // No room at the destination, or a rectangle off the screen: nothing written.
    EXPECT_EQ(CopyDrawScreenToBaseImage(0, 0, 4, 4, &image, 7, 0), -1);
    EXPECT_EQ(CopyDrawScreenToBaseImage(62, 0, 66, 4, &image, 0, 0), -1);
    EXPECT_EQ(CopyDrawScreenToBaseImage(0, 0, 4, 4, &image, 2147483646, 0), -1);
    EXPECT_EQ(CopyDrawScreenToBaseImage(0, 0, 4, 4, &image, 0, 2147483646), -1);
    EXPECT_EQ(BasePixel(image, 0, 0), 0u);

    // Fills the whole 10 x 10 image, so image pixel (9, 9) is screen pixel (10, 11).
    ASSERT_EQ(ReadDrawScreenImageAt(1, 2, 11, 12, &image), 0);
    EXPECT_EQ(BasePixel(image, 9, 9), PixelAt(Main(), 10, 11));
    FreeImageBuffer(&image);
}

TEST_P(ReadBack, PixelIsTheRawValueAndMinusOneOutside) {
    // The expected value is read straight from memory at the width of one pixel. At 16 bits this
    // is the stored value itself, not widened to 8 bits a channel as the other checks see it.
    const uint8_t* row = Main().Pixels + 9 * Main().Base->Pitch;
    const int expected = GetParam() == 16 ? int(reinterpret_cast<const uint16_t*>(row)[3])
                                          : int(reinterpret_cast<const uint32_t*>(row)[3]);
    EXPECT_EQ(GetDrawScreenPixel(3, 9), expected);
    // 64 and 48 are the first column and row outside the screen.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {64, 0}, {0, 48}}) EXPECT_EQ(GetDrawScreenPixel(x, y), -1);
}

INSTANTIATE_TEST_SUITE_P(Depths, ReadBack, ::testing::Values(16, 32));

TEST(DirectDraw, ObjectIsTheVerticalBlankTimers) {
    // Only the two pointers are compared, so the check also holds when both are null and needs no
    // DirectDraw object to exist.
    EXPECT_EQ(GetDirectDraw7Object(), static_cast<void*>(DDraw7VBlankTimer.Object));
}

}  // namespace

namespace {

// The depth is fixed at 32 bits, where white reads back as exactly 0xFFFFFF.
class UtilityGraphs : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        Start(64, 48, 32);
    }
};

TEST_F(UtilityGraphs, WhiteGraphIsMadeOnceAndRemadeAfterDeletion) {
    const int white = GetWhiteTextureGraph();
    ASSERT_GE(white, 0);
    // A second call returns the same handle, so callers share one graph.
    EXPECT_EQ(GetWhiteTextureGraph(), white);
    int w = 0, h = 0;
    GetGraphDimensions(white, &w, &h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(PixelAt(GetGraphEntry(white)->softView, 7, 7), 0xFFFFFFu);
    // Deleting the shared graph must not leave the getter returning the dead handle: the next call
    // has to yield a valid one. Its number is not compared with the old one.
    ASSERT_EQ(DeleteGraphHandle(white), 0);
    EXPECT_FALSE(IsGraphHandleValid(white));
    const int again = GetWhiteTextureGraph();
    EXPECT_GE(again, 0);
    EXPECT_TRUE(IsGraphHandleValid(again));
}

TEST_F(UtilityGraphs, NoiseGraphIsFourByFour) {
    const int noise = GetSSAONoiseGraph();
    ASSERT_GE(noise, 0);
    // This graph is shared between calls as well.
    EXPECT_EQ(GetSSAONoiseGraph(), noise);
    int w = 0, h = 0;
    GetGraphDimensions(noise, &w, &h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 4);
}

}  // namespace
