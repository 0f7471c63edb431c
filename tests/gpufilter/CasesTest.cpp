// The single cases of the graphics-processor filters: shader choice, where
// passes write, resampling, the float colour scale, the level mend and the
// channel-mix store.
#include "FilterSupport.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Texture.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Filter.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Platform/D3D11.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace GpuFilterTest {
namespace {

using namespace VoDov;
using D3D11DrawTest::DrawFixture;

constexpr int Slots = 627;  // the Direct3D 11 half of the filter table

// Every test gets a fresh Direct3D 11 start and empty shader slots, runs filters through the
// public calls, and then looks at the slots, the constant buffer, the log or the pixels read back.
class GpuFilterCases : public DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        // A skip inside the base SetUp returns only from that function, so it has to be asked for
        // here before the renderer is started.
        if (IsSkipped()) return;
        ASSERT_TRUE(Start(true, 32, 160, 120));
        // After this a slot reads -1 until a filter call loads its shader, which is what lets
        // Loaded tell which shader a call chose.
        ResetFilterShaderHandles();
    }
    // Takes a slot counted from the start of the Direct3D 11 half; -1 means no shader has been
    // loaded there.
    static int Loaded(int slot) { return GraphFilterShaders.shaders[Slots + slot]; }
    // Pixels lie row by row without padding, so the width must be that of the graph that was read.
    // There is no range check.
    static uint32_t At(const std::vector<uint32_t>& pixels, int width, int x, int y) {
        return pixels[size_t(y) * width + x];
    }
};

TEST_F(GpuFilterCases, PixelWidthTwelveUsesTheSixteenPixelGauss) {
    const int graph = UploadGraph(33, 17, 5);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(ApplyGraphFilter(graph, 1, {12, 200}), 0);
    EXPECT_EQ(Loaded(0), -1);
    EXPECT_NE(Loaded(1), -1);
    EXPECT_EQ(Loaded(2), -1);
    // Emptied again so that the second call is judged by itself: whatever the first call loaded
    // can't satisfy the next check.
    ResetFilterShaderHandles();
    ASSERT_EQ(ApplyGraphFilter(graph, 1, {3, 200}), 0);
    EXPECT_NE(Loaded(0), -1) << "any other count takes the 8-pixel shader";
}

TEST_F(GpuFilterCases, DownScaleByFourWritesAQuarterAtTheDestination) {
    ExpectDownScaleByFourWritesAQuarterAtTheDestination();
}

TEST_F(GpuFilterCases, ChannelMixOfBlendColoursAndSourceAlphaLoadsTheNamedShader) {
    const int source = UploadGraph(9, 7, 1), blend = UploadGraph(9, 7, 2), target = CreateDrawableGraph(9, 7, 1);
    // The leading 1 asks for a blend rather than a filter, and the code 1 after the ratio 255 is
    // the channel mix. Selectors 0 to 3 name the source's red, green, blue and alpha and 4 to 7
    // those of the blend graph, so {4, 5, 6, 3} is blend colours with source alpha.
    ASSERT_EQ(RunGraphFilterOrBlend(1, source, blend, target, 255, 1, 0, 0, 9, 7, 0, 0, 1, 0, 0, 0, 0, 0, {4, 5, 6, 3}),
              0);
    // The named mixes start at slot 83 and lie in pairs, plain then premultiplied, one pair per
    // alpha letter R, G, B, A. Letter A is 3 and the plain form 0, giving 83 + 6 = 89.
    EXPECT_NE(Loaded(83 + 3 * 2), -1) << "RGBAMix_SRSGSBBA.pso in its (A, p) cell";
    // The file's name has an underscore after RGBAMix; the form without it must not turn up in the
    // log.
    EXPECT_EQ(Log().find("RGBAMixS"), std::string::npos);
    ExpectBlendColoursWithSourceAlpha(ReadGraph(target), 1, 2, 9, 7);
}

TEST_F(GpuFilterCases, LevelWithAnEmptyInputRangeSendsTheLargestFloat) {
    const int graph = UploadGraph(5, 5, 3);
    // Minimum and maximum are both 100, so the factor 1 / range has no finite value. The constant
    // that carries it, float 1, is expected to hold the largest float instead.
    ASSERT_EQ(ApplyGraphFilter(graph, 7, {100, 100, 100, 0, 255}), 0);
    const float* f = static_cast<const float*>(D3D11DeviceState.pixelModelConstants->data);
    EXPECT_EQ(f[1], std::numeric_limits<float>::max());
    // The limit: at or below the minimum L(0), above it L(255).
    ExpectLevelOfAnEmptyRangeSplitsAtItsMinimum(ReadGraph(graph), 5, 5);
}

