/*
 * Implements a Direct3D 11 device on OpenGL, turning resource, state, shader and view descriptions
 * into GL objects. Creation methods check their arguments, ask CreationRefused, build the object
 * and hand it out. Textures and buffers own GL names, CPU copies or both, depending on usage;
 * views borrow a texture's name or own a GL texture view. Framebuffers are cached on the device by
 * the texture names they attach, so a texture that may be in that cache has to go through
 * ForgetTexture before its name is deleted. All of this needs the device's GL context to be
 * current.
 */
#include "Source/Platform/D3D11Objects.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace Platform {

namespace {

// Counts the levels down to 1x1 by shifting both sides until neither has a bit left. For 8x2 the
// loop stops at 4 (8x2, 4x1, 2x1, 1x1). A wanted count of 0 means the full chain, and a larger one
// is cut to it, so 10 also gives 4 here.
UINT LevelCount(UINT width, UINT height, UINT wanted) {
    UINT full = 1;
    while ((width >> full) != 0 || (height >> full) != 0) ++full;
    return wanted == 0 ? full : std::min(wanted, full);
}

// Stores the new object through the interface pointer without taking another reference, so the
// caller receives the one the creator held.
template <class T, class U>
HRESULT Hand(T* made, U** out) {
    *out = made;
    return S_OK;
}

// Clamp, along with a value outside the enumeration, falls to the default and becomes clamp to
// edge.
GLenum WrapMode(D3D11_TEXTURE_ADDRESS_MODE mode) {
    switch (mode) {
    case D3D11_TEXTURE_ADDRESS_WRAP: return GL_REPEAT;
    case D3D11_TEXTURE_ADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3D11_TEXTURE_ADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_CLAMP_TO_EDGE;
    }
}

// The vertex formats an input layout may name.
bool VertexFormat(DXGI_FORMAT format, GLint* size, GLenum* type, GLboolean* normalized, UINT* bytes) {
    *normalized = GL_FALSE;
    // The byte size reported here is what CreateInputLayout adds to find the offset of an appended
    // element, so it must match the format exactly. The outputs other than the normalized flag are
    // left untouched when the format is refused.
    switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: *size = 4, *type = GL_FLOAT, *bytes = 16; return true;
    case DXGI_FORMAT_R32G32B32_FLOAT: *size = 3, *type = GL_FLOAT, *bytes = 12; return true;
    case DXGI_FORMAT_R32G32_FLOAT: *size = 2, *type = GL_FLOAT, *bytes = 8; return true;
    case DXGI_FORMAT_R32_FLOAT: *size = 1, *type = GL_FLOAT, *bytes = 4; return true;
    case DXGI_FORMAT_R8G8B8A8_UNORM: *size = 4, *type = GL_UNSIGNED_BYTE, *normalized = GL_TRUE, *bytes = 4; return true;
    // Integer inputs (blend indices): read as integers, not converted.
    case DXGI_FORMAT_R8G8B8A8_UINT: *size = 4, *type = GL_UNSIGNED_BYTE, *bytes = 4; return true;
    // GL takes GL_BGRA in place of a component count to swap red and blue on fetch. It allows that
    // only with normalized data, so the flag has to be set along with it.
    case DXGI_FORMAT_B8G8R8A8_UNORM:
        *size = GL_BGRA, *type = GL_UNSIGNED_BYTE, *normalized = GL_TRUE, *bytes = 4;
        return true;
    case DXGI_FORMAT_R16G16_FLOAT: *size = 2, *type = GL_HALF_FLOAT, *bytes = 4; return true;
    case DXGI_FORMAT_R16G16B16A16_FLOAT: *size = 4, *type = GL_HALF_FLOAT, *bytes = 8; return true;
    default: return false;
    }
}

}  // namespace

