// Inside the platform layer only: the objects behind the Direct3D 11 and DXGI
// interfaces, drawn through GpuGl.
#pragma once

#include "Source/Platform/D3D11.h"
#include "Source/Platform/GpuGl.h"
#include "Source/Platform/RefCounted.h"
#include "Source/Platform/ShaderContainer.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace Platform {

struct GlFormat {
    DXGI_FORMAT Format;
    GLenum Internal;
    GLenum Transfer;  // 0 for block-compressed formats
    GLenum Type;
    UINT Bytes;       // per pixel, or per 4x4 block when compressed
    bool Compressed;
    bool AlphaOne;    // X formats: alpha reads as one
    bool Depth;
    size_t RowBytes(UINT width) const;
    UINT Rows(UINT height) const;
};
// Null for a format this device does not make (or that a test hid).
const GlFormat* FindGlFormat(DXGI_FORMAT format);
bool CreationRefused(const char* kind);
bool CompileAtCreation();
UINT D3D11MaxSampleCount();
extern D3D11CallCounts callCounts;
// Counts one call of a device-context method (the name is a literal).
void NoteD3D11Method(const char* method);

class D3D11DeviceImpl;
class D3D11ContextImpl;

// Reference counting shared by every object; a child keeps its device alive.
template <class Interface>
using Counted = RefCounted<Interface>;

template <class Interface>
class Child : public Counted<Interface> {
public:
    explicit Child(D3D11DeviceImpl* device);
    ~Child() override;
    D3D11DeviceImpl* Device() const { return device_; }

private:
    D3D11DeviceImpl* device_;
};

// One mip level's memory, for CPU-side resources.
struct CpuImage {
    std::vector<uint8_t> Bytes;
    std::vector<size_t> LevelOffsets;
};

// Bytes that start as zeros, taken from calloc: a large block comes as fresh
// zero pages, touched only where written, instead of cleared byte by byte.
class ZeroedBytes {
public:
    // False when the memory cannot be had (left empty).
    bool Make(size_t size) {
        bytes_.reset(size != 0 ? static_cast<uint8_t*>(std::calloc(size, 1)) : nullptr);
        size_ = bytes_ != nullptr ? size : 0;
        return size_ == size;
    }
    uint8_t* data() { return bytes_.get(); }
    bool empty() const { return size_ == 0; }
    uint8_t& operator[](size_t at) { return bytes_[at]; }

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], Free> bytes_;
    size_t size_ = 0;
};

class BufferImpl final : public Child<ID3D11Buffer> {
public:
    BufferImpl(D3D11DeviceImpl* device, const D3D11_BUFFER_DESC& desc);
    ~BufferImpl() override;
    D3D11_RESOURCE_DIMENSION GetType() override { return D3D11_RESOURCE_DIMENSION_BUFFER; }
    void GetDesc(D3D11_BUFFER_DESC* desc) override { *desc = desc_; }
    D3D11_BUFFER_DESC desc_;
    GLuint name_ = 0;
    ZeroedBytes cpu_;  // DYNAMIC and STAGING buffers
    bool mapped_ = false;
    D3D11_MAP mapType_ = D3D11_MAP_READ;
    // A discarded vertex or index buffer whose bytes are in cpu_ only: each
    // draw copies what it reads into the context's stream, and any other use
    // uploads them to name_ first (D3D11ContextImpl::Settle).
    bool streamed_ = false;
};

class Texture2DImpl final : public Child<ID3D11Texture2D> {
public:
    Texture2DImpl(D3D11DeviceImpl* device, const D3D11_TEXTURE2D_DESC& desc, const GlFormat* format);
    ~Texture2DImpl() override;
    D3D11_RESOURCE_DIMENSION GetType() override { return D3D11_RESOURCE_DIMENSION_TEXTURE2D; }
    void GetDesc(D3D11_TEXTURE2D_DESC* desc) override { *desc = desc_; }
    UINT LevelWidth(UINT level) const { return std::max<UINT>(1, desc_.Width >> level); }
    UINT LevelHeight(UINT level) const { return std::max<UINT>(1, desc_.Height >> level); }
    D3D11_TEXTURE2D_DESC desc_;
    const GlFormat* format_;
    // The subresources: face x mips + mip.
    UINT Subresources() const { return desc_.MipLevels * (cube_ ? 6 : 1); }
    GLuint name_ = 0;
    bool multisample_ = false;
    bool cube_ = false;  // six faces, GL_TEXTURE_CUBE_MAP
    CpuImage cpu_;  // STAGING and DYNAMIC textures
    bool mapped_ = false;
};

