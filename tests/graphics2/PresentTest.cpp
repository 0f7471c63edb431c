// The software present: what the window shows after a flip is the software
// screen, 1:1 or doubled with nearest sampling.
#include "Graphics2Support.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Gdi.h"

#include <SDL.h>
#include <unistd.h>

#include <cstring>
#include <string>

using namespace VoDov;
using namespace Graphics2Test;

namespace {

const std::u16string& ClassName() {
    static const std::u16string name = [] {
        std::string narrow = "VoDovPresentTest" + std::to_string(getpid());
        return std::u16string(narrow.begin(), narrow.end());
    }();
    return name;
}

struct PresentCase {
    int depth;
    int scale;
};

class Present2 : public ScreenFixture, public ::testing::WithParamInterface<PresentCase> {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // The window start measures the timers on the real clock.
        Platform::SetClockSource(nullptr);
        SetWindowStyleKind(0);
        SetWindowSizeChangeMode(0, 1);
        SetRunWhileInactive(1);
        SetWindowCaptionWide(ClassName().c_str());
        SetWindowScaleRate(GetParam().scale, GetParam().scale);
        Platform::SetPresentCapture(true);
        ClearLibraryEndRequest();
        ASSERT_EQ(StartWindowSystem(), 0);
        Start(64, 48, GetParam().depth);
    }
    void TearDown() override {
        EndGraphicsSystem();
        StopWindowSystem();
        Platform::MSG message;
        while (Platform::PeekMessageW(&message, nullptr, 0, 0, Platform::PM_REMOVE)) {
        }
        Platform::SetPresentCapture(false);
        SetWindowScaleRate(1, 1);
        SetRunWhileInactive(0);
        char path[4096];
        if (Platform::GetInstanceLockPath(ClassName().c_str(), path, sizeof path)) unlink(path);
        ScreenFixture::TearDown();
    }
};

// Whether the window shows the software pixel: 32-bit exactly, 16-bit at
// the precision of its fields.
bool Shows(uint32_t shown, const MEMIMG& image, int x, int y) {
    const uint8_t* row = image.Pixels + static_cast<size_t>(y) * image.Base->Pitch;
    if (image.Base->Format->BytesPerPixel == 4) {
        uint32_t v;
        std::memcpy(&v, row + x * 4, 4);
        return (v & 0xFFFFFF) == shown;
    }
    uint16_t v;
    std::memcpy(&v, row + x * 2, 2);
    return ((shown >> 19) & 31) == ((v >> 11) & 31u) && ((shown >> 10) & 63) == ((v >> 5) & 63u) &&
           ((shown >> 3) & 31) == (v & 31u);
}

