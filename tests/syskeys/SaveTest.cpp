// Saving rectangles of the screen and of graphs: the rectangle checks, the
// writer types, and failures passed on without a file left behind.
#include <filesystem>

#include "SyskeysSupport.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsSave.h"

namespace SyskeysTest {
namespace {

using namespace VoDov;

class Save : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        PaintPattern();
    }
};

TEST_F(Save, ScreenRectanglesDecodeBackByType) {
    const struct {
        const char* file;
        int type, x1, y1, x2, y2, tolerance;
    } cases[] = {
        {"whole.bmp", 0, 0, 0, kWidth, kHeight, 0},
        {"part.bmp", 0, 3, 5, 40, 29, 0},
        {"whole.png", 2, 0, 0, kWidth, kHeight, 0},
        {"corner.png", 2, kWidth - 7, kHeight - 3, kWidth, kHeight, 0},
        {"pixel.png", 2, 10, 11, 11, 12, 0},
        // Quality 95 on a smooth picture stays within a few levels.
        {"part.jpg", 1, 8, 8, 56, 40, 12},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(SaveDrawScreenRectToFile(c.x1, c.y1, c.x2, c.y2, c.file, c.type, 95, 1, 6), 0) << c.file;
        ExpectFileShowsScreen(c.file, c.x1, c.y1, c.x2, c.y2, c.tolerance);
    }
}

TEST_F(Save, ShortFormsPickTheirWriters) {
    ASSERT_EQ(SaveDrawScreenRectAsPng(1, 2, 33, 20, "short.png", 6), 0);
    ExpectFileShowsScreen("short.png", 1, 2, 33, 20, 0);
    ASSERT_EQ(SaveDrawScreenRectAsJpeg(0, 0, 32, 32, "short.jpg", 95, 1), 0);
    ExpectFileShowsScreen("short.jpg", 0, 0, 32, 32, 12);
}

TEST_F(Save, RectanglesOutsideTheScreenWriteNothing) {
    const struct {
        int x1, y1, x2, y2;
    } cases[] = {
        {0, 0, kWidth + 1, kHeight},  // one pixel past the right edge
        {0, 0, kWidth, kHeight + 1},  // one pixel past the bottom
        {-1, 0, 10, 10},
        {0, -1, 10, 10},
        {5, 0, 5, 10},  // empty
        {0, 7, 10, 7},
        {9, 0, 4, 10},  // reversed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SaveDrawScreenRectToFile(c.x1, c.y1, c.x2, c.y2, "bad.png", 2, 80, 1, 6), -1)
            << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
        EXPECT_FALSE(std::filesystem::exists("bad.png"));
    }
}

TEST_F(Save, UnknownTypeWritesNothingAndSucceeds) {
    EXPECT_EQ(SaveDrawScreenRectToFile(0, 0, kWidth, kHeight, "type4.png", 4, 80, 1, 6), 0);
    EXPECT_FALSE(std::filesystem::exists("type4.png"));
    // The lock was given back: a later save still works.
    EXPECT_EQ(SaveDrawScreenRectToFile(0, 0, 4, 4, "after.png", 2, 80, 1, 6), 0);
    EXPECT_TRUE(std::filesystem::exists("after.png"));
}

TEST_F(Save, FailedWriteIsReportedAndLeavesNoFile) {
    // A file in a folder that does not exist cannot be created.
    EXPECT_EQ(SaveDrawScreenRectToFile(0, 0, 8, 8, "missing/shot.png", 2, 80, 1, 6), -1);
    EXPECT_EQ(SaveDrawScreenRectToFile(0, 0, 8, 8, "missing/shot.bmp", 0, 80, 1, 6), -1);
    EXPECT_FALSE(std::filesystem::exists("missing"));
    EXPECT_EQ(SaveDrawScreenRectToFile(0, 0, 8, 8, nullptr, 2, 80, 1, 6), -1);
}

TEST_F(Save, GraphRectanglesAfterCapturingTheScreen) {
    const int graph = CreateDrawableGraph(kWidth, kHeight, 0);
    ASSERT_NE(graph, -1);
    // The capture needs a graph of the rectangle's own size.
    EXPECT_EQ(CaptureScreenToGraph(0, 0, kWidth - 1, kHeight, graph), -1);
    ASSERT_EQ(CaptureScreenToGraph(0, 0, kWidth, kHeight, graph), 0);
    ASSERT_EQ(SaveGraphRectAsPng(graph, 4, 6, 50, 30, "graph.png", 6), 0);
    ExpectFileShowsScreen("graph.png", 4, 6, 50, 30, 0);
    ASSERT_EQ(SaveGraphRectToFile(graph, 0, 0, kWidth, kHeight, "graph.bmp", 0, 80, 1, -1), 0);
    ExpectFileShowsScreen("graph.bmp", 0, 0, kWidth, kHeight, 0);
    EXPECT_EQ(SaveGraphRectAsPng(graph, 0, 0, kWidth + 1, kHeight, "past.png", 6), -1);
    EXPECT_FALSE(std::filesystem::exists("past.png"));
    DeleteGraphHandle(graph);
    EXPECT_EQ(SaveGraphRectAsPng(graph, 0, 0, 4, 4, "deleted.png", 6), -1);
    EXPECT_FALSE(std::filesystem::exists("deleted.png"));
}

}  // namespace
}  // namespace SyskeysTest