// One row of texels (a lookup table); drawn from only, never a target.
class Texture1DImpl final : public Child<ID3D11Texture1D> {
public:
    Texture1DImpl(D3D11DeviceImpl* device, const D3D11_TEXTURE1D_DESC& desc, const GlFormat* format);
    ~Texture1DImpl() override;
    D3D11_RESOURCE_DIMENSION GetType() override { return D3D11_RESOURCE_DIMENSION_TEXTURE1D; }
    void GetDesc(D3D11_TEXTURE1D_DESC* desc) override { *desc = desc_; }
    D3D11_TEXTURE1D_DESC desc_;
    const GlFormat* format_;
    GLuint name_ = 0;
};

class Texture3DImpl final : public Child<ID3D11Texture3D> {
public:
    Texture3DImpl(D3D11DeviceImpl* device, const D3D11_TEXTURE3D_DESC& desc, const GlFormat* format);
    ~Texture3DImpl() override;
    D3D11_RESOURCE_DIMENSION GetType() override { return D3D11_RESOURCE_DIMENSION_TEXTURE3D; }
    void GetDesc(D3D11_TEXTURE3D_DESC* desc) override { *desc = desc_; }
    D3D11_TEXTURE3D_DESC desc_;
    const GlFormat* format_;
    GLuint name_ = 0;
};

// Deletes the GL texture view a view made for itself.
void DropViewTexture(D3D11DeviceImpl* device, GLuint texture);

// A view holds its resource. Target is the GL texture (with its level). A
// render-target view of one cube face carries (face + 1) << 16 in its level;
// the framebuffer cache attaches that layer alone.
inline constexpr UINT ViewLayerShift = 16;
inline UINT ViewLevel(UINT level) { return level & ((1u << ViewLayerShift) - 1); }
template <class Interface>
class ViewImpl final : public Child<Interface> {
public:
    ViewImpl(D3D11DeviceImpl* device, ID3D11Resource* resource, GLuint texture, GLenum target, UINT level,
             const GlFormat* format)
        : Child<Interface>(device), resource_(resource), texture_(texture), target_(target), level_(level),
          format_(format) {
        resource_->AddRef();
    }
    ~ViewImpl() override {
        if (ownedTexture_ != 0) DropViewTexture(this->Device(), ownedTexture_);
        resource_->Release();
    }
    // The render-target view's description (the other views have none). It
    // overrides in the render-target instance only, so it cannot say so.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winconsistent-missing-override"
#endif
    void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) {
        desc->Format = format_->Format;
        desc->ViewDimension = target_ == GL_TEXTURE_2D_MULTISAMPLE ? D3D11_RTV_DIMENSION_TEXTURE2DMS
                                                                    : D3D11_RTV_DIMENSION_TEXTURE2D;
        desc->MipSlice = target_ == GL_TEXTURE_2D_MULTISAMPLE ? 0 : ViewLevel(level_);
        desc->FirstArraySlice = level_ >> ViewLayerShift != 0 ? (level_ >> ViewLayerShift) - 1 : 0;
        desc->ArraySize = 1;
        if (level_ >> ViewLayerShift != 0) desc->ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
    }
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    void GetResource(ID3D11Resource** resource) override {
        resource_->AddRef();
        *resource = resource_;
    }
    ID3D11Resource* resource_;
    GLuint texture_;
    GLenum target_;
    UINT level_;
    const GlFormat* format_;
    // A view of part of a texture reads through a GL texture view of its own.
    GLuint ownedTexture_ = 0;
};
using ShaderResourceViewImpl = ViewImpl<ID3D11ShaderResourceView>;
using RenderTargetViewImpl = ViewImpl<ID3D11RenderTargetView>;
using DepthStencilViewImpl = ViewImpl<ID3D11DepthStencilView>;

