// The Direct3D 9 back end's objects and the thin layer every Direct3D 9 call
// goes through: one wrapper per method, named after it. A wrapper of a
// Direct3D 9 object method works on the back end's object, a device wrapper
// on its device, the others take their object first.
//
// Queued forms take a queue flag last: 0 calls the method at once; any other
// value hands the call to the main thread (a loader thread waits for it) and
// gives back the result the main thread got, or -1 when the request cannot
// be queued.
#pragma once

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Platform/D3D9.h"
#include "Source/Platform/Module.h"

#include <cstdint>

namespace VoDov {

using Platform::BOOL;
using Platform::D3DFORMAT;
using Platform::D3DPOOL;
using Platform::DWORD;
using Platform::HRESULT;
using Platform::RECT;
using Platform::UINT;

// The back end's platform objects.
struct D3D9BackEndObjects {
    // Neither D3D9_ReleaseObject nor D3D9_ReleaseDevice frees or clears this handle. The library
    // has to stay loaded while objects made from it are alive, because their code lies in it.
    Platform::HMODULE D3D9Module;
    // Null means not opened. D3D9_ReleaseObject gives up one reference and clears this together
    // with the Ex pointer.
    Platform::IDirect3D9* Direct3D;
    Platform::IDirect3D9Ex* Direct3DEx;  // the same object when opened with the Ex entry point
    // Used by each device wrapper. Resources and shaders made through it belong to this device and
    // cannot be used with another one.
    Platform::IDirect3DDevice9* Device;
    Platform::IDirect3DDevice9Ex* DeviceEx;  // the same object when created as an Ex device
    // Released before the device by D3D9_ReleaseDevice, and may be null there.
    Platform::IDirect3DSwapChain9* SwapChain;
    // Not released with the device by D3D9_ReleaseDevice; its reference has to be given up
    // separately.
    Platform::IDirect3DSurface9* ScreenDepthSurface;
    int32_t ScreenDepthWidth, ScreenDepthHeight, ScreenDepthBits;
    // Like the depth surface, this texture and its companion surface are outside
    // D3D9_ReleaseDevice and keep their values across it.
    Platform::IDirect3DTexture9* SubBackBufferTexture;
    Platform::IDirect3DSurface9* SubBackBufferSurface;
    int32_t SubBackBufferWidth, SubBackBufferHeight;
    D3DFORMAT SubBackBufferFormat;
    int32_t NoEx;  // 1 forbids the Ex interfaces
};
// One instance for the whole back end, with no lock of its own. Work from loader threads reaches
// it in good order by going through the queued wrappers.
extern D3D9BackEndObjects D3D9;

// A call handed from a loader thread to the main thread: the request routine,
// the loader-thread index and the result, then the call's arguments.
struct MainThreadCallRecord : MainThreadRequest {
    // Points into the waiting thread's stack and is not owned by the record. The type is erased
    // here, and only the Routine stored beside it knows what to cast back to, so the two must be
    // set together.
    void* Call;  // the wrapper's packed arguments and the call to make with them
};

// ---- IDirect3D9 (on D3D9.Direct3D).
HRESULT D3D9_CheckDepthStencilMatch(UINT adapter, Platform::D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                    D3DFORMAT targetFormat, D3DFORMAT depthFormat);
// Success means the format can be used in the given way with that adapter format; the answer is in
// the HRESULT alone, with no output argument.
HRESULT D3D9_CheckDeviceFormat(UINT adapter, Platform::D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                               Platform::D3DRESOURCETYPE resource, D3DFORMAT format);
HRESULT D3D9_GetAdapterIdentifier(UINT adapter, DWORD flags, Platform::D3DADAPTER_IDENTIFIER9* identifier);
// Gives a monitor handle, not an HRESULT, so SUCCEEDED and FAILED do not apply to the result.
Platform::HMONITOR__* D3D9_GetAdapterMonitor(UINT adapter);
HRESULT D3D9_GetAdapterCaps(UINT adapter, Platform::D3DDEVTYPE type, Platform::D3DCAPS9* caps);
// The remaining references of the Direct3D 9 object (0 without one); clears it.
int D3D9_ReleaseObject();
// Returns 1 or 0 from the pointer alone; it makes no Direct3D call.
int D3D9_HasObject();
// 1 only when the Ex interface is there, so test this before using Direct3DEx. A plain object
// answers 1 to D3D9_HasObject and 0 here.
int D3D9_HasExObject();

// ---- IDirect3DDevice9 (on D3D9.Device).
HRESULT D3D9_BeginScene();
// Flags choose which of colour, z and stencil are used; the other values are ignored. A count of 0
// with null rects clears the whole viewport.
HRESULT D3D9_Clear(DWORD count, const RECT* rects, DWORD flags, DWORD colour, float z, DWORD stencil);
HRESULT D3D9_ColorFill(Platform::IDirect3DSurface9* surface, const RECT* rect, DWORD colour);
HRESULT D3D9_ColorFillQueued(Platform::IDirect3DSurface9* surface, const RECT* rect, DWORD colour, int queue);
HRESULT D3D9_CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                               Platform::IDirect3DCubeTexture9** texture);
// With levels 0, Direct3D makes the full chain down to 1 by 1: an edge of 256 gives 9 levels.
HRESULT D3D9_CreateCubeTextureQueued(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     Platform::IDirect3DCubeTexture9** texture, int queue);
HRESULT D3D9_CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                       Platform::D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL discard,
                                       Platform::IDirect3DSurface9** surface);
