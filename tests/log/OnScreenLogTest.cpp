// The on-screen log drawn over the picture on each back end: its lines in
// their colours, from the top of its area, in its own font or the caller's.
#include "BackEndFixture.h"

#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxLog.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <initializer_list>
#include <vector>

using namespace VoDov;
using RenderTest::Renderer;

namespace {

constexpr int Width = 160, Height = 120;
constexpr uint32_t Red = 0xFF0000, Green = 0x00FF00, Blue = 0x0000FF, Yellow = 0xFFFF00;

struct ColouredText {
    const char16_t* text;
    uint32_t colour, edge;
};

void SetLine(int index, std::initializer_list<ColouredText> runs) {
    OnScreenLogLine& line = OnScreenLogLinesForTest()[index];
    std::memset(&line, 0, sizeof line);
    int at = 0;
    for (const ColouredText& run : runs)
        for (const char16_t* c = run.text; *c != 0; ++c, ++at) {
            line.Text[at] = *c;
            line.Color[at][0] = run.colour;
            line.Color[at][1] = run.edge;
        }
}

// The smallest box holding every pixel of one colour; right < 0 when none.
struct Box {
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
};

Box BoxOf(const std::vector<uint32_t>& pixels, uint32_t colour) {
    Box box;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            if (pixels[size_t(y) * Width + x] == colour) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

int InkedInRows(const std::vector<uint32_t>& pixels, int top, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < Width; ++x) n += pixels[size_t(y) * Width + x] != 0;
    return n;
}

class OnScreenLogDraw : public RenderTest::RendererFixture {
protected:
    void TearDown() override {
        SetOnScreenLogForTest(0, 0, 0, 0, 0, 0);
        EndOnScreenLog();
        RendererFixture::TearDown();
    }
    // Starts the renderer with an initialised, empty log on a black screen.
    bool StartWithLog(Renderer renderer) {
        EndOnScreenLog();
        if (!Start(renderer, 32, Width, Height)) return false;
        ClearTargetScreenWhole();
        return InitOnScreenLog() == 0;
    }
};

const Renderer Renderers[] = {Renderer::Software, Renderer::Direct3D11, Renderer::Direct3D9};

TEST_F(OnScreenLogDraw, LinesDrawFromTheTopInTheirColoursOnEveryBackEnd) {
    for (Renderer renderer : Renderers) {
        SCOPED_TRACE(RenderTest::NameOf(renderer));
        ASSERT_TRUE(StartWithLog(renderer));
        EXPECT_EQ(CanDrawOnScreenLog(), 1);
        // Line 0 holds two runs, line 1 nothing, line 2 one run.
        SetLine(0, {{u"AB", Red, Yellow}, {u"CD", Green, Yellow}});
        SetLine(2, {{u"EF", Blue, Yellow}});
        ASSERT_EQ(DrawOnScreenLog(), 0);
        const std::vector<uint32_t> pixels = ReadScreen(Width, Height);
        ASSERT_EQ(pixels.size(), size_t(Width) * Height);

        const Box red = BoxOf(pixels, Red), green = BoxOf(pixels, Green), blue = BoxOf(pixels, Blue);
        const Box edge = BoxOf(pixels, Yellow);
        ASSERT_GE(red.right, 0);
        ASSERT_GE(green.right, 0);
        ASSERT_GE(blue.right, 0);
        ASSERT_GE(edge.right, 0);
        // Line 0 in the own font of size 16: the second run goes on where the
        // first one's width ends.
        EXPECT_GE(red.top, 0);
        EXPECT_LT(red.bottom, 16);
        EXPECT_LT(green.bottom, 16);
        EXPECT_LT(red.right, green.left);
        const int font = OnScreenLogFontForTest();
        ASSERT_GT(font, 0);
        EXPECT_EQ(GetFontHandleSize(font), 16);
        const int firstRun = MeasureTextWidthCore(u"AB", 2, -1, font, 0);
        EXPECT_NEAR(green.left, firstRun, 2);
        // The empty line draws nothing; line 2 starts two line heights down.
        EXPECT_EQ(InkedInRows(pixels, 17, 31), 0);
        EXPECT_GE(blue.top, 32);
        EXPECT_LT(blue.bottom, 48);
        EXPECT_LT(blue.left, 4);
        EXPECT_EQ(InkedInRows(pixels, 49, Height), 0);
        EndOnScreenLog();
    }
}

TEST_F(OnScreenLogDraw, AreaUserFontAndTheLogsOwnFont) {
    ASSERT_TRUE(StartWithLog(Renderer::Software));
    // An empty store draws nothing but makes the log's font, once.
    ASSERT_EQ(DrawOnScreenLog(), 0);
    const int font = OnScreenLogFontForTest();
    ASSERT_GT(font, 0);
    EXPECT_EQ(InkedInRows(ReadScreen(Width, Height), 0, Height), 0);
    ASSERT_EQ(DrawOnScreenLog(), 0);
    EXPECT_EQ(OnScreenLogFontForTest(), font);

    // Room for one line of a 24-pixel user font: the second line is not drawn.
    const int userFont = CreateFontToHandle(nullptr, 24, 4, 1);
    ASSERT_EQ(GetFontHandleSize(userFont), 24);
    SetOnScreenLogForTest(0, 40, 20, 140, 60, userFont);
    SetLine(0, {{u"AB", Red, Yellow}});
    SetLine(1, {{u"CD", Green, Yellow}});
    ASSERT_EQ(DrawOnScreenLog(), 0);
    std::vector<uint32_t> pixels = ReadScreen(Width, Height);
    const Box red = BoxOf(pixels, Red);
    ASSERT_GE(red.right, 0);
    EXPECT_GE(red.left, 40);
    EXPECT_LT(red.left, 44);
    EXPECT_GE(red.top, 20);
    EXPECT_LT(red.bottom, 44);
    EXPECT_LT(BoxOf(pixels, Green).right, 0);
    EXPECT_EQ(InkedInRows(pixels, 0, 20), 0);

    // The user font gone, and the log's own font deleted behind its back
    // (all fonts deleted): the own font is made again and lays 16-pixel
    // lines from the area's top.
    DeleteFontHandle(userFont);
    DeleteFontHandle(font);
    ClearTargetScreenWhole();
    ASSERT_EQ(DrawOnScreenLog(), 0);
    const int remade = OnScreenLogFontForTest();
    ASSERT_GT(remade, 0);
    EXPECT_EQ(IsFontHandleValid(remade), 1);
    pixels = ReadScreen(Width, Height);
    const Box green = BoxOf(pixels, Green);
    ASSERT_GE(green.right, 0);
    EXPECT_GE(green.top, 36);
    EXPECT_LT(green.bottom, 52);

    // The end of the log deletes its font.
    EndOnScreenLog();
    EXPECT_EQ(IsFontHandleValid(remade), 0);
}

}  // namespace