// A shader keeps its container and compiles on first use.
template <class Interface>
class ShaderImpl final : public Child<Interface> {
public:
    ShaderImpl(D3D11DeviceImpl* device, ShaderContainer container)
        : Child<Interface>(device), container_(std::move(container)) {
        readsVertexId_ = container_.Text.find("gl_VertexID") != std::string::npos;
    }
    ~ShaderImpl() override;
    // The separable program, or 0 when the text does not compile.
    GLuint Program();
    ShaderContainer container_;
    bool readsVertexId_ = false;  // a draw may not move its vertices' numbers
    GLuint program_ = 0;
    bool tried_ = false;
};
using VertexShaderImpl = ShaderImpl<ID3D11VertexShader>;
using PixelShaderImpl = ShaderImpl<ID3D11PixelShader>;
using GeometryShaderImpl = ShaderImpl<ID3D11GeometryShader>;

struct VertexAttribute {
    GLuint Location;
    GLint Size;
    GLenum Type;
    GLboolean Normalized;
    UINT Slot;
    UINT Offset;
    UINT StepRate;  // 0 per vertex
    bool Integer;   // an integer input (uvec4 in the shader)
};
class InputLayoutImpl final : public Child<ID3D11InputLayout> {
public:
    using Child::Child;
    std::vector<VertexAttribute> attributes_;
};

class SamplerStateImpl final : public Child<ID3D11SamplerState> {
public:
    SamplerStateImpl(D3D11DeviceImpl* device, const D3D11_SAMPLER_DESC& desc);
    ~SamplerStateImpl() override;
    GLuint name_ = 0;
};
class BlendStateImpl final : public Child<ID3D11BlendState> {
public:
    BlendStateImpl(D3D11DeviceImpl* device, const D3D11_BLEND_DESC& desc) : Child(device), desc_(desc) {}
    D3D11_BLEND_DESC desc_;
};
class RasterizerStateImpl final : public Child<ID3D11RasterizerState> {
public:
    RasterizerStateImpl(D3D11DeviceImpl* device, const D3D11_RASTERIZER_DESC& desc) : Child(device), desc_(desc) {}
    D3D11_RASTERIZER_DESC desc_;
};
class DepthStencilStateImpl final : public Child<ID3D11DepthStencilState> {
public:
    DepthStencilStateImpl(D3D11DeviceImpl* device, const D3D11_DEPTH_STENCIL_DESC& desc)
        : Child(device), desc_(desc) {}
    D3D11_DEPTH_STENCIL_DESC desc_;
};

// The immediate context lives as long as its device and shares its count. It
// holds bound objects without counting them; an object that goes unbinds
// itself (Forget), so that no binding keeps the device alive.
class D3D11ContextImpl final : public Counted<ID3D11DeviceContext> {
public:
    explicit D3D11ContextImpl(D3D11DeviceImpl* device);
    ~D3D11ContextImpl() override;
    DWORD AddRef() override;
    DWORD Release() override;
    D3D11DeviceImpl* Device() const { return device_; }
    void Forget(const void* object);
    void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) override;
    void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, BYTE stencil) override;
    void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override;
    void Draw(UINT vertexCount, UINT startVertex) override;
    void DrawIndexed(UINT indexCount, UINT startIndex, int baseVertex) override;
    void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) override;
    void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) override;
    void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const*, UINT) override;
    void CSSetShader(ID3D11ComputeShader*, ID3D11ClassInstance* const*, UINT) override {}
    void DSSetShader(ID3D11DomainShader*, ID3D11ClassInstance* const*, UINT) override {}
    void HSSetShader(ID3D11HullShader*, ID3D11ClassInstance* const*, UINT) override {}
    void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override;
    void IASetInputLayout(ID3D11InputLayout* layout) override;
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override {
        NoteD3D11Method("IASetPrimitiveTopology");
        topology_ = topology;
    }
    void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                            const UINT* offsets) override;
    HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                D3D11_MAPPED_SUBRESOURCE* mapped) override;
    void Unmap(ID3D11Resource* resource, UINT subresource) override;
    void OMSetBlendState(ID3D11BlendState* state, const float factor[4], UINT sampleMask) override;
    void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) override;
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) override;
    void PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override;
    void VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override;
    void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override;
    void PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override;
    void RSSetState(ID3D11RasterizerState* state) override;
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override;
    void RSSetScissorRects(UINT count, const D3D11_RECT* rects) override;
    void ResolveSubresource(ID3D11Resource* destination, UINT destinationSub, ID3D11Resource* source, UINT sourceSub,
                            DXGI_FORMAT format) override;
    void UpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                           UINT rowPitch, UINT depthPitch) override;
    void Flush() override;

    // Drops every binding (the device goes, or a test starts afresh).
    void ClearState();
    // Forces every piece of GL state to be set again at the next draw.
    void Invalidate() {
        dirty_ = ~0u;
        boundFramebuffer_ = ~0u;
        shadowValid_ = 0;
        ForgetBindings();
    }

