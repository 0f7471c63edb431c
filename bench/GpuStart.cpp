// From nothing to the first present: the Direct3D 9 back end's whole start
// (Direct3D 9 object, device with its three first frames, formats, report and
// lock test, then its termination), against the Direct3D 11 stand-in's device,
// swap chain, one clear and one present in the same run. The lock test's two
// times of the last Direct3D 9 start are reported as counters.
// Run with SDL_VIDEODRIVER=offscreen.
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/D3D11.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Platform;

HWND Window() {
    static HWND window = [] {
        WNDCLASSEXW c = {};
        c.cbSize = sizeof c;
        c.lpfnWndProc = DefWindowProcW;
        c.lpszClassName = u"GpuStartBench";
        RegisterClassExW(&c);
        return CreateWindowExW(0, u"GpuStartBench", u"bench", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                               nullptr);
    }();
    return window;
}

void Direct3D9Start(benchmark::State& state) {
    VoDov::SetLogEnabled(0);
    SetLibraryHidden("d3d9.dll", false);
    VoDov::WinData.MainWindow = Window();
    if (VoDov::WinData.MainWindow == nullptr) return state.SkipWithError("no window");
    VoDov::StoreWindowModeFlag(1);
    VoDov::GraphicsSystem.screenWidth = 640;
    VoDov::GraphicsSystem.screenHeight = 480;
    for (auto _ : state) {
        if (VoDov::G_D3D9_SetupGraphics() != 0) {
            state.SkipWithError("no Direct3D 9 device");
            break;
        }
        VoDov::G_D3D9_TerminateDevice();
    }
    state.counters["lock_ns"] = double(VoDov::D3D9LockTestTimes[0]);
    state.counters["copy_ns"] = double(VoDov::D3D9LockTestTimes[1]);
}
BENCHMARK(Direct3D9Start)->Unit(benchmark::kMillisecond);

void Direct3D11Start(benchmark::State& state) {
    for (auto _ : state) {
        ID3D11Device* device = nullptr;
        ID3D11DeviceContext* context = nullptr;
        if (D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                              nullptr, &context) != S_OK) {
            state.SkipWithError("no Direct3D 11 device");
            break;
        }
        IDXGIFactory* factory = nullptr;
        if (CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)) != S_OK) {
            context->Release();
            device->Release();
            state.SkipWithError("no DXGI factory");
            break;
        }
        DXGI_SWAP_CHAIN_DESC d = {};
        d.BufferDesc.Width = 640;
        d.BufferDesc.Height = 480;
        d.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        d.SampleDesc.Count = 1;
        d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        d.BufferCount = 1;
        d.OutputWindow = Window();
        d.Windowed = TRUE;
        // Each step is checked: a window or swap chain that could not be made
        // (a loaded machine's display server) ends the run with an error
        // rather than a null dereference.
        IDXGISwapChain* chain = nullptr;
        ID3D11Texture2D* buffer = nullptr;
        ID3D11RenderTargetView* view = nullptr;
        const bool made = d.OutputWindow != nullptr && factory->CreateSwapChain(device, &d, &chain) == S_OK &&
                          chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)) == S_OK &&
                          device->CreateRenderTargetView(buffer, nullptr, &view) == S_OK;
        if (made) {
            const float black[4] = {0, 0, 0, 1};
            context->ClearRenderTargetView(view, black);
            chain->Present(0, 0);
        }
        if (view != nullptr) view->Release();
        if (buffer != nullptr) buffer->Release();
        if (chain != nullptr) chain->Release();
        factory->Release();
        context->Release();
        device->Release();
        if (!made) {
            state.SkipWithError("no swap chain for the window");
            break;
        }
    }
}
BENCHMARK(Direct3D11Start)->Unit(benchmark::kMillisecond);

}  // namespace
