#include "Source/Platform/GpuGl.h"
#include "Source/Platform/Display.h"
#include "Source/Platform/WindowSdl.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace Platform {

namespace {
GpuGl* shared = nullptr;
int references = 0;
bool videoStarted = false;

// What presents on a window larger than the displays draw the shown part
// into: kept while its size holds, so that no present makes storage anew.
struct ShownPartTarget {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    int width = 0;
    int height = 0;
};
ShownPartTarget shownTarget;

void ReleaseShownPartTarget(const GlFunctions& gl) {
    if (shownTarget.framebuffer != 0) gl.DeleteFramebuffers(1, &shownTarget.framebuffer);
    if (shownTarget.texture != 0) gl.DeleteTextures(1, &shownTarget.texture);
    shownTarget = ShownPartTarget{};
}
}  // namespace

int (*GpuHeapOption)(int option, int value) = &mallopt;

bool VideoDriverHasGl() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "dummy") != 0;
}

void SetGpuGlWindowAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
}

GpuGl* OpenGpuGl() {
    if (shared != nullptr) {
        ++references;
        return shared;
    }
    bool started = false;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
        started = true;
    }
    auto fail = [&](SDL_Window* window) -> GpuGl* {
        if (window != nullptr) SDL_DestroyWindow(window);
        if (started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    };
    if (!VideoDriverHasGl()) return fail(nullptr);
    SetGpuGlWindowAttributes();
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window == nullptr) return fail(nullptr);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) return fail(window);
    auto* gpu = new GpuGl;
    bool complete = true;
#define VODOV_GL_LOAD(type, name)                                                          \
    gpu->gl.name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));              \
    if (gpu->gl.name == nullptr) complete = false;
    VODOV_GL_FUNCTIONS(VODOV_GL_LOAD)
#undef VODOV_GL_LOAD
    int major = 0, minor = 0;
    if (complete) {
        gpu->gl.GetIntegerv(GL_MAJOR_VERSION, &major);
        gpu->gl.GetIntegerv(GL_MINOR_VERSION, &minor);
    }
    if (!complete || major * 10 + minor < 45) {
        delete gpu;
        SDL_GL_DeleteContext(context);
        return fail(window);
    }
    // A driver that draws on the processor gives every discarded dynamic
    // buffer fresh storage from the C heap and frees a whole frame's worth
    // together once the frame is drawn. The C library hands a freed top of
    // the heap above 128 KiB back to the kernel at once, so each frame
    // faulted every page of its buffers in again (four fifths of a busy map
    // frame on llvmpipe). The heap now keeps up to this much free memory for
    // the next frame. Setting the trim threshold fixes the mapping threshold
    // where it stands (else it rises with the blocks freed), so it is set to
    // the C library's own ceiling: frame-sized blocks (work textures, read-
    // backs) stay in the heap instead of being mapped and faulted each time.
    GpuHeapOption(M_TRIM_THRESHOLD, GpuHeapTrimThreshold);
    GpuHeapOption(M_MMAP_THRESHOLD, GpuHeapMmapThreshold);
    gpu->Owner = window;
    gpu->Context = context;
    gpu->Thread = std::this_thread::get_id();
    gpu->Width = gpu->Height = 16;
    videoStarted = started;
    shared = gpu;
    references = 1;
    return gpu;
}

void CloseGpuGl(GpuGl* gpu) {
    if (gpu == nullptr || gpu != shared || --references > 0) return;
    if (shownTarget.texture != 0 && MakeGpuGlCurrent(gpu, nullptr)) ReleaseShownPartTarget(gpu->gl);
    SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(gpu->Context));
    SDL_DestroyWindow(gpu->Owner);
    delete gpu;
    shared = nullptr;
    if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoStarted = false;
}

bool MakeGpuGlCurrent(GpuGl* gpu, SDL_Window* window) {
    if (window == nullptr) window = gpu->Owner;
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) return false;
    if (SDL_GL_MakeCurrent(window, static_cast<SDL_GLContext>(gpu->Context)) != 0) return false;
    gpu->Thread = std::this_thread::get_id();
    SDL_GL_GetDrawableSize(window, &gpu->Width, &gpu->Height);
    return true;
}

