/*
 * Steps the current map frame by frame and checks its scrolling, shake, zoom, frame counter and
 * event refresh. The tests set fields of the global CurrentMap or start a scroll, call Update or
 * UpdateShake a known number of times, and compare the state with values worked out by hand. The
 * fixture renews the map before each test, but GameVariables is a global it does not touch, so a
 * test that creates the store also drops it.
 */
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "tests/map/MapSupport.h"

namespace {

using Motion = MapTest;

TEST_F(Motion, ScrollStepsAndEdges) {
    UseMap(FilledMap(40, 40));
    // Distances are in quarter pixels: 512 is 128 pixels, or four tiles of 32. At 16 per update
    // that takes 32 updates, so 16 are left after 31.
    CurrentMap.StartScroll(0, 512, 3);
    EXPECT_EQ(CurrentMap.scrollDirectionY, 2);
    EXPECT_EQ(CurrentMap.scrollStepY, 16);
    EXPECT_EQ(CurrentMap.scrollStepX, 1);
    for (int i = 0; i < 31; ++i) CurrentMap.Update();
    EXPECT_EQ(CurrentMap.scrollRemainingY, 16);
    CurrentMap.Update();
    EXPECT_EQ(CurrentMap.scrollRemainingY, 0);
    EXPECT_EQ(CurrentMap.displayY, 512);

    // Right edge of a map that does not loop: (40 x 32 - 640) x 4.
    CurrentMap.StartScroll(100000, 0, 8);  // speed 8: all at once
    CurrentMap.Update();
    EXPECT_EQ(CurrentMap.displayX, (40 * 32 - 640) * 4);
    // The distance beyond the edge is dropped, so the scroll ends instead of pushing against the
    // edge in later frames.
    EXPECT_EQ(CurrentMap.scrollRemainingX, 0);

    // Left on a looping map wraps; right grows past the width.
    CurrentMap.displayX = 8;
    CurrentMap.loopHorizontal = true;
    CurrentMap.StartScroll(-16, 0, 8);
    CurrentMap.Update();
    // 8 - 16 = -8 falls below zero and gains the map width of 5120, giving 5112.
    EXPECT_EQ(CurrentMap.displayX, 40 * 32 * 4 - 8);
    CurrentMap.StartScroll(100, 0, 8);
    CurrentMap.Update();
    // 5112 + 100 = 5212 is kept as it is, although it lies 92 past the width.
    EXPECT_EQ(CurrentMap.displayX, 40 * 32 * 4 + 92);
}

TEST_F(Motion, ShakeRunsDownOrNot) {
    struct Case {
        int32_t duration;
        int32_t frameStep;
        bool stops;
    };
    for (const Case& c : {Case{1, 1, true}, Case{100000, 1, false}, Case{30, 0, true}}) {
        // The shake state is part of the map, so a new map keeps one case from starting with the
        // swing of the last.
        CurrentMap = Game_Map();
        FrameStep = c.frameStep;  // 0: what a rate above 60 once gave
        ShakeState& s = CurrentMap.shake;
        s.powerX = 2;
        s.speedX = 4;
        s.directionX = 1;
        s.durationX = c.duration;
        CurrentMap.UpdateShake();
        if (c.duration == 1) {
            EXPECT_EQ(s.amountX, 0);  // the swing from rest would not cross zero: snaps back
            EXPECT_EQ(s.durationX, 0);
        } else {
            // 512 / 10 rounds down to 51. The case with frame step 0 expects the same amount, so 0
            // must count as 1 and not reach the division.
            EXPECT_EQ(s.amountX, 51);  // (4 x 2 x 64 / 1) / 10
        }
        // 200 more updates outlast a duration of 30 but not one of 100000, which must still be
        // shaking.
        for (int i = 0; i < 200; ++i) CurrentMap.UpdateShake();
        EXPECT_EQ(s.durationX == 0 && s.amountX == 0, c.stops) << c.duration;
        // The swing turns only once it has passed power x 128 = 256, so it can overshoot by one
        // step of 51.
        EXPECT_LE(s.amountX, 2 * 128 + 51);
    }
    FrameStep = 1;
}

TEST_F(Motion, ShakeOffsetsFollowTheTileSize) {
    UseMap(FilledMap(4, 4));
    GameBasicData.settingBytes[0] = 32;
    CurrentMap.shake.powerX = 8;
    CurrentMap.shake.speedX = 1;
    CurrentMap.shake.directionX = 1;
    CurrentMap.shake.durationX = 100;
    CurrentMap.shake.amountX = 1024;
    CurrentMap.Update();
    EXPECT_EQ(CurrentMap.shake.amountX, 1024 + 51);
    // 32 * 1075 / 2048 rounds down to 16 pixels.
    EXPECT_EQ(CurrentMap.shakeOffsetX, 32 * (1024 + 51) / 2048);
    // The limit is 8 * 128 = 1024, and 1075 is beyond it, so the next step swings back.
    EXPECT_EQ(CurrentMap.shake.directionX, -1);  // past power x 128
}

TEST_F(Motion, ZoomEasesAndADamagedZoomFinishes) {
    UseMap(FilledMap(4, 4));
    ZoomState& z = CurrentMap.zoom;
    z.startZoom = 100;
    z.targetZoom = 200;
    z.duration = z.remaining = 10;
    CurrentMap.Update();
    EXPECT_EQ(z.currentZoom, 110);
    for (int i = 0; i < 9; ++i) CurrentMap.Update();
    EXPECT_EQ(z.currentZoom, 200);
    // The finished zoom becomes the start of the next one, which then eases on from 200.
    EXPECT_EQ(z.startZoom, 200);

    z.targetZoom = 50;
    z.duration = 0;
    z.remaining = 5;  // only a damaged save says this
    CurrentMap.Update();
    // A duration of 0 cannot divide the way into steps, so the zoom goes straight to its target
    // and the remaining count is cleared.
    EXPECT_EQ(z.currentZoom, 50);
    EXPECT_EQ(z.remaining, 0);
}

TEST_F(Motion, FrameCounterWraps) {
    UseMap(FilledMap(2, 2));
    // The counter runs from 0 to 2399999; one more frame starts it again.
    CurrentMap.frameCounter = 2399999;
    CurrentMap.Update();
    EXPECT_EQ(CurrentMap.frameCounter, 0);
}

TEST_F(Motion, SystemValue104And105AreTheClampedDisplayPosition) {
    struct Case {
        bool loops;
        int axis;
        // Both values are in pixels. The 640 x 480 screen shows 20 x 15 tiles, so without looping
        // x ends at 320 and y at 160. A looping axis allows half a screen more. Below zero it
        // stops at 1 - 320 = -319, which wraps by the width of 960 to 641.
        int32_t written, read;
    };
    // 30 x 20 tiles of 32 pixels.
    for (const Case& c : {Case{false, 0, 5000, (30 - 20) * 32}, Case{false, 0, -7, 0},
                          Case{true, 0, 5000, (30 - 10) * 32}, Case{true, 0, -1000, 1 - 320 + 960},
                          Case{false, 1, 5000, (20 - 15) * 32}, Case{true, 1, 5000, 20 * 32 - 240}}) {
        UseMap(FilledMap(30, 20));
        GameBasicData.settingBytes[0] = 32;
        (c.axis == 0 ? CurrentMap.loopHorizontal : CurrentMap.loopVertical) = c.loops;
        // The running game's store: only it scrolls the view.
        GameVariables = std::make_unique<Game_Variables>(nullptr);
        GameVariables->SetSystemValue(104 + c.axis, c.written);
        EXPECT_EQ(GameVariables->GetSystemValue(104 + c.axis), c.read) << c.loops << c.axis << " " << c.written;
    }
    GameVariables.reset();
}

}  // namespace

