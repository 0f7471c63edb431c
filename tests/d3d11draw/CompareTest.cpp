// The same scenes drawn by the software renderer and by Direct3D 11, into the
// screen, compared pixel by pixel.
#include "DrawFixture.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"

#include <cmath>

namespace D3D11DrawTest {
namespace {

using namespace VoDov;

constexpr int W = 160, H = 120;

// A 24 x 20 picture: a gradient with a distinct border and, with alpha, a
// transparent hole and half-transparent column.
uint32_t Picture(int x, int y) {
    uint32_t a = 255;
    if (x >= 8 && x < 12 && y >= 6 && y < 10) a = 0;
    if (x == 16) a = 128;
    const uint32_t r = uint32_t(x * 10), g = uint32_t(y * 12), b = (x == 0 || y == 0 || x == 23 || y == 19) ? 255 : 40;
    return a << 24 | r << 16 | g << 8 | b;
}

struct Scene {
    const char* name;
    std::function<void(int graph)> draw;
    Tolerance tolerance;
};

class Compare2D : public DrawFixture {
protected:
    // Draws the scene on both renderers; the screens' pixels.
    void Run(const Scene& scene, int depth) {
        std::vector<uint32_t> images[2];
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_TRUE(Start(pass == 1, depth, W, H)) << scene.name;
            const int graph = MakeGraph(24, 20, Picture);
            ASSERT_GE(graph, 0);
            SetDrawBlendState(0, 255);
            scene.draw(graph);
            images[pass] = ReadScreen(W, H);
            DeleteGraphHandle(graph);
            End();
        }
        const std::string name = std::string(scene.name) + "_" + std::to_string(depth);
        EXPECT_EQ(Compare(name, images[0], images[1], W, H, scene.tolerance), "");
    }
};

TEST_F(Compare2D, PlainCopiesMatchExactly) {
    const Scene scenes[] = {
        {"draw_opaque", [](int g) { DrawGraphAt(10, 20, g, 0); }, {}},
        {"draw_clipped", [](int g) { DrawGraphAt(-5, 110, g, 0); DrawGraphAt(150, -3, g, 0); }, {}},
    };
    for (const Scene& s : scenes) Run(s, 32);
}

}  // namespace
}  // namespace D3D11DrawTest
