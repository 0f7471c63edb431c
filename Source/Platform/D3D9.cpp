#include "Source/Platform/D3D9.h"

#include "Source/Platform/Display.h"
#include "Source/Platform/GpuGl.h"
#include "Source/Platform/RefCounted.h"
#include "Source/Platform/WindowSdl.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace Platform {

// ---- Seams.
namespace {
int liveObjects = 0;
D3D9CapsHook capsHook = nullptr;
std::set<UINT> hiddenFormats;
bool exInterfaceRefused = false;
bool exDeviceRefused = false;
DWORD refusedBehaviour = 0;
HRESULT deviceLoss = S_OK;
std::map<UINT, DWORD> multiSampleQualities;
bool readBackRefused = false;
bool captureFrames = false;
std::vector<uint32_t> lastFrame;
UINT lastWidth = 0, lastHeight = 0;
}  // namespace

void SetD3D9CapsHook(D3D9CapsHook hook) { capsHook = hook; }
void SetD3D9FormatHidden(D3DFORMAT format, bool hidden) {
    if (hidden)
        hiddenFormats.insert(format);
    else
        hiddenFormats.erase(format);
}
void SetD3D9ExRefused(bool interfaceRefused, bool deviceRefused) {
    exInterfaceRefused = interfaceRefused;
    exDeviceRefused = deviceRefused;
}
void SetD3D9RefusedBehaviour(DWORD behaviourFlags) { refusedBehaviour = behaviourFlags; }
void SetD3D9DeviceLoss(HRESULT result) { deviceLoss = result; }
void SetD3D9MultiSampleQualities(D3DFORMAT format, DWORD levels) { multiSampleQualities[format] = levels; }
void SetD3D9ReadBackRefused(bool refused) { readBackRefused = refused; }
void ResetD3D9Seams() {
    capsHook = nullptr;
    hiddenFormats.clear();
    exInterfaceRefused = exDeviceRefused = false;
    refusedBehaviour = 0;
    deviceLoss = S_OK;
    multiSampleQualities.clear();
    readBackRefused = false;
}
int GetD3D9LiveObjectCount() { return liveObjects; }
void SetD3D9PresentCapture(bool on) {
    captureFrames = on;
    if (!on) lastFrame.clear(), lastWidth = lastHeight = 0;
}
bool ReadLastD3D9Frame(uint32_t* pixels, UINT width, UINT height) {
    if (lastFrame.empty() || pixels == nullptr || width != lastWidth || height != lastHeight) return false;
    std::memcpy(pixels, lastFrame.data(), lastFrame.size() * 4);
    return true;
}

namespace {

// ---- Formats: the GL storage of each format and how memory rows transfer.
enum FormatUse : uint8_t { UseTexture = 1, UseTarget = 2, UseDepth = 4 };
struct Format9 {
    D3DFORMAT Format;
    GLenum Internal;
    GLenum Transfer;  // 0 for block-compressed formats
    GLenum Type;
    UINT Bytes;       // per pixel, or per 4x4 block
    bool Compressed;
    uint8_t Uses;
    GLint Swizzle[4];  // 0: the channel itself
    size_t RowBytes(UINT width) const { return Compressed ? size_t((width + 3) / 4) * Bytes : size_t(width) * Bytes; }
    UINT Rows(UINT height) const { return Compressed ? (height + 3) / 4 : height; }
};
constexpr GLint R = GL_RED, A1 = GL_ONE, Z0 = GL_ZERO, G = GL_GREEN;
// clang-format off
const Format9 formats[] = {
    // D3DFMT_A8R8G8B8 and its kin: B, G, R, A bytes in memory.
    {D3DFMT_A8R8G8B8,      GL_RGBA8,    GL_BGRA, GL_UNSIGNED_BYTE,               4, false, UseTexture | UseTarget, {0, 0, 0, 0}},
    {D3DFMT_X8R8G8B8,      GL_RGBA8,    GL_BGRA, GL_UNSIGNED_BYTE,               4, false, UseTexture | UseTarget, {0, 0, 0, A1}},
    {D3DFMT_A8B8G8R8,      GL_RGBA8,    GL_RGBA, GL_UNSIGNED_BYTE,               4, false, UseTexture | UseTarget, {0, 0, 0, 0}},
    {D3DFMT_X8B8G8R8,      GL_RGBA8,    GL_RGBA, GL_UNSIGNED_BYTE,               4, false, UseTexture | UseTarget, {0, 0, 0, A1}},
    {D3DFMT_R5G6B5,        GL_RGB565,   GL_RGB,  GL_UNSIGNED_SHORT_5_6_5,        2, false, UseTexture | UseTarget, {0, 0, 0, 0}},
    {D3DFMT_X1R5G5B5,      GL_RGB5_A1,  GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV,  2, false, UseTexture | UseTarget, {0, 0, 0, A1}},
    {D3DFMT_A1R5G5B5,      GL_RGB5_A1,  GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV,  2, false, UseTexture | UseTarget, {0, 0, 0, 0}},
    {D3DFMT_A4R4G4B4,      GL_RGBA4,    GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV,  2, false, UseTexture | UseTarget, {0, 0, 0, 0}},
    {D3DFMT_A2B10G10R10,   GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, false, UseTexture | UseTarget, {0, 0, 0, 0}},
    {D3DFMT_A2R10G10B10,   GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, false, UseTexture | UseTarget, {0, 0, 0, 0}},
    {D3DFMT_G16R16,        GL_RG16,     GL_RG,   GL_UNSIGNED_SHORT,              4, false, UseTexture | UseTarget, {0, 0, 0, 0}},
    {D3DFMT_A16B16G16R16,  GL_RGBA16,   GL_RGBA, GL_UNSIGNED_SHORT,              8, false, UseTexture | UseTarget, {0, 0, 0, 0}},
    // Luminance and alpha formats are one- and two-channel textures read through swizzles.
    {D3DFMT_L8,            GL_R8,       GL_RED,  GL_UNSIGNED_BYTE,               1, false, UseTexture, {R, R, R, A1}},
    {D3DFMT_A8L8,          GL_RG8,      GL_RG,   GL_UNSIGNED_BYTE,               2, false, UseTexture, {R, R, R, G}},
    {D3DFMT_L16,           GL_R16,      GL_RED,  GL_UNSIGNED_SHORT,              2, false, UseTexture, {R, R, R, A1}},
    {D3DFMT_A8,            GL_R8,       GL_RED,  GL_UNSIGNED_BYTE,               1, false, UseTexture, {Z0, Z0, Z0, R}},
    {D3DFMT_V8U8,          GL_RG8_SNORM, GL_RG,  GL_BYTE,                        2, false, UseTexture, {0, 0, A1, A1}},
    {D3DFMT_R16F,          GL_R16F,     GL_RED,  GL_HALF_FLOAT,                  2, false, UseTexture | UseTarget, {0, 0, 0, 0}},
    {D3DFMT_G16R16F,       GL_RG16F,    GL_RG,   GL_HALF_FLOAT,                  4, false, UseTexture | UseTarget, {0, 0, 0, 0}},
    {D3DFMT_A16B16G16R16F, GL_RGBA16F,  GL_RGBA, GL_HALF_FLOAT,                  8, false, UseTexture | UseTarget, {0, 0, 0, 0}},
    {D3DFMT_R32F,          GL_R32F,     GL_RED,  GL_FLOAT,                       4, false, UseTexture | UseTarget, {0, 0, 0, 0}},
    {D3DFMT_G32R32F,       GL_RG32F,    GL_RG,   GL_FLOAT,                       8, false, UseTexture | UseTarget, {0, 0, 0, 0}},
    {D3DFMT_A32B32G32R32F, GL_RGBA32F,  GL_RGBA, GL_FLOAT,                      16, false, UseTexture | UseTarget, {0, 0, 0, 0}},
    // DXT2 and DXT4 (premultiplied) are refused, as current drivers do.
    {D3DFMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0,  8, true, UseTexture, {0, 0, 0, 0}},
    {D3DFMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16, true, UseTexture, {0, 0, 0, 0}},
    {D3DFMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16, true, UseTexture, {0, 0, 0, 0}},
    {D3DFMT_D16,   GL_DEPTH_COMPONENT16,  GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false, UseDepth, {0, 0, 0, 0}},
    {D3DFMT_D24X8, GL_DEPTH24_STENCIL8,   GL_DEPTH_STENCIL,   GL_UNSIGNED_INT_24_8, 4, false, UseDepth, {0, 0, 0, 0}},
    {D3DFMT_D24S8, GL_DEPTH24_STENCIL8,   GL_DEPTH_STENCIL,   GL_UNSIGNED_INT_24_8, 4, false, UseDepth, {0, 0, 0, 0}},
    {D3DFMT_D32,   GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT,          4, false, UseDepth, {0, 0, 0, 0}},
};
// clang-format on

// Hidden formats are refused for resources only: a back buffer still takes
// the display's format.
const Format9* FindAnyFormat(D3DFORMAT format) {
    for (const Format9& f : formats)
        if (f.Format == format) return &f;
    return nullptr;
}
const Format9* FindFormat(D3DFORMAT format) {
    return hiddenFormats.count(format) != 0 ? nullptr : FindAnyFormat(format);
}

constexpr UINT MaxTextureSide = 16384;  // the pools keep sizes in 16 bits

D3DCAPS9 AdapterCaps() {
    D3DCAPS9 caps{};
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.PrimitiveMiscCaps = D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_SEPARATEALPHABLEND;
    caps.TextureCaps = 0;
    caps.MaxTextureWidth = caps.MaxTextureHeight = MaxTextureSide;
    caps.MaxAnisotropy = 16;
    caps.MaxTextureBlendStages = 8;
    caps.MaxSimultaneousTextures = 8;
    caps.MaxPrimitiveCount = 0xFFFFF;
    caps.MaxVertexIndex = 0xFFFFFF;
    caps.MaxStreams = 16;
    caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps.MaxVertexShaderConst = 256;
    caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    caps.NumSimultaneousRTs = 8;
    if (capsHook != nullptr) capsHook(&caps);
    return caps;
}

// Shared reference counting; every object counts towards the live total.
template <class Interface>
class Object9 : public RefCounted<Interface> {
public:
    Object9() { ++liveObjects; }
    ~Object9() override { --liveObjects; }
};

class Direct3D9Impl;
class Device9;
class Surface9;

float Channel(DWORD colour, int shift) { return float((colour >> shift) & 0xFF) / 255.0f; }

// One image: a whole surface, or one level (and cube face) of a texture.
class Surface9 final : public Object9<IDirect3DSurface9> {
public:
    Surface9(Device9* device, IUnknownLike* container, const D3DSURFACE_DESC& desc, const Format9* format,
             GLuint name, GLenum target, UINT level, UINT face, bool lockable);
    ~Surface9() override;
    DWORD AddRef() override { return container_ != nullptr ? container_->AddRef() : Object9::AddRef(); }
    DWORD Release() override { return container_ != nullptr ? container_->Release() : Object9::Release(); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override {
        if (desc == nullptr) return D3DERR_INVALIDCALL;
        *desc = desc_;
        return S_OK;
    }
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    bool InGl() const { return name_ != 0; }
    bool InMemory() const { return desc_.Pool != D3DPOOL_DEFAULT || dynamic_; }
    size_t Pitch() const { return format_->RowBytes(desc_.Width); }
    size_t Size() const { return Pitch() * format_->Rows(desc_.Height); }
    // Memory rows into GL: `first` is the rectangle's first byte, rows
    // `pitch` bytes apart.
    void Upload(const RECT& rect, const uint8_t* first, size_t pitch);
    // Byte offset of a rectangle's first pixel (or block) in tight rows.
    size_t Offset(const RECT& rect) const {
        return format_->Compressed ? size_t(rect.top / 4) * Pitch() + size_t(rect.left / 4) * format_->Bytes
                                   : size_t(rect.top) * Pitch() + size_t(rect.left) * format_->Bytes;
    }
    bool ReadBack(std::vector<uint8_t>& into);
    bool ReadBackRect(const RECT& rect);
    // Attaches the surface to a new framebuffer; 0 when it cannot be.
    GLuint Framebuffer();
    void Free(GLuint framebuffer);

    Device9* device_;
    IUnknownLike* container_;  // the texture this level belongs to, or null
    D3DSURFACE_DESC desc_;
    const Format9* format_;
    GLuint name_;
    GLenum target_;
    UINT level_, face_;
    bool lockable_;
    bool dynamic_ = false;
    bool ownsName_ = false;
    bool holdsDevice_ = false;
    std::vector<uint8_t> memory_;
    bool locked_ = false;
    RECT lockRect_{};
    DWORD lockFlags_ = 0;
};

class Device9 final : public Object9<IDirect3DDevice9Ex> {
public:
    Device9(Direct3D9Impl* owner, GpuGl* gpu, bool ex, SDL_Window* window, const D3DPRESENT_PARAMETERS& parameters);
    ~Device9() override;
    bool MakeBackBuffer();
    GpuGl* gpu() const { return gpu_; }
    const GlFunctions& gl() const { return gpu_->gl; }
    bool Ex() const { return ex_; }

