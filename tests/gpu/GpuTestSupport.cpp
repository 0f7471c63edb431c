/*
 * Gives each GPU test a Direct3D 11 device and context, with helpers that build shaders, targets
 * and a small 2D pipeline, draw with it and read the result back. The usual path is SetUp,
 * MakeTarget, MakePipeline, binding the target in the test itself, DrawVertices, then ReadPixels.
 * MakePipeline leaves its state bound on the context, and DrawVertices relies on that, setting
 * nothing but the topology. Objects are handed out as raw references, so a test must release them
 * before TearDown, which expects the device's count to reach zero.
 */
#include "GpuTestSupport.h"

#include "Source/Platform/Module.h"

#include <cstring>
#include <dlfcn.h>

namespace GpuTest {

// An ASSERT leaves only this function; googletest then skips the test body but still runs
// TearDown, which is why TearDown tolerates null pointers.
void GpuFixture::SetUp() {
    // Kept mapped so that leak reports from inside the driver stay readable.
    static void* egl = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    static void* dri = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    (void)dri;
    (void)egl;
    SetLibraryHidden("d3d11.dll", false);
    SetLibraryHidden("dxgi.dll", false);
    HMODULE module = LoadLibraryA("d3d11.dll");
    ASSERT_NE(module, nullptr);
    auto create = reinterpret_cast<decltype(&D3D11CreateDevice)>(GetProcAddress(module, "D3D11CreateDevice"));
    ASSERT_NE(create, nullptr);
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    D3D_FEATURE_LEVEL level{};
    HRESULT result = create(nullptr, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, levels, 2,
                            D3D11_SDK_VERSION, &device, &level, &context);
    // Freed before the result is checked, so a failed assertion below cannot leave the module
    // reference behind.
    FreeLibrary(module);
    ASSERT_EQ(result, S_OK) << "no OpenGL 4.5 core context offscreen: install libgl1-mesa-dri, libegl-mesa0 and "
                               "libglx-mesa0 (scripts/deps.sh) and run with SDL_VIDEODRIVER=offscreen";
    // 11_1 is offered first, yet 11_0 must come back: the test pins the level actually granted,
    // not the highest one asked for.
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
}

void GpuFixture::TearDown() {
    if (context != nullptr) context->Release();
    // The device goes last because its children hold references to it: one forgotten buffer leaves
    // the returned count above 0 and fails the test.
    if (device != nullptr) {
        EXPECT_EQ(device->Release(), 0u) << "objects left alive";
    }
    SetLibraryHidden("d3d11.dll", true);
    SetLibraryHidden("dxgi.dll", true);
}

// Packs GLSL text and its binding lists into the bytes that the shader creation calls take.
// CreateInputLayout needs the vertex shader's bytes again, to match semantics with locations.
std::vector<uint8_t> Container(ShaderStage stage, const std::string& text, std::vector<ShaderAttribute> attributes,
                               std::vector<ShaderSampler> samplers) {
    ShaderContainer c;
    c.Stage = stage;
    c.Attributes = std::move(attributes);
    c.Samplers = std::move(samplers);
    c.Text = text;
    return WriteShaderContainer(c);
}

void Target::Release() {
    if (View != nullptr) View->Release();
    if (Texture != nullptr) Texture->Release();
    View = nullptr;
    Texture = nullptr;
}

Target MakeTarget(ID3D11Device* device, UINT width, UINT height, UINT samples) {
    Target t;
    t.Width = width;
    t.Height = height;
    D3D11_TEXTURE2D_DESC d = {};
    d.Width = width;
    d.Height = height;
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.SampleDesc.Count = samples;
    d.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_EQ(device->CreateTexture2D(&d, nullptr, &t.Texture), S_OK);
    if (t.Texture != nullptr) {
        EXPECT_EQ(device->CreateRenderTargetView(t.Texture, nullptr, &t.View), S_OK);
    }
    return t;
}

std::vector<uint8_t> ReadBack(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture) {
    D3D11_TEXTURE2D_DESC d;
    texture->GetDesc(&d);
    // The rest of the description stays as it was, since CopyResource needs the same size, format
    // and mip count on both sides. Bind flags are cleared because a staging texture cannot be
    // bound.
    d.Usage = D3D11_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    std::vector<uint8_t> bytes;
    // Failure here or in Map gives an empty vector rather than a test failure, so a caller that
    // indexes the bytes must check the size first.
    if (device->CreateTexture2D(&d, nullptr, &staging) != S_OK) return bytes;
    context->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
        const uint8_t* at = static_cast<const uint8_t*>(mapped.pData);
        // DepthPitch spans the whole mapped level, so row padding, where there is some, is copied
        // along with the pixels.
        bytes.assign(at, at + mapped.DepthPitch);
        context->Unmap(staging, 0);
    }
    staging->Release();
    return bytes;
}

std::vector<uint32_t> ReadPixels(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture) {
    std::vector<uint8_t> bytes = ReadBack(device, context, texture);
    std::vector<uint32_t> pixels(bytes.size() / 4);
    if (!pixels.empty()) std::memcpy(pixels.data(), bytes.data(), pixels.size() * 4);
    return pixels;
}

