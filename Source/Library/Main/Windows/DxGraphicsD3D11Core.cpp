/*
 * Carries the graphics core's calls on buffers, fog, shaders and shadow maps over to Direct3D 11.
 * Device objects live in the raw back-end block of each handle, and the releases for buffers and
 * shaders also clear matching pointers in the shared D3D11DeviceState. Calls that change state or
 * constants first draw the waiting vertices, so those still appear under the old values. Constants
 * are edited in the memory copy of their record and marked as changed for a later upload. The
 * release functions do not ask for a device, while the setters refuse to work without one.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D11Core.h"

#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Prepare.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Texture.h"

#include <algorithm>
#include <cstring>

namespace VoDov {

using namespace Platform;

namespace {

D3D11DeviceStateData& S = D3D11DeviceState;

bool NoDevice() { return GD3D11.Context == nullptr; }

// Draws what is waiting before a state changes underneath it. The -1 keeps the current batch type.
void Flush() {
    FlushD3D11Vertices(-1, nullptr);
    FlushPendingModelData();
}

// A handle's back-end block: the device object first.
template <class T>
T* ObjectIn(const uint8_t* block) {
    // The block is plain bytes, so the pointer is copied out with memcpy, which asks for no
    // alignment or matching type.
    T* object = nullptr;
    std::memcpy(&object, block, sizeof object);
    return object;
}
template <class T>
void PutObject(uint8_t* block, T* object) {
    std::memcpy(block, &object, sizeof object);
}

// A shader handle's block: the device shader, then the size of the code copy.
constexpr size_t ShaderSizeAt = sizeof(void*);

// Passes a missing record on as null, so callers need a single test. Writes through this pointer
// reach the device only once the record's changed flag is set and it is uploaded.
float* ConstantFloats(D3D11ConstantBuffer* record) {
    return record != nullptr ? static_cast<float*>(record->data) : nullptr;
}

D3D11ShadowMapObjects* ShadowObjects(ShadowMapHandleData* shadowMap) {
    return reinterpret_cast<D3D11ShadowMapObjects*>(shadowMap->backEnd);
}

}  // namespace

// ShadowObjects lays this struct over the handle's block. If it outgrew the block, its last
// pointers would overwrite whatever follows, so the build stops instead.
static_assert(sizeof(D3D11ShadowMapObjects) <= GRAPHICS_BACKEND_ENTRY_BYTES);

// ---- Buffers.

int G_D3D11_UpdateBufferData(VertexBufferHandleData* buffer, int first, const void* data, int count) {
    if (NoDevice()) return -1;
    if (buffer == nullptr || data == nullptr) return -1;
    ID3D11Buffer* object = ObjectIn<ID3D11Buffer>(buffer->backEnd);
    if (object == nullptr) return -1;
    // The box in 64 bits: element offsets past 2 GiB must not wrap, and a box
    // beyond the buffer is refused rather than handed to the device.
    const int64_t size = buffer->elementSize;
    // Offsets in bytes: first 10, count 5 and element size 32 give the range from 320 up to, but
    // not including, 480.
    const int64_t left = int64_t(first) * size, right = (int64_t(first) + count) * size;
    const int64_t whole = int64_t(buffer->elementCount) * size;
    if (first < 0 || count < 0 || size <= 0 || right > whole || right > int64_t(UINT32_MAX)) return -1;
    // An empty update succeeds before the flush, so it does not break up the batch.
    if (count == 0) return 0;
    // Waiting draws may still read the old contents, so they go out before the contents change.
    Flush();
    // For a buffer, left and right count bytes, and the other two dimensions run from 0 to 1.
    const D3D11_BOX box = {UINT(left), 0, 0, UINT(right), 1, 1};
    return QueueOrUpdateSubresource(object, 0, &box, data, 0, 0) == 0 ? 0 : -1;
}

int G_D3D11_ReleaseVertexBuffer(VertexBufferHandleData* buffer) {
    if (buffer == nullptr) return -1;
    if (ID3D11Buffer* object = ObjectIn<ID3D11Buffer>(buffer->backEnd)) {
        // The object may be cached as vertex or as index buffer, so both are checked before it
        // goes.
        if (S.vertexBuffer == object) S.vertexBuffer = nullptr;
        if (S.indexBuffer == object) S.indexBuffer = nullptr;
        D3D11_ReleaseBuffer(object);
    }
    // With the block emptied, a second release finds nothing to free.
    PutObject<ID3D11Buffer>(buffer->backEnd, nullptr);
    return 0;
}

int G_D3D11_ReleaseConstantBuffer(ConstantBufferHandleData* buffer) {
    if (buffer == nullptr) return -1;
    // This block holds a record, not a device buffer. Its release also clears the shader slots
    // that use the buffer and unlinks it from the record list.
    if (D3D11ConstantBuffer* record = ObjectIn<D3D11ConstantBuffer>(buffer->backEnd))
        G_D3D11_ReleaseConstantBufferRecord(record);
    PutObject<D3D11ConstantBuffer>(buffer->backEnd, nullptr);
    return 0;
}

// ---- Lights and fog.

int G_D3D11_SetLightEnable(int slot, int on) {
    if (NoDevice()) return -1;
    return G_D3D11_State_SetLightEnable(slot, on);
}

int G_D3D11_SetLightState(int slot, const LightParams* light) {
    if (NoDevice() || light == nullptr) return -1;
    return G_D3D11_State_SetLightState(slot, light);
}

int G_D3D11_SetFogColor(uint32_t colour) {
    if (NoDevice()) return -1;
    return G_D3D11_State_SetFogColor(colour);
}

int G_D3D11_SetFogEnabled(int on) {
    if (NoDevice()) return -1;
    // An unchanged value costs no flush, except while applyAll is set, when it must go through
    // again.
    if (S.fogEnable == on && S.applyAll == 0) return 0;
    // The flush stands before the assignment: vertices already gathered belong to the old setting.
    Flush();
    S.fogEnable = on;
    S.prepareNeeded = 1;
    return 0;
}

int G_D3D11_SetFogMode(int mode) {
    if (NoDevice()) return -1;
    if (S.fogMode == mode && S.applyAll == 0) return 0;
    Flush();
    S.fogMode = mode;
    S.prepareNeeded = 1;
    return 0;
}

int G_D3D11_SyncFogEnable() {
    // Without a device there is nothing to bring in line, so this counts as success, unlike in the
    // setters around it.
    if (NoDevice()) return 0;
    const DrawState& ds = GraphicsDrawState;
    // Each value is compared first, so a draw whose fog already agrees with the core's does not
    // flush.
    if (S.fogEnable != ds.fogEnabled) G_D3D11_State_SetFogEnable(ds.fogEnabled);
    // The core sends its fog mode, colour and range only when its reset
    // changes them, and has no call for the density at all; the device's
    // default state (at start and after every rebuild) puts its own in their
    // place. Model draws take the core's again here.
    if (S.fogMode != ds.fogMode) G_D3D11_SetFogMode(ds.fogMode);
    if (S.fogColor != ds.fogColour) G_D3D11_State_SetFogColor(ds.fogColour);
    if (S.fogStart != ds.fogStart || S.fogEnd != ds.fogEnd) G_D3D11_State_SetFogStartEnd(ds.fogStart, ds.fogEnd);
    if (S.fogDensity != ds.fogDensity) G_D3D11_State_SetFogDensity(ds.fogDensity);
    return 0;
}

int G_D3D11_SetFogStartEnd(float start, float end) {
    if (NoDevice()) return -1;
    return G_D3D11_State_SetFogStartEnd(start, end);
}

int G_D3D11_SetTextureTransform(int use, const Matrix4x4F* matrix) {
    if (NoDevice()) return -1;
    // A null matrix is passed on as null here, while the view and world setters refuse it.
    return G_D3D11_State_SetTextureTransform(use, matrix != nullptr ? matrix->m : nullptr);
}

int G_D3D11_SetViewMatrix(const Matrix4x4F* matrix) {
    if (NoDevice() || matrix == nullptr) return -1;
    return G_D3D11_State_SetViewMatrix(matrix->m);
}

int G_D3D11_SetWorldMatrix(const Matrix4x4F* matrix) {
    if (NoDevice() || matrix == nullptr) return -1;
    return G_D3D11_State_SetWorldMatrix(matrix->m);
}

// ---- Shaders.

int G_D3D11_CreateShader(int handle, int kind, const void* code, int size, int freeCode, void* async) {
    // With freeCode set, this function takes over the code memory and frees it on every way out,
    // failure included. The caller must not use it afterwards, and it must come from the tagged
    // allocator.
    auto freeCaller = [&] {
        if (freeCode != 0 && code != nullptr) FREE_TAGGED(const_cast<void*>(code));
    };
    ShaderHandleData* shader = GetShaderEntry(handle, async != nullptr ? 1 : 0);
    if (shader == nullptr || NoDevice() || code == nullptr || size <= 0) {
        freeCaller();
        return -1;
    }
    // One untyped pointer serves the three shader interfaces; kind says which one it holds.
    void* object = nullptr;
    HRESULT hr = S_OK;
    const char16_t* failure = nullptr;
    switch (kind) {
    case 0:
        hr = D3D11_CreateVertexShader(code, size_t(size), nullptr, reinterpret_cast<ID3D11VertexShader**>(&object),
                                      async);
        failure = u"頂点シェーダーの作成に失敗しました\n";
        break;
    case 1:
        hr = D3D11_CreatePixelShader(code, size_t(size), nullptr, reinterpret_cast<ID3D11PixelShader**>(&object),
                                     async);
        failure = u"ピクセルシェーダーの作成に失敗しました\n";
        break;
    case 2:
        hr = D3D11_CreateGeometryShader(code, size_t(size), nullptr,
                                        reinterpret_cast<ID3D11GeometryShader**>(&object), async);
        failure = u"ジオメトリシェーダーの作成に失敗しました\n";
        break;
    default: break;
    }
    // Undoes the creation when a later step fails, with the release call that fits the kind.
    auto releaseObject = [&] {
        if (object == nullptr) return;
        if (kind == 0) D3D11_ReleaseVertexShader(static_cast<ID3D11VertexShader*>(object));
        if (kind == 1) D3D11_ReleasePixelShader(static_cast<ID3D11PixelShader*>(object));
        if (kind == 2) D3D11_ReleaseGeometryShader(static_cast<ID3D11GeometryShader*>(object));
        object = nullptr;
    };
    // A kind other than 0 to 2 leaves failure null and passes this test. Its handle then keeps the
    // code copy but no device object.
    if (failure != nullptr && (hr != S_OK || object == nullptr)) {
        LogWideText(failure);
        releaseObject();
        freeCaller();
        return -1;
    }
    // The copy is made before the handle is touched, so a failure up to here leaves the handle's
    // old contents as they were.
    void* copy = ALLOC_TAGGED(size_t(size));
    if (copy == nullptr) {
        LogWideText(u"メモリの確保に失敗しました");
        releaseObject();
        freeCaller();
        return -1;
    }
    std::memcpy(copy, code, size_t(size));
    // The old code copy is replaced here, but an old device object is not released.
    // G_D3D11_ReleaseShader has to have removed it before the handle is filled again.
    if (shader->code != nullptr) FREE_TAGGED(shader->code);
    shader->code = copy;
    shader->kind = kind;
    // The size sits right behind the pointer in the block, where GetD3D11ShaderCodeSize reads it
    // back.
    std::memcpy(shader->backEnd + ShaderSizeAt, &size, sizeof size);
    PutObject(shader->backEnd, object);
    freeCaller();
    return 0;
}

int GetD3D11ShaderCodeSize(const ShaderHandleData* shader) {
    int size = 0;
    if (shader != nullptr) std::memcpy(&size, shader->backEnd + ShaderSizeAt, sizeof size);
    return size;
}

// Frees the device object alone; the code copy and its size stay with the handle.
int G_D3D11_ReleaseShader(ShaderHandleData* shader) {
    if (shader == nullptr) return -1;
    void* object = ObjectIn<void>(shader->backEnd);
    if (object != nullptr) {
        switch (shader->kind) {
        case 0:
            // The cached pointer goes with the object. The draw code skips setting a shader whose
            // pointer equals the cached one, so a new shader at the same address would otherwise
            // be taken for already set.
            if (S.vertexShader == object) S.vertexShader = nullptr;
            D3D11_ReleaseVertexShader(static_cast<ID3D11VertexShader*>(object));
            break;
        case 1:
            if (S.pixelShader == object) S.pixelShader = nullptr;
            D3D11_ReleasePixelShader(static_cast<ID3D11PixelShader*>(object));
            break;
        case 2:
            if (S.geometryShader == object) S.geometryShader = nullptr;
            D3D11_ReleaseGeometryShader(static_cast<ID3D11GeometryShader*>(object));
            break;
        default: return 0;
        }
    }
    PutObject<void>(shader->backEnd, nullptr);
    return 0;
}

int G_D3D11_ResetShaderState() {
    // Sets two flags and leaves the work to later, so it needs no device.
    S.shaderChoiceDirty = 1;
    S.prepareNeeded = 1;
    return 0;
}

// ---- Shadow maps.

int CreateShadowMapD3D11(ShadowMapHandleData* shadowMap, void* async) {
    // Makes a depth texture with its view, then a colour texture with a target and a shader view.
    // A failure returns at once and leaves the finished objects in the block, where
    // G_D3D11_ReleaseShadowMap finds them.
    if (shadowMap == nullptr || NoDevice()) return -1;
    D3D11ShadowMapObjects* o = ShadowObjects(shadowMap);
    const DXGI_FORMAT format = TextureFormatTable[o->floatFormat != 0 ? 43 : 42];
    // The format table holds unknown for formats that are not usable, so this stops before
    // anything is created.
    if (format == DXGI_FORMAT_UNKNOWN) {
        LogWideText(u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    const int w = shadowMap->width, h = shadowMap->height;
    if (w <= 0 || h <= 0) return -1;
    // The rows stand for 16, 24 and 32 bits; the clamp keeps an index outside 0 to 2 from reading
    // past the table.
    const D3D11DepthFormatRow& row = DepthFormatTable[std::clamp(o->depthRow, 0, 2)];
    if (o->depth == nullptr) {
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = UINT(w);
        desc.Height = UINT(h);
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = row.texture;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        // Bound for depth testing only. Shaders read the shadow map from the colour texture below.
        desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
        if (QueueOrCreateTexture2D(&desc, nullptr, &o->depth, async) != S_OK || o->depth == nullptr) {
            o->depth = nullptr;
            LogWideText(u"シャドウマップ用深度バッファテクスチャの作成に失敗しました\n");
            return -1;
        }
        D3D11_DEPTH_STENCIL_VIEW_DESC view = {};
        view.Format = row.depthView;
        view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
        if (D3D11_CreateDepthStencilView(o->depth, &view, &o->depthView, async) != S_OK || o->depthView == nullptr) {
            o->depthView = nullptr;
            LogWideText(u"シャドウマップ用深度ステンシルビューの作成に失敗しました\n");
            return -1;
        }
    }
    if (o->texture == nullptr) {
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = UINT(w);
        desc.Height = UINT(h);
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = format;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        // Both bindings are needed: the map is first drawn into as a render target and later read
        // as a texture. Its size equals the depth texture's, as Direct3D 11 requires of a target
        // and depth view used together.
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
        if (QueueOrCreateTexture2D(&desc, nullptr, &o->texture, async) != S_OK || o->texture == nullptr) {
            o->texture = nullptr;
            LogWideText(u"シャドウマップ用テクスチャの作成に失敗しました\n");
            return -1;
        }
        D3D11_RENDER_TARGET_VIEW_DESC target = {};
        target.Format = format;
        target.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        if (D3D11_CreateRenderTargetView(o->texture, &target, &o->target, async) != S_OK || o->target == nullptr) {
            o->target = nullptr;
            LogFormatWide(u"シャドウマップ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                          int(format), w, h);
            return -1;
        }
        D3D11_SHADER_RESOURCE_VIEW_DESC view = {};
        view.Format = format;
        view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        view.MipLevels = 1;
        if (D3D11_CreateShaderResourceView(o->texture, &view, &o->view, async) != S_OK || o->view == nullptr) {
            o->view = nullptr;
            LogFormatWide(u"シャドウマップ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                          int(format), w, h);
            return -1;
        }
    }
    return 0;
}

int G_D3D11_SetShadowMapParams() {
    if (NoDevice()) return -1;
    // A missing record is refused before the flush, so a failed call does not break up the batch.
    float* f = ConstantFloats(S.shadowConstants);
    if (f == nullptr) return -1;
    Flush();
    for (int k = 0; k < 3; ++k) {
        // Each map has 8 floats, so map 2 starts at float 16 and the three fill the 96-byte
        // record. Floats 5 to 7 of a group are left as they are.
        float* slot = f + 8 * k;
        const int handle = GraphicsDrawState.shadowMaps[k];
        const ShadowMapHandleData* map = handle > 0 ? GetShadowMapEntry(handle) : nullptr;
        // An empty slot, or a handle without an entry, gets 1 and 0 in place of a map's own
        // values.
        slot[0] = map != nullptr ? map->params[0] : 1.0f;
        slot[1] = map != nullptr ? map->params[1] : 0.0f;
        // Which light casts into which map is not kept per light yet: every
        // active light counts for every map.
        slot[2] = slot[3] = slot[4] = 1.0f;
    }
    S.shadowConstants->changed = 1;
    return 0;
}

int G_D3D11_SetShadowMapMatrices() {
    if (NoDevice()) return -1;
    float* f = ConstantFloats(S.textureConstants);
    if (f == nullptr) return -1;
    Flush();
    for (int k = 0; k < 3; ++k) {
        // Each matrix takes 16 floats, so the three use the first 48 of the record's 72.
        float* rows = f + 16 * k;
        const int handle = GraphicsDrawState.shadowMaps[k];
        const ShadowMapHandleData* map = handle > 0 ? GetShadowMapEntry(handle) : nullptr;
        // Stored transposed: m[3][0] lands in rows[3]. Without a map each row is 0 0 0 -1, so a
        // point whose w is 1 comes out as -1 in all four components, whatever its position.
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                rows[4 * j + i] = map != nullptr ? map->viewProjection.m[i][j] : (i == 3 ? -1.0f : 0.0f);
    }
    S.textureConstants->changed = 1;
    return 0;
}

int G_D3D11_ReleaseShadowMap(ShadowMapHandleData* shadowMap) {
    if (shadowMap == nullptr) return -1;
    D3D11ShadowMapObjects* o = ShadowObjects(shadowMap);
    // The order does not matter, since a Direct3D view holds its own reference to its texture.
    // Null members are skipped, which covers a map that was only partly created.
    if (o->texture != nullptr) D3D11_ReleaseTexture2D(o->texture);
    if (o->view != nullptr) D3D11_ReleaseShaderResourceView(o->view);
    if (o->target != nullptr) D3D11_ReleaseRenderTargetView(o->target);
    if (o->depth != nullptr) D3D11_ReleaseTexture2D(o->depth);
    if (o->depthView != nullptr) D3D11_ReleaseDepthStencilView(o->depthView);
    o->texture = nullptr;
    o->view = nullptr;
    o->target = nullptr;
    o->depth = nullptr;
    o->depthView = nullptr;
    return 0;
}

// ---- Draw state.

int G_D3D11_ResetDrawState() {
    if (NoDevice()) return -1;
    // Order matters: applyAll is raised for the blend setting and the draw preparation, so that
    // tests for unchanged values, like the one in G_D3D11_SetFogMode, do not cut them short. It is
    // lowered at the end; left at 1, a repeated fog mode would flush the batch each time.
    G_D3D11_State_ReapplyAll();
    S.applyAll = 1;
    G_D3D11_State_SetBlendModeSetting(S.blendMode, S.alphaTest16, S.useAlphaBlend);
    PrepareD3D11Draw(0);
    S.applyAll = 0;
    return 0;
}

}  // namespace VoDov
