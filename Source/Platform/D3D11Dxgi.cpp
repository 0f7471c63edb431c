// DXGI: the factory, adapter 0 with its one output, and swap chains whose
// back buffer is an RGBA8 texture blitted, mirrored, onto the window.
#include "Source/Platform/D3D11Objects.h"
#include "Source/Platform/Display.h"
#include "Source/Platform/WindowSdl.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace Platform {

namespace {

// The capture switch, the last interval and the last frame belong to the whole file, not to one
// chain: with two chains live, the later Present overwrites what the earlier one left.
bool captureFrames = false;
UINT lastInterval = 0;
// Windows with a live swap chain, and the Gdi fills waiting for their present.
std::map<HWND, std::vector<RECT>> keptFills;
// One 32-bit pixel per texel, alpha in the top byte, then red, green and blue, with no padding
// between rows. Empty means there is no captured frame to read.
std::vector<uint32_t> lastFrame;
UINT lastWidth = 0, lastHeight = 0;

class Output final : public Counted<IDXGIOutput1> {
public:
    explicit Output(int display = 0) : display_(display) {}
    HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) override {
        if (desc == nullptr) return E_INVALIDARG;
        std::memset(desc, 0, sizeof *desc);
        DisplayInfo info;
        if (!GetDisplayInfo(display_, &info)) return DXGI_ERROR_NOT_FOUND;
        // At most 31 characters are copied, so the last of the 32 stays the zero that memset wrote
        // and the name is terminated however long it was.
        const size_t n = std::min<size_t>(info.Name.size(), 31);
        std::memcpy(desc->DeviceName, info.Name.data(), n * sizeof(char16_t));
        desc->DesktopCoordinates = info.Bounds;
        desc->AttachedToDesktop = TRUE;
        desc->Rotation = 1;
        return S_OK;
    }
    HRESULT QueryInterface(const IID& id, void** result) override {
        if (result == nullptr) return E_INVALIDARG;
        *result = nullptr;
        if (!(id == IID_IDXGIOutput1)) return E_NOINTERFACE;
        AddRef();
        *result = static_cast<IDXGIOutput1*>(this);
        return S_OK;
    }
    ~Output() override {
        if (clock_ != nullptr) clock_->Release();
    }
    // The DirectDraw stand-in owns the one vertical-blank clock.
    HRESULT WaitForVBlank() override {
        // The clock is made on the first wait and kept for later ones; the destructor gives it
        // back.
        if (clock_ == nullptr &&
            CoCreateInstance(CLSID_DirectDraw7, nullptr, 1, IID_IDirectDraw7, reinterpret_cast<void**>(&clock_)) != S_OK)
            return E_FAIL;
        return clock_->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
    }

private:
    int display_;
    IDirectDraw7* clock_ = nullptr;
};

class Adapter final : public Counted<IDXGIAdapter> {
public:
    HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override {
        if (desc == nullptr) return E_INVALIDARG;
        std::memset(desc, 0, sizeof *desc);
        // The adapter is described by the GL renderer string.
        std::string name = "OpenGL 4.5";
        if (GpuGl* gpu = OpenGpuGl()) {
            // The string belongs to GL, so it is copied into name before CloseGpuGl. Without a
            // context or a renderer string, the default name stands.
            if (const auto* text = reinterpret_cast<const char*>(gpu->gl.GetString(GL_RENDERER))) name = text;
            CloseGpuGl(gpu);
        }
        // Going through uint8_t stops a signed char from spreading its sign: byte 0xE9 becomes
        // 0x00E9, not 0xFFE9. The limit of 127 leaves the last character as the terminator.
        for (size_t i = 0; i < name.size() && i < 127; ++i) desc->Description[i] = char16_t(uint8_t(name[i]));
        return S_OK;
    }
    // One output per display of the desktop.
    HRESULT EnumOutputs(UINT index, IDXGIOutput** output) override {
        if (output == nullptr) return E_INVALIDARG;
        *output = nullptr;
        // The count is raised to at least 1 before the cast, so index 0 yields an output even when
        // no display is reported, and a negative count cannot turn into a huge unsigned one.
        if (index >= UINT(std::max(GetDisplayCount(), 1))) return DXGI_ERROR_NOT_FOUND;
        *output = new Output(int(index));
        return S_OK;
    }
};