const GlFunctions& KeepGpuGlCurrent(GpuGl* gpu) {
    if (SDL_GL_GetCurrentContext() != static_cast<SDL_GLContext>(gpu->Context) &&
        std::this_thread::get_id() == gpu->Thread)
        MakeGpuGlCurrent(gpu, nullptr);
    return gpu->gl;
}

namespace {
GpuGl* probeHold = nullptr;

// Renderer strings of OpenGL implementations that draw on the processor:
// Mesa's llvmpipe and softpipe, and its older swrast ("Software Rasterizer").
// A layered driver over one of them names it too.
bool NamesSoftwareRasterizer(const char* renderer) {
    if (renderer == nullptr) return false;
    for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (std::strstr(renderer, name) != nullptr) return true;
    return false;
}
}  // namespace

GpuDeviceKind ProbeGpuDevice(std::string* renderer) {
    if (renderer != nullptr) renderer->clear();
    GpuGl* gpu = OpenGpuGl();
    if (gpu == nullptr) return GpuDeviceKind::None;
    const auto* text = reinterpret_cast<const char*>(gpu->gl.GetString(GL_RENDERER));
    if (renderer != nullptr && text != nullptr) *renderer = text;
    const bool software = NamesSoftwareRasterizer(text);
    if (probeHold == nullptr)
        probeHold = gpu;
    else
        CloseGpuGl(gpu);
    return software ? GpuDeviceKind::SoftwareRasterizer : GpuDeviceKind::Hardware;
}

void EndGpuDeviceProbe() {
    CloseGpuGl(probeHold);
    probeHold = nullptr;
}

int GpuSetting() {
    const char* setting = std::getenv("VODOV_GPU");
    if (setting != nullptr && std::strcmp(setting, "0") == 0) return 0;
    if (setting != nullptr && std::strcmp(setting, "1") == 0) return 1;
    return -1;
}

void FinishGpuGl() {
    if (shared != nullptr) shared->gl.Finish();
}

void SwapGpuGl(SDL_Window* window, int interval) {
    SDL_GL_SetSwapInterval(interval);
    SDL_GL_SwapWindow(window);
}

bool PresentShownPart(GpuGl* gpu, SDL_Window* window, const GpuWindowPicture& picture) {
    if (gpu == nullptr || window == nullptr || !LargerThanTheDisplays(window)) return false;
    const SDL_Rect shown = ShownPart(window);
    if (SDL_RectEmpty(&shown)) return true;
    // The window system's own image of the window; only its shown part is
    // ever written, so the rest takes no memory.
    SDL_Surface* image = nullptr;
    if (SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE))
        image = SDL_GetWindowSurface(window);
    SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    if (image == nullptr || image->format->BytesPerPixel != 4 || image->format->Rmask != 0x00FF0000u ||
        image->format->Gmask != 0x0000FF00u || image->format->Bmask != 0x000000FFu || image->pitch % 4 != 0 ||
        shown.x + shown.w > image->w || shown.y + shown.h > image->h)
        return false;
    const GlFunctions& gl = gpu->gl;
    if (!MakeGpuGlCurrent(gpu, nullptr)) return false;
    if (shownTarget.width != shown.w || shownTarget.height != shown.h) {
        ReleaseShownPartTarget(gl);
        gl.CreateTextures(GL_TEXTURE_2D, 1, &shownTarget.texture);
        gl.TextureStorage2D(shownTarget.texture, 1, GL_RGBA8, shown.w, shown.h);
        gl.CreateFramebuffers(1, &shownTarget.framebuffer);
        gl.NamedFramebufferTexture(shownTarget.framebuffer, GL_COLOR_ATTACHMENT0, shownTarget.texture, 0);
        if (gl.CheckNamedFramebufferStatus(shownTarget.framebuffer, GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            ReleaseShownPartTarget(gl);
            return false;
        }
        shownTarget.width = shown.w;
        shownTarget.height = shown.h;
    }
    // The target's rows count from the shown part's top, as the image's do:
    // the window's rectangle moves by the shown part's corner, and the blit
    // leaves out what falls beside the target.
    const GLuint target = shownTarget.framebuffer;
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    gl.Disable(GL_SCISSOR_TEST);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const float black[4] = {0, 0, 0, 1};
    gl.ClearNamedFramebufferfv(target, GL_COLOR, 0, black);
    const int* d = picture.destination;
    gl.BlitNamedFramebuffer(picture.read, target, picture.source[0], picture.source[1], picture.source[2],
                            picture.source[3], d[0] - shown.x, d[1] - shown.y, d[2] - shown.x, d[3] - shown.y,
                            GL_COLOR_BUFFER_BIT, picture.linear ? GL_LINEAR : GL_NEAREST);
    if (picture.fillCount > 0) {
        gl.Enable(GL_SCISSOR_TEST);
        for (size_t i = 0; i < picture.fillCount; ++i) {
            const GpuWindowPicture::Fill& f = picture.fills[i];
            if (f.right <= f.left || f.bottom <= f.top) continue;
            const float c[4] = {float(f.colour & 0xFF) / 255.0f, float(f.colour >> 8 & 0xFF) / 255.0f,
                                float(f.colour >> 16 & 0xFF) / 255.0f, 1.0f};
            gl.Scissor(f.left - shown.x, f.top - shown.y, f.right - f.left, f.bottom - f.top);
            gl.ClearNamedFramebufferfv(target, GL_COLOR, 0, c);
        }
        gl.Disable(GL_SCISSOR_TEST);
    }
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Read straight into the image at the shown part, row by row of the image.
    if (SDL_MUSTLOCK(image) && SDL_LockSurface(image) != 0) return false;
    const size_t rowPixels = size_t(image->pitch) / 4;
    auto* first = static_cast<uint8_t*>(image->pixels) + size_t(shown.y) * size_t(image->pitch) + size_t(shown.x) * 4;
    const size_t bytes = (size_t(shown.h) - 1) * size_t(image->pitch) + size_t(shown.w) * 4;
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.PixelStorei(GL_PACK_ROW_LENGTH, GLint(rowPixels));
    gl.GetTextureImage(shownTarget.texture, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, GLsizei(bytes), first);
    gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (SDL_MUSTLOCK(image)) SDL_UnlockSurface(image);
    SDL_UpdateWindowSurfaceRects(window, &shown, 1);
    return true;
}