HRESULT D3D9_CreateDepthStencilSurfaceQueued(UINT width, UINT height, D3DFORMAT format,
                                             Platform::D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL discard,
                                             Platform::IDirect3DSurface9** surface, int queue);
// 0 when created, else -1 (also without a device).
int D3D9_CreateIndexBufferQueued(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 Platform::IDirect3DIndexBuffer9** buffer, int queue);
// The pool decides the surface's use: one in system memory can receive D3D9_GetRenderTargetData or
// be the source of D3D9_UpdateSurfaceQueued.
HRESULT D3D9_CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                         Platform::IDirect3DSurface9** surface);
HRESULT D3D9_CreateOffscreenPlainSurfaceQueued(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                               Platform::IDirect3DSurface9** surface, int queue);
// Takes compiled shader code, not source text. The code carries its own end mark, which is why no
// length is passed.
HRESULT D3D9_CreatePixelShader(const DWORD* code, Platform::IDirect3DPixelShader9** shader);
HRESULT D3D9_CreatePixelShaderQueued(const DWORD* code, Platform::IDirect3DPixelShader9** shader, int queue);
HRESULT D3D9_CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, Platform::D3DMULTISAMPLE_TYPE samples,
                                DWORD quality, BOOL lockable, Platform::IDirect3DSurface9** surface);
// Quality and samples must be a pair the device supports, and a depth surface used with this
// target must be multisampled in the same way.
HRESULT D3D9_CreateRenderTargetQueued(UINT width, UINT height, D3DFORMAT format,
                                      Platform::D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL lockable,
                                      Platform::IDirect3DSurface9** surface, int queue);
// On failure the HRESULT carries the reason, unlike the buffer creators, which reduce it to -1.
HRESULT D3D9_CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                           Platform::IDirect3DTexture9** texture);
HRESULT D3D9_CreateTextureQueued(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 Platform::IDirect3DTexture9** texture, int queue);
// 0 when created, else -1 (also without a device).
int D3D9_CreateVertexBufferQueued(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                  Platform::IDirect3DVertexBuffer9** buffer, int queue);
// The element array must finish with the D3DDECL_END entry, as no count is passed.
HRESULT D3D9_CreateVertexDeclaration(const Platform::D3DVERTEXELEMENT9* elements,
                                     Platform::IDirect3DVertexDeclaration9** declaration);
HRESULT D3D9_CreateVertexShader(const DWORD* code, Platform::IDirect3DVertexShader9** shader);
HRESULT D3D9_CreateVertexShaderQueued(const DWORD* code, Platform::IDirect3DVertexShader9** shader, int queue);
HRESULT D3D9_CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                 D3DPOOL pool, Platform::IDirect3DVolumeTexture9** texture);
// The last count is in primitives, not indices: a triangle list of 12 primitives reads 36 indices
// from startIndex on. baseVertex is added to each index and may be negative.
HRESULT D3D9_DrawIndexedPrimitive(Platform::D3DPRIMITIVETYPE type, int32_t baseVertex, UINT minIndex,
                                  UINT vertexCount, UINT startIndex, UINT count);
