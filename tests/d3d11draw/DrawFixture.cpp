/*
 * Draws on either the software renderer or Direct3D 11 in one process and judges whether the two
 * pictures agree. Start first ends the previous run, then shows or hides the two graphics DLLs so
 * that start-up lands on the wanted renderer; End puts the library's globals back to defaults for
 * the next Start. ReadScreen reduces the screen to 24-bit values, and Compare takes two such
 * arrays, writing PNG files only when they differ too much.
 */
#include "DrawFixture.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Resource.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shader.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <sstream>

namespace D3D11DrawTest {

using namespace VoDov;
using namespace Platform;

namespace {
std::string ReadLog() {
    StartLogFile();
    std::ifstream in("Log.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

void DrawFixture::SetUp() {
    // Static, so loaded once per process, and RTLD_NODELETE keeps both mapped after any close. A
    // failed load is ignored: the device probe below decides whether the test runs.
    static void* egl = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    static void* dri = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    (void)egl, (void)dri;
    ID3D11Device* probe = nullptr;
    if (D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &probe,
                          nullptr, nullptr) != S_OK)
        GTEST_SKIP() << "no OpenGL 4.5 core context offscreen";
    probe->Release();
    // A window class name can be registered only once per process, while SetUp runs for each test.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW c = {};
        c.cbSize = sizeof c;
        c.lpfnWndProc = DefWindowProcW;
        c.lpszClassName = u"D3D11DrawTestWindow";
        ASSERT_NE(RegisterClassExW(&c), 0);
        registered = true;
    }
    SetLogEnabled(1);
    // Remembers where this test's part of the log begins, for Log to cut there.
    logStart = ReadLog().size();
}

void DrawFixture::TearDown() {
    // GoogleTest calls TearDown even after SetUp has skipped.
    if (IsSkipped()) return;
    End();
    SetLibraryHidden("d3d11.dll", true);
    SetLibraryHidden("dxgi.dll", true);
    FreeAllShaderStores();
}

bool DrawFixture::Start(bool direct3D11, int depth, int width, int height) {
    // Must come before the resets below, because End needs the old globals to see what is still
    // running.
    End();
    LibraryStarted = 0;
    GraphicsSystem = GraphicsSystemState{};
    GraphicsApiType = 0;
    D3D11Adapters = D3D11AdapterList{};
    StoreWindowModeFlag(1);
    // This chooses the renderer, so it has to precede StartGraphicsSystem: with both DLLs hidden,
    // start-up is expected to leave GraphicsApiType at 0.
    SetLibraryHidden("d3d11.dll", !direct3D11);
    SetLibraryHidden("dxgi.dll", !direct3D11);
    window = CreateWindowExW(0, u"D3D11DrawTestWindow", u"d3d11draw", WS_POPUP, 0, 0, width, height, nullptr,
                             nullptr, nullptr, nullptr);
    if (window == nullptr) return false;
    WinData.MainWindow = static_cast<HWND>(window);
    WinData.Active = 1;
    WinData.ClientOnScreen = {0, 0, width, height};
    GraphicsSystem.screenWidth = GraphicsSystem.mainScreenWidth = width;
    GraphicsSystem.screenHeight = GraphicsSystem.mainScreenHeight = height;
    GraphicsSystem.colourDepth = depth;
    if (StartGraphicsSystem() != 0) return false;
    SetDrawTargetScreen(-2);
    // Start-up can succeed on the other renderer, which counts as failure here: 2 is expected for
    // Direct3D 11 and 0 for software.
    return GraphicsApiType == (direct3D11 ? 2 : 0);
}

void DrawFixture::End() {
    // A start that failed halfway can leave a device without the started flag, so the device is
    // then ended directly. Either way graphics goes before its window.
    if (GraphicsSystem.started) EndGraphicsSystem();
    else if (GD3D11.Device != nullptr) G_D3D11_TerminateDevice();
    WinData = WindowData{};
    if (window != nullptr) DestroyWindow(static_cast<HWND>(window));
    window = nullptr;
    GraphicsDrawState = DrawState{};
    GraphicsSystem = GraphicsSystemState{};
    GraphicsApiType = 0;
    LibraryStarted = 0;
}

// Gives one 0xRRGGBB value per pixel, row by row without padding, or an empty vector on failure,
// which Compare reports as a missing read-back.
std::vector<uint32_t> DrawFixture::ReadScreen(int width, int height) {
    ColorFormatRecord format;
    InitColorFormatXRGB8(&format);
    BASEIMAGE image = {};
    std::vector<uint32_t> pixels;
    if (CreateBaseImageWithColorFormat(width, height, &format, &image) != 0) return pixels;
    if (ReadDrawScreenImageAt(0, 0, width, height, &image) == 0) {
        pixels.resize(size_t(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[size_t(y) * width + x] =
                    reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image.Pixels) +
                                                      size_t(y) * image.Pitch)[x] &
                    0xFFFFFF;
    }
    FreeImageBuffer(&image);
    return pixels;
}

std::string DrawFixture::Log() const {
    const std::string all = ReadLog();
    // A log shorter than at SetUp no longer holds the remembered offset, so all of it is returned.
    return all.size() >= logStart ? all.substr(logStart) : all;
}

// The caller owns the returned image and must free its buffer. Rows are stepped by Pitch, which
// may exceed width * 4.
BASEIMAGE MakeImage(int width, int height, const std::function<uint32_t(int, int)>& pixel, bool alpha) {
    ColorFormatRecord format;
    if (alpha) InitColorFormatARGB8(&format);
    else InitColorFormatXRGB8(&format);
    BASEIMAGE image = {};
    CreateBaseImageWithColorFormat(width, height, &format, &image);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + size_t(y) * image.Pitch)[x] =
                pixel(x, y);
    return image;
}

int MakeGraph(int width, int height, const std::function<uint32_t(int, int)>& pixel, bool alpha) {
    BASEIMAGE image = MakeImage(width, height, pixel, alpha);
    const int handle = GraphFromBaseImage(&image);
    FreeImageBuffer(&image);
    return handle;
}

namespace {
void WritePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height) {
    // Read-back values have an empty top byte, so it is filled here.
    BASEIMAGE image = MakeImage(width, height, [&](int x, int y) { return 0xFF000000u | pixels[size_t(y) * width + x]; },
                                false);
    std::u16string wide(path.begin(), path.end());
    WritePngFromBaseImage(wide.c_str(), &image, 1);
    FreeImageBuffer(&image);
}
}  // namespace

