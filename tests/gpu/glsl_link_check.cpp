// Links GLSL programs on the GL the tests draw with (OpenGL 4.5 core through
// SDL's video driver, Mesa's on the test machines) and says which do not.
// It runs outside the address checker: a store of thousands of programs spends
// most of its time in the driver's compiler, whose every small allocation the
// checker would intercept without checking anything of ours.
//
//   glsl_link_check <records>
//
// The file holds records, each a line "<stage> <length> <label>" (stage:
// vertex, pixel or geometry; label: any text up to the line's end) followed
// by exactly <length> bytes of source. For every program that does not link,
// the record's index and label and the program's log are printed; at the end,
// the count of records read. Exit status: 0 when the file was whole and every
// program linked, 1 when one did not, 2 when the file or the GL was unusable.
#include <SDL.h>
#include <GL/glcorearb.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

int Fail(const std::string& why) {
    std::printf("%s\n", why.c_str());
    return 2;
}

template <class Function>
bool Load(Function* to, const char* name) {
    *to = reinterpret_cast<Function>(SDL_GL_GetProcAddress(name));
    return *to != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return Fail("usage: glsl_link_check <records>");
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) return Fail(std::string("cannot read ") + argv[1]);
    const std::string records{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

    // The same context as the stand-in's: a hidden window of the driver that
    // the environment names, OpenGL 4.5 core.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return Fail(std::string("no video: ") + SDL_GetError());
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr) return Fail(std::string("no OpenGL 4.5 core context: ") + SDL_GetError());
    PFNGLCREATESHADERPROGRAMVPROC createShaderProgramv;
    PFNGLGETPROGRAMIVPROC getProgramiv;
    PFNGLGETPROGRAMINFOLOGPROC getProgramInfoLog;
    PFNGLDELETEPROGRAMPROC deleteProgram;
    if (!Load(&createShaderProgramv, "glCreateShaderProgramv") || !Load(&getProgramiv, "glGetProgramiv") ||
        !Load(&getProgramInfoLog, "glGetProgramInfoLog") || !Load(&deleteProgram, "glDeleteProgram"))
        return Fail("the context lacks the program functions");

    size_t at = 0, index = 0;
    bool allLinked = true;
    for (; at < records.size(); ++index) {
        const size_t end = records.find('\n', at);
        if (end == std::string::npos) return Fail("record " + std::to_string(index) + " has no whole head line");
        std::istringstream head(records.substr(at, end - at));
        std::string stage, label;
        size_t length = 0;
        const bool read = static_cast<bool>(head >> stage >> length);
        std::getline(head >> std::ws, label);
        const GLenum type = stage == "vertex"     ? GL_VERTEX_SHADER
                            : stage == "pixel"    ? GL_FRAGMENT_SHADER
                            : stage == "geometry" ? GL_GEOMETRY_SHADER
                                                  : 0;
        if (!read || type == 0 || length > records.size() - end - 1)
            return Fail("record " + std::to_string(index) + " has a broken head line");
        const std::string source = records.substr(end + 1, length);
        at = end + 1 + length;

        const char* text = source.c_str();
        const GLuint program = createShaderProgramv(type, 1, &text);
        GLint linked = GL_FALSE;
        std::string log;
        if (program != 0) {
            getProgramiv(program, GL_LINK_STATUS, &linked);
            GLint size = 0;
            getProgramiv(program, GL_INFO_LOG_LENGTH, &size);
            if (linked != GL_TRUE && size > 0) {
                log.resize(size_t(size));
                getProgramInfoLog(program, size, nullptr, log.data());
                log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
            }
            deleteProgram(program);
        }
        if (linked != GL_TRUE) {
            allLinked = false;
            std::printf("record %zu (%s) does not link:\n%s\n", index, label.c_str(),
                        program == 0 ? "no program was made" : log.c_str());
        }
    }
    std::printf("%zu records read\n", index);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return allLinked ? 0 : 1;
}