    HRESULT TestCooperativeLevel() override { return deviceLoss; }
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
        if (caps == nullptr) return D3DERR_INVALIDCALL;
        *caps = AdapterCaps();
        return S_OK;
    }
    HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** chain) override;
    HRESULT GetBackBuffer(UINT chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
    HRESULT SetDialogBoxMode(BOOL) override { return S_OK; }
    HRESULT Present(const RECT* source, const RECT* destination, HWND__* window, const void* dirty) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* shared) override;
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DVolumeTexture9** texture, HANDLE* shared) override;
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, HANDLE* shared) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               HANDLE* shared) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, HANDLE* shared) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality,
                               BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                      DWORD quality, BOOL discard, IDirect3DSurface9** surface,
                                      HANDLE* shared) override;
    HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                          const POINT* destinationPoint) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* destination) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                        const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, DWORD colour) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
    HRESULT BeginScene() override {
        if (inScene_) return D3DERR_INVALIDCALL;
        inScene_ = true;
        return S_OK;
    }
    HRESULT EndScene() override {
        if (!inScene_) return D3DERR_INVALIDCALL;
        inScene_ = false;
        return S_OK;
    }
    HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, DWORD colour, float z, DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
        if (matrix == nullptr) return D3DERR_INVALIDCALL;
        transforms_[state] = *matrix;
        return S_OK;
    }
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override {
        if (viewport == nullptr) return D3DERR_INVALIDCALL;
        viewport_ = *viewport;
        return S_OK;
    }
    HRESULT SetMaterial(const D3DMATERIAL9* material) override {
        if (material == nullptr) return D3DERR_INVALIDCALL;
        material_ = *material;
        return S_OK;
    }
    HRESULT GetMaterial(D3DMATERIAL9* material) override {
        if (material == nullptr) return D3DERR_INVALIDCALL;
        *material = material_;
        return S_OK;
    }
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override {
        if (light == nullptr) return D3DERR_INVALIDCALL;
        lights_[index] = *light;
        return S_OK;
    }
    HRESULT LightEnable(DWORD index, BOOL on) override {
        lightsOn_[index] = on != 0;
        return S_OK;
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        if (state >= D3DRS_MAX) return D3DERR_INVALIDCALL;
        renderStates_[state] = value;
        return S_OK;
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT SetTextureStageState(DWORD stage, DWORD type, DWORD value) override {
        if (stage >= 8 || type >= 33) return D3DERR_INVALIDCALL;
        stageStates_[stage][type] = value;
        return S_OK;
    }
    HRESULT SetSamplerState(DWORD sampler, DWORD type, DWORD value) override {
        if (sampler >= 16 || type >= 14) return D3DERR_INVALIDCALL;
        samplerStates_[sampler][type] = value;
        return S_OK;
    }
    HRESULT SetScissorRect(const RECT* rect) override {
        if (rect == nullptr) return D3DERR_INVALIDCALL;
        scissor_ = *rect;
        return S_OK;
    }
    // Drawing comes with the draw preparation; until then it is refused.
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, int32_t, UINT, UINT, UINT, UINT) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*, D3DFORMAT, const void*,
                                   UINT) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT SetFVF(DWORD fvf) override {
        fvf_ = fvf;
        return S_OK;
    }
    // Shader code of this device comes with the shader-store issue; code of
    // any other kind is refused.
    HRESULT CreateVertexShader(const DWORD*, IDirect3DVertexShader9** shader) override {
        if (shader != nullptr) *shader = nullptr;
        return D3DERR_INVALIDCALL;
    }
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override { return shader == nullptr ? S_OK : D3DERR_INVALIDCALL; }
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override {
        return Constants(vsFloat_, 256, start, data, count * 4);
    }
    HRESULT SetVertexShaderConstantI(UINT start, const int* data, UINT count) override {
        return Constants(vsInt_, 16, start, data, count * 4);
    }
    HRESULT SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) override {
        return Constants(vsBool_, 16, start, data, count);
    }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override;
    HRESULT CreatePixelShader(const DWORD*, IDirect3DPixelShader9** shader) override {
        if (shader != nullptr) *shader = nullptr;
        return D3DERR_INVALIDCALL;
    }
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override { return shader == nullptr ? S_OK : D3DERR_INVALIDCALL; }
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override {
        return Constants(psFloat_, 224, start, data, count * 4);
    }
    HRESULT SetPixelShaderConstantI(UINT start, const int* data, UINT count) override {
        return Constants(psInt_, 16, start, data, count * 4);
    }
    HRESULT SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) override {
        return Constants(psBool_, 16, start, data, count);
    }
    HRESULT SetMaximumFrameLatency(UINT latency) override {
        if (!ex_) return D3DERR_INVALIDCALL;
        frameLatency_ = latency;
        return S_OK;
    }

    // Releases a binding held on the object (textures, buffers, declaration).
    template <class T>
    static void Rebind(T*& slot, T* object) {
        if (object != nullptr) object->AddRef();
        if (slot != nullptr) slot->Release();
        slot = object;
    }

