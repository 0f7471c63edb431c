// 10,000 quads of one texture a frame, each written with a discard map and
// drawn on its own: through the Direct3D 11 stand-in, against the same
// vertices by direct OpenGL calls (orphaning the buffer, one draw per quad).
// Both finish the frame. Run with SDL_VIDEODRIVER=offscreen.
#include "Source/Platform/D3D11.h"
#include "Source/Platform/ShaderContainer.h"

#include "DirectGl.h"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace Platform;

// Draws the same small textured quads through the Direct3D 11 interface and through plain OpenGL,
// to show what the layer adds to each draw. Both sides share QuadAt, Texels and the shader texts,
// and both draw into an off-screen 256 x 256 target. All state is bound once before timing; the
// loop then only rewrites a four-vertex buffer, draws it, and flushes after the last quad. The
// shader locations, the Vertex layout and the attribute descriptions on both sides have to be
// changed together.
constexpr int Quads = 10000;
constexpr UINT Size = 256;

// 16 bytes with the texture coordinates at offset 8, the figure that both input layouts repeat.
struct Vertex {
    float X, Y, U, V;
};

// Locations 0 and 1 must match the registers in the shader container and the attribute numbers in
// the OpenGL set-up.
const char* vertexText = R"(
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec2 vUv;
void main() { gl_Position = vec4(position, 0.0, 1.0); vUv = uv; }
)";
// Binding 0 is the slot where both sides put the texture and its sampler.
const char* pixelText = R"(
layout(location = 0) in vec2 vUv;
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 colour;
void main() { colour = texture(image, vUv); }
)";

// Places quad i on a 100 x 100 grid over clip space, each quad 0.02 wide to fill its cell. For i =
// 250 the column is 50 and the row 2, so its corner is at x = 0, y = -0.96. The corners are in
// triangle strip order: two along one edge, then the two opposite.
void QuadAt(int i, Vertex* v) {
    const float x = float(i % 100) / 50.0f - 1.0f, y = float((i / 100) % 100) / 50.0f - 1.0f, s = 0.02f;
    v[0] = {x, y, 0, 0};
    v[1] = {x + s, y, 1, 0};
    v[2] = {x, y + s, 0, 1};
    v[3] = {x + s, y + s, 1, 1};
}

// One colour throughout; on a little-endian machine the bytes are FF, C0, 80, FF, read as red,
// green, blue, alpha.
std::vector<uint32_t> Texels() { return std::vector<uint32_t>(64 * 64, 0xFF80C0FFu); }

// Owns the device, the context and what was created from them. The vertex buffer is held twice, as
// a member for the loop and in objects for release, so it must be released only through the list.
struct StandIn {
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    std::vector<IUnknownLike*> objects;
    ID3D11Buffer* vertices = nullptr;
    // Returns false only if the device can't be created; nothing has been added to objects by
    // then.
    bool Open() {
        if (D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                              nullptr, &context) != S_OK)
            return false;
        // Ties each semantic name to a shader location, POSITION to 0 and TEXCOORD to 1; the input
        // layout below finds its elements by the same names.
        ShaderContainer vc{ShaderStage::Vertex, 0, {{"POSITION", 0, 0}, {"TEXCOORD", 0, 1}}, {}, vertexText};
        ShaderContainer pc{ShaderStage::Pixel, 0, {}, {{0, 0, 0}}, pixelText};
        std::vector<uint8_t> vs = WriteShaderContainer(vc), ps = WriteShaderContainer(pc);
        ID3D11VertexShader* v = nullptr;
        ID3D11PixelShader* p = nullptr;
        ID3D11InputLayout* layout = nullptr;
        device->CreateVertexShader(vs.data(), vs.size(), nullptr, &v);
        device->CreatePixelShader(ps.data(), ps.size(), nullptr, &p);
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0}};
        device->CreateInputLayout(elements, 2, vs.data(), vs.size(), &layout);
        // Room for one quad, 4 * 16 = 64 bytes, writable by the processor so that it can be mapped
        // for each draw.
        D3D11_BUFFER_DESC b = {4 * sizeof(Vertex), D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER,
                               D3D11_CPU_ACCESS_WRITE, 0, 0};
        device->CreateBuffer(&b, nullptr, &vertices);
        std::vector<uint32_t> texels = Texels();
        D3D11_TEXTURE2D_DESC t = {64, 64, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_SHADER_RESOURCE, 0, 0};
        // The row pitch is 64 texels of 4 bytes, 256 bytes, and has nothing to do with Size.
        D3D11_SUBRESOURCE_DATA init = {texels.data(), 256, 0};
        ID3D11Texture2D* texture = nullptr;
        ID3D11ShaderResourceView* view = nullptr;
        device->CreateTexture2D(&t, &init, &texture);
        device->CreateShaderResourceView(texture, nullptr, &view);
        // The description is reused for the render target, which starts without data.
        t = {Size, Size, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
        ID3D11Texture2D* target = nullptr;
        ID3D11RenderTargetView* rtv = nullptr;
        device->CreateTexture2D(&t, nullptr, &target);
        device->CreateRenderTargetView(target, nullptr, &rtv);
        D3D11_SAMPLER_DESC s = {};
        s.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
        s.AddressU = s.AddressV = s.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        s.MaxLOD = 1000;
        ID3D11SamplerState* sampler = nullptr;
        device->CreateSamplerState(&s, &sampler);
        // Culling is off, so the winding of the strip does not matter; the TRUE is depth clipping.
        D3D11_RASTERIZER_DESC r = {D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
        ID3D11RasterizerState* raster = nullptr;
        device->CreateRasterizerState(&r, &raster);
        // Gathered only for release; a creation that failed leaves a null pointer, which Close
        // skips.
        objects = {v, p, layout, vertices, view, texture, rtv, target, sampler, raster};
        context->VSSetShader(v, nullptr, 0);
        context->PSSetShader(p, nullptr, 0);
        context->IASetInputLayout(layout);
        const UINT stride = sizeof(Vertex), offset = 0;
        context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        context->PSSetShaderResources(0, 1, &view);
        context->PSSetSamplers(0, 1, &sampler);
        context->RSSetState(raster);
        context->OMSetRenderTargets(1, &rtv, nullptr);
        const D3D11_VIEWPORT viewport = {0, 0, float(Size), float(Size), 0, 1};
        context->RSSetViewports(1, &viewport);
        return true;
    }
    // Releases the created objects before the context and the device they came from, then clears
    // the list and both pointers so that a second call does nothing.
    void Close() {
        for (IUnknownLike* o : objects)
            if (o != nullptr) o->Release();
        objects.clear();
        if (context != nullptr) context->Release();
        if (device != nullptr) device->Release();
        context = nullptr;
        device = nullptr;
    }
};

