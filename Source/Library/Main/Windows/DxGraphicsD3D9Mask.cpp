#include "Source/Library/Main/Windows/DxGraphicsD3D9Mask.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Stage.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Target.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"

#include <algorithm>
#include <cstring>

namespace VoDov {

using namespace Platform;

D3D9MaskScreenData D3D9MaskScreen = {};

namespace {

D3D9MaskScreenData& M = D3D9MaskScreen;

bool Masking() { return MaskScreen.inEffect != 0; }

template <class T>
void Release(T*& o) {
    if (o != nullptr) D3D9_ReleaseQueued(o, 0);
    o = nullptr;
}

int Fail(const char16_t* message) {
    LogWideText(message);
    return -1;
}

int PowerOfTwo(int n) {
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

bool Usable(D3DFORMAT format, DWORD usage) {
    return D3D9_CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3D9Info.ScreenFormat, usage, D3DRTYPE_TEXTURE, format) == S_OK;
}

// The formats, picked at each creation from the device in use: the screen's
// format as the colour of the mask screen, and the first alpha format the
// device takes for the mask bytes (or the one a test forces).
void ChooseFormats() {
    M.colorFormat = Usable(D3D9Info.ScreenFormat, D3DUSAGE_RENDERTARGET) ? D3D9Info.ScreenFormat : D3DFMT_UNKNOWN;
    M.alphaFormat = D3DFMT_UNKNOWN;
    for (D3DFORMAT f : {M.forcedAlphaFormat, D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4})
        if (f != D3DFMT_UNKNOWN && Usable(f, D3DUSAGE_DYNAMIC)) {
            M.alphaFormat = f;
            break;
        }
}

// Bytes per texel of the alpha format; 0 for a format the mask cannot use.
int TexelBytes() {
    switch (M.alphaFormat) {
    case D3DFMT_A8R8G8B8: return 4;
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4: return 2;
    default: return 0;
    }
}

// The rectangle cut to the draw area and to the mask (whose bytes are read)
// and the textures; false when empty.
bool Clip(const RECT* in, RECT* out) {
    const RECT& c = GraphicsDrawState.clip;
    out->left = std::max({in->left, c.left, LONG(0)});
    out->top = std::max({in->top, c.top, LONG(0)});
    out->right = std::min({in->right, c.right, LONG(MaskScreen.width), LONG(M.textureWidth)});
    out->bottom = std::min({in->bottom, c.bottom, LONG(MaskScreen.height), LONG(M.textureHeight)});
    return out->right > out->left && out->bottom > out->top;
}

// The rectangle cut to the textures only; false when empty.
bool ClipToTextures(const RECT* in, RECT* out) {
    out->left = std::max<LONG>(in->left, 0);
    out->top = std::max<LONG>(in->top, 0);
    out->right = std::min<LONG>(in->right, M.textureWidth);
    out->bottom = std::min<LONG>(in->bottom, M.textureHeight);
    return out->right > out->left && out->bottom > out->top;
}

GraphHandleData* GraphOf(int handle) { return handle > 0 ? GetGraphEntry(handle) : nullptr; }

D3D9TileObjects* FirstTile(const GraphHandleData* graph) {
    if (graph == nullptr || graph->image == nullptr || graph->image->tileCount <= 0 ||
        graph->image->format.hardwareTexture == 0)
        return nullptr;
    return D3D9TileObjectsOf(&graph->image->tiles[0]);
}

// The real draw target's surface: a graph's level-0 surface of the current
// face (not its multisample surface), else the sub back buffer or the back
// buffer.
IDirect3DSurface9* RealTarget() {
    const DrawState& d = GraphicsDrawState;
    if (D3D9TileObjects* o = FirstTile(GraphOf(d.target))) {
        const int face = d.surfaceIndex[0] >= 0 && d.surfaceIndex[0] < 6 ? d.surfaceIndex[0] : 0;
        return o->Surfaces[face];
    }
    return D3D9.SubBackBufferSurface != nullptr ? D3D9.SubBackBufferSurface : D3D9Info.BackBuffer;
}

void ForcedViewport() {
    const RECT& c = GraphicsDrawState.clip;
    D3D9DrawSettings& p = D3D9Draw;
    const int32_t was = p.ApplyAll;
    p.ApplyAll = 1;
    G_D3D9_State_SetViewportRect(c.left, c.top, c.right, c.bottom);
    p.ApplyAll = was;
}

}  // namespace

int G_D3D9_StashMaskScreen() {
    // A stash that was never finished goes now, so nothing leaks.
    Release(M.previousImage);
    Release(M.previousSurface);
    Release(M.previousScreen);
    M.previousImage = M.image;
    M.previousScreen = M.screen;
    M.previousSurface = M.screenSurface;
    M.image = nullptr;
    M.screen = nullptr;
    M.screenSurface = nullptr;
    MaskDrawSurfaceD3D9 = nullptr;
    return 0;
}

int G_D3D9_CreateMaskScreen(int width, int height) {
    if (D3D9.Device == nullptr) return -1;
    // The formats of objects that exist stay with them.
    if (M.image == nullptr && M.screen == nullptr) ChooseFormats();
    if (M.colorFormat == D3DFMT_UNKNOWN)
        return Fail(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした\n");
    if (M.alphaFormat == D3DFMT_UNKNOWN)
        return Fail(u"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした\n");
    // Objects that exist keep their size too: the size describes them, and a
    // new one would let the fill and the copies write rows the textures do
    // not have. A resize stashes them first.
    if (M.image == nullptr && M.screen == nullptr) {
        M.textureWidth = PowerOfTwo(width);
        M.textureHeight = PowerOfTwo(height);
    }
    if (M.image == nullptr) {
        if (D3D9_CreateTextureQueued(UINT(M.textureWidth), UINT(M.textureHeight), 1, D3DUSAGE_DYNAMIC, M.alphaFormat,
                                     D3DPOOL_DEFAULT, &M.image, 0) != S_OK) {
            M.image = nullptr;
            return Fail(u"マスク用イメージテクスチャの作成に失敗しました\n");
        }
        D3DLOCKED_RECT locked = {};
        if (D3D9_LockTextureRectQueued(M.image, 0, &locked, nullptr, 0, 0) == S_OK) {
            const size_t bytes = size_t(TexelBytes() == 0 ? 4 : TexelBytes()) * size_t(M.textureWidth);
            for (int y = 0; y < M.textureHeight; ++y)
                std::memset(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch), 0, bytes);
            D3D9_UnlockTextureRectQueued(M.image, 0, 0);
        }
    }
    if (M.screen == nullptr) {
        if (D3D9_CreateTextureQueued(UINT(M.textureWidth), UINT(M.textureHeight), 1, D3DUSAGE_RENDERTARGET,
                                     M.colorFormat, D3DPOOL_DEFAULT, &M.screen, 0) != S_OK) {
            M.screen = nullptr;
            return Fail(u"マスク用スクリーンテクスチャの作成に失敗しました\n");
        }
    }
    if (M.screenSurface == nullptr && D3D9_GetSurfaceLevelQueued(M.screen, 0, &M.screenSurface, 0) != S_OK)
        M.screenSurface = nullptr;
    MaskDrawSurfaceD3D9 = M.screenSurface;
    return 0;
}

int G_D3D9_FinishMaskScreenResize(int oldWidth, int oldHeight) {
    const RECT old = {0, 0, oldWidth, oldHeight};
    G_D3D9_UpdateMaskImage(&old);
    Release(M.previousImage);
    RECT r;
    if (M.previousSurface != nullptr && M.screenSurface != nullptr && ClipToTextures(&old, &r))
        D3D9_StretchRect(M.previousSurface, &r, M.screenSurface, &r, D3DTEXF_NONE);
    for (int slot = 0; slot < 8; ++slot)
        if (M.previousSurface != nullptr && D3D9State.RenderTargets[slot] == M.previousSurface)
            G_D3D9_State_SetRenderTarget(M.screenSurface, slot);
    Release(M.previousSurface);
    Release(M.previousScreen);
    return 0;
}

int G_D3D9_PrepareMaskedDraw(const RECT* rect) {
    if (!Masking() || M.screenSurface == nullptr || rect == nullptr) return 0;
    M.savedTarget = RealTarget();
    RECT r;
    if (M.savedTarget == nullptr || !ClipToTextures(rect, &r)) return 0;
    // The target may be smaller than the power-of-two textures: the copy
    // takes the part of the rectangle the target has (a copy reaching past
    // it would be refused whole and leave the mask screen as it was).
    D3DSURFACE_DESC target{};
    M.savedTarget->GetDesc(&target);
    r.right = std::min<LONG>(r.right, LONG(target.Width));
    r.bottom = std::min<LONG>(r.bottom, LONG(target.Height));
    if (r.right <= r.left || r.bottom <= r.top) return 0;
    G_D3D9_FlushVertices(0);
    D3D9_StretchRect(M.savedTarget, &r, M.screenSurface, &r, D3DTEXF_NONE);
    return 0;
}

int G_D3D9_ComposeMaskedDraw(const RECT* rect) {
    if (!Masking() || M.screenSurface == nullptr || rect == nullptr || M.savedTarget == nullptr) return 0;
    RECT r;
    if (!Clip(rect, &r)) return 0;
    G_D3D9_FlushVertices(0);
    G_D3D9_State_SetRenderTarget(M.savedTarget, 0);
    G_D3D9_BeginSceneIfNeeded();
    const int32_t depthTest = D3D9State.ZEnable;
    G_D3D9_State_SetZEnable(0);
    G_D3D9_State_SetVertexShader(nullptr, 0);
    G_D3D9_State_SetPixelShader(nullptr, 0);
    G_D3D9_State_SetVertexBuffer(nullptr, 0);
    G_D3D9_State_SetIndexBuffer(nullptr);
    ForcedViewport();
    UserDrawSetting s{};
    s.AlphaTestEnable = 1;
    s.AlphaRef = 0;
    s.AlphaFunc = D3DCMP_EQUAL;
    s.BlendEnable = 0;
    s.SeparateAlphaEnable = 0;
    s.TextureFactor = -1;  // 0xFFFFFFFF
    s.SrcBlend = s.DestBlend = s.BlendOp = -1;
    s.SrcBlendAlpha = s.DestBlendAlpha = s.BlendOpAlpha = -1;
    s.StageCount = 3;
    s.Stages[0] = {reinterpret_cast<intptr_t>(static_cast<IDirect3DBaseTexture9*>(M.screen)),
                   0,
                   0,
                   D3DTA_CURRENT,
                   D3DTA_CURRENT,
                   D3DTOP_SELECTARG1,
                   D3DTA_TEXTURE,
                   D3DTA_CURRENT,
                   D3DTOP_SELECTARG1};
    s.Stages[1] = {reinterpret_cast<intptr_t>(static_cast<IDirect3DBaseTexture9*>(M.image)),
                   1,
                   0,
                   D3DTA_TEXTURE,
                   D3DTA_CURRENT,
                   D3DTOP_SELECTARG1,
                   D3DTA_CURRENT,
                   D3DTA_CURRENT,
                   D3DTOP_SELECTARG1};
    s.Stages[2] = {0, 2, 0, D3DTA_CURRENT, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_CURRENT, D3DTA_CURRENT,
                   D3DTOP_DISABLE};
    G_D3D9_State_SetUserDrawSetting(&s, 0, 0, 0);
    G_D3D9_BeginSceneIfNeeded();
    struct Vertex {
        float x, y, z, rhw;
        uint32_t diffuse, specular;
        float u0, v0, u1, v1;
    };
    static_assert(sizeof(Vertex) == 40);
    const float tw = float(M.textureWidth), th = float(M.textureHeight);
    Vertex quad[4];
    for (int corner = 0; corner < 4; ++corner) {
        const float x = float((corner & 1) ? r.right : r.left), y = float((corner & 2) ? r.bottom : r.top);
        quad[corner] = {x - 0.5f, y - 0.5f, 0, 1, 0xFFFFFFFFu, 0, x / tw, y / th, x / tw, y / th};
    }
    G_D3D9_State_SetFVF(0x2C4);
    D3D9_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    ++GraphicsDrawCallCount;
    G_D3D9_EndSceneIfOpen();
    G_D3D9_BeginSceneIfNeeded();
    G_D3D9_State_SetZEnable(depthTest);
    G_D3D9_State_SetRenderTarget(M.screenSurface, 0);
    ForcedViewport();
    // The next draw sets its own blend and stages again.
    D3D9Draw.BlendDirty = 1;
    D3D9Draw.TextureDirty = 1;
    D3D9Draw.PrepareNeeded = 1;
    return 0;
}

int G_D3D9_FillMaskScreen(int flag) {
    if (M.image == nullptr) return 0;
    D3DLOCKED_RECT locked = {};
    if (D3D9_LockTextureRectQueued(M.image, 0, &locked, nullptr, 0, 0) != S_OK) return 0;
    const int bytes = TexelBytes();
    if (bytes != 0) {
        const int rows = std::min(MaskScreen.height, M.textureHeight);
        const size_t count = size_t(bytes) * size_t(std::min(MaskScreen.width, M.textureWidth));
        for (int y = 0; y < rows; ++y)
            std::memset(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch), flag ? 0xFF : 0,
                        count);
    }
    D3D9_UnlockTextureRectQueued(M.image, 0, 0);
    return 0;
}