// ---- Resources.
BufferImpl::BufferImpl(D3D11DeviceImpl* device, const D3D11_BUFFER_DESC& desc) : Child(device), desc_(desc) {
    // Dynamic and staging buffers keep a CPU copy. A failed allocation shows only as an empty
    // cpu_, which CreateBuffer checks for once the constructor has returned.
    if (desc.Usage == D3D11_USAGE_DYNAMIC || desc.Usage == D3D11_USAGE_STAGING) cpu_.Make(desc.ByteWidth);
    // A staging buffer has no GL object at all, so name_ stays 0 and code that touches GL must
    // test it first. A dynamic buffer has both the CPU copy and the GL object.
    if (desc.Usage != D3D11_USAGE_STAGING) {
        device->gl().CreateBuffers(1, &name_);
        device->gl().NamedBufferData(name_, desc.ByteWidth, nullptr,
                                     desc.Usage == D3D11_USAGE_DYNAMIC ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    }
}
BufferImpl::~BufferImpl() {
    if (name_ != 0) Device()->gl().DeleteBuffers(1, &name_);
}

Texture2DImpl::Texture2DImpl(D3D11DeviceImpl* device, const D3D11_TEXTURE2D_DESC& desc, const GlFormat* format)
    : Child(device), desc_(desc), format_(format) {
    // Replaces the requested count, which may be 0, with the real one. The loops, the storage call
    // and later range checks read desc_.MipLevels, so this has to come first.
    desc_.MipLevels = LevelCount(desc.Width, desc.Height, desc.MipLevels);
    const GlFunctions& gl = device->gl();
    if (desc.Usage == D3D11_USAGE_STAGING || desc.Usage == D3D11_USAGE_DYNAMIC) {
        // Lays the levels out one after another with no padding and records where each starts. A
        // 4x4 texture of 4-byte pixels with three levels takes 64, 16 and 4 bytes, giving offsets
        // 0, 64 and 80 and a total of 84.
        size_t total = 0;
        for (UINT level = 0; level < desc_.MipLevels; ++level) {
            cpu_.LevelOffsets.push_back(total);
            total += format->RowBytes(LevelWidth(level)) * format->Rows(LevelHeight(level));
        }
        cpu_.Bytes.assign(total, 0);
    }
    // Staging textures live only in the CPU copy, so name_ stays 0. ViewTarget relies on that to
    // refuse views of them.
    if (desc.Usage == D3D11_USAGE_STAGING) return;
    multisample_ = desc.SampleDesc.Count > 1;
    // Multisampled storage has a single level and takes no sampling parameters, so the setup
    // further down is skipped.
    if (multisample_) {
        gl.CreateTextures(GL_TEXTURE_2D_MULTISAMPLE, 1, &name_);
        gl.TextureStorage2DMultisample(name_, desc.SampleDesc.Count, format->Internal, desc.Width, desc.Height,
                                       GL_TRUE);
        return;
    }
    cube_ = desc.ArraySize == 6 && (desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
    gl.CreateTextures(cube_ ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, 1, &name_);
    gl.TextureStorage2D(name_, desc_.MipLevels, format->Internal, desc.Width, desc.Height);
    // Levels are numbered from 0, so a texture with four of them has a maximum level of 3.
    gl.TextureParameteri(name_, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(desc_.MipLevels - 1));
    // Makes shaders read alpha as one whatever the storage holds.
    if (format->AlphaOne) gl.TextureParameteri(name_, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    // The single stored channel is red as far as GL is concerned. The swizzle moves it to alpha
    // and reads the colour channels as zero, which is how Direct3D samples this format.
    if (format->Format == DXGI_FORMAT_A8_UNORM) {
        gl.TextureParameteri(name_, GL_TEXTURE_SWIZZLE_R, GL_ZERO);
        gl.TextureParameteri(name_, GL_TEXTURE_SWIZZLE_G, GL_ZERO);
        gl.TextureParameteri(name_, GL_TEXTURE_SWIZZLE_B, GL_ZERO);
        gl.TextureParameteri(name_, GL_TEXTURE_SWIZZLE_A, GL_RED);
    }
}
Texture2DImpl::~Texture2DImpl() {
    if (name_ != 0) {
        // Cached framebuffers are keyed by texture name and GL may reuse a deleted name. Dropping
        // them first keeps a later texture with the same number from finding a framebuffer built
        // for this one.
        Device()->ForgetTexture(name_);
        Device()->gl().DeleteTextures(1, &name_);
    }
}

Texture1DImpl::Texture1DImpl(D3D11DeviceImpl* device, const D3D11_TEXTURE1D_DESC& desc, const GlFormat* format)
    : Child(device), desc_(desc), format_(format) {
    // Storage is allocated for one level whatever was asked for, and the stored description is
    // changed to agree with it. ViewTarget likewise accepts only level 0.
    desc_.MipLevels = 1;
    device->gl().CreateTextures(GL_TEXTURE_1D, 1, &name_);
    device->gl().TextureStorage1D(name_, 1, format->Internal, static_cast<GLsizei>(desc.Width));
}
Texture1DImpl::~Texture1DImpl() { Device()->gl().DeleteTextures(1, &name_); }

Texture3DImpl::Texture3DImpl(D3D11DeviceImpl* device, const D3D11_TEXTURE3D_DESC& desc, const GlFormat* format)
    : Child(device), desc_(desc), format_(format) {
    // As with 1-D textures, only one level exists, so the description is made to say so.
    desc_.MipLevels = 1;
    device->gl().CreateTextures(GL_TEXTURE_3D, 1, &name_);
    device->gl().TextureStorage3D(name_, 1, format->Internal, desc.Width, desc.Height, desc.Depth);
}
Texture3DImpl::~Texture3DImpl() { Device()->gl().DeleteTextures(1, &name_); }

// Writes one rectangle of one level. A layer of 0 or more picks a cube face, which GL addresses as
// the z offset of a 3-D style upload; a negative layer means a plain 2-D texture. The caller must
// have the context current, and the data must cover every row at the given pitch.
void UploadTextureRegion(const GlFunctions& gl, GLuint texture, const GlFormat& format, UINT level, UINT x, UINT y,
                         UINT width, UINT height, const void* data, size_t pitch, int layer) {
    // For compressed formats rows are rows of blocks, so sizes come from the format rather than
    // from width times pixel size.
    const size_t rowBytes = format.RowBytes(width);
    const UINT rows = format.Rows(height);
    std::vector<uint8_t> packed;
    const uint8_t* source = static_cast<const uint8_t*>(data);
    // Rows with padding are copied into a tight buffer first, since the GL calls are given no
    // pitch. With 200 bytes per row and a pitch of 256, row 3 is read from byte 768 and written to
    // byte 600. Tight data is passed on without a copy.
    if (pitch != rowBytes) {
        packed.resize(rowBytes * rows);
        for (UINT row = 0; row < rows; ++row) std::memcpy(&packed[row * rowBytes], source + row * pitch, rowBytes);
        source = packed.data();
    }
    // Unpack settings belong to the whole context and may have been changed elsewhere. GL's
    // default alignment of 4 would misread tight rows whose length is not a multiple of four.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (layer >= 0 && format.Compressed)
        gl.CompressedTextureSubImage3D(texture, static_cast<GLint>(level), static_cast<GLint>(x), static_cast<GLint>(y),
                                       layer, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 1,
                                       format.Internal, static_cast<GLsizei>(rowBytes * rows), source);
    else if (layer >= 0)
        gl.TextureSubImage3D(texture, static_cast<GLint>(level), static_cast<GLint>(x), static_cast<GLint>(y), layer,
                             static_cast<GLsizei>(width), static_cast<GLsizei>(height), 1, format.Transfer, format.Type,
                             source);
    else if (format.Compressed)
        gl.CompressedTextureSubImage2D(texture, static_cast<GLint>(level), static_cast<GLint>(x), static_cast<GLint>(y),
                                       static_cast<GLsizei>(width), static_cast<GLsizei>(height), format.Internal,
                                       static_cast<GLsizei>(rowBytes * rows), source);
    else
        gl.TextureSubImage2D(texture, static_cast<GLint>(level), static_cast<GLint>(x), static_cast<GLint>(y),
                             static_cast<GLsizei>(width), static_cast<GLsizei>(height), format.Transfer, format.Type,
                             source);
}

// ---- Shaders.
std::string ShaderProgramSource(const ShaderContainer& container) {
    // The version directive has to precede everything but comments and blank space, so the
    // container's text is always added after it.
    std::string source = "#version 450 core\n";
    if (container.Stage == ShaderStage::Vertex) {
        // Direct3D's row 0 is the top: every vertex stage ends by mirroring y.
        source += "out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };\n#define main vosh_main\n#line 1\n";
        // The text's own main is renamed by the define above it, which lets the wrapper below run
        // it and then adjust its final position. The undef must come before the wrapper, or that
        // would be renamed as well. The line directive resets numbering so that compile messages
        // count from the start of the container's text.
        source += container.Text;
        source += "\n#undef main\nvoid main() { vosh_main(); gl_Position.y = -gl_Position.y; }\n";
    } else {
        source += "#line 1\n";
        source += container.Text;
    }
    return source;
}

// Builds a separable program holding a single stage and returns 0 on failure. A stage that is
// neither vertex nor geometry is compiled as a fragment shader.
GLuint CompileShaderProgram(const GlFunctions& gl, const ShaderContainer& container) {
    const GLenum type = container.Stage == ShaderStage::Vertex     ? GL_VERTEX_SHADER
                        : container.Stage == ShaderStage::Geometry ? GL_GEOMETRY_SHADER
                                                                   : GL_FRAGMENT_SHADER;
    const std::string source = ShaderProgramSource(container);
    const char* text = source.c_str();
    GLuint program = gl.CreateShaderProgramv(type, 1, &text);
    if (program == 0) return 0;
    GLint linked = GL_FALSE;
    // GL can return a valid program name even when the source did not compile or link, so a
    // nonzero name is not proof of success. A failed program is deleted here because the caller
    // sees only 0.
    gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        gl.DeleteProgram(program);
        return 0;
    }
    return program;
}

template <class Interface>
GLuint ShaderImpl<Interface>::Program() {
    // Compiles on first use and keeps the result. The flag is set whatever the outcome, so a
    // shader that failed returns 0 from then on instead of being compiled again at each call.
    if (!tried_) {
        tried_ = true;
        program_ = CompileShaderProgram(this->Device()->gl(), container_);
    }
    return program_;
}
template <class Interface>
ShaderImpl<Interface>::~ShaderImpl() {
    if (program_ != 0) this->Device()->gl().DeleteProgram(program_);
}
// The member templates are defined in this source file, so they are instantiated here for the
// interfaces in use; other source files can then link against them. A further shader interface
// needs its own line.
template class ShaderImpl<ID3D11VertexShader>;
template class ShaderImpl<ID3D11PixelShader>;
template class ShaderImpl<ID3D11GeometryShader>;

SamplerStateImpl::SamplerStateImpl(D3D11DeviceImpl* device, const D3D11_SAMPLER_DESC& desc) : Child(device) {
    const GlFunctions& gl = device->gl();
    gl.CreateSamplers(1, &name_);
    // Bit 0 of the filter picks linear mip, bit 2 linear magnification, bit 4
    // linear minification, bit 6 anisotropic filtering (all linear), bit 7 a
    // comparison (shadow maps).
    const UINT filter = desc.Filter;
    // For example, 0x14 sets bits 2 and 4 only: magnification and minification are linear while
    // mips are picked by nearest, which ends as GL_LINEAR and GL_LINEAR_MIPMAP_NEAREST below.
    bool mip = (filter & 0x1) != 0, mag = (filter & 0x4) != 0, min = (filter & 0x10) != 0;
    const bool anisotropic = (filter & 0x40) != 0;
    if (anisotropic) mip = mag = min = true;
    constexpr GLenum maxAnisotropy = 0x84FE;  // GL_TEXTURE_MAX_ANISOTROPY
    // The clamp turns a requested 0 into 1, the lowest value GL accepts, and caps large requests
    // at 16. Other filters get 1, which switches anisotropy off.
    gl.SamplerParameterf(name_, maxAnisotropy,
                         anisotropic ? static_cast<float>(std::clamp<UINT>(desc.MaxAnisotropy, 1, 16)) : 1.0f);
    if ((filter & 0x80) != 0) {
        // Indexed directly by the Direct3D comparison value, which runs from 1 (never) to 8
        // (always). Entry 0 only fills the unused slot, and values above 8 are treated as always.
        static const GLenum compare[] = {GL_NEVER,   GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                         GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
        gl.SamplerParameteri(name_, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        gl.SamplerParameteri(name_, GL_TEXTURE_COMPARE_FUNC,
                             static_cast<GLint>(desc.ComparisonFunc <= 8 ? compare[desc.ComparisonFunc] : GL_ALWAYS));
    }
    gl.SamplerParameteri(name_, GL_TEXTURE_MAG_FILTER, mag ? GL_LINEAR : GL_NEAREST);
    gl.SamplerParameteri(name_, GL_TEXTURE_MIN_FILTER,
                         min ? (mip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                             : (mip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST));
    gl.SamplerParameteri(name_, GL_TEXTURE_WRAP_S, static_cast<GLint>(WrapMode(desc.AddressU)));
    gl.SamplerParameteri(name_, GL_TEXTURE_WRAP_T, static_cast<GLint>(WrapMode(desc.AddressV)));
    gl.SamplerParameteri(name_, GL_TEXTURE_WRAP_R, static_cast<GLint>(WrapMode(desc.AddressW)));
    gl.SamplerParameterfv(name_, GL_TEXTURE_BORDER_COLOR, desc.BorderColor);
    gl.SamplerParameterf(name_, GL_TEXTURE_MIN_LOD, desc.MinLOD);
    gl.SamplerParameterf(name_, GL_TEXTURE_MAX_LOD, desc.MaxLOD);
    gl.SamplerParameterf(name_, GL_TEXTURE_LOD_BIAS, desc.MipLODBias);
}
SamplerStateImpl::~SamplerStateImpl() { Device()->gl().DeleteSamplers(1, &name_); }

// ---- The device.
D3D11DeviceImpl::D3D11DeviceImpl(GpuGl* gpu) : gpu_(gpu) {
    // GL calls work only on a current context, so this precedes the clip setup and the
    // construction of the context object.
    MakeGpuGlCurrent(gpu, nullptr);
    // Memory row 0 is drawn first, and depth runs 0 to 1, as in Direct3D.
    gpu->gl.ClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    context_ = new D3D11ContextImpl(this);
}

D3D11DeviceImpl::~D3D11DeviceImpl() {
    // The order matters: the context object goes first while the device is still whole, then the
    // cached framebuffers while GL can still be called, and the GL context itself is closed last.
    delete context_;
    for (auto& entry : framebuffers_) gpu_->gl.DeleteFramebuffers(1, &entry.second);
    CloseGpuGl(gpu_);
}

void D3D11DeviceImpl::MakeCurrent() { MakeGpuGlCurrent(gpu_, nullptr); }

HRESULT D3D11DeviceImpl::QueryInterface(const IID& id, void** result) {
    if (result == nullptr) return E_INVALIDARG;
    *result = nullptr;
    // This is the only interface the device answers for; other ids leave the result null and
    // return E_NOINTERFACE.
    if (id == IID_IDXGIDevice1) {
        // Frame latency is the swap interval's business here: nothing to keep.
        class Dxgi final : public Counted<IDXGIDevice1> {
        public:
            // The helper holds a reference on the device, so the device stays alive until the
            // helper is released.
            explicit Dxgi(D3D11DeviceImpl* device) : device_(device) { device_->AddRef(); }
            ~Dxgi() override { device_->Release(); }
            HRESULT SetMaximumFrameLatency(UINT latency) override { return latency <= 16 ? S_OK : E_INVALIDARG; }

        private:
            D3D11DeviceImpl* device_;
        };
        *result = static_cast<IDXGIDevice1*>(new Dxgi(this));
        return S_OK;
    }
    return E_NOINTERFACE;
}

void D3D11DeviceImpl::GetImmediateContext(ID3D11DeviceContext** context) {
    // The context object belongs to the device and is deleted by its destructor, so the reference
    // is taken on the device. That keeps both alive while the caller holds the context.
    AddRef();
    *context = context_;
}

// Builds the support flags from what the GL driver reports for the matching internal format. A
// format missing from the table, or one the driver does not support, returns E_FAIL with the flags
// at 0.
HRESULT D3D11DeviceImpl::CheckFormatSupport(DXGI_FORMAT format, UINT* support) {
    if (support == nullptr) return E_INVALIDARG;
    *support = 0;
    const GlFormat* f = FindGlFormat(format);
    if (f == nullptr) return E_FAIL;
    GLint value = 0;
    gl().GetInternalformativ(GL_TEXTURE_2D, f->Internal, GL_INTERNALFORMAT_SUPPORTED, 1, &value);
    if (value != GL_TRUE) return E_FAIL;
    *support = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE;
    if (!f->Depth) *support |= D3D11_FORMAT_SUPPORT_TEXTURE3D;
    // Cleared before each query so that an earlier answer cannot be taken for this one if GL
    // writes nothing.
    value = 0;
    gl().GetInternalformativ(GL_TEXTURE_2D, f->Internal, GL_COLOR_RENDERABLE, 1, &value);
    // An X format draws like its alpha form; sampling reads its alpha as one.
    if (value == GL_TRUE && !f->Compressed) {
        *support |= D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_BLENDABLE;
        UINT levels = 0;
        // Four samples stand for multisampling in general here; other counts have to be asked for
        // through CheckMultisampleQualityLevels.
        if (CheckMultisampleQualityLevels(format, 4, &levels) == S_OK && levels > 0)
            *support |= D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET | D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE;
    }
    value = 0;
    gl().GetInternalformativ(GL_TEXTURE_2D, f->Internal, GL_DEPTH_RENDERABLE, 1, &value);
    if (value == GL_TRUE && f->Depth) *support |= D3D11_FORMAT_SUPPORT_DEPTH_STENCIL;
    return S_OK;
}

// Reports either 0 or 1 quality levels. A count that cannot be used is not an error: the call
// returns S_OK with 0 levels, so callers must look at both the result and the number.
HRESULT D3D11DeviceImpl::CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* levels) {
    if (levels == nullptr) return E_INVALIDARG;
    *levels = 0;
    const GlFormat* f = FindGlFormat(format);
    if (f == nullptr || f->Compressed) return E_INVALIDARG;
    if (sampleCount == 1) {
        *levels = 1;
        return S_OK;
    }
    // A nonzero ceiling replaces the per-format query, and the count must then fit both it and
    // GL's own maximum. With a ceiling of 8 and a GL maximum of 4, asking for 8 samples gives 0
    // levels.
    if (D3D11MaxSampleCount() != 0) {
        // The seam's device: every count up to its most (GL may take more).
        GLint most = 0;
        gl().GetIntegerv(GL_MAX_SAMPLES, &most);
        if (sampleCount <= D3D11MaxSampleCount() && GLint(sampleCount) <= most) *levels = 1;
        return S_OK;
    }
    // GL is asked first how many sample counts the format has, to size the list, and then for the
    // counts themselves. If it lists 8, 4 and 2, a request for 4 gives one level and a request for
    // 3 gives none.
    GLint count = 0;
    gl().GetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, f->Internal, GL_NUM_SAMPLE_COUNTS, 1, &count);
    if (count <= 0) return S_OK;
    std::vector<GLint> samples(static_cast<size_t>(count));
    gl().GetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, f->Internal, GL_SAMPLES, count, samples.data());
    for (GLint s : samples)
        if (s == static_cast<GLint>(sampleCount)) *levels = 1;
    return S_OK;
}

HRESULT D3D11DeviceImpl::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) {
    if (desc == nullptr || state == nullptr) return E_INVALIDARG;
    // Asked after the arguments are checked and before anything is built, so a refusal leaves
    // nothing to clean up. The other creation methods keep this order.
    if (CreationRefused("BlendState")) return E_OUTOFMEMORY;
    return Hand(new BlendStateImpl(this, *desc), state);
}
HRESULT D3D11DeviceImpl::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) {
    if (desc == nullptr || state == nullptr) return E_INVALIDARG;
    if (CreationRefused("RasterizerState")) return E_OUTOFMEMORY;
    return Hand(new RasterizerStateImpl(this, *desc), state);
}
HRESULT D3D11DeviceImpl::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                                 ID3D11DepthStencilState** state) {
    if (desc == nullptr || state == nullptr) return E_INVALIDARG;
    if (CreationRefused("DepthStencilState")) return E_OUTOFMEMORY;
    return Hand(new DepthStencilStateImpl(this, *desc), state);
}
HRESULT D3D11DeviceImpl::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) {
    if (desc == nullptr || state == nullptr) return E_INVALIDARG;
    if (CreationRefused("SamplerState")) return E_OUTOFMEMORY;
    return Hand(new SamplerStateImpl(this, *desc), state);
}

