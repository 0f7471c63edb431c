#include "GpuTestSupport.h"

#include "Source/Platform/Module.h"

#include <cstring>
#include <set>
#include <utility>

namespace GpuTest {
namespace {

constexpr UINT Size = 64;

class Draw : public GpuFixture {
protected:
    void SetUp() override {
        GpuFixture::SetUp();
        if (HasFatalFailure()) return;
        target = MakeTarget(device, Size, Size);
        pipeline = MakePipeline(device, context, Size, Size);
        context->OMSetRenderTargets(1, &target.View, nullptr);
        const float black[4] = {0, 0, 0, 1};
        context->ClearRenderTargetView(target.View, black);
    }
    void TearDown() override {
        pipeline.Release();
        target.Release();
        GpuFixture::TearDown();
    }
    std::vector<uint32_t> Pixels() { return ReadPixels(device, context, target.Texture); }
    // The pixels that are not black.
    std::set<std::pair<int, int>> Covered() {
        std::set<std::pair<int, int>> covered;
        std::vector<uint32_t> pixels = Pixels();
        for (UINT y = 0; y < Size; ++y)
            for (UINT x = 0; x < Size; ++x)
                if ((pixels[y * Size + x] & 0xFFFFFF) != 0) covered.insert({int(x), int(y)});
        return covered;
    }
    Target target;
    Pipeline pipeline;
};

std::vector<Vertex> Quad(float x0, float y0, float x1, float y1, uint32_t colour = 0xFFFFFFFFu, float u0 = 0,
                         float v0 = 0, float u1 = 1, float v1 = 1) {
    return {{x0, y0, colour, u0, v0}, {x1, y0, colour, u1, v0}, {x0, y1, colour, u0, v1}, {x1, y1, colour, u1, v1}};
}

std::set<std::pair<int, int>> Rect(int x0, int y0, int x1, int y1) {
    std::set<std::pair<int, int>> r;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) r.insert({x, y});
    return r;
}

TEST(GpuModules, HiddenUntilShown) {
    EXPECT_EQ(LoadLibraryA("d3d11.dll"), nullptr);
    EXPECT_EQ(LoadLibraryA("dxgi.dll"), nullptr);
}

TEST_F(Draw, FeatureLevelElevenOneAloneIsRefused) {
    const D3D_FEATURE_LEVEL only = D3D_FEATURE_LEVEL_11_1;
    ID3D11Device* other = nullptr;
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &only, 1, D3D11_SDK_VERSION, &other,
                                nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(other, nullptr);
}

// Buffers the processor and the program both see start as zeros, however
// big, and carry what a discard map writes to a copy read back by the program.
TEST_F(Draw, CpuVisibleBuffersStartAsZerosAndCarryWhatIsWritten) {
    constexpr UINT Bytes = 4u << 20;
    const D3D11_BUFFER_DESC dynamic = {Bytes, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0,
                                       0};
    const D3D11_BUFFER_DESC staging = {Bytes, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
    ID3D11Buffer *written = nullptr, *fresh = nullptr, *copy = nullptr;
    ASSERT_EQ(device->CreateBuffer(&dynamic, nullptr, &written), S_OK);
    ASSERT_EQ(device->CreateBuffer(&staging, nullptr, &fresh), S_OK);
    ASSERT_EQ(device->CreateBuffer(&staging, nullptr, &copy), S_OK);
    D3D11_MAPPED_SUBRESOURCE m{};
    ASSERT_EQ(context->Map(fresh, 0, D3D11_MAP_READ, 0, &m), S_OK);
    const auto* zeros = static_cast<const uint8_t*>(m.pData);
    size_t nonZero = 0;
    for (UINT at = 0; at < Bytes; ++at) nonZero += zeros[at] != 0;
    EXPECT_EQ(nonZero, 0u);
    context->Unmap(fresh, 0);
    ASSERT_EQ(context->Map(written, 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
    auto* bytes = static_cast<uint8_t*>(m.pData);
    for (UINT at = 0; at < Bytes; at += 4093) bytes[at] = uint8_t(at / 4093 + 1);
    bytes[Bytes - 1] = 0xA5;
    context->Unmap(written, 0);
    context->CopyResource(copy, written);
    ASSERT_EQ(context->Map(copy, 0, D3D11_MAP_READ, 0, &m), S_OK);
    const auto* back = static_cast<const uint8_t*>(m.pData);
    for (UINT at = 0; at < Bytes; at += 4093) EXPECT_EQ(back[at], uint8_t(at / 4093 + 1)) << at;
    EXPECT_EQ(back[Bytes - 1], 0xA5);
    EXPECT_EQ(back[1], 0);
    context->Unmap(copy, 0);
    written->Release();
    fresh->Release();
    copy->Release();
}

TEST_F(Draw, TexturedColouredStripReadsBackTopRowFirst) {
    // 2x2 texture: red, green on the top row; blue, white below.
    const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    D3D11_TEXTURE2D_DESC d = {2, 2, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE, 0, 0};
    D3D11_SUBRESOURCE_DATA init = {texels, 8, 0};
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&d, &init, &texture), S_OK);
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    context->PSSetShaderResources(0, 1, &view);
    // Vertex colour halves green (B8G8R8A8 0xAARRGGBB); the constant tint halves blue.
    const float constants[8] = {float(Size), float(Size), 0, 0, 1, 1, 0.5f, 1};
    context->UpdateSubresource(pipeline.Constants, 0, nullptr, constants, 0, 0);
    DrawVertices(context, pipeline, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, Quad(0, 0, Size, Size, 0xFFFF80FFu));
    std::vector<uint32_t> pixels = Pixels();
    auto at = [&](int x, int y) { return pixels[size_t(y) * Size + size_t(x)]; };
    EXPECT_EQ(at(5, 5), 0xFF0000FFu);
    EXPECT_EQ(at(40, 5), 0xFF008000u);
    EXPECT_EQ(at(5, 40), 0xFF800000u);
    EXPECT_EQ(at(40, 40), 0xFF8080FFu);
    EXPECT_GE(GetD3D11CallCounts().Draws, 1u);
    view->Release();
    texture->Release();
}

TEST_F(Draw, BackFacesAreCulledByDefault) {
    // Counter-clockwise on screen: the back face under the default state.
    std::vector<Vertex> back = {{0, 0, 0xFFFFFFFFu, 0, 0}, {0, 30, 0xFFFFFFFFu, 0, 0}, {30, 0, 0xFFFFFFFFu, 0, 0}};
    DrawVertices(context, pipeline, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, back);
    EXPECT_TRUE(Covered().empty());
    std::swap(back[1], back[2]);
    DrawVertices(context, pipeline, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, back);
    EXPECT_FALSE(Covered().empty());
}

struct CoverageCase {
    const char* Name;
    D3D11_PRIMITIVE_TOPOLOGY Topology;
    std::vector<Vertex> Vertices;
    std::set<std::pair<int, int>> Expected;
};

TEST_F(Draw, CoverageFollowsPixelCentreRules) {
    const uint32_t w = 0xFFFFFFFFu;
    const std::vector<CoverageCase> cases = {
        {"integer quad", D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, Quad(10, 20, 20, 30), Rect(10, 20, 20, 30)},
        // Centres on the top and left edges are in, on the bottom and right edges out.
        {"half-pixel quad", D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, Quad(10.5f, 20.5f, 20.5f, 30.5f),
         Rect(10, 20, 20, 30)},
        {"point", D3D11_PRIMITIVE_TOPOLOGY_POINTLIST, {{5.5f, 7.5f, w, 0, 0}}, Rect(5, 7, 6, 8)},
        {"span", D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, Quad(3, 50, 40, 51), Rect(3, 50, 40, 51)},
        // Lines leave out their last pixel.
        {"horizontal line", D3D11_PRIMITIVE_TOPOLOGY_LINELIST, {{2.5f, 40.5f, w, 0, 0}, {12.5f, 40.5f, w, 0, 0}},
         Rect(2, 40, 12, 41)},
        {"vertical line", D3D11_PRIMITIVE_TOPOLOGY_LINELIST, {{60.5f, 3.5f, w, 0, 0}, {60.5f, 13.5f, w, 0, 0}},
         Rect(60, 3, 61, 13)},
    };
    const float black[4] = {0, 0, 0, 1};
    for (const CoverageCase& c : cases) {
        context->ClearRenderTargetView(target.View, black);
        DrawVertices(context, pipeline, c.Topology, c.Vertices);
        EXPECT_EQ(Covered(), c.Expected) << c.Name;
    }
}

TEST_F(Draw, TwoDiscardMapsInOneFrameKeepBothDraws) {
    DrawVertices(context, pipeline, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, Quad(0, 0, 10, 10));
    DrawVertices(context, pipeline, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, Quad(30, 30, 40, 40));
    std::set<std::pair<int, int>> expected = Rect(0, 0, 10, 10);
    for (const auto& p : Rect(30, 30, 40, 40)) expected.insert(p);
    EXPECT_EQ(Covered(), expected);
}

// Discarded vertex and index buffers reach the draws through a stream the
// context writes front to back and comes round again: draws given before
// their data is overwritten (more than the stream holds, with no flush in
// between) still draw what they were given, at any first vertex, first
// index and base vertex.
TEST_F(Draw, DiscardedBuffersDrawWhatEachDrawWasGivenThroughManyMegabytes) {
    constexpr UINT Count = 40000;  // 800,000 bytes of vertices a draw
    const D3D11_BUFFER_DESC vb = {Count * sizeof(Vertex), D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER,
                                  D3D11_CPU_ACCESS_WRITE, 0, 0};
    const D3D11_BUFFER_DESC ib = {Count * 4, D3D11_USAGE_DYNAMIC, D3D11_BIND_INDEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0,
                                  0};
    ID3D11Buffer* vertices = nullptr;
    ID3D11Buffer* indices = nullptr;
    ASSERT_EQ(device->CreateBuffer(&vb, nullptr, &vertices), S_OK);
    ASSERT_EQ(device->CreateBuffer(&ib, nullptr, &indices), S_OK);
    const UINT stride = sizeof(Vertex), offset = 0;
    context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
    context->IASetIndexBuffer(indices, DXGI_FORMAT_R32_UINT, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // Each case puts one 4 x 4 square at (x, 0) in its own colour at vertex
    // `at` of the buffer (the rest zeros: nothing drawn) and draws it.
    struct Case {
        bool indexed;
        UINT at;          // where the square's six vertices (or four) are
        UINT first;       // Draw: first vertex; DrawIndexed: first index
        int baseVertex;   // DrawIndexed
    };
    const Case cases[] = {
        {false, 0, 0, 0},          {false, 35000, 34991, 0}, {true, 100, 0, 100},  {true, 39000, 500, -1000},
        {false, 39994, 39994, 0},  {true, 7, 39994, 3},      {false, 12, 6, 0},    {true, 0, 3, 0},
        {false, 19998, 0, 0},      {true, 30000, 20000, 0},  {false, 1, 1, 0},     {true, 5, 0, 5},
    };
    constexpr UINT Cases = sizeof cases / sizeof cases[0];
    const uint64_t waitsBefore = GetD3D11CallCounts().StreamWaits;
    std::set<std::pair<int, int>> expected;
    for (UINT k = 0; k < Cases; ++k) {
        const Case& c = cases[k];
        const float x0 = float(k * 5), x1 = x0 + 4;
        const uint32_t colour = 0xFF000000u | (k + 1) * 0x0F0F13u;
        const Vertex corners[4] = {{x0, 0, colour, 0, 0}, {x1, 0, colour, 1, 0}, {x0, 4, colour, 0, 1},
                                   {x1, 4, colour, 1, 1}};
        const UINT order[6] = {0, 1, 2, 2, 1, 3};
        D3D11_MAPPED_SUBRESOURCE m;
        ASSERT_EQ(context->Map(vertices, 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
        auto* v = static_cast<Vertex*>(m.pData);
        std::memset(v, 0, vb.ByteWidth);
        if (c.indexed) {
            for (UINT i = 0; i < 4; ++i) v[c.at + i] = corners[i];
        } else {
            for (UINT i = 0; i < 6; ++i) v[c.at + i] = corners[order[i]];
        }
        context->Unmap(vertices, 0);
        if (c.indexed) {
            ASSERT_EQ(context->Map(indices, 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
            auto* list = static_cast<uint32_t*>(m.pData);
            std::memset(list, 0, ib.ByteWidth);
            for (UINT i = 0; i < 6; ++i) list[c.first + i] = c.at + order[i] - UINT(c.baseVertex);
            context->Unmap(indices, 0);
            context->DrawIndexed(6, c.first, c.baseVertex);
        } else {
            // Zero-area triangles ahead of the square when first < at (a
            // multiple of three vertices).
            context->Draw(c.at - c.first + 6, c.first);
        }
        for (const auto& p : Rect(int(x0), 0, int(x1), 4)) expected.insert(p);
    }
    // Coming round, the stream waited for the draws that read its start (a
    // software rasteriser reads vertices as the draw is given, so the
    // pixels alone would not show a missing wait).
    EXPECT_GT(GetD3D11CallCounts().StreamWaits, waitsBefore);
    EXPECT_EQ(Covered(), expected);
    const std::vector<uint32_t> pixels = Pixels();
    for (UINT k = 0; k < Cases; ++k) {
        const uint32_t colour = (k + 1) * 0x0F0F13u;  // 0x00RRGGBB, read back as 0xAABBGGRR
        const uint32_t seen = pixels[k * 5 + 1 * Size + 1];
        EXPECT_EQ(seen & 0xFFFFFF, (colour & 0xFF00) | (colour >> 16 & 0xFF) | (colour & 0xFF) << 16) << k;
    }
    indices->Release();
    vertices->Release();
}

TEST_F(Draw, ScissorAndViewportCountRowsFromTheTop) {
    D3D11_RASTERIZER_DESC r = {D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, TRUE, FALSE, FALSE};
    ID3D11RasterizerState* state = nullptr;
    ASSERT_EQ(device->CreateRasterizerState(&r, &state), S_OK);
    context->RSSetState(state);
    const D3D11_RECT scissor = {0, 0, 64, 8};
    context->RSSetScissorRects(1, &scissor);
    DrawVertices(context, pipeline, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, Quad(0, 0, 4, 64));
    EXPECT_EQ(Covered(), Rect(0, 0, 4, 8));
    context->RSSetState(nullptr);
    // A viewport on the lower half puts the picture's top row at row 32.
    const float black[4] = {0, 0, 0, 1};
    context->ClearRenderTargetView(target.View, black);
    const D3D11_VIEWPORT lower = {0, 32, float(Size), 32, 0, 1};
    context->RSSetViewports(1, &lower);
    DrawVertices(context, pipeline, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, Quad(0, 0, 4, 8));
    EXPECT_EQ(Covered(), Rect(0, 32, 4, 36));
    state->Release();
}

struct FormatCase {
    DXGI_FORMAT Format;
    std::vector<uint8_t> Data;      // 4x4 texels (or one block)
    std::vector<uint32_t> Expected; // the first and last texel as drawn, 0xAABBGGRR
};

std::vector<uint8_t> Words16(std::initializer_list<uint16_t> words) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 4; ++i)  // four rows of the four given texels
        for (uint16_t w : words) bytes.push_back(uint8_t(w)), bytes.push_back(uint8_t(w >> 8));
    return bytes;
}

// A block of mode 6 with equal endpoints: every texel (v << 1 | p).
std::vector<uint8_t> Bc7Solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    std::vector<uint8_t> block(16, 0);
    int bit = 0;
    auto put = [&](uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i, ++bit)
            if ((value >> i) & 1) block[size_t(bit / 8)] |= uint8_t(1u << (bit % 8));
    };
    put(1u << 6, 7);
    for (uint8_t c : {r, g, b, a}) put(c >> 1, 7), put(c >> 1, 7);
    put(1, 1), put(1, 1);  // p bits: every value here is odd
    return block;
}

TEST_F(Draw, PackedAndBlockFormatsRoundTrip) {
    const std::vector<FormatCase> cases = {
        // B5G6R5: red, green, blue, white.
        {DXGI_FORMAT_B5G6R5_UNORM, Words16({0xF800, 0x07E0, 0x001F, 0xFFFF}), {0xFF0000FFu, 0xFFFFFFFFu}},
        // B5G5R5A1: opaque red, transparent green, opaque blue, opaque white.
        {DXGI_FORMAT_B5G5R5A1_UNORM, Words16({0xFC00, 0x03E0, 0x801F, 0xFFFF}), {0xFF0000FFu, 0xFFFFFFFFu}},
        // B4G4R4A4: opaque red ... opaque white.
        {DXGI_FORMAT_B4G4R4A4_UNORM, Words16({0xFF00, 0xF0F0, 0xF00F, 0xFFFF}), {0xFF0000FFu, 0xFFFFFFFFu}},
        // BC1: colour 0 red, colour 1 blue, all indices 0.
        {DXGI_FORMAT_BC1_UNORM, {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0}, {0xFF0000FFu, 0xFF0000FFu}},
        // BC2: all alpha nibbles 15, then the BC1 part (green).
        {DXGI_FORMAT_BC2_UNORM,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0, 0x07, 0x00, 0x00, 0, 0, 0, 0},
         {0xFF00FF00u, 0xFF00FF00u}},
        // BC3: alpha endpoints 255 and 0, indices 0; colour blue.
        {DXGI_FORMAT_BC3_UNORM,
         {0xFF, 0x00, 0, 0, 0, 0, 0, 0, 0x1F, 0x00, 0x00, 0x00, 0, 0, 0, 0},
         {0xFFFF0000u, 0xFFFF0000u}},
        {DXGI_FORMAT_BC7_UNORM, Bc7Solid(255, 1, 129, 255), {0xFF8101FFu, 0xFF8101FFu}},
    };
    for (const FormatCase& c : cases) {
        const bool block = c.Data.size() <= 16;
        D3D11_TEXTURE2D_DESC d = {4, 4, 1, 1, c.Format, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
        D3D11_SUBRESOURCE_DATA init = {c.Data.data(), block ? UINT(c.Data.size()) : 8u, 0};
        ID3D11Texture2D* texture = nullptr;
        ID3D11ShaderResourceView* view = nullptr;
        ASSERT_EQ(device->CreateTexture2D(&d, &init, &texture), S_OK) << c.Format;
        ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
        // The bytes come back as they went in.
        EXPECT_EQ(ReadBack(device, context, texture), c.Data) << c.Format;
        // And they draw as the format says: 4x4 texels on a 4x4 quad.
        context->PSSetShaderResources(0, 1, &view);
        DrawVertices(context, pipeline, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, Quad(0, 0, 4, 4));
        std::vector<uint32_t> pixels = Pixels();
        EXPECT_EQ(pixels[0], c.Expected[0]) << c.Format;
        EXPECT_EQ(pixels[3 * Size + 3], c.Expected[1]) << c.Format;
        context->PSSetShaderResources(0, 1, &pipeline.WhiteView);
        view->Release();
        texture->Release();
    }
}

TEST_F(Draw, UpdateSubresourceHonoursBoxAndPitch) {
    std::vector<uint32_t> zero(16, 0);
    D3D11_TEXTURE2D_DESC d = {4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE, 0, 0};
    D3D11_SUBRESOURCE_DATA init = {zero.data(), 16, 0};
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&d, &init, &texture), S_OK);
    // Two rows of two texels at a pitch of 12 bytes, into the box (1,2)-(3,4).
    const uint32_t rows[6] = {1, 2, 0xDEAD, 3, 4, 0xBEEF};
    const D3D11_BOX box = {1, 2, 0, 3, 4, 1};
    context->UpdateSubresource(texture, 0, &box, rows, 12, 0);
    std::vector<uint32_t> expected(16, 0);
    expected[2 * 4 + 1] = 1, expected[2 * 4 + 2] = 2, expected[3 * 4 + 1] = 3, expected[3 * 4 + 2] = 4;
    EXPECT_EQ(ReadPixels(device, context, texture), expected);
    // A compressed box: the second block row of an 8x8 BC1 texture.
    d.Width = d.Height = 8;
    d.Format = DXGI_FORMAT_BC1_UNORM;
    std::vector<uint8_t> blocks(32, 0);
    init = {blocks.data(), 16, 0};
    ID3D11Texture2D* compressed = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&d, &init, &compressed), S_OK);
    const uint8_t red[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    const D3D11_BOX lower = {4, 4, 0, 8, 8, 1};
    context->UpdateSubresource(compressed, 0, &lower, red, 8, 0);
    std::vector<uint8_t> bytes = ReadBack(device, context, compressed);
    std::vector<uint8_t> want(32, 0);
    std::memcpy(&want[24], red, 8);
    EXPECT_EQ(bytes, want);
    compressed->Release();
    texture->Release();
}

