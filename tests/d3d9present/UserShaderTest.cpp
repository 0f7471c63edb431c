// User shaders, the shader model level, shadow-map constants and the GPU
// filters' two draws on the Direct3D 9 back end.
#include "../d3d9/D3D9Fixture.h"

#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Stage.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9UserShader.h"
#include "Source/Platform/ShaderContainer.h"

#include <cstring>

namespace {

using namespace d3d9test;

// The code is padded with zero bytes up to a whole number of 32-bit words: (61 + 3) / 4 * 4 gives
// 64, and a size already divisible by 4 stays as it is. A cut of 8 bytes from the end therefore
// takes off exactly two words.
std::vector<uint8_t> PixelContainer() {
    ShaderContainer c;
    c.Stage = ShaderStage::Pixel;
    c.Flavour = 9;
    c.Text = "void main() { oC0 = vec4(1.0, 0.0, 0.0, 1.0); }";
    std::vector<uint8_t> code = WriteShaderContainer(c);
    code.resize((code.size() + 3) / 4 * 4);
    return code;
}

// Each case sets only the size, the mark of the comment block and the count, and leaves every
// other byte zero. The descriptions start at byte 40 and take 20 bytes each, so one needs 60 bytes
// and two need 80. The last count asks for 0x10000000 * 20 bytes, a product that no longer fits 32
// bits, and must be refused as well.
TEST(D3D9ConstantTable, TheTableIsReadOnlyWhenItsHeadAndDescriptionsFit) {
    const struct {
        int Size;
        bool Comment;
        uint32_t Count;
        int Expected;
    } cases[] = {
        {8, true, 0, 0},      // the head itself is cut: nothing past byte 8 is read
        {39, true, 0, 0},     // one byte short of the table's start
        {40, true, 0, 0},     // a table without descriptions
        {60, true, 1, 1},     // one 20-byte description fits
        {60, true, 2, 0},     // the second would run past the code
        {80, false, 1, 0},    // the second token is no comment block
        {80, true, 0x10000000u, 0},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> code(size_t(c.Size), 0);
        // In little-endian order these two bytes give the second token the low word 0xFFFE, the
        // Direct3D 9 comment opcode.
        if (c.Comment && c.Size >= 6) code[4] = 0xFE, code[5] = 0xFF;
        // The count takes bytes 24 to 27, so the 8-byte case has no room for it and must not be
        // written past its end.
        if (c.Size >= 28) std::memcpy(&code[24], &c.Count, 4);
        // The start value is neither null nor an address inside the code, so a null found
        // afterwards proves that the reader itself cleared the pointer.
        const void* first = reinterpret_cast<const void*>(1);
        EXPECT_EQ(ReadD3D9ConstantTable(code.data(), c.Size, &first), c.Expected) << c.Size << " " << c.Count;
        if (c.Expected > 0) {
            EXPECT_EQ(first, code.data() + 40);
        } else if (!(c.Size == 40 && c.Comment)) {
            // A refused table must hand back null. The 40-byte table with a comment block is left
            // out of this check: it also returns 0, but because it is empty, and its pointer is
            // not pinned down here.
            EXPECT_EQ(first, nullptr) << c.Size;
        }
    }
}

// At 16 bits the colour flag chooses between texture indices 42 and 43 while the depth index stays
// 0. Both outputs start at -1, which no case expects, so an index left unwritten shows up.
TEST(D3D9ShadowMapFormat, SixteenBitsTakeDepthIndexZeroAndOthersTwo) {
    const struct {
        int Bits, Colour;
        int32_t Texture, Depth;
    } cases[] = {{16, 0, 42, 0}, {16, 1, 43, 0}, {24, 0, 44, 2}, {32, 1, 44, 2}};
    for (const auto& c : cases) {
        int32_t texture = -1, depth = -1;
        D3D9ShadowMapFormatIndices(c.Bits, c.Colour, &texture, &depth);
        EXPECT_EQ(texture, c.Texture) << c.Bits;
        EXPECT_EQ(depth, c.Depth) << c.Bits;
    }
}

class D3D9UserShaders : public D3D9Back {
protected:
    void SetUp() override {
        D3D9Back::SetUp();
        // An ASSERT or a skip in the base set-up returns only from that function, so without this
        // check the library would be started on a fixture that is not ready.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(StartGraphicsSystem(), 0);
        ASSERT_EQ(GraphicsApiType, 1);
    }
    int MakeGraph(int width, int height, int drawable) {
        GraphCreateParams params;
        InitGraphCreateParams(&params);
        params.drawable = drawable;
        return MakeGraphWithParams(&params, width, height, 0, 0, 0, 0, nullptr);
    }
    // Reads back the library's own record of the pixel constants. A register is four floats, 16
    // bytes, so component 1 of register 19 lies at byte 19 * 16 + 4 = 308. The bytes are copied
    // out because the record is indexed by byte and not by float.
    float PixelConstant(int reg, int component) {
        float v;
        std::memcpy(&v, &D3D9ShaderConstants.Records[3][0].Values[reg * 16 + component * 4], 4);
        return v;
    }
    // The same layout as PixelConstant, but from the vertex shader's record.
    float VertexConstant(int reg, int component) {
        float v;
        std::memcpy(&v, &D3D9ShaderConstants.Records[0][0].Values[reg * 16 + component * 4], 4);
        return v;
    }
};

TEST_F(D3D9UserShaders, ContainersMakeHandlesAndOtherCodeFailsWithItsLine) {
    const std::vector<uint8_t> container = PixelContainer();
    const int handle = CreatePixelShaderFromMemory(container.data(), int(container.size()));
    ASSERT_NE(handle, -1);
    ShaderHandleData* shader = GetShaderEntry(handle);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->kind, 1);
    ASSERT_NE(shader->code, nullptr);
    EXPECT_EQ(std::memcmp(shader->code, container.data(), container.size()), 0) << "a copy of the code";
    EXPECT_EQ(GetD3D9ShaderConstantCount(shader), 0);
    EXPECT_EQ(G_D3D9_SetPixelShaderByHandle(handle), 0);