int G_D3D9_UpdateMaskImage(const RECT* rect) {
    if (rect == nullptr || M.image == nullptr || MaskScreen.buffer == nullptr) return 0;
    RECT r;
    if (!Clip(rect, &r)) return 0;
    D3DLOCKED_RECT locked = {};
    if (D3D9_LockTextureRectQueued(M.image, 0, &locked, &r, 0, 0) != S_OK) return -1;
    const int bytes = TexelBytes();
    if (bytes != 0) {
        for (LONG y = r.top; y < r.bottom; ++y) {
            const uint8_t* from = MaskScreen.buffer + size_t(y) * size_t(MaskScreen.pitch) + size_t(r.left);
            uint8_t* to = static_cast<uint8_t*>(locked.pBits) + size_t(y - r.top) * size_t(locked.Pitch);
            for (LONG x = 0; x < r.right - r.left; ++x) to[size_t(x) * bytes + size_t(bytes - 1)] = from[x];
        }
    }
    D3D9_UnlockTextureRectQueued(M.image, 0, 0);
    return 0;
}

namespace {

// The surface draws go to without a mask: a shadow map's, a graph's
// (its multisample surface when it has one) for the current face, else the
// sub back buffer or the back buffer.
IDirect3DSurface9* DrawTargetSurface() {
    const DrawState& d = GraphicsDrawState;
    ShadowMapHandleData* map = d.target > 0 ? GetShadowMapEntry(d.target, 1) : nullptr;
    if (map != nullptr) return D3D9ShadowMapObjectsOf(map)->Surface;
    if (D3D9TileObjects* o = FirstTile(GraphOf(d.target))) {
        const int face = d.surfaceIndex[0] >= 0 && d.surfaceIndex[0] < 6 ? d.surfaceIndex[0] : 0;
        return o->Multisample != nullptr ? o->Multisample : o->Surfaces[face];
    }
    return D3D9.SubBackBufferSurface != nullptr ? D3D9.SubBackBufferSurface : D3D9Info.BackBuffer;
}

}  // namespace

int G_D3D9_SelectMaskScreenTarget() {
    if (D3D9.Device == nullptr) return -1;
    G_D3D9_FlushVertices(0);
    FlushPendingModelData();
    G_D3D9_State_SetRenderTarget(Masking() && M.screenSurface != nullptr ? M.screenSurface : DrawTargetSurface(), 0);
    G_D3D9_SetTargetDepthBuffer();
    ForcedViewport();
    return 0;
}

int G_D3D9_ReleaseMaskScreen() {
    // No slot keeps a surface that is about to go.
    for (int slot = 0; slot < 8; ++slot)
        if (M.screenSurface != nullptr && D3D9State.RenderTargets[slot] == M.screenSurface)
            G_D3D9_State_SetRenderTarget(slot == 0 ? DrawTargetSurface() : nullptr, slot);
    Release(M.image);
    Release(M.screenSurface);
    Release(M.screen);
    MaskDrawSurfaceD3D9 = nullptr;
    M.savedTarget = nullptr;
    return 0;
}

}  // namespace VoDov
