// A 640 x 480 window and graphics settings for benchmarks that start the
// graphics system on the Direct3D 11 back end or on the software renderer.
// Run them with SDL_VIDEODRIVER=offscreen.
#pragma once

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"

namespace bench_screen {

inline Platform::HWND Window() {
    static Platform::HWND window = [] {
        Platform::WNDCLASSEXW c = {};
        c.cbSize = sizeof c;
        c.lpfnWndProc = Platform::DefWindowProcW;
        c.lpszClassName = u"BenchScreen";
        Platform::RegisterClassExW(&c);
        return Platform::CreateWindowExW(0, u"BenchScreen", u"bench", Platform::WS_POPUP, 0, 0, 640, 480, nullptr,
                                         nullptr, nullptr, nullptr);
    }();
    return window;
}

// Settings for a 640 x 480, 32-bit window; hardware false hides the device
// libraries so that the start falls back to the software renderer (a bench
// of Direct3D 9 shows its library again after this).
inline void Prepare(bool hardware) {
    VoDov::SetLogEnabled(0);
    Platform::SetLibraryHidden("d3d11.dll", !hardware);
    Platform::SetLibraryHidden("dxgi.dll", !hardware);
    Platform::SetLibraryHidden("d3d9.dll", !hardware);
    VoDov::WinData.MainWindow = Window();
    VoDov::WinData.Active = 1;
    VoDov::WinData.ClientOnScreen = {0, 0, 640, 480};
    VoDov::StoreWindowModeFlag(1);
    VoDov::GraphicsSystem = VoDov::GraphicsSystemState{};
    VoDov::GraphicsSystem.softwareRequested = hardware ? 0 : 1;
    VoDov::GraphicsSystem.screenWidth = VoDov::GraphicsSystem.mainScreenWidth = 640;
    VoDov::GraphicsSystem.screenHeight = VoDov::GraphicsSystem.mainScreenHeight = 480;
    VoDov::GraphicsSystem.colourDepth = 32;
}

}  // namespace bench_screen