// Holds a count on the device and one on each of its textures, but only a plain pointer to the SDL
// window. It has to be followed by MakeBuffer before use, since the constructor makes no texture.
class SwapChain final : public Counted<IDXGISwapChain> {
public:
    SwapChain(D3D11DeviceImpl* device, SDL_Window* window, const DXGI_SWAP_CHAIN_DESC& desc)
        : device_(device), window_(window), desc_(desc) {
        device_->AddRef();
        // Indexing creates the empty list, and that entry is what makes KeepGpuWindowFill accept
        // rectangles for this window.
        keptFills[desc.OutputWindow];
    }
    ~SwapChain() override {
        keptFills.erase(desc_.OutputWindow);
        // Both pointers can still be null here: CreateSwapChain releases a chain whose first
        // MakeBuffer failed.
        if (buffer_ != nullptr) buffer_->Release();
        if (resolve_ != nullptr) resolve_->Release();
        device_->Release();
    }
    // Builds textures from the size and sample count in desc_ and changes the members only once
    // every creation has succeeded. It releases the old resolve_ but not the old buffer_, which
    // the caller must have saved and must release itself, as ResizeBuffers does.
    bool MakeBuffer() {
        D3D11_TEXTURE2D_DESC t = {};
        t.Width = desc_.BufferDesc.Width;
        t.Height = desc_.BufferDesc.Height;
        t.MipLevels = 1;
        t.ArraySize = 1;
        t.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        t.SampleDesc.Count = 1;
        t.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
        // A multisampled chain draws into a multisampled buffer and resolves
        // it into a plain one at each present.
        ID3D11Texture2D* plain = nullptr;
        if (desc_.SampleDesc.Count > 1 && device_->CreateTexture2D(&t, nullptr, &plain) != S_OK) return false;
        // A count of 4 gives a 4-sample buffer_ and a 1-sample resolve_; a count of 0 or 1 gives a
        // single-sample buffer_ and leaves resolve_ null.
        t.SampleDesc.Count = desc_.SampleDesc.Count > 1 ? desc_.SampleDesc.Count : 1;
        ID3D11Texture2D* made = nullptr;
        if (device_->CreateTexture2D(&t, nullptr, &made) != S_OK) {
            if (plain != nullptr) plain->Release();
            return false;
        }
        if (resolve_ != nullptr) resolve_->Release();
        resolve_ = static_cast<Texture2DImpl*>(plain);
        buffer_ = static_cast<Texture2DImpl*>(made);
        return true;
    }
    HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override {
        if (desc == nullptr) return E_INVALIDARG;
        *desc = desc_;
        return S_OK;
    }
    // Index 0 is the one buffer that can be had, whatever BufferCount says. The caller receives a
    // counted reference and must release it before ResizeBuffers will work.
    HRESULT GetBuffer(UINT index, const IID& id, void** surface) override {
        if (surface == nullptr) return E_INVALIDARG;
        *surface = nullptr;
        if (index != 0 || !(id == IID_ID3D11Texture2D)) return E_NOINTERFACE;
        buffer_->AddRef();
        *surface = static_cast<ID3D11Texture2D*>(buffer_);
        return S_OK;
    }
    // Resolves if multisampled, captures if asked, then tries the large-window path and otherwise
    // blits to the window's own framebuffer. Both successful paths end by making the device's
    // surface current and invalidating the context's record of GL state, which this method has
    // changed behind its back.
    HRESULT Present(UINT syncInterval, UINT) override {
        GpuGl* gpu = device_->gpu();
        const GlFunctions& gl = device_->gl();
        Texture2DImpl* shown = buffer_;
        // The resolve has to come first: GL can neither read a multisampled texture with
        // GetTextureImage nor stretch one in a blit.
        if (resolve_ != nullptr) {
            device_->context_->ResolveSubresource(resolve_, 0, buffer_, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
            shown = resolve_;
        }
        const GLint w = static_cast<GLint>(shown->desc_.Width), h = static_cast<GLint>(shown->desc_.Height);
        if (captureFrames) {
            // The image is read from the texture, before the blit, so it has the buffer's size and
            // row order and not the window's.
            lastFrame.assign(size_t(w) * size_t(h), 0);
            // GetTextureImage obeys the current pack state; a row length left over from another
            // read would space the rows wrongly in lastFrame.
            gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
            gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
            gl.GetTextureImage(shown->name_, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                               static_cast<GLsizei>(lastFrame.size() * 4), lastFrame.data());
            lastWidth = static_cast<UINT>(w), lastHeight = static_cast<UINT>(h);
        }
        UINT level = 0;
        GLuint read = device_->Framebuffer(&shown->name_, &level, 1, 0, 0, 0);
        // Any interval above 1 counts as 1: a request for 4 waits for one blank and is reported as
        // 1.
        lastInterval = syncInterval != 0 ? 1 : 0;
        std::vector<RECT>& fills = keptFills[desc_.OutputWindow];
        // On success the fills have been handed over with the picture and are dropped; on false
        // the ordinary path below still needs them.
        if (PresentOnLargeWindow(read, w, h, fills)) {
            fills.clear();
            device_->MakeCurrent();
            device_->context_->Invalidate();
            return S_OK;
        }
        // When the window cannot be made current, the fills stay in the list for the next present.
        if (!MakeGpuGlCurrent(gpu, window_)) {
            device_->MakeCurrent();
            return DXGI_ERROR_INVALID_CALL;
        }
        // The window's rows count upwards: the copy turns the picture over.
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The last draw's state is still set. A scissor would cut both the clear and the blit, and
        // a colour mask would hold back channels of the clear.
        gl.Disable(GL_SCISSOR_TEST);
        gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const float black[4] = {0, 0, 0, 1};
        gl.ClearNamedFramebufferfv(0, GL_COLOR, 0, black);
        // Kept Gdi fills (black, the one brush there is), rows counted from the top.
        if (!fills.empty()) {
            gl.Enable(GL_SCISSOR_TEST);
            for (const RECT& r : fills) {
                // Empty or inverted rectangles are skipped, because a negative width or height is
                // a GL error and would leave the previous scissor in force.
                if (r.right <= r.left || r.bottom <= r.top) continue;
                // Scissor counts from the bottom edge: in a window 600 high, a fill from top 10 to
                // bottom 30 starts at 570 and is 20 high.
                gl.Scissor(r.left, gpu->Height - r.bottom, r.right - r.left, r.bottom - r.top);
                gl.ClearNamedFramebufferfv(0, GL_COLOR, 0, black);
            }
            gl.Disable(GL_SCISSOR_TEST);
            fills.clear();
        }
        // The destination runs from gpu->Height down to 0, so source row 0 lands on the window's
        // top row. Equal sizes copy texel for texel; other sizes are filtered.
        gl.BlitNamedFramebuffer(read, 0, 0, 0, w, h, 0, gpu->Height, gpu->Width, 0, GL_COLOR_BUFFER_BIT,
                                w == gpu->Width && h == gpu->Height ? GL_NEAREST : GL_LINEAR);
        // The swap comes before MakeCurrent, while the window is still the current surface.
        SwapGpuGl(window_, int(lastInterval));
        device_->MakeCurrent();
        device_->context_->Invalidate();
        return S_OK;
    }
    // The Windowed flag changes only after the window did, so GetDesc keeps telling the real state
    // on failure. The buffer keeps its size; Present stretches it until ResizeBuffers is called.
    HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput*) override {
        if (!SetWindowDesktopFullscreen(desc_.OutputWindow, fullscreen != FALSE)) return DXGI_ERROR_UNSUPPORTED;
        desc_.Windowed = fullscreen ? FALSE : TRUE;
        return S_OK;
    }
    // Makes the new textures before letting the old ones go, so a failure leaves the chain with
    // its former buffer and description. A view of the buffer counts as a reference too, since
    // ViewImpl holds its resource. An accepted format is only checked: the buffer stays RGBA8.
    HRESULT ResizeBuffers(UINT, UINT width, UINT height, DXGI_FORMAT format, UINT) override {
        // As DXGI does: no reference to the buffer may be held but ours.
        if (buffer_->References() != 1) return DXGI_ERROR_INVALID_CALL;
        if (format != DXGI_FORMAT_UNKNOWN && format != DXGI_FORMAT_R8G8B8A8_UNORM &&
            format != DXGI_FORMAT_B8G8R8A8_UNORM)
            return E_INVALIDARG;
        // A zero side takes the window's size, each side on its own: 0 x 720 in an 800 x 600
        // window gives 800 x 720. The floor of 1 avoids a texture without texels.
        if (width == 0 || height == 0) {
            int w = 0, h = 0;
            SDL_GetWindowSize(window_, &w, &h);
            if (width == 0) width = static_cast<UINT>(w > 0 ? w : 1);
            if (height == 0) height = static_cast<UINT>(h > 0 ? h : 1);
        }
        Texture2DImpl* old = buffer_;
        Texture2DImpl* oldResolve = resolve_;
        const DXGI_SWAP_CHAIN_DESC saved = desc_;
        desc_.BufferDesc.Width = width;
        desc_.BufferDesc.Height = height;
        // MakeBuffer releases resolve_ when it succeeds; this extra count keeps the old texture
        // alive until the outcome is known, and is given back on either path.
        if (oldResolve != nullptr) oldResolve->AddRef();
        if (!MakeBuffer()) {
            desc_ = saved;
            buffer_ = old;
            if (resolve_ != oldResolve) {
                if (resolve_ != nullptr) resolve_->Release();
                resolve_ = oldResolve;
            } else if (oldResolve != nullptr) {
                oldResolve->Release();
            }
            return E_OUTOFMEMORY;
        }
        if (oldResolve != nullptr) oldResolve->Release();
        old->Release();
        return S_OK;
    }
    HRESULT GetContainingOutput(IDXGIOutput** output) override {
        if (output == nullptr) return E_INVALIDARG;
        *output = new Output(0);
        return S_OK;
    }

private:
    // The buffer (w x h, rows from the top) stretched over the whole of a
    // window larger than the displays, only where they show it.
    bool PresentOnLargeWindow(GLuint read, GLint w, GLint h, const std::vector<RECT>& fills) {
        int windowWidth = 0, windowHeight = 0;
        SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
        fillParts_.clear();
        for (const RECT& r : fills) fillParts_.push_back({r.left, r.top, r.right, r.bottom, 0});
        GpuWindowPicture picture;
        picture.read = read;
        picture.source[2] = w, picture.source[3] = h;
        picture.destination[2] = windowWidth, picture.destination[3] = windowHeight;
        picture.linear = w != windowWidth || h != windowHeight;
        // The picture only points at fillParts_, which must stay unchanged until PresentShownPart
        // returns.
        picture.fills = fillParts_.data();
        picture.fillCount = fillParts_.size();
        return PresentShownPart(device_->gpu(), window_, picture);
    }

