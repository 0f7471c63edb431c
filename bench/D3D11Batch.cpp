// 100,000 two-dimensional quads a frame, alternating two blend rows and two
// samplers quad by quad: through the back end's setters and vertex batch on
// the Direct3D 11 stand-in, against the same work by direct OpenGL calls
// (blend function and sampler switched, the vertices sent, one draw per
// quad). Both finish the frame. Run with SDL_VIDEODRIVER=offscreen.
#include "StateSupport.h"

#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11StateObject.h"

#include "DirectGl.h"
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Platform;
using namespace VoDov;

constexpr int Quads = 100000;
constexpr UINT Size = 256;

// 28 bytes: the position at offset 0, the colour at 16, the texture coordinates at 20. DirectGl
// repeats these offsets in its attribute formats, and StandInSetters writes this struct straight
// into the batch's memory, so a changed field must be followed in both.
struct Vertex2D {
    float X, Y, Z, Rhw;
    uint32_t Colour;
    float U, V;
};

// Lays 8 x 8 quads one pixel apart, 200 to a row and 200 rows before the pattern repeats, so quad
// 40,201 falls on (1, 1) like quad 201. The largest coordinate is 199 + 8 = 207, inside the
// 256-pixel target. The two triangles share the diagonal from upper right to lower left.
void QuadAt(int i, Vertex2D* v) {
    const float x = float(i % 200), y = float((i / 200) % 200), s = 8;
    const uint32_t c = 0xC0FFFFFFu;
    v[0] = {x, y, 0, 1, c, 0, 0};
    v[1] = {x + s, y, 0, 1, c, 1, 0};
    v[2] = {x, y + s, 0, 1, c, 0, 1};
    v[3] = {x + s, y, 0, 1, c, 1, 0};
    v[4] = {x + s, y + s, 0, 1, c, 1, 1};
    v[5] = {x, y + s, 0, 1, c, 0, 1};
}

void StandInSetters(benchmark::State& state) {
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    if (!StateTest::OpenBackEndState(&device, &context)) {
        state.SkipWithError("no GL 4.5 device (SDL_VIDEODRIVER=offscreen?)");
        return;
    }
    D3D11DeviceStateData& s = D3D11DeviceState;
    ID3D11PixelShader* pixel = StateTest::LoadStandard2DShaders(0);
    std::vector<uint32_t> texels(64 * 64, 0xFF80C0FFu);
    D3D11_TEXTURE2D_DESC t = {64, 64, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE, 0, 0};
    D3D11_SUBRESOURCE_DATA init = {texels.data(), 256, 0};
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    device->CreateTexture2D(&t, &init, &texture);
    device->CreateShaderResourceView(texture, nullptr, &view);
    t = {Size, Size, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
    ID3D11Texture2D* target = nullptr;
    ID3D11RenderTargetView* rtv = nullptr;
    device->CreateTexture2D(&t, nullptr, &target);
    device->CreateRenderTargetView(target, nullptr, &rtv);
    G_D3D11_State_SetRenderTarget(target, rtv, 0);
    G_D3D11_State_SetViewportRect(0, 0, float(Size), float(Size));
    // Maps target pixels to clip space, with the translation in the fourth row: pixel (64, 64)
    // becomes (64 * 2 / 256 - 1, 1 - 64 * 2 / 256) = (-0.5, 0.5). The vertex shader of DirectGl
    // computes the same positions.
    const float toClip[4][4] = {{2.0f / Size, 0, 0, 0}, {0, -2.0f / Size, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}};
    G_D3D11_State_SetViewportMatrix(toClip);
    ID3D11Buffer* vertexSlots[2] = {s.commonConstants->buffer, s.transformConstants->buffer};
    ID3D11Buffer* pixelSlots[2] = {s.commonConstants->buffer, s.pixelConstants->buffer};
    G_D3D11_State_SetVSConstantBuffers(0, 2, vertexSlots);
    G_D3D11_State_SetPSConstantBuffers(0, 2, pixelSlots);
    G_D3D11_State_SetPixelShader(pixel, 1);
    G_D3D11_State_SetPSShaderResources(0, 1, &view);
    s.batchTextureKind = 1;
    // -1 marks that no frame has ended. The first frame sets it to 0 whatever it created, and the
    // later ones add the change in blend and sampler object counts, so 0 at the end means no net
    // growth after the first frame.
    int32_t madeAfterWarmUp = -1;
    for (auto _ : state) {
        const int32_t before =
            GetD3D11ObjectCount(D3D11Object_BlendState) + GetD3D11ObjectCount(D3D11Object_SamplerState);
        for (int i = 0; i < Quads; ++i) {
            // Parity picks both states, so each quad differs from the one before it in blend row
            // and sampler. They are set ahead of the reservation so that the vertices reserved
            // next are drawn with them.
            G_D3D11_State_SetBlendMode((i & 1) != 0 ? 1 : 2, 0);
            G_D3D11_State_SetDrawMode(i & 1);
            uint8_t* at = ReserveD3D11Vertices(0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
            if (at != nullptr) QuadAt(i, reinterpret_cast<Vertex2D*>(at));
        }
        // Vertices still waiting in the batch go out first, so that the context's flush submits
        // the whole frame within the timed part.
        FlushD3D11Vertices(-1, nullptr);
        context->Flush();
        const int32_t after =
            GetD3D11ObjectCount(D3D11Object_BlendState) + GetD3D11ObjectCount(D3D11Object_SamplerState);
        madeAfterWarmUp = madeAfterWarmUp < 0 ? 0 : madeAfterWarmUp + (after - before);
    }
    state.counters["objects_made_after_warm_up"] = madeAfterWarmUp;
    state.SetItemsProcessed(state.iterations() * Quads);
    // The view and the target are unbound before their release, so the back end's state isn't left
    // pointing at them. The device closes last, since the objects come from it.
    ID3D11ShaderResourceView* none = nullptr;
    G_D3D11_State_SetPSShaderResources(0, 1, &none);
    G_D3D11_State_SetRenderTarget(nullptr, nullptr, 0);
    rtv->Release();
    target->Release();
    view->Release();
    texture->Release();
    D3D11_ReleasePixelShader(pixel);
    StateTest::CloseBackEndState(device, context);
}

// The divisor 128 is half of Size and must change with it.
const char* vertexText = R"(
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 colour;
layout(location = 2) in vec2 uv;
layout(location = 0) out vec4 vColour;
layout(location = 1) out vec2 vUv;
void main() {
    gl_Position = vec4(position.x / 128.0 - 1.0, 1.0 - position.y / 128.0, 0.0, 1.0);
    vColour = colour;
    vUv = uv;
}
)";
const char* pixelText = R"(
layout(location = 0) in vec4 vColour;
layout(location = 1) in vec2 vUv;
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 result;
void main() { result = vColour * texture(image, vUv); }
)";