TEST_F(Draw, FourSampleTargetResolves) {
    UINT levels = 0;
    ASSERT_EQ(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 4, &levels), S_OK);
    ASSERT_GE(levels, 1u);
    Target multi = MakeTarget(device, Size, Size, 4);
    ASSERT_NE(multi.View, nullptr);
    const float blue[4] = {0, 0, 1, 1};
    context->ClearRenderTargetView(multi.View, blue);
    context->OMSetRenderTargets(1, &multi.View, nullptr);
    // A triangle over the top-left half: its diagonal edge mixes samples.
    DrawVertices(context, pipeline, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                 {{0, 0, 0xFFFFFFFFu, 0, 0}, {64, 0, 0xFFFFFFFFu, 0, 0}, {0, 64, 0xFFFFFFFFu, 0, 0}});
    context->ResolveSubresource(target.Texture, 0, multi.Texture, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    std::vector<uint32_t> pixels = Pixels();
    EXPECT_EQ(pixels[5 * Size + 5], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[60 * Size + 60], 0xFFFF0000u);
    // On the diagonal some samples are in and some out.
    const uint32_t edge = pixels[31 * Size + 32];
    EXPECT_NE(edge, 0xFFFFFFFFu);
    EXPECT_NE(edge, 0xFFFF0000u);
    context->OMSetRenderTargets(1, &target.View, nullptr);
    multi.Release();
}