private:
    template <class T, size_t N>
    HRESULT Constants(T (&into)[N], UINT registers, UINT start, const T* data, UINT values) {
        const UINT width = N / registers;
        if (data == nullptr || start >= registers || values > (registers - start) * width) return D3DERR_INVALIDCALL;
        std::copy(data, data + values, into + size_t(start) * width);
        return S_OK;
    }
    HRESULT NewSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage, UINT samples,
                       bool lockable, IDirect3DSurface9** surface);

    Direct3D9Impl* owner_;
    GpuGl* gpu_;
    bool ex_;
    SDL_Window* window_;
    D3DPRESENT_PARAMETERS parameters_;
    class SwapChain9* chain_ = nullptr;
    IDirect3DSurface9* targets_[8] = {};
    IDirect3DSurface9* depth_ = nullptr;
    IDirect3DBaseTexture9* textures_[16] = {};
    IDirect3DVertexBuffer9* streams_[16] = {};
    IDirect3DIndexBuffer9* indices_ = nullptr;
    IDirect3DVertexDeclaration9* declaration_ = nullptr;
    D3DVIEWPORT9 viewport_{};
    RECT scissor_{};
    D3DMATERIAL9 material_{};
    std::map<DWORD, D3DLIGHT9> lights_;
    std::map<DWORD, bool> lightsOn_;
    std::map<UINT, D3DMATRIX> transforms_;
    DWORD renderStates_[D3DRS_MAX] = {};
    DWORD stageStates_[8][33] = {};
    DWORD samplerStates_[16][14] = {};
    float vsFloat_[256 * 4] = {}, psFloat_[224 * 4] = {};
    int vsInt_[16 * 4] = {}, psInt_[16 * 4] = {};
    BOOL vsBool_[16] = {}, psBool_[16] = {};
    DWORD fvf_ = 0;
    UINT frameLatency_ = 3;
    bool inScene_ = false;
    bool fullScreen_ = false;
};

class Direct3D9Impl final : public Object9<IDirect3D9Ex> {
public:
    Direct3D9Impl(GpuGl* gpu, bool ex) : gpu_(gpu), ex_(ex) {}
    ~Direct3D9Impl() override { CloseGpuGl(gpu_); }
    GpuGl* gpu() const { return gpu_; }

    UINT GetAdapterCount() override { return std::max(1, GetDisplayCount()); }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) override {
        if (identifier == nullptr || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
        *identifier = {};
        std::strncpy(identifier->Driver, "vodov-opengl", sizeof identifier->Driver - 1);
        const char* renderer = reinterpret_cast<const char*>(gpu_->gl.GetString(GL_RENDERER));
        std::strncpy(identifier->Description, renderer != nullptr ? renderer : "OpenGL",
                     sizeof identifier->Description - 1);
        std::strncpy(identifier->DeviceName, "\\\\.\\DISPLAY1", sizeof identifier->DeviceName - 1);
        return S_OK;
    }
    // Display modes are 32-bit only.
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
        DisplayInfo info;
        if (format != D3DFMT_X8R8G8B8 || !GetDisplayInfo(int(adapter), &info)) return 0;
        return UINT(info.Modes.size());
    }
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
        if (mode == nullptr || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
        DisplayInfo info;
        *mode = {640, 480, 60, D3DFMT_X8R8G8B8};
        if (GetDisplayInfo(int(adapter), &info)) {
            mode->Width = UINT(info.Bounds.right - info.Bounds.left);
            mode->Height = UINT(info.Bounds.bottom - info.Bounds.top);
            mode->RefreshRate = UINT(info.RefreshRate > 0 ? info.RefreshRate : 60);
        }
        return S_OK;
    }
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE resource,
                              D3DFORMAT format) override {
        if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
        const Format9* f = FindFormat(format);
        if (f == nullptr) return D3DERR_NOTAVAILABLE;
        if ((usage & D3DUSAGE_DEPTHSTENCIL) != 0)
            return (f->Uses & UseDepth) != 0 && resource == D3DRTYPE_SURFACE ? S_OK : D3DERR_NOTAVAILABLE;
        if ((f->Uses & UseDepth) != 0) return D3DERR_NOTAVAILABLE;
        if ((usage & D3DUSAGE_RENDERTARGET) != 0 && (f->Uses & UseTarget) == 0) return D3DERR_NOTAVAILABLE;
        return S_OK;
    }
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT format, BOOL,
                                       D3DMULTISAMPLE_TYPE samples, DWORD* qualityLevels) override {
        if (qualityLevels != nullptr) *qualityLevels = 0;
        if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
        const Format9* f = FindFormat(format);
        if (f == nullptr || f->Compressed || (f->Uses & (UseTarget | UseDepth)) == 0) return D3DERR_NOTAVAILABLE;
        DWORD levels = 1;
        if (samples == 2 || samples == 4) {
            auto found = multiSampleQualities.find(format);
            if (found != multiSampleQualities.end()) levels = found->second;
        } else if (samples != D3DMULTISAMPLE_NONE && samples != D3DMULTISAMPLE_NONMASKABLE) {
            return D3DERR_NOTAVAILABLE;
        }
        if (levels == 0) return D3DERR_NOTAVAILABLE;
        if (qualityLevels != nullptr) *qualityLevels = levels;
        return S_OK;
    }
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT target,
                                   D3DFORMAT depth) override {
        if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
        const Format9* t = FindFormat(target);
        const Format9* d = FindFormat(depth);
        if (t == nullptr || d == nullptr || (t->Uses & UseTarget) == 0 || (d->Uses & UseDepth) == 0)
            return D3DERR_NOTAVAILABLE;
        return S_OK;
    }
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE, D3DCAPS9* caps) override {
        if (caps == nullptr || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
        *caps = AdapterCaps();
        caps->AdapterOrdinal = adapter;
        return S_OK;
    }
    HMONITOR__* GetAdapterMonitor(UINT adapter) override {
        if (adapter >= GetAdapterCount()) return nullptr;
        return reinterpret_cast<HMONITOR__*>(uintptr_t{adapter} + 1);
    }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND__* focus, DWORD behaviour,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override {
        if (device == nullptr) return D3DERR_INVALIDCALL;
        Device9* made = nullptr;
        HRESULT result = Make(adapter, type, focus, behaviour, parameters, false, &made);
        *device = made;
        return result;
    }
    HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND__* focus, DWORD behaviour,
                           D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullScreenMode,
                           IDirect3DDevice9Ex** device) override {
        if (device == nullptr) return D3DERR_INVALIDCALL;
        *device = nullptr;
        if (!ex_) return D3DERR_INVALIDCALL;
        if (exDeviceRefused) return D3DERR_NOTAVAILABLE;
        // Full screen needs its mode, a window must not have one.
        if (parameters != nullptr && (parameters->Windowed != 0) != (fullScreenMode == nullptr))
            return D3DERR_INVALIDCALL;
        Device9* made = nullptr;
        HRESULT result = Make(adapter, type, focus, behaviour, parameters, true, &made);
        *device = made;
        return result;
    }

