// A live window for the sweep's rows that need one: framed, its client away
// from the display's corner, the software renderer started in it.
#pragma once

#include "../graphics2/Graphics2Support.h"
#include "../window/WindowTestSupport.h"

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Display.h"
#include "Source/Platform/Window.h"

#include <unistd.h>

namespace LimitsTest {

// The frame a window manager gives the window, and where its client goes.
inline constexpr Platform::WindowFrameMetrics kLiveFrame = {1, 20, 1, 5};
inline constexpr int kLiveClientAt = 100;

// Starts the window over the fixture's display and the renderer in it, the
// client at (kLiveClientAt, kLiveClientAt); "" when it stands, else the step
// that failed. The window's start waits for real time to pass, so the
// fixture's clock takes over only after it.
inline std::string StartLiveWindow(Platform::DisplayEnvironment& environment, Graphics2Test::FakeClock& clock,
                                   int width, int height) {
    using namespace VoDov;
    environment.Frame = kLiveFrame;
    Platform::SetDisplayEnvironment(&environment);
    ClearDisplayList();
    SetWindowStyleKind(0);
    SetWindowScaleRate(1, 1);
    SetWindowSizeChangeMode(0, 1);
    SetUserWindowProcHook(nullptr);
    SetWindowCaptionWide(WindowTest::TestClassName().c_str());
    if (SetScreenMode(width, height, 32, 0) != 0) return "SetScreenMode";
    ClearLibraryEndRequest();
    Platform::SetClockSource(nullptr);
    if (StartWindowSystem() != 0) return "StartWindowSystem";
    Platform::SetClockSource(&clock);
    Platform::PushSyntheticMoved(GetLibraryWindowHandle(), kLiveClientAt, kLiveClientAt);
    ProcessWindowMessages();
    if (StartGraphicsSystem() != 0) return "StartGraphicsSystem";
    return "";
}

// The font the text rows draw with (-1 when it cannot be had), and the
// advance of its "A".
inline int LoadSweepFont(int64_t* advance) {
    VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
    const int font = VoDov::CreateFontToHandle("IPAexGothic", 16, 6, 0, 7);
    *advance = font == -1 ? 0 : VoDov::MeasureTextWidthWithFont("A", -1, font);
    return font;
}

// Ends what StartLiveWindow started, and leaves no lock file behind.
inline void StopLiveWindow() {
    VoDov::EndGraphicsSystem();
    VoDov::StopWindowSystem();
    Platform::MSG message;
    while (Platform::PeekMessageW(&message, nullptr, 0, 0, Platform::PM_REMOVE)) {
    }
    char path[4096];
    if (Platform::GetInstanceLockPath(WindowTest::TestClassName().c_str(), path, sizeof path)) unlink(path);
}

// Gives every pixel of the software screen a colour of its own, so that a
// call's stray write shows wherever it lands.
inline void PaintScreenPattern(int width, int height) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Platform::RECT one{x, y, x + 1, y + 1};
            VoDov::ClearSoftImage(&VoDov::SoftwareScreens.main, &one,
                                  VoDov::SoftScreenColour(uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | 0x40));
        }
}

}  // namespace LimitsTest
