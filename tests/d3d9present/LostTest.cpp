// Device loss (through the stand-in's seam) and re-creation on the
// Direct3D 9 back end.
#include "../d3d9/D3D9Fixture.h"

#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxInput.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Lost.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Present.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9UserShader.h"

#include <climits>
#include <cstring>

#include <SDL.h>

namespace {

using namespace d3d9test;

// A 24-bit bottom-up BMP of w x h whose pixel (x, y) is (x * 8, y * 8, 100).
std::vector<uint8_t> GradientBmp(int w, int h) {
    const int row = (w * 3 + 3) & ~3;
    const uint32_t size = uint32_t(54 + row * h);
    std::vector<uint8_t> b(size, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    b[0] = 'B', b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    b[26] = 1, b[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &b[54 + size_t(h - 1 - y) * row + size_t(x) * 3];
            p[0] = 100, p[1] = uint8_t(y * 8), p[2] = uint8_t(x * 8);
        }
    return b;
}

class D3D9Lost : public D3D9Back {
protected:
    void SetUp() override {
        D3D9Back::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(StartGraphicsSystem(), 0);
        ASSERT_EQ(GraphicsApiType, 1);
    }
    std::vector<uint32_t> GraphPixels(int graph) {
        GraphHandleData* g = GetGraphEntry(graph);
        if (g == nullptr || g->image == nullptr) return {};
        const GraphTextureTile& tile = g->image->tiles[0];
        D3D9TileObjects* o = D3D9TileObjectsOf(&tile);
        if (o == nullptr || o->Surfaces[0] == nullptr) return {};
        std::vector<uint32_t> words(size_t(tile.textureWidth) * size_t(tile.textureHeight));
        ReadD3D9SurfaceBytes(o->Surfaces[0], reinterpret_cast<uint8_t*>(words.data()), words.size() * 4);
        return words;
    }
    int Drawable(int width, int height) {
        GraphCreateParams params;
        InitGraphCreateParams(&params);
        params.drawable = 1;
        return MakeGraphWithParams(&params, width, height, 0, 0, 0, 0, nullptr);
    }
};

TEST_F(D3D9Lost, ALossFoundOnActivationRebuildsAndRestoresEverything) {
    ASSERT_EQ(StartInputSystem(), 0);
    TouchInputRecord touch{};
    touch.PointCount = 1;
    touch.Points[0].X = 5, touch.Points[0].Y = 6, touch.Points[0].Id = 1;
    RecordTouchInput(&touch);
    ASSERT_EQ(GetTouchPointCount(), 1);

    const std::vector<uint8_t> bmp = GradientBmp(24, 20);
    const int kept = GraphFromImageMemory(bmp.data(), bmp.size(), nullptr, 0, 1, 0);
    const int dropped = GraphFromImageMemory(bmp.data(), bmp.size(), nullptr, 0, 1, 0);
    ASSERT_NE(kept, -1);
    ASSERT_NE(dropped, -1);
    ASSERT_EQ(SetGraphDeleteOnDeviceLost(dropped, 1), 0);
    const std::vector<uint32_t> before = GraphPixels(kept);
    ASSERT_FALSE(before.empty());
    const int target = Drawable(32, 32);
    ASSERT_NE(target, -1);
    ASSERT_EQ(SetRenderTargetSlot(1, target, 0, 0), 0);

    SetDrawClipRect(10, 20, 200, 150);
    Matrix4x4D view = GraphicsMatrices.view, projection = GraphicsMatrices.projection;
    view.m[3][0] = 12.5, view.m[3][2] = -40.0;
    projection.m[0][0] = 1.75;
    SetViewMatrixD(&view);
    SetProjectionMatrixD(&projection);
    const Matrix4x4D viewport = GraphicsMatrices.viewport;
    IDirect3DDevice9* oldDevice = D3D9.Device;

    LoseD3D9Devices();
    EXPECT_EQ(D3D9.Device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(D3D9.Device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(D3D9.SwapChain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3DERR_DEVICELOST);

    CheckDeviceLostOnBackEnd();  // what the window's activation calls
    ASSERT_NE(D3D9.Device, nullptr);
    EXPECT_EQ(D3D9_TestCooperativeLevel(), 0) << "the new device is sound";
    (void)oldDevice;
    EXPECT_EQ(GetTouchPointCount(), 0) << "input restarted";
    EXPECT_EQ(IsInputSystemStarted(), 1);
    EXPECT_EQ(std::memcmp(&GraphicsMatrices.view, &view, sizeof view), 0);
    EXPECT_EQ(std::memcmp(&GraphicsMatrices.projection, &projection, sizeof projection), 0);
    EXPECT_EQ(std::memcmp(&GraphicsMatrices.viewport, &viewport, sizeof viewport), 0);
    EXPECT_EQ(GraphicsDrawState.clip.left, 10);
    EXPECT_EQ(GraphicsDrawState.clip.top, 20);
    EXPECT_EQ(GraphicsDrawState.clip.right, 200);
    EXPECT_EQ(GraphicsDrawState.clip.bottom, 150);
    EXPECT_EQ(GetGraphEntry(dropped), nullptr) << "marked for deletion on a loss";
    EXPECT_EQ(GraphPixels(kept), before) << "reloaded from its memory";
    EXPECT_EQ(GraphicsDrawState.renderTargets[1], target);
    GraphHandleData* t = GetGraphEntry(target);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(D3D9State.RenderTargets[1], D3D9TileObjectsOf(&t->image->tiles[0])->Surfaces[0])
        << "slot 1 bound again to its graph";
    SetRenderTargetSlot(1, -1, 0, 0);
    ShutDownInputSystem();
}

TEST_F(D3D9Lost, AModeChangeRebuildsWithTheNewModeAndKeepsInput) {
    ASSERT_EQ(StartInputSystem(), 0);
    TouchInputRecord touch{};
    touch.PointCount = 1;
    touch.Points[0].Id = 3;
    RecordTouchInput(&touch);
    ASSERT_EQ(RebuildGraphicsDevice(1, 800, 600, 32, 60), 0);
    EXPECT_EQ(GraphicsSystem.screenWidth, 800);
    EXPECT_EQ(GraphicsSystem.screenHeight, 600);
    EXPECT_EQ(GraphicsSystem.colourDepth, 32);
    EXPECT_EQ(GraphicsSystem.refreshRate, 60);
    EXPECT_EQ(GetTouchPointCount(), 1) << "input is not restarted by a mode change";
    ASSERT_NE(D3D9.Device, nullptr);
    D3DSURFACE_DESC d{};
    D3D9Info.BackBuffer->GetDesc(&d);
    EXPECT_EQ(d.Width, 800u);
    EXPECT_EQ(d.Height, 600u);
    ShutDownInputSystem();
}

// A new mode with a side of 0 or less is no screen: the rebuild is refused
// and the device, the back buffer and the size the library reports stay.
TEST_F(D3D9Lost, AModeWithASideOfZeroOrLessIsRefusedAndTheScreenStays) {
    int32_t width = 0, height = 0;
    GetMainScreenSize(&width, &height);
    ASSERT_GT(width, 0);
    IDirect3DDevice9* const device = D3D9.Device;
    ASSERT_NE(device, nullptr);
    const struct {
        int width, height;
    } sides[] = {{0, 600}, {-1, 600}, {INT_MIN, 600}, {800, 0}, {800, -1}, {800, INT_MIN}};
    for (const auto& side : sides) {
        EXPECT_EQ(G_D3D9_RecreateDevice(1, side.width, side.height, 32, 60), -1) << side.width << " x " << side.height;
        int32_t w = 0, h = 0;
        GetMainScreenSize(&w, &h);
        EXPECT_EQ(w, width) << side.width << " x " << side.height;
        EXPECT_EQ(h, height) << side.width << " x " << side.height;
        EXPECT_EQ(D3D9.Device, device) << "the device was made again";
        D3DSURFACE_DESC d{};
        D3D9Info.BackBuffer->GetDesc(&d);
        EXPECT_EQ(d.Width, UINT(width));
        EXPECT_EQ(d.Height, UINT(height));
    }
}

// A screen size the caller set below 1 before a rebuild that keeps the mode:
// the start-up's lock measurement takes the smallest square and the rebuild
// ends.
TEST_F(D3D9Lost, ARebuildWithAScreenSideBelowOneEnds) {
    int32_t width = 0, height = 0;
    GetMainScreenSize(&width, &height);
    SetMainScreenSize(-1, height);
    EXPECT_EQ(G_D3D9_RecreateDevice(0, -1, -1, -1, -1), 0);
    EXPECT_NE(D3D9.Device, nullptr);
    SetMainScreenSize(width, height);
}

TEST_F(D3D9Lost, AnExFailureAtTheRebuildFallsBackToThePlainInterface) {
    ASSERT_NE(D3D9.DeviceEx, nullptr);
    SetD3D9ExRefused(false, true);
    ASSERT_EQ(G_D3D9_RecreateDevice(0, -1, -1, -1, -1), 0);
    ASSERT_NE(D3D9.Device, nullptr);
    EXPECT_EQ(D3D9.DeviceEx, nullptr);
    EXPECT_EQ(D3D9.NoEx, 1);
    EXPECT_EQ(GraphicsSystem.deviceReady, 1);
    SetD3D9ExRefused(false, false);
    // The plain interface stays for later rebuilds.
    ASSERT_EQ(G_D3D9_RecreateDevice(0, -1, -1, -1, -1), 0);
    EXPECT_EQ(D3D9.DeviceEx, nullptr);
}

// A full-screen game that runs while its window is lost releases the device
// and goes on with its frames: a font it makes then keeps its texture cache,
// its text draws nothing without failing, and once the device is back the
// same font draws its glyphs.
TEST_F(D3D9Lost, AFontMadeWhileTheDeviceIsReleasedDrawsOnceTheDeviceIsBack) {
    SetFontTextureCacheUse(1);
    ReleaseDeviceObjectsOnBackEnd();  // what the loss of a full-screen window does
    ASSERT_EQ(D3D9.Device, nullptr);
    const int font = CreateFontToHandle("DejaVu Sans", 16, 2, 0);
    ASSERT_NE(font, -1);
    EXPECT_EQ(IsFontCacheInTexture(font), 1);
    EXPECT_EQ(DrawTextWithFontCore(2, 2, u"Ag", -1, 0xFFFFFF, font, 0, 0), 0);

    ASSERT_EQ(RebuildGraphicsDevice(0, -1, -1, -1, -1), 0);
    ASSERT_NE(D3D9.Device, nullptr);
    EXPECT_EQ(IsFontCacheInTexture(font), 1);
    const int target = Drawable(32, 32);
    ASSERT_NE(target, -1);
    ASSERT_EQ(SetDrawTargetScreen(target), 0);
    EXPECT_EQ(DrawTextWithFontCore(2, 2, u"Ag", -1, 0xFFFFFF, font, 0, 0), 0);
    FlushPendingDraws();
    const std::vector<uint32_t> pixels = GraphPixels(target);
    size_t drawn = 0;
    for (uint32_t p : pixels) drawn += (p & 0xFFFFFF) != 0 ? 1 : 0;
    EXPECT_GT(drawn, 10u) << "the glyphs on the target";
    SetDrawTargetScreen(-2);
    DeleteFontHandle(font);
}

// A load while the device is released (the game goes on loading after the
// loss of its full-screen window) gives a graph, whose picture is there
// once the device is back.
TEST_F(D3D9Lost, AGraphLoadedWhileTheDeviceIsReleasedHoldsItsPictureOnceTheDeviceIsBack) {
    const std::vector<uint8_t> bmp = GradientBmp(24, 20);
    const int before = GraphFromImageMemory(bmp.data(), bmp.size(), nullptr, 0, 1, 0);
    ASSERT_NE(before, -1);
    const std::vector<uint32_t> expected = GraphPixels(before);
    ASSERT_FALSE(expected.empty());
    ReleaseDeviceObjectsOnBackEnd();  // what the loss of a full-screen window does
    ASSERT_EQ(D3D9.Device, nullptr);
    const int loaded = GraphFromImageMemory(bmp.data(), bmp.size(), nullptr, 0, 1, 0);
    ASSERT_NE(loaded, -1);
    ASSERT_EQ(RebuildGraphicsDevice(0, -1, -1, -1, -1), 0);
    EXPECT_EQ(GraphPixels(loaded), expected);
    EXPECT_EQ(GraphPixels(before), expected);
}

TEST_F(D3D9Lost, AFailedSetUpLeavesNoDeviceAndLaterDrawsFail) {
    SetD3D9RefusedBehaviour(D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    // The failure is the caller's to see, as on the other renderers.
    EXPECT_EQ(RebuildGraphicsDevice(0, -1, -1, -1, -1), -1);
    EXPECT_EQ(D3D9.Device, nullptr);
    EXPECT_EQ(GraphicsSystem.deviceReady, 0);
    std::vector<uint8_t> vertices(28 * 3);
    EXPECT_EQ(G_D3D9_DrawUserVertexList(vertices.data(), 3, D3DPT_TRIANGLELIST, nullptr, 0, 0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(G_D3D9_FlushVertices(0), -1);
    EXPECT_EQ(G_D3D9_SetupSubBackBuffer(), -1);
    SetD3D9RefusedBehaviour(0);
    // A later rebuild brings the device back.
    EXPECT_EQ(G_D3D9_RecreateDevice(0, -1, -1, -1, -1), 0);
    EXPECT_NE(D3D9.Device, nullptr);
    EXPECT_EQ(GraphicsSystem.deviceReady, 1);
}

// A message box drawn in a window of its own takes the thread's GL for a
// while: SDL draws the box's window through a renderer whose context it
// makes current, and the box's close deletes that context, leaving none
// current. The device goes on after it as before: an image loaded then keeps
// its pixels, and the next present shows it. Also while the other context is
// still current (a window drawn through its own renderer meanwhile).
TEST_F(D3D9Lost, AnotherContextTakenMeanwhileLeavesLoadsAndPresentsWhole) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    SetD3D9PresentCapture(true);
    const std::vector<uint8_t> bmp = GradientBmp(24, 20);
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "the other context deleted" : "the other context still current");
        SDL_Window* box = SDL_CreateWindow("box", 0, 0, 64, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(box, nullptr) << SDL_GetError();
        SDL_GLContext context = SDL_GL_CreateContext(box);
        ASSERT_NE(context, nullptr) << SDL_GetError();
        ASSERT_EQ(SDL_GL_GetCurrentContext(), context);
        if (closed) {
            SDL_GL_DeleteContext(context);
            SDL_DestroyWindow(box);
            ASSERT_EQ(SDL_GL_GetCurrentContext(), nullptr);
        }
        const int graph = GraphFromImageMemory(bmp.data(), bmp.size(), nullptr, 0, 1, 0);
        ASSERT_NE(graph, -1) << Log();
        const std::vector<uint32_t> held = GraphPixels(graph);
        ASSERT_FALSE(held.empty());
        GraphHandleData* g = GetGraphEntry(graph);
        ASSERT_NE(g, nullptr);
        const int pitch = g->image->tiles[0].textureWidth;
        EXPECT_EQ(held[size_t(5) * pitch + 7] & 0xFFFFFFu, 0x382864u) << std::hex << held[size_t(5) * pitch + 7];
        ASSERT_EQ(DrawFilledRect(0, 0, 320, 240, 0), 0);
        ASSERT_EQ(DrawGraphAt(10, 30, graph, 0), 0);
        ASSERT_EQ(G_D3D9_PresentScreen(), 0);
        std::vector<uint32_t> frame(320 * 240);
        ASSERT_TRUE(ReadLastD3D9Frame(frame.data(), 320, 240));
        EXPECT_EQ(frame[size_t(30 + 5) * 320 + 10 + 7] & 0xFFFFFFu, 0x382864u)
            << std::hex << frame[size_t(30 + 5) * 320 + 10 + 7];
        EXPECT_EQ(frame[size_t(30 + 19) * 320 + 10 + 23] & 0xFFFFFFu, 0xB89864u);
        EXPECT_EQ(frame[size_t(30 + 20) * 320 + 10 + 24] & 0xFFFFFFu, 0u);
        DeleteGraphHandle(graph);
        if (!closed) {
            SDL_GL_DeleteContext(context);
            SDL_DestroyWindow(box);
        }
    }
    SetD3D9PresentCapture(false);
}

}  // namespace
