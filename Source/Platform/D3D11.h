// Direct3D 11 and DXGI: the interfaces and methods the library calls, drawn
// through OpenGL 4.5 core. Memory row 0 of every texture is the top row, as
// Direct3D has it. Shader code is our own container (see ShaderContainer.h);
// any other code is refused with E_INVALIDARG.
//
// The two libraries "d3d11.dll" and "dxgi.dll" are registered hidden: the
// game keeps software drawing until a test (or a later start-up) shows them.
#pragma once

#include "Source/Platform/Base.h"
#include "Source/Platform/Com.h"

namespace Platform {

// The number does not fit a signed 32-bit HRESULT as written, hence the cast. The result is
// negative, which is how a failure is told from S_OK.
inline constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004u);
// In DXGI this is the normal end of a loop over adapters or outputs: the index has passed the last
// one.
inline constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002u);
inline constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);

// The numbers are DXGI's own and must not be renumbered. A new name here does not make a texture
// format usable by itself: FindGlFormat also needs a row for it in the table in D3D11.cpp. The
// UINT base keeps the member 4 bytes wide in the descriptions.
enum DXGI_FORMAT : UINT {
    DXGI_FORMAT_UNKNOWN = 0,
    DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
    // Twelve bytes per element, as for a vertex position. It has no row in the texture format
    // table, so FindGlFormat returns null for it.
    DXGI_FORMAT_R32G32B32_FLOAT = 6,
    DXGI_FORMAT_R16G16B16A16_FLOAT = 10,
    DXGI_FORMAT_R16G16B16A16_UNORM = 11,
    DXGI_FORMAT_R32G32_FLOAT = 16,
    DXGI_FORMAT_R10G10B10A2_UNORM = 24,
    DXGI_FORMAT_R8G8B8A8_UNORM = 28,
    DXGI_FORMAT_R8G8B8A8_UINT = 30,
    DXGI_FORMAT_R16G16_FLOAT = 34,
    DXGI_FORMAT_R16G16_UNORM = 35,
    // Typeless formats let one depth texture be written through a depth view and sampled through a
    // colour view: here D32_FLOAT for depth and R32_FLOAT for sampling. The format table stores it
    // as a depth texture.
    DXGI_FORMAT_R32_TYPELESS = 39,
    DXGI_FORMAT_R32_UINT = 42,
    DXGI_FORMAT_D32_FLOAT = 40,
    DXGI_FORMAT_R32_FLOAT = 41,
    // This and the two formats after it share one OpenGL storage, GL_DEPTH24_STENCIL8, in the
    // format table.
    DXGI_FORMAT_R24G8_TYPELESS = 44,
    DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
    DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46,
    DXGI_FORMAT_R8G8_UNORM = 49,
    DXGI_FORMAT_R16_TYPELESS = 53,
    DXGI_FORMAT_R16_FLOAT = 54,
    DXGI_FORMAT_D16_UNORM = 55,
    DXGI_FORMAT_R16_UNORM = 56,
    // Index buffers in Direct3D hold either these 2-byte indices or the 4-byte ones of R32_UINT; 2
    // bytes reach vertex 65535 at most before the base vertex is added.
    DXGI_FORMAT_R16_UINT = 57,
    DXGI_FORMAT_R8_UNORM = 61,
    // The format table keeps it as GL_R8, so the value lies in OpenGL's red channel although
    // Direct3D reads it as alpha.
    DXGI_FORMAT_A8_UNORM = 65,
    // BC1 takes 8 bytes for a 4x4 block; BC2, BC3 and BC7 take 16. A 64 x 64 image has 16 x 16
    // blocks, so 2048 bytes in BC1 and 4096 in BC3.
    DXGI_FORMAT_BC1_UNORM = 71,
    DXGI_FORMAT_BC2_UNORM = 74,
    DXGI_FORMAT_BC3_UNORM = 77,
    DXGI_FORMAT_B5G6R5_UNORM = 85,
    DXGI_FORMAT_B5G5R5A1_UNORM = 86,
    DXGI_FORMAT_B8G8R8A8_UNORM = 87,
    // The fourth byte carries no alpha. The format table marks this row with its alpha1 flag,
    // which sets it apart from B8G8R8A8.
    DXGI_FORMAT_B8G8R8X8_UNORM = 88,
    DXGI_FORMAT_BC7_UNORM = 98,
    DXGI_FORMAT_B4G4R4A4_UNORM = 115,
};

