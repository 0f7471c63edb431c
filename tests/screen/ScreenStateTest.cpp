/*
 * Drives the screen record frame by frame and checks tone, flash, filters, captures, defaults and
 * the numbered system values. UpdateTone is the per-frame step: it moves the tone, flash and
 * filter counters and lets captures be taken again. ApplyScreenFilter runs in stages 0, 1 and 2,
 * and its library calls go through the ScreenFilterCall hook, which the fixture points at a
 * recorder. Most tests work on the global GameScreenState and on globals such as FrameStep, so
 * these have to be set before the call that uses them.
 */
#include "ScreenSupport.h"

#include <cstring>
#include <vector>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxSoftImage.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/interpreter/SystemValues.h"
#include "game/screen/ScreenState.h"

namespace {

using ScreenTest::FillScreen;
using ScreenTest::ScreenPixel;

struct FilterCall {
    int graph, code, a, b, c, d;
};
std::vector<FilterCall> FilterCalls;
// Stands in for the real filter: it notes the arguments and leaves the graph unchanged, so tests
// compare numbers instead of filtered pixels.
int RecordFilter(int graph, int code, int a, int b, int c, int d) {
    FilterCalls.push_back({graph, code, a, b, c, d});
    return -1;
}

class ScreenStateTest : public ScreenTest::Stage {
protected:
    void SetUp() override {
        Stage::SetUp();
        FilterCalls.clear();
        ScreenFilterCall = RecordFilter;
    }
    void TearDown() override {
        // The hook is a global, so it is put back before Stage's teardown, and later tests do not
        // call the recorder by accident.
        ScreenFilterCall = saved_;
        Stage::TearDown();
    }
    // Initialised when the fixture is constructed, which is before SetUp replaces the hook, so it
    // holds the earlier function.
    ScreenFilterCallFn saved_ = ScreenFilterCall;
};

TEST_F(ScreenStateTest, ToneReachesItsTargetAndSurvivesAZeroTotal) {
    ScreenState& s = GameScreenState;
    // A change over 0 frames (the command stores frames + 1, a save may carry 0).
    const int16_t target[3] = {50, -50, 10};
    std::memcpy(s.toneTarget, target, sizeof target);
    s.toneFramesLeft = s.toneFramesTotal = 0;
    // With no frames left the target is taken at once, and the counter drops to -1.
    s.UpdateTone();
    EXPECT_EQ(s.toneCurrent[0], 50);
    EXPECT_EQ(s.toneCurrent[1], -50);
    EXPECT_EQ(s.toneCurrent[2], 10);
    EXPECT_EQ(s.toneFramesLeft, -1);
    // A total of 0 with frames left counts as 1 rather than dividing by it.
    s.toneOrigin[0] = 0;
    s.toneTarget[0] = 100;
    s.toneFramesLeft = 1;
    s.toneFramesTotal = 0;
    s.UpdateTone();
    // One frame left of a total counted as 1 means no progress yet, so the value is still the
    // origin 0. The next call finds 0 frames left and jumps to 100.
    EXPECT_EQ(s.toneCurrent[0], 0);
    EXPECT_EQ(s.toneFramesLeft, 0);
    s.UpdateTone();
    EXPECT_EQ(s.toneCurrent[0], 100);
}

TEST_F(ScreenStateTest, ToneDarkensBelowZeroAndAddsAboveIt) {
    ScreenState& s = GameScreenState;
    // (-255, 0, 0): red brightness 0 over a white box.
    s.toneCurrent[0] = -255;
    int32_t out[3] = {};
    s.SetToneDrawMode(false, false, out);
    // A channel at -255 gets brightness 255 - 255 = 0, while the channels at 0 keep the full 255.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2], 255);
    VoDov::SetDrawBlendState(0, 255);
    VoDov::DrawRectangle(0, 0, 640, 480, VoDov::MakeScreenColorValue(255, 255, 255), 1);
    EXPECT_EQ(ScreenPixel(10, 10) >> 16, 0u);  // red gone, green and blue (near) full
    EXPECT_GE(ScreenPixel(10, 10) & 0xFF, 0xFEu);
    s.SetToneDrawMode(false, true);
    // (100, 0, 0): no darkening, and an additive box of red 100.
    FillScreen(0x000010);
    s.toneCurrent[0] = 100;
    // Starts at -1 so that the 255 read afterwards must have been written by the call, even though
    // nothing is darkened.
    int32_t untouched[3] = {-1, -1, -1};
    s.SetToneDrawMode(false, false, untouched);
    EXPECT_EQ(untouched[0], 255);
    EXPECT_EQ(untouched[1], 255);
    s.SetToneDrawMode(true, false);
    // Red 100 is 0x64, added to the blue 0x10 already on the screen. The second probe is the last
    // pixel, so the box has to cover the whole 640 by 480.
    EXPECT_EQ(ScreenPixel(320, 240), 0x640010u);
    EXPECT_EQ(ScreenPixel(639, 479), 0x640010u);
    // Every channel at 0 or below draws no additive box.
    s.toneCurrent[0] = 0;
    s.SetToneDrawMode(true, false);
    EXPECT_EQ(ScreenPixel(320, 240), 0x640010u);
    VoDov::SetDrawBlendState(0, 255);
}

TEST_F(ScreenStateTest, FlashOfSixtyFramesRunsSixtyOneFromFullAlpha) {
    ScreenState& s = GameScreenState;
    s.flashFramesLeft = s.flashFramesTotal = 61;  // the command stores frames + 1
    int shown = 0;
    int firstAlpha = -1;
    while (s.flashFramesLeft > 0) {
        // The first frame gives 61 * 255 / 61 = 255. Had the counter dropped before the first
        // frame was shown, it would start at 60 * 255 / 61 = 250.
        if (firstAlpha < 0) firstAlpha = s.flashFramesLeft * 255 / s.flashFramesTotal;
        ++shown;
        s.UpdateTone();
    }
    EXPECT_EQ(firstAlpha, 255);
    EXPECT_EQ(shown, 61);
    // At frame step 2 it runs down twice as fast.
    FrameStep = 2;
    s.flashFramesLeft = 61;
    s.UpdateTone();
    EXPECT_EQ(s.flashFramesLeft, 59);
}

TEST_F(ScreenStateTest, SteadyBlurAtFullStrengthChangingBlurCapped) {
    ScreenState& s = GameScreenState;
    s.SetScreenFilter(3, 20, 0, 0, 0);
    EXPECT_EQ(s.filterActive, 1);
    ASSERT_NE(s.filterWorkScreen, -1);
    s.ApplyScreenFilter(1);
    ASSERT_EQ(FilterCalls.size(), 1u);
    EXPECT_EQ(FilterCalls[0].graph, s.filterWorkScreen);
    EXPECT_EQ(FilterCalls[0].code, 1);
    EXPECT_EQ(FilterCalls[0].a, 16);
    // A steady blur passes its strength times 100, so 20 becomes 2000. The limit of 1600 checked
    // further down holds only while a change is being made.
    EXPECT_EQ(FilterCalls[0].b, 2000);
    // A change from 0 to 20 over 30 frames: the command's own frame applies
    // nothing, then the strength rises with the width following it, and
    // never passes 1600 (the counter stays apart from its total after).
    s.SetScreenFilter(-1, 0, 0, 0, 0);
    s.SetScreenFilter(3, 20, 0, 0, 30);
    // Drops the call recorded for the steady blur, so an empty list really means that the frame of
    // the command applied nothing.
    FilterCalls.clear();
    s.ApplyScreenFilter(1);
    EXPECT_TRUE(FilterCalls.empty());
    int previous = 0;
    // Runs ten frames past the 30 of the change, to show that the strength stays at 1600 instead
    // of going on to the steady 2000.
    for (int frame = 0; frame < 40; ++frame) {
        s.UpdateTone();
        FilterCalls.clear();
        s.ApplyScreenFilter(1);
        ASSERT_EQ(FilterCalls.size(), 1u) << frame;
        const FilterCall& c = FilterCalls[0];
        EXPECT_LE(c.b, 1600);
        EXPECT_GE(c.b, previous);
        // The width has two steps: 8 up to a strength of 800 and 16 above it.
        EXPECT_EQ(c.a, c.b <= 800 ? 8 : 16);
        previous = c.b;
    }
    EXPECT_EQ(previous, 1600);
}

TEST_F(ScreenStateTest, FilterValuesFromSavesDoNotOverflow) {
    ScreenState& s = GameScreenState;
    // Switches the filter on with an ordinary command first, so that the extreme values below go
    // into a set that ApplyScreenFilter really uses.
    s.SetScreenFilter(3, 0, 0, 0, 0);
    s.filterSet1.blurTarget = INT32_MAX;
    s.filterSet1.blurOrigin = INT32_MIN;
    // Far more frames left than the total puts the progress far below zero, which drives the
    // result under the 32-bit range.
    s.filterSet1.blurLeft = INT32_MAX;
    s.filterSet1.blurTotal = 1;
    s.filterSet1.target[0] = INT32_MAX;
    s.filterSet1.origin[0] = INT32_MIN;
    s.filterSet1.colourLeft = INT32_MAX;
    s.filterSet1.colourTotal = -5;
    s.ApplyScreenFilter(1);
    // Set 1 gives two calls, the colour change (code 5) first and the blur second.
    ASSERT_EQ(FilterCalls.size(), 2u);
    EXPECT_EQ(FilterCalls[0].code, 5);
    EXPECT_EQ(FilterCalls[0].b, INT32_MIN);  // clamped to 32 bits
    EXPECT_EQ(FilterCalls[1].b, INT32_MIN);  // below the cap, clamped
    s.SetScreenFilter(-1, 0, 0, 0, 0);
    s.filterSet2.blurTarget = INT32_MAX;
    // The command with -1 has just switched filtering off, so it is turned on again by hand for
    // set 2.
    s.filterActive = 1;
    FilterCalls.clear();
    s.ApplyScreenFilter(2);
    ASSERT_EQ(FilterCalls.size(), 1u);
    // No change is running, so the limit of 1600 does not apply. INT32_MAX times 100 does not fit
    // in 32 bits and stops at the largest value.
    EXPECT_EQ(FilterCalls[0].b, INT32_MAX);
}

TEST_F(ScreenStateTest, ClearingStopsFiltersAndStageZeroTargetsTheBackScreen) {
    ScreenState& s = GameScreenState;
    s.SetScreenFilter(7, 10, 20, 30, 0);
    EXPECT_EQ(s.filterModeScreen, 1);
    s.ApplyScreenFilter(0);
    // Stage 0 redirects drawing to the work screen, so what is drawn between the stages can be
    // filtered before it reaches the back screen.
    EXPECT_EQ(VoDov::GetDrawTargetScreen(), s.filterWorkScreen);
    // Stage 2 applies set 2 and puts the work screen on the back screen.
    s.ApplyScreenFilter(2);
    ASSERT_EQ(FilterCalls.size(), 1u);
    EXPECT_EQ(FilterCalls[0].code, 5);
    EXPECT_EQ(FilterCalls[0].a, 1);
    EXPECT_EQ(FilterCalls[0].b, 10);
    EXPECT_EQ(FilterCalls[0].d, 30);
    EXPECT_EQ(VoDov::GetDrawTargetScreen(), -2);
    const int32_t work = s.filterWorkScreen;
    s.SetScreenFilter(-1, 0, 0, 0, 0);
    EXPECT_EQ(s.filterActive, 0);
    EXPECT_EQ(s.filterWorkScreen, work);  // stays allocated
    EXPECT_EQ(s.filterSet2.target[0], 0);
    s.ApplyScreenFilter(0);
    // The work screen still exists here, so stage 0 has to go by filterActive and not by the
    // handle.
    EXPECT_EQ(VoDov::GetDrawTargetScreen(), -2);
    FilterCalls.clear();
    s.ApplyScreenFilter(1);
    s.ApplyScreenFilter(2);
    EXPECT_TRUE(FilterCalls.empty());
}

TEST_F(ScreenStateTest, FilterCountersFallByOneAtEveryFrameStep) {
    ScreenState& s = GameScreenState;
    FrameStep = 2;
    // Mode 1 starts a colour change in set 1 and mode 8 below a blur in set 2, so both kinds of
    // counter and both sets run at the same time.
    s.SetScreenFilter(1, 1, 1, 1, 10);
    s.SetScreenFilter(8, 4, 0, 0, 7);
    s.toneFramesLeft = s.toneFramesTotal = 10;
    s.UpdateTone();
    EXPECT_EQ(s.filterSet1.colourLeft, 9);
    EXPECT_EQ(s.filterSet2.blurLeft, 6);
    EXPECT_EQ(s.toneFramesLeft, 8);  // the tone follows the frame step
}

TEST_F(ScreenStateTest, DefaultsFollowTheScreenAndTileSize) {
    struct Case {
        int width, height, magnification;
        int32_t textSize, textValue2, choiceOffset;
    } cases[] = {{640, 480, 1, 22, 10, 14}, {320, 240, 1, 12, 5, 14}, {1280, 960, 2, 22, 10, 7}};
    GameBasicData.numberSettings[15] = 230;
    for (const Case& c : cases) {
        ScreenWidth = c.width, ScreenHeight = c.height, WindowMagnification = c.magnification;
        GameTileSize = 16;
        // Set again on each pass, because constructing a record writes the clamped 2 back to this
        // global.
        FrameSkipSetting = 5;
        // The constructor reads the globals set above, so they must be in place first. The choice
        // offset, for example, is 14 divided by the magnification: 14 at 1 and 7 at 2.
        ScreenState s;
        EXPECT_EQ(s.defaultTextSize, c.textSize) << c.width;
        EXPECT_EQ(s.textValue2, c.textValue2);
        EXPECT_EQ(s.choiceOffsetX, c.choiceOffset);
        EXPECT_EQ(s.pauseSignX, 160);
        EXPECT_EQ(s.pauseSignOffset, 68);
        EXPECT_EQ(s.windowValue40, 75);
        EXPECT_EQ(s.windowValue41, 200);
        EXPECT_EQ(s.messageLanguage, -1);
        EXPECT_EQ(s.filterActive, 0);
        // The setting is clamped for the live record and the shell.
        EXPECT_EQ(FrameSkipSetting, 2);
        EXPECT_EQ(GameScreenState.windowSizeSetting, 2);
        EXPECT_FLOAT_EQ(GameScreenState.screenScale, 0.25f);
    }
    // One below the 230 used above, the choice offsets take the value -999 instead of a position.
    GameBasicData.numberSettings[15] = 229;
    ScreenState old;
    EXPECT_EQ(old.choiceOffsetX, -999);
    EXPECT_EQ(old.choiceOffsetY, -999);
}

TEST_F(ScreenStateTest, CapturesTakeTheScreenOncePerRequestAndFrame) {
    ScreenState& s = GameScreenState;
    FillScreen(0xFF0000);
    EXPECT_EQ(s.CaptureScreen(1), 1);  // first use
    ASSERT_NE(s.captureGraph1, -1);
    int w = 0, h = 0;
    VoDov::GetGraphDimensions(s.captureGraph1, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    const uint8_t* pixels = static_cast<const uint8_t*>(VoDov::GetSoftImageBaseImage(s.captureImage1)->Pixels);
    // The pixels are stored blue, green, red, so byte 2 of the first pixel is its red.
    EXPECT_EQ(pixels[2], 255);  // red
    EXPECT_EQ(s.CaptureScreen(1), 0);  // nothing asked
    s.captureRequest1 = 1;
    // The request is not lost: it stays set until UpdateTone begins a new frame, and the capture
    // that follows uses it up.
    EXPECT_EQ(s.CaptureScreen(1), 0);  // already taken this frame
    s.UpdateTone();
    EXPECT_EQ(s.CaptureScreen(1), 1);
    EXPECT_EQ(s.captureRequest1, 0);
    s.captureRequest2 = 1;
    EXPECT_EQ(s.CaptureScreen(2), 1);
    EXPECT_EQ(s.capturedThisFrame2, 1);
    EXPECT_EQ(s.CaptureScreen(3), 0);
    // After a device reset both graphs are made again from the soft images.
    s.captureGraph1 = s.captureGraph2 = -1;
    // The number names no capture, so nothing is taken, but the call still remakes both missing
    // graphs.
    EXPECT_EQ(s.CaptureScreen(99), 0);
    EXPECT_NE(s.captureGraph1, -1);
    EXPECT_NE(s.captureGraph2, -1);
}

TEST_F(ScreenStateTest, StoredSystemValuesLiveAtTheirFields) {
    struct Case {
        int32_t index, written, read;
        // A pointer to a 32-bit member fits only fields of that width, so the 16-bit and 8-bit
        // ones are checked separately after the loop.
        int32_t ScreenState::* field;
    } cases[] = {{9, 77, 77, &ScreenState::messageSpeed},
                 {33, 1, 1, &ScreenState::windowSizeSetting},
                 {8, 18, 18, &ScreenState::defaultTextSize},
                 {61, 4, 4, &ScreenState::fogGraph},
                 {100, -5, 0, &ScreenState::bgmMasterVolume},
                 {125, 40, 10, &ScreenState::textValue125},
                 {139, 7, 1, &ScreenState::characterDepthValue}};
    ScreenState& s = GameScreenState;
    // Where written and read differ, the value was limited on the way in: -5 becomes 0, 40 becomes
    // 10 and 7 becomes 1. The field and ReadSystemValue must agree on the result.
    for (const Case& c : cases) {
        WriteSystemValue(&s, c.index, c.written, false);
        EXPECT_EQ(s.*(c.field), c.read) << c.index;
        EXPECT_EQ(ReadSystemValue(&s, c.index), c.read) << c.index;
    }
    // Narrow fields keep their width: 16 and 8 bits.
    WriteSystemValue(&s, 5, 70000, false);
    // 70000 - 65536 = 4464 is what remains in 16 bits. In the same way 257 leaves 1 in the 8-bit
    // field below.
    EXPECT_EQ(s.pauseSignX, static_cast<int16_t>(70000));
    EXPECT_EQ(ReadSystemValue(&s, 5), static_cast<int16_t>(70000));
    WriteSystemValue(&s, 14, 257, false);
    EXPECT_EQ(ReadSystemValue(&s, 14), 1);
    WriteSystemValue(&s, 89, 12, false);
    EXPECT_EQ(s.partyMembers[2], 12);
    // The scale is derived from the size setting, so writing 1 there also halved it.
    EXPECT_FLOAT_EQ(s.screenScale, 0.5f);  // from value 33 above
}

TEST_F(ScreenStateTest, FarViewAndFogNamesCarryReloadMarks) {
    WriteSystemString(30, "sky.png");
    WriteSystemString(31, "mist.png");
    EXPECT_EQ(GameScreenState.farViewImage, "sky.png");
    // Writing the name also sets its reload mark, which a plain assignment to the field would not
    // do.
    EXPECT_TRUE(GameScreenState.farViewImageReload);
    EXPECT_EQ(GameScreenState.fogImage, "mist.png");
    EXPECT_TRUE(GameScreenState.fogImageReload);
    EXPECT_EQ(ReadSystemString(31), "mist.png");
}

}  // namespace
