// Moves, erases, delayed commands and the per-frame update of one picture.
#include "PicturesSupport.h"

#include "game/base/ShellState.h"
#include "game/screen/GraphicCache.h"

namespace {

using PicturesTest::WriteCoordinateImage;

// Tests here give one picture a command, run updates and check the fields the command left behind.
// MovePicture and ErasePicture act at once without a delay; with one they wait in queuedCommands
// until ProcessPictureQueue finds them due. That call advances the fixture's own picture, while
// UpdatePictures advances the records in GamePictures and also drops finished ones. Tests about
// releasing files therefore push a copy of the picture there first.
class Queue : public PicturesTest::Stage {
protected:
    void SetUp() override {
        Stage::SetUp();
        WriteCoordinateImage("Picture/a.png", 32, 32);
        picture.number = 1;
        ShowPicture(picture, 1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 0,
                    "Picture/a.png");
    }
    // Changes the position and keeps everything else. The helper takes relative before delay, the
    // reverse of MovePicture's order.
    void Move(int32_t x, int32_t y, int32_t frames, int32_t relative = 0, int32_t delay = 0) {
        MovePicture(picture, x, y, kPictureKeep, kPictureKeep, 15, frames, kPictureKeep, kPictureKeep, kPictureKeep,
                    kPictureKeepColour, delay, relative);
    }
    PictureRecord picture;
};

TEST_F(Queue, AMoveOfNoFramesJumpsToItsTargets) {
    Move(40, 50, 0);
    EXPECT_EQ(picture.moveRemaining, 0);
    EXPECT_EQ(picture.x, 40.0);
    // The shown value is the target plus the remaining share of the way back to the start. With 0
    // frames remaining the old start has no weight, so it may stay in xFrom.
    EXPECT_EQ(picture.xFrom, 0.0);  // shown: the target, nothing left
    ProcessPictureQueue(picture);
    EXPECT_EQ(picture.moveRemaining, -1);
}

TEST_F(Queue, ARelativeMoveAddsToThePositionShownNow) {
    Move(100, 0, 10);
    for (int i = 0; i < 5; ++i) ProcessPictureQueue(picture);
    // After five updates the new move starts from the place with 4 frames left, one step further
    // on. Its 10 is added to that 60 and not to the old target of 100.
    Move(10, 0, 10, 1);
    EXPECT_EQ(picture.xFrom, 60.0);  // 100 + (0 - 100) x 4 / 10
    EXPECT_EQ(picture.x, 70.0);
    EXPECT_EQ(picture.moveTotal, 10);
}

TEST_F(Queue, AnAbsoluteMoveOfAFreeFormPictureKeepsItsShape) {
    ShowPictureEx(picture, 1, 1, 0, 0, 100, 0, 0, 50, 100, 50, 1, 255, 0, 0, kPictureKeep, kPictureKeep,
                  kPictureKeep, 0, kPictureNeutralColour, 0, 0, 5, "Picture/a.png");
    // An absolute move puts the centre of the corners at the target. The centre was (50, 25), so
    // every corner shifts by (150, 75).
    Move(200, 100, 0);
    const double x[4] = {150, 250, 150, 250}, y[4] = {75, 75, 125, 125};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(picture.cornerX[i], x[i]) << i;
        EXPECT_EQ(picture.cornerY[i], y[i]) << i;
    }
    Move(-50, 5, 0, 1);  // relative: every corner moves
    EXPECT_EQ(picture.cornerX[0], 100.0);
    EXPECT_EQ(picture.cornerY[3], 130.0);
}

TEST_F(Queue, AFreeFormMoveStartsFromTheBoxShownNow) {
    // Target and start are set alike, so the shown zoom is 200 whatever share of a move remains.
    picture.zoomX = picture.zoomXFrom = 200;
    MovePictureEx(picture, 0, 0, 10, 0, 0, 10, 10, 10, kPictureKeep, kPictureKeep, 15, 0, kPictureKeep, kPictureKeep,
                  kPictureKeep, kPictureKeepColour, 0, 0);
    EXPECT_TRUE(picture.freeForm);
    EXPECT_EQ(picture.drawnBox[1], 64.0);  // 32 x 200 % (+ 0.5 at magnification 1, truncated)
    EXPECT_EQ(picture.drawnBox[3], 32.0);
    EXPECT_EQ(picture.cornerX[3], 10.0);
}

