// The Direct3D 9 stand-in itself: formats, pools, copies between surfaces,
// clears, the back buffer and the seams the back end's tests rely on.
#include "Source/Platform/D3D9.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <vector>

namespace {

using namespace Platform;

class StandIn : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept mapped so that leak reports from inside the driver stay readable.
        static void* egl = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
        static void* dri = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        (void)egl, (void)dri;
        ResetD3D9Seams();
        SetLibraryHidden("d3d9.dll", false);
        HMODULE module = LoadLibraryA("d3d9.dll");
        ASSERT_NE(module, nullptr);
        auto create = reinterpret_cast<decltype(&Direct3DCreate9Ex)>(GetProcAddress(module, "Direct3DCreate9Ex"));
        ASSERT_NE(create, nullptr);
        create(D3D_SDK_VERSION, &d3d);
        FreeLibrary(module);
        if (d3d == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context offscreen";
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXW c = {};
            c.cbSize = sizeof c;
            c.lpfnWndProc = DefWindowProcW;
            c.lpszClassName = u"D3D9TestWindow";
            ASSERT_NE(RegisterClassExW(&c), 0);
            registered = true;
        }
        window = CreateWindowExW(0, u"D3D9TestWindow", u"d3d9", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0u) << "objects left holding the device";
        }
        if (d3d != nullptr) {
            EXPECT_EQ(d3d->Release(), 0u);
        }
        if (window != nullptr) DestroyWindow(window);
        EXPECT_EQ(GetD3D9LiveObjectCount(), 0);
        SetD3D9PresentCapture(false);
        ResetD3D9Seams();
        SetLibraryHidden("d3d9.dll", true);
    }
    D3DPRESENT_PARAMETERS Parameters() const {
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = 64;
        p.BackBufferHeight = 48;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.hDeviceWindow = window;
        p.Windowed = TRUE;
        p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        return p;
    }
    void MakeDevice(bool ex) {
        D3DPRESENT_PARAMETERS p = Parameters();
        if (ex) {
            IDirect3DDevice9Ex* made = nullptr;
            ASSERT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, window, D3DCREATE_MIXED_VERTEXPROCESSING, &p, nullptr,
                                          &made),
                      S_OK);
            device = made;
        } else {
            ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_MIXED_VERTEXPROCESSING, &p, &device),
                      S_OK);
        }
    }
    // A system-memory copy of a render target's rows (32-bit formats).
    std::vector<uint32_t> Read(IDirect3DSurface9* target) {
        D3DSURFACE_DESC d{};
        target->GetDesc(&d);
        IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr),
                  S_OK);
        std::vector<uint32_t> pixels(size_t(d.Width) * d.Height);
        if (copy == nullptr) return pixels;
        EXPECT_EQ(device->GetRenderTargetData(target, copy), S_OK);
        D3DLOCKED_RECT l{};
        EXPECT_EQ(copy->LockRect(&l, nullptr, D3DLOCK_READONLY), S_OK);
        EXPECT_EQ(l.Pitch, int32_t(d.Width * 4));
        std::memcpy(pixels.data(), l.pBits, pixels.size() * 4);
        copy->UnlockRect();
        copy->Release();
        return pixels;
    }

    IDirect3D9Ex* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    HWND window = nullptr;
};

TEST_F(StandIn, FormatChecksFollowTheDeviceTable) {
    const struct {
        D3DFORMAT Format;
        DWORD Usage;
        D3DRESOURCETYPE Resource;
        HRESULT Expected;
    } cases[] = {
        {D3DFMT_A8R8G8B8, 0, D3DRTYPE_TEXTURE, S_OK},
        {D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, S_OK},
        {D3DFMT_R5G6B5, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, S_OK},
        {D3DFMT_DXT1, 0, D3DRTYPE_TEXTURE, S_OK},
        {D3DFMT_DXT5, 0, D3DRTYPE_TEXTURE, S_OK},
        {D3DFMT_DXT2, 0, D3DRTYPE_TEXTURE, D3DERR_NOTAVAILABLE},  // premultiplied forms refused
        {D3DFMT_DXT4, 0, D3DRTYPE_TEXTURE, D3DERR_NOTAVAILABLE},
        {D3DFMT_L8, 0, D3DRTYPE_TEXTURE, S_OK},
        {D3DFMT_L8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DERR_NOTAVAILABLE},
        {D3DFMT_A16B16G16R16F, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, S_OK},
        {D3DFMT_D24X8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, S_OK},
        {D3DFMT_D24X8, 0, D3DRTYPE_TEXTURE, D3DERR_NOTAVAILABLE},
        {D3DFMT_A8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DERR_NOTAVAILABLE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.Usage, c.Resource, c.Format),
                  c.Expected)
            << c.Format << " usage " << c.Usage;
    SetD3D9FormatHidden(D3DFMT_R5G6B5, true);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5),
              D3DERR_NOTAVAILABLE);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), S_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 0u);  // display modes are 32-bit only
    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), S_OK);
    EXPECT_EQ(caps.VertexShaderVersion & 0xFFFF, 0x300u);
    EXPECT_EQ(caps.MaxTextureWidth, 16384u);
    EXPECT_EQ(caps.NumSimultaneousRTs, 8u);
}

