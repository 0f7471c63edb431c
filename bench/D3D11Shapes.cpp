// 1,000 filled circles of radius 20 and 1,000 filled boxes a frame through
// the graphics core, on the Direct3D 11 back end against the software
// renderer, each frame ending in a read of one pixel so that the device has
// drawn it. The circles' spans are chosen on the processor and sent in
// chunks; the boxes go into the vertex batch. Run with SDL_VIDEODRIVER=offscreen.
//
// DirectGlShapes is the device's own share: the same spans (as the library
// hands them over) and the same boxes by direct GL calls, one draw each in
// the same order, from one buffer written before the timing, with a shader
// that only passes the colour on and no blending (as the library draws these
// shapes). On a software rasteriser that is the least any back end pays.
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/D3D11.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shape.h"
#include "BenchScreen.h"
#include "DirectGl.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace Platform;

constexpr int Shapes = 1000;

bool Start(bool hardware) {
    bench_screen::Prepare(hardware);
    return VoDov::StartGraphicsSystem() == 0 && VoDov::GraphicsApiType == (hardware ? 2 : 0);
}

void Run(benchmark::State& state, bool hardware) {
    if (!Start(hardware)) {
        state.SkipWithError("the start did not take the wanted back end");
        return;
    }
    VoDov::SetDrawTargetScreen(-2);
    const uint64_t drawsBefore = GetD3D11CallCounts().Draws;
    uint32_t seed = 1;
    int frames = 0;
    for (auto _ : state) {
        for (int i = 0; i < Shapes; ++i) {
            seed = seed * 214013u + 2531011u;
            const int x = int((seed >> 16) % 600), y = int((seed >> 8) % 440);
            VoDov::DrawCircleShape(x + 20, y + 20, 20, seed & 0xFFFFFF, 1);
            VoDov::DrawFilledRect(x, y, x + 32, y + 24, (seed >> 4) & 0xFFFFFF);
        }
        VoDov::FlushPendingDraws();
        benchmark::DoNotOptimize(VoDov::GetDrawScreenPixel(1, 1));
        ++frames;
    }
    if (hardware && frames > 0)
        state.counters["device draws per frame"] = double(GetD3D11CallCounts().Draws - drawsBefore) / frames;
    VoDov::EndGraphicsSystem();
}

struct ShapeVertex {
    float x, y, z, rhw;
    uint32_t colour;
};

// One frame's draws: each circle's spans as the library hands them to the
// device (caught on the Direct3D 11 back end), each box as two triangles.
struct Frame {
    std::vector<ShapeVertex> vertices;
    std::vector<int> lineCounts;  // per shape: the circle's span vertices; the box's six follow
};
Frame* capturing = nullptr;

bool CaptureFrame(Frame* frame) {
    if (!Start(true)) return false;
    VoDov::SetDrawTargetScreen(-2);
    capturing = frame;
    VoDov::D3D11ShapeChunkHook = [](const void* vertices, int count, int) {
        const auto* v = static_cast<const ShapeVertex*>(vertices);
        capturing->vertices.insert(capturing->vertices.end(), v, v + count);
        capturing->lineCounts.back() += count;
    };
    uint32_t seed = 1;
    for (int i = 0; i < Shapes; ++i) {
        seed = seed * 214013u + 2531011u;
        const int x = int((seed >> 16) % 600), y = int((seed >> 8) % 440);
        frame->lineCounts.push_back(0);
        VoDov::DrawCircleShape(x + 20, y + 20, 20, seed & 0xFFFFFF, 1);
        const uint32_t c = 0xFF000000u | ((seed >> 4) & 0xFFFFFF);
        const float x0 = float(x), y0 = float(y), x1 = float(x + 32), y1 = float(y + 24);
        for (const auto& [vx, vy] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}})
            frame->vertices.push_back({vx, vy, 0, 1, c});
    }
    VoDov::D3D11ShapeChunkHook = nullptr;
    capturing = nullptr;
    VoDov::EndGraphicsSystem();
    return true;
}

const char* passVertex = R"(
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 colour;
layout(location = 0) out vec4 vColour;
void main() { gl_Position = vec4(position.x / 320.0 - 1.0, 1.0 - position.y / 240.0, 0.0, 1.0); vColour = colour; }
)";
const char* passPixel = R"(
layout(location = 0) in vec4 vColour;
layout(location = 0) out vec4 colour;
void main() { colour = vColour; }
)";

void DirectGlShapes(benchmark::State& state) {
    Frame frame;
    if (!CaptureFrame(&frame)) {
        state.SkipWithError("no Direct3D 11 back end to catch the spans from");
        return;
    }
    bench::DirectGl gl;
    if (const std::string why = gl.Open(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    gl.UsePrograms(passVertex, passPixel);
    GLuint vao = 0, buffer = 0, target = 0, fbo = 0;
    gl.glCreateBuffers(1, &buffer);
    gl.glNamedBufferData(buffer, GLsizeiptr(frame.vertices.size() * sizeof(ShapeVertex)), frame.vertices.data(),
                         GL_STATIC_DRAW);
    gl.glCreateVertexArrays(1, &vao);
    gl.glVertexArrayAttribFormat(vao, 0, 4, GL_FLOAT, GL_FALSE, 0);
    gl.glVertexArrayAttribFormat(vao, 1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 16);
    gl.glVertexArrayAttribBinding(vao, 0, 0);
    gl.glVertexArrayAttribBinding(vao, 1, 0);
    gl.glEnableVertexArrayAttrib(vao, 0);
    gl.glEnableVertexArrayAttrib(vao, 1);
    gl.glVertexArrayVertexBuffer(vao, 0, buffer, 0, sizeof(ShapeVertex));
    gl.glBindVertexArray(vao);
    gl.glCreateTextures(GL_TEXTURE_2D, 1, &target);
    gl.glTextureStorage2D(target, 1, GL_RGBA8, 640, 480);
    gl.glCreateFramebuffers(1, &fbo);
    gl.glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, target, 0);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.glViewport(0, 0, 640, 480);
    uint32_t pixel = 0;
    for (auto _ : state) {
        GLint at = 0;
        for (int count : frame.lineCounts) {
            if (count > 0) gl.glDrawArrays(GL_LINES, at, count);
            gl.glDrawArrays(GL_TRIANGLES, at + count, 6);
            at += count + 6;
        }
        gl.glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
        benchmark::DoNotOptimize(pixel);
    }
    gl.glDeleteFramebuffers(1, &fbo);
    gl.glDeleteTextures(1, &target);
    gl.glDeleteVertexArrays(1, &vao);
    gl.glDeleteBuffers(1, &buffer);
}

void Direct3D11Shapes(benchmark::State& state) { Run(state, true); }
void SoftwareShapes(benchmark::State& state) { Run(state, false); }
BENCHMARK(Direct3D11Shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(SoftwareShapes)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectGlShapes)->Unit(benchmark::kMillisecond);

}  // namespace