private:
    HRESULT Make(UINT adapter, D3DDEVTYPE type, HWND__* focus, DWORD behaviour, D3DPRESENT_PARAMETERS* parameters,
                 bool ex, Device9** device) {
        *device = nullptr;
        if (parameters == nullptr || adapter >= GetAdapterCount() || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
        const DWORD processing = behaviour & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                              D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING);
        if (processing == 0 || (processing & (processing - 1)) != 0) return D3DERR_INVALIDCALL;
        if (refusedBehaviour != 0 && (behaviour & refusedBehaviour) != 0) return D3DERR_NOTAVAILABLE;
        HWND__* handle = parameters->hDeviceWindow != nullptr ? parameters->hDeviceWindow : focus;
        SDL_Window* window = SdlWindowOf(handle);
        if (window == nullptr || (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) return D3DERR_INVALIDCALL;
        D3DPRESENT_PARAMETERS kept = *parameters;
        if (kept.BackBufferFormat == D3DFMT_UNKNOWN && kept.Windowed) kept.BackBufferFormat = D3DFMT_X8R8G8B8;
        switch (kept.BackBufferFormat) {
        case D3DFMT_X8R8G8B8:
        case D3DFMT_A8R8G8B8:
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5: break;
        default: return D3DERR_NOTAVAILABLE;
        }
        if (FindAnyFormat(kept.BackBufferFormat) == nullptr) return D3DERR_NOTAVAILABLE;
        if (kept.BackBufferCount > 3 || kept.MultiSampleType > D3DMULTISAMPLE_NONMASKABLE) return D3DERR_INVALIDCALL;
        if (kept.BackBufferWidth == 0 || kept.BackBufferHeight == 0) {
            int w = 0, h = 0;
            SDL_GetWindowSize(window, &w, &h);
            if (kept.BackBufferWidth == 0) kept.BackBufferWidth = UINT(std::max(w, 1));
            if (kept.BackBufferHeight == 0) kept.BackBufferHeight = UINT(std::max(h, 1));
        }
        if (kept.BackBufferWidth > MaxTextureSide || kept.BackBufferHeight > MaxTextureSide) return D3DERR_INVALIDCALL;
        if (kept.BackBufferCount == 0) kept.BackBufferCount = 1;
        kept.hDeviceWindow = handle;
        auto* made = new Device9(this, gpu_, ex, window, kept);
        if (!made->MakeBackBuffer()) {
            made->Release();
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        *parameters = kept;
        *device = made;
        return S_OK;
    }

    GpuGl* gpu_;
    bool ex_;
};

// ---- Textures.
template <class Interface>
class TextureBase : public Object9<Interface> {
public:
    TextureBase(Device9* device, GLenum target) : device_(device), target_(target) { device_->AddRef(); }
    ~TextureBase() override {
        for (Surface9* s : levels_) delete s;
        if (name_ != 0) device_->gl().DeleteTextures(1, &name_);
        device_->Release();
    }
    DWORD GetLevelCount() override { return levelCount_; }
    // Builds storage and level surfaces; false when GL refuses.
    bool Build(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, const Format9* format, D3DPOOL pool,
               UINT faces) {
        UINT full = 1;
        for (UINT w = std::max(width, height); w > 1; w >>= 1) ++full;
        levelCount_ = levels == 0 ? full : std::min(levels, full);
        const GlFunctions& gl = device_->gl();
        if (pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED) {
            gl.GetError();
            gl.CreateTextures(target_, 1, &name_);
            if (target_ == GL_TEXTURE_3D)
                gl.TextureStorage3D(name_, GLsizei(levelCount_), format->Internal, GLsizei(width), GLsizei(height),
                                    GLsizei(depth));
            else
                gl.TextureStorage2D(name_, GLsizei(levelCount_), format->Internal, GLsizei(width), GLsizei(height));
            static const GLenum swizzles[4] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G, GL_TEXTURE_SWIZZLE_B,
                                               GL_TEXTURE_SWIZZLE_A};
            for (int i = 0; i < 4; ++i)
                if (format->Swizzle[i] != 0) gl.TextureParameteri(name_, swizzles[i], format->Swizzle[i]);
            gl.TextureParameteri(name_, GL_TEXTURE_MAX_LEVEL, GLint(levelCount_ - 1));
            if (gl.GetError() != GL_NO_ERROR) return false;
        }
        if (target_ == GL_TEXTURE_3D) return true;
        for (UINT face = 0; face < faces; ++face) {
            for (UINT level = 0; level < levelCount_; ++level) {
                D3DSURFACE_DESC d{};
                d.Format = format->Format;
                d.Type = D3DRTYPE_SURFACE;
                d.Usage = usage;
                d.Pool = pool;
                d.Width = std::max<UINT>(1, width >> level);
                d.Height = std::max<UINT>(1, height >> level);
                auto* s = new Surface9(device_, this, d, format, name_, target_, level, face,
                                       pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0);
                s->dynamic_ = (usage & D3DUSAGE_DYNAMIC) != 0;
                if (s->InMemory()) s->memory_.assign(s->Size(), 0);
                levels_.push_back(s);
            }
        }
        return true;
    }
    Surface9* Level(UINT face, UINT level) {
        size_t index = size_t(face) * levelCount_ + level;
        return level < levelCount_ && index < levels_.size() ? levels_[index] : nullptr;
    }
    GLuint Name() const { return name_; }
    UINT Faces() const { return levelCount_ == 0 ? 0 : UINT(levels_.size() / levelCount_); }

protected:
    Device9* device_;
    GLenum target_;
    GLuint name_ = 0;
    UINT levelCount_ = 0;
    std::vector<Surface9*> levels_;
};

class Texture9 final : public TextureBase<IDirect3DTexture9> {
public:
    using TextureBase::TextureBase;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
        Surface9* s = Level(0, level);
        return s == nullptr ? D3DERR_INVALIDCALL : s->GetDesc(desc);
    }
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override {
        if (surface == nullptr) return D3DERR_INVALIDCALL;
        *surface = Level(0, level);
        if (*surface == nullptr) return D3DERR_INVALIDCALL;
        (*surface)->AddRef();
        return S_OK;
    }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
        Surface9* s = Level(0, level);
        return s == nullptr ? D3DERR_INVALIDCALL : s->LockRect(locked, rect, flags);
    }
    HRESULT UnlockRect(UINT level) override {
        Surface9* s = Level(0, level);
        return s == nullptr ? D3DERR_INVALIDCALL : s->UnlockRect();
    }
};

class CubeTexture9 final : public TextureBase<IDirect3DCubeTexture9> {
public:
    using TextureBase::TextureBase;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override {
        if (surface == nullptr) return D3DERR_INVALIDCALL;
        *surface = face < 6 ? Level(face, level) : nullptr;
        if (*surface == nullptr) return D3DERR_INVALIDCALL;
        (*surface)->AddRef();
        return S_OK;
    }
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                     DWORD flags) override {
        Surface9* s = face < 6 ? Level(face, level) : nullptr;
        return s == nullptr ? D3DERR_INVALIDCALL : s->LockRect(locked, rect, flags);
    }
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override {
        Surface9* s = face < 6 ? Level(face, level) : nullptr;
        return s == nullptr ? D3DERR_INVALIDCALL : s->UnlockRect();
    }
};

class VolumeTexture9 final : public TextureBase<IDirect3DVolumeTexture9> {
public:
    using TextureBase::TextureBase;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
};

Surface9* SurfaceOf(IDirect3DSurface9* surface) { return static_cast<Surface9*>(surface); }

// Texture and level surfaces of either plain or cube kind.
struct TextureView {
    GLuint Name = 0;
    UINT Faces = 0, Levels = 0;
    std::vector<Surface9*> Surfaces;
};
TextureView ViewOf(IDirect3DBaseTexture9* texture) {
    TextureView v;
    auto take = [&](auto* t) {
        v.Name = t->Name();
        v.Faces = t->Faces();
        v.Levels = t->GetLevelCount();
        for (UINT f = 0; f < v.Faces; ++f)
            for (UINT l = 0; l < v.Levels; ++l) v.Surfaces.push_back(t->Level(f, l));
    };
    if (texture == nullptr) return v;
    if (texture->GetType() == D3DRTYPE_TEXTURE) take(static_cast<Texture9*>(texture));
    if (texture->GetType() == D3DRTYPE_CUBETEXTURE) take(static_cast<CubeTexture9*>(texture));
    return v;
}

// ---- Buffers.
template <class Interface>
class Buffer9 final : public Object9<Interface> {
public:
    Buffer9(Device9* device, D3DRESOURCETYPE type, UINT length, D3DPOOL pool)
        : device_(device), type_(type), memory_(length, 0) {
        device_->AddRef();
        if (pool != D3DPOOL_SYSTEMMEM) {
            device_->gl().CreateBuffers(1, &name_);
            device_->gl().NamedBufferData(name_, GLsizeiptr(length), nullptr, GL_DYNAMIC_DRAW);
        }
    }
    ~Buffer9() override {
        if (name_ != 0) device_->gl().DeleteBuffers(1, &name_);
        device_->Release();
    }
    D3DRESOURCETYPE GetType() override { return type_; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
        if (data == nullptr) return D3DERR_INVALIDCALL;
        *data = nullptr;
        if (locked_ || offset > memory_.size()) return D3DERR_INVALIDCALL;
        if (size == 0) size = UINT(memory_.size() - offset);
        if (size > memory_.size() - offset) return D3DERR_INVALIDCALL;
        locked_ = true;
        lockOffset_ = offset;
        lockSize_ = size;
        lockFlags_ = flags;
        *data = memory_.data() + offset;
        return S_OK;
    }
    HRESULT Unlock() override {
        if (!locked_) return D3DERR_INVALIDCALL;
        locked_ = false;
        if (name_ != 0 && (lockFlags_ & D3DLOCK_READONLY) == 0 && lockSize_ > 0)
            device_->gl().NamedBufferSubData(name_, GLintptr(lockOffset_), GLsizeiptr(lockSize_),
                                             memory_.data() + lockOffset_);
        return S_OK;
    }

private:
    Device9* device_;
    D3DRESOURCETYPE type_;
    std::vector<uint8_t> memory_;
    GLuint name_ = 0;
    bool locked_ = false;
    UINT lockOffset_ = 0, lockSize_ = 0;
    DWORD lockFlags_ = 0;
};

