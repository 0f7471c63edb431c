// The scenes of the Direct3D 11 comparisons drawn by the software renderer,
// Direct3D 11 and Direct3D 9 (with its built-in shaders and through the
// fixed-function stages) in one process, into the screen and into a
// drawable graph. Direct3D 9 meets the software renderer within the
// tolerances Direct3D 11 meets, and Direct3D 11 within 1 per channel on
// every pixel of the nearest-sampled scenes (one pixel in 64 aside). A
// mismatch leaves the images and their difference as PNG files.
#include "RendererFixture.h"
#include "SceneGraphs.h"
#include "ShapeScenes.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace D3D9DrawTest {
namespace {

using namespace VoDov;
using D3D11DrawTest::Compare;
using D3D11DrawTest::MakeGraph;
using D3D11DrawTest::Tolerance;

constexpr int W = 160, H = 120;

// ---- The images of the scenes (as the Direct3D 11 comparisons make them).

using RenderTest::Graphs;
using RenderTest::MakeGraphs;

uint32_t Background(int x, int y) { return y < 60 ? 0x304050u + uint32_t(x & 7) : 0xC0A080u; }

// The shapes as the Direct3D 11 comparisons draw them, but for the box
// outlines: one given top-right and bottom-left is exchanged as a whole on
// Direct3D 9 and lies elsewhere (its own table test), so the outlines here
// have both pairs ordered or both reversed.
using RenderTest::ShapeScene;

struct Scene {
    std::string name;
    std::function<void(const Graphs&)> draw;
    Tolerance tolerance;
    // Only where something was drawn is compared with the software renderer
    // (the device maps a free quadrangle's inside through an 8 x 8 grid).
    bool coverage = false;
    // Compared with Direct3D 11 only: the software renderer's wipe has no
    // soft edge. (The cross-fade and mask kinds follow other rules on the
    // two devices and are compared by each device's own tests.)
    bool devicesOnly = false;
};

constexpr Tolerance Blended = {1, 0};
constexpr Tolerance Geometry = {1, 64, true};
// Direct3D 9 against Direct3D 11. Where a scene's pixels depend on where
// edges fall, the two devices may take neighbouring pixels: Direct3D 9 puts
// pixel centres on integers, so a free quadrangle or a triangle at integer
// corners lies half a pixel from Direct3D 11's, and an odd-sized graph
// rotated at an integral position lies where the software renderer puts it,
// a pixel from Direct3D 11's.
constexpr Tolerance Devices = {1, 64};
constexpr Tolerance DevicesGeometry = {1, 64, true};

constexpr Renderer Renderers[] = {Renderer::Software, Renderer::Direct3D11, Renderer::Direct3D9,
                                  Renderer::Direct3D9Stages};

class Compare3 : public RendererFixture {
protected:
    // Every scene on every renderer, into the screen and into a drawable
    // graph, which is then drawn on the screen; then the comparisons.
    void RunScenes(const std::vector<Scene>& scenes) {
        constexpr int Targets = 3;
        std::vector<std::vector<uint32_t>> images[4];
        for (int r = 0; r < 4; ++r) {
            ASSERT_TRUE(Start(Renderers[r], 32, W, H)) << NameOf(Renderers[r]);
            const Graphs graphs = MakeGraphs();
            ASSERT_GE(graphs.picture, 0);
            ASSERT_GE(graphs.tiled, 0);
            ASSERT_GE(graphs.dxt2, 0);
            ASSERT_GE(graphs.dxt4, 0);
            const int background =
                MakeGraph(W, H, [](int x, int y) { return 0xFF000000u | Background(x, y); }, false);
            const int target = CreateDrawableGraph(W, H, 0);
            ASSERT_GE(background, 0);
            ASSERT_GE(target, 0);
            for (const Scene& scene : scenes) {
                for (int t : {-2, target}) {
                    ASSERT_EQ(SetDrawTargetScreen(t), 0);
                    SetDrawBlendState(0, 255);
                    DrawGraphAt(0, 0, background, 0);
                    scene.draw(graphs);
                    SetDrawBlendState(0, 255);
                    SetDrawBrightRGB(255, 255, 255);
                    SetBlendImageGraph(-1, 0);
                    SetDrawSamplingMode(0);
                    images[r].push_back(ReadScreen(W, H));
                }
                ASSERT_EQ(SetDrawTargetScreen(-2), 0);
                DrawGraphAt(0, 0, target, 0);
                images[r].push_back(ReadScreen(W, H));
            }
            End();
        }
        static const char* const targetNames[Targets] = {"screen", "graph", "graph_shown"};
        for (size_t s = 0; s < scenes.size(); ++s)
            for (int t = 0; t < Targets; ++t) {
                std::vector<uint32_t> got[4];
                for (int r = 0; r < 4; ++r) got[r] = images[r][s * Targets + t];
                if (scenes[s].coverage)
                    for (std::vector<uint32_t>& image : got)
                        for (size_t i = 0; i < image.size(); ++i)
                            image[i] = image[i] == Background(int(i % W), int(i / W)) ? 0u : 0xFFFFFFu;
                const std::string name = scenes[s].name + "_" + targetNames[t];
                for (int r : {2, 3}) {
                    const std::string which = name + "_" + NameOf(Renderers[r]);
                    if (!scenes[s].devicesOnly) {
                        EXPECT_EQ(Compare(which, got[0], got[r], W, H, scenes[s].tolerance), "");
                    }
                    EXPECT_EQ(Compare(which + "_vs_d3d11", got[1], got[r], W, H,
                                      scenes[s].tolerance.neighbourhood ? DevicesGeometry : Devices),
                              "");
                }
            }
    }
};

TEST_F(Compare3, ImageDraws) {
    std::vector<Scene> scenes;
    for (const RenderTest::ImageScene& s : RenderTest::CopyImageScenes())
        scenes.push_back({s.name, s.draw, s.tolerance, s.coverage});
    const RenderTest::ImageScene tinted = RenderTest::BrightTintedImageScene();
    scenes.push_back({tinted.name, tinted.draw, tinted.tolerance, tinted.coverage});
    const std::vector<Scene> blends = {
        {"blend_wipe_hard",
         [](const Graphs& g) {
             SetBlendImageGraph(g.blend, 1, 100, 1);
             DrawGraphAt(10, 50, g.keyed, 1);
         },
         {1, 64}},
        {"blend_wipe_soft",
         [](const Graphs& g) {
             SetBlendImageGraph(g.blend, 1, 100, 64);
             DrawGraphAt(10, 50, g.keyed, 1);
         },
         Blended, false, true},
    };
    scenes.insert(scenes.end(), blends.begin(), blends.end());
    // The geometry scenes of the Direct3D 11 comparisons, with a clipped
    // stretch and the fast rotation.
    for (const RenderTest::ImageScene& s : RenderTest::GeometryImageScenes()) {
        scenes.push_back({s.name, s.draw, s.tolerance, s.coverage});
        if (s.name == "stretched_tiled")
            scenes.push_back({"stretched_clipped",
                              [](const Graphs& g) { DrawGraphStretched(-20, 90, 40, 150, g.opaque, 0); }, Geometry});
    }
    scenes.push_back({"rotated_fast",
                      [](const Graphs& g) { DrawGraphRotatedFast(60, 60, 1.0f, 0.0f, g.opaque, 0, 0, 0); }, Geometry});
    for (const RenderTest::ImageScene& s : RenderTest::BlendModeImageScenes())
        scenes.push_back({s.name, s.draw, s.tolerance, s.coverage});
    RunScenes(scenes);
}

TEST_F(Compare3, Shapes) {
    std::vector<Scene> scenes;
    std::vector<ShapeScene> shapes = RenderTest::OpaqueShapeScenes(W, H, false);
    for (const ShapeScene& s : RenderTest::BlendedShapeScenes(false)) shapes.push_back(s);
    for (const ShapeScene& s : shapes)
        scenes.push_back({s.name, [draw = s.draw](const Graphs&) { draw(); }, s.tolerance});
    RunScenes(scenes);
}

}  // namespace
}  // namespace D3D9DrawTest