TEST_F(Draw, FormatSupportComesFromTheDriverAndHonoursHiding) {
    UINT support = 0;
    ASSERT_EQ(device->CheckFormatSupport(DXGI_FORMAT_B8G8R8A8_UNORM, &support), S_OK);
    EXPECT_EQ(support & 0x4020u, 0x4020u);
    ASSERT_EQ(device->CheckFormatSupport(DXGI_FORMAT_D24_UNORM_S8_UINT, &support), S_OK);
    EXPECT_NE(support & D3D11_FORMAT_SUPPORT_DEPTH_STENCIL, 0u);
    ASSERT_EQ(device->CheckFormatSupport(DXGI_FORMAT_BC7_UNORM, &support), S_OK);
    EXPECT_EQ(support & D3D11_FORMAT_SUPPORT_RENDER_TARGET, 0u);
    SetD3D11FormatHidden(DXGI_FORMAT_B5G6R5_UNORM, true);
    EXPECT_NE(device->CheckFormatSupport(DXGI_FORMAT_B5G6R5_UNORM, &support), S_OK);
    D3D11_TEXTURE2D_DESC d = {4, 4, 1, 1, DXGI_FORMAT_B5G6R5_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ID3D11Texture2D* texture = nullptr;
    EXPECT_EQ(device->CreateTexture2D(&d, nullptr, &texture), E_INVALIDARG);
    SetD3D11FormatHidden(DXGI_FORMAT_B5G6R5_UNORM, false);
    EXPECT_EQ(device->CheckFormatSupport(DXGI_FORMAT_B5G6R5_UNORM, &support), S_OK);
}

TEST_F(Draw, XFormatsReadAlphaAsOne) {
    const uint32_t texels[16] = {0x00FF0000u};  // B8G8R8X8 red with alpha byte 0
    D3D11_TEXTURE2D_DESC d = {4, 4, 1, 1, DXGI_FORMAT_B8G8R8X8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE, 0, 0};
    D3D11_SUBRESOURCE_DATA init = {texels, 16, 0};
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&d, &init, &texture), S_OK);
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    context->PSSetShaderResources(0, 1, &view);
    DrawVertices(context, pipeline, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, Quad(0, 0, 4, 4));
    EXPECT_EQ(Pixels()[0], 0xFF0000FFu);
    context->PSSetShaderResources(0, 1, &pipeline.WhiteView);
    view->Release();
    texture->Release();
}