// The numbers grow with the level. D3D11CreateDevice reports 11_0 even when the list also names
// 11_1.
enum D3D_FEATURE_LEVEL : UINT { D3D_FEATURE_LEVEL_11_0 = 0xB000, D3D_FEATURE_LEVEL_11_1 = 0xB100 };
// Direct3D wants UNKNOWN when an adapter is given; D3D11CreateDevice here ignores both arguments.
enum D3D_DRIVER_TYPE : UINT { D3D_DRIVER_TYPE_UNKNOWN = 0, D3D_DRIVER_TYPE_HARDWARE = 1 };
// D3D11CreateDevice refuses another number with E_INVALIDARG.
inline constexpr UINT D3D11_SDK_VERSION = 7;
inline constexpr UINT D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1;

// Usage decides who may touch the data: DEFAULT is for the graphics processor, IMMUTABLE must get
// its contents at creation, DYNAMIC is rewritten through Map, and STAGING is for copies and cannot
// be bound for drawing.
enum D3D11_USAGE : UINT { D3D11_USAGE_DEFAULT = 0, D3D11_USAGE_IMMUTABLE = 1, D3D11_USAGE_DYNAMIC = 2, D3D11_USAGE_STAGING = 3 };
// Bind flags are bits to be combined: a texture that is drawn into and later sampled needs 0x20 |
// 0x8 = 0x28.
inline constexpr UINT D3D11_BIND_VERTEX_BUFFER = 0x1;
inline constexpr UINT D3D11_BIND_INDEX_BUFFER = 0x2;
inline constexpr UINT D3D11_BIND_CONSTANT_BUFFER = 0x4;
inline constexpr UINT D3D11_BIND_SHADER_RESOURCE = 0x8;
inline constexpr UINT D3D11_BIND_RENDER_TARGET = 0x20;
inline constexpr UINT D3D11_BIND_DEPTH_STENCIL = 0x40;
// Write access goes with DYNAMIC or STAGING, read access with STAGING.
inline constexpr UINT D3D11_CPU_ACCESS_WRITE = 0x10000;
inline constexpr UINT D3D11_CPU_ACCESS_READ = 0x20000;

// CheckFormatSupport answers with a mask of these bits, to be tested one by one. A format that can
// be sampled and drawn into but not blended has 0x200 | 0x4000 = 0x4200 set and lacks 0x8000.
inline constexpr UINT D3D11_FORMAT_SUPPORT_BUFFER = 0x1;
inline constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURE2D = 0x20;
inline constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURE3D = 0x40;
inline constexpr UINT D3D11_FORMAT_SUPPORT_SHADER_SAMPLE = 0x200;
inline constexpr UINT D3D11_FORMAT_SUPPORT_RENDER_TARGET = 0x4000;
inline constexpr UINT D3D11_FORMAT_SUPPORT_BLENDABLE = 0x8000;
inline constexpr UINT D3D11_FORMAT_SUPPORT_DEPTH_STENCIL = 0x10000;
inline constexpr UINT D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE = 0x40000;
inline constexpr UINT D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET = 0x200000;

enum D3D11_MAP : UINT {
    D3D11_MAP_READ = 1,
    D3D11_MAP_WRITE = 2,
    D3D11_MAP_READ_WRITE = 3,
    // The old contents are lost, so the caller must write again whatever later draws read.
    D3D11_MAP_WRITE_DISCARD = 4,
    // The caller promises to leave alone the bytes that earlier draws may still read. The usual
    // pattern appends with this type and goes back to the start with WRITE_DISCARD when the buffer
    // is full.
    D3D11_MAP_WRITE_NO_OVERWRITE = 5,
};

// The topology decides how vertices are shared: six vertices make two triangles as a list, but
// four as a strip, where each vertex after the second adds one.
enum D3D11_PRIMITIVE_TOPOLOGY : UINT {
    D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
    D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
    D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2,
    D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
};

inline constexpr UINT D3D11_CLEAR_DEPTH = 0x1;
inline constexpr UINT D3D11_CLEAR_STENCIL = 0x2;

// A Count of 1 means no multisampling; 0 is not valid in Direct3D. Quality must be below the
// number of levels reported for that count.
struct DXGI_SAMPLE_DESC {
    UINT Count;
    UINT Quality;
};
// A fraction keeps rates exact that are not whole numbers: 60000 / 1001 is about 59.94 Hz.
struct DXGI_RATIONAL {
    UINT Numerator;
    UINT Denominator;
};

// Direct3D wants the ByteWidth of a constant buffer to be a multiple of 16, so 20 bytes of
// constants need a buffer of 32.
struct D3D11_BUFFER_DESC {
    UINT ByteWidth;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    UINT StructureByteStride;
};
struct D3D11_TEXTURE1D_DESC {
    UINT Width;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};
struct D3D11_TEXTURE2D_DESC {
    UINT Width;
    UINT Height;
    // In Direct3D 0 asks for the whole chain down to 1 x 1. A 256 x 64 texture then has 9 levels,
    // as the larger side decides.
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};
struct D3D11_TEXTURE3D_DESC {
    UINT Width;
    UINT Height;
    // Depth halves from mip to mip along with width and height, unlike the ArraySize of a 2-D
    // texture, which stays the same.
    UINT Depth;
    UINT MipLevels;
    DXGI_FORMAT Format;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};
