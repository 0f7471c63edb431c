// The Direct3D 9 stand-in itself: formats, pools, copies between surfaces,
// clears, the back buffer and the seams the back end's tests rely on.
#include "Source/Platform/D3D9.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/ShaderContainer.h"
#include "Source/Platform/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

using namespace Platform;

class StandIn : public ::testing::Test {
protected:
    // A failed ASSERT or the skip below ends SetUp and keeps the test body from running, but
    // TearDown still runs. That is why TearDown checks the pointers for null.
    void SetUp() override {
        // Kept mapped so that leak reports from inside the driver stay readable.
        static void* egl = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
        // The static initialisers run once per process. A failed dlopen merely leaves a null
        // handle, which nothing here uses, so a missing driver does not fail the test at this
        // point.
        static void* dri = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        (void)egl, (void)dri;
        ResetD3D9Seams();
        // TearDown hides the library again, so it has to be made visible here before LoadLibraryA
        // looks for it.
        SetLibraryHidden("d3d9.dll", false);
        HMODULE module = LoadLibraryA("d3d9.dll");
        ASSERT_NE(module, nullptr);
        // decltype names the header's function type without evaluating the function, so the test
        // needs no link-time import and the pointer comes from GetProcAddress alone.
        auto create = reinterpret_cast<decltype(&Direct3DCreate9Ex)>(GetProcAddress(module, "Direct3DCreate9Ex"));
        ASSERT_NE(create, nullptr);
        // The result code is dropped on purpose: a d3d that is still null is the sign of failure,
        // and the test is then skipped instead of failed.
        create(D3D_SDK_VERSION, &d3d);
        // Freed before the null check, so that the skip path gives the module back as well. The
        // d3d object is used after this call, so its code must stay mapped regardless of this
        // handle.
        FreeLibrary(module);
        if (d3d == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context offscreen";
        // A window class belongs to the process and cannot be registered twice under one name,
        // while SetUp runs for each test. The flag is set after the assertion, so a failed
        // registration is tried again by the next test.
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXW c = {};
            c.cbSize = sizeof c;
            c.lpfnWndProc = DefWindowProcW;
            c.lpszClassName = u"D3D9TestWindow";
            ASSERT_NE(RegisterClassExW(&c), 0);
            registered = true;
        }
        // A popup window has no border or caption, so 64 x 48 is also its client size and matches
        // the back buffer in Parameters.
        window = CreateWindowExW(0, u"D3D9TestWindow", u"d3d9", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(window, nullptr);
    }
    // Order matters: the device holds a reference on the d3d object, so releasing d3d first would
    // not bring its count to zero. The checks are EXPECTs, so one failure does not stop the rest
    // of the clean-up.
    void TearDown() override {
        if (device != nullptr) {
            // Release returns the count that is left. A surface, buffer or shader that a test
            // forgot to release keeps a reference on the device and shows up here as a number
            // above zero.
            EXPECT_EQ(device->Release(), 0u) << "objects left holding the device";
        }
        if (d3d != nullptr) {
            EXPECT_EQ(d3d->Release(), 0u);
        }
        if (window != nullptr) DestroyWindow(window);
        // Read after the device and d3d are gone, since both would otherwise still be there to
        // count. It also runs when the test was skipped.
        EXPECT_EQ(GetD3D9LiveObjectCount(), 0);
        SetD3D9PresentCapture(false);
        ResetD3D9Seams();
        // Leaves the library hidden for whatever runs next in this process; SetUp undoes it for
        // this fixture.
        SetLibraryHidden("d3d9.dll", true);
    }
    // Returned by value because device creation takes a non-const pointer and may write to the
    // structure. D3DSWAPEFFECT_COPY goes with exactly one back buffer, and the lockable flag is
    // what lets the clear test call LockRect on the back buffer.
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
    // Creates the device through either entry point and stores it in the one member that the tests
    // and TearDown use. Call it once per test: a second call would overwrite the pointer without
    // releasing the first device.
    void MakeDevice(bool ex) {
        D3DPRESENT_PARAMETERS p = Parameters();
        if (ex) {
            IDirect3DDevice9Ex* made = nullptr;
            ASSERT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, window, D3DCREATE_MIXED_VERTEXPROCESSING, &p, nullptr,
                                          &made),
                      S_OK);
            // The Ex interface derives from the plain one, so the same reference is kept under the
            // base type and TearDown releases it in the same way.
            device = made;
        } else {
            ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_MIXED_VERTEXPROCESSING, &p, &device),
                      S_OK);
        }
    }
    // A system-memory copy of a render target's rows (32-bit formats).
    std::vector<uint32_t> Read(IDirect3DSurface9* target) {
        // The copy takes its size and format from the target, because GetRenderTargetData demands
        // a system-memory surface that matches in both.
        D3DSURFACE_DESC d{};
        target->GetDesc(&d);
        IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr),
                  S_OK);
        std::vector<uint32_t> pixels(size_t(d.Width) * d.Height);
        // This function returns a value, so it cannot use ASSERT, which returns nothing. Without a
        // copy the caller gets zeroed pixels of the right count and the EXPECT above has already
        // recorded the failure.
        if (copy == nullptr) return pixels;
        EXPECT_EQ(device->GetRenderTargetData(target, copy), S_OK);
        D3DLOCKED_RECT l{};
        EXPECT_EQ(copy->LockRect(&l, nullptr, D3DLOCK_READONLY), S_OK);
        // The single memcpy below is right only when rows have no padding between them: a 64-pixel
        // row must be 256 bytes.
        EXPECT_EQ(l.Pitch, int32_t(d.Width * 4));
        std::memcpy(pixels.data(), l.pBits, pixels.size() * 4);
        copy->UnlockRect();
        // Released before returning, or the copy would still hold the device when TearDown checks
        // its count.
        copy->Release();
        return pixels;
    }

    // These three are owned by the fixture, and null means not created. GoogleTest builds a new
    // fixture object for each test, so they start out null.
    IDirect3D9Ex* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    HWND window = nullptr;
};

