// The stores that tools/shadergen wrote at build time decode as the program
// reads them, and every code in them compiles and links.
#include "GpuTestSupport.h"

#include "Source/Library/Main/DxArchive_.h"

#include <cstring>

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

TEST_F(ShaderStores, EveryEntryOfEveryStoreCompiles) {
    SetD3D11CompileAtCreation(true);
    const struct {
        const char* Name;
        const char* Text;
        size_t Entries;
        size_t Filled;
    } stores[] = {
        {"standard", VoDov::ShaderStoreStandard, 258, 3},
        {"channel mix", VoDov::ShaderStoreChannelMix, 512, 0},
        {"3-D", VoDov::ShaderStoreThreeD, 2822, 0},
        {"model", VoDov::ShaderStoreModel, 2476, 0},
    };
    for (const auto& store : stores) {
        std::vector<uint8_t> plain = Unpack(store.Text);
        ASSERT_GE(plain.size(), store.Entries * 2) << store.Name;
        size_t at = store.Entries * 2, filled = 0;
        for (size_t i = 0; i < store.Entries; ++i) {
            const size_t size = size_t(plain[2 * i]) | size_t(plain[2 * i + 1]) << 8;
            ASSERT_LE(at + size, plain.size()) << store.Name;
            if (size != 0) {
                ++filled;
                CompileAll(&plain[at], size);
            }
            at += size;
        }
        EXPECT_EQ(at, plain.size()) << store.Name;
        EXPECT_EQ(filled, store.Filled) << store.Name;
    }
    SetD3D11CompileAtCreation(false);
}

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

}  // namespace
}  // namespace GpuTest