// Creation takes an array of these, one for each subresource, slice by slice and within a slice
// from the largest mip down: 2 slices of 3 mips need 6 entries.
struct D3D11_SUBRESOURCE_DATA {
    const void* pSysMem;
    // Bytes from one row to the next; for compressed formats, from one row of blocks to the next.
    // A BC1 image 10 pixels wide needs at least 24.
    UINT SysMemPitch;
    // Matters for 3-D textures, where it is the step in bytes from one depth slice to the next.
    UINT SysMemSlicePitch;
};
struct D3D11_MAPPED_SUBRESOURCE {
    void* pData;
    // May be larger than the bytes of one row, so step from row to row by this value and not by
    // the width.
    UINT RowPitch;
    UINT DepthPitch;
};
// Right, bottom and back are exclusive: left 8 and right 24 cover 16 columns. The three near edges
// come first, which matters when the box is filled by position. For a buffer, left and right count
// bytes.
struct D3D11_BOX {
    UINT left, top, front, right, bottom, back;
};
// Direct3D measures TopLeftY downwards from the top edge, while OpenGL places a viewport from the
// bottom.
struct D3D11_VIEWPORT {
    float TopLeftX, TopLeftY, Width, Height, MinDepth, MaxDepth;
};
using D3D11_RECT = RECT;

// Views: the description may be null (the whole resource, its own format).
// A shader-resource view may name part of a 2-D texture: the mips from
// MostDetailedMip (MipLevels of them, 0 or ~0u for the rest) and, with the
// Texture2DArray dimension, the slices (cube faces) from FirstArraySlice
// (ArraySize of them, 0 for one).
struct D3D11_SHADER_RESOURCE_VIEW_DESC {
    DXGI_FORMAT Format;
    UINT ViewDimension;
    UINT MostDetailedMip;
    UINT MipLevels;
    // The defaults serve callers that fill in just the first four members: they get one slice,
    // starting at slice 0.
    UINT FirstArraySlice = 0;
    UINT ArraySize = 0;
};
// A render-target view of an array (a cube's faces) names one slice range.
struct D3D11_RENDER_TARGET_VIEW_DESC {
    DXGI_FORMAT Format;
    UINT ViewDimension;
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
};
// Unlike the render-target view it has no slice members, so it cannot name a later slice of an
// array.
struct D3D11_DEPTH_STENCIL_VIEW_DESC {
    DXGI_FORMAT Format;
    UINT ViewDimension;
    UINT Flags;
    UINT MipSlice;
};

enum D3D11_INPUT_CLASSIFICATION : UINT { D3D11_INPUT_PER_VERTEX_DATA = 0, D3D11_INPUT_PER_INSTANCE_DATA = 1 };
// Places the element right after the previous one in the same slot: behind a 12-byte position at
// offset 0, it starts at 12.
inline constexpr UINT D3D11_APPEND_ALIGNED_ELEMENT = 0xFFFFFFFFu;
// The semantic name and index together tie an element to a shader input, so TEXCOORD with index 1
// is another input than TEXCOORD with index 0.
struct D3D11_INPUT_ELEMENT_DESC {
    const char* SemanticName;
    UINT SemanticIndex;
    DXGI_FORMAT Format;
    UINT InputSlot;
    UINT AlignedByteOffset;
    D3D11_INPUT_CLASSIFICATION InputSlotClass;
    // How many instances are drawn before the element advances; it must be 0 for per-vertex data.
    UINT InstanceDataStepRate;
};