HRESULT D3D11DeviceImpl::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                      ID3D11Buffer** buffer) {
    if (desc == nullptr || buffer == nullptr || desc->ByteWidth == 0) return E_INVALIDARG;
    // An immutable buffer cannot be filled later, so its contents must be supplied now.
    if (desc->Usage == D3D11_USAGE_IMMUTABLE && (data == nullptr || data->pSysMem == nullptr)) return E_INVALIDARG;
    if (CreationRefused("Buffer")) return E_OUTOFMEMORY;
    auto* made = new BufferImpl(this, *desc);
    // These two usages depend on the CPU copy, so an empty one means that its allocation failed.
    // Width 0 was refused earlier and cannot be the cause. Releasing the object also frees any GL
    // buffer it made.
    if ((desc->Usage == D3D11_USAGE_DYNAMIC || desc->Usage == D3D11_USAGE_STAGING) && made->cpu_.empty()) {
        made->Release();
        return E_OUTOFMEMORY;
    }
    // Both copies get the initial bytes, so a dynamic buffer starts with its CPU and GL sides
    // equal. A staging buffer has only the first, and default and immutable buffers only the
    // second.
    if (data != nullptr && data->pSysMem != nullptr) {
        if (!made->cpu_.empty()) std::memcpy(made->cpu_.data(), data->pSysMem, desc->ByteWidth);
        if (made->name_ != 0) gl().NamedBufferSubData(made->name_, 0, desc->ByteWidth, data->pSysMem);
    }
    return Hand(made, buffer);
}

