// Inside the platform layer only: OpenGL 4.5 core for the Direct3D stand-ins.
// Entry points come from SDL_GL_GetProcAddress (nothing links against libGL);
// one context lives on the main thread and is made current on whichever
// window presents. Nothing outside Source/Platform includes this header.
#pragma once

#include <GL/glcorearb.h>

#include <cstddef>
#include <cstdint>
#include <thread>

struct SDL_Window;

namespace Platform {

#define VODOV_GL_FUNCTIONS(X)                                                   \
    X(PFNGLGETSTRINGPROC, GetString)                                            \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                        \
    X(PFNGLGETERRORPROC, GetError)                                              \
    X(PFNGLCLIPCONTROLPROC, ClipControl)                                        \
    X(PFNGLENABLEPROC, Enable)                                                  \
    X(PFNGLDISABLEPROC, Disable)                                                \
    X(PFNGLVIEWPORTPROC, Viewport)                                              \
    X(PFNGLDEPTHRANGEFPROC, DepthRangef)                                        \
    X(PFNGLSCISSORPROC, Scissor)                                                \
    X(PFNGLCOLORMASKPROC, ColorMask)                                            \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                            \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                            \
    X(PFNGLSTENCILFUNCSEPARATEPROC, StencilFuncSeparate)                        \
    X(PFNGLSTENCILOPSEPARATEPROC, StencilOpSeparate)                            \
    X(PFNGLSTENCILMASKSEPARATEPROC, StencilMaskSeparate)                        \
    X(PFNGLPOLYGONOFFSETPROC, PolygonOffset)                                    \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                            \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, BlendEquationSeparate)                    \
    X(PFNGLBLENDCOLORPROC, BlendColor)                                          \
    X(PFNGLBLENDFUNCSEPARATEIPROC, BlendFuncSeparatei)                          \
    X(PFNGLBLENDEQUATIONSEPARATEIPROC, BlendEquationSeparatei)                  \
    X(PFNGLCOLORMASKIPROC, ColorMaski)                                          \
    X(PFNGLENABLEIPROC, Enablei)                                                \
    X(PFNGLDISABLEIPROC, Disablei)                                              \
    X(PFNGLCULLFACEPROC, CullFace)                                              \
    X(PFNGLFRONTFACEPROC, FrontFace)                                            \
    X(PFNGLPOLYGONMODEPROC, PolygonMode)                                        \
    X(PFNGLPROVOKINGVERTEXPROC, ProvokingVertex)                                \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                        \
    X(PFNGLFINISHPROC, Finish)                                                  \
    X(PFNGLFLUSHPROC, Flush)                                                    \
    X(PFNGLCREATETEXTURESPROC, CreateTextures)                                  \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                  \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                        \
    X(PFNGLTEXTUREVIEWPROC, TextureView)                                        \
    X(PFNGLTEXTURESTORAGE1DPROC, TextureStorage1D)                              \
    X(PFNGLTEXTURESUBIMAGE1DPROC, TextureSubImage1D)                            \
    X(PFNGLTEXTURESTORAGE2DPROC, TextureStorage2D)                              \
    X(PFNGLTEXTURESTORAGE3DPROC, TextureStorage3D)                              \
    X(PFNGLTEXTURESTORAGE2DMULTISAMPLEPROC, TextureStorage2DMultisample)        \
    X(PFNGLTEXTURESUBIMAGE2DPROC, TextureSubImage2D)                            \
    X(PFNGLTEXTURESUBIMAGE3DPROC, TextureSubImage3D)                            \
    X(PFNGLCOMPRESSEDTEXTURESUBIMAGE2DPROC, CompressedTextureSubImage2D)        \
    X(PFNGLCOMPRESSEDTEXTURESUBIMAGE3DPROC, CompressedTextureSubImage3D)        \
    X(PFNGLGETTEXTUREIMAGEPROC, GetTextureImage)                                \
    X(PFNGLGETTEXTURESUBIMAGEPROC, GetTextureSubImage)                          \
    X(PFNGLGETCOMPRESSEDTEXTUREIMAGEPROC, GetCompressedTextureImage)            \
    X(PFNGLTEXTUREPARAMETERIPROC, TextureParameteri)                            \
    X(PFNGLBINDTEXTUREUNITPROC, BindTextureUnit)                                \
    X(PFNGLCOPYIMAGESUBDATAPROC, CopyImageSubData)                              \
    X(PFNGLNAMEDFRAMEBUFFERTEXTURELAYERPROC, NamedFramebufferTextureLayer)      \
    X(PFNGLCREATESAMPLERSPROC, CreateSamplers)                                  \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                                  \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                            \
    X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf)                            \
    X(PFNGLSAMPLERPARAMETERFVPROC, SamplerParameterfv)                          \
    X(PFNGLBINDSAMPLERPROC, BindSampler)                                        \
    X(PFNGLCREATEBUFFERSPROC, CreateBuffers)                                    \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                    \
    X(PFNGLNAMEDBUFFERDATAPROC, NamedBufferData)                                \
    X(PFNGLNAMEDBUFFERSUBDATAPROC, NamedBufferSubData)                          \
    X(PFNGLGETNAMEDBUFFERSUBDATAPROC, GetNamedBufferSubData)                    \
    X(PFNGLCOPYNAMEDBUFFERSUBDATAPROC, CopyNamedBufferSubData)                  \
    X(PFNGLNAMEDBUFFERSTORAGEPROC, NamedBufferStorage)                          \
    X(PFNGLMAPNAMEDBUFFERRANGEPROC, MapNamedBufferRange)                        \
    X(PFNGLUNMAPNAMEDBUFFERPROC, UnmapNamedBuffer)                              \
    X(PFNGLFENCESYNCPROC, FenceSync)                                            \
    X(PFNGLCLIENTWAITSYNCPROC, ClientWaitSync)                                  \
    X(PFNGLDELETESYNCPROC, DeleteSync)                                          \
    X(PFNGLBINDBUFFERBASEPROC, BindBufferBase)                                  \
    X(PFNGLCREATEVERTEXARRAYSPROC, CreateVertexArrays)                          \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                          \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                \
    X(PFNGLVERTEXARRAYATTRIBFORMATPROC, VertexArrayAttribFormat)                \
    X(PFNGLVERTEXARRAYATTRIBIFORMATPROC, VertexArrayAttribIFormat)              \
    X(PFNGLVERTEXARRAYATTRIBBINDINGPROC, VertexArrayAttribBinding)              \
    X(PFNGLVERTEXARRAYVERTEXBUFFERPROC, VertexArrayVertexBuffer)                \
    X(PFNGLVERTEXARRAYBINDINGDIVISORPROC, VertexArrayBindingDivisor)            \
    X(PFNGLVERTEXARRAYELEMENTBUFFERPROC, VertexArrayElementBuffer)              \
    X(PFNGLENABLEVERTEXARRAYATTRIBPROC, EnableVertexArrayAttrib)                \
    X(PFNGLDISABLEVERTEXARRAYATTRIBPROC, DisableVertexArrayAttrib)              \
    X(PFNGLCREATEFRAMEBUFFERSPROC, CreateFramebuffers)                          \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                          \
    X(PFNGLNAMEDFRAMEBUFFERTEXTUREPROC, NamedFramebufferTexture)                \
    X(PFNGLNAMEDFRAMEBUFFERDRAWBUFFERSPROC, NamedFramebufferDrawBuffers)        \
    X(PFNGLCHECKNAMEDFRAMEBUFFERSTATUSPROC, CheckNamedFramebufferStatus)        \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                \
    X(PFNGLCLEARNAMEDFRAMEBUFFERFVPROC, ClearNamedFramebufferfv)                \
    X(PFNGLCLEARNAMEDFRAMEBUFFERFIPROC, ClearNamedFramebufferfi)                \
    X(PFNGLCLEARNAMEDFRAMEBUFFERIVPROC, ClearNamedFramebufferiv)                \
    X(PFNGLBLITNAMEDFRAMEBUFFERPROC, BlitNamedFramebuffer)                      \
    X(PFNGLCREATESHADERPROGRAMVPROC, CreateShaderProgramv)                      \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                    \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                      \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                            \
    X(PFNGLCREATEPROGRAMPIPELINESPROC, CreateProgramPipelines)                  \
    X(PFNGLDELETEPROGRAMPIPELINESPROC, DeleteProgramPipelines)                  \
    X(PFNGLBINDPROGRAMPIPELINEPROC, BindProgramPipeline)                        \
    X(PFNGLUSEPROGRAMSTAGESPROC, UseProgramStages)                              \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                          \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex)                  \
    X(PFNGLGETINTERNALFORMATIVPROC, GetInternalformativ)                        \
    X(PFNGLREADPIXELSPROC, ReadPixels)

