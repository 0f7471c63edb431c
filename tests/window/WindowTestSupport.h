// A started window over a fixed display list, for the window tests.
#pragma once

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Display.h"
#include "Source/Platform/Window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace WindowTest {

// A class name of this process only, so that parallel test runs never meet.
inline const std::u16string& TestClassName() {
    // Built once, on the first call, so the reference and its c_str() stay valid for the rest of
    // the run. The text is ASCII, so widening it char by char is exact.
    static const std::u16string name = [] {
        std::string narrow = "VoDovWindowTest" + std::to_string(getpid());
        return std::u16string(narrow.begin(), narrow.end());
    }();
    return name;
}

// One display at the origin whose only mode is its own size. The work area is separate from the
// bounds: {0, 0, 1920, 1040} on a 1920x1080 display keeps 40 rows at the bottom out of it.
inline Platform::DisplayEnvironment MakeEnvironment(int width, int height, Platform::RECT work,
                                                   Platform::WindowFrameMetrics frame) {
    Platform::DisplayEnvironment environment;
    Platform::DisplayInfo display;
    display.Bounds = {0, 0, width, height};
    display.WorkArea = work;
    display.DpiX = display.DpiY = 96;
    display.BitsPerPixel = 32;
    display.Modes.push_back({width, height, 32, 60});
    environment.Displays.push_back(display);
    environment.Frame = frame;
    return environment;
}

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override { UseEnvironment(MakeEnvironment(1920, 1080, {0, 0, 1920, 1080}, {0, 0, 0, 0})); }

    // Settings are reset here because they live in the library, not in the fixture, and would
    // carry over between tests. A test may call this again before Start() to replace the default
    // display.
    void UseEnvironment(const Platform::DisplayEnvironment& environment) {
        environment_ = environment;
        // Takes the address of the member, since the argument may be a temporary, as in SetUp().
        Platform::SetDisplayEnvironment(&environment_);
        VoDov::ClearDisplayList();
        VoDov::StoreWindowModeFlag(1);
        VoDov::SetWindowStyleKind(0);
        VoDov::SetWindowScaleRate(1, 1);
        VoDov::SetWindowSizeChangeMode(0, 1);
        VoDov::SetRunWhileInactive(0);
        VoDov::SetUserWindowProcHook(nullptr);
        VoDov::SetWindowCaptionWide(TestClassName().c_str());
        VoDov::SetScreenMode(640, 480, 32, 60);
    }

    // SetUp() does not call this, so a test can change settings first.
    int Start() {
        VoDov::ClearLibraryEndRequest();
        return VoDov::StartWindowSystem();
    }

    void TearDown() override {
        // Cleared before the stop, as a hook may use locals of the test body, which are gone by
        // now.
        VoDov::SetUserWindowProcHook(nullptr);
        VoDov::StopWindowSystem();
        // What the library's shut-down does after the window system ends.
        Platform::MSG message;
        while (Platform::PeekMessageW(&message, nullptr, 0, 0, Platform::PM_REMOVE)) {
        }
        // Must come before the fixture, and environment_ with it, is destroyed.
        Platform::SetDisplayEnvironment(nullptr);
        VoDov::ClearDisplayList();
        // The lock files are named after this process: leave none behind.
        for (const std::u16string& name : {TestClassName(), TestClassName() + u"タイトル"}) {
            char path[4096];
            if (Platform::GetInstanceLockPath(name.c_str(), path, sizeof path)) unlink(path);
        }
    }

    Platform::HWND Window() { return VoDov::GetLibraryWindowHandle(); }

    Platform::DisplayEnvironment environment_;
};

}  // namespace WindowTest