TEST_P(Present2, FrameEqualsTheSoftwareScreen) {
    MEMIMG& screen = SoftwareScreens.main;
    // A pattern with a distinct colour in every pixel.
    for (int y = 0; y < screen.Height; ++y)
        for (int x = 0; x < screen.Width; ++x) {
            const Platform::RECT one = {x, y, x + 1, y + 1};
            ClearSoftImage(&screen, &one, SoftScreenColour(static_cast<uint32_t>(x * 4 << 16 | y * 5 << 8 | (x ^ y) * 3)));
        }
    ASSERT_EQ(FlipScreen(), 0);
    std::vector<uint32_t> frame;
    int width = 0, height = 0;
    ASSERT_TRUE(Platform::ReadPresentedFrame(GetOutputWindowHandle(), &frame, &width, &height));
    const int scale = GetParam().scale;
    ASSERT_GE(width, 64 * scale);
    ASSERT_GE(height, 48 * scale);
    // 1:1 at the client origin; scaled, centred in the client area.
    const int left = scale == 1 ? 0 : (width - 64 * scale) / 2, top = scale == 1 ? 0 : (height - 48 * scale) / 2;
    int wrong = 0;
    for (int y = 0; y < 48 * scale; ++y)
        for (int x = 0; x < 64 * scale; ++x) {
            const uint32_t shown = frame[static_cast<size_t>(y + top) * width + x + left];
            if (!Shows(shown, screen, x / scale, y / scale) && wrong++ < 5)
                ADD_FAILURE() << "(" << x << ", " << y << ") shows " << std::hex << shown;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_P(Present2, RenderResetsLeaveTheNextFrameRight) {
    MEMIMG& screen = SoftwareScreens.main;
    const Platform::RECT all = {0, 0, screen.Width, screen.Height};
    ClearSoftImage(&screen, &all, SoftScreenColour(0x102030));
    ASSERT_EQ(FlipScreen(), 0);
    // A renderer that lost its targets or its device: the presenter makes its
    // texture again instead of drawing through the old one.
    for (Uint32 type : {Uint32(SDL_RENDER_TARGETS_RESET), Uint32(SDL_RENDER_DEVICE_RESET)}) {
        SDL_Event event{};
        event.type = type;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        ClearSoftImage(&screen, &all, SoftScreenColour(type == SDL_RENDER_TARGETS_RESET ? 0xF08040 : 0x4080F0));
        ASSERT_EQ(FlipScreen(), 0);
        std::vector<uint32_t> frame;
        int width = 0, height = 0;
        ASSERT_TRUE(Platform::ReadPresentedFrame(GetOutputWindowHandle(), &frame, &width, &height));
        const int scale = GetParam().scale;
        const int left = scale == 1 ? 0 : (width - 64 * scale) / 2, top = scale == 1 ? 0 : (height - 48 * scale) / 2;
        EXPECT_TRUE(Shows(frame[static_cast<size_t>(top + 5) * width + left + 5], screen, 5, 5)) << std::hex << type;
    }
}

TEST_P(Present2, OneShowPerFlipWithTheBlankWait) {
    // The wait for the vertical blank asks the window's context for the
    // refresh rate; only the flip's own drawing may reach the window.
    ASSERT_TRUE(GetWaitForVSync());
    MEMIMG& screen = SoftwareScreens.main;
    const Platform::RECT all = {0, 0, screen.Width, screen.Height};
    Platform::HWND window = GetOutputWindowHandle();
    for (int frame = 0; frame < 3; ++frame) {
        ClearSoftImage(&screen, &all, SoftScreenColour(0x203040u * static_cast<uint32_t>(frame + 1)));
        const int before = Platform::PresentedFrameCount(window);
        ASSERT_EQ(FlipScreen(), 0);
        EXPECT_EQ(Platform::PresentedFrameCount(window) - before, 1) << "frame " << frame;
    }
    // Asking for the refresh rate shows nothing.
    const int before = Platform::PresentedFrameCount(window);
    GetDisplayRefreshRate();
    EXPECT_EQ(Platform::PresentedFrameCount(window), before);
}

// Into full screen: the display mode changes, and the first presents paint
// the whole display black with the window made to cover it.
class FullScreenPresent2 : public Present2 {};

TEST_P(FullScreenPresent2, ClearsCoverTheDisplayMode) {
    LibraryStarted = 1;
    ASSERT_EQ(ChangeWindowMode(0), 0);
    ASSERT_EQ(IsWindowedMode(), 0);
    ASSERT_GT(Screen.fullDisplayClearCount, 0);
    ASSERT_GT(Screen.chosenMode.Width, 64);
    ASSERT_EQ(FlipScreen(), 0);
    Platform::RECT client = {};
    ASSERT_TRUE(Platform::GetClientRect(GetOutputWindowHandle(), &client));
    EXPECT_EQ(client.right, Screen.chosenMode.Width);
    EXPECT_EQ(client.bottom, Screen.chosenMode.Height);
    ASSERT_EQ(ChangeWindowMode(1), 0);
    LibraryStarted = 0;
}

INSTANTIATE_TEST_SUITE_P(Modes, Present2,
                         ::testing::Values(PresentCase{32, 1}, PresentCase{16, 1}, PresentCase{32, 2},
                                           PresentCase{16, 2}));
INSTANTIATE_TEST_SUITE_P(Modes, FullScreenPresent2, ::testing::Values(PresentCase{32, 1}));

}  // namespace
