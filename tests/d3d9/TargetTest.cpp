// The Direct3D 9 back end's operations on targets, viewport, the 2-D vertex
// colour, the screen lock, the vertex grid, the dialog-box mode and the
// draw-state reset.
#include "D3D9Fixture.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxSoftImage.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Pool.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Target.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"
#include "Source/Platform/System.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own call: its quarantine and caches given back.
extern "C" void __sanitizer_purge_allocator();
#endif

namespace TargetTest {
namespace {

using namespace d3d9test;

std::vector<std::string> Calls;
void RecordCall(const char* method, DWORD index, DWORD type, DWORD value) {
    Calls.push_back(std::string(method) + " " + std::to_string(index) + " " + std::to_string(type) + " " +
                    std::to_string(value));
}

class D3D9Targets : public D3D9Back {
protected:
    void SetUp() override {
        D3D9Back::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(StartGraphicsSystem(), 0);
        ASSERT_EQ(GraphicsApiType, 1);
    }
    template <class Edit>
    int MakeGraph(int width, int height, Edit edit) {
        GraphCreateParams params;
        InitGraphCreateParams(&params);
        params.alphaChannel = 1;
        edit(params);
        return MakeGraphWithParams(&params, width, height, 0, 0, 0, 0, nullptr);
    }
    static int Drawable(GraphCreateParams& p) {
        p.drawable = 1;
        p.drawableAlpha = 1;
        p.managed = 0;
        return 0;
    }
};

TEST_F(D3D9Targets, ViewportBlendColourAndRenderTargetSlots) {
    const D3DVIEWPORT9 before = D3D9State.Viewport;
    EXPECT_EQ(G_D3D9_SetViewport(10, 10, 10, 50), -1) << "zero width";
    EXPECT_EQ(D3D9State.Viewport.Width, before.Width);
    EXPECT_EQ(D3D9State.Viewport.X, before.X);
    EXPECT_EQ(G_D3D9_SetViewport(5, 6, 105, 86), 0);
    EXPECT_EQ(D3D9State.Viewport.Width, 100u);
    EXPECT_EQ(D3D9State.Viewport.Height, 80u);

    const struct {
        int Mode, Param;
        uint32_t Alpha;
    } blends[] = {{0, 0, 255}, {0, 128, 255}, {1, 128, 128}, {1, 0, 0}, {2, 77, 77}};
    for (const auto& b : blends) {
        GraphicsDrawState.blendMode = b.Mode;
        GraphicsDrawState.blendParam = b.Param;
        GraphicsDrawState.drawBright = 0x102030;
        G_D3D9_UpdateBlendState();
        EXPECT_EQ(D3D9DrawColor, b.Alpha << 24 | 0x102030u) << b.Mode << " " << b.Param;
    }
    GraphicsDrawState.blendMode = 0;

    const int graph = MakeGraph(32, 32, Drawable);
    ASSERT_NE(graph, -1);
    for (int slot : {-1, 0, 8}) EXPECT_EQ(G_D3D9_SetRenderTarget(slot, graph, 0, 0), -1) << "slot " << slot;
    const int plain = MakeGraph(32, 32, [](GraphCreateParams&) {});
    EXPECT_EQ(G_D3D9_SetRenderTarget(1, plain, 0, 0), -1) << "not drawable";

    // The alpha state: a graph with alpha alone, then with a second target.
    ASSERT_EQ(SetDrawTargetScreen(graph), 0);
    G_D3D9_UpdateTargetAlphaState();
    EXPECT_EQ(D3D9TargetHasAlpha, 1);
    const int second = MakeGraph(32, 32, Drawable);
    GraphicsDrawState.renderTargets[1] = second;
    ASSERT_EQ(G_D3D9_SetRenderTarget(1, second, 0, 0), 0);
    G_D3D9_UpdateTargetAlphaState();
    EXPECT_EQ(D3D9TargetHasAlpha, 0);
    EXPECT_NE(D3D9State.RenderTargets[1], nullptr);
    GraphicsDrawState.renderTargets[1] = 0;
    EXPECT_EQ(G_D3D9_SetRenderTarget(1, -1, 0, 0), 0);
    EXPECT_EQ(D3D9State.RenderTargets[1], nullptr);
    SetDrawTargetScreen(-2);
    G_D3D9_UpdateTargetAlphaState();
    EXPECT_EQ(D3D9TargetHasAlpha, 0) << "the screen";
    DeleteGraphHandle(second);
    DeleteGraphHandle(plain);
    DeleteGraphHandle(graph);
}

TEST_F(D3D9Targets, TheDepthBufferGoesWithTheTarget) {
    IDirect3DSurface9* screenDepth = D3D9.ScreenDepthSurface;
    ASSERT_NE(screenDepth, nullptr);
    // The screen's depth buffer as if it were 800 x 600.
    const int keptWidth = D3D9.ScreenDepthWidth, keptHeight = D3D9.ScreenDepthHeight;
    D3D9.ScreenDepthWidth = 800, D3D9.ScreenDepthHeight = 600;
    auto bound = [] {
        IDirect3DSurface9* s = nullptr;
        D3D9.Device->GetDepthStencilSurface(&s);
        if (s != nullptr) s->Release();
        return s;
    };
    const int big = MakeGraph(1024, 1024, [](GraphCreateParams& p) {
        Drawable(p);
        p.depthBufferWanted = 0;
    });
    const int small = MakeGraph(512, 512, [](GraphCreateParams& p) {
        Drawable(p);
        p.depthBufferWanted = 0;
    });
    const int depth = MakeGraph(640, 480, [](GraphCreateParams& p) {
        Drawable(p);
        p.depthBufferWanted = 1;
    });
    ASSERT_TRUE(big != -1 && small != -1 && depth != -1);
    ASSERT_EQ(D3D9TileObjectsOf(&GetGraphEntry(big)->image->tiles[0])->Depth, nullptr);
    IDirect3DSurface9* depthSurface = D3D9TileObjectsOf(&GetGraphEntry(depth)->image->tiles[0])->Depth;
    ASSERT_NE(depthSurface, nullptr);
    EXPECT_EQ(G_D3D9_CheckDrawableGraph(depth, GetGraphEntry(depth)), 0);
    EXPECT_EQ(G_D3D9_CheckDrawableGraph(big, GetGraphEntry(big)), -1);

    SetDrawTargetScreen(big);
    EXPECT_EQ(bound(), nullptr) << "too large for the screen's";
    SetDrawTargetScreen(small);
    EXPECT_EQ(bound(), screenDepth);

    GraphicsDrawState.depthTarget = depth;
    SetDrawTargetScreen(-2);
    GraphicsDrawState.drawWidth = 640, GraphicsDrawState.drawHeight = 480;
    G_D3D9_SetTargetDepthBuffer();
    EXPECT_EQ(bound(), depthSurface) << "a 640 x 480 screen";
    GraphicsDrawState.drawWidth = 800, GraphicsDrawState.drawHeight = 600;
    G_D3D9_SetTargetDepthBuffer();
    EXPECT_EQ(bound(), screenDepth) << "an 800 x 600 screen";
    GraphicsDrawState.depthTarget = -2;
    GraphicsDrawState.drawWidth = GraphicsDrawState.drawHeight = 0;
    D3D9.ScreenDepthWidth = keptWidth, D3D9.ScreenDepthHeight = keptHeight;
    SetDrawTargetScreen(-2);
    DeleteGraphHandle(depth);
    DeleteGraphHandle(small);
    DeleteGraphHandle(big);
}

TEST_F(D3D9Targets, LeavingAMultisampledGraphCopiesItIntoItsTexture) {
    const int graph = MakeGraph(16, 16, [](GraphCreateParams& p) {
        Drawable(p);
        p.multisampleCount = 4;
    });
    ASSERT_NE(graph, -1);
    D3D9TileObjects* o = D3D9TileObjectsOf(&GetGraphEntry(graph)->image->tiles[0]);
    if (o->Multisample == nullptr) GTEST_SKIP() << "no multisampling on this device";
    ASSERT_EQ(SetDrawTargetScreen(graph), 0);
    EXPECT_EQ(D3D9State.RenderTargets[0], o->Multisample);
    ASSERT_EQ(D3D9.Device->ColorFill(o->Multisample, nullptr, 0xFF336699), S_OK);
    ASSERT_EQ(SetDrawTargetScreen(-2), 0);
    uint32_t pixels[16 * 16] = {};
    ASSERT_GT(ReadD3D9SurfaceBytes(o->Surfaces[0], reinterpret_cast<uint8_t*>(pixels), sizeof pixels), 0u);
    EXPECT_EQ(pixels[5 * 16 + 7], 0xFF336699u);
    DeleteGraphHandle(graph);
}

TEST_F(D3D9Targets, AScreenLockWithoutDirectLockingGoesThroughAPoolSurface) {
    D3D9Info.UseBackBufferLock = 0;
    G_D3D9_ReleaseTexturePools();
    BASEIMAGE image{};
    const RECT rect{10, 20, 50, 60};
    // A lock reads the target as drawn: an open scene is ended first, as a
    // pixel read ends it.
    G_D3D9_BeginSceneIfNeeded();
    ASSERT_EQ(D3D9SceneOpen, 1);
    Calls.clear();
    SetD3D9CallHook(&RecordCall);
    ASSERT_EQ(G_D3D9_LockBackBuffer(&rect, &image, 0, nullptr, 0, 0, 0, 1), 0);
    SetD3D9CallHook(nullptr);
    EXPECT_EQ(D3D9SceneOpen, 0);
    ASSERT_FALSE(Calls.empty());
    EXPECT_EQ(Calls.front(), "EndScene 0 0 0") << "before the target is read";
    EXPECT_EQ(image.Width, 40);
    EXPECT_EQ(image.Height, 40);
    ASSERT_EQ(D3D9PoolSurfaces.Count, 1);
    EXPECT_EQ(D3D9PoolSurfaces.Entries[0].InUse, 1) << "in use until the unlock";
    EXPECT_EQ(G_D3D9_UnlockBackBuffer(), 0);
    EXPECT_EQ(D3D9PoolSurfaces.Entries[0].InUse, 0);

    // The rectangle is cut to the surface; nothing left is refused.
    const RECT beyond{300, 200, 400, 300};
    ASSERT_EQ(G_D3D9_LockBackBuffer(&beyond, &image, 0, nullptr, 0, 0, 0, 1), 0);
    EXPECT_EQ(image.Width, 20);
    EXPECT_EQ(image.Height, 40);
    G_D3D9_UnlockBackBuffer();
    const RECT outside{400, 0, 500, 10};
    EXPECT_EQ(G_D3D9_LockBackBuffer(&outside, &image, 0, nullptr, 0, 0, 0, 1), -1);
    G_D3D9_ReleaseTexturePools();
}

// The process's resident memory as the game's memory value reads it, once
// the allocator has given back what it only keeps for reuse.
double ResidentBytes() {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_purge_allocator();
#else
    malloc_trim(0);
#endif
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(&counters, sizeof counters) ? double(counters.WorkingSetSize) : 0.0;
}

// The game's captures of a large screen on Direct3D 9 without the Ex
// interface (the game's choice), whose images are managed, reading the screen
// through a lock of the back buffer. Each step holds what its caller keeps
// and nothing besides, in screens: a managed image is not kept a second time
// in memory, and a lock leaves no copy of what it read behind.
TEST_F(D3D9Back, CapturesOfALargeScreenHoldOnlyWhatTheCallerKeeps) {
    constexpr int W = 2560, H = 1920;
    GraphicsSystem.screenWidth = GraphicsSystem.mainScreenWidth = W;
    GraphicsSystem.screenHeight = GraphicsSystem.mainScreenHeight = H;
    ASSERT_EQ(SetUseDirect3D9Ex(0), 0);
    ASSERT_EQ(StartGraphicsSystem(), 0);
    ASSERT_EQ(GraphicsApiType, 1);
    ASSERT_EQ(D3D9.Direct3DEx, nullptr);
    D3D9Info.UseBackBufferLock = 1;
    StartSoftImageSystem();
    ASSERT_EQ(DrawFilledRect(0, 0, W, H, 0x336699), 0);
    // The same calls once at a small size first, so that what the driver
    // makes on first use does not count.
    const int smallImage = CreateSoftImage(64, 64), smallGraph = CreateGraphOfSize(64, 64, 0);
    ASSERT_EQ(CaptureScreenToSoftImage(0, 0, 64, 64, smallImage), 0);
    const int smallCopy = GraphFromSoftImageHandle(smallImage);
    ASSERT_EQ(CaptureScreenToGraph(0, 0, 64, 64, smallGraph), 0);
    // The soft image is made and written beforehand: the capture itself
    // keeps nothing. A graph made from it and deleted leaves the library's
    // heap the spare area it keeps for the next such graph.
    const int image = CreateSoftImage(W, H);
    const BASEIMAGE* pixels = GetSoftImageBaseImage(image);
    ASSERT_NE(pixels, nullptr);
    std::memset(pixels->Pixels, 0, size_t(pixels->Pitch) * H);
    DeleteGraphHandle(GraphFromSoftImageHandle(image));

    int copy = -1, graph = -1;
    const struct {
        const char* What;
        std::function<void()> Step;
        double Screens;
    } steps[] = {
        {"the screen captured into the soft image",
         [&] { EXPECT_EQ(CaptureScreenToSoftImage(0, 0, W, H, image), 0); }, 0},
        // Its restore copy takes the heap's spare area.
        {"a graph made from the soft image", [&] { copy = GraphFromSoftImageHandle(image); }, 1},
        {"a graph of the screen's size that takes the screen",
         [&] {
             graph = CreateGraphOfSize(W, H, 0);
             EXPECT_EQ(CaptureScreenToGraph(0, 0, W, H, graph), 0);
         },
         1},
    };
    const double screen = double(W) * H * 4;
    for (const auto& s : steps) {
        FinishD3D9Work();
        const double before = ResidentBytes();
        s.Step();
        FinishD3D9Work();
        const double grown = (ResidentBytes() - before) / screen;
        EXPECT_LT(grown, s.Screens + 0.5) << s.What;
    }
    // Both graphs hold the screen.
    for (int handle : {copy, graph}) {
        ASSERT_EQ(DrawFilledRect(0, 0, W, H, 0), 0);
        ASSERT_EQ(DrawGraphAt(0, 0, handle, 0), 0);
        EXPECT_EQ(uint32_t(GetDrawScreenPixel(W - 1, H - 1)) & 0xFFFFFFu, 0x336699u) << handle;
    }
    for (int handle : {copy, graph, smallCopy, smallGraph}) DeleteGraphHandle(handle);
    DeleteSoftImage(image);
    DeleteSoftImage(smallImage);
}

TEST_F(D3D9Targets, TheVertexGridIsOneIndexedStrip) {
    std::vector<uint8_t> vertices(size_t(8 * 8) * 28, 0);
    Calls.clear();
    SetD3D9CallHook(&RecordCall);
    const int before = GraphicsDrawCallCount;
    EXPECT_EQ(G_D3D9_DrawVertexGrid(vertices.data(), 8, 8), 0);
    SetD3D9CallHook(nullptr);
    EXPECT_EQ(D3D9GridIndexCount, 124);
    EXPECT_EQ(GraphicsDrawCallCount, before + 1);
    EXPECT_NE(std::find(Calls.begin(), Calls.end(), "DrawIndexedPrimitiveUP 5 64 122"), Calls.end());
    EXPECT_EQ(D3D9State.Fvf, 0x144u);
    EXPECT_EQ(G_D3D9_DrawVertexGrid(vertices.data(), 1, 8), -1);
    EXPECT_EQ(G_D3D9_DrawVertexGrid(vertices.data(), 500, 2), -1) << "a row pair would not fit";
    EXPECT_EQ(G_D3D9_DrawVertexGrid(vertices.data(), 300, 300), -1) << "more vertices than 16-bit indices name";
}

// Window drawing over the device picture switches the device's dialog-box
// mode off and, when asked for, on again, each time outside a scene; the
// window layer reads the flag back.
TEST_F(D3D9Targets, WindowDrawingSwitchesTheDialogModeOutsideAScene) {
    const struct {
        int flag;
        std::vector<std::string> calls;
    } cases[] = {
        {1, {"EndScene 0 0 0", "SetDialogBoxMode 0 0 0", "SetDialogBoxMode 0 0 1"}},
        {0, {"EndScene 0 0 0", "SetDialogBoxMode 0 0 0"}},
    };
    for (const auto& c : cases) {
        G_D3D9_BeginSceneIfNeeded();
        ASSERT_EQ(D3D9SceneOpen, 1);
        Calls.clear();
        SetD3D9CallHook(&RecordCall);
        EXPECT_EQ(SetGdiDrawingEnabled(c.flag), 0);
        SetD3D9CallHook(nullptr);
        EXPECT_EQ(Calls, c.calls) << "flag " << c.flag;
        EXPECT_EQ(D3D9SceneOpen, 0) << "flag " << c.flag;
        EXPECT_EQ(IsGdiDrawingEnabled(), c.flag);
    }
}

// After the sub back buffer was used the cached state goes to the device
// again, unchanged values included, and what was batched is drawn.
TEST_F(D3D9Targets, ResettingTheDrawStateSendsTheCachedStateAndDrawsTheBatch) {
    ASSERT_EQ(G_D3D9_State_SetZFunc(D3DCMP_GREATER), 0);
    ASSERT_EQ(DrawFilledRect(10, 10, 30, 30, 0x00FF00), 0);
    ASSERT_GT(D3D9VertexBatch.VertexCount, 0);
    Calls.clear();
    SetD3D9CallHook(&RecordCall);
    EXPECT_EQ(ResetDrawStateOnBackEnd(), 0);
    SetD3D9CallHook(nullptr);
    const auto sent = [](const std::string& call) {
        return std::find(Calls.begin(), Calls.end(), call) != Calls.end();
    };
    EXPECT_TRUE(sent("SetRenderState 0 23 " + std::to_string(D3DCMP_GREATER))) << "the depth function";
    EXPECT_TRUE(sent("SetRenderState 0 22 " + std::to_string(D3DCULL_NONE))) << "no culling, as the box left it";
    EXPECT_TRUE(sent("SetMaterial 0 0 0")) << "the material";
    EXPECT_TRUE(std::any_of(Calls.begin(), Calls.end(),
                            [](const std::string& call) { return call.rfind("DrawPrimitiveUP 4 ", 0) == 0; }))
        << "the box's triangles";
    EXPECT_EQ(D3D9VertexBatch.VertexCount, 0);
    EXPECT_EQ(D3D9Draw.ApplyAll, 0);
    // Without a device there is nothing to send to.
    IDirect3DDevice9* device = D3D9.Device;
    D3D9.Device = nullptr;
    EXPECT_EQ(ResetDrawStateOnBackEnd(), -1);
    D3D9.Device = device;
}

}  // namespace
}  // namespace TargetTest
