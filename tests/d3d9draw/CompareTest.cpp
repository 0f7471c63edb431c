// The scenes of the Direct3D 11 comparisons drawn by the software renderer,
// Direct3D 11 and Direct3D 9 (with its built-in shaders and through the
// fixed-function stages) in one process, into the screen and into a
// drawable graph. Direct3D 9 meets the software renderer within the
// tolerances Direct3D 11 meets, and Direct3D 11 within 1 per channel on
// every pixel of the nearest-sampled scenes (one pixel in 64 aside). A
// mismatch leaves the images and their difference as PNG files.
#include "RendererFixture.h"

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
using D3D11DrawTest::MakeImage;
using D3D11DrawTest::Tolerance;

constexpr int W = 160, H = 120;

// ---- The images of the scenes (as the Direct3D 11 comparisons make them).

// A 24 x 20 picture: a gradient with a distinct border, a transparent hole
// and a half-transparent column.
uint32_t Picture(int x, int y) {
    uint32_t a = 255;
    if (x >= 8 && x < 12 && y >= 6 && y < 10) a = 0;
    if (x == 16) a = 128;
    const uint32_t r = uint32_t(x * 10), g = uint32_t(y * 12), b = (x == 0 || y == 0 || x == 23 || y == 19) ? 255 : 40;
    return a << 24 | r << 16 | g << 8 | b;
}
// An opaque picture whose magenta pixels are the transparent colour.
uint32_t Keyed(int x, int y) {
    if ((x / 4 + y / 4) % 3 == 0) return 0xFFFF00FF;
    return 0xFF000000u | uint32_t(200 - x * 5) << 16 | uint32_t(50 + y * 9) << 8 | uint32_t((x * y) & 255);
}
uint32_t Ramp(int x, int y) {
    const uint32_t v = uint32_t((x * 11 + y * 3) & 255);
    return 0xFF000000u | v << 16 | v << 8 | v;
}

struct Graphs {
    int picture, keyed, blend, tiled, odd, mixed, opaque;
};

Graphs MakeGraphs() {
    Graphs g{};
    g.picture = MakeGraph(24, 20, Picture);
    SetTransparentColor(255, 0, 255);
    BASEIMAGE keyed = MakeImage(24, 20, Keyed, false);
    g.keyed = GraphFromBaseImageWithAlpha(&keyed, nullptr, 1, 0);
    FreeImageBuffer(&keyed);
    SetTransparentColor(0, 0, 0);
    GraphLoadParams params;
    InitGraphLoadParams(&params);
    params.createParams.blendImage = 1;
    BASEIMAGE ramp = MakeImage(24, 20, Ramp, false);
    g.blend = CreateGraphFromBaseImagesWithParams(&params, 0, -1, &ramp, nullptr, 1, 0);
    FreeImageBuffer(&ramp);
    InitGraphLoadParams(&params);
    params.createParams.maxTextureSize = 16;
    BASEIMAGE picture = MakeImage(24, 20, Picture);
    g.tiled = CreateGraphFromBaseImagesWithParams(&params, 0, -1, &picture, nullptr, 1, 0);
    FreeImageBuffer(&picture);
    g.opaque = MakeGraph(24, 20, [](int x, int y) { return 0xFF000000u | Picture(x, y); }, false);
    g.odd = CreateSubGraph(0, 0, 23, 19, g.picture);
    g.mixed = CreateSubGraph(0, 0, 24, 19, g.picture);
    return g;
}

uint32_t Background(int x, int y) { return y < 60 ? 0x304050u + uint32_t(x & 7) : 0xC0A080u; }

// The colour value of the running renderer (the software screen's own format).
uint32_t Colour(int r, int g, int b) {
    if (!GraphicsSystem.hardwareActive) return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    return MakeScreenColorValue(r, g, b);
}

// ---- The shapes (as the Direct3D 11 comparisons draw them).