// Asks for support one format, usage and resource type at a time. The same format can pass in one
// role and fail in another: L8 is accepted as a texture but refused as a render target, and D24X8
// works as a depth surface but not as a plain texture.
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
    // R5G6B5 was accepted in the table above even as a render target, so the refusal that follows
    // comes from the seam. TearDown's reset brings the format back.
    SetD3D9FormatHidden(D3DFMT_R5G6B5, true);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5),
              D3DERR_NOTAVAILABLE);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), S_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 0u);  // display modes are 32-bit only
    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), S_OK);
    // The low word holds the major version in its high byte and the minor in its low byte, so
    // 0x300 is shader model 3.0. The mask drops the marker in the upper word.
    EXPECT_EQ(caps.VertexShaderVersion & 0xFFFF, 0x300u);
    EXPECT_EQ(caps.MaxTextureWidth, 16384u);
    EXPECT_EQ(caps.NumSimultaneousRTs, 8u);
}

// Ties the choice of device to the pools it takes: an Ex device refuses the managed pool and
// leaves the out pointer null. The other pools are then checked for row pitch and for whether they
// can be locked.
TEST_F(StandIn, PoolsKeepTightRowsAndManagedIsRefusedOnAnExDevice) {
    MakeDevice(true);
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(texture, nullptr);
    // Pitches are whole units with no padding to four bytes: 5 pixels of R5G6B5 take 5 x 2 = 10
    // bytes. Block formats round the width up to 4-pixel blocks, so DXT1 at width 10 has 3 blocks
    // of 8 bytes, 24, and DXT5 at width 4 has one block of 16.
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

// Follows one pattern from system memory into a render target and back, then checks which surface
// pairs StretchRect refuses and that a multisampled surface of the same size resolves.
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
    // Eight pixels fill the 4 x 2 surface. The alpha values differ (0xFF, 0x80, 0x00, 0x11), so
    // the full 32-bit comparison also shows that alpha survives the trip.
    const uint32_t pattern[8] = {0xFF102030, 0x80405060, 0xFF708090, 0x00A0B0C0,
                                 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x11223344};
    std::memcpy(l.pBits, pattern, sizeof pattern);
    system->UnlockRect();
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), S_OK);
    // UpdateSurface goes from system memory to the default pool; null rectangle and point mean the
    // whole surface, placed at the origin.
    ASSERT_EQ(device->UpdateSurface(system, nullptr, level, nullptr), S_OK);
    std::vector<uint32_t> back = Read(level);
    EXPECT_EQ(std::vector<uint32_t>(pattern, pattern + 8), back);

    // A part of the source placed further in.
    const RECT part{1, 0, 3, 1};
    // The part is pixels (1, 0) and (2, 0) of the source, two wide and one high. Placed at (2, 1)
    // in a 4-wide target they land at 1 * 4 + 2 = 6 and 7, which is where the values of pattern[1]
    // and pattern[2] are looked for.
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
    // Half the 4 x 2 source in both directions, so a copy from the whole source into this
    // rectangle has to scale.
    const RECT half{0, 0, 2, 1};
    // The first three rows use surfaces of equal size and format, which leaves the pool or usage
    // as the reason for refusal. The last row is refused for scaling, as the unscaled copy from
    // the same surface succeeds after the loop.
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
    // Only the success of the upload is checked here. ManagedLocksReadWhatTheTextureHolds compares
    // the contents.
    ASSERT_EQ(managed->UnlockRect(0), S_OK);
    // Each of these surfaces and textures holds the device, so they must all be released before
    // TearDown.
    multi->Release();
    plainLevel->Release();
    plain->Release();
    managedLevel->Release();
    level->Release();
    system->Release();
    target->Release();
    managed->Release();
}