void DirectGl(benchmark::State& state) {
    bench::DirectGl gl;
    if (const std::string why = gl.Open(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    gl.UsePrograms(vertexText, pixelText);
    GLuint vao = 0, buffer = 0, textures[2] = {}, samplers[2] = {}, fbo = 0;
    gl.glCreateBuffers(1, &buffer);
    gl.glNamedBufferData(buffer, 6 * sizeof(Vertex2D), nullptr, GL_STREAM_DRAW);
    gl.glCreateVertexArrays(1, &vao);
    gl.glVertexArrayAttribFormat(vao, 0, 4, GL_FLOAT, GL_FALSE, 0);
    // On a little-endian machine 0xAARRGGBB lies in memory as B, G, R, A, hence GL_BGRA; GL_TRUE
    // scales each byte to 0..1.
    gl.glVertexArrayAttribFormat(vao, 1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 16);
    gl.glVertexArrayAttribFormat(vao, 2, 2, GL_FLOAT, GL_FALSE, 20);
    for (GLuint a = 0; a < 3; ++a) gl.glVertexArrayAttribBinding(vao, a, 0), gl.glEnableVertexArrayAttrib(vao, a);
    gl.glVertexArrayVertexBuffer(vao, 0, buffer, 0, sizeof(Vertex2D));
    gl.glBindVertexArray(vao);
    std::vector<uint32_t> texels(64 * 64, 0xFF80C0FFu);
    gl.glCreateTextures(GL_TEXTURE_2D, 2, textures);
    gl.glTextureStorage2D(textures[0], 1, GL_RGBA8, 64, 64);
    gl.glTextureSubImage2D(textures[0], 0, 0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    gl.glTextureStorage2D(textures[1], 1, GL_RGBA8, Size, Size);
    gl.glBindTextureUnit(0, textures[0]);
    gl.glCreateSamplers(2, samplers);
    // Sampler 0 is nearest and goes to even quads, sampler 1 is linear and goes to odd ones.
    for (int i = 0; i < 2; ++i) {
        const GLint filter = i == 0 ? GL_NEAREST : GL_LINEAR;
        gl.glSamplerParameteri(samplers[i], GL_TEXTURE_MIN_FILTER, filter);
        gl.glSamplerParameteri(samplers[i], GL_TEXTURE_MAG_FILTER, filter);
    }
    gl.glCreateFramebuffers(1, &fbo);
    gl.glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, textures[1], 0);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    gl.glViewport(0, 0, Size, Size);
    gl.glEnable(GL_BLEND);
    Vertex2D quad[6];
    for (auto _ : state) {
        for (int i = 0; i < Quads; ++i) {
            if ((i & 1) != 0)
                gl.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            else
                gl.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE);
            gl.glBindSampler(0, samplers[i & 1]);
            QuadAt(i, quad);
            // Specifies the store anew for each quad, so the driver may hand out fresh memory
            // while earlier draws still read the old. The vertex array refers to the buffer object
            // and needs no rebinding.
            gl.glNamedBufferData(buffer, sizeof quad, quad, GL_STREAM_DRAW);
            gl.glDrawArrays(GL_TRIANGLES, 0, 6);
        }
        // Submits the frame but doesn't wait for the drawing to finish.
        gl.glFlush();
    }
    state.SetItemsProcessed(state.iterations() * Quads);
    gl.glDeleteFramebuffers(1, &fbo);
    gl.glDeleteSamplers(2, samplers);
    gl.glDeleteTextures(2, textures);
    gl.glDeleteVertexArrays(1, &vao);
    gl.glDeleteBuffers(1, &buffer);
}

// Three frames: the first is the warm-up that fills the caches.
BENCHMARK(StandInSetters)->Unit(benchmark::kMillisecond)->Iterations(3);
// The same three iterations as above, so both rates cover 300,000 quads.
BENCHMARK(DirectGl)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