// One update: the step counter restarts, a raised refresh flag re-tests the
// parallel common events (a lowered one leaves them alone) and every event
// takes exactly one step.
TEST_F(Motion, UpdateRefreshesOnlyWhenFlaggedAndStepsEveryEvent) {
    UseMap(FilledMap(4, 4));
    GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
    GameVariables->variableSets[0].assign(4, 0);
    CommonEventTable.resize(1);
    CommonEventTable[0].startByte = 0x22;  // parallel while variable 0 == 1
    // 2000000 is how a condition names variable 0 of the first set, the same number SetVariable
    // takes below.
    CommonEventTable[0].conditionVariable = 2000000;
    CommonEventTable[0].conditionValue = 1;
    CurrentMap.parallelCommonEvents.resize(1);
    CurrentMap.events.resize(2);
    for (Game_Event& e : CurrentMap.events) {
        e.eraseDuration = 10;
        // The count drops by one per update, so two updates leave 2 of 10 and an opacity of 200 *
        // 2 / 10 = 40. An event stepped twice in one update would miss both values.
        e.eraseCountdown = 4;
        e.eraseStartOpacity = 200;
    }
    GameVariables->SetVariable(2000000, 1);

    // Any value but 0 will do here; it shows that Update itself restarts the counter.
    EventStepCounter = 99;
    CurrentMap.Update();  // flag down: nothing re-tested
    EXPECT_EQ(EventStepCounter, 0);
    EXPECT_FALSE(CurrentMap.parallelCommonEvents[0].interpreter);

    CurrentMap.refreshFlag = 1;
    CurrentMap.Update();
    // The update lowers the flag once it has acted on it, so later frames do not test the
    // conditions again.
    EXPECT_EQ(CurrentMap.refreshFlag, 0);
    EXPECT_TRUE(CurrentMap.parallelCommonEvents[0].interpreter);
    for (const Game_Event& e : CurrentMap.events) {
        EXPECT_EQ(e.eraseCountdown, 2);  // one step per update
        EXPECT_EQ(e.opacity, 200 * 2 / 10);
    }
    EXPECT_EQ(CurrentMap.frameCounter, 2);

    GameVariables->SetVariable(2000000, 0);
    CurrentMap.Update();
    // The condition no longer holds, yet the interpreter stays until a raised flag has it tested
    // again.
    EXPECT_TRUE(CurrentMap.parallelCommonEvents[0].interpreter);
    CurrentMap.refreshFlag = 1;
    CurrentMap.Update();
    EXPECT_FALSE(CurrentMap.parallelCommonEvents[0].interpreter);
    GameVariables.reset();
}