class Declaration9 final : public Object9<IDirect3DVertexDeclaration9> {
public:
    Declaration9(Device9* device, std::vector<D3DVERTEXELEMENT9> elements)
        : device_(device), elements_(std::move(elements)) {
        device_->AddRef();
    }
    ~Declaration9() override { device_->Release(); }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override {
        if (count == nullptr) return D3DERR_INVALIDCALL;
        if (elements != nullptr) std::copy(elements_.begin(), elements_.end(), elements);
        *count = UINT(elements_.size());
        return S_OK;
    }

private:
    Device9* device_;
    std::vector<D3DVERTEXELEMENT9> elements_;
};

// ---- The implicit swap chain: one back buffer, presented into the window.
class SwapChain9 final : public Object9<IDirect3DSwapChain9> {
public:
    SwapChain9(Device9* device, SDL_Window* window, const D3DPRESENT_PARAMETERS& parameters)
        : device_(device), window_(window), parameters_(parameters) {}
    ~SwapChain9() override {
        if (buffer_ != nullptr) {
            // A reference kept past the device finds a buffer without storage.
            if (buffer_->ownsName_ && buffer_->name_ != 0) device_->gl().DeleteTextures(1, &buffer_->name_);
            buffer_->name_ = 0;
            buffer_->Release();
        }
    }
    bool MakeBuffer() {
        const Format9* format = FindAnyFormat(parameters_.BackBufferFormat);
        if (format == nullptr) return false;
        const GlFunctions& gl = device_->gl();
        GLuint name = 0;
        gl.GetError();
        gl.CreateTextures(GL_TEXTURE_2D, 1, &name);
        gl.TextureStorage2D(name, 1, format->Internal, GLsizei(parameters_.BackBufferWidth),
                            GLsizei(parameters_.BackBufferHeight));
        if (gl.GetError() != GL_NO_ERROR) {
            gl.DeleteTextures(1, &name);
            return false;
        }
        D3DSURFACE_DESC d{};
        d.Format = parameters_.BackBufferFormat;
        d.Type = D3DRTYPE_SURFACE;
        d.Usage = D3DUSAGE_RENDERTARGET;
        d.Pool = D3DPOOL_DEFAULT;
        d.Width = parameters_.BackBufferWidth;
        d.Height = parameters_.BackBufferHeight;
        buffer_ = new Surface9(device_, nullptr, d, format, name, GL_TEXTURE_2D, 0, 0,
                               (parameters_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0);
        buffer_->ownsName_ = true;
        return true;
    }
    Surface9* Buffer() const { return buffer_; }
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override {
        if (surface == nullptr) return D3DERR_INVALIDCALL;
        *surface = nullptr;
        if (index != 0 || type != D3DBACKBUFFER_TYPE_MONO) return D3DERR_INVALIDCALL;
        buffer_->AddRef();
        *surface = buffer_;
        return S_OK;
    }
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) override {
        if (parameters == nullptr) return D3DERR_INVALIDCALL;
        *parameters = parameters_;
        return S_OK;
    }
    HRESULT Present(const RECT* source, const RECT* destination, HWND__*, const void*, DWORD) override {
        if (deviceLoss != S_OK) return D3DERR_DEVICELOST;
        GpuGl* gpu = device_->gpu();
        const GlFunctions& gl = gpu->gl;
        const GLint w = GLint(parameters_.BackBufferWidth), h = GLint(parameters_.BackBufferHeight);
        if (captureFrames) {
            lastFrame.assign(size_t(w) * size_t(h), 0);
            gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
            gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
            gl.GetTextureImage(buffer_->name_, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                               GLsizei(lastFrame.size() * 4), lastFrame.data());
            lastWidth = UINT(w), lastHeight = UINT(h);
        }
        RECT s = source != nullptr ? *source : RECT{0, 0, w, h};
        GLuint read = buffer_->Framebuffer();
        if (read == 0) return D3DERR_INVALIDCALL;
        if (!MakeGpuGlCurrent(gpu, window_)) {
            buffer_->Free(read);
            MakeGpuGlCurrent(gpu, nullptr);
            return D3DERR_INVALIDCALL;
        }
        RECT d = destination != nullptr ? *destination : RECT{0, 0, gpu->Width, gpu->Height};
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        gl.Disable(GL_SCISSOR_TEST);
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (destination != nullptr || !parameters_.Windowed) {
            const float black[4] = {0, 0, 0, 1};
            gl.ClearNamedFramebufferfv(0, GL_COLOR, 0, black);
        }
        // The window's rows count upwards: the copy turns the picture over.
        const bool same = s.right - s.left == d.right - d.left && s.bottom - s.top == d.bottom - d.top;
        gl.BlitNamedFramebuffer(read, 0, s.left, h - s.bottom, s.right, h - s.top, d.left, gpu->Height - d.top,
                                d.right, gpu->Height - d.bottom, GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
        SwapGpuGl(window_, parameters_.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
        MakeGpuGlCurrent(gpu, nullptr);
        buffer_->Free(read);
        return S_OK;
    }

private:
    Device9* device_;
    SDL_Window* window_;
    D3DPRESENT_PARAMETERS parameters_;
    Surface9* buffer_ = nullptr;
};

// ---- Surface.
Surface9::Surface9(Device9* device, IUnknownLike* container, const D3DSURFACE_DESC& desc, const Format9* format,
                   GLuint name, GLenum target, UINT level, UINT face, bool lockable)
    : device_(device), container_(container), desc_(desc), format_(format), name_(name), target_(target),
      level_(level), face_(face), lockable_(lockable) {}

Surface9::~Surface9() {
    if (ownsName_ && name_ != 0) device_->gl().DeleteTextures(1, &name_);
    if (holdsDevice_) device_->Release();
}

void Surface9::Upload(const RECT& rect, const uint8_t* first, size_t pitch) {
    if (name_ == 0 || desc_.MultiSampleType > D3DMULTISAMPLE_NONMASKABLE) return;
    const GlFunctions& gl = device_->gl();
    const GLsizei w = GLsizei(rect.right - rect.left), h = GLsizei(rect.bottom - rect.top);
    if (w <= 0 || h <= 0) return;
    if (format_->Compressed) {
        // Whole blocks: the rectangle lies on the 4x4 grid (or ends at an edge).
        const uint8_t* start = first;
        const size_t blockRow = format_->RowBytes(UINT(w));
        std::vector<uint8_t> packed(blockRow * format_->Rows(UINT(h)));
        for (UINT r = 0; r < format_->Rows(UINT(h)); ++r)
            std::memcpy(packed.data() + r * blockRow, start + r * pitch, blockRow);
        if (target_ == GL_TEXTURE_CUBE_MAP)
            gl.CompressedTextureSubImage3D(name_, GLint(level_), rect.left, rect.top, GLint(face_), w, h, 1,
                                           format_->Internal, GLsizei(packed.size()), packed.data());
        else
            gl.CompressedTextureSubImage2D(name_, GLint(level_), rect.left, rect.top, w, h, format_->Internal,
                                           GLsizei(packed.size()), packed.data());
        return;
    }
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / format_->Bytes));
    const uint8_t* start = first;
    if (target_ == GL_TEXTURE_CUBE_MAP)
        gl.TextureSubImage3D(name_, GLint(level_), rect.left, rect.top, GLint(face_), w, h, 1, format_->Transfer,
                             format_->Type, start);
    else
        gl.TextureSubImage2D(name_, GLint(level_), rect.left, rect.top, w, h, format_->Transfer, format_->Type,
                             start);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

bool Surface9::ReadBack(std::vector<uint8_t>& into) {
    if (name_ == 0 || target_ != GL_TEXTURE_2D || desc_.MultiSampleType > D3DMULTISAMPLE_NONMASKABLE) return false;
    const GlFunctions& gl = device_->gl();
    into.resize(Size());
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (format_->Compressed)
        gl.GetCompressedTextureImage(name_, GLint(level_), GLsizei(into.size()), into.data());
    else
        gl.GetTextureImage(name_, GLint(level_), format_->Transfer, format_->Type, GLsizei(into.size()), into.data());
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    return true;
}

bool Surface9::ReadBackRect(const RECT& rect) {
    if (format_->Compressed) return ReadBack(memory_);
    if (name_ == 0 || target_ != GL_TEXTURE_2D || desc_.MultiSampleType > D3DMULTISAMPLE_NONMASKABLE) return false;
    // Only the locked rows come back, placed where they lie in tight rows.
    const GlFunctions& gl = device_->gl();
    memory_.resize(Size());
    const size_t w = size_t(rect.right - rect.left), h = size_t(rect.bottom - rect.top);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_PACK_ROW_LENGTH, GLint(desc_.Width));
    const size_t available = memory_.size() - Offset(rect);
    gl.GetTextureSubImage(name_, GLint(level_), rect.left, rect.top, 0, GLsizei(w), GLsizei(h), 1, format_->Transfer,
                          format_->Type, GLsizei(available), memory_.data() + Offset(rect));
    gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    return true;
}