TEST_F(Draw, ReleaseReturnsTheRemainingCount) {
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(target.Texture, nullptr, &view), S_OK);
    EXPECT_EQ(target.Texture->AddRef(), 4u);  // ours, the render-target view, the new view, this one
    EXPECT_EQ(target.Texture->Release(), 3u);
    ID3D11Resource* resource = nullptr;
    view->GetResource(&resource);
    EXPECT_EQ(resource, static_cast<ID3D11Resource*>(target.Texture));
    EXPECT_EQ(resource->Release(), 3u);
    EXPECT_EQ(view->Release(), 0u);
}


// The first quad writes 1 into the stencil without touching colour; the second
// draws only where the stencil holds 1.
TEST_F(Draw, StencilMarksAndLimitsDraws) {
    D3D11_TEXTURE2D_DESC d = {Size, Size, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_DEPTH_STENCIL, 0, 0};
    ID3D11Texture2D* depth = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&d, nullptr, &depth), S_OK);
    ID3D11DepthStencilView* depthView = nullptr;
    ASSERT_EQ(device->CreateDepthStencilView(depth, nullptr, &depthView), S_OK);
    context->ClearDepthStencilView(depthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    context->OMSetRenderTargets(1, &target.View, depthView);

    D3D11_DEPTH_STENCIL_DESC mark = {};
    mark.DepthEnable = FALSE;
    mark.StencilEnable = TRUE;
    mark.StencilReadMask = mark.StencilWriteMask = 0xFF;
    mark.FrontFace = {1, 1, 3, D3D11_COMPARISON_ALWAYS};  // keep, keep, replace
    mark.BackFace = mark.FrontFace;
    D3D11_DEPTH_STENCIL_DESC limit = mark;
    limit.FrontFace = {1, 1, 1, D3D11_COMPARISON_EQUAL};
    limit.BackFace = limit.FrontFace;
    ID3D11DepthStencilState* marking = nullptr;
    ID3D11DepthStencilState* limiting = nullptr;
    ASSERT_EQ(device->CreateDepthStencilState(&mark, &marking), S_OK);
    ASSERT_EQ(device->CreateDepthStencilState(&limit, &limiting), S_OK);
    D3D11_BLEND_DESC noColour = {};
    noColour.RenderTarget[0] = {FALSE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD,
                                D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 0};
    ID3D11BlendState* masked = nullptr;
    ASSERT_EQ(device->CreateBlendState(&noColour, &masked), S_OK);

    context->OMSetBlendState(masked, nullptr, 0xFFFFFFFF);
    context->OMSetDepthStencilState(marking, 1);
    DrawVertices(context, pipeline, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, Quad(0, 0, 20, 20));
    EXPECT_TRUE(Covered().empty());
    context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
    context->OMSetDepthStencilState(limiting, 1);
    DrawVertices(context, pipeline, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, Quad(10, 10, 30, 30));
    EXPECT_EQ(Covered(), Rect(10, 10, 20, 20));
    // A stencil-only clear empties the marks.
    context->ClearDepthStencilView(depthView, D3D11_CLEAR_STENCIL, 1.0f, 0);
    const float black[4] = {0, 0, 0, 1};
    context->ClearRenderTargetView(target.View, black);
    DrawVertices(context, pipeline, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, Quad(10, 10, 30, 30));
    EXPECT_TRUE(Covered().empty());

    context->OMSetDepthStencilState(nullptr, 0);
    context->OMSetRenderTargets(1, &target.View, nullptr);
    masked->Release();
    limiting->Release();
    marking->Release();
    depthView->Release();
    depth->Release();
}

