#include "Source/Library/Main/Windows/DxGraphicsD3D11Mask.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Output.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Target.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Texture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace VoDov {

using namespace Platform;

D3D11MaskScreenData D3D11MaskScreen = {};

namespace {

D3D11MaskScreenData& M = D3D11MaskScreen;

constexpr int MaskFormatRow = 27;  // one channel, 8 bits
constexpr int ScreenFormatRow = 0;
constexpr UINT SrvTexture2D = 4;

bool Masking() { return MaskScreen.inEffect != 0; }

void ReleaseTexture(ID3D11Texture2D*& o) {
    if (o != nullptr) D3D11_ReleaseTexture2D(o);
    o = nullptr;
}
void ReleaseView(ID3D11ShaderResourceView*& o) {
    if (o != nullptr) D3D11_ReleaseShaderResourceView(o);
    o = nullptr;
}
void ReleaseTarget(ID3D11RenderTargetView*& o) {
    if (o != nullptr) D3D11_ReleaseRenderTargetView(o);
    o = nullptr;
}

// Bytes per texel of the mask image texture; the mask byte goes to the first
// channel (the one-channel row may fall back to a wider format).
UINT MaskTexelBytes(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_R8_UNORM: return 1;
    case DXGI_FORMAT_R8G8_UNORM: return 2;
    default: return 4;
    }
}

// The rectangle of the mask image cut to both textures' size; false when empty.
bool ClipToMask(const RECT* in, RECT* out) {
    *out = *in;
    out->left = std::max<LONG>(out->left, 0);
    out->top = std::max<LONG>(out->top, 0);
    out->right = std::min<LONG>(out->right, std::min(M.width, MaskScreen.width));
    out->bottom = std::min<LONG>(out->bottom, std::min(M.height, MaskScreen.height));
    return out->right > out->left && out->bottom > out->top;
}

// Uploads a rectangle of the core's mask bytes into the mask image texture.
int UploadMask(const RECT& wanted) {
    if (M.image == nullptr || MaskScreen.buffer == nullptr) return 0;
    RECT r;
    if (!ClipToMask(&wanted, &r)) return 0;
    const D3D11_BOX box = {UINT(r.left), UINT(r.top), 0, UINT(r.right), UINT(r.bottom), 1};
    const uint8_t* first = MaskScreen.buffer + size_t(r.top) * MaskScreen.pitch + r.left;
    const UINT bytes = MaskTexelBytes(TextureFormatTable[MaskFormatRow]);
    if (bytes == 1)
        return QueueOrUpdateSubresource(M.image, 0, &box, first, UINT(MaskScreen.pitch), 0) == 0 ? 0 : -1;
    const size_t width = size_t(r.right - r.left), height = size_t(r.bottom - r.top);
    std::vector<uint8_t> wide(width * height * bytes, 0);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) wide[(y * width + x) * bytes] = first[y * MaskScreen.pitch + x];
    return QueueOrUpdateSubresource(M.image, 0, &box, wide.data(), UINT(width * bytes), 0) == 0 ? 0 : -1;
}

int Fail(const char16_t* message) {
    LogWideText(message);
    return -1;
}