GLuint Surface9::Framebuffer() {
    if (name_ == 0 || (target_ != GL_TEXTURE_2D && target_ != GL_TEXTURE_2D_MULTISAMPLE)) return 0;
    const GlFunctions& gl = device_->gl();
    GLuint fbo = 0;
    gl.CreateFramebuffers(1, &fbo);
    const bool depth = (format_->Uses & UseDepth) != 0;
    const GLenum attachment = !depth                                      ? GL_COLOR_ATTACHMENT0
                              : format_->Transfer == GL_DEPTH_STENCIL ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                          : GL_DEPTH_ATTACHMENT;
    gl.NamedFramebufferTexture(fbo, attachment, name_, GLint(level_));
    if (gl.CheckNamedFramebufferStatus(fbo, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        gl.DeleteFramebuffers(1, &fbo);
        return 0;
    }
    return fbo;
}

void Surface9::Free(GLuint framebuffer) {
    if (framebuffer != 0) device_->gl().DeleteFramebuffers(1, &framebuffer);
}

HRESULT Surface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (locked == nullptr) return D3DERR_INVALIDCALL;
    locked->pBits = nullptr;
    locked->Pitch = 0;
    if (locked_ || !lockable_ || (format_->Uses & UseDepth) != 0) return D3DERR_INVALIDCALL;
    if (desc_.MultiSampleType > D3DMULTISAMPLE_NONMASKABLE) return D3DERR_INVALIDCALL;
    RECT r = rect != nullptr ? *rect : RECT{0, 0, LONG(desc_.Width), LONG(desc_.Height)};
    if (r.left < 0 || r.top < 0 || r.right > LONG(desc_.Width) || r.bottom > LONG(desc_.Height) ||
        r.left >= r.right || r.top >= r.bottom)
        return D3DERR_INVALIDCALL;
    if (format_->Compressed && (r.left % 4 != 0 || r.top % 4 != 0)) return D3DERR_INVALIDCALL;
    if (!InMemory()) {
        // A render target or plain surface of the device: its rows come back
        // from GL for the lock (unless they are about to be replaced).
        if ((flags & D3DLOCK_DISCARD) != 0)
            memory_.assign(Size(), 0);
        else if (!ReadBackRect(r))
            return D3DERR_INVALIDCALL;
    }
    locked_ = true;
    lockRect_ = r;
    lockFlags_ = flags;
    const size_t pitch = Pitch();
    const size_t row = format_->Compressed ? size_t(r.top / 4) : size_t(r.top);
    const size_t column = format_->Compressed ? size_t(r.left / 4) * format_->Bytes : size_t(r.left) * format_->Bytes;
    locked->Pitch = int32_t(pitch);
    locked->pBits = memory_.data() + row * pitch + column;
    return S_OK;
}

HRESULT Surface9::UnlockRect() {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    const bool written = (lockFlags_ & D3DLOCK_READONLY) == 0;
    if (desc_.Pool == D3DPOOL_SYSTEMMEM) return S_OK;
    if (InGl() && written) Upload(lockRect_, memory_.data() + Offset(lockRect_), Pitch());
    if (!InMemory()) {
        memory_.clear();
        memory_.shrink_to_fit();
    }
    return S_OK;
}

// ---- Device.
Device9::Device9(Direct3D9Impl* owner, GpuGl* gpu, bool ex, SDL_Window* window,
                 const D3DPRESENT_PARAMETERS& parameters)
    : owner_(owner), gpu_(gpu), ex_(ex), window_(window), parameters_(parameters) {
    owner_->AddRef();
    MakeGpuGlCurrent(gpu_, nullptr);
    for (DWORD& s : renderStates_) s = 0;
    renderStates_[D3DRS_ZENABLE] = 0;
    fullScreen_ = !parameters.Windowed;
    if (fullScreen_) SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

Device9::~Device9() {
    for (IDirect3DSurface9*& t : targets_) Rebind(t, static_cast<IDirect3DSurface9*>(nullptr));
    Rebind(depth_, static_cast<IDirect3DSurface9*>(nullptr));
    for (IDirect3DBaseTexture9*& t : textures_) Rebind(t, static_cast<IDirect3DBaseTexture9*>(nullptr));
    for (IDirect3DVertexBuffer9*& b : streams_) Rebind(b, static_cast<IDirect3DVertexBuffer9*>(nullptr));
    Rebind(indices_, static_cast<IDirect3DIndexBuffer9*>(nullptr));
    Rebind(declaration_, static_cast<IDirect3DVertexDeclaration9*>(nullptr));
    if (chain_ != nullptr) chain_->Release();
    if (fullScreen_) SDL_SetWindowFullscreen(window_, 0);
    owner_->Release();
}

bool Device9::MakeBackBuffer() {
    chain_ = new SwapChain9(this, window_, parameters_);
    if (!chain_->MakeBuffer()) return false;
    Rebind(targets_[0], static_cast<IDirect3DSurface9*>(chain_->Buffer()));
    viewport_ = {0, 0, parameters_.BackBufferWidth, parameters_.BackBufferHeight, 0.0f, 1.0f};
    scissor_ = {0, 0, LONG(parameters_.BackBufferWidth), LONG(parameters_.BackBufferHeight)};
    return true;
}

HRESULT Device9::GetSwapChain(UINT index, IDirect3DSwapChain9** chain) {
    if (chain == nullptr) return D3DERR_INVALIDCALL;
    *chain = nullptr;
    if (index != 0) return D3DERR_INVALIDCALL;
    chain_->AddRef();
    *chain = chain_;
    return S_OK;
}

HRESULT Device9::GetBackBuffer(UINT chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (chain != 0) return D3DERR_INVALIDCALL;
    return chain_->GetBackBuffer(index, type, surface);
}

HRESULT Device9::Present(const RECT* source, const RECT* destination, HWND__* window, const void* dirty) {
    if (inScene_) return D3DERR_INVALIDCALL;
    return chain_->Present(source, destination, window, dirty, 0);
}

HRESULT Device9::NewSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage, UINT samples,
                            bool lockable, IDirect3DSurface9** surface) {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const Format9* f = FindFormat(format);
    if (f == nullptr || width == 0 || height == 0 || width > MaxTextureSide || height > MaxTextureSide)
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) != 0 && (f->Uses & UseTarget) == 0) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DEPTHSTENCIL) != 0 && (f->Uses & UseDepth) == 0) return D3DERR_INVALIDCALL;
    if (pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;  // plain surfaces have no managed copy
    GLuint name = 0;
    GLenum target = GL_TEXTURE_2D;
    if (pool == D3DPOOL_DEFAULT) {
        const GlFunctions& g = gl();
        g.GetError();
        if (samples > 1) {
            target = GL_TEXTURE_2D_MULTISAMPLE;
            g.CreateTextures(target, 1, &name);
            g.TextureStorage2DMultisample(name, GLsizei(samples), f->Internal, GLsizei(width), GLsizei(height),
                                          GL_TRUE);
        } else {
            g.CreateTextures(target, 1, &name);
            g.TextureStorage2D(name, 1, f->Internal, GLsizei(width), GLsizei(height));
        }
        if (g.GetError() != GL_NO_ERROR) {
            g.DeleteTextures(1, &name);
            return D3DERR_OUTOFVIDEOMEMORY;
        }
    }
    D3DSURFACE_DESC d{};
    d.Format = format;
    d.Type = D3DRTYPE_SURFACE;
    d.Usage = usage;
    d.Pool = pool;
    d.MultiSampleType = D3DMULTISAMPLE_TYPE(samples > 1 ? samples : 0);
    d.Width = width;
    d.Height = height;
    auto* s = new Surface9(this, nullptr, d, f, name, target, 0, 0, lockable);
    s->ownsName_ = true;
    s->holdsDevice_ = true;
    AddRef();
    if (pool != D3DPOOL_DEFAULT) s->memory_.assign(s->Size(), 0);
    *surface = s;
    return S_OK;
}