TEST_F(Queue, AnEraseFadesThenReleasesTheFile) {
    GamePictures.records.push_back(picture);
    // The reference is good only while the record stays in the vector. The last update removes it,
    // so the later checks go through GamePictures.
    PictureRecord& p = GamePictures.records[0];
    ErasePicture(p, 30, 0, kPictureKeepColour);
    // Had this second erase been taken, its 0 frames would have ended the fade at once.
    ErasePicture(p, 0, 0, kPictureKeepColour);  // already erasing: ignored
    EXPECT_TRUE(p.erasing);
    EXPECT_EQ(p.moveRemaining, 30);
    for (int i = 0; i < 29; ++i) UpdatePictures();
    ASSERT_EQ(GamePictures.size(), 1u);
    EXPECT_FALSE(GamePictures[0].removed);
    UpdatePictures();
    EXPECT_TRUE(GamePictures.empty());
    EXPECT_EQ(GamePictureGraphicCache.Size(), 0u);
}

// The erase itself marks the picture removed, clears its graph and queues the file for release.
// The record and the cached file go in the next UpdatePictures.
TEST_F(Queue, AnEraseOfNoFramesGoesAtOnceAndReleasesTheFileToo) {
    GamePictures.records.push_back(picture);
    ErasePicture(GamePictures.records[0], 0, 0, kPictureKeepColour);
    EXPECT_TRUE(GamePictures[0].removed);
    EXPECT_EQ(GamePictures[0].graph, 0);
    EXPECT_EQ(GamePictureReleaseQueue.queuedBy.count("Picture/a.png"), 1u);
    UpdatePictures();
    EXPECT_TRUE(GamePictures.empty());
    EXPECT_EQ(GamePictureGraphicCache.Size(), 0u);
}

TEST_F(Queue, AnEraseTowardAColourStartsFromTheCurrentOne) {
    // The packed colour holds red 200, green 100 and blue 0. Red 200 becomes 254 and blue 0
    // becomes -254, while the start stays at the neutral 0.
    ErasePicture(picture, 10, 0, 200 * 65536 + 100 * 256 + 0);
    EXPECT_EQ(picture.colourRFrom, 0);
    EXPECT_EQ(picture.colourR, 254);
    EXPECT_EQ(picture.colourB, -254);
}

TEST_F(Queue, DelaysCountInFrameSteps) {
    FrameStep = 2;
    // The pass in the command's own frame does not count the delay down. Each later pass takes off
    // FrameStep: 4, 2, 0, so the move runs on the third pass.
    Move(10, 0, 0, 0, 4);
    ProcessPictureQueue(picture);  // the command's own frame
    ProcessPictureQueue(picture);
    EXPECT_EQ(picture.x, 0.0);
    ProcessPictureQueue(picture);
    EXPECT_EQ(picture.x, 10.0);
    EXPECT_TRUE(picture.queuedCommands.empty());
}

TEST_F(Queue, EntriesThatFallDueRunInOrderInOnePass) {
    Move(10, 0, 0, 0, 1);
    // Relative, so order matters: after the move to 10 it ends at 15, while run first it would be
    // overwritten by 10.
    Move(5, 0, 0, 1, 1);
    ErasePicture(picture, 3, 2, kPictureKeepColour);
    ProcessPictureQueue(picture);
    ProcessPictureQueue(picture);
    EXPECT_EQ(picture.x, 15.0);
    EXPECT_EQ(picture.queuedCommands.size(), 1u);
    ProcessPictureQueue(picture);
    EXPECT_TRUE(picture.erasing);
    // A code the queue does not know runs nothing.
    picture.queuedCommands.push_back({0, 7, 1, 2});
    // A command and its text are queued as a pair, so the text list gets an entry too.
    picture.queuedTexts.emplace_back();
    ProcessPictureQueue(picture);
    EXPECT_TRUE(picture.queuedCommands.empty());
}

