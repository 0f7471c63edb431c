// The same scenes drawn by the software renderer and by Direct3D 11, into the
// screen and into a drawable graph, at 32 and 16 bits, compared pixel by
// pixel. A mismatch leaves both images and their difference as PNG files.
#include "DrawFixture.h"
#include "SceneGraphs.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsDraw2.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Prepare.h"

#include <algorithm>
#include <cmath>

namespace D3D11DrawTest {
namespace {

using namespace VoDov;

constexpr int W = 160, H = 120;

using RenderTest::Graphs;
using RenderTest::MakeGraphs;
using RenderTest::Picture;
using RenderTest::Ramp;

struct Scene {
    const char* name;
    std::function<void(const Graphs&)> draw;
    Tolerance tolerance;
    // Only where the image was drawn is compared (the two renderers map a
    // free quadrangle's inside differently: the device through an 8 x 8 grid).
    bool coverage = false;
};

uint32_t Background(int, int y) { return y < 60 ? 0x304050u : 0xC0A080u; }

constexpr Tolerance Blended = {1, 0};

class Compare2D : public DrawFixture {
protected:
    // Draws the scene on both renderers into the screen or a drawable graph.
    void Run(const Scene& scene, int depth, bool intoGraph) {
        std::vector<uint32_t> images[2];
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_TRUE(Start(pass == 1, depth, W, H)) << scene.name;
            const Graphs graphs = MakeGraphs();
            ASSERT_GE(graphs.picture, 0);
            ASSERT_GE(graphs.keyed, 0);
            ASSERT_GE(graphs.blend, 0);
            ASSERT_GE(graphs.tiled, 0);
            ASSERT_GE(graphs.dxt2, 0);
            ASSERT_GE(graphs.dxt4, 0);
            int target = -1;
            if (intoGraph) {
                target = CreateDrawableGraph(W, H, 0);
                ASSERT_GE(target, 0);
                ASSERT_EQ(SetDrawTargetScreen(target), 0);
            }
            // A background that blending has something to work on.
            SetDrawBlendState(0, 255);
            const int background =
                MakeGraph(W, H, [](int x, int y) { return 0xFF000000u | Background(x, y); }, false);
            DrawGraphAt(0, 0, background, 0);
            scene.draw(graphs);
            SetDrawBlendState(0, 255);
            SetDrawBrightRGB(255, 255, 255);
            SetBlendImageGraph(-1, 0);
            images[pass] = ReadScreen(W, H);
            End();
        }
        // At 16 bits the device's textures keep 5 bits of green where the
        // software screen keeps 6, and the device expands channels by
        // repeating their top bits where the software renderer shifts: both
        // are compared at 5 bits a channel, blends within one step of it.
        Tolerance tolerance = scene.tolerance;
        if (depth == 16) {
            for (std::vector<uint32_t>& image : images)
                for (uint32_t& p : image) p &= 0xF8F8F8u;
            if (tolerance.perChannel > 0) tolerance.perChannel = 8;
        }
        if (scene.coverage)
            for (std::vector<uint32_t>& image : images)
                for (size_t i = 0; i < image.size(); ++i)
                    image[i] = image[i] == Background(int(i % W), int(i / W)) ? 0u : 0xFFFFFFu;
        const std::string name =
            std::string(scene.name) + "_" + std::to_string(depth) + (intoGraph ? "_graph" : "_screen");
        EXPECT_EQ(Compare(name, images[0], images[1], W, H, tolerance), "");
    }
    void RunAll(const std::vector<RenderTest::ImageScene>& scenes) {
        std::vector<Scene> own;
        for (const RenderTest::ImageScene& s : scenes) own.push_back({s.name.c_str(), s.draw, s.tolerance, s.coverage});
        RunAll(own.data(), own.size());
    }
    void RunAll(const Scene* scenes, size_t count) {
        for (size_t i = 0; i < count; ++i)
            for (int depth : {32, 16})
                for (bool intoGraph : {false, true}) Run(scenes[i], depth, intoGraph);
    }
};

TEST_F(Compare2D, CopiesAtOneToOneMatchExactly) { RunAll(RenderTest::CopyImageScenes()); }

// The blend modes (mode 15 has no rule in the software renderer: it draws
// nothing there).
TEST_F(Compare2D, BlendModesMatchWithinOne) {
    for (const RenderTest::ImageScene& s : RenderTest::BlendModeImageScenes())
        Run({s.name.c_str(), s.draw, s.tolerance}, 32, false);
}

TEST_F(Compare2D, BrightnessMatchesWithinOne) {
    const Scene scenes[] = {
        {"bright_white",
         [](const Graphs& g) {
             SetDrawBrightRGB(255, 255, 255);
             DrawGraphAt(10, 50, g.picture, 1);
         },
         Blended},
    };
    RunAll(scenes, std::size(scenes));
    RunAll({RenderTest::BrightTintedImageScene()});
}

// The software renderer has one blend-image rule, the threshold wipe, and
// its soft edge (parameter 2 above 1) follows other constants than the
// device's scale and offset: the hard wipe is compared with it, the other
// kinds with the device's rule computed here in floats.
TEST_F(Compare2D, HardWipeMatchesTheSoftwareRenderer) {
    const Scene scene = {"blend_wipe_hard",
                         [](const Graphs& g) {
                             SetBlendImageGraph(g.blend, 1, 100, 1);
                             DrawGraphAt(10, 50, g.keyed, 1);
                         },
                         {1, 64}};
    Run(scene, 32, false);
}

TEST_F(Compare2D, BlendImagesFollowTheDeviceRule) {
    struct Case {
        const char* name;
        int kind, p1, p2;
        // The image's alpha (0-1) at a pixel given its texel and the blend value (0-1).
        std::function<double(double a, double blend)> alpha;
        bool multiplyColour;
    };
    const D3D11WipeFactor wipe = ComputeD3D11WipeFactor(100, 64);
    const Case cases[] = {
        {"crossfade", 0, 128, 0,
         [](double a, double b) { return a * std::clamp(b + 2.0 * 128 / 255 - 1.0, 0.0, 1.0); }, false},
        {"wipe", 1, 100, 64,
         [wipe](double a, double b) { return a * std::clamp((b + wipe.offset) * wipe.scale, 0.0, 1.0); }, false},
        // The blend graph's alpha multiplies too: its value, as in its colour.
        {"multiply", 2, 0, 0, [](double a, double b) { return a * b; }, true},
    };
    ASSERT_TRUE(Start(true, 32, W, H));
    const Graphs graphs = MakeGraphs();
    for (const Case& c : cases) {
        const int background = MakeGraph(W, H, [](int x, int y) { return 0xFF000000u | Background(x, y); }, false);
        SetBlendImageGraph(-1, 0);
        DrawGraphAt(0, 0, background, 0);
        SetBlendImageGraph(graphs.blend, c.kind, c.p1, c.p2);
        DrawGraphAt(10, 50, graphs.picture, 1);
        SetBlendImageGraph(-1, 0);
        const std::vector<uint32_t> screen = ReadScreen(W, H);
        ASSERT_EQ(screen.size(), size_t(W * H));
        int bad = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x) {
                const uint32_t p = Picture(x, y);
                const double blend = double(Ramp(x, y) & 255) / 255.0;
                const double a = c.alpha(double(p >> 24) / 255.0, blend);
                const uint32_t d = Background(10 + x, 50 + y);
                const uint32_t got = screen[size_t(50 + y) * W + 10 + x];
                for (int shift : {0, 8, 16}) {
                    double src = double((p >> shift) & 255);
                    if (c.multiplyColour) src *= blend;
                    const double dst = double((d >> shift) & 255);
                    // Pixels whose alpha is 0 are discarded by the automatic alpha test.
                    const double want = a > 0 ? src * a + dst * (1.0 - a) : dst;
                    if (std::fabs(want - double((got >> shift) & 255)) > 2.0 && bad++ == 0)
                        ADD_FAILURE() << c.name << " at (" << x << ", " << y << ") channel " << shift << ": want "
                                      << want << " got " << ((got >> shift) & 255) << " alpha " << a;
                }
            }
        EXPECT_EQ(bad, 0) << c.name;
        DeleteGraphHandle(background);
    }
}