HRESULT Device9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                               IDirect3DTexture9** texture, HANDLE* shared) {
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const Format9* f = FindFormat(format);
    if (shared != nullptr || f == nullptr || (f->Uses & UseTexture) == 0 || width == 0 || height == 0 ||
        width > MaxTextureSide || height > MaxTextureSide)
        return D3DERR_INVALIDCALL;
    if (pool == D3DPOOL_MANAGED && ex_) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) != 0 && ((f->Uses & UseTarget) == 0 || pool != D3DPOOL_DEFAULT))
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) != 0 && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    auto* t = new Texture9(this, GL_TEXTURE_2D);
    if (!t->Build(width, height, 1, levels, usage, f, pool, 1)) {
        t->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *texture = t;
    return S_OK;
}

HRESULT Device9::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                     D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                     HANDLE* shared) {
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const Format9* f = FindFormat(format);
    if (shared != nullptr || f == nullptr || f->Compressed || (f->Uses & UseTexture) == 0 || width == 0 ||
        height == 0 || depth == 0 || width > 2048 || height > 2048 || depth > 2048 || pool != D3DPOOL_DEFAULT ||
        (usage & D3DUSAGE_RENDERTARGET) != 0)
        return D3DERR_INVALIDCALL;
    auto* t = new VolumeTexture9(this, GL_TEXTURE_3D);
    if (!t->Build(width, height, depth, levels, usage, f, pool, 0)) {
        t->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *texture = t;
    return S_OK;
}

HRESULT Device9::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                   IDirect3DCubeTexture9** texture, HANDLE* shared) {
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const Format9* f = FindFormat(format);
    if (shared != nullptr || f == nullptr || (f->Uses & UseTexture) == 0 || edge == 0 || edge > MaxTextureSide)
        return D3DERR_INVALIDCALL;
    if (pool == D3DPOOL_MANAGED && ex_) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) != 0 && ((f->Uses & UseTarget) == 0 || pool != D3DPOOL_DEFAULT))
        return D3DERR_INVALIDCALL;
    auto* t = new CubeTexture9(this, GL_TEXTURE_CUBE_MAP);
    if (!t->Build(edge, edge, 1, levels, usage, f, pool, 6)) {
        t->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *texture = t;
    return S_OK;
}

HRESULT Device9::CreateVertexBuffer(UINT length, DWORD, DWORD, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                    HANDLE* shared) {
    if (buffer == nullptr) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (shared != nullptr || length == 0 || (pool == D3DPOOL_MANAGED && ex_)) return D3DERR_INVALIDCALL;
    *buffer = new Buffer9<IDirect3DVertexBuffer9>(this, D3DRTYPE_VERTEXBUFFER, length, pool);
    return S_OK;
}

HRESULT Device9::CreateIndexBuffer(UINT length, DWORD, D3DFORMAT format, D3DPOOL pool,
                                   IDirect3DIndexBuffer9** buffer, HANDLE* shared) {
    if (buffer == nullptr) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (shared != nullptr || length == 0 || (pool == D3DPOOL_MANAGED && ex_)) return D3DERR_INVALIDCALL;
    // Index formats are D3DFMT_INDEX16 (101) and D3DFMT_INDEX32 (102).
    if (format != 101 && format != 102) return D3DERR_INVALIDCALL;
    *buffer = new Buffer9<IDirect3DIndexBuffer9>(this, D3DRTYPE_INDEXBUFFER, length, pool);
    return S_OK;
}

HRESULT Device9::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD,
                                    BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared) {
    if (shared != nullptr || samples > 4 || (lockable && samples > D3DMULTISAMPLE_NONMASKABLE)) {
        if (surface != nullptr) *surface = nullptr;
        return D3DERR_INVALIDCALL;
    }
    return NewSurface(width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET,
                      samples > D3DMULTISAMPLE_NONMASKABLE ? UINT(samples) : 1, lockable != 0, surface);
}

HRESULT Device9::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                           DWORD, BOOL, IDirect3DSurface9** surface, HANDLE* shared) {
    if (shared != nullptr || samples > 4) {
        if (surface != nullptr) *surface = nullptr;
        return D3DERR_INVALIDCALL;
    }
    return NewSurface(width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL,
                      samples > D3DMULTISAMPLE_NONMASKABLE ? UINT(samples) : 1, false, surface);
}

HRESULT Device9::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                             IDirect3DSurface9** surface, HANDLE* shared) {
    if (shared != nullptr) {
        if (surface != nullptr) *surface = nullptr;
        return D3DERR_INVALIDCALL;
    }
    const Format9* f = FindFormat(format);
    if (f != nullptr && (f->Uses & UseDepth) != 0) {
        if (surface != nullptr) *surface = nullptr;
        return D3DERR_INVALIDCALL;
    }
    return NewSurface(width, height, format, pool, 0, 1, true, surface);
}

HRESULT Device9::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                               const POINT* destinationPoint) {
    Surface9* s = SurfaceOf(source);
    Surface9* d = SurfaceOf(destination);
    if (s == nullptr || d == nullptr || s->desc_.Pool != D3DPOOL_SYSTEMMEM || d->desc_.Pool != D3DPOOL_DEFAULT ||
        s->desc_.Format != d->desc_.Format || !d->InGl() || d->desc_.MultiSampleType > D3DMULTISAMPLE_NONMASKABLE)
        return D3DERR_INVALIDCALL;
    RECT r = sourceRect != nullptr ? *sourceRect : RECT{0, 0, LONG(s->desc_.Width), LONG(s->desc_.Height)};
    POINT p = destinationPoint != nullptr ? *destinationPoint : POINT{0, 0};
    const LONG w = r.right - r.left, h = r.bottom - r.top;
    if (r.left < 0 || r.top < 0 || w <= 0 || h <= 0 || r.right > LONG(s->desc_.Width) ||
        r.bottom > LONG(s->desc_.Height) || p.x < 0 || p.y < 0 || p.x + w > LONG(d->desc_.Width) ||
        p.y + h > LONG(d->desc_.Height))
        return D3DERR_INVALIDCALL;
    if (s->format_->Compressed && (r.left % 4 | r.top % 4 | p.x % 4 | p.y % 4) != 0) return D3DERR_INVALIDCALL;
    const RECT at{p.x, p.y, p.x + w, p.y + h};
    d->Upload(at, s->memory_.data() + s->Offset(r), s->Pitch());
    return S_OK;
}

HRESULT Device9::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) {
    if (source == nullptr || destination == nullptr || source->GetType() != destination->GetType())
        return D3DERR_INVALIDCALL;
    TextureView s = ViewOf(source), d = ViewOf(destination);
    if (s.Surfaces.empty() || d.Surfaces.empty() || s.Faces != d.Faces || s.Levels < d.Levels) return D3DERR_INVALIDCALL;
    if (s.Surfaces[0]->desc_.Pool != D3DPOOL_SYSTEMMEM || d.Surfaces[0]->desc_.Pool != D3DPOOL_DEFAULT ||
        s.Surfaces[0]->desc_.Format != d.Surfaces[0]->desc_.Format ||
        s.Surfaces[0]->desc_.Width != d.Surfaces[0]->desc_.Width ||
        s.Surfaces[0]->desc_.Height != d.Surfaces[0]->desc_.Height)
        return D3DERR_INVALIDCALL;
    for (UINT f = 0; f < d.Faces; ++f)
        for (UINT l = 0; l < d.Levels; ++l) {
            Surface9* from = s.Surfaces[f * s.Levels + l];
            Surface9* to = d.Surfaces[f * d.Levels + l];
            to->Upload(RECT{0, 0, LONG(to->desc_.Width), LONG(to->desc_.Height)}, from->memory_.data(), from->Pitch());
        }
    return S_OK;
}

HRESULT Device9::GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* destination) {
    Surface9* s = SurfaceOf(target);
    Surface9* d = SurfaceOf(destination);
    if (s == nullptr || d == nullptr || readBackRefused || s->desc_.Pool != D3DPOOL_DEFAULT || !s->InGl() ||
        (s->desc_.Usage & D3DUSAGE_RENDERTARGET) == 0 || d->desc_.Pool != D3DPOOL_SYSTEMMEM ||
        s->desc_.Format != d->desc_.Format || s->desc_.Width != d->desc_.Width || s->desc_.Height != d->desc_.Height)
        return D3DERR_INVALIDCALL;
    return s->ReadBack(d->memory_) ? S_OK : D3DERR_INVALIDCALL;
}

