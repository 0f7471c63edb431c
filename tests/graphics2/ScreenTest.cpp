// Screen settings, display list, mode choice, scaled rectangle, screen-mode
// changes with their fallbacks, the front-screen timer and the vertical-blank
// wait.
#include "Graphics2Support.h"

#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/Windows/DxDDraw7.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Window.h"

using namespace VoDov;
using namespace Graphics2Test;

namespace {

// Adds nothing to ScreenFixture but a suite name; clock_, which the vertical-blank test moves by
// hand, is inherited from it.
class Screen2 : public ScreenFixture {};

// A refused call must leave the stored depth alone, and a depth of 0 is accepted and stored as 16.
// A negative or zero side and a depth of 24 are refused.
TEST_F(Screen2, SetScreenModeBeforeStartChecksSizeAndDepth) {
    struct Case {
        int w, h, depth;
        int result, storedDepth;
    } cases[] = {
        {800, 600, 24, -1, 0}, {0, 480, 16, -1, 0}, {640, -1, 16, -1, 0},
        {640, 480, 0, 0, 16},  {320, 240, 8, 0, 8},  {1024, 768, 32, 0, 32},
    };
    for (const Case& c : cases) {
        // Reset for each row, so that 0 afterwards proves a refused call wrote nothing, and 16 in
        // the row with depth 0 proves the call itself chose it.
        GraphicsSystem.colourDepth = 0;
        EXPECT_EQ(SetScreenMode(c.w, c.h, c.depth, 0), c.result) << c.w << "x" << c.h << "x" << c.depth;
        EXPECT_EQ(GraphicsSystem.colourDepth, c.storedDepth) << c.w << "x" << c.h << "x" << c.depth;
    }
    // The size left is that of the last accepted row.
    int32_t w = 0, h = 0;
    GetMainScreenSize(&w, &h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
}

// Each row asks for 640 x 480 on a 1920 x 1080 desktop. 1280 x 960 is twice that both ways, so it
// counts as a multiple; 1920 x 1080 does not, as 1920 / 640 is 3 but 1080 / 480 is 2.25.
TEST_F(Screen2, ModeChoiceFollowsTheScaleMode) {
    using M = Platform::DisplayMode;
    struct Case {
        const char* what;
        int scaleMode, depth;
        std::vector<M> modes;
        DisplayModeInfo chosen;
        // The scale mode in force after the choice, which can differ from the one asked for: mode
        // 1 ends as 2 when it takes a larger multiple and as 0 when it falls to the desktop.
        int inUse;
    } cases[] = {
        {"integer multiple prefers the smallest r", 1, 32, {{1920, 1080, 32, 60}, {1280, 960, 32, 60}}, {1280, 960, 32, 60}, 2},
        {"r = 1 at depth and rate keeps mode 1", 1, 32, {{1280, 960, 32, 60}, {640, 480, 32, 60}}, {640, 480, 32, 60}, 1},
        {"a multiple of another depth still counts", 1, 32, {{1280, 960, 16, 60}}, {1280, 960, 16, 60}, 2},
        {"no multiple falls to the desktop", 1, 32, {{1920, 1080, 32, 60}}, {1920, 1080, 32, 60}, 0},
        {"mode 0 takes the desktop", 0, 16, {}, {1920, 1080, 32, 60}, 0},
        {"mode 2 the largest of the depth when as large", 2, 16, {{1920, 1080, 32, 60}, {1920, 1080, 16, 75}}, {1920, 1080, 16, 75}, 2},
        {"mode 2 the largest otherwise", 2, 16, {{1920, 1080, 32, 60}, {1280, 960, 16, 60}}, {1920, 1080, 32, 60}, 2},
        {"mode 2 without modes", 2, 16, {}, {-1, -1, -1, -1}, 2},
    };
    for (const Case& c : cases) {
        UseDisplays({MakeDisplay(1920, 1080, 32, 60, c.modes)});
        ASSERT_EQ(SetScreenMode(640, 480, c.depth, 0), 0);
        ASSERT_EQ(SetFullScreenScaleMode(c.scaleMode), 0);
        // Takes no arguments, so the display list, screen size and scale mode must all be set
        // before it.
        SelectDisplayModeForScreen();
        EXPECT_EQ(Screen.chosenMode.Width, c.chosen.Width) << c.what;
        EXPECT_EQ(Screen.chosenMode.Height, c.chosen.Height) << c.what;
        EXPECT_EQ(Screen.chosenMode.ColorBits, c.chosen.ColorBits) << c.what;
        EXPECT_EQ(Screen.chosenMode.RefreshRate, c.chosen.RefreshRate) << c.what;
        EXPECT_EQ(Screen.scaleModeInUse, c.inUse) << c.what;
    }
}

// The tighter side sets the scale and the other is centred. For 1920 x 1080 the height gives 1080
// / 480 = 2.25, so the width is 640 * 2.25 = 1440 with (1920 - 1440) / 2 = 240 left over on each
// side. For 1280 x 1024 the width gives 2, leaving (1024 - 960) / 2 = 32 above and below.
TEST_F(Screen2, ScaledRectangleKeepsTheAspectCentred) {
    struct Case {
        int displayW, displayH, screenW, screenH;
        Platform::RECT expected;
    } cases[] = {
        {1920, 1080, 640, 480, {240, 0, 1680, 1080}},
        {1280, 1024, 640, 480, {0, 32, 1280, 992}},
        {1280, 960, 640, 480, {0, 0, 1280, 960}},
    };
    for (const Case& c : cases) {
        UseDisplays({MakeDisplay(c.displayW, c.displayH, 32, 60, {})});
        ASSERT_EQ(SetScreenMode(c.screenW, c.screenH, 32, 0), 0);
        // Set directly, so that the rectangle is worked out for mode 0 whatever the calls before
        // it left here.
        Screen.scaleModeInUse = 0;
        ASSERT_EQ(UpdateScaledScreenRect(), 0);
        EXPECT_EQ(Screen.scaledRect.left, c.expected.left);
        EXPECT_EQ(Screen.scaledRect.top, c.expected.top);
        EXPECT_EQ(Screen.scaledRect.right, c.expected.right);
        EXPECT_EQ(Screen.scaledRect.bottom, c.expected.bottom);
    }
    // Positions go through the rectangle both ways.
    UseDisplays({MakeDisplay(1920, 1080, 32, 60, {})});
    ASSERT_EQ(SetScreenMode(640, 480, 32, 0), 0);
    int x = 0, y = 0;
    // 320 * 2.25 + 240 = 960 and 240 * 2.25 + 0 = 540; the way back subtracts the offset first,
    // then divides.
    ASSERT_EQ(ScreenToClientPos(320, 240, &x, &y), 0);
    EXPECT_EQ(x, 960);
    EXPECT_EQ(y, 540);
    ASSERT_EQ(ClientToScreenPos(x, y, &x, &y), 0);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 240);
    // The left edge of the rectangle, not of the display, is column 0 of the screen.
    ASSERT_EQ(ClientToScreenPos(240, 0, &x, &y), 0);
    EXPECT_EQ(x, 0);
}

TEST_F(Screen2, DisplayListQueries) {
    Platform::DisplayInfo second = MakeDisplay(1280, 1024, 32, 75, {{1280, 1024, 32, 75}, {1280, 1024, 32, 75},
                                                                    {640, 480, 8, 60}});
    // The second display lies directly to the right of the first: its bounds start at 1920 and are
    // 3200 - 1920 = 1280 wide.
    second.Primary = false;
    second.Bounds = {1920, 0, 3200, 1024};
    UseDisplays({MakeDisplay(1920, 1080, 32, 60, {{1920, 1080, 32, 60}}), second});
    EXPECT_EQ(GetDisplayModeCount(), 2);
    // Repeats and modes under 16 bits are not entered.
    EXPECT_EQ(GetDisplayModeCountOf(1), 1);
    // Display indexes count from 0, so with two displays 2 is the first one out of range.
    EXPECT_EQ(GetDisplayModeCountOf(2), -1);
    DisplayModeInfo info;
    EXPECT_EQ(GetDisplayModeInfo(&info, 0, 1), 0);
    EXPECT_EQ(info.Width, 1280);
    EXPECT_EQ(info.RefreshRate, 75);
    // Only one mode was kept, so index 1 is past the end. The failed call overwrites every field
    // with -1, so the 1280 and 75 of the earlier call cannot be taken for an answer.
    EXPECT_EQ(GetDisplayModeInfo(&info, 1, 1), -1);
    EXPECT_EQ(info.Width, -1);
    EXPECT_EQ(info.Height, -1);
    EXPECT_EQ(info.ColorBits, -1);
    EXPECT_EQ(info.RefreshRate, -1);
    EXPECT_EQ(SelectDisplayIndex(2), -1);
    ASSERT_EQ(SelectDisplayIndex(1), 0);
    EXPECT_EQ(GetChosenDisplayIndex(), 1);
    // Enumerated again with one display: the stale choice falls back to the
    // primary display.
    UseDisplays({MakeDisplay(1920, 1080, 32, 60, {{1920, 1080, 32, 60}})});
    EXPECT_EQ(GetChosenDisplayIndex(), 0);
    EXPECT_NE(GetDisplayRecord(GetChosenDisplayIndex()), nullptr);
}

// Each step on a line of its own: the next write starts a new line.
TEST_F(Screen2, DisplayEnumerationIsLogged) {
    // Taken before the enumeration, so that the log text compared below includes its first line.
    LogMark mark;
    ClearDisplayList();
    EnumerateDisplays();
    const std::string log = mark.Since();
    EXPECT_NE(log.find("ディスプレイ情報のセットアップ開始\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\tモニターの数：1  ディスプレイデバイスの数：1\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\tNo.0  モニター名：TEST　1920x1080　32bit　60Hz\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ディスプレイ情報のセットアップ完了\r\n"), std::string::npos) << log;
}

// The change fails for the caller but not for the graphics: SetScreenMode returns -1, while the
// old 640 x 480 mode is set again and the graphics stay started. The log therefore holds both the
// refusal and a normal end.
TEST_F(Screen2, ScreenModeChangeFallsBackToTheRememberedMode) {
    // Full screen on a display whose desktop is 24-bit: only modes that come
    // from the mode list can be set.
    UseDisplays({MakeDisplay(1920, 1080, 24, 60, {{640, 480, 32, 60}})});
    StoreWindowModeFlag(0);
    // Has to come before LibraryStarted is set, because a running library refuses a new scale
    // mode.
    ASSERT_EQ(SetFullScreenScaleMode(1), 0);
    Start(640, 480, 32);
    LibraryStarted = 1;
    EXPECT_EQ(Screen.chosenMode.Width, 640);
    EXPECT_EQ(Screen.fullDisplayClearCount, 10);
    LogMark mark;
    // 800 x 600 has no multiple, so the desktop's 24 bits are refused.
    EXPECT_EQ(SetScreenMode(800, 600, 32, 0), -1);
    int32_t w = 0, h = 0, depth = 0;
    GetScreenModeSettings(&w, &h, &depth);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(depth, 32);
    EXPECT_EQ(GraphicsSystem.started, 1);
    const std::string log = mark.Since();
    EXPECT_NE(log.find("画面モード変更処理を開始します"), std::string::npos);
    EXPECT_NE(log.find("ＶｏＤｏｖライブラリが対応していない画面カラーモードが指定されました"), std::string::npos);
    EXPECT_NE(log.find("画面モード変更処理は正常に終了しました"), std::string::npos);
}

TEST_F(Screen2, ScreenModeChangeWithNoWorkingModeFails) {
    UseDisplays({MakeDisplay(1920, 1080, 24, 60, {{640, 480, 32, 60}})});
    StoreWindowModeFlag(0);
    ASSERT_EQ(SetFullScreenScaleMode(1), 0);
    Start(640, 480, 32);
    LibraryStarted = 1;
    // Now no mode at all can be set.
    UseDisplays({MakeDisplay(1920, 1080, 24, 60, {})});
    LogMark mark;
    // The list was emptied only after the start, which needed its 640 x 480 mode. Now both the
    // requested mode and the remembered one fail, so there is nothing left to fall back to.
    EXPECT_EQ(ChangeScreenModeCore(800, 600, 32, 0, 0), -1);
    EXPECT_NE(mark.Since().find("予期せぬ画面モード変更不能現象が起きました2"), std::string::npos);
    // The flag must be cleared on the failing path too, or the change would still seem to be under
    // way.
    EXPECT_EQ(ScreenModeChanging, 0);
}

// A change of screen mode starts the graphics again, and with them the
// fonts: the default font keeps its settings across it.
TEST_F(Screen2, ScreenModeChangeKeepsTheDefaultFont) {
    Start(640, 480, 32);
    LibraryStarted = 1;
    SetDefaultFontSize(30);
    SetDefaultFontThickness(2);
    SetDefaultFontSpacing(3);
    ASSERT_EQ(GetFontHandleSize(GetLibraryDefaultFont()), 30);
    // Passes -1 for width, height and depth, so the graphics restart without a new size being
    // named.
    ASSERT_EQ(ChangeScreenModeCore(-1, -1, -1, 1, -1), 0);
    // Asked for again after the restart, instead of relying on a handle from before it.
    const int font = GetLibraryDefaultFont();
    int size = 0, thickness = 0;
    ASSERT_EQ(GetFontStateOfHandle(nullptr, &size, &thickness, font, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(size, 30);
    EXPECT_EQ(thickness, 2);
    EXPECT_EQ(GetFontSpacingOfHandle(font), 3);
    // A new size as well.
    ASSERT_EQ(SetScreenMode(800, 600, 32, 0), 0);
    EXPECT_EQ(GetFontHandleSize(GetLibraryDefaultFont()), 30);
    // These settings outlive a restart of the graphics, so they are put back here to keep them
    // from reaching a later test.
    SetDefaultFontSize(-1);
    SetDefaultFontThickness(-1);
    SetDefaultFontSpacing(0);
}

TEST_F(Screen2, DisplayChangeDropsAnUnofferedRate) {
    UseDisplays({MakeDisplay(1920, 1080, 32, 60, {{1920, 1080, 32, 60}})});
    StoreWindowModeFlag(0);
    // The rate of 75 is accepted here although the display offers only 60; it is dropped to 0 when
    // the graphics start, and the display mode is still changed.
    ASSERT_EQ(SetScreenMode(640, 480, 32, 75), 0);
    ASSERT_EQ(StartGraphicsSystem(), 0);
    EXPECT_EQ(GraphicsSystem.refreshRate, 0);
    EXPECT_EQ(Screen.displayModeChanged, 1);
}

TEST_F(Screen2, SettingsFixedOnceTheLibraryRuns) {
    EXPECT_EQ(SetWaitForVSync(0), 0);
    EXPECT_EQ(GetWaitForVSync(), 0);
    // Back to 1 before the library runs, so that the refused call with 0 below can be seen to
    // change nothing.
    EXPECT_EQ(SetWaitForVSync(1), 0);
    LibraryStarted = 1;
    EXPECT_EQ(SetWaitForVSync(0), -1);
    EXPECT_EQ(GetWaitForVSync(), 1);
    EXPECT_EQ(SetFullScreenScaleMode(2), -1);
    EXPECT_EQ(SetLowResolutionEmulation(1), -1);
    EXPECT_EQ(Emulate320x240, 0);
}

// The timer procedure is called directly instead of waiting for it. KillTimer then serves as the
// probe: it returns TRUE only if timer 32767 was still set.
TEST_F(Screen2, FrontScreenTimerStopsOnceTheTargetLeavesTheFront) {
    Start(640, 480, 32);
    GraphicsDrawState.target = -4;
    GraphicsDrawState.surfaceIndex[0] = 0;
    StartFrontScreenRefreshTimer(-4);
    FrontScreenRefreshTimerProc(nullptr, 0, 32767, 0);
    EXPECT_EQ(Platform::KillTimer(nullptr, 32767), Platform::TRUE);  // started again
    // The KillTimer above removed the timer, so it is started again before the target moves away
    // from -4.
    StartFrontScreenRefreshTimer(-4);
    GraphicsDrawState.target = -2;
    FrontScreenRefreshTimerProc(nullptr, 0, 32767, 0);
    EXPECT_EQ(Platform::KillTimer(nullptr, 32767), Platform::FALSE);
}

TEST_F(Screen2, WorkBuffersOnlyGrow) {
    EXPECT_EQ(ReserveDrawWorkBuffer(3, 16), -1);
    EXPECT_EQ(ReserveDrawWorkBuffer(-1, 16), -1);
    ASSERT_EQ(ReserveDrawWorkBuffer(1, 64), 0);
    void* block = GetDrawWorkBuffer(1);
    ASSERT_NE(block, nullptr);
    // A smaller request succeeds and keeps the 64-byte block at the same address. After the larger
    // request the address is not compared, since growing may move the block.
    EXPECT_EQ(ReserveDrawWorkBuffer(1, 32), 0);
    EXPECT_EQ(GetDrawWorkBuffer(1), block);
    EXPECT_EQ(ReserveDrawWorkBuffer(1, 4096), 0);
    FreeDrawWorkBuffers();
    EXPECT_EQ(GetDrawWorkBuffer(1), nullptr);
}

// The clock is the fixture's own and counts 10000000 units a second, so a period is 166666 units
// at 60 Hz and 200000 at 50 Hz.
TEST_F(Screen2, VerticalBlankWaitMeasuresThePeriodAndReturnsOnItsGrid) {
    InitPerformanceCounter();
    for (int rate : {60, 50}) {
        UseDisplays({MakeDisplay(1920, 1080, 32, rate, {})});
        ASSERT_EQ(DDraw7_Open(), 0);
        DDraw7_InitVBlankWait();
        const int64_t period = 10000000 / rate;
        // Stops the test here if nothing was measured, as the waits below would have no grid to
        // return on.
        ASSERT_NE(DDraw7VBlankTimer.Period, DDraw7PeriodUnknown) << rate;
        EXPECT_NEAR(static_cast<double>(DDraw7VBlankTimer.Period), static_cast<double>(period), 200.0) << rate;
        for (int i = 0; i < 3; ++i) {
            clock_.now_ += 37000;  // some work between flips
            DDraw7_WaitVBlank();
            // The remainder is the distance past the last blank. At 60 Hz, work ending 37000 units
            // after a blank leaves 129666 to wait; returning too early would give a large
            // remainder and fail as well.
            EXPECT_LT(clock_.now_ % period, 200) << rate;
        }
        // Closed for each rate, so that the next one is measured from a fresh timer.
        DDraw7_Close();
        EXPECT_EQ(DDraw7VBlankTimer.Object, nullptr);
    }
}

}  // namespace