// A one-row texture is sampled through its view like any other.
TEST_F(Draw, OneDimensionalTextureIsSampled) {
    const uint32_t texels[2] = {0xFF0000FF, 0xFF00FF00};  // red, green
    D3D11_TEXTURE1D_DESC d = {2, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ID3D11Texture1D* texture = nullptr;
    EXPECT_EQ(device->CreateTexture1D(&d, nullptr, &texture), E_INVALIDARG);  // immutable needs data
    D3D11_SUBRESOURCE_DATA data = {texels, 0, 0};
    ASSERT_EQ(device->CreateTexture1D(&d, &data, &texture), S_OK);
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    const std::vector<uint8_t> code = Container(ShaderStage::Pixel,
                                                "layout(location = 1) in vec2 vUv;\n"
                                                "layout(binding = 0) uniform sampler1D row;\n"
                                                "layout(location = 0) out vec4 colour;\n"
                                                "void main() { colour = texture(row, vUv.x); }\n",
                                                {}, {{0, 0, 0}});
    ID3D11PixelShader* shader = nullptr;
    ASSERT_EQ(device->CreatePixelShader(code.data(), code.size(), nullptr, &shader), S_OK);
    ID3D11PixelShader* kept = pipeline.Pixel;
    context->PSSetShader(shader, nullptr, 0);
    context->PSSetShaderResources(0, 1, &view);
    DrawVertices(context, pipeline, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, Quad(0, 0, 8, 4));
    const std::vector<uint32_t> pixels = Pixels();
    EXPECT_EQ(pixels[1 * Size + 1], 0xFF0000FFu);
    EXPECT_EQ(pixels[1 * Size + 6], 0xFF00FF00u);
    context->PSSetShader(kept, nullptr, 0);
    shader->Release();
    view->Release();
    D3D11_TEXTURE1D_DESC back = {};
    texture->GetDesc(&back);
    EXPECT_EQ(back.Width, 2u);
    EXPECT_EQ(texture->Release(), 0u);
}

// Binding a state costs nothing until a draw, and a draw sends only what
// differs from what GL was last given.
TEST_F(Draw, RepeatedDrawsSendNoStateAgain) {
    D3D11_BLEND_DESC b = {};
    b.RenderTarget[0] = {TRUE, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD,
                         D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 0xF};
    ID3D11BlendState* first = nullptr;
    ID3D11BlendState* same = nullptr;
    ASSERT_EQ(device->CreateBlendState(&b, &first), S_OK);
    ASSERT_EQ(device->CreateBlendState(&b, &same), S_OK);
    context->OMSetBlendState(first, nullptr, 0xFFFFFFFF);
    DrawVertices(context, pipeline, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, Quad(0, 0, 10, 10));
    const uint64_t before = GetD3D11CallCounts().StateCalls;
    DrawVertices(context, pipeline, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, Quad(10, 0, 20, 10));
    // Another object with the same description: still nothing to send.
    context->OMSetBlendState(same, nullptr, 0xFFFFFFFF);
    DrawVertices(context, pipeline, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, Quad(20, 0, 30, 10));
    EXPECT_EQ(GetD3D11CallCounts().StateCalls, before);
    context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
    DrawVertices(context, pipeline, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, Quad(30, 0, 40, 10));
    EXPECT_GT(GetD3D11CallCounts().StateCalls, before);
    EXPECT_EQ(Covered(), Rect(0, 0, 40, 10));
    same->Release();
    first->Release();
}

}  // namespace
}  // namespace GpuTest