HRESULT D3D11DeviceImpl::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                         ID3D11Texture2D** texture) {
    if (desc == nullptr || texture == nullptr) return E_INVALIDARG;
    *texture = nullptr;
    const GlFormat* format = FindGlFormat(desc->Format);
    // The size limit also bounds the mip chain: 16384 is 2 to the 14th, so there are at most 15
    // levels.
    if (format == nullptr || desc->Width == 0 || desc->Height == 0 || desc->Width > 16384 || desc->Height > 16384 ||
        desc->SampleDesc.Count == 0)
        return E_INVALIDARG;
    // Arrays exist only as cubes: six square faces drawn from, not read back.
    if (desc->ArraySize > 1 &&
        (desc->ArraySize != 6 || (desc->MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) == 0 ||
         desc->Width != desc->Height || desc->SampleDesc.Count > 1 || desc->Usage == D3D11_USAGE_STAGING ||
         desc->Usage == D3D11_USAGE_DYNAMIC))
        return E_INVALIDARG;
    // Multisampled textures need default usage, no initial data and a sample count the device
    // reports as usable. The call's S_OK is not enough, hence the separate test for 0 levels.
    if (desc->SampleDesc.Count > 1) {
        UINT levels = 0;
        if (desc->MipLevels > 1 || desc->Usage != D3D11_USAGE_DEFAULT ||
            CheckMultisampleQualityLevels(desc->Format, desc->SampleDesc.Count, &levels) != S_OK || levels == 0 ||
            data != nullptr)
            return E_INVALIDARG;
    }
    if (desc->Usage == D3D11_USAGE_IMMUTABLE && data == nullptr) return E_INVALIDARG;
    if (CreationRefused("Texture2D")) return E_OUTOFMEMORY;
    auto* made = new Texture2DImpl(this, *desc, format);
    // Initial data is ordered face by face, with all the mips of one face before the next. With 3
    // levels, entry 7 is level 1 of face 2. The caller's array must hold an entry for each
    // subresource, though an entry with a null pointer is skipped and that level gets no data.
    for (UINT sub = 0; data != nullptr && sub < made->Subresources(); ++sub) {
        const UINT level = sub % made->desc_.MipLevels;
        // -1 tells UploadTextureRegion to use the plain 2-D calls; a cube face, including face 0,
        // uses the layered ones.
        const int layer = made->cube_ ? static_cast<int>(sub / made->desc_.MipLevels) : -1;
        const D3D11_SUBRESOURCE_DATA& d = data[sub];
        if (d.pSysMem == nullptr) continue;
        const UINT w = made->LevelWidth(level), h = made->LevelHeight(level);
        const size_t rowBytes = format->RowBytes(w);
        // A pitch of 0 is taken to mean rows without padding.
        const size_t pitch = d.SysMemPitch != 0 ? d.SysMemPitch : rowBytes;
        // The CPU copy is stored tightly, so rows step by rowBytes in the target and by the
        // caller's pitch in the source. Only staging and dynamic textures have this copy, and
        // cubes can be neither, so the level alone finds the place.
        if (!made->cpu_.Bytes.empty()) {
            uint8_t* to = &made->cpu_.Bytes[made->cpu_.LevelOffsets[level]];
            for (UINT row = 0; row < format->Rows(h); ++row)
                std::memcpy(to + row * rowBytes, static_cast<const uint8_t*>(d.pSysMem) + row * pitch, rowBytes);
        }
        // Staging textures have no GL name and stop at the CPU copy; dynamic ones get the data in
        // both places.
        if (made->name_ != 0)
            UploadTextureRegion(gl(), made->name_, *format, level, 0, 0, w, h, d.pSysMem, pitch, layer);
    }
    return Hand(made, texture);
}