// A managed level keeps no copy in memory: a lock reads what the texture
// holds, also a part of it or a cube face, and the unlock writes back only
// the locked part.
TEST_F(StandIn, ManagedLocksReadWhatTheTextureHolds) {
    // Each case fills a level through a full lock, relocks a part, compares it, overwrites it, and
    // then reads the whole level through a seam instead of another lock. The pattern vector
    // mirrors the expected contents throughout.
    MakeDevice(false);
    // Parts of block formats must start and end on multiples of 4, because a block cannot be
    // locked in pieces. The rectangles avoid covering the whole level, so there are bytes outside
    // them that must stay unchanged.
    const struct {
        const char* What;
        bool Cube;
        D3DFORMAT Format;
        RECT Part;
    } cases[] = {
        {"plain", false, D3DFMT_A8R8G8B8, {1, 2, 3, 4}},
        {"cube face", true, D3DFMT_A8R8G8B8, {0, 1, 4, 3}},
        {"plain blocks", false, D3DFMT_DXT1, {4, 4, 8, 8}},
        {"cube face of blocks", true, D3DFMT_DXT1, {0, 4, 4, 8}},
    };
    constexpr UINT Side = 8;
    for (const auto& c : cases) {
        IDirect3DTexture9* plain = nullptr;
        IDirect3DCubeTexture9* cube = nullptr;
        IDirect3DSurface9* level = nullptr;
        if (c.Cube) {
            ASSERT_EQ(device->CreateCubeTexture(Side, 1, 0, c.Format, D3DPOOL_MANAGED, &cube, nullptr), S_OK) << c.What;
            // A face other than the first, so the lock has to address a face instead of starting
            // at the beginning of the cube.
            ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(3), 0, &level), S_OK);
        } else {
            ASSERT_EQ(device->CreateTexture(Side, Side, 1, 0, c.Format, D3DPOOL_MANAGED, &plain, nullptr), S_OK)
                << c.What;
            ASSERT_EQ(plain->GetSurfaceLevel(0, &level), S_OK);
        }
        // Rows of whole pixels or of 4 x 4 blocks.
        const bool blocks = c.Format == D3DFMT_DXT1;
        // DXT1 stores a 4 x 4 block in 8 bytes, so a side of 8 gives 2 blocks and a pitch of 16.
        // A8R8G8B8 gives 8 pixels of 4 bytes and a pitch of 32.
        const size_t unit = blocks ? 8 : 4, across = blocks ? Side / 4 : Side, pitch = across * unit;
        const size_t rows = blocks ? Side / 4 : Side;
        std::vector<uint8_t> pattern(pitch * rows);
        // 7 is odd, so the byte values do not repeat within 256 bytes, the largest level here. A
        // row read from the wrong place therefore cannot match by chance.
        for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 7 + 3);
        D3DLOCKED_RECT l{};
        ASSERT_EQ(level->LockRect(&l, nullptr, 0), S_OK) << c.What;
        ASSERT_EQ(size_t(l.Pitch), pitch) << c.What;
        std::memcpy(l.pBits, pattern.data(), pattern.size());
        ASSERT_EQ(level->UnlockRect(), S_OK);

        // Turns the rectangle into byte positions in the pattern. For DXT1 and {4, 4, 8, 8}: top
        // 1, left 8, width 8, height 1, which is bytes 24 to 31. For A8R8G8B8 and {1, 2, 3, 4}:
        // top 2, left 4, width 8, height 2.
        const size_t top = size_t(blocks ? c.Part.top / 4 : c.Part.top);
        const size_t left = size_t(blocks ? c.Part.left / 4 : c.Part.left) * unit;
        const size_t width = size_t(blocks ? (c.Part.right - c.Part.left) / 4 : c.Part.right - c.Part.left) * unit;
        const size_t height = size_t(blocks ? (c.Part.bottom - c.Part.top) / 4 : c.Part.bottom - c.Part.top);
        ASSERT_EQ(level->LockRect(&l, &c.Part, 0), S_OK) << c.What;
        for (size_t y = 0; y < height; ++y) {
            // pBits points at the first byte of the locked part, not of the level, so left and top
            // are added only when indexing the pattern. Rows are stepped by the pitch the lock
            // returned.
            auto* row = static_cast<uint8_t*>(l.pBits) + y * size_t(l.Pitch);
            EXPECT_EQ(std::memcmp(row, &pattern[(top + y) * pitch + left], width), 0) << c.What << " row " << y;
            std::memset(row, 0x5A, width);
        }
        ASSERT_EQ(level->UnlockRect(), S_OK);
        // Makes the same change in the expected bytes. The comparison below then fails both if the
        // part was not written back and if the unlock touched anything around it.
        for (size_t y = 0; y < height; ++y) std::memset(&pattern[(top + y) * pitch + left], 0x5A, width);
        std::vector<uint8_t> held(pattern.size());
        ASSERT_EQ(ReadD3D9SurfaceBytes(level, held.data(), held.size()), held.size()) << c.What;
        EXPECT_EQ(held, pattern) << c.What;
        level->Release();
        if (plain != nullptr) plain->Release();
        if (cube != nullptr) cube->Release();
    }
}

