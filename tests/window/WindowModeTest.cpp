// Window sizes, scale rates, aspect-keeping resizes and the mouse conversion
// on fixed display lists, with and without window borders.
#include "WindowTestSupport.h"

#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxInput.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

using namespace WindowTest;

class WindowMode : public WindowFixture {
protected:
    Platform::RECT Outer() {
        Platform::RECT rect = {0, 0, 0, 0};
        Platform::GetWindowRect(Window(), &rect);
        return rect;
    }
    Platform::RECT Client() {
        Platform::RECT rect = {0, 0, 0, 0};
        Platform::GetClientRect(Window(), &rect);
        return rect;
    }
    // Ends the window system of one case and drops what its window left
    // queued, so that the next case starts on an empty queue.
    void StopAndDrain() {
        VoDov::StopWindowSystem();
        Platform::MSG message;
        while (Platform::PeekMessageW(&message, nullptr, 0, 0, Platform::PM_REMOVE)) {
        }
    }
    void GamePoint(int clientX, int clientY, int* x, int* y) {
        Platform::POINT point = {clientX, clientY};
        Platform::ClientToScreen(Window(), &point);
        VoDov::ConvertScreenToGamePoint(point.x, point.y, x, y);
    }
};

TEST_F(WindowMode, ScaleRateSetter) {
    VoDov::SetWindowScaleRate(2, 0);
    double x = 0, y = 0;
    EXPECT_EQ(VoDov::GetWindowScaleRate(&x, &y), 2);
    EXPECT_EQ(y, 2);
    VoDov::SetWindowScaleRate(0, 0);
    VoDov::GetWindowScaleRate(&x, &y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
    VoDov::SetWindowScaleRate(1.5, 3);
    VoDov::GetWindowScaleRate(&x, &y);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(y, 3);
    // Full screen always maps 1:1.
    VoDov::StoreWindowModeFlag(0);
    VoDov::GetWindowScaleRate(&x, &y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
}

TEST_F(WindowMode, StyleKindAboveElevenIsRefused) {
    EXPECT_EQ(VoDov::SetWindowStyleKind(12), -1);
    EXPECT_EQ(VoDov::SetWindowStyleKind(11), 0);
}

struct SizeCase {
    const char* name;
    Platform::WindowFrameMetrics frame;
    double scale;
    Platform::RECT outer;  // expected window rectangle on a 1920 x 1080 display
};

class WindowSizes : public WindowMode, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(WindowSizes, WindowIsCentredWithTheScaledClientArea) {
    const SizeCase& c = GetParam();
    UseEnvironment(MakeEnvironment(1920, 1080, {0, 0, 1920, 1040}, c.frame));
    VoDov::SetWindowScaleRate(c.scale, c.scale);
    ASSERT_EQ(Start(), 0);
    Platform::RECT outer = Outer();
    EXPECT_EQ(outer.left, c.outer.left);
    EXPECT_EQ(outer.top, c.outer.top);
    EXPECT_EQ(outer.right, c.outer.right);
    EXPECT_EQ(outer.bottom, c.outer.bottom);
    Platform::RECT client = Client();
    EXPECT_EQ(client.right, static_cast<int>(640 * c.scale));
    EXPECT_EQ(client.bottom, static_cast<int>(480 * c.scale));
    int x = 0, y = 0;
    GamePoint(static_cast<int>(100 * c.scale), static_cast<int>(50 * c.scale), &x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
}

INSTANTIATE_TEST_SUITE_P(Displays, WindowSizes,
                         ::testing::Values(SizeCase{"Borderless", {0, 0, 0, 0}, 1, {640, 300, 1280, 780}},
                                           SizeCase{"Bordered", {8, 31, 8, 8}, 1, {632, 280, 1288, 799}},
                                           SizeCase{"BorderedDouble", {8, 31, 8, 8}, 2, {312, 40, 1608, 1039}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowMode, ScaleChangeWhileRunningRefitsTheWindow) {
    ASSERT_EQ(Start(), 0);
    VoDov::SetWindowScaleRate(1.5, 1.5);
    EXPECT_EQ(Client().right, 960);
    EXPECT_EQ(Client().bottom, 720);
    int x = 0, y = 0;
    GamePoint(150, 75, &x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
}

// A scale set while the window runs sizes the client area from the rate,
// except with free sizing (resizing that keeps no aspect, whether the user
// may resize or not), which keeps the client area's size.
TEST_F(WindowMode, ScaleSetWhileRunningSizesTheClientUnlessSizingIsFree) {
    const struct {
        const char* name;
        int enable, keepAspect;
        int width, height;
    } cases[] = {
        {"resizable, aspect kept", 1, 1, 960, 720},
        {"not resizable", 0, 1, 960, 720},
        {"resizable, free", 1, 0, 640, 480},
        {"not resizable, free", 0, 0, 640, 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseEnvironment(MakeEnvironment(1920, 1080, {0, 0, 1920, 1080}, {0, 0, 0, 0}));
        VoDov::SetWindowSizeChangeMode(c.enable, c.keepAspect);
        ASSERT_EQ(Start(), 0);
        VoDov::SetWindowScaleRate(1.5, 1.5);
        EXPECT_EQ(Client().right, c.width);
        EXPECT_EQ(Client().bottom, c.height);
        StopAndDrain();
    }
}

// The window procedure's drag messages: a rectangle dragged by an edge or a
// corner is corrected as a resize of the window is (the picture's shape, at
// most the display less the frame), its dragged edges moving and, for a
// side, the other dimension following at the bottom or the right; in full
// screen a moved rectangle stays the window's own.
TEST_F(WindowMode, DragMessagesCorrectTheRectangleDragged) {
    const struct {
        const char* name;
        int windowed;
        Platform::UINT message;
        Platform::WPARAM edge;
        Platform::RECT dragged, corrected;
        double rate;
    } cases[] = {
        // Client 960 x 480 dragged by its right edge: 960 x 720, rate 1.5.
        {"right edge", 1, Platform::WM_SIZING, Platform::WMSZ_RIGHT, {100, 100, 1062, 605}, {100, 100, 1062, 845}, 1.5},
        // Client 640 x 240 by its bottom edge: 320 x 240.
        {"bottom edge", 1, Platform::WM_SIZING, Platform::WMSZ_BOTTOM, {100, 100, 742, 365}, {100, 100, 422, 365}, 0.5},
        // Client 1280 x 500 by its top-left corner: the width wins, 1280 x 960.
        {"top-left corner", 1, Platform::WM_SIZING, Platform::WMSZ_TOPLEFT, {300, 600, 1582, 1125},
         {300, 140, 1582, 1125}, 2},
        // Client 4000 x 3000 by its bottom-right corner: the display less the
        // frame holds 1566 x 1175.
        {"corner past the display", 1, Platform::WM_SIZING, Platform::WMSZ_BOTTOMRIGHT, {0, 0, 4002, 3025},
         {0, 0, 1568, 1200}, 1175.0 / 480},
        // In full screen the window stays on the display mode chosen for the
        // screen: the whole 1920 x 1200 display, as the screen is stretched.
        {"moved in full screen", 0, Platform::WM_MOVING, 0, {50, 60, 690, 540}, {0, 0, 1920, 1200}, 1},
        {"moved in a window", 1, Platform::WM_MOVING, 0, {50, 60, 692, 565}, {50, 60, 692, 565}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseEnvironment(MakeEnvironment(1920, 1200, {0, 0, 1920, 1200}, {1, 20, 1, 5}));
        VoDov::SetWindowSizeChangeMode(1, 1);
        VoDov::StoreWindowModeFlag(c.windowed);
        ASSERT_EQ(Start(), 0);
        Platform::RECT rect = c.dragged;
        VoDov::MainWindowProc(Window(), c.message, c.edge, reinterpret_cast<intptr_t>(&rect));
        EXPECT_EQ(rect.left, c.corrected.left);
        EXPECT_EQ(rect.top, c.corrected.top);
        EXPECT_EQ(rect.right, c.corrected.right);
        EXPECT_EQ(rect.bottom, c.corrected.bottom);
        double rate = 0;
        VoDov::GetWindowScaleRate(&rate, nullptr);
        EXPECT_DOUBLE_EQ(rate, c.rate);
        StopAndDrain();
    }
}

TEST_F(WindowMode, ChangeToTheCurrentModeDoesNothing) {
    ASSERT_EQ(Start(), 0);
    Platform::RECT before = Outer();
    EXPECT_EQ(VoDov::ChangeWindowMode(1), 0);
    Platform::RECT after = Outer();
    EXPECT_EQ(before.left, after.left);
    EXPECT_EQ(before.right, after.right);
}

// A full-screen window is as large as the display mode chosen for the screen:
// the 640 x 480 screen is stretched into the 1920 x 1080 display, so the
// window covers the display. A window manager answers any other size for a
// full-screen window with this one.
TEST_F(WindowMode, FullScreenWindowCoversTheDisplayModeChosenForTheScreen) {
    VoDov::StoreWindowModeFlag(0);
    ASSERT_EQ(Start(), 0);
    Platform::RECT outer = Outer();
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);
    EXPECT_EQ(outer.right, 1920);
    EXPECT_EQ(outer.bottom, 1080);
    // Back to a window: styled, centred on the display.
    EXPECT_EQ(VoDov::ChangeWindowMode(1), 0);
    outer = Outer();
    EXPECT_EQ(outer.left, 640);
    EXPECT_EQ(outer.top, 300);
    EXPECT_EQ(VoDov::IsWindowedMode(), 1);
}

struct SizingCase {
    const char* name;
    int keepAspect;
    int width, height;
    int leftRight, topBottom;
    int wantWidth, wantHeight;
    // The window's frame on the 1920 x 1080 display: none, or borders and a
    // title bar that must stay on the display with the client area.
    Platform::WindowFrameMetrics frame = {0, 0, 0, 0};
};

class WindowSizing : public WindowMode, public ::testing::WithParamInterface<SizingCase> {};

TEST_P(WindowSizing, DraggedSizeIsCorrected) {
    const SizingCase& c = GetParam();
    UseEnvironment(MakeEnvironment(1920, 1080, {0, 0, 1920, 1080}, c.frame));
    VoDov::SetWindowSizeChangeMode(1, c.keepAspect);
    int width = c.width, height = c.height;
    VoDov::CorrectSizingClient(&width, &height, c.leftRight, c.topBottom, nullptr);
    EXPECT_EQ(width, c.wantWidth);
    EXPECT_EQ(height, c.wantHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Drags, WindowSizing,
    ::testing::Values(SizingCase{"RightEdge", 1, 960, 480, 1, 0, 960, 720},
                      SizingCase{"BottomEdge", 1, 640, 240, 0, 1, 320, 240},
                      SizingCase{"CornerWiderWins", 1, 1280, 500, 1, 1, 1280, 960},
                      SizingCase{"CornerTallerWins", 1, 700, 960, 1, 1, 1280, 960},
                      SizingCase{"TooSmall", 1, 8, 6, 1, 1, 21, 16},
                      // The corrected window fits the 1920 x 1080 display:
                      // the side that would pass it is made from the other.
                      SizingCase{"WiderThanTheDisplay", 1, 3000, 480, 1, 0, 1440, 1080},
                      SizingCase{"CornerWiderThanTheDisplay", 1, 1920, 1000, 1, 1, 1440, 1080},
                      // With a frame the client takes what the frame leaves:
                      // 1904 x 1041 with Windows' borders, 1918 x 1055 with a
                      // window manager's thin ones and title bar.
                      SizingCase{"FramedWiderThanTheDisplay", 1, 3000, 480, 1, 0, 1388, 1041, {8, 31, 8, 8}},
                      SizingCase{"FramedCornerFarPastTheDisplay", 1, 4000, 3000, 1, 1, 1406, 1055, {1, 20, 1, 5}},
                      SizingCase{"FreeClamped", 0, 2000, 10, 1, 1, 640, 16},
                      SizingCase{"FreeInside", 0, 300, 200, 1, 1, 300, 200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowMode, AspectKeepingResizeSetsTheRate) {
    VoDov::SetWindowSizeChangeMode(1, 1);
    ASSERT_EQ(Start(), 0);
    // The desktop resizes the window; the correction follows.
    Platform::PushSyntheticResized(Window(), 960, 700);
    EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
    EXPECT_EQ(Client().right, 960);
    EXPECT_EQ(Client().bottom, 720);
    double x = 0;
    VoDov::GetWindowScaleRate(&x, nullptr);
    EXPECT_EQ(x, 1.5);
}

// The desktop lets a window be dragged far past the display (a window
// manager keeps only its top-left on it): the corrected window, frame and
// title bar included, is whole on the display again, moved back from the
// edge it passed, at the picture's shape. On a smaller second display right
// of the first, the window dragged there is sized and kept by that display.
TEST_F(WindowMode, AWindowDraggedPastTheDisplayIsCorrectedOntoIt) {
    const struct {
        const char* name;
        bool second;
        int clientX, clientY;
        Platform::RECT display;  // the display it must stay on
        int clientWidth, clientHeight;
    } cases[] = {
        {"one display", false, 1000, 700, {0, 0, 1920, 1200}, 1566, 1175},
        {"a smaller display to the right", true, 2000, 100, {1920, 0, 3200, 720}, 926, 695},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Platform::DisplayEnvironment environment =
            MakeEnvironment(1920, 1200, {0, 0, 1920, 1200}, {1, 20, 1, 5});
        if (c.second) {
            Platform::DisplayInfo display = environment.Displays[0];
            display.Bounds = display.WorkArea = c.display;
            environment.Displays.push_back(display);
        }
        UseEnvironment(environment);
        VoDov::SetWindowSizeChangeMode(1, 1);
        ASSERT_EQ(Start(), 0);
        Platform::PushSyntheticMoved(Window(), c.clientX, c.clientY);
        Platform::PushSyntheticResized(Window(), 4000, 3000);
        EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
        const Platform::RECT outer = Outer();
        EXPECT_GE(outer.left, c.display.left);
        EXPECT_GE(outer.top, c.display.top);
        EXPECT_LE(outer.right, c.display.right);
        EXPECT_LE(outer.bottom, c.display.bottom);
        // As large as the display holds: the height with the frame is the
        // display's.
        EXPECT_EQ(Client().right, c.clientWidth);
        EXPECT_EQ(Client().bottom, c.clientHeight);
        StopAndDrain();
    }
}

// A new style or scale keeps the window, frame and title bar with the
// client area, on the work area of the display it is on: from a place partly
// off its top-left or its bottom-right (the player may drag it there), and
// with its top-left edges inside where the window is larger than the area. A
// window the player moved to a second display, right of or below the first,
// stays on that display, against its own work area's edges.
TEST_F(WindowMode, AStyleOrScaleChangeBringsTheWholeFrameOntoTheWorkArea) {
    enum Second { None, Right, Below };
    const struct {
        const char* name;
        Second second;
        int clientX, clientY;  // where the player left the client area
        int styleKind;
        double rate;
        Platform::RECT outer;
    } cases[] = {
        {"title bar above the display", None, -39, 10, 7, 1, {0, 0, 642, 505}},
        {"past the bottom-right corner", None, 1601, 1020, 0, 1.5, {958, 455, 1920, 1200}},
        {"larger than the display", None, 101, 120, 0, 3, {0, 0, 1922, 1465}},
        {"on a display to the right", Right, 2400, 300, 7, 2, {2399, 55, 3681, 1040}},
        {"on a display to the right, past its left edge", Right, 1901, 100, 7, 1, {1920, 80, 2562, 585}},
        {"past the bottom-right corner of a display below", Below, 1601, 2100, 0, 1.5, {958, 1495, 1920, 2240}},
        {"larger than a display below", Below, 300, 1500, 0, 3, {0, 1200, 1922, 2665}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Platform::DisplayEnvironment environment =
            MakeEnvironment(1920, 1200, {0, 0, 1920, 1200}, {1, 20, 1, 5});
        if (c.second != None) {
            Platform::DisplayInfo display = environment.Displays[0];
            display.Bounds = c.second == Right ? Platform::RECT{1920, 0, 3840, 1080} : Platform::RECT{0, 1200, 1920, 2280};
            display.WorkArea =
                c.second == Right ? Platform::RECT{1920, 0, 3840, 1040} : Platform::RECT{0, 1200, 1920, 2240};
            environment.Displays.push_back(display);
        }
        UseEnvironment(environment);
        ASSERT_EQ(Start(), 0);
        Platform::PushSyntheticMoved(Window(), c.clientX, c.clientY);
        EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
        VoDov::SetWindowStyleKind(c.styleKind);
        VoDov::SetWindowScaleRate(c.rate, c.rate);
        const Platform::RECT outer = Outer();
        EXPECT_EQ(outer.left, c.outer.left);
        EXPECT_EQ(outer.top, c.outer.top);
        EXPECT_EQ(outer.right, c.outer.right);
        EXPECT_EQ(outer.bottom, c.outer.bottom);
        StopAndDrain();
    }
}

// The window-size key's round on a display with a second one to its right:
// the player leaves the window near the first display's bottom-right corner
// or on the second display; twice the size moves it onto the work area, the
// maximise fills the display the window is on, and the window at its own
// size comes back where the player left it. A place the player moves the
// window to in between is the one kept from then on.
TEST_F(WindowMode, AWindowSizeRoundGivesBackThePlaceThePlayerLeftTheWindowAt) {
    const struct {
        const char* name;
        int clientX, clientY;
        Platform::RECT twice;      // the window at twice the size
        Platform::RECT maximised;  // its client area maximised (the maximised style has no frame)
    } cases[] = {
        {"first display", 1200, 600, {638, 215, 1920, 1200}, {0, 0, 1920, 1200}},
        {"second display", 3000, 400, {2558, 55, 3840, 1040}, {1920, 0, 3840, 1040}},
    };
    const auto maximise = [&](bool on) {
        Platform::SendMessageW(Window(), Platform::WM_SYSCOMMAND, on ? Platform::SC_MAXIMIZE : Platform::SC_RESTORE,
                               0);
        EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
    };
    const auto normalAt = [&](double rate) {
        VoDov::SetWindowStyleKind(7);
        VoDov::SetWindowScaleRate(rate + 0.001, rate + 0.001);
        VoDov::SetWindowStyleKind(7);
        VoDov::SetWindowScaleRate(rate, rate);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Platform::DisplayEnvironment environment =
            MakeEnvironment(1920, 1200, {0, 0, 1920, 1200}, {1, 20, 1, 5});
        Platform::DisplayInfo display = environment.Displays[0];
        display.Bounds = {1920, 0, 3840, 1080};
        display.WorkArea = {1920, 0, 3840, 1040};
        environment.Displays.push_back(display);
        UseEnvironment(environment);
        ASSERT_EQ(Start(), 0);
        Platform::PushSyntheticMoved(Window(), c.clientX, c.clientY);
        EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
        const Platform::RECT left = Outer();
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            normalAt(2);
            Platform::RECT outer = Outer();
            EXPECT_EQ(outer.left, c.twice.left);
            EXPECT_EQ(outer.top, c.twice.top);
            EXPECT_EQ(outer.right, c.twice.right);
            EXPECT_EQ(outer.bottom, c.twice.bottom);
            VoDov::SetWindowStyleKind(2);
            maximise(true);
            Platform::POINT origin = {0, 0};
            Platform::ClientToScreen(Window(), &origin);
            EXPECT_EQ(origin.x, c.maximised.left);
            EXPECT_EQ(origin.y, c.maximised.top);
            EXPECT_EQ(Client().right, c.maximised.right - c.maximised.left);
            EXPECT_EQ(Client().bottom, c.maximised.bottom - c.maximised.top);
            maximise(false);
            normalAt(1);
            outer = Outer();
            EXPECT_EQ(outer.left, left.left);
            EXPECT_EQ(outer.top, left.top);
            EXPECT_EQ(outer.right, left.right);
            EXPECT_EQ(outer.bottom, left.bottom);
        }
        // Moved by the player after a change moved the window: that place
        // holds.
        normalAt(2);
        Platform::PushSyntheticMoved(Window(), c.twice.left + 11, c.twice.top + 30);
        EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
        normalAt(1);
        EXPECT_EQ(Outer().left, c.twice.left + 10);
        EXPECT_EQ(Outer().top, c.twice.top + 10);
        StopAndDrain();
    }
}

TEST_F(WindowMode, MovedWindowMovesTheMouseOrigin) {
    ASSERT_EQ(Start(), 0);
    Platform::PushSyntheticMoved(Window(), 100, 200);
    EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
    int x = 0, y = 0;
    VoDov::ConvertScreenToGamePoint(130, 240, &x, &y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    int left = 0, top = 0;
    VoDov::GetMainWindowPosition(&left, &top);
    EXPECT_EQ(left, 100);
    EXPECT_EQ(top, 200);
}

TEST_F(WindowMode, MaximisedWindowScalesToFitAndCentres) {
    // A work area of 1281 x 1201: rates 2 and 2.5, the smaller one wins, and
    // the picture sits 0.5 and 120.5 pixels in from the client edges.
    UseEnvironment(MakeEnvironment(1281, 1201, {0, 0, 1281, 1201}, {0, 0, 0, 0}));
    VoDov::SetWindowStyleKind(8);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(Platform::IsZoomed(Window()), Platform::TRUE);
    double x = 0, y = 0;
    VoDov::GetWindowScaleRate(&x, &y);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 2);
    int gameX = 0, gameY = 0;
    GamePoint(201, 221, &gameX, &gameY);
    EXPECT_EQ(gameX, 100);
    EXPECT_EQ(gameY, 50);
}

// Where each back end puts the picture in a window: scaled from the top-left
// corner; maximised (also with the game's resizable frame), centred, and an
// edge that the rate's rounding leaves a pixel short meets the client's, so
// that no dark column or row is left at the edge.
TEST_F(WindowMode, PictureRectangleInTheWindow) {
    const struct {
        const char* name;
        int workWidth, workHeight;
        int styleKind;
        int sizeChange, keepAspect;
        double rate;
        int left, top, right, bottom;
    } cases[] = {
        {"scale 2", 1920, 1080, 0, 0, 1, 2, 0, 0, 1280, 960},
        {"maximised, 1279 / 640", 1280, 1005, 8, 0, 1, 1, 0, 23, 1280, 982},
        {"maximised with a resizable frame", 1280, 1005, 8, 1, 1, 1, 0, 23, 1280, 982},
        {"maximised, spare columns", 1441, 961, 8, 1, 1, 1, 80, 0, 1360, 961},
        {"maximised, free size", 1280, 1005, 8, 1, 0, 1, 0, 0, 640, 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseEnvironment(MakeEnvironment(1920, 1080, {0, 0, c.workWidth, c.workHeight}, {0, 0, 0, 0}));
        VoDov::SetWindowStyleKind(c.styleKind);
        VoDov::SetWindowSizeChangeMode(c.sizeChange, c.keepAspect);
        VoDov::SetWindowScaleRate(c.rate, c.rate);
        ASSERT_EQ(Start(), 0);
        int left = -1, top = -1, right = -1, bottom = -1;
        VoDov::GetWindowPictureRect(640, 480, &left, &top, &right, &bottom);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(top, c.top);
        EXPECT_EQ(right, c.right);
        EXPECT_EQ(bottom, c.bottom);
        StopAndDrain();
    }
}

// The game moves the pointer to a point of its screen and reads the same
// point back, however the window shows the screen: scaled; maximised, the
// picture centred with odd spares of 1 x 241 pixels (margins of 0.5 and
// 120.5); full screen on a display twice the screen's size. In a window,
// points off the screen stop at its edges.
TEST_F(WindowMode, MousePositionSetIsReadBack) {
    const struct {
        const char* name;
        int displayWidth, displayHeight;
        int styleKind;
        double rate;
        int windowed;
    } cases[] = {
        {"scaled", 1920, 1080, 0, 2, 1},
        {"maximised", 1281, 1201, 8, 1, 1},
        {"full screen", 1280, 960, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseEnvironment(
            MakeEnvironment(c.displayWidth, c.displayHeight, {0, 0, c.displayWidth, c.displayHeight}, {0, 0, 0, 0}));
        VoDov::SetWindowStyleKind(c.styleKind);
        VoDov::SetWindowScaleRate(c.rate, c.rate);
        VoDov::StoreWindowModeFlag(c.windowed);
        ASSERT_EQ(Start(), 0);
        if (c.styleKind == 8) {
            ASSERT_EQ(Platform::IsZoomed(Window()), Platform::TRUE);
            double rate = 0;
            VoDov::GetWindowScaleRate(&rate, nullptr);
            ASSERT_EQ(rate, 2);
        }
        const struct {
            int x, y, wantX, wantY;
            bool windowOnly;
        } points[] = {{100, 50, 100, 50, false},
                      {639, 1, 639, 1, false},
                      {-5, 9999, 0, 480, true},
                      // Scaled past the int range: still beyond the edge.
                      {INT32_MAX, INT32_MAX, 640, 480, true},
                      {INT32_MIN, 1 << 30, 0, 480, true}};
        for (const auto& p : points) {
            if (p.windowOnly && !c.windowed) continue;
            EXPECT_EQ(VoDov::SetMousePosition(p.x, p.y), 0);
            int32_t x = -1, y = -1;
            VoDov::GetMousePosition(&x, &y);
            EXPECT_EQ(x, p.wantX) << p.x << "," << p.y;
            EXPECT_EQ(y, p.wantY) << p.x << "," << p.y;
        }
        StopAndDrain();
    }
}

// In full screen every game pixel the pointer is put on reads back as
// itself, whatever the scale from the screen to the display, and the pointer
// lands inside the rectangle the picture is drawn in. The scales: whole (1,
// 2), fitted to the height (1.6, bars left and right) or the width (1.25), and
// just above 2 (1281 / 640, bars above and below).
TEST_F(WindowMode, FullScreenPointerReadsBackEveryGamePixel) {
    const struct {
        int width, height;
    } displays[] = {{640, 480}, {1280, 960}, {1366, 768}, {800, 700}, {1281, 1081}};
    for (const auto& d : displays) {
        SCOPED_TRACE(std::to_string(d.width) + "x" + std::to_string(d.height));
        UseEnvironment(MakeEnvironment(d.width, d.height, {0, 0, d.width, d.height}, {0, 0, 0, 0}));
        VoDov::StoreWindowModeFlag(0);
        ASSERT_EQ(Start(), 0);
        ASSERT_EQ(VoDov::UpdateScaledScreenRect(), 0);
        const Platform::RECT picture = VoDov::Screen.scaledRect;
        const int left = picture.left, top = picture.top, right = picture.right, bottom = picture.bottom;
        int wrong = 0;
        const auto check = [&](int x, int y) {
            VoDov::SetMousePosition(x, y);
            int32_t readX = -1, readY = -1;
            VoDov::GetMousePosition(&readX, &readY);
            Platform::POINT at = {-1, -1};
            Platform::GetCursorPos(&at);
            const bool inside = at.x >= left && at.x < right && at.y >= top && at.y < bottom;
            if ((readX != x || readY != y || !inside) && ++wrong <= 3)
                ADD_FAILURE() << x << "," << y << " read back as " << readX << "," << readY << ", the pointer at "
                              << at.x << "," << at.y;
        };
        for (int x = 0; x < 640; ++x) check(x, 240);
        for (int y = 0; y < 480; ++y) check(320, y);
        EXPECT_EQ(wrong, 0);
        StopAndDrain();
    }
}

TEST_F(WindowMode, SetPositionMovesTheWindow) {
    ASSERT_EQ(Start(), 0);
    VoDov::SetWindowPosition(10, 20);
    Platform::RECT outer = Outer();
    EXPECT_EQ(outer.left, 10);
    EXPECT_EQ(outer.top, 20);
    EXPECT_EQ(outer.right, 650);
}

// A set position anywhere in the int range moves a live window there with
// its size kept: one so near the range's end that the far edge would pass
// it is held where that edge meets the end.
TEST_F(WindowMode, AFarSetPositionKeepsTheWindowsSize) {
    UseEnvironment(MakeEnvironment(1920, 1080, {0, 0, 1920, 1080}, {1, 20, 1, 5}));
    ASSERT_EQ(Start(), 0);
    constexpr int64_t width = 642, height = 505;  // 640 x 480 and the frame
    for (int64_t at : {int64_t{INT32_MIN}, int64_t{-1}, int64_t{1} << 30, int64_t{INT32_MAX} - 3, int64_t{INT32_MAX}}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(VoDov::SetWindowPosition(static_cast<int>(at), static_cast<int>(at)), 0);
        const int64_t left = std::min(at, INT32_MAX - width), top = std::min(at, INT32_MAX - height);
        const Platform::RECT outer = Outer();
        EXPECT_EQ(outer.left, left);
        EXPECT_EQ(outer.top, top);
        EXPECT_EQ(outer.right, left + width);
        EXPECT_EQ(outer.bottom, top + height);
        EXPECT_EQ(Client().right, 640);
        EXPECT_EQ(Client().bottom, 480);
    }
}

// A screen point anywhere in the int range, less the client's origin and
// divided by the rate, truncated and held at the int range's ends.
TEST_F(WindowMode, AFarScreenPointIsHeldInTheGame) {
    for (double rate : {1.0, 2.0}) {
        SCOPED_TRACE(rate);
        VoDov::SetWindowScaleRate(rate, rate);
        ASSERT_EQ(Start(), 0);
        Platform::PushSyntheticMoved(Window(), 100, 100);
        EXPECT_EQ(VoDov::ProcessWindowMessages(), 0);
        for (int64_t at : {int64_t{INT32_MIN}, int64_t{INT32_MIN} + 1, int64_t{-1}, int64_t{131}, int64_t{INT32_MAX}}) {
            int x = 0, y = 0;
            EXPECT_EQ(VoDov::ConvertScreenToGamePoint(static_cast<int>(at), static_cast<int>(at), &x, &y), 0);
            const double game = static_cast<double>(at - 100) / rate;
            const int64_t want = std::clamp<int64_t>(static_cast<int64_t>(game), INT32_MIN, INT32_MAX);
            EXPECT_EQ(x, want) << at;
            EXPECT_EQ(y, want) << at;
        }
        StopAndDrain();
    }
}

// The room a maximised window of fixed size leaves around a picture of any
// size: never below 0, and held at the int range's end.
TEST_F(WindowMode, TheSpareOfAMaximisedWindowIsHeld) {
    UseEnvironment(MakeEnvironment(1281, 1201, {0, 0, 1281, 1201}, {0, 0, 0, 0}));
    VoDov::SetWindowStyleKind(8);
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(Platform::IsZoomed(Window()), Platform::TRUE);
    for (int64_t size : {int64_t{INT32_MIN}, int64_t{-1}, int64_t{640}, int64_t{INT32_MAX}}) {
        int x = -1, y = -1;
        EXPECT_EQ(VoDov::GetCentredPictureSpare(static_cast<int>(size), static_cast<int>(size), &x, &y), 0);
        EXPECT_EQ(x, std::clamp<int64_t>(1281 - size, 0, INT32_MAX)) << size;
        EXPECT_EQ(y, std::clamp<int64_t>(1201 - size, 0, INT32_MAX)) << size;
    }
}

// A client size whose window could not be measured in ints is refused and
// the window stays as it was; an ordinary one is taken.
TEST_F(WindowMode, AClientSizePastTheRangeIsRefused) {
    UseEnvironment(MakeEnvironment(1920, 1080, {0, 0, 1920, 1080}, {1, 20, 1, 5}));
    ASSERT_EQ(Start(), 0);
    const struct {
        int width, height, result, clientWidth, clientHeight;
    } cases[] = {
        {INT32_MAX - 3, 480, -1, 640, 480}, {640, INT32_MAX, -1, 640, 480}, {1 << 30, 1 << 30, -1, 640, 480},
        {800, 600, 0, 800, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const Platform::RECT before = Outer();
        EXPECT_EQ(VoDov::SetWindowClientSize(c.width, c.height), c.result);
        EXPECT_EQ(Client().right, c.clientWidth);
        EXPECT_EQ(Client().bottom, c.clientHeight);
        EXPECT_EQ(Outer().left, before.left);
        EXPECT_EQ(Outer().top, before.top);
    }
}

TEST_F(WindowMode, DisplayQueries) {
    UseEnvironment(MakeEnvironment(1920, 1080, {0, 0, 1920, 1040}, {0, 0, 0, 0}));
    environment_.Displays[0].DpiX = 144;
    int width = 0, workBottom = 0, dpiX = 0, dpiY = 0;
    VoDov::GetDisplayWorkArea(&width, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &workBottom, &dpiX,
                              nullptr);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(workBottom, 1040);
    EXPECT_EQ(dpiX, 144);
    EXPECT_EQ(VoDov::QueryMonitorDpi(&dpiX, &dpiY, 0), 0);
    EXPECT_EQ(dpiY, 96);
    EXPECT_EQ(VoDov::QueryMonitorDpi(&dpiX, &dpiY, 1), -1);
}

}  // namespace
