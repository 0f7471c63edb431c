// Image bytes, cell counts and cell sizes through the graph loaders.
// Input: count, across, down, cell width, cell height, mirror (one byte
// each), then the image file. Built with GRAPHLOAD_ALPHA, two more bytes give
// the length of the colour image (little-endian) and a separate alpha image
// follows it. Built with GRAPHLOAD_D3D11, the graphics start on Direct3D 11
// (the stand-in, offscreen) and each graph is drawn once, so that its
// textures are made, uploaded and sampled; built with GRAPHLOAD_D3D9 the
// same on Direct3D 9.
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxWindow.h"

#include <cstddef>
#include <cstdint>
#if defined(GRAPHLOAD_D3D11) || defined(GRAPHLOAD_D3D9)
#define GRAPHLOAD_DEVICE 1
#endif
#ifdef GRAPHLOAD_DEVICE
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Platform/Module.h"
#ifdef GRAPHLOAD_D3D9
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Platform/D3D9.h"
#include "tests/d3d9/FuzzMesa.h"
#else
#include "Source/Platform/D3D11.h"
#endif
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Window.h"

#include <dlfcn.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        // Failed loads are logged: formatted as ever, but not appended to a
        // log file that grows by megabytes a minute.
        VoDov::SetLogEnabled(0);
        VoDov::StoreWindowModeFlag(1);
#ifdef GRAPHLOAD_DEVICE
        // Mesa's libraries stay mapped, so that their own allocations are
        // not taken for ours at exit.
        dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
#ifdef GRAPHLOAD_D3D9
        Platform::SetLibraryHidden("d3d9.dll", false);
        VoDov::SetUseDirect3D9Ex(1);
#else
        Platform::SetLibraryHidden("d3d11.dll", false);
        Platform::SetLibraryHidden("dxgi.dll", false);
#endif
        VoDov::SetUseHardwareRendering(1);
        // The device draws into a window of its own, made here: without one the
        // start falls back to the software renderer.
        Platform::WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = Platform::DefWindowProcW;
        windowClass.lpszClassName = u"GraphLoadDeviceFuzz";
        Platform::RegisterClassExW(&windowClass);
        VoDov::WinData.MainWindow = static_cast<Platform::HWND>(Platform::CreateWindowExW(
            0, u"GraphLoadDeviceFuzz", u"fuzz", Platform::WS_POPUP, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr));
        VoDov::WinData.Active = 1;
        VoDov::WinData.ClientOnScreen = {0, 0, 64, 48};
#else
        VoDov::SetUseHardwareRendering(0);
#endif
        VoDov::SetScreenMode(64, 48, 32, 0);
        const bool up = VoDov::StartGraphicsSystem() == 0;
        // Graph loads need no fonts: the default font the start made goes,
        // so that nothing of it is left at exit.
        VoDov::ReinitializeFonts(1);
        // A few MiB of pixels reach every path of the readers; more would
        // only make single inputs slow.
        VoDov::SetImageLoadMaxPixelBytes(4u << 20);
        return up;
    }();
    if (!started || size < 6) return 0;
    const int count = data[0] % 17, across = data[1] % 9, down = data[2] % 9;
    const int cellWidth = data[3], cellHeight = data[4], mirror = data[5] & 1;
    const uint8_t* image = data + 6;
    size_t imageSize = size - 6;
    const uint8_t* alpha = nullptr;
    size_t alphaSize = 0;
#ifdef GRAPHLOAD_ALPHA
    if (imageSize < 2) return 0;
    const size_t colourBytes = data[6] | static_cast<size_t>(data[7]) << 8;
    image = data + 8;
    imageSize -= 2;
    if (colourBytes < imageSize) {
        alpha = image + colourBytes;
        alphaSize = imageSize - colourBytes;
        imageSize = colourBytes;
    }
#endif
    const int graph = VoDov::GraphFromImageMemory(image, imageSize, alpha, alphaSize, 1, mirror);
    if (graph != -1) {
#ifdef GRAPHLOAD_DEVICE
        VoDov::DrawGraphAt(0, 0, graph, 1);
        VoDov::DrawGraphRotatedF(20, 20, 1.5, 0.3, graph, 1, 0, 0);
        VoDov::FlushPendingDraws();
        // What the software rasteriser keeps for the draws in flight goes
        // with them: otherwise it is freed during a later input, and every
        // input looks as though it kept memory and gets a leak scan.
#ifdef GRAPHLOAD_D3D9
        Platform::FinishD3D9Work();
#else
        Platform::FinishD3D11Work();
#endif
#endif
        VoDov::ReloadGraphFromMemory(image, imageSize, graph, alpha, alphaSize, 1, !mirror);
        VoDov::DeleteGraphHandle(graph);
    }
    int handles[16];
    if (VoDov::CreateDivGraphsFromImageMemory(image, imageSize, count, across, down, cellWidth, cellHeight, handles, 1,
                                              mirror, alpha, alphaSize) == 0)
        for (int i = 0; i < count; ++i) VoDov::DeleteGraphHandle(handles[i]);
    return 0;
}

#ifdef GRAPHLOAD_DEVICE
// The graphics start before the first input, where no input time limit runs
// yet (under load it takes longer than one): an empty input makes it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
#ifdef GRAPHLOAD_D3D9
    DrawOnTheCallingThread();
#endif
    static const uint8_t none[1] = {};
    LLVMFuzzerTestOneInput(none, 0);
#ifdef GRAPHLOAD_D3D9
    // One 2 x 2 bitmap drawn as every input draws its graph: the rasteriser
    // builds its programs for these draws here (seconds under load), not
    // during the first input.
    static const uint8_t bitmap[6 + 70] = {
        0, 0, 0, 0, 0, 0,                                                   // no division
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                     // file header
        40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16,  // info header
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x20, 0x40, 0x60, 0xFF, 0xFF, 0xFF, 0, 0,                            // rows, bottom first
        0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0, 0};
    LLVMFuzzerTestOneInput(bitmap, sizeof bitmap);
#endif
    return 0;
}
#endif