HRESULT D3D11DeviceImpl::CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                         ID3D11Texture1D** texture) {
    if (desc == nullptr || texture == nullptr) return E_INVALIDARG;
    *texture = nullptr;
    const GlFormat* format = FindGlFormat(desc->Format);
    if (format == nullptr || format->Compressed || format->Depth || desc->Width == 0 || desc->Width > 16384 ||
        desc->ArraySize > 1 || desc->Usage == D3D11_USAGE_STAGING || desc->Usage == D3D11_USAGE_DYNAMIC ||
        (desc->Usage == D3D11_USAGE_IMMUTABLE && (data == nullptr || data->pSysMem == nullptr)))
        return E_INVALIDARG;
    if (CreationRefused("Texture1D")) return E_OUTOFMEMORY;
    auto* made = new Texture1DImpl(this, *desc, format);
    if (data != nullptr && data->pSysMem != nullptr) {
        // Texels of 1 or 2 bytes can make a row that is not a multiple of four bytes, so the
        // default alignment is not assumed.
        gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl().TextureSubImage1D(made->name_, 0, 0, static_cast<GLsizei>(desc->Width), format->Transfer, format->Type,
                               data->pSysMem);
    }
    return Hand(made, texture);
}

HRESULT D3D11DeviceImpl::CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                         ID3D11Texture3D** texture) {
    if (desc == nullptr || texture == nullptr) return E_INVALIDARG;
    *texture = nullptr;
    const GlFormat* format = FindGlFormat(desc->Format);
    if (format == nullptr || format->Compressed || format->Depth || desc->Width == 0 || desc->Height == 0 ||
        desc->Depth == 0 || desc->Width > 2048 || desc->Height > 2048 || desc->Depth > 2048 ||
        desc->Usage == D3D11_USAGE_STAGING || desc->Usage == D3D11_USAGE_DYNAMIC)
        return E_INVALIDARG;
    if (CreationRefused("Texture3D")) return E_OUTOFMEMORY;
    auto* made = new Texture3DImpl(this, *desc, format);
    if (data != nullptr && data->pSysMem != nullptr) {
        const size_t rowBytes = format->RowBytes(desc->Width);
        const size_t pitch = data->SysMemPitch != 0 ? data->SysMemPitch : rowBytes;
        // A slice pitch of 0 means the slices follow each other directly. With a row pitch of 256
        // and a height of 64 a slice is 16384 bytes, so row 2 of slice 1 starts at 16384 + 512 =
        // 16896.
        const size_t slice = data->SysMemSlicePitch != 0 ? data->SysMemSlicePitch : pitch * desc->Height;
        gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Each depth slice is packed and uploaded by itself, so the temporary buffer never exceeds
        // one slice, and padding between rows or slices is dropped.
        for (UINT z = 0; z < desc->Depth; ++z) {
            std::vector<uint8_t> packed(rowBytes * desc->Height);
            for (UINT row = 0; row < desc->Height; ++row)
                std::memcpy(&packed[row * rowBytes], static_cast<const uint8_t*>(data->pSysMem) + z * slice + row * pitch,
                            rowBytes);
            gl().TextureSubImage3D(made->name_, 0, 0, 0, static_cast<GLint>(z), static_cast<GLsizei>(desc->Width),
                                   static_cast<GLsizei>(desc->Height), 1, format->Transfer, format->Type, packed.data());
        }
    }
    return Hand(made, texture);
}

