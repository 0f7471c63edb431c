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

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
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
    // How far Direct3D 9 may lie from Direct3D 11 where that is nearer than
    // the devices' usual tolerance.
    std::optional<Tolerance> devices = std::nullopt;
    // What every renderer's picture must show besides: "" or what is wrong.
    std::function<std::string(const std::vector<uint32_t>&)> check = nullptr;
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
                if (scenes[s].check)
                    for (int r = 0; r < 4; ++r) {
                        EXPECT_EQ(scenes[s].check(got[r]), "") << name << " on " << NameOf(Renderers[r]);
                    }
                for (int r : {2, 3}) {
                    const std::string which = name + "_" + NameOf(Renderers[r]);
                    EXPECT_EQ(Compare(which, got[0], got[r], W, H, scenes[s].tolerance), "");
                    const Tolerance devices = scenes[s].devices.value_or(
                        scenes[s].tolerance.neighbourhood ? DevicesGeometry : Devices);
                    EXPECT_EQ(Compare(which + "_vs_d3d11", got[1], got[r], W, H, devices), "");
                }
            }
    }
};

// ---- The threshold wipe through the ramp blend graph.

// A graph of each kind drawn at (10, 50) through the ramp, its border at 100,
// with a hard edge (range 1) and a soft one (range 64). Wherever the ramp
// lies clearly below the border the background stays; clearly above it the
// graph shows as it is, so a graph drawn whole (or not at all) fails on any
// renderer. Direct3D 9 meets Direct3D 11 within 1 on every pixel. Around the
// border the software renderer differs a little: it weighs the values 99 and
// 100 of a hard edge in part, its soft edge follows its own constants (within
// 6 of the devices'), and it blends a half-transparent texel at a hard edge,
// which the devices draw by the alpha test alone, wholly or not at all.
struct WipeGraph {
    const char* name;
    // The graph and the transparency flag of the draw.
    std::function<int(const Graphs&)> graph;
    int trans;
    // The graph's pixel (0xAARRGGBB); the transparent colour counts as alpha 0.
    std::function<uint32_t(int, int)> pixel;
    // Against the software renderer at a hard edge.
    Tolerance hardEdge;
};

// A drawable graph holding the opaque picture.
int DrawableCopy(const Graphs& g) {
    const int was = GetDrawTargetScreen();
    const int drawable = CreateDrawableGraph(24, 20, 0);
    SetDrawTargetScreen(drawable);
    DrawGraphAt(0, 0, g.opaque, 0);
    SetDrawTargetScreen(was);
    return drawable;
}

std::string Hex(uint32_t v) {
    std::ostringstream out;
    out << std::hex << v;
    return out.str();
}

// Below `below` the background, from `above` on the graph's opaque pixels.
std::function<std::string(const std::vector<uint32_t>&)> WipeCheck(std::function<uint32_t(int, int)> pixel, int below,
                                                                   int above) {
    return [pixel, below, above](const std::vector<uint32_t>& image) -> std::string {
        int shown = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x) {
                const int value = int(RenderTest::Ramp(x, y) & 255);
                const uint32_t got = image[size_t(50 + y) * W + 10 + x], p = pixel(x, y);
                const std::string where = "ramp " + std::to_string(value) + " at (" + std::to_string(x) + ", " +
                                          std::to_string(y) + ") shows " + Hex(got);
                if (value <= below && got != Background(10 + x, 50 + y)) return where + ", not the background";
                if (value < above || p >> 24 != 255) continue;
                for (int shift : {0, 8, 16})
                    if (std::abs(int((got >> shift) & 255) - int((p >> shift) & 255)) > 1)
                        return where + ", not the graph's " + Hex(p & 0xFFFFFF);
                ++shown;
            }
        return shown > 0 ? "" : "nothing of the graph was looked at";
    };
}