// The real draw target: its texture, a resource view to read it through and
// the render-target view its draws use. A multisampled target is resolved
// into its texture first, so that the copy reads what was drawn.
// face and mip name the subresource drawn to (0 and 0 outside graphs); the
// texture's own view reads it only when it has one face and one mip.
bool RealTarget(ID3D11Texture2D** texture, ID3D11ShaderResourceView** view, ID3D11RenderTargetView** target,
                bool resolve, int* face, int* mip, bool* wholeView) {
    *face = 0;
    *mip = 0;
    *wholeView = true;
    const DrawState& d = GraphicsDrawState;
    if (GraphHandleData* graph = d.target >= 0 ? GetGraphEntry(d.target) : nullptr) {
        GraphImageData* image = graph->image;
        if (image == nullptr || image->tileCount < 1) return false;
        D3D11TextureTile* tile = GetD3D11Tile(&image->tiles[0]);
        const int mips = image->mipCount < 1 ? 1 : image->mipCount;
        const int faces = image->format.cubeMap ? 6 : 1;
        const int64_t at = int64_t(d.surfaceIndex[0]) * mips + d.mipLevel[0];
        if (tile->targets == nullptr || at < 0 || at >= int64_t(mips) * faces) return false;
        *texture = tile->texture;
        *view = tile->view;
        *target = tile->targets[at];
        // The subresource of the view the draws use (the draw-target step takes
        // the same list entry, also for a mip past the graph's own count).
        *face = int(at / mips);
        *mip = int(at % mips);
        *wholeView = faces == 1 && mips == 1;
        if (resolve && tile->multiSampled != nullptr) {
            FlushD3D11Vertices(-1, nullptr);
            ResolveTileTexture(tile, int(at), TextureFormatTable[image->formatIndex]);
        }
        return *texture != nullptr && *view != nullptr && *target != nullptr;
    }
    if (D3D11SubBackBuffer.texture != nullptr) {
        *texture = D3D11SubBackBuffer.texture;
        *view = D3D11SubBackBuffer.view;
        *target = D3D11SubBackBuffer.drawTarget;
        if (resolve && D3D11SubBackBuffer.multiSampled != nullptr) {
            FlushD3D11Vertices(-1, nullptr);
            D3D11_ResolveSubresource(D3D11SubBackBuffer.texture, 0, D3D11SubBackBuffer.multiSampled, 0,
                                     TextureFormatTable[0]);
        }
    } else {
        const OutputWindowRecord& w = OutputWindows[MainOutputIndex];
        *texture = w.backBuffer;
        *view = w.backBufferView;
        *target = w.backBufferTarget;
    }
    return *texture != nullptr && *view != nullptr && *target != nullptr;
}

// Copies r of one face and mip of a texture into the mask screen at the same
// position: a view of that subresource alone, its coordinates in the mip's
// own size (the texture's view would read face 0 or the whole chain).
int CopySubresourceToMaskScreen(ID3D11Texture2D* texture, int face, int mip, const RECT& r) {
    D3D11_TEXTURE2D_DESC td = {};
    D3D11Texture2D_GetDesc(texture, &td);
    const bool cube = (td.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
    D3D11_SHADER_RESOURCE_VIEW_DESC part = {};
    part.Format = td.Format;
    part.ViewDimension = cube ? D3D11_SRV_DIMENSION_TEXTURE2DARRAY : D3D11_SRV_DIMENSION_TEXTURE2D;
    part.MostDetailedMip = UINT(mip);
    part.MipLevels = 1;
    part.FirstArraySlice = cube ? UINT(face) : 0;
    part.ArraySize = 1;
    ID3D11ShaderResourceView* view = nullptr;
    if (D3D11_CreateShaderResourceView(texture, &part, &view) != S_OK || view == nullptr) return -1;
    const float w = float(std::max<UINT>(1, td.Width >> mip)), h = float(std::max<UINT>(1, td.Height >> mip));
    // Four corners (left-top, right-top, left-bottom, right-bottom): position,
    // three unused, then eight coordinate pairs, all the same.
    float corners[4 * 21] = {};
    for (int corner = 0; corner < 4; ++corner) {
        const int x = corner & 1, y = corner >> 1;
        float* v = &corners[corner * 21];
        v[0] = float(x ? r.right : r.left);
        v[1] = float(y ? r.bottom : r.top);
        for (int pair = 0; pair < 8; ++pair) {
            v[5 + pair * 2] = v[0] / w;
            v[6 + pair * 2] = v[1] / h;
        }
    }
    const int result =
        StretchRectD3D11(texture, view, &r, M.screen, M.screenTarget, &r, 0, 0, nullptr, nullptr, nullptr, nullptr,
                         nullptr, corners);
    ReleaseView(view);
    return result;
}

}  // namespace

int BindD3D11MaskScreenIfOn() {
    if (!Masking() || M.screen == nullptr || M.screenTarget == nullptr) return 0;
    G_D3D11_State_SetRenderTarget(M.screen, M.screenTarget, 0);
    return 1;
}