    // A Direct3D 9 token stream: version 3.0, a comment block, the end.
    const uint32_t tokens[] = {0xFFFF0300u, 0x0002FFFEu, 0x42415443u, 0, 0x0000FFFFu};
    // The log keeps growing during a test, so its length is noted first and only the lines added
    // after it are counted.
    const size_t before = Log().size();
    EXPECT_EQ(CreatePixelShaderFromMemory(tokens, int(sizeof tokens)), -1);
    EXPECT_EQ(CountOf(Log().substr(before), "ピクセルシェーダーの作成に失敗しました"), 1);
    // A container cut short never reaches the device.
    EXPECT_EQ(CreatePixelShaderFromMemory(container.data(), int(container.size()) - 8), -1);

    // Kind 2 does not exist here: its line, the caller's code freed, -1.
    const int spare = CreateHandle(HANDLEKIND_SHADER, 0, -1);
    ASSERT_NE(spare, -1);
    // The call below takes over the code and frees it even when it fails, so it gets a block of
    // its own from the library's allocator; the vector's memory could not be given away.
    void* code = ALLOC_TAGGED(container.size());
    std::memcpy(code, container.data(), container.size());
    const size_t before2 = Log().size();
    EXPECT_EQ(G_D3D9_CreateShader(spare, 2, code, int(container.size()), 1, 0), -1);
    EXPECT_EQ(CountOf(Log().substr(before2), "対応していないタイプのシェーダーを作成しようとしました"), 1);
    DestroyHandle(spare);
}

// The adapter's shader versions for the model level.
uint32_t levelVertex = 0, levelPixel = 0;
// The versions come from the two variables above, so a test can change the adapter between cases
// while the hook stays installed.
void LevelCaps(D3DCAPS9* caps) {
    caps->VertexShaderVersion = levelVertex;
    caps->PixelShaderVersion = levelPixel;
}

// The level is decided by the pair: pixel 2.0 holds a 3.0 vertex shader down to 200, yet vertex
// 1.1 beside pixel 2.0 still reaches 200. With pixel 1.4 the level is 0.
TEST_F(D3D9UserShaders, ModelLevelFollowsBothShaderVersions) {
    const struct {
        uint32_t Vertex, Pixel;
        int Level;
    } cases[] = {
        {D3DVS_VERSION(3, 0), D3DPS_VERSION(3, 0), 300},
        {D3DVS_VERSION(3, 0), D3DPS_VERSION(2, 0), 200},
        {D3DVS_VERSION(1, 1), D3DPS_VERSION(2, 0), 200},
        {D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 4), 0},
    };
    SetD3D9CapsHook(LevelCaps);
    for (const auto& c : cases) {
        levelVertex = c.Vertex, levelPixel = c.Pixel;
        EXPECT_EQ(GetShaderModelLevel(), c.Level) << std::hex << c.Vertex << " " << c.Pixel;
    }
    // With a display chosen the level is its adapter's: here the second
    // adapter stops at pixel shader 2.0.
    SetD3D9CapsHook([](D3DCAPS9* caps) {
        caps->VertexShaderVersion = D3DVS_VERSION(3, 0);
        caps->PixelShaderVersion = caps->AdapterOrdinal == 1 ? D3DPS_VERSION(2, 0) : D3DPS_VERSION(3, 0);
    });
    UseDisplayNow(320, 240, 32);
    // The second display is a copy of the first, placed directly to its right and no longer
    // primary, so the two differ in their adapter's pixel shader version as the hook reports it.
    environment.Displays.push_back(environment.Displays[0]);
    environment.Displays[1].Primary = false;
    environment.Displays[1].Bounds = {320, 0, 640, 240};
    Screen.displayChosen = 1;
    for (int display : {1, 0}) {
        Screen.chosenDisplay = display;
        EXPECT_EQ(GetShaderModelLevel(), display == 1 ? 200 : 300) << "display " << display;
    }
    Screen.displayChosen = 0;
    EXPECT_EQ(GetShaderModelLevel(), 300) << "no display chosen";
    SetD3D9CapsHook(nullptr);
    GraphicsSystem.shadersUsable = 0;
    EXPECT_EQ(GetShaderModelLevel(), 0) << "without programmable shaders";
    // The flag is global state of the library, so it is put back for whatever runs next.
    GraphicsSystem.shadersUsable = 1;
}

