// The single cases of the graphics-processor filters on Direct3D 9: shader
// choice, the two hue passes, where passes write, resampling, the level
// mend, the channel-mix names and store, the constant registers of layer 1
// and the user shader selection a filter leaves as it found it.
#include "FilterSupport.h"
#include "RendererFixture.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Filter.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Filter.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9ShaderConst.h"
#include "Source/Platform/D3D9.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace GpuFilterTest {
namespace {

using namespace VoDov;
using D3D9DrawTest::Renderer;

std::string LogText() {
    StartLogFile();
    std::ifstream in("Log.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Slots of the Direct3D 9 half of the filter table (the order of its names).
constexpr int Gauss8Slot = 1, Gauss16Slot = 2, Gauss32Slot = 3;
constexpr int HsbToHsbSlot = 17, HsbToRgbSlot = 19, HsbLockSlot = 21;
constexpr int MixNamedSlots = 77, MixStoreSlots = 109;

class GpuFilterD3D9Cases : public D3D9DrawTest::RendererFixture {
protected:
    void SetUp() override {
        RendererFixture::SetUp();
        if (IsSkipped()) return;
        if (!Start(Renderer::Direct3D9)) GTEST_SKIP() << "no Direct3D 9 with shaders";
        ResetFilterShaderHandles();
        logStart = LogText().size();
    }
    static int Loaded(int slot) { return GraphFilterShaders.shaders[slot]; }
    static uint32_t At(const std::vector<uint32_t>& pixels, int width, int x, int y) {
        return pixels[size_t(y) * width + x];
    }
    // Layer 1 of the pixel float registers as the last side wrote it.
    static const float* LayerOne() {
        return reinterpret_cast<const float*>(D3D9ShaderConstants.Records[3][1].Values);
    }
    std::string NewLog() const { return LogText().substr(logStart); }
    size_t logStart = 0;
};

TEST_F(GpuFilterD3D9Cases, PixelWidthTwelveUsesTheSixteenPixelGauss) {
    const int graph = UploadGraph(33, 17, 5);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(ApplyGraphFilter(graph, 1, {12, 200}), 0);
    EXPECT_EQ(Loaded(Gauss8Slot), -1);
    EXPECT_NE(Loaded(Gauss16Slot), -1);
    EXPECT_EQ(Loaded(Gauss32Slot), -1);
    // The second pass's offsets run down the texture (64 high), one per register.
    EXPECT_EQ(LayerOne()[0], 64.0f);
    EXPECT_EQ(LayerOne()[4 * 6 + 0], 0.0f);
    EXPECT_EQ(LayerOne()[4 * 6 + 1], 1.5f / 32.0f);
    ResetFilterShaderHandles();
    ASSERT_EQ(ApplyGraphFilter(graph, 1, {3, 200}), 0);
    EXPECT_NE(Loaded(Gauss8Slot), -1) << "any other count takes the 8-pixel shader";
}

// Mode 0 is two passes on Direct3D 9 (to hue, saturation and brightness and
// back) and one on Direct3D 11, with the same constants; mode 1 is one pass.
TEST_F(GpuFilterD3D9Cases, HueModeZeroIsTwoPassesHereAndOneOnDirect3D11WithTheSameConstants) {
    GraphFilterParams params{};
    GraphFilterOperation op{};
    op.code = 5;
    op.blendGraph = -1;
    params.hsbMode = 0;
    ASSERT_EQ(GFilter_D3D9_Begin(&op, &params), 0);
    EXPECT_EQ(op.passCount, 2);
    GFilter_D3D9_End();
    params.hsbMode = 1;
    ASSERT_EQ(GFilter_D3D9_Begin(&op, &params), 0);
    EXPECT_EQ(op.passCount, 1);
    GFilter_D3D9_End();
    GraphFilterOperation op11{};
    op11.code = 5;
    ASSERT_EQ(GFilter_D3D11_Begin(&op11), 0);
    EXPECT_EQ(op11.passCount, 1);

    const std::vector<GraphFilterArg> args = {0, 60, 51, -20};
    int graph = UploadGraph(21, 13, 8);
    ASSERT_GE(graph, 0);
    const int draws = GraphicsDrawCallCount;
    ASSERT_EQ(ApplyGraphFilter(graph, 5, GraphFilterArgs(args.data(), int(args.size()))), 0);
    EXPECT_EQ(GraphicsDrawCallCount - draws, 2) << "two pass draws";
    EXPECT_NE(Loaded(HsbToHsbSlot), -1);
    EXPECT_NE(Loaded(HsbToRgbSlot), -1);
    EXPECT_EQ(Loaded(HsbLockSlot), -1);
    float nine[12];
    std::memcpy(nine, LayerOne(), sizeof nine);

    ASSERT_TRUE(Start(Renderer::Direct3D11));
    graph = UploadGraph(21, 13, 8);
    ASSERT_EQ(ApplyGraphFilter(graph, 5, GraphFilterArgs(args.data(), int(args.size()))), 0);
    const float* eleven = static_cast<const float*>(D3D11DeviceState.pixelModelConstants->data);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(nine[i], eleven[i]) << "float " << i;
}

TEST_F(GpuFilterD3D9Cases, DownScaleByFourWritesAQuarterAtTheDestination) {
    ExpectDownScaleByFourWritesAQuarterAtTheDestination();
    // One register per sample: (-1, -1), (1, -1), (-1, 1), (1, 1) texels.
    EXPECT_EQ(LayerOne()[0], -1.0f / 256.0f);
    EXPECT_EQ(LayerOne()[4 * 3 + 1], 1.0f / 256.0f);
}

TEST_F(GpuFilterD3D9Cases, ChannelMixOfBlendColoursAndSourceAlphaLoadsTheNamedShader) {
    const int source = UploadGraph(9, 7, 1), blend = UploadGraph(9, 7, 2), target = CreateDrawableGraph(9, 7, 1);
    ASSERT_EQ(RunGraphFilterOrBlend(1, source, blend, target, 255, 1, 0, 0, 9, 7, 0, 0, 1, 0, 0, 0, 0, 0, {4, 5, 6, 3}),
              0);
    EXPECT_NE(Loaded(MixNamedSlots + 3 * 2), -1) << "RGBAMix_SRSGSBBA.pso in its (A, p) cell";
    EXPECT_EQ(NewLog().find("RGBAMixS"), std::string::npos);
    // c0 the ratio, c1 the final selectors (images swapped).
    EXPECT_EQ(LayerOne()[0], 1.0f);
    EXPECT_EQ(LayerOne()[4], 0.5f);
    EXPECT_EQ(LayerOne()[7], 7.5f);
    ExpectBlendColoursWithSourceAlpha(ReadGraph(target), 1, 2, 9, 7);
    // A source-only mix comes from the store, at p + 2 (A + 4 (B + 4 (G + 4 R))).
    ASSERT_EQ(RunGraphFilterOrBlend(1, source, blend, target, 255, 18, 0, 0, 9, 7, 0, 0, 1, 0, 0, 0, 0, 0, {2, 1, 0, 3}),
              0);
    EXPECT_NE(Loaded(MixStoreSlots + 1 + 2 * (3 + 4 * (0 + 4 * (1 + 4 * 2)))), -1);
}

TEST_F(GpuFilterD3D9Cases, LevelWithAnEmptyInputRangeSendsTheLargestFloat) {
    const int graph = UploadGraph(5, 5, 3);
    ASSERT_EQ(ApplyGraphFilter(graph, 7, {100, 100, 100, 0, 255}), 0);
    EXPECT_EQ(LayerOne()[1], std::numeric_limits<float>::max());
    ExpectLevelOfAnEmptyRangeSplitsAtItsMinimum(ReadGraph(graph), 5, 5);
}

TEST_F(GpuFilterD3D9Cases, ResamplingFillsTheTopLeftWhateverTheDestination) {
    for (bool lanczos : {false, true})
        ExpectResamplingFillsTheTopLeftWhateverTheDestination(lanczos, [&](int source) {
            // c0 the source texture's size, c1 the step across the columns.
            const int width = GetGraphEntry(source)->image->tiles[0].textureWidth;
            EXPECT_EQ(LayerOne()[0], float(width));
            EXPECT_EQ(LayerOne()[4], (lanczos ? 1.0f : 2.0f) / float(width));
        });
}

// Direct3D 9 has no side for SSAO and the float colour scale: the codes
// report success and leave the image alone.
TEST_F(GpuFilterD3D9Cases, SsaoAndTheFloatColourScaleDoNothingAndSucceed) {
    const int graph = UploadGraph(8, 8, 4);
    ASSERT_GE(graph, 0);
    const std::vector<uint32_t> before = ReadGraph(graph);
    EXPECT_EQ(ApplyGraphFilter(graph, 20, {2.0, 2.0, 2.0, 1.0, 0.0, 0.0, 0.0, 0.0}), 0);
    EXPECT_EQ(ApplyGraphFilter(graph, 19, {graph, 6.0, 0.05, 1.0, 0.0, 0, 1.0}), 0);
    EXPECT_EQ(ReadGraph(graph), before);
}

// A side writes layer 1 from c0 with layers 0 and 1 active, and afterwards
// the registers are free again, the use mask and the user's shader
// selection are as they were.
TEST_F(GpuFilterD3D9Cases, ASideClearsItsRegistersAndRestoresTheUserSelection) {
    const int graph = UploadGraph(12, 9, 6), other = UploadGraph(12, 9, 7);
    ASSERT_GE(graph, 0);
    const uint32_t mask = D3D9ShaderConstants.UseMask;
    GraphicsDrawState.userVertexShader = 4321;
    GraphicsDrawState.userPixelShader = 1234;
    GraphicsDrawState.textureStages[0] = 77;
    GraphicsDrawState.textureStages[1] = other;
    ASSERT_EQ(ApplyGraphFilter(graph, 9, {other, 0}), 0);  // gradient map: a second image
    EXPECT_EQ(GraphicsDrawState.userVertexShader, 4321);
    EXPECT_EQ(GraphicsDrawState.userPixelShader, 1234);
    EXPECT_EQ(GraphicsDrawState.textureStages[0], 77);
    EXPECT_EQ(GraphicsDrawState.textureStages[1], other);
    EXPECT_EQ(D3D9ShaderConstants.UseMask, mask);
    // A side without a second image leaves the user's stage images alone too.
    ASSERT_EQ(ApplyGraphFilter(graph, 6, {}), 0);
    EXPECT_EQ(GraphicsDrawState.userPixelShader, 1234);
    EXPECT_EQ(GraphicsDrawState.textureStages[0], 77);
    EXPECT_EQ(GraphicsDrawState.textureStages[1], other);
    EXPECT_EQ(LayerOne()[0], 0.299f) << "c0 the luminance weights";
    EXPECT_EQ(LayerOne()[4], 12.0f) << "c1 the map's width";
    for (int reg = 0; reg < ShaderConstMaxRegisters; ++reg)
        ASSERT_EQ(D3D9ShaderConstants.UsedMarks[3][1][reg], 0) << "register " << reg << " left marked";
    EXPECT_EQ(D3D9ShaderConstants.Records[3][1].UsedRangeCount, 0);
    GraphicsDrawState.userVertexShader = GraphicsDrawState.userPixelShader = -1;
    GraphicsDrawState.textureStages[0] = GraphicsDrawState.textureStages[1] = 0;
}

// Every file of the Direct3D 9 filter archive and every entry of the
// Direct3D 9 channel-mix store is made into a shader and drawn with (so that
// it links).
TEST_F(GpuFilterD3D9Cases, EveryFilterShaderCompilesAndLinks) {
    Platform::SetD3D9ShaderCompileAtCreation(true);
    const int source = UploadGraph(6, 6, 1), blend = UploadGraph(6, 6, 2), target = CreateDrawableGraph(6, 6, 1);
    ASSERT_GE(target, 0);
    GraphFilterOperation op{};
    op.frameSwitch = 1;
    op.blendFlag = 1;
    op.source = source;
    op.blendGraph = blend;
    op.destination = target;
    op.x2 = 6, op.y2 = 6;
    op.divisor = 1;
    op.blendPositionFlag = 1;
    const char* const names[] = {"Mono.pso", "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso",
        "DownScaleX2.pso", "DownScaleX4.pso", "DownScaleX8.pso", "BrightClipLess.pso", "BrightClipLess_PMA.pso",
        "BrightClipFillLess.pso", "BrightClipFillLess_PMA.pso", "BrightClipGreater.pso", "BrightClipGreater_PMA.pso",
        "BrightClipFillGreater.pso", "BrightClipFillGreater_PMA.pso", "BrightnessScale.pso", "BrightnessScale_PMA.pso",
        "Hsb_RGB_TO_HSB.pso", "Hsb_RGB_TO_HSB_PMA.pso", "Hsb_HSB_TO_RGB.pso", "Hsb_HSB_TO_RGB_PMA.pso",
        "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso", "Invert.pso", "Invert_PMA.pso", "Level.pso", "Level_PMA.pso",
        "TwoColor.pso", "TwoColor_PMA.pso", "GradientMap.pso", "GradientMap_PMA.pso", "GradientMapRev.pso",
        "GradientMapRev_PMA.pso", "Replacement.pso", "Replacement_PMA.pso", "PremultipliedAlpha.pso",
        "InterpolatedAlpha.pso", "Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso", "Y2uv1ToRgb_RRA.pso",
        "Bicubic.pso", "Lanczos3.pso", "RGBAMix_Base.pso", "RGBAMix_Base_PMA.pso"};
    std::vector<std::string> all(std::begin(names), std::end(names));
    static const char* const blends[] = {"Normal", "Multiple", "Difference", "Add", "Screen", "Overlay", "Dodge",
        "Burn", "Darken", "Lighten", "SoftLight", "HardLight", "Exclusion", "Normal_AlphaCh", "Add_AlphaCh",
        "Multiple_AOnly"};
    const char* const letters[] = {"R", "G", "B", "A"};
    for (const char* suffix : {"", "_PMA"}) {
        for (const char* b : blends) all.push_back(std::string("BasBF_") + b + suffix + ".pso");
        for (const char* a : letters) {
            all.push_back(std::string("RGBAMix_SRSGSBB") + a + suffix + ".pso");
            for (int r = 0; r < 3; ++r)
                all.push_back(std::string("RGBAMix_S") + letters[r] + "S" + letters[r] + "S" + letters[r] + "B" + a +
                              suffix + ".pso");
        }
    }
    EXPECT_EQ(all.size(), 45u + 32u + 32u);
    GFilter_D3D9_PushDrawParam(&D3D9FilterSaved, 0);
    for (const std::string& name : all) {
        int32_t slot = -1;
        const int shader = GFilter_D3D9_ShaderInSlot(&slot, name.c_str());
        ASSERT_GE(shader, 0) << name;
        GraphicsDrawState.userPixelShader = shader;
        EXPECT_EQ(GFilter_D3D9_DrawPass(&op, 1, nullptr), 0) << name;
        DeleteHandle(shader);
    }
    for (int i = 0; i < 512; ++i) {
        ASSERT_NE(D3D9Shaders.MixCode[i], nullptr) << i;
        const int shader = CreateShaderHandle(1, D3D9Shaders.MixCode[i], D3D9Shaders.MixSize[i], 0, 0, nullptr);
        ASSERT_GE(shader, 0) << i;
        GraphicsDrawState.userPixelShader = shader;
        EXPECT_EQ(GFilter_D3D9_DrawPass(&op, 1, nullptr), 0) << i;
        DeleteHandle(shader);
    }
    GraphicsDrawState.userPixelShader = -1;
    GFilter_D3D9_PopDrawParam(&D3D9FilterSaved);
    Platform::SetD3D9ShaderCompileAtCreation(false);
    EXPECT_EQ(NewLog().find("失敗"), std::string::npos) << NewLog();
}

}  // namespace
}  // namespace GpuFilterTest
