/*
 * Builds and takes down the back-end state that the tests run on. Opening creates a device, stores
 * it in GD3D11 and fills the global state with start-up descriptions and buffers; closing releases
 * the objects first and the device last. A caller can also carry the large vertex and index
 * buffers from one prepared state to the next, by taking them before the reset and handing them
 * back to the preparation. Shaders for 2D drawing are unpacked from the built-in shader store on
 * request.
 */
#include "StateSupport.h"

#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11ShaderStore.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11StateObject.h"
#include "Source/Platform/Module.h"

#include <cfloat>
#include <cstring>
#include <dlfcn.h>

namespace StateTest {

using namespace Platform;
using namespace VoDov;

bool OpenBackEndState(ID3D11Device** device, ID3D11DeviceContext** context) {
    // The static handles load each driver library once per process, and RTLD_NODELETE keeps it
    // mapped while devices come and go. A failed load is ignored here; whether a device can be had
    // is decided by D3D11CreateDevice.
    static void* egl = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    static void* dri = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    (void)egl;
    (void)dri;
    *device = nullptr;
    *context = nullptr;
    if (D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, device,
                          nullptr, context) != S_OK)
        return false;
    GD3D11.Device = *device;
    GD3D11.Context = *context;
    return PrepareBackEndState();
}

bool PrepareBackEndState() { return PrepareBackEndState(KeptBuffers{}); }

// Moves the buffers out of the global state. Their fields are set to null, so the caller now holds
// the sole record of them, and a release of the state finds nothing there to free.
KeptBuffers TakeKeptBuffers() {
    D3D11DeviceStateData& s = D3D11DeviceState;
    KeptBuffers kept{s.commonVertexBuffer, s.commonVertexBufferSize, s.commonIndexBuffer,
                     s.commonIndexBufferSize, s.batchBuffer, s.batchMapped};
    // Bound buffers are let go, so that the state made afresh binds them again.
    if (s.vertexBuffer != nullptr && (s.vertexBuffer == kept.commonVertex || s.vertexBuffer == kept.batch))
        G_D3D11_State_SetVertexBuffer(nullptr, 0);
    s.commonVertexBuffer = s.commonIndexBuffer = s.batchBuffer = nullptr;
    s.batchMapped = s.batchWrite = nullptr;
    // Vertices still waiting at this point are dropped, not drawn.
    s.batchCount = 0;
    return kept;
}