TEST_F(Queue, ShakesOfAHundredThousandNeverEnd) {
    struct Case {
        int32_t count;
        bool ends;
    } cases[] = {{100000, false}, {99999, true}};
    for (const Case& c : cases) {
        picture.shakeCount = c.count;
        picture.shakePeriod = 1;
        picture.shakeCounter = 2;
        // Twice as many updates as the smaller count, enough to bring 99999 down to 0. The larger
        // count must still stand at 100000 or just above.
        for (int i = 0; i < 99999 * 2; ++i) ProcessPictureQueue(picture);
        EXPECT_EQ(picture.shakeCount == 0, c.ends) << c.count;
        if (!c.ends) {
            EXPECT_GE(picture.shakeCount, 100000);
            EXPECT_LE(picture.shakeCount, 100001);
        }
    }
}

TEST_F(Queue, AStringRevealsAtItsSpeedUntilAKeyWait) {
    ShowStringPicture(picture, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, "abcdef");
    picture.text.speed = 60;  // 2 units a frame
    picture.text.shown = 0;
    ProcessPictureQueue(picture);
    EXPECT_EQ(picture.text.shown, 2.0);
    picture.text.keyWaitPending = true;
    for (int i = 0; i < 5; ++i) ProcessPictureQueue(picture);
    EXPECT_EQ(picture.text.shown, 2.0);
    EXPECT_TRUE(picture.text.keyWaitPending);  // only a new show clears it
    picture.text.keyWaitPending = false;
    // A timed wait, unlike the key wait, runs out by itself: two updates hold the count at 2 and
    // the third reveals again.
    picture.text.waitFrames = 2;
    ProcessPictureQueue(picture);
    ProcessPictureQueue(picture);
    EXPECT_EQ(picture.text.shown, 2.0);
    ProcessPictureQueue(picture);
    EXPECT_EQ(picture.text.shown, 4.0);
    EXPECT_EQ(picture.text.shownBefore, 2.0);
}

TEST_F(Queue, PatternAnimationsRunOnceLoopAndTurnBack) {
    struct Case {
        int32_t mode;
        // Mode 0 stops on the last cell, stores it as the pattern and sets the interval to 0. Mode
        // 1 jumps from 3 back to 1, and mode 2 turns round at both ends; these two leave the
        // pattern at 1.
        std::vector<int32_t> currents;
        int32_t pattern;
    } cases[] = {
        {0, {2, 3, 3, 3, 3}, 3},
        {1, {2, 3, 1, 2, 3}, 1},
        {2, {2, 3, 2, 1, 2}, 1},
    };
    for (const Case& c : cases) {
        // Every field is set again for each row, because the rows share one picture and mode 0
        // leaves its animation stopped.
        picture.pattern = 1;
        picture.animFirst = 1;
        picture.animLast = 3;
        picture.animCurrent = 1;
        picture.animMode = c.mode;
        picture.animInterval = picture.animCounter = 1;
        std::vector<int32_t> currents;
        for (int i = 0; i < 5; ++i) {
            ProcessPictureQueue(picture);
            currents.push_back(picture.animCurrent);
        }
        EXPECT_EQ(currents, c.currents) << c.mode;
        EXPECT_EQ(picture.pattern, c.pattern) << c.mode;
        EXPECT_EQ(picture.animInterval, c.mode == 0 ? 0 : 1) << c.mode;
    }
}

TEST_F(Queue, APatternPastTheCellsKeepsTheOldMoveLength) {
    Move(0, 0, 20);
    // The picture has a single cell, so pattern 2 is out of range. The error is reported and the
    // pattern is stored all the same, but the 40 frames do not replace the 20.
    MovePicture(picture, 0, 0, 2, kPictureKeep, 15, 40, kPictureKeep, kPictureKeep, kPictureKeep, kPictureKeepColour,
                0, 0);
    EXPECT_NE(TakeError().find("パターン番号が大きすぎます"), std::string::npos);
    EXPECT_EQ(picture.pattern, 2);
    EXPECT_EQ(picture.moveTotal, 20);
}

}  // namespace