TEST_F(GpuFilterCases, ResamplingFillsTheTopLeftWhateverTheDestination) {
    // The second argument is a hook for checks of one back end's constants, which the Direct3D 9
    // tests use; none is made here.
    for (bool lanczos : {false, true}) ExpectResamplingFillsTheTopLeftWhateverTheDestination(lanczos, nullptr);
}

TEST_F(GpuFilterCases, FloatColourScaleDoublesAQuarter) {
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.drawable = 1;
    params.drawableAlpha = 1;
    params.drawableFloat = 1;
    const int graph = MakeGraphWithParams(&params, 8, 8, 0, 0, 0, 0, nullptr);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(FillGraphWithColor(graph, 64, 64, 64, 255), 0);
    // The first four numbers scale red, green, blue and alpha. 64 / 255 is about 0.251, doubled
    // 0.502, which reads back as 128; alpha is multiplied by 1 and stays 255.
    ASSERT_EQ(ApplyGraphFilter(graph, 20, {2.0, 2.0, 2.0, 1.0, 0.0, 0.0, 0.0, 0.0}), 0);
    const std::vector<uint32_t> p = ReadGraph(graph);
    // Without the size check an empty read would let the loop below pass with nothing compared.
    ASSERT_EQ(p.size(), 64u);
    for (uint32_t v : p) {
        EXPECT_NEAR(int(v & 255), 128, 1);
        EXPECT_NEAR(int(v >> 24), 255, 1);
    }
}

// Every shader of the filter archive and every entry of the channel-mix
// store is made into a shader and drawn with (so that it links).
TEST_F(GpuFilterCases, EveryFilterShaderCompilesAndLinks) {
    Platform::SetD3D11CompileAtCreation(true);
    const int source = UploadGraph(6, 6, 1), blend = UploadGraph(6, 6, 2), target = CreateDrawableGraph(6, 6, 1);
    ASSERT_GE(target, 0);
    // The operation is filled by hand because the loops call the pass drawing directly, without
    // the steps that normally prepare it. Fields not set below stay zero.
    GraphFilterOperation op{};
    op.frameSwitch = 1;
    op.blendFlag = 1;
    op.source = source;
    op.blendGraph = blend;
    op.destination = target;
    op.x2 = 6, op.y2 = 6;
    op.divisor = 1;
    op.blendPositionFlag = 1;
    ArchiveRecord* archive = GetD3D11FilterArchive();
    ASSERT_NE(archive, nullptr);
    // Only the names without a regular pattern are spelled out, 47 of them; the blend and
    // channel-mix names are put together below.
    const char* const names[] = {"Mono.pso", "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso",
        "DownScaleX2.pso", "DownScaleX4.pso", "DownScaleX8.pso", "BrightClipLess.pso", "BrightClipLess_PMA.pso",
        "BrightClipFillLess.pso", "BrightClipFillLess_PMA.pso", "BrightClipGreater.pso", "BrightClipGreater_PMA.pso",
        "BrightClipFillGreater.pso", "BrightClipFillGreater_PMA.pso", "BrightnessScale.pso", "BrightnessScale_PMA.pso",
        "Hsb_HSB_BASE.pso", "Hsb_HSB_BASE_PMA.pso", "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso", "Invert.pso",
        "Invert_PMA.pso", "Level.pso", "Level_PMA.pso", "TwoColor.pso", "TwoColor_PMA.pso", "GradientMap.pso",
        "GradientMap_PMA.pso", "GradientMapRev.pso", "GradientMapRev_PMA.pso", "Replacement.pso",
        "Replacement_PMA.pso", "PremultipliedAlpha.pso", "InterpolatedAlpha.pso", "Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso",
        "Y2uv2ToRgb_RRA.pso", "Y2uv1ToRgb_RRA.pso", "Bicubic.pso", "Lanczos3.pso", "SSAO.pso", "SSAO_Blur.pso",
        "SSAO_MIX.pso", "FloatColorScale.pso", "RGBAMix_Base.pso", "RGBAMix_Base_PMA.pso"};
    std::vector<std::string> all(std::begin(names), std::end(names));
    static const char* const blends[] = {"Normal", "Multiple", "Difference", "Add", "Screen", "Overlay", "Dodge",
        "Burn", "Darken", "Lighten", "SoftLight", "HardLight", "Exclusion", "Normal_AlphaCh", "Add_AlphaCh",
        "Multiple_AOnly"};
    const char* const letters[] = {"R", "G", "B", "A"};
    // Each suffix adds 16 blend names and, for each of the 4 alpha letters, 1 + 3 mix names, so 32
    // per suffix and 64 in all.
    for (const char* suffix : {"", "_PMA"}) {
        for (const char* b : blends) all.push_back(std::string("BasBF_") + b + suffix + ".pso");
        for (const char* a : letters) {
            all.push_back(std::string("RGBAMix_SRSGSBB") + a + suffix + ".pso");
            // Stops before A, since only a colour channel is repeated. With r = 1, alpha letter A
            // and no suffix the name is RGBAMix_SGSGSGBA.pso.
            for (int r = 0; r < 3; ++r)
                all.push_back(std::string("RGBAMix_S") + letters[r] + "S" + letters[r] + "S" + letters[r] + "B" + a +
                              suffix + ".pso");
        }
    }
    // Guards the lists above against a lost or doubled entry; it says nothing about what the
    // archive holds.
    EXPECT_EQ(all.size(), 47u + 32u + 32u);
    for (const std::string& name : all) {
        // A local slot that starts at -1 makes each name load its own shader and leaves the shared
        // table alone. The handle therefore belongs to this loop, which deletes it after the draw.
        int32_t slot = -1;
        const int shader = GFilter_D3D11_ShaderInSlot(&slot, name.c_str());
        ASSERT_GE(shader, 0) << name;
        EXPECT_EQ(GFilter_D3D11_DrawPass(shader, &op, 0, 1, blend, 0, nullptr, blend, 0), 0) << name;
        DeleteHandle(shader);
    }
    // The store's shaders have no file names, so they are made straight from their code. They mix
    // the channels of a single image, hence -1 where the loop above passes the blend graph.
    for (int i = 0; i < D3D11ChannelMixShaderEntries; ++i) {
        const D3D11ShaderCode& code = D3D11ShaderCodes.channelMix[i];
        ASSERT_NE(code.code, nullptr) << i;
        const int shader = CreateShaderHandle(1, code.code, code.size, 0, 0, nullptr);
        ASSERT_GE(shader, 0) << i;
        EXPECT_EQ(GFilter_D3D11_DrawPass(shader, &op, 0, 1, -1, 0, nullptr, -1, 0), 0) << i;
        DeleteHandle(shader);
    }
    Platform::SetD3D11CompileAtCreation(false);
    // The searched word is Japanese for "failure". This catches a failure that was logged but did
    // not show in a return value.
    EXPECT_EQ(Log().find("失敗"), std::string::npos);
}