bool GpuStream::Open(const GlFunctions& gl) {
    if (mapped_ != nullptr) return true;
    constexpr GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    if (name_ == 0) gl.CreateBuffers(1, &name_);
    if (name_ == 0) return false;
    gl.NamedBufferStorage(name_, static_cast<GLsizeiptr>(Bytes), nullptr, access);
    mapped_ = static_cast<uint8_t*>(gl.MapNamedBufferRange(name_, 0, static_cast<GLsizeiptr>(Bytes), access));
    at_ = 0;
    quarter_ = 0;
    return mapped_ != nullptr;
}

void GpuStream::Close(const GlFunctions& gl) {
    for (GLsync& fence : fences_)
        if (fence != nullptr) gl.DeleteSync(fence), fence = nullptr;
    if (mapped_ != nullptr) gl.UnmapNamedBuffer(name_);
    if (name_ != 0) gl.DeleteBuffers(1, &name_);
    mapped_ = nullptr;
    name_ = 0;
}

size_t GpuStream::Write(const GlFunctions& gl, const void* bytes, size_t size, size_t align) {
    constexpr size_t quarter = Bytes / 4;
    if (mapped_ == nullptr || size == 0 || size > quarter || align == 0) return None;
    size_t at = (at_ + align - 1) / align * align;
    if (at + size > Bytes) at = 0;
    // Each quarter entered on the way: the one left is fenced behind the
    // draws already given, and the one entered waited for.
    const unsigned last = static_cast<unsigned>((at + size - 1) / quarter);
    while (quarter_ != last) {
        if (fences_[quarter_] == nullptr) fences_[quarter_] = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        quarter_ = (quarter_ + 1) % 4;
        if (GLsync& fence = fences_[quarter_]; fence != nullptr) {
            ++waits_;
            GLenum waited = GL_TIMEOUT_EXPIRED;
            while (waited == GL_TIMEOUT_EXPIRED)
                waited = gl.ClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, GLuint64(1000000000));
            gl.DeleteSync(fence);
            fence = nullptr;
        }
    }
    std::memcpy(mapped_ + at, bytes, size);
    at_ = at + size;
    return at;
}

}  // namespace Platform