HRESULT D3D9_DrawIndexedPrimitiveUP(Platform::D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT count,
                                    const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride);
HRESULT D3D9_DrawPrimitiveUP(Platform::D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride);
HRESULT D3D9_EndScene();
HRESULT D3D9_GetBackBuffer(UINT chain, UINT index, Platform::IDirect3DSurface9** surface);
// Adds a reference for the caller to release. With no depth surface set the call fails instead of
// giving a null success.
HRESULT D3D9_GetDepthStencilSurface(Platform::IDirect3DSurface9** surface);
HRESULT D3D9_GetDeviceCaps(Platform::D3DCAPS9* caps);
HRESULT D3D9_GetMaterial(Platform::D3DMATERIAL9* material);
// Copies from video memory to a system-memory surface of the same size and format. It has to wait
// for pending drawing, so it is costly inside a frame.
HRESULT D3D9_GetRenderTargetData(Platform::IDirect3DSurface9* target, Platform::IDirect3DSurface9* destination);
HRESULT D3D9_LightEnable(DWORD index, BOOL on);
// Releases the swap chain, then the device; 0.
int D3D9_ReleaseDevice();
// Says only that the pointer is set. A lost device still answers 1; D3D9_TestCooperativeLevel
// tells whether it can be used.
int D3D9_HasDevice();
// Null turns depth and stencil off. The surface must be at least as large as the render target it
// is used with.
HRESULT D3D9_SetDepthStencilSurface(Platform::IDirect3DSurface9* surface);
HRESULT D3D9_SetDialogBoxMode(BOOL on);
// Replaces a vertex declaration set earlier, just as D3D9_SetVertexDeclaration replaces the FVF:
// the later of the two calls counts.
HRESULT D3D9_SetFVF(DWORD fvf);
HRESULT D3D9_SetIndices(Platform::IDirect3DIndexBuffer9* buffer);
HRESULT D3D9_SetLight(DWORD index, const Platform::D3DLIGHT9* light);
HRESULT D3D9_SetMaterial(const Platform::D3DMATERIAL9* material);
// Null returns to the fixed-function stages set up through D3D9_SetTextureStageState.
HRESULT D3D9_SetPixelShader(Platform::IDirect3DPixelShader9* shader);
HRESULT D3D9_SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count);
HRESULT D3D9_SetPixelShaderConstantF(UINT start, const float* data, UINT count);
HRESULT D3D9_SetPixelShaderConstantI(UINT start, const int* data, UINT count);
HRESULT D3D9_SetRenderState(Platform::D3DRENDERSTATETYPE state, DWORD value);
HRESULT D3D9_SetRenderTarget(DWORD index, Platform::IDirect3DSurface9* surface);
HRESULT D3D9_SetSamplerState(DWORD sampler, DWORD type, DWORD value);
// Takes effect only while the scissor test render state is on.
HRESULT D3D9_SetScissorRect(const RECT* rect);
HRESULT D3D9_SetStreamSource(UINT stream, Platform::IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
// The device keeps a reference to the bound texture. Setting null on the stage gives it up, which
// matters when the texture is meant to be freed.
HRESULT D3D9_SetTexture(DWORD stage, Platform::IDirect3DBaseTexture9* texture);
HRESULT D3D9_SetTextureStageState(DWORD stage, DWORD type, DWORD value);
HRESULT D3D9_SetTransform(Platform::D3DTRANSFORMSTATETYPE state, const Platform::D3DMATRIX* matrix);
HRESULT D3D9_SetVertexDeclaration(Platform::IDirect3DVertexDeclaration9* declaration);
HRESULT D3D9_SetVertexShader(Platform::IDirect3DVertexShader9* shader);
HRESULT D3D9_SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count);
HRESULT D3D9_SetVertexShaderConstantF(UINT start, const float* data, UINT count);
HRESULT D3D9_SetVertexShaderConstantI(UINT start, const int* data, UINT count);
HRESULT D3D9_SetViewport(const Platform::D3DVIEWPORT9* viewport);
// A null rectangle stands for the whole surface. Rectangles of different sizes make it scale, with
// the filter deciding how pixels are mixed.
HRESULT D3D9_StretchRect(Platform::IDirect3DSurface9* source, const RECT* sourceRect,
                         Platform::IDirect3DSurface9* destination, const RECT* destinationRect,
                         Platform::D3DTEXTUREFILTERTYPE filter);
