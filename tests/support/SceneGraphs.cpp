/*
 * Makes the graphs that the image scenes draw and lists the scenes themselves. Pixel functions
 * give the pictures; MakeGraphs turns them into graphs on the running renderer, each by a
 * different way of loading, and the scenes receive those handles when they run. The lists only
 * store functions, so they can be built without a renderer. The tolerance with each scene says how
 * far two renderers may differ on it.
 */
#include "SceneGraphs.h"

#include "DdsFile.h"
#include "PixelCompare.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsState.h"

#include <cmath>

namespace RenderTest {

using namespace VoDov;

// The hole is 4 x 4 pixels at (8, 6), and column 16 has alpha 128. Red reaches 23 * 10 = 230 and
// green 19 * 12 = 228, so neither overflows into the next channel. Blue is 255 on the outermost
// pixels and 40 inside, which makes a lost or doubled edge row easy to see.
uint32_t Picture(int x, int y) {
    uint32_t a = 255;
    if (x >= 8 && x < 12 && y >= 6 && y < 10) a = 0;
    if (x == 16) a = 128;
    const uint32_t r = uint32_t(x * 10), g = uint32_t(y * 12), b = (x == 0 || y == 0 || x == 23 || y == 19) ? 255 : 40;
    return a << 24 | r << 16 | g << 8 | b;
}

// Cells of 4 x 4 pixels are magenta where their column and row numbers add up to a multiple of 3,
// as at (0, 0) and (12, 0). Red is at most 200 elsewhere, so no other pixel can equal the
// transparent colour by chance.
uint32_t Keyed(int x, int y) {
    if ((x / 4 + y / 4) % 3 == 0) return 0xFFFF00FF;
    return 0xFF000000u | uint32_t(200 - x * 5) << 16 | uint32_t(50 + y * 9) << 8 | uint32_t((x * y) & 255);
}

// The value wraps at 256: the last pixel, (23, 19), would be 310 and becomes 54.
uint32_t Ramp(int x, int y) {
    const uint32_t v = uint32_t((x * 11 + y * 3) & 255);
    return 0xFF000000u | v << 16 | v << 8 | v;
}

Graphs MakeGraphs() {
    Graphs g{};
    g.picture = MakeGraph(24, 20, Picture);
    // The transparent colour is global state read while the keyed image is converted, so it is set
    // before that call and put back to black before the other graphs are made.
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
    // The parameters are initialised again so that the blend image setting does not carry over
    // into the tiled graph. With textures of at most 16 pixels, a 24 x 20 picture cannot fit into
    // one, and its draws have to join several pieces.
    InitGraphLoadParams(&params);
    params.createParams.maxTextureSize = 16;
    BASEIMAGE picture = MakeImage(24, 20, Picture);
    g.tiled = CreateGraphFromBaseImagesWithParams(&params, 0, -1, &picture, nullptr, 1, 0);
    FreeImageBuffer(&picture);
    // Forcing the alpha to 255 fills the hole and the half-transparent column but keeps their
    // colours.
    g.opaque = MakeGraph(24, 20, [](int x, int y) { return 0xFF000000u | Picture(x, y); }, false);
    // Both sub-graphs are cut from g.picture, which has to exist by now. The odd one, 23 x 19, has
    // its middle on a pixel in both directions; the mixed one, 24 x 19, only vertically. Rotations
    // about the middle round differently for each.
    g.odd = CreateSubGraph(0, 0, 23, 19, g.picture);
    g.mixed = CreateSubGraph(0, 0, 24, 19, g.picture);
    // MakeDds starts its counter at the same value each time, so both files hold the same 480
    // block bytes and differ only in the type in the header.
    const std::vector<uint8_t> dxt2 = MakeDds(2, 24, 20, 1, false), dxt4 = MakeDds(4, 24, 20, 1, false);
    g.dxt2 = GraphFromImageMemory(dxt2.data(), dxt2.size(), nullptr, 0, 1, 0);
    g.dxt4 = GraphFromImageMemory(dxt4.data(), dxt4.size(), nullptr, 0, 1, 0);
    return g;
}

namespace {
constexpr Tolerance Exact = {0, 0};
constexpr Tolerance Blended = {1, 0};
// The third value turns on the neighbourhood search, and 64 lets one pixel in 64 still miss.
constexpr Tolerance Geometry = {1, 64, true};
}  // namespace

// The sprites keep their size and sit at whole coordinates, so no sampling position is in doubt.
// The clipped draws start at -5 and -3 and must skip the first five columns or three rows of the
// picture.
std::vector<ImageScene> CopyImageScenes() {
    return {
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
        // Block formats the device has no texture format for: decoded first.
        {"dxt2_dxt4",
         [](const Graphs& g) {
             DrawGraphAt(10, 20, g.dxt2, 0);
             DrawGraphAt(40, 20, g.dxt4, 0);
             DrawGraphAt(70, 50, g.dxt2, 1);
             DrawGraphAt(100, 50, g.dxt4, 1);
         },
         // Blended by their blocks' alphas, the two renderers round up to 2 apart.
         {2, 0}},
    };
}

// The plain stretch is two by three times the picture, 48 x 60. Mirroring comes from a left edge,
// 80, greater than the right, 32. The parallelogram shifts its lower edge by 10 but keeps its
// width of 48, while the trapezoid widens from 30 to 80, so its mapping is not a single linear
// one; it is compared by coverage, as is the turned tile grid.
std::vector<ImageScene> GeometryImageScenes() {
    return {
        {"stretched", [](const Graphs& g) { DrawGraphStretched(10, 10, 58, 70, g.picture, 1); }, Geometry},
        {"mirrored", [](const Graphs& g) { DrawGraphStretched(80, 10, 32, 50, g.picture, 1); }, Geometry},
        {"stretched_tiled", [](const Graphs& g) { DrawGraphStretched(10, 10, 82, 70, g.tiled, 1); }, Geometry},
        {"parallelogram", [](const Graphs& g) { DrawGraphQuad(20, 10, 68, 10, 78, 50, 30, 50, g.picture, 1, 1); }, Geometry},
        {"trapezoid", [](const Graphs& g) { DrawGraphQuad(30, 10, 60, 10, 90, 60, 10, 60, g.opaque, 0, 1); },
         Geometry, true},
        {"rotated_even", [](const Graphs& g) { DrawGraphRotatedF(50, 50, 1.0, 0.5, g.picture, 1, 0, 0); }, Geometry},
        {"rotated_odd", [](const Graphs& g) { DrawGraphRotatedF(50, 50, 1.0, 0.0, g.odd, 1, 0, 0); }, Geometry},
        {"rotated_mixed", [](const Graphs& g) { DrawGraphRotatedF(50, 50, 1.0, 1.2, g.mixed, 1, 0, 0); }, Geometry},
        {"rotated_fraction", [](const Graphs& g) { DrawGraphRotatedF(50.3f, 50.6f, 1.0, 0.0, g.picture, 1, 0, 0); }, Geometry},
        {"rotated_scaled", [](const Graphs& g) { DrawGraphRotatedF(70, 60, 2.0, 0.7, g.picture, 1, 0, 0); }, Geometry},
        {"rotated_turned", [](const Graphs& g) { DrawGraphRotatedF(70, 60, 2.0, 0.0, g.picture, 1, 1, 1); }, Geometry},
        {"rotated_quarter", [](const Graphs& g) { DrawGraphRotatedF(60, 60, 1.0, M_PI / 2, g.odd, 1, 0, 0); }, Geometry},
        // Tiles over a rectangle: a scrolled grid, and a turned one.
        {"tiled_grid", [](const Graphs& g) { DrawGraphTiled(10, 10, 70, 60, 5, 3, 1.0, 0.0, g.picture, 1); }, Geometry},
        {"tiled_turned", [](const Graphs& g) { DrawGraphTiled(150, 10, 80, 70, 0, 0, 1.0, 0.4, g.opaque, 0); },
         Geometry, true},
    };
}

ImageScene BrightTintedImageScene() {
    return {"bright_tinted",
            [](const Graphs& g) {
                // The brightness stays set for the second draw, which is therefore tinted as well
                // as blended. Neither state is put back here, so it must be reset before a scene
                // that expects the defaults.
                SetDrawBrightRGB(200, 150, 100);
                DrawGraphAt(10, 50, g.picture, 1);
                SetDrawBlendState(1, 128);
                DrawGraphAt(60, 50, g.keyed, 1);
            },
            Blended};
}

std::vector<ImageScene> BlendModeImageScenes() {
    struct Mode {
        int mode;
        Tolerance tolerance;
        bool opaque;
    };
    static const Mode modes[] = {{0, Blended, false}, {1, Blended, false}, {2, Blended, false}, {3, {3, 0}, false},
                                 {4, Blended, true},  {10, Blended, false}, {11, Blended, false}};
    std::vector<ImageScene> scenes;
    // Seven modes with three parameters give 21 scenes, named like "mode3_128". The lambda copies
    // the mode and the parameter, because it runs long after the loop has ended.
    for (const Mode& m : modes)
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
    return scenes;
}

}  // namespace RenderTest
