// The graphics core's draw path and present against the work they hand on:
// DrawGraphAt and DrawGraphStretched through the whole path against the
// software kernels called directly on the same pixels, and FlipScreen of a
// 640 x 480 screen against the same picture upload and present made
// directly through the platform layer. Runs headless (dummy video driver).
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxMemImgDraw.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Gdi.h"
#include "Source/Platform/Window.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace VoDov;

namespace {

// Starts the library once, headless and with the software renderer, and shares its one test graph
// among all the benchmarks. Get builds it on first use, and its destructor stops the library when
// the program exits. The benchmarks come in pairs: one goes through the public call, the other
// does the same work directly on the same pixels, so the difference is the cost of the path
// between. A failed start leaves ok false, and each benchmark then skips itself with an error.
struct Setup {
    int graph = -1;
    bool ok = false;
    Setup() {
        // The last argument keeps a driver that the environment already names.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        StoreWindowModeFlag(1);
        SetUseHardwareRendering(0);
        // Without this FlipScreen could wait for the display, and the time would show the refresh
        // rate.
        SetWaitForVSync(0);
        SetRunWhileInactive(1);
        // The process id gives runs side by side different window captions.
        const std::string caption = "VoDovGraphicsBench" + std::to_string(getpid());
        // Widening char by char is enough because the caption is plain ASCII.
        const std::u16string wide(caption.begin(), caption.end());
        SetWindowCaptionWide(wide.c_str());
        SetScreenMode(640, 480, 32, 0);
        if (StartWindowSystem() != 0 || StartGraphicsSystem() != 0) return;
        BASEIMAGE image = {};
        CreateXRGB8BaseImage(128, 128, &image);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) PutImagePixel(&image, x, y, x * 2, y * 2, (x ^ y) & 0xFF, 255);
        graph = GraphFromBaseImage(&image);
        FreeImageBuffer(&image);
        ok = graph != -1;
    }
    ~Setup() {
        // Stops in the reverse order of the start, graphics before the window.
        EndGraphicsSystem();
        StopWindowSystem();
    }
};

Setup& Get() {
    static Setup setup;
    return setup;
}

void DrawGraphAtPath(benchmark::State& state) {
    Setup& s = Get();
    if (!s.ok) return state.SkipWithError("no graphics");
    for (auto _ : state) benchmark::DoNotOptimize(DrawGraphAt(100, 80, s.graph, 0));
}

void DrawGraphAtKernel(benchmark::State& state) {
    Setup& s = Get();
    if (!s.ok) return state.SkipWithError("no graphics");
    // Fetched outside the loop, so looking up the handle counts only in DrawGraphAtPath.
    MEMIMG* view = &GetGraphEntry(s.graph)->softView;
    for (auto _ : state) MemImg_DrawBasic(&SoftwareScreens.main, view, 100, 80, 0, nullptr);
}

void DrawGraphStretchedPath(benchmark::State& state) {
    Setup& s = Get();
    if (!s.ok) return state.SkipWithError("no graphics");
    for (auto _ : state) benchmark::DoNotOptimize(DrawGraphStretched(40, 30, 340, 290, s.graph, 0));
}

void DrawGraphStretchedKernel(benchmark::State& state) {
    Setup& s = Get();
    if (!s.ok) return state.SkipWithError("no graphics");
    MEMIMG* view = &GetGraphEntry(s.graph)->softView;
    // The same corners as in DrawGraphStretchedPath: 128 x 128 pixels enlarged to 300 x 260.
    const Platform::RECT rect = {40, 30, 340, 290};
    for (auto _ : state) MemImg_DrawExtend(&SoftwareScreens.main, view, &rect, 0, nullptr);
}

void FlipScreen640x480(benchmark::State& state) {
    if (!Get().ok) return state.SkipWithError("no graphics");
    for (auto _ : state) benchmark::DoNotOptimize(FlipScreen());
}

void DirectUploadAndPresent640x480(benchmark::State& state) {
    if (!Get().ok) return state.SkipWithError("no graphics");
    const MEMIMG& screen = SoftwareScreens.main;
    // The masks must follow the header directly, because the struct is passed as a BITMAPINFO and
    // BI_BITFIELDS expects them there.
    struct {
        Platform::BITMAPINFOHEADER header;
        uint32_t masks[3];
    } info = {};
    info.header.biSize = sizeof(Platform::BITMAPINFOHEADER);
    // The width comes from the pitch so that any padding counts as pixels: 2560 bytes give 640,
    // and a longer row keeps the lines aligned while 640 are still copied.
    info.header.biWidth = screen.Base->Pitch / 4;
    // A negative height marks the rows as stored top to bottom.
    info.header.biHeight = -screen.Height;
    info.header.biPlanes = 1;
    info.header.biBitCount = 32;
    info.header.biCompression = Platform::BI_BITFIELDS;
    info.masks[0] = 0xFF0000;
    info.masks[1] = 0xFF00;
    info.masks[2] = 0xFF;
    const auto* bitmap = reinterpret_cast<const Platform::BITMAPINFO*>(&info);
    Platform::HWND window = GetOutputWindowHandle();
    for (auto _ : state) {
        // Taken and released in each iteration, so that cost is part of the time.
        Platform::HDC context = Platform::GetDC(window);
        Platform::SetDIBitsToDevice(context, 0, 0, 640, 480, 0, 0, 0, 480, screen.Pixels, bitmap,
                                    Platform::DIB_RGB_COLORS);
        Platform::ReleaseDC(window, context);
    }
}

}  // namespace

BENCHMARK(DrawGraphAtPath);
BENCHMARK(DrawGraphAtKernel);
BENCHMARK(DrawGraphStretchedPath);
BENCHMARK(DrawGraphStretchedKernel);
BENCHMARK(FlipScreen640x480);
BENCHMARK(DirectUploadAndPresent640x480);
