/*
 * Puts the Direct3D 9 interfaces on top of OpenGL 4.5, so a program written for Direct3D 9 draws
 * through a GL context. The two creation functions open that context and return an adapter object,
 * which checks the present parameters and builds a device with its swap chain; the device then
 * makes textures, surfaces, buffers, declarations and shaders. State setters record values on the
 * device, and a draw turns them into programs, uniform blocks, vertex formats, a framebuffer and
 * raster state. Clears, copies and locks reach GL at once. The scene is drawn into a texture
 * standing for the back buffer, which a present copies into the window. File-wide seam variables
 * let a test hide abilities, simulate loss and read results back.
 */
#include "Source/Platform/D3D9.h"

#include "Source/Platform/Display.h"
#include "Source/Platform/GpuGl.h"
#include "Source/Platform/RefCounted.h"
#include "Source/Platform/ShaderContainer.h"
#include "Source/Platform/WindowSdl.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Platform {

// ---- Seams.
namespace {
// Objects derived from Object9 that are alive now, over all devices. A caller can compare the
// count before and after a run to find a reference that was not released.
int liveObjects = 0;
// Called with the filled caps just before AdapterCaps hands them out, so it may change any field;
// null leaves them as built.
D3D9CapsHook capsHook = nullptr;
// Format codes that FindFormat answers as unknown. FindAnyFormat does not look here.
std::set<UINT> hiddenFormats;
// Makes Direct3DCreate9Ex answer D3DERR_NOTAVAILABLE before it opens any GL context.
bool exInterfaceRefused = false;
// Makes CreateDeviceEx fail although the Ex interface itself was handed out, so the two steps can
// be refused apart from each other.
bool exDeviceRefused = false;
// Behaviour bits that refuse a device: one shared bit with the caller's flags is enough. Zero
// refuses nothing.
DWORD refusedBehaviour = 0;
// Any value but S_OK is what TestCooperativeLevel returns on each device, ahead of the state kept
// per device, and it makes presents fail with D3DERR_DEVICELOST.
HRESULT deviceLoss = S_OK;
// Quality levels by format for the multisample check. A format without an entry has one level; an
// entry of zero takes its multisampling away.
std::map<UINT, DWORD> multiSampleQualities;
// Makes GetRenderTargetData refuse; locks and the other ways to read a surface are not touched.
bool readBackRefused = false;
bool captureFrames = false;
// The back buffer at the last captured present: one 0xAARRGGBB word per pixel in tight rows, empty
// while nothing has been captured.
std::vector<uint32_t> lastFrame;
// Told of state calls and draws through Seen; null switches the reports off.
D3D9CallHook callHook = nullptr;
// Compiles a shader inside its Create call, so that a bad one is refused there; otherwise
// compiling waits for the first draw that uses it.
bool compileAtCreation = false;
// Distinct fixed-function pixel programs a device keeps linked.
constexpr size_t kFixedPixelCap = 256;
// The cap in force. It starts at the constant above and can be lowered to make FixedProgram drop
// programs early.
size_t fixedPixelCap = kFixedPixelCap;
// Reports one call to the hook. What the three numbers mean depends on the caller: SetStreamSource
// passes the stream, the stride and the low bits of the buffer's address, while Clear passes the
// rectangle count, the flags and the colour.
void Seen(const char* method, DWORD index = 0, DWORD type = 0, DWORD value = 0) {
    if (callHook != nullptr) callHook(method, index, type, value);
}
// The low 32 bits of an address, to fit the hook's value. On a 64-bit build the upper half is
// gone, so the result cannot be turned back into a pointer.
DWORD Low(const void* p) { return DWORD(reinterpret_cast<uintptr_t>(p)); }
// Size of the captured frame; ReadLastD3D9Frame refuses a caller who expects another one.
UINT lastWidth = 0, lastHeight = 0;
// Device loss through the seam: 0 sound, 1 lost (not yet reported), 2 lost
// and reported (DEVICENOTRESET from then on), by device.
std::map<const void*, int> deviceLossState;
// What the last successful present did. A Count of zero means none since the start or the last
// clear, and the next record takes this Count plus one.
D3D9PresentRecord lastPresent;
// Windows with a live swap chain and the Gdi fills (rectangle, colour
// 0x00BBGGRR) that wait for the chain's next present.
std::map<HWND__*, std::vector<std::pair<RECT, DWORD>>> keptWindowFills;
// Answers for a device and moves its state on. After LoseD3D9Devices the first question gets
// D3DERR_DEVICELOST and sets the state to 2; the questions after it get D3DERR_DEVICENOTRESET. A
// device missing from the map counts as sound.
HRESULT LossAnswer(const void* device) {
    auto found = deviceLossState.find(device);
    if (found == deviceLossState.end() || found->second == 0) return S_OK;
    if (found->second == 1) {
        found->second = 2;
        return D3DERR_DEVICELOST;
    }
    return D3DERR_DEVICENOTRESET;
}
// Looks without moving the state on, unlike LossAnswer: a draw or present that fails because of
// the loss does not use up the single D3DERR_DEVICELOST answer.
bool IsLost(const void* device) {
    auto found = deviceLossState.find(device);
    return found != deviceLossState.end() && found->second != 0;
}
}  // namespace

// Loses the devices that are sound now. One already lost keeps its state, so a second call does
// not make it report D3DERR_DEVICELOST again; a device made later starts sound.
void LoseD3D9Devices() {
    for (auto& [device, state] : deviceLossState)
        if (state == 0) state = 1;
}
// False, with the output left alone, when there is no present to report.
bool ReadLastD3D9Present(D3D9PresentRecord* out) {
    if (out == nullptr || lastPresent.Count == 0) return false;
    *out = lastPresent;
    return true;
}
void ClearLastD3D9Present() { lastPresent = D3D9PresentRecord{}; }
// Queues a fill for the window's next present. False means that no swap chain lives on the window,
// so nothing was queued and the caller has to paint in some other way.
bool KeepD3D9WindowFill(HWND__* window, const RECT& rect, DWORD colour) {
    auto found = keptWindowFills.find(window);
    if (found == keptWindowFills.end()) return false;
    found->second.emplace_back(rect, colour);
    return true;
}

void SetD3D9CapsHook(D3D9CapsHook hook) { capsHook = hook; }
// Affects later lookups; resources that already exist keep their format.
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
// Takes a set of D3DCREATE bits; Make refuses a device whose flags share one of them.
void SetD3D9RefusedBehaviour(DWORD behaviourFlags) { refusedBehaviour = behaviourFlags; }
void SetD3D9DeviceLoss(HRESULT result) { deviceLoss = result; }
// An entry stays until ResetD3D9Seams, and setting a format again replaces its number.
void SetD3D9MultiSampleQualities(D3DFORMAT format, DWORD levels) { multiSampleQualities[format] = levels; }
void SetD3D9ReadBackRefused(bool refused) { readBackRefused = refused; }
void SetD3D9CallHook(D3D9CallHook hook) { callHook = hook; }
void SetD3D9ShaderCompileAtCreation(bool on) { compileAtCreation = on; }
// Puts the refusals, hooks and caps back to their starting values. The present capture, the last
// present's record, the loss state of each device and the running counters are left as they are.
void ResetD3D9Seams() {
    capsHook = nullptr;
    hiddenFormats.clear();
    exInterfaceRefused = exDeviceRefused = false;
    refusedBehaviour = 0;
    deviceLoss = S_OK;
    multiSampleQualities.clear();
    readBackRefused = false;
    callHook = nullptr;
    compileAtCreation = false;
    fixedPixelCap = kFixedPixelCap;
}
// Takes effect at the next program made; programs already kept stay until then. FixedProgram
// treats zero as one.
void SetD3D9FixedProgramCap(size_t programs) { fixedPixelCap = programs; }
int GetD3D9LiveObjectCount() { return liveObjects; }
// Switching off also empties the kept frame, so that a later read fails instead of returning an
// old picture.
void SetD3D9PresentCapture(bool on) {
    captureFrames = on;
    if (!on) lastFrame.clear(), lastWidth = lastHeight = 0;
}
// The caller's buffer must hold width times height 32-bit pixels. Both sizes have to equal those
// of the captured back buffer; nothing is scaled or cut.
bool ReadLastD3D9Frame(uint32_t* pixels, UINT width, UINT height) {
    if (lastFrame.empty() || pixels == nullptr || width != lastWidth || height != lastHeight) return false;
    std::memcpy(pixels, lastFrame.data(), lastFrame.size() * 4);
    return true;
}

namespace {

// ---- Formats: the GL storage of each format and how memory rows transfer.
enum FormatUse : uint8_t { UseTexture = 1, UseTarget = 2, UseDepth = 4 };
// One row of the format table. Surfaces and volumes point at a row for their whole life, so two
// formats are the same exactly when the pointers are equal.
struct Format9 {
    D3DFORMAT Format;
    // The sized format for texture storage. Block-compressed uploads pass it as the format of
    // their data too.
    GLenum Internal;
    GLenum Transfer;  // 0 for block-compressed formats
    // With Transfer, describes the layout of a pixel in memory, so GL converts between locked rows
    // and the texture.
    GLenum Type;
    UINT Bytes;       // per pixel, or per 4x4 block
    bool Compressed;
    // A set of FormatUse bits. Creation calls and format queries test it for the use they are
    // asked about.
    uint8_t Uses;
    GLint Swizzle[4];  // 0: the channel itself
    // Bytes of one tight row, without padding. For block formats it is a row of blocks, and a
    // partial block counts in full: 5 pixels of DXT1 are (5 + 3) / 4 = 2 blocks, so 16 bytes.
    size_t RowBytes(UINT width) const { return Compressed ? size_t((width + 3) / 4) * Bytes : size_t(width) * Bytes; }
    // Memory rows for a height in pixels: 6 pixel rows of a block format are (6 + 3) / 4 = 2 block
    // rows.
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
    // D3DFMT_UNKNOWN and other codes without a row end here, and callers turn the null into a
    // refusal.
    return nullptr;
}
// The lookup for queries and for resources a program creates; the swap chain uses FindAnyFormat.
const Format9* FindFormat(D3DFORMAT format) {
    return hiddenFormats.count(format) != 0 ? nullptr : FindAnyFormat(format);
}

constexpr UINT MaxTextureSide = 16384;  // the pools keep sizes in 16 bits

// Every adapter reports the same caps; a test's hook sees which one is asked.
D3DCAPS9 AdapterCaps(UINT adapter = 0) {
    // Zeroed first, so an ability that is not named below reads as absent.
    D3DCAPS9 caps{};
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.AdapterOrdinal = adapter;
    caps.PrimitiveMiscCaps = D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_SEPARATEALPHABLEND;
    caps.TextureCaps = 0;
    caps.MaxTextureWidth = caps.MaxTextureHeight = MaxTextureSide;
    caps.MaxAnisotropy = 16;
    caps.MaxTextureBlendStages = 8;
    caps.MaxSimultaneousTextures = 8;
    // The same limit that Draw enforces on its primitive count.
    caps.MaxPrimitiveCount = 0xFFFFF;
    caps.MaxVertexIndex = 0xFFFFFF;
    caps.MaxStreams = 16;
    caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    // Matches the 256 float registers that the device keeps for the vertex stage.
    caps.MaxVertexShaderConst = 256;
    caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    // Matches the eight target slots of the device.
    caps.NumSimultaneousRTs = 8;
    caps.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                                 D3DPTFILTERCAPS_MAGFLINEAR;
    // Runs last, so that the hook's changes win over the values above.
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

// One 8-bit channel of a packed colour as 0 to 1. For 0x80FF0000 a shift of 16 gives 255 / 255 =
// 1.0 and a shift of 24 gives 128 / 255, about 0.502.
float Channel(DWORD colour, int shift) { return float((colour >> shift) & 0xFF) / 255.0f; }

// One image: a whole surface, or one level (and cube face) of a texture.
class Surface9 final : public Object9<IDirect3DSurface9> {
public:
    // A texture level passes its texture as the container and shares the texture's GL name. A
    // surface standing alone passes null, and its creator sets ownsName_ afterwards. The format
    // must not be null, as Pitch and the transfers read it.
    Surface9(Device9* device, IUnknownLike* container, const D3DSURFACE_DESC& desc, const Format9* format,
             GLuint name, GLenum target, UINT level, UINT face, bool lockable);
    ~Surface9() override;
    // References on a level count on its texture. Holding one level thus keeps the whole texture
    // alive, and the texture can delete its levels directly when its own count runs out.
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

    // False for system-memory surfaces and for a back buffer whose swap chain is gone.
    bool InGl() const { return name_ != 0; }
    // A managed surface needs no copy of its own: a device of this stand-in
    // never loses its GL objects, and the back end builds a lost device
    // anew and restores the images from their sources.
    bool InMemory() const {
        // True where memory_ stays between locks: pools outside the device, and dynamic textures,
        // which have a GL image as well. For the rest, bytes exist in memory only from a lock to
        // its unlock.
        return (desc_.Pool != D3DPOOL_DEFAULT && desc_.Pool != D3DPOOL_MANAGED) || dynamic_;
    }
    // Rows are tight: 5 pixels of D3DFMT_R5G6B5 make a pitch of 10 bytes. Code that copies rows
    // must use this pitch and not assume alignment to 4.
    size_t Pitch() const { return format_->RowBytes(desc_.Width); }
    size_t Size() const { return Pitch() * format_->Rows(desc_.Height); }
    // Memory rows into GL: `first` is the rectangle's first byte, rows
    // `pitch` bytes apart.
    void Upload(const RECT& rect, const uint8_t* first, size_t pitch);
    // Byte offset of a rectangle's first pixel (or block) in tight rows.
    size_t Offset(const RECT& rect) const {
        // In a DXT1 image 64 pixels wide a row of blocks takes 16 * 8 = 128 bytes, so a rectangle
        // starting at (8, 4) lies at 1 * 128 + 2 * 8 = 144. The block branch needs corners on the
        // 4x4 grid.
        return format_->Compressed ? size_t(rect.top / 4) * Pitch() + size_t(rect.left / 4) * format_->Bytes
                                   : size_t(rect.top) * Pitch() + size_t(rect.left) * format_->Bytes;
    }
    // Fills the vector with the whole image in tight rows; false when the surface has no GL image
    // of a kind that can be read.
    bool ReadBack(std::vector<uint8_t>& into);
    // Reads a locked rectangle of a GL surface into lockRows_, whose first
    // byte is the rectangle's first row at column 0.
    bool ReadBackRect(const RECT& rect);
    // Attaches the surface to a new framebuffer; 0 when it cannot be.
    GLuint Framebuffer();
    // Gives back what Framebuffer returned; 0 is accepted, so a caller can free without testing.
    void Free(GLuint framebuffer);

    // Counted only when holdsDevice_ is set. A texture level relies on its texture's reference,
    // and the back buffer is owned by the device's own chain.
    Device9* device_;
    IUnknownLike* container_;  // the texture this level belongs to, or null
    D3DSURFACE_DESC desc_;
    const Format9* format_;
    // Zero when there is no GL image. The name is shared with the texture for a level surface.
    GLuint name_;
    GLenum target_;
    // Mip level and cube face inside the GL texture; both are zero for a surface standing alone.
    UINT level_, face_;
    bool lockable_;
    // Set by TextureBase::Build after construction, before InMemory is first asked.
    bool dynamic_ = false;
    // Whether the destructor deletes the GL name. Levels leave it false, since their texture
    // deletes the shared one.
    bool ownsName_ = false;
    // Set together with an AddRef on the device; the destructor gives that reference back.
    bool holdsDevice_ = false;
    // The lasting copy where InMemory holds. For a compressed GL surface it is filled at the lock
    // and emptied at the unlock.
    std::vector<uint8_t> memory_;
    // The rows of a lock on a GL surface (compressed ones lock their whole
    // level in memory_): only the locked rows, so that a small lock of a
    // large surface neither takes nor fills the surface's size. They live
    // from the lock to the unlock: a capture of a large screen leaves no
    // copy of it behind.
    std::unique_ptr<uint8_t[]> lockRows_;
    // Tells the unlock which store the lock handed out: lockRows_ when true, memory_ when false.
    bool rowsLocked_ = false;
    bool locked_ = false;
    // The rectangle and flags of the lock, kept because the unlock is given neither.
    RECT lockRect_{};
    DWORD lockFlags_ = 0;
};

class Device9 final : public Object9<IDirect3DDevice9Ex> {
public:
    // Leaves the device without a swap chain; MakeBackBuffer has to succeed before any other
    // method is used.
    Device9(Direct3D9Impl* owner, GpuGl* gpu, bool ex, HWND__* handle, SDL_Window* window,
            const D3DPRESENT_PARAMETERS& parameters);
    ~Device9() override;
    // False when GL refuses the storage. The caller then releases the device, whose destructor
    // copes with the half-built state.
    bool MakeBackBuffer();
    GpuGl* gpu() const { return gpu_; }
    // Every GL call of the device goes through here, so that its work
    // reaches its own context even after a window drawn through another
    // context (a message box's) took the thread's GL meanwhile.
    const GlFunctions& gl() const { return KeepGpuGlCurrent(gpu_); }
    bool Ex() const { return ex_; }

    // The seam's fixed result comes first, and while it is set the device's own loss state does
    // not move on.
    HRESULT TestCooperativeLevel() override { return deviceLoss != S_OK ? deviceLoss : LossAnswer(this); }
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
        if (caps == nullptr) return D3DERR_INVALIDCALL;
        *caps = AdapterCaps();
        return S_OK;
    }
    // There is one implicit chain, index 0; the caller gets a reference of its own.
    HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** chain) override;
    HRESULT GetBackBuffer(UINT chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
    // Window drawing over the picture needs no mode here (the window is an
    // ordinary one); the switch is only seen.
    HRESULT SetDialogBoxMode(BOOL on) override {
        Seen("SetDialogBoxMode", 0, 0, DWORD(on));
        return S_OK;
    }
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
        // Scenes do not nest. The flag costs no GL work; its other use is that Present refuses
        // while a scene is open.
        if (inScene_) return D3DERR_INVALIDCALL;
        inScene_ = true;
        return S_OK;
    }
    HRESULT EndScene() override {
        if (!inScene_) return D3DERR_INVALIDCALL;
        Seen("EndScene");
        inScene_ = false;
        return S_OK;
    }
    HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, DWORD colour, float z, DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
        if (matrix == nullptr) return D3DERR_INVALIDCALL;
        Seen("SetTransform", state);
        // Kept under its state code whatever that is. A transform that was not set reads as
        // identity when a draw looks it up.
        transforms_[state] = *matrix;
        return S_OK;
    }
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override {
        if (viewport == nullptr) return D3DERR_INVALIDCALL;
        Seen("SetViewport", viewport->X, viewport->Y, viewport->Width);
        // Stored as given and sent to GL by the next draw; Clear also cuts its rectangles to it.
        viewport_ = *viewport;
        return S_OK;
    }
    HRESULT SetMaterial(const D3DMATERIAL9* material) override {
        if (material == nullptr) return D3DERR_INVALIDCALL;
        Seen("SetMaterial");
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
        Seen("SetLight", index);
        // Lights are kept sparsely, so the index may be any number. UploadLighting chooses among
        // the enabled ones at the draw.
        lights_[index] = *light;
        return S_OK;
    }
    HRESULT LightEnable(DWORD index, BOOL on) override {
        Seen("LightEnable", index, 0, DWORD(on));
        // An index enabled without SetLight is allowed; UploadLighting supplies the default light
        // for it.
        lightsOn_[index] = on != 0;
        return S_OK;
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        // renderStates_ has D3DRS_MAX entries, so this check keeps the index inside the array.
        if (state >= D3DRS_MAX) return D3DERR_INVALIDCALL;
        Seen("SetRenderState", 0, state, value);
        // The raw 32 bits are kept. States that hold a float, such as fog start or depth bias, are
        // turned back with FloatOf when used.
        renderStates_[state] = value;
        return S_OK;
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT SetTextureStageState(DWORD stage, DWORD type, DWORD value) override {
        // The bounds are those of stageStates_, 8 stages of 33 states.
        if (stage >= 8 || type >= 33) return D3DERR_INVALIDCALL;
        Seen("SetTextureStageState", stage, type, value);
        stageStates_[stage][type] = value;
        return S_OK;
    }
    HRESULT SetSamplerState(DWORD sampler, DWORD type, DWORD value) override {
        // The vertex stage's samplers are kept; nothing in the GL path reads them.
        if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler < D3DVERTEXTEXTURESAMPLER0 + 4 && type < 14) {
            Seen("SetSamplerState", sampler, type, value);
            vertexSamplerStates_[sampler - D3DVERTEXTEXTURESAMPLER0][type] = value;
            return S_OK;
        }
        if (sampler >= 16 || type >= 14) return D3DERR_INVALIDCALL;
        Seen("SetSamplerState", sampler, type, value);
        // A value that is already set marks nothing, so repeating a state costs no GL calls.
        // ApplyState clears the bits once it has sent the samplers.
        if (samplerStates_[sampler][type] != value) samplersChanged_ |= 1u << sampler;
        samplerStates_[sampler][type] = value;
        return S_OK;
    }
    HRESULT SetScissorRect(const RECT* rect) override {
        if (rect == nullptr) return D3DERR_INVALIDCALL;
        Seen("SetScissorRect", DWORD(rect->left), DWORD(rect->top), DWORD(rect->right));
        // Kept even while the scissor test is off; a draw uses it when D3DRS_SCISSORTESTENABLE is
        // set.
        scissor_ = *rect;
        return S_OK;
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, UINT minIndex, UINT vertexCount,
                                 UINT startIndex, UINT count) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT count,
                                   const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                   UINT stride) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    // A format code replaces a declaration, and a declaration the code.
    HRESULT SetFVF(DWORD fvf) override {
        Seen("SetFVF", 0, 0, fvf);
        fvf_ = fvf;
        // Only a non-zero code drops the declaration; SetFVF(0) leaves the bound one in place.
        if (fvf != 0) Rebind(declaration_, static_cast<IDirect3DVertexDeclaration9*>(nullptr));
        return S_OK;
    }
    HRESULT CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override {
        // The last argument is the block's number in blocks_ and in the dirty ranges: 0 to 2 are
        // vertex floats, ints and bools, 3 to 5 the same for pixels. A float or int register has
        // four components, hence the factor of 4.
        return Constants(vsFloat_, 256, start, data, uint64_t{count} * 4, 0);
    }
    HRESULT SetVertexShaderConstantI(UINT start, const int* data, UINT count) override {
        return Constants(vsInt_, 16, start, data, uint64_t{count} * 4, 1);
    }
    HRESULT SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) override {
        // A bool register holds one value, so the count is not multiplied.
        return Constants(vsBool_, 16, start, data, uint64_t{count}, 2);
    }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override;
    HRESULT CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override {
        // The pixel stage has 224 float registers where the vertex stage has 256.
        return Constants(psFloat_, 224, start, data, uint64_t{count} * 4, 3);
    }
    HRESULT SetPixelShaderConstantI(UINT start, const int* data, UINT count) override {
        return Constants(psInt_, 16, start, data, uint64_t{count} * 4, 4);
    }
    HRESULT SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) override {
        return Constants(psBool_, 16, start, data, uint64_t{count}, 5);
    }
    HRESULT SetMaximumFrameLatency(UINT latency) override {
        // The call belongs to the Ex interface, so a plain device refuses it. The number is
        // recorded and nothing is timed by it.
        if (!ex_) return D3DERR_INVALIDCALL;
        frameLatency_ = latency;
        return S_OK;
    }

    // Releases a binding held on the object (textures, buffers, declaration).
    template <class T>
    static void Rebind(T*& slot, T* object) {
        // Takes the new reference before it drops the old one. With the order reversed, binding
        // the object that is already bound could destroy it when the slot held the last reference.
        if (object != nullptr) object->AddRef();
        if (slot != nullptr) slot->Release();
        slot = object;
    }

    // Reads registers back from the GL buffers, so the caller sees what a draw would get.
    bool ReadConstants(int stage, char kind, UINT start, UINT count, void* out);
    // Drops the bound shaders through their setters, so the hook sees those calls too.
    void ReleaseShaders();
    void ReleaseDrawObjects();
    UINT DrawCount() const { return drawCount_; }