std::vector<Scene> WipeScenes() {
    // The hard edge's software pixels of the values 99 and 100: 2 of the
    // screen's 19200; with the half-transparent column, 24.
    constexpr Tolerance Hard = {1, 2400}, HardHalfAlpha = {1, 600};
    const WipeGraph graphs[] = {
        {"keyed", [](const Graphs& g) { return g.keyed; }, 1,
         [](int x, int y) { return RenderTest::Keyed(x, y) == 0xFFFF00FFu ? 0u : RenderTest::Keyed(x, y); }, Hard},
        {"opaque", [](const Graphs& g) { return g.opaque; }, 0,
         [](int x, int y) { return 0xFF000000u | RenderTest::Picture(x, y); }, Hard},
        {"alpha", [](const Graphs& g) { return g.picture; }, 1, RenderTest::Picture, HardHalfAlpha},
        {"drawable", DrawableCopy, 0, [](int x, int y) { return 0xFF000000u | RenderTest::Picture(x, y); }, Hard},
    };
    struct Edge {
        const char* name;
        int range;
        int below, above;  // the ramp's values clearly beside the edge
    };
    const Edge edges[] = {{"hard", 1, 98, 101}, {"soft", 64, 56, 130}};
    std::vector<Scene> scenes;
    for (const Edge& e : edges)
        for (const WipeGraph& w : graphs) {
            const bool drawable = std::string(w.name) == "drawable";
            scenes.push_back({std::string("blend_wipe_") + e.name + "_" + w.name,
                              [w, e, drawable](const Graphs& g) {
                                  const int graph = w.graph(g);
                                  SetBlendImageGraph(g.blend, 1, 100, e.range);
                                  DrawGraphAt(10, 50, graph, w.trans);
                                  SetBlendImageGraph(-1, 0);
                                  if (drawable) DeleteGraphHandle(graph);
                              },
                              e.range <= 1 ? w.hardEdge : Tolerance{6, 0}, false, Blended,
                              WipeCheck(w.pixel, e.below, e.above)});
        }
    return scenes;
}

