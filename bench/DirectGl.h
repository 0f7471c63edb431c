// The peer side of the GPU benchmarks: a GL 4.5 core context of our own on a
// hidden SDL window, the entry points the benchmarks call, and one program
// pipeline made from a vertex and a pixel stage.
#pragma once

#include <GL/glcorearb.h>
#include <SDL.h>

#include <string>

namespace bench {

// Gives a benchmark direct GL calls without a loader library. One macro list names the entry
// points and is expanded twice in DirectGl, first into null function pointers and then into the
// code that loads them, so a new function needs one new line here. Open has to succeed before any
// of the pointers is called; UsePrograms is optional after that. The destructor takes down
// whatever was reached, in reverse order.
#define BENCH_GL_FUNCTIONS(X)                                                  \
    X(PFNGLCREATESHADERPROGRAMVPROC, CreateShaderProgramv)                     \
    X(PFNGLCREATEPROGRAMPIPELINESPROC, CreateProgramPipelines)                 \
    X(PFNGLUSEPROGRAMSTAGESPROC, UseProgramStages)                             \
    X(PFNGLBINDPROGRAMPIPELINEPROC, BindProgramPipeline)                       \
    X(PFNGLCREATEVERTEXARRAYSPROC, CreateVertexArrays)                         \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                               \
    X(PFNGLCREATEBUFFERSPROC, CreateBuffers)                                   \
    X(PFNGLNAMEDBUFFERDATAPROC, NamedBufferData)                               \
    X(PFNGLVERTEXARRAYATTRIBFORMATPROC, VertexArrayAttribFormat)               \
    X(PFNGLVERTEXARRAYATTRIBBINDINGPROC, VertexArrayAttribBinding)             \
    X(PFNGLVERTEXARRAYVERTEXBUFFERPROC, VertexArrayVertexBuffer)               \
    X(PFNGLENABLEVERTEXARRAYATTRIBPROC, EnableVertexArrayAttrib)               \
    X(PFNGLCREATETEXTURESPROC, CreateTextures)                                 \
    X(PFNGLTEXTURESTORAGE2DPROC, TextureStorage2D)                             \
    X(PFNGLTEXTURESUBIMAGE2DPROC, TextureSubImage2D)                           \
    X(PFNGLBINDTEXTUREUNITPROC, BindTextureUnit)                               \
    X(PFNGLCREATESAMPLERSPROC, CreateSamplers)                                 \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                           \
    X(PFNGLBINDSAMPLERPROC, BindSampler)                                       \
    X(PFNGLCREATEFRAMEBUFFERSPROC, CreateFramebuffers)                         \
    X(PFNGLNAMEDFRAMEBUFFERTEXTUREPROC, NamedFramebufferTexture)               \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                               \
    X(PFNGLVIEWPORTPROC, Viewport)                                             \
    X(PFNGLENABLEPROC, Enable)                                                 \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                           \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                         \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                         \
    X(PFNGLFLUSHPROC, Flush)                                                   \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                   \
    X(PFNGLDELETEPROGRAMPIPELINESPROC, DeleteProgramPipelines)                 \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                         \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                   \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                 \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                                 \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)

class DirectGl {
public:
// The entry for Flush becomes the member "PFNGLFLUSHPROC glFlush = nullptr;", and Open later fills
// it by asking SDL for "glFlush".
#define BENCH_GL_MEMBER(type, name) type gl##name = nullptr;
    BENCH_GL_FUNCTIONS(BENCH_GL_MEMBER)
#undef BENCH_GL_MEMBER

    // Empty when the context is made, else why not.
    std::string Open() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return "no video";
        // Set only after a successful start, so that the destructor balances exactly this start
        // and none made elsewhere in the process.
        videoUp_ = true;
        // SDL reads these attributes when the window and context are created, so they must be set
        // before both.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        window_ = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        context_ = window_ != nullptr ? SDL_GL_CreateContext(window_) : nullptr;
        // The window may exist at this point; it stays in window_ and the destructor removes it.
        if (context_ == nullptr) return "no GL 4.5 context";
// Run after the context is made, which SDL also makes current: on some platforms the addresses are
// valid for the current context only.
#define BENCH_GL_LOAD(type, name) gl##name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));
        BENCH_GL_FUNCTIONS(BENCH_GL_LOAD)
#undef BENCH_GL_LOAD
        return {};
    }

    // A program pipeline of the two stages (GLSL bodies without the version
    // line); bound, and deleted with this object.
    void UsePrograms(const char* vertexText, const char* pixelText) {
        // The version line has to come first in a shader, so it is put in front here. A separable
        // vertex program must redeclare the gl_PerVertex block it writes, which spares each caller
        // from doing so.
        const std::string vs = std::string("#version 450 core\nout gl_PerVertex { vec4 gl_Position; };\n") + vertexText;
        const std::string ps = std::string("#version 450 core\n") + pixelText;
        const char* vsText = vs.c_str();
        const char* psText = ps.c_str();
        // Compiles and links a stage into a program of its own, so the two meet only in the
        // pipeline. GL copies the source, so the local strings may go afterwards.
        programs_[0] = glCreateShaderProgramv(GL_VERTEX_SHADER, 1, &vsText);
        programs_[1] = glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &psText);
        // There is room for one pipeline and one pair of programs, so call this once per object.
        glCreateProgramPipelines(1, &pipeline_);
        glUseProgramStages(pipeline_, GL_VERTEX_SHADER_BIT, programs_[0]);
        glUseProgramStages(pipeline_, GL_FRAGMENT_SHADER_BIT, programs_[1]);
        glBindProgramPipeline(pipeline_);
    }

    ~DirectGl() {
        // GL deletions need the context, so they come before its own deletion. A zero name means
        // that UsePrograms was not called, and its delete function is then not needed. Textures
        // and buffers made by the caller are not tracked here.
        if (context_ != nullptr) {
            if (pipeline_ != 0) glDeleteProgramPipelines(1, &pipeline_);
            for (GLuint program : programs_)
                if (program != 0) glDeleteProgram(program);
            SDL_GL_DeleteContext(context_);
        }
        // The window goes after the context that was made on it, and before the video system that
        // owns both.
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        if (videoUp_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

private:
    bool videoUp_ = false;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    GLuint programs_[2] = {};
    GLuint pipeline_ = 0;
};

}  // namespace bench