private:
    // Copies values into one register file and widens that block's dirty range. The array's length
    // divided by the register count gives the components per register, for example 1024 / 256 = 4
    // floats.
    template <class T, size_t N>
    // values: the count of values (registers times their width), worked out
    // in 64 bits so that a register count past the file cannot wrap to a
    // small one.
    HRESULT Constants(T (&into)[N], UINT registers, UINT start, const T* data, uint64_t values, int block) {
        const UINT width = N / registers;
        // The room left decides, and a write that does not fit is refused whole. With 256
        // registers, a start of 250 and 10 registers make 40 values against (256 - 250) * 4 = 24.
        if (data == nullptr || start >= registers || values > uint64_t{registers - start} * width)
            return D3DERR_INVALIDCALL;
        std::copy(data, data + values, into + size_t(start) * width);
        // A count of zero succeeds without touching the dirty range.
        if (values == 0) return S_OK;
        // Registers to send at the next draw.
        const UINT last = start + UINT((values + width - 1) / width);
        // Each block has one span, not a list: after writes to register 3 and register 200 the
        // next draw sends 3 to 200. The registers between are sent again with the values they
        // already have.
        dirtyLow_[block] = std::min(dirtyLow_[block], start);
        dirtyHigh_[block] = std::max(dirtyHigh_[block], last);
        return S_OK;
    }
    // Vertex streams of one draw: GL buffer, offset and stride per stream.
    struct Streams {
        // Zero marks a stream the draw does not supply; attributes that read from it are left
        // disabled.
        GLuint Buffer[16] = {};
        GLintptr Offset[16] = {};
        GLsizei Stride[16] = {};
    };
    // The following are the steps of a draw, called from Draw. MakeDrawObjects has to come first,
    // because the others use the vertex array and the buffers it makes.
    bool MakeDrawObjects();
    void UploadConstants();
    GLuint Targets();
    bool Inputs(const Streams& streams, GLuint vertexProgramShape);
    void ApplyState();
    bool FloatTargets() const;
    void BindTextures();
    GLuint FixedProgram(bool pixel, bool flat);
    void UploadLighting(bool lit, const D3DMATRIX& worldView, const std::vector<D3DVERTEXELEMENT9>& elements);
    HRESULT Draw(D3DPRIMITIVETYPE type, UINT count, const Streams& streams, GLuint indexBuffer, GLenum indexType,
                 GLintptr indexOffset, GLint baseVertex);
    GLuint Scratch(int slot, const void* data, size_t size);
    HRESULT NewSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage, UINT samples,
                       bool lockable, IDirect3DSurface9** surface);

    // A counted reference, released last in the destructor because the owner closes the GL context
    // when it goes.
    Direct3D9Impl* owner_;
    GpuGl* gpu_;
    bool ex_;
    HWND__* handle_;
    SDL_Window* window_;
    // As completed by Make: sizes, format and window are filled in.
    D3DPRESENT_PARAMETERS parameters_;
    // Owns one reference. It is set before the buffer is made, so the destructor also releases a
    // chain whose buffer failed.
    class SwapChain9* chain_ = nullptr;
    // Each bound target is counted. Slot 0 stays filled from MakeBackBuffer until the destructor,
    // as SetRenderTarget refuses null there.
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
    // Indexed by the D3DRS code and holding raw 32-bit values.
    DWORD renderStates_[D3DRS_MAX] = {};
    DWORD stageStates_[8][33] = {};
    DWORD samplerStates_[16][14] = {};
    DWORD vertexSamplerStates_[4][14] = {};
    float vsFloat_[256 * 4] = {}, psFloat_[224 * 4] = {};
    int vsInt_[16 * 4] = {}, psInt_[16 * 4] = {};
    BOOL vsBool_[16] = {}, psBool_[16] = {};
    // The vertex format code, or 0 while a declaration is in force. Inputs looks at the
    // declaration first.
    DWORD fvf_ = 0;
    // Bytes to the first vertex and from one vertex to the next, for each stream.
    UINT streamOffset_[16] = {}, streamStride_[16] = {};
    class VertexShader9* vertexShader_ = nullptr;
    class PixelShader9* pixelShader_ = nullptr;
    // GL objects of drawing: vertex array, pipeline, constant buffers (vertex
    // float, int, bool, pixel float, int, bool, fixed-function block),
    // samplers, the framebuffer of the bound targets, scratch buffers for
    // memory vertices and indices, the fixed-function programs.
    GLuint vao_ = 0, pipeline_ = 0, fbo_ = 0;
    // The index of a buffer here is also its binding point in the shaders, 0 to 6.
    GLuint blocks_[7] = {};
    GLuint samplers_[16] = {};
    // Slots 0 to 15 stand in for the vertex streams and slot 16 for the indices.
    GLuint scratch_[17] = {};
    // One program serves all fixed-function vertices; its uniform blocks choose between the cases.
    GLuint fixedVertex_ = 0;
    GLuint lightBlock_ = 0;  // the fixed-function lighting block (binding 7)
    // Whether the block's lighting switch may be on, so that an unlit draw has to clear it.
    bool lightBlockLit_ = true;
    // Fixed-function pixel programs by their source (many stage states make
    // the same program), least recently used dropped past a cap; the states
    // of the last lookup and its program, for draws that change nothing.
    struct FixedPixel {
        // Owned by the map entry; deleted when the entry is dropped or the drawing objects are
        // released.
        GLuint Program;
        uint64_t LastUse;
    };
    std::map<std::string, FixedPixel> fixedPixels_;
    // A running number stamped into LastUse at each lookup in the map. The smallest stamp marks
    // the program that was unused longest.
    uint64_t fixedPixelUses_ = 0;
    // The raw stage states, texture mask and shade letter of the last lookup. An equal string
    // answers the next one without building the shader source.
    std::string lastFixedStates_;
    GLuint lastFixedPixel_ = 0;
    // Set when a colour target or the depth surface really changes; makes Targets build the
    // framebuffer again.
    bool targetsChanged_ = true;
    // One bit for each sampler. All 16 start set, so the first draw sends every sampler.
    UINT samplersChanged_ = 0xFFFF;
    uint8_t samplerShapes_[16] = {};  // SamplerShapeOf the texture each sampler was last sent for
    // Registers changed since the last upload, from low up to but not including high, by block.
    // They start as the full files because the GL buffers are made without contents.
    UINT dirtyLow_[6] = {0, 0, 0, 0, 0, 0}, dirtyHigh_[6] = {256, 16, 16, 224, 16, 16};
    UINT drawCount_ = 0;
    UINT frameLatency_ = 3;
    bool inScene_ = false;
    // Whether this device put the window into full screen, and so has to take it out again.
    bool fullScreen_ = false;
};

class Direct3D9Impl final : public Object9<IDirect3D9Ex> {
public:
    // Takes over the GL context that MakeDirect3D opened; the destructor closes it. Devices hold a
    // reference on this object, so the context outlives them.
    Direct3D9Impl(GpuGl* gpu, bool ex) : gpu_(gpu), ex_(ex) {}
    ~Direct3D9Impl() override { CloseGpuGl(gpu_); }
    GpuGl* gpu() const { return gpu_; }

    // At least one, so adapter 0 exists even when no display is counted.
    UINT GetAdapterCount() override { return std::max(1, GetDisplayCount()); }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) override {
        if (identifier == nullptr || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
        *identifier = {};
        // The structure was zeroed and each copy leaves the last byte alone, so a long renderer
        // name is cut short but still ends in a zero byte.
        std::strncpy(identifier->Driver, "vodov-opengl", sizeof identifier->Driver - 1);
        // The context has to be current for GetString, which may also return null; a plain name is
        // used then.
        const char* renderer = reinterpret_cast<const char*>(KeepGpuGlCurrent(gpu_).GetString(GL_RENDERER));
        std::strncpy(identifier->Description, renderer != nullptr ? renderer : "OpenGL",
                     sizeof identifier->Description - 1);
        std::strncpy(identifier->DeviceName, "\\\\.\\DISPLAY1", sizeof identifier->DeviceName - 1);
        return S_OK;
    }
    // Display modes are 32-bit only.
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
        DisplayInfo info;
        // An adapter whose display cannot be read has no modes, just like any other pixel format.
        if (format != D3DFMT_X8R8G8B8 || !GetDisplayInfo(int(adapter), &info)) return 0;
        return UINT(info.Modes.size());
    }
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
        if (mode == nullptr || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
        DisplayInfo info;
        *mode = {640, 480, 60, D3DFMT_X8R8G8B8};
        // Without display data the answer stays 640 by 480 at 60 Hz, so the call still succeeds
        // for a valid adapter.
        if (GetDisplayInfo(int(adapter), &info)) {
            mode->Width = UINT(info.Bounds.right - info.Bounds.left);
            mode->Height = UINT(info.Bounds.bottom - info.Bounds.top);
            // A display that reports no refresh rate is given 60.
            mode->RefreshRate = UINT(info.RefreshRate > 0 ? info.RefreshRate : 60);
        }
        return S_OK;
    }
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE resource,
                              D3DFORMAT format) override {
        if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
        const Format9* f = FindFormat(format);
        if (f == nullptr) return D3DERR_NOTAVAILABLE;
        // Depth formats exist as plain surfaces only: asked for as a texture, or below without the
        // depth usage, they are refused.
        if ((usage & D3DUSAGE_DEPTHSTENCIL) != 0)
            return (f->Uses & UseDepth) != 0 && resource == D3DRTYPE_SURFACE ? S_OK : D3DERR_NOTAVAILABLE;
        if ((f->Uses & UseDepth) != 0) return D3DERR_NOTAVAILABLE;
        // A luminance or compressed format passes as a texture and fails here when it is wanted as
        // a target.
        if ((usage & D3DUSAGE_RENDERTARGET) != 0 && (f->Uses & UseTarget) == 0) return D3DERR_NOTAVAILABLE;
        return S_OK;
    }
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT format, BOOL,
                                       D3DMULTISAMPLE_TYPE samples, DWORD* qualityLevels) override {
        // Cleared before any check, so each refusal leaves zero levels behind.
        if (qualityLevels != nullptr) *qualityLevels = 0;
        if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
        const Format9* f = FindFormat(format);
        // Multisampling applies to colour targets and depth surfaces; compressed formats and
        // texture-only formats have none.
        if (f == nullptr || f->Compressed || (f->Uses & (UseTarget | UseDepth)) == 0) return D3DERR_NOTAVAILABLE;
        DWORD levels = 1;
        if (samples == D3DMULTISAMPLE_NONMASKABLE) {
            // A format set to no levels has no multisampling of any kind.
            auto found = multiSampleQualities.find(format);
            if (found != multiSampleQualities.end() && found->second == 0) return D3DERR_NOTAVAILABLE;
        }
        // Two and four samples are the counts on offer, and the seam may change their number of
        // levels. Three, or five and more, fall to the refusal below.
        if (samples == 2 || samples == 4) {
            auto found = multiSampleQualities.find(format);
            if (found != multiSampleQualities.end()) levels = found->second;
        } else if (samples != D3DMULTISAMPLE_NONE && samples != D3DMULTISAMPLE_NONMASKABLE) {
            return D3DERR_NOTAVAILABLE;
        }
        // Reached with zero when the seam's entry for a 2 or 4 sample request is zero.
        if (levels == 0) return D3DERR_NOTAVAILABLE;
        if (qualityLevels != nullptr) *qualityLevels = levels;
        return S_OK;
    }
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT target,
                                   D3DFORMAT depth) override {
        if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
        const Format9* t = FindFormat(target);
        const Format9* d = FindFormat(depth);
        // Any known target goes with any known depth format; what is checked is that each has its
        // proper use.
        if (t == nullptr || d == nullptr || (t->Uses & UseTarget) == 0 || (d->Uses & UseDepth) == 0)
            return D3DERR_NOTAVAILABLE;
        return S_OK;
    }
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE, D3DCAPS9* caps) override {
        if (caps == nullptr || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
        *caps = AdapterCaps(adapter);
        return S_OK;
    }
    HMONITOR__* GetAdapterMonitor(UINT adapter) override {
        if (adapter >= GetAdapterCount()) return nullptr;
        // Not a handle of the window system but the adapter's number plus one, so that adapter 0
        // does not look like null.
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
        // A plain interface object has this method as well, but it must not make Ex devices.
        if (!ex_) return D3DERR_INVALIDCALL;
        if (exDeviceRefused) return D3DERR_NOTAVAILABLE;
        // Full screen needs its mode, a window must not have one.
        if (parameters != nullptr && (parameters->Windowed != 0) != (fullScreenMode == nullptr))
            return D3DERR_INVALIDCALL;
        Device9* made = nullptr;
        // Passes true, so the device refuses managed textures and buffers and accepts
        // SetMaximumFrameLatency.
        HRESULT result = Make(adapter, type, focus, behaviour, parameters, true, &made);
        *device = made;
        return result;
    }

private:
    HRESULT Make(UINT adapter, D3DDEVTYPE type, HWND__* focus, DWORD behaviour, D3DPRESENT_PARAMETERS* parameters,
                 bool ex, Device9** device) {
        *device = nullptr;
        // Software and reference devices are refused: the work goes to GL, which is reported as
        // the hardware device.
        if (parameters == nullptr || adapter >= GetAdapterCount() || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
        const DWORD processing = behaviour & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                              D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING);
        // Exactly one processing bit must be set. Clearing the lowest set bit leaves something
        // only when there were two: 0x60 & 0x5F is 0x40, which is refused, while 0x40 & 0x3F is 0.
        if (processing == 0 || (processing & (processing - 1)) != 0) return D3DERR_INVALIDCALL;
        if (refusedBehaviour != 0 && (behaviour & refusedBehaviour) != 0) return D3DERR_NOTAVAILABLE;
        // The focus window serves when the parameters name no device window.
        HWND__* handle = parameters->hDeviceWindow != nullptr ? parameters->hDeviceWindow : focus;
        SDL_Window* window = SdlWindowOf(handle);
        // SDL can attach a GL context only to a window created with its OpenGL flag.
        if (window == nullptr || (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) return D3DERR_INVALIDCALL;
        // Works on a copy, so the caller's parameters change only after the device has been made.
        D3DPRESENT_PARAMETERS kept = *parameters;
        // An unknown format takes the default for a window alone; in full screen it runs into the
        // refusal in the switch.
        if (kept.BackBufferFormat == D3DFMT_UNKNOWN && kept.Windowed) kept.BackBufferFormat = D3DFMT_X8R8G8B8;
        switch (kept.BackBufferFormat) {
        case D3DFMT_X8R8G8B8:
        case D3DFMT_A8R8G8B8:
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5: break;
        default: return D3DERR_NOTAVAILABLE;
        }
        if (FindAnyFormat(kept.BackBufferFormat) == nullptr) return D3DERR_NOTAVAILABLE;
        // The count of back buffers is checked though one is made. The buffer itself is
        // single-sampled, so real sample counts are refused here.
        if (kept.BackBufferCount > 3 || kept.MultiSampleType > D3DMULTISAMPLE_NONMASKABLE) return D3DERR_INVALIDCALL;
        // A zero side is taken from the window and raised to 1 when the window reports nothing; a
        // side the caller gave is kept.
        if (kept.BackBufferWidth == 0 || kept.BackBufferHeight == 0) {
            int w = 0, h = 0;
            SDL_GetWindowSize(window, &w, &h);
            if (kept.BackBufferWidth == 0) kept.BackBufferWidth = UINT(std::max(w, 1));
            if (kept.BackBufferHeight == 0) kept.BackBufferHeight = UINT(std::max(h, 1));
        }
        if (kept.BackBufferWidth > MaxTextureSide || kept.BackBufferHeight > MaxTextureSide) return D3DERR_INVALIDCALL;
        // The completed value is reported back to the caller, as Direct3D 9 does for zero.
        if (kept.BackBufferCount == 0) kept.BackBufferCount = 1;
        kept.hDeviceWindow = handle;
        // The device takes its own reference on this object in its constructor.
        auto* made = new Device9(this, gpu_, ex, handle, window, kept);
        if (!made->MakeBackBuffer()) {
            // Runs the destructor of the unfinished device, which gives back the reference on this
            // object and leaves full screen again.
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
    // The reference keeps the device, and so its GL context, alive until the texture name has been
    // deleted.
    TextureBase(Device9* device, GLenum target) : device_(device), target_(target) { device_->AddRef(); }
    ~TextureBase() override {
        // Deleted, not released: a level's Release would count on this texture, which is just
        // being destroyed.
        for (Surface9* s : levels_) delete s;
        // Has to come before the device is released, as that may be its last reference.
        if (name_ != 0) device_->gl().DeleteTextures(1, &name_);
        device_->Release();
    }
    DWORD GetLevelCount() override { return levelCount_; }
    // Builds storage and level surfaces; false when GL refuses.
    bool Build(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, const Format9* format, D3DPOOL pool,
               UINT faces) {
        UINT full = 1;
        // Counts the full mip chain by halving the longer side. For 64 by 16 that is 64, 32, 16,
        // 8, 4, 2, 1, so 7 levels.
        for (UINT w = std::max(width, height); w > 1; w >>= 1) ++full;
        // Zero asks for the full chain, and a request beyond it is cut, so a 64 by 16 texture
        // asked for 10 levels gets 7.
        levelCount_ = levels == 0 ? full : std::min(levels, full);
        const GlFunctions& gl = device_->gl();
        // Other pools get no GL texture: name_ stays 0 and the levels live in memory.
        if (pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED) {
            // Reads away an older error, so that the check below speaks about this texture.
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
            // Keeps sampling inside the levels that have storage.
            gl.TextureParameteri(name_, GL_TEXTURE_MAX_LEVEL, GLint(levelCount_ - 1));
            // The name is not deleted here; the caller releases the texture and the destructor
            // does it.
            if (gl.GetError() != GL_NO_ERROR) return false;
        }
        // A volume has no level surfaces; VolumeTexture9 keeps its levels itself once Keep has
        // run.
        if (target_ == GL_TEXTURE_3D) return true;
        // Faces outside, levels inside: Level and ViewOf compute their indices from this order.
        for (UINT face = 0; face < faces; ++face) {
            for (UINT level = 0; level < levelCount_; ++level) {
                D3DSURFACE_DESC d{};
                d.Format = format->Format;
                d.Type = D3DRTYPE_SURFACE;
                d.Usage = usage;
                d.Pool = pool;
                // A side stops at 1 while the other goes on halving: level 5 of 64 by 16 is 2 by
                // 1, since 16 >> 5 is 0.
                d.Width = std::max<UINT>(1, width >> level);
                d.Height = std::max<UINT>(1, height >> level);
                // Passes this texture as the container. Levels can be locked outside the default
                // pool and, inside it, when the texture is dynamic.
                auto* s = new Surface9(device_, this, d, format, name_, target_, level, face,
                                       pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0);
                s->dynamic_ = (usage & D3DUSAGE_DYNAMIC) != 0;
                // Zeroed, so a level that was not written reads and uploads as zeros.
                if (s->InMemory()) s->memory_.assign(s->Size(), 0);
                levels_.push_back(s);
            }
        }
        return true;
    }
    Surface9* Level(UINT face, UINT level) {
        // Face 2, level 1 of a cube with 3 levels is entry 2 * 3 + 1 = 7. The level is checked by
        // itself, since a level past the end would otherwise land in the next face.
        size_t index = size_t(face) * levelCount_ + level;
        return level < levelCount_ && index < levels_.size() ? levels_[index] : nullptr;
    }
    GLuint Name() const { return name_; }
    // Found from the surfaces, so a volume, which has none, answers 0.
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
        // A level out of range leaves the caller's pointer null besides returning the error.
        if (*surface == nullptr) return D3DERR_INVALIDCALL;
        (*surface)->AddRef();
        return S_OK;
    }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
        Surface9* s = Level(0, level);
        // A lock through the texture is the level surface's own lock, so each level has its own
        // and they share rules with surfaces.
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
        // A face or level out of range has set the caller's pointer to null by now.
        if (*surface == nullptr) return D3DERR_INVALIDCALL;
        (*surface)->AddRef();
        return S_OK;
    }
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                     DWORD flags) override {
        // Any other face number becomes a null surface and is refused in the next line.
        Surface9* s = face < 6 ? Level(face, level) : nullptr;
        return s == nullptr ? D3DERR_INVALIDCALL : s->LockRect(locked, rect, flags);
    }
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override {
        Surface9* s = face < 6 ? Level(face, level) : nullptr;
        return s == nullptr ? D3DERR_INVALIDCALL : s->UnlockRect();
    }
};