// Checks how Clear is limited by viewport and rectangle, that ColorFill is not, and that locks of
// the back buffer work in both directions, up to the frame that is presented.
TEST_F(StandIn, ClearsTheViewportPartAndFillsRectangles) {
    MakeDevice(false);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    // Done before the viewport is narrowed, while it still covers the whole target, so the
    // background is black everywhere.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), S_OK);
    D3DVIEWPORT9 viewport{10, 10, 20, 20, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&viewport), S_OK);
    // The viewport spans 10 to 30 in both directions and this rectangle 0 to 15, so the red clear
    // should touch only their overlap, 10 up to but not including 15.
    const RECT r{0, 0, 15, 15};
    ASSERT_EQ(device->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), S_OK);
    // Lies outside the viewport, which ends at 30, so green pixels here show that ColorFill
    // ignores it.
    const RECT fill{40, 30, 42, 32};
    ASSERT_EQ(device->ColorFill(back, &fill, 0xFF00FF00), S_OK);
    // The lockable back buffer reads back on lock.
    D3DLOCKED_RECT l{};
    ASSERT_EQ(back->LockRect(&l, nullptr, D3DLOCK_READONLY), S_OK);
    // The top byte of X8R8G8B8 has no defined content, so it is forced to 0xFF before comparing.
    // Indexing by y * 64 relies on a pitch of 256 bytes.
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
    // Positions now count from the part's corner (12, 13) while rows stay 64 pixels apart, so (41,
    // 31) is found at row 18, column 29.
    const auto* rows = static_cast<const uint32_t*>(l.pBits);
    EXPECT_EQ(rows[0] | 0xFF000000u, 0xFFFF0000u);            // (12, 13)
    EXPECT_EQ(rows[18 * 64 + 29] | 0xFF000000u, 0xFF00FF00u);  // (41, 31)
    EXPECT_EQ(rows[5 * 64 + 3] | 0xFF000000u, 0xFF000000u);    // (15, 18)
    back->UnlockRect();
    // Writes to the locked back buffer go back into it.
    ASSERT_EQ(back->LockRect(&l, nullptr, 0), S_OK);
    static_cast<uint32_t*>(l.pBits)[0] = 0xFF123456;
    back->UnlockRect();
    // Capture has to be on before Present, as the frame is read back from what that call leaves
    // behind.
    SetD3D9PresentCapture(true);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    std::vector<uint32_t> frame(64 * 48);
    ASSERT_TRUE(ReadLastD3D9Frame(frame.data(), 64, 48));
    EXPECT_EQ(frame[0] | 0xFF000000u, 0xFF123456u);
    // The red pixel from the earlier clear must survive the writing lock, which changed a single
    // pixel and gave the whole surface back.
    EXPECT_EQ(frame[10 * 64 + 10] | 0xFF000000u, 0xFFFF0000u);
    back->Release();
}

// Drives the failure seams one after another on a working device, checking the normal answer as
// well where a seam is meant to change it.
TEST_F(StandIn, SeamsRefuseAndReportLoss) {
    MakeDevice(false);
    EXPECT_EQ(device->TestCooperativeLevel(), S_OK);
    SetD3D9DeviceLoss(D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    // Still succeeds while the device reports itself lost, so a simulated loss does not make this
    // call fail.
    EXPECT_EQ(device->SetDialogBoxMode(TRUE), S_OK);
    SetD3D9DeviceLoss(S_OK);
    DWORD levels = 0;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_TYPE(8), &levels),
              D3DERR_NOTAVAILABLE);
    // Gives the format five quality levels, which the next query returns for 4 samples.
    SetD3D9MultiSampleQualities(D3DFMT_X8R8G8B8, 5);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_TYPE(4), &levels),
              S_OK);
    EXPECT_EQ(levels, 5u);
    // Affects later creation calls: the d3d object and device made earlier stay usable, and the
    // device goes on to create a declaration below.
    SetD3D9ExRefused(false, true);
    D3DPRESENT_PARAMETERS p = Parameters();
    IDirect3DDevice9Ex* ex = nullptr;
    // Any failing code will do; what matters besides is that the out pointer stays null, so there
    // is nothing to release.
    EXPECT_NE(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, window, D3DCREATE_MIXED_VERTEXPROCESSING, &p, nullptr, &ex), S_OK);
    EXPECT_EQ(ex, nullptr);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), S_OK);
    UINT count = 0;
    // With a null array GetDeclaration reports just the count. It includes the D3DDECL_END entry,
    // hence 2 for a single element.
    ASSERT_EQ(declaration->GetDeclaration(nullptr, &count), S_OK);
    EXPECT_EQ(count, 2u);
    declaration->Release();
}

}  // namespace

// ---- Drawing.
namespace {

// Member order is fixed by the vertex format: position with rhw first, then the diffuse colour, 20
// bytes in all. The draws pass the size as the stride, so an added member would need a matching
// FVF.
struct RhwVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
};
// As RhwVertex with one pair of texture coordinates after the colour, 28 bytes, matching
// D3DFVF_TEX1.
struct RhwTexturedVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};

// The two triangles of a rectangle of whole pixels [x0, x1) x [y0, y1), with
// the half-pixel step the image draws take.
std::vector<RhwVertex> Quad(float x0, float y0, float x1, float y1, const uint32_t (&colours)[6]) {
    // Direct3D 9 puts pixel centres at whole coordinates. A rectangle from 10 to 20 becomes 9.5 to
    // 19.5, which holds the centres 10 to 19 and has no centre on an edge.
    const float l = x0 - 0.5f, t = y0 - 0.5f, r = x1 - 0.5f, b = y1 - 0.5f;
    // Colours 0 and 3 belong to the first vertex of each triangle, the ones that flat shading
    // uses.
    return {{l, t, 0, 1, colours[0]}, {r, t, 0, 1, colours[1]}, {l, b, 0, 1, colours[2]},
            {r, t, 0, 1, colours[3]}, {r, b, 0, 1, colours[4]}, {l, b, 0, 1, colours[5]}};
}

// Compares the four bytes separately, so a carry between channels cannot hide or exaggerate a
// difference. The tolerance of 1 allows for rounding; callers mask alpha out of both values first.
bool Near(uint32_t a, uint32_t b, int tolerance = 1) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