TEST_F(D3D9UserShaders, EmptyShadowMapSlotsWriteTheirValues) {
    for (int& slot : GraphicsDrawState.shadowMaps) slot = 0;
    ASSERT_EQ(G_D3D9_SetShadowMapParams(), 0);
    // The rows are pixel registers c18 to c21. An empty slot's pair is 1 and then 0, and it moves
    // one component to the right with each slot: c18.x and c18.y, then c19.y and c19.z, then c20.z
    // and c20.w.
    const float expected[4][4] = {{1, 0, 1, 1}, {1, 1, 0, 1}, {1, 1, 1, 0}, {1, 1, 1, 0}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(PixelConstant(18 + r, c), expected[r][c]) << "c" << 18 + r << "." << c;

    ASSERT_EQ(G_D3D9_SetShadowMapMatrices(), 0);
    // Twelve registers hold three matrices of four registers each, so slot 1 starts at c48.
    // Without a map every register is 0, 0, 0, -1.
    for (int r = 44; r < 56; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(VertexConstant(r, c), c == 3 ? -1.0f : 0.0f) << "c" << r;

    // A live map in slot 1 gives its depth parameters and its transposed
    // view-projection matrix.
    const int map = CreateHandle(HANDLEKIND_SHADOWMAP, 0, -1);
    ASSERT_NE(map, -1);
    auto* m = GetShadowMapEntry(map);
    m->params[0] = 0.25f, m->params[1] = 0.5f;
    // All sixteen elements differ, so a wrong row or column cannot pass by chance.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m->viewProjection.m[i][j] = float(i * 4 + j);
    GraphicsDrawState.shadowMaps[1] = map;
    G_D3D9_SetShadowMapParams();
    G_D3D9_SetShadowMapMatrices();
    EXPECT_EQ(PixelConstant(19, 1), 0.25f);
    EXPECT_EQ(PixelConstant(19, 2), 0.5f);
    EXPECT_EQ(PixelConstant(18, 0), 1.0f) << "slot 0 stays empty";
    // Element [i][j] is i * 4 + j, so c48.y must be element [1][0] = 4 and c49.x element [0][1] =
    // 1. Without the transposition the two values would be exchanged.
    EXPECT_EQ(VertexConstant(48, 1), 4.0f) << "row 0 holds column 0";
    EXPECT_EQ(VertexConstant(49, 0), 1.0f);
    // The slot is emptied before the handle is destroyed, so the draw state never names a map that
    // is gone.
    GraphicsDrawState.shadowMaps[1] = 0;
    DestroyHandle(map);
}

// The draw's settings are gathered from global draw state, so each half sets that state, runs the
// preparation and inspects the record it left. The last two arguments go from 0 to 1 together
// between the halves, and the constants' use mask and the vertex format change with them.
TEST_F(D3D9UserShaders, PreparationTakesItsRecordFromTheDrawState) {
    for (int& stage : GraphicsDrawState.textureStages) stage = 0;
    GraphicsDrawState.alphaTestMode = -1;
    G_D3D9_PrepareUserShaderDraw(0, -1, 0, 0);
    const UserDrawSetting& u = GetLastD3D9UserDrawSetting();
    EXPECT_EQ(u.StageCount, 0) << "every stage unbound";
    EXPECT_EQ(u.AlphaTestEnable, 1);
    // An alpha test mode of -1 does not switch the test off: it becomes "greater than 0", which
    // drops only pixels whose alpha is 0.
    EXPECT_EQ(u.AlphaFunc, int(D3DCMP_GREATER));
    EXPECT_EQ(u.AlphaRef, 0);
    EXPECT_EQ(u.TextureFactor, -1);
    EXPECT_EQ(D3D9ShaderConstants.UseMask, 9u);
    EXPECT_EQ(D3D9State.Fvf, 0x2D2u);
    EXPECT_EQ(D3D9Draw.LastPrepareFlags & 0x7500u, 0x7500u);

    const int graph = MakeGraph(16, 16, 0);
    ASSERT_NE(graph, -1);
    GraphicsDrawState.textureStages[2] = graph;
    GraphicsDrawState.alphaTestMode = D3DCMP_LESS;
    GraphicsDrawState.alphaTestRef = 77;
    G_D3D9_PrepareUserShaderDraw(0, -1, 1, 1);
    // The count is the highest bound stage plus one, so a graph on stage 2 alone gives 3 although
    // stages 0 and 1 are empty.
    EXPECT_EQ(GetLastD3D9UserDrawSetting().StageCount, 3);
    EXPECT_EQ(GetLastD3D9UserDrawSetting().Stages[2].Texture, graph);
    EXPECT_EQ(GetLastD3D9UserDrawSetting().AlphaFunc, int(D3DCMP_LESS));
    EXPECT_EQ(GetLastD3D9UserDrawSetting().AlphaRef, 77);
    EXPECT_EQ(D3D9ShaderConstants.UseMask, 3u);
    EXPECT_EQ(D3D9State.Fvf, 0x2C4u);
    GraphicsDrawState.textureStages[2] = 0;
    GraphicsDrawState.alphaTestMode = -1;
}

// Four floats, a 32-bit colour and two floats make 28 bytes without padding. The draw call reads
// and writes the caller's vertices in this layout, so the order and size of the fields must stay.
struct Vertex28 {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// In quad mode the call writes the graph's texture coordinates into the caller's own list, six
// vertices to a quad, which is why the list is read after each draw.
TEST_F(D3D9UserShaders, QuadModeFillsWholeQuadsAndFlipsSwapTheEdges) {
    const int graph = MakeGraph(16, 16, 0);
    ASSERT_NE(graph, -1);
    GraphHandleData* g = GetGraphEntry(graph);
    const GraphDrawPiece& piece = g->pieces[0];
    const float uL = piece.vertices[0].u, vT = piece.vertices[0].v;
    const float uR = piece.vertices[3].u, vB = piece.vertices[3].v;
    // With equal edges a flipped quad would look the same as an unflipped one and the checks below
    // would prove nothing.
    ASSERT_NE(uL, uR);
    ASSERT_NE(vT, vB);

    std::vector<Vertex28> list(13);
    // No texture edge is expected at -7, so a vertex still holding it was not touched by the call.
    for (Vertex28& v : list) v = {0, 0, 0, 1, 0xFFFFFFFFu, -7.0f, -7.0f};
    EXPECT_EQ(G_D3D9_DrawUserVertexList(list.data(), 13, D3DPT_TRIANGLELIST, g, 0, 1, 0, 0, 0, 0, 0), 0);
    // The corners run top left, top right, bottom left, then bottom right, bottom left, top right.
    // Vertex 9, for example, is 9 % 6 = 3, the bottom right corner of the second quad.
    const float us[6] = {uL, uR, uL, uR, uL, uR}, vs[6] = {vT, vT, vB, vB, vB, vT};
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(list[k].u, us[k % 6]) << k;
        EXPECT_EQ(list[k].v, vs[k % 6]) << k;
    }
    EXPECT_EQ(list[12].u, -7.0f) << "the thirteenth vertex is left as given";
    EXPECT_EQ(list[12].v, -7.0f);

    // With both flips set, vertex 0 takes the bottom right corner and vertex 3 the top left, the
    // reverse of the first call.
    EXPECT_EQ(G_D3D9_DrawUserVertexList(list.data(), 6, D3DPT_TRIANGLELIST, g, 0, 1, 0, 1, 1, 0, 0), 0);
    EXPECT_EQ(list[0].u, uR);
    EXPECT_EQ(list[0].v, vB);
    EXPECT_EQ(list[3].u, uL);
    EXPECT_EQ(list[3].v, vT);

    // An unknown shadow-map handle leaves the texture as it is and still draws.
    const int drawsBefore = GraphicsDrawCallCount;
    EXPECT_EQ(G_D3D9_DrawUserVertexList(list.data(), 6, D3DPT_TRIANGLELIST, nullptr, 0, 0, 0, 0, 0, 0, 12345), 0);
    EXPECT_EQ(GraphicsDrawCallCount, drawsBefore + 1);
}

}  // namespace