TEST_F(StandIn, PoolsKeepTightRowsAndManagedIsRefusedOnAnExDevice) {
    MakeDevice(true);
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(texture, nullptr);
    const struct {
        D3DFORMAT Format;
        UINT Width;
        int32_t Pitch;
    } cases[] = {{D3DFMT_A8R8G8B8, 7, 28}, {D3DFMT_R5G6B5, 5, 10}, {D3DFMT_L8, 3, 3}, {D3DFMT_DXT1, 10, 24},
                 {D3DFMT_DXT5, 4, 16}};
    for (const auto& c : cases) {
        ASSERT_EQ(device->CreateTexture(c.Width, 8, 1, 0, c.Format, D3DPOOL_SYSTEMMEM, &texture, nullptr), S_OK);
        D3DLOCKED_RECT l{};
        ASSERT_EQ(texture->LockRect(0, &l, nullptr, 0), S_OK);
        EXPECT_EQ(l.Pitch, c.Pitch) << c.Format;
        texture->UnlockRect(0);
        texture->Release();
    }
    // A default-pool texture that is not dynamic cannot be locked.
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), S_OK);
    D3DLOCKED_RECT l{};
    EXPECT_EQ(texture->LockRect(0, &l, nullptr, 0), D3DERR_INVALIDCALL);
    texture->Release();
}

TEST_F(StandIn, UploadsAndCopiesCarryPixelsThroughTheDevice) {
    MakeDevice(false);
    // A managed texture uploads on unlock; a render-target texture takes
    // its copy through StretchRect and comes back through GetRenderTargetData.
    IDirect3DTexture9 *managed = nullptr, *target = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), S_OK);
    ASSERT_EQ(device->CreateTexture(4, 2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              S_OK);
    IDirect3DSurface9* system = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr), S_OK);
    D3DLOCKED_RECT l{};
    ASSERT_EQ(system->LockRect(&l, nullptr, 0), S_OK);
    const uint32_t pattern[8] = {0xFF102030, 0x80405060, 0xFF708090, 0x00A0B0C0,
                                 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x11223344};
    std::memcpy(l.pBits, pattern, sizeof pattern);
    system->UnlockRect();
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), S_OK);
    ASSERT_EQ(device->UpdateSurface(system, nullptr, level, nullptr), S_OK);
    std::vector<uint32_t> back = Read(level);
    EXPECT_EQ(std::vector<uint32_t>(pattern, pattern + 8), back);

    // A part of the source placed further in.
    const RECT part{1, 0, 3, 1};
    const POINT at{2, 1};
    ASSERT_EQ(device->UpdateSurface(system, &part, level, &at), S_OK);
    back = Read(level);
    EXPECT_EQ(back[6], pattern[1]);
    EXPECT_EQ(back[7], pattern[2]);

    // What Direct3D 9 refuses.
    IDirect3DSurface9* managedLevel = nullptr;
    ASSERT_EQ(managed->GetSurfaceLevel(0, &managedLevel), S_OK);
    IDirect3DTexture9* plain = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr), S_OK);
    IDirect3DSurface9* plainLevel = nullptr;
    ASSERT_EQ(plain->GetSurfaceLevel(0, &plainLevel), S_OK);
    IDirect3DSurface9* multi = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(4, 2, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_TYPE(4), 0, FALSE, &multi, nullptr),
              S_OK);
    const RECT half{0, 0, 2, 1};
    const struct {
        const char* What;
        IDirect3DSurface9 *From, *To;
        const RECT* To_;
    } refused[] = {
        {"system-memory source", system, level, nullptr},
        {"managed destination", level, managedLevel, nullptr},
        {"texture that is not a render target", level, plainLevel, nullptr},
        {"scaled multisampled source", multi, level, &half},
    };
    for (const auto& r : refused)
        EXPECT_EQ(device->StretchRect(r.From, nullptr, r.To, r.To_, D3DTEXF_NONE), D3DERR_INVALIDCALL) << r.What;
    EXPECT_EQ(device->StretchRect(multi, nullptr, level, nullptr, D3DTEXF_NONE), S_OK);  // resolve

    ASSERT_EQ(managed->LockRect(0, &l, nullptr, 0), S_OK);
    std::memcpy(l.pBits, pattern, sizeof pattern);
    ASSERT_EQ(managed->UnlockRect(0), S_OK);
    multi->Release();
    plainLevel->Release();
    plain->Release();
    managedLevel->Release();
    level->Release();
    system->Release();
    target->Release();
    managed->Release();
}