// The values are bit sets: 0x15 is 0x10 + 0x4 + 0x1, linear filtering for shrinking, enlarging and
// between mips, and anisotropic adds 0x40.
enum D3D11_FILTER : UINT { D3D11_FILTER_MIN_MAG_MIP_POINT = 0, D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15, D3D11_FILTER_ANISOTROPIC = 0x55 };
// At coordinate 1.25 wrap reads 0.25, mirror reads 0.75 and clamp reads the edge at 1. The numbers
// start at 1, so a description left at zero does not name a valid mode.
enum D3D11_TEXTURE_ADDRESS_MODE : UINT {
    D3D11_TEXTURE_ADDRESS_WRAP = 1,
    D3D11_TEXTURE_ADDRESS_MIRROR = 2,
    D3D11_TEXTURE_ADDRESS_CLAMP = 3,
    D3D11_TEXTURE_ADDRESS_BORDER = 4,
    D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5,
};
// The new value stands on the left: LESS passes a pixel whose depth is below the stored one. There
// is no 0 here either.
enum D3D11_COMPARISON_FUNC : UINT {
    D3D11_COMPARISON_NEVER = 1,
    D3D11_COMPARISON_LESS = 2,
    D3D11_COMPARISON_EQUAL = 3,
    D3D11_COMPARISON_LESS_EQUAL = 4,
    D3D11_COMPARISON_GREATER = 5,
    D3D11_COMPARISON_NOT_EQUAL = 6,
    D3D11_COMPARISON_GREATER_EQUAL = 7,
    D3D11_COMPARISON_ALWAYS = 8,
};
struct D3D11_SAMPLER_DESC {
    D3D11_FILTER Filter;
    D3D11_TEXTURE_ADDRESS_MODE AddressU, AddressV, AddressW;
    float MipLODBias;
    // Used by anisotropic filtering; BorderColor likewise counts with the BORDER address mode.
    UINT MaxAnisotropy;
    D3D11_COMPARISON_FUNC ComparisonFunc;
    float BorderColor[4];
    // The chosen mip is held between these two, so a MaxLOD of 0 keeps sampling on the largest
    // mip.
    float MinLOD, MaxLOD;
};

// Factors for source and destination, which the blend operation then joins. With SRC_ALPHA and
// INV_SRC_ALPHA, a source of 0.8 at alpha 0.25 over 0.4 gives 0.8 x 0.25 + 0.4 x 0.75 = 0.5.
enum D3D11_BLEND : UINT {
    D3D11_BLEND_ZERO = 1,
    D3D11_BLEND_ONE = 2,
    D3D11_BLEND_SRC_COLOR = 3,
    D3D11_BLEND_INV_SRC_COLOR = 4,
    D3D11_BLEND_SRC_ALPHA = 5,
    D3D11_BLEND_INV_SRC_ALPHA = 6,
    D3D11_BLEND_DEST_ALPHA = 7,
    D3D11_BLEND_INV_DEST_ALPHA = 8,
    D3D11_BLEND_DEST_COLOR = 9,
    D3D11_BLEND_INV_DEST_COLOR = 10,
};
// SUBTRACT takes the destination from the source and REV_SUBTRACT the source from the destination.
// MIN and MAX ignore the factors.
enum D3D11_BLEND_OP : UINT {
    D3D11_BLEND_OP_ADD = 1,
    D3D11_BLEND_OP_SUBTRACT = 2,
    D3D11_BLEND_OP_REV_SUBTRACT = 3,
    D3D11_BLEND_OP_MIN = 4,
    D3D11_BLEND_OP_MAX = 5,
};
struct D3D11_RENDER_TARGET_BLEND_DESC {
    BOOL BlendEnable;
    D3D11_BLEND SrcBlend, DestBlend;
    D3D11_BLEND_OP BlendOp;
    D3D11_BLEND SrcBlendAlpha, DestBlendAlpha;
    D3D11_BLEND_OP BlendOpAlpha;
    // One bit per channel: red 1, green 2, blue 4, alpha 8. So 0xF writes the whole pixel and 0x7
    // keeps the stored alpha.
    BYTE RenderTargetWriteMask;
};
struct D3D11_BLEND_DESC {
    BOOL AlphaToCoverageEnable;
    // When FALSE, Direct3D applies RenderTarget[0] to the other targets too and ignores their
    // entries.
    BOOL IndependentBlendEnable;
    D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};
enum D3D11_FILL_MODE : UINT { D3D11_FILL_WIREFRAME = 2, D3D11_FILL_SOLID = 3 };
enum D3D11_CULL_MODE : UINT { D3D11_CULL_NONE = 1, D3D11_CULL_FRONT = 2, D3D11_CULL_BACK = 3 };
struct D3D11_RASTERIZER_DESC {
    D3D11_FILL_MODE FillMode;
    D3D11_CULL_MODE CullMode;
    // Decides which winding is the front and so what CullMode removes: when FALSE, clockwise
    // triangles face the viewer.
    BOOL FrontCounterClockwise;
    int DepthBias;
    float DepthBiasClamp, SlopeScaledDepthBias;
    // Scissor rectangles have no effect while ScissorEnable is FALSE.
    BOOL DepthClipEnable, ScissorEnable, MultisampleEnable, AntialiasedLineEnable;
};
enum D3D11_DEPTH_WRITE_MASK : UINT { D3D11_DEPTH_WRITE_MASK_ZERO = 0, D3D11_DEPTH_WRITE_MASK_ALL = 1 };
struct D3D11_DEPTH_STENCILOP_DESC {
    // Plain numbers, as no enum here names the operations. Direct3D's "keep" is 1, so a zero is
    // not a valid operation.
    UINT StencilFailOp, StencilDepthFailOp, StencilPassOp;
    D3D11_COMPARISON_FUNC StencilFunc;
};
struct D3D11_DEPTH_STENCIL_DESC {
    // FALSE stops depth writes as well as the test, whatever the write mask says. To write depth
    // without testing, leave it TRUE and compare with ALWAYS.
    BOOL DepthEnable;
    D3D11_DEPTH_WRITE_MASK DepthWriteMask;
    D3D11_COMPARISON_FUNC DepthFunc;
    BOOL StencilEnable;
    BYTE StencilReadMask, StencilWriteMask;
    D3D11_DEPTH_STENCILOP_DESC FrontFace, BackFace;
};