// Packs shader text into the byte form that the shader creation calls take. The flavour is a
// parameter so that tests can also build containers the device must refuse.
std::vector<uint8_t> Container(ShaderStage stage, uint8_t flavour, std::vector<ShaderAttribute> attributes,
                               const std::string& text) {
    ShaderContainer c;
    c.Stage = stage;
    c.Flavour = flavour;
    c.Attributes = std::move(attributes);
    c.Text = text;
    std::vector<uint8_t> bytes = WriteShaderContainer(c);
    // Rounds the size up to a multiple of 4 with zero bytes, 13 becoming 16, so that reading whole
    // DWORDs stays inside the vector.
    bytes.resize((bytes.size() + 3) / 4 * 4);  // handed over as DWORDs
    return bytes;
}
// Borrows the vector's storage, so the vector must outlive the call that takes the pointer.
const DWORD* Code(const std::vector<uint8_t>& bytes) { return reinterpret_cast<const DWORD*>(bytes.data()); }

}  // namespace

// The first draw pins down coverage pixel by pixel; the next two draw the same shape elsewhere
// with mixed colours to tell flat from smooth shading.
TEST_F(StandIn, PreTransformedQuadsCoverWholePixelsAndShadeFlat) {
    MakeDevice(false);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), S_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), S_OK);

    // One colour: exactly the pixels of the rectangle.
    const uint32_t red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF;
    std::vector<RhwVertex> quad = Quad(10, 5, 20, 15, {red, red, red, red, red, red});
    ASSERT_EQ(device->BeginScene(), S_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad.data(), sizeof(RhwVertex)), S_OK);
    ASSERT_EQ(device->EndScene(), S_OK);
    std::vector<uint32_t> p = Read(back);
    int inside = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // Left and top edges belong to the rectangle, right and bottom do not, which makes 10
            // x 10 pixels.
            const bool in = x >= 10 && x < 20 && y >= 5 && y < 15;
            inside += in;
            EXPECT_EQ(p[size_t(y) * 64 + x] | 0xFF000000u, in ? red : 0xFF000000u) << x << "," << y;
        }
    EXPECT_EQ(inside, 100);

    // Per-vertex colours: flat shading takes each triangle's first vertex.
    const struct {
        DWORD Mode;
        bool OnlyFirstColours;
    } cases[] = {{D3DSHADE_FLAT, true}, {D3DSHADE_GOURAUD, false}};
    for (const auto& c : cases) {
        ASSERT_EQ(device->SetRenderState(D3DRS_SHADEMODE, c.Mode), S_OK);
        // The triangles start with red and blue, while green is never first. Flat shading must
        // therefore show pure red and pure blue and nothing else, whereas Gouraud shading produces
        // mixtures.
        quad = Quad(30, 5, 40, 15, {red, green, blue, blue, green, red});
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad.data(), sizeof(RhwVertex)), S_OK);
        p = Read(back);
        bool onlyFirst = true, sawRed = false, sawBlue = false;
        for (int y = 5; y < 15; ++y)
            for (int x = 30; x < 40; ++x) {
                const uint32_t v = p[size_t(y) * 64 + x] | 0xFF000000u;
                // Without these two flags a quad drawn in a single colour would pass as flat
                // shading.
                sawRed |= v == red, sawBlue |= v == blue;
                onlyFirst &= v == red || v == blue;
            }
        EXPECT_EQ(onlyFirst, c.OnlyFirstColours) << c.Mode;
        if (c.OnlyFirstColours) {
            EXPECT_TRUE(sawRed && sawBlue);
        }
    }
    // One single-colour draw plus one for each of the two shade modes.
    EXPECT_EQ(GetD3D9DrawCount(device), 3u);
    back->Release();
}