TEST_F(Compare2D, GeometryMatchesOnInteriorPixels) { RunAll(RenderTest::GeometryImageScenes()); }

}  // namespace
}  // namespace D3D11DrawTest

namespace D3D11DrawTest {
namespace {

// A part of a graph of several textures at a float position, mirrored: the
// device places it where the fraction puts it. Nearest sampling takes pixel
// centres, so the mirrored picture from 10.6 to 34.6 covers columns 11 to 34
// (column 10's centre lies left of it), where the integer position covered
// 10 to 33; its first column shows the picture's last.
TEST_F(Compare2D, FloatPartsAndFlipsKeepTheirFraction) {
    ASSERT_TRUE(Start(true, 32, W, H));
    const Graphs g = MakeGraphs();
    ASSERT_GT(GetGraphEntry(g.tiled)->pieceCount, 1);
    const int background = MakeGraph(W, H, [](int, int) { return 0xFF000000u; }, false);
    DrawGraphAt(0, 0, background, 0);
    ASSERT_EQ(DrawGraphPartAtF(10.6f, 20.0f, 0, 0, 24, 20, g.tiled, 0, 1, 0), 0);
    ASSERT_EQ(DrawGraphFlippedF(10.6f, 60.0f, g.picture, 0, 1, 0), 0);
    const std::vector<uint32_t> screen = ReadScreen(W, H);
    ASSERT_EQ(screen.size(), size_t(W * H));
    for (int top : {20, 60}) {
        const int y = top + 5;
        EXPECT_EQ(screen[size_t(y) * W + 10], 0u) << "row " << y;
        EXPECT_EQ(screen[size_t(y) * W + 11], Picture(23, 5) & 0xFFFFFF) << "row " << y;
        EXPECT_EQ(screen[size_t(y) * W + 34], Picture(0, 5) & 0xFFFFFF) << "row " << y;
        EXPECT_EQ(screen[size_t(y) * W + 35], 0u) << "row " << y;
    }
}

// Reading back: a rectangle of the screen and single pixels give what the
// software renderer gives for the same scene.
TEST_F(Compare2D, ReadBackMatchesTheSoftwareRenderer) {
    std::vector<uint32_t> rects[2], pixels[2];
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(Start(pass == 1, 32, W, H));
        const Graphs g = MakeGraphs();
        const int background = MakeGraph(W, H, [](int x, int y) { return 0xFF000000u | Background(x, y); }, false);
        DrawGraphAt(0, 0, background, 0);
        DrawGraphAt(25, 35, g.picture, 1);
        FlushPendingDraws();
        ColorFormatRecord format;
        InitColorFormatXRGB8(&format);
        BASEIMAGE image = {};
        CreateBaseImageWithColorFormat(40, 40, &format, &image);
        ASSERT_EQ(ReadDrawScreenImageAt(20, 30, 60, 70, &image), 0);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                rects[pass].push_back(
                    reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image.Pixels) + size_t(y) * image.Pitch)[x] &
                    0xFFFFFF);
        FreeImageBuffer(&image);
        for (const auto& [x, y] : {std::pair{25, 35}, {30, 40}, {42, 38}, {34, 43}, {0, 0}, {159, 119}})
            pixels[pass].push_back(uint32_t(GetDrawScreenPixel(x, y)) & 0xFFFFFF);
        End();
    }
    // The half-transparent column blends within 1.
    EXPECT_EQ(Compare("readback_rect", rects[0], rects[1], 40, 40, {1, 0}), "");
    EXPECT_EQ(pixels[0], pixels[1]);
}

}  // namespace
}  // namespace D3D11DrawTest

