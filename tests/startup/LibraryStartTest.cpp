// The library's start and end in this process: the refusal of a 24-bit
// setting without any shut-down, a second start that does nothing, the end
// order, and the fatal-error exit; and the window's active state against the
// X server's focus.
#include "Source/Library/Main/DxSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Display.h"
#include "TopLevelWindows.h"
#include "VirtualDisplay.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// A window class of this test's own, so that library windows of other tests
// running meanwhile do not count as a second instance.
void UseOwnWindowClass() {
    std::u16string name = u"LibraryStartTest " + std::u16string(1, static_cast<char16_t>(u'A' + getpid() % 26));
    for (char c : std::to_string(getpid())) name += static_cast<char16_t>(c);
    VoDov::SetWindowCaptionWide(name.c_str());
}

std::string ReadLog() {
    std::ifstream in("Log.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LibraryStartDeathTest, FatalErrorEndsWithMinusOne) {
    EXPECT_EXIT(VoDov::FatalError(u"致命的なエラー"), testing::ExitedWithCode(255), "");
}

// Each case runs in a child process, which may start the library once.
int CountOf(const std::string& text, const std::string& piece) {
    int count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

void StartFullScreen(int width, int height, int bits, const char* expectedSetting, int noModeLines) {
    Platform::DisplayEnvironment environment;
    Platform::DisplayInfo display{};
    display.Bounds = {0, 0, 1920, 1080};
    display.WorkArea = display.Bounds;
    display.DpiX = display.DpiY = 96;
    display.BitsPerPixel = 32;
    display.Modes = {{640, 480, 32, 60}, {1920, 1080, 32, 60}};
    environment.Displays.push_back(display);
    Platform::SetDisplayEnvironment(&environment);
    UseOwnWindowClass();
    VoDov::SetLogEnabled(1);
    VoDov::ChangeWindowMode(0);
    VoDov::SetScreenMode(width, height, bits, 60);
    VoDov::StartLibrary();
    std::string log = ReadLog();
    int32_t finalWidth = 0, finalHeight = 0, finalBits = 0;
    VoDov::GetScreenModeSettings(&finalWidth, &finalHeight, &finalBits);
    bool ok = log.find(expectedSetting) != std::string::npos &&
              CountOf(log, "対応している画面モードなし") == noModeLines && finalWidth == width && finalBits == 32;
    if (!ok) std::fprintf(stderr, "%s\n%dx%dx%d\n", log.c_str(), finalWidth, finalHeight, finalBits);
    std::_Exit(ok ? 0 : 1);
}

TEST(LibraryStartDeathTest, FullScreenSixteenBitsMovesToThirtyTwo) {
    EXPECT_EXIT(StartFullScreen(640, 480, 16, "設定されている画面設定 640x480 16bit color", 1),
                testing::ExitedWithCode(0), "");
}

TEST(LibraryStartDeathTest, FullScreenWithoutTheModeGoesOn) {
    EXPECT_EXIT(StartFullScreen(800, 600, 32, "設定されている画面設定 800x600 32bit color", 1),
                testing::ExitedWithCode(0), "");
}

TEST(LibraryStart, StartRefusalRepeatAndShutDown) {
    UseOwnWindowClass();
    VoDov::SetLogEnabled(1);
    // Before any start the end does nothing.
    EXPECT_EQ(VoDov::ShutDownLibrary(), 0);
    EXPECT_EQ(VoDov::LibraryStarted, 0);

    // A configured depth of 24 is refused even in window mode, before the
    // window exists, and nothing is shut down.
    // The screen-mode setter takes only 8, 16 and 32 bits; the record can
    // still hold 24.
    VoDov::GraphicsSystem.colourDepth = 24;
    ASSERT_EQ(VoDov::GetScreenColorBitDepth(), 24);
    EXPECT_EQ(VoDov::StartLibrary(), -1);
    EXPECT_EQ(VoDov::LibraryStarted, 0);
    EXPECT_EQ(VoDov::LibraryStarting, 0);
    EXPECT_NE(ReadLog().find("ＶｏＤｏｖライブラリは２４ビットカラーモードに対応していません"), std::string::npos);

    VoDov::SetScreenMode(640, 480, 32, 60);
    ASSERT_EQ(VoDov::StartLibrary(), 0);
    EXPECT_EQ(VoDov::LibraryStarted, 1);
    EXPECT_EQ(VoDov::LibraryStarting, 0);
    EXPECT_EQ(VoDov::ComStarted, 1);
    EXPECT_EQ(VoDov::WindowsVersionCode, 268);
    EXPECT_GE(VoDov::LogicalProcessorCount, 1);
    std::string log = ReadLog();
    EXPECT_NE(log.find("ＶｏＤｏｖライブラリの初期化処理終了"), std::string::npos) << log;
    EXPECT_NE(log.find("ＯＳ  Linux"), std::string::npos) << log;

    // A second start returns at once without a log line.
    EXPECT_EQ(VoDov::StartLibrary(), 0);
    EXPECT_EQ(ReadLog(), log);

    EXPECT_EQ(VoDov::ShutDownLibrary(), 0);
    EXPECT_EQ(VoDov::LibraryStarted, 0);
    EXPECT_EQ(VoDov::ComStarted, 0);
    EXPECT_EQ(VoDov::ShutDownLibrary(), 0);
}

// Pumps the library's messages until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        VoDov::ProcessWindowMessages();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// On an X server with no window manager, the library started in full screen
// with the keyboard on its window. The keyboard goes to the desktop and back
// to the window before the library reads the server's events (the server
// sends it both changes at once, as a window manager that hands the focus
// back does): the window stays active and in full screen. The keyboard taken
// away for good makes it inactive. 0 when all holds, else the step that
// failed.
int FocusRoundOn(const std::string& display) {
    TopLevelWindows windows(display);
    UseOwnWindowClass();
    VoDov::SetRunWhileInactive(1);
    VoDov::ChangeWindowMode(0);
    if (VoDov::StartLibrary() != 0) return 11;
    unsigned long window = 0;
    const auto fullScreen = [&] {
        const TopLevelWindows::Geometry g = windows.GeometryOf(window);
        return g.viewable && g.x == 0 && g.y == 0 && g.width == 1280 && g.height == 1024;
    };
    const bool found = PumpUntil(
        [&] {
            windows.Poll();
            for (unsigned long mapped : windows.Mapped())
                if (windows.ProcessOf(mapped) == getpid()) window = mapped;
            return window != 0 && fullScreen();
        },
        std::chrono::seconds(30));
    if (!found) {
        const TopLevelWindows::Geometry g = windows.GeometryOf(window);
        std::fprintf(stderr, "window %lx at %d,%d, %d x %d, viewable %d\n", window, g.x, g.y, g.width, g.height,
                     g.viewable ? 1 : 0);
        return 12;
    }
    windows.Focus(window);
    if (!PumpUntil([] { return VoDov::IsWindowActive() == 1; }, std::chrono::seconds(5))) return 13;

    windows.FocusDesktop();
    windows.Focus(window);
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    std::fprintf(stderr, "away and back at once: active %d, full screen %d\n", VoDov::IsWindowActive(),
                 fullScreen() ? 1 : 0);
    if (VoDov::IsWindowActive() != 1 || !fullScreen()) return 1;

    windows.FocusDesktop();
    PumpUntil([] { return VoDov::IsWindowActive() == 0; }, std::chrono::seconds(5));
    std::fprintf(stderr, "away: active %d\n", VoDov::IsWindowActive());
    return VoDov::IsWindowActive() != 0 ? 2 : 0;
}

void FocusRound() {
    int code = 10;
    {
        startuptest::VirtualDisplay display("1280x1024x24");
        if (!display.Name().empty()) {
            setenv("DISPLAY", display.Name().c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("VODOV_GPU", "0", 1);
            code = FocusRoundOn(display.Name());
            VoDov::ShutDownLibrary();
        }
        // The server goes before the process ends: it holds the process's
        // descriptors, the one its report is read from among them.
    }
    std::fflush(stderr);
    std::_Exit(code);
}

TEST(LibraryStartDeathTest, TheActiveStateIsTheXServersFocusWhateverOrderItsEventsCameIn) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
    // A process of its own, started afresh: the video system must start on
    // the X server, not on the driver an earlier test started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FocusRound(), testing::ExitedWithCode(0), "");
}

}  // namespace