// Boxes in every corner order. A box outline given top-right and bottom-left
// is exchanged as a whole on Direct3D 9 and lies elsewhere (its own table
// test), so its outlines here have both pairs ordered or both reversed.
void Boxes() {
    DrawFilledRect(5, 5, 25, 20, Colour(255, 0, 0));
    DrawFilledRect(55, 20, 35, 5, Colour(0, 255, 0));
    DrawFilledRect(65, 20, 85, 5, Colour(0, 0, 255));
    DrawFilledRect(115, 5, 95, 20, Colour(255, 255, 0));
    DrawRectOutline(5, 30, 25, 45, Colour(255, 0, 255));
    DrawRectOutline(55, 45, 35, 30, Colour(0, 255, 255));
    DrawRectOutline(65, 30, 85, 45, Colour(200, 100, 50));
    DrawRectOutline(115, 45, 95, 30, Colour(50, 100, 200));
    DrawRectOutline(5, 55, 7, 57, Colour(255, 255, 255));
    DrawRectOutline(10, 55, 11, 70, Colour(255, 255, 255));
    DrawFilledRect(-10, 80, 20, 100, Colour(90, 200, 90));
    DrawRectOutline(140, 100, 170, 130, Colour(90, 90, 200));
    DrawFilledRect(-30, -30, -5, -5, Colour(255, 255, 255));
    DrawFilledRect(200, 10, 220, 30, Colour(255, 255, 255));
    DrawFilledRect(30, 60, 30, 90, Colour(255, 255, 255));
}

void Lines() {
    const uint32_t c = Colour(255, 240, 20);
    DrawLineSegment(5, 5, 60, 5, c, 1);
    DrawLineSegment(60, 8, 5, 8, c, 1);
    DrawLineSegment(5, 12, 5, 50, c, 1);
    DrawLineSegment(9, 50, 9, 12, c, 1);
    DrawLineSegment(20, 20, 60, 60, Colour(255, 0, 0), 1);
    DrawLineSegment(60, 20, 20, 60, Colour(0, 255, 0), 1);
    DrawLineSegment(100, 100, 70, 70, Colour(0, 128, 255), 1);
    DrawLineSegment(150, 70, 120, 100, Colour(255, 0, 255), 1);
    DrawLineSegment(40, 80, 40, 80, Colour(255, 255, 255), 1);
    DrawLineSegment(-20, 110, 40, 110, Colour(0, 255, 255), 1);
    DrawLineSegment(140, 90, 180, 130, Colour(0, 255, 255), 1);
    DrawLineSegment(155, 100, 155, 300, Colour(0, 255, 255), 1);
    DrawLineSegment(-20, -5, 300, -5, Colour(255, 255, 255), 1);
}

void SlopedLines() {
    DrawLineSegment(70, 10, 150, 30, Colour(0, 128, 255), 1);
    DrawLineSegment(150, 40, 70, 20, Colour(255, 0, 255), 1);
    DrawLineSegment(70, 50, 80, 110, Colour(255, 128, 0), 1);
    DrawLineSegment(100, 110, 90, 50, Colour(128, 255, 0), 1);
    DrawLineSegment(-20, 100, 40, 115, Colour(0, 255, 255), 1);
}

void Triangles() {
    for (int cull = 0; cull < 3; ++cull) {
        GraphicsDrawState.cullMode = cull;
        const int x = 5 + cull * 50;
        DrawTriangleShape(x, 5, x + 40, 15, x + 10, 45, Colour(255, 60 * cull, 0), 1);
        DrawTriangleShape(x, 55, x + 10, 95, x + 40, 65, Colour(0, 255, 60 * cull), 1);
        DrawTriangleShape(x + 5, 100, x + 40, 118, x + 2, 116, Colour(60, 60, 255), 0);
    }
    GraphicsDrawState.cullMode = 0;
}

void Circles(int thickness) {
    const int radii[] = {0, 1, 2, 3, 4, 5};
    int x = 6;
    for (int k = 0; k < 6; ++k, x += 13) {
        DrawCircleShape(x, 8, radii[k], Colour(255, 255, 255), 0, thickness);
        DrawCircleShape(x, 24, radii[k], Colour(255, 200, 0), 1, 1);
    }
    DrawCircleShape(100, 20, 10, Colour(0, 255, 0), 0, thickness);
    DrawCircleShape(130, 20, 10, Colour(0, 255, 128), 1, 1);
    DrawCircleShape(45, 75, 37, Colour(255, 0, 0), 0, thickness);
    DrawCircleShape(120, 80, 37, Colour(255, 0, 128), 1, 1);
    DrawCircleShape(2, 110, 10, Colour(0, 200, 255), 1, 1);
    DrawCircleShape(158, 60, 10, Colour(0, 200, 255), 0, thickness);
    DrawCircleShape(-50, -50, 10, Colour(255, 255, 255), 1, 1);
    DrawCircleShape(500, 50, 10, Colour(255, 255, 255), 0, thickness);
}