HRESULT Device9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                             const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter) {
    Surface9* s = SurfaceOf(source);
    Surface9* d = SurfaceOf(destination);
    if (s == nullptr || d == nullptr || s == d) return D3DERR_INVALIDCALL;
    // Both in the device's memory; a texture level must be a render target.
    if (s->desc_.Pool != D3DPOOL_DEFAULT || d->desc_.Pool != D3DPOOL_DEFAULT || !s->InGl() || !d->InGl())
        return D3DERR_INVALIDCALL;
    if (d->container_ != nullptr && (d->desc_.Usage & D3DUSAGE_RENDERTARGET) == 0) return D3DERR_INVALIDCALL;
    if ((s->format_->Uses & UseDepth) != 0 || (d->format_->Uses & UseDepth) != 0 || s->format_->Compressed ||
        d->format_->Compressed)
        return D3DERR_INVALIDCALL;
    const RECT a = sourceRect != nullptr ? *sourceRect : RECT{0, 0, LONG(s->desc_.Width), LONG(s->desc_.Height)};
    const RECT b = destinationRect != nullptr ? *destinationRect : RECT{0, 0, LONG(d->desc_.Width), LONG(d->desc_.Height)};
    auto inside = [](const RECT& r, const Surface9* t) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= LONG(t->desc_.Width) &&
               r.bottom <= LONG(t->desc_.Height);
    };
    if (!inside(a, s) || !inside(b, d)) return D3DERR_INVALIDCALL;
    const bool scaled = a.right - a.left != b.right - b.left || a.bottom - a.top != b.bottom - b.top;
    if (scaled && s->desc_.MultiSampleType > D3DMULTISAMPLE_NONMASKABLE) return D3DERR_INVALIDCALL;
    if (d->desc_.MultiSampleType > D3DMULTISAMPLE_NONMASKABLE && s->desc_.MultiSampleType != d->desc_.MultiSampleType)
        return D3DERR_INVALIDCALL;
    GLuint from = s->Framebuffer(), to = d->Framebuffer();
    HRESULT result = D3DERR_INVALIDCALL;
    if (from != 0 && to != 0) {
        const GlFunctions& g = gl();
        g.Disable(GL_SCISSOR_TEST);
        g.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        g.BlitNamedFramebuffer(from, to, a.left, a.top, a.right, a.bottom, b.left, b.top, b.right, b.bottom,
                               GL_COLOR_BUFFER_BIT, filter == D3DTEXF_LINEAR && scaled ? GL_LINEAR : GL_NEAREST);
        result = S_OK;
    }
    s->Free(from);
    d->Free(to);
    return result;
}

HRESULT Device9::ColorFill(IDirect3DSurface9* surface, const RECT* rect, DWORD colour) {
    Surface9* s = SurfaceOf(surface);
    if (s == nullptr || s->desc_.Pool != D3DPOOL_DEFAULT || !s->InGl() || (s->format_->Uses & UseDepth) != 0 ||
        s->format_->Compressed)
        return D3DERR_INVALIDCALL;
    if (s->container_ != nullptr && (s->desc_.Usage & D3DUSAGE_RENDERTARGET) == 0) return D3DERR_INVALIDCALL;
    RECT r = rect != nullptr ? *rect : RECT{0, 0, LONG(s->desc_.Width), LONG(s->desc_.Height)};
    r.left = std::max<LONG>(r.left, 0), r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, LONG(s->desc_.Width)), r.bottom = std::min<LONG>(r.bottom, LONG(s->desc_.Height));
    if (r.left >= r.right || r.top >= r.bottom) return S_OK;
    GLuint fbo = s->Framebuffer();
    if (fbo == 0) return D3DERR_INVALIDCALL;
    const GlFunctions& g = gl();
    g.Enable(GL_SCISSOR_TEST);
    g.Scissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    g.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const float c[4] = {Channel(colour, 16), Channel(colour, 8), Channel(colour, 0), Channel(colour, 24)};
    g.ClearNamedFramebufferfv(fbo, GL_COLOR, 0, c);
    g.Disable(GL_SCISSOR_TEST);
    s->Free(fbo);
    return S_OK;
}

HRESULT Device9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    if (index >= 8 || (index == 0 && surface == nullptr)) return D3DERR_INVALIDCALL;
    Surface9* s = SurfaceOf(surface);
    if (s != nullptr && ((s->desc_.Usage & D3DUSAGE_RENDERTARGET) == 0 || !s->InGl())) return D3DERR_INVALIDCALL;
    Rebind(targets_[index], surface);
    if (index == 0) {
        // A new first target resets the viewport and scissor to its size.
        viewport_ = {0, 0, s->desc_.Width, s->desc_.Height, 0.0f, 1.0f};
        scissor_ = {0, 0, LONG(s->desc_.Width), LONG(s->desc_.Height)};
    }
    return S_OK;
}

HRESULT Device9::SetDepthStencilSurface(IDirect3DSurface9* surface) {
    Surface9* s = SurfaceOf(surface);
    if (s != nullptr && (s->desc_.Usage & D3DUSAGE_DEPTHSTENCIL) == 0) return D3DERR_INVALIDCALL;
    Rebind(depth_, surface);
    return S_OK;
}

HRESULT Device9::GetDepthStencilSurface(IDirect3DSurface9** surface) {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = depth_;
    if (depth_ == nullptr) return D3DERR_NOTFOUND;
    depth_->AddRef();
    return S_OK;
}

HRESULT Device9::Clear(DWORD count, const RECT* rects, DWORD flags, DWORD colour, float z, DWORD stencil) {
    if ((count != 0) != (rects != nullptr)) return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 && depth_ == nullptr) return D3DERR_INVALIDCALL;
    // Only the viewport's part of each rectangle is cleared.
    const RECT view{LONG(viewport_.X), LONG(viewport_.Y), LONG(viewport_.X + viewport_.Width),
                    LONG(viewport_.Y + viewport_.Height)};
    std::vector<RECT> areas;
    if (count == 0) areas.push_back(view);
    for (DWORD i = 0; i < count; ++i) {
        RECT r = rects[i];
        r.left = std::max(r.left, view.left), r.top = std::max(r.top, view.top);
        r.right = std::min(r.right, view.right), r.bottom = std::min(r.bottom, view.bottom);
        if (r.left < r.right && r.top < r.bottom) areas.push_back(r);
    }
    const GlFunctions& g = gl();
    const float c[4] = {Channel(colour, 16), Channel(colour, 8), Channel(colour, 0), Channel(colour, 24)};
    auto clear = [&](Surface9* s, bool colourPart) {
        if (s == nullptr) return;
        GLuint fbo = s->Framebuffer();
        if (fbo == 0) return;
        g.Enable(GL_SCISSOR_TEST);
        for (const RECT& r : areas) {
            g.Scissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
            if (colourPart) {
                g.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                g.ClearNamedFramebufferfv(fbo, GL_COLOR, 0, c);
            } else {
                g.DepthMask(GL_TRUE);
                if (s->format_->Transfer == GL_DEPTH_STENCIL)
                    g.ClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, z, GLint(stencil));
                else
                    g.ClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &z);
            }
        }
        g.Disable(GL_SCISSOR_TEST);
        s->Free(fbo);
    };
    if ((flags & D3DCLEAR_TARGET) != 0)
        for (IDirect3DSurface9* t : targets_) clear(SurfaceOf(t), true);
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0) clear(SurfaceOf(depth_), false);
    return S_OK;
}

HRESULT Device9::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    if (stage >= 16) return D3DERR_INVALIDCALL;
    Rebind(textures_[stage], texture);
    return S_OK;
}

HRESULT Device9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                         IDirect3DVertexDeclaration9** declaration) {
    if (declaration == nullptr) return D3DERR_INVALIDCALL;
    *declaration = nullptr;
    if (elements == nullptr) return D3DERR_INVALIDCALL;
    std::vector<D3DVERTEXELEMENT9> kept;
    for (size_t i = 0; i < 65; ++i) {
        kept.push_back(elements[i]);
        if (elements[i].Stream == 0xFF) break;
        if (elements[i].Type > D3DDECLTYPE_UBYTE4 || elements[i].Stream >= 16) return D3DERR_INVALIDCALL;
    }
    if (kept.back().Stream != 0xFF) return D3DERR_INVALIDCALL;
    *declaration = new Declaration9(this, std::move(kept));
    return S_OK;
}

HRESULT Device9::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    Rebind(declaration_, declaration);
    return S_OK;
}

HRESULT Device9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT, UINT) {
    if (stream >= 16) return D3DERR_INVALIDCALL;
    Rebind(streams_[stream], buffer);
    return S_OK;
}

HRESULT Device9::SetIndices(IDirect3DIndexBuffer9* buffer) {
    Rebind(indices_, buffer);
    return S_OK;
}

Direct3D9Impl* MakeDirect3D(bool ex) {
    GpuGl* gpu = OpenGpuGl();
    if (gpu == nullptr) return nullptr;
    return new Direct3D9Impl(gpu, ex);
}

}  // namespace

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    return MakeDirect3D(false);
}

HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** object) {
    if (object == nullptr) return D3DERR_INVALIDCALL;
    *object = nullptr;
    if (sdkVersion != D3D_SDK_VERSION || exInterfaceRefused) return D3DERR_NOTAVAILABLE;
    Direct3D9Impl* made = MakeDirect3D(true);
    if (made == nullptr) return D3DERR_NOTAVAILABLE;
    *object = made;
    return S_OK;
}

}  // namespace Platform