struct GlFunctions {
#define VODOV_GL_MEMBER(type, name) type name = nullptr;
    VODOV_GL_FUNCTIONS(VODOV_GL_MEMBER)
#undef VODOV_GL_MEMBER
};

// The one GL context and the functions fetched for it.
struct GpuGl {
    GlFunctions gl;
    SDL_Window* Owner = nullptr;  // the hidden window the context was made on
    void* Context = nullptr;
    int Width = 0;                // size of the current drawable
    int Height = 0;
    std::thread::id Thread;       // the thread it was last made current on
};

// Vertex and index data the processor writes for one draw at a time. New
// storage at every draw costs, on a software rasteriser, about as much as
// drawing a small shape; this is one persistently mapped buffer written front
// to back in four quarters instead, a quarter left behind fenced behind the
// draws given so far and waited for before it is written again.
class GpuStream {
public:
    static constexpr size_t Bytes = size_t(4) << 20;
    static constexpr size_t None = ~size_t(0);
    // False when the buffer cannot be made or mapped: no stream then.
    bool Open(const GlFunctions& gl);
    void Close(const GlFunctions& gl);
    GLuint Name() const { return mapped_ != nullptr ? name_ : 0; }
    // Copies the bytes in at a multiple of align and gives their offset;
    // None when there is no stream or they are more than a quarter.
    size_t Write(const GlFunctions& gl, const void* bytes, size_t size, size_t align);
    uint64_t Waits() const { return waits_; }  // fences waited for, all told

private:
    GLuint name_ = 0;
    uint8_t* mapped_ = nullptr;
    size_t at_ = 0;
    unsigned quarter_ = 0;
    GLsync fences_[4] = {};
    uint64_t waits_ = 0;
};