// Levels of a volume live in memory (system memory and dynamic textures) and
// in GL (default pool); a lock hands out tight rows and slices of the whole
// level, and the unlock sends the whole level.
class VolumeTexture9 final : public TextureBase<IDirect3DVolumeTexture9> {
public:
    using TextureBase::TextureBase;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
    // Has to follow a successful Build, which sets levelCount_. Fills in the shape that the other
    // methods read.
    void Keep(UINT width, UINT height, UINT depth, const Format9* format, D3DPOOL pool, DWORD usage) {
        width_ = width, height_ = height, depth_ = depth, format_ = format, pool_ = pool;
        memory_.resize(levelCount_);
        // A level gets memory only where it may be locked; an empty vector makes LockBox refuse
        // the level.
        if (pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0)
            for (UINT l = 0; l < levelCount_; ++l) memory_[l].assign(LevelBytes(l), 0);
    }
    // The same halving as for surfaces, stopping at 1; it serves all three directions.
    UINT Side(UINT size, UINT level) const { return std::max<UINT>(1, size >> level); }
    size_t LevelBytes(UINT level) const {
        // Widened before the first product, as a large volume passes 32 bits: 2048 * 2048 * 2048
        // texels of 4 bytes are 32 GiB.
        return size_t(Side(width_, level)) * Side(height_, level) * Side(depth_, level) * format_->Bytes;
    }
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD) override {
        // One lock for the whole volume at a time, whichever level it is on.
        if (locked == nullptr || level >= levelCount_ || locked_ || memory_[level].empty()) return D3DERR_INVALIDCALL;
        const UINT w = Side(width_, level), h = Side(height_, level), d = Side(depth_, level);
        const D3DBOX b = box != nullptr ? *box : D3DBOX{0, 0, w, h, 0, d};
        // The box is half open, so Right may equal the width, and an empty or reversed box is
        // refused.
        if (b.Left >= b.Right || b.Top >= b.Bottom || b.Front >= b.Back || b.Right > w || b.Bottom > h || b.Back > d)
            return D3DERR_INVALIDCALL;
        // The pitches are those of the full level even when a smaller box is locked.
        locked->RowPitch = int32_t(w * format_->Bytes);
        locked->SlicePitch = int32_t(size_t(w) * h * format_->Bytes);
        // The address of the box's first texel. In a level 8 by 4 with 4-byte texels the slice
        // pitch is 128 and the row pitch 32, so front 1, top 2, left 3 lies at 128 + 64 + 12 =
        // 204.
        locked->pBits = memory_[level].data() + size_t(b.Front) * size_t(locked->SlicePitch) +
                        size_t(b.Top) * size_t(locked->RowPitch) + size_t(b.Left) * format_->Bytes;
        locked_ = true;
        lockedLevel_ = level;
        return S_OK;
    }
    HRESULT UnlockBox(UINT level) override {
        // The unlock has to name the level that was locked; another one is refused and the lock
        // stays.
        if (!locked_ || level != lockedLevel_) return D3DERR_INVALIDCALL;
        locked_ = false;
        if (name_ != 0) Send(level, memory_[level].data());
        return S_OK;
    }
    void Send(UINT level, const uint8_t* data) {
        const GlFunctions& gl = device_->gl();
        // Whole slices of tight rows, whatever an earlier upload left set.
        gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        gl.PixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
        gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        gl.PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        gl.PixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
        // Rows are tight, and GL's default of 4 would look for padding: three one-byte texels make
        // a row of 3 bytes, not 4.
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.TextureSubImage3D(name_, GLint(level), 0, 0, 0, GLsizei(Side(width_, level)), GLsizei(Side(height_, level)),
                             GLsizei(Side(depth_, level)), format_->Transfer, format_->Type, data);
        // Back to GL's default, which code uploading after this may count on.
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    // Copies every level of a system-memory volume of the same shape.
    HRESULT UpdateFrom(VolumeTexture9* source) {
        // Formats compare as pointers into the one table. The source may have more levels than
        // this volume; the surplus is ignored.
        if (source->pool_ != D3DPOOL_SYSTEMMEM || pool_ != D3DPOOL_DEFAULT || name_ == 0 ||
            source->format_ != format_ || source->width_ != width_ || source->height_ != height_ ||
            source->depth_ != depth_ || source->levelCount_ < levelCount_)
            return D3DERR_INVALIDCALL;
        for (UINT l = 0; l < levelCount_; ++l) Send(l, source->memory_[l].data());
        return S_OK;
    }
    // One texel of level 0 read back from GL (the test seam).
    bool ReadTexel(UINT x, UINT y, UINT z, void* out, size_t bytes) {
        // The buffer has to hold one whole texel of this format, so a 4-byte buffer cannot take an
        // 8-byte texel.
        if (name_ == 0 || x >= width_ || y >= height_ || z >= depth_ || bytes < format_->Bytes) return false;
        const GlFunctions& gl = device_->gl();
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.GetTextureSubImage(name_, 0, GLint(x), GLint(y), GLint(z), 1, 1, 1, format_->Transfer, format_->Type,
                              GLsizei(bytes), out);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
        return true;
    }

private:
    UINT width_ = 0, height_ = 0, depth_ = 0;
    const Format9* format_ = nullptr;
    D3DPOOL pool_ = D3DPOOL_DEFAULT;
    std::vector<std::vector<uint8_t>> memory_;
    bool locked_ = false;
    UINT lockedLevel_ = 0;
};

// A plain cast without a check: the surface has to be one made here. Null stays null, and callers
// test for it.
Surface9* SurfaceOf(IDirect3DSurface9* surface) { return static_cast<Surface9*>(surface); }

// Texture and level surfaces of either plain or cube kind.
struct TextureView {
    // Stays 0 for a texture that lives in system memory only.
    GLuint Name = 0;
    UINT Faces = 0, Levels = 0;
    // Borrowed pointers, face after face with the levels of each together; valid while the texture
    // is.
    std::vector<Surface9*> Surfaces;
};
TextureView ViewOf(IDirect3DBaseTexture9* texture) {
    TextureView v;
    // Generic, as the two texture kinds are separate instances of the base template and share no
    // type that has these methods.
    auto take = [&](auto* t) {
        v.Name = t->Name();
        v.Faces = t->Faces();
        v.Levels = t->GetLevelCount();
        for (UINT f = 0; f < v.Faces; ++f)
            for (UINT l = 0; l < v.Levels; ++l) v.Surfaces.push_back(t->Level(f, l));
    };
    // Null gives the empty view, and so does a volume texture, which matches neither test below.
    if (texture == nullptr) return v;
    if (texture->GetType() == D3DRTYPE_TEXTURE) take(static_cast<Texture9*>(texture));
    if (texture->GetType() == D3DRTYPE_CUBETEXTURE) take(static_cast<CubeTexture9*>(texture));
    return v;
}

// ---- Buffers.
template <class Interface>
class Buffer9 final : public Object9<Interface> {
public:
    // The memory copy exists for each pool and is what a lock hands out. Outside system memory a
    // GL buffer is added, and an unlock brings it up to date.
    Buffer9(Device9* device, D3DRESOURCETYPE type, UINT length, D3DPOOL pool)
        : device_(device), type_(type), memory_(length, 0) {
        device_->AddRef();
        // A system-memory buffer keeps the name 0, which sends draws through a scratch buffer.
        if (pool != D3DPOOL_SYSTEMMEM) {
            device_->gl().CreateBuffers(1, &name_);
            device_->gl().NamedBufferData(name_, GLsizeiptr(length), nullptr, GL_DYNAMIC_DRAW);
        }
    }
    ~Buffer9() override {
        // Before the device is released, since the context may go with it.
        if (name_ != 0) device_->gl().DeleteBuffers(1, &name_);
        device_->Release();
    }
    D3DRESOURCETYPE GetType() override { return type_; }
    GLuint Name() const { return name_; }
    const std::vector<uint8_t>& Memory() const { return memory_; }
    // Set by CreateIndexBuffer; vertex buffers leave it unknown.
    D3DFORMAT IndexFormat = D3DFMT_UNKNOWN;
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
        if (data == nullptr) return D3DERR_INVALIDCALL;
        *data = nullptr;
        // One lock at a time. An offset equal to the length passes and gives a lock of zero bytes
        // when the size is 0.
        if (locked_ || offset > memory_.size()) return D3DERR_INVALIDCALL;
        // Zero means from the offset to the end.
        if (size == 0) size = UINT(memory_.size() - offset);
        // Written as a subtraction, which cannot wrap after the check above. In a buffer of 100
        // bytes, offset 60 leaves 40, so a size of 50 is refused.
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
        // Sends the locked range alone and skips it for a read-only lock, so changes made under
        // such a lock do not reach GL.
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
    // The elements include the end marker, which CreateVertexDeclaration insists on; loops over
    // them stop there.
    Declaration9(Device9* device, std::vector<D3DVERTEXELEMENT9> elements)
        : device_(device), elements_(std::move(elements)) {
        device_->AddRef();
    }
    ~Declaration9() override { device_->Release(); }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override {
        if (count == nullptr) return D3DERR_INVALIDCALL;
        // With no array given the caller learns just the count, end marker included, and can make
        // room for a second call.
        if (elements != nullptr) std::copy(elements_.begin(), elements_.end(), elements);
        *count = UINT(elements_.size());
        return S_OK;
    }
    const std::vector<D3DVERTEXELEMENT9>& Elements() const { return elements_; }

private:
    Device9* device_;
    std::vector<D3DVERTEXELEMENT9> elements_;
};

