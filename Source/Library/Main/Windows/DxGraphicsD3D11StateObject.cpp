/*
 * Turns the blend, depth-stencil, rasterizer and sampler settings held in D3D11DeviceState into
 * Direct3D 11 state objects and binds them. An apply function runs when its dirty flag or applyAll
 * is set: it lets go of the object it held, finds the cache slot for the settings, fills that slot
 * if it is empty, and binds the result. Settings without a slot get a one-off object, released
 * when the next one replaces it, while cached objects live until the release functions run.
 * G_D3D11_ApplyPendingStates does this for the dirty kinds, then uploads changed constant buffers.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D11StateObject.h"

#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"

#include <cstring>
#include <iterator>

namespace VoDov {

using namespace Platform;

namespace {
// The values are those of D3D11_BLEND, because MakeD3D11BlendDesc casts the table's numbers
// straight to that type.
enum : int32_t { ZERO = 1, ONE = 2, SRC_COLOR = 3, INV_SRC_COLOR = 4, SRC_ALPHA = 5, INV_SRC_ALPHA = 6,
                 INV_DEST_ALPHA = 8, DEST_COLOR = 9, INV_DEST_COLOR = 10 };
enum : int32_t { ADD = 1, REV_SUBTRACT = 3 };
}  // namespace

// clang-format off
const D3D11BlendRow D3D11BlendTable[32] = {
    {0, 0, ONE, ZERO, ADD, ONE, ZERO, ADD, 15, 1},
    {0, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 15, 1},
    {0, 1, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD, 15, 1},
    {0, 1, INV_DEST_COLOR, ZERO, ADD, INV_DEST_ALPHA, ZERO, ADD, 15, 1},
    {0, 1, ZERO, SRC_COLOR, ADD, ZERO, SRC_ALPHA, ADD, 15, 0},
    {0, 1, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD, 15, 1},
    {0, 0, ONE, ZERO, ADD, ONE, ZERO, ADD, 15, 1},
    {0, 0, ONE, ZERO, ADD, ONE, ZERO, ADD, 15, 1},
    {0, 1, ZERO, ONE, ADD, ZERO, ONE, ADD, 15, 0},
    {0, 1, INV_DEST_COLOR, ZERO, ADD, INV_DEST_ALPHA, ZERO, ADD, 15, 0},
    {2, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 15, 1},
    {1, 1, ZERO, SRC_COLOR, ADD, ZERO, SRC_ALPHA, ADD, 15, 1},
    {3, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 15, 1},
    {3, 1, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD, 15, 1},
    {0, 1, ONE, ZERO, ADD, ONE, ZERO, ADD, 15, 0},
    {0, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 15, 0},
    {0, 1, SRC_ALPHA, ONE, REV_SUBTRACT, SRC_ALPHA, ONE, REV_SUBTRACT, 15, 1},
    {4, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 15, 1},
    {4, 1, ONE, ONE, ADD, ONE, ONE, ADD, 15, 1},
    {4, 1, ONE, ONE, REV_SUBTRACT, ONE, ONE, REV_SUBTRACT, 15, 1},
    {5, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 15, 1},
    {6, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 15, 1},
    {6, 1, ONE, ONE, ADD, ONE, ONE, ADD, 15, 1},
    {0, 1, ZERO, ZERO, ADD, ZERO, ZERO, ADD, 15, 0},
    {0, 1, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 15, 0},
    {0, 1, ONE, ONE, ADD, ZERO, ONE, ADD, 15, 0},
    {0, 1, DEST_COLOR, INV_SRC_ALPHA, ADD, ZERO, ONE, ADD, 15, 0},
    {0, 1, ZERO, INV_SRC_COLOR, ADD, ZERO, INV_SRC_ALPHA, ADD, 15, 0},
    {0, 1, SRC_ALPHA, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 15, 0},
    {0, 1, SRC_ALPHA, ONE, ADD, ONE, ONE, ADD, 15, 0},
    {0, 1, DEST_COLOR, INV_SRC_ALPHA, ADD, INV_SRC_ALPHA, INV_SRC_ALPHA, ADD, 15, 0},
    {0, 1, ONE, INV_SRC_COLOR, ADD, INV_SRC_COLOR, INV_SRC_COLOR, ADD, 15, 0},
};
// clang-format on

namespace {

// For each kind this holds the wanted settings, a dirty flag, the object in use, a one-off flag
// and the cache. A one-off belongs to the in-use pointer; any other object belongs to the cache.
D3D11DeviceStateData& S = D3D11DeviceState;

// The filter codes the sampler cache numbers 0 to 17.
int FilterNumber(UINT filter) {
    // The position in this list, not the code itself, goes into the slot number. Each added code
    // needs another 648 sampler slots (6 x 6 x 6 address modes x 3 anisotropy values).
    static const UINT codes[18] = {0, 1, 4, 5, 16, 17, 20, 21, 85, 128, 129, 132, 133, 144, 145, 148, 149, 213};
    for (int i = 0; i < 18; ++i)
        if (codes[i] == filter) return i;
    return -1;
}

// BOOL is an integer, and a value other than 0 or 1 would push a slot number out of range: a
// DepthEnable of 2 would give at least 36, where the depth-stencil slots end at 35.
bool IsBool(BOOL value) { return value == 0 || value == 1; }

}  // namespace

int GetD3D11SamplerCacheSlot(const D3D11_SAMPLER_DESC& d) {
    const int filter = FilterNumber(d.Filter);
    const int anisotropy = d.MaxAnisotropy == 1 ? 0 : d.MaxAnisotropy == 2 ? 1 : d.MaxAnisotropy == 16 ? 2 : -1;
    // Fields that do not enter the slot number must have one fixed value, or two different
    // samplers would share a slot and the second would get the first one's object.
    if (filter < 0 || anisotropy < 0 || d.MipLODBias != 0.0f || d.ComparisonFunc != D3D11_COMPARISON_ALWAYS ||
        d.MinLOD != -3.4028235e38f || d.MaxLOD != 3.4028235e38f || d.AddressU > 5 || d.AddressV > 5 ||
        d.AddressW > 5)
        return -1;
    for (float c : d.BorderColor)
        if (c != 0.0f) return -1;
    // A mixed-radix number: three anisotropy values, then six modes each for W, V and U, then the
    // filter. Filter code 21 is number 7, so with address mode 1 on every axis and anisotropy 1
    // the slot is 7 x 648 + 108 + 18 + 3 + 0 = 4665. The highest slot is 11663.
    return filter * 648 + int(d.AddressU) * 108 + int(d.AddressV) * 18 + int(d.AddressW) * 3 + anisotropy;
}

int GetD3D11RasterizerCacheSlot(const D3D11_RASTERIZER_DESC& d) {
    if (d.FrontCounterClockwise != 0 || d.DepthBias != 0 || d.DepthBiasClamp != 0.0f ||
        d.SlopeScaledDepthBias != 0.0f || d.ScissorEnable != 0 || d.AntialiasedLineEnable != 0)
        return -1;
    // Outside these ranges the slot would leave the cache: such a description is a one-off.
    if (d.FillMode < 2 || d.FillMode > 3 || d.CullMode < 1 || d.CullMode > 3 || !IsBool(d.DepthClipEnable) ||
        !IsBool(d.MultisampleEnable))
        return -1;
    // Fill mode 3, cull mode 1, depth clip on and multisampling off give 12 + 16 + 2 + 0 = 30. The
    // accepted ranges lead to slots 24 to 63.
    return int(d.FillMode) * 4 + int(d.CullMode) * 16 + d.DepthClipEnable * 2 + d.MultisampleEnable;
}

int GetD3D11DepthStencilCacheSlot(const D3D11_DEPTH_STENCIL_DESC& d) {
    // Stencil settings are not part of the slot number, so each face must have this one setup:
    // always pass, and keep the stencil value (operation 1) on every outcome.
    auto plainFace = [](const D3D11_DEPTH_STENCILOP_DESC& f) {
        return f.StencilFailOp == 1 && f.StencilDepthFailOp == 1 && f.StencilPassOp == 1 &&
               f.StencilFunc == D3D11_COMPARISON_ALWAYS;
    };
    if (d.StencilEnable != 0 || d.StencilReadMask != 255 || d.StencilWriteMask != 255 || !plainFace(d.FrontFace) ||
        !plainFace(d.BackFace))
        return -1;
    if (!IsBool(d.DepthEnable) || d.DepthFunc > 8 || d.DepthWriteMask > 1) return -1;
    // Nine comparison codes, doubled by the write mask and again by the depth test, make slots 0
    // to 35. Test on, writes on and comparison 4 give 18 + 9 + 4 = 31.
    return d.DepthEnable * 18 + (d.DepthWriteMask == 1 ? 9 : 0) + int(d.DepthFunc);
}

D3D11_BLEND_DESC MakeD3D11BlendDesc(int row, int keepDestAlpha) {
    // Zeroing leaves IndependentBlendEnable off, and Direct3D then applies the entry of target 0
    // to every target.
    D3D11_BLEND_DESC d = {};
    // A row the table does not have describes nothing (all zero).
    if (row < 0 || row >= int(std::size(D3D11BlendTable))) return d;
    const D3D11BlendRow& r = D3D11BlendTable[row];
    for (D3D11_RENDER_TARGET_BLEND_DESC& t : d.RenderTarget) {
        t.BlendEnable = r.enable;
        t.SrcBlend = static_cast<D3D11_BLEND>(r.source);
        t.DestBlend = static_cast<D3D11_BLEND>(r.destination);
        t.BlendOp = static_cast<D3D11_BLEND_OP>(r.operation);
        t.SrcBlendAlpha = static_cast<D3D11_BLEND>(r.sourceAlpha);
        t.DestBlendAlpha = static_cast<D3D11_BLEND>(r.destinationAlpha);
        t.BlendOpAlpha = static_cast<D3D11_BLEND_OP>(r.alphaOperation);
        t.RenderTargetWriteMask = static_cast<BYTE>(r.writeMask);
        // With blending on, the alpha result becomes source x 0 + target x 1, so the target keeps
        // its alpha while colour still follows the row.
        if (keepDestAlpha != 0) {
            t.SrcBlendAlpha = static_cast<D3D11_BLEND>(ZERO);
            t.DestBlendAlpha = static_cast<D3D11_BLEND>(ONE);
            t.BlendOpAlpha = static_cast<D3D11_BLEND_OP>(ADD);
        }
    }
    return d;
}

// Returns 0 when the state was bound or nothing was due, and -1 when creation failed, in which
// case nothing new is bound. The dirty flag is cleared first, so a failure is retried only once
// the flag or applyAll is set.
int G_D3D11_ApplyBlendState() {
    if (S.blendDirty == 0 && S.applyAll == 0) return 0;
    S.blendDirty = 0;
    if (S.blend != nullptr) {
        // Only a one-off is released here. A cached object still belongs to its slot, and
        // releasing it would leave a dangling pointer there.
        if (S.blendOneOff != 0) D3D11_ReleaseBlendState(S.blend);
        S.blend = nullptr;
    }
    S.blendOneOff = 0;
    // An index outside the table selects userBlendDesc, which has no slot and is built anew
    // whenever it is applied.
    if (S.blendIndex < 0 || S.blendIndex > 31) {
        if (D3D11_CreateBlendState(&S.userBlendDesc, &S.blend) != S_OK) {
            S.blend = nullptr;
            LogWideText(u"ID3D11BlendState の作成に失敗しました　箇所１\n");
            return -1;
        }
        S.blendOneOff = 1;
    } else {
        // Two slots per row, the odd one for keeping the target's alpha: row 1 has slots 2 and 3,
        // row 31 ends at 63.
        const int slot = S.blendIndex * 2 + (S.blendKeepDestAlpha != 0 ? 1 : 0);
        if (S.blendCache[slot] == nullptr) {
            const D3D11_BLEND_DESC desc = MakeD3D11BlendDesc(S.blendIndex, S.blendKeepDestAlpha);
            if (D3D11_CreateBlendState(&desc, &S.blendCache[slot]) != S_OK) {
                // Null marks the slot as empty, so a later call tries the creation again.
                S.blendCache[slot] = nullptr;
                LogWideText(u"ID3D11BlendState の作成に失敗しました　箇所２\n");
                return -1;
            }
        }
        S.blend = S.blendCache[slot];
    }
    const float factor[4] = {0, 0, 0, 0};
    D3D11_OMSetBlendState(S.blend, factor, 0xFFFFFFFFu);
    return 0;
}

int G_D3D11_ApplyDepthStencilState() {
    if (S.depthStencilDirty == 0 && S.applyAll == 0) return 0;
    S.depthStencilDirty = 0;
    if (S.depthStencil != nullptr) {
        if (S.depthStencilOneOff != 0) D3D11_ReleaseDepthStencilState(S.depthStencil);
        S.depthStencil = nullptr;
    }
    S.depthStencilOneOff = 0;
    const int slot = GetD3D11DepthStencilCacheSlot(S.depthStencilDesc);
    if (slot < 0) {
        if (D3D11_CreateDepthStencilState(&S.depthStencilDesc, &S.depthStencil) != S_OK) {
            S.depthStencil = nullptr;
            LogWideText(u"ID3D11DepthStencilState の作成に失敗しました　箇所１\n");
            return -1;
        }
        S.depthStencilOneOff = 1;
    } else {
        if (S.depthStencilCache[slot] == nullptr &&
            D3D11_CreateDepthStencilState(&S.depthStencilDesc, &S.depthStencilCache[slot]) != S_OK) {
            S.depthStencilCache[slot] = nullptr;
            LogWideText(u"ID3D11DepthStencilState の作成に失敗しました　箇所２\n");
            return -1;
        }
        S.depthStencil = S.depthStencilCache[slot];
    }
    // Cached states have the stencil test off, so the reference value 0 can matter only to
    // one-offs.
    D3D11_OMSetDepthStencilState(S.depthStencil, 0);
    return 0;
}

int G_D3D11_ApplyRasterizerState() {
    if (S.rasterizerDirty == 0 && S.applyAll == 0) return 0;
    S.rasterizerDirty = 0;
    if (S.rasterizer != nullptr) {
        if (S.rasterizerOneOff != 0) D3D11_ReleaseRasterizerState(S.rasterizer);
        S.rasterizer = nullptr;
    }
    S.rasterizerOneOff = 0;
    const int slot = GetD3D11RasterizerCacheSlot(S.rasterizerDesc);
    if (slot < 0) {
        if (D3D11_CreateRasterizerState(&S.rasterizerDesc, &S.rasterizer) != S_OK) {
            S.rasterizer = nullptr;
            LogWideText(u"ID3D11RasterizerState の作成に失敗しました　箇所１\n");
            return -1;
        }
        S.rasterizerOneOff = 1;
    } else {
        if (S.rasterizerCache[slot] == nullptr &&
            D3D11_CreateRasterizerState(&S.rasterizerDesc, &S.rasterizerCache[slot]) != S_OK) {
            S.rasterizerCache[slot] = nullptr;
            LogWideText(u"ID3D11RasterizerState の作成に失敗しました　箇所２\n");
            return -1;
        }
        S.rasterizer = S.rasterizerCache[slot];
    }
    D3D11_RSSetState(S.rasterizer);
    return 0;
}

// Neighbouring rebuilt samplers are bound with one call. With slots 0, 1 and 3 dirty, 0 and 1 go
// together and 3 goes alone; an unchanged slot ends a run.
int G_D3D11_ApplySamplerStates() {
    if (S.samplersDirty == 0 && S.applyAll == 0) return 0;
    S.samplersDirty = 0;
    int runStart = -1;
    auto closeRun = [&](int end) {
        if (runStart < 0) return;
        D3D11_PSSetSamplers(UINT(runStart), UINT(end - runStart), &S.sampler[runStart]);
        runStart = -1;
    };
    for (int i = 0; i < D3D11SamplerSlots; ++i) {
        if (S.samplerDirty[i] == 0 && S.applyAll == 0) {
            closeRun(i);
            continue;
        }
        S.samplerDirty[i] = 0;
        if (S.sampler[i] != nullptr) {
            if (S.samplerOneOff[i] != 0) D3D11_ReleaseSamplerState(S.sampler[i]);
            S.sampler[i] = nullptr;
        }
        S.samplerOneOff[i] = 0;
        const int slot = GetD3D11SamplerCacheSlot(S.samplerDesc[i]);
        if (slot < 0) {
            if (D3D11_CreateSamplerState(&S.samplerDesc[i], &S.sampler[i]) != S_OK) {
                S.sampler[i] = nullptr;
                LogWideText(u"ID3D11SamplerState の作成に失敗しました　箇所１\n");
                // The samplers rebuilt before this one are already marked up to date, so they must
                // be bound before leaving.
                closeRun(i);
                return -1;
            }
            S.samplerOneOff[i] = 1;
        } else {
            if (S.samplerCache[slot] == nullptr &&
                D3D11_CreateSamplerState(&S.samplerDesc[i], &S.samplerCache[slot]) != S_OK) {
                S.samplerCache[slot] = nullptr;
                LogWideText(u"ID3D11SamplerState の作成に失敗しました　箇所２\n");
                closeRun(i);
                return -1;
            }
            S.sampler[i] = S.samplerCache[slot];
        }
        if (runStart < 0) runStart = i;
    }
    closeRun(D3D11SamplerSlots);
    return 0;
}

// A failure in one kind turns the result into -1 but stops neither the other kinds nor the
// constant uploads.
int G_D3D11_ApplyPendingStates() {
    int result = 0;
    if (S.samplersDirty != 0 && G_D3D11_ApplySamplerStates() != 0) result = -1;
    if (S.rasterizerDirty != 0 && G_D3D11_ApplyRasterizerState() != 0) result = -1;
    if (S.depthStencilDirty != 0 && G_D3D11_ApplyDepthStencilState() != 0) result = -1;
    if (S.blendDirty != 0 && G_D3D11_ApplyBlendState() != 0) result = -1;
    D3D11ConstantBuffer* const records[7] = {S.commonConstants, S.transformConstants, S.textureConstants,
                                              S.modelConstants,  S.pixelConstants,     S.shadowConstants,
                                              S.pixelModelConstants};
    for (D3D11ConstantBuffer* record : records)
        if (record != nullptr) UploadConstantBufferIfChanged(record);
    return result;
}

int G_D3D11_ApplyPendingStatesForModel() {
    G_D3D11_ApplyPendingStates();
    return 0;
}

namespace {
template <class T, class Release>
void ReleaseKind(int32_t& dirty, T*& bound, int32_t& oneOff, T** cache, int cacheSize, Release release) {
    dirty = 0;
    // A cached object is released by the loop below; releasing it here too would drop its
    // reference twice.
    if (bound != nullptr && oneOff != 0) release(bound);
    bound = nullptr;
    oneOff = 0;
    for (int i = 0; i < cacheSize; ++i) {
        if (cache[i] == nullptr) continue;
        release(cache[i]);
        cache[i] = nullptr;
    }
}
}  // namespace

int G_D3D11_ReleaseBlendStates() {
    ReleaseKind(S.blendDirty, S.blend, S.blendOneOff, S.blendCache, D3D11BlendCacheSize, D3D11_ReleaseBlendState);
    return 0;
}
int G_D3D11_ReleaseDepthStencilStates() {
    ReleaseKind(S.depthStencilDirty, S.depthStencil, S.depthStencilOneOff, S.depthStencilCache,
                D3D11DepthStencilCacheSize, D3D11_ReleaseDepthStencilState);
    return 0;
}
int G_D3D11_ReleaseRasterizerStates() {
    ReleaseKind(S.rasterizerDirty, S.rasterizer, S.rasterizerOneOff, S.rasterizerCache, D3D11RasterizerCacheSize,
                D3D11_ReleaseRasterizerState);
    return 0;
}
// Several sampler slots may point at the same cached object, so the first loop releases only
// one-offs and the second releases each cached object once.
int G_D3D11_ReleaseSamplerStates() {
    S.samplersDirty = 0;
    for (int i = 0; i < D3D11SamplerSlots; ++i) {
        S.samplerDirty[i] = 0;
        if (S.sampler[i] != nullptr && S.samplerOneOff[i] != 0) D3D11_ReleaseSamplerState(S.sampler[i]);
        S.sampler[i] = nullptr;
        S.samplerOneOff[i] = 0;
    }
    for (ID3D11SamplerState*& cached : S.samplerCache) {
        if (cached == nullptr) continue;
        D3D11_ReleaseSamplerState(cached);
        cached = nullptr;
    }
    return 0;
}

}  // namespace VoDov