TEST_F(StandIn, ClearsTheViewportPartAndFillsRectangles) {
    MakeDevice(false);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), S_OK);
    D3DVIEWPORT9 viewport{10, 10, 20, 20, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&viewport), S_OK);
    const RECT r{0, 0, 15, 15};
    ASSERT_EQ(device->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), S_OK);
    const RECT fill{40, 30, 42, 32};
    ASSERT_EQ(device->ColorFill(back, &fill, 0xFF00FF00), S_OK);
    // The lockable back buffer reads back on lock.
    D3DLOCKED_RECT l{};
    ASSERT_EQ(back->LockRect(&l, nullptr, D3DLOCK_READONLY), S_OK);
    auto at = [&](int x, int y) { return static_cast<const uint32_t*>(l.pBits)[y * 64 + x] | 0xFF000000u; };
    EXPECT_EQ(at(9, 9), 0xFF000000u);
    EXPECT_EQ(at(10, 10), 0xFFFF0000u);
    EXPECT_EQ(at(14, 14), 0xFFFF0000u);
    EXPECT_EQ(at(15, 15), 0xFF000000u);
    EXPECT_EQ(at(41, 31), 0xFF00FF00u);
    back->UnlockRect();
    // A part locked alone comes back in place, rows still the whole width apart.
    const RECT part{12, 13, 42, 32};
    ASSERT_EQ(back->LockRect(&l, &part, D3DLOCK_READONLY), S_OK);
    EXPECT_EQ(l.Pitch, 64 * 4);
    const auto* rows = static_cast<const uint32_t*>(l.pBits);
    EXPECT_EQ(rows[0] | 0xFF000000u, 0xFFFF0000u);            // (12, 13)
    EXPECT_EQ(rows[18 * 64 + 29] | 0xFF000000u, 0xFF00FF00u);  // (41, 31)
    EXPECT_EQ(rows[5 * 64 + 3] | 0xFF000000u, 0xFF000000u);    // (15, 18)
    back->UnlockRect();
    // Writes to the locked back buffer go back into it.
    ASSERT_EQ(back->LockRect(&l, nullptr, 0), S_OK);
    static_cast<uint32_t*>(l.pBits)[0] = 0xFF123456;
    back->UnlockRect();
    SetD3D9PresentCapture(true);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    std::vector<uint32_t> frame(64 * 48);
    ASSERT_TRUE(ReadLastD3D9Frame(frame.data(), 64, 48));
    EXPECT_EQ(frame[0] | 0xFF000000u, 0xFF123456u);
    EXPECT_EQ(frame[10 * 64 + 10] | 0xFF000000u, 0xFFFF0000u);
    back->Release();
}

TEST_F(StandIn, SeamsRefuseAndReportLoss) {
    MakeDevice(false);
    EXPECT_EQ(device->TestCooperativeLevel(), S_OK);
    SetD3D9DeviceLoss(D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->SetDialogBoxMode(TRUE), S_OK);
    SetD3D9DeviceLoss(S_OK);
    DWORD levels = 0;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_TYPE(8), &levels),
              D3DERR_NOTAVAILABLE);
    SetD3D9MultiSampleQualities(D3DFMT_X8R8G8B8, 5);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_TYPE(4), &levels),
              S_OK);
    EXPECT_EQ(levels, 5u);
    SetD3D9ExRefused(false, true);
    D3DPRESENT_PARAMETERS p = Parameters();
    IDirect3DDevice9Ex* ex = nullptr;
    EXPECT_NE(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, window, D3DCREATE_MIXED_VERTEXPROCESSING, &p, nullptr, &ex), S_OK);
    EXPECT_EQ(ex, nullptr);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), S_OK);
    UINT count = 0;
    ASSERT_EQ(declaration->GetDeclaration(nullptr, &count), S_OK);
    EXPECT_EQ(count, 2u);
    declaration->Release();
}

}  // namespace