private:
    bool Apply();
    // Where each vertex slot's draw reads from (slotNames_, slotOffsets_):
    // streamed buffers copy the bytes of vertices first .. first + count - 1
    // (all of them when count is 0) into the stream. Where the layout reads
    // one streamed slot per vertex, its bytes go to a whole vertex of the
    // stream bound at offset 0, and the draw's vertices move by the number
    // returned (so that the binding stays); else 0.
    int64_t BindStreams(UINT first, UINT count);
    // Writes into the stream (GpuStream::Write), counting its waits.
    size_t Stream(const void* bytes, size_t size, size_t align);
    // Puts a streamed buffer's bytes into its own storage.
    void Settle(BufferImpl* buffer);
    D3D11DeviceImpl* device_;
    static constexpr UINT Slots = 16;
    // Discarded vertex and index buffers reach the draws through the stream.
    GpuStream stream_;
    GLuint slotNames_[Slots] = {};
    UINT slotOffsets_[Slots] = {};
    static constexpr UINT TextureSlots = 128;
    enum : UINT { DirtyTargets = 1, DirtyBlend = 2, DirtyRaster = 4, DirtyDepth = 8, DirtyViewport = 16 };
    UINT dirty_ = ~0u;
    // What GL was last given, so that a draw sends only what differs. A bit of
    // shadowValid_ per group of dirty_; a clear that touches GL state drops it.
    UINT shadowValid_ = 0;
    struct BlendShadow {
        D3D11_BLEND_DESC Desc;
        float Factor[4];
        bool Single;
    } blendShadow_ = {};
    bool blendShadowSet_ = false;
    struct RasterShadow {
        D3D11_RASTERIZER_DESC Desc;
        D3D11_RECT Scissor;
    } rasterShadow_ = {};
    struct DepthShadow {
        D3D11_DEPTH_STENCIL_DESC Desc;
        UINT Reference;
        bool Default;
    } depthShadow_ = {};
    D3D11_VIEWPORT viewportShadow_ = {};
    GLuint boundUniforms_[28] = {};
    GLuint boundTextures_[16] = {};
    GLuint boundSamplers_[16] = {};
    struct InputShadow {
        const InputLayoutImpl* Layout;
        GLuint Buffers[16];
        UINT Strides[16], Offsets[16];
    } inputShadow_ = {};
    GLuint elementBuffer_ = ~0u;
    void ForgetBindings();
    GLuint boundFramebuffer_ = ~0u;
    GLuint vao_ = 0;
    GLuint pipeline_ = 0;
    GLuint stageVertex_ = ~0u, stagePixel_ = ~0u, stageGeometry_ = ~0u;
    UINT enabledAttributes_ = 0;
    D3D11_PRIMITIVE_TOPOLOGY topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    RenderTargetViewImpl* targets_[8] = {};
    DepthStencilViewImpl* depth_ = nullptr;
    VertexShaderImpl* vertexShader_ = nullptr;
    PixelShaderImpl* pixelShader_ = nullptr;
    GeometryShaderImpl* geometryShader_ = nullptr;
    InputLayoutImpl* layout_ = nullptr;
    BufferImpl* vertexBuffers_[Slots] = {};
    UINT strides_[Slots] = {};
    UINT offsets_[Slots] = {};
    BufferImpl* indexBuffer_ = nullptr;
    DXGI_FORMAT indexFormat_ = DXGI_FORMAT_UNKNOWN;
    UINT indexOffset_ = 0;
    BufferImpl* vertexConstants_[14] = {};
    BufferImpl* pixelConstants_[14] = {};
    SamplerStateImpl* samplers_[Slots] = {};
    ShaderResourceViewImpl* views_[TextureSlots] = {};
    BlendStateImpl* blend_ = nullptr;
    float blendFactor_[4] = {1, 1, 1, 1};
    RasterizerStateImpl* raster_ = nullptr;
    DepthStencilStateImpl* depthState_ = nullptr;
    UINT stencilRef_ = 0;
    D3D11_VIEWPORT viewport_ = {};
    D3D11_RECT scissor_ = {};
};

