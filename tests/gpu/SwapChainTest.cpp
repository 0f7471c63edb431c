/*
 * Drives a swap chain from creation through drawing, presenting, resizing and full screen, and
 * checks what comes back. For each case the fixture opens a 64 x 48 popup window and makes a chain
 * on it, on top of the device and context of the base fixture. The drawing cases fetch the chain's
 * buffer, render into it through a view, present with capture on and read the frame back as 32-bit
 * pixels. Capture and the display environment are set through free functions rather than on the
 * chain, so they have to be put back before the next case.
 */
#include "GpuTestSupport.h"

#include "Source/Platform/Display.h"
#include "Source/Platform/Gdi.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"

namespace GpuTest {
namespace {

class SwapChains : public GpuFixture {
protected:
    void SetUp() override {
        GpuFixture::SetUp();
        // A fatal assertion in the base only returns from the base's own SetUp, so it has to be
        // asked for here before the device is used.
        if (HasFatalFailure()) return;
        // A window class name can be registered only once in a process while SetUp runs for each
        // case, so the flag outlives the fixture and is set only after success.
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXW c = {};
            c.cbSize = sizeof c;
            c.lpfnWndProc = DefWindowProcW;
            c.lpszClassName = u"GpuTestWindow";
            ASSERT_NE(RegisterClassExW(&c), 0);
            registered = true;
        }
        window = CreateWindowExW(0, u"GpuTestWindow", u"gpu", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(window, nullptr);
        HMODULE dxgi = LoadLibraryA("dxgi.dll");
        ASSERT_NE(dxgi, nullptr);
        auto create = reinterpret_cast<decltype(&CreateDXGIFactory2)>(GetProcAddress(dxgi, "CreateDXGIFactory2"));
        ASSERT_NE(create, nullptr);
        ASSERT_EQ(create(0, IID_IDXGIFactory2, reinterpret_cast<void**>(&factory)), S_OK);
        FreeLibrary(dxgi);
        // Width and Height stay 0, which makes the chain take the window's client size; a popup
        // without a border has all of its 64 x 48 as client area.
        DXGI_SWAP_CHAIN_DESC d = {};
        d.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        d.SampleDesc.Count = 1;
        d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        d.BufferCount = 1;
        d.OutputWindow = window;
        d.Windowed = TRUE;
        ASSERT_EQ(factory->CreateSwapChain(device, &d, &chain), S_OK);
    }
    void TearDown() override {
        // TearDown also runs after a SetUp that stopped halfway, hence the null checks. The chain
        // goes before the window it presents to.
        if (chain != nullptr) chain->Release();
        if (factory != nullptr) factory->Release();
        if (window != nullptr) DestroyWindow(window);
        // Turned off here rather than in the cases, so that a case ended early by a fatal
        // assertion does not leave capture on.
        SetD3D11PresentCapture(false);
        GpuFixture::TearDown();
    }
    HWND window = nullptr;
    IDXGIFactory2* factory = nullptr;
    IDXGISwapChain* chain = nullptr;
};

TEST_F(SwapChains, BufferTakesTheWindowSizeAndPresentsTopRowFirst) {
    DXGI_SWAP_CHAIN_DESC d;
    ASSERT_EQ(chain->GetDesc(&d), S_OK);
    EXPECT_EQ(d.BufferDesc.Width, 64u);
    EXPECT_EQ(d.BufferDesc.Height, 48u);
    ID3D11Texture2D* buffer = nullptr;
    ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)), S_OK);
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(buffer, nullptr, &view), S_OK);
    Pipeline pipeline = MakePipeline(device, context, 64, 48);
    context->OMSetRenderTargets(1, &view, nullptr);
    const float green[4] = {0, 1, 0, 1};
    context->ClearRenderTargetView(view, green);
    // A red band over the top four rows.
    DrawVertices(context, pipeline, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
                 {{0, 0, 0xFFFF0000u, 0, 0}, {64, 0, 0xFFFF0000u, 0, 0}, {0, 4, 0xFFFF0000u, 0, 0},
                  {64, 4, 0xFFFF0000u, 0, 0}});
    SetD3D11PresentCapture(true);
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    std::vector<uint32_t> frame(64 * 48);
    ASSERT_TRUE(ReadLastPresentedFrame(frame.data(), 64, 48));
    // A pixel is at y * 64 + x. The band covers rows 0 to 3, so index 3 * 64 + 63 = 255 is its
    // last red pixel and 256 the first green one; a frame delivered bottom row first would fail at
    // both ends. Values read as ARGB although the buffer's format is R8G8B8A8.
    EXPECT_EQ(frame[0], 0xFFFF0000u);
    EXPECT_EQ(frame[3 * 64 + 63], 0xFFFF0000u);
    EXPECT_EQ(frame[4 * 64], 0xFF00FF00u);
    EXPECT_EQ(frame[47 * 64 + 10], 0xFF00FF00u);
    // Drawing goes on after the present, into the same buffer.
    DrawVertices(context, pipeline, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST, {{10.5f, 40.5f, 0xFF0000FFu, 0, 0}});
    // The point sits on a pixel centre, (10.5, 40.5), and so covers pixel (10, 40). This present
    // uses a sync interval of 1, the first one 0.
    ASSERT_EQ(chain->Present(1, 0), S_OK);
    ASSERT_TRUE(ReadLastPresentedFrame(frame.data(), 64, 48));
    EXPECT_EQ(frame[40 * 64 + 10], 0xFF0000FFu);
    // The context holds a reference to a bound target, so it is unbound before the view and buffer
    // are released.
    context->OMSetRenderTargets(0, nullptr, nullptr);
    pipeline.Release();
    view->Release();
    buffer->Release();
}

