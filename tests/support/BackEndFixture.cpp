/*
 * Brings the library's graphics up on a chosen renderer and takes them down again, by setting the
 * library's global state directly instead of going through its full start. SetUp prepares what
 * lasts for the process and notes the log's length; Start and End can then alternate within one
 * test. Start calls End first, resets the globals, makes a window and checks which renderer came
 * up. ReadScreen needs a successful Start before it.
 */
#include "BackEndFixture.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Resource.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Mask.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/D3D9.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"

#include <dlfcn.h>
#include <fstream>
#include <sstream>

namespace RenderTest {

using namespace VoDov;
using namespace Platform;

namespace {
// An adapter whose pixel shaders stop at version 1.4: the back end draws
// through the fixed-function stages.
void NoShaderModel2(D3DCAPS9* caps) { caps->PixelShaderVersion = D3DPS_VERSION(1, 4); }

std::string ReadLog() {
    StartLogFile();
    std::ifstream in("Log.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

const char* NameOf(Renderer r) {
    switch (r) {
    case Renderer::Software: return "soft";
    case Renderer::Direct3D11: return "d3d11";
    case Renderer::Direct3D9: return "d3d9";
    default: return "d3d9stages";
    }
}

void RendererFixture::SetUp() {
    // Loaded once per process and kept mapped by RTLD_NODELETE. The results are not checked; the
    // probe device below decides whether the test runs.
    static void* egl = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    static void* dri = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    (void)egl, (void)dri;
    // Both back ends stand on one OpenGL 4.5 core context.
    ID3D11Device* probe = nullptr;
    if (D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &probe,
                          nullptr, nullptr) != S_OK)
        GTEST_SKIP() << "no OpenGL 4.5 core context offscreen";
    probe->Release();
    // A class name can be registered once per process, while SetUp runs for each test.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW c = {};
        c.cbSize = sizeof c;
        c.lpfnWndProc = DefWindowProcW;
        c.lpszClassName = u"RenderTestWindow";
        ASSERT_NE(RegisterClassExW(&c), 0);
        registered = true;
    }
    // The library's start builds the sine table the fast rotated draws read;
    // these tests start the graphics alone.
    InitBaseFunctions();
    SetLogEnabled(1);
    logStart = ReadLog().size();
}

void RendererFixture::TearDown() {
    // GoogleTest calls TearDown after a skipped SetUp too, when there is no window and no graphics
    // to end.
    if (IsSkipped()) return;
    End();
    SetLibraryHidden("d3d11.dll", true);
    SetLibraryHidden("dxgi.dll", true);
    SetLibraryHidden("d3d9.dll", true);
    ResetD3D9Seams();
    FreeAllShaderStores();
}

// On false, whatever was already made stays in place until the next Start or TearDown calls End.
bool RendererFixture::Start(Renderer renderer, int depth, int width, int height) {
    End();
    LibraryStarted = 0;
    GraphicsSystem = GraphicsSystemState{};
    GraphicsApiType = 0;
    D3D11Adapters = D3D11AdapterList{};
    D3D9 = D3D9BackEndObjects{};
    D3D9Info = D3D9DeviceInfo{};
    D3D9MaskScreen = {};
    StoreWindowModeFlag(1);
    const bool d3d11 = renderer == Renderer::Direct3D11;
    const bool d3d9 = renderer == Renderer::Direct3D9 || renderer == Renderer::Direct3D9Stages;
    // Hiding steers the library's choice of renderer: for Software all three libraries are hidden,
    // for Direct3D11 d3d9.dll alone.
    SetLibraryHidden("d3d11.dll", !d3d11);
    SetLibraryHidden("dxgi.dll", !d3d11);
    SetLibraryHidden("d3d9.dll", !d3d9);
    ResetD3D9Seams();
    if (renderer == Renderer::Direct3D9Stages) SetD3D9CapsHook(&NoShaderModel2);
    window = CreateWindowExW(0, u"RenderTestWindow", u"render", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                             nullptr, nullptr);
    if (window == nullptr) return false;
    WinData.MainWindow = static_cast<HWND>(window);
    WinData.Active = 1;
    WinData.ClientOnScreen = {0, 0, width, height};
    GraphicsSystem.screenWidth = GraphicsSystem.mainScreenWidth = width;
    GraphicsSystem.screenHeight = GraphicsSystem.mainScreenHeight = height;
    GraphicsSystem.colourDepth = depth;
    if (d3d9 && SetUseDirect3D9Ex(1) != 0) return false;
    if (StartGraphicsSystem() != 0) return false;
    SetDrawTargetScreen(-2);
    // The start can succeed on another renderer than the one asked for, so the type is compared: 2
    // for Direct3D 11, 1 for both Direct3D 9 variants, 0 for software.
    const int type = d3d11 ? 2 : d3d9 ? 1 : 0;
    if (GraphicsApiType != type) return false;
    return renderer != Renderer::Direct3D9 || GraphicsSystem.shadersUsable == 1;
}

void RendererFixture::End() {
    // A start that failed half-way can leave started at 0 with a device already made; that device
    // is then released directly. The window goes after the device that presents to it, and its
    // null pointer lets End run again.
    if (GraphicsSystem.started) EndGraphicsSystem();
    else if (GD3D11.Device != nullptr) G_D3D11_TerminateDevice();
    else if (D3D9.Device != nullptr) G_D3D9_TerminateDevice();
    WinData = WindowData{};
    if (window != nullptr) DestroyWindow(static_cast<HWND>(window));
    window = nullptr;
    GraphicsDrawState = DrawState{};
    GraphicsSystem = GraphicsSystemState{};
    GraphicsApiType = 0;
    LibraryStarted = 0;
}

// The result is empty when the image cannot be made or the screen cannot be read, so check its
// size before indexing.
std::vector<uint32_t> RendererFixture::ReadScreen(int width, int height) {
    ColorFormatRecord format;
    InitColorFormatXRGB8(&format);
    BASEIMAGE image = {};
    std::vector<uint32_t> pixels;
    if (CreateBaseImageWithColorFormat(width, height, &format, &image) != 0) return pixels;
    if (ReadDrawScreenImageAt(0, 0, width, height, &image) == 0) {
        pixels.resize(size_t(width) * height);
        // Rows lie Pitch bytes apart in the image but are packed in the result: at width 160, x 3
        // of row 2 goes to 2 * 160 + 3 = 323. The mask drops the unused top byte.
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

std::string RendererFixture::Log() const {
    const std::string all = ReadLog();
    // If the file is now shorter than at SetUp, logStart lies past its end and substr would throw,
    // so the whole text is returned.
    return all.size() >= logStart ? all.substr(logStart) : all;
}

}  // namespace RenderTest