// 1 when the device is lost or waits for a reset, 0 when it can be used.
int D3D9_TestCooperativeLevel();
// The source must be in system memory and the destination in the default pool. A null point puts
// the copy at the top left corner.
HRESULT D3D9_UpdateSurfaceQueued(Platform::IDirect3DSurface9* source, const RECT* sourceRect,
                                 Platform::IDirect3DSurface9* destination, const Platform::POINT* point, int queue);
// Uploads only the parts of the source marked as changed, and needs the same pools as the surface
// form: system memory to default.
HRESULT D3D9_UpdateTexture(Platform::IDirect3DBaseTexture9* source, Platform::IDirect3DBaseTexture9* destination);
HRESULT D3D9_UpdateTextureQueued(Platform::IDirect3DBaseTexture9* source, Platform::IDirect3DBaseTexture9* destination,
                                 int queue);

// ---- Objects passed first.
HRESULT D3D9_GetSurfaceLevel(Platform::IDirect3DTexture9* texture, UINT level, Platform::IDirect3DSurface9** surface);
HRESULT D3D9_GetSurfaceLevelQueued(Platform::IDirect3DTexture9* texture, UINT level,
                                   Platform::IDirect3DSurface9** surface, int queue);
// Each successful lock needs an unlock of the same level before the texture is drawn with. Rows
// are Pitch bytes apart, which can be more than the width times the pixel size.
HRESULT D3D9_LockTextureRectQueued(Platform::IDirect3DTexture9* texture, UINT level, Platform::D3DLOCKED_RECT* locked,
                                   const RECT* rect, DWORD flags, int queue);
HRESULT D3D9_UnlockTextureRectQueued(Platform::IDirect3DTexture9* texture, UINT level, int queue);
HRESULT D3D9_GetCubeMapSurfaceQueued(Platform::IDirect3DCubeTexture9* texture, Platform::D3DCUBEMAP_FACES face,
                                     UINT level, Platform::IDirect3DSurface9** surface, int queue);
HRESULT D3D9_LockCubeRectQueued(Platform::IDirect3DCubeTexture9* texture, Platform::D3DCUBEMAP_FACES face, UINT level,
                                Platform::D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags, int queue);
HRESULT D3D9_UnlockCubeRectQueued(Platform::IDirect3DCubeTexture9* texture, Platform::D3DCUBEMAP_FACES face,
                                  UINT level, int queue);
HRESULT D3D9_LockSurfaceRect(Platform::IDirect3DSurface9* surface, Platform::D3DLOCKED_RECT* locked, const RECT* rect,
                             DWORD flags);
// A null rect locks the whole surface; with a rectangle, the returned pointer is at its top left
// pixel, not at the surface's.
HRESULT D3D9_LockSurfaceRectQueued(Platform::IDirect3DSurface9* surface, Platform::D3DLOCKED_RECT* locked,
                                   const RECT* rect, DWORD flags, int queue);
HRESULT D3D9_UnlockSurfaceRect(Platform::IDirect3DSurface9* surface);
HRESULT D3D9_UnlockSurfaceRectQueued(Platform::IDirect3DSurface9* surface, int queue);
HRESULT D3D9_LockBuffer(Platform::IDirect3DBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags);
// The pointer stored in data is good only until the matching unlock.
HRESULT D3D9_LockBufferQueued(Platform::IDirect3DBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags,
                              int queue);
HRESULT D3D9_UnlockBuffer(Platform::IDirect3DBuffer9* buffer);
HRESULT D3D9_UnlockBufferQueued(Platform::IDirect3DBuffer9* buffer, int queue);
// The object's remaining references (0 for none).
int D3D9_ReleaseQueued(Platform::IUnknownLike* object, int queue);

}  // namespace VoDov