// ---- Interfaces. Each object is counted: Release returns what remains.
class IUnknownLike {
public:
    virtual DWORD AddRef() = 0;
    virtual DWORD Release() = 0;
    // By COM's rule a successful query adds a reference, which the caller must release.
    virtual HRESULT QueryInterface(const IID& id, void** result) = 0;

protected:
    // Protected, so that deleting through an interface pointer does not compile; Release is the
    // way to give an object up. The interfaces below repeat this pattern.
    ~IUnknownLike() = default;
};

enum D3D11_RESOURCE_DIMENSION : UINT {
    D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
    D3D11_RESOURCE_DIMENSION_BUFFER = 1,
    D3D11_RESOURCE_DIMENSION_TEXTURE1D = 2,
    D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
    D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4,
};

class ID3D11DeviceChild : public IUnknownLike {
protected:
    ~ID3D11DeviceChild() = default;
};
class ID3D11Resource : public ID3D11DeviceChild {
public:
    // Tells code that holds just a resource pointer which buffer or texture interface it may cast
    // to.
    virtual D3D11_RESOURCE_DIMENSION GetType() = 0;

protected:
    ~ID3D11Resource() = default;
};
class ID3D11Buffer : public ID3D11Resource {
public:
    virtual void GetDesc(D3D11_BUFFER_DESC* desc) = 0;

protected:
    ~ID3D11Buffer() = default;
};
class ID3D11Texture1D : public ID3D11Resource {
public:
    virtual void GetDesc(D3D11_TEXTURE1D_DESC* desc) = 0;

protected:
    ~ID3D11Texture1D() = default;
};
class ID3D11Texture2D : public ID3D11Resource {
public:
    virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;

protected:
    ~ID3D11Texture2D() = default;
};
class ID3D11Texture3D : public ID3D11Resource {
public:
    virtual void GetDesc(D3D11_TEXTURE3D_DESC* desc) = 0;

protected:
    ~ID3D11Texture3D() = default;
};
class ID3D11View : public ID3D11DeviceChild {
public:
    // Adds a reference to the resource, as Direct3D does.
    virtual void GetResource(ID3D11Resource** resource) = 0;

protected:
    ~ID3D11View() = default;
};
class ID3D11ShaderResourceView : public ID3D11View {
protected:
    ~ID3D11ShaderResourceView() = default;
};
// The numbers belong to one kind of view each and must not be mixed: 5 is a 2-D array for
// render-target and shader-resource views, but a multisampled texture for depth views.
inline constexpr UINT D3D11_RTV_DIMENSION_TEXTURE2D = 4;
inline constexpr UINT D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5;
inline constexpr UINT D3D11_SRV_DIMENSION_TEXTURE2D = 4;
inline constexpr UINT D3D11_SRV_DIMENSION_TEXTURE2DARRAY = 5;
inline constexpr UINT D3D11_SRV_DIMENSION_TEXTURECUBE = 9;
inline constexpr UINT D3D11_DSV_DIMENSION_TEXTURE2D = 3;
inline constexpr UINT D3D11_DSV_DIMENSION_TEXTURE2DMS = 5;
// A texture of six slices made as a cube: subresource = face x mips + mip.
inline constexpr UINT D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4;
inline constexpr UINT D3D11_RTV_DIMENSION_TEXTURE2DMS = 6;
class ID3D11RenderTargetView : public ID3D11View {
public:
    virtual void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) = 0;

protected:
    ~ID3D11RenderTargetView() = default;
};
class ID3D11DepthStencilView : public ID3D11View {
protected:
    ~ID3D11DepthStencilView() = default;
};
class ID3D11VertexShader : public ID3D11DeviceChild {
protected:
    ~ID3D11VertexShader() = default;
};
class ID3D11PixelShader : public ID3D11DeviceChild {
protected:
    ~ID3D11PixelShader() = default;
};
class ID3D11GeometryShader : public ID3D11DeviceChild {
protected:
    ~ID3D11GeometryShader() = default;
};
// The stages no caller creates; their set calls accept only null.
class ID3D11ComputeShader;
class ID3D11DomainShader;
class ID3D11HullShader;
class ID3D11ClassInstance;
class ID3D11ClassLinkage;
class ID3D11InputLayout : public ID3D11DeviceChild {
protected:
    ~ID3D11InputLayout() = default;
};
class ID3D11SamplerState : public ID3D11DeviceChild {
protected:
    ~ID3D11SamplerState() = default;
};
class ID3D11BlendState : public ID3D11DeviceChild {
protected:
    ~ID3D11BlendState() = default;
};
class ID3D11RasterizerState : public ID3D11DeviceChild {
protected:
    ~ID3D11RasterizerState() = default;
};
class ID3D11DepthStencilState : public ID3D11DeviceChild {
protected:
    ~ID3D11DepthStencilState() = default;
};