int DropD3D11MultisampledDepthUnderMask() {
    const D3D11DeviceStateData& S = D3D11DeviceState;
    if (!Masking() || M.screenTarget == nullptr || S.targetView[0] != M.screenTarget) return 0;
    // The mask screen has one sample; a multisampled depth buffer cannot go with it.
    if (S.depthTexture != nullptr && S.depthDesc.SampleDesc.Count > 1) G_D3D11_State_SetDepthTarget(nullptr, nullptr);
    return 0;
}

int G_D3D11_StashMaskScreen() {
    // A stash that was never finished goes now, so nothing leaks.
    ReleaseTarget(M.previousTarget);
    ReleaseView(M.previousView);
    ReleaseTexture(M.previousScreen);
    M.previousScreen = M.screen;
    M.previousView = M.screenView;
    M.previousTarget = M.screenTarget;
    M.screen = nullptr;
    M.screenView = nullptr;
    M.screenTarget = nullptr;
    ReleaseView(M.imageView);
    ReleaseTexture(M.image);
    return 0;
}

int G_D3D11_CreateMaskScreen(int width, int height) {
    if (GD3D11.Device == nullptr) return -1;
    if (TextureFormatTable[ScreenFormatRow] == DXGI_FORMAT_UNKNOWN)
        return Fail(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした\n");
    if (TextureFormatTable[MaskFormatRow] == DXGI_FORMAT_UNKNOWN)
        return Fail(u"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした\n");
    if (width <= 0 || height <= 0) return -1;
    // Objects that exist stay; a new size only comes after a stash. The size
    // is kept once the image texture of that size exists: a size the device
    // refuses leaves the one kept before.
    D3D11_TEXTURE2D_DESC d = {};
    d.Width = UINT(M.width);
    d.Height = UINT(M.height);
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.SampleDesc = {1, 0};
    d.Usage = D3D11_USAGE_DEFAULT;
    if (M.image == nullptr) {
        d.Width = UINT(width);
        d.Height = UINT(height);
        d.Format = TextureFormatTable[MaskFormatRow];
        d.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        if (D3D11_CreateTexture2D(&d, nullptr, &M.image) != S_OK) {
            M.image = nullptr;
            return Fail(u"マスクイメージ用テクスチャの作成に失敗しました\n");
        }
        M.width = width;
        M.height = height;
        const D3D11_SHADER_RESOURCE_VIEW_DESC srv = {d.Format, SrvTexture2D, 0, 1};
        if (D3D11_CreateShaderResourceView(M.image, &srv, &M.imageView) != S_OK) {
            M.imageView = nullptr;
            return Fail(u"マスクイメージテクスチャ用シェーダーリソースビューの作成に失敗しました\n");
        }
        UploadMask(RECT{0, 0, M.width, M.height});
    }
    if (M.screen != nullptr) return 0;
    d.Width = UINT(M.width);
    d.Height = UINT(M.height);
    d.Format = TextureFormatTable[ScreenFormatRow];
    d.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    if (D3D11_CreateTexture2D(&d, nullptr, &M.screen) != S_OK) {
        M.screen = nullptr;
        return Fail(u"マスク用スクリーンテクスチャの作成に失敗しました\n\n");
    }
    const D3D11_SHADER_RESOURCE_VIEW_DESC srv = {d.Format, SrvTexture2D, 0, 1};
    if (D3D11_CreateShaderResourceView(M.screen, &srv, &M.screenView) != S_OK) {
        M.screenView = nullptr;
        return Fail(u"マスクスクリーンテクスチャ用シェーダーリソースビューの作成に失敗しました\n");
    }
    const D3D11_RENDER_TARGET_VIEW_DESC rtv = {d.Format, D3D11_RTV_DIMENSION_TEXTURE2D, 0, 0, 1};
    if (D3D11_CreateRenderTargetView(M.screen, &rtv, &M.screenTarget) != S_OK) {
        M.screenTarget = nullptr;
        return Fail(u"マスクスクリーンテクスチャ用レンダーターゲットビューの作成に失敗しました\n");
    }
    return 0;
}

int G_D3D11_FinishMaskScreenResize(int oldWidth, int oldHeight) {
    if (oldWidth > 0 && oldHeight > 0) UploadMask(RECT{0, 0, oldWidth, oldHeight});
    if (M.previousScreen != nullptr && M.previousView != nullptr && M.screen != nullptr && M.screenTarget != nullptr &&
        oldWidth > 0 && oldHeight > 0) {
        const RECT r = {0, 0, std::min(oldWidth, M.width), std::min(oldHeight, M.height)};
        StretchRectD3D11(M.previousScreen, M.previousView, &r, M.screen, M.screenTarget, &r, 0, 0);
    }
    D3D11DeviceStateData& S = D3D11DeviceState;
    for (int slot = 0; slot < 8; ++slot) {
        if (M.previousTarget == nullptr || S.targetView[slot] != M.previousTarget) continue;
        G_D3D11_State_SetRenderTarget(M.screen, M.screenTarget, slot);
    }
    ReleaseTarget(M.previousTarget);
    ReleaseView(M.previousView);
    ReleaseTexture(M.previousScreen);
    return 0;
}

int G_D3D11_PrepareMaskedDraw(const RECT* rect) {
    if (!Masking() || M.screen == nullptr || M.screenTarget == nullptr || rect == nullptr) return 0;
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    ID3D11RenderTargetView* target = nullptr;
    RECT r;
    const bool copies = ClipToMask(rect, &r);
    int face = 0, mip = 0;
    bool wholeView = true;
    if (!RealTarget(&texture, &view, &target, copies, &face, &mip, &wholeView)) {
        M.savedTexture = nullptr;
        M.savedTarget = nullptr;
        return 0;
    }
    M.savedTexture = texture;
    M.savedTarget = target;
    if (!copies) return 0;
    if (!wholeView) return CopySubresourceToMaskScreen(texture, face, mip, r);
    return StretchRectD3D11(texture, view, &r, M.screen, M.screenTarget, &r, 0, 0);
}

int G_D3D11_ComposeMaskedDraw(const RECT* rect) {
    if (!Masking() || M.screen == nullptr || M.screenView == nullptr || M.imageView == nullptr || rect == nullptr ||
        M.savedTexture == nullptr || M.savedTarget == nullptr)
        return 0;
    // Neither rectangle may leave the mask textures.
    RECT r;
    if (!ClipToMask(rect, &r)) return 0;
    if (D3D11Shaders.mask == nullptr) return -1;
    return StretchRectD3D11(M.screen, M.screenView, &r, M.savedTexture, M.savedTarget, &r, 0, 0, nullptr,
                            D3D11Shaders.mask, M.image, M.imageView, &r);
}

int G_D3D11_FillMaskScreen(int) { return UploadMask(RECT{0, 0, M.width, M.height}); }

int G_D3D11_UpdateMaskImage(const RECT* rect) {
    if (rect == nullptr) return 0;
    return UploadMask(*rect);
}

int G_D3D11_SelectMaskScreenTarget() {
    if (GD3D11.Context == nullptr) return -1;
    FlushD3D11Vertices(-1, nullptr);
    FlushPendingModelData();
    if (!BindD3D11MaskScreenIfOn()) G_D3D11_BindRealDrawTarget();
    G_D3D11_SetTargetDepthBufferWith(nullptr);
    DropD3D11MultisampledDepthUnderMask();
    D3D11DeviceState.applyAll = 1;
    G_D3D11_SetViewport();
    D3D11DeviceState.applyAll = 0;
    return 0;
}

int G_D3D11_ReleaseMaskScreen() {
    // No slot keeps a view that is about to go.
    D3D11DeviceStateData& S = D3D11DeviceState;
    for (int slot = 0; slot < 8; ++slot)
        if (S.targetView[slot] != nullptr && S.targetView[slot] == M.screenTarget)
            G_D3D11_State_SetRenderTarget(nullptr, nullptr, slot);
    ReleaseTarget(M.screenTarget);
    ReleaseView(M.screenView);
    ReleaseTexture(M.screen);
    ReleaseView(M.imageView);
    ReleaseTexture(M.image);
    // A set stashed by a growth that never finished goes too.
    ReleaseTarget(M.previousTarget);
    ReleaseView(M.previousView);
    ReleaseTexture(M.previousScreen);
    M.savedTexture = nullptr;
    M.savedTarget = nullptr;
    return 0;
}

}  // namespace VoDov
