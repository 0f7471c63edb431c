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
#include "Source/Library/Main/DxGraphicsDraw2.h"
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

// The shapes as the Direct3D 11 comparisons draw them.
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

constexpr Tolerance Exact = {0, 0};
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
    std::vector<ShapeScene> shapes = RenderTest::OpaqueShapeScenes(W, H);
    for (const ShapeScene& s : RenderTest::BlendedShapeScenes()) shapes.push_back(s);
    for (const ShapeScene& s : shapes)
        scenes.push_back({s.name, [draw = s.draw](const Graphs&) { draw(); }, s.tolerance});
    RunScenes(scenes);
}

// The library's draws that a caller may make but the game never does, with
// their arguments at 0 and at their limits, on every renderer: the two
// devices give the same results, the software renderer those its own rules
// give (it refuses no empty stretch, no polygon and no oval it cannot draw:
// it draws nothing there), and the pictures agree as the scenes above do.
TEST_F(Compare3, CallersDrawsGiveOneResultAndOnePicture) {
    using Returns = std::vector<int>;
    using RenderTest::ScreenColour;
    struct Row {
        std::string name;
        std::function<Returns(const Graphs&)> draw;
        Returns software, devices;
        Tolerance tolerance;
        bool coverage = false, devicesOnly = false;
        // What every renderer must show besides: "" or what is wrong.
        std::function<std::string(const std::vector<uint32_t>&)> check = nullptr;
    };
    const std::vector<Row> rows = {
        {"float_positions",
         [](const Graphs& g) {
             return Returns{DrawGraphAtF(10.5f, 20.25f, g.picture, 1), DrawGraphAtF(-3.7f, 100.5f, g.tiled, 0),
                            DrawGraphStretchedF(60.5f, 10.5f, 110.25f, 50.75f, g.picture, 1),
                            DrawGraphStretchedF(150.5f, 110.2f, 120.7f, 70.1f, g.opaque, 0)};
         },
         {0, 0, 0, 0}, {0, 0, 0, 0}, Geometry},
        // A stretch to no width or height: the devices refuse it.
        {"empty_stretches",
         [](const Graphs& g) {
             return Returns{DrawGraphStretchedF(10, 10, 10, 50, g.opaque, 0),
                            DrawGraphStretched(10, 10, 50, 10, g.opaque, 0)};
         },
         {0, 0}, {-1, -1}, Exact},
        {"flips",
         [](const Graphs& g) {
             return Returns{DrawGraphFlipped(10, 10, g.picture, 1, 1, 0), DrawGraphFlipped(40, 10, g.picture, 1, 0, 1),
                            DrawGraphFlipped(70, 10, g.tiled, 1, 1, 1), DrawGraphFlipped(100, 10, g.picture, 1, 0, 0),
                            DrawGraphFlippedF(10.5f, 60.5f, g.opaque, 0, 1, 0),
                            DrawGraphFlippedF(40.25f, 60.75f, g.opaque, 0, 1, 1),
                            DrawGraphFlippedF(70.5f, 60, g.tiled, 0, 0, 1)};
         },
         {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, Geometry},
        // Source rectangles, turned, past the graph's edge, stretched and
        // reversed; no width refused.
        {"regions",
         [](const Graphs& g) {
             return Returns{DrawGraphRegion(10, 10, 4, 3, 12, 10, g.picture, 1, 0, 0),
                            DrawGraphRegion(40, 10, 4, 3, 12, 10, g.picture, 1, 1, 0),
                            DrawGraphRegion(70, 10, 4, 3, 12, 10, g.tiled, 1, 0, 1),
                            DrawGraphRegion(100, 10, 4, 3, 12, 10, g.picture, 1, 1, 1),
                            DrawGraphRegion(130, 10, 20, 3, 12, 10, g.picture, 1, 0, 0),
                            DrawGraphRegion(10, 30, 4, 3, 0, 10, g.picture, 1, 0, 0),
                            DrawGraphRegionStretched(10, 60, 58, 100, 4, 3, 12, 10, g.picture, 1),
                            DrawGraphRegionStretched(150, 118, 102, 70, 4, 3, 12, 10, g.opaque, 0),
                            DrawGraphRegionStretched(60, 60, 90, 90, 4, 3, 12, 0, g.picture, 1)};
         },
         {0, 0, 0, 0, 0, -1, 0, 0, -1}, {0, 0, 0, 0, 0, -1, 0, 0, -1}, Geometry},
        // One texture: a polygon; several: a sub-graph.
        {"parts",
         [](const Graphs& g) {
             return Returns{DrawGraphPartAtF(10.5f, 10, 4, 3, 12, 10, g.picture, 1, 0, 0),
                            DrawGraphPartAtF(40, 10.5f, 4, 3, 12, 10, g.picture, 1, 1, 0),
                            DrawGraphPartAtF(70, 10, 4, 3, 12, 10, g.opaque, 0, 0, 1),
                            DrawGraphPartAtF(100, 10, 4, 3, 18, 14, g.tiled, 0, 1, 1),
                            DrawGraphPartStretchedF(10, 60, 58, 100, 4, 3, 12, 10, g.picture, 1),
                            DrawGraphPartStretchedF(150, 110, 102, 70, 4, 3, 18, 14, g.tiled, 0)};
         },
         {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, Geometry},
        // Angles between the sine table's steps and past its range, turned,
        // scaled, negative scales.
        {"fast_rotations",
         [](const Graphs& g) {
             return Returns{DrawGraphRotatedFast(40.5f, 40.5f, 2.0f, 0.3f, g.picture, 1, 0, 0),
                            DrawGraphRotatedFast(110, 40, 1.0f, 2.0f, g.odd, 1, 1, 0),
                            DrawGraphRotatedFast(40, 95, 1.5f, -0.7f, g.tiled, 0, 0, 1),
                            DrawGraphRotatedFast(110, 95, 1.0f, 12.5f, g.opaque, 0, 1, 1),
                            DrawGraphRotatedFast(80, 60, -1.0f, 0.5f, g.picture, 1, 0, 0)};
         },
         {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, Geometry},
        // A scale of 0 leaves nothing to draw, which is no failure.
        {"scale_zero",
         [](const Graphs& g) {
             return Returns{DrawGraphRotatedF(80, 60, 0.0, 0.5, g.opaque, 0, 0, 0),
                            DrawGraphRotatedFast(80, 60, 0.0f, 0.5f, g.opaque, 0, 0, 0)};
         },
         {0, 0}, {0, 0}, Exact},
        // Rotated about a point of the graph with separate scales: a flip, a
        // stretch, a rotation about the centre and a quadrangle.
        {"rotated_scaled",
         [](const Graphs& g) {
             return Returns{DrawGraphRotatedScaledXY(20, 20, 3, 4, 1.0, 1.0, 0.0, g.picture, 1, 1, 0),
                            DrawGraphRotatedScaledXY(60, 20, 3, 4, 2.0, 1.5, 0.0, g.picture, 1, 0, 1),
                            DrawGraphRotatedScaledXY(120, 30, 12, 10, 1.0, 1.0, 0.4, g.opaque, 0, 0, 0),
                            DrawGraphRotatedScaledXY(40, 90, 5, 6, 1.5, 0.8, -0.6, g.opaque, 0, 1, 0),
                            DrawGraphRotatedScaledXYF(110.5f, 90.5f, 5, 6, 1.5, 0.8, 0.9, g.tiled, 0, 0, 1)};
         },
         {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, Geometry},
        {"rotated_scaled_fast",
         [](const Graphs& g) {
             return Returns{DrawGraphRotatedScaledXYFast(20, 20, 3, 4, 1.0f, 1.0f, 0.0f, g.picture, 1, 1, 0),
                            DrawGraphRotatedScaledXYFast(60, 20, 3, 4, 2.0f, 1.5f, 0.0f, g.picture, 1, 0, 1),
                            DrawGraphRotatedScaledXYFast(120, 30, 12, 10, 1.0f, 1.0f, 0.4f, g.opaque, 0, 0, 0),
                            DrawGraphRotatedScaledXYFast(40, 90, 5, 6, 1.5f, 0.8f, -0.6f, g.opaque, 0, 1, 0),
                            DrawGraphRotatedScaledXYFastF(110.5f, 90.5f, 5, 6, 1.5f, 0.8f, 0.9f, g.tiled, 0, 0, 1)};
         },
         {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, Geometry},
        // Unturned and unscaled about the middle of a graph of odd sizes
        // (23 x 19, middle 11.5, 9.5) at (100, 60): its top-left lands at
        // (100 - 11.5, 60 - 9.5) truncated, (88, 50), as the rotated form
        // puts it at the smallest angle.
        {"half_pixel_centre",
         [](const Graphs& g) {
             return Returns{DrawGraphRotatedScaledXYFast(100, 60, 11.5f, 9.5f, 1.0f, 1.0f, 0.0f, g.odd, 0, 0, 0)};
         },
         {0}, {0}, Exact, false, false,
         [](const std::vector<uint32_t>& image) -> std::string {
             const uint32_t inside = RenderTest::Picture(0, 5) & 0xFFFFFF;
             if (image[size_t(55) * W + 88] != inside) return "column 88 does not show the graph's first column";
             if (image[size_t(55) * W + 87] != Background(87, 55)) return "column 87 is drawn over";
             if (image[size_t(50) * W + 90] != (RenderTest::Picture(2, 0) & 0xFFFFFF)) return "row 50 is not its top";
             return "";
         }},
        {"free_quadrangles",
         [](const Graphs& g) {
             return Returns{DrawGraphQuadF(10, 10, 60, 15, 55, 50, 5, 45, g.picture, 1),
                            DrawGraphQuadF(150, 10, 90, 10, 100, 50, 140, 50, g.opaque, 0),
                            DrawGraphQuadF(10, 60, 60, 60, 60, 110, 10, 110, g.tiled, 0)};
         },
         {0, 0, 0}, {0, 0, 0}, Geometry, true},
        // Devices only: the software renderer draws no polygon; the devices
        // refuse a graph of several textures.
        {"polygons",
         [](const Graphs& g) {
             static const GraphDrawVertex corners[4] = {
                 {10.5f, 10, 0, 0}, {60, 12, 1, 0}, {8, 50, 0, 1}, {62, 52, 1, 1}};
             const Vertex2DPolygon one = {1, corners, g.opaque, 0}, several = {1, corners, g.tiled, 0};
             return Returns{DrawGraphPolygon2D(&one), DrawGraphPolygon2D(&several)};
         },
         {0, 0}, {0, -1}, Geometry, false, true},
        // Devices only; tinted by the draw brightness; an empty list draws
        // nothing and is no failure.
        {"vertex_lists",
         [](const Graphs& g) {
             DrawVertex2D plain[3] = {{10, 10, 0, 1, 40, 200, 90, 255, 0, 0},
                                      {60, 20, 0, 1, 40, 200, 90, 255, 0, 0},
                                      {20, 60, 0, 1, 40, 200, 90, 255, 0, 0}};
             DrawVertex2D textured[3] = {{80, 10, 0, 1, 255, 255, 255, 255, 0, 0},
                                         {150, 20, 0, 1, 255, 255, 255, 255, 1, 0},
                                         {90, 70, 0, 1, 255, 255, 255, 255, 0, 1}};
             Returns r{DrawVertexList2D(plain, 3, 4, -5, 0)};
             SetDrawBrightRGB(200, 100, 50);
             r.push_back(DrawVertexList2D(textured, 3, 4, g.opaque, 0));
             r.push_back(DrawVertexList2D(textured, 0, 4, g.opaque, 0));
             SetDrawBrightRGB(255, 255, 255);
             return r;
         },
         {0, 0, 0}, {0, 0, 0}, Geometry, false, true},
        // A fan of five vertices (three triangles, wound either way), plain
        // and textured; one of two vertices has no triangle. Devices only.
        {"vertex_fans",
         [](const Graphs& g) {
             DrawVertex2D plain[5] = {{40, 40, 0, 1, 40, 200, 90, 255, 0, 0},
                                      {10, 10, 0, 1, 40, 200, 90, 255, 0, 0},
                                      {70, 15, 0, 1, 40, 200, 90, 255, 0, 0},
                                      {65, 70, 0, 1, 40, 200, 90, 255, 0, 0},
                                      {15, 60, 0, 1, 40, 200, 90, 255, 0, 0}};
             DrawVertex2D textured[5] = {{110, 60, 0, 1, 255, 255, 255, 255, 0.5f, 0.5f},
                                         {150, 100, 0, 1, 255, 255, 255, 255, 1, 1},
                                         {150, 20, 0, 1, 255, 255, 255, 255, 1, 0},
                                         {80, 20, 0, 1, 255, 255, 255, 255, 0, 0},
                                         {80, 100, 0, 1, 255, 255, 255, 255, 0, 1}};
             return Returns{DrawVertexList2D(plain, 5, 6, -5, 0), DrawVertexList2D(textured, 5, 6, g.opaque, 0),
                            DrawVertexList2D(plain, 2, 6, -5, 0)};
         },
         {0, 0, 0}, {0, 0, 0}, Geometry, false, true},
        {"tiled_limits",
         [](const Graphs& g) {
             return Returns{DrawGraphTiled(10, 10, 70, 60, 0, 0, 0.0, 0.0, g.picture, 1),
                            DrawGraphTiled(10, 10, 10, 60, 0, 0, 1.0, 0.0, g.picture, 1),
                            DrawGraphTiled(80, 10, 150, 60, 3, 4, 2.0, 0.0, g.opaque, 0)};
         },
         {-1, 0, 0}, {-1, 0, 0}, Geometry},
        {"base_images",
         [](const Graphs&) {
             BASEIMAGE half = D3D11DrawTest::MakeImage(
                 12, 10, [](int x, int y) { return 0x80000000u | uint32_t(x * 20) << 16 | uint32_t(y * 20); }, true);
             BASEIMAGE opaque = D3D11DrawTest::MakeImage(
                 12, 10, [](int x, int y) { return 0xFF000000u | uint32_t(x * 20) << 8 | uint32_t(y * 20); }, false);
             Returns r{DrawBaseImageAt(10, 10, &half), DrawBaseImageAt(50, 10, &opaque)};
             FreeImageBuffer(&half);
             FreeImageBuffer(&opaque);
             return r;
         },
         {0, 0}, {0, 0}, Blended},
        // A blend graph that is no graph: refused, nothing drawn.
        {"blend_graph_refused",
         [](const Graphs& g) { return Returns{DrawGraphWithBlendImage(10, 10, g.keyed, 1, 99999, 100, 1)}; },
         {-1}, {-1}, Exact},
        {"thick_lines",
         [](const Graphs&) {
             const uint32_t c = ScreenColour(255, 200, 0);
             return Returns{DrawLineSegment(10, 10, 10, 50, c, 3), DrawLineSegment(20, 10, 60, 10, c, 3),
                            DrawLineSegment(20, 20, 60, 50, c, 2),  DrawLineSegment(70, 10, 70, 50, c, 4),
                            DrawLineSegment(80, 50, 120, 20, c, 5), DrawLineSegment(130, 20, 130, 20, c, 4),
                            DrawThickLine(10, 80, 60, 90, c, 1),    DrawThickLine(10, 100, 60, 100, c, 0)};
         },
         {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, RenderTest::Edges},
        {"rectangles",
         [](const Graphs&) {
             return Returns{DrawRectangle(10, 10, 50, 40, ScreenColour(255, 0, 0), 1),
                            DrawRectangle(90, 40, 60, 10, ScreenColour(0, 255, 0), 0),
                            DrawRectangle(10, 60, 10, 90, ScreenColour(0, 0, 255), 1),
                            DrawRectangle(20, 60, 20, 90, ScreenColour(0, 0, 255), 0)};
         },
         {0, 0, 0, 0}, {0, 0, 0, 0}, Exact},
        // Box outlines whose corners cross (one axis reversed), also one
        // pixel wide and high: the border of the rectangle they name, as
        // the ordered box draws it.
        {"crossed_outlines",
         [](const Graphs&) {
             return Returns{DrawRectangle(50, 10, 10, 40, ScreenColour(255, 255, 0), 0),
                            DrawRectangle(60, 40, 100, 10, ScreenColour(0, 255, 255), 0),
                            DrawRectangle(120, 60, 110, 100, ScreenColour(255, 0, 255), 0),
                            DrawRectangle(10, 90, 60, 89, ScreenColour(255, 255, 255), 0),
                            DrawRectangle(80, 60, 79, 110, ScreenColour(255, 255, 255), 0)};
         },
         {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, Exact, false, false,
         [](const std::vector<uint32_t>& image) -> std::string {
             const uint32_t yellow = ScreenColour(255, 255, 0) & 0xFFFFFF;
             // The first box's border: columns 10 and 49, rows 10 and 39.
             for (auto [x, y] : {std::pair{10, 25}, {49, 25}, {30, 10}, {30, 39}, {10, 10}, {49, 39}})
                 if (image[size_t(y) * W + x] != yellow) return "the crossed box has no border at its edge";
             for (auto [x, y] : {std::pair{30, 40}, {30, 9}, {50, 25}, {9, 25}})
                 if (image[size_t(y) * W + x] != Background(x, y)) return "the crossed box draws beside its edge";
             return "";
         }},
        // A negative radius and a radius of 0 draw nothing; thick ovals whose
        // inner radius comes to 0 are refused by the devices, wherever they lie.
        {"shape_limits",
         [](const Graphs&) {
             const uint32_t c = ScreenColour(255, 255, 255);
             return Returns{DrawCircleShape(20, 20, -1, c, 1, 1), DrawCircleShape(20, 20, 0, c, 0, 3),
                            DrawEllipse(40, 20, 0, 5, c, 1, 1),     DrawEllipse(60, 20, 1, 1, c, 0, 4),
                            DrawEllipse(80, 20, 2, 2, c, 0, 4),     DrawEllipse(100, 20, 3, 6, c, 0, 9),
                            DrawEllipse(-100, -100, 3, 6, c, 0, 9), DrawCircleShape(30, 60, 3, c, 0, 9)};
         },
         {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, -1, 0, -1, -1, 0}, Exact},
    };
    std::vector<std::vector<uint32_t>> images[4];
    std::vector<Returns> results[4];
    for (int r = 0; r < 4; ++r) {
        ASSERT_TRUE(Start(Renderers[r], 32, W, H)) << NameOf(Renderers[r]);
        const Graphs graphs = MakeGraphs();
        const int background = MakeGraph(W, H, [](int x, int y) { return 0xFF000000u | Background(x, y); }, false);
        ASSERT_GE(background, 0);
        for (const Row& row : rows) {
            SetDrawBlendState(0, 255);
            DrawGraphAt(0, 0, background, 0);
            results[r].push_back(row.draw(graphs));
            images[r].push_back(ReadScreen(W, H));
        }
        End();
    }
    for (size_t s = 0; s < rows.size(); ++s) {
        const Row& row = rows[s];
        std::vector<uint32_t> got[4];
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(results[r][s], r == 0 ? row.software : row.devices) << row.name << " on " << NameOf(Renderers[r]);
            got[r] = images[r][s];
            if (row.check) {
                EXPECT_EQ(row.check(got[r]), "") << row.name << " on " << NameOf(Renderers[r]);
            }
            if (row.coverage)
                for (size_t i = 0; i < got[r].size(); ++i)
                    got[r][i] = got[r][i] == Background(int(i % W), int(i / W)) ? 0u : 0xFFFFFFu;
        }
        for (int r = 1; r < 4; ++r) {
            const std::string which = row.name + "_" + NameOf(Renderers[r]);
            if (!row.devicesOnly) {
                EXPECT_EQ(Compare(which, got[0], got[r], W, H, row.tolerance), "");
            }
            if (r > 1) {
                EXPECT_EQ(Compare(which + "_vs_d3d11", got[1], got[r], W, H,
                                  row.tolerance.neighbourhood ? DevicesGeometry : Devices),
                          "");
            }
        }
    }
}

}  // namespace
}  // namespace D3D9DrawTest