// Draws one textured quad without shaders under three sets of render states. The texture stages
// keep their defaults: colour is texture times diffuse and alpha comes from the texture.
TEST_F(StandIn, FixedStageModulatesTheTextureThenAlphaTestsAndBlends) {
    MakeDevice(false);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
    D3DLOCKED_RECT l{};
    ASSERT_EQ(texture->LockRect(0, &l, nullptr, 0), S_OK);
    // Row by row, so texels 0 and 1 are the upper pair. Their alphas are 0xFF, 0x40, 0xFF and 0,
    // which gives opaque, partial and fully transparent texels.
    const uint32_t texels[4] = {0xFF808080, 0x40FFFFFF, 0xFF00FF00, 0x00FFFFFF};
    std::memcpy(l.pBits, texels, sizeof texels);
    ASSERT_EQ(texture->UnlockRect(0), S_OK);
    ASSERT_EQ(device->SetTexture(0, texture), S_OK);
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), S_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), S_OK);
    // Each texel covers 4 x 4 pixels of [0, 8) x [0, 8).
    const uint32_t orange = 0xFFFF8000;
    const RhwTexturedVertex quad[4] = {{-0.5f, -0.5f, 0, 1, orange, 0, 0},
                                       {7.5f, -0.5f, 0, 1, orange, 1, 0},
                                       {-0.5f, 7.5f, 0, 1, orange, 0, 1},
                                       {7.5f, 7.5f, 0, 1, orange, 1, 1}};
    // For grey 0x80 times orange the channels are 0x80 * 0xFF / 0xFF = 0x80, 0x80 * 0x80 / 0xFF =
    // 0x40 and 0. Blending texel 1 over blue gives 0x40, 0x20 and 0xFF * 0.75 = 0xBF.
    const struct {
        const char* Name;
        bool AlphaTest, Blend;
        uint32_t Background;
        uint32_t Expected[4];  // at the texels' blocks, alpha left out
    } cases[] = {
        // Colour: texture x diffuse; alpha: the texture's.
        {"modulate", false, false, 0xFF000000, {0x804000, 0xFF8000, 0x008000, 0xFF8000}},
        // Texture alpha 0x40 and 0 are not above the reference 0x80.
        {"alpha test", true, false, 0xFF000000, {0x804000, 0x000000, 0x008000, 0x000000}},
        // Alpha 0x40 over blue: a quarter of the colour, three quarters of blue.
        {"blend", false, true, 0xFF0000FF, {0x804000, 0x4020BF, 0x008000, 0x0000FF}},
    };
    // All the states are set again in each round, so no case depends on what the one before it
    // left.
    for (const auto& c : cases) {
        ASSERT_EQ(device->SetRenderState(D3DRS_ALPHATESTENABLE, c.AlphaTest), S_OK);
        ASSERT_EQ(device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER), S_OK);
        ASSERT_EQ(device->SetRenderState(D3DRS_ALPHAREF, 0x80), S_OK);
        ASSERT_EQ(device->SetRenderState(D3DRS_ALPHABLENDENABLE, c.Blend), S_OK);
        ASSERT_EQ(device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), S_OK);
        ASSERT_EQ(device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA), S_OK);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, c.Background, 1.0f, 0), S_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), S_OK);
        const std::vector<uint32_t> p = Read(back);
        // One pixel inside each texel's block, away from the block edges. Pixel 5 samples at 5.5 /
        // 8 = 0.69, in the second texel.
        const int at[4][2] = {{1, 1}, {5, 2}, {2, 6}, {6, 5}};
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(Near(p[size_t(at[i][1]) * 64 + at[i][0]] & 0xFFFFFF, c.Expected[i]))
                << c.Name << " texel " << i << std::hex << " got " << p[size_t(at[i][1]) * 64 + at[i][0]];
        // (8, 8) is the first pixel past the quad's corner and must keep the background.
        EXPECT_EQ(p[8 * 64 + 8] & 0xFFFFFF, c.Background & 0xFFFFFF) << c.Name;
    }
    // A bound texture is referenced by the device, so it is unbound before the test drops its own
    // reference.
    device->SetTexture(0, nullptr);
    texture->Release();
    back->Release();
}

