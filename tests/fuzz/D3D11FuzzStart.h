// The Direct3D 11 fuzz targets' start: the graphics system on the stand-in
// over Mesa, offscreen, in a 64 x 48 window of its own (the swap chain needs
// one). False, with a line on stderr, when Direct3D 11 did not start.
#pragma once

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"
#include "tests/d3d9/FuzzMesa.h"

#include <cstdio>
#include <dlfcn.h>

// Run from LLVMFuzzerInitialize, before the device starts: the same
// rasteriser thread and video driver choices as the Direct3D 9 targets.
inline void PrepareFuzzD3D11Environment() {
    DrawOnTheCallingThread();
    UseOffscreenVideo();
}

inline bool StartFuzzD3D11Graphics(const char16_t* windowClass) {
    VoDov::StoreWindowModeFlag(1);
    // Mesa's libraries stay mapped, so that their own allocations are not
    // taken for ours at exit.
    dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    Platform::SetLibraryHidden("d3d11.dll", false);
    Platform::SetLibraryHidden("dxgi.dll", false);
    VoDov::SetUseHardwareRendering(1);
    Platform::WNDCLASSEXW c = {};
    c.cbSize = sizeof c;
    c.lpfnWndProc = Platform::DefWindowProcW;
    c.lpszClassName = windowClass;
    Platform::RegisterClassExW(&c);
    void* window = Platform::CreateWindowExW(0, windowClass, u"fuzz", Platform::WS_POPUP, 0, 0, 64, 48, nullptr,
                                             nullptr, nullptr, nullptr);
    VoDov::WinData.MainWindow = static_cast<Platform::HWND>(window);
    VoDov::WinData.Active = 1;
    VoDov::WinData.ClientOnScreen = {0, 0, 64, 48};
    VoDov::SetScreenMode(64, 48, 32, 0);
    const bool up = VoDov::StartGraphicsSystem() == 0 && VoDov::GraphicsApiType == 2;
    if (!up) std::fprintf(stderr, "Direct3D 11 did not start\n");
    return up;
}