namespace {
// The GL texture and level behind a view's resource, or false.
bool ViewTarget(ID3D11Resource* resource, UINT level, GLuint* texture, GLenum* target, const GlFormat** format,
                bool wantDepth) {
    if (resource == nullptr) return false;
    // The static casts are not checked at run time, so the reported type must be tested before
    // each one.
    if (resource->GetType() == D3D11_RESOURCE_DIMENSION_TEXTURE2D) {
        auto* t = static_cast<Texture2DImpl*>(static_cast<ID3D11Texture2D*>(resource));
        // Refuses staging textures, which have no GL name, levels past the end, and a depth format
        // where colour is wanted or the reverse.
        if (t->name_ == 0 || level >= t->desc_.MipLevels || t->format_->Depth != wantDepth) return false;
        *texture = t->name_;
        *target = t->multisample_ ? GL_TEXTURE_2D_MULTISAMPLE : t->cube_ ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        *format = t->format_;
        return true;
    }
    if (resource->GetType() == D3D11_RESOURCE_DIMENSION_TEXTURE1D && !wantDepth) {
        auto* t = static_cast<Texture1DImpl*>(static_cast<ID3D11Texture1D*>(resource));
        *texture = t->name_;
        *target = GL_TEXTURE_1D;
        *format = t->format_;
        // The outputs are already filled in when another level is refused, so callers must go by
        // the return value.
        return level == 0;
    }
    if (resource->GetType() == D3D11_RESOURCE_DIMENSION_TEXTURE3D && !wantDepth) {
        auto* t = static_cast<Texture3DImpl*>(static_cast<ID3D11Texture3D*>(resource));
        *texture = t->name_;
        *target = GL_TEXTURE_3D;
        *format = t->format_;
        return level == 0;
    }
    return false;
}
}  // namespace