namespace {
// Turns pixels into clip space: with size.x = 64, x = 16 gives 16 / 64 * 2 - 1 = -0.5. The y term
// is subtracted from 1, so y = 0 lands on the top edge.
const char* vertexText = R"(
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 colour;
layout(location = 2) in vec2 uv;
layout(std140, binding = 0) uniform Screen { vec4 size; vec4 tint; };
layout(location = 0) out vec4 vColour;
layout(location = 1) out vec2 vUv;
void main() {
    gl_Position = vec4(position.x / size.x * 2.0 - 1.0, 1.0 - position.y / size.y * 2.0, 0.0, 1.0);
    vColour = colour;
    vUv = uv;
}
)";
// GL uniform binding points are shared between stages, so the pixel block sits at 14 while the
// vertex block sits at 0, though both are fed through Direct3D slot 0.
const char* pixelText = R"(
layout(location = 0) in vec4 vColour;
layout(location = 1) in vec2 vUv;
layout(std140, binding = 14) uniform Tint { vec4 size; vec4 tint; };
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 colour;
void main() { colour = vColour * texture(image, vUv) * tint; }
)";
}  // namespace

Pipeline MakePipeline(ID3D11Device* device, ID3D11DeviceContext* context, UINT width, UINT height) {
    Pipeline p;
    std::vector<uint8_t> vs = Container(ShaderStage::Vertex, vertexText,
                                        {{"POSITION", 0, 0}, {"COLOR", 0, 1}, {"TEXCOORD", 0, 2}});
    std::vector<uint8_t> ps = Container(ShaderStage::Pixel, pixelText, {}, {{0, 0, 0}});
    EXPECT_EQ(device->CreateVertexShader(vs.data(), vs.size(), nullptr, &p.Vertex), S_OK);
    EXPECT_EQ(device->CreatePixelShader(ps.data(), ps.size(), nullptr, &p.Pixel), S_OK);
    // Offsets follow the Vertex struct: two floats take bytes 0 to 7, the colour 8 to 11 and the
    // texture coordinate 12 to 19, for a stride of 20.
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    EXPECT_EQ(device->CreateInputLayout(elements, 3, vs.data(), vs.size(), &p.Layout), S_OK);
    // A tint of ones, together with the white texel below, leaves the interpolated vertex colour
    // unchanged.
    const float constants[8] = {float(width), float(height), 0, 0, 1, 1, 1, 1};
    D3D11_BUFFER_DESC b = {sizeof constants, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA init = {constants, 0, 0};
    EXPECT_EQ(device->CreateBuffer(&b, &init, &p.Constants), S_OK);
    b = {sizeof(Vertex) * 4096, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    EXPECT_EQ(device->CreateBuffer(&b, nullptr, &p.Vertices), S_OK);
    D3D11_SAMPLER_DESC s = {};
    s.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    s.AddressU = s.AddressV = s.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    s.MaxLOD = 1000;
    EXPECT_EQ(device->CreateSamplerState(&s, &p.Sampler), S_OK);
    const uint32_t white = 0xFFFFFFFFu;
    D3D11_TEXTURE2D_DESC t = {1, 1, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE, 0, 0};
    D3D11_SUBRESOURCE_DATA pixel = {&white, 4, 0};
    EXPECT_EQ(device->CreateTexture2D(&t, &pixel, &p.White), S_OK);
    EXPECT_EQ(device->CreateShaderResourceView(p.White, nullptr, &p.WhiteView), S_OK);

    // Binding happens once, here, so after two calls the context holds the state of the later
    // pipeline.
    context->VSSetShader(p.Vertex, nullptr, 0);
    context->PSSetShader(p.Pixel, nullptr, 0);
    context->IASetInputLayout(p.Layout);
    const UINT stride = sizeof(Vertex), offset = 0;
    context->IASetVertexBuffers(0, 1, &p.Vertices, &stride, &offset);
    context->VSSetConstantBuffers(0, 1, &p.Constants);
    context->PSSetConstantBuffers(0, 1, &p.Constants);
    context->PSSetSamplers(0, 1, &p.Sampler);
    context->PSSetShaderResources(0, 1, &p.WhiteView);
    const D3D11_VIEWPORT viewport = {0, 0, float(width), float(height), 0, 1};
    context->RSSetViewports(1, &viewport);
    return p;
}

void Pipeline::Release() {
    for (auto** object : {reinterpret_cast<IUnknownLike**>(&Vertex), reinterpret_cast<IUnknownLike**>(&Pixel),
                          reinterpret_cast<IUnknownLike**>(&Layout), reinterpret_cast<IUnknownLike**>(&Constants),
                          reinterpret_cast<IUnknownLike**>(&Vertices), reinterpret_cast<IUnknownLike**>(&Sampler),
                          reinterpret_cast<IUnknownLike**>(&WhiteView), reinterpret_cast<IUnknownLike**>(&White)}) {
        if (*object != nullptr) (*object)->Release();
        *object = nullptr;
    }
}

void DrawVertices(ID3D11DeviceContext* context, Pipeline& pipeline, D3D11_PRIMITIVE_TOPOLOGY topology,
                  const std::vector<Vertex>& vertices) {
    D3D11_MAPPED_SUBRESOURCE mapped;
    // Discarding gives this draw fresh contents without disturbing earlier draws, and each call
    // writes from the buffer's start. The vertices must fit the 4096 reserved by MakePipeline;
    // three of them copy 60 bytes.
    ASSERT_EQ(context->Map(pipeline.Vertices, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    std::memcpy(mapped.pData, vertices.data(), vertices.size() * sizeof(Vertex));
    context->Unmap(pipeline.Vertices, 0);
    context->IASetPrimitiveTopology(topology);
    context->Draw(static_cast<UINT>(vertices.size()), 0);
}

}  // namespace GpuTest