// SSAO over a scene graph whose depth buffer is written directly: a flat
// depth leaves the colour as it was, a step darkens the far side next to it.
TEST_F(GpuFilterCases, SsaoLeavesAFlatDepthAndDarkensBelowAStep) {
    // The near and far distances must agree with the 1 and 20 built into depthOf below, or the
    // written depths would stand for other distances.
    SetCameraNearFar(1.0, 20.0);
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.drawable = 1;
    params.drawableAlpha = 1;
    params.depthBufferWanted = 1;
    // With 32 bits a depth texel is one float, which the upload below relies on for its data and
    // its row length of W * 4 bytes.
    params.depthBits = 32;
    constexpr int W = 48, H = 32;
    for (bool step : {false, true}) {
        const int scene = MakeGraphWithParams(&params, W, H, 0, 0, 0, 0, nullptr);
        const int target = CreateDrawableGraph(W, H, 1);
        ASSERT_GE(scene, 0);
        ASSERT_GE(target, 0);
        ASSERT_EQ(FillGraphWithColor(scene, 180, 160, 140, 255), 0);
        GraphHandleData* entry = GetGraphEntry(scene);
        ASSERT_NE(entry, nullptr);
        // The depth is written to the first tile alone, so the graph has to fit in one tile.
        D3D11TextureTile* tile = GetD3D11Tile(&entry->image->tiles[0]);
        ASSERT_NE(tile->depth, nullptr);
        ASSERT_NE(tile->depthView, nullptr);
        // Depth values of view distances 5 (near side) and 15 (far side).
        auto depthOf = [](double z) { return float(20.0 / 19.0 * (1.0 - 1.0 / z)); };
        std::vector<float> depth(size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) depth[size_t(y) * W + x] = depthOf(step && x < W / 2 ? 5.0 : 15.0);
        // Left, top, front, then right, bottom, back, the last three exclusive. The box limits the
        // write to the graph's own area even if its texture is larger.
        const Platform::D3D11_BOX box = {0, 0, 0, W, H, 1};
        ASSERT_EQ(QueueOrUpdateSubresource(tile->depth, 0, &box, depth.data(), W * 4, 0), 0);
        // The scene is named twice: as the colour input, and in the arguments as the graph that
        // supplies the depth.
        ASSERT_EQ(ApplyGraphFilterToOther(scene, target, 19, {scene, 6.0, 0.05, 1.0, 0.0, 0, 1.0}), 0);
        const std::vector<uint32_t> p = ReadGraph(target);
        ASSERT_EQ(p.size(), size_t(W) * H);
        auto red = [&](int x, int y) { return int((At(p, W, x, y) >> 16) & 255); };
        if (!step) {
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) ASSERT_NEAR(red(x, y), 180, 2) << x << "," << y;
        } else {
            // The step lies between columns 23 and 24. Column 25 is on the far side right beside
            // it, while column 4 is on the near side, 20 pixels away.
            EXPECT_LT(red(W / 2 + 1, H / 2), 170) << "the far side next to the step is darkened";
            EXPECT_NEAR(red(4, H / 2), 180, 2) << "the near side stays";
        }
        DeleteGraphHandle(scene);
        DeleteGraphHandle(target);
    }
}