void Ovals(int thickness) {
    DrawEllipse(20, 20, 10, 5, Colour(255, 255, 0), 0, thickness);
    DrawEllipse(50, 20, 5, 10, Colour(255, 128, 0), 0, thickness);
    DrawEllipse(80, 20, 10, 5, Colour(0, 255, 0), 1, 1);
    DrawEllipse(110, 20, 5, 10, Colour(0, 255, 128), 1, 1);
    DrawEllipse(135, 20, 1, 1, Colour(255, 255, 255), 0, thickness);
    DrawEllipse(150, 20, 1, 1, Colour(255, 255, 255), 1, 1);
    DrawEllipse(40, 75, 30, 12, Colour(200, 0, 255), 0, thickness);
    DrawEllipse(40, 75, 20, 8, Colour(0, 0, 255), 1, 1);
    DrawEllipse(110, 75, 12, 37, Colour(255, 0, 0), 0, thickness);
    DrawEllipse(110, 75, 8, 30, Colour(128, 0, 0), 1, 1);
    DrawEllipse(150, 75, 15, 15, Colour(0, 255, 255), 1, 1);
    DrawEllipse(5, 115, 20, 10, Colour(255, 255, 255), 0, thickness);
    DrawEllipse(-100, 50, 20, 10, Colour(255, 255, 255), 1, 1);
}

void ThickRings() {
    int x = 10;
    for (int t = 2; t <= 9; ++t, x += 19) {
        DrawCircleShape(x, 12, 7, Colour(255, 30 * t, 0), 0, t);
        DrawEllipse(x, 40, 8, 5, Colour(0, 255, 30 * t), 0, t);
        DrawEllipse(x, 70, 4, 9, Colour(30 * t, 0, 255), 0, t);
    }
    DrawCircleShape(20, 100, 3, Colour(255, 255, 255), 0, 7);
    DrawCircleShape(50, 100, 2, Colour(255, 255, 0), 0, 5);
    DrawCircleShape(155, 100, 12, Colour(0, 255, 255), 0, 4);
    DrawCircleShape(80, 300, 12, Colour(0, 255, 255), 0, 4);
}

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
constexpr Tolerance Edges = {0, 64, true};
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
    std::vector<Scene> scenes = {
        {"draw", [](const Graphs& g) { DrawGraphAt(10, 20, g.picture, 0); }, Exact},
        {"draw_clipped",
         [](const Graphs& g) {
             DrawGraphAt(-5, 110, g.picture, 0);
             DrawGraphAt(150, -3, g.picture, 0);
         },
         Exact},
        {"tiled", [](const Graphs& g) { DrawGraphAt(30, 40, g.tiled, 0); }, Exact},
        {"keyed", [](const Graphs& g) { DrawGraphAt(12, 50, g.keyed, 1); }, Exact},
        {"alpha_test", [](const Graphs& g) { DrawGraphAt(40, 30, g.picture, 1); }, Blended},
        {"bright_tinted",
         [](const Graphs& g) {
             SetDrawBrightRGB(200, 150, 100);
             DrawGraphAt(10, 50, g.picture, 1);
             SetDrawBlendState(1, 128);
             DrawGraphAt(60, 50, g.keyed, 1);
         },
         Blended},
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
        {"stretched", [](const Graphs& g) { DrawGraphStretched(10, 10, 58, 70, g.picture, 1); }, Geometry},
        {"mirrored", [](const Graphs& g) { DrawGraphStretched(80, 10, 32, 50, g.picture, 1); }, Geometry},
        {"stretched_tiled", [](const Graphs& g) { DrawGraphStretched(10, 10, 82, 70, g.tiled, 1); }, Geometry},
        {"stretched_clipped", [](const Graphs& g) { DrawGraphStretched(-20, 90, 40, 150, g.opaque, 0); }, Geometry},
        {"parallelogram",
         [](const Graphs& g) { DrawGraphQuad(20, 10, 68, 10, 78, 50, 30, 50, g.picture, 1, 1); }, Geometry},
        {"trapezoid", [](const Graphs& g) { DrawGraphQuad(30, 10, 60, 10, 90, 60, 10, 60, g.opaque, 0, 1); },
         Geometry, true},
        {"rotated_even", [](const Graphs& g) { DrawGraphRotatedF(50, 50, 1.0, 0.5, g.picture, 1, 0, 0); }, Geometry},
        {"rotated_odd", [](const Graphs& g) { DrawGraphRotatedF(50, 50, 1.0, 0.0, g.odd, 1, 0, 0); }, Geometry},
        {"rotated_mixed", [](const Graphs& g) { DrawGraphRotatedF(50, 50, 1.0, 1.2, g.mixed, 1, 0, 0); }, Geometry},
        {"rotated_fraction", [](const Graphs& g) { DrawGraphRotatedF(50.3f, 50.6f, 1.0, 0.0, g.picture, 1, 0, 0); },
         Geometry},
        {"rotated_scaled", [](const Graphs& g) { DrawGraphRotatedF(70, 60, 2.0, 0.7, g.picture, 1, 0, 0); }, Geometry},
        {"rotated_turned", [](const Graphs& g) { DrawGraphRotatedF(70, 60, 2.0, 0.0, g.picture, 1, 1, 1); }, Geometry},
        {"rotated_quarter", [](const Graphs& g) { DrawGraphRotatedF(60, 60, 1.0, M_PI / 2, g.odd, 1, 0, 0); },
         Geometry},
        {"rotated_fast", [](const Graphs& g) { DrawGraphRotatedFast(60, 60, 1.0f, 0.0f, g.opaque, 0, 0, 0); },
         Geometry},
    };
    // Modes 0, 1, 2, 10 and 11 within 1; subtract within 3 (the software
    // renderer truncates twice); multiply on an opaque image.
    struct Mode {
        int mode;
        Tolerance tolerance;
        bool opaque;
    };
    for (const Mode& m : {Mode{0, Blended, false}, Mode{1, Blended, false}, Mode{2, Blended, false},
                          Mode{3, {3, 0}, false}, Mode{4, Blended, true}, Mode{10, Blended, false},
                          Mode{11, Blended, false}})
        for (int param : {255, 128, 1})
            scenes.push_back({"mode" + std::to_string(m.mode) + "_" + std::to_string(param),
                              [m, param](const Graphs& g) {
                                  SetDrawBlendState(m.mode, param);
                                  if (m.opaque) {
                                      DrawGraphAt(10, 50, g.opaque, 1);
                                      return;
                                  }
                                  DrawGraphAt(10, 50, g.picture, 1);
                                  DrawGraphAt(60, 50, g.keyed, 1);
                              },
                              m.tolerance});
    RunScenes(scenes);
}

