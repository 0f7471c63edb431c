// Shapes drawn by the software renderer and by Direct3D 11 into the screen
// and into a drawable graph, compared pixel by pixel. The circles' and ovals'
// pixels are chosen on the processor by both, so their pixel sets must be
// equal; blends may differ by one step of rounding. A mismatch leaves both
// images and their difference as PNG files.
#include "DrawFixture.h"
#include "ShapeScenes.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"

#include <functional>
#include <string>
#include <vector>

namespace D3D11DrawTest {
namespace {

using namespace VoDov;

constexpr int W = 160, H = 120;

uint32_t Background(int x, int y) { return y < 60 ? 0x304050u + uint32_t(x & 7) : 0xC0A080u; }

using RenderTest::ShapeScene;

class ShapeCompare : public DrawFixture {
protected:
    static constexpr int Targets = 3;  // screen, graph, graph drawn on the screen
    // Draws every scene on both renderers, each once into the screen and
    // once into a drawable graph that is then drawn on the screen.
    void RunScenes(const std::vector<ShapeScene>& scenes, int depth) {
        std::vector<std::vector<uint32_t>> images[2];
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_TRUE(Start(pass == 1, depth, W, H));
            const int background =
                MakeGraph(W, H, [](int x, int y) { return 0xFF000000u | Background(x, y); }, false);
            const int graph = CreateDrawableGraph(W, H, 0);
            ASSERT_GE(background, 0);
            ASSERT_GE(graph, 0);
            for (const ShapeScene& scene : scenes) {
                for (int target : {-2, graph}) {
                    ASSERT_EQ(SetDrawTargetScreen(target), 0);
                    SetDrawBlendState(0, 255);
                    DrawGraphAt(0, 0, background, 0);
                    scene.draw();
                    SetDrawBlendState(0, 255);
                    SetDrawBrightRGB(255, 255, 255);
                    images[pass].push_back(ReadScreen(W, H));
                }
                // The graph drawn on the screen after it stopped being the target.
                ASSERT_EQ(SetDrawTargetScreen(-2), 0);
                DrawGraphAt(0, 0, graph, 0);
                images[pass].push_back(ReadScreen(W, H));
            }
            End();
        }
        static const char* const targetNames[Targets] = {"screen", "graph", "graph_shown"};
        for (size_t s = 0; s < scenes.size(); ++s)
            for (int t = 0; t < Targets; ++t) {
                std::vector<uint32_t> soft = images[0][s * Targets + t], hard = images[1][s * Targets + t];
                Tolerance tolerance = scenes[s].tolerance;
                if (depth == 16) {
                    for (uint32_t& p : soft) p &= 0xF8F8F8u;
                    for (uint32_t& p : hard) p &= 0xF8F8F8u;
                    if (tolerance.perChannel > 0) tolerance.perChannel = 8;
                }
                const std::string name = scenes[s].name + "_" + std::to_string(depth) + "_" + targetNames[t];
                EXPECT_EQ(Compare(name, soft, hard, W, H, tolerance), "");
            }
    }
};

std::vector<ShapeScene> OpaqueScenes() { return RenderTest::OpaqueShapeScenes(W, H); }

TEST_F(ShapeCompare, PixelSetsMatchExactly) { RunScenes(OpaqueScenes(), 32); }

TEST_F(ShapeCompare, PixelSetsMatchAtSixteenBits) { RunScenes(OpaqueScenes(), 16); }

// Translucent modes, and additive blue 1 counting the times a pixel is drawn.
TEST_F(ShapeCompare, BlendedShapesMatchWithinOne) { RunScenes(RenderTest::BlendedShapeScenes(), 32); }

}  // namespace
}  // namespace D3D11DrawTest