HRESULT D3D11DeviceImpl::CreateShaderResourceView(ID3D11Resource* resource,
                                                  const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                  ID3D11ShaderResourceView** view) {
    if (view == nullptr) return E_INVALIDARG;
    *view = nullptr;
    GLuint texture = 0;
    GLenum target = 0;
    const GlFormat* format = nullptr;
    // Colour is tried first and then depth, so a depth texture can also be sampled. A null
    // resource fails both tries, which is why the pointer can be used freely further down.
    if (!ViewTarget(resource, 0, &texture, &target, &format, false) &&
        !ViewTarget(resource, 0, &texture, &target, &format, true))
        return E_INVALIDARG;
    // Part of a 2-D texture: which mips and which slices (cube faces) to read.
    GLenum partTarget = 0;
    UINT firstMip = 0, mips = 0, firstSlice = 0, slices = 0;
    // Only single-sampled 2-D textures and cubes can be viewed in part. For the other kinds the
    // description is ignored and the view covers the whole texture.
    if (desc != nullptr && resource->GetType() == D3D11_RESOURCE_DIMENSION_TEXTURE2D &&
        target != GL_TEXTURE_2D_MULTISAMPLE) {
        const auto* t = static_cast<Texture2DImpl*>(static_cast<ID3D11Texture2D*>(resource));
        const UINT levels = t->desc_.MipLevels, layers = t->cube_ ? 6u : 1u;
        firstMip = desc->MostDetailedMip;
        if (firstMip >= levels) return E_INVALIDARG;
        // Both 0 and all ones ask for the remaining mips. In a texture of 8 levels with a first
        // mip of 2, either gives 6, and an explicit 10 is also cut to 6.
        mips = desc->MipLevels == 0 || desc->MipLevels == ~0u ? levels - firstMip
                                                                : std::min(desc->MipLevels, levels - firstMip);
        const bool array = desc->ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
        firstSlice = array ? desc->FirstArraySlice : 0;
        slices = array ? (desc->ArraySize == 0 ? 1 : desc->ArraySize) : layers;
        // The first test keeps the subtraction from wrapping, and comparing against the remainder
        // avoids adding two caller values that could overflow. On a cube, first slice 4 with 3
        // slices fails because only 2 remain.
        if (firstSlice >= layers || slices > layers - firstSlice) return E_INVALIDARG;
        const bool whole = firstMip == 0 && mips == levels && firstSlice == 0 && slices == layers;
        // A view of everything uses the texture itself and needs no extra GL object. Otherwise six
        // faces not asked for as an array stay a cube, a single slice becomes a plain 2-D texture,
        // and other ranges become a 2-D array.
        if (!whole)
            partTarget = slices == 6 && !array ? GL_TEXTURE_CUBE_MAP : slices == 1 ? GL_TEXTURE_2D : GL_TEXTURE_2D_ARRAY;
    }
    if (CreationRefused("ShaderResourceView")) return E_OUTOFMEMORY;
    if (partTarget == 0) return Hand(new ShaderResourceViewImpl(this, resource, texture, target, 0, format), view);
    GLuint part = 0;
    // TextureView needs a name that has not yet been given a target. CreateTextures would fix one
    // at once, so the name comes from GenTextures.
    gl().GenTextures(1, &part);
    gl().TextureView(part, partTarget, texture, format->Internal, firstMip, mips, firstSlice, slices);
    // Levels inside the view are numbered from its own first mip. A view of mips 2 to 7 therefore
    // has base level 0 and maximum level 5.
    gl().TextureParameteri(part, GL_TEXTURE_BASE_LEVEL, 0);
    gl().TextureParameteri(part, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(mips - 1));
    // The view is a texture object with its own parameters, so the swizzles that Texture2DImpl set
    // on the original have to be set again here.
    if (format->AlphaOne) gl().TextureParameteri(part, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    if (format->Format == DXGI_FORMAT_A8_UNORM) {
        gl().TextureParameteri(part, GL_TEXTURE_SWIZZLE_R, GL_ZERO);
        gl().TextureParameteri(part, GL_TEXTURE_SWIZZLE_G, GL_ZERO);
        gl().TextureParameteri(part, GL_TEXTURE_SWIZZLE_B, GL_ZERO);
        gl().TextureParameteri(part, GL_TEXTURE_SWIZZLE_A, GL_RED);
    }
    auto* made = new ShaderResourceViewImpl(this, resource, part, partTarget, 0, format);
    // Marks the name as belonging to the view. Views of a whole texture leave this unset, because
    // their name is the resource's and must not be deleted with the view.
    made->ownedTexture_ = part;
    return Hand(made, view);
}

// Releases a texture name that a view owns, clearing cached framebuffers first for the same reason
// as the texture destructor does.
void DropViewTexture(D3D11DeviceImpl* device, GLuint texture) {
    device->ForgetTexture(texture);
    device->gl().DeleteTextures(1, &texture);
}

HRESULT D3D11DeviceImpl::CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                ID3D11RenderTargetView** view) {
    if (view == nullptr) return E_INVALIDARG;
    *view = nullptr;
    GLuint texture = 0;
    GLenum target = 0;
    const GlFormat* format = nullptr;
    // Without a description the view is of level 0.
    const UINT level = desc != nullptr ? desc->MipSlice : 0;
    if (!ViewTarget(resource, level, &texture, &target, &format, false) || format->Compressed ||
        target == GL_TEXTURE_3D)
        return E_INVALIDARG;
    // A cube is drawn into one face at a time.
    UINT encoded = level;
    // A cube view must name exactly one face, so here the description is required.
    if (target == GL_TEXTURE_CUBE_MAP) {
        if (desc == nullptr || desc->ViewDimension != D3D11_RTV_DIMENSION_TEXTURE2DARRAY || desc->ArraySize != 1 ||
            desc->FirstArraySlice >= 6)
            return E_INVALIDARG;
        // The face is stored plus one above the level bits, so that 0 there can mean no face at
        // all. Level 2 of face 3 is kept as 2 with a 4 in the upper part, and Framebuffer
        // subtracts the one again.
        encoded = level | (desc->FirstArraySlice + 1) << ViewLayerShift;
    }
    if (CreationRefused("RenderTargetView")) return E_OUTOFMEMORY;
    return Hand(new RenderTargetViewImpl(this, resource, texture, target, encoded, format), view);
}

HRESULT D3D11DeviceImpl::CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                ID3D11DepthStencilView** view) {
    if (view == nullptr) return E_INVALIDARG;
    *view = nullptr;
    GLuint texture = 0;
    GLenum target = 0;
    const GlFormat* format = nullptr;
    const UINT level = desc != nullptr ? desc->MipSlice : 0;
    // Asking for depth limits this to 2-D textures with a depth format, since ViewTarget refuses
    // 1-D and 3-D resources in that case.
    if (!ViewTarget(resource, level, &texture, &target, &format, true)) return E_INVALIDARG;
    if (CreationRefused("DepthStencilView")) return E_OUTOFMEMORY;
    return Hand(new DepthStencilViewImpl(this, resource, texture, target, level, format), view);
}

namespace {
template <class Made, class Out>
HRESULT MakeShader(D3D11DeviceImpl* device, const void* code, size_t size, ShaderStage stage, const char* kind,
                   Out** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    ShaderContainer container;
    // The container records its own stage, so passing a pixel shader to the vertex shader call,
    // for example, fails here.
    if (!ParseShaderContainer(code, size, &container) || container.Stage != stage) return E_INVALIDARG;
    if (CreationRefused(kind)) return E_OUTOFMEMORY;
    auto* made = new Made(device, std::move(container));
    // If compiling at creation is on, a bad shader is reported now and the object is released,
    // with the caller's pointer still null. If it is off, creation succeeds and the failure
    // appears later as a 0 from Program.
    if (CompileAtCreation() && made->Program() == 0) {
        made->Release();
        return E_INVALIDARG;
    }
    *out = made;
    return S_OK;
}
}  // namespace

HRESULT D3D11DeviceImpl::CreateVertexShader(const void* code, size_t size, ID3D11ClassLinkage*,
                                            ID3D11VertexShader** shader) {
    return MakeShader<VertexShaderImpl>(this, code, size, ShaderStage::Vertex, "VertexShader", shader);
}
HRESULT D3D11DeviceImpl::CreatePixelShader(const void* code, size_t size, ID3D11ClassLinkage*,
                                           ID3D11PixelShader** shader) {
    return MakeShader<PixelShaderImpl>(this, code, size, ShaderStage::Pixel, "PixelShader", shader);
}
HRESULT D3D11DeviceImpl::CreateGeometryShader(const void* code, size_t size, ID3D11ClassLinkage*,
                                              ID3D11GeometryShader** shader) {
    return MakeShader<GeometryShaderImpl>(this, code, size, ShaderStage::Geometry, "GeometryShader", shader);
}