namespace D3D11DrawTest {
namespace {

// Bilinear sampling against the Direct3D rule computed here in floats: pixel
// centres at +0.5, texel centres at +0.5, clamped at the edges.
TEST_F(Compare2D, BilinearStretchFollowsTheDeviceRule) {
    auto texel = [](int x, int y) {
        return 0xFF000000u | uint32_t(x * 36) << 16 | uint32_t(y * 36) << 8 | uint32_t(((x ^ y) & 1) * 200);
    };
    ASSERT_TRUE(Start(true, 32, W, H));
    const int graph = MakeGraph(8, 8, texel, false);
    SetDrawSamplingMode(1);
    DrawGraphStretched(10, 10, 58, 58, graph, 0);
    const std::vector<uint32_t> screen = ReadScreen(W, H);
    ASSERT_EQ(screen.size(), size_t(W * H));
    int bad = 0;
    for (int py = 10; py < 58; ++py)
        for (int px = 10; px < 58; ++px) {
            const double tx = (px + 0.5 - 10) / 48.0 * 8 - 0.5, ty = (py + 0.5 - 10) / 48.0 * 8 - 0.5;
            const int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
            const double fx = tx - x0, fy = ty - y0;
            auto at = [&](int x, int y) { return texel(std::clamp(x, 0, 7), std::clamp(y, 0, 7)); };
            const uint32_t got = screen[size_t(py) * W + px];
            for (int shift : {0, 8, 16}) {
                auto c = [&](int x, int y) { return double((at(x, y) >> shift) & 255); };
                const double want = (c(x0, y0) * (1 - fx) + c(x0 + 1, y0) * fx) * (1 - fy) +
                                    (c(x0, y0 + 1) * (1 - fx) + c(x0 + 1, y0 + 1) * fx) * fy;
                if (std::fabs(want - double((got >> shift) & 255)) > 2.0 && bad++ == 0)
                    ADD_FAILURE() << "at (" << px << ", " << py << ") channel " << shift << ": want " << want << " got "
                                  << ((got >> shift) & 255);
            }
        }
    EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace D3D11DrawTest

#include "Source/Library/Main/Windows/DxGraphicsD3D11Draw.h"

namespace D3D11DrawTest {
namespace {

// Rotated bilinear draws against the same rule: each pixel centre mapped
// back through the quad the draw placed (its first tile's corners) into the
// image; only pixels at least a pixel and a half inside the quad count, so
// that the edge rule of the rasterizer plays no part.
TEST_F(Compare2D, BilinearRotatedFollowsTheDeviceRule) {
    auto texel = [](int x, int y) {
        return 0xFF000000u | uint32_t(x * 36) << 16 | uint32_t(y * 36) << 8 | uint32_t(((x ^ y) & 1) * 200);
    };
    struct Case {
        double scale, angle;
    };
    const Case cases[] = {{4.0, 0.5}, {3.0, 2.0}, {5.0, -1.0}, {2.5, 3.14159265 / 2}};
    ASSERT_TRUE(Start(true, 32, W, H));
    const int graph = MakeGraph(8, 8, texel, false);
    SetDrawSamplingMode(1);
    for (const Case& c : cases) {
        const int background = MakeGraph(W, H, [](int, int) { return 0xFF000000u; }, false);
        SetDrawSamplingMode(0);
        DrawGraphAt(0, 0, background, 0);
        SetDrawSamplingMode(1);
        ASSERT_EQ(DrawGraphRotatedF(80.0f, 60.0f, c.scale, c.angle, graph, 0, 0, 0), 0);
        const std::vector<uint32_t> screen = ReadScreen(W, H);
        ASSERT_EQ(screen.size(), size_t(W * H));
        const float(*q)[2] = D3D11LastRotated.corners[0];
        // p = tl + a (tr - tl) + b (bl - tl), solved for a and b.
        const double ax = q[1][0] - q[0][0], ay = q[1][1] - q[0][1], bx = q[2][0] - q[0][0], by = q[2][1] - q[0][1];
        const double det = ax * by - ay * bx;
        ASSERT_NE(det, 0.0);
        const double side = std::sqrt(ax * ax + ay * ay), margin = 1.5 / side;
        int bad = 0, counted = 0;
        for (int py = 0; py < H; ++py)
            for (int px = 0; px < W; ++px) {
                const double dx = px + 0.5 - q[0][0], dy = py + 0.5 - q[0][1];
                const double a = (dx * by - dy * bx) / det, b = (ax * dy - ay * dx) / det;
                if (a < margin || b < margin || a > 1 - margin || b > 1 - margin) continue;
                ++counted;
                const double tx = a * 8 - 0.5, ty = b * 8 - 0.5;
                const int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
                const double fx = tx - x0, fy = ty - y0;
                auto at = [&](int x, int y) { return texel(std::clamp(x, 0, 7), std::clamp(y, 0, 7)); };
                const uint32_t got = screen[size_t(py) * W + px];
                for (int shift : {0, 8, 16}) {
                    auto ch = [&](int x, int y) { return double((at(x, y) >> shift) & 255); };
                    const double want = (ch(x0, y0) * (1 - fx) + ch(x0 + 1, y0) * fx) * (1 - fy) +
                                        (ch(x0, y0 + 1) * (1 - fx) + ch(x0 + 1, y0 + 1) * fx) * fy;
                    if (std::fabs(want - double((got >> shift) & 255)) > 2.0 && bad++ == 0)
                        ADD_FAILURE() << "scale " << c.scale << " angle " << c.angle << " at (" << px << ", " << py
                                      << ") channel " << shift << ": want " << want << " got "
                                      << ((got >> shift) & 255);
                }
            }
        EXPECT_EQ(bad, 0) << "scale " << c.scale << " angle " << c.angle;
        EXPECT_GT(counted, 100);
        DeleteGraphHandle(background);
    }
}

}  // namespace
}  // namespace D3D11DrawTest
