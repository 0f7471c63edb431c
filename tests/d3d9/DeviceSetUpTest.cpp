// The device set-up's states, the user draw setting, shaders bound by handle,
// and the 2-D pixel shader classes against the Direct3D 11 variants.
#include "D3D9Fixture.h"

#include "../gpu/GpuTestSupport.h"

#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11ShaderStore.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace DeviceSetUpTest {
namespace {

using namespace d3d9test;

// Written by RecordCall between the two SetD3D9CallHook calls of the first test, and cleared there
// beforehand.
std::vector<std::string> Calls;
// Gives lines such as "SetSamplerState 257 1 3": the method, the sampler, the state and the value
// in decimal.
void RecordCall(const char* method, DWORD index, DWORD type, DWORD value) {
    Calls.push_back(std::string(method) + " " + std::to_string(index) + " " + std::to_string(type) + " " +
                    std::to_string(value));
}

// Repeats the initial device state on a device already set up, so that only this step's calls are
// recorded and only its preparation is counted.
TEST_F(D3D9Back, DeviceSetUpSendsTheVertexTextureSamplersAndPreparesOnce) {
    ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
    Calls.clear();
    SetD3D9CallHook(&RecordCall);
    D3D9Draw.PrepareNeeded = 1;
    // A stale value, so that the 0 expected below can only come from the preparation the set-up
    // runs.
    D3D9Draw.LastPrepareFlags = 0x1234;
    const int prepared = D3D9PrepareCount;
    EXPECT_EQ(G_D3D9_SetInitialDeviceState(), 0);
    SetD3D9CallHook(nullptr);
    auto sent = [&](const std::string& call) { return std::find(Calls.begin(), Calls.end(), call) != Calls.end(); };
    // 257 to 260 are Direct3D 9's four vertex texture samplers, D3DVERTEXTEXTURESAMPLER0 to 3; 261
    // lies past them and must stay untouched.
    for (int sampler = 257; sampler <= 260; ++sampler) {
        const std::string s = "SetSamplerState " + std::to_string(sampler) + " ";
        // States 1, 2 and 3 are the U, V and W address modes and value 3 is clamp. Below, 5 and 6
        // are the magnifying and minifying filters with 1 for point, and 7 is the mip filter.
        EXPECT_TRUE(sent(s + "1 3") && sent(s + "2 3") && sent(s + "3 3")) << sampler << ": address clamp";
        EXPECT_TRUE(sent(s + "5 1") && sent(s + "6 1")) << sampler << ": point filters";
        EXPECT_TRUE(sent(s + "7 0")) << sampler << ": no mip filter";
    }
    EXPECT_FALSE(sent("SetSamplerState 261 1 3"));
    EXPECT_EQ(D3D9PrepareCount, prepared + 1) << "the set-up ends with a preparation";
    EXPECT_EQ(D3D9Draw.LastPrepareFlags, 0u);
    EXPECT_EQ(D3D9SceneOpen, 1);
}

TEST_F(D3D9Back, UserDrawSettingFlushesAndMarksBlendAndTextures) {
    ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
    // All three marks are put down first, since the set-up may have left them raised and the test
    // would then prove nothing.
    D3D9Draw.BlendDirty = D3D9Draw.TextureDirty = D3D9Draw.PrepareNeeded = 0;
    SetGraphicsBackEndSide(1, &GetD3D9BackEndSide());
    GraphicsApiType = 1;
    // The counter is compared by difference, as it also includes the flushes made during set-up.
    const int flushes = D3D9FlushCount;
    EXPECT_EQ(G_D3D9_State_SetUserDrawSetting(nullptr, 0, 1, 1), 0);
    EXPECT_EQ(D3D9FlushCount, flushes + 1);
    EXPECT_EQ(D3D9Draw.BlendDirty, 1);
    EXPECT_EQ(D3D9Draw.TextureDirty, 1);
    EXPECT_EQ(D3D9Draw.PrepareNeeded, 1);
    GraphicsApiType = 0;
}

// Starts the whole graphics system instead of only the back end, since the test goes through the
// handle table as well. It then fills in a shader handle by hand and binds through it, first
// validly and then with a wrong kind, a wrong counter, -1 and a deleted handle.
TEST_F(D3D9Back, ShadersBoundByHandleAreBuiltInShadersOfTheirKind) {
    ASSERT_EQ(StartGraphicsSystem(), 0);
    // Borrowed: the shader still belongs to D3D9ShaderObjects, and no reference is taken for the
    // handle.
    IDirect3DPixelShader9* pixel = D3D9ShaderObjects.Blend[0];
    ASSERT_NE(pixel, nullptr);
    const int handle = CreateHandle(HANDLEKIND_SHADER, 0, -1);
    ASSERT_NE(handle, -1);
    ShaderHandleData* entry = GetShaderEntry(handle);
    ASSERT_NE(entry, nullptr);
    entry->kind = 1;
    // The entry keeps its back-end data as raw bytes, so the pointer itself is copied in, not the
    // object it points to.
    std::memcpy(entry->backEnd, &pixel, sizeof pixel);

    // Starts from no shader with the user mark raised, so that both the pointer and the cleared
    // mark below must come from the bind.
    G_D3D9_State_SetPixelShader(nullptr, 1);
    D3D9State.UserPixelShader = 1;
    EXPECT_EQ(G_D3D9_SetPixelShaderByHandle(handle), 0);
    EXPECT_EQ(D3D9State.PixelShader, pixel);
    EXPECT_EQ(D3D9State.UserPixelShader, 0) << "bound as a built-in shader";
    EXPECT_EQ(G_D3D9_SetVertexShaderByHandle(handle), -1) << "a pixel shader is no vertex shader";
    EXPECT_EQ(G_D3D9_SetPixelShaderByHandle(handle + 1), -1) << "a stale check counter";
    EXPECT_EQ(G_D3D9_SetPixelShaderByHandle(-1), -1);
    // Unbinds the shader before its handle goes away.
    G_D3D9_State_ResetPixelShader(0);

    // The handle never owned the shader, so the pointer is nulled before the deletion; otherwise
    // the entry would still name an object that belongs to the back end.
    IDirect3DPixelShader9* none = nullptr;
    std::memcpy(entry->backEnd, &none, sizeof none);
    DeleteHandle(handle);
    EXPECT_EQ(G_D3D9_SetPixelShaderByHandle(handle), -1) << "a deleted handle";
}

// ---- Class colours against Direct3D 11.

constexpr uint32_t Texel = 0xFF804020;         // A8R8G8B8: opaque, so both back ends' alpha is the vertex's
constexpr uint32_t VertexColour = 0x80FFFFFF;  // white at half alpha: class 2 inverts T x D on one side, T on the other

// The colour (0x00RRGGBB) that the Direct3D 9 blend shader of a class draws
// over a cleared back buffer, the factor white.
std::array<uint32_t, 7> D3D9ClassColours() {
    // Needs the Direct3D 9 device and its blend shaders to exist already. Each class is drawn over
    // a freshly cleared target and one pixel is read back, so no result depends on the class
    // before it.
    std::array<uint32_t, 7> colours{};
    IDirect3DDevice9* d = D3D9.Device;
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(d->CreateTexture(1, 1, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), S_OK);
    D3DLOCKED_RECT l{};
    texture->LockRect(0, &l, nullptr, 0);
    // The texture is a single texel, so four bytes fill it and the row pitch does not matter.
    std::memcpy(l.pBits, &Texel, 4);
    texture->UnlockRect(0);
    d->SetTexture(0, texture);
    // Must match struct V below: four position floats, a colour and two texture coordinates, 28
    // bytes in all.
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // With blending on, the vertex's half alpha would mix the black background into the result;
    // off, the pixel holds the shader's own colour.
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    const float white[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 0};
    d->SetPixelShaderConstantF(5, white, 1);
    d->SetPixelShaderConstantF(22, none, 1);
    struct V {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };
    // Direct3D 9 puts pixel centres at whole coordinates, so edges at -0.5 and 7.5 cover pixels 0
    // to 7 exactly. The Direct3D 11 quad needs no such shift.
    const V quad[4] = {{-0.5f, -0.5f, 0, 1, VertexColour, 0, 0},
                       {7.5f, -0.5f, 0, 1, VertexColour, 1, 0},
                       {-0.5f, 7.5f, 0, 1, VertexColour, 0, 1},
                       {7.5f, 7.5f, 0, 1, VertexColour, 1, 1}};
    for (int type = 0; type < 7; ++type) {
        // Takes the first of each group of eight shaders: indices 0, 8, 16 and so on up to 48.
        d->SetPixelShader(D3D9ShaderObjects.Blend[type * 8]);
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
        IDirect3DSurface9* copy = nullptr;
        // GetRenderTargetData copies only into a system-memory surface of the target's own size
        // and format, hence the fixture's 320 x 240.
        d->CreateOffscreenPlainSurface(320, 240, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        d->GetRenderTargetData(D3D9Info.BackBuffer, copy);
        copy->LockRect(&l, nullptr, D3DLOCK_READONLY);
        // Pixel (2, 2), well inside the quad, at index 2 x 320 + 2 = 642. The mask drops the
        // unused top byte of X8R8G8B8.
        colours[size_t(type)] = static_cast<const uint32_t*>(l.pBits)[2 * 320 + 2] & 0xFFFFFF;
        copy->UnlockRect();
        copy->Release();
    }
    // Shader and texture are unbound before the release, so that the device does not go on holding
    // a reference to the texture.
    d->SetPixelShader(nullptr);
    d->SetTexture(0, nullptr);
    texture->Release();
    return colours;
}

// Unpacks the shader store down to one entry: base64 text to packed bytes, those through the LZ
// decoder, then a table of 258 16-bit sizes followed by the entries back to back. The whole store
// is decoded on each call.
std::vector<uint8_t> StandardEntry(size_t index) {
    const char* text = GetD3D11ShaderStoreText(D3D11ShaderStore::Standard);
    if (text == nullptr) return {};
    // The base64 alphabet: 'A' is 0, 'a' 26, '0' 52 and '+' 62, with '/' falling through to 63.
    auto value = [](char c) -> uint32_t {
        if (c >= 'A' && c <= 'Z') return uint32_t(c - 'A');
        if (c >= 'a' && c <= 'z') return uint32_t(c - 'a' + 26);
        if (c >= '0' && c <= '9') return uint32_t(c - '0' + 52);
        return c == '+' ? 62 : 63;
    };
    std::vector<uint8_t> packed;
    uint32_t bits = 0;
    int count = 0;
    // Starts at the seventh character; the six before it are not part of the base64 data.
    for (size_t i = 6; text[i] != 0; ++i) {
        // Each character adds six bits and a byte is taken whenever eight are waiting: after two
        // characters 12 - 8 leaves 4, after the third 10 - 8 leaves 2, after the fourth 8 - 8
        // leaves 0. Bits already used simply shift out at the top.
        bits = (bits << 6) | value(text[i]);
        count += 6;
        if (count >= 8) {
            count -= 8;
            packed.push_back(uint8_t(bits >> count));
        }
    }
    // The first call, with no destination, only returns the unpacked size; the second fills a
    // buffer of that size.
    const int64_t size = DecodeArchiveLZ(packed.data(), packed.size(), nullptr, 0);
    std::vector<uint8_t> plain(size > 0 ? size_t(size) : 0);
    DecodeArchiveLZ(packed.data(), packed.size(), plain.data(), plain.size());
    // The size table takes 516 bytes, so entry 0 starts there and entry 1 at 516 plus the size of
    // entry 0. Sizes are stored low byte first: 0x34, 0x12 reads as 0x1234.
    size_t at = 258 * 2;
    for (size_t i = 0; i < index; ++i) at += size_t(plain[2 * i]) | size_t(plain[2 * i + 1]) << 8;
    const size_t entry = size_t(plain[2 * index]) | size_t(plain[2 * index + 1]) << 8;
    return std::vector<uint8_t>(plain.begin() + long(at), plain.begin() + long(at + entry));
}

// The same quad through the Direct3D 11 stand-in's standard 2-D shaders,
// variant by variant.
std::array<uint32_t, 7> D3D11VariantColours() {
    // Builds a small Direct3D 11 scene of its own, outside the library's back end: an 8 x 8
    // target, the same texel and vertex colour, and one pixel shader per variant. Everything made
    // here is also released here.
    std::array<uint32_t, 7> colours{};
    // Shown only while the device is being created and hidden again straight after, so that later
    // tests do not find it.
    SetLibraryHidden("d3d11.dll", false);
    HMODULE module = LoadLibraryA("d3d11.dll");
    EXPECT_NE(module, nullptr);
    if (module == nullptr) return colours;
    auto create = reinterpret_cast<decltype(&D3D11CreateDevice)>(GetProcAddress(module, "D3D11CreateDevice"));
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0};
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    D3D_FEATURE_LEVEL level{};
    const HRESULT made = create(nullptr, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, levels,
                                1, D3D11_SDK_VERSION, &device, &level, &context);
    FreeLibrary(module);
    SetLibraryHidden("d3d11.dll", true);
    EXPECT_EQ(made, S_OK);
    if (made != S_OK) return colours;
    const std::vector<uint8_t> vs = StandardEntry(1);
    // The same bytecode also serves the input layout, which is checked against the shader's input
    // signature.
    ID3D11VertexShader* vertex = nullptr;
    EXPECT_EQ(device->CreateVertexShader(vs.data(), vs.size(), nullptr, &vertex), S_OK);
    // Offsets 0, 16 and 20 follow struct V. As B8G8R8A8 the colour can stay in the 0xAARRGGBB form
    // used for Direct3D 9, because its bytes lie in memory as blue, green, red, alpha.
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    ID3D11InputLayout* layout = nullptr;
    EXPECT_EQ(device->CreateInputLayout(elements, 3, vs.data(), vs.size(), &layout), S_OK);
    constexpr float W = 8, H = 8;
    float transform[64] = {};
    // Maps pixels to clip space: x becomes 2x/8 - 1, so 0 gives -1 and 8 gives 1; y becomes 1 -
    // 2y/8, turning the downward axis up. The remaining 48 floats of the 256-byte buffer stay
    // zero.
    const float viewport[16] = {2 / W, 0, 0, -1, 0, -2 / H, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(transform, viewport, sizeof viewport);
    float pixel[20] = {1, 1, 1, 1};  // the factor white, nothing added, no premultiplying
    pixel[5] = -1.0f / 255;          // alpha test off
    ID3D11Buffer* constants[2] = {};
    const float* sources[2] = {transform, pixel};
    const UINT sizes[2] = {256, 80};
    for (int i = 0; i < 2; ++i) {
        D3D11_BUFFER_DESC d = {sizes[i], D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        D3D11_SUBRESOURCE_DATA data = {sources[i], 0, 0};
        EXPECT_EQ(device->CreateBuffer(&d, &data, &constants[i]), S_OK);
    }
    struct V {
        float X, Y, Z, W;
        uint32_t Colour;
        float U, V;
    };
    // Pixel centres lie at .5 here, so edges at 0 and 8 cover the target exactly. Both triangles
    // run clockwise on screen: no rasteriser state is set, and the default one culls the other
    // winding.
    const V quad[6] = {{0, 0, 0, 1, VertexColour, 0, 0}, {W, 0, 0, 1, VertexColour, 1, 0},
                       {0, H, 0, 1, VertexColour, 0, 1}, {W, 0, 0, 1, VertexColour, 1, 0},
                       {W, H, 0, 1, VertexColour, 1, 1}, {0, H, 0, 1, VertexColour, 0, 1}};
    D3D11_BUFFER_DESC vd = {sizeof quad, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA vdata = {quad, 0, 0};
    ID3D11Buffer* vertices = nullptr;
    EXPECT_EQ(device->CreateBuffer(&vd, &vdata, &vertices), S_OK);
    // The same texel as R8G8B8A8 bytes (red in the low byte).
    const uint32_t rgba = 0xFF000000u | (Texel & 0xFF) << 16 | (Texel & 0xFF00) | (Texel >> 16 & 0xFF);
    D3D11_TEXTURE2D_DESC td = {1, 1, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                               D3D11_BIND_SHADER_RESOURCE, 0, 0};
    D3D11_SUBRESOURCE_DATA tdata = {&rgba, 4, 0};
    ID3D11Texture2D* texture = nullptr;
    EXPECT_EQ(device->CreateTexture2D(&td, &tdata, &texture), S_OK);
    ID3D11ShaderResourceView* view = nullptr;
    EXPECT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    D3D11_SAMPLER_DESC sd = {};
    sd.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sd.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    sd.MaxLOD = 1000;
    ID3D11SamplerState* sampler = nullptr;
    EXPECT_EQ(device->CreateSamplerState(&sd, &sampler), S_OK);
    GpuTest::Target target = GpuTest::MakeTarget(device, 8, 8);
    for (int variant = 0; variant < 7; ++variant) {
        // Entries 21, 29 and so on up to 69, one from each group of eight, in step with the
        // Direct3D 9 loop's type * 8.
        const std::vector<uint8_t> ps = StandardEntry(size_t(21 + variant * 8));
        ID3D11PixelShader* shader = nullptr;
        EXPECT_EQ(device->CreatePixelShader(ps.data(), ps.size(), nullptr, &shader), S_OK);
        const float black[4] = {0, 0, 0, 1};
        // No blend state is set anywhere here, and the default has blending off, so as on the
        // Direct3D 9 side the pixel is the shader's own output.
        context->ClearRenderTargetView(target.View, black);
        context->OMSetRenderTargets(1, &target.View, nullptr);
        const D3D11_VIEWPORT vp = {0, 0, W, H, 0, 1};
        context->RSSetViewports(1, &vp);
        context->VSSetShader(vertex, nullptr, 0);
        context->PSSetShader(shader, nullptr, 0);
        context->IASetInputLayout(layout);
        const UINT stride = sizeof(V), offset = 0;
        context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        // Both constant buffers go to slot 1 of their stage, the transform for the vertex shader
        // and the factors for the pixel shader.
        context->VSSetConstantBuffers(1, 1, &constants[0]);
        context->PSSetConstantBuffers(1, 1, &constants[1]);
        context->PSSetShaderResources(0, 1, &view);
        context->PSSetSamplers(0, 1, &sampler);
        context->Draw(6, 0);
        // The same pixel (2, 2) as on the other side, at index 2 x 8 + 2 = 18 of the 8-pixel rows.
        const uint32_t p = GpuTest::ReadPixels(device, context, target.Texture)[2 * 8 + 2];  // 0xAABBGGRR
        // Swaps red and blue back, so that 0xFF204080 is returned as 0x804020 and compares
        // directly with the Direct3D 9 colour.
        colours[size_t(variant)] = (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
        if (shader != nullptr) shader->Release();
    }
    target.Release();
    for (IUnknownLike* o : std::initializer_list<IUnknownLike*>{sampler, view, texture, vertices, constants[0],
                                                                  constants[1], layout, vertex, context})
        if (o != nullptr) o->Release();
    // A count of 0 shows that nothing still holds the device, which is why it is released after
    // everything made from it.
    EXPECT_EQ(device->Release(), 0u);
    return colours;
}

// Draws the same quad through both back ends and compares the colours class by class.
TEST_F(D3D9Back, BlendShaderClassesMatchTheDirect3D11Variants) {
    ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
    ASSERT_EQ(GraphicsSystem.shadersUsable, 1);
    const std::array<uint32_t, 7> d3d9 = D3D9ClassColours();
    // The Direct3D 9 colours are already copied out, so its device can end before the Direct3D 11
    // one is made.
    G_D3D9_TerminateDevice();
    const std::array<uint32_t, 7> d3d11 = D3D11VariantColours();
    // An anchor for the comparison: 0x80 times white is 128. Together with the check that variant
    // 2 differs from variant 0, it keeps two equally blank results from passing as a match.
    EXPECT_NEAR(double(d3d11[0] >> 16), 128.0, 1.0) << "class 0 is T x D: the texel's red";
    EXPECT_NE(d3d11[2], d3d11[0]);
    // Compares red, green and blue separately and allows a difference of 1 for rounding: 0x804020
    // against 0x7F4121 would pass, 0x7E4020 would not.
    for (int c = 0; c < 7; ++c)
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_LE(std::abs(int((d3d9[size_t(c)] >> shift) & 0xFF) - int((d3d11[size_t(c)] >> shift) & 0xFF)), 1)
                << "class " << c << std::hex << ": Direct3D 9 " << d3d9[size_t(c)] << ", Direct3D 11 "
                << d3d11[size_t(c)];
}

}  // namespace
}  // namespace DeviceSetUpTest