// Works as a state machine: what the set calls bind stays bound until it is replaced, and a draw
// uses what is bound at that moment. Targets, viewport, shaders, buffers and states must therefore
// be set before Draw or DrawIndexed, in whatever order suits.
class ID3D11DeviceContext : public ID3D11DeviceChild {
public:
    // Clears the whole view in Direct3D, regardless of viewport and scissor. The colour is in the
    // order red, green, blue, alpha.
    virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) = 0;
    virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, BYTE stencil) = 0;
    // Direct3D wants two different resources of the same type and size with compatible formats;
    // nothing is scaled or converted.
    virtual void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) = 0;
    virtual void Draw(UINT vertexCount, UINT startVertex) = 0;
    // The base vertex is added to each index read, so index 3 with base 100 fetches vertex 103.
    // This lets several meshes share one vertex buffer without rewriting their indices.
    virtual void DrawIndexed(UINT indexCount, UINT startIndex, int baseVertex) = 0;
    virtual void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    virtual void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    virtual void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    virtual void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    virtual void DSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    virtual void HSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const* instances, UINT count) = 0;
    // The format gives the size of one index, while the offset counts bytes.
    virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) = 0;
    virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
    virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
    // The three arrays run in parallel with count entries each; strides and offsets are in bytes.
    // Start 1 with count 2 changes slots 1 and 2 and leaves slot 0 as it was.
    virtual void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                    const UINT* offsets) = 0;
    // Pairs with Unmap on the same subresource. The pointer in mapped is valid between the two
    // calls, and in Direct3D the resource must be unmapped before a draw uses it.
    virtual HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                        D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
    virtual void Unmap(ID3D11Resource* resource, UINT subresource) = 0;
    // The sample mask has one bit per sample: 0xFFFFFFFF lets them through, and 0 writes nothing.
    virtual void OMSetBlendState(ID3D11BlendState* state, const float factor[4], UINT sampleMask) = 0;
    virtual void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) = 0;
    // Replaces the whole set: targets beyond count are unbound, and a null depth view leaves
    // drawing without depth. A texture cannot be drawn into and sampled at once, so a target about
    // to be sampled has to be unbound first.
    virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) = 0;
    virtual void PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
    virtual void PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) = 0;
    virtual void RSSetState(ID3D11RasterizerState* state) = 0;
    virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
    virtual void RSSetScissorRects(UINT count, const D3D11_RECT* rects) = 0;
    // Averages a multisampled source into a destination with one sample per pixel, which can then
    // be sampled or shown as an ordinary texture.
    virtual void ResolveSubresource(ID3D11Resource* destination, UINT destinationSub, ID3D11Resource* source,
                                    UINT sourceSub, DXGI_FORMAT format) = 0;
    // A null box means the whole subresource. With a box, data points at the box's first row, not
    // at the start of the full image.
    virtual void UpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                                   UINT rowPitch, UINT depthPitch) = 0;
    // Hands over the queued commands without waiting for them to finish; FinishD3D11Work is the
    // call that waits.
    virtual void Flush() = 0;

protected:
    ~ID3D11DeviceContext() = default;
};

class ID3D11Device : public IUnknownLike {
public:
    virtual HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) = 0;
    // A level count of 0 means that this sample count is not supported, even if the call itself
    // succeeds.
    virtual HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* levels) = 0;
    virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
    virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                 ID3D11Buffer** buffer) = 0;
    virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) = 0;
    virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                           ID3D11DepthStencilView** view) = 0;
    virtual HRESULT CreateGeometryShader(const void* code, size_t size, ID3D11ClassLinkage* linkage,
                                         ID3D11GeometryShader** shader) = 0;
    // Takes the vertex shader's code because the elements are matched against that shader's
    // inputs; the layout then fits shaders with the same inputs.
    virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code,
                                      size_t size, ID3D11InputLayout** layout) = 0;
    virtual HRESULT CreatePixelShader(const void* code, size_t size, ID3D11ClassLinkage* linkage,
                                      ID3D11PixelShader** shader) = 0;
    virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) = 0;
    virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                           ID3D11RenderTargetView** view) = 0;
    virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) = 0;
    virtual HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                             ID3D11ShaderResourceView** view) = 0;
    virtual HRESULT CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                    ID3D11Texture1D** texture) = 0;
    virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                    ID3D11Texture2D** texture) = 0;
    virtual HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                    ID3D11Texture3D** texture) = 0;
    virtual HRESULT CreateVertexShader(const void* code, size_t size, ID3D11ClassLinkage* linkage,
                                       ID3D11VertexShader** shader) = 0;
    virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
    // Adds a reference for the caller, who must release the context.
    virtual void GetImmediateContext(ID3D11DeviceContext** context) = 0;