namespace GpuTest {
namespace {

// A shader-resource view may name one face and one mip of a cube, or one mip
// of a mipmapped texture; a draw through it reads that subresource alone.
TEST_F(Draw, ViewsOfOneFaceOrMipReadThatSubresource) {
    // A 4 x 4 cube of two mips: every face and mip a colour of its own.
    auto colour = [](UINT face, UINT mip) { return 0xFF000000u | (face * 40 + 20) << 8 | (mip * 200 + 30); };
    std::vector<std::vector<uint32_t>> texels;
    std::vector<D3D11_SUBRESOURCE_DATA> init;
    for (UINT face = 0; face < 6; ++face)
        for (UINT mip = 0; mip < 2; ++mip) texels.emplace_back(16, colour(face, mip));
    for (const std::vector<uint32_t>& t : texels) init.push_back({t.data(), 16, 0});
    D3D11_TEXTURE2D_DESC d = {4, 4, 2, 6, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE, 0, D3D11_RESOURCE_MISC_TEXTURECUBE};
    ID3D11Texture2D* cube = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&d, init.data(), &cube), S_OK);
    d.ArraySize = 1;
    d.MiscFlags = 0;
    ID3D11Texture2D* plain = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&d, init.data() + 8, &plain), S_OK);  // face 4's two mips

    struct Case {
        ID3D11Texture2D* texture;
        UINT dimension, mip, mips, slice, slices;
        uint32_t expected;  // 0: refused
    };
    const UINT Array = D3D11_SRV_DIMENSION_TEXTURE2DARRAY, Flat = D3D11_SRV_DIMENSION_TEXTURE2D;
    const Case cases[] = {
        {cube, Array, 0, 1, 3, 1, colour(3, 0)},
        {cube, Array, 1, 1, 3, 1, colour(3, 1)},
        {cube, Array, 1, ~0u, 5, 1, colour(5, 1)},  // the rest of the chain
        {cube, Array, 0, 1, 0, 0, colour(0, 0)},    // array size 0 counts as one
        {plain, Flat, 1, 1, 0, 0, colour(4, 1)},
        {plain, Flat, 0, 1, 0, 0, colour(4, 0)},
        {cube, Array, 2, 1, 0, 1, 0},  // past the last mip
        {cube, Array, 0, 1, 6, 1, 0},  // past the last face
        {cube, Array, 0, 1, 5, 2, 0},  // a range leaving the faces
        {plain, Array, 0, 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mip " << c.mip << " slice " << c.slice << " of "
                                        << (c.texture == cube ? "cube" : "plain"));
        const D3D11_SHADER_RESOURCE_VIEW_DESC v = {DXGI_FORMAT_R8G8B8A8_UNORM, c.dimension, c.mip, c.mips, c.slice,
                                                   c.slices};
        ID3D11ShaderResourceView* view = nullptr;
        const HRESULT made = device->CreateShaderResourceView(c.texture, &v, &view);
        if (c.expected == 0) {
            EXPECT_EQ(made, E_INVALIDARG);
            EXPECT_EQ(view, nullptr);
            continue;
        }
        ASSERT_EQ(made, S_OK);
        context->PSSetShaderResources(0, 1, &view);
        DrawVertices(context, pipeline, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, Quad(0, 0, Size, Size));
        const std::vector<uint32_t> pixels = Pixels();
        EXPECT_EQ(pixels[0], c.expected);
        EXPECT_EQ(pixels[Size * Size - 1], c.expected);
        context->PSSetShaderResources(0, 1, &pipeline.WhiteView);
        EXPECT_EQ(view->Release(), 0u);  // the view's own GL texture goes with it
    }
    // The whole texture, as before: its own view reads mip 0.
    ID3D11ShaderResourceView* whole = nullptr;
    const D3D11_SHADER_RESOURCE_VIEW_DESC all = {DXGI_FORMAT_R8G8B8A8_UNORM, Flat, 0, 2};
    ASSERT_EQ(device->CreateShaderResourceView(plain, &all, &whole), S_OK);
    context->PSSetShaderResources(0, 1, &whole);
    DrawVertices(context, pipeline, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, Quad(0, 0, Size, Size, 0xFFFFFFFFu, 0, 0,
                                                                                 1.0f / 16, 1.0f / 16));
    EXPECT_EQ(Pixels()[0], colour(4, 0));
    context->PSSetShaderResources(0, 1, &pipeline.WhiteView);
    whole->Release();
    plain->Release();
    cube->Release();
}

}  // namespace
}  // namespace GpuTest
