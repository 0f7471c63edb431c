/*
 * Forwards Direct3D 11 and DXGI calls to the objects held in GD3D11 or passed in, and keeps a
 * running count of Direct3D objects by kind. The Direct3D creates go through Count, which raises
 * the counter of the kind, and the typed releases go through Uncount, which lowers it, so a create
 * has to be paired with the release of the same kind. Calls that take an async argument pass
 * through QueueOr, which either runs them in place or hands them to the main thread and blocks
 * until they are done. The device, context and factory pointers are used without a test, so they
 * must be set before the wrappers that need them are called.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxLog.h"

namespace VoDov {

using namespace Platform;

// Starts with null pointers, the state that D3D11_HasDevice and HasDXGIFactory report as 0.
D3D11DeviceObjects GD3D11 = {};

namespace {

// Plain integers without a lock. On the async path the change is made on the main thread together
// with the call, because Count and Uncount run inside the queued closure.
int32_t objectCounts[D3D11Object_KindCount] = {};

// Has the call made on the main thread when async is set; the caller waits.
template <class F>
int QueueOr(void* async, F call) {
    // async serves only as a flag here: its value is neither read nor passed on.
    if (async == nullptr) return call();
    struct Request : MainThreadRequest {
        // Points at the caller's closure instead of copying it. Both the closure and the request
        // live in this stack frame, so the request must not outlive the call.
        F* Call;
    };
    Request request{};
    // The lambda captures nothing; it finds the closure by casting the base request back to the
    // local type. The closure's int result becomes the result of the request.
    request.Routine = [](MainThreadRequest* r) { return (*static_cast<Request*>(r)->Call)(); };
    request.Call = &call;
    return RequestMainThreadCall(&request);
}

// Only S_OK counts. A Direct3D create that is given a null output pointer merely checks its
// arguments and answers S_FALSE, so it makes no object and leaves the counter alone.
HRESULT Count(D3D11ObjectKind kind, HRESULT result) {
    if (result == S_OK) ++objectCounts[kind];
    return result;
}

// Lowers the counter once per call, even if other references keep the object alive. The value
// returned is the reference count Release reports, not the counter.
template <class T>
UINT Uncount(D3D11ObjectKind kind, T* object) {
    --objectCounts[kind];
    return object != nullptr ? object->Release() : 0;
}

}  // namespace

// A kind outside the table gives 0, so the value is checked before it is used as an index.
int32_t GetD3D11ObjectCount(D3D11ObjectKind kind) {
    return kind >= 0 && kind < D3D11Object_KindCount ? objectCounts[kind] : 0;
}

// Walks a fixed table that pairs a kind with its text, so the lines come out in table order. A
// format takes exactly one 32-bit integer; the total covers the kinds listed here.
int DumpD3D11ObjectCounts() {
    static const struct {
        D3D11ObjectKind Kind;
        const char16_t* Format;
    } lines[] = {
        {D3D11Object_Buffer, u"ID3D11Buffer : %d"},
        {D3D11Object_Texture1D, u"ID3D11Texture1D : %d"},
        {D3D11Object_Texture2D, u"ID3D11Texture2D : %d"},
        {D3D11Object_Texture3D, u"ID3D11Texture3D : %d"},
        {D3D11Object_ShaderResourceView, u"ID3D11ShaderResourceView : %d"},
        {D3D11Object_RenderTargetView, u"ID3D11RenderTargetView : %d"},
        {D3D11Object_DepthStencilView, u"ID3D11DepthStencilView : %d"},
        {D3D11Object_InputLayout, u"ID3D11InputLayout : %d"},
        {D3D11Object_VertexShader, u"ID3D11VertexShader : %d"},
        {D3D11Object_PixelShader, u"ID3D11PixelShader : %d"},
        {D3D11Object_BlendState, u"ID3D11BlendState : %d"},
        {D3D11Object_DepthStencilState, u"ID3D11DepthStencilState : %d"},
        {D3D11Object_RasterizerState, u"ID3D11RasterizerState : %d"},
        {D3D11Object_SamplerState, u"ID3D11SamplerState : %d"},
    };
    LogWideText(u"Direct3D11 のオブジェクト数を出力\n");
    // Summed in 64 bits: fourteen counters near the limit cannot wrap.
    int64_t total = 0;
    for (const auto& line : lines) {
        const int32_t count = objectCounts[line.Kind];
        // A counter at or below zero is neither logged nor summed. With 3 buffers, 2 textures and
        // a view counter of -1, two lines are written and the total is 5.
        if (count <= 0) continue;
        LogFormatWide(line.Format, count);
        total += count;
    }
    // int64_t is a different type on different platforms, so the cast makes the argument match
    // %lld.
    LogFormatWide(u"Direct3D11 のオブジェクト合計数 : %lld", static_cast<long long>(total));
    return 0;
}

// ---- Immediate context.
int D3D11_ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, uint8_t stencil, void* async) {
    // The closure copies this pointer, not the depth itself. It points at the parameter in this
    // frame, which stays valid because QueueOr does not return before the call has run.
    const float* depthAt = &depth;
    return QueueOr(async, [=] {
        GD3D11.Context->ClearDepthStencilView(view, flags, *depthAt, stencil);
        return 0;
    });
}
int D3D11_ClearRenderTargetView(ID3D11RenderTargetView* view, const float* colour, void* async) {
    // The colour is read when the main thread runs the call.
    return QueueOr(async, [=] {
        // colour must point at four floats: red, green, blue, alpha.
        GD3D11.Context->ClearRenderTargetView(view, colour);
        return 0;
    });
}
// Context methods return nothing, so the 0 given back here and by the similar wrappers below does
// not tell whether Direct3D accepted the arguments. Those without an async argument run on the
// calling thread, and the immediate context must not be used by two threads at once.
int D3D11_CopyResource(ID3D11Resource* destination, ID3D11Resource* source) {
    GD3D11.Context->CopyResource(destination, source);
    return 0;
}
int D3D11_Draw(UINT count, UINT start) {
    GD3D11.Context->Draw(count, start);
    return 0;
}
int D3D11_DrawIndexed(UINT count, UINT startIndex, int baseVertex) {
    GD3D11.Context->DrawIndexed(count, startIndex, baseVertex);
    return 0;
}
// As with the other shader stages below, a null shader switches the stage off.
int D3D11_CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances, UINT count) {
    GD3D11.Context->CSSetShader(shader, instances, count);
    return 0;
}
int D3D11_DSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const* instances, UINT count) {
    GD3D11.Context->DSSetShader(shader, instances, count);
    return 0;
}
int D3D11_HSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const* instances, UINT count) {
    GD3D11.Context->HSSetShader(shader, instances, count);
    return 0;
}
int D3D11_GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances, UINT count) {
    GD3D11.Context->GSSetShader(shader, instances, count);
    return 0;
}
int D3D11_VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT count) {
    GD3D11.Context->VSSetShader(shader, instances, count);
    return 0;
}
int D3D11_PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT count) {
    GD3D11.Context->PSSetShader(shader, instances, count);
    return 0;
}
int D3D11_IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
    GD3D11.Context->IASetIndexBuffer(buffer, format, offset);
    return 0;
}
int D3D11_IASetInputLayout(ID3D11InputLayout* layout) {
    GD3D11.Context->IASetInputLayout(layout);
    return 0;
}
int D3D11_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
    GD3D11.Context->IASetPrimitiveTopology(topology);
    return 0;
}
int D3D11_IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                             const UINT* offsets) {
    GD3D11.Context->IASetVertexBuffers(startSlot, count, buffers, strides, offsets);
    return 0;
}
HRESULT D3D11_Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                  D3D11_MAPPED_SUBRESOURCE* mapped, void* async) {
    // mapped is filled in on the main thread, so a queued call without it is refused before it is
    // handed over. As an HRESULT, -1 is negative and therefore counts as a failure. A direct call
    // skips this test and leaves null to Direct3D.
    if (async != nullptr && mapped == nullptr) return -1;
    return QueueOr(async, [=] { return GD3D11.Context->Map(resource, subresource, type, flags, mapped); });
}
// Ends a successful D3D11_Map of the same subresource; the mapped pointer must not be used
// afterwards.
int D3D11_Unmap(ID3D11Resource* resource, UINT subresource, void* async) {
    return QueueOr(async, [=] {
        GD3D11.Context->Unmap(resource, subresource);
        return 0;
    });
}
// A null state selects the default of no blending, and a null factor stands for 1, 1, 1, 1.
int D3D11_OMSetBlendState(ID3D11BlendState* state, const float* factor, UINT sampleMask) {
    GD3D11.Context->OMSetBlendState(state, factor, sampleMask);
    return 0;
}
int D3D11_OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) {
    GD3D11.Context->OMSetDepthStencilState(state, stencilRef);
    return 0;
}
// One call replaces the whole set: target slots from count upward are unbound, and a null depth
// unbinds the depth buffer. To change one slot, the other views must be passed again.
int D3D11_OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) {
    GD3D11.Context->OMSetRenderTargets(count, views, depth);
    return 0;
}
int D3D11_PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
    GD3D11.Context->PSSetConstantBuffers(start, count, buffers);
    return 0;
}
int D3D11_PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
    GD3D11.Context->PSSetSamplers(start, count, samplers);
    return 0;
}
// Direct3D binds null in place of a view whose resource is still bound as a render target. A
// texture just drawn to must leave the output first, or the shader reads nothing from it.
int D3D11_PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
    GD3D11.Context->PSSetShaderResources(start, count, views);
    return 0;
}
int D3D11_VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
    GD3D11.Context->VSSetConstantBuffers(start, count, buffers);
    return 0;
}
int D3D11_RSSetState(ID3D11RasterizerState* state) {
    GD3D11.Context->RSSetState(state);
    return 0;
}
int D3D11_RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
    GD3D11.Context->RSSetViewports(count, viewports);
    return 0;
}
// Averages a multisampled source into a single-sample destination. A subresource number is mip +
// slice * mip count, so mip 1 of cube face 2 in a texture with 4 mips is 1 + 2 * 4 = 9.
int D3D11_ResolveSubresource(ID3D11Resource* destination, UINT destinationSub, ID3D11Resource* source,
                             UINT sourceSub, DXGI_FORMAT format) {
    GD3D11.Context->ResolveSubresource(destination, destinationSub, source, sourceSub, format);
    return 0;
}
// data points at the first texel of the box, not of the whole texture, and rowPitch is the byte
// distance between source rows; a null box means the whole subresource. The bytes are consumed
// before the return on either path, so the caller may free its buffer straight away, as the mask
// upload does with its local vector.
int QueueOrUpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                             UINT rowPitch, UINT depthPitch, void* async) {
    return QueueOr(async, [=] {
        GD3D11.Context->UpdateSubresource(resource, subresource, box, data, rowPitch, depthPitch);
        return 0;
    });
}

// ---- Device.
HRESULT D3D11_CheckFormatSupport(DXGI_FORMAT format, UINT* support) {
    return GD3D11.Device->CheckFormatSupport(format, support);
}
// Direct3D hands back the existing object, with one more reference, when an equal state already
// exists. The counter therefore follows successful creates, not distinct objects; the same goes
// for depth-stencil, rasterizer and sampler states.
HRESULT D3D11_CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) {
    return Count(D3D11Object_BlendState, GD3D11.Device->CreateBlendState(desc, state));
}
HRESULT D3D11_CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, ID3D11Buffer** buffer) {
    return Count(D3D11Object_Buffer, GD3D11.Device->CreateBuffer(desc, data, buffer));
}
// Counting happens inside D3D11_CreateBuffer; a second Count here would raise the counter twice
// for one buffer.
HRESULT D3D11_CreateBufferQueued(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                 ID3D11Buffer** buffer, void* async) {
    if (async != nullptr && buffer == nullptr) return -1;
    // Only the pointers are captured, so desc, data and the bytes behind data must stay unchanged
    // until this returns.
    return QueueOr(async, [=] { return D3D11_CreateBuffer(desc, data, buffer); });
}
HRESULT D3D11_CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) {
    return Count(D3D11Object_DepthStencilState, GD3D11.Device->CreateDepthStencilState(desc, state));
}
HRESULT D3D11_CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                     ID3D11DepthStencilView** view, void* async) {
    // The same guard as in D3D11_Map: a queued create needs somewhere to put its result. A null
    // output on the direct path still reaches Direct3D as a check of the arguments.
    if (async != nullptr && view == nullptr) return -1;
    return QueueOr(async, [=] {
        // Count sits inside the closure, so the counter changes on the thread that makes the
        // object.
        return Count(D3D11Object_DepthStencilView, GD3D11.Device->CreateDepthStencilView(resource, desc, view));
    });
}
HRESULT D3D11_CreateGeometryShader(const void* code, size_t size, ID3D11ClassLinkage* linkage,
                                   ID3D11GeometryShader** shader, void* async) {
    if (async != nullptr && shader == nullptr) return -1;
    return QueueOr(async, [=] {
        return Count(D3D11Object_GeometryShader, GD3D11.Device->CreateGeometryShader(code, size, linkage, shader));
    });
}
// code is the compiled vertex shader whose input signature the elements are checked against; a
// layout that lacks an input of that shader fails here, not at draw time.
HRESULT D3D11_CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code, size_t size,
                                ID3D11InputLayout** layout) {
    return Count(D3D11Object_InputLayout, GD3D11.Device->CreateInputLayout(elements, count, code, size, layout));
}
HRESULT D3D11_CreatePixelShader(const void* code, size_t size, ID3D11ClassLinkage* linkage,
                                ID3D11PixelShader** shader, void* async) {
    if (async != nullptr && shader == nullptr) return -1;
    return QueueOr(async, [=] {
        return Count(D3D11Object_PixelShader, GD3D11.Device->CreatePixelShader(code, size, linkage, shader));
    });
}
HRESULT D3D11_CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) {
    return Count(D3D11Object_RasterizerState, GD3D11.Device->CreateRasterizerState(desc, state));
}
// A null desc gives a view in the resource's own format on mip 0. A particular mip or cube face
// needs a desc that names it.
HRESULT D3D11_CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                     ID3D11RenderTargetView** view, void* async) {
    if (async != nullptr && view == nullptr) return -1;
    return QueueOr(async, [=] {
        return Count(D3D11Object_RenderTargetView, GD3D11.Device->CreateRenderTargetView(resource, desc, view));
    });
}
HRESULT D3D11_CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) {
    return Count(D3D11Object_SamplerState, GD3D11.Device->CreateSamplerState(desc, state));
}
// The view holds its own reference to the resource, so the texture's memory stays until both have
// been released, in whichever order.
HRESULT D3D11_CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                       ID3D11ShaderResourceView** view, void* async) {
    if (async != nullptr && view == nullptr) return -1;
    return QueueOr(async, [=] {
        return Count(D3D11Object_ShaderResourceView, GD3D11.Device->CreateShaderResourceView(resource, desc, view));
    });
}
// data is either null, which leaves the contents undefined, or an array with one entry per
// subresource, the mips of one slice after another: a cube map with 3 mips needs 6 * 3 = 18
// entries.
HRESULT D3D11_CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                              ID3D11Texture2D** texture) {
    return Count(D3D11Object_Texture2D, GD3D11.Device->CreateTexture2D(desc, data, texture));
}
HRESULT QueueOrCreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                               ID3D11Texture2D** texture, void* async) {
    if (async != nullptr && texture == nullptr) return -1;
    // Goes through the counting create, so the texture is counted once on either path.
    return QueueOr(async, [=] { return D3D11_CreateTexture2D(desc, data, texture); });
}
HRESULT D3D11_CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                              ID3D11Texture3D** texture, void* async) {
    if (async != nullptr && texture == nullptr) return -1;
    return QueueOr(async, [=] {
        return Count(D3D11Object_Texture3D, GD3D11.Device->CreateTexture3D(desc, data, texture));
    });
}
HRESULT D3D11_CreateVertexShader(const void* code, size_t size, ID3D11ClassLinkage* linkage,
                                 ID3D11VertexShader** shader, void* async) {
    if (async != nullptr && shader == nullptr) return -1;
    return QueueOr(async, [=] {
        return Count(D3D11Object_VertexShader, GD3D11.Device->CreateVertexShader(code, size, linkage, shader));
    });
}
int D3D11_HasDevice() { return GD3D11.Device != nullptr ? 1 : 0; }
int HasDXGIFactory() { return GD3D11.Factory != nullptr ? 1 : 0; }

// ---- Releases.
UINT D3D11_ReleaseBlendState(ID3D11BlendState* o) { return Uncount(D3D11Object_BlendState, o); }
// QueueOr carries an int, so the unsigned reference count is cast to int and back, which keeps its
// value. The release itself runs on the main thread when async is set.
UINT D3D11_ReleaseBuffer(ID3D11Buffer* o, void* async) {
    return static_cast<UINT>(QueueOr(async, [=] { return static_cast<int>(Uncount(D3D11Object_Buffer, o)); }));
}
UINT D3D11_ReleaseDepthStencilState(ID3D11DepthStencilState* o) { return Uncount(D3D11Object_DepthStencilState, o); }
UINT D3D11_ReleaseDepthStencilView(ID3D11DepthStencilView* o, void* async) {
    return static_cast<UINT>(
        QueueOr(async, [=] { return static_cast<int>(Uncount(D3D11Object_DepthStencilView, o)); }));
}
UINT D3D11_ReleaseGeometryShader(ID3D11GeometryShader* o) { return Uncount(D3D11Object_GeometryShader, o); }
UINT D3D11_ReleaseInputLayout(ID3D11InputLayout* o) { return Uncount(D3D11Object_InputLayout, o); }
UINT D3D11_ReleasePixelShader(ID3D11PixelShader* o, void* async) {
    return static_cast<UINT>(QueueOr(async, [=] { return static_cast<int>(Uncount(D3D11Object_PixelShader, o)); }));
}
UINT D3D11_ReleaseRasterizerState(ID3D11RasterizerState* o) { return Uncount(D3D11Object_RasterizerState, o); }
UINT D3D11_ReleaseRenderTargetView(ID3D11RenderTargetView* o) { return Uncount(D3D11Object_RenderTargetView, o); }
UINT D3D11_ReleaseSamplerState(ID3D11SamplerState* o) { return Uncount(D3D11Object_SamplerState, o); }
// Has no async path: the release and the counter change happen on the calling thread.
UINT D3D11_ReleaseShaderResourceView(ID3D11ShaderResourceView* o) {
    return Uncount(D3D11Object_ShaderResourceView, o);
}
UINT D3D11_ReleaseTexture2D(ID3D11Texture2D* o, void* async) {
    return static_cast<UINT>(QueueOr(async, [=] { return static_cast<int>(Uncount(D3D11Object_Texture2D, o)); }));
}
UINT D3D11_ReleaseTexture3D(ID3D11Texture3D* o, void* async) {
    return static_cast<UINT>(QueueOr(async, [=] { return static_cast<int>(Uncount(D3D11Object_Texture3D, o)); }));
}
UINT D3D11_ReleaseVertexShader(ID3D11VertexShader* o, void* async) {
    return static_cast<UINT>(QueueOr(async, [=] { return static_cast<int>(Uncount(D3D11Object_VertexShader, o)); }));
}
// Leaves the counters alone, so it suits objects that were never counted, such as DXGI ones. Used
// on an object made by a counting create, it would leave that kind's counter one too high.
UINT ReleaseD3D11Object(IUnknownLike* object) { return object != nullptr ? object->Release() : 0; }

// ---- DXGI and resources.
HRESULT DXGIFactory_EnumAdapters(UINT index, IDXGIAdapter** adapter) {
    return GD3D11.Factory->EnumAdapters(index, adapter);
}
HRESULT DXGIFactory_MakeWindowAssociation(HWND__* window, UINT flags) {
    return GD3D11.Factory->MakeWindowAssociation(window, flags);
}
HRESULT DXGIFactory_CreateSwapChain(IUnknownLike* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** chain) {
    return GD3D11.Factory->CreateSwapChain(device, desc, chain);
}
HRESULT DXGIFactory2_CreateSwapChainForHwnd(IUnknownLike* device, HWND__* window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                            const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen, IDXGIOutput* restrict,
                                            IDXGISwapChain** chain) {
    // Factory2 is a separate pointer from the Factory that HasDXGIFactory tests, so a 1 from there
    // says nothing about this one.
    return GD3D11.Factory2->CreateSwapChainForHwnd(device, window, desc, fullscreen, restrict, chain);
}
HRESULT DXGIAdapter_GetDesc(IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc) { return adapter->GetDesc(desc); }
HRESULT DXGIAdapter_EnumOutputs(IDXGIAdapter* adapter, UINT index, IDXGIOutput** output) {
    return adapter->EnumOutputs(index, output);
}
// The result is passed on whole because S_OK is not the only success: DXGI_STATUS_OCCLUDED, for a
// window that cannot be seen, is a positive code.
HRESULT DXGISwapChain_Present(IDXGISwapChain* chain, UINT syncInterval, UINT flags) {
    return chain->Present(syncInterval, flags);
}
HRESULT DXGISwapChain_GetBuffer(IDXGISwapChain* chain, UINT index, ID3D11Texture2D** buffer) {
    // GetBuffer makes no texture but adds a reference to the chain's own. It is counted like a
    // create, so D3D11_ReleaseTexture2D is the release that balances it.
    return Count(D3D11Object_Texture2D, chain->GetBuffer(index, IID_ID3D11Texture2D, reinterpret_cast<void**>(buffer)));
}
// A chain must be back in windowed mode before its last reference is released. target may be null,
// which lets DXGI choose the output, and has to be null when fullscreen is 0.
HRESULT DXGISwapChain_SetFullscreenState(IDXGISwapChain* chain, int fullscreen, IDXGIOutput* target) {
    return chain->SetFullscreenState(fullscreen, target);
}
// Fails while references to the back buffers remain, so the textures from DXGISwapChain_GetBuffer
// and the views made on them must be released first and fetched again afterwards.
HRESULT DXGISwapChain_ResizeBuffers(IDXGISwapChain* chain, UINT count, UINT width, UINT height, DXGI_FORMAT format,
                                    UINT flags) {
    return chain->ResizeBuffers(count, width, height, format, flags);
}
HRESULT DXGISwapChain_GetContainingOutput(IDXGISwapChain* chain, IDXGIOutput** output) {
    return chain->GetContainingOutput(output);
}
HRESULT CallGetDesc(IDXGISwapChain* chain, DXGI_SWAP_CHAIN_DESC* desc) { return chain->GetDesc(desc); }
// Blocks the calling thread until the output's next vertical blank.
HRESULT DXGIOutput_WaitForVBlank(IDXGIOutput* output) { return output->WaitForVBlank(); }
int D3D11Texture2D_GetDesc(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc) {
    texture->GetDesc(desc);
    return 0;
}
// Adds a reference to the resource without counting it. Release it with ReleaseD3D11Object: a
// typed release would lower a counter that was not raised here.
int D3D11View_GetResource(ID3D11View* view, ID3D11Resource** resource) {
    view->GetResource(resource);
    return 0;
}

}  // namespace VoDov