protected:
    ~ID3D11Device() = default;
};

// ---- DXGI.
struct DXGI_ADAPTER_DESC {
    // UTF-16 units including the terminating zero, so 127 are left for the name.
    WCHAR Description[128];
    UINT VendorId, DeviceId, SubSysId, Revision;
    size_t DedicatedVideoMemory, DedicatedSystemMemory, SharedSystemMemory;
    struct {
        DWORD LowPart;
        LONG HighPart;
    } AdapterLuid;
};
struct DXGI_MODE_DESC {
    UINT Width, Height;
    DXGI_RATIONAL RefreshRate;
    DXGI_FORMAT Format;
    UINT ScanlineOrdering, Scaling;
};
struct DXGI_SWAP_CHAIN_DESC {
    DXGI_MODE_DESC BufferDesc;
    DXGI_SAMPLE_DESC SampleDesc;
    UINT BufferUsage;
    UINT BufferCount;
    HWND__* OutputWindow;
    BOOL Windowed;
    UINT SwapEffect;
    UINT Flags;
};
struct DXGI_SWAP_CHAIN_DESC1 {
    // In DXGI a width or height of 0 takes the size of the window's client area.
    UINT Width, Height;
    DXGI_FORMAT Format;
    BOOL Stereo;
    DXGI_SAMPLE_DESC SampleDesc;
    UINT BufferUsage, BufferCount, Scaling, SwapEffect, AlphaMode, Flags;
};
struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC {
    DXGI_RATIONAL RefreshRate;
    UINT ScanlineOrdering, Scaling;
    BOOL Windowed;
};
inline constexpr UINT DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
// Given to MakeWindowAssociation, it keeps DXGI from switching to full screen on Alt+Enter.
inline constexpr UINT DXGI_MWA_NO_ALT_ENTER = 0x2;

struct DXGI_OUTPUT_DESC {
    WCHAR DeviceName[32];
    RECT DesktopCoordinates;
    BOOL AttachedToDesktop;
    UINT Rotation;
    void* Monitor;
};

class IDXGIOutput : public IUnknownLike {
public:
    virtual HRESULT WaitForVBlank() = 0;
    virtual HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) = 0;

protected:
    ~IDXGIOutput() = default;
};
// What a caller asks the output for by QueryInterface; the output serves it
// with its own methods.
class IDXGIOutput1 : public IDXGIOutput {
protected:
    ~IDXGIOutput1() = default;
};
class IDXGIAdapter : public IUnknownLike {
public:
    virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
    virtual HRESULT EnumOutputs(UINT index, IDXGIOutput** output) = 0;

protected:
    ~IDXGIAdapter() = default;
};
class IDXGISwapChain : public IUnknownLike {
public:
    virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
    // An interval of 0 shows the frame without waiting; 1 holds it for the next vertical blank.
    virtual HRESULT Present(UINT syncInterval, UINT flags) = 0;
    // The id decides the type behind surface, so for a texture pass IID_ID3D11Texture2D. The
    // reference obtained must be released before ResizeBuffers.
    virtual HRESULT GetBuffer(UINT index, const IID& id, void** surface) = 0;
    virtual HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) = 0;
    // In DXGI references to the old buffers, views included, must be gone first or the call fails.
    // Count 0 and DXGI_FORMAT_UNKNOWN keep the present values. Afterwards the caller fetches the
    // buffer and makes its view again.
    virtual HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) = 0;
    virtual HRESULT GetContainingOutput(IDXGIOutput** output) = 0;

protected:
    ~IDXGISwapChain() = default;
};
class IDXGIFactory : public IUnknownLike {
public:
    virtual HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) = 0;
    virtual HRESULT MakeWindowAssociation(HWND__* window, UINT flags) = 0;
    virtual HRESULT CreateSwapChain(IUnknownLike* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** chain) = 0;