// Runs a vertex and a pixel shader together and checks that float, bool and int registers reach
// them, that alpha test and fog still apply to their output, and that the constants can be read
// back.
TEST_F(StandIn, ShaderContainersSeeTheirConstantsAndTheFixedEnd) {
    MakeDevice(true);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    // The last number of each attribute is the location its input has in the text. The text
    // declares its own inputs and outputs, while c comes from outside it. Depth is fixed at 0.5,
    // which the fog case counts on.
    const auto vs = Container(ShaderStage::Vertex, 9, {{"POSITION", 0, 0}, {"COLOR", 0, 1}}, R"(
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec4 aColour;
layout(location = 0) out vec4 vColour;
void main() { gl_Position = vec4(aPosition.xy * c[0].xy + c[1].xy, 0.5, 1.0); vColour = aColour; })");
    // Constants 2 and 3 scale and shift the colour. Bool register 1 replaces the result with a red
    // level taken from int register 2, so one shader serves all the cases.
    const auto ps = Container(ShaderStage::Pixel, 9, {}, R"(
layout(location = 0) VOSH_SHADE in vec4 vColour;
void main() {
    oC0 = vColour * c[2] + c[3];
    if (cb(1)) oC0 = vec4(float(ci[2].x) / 255.0, 0.0, 0.0, 1.0);
})");
    IDirect3DVertexShader9* vertex = nullptr;
    IDirect3DPixelShader9* pixel = nullptr;
    ASSERT_EQ(device->CreateVertexShader(Code(vs), &vertex), S_OK);
    ASSERT_EQ(device->CreatePixelShader(Code(ps), &pixel), S_OK);
    // The colour starts at byte 12, after three floats, which agrees with the 16-byte Vertex
    // struct below.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), S_OK);
    ASSERT_EQ(device->SetVertexDeclaration(declaration), S_OK);
    ASSERT_EQ(device->SetVertexShader(vertex), S_OK);
    ASSERT_EQ(device->SetPixelShader(pixel), S_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), S_OK);
    // The left half, top half of clip space: Direct3D's y runs upwards.
    const float scale[4] = {1, 1, 0, 0}, offset[4] = {0, 0, 0, 0};
    ASSERT_EQ(device->SetVertexShaderConstantF(0, scale, 1), S_OK);
    ASSERT_EQ(device->SetVertexShaderConstantF(1, offset, 1), S_OK);
    struct Vertex {
        float x, y, z;
        uint32_t colour;
    };
    const uint32_t green = 0xFF00FF00;
    // A strip from -1 to 0 across and 0 to 1 up, which is pixels 0 to 31 by 0 to 23 on the 64 x 48
    // target.
    const Vertex quad[4] = {{-1, 1, 0, green}, {0, 1, 0, green}, {-1, 0, 0, green}, {0, 0, 0, green}};

    // Render states are DWORDs, and the fog distances travel as the bits of a float: 1.0f is
    // passed as 0x3F800000, not as 1. memcpy does this without breaking aliasing rules.
    auto bits = [](float f) {
        DWORD d;
        std::memcpy(&d, &f, 4);
        return d;
    };
    // For the second case green is 0.5 * 255, about 0x80, and blue 0.25 * 255 = 63.75, within 1 of
    // 0x3F. An int of 200 over 255 comes out as 0xC8. For fog the factor is (1 - 0.5) / (1 - 0) =
    // 0.5.
    const struct {
        const char* Name;
        float Multiply[4], Add[4];
        BOOL Red;
        int RedLevel;
        bool AlphaTest, Fog;
        uint32_t Expected;
    } cases[] = {
        {"as it comes", {1, 1, 1, 1}, {0, 0, 0, 0}, FALSE, 0, false, false, 0x00FF00},
        {"halved plus blue", {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0.25f, 0}, FALSE, 0, false, false, 0x00803F},
        {"bool and int registers", {1, 1, 1, 1}, {0, 0, 0, 0}, TRUE, 200, false, false, 0xC80000},
        // Alpha 0.2 (51) is not above 100: nothing is drawn.
        {"alpha test after the shader", {1, 1, 1, 0.2f}, {0, 0, 0, 0}, FALSE, 0, true, false, 0x000000},
        // Linear table fog from 0 to 1 at depth 0.5: halfway to white.
        {"fog after the shader", {1, 1, 1, 1}, {0, 0, 0, 0}, FALSE, 0, false, true, 0x80FF80},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(device->SetPixelShaderConstantF(2, c.Multiply, 1), S_OK);
        ASSERT_EQ(device->SetPixelShaderConstantF(3, c.Add, 1), S_OK);
        // Register 0 stays FALSE, so the red case passes only if the shader tests register 1.
        const BOOL flags[2] = {FALSE, c.Red};
        ASSERT_EQ(device->SetPixelShaderConstantB(0, flags, 2), S_OK);
        const int level[4] = {c.RedLevel, 0, 0, 0};
        ASSERT_EQ(device->SetPixelShaderConstantI(2, level, 1), S_OK);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, c.AlphaTest);
        device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        device->SetRenderState(D3DRS_ALPHAREF, 100);
        device->SetRenderState(D3DRS_FOGENABLE, c.Fog);
        device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
        device->SetRenderState(D3DRS_FOGCOLOR, 0xFFFFFFFF);
        device->SetRenderState(D3DRS_FOGSTART, bits(0.0f));
        device->SetRenderState(D3DRS_FOGEND, bits(1.0f));
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), S_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), S_OK) << c.Name;
        const std::vector<uint32_t> p = Read(back);
        // (2, 2) and (28, 20) lie near opposite corners of the covered quarter; the two checks
        // after them look below it and to its right. A flipped y axis would fail here.
        EXPECT_TRUE(Near(p[2 * 64 + 2] & 0xFFFFFF, c.Expected)) << c.Name << std::hex << " got " << p[2 * 64 + 2];
        EXPECT_TRUE(Near(p[20 * 64 + 28] & 0xFFFFFF, c.Expected)) << c.Name;
        EXPECT_EQ(p[40 * 64 + 2] & 0xFFFFFF, 0u) << c.Name << ": the lower half stays clear";
        EXPECT_EQ(p[2 * 64 + 40] & 0xFFFFFF, 0u) << c.Name << ": the right half stays clear";
        // What the shaders saw, read back from the device's buffers.
        float seen[4] = {};
        // Stage 1 reads back what the SetPixelShaderConstant calls stored. Comparing bytes is
        // exact, as the values are passed through unchanged.
        ASSERT_TRUE(ReadD3D9ShaderConstants(device, 1, 'f', 3, 1, seen));
        EXPECT_EQ(std::memcmp(seen, c.Add, sizeof seen), 0) << c.Name;
        BOOL seenFlags[2] = {};
        ASSERT_TRUE(ReadD3D9ShaderConstants(device, 1, 'b', 0, 2, seenFlags));
        EXPECT_EQ(seenFlags[1], c.Red) << c.Name;
    }
    float none[4];
    // A pixel shader of model 3 has 224 float registers, 0 to 223, so this is the first index out
    // of range. The next line asks for a stage that does not exist.
    EXPECT_FALSE(ReadD3D9ShaderConstants(device, 1, 'f', 224, 1, none));
    EXPECT_FALSE(ReadD3D9ShaderConstants(device, 2, 'f', 0, 1, none));

    // Shaders and declaration are unbound first, so that the releases below drop the last
    // references.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetVertexDeclaration(nullptr);
    declaration->Release();
    vertex->Release();
    pixel->Release();
    back->Release();
}

