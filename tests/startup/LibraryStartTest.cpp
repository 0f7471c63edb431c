// The library's start and end in this process: the refusal of a 24-bit
// setting without any shut-down, a second start that does nothing, the end
// order, and the fatal-error exit.
#include "Source/Library/Main/DxSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Display.h"

#include <cstdio>
#include <cstdlib>
#include <string>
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

}  // namespace
