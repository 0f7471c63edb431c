// The Direct3D 9 side of the filter frame: the pass plan on an adapter
// without pixel shader model 2, the draw state saved around an operation,
// the work textures, and a missing filter shader.
#include "RendererFixture.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Filter.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Platform/ShaderContainer.h"
#include "tests/system/HeldLoaderThreads.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace D3D9DrawTest {
namespace {

using namespace VoDov;
using namespace Platform;

constexpr int W = 160, H = 120;

std::string ReadLog() {
    StartLogFile();
    std::ifstream in("Log.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

GraphFilterOperation Operation(int code, int source, int destination, int width, int height) {
    GraphFilterOperation op{};
    op.frameSwitch = 1;
    op.code = code;
    op.source = source;
    op.destination = destination;
    op.blendGraph = -1;
    op.x2 = width;
    op.y2 = height;
    op.divisor = 1;
    return op;
}

// A pixel shader that writes the inverse of its first texture: its code.
std::vector<uint8_t> InvertingShaderCode() {
    ShaderContainer c;
    c.Stage = ShaderStage::Pixel;
    c.Flavour = 9;
    c.Text =
        "layout(binding = 0) uniform sampler2D source;\n"
        "layout(location = 2) in vec4 vTexture[8];\n"
        "void main() { vec4 t = texture(source, vTexture[0].xy); oC0 = vec4(1.0 - t.rgb, 1.0); }";
    std::vector<uint8_t> code = WriteShaderContainer(c);
    code.resize((code.size() + 3) / 4 * 4);
    return code;
}

class D3D9FilterFrame : public RendererFixture {
protected:
    void SetUp() override {
        RendererFixture::SetUp();
        std::memset(D3D9FilterWorkGraphs, 0xFF, sizeof D3D9FilterWorkGraphs);
    }
    // One pass of `shader` from the 16 x 8 top-left of a graph filled with
    // (200, 40, 10) to (20, 10) of one filled with (1, 2, 3), which is then
    // drawn at (0, 0): the screen; `op` receives the pass's operation.
    std::vector<uint32_t> DrawPassAndRead(int shader, GraphFilterOperation* op) {
        const int from = CreateDrawableGraph(64, 32, 0);
        const int to = CreateDrawableGraph(64, 32, 0);
        EXPECT_GT(from, 0);
        EXPECT_GT(to, 0);
        EXPECT_EQ(SetDrawTargetScreen(from), 0);
        SetDrawClipRect(0, 0, 64, 32);
        DrawFilledRect(0, 0, 64, 32, MakeScreenColorValue(200, 40, 10));
        EXPECT_EQ(SetDrawTargetScreen(to), 0);
        SetDrawClipRect(0, 0, 64, 32);
        DrawFilledRect(0, 0, 64, 32, MakeScreenColorValue(1, 2, 3));
        EXPECT_EQ(SetDrawTargetScreen(-2), 0);
        SetDrawClipRect(0, 0, W, H);
        *op = Operation(static_cast<int>(GraphFilterType::Invert), from, to, 16, 8);
        op->destX = 20;
        op->destY = 10;
        GFilter_D3D9_PushDrawParam(&D3D9FilterSaved, 0);
        GraphicsDrawState.userPixelShader = shader;
        EXPECT_EQ(GFilter_D3D9_DrawPass(op, 1, nullptr), 0);
        GraphicsDrawState.userPixelShader = -1;
        GFilter_D3D9_PopDrawParam(&D3D9FilterSaved);
        DrawFilledRect(0, 0, W, H, 0);
        DrawGraphAt(0, 0, to, 0);
        return ReadScreen(W, H);
    }
};

// Pixel shader model below 2.0 (the stage-only adapter): one pass whatever
// the code, and the pass writes into the destination itself.
TEST_F(D3D9FilterFrame, WithoutShaderModelTwoOnePassWritesTheDestination) {
    if (!Start(Renderer::Direct3D9Stages, 32, W, H)) GTEST_SKIP() << "no Direct3D 9";
    ASSERT_EQ(GraphicsSystem.shadersUsable, 0);
    const int graph = CreateDrawableGraph(64, 32, 1);
    ASSERT_GT(graph, 0);
    GraphFilterOperation op = Operation(static_cast<int>(GraphFilterType::Gauss), graph, graph, 64, 32);
    GraphFilterParams params{};
    ASSERT_EQ(BeginGraphFilterFrame(&op, &params), 0);
    EXPECT_EQ(op.passCount, 1);
    EXPECT_EQ(op.workTargetFlag, 1);
    int source = graph, destination = -1;
    ASSERT_EQ(SetupGraphFilterPass(&op, &source, &destination), 0);
    EXPECT_EQ(destination, graph);
    EXPECT_EQ(source, graph);
    EXPECT_EQ(EndGraphFilterFrame(), 0);
}

TEST_F(D3D9FilterFrame, PlansByCode) {
    GraphFilterShaders.shaders[0] = 77;
    if (!Start(Renderer::Direct3D9, 32, W, H)) GTEST_SKIP() << "no Direct3D 9";
    EXPECT_EQ(GraphFilterShaders.shaders[0], -1) << "device creation forgets the filter shaders";
    const int graph = CreateDrawableGraph(64, 32, 1);
    ASSERT_GT(graph, 0);
    struct Case {
        int blend, code, hsbMode, passes;
    } cases[] = {{0, 1, 0, 2}, {0, 5, 0, 2}, {0, 5, 1, 1}, {0, 23, 0, 2}, {0, 0, 0, 1}, {0, 6, 0, 1}, {1, 1, 0, 1}};
    for (const Case& c : cases) {
        GraphFilterOperation op = Operation(c.code, graph, graph, 64, 32);
        op.blendFlag = c.blend;
        GraphFilterParams params{};
        params.hsbMode = c.hsbMode;
        ASSERT_EQ(BeginGraphFilterFrame(&op, &params), 0);
        EXPECT_EQ(op.passCount, c.passes) << c.blend << " " << c.code << " " << c.hsbMode;
        EXPECT_EQ(op.workTargetFlag, 1);
        EXPECT_EQ(EndGraphFilterFrame(), 0);
    }
}

// The push changes the draw state for the passes; the pop puts back all
// saved values and the viewport.
TEST_F(D3D9FilterFrame, PushAndPopLeaveTheSavedValuesAndTheViewport) {
    if (!Start(Renderer::Direct3D9, 32, W, H)) GTEST_SKIP() << "no Direct3D 9";
    const int slot1 = CreateDrawableGraph(W, H, 1);
    ASSERT_GT(slot1, 0);
    SetDrawClipRect(10, 20, 150, 100);
    SetDrawBlendState(1, 100);
    SetAlphaTestMode(3, 50);
    SetDepthTestEnabled(1);
    SetDrawSamplingMode(2);
    SetFogEnabled(1);
    SetLightingEnabled(1);
    ASSERT_EQ(SetRenderTargetSlot(1, slot1, 0, 0), 0);
    IDirect3DSurface9* targets[8];
    std::memcpy(targets, D3D9State.RenderTargets, sizeof targets);
    ASSERT_NE(targets[1], nullptr);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(D3D9_GetDepthStencilSurface(&depth), S_OK);
    ASSERT_NE(depth, nullptr);
    D3D9_ReleaseQueued(depth, 0);
    const DrawState before = GraphicsDrawState;
    const D3DVIEWPORT9 viewport = D3D9State.Viewport;

    D3D9FilterSavedState saved{};
    GFilter_D3D9_PushDrawParam(&saved, 0);
    EXPECT_EQ(GraphicsDrawState.blendMode, 14);
    EXPECT_EQ(GraphicsDrawState.blendParam, 255);
    EXPECT_EQ(GraphicsDrawState.alphaTestMode, 8);
    EXPECT_EQ(GraphicsDrawState.alphaTestRef, 0);
    EXPECT_EQ(GraphicsDrawState.depthTest, 0);
    EXPECT_EQ(GraphicsDrawState.samplingMode, 1);
    EXPECT_EQ(GraphicsDrawState.fogEnabled, 0);
    EXPECT_EQ(GraphicsDrawState.lightingDisabled, 1);
    EXPECT_EQ(D3D9State.RenderTargets[1], nullptr);
    IDirect3DSurface9* none = nullptr;
    D3D9_GetDepthStencilSurface(&none);
    EXPECT_EQ(none, nullptr);
    if (none != nullptr) D3D9_ReleaseQueued(none, 0);
    // A pass moves the viewport.
    G_D3D9_State_SetViewportRect(0, 0, 8, 8);

    EXPECT_EQ(GFilter_D3D9_PopDrawParam(&saved), 0);
    const DrawState& after = GraphicsDrawState;
    EXPECT_EQ(after.blendMode, before.blendMode);
    EXPECT_EQ(after.blendParam, before.blendParam);
    EXPECT_EQ(after.alphaTestMode, before.alphaTestMode);
    EXPECT_EQ(after.alphaTestRef, before.alphaTestRef);
    EXPECT_EQ(after.depthTest, before.depthTest);
    EXPECT_EQ(after.samplingMode, before.samplingMode);
    EXPECT_EQ(after.fogEnabled, before.fogEnabled);
    EXPECT_EQ(after.lightingDisabled, before.lightingDisabled);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(D3D9State.RenderTargets[i], targets[i]) << i;
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(D3D9_GetDepthStencilSurface(&back), S_OK);
    EXPECT_EQ(back, depth);
    if (back != nullptr) D3D9_ReleaseQueued(back, 0);
    EXPECT_EQ(D3D9State.Viewport.X, viewport.X);
    EXPECT_EQ(D3D9State.Viewport.Y, viewport.Y);
    EXPECT_EQ(D3D9State.Viewport.Width, viewport.Width);
    EXPECT_EQ(D3D9State.Viewport.Height, viewport.Height);
    SetRenderTargetSlot(1, -1, 0, 0);
}

TEST_F(D3D9FilterFrame, WorkTexturesRoundUpAreReusedAndMadeAgainAfterDeletion) {
    if (!Start(Renderer::Direct3D9, 32, W, H)) GTEST_SKIP() << "no Direct3D 9";
    const int work = GFilter_D3D9_GetWorkTexture(0, 8, 300, 200, 0);
    ASSERT_GT(work, 0);
    GraphHandleData* g = GetGraphEntry(work);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->width, 512);
    EXPECT_EQ(g->height, 256);
    EXPECT_EQ(GFilter_D3D9_GetWorkTexture(0, 8, 300, 200, 0), work);
    EXPECT_EQ(GFilter_D3D9_GetWorkTexture(0, 8, 260, 129, 0), work);
    const int other = GFilter_D3D9_GetWorkTexture(0, 8, 300, 200, 1);
    EXPECT_GT(other, 0);
    EXPECT_NE(other, work);
    ASSERT_EQ(DeleteGraphHandle(work), 0);
    EXPECT_EQ(D3D9FilterWorkGraphs[0][0][9][8][0], -1);
    const int again = GFilter_D3D9_GetWorkTexture(0, 8, 300, 200, 0);
    EXPECT_GT(again, 0);
    EXPECT_NE(GetGraphEntry(again), nullptr);
    // Past the table no work texture is made.
    EXPECT_EQ(GFilter_D3D9_GetWorkTexture(0, 8, 131073, 4, 0), -1);
}

// A filter shader that cannot be made (here: the shader store taken away):
// the side logs the file's name and fails, and the frame copies nothing
// into the graph.
TEST_F(D3D9FilterFrame, AMissingShaderIsLoggedAndNothingIsCopied) {
    if (!Start(Renderer::Direct3D9, 32, W, H)) GTEST_SKIP() << "no Direct3D 9";
    const int graph = CreateDrawableGraph(64, 32, 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(SetDrawTargetScreen(graph), 0);
    SetDrawClipRect(0, 0, 64, 32);
    DrawFilledRect(0, 0, 64, 32, MakeScreenColorValue(200, 40, 10));
    ASSERT_EQ(SetDrawTargetScreen(-2), 0);
    SetDrawClipRect(0, 0, W, H);
    const size_t start = ReadLog().size();
    // The dispatcher's own result does not carry the pass's failure.
    const int32_t ready = D3D9Shaders.Ready;
    D3D9Shaders.Ready = 0;
    ApplyGraphFilter(graph, static_cast<int>(GraphFilterType::Invert), {0});
    D3D9Shaders.Ready = ready;
    const std::string log = ReadLog().substr(start);
    EXPECT_NE(log.find("フィルター用シェーダーの作成に失敗しました Invert.pso"), std::string::npos) << log;
    DrawFilledRect(0, 0, W, H, 0);
    DrawGraphAt(0, 0, graph, 0);
    const std::vector<uint32_t> screen = ReadScreen(W, H);
    EXPECT_EQ(screen[10 * W + 10], 0xC8280Au);
}

// An inverting test shader through the pass draw: the source rectangle
// lands at the destination position, and nothing else of the destination
// changes.
TEST_F(D3D9FilterFrame, APassDrawsTheSourceRectangleThroughTheShaderAtTheDestination) {
    if (!Start(Renderer::Direct3D9, 32, W, H)) GTEST_SKIP() << "no Direct3D 9";
    const std::vector<uint8_t> code = InvertingShaderCode();
    const int shader = CreatePixelShaderFromMemory(code.data(), int(code.size()));
    ASSERT_GT(shader, 0);
    GraphFilterOperation op{};
    const std::vector<uint32_t> screen = DrawPassAndRead(shader, &op);
    ASSERT_EQ(screen.size(), size_t(W * H));
    EXPECT_EQ(screen[10 * W + 20], 0x37D7F5u);
    EXPECT_EQ(screen[17 * W + 35], 0x37D7F5u);
    EXPECT_EQ(screen[18 * W + 35], 0x010203u);
    EXPECT_EQ(screen[10 * W + 36], 0x010203u);
    EXPECT_EQ(screen[9 * W + 20], 0x010203u);
    EXPECT_EQ(screen[10 * W + 19], 0x010203u);
    // An invalid source is refused.
    op.source = 12345;
    EXPECT_EQ(GFilter_D3D9_DrawPass(&op, 1, nullptr), -1);
}

// With the asynchronous flag a loader job makes the shader from its own copy
// of the code: the handle reports loading while the loader threads are busy,
// and once the job has run the shader draws. Code cut short takes its handle
// away.
TEST_F(D3D9FilterFrame, AnAsynchronousShaderIsALoaderJobThatDraws) {
    if (!Start(Renderer::Direct3D9, 32, W, H)) GTEST_SKIP() << "no Direct3D 9";
    ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartASyncLoadThreads(2), 0);
    HeldLoaderThreads::HoldAll();
    std::vector<uint8_t> code = InvertingShaderCode();
    SetAsyncLoadEnabled(1);
    const int shader = CreatePixelShaderFromMemory(code.data(), int(code.size()));
    const int cut = CreatePixelShaderFromMemory(code.data(), int(code.size()) - 8);
    SetAsyncLoadEnabled(0);
    code.assign(code.size(), 0);
    for (int handle : {shader, cut}) {
        ASSERT_GT(handle, 0);
        EXPECT_EQ(IsHandleASyncLoading(handle), 1);
    }
    HeldLoaderThreads::Release();

    GraphFilterOperation op{};
    const std::vector<uint32_t> screen = DrawPassAndRead(shader, &op);
    ASSERT_EQ(screen.size(), size_t(W * H));
    EXPECT_EQ(screen[10 * W + 20], 0x37D7F5u);
    EXPECT_EQ(screen[18 * W + 35], 0x010203u);
    EXPECT_EQ(GetShaderEntry(cut), nullptr);
    StopASyncLoadThreads();
    StopASyncLoad();
}

}  // namespace
}  // namespace D3D9DrawTest
