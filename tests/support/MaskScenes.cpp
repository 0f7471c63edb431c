/*
 * Draws a list of scenes through a mask layer on several renderers in turn and compares the
 * screens read back. The scene list is built once, before a renderer runs; each pass then starts
 * its renderer, makes its own graphs and mask handles, and draws each scene over a fresh
 * background with a fresh mask layer. The comparisons come after the last pass, with the first
 * renderer's images as the reference. A second test does the same with a drawable graph as the
 * target.
 */
#include "MaskScenes.h"

#include "MaskSupport.h"
#include "PixelCompare.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMask.h"

#include <functional>
#include <string>
#include <vector>

namespace RenderTest {
namespace {

using namespace VoDov;

constexpr int W = 160, H = 120;

// The upper half's blue runs from 0x50 to 0x57 with x, so an image shifted sideways differs even
// where a scene drew nothing. There is no alpha here: the graph gets it added, and the read-back
// is checked without it.
uint32_t Background(int x, int y) { return y < 60 ? 0x304050u + uint32_t(x & 7) : 0xC0A080u; }

// The value depends on which renderer is running, so it has to be computed inside a scene, after
// Start, and not be kept from one pass to the next.
uint32_t Colour(int r, int g, int b) {
    if (!GraphicsSystem.hardwareActive) return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    return MakeScreenColorValue(r, g, b);
}

// One masked drawing, run once per renderer. The mask handles come in as arguments because they
// are loaded again in each pass, while the scene itself is made before the first.
struct Scene {
    std::string name;
    // Runs with the mask layer made and the background drawn; `pattern` is a
    // 32 x 32 mask handle of stripes and checks.
    std::function<void(int pattern, int solid)> draw;
    Tolerance tolerance;
};

constexpr Tolerance Exact = {0, 0};
constexpr Tolerance Blended = {1, 0};
// A turned image's edge pixels may take the neighbouring texel or pixel.
constexpr Tolerance Turned = {1, 64, true};

// A cleared mask with the pattern stamped at two places, and a 40 x 40
// opaque sprite to draw under it.
int SpriteUnderTwoStamps(int pattern, int x1, int y1, int x2, int y2) {
    // The mask is emptied first, so that afterwards only the two stamps block. The sprite's red
    // and blue rise by 6 per pixel, up to 39 * 6 = 234, so a texel taken from the wrong place
    // shows and no channel overflows.
    FillMaskLayer(0);
    DrawMaskHandle(x1, y1, pattern, 2);
    DrawMaskHandle(x2, y2, pattern, 2);
    return MakeGraph(40, 40, [](int x, int y) { return 0xFF000000u | uint32_t(x * 6) << 16 | uint32_t(y * 6); },
                     false);
}

// RunScenes looks up the first two images by index to see that the mask blocks and lets through,
// so these two scenes must stay at the front; others can be added after them.
std::vector<Scene> Scenes() {
    return {
        {"full_mask_keeps_target",
         [](int, int) {
             FillMaskLayer(1);
             DrawFilledRect(0, 0, W, H, Colour(255, 255, 255));
         },
         Exact},
        {"empty_mask_draws_everywhere",
         [](int, int) {
             FillMaskLayer(0);
             DrawFilledRect(0, 0, W, H, Colour(255, 255, 255));
         },
         Exact},
        {"pattern_stamps",
         [](int pattern, int solid) {
             FillMaskLayer(0);
             DrawMaskHandle(10, 10, pattern, 2);
             DrawMaskHandle(60, 50, solid, 2);
             DrawMaskHandle(58, 48, pattern, 1);   // OR
             FillMaskLayer(0);                      // the fill clears them all again
             DrawMaskHandle(100, 20, pattern, 2);
             DrawMaskHandle(110, 30, solid, 0);     // AND keeps the pattern's zeros
             DrawFilledRect(0, 0, W, H, Colour(255, 0, 0));
             DrawCircleShape(40, 60, 30, Colour(0, 255, 0), 1);
         },
         Exact},
        {"stamp_half_outside_clip",
         [](int pattern, int) {
             // Of the 32 x 32 stamp at (104, 84) only the first 16 columns and rows lie inside the
             // clip, and of the one at (-16, -16) only the last 16. The clip is opened again
             // before the blue fill, so that the fill shows what the stamps wrote on both sides of
             // the clip's edge.
             FillMaskLayer(0);
             SetDrawClipRect(0, 0, 120, 100);
             DrawMaskHandle(104, 84, pattern, 2);
             DrawMaskHandle(-16, -16, pattern, 2);
             SetDrawClipRect(0, 0, W, H);
             DrawFilledRect(0, 0, W, H, Colour(0, 0, 255));
         },
         Exact},
        {"nested_pairs_compose_once",
         [](int pattern, int) {
             FillMaskLayer(0);
             DrawMaskHandle(20, 20, pattern, 2);
             // The pair opens while the layer made by RunScenes is already in place. The
             // rectangles overlap between (30, 30) and (70, 70), so the order of the two draws
             // shows in the result as well as the mask.
             BeginMaskedDraw(0, 0, W, H);
             DrawFilledRect(10, 10, 70, 70, Colour(255, 255, 0));
             DrawFilledRect(30, 30, 90, 90, Colour(0, 255, 255));
             EndMaskedDraw(0, 0, W, H);
         },
         Exact},
        {"growth_keeps_top_left",
         [](int pattern, int) {
             FillMaskLayer(0);
             // The stamp reaches to (172, 132), past the 160 x 120 screen, and the buffers grow
             // only after it. The fill then shows whether its visible 20 x 20 corner kept its
             // place.
             DrawMaskHandle(140, 100, pattern, 2);
             CreateMaskScreenBuffers(1, 200, 150);
             DrawFilledRect(0, 0, W, H, Colour(255, 0, 255));
         },
         Exact},
        {"graph_draws",
         [](int pattern, int) {
             // The first sprite covers 10 to 49 both ways and so only part of its stamp, which
             // ends at 51; the second encloses its stamp completely.
             const int sprite = SpriteUnderTwoStamps(pattern, 20, 20, 90, 50);
             DrawGraphAt(10, 10, sprite, 0);
             DrawGraphAt(85, 45, sprite, 0);
             DrawGraphAt(140, 100, sprite, 0);  // partly off the screen
         },
         Exact},
        {"rotated_draws",
         [](int pattern, int) {
             // With scale 1 and angle 0 texels fall one to one on pixels, which is why these
             // rotation calls can be held to an exact match.
             const int sprite = SpriteUnderTwoStamps(pattern, 20, 20, 90, 50);
             DrawGraphRotatedF(30.0f, 30.0f, 1.0, 0.0, sprite, 0, 0, 0);
             DrawGraphRotatedFast(105.0f, 65.0f, 1.0f, 0.0f, sprite, 0, 0, 0);
         },
         Exact},
        {"turned_draws",
         [](int pattern, int) {
             // The stamps meet at x = 62 and form one 64 x 32 band under the turned sprite. The
             // Turned tolerance lets one pixel in 64 differ, 300 of the screen's 19200.
             const int sprite = SpriteUnderTwoStamps(pattern, 30, 30, 62, 30);
             DrawGraphRotatedF(60.0f, 45.0f, 1.5, 0.6, sprite, 0, 0, 0);
         },
         Turned},
        {"blend_alpha",
         [](int pattern, int) {
             FillMaskLayer(0);
             DrawMaskHandle(30, 30, pattern, 2);
             SetDrawBlendState(1, 128);
             DrawFilledRect(0, 0, W, H, Colour(255, 255, 255));
             // The blend state is put back here because RunScenes resets it only after it has
             // deleted the mask layer.
             SetDrawBlendState(0, 255);
         },
         Blended},
        {"blend_add",
         [](int pattern, int) {
             FillMaskLayer(0);
             DrawMaskHandle(50, 40, pattern, 2);
             SetDrawBlendState(2, 100);
             DrawFilledRect(0, 0, W, H, Colour(40, 80, 120));
             SetDrawBlendState(0, 255);
         },
         Blended},
    };
}

}  // namespace

void MaskCompareFixture::RunScenes(std::initializer_list<Renderer> renderers) {
    const std::vector<Scene> scenes = Scenes();
    const std::vector<Renderer> list(renderers);
    // Each pass loads its handles from these files, so they must last through the whole loop. The
    // destructor removes the folder, also when a failed ASSERT leaves the function early.
    MaskFiles files;
    std::vector<std::vector<std::vector<uint32_t>>> images(list.size());
    for (size_t pass = 0; pass < list.size(); ++pass) {
        ASSERT_TRUE(Start(list[pass], 32, W, H)) << NameOf(list[pass]);
        const int background = MakeGraph(W, H, [](int x, int y) { return 0xFF000000u | Background(x, y); }, false);
        ASSERT_GE(background, 0);
        const int pattern = LoadMaskImage(files.pattern.c_str());
        const int solid = LoadMaskImage(files.solid.c_str());
        ASSERT_GE(pattern, 0);
        ASSERT_GE(solid, 0);
        for (const Scene& scene : scenes) {
            // Each scene starts from the same state whatever the one before it left: target, full
            // clip, background, new layer. The background is drawn before the layer exists, so
            // that no mask can hold any of it back.
            ASSERT_EQ(SetDrawTargetScreen(-2), 0);
            SetDrawClipRect(0, 0, W, H);
            DrawGraphAt(0, 0, background, 0);
            ASSERT_EQ(CreateMaskLayer(), 0);
            scene.draw(pattern, solid);
            ASSERT_EQ(DeleteMaskLayer(), 0);
            SetDrawBlendState(0, 255);
            images[pass].push_back(ReadScreen(W, H));
        }
        End();
    }
    // The first two scenes show the mask at work at all.
    for (size_t pass = 0; pass < list.size(); ++pass) {
        ASSERT_GE(images[pass].size(), 2u);
        // Comparing renderers with each other would pass if all of them ignored the mask in the
        // same way, so pixel (5, 5) is checked against known values: 0x304055 under the full mask,
        // white under the empty one.
        EXPECT_EQ(images[pass][0][5 * W + 5], Background(5, 5)) << NameOf(list[pass]);
        EXPECT_EQ(images[pass][1][5 * W + 5], 0xFFFFFFu) << NameOf(list[pass]);
    }
    // Pass 0 is the reference. Compare gives an empty string on a match, so a failure prints its
    // whole report.
    for (size_t pass = 1; pass < list.size(); ++pass)
        for (size_t s = 0; s < scenes.size(); ++s)
            EXPECT_EQ(Compare(std::string(NameOf(list[pass])) + "_" + scenes[s].name, images[0][s], images[pass][s], W,
                              H, scenes[s].tolerance),
                      "");
}

void MaskCompareFixture::RunLargerGraph(Renderer hardware) {
    MaskFiles files;
    std::vector<uint32_t> images[2];
    const Renderer renderers[2] = {Renderer::Software, hardware};
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(Start(renderers[pass], 32, W, H)) << NameOf(renderers[pass]);
        const int big = CreateDrawableGraph(W + 40, H + 30, 0);
        const int pattern = LoadMaskImage(files.pattern.c_str());
        ASSERT_GE(big, 0);
        ASSERT_GE(pattern, 0);
        ASSERT_EQ(SetDrawTargetScreen(big), 0);
        SetDrawClipRect(0, 0, W + 40, H + 30);
        // This coat goes on before the mask layer exists and covers all 200 x 150 pixels; wherever
        // the second fill is held back, it stays visible.
        DrawFilledRect(0, 0, W + 40, H + 30, Colour(20, 40, 60));
        ASSERT_EQ(CreateMaskLayer(), 0);
        FillMaskLayer(0);
        DrawMaskHandle(140, 100, pattern, 2);
        DrawFilledRect(0, 0, W + 40, H + 30, Colour(250, 200, 10));
        ASSERT_EQ(DeleteMaskLayer(), 0);
        ASSERT_EQ(SetDrawTargetScreen(-2), 0);
        // The graph is then drawn 40 left and 30 up, so its column 160 and row 120, where the
        // mask's size ends, land at 120 and 90 on the screen, well inside the read-back.
        SetDrawClipRect(0, 0, W, H);
        // The bottom-right part of the graph, past the mask, comes into view.
        DrawGraphAt(-40, -30, big, 0);
        images[pass] = ReadScreen(W, H);
        End();
    }
    EXPECT_EQ(Compare(std::string(NameOf(hardware)) + "_larger_graph", images[0], images[1], W, H, Exact), "");
}

}  // namespace RenderTest
