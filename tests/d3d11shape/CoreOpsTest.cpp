// The graphics core's device operations on Direct3D 11: viewport, render
// targets, the depth target choice, shadow maps and their constants, fog and
// light constants, shader and buffer handles.
#include "DrawFixture.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Core.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Resource.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Target.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Texture.h"

#include <cstring>

namespace D3D11DrawTest {
namespace {

using namespace VoDov;
using namespace Platform;

// Runs the Direct3D 11 operations of the graphics core on a started device and checks the state
// they leave behind. A typical test sets GraphicsDrawState or fills a handle, calls one operation,
// then reads the cached device state, the processor's copy of a constant buffer or the device
// objects. CoreOps starts the 160 by 120 screen and offers helpers for graphs and shadow maps.
// Both state structures are global, so a test that redirects a target, clip or slot should put it
// back before it deletes the handle involved.
D3D11DeviceStateData& S = D3D11DeviceState;

class CoreOps : public DrawFixture {
protected:
    // A skip inside the base SetUp only returns from that function, so it has to be checked here
    // before Start is tried.
    void SetUp() override {
        DrawFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(Start(true, 32, 160, 120));
    }
    // Makes a graph that can be drawn into, optionally with its own depth buffer and with more
    // than one sample per pixel. The tests treat a negative result as failure.
    static int DrawableGraph(int w, int h, int depth, int samples = 1) {
        GraphCreateParams params;
        InitGraphCreateParams(&params);
        params.drawable = 1;
        params.depthBufferWanted = depth;
        params.multisampleCount = samples;
        return MakeGraphWithParams(&params, w, h, 0, 0, 0, 0, nullptr);
    }
    // Looks at the first tile only and does not check the handle, so the graph must exist.
    static D3D11TextureTile* Tile(int graph) { return GetD3D11Tile(&GetGraphEntry(graph)->image->tiles[0]); }
    // A shadow map handle with its device objects.
    static int ShadowMap(int w, int h) {
        const int handle = CreateHandle(HANDLEKIND_SHADOWMAP, 0, -1);
        ShadowMapHandleData* map = GetShadowMapEntry(handle);
        if (map == nullptr) return -1;
        // The size has to be in the handle data first, since the creation call gets nothing else
        // to size the texture by.
        map->width = w;
        map->height = h;
        return CreateShadowMapD3D11(map, nullptr) == 0 ? handle : -1;
    }
    // The device objects live in the handle's own backEnd storage, so the pointer may be used only
    // until the handle is deleted.
    static D3D11ShadowMapObjects* Objects(int handle) {
        return reinterpret_cast<D3D11ShadowMapObjects*>(GetShadowMapEntry(handle)->backEnd);
    }
    // Views the processor's copy of a constant buffer as floats. The indices in the tests
    // therefore count floats: 188 is byte 752.
    static const float* Floats(D3D11ConstantBuffer* record) { return static_cast<const float*>(record->data); }
};

// A clip rectangle without width or without height is refused with -1 and leaves the stored
// viewport byte for byte as it was. A valid one is taken over: left 10 and right 50 give a width
// of 40.
TEST_F(CoreOps, ZeroWidthViewportKeepsTheOldOne) {
    const D3D11_VIEWPORT before = S.viewport;
    const RECT clip = GraphicsDrawState.clip;
    GraphicsDrawState.clip = RECT{10, 10, 10, 50};
    EXPECT_EQ(G_D3D11_SetViewport(), -1);
    GraphicsDrawState.clip = RECT{10, 10, 50, 10};
    EXPECT_EQ(G_D3D11_SetViewport(), -1);
    EXPECT_EQ(std::memcmp(&S.viewport, &before, sizeof before), 0);
    GraphicsDrawState.clip = RECT{10, 20, 50, 60};
    EXPECT_EQ(G_D3D11_SetViewport(), 0);
    EXPECT_EQ(S.viewport.TopLeftX, 10.0f);
    EXPECT_EQ(S.viewport.Width, 40.0f);
    // Restoring the rectangle alone is not enough, as the viewport changes only when it is set
    // again.
    GraphicsDrawState.clip = clip;
    G_D3D11_SetViewport();
}

TEST_F(CoreOps, RenderTargetSlots) {
    const int plain = MakeGraph(8, 8, [](int, int) { return 0xFF00FF00u; });
    const int drawable = DrawableGraph(32, 32, 0);
    ASSERT_GE(plain, 0);
    ASSERT_GE(drawable, 0);
    // A graph that was not made drawable is refused, and the slot stays empty.
    EXPECT_EQ(G_D3D11_SetRenderTarget(3, plain, 0, 0), -1);
    EXPECT_EQ(S.targetView[3], nullptr);
    EXPECT_EQ(G_D3D11_SetRenderTarget(3, drawable, 0, 0), 0);
    EXPECT_EQ(S.targetView[3], Tile(drawable)->targets[0]);
    // Written by hand so that the next call has something to clear: passing 0 must empty both the
    // bound view and this entry.
    GraphicsDrawState.renderTargets[3] = drawable;
    EXPECT_EQ(G_D3D11_SetRenderTarget(3, 0, 0, 0), 0);
    EXPECT_EQ(S.targetView[3], nullptr);
    EXPECT_EQ(GraphicsDrawState.renderTargets[3], 0);
}

// A chosen depth graph counts only if it is large enough for the target. Otherwise the target's
// own depth is used, then the screen's if the sizes agree, and in the end none: the 64 by 64 graph
// without depth gets null.
TEST_F(CoreOps, DepthTargetChoice) {
    const int ownDepth = DrawableGraph(160, 120, 1);
    const int screenSized = DrawableGraph(160, 120, 0);
    const int small = DrawableGraph(64, 64, 0);
    const int smallDepth = DrawableGraph(64, 64, 1);
    const int map = ShadowMap(64, 64);
    ASSERT_GE(ownDepth, 0);
    ASSERT_GE(map, 0);
    ASSERT_NE(Tile(ownDepth)->depth, nullptr);
    struct Case {
        const char* name;
        int target, depthGraph;
        ID3D11DepthStencilView* expected;
    };
    const Case cases[] = {
        {"screen", -2, 0, D3D11ScreenDepthBuffer.view},
        {"screen with a depth graph of another size", -2, smallDepth, D3D11ScreenDepthBuffer.view},
        {"own depth", ownDepth, 0, Tile(ownDepth)->depthViews[0]},
        {"smaller depth graph: the target's own", ownDepth, smallDepth, Tile(ownDepth)->depthViews[0]},
        {"no own depth, screen size", screenSized, 0, D3D11ScreenDepthBuffer.view},
        {"no own depth, other size", small, 0, nullptr},
        {"a depth graph as large", screenSized, ownDepth, Tile(ownDepth)->depthViews[0]},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SetDrawTargetScreen(c.target), 0) << c.name;
        // Set after the draw target and read by the following call, which makes the choice again
        // for this combination.
        GraphicsDrawState.depthTarget = c.depthGraph;
        EXPECT_EQ(G_D3D11_SetTargetDepthBufferWith(nullptr), 0) << c.name;
        EXPECT_EQ(S.depthView, c.expected) << c.name;
    }
    GraphicsDrawState.depthTarget = 0;
    SetDrawTargetScreen(-2);
    // A shadow map in slot 0: its own depth.
    GraphicsDrawState.renderTargets[0] = map;
    EXPECT_EQ(G_D3D11_SetTargetDepthBufferWith(nullptr), 0);
    EXPECT_EQ(S.depthView, Objects(map)->depthView);
    // Slot and depth view go back to the screen before the map is deleted, so that no view of it
    // stays selected.
    GraphicsDrawState.renderTargets[0] = -2;
    G_D3D11_SetTargetDepthBufferWith(nullptr);
    DeleteHandle(map);
}

TEST_F(CoreOps, ShadowMapsAreMadeBoundAndReleased) {
    const int map = ShadowMap(128, 64);
    ASSERT_GE(map, 0);
    // Points into the handle data, which outlives the release of the device objects. That is why
    // the cleared members can still be read before DeleteHandle.
    D3D11ShadowMapObjects* o = Objects(map);
    EXPECT_NE(o->texture, nullptr);
    EXPECT_NE(o->view, nullptr);
    EXPECT_NE(o->target, nullptr);
    EXPECT_NE(o->depth, nullptr);
    EXPECT_NE(o->depthView, nullptr);
    D3D11_TEXTURE2D_DESC desc = {};
    D3D11Texture2D_GetDesc(o->texture, &desc);
    EXPECT_EQ(desc.Width, 128u);
    EXPECT_EQ(desc.Height, 64u);
    EXPECT_EQ(desc.Format, TextureFormatTable[42]);
    // Drawing into it binds its colour view.
    EXPECT_EQ(G_D3D11_SetDrawTarget(map, 0, 0, nullptr, nullptr, GetShadowMapEntry(map), nullptr), 0);
    EXPECT_EQ(S.targetView[0], o->target);
    // Leaves the map as draw target before its objects are released.
    G_D3D11_SetDrawTarget(-2, 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(G_D3D11_ReleaseShadowMap(GetShadowMapEntry(map)), 0);
    EXPECT_EQ(o->texture, nullptr);
    EXPECT_EQ(o->depthView, nullptr);
    DeleteHandle(map);
}

// Each slot has 8 floats of parameters and 16 of matrix. An empty slot gets 1, 0, 1, 1, 1 and a
// matrix whose four rows all read 0, 0, 0, -1.
TEST_F(CoreOps, ShadowMapConstants) {
    for (int& slot : GraphicsDrawState.shadowMaps) slot = 0;
    ASSERT_EQ(G_D3D11_SetShadowMapParams(), 0);
    ASSERT_EQ(G_D3D11_SetShadowMapMatrices(), 0);
    // Both pointers are taken once and read again after the later calls, which works because the
    // values are rewritten in place.
    const float* params = Floats(S.shadowConstants);
    const float* rows = Floats(S.textureConstants);
    for (int k = 0; k < 3; ++k) {
        const float expected[5] = {1, 0, 1, 1, 1};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(params[8 * k + i], expected[i]) << k << " " << i;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) EXPECT_EQ(rows[16 * k + 4 * j + i], i == 3 ? -1.0f : 0.0f) << k;
    }
    // A map in slot 1: its parameters and its view-projection transposed.
    const int map = ShadowMap(32, 32);
    ASSERT_GE(map, 0);
    ShadowMapHandleData* entry = GetShadowMapEntry(map);
    // Each element carries its own position, 10 x row + column, so a missed transpose shows:
    // element (0, 1) of the upload must be 10, not 1.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) entry->viewProjection.m[j][i] = float(10 * j + i);
    GraphicsDrawState.shadowMaps[1] = map;
    G_D3D11_SetShadowMapParams();
    G_D3D11_SetShadowMapMatrices();
    // Slot 1 starts at float 8, since each slot takes 8.
    EXPECT_FLOAT_EQ(params[8], entry->params[0]);
    EXPECT_FLOAT_EQ(params[9], entry->params[1]);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(rows[16 + 4 * j + i], float(10 * i + j));
    // Uploading clears the changed mark, so the next call has nothing to send until a value is
    // written again.
    EXPECT_EQ(UploadConstantBufferIfChanged(S.shadowConstants), 0);
    EXPECT_EQ(S.shadowConstants->changed, 0);
    GraphicsDrawState.shadowMaps[1] = 0;
    DeleteHandle(map);
}

TEST_F(CoreOps, FogAndLightConstants) {
    ASSERT_EQ(G_D3D11_SetFogColor(0x336699), 0);
    ASSERT_EQ(G_D3D11_SetFogStartEnd(10.0f, 110.0f), 0);
    const float* common = Floats(S.commonConstants);
    // The colour is packed as 0xRRGGBB and stored as fractions of 255, with a fourth value of 1.
    EXPECT_FLOAT_EQ(common[188], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(common[189], 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(common[190], 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(common[191], 1.0f);
    // End / (end - start) = 110 / 100 = 1.1, and -1 / (end - start) = -0.01. Their sum 1.1 - 0.01
    // x distance is 1 at the start, 10, and 0 at the end, 110.
    EXPECT_FLOAT_EQ(common[184], 1.1f);
    EXPECT_FLOAT_EQ(common[185], -0.01f);
    LightParams light = {};
    light.type = 1;
    light.diffuse[0] = 0.5f, light.diffuse[1] = 0.25f, light.diffuse[2] = 0.125f, light.diffuse[3] = 1.0f;
    light.specular[0] = 0.75f;
    light.range = 3.0f;
    light.attenuation0 = 1.0f, light.attenuation1 = 0.5f, light.attenuation2 = 0.25f;
    ASSERT_EQ(G_D3D11_SetLightState(2, &light), 0);
    ASSERT_EQ(G_D3D11_SetLightEnable(2, 1), 0);
    // Each light takes 28 floats, so light 2 starts at float 56.
    const float* slot = common + 28 * 2;
    // The type is stored as an integer among floats and has to be read back as one.
    EXPECT_EQ(reinterpret_cast<const int32_t*>(slot)[0], 1);
    // The range is stored squared: 3 x 3 = 9.
    EXPECT_FLOAT_EQ(slot[7], 9.0f);
    EXPECT_FLOAT_EQ(slot[12], 0.5f);
    EXPECT_FLOAT_EQ(slot[13], 0.25f);
    EXPECT_FLOAT_EQ(slot[14], 0.125f);
    EXPECT_FLOAT_EQ(slot[16], 0.75f);
    EXPECT_FLOAT_EQ(slot[24], 1.0f);
    EXPECT_FLOAT_EQ(slot[25], 0.5f);
    EXPECT_FLOAT_EQ(slot[26], 0.25f);
    EXPECT_EQ(S.highestLight, 2);
    EXPECT_EQ(G_D3D11_SetLightState(6, &light), -1);
    // Fog switch and mode are cached; a change asks for a preparation.
    S.prepareNeeded = 0;
    EXPECT_EQ(G_D3D11_SetFogMode(S.fogMode), 0);
    EXPECT_EQ(S.prepareNeeded, 0);
    EXPECT_EQ(G_D3D11_SetFogMode(S.fogMode + 1), 0);
    EXPECT_EQ(S.prepareNeeded, 1);
    GraphicsDrawState.fogEnabled = 1;
    EXPECT_EQ(G_D3D11_SyncFogEnable(), 0);
    EXPECT_EQ(S.fogEnable, 1);
    GraphicsDrawState.fogEnabled = 0;
    G_D3D11_SyncFogEnable();
    EXPECT_EQ(UploadConstantBufferIfChanged(S.commonConstants), 0);
    EXPECT_EQ(S.commonConstants->changed, 0);
}

TEST_F(CoreOps, ShaderHandles) {
    const int handle = CreateHandle(HANDLEKIND_SHADER, 0, -1);
    ASSERT_NE(handle, -1);
    // Not valid shader code, so the device refuses it for both shader kinds and a message goes to
    // the log.
    const uint8_t garbage[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(G_D3D11_CreateShader(handle, 1, garbage, 16, 0, nullptr), -1);
    EXPECT_NE(Log().find("ピクセルシェーダーの作成に失敗しました"), std::string::npos);
    EXPECT_EQ(G_D3D11_CreateShader(handle, 0, garbage, 16, 0, nullptr), -1);
    EXPECT_NE(Log().find("頂点シェーダーの作成に失敗しました"), std::string::npos);
    ShaderHandleData* shader = GetShaderEntry(handle);
    ASSERT_NE(shader, nullptr);
    void* object = nullptr;
    // The object pointer is kept as raw bytes in backEnd. It must still be null after two failed
    // creations.
    std::memcpy(&object, shader->backEnd, sizeof object);
    EXPECT_EQ(object, nullptr);
    // A kind without a device shader keeps only the code copy.
    EXPECT_EQ(G_D3D11_CreateShader(handle, 7, garbage, 16, 0, nullptr), 0);
    ASSERT_NE(shader->code, nullptr);
    // A different address with the same contents shows that the handle owns a copy and does not
    // depend on the caller's buffer.
    EXPECT_NE(shader->code, static_cast<const void*>(garbage));
    EXPECT_EQ(std::memcmp(shader->code, garbage, 16), 0);
    EXPECT_EQ(GetD3D11ShaderCodeSize(shader), 16);
    EXPECT_EQ(shader->kind, 7);
    EXPECT_EQ(G_D3D11_CreateShader(-1, 1, garbage, 16, 0, nullptr), -1);
    DeleteHandle(handle);
}

// The buffer has 4 elements of 16 bytes. Starting at element 3, one more fits (3 + 1 = 4) but two
// do not (3 + 2 = 5), and a negative start is refused.
TEST_F(CoreOps, BufferUpdatesStayInsideTheBuffer) {
    VertexBufferHandleData record = {};
    record.elementSize = 16;
    record.elementCount = 4;
    const D3D11_BUFFER_DESC desc = {64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(D3D11_CreateBuffer(&desc, nullptr, &buffer), S_OK);
    std::memcpy(record.backEnd, &buffer, sizeof buffer);
    const uint8_t data[64] = {};
    EXPECT_EQ(G_D3D11_UpdateBufferData(&record, 0, data, 4), 0);
    EXPECT_EQ(G_D3D11_UpdateBufferData(&record, 3, data, 1), 0);
    EXPECT_EQ(G_D3D11_UpdateBufferData(&record, 3, data, 2), -1);
    EXPECT_EQ(G_D3D11_UpdateBufferData(&record, -1, data, 1), -1);
    // (first + count) x size passes 2^32 in 32 bits.
    record.elementCount = 0x7FFFFFFF;
    // With the raised element count this range passes a check by elements. Its byte size is
    // 0x10000001 x 16, which cut to 32 bits would be just 16 and look valid.
    EXPECT_EQ(G_D3D11_UpdateBufferData(&record, 0x10000000, data, 1), -1);
    record.elementCount = 4;
    EXPECT_EQ(G_D3D11_ReleaseVertexBuffer(&record), 0);
    std::memcpy(&buffer, record.backEnd, sizeof buffer);
    // Release also clears the stored pointer, and a later update of the same record fails instead
    // of reaching a freed buffer.
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(G_D3D11_UpdateBufferData(&record, 0, data, 1), -1);
}

// A multisampled graph shows what was drawn into it once it stops being the target.
TEST_F(CoreOps, MultisampledTargetIsResolved) {
    const int graph = DrawableGraph(32, 32, 0, 4);
    ASSERT_GE(graph, 0);
    ASSERT_NE(Tile(graph)->multiSampled, nullptr);
    ASSERT_EQ(SetDrawTargetScreen(graph), 0);
    DrawFilledRect(0, 0, 32, 32, 0xFF2040);
    // Moving the target back to the screen is what resolves the samples into the texture that can
    // be drawn.
    ASSERT_EQ(SetDrawTargetScreen(-2), 0);
    DrawFilledRect(0, 0, 160, 120, 0x000000);
    DrawGraphAt(10, 10, graph, 0);
    const std::vector<uint32_t> screen = ReadScreen(160, 120);
    ASSERT_EQ(screen.size(), 160u * 120u);
    // The graph is drawn at (10, 10) and is 32 pixels wide and high, so (20, 20) lies inside it
    // and (5, 5) shows the black fill.
    EXPECT_EQ(screen[20 * 160 + 20], 0xFF2040u);
    EXPECT_EQ(screen[5 * 160 + 5], 0u);
}

TEST_F(CoreOps, ResetDrawStateNeedsTheDevice) {
    EXPECT_EQ(G_D3D11_ResetDrawState(), 0);
    EXPECT_EQ(S.applyAll, 0);
    // Shuts the device down, so the same call that succeeded above must now return -1.
    End();
    EXPECT_EQ(G_D3D11_ResetDrawState(), -1);
}

}  // namespace
}  // namespace D3D11DrawTest
