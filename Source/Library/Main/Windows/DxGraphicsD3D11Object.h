// The one thin layer every Direct3D 11 and DXGI call of the back end goes
// through: the process-wide device objects, a plain function per method,
// live-object counters per interface kind (dumped at shut-down), and queued
// forms that a loader thread uses to have the call made on the main thread.
//
// A queued form's last argument is the asynchronous context: null makes the
// call directly; non-null hands it to the main thread and waits. A queued
// form returns -1 at once when its out-pointer is null.
#pragma once

#include "Source/Platform/D3D11.h"

#include <cstdint>

namespace VoDov {

using Platform::HRESULT;
using Platform::UINT;

// One record for the process, held as raw pointers: overwriting a member does not release what it
// pointed to, so whoever replaces the device has to release the old objects first.
struct D3D11DeviceObjects {
    // Swap chain creation refuses to start while this is null, even when Factory2 would make the
    // chain.
    Platform::IDXGIFactory* Factory;
    Platform::IDXGIFactory1* Factory1;  // null unless that creation path succeeded
    // When set, output windows get their chain from CreateSwapChainForHwnd; when null, from the
    // older CreateSwapChain.
    Platform::IDXGIFactory2* Factory2;  // null unless that creation path succeeded
    Platform::IDXGIAdapter* Adapter;
    // Null means there is no device: presenting and setting up the sub back buffer return -1 in
    // that state.
    Platform::ID3D11Device* Device;
    Platform::ID3D11DeviceContext* Context;
    Platform::IDXGIDevice1* DxgiDevice;  // may stay null
    Platform::D3D_FEATURE_LEVEL FeatureLevel;
};
extern D3D11DeviceObjects GD3D11;

// The values run from 0 without gaps, so D3D11Object_KindCount equals the number of kinds (15) and
// can size an array indexed by kind. A new kind goes before it. Hull, domain and compute shaders
// have setters below but no kind here.
enum D3D11ObjectKind : int {
    D3D11Object_Buffer,
    D3D11Object_Texture1D,
    D3D11Object_Texture2D,
    D3D11Object_Texture3D,
    D3D11Object_ShaderResourceView,
    D3D11Object_RenderTargetView,
    D3D11Object_DepthStencilView,
    D3D11Object_InputLayout,
    D3D11Object_VertexShader,
    D3D11Object_GeometryShader,
    D3D11Object_PixelShader,
    D3D11Object_BlendState,
    D3D11Object_DepthStencilState,
    D3D11Object_RasterizerState,
    D3D11Object_SamplerState,
    D3D11Object_KindCount
};
// Successful creations of the kind less its releases. The back buffers that
// DXGISwapChain_GetBuffer returns are in the Texture2D figure as well, so they have to go through
// D3D11_ReleaseTexture2D for the count to return to 0.
int32_t GetD3D11ObjectCount(D3D11ObjectKind kind);
// Logs the live objects per kind and their total.
int DumpD3D11ObjectCounts();

// ---- Immediate context.
int D3D11_ClearDepthStencilView(Platform::ID3D11DepthStencilView* view, UINT flags, float depth, uint8_t stencil,
                                void* async = nullptr);
// The colour is four floats in the order red, green, blue, alpha. Direct3D clears the whole view,
// whatever viewport is set.
int D3D11_ClearRenderTargetView(Platform::ID3D11RenderTargetView* view, const float* colour, void* async = nullptr);
// Direct3D requires two different resources of the same type and size with compatible formats; it
// neither scales nor converts.
int D3D11_CopyResource(Platform::ID3D11Resource* destination, Platform::ID3D11Resource* source);
int D3D11_Draw(UINT count, UINT start);
// Direct3D adds baseVertex to an index before it reads the vertex: index 5 with baseVertex 100
// reads vertex 105.
int D3D11_DrawIndexed(UINT count, UINT startIndex, int baseVertex);
// For this and the other shader setters, a null shader switches the stage off, and shaders without
// class linkage pass null instances with a count of 0.
int D3D11_CSSetShader(Platform::ID3D11ComputeShader* shader, Platform::ID3D11ClassInstance* const* instances, UINT count);
int D3D11_DSSetShader(Platform::ID3D11DomainShader* shader, Platform::ID3D11ClassInstance* const* instances, UINT count);
int D3D11_HSSetShader(Platform::ID3D11HullShader* shader, Platform::ID3D11ClassInstance* const* instances, UINT count);
int D3D11_GSSetShader(Platform::ID3D11GeometryShader* shader, Platform::ID3D11ClassInstance* const* instances,
                      UINT count);
int D3D11_VSSetShader(Platform::ID3D11VertexShader* shader, Platform::ID3D11ClassInstance* const* instances,
                      UINT count);
int D3D11_PSSetShader(Platform::ID3D11PixelShader* shader, Platform::ID3D11ClassInstance* const* instances, UINT count);
// Direct3D takes 16-bit or 32-bit unsigned integer formats here, and the offset is in bytes, not
// in indices.
int D3D11_IASetIndexBuffer(Platform::ID3D11Buffer* buffer, Platform::DXGI_FORMAT format, UINT offset);
// The layout has to suit both the bound vertex shader's inputs and the stride of the bound buffer,
// so the three are changed together.
int D3D11_IASetInputLayout(Platform::ID3D11InputLayout* layout);
int D3D11_IASetPrimitiveTopology(Platform::D3D11_PRIMITIVE_TOPOLOGY topology);
// The three arrays run in parallel with count entries. For a single slot the addresses of plain
// variables do, as the rectangle copy passes them.
int D3D11_IASetVertexBuffers(UINT startSlot, UINT count, Platform::ID3D11Buffer* const* buffers, const UINT* strides,
                             const UINT* offsets);
// The mapped pointer is valid only after S_OK and until the matching D3D11_Unmap. With the
// write-discard type the old contents are lost, so what a later draw reads has to be written
// again.
HRESULT D3D11_Map(Platform::ID3D11Resource* resource, UINT subresource, Platform::D3D11_MAP type, UINT flags,
                  Platform::D3D11_MAPPED_SUBRESOURCE* mapped, void* async = nullptr);
// Takes the same resource and subresource as the D3D11_Map it ends; the GPU may not use the
// resource before that.
int D3D11_Unmap(Platform::ID3D11Resource* resource, UINT subresource, void* async = nullptr);
// The factor matters only to blend modes that refer to it. A mask of 0xFFFFFFFF lets every sample
// through.
int D3D11_OMSetBlendState(Platform::ID3D11BlendState* state, const float* factor, UINT sampleMask);
int D3D11_OMSetDepthStencilState(Platform::ID3D11DepthStencilState* state, UINT stencilRef);
// Slots from count upward are unbound by Direct3D, so count has to reach the highest slot in use:
// targets in slots 0 and 2 need a count of 3 with null in slot 1.
int D3D11_OMSetRenderTargets(UINT count, Platform::ID3D11RenderTargetView* const* views,
                             Platform::ID3D11DepthStencilView* depth);
int D3D11_PSSetConstantBuffers(UINT start, UINT count, Platform::ID3D11Buffer* const* buffers);
int D3D11_PSSetSamplers(UINT start, UINT count, Platform::ID3D11SamplerState* const* samplers);
// A null entry unbinds its slot. Direct3D also refuses a view whose resource is still bound as a
// render target and leaves null there, so the target has to change first.
int D3D11_PSSetShaderResources(UINT start, UINT count, Platform::ID3D11ShaderResourceView* const* views);
int D3D11_VSSetConstantBuffers(UINT start, UINT count, Platform::ID3D11Buffer* const* buffers);
int D3D11_RSSetState(Platform::ID3D11RasterizerState* state);
int D3D11_RSSetViewports(UINT count, const Platform::D3D11_VIEWPORT* viewports);
// Averages a multi-sampled source into a single-sampled destination of the same size, which
// ordinary texture sampling can then read.
int D3D11_ResolveSubresource(Platform::ID3D11Resource* destination, UINT destinationSub,
                             Platform::ID3D11Resource* source, UINT sourceSub, Platform::DXGI_FORMAT format);
// A null box means the whole subresource. The right and bottom of a box are exclusive: 0 to 64 by
// 0 to 32 covers 64 by 32 texels. rowPitch is the number of bytes between rows of data, depthPitch
// between slices of a volume.
int QueueOrUpdateSubresource(Platform::ID3D11Resource* resource, UINT subresource, const Platform::D3D11_BOX* box,
                             const void* data, UINT rowPitch, UINT depthPitch, void* async = nullptr);

// ---- Device (creations count their kind when they return S_OK).
HRESULT D3D11_CheckFormatSupport(Platform::DXGI_FORMAT format, UINT* support);
// Direct3D hands back the same state object for an equal description and adds a reference, so two
// equal creations still need two releases.
HRESULT D3D11_CreateBlendState(const Platform::D3D11_BLEND_DESC* desc, Platform::ID3D11BlendState** state);
// With null data the buffer's contents start undefined; an immutable buffer cannot be made without
// data.
HRESULT D3D11_CreateBuffer(const Platform::D3D11_BUFFER_DESC* desc, const Platform::D3D11_SUBRESOURCE_DATA* data,
                           Platform::ID3D11Buffer** buffer);
// Because the call waits for the main thread, desc and data may live on the loader thread's stack.
HRESULT D3D11_CreateBufferQueued(const Platform::D3D11_BUFFER_DESC* desc,
                                 const Platform::D3D11_SUBRESOURCE_DATA* data, Platform::ID3D11Buffer** buffer,
                                 void* async);
HRESULT D3D11_CreateDepthStencilState(const Platform::D3D11_DEPTH_STENCIL_DESC* desc,
                                      Platform::ID3D11DepthStencilState** state);
// A null desc gives a view of the whole resource in its own format, which Direct3D cannot do for a
// typeless format.
HRESULT D3D11_CreateDepthStencilView(Platform::ID3D11Resource* resource,
                                     const Platform::D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                     Platform::ID3D11DepthStencilView** view, void* async = nullptr);
// size is the length of the compiled code in bytes; linkage is null for shaders without class
// instances.
HRESULT D3D11_CreateGeometryShader(const void* code, size_t size, Platform::ID3D11ClassLinkage* linkage,
                                   Platform::ID3D11GeometryShader** shader, void* async = nullptr);
// code is the compiled vertex shader whose input signature the elements are checked against, not a
// layout of its own.
HRESULT D3D11_CreateInputLayout(const Platform::D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code,
                                size_t size, Platform::ID3D11InputLayout** layout);
HRESULT D3D11_CreatePixelShader(const void* code, size_t size, Platform::ID3D11ClassLinkage* linkage,
                                Platform::ID3D11PixelShader** shader, void* async = nullptr);
HRESULT D3D11_CreateRasterizerState(const Platform::D3D11_RASTERIZER_DESC* desc,
                                    Platform::ID3D11RasterizerState** state);
HRESULT D3D11_CreateRenderTargetView(Platform::ID3D11Resource* resource,
                                     const Platform::D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                     Platform::ID3D11RenderTargetView** view, void* async = nullptr);
HRESULT D3D11_CreateSamplerState(const Platform::D3D11_SAMPLER_DESC* desc, Platform::ID3D11SamplerState** state);
// The resource has to be created with the shader-resource bind flag, or the view cannot be made.
HRESULT D3D11_CreateShaderResourceView(Platform::ID3D11Resource* resource,
                                       const Platform::D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                       Platform::ID3D11ShaderResourceView** view, void* async = nullptr);
HRESULT D3D11_CreateTexture2D(const Platform::D3D11_TEXTURE2D_DESC* desc,
                              const Platform::D3D11_SUBRESOURCE_DATA* data, Platform::ID3D11Texture2D** texture);
HRESULT QueueOrCreateTexture2D(const Platform::D3D11_TEXTURE2D_DESC* desc,
                               const Platform::D3D11_SUBRESOURCE_DATA* data, Platform::ID3D11Texture2D** texture,
                               void* async);
// async has no default here, unlike in most of the creations around it, so a direct call has to
// pass nullptr itself.
HRESULT D3D11_CreateTexture3D(const Platform::D3D11_TEXTURE3D_DESC* desc,
                              const Platform::D3D11_SUBRESOURCE_DATA* data, Platform::ID3D11Texture3D** texture,
                              void* async);
HRESULT D3D11_CreateVertexShader(const void* code, size_t size, Platform::ID3D11ClassLinkage* linkage,
                                 Platform::ID3D11VertexShader** shader, void* async = nullptr);
// 1 while the device is set, else 0.
int D3D11_HasDevice();
int HasDXGIFactory();

// ---- Releases: each uncounts its kind, then returns the Release result.
UINT D3D11_ReleaseBlendState(Platform::ID3D11BlendState* object);
// For the releases the result is the reference count left: 0 means the object is gone, while a
// larger number means something, such as a view on it, still holds it.
UINT D3D11_ReleaseBuffer(Platform::ID3D11Buffer* object, void* async = nullptr);
UINT D3D11_ReleaseDepthStencilState(Platform::ID3D11DepthStencilState* object);
UINT D3D11_ReleaseDepthStencilView(Platform::ID3D11DepthStencilView* object, void* async = nullptr);
UINT D3D11_ReleaseGeometryShader(Platform::ID3D11GeometryShader* object);
UINT D3D11_ReleaseInputLayout(Platform::ID3D11InputLayout* object);
UINT D3D11_ReleasePixelShader(Platform::ID3D11PixelShader* object, void* async = nullptr);
UINT D3D11_ReleaseRasterizerState(Platform::ID3D11RasterizerState* object);
UINT D3D11_ReleaseRenderTargetView(Platform::ID3D11RenderTargetView* object);
UINT D3D11_ReleaseSamplerState(Platform::ID3D11SamplerState* object);
UINT D3D11_ReleaseShaderResourceView(Platform::ID3D11ShaderResourceView* object);
// Also the partner of DXGISwapChain_GetBuffer, whose result is counted as this kind.
UINT D3D11_ReleaseTexture2D(Platform::ID3D11Texture2D* object, void* async = nullptr);
UINT D3D11_ReleaseTexture3D(Platform::ID3D11Texture3D* object, void* async = nullptr);
UINT D3D11_ReleaseVertexShader(Platform::ID3D11VertexShader* object, void* async = nullptr);
// Any object, uncounted (the other back end uses it too).
UINT ReleaseD3D11Object(Platform::IUnknownLike* object);

// ---- DXGI and resources.
HRESULT DXGIFactory_EnumAdapters(UINT index, Platform::IDXGIAdapter** adapter);
HRESULT DXGIFactory_MakeWindowAssociation(Platform::HWND__* window, UINT flags);
HRESULT DXGIFactory_CreateSwapChain(Platform::IUnknownLike* device, Platform::DXGI_SWAP_CHAIN_DESC* desc,
                                    Platform::IDXGISwapChain** chain);
// The size and format are in desc, the refresh rate and windowed flag in fullscreen. A null
// restrict leaves the chain free to show on whichever output the window is on.
HRESULT DXGIFactory2_CreateSwapChainForHwnd(Platform::IUnknownLike* device, Platform::HWND__* window,
                                            const Platform::DXGI_SWAP_CHAIN_DESC1* desc,
                                            const Platform::DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen,
                                            Platform::IDXGIOutput* restrict, Platform::IDXGISwapChain** chain);
HRESULT DXGIAdapter_GetDesc(Platform::IDXGIAdapter* adapter, Platform::DXGI_ADAPTER_DESC* desc);
// Outputs are numbered from 0, and a failing result marks the end of the list. The caller owns the
// output and releases it.
HRESULT DXGIAdapter_EnumOutputs(Platform::IDXGIAdapter* adapter, UINT index, Platform::IDXGIOutput** output);
// A syncInterval of 0 presents without waiting; 1 waits for the next vertical blank.
HRESULT DXGISwapChain_Present(Platform::IDXGISwapChain* chain, UINT syncInterval, UINT flags);
// Counts the buffer as a Texture2D.
HRESULT DXGISwapChain_GetBuffer(Platform::IDXGISwapChain* chain, UINT index, Platform::ID3D11Texture2D** buffer);
// DXGI takes a target only on the way into full screen; leaving it, target has to be null.
HRESULT DXGISwapChain_SetFullscreenState(Platform::IDXGISwapChain* chain, int fullscreen, Platform::IDXGIOutput* target);
// DXGI fails this call while a reference to a back buffer is held, so the texture and its views
// are released first and fetched again after.
HRESULT DXGISwapChain_ResizeBuffers(Platform::IDXGISwapChain* chain, UINT count, UINT width, UINT height,
                                    Platform::DXGI_FORMAT format, UINT flags);
// The output comes with a reference that the caller releases.
HRESULT DXGISwapChain_GetContainingOutput(Platform::IDXGISwapChain* chain, Platform::IDXGIOutput** output);
HRESULT CallGetDesc(Platform::IDXGISwapChain* chain, Platform::DXGI_SWAP_CHAIN_DESC* desc);
HRESULT DXGIOutput_WaitForVBlank(Platform::IDXGIOutput* output);
int D3D11Texture2D_GetDesc(Platform::ID3D11Texture2D* texture, Platform::D3D11_TEXTURE2D_DESC* desc);
// Adds a reference to the resource, so the caller releases it even though the view keeps its own.
int D3D11View_GetResource(Platform::ID3D11View* view, Platform::ID3D11Resource** resource);

}  // namespace VoDov