TEST_F(SwapChains, ResizeFailsWhileAViewOfTheBufferLives) {
    ID3D11Texture2D* buffer = nullptr;
    ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)), S_OK);
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(buffer, nullptr, &view), S_OK);
    // From here only the view keeps the old buffer in use, so the refusal below is due to the view
    // alone.
    buffer->Release();
    EXPECT_EQ(chain->ResizeBuffers(1, 32, 16, DXGI_FORMAT_UNKNOWN, 0), DXGI_ERROR_INVALID_CALL);
    view->Release();
    // The same call succeeds once the view is gone. DXGI_FORMAT_UNKNOWN keeps the present format,
    // and the buffer has to be fetched anew to see the new size.
    EXPECT_EQ(chain->ResizeBuffers(1, 32, 16, DXGI_FORMAT_UNKNOWN, 0), S_OK);
    ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)), S_OK);
    D3D11_TEXTURE2D_DESC d;
    buffer->GetDesc(&d);
    EXPECT_EQ(d.Width, 32u);
    EXPECT_EQ(d.Height, 16u);
    buffer->Release();
}

TEST_F(SwapChains, GdiFillsWaitForThePresentAndLeaveDrawingAlone) {
    HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    const RECT rect = {0, 0, 64, 48};
    EXPECT_EQ(FillRect(dc, &rect, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 1);
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    // The device still draws and presents: no renderer took the window's GL.
    ID3D11Texture2D* buffer = nullptr;
    ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)), S_OK);
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(buffer, nullptr, &view), S_OK);
    const float white[4] = {1, 1, 1, 1};
    context->ClearRenderTargetView(view, white);
    SetD3D11PresentCapture(true);
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    std::vector<uint32_t> frame(64 * 48);
    ASSERT_TRUE(ReadLastPresentedFrame(frame.data(), 64, 48));
    // White at (10, 10) shows that the earlier black fill did not end up over the frame drawn and
    // presented after it.
    EXPECT_EQ(frame[10 * 64 + 10], 0xFFFFFFFFu);
    view->Release();
    buffer->Release();
}

TEST_F(SwapChains, AdapterAndOutputAnswer) {
    IDXGIAdapter* adapter = nullptr;
    ASSERT_EQ(factory->EnumAdapters(0, &adapter), S_OK);
    IDXGIAdapter* none = nullptr;
    // One adapter with one output is expected, so index 1 ends the enumeration in both lists.
    EXPECT_EQ(factory->EnumAdapters(1, &none), DXGI_ERROR_NOT_FOUND);
    DXGI_ADAPTER_DESC desc;
    EXPECT_EQ(adapter->GetDesc(&desc), S_OK);
    IDXGIOutput* output = nullptr;
    ASSERT_EQ(adapter->EnumOutputs(0, &output), S_OK);
    IDXGIOutput* second = nullptr;
    EXPECT_EQ(adapter->EnumOutputs(1, &second), DXGI_ERROR_NOT_FOUND);
    IDXGIOutput1* output1 = nullptr;
    ASSERT_EQ(output->QueryInterface(IID_IDXGIOutput1, reinterpret_cast<void**>(&output1)), S_OK);
    // The query added one reference to the same object; giving it back leaves the 1 that output
    // still holds.
    EXPECT_EQ(output1->Release(), 1u);
    void* other = nullptr;
    EXPECT_EQ(output->QueryInterface(IID_IDXGIFactory, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    output->Release();
    adapter->Release();
    IDXGIDevice1* dxgiDevice = nullptr;
    ASSERT_EQ(device->QueryInterface(IID_IDXGIDevice1, reinterpret_cast<void**>(&dxgiDevice)), S_OK);
    EXPECT_EQ(dxgiDevice->SetMaximumFrameLatency(1), S_OK);
    dxgiDevice->Release();
}

// Full screen goes through the display layer: with a test display list the
// request is granted without touching the real screen, and with no display it
// is refused.
TEST_F(SwapChains, FullScreenGoesThroughTheDisplayLayer) {
    // One display of 640 x 480 whose mode list holds that single size.
    DisplayEnvironment one;
    one.Displays.push_back(DisplayInfo{{0, 0, 640, 480}, {0, 0, 640, 480}, 96, 96, 32, {{640, 480, 32, 60}}});
    one.Frame = {0, 0, 0, 0};
    SetDisplayEnvironment(&one);
    DXGI_SWAP_CHAIN_DESC d;
    EXPECT_EQ(chain->SetFullscreenState(TRUE, nullptr), S_OK);
    ASSERT_EQ(chain->GetDesc(&d), S_OK);
    EXPECT_FALSE(d.Windowed);
    EXPECT_EQ(chain->SetFullscreenState(FALSE, nullptr), S_OK);
    ASSERT_EQ(chain->GetDesc(&d), S_OK);
    EXPECT_TRUE(d.Windowed);
    DisplayEnvironment none;
    SetDisplayEnvironment(&none);
    // The refused request must also leave the chain's state as it was, which the Windowed check
    // after it confirms.
    EXPECT_EQ(chain->SetFullscreenState(TRUE, nullptr), DXGI_ERROR_UNSUPPORTED);
    ASSERT_EQ(chain->GetDesc(&d), S_OK);
    EXPECT_TRUE(d.Windowed);
    // Both environments are locals passed by address, so the setting is cleared before they go out
    // of scope.
    SetDisplayEnvironment(nullptr);
}

}  // namespace
}  // namespace GpuTest
