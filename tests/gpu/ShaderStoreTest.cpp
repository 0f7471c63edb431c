// The stores that tools/shadergen wrote at build time decode as the program
// reads them, and every code in them compiles and links.
#include "GpuTestSupport.h"

#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11ShaderStore.h"

#include "Source/Platform/D3D11Objects.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace VoDov {
extern const char ShaderStoreStandard[];
extern const char ShaderStoreFilter[];
extern const char ShaderStoreChannelMix[];
extern const char ShaderStoreThreeD[];
extern const char ShaderStoreModel[];
}  // namespace VoDov

namespace GpuTest {
namespace {

// Base64 whose first 6 characters carry the decoded length (little-endian).
std::vector<uint8_t> DecodeWithLength(const char* text) {
    auto value = [](char c) -> uint32_t {
        if (c >= 'A' && c <= 'Z') return uint32_t(c - 'A');
        if (c >= 'a' && c <= 'z') return uint32_t(c - 'a' + 26);
        if (c >= '0' && c <= '9') return uint32_t(c - '0' + 52);
        return c == '+' ? 62 : c == '/' ? 63 : 0;
    };
    auto group = [&](const char* p, size_t characters, uint8_t* out, size_t bytes) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = (v << 6) | (i < characters ? value(p[i]) : 0);
        for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(v >> (16 - 8 * i));
    };
    const size_t available = std::strlen(text);
    if (available < 6) return {};
    uint8_t head[6];
    group(text, 4, head, 3);
    group(text + 4, 2, head + 3, 1);
    const uint32_t length = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
    if ((length + 2) / 3 * 4 > available) return {};
    std::vector<uint8_t> out(length);
    const char* at = text + 6;
    size_t i = 0;
    for (; i + 3 <= length; i += 3, at += 4) group(at, 4, &out[i], 3);
    if (length - i > 0) group(at, length - i + 1, &out[i], length - i);
    return out;
}

std::vector<uint8_t> Unpack(const char* text) {
    std::vector<uint8_t> packed = DecodeWithLength(text);
    const int64_t size = VoDov::DecodeArchiveLZ(packed.data(), packed.size(), nullptr, 0);
    if (size <= 0) return {};
    std::vector<uint8_t> plain(static_cast<size_t>(size));
    if (VoDov::DecodeArchiveLZ(packed.data(), packed.size(), plain.data(), plain.size()) != size) return {};
    return plain;
}

class ShaderStores : public GpuFixture {
protected:
    void CompileAll(const uint8_t* code, size_t size) {
        ShaderContainer c;
        ASSERT_TRUE(ParseShaderContainer(code, size, &c));
        IUnknownLike* made = nullptr;
        HRESULT result = E_FAIL;
        if (c.Stage == ShaderStage::Vertex)
            result = device->CreateVertexShader(code, size, nullptr, reinterpret_cast<ID3D11VertexShader**>(&made));
        else if (c.Stage == ShaderStage::Pixel)
            result = device->CreatePixelShader(code, size, nullptr, reinterpret_cast<ID3D11PixelShader**>(&made));
        else
            result = device->CreateGeometryShader(code, size, nullptr, reinterpret_cast<ID3D11GeometryShader**>(&made));
        EXPECT_EQ(result, S_OK) << c.Text;
        if (made != nullptr) made->Release();
    }
};

struct Store {
    const char* Name;
    const char* Text;
    size_t Entries;
    size_t Filled;
    // Linked by the link checker outside this process instead of through
    // the device (see LinkApart).
    bool Apart;
};

// A failing case names its store, not the bytes of its parameters.
void PrintTo(const Store& store, std::ostream* out) { *out << store.Name; }

const char* StageName(ShaderStage stage) {
    return stage == ShaderStage::Vertex ? "vertex" : stage == ShaderStage::Pixel ? "pixel" : "geometry";
}

// Runs the link checker on a file of records, its output and error output
// together; the exit status, or -1 when it did not end by itself.
int RunLinkCheck(const std::string& records, std::string* output) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    const char* argv[] = {GLSL_LINK_CHECK, records.c_str(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) output->append(buffer, size_t(n));
    close(fds[0]);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Every program of a large store in one run of the link checker, which
// compiles them on the same GL as the device but without the address
// checker: the driver's compiler is none of our code, and under the checker
// it took most of the time. Each record carries the program's whole text as
// the device would compile it.
void LinkApart(const Store& store, const std::vector<std::pair<size_t, ShaderContainer>>& programs) {
    const std::string path = std::string("store-") + store.Name + ".records";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        for (const auto& [entry, container] : programs) {
            const std::string source = ShaderProgramSource(container);
            file << StageName(container.Stage) << ' ' << source.size() << " entry " << entry << '\n' << source;
        }
        ASSERT_TRUE(file.good()) << path;
    }
    std::string output;
    const int status = RunLinkCheck(path, &output);
    std::remove(path.c_str());
    EXPECT_EQ(status, 0) << store.Name << ":\n" << output;
    EXPECT_EQ(output.find("does not link"), std::string::npos) << store.Name << ":\n" << output;
    // The checker's count is a line of its own; the driver may write other
    // lines to the same stream.
    const std::string count = std::to_string(programs.size()) + " records read\n";
    const size_t at = ("\n" + output).find("\n" + count);
    EXPECT_NE(at, std::string::npos) << store.Name << ":\n" << output;
}

// One case per store: the large stores take minutes on the processor's GL, and
// as cases of their own they run as entries of their own, side by side. The
// small stores go the whole road through the device; the large ones are
// linked apart.
class StoreEntries : public ShaderStores, public ::testing::WithParamInterface<Store> {};

TEST_P(StoreEntries, EveryEntryCompiles) {
    const Store& store = GetParam();
    SetD3D11CompileAtCreation(true);
    std::vector<uint8_t> plain = Unpack(store.Text);
    ASSERT_GE(plain.size(), store.Entries * 2) << store.Name;
    size_t at = store.Entries * 2, filled = 0;
    std::vector<std::pair<size_t, ShaderContainer>> apart;
    for (size_t i = 0; i < store.Entries; ++i) {
        const size_t size = size_t(plain[2 * i]) | size_t(plain[2 * i + 1]) << 8;
        ASSERT_LE(at + size, plain.size()) << store.Name;
        if (size != 0) {
            ++filled;
            if (store.Apart) {
                apart.emplace_back(i, ShaderContainer{});
                ASSERT_TRUE(ParseShaderContainer(&plain[at], size, &apart.back().second)) << store.Name << " " << i;
            } else {
                CompileAll(&plain[at], size);
            }
        }
        at += size;
    }
    EXPECT_EQ(at, plain.size()) << store.Name;
    EXPECT_EQ(filled, store.Filled) << store.Name;
    if (store.Apart) LinkApart(store, apart);
    SetD3D11CompileAtCreation(false);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreEntries,
                         ::testing::Values(Store{"Standard", VoDov::ShaderStoreStandard, 258, 258, false},
                                           Store{"ChannelMix", VoDov::ShaderStoreChannelMix, 512, 512, false},
                                           Store{"ThreeD", VoDov::ShaderStoreThreeD, 2822, 2822, true},
                                           Store{"Model", VoDov::ShaderStoreModel, 2476, 2458, true}),
                         [](const ::testing::TestParamInfo<Store>& info) { return std::string(info.param.Name); });

TEST_F(ShaderStores, FilterArchiveOpensWithTheDefaultKey) {
    std::vector<uint8_t> image = Unpack(VoDov::ShaderStoreFilter);
    ASSERT_GE(image.size(), 2u);
    EXPECT_EQ(image[0], 'D');
    EXPECT_EQ(image[1], 'X');
    VoDov::ArchiveRecord record;
    VoDov::ClearArchiveRecord(&record);
    EXPECT_EQ(VoDov::OpenArchiveImage(&record, image.data(), image.size(), 1, 0, nullptr, nullptr), 0);
    VoDov::CloseArchiveRecord(&record);
}


// One entry of a store of 16-bit sizes.
std::vector<uint8_t> Entry(const std::vector<uint8_t>& plain, size_t entries, size_t index) {
    size_t at = entries * 2;
    for (size_t i = 0; i < index; ++i) at += size_t(plain[2 * i]) | size_t(plain[2 * i + 1]) << 8;
    const size_t size = size_t(plain[2 * index]) | size_t(plain[2 * index + 1]) << 8;
    return std::vector<uint8_t>(plain.begin() + long(at), plain.begin() + long(at + size));
}

TEST(ShaderStoreLink, TheLibraryReachesTheStoresThisProgramCarries) {
    EXPECT_EQ(VoDov::GetD3D11ShaderStoreText(VoDov::D3D11ShaderStore::Standard), VoDov::ShaderStoreStandard);
    EXPECT_EQ(VoDov::GetD3D11ShaderStoreText(VoDov::D3D11ShaderStore::Filter), VoDov::ShaderStoreFilter);
    EXPECT_EQ(VoDov::GetD3D11ShaderStoreText(VoDov::D3D11ShaderStore::Model), VoDov::ShaderStoreModel);
}

// The standard 2-D vertex shader and textured pixel shaders honour the
// vertex layout and the transform and pixel constant layouts: a VERTEX2D
// quad over an 8 x 8 target shows a 2 x 2 texture, shaped by the variant.
TEST_F(ShaderStores, StandardTwoDimensionalShadersDrawAQuad) {
    const std::vector<uint8_t> plain = Unpack(VoDov::ShaderStoreStandard);
    ASSERT_FALSE(plain.empty());
    const std::vector<uint8_t> vs = Entry(plain, 258, 1);
    ID3D11VertexShader* vertex = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vs.data(), vs.size(), nullptr, &vertex), S_OK);
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    ID3D11InputLayout* layout = nullptr;
    ASSERT_EQ(device->CreateInputLayout(elements, 3, vs.data(), vs.size(), &layout), S_OK);

    constexpr float W = 8, H = 8;
    float transform[64] = {};
    // Pixels to clip space, stored transposed (a column of the row-major matrix first).
    const float viewport[16] = {2 / W, 0, 0, -1, 0, -2 / H, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(transform, viewport, sizeof viewport);
    float pixel[20] = {};
    pixel[5] = -1.0f / 255;  // alpha test off
    reinterpret_cast<int32_t*>(pixel)[8] = 5;
    ID3D11Buffer* constants[2] = {};
    const float* sources[2] = {transform, pixel};
    const UINT sizes[2] = {256, 80};
    for (int i = 0; i < 2; ++i) {
        D3D11_BUFFER_DESC d = {sizes[i], D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        D3D11_SUBRESOURCE_DATA data = {sources[i], 0, 0};
        ASSERT_EQ(device->CreateBuffer(&d, &data, &constants[i]), S_OK);
    }
    struct V {
        float X, Y, Z, W;
        uint32_t Colour;
        float U, V;
    };
    const V quad[6] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0}, {W, 0, 0, 1, 0xFFFFFFFF, 1, 0}, {0, H, 0, 1, 0xFFFFFFFF, 0, 1},
                       {W, 0, 0, 1, 0xFFFFFFFF, 1, 0}, {W, H, 0, 1, 0xFFFFFFFF, 1, 1}, {0, H, 0, 1, 0xFFFFFFFF, 0, 1}};
    D3D11_BUFFER_DESC vd = {sizeof quad, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA vdata = {quad, 0, 0};
    ID3D11Buffer* vertices = nullptr;
    ASSERT_EQ(device->CreateBuffer(&vd, &vdata, &vertices), S_OK);
    // Red, green / blue, white (R8G8B8A8 bytes).
    const uint32_t texels[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    D3D11_TEXTURE2D_DESC td = {2, 2, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                               D3D11_BIND_SHADER_RESOURCE, 0, 0};
    D3D11_SUBRESOURCE_DATA tdata = {texels, 8, 0};
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&td, &tdata, &texture), S_OK);
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    D3D11_SAMPLER_DESC sd = {};
    sd.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sd.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    sd.MaxLOD = 1000;
    ID3D11SamplerState* sampler = nullptr;
    ASSERT_EQ(device->CreateSamplerState(&sd, &sampler), S_OK);
    Target target = MakeTarget(device, 8, 8);

    const struct {
        int Variant;
        uint32_t TopLeft, TopRight, BottomLeft;
    } cases[] = {
        {0, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000},
        {2, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF},  // inverted colour
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> ps = Entry(plain, 258, size_t(21 + c.Variant * 8));
        ID3D11PixelShader* shader = nullptr;
        ASSERT_EQ(device->CreatePixelShader(ps.data(), ps.size(), nullptr, &shader), S_OK);
        const float black[4] = {0, 0, 0, 1};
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
        context->VSSetConstantBuffers(1, 1, &constants[0]);
        context->PSSetConstantBuffers(1, 1, &constants[1]);
        context->PSSetShaderResources(0, 1, &view);
        context->PSSetSamplers(0, 1, &sampler);
        context->Draw(6, 0);
        const std::vector<uint32_t> pixels = ReadPixels(device, context, target.Texture);
        EXPECT_EQ(pixels[1 * 8 + 1], c.TopLeft) << c.Variant;
        EXPECT_EQ(pixels[1 * 8 + 6], c.TopRight) << c.Variant;
        EXPECT_EQ(pixels[6 * 8 + 1], c.BottomLeft) << c.Variant;
        shader->Release();
    }
    target.Release();
    sampler->Release();
    view->Release();
    texture->Release();
    vertices->Release();
    for (ID3D11Buffer* b : constants) b->Release();
    layout->Release();
    vertex->Release();
}

}  // namespace
}  // namespace GpuTest
