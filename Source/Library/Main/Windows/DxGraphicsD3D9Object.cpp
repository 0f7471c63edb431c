/*
 * Carries the back end's Direct3D 9 calls through free functions that share one set of platform
 * objects, D3D9, so callers need not hold the device themselves. Plain wrappers run on the calling
 * thread and mostly hand their arguments straight on. Queued wrappers pack the arguments into a
 * lambda for QueueOr, which runs it on the spot or passes it to the main thread and returns the
 * result from there. Apart from the two buffer creators and the Has and Release functions, the
 * wrappers follow the shared pointers untested, so the object or device must be opened first.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D9Object.h"

#include "Source/Library/Main/DxLog.h"

namespace VoDov {

using namespace Platform;

// Empty braces zero every member, so D3D9_HasObject and D3D9_HasDevice answer 0 until something
// fills the pointers in.
D3D9BackEndObjects D3D9 = {};

namespace {

// Makes the call at once, or hands it to the main thread and waits.
template <class F>
int QueueOr(int queue, F call) {
    // The direct path needs no record and no other thread; the method's own result comes back
    // unchanged.
    if (queue == 0) return call();
    // The record lives in this stack frame. That is enough only because the request is waited for:
    // if RequestMainThreadCall returned before the main thread had finished, the main thread would
    // read a dead frame.
    MainThreadCallRecord record{};
    // The outer lambda captures nothing, so it converts to a plain function pointer. Each
    // wrapper's lambda has its own type F and therefore its own routine, which casts Call back to
    // exactly the type stored below. The cast from MainThreadRequest down to MainThreadCallRecord
    // holds because this routine is set only on a record of that type.
    record.Routine = [](MainThreadRequest* r) { return (*static_cast<F*>(static_cast<MainThreadCallRecord*>(r)->Call))(); };
    // Points at the parameter, not at a heap copy. The lambda inside holds copies of the
    // arguments, but for a pointer that is just the address: rectangles, shader code and output
    // pointers must stay valid until the wrapper returns.
    record.Call = &call;
    // A refused request gives -1. Read as an HRESULT that is 0xFFFFFFFF, whose top bit marks
    // failure, so a caller testing with FAILED, or against S_OK (0), sees it like a failed
    // Direct3D call.
    return RequestMainThreadCall(&record);
}

}  // namespace

// ---- IDirect3D9.
HRESULT D3D9_CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                                    D3DFORMAT depthFormat) {
    // Goes through the Direct3D 9 object, not the device, so depth formats can be tested before a
    // device is created.
    return D3D9.Direct3D->CheckDepthStencilMatch(adapter, type, adapterFormat, targetFormat, depthFormat);
}
HRESULT D3D9_CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                               D3DRESOURCETYPE resource, D3DFORMAT format) {
    return D3D9.Direct3D->CheckDeviceFormat(adapter, type, adapterFormat, usage, resource, format);
}
HRESULT D3D9_GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) {
    return D3D9.Direct3D->GetAdapterIdentifier(adapter, flags, identifier);
}
HMONITOR__* D3D9_GetAdapterMonitor(UINT adapter) { return D3D9.Direct3D->GetAdapterMonitor(adapter); }
HRESULT D3D9_GetAdapterCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
    // IDirect3D9 and the device both have a GetDeviceCaps. This wrapper has Adapter in its name to
    // keep the two apart: it asks about an adapter before a device exists, while
    // D3D9_GetDeviceCaps asks the device in use.
    return D3D9.Direct3D->GetDeviceCaps(adapter, type, caps);
}
int D3D9_ReleaseObject() {
    int left = 0;
    // Release reports the references still held elsewhere. With a count of 2 this gives 1, which
    // tells the caller that something, such as a device not yet released, still keeps the object
    // alive.
    if (D3D9.Direct3D != nullptr) left = int(D3D9.Direct3D->Release());
    // Cleared whatever the count was, so a second call finds null, skips Release and returns 0.
    D3D9.Direct3D = nullptr;
    // The Ex pointer is a second view of the object just released. It is only cleared; a Release
    // of its own would drop one reference too many.
    D3D9.Direct3DEx = nullptr;
    return left;
}
int D3D9_HasObject() { return D3D9.Direct3D != nullptr ? 1 : 0; }
int D3D9_HasExObject() { return D3D9.Direct3DEx != nullptr ? 1 : 0; }

// ---- IDirect3DDevice9.
HRESULT D3D9_BeginScene() { return D3D9.Device->BeginScene(); }
HRESULT D3D9_Clear(DWORD count, const RECT* rects, DWORD flags, DWORD colour, float z, DWORD stencil) {
    return D3D9.Device->Clear(count, rects, flags, colour, z, stencil);
}
HRESULT D3D9_ColorFill(IDirect3DSurface9* surface, const RECT* rect, DWORD colour) {
    return D3D9.Device->ColorFill(surface, rect, colour);
}
HRESULT D3D9_ColorFillQueued(IDirect3DSurface9* surface, const RECT* rect, DWORD colour, int queue) {
    // Captures by value, so the lambda carries the address of the rectangle, not its four numbers.
    // A rectangle in the caller's stack frame still works, because the caller stays in this call
    // until the fill has been made.
    return QueueOr(queue, [=] { return D3D9.Device->ColorFill(surface, rect, colour); });
}
HRESULT D3D9_CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                               IDirect3DCubeTexture9** texture) {
    // The closing nullptr, here and in the other create calls that have it, is the shared-handle
    // argument: resources made through this layer are not shared with other devices or processes.
    return D3D9.Device->CreateCubeTexture(edge, levels, usage, format, pool, texture, nullptr);
}
HRESULT D3D9_CreateCubeTextureQueued(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     IDirect3DCubeTexture9** texture, int queue) {
    return QueueOr(queue, [=] { return D3D9.Device->CreateCubeTexture(edge, levels, usage, format, pool, texture, nullptr); });
}
HRESULT D3D9_CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                       DWORD quality, BOOL discard, IDirect3DSurface9** surface) {
    return D3D9.Device->CreateDepthStencilSurface(width, height, format, samples, quality, discard, surface, nullptr);
}
HRESULT D3D9_CreateDepthStencilSurfaceQueued(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                             DWORD quality, BOOL discard, IDirect3DSurface9** surface, int queue) {
    return QueueOr(queue, [=] {
        return D3D9.Device->CreateDepthStencilSurface(width, height, format, samples, quality, discard, surface,
                                                      nullptr);
    });
}
int D3D9_CreateIndexBufferQueued(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 IDirect3DIndexBuffer9** buffer, int queue) {
    // Tests on the calling thread first, so that without a device no request is queued at all.
    if (D3D9.Device == nullptr) return -1;
    return QueueOr(queue, [=] {
        // Tests again where the call really runs: with a queue flag, the main thread may have
        // released the device between the first test and this point. The && stops before the
        // create call when the pointer is null.
        return D3D9.Device != nullptr &&
                       D3D9.Device->CreateIndexBuffer(length, usage, format, pool, buffer, nullptr) == S_OK
                   ? 0
                   : -1;
    });
}
HRESULT D3D9_CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                         IDirect3DSurface9** surface) {
    return D3D9.Device->CreateOffscreenPlainSurface(width, height, format, pool, surface, nullptr);
}
HRESULT D3D9_CreateOffscreenPlainSurfaceQueued(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                               IDirect3DSurface9** surface, int queue) {
    return QueueOr(queue,
                   [=] { return D3D9.Device->CreateOffscreenPlainSurface(width, height, format, pool, surface, nullptr); });
}
HRESULT D3D9_CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader) {
    return D3D9.Device->CreatePixelShader(code, shader);
}
HRESULT D3D9_CreatePixelShaderQueued(const DWORD* code, IDirect3DPixelShader9** shader, int queue) {
    return QueueOr(queue, [=] { return D3D9.Device->CreatePixelShader(code, shader); });
}
HRESULT D3D9_CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                DWORD quality, BOOL lockable, IDirect3DSurface9** surface) {
    // The new surface comes back with one reference, which belongs to the caller and is given up
    // through D3D9_ReleaseQueued or the surface's own Release.
    return D3D9.Device->CreateRenderTarget(width, height, format, samples, quality, lockable, surface, nullptr);
}
HRESULT D3D9_CreateRenderTargetQueued(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                      DWORD quality, BOOL lockable, IDirect3DSurface9** surface, int queue) {
    return QueueOr(queue, [=] {
        return D3D9.Device->CreateRenderTarget(width, height, format, samples, quality, lockable, surface, nullptr);
    });
}
HRESULT D3D9_CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                           IDirect3DTexture9** texture) {
    return D3D9.Device->CreateTexture(width, height, levels, usage, format, pool, texture, nullptr);
}
HRESULT D3D9_CreateTextureQueued(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 IDirect3DTexture9** texture, int queue) {
    return QueueOr(queue,
                   [=] { return D3D9.Device->CreateTexture(width, height, levels, usage, format, pool, texture, nullptr); });
}
int D3D9_CreateVertexBufferQueued(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                  int queue) {
    // Follows the same pattern as the index buffer creator: one test before queueing, one where
    // the call is made. The result is folded to 0 or -1, so an out-of-memory code and a missing
    // device look alike to the caller.
    if (D3D9.Device == nullptr) return -1;
    return QueueOr(queue, [=] {
        return D3D9.Device != nullptr && D3D9.Device->CreateVertexBuffer(length, usage, fvf, pool, buffer, nullptr) == S_OK
                   ? 0
                   : -1;
    });
}
HRESULT D3D9_CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration) {
    return D3D9.Device->CreateVertexDeclaration(elements, declaration);
}
HRESULT D3D9_CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader) {
    return D3D9.Device->CreateVertexShader(code, shader);
}
HRESULT D3D9_CreateVertexShaderQueued(const DWORD* code, IDirect3DVertexShader9** shader, int queue) {
    return QueueOr(queue, [=] { return D3D9.Device->CreateVertexShader(code, shader); });
}
HRESULT D3D9_CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                 D3DPOOL pool, IDirect3DVolumeTexture9** texture) {
    return D3D9.Device->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, texture, nullptr);
}
HRESULT D3D9_DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, UINT minIndex, UINT vertexCount,
                                  UINT startIndex, UINT count) {
    return D3D9.Device->DrawIndexedPrimitive(type, baseVertex, minIndex, vertexCount, startIndex, count);
}
HRESULT D3D9_DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT count,
                                    const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride) {
    // Direct3D 9 copies the vertices and indices during the call, so the caller may reuse its
    // arrays at once. Afterwards stream 0 and the index buffer are unset; a later draw from
    // buffers has to set them again.
    return D3D9.Device->DrawIndexedPrimitiveUP(type, minIndex, vertexCount, count, indices, indexFormat, vertices,
                                               stride);
}
HRESULT D3D9_DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride) {
    // Leaves stream 0 unset, so D3D9_SetStreamSource must be called again before the next draw
    // from a vertex buffer.
    return D3D9.Device->DrawPrimitiveUP(type, count, vertices, stride);
}
HRESULT D3D9_EndScene() { return D3D9.Device->EndScene(); }
HRESULT D3D9_GetBackBuffer(UINT chain, UINT index, IDirect3DSurface9** surface) {
    // The buffer type is fixed to mono, so the caller chooses only the swap chain and the index in
    // it. The surface comes back with an added reference that the caller must release.
    return D3D9.Device->GetBackBuffer(chain, index, D3DBACKBUFFER_TYPE_MONO, surface);
}
HRESULT D3D9_GetDepthStencilSurface(IDirect3DSurface9** surface) { return D3D9.Device->GetDepthStencilSurface(surface); }
HRESULT D3D9_GetDeviceCaps(D3DCAPS9* caps) { return D3D9.Device->GetDeviceCaps(caps); }
HRESULT D3D9_GetMaterial(D3DMATERIAL9* material) { return D3D9.Device->GetMaterial(material); }
HRESULT D3D9_GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* destination) {
    return D3D9.Device->GetRenderTargetData(target, destination);
}
HRESULT D3D9_LightEnable(DWORD index, BOOL on) { return D3D9.Device->LightEnable(index, on); }
int D3D9_ReleaseDevice() {
    // The swap chain goes before the device it belongs to, and its pointer is cleared at once so
    // that a repeated call cannot release it twice.
    if (D3D9.SwapChain != nullptr) D3D9.SwapChain->Release();
    D3D9.SwapChain = nullptr;
    if (D3D9.Device != nullptr) {
        // Logged before the release, so the line is already written if Release does not come back.
        LogWideText(u"Direct3DDevice9 の解放 2\n");
        // Unlike D3D9_ReleaseObject, this drops the remaining count. References held by other
        // objects go unreported, and the function returns 0 either way.
        D3D9.Device->Release();
    }
    D3D9.Device = nullptr;
    // The same device seen through its Ex interface, so it is cleared without a second Release.
    // The depth surface and the sub back buffer members of D3D9 are not touched here.
    D3D9.DeviceEx = nullptr;
    return 0;
}
int D3D9_HasDevice() { return D3D9.Device != nullptr ? 1 : 0; }
HRESULT D3D9_SetDepthStencilSurface(IDirect3DSurface9* surface) { return D3D9.Device->SetDepthStencilSurface(surface); }
HRESULT D3D9_SetDialogBoxMode(BOOL on) { return D3D9.Device->SetDialogBoxMode(on); }
HRESULT D3D9_SetFVF(DWORD fvf) { return D3D9.Device->SetFVF(fvf); }
HRESULT D3D9_SetIndices(IDirect3DIndexBuffer9* buffer) { return D3D9.Device->SetIndices(buffer); }
HRESULT D3D9_SetLight(DWORD index, const D3DLIGHT9* light) { return D3D9.Device->SetLight(index, light); }
HRESULT D3D9_SetMaterial(const D3DMATERIAL9* material) { return D3D9.Device->SetMaterial(material); }
HRESULT D3D9_SetPixelShader(IDirect3DPixelShader9* shader) { return D3D9.Device->SetPixelShader(shader); }
HRESULT D3D9_SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) {
    return D3D9.Device->SetPixelShaderConstantB(start, data, count);
}
HRESULT D3D9_SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
    // Counts registers of four floats, not floats: count 2 reads 8 values from data. The integer
    // form counts the same way, while the BOOL form reads one value per register.
    return D3D9.Device->SetPixelShaderConstantF(start, data, count);
}
HRESULT D3D9_SetPixelShaderConstantI(UINT start, const int* data, UINT count) {
    return D3D9.Device->SetPixelShaderConstantI(start, data, count);
}
HRESULT D3D9_SetRenderState(D3DRENDERSTATETYPE state, DWORD value) { return D3D9.Device->SetRenderState(state, value); }
HRESULT D3D9_SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    // Setting target 0 resets the viewport to the whole new surface, so a smaller viewport must be
    // set after the target, not before it.
    return D3D9.Device->SetRenderTarget(index, surface);
}
HRESULT D3D9_SetSamplerState(DWORD sampler, DWORD type, DWORD value) {
    return D3D9.Device->SetSamplerState(sampler, type, value);
}
HRESULT D3D9_SetScissorRect(const RECT* rect) { return D3D9.Device->SetScissorRect(rect); }
HRESULT D3D9_SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    return D3D9.Device->SetStreamSource(stream, buffer, offset, stride);
}
HRESULT D3D9_SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) { return D3D9.Device->SetTexture(stage, texture); }
HRESULT D3D9_SetTextureStageState(DWORD stage, DWORD type, DWORD value) {
    return D3D9.Device->SetTextureStageState(stage, type, value);
}
HRESULT D3D9_SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    // Affects the fixed-function pipeline; a vertex shader gets its matrices through the constant
    // wrappers instead.
    return D3D9.Device->SetTransform(state, matrix);
}
HRESULT D3D9_SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    return D3D9.Device->SetVertexDeclaration(declaration);
}
HRESULT D3D9_SetVertexShader(IDirect3DVertexShader9* shader) { return D3D9.Device->SetVertexShader(shader); }
HRESULT D3D9_SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) {
    return D3D9.Device->SetVertexShaderConstantB(start, data, count);
}
HRESULT D3D9_SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
    return D3D9.Device->SetVertexShaderConstantF(start, data, count);
}
HRESULT D3D9_SetVertexShaderConstantI(UINT start, const int* data, UINT count) {
    return D3D9.Device->SetVertexShaderConstantI(start, data, count);
}
HRESULT D3D9_SetViewport(const D3DVIEWPORT9* viewport) { return D3D9.Device->SetViewport(viewport); }
HRESULT D3D9_StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                         const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter) {
    return D3D9.Device->StretchRect(source, sourceRect, destination, destinationRect, filter);
}
// Folds each code other than S_OK into 1. A lost device and one ready for a reset therefore look
// the same, and a caller that must tell them apart needs the raw code.
int D3D9_TestCooperativeLevel() { return D3D9.Device->TestCooperativeLevel() != S_OK ? 1 : 0; }
HRESULT D3D9_UpdateSurfaceQueued(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                                 const POINT* point, int queue) {
    // The queued path wraps a call to this same function with queue 0. On the main thread that
    // inner call skips this branch and reaches UpdateSurface below, so the recursion is one level
    // deep.
    if (queue != 0)
        return QueueOr(queue, [=] { return D3D9_UpdateSurfaceQueued(source, sourceRect, destination, point, 0); });
    return D3D9.Device->UpdateSurface(source, sourceRect, destination, point);
}
HRESULT D3D9_UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) {
    return D3D9.Device->UpdateTexture(source, destination);
}
HRESULT D3D9_UpdateTextureQueued(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination, int queue) {
    return QueueOr(queue, [=] { return D3D9.Device->UpdateTexture(source, destination); });
}

// ---- Objects passed first.
HRESULT D3D9_GetSurfaceLevel(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** surface) {
    // Adds a reference to the level's surface. Until the caller releases it, the surface also
    // keeps its texture alive.
    return texture->GetSurfaceLevel(level, surface);
}
HRESULT D3D9_GetSurfaceLevelQueued(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** surface, int queue) {
    return QueueOr(queue, [=] { return texture->GetSurfaceLevel(level, surface); });
}
HRESULT D3D9_LockTextureRectQueued(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                   DWORD flags, int queue) {
    // The main thread fills the caller's locked structure, and since the caller waits, pitch and
    // pointer are ready on return. The caller can then write the pixels on its own thread; only
    // the lock and unlock calls move across.
    return QueueOr(queue, [=] { return texture->LockRect(level, locked, rect, flags); });
}
HRESULT D3D9_UnlockTextureRectQueued(IDirect3DTexture9* texture, UINT level, int queue) {
    return QueueOr(queue, [=] { return texture->UnlockRect(level); });
}
HRESULT D3D9_GetCubeMapSurfaceQueued(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                     IDirect3DSurface9** surface, int queue) {
    return QueueOr(queue, [=] { return texture->GetCubeMapSurface(face, level, surface); });
}
HRESULT D3D9_LockCubeRectQueued(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags, int queue) {
    return QueueOr(queue, [=] { return texture->LockRect(face, level, locked, rect, flags); });
}
HRESULT D3D9_UnlockCubeRectQueued(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level, int queue) {
    // Face and level must be the ones given to the matching lock, since each face and level of a
    // cube texture is locked separately.
    return QueueOr(queue, [=] { return texture->UnlockRect(face, level); });
}
HRESULT D3D9_LockSurfaceRect(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    return surface->LockRect(locked, rect, flags);
}
HRESULT D3D9_LockSurfaceRectQueued(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags,
                                   int queue) {
    return QueueOr(queue, [=] { return surface->LockRect(locked, rect, flags); });
}
HRESULT D3D9_UnlockSurfaceRect(IDirect3DSurface9* surface) { return surface->UnlockRect(); }
HRESULT D3D9_UnlockSurfaceRectQueued(IDirect3DSurface9* surface, int queue) {
    return QueueOr(queue, [=] { return surface->UnlockRect(); });
}
HRESULT D3D9_LockBuffer(IDirect3DBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags) {
    // Offset and size are in bytes; 0 for both locks the whole buffer.
    return buffer->Lock(offset, size, data, flags);
}
HRESULT D3D9_LockBufferQueued(IDirect3DBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags, int queue) {
    return QueueOr(queue, [=] { return buffer->Lock(offset, size, data, flags); });
}
HRESULT D3D9_UnlockBuffer(IDirect3DBuffer9* buffer) { return buffer->Unlock(); }
HRESULT D3D9_UnlockBufferQueued(IDirect3DBuffer9* buffer, int queue) {
    return QueueOr(queue, [=] { return buffer->Unlock(); });
}
int D3D9_ReleaseQueued(IUnknownLike* object, int queue) {
    // The null test sits inside the lambda, so with a queue flag even a null object makes the trip
    // to the main thread. A result of -1 means the request was refused and the reference is still
    // held, which no real count can be mistaken for.
    return QueueOr(queue, [=] { return object != nullptr ? int(object->Release()) : 0; });
}

}  // namespace VoDov