// ---- The implicit swap chain: one back buffer, presented into the window.
class SwapChain9 final : public Object9<IDirect3DSwapChain9> {
public:
    // Keeps the device without a reference: the device owns the chain, and a count in both
    // directions would keep both alive.
    SwapChain9(Device9* device, SDL_Window* window, const D3DPRESENT_PARAMETERS& parameters)
        : device_(device), window_(window), parameters_(parameters) {
        // Looking the window up creates an empty list, and its presence is what lets
        // KeepD3D9WindowFill accept fills.
        keptWindowFills[parameters_.hDeviceWindow];
    }
    ~SwapChain9() override {
        // Fills still waiting are dropped with the list.
        keptWindowFills.erase(parameters_.hDeviceWindow);
        if (buffer_ != nullptr) {
            // A reference kept past the device finds a buffer without storage.
            if (buffer_->ownsName_ && buffer_->name_ != 0) device_->gl().DeleteTextures(1, &buffer_->name_);
            // Makes the surface report no GL image and stops its own destructor from deleting the
            // name a second time.
            buffer_->name_ = 0;
            // Drops the chain's own reference; the surface may live on if the program holds one.
            buffer_->Release();
        }
    }
    bool MakeBuffer() {
        // A hidden format still works here, since hiding concerns resources and not the display's
        // format.
        const Format9* format = FindAnyFormat(parameters_.BackBufferFormat);
        if (format == nullptr) return false;
        const GlFunctions& gl = device_->gl();
        GLuint name = 0;
        // Clears an older error before the storage is made, so the check below is about this
        // buffer.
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
        // Made without a reference on the device, because the device holds this surface through
        // the chain and as its first target.
        buffer_ = new Surface9(device_, nullptr, d, format, name, GL_TEXTURE_2D, 0, 0,
                               (parameters_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0);
        // The chain hands the name over to the surface; its destructor and the chain's agree
        // through this flag who deletes it.
        buffer_->ownsName_ = true;
        return true;
    }
    Surface9* Buffer() const { return buffer_; }
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override {
        if (surface == nullptr) return D3DERR_INVALIDCALL;
        *surface = nullptr;
        // There is one buffer whatever count was asked for, and no stereo pair.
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
        return PresentToWindow(source, destination);
    }

private:
    HRESULT PresentToWindow(const RECT* source, const RECT* destination);

    Device9* device_;
    SDL_Window* window_;
    D3DPRESENT_PARAMETERS parameters_;
    Surface9* buffer_ = nullptr;
};

// The window gets the source rectangle of the back buffer in its
// destination rectangle (nearest at equal sizes, linear otherwise); the rest
// of the window is black, since a GL window keeps nothing between swaps, and
// the Gdi fills kept since the last present go on top of that.
HRESULT SwapChain9::PresentToWindow(const RECT* source, const RECT* destination) {
    // A lost device refuses before anything is touched, so the waiting fills stay for a later
    // present.
    if (deviceLoss != S_OK || IsLost(device_)) return D3DERR_DEVICELOST;
    GpuGl* gpu = device_->gpu();
    const GlFunctions& gl = device_->gl();
    const GLint w = GLint(parameters_.BackBufferWidth), h = GLint(parameters_.BackBufferHeight);
    // Takes the whole back buffer, not the source rectangle, and does so before that rectangle is
    // checked.
    if (captureFrames) {
        lastFrame.assign(size_t(w) * size_t(h), 0);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
        gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
        // Read as 32-bit words whatever format the buffer has, so a 16-bit back buffer is captured
        // in the same layout.
        gl.GetTextureImage(buffer_->name_, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, GLsizei(lastFrame.size() * 4),
                           lastFrame.data());
        // Set together with the pixels, as ReadLastD3D9Frame compares both sides.
        lastWidth = UINT(w), lastHeight = UINT(h);
    }
    // A windowed present copies only a source rectangle inside the buffer.
    const RECT s = source != nullptr && parameters_.Windowed ? *source : RECT{0, 0, w, h};
    // Refuses a rectangle that is empty, reversed or partly outside the buffer; nothing is
    // clipped.
    if (s.left < 0 || s.top < 0 || s.right > w || s.bottom > h || s.right <= s.left || s.bottom <= s.top)
        return D3DERR_INVALIDCALL;
    // Temporary; each way out from here on has to free it.
    GLuint read = buffer_->Framebuffer();
    if (read == 0) return D3DERR_INVALIDCALL;
    std::vector<std::pair<RECT, DWORD>>& fills = keptWindowFills[parameters_.hDeviceWindow];
    // Built aside and moved into lastPresent once the picture is out, so a present that fails
    // leaves the old record.
    D3D9PresentRecord record;
    record.Count = lastPresent.Count + 1;
    record.Source = s;
    // Anything but the immediate interval waits for one refresh; longer intervals count as one.
    record.Interval = parameters_.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1;
    for (const auto& [r, colour] : fills) {
        record.Fills.push_back(r);
        record.FillColours.push_back(colour);
    }
    // The window's rows count upwards: the copy turns the picture over.
    const GLint from[4] = {GLint(s.left), GLint(h - s.bottom), GLint(s.right), GLint(h - s.top)};
    // A window larger than the displays is drawn only where they show it.
    if (LargerThanTheDisplays(window_)) {
        int windowWidth = 0, windowHeight = 0;
        // This road measures in window units, because the drawable itself is not made current
        // before the call.
        SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
        const RECT d = destination != nullptr && parameters_.Windowed ? *destination
                                                                     : RECT{0, 0, windowWidth, windowHeight};
        std::vector<GpuWindowPicture::Fill> parts;
        // A copy in the layout the other function expects. It has to outlive the call, as the
        // picture holds a pointer to it.
        for (const auto& [r, colour] : fills) parts.push_back({r.left, r.top, r.right, r.bottom, colour});
        GpuWindowPicture picture;
        picture.read = read;
        std::copy(from, from + 4, picture.source);
        picture.destination[0] = d.left, picture.destination[1] = d.top;
        picture.destination[2] = d.right, picture.destination[3] = d.bottom;
        // Smoothing is asked for when either side differs, the same rule as for the ordinary road
        // below.
        picture.linear = s.right - s.left != d.right - d.left || s.bottom - s.top != d.bottom - d.top;
        picture.fills = parts.data();
        picture.fillCount = parts.size();
        // When this fails nothing has been cleared or recorded, and the ordinary present below
        // runs with the same fills.
        if (PresentShownPart(gpu, window_, picture)) {
            // The list is a reference into keptWindowFills, so clearing it empties the window's
            // queue.
            fills.clear();
            record.Destination = d;
            record.Linear = picture.linear;
            lastPresent = std::move(record);
            // Drawing goes on on the device's own drawable, where the
            // present left the context.
            buffer_->Free(read);
            return S_OK;
        }
    }
    // On failure the device's own drawable is made current again, so later GL calls still have
    // somewhere to go.
    if (!MakeGpuGlCurrent(gpu, window_)) {
        buffer_->Free(read);
        MakeGpuGlCurrent(gpu, nullptr);
        return D3DERR_INVALIDCALL;
    }
    // Without a destination, and in full screen, the picture is stretched over the whole drawable.
    const RECT d = destination != nullptr && parameters_.Windowed ? *destination : RECT{0, 0, gpu->Width, gpu->Height};
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // A draw may have left a scissor and a partial colour mask, and both would limit the clear
    // that follows.
    gl.Disable(GL_SCISSOR_TEST);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const float black[4] = {0, 0, 0, 1};
    gl.ClearNamedFramebufferfv(0, GL_COLOR, 0, black);
    record.Destination = d;
    // Equal sizes copy pixel for pixel; any difference scales with linear filtering.
    const bool same = s.right - s.left == d.right - d.left && s.bottom - s.top == d.bottom - d.top;
    record.Linear = !same;
    // GL counts the window's rows from the bottom. In a window 480 high a destination from 0 to
    // 100 becomes y 480 down to 380, the bounds in reversed order.
    gl.BlitNamedFramebuffer(read, 0, from[0], from[1], from[2], from[3], d.left, gpu->Height - d.top, d.right,
                            gpu->Height - d.bottom, GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
    // Rows counted from the top; the colour is the brush's.
    if (!fills.empty()) {
        gl.Enable(GL_SCISSOR_TEST);
        for (const auto& [r, colour] : fills) {
            // GL refuses a negative scissor size, and an empty fill paints nothing.
            if (r.right <= r.left || r.bottom <= r.top) continue;
            // Red is in the low byte: 0x00FF8000 gives red 0, green 128 / 255 and blue 1.
            const float c[4] = {float(colour & 0xFF) / 255.0f, float(colour >> 8 & 0xFF) / 255.0f,
                                float(colour >> 16 & 0xFF) / 255.0f, 1.0f};
            // The scissor is set by its lower edge: in a window 480 high, rows 10 to 30 start at
            // 480 - 30 = 450 and are 20 high.
            gl.Scissor(r.left, gpu->Height - r.bottom, r.right - r.left, r.bottom - r.top);
            gl.ClearNamedFramebufferfv(0, GL_COLOR, 0, c);
        }
        gl.Disable(GL_SCISSOR_TEST);
        // Emptied once painted, so that each fill shows in one present.
        fills.clear();
    }
    // Moved before the swap, which takes its interval from the stored record.
    lastPresent = std::move(record);
    SwapGpuGl(window_, int(lastPresent.Interval));
    // Later GL work of the device has to go to its own drawable and not to the window.
    MakeGpuGlCurrent(gpu, nullptr);
    // Back on the device's own drawable, the work before the switch is
    // finished: without it a clear right after a present was seen to reach
    // its texture only later (Mesa's software rasteriser).
    gl.Finish();
    buffer_->Free(read);
    return S_OK;
}

// ---- Surface.
Surface9::Surface9(Device9* device, IUnknownLike* container, const D3DSURFACE_DESC& desc, const Format9* format,
                   GLuint name, GLenum target, UINT level, UINT face, bool lockable)
    : device_(device), container_(container), desc_(desc), format_(format), name_(name), target_(target),
      level_(level), face_(face), lockable_(lockable) {}

Surface9::~Surface9() {
    // The name goes before the device reference, which may be the last one holding the context.
    if (ownsName_ && name_ != 0) device_->gl().DeleteTextures(1, &name_);
    if (holdsDevice_) device_->Release();
}

void Surface9::Upload(const RECT& rect, const uint8_t* first, size_t pitch) {
    // Sampled images cannot be written by a pixel transfer, and a surface without a GL image has
    // nothing to bring up to date; both are skipped without an error.
    if (name_ == 0 || desc_.MultiSampleType > D3DMULTISAMPLE_NONMASKABLE) return;
    const GlFunctions& gl = device_->gl();
    const GLsizei w = GLsizei(rect.right - rect.left), h = GLsizei(rect.bottom - rect.top);
    if (w <= 0 || h <= 0) return;
    if (format_->Compressed) {
        // Whole blocks: the rectangle lies on the 4x4 grid (or ends at an edge).
        const uint8_t* start = first;
        // Bytes of one row of blocks inside the rectangle, which is less than the pitch when the
        // rectangle is narrower than the level.
        const size_t blockRow = format_->RowBytes(UINT(w));
        // The blocks are copied together without gaps, so that the packed size is exactly what GL
        // expects for this rectangle.
        std::vector<uint8_t> packed(blockRow * format_->Rows(UINT(h)));
        for (UINT r = 0; r < format_->Rows(UINT(h)); ++r)
            std::memcpy(packed.data() + r * blockRow, start + r * pitch, blockRow);
        // A cube face is addressed as the z position of a 3D upload, one layer deep.
        if (target_ == GL_TEXTURE_CUBE_MAP)
            gl.CompressedTextureSubImage3D(name_, GLint(level_), rect.left, rect.top, GLint(face_), w, h, 1,
                                           format_->Internal, GLsizei(packed.size()), packed.data());
        else
            gl.CompressedTextureSubImage2D(name_, GLint(level_), rect.left, rect.top, w, h, format_->Internal,
                                           GLsizei(packed.size()), packed.data());
        return;
    }
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL wants the distance between rows in pixels: a pitch of 256 bytes with 4-byte pixels is 64.
    // A narrow rectangle can thus be read straight out of the wider image.
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / format_->Bytes));
    // The skips are set to zero because the pointer already stands on the first pixel of the
    // rectangle.
    gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    gl.PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    gl.PixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
    gl.PixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    const uint8_t* start = first;
    if (target_ == GL_TEXTURE_CUBE_MAP)
        gl.TextureSubImage3D(name_, GLint(level_), rect.left, rect.top, GLint(face_), w, h, 1, format_->Transfer,
                             format_->Type, start);
    else
        gl.TextureSubImage2D(name_, GLint(level_), rect.left, rect.top, w, h, format_->Transfer, format_->Type,
                             start);
    // Row length and alignment go back to GL's defaults for whatever uploads next.
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

bool Surface9::ReadBack(std::vector<uint8_t>& into) {
    // Sampled targets and surfaces without an image give false, and the vector is left alone.
    if (name_ == 0 || (target_ != GL_TEXTURE_2D && target_ != GL_TEXTURE_CUBE_MAP) ||
        desc_.MultiSampleType > D3DMULTISAMPLE_NONMASKABLE)
        return false;
    const GlFunctions& gl = device_->gl();
    // Sized to tight rows, so the bytes can serve as another surface's memory_ as they are.
    into.resize(Size());
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (format_->Compressed && target_ == GL_TEXTURE_CUBE_MAP) {
        // Block faces come as the whole level, face after face.
        std::vector<uint8_t> faces(into.size() * 6);
        // One level of a cube comes as six images, so the buffer is six times the size of a face.
        gl.GetCompressedTextureImage(name_, GLint(level_), GLsizei(faces.size()), faces.data());
        // Face 2 of a level with 128 bytes in each face starts at byte 256.
        std::memcpy(into.data(), faces.data() + into.size() * face_, into.size());
    } else if (format_->Compressed) {
        gl.GetCompressedTextureImage(name_, GLint(level_), GLsizei(into.size()), into.data());
    } else {
        // For a plain texture face_ is 0, so the same call serves both kinds.
        gl.GetTextureSubImage(name_, GLint(level_), 0, 0, GLint(face_), GLsizei(desc_.Width), GLsizei(desc_.Height), 1,
                              format_->Transfer, format_->Type, GLsizei(into.size()), into.data());
    }
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    return true;
}

bool Surface9::ReadBackRect(const RECT& rect) {
    if (format_->Compressed || name_ == 0 || (target_ != GL_TEXTURE_2D && target_ != GL_TEXTURE_CUBE_MAP) ||
        desc_.MultiSampleType > D3DMULTISAMPLE_NONMASKABLE)
        return false;
    // Only the locked rows come back, placed where they lie in tight rows.
    const GlFunctions& gl = device_->gl();
    // The caller has checked the rectangle, so both differences are positive.
    const size_t w = size_t(rect.right - rect.left), h = size_t(rect.bottom - rect.top);
    // Whole rows for the height of the rectangle. With left 10 and 4-byte pixels the first pixel
    // goes to byte 40 of its row.
    const size_t need = h * Pitch(), column = size_t(rect.left) * format_->Bytes;
    lockRows_.reset(new uint8_t[need]);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // Makes GL step a full surface row after each line it writes, so the result has the pitch that
    // LockRect reports.
    gl.PixelStorei(GL_PACK_ROW_LENGTH, GLint(desc_.Width));
    // The size passed on is what is left after the column. Bytes of these rows outside the
    // rectangle are not written.
    gl.GetTextureSubImage(name_, GLint(level_), rect.left, rect.top, GLint(face_), GLsizei(w), GLsizei(h), 1,
                          format_->Transfer, format_->Type, GLsizei(need - column), lockRows_.get() + column);
    gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    return true;
}

GLuint Surface9::Framebuffer() {
    // Cube faces and surfaces without a GL image cannot be attached this way.
    if (name_ == 0 || (target_ != GL_TEXTURE_2D && target_ != GL_TEXTURE_2D_MULTISAMPLE)) return 0;
    const GlFunctions& gl = device_->gl();
    GLuint fbo = 0;
    gl.CreateFramebuffers(1, &fbo);
    const bool depth = (format_->Uses & UseDepth) != 0;
    // A format with stencil needs the combined attachment; a pure depth format takes the depth
    // one.
    const GLenum attachment = !depth                                      ? GL_COLOR_ATTACHMENT0
                              : format_->Transfer == GL_DEPTH_STENCIL ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                          : GL_DEPTH_ATTACHMENT;
    gl.NamedFramebufferTexture(fbo, attachment, name_, GLint(level_));
    // GL may refuse to render into a format; the caller sees 0 and gives its own error.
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
    // Cleared before the checks, so a refused lock does not leave an old pointer with the caller.
    locked->pBits = nullptr;
    locked->Pitch = 0;
    // Locks do not nest, depth surfaces have none, and lockable_ was settled at creation.
    if (locked_ || !lockable_ || (format_->Uses & UseDepth) != 0) return D3DERR_INVALIDCALL;
    if (desc_.MultiSampleType > D3DMULTISAMPLE_NONMASKABLE) return D3DERR_INVALIDCALL;
    RECT r = rect != nullptr ? *rect : RECT{0, 0, LONG(desc_.Width), LONG(desc_.Height)};
    // The rectangle must lie inside the surface and must not be empty; it is not clipped.
    if (r.left < 0 || r.top < 0 || r.right > LONG(desc_.Width) || r.bottom > LONG(desc_.Height) ||
        r.left >= r.right || r.top >= r.bottom)
        return D3DERR_INVALIDCALL;
    // A lock on a block format has to start on a block. The right and bottom edges may lie inside
    // one, as at the border of a small level.
    if (format_->Compressed && (r.left % 4 != 0 || r.top % 4 != 0)) return D3DERR_INVALIDCALL;
    const size_t pitch = Pitch();
    const size_t row = format_->Compressed ? size_t(r.top / 4) : size_t(r.top);
    const size_t column = format_->Compressed ? size_t(r.left / 4) * format_->Bytes : size_t(r.left) * format_->Bytes;
    // Three cases follow: plain GL surfaces fetch just the locked rows, compressed GL surfaces
    // fetch the whole level, and surfaces kept in memory need no transfer.
    rowsLocked_ = !InMemory() && !format_->Compressed;
    if (rowsLocked_) {
        // A render target or plain surface of the device: its rows come back
        // from GL for the lock (unless they are about to be replaced).
        if ((flags & D3DLOCK_DISCARD) != 0) {
            // The old contents are not wanted, so nothing is read from GL; the rows are zeroed and
            // not left undefined.
            const size_t need = size_t(r.bottom - r.top) * pitch;
            lockRows_.reset(new uint8_t[need]());
        } else if (!ReadBackRect(r)) {
            return D3DERR_INVALIDCALL;
        }
    } else if (!InMemory()) {
        // A compressed level goes through memory_, filled here for the time of the lock.
        if ((flags & D3DLOCK_DISCARD) != 0)
            memory_.assign(Size(), 0);
        else if (!ReadBack(memory_))
            return D3DERR_INVALIDCALL;
    }
    // From here on the lock counts; UnlockRect relies on these three fields.
    locked_ = true;
    lockRect_ = r;
    lockFlags_ = flags;
    locked->Pitch = int32_t(pitch);
    // lockRows_ begins at the rectangle's first row, so only the column is added, while memory_
    // begins at the surface's first row. Either way the next row lies one full pitch further.
    locked->pBits = rowsLocked_ ? lockRows_.get() + column : memory_.data() + row * pitch + column;
    return S_OK;
}

HRESULT Surface9::UnlockRect() {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    // A read-only lock sends nothing back.
    const bool written = (lockFlags_ & D3DLOCK_READONLY) == 0;
    // There is no GL image behind this pool, and the bytes stay in memory_ for UpdateSurface or
    // UpdateTexture.
    if (desc_.Pool == D3DPOOL_SYSTEMMEM) return S_OK;
    if (rowsLocked_) {
        // Offset counts from the surface's first row but lockRows_ starts at the locked one, so
        // the rows above are taken off. With a pitch of 400, top 20 and left 10 at 4 bytes give
        // 8040 - 8000 = 40.
        if (InGl() && written) Upload(lockRect_, lockRows_.get() + Offset(lockRect_) - size_t(lockRect_.top) * Pitch(),
                                      Pitch());
        // Freed at once, so a large capture does not keep its memory.
        lockRows_.reset();
        rowsLocked_ = false;
        return S_OK;
    }
    // Reached for dynamic and compressed surfaces; just the locked rectangle is sent.
    if (InGl() && written) Upload(lockRect_, memory_.data() + Offset(lockRect_), Pitch());
    // For a compressed GL surface the bytes were there for the lock alone, so they are given back.
    if (!InMemory()) {
        memory_.clear();
        memory_.shrink_to_fit();
    }
    return S_OK;
}

// ---- Device.
Device9::Device9(Direct3D9Impl* owner, GpuGl* gpu, bool ex, HWND__* handle, SDL_Window* window,
                 const D3DPRESENT_PARAMETERS& parameters)
    : owner_(owner), gpu_(gpu), ex_(ex), handle_(handle), window_(window), parameters_(parameters) {
    // Keeps the adapter object, and with it the GL context, for as long as the device lives.
    owner_->AddRef();
    // The entry makes the device reachable for LoseD3D9Devices.
    deviceLossState[this] = 0;
    // Null stands for the device's own drawable, which the work outside of presents uses.
    MakeGpuGlCurrent(gpu_, nullptr);
    // Direct3D 9's starting states.
    auto bits = [](float f) {
        // Float states are stored as bit patterns, so 1.0 goes in as 0x3F800000; FloatOf turns
        // them back.
        DWORD d;
        std::memcpy(&d, &f, 4);
        return d;
    };
    for (DWORD& s : renderStates_) s = 0;
    // The depth test starts on only when the program asked for an automatic depth surface.
    renderStates_[D3DRS_ZENABLE] = parameters.EnableAutoDepthStencil ? 1 : 0;
    renderStates_[D3DRS_FILLMODE] = D3DFILL_SOLID;
    renderStates_[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    renderStates_[D3DRS_ZWRITEENABLE] = 1;
    renderStates_[D3DRS_LASTPIXEL] = 1;
    renderStates_[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    renderStates_[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    renderStates_[D3DRS_CULLMODE] = D3DCULL_CCW;
    renderStates_[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    renderStates_[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    renderStates_[D3DRS_FOGEND] = bits(1.0f);
    renderStates_[D3DRS_FOGDENSITY] = bits(1.0f);
    renderStates_[D3DRS_STENCILFAIL] = renderStates_[D3DRS_STENCILZFAIL] = renderStates_[D3DRS_STENCILPASS] = 1;
    renderStates_[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    renderStates_[D3DRS_STENCILMASK] = renderStates_[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    renderStates_[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    renderStates_[D3DRS_CLIPPING] = renderStates_[D3DRS_LIGHTING] = renderStates_[D3DRS_COLORVERTEX] = 1;
    // 1 takes the material's diffuse from the first vertex colour, and 2 on the next line takes
    // specular from the second.
    renderStates_[D3DRS_DIFFUSEMATERIALSOURCE] = 1;
    renderStates_[D3DRS_SPECULARMATERIALSOURCE] = 2;
    renderStates_[D3DRS_POINTSIZE] = bits(1.0f);
    renderStates_[D3DRS_MULTISAMPLEANTIALIAS] = 1;
    renderStates_[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
    renderStates_[D3DRS_COLORWRITEENABLE] = 0xF;
    renderStates_[D3DRS_BLENDOP] = renderStates_[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    renderStates_[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
    renderStates_[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    renderStates_[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    for (int stage = 0; stage < 8; ++stage) {
        // Stage 0 multiplies the texture with the current colour, which starts as the vertex's
        // diffuse. The other stages start off, and the first such stage ends the chain.
        stageStates_[stage][D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        stageStates_[stage][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        stageStates_[stage][D3DTSS_COLORARG2] = D3DTA_CURRENT;
        stageStates_[stage][D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        stageStates_[stage][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        stageStates_[stage][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage starts with the texture coordinate set of its own number.
        stageStates_[stage][D3DTSS_TEXCOORDINDEX] = DWORD(stage);
        stageStates_[stage][D3DTSS_COLORARG0] = stageStates_[stage][D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        stageStates_[stage][D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    for (auto& sampler : samplerStates_) {
        sampler[D3DSAMP_ADDRESSU] = sampler[D3DSAMP_ADDRESSV] = sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        // 1 is point filtering. The mip filter stays 0, which uses the first level alone.
        sampler[D3DSAMP_MAGFILTER] = sampler[D3DSAMP_MINFILTER] = 1;
        sampler[D3DSAMP_MAXANISOTROPY] = 1;
    }
    fullScreen_ = !parameters.Windowed;
    // The window changes mode before the back buffer is made.
    if (fullScreen_) PutSdlWindowFullscreen(window_, true, 0, 0);
}

Device9::~Device9() {
    // Taken out first, so that LoseD3D9Devices no longer finds this device.
    deviceLossState.erase(this);
    // Bindings go first, while the context and the drawing objects are still there for destructors
    // that delete GL names.
    for (IDirect3DSurface9*& t : targets_) Rebind(t, static_cast<IDirect3DSurface9*>(nullptr));
    Rebind(depth_, static_cast<IDirect3DSurface9*>(nullptr));
    for (IDirect3DBaseTexture9*& t : textures_) Rebind(t, static_cast<IDirect3DBaseTexture9*>(nullptr));
    for (IDirect3DVertexBuffer9*& b : streams_) Rebind(b, static_cast<IDirect3DVertexBuffer9*>(nullptr));
    Rebind(indices_, static_cast<IDirect3DIndexBuffer9*>(nullptr));
    Rebind(declaration_, static_cast<IDirect3DVertexDeclaration9*>(nullptr));
    ReleaseShaders();
    ReleaseDrawObjects();
    // After the target slots have let go of the back buffer, this drops the chain and the buffer
    // with it.
    if (chain_ != nullptr) chain_->Release();
    // The window leaves full screen as on every other road: back where the
    // program placed it.
    if (fullScreen_ && SDL_SetWindowFullscreen(window_, 0) == 0) PlaceWindowAfterFullscreen(handle_);
    // Has to stay last: it may destroy the adapter object, which closes the context that the steps
    // above use.
    owner_->Release();
}

bool Device9::MakeBackBuffer() {
    // Stored before the buffer is made, so a failure still leaves the chain where the destructor
    // finds it.
    chain_ = new SwapChain9(this, window_, parameters_);
    if (!chain_->MakeBuffer()) return false;
    // The back buffer is the first target from the start, with a reference of its own besides the
    // chain's.
    Rebind(targets_[0], static_cast<IDirect3DSurface9*>(chain_->Buffer()));
    // Both cover the whole buffer, just as they do after SetRenderTarget on slot 0.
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
    // Other chains do not exist; the index inside the chain is checked by the chain.
    if (chain != 0) return D3DERR_INVALIDCALL;
    return chain_->GetBackBuffer(index, type, surface);
}

HRESULT Device9::Present(const RECT* source, const RECT* destination, HWND__* window, const void* dirty) {
    // A present inside an open scene is refused before the chain is asked.
    if (inScene_) return D3DERR_INVALIDCALL;
    return chain_->Present(source, destination, window, dirty, 0);
}

// The shared end of the render target, depth and plain surface calls. Those refuse what is special
// to them and pass the usage that decides the checks here.
HRESULT Device9::NewSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage, UINT samples,
                            bool lockable, IDirect3DSurface9** surface) {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const Format9* f = FindFormat(format);
    // Hidden and unknown formats give the same error as bad sizes.
    if (f == nullptr || width == 0 || height == 0 || width > MaxTextureSide || height > MaxTextureSide)
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) != 0 && (f->Uses & UseTarget) == 0) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DEPTHSTENCIL) != 0 && (f->Uses & UseDepth) == 0) return D3DERR_INVALIDCALL;
    if (pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;  // plain surfaces have no managed copy
    GLuint name = 0;
    GLenum target = GL_TEXTURE_2D;
    // Other pools get no GL image: the name stays 0 and the surface works out of memory_.
    if (pool == D3DPOOL_DEFAULT) {
        const GlFunctions& g = gl();
        g.GetError();
        // Sampled storage needs its own texture target, which Framebuffer accepts and the transfer
        // methods refuse.
        if (samples > 1) {
            target = GL_TEXTURE_2D_MULTISAMPLE;
            g.CreateTextures(target, 1, &name);
            g.TextureStorage2DMultisample(name, GLsizei(samples), f->Internal, GLsizei(width), GLsizei(height),
                                          GL_TRUE);
        } else {
            g.CreateTextures(target, 1, &name);
            g.TextureStorage2D(name, 1, f->Internal, GLsizei(width), GLsizei(height));
        }
        // The surface does not exist yet, so the name has to be deleted here.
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
    // One sample is reported as type 0; the rest of the code tells sampled surfaces by a type
    // above D3DMULTISAMPLE_NONMASKABLE.
    d.MultiSampleType = D3DMULTISAMPLE_TYPE(samples > 1 ? samples : 0);
    d.Width = width;
    d.Height = height;
    auto* s = new Surface9(this, nullptr, d, f, name, target, 0, 0, lockable);
    s->ownsName_ = true;
    // Goes with the AddRef below; both have to stay together or the device's count goes wrong.
    s->holdsDevice_ = true;
    AddRef();
    // System-memory surfaces start zeroed and at full size, as locks hand out pointers into this
    // store.
    if (pool != D3DPOOL_DEFAULT) s->memory_.assign(s->Size(), 0);
    *surface = s;
    return S_OK;
}

HRESULT Device9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                               IDirect3DTexture9** texture, HANDLE* shared) {
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const Format9* f = FindFormat(format);
    // Sharing between devices is not offered, so any shared handle refuses the call.
    if (shared != nullptr || f == nullptr || (f->Uses & UseTexture) == 0 || width == 0 || height == 0 ||
        width > MaxTextureSide || height > MaxTextureSide)
        return D3DERR_INVALIDCALL;
    // Ex devices have no managed pool.
    if (pool == D3DPOOL_MANAGED && ex_) return D3DERR_INVALIDCALL;
    // A texture to be drawn into needs a format GL can render and has to live in the device's
    // pool.
    if ((usage & D3DUSAGE_RENDERTARGET) != 0 && ((f->Uses & UseTarget) == 0 || pool != D3DPOOL_DEFAULT))
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) != 0 && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    auto* t = new Texture9(this, GL_TEXTURE_2D);
    if (!t->Build(width, height, 1, levels, usage, f, pool, 1)) {
        // The texture's destructor deletes the GL name and any levels that were made.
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
    // Volumes take no block formats, no managed pool and no rendering, and each side is limited to
    // 2048.
    if (shared != nullptr || f == nullptr || f->Compressed || (f->Uses & UseTexture) == 0 || width == 0 ||
        height == 0 || depth == 0 || width > 2048 || height > 2048 || depth > 2048 ||
        (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_SYSTEMMEM) || (usage & D3DUSAGE_RENDERTARGET) != 0)
        return D3DERR_INVALIDCALL;
    auto* t = new VolumeTexture9(this, GL_TEXTURE_3D);
    // No faces are passed because a volume gets no level surfaces.
    if (!t->Build(width, height, depth, levels, usage, f, pool, 0)) {
        t->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    // The level count is known only now, so the memory for locks is set up after the storage.
    t->Keep(width, height, depth, f, pool, usage);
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
    // The edge serves as both sides, and the six faces give six runs of levels.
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
    // An empty buffer is refused. Usage and format code are not needed, because the memory copy
    // and the dynamic GL buffer serve all cases.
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
    if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    auto* made = new Buffer9<IDirect3DIndexBuffer9>(this, D3DRTYPE_INDEXBUFFER, length, pool);
    // Draws take the index size from here: 2 bytes for D3DFMT_INDEX16, otherwise 4.
    made->IndexFormat = format;
    *buffer = made;
    return S_OK;
}

HRESULT Device9::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD,
                                    BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared) {
    // The output is cleared here because NewSurface is not reached. Types 0 and 1 both make a
    // surface with one sample, higher ones pass on as the count, and a sampled surface must not be
    // lockable.
    if (shared != nullptr || samples > 4 || (lockable && samples > D3DMULTISAMPLE_NONMASKABLE)) {
        if (surface != nullptr) *surface = nullptr;
        return D3DERR_INVALIDCALL;
    }
    return NewSurface(width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET,
                      samples > D3DMULTISAMPLE_NONMASKABLE ? UINT(samples) : 1, lockable != 0, surface);
}

HRESULT Device9::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                           DWORD, BOOL, IDirect3DSurface9** surface, HANDLE* shared) {
    // Up to 4 samples as for render targets, and the surface is not lockable in any case.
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
    // Depth formats have their own call and are refused as plain surfaces.
    if (f != nullptr && (f->Uses & UseDepth) != 0) {
        if (surface != nullptr) *surface = nullptr;
        return D3DERR_INVALIDCALL;
    }
    // Lockable, with one sample and no usage; the pool decides between a GL image and memory.
    return NewSurface(width, height, format, pool, 0, 1, true, surface);
}

HRESULT Device9::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                               const POINT* destinationPoint) {
    Surface9* s = SurfaceOf(source);
    Surface9* d = SurfaceOf(destination);
    // Copies go from system memory to the device in the same format; nothing is converted.
    if (s == nullptr || d == nullptr || s->desc_.Pool != D3DPOOL_SYSTEMMEM || d->desc_.Pool != D3DPOOL_DEFAULT ||
        s->desc_.Format != d->desc_.Format || !d->InGl() || d->desc_.MultiSampleType > D3DMULTISAMPLE_NONMASKABLE)
        return D3DERR_INVALIDCALL;
    RECT r = sourceRect != nullptr ? *sourceRect : RECT{0, 0, LONG(s->desc_.Width), LONG(s->desc_.Height)};
    POINT p = destinationPoint != nullptr ? *destinationPoint : POINT{0, 0};
    // Sizes and far corners in 64 bits: a rectangle or point near the range's
    // ends is refused instead of wrapping into the surfaces.
    const int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
    // With the point at 2147483647 and a width of 10 the sum is 2147483657 in 64 bits and fails
    // the check, where 32 bits would wrap to a negative number.
    if (r.left < 0 || r.top < 0 || w <= 0 || h <= 0 || r.right > LONG(s->desc_.Width) ||
        r.bottom > LONG(s->desc_.Height) || p.x < 0 || p.y < 0 || p.x + w > int64_t{d->desc_.Width} ||
        p.y + h > int64_t{d->desc_.Height})
        return D3DERR_INVALIDCALL;
    // Corners of block formats have to lie on the 4x4 grid in both surfaces. A remainder of any of
    // the four leaves a bit set in the combined value.
    if (s->format_->Compressed && (r.left % 4 | r.top % 4 | p.x % 4 | p.y % 4) != 0) return D3DERR_INVALIDCALL;
    const RECT at{p.x, p.y, LONG(p.x + w), LONG(p.y + h)};
    // The source's own pitch is passed, so a part of a wide image goes up without an extra copy.
    d->Upload(at, s->memory_.data() + s->Offset(r), s->Pitch());
    return S_OK;
}

HRESULT Device9::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) {
    if (source == nullptr || destination == nullptr || source->GetType() != destination->GetType())
        return D3DERR_INVALIDCALL;
    // Volumes have no level surfaces, so the views below would be empty; they are copied by their
    // own method.
    if (source->GetType() == D3DRTYPE_VOLUMETEXTURE)
        return static_cast<VolumeTexture9*>(destination)->UpdateFrom(static_cast<VolumeTexture9*>(source));
    TextureView s = ViewOf(source), d = ViewOf(destination);
    // A source with more levels is fine: level n goes to level n and the rest is left out.
    if (s.Surfaces.empty() || d.Surfaces.empty() || s.Faces != d.Faces || s.Levels < d.Levels) return D3DERR_INVALIDCALL;
    // Checking the first level is enough, as the lower ones follow from its size by halving.
    if (s.Surfaces[0]->desc_.Pool != D3DPOOL_SYSTEMMEM || d.Surfaces[0]->desc_.Pool != D3DPOOL_DEFAULT ||
        s.Surfaces[0]->desc_.Format != d.Surfaces[0]->desc_.Format ||
        s.Surfaces[0]->desc_.Width != d.Surfaces[0]->desc_.Width ||
        s.Surfaces[0]->desc_.Height != d.Surfaces[0]->desc_.Height)
        return D3DERR_INVALIDCALL;
    for (UINT f = 0; f < d.Faces; ++f)
        for (UINT l = 0; l < d.Levels; ++l) {
            // Each view is indexed by its own level count. With 3 source levels and 2 destination
            // levels, face 1 starts at entry 3 in one and at entry 2 in the other.
            Surface9* from = s.Surfaces[f * s.Levels + l];
            Surface9* to = d.Surfaces[f * d.Levels + l];
            to->Upload(RECT{0, 0, LONG(to->desc_.Width), LONG(to->desc_.Height)}, from->memory_.data(), from->Pitch());
        }
    return S_OK;
}

HRESULT Device9::GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* destination) {
    Surface9* s = SurfaceOf(target);
    Surface9* d = SurfaceOf(destination);
    // Sizes and formats have to match exactly: the bytes are copied without scaling or conversion.
    if (s == nullptr || d == nullptr || readBackRefused || s->desc_.Pool != D3DPOOL_DEFAULT || !s->InGl() ||
        (s->desc_.Usage & D3DUSAGE_RENDERTARGET) == 0 || d->desc_.Pool != D3DPOOL_SYSTEMMEM ||
        s->desc_.Format != d->desc_.Format || s->desc_.Width != d->desc_.Width || s->desc_.Height != d->desc_.Height)
        return D3DERR_INVALIDCALL;
    // Reads straight into the destination's memory, where the program's next lock finds the
    // pixels.
    return s->ReadBack(d->memory_) ? S_OK : D3DERR_INVALIDCALL;
}

HRESULT Device9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                             const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter) {
    Surface9* s = SurfaceOf(source);
    Surface9* d = SurfaceOf(destination);
    // Copying within one surface is refused, overlapping or not.
    if (s == nullptr || d == nullptr || s == d) return D3DERR_INVALIDCALL;
    // Both in the device's memory; a texture level must be a render target.
    if (s->desc_.Pool != D3DPOOL_DEFAULT || d->desc_.Pool != D3DPOOL_DEFAULT || !s->InGl() || !d->InGl())
        return D3DERR_INVALIDCALL;
    // Plain surfaces and the back buffer have no container and pass.
    if (d->container_ != nullptr && (d->desc_.Usage & D3DUSAGE_RENDERTARGET) == 0) return D3DERR_INVALIDCALL;
    // The copy goes through colour attachments, which depth and compressed formats cannot be here.
    if ((s->format_->Uses & UseDepth) != 0 || (d->format_->Uses & UseDepth) != 0 || s->format_->Compressed ||
        d->format_->Compressed)
        return D3DERR_INVALIDCALL;
    const RECT a = sourceRect != nullptr ? *sourceRect : RECT{0, 0, LONG(s->desc_.Width), LONG(s->desc_.Height)};
    const RECT b = destinationRect != nullptr ? *destinationRect : RECT{0, 0, LONG(d->desc_.Width), LONG(d->desc_.Height)};
    // Rectangles must lie inside and must not be empty or reversed, so this copy cannot mirror.
    auto inside = [](const RECT& r, const Surface9* t) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= LONG(t->desc_.Width) &&
               r.bottom <= LONG(t->desc_.Height);
    };
    if (!inside(a, s) || !inside(b, d)) return D3DERR_INVALIDCALL;
    const bool scaled = a.right - a.left != b.right - b.left || a.bottom - a.top != b.bottom - b.top;
    // GL resolves samples only at equal sizes, so a scaled copy from a sampled surface is refused.
    if (scaled && s->desc_.MultiSampleType > D3DMULTISAMPLE_NONMASKABLE) return D3DERR_INVALIDCALL;
    // A sampled destination needs a source with the same count; a sampled source into a plain
    // destination is the usual resolve.
    if (d->desc_.MultiSampleType > D3DMULTISAMPLE_NONMASKABLE && s->desc_.MultiSampleType != d->desc_.MultiSampleType)
        return D3DERR_INVALIDCALL;
    // Both are made before the test, and Free accepts a 0, so one failure still cleans up the
    // other.
    GLuint from = s->Framebuffer(), to = d->Framebuffer();
    HRESULT result = D3DERR_INVALIDCALL;
    if (from != 0 && to != 0) {
        const GlFunctions& g = gl();
        // A scissor left on by an earlier draw would cut the copy.
        g.Disable(GL_SCISSOR_TEST);
        g.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Linear filtering is used only when sizes differ; at equal sizes it would not change the
        // picture.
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
    // Clipped to the surface, not refused, unlike the copies above.
    r.left = std::max<LONG>(r.left, 0), r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, LONG(s->desc_.Width)), r.bottom = std::min<LONG>(r.bottom, LONG(s->desc_.Height));
    // A rectangle wholly outside leaves nothing to fill, which counts as success.
    if (r.left >= r.right || r.top >= r.bottom) return S_OK;
    GLuint fbo = s->Framebuffer();
    if (fbo == 0) return D3DERR_INVALIDCALL;
    const GlFunctions& g = gl();
    // The clear fills the whole attachment unless a scissor limits it, so the rectangle is set as
    // the scissor.
    g.Enable(GL_SCISSOR_TEST);
    g.Scissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    g.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // From the packed 0xAARRGGBB order to GL's red, green, blue, alpha.
    const float c[4] = {Channel(colour, 16), Channel(colour, 8), Channel(colour, 0), Channel(colour, 24)};
    g.ClearNamedFramebufferfv(fbo, GL_COLOR, 0, c);
    g.Disable(GL_SCISSOR_TEST);
    s->Free(fbo);
    return S_OK;
}

HRESULT Device9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    // The first target cannot be taken away, only replaced.
    if (index >= 8 || (index == 0 && surface == nullptr)) return D3DERR_INVALIDCALL;
    // Reported before the surface is checked, so the hook also sees calls that are then refused.
    Seen("SetRenderTarget", index, 0, Low(surface));
    Surface9* s = SurfaceOf(surface);
    if (s != nullptr && ((s->desc_.Usage & D3DUSAGE_RENDERTARGET) == 0 || !s->InGl())) return D3DERR_INVALIDCALL;
    // Compared before Rebind changes the slot. Setting the same surface again keeps the
    // framebuffer, yet still resets viewport and scissor for slot 0.
    if (targets_[index] != surface) targetsChanged_ = true;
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
    // As for colour targets, only another surface makes Targets build its framebuffer anew.
    if (depth_ != surface) targetsChanged_ = true;
    Rebind(depth_, surface);
    return S_OK;
}

HRESULT Device9::GetDepthStencilSurface(IDirect3DSurface9** surface) {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = depth_;
    // The output is null by now, and the caller is told that there is no depth surface.
    if (depth_ == nullptr) return D3DERR_NOTFOUND;
    // The caller owns this reference and has to release it.
    depth_->AddRef();
    return S_OK;
}

HRESULT Device9::Clear(DWORD count, const RECT* rects, DWORD flags, DWORD colour, float z, DWORD stencil) {
    Seen("Clear", count, flags, colour);
    // A count without rectangles, or rectangles without a count, is refused.
    if ((count != 0) != (rects != nullptr)) return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 && depth_ == nullptr) return D3DERR_INVALIDCALL;
    // Only the viewport's part of each rectangle is cleared.
    const RECT view{LONG(viewport_.X), LONG(viewport_.Y), LONG(viewport_.X + viewport_.Width),
                    LONG(viewport_.Y + viewport_.Height)};
    std::vector<RECT> areas;
    // No rectangles means the whole viewport, not the whole target.
    if (count == 0) areas.push_back(view);
    for (DWORD i = 0; i < count; ++i) {
        RECT r = rects[i];
        // Cuts the rectangle to the viewport. For a viewport from 100 to 300, a rectangle from 50
        // to 200 clears 100 to 200; one that misses it is dropped.
        r.left = std::max(r.left, view.left), r.top = std::max(r.top, view.top);
        r.right = std::min(r.right, view.right), r.bottom = std::min(r.bottom, view.bottom);
        if (r.left < r.right && r.top < r.bottom) areas.push_back(r);
    }
    const GlFunctions& g = gl();
    const float c[4] = {Channel(colour, 16), Channel(colour, 8), Channel(colour, 0), Channel(colour, 24)};
    // Clears one surface over the listed areas through a framebuffer of its own, so the one used
    // for drawing is not disturbed. An empty slot, or a surface that cannot be attached, is passed
    // over.
    auto clear = [&](Surface9* s, bool colourPart) {
        if (s == nullptr) return;
        GLuint fbo = s->Framebuffer();
        if (fbo == 0) return;
        // GL clears respect the scissor, which is how a clear is held to a rectangle.
        g.Enable(GL_SCISSOR_TEST);
        for (const RECT& r : areas) {
            g.Scissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
            if (colourPart) {
                // The last draw's write mask would otherwise keep channels from being cleared.
                g.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                g.ClearNamedFramebufferfv(fbo, GL_COLOR, 0, c);
            } else {
                // GL depth clears obey the depth write mask, which a draw may have switched off.
                g.DepthMask(GL_TRUE);
                if (s->format_->Transfer == GL_DEPTH_STENCIL)
                    g.ClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, z, GLint(stencil));
                else
                    g.ClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &z);
            }
        }
        g.Disable(GL_SCISSOR_TEST);
        // Freed after each surface, so nothing of the clear stays behind.
        s->Free(fbo);
    };
    if ((flags & D3DCLEAR_TARGET) != 0)
        for (IDirect3DSurface9* t : targets_) clear(SurfaceOf(t), true);
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0) clear(SurfaceOf(depth_), false);
    return S_OK;
}

HRESULT Device9::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    if (stage >= 16) return D3DERR_INVALIDCALL;
    // Null empties the stage. ApplyState compares the texture's shape at the draw, so no flag is
    // needed here.
    Rebind(textures_[stage], texture);
    return S_OK;
}

HRESULT Device9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                         IDirect3DVertexDeclaration9** declaration) {
    if (declaration == nullptr) return D3DERR_INVALIDCALL;
    *declaration = nullptr;
    if (elements == nullptr) return D3DERR_INVALIDCALL;
    std::vector<D3DVERTEXELEMENT9> kept;
    // Room for 64 elements and the end marker; a list without a marker in that range is refused
    // below.
    for (size_t i = 0; i < 65; ++i) {
        // The marker is kept too, since GetDeclaration hands the list out in the same form.
        kept.push_back(elements[i]);
        if (elements[i].Stream == 0xFF) break;
        // Every type but the packed 10-bit ones has a GL vertex format.
        const uint8_t type = elements[i].Type;
        if (type > D3DDECLTYPE_FLOAT16_4 || type == 13 || type == 14 || elements[i].Stream >= 16)
            return D3DERR_INVALIDCALL;
    }
    // The loop ran out without meeting an end marker.
    if (kept.back().Stream != 0xFF) return D3DERR_INVALIDCALL;
    *declaration = new Declaration9(this, std::move(kept));
    return S_OK;
}

HRESULT Device9::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    Seen("SetVertexDeclaration", 0, 0, Low(declaration));
    Rebind(declaration_, declaration);
    // A null declaration leaves an earlier format code in force.
    if (declaration != nullptr) fvf_ = 0;
    return S_OK;
}

HRESULT Device9::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    if (stream >= 16) return D3DERR_INVALIDCALL;
    Seen("SetStreamSource", stream, stride, Low(buffer));
    Rebind(streams_[stream], buffer);
    // Offset and stride are stored without a check; they matter when a draw hands the stream to
    // GL.
    streamOffset_[stream] = offset;
    streamStride_[stream] = stride;
    return S_OK;
}

HRESULT Device9::SetIndices(IDirect3DIndexBuffer9* buffer) {
    Seen("SetIndices", 0, 0, Low(buffer));
    Rebind(indices_, buffer);
    return S_OK;
}

// ---- Shaders: our containers of flavour 9, compiled with a prelude that
// gives them the constant registers, the fixed-function block and the end of
// the pixel pipe that Direct3D 9 applies after a pixel shader.
constexpr uint8_t ShaderFlavour9 = 9;

// The fixed-function block (binding 6) as std140 lays it out.
struct FixedBlock {
    // Matrices are copied byte for byte: Direct3D's rows become GL's columns, so the shader's
    // matrix times vector equals Direct3D's vector times matrix.
    float WorldViewProjection[16];
    float WorldView[16];
    float Viewport[4];        // x, y, width, height in pixels
    float TextureFactor[4];
    float FogColour[4];
    float FogRange[4];        // start, end, density
    int32_t VertexModes[4];   // pre-transformed, has diffuse, has specular, vertex fog mode
    int32_t PixelModes[4];    // table fog mode, alpha function (0: no test), fog on, specular added
    int32_t StageOps[4];      // colour op, alpha op, texture bound, texture coordinate set
    int32_t StageArgs[4];     // colour arguments 1 and 2, alpha arguments 1 and 2
    // The first component holds the reference as 0 to 255, the scale to which the shader rounds
    // alpha before comparing.
    float AlphaReference[4];
    float TextureMatrices[8][16];  // D3DTS_TEXTURE0-7
    float StageConstants[8][4];    // each stage's D3DTSS_CONSTANT
};
// Two matrices of 64 bytes and nine vectors of 16 make 128 + 144 = 272; eight texture matrices add
// 512 and eight constants 128. A field added on one side only would shift all that follows it.
static_assert(sizeof(FixedBlock) == 272 + 512 + 128);

const char* const fixedBlockText = R"(
layout(std140, binding = 6) uniform VoshFixed {
    mat4 voshWorldViewProjection;
    mat4 voshWorldView;
    vec4 voshViewport;
    vec4 voshTextureFactor;
    vec4 voshFogColour;
    vec4 voshFogRange;
    ivec4 voshVertexModes;
    ivec4 voshPixelModes;
    ivec4 voshStageOps;
    ivec4 voshStageArgs;
    vec4 voshAlphaReference;
    mat4 voshTextureMatrix[8];
    vec4 voshStageConstant[8];
};
)";

// Direct3D's clip space has y upwards and row 0 at the top; our targets keep
// row 0 first, so y turns over. Its pixel centres lie on whole coordinates:
// every vertex moves half a pixel right and down.
const char* const vertexPreludeText = R"(
out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };
layout(location = 15) out float voshFog;
void voshPlace() {
    gl_Position.y = -gl_Position.y;
    gl_Position.xy += gl_Position.w * vec2(1.0 / voshViewport.z, 1.0 / voshViewport.w);
}
)";