TEST_F(Compare3, Shapes) {
    auto shapes = [](void (*draw)()) { return [draw](const Graphs&) { draw(); }; };
    std::vector<Scene> scenes = {
        {"boxes", shapes(Boxes), Exact},
        {"lines", shapes(Lines), Exact},
        {"sloped_lines", shapes(SlopedLines), Edges},
        {"triangles", shapes(Triangles), Edges},
        {"circles", [](const Graphs&) { Circles(1); }, Exact},
        {"ovals", [](const Graphs&) { Ovals(1); }, Exact},
        {"thick_circles", [](const Graphs&) { Circles(3); }, Exact},
        {"thick_ovals", [](const Graphs&) { Ovals(4); }, Exact},
        {"thick_rings", shapes(ThickRings), Exact},
        {"clipped",
         [](const Graphs&) {
             SetDrawClipRect(20, 15, 130, 95);
             Boxes();
             Circles(1);
             Ovals(2);
             Lines();
             SetDrawClipRect(0, 0, W, H);
         },
         Exact},
        {"bright",
         [](const Graphs&) {
             SetDrawBrightRGB(200, 150, 100);
             Boxes();
             Circles(1);
         },
         Blended},
    };
    for (int mode : {1, 2})
        scenes.push_back({"shapes_mode" + std::to_string(mode) + "_128",
                          [mode](const Graphs&) {
                              SetDrawBlendState(mode, 128);
                              Boxes();
                              Lines();
                              Circles(1);
                              Ovals(1);
                              ThickRings();
                          },
                          Blended});
    scenes.push_back({"add_one",
                      [](const Graphs&) {
                          SetDrawBlendState(2, 255);
                          DrawFilledRect(5, 5, 40, 30, Colour(0, 0, 1));
                          DrawCircleShape(70, 20, 0, Colour(0, 0, 1), 0, 1);
                          for (int r = 1; r <= 10; ++r) DrawCircleShape(70, 60, r, Colour(0, 0, 1), 0, 1);
                          DrawCircleShape(120, 30, 20, Colour(0, 0, 1), 1, 1);
                          DrawEllipse(40, 80, 30, 12, Colour(0, 0, 1), 1, 1);
                          DrawEllipse(120, 90, 12, 25, Colour(0, 0, 1), 0, 1);
                          DrawCircleShape(120, 90, 10, Colour(0, 0, 1), 0, 5);
                      },
                      Exact});
    RunScenes(scenes);
}

}  // namespace
}  // namespace D3D9DrawTest
