/*
 * Brings the software renderer up and down around each test and compares image files with its
 * screen. SetUp puts a fake clock, a private folder and a made-up display in place before it
 * starts the graphics system, and TearDown undoes this with the renderer stopped first. The
 * painting, reading and comparing helpers work directly on the renderer's target image, so they
 * need a SetUp that succeeded. A comparison reads the screen as it is at that moment, so nothing
 * may be drawn between saving a file and checking it.
 */
#include "SyskeysSupport.h"

#include <cstring>
#include <vector>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Window.h"
#include "game/base/ShellState.h"

namespace SyskeysTest {

// These tests read the messages in their Japanese source form.
const bool kJapaneseMessages = [] {
    MessageLanguage = 0;
    return true;
}();

using namespace VoDov;

void ScreenFixture::SetUp() {
    Platform::SetClockSource(&clock_);
    previousFolder_ = std::filesystem::current_path();
    // Process id and test name keep test processes that run at the same time out of each other's
    // folders.
    folder_ = std::filesystem::temp_directory_path() /
              ("syskeys_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left files under the same name, and some tests check that
    // a file does not exist.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    std::filesystem::current_path(folder_);

    LibraryStarted = 0;
    GraphicsSystem = GraphicsSystemState{};
    GraphicsApiType = 0;
    StoreWindowModeFlag(1);
    SetUseHardwareRendering(0);
    Platform::DisplayInfo display;
    display.Bounds = {0, 0, 1920, 1080};
    display.WorkArea = {0, 0, 1920, 1017};
    display.DpiX = display.DpiY = 96;
    display.BitsPerPixel = 32;
    display.Modes = {{640, 480, 32, 60}, {1920, 1080, 32, 60}};
    display.RefreshRate = 60;
    display.Primary = true;
    environment_.Displays = {display};
    environment_.Frame = {0, 0, 0, 0};
    Platform::SetDisplayEnvironment(&environment_);
    ClearDisplayList();
    // A failure here is fatal: the test body is skipped, but TearDown still runs.
    ASSERT_EQ(SetScreenMode(screenWidth_, screenHeight_, 32, 0), 0);
    ASSERT_EQ(StartGraphicsSystem(), 0);
    ASSERT_NE(GetSoftDrawTargetImage(), nullptr);
}

void ScreenFixture::TearDown() {
    EndGraphicsSystem();
    Platform::KillTimer(nullptr, 32767);
    GraphicsSystem = GraphicsSystemState{};
    // The display and the clock are members of the fixture, so the platform must let go of both
    // before the fixture is destroyed.
    Platform::SetDisplayEnvironment(nullptr);
    ClearDisplayList();
    Platform::SetClockSource(nullptr);
    // Leaves the folder before it is deleted, as it is still the current one.
    std::filesystem::current_path(previousFolder_);
    std::filesystem::remove_all(folder_);
}

// Each channel stays within a byte: at most 63 * 4 = 252, 47 * 5 = 235 and 110 * 2 = 220, so none
// spills into its neighbour.
void ScreenFixture::PaintPattern() {
    MEMIMG* screen = GetSoftDrawTargetImage();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Smooth enough for JPEG, distinct for the lossless formats.
            const uint32_t v = 0xFF000000u | static_cast<uint32_t>(x * 4) << 16 | static_cast<uint32_t>(y * 5) << 8 |
                               static_cast<uint32_t>((x + y) * 2);
            std::memcpy(screen->Pixels + static_cast<size_t>(y) * screen->Base->Pitch + x * 4, &v, 4);
        }
}

uint32_t ScreenFixture::ScreenPixel(int x, int y) const {
    const MEMIMG* screen = GetSoftDrawTargetImage();
    uint32_t v;
    std::memcpy(&v, screen->Pixels + static_cast<size_t>(y) * screen->Base->Pitch + x * 4, 4);
    return v & 0xFFFFFF;
}

void ScreenFixture::ExpectFileShowsScreen(const std::string& file, int x1, int y1, int x2, int y2,
                                          int tolerance) const {
    // Widens byte by byte, which is right for plain ASCII names only.
    const std::u16string wide(file.begin(), file.end());
    BASEIMAGE image = {};
    ASSERT_EQ(LoadBaseImageWithDefaults(wide.c_str(), nullptr, 0, 0, 0, 0, 1, &image, nullptr, nullptr), 0) << file;
    // Both sizes must match before the loop, which would otherwise read outside the decoded image.
    ASSERT_EQ(image.Width, x2 - x1) << file;
    ASSERT_EQ(image.Height, y2 - y1) << file;
    int worst = 0;
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x) {
            int r = 0, g = 0, b = 0, a = 0;
            // The file starts at its own (0, 0), which stands for (x1, y1) on the screen.
            GetBaseImagePixelChannels(&image, x - x1, y - y1, &r, &g, &b, &a);
            const uint32_t want = ScreenPixel(x, y);
            // Keeps the largest difference of any single channel, so a bad file gives one failure
            // and not one per pixel.
            worst = std::max({worst, std::abs(r - static_cast<int>(want >> 16 & 0xFF)),
                              std::abs(g - static_cast<int>(want >> 8 & 0xFF)),
                              std::abs(b - static_cast<int>(want & 0xFF))});
        }
    EXPECT_LE(worst, tolerance) << file;
    FreeImageBuffer(&image);
}

}  // namespace SyskeysTest