// Alpha test against the 8-bit reference, then fog by the table mode (from
// depth) or the vertex's factor.
const char* const pixelEndText = R"(
layout(location = 15) in float voshFog;
vec4 voshFinish(vec4 colour) {
    int f = voshPixelModes.y;
    if (f != 0) {
        float a = floor(clamp(colour.a, 0.0, 1.0) * 255.0 + 0.5), r = voshAlphaReference.x;
        bool pass = f == 8 || (f == 2 && a < r) || (f == 3 && a == r) || (f == 4 && a <= r) || (f == 5 && a > r) ||
                    (f == 6 && a != r) || (f == 7 && a >= r);
        if (!pass) discard;
    }
    if (voshPixelModes.z != 0) {
        float fog = voshFog, z = gl_FragCoord.z;
        int table = voshPixelModes.x;
        if (table == 3) fog = (voshFogRange.y - z) / (voshFogRange.y - voshFogRange.x);
        else if (table == 1) fog = exp(-voshFogRange.z * z);
        else if (table == 2) fog = exp(-(voshFogRange.z * z) * (voshFogRange.z * z));
        colour.rgb = mix(voshFogColour.rgb, colour.rgb, clamp(fog, 0.0, 1.0));
    }
    return colour;
}
)";

// ---- Fixed-function vertex lighting.
// Per vertex in view space by the fixed-function equations:
//   diffuse  = Ce + Ca x (Ga + sum a s La) + Cd x sum a s Ld max(0, N.L)
//   specular = Cs x sum a s Ls (N.H)^P   (where N.L > 0 and N.H > 0)
// with a = 1 / (a0 + a1 d + a2 d^2) (0 beyond the range; 1 for directional
// lights and for a denominator that is not positive), s the spot factor ((rho - cos(phi/2)) / (cos(theta/2) -
// cos(phi/2)))^falloff between the cones (1 inside, 0 outside), the local
// viewer's half vector H = normalize(normalize(-V) + L), normals by the
// inverse transpose of world x view (normalised with NORMALIZENORMALS), each
// material colour from the material or a vertex colour by its source state
// (a colour the vertex lacks is the material's), both results clamped to
// 0..1 and the diffuse alpha the diffuse source's. A vertex without a normal
// has a zero normal. The first eight enabled lights count, in index order.
constexpr int MaxFixedLights = 8;

// The lighting block (binding 7) as std140 lays it out.
struct LightBlock {
    // Each row takes 16 bytes although three components are used, because std140 pads array
    // elements to a full vector.
    float NormalRows[3][4];  // rows of the normal matrix (row vectors)
    float GlobalAmbient[4];
    float Material[4][4];    // diffuse, ambient, specular, emissive
    float Power[4];
    // UploadLighting rewrites this field alone when lighting goes off, so the shader's test of its
    // first component must be enough to skip the rest.
    int32_t Modes[4];    // lighting on, light count, normalise normals, specular on
    int32_t Sources[4];  // diffuse, ambient, specular, emissive: 0 material, 1 colour 1, 2 colour 2
    int32_t HasNormal[4];
    // Per light: diffuse, specular, ambient, position (view; w type),
    // direction (view, unit; w range), attenuation 0-2 and falloff, the
    // half-angle cosines of theta and phi.
    float Lights[MaxFixedLights][7][4];
};
// Twelve vectors of 16 bytes make 192, and each light has seven more, which is 112.
static_assert(sizeof(LightBlock) == 192 + MaxFixedLights * 112);

const char* const fixedLightText = R"(
layout(std140, binding = 7) uniform VoshLights {
    vec4 voshNormalRows[3];
    vec4 voshGlobalAmbient;
    vec4 voshMaterial[4];
    vec4 voshMaterialPower;
    ivec4 voshLightModes;
    ivec4 voshLightSources;
    ivec4 voshHasNormal;
    vec4 voshLight[8 * 7];
};
vec4 voshSource(int which, vec4 material, vec4 c1, vec4 c2) {
    if (which == 1 && voshVertexModes.y != 0) return c1;
    if (which == 2 && voshVertexModes.z != 0) return c2;
    return material;
}
void voshLightVertex(vec3 v, vec3 normal, vec4 c1, vec4 c2, out vec4 diffuse, out vec4 specular) {
    vec3 n = voshHasNormal.x != 0 ? normal.x * voshNormalRows[0].xyz + normal.y * voshNormalRows[1].xyz +
                                    normal.z * voshNormalRows[2].xyz : vec3(0.0);
    if (voshLightModes.z != 0 && dot(n, n) > 0.0) n = normalize(n);
    vec3 toEye = dot(v, v) > 0.0 ? normalize(-v) : vec3(0.0, 0.0, -1.0);
    vec3 ambientSum = vec3(0.0), diffuseSum = vec3(0.0), specularSum = vec3(0.0);
    for (int i = 0; i < voshLightModes.y; ++i) {
        vec4 ld = voshLight[7 * i], ls = voshLight[7 * i + 1], la = voshLight[7 * i + 2];
        vec4 place = voshLight[7 * i + 3], axis = voshLight[7 * i + 4];
        vec4 fall = voshLight[7 * i + 5], cone = voshLight[7 * i + 6];
        int type = int(place.w + 0.5);
        vec3 l;
        float weight = 1.0;
        if (type == 3) {
            l = -axis.xyz;
        } else {
            vec3 toLight = place.xyz - v;
            float d = length(toLight);
            if (d > axis.w) continue;
            l = d > 0.0 ? toLight / d : vec3(0.0);
            float denominator = fall.x + fall.y * d + fall.z * d * d;
            weight = denominator > 0.0 ? 1.0 / denominator : 1.0;
            if (type == 2) {
                float rho = dot(-axis.xyz, l);
                if (rho <= cone.y) continue;
                if (rho <= cone.x)
                    weight *= pow(clamp((rho - cone.y) / max(cone.x - cone.y, 1e-7), 0.0, 1.0), fall.w);
            }
        }
        ambientSum += weight * la.rgb;
        float nl = dot(n, l);
        if (nl <= 0.0) continue;
        diffuseSum += weight * nl * ld.rgb;
        if (voshLightModes.w != 0) {
            float nh = dot(n, normalize(toEye + l));
            if (nh > 0.0) specularSum += weight * pow(nh, voshMaterialPower.x) * ls.rgb;
        }
    }
    vec4 cd = voshSource(voshLightSources.x, voshMaterial[0], c1, c2);
    vec4 ca = voshSource(voshLightSources.y, voshMaterial[1], c1, c2);
    vec4 cs = voshSource(voshLightSources.z, voshMaterial[2], c1, c2);
    vec4 ce = voshSource(voshLightSources.w, voshMaterial[3], c1, c2);
    diffuse = vec4(clamp(ce.rgb + ca.rgb * (voshGlobalAmbient.rgb + ambientSum) + cd.rgb * diffuseSum, 0.0, 1.0),
                   clamp(cd.a, 0.0, 1.0));
    specular = vec4(clamp(cs.rgb * specularSum, 0.0, 1.0), 0.0);
}
)";

// The fixed-function vertex stage: pre-transformed vertices by the viewport,
// others by world x view x projection; fog from the view depth.
const char* const fixedVertexText = R"(
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 4) in vec4 aDiffuse;
layout(location = 5) in vec4 aSpecular;
layout(location = 6) in vec4 aTexture[8];
layout(location = 0) out vec4 vDiffuse;
layout(location = 1) out vec4 vSpecular;
layout(location = 2) out vec4 vTexture[8];
void main() {
    for (int i = 0; i < 8; ++i) vTexture[i] = aTexture[i];
    vDiffuse = voshVertexModes.y != 0 ? aDiffuse : vec4(1.0);
    vSpecular = voshVertexModes.z != 0 ? aSpecular : vec4(0.0);
    if (voshVertexModes.x != 0) {
        float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;
        vec2 ndc = (aPosition.xy + 0.5 - voshViewport.xy) / voshViewport.zw * 2.0 - 1.0;
        gl_Position = vec4(ndc, aPosition.z, 1.0) * w;
        voshFog = voshVertexModes.z != 0 ? aSpecular.a : 1.0;
        return;
    }
    vec4 position = vec4(aPosition.xyz, 1.0);
    gl_Position = voshWorldViewProjection * position;
    if (voshLightModes.x != 0)
        voshLightVertex((voshWorldView * position).xyz, aNormal, aDiffuse, aSpecular, vDiffuse, vSpecular);
    float d = abs((voshWorldView * position).z);
    int mode = voshVertexModes.w;
    voshFog = mode == 3 ? (voshFogRange.y - d) / (voshFogRange.y - voshFogRange.x)
            : mode == 1 ? exp(-voshFogRange.z * d)
            : mode == 2 ? exp(-(voshFogRange.z * d) * (voshFogRange.z * d)) : 1.0;
    voshPlace();
}
)";

// The fixed-function pixel stages, written out for one set of stage states:
// each active stage's colour and alpha operations on its arguments, into the
// current colour or the temporary register; then the specular sum and the
// end of the pipe.
std::string StageArgument(DWORD a, int stage) {
    // Builds the shader expression of one stage argument. The low bits choose the source, and the
    // two modifier bits wrap around it.
    std::string v;
    switch (a & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: v = "vDiffuse"; break;
    case D3DTA_CURRENT: v = "current"; break;
    case D3DTA_TEXTURE: v = "t" + std::to_string(stage); break;
    case D3DTA_TFACTOR: v = "voshTextureFactor"; break;
    case D3DTA_SPECULAR: v = "vSpecular"; break;
    case D3DTA_TEMP: v = "temp"; break;
    // The constant's value comes with the draw: programs differ only by
    // what they compute, not by the colour a stage holds.
    case D3DTA_CONSTANT: v = "voshStageConstant[" + std::to_string(stage) + "]"; break;
    default: v = "vDiffuse"; break;
    }
    // The complement comes before the replicate. A texture argument with both bits on stage 1
    // becomes one minus t1, of which the alpha is then spread over all channels.
    if ((a & D3DTA_COMPLEMENT) != 0) v = "(vec4(1.0) - " + v + ")";
    if ((a & D3DTA_ALPHAREPLICATE) != 0) v = "(" + v + ").aaaa";
    // The outer brackets let callers add .a or .rgb and put the text into larger expressions
    // without changing the order of evaluation.
    return "(" + v + ")";
}

std::string StageOperation(DWORD op, const std::string& a0, const std::string& a1, const std::string& a2,
                           const std::string& texture) {
    // Returns the expression for one operation, not clamped; FixedPixelSource clamps it. Colour
    // and alpha use the same text, alpha with arguments already spread from their alpha channel.
    switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 + " * " + a2;
    case D3DTOP_MODULATE2X: return a1 + " * " + a2 + " * 2.0";
    case D3DTOP_MODULATE4X: return a1 + " * " + a2 + " * 4.0";
    case D3DTOP_ADD: return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X: return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
    case D3DTOP_SUBTRACT: return a1 + " - " + a2;
    // The sum without overshoot: 0.5 and 0.5 give 0.5 + 0.5 * (1 - 0.5) = 0.75.
    case D3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " * (vec4(1.0) - " + a1 + ")";
    // mix takes its second value at weight 1, so the first argument shows where the alpha is 1.
    // The other blends keep this order.
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", vDiffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", " + texture + ".a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", voshTextureFactor.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - " + texture + ".a)";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", current.a)";
    // Only passes the argument on; the multiplication happens at the start of the next stage, in
    // FixedPixelSource.
    case D3DTOP_PREMODULATE: return a1;
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return a1 + " + " + a1 + ".a * " + a2;
    case D3DTOP_MODULATECOLOR_ADDALPHA: return a1 + " * " + a2 + " + " + a1 + ".a";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return "(1.0 - " + a1 + ".a) * " + a2 + " + " + a1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return "(vec4(1.0) - " + a1 + ") * " + a2 + " + " + a1 + ".a";
    case D3DTOP_DOTPRODUCT3:
        // Both colours are moved from 0..1 to a signed range: 4 * dot(a - 0.5, b - 0.5) equals the
        // dot product of 2a - 1 and 2b - 1. The colour (1, 0.5, 0.5) with itself gives 4 * 0.25 =
        // 1.
        return "vec4(4.0 * dot(" + a1 + ".rgb - 0.5, " + a2 + ".rgb - 0.5))";
    case D3DTOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
    // The extra argument is the weight: at 1 the first argument is taken, at 0 the second.
    case D3DTOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    // Bump mapping has no bump matrices here: the stage passes its first
    // argument on.
    case D3DTOP_BUMPENVMAP:
    case D3DTOP_BUMPENVMAPLUMINANCE: return a1;
    default: return a1 + " * " + a2;
    }
}

