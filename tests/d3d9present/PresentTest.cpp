// Presentation on the Direct3D 9 back end: the window's rectangles, the
// border bands of a maximised window, the minimised window's wait, the full
// screen's sub back buffer and its copy by scaling mode, the vertical-blank
// thresholds.
#include "../d3d9/D3D9Fixture.h"

#include "Source/Library/Main/Windows/DxDDraw7.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Present.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Platform/Time.h"

#include <SDL.h>

namespace {

using namespace d3d9test;

// A clock that moves only by the sleeps it is asked for, and counts the
// one-millisecond sleeps made before the first longer one.
class StepClock : public ClockSource {
public:
    int64_t Now100ns() override { return now_; }
    void Sleep(DWORD milliseconds) override {
        if (milliseconds == 1 && !longer_) ++shortSleeps_;
        if (milliseconds > 1) longer_ = true;
        now_ += int64_t{milliseconds} * 10000;
        if (milliseconds == 0) now_ += 1;
    }
    int ShortSleeps() const { return shortSleeps_; }
    void Restart() { shortSleeps_ = 0, longer_ = false; }

private:
    int64_t now_ = int64_t{5000} * 10000;
    int shortSleeps_ = 0;
    bool longer_ = false;
};

// A test's clock is in use from here to the end of its body: it is taken
// back before the clock is destroyed, so that no other thread's wait can
// reach it after that (TearDown runs too late for that).
struct ClockInUse {
    explicit ClockInUse(ClockSource* source) { SetClockSource(source); }
    ~ClockInUse() { SetClockSource(nullptr); }
    ClockInUse(const ClockInUse&) = delete;
    ClockInUse& operator=(const ClockInUse&) = delete;
};

class D3D9Present : public D3D9Back {
protected:
    void SetUp() override {
        // The video subsystem stays up, so that even the first test's window
        // is made for GL (its presents reach it).
        static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        (void)video;
        D3D9Back::SetUp();
    }
    void TearDown() override {
        SetClockSource(nullptr);
        WinData.Maximised = 0;
        WinData.Minimised = 0;
        WinData.PaintArrived = 0;
        WinData.Settings.RunWhileInactive = 0;
        Emulate320x240 = 0;
        D3D9BorderCountdown = 0;
        ClearLastD3D9Present();
        D3D9Back::TearDown();
    }
    // A started library on a screen of w x h in the fixture's window.
    void StartWindowed(int w, int h) {
        GraphicsSystem.screenWidth = GraphicsSystem.mainScreenWidth = w;
        GraphicsSystem.screenHeight = GraphicsSystem.mainScreenHeight = h;
        ASSERT_EQ(StartGraphicsSystem(), 0);
        ASSERT_EQ(GraphicsApiType, 1);
        ClearLastD3D9Present();
    }
    // The device alone in full screen on a display of dw x dh.
    void StartFullScreen(int w, int h, int dw, int dh, int scaleMode, int filter) {
        UseDisplay(dw, dh, 32);
        StoreWindowModeFlag(0);
        Screen.scaleModeRequested = Screen.scaleModeInUse = scaleMode;
        Screen.scaleFilter = filter;
        GraphicsSystem.screenWidth = GraphicsSystem.mainScreenWidth = w;
        GraphicsSystem.screenHeight = GraphicsSystem.mainScreenHeight = h;
        ASSERT_EQ(StartGraphicsSystem(), 0);
        ASSERT_EQ(GraphicsApiType, 1);
    }
    // The copy into the back buffer must succeed; the present itself may not
    // (a full-screen window of the offscreen video driver takes no GL).
    void PresentFullScreen() {
        const size_t before = Log().size();
        G_D3D9_PresentScreen();
        const std::string log = Log().substr(before);
        EXPECT_EQ(log.find("StretchRect"), std::string::npos) << log;
        EXPECT_EQ(log.find("サブバックバッファ"), std::string::npos) << log;
    }
    std::vector<uint32_t> Surface(IDirect3DSurface9* surface, int* width) {
        D3DSURFACE_DESC d{};
        surface->GetDesc(&d);
        *width = int(d.Width);
        std::vector<uint32_t> words(size_t(d.Width) * d.Height);
        ReadD3D9SurfaceBytes(surface, reinterpret_cast<uint8_t*>(words.data()), words.size() * 4);
        return words;
    }
};

TEST_F(D3D9Present, WindowRectanglesAsATable) {
    StartWindowed(640, 480);
    const struct {
        const char* Name;
        int Maximised;
        RECT Client;
        int Emulate;
        double Scale;
        RECT Source, Destination;
    } cases[] = {
        {"plain window", 0, {0, 0, 0, 0}, 0, 1.0, {0, 0, 640, 480}, {0, 0, 640, 480}},
        {"scaled window", 0, {0, 0, 0, 0}, 0, 1.5, {0, 0, 640, 480}, {0, 0, 960, 720}},
        {"maximised 1280 x 1024", 1, {0, 0, 1280, 1024}, 0, 1.0, {0, 0, 640, 480}, {0, 32, 1280, 991}},
        // 1281 - 1 over 640 is exactly 2: the right edge 1280 is one short and snaps.
        {"an edge one pixel short", 1, {0, 0, 1281, 961}, 0, 1.0, {0, 0, 640, 480}, {0, 0, 1281, 961}},
        {"320 x 240 emulation", 0, {0, 0, 0, 0}, 1, 2.0, {0, 0, 320, 240}, {0, 0, 1280, 960}},
    };
    for (const auto& c : cases) {
        WinData.Maximised = c.Maximised;
        WinData.MaximisedClient = c.Client;
        WinData.Settings.ScaleX = WinData.Settings.ScaleY = c.Scale;
        Emulate320x240 = c.Emulate;
        RECT s{}, d{};
        ComputeD3D9PresentRects(&s, &d);
        EXPECT_TRUE(s.left == c.Source.left && s.top == c.Source.top && s.right == c.Source.right &&
                    s.bottom == c.Source.bottom)
            << c.Name << ": " << s.left << "," << s.top << "," << s.right << "," << s.bottom;
        EXPECT_TRUE(d.left == c.Destination.left && d.top == c.Destination.top && d.right == c.Destination.right &&
                    d.bottom == c.Destination.bottom)
            << c.Name << ": " << d.left << "," << d.top << "," << d.right << "," << d.bottom;
    }
    WinData.Settings.ScaleX = WinData.Settings.ScaleY = 1.0;
    Emulate320x240 = 0;
    WinData.Maximised = 0;
}

TEST_F(D3D9Present, AMaximisedWindowGetsItsBandsOnTheThreePresentsAfterAPaint) {
    StartWindowed(640, 480);
    ASSERT_TRUE(MoveWindow(window, 0, 0, 1280, 1024, FALSE));
    WinData.Maximised = 1;
    WinData.MaximisedClient = {0, 0, 1280, 1024};
    WinData.PaintArrived = 1;
    // Fills reach the window with the present after the one that made them.
    int fills[5] = {};
    D3D9PresentRecord last;
    for (int k = 0; k < 5; ++k) {
        ASSERT_EQ(G_D3D9_PresentScreen(), 0) << k;
        ASSERT_TRUE(ReadLastD3D9Present(&last));
        fills[k] = int(last.Fills.size());
        EXPECT_EQ(last.Destination.top, 32);
        EXPECT_EQ(last.Destination.bottom, 991);
        EXPECT_EQ(last.Destination.right, 1280);
        if (k == 1) {
            ASSERT_EQ(last.Fills.size(), 2u);
            EXPECT_TRUE(last.Fills[0].top == 0 && last.Fills[0].bottom == 32 && last.Fills[0].right == 1280);
            EXPECT_TRUE(last.Fills[1].top == 991 && last.Fills[1].bottom == 1024 && last.Fills[1].left == 0);
            EXPECT_EQ(last.FillColours[0], 0u) << "black without a background colour";
            EXPECT_TRUE(last.Linear) << "1279 x 959 from 640 x 480 is scaled";
        }
    }
    EXPECT_EQ(fills[0], 0);
    EXPECT_EQ(fills[1], 2);
    EXPECT_EQ(fills[2], 2);
    EXPECT_EQ(fills[3], 2);
    EXPECT_EQ(fills[4], 0) << "three presents after the paint request";

    // A background colour paints the bands in it.
    GraphicsDrawState.backgroundSet = 1;
    GraphicsDrawState.backgroundRed = 0x11, GraphicsDrawState.backgroundGreen = 0x22;
    GraphicsDrawState.backgroundBlue = 0x33;
    WinData.PaintArrived = 1;
    ASSERT_EQ(G_D3D9_PresentScreen(), 0);
    ASSERT_EQ(G_D3D9_PresentScreen(), 0);
    ASSERT_TRUE(ReadLastD3D9Present(&last));
    ASSERT_EQ(last.FillColours.size(), 2u);
    EXPECT_EQ(last.FillColours[0], 0x332211u);
    GraphicsDrawState.backgroundSet = 0;
}

TEST_F(D3D9Present, AMinimisedWindowSkipsThePresentAndWaitsOneBlankWhileRunningInactive) {
    StartWindowed(320, 240);
    ASSERT_NE(DDraw7VBlankTimer.Object, nullptr);
    StepClock clock;
    const ClockInUse inUse(&clock);
    ASSERT_EQ(G_D3D9_PresentScreen(), 0);
    D3D9PresentRecord last;
    ASSERT_TRUE(ReadLastD3D9Present(&last));
    const int presents = last.Count;
    EXPECT_EQ(last.Interval, 1u) << "v-sync: presentation interval one";

    WinData.Minimised = 1;
    WinData.Settings.RunWhileInactive = 1;
    ASSERT_EQ(GetWaitForVSync(), 1);
    const uint64_t blank = DDraw7VBlankTimer.LastBlank;
    ASSERT_EQ(G_D3D9_PresentScreen(), 0);
    ASSERT_TRUE(ReadLastD3D9Present(&last));
    EXPECT_EQ(last.Count, presents) << "no present while minimised";
    EXPECT_NE(DDraw7VBlankTimer.LastBlank, blank) << "one blank waited for";

    WinData.Settings.RunWhileInactive = 0;
    const uint64_t after = DDraw7VBlankTimer.LastBlank;
    ASSERT_EQ(G_D3D9_PresentScreen(), 0);
    EXPECT_EQ(DDraw7VBlankTimer.LastBlank, after) << "not running while inactive: no wait";
}

TEST_F(D3D9Present, TheBlankWaitSleepsUntilItsThreshold) {
    StartWindowed(320, 240);
    ASSERT_NE(DDraw7VBlankTimer.Object, nullptr);
    StepClock clock;
    const ClockInUse inUse(&clock);
    const struct {
        uint64_t Period;
        int Sleeps;
    } cases[] = {
        {uint64_t(MillisecondsToCounterTicks(167) / 10), 14},  // 16.7 ms: until 13.7 ms after the blank
        {DDraw7PeriodUnknown, 4},                                // not measured: 4 ms
    };
    for (const auto& c : cases) {
        DDraw7VBlankTimer.Period = c.Period;
        DDraw7VBlankTimer.LastBlank = uint64_t(ReadRawPerformanceCounter());
        clock.Restart();
        DDraw7_WaitVBlank();
        // One-millisecond steps up to the threshold (the first may start
        // part of a millisecond after the blank).
        EXPECT_GE(clock.ShortSleeps(), c.Sleeps - 1) << c.Period;
        EXPECT_LE(clock.ShortSleeps(), c.Sleeps) << c.Period;
    }
}

TEST_F(D3D9Present, FullScreenScalingModeOneCopiesOneToOne) {
    StartFullScreen(320, 240, 320, 240, 1, 0);
    ASSERT_NE(D3D9.SubBackBufferSurface, nullptr) << "made at set-up with shaders in use";
    const RECT left{0, 0, 160, 240}, right{160, 0, 320, 240};
    ASSERT_EQ(D3D9_ColorFill(D3D9.SubBackBufferSurface, &left, 0xFFFF0000u), S_OK);
    ASSERT_EQ(D3D9_ColorFill(D3D9.SubBackBufferSurface, &right, 0xFF0000FFu), S_OK);
    PresentFullScreen();
    int w = 0;
    const std::vector<uint32_t> back = Surface(D3D9Info.BackBuffer, &w);
    ASSERT_EQ(w, 320);
    EXPECT_EQ(back[100 * 320 + 159] & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(back[100 * 320 + 160] & 0xFFFFFFu, 0x0000FFu);
}

TEST_F(D3D9Present, FullScreenModesZeroAndTwoDrawByTheScaleFilter) {
    const struct {
        int Mode, Filter;
        bool Blended;
    } cases[] = {{0, 1, false}, {2, 1, false}, {0, 0, true}, {2, 2, true}};
    for (const auto& c : cases) {
        StartFullScreen(320, 240, 640, 480, c.Mode, c.Filter);
        ASSERT_NE(D3D9.SubBackBufferTexture, nullptr);
        const RECT left{0, 0, 160, 240}, right{160, 0, 320, 240};
        D3D9_ColorFill(D3D9.SubBackBufferSurface, &left, 0xFFFF0000u);
        D3D9_ColorFill(D3D9.SubBackBufferSurface, &right, 0xFF0000FFu);
        PresentFullScreen();
        int w = 0;
        const std::vector<uint32_t> back = Surface(D3D9Info.BackBuffer, &w);
        ASSERT_EQ(w, 640);
        EXPECT_EQ(back[240 * 640 + 10] & 0xFFFFFFu, 0xFF0000u) << c.Mode;
        EXPECT_EQ(back[470 * 640 + 630] & 0xFFFFFFu, 0x0000FFu) << "the far corner (a smaller depth buffer is unbound)";
        EXPECT_EQ(back[240 * 640 + 630] & 0xFFFFFFu, 0x0000FFu)
            << c.Mode << " " << Screen.scaledRect.left << "," << Screen.scaledRect.top << ","
            << Screen.scaledRect.right << "," << Screen.scaledRect.bottom;
        bool blended = false;
        for (int x = 300; x < 340; ++x) {
            const uint32_t p = back[240 * 640 + x] & 0xFFFFFFu;
            if (p != 0xFF0000u && p != 0x0000FFu) blended = true;
        }
        EXPECT_EQ(blended, c.Blended) << "mode " << c.Mode << " filter " << c.Filter;
        EXPECT_EQ(D3D9State.RenderTargets[0], D3D9.SubBackBufferSurface) << "drawing goes on to the sub back buffer";
        EndGraphicsSystem();
    }
}

void PowerOfTwoOnly(D3DCAPS9* caps) { caps->TextureCaps |= D3DPTEXTURECAPS_POW2; }

TEST_F(D3D9Present, APowerOfTwoDeviceGetsALargerSubBackBufferAndCopiesOnlyTheScreen) {
    SetD3D9CapsHook(PowerOfTwoOnly);
    StartFullScreen(800, 600, 800, 600, 0, 1);
    SetD3D9CapsHook(nullptr);
    ASSERT_NE(D3D9.SubBackBufferTexture, nullptr);
    EXPECT_EQ(D3D9.SubBackBufferWidth, 1024);
    EXPECT_EQ(D3D9.SubBackBufferHeight, 1024);
    const RECT screen{0, 0, 800, 600};
    D3D9_ColorFill(D3D9.SubBackBufferSurface, nullptr, 0xFF00FF00u);
    D3D9_ColorFill(D3D9.SubBackBufferSurface, &screen, 0xFFFF0000u);
    PresentFullScreen();
    int w = 0;
    const std::vector<uint32_t> back = Surface(D3D9Info.BackBuffer, &w);
    ASSERT_EQ(w, 800);
    // Coordinates 800/1024 and 600/1024 at the far corners: no green.
    for (int at : {0, 799, 599 * 800, 599 * 800 + 799, 300 * 800 + 400})
        EXPECT_EQ(back[size_t(at)] & 0xFFFFFFu, 0xFF0000u) << at;
}

}  // namespace