// Creation must fail for a wrong flavour, stage, text or container and clear the out pointer. The
// second half moves compilation to the first draw, where the same kind of error appears.
TEST_F(StandIn, ShaderCreationRefusesWhatIsNotAFlavourNineContainer) {
    MakeDevice(false);
    // Needed for the third case: with this off, creation accepts text that does not compile, as
    // the end of the test shows.
    SetD3D9ShaderCompileAtCreation(true);
    const std::string body = "void main() { gl_Position = c[0]; }";
    const struct {
        const char* Name;
        std::vector<uint8_t> Code;
    } cases[] = {
        {"another flavour", Container(ShaderStage::Vertex, 0, {}, body)},
        {"a pixel stage", Container(ShaderStage::Pixel, 9, {}, "void main() { oC0 = c[0]; }")},
        {"text that does not compile", Container(ShaderStage::Vertex, 9, {}, "void main() { gl_Position = q; }")},
        {"not a container", std::vector<uint8_t>(64, 'X')},
    };
    for (const auto& c : cases) {
        // Starts as a non-null value that is not dereferenced, so the null check proves that the
        // failing call wrote to it.
        IDirect3DVertexShader9* shader = reinterpret_cast<IDirect3DVertexShader9*>(1);
        EXPECT_EQ(device->CreateVertexShader(Code(c.Code), &shader), D3DERR_INVALIDCALL) << c.Name;
        EXPECT_EQ(shader, nullptr) << c.Name;
    }
    IDirect3DVertexShader9* shader = nullptr;
    // The same text as in the first case with flavour 9, so that refusal was due to the flavour
    // and not to the text.
    const auto good = Container(ShaderStage::Vertex, 9, {}, body);
    ASSERT_EQ(device->CreateVertexShader(Code(good), &shader), S_OK);
    shader->Release();
    // Compiled at the first draw instead, the same text is refused there.
    SetD3D9ShaderCompileAtCreation(false);
    IDirect3DVertexShader9* late = nullptr;
    const auto bad = Container(ShaderStage::Vertex, 9, {}, "void main() { gl_Position = q; }");
    ASSERT_EQ(device->CreateVertexShader(Code(bad), &late), S_OK);
    ASSERT_EQ(device->SetVertexShader(late), S_OK);
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW), S_OK);
    // Three vertices of four floats, 16 bytes each. Their values do not matter because the draw is
    // refused.
    const float vertices[12] = {};
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 16), D3DERR_INVALIDCALL);
    device->SetVertexShader(nullptr);
    late->Release();
}

// Draws the same indexed quad from default-pool and system-memory buffers and expects identical
// coverage, then checks that index ranges are enforced for buffers and for memory.
TEST_F(StandIn, IndexedDrawsReadBuffersOfEitherPool) {
    MakeDevice(false);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), S_OK);
    const uint32_t blue = 0xFF0000FF;
    // Two leading vertices that the base vertex skips.
    const RhwVertex vertices[6] = {{0, 0, 0, 1, 0xFFFFFFFF},   {0, 0, 0, 1, 0xFFFFFFFF},
                                   {3.5f, 3.5f, 0, 1, blue},   {11.5f, 3.5f, 0, 1, blue},
                                   {3.5f, 9.5f, 0, 1, blue},   {11.5f, 9.5f, 0, 1, blue}};
    // Counted from the base vertex: with base 2, index 0 means vertices[2] and index 3 means
    // vertices[5].
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    for (D3DPOOL pool : {D3DPOOL_DEFAULT, D3DPOOL_SYSTEMMEM}) {
        IDirect3DVertexBuffer9* vb = nullptr;
        IDirect3DIndexBuffer9* ib = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(sizeof vertices, 0, 0, pool, &vb, nullptr), S_OK);
        ASSERT_EQ(device->CreateIndexBuffer(sizeof indices, 0, D3DFMT_INDEX16, pool, &ib, nullptr), S_OK);
        void* at = nullptr;
        // Offset and size of zero lock the whole buffer.
        ASSERT_EQ(vb->Lock(0, 0, &at, 0), S_OK);
        std::memcpy(at, vertices, sizeof vertices);
        vb->Unlock();
        ASSERT_EQ(ib->Lock(0, 0, &at, 0), S_OK);
        std::memcpy(at, indices, sizeof indices);
        ib->Unlock();
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), S_OK);
        ASSERT_EQ(device->SetStreamSource(0, vb, 0, sizeof(RhwVertex)), S_OK);
        ASSERT_EQ(device->SetIndices(ib), S_OK);
        // Base vertex 2, lowest index 0, 4 vertices, first index 0, 2 triangles. If the base were
        // ignored, the white vertices at the origin would be used and the coverage would be wrong.
        ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 0, 2), S_OK) << pool;
        // Past the index buffer's end: refused.
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 3, 2), D3DERR_INVALIDCALL);
        const std::vector<uint32_t> p = Read(back);
        int covered = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) covered += (p[size_t(y) * 64 + x] | 0xFF000000u) == blue;
        // The corners 3.5 to 11.5 and 3.5 to 9.5 hold the pixel centres 4 to 11 and 4 to 9, which
        // is 8 x 6.
        EXPECT_EQ(covered, 8 * 6) << pool;
        EXPECT_EQ(p[4 * 64 + 4] | 0xFF000000u, blue) << pool;
        // Unbound before the release, so the device keeps no reference to buffers that the next
        // round replaces.
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        vb->Release();
        ib->Release();
    }
    // Memory indices outside the stated vertex range are refused.
    const uint16_t wild[3] = {0, 1, 9};
    // The call states 6 vertices from index 0, so 9 is out of range and would read beyond the
    // vertices array.
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 6, 1, wild, D3DFMT_INDEX16, vertices,
                                             sizeof(RhwVertex)),
              D3DERR_INVALIDCALL);
    back->Release();
}