std::string FixedPixelSource(const DWORD (*states)[33], unsigned textures2D) {
    // Declarations are gathered here and statements in the body, because samplers are declared
    // while the stages are walked. VOSH_SHADE is a macro that CompileStage defines as flat or as
    // nothing.
    std::string head = R"(
layout(location = 0) VOSH_SHADE in vec4 vDiffuse;
layout(location = 1) VOSH_SHADE in vec4 vSpecular;
layout(location = 2) in vec4 vTexture[8];
layout(location = 0) out vec4 oC0;
)";
    // At the first stage the current colour is the vertex's diffuse, and the temporary register
    // starts at zero.
    std::string body = "void main() {\n    vec4 current = vDiffuse, temp = vec4(0.0);\n";
    bool premodulate = false;
    for (int s = 0; s < 8; ++s) {
        const DWORD* st = states[s];
        const DWORD colourOp = st[D3DTSS_COLOROP];
        // The first stage that is off ends the chain, even if later ones are set. With stage 0 off
        // the diffuse colour passes straight through.
        if (colourOp == D3DTOP_DISABLE || colourOp == 0 || colourOp > D3DTOP_LERP) break;
        const std::string t = std::string("t").append(std::to_string(s));
        // The mask comes from FixedProgram; a set bit means that a flat texture is bound to this
        // stage.
        if ((textures2D >> s & 1) != 0) {
            head += "layout(binding = " + std::to_string(s) + ") uniform sampler2D voshTexture" + std::to_string(s) + ";\n";
            std::string uv = "vTexture[" + std::to_string(st[D3DTSS_TEXCOORDINDEX] & 7) + "].xy";
            // A texture transform of two or three counts: (u, v, 1, 0) times
            // the stage's matrix, as Direct3D 9 extends two coordinates.
            const DWORD count = st[D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF;
            if (count == 2 || count == 3)
                uv = "(voshTextureMatrix[" + std::to_string(s) + "] * vec4(" + uv + ", 1.0, 0.0)).xy";
            body += "    vec4 " + t + " = texture(voshTexture" + std::to_string(s) + ", " + uv + ");\n";
        } else {
            // A stage without a flat texture reads white, so multiplying by it changes nothing.
            body += "    vec4 " + t + " = vec4(1.0);\n";
        }
        // A premodulating stage before this one scales what this one reads.
        if (premodulate) body += "    current *= " + t + ";\n";
        // Remembered for one step: the next active stage scales the current colour by its own
        // texture before it reads it.
        premodulate = colourOp == D3DTOP_PREMODULATE;
        const std::string c = StageOperation(colourOp, StageArgument(st[D3DTSS_COLORARG0], s),
                                             StageArgument(st[D3DTSS_COLORARG1], s),
                                             StageArgument(st[D3DTSS_COLORARG2], s), t);
        // Each stage is clamped to 0..1 before the next one reads it, so results above 1 do not
        // carry on.
        body += "    vec4 c" + std::to_string(s) + " = clamp(" + c + ", 0.0, 1.0);\n";
        const DWORD alphaOp = st[D3DTSS_ALPHAOP];
        // Three cases: a dot product also fills alpha, an alpha operation that is off keeps the
        // current alpha, and anything else is worked out like the colour and one component is
        // taken.
        std::string a;
        if (colourOp == D3DTOP_DOTPRODUCT3) a = "c" + std::to_string(s) + ".a";
        else if (alphaOp == D3DTOP_DISABLE || alphaOp == 0 || alphaOp > D3DTOP_LERP) a = "current.a";
        else
            a = "clamp((" +
                StageOperation(alphaOp, StageArgument(st[D3DTSS_ALPHAARG0], s) + ".aaaa",
                               StageArgument(st[D3DTSS_ALPHAARG1], s) + ".aaaa",
                               StageArgument(st[D3DTSS_ALPHAARG2], s) + ".aaaa", t) +
                ").a, 0.0, 1.0)";
        // A stage can write to the temporary register, and the current colour then passes
        // unchanged to the next stage.
        const std::string into = (st[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP ? "temp" : "current";
        body += "    " + into + " = vec4(c" + std::to_string(s) + ".rgb, " + a + ");\n";
    }
    // The specular colour is added after the stages and held to 1; the switch comes with the draw,
    // so it needs no program of its own.
    body += "    if (voshPixelModes.w != 0) current.rgb = min(current.rgb + vSpecular.rgb, vec3(1.0));\n";
    body += "    oC0 = voshFinish(current);\n}\n";
    return head + body;
}

std::string ConstantBlocks(bool pixel) {
    // Bindings 0 to 2 belong to the vertex stage and 3 to 5 to the pixel stage, the same numbers
    // as the indices of blocks_.
    const int base = pixel ? 3 : 0;
    std::string text = "layout(std140, binding = " + std::to_string(base) + ") uniform VoshFloat { vec4 c[" +
                       (pixel ? "224" : "256") + "]; };\n";
    text += "layout(std140, binding = " + std::to_string(base + 1) + ") uniform VoshInt { ivec4 ci[16]; };\n";
    // std140 gives each array element 16 bytes, so a bool takes a whole vector and only its x is
    // used. UploadConstants spreads the values to match.
    text += "layout(std140, binding = " + std::to_string(base + 2) + ") uniform VoshBool { ivec4 voshBool[16]; };\n";
    // Lets shader text write cb(n) for a bool register and get a real condition.
    text += "#define cb(n) (voshBool[(n)].x != 0)\n";
    return text;
}

GLuint CompileStage(const GlFunctions& gl, bool pixel, bool flat, const std::string& body, bool wrapped) {
    // The version line has to be the first text of a shader; the macro and the blocks follow
    // before anything that uses them.
    std::string source = "#version 450 core\n";
    source += flat ? "#define VOSH_SHADE flat\n" : "#define VOSH_SHADE\n";
    source += fixedBlockText;
    // Only shaders from a container read constant registers; the fixed-function stages take
    // everything from their own blocks.
    if (wrapped) source += ConstantBlocks(pixel);
    if (pixel) {
        source += pixelEndText;
    } else {
        source += vertexPreludeText;
    }
    if (wrapped) {
        // The output colour and fog variables that the wrapped shader writes and the added main
        // then passes on.
        source += pixel ? "layout(location = 0) out vec4 oC0;\n" : "float oFog = 1.0;\n";
        // Renames the shader's main so that one added below can run it and then apply the end of
        // the stage. The line directive makes compiler messages count from the shader's own first
        // line.
        source += "#define main vosh_main\n#line 1\n" + body + "\n#undef main\n";
        source += pixel ? "void main() { vosh_main(); oC0 = voshFinish(oC0); }\n"
                        : "void main() { vosh_main(); voshFog = oFog; voshPlace(); }\n";
    } else {
        source += body;
    }
    const char* text = source.c_str();
    // Compiles and links in one call and gives a separable program, the kind that a program
    // pipeline can combine.
    GLuint program = gl.CreateShaderProgramv(pixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, 1, &text);
    if (program == 0) return 0;
    GLint linked = GL_FALSE;
    gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
    // A stage that fails to link gives 0; no text of the error is kept.
    if (linked != GL_TRUE) {
        gl.DeleteProgram(program);
        return 0;
    }
    return program;
}

// The size of a container from its own length fields (the code pointer
// comes without one); 0 when it is not a container or runs past the cap.
size_t ContainerSize(const DWORD* code) {
    constexpr size_t cap = size_t(1) << 22;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(code);
    if (std::memcmp(p, "VOSH", 4) != 0) return 0;
    // The attribute count follows eight bytes of header, of which only the mark is looked at here.
    size_t at = 8;
    // Counts are 16 bits with the low byte first, put together by hand so that neither alignment
    // nor byte order of the machine matters.
    const size_t attributes = size_t(p[at]) | size_t(p[at + 1]) << 8;
    at += 2;
    for (size_t i = 0; i < attributes; ++i) {
        // One record is a length byte, that many bytes and two more; a length of 8 makes 11 bytes.
        at += 1 + size_t(p[at]) + 2;
        if (at > cap) return 0;
    }
    const size_t samplers = size_t(p[at]) | size_t(p[at + 1]) << 8;
    // Sampler records have a fixed size of 3 bytes, so they are stepped over at once.
    at += 2 + samplers * 3;
    // The length of the last part, in 32 bits with the low byte first. Two attributes with lengths
    // 8 and 5 and one sampler end at 8 + 2 + 11 + 8 + 2 + 3 = 34, the length field ends at 38, and
    // 500 bytes of text give 538.
    const size_t length = size_t(p[at]) | size_t(p[at + 1]) << 8 | size_t(p[at + 2]) << 16 | size_t(p[at + 3]) << 24;
    at += 4;
    // The length is tested by itself before it is added, so the sum cannot wrap.
    if (length > cap || at + length > cap) return 0;
    return at + length;
}

}  // namespace

// The same walk as ContainerSize, but bounded by the bytes the caller has: each field is checked
// against that number before it is read, and 0 stands for anything that does not fit.
size_t GetD3D9ShaderCodeSize(const void* code, size_t available) {
    if (code == nullptr) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(code);
    auto need = [&](size_t end) { return end <= available; };
    // Ten bytes cover the header and the attribute count that is read next.
    if (!need(10) || std::memcmp(p, "VOSH", 4) != 0) return 0;
    size_t at = 8;
    const size_t attributes = size_t(p[at]) | size_t(p[at + 1]) << 8;
    at += 2;
    for (size_t i = 0; i < attributes; ++i) {
        // Checks the length byte itself; a record that runs past the end is caught by the next
        // check.
        if (!need(at + 1)) return 0;
        at += 1 + size_t(p[at]) + 2;
    }
    if (!need(at + 2)) return 0;
    const size_t samplers = size_t(p[at]) | size_t(p[at + 1]) << 8;
    at += 2 + samplers * 3;
    // Also covers the sampler records that were stepped over without being read.
    if (!need(at + 4)) return 0;
    const size_t length = size_t(p[at]) | size_t(p[at + 1]) << 8 | size_t(p[at + 2]) << 16 | size_t(p[at + 3]) << 24;
    at += 4;
    // Comparing the length first keeps the sum from wrapping where size_t has 32 bits.
    if (length > available || !need(at + length)) return 0;
    return at + length;
}

namespace {

template <class Interface>
class Shader9 : public Object9<Interface> {
public:
    // Keeps the parsed container and compiles nothing yet.
    Shader9(Device9* device, ShaderContainer container) : device_(device), container_(std::move(container)) {
        device_->AddRef();
    }
    ~Shader9() override {
        for (GLuint p : programs_)
            if (p != 0) device_->gl().DeleteProgram(p);
        device_->Release();
    }
    // The program of a shade mode (the flat one only differs in a pixel
    // shader's colour inputs); made on first use.
    GLuint Program(bool flat) {
        const bool pixel = container_.Stage == ShaderStage::Pixel;
        // A vertex shader has one program; a pixel shader may have two, smooth in slot 0 and flat
        // in slot 1.
        const int which = pixel && flat ? 1 : 0;
        if (!tried_[which]) {
            // Set before compiling, so a shader that fails is tried once and not again at each
            // draw.
            tried_[which] = true;
            programs_[which] = CompileStage(device_->gl(), pixel, flat, container_.Text, true);
        }
        // Zero after a failed compile, which makes Draw refuse.
        return programs_[which];
    }
    const ShaderContainer& Container() const { return container_; }

private:
    Device9* device_;
    ShaderContainer container_;
    GLuint programs_[2] = {};
    bool tried_[2] = {};
};
class VertexShader9 final : public Shader9<IDirect3DVertexShader9> {
public:
    using Shader9::Shader9;
};
class PixelShader9 final : public Shader9<IDirect3DPixelShader9> {
public:
    using Shader9::Shader9;
};

bool ReadContainer(const DWORD* code, ShaderStage stage, ShaderContainer* into) {
    if (code == nullptr) return false;
    const size_t size = ContainerSize(code);
    // The stage and flavour have to fit as well as the layout, so a pixel shader passed to the
    // vertex call is refused.
    return size != 0 && ParseShaderContainer(code, size, into) && into->Stage == stage &&
           into->Flavour == ShaderFlavour9;
}

HRESULT Device9::CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader) {
    if (shader == nullptr) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    ShaderContainer c;
    if (!ReadContainer(code, ShaderStage::Vertex, &c)) return D3DERR_INVALIDCALL;
    auto* made = new VertexShader9(this, std::move(c));
    // Tries the smooth program alone; for a vertex shader there is no other.
    if (compileAtCreation && made->Program(false) == 0) {
        made->Release();
        return D3DERR_INVALIDCALL;
    }
    *shader = made;
    return S_OK;
}

HRESULT Device9::CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader) {
    if (shader == nullptr) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    ShaderContainer c;
    if (!ReadContainer(code, ShaderStage::Pixel, &c)) return D3DERR_INVALIDCALL;
    auto* made = new PixelShader9(this, std::move(c));
    // A flat pixel program, should a draw need one, is still made later.
    if (compileAtCreation && made->Program(false) == 0) {
        made->Release();
        return D3DERR_INVALIDCALL;
    }
    *shader = made;
    return S_OK;
}

HRESULT Device9::SetVertexShader(IDirect3DVertexShader9* shader) {
    Seen("SetVertexShader", 0, 0, Low(shader));
    auto* s = static_cast<VertexShader9*>(shader);
    // Same order as in Rebind, written out because the slot has the concrete type and not the
    // interface.
    if (s != nullptr) s->AddRef();
    if (vertexShader_ != nullptr) vertexShader_->Release();
    vertexShader_ = s;
    return S_OK;
}

HRESULT Device9::SetPixelShader(IDirect3DPixelShader9* shader) {
    Seen("SetPixelShader", 0, 0, Low(shader));
    auto* s = static_cast<PixelShader9*>(shader);
    // The new reference comes first, so setting the shader that is already bound is harmless.
    if (s != nullptr) s->AddRef();
    if (pixelShader_ != nullptr) pixelShader_->Release();
    pixelShader_ = s;
    return S_OK;
}

void Device9::ReleaseShaders() {
    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
}

// ---- Vertex formats.
// The elements of a flexible vertex format code, all in stream 0; the stride
// is the end of the last element.
std::vector<D3DVERTEXELEMENT9> ElementsOfFvf(DWORD fvf, UINT* stride) {
    // Unlike a declaration the list gets no end marker, so loops simply run to its end.
    std::vector<D3DVERTEXELEMENT9> e;
    WORD at = 0;
    // Appends an element at the running offset and moves on by its size, so the order of the calls
    // below is the order of the fields in memory.
    auto add = [&](uint8_t type, uint8_t usage, uint8_t index, WORD size) {
        e.push_back({0, at, type, 0, usage, index});
        at = WORD(at + size);
    };
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    // Transformed positions have a usage of their own, by which a draw knows to skip the matrices.
    if (position == D3DFVF_XYZRHW) {
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0, 16);
    } else if (position == D3DFVF_XYZW) {
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0, 16);
    } else if (position != 0) {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
        if (position >= D3DFVF_XYZB1 && position <= D3DFVF_XYZB5) {
            // The codes for one to five blend values are two apart: three of them is (10 - 6) / 2
            // + 1 = 3.
            int betas = int((position - D3DFVF_XYZB1) / 2) + 1;
            const bool indices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
            // With an index flag the last value holds four packed indices, so three values mean
            // two weights and one index element.
            const int weights = indices ? betas - 1 : betas;
            // Four floats are the widest type. With five weights the fifth is not described, but
            // the offset still moves on by 20 bytes.
            if (weights > 0) add(uint8_t(D3DDECLTYPE_FLOAT1 + std::min(weights, 4) - 1), D3DDECLUSAGE_BLENDWEIGHT, 0, WORD(4 * weights));
            if (indices)
                add((fvf & D3DFVF_LASTBETA_D3DCOLOR) != 0 ? D3DDECLTYPE_D3DCOLOR : D3DDECLTYPE_UBYTE4,
                    D3DDECLUSAGE_BLENDINDICES, 0, 4);
        }
    }
    if ((fvf & D3DFVF_NORMAL) != 0) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    if ((fvf & D3DFVF_PSIZE) != 0) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0, 4);
    if ((fvf & D3DFVF_DIFFUSE) != 0) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    if ((fvf & D3DFVF_SPECULAR) != 0) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1, 4);
    // Eight coordinate sets at most, even if the bits name more.
    const DWORD textures = std::min<DWORD>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
    for (DWORD t = 0; t < textures; ++t) {
        // Size bits per set: 0 two floats, 1 three, 2 four, 3 one.
        static const int floats[4] = {2, 3, 4, 1};
        // Each set has two bits from bit 16 up; set 1 uses bits 18 and 19, and 01 there means
        // three floats.
        const int n = floats[(fvf >> (16 + 2 * t)) & 3];
        // The float types are numbered in a row, so two floats are D3DDECLTYPE_FLOAT1 + 1.
        add(uint8_t(D3DDECLTYPE_FLOAT1 + n - 1), D3DDECLUSAGE_TEXCOORD, uint8_t(t), WORD(4 * n));
    }
    // A position, normal, diffuse colour and one pair of coordinates take 12 + 12 + 4 + 8 = 36
    // bytes.
    if (stride != nullptr) *stride = at;
    return e;
}

