// The show operations: queuing, fading in, restarting a running move,
// anchor changes, division checks, relative and map-linked positions, the
// free-form form and string pictures.
#include "PicturesSupport.h"

#include "game/base/ShellState.h"
#include "game/map/Game_Map.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/ScreenState.h"

namespace {

using PicturesTest::WriteCoordinateImage;

// Most tests here pass a local PictureRecord straight to the show functions and step it by hand
// with ProcessPictureQueue, so no picture list is involved. The delay and range tests go through
// GamePictures instead, because queuing by UpdatePictures and ordering by number need the list.
class Show : public PicturesTest::Stage {
protected:
    void SetUp() override {
        Stage::SetUp();
        WriteCoordinateImage("Picture/a.png", 32, 32);
        WriteCoordinateImage("Picture/b.png", 64, 16);
        // The size suits the 99 by 101 division below: 198 / 99 and 202 / 101 both give cells of 2
        // pixels, so the image is really divided and does not fall back to a single cell.
        WriteCoordinateImage("Picture/big.png", 198, 202);
    }
    // Shows an image at (x, y) over `frames`, other values plain.
    static void At(PictureRecord& p, const std::string& name, int32_t x, int32_t y, int32_t frames,
                   int32_t anchor = 0, int32_t relative = 0, int32_t delay = 0, int32_t angle = 0) {
        // The argument order differs from the helper's: ShowPicture takes the angle before the
        // anchor, and the delay before the relative flag. The values fixed here are one cell,
        // pattern 1, opacity 255, blend 0 and zoom 100.
        ShowPicture(p, 1, 1, x, y, 1, 255, 0, frames, 100, 100, angle, anchor, kPictureNeutralColour, delay,
                    relative, 0, name);
    }
    // The position on screen during a move: the target plus the part of the way still to go. The
    // lower limits let a finished move (remaining 0 or less) give the target and keep a total of 0
    // from dividing by zero.
    static double ShownX(const PictureRecord& p) {
        const int32_t r = std::max(p.moveRemaining, 0), t = std::max(p.moveTotal, 1);
        return p.x + (p.xFrom - p.x) * r / t;
    }
};

TEST_F(Show, ADelayedShowWaitsItsFramesAtEveryFrameStep) {
    // Delay 3: the fourth update at one frame a step, the third at two.
    for (int32_t step : {1, 2}) {
        FrameStep = step;
        // The record left by the first pass is already shown, so the second pass needs an empty
        // list to see a blank one again.
        GamePictures.Clear(true);
        ShowPictureRange(1, 1, 1, 1, 10, 20, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 3, 0,
                         "Picture/a.png", 0);
        ASSERT_EQ(GamePictures.size(), 1u);
        // The record exists at once but stays blank; the show itself sits in its command queue
        // until the delay has run out.
        EXPECT_TRUE(GamePictures[0].blank);
        EXPECT_EQ(GamePictures[0].queuedCommands.size(), 1u);
        // One update more than the delay divided by the step, rounded up: 3 / 1 + 1 = 4, and 3 / 2
        // rounds up to 2, + 1 = 3.
        const int updates = step == 1 ? 4 : 3;
        for (int i = 1; i < updates; ++i) {
            UpdatePictures();
            EXPECT_TRUE(GamePictures[0].blank) << step << " " << i;
        }
        UpdatePictures();
        EXPECT_FALSE(GamePictures[0].blank) << step;
        EXPECT_EQ(GamePictures[0].x, 10.0);
        EXPECT_TRUE(GamePictures[0].queuedCommands.empty());
        EXPECT_EQ(GamePictures[0].sourceName, "Picture/a.png");
    }
}

TEST_F(Show, AFirstShowFadesInAtItsTarget) {
    PictureRecord p;
    p.number = 1;
    // Set before the show so that a kept angle can be told from one reset to 0.
    p.angle = 450;
    At(p, "Picture/a.png", 50, 60, 30, 0, 0, 0, kPictureKeep);
    EXPECT_EQ(p.opacityFrom, 0);
    EXPECT_EQ(p.opacity, 255);
    EXPECT_EQ(p.moveRemaining, 30);
    EXPECT_EQ(p.moveTotal, 30);
    EXPECT_EQ(p.xFrom, 50.0);
    EXPECT_EQ(p.x, 50.0);
    EXPECT_EQ(p.yFrom, 60.0);
    EXPECT_EQ(p.angle, 450);  // the sentinel keeps the angle, and no turning
    EXPECT_EQ(p.angleFrom, 450);
    EXPECT_EQ(p.previousGraph, 0);
    EXPECT_FALSE(p.blank);
    EXPECT_EQ(p.captureSource, -1);
    // Half way the opacity is half.
    for (int i = 0; i < 15; ++i) ProcessPictureQueue(p);
    EXPECT_EQ(p.moveRemaining, 15);
    // In whole numbers: 255 + (0 - 255) x 15 / 30, where -3825 / 30 truncates to -127, which
    // leaves 128 and not 127.
    EXPECT_EQ(p.opacity + (p.opacityFrom - p.opacity) * p.moveRemaining / p.moveTotal, 128);
}

TEST_F(Show, AnAnchorChangeKeepsThePictureInPlace) {
    PictureRecord p;
    p.number = 1;
    At(p, "Picture/a.png", 100, 100, 0);
    ProcessPictureQueue(p);
    DrawPicture(p, false);
    EXPECT_EQ(p.drawnBox[0], 100.0);
    // Centre anchor at the point where the old top-left anchor will stay.
    At(p, "Picture/a.png", 200, 100, 30, 1);
    // The 32 pixel image has its left edge at 100, so its centre is at 100 + 16 = 116. The start
    // is converted to the new anchor, while the target stays the 200 that was asked for.
    EXPECT_EQ(p.xFrom, 116.0);
    EXPECT_EQ(p.yFrom, 116.0);
    EXPECT_EQ(p.anchorFrom, 1);
    DrawPicture(p, false);
    EXPECT_EQ(p.drawnBox[0], 100.0);  // the start of the move: no jump
    EXPECT_EQ(p.drawnBox[2], 100.0);
    EXPECT_EQ(p.opacityFrom, 255);  // showing already: no fade
}

TEST_F(Show, TenThousandCellsAreRefused) {
    struct Case {
        int32_t across, down;
        bool removed;
        const char* message;
    } cases[] = {
        {100, 100, true, "【エラー】ﾋﾟｸﾁｬ 7 の分割数が10000個以上です！ > 横100 縦100"},
        {99, 101, false, ""},
        {65536, 65536, true, "分割数が10000個以上"},  // the product needs 64 bits
        {0, 3, false, ""},
    };
    // The limit is on the product: 100 x 100 = 10000 is refused, 99 x 101 = 9999 passes. 65536 x
    // 65536 is 2^32, which would wrap to 0 in 32 bits and slip under the limit.
    for (const Case& c : cases) {
        PictureRecord p;
        p.number = 7;
        ShowPicture(p, c.across, c.down, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 0,
                    "Picture/big.png");
        EXPECT_EQ(p.removed, c.removed) << c.across;
        // An empty message is found in any text, so for the accepted rows this line proves
        // nothing; the removed flag and the division carry those cases.
        EXPECT_NE(TakeError().find(c.message), std::string::npos) << c.across;
        if (!c.removed) {
            // An across count of 0 is raised to 1, so 0 by 3 ends as 1 x 3 = 3 cells.
            EXPECT_EQ(int64_t{p.divisionX} * p.divisionY, std::max(c.across, 1) * c.down);
        }
        GamePictures.Clear(true);
    }
    // Below 1 only test play says so.
    TestPlayFlag = true;
    PictureRecord p;
    p.number = 8;
    ShowPicture(p, 0, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 0, "Picture/a.png");
    EXPECT_NE(TakeError().find("分割数(ｻｲｽﾞ)0以下です"), std::string::npos);
    EXPECT_FALSE(p.removed);
}

TEST_F(Show, ARelativeShowAddsToTheShownPosition) {
    PictureRecord p;
    p.number = 1;
    At(p, "Picture/a.png", 0, 0, 0);
    At(p, "Picture/a.png", 100, 0, 10);
    // Leaves the move from 0 to 100 half done, with 5 of its 10 frames remaining.
    for (int i = 0; i < 5; ++i) ProcessPictureQueue(p);
    // The show counts one frame down, then starts from the position shown.
    At(p, "Picture/a.png", 10, 0, 10, 0, 1);
    EXPECT_EQ(p.xFrom, 60.0);  // 100 + (0 - 100) x 4 / 10
    // The offset is added to the position shown, 60 + 10, and not to the old target, which would
    // give 110.
    EXPECT_EQ(p.x, 70.0);
    EXPECT_EQ(ShownX(p), 60.0);
}

TEST_F(Show, MapLinkedPositionsTakeTheScroll) {
    CurrentMap.displayX = 4 * 40;
    CurrentMap.displayY = 4 * 8;
    PictureRecord p;
    p.number = 1;
    // The 256 in the blend argument links the picture to the map. The scroll is kept in quarter
    // pixels, so 160 and 32 add 40 and 8 to the given 10, 10.
    ShowPicture(p, 1, 1, 10, 10, 1, 255, 256, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 0, "Picture/a.png");
    EXPECT_TRUE(p.onMap);
    EXPECT_EQ(p.x, 50.0);
    EXPECT_EQ(p.y, 18.0);
    // Relative on the map: taken as it is.
    ShowPicture(p, 1, 1, 5, 0, 1, 255, 256, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 1, 0, "Picture/a.png");
    // 50 + 5: the stored position already holds the scroll, and adding it again would give 95.
    EXPECT_EQ(p.x, 55.0);
    // Leaving the map relatively takes the scroll off again.
    ShowPicture(p, 1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 1, 0, "Picture/a.png");
    EXPECT_FALSE(p.onMap);
    // 55 + 0 - 40 = 15, so the picture stays where it was on the screen.
    EXPECT_EQ(p.x, 15.0);
}

TEST_F(Show, AFreeFormPictureLeavesItsFormForANewFileOnly) {
    PictureRecord p;
    p.number = 1;
    // The corners are given as x, y pairs in the order top left, top right, bottom left, bottom
    // right, here a box of 100 by 50.
    ShowPictureEx(p, 1, 1, 0, 0, 100, 0, 0, 50, 100, 50, 1, 255, 0, 0, kPictureKeep, kPictureKeep, kPictureKeep, 0,
                  kPictureNeutralColour, 0, 0, 5, "Picture/a.png");
    ASSERT_TRUE(p.freeForm);
    EXPECT_EQ(p.cornerX[3], 100.0);
    EXPECT_EQ(p.cornerY[2], 50.0);
    EXPECT_EQ(p.angleFrom, 0);  // a fresh free-form picture: the sentinel angle starts at 0
    At(p, "Picture/a.png", 300, 300, 0);
    EXPECT_TRUE(p.freeForm);  // the same file keeps the corners
    EXPECT_EQ(p.cornerX[1], 100.0);
    At(p, "Picture/b.png", 300, 300, 0);
    EXPECT_FALSE(p.freeForm);  // a new file: centred on the corners first
    EXPECT_EQ(p.sourceName, "Picture/b.png");
    // With 0 frames the target holds at once; the start taken from the corners only shows in a
    // timed move, as in the next test.
    EXPECT_EQ(p.x, 300.0);
    // The replaced file is queued for release together with the picture that gave it up.
    EXPECT_EQ(GamePictureReleaseQueue.queuedBy.count("Picture/a.png"), 1u);
}

TEST_F(Show, ANewFileTakesTheCornersCentreAsItsStart) {
    PictureRecord p;
    p.number = 1;
    ShowPictureEx(p, 1, 1, 0, 0, 100, 0, 0, 50, 100, 50, 1, 255, 0, 0, kPictureKeep, kPictureKeep, kPictureKeep, 0,
                  kPictureNeutralColour, 0, 0, 5, "Picture/a.png");
    // The 10 frames keep start and target apart, so the start taken from the corners can be read
    // in xFrom and yFrom.
    At(p, "Picture/b.png", 300, 300, 10);
    EXPECT_EQ(p.xFrom, 50.0);  // (0 + 100 + 0 + 100) / 4, with the anchor shift of 0
    EXPECT_EQ(p.yFrom, 25.0);
    EXPECT_EQ(p.x, 300.0);
}

TEST_F(Show, AStringPictureShownAgainFadesInFromTheGivenPlace) {
    PictureRecord p;
    p.number = 1;
    ShowStringPicture(p, 10, 20, 1, 255, 0, 20, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, "Hello");
    EXPECT_TRUE(p.isString);
    EXPECT_GT(p.cellWidth, 0);
    EXPECT_GT(p.cellHeight, 0);
    EXPECT_EQ(p.text.originX, 10.0f);
    EXPECT_EQ(p.opacityFrom, 0);
    // Stops the first fade half way, so a second show that carried on from the shown opacity or
    // place would differ from the 0 and 40, 50 expected below.
    for (int i = 0; i < 10; ++i) ProcessPictureQueue(p);
    ShowStringPicture(p, 40, 50, 1, 200, 0, 20, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, "Hello again");
    EXPECT_EQ(p.opacityFrom, 0);
    EXPECT_EQ(p.opacity, 200);
    EXPECT_EQ(p.xFrom, 40.0);
    EXPECT_EQ(p.yFrom, 50.0);
    EXPECT_EQ(p.moveRemaining, 20);
    EXPECT_EQ(p.text.text, "Hello again");
    EXPECT_EQ(p.text.speed, GameScreenState.systemValue11);
    // The layout may be redone later or already be done for the new text, but a key left from the
    // old text would keep the old layout.
    EXPECT_TRUE(p.text.layoutKey.empty() || p.text.layoutKey == "Hello again");
}

TEST_F(Show, AStringOverAnImageQueuesTheFileWithoutANumber) {
    PictureRecord p;
    p.number = 3;
    At(p, "Picture/a.png", 0, 0, 0);
    ShowStringPicture(p, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, "x");
    EXPECT_EQ(GamePictureReleaseQueue.names.count("Picture/a.png"), 1u);
    // Unlike an image replaced by another image, a file replaced by a string is listed by name
    // only, with no picture number recorded.
    EXPECT_EQ(GamePictureReleaseQueue.queuedBy.count("Picture/a.png"), 0u);
    EXPECT_EQ(p.graph, 0);
    EXPECT_TRUE(p.sourceName.empty());
}

TEST_F(Show, ColoursAndSentinelsApply) {
    PictureRecord p;
    p.number = 1;
    // The colour packs red 200, green 0 and blue 100 into one number. 100 is neutral, so blue
    // becomes 0, while red and green move 100 steps up and down.
    ShowPicture(p, 1, 1, 0, 0, 1, 255, 2, 0, 150, 50, 900, 0, 200 * 65536 + 0 * 256 + 100, 0, 0, 0, "Picture/a.png");
    // (channel - 100) x 2.55 truncated: 2.55 lies a little below itself.
    EXPECT_EQ(p.colourR, 254);
    EXPECT_EQ(p.colourG, -254);
    EXPECT_EQ(p.colourB, 0);
    EXPECT_EQ(p.blend, 2);
    EXPECT_EQ(p.zoomX, 150.0);
    // Each value has its own way to say "keep": blend uses 15, the colour its own constant, and
    // pattern, opacity, zoom and angle share kPictureKeep.
    ShowPicture(p, 1, 1, 0, 0, kPictureKeep, kPictureKeep, 15, 0, kPictureKeep, kPictureKeep, kPictureKeep, 0,
                kPictureKeepColour, 0, 0, 0, "Picture/a.png");
    EXPECT_EQ(p.colourR, 254);
    EXPECT_EQ(p.blend, 2);
    EXPECT_EQ(p.zoomX, 150.0);
    EXPECT_EQ(p.zoomY, 50.0);
    EXPECT_EQ(p.angle, 900);
    EXPECT_EQ(p.opacity, 255);
    // A pattern past the cells: shown, but without the new move length.
    ShowPicture(p, 1, 1, 0, 0, 3, 255, 0, 40, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 0, "Picture/a.png");
    EXPECT_NE(TakeError().find("パターン番号が大きすぎます"), std::string::npos);
    EXPECT_EQ(p.pattern, 3);
    // The picture has a single cell, so pattern 3 is stored with an error and the 40 frames are
    // not taken over.
    EXPECT_NE(p.moveTotal, 40);
}

TEST_F(Show, RangesInsertInOrderAndWarnOnceForTenThousand) {
    ShowPictureRange(2, 2, 1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, "Picture/a.png", 0);
    // Read now, because record 2 moves from index 0 to index 1 once record 1 is inserted before
    // it.
    const int32_t graph = GamePictures[0].graph;
    ShowPictureRange(1, 3, 1, 1, 5, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, "Picture/a.png", 0);
    ASSERT_EQ(GamePictures.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(GamePictures[i].number, i + 1);
    EXPECT_EQ(GamePictures[1].graph, graph);
    EXPECT_EQ(GamePictures[1].previousGraph, graph);  // record 2 was reused
    // A range whose end lies below its start shows nothing and reports no error.
    ShowPictureRange(5, 3, 1, 1, 5, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, "Picture/a.png", 0);
    EXPECT_EQ(GamePictures.size(), 3u);
    EXPECT_TRUE(TakeError().empty());
    ShowPictureRange(10, 10010, 1, 1, 5, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0,
                     "Picture/a.png", 0);
    // Both ends count, so 10 to 10010 makes 10001 records. The message is only a warning: all of
    // them are still created.
    EXPECT_EQ(GamePictures.size(), 3u + 10001u);
    EXPECT_NE(TakeError().find("10 - 10010"), std::string::npos);
    // With the last argument 1 the name is a window shape, and 50 by 40 is its size in pixels, not
    // a division into cells. FRAME leaves the circle unfilled.
    ShowPictureRange(20000, 20000, 50, 40, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0,
                     "<CIRCLE>FRAME", 1);
    // Looked up by number, since 20000 is far past the last index of the list.
    const PictureRecord* circle = GamePictures.Find(20000);
    ASSERT_NE(circle, nullptr);
    EXPECT_TRUE(circle->isWindow);
    EXPECT_EQ(circle->shapeKind, 2);
    EXPECT_EQ(circle->shapeFilled, 0);
    EXPECT_EQ(circle->divisionX, 50);
    EXPECT_EQ(circle->divisionY, 40);
}

}  // namespace