HRESULT D3D11DeviceImpl::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code,
                                           size_t size, ID3D11InputLayout** layout) {
    // A null element array is fine when the count is 0; the layout then succeeds only if the
    // shader reads no inputs.
    if (layout == nullptr || (elements == nullptr && count != 0) || count > 32) return E_INVALIDARG;
    *layout = nullptr;
    ShaderContainer container;
    if (!ParseShaderContainer(code, size, &container) || container.Stage != ShaderStage::Vertex) return E_INVALIDARG;
    std::vector<VertexAttribute> attributes;
    // Holds, for each input slot, the byte just after the last element seen there, for elements
    // that ask to be appended.
    UINT nextOffset[16] = {};
    for (UINT i = 0; i < count; ++i) {
        const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
        GLint components = 0;
        GLenum type = 0;
        GLboolean normalized = GL_FALSE;
        UINT bytes = 0;
        if (e.SemanticName == nullptr || e.InputSlot >= 16 || !VertexFormat(e.Format, &components, &type, &normalized, &bytes))
            return E_INVALIDARG;
        // Three appended elements in one slot, of three floats, four bytes and two floats, land at
        // offsets 0, 12 and 16. An explicit offset also moves the running position, so a later
        // append follows it.
        const UINT offset = e.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? nextOffset[e.InputSlot] : e.AlignedByteOffset;
        // Advanced before the shader's inputs are searched, because an element the shader does not
        // read still takes up room in the vertex.
        nextOffset[e.InputSlot] = offset + bytes;
        for (const ShaderAttribute& a : container.Attributes) {
            // Semantic names match without regard to case, as in Direct3D, while the index must be
            // equal. An element that matches nothing adds no attribute and is not an error.
            if (strcasecmp(a.Semantic.c_str(), e.SemanticName) != 0 || a.SemanticIndex != e.SemanticIndex) continue;
            // A step of 0 marks per-vertex data, so a per-instance element with a rate of 0 is
            // raised to 1 to keep the two apart. The last field marks the format whose values
            // reach the shader as integers.
            attributes.push_back(VertexAttribute{a.Location, components, type, normalized, e.InputSlot, offset,
                                                 e.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA
                                                     ? std::max<UINT>(1, e.InstanceDataStepRate)
                                                     : 0,
                                                 e.Format == DXGI_FORMAT_R8G8B8A8_UINT});
        }
    }
    // Every input the shader reads must be fed.
    for (const ShaderAttribute& a : container.Attributes) {
        bool fed = false;
        // Checked by location, after all the elements have been matched, so the order of the
        // element array does not matter.
        for (const VertexAttribute& v : attributes) fed |= v.Location == a.Location;
        if (!fed) return E_INVALIDARG;
    }
    if (CreationRefused("InputLayout")) return E_OUTOFMEMORY;
    auto* made = new InputLayoutImpl(this);
    made->attributes_ = std::move(attributes);
    return Hand(made, layout);
}

// Finds or builds the framebuffer for one set of attachments. A colour name of 0 leaves a gap and
// a depth name of 0 means no depth. The device keeps ownership of the result, so callers must not
// delete it.
GLuint D3D11DeviceImpl::Framebuffer(const GLuint* colours, const UINT* levels, UINT count, GLuint depth,
                                    UINT depthLevel, GLenum depthAttachment) {
    // The key holds a name and level pair for each colour, then a marker and the depth part.
    // Colour 7 and depth 9, both at level 0, give 7, 0, marker, 9, 0, attachment. Colour levels
    // carry the encoded face, so two faces of one cube get different framebuffers. ForgetTexture
    // reads this layout and must change with it.
    std::vector<GLuint> key;
    for (UINT i = 0; i < count; ++i) key.insert(key.end(), {colours[i], levels[i]});
    key.insert(key.end(), {0xFFFFFFFFu, depth, depthLevel, depthAttachment});
    auto found = framebuffers_.find(key);
    if (found != framebuffers_.end()) return found->second;
    GLuint fbo = 0;
    gl().CreateFramebuffers(1, &fbo);
    // There is room for eight colour targets, as in Direct3D 11, so count must not exceed 8.
    GLenum buffers[8];
    for (UINT i = 0; i < count; ++i) {
        // The position in the list is the shader's output number, so an empty slot is kept as
        // GL_NONE instead of moving later targets down.
        buffers[i] = colours[i] != 0 ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        // A nonzero upper part means a single face was chosen: it is split into the level and the
        // face, with the stored plus one removed. Otherwise the number is a plain level and the
        // texture is attached without a layer.
        if (colours[i] != 0 && levels[i] >> ViewLayerShift != 0)
            gl().NamedFramebufferTextureLayer(fbo, GL_COLOR_ATTACHMENT0 + i, colours[i],
                                              static_cast<GLint>(ViewLevel(levels[i])),
                                              static_cast<GLint>((levels[i] >> ViewLayerShift) - 1));
        else if (colours[i] != 0)
            gl().NamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0 + i, colours[i], static_cast<GLint>(levels[i]));
    }
    gl().NamedFramebufferDrawBuffers(fbo, static_cast<GLsizei>(count), buffers);
    if (depth != 0) gl().NamedFramebufferTexture(fbo, depthAttachment, depth, static_cast<GLint>(depthLevel));
    framebuffers_[key] = fbo;
    return fbo;
}

// Removes the cached framebuffers that attach this texture as colour or depth. It has to run while
// the texture name is still valid, which means before DeleteTextures.
void D3D11DeviceImpl::ForgetTexture(GLuint texture) {
    for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
        const std::vector<GLuint>& key = it->first;
        bool uses = false;
        for (size_t i = 0; i + 1 < key.size(); i += 2) uses |= key[i] == texture && key[i] != 0xFFFFFFFFu;
        // In a key of 6 entries the tail starts at 2, so the depth name is entry 3. The step of
        // two above reaches names of colours at even positions only, which is why depth is
        // compared separately.
        const size_t tail = key.size() - 4;  // the depth part: marker, name, level, attachment
        uses |= key[tail + 1] == texture;
        if (uses) {
            // The context is told before the framebuffer is deleted, since GL may give the same
            // name to the next one created.
            context_->Invalidate();
            gl().DeleteFramebuffers(1, &it->second);
            // Erasing returns the following entry, so the iterator is advanced by hand only when
            // nothing was removed.
            it = framebuffers_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace Platform
