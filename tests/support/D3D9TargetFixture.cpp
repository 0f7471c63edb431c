/*
 * Gives a test a Direct3D 9 device that draws into a square texture instead of its window, and
 * reads that texture back. SetUp builds in order of dependence: interface, window, device,
 * texture, surface. TearDown unbinds everything first, lets ReleaseObjects run while the device
 * still exists, then releases the rest and checks that no object is left.
 */
#include "D3D9TargetFixture.h"

#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"

#include <dlfcn.h>

namespace RenderTest {

using namespace Platform;

void D3D9TargetFixture::SetUp() {
    static void* egl = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    static void* dri = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    (void)egl, (void)dri;
    ResetD3D9Seams();
    SetLibraryHidden("d3d9.dll", false);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (d3d == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context offscreen";
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW c = {};
        c.cbSize = sizeof c;
        c.lpfnWndProc = DefWindowProcW;
        c.lpszClassName = u"D3D9TargetWindow";
        ASSERT_NE(RegisterClassExW(&c), 0);
        registered = true;
    }
    window = CreateWindowExW(0, u"D3D9TargetWindow", u"target", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(window, nullptr);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 64, p.BackBufferHeight = 48;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.hDeviceWindow = window;
    p.Windowed = TRUE;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_MIXED_VERTEXPROCESSING, &p, &device), S_OK);
    ASSERT_EQ(device->CreateTexture(Side, Side, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    &targetTexture, nullptr),
              S_OK);
    // GetSurfaceLevel adds a reference of its own, so target and targetTexture are released
    // separately.
    ASSERT_EQ(targetTexture->GetSurfaceLevel(0, &target), S_OK);
    ASSERT_EQ(device->SetRenderTarget(0, target), S_OK);
}

// Runs after a skip or a failed assertion in SetUp as well, hence the null checks.
void D3D9TargetFixture::TearDown() {
    if (device != nullptr) {
        // What is bound holds its objects: the textures go, the back buffer
        // is the target again.
        for (DWORD stage = 0; stage < 8; ++stage) device->SetTexture(stage, nullptr);
        IDirect3DSurface9* back = nullptr;
        if (device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) == S_OK) {
            device->SetRenderTarget(0, back);
            back->Release();
        }
    }
    ReleaseObjects();
    if (target != nullptr) target->Release();
    if (targetTexture != nullptr) targetTexture->Release();
    if (device != nullptr) {
        // Release returns the references left; anything above 0 means that something still holds
        // the device.
        EXPECT_EQ(device->Release(), 0u);
    }
    if (d3d != nullptr) d3d->Release();
    if (window != nullptr) DestroyWindow(window);
    EXPECT_EQ(GetD3D9LiveObjectCount(), 0);
    ResetD3D9Seams();
    SetLibraryHidden("d3d9.dll", true);
}

std::vector<uint32_t> D3D9TargetFixture::ReadTarget() {
    std::vector<uint32_t> p(Side * Side);
    // Four bytes a pixel, so Side * Side * 4 in all. A short read is reported, but the vector is
    // still returned, with zeros where nothing was written.
    EXPECT_EQ(ReadD3D9SurfaceBytes(target, reinterpret_cast<uint8_t*>(p.data()), p.size() * 4), p.size() * 4);
    return p;
}

}  // namespace RenderTest
