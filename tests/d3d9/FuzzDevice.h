// The Direct3D 9 fuzz targets' device: the stand-in over Mesa, a 64 x 64
// window of its own, the library's set-up and initial device state.
#pragma once

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"

#include <dlfcn.h>

inline bool StartFuzzD3D9Device(const char16_t* windowClass) {
    // Mesa's libraries stay mapped, so that their own allocations are not
    // taken for ours at exit.
    dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    Platform::SetLibraryHidden("d3d9.dll", false);
    Platform::WNDCLASSEXW c = {};
    c.cbSize = sizeof c;
    c.lpfnWndProc = Platform::DefWindowProcW;
    c.lpszClassName = windowClass;
    Platform::RegisterClassExW(&c);
    Platform::HWND window = Platform::CreateWindowExW(0, windowClass, u"fuzz", Platform::WS_POPUP, 0, 0, 64, 64,
                                                      nullptr, nullptr, nullptr, nullptr);
    VoDov::WinData.MainWindow = window;
    VoDov::WinData.Active = 1;
    VoDov::StoreWindowModeFlag(1);
    VoDov::GraphicsSystem.screenWidth = VoDov::GraphicsSystem.mainScreenWidth = 64;
    VoDov::GraphicsSystem.screenHeight = VoDov::GraphicsSystem.mainScreenHeight = 64;
    VoDov::SetUseDirect3D9Ex(1);
    return window != nullptr && VoDov::G_D3D9_Initialize() == 0 && VoDov::G_D3D9_SetInitialDeviceState() == 0;
}

#include "Source/Library/Main/DxGraphicsScreen.h"

#include <cstdio>

// The whole graphics system on Direct3D 9 (the stand-in over Mesa,
// offscreen) in a 64 x 48 window of its own, for targets that draw through
// the graphics core. False, with a line on stderr, when Direct3D 9 did not
// start.
inline bool StartFuzzD3D9Graphics(const char16_t* windowClass) {
    VoDov::StoreWindowModeFlag(1);
    dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    Platform::SetLibraryHidden("d3d9.dll", false);
    VoDov::SetUseDirect3D9Ex(1);
    Platform::WNDCLASSEXW c = {};
    c.cbSize = sizeof c;
    c.lpfnWndProc = Platform::DefWindowProcW;
    c.lpszClassName = windowClass;
    Platform::RegisterClassExW(&c);
    Platform::HWND window = Platform::CreateWindowExW(0, windowClass, u"fuzz", Platform::WS_POPUP, 0, 0, 64, 48,
                                                      nullptr, nullptr, nullptr, nullptr);
    VoDov::WinData.MainWindow = window;
    VoDov::WinData.Active = 1;
    VoDov::WinData.ClientOnScreen = {0, 0, 64, 48};
    VoDov::SetScreenMode(64, 48, 32, 0);
    const bool up = VoDov::StartGraphicsSystem() == 0 && VoDov::GraphicsApiType == 1;
    if (!up) std::fprintf(stderr, "Direct3D 9 did not start\n");
    return up;
}