struct GlVertexFormat {
    // Components, or GL_BGRA for packed colours; 0 means that the type has no format, and Inputs
    // skips it.
    GLint Size;
    GLenum Type;
    GLboolean Normalised;
};
GlVertexFormat VertexFormatOf(uint8_t type) {
    switch (type) {
    case D3DDECLTYPE_FLOAT1: return {1, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT2: return {2, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT3: return {3, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT4: return {4, GL_FLOAT, GL_FALSE};
    // GL takes GL_BGRA in place of a size only for normalised bytes or packed types, which this
    // is.
    case D3DDECLTYPE_D3DCOLOR: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};  // B, G, R, A bytes
    // Not normalised: a byte of 200 reaches the shader as 200.0, unlike D3DDECLTYPE_UBYTE4N, which
    // gives 200 / 255.
    case D3DDECLTYPE_UBYTE4: return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case D3DDECLTYPE_SHORT2: return {2, GL_SHORT, GL_FALSE};
    case D3DDECLTYPE_SHORT4: return {4, GL_SHORT, GL_FALSE};
    case D3DDECLTYPE_UBYTE4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case D3DDECLTYPE_SHORT2N: return {2, GL_SHORT, GL_TRUE};
    case D3DDECLTYPE_SHORT4N: return {4, GL_SHORT, GL_TRUE};
    case D3DDECLTYPE_USHORT2N: return {2, GL_UNSIGNED_SHORT, GL_TRUE};
    case D3DDECLTYPE_USHORT4N: return {4, GL_UNSIGNED_SHORT, GL_TRUE};
    case D3DDECLTYPE_FLOAT16_2: return {2, GL_HALF_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT16_4: return {4, GL_HALF_FLOAT, GL_FALSE};
    default: return {0, 0, GL_FALSE};
    }
}

// The usage code of a container's semantic name.
int UsageOfSemantic(const std::string& name) {
    // The position in this list is the D3DDECLUSAGE code, so the order must not change: NORMAL is
    // 3 and COLOR is 10.
    static const char* const names[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE",
                                        "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                        "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};
    for (int i = 0; i < 14; ++i)
        if (name == names[i]) return i;
    // Matches no element's usage, so an unknown semantic gets no data.
    return -1;
}

// Attribute locations of the fixed-function vertex stage.
int FixedLocation(uint8_t usage, uint8_t index) {
    // Must agree with the layout locations in the fixed vertex shader: 0 position, 1 normal, 4 and
    // 5 the colours, 6 to 13 the coordinate sets. -1 leaves the element out.
    switch (usage) {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT: return index == 0 ? 0 : -1;
    case D3DDECLUSAGE_NORMAL: return index == 0 ? 1 : -1;
    case D3DDECLUSAGE_COLOR: return index < 2 ? 4 + index : -1;
    case D3DDECLUSAGE_TEXCOORD: return index < 8 ? 6 + index : -1;
    default: return -1;
    }
}

// ---- Drawing.
bool Device9::MakeDrawObjects() {
    // Made at the first draw or constant read, so a device that does neither has none of these
    // objects.
    if (vao_ != 0) return true;
    const GlFunctions& g = gl();
    g.CreateVertexArrays(1, &vao_);
    g.CreateProgramPipelines(1, &pipeline_);
    g.CreateBuffers(7, blocks_);
    // Sixteen bytes for each register, bools too, and the fixed-function block last, in the order
    // of blocks_.
    const GLsizeiptr sizes[7] = {256 * 16, 16 * 16, 16 * 16, 224 * 16, 16 * 16, 16 * 16, sizeof(FixedBlock)};
    // Storage without contents; the starting dirty ranges make the first upload fill the constant
    // files completely.
    for (int i = 0; i < 7; ++i) g.NamedBufferData(blocks_[i], sizes[i], nullptr, GL_DYNAMIC_DRAW);
    g.CreateSamplers(16, samplers_);
    return vao_ != 0 && pipeline_ != 0;
}

void Device9::ReleaseDrawObjects() {
    // Nothing was made, so there is neither state nor names to clean up.
    if (vao_ == 0) return;
    const GlFunctions& g = gl();
    // The context has to be current before names are deleted in it.
    MakeGpuGlCurrent(gpu_, nullptr);
    // The context is shared with the other stand-in: leave it as GL starts.
    g.BindProgramPipeline(0);
    g.BindVertexArray(0);
    g.BindFramebuffer(GL_FRAMEBUFFER, 0);
    g.Disable(GL_BLEND);
    g.Disable(GL_DEPTH_TEST);
    g.Disable(GL_STENCIL_TEST);
    g.Disable(GL_CULL_FACE);
    g.Disable(GL_SCISSOR_TEST);
    g.Disable(GL_POLYGON_OFFSET_FILL);
    g.DepthMask(GL_TRUE);
    g.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    g.ProvokingVertex(GL_LAST_VERTEX_CONVENTION);
    // A sampler left bound would override the texture settings of whoever uses the context next.
    for (GLuint unit = 0; unit < 16; ++unit) g.BindSampler(unit, 0);
    g.DeleteVertexArrays(1, &vao_);
    g.DeleteProgramPipelines(1, &pipeline_);
    g.DeleteBuffers(7, blocks_);
    g.DeleteSamplers(16, samplers_);
    // Scratch buffers are made one by one on demand, so each slot is tested.
    for (GLuint& b : scratch_)
        if (b != 0) g.DeleteBuffers(1, &b), b = 0;
    if (fbo_ != 0) g.DeleteFramebuffers(1, &fbo_);
    if (fixedVertex_ != 0) g.DeleteProgram(fixedVertex_);
    fixedVertex_ = 0;
    if (lightBlock_ != 0) g.DeleteBuffers(1, &lightBlock_), lightBlock_ = 0;
    // The map owns its programs; they go before the entries are cleared.
    for (auto& [key, kept] : fixedPixels_) g.DeleteProgram(kept.Program);
    fixedPixels_.clear();
    // Forgets the last lookup, whose program has just been deleted.
    lastFixedStates_.clear();
    lastFixedPixel_ = 0;
    // A zero vao_ lets MakeDrawObjects build everything again.
    vao_ = pipeline_ = fbo_ = 0;
}

// Puts caller memory into the buffer of a slot and returns its name. The contents last until the
// slot is used again.
GLuint Device9::Scratch(int slot, const void* data, size_t size) {
    const GlFunctions& g = gl();
    if (scratch_[slot] == 0) g.CreateBuffers(1, &scratch_[slot]);
    // Giving the whole store anew lets GL keep the old one for draws still in progress and not
    // wait for them.
    g.NamedBufferData(scratch_[slot], GLsizeiptr(std::max<size_t>(size, 4)), data, GL_STREAM_DRAW);
    return scratch_[slot];
}

void Device9::UploadConstants() {
    const GlFunctions& g = gl();
    // Floats and ints go as they are kept; bools one to a 16-byte slot.
    struct Kept {
        const void* Data;
        UINT Width;  // bytes per register as kept
    };
    // The order is that of blocks_, so one index serves the data, the buffer and the dirty range.
    const Kept kept[6] = {{vsFloat_, 16}, {vsInt_, 16}, {vsBool_, 4}, {psFloat_, 16}, {psInt_, 16}, {psBool_, 4}};
    for (int b = 0; b < 6; ++b) {
        // An empty range means that nothing was written since the last upload.
        if (dirtyLow_[b] >= dirtyHigh_[b]) continue;
        const UINT first = dirtyLow_[b], count = dirtyHigh_[b] - first;
        if (kept[b].Width == 16) {
            g.NamedBufferSubData(blocks_[b], GLintptr(first) * 16, GLsizeiptr(count) * 16,
                                 static_cast<const uint8_t*>(kept[b].Data) + size_t(first) * 16);
        } else {
            // Zeroed slots: a bool goes into the first of four ints, the other three are padding
            // of the std140 array.
            int32_t slots[16 * 4] = {};
            const BOOL* bools = static_cast<const BOOL*>(kept[b].Data);
            for (UINT i = 0; i < count; ++i) slots[i * 4] = bools[first + i] != 0 ? 1 : 0;
            g.NamedBufferSubData(blocks_[b], GLintptr(first) * 16, GLsizeiptr(count) * 16, slots);
        }
        // The largest low and a zero high make an empty range, and the first write afterwards sets
        // both ends through min and max.
        dirtyLow_[b] = ~0u;
        dirtyHigh_[b] = 0;
    }
}

bool Device9::ReadConstants(int stage, char kind, UINT start, UINT count, void* out) {
    if (out == nullptr || stage < 0 || stage > 1) return false;
    // Blocks are numbered stage * 3 plus the kind: pixel bools are 3 + 2 = 5. An unknown kind
    // takes 3 away and falls below the stage's first block, which the next line refuses.
    const int b = stage * 3 + (kind == 'f' ? 0 : kind == 'i' ? 1 : kind == 'b' ? 2 : -3);
    if (b < stage * 3) return false;
    const UINT registers = b == 0 ? 256 : b == 3 ? 224 : 16;
    // Checked as a subtraction, so that a huge count cannot wrap past the end.
    if (start > registers || count > registers - start) return false;
    if (!MakeDrawObjects()) return false;
    // Pending writes go out first, so the answer includes values set since the last draw.
    UploadConstants();
    std::vector<int32_t> slots(size_t(count) * 4);
    if (count > 0)
        gl().GetNamedBufferSubData(blocks_[b], GLintptr(start) * 16, GLsizeiptr(count) * 16, slots.data());
    // Takes one int out of each four, the reverse of the spreading in UploadConstants.
    if (kind == 'b') {
        auto* bools = static_cast<BOOL*>(out);
        for (UINT i = 0; i < count; ++i) bools[i] = slots[size_t(i) * 4];
    } else {
        std::memcpy(out, slots.data(), slots.size() * 4);
    }
    return true;
}

// The framebuffer of the bound targets and depth surface (made again only
// after they change); 0 when GL cannot draw into them.
GLuint Device9::Targets() {
    if (!targetsChanged_ && fbo_ != 0) return fbo_;
    const GlFunctions& g = gl();
    if (fbo_ != 0) g.DeleteFramebuffers(1, &fbo_);
    fbo_ = 0;
    // Cleared before building. If GL refuses, fbo_ stays 0, and the next draw tries again because
    // of that.
    targetsChanged_ = false;
    g.CreateFramebuffers(1, &fbo_);
    GLenum buffers[8];
    GLsizei used = 0;
    for (int i = 0; i < 8; ++i) {
        Surface9* t = SurfaceOf(targets_[i]);
        // An empty slot stays in the list as GL_NONE, so the outputs keep their numbers: with
        // targets 0 and 2 the list is attachment 0, none, attachment 2, and used is 3.
        buffers[i] = GL_NONE;
        if (t == nullptr) continue;
        // A cube face cannot be drawn into here, nor a surface without a GL image; the framebuffer
        // is given up.
        if (t->name_ == 0 || t->target_ == GL_TEXTURE_CUBE_MAP) {
            g.DeleteFramebuffers(1, &fbo_);
            return fbo_ = 0;
        }
        g.NamedFramebufferTexture(fbo_, GLenum(GL_COLOR_ATTACHMENT0 + i), t->name_, GLint(t->level_));
        buffers[i] = GLenum(GL_COLOR_ATTACHMENT0 + i);
        used = i + 1;
    }
    g.NamedFramebufferDrawBuffers(fbo_, used, buffers);
    // A depth surface standing alone has one level, hence level 0.
    if (Surface9* d = SurfaceOf(depth_); d != nullptr && d->name_ != 0)
        g.NamedFramebufferTexture(fbo_, d->format_->Transfer == GL_DEPTH_STENCIL ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                                 : GL_DEPTH_ATTACHMENT,
                                  d->name_, 0);
    // Also catches sizes and sample counts that do not go together.
    if (g.CheckNamedFramebufferStatus(fbo_, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        g.DeleteFramebuffers(1, &fbo_);
        fbo_ = 0;
    }
    return fbo_;
}

// Vertex formats of the declaration (or format code) for the vertex stage
// in use: the shader's own attribute table, else the fixed locations.
bool Device9::Inputs(const Streams& streams, GLuint) {
    // False when neither a declaration nor a format code is set, and the draw is refused then.
    const GlFunctions& g = gl();
    std::vector<D3DVERTEXELEMENT9> elements;
    if (declaration_ != nullptr)
        elements = static_cast<Declaration9*>(declaration_)->Elements();
    else if (fvf_ != 0)
        elements = ElementsOfFvf(fvf_, nullptr);
    else
        return false;
    // Switches off what an earlier draw with another layout may have left on.
    for (GLuint location = 0; location < 16; ++location) g.DisableVertexArrayAttrib(vao_, location);
    // Sets one attribute. Elements without a location, of a type without a GL format or on a
    // stream that is not supplied are left out, so their attribute stays disabled.
    auto place = [&](const D3DVERTEXELEMENT9& e, int location) {
        const GlVertexFormat f = VertexFormatOf(e.Type);
        if (location < 0 || location > 15 || f.Size == 0 || streams.Buffer[e.Stream] == 0) return;
        g.EnableVertexArrayAttrib(vao_, GLuint(location));
        g.VertexArrayAttribFormat(vao_, GLuint(location), f.Size, f.Type, f.Normalised, e.Offset);
        // The binding index is the stream number, which joins the attribute to the buffer given in
        // the loop at the end.
        g.VertexArrayAttribBinding(vao_, GLuint(location), e.Stream);
    };
    for (const D3DVERTEXELEMENT9& e : elements) {
        if (e.Stream == 0xFF) break;
        if (vertexShader_ == nullptr) {
            place(e, FixedLocation(e.Usage, e.UsageIndex));
            continue;
        }
        // One element may feed several attributes of the shader; an attribute that no element
        // matches stays disabled.
        for (const ShaderAttribute& a : vertexShader_->Container().Attributes)
            if (UsageOfSemantic(a.Semantic) == e.Usage && a.SemanticIndex == e.UsageIndex) place(e, a.Location);
    }
    // An unused stream gets buffer 0, which drops what an earlier draw bound there, and the stride
    // given with it has no effect.
    for (GLuint stream = 0; stream < 16; ++stream)
        g.VertexArrayVertexBuffer(vao_, stream, streams.Buffer[stream], streams.Offset[stream],
                                  streams.Buffer[stream] != 0 ? streams.Stride[stream] : 16);
    g.BindVertexArray(vao_);
    return true;
}

GLenum CompareOf(DWORD f) {
    // Indexed by the D3DCMP code, 1 for never to 8 for always; 0 and numbers past the table let
    // everything pass.
    static const GLenum table[] = {GL_ALWAYS, GL_NEVER,   GL_LESS,     GL_EQUAL, GL_LEQUAL,
                                   GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return f <= 8 ? table[f] : GL_ALWAYS;
}
GLenum BlendOf(DWORD b) {
    switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    // Covers D3DBLEND_ONE and any code without an entry.
    default: return GL_ONE;
    }
}
GLenum BlendOpOf(DWORD op) {
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    // Covers D3DBLENDOP_ADD and unknown codes.
    default: return GL_FUNC_ADD;
    }
}
GLenum StencilOpOf(DWORD op) {
    // Indexed by the D3DSTENCILOP code. Codes 4 and 5 stop at the ends of the range, which is
    // GL_INCR and GL_DECR, while 7 and 8 wrap round.
    static const GLenum table[] = {GL_KEEP, GL_KEEP,      GL_ZERO, GL_REPLACE, GL_INCR,
                                   GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op <= 8 ? table[op] : GL_KEEP;
}
GLenum AddressOf(DWORD a) {
    switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    // Repeating is the default for D3DTADDRESS_WRAP and for unknown codes.
    default: return GL_REPEAT;
    }
}
float FloatOf(DWORD d) {
    // Copies the bits and does not convert the number: 0x3F800000 becomes 1.0.
    float f;
    std::memcpy(&f, &d, 4);
    return f;
}

// What a sampler's state can leave out for the texture bound beside it: a
// mip filter, when the texture has one level (every filter picks that level
// and the minifying or magnifying filter stays the same); the third address
// mode, when the texture is flat. 0 when no GL texture is bound from here.
enum SamplerShape : unsigned { OneLevel = 1, Flat = 2 };
unsigned SamplerShapeOf(IDirect3DBaseTexture9* texture) {
    if (texture == nullptr) return 0;
    const D3DRESOURCETYPE type = texture->GetType();
    GLuint name = 0;
    if (type == D3DRTYPE_TEXTURE) name = static_cast<Texture9*>(texture)->Name();
    if (type == D3DRTYPE_CUBETEXTURE) name = static_cast<CubeTexture9*>(texture)->Name();
    // System-memory textures have no GL name, and a volume is not looked at, so both give 0 and
    // keep the full sampler state.
    if (name == 0) return 0;
    return (texture->GetLevelCount() == 1 ? OneLevel : 0u) | (type == D3DRTYPE_TEXTURE ? Flat : 0u);
}

// Whether a bound target keeps floating-point colours.
bool Device9::FloatTargets() const {
    for (IDirect3DSurface9* target : targets_) {
        // Judged by the memory type of the format, which is float or half float for exactly the
        // floating-point colour formats.
        const Surface9* t = SurfaceOf(target);
        if (t != nullptr && (t->format_->Type == GL_FLOAT || t->format_->Type == GL_HALF_FLOAT)) return true;
    }
    return false;
}

// Render and sampler states as GL state, all of it at every draw: the
// context is shared with the other stand-in, which keeps its own record.
void Device9::ApplyState() {
    const GlFunctions& g = gl();
    const DWORD* rs = renderStates_;
    // Depth runs from 0 to 1 in clip space as in Direct3D, not from -1 to 1 as GL starts out.
    g.ClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    g.Viewport(GLint(viewport_.X), GLint(viewport_.Y), GLsizei(viewport_.Width), GLsizei(viewport_.Height));
    g.DepthRangef(viewport_.MinZ, viewport_.MaxZ);
    if (rs[D3DRS_SCISSORTESTENABLE] != 0) {
        g.Enable(GL_SCISSOR_TEST);
        // A reversed rectangle becomes an empty one, as GL gives an error for a negative size.
        g.Scissor(scissor_.left, scissor_.top, std::max<LONG>(0, scissor_.right - scissor_.left),
                  std::max<LONG>(0, scissor_.bottom - scissor_.top));
    } else {
        g.Disable(GL_SCISSOR_TEST);
    }
    // Direct3D's clockwise on screen is GL's counter-clockwise here (rows
    // keep their order while GL counts y upwards).
    if (rs[D3DRS_CULLMODE] == D3DCULL_NONE) {
        g.Disable(GL_CULL_FACE);
    } else {
        g.Enable(GL_CULL_FACE);
        g.FrontFace(GL_CCW);
        g.CullFace(rs[D3DRS_CULLMODE] == D3DCULL_CW ? GL_FRONT : GL_BACK);
    }
    g.PolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                                     : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                                               : GL_FILL);
    // Direct3D takes a flat colour from the first vertex of a primitive, GL by default from the
    // last.
    g.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // Testing needs a bound surface as well as the state.
    const bool depth = depth_ != nullptr && rs[D3DRS_ZENABLE] != 0;
    if (depth) {
        g.Enable(GL_DEPTH_TEST);
        g.DepthFunc(CompareOf(rs[D3DRS_ZFUNC]));
        g.DepthMask(rs[D3DRS_ZWRITEENABLE] != 0 ? GL_TRUE : GL_FALSE);
    } else {
        // With the test off GL does not write depth either, so the write mask need not be set.
        g.Disable(GL_DEPTH_TEST);
    }
    const float slope = FloatOf(rs[D3DRS_SLOPESCALEDEPTHBIAS]), bias = FloatOf(rs[D3DRS_DEPTHBIAS]);
    if (slope != 0.0f || bias != 0.0f) {
        g.Enable(GL_POLYGON_OFFSET_FILL);
        // The factor is 2 to the power of 24, so a Direct3D bias of 1 / 16777216 becomes one unit
        // of GL's offset.
        g.PolygonOffset(slope, bias * 16777216.0f);
    } else {
        g.Disable(GL_POLYGON_OFFSET_FILL);
    }
    // Without a depth surface there is no stencil either, whatever the state says.
    if (depth_ != nullptr && rs[D3DRS_STENCILENABLE] != 0) {
        g.Enable(GL_STENCIL_TEST);
        g.StencilFuncSeparate(GL_FRONT_AND_BACK, CompareOf(rs[D3DRS_STENCILFUNC]), GLint(rs[D3DRS_STENCILREF]),
                              rs[D3DRS_STENCILMASK]);
        g.StencilOpSeparate(GL_FRONT_AND_BACK, StencilOpOf(rs[D3DRS_STENCILFAIL]), StencilOpOf(rs[D3DRS_STENCILZFAIL]),
                            StencilOpOf(rs[D3DRS_STENCILPASS]));
        g.StencilMaskSeparate(GL_FRONT_AND_BACK, rs[D3DRS_STENCILWRITEMASK]);
    } else {
        g.Disable(GL_STENCIL_TEST);
    }
    const DWORD mask = rs[D3DRS_COLORWRITEENABLE];
    // Bit 0 is red, then green, blue and alpha: a mask of 7 keeps the target's alpha.
    g.ColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
    if (rs[D3DRS_ALPHABLENDENABLE] != 0) {
        auto factors = [](DWORD source, DWORD destination, GLenum* s, GLenum* d) {
            // The "both" factors set the destination from the source.
            if (source == 12) source = D3DBLEND_SRCALPHA, destination = D3DBLEND_INVSRCALPHA;
            if (source == 13) source = D3DBLEND_INVSRCALPHA, destination = D3DBLEND_SRCALPHA;
            *s = BlendOf(source), *d = BlendOf(destination);
        };
        GLenum cs, cd, as, ad;
        factors(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], &cs, &cd);
        // Alpha follows the colour operation unless separate blending is on.
        GLenum colourOp = BlendOpOf(rs[D3DRS_BLENDOP]), alphaOp = colourOp;
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0) {
            factors(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA], &as, &ad);
            alphaOp = BlendOpOf(rs[D3DRS_BLENDOPALPHA]);
        } else {
            as = cs, ad = cd;
        }
        // Blending that keeps the source as it is draws what no blending
        // draws into a fixed-point target; GL gets the one state for both, so
        // that the rasteriser builds one pipeline, not two. A float target
        // keeps it: there zero times an infinite destination is not zero.
        if (cs == GL_ONE && cd == GL_ZERO && as == GL_ONE && ad == GL_ZERO && colourOp == GL_FUNC_ADD &&
            alphaOp == GL_FUNC_ADD && !FloatTargets()) {
            g.Disable(GL_BLEND);
        } else {
            g.Enable(GL_BLEND);
            g.BlendFuncSeparate(cs, cd, as, ad);
            g.BlendEquationSeparate(colourOp, alphaOp);
            // The constant colour for the two blend factor modes; sent whether or not they are in
            // use.
            const DWORD f = rs[D3DRS_BLENDFACTOR];
            g.BlendColor(Channel(f, 16), Channel(f, 8), Channel(f, 0), Channel(f, 24));
        }
    } else {
        g.Disable(GL_BLEND);
    }
    // Samplers: only those whose states or textures' shapes changed are sent
    // again.
    constexpr GLenum maxAnisotropy = 0x84FE;  // GL_TEXTURE_MAX_ANISOTROPY
    for (GLuint i = 0; i < 16; ++i) {
        const unsigned shape = SamplerShapeOf(textures_[i]);
        // Another texture can change what its sampler needs although no state was set, so the
        // shape is compared with the one sent last.
        if (shape != samplerShapes_[i]) samplersChanged_ |= 1u << i, samplerShapes_[i] = uint8_t(shape);
        if ((samplersChanged_ & (1u << i)) == 0) continue;
        const DWORD* ss = samplerStates_[i];
        const GLuint s = samplers_[i];
        // 3 is the anisotropic filter, and either direction asking for it is enough.
        const bool anisotropic = ss[D3DSAMP_MINFILTER] == 3 || ss[D3DSAMP_MAGFILTER] == 3;
        // Anisotropic counts as linear, since GL has no such filter of its own and takes the
        // degree separately.
        const bool minLinear = ss[D3DSAMP_MINFILTER] >= 2, magLinear = ss[D3DSAMP_MAGFILTER] >= 2;
        // States the bound texture cannot tell apart reach GL as one, so that
        // the rasteriser builds one sampling routine for them.
        const DWORD mip = (shape & OneLevel) != 0 && !anisotropic ? 0 : ss[D3DSAMP_MIPFILTER];
        // Magnifying has no mip part; the minifying filter below joins both filters into one GL
        // value.
        g.SamplerParameteri(s, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        g.SamplerParameteri(s, GL_TEXTURE_MIN_FILTER,
                            mip == 0 ? (minLinear ? GL_LINEAR : GL_NEAREST)
                            : mip == 1 ? (minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                                       : (minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR));
        // Sent as 1 when not wanted, so a value from earlier does not stay behind. A setting of 0
        // or 100 is held to 1 or 16.
        g.SamplerParameterf(s, maxAnisotropy,
                            anisotropic ? float(std::clamp<DWORD>(ss[D3DSAMP_MAXANISOTROPY], 1, 16)) : 1.0f);
        g.SamplerParameteri(s, GL_TEXTURE_WRAP_S, GLint(AddressOf(ss[D3DSAMP_ADDRESSU])));
        g.SamplerParameteri(s, GL_TEXTURE_WRAP_T, GLint(AddressOf(ss[D3DSAMP_ADDRESSV])));
        g.SamplerParameteri(s, GL_TEXTURE_WRAP_R,
                            (shape & Flat) != 0 ? GL_REPEAT : GLint(AddressOf(ss[D3DSAMP_ADDRESSW])));
        const DWORD b = ss[D3DSAMP_BORDERCOLOR];
        const float border[4] = {Channel(b, 16), Channel(b, 8), Channel(b, 0), Channel(b, 24)};
        g.SamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, border);
        // A float kept in its bits, like the float render states.
        g.SamplerParameterf(s, GL_TEXTURE_LOD_BIAS, FloatOf(ss[D3DSAMP_MIPMAPLODBIAS]));
        // The most detailed level that may be used: 2 keeps sampling away from levels 0 and 1.
        g.SamplerParameterf(s, GL_TEXTURE_MIN_LOD, float(ss[D3DSAMP_MAXMIPLEVEL]));
    }
    // All samplers are up to date now; the bits collect again from here.
    samplersChanged_ = 0;
}

void Device9::BindTextures() {
    const GlFunctions& g = gl();
    for (GLuint unit = 0; unit < 16; ++unit) {
        const TextureView v = ViewOf(textures_[unit]);
        if (v.Name != 0) g.BindTextureUnit(unit, v.Name);
        // A sampler object takes the place of the filter and address settings of the texture on
        // its unit.
        g.BindSampler(unit, samplers_[unit]);
    }
}

// Counts the fixed-function pixel programs made by all devices; dropping one does not lower it.
int fixedProgramsMade = 0;
int litDraws = 0;

GLuint Device9::FixedProgram(bool pixel, bool flat) {
    // The vertex stage does not depend on the shade mode or the stage states, so it is built once
    // for the device.
    if (!pixel) {
        if (fixedVertex_ == 0)
            fixedVertex_ = CompileStage(gl(), false, false, std::string(fixedLightText) + fixedVertexText, false);
        return fixedVertex_;
    }
    // The pixel stages by their states and the stages with a 2-D texture.
    unsigned textures2D = 0;
    // Other texture kinds and empty stages leave their bit clear, and the shader text then reads
    // white for them.
    for (int s = 0; s < 8; ++s)
        if (textures_[s] != nullptr && textures_[s]->GetType() == D3DRTYPE_TEXTURE) textures2D |= 1u << s;
    // The raw bytes of all stage states make a quick key: most of the work is one comparison when
    // nothing changed.
    std::string states(reinterpret_cast<const char*>(stageStates_), sizeof stageStates_);
    states.append(reinterpret_cast<const char*>(&textures2D), sizeof textures2D);
    states.push_back(flat ? 'f' : 'g');
    if (lastFixedPixel_ != 0 && states == lastFixedStates_) return lastFixedPixel_;
    // The finished shader text is the key of the map, so different states that lead to the same
    // text share one program.
    std::string key = FixedPixelSource(stageStates_, textures2D);
    // Flat and smooth programs have the same text and differ by a macro, so a letter at the end
    // keeps them apart.
    key.push_back(flat ? 'f' : 'g');
    auto found = fixedPixels_.find(key);
    if (found == fixedPixels_.end()) {
        const GLuint program = CompileStage(gl(), true, flat, key.substr(0, key.size() - 1), false);
        // A failure is not kept; the draw is refused and a later one tries again.
        if (program == 0) return 0;
        ++fixedProgramsMade;
        // Room is made before the new program goes in, so the map stays at the cap. At least one
        // entry is kept.
        if (fixedPixels_.size() >= std::max<size_t>(1, fixedPixelCap)) {
            // A plain search for the smallest stamp, which runs only when a program has just been
            // compiled.
            auto oldest = fixedPixels_.begin();
            for (auto at = fixedPixels_.begin(); at != fixedPixels_.end(); ++at)
                if (at->second.LastUse < oldest->second.LastUse) oldest = at;
            // A program still in the pipeline is only flagged; the next draw
            // puts in its own.
            gl().DeleteProgram(oldest->second.Program);
            fixedPixels_.erase(oldest);
        }
        found = fixedPixels_.emplace(std::move(key), FixedPixel{program, 0}).first;
    }
    // Stamped on each lookup in the map; draws answered by the last lookup above do not come here.
    found->second.LastUse = ++fixedPixelUses_;
    // Replaces the last lookup, so it cannot go on naming a program that was dropped above.
    lastFixedStates_ = std::move(states);
    lastFixedPixel_ = found->second.Program;
    return lastFixedPixel_;
}

// D3DMATRIX rows times rows: the row-vector product a x b.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    // Adds up over k, with the result zeroed above. With row vectors the left matrix is applied
    // first.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Gives the GL mode and the number of vertices to read: 4 triangles take 12 as a list and 6 as a
// strip or fan. An unknown type is false and leaves the outputs alone.
bool PrimitiveShape(D3DPRIMITIVETYPE type, UINT count, GLenum* mode, UINT* vertices) {
    switch (type) {
    case D3DPT_POINTLIST: *mode = GL_POINTS, *vertices = count; return true;
    case D3DPT_LINELIST: *mode = GL_LINES, *vertices = count * 2; return true;
    case D3DPT_LINESTRIP: *mode = GL_LINE_STRIP, *vertices = count + 1; return true;
    case D3DPT_TRIANGLELIST: *mode = GL_TRIANGLES, *vertices = count * 3; return true;
    case D3DPT_TRIANGLESTRIP: *mode = GL_TRIANGLE_STRIP, *vertices = count + 2; return true;
    case D3DPT_TRIANGLEFAN: *mode = GL_TRIANGLE_FAN, *vertices = count + 2; return true;
    default: return false;
    }
}

