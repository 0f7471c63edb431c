/*
 * Checks the shader container in two stages: first as plain bytes, then as the code handed to a
 * Direct3D 11 device. The parser tests need no device: they write a container, read it back, and
 * then damage one good container in many ways, each of which must be refused. The device tests
 * build containers with a given stage, text and attribute list and check the result code of shader
 * and input layout creation. The damage is done at fixed byte offsets, so a change to the written
 * layout means changing those offsets too.
 */
#include "GpuTestSupport.h"

#include <cstring>

namespace GpuTest {
namespace ContainerTest {
namespace {

const char* pixelText = "layout(location = 0) out vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";

TEST(ShaderContainer, WrittenContainersParseBack) {
    ShaderContainer c;
    c.Stage = ShaderStage::Vertex;
    c.Flavour = 3;
    // The second attribute and the sampler hold numbers that differ from field to field, so fields
    // read in the wrong order show up; the zeros of POSITION would hide that.
    c.Attributes = {{"POSITION", 0, 0}, {"TEXCOORD", 1, 5}};
    c.Samplers = {{2, 7, 1}};
    c.Text = "void main() {}";
    std::vector<uint8_t> bytes = WriteShaderContainer(c);
    ShaderContainer back;
    ASSERT_TRUE(ParseShaderContainer(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.Stage, ShaderStage::Vertex);
    EXPECT_EQ(back.Flavour, 3);
    // Stops the test on a wrong count, since the lines below index into the vector.
    ASSERT_EQ(back.Attributes.size(), 2u);
    EXPECT_EQ(back.Attributes[1].Semantic, "TEXCOORD");
    EXPECT_EQ(back.Attributes[1].SemanticIndex, 1);
    EXPECT_EQ(back.Attributes[1].Location, 5);
    ASSERT_EQ(back.Samplers.size(), 1u);
    EXPECT_EQ(back.Samplers[0].TextureSlot, 7);
    EXPECT_EQ(back.Text, c.Text);
}

TEST(ShaderContainer, DamagedContainersAreRefused) {
    ShaderContainer c;
    c.Stage = ShaderStage::Pixel;
    c.Attributes = {{"COLOR", 0, 1}};
    c.Text = pixelText;
    const std::vector<uint8_t> good = WriteShaderContainer(c);
    ShaderContainer out;
    // The undamaged bytes must parse first; otherwise the refusals below would prove nothing about
    // the damage.
    ASSERT_TRUE(ParseShaderContainer(good.data(), good.size(), &out));
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"DXBC blob", {'D', 'X', 'B', 'C', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}});
    cases.push_back({"Direct3D 9 tokens", {0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}});
    // The cuts fall just after byte 4, where the version starts, then at the first attribute's
    // name, then one byte short of the whole text.
    for (size_t cut : {size_t(5), size_t(12), good.size() - 1})
        cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + long(cut))});
    std::vector<uint8_t> trailing = good;
    trailing.push_back('x');
    cases.push_back({"bytes after the text", trailing});
    std::vector<uint8_t> nul = good;
    // The text ends in a space, a brace and a newline, so this overwrites the space; the size and
    // the stored length still agree.
    nul[nul.size() - 3] = 0;
    cases.push_back({"NUL in the text", nul});
    std::vector<uint8_t> version = good;
    version[4] = 2;
    cases.push_back({"unknown version", version});
    std::vector<uint8_t> stage = good;
    stage[6] = 9;
    cases.push_back({"unknown stage", stage});
    std::vector<uint8_t> longName = good;
    longName[10] = 200;  // the name length of the first attribute
    cases.push_back({"name past the end", longName});
    std::vector<uint8_t> manyAttributes = good;
    // Both bytes are 0xFF, so the count reads 65535 in either byte order, with one attribute
    // present.
    manyAttributes[8] = 0xFF, manyAttributes[9] = 0xFF;
    cases.push_back({"attribute count past the end", manyAttributes});
    // The text length says more than is there: unterminated.
    std::vector<uint8_t> unterminated = good;
    // The text comes last, with its four-byte length right before it.
    const size_t lengthAt = good.size() - c.Text.size() - 4;
    unterminated[lengthAt] = uint8_t(unterminated[lengthAt] + 1);
    cases.push_back({"unterminated text", unterminated});
    for (const Case& k : cases) EXPECT_FALSE(ParseShaderContainer(k.Bytes.data(), k.Bytes.size(), &out)) << k.Name;
}

class Shaders : public GpuFixture {};

TEST_F(Shaders, OtherCodeIsRefusedWithInvalidArg) {
    ID3D11PixelShader* shader = nullptr;
    const uint8_t dxbc[] = {'D', 'X', 'B', 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(device->CreatePixelShader(dxbc, sizeof dxbc, nullptr, &shader), E_INVALIDARG);
    EXPECT_EQ(shader, nullptr);
    // A vertex container is no pixel shader.
    std::vector<uint8_t> vertex = Container(ShaderStage::Vertex, "void main() { gl_Position = vec4(0.0); }");
    EXPECT_EQ(device->CreatePixelShader(vertex.data(), vertex.size(), nullptr, &shader), E_INVALIDARG);
}

TEST_F(Shaders, CompileAtCreationRefusesTextThatDoesNotCompile) {
    SetD3D11CompileAtCreation(true);
    std::vector<uint8_t> good = Container(ShaderStage::Pixel, pixelText);
    std::vector<uint8_t> bad = Container(ShaderStage::Pixel, "void main() { this is not GLSL }");
    ID3D11PixelShader* shader = nullptr;
    EXPECT_EQ(device->CreatePixelShader(good.data(), good.size(), nullptr, &shader), S_OK);
    ASSERT_NE(shader, nullptr);
    shader->Release();
    EXPECT_EQ(device->CreatePixelShader(bad.data(), bad.size(), nullptr, &shader), E_INVALIDARG);
    SetD3D11CompileAtCreation(false);
    // Compiled on first use instead, the same text is taken now and fails at the draw.
    EXPECT_EQ(device->CreatePixelShader(bad.data(), bad.size(), nullptr, &shader), S_OK);
    shader->Release();
}

TEST_F(Shaders, InputLayoutMustFeedEveryShaderInput) {
    std::vector<uint8_t> vs = Container(ShaderStage::Vertex,
                                        "layout(location = 0) in vec2 p;\nlayout(location = 3) in vec4 c;\n"
                                        "void main() { gl_Position = vec4(p, 0.0, 1.0) * c; }",
                                        {{"POSITION", 0, 0}, {"COLOR", 0, 3}});
    // Matching goes by semantic, ignoring case: "color" feeds COLOR at location 3, though it is
    // element 1 here. Its appended offset is 8, after two 4-byte floats.
    const D3D11_INPUT_ELEMENT_DESC both[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"color", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    ID3D11InputLayout* layout = nullptr;
    EXPECT_EQ(device->CreateInputLayout(both, 2, vs.data(), vs.size(), &layout), S_OK);
    ASSERT_NE(layout, nullptr);
    layout->Release();
    // With a count of 1 only POSITION is supplied, so COLOR has no source.
    EXPECT_EQ(device->CreateInputLayout(both, 1, vs.data(), vs.size(), &layout), E_INVALIDARG);
}

}  // namespace
}  // namespace ContainerTest
}  // namespace GpuTest