protected:
    ~IDXGIFactory() = default;
};
class IDXGIFactory1 : public IDXGIFactory {
protected:
    ~IDXGIFactory1() = default;
};
class IDXGIFactory2 : public IDXGIFactory1 {
public:
    // Takes the window as its own argument, since DXGI_SWAP_CHAIN_DESC1 has no member for it; a
    // null fullscreen description means a windowed chain.
    virtual HRESULT CreateSwapChainForHwnd(IUnknownLike* device, HWND__* window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                           const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen, IDXGIOutput* restrict,
                                           IDXGISwapChain** chain) = 0;

protected:
    ~IDXGIFactory2() = default;
};
class IDXGIDevice1 : public IUnknownLike {
public:
    // Limits how many frames may be queued ahead of the display: a lower number shortens the delay
    // from input to picture but leaves less room to absorb a slow frame.
    virtual HRESULT SetMaximumFrameLatency(UINT latency) = 0;

protected:
    ~IDXGIDevice1() = default;
};

// Ids are compared field by field, so one changed digit makes a query for the interface fail.
inline constexpr IID IID_IDXGIFactory = {0x7B7166EC, 0x21C7, 0x44AE, {0xB2, 0x1A, 0xC9, 0xAE, 0x32, 0x1A, 0xE3, 0x69}};
inline constexpr IID IID_IDXGIFactory1 = {0x770AAE78, 0xF26F, 0x4DBA, {0xA8, 0x29, 0x25, 0x3C, 0x83, 0xD1, 0xB3, 0x87}};
inline constexpr IID IID_IDXGIFactory2 = {0x50C83A1C, 0xE072, 0x4C48, {0x87, 0xB0, 0x36, 0x30, 0xFA, 0x36, 0xA6, 0xD0}};
inline constexpr IID IID_IDXGIDevice1 = {0x77DB970F, 0x6276, 0x48BA, {0xBA, 0x28, 0x07, 0x01, 0x43, 0xB4, 0x39, 0x2C}};
inline constexpr IID IID_IDXGIOutput1 = {0x00CDDEA8, 0x939B, 0x4B83, {0xA3, 0x40, 0xA6, 0x85, 0x22, 0x66, 0x66, 0xCC}};
inline constexpr IID IID_ID3D11Texture2D = {0x6F15AAF2, 0xD208, 0x4E89, {0x9A, 0xB4, 0x48, 0x95, 0x35, 0xD3, 0x4F, 0x9C}};

// The entry points, as "d3d11.dll" and "dxgi.dll" offer them.
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void* software, UINT flags,
                          const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion, ID3D11Device** device,
                          D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context);
// The id says which interface the untyped pointer receives; use the result as that interface and
// no other.
HRESULT CreateDXGIFactory(const IID& id, void** factory);
HRESULT CreateDXGIFactory1(const IID& id, void** factory);
HRESULT CreateDXGIFactory2(UINT flags, const IID& id, void** factory);

// ---- Test seams.
// Hides a format from CheckFormatSupport and creation (as if the device lacked it).
void SetD3D11FormatHidden(DXGI_FORMAT format, bool hidden);
// Makes every creation of one kind fail with E_OUTOFMEMORY (kind: "Buffer",
// "Texture2D", "PixelShader", ...; null clears).
void SetD3D11RefusedCreation(const char* kind);
// Lets the given number of creations of the kind succeed before the
// refusal starts (0 refuses at once).
void SetD3D11RefusedCreationAfter(const char* kind, int successes);
// The most samples CheckMultisampleQualityLevels grants (0: what GL offers).
void SetD3D11MaxSampleCount(UINT count);
// Compiles shaders when they are created instead of on first use.
void SetD3D11CompileAtCreation(bool atCreation);
// ResetD3D11MethodCounts does not clear these totals, so measure a stretch of work by the
// difference of two readings: 120 draws before and 150 after make 30.
struct D3D11CallCounts {
    uint64_t Draws;
    uint64_t StateCalls;
    uint64_t StreamWaits;  // waits for the device before the stream was written again
};
D3D11CallCounts GetD3D11CallCounts();
// How often a device-context method was called by name ("PSSetSamplers",
// "RSSetState", ...) since the last reset; counted from the first use.
uint64_t GetD3D11MethodCount(const char* method);
// Clears the counts by name; a name asked for afterwards gives 0 until its method is called again.
void ResetD3D11MethodCounts();
// The sync interval of the last present of any swap chain (0 or 1).
UINT GetD3D11LastPresentInterval();
// Keeps a copy of each presented frame (off by default: it costs a read-back).
void SetD3D11PresentCapture(bool on);
// The last frame a swap chain presented: top row first, 0xAARRGGBB pixels.
// False when nothing was presented yet.
bool ReadLastPresentedFrame(uint32_t* pixels, UINT width, UINT height);
// Waits until the graphics processor has done every draw given so far, so
// that what it keeps for them in flight is released (a test or fuzz target
// ends each case with it).
void FinishD3D11Work();

}  // namespace Platform
