// Feeds arbitrary bytes as pixel-shader code to the Direct3D 9 back end:
// the creation must refuse code that is not whole within its size, read a
// constant table only where it fits, and free what it made. Each shader
// made is bound once and deleted.
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9UserShader.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace VoDov;

void Close() { EndGraphicsSystem(); }

bool Device() {
    static bool tried = false, made = false;
    if (tried) return made;
    tried = true;
    dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    Platform::SetLibraryHidden("d3d9.dll", false);
    Platform::WNDCLASSEXW c = {};
    c.cbSize = sizeof c;
    c.lpfnWndProc = Platform::DefWindowProcW;
    c.lpszClassName = u"D3D9ShaderFuzzWindow";
    Platform::RegisterClassExW(&c);
    Platform::HWND window = Platform::CreateWindowExW(0, u"D3D9ShaderFuzzWindow", u"fuzz", Platform::WS_POPUP, 0, 0,
                                                      64, 64, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) return false;
    WinData.MainWindow = window;
    WinData.Active = 1;
    StoreWindowModeFlag(1);
    GraphicsSystem.screenWidth = GraphicsSystem.mainScreenWidth = 64;
    GraphicsSystem.screenHeight = GraphicsSystem.mainScreenHeight = 64;
    SetUseDirect3D9Ex(1);
    made = StartGraphicsSystem() == 0 && GraphicsApiType == 1;
    if (made) std::atexit(Close);
    return made;
}

}  // namespace

// Before the first input, where no input time limit runs yet.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Device();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The constant-table reader alone, on the exact bytes.
    std::vector<uint8_t> exact(data, data + size);
    const void* first = nullptr;
    const int count = ReadD3D9ConstantTable(exact.data(), int(exact.size()), &first);
    if (count > 0 && (first == nullptr || 40 + size_t(count) * 20 > exact.size())) std::abort();
    if (!Device()) return 0;
    const int handle = CreatePixelShaderFromMemory(exact.data(), int(exact.size()));
    if (handle != -1) {
        G_D3D9_SetPixelShaderByHandle(handle);
        G_D3D9_State_ResetPixelShader(0);
        DestroyHandle(handle);
    }
    return 0;
}