    std::vector<GpuWindowPicture::Fill> fillParts_;
    D3D11DeviceImpl* device_;
    SDL_Window* window_;
    DXGI_SWAP_CHAIN_DESC desc_;
    Texture2DImpl* buffer_ = nullptr;
    // Null unless the chain is multisampled; Present takes a non-null value as the sign that a
    // resolve is needed.
    Texture2DImpl* resolve_ = nullptr;
};

class Factory final : public Counted<IDXGIFactory2> {
public:
    HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) override {
        if (adapter == nullptr) return E_INVALIDARG;
        *adapter = nullptr;
        if (index != 0) return DXGI_ERROR_NOT_FOUND;
        *adapter = new Adapter;
        return S_OK;
    }
    HRESULT MakeWindowAssociation(HWND__*, UINT) override { return S_OK; }
    HRESULT CreateSwapChain(IUnknownLike* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** chain) override {
        if (chain == nullptr) return E_INVALIDARG;
        *chain = nullptr;
        // The cast yields null for a null pointer as well as for an object that is not this
        // layer's device, so one test covers both.
        auto* d = dynamic_cast<D3D11DeviceImpl*>(device);
        if (d == nullptr || desc == nullptr) return E_INVALIDARG;
        SDL_Window* window = SdlWindowOf(desc->OutputWindow);
        // Present makes a GL context current on this window, which SDL allows for windows created
        // with the OpenGL flag.
        if (window == nullptr || (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) return DXGI_ERROR_INVALID_CALL;
        // Sizes and format are settled in a copy; the caller's description is left as it was.
        DXGI_SWAP_CHAIN_DESC kept = *desc;
        if (kept.BufferDesc.Width == 0 || kept.BufferDesc.Height == 0) {
            int w = 0, h = 0;
            SDL_GetWindowSize(window, &w, &h);
            if (kept.BufferDesc.Width == 0) kept.BufferDesc.Width = static_cast<UINT>(w > 0 ? w : 1);
            if (kept.BufferDesc.Height == 0) kept.BufferDesc.Height = static_cast<UINT>(h > 0 ? h : 1);
        }
        // Records what MakeBuffer really creates, so GetDesc reports RGBA8 even when another
        // format was asked for.
        kept.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        const bool fullScreen = !kept.Windowed;
        kept.Windowed = TRUE;
        auto* made = new SwapChain(d, window, kept);
        if (!made->MakeBuffer()) {
            made->Release();
            return E_OUTOFMEMORY;
        }
        *chain = made;
        // A chain made for full screen takes the whole output at once; when
        // the output cannot be had, the chain stays windowed (its description
        // says so), as a chain made while the output is taken does.
        if (fullScreen) made->SetFullscreenState(TRUE, nullptr);
        return S_OK;
    }
    // Translates the newer description into the older one and leaves the remaining checks to
    // CreateSwapChain. No full-screen description means a windowed chain.
    HRESULT CreateSwapChainForHwnd(IUnknownLike* device, HWND__* window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                   const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen, IDXGIOutput*,
                                   IDXGISwapChain** chain) override {
        if (desc == nullptr) return E_INVALIDARG;
        DXGI_SWAP_CHAIN_DESC d = {};
        d.BufferDesc.Width = desc->Width;
        d.BufferDesc.Height = desc->Height;
        d.BufferDesc.Format = desc->Format;
        d.SampleDesc = desc->SampleDesc;
        d.BufferUsage = desc->BufferUsage;
        d.BufferCount = desc->BufferCount;
        d.OutputWindow = window;
        d.Windowed = fullscreen != nullptr ? fullscreen->Windowed : TRUE;
        d.SwapEffect = desc->SwapEffect;
        d.Flags = desc->Flags;
        return CreateSwapChain(device, &d, chain);
    }
};