// Opens the context (a GL 4.5 core context on a hidden window of its own);
// null when the video driver offers no such context. References are counted:
// each open pairs with a close.
GpuGl* OpenGpuGl();
void CloseGpuGl(GpuGl* gpu);
// Makes the context current on a window (null: its own hidden window).
// False when the window cannot take it (it was not made for GL).
bool MakeGpuGlCurrent(GpuGl* gpu, SDL_Window* window);
// Makes the context current again (on its own hidden window) when another
// context, or none, was made current on its thread meanwhile: SDL draws a
// window's surface through a renderer of its own (a message box's), whose
// context it makes current and, when that window goes, deletes, leaving none.
// GL work given then would reach no context at all. Nothing happens while the
// context is current (on whatever drawable), nor on another thread, which is
// not to take the context away from its own. Returns the context's functions.
const GlFunctions& KeepGpuGlCurrent(GpuGl* gpu);
void SwapGpuGl(SDL_Window* window, int interval);
// Waits until the context has done all the work given to it (nothing when
// no context is open).
void FinishGpuGl();

// A picture for a window: a blit from a framebuffer (GL coordinates, as the
// caller's own present gives them) onto a rectangle of the window, rows
// counted from the top; then fills of a colour (0x00BBGGRR), rows from the top.
struct GpuWindowPicture {
    GLuint read = 0;
    GLint source[4] = {};       // x0, y0, x1, y1 in the read framebuffer
    int destination[4] = {};    // left, top, right, bottom in the window
    bool linear = false;
    struct Fill {
        int left, top, right, bottom;
        uint32_t colour;
    };
    const Fill* fills = nullptr;
    size_t fillCount = 0;
};
// A window wider or taller than the displays shows the picture without a GL
// drawable of its size: only the part the displays show is drawn, into a
// texture of that part's size kept from one present to the next, read into
// the window system's own image of the window and sent. False (nothing done)
// for a window that the displays hold whole, or when its image cannot be had:
// the caller then presents through the window's own drawable.
bool PresentShownPart(GpuGl* gpu, SDL_Window* window, const GpuWindowPicture& picture);

// The C heap's trim and mapping thresholds that opening the context sets
// (see GpuGl.cpp), and the call that sets them: mallopt, replaceable by tests.
inline constexpr int GpuHeapTrimThreshold = 256 << 20;
inline constexpr int GpuHeapMmapThreshold = 32 << 20;
extern int (*GpuHeapOption)(int option, int value);

}  // namespace Platform