void StandInQuads(benchmark::State& state) {
    StandIn s;
    if (!s.Open()) {
        state.SkipWithError("no GL 4.5 device (SDL_VIDEODRIVER=offscreen?)");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < Quads; ++i) {
            D3D11_MAPPED_SUBRESOURCE mapped;
            // Discard gives up the old contents, so draws already queued keep their vertices and
            // the processor need not wait for them. The whole buffer has to be written again,
            // which QuadAt does.
            s.context->Map(s.vertices, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
            QuadAt(i, static_cast<Vertex*>(mapped.pData));
            s.context->Unmap(s.vertices, 0);
            s.context->Draw(4, 0);
        }
        // Submits the queued work without waiting for it to finish.
        s.context->Flush();
    }
    state.SetItemsProcessed(state.iterations() * Quads);
    s.Close();
}

// The same work by direct GL calls on a context of our own.
void DirectGlQuads(benchmark::State& state) {
    // Declared first, so the context outlives the objects that are deleted at the end.
    bench::DirectGl gl;
    if (const std::string why = gl.Open(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    gl.UsePrograms(vertexText, pixelText);
    GLuint vao = 0, buffer = 0, textures[2] = {}, sampler = 0, fbo = 0;
    gl.glCreateBuffers(1, &buffer);
    gl.glNamedBufferData(buffer, 4 * sizeof(Vertex), nullptr, GL_STREAM_DRAW);
    gl.glCreateVertexArrays(1, &vao);
    gl.glVertexArrayAttribFormat(vao, 0, 2, GL_FLOAT, GL_FALSE, 0);
    gl.glVertexArrayAttribFormat(vao, 1, 2, GL_FLOAT, GL_FALSE, 8);
    // Both attributes read from binding 0, since position and texture coordinates are interleaved
    // in one buffer.
    gl.glVertexArrayAttribBinding(vao, 0, 0);
    gl.glVertexArrayAttribBinding(vao, 1, 0);
    gl.glEnableVertexArrayAttrib(vao, 0);
    gl.glEnableVertexArrayAttrib(vao, 1);
    gl.glVertexArrayVertexBuffer(vao, 0, buffer, 0, sizeof(Vertex));
    gl.glBindVertexArray(vao);
    std::vector<uint32_t> texels = Texels();
    gl.glCreateTextures(GL_TEXTURE_2D, 2, textures);
    gl.glTextureStorage2D(textures[0], 1, GL_RGBA8, 64, 64);
    gl.glTextureSubImage2D(textures[0], 0, 0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    gl.glTextureStorage2D(textures[1], 1, GL_RGBA8, Size, Size);
    gl.glBindTextureUnit(0, textures[0]);
    gl.glCreateSamplers(1, &sampler);
    gl.glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glBindSampler(0, sampler);
    gl.glCreateFramebuffers(1, &fbo);
    gl.glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, textures[1], 0);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    gl.glViewport(0, 0, Size, Size);
    Vertex quad[4];
    for (auto _ : state) {
        for (int i = 0; i < Quads; ++i) {
            QuadAt(i, quad);
            // Giving the buffer new storage for each quad is the counterpart of the discard map
            // above.
            gl.glNamedBufferData(buffer, sizeof quad, quad, GL_STREAM_DRAW);
            gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        // Matches the Flush of the other benchmark, so both loops end at the same point.
        gl.glFlush();
    }
    state.SetItemsProcessed(state.iterations() * Quads);
    gl.glDeleteFramebuffers(1, &fbo);
    gl.glDeleteSamplers(1, &sampler);
    gl.glDeleteTextures(2, textures);
    gl.glDeleteVertexArrays(1, &vao);
    gl.glDeleteBuffers(1, &buffer);
}

BENCHMARK(StandInQuads)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectGlQuads)->Unit(benchmark::kMillisecond);

}  // namespace