// Returns an empty string on a match, otherwise a message for the test to print.
std::string Compare(const std::string& name, const std::vector<uint32_t>& soft, const std::vector<uint32_t>& hard,
                    int width, int height, Tolerance tolerance) {
    if (soft.size() != size_t(width) * height || hard.size() != soft.size()) return name + ": no read-back";
    std::vector<uint32_t> diff(soft.size(), 0);
    int beyond = 0, worst = 0, firstX = -1, firstY = -1;
    auto distance = [](uint32_t p, uint32_t q) {
        int most = 0;
        for (int shift : {0, 8, 16}) most = std::max(most, std::abs(int((p >> shift) & 255) - int((q >> shift) & 255)));
        return most;
    };
    for (size_t i = 0; i < soft.size(); ++i) {
        int most = distance(soft[i], hard[i]);
        // A pixel beyond tolerance gets a second chance: the closest of the software pixels around
        // it counts, so an edge displaced by one pixel still passes.
        if (tolerance.neighbourhood && most > tolerance.perChannel) {
            const int x = int(i % width), y = int(i / width);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                    most = std::min(most, distance(soft[size_t(ny) * width + nx], hard[i]));
                }
        }
        // Any difference shows red, with green rising by 8 a step: 1 gives 0xFF0800, and 32 or
        // more gives yellow.
        diff[i] = most == 0 ? 0 : 0xFF0000u | uint32_t(std::min(255, most * 8)) << 8;
        if (most > tolerance.perChannel) {
            if (beyond == 0) firstX = int(i % width), firstY = int(i / width);
            ++beyond;
        }
        worst = std::max(worst, most);
    }
    // One pixel in outlineEvery may fail: at 64, a 160 x 120 picture allows 19200 / 64 = 300. Zero
    // allows none.
    const int allowed = tolerance.outlineEvery > 0 ? int(soft.size()) / tolerance.outlineEvery : 0;
    if (beyond <= allowed) return "";
    WritePng(name + ".soft.png", soft, width, height);
    WritePng(name + ".d3d11.png", hard, width, height);
    WritePng(name + ".diff.png", diff, width, height);
    std::ostringstream out;
    // At least one pixel failed to get here, so firstX and firstY are valid indices.
    out << name << ": " << beyond << " pixels differ beyond " << tolerance.perChannel << " (allowed " << allowed
        << "), worst " << worst << ", first at (" << firstX << ", " << firstY << ") soft " << std::hex
        << soft[size_t(firstY) * width + firstX] << " d3d11 " << hard[size_t(firstY) * width + firstX];
    return out.str();
}

}  // namespace D3D11DrawTest