HRESULT Device9::Draw(D3DPRIMITIVETYPE type, UINT count, const Streams& streams, GLuint indexBuffer,
                      GLenum indexType, GLintptr indexOffset, GLint baseVertex) {
    GLenum mode = 0;
    UINT vertices = 0;
    // The count is checked here against the limit that the caps report.
    if (!PrimitiveShape(type, count, &mode, &vertices) || count > 0xFFFFF) return D3DERR_INVALIDCALL;
    // Before any GL work, and without moving the loss state on.
    if (IsLost(this)) return D3DERR_DEVICELOST;
    // Nothing to draw is success, and strips would otherwise ask for one or two vertices.
    if (count == 0) return S_OK;
    if (!MakeDrawObjects()) return D3DERR_INVALIDCALL;
    const GlFunctions& g = gl();
    const bool flat = renderStates_[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    // A bound shader replaces its stage alone, so a vertex shader may work with the fixed-function
    // pixel stage and the other way round.
    const GLuint vertex = vertexShader_ != nullptr ? vertexShader_->Program(false) : FixedProgram(false, false);
    const GLuint pixel = pixelShader_ != nullptr ? pixelShader_->Program(flat) : FixedProgram(true, flat);
    const GLuint fbo = Targets();
    // Checked after all three were made: a program that failed to build or targets GL cannot draw
    // into refuse the draw.
    if (vertex == 0 || pixel == 0 || fbo == 0) return D3DERR_INVALIDCALL;
    if (!Inputs(streams, vertex)) return D3DERR_INVALIDCALL;

    // The fixed-function block.
    FixedBlock f{};
    const D3DMATRIX identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // Looks up a transform by its state code and answers identity for one that was never set.
    auto transform = [&](UINT which) {
        auto found = transforms_.find(which);
        return found != transforms_.end() ? found->second : identity;
    };
    // World first, then view, in Direct3D's row-vector order. The product is needed by itself for
    // fog and lighting.
    const D3DMATRIX worldView = Multiply(transform(D3DTS_WORLD), transform(D3DTS_VIEW));
    const D3DMATRIX all = Multiply(worldView, transform(D3DTS_PROJECTION));
    // Rows of the row-vector matrix are the columns GL reads.
    std::memcpy(f.WorldViewProjection, &all, 64);
    std::memcpy(f.WorldView, &worldView, 64);
    f.Viewport[0] = float(viewport_.X), f.Viewport[1] = float(viewport_.Y);
    // At least 1, because the shaders divide by both.
    f.Viewport[2] = float(std::max<DWORD>(1, viewport_.Width)), f.Viewport[3] = float(std::max<DWORD>(1, viewport_.Height));
    if (mode == GL_LINES || mode == GL_LINE_STRIP) {
        // Pre-transformed line ends on a pixel's edge (spans, shortened
        // lines) are ties of the line rule; the arithmetic down to GL's
        // fixed point may break them either way. A 1/512 pixel push to the
        // right and down breaks them as Direct3D 9 does.
        f.Viewport[0] -= 1.0f / 512.0f, f.Viewport[1] -= 1.0f / 512.0f;
    }
    const DWORD* rs = renderStates_;
    auto colour = [](DWORD c, float* into) {
        into[0] = Channel(c, 16), into[1] = Channel(c, 8), into[2] = Channel(c, 0), into[3] = Channel(c, 24);
    };
    colour(rs[D3DRS_TEXTUREFACTOR], f.TextureFactor);
    colour(rs[D3DRS_FOGCOLOR], f.FogColour);
    f.FogRange[0] = FloatOf(rs[D3DRS_FOGSTART]), f.FogRange[1] = FloatOf(rs[D3DRS_FOGEND]);
    f.FogRange[2] = FloatOf(rs[D3DRS_FOGDENSITY]);
    // Read again to see which parts a vertex has, since the shader has to fill in for missing
    // colours.
    std::vector<D3DVERTEXELEMENT9> elements =
        declaration_ != nullptr ? static_cast<Declaration9*>(declaration_)->Elements() : ElementsOfFvf(fvf_, nullptr);
    for (const D3DVERTEXELEMENT9& e : elements) {
        if (e.Stream == 0xFF) break;
        // A transformed position makes the vertex shader go by the viewport and leave out the
        // matrices.
        if (e.Usage == D3DDECLUSAGE_POSITIONT) f.VertexModes[0] = 1;
        if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 0) f.VertexModes[1] = 1;
        if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 1) f.VertexModes[2] = 1;
    }
    // Untransformed vertices without a vertex shader are lit per vertex
    // while lighting is on; such draws are counted.
    const bool lit = vertexShader_ == nullptr && f.VertexModes[0] == 0 && rs[D3DRS_LIGHTING] != 0;
    if (lit) ++litDraws;
    // Runs for unlit draws too, as the fixed vertex program has the block declared and reads its
    // switch.
    if (vertexShader_ == nullptr) UploadLighting(lit, worldView, elements);
    const bool fog = rs[D3DRS_FOGENABLE] != 0;
    // Fog from the vertex counts only while the table mode is off; the table mode is worked out
    // for each pixel.
    f.VertexModes[3] = fog && rs[D3DRS_FOGTABLEMODE] == D3DFOG_NONE ? int32_t(rs[D3DRS_FOGVERTEXMODE]) : 0;
    f.PixelModes[0] = fog ? int32_t(rs[D3DRS_FOGTABLEMODE]) : 0;
    // Held to the codes 1 to 8 when the test is on, so that 0 can mean no test.
    f.PixelModes[1] = rs[D3DRS_ALPHATESTENABLE] != 0 ? int32_t(std::clamp<DWORD>(rs[D3DRS_ALPHAFUNC], 1, 8)) : 0;
    f.PixelModes[2] = fog ? 1 : 0;
    f.PixelModes[3] = rs[D3DRS_SPECULARENABLE] != 0 ? 1 : 0;
    const DWORD* stage = stageStates_[0];
    f.StageOps[0] = int32_t(stage[D3DTSS_COLOROP]);
    f.StageOps[1] = int32_t(stage[D3DTSS_ALPHAOP]);
    f.StageOps[2] = textures_[0] != nullptr && textures_[0]->GetType() == D3DRTYPE_TEXTURE ? 1 : 0;
    f.StageOps[3] = int32_t(stage[D3DTSS_TEXCOORDINDEX] & 7);
    f.StageArgs[0] = int32_t(stage[D3DTSS_COLORARG1]), f.StageArgs[1] = int32_t(stage[D3DTSS_COLORARG2]);
    f.StageArgs[2] = int32_t(stage[D3DTSS_ALPHAARG1]), f.StageArgs[3] = int32_t(stage[D3DTSS_ALPHAARG2]);
    // The reference is compared on the scale of 0 to 255, and higher bits are ignored.
    f.AlphaReference[0] = float(rs[D3DRS_ALPHAREF] & 0xFF);
    for (UINT k = 0; k < 8; ++k) {
        // The texture transforms have state codes in a row, starting with D3DTS_TEXTURE0.
        const D3DMATRIX m = transform(D3DTS_TEXTURE0 + k);
        std::memcpy(f.TextureMatrices[k], &m, 64);
        colour(stageStates_[k][D3DTSS_CONSTANT], f.StageConstants[k]);
    }
    // This block is sent whole at each draw; the constant registers after it go by their dirty
    // ranges.
    g.NamedBufferSubData(blocks_[6], 0, sizeof f, &f);
    UploadConstants();
    // Bound again at each draw, as another user of the shared context may have taken the binding
    // points.
    for (GLuint b = 0; b < 7; ++b) g.BindBufferBase(GL_UNIFORM_BUFFER, b, blocks_[b]);

    // Takes all stages out first, so none from an earlier user of the pipeline stays in.
    g.UseProgramStages(pipeline_, GL_ALL_SHADER_BITS, 0);
    g.UseProgramStages(pipeline_, GL_VERTEX_SHADER_BIT, vertex);
    g.UseProgramStages(pipeline_, GL_FRAGMENT_SHADER_BIT, pixel);
    g.BindProgramPipeline(pipeline_);
    g.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    BindTextures();
    // After the framebuffer and textures are settled; it looks at both to choose blending and
    // samplers.
    ApplyState();
    if (indexBuffer != 0) {
        g.VertexArrayElementBuffer(vao_, indexBuffer);
        // The offset is in bytes into the index buffer, passed as a pointer because of GL's old
        // calling form.
        g.DrawElementsBaseVertex(mode, GLsizei(vertices), indexType, reinterpret_cast<const void*>(indexOffset),
                                 baseVertex);
    } else {
        // The base vertex serves as the first vertex when there are no indices.
        g.DrawArrays(mode, baseVertex, GLsizei(vertices));
    }
    // Leaves no draw framebuffer bound, so that later GL work cannot hit the targets by accident.
    g.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    ++drawCount_;
    return S_OK;
}

// The lighting block of one fixed-function draw. Unlit draws only clear the
// lighting switch (once); the block is bound at every draw, as the other
// stand-in shares the context.
void Device9::UploadLighting(bool lit, const D3DMATRIX& worldView, const std::vector<D3DVERTEXELEMENT9>& elements) {
    const GlFunctions& g = gl();
    if (lightBlock_ == 0) {
        g.CreateBuffers(1, &lightBlock_);
        g.NamedBufferData(lightBlock_, sizeof(LightBlock), nullptr, GL_DYNAMIC_DRAW);
        // The new buffer has no defined contents, so it counts as lit and an unlit draw clears the
        // switch.
        lightBlockLit_ = true;
    }
    if (!lit) {
        if (lightBlockLit_) {
            const int32_t off[4] = {0, 0, 0, 0};
            // Writes the 16 bytes of the modes and leaves the rest: nine vectors precede them, so
            // the offset is 144.
            g.NamedBufferSubData(lightBlock_, offsetof(LightBlock, Modes), sizeof off, off);
            lightBlockLit_ = false;
        }
        g.BindBufferBase(GL_UNIFORM_BUFFER, 7, lightBlock_);
        return;
    }
    LightBlock b{};
    const DWORD* rs = renderStates_;
    // Normals by the inverse transpose of world x view (rows of the
    // row-vector matrix); a singular matrix moves them by itself.
    const float(*m)[4] = worldView.m;
    // Cofactors of the upper 3x3 part. Divided by the determinant they are the inverse transpose,
    // without a separate inversion.
    const float c[3][3] = {{m[1][1] * m[2][2] - m[1][2] * m[2][1], m[1][2] * m[2][0] - m[1][0] * m[2][2],
                            m[1][0] * m[2][1] - m[1][1] * m[2][0]},
                           {m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0],
                            m[0][1] * m[2][0] - m[0][0] * m[2][1]},
                           {m[0][1] * m[1][2] - m[0][2] * m[1][1], m[0][2] * m[1][0] - m[0][0] * m[1][2],
                            m[0][0] * m[1][1] - m[0][1] * m[1][0]}};
    // The first row times its cofactors. With a scale of 2 along x the first cofactor is 1 and the
    // determinant 2, so normals are scaled by 0.5 there.
    const float determinant = m[0][0] * c[0][0] + m[0][1] * c[0][1] + m[0][2] * c[0][2];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            b.NormalRows[r][k] = std::fabs(determinant) > 1e-12f ? c[r][k] / determinant : m[r][k];
    b.GlobalAmbient[0] = Channel(rs[D3DRS_AMBIENT], 16), b.GlobalAmbient[1] = Channel(rs[D3DRS_AMBIENT], 8);
    b.GlobalAmbient[2] = Channel(rs[D3DRS_AMBIENT], 0), b.GlobalAmbient[3] = Channel(rs[D3DRS_AMBIENT], 24);
    std::memcpy(b.Material[0], &material_.Diffuse, 16);
    std::memcpy(b.Material[1], &material_.Ambient, 16);
    std::memcpy(b.Material[2], &material_.Specular, 16);
    std::memcpy(b.Material[3], &material_.Emissive, 16);
    // The exponent of the specular highlight; the other three components stay zero.
    b.Power[0] = material_.Power;
    b.Modes[0] = 1;
    b.Modes[2] = rs[D3DRS_NORMALIZENORMALS] != 0 ? 1 : 0;
    b.Modes[3] = rs[D3DRS_SPECULARENABLE] != 0 ? 1 : 0;
    // With vertex colours off the sources stay 0, which takes each colour from the material.
    if (rs[D3DRS_COLORVERTEX] != 0) {
        const D3DRENDERSTATETYPE sources[4] = {D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_AMBIENTMATERIALSOURCE,
                                               D3DRS_SPECULARMATERIALSOURCE, D3DRS_EMISSIVEMATERIALSOURCE};
        // A source code above 2 falls back to the material.
        for (int i = 0; i < 4; ++i) b.Sources[i] = rs[sources[i]] <= 2 ? int32_t(rs[sources[i]]) : 0;
    }
    for (const D3DVERTEXELEMENT9& e : elements) {
        if (e.Stream == 0xFF) break;
        // Without a normal the flag stays 0, and the shader lights with a zero normal: ambient and
        // emissive remain.
        if (e.Usage == D3DDECLUSAGE_NORMAL && e.UsageIndex == 0) b.HasNormal[0] = 1;
    }
    // Lights into view space.
    auto found = transforms_.find(D3DTS_VIEW);
    D3DMATRIX view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // The view alone, not world times view: lights are given in world space.
    if (found != transforms_.end()) view = found->second;
    int count = 0;
    for (const auto& [index, on] : lightsOn_) {
        // The map is ordered by index, so the lowest enabled lights fill the eight places and
        // later ones are passed over.
        if (!on || count == MaxFixedLights) continue;
        auto light = lights_.find(index);
        // A light enabled without SetLight is the default: white, directional, along +z.
        D3DLIGHT9 l{};
        l.Type = 3, l.Diffuse = {1, 1, 1, 0}, l.Direction = {0, 0, 1};
        if (light != lights_.end()) l = light->second;
        // Point, spot and directional are 1, 2 and 3. A light of another type is skipped and takes
        // no place.
        if (l.Type < 1 || l.Type > 3) continue;
        float(*out)[4] = b.Lights[count++];
        std::memcpy(out[0], &l.Diffuse, 16);
        std::memcpy(out[1], &l.Specular, 16);
        std::memcpy(out[2], &l.Ambient, 16);
        const float p[3] = {l.Position.x, l.Position.y, l.Position.z}, d[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
        float axis[3];
        for (int k = 0; k < 3; ++k) {
            // A position is moved by the last row of the view matrix, a direction on the next line
            // only turned.
            out[3][k] = p[0] * view.m[0][k] + p[1] * view.m[1][k] + p[2] * view.m[2][k] + view.m[3][k];
            axis[k] = d[0] * view.m[0][k] + d[1] * view.m[1][k] + d[2] * view.m[2][k];
        }
        const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        // The shader expects a unit vector; a direction of length zero stays zero, which avoids a
        // division by it.
        for (int k = 0; k < 3; ++k) out[4][k] = length > 0.0f ? axis[k] / length : 0.0f;
        // The unused fourth components carry the type and, below, the range.
        out[3][3] = float(l.Type);
        out[4][3] = l.Range;
        out[5][0] = l.Attenuation0, out[5][1] = l.Attenuation1, out[5][2] = l.Attenuation2, out[5][3] = l.Falloff;
        // The angles are full cones, so half of each is used: an outer cone of 90 degrees gives
        // the cosine of 45 degrees, about 0.707.
        out[6][0] = std::cos(l.Theta / 2.0f), out[6][1] = std::cos(l.Phi / 2.0f);
    }
    b.Modes[1] = count;
    g.NamedBufferSubData(lightBlock_, 0, sizeof b, &b);
    // Tells the next unlit draw that it has to clear the switch.
    lightBlockLit_ = true;
    g.BindBufferBase(GL_UNIFORM_BUFFER, 7, lightBlock_);
}

HRESULT Device9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride) {
    GLenum mode = 0;
    UINT n = 0;
    Seen("DrawPrimitiveUP", DWORD(type), count, stride);
    // Also works out how many vertices the primitives need, which gives the bytes to copy below.
    if (vertices == nullptr || stride == 0 || !PrimitiveShape(type, count, &mode, &n)) return D3DERR_INVALIDCALL;
    if (!MakeDrawObjects()) return D3DERR_INVALIDCALL;
    Streams s;
    // The vertices are copied by GL within the call, so the caller may reuse its memory on return.
    s.Buffer[0] = Scratch(0, vertices, size_t(n) * stride);
    s.Stride[0] = GLsizei(stride);
    // As in Direct3D 9, stream 0 is unbound afterwards.
    Rebind(streams_[0], static_cast<IDirect3DVertexBuffer9*>(nullptr));
    // No index buffer and a first vertex of 0; the caller's streams 1 to 15 take no part.
    return Draw(type, count, s, 0, 0, 0, 0);
}

HRESULT Device9::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT count,
                                        const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                        UINT stride) {
    Seen("DrawIndexedPrimitiveUP", DWORD(type), vertexCount, count);
    GLenum mode = 0;
    UINT n = 0;
    if (indices == nullptr || vertices == nullptr || stride == 0 || !PrimitiveShape(type, count, &mode, &n) ||
        (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    if (!MakeDrawObjects()) return D3DERR_INVALIDCALL;
    const size_t indexBytes = indexFormat == D3DFMT_INDEX16 ? 2 : 4;
    // Indices past the stated vertex range would read past the caller's
    // vertices: refused.
    for (UINT i = 0; i < n; ++i) {
        const uint32_t index = indexBytes == 2 ? static_cast<const uint16_t*>(indices)[i]
                                               : static_cast<const uint32_t*>(indices)[i];
        // Widened, so that a range near the top of 32 bits does not wrap.
        if (index < minIndex || index >= size_t(minIndex) + vertexCount) return D3DERR_INVALIDCALL;
    }
    Streams s;
    // Copied from vertex 0 on, so the indices hold without a shift: a minimum of 100 with 20
    // vertices of 24 bytes copies 120 * 24 = 2880 bytes.
    s.Buffer[0] = Scratch(0, vertices, (size_t(minIndex) + vertexCount) * stride);
    s.Stride[0] = GLsizei(stride);
    // Slot 16 is set aside for indices, so it cannot meet a vertex stream's buffer.
    const GLuint indexBuffer = Scratch(16, indices, size_t(n) * indexBytes);
    // The bound vertex and index buffers are given up, as Direct3D 9 does after drawing from
    // memory.
    Rebind(streams_[0], static_cast<IDirect3DVertexBuffer9*>(nullptr));
    Rebind(indices_, static_cast<IDirect3DIndexBuffer9*>(nullptr));
    return Draw(type, count, s, indexBuffer, indexBytes == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, 0, 0);
}

HRESULT Device9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, UINT, UINT, UINT startIndex,
                                      UINT count) {
    GLenum mode = 0;
    UINT n = 0;
    if (indices_ == nullptr || !PrimitiveShape(type, count, &mode, &n)) return D3DERR_INVALIDCALL;
    if (!MakeDrawObjects()) return D3DERR_INVALIDCALL;
    using VertexBuffer = Buffer9<IDirect3DVertexBuffer9>;
    using IndexBuffer = Buffer9<IDirect3DIndexBuffer9>;
    auto* ib = static_cast<IndexBuffer*>(indices_);
    const size_t indexBytes = ib->IndexFormat == D3DFMT_INDEX16 ? 2 : 4;
    // The last index read must lie inside the buffer: start 30 and 12 indices of 2 bytes need 84
    // bytes.
    if ((size_t(startIndex) + n) * indexBytes > ib->Memory().size()) return D3DERR_INVALIDCALL;
    Streams s;
    for (int i = 0; i < 16; ++i) {
        auto* vb = static_cast<VertexBuffer*>(streams_[i]);
        // An empty stream keeps buffer 0, so elements on it stay disabled.
        if (vb == nullptr) continue;
        // Memory-only buffers go through a scratch buffer.
        s.Buffer[i] = vb->Name() != 0 ? vb->Name() : Scratch(i, vb->Memory().data(), vb->Memory().size());
        // Offset and stride belong to the binding and not to the buffer; one buffer can serve
        // several streams.
        s.Offset[i] = GLintptr(streamOffset_[i]);
        s.Stride[i] = GLsizei(streamStride_[i]);
    }
    const GLuint indexBuffer =
        ib->Name() != 0 ? ib->Name() : Scratch(16, ib->Memory().data(), ib->Memory().size());
    // The start is turned into bytes here, so index 30 of a 16-bit buffer becomes offset 60.
    return Draw(type, count, s, indexBuffer, indexBytes == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                GLintptr(size_t(startIndex) * indexBytes), baseVertex);
}

Direct3D9Impl* MakeDirect3D(bool ex) {
    GpuGl* gpu = OpenGpuGl();
    // Without a usable GL context there is no Direct3D object; the callers pass this on in their
    // own way.
    if (gpu == nullptr) return nullptr;
    return new Direct3D9Impl(gpu, ex);
}

}  // namespace

bool ReadD3D9ShaderConstants(IDirect3DDevice9* device, int stage, char kind, UINT start, UINT count, void* out) {
    // The device has to be one made here, since the interface is cast without a check.
    return device != nullptr && static_cast<Device9*>(device)->ReadConstants(stage, kind, start, count, out);
}

UINT GetD3D9DrawCount(IDirect3DDevice9* device) {
    // Successful draws of this device; refused ones and draws of zero primitives do not count.
    return device != nullptr ? static_cast<Device9*>(device)->DrawCount() : 0;
}

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    // A caller built against another version number of the interface gets null.
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    return MakeDirect3D(false);
}

HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** object) {
    if (object == nullptr) return D3DERR_INVALIDCALL;
    *object = nullptr;
    // Both refusals come before the context is opened, so they leave nothing to clean up.
    if (sdkVersion != D3D_SDK_VERSION || exInterfaceRefused) return D3DERR_NOTAVAILABLE;
    Direct3D9Impl* made = MakeDirect3D(true);
    if (made == nullptr) return D3DERR_NOTAVAILABLE;
    *object = made;
    return S_OK;
}

bool ReadD3D9VolumeTexel(IDirect3DVolumeTexture9* texture, UINT x, UINT y, UINT z, uint32_t* out) {
    if (texture == nullptr || out == nullptr) return false;
    // The output has 4 bytes, so volumes with wider texels give false.
    return static_cast<VolumeTexture9*>(texture)->ReadTexel(x, y, z, out, sizeof *out);
}

int GetD3D9FixedProgramCount() { return fixedProgramsMade; }
// Goes to the shared GL layer and needs no device.
void FinishD3D9Work() { FinishGpuGl(); }
// Lit fixed-function draws of all devices since the start.
int GetD3D9LitDrawCount() { return litDraws; }

// Copies a whole surface in tight rows and returns the byte count; 0 stands for any failure,
// including a buffer that is too small.
size_t ReadD3D9SurfaceBytes(IDirect3DSurface9* surface, uint8_t* out, size_t capacity) {
    Surface9* s = SurfaceOf(surface);
    if (s == nullptr || out == nullptr) return 0;
    std::vector<uint8_t> bytes;
    // Surfaces without a GL image are read from their memory; the others come back from GL, even
    // if they have a copy in memory.
    if (!s->InGl())
        bytes = s->memory_;
    else if (!s->ReadBack(bytes))
        return 0;
    // Copies all or nothing: a short buffer is not filled in part.
    if (bytes.empty() || bytes.size() > capacity) return 0;
    std::memcpy(out, bytes.data(), bytes.size());
    return bytes.size();
}

}  // namespace Platform
