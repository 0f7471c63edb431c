/*
 * Keeps a processor-side copy of the Direct3D 11 pipeline state and of the shader constants, and
 * passes changes on to the device. A typical setter checks that a context exists, compares the
 * request with the copy, draws what was batched under the old value, stores the new one, and then
 * either calls the context or leaves dirty flags for a later step. Constant values go into memory
 * records that are marked changed and uploaded afterwards. The setters share D3D11DeviceState,
 * whose applyAll flag turns the early returns off while G_D3D11_State_ReapplyAll plays the copy
 * back to the device.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"

#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11StateObject.h"

#include <cmath>
#include <cstring>

namespace VoDov {

using namespace Platform;

// The one copy the setters compare against. Textures, views, shaders and buffers are kept as plain
// pointers with no reference added here, so their owners must keep them alive while they are
// recorded.
D3D11DeviceStateData D3D11DeviceState = {};

// Drops the recorded pointers without releasing them. Zero then counts as a cached value: after a
// reset, setting lighting to 0 matches the copy and returns early unless applyAll is raised.
void ResetD3D11DeviceState() { std::memset(&D3D11DeviceState, 0, sizeof D3D11DeviceState); }

namespace {

D3D11DeviceStateData& S = D3D11DeviceState;

// Tested at the start of the setters, before the state copy is touched, so a call made while there
// is no device fails with -1 and leaves the copy as it was.
bool NoContext() { return GD3D11.Context == nullptr; }
// The early return: the value is cached and apply-all is lowered.
bool Same(bool equal) { return equal && S.applyAll == 0; }
// Draws what was batched under the old state, then the pending model work.
void FlushBefore() {
    // Must run before a setter stores its new value. Vertices still in the batch were added under
    // the old state and would otherwise be drawn with the new one.
    FlushD3D11Vertices(-1, nullptr);
    FlushPendingModelData();
}
// Raises the flag that tells the drawing side its state must be prepared again. Nothing in these
// setters lowers it, so several changes in a row cost one flag.
void Prepare() { S.prepareNeeded = 1; }

// A buffer's memory copy as floats (a scratch area while the buffer does not
// exist, so that setters need not test), marked changed.
float* Floats(D3D11ConstantBuffer* record) {
    // One area of 648 floats shared by whichever records are missing. Values written here are
    // lost, and an offset used by a setter has to stay inside it; the highest used below is 191.
    static float scratch[2592 / 4];
    if (record == nullptr) return scratch;
    record->changed = 1;
    return static_cast<float*>(record->data);
}
// The same memory seen as integers, for constants the shader reads as int rather than float. It
// marks the record changed just as Floats does.
int32_t* Words(D3D11ConstantBuffer* record) { return reinterpret_cast<int32_t*>(Floats(record)); }

// Stored transposed: the first four floats are the caller's first column.
void PutColumns(float* to, const float m[4][4], int columns) {
    // With columns set to 3 the last column is left out, which suits matrices whose fourth column
    // is 0, 0, 0, 1. The translation m[3][0] lands in to[3], at the end of the first group of
    // four.
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < 4; ++r) to[c * 4 + r] = m[r][c];
}

// Each part is four floats, so index 1 starts at byte 16. The order in the material is diffuse 0,
// ambient 1, specular 2, emissive 3, with the power after them at byte 64.
const float* MaterialPart(int index) { return reinterpret_cast<const float*>(S.material) + index * 4; }

// Light ambient times material ambient for the lights in use, then the scene
// ambient term.
void UpdateLightColours() {
    // The common buffer holds six lights of 28 floats each (0-167), then the material (168-183),
    // with the scene ambient term at 176-179, then fog (184-191). Writers of this buffer depend on
    // that layout.
    float* common = Floats(S.commonConstants);
    const float* materialAmbient = MaterialPart(1);
    const float* emissive = MaterialPart(3);
    for (int i = 0; i <= S.highestLight && i < 6; ++i) {
        // A light that is off keeps whatever ambient value its block has. Switching it on runs
        // this method again, so the product is correct by the time the light counts.
        if (S.lightEnable[i] == 0) continue;
        LightParams light;
        std::memcpy(&light, S.lights[i], sizeof light);
        for (int k = 0; k < 4; ++k) common[i * 28 + 20 + k] = light.ambient[k] * materialAmbient[k];
    }
    // For a scene ambient of 0.2, a material ambient of 0.5 and an emissive of 0.1 the stored
    // channel is 0.2 * 0.5 + 0.1 = 0.2. The term does not depend on any light being on.
    for (int k = 0; k < 4; ++k) common[176 + k] = S.ambientColor[k] * materialAmbient[k] + emissive[k];
}

// Position (a point) and direction into view space by the view matrix given.
void PutLightPlacement(int index, const float view[4][4]) {
    // Works from the light as the caller gave it, not from the block in the buffer, so it can be
    // repeated for each new view matrix without transforming a value twice.
    LightParams light;
    std::memcpy(&light, S.lights[index], sizeof light);
    float* f = Floats(S.commonConstants) + index * 28;
    const float p[3] = {light.position.x, light.position.y, light.position.z};
    const float d[3] = {light.direction.x, light.direction.y, light.direction.z};
    for (int c = 0; c < 3; ++c) {
        // The translation row view[3] is added for the position alone. With a view that only moves
        // by (0, 0, 10), a light at (1, 2, 3) goes to (1, 2, 13) while its direction stays the
        // same. The fourth float of each group is left alone because it holds the squared range or
        // the falloff.
        f[4 + c] = p[0] * view[0][c] + p[1] * view[1][c] + p[2] * view[2][c] + view[3][c];
        f[8 + c] = d[0] * view[0][c] + d[1] * view[1][c] + d[2] * view[2][c];
    }
}

// Rebuilds the four fog values from the stored start, end and density, so these must be stored
// before the call. The first two make a linear factor, f[184] + distance * f[185]: for start 100
// and end 300 they are 1.5 and -0.005, which gives 1 at 100, 0.5 at 200 and 0 at 300.
void PutFogConstants() {
    float* f = Floats(S.commonConstants);
    f[184] = S.fogEnd / (S.fogEnd - S.fogStart);
    f[185] = -1.0f / (S.fogEnd - S.fogStart);
    f[186] = S.fogDensity;
    // The base e, placed next to the density for fog that falls off exponentially.
    f[187] = 2.7182817f;
}

// ---- Sampler setters: all samplers (negative index) or one.
template <class Differs, class Store>
int SetSamplers(int sampler, Differs differs, Store store) {
    // Looks for a first difference before flushing, so a request that changes no sampler costs no
    // draw call. The flush then happens once for the whole set, ahead of the first store.
    if (sampler < 0) {
        bool any = S.applyAll != 0;
        for (int i = 0; i < D3D11SamplerSlots && !any; ++i) any = differs(i);
        if (!any) return 0;
        FlushBefore();
        for (int i = 0; i < D3D11SamplerSlots; ++i) {
            // Samplers that already hold the value are not marked dirty, unless everything is
            // being applied again.
            if (S.applyAll == 0 && !differs(i)) continue;
            store(i);
            S.samplerDirty[i] = 1;
            S.samplersDirty = 1;
        }
        Prepare();
        return 0;
    }
    // The index is used as it comes, so callers must have refused values of D3D11SamplerSlots or
    // more.
    if (Same(!differs(sampler))) return 0;
    FlushBefore();
    store(sampler);
    S.samplerDirty[sampler] = 1;
    S.samplersDirty = 1;
    Prepare();
    return 0;
}

int SetAddressAxis(int axis, int mode, int sampler) {
    if (NoContext()) return -1;
    if (sampler < -1 || sampler >= D3D11SamplerSlots) return -1;
    // Gives a reference to the field of the chosen axis, so one piece of code serves both the
    // comparison and the store. Axis 0 is U, 1 is V and any other value is W.
    auto field = [axis](int i) -> D3D11_TEXTURE_ADDRESS_MODE& {
        D3D11_SAMPLER_DESC& d = S.samplerDesc[i];
        return axis == 0 ? d.AddressU : axis == 1 ? d.AddressV : d.AddressW;
    };
    return SetSamplers(
        sampler, [&](int i) { return field(i) != static_cast<D3D11_TEXTURE_ADDRESS_MODE>(mode); },
        [&](int i) { field(i) = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(mode); });
}

int SetConstantBuffers(bool pixel, int first, int count, ID3D11Buffer* const* buffers) {
    if (NoContext()) return -1;
    // Compared as room left after first: first + count near the int limit must not wrap.
    if (first < 0 || count < 0 || count > D3D11ConstantSlots - first) return -1;
    if (count == 0) return 0;
    // Vertex and pixel stages have separate slots on the device and therefore separate copies
    // here.
    ID3D11Buffer** slots = pixel ? S.psConstantBuffers : S.vsConstantBuffers;
    bool equal = true;
    for (int i = 0; i < count; ++i)
        if (slots[first + i] != buffers[i]) equal = false;
    // The range is compared as a whole: one differing slot sends all of them again. Nothing is
    // flushed and no preparation is asked for.
    if (Same(equal)) return 0;
    if (pixel)
        D3D11_PSSetConstantBuffers(UINT(first), UINT(count), buffers);
    else
        D3D11_VSSetConstantBuffers(UINT(first), UINT(count), buffers);
    for (int i = 0; i < count; ++i) slots[first + i] = buffers[i];
    return 0;
}

// Common body for flags that are just remembered and have no constant or description of their own
// to update. The field is passed by reference and must belong to the shared state.
int SetFlag(int32_t& field, int flag, bool prepare) {
    if (NoContext()) return -1;
    if (Same(field == flag)) return 0;
    FlushBefore();
    field = flag;
    if (prepare) Prepare();
    return 0;
}

}  // namespace

// ---- State kept for the state objects.
int G_D3D11_State_SetBlendMode(int blendIndex, int keepDestAlpha) {
    if (NoContext()) return -1;
    // The blend cache has rows 0-31 and the user description (-1).
    if (blendIndex < -1 || blendIndex > 31) return -1;
    // The index and the destination-alpha choice are compared together because both take part in
    // choosing the blend object.
    if (Same(S.blendIndex == blendIndex && S.blendKeepDestAlpha == keepDestAlpha)) return 0;
    FlushBefore();
    S.blendIndex = blendIndex;
    S.blendKeepDestAlpha = keepDestAlpha;
    S.blendDirty = 1;
    Prepare();
    return 0;
}

int G_D3D11_State_SetCullMode(int cullCode) {
    if (NoContext()) return -1;
    // Code 1 culls back faces, 2 culls front faces, and any other code turns culling off.
    // G_D3D11_State_ReapplyAll has to turn the stored mode back into these codes.
    const D3D11_CULL_MODE mode = cullCode == 1 ? D3D11_CULL_BACK : cullCode == 2 ? D3D11_CULL_FRONT : D3D11_CULL_NONE;
    if (Same(S.rasterizerDesc.CullMode == mode)) return 0;
    FlushBefore();
    S.rasterizerDesc.CullMode = mode;
    S.rasterizerDirty = 1;
    Prepare();
    return 0;
}

int G_D3D11_State_SetFillMode(int fillMode) {
    if (NoContext()) return -1;
    if (Same(S.rasterizerDesc.FillMode == static_cast<D3D11_FILL_MODE>(fillMode))) return 0;
    FlushBefore();
    // The description is edited in memory; rasterizerDirty leaves it to a later step to find or
    // create the state object, so fill, cull and bias changes can share one.
    S.rasterizerDesc.FillMode = static_cast<D3D11_FILL_MODE>(fillMode);
    S.rasterizerDirty = 1;
    Prepare();
    return 0;
}

int G_D3D11_State_SetDepthBias(int bias) {
    if (NoContext()) return -1;
    if (Same(S.rasterizerDesc.DepthBias == bias)) return 0;
    FlushBefore();
    S.rasterizerDesc.DepthBias = bias;
    S.rasterizerDirty = 1;
    Prepare();
    return 0;
}

int G_D3D11_State_SetDepthEnable(int flag) {
    if (NoContext()) return -1;
    if (Same(S.depthStencilDesc.DepthEnable == flag)) return 0;
    FlushBefore();
    S.depthStencilDesc.DepthEnable = flag;
    S.depthStencilDirty = 1;
    Prepare();
    return 0;
}

int G_D3D11_State_SetDepthWriteEnable(int flag) {
    if (NoContext()) return -1;
    // Takes any non-zero flag as write-enabled. The mask constants are 0 for ZERO and 1 for ALL,
    // so the stored mask can itself be passed back in as the flag.
    const D3D11_DEPTH_WRITE_MASK mask = flag != 0 ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
    if (Same(S.depthStencilDesc.DepthWriteMask == mask)) return 0;
    FlushBefore();
    S.depthStencilDesc.DepthWriteMask = mask;
    S.depthStencilDirty = 1;
    Prepare();
    return 0;
}

int G_D3D11_State_SetDepthFunc(int function) {
    if (NoContext()) return -1;
    if (Same(S.depthStencilDesc.DepthFunc == static_cast<D3D11_COMPARISON_FUNC>(function))) return 0;
    FlushBefore();
    // The number is used directly as a D3D11_COMPARISON_FUNC, so callers must pass that
    // enumeration's values.
    S.depthStencilDesc.DepthFunc = static_cast<D3D11_COMPARISON_FUNC>(function);
    S.depthStencilDirty = 1;
    Prepare();
    return 0;
}

int G_D3D11_State_SetSampleFilter(int filter, int sampler) {
    if (NoContext()) return -1;
    // A sampler number past the end is ignored and reported as success, whereas the address
    // setters answer -1 for it.
    if (sampler >= D3D11SamplerSlots) return 0;
    if (sampler < 0) {
        if (filter == 0 || filter == 21 || filter == 85) S.drawMode = -1;
    } else {
        // One sampler now has its own filter, so no single draw mode describes them all. The value
        // -1 makes the next SetDrawMode call do its work instead of matching the cache.
        S.drawMode = -1;
    }
    const auto wanted = static_cast<D3D11_FILTER>(filter);
    return SetSamplers(
        sampler, [&](int i) { return S.samplerDesc[i].Filter != wanted; }, [&](int i) { S.samplerDesc[i].Filter = wanted; });
}

int G_D3D11_State_SetTextureAddressU(int mode, int sampler) { return SetAddressAxis(0, mode, sampler); }
int G_D3D11_State_SetTextureAddressV(int mode, int sampler) { return SetAddressAxis(1, mode, sampler); }
int G_D3D11_State_SetTextureAddressW(int mode, int sampler) { return SetAddressAxis(2, mode, sampler); }

int G_D3D11_State_SetTextureAddress(int mode, int sampler) {
    if (NoContext()) return -1;
    if (sampler >= D3D11SamplerSlots) return -1;
    const auto m = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(mode);
    return SetSamplers(
        sampler,
        [&](int i) {
            const D3D11_SAMPLER_DESC& d = S.samplerDesc[i];
            // One differing axis is enough to store all three, and the batch is flushed once
            // rather than once per axis.
            return d.AddressU != m || d.AddressV != m || d.AddressW != m;
        },
        [&](int i) { S.samplerDesc[i].AddressU = S.samplerDesc[i].AddressV = S.samplerDesc[i].AddressW = m; });
}

int G_D3D11_State_SetTextureAddressUVW(int modeU, int modeV, int modeW, int sampler) {
    // The three calls apply the same checks, so a missing context or a bad sampler number already
    // fails at U, before any axis has changed.
    if (G_D3D11_State_SetTextureAddressU(modeU, sampler) != 0) return -1;
    if (G_D3D11_State_SetTextureAddressV(modeV, sampler) != 0) return -1;
    if (G_D3D11_State_SetTextureAddressW(modeW, sampler) != 0) return -1;
    return 0;
}

int G_D3D11_State_SetMaxAnisotropy(int anisotropy, int sampler) {
    if (NoContext()) return -1;
    if (sampler >= D3D11SamplerSlots) return 0;
    // Direct3D 11 accepts 1 to 16, so 0 becomes 1 and 40 becomes 16. The comparison below uses the
    // limited value, so asking for 40 after 16 changes nothing.
    const UINT value = UINT(anisotropy < 1 ? 1 : anisotropy > 16 ? 16 : anisotropy);
    if (sampler < 0) {
        // The remembered value stands for all samplers being equal, which lets a repeated call
        // skip the loop over them.
        if (Same(S.maxAnisotropy == int32_t(value))) return 0;
        S.maxAnisotropy = int32_t(value);
    } else {
        // Setting one sampler ends that equality. No limited value can be -1, so the next call for
        // all samplers is compared slot by slot again.
        S.maxAnisotropy = -1;
    }
    return SetSamplers(
        sampler, [&](int i) { return S.samplerDesc[i].MaxAnisotropy != value; },
        [&](int i) { S.samplerDesc[i].MaxAnisotropy = value; });
}

int G_D3D11_State_SetDrawMode(int mode) {
    if (NoContext()) return -1;
    if (Same(S.drawMode == mode)) return 0;
    if (S.applyAll == 0) FlushBefore();
    int filter = 0;
    // The numbers are D3D11_FILTER values: 0 is point sampling, 21 linear and 85 anisotropic. Any
    // other mode is refused before a filter is touched.
    switch (mode) {
    case 0: filter = 0; break;
    case 1: filter = 21; break;
    case 2: filter = 85; break;
    default: return -1;
    }
    G_D3D11_State_SetSampleFilter(filter, -1);
    // Must come after the filter call, because that call sets drawMode to -1 for each of these
    // three filters.
    S.drawMode = mode;
    Prepare();
    return 0;
}

int G_D3D11_State_ApplyBaseState() {
    if (NoContext()) return -1;
    FlushBefore();
    // Hull, domain and compute stages are emptied so that a shader bound there by other code using
    // the same context cannot take part in these draws.
    D3D11_HSSetShader(nullptr, nullptr, 0);
    D3D11_DSSetShader(nullptr, nullptr, 0);
    D3D11_CSSetShader(nullptr, nullptr, 0);
    G_D3D11_ApplySamplerStates();
    G_D3D11_ApplyRasterizerState();
    G_D3D11_ApplyDepthStencilState();
    G_D3D11_ApplyBlendState();
    return 0;
}

// ---- Values sent at once.
int G_D3D11_State_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
    if (NoContext()) return -1;
    if (Same(S.topology == topology)) return 0;
    // From here to the constant-buffer setters, most values go to the context immediately.
    // Topology, layout, buffers and shaders are sent without flushing the batch first.
    S.topology = topology;
    D3D11_IASetPrimitiveTopology(topology);
    return 0;
}

int G_D3D11_State_SetInputLayout(ID3D11InputLayout* layout) {
    if (NoContext()) return -1;
    if (Same(S.inputLayout == layout)) return 0;
    // A null layout is only recorded, and the device keeps the earlier one.
    // G_D3D11_State_ResetVertexShader is the path that really unbinds it.
    if (layout != nullptr) D3D11_IASetInputLayout(layout);
    S.inputLayout = layout;
    Prepare();
    return 0;
}

int G_D3D11_State_SetVertexBuffer(ID3D11Buffer* buffer, uint32_t stride) {
    if (NoContext()) return -1;
    // The stride is part of the comparison, since one buffer may be read with different vertex
    // sizes.
    if (Same(S.vertexBuffer == buffer && S.vertexStride == stride)) return 0;
    // Null changes the record but not the device. Since the record then differs from any real
    // buffer, the next real one is certain to be bound.
    if (buffer != nullptr) {
        const UINT offset = 0;
        D3D11_IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    }
    S.vertexBuffer = buffer;
    S.vertexStride = stride;
    return 0;
}

int G_D3D11_State_SetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format) {
    if (NoContext()) return -1;
    if (Same(S.indexBuffer == buffer)) return 0;
    if (buffer != nullptr) D3D11_IASetIndexBuffer(buffer, format, 0);
    S.indexBuffer = buffer;
    S.indexFormat = format;
    return 0;
}

int G_D3D11_State_SetVertexShader(ID3D11VertexShader* shader, int is2D) {
    if (NoContext()) return -1;
    if (Same(S.vertexShader == shader)) return 0;
    D3D11_VSSetShader(shader, nullptr, 0);
    S.vertexShader = shader;
    S.vertexShader2D = is2D;
    // Shaders bound by the 2-D drawing path do not ask for preparation. Any other shader does,
    // because state prepared for the previous one may no longer fit it.
    if (is2D == 0) Prepare();
    return 0;
}

int G_D3D11_State_SetPixelShader(ID3D11PixelShader* shader, int is2D) {
    if (NoContext()) return -1;
    if (Same(S.pixelShader == shader)) return 0;
    D3D11_PSSetShader(shader, nullptr, 0);
    S.pixelShader = shader;
    S.pixelShader2D = is2D;
    if (is2D == 0) Prepare();
    return 0;
}

int G_D3D11_State_SetGeometryShader(ID3D11GeometryShader* shader) {
    if (NoContext()) return -1;
    if (Same(S.geometryShader == shader)) return 0;
    D3D11_GSSetShader(shader, nullptr, 0);
    S.geometryShader = shader;
    Prepare();
    return 0;
}

int G_D3D11_State_ResetGeometryShader() {
    if (NoContext()) return -1;
    if (S.geometryShader == nullptr && S.applyAll == 0) return 0;
    D3D11_GSSetShader(nullptr, nullptr, 0);
    S.geometryShader = nullptr;
    Prepare();
    return 0;
}

int G_D3D11_State_ResetVertexShader(int keep2D) {
    if (NoContext()) return -1;
    // With keep2D set, a bound 2-D shader and its layout are left in place, which saves binding
    // them again for the next 2-D draw.
    if (S.vertexShader2D != 0 && keep2D != 0 && S.applyAll == 0) return 0;
    if (S.vertexShader == nullptr && S.inputLayout == nullptr && S.applyAll == 0) return 0;
    // Shader and layout are unbound separately, each only when one is recorded. While everything
    // is being applied again both are cleared whatever the record says.
    if (S.vertexShader != nullptr || S.applyAll != 0) D3D11_VSSetShader(nullptr, nullptr, 0);
    if (S.inputLayout != nullptr || S.applyAll != 0) D3D11_IASetInputLayout(nullptr);
    S.vertexShader = nullptr;
    S.inputLayout = nullptr;
    S.vertexShader2D = 0;
    Prepare();
    return 0;
}

namespace {
// The handle's device shader when the handle is good and of the kind.
void* ShaderOfHandle(int handle, int kind) {
    // A handle of the wrong kind gives null just like a bad handle, which keeps the casts in the
    // three callers valid. The kinds are 0 vertex, 1 pixel and 2 geometry.
    ShaderHandleData* entry = GetShaderEntry(handle);
    if (entry == nullptr || entry->kind != kind) return nullptr;
    void* shader = nullptr;
    // The pointer is kept in the entry's back-end bytes, and copying it out makes no assumption
    // about their type or alignment.
    std::memcpy(&shader, entry->backEnd, sizeof shader);
    return shader;
}
}  // namespace

int G_D3D11_SetVertexShaderByHandle(int handle) {
    if (NoContext()) return -1;
    void* shader = ShaderOfHandle(handle, 0);
    if (shader == nullptr) return -1;
    // The 0 marks the shader as not belonging to the 2-D path, so preparation is requested and a
    // reset with keep2D will still remove it.
    return G_D3D11_State_SetVertexShader(static_cast<ID3D11VertexShader*>(shader), 0);
}
int G_D3D11_SetPixelShaderByHandle(int handle) {
    if (NoContext()) return -1;
    void* shader = ShaderOfHandle(handle, 1);
    if (shader == nullptr) return -1;
    return G_D3D11_State_SetPixelShader(static_cast<ID3D11PixelShader*>(shader), 0);
}
int G_D3D11_SetGeometryShaderByHandle(int handle) {
    if (NoContext()) return -1;
    void* shader = ShaderOfHandle(handle, 2);
    if (shader == nullptr) return -1;
    return G_D3D11_State_SetGeometryShader(static_cast<ID3D11GeometryShader*>(shader));
}

int G_D3D11_State_SetVSConstantBuffers(int first, int count, ID3D11Buffer* const* buffers) {
    return SetConstantBuffers(false, first, count, buffers);
}
int G_D3D11_State_SetPSConstantBuffers(int first, int count, ID3D11Buffer* const* buffers) {
    return SetConstantBuffers(true, first, count, buffers);
}

int G_D3D11_State_SetPSConstantBufferRecords(int first, int count, D3D11ConstantBuffer* const* records) {
    if (NoContext()) return -1;
    // Compared as room left after first: first + count near the int limit must not wrap.
    if (first < 0 || count < 0 || count > D3D11ConstantSlots - first) return -1;
    // The local array has D3D11ConstantSlots entries, so the count must be checked before the loop
    // fills it, even though the setter called below repeats that check.
    ID3D11Buffer* buffers[D3D11ConstantSlots] = {};
    // A missing record becomes a null buffer, which empties its slot. The contents of the records
    // are not uploaded here.
    for (int i = 0; i < count; ++i) buffers[i] = records[i] != nullptr ? records[i]->buffer : nullptr;
    return G_D3D11_State_SetPSConstantBuffers(first, count, buffers);
}

int G_D3D11_State_SetPSShaderResources(int first, int count, ID3D11ShaderResourceView* const* views) {
    if (NoContext()) return -1;
    if (count <= 0) return 0;
    if (first < 0 || count > D3D11ShaderResourceSlots - first) return -1;
    // Bounds of the slots that really change, sent as one call. With first 2 and count 4, changes
    // in slots 3 and 5 give low 3 and high 5; three slots are sent, and the unchanged slot 4 goes
    // along from the copy.
    int low = -1, high = -1;
    for (int i = 0; i < count; ++i) {
        if (S.psResources[first + i] == views[i] && S.applyAll == 0) continue;
        S.psResources[first + i] = views[i];
        if (low < 0) low = first + i;
        high = first + i;
    }
    if (low < 0) return 0;
    // Reads from the copy and not from the caller's array, so the copy must already hold the new
    // views when this runs.
    D3D11_PSSetShaderResources(UINT(low), UINT(high - low + 1), &S.psResources[low]);
    return 0;
}

int G_D3D11_State_SetViewport(const D3D11_VIEWPORT* viewport) {
    if (NoContext() || viewport == nullptr) return -1;
    const D3D11_VIEWPORT& v = *viewport;
    if (Same(S.viewport.TopLeftX == v.TopLeftX && S.viewport.TopLeftY == v.TopLeftY &&
             S.viewport.Width == v.Width && S.viewport.Height == v.Height))
        return 0;
    if (S.applyAll == 0) FlushBefore();
    D3D11_RSSetViewports(1, &v);
    S.viewport = v;
    return 0;
}

int G_D3D11_State_SetViewportRect(float x1, float y1, float x2, float y2) {
    // Takes two corners and converts to origin and size: (10, 20) to (110, 70) becomes 100 by 50.
    // The depth range is always 0 to 1.
    const D3D11_VIEWPORT v = {x1, y1, x2 - x1, y2 - y1, 0.0f, 1.0f};
    return G_D3D11_State_SetViewport(&v);
}

int G_D3D11_State_SetRenderTarget(ID3D11Texture2D* texture, ID3D11RenderTargetView* view, int index) {
    if (NoContext()) return -1;
    if (index < 0 || index > 7) return -1;
    if (Same(S.targetTexture[index] == texture && S.targetView[index] == view)) return 0;
    FlushBefore();
    S.targetTexture[index] = texture;
    S.targetView[index] = view;
    // Cleared first so that removing a texture does not leave the old size behind.
    S.targetDesc[index] = D3D11_TEXTURE2D_DESC{};
    if (texture != nullptr) D3D11Texture2D_GetDesc(texture, &S.targetDesc[index]);
    // Bound before the viewport is considered, because binding a target does not change the
    // viewport on Direct3D 11.
    G_D3D11_State_ApplyRenderTargets();
    if (index == 0 && texture != nullptr && view != nullptr) {
        // Drawing into a mip level: the viewport takes that level's size.
        D3D11_RENDER_TARGET_VIEW_DESC vd = {};
        view->GetDesc(&vd);
        const UINT level = vd.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2D ? vd.MipSlice : 0;
        UINT w = S.targetDesc[0].Width, h = S.targetDesc[0].Height;
        // Halves once per level and stops at 1, as mip sizes do. A 256 by 64 texture at level 3
        // gives 32 by 8; at level 7 it gives 2 by 1.
        for (UINT i = 0; i < level; ++i) w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1;
        // At level 0 the sizes agree and the viewport is left to the caller.
        if (w != S.targetDesc[0].Width || h != S.targetDesc[0].Height)
            G_D3D11_State_SetViewportRect(0, 0, float(w), float(h));
    }
    return 0;
}

int G_D3D11_State_SetDepthTarget(ID3D11Texture2D* texture, ID3D11DepthStencilView* view) {
    if (NoContext()) return -1;
    if (Same(S.depthTexture == texture && S.depthView == view)) return 0;
    FlushBefore();
    S.depthTexture = texture;
    S.depthView = view;
    // The depth texture's size is kept because G_D3D11_State_ApplyRenderTargets compares it with
    // the colour targets.
    S.depthDesc = D3D11_TEXTURE2D_DESC{};
    if (texture != nullptr) D3D11Texture2D_GetDesc(texture, &S.depthDesc);
    G_D3D11_State_ApplyRenderTargets();
    return 0;
}

// Binds the eight colour targets and the depth target in one call, but only when their textures
// agree in size, as Direct3D 11 requires. A mismatch returns 0 and leaves the device alone, since
// targets are replaced one at a time. Going from 640 by 480 to 1024 by 768, the new colour target
// waits in the copy until a depth target of that size is set, and then both are bound.
int G_D3D11_State_ApplyRenderTargets() {
    if (NoContext()) return -1;
    int first = -1;
    for (int i = 0; i < 8 && first < 0; ++i)
        if (S.targetTexture[i] != nullptr) first = i;
    // With no colour texture recorded there is nothing to compare, so a depth target can be bound
    // alone.
    if (first >= 0) {
        const D3D11_TEXTURE2D_DESC& size = S.targetDesc[first];
        for (int i = first + 1; i < 8; ++i)
            if (S.targetTexture[i] != nullptr &&
                (S.targetDesc[i].Width != size.Width || S.targetDesc[i].Height != size.Height))
                return 0;
        if (S.depthTexture != nullptr &&
            (S.depthDesc.Width != size.Width || S.depthDesc.Height != size.Height))
            return 0;
    }
    D3D11_OMSetRenderTargets(8, S.targetView, S.depthView);
    return 0;
}

// ---- Constant-buffer values.
int G_D3D11_State_SetViewportMatrix(const float matrix[4][4]) {
    if (NoContext()) return -1;
    // The transform buffer holds the viewport matrix at 0-15, projection at 16-31, view at 32-43
    // and world at 44-55, followed by single values from 56. View and world take three columns, so
    // each fills 12 floats.
    PutColumns(Floats(S.transformConstants), matrix, 4);
    return 0;
}

int G_D3D11_State_SetProjectionMatrix(const float matrix[4][4]) {
    if (NoContext()) return -1;
    PutColumns(Floats(S.transformConstants) + 16, matrix, 4);
    return 0;
}

int G_D3D11_State_SetViewMatrix(const float matrix[4][4]) {
    if (NoContext()) return -1;
    PutColumns(Floats(S.transformConstants) + 32, matrix, 3);
    // Lights are kept in world space but the shader receives them in view space, so a new view
    // matrix moves all six, including those that are off and may be switched on later.
    for (int i = 0; i < 6; ++i) PutLightPlacement(i, matrix);
    return 0;
}

int G_D3D11_State_SetWorldMatrix(const float matrix[4][4]) {
    if (NoContext()) return -1;
    PutColumns(Floats(S.transformConstants) + 44, matrix, 3);
    return 0;
}

int G_D3D11_State_SetModelParam(float value) {
    if (NoContext()) return -1;
    // This value has no field of its own; the buffer's memory copy serves as the cache. Without
    // the buffer the comparison fails and the write goes to the scratch area.
    const float* f = S.transformConstants != nullptr ? static_cast<const float*>(S.transformConstants->data) : nullptr;
    if (Same(f != nullptr && f[56] == value)) return 0;
    FlushBefore();
    float* t = Floats(S.transformConstants);
    // The value is repeated in all four channels, which is why looking at f[56] alone is enough
    // for the comparison.
    for (int i = 56; i < 60; ++i) t[i] = value;
    return 0;
}

int G_D3D11_State_SetUseVertexDiffuseColor(int flag) {
    if (NoContext()) return -1;
    if (Same(S.useVertexDiffuse == flag)) return 0;
    FlushBefore();
    // The shader gets exactly 1 or 0 as a float, while the copy keeps the caller's flag for later
    // comparison.
    Floats(S.transformConstants)[60] = flag != 0 ? 1.0f : 0.0f;
    S.useVertexDiffuse = flag;
    Prepare();
    return 0;
}

int G_D3D11_State_SetUseVertexSpecularColor(int flag) {
    if (NoContext()) return -1;
    if (Same(S.useVertexSpecular == flag)) return 0;
    FlushBefore();
    Floats(S.transformConstants)[61] = flag != 0 ? 1.0f : 0.0f;
    S.useVertexSpecular = flag;
    Prepare();
    return 0;
}

int G_D3D11_State_SetSpecularEnable(int flag) {
    if (NoContext()) return -1;
    if (Same(S.specularEnable == flag)) return 0;
    FlushBefore();
    S.specularEnable = flag;
    Floats(S.transformConstants)[62] = flag != 0 ? 1.0f : 0.0f;
    Prepare();
    return 0;
}

int G_D3D11_State_SetTextureTransform(int enable, const float matrix[4][4]) {
    if (NoContext()) return -1;
    // Returns early only when the transform was off and stays off. Matrices are not compared, so a
    // call with the transform on flushes and writes each time.
    if (Same(S.textureTransformEnable == 0 && enable == 0)) return 0;
    FlushBefore();
    S.textureTransformEnable = enable;
    static const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // Any enable value other than 1, or a null matrix, yields the identity, so the shader can
    // always apply the transform. Texture coordinates need two results, hence two columns at
    // floats 48-55.
    const float(*m)[4] = enable == 1 && matrix != nullptr ? matrix : identity;
    std::memcpy(S.textureTransform, m, sizeof S.textureTransform);
    PutColumns(Floats(S.textureConstants) + 48, m, 2);
    return 0;
}

int G_D3D11_State_SetBlendFactorColor(const float color[4]) {
    if (NoContext()) return -1;
    const float* f = S.pixelConstants != nullptr ? static_cast<const float*>(S.pixelConstants->data) : nullptr;
    // Compares the 16 bytes of the four channels with the buffer's own copy, so the caller's array
    // must hold four floats.
    if (Same(f != nullptr && std::memcmp(f, color, 16) == 0)) return 0;
    FlushBefore();
    std::memcpy(Floats(S.pixelConstants), color, 16);
    return 0;
}

int G_D3D11_State_SetMulAlphaColor(int flag) {
    if (NoContext()) return -1;
    // There is no cached flag here, so each call flushes and marks the constants changed.
    FlushBefore();
    Floats(S.pixelConstants)[4] = flag != 0 ? 1.0f : 0.0f;
    return 0;
}

int G_D3D11_State_SetAlphaTestRef(int reference) {
    if (NoContext()) return -1;
    if (Same(S.alphaTestRef == reference)) return 0;
    FlushBefore();
    S.alphaTestRef = reference;
    // The reference is on a 0-255 scale and the shader compares on 0-1: 128 becomes about 0.502.
    Floats(S.pixelConstants)[5] = float(reference) / 255.0f;
    return 0;
}

int G_D3D11_State_SetAlphaTestFunc(int function) {
    if (NoContext()) return -1;
    if (Same(S.alphaTestFunc == function)) return 0;
    FlushBefore();
    S.alphaTestFunc = function;
    // Written as an integer in the ninth four-byte slot; storing it as a float would give the
    // shader different bits.
    Words(S.pixelConstants)[8] = function;
    return 0;
}

int G_D3D11_State_SetFogEnable(int flag) { return SetFlag(S.fogEnable, flag, true); }

int G_D3D11_State_SetFogColor(uint32_t color) {
    if (NoContext()) return -1;
    if (Same(S.fogColor == color)) return 0;
    FlushBefore();
    float* f = Floats(S.commonConstants);
    // Red is in bits 16-23, green in 8-15 and blue in 0-7, so 0xFF8000 becomes 1, about 0.502 and
    // 0. The top byte does not reach the constants, where the fourth channel is always 1.
    f[188] = float((color >> 16) & 0xFF) / 255.0f;
    f[189] = float((color >> 8) & 0xFF) / 255.0f;
    f[190] = float(color & 0xFF) / 255.0f;
    f[191] = 1.0f;
    S.fogColor = color;
    Prepare();
    return 0;
}

int G_D3D11_State_SetFogStartEnd(float start, float end) {
    if (NoContext()) return -1;
    FlushBefore();
    bool stored = false;
    if (S.fogStart != start || S.applyAll != 0) S.fogStart = start, stored = true;
    if (S.fogEnd != end || S.applyAll != 0) S.fogEnd = end, stored = true;
    // Both distances are stored before the constants are rebuilt, because each of the first two
    // constants uses their difference.
    if (stored) PutFogConstants();
    Prepare();
    return 0;
}

int G_D3D11_State_SetFogDensity(float density) {
    if (NoContext()) return -1;
    if (Same(S.fogDensity == density)) return 0;
    FlushBefore();
    S.fogDensity = density;
    PutFogConstants();
    Prepare();
    return 0;
}

int G_D3D11_State_SetLighting(int flag) { return SetFlag(S.lighting, flag, true); }

int G_D3D11_State_SetLightEnable(int index, int flag) {
    if (NoContext()) return -1;
    if (index < 0 || index > 5) return -1;
    if (Same(S.lightEnable[index] == flag)) return 0;
    FlushBefore();
    S.lightEnable[index] = flag;
    // highestLight bounds the loop in UpdateLightColours and must not be lower than any light that
    // is on.
    if (flag != 0 && index > S.highestLight) S.highestLight = index;
    // Switching off the highest light walks down to the next one that is on. With lights 0 and 3
    // on, turning 3 off passes 2 and 1 and stops at 0. It stops at 0 even when light 0 is off,
    // which the loop then skips.
    if (flag == 0 && index == S.highestLight)
        while (S.highestLight >= 1 && S.lightEnable[S.highestLight] == 0) --S.highestLight;
    UpdateLightColours();
    Prepare();
    return 0;
}

int G_D3D11_State_SetLightState(int index, const LightParams* light) {
    if (NoContext() || light == nullptr) return -1;
    if (index < 0 || index > 5) return -1;
    if (Same(std::memcmp(S.lights[index], light, sizeof *light) == 0)) return 0;
    FlushBefore();
    // The untransformed light is kept for later view changes, and it has to be stored before
    // PutLightPlacement, which reads it from there.
    std::memcpy(S.lights[index], light, sizeof *light);
    float* f = Floats(S.commonConstants) + index * 28;
    // The type is copied bit for bit, so the shader must read this slot as an integer.
    std::memcpy(&f[0], &light->type, 4);
    PutLightPlacement(index, GraphicsMatrices.viewF.m);
    // The squared range can be compared with a squared distance, which spares the shader a square
    // root.
    f[7] = light->range * light->range;
    f[11] = light->falloff;
    for (int k = 0; k < 3; ++k) {
        f[12 + k] = light->diffuse[k];
        f[16 + k] = light->specular[k];
        f[24 + k] = k == 0 ? light->attenuation0 : k == 1 ? light->attenuation1 : light->attenuation2;
    }
    // The light's own ambient goes in first; for a light that is on, UpdateLightColours below
    // replaces it with the product with the material's ambient.
    for (int k = 0; k < 4; ++k) f[20 + k] = light->ambient[k];
    float sine = 0, outer = 0, inner = 0;
    // Halves the cone angles, since they span the whole cone while the shader measures from its
    // axis. Only the cosines are used.
    ComputeSinCos(light->phi / 2.0f, &sine, &outer);
    ComputeSinCos(light->theta / 2.0f, &sine, &inner);
    f[15] = outer;
    // Scale that takes the cosine from the outer to the inner edge of the cone onto 0 to 1. With
    // phi at 120 degrees and theta at 0 the cosines are 0.5 and 1, giving 2. When the cones
    // coincide, a large constant avoids dividing by zero and makes the edge sharp.
    f[19] = std::fabs(inner - outer) < 1e-7f ? 100000.0f : 1.0f / (inner - outer);
    UpdateLightColours();
    return 0;
}

int G_D3D11_State_SetMaterial(const void* material) {
    if (NoContext() || material == nullptr) return -1;
    // The caller's block must be 84 bytes long: the 68-byte material followed by four more floats.
    const auto* bytes = static_cast<const uint8_t*>(material);
    if (Same(std::memcmp(S.material, bytes, 68) == 0 && std::memcmp(S.materialFollowing, bytes + 68, 16) == 0))
        return 0;
    FlushBefore();
    std::memcpy(S.material, bytes, 68);
    std::memcpy(S.materialFollowing, bytes + 68, 16);
    float* f = Floats(S.commonConstants);
    std::memcpy(&f[168], MaterialPart(0), 16);  // diffuse
    std::memcpy(&f[172], MaterialPart(2), 16);  // specular
    float power = 0;
    std::memcpy(&power, S.material + 64, 4);
    // Keeps the specular power above zero, so that raising to this power stays well behaved for a
    // material with no power set.
    f[180] = power > 1e-11f ? power : 1e-11f;
    for (int k = 0; k < 3; ++k) f[181 + k] = S.materialFollowing[k];
    // The material's ambient and emissive parts enter the light products and the scene term, so
    // those must be computed again.
    UpdateLightColours();
    Prepare();
    return 0;
}

// ---- Draw settings for the 2-D shader choice.
int BindD3D11Texture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view) {
    if (NoContext()) return -1;
    if (Same(S.texture == texture)) return 0;
    if (S.texture != texture) FlushBefore();
    S.textureChanged = 1;
    // The shader choice depends on whether there is a texture, not on which one. Changing from one
    // texture to another leaves the choice valid.
    if ((S.texture == nullptr) != (texture == nullptr)) S.shaderChoiceDirty = 1;
    S.texture = texture;
    S.textureView = view;
    Prepare();
    return 0;
}

int G_D3D11_State_SetBlendTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view, int width, int height) {
    if (NoContext()) return -1;
    if (Same(S.blendTexture == texture)) return 0;
    if (S.blendTexture != texture) FlushBefore();
    S.textureChanged = 1;
    Prepare();
    if ((S.blendTexture == nullptr) != (texture == nullptr)) S.shaderChoiceDirty = 1;
    S.blendTexture = texture;
    S.blendTextureView = view;
    // When the texture is removed the old size stays in the copy. A width or height of 0 gives an
    // inverse of 0 instead of a division by zero.
    if (texture != nullptr) {
        S.blendTextureWidth = width;
        S.blendTextureHeight = height;
        S.blendTextureInvWidth = width != 0 ? 1.0f / float(width) : 0.0f;
        S.blendTextureInvHeight = height != 0 ? 1.0f / float(height) : 0.0f;
    }
    return 0;
}

int G_D3D11_State_SetBlendTextureParam(int kind, int param1, int param2) {
    if (NoContext()) return -1;
    bool equal = false;
    // Each kind has its own parameters: one for kind 0, two for kind 1 and none for kind 2. Any
    // other kind counts as different every time and marks the shader choice dirty.
    if (kind == 0) equal = S.blendTextureKind == 0 && S.blendTextureParam == param1;
    if (kind == 1) equal = S.blendTextureKind == 1 && S.blendTextureParams1[0] == param1 && S.blendTextureParams1[1] == param2;
    if (kind == 2) equal = S.blendTextureKind == 2;
    if (Same(equal)) return 0;
    FlushBefore();
    S.blendTextureKind = kind;
    if (kind == 0) S.blendTextureParam = param1;
    if (kind == 1) S.blendTextureParams1[0] = param1, S.blendTextureParams1[1] = param2;
    S.shaderChoiceDirty = 1;
    Prepare();
    return 0;
}

int G_D3D11_State_SetBlendModeSetting(int blendMode, int alphaTest16, int useAlphaBlend) {
    if (NoContext()) return -1;
    // The three settings are stored together, so changing several of them costs one flush and one
    // new shader choice.
    if (Same(S.blendMode == blendMode && S.alphaTest16 == alphaTest16 && S.useAlphaBlend == useAlphaBlend)) return 0;
    FlushBefore();
    S.blendMode = blendMode;
    S.alphaTest16 = alphaTest16;
    S.useAlphaBlend = useAlphaBlend;
    S.shaderChoiceDirty = 1;
    Prepare();
    return 0;
}

int G_D3D11_State_SetAlphaTestMode(int mode, int param) {
    if (NoContext()) return -1;
    if (Same(S.alphaTestMode == mode && S.alphaTestParam == param)) return 0;
    FlushBefore();
    S.alphaTestMode = mode;
    S.alphaTestParam = param;
    S.shaderChoiceDirty = 1;
    Prepare();
    return 0;
}

int G_D3D11_State_SetKeepDestAlpha(int flag) {
    if (NoContext()) return -1;
    if (Same(S.keepDestAlpha == flag)) return 0;
    FlushBefore();
    S.keepDestAlpha = flag;
    S.shaderChoiceDirty = 1;
    Prepare();
    return 0;
}

int G_D3D11_State_SetIgnoreColor(int flag) {
    if (NoContext()) return -1;
    if (Same(S.ignoreColor == flag)) return 0;
    FlushBefore();
    S.ignoreColor = flag;
    float* f = Floats(S.pixelConstants);
    // One switch per colour channel, in floats 12-14; float 15 next to them belongs to
    // G_D3D11_State_SetPixelOption15.
    for (int i = 12; i < 15; ++i) f[i] = flag != 0 ? 1.0f : 0.0f;
    S.shaderChoiceDirty = 1;
    return 0;
}

int G_D3D11_State_SetPixelOption15(int flag) {
    if (NoContext()) return -1;
    if (Same(S.pixelOption15 == flag)) return 0;
    FlushBefore();
    S.pixelOption15 = flag;
    Floats(S.pixelConstants)[15] = flag != 0 ? 1.0f : 0.0f;
    S.shaderChoiceDirty = 1;
    return 0;
}

int G_D3D11_State_SetPixelOption9(int flag) {
    if (NoContext()) return -1;
    if (Same(S.pixelOption9 == flag)) return 0;
    FlushBefore();
    S.pixelOption9 = flag;
    Words(S.pixelConstants)[9] = flag != 0 ? 1 : 0;
    S.shaderChoiceDirty = 1;
    return 0;
}

// Sends the whole copy to the device again by calling the setters with their own stored values.
// Without a context it returns 0, since there is nothing to restore.
int G_D3D11_State_ReapplyAll() {
    if (NoContext()) return 0;
    // While this is 1, Same answers false and the setters act even on equal values. It must go
    // back to 0 on the way out, or every later call would flush and send again.
    S.applyAll = 1;
    Prepare();
    G_D3D11_State_SetFogEnable(S.fogEnable);
    const D3D11_VIEWPORT viewport = S.viewport;
    G_D3D11_State_SetViewport(&viewport);
    BindD3D11Texture(S.texture, S.textureView);
    G_D3D11_State_ApplyBaseState();
    G_D3D11_State_SetDrawMode(S.drawMode);
    G_D3D11_Choose2DShader();
    G_D3D11_State_SetDepthEnable(S.depthStencilDesc.DepthEnable);
    // Passing the stored mask as the flag works because ZERO is 0 and ALL is not.
    G_D3D11_State_SetDepthWriteEnable(S.depthStencilDesc.DepthWriteMask);
    G_D3D11_State_SetDepthFunc(S.depthStencilDesc.DepthFunc);
    G_D3D11_State_SetDepthBias(S.rasterizerDesc.DepthBias);
    G_D3D11_State_SetFillMode(S.rasterizerDesc.FillMode);
    const D3D11_CULL_MODE cull = S.rasterizerDesc.CullMode;
    G_D3D11_State_SetCullMode(cull == D3D11_CULL_BACK ? 1 : cull == D3D11_CULL_FRONT ? 2 : 0);
    // Joins the two stored parts into the 84-byte block the setter expects. A separate copy is
    // needed because the setter copies back into the same fields, and memcpy must not be given
    // overlapping memory.
    uint8_t material[84];
    std::memcpy(material, S.material, 68);
    std::memcpy(material + 68, S.materialFollowing, 16);
    G_D3D11_State_SetMaterial(material);
    G_D3D11_State_SetSpecularEnable(S.specularEnable);
    G_D3D11_State_SetUseVertexDiffuseColor(S.useVertexDiffuse);
    G_D3D11_State_SetUseVertexSpecularColor(S.useVertexSpecular);

    D3D11_IASetPrimitiveTopology(S.topology);
    if (S.inputLayout != nullptr) {
        D3D11_IASetInputLayout(S.inputLayout);
        Prepare();
    }
    G_D3D11_State_SetVertexShader(S.vertexShader, S.vertexShader2D);
    if (S.indexBuffer != nullptr) D3D11_IASetIndexBuffer(S.indexBuffer, S.indexFormat, 0);
    D3D11_GSSetShader(S.geometryShader, nullptr, 0);
    Prepare();
    G_D3D11_State_SetPixelShader(S.pixelShader, S.pixelShader2D);
    G_D3D11_State_SetVertexBuffer(S.vertexBuffer, S.vertexStride);
    G_D3D11_State_ApplyRenderTargets();
    D3D11_RSSetViewports(1, &S.viewport);

    D3D11ConstantBuffer* const records[7] = {S.commonConstants,  S.transformConstants, S.textureConstants,
                                              S.modelConstants,   S.pixelConstants,     S.shadowConstants,
                                              S.pixelModelConstants};
    for (D3D11ConstantBuffer* record : records) {
        if (record == nullptr) continue;
        // Marked changed by hand so that the upload is not skipped for records whose memory has
        // not been touched since the last one.
        record->changed = 1;
        UploadConstantBufferIfChanged(record);
    }
    auto buffer = [](D3D11ConstantBuffer* r) { return r != nullptr ? r->buffer : nullptr; };
    // The position in each array is the slot number and so must match the shaders' registers b0 to
    // b3. The common buffer is slot 0 in both stages, and a missing record leaves its slot empty.
    ID3D11Buffer* const vertexSlots[4] = {buffer(S.commonConstants), buffer(S.transformConstants),
                                          buffer(S.textureConstants), buffer(S.modelConstants)};
    ID3D11Buffer* const pixelSlots[4] = {buffer(S.commonConstants), buffer(S.pixelConstants),
                                         buffer(S.shadowConstants), buffer(S.pixelModelConstants)};
    G_D3D11_State_SetVSConstantBuffers(0, 4, vertexSlots);
    G_D3D11_State_SetPSConstantBuffers(0, 4, pixelSlots);
    S.applyAll = 0;
    return 0;
}

}  // namespace VoDov