// The reset has to come first, since it would wipe the kept pointers. Constant buffers and the
// standard vertex buffer are made last, into the finished state.
bool PrepareBackEndState(const KeptBuffers& kept) {
    ResetD3D11DeviceState();
    D3D11DeviceStateData& s = D3D11DeviceState;
    s.commonVertexBuffer = kept.commonVertex, s.commonVertexBufferSize = kept.commonVertexBytes;
    s.commonIndexBuffer = kept.commonIndex, s.commonIndexBufferSize = kept.commonIndexBytes;
    s.batchBuffer = kept.batch;
    // Writing starts at the beginning of the mapped memory, in step with the empty batch.
    s.batchMapped = s.batchWrite = kept.batchMapped;
    // The start-up descriptions: cacheable samplers, no stencil, solid fill.
    for (D3D11_SAMPLER_DESC& d : s.samplerDesc) {
        d = D3D11_SAMPLER_DESC{};
        d.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
        d.AddressU = d.AddressV = d.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        d.MaxAnisotropy = 1;
        d.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
        d.MinLOD = -FLT_MAX;
        d.MaxLOD = FLT_MAX;
    }
    // Must agree with the MaxAnisotropy of the descriptions above, or setting 1 for all samplers
    // would count as a change.
    s.maxAnisotropy = 1;
    s.rasterizerDesc = {D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
    s.depthStencilDesc = {};
    s.depthStencilDesc.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
    s.depthStencilDesc.StencilReadMask = s.depthStencilDesc.StencilWriteMask = 0xFF;
    // The stencil operation 1 is D3D11_STENCIL_OP_KEEP. With both faces like this and the stencil
    // off, the description qualifies for a cache slot.
    s.depthStencilDesc.FrontFace = {1, 1, 1, D3D11_COMPARISON_ALWAYS};
    s.depthStencilDesc.BackFace = s.depthStencilDesc.FrontFace;
    s.batchTopology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    s.alphaTestRef = -1;
    if (G_D3D11_CreateConstantBuffers() != 0 || G_D3D11_CreateStandardVertexBuffer() != 0) return false;
    return true;
}

// The back end's objects are released while GD3D11 still names the device, and the caller's own
// references go last. Null is accepted for both, so this also works after a failed open.
void CloseBackEndState(ID3D11Device* device, ID3D11DeviceContext* context) {
    ReleaseBackEndState();
    GD3D11 = D3D11DeviceObjects{};
    if (context != nullptr) context->Release();
    if (device != nullptr) device->Release();
}

void ReleaseBackEndState() {
    G_D3D11_ReleaseSamplerStates();
    G_D3D11_ReleaseRasterizerStates();
    G_D3D11_ReleaseDepthStencilStates();
    G_D3D11_ReleaseBlendStates();
    G_D3D11_ReleaseCommonVertexBuffer();
    G_D3D11_ReleaseCommonIndexBuffer();
    G_D3D11_ReleaseStandardVertexBuffer();
    G_D3D11_ReleaseConstantBuffers();
    ReleaseStandard2DShaders();
    // Last, because the releases above still need the pointers that the reset clears.
    ResetD3D11DeviceState();
}

// Returns one shader's bytes from the packed store. The text is turned from base64 digits into
// bytes and then unpacked. The result begins with 258 little-endian 16-bit sizes, followed by the
// entries back to back, so an entry's place is the sum of the sizes before it: entry 1 starts at
// 516 + the size of entry 0.
std::vector<uint8_t> StandardStoreEntry(size_t index) {
    const char* text = GetD3D11ShaderStoreText(D3D11ShaderStore::Standard);
    if (text == nullptr) return {};  // a program built without the stores
    auto value = [](char c) -> uint32_t {
        if (c >= 'A' && c <= 'Z') return uint32_t(c - 'A');
        if (c >= 'a' && c <= 'z') return uint32_t(c - 'a' + 26);
        if (c >= '0' && c <= '9') return uint32_t(c - '0' + 52);
        return c == '+' ? 62 : 63;
    };
    std::vector<uint8_t> packed;
    uint32_t bits = 0;
    int count = 0;
    const size_t length = std::strlen(text);
    // The first six characters are not part of the packed data and are skipped.
    for (size_t i = 6; i < length; ++i) {
        // Four digits give three bytes: the bit count runs 6, 12 (a byte out, 4 left), 10 (a byte
        // out, 2 left), 8 (a byte out, 0 left). Used bits stay in the upper part and shift out in
        // time; the cast to uint8_t cuts them off.
        bits = (bits << 6) | value(text[i]);
        count += 6;
        if (count >= 8) {
            count -= 8;
            packed.push_back(uint8_t(bits >> count));
        }
    }
    // The first call has no destination and just returns the unpacked size, which the second call
    // needs for its buffer.
    const int64_t size = DecodeArchiveLZ(packed.data(), packed.size(), nullptr, 0);
    std::vector<uint8_t> plain(size > 0 ? size_t(size) : 0);
    DecodeArchiveLZ(packed.data(), packed.size(), plain.data(), plain.size());
    size_t at = 258 * 2;
    for (size_t i = 0; i < index; ++i) at += size_t(plain[2 * i]) | size_t(plain[2 * i + 1]) << 8;
    const size_t entry = size_t(plain[2 * index]) | size_t(plain[2 * index + 1]) << 8;
    return std::vector<uint8_t>(plain.begin() + long(at), plain.begin() + long(at + entry));
}

// The vertex shader and input layout are made once and kept in global slot 1, while the pixel
// shader is new at each call and belongs to the caller.
ID3D11PixelShader* LoadStandard2DShaders(int variant) {
    D3D11DeviceStateData& s = D3D11DeviceState;
    if (D3D11StandardVertexShaders[1] == nullptr) {
        const std::vector<uint8_t> vs = StandardStoreEntry(1);
        D3D11_CreateVertexShader(vs.data(), vs.size(), nullptr, &D3D11StandardVertexShaders[1]);
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
        };
        // Direct3D checks the elements against the shader's input signature, so the layout needs
        // the same bytes as the vertex shader.
        D3D11_CreateInputLayout(elements, 3, vs.data(), vs.size(), &s.inputLayouts[1]);
    }
    // Pixel shader variants lie eight entries apart: variant 0 is entry 21, variant 1 is 29 and
    // variant 2 is 37.
    const std::vector<uint8_t> ps = StandardStoreEntry(size_t(21 + variant * 8));
    ID3D11PixelShader* shader = nullptr;
    D3D11_CreatePixelShader(ps.data(), ps.size(), nullptr, &shader);
    return shader;
}

// Setting both slots to null makes a second call harmless and lets LoadStandard2DShaders create
// them again.
void ReleaseStandard2DShaders() {
    if (D3D11StandardVertexShaders[1] != nullptr) D3D11_ReleaseVertexShader(D3D11StandardVertexShaders[1]);
    D3D11StandardVertexShaders[1] = nullptr;
    if (D3D11DeviceState.inputLayouts[1] != nullptr) D3D11_ReleaseInputLayout(D3D11DeviceState.inputLayouts[1]);
    D3D11DeviceState.inputLayouts[1] = nullptr;
}

}  // namespace StateTest