// A void pointer forgets its type, so the object is first cast to the very interface asked for;
// the caller will use the address as that type.
HRESULT MakeFactory(const IID& id, void** factory) {
    if (factory == nullptr) return E_INVALIDARG;
    *factory = nullptr;
    if (!(id == IID_IDXGIFactory) && !(id == IID_IDXGIFactory1) && !(id == IID_IDXGIFactory2)) return E_NOINTERFACE;
    IDXGIFactory2* made = new Factory;
    if (id == IID_IDXGIFactory2)
        *factory = made;
    else if (id == IID_IDXGIFactory1)
        *factory = static_cast<IDXGIFactory1*>(made);
    else
        *factory = static_cast<IDXGIFactory*>(made);
    return S_OK;
}

}  // namespace

// Queues a rectangle, counted from the window's top, until that window's next successful present.
// False means no live chain has an entry for the window, and nothing was kept.
bool KeepGpuWindowFill(HWND window, const RECT& rect) {
    auto found = keptFills.find(window);
    if (found == keptFills.end()) return false;
    found->second.push_back(rect);
    return true;
}

HRESULT CreateDXGIFactory(const IID& id, void** factory) { return MakeFactory(id, factory); }
HRESULT CreateDXGIFactory1(const IID& id, void** factory) { return MakeFactory(id, factory); }
HRESULT CreateDXGIFactory2(UINT, const IID& id, void** factory) { return MakeFactory(id, factory); }

UINT GetD3D11LastPresentInterval() { return lastInterval; }

// Turning capture on yields no frame by itself; the next Present fills it. Turning it off discards
// the stored one, so reads fail from then on.
void SetD3D11PresentCapture(bool on) {
    captureFrames = on;
    if (!on) lastFrame.clear(), lastWidth = lastHeight = 0;
}

// The size must match the captured frame exactly, as nothing is scaled or cropped. pixels needs
// room for width x height values: 640 x 480 copies 307200 pixels, or 1228800 bytes.
bool ReadLastPresentedFrame(uint32_t* pixels, UINT width, UINT height) {
    if (lastFrame.empty() || pixels == nullptr || width != lastWidth || height != lastHeight) return false;
    std::memcpy(pixels, lastFrame.data(), lastFrame.size() * 4);
    return true;
}

void FinishD3D11Work() { FinishGpuGl(); }

}  // namespace Platform