TEST_F(Compare3, ImageDraws) {
    std::vector<Scene> scenes;
    for (const RenderTest::ImageScene& s : RenderTest::CopyImageScenes())
        scenes.push_back({s.name, s.draw, s.tolerance, s.coverage});
    const RenderTest::ImageScene tinted = RenderTest::BrightTintedImageScene();
    scenes.push_back({tinted.name, tinted.draw, tinted.tolerance, tinted.coverage});
    for (const Scene& s : WipeScenes()) scenes.push_back(s);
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

// The threshold wipe's alpha at a blend value v (0-1) as the Direct3D 9
// stages weigh it: the value moved around the border P by the texture
// factor's alpha, then scaled by the range R's step (4 up to 64, 2 up to
// 128, else 1); all divisions integral.
double StageWipeAlpha(int P, int R, double v) {
    int t, A, scale, split, rise;
    if (R <= 64) scale = 4, t = 1280 - P * 1280 / 255, split = 1024, rise = 64;
    else if (R <= 128) scale = 2, t = 768 - P * 768 / 255, split = 512, rise = 128;
    else scale = 1, t = 512 - P * 512 / 255, split = 256, rise = 255;
    A = t < split ? -(255 - t * 255 / split) : (t - split) * rise / 256;
    return std::clamp((v + A / 255.0) * scale, 0.0, 1.0);
}

// Direct3D 9 draws the blend kinds as its stages define them, with the blend
// graph's value (the ramp) in the blend texture's alpha: the soft wipe
// weighs the graph's alpha by the value around the border (the first blend
// draw of a fresh device among them); the cross-fade weighs the blend graph
// against the graph by its parameter, in colour and in alpha; the mask keeps
// the graph's colour and multiplies its alpha by the value. (The software
// renderer knows one blend-image rule, the wipe, and Direct3D 11 its own
// forms of the other two.)
TEST_F(Compare3, BlendImageKindsFollowTheStages) {
    struct Case {
        const char* name;
        int kind, p1, p2;
    };
    const Case cases[] = {{"wipe 100 over 64", 1, 100, 64}, {"wipe 150 over 100", 1, 150, 100},
                          {"wipe 200 over 255", 1, 200, 255}, {"cross-fade 0", 0, 0, 0},
                          {"cross-fade 128", 0, 128, 0},      {"cross-fade 255", 0, 255, 0},
                          {"mask", 2, 0, 0}};
    for (Renderer renderer : {Renderer::Direct3D9, Renderer::Direct3D9Stages}) {
        ASSERT_TRUE(Start(renderer, 32, W, H)) << NameOf(renderer);
        const Graphs g = MakeGraphs();
        const int background = MakeGraph(W, H, [](int x, int y) { return 0xFF000000u | Background(x, y); }, false);
        ASSERT_GE(background, 0);
        for (const Case& c : cases) {
            SetDrawBlendState(0, 255);
            DrawGraphAt(0, 0, background, 0);
            ASSERT_EQ(SetBlendImageGraph(g.blend, c.kind, c.p1, c.p2), 0);
            EXPECT_EQ(DrawGraphAt(10, 50, g.picture, 1), 0);
            SetBlendImageGraph(-1, 0);
            const std::vector<uint32_t> screen = ReadScreen(W, H);
            ASSERT_EQ(screen.size(), size_t(W) * H);
            int bad = 0;
            const double p = c.p1 / 255.0;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 24; ++x) {
                    const uint32_t graph = RenderTest::Picture(x, y);
                    const double value = double(RenderTest::Ramp(x, y) & 255) / 255.0;
                    const double graphAlpha = double(graph >> 24) / 255.0;
                    const double alpha = c.kind == 0   ? p * value + (1.0 - p) * graphAlpha
                                         : c.kind == 1 ? graphAlpha * StageWipeAlpha(c.p1, c.p2, value)
                                                       : graphAlpha * value;
                    const uint32_t back = Background(10 + x, 50 + y), got = screen[size_t(50 + y) * W + 10 + x];
                    for (int shift : {0, 8, 16}) {
                        const double own = double((graph >> shift) & 255);
                        const double colour = c.kind == 0 ? p * value * 255.0 + (1.0 - p) * own : own;
                        const double dst = double((back >> shift) & 255);
                        const double want = colour * alpha + dst * (1.0 - alpha);
                        if (std::fabs(want - double((got >> shift) & 255)) > 2.0 && bad++ == 0)
                            ADD_FAILURE() << c.name << " on " << NameOf(renderer) << " at (" << x << ", " << y
                                          << ") channel " << shift << ": want " << want << " got "
                                          << ((got >> shift) & 255) << " (ramp " << value * 255.0 << ")";
                    }
                }
            EXPECT_EQ(bad, 0) << c.name << " on " << NameOf(renderer);
        }
        End();
    }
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
// give (it refuses no polygon: it draws nothing there),
// and the pictures agree as the scenes above do.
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
        // A stretch to no width or height: every renderer refuses it.
        {"empty_stretches",
         [](const Graphs& g) {
             return Returns{DrawGraphStretchedF(10, 10, 10, 50, g.opaque, 0),
                            DrawGraphStretched(10, 10, 50, 10, g.opaque, 0)};
         },
         {-1, -1}, {-1, -1}, Exact},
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
        // inner radius comes to 0 are refused, wherever they lie, and so are
        // thick circles and ovals thinner than 2 (a thickness of 1 draws the
        // plain outline). Radii and centres at the ends of the int range draw
        // what of them falls on the screen.
        {"shape_limits",
         [](const Graphs&) {
             const uint32_t c = ScreenColour(255, 255, 255);
             return Returns{DrawCircleShape(20, 20, -1, c, 1, 1),     DrawCircleShape(20, 20, 0, c, 0, 3),
                            DrawEllipse(40, 20, 0, 5, c, 1, 1),         DrawEllipse(60, 20, 1, 1, c, 0, 4),
                            DrawEllipse(80, 20, 2, 2, c, 0, 4),         DrawEllipse(100, 20, 3, 6, c, 0, 9),
                            DrawEllipse(-100, -100, 3, 6, c, 0, 9),     DrawCircleShape(30, 60, 3, c, 0, 9),
                            DrawCircleShape(130, 30, 10, c, 0, 0),      DrawCircleShape(130, 80, 10, c, 1, -2),
                            DrawEllipse(70, 90, 12, 6, c, 0, 0),        DrawEllipse(100, 90, 12, 6, c, 1, -1),
                            DrawCircleShape(40, 40, INT32_MAX, c, 0, 1),
                            DrawEllipse(150, 110, INT32_MAX, INT32_MAX, c, 0, 1),
                            DrawCircleShape(INT32_MIN + 2, 40, 5, c, 1, 1)};
         },
         {0, 0, 0, -1, 0, -1, -1, 0, -1, -1, -1, -1, 0, 0, 0}, {0, 0, 0, -1, 0, -1, -1, 0, -1, -1, -1, -1, 0, 0, 0},
         Exact},
        // Turned and scaled past the float range: no corners, nothing drawn.
        {"scaled_past_the_float_range",
         [](const Graphs& g) {
             return Returns{DrawGraphRotatedF(80, 60, 1e34, 0.5, g.opaque, 0, 0, 0),
                            DrawGraphRotatedF(80, 60, 1e34, 0.785, g.opaque, 0, 1, 0),
                            DrawGraphRotatedFast(80, 60, 1e34f, 0.5f, g.opaque, 0, 0, 0)};
         },
         {0, 0, 0}, {0, 0, 0}, Exact, false, false,
         [](const std::vector<uint32_t>& image) -> std::string {
             for (size_t i = 0; i < image.size(); ++i)
                 if (image[i] != Background(int(i % W), int(i / W))) return "a draw reaches the screen";
             return "";
         }},
        // Stretched to a side that reaches an infinity: no texel has an
        // edge there, so nothing is drawn.
        {"stretched_to_an_infinite_side",
         [](const Graphs& g) {
             constexpr float inf = std::numeric_limits<float>::infinity();
             return Returns{DrawGraphStretchedF(-inf, 10, 100, 50, g.opaque, 0),
                            DrawGraphStretchedF(10, 10, 100, inf, g.opaque, 0),
                            DrawGraphStretchedF(-inf, -inf, inf, inf, g.opaque, 0)};
         },
         {0, 0, 0}, {0, 0, 0}, Exact, false, false,
         [](const std::vector<uint32_t>& image) -> std::string {
             for (size_t i = 0; i < image.size(); ++i)
                 if (image[i] != Background(int(i % W), int(i / W))) return "a draw reaches the screen";
             return "";
         }},
        // Corners far past the int range: the texel the graph's middle lies
        // in (12, 10) covers the screen, turned or as a quadrangle.
        {"a_texel_wider_than_the_screen",
         [](const Graphs& g) {
             return Returns{DrawGraphRotatedF(80, 60, 1e30, 0.785, g.opaque, 0, 0, 0),
                            DrawGraphRotatedScaledXYF(80, 60, 12, 10, 1e30, 1e30, 0.5, g.opaque, 0, 0, 0),
                            DrawGraphRotatedF(80, 60, 1e30, 0.5, g.opaque, 0, 0, 0)};
         },
         {0, 0, 0}, {0, 0, 0}, Exact, false, false,
         [](const std::vector<uint32_t>& image) -> std::string {
             const uint32_t texel = RenderTest::Picture(12, 10) & 0xFFFFFF;
             for (size_t i = 0; i < image.size(); ++i)
                 if (image[i] != texel) return "pixel " + std::to_string(i) + " is " + Hex(image[i]);
             return "";
         }},
        // Texels 1e9 pixels across: the four about the middle meet at (80, 60)
        // and cover the screen.
        {"four_texels_wider_than_the_screen",
         [](const Graphs& g) { return Returns{DrawGraphRotatedF(80, 60, 1e9, 0.5, g.opaque, 0, 0, 0)}; }, {0}, {0},
         Geometry, false, false,
         [](const std::vector<uint32_t>& image) -> std::string {
             for (size_t i = 0; i < image.size(); ++i) {
                 bool one = false;
                 for (int col : {11, 12})
                     for (int row : {9, 10}) one = one || image[i] == (RenderTest::Picture(col, row) & 0xFFFFFF);
                 if (!one) return "pixel " + std::to_string(i) + " is " + Hex(image[i]);
             }
             return "";
         }},
        // Grids and stretches whose corners lie far past the int range.
        // Grids and a stretch whose corners lie far past the int range: the
        // texels about the grids' middles, and the first column of the
        // stretch, where each lies.
        {"far_grids_and_stretches",
         [](const Graphs& g) {
             return Returns{DrawGraphTiled(0, 0, 80, 60, 0, 0, 1e9, 0.3, g.opaque, 0),
                            DrawGraphTiled(80, 0, 160, 60, 0, 0, 1e30, 0.3, g.opaque, 0),
                            DrawGraphTiled(0, 60, 80, 120, 0, 0, 1e9, 0.0, g.opaque, 0),
                            DrawGraphStretchedF(90, 70, 1e30f, 110, g.opaque, 0)};
         },
         {0, 0, 0, 0}, {0, 0, 0, 0}, Geometry},
        // Lines and graphs placed at the ends of the int range: nothing of
        // them falls on the screen, and the rectangle they touch stays in range.
        {"far_positions",
         [](const Graphs& g) {
             const uint32_t c = ScreenColour(255, 255, 255);
             constexpr float kPi = 3.14159265358979323846f;
             return Returns{DrawLineSegment(INT32_MAX - 1, 10, INT32_MAX, 20, c, 1),
                            DrawLineSegment(INT32_MIN, 10, INT32_MIN + 1, 20, c, 1),
                            DrawGraphAt(INT32_MAX - 3, 10, g.picture, 1), DrawGraphAt(10, INT32_MAX - 3, g.picture, 1),
                            DrawGraphFlipped(INT32_MAX - 3, 10, g.picture, 1, 1, 0),
                            DrawGraphFlipped(10, INT32_MAX - 3, g.picture, 1, 0, 1),
                            DrawLineSegment(INT32_MAX - 1, 10, INT32_MAX - 1, 20, c, 3),
                            DrawLineSegment(10, INT32_MAX - 1, 20, INT32_MAX - 1, c, 3),
                            DrawLineSegment(INT32_MIN, 10, INT32_MIN, 20, c, 3),
                            DrawGraphRegion(INT32_MAX - 3, 10, 0, 0, 8, 8, g.picture, 1, 0, 0),
                            DrawGraphRegion(10, 10, INT32_MIN, 0, 8, 8, g.picture, 1, 1, 0),
                            // Turned about centres 16384 pixels off a spot on
                            // the screen, and 2^30 off on the mirrored road.
                            DrawGraphRotatedScaledXYFast(16384 + 30, 20, 4, 4, 1, 1, kPi / 2, g.picture, 1, 0, 0),
                            DrawGraphRotatedScaledXYFast(16384 + 30, 20, 4, 4, 1, 1, kPi, g.picture, 1, 0, 0),
                            DrawGraphRotatedScaledXYFast(16384 + 30, 20, 4, 4, 1, 1, 3 * kPi / 2, g.picture, 1, 0, 0),
                            DrawGraphRotatedScaledXYFast(30, 16384 + 20, 4, 4, 1, 1, kPi / 2, g.picture, 1, 0, 0),
                            DrawGraphRotatedScaledXY(1 << 30, 20, 4, 4, 1.0, 1.0, 0.5, g.picture, 1, 1, 0)};
         },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Exact,
         false, false, [](const std::vector<uint32_t>& image) -> std::string {
             // Nothing of them falls on the screen.
             for (size_t i = 0; i < image.size(); ++i)
                 if (image[i] != Background(int(i % W), int(i / W))) return "a far draw reaches the screen";
             return "";
         }},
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