class D3D11DeviceImpl final : public Counted<ID3D11Device> {
public:
    explicit D3D11DeviceImpl(GpuGl* gpu);
    ~D3D11DeviceImpl() override;
    HRESULT QueryInterface(const IID& id, void** result) override;
    HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) override;
    HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* levels) override;
    HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override;
    HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                         ID3D11Buffer** buffer) override;
    HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) override;
    HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                   ID3D11DepthStencilView** view) override;
    HRESULT CreateGeometryShader(const void* code, size_t size, ID3D11ClassLinkage* linkage,
                                 ID3D11GeometryShader** shader) override;
    HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code, size_t size,
                              ID3D11InputLayout** layout) override;
    HRESULT CreatePixelShader(const void* code, size_t size, ID3D11ClassLinkage* linkage,
                              ID3D11PixelShader** shader) override;
    HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) override;
    HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                   ID3D11RenderTargetView** view) override;
    HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override;
    HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                     ID3D11ShaderResourceView** view) override;
    HRESULT CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                            ID3D11Texture1D** texture) override;
    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                            ID3D11Texture2D** texture) override;
    HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                            ID3D11Texture3D** texture) override;
    HRESULT CreateVertexShader(const void* code, size_t size, ID3D11ClassLinkage* linkage,
                               ID3D11VertexShader** shader) override;
    D3D_FEATURE_LEVEL GetFeatureLevel() override { return D3D_FEATURE_LEVEL_11_0; }
    void GetImmediateContext(ID3D11DeviceContext** context) override;

    // The device's GL, its context made current again first where a window
    // drawn through a context of its own (a message box) took the thread's.
    const GlFunctions& gl() const { return KeepGpuGlCurrent(gpu_); }
    GpuGl* gpu() const { return gpu_; }
    // Made current on the device's own surface before the first GL call.
    void MakeCurrent();
    // The framebuffer with these attachments (cached; 0 means none drawn).
    GLuint Framebuffer(const GLuint* colours, const UINT* levels, UINT count, GLuint depth, UINT depthLevel,
                       GLenum depthAttachment);
    // Drops cached framebuffers that use this texture.
    void ForgetTexture(GLuint texture);

private:
    GpuGl* gpu_;

public:
    D3D11ContextImpl* context_ = nullptr;

private:
    std::map<std::vector<GLuint>, GLuint> framebuffers_;
};

template <class Interface>
Child<Interface>::Child(D3D11DeviceImpl* device) : device_(device) {
    device_->AddRef();
}
template <class Interface>
Child<Interface>::~Child() {
    device_->context_->Forget(this);
    device_->Release();
}

// Uploads one level (or a box of it) from rows at a pitch; layer >= 0 names
// a cube face.
void UploadTextureRegion(const GlFunctions& gl, GLuint texture, const GlFormat& format, UINT level, UINT x, UINT y,
                         UINT width, UINT height, const void* data, size_t pitch, int layer = -1);
// The whole GLSL text of a container's program: the version line, the
// stand-in's prelude for the stage and the container's text.
std::string ShaderProgramSource(const ShaderContainer& container);
// Compiles ShaderProgramSource's text as a program of the container's
// stage; 0 on failure.
GLuint CompileShaderProgram(const GlFunctions& gl, const ShaderContainer& container);

}  // namespace Platform