// The filter constant buffer after one call: the floats each side sends.
TEST_F(GpuFilterCases, SidesWriteTheirConstants) {
    const int graph = UploadGraph(64, 32, 9);
    ASSERT_GE(graph, 0);
    // Fetched once and read after every call, so the test relies on each call rewriting the same
    // memory.
    const float* f = static_cast<const float*>(D3D11DeviceState.pixelModelConstants->data);
    struct Case {
        int code;
        std::vector<GraphFilterArg> args;
        std::vector<std::pair<int, float>> floats;  // index, value
    };
    // Gauss must stay last, because the sum after the loop reads the weights it leaves behind. Its
    // vertical offsets sit at float 16 + 2j + 1 and are (2j - 0.5) / 32 for j above 0, with 32 the
    // height: j = 1 gives 1.5 / 32 and j = 15 gives 29.5 / 32.
    const Case cases[] = {
        // Mono (Cb 51 and Cr -102 are 0.1 and -0.2): luma weights, then the
        // red, green and blue offsets.
        {0, {51, -102}, {{0, 0.299f}, {1, 0.587f}, {2, 0.114f}, {4, -0.2f * 1.402f}, {6, 0.1f * 1.772f}}},
        // Bright clip: the threshold four times, the weights, the fill colour.
        {3, {5, 51, 1, 0x00FF0000, 255}, {{0, 0.2f}, {3, 0.2f}, {4, 0.299f}, {8, 1.0f}, {9, 0.0f}, {11, 1.0f}}},
        // Brightness scale: minimum / 255 and 255 / range.
        {4, {51, 102}, {{0, 0.2f}, {1, 5.0f}}},
        // HSB mode 0: hue x 6, saturation x 5 above 0, brightness; 0.5s; 1s.
        {5, {0, 60, 51, 0}, {{0, 1.0f}, {1, 1.0f}, {2, 0.0f}, {4, 0.5f}, {8, 1.0f}}},
        // Level: input minimum, 1 / range, output minimum and maximum.
        {7, {51, 102, 100, 0, 255}, {{0, 0.2f}, {1, 5.0f}, {2, 0.0f}, {3, 1.0f}}},
        // Two colour: the weights and threshold / 255, then both colours.
        {8, {51, 0x0000FF00, 255, 0x000000FF, 0}, {{3, 0.2f}, {5, 1.0f}, {7, 1.0f}, {10, 1.0f}, {11, 0.0f}}},
        // Gauss, second pass: the weights and the vertical tap offsets.
        {1, {8, 100}, {{17, 0.0f}, {19, 1.5f / 32.0f}, {21, 3.5f / 32.0f}, {16 + 2 * 15 + 1, 29.5f / 32.0f}}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ApplyGraphFilter(graph, c.code, GraphFilterArgs(c.args.data(), int(c.args.size()))), 0) << c.code;
        for (const auto& [index, value] : c.floats) EXPECT_NEAR(f[index], value, 1e-5) << c.code << " float " << index;
    }
    // The gauss weights: the first N / 2 are this call's, normalised so that
    // the centre and twice the others make 1.
    float sum = f[0];
    // The pixel width was 8, so the weights in use are floats 0 to 3. Each one beside the centre
    // counts twice, for the taps on both sides.
    for (int j = 1; j < 4; ++j) sum += 2.0f * f[j];
    EXPECT_NEAR(sum, 1.0f, 1e-5);
}

}  // namespace
}  // namespace GpuFilterTest
