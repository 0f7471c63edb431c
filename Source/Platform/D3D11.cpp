/*
 * Holds the switches and counters that tests use to steer and watch the Direct3D layer, the table
 * that maps DXGI formats to OpenGL ones, and the call that creates the device. The switches are
 * process-wide variables written by the Set functions and read back through CreationRefused,
 * CompileAtCreation, D3D11MaxSampleCount and FindGlFormat. The format table is reached through
 * FindGlFormat, so a format hidden there looks unknown to its callers. D3D11CreateDevice checks
 * its arguments before it opens OpenGL, then hands out the device and its immediate context.
 */
#include "Source/Platform/D3D11.h"

#include "Source/Platform/D3D11Objects.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

namespace Platform {

// ---- Seams.
namespace {
std::set<UINT> hiddenFormats;
// Empty means that no kind is refused.
std::string refusedKind;
// Matching creations still to be let through; CreationRefused counts it down to 0.
int refusedAfter = 0;
bool compileAtCreation = false;
UINT maxSampleCount = 0;
}  // namespace

// Stands outside the unnamed namespace and so has external linkage: other source files can declare
// it and raise its counters.
D3D11CallCounts callCounts{};

// The formats form a set, so hiding one twice still takes a single call to show it again.
void SetD3D11FormatHidden(DXGI_FORMAT format, bool hidden) {
    if (hidden)
        hiddenFormats.insert(format);
    else
        hiddenFormats.erase(format);
}
void SetD3D11RefusedCreation(const char* kind) { SetD3D11RefusedCreationAfter(kind, 0); }
void SetD3D11RefusedCreationAfter(const char* kind, int successes) {
    // A std::string cannot be assigned a null pointer, so null becomes the empty text that
    // CreationRefused reads as no refusal.
    refusedKind = kind != nullptr ? kind : "";
    refusedAfter = successes;
}
void SetD3D11MaxSampleCount(UINT count) { maxSampleCount = count; }
UINT D3D11MaxSampleCount() { return maxSampleCount; }
void SetD3D11CompileAtCreation(bool atCreation) { compileAtCreation = atCreation; }
D3D11CallCounts GetD3D11CallCounts() { return callCounts; }

namespace {
// Orders names by their characters instead of their addresses, so that equal names stored at two
// addresses share one count.
struct TextLess {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};
// The keys are the callers' own pointers, not copies, so a name given to NoteD3D11Method must stay
// alive until the next reset, as a literal does. A std::map keeps its entries in place while
// others are added, which lets methodSlots point at the counts.
std::map<const char*, uint64_t, TextLess> methodCounts;
// Methods are named by literals: after its first call a method's count is
// found by the literal's address, without comparing texts on every call.
std::unordered_map<const char*, uint64_t*> methodSlots;
}  // namespace
// If "Draw" exists as two literals at different addresses, each gets its own slot, but both slots
// point at one count: three calls through the first and two through the second give 5.
void NoteD3D11Method(const char* method) {
    // A new slot starts as null. The reference to it lets the next line fill the cache entry in
    // place.
    uint64_t*& slot = methodSlots[method];
    if (slot == nullptr) slot = &methodCounts[method];
    ++*slot;
}
// Uses find, since indexing with [] would add an entry that keeps the asker's pointer as its key.
// A name not counted yet gives 0.
uint64_t GetD3D11MethodCount(const char* method) {
    auto found = methodCounts.find(method);
    return found != methodCounts.end() ? found->second : 0;
}
void ResetD3D11MethodCounts() {
    // The slots point into methodCounts, so both maps must be emptied together; a slot left behind
    // would point at a freed count.
    methodSlots.clear();
    methodCounts.clear();
}

// Each call with the refused kind uses up one of the allowed successes. After
// SetD3D11RefusedCreationAfter("Buffer", 2), two calls with "Buffer" return false while the
// counter goes 2, 1, 0, and later ones return true. Other kinds do not touch the counter, so a
// caller should ask once per creation.
bool CreationRefused(const char* kind) {
    if (refusedKind.empty() || refusedKind != kind) return false;
    if (refusedAfter > 0) {
        --refusedAfter;
        return false;
    }
    return true;
}
bool CompileAtCreation() { return compileAtCreation; }

// ---- Formats. Transfers name the GL format and type of memory rows.
namespace {
// clang-format off
const GlFormat formats[] = {
    // format                             internal                          format              type                                   bytes  block  alpha1 depth
    {DXGI_FORMAT_R8G8B8A8_UNORM,          GL_RGBA8,                         GL_RGBA,            GL_UNSIGNED_BYTE,                      4, false, false, false},
    {DXGI_FORMAT_B8G8R8A8_UNORM,          GL_RGBA8,                         GL_BGRA,            GL_UNSIGNED_BYTE,                      4, false, false, false},
    {DXGI_FORMAT_B8G8R8X8_UNORM,          GL_RGBA8,                         GL_BGRA,            GL_UNSIGNED_BYTE,                      4, false, true,  false},
    {DXGI_FORMAT_B5G6R5_UNORM,            GL_RGB565,                        GL_RGB,             GL_UNSIGNED_SHORT_5_6_5,               2, false, false, false},
    {DXGI_FORMAT_B5G5R5A1_UNORM,          GL_RGB5_A1,                       GL_BGRA,            GL_UNSIGNED_SHORT_1_5_5_5_REV,         2, false, false, false},
    {DXGI_FORMAT_B4G4R4A4_UNORM,          GL_RGBA4,                         GL_BGRA,            GL_UNSIGNED_SHORT_4_4_4_4_REV,         2, false, false, false},
    {DXGI_FORMAT_R10G10B10A2_UNORM,       GL_RGB10_A2,                      GL_RGBA,            GL_UNSIGNED_INT_2_10_10_10_REV,        4, false, false, false},
    {DXGI_FORMAT_R16G16B16A16_UNORM,      GL_RGBA16,                        GL_RGBA,            GL_UNSIGNED_SHORT,                     8, false, false, false},
    {DXGI_FORMAT_R16G16B16A16_FLOAT,      GL_RGBA16F,                       GL_RGBA,            GL_HALF_FLOAT,                         8, false, false, false},
    {DXGI_FORMAT_R32G32B32A32_FLOAT,      GL_RGBA32F,                       GL_RGBA,            GL_FLOAT,                             16, false, false, false},
    {DXGI_FORMAT_R16G16_UNORM,            GL_RG16,                          GL_RG,              GL_UNSIGNED_SHORT,                     4, false, false, false},
    {DXGI_FORMAT_R16G16_FLOAT,            GL_RG16F,                         GL_RG,              GL_HALF_FLOAT,                         4, false, false, false},
    {DXGI_FORMAT_R32G32_FLOAT,            GL_RG32F,                         GL_RG,              GL_FLOAT,                              8, false, false, false},
    {DXGI_FORMAT_R8G8_UNORM,              GL_RG8,                           GL_RG,              GL_UNSIGNED_BYTE,                      2, false, false, false},
    {DXGI_FORMAT_R16_UNORM,               GL_R16,                           GL_RED,             GL_UNSIGNED_SHORT,                     2, false, false, false},
    {DXGI_FORMAT_R16_FLOAT,               GL_R16F,                          GL_RED,             GL_HALF_FLOAT,                         2, false, false, false},
    {DXGI_FORMAT_R32_FLOAT,               GL_R32F,                          GL_RED,             GL_FLOAT,                              4, false, false, false},
    {DXGI_FORMAT_R8_UNORM,                GL_R8,                            GL_RED,             GL_UNSIGNED_BYTE,                      1, false, false, false},
    {DXGI_FORMAT_A8_UNORM,                GL_R8,                            GL_RED,             GL_UNSIGNED_BYTE,                      1, false, false, false},
    {DXGI_FORMAT_BC1_UNORM,               GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0,                  0,                                     8, true,  false, false},
    {DXGI_FORMAT_BC2_UNORM,               GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0,                  0,                                    16, true,  false, false},
    {DXGI_FORMAT_BC3_UNORM,               GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0,                  0,                                    16, true,  false, false},
    {DXGI_FORMAT_BC7_UNORM,               GL_COMPRESSED_RGBA_BPTC_UNORM,    0,                  0,                                    16, true,  false, false},
    {DXGI_FORMAT_D16_UNORM,               GL_DEPTH_COMPONENT16,             GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT,                     2, false, false, true},
    {DXGI_FORMAT_R16_TYPELESS,            GL_DEPTH_COMPONENT16,             GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT,                     2, false, false, true},
    {DXGI_FORMAT_D24_UNORM_S8_UINT,       GL_DEPTH24_STENCIL8,              GL_DEPTH_STENCIL,   GL_UNSIGNED_INT_24_8,                  4, false, false, true},
    {DXGI_FORMAT_R24G8_TYPELESS,          GL_DEPTH24_STENCIL8,              GL_DEPTH_STENCIL,   GL_UNSIGNED_INT_24_8,                  4, false, false, true},
    {DXGI_FORMAT_R24_UNORM_X8_TYPELESS,   GL_DEPTH24_STENCIL8,              GL_DEPTH_STENCIL,   GL_UNSIGNED_INT_24_8,                  4, false, false, true},
    {DXGI_FORMAT_D32_FLOAT,               GL_DEPTH_COMPONENT32F,            GL_DEPTH_COMPONENT, GL_FLOAT,                              4, false, false, true},
    {DXGI_FORMAT_R32_TYPELESS,            GL_DEPTH_COMPONENT32F,            GL_DEPTH_COMPONENT, GL_FLOAT,                              4, false, false, true},
};
// clang-format on
}  // namespace

// Null means either hidden or not in the table; DXGI_FORMAT_R32G32B32_FLOAT, for example, has a
// name but no row. The result points into a static table, so it stays valid and is not the
// caller's to free.
const GlFormat* FindGlFormat(DXGI_FORMAT format) {
    if (hiddenFormats.count(format) != 0) return nullptr;
    for (const GlFormat& f : formats)
        if (f.Format == format) return &f;
    return nullptr;
}

// For a compressed format Bytes is the size of a 4x4 block, and a partly covered block counts in
// full. Width 10 in BC1 gives (10 + 3) / 4 = 3 blocks of 8 bytes, 24 in total; in a 4-byte format
// it gives 40. The rows carry no padding.
size_t GlFormat::RowBytes(UINT width) const {
    return Compressed ? size_t((width + 3) / 4) * Bytes : size_t(width) * Bytes;
}
// Counts rows in memory, which for compressed formats are rows of blocks: height 10 gives 3. A 10
// x 10 BC1 image thus takes 24 x 3 = 72 bytes.
UINT GlFormat::Rows(UINT height) const { return Compressed ? (height + 3) / 4 : height; }

// ---- Entry points.
HRESULT D3D11CreateDevice(IDXGIAdapter* /*adapter*/, D3D_DRIVER_TYPE /*driverType*/, void* /*software*/,
                          UINT /*flags*/, const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context) {
    // Cleared before the checks, so that a failing return leaves null instead of a stale pointer.
    // The level is not touched on failure.
    if (device != nullptr) *device = nullptr;
    if (context != nullptr) *context = nullptr;
    if (sdkVersion != D3D11_SDK_VERSION) return E_INVALIDARG;
    // Level 11_0 is what this device offers; a list must name it.
    bool wanted = levels == nullptr || levelCount == 0;
    // The null test is part of the loop condition because a null list may come with a count above
    // 0. A list of 11_1 and 11_0 passes and yields 11_0, while 11_1 alone is refused.
    for (UINT i = 0; levels != nullptr && i < levelCount; ++i)
        if (levels[i] == D3D_FEATURE_LEVEL_11_0) wanted = true;
    if (!wanted) return E_INVALIDARG;
    // Opened after the argument checks, so that a refused call does not start OpenGL.
    GpuGl* gpu = OpenGpuGl();
    if (gpu == nullptr) return DXGI_ERROR_UNSUPPORTED;
    auto* made = new D3D11DeviceImpl(gpu);
    if (level != nullptr) *level = D3D_FEATURE_LEVEL_11_0;
    // Must come before the Release below, while the creation reference still holds the device.
    if (context != nullptr) made->GetImmediateContext(context);
    // Direct3D callers may pass no place for the device, for example to ask for the feature level
    // alone. The creation reference is then given up here, as nobody else would release it.
    if (device != nullptr)
        *device = made;
    else
        made->Release();
    return S_OK;
}

}  // namespace Platform
