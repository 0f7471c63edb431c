// The draw preparation of both hardware back ends hands the graphics core's
// draw state to the device alike: one case per step, each read back from
// the back end's state cache (what went to the device).
#include "RendererFixture.h"
#include "PixelCompare.h"

#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsDraw2.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Prepare.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"

#include <climits>
#include <cstring>
#include <functional>

namespace D3D9DrawTest {
namespace PrepareStepTest {
namespace {

using namespace VoDov;

// Both back ends' preparations take the same bit values, so a row's flags go to either one
// untranslated. The rows use Specular only together with Lit, and Shape on its own.
constexpr uint32_t Lit = 0x200, Specular = 0x400, Shape = 0x20;

// Calls the preparation directly, without a draw around it, so a row's reader finds the state
// cache as the preparation left it.
void Prepare(Renderer renderer, uint32_t flags) {
    if (renderer == Renderer::Direct3D9)
        G_D3D9_PrepareDraw(flags);
    else
        PrepareD3D11Draw(flags);
}

// The Direct3D 11 material is read as raw bytes: its first four must be the diffuse red as a
// float, the counterpart of Material.Diffuse.r on Direct3D 9. A new member in front of it would
// make the material rows compare the wrong value.
float D3D11MaterialRed() {
    float red = 0;
    std::memcpy(&red, D3D11DeviceState.material, 4);
    return red;
}

// One row of the table: set changes the core's state, the preparation runs with flags, then the
// reader of the running back end is compared with expected. The readers return double so that
// floats, integers and switches share one comparison.
struct Step {
    const char* name;
    std::function<void(DrawState&)> set;
    uint32_t flags;
    // What the device got, on Direct3D 9 and on Direct3D 11.
    std::function<double()> d3d9, d3d11;
    // Compared exactly, so a fractional value has to be one that float and double both hold
    // without rounding, such as 0.25; 0.1f read back as a double would not equal 0.1.
    double expected;
};

class PrepareSteps : public RendererFixture {};

// The rows form a sequence and cannot be reordered freely: nothing is put back between them, and a
// row with an empty set reads what earlier rows left. "Specular asked for" expects 1 and so must
// come before the row that sets specularOff. For the same reason the second renderer has to begin
// with the draw state back at its starting values.
TEST_F(PrepareSteps, EachStepHandsTheDrawStateOnAlikeOnBothBackEnds) {
    // Bound before any renderer is started, but read only when a row's reader runs, so the readers
    // see the cache as it is at that moment.
    const D3D9DeviceStateCache& c9 = D3D9State;
    const D3D11DeviceStateData& c11 = D3D11DeviceState;
    const Step steps[] = {
        {"a changed material is sent",
         [](DrawState& d) {
             // The unmarked-material row below depends on this value: it writes 0.5 without
             // raising the mark and still expects 0.25, which shows that the mark, not a
             // comparison of colours, causes the sending.
             d.materialDiffuse[0] = 0.25f;
             d.materialChanged = 1;
         },
         Lit, [&] { return c9.Material.Diffuse.r; }, [] { return D3D11MaterialRed(); }, 0.25},
        {"the change mark is taken down", [](DrawState&) {}, Lit, [] { return GraphicsDrawState.materialChanged; },
         [] { return GraphicsDrawState.materialChanged; }, 0},
        {"an unmarked material is not sent", [](DrawState& d) { d.materialDiffuse[0] = 0.5f; }, Lit,
         [&] { return c9.Material.Diffuse.r; }, [] { return D3D11MaterialRed(); }, 0.25},
        {"the material's own diffuse colour", [](DrawState& d) { d.noVertexDiffuse = 1; }, Lit,
         [&] { return c9.UseVertexDiffuse; }, [&] { return c11.useVertexDiffuse; }, 0},
        {"the material's own specular colour", [](DrawState& d) { d.noVertexSpecular = 1; }, Lit,
         [&] { return c9.UseVertexSpecular; }, [&] { return c11.useVertexSpecular; }, 0},
        {"specular asked for", [](DrawState&) {}, Lit | Specular, [&] { return c9.SpecularEnable; },
         [&] { return c11.specularEnable; }, 1},
        {"specular switched off by the draw state", [](DrawState& d) { d.specularOff = 1; }, Lit | Specular,
         [&] { return c9.SpecularEnable; }, [&] { return c11.specularEnable; }, 0},
        {"a marked light list is rebuilt", [](DrawState&) { RequestFullLightRefresh(); }, Lit,
         [] { return LightListNeedsRefresh(); }, [] { return LightListNeedsRefresh(); }, 0},
        {"lighting is on after the rebuild", [](DrawState&) {}, Lit, [&] { return c9.Lighting; },
         [&] { return c11.lighting; }, 1},
        {"maximum anisotropy", [](DrawState& d) { d.maxAnisotropy = 4; }, Shape, [&] { return c9.MaxAnisotropyAll; },
         [&] { return c11.maxAnisotropy; }, 4},
        {"the texture transform at its step",
         [](DrawState&) {
             // The texture transform lives in the matrix state, not in the draw state, so this row
             // leaves its argument unused. The pending mark raised here is what the next row
             // expects to find at 0.
             GraphicsMatrices.textureTransform[0].m[3][0] = 0.5f;
             GraphicsMatrices.textureTransformUse = 1;
             GraphicsMatrices.textureTransformPending = 1;
         },
         Shape, [&] { return c9.TextureTransformOn[0]; }, [&] { return c11.textureTransformEnable; }, 1},
        {"the transform counts as applied", [](DrawState&) {}, Shape,
         [] { return GraphicsMatrices.textureTransformPending; }, [] { return GraphicsMatrices.textureTransformPending; },
         0},
        {"2-D depth test",
         [](DrawState& d) {
             // These four settings are made once, and the three rows that follow read back the
             // other values without setting anything.
             d.depth2DEnable = 1;
             // Stays 1 when the later row clears only depth2DEnable. That row still expects a
             // write state of 0, so depth writing has to go off together with the test.
             d.depth2DWrite = 1;
             // Direct3D 9 and Direct3D 11 both number this comparison 2, so one expected value
             // serves both readers.
             d.depth2DFunction = 2;  // less
             d.depth2DBias = 3;
         },
         Shape, [&] { return c9.ZEnable; }, [&] { return c11.depthStencilDesc.DepthEnable; }, 1},
        {"2-D depth writing", [](DrawState&) {}, Shape, [&] { return c9.ZWriteEnable; },
         [&] { return int(c11.depthStencilDesc.DepthWriteMask); }, 1},
        {"2-D depth function", [](DrawState&) {}, Shape, [&] { return c9.ZFunc; },
         [&] { return int(c11.depthStencilDesc.DepthFunc); }, 2},
        {"2-D depth bias", [](DrawState&) {}, Shape, [&] { return c9.DepthBias; },
         [&] { return c11.rasterizerDesc.DepthBias; }, 3},
        {"2-D depth test off again", [](DrawState& d) { d.depth2DEnable = 0; }, Shape, [&] { return c9.ZWriteEnable; },
         [&] { return int(c11.depthStencilDesc.DepthWriteMask); }, 0},
        {"ignore the texture colour", [](DrawState& d) { d.ignoreColour = 1; }, Shape,
         [] { return D3D9Draw.IgnoreTextureColour; }, [&] { return c11.ignoreColor; }, 1},
        {"keep the target's alpha", [](DrawState& d) { d.keepDestAlpha = 1; }, Shape,
         [] { return D3D9Draw.KeepTargetAlpha; }, [&] { return c11.keepDestAlpha; }, 1},
    };
    for (Renderer renderer : {Renderer::Direct3D9, Renderer::Direct3D11}) {
        // The skip leaves the whole test, not just this turn of the loop: without a Direct3D 9
        // device the Direct3D 11 rows do not run either.
        if (!Start(renderer)) GTEST_SKIP() << "no " << NameOf(renderer) << " device";
        for (const Step& step : steps) {
            step.set(GraphicsDrawState);
            Prepare(renderer, step.flags);
            const double got = renderer == Renderer::Direct3D9 ? step.d3d9() : step.d3d11();
            // A mismatch does not stop the table, so the remaining rows still report; as they
            // build on each other, the first failure is the one to look at.
            EXPECT_EQ(got, step.expected) << NameOf(renderer) << ": " << step.name;
        }
        End();
    }
}

// Both back ends leave a preparation with everything it changed in place:
// after a change of the core's settings one draw prepares, and identical
// draws after it do not, whatever the preparation itself had to send.
TEST_F(PrepareSteps, IdenticalDrawsAfterAChangePrepareOnceOnBothBackEnds) {
    for (Renderer renderer : {Renderer::Direct3D9, Renderer::Direct3D11}) {
        if (!Start(renderer)) GTEST_SKIP() << "no " << NameOf(renderer) << " device";
        // Picks the running back end's counter at each call. The test compares differences, so the
        // count a renderer starts with does not matter.
        const auto prepared = [&] { return renderer == Renderer::Direct3D9 ? D3D9PrepareCount : D3D11PrepareCount; };
        const int graph = CreateDrawableGraph(16, 16, 0);
        ASSERT_NE(graph, -1);
        // A first draw outside the measurement, so that preparing for a fresh renderer and a new
        // graph is not counted against the first change.
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        const struct {
            // Each entry differs from the one before it in mode and parameter, so every round
            // gives the first draw something new to prepare.
            int mode, param;
        } changes[] = {{1, 128}, {2, 200}, {0, 255}, {1, 64}};
        for (const auto& c : changes) {
            ASSERT_EQ(SetDrawBlendState(c.mode, c.param), 0);
            // Read after the blend setting and before the draws, so only preparations made by the
            // draws count. Of the three, the one at x = 20 must add 1 and those at 40 and 60
            // nothing.
            const int before = prepared();
            for (int x : {20, 40, 60}) ASSERT_EQ(DrawGraphAt(x, 0, graph, 1), 0);
            EXPECT_EQ(prepared(), before + 1) << NameOf(renderer) << ", blend " << c.mode;
        }
        SetDrawBlendState(0, 255);
        DeleteGraphHandle(graph);
        End();
    }
}

// The glyphs of a text take their colour from their vertices on Direct3D 9
// whatever the draw colour, white included; the draw after the text takes
// the texture's colour again.
TEST_F(PrepareSteps, GlyphsOfATextUseTheVertexColour) {
    if (!Start(Renderer::Direct3D9)) GTEST_SKIP() << "no Direct3D 9 device";
    // Set before the font is created; the check of inTexture below then confirms that the glyphs
    // are drawn from a texture, the case this test is about.
    SetFontTextureCacheUse(1);
    const int font = CreateFontToHandle("DejaVu Sans", 16, 2, 0);
    ASSERT_NE(font, -1);
    ASSERT_EQ(GetFontHandleRecord(font)->inTexture, 1);
    const int graph = CreateDrawableGraph(16, 16, 0);
    ASSERT_NE(graph, -1);
    // With a white draw colour a graph needs no vertex colour, so the 1 expected after the text
    // can only come from the text drawing itself.
    ASSERT_EQ(SetDrawBrightRGB(255, 255, 255), 0);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(D3D9Draw.VertexColourUse, 0) << "a graph in white";
    ASSERT_EQ(DrawTextWithFontCore(20, 20, u"Ag", -1, 0xFFFFFF, font, 0, 0), 0);
    EXPECT_EQ(D3D9Draw.VertexColourUse, 1) << "the glyphs in white";
    EXPECT_EQ(GraphicsDrawState.fontDrawing, 0) << "the flag is down after the call";
    // The same call as before the text, so a value still at 1 afterwards would be left over from
    // the glyphs.
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(D3D9Draw.VertexColourUse, 0) << "the next graph in white";
    DeleteGraphHandle(graph);
    DeleteFontHandle(font);
}

// The half-transparent green graph the transparency rows draw, and an
// opaque red one that clears the screen under it.
std::pair<int, int> TransparencyGraphs() {
    // Blue rises by 16 a column, from 0 to 112 at x = 7; it stays inside the lowest byte, so green
    // and alpha are untouched. The columns differ, so a shifted or mirrored picture would not
    // compare equal.
    return {RenderTest::MakeGraph(8, 8, [](int x, int) { return 0x8000FF00u | uint32_t(x * 16); }),
            RenderTest::MakeGraph(8, 8, [](int, int) { return 0xFFFF0000u; }, false)};
}

// A caller's transparency is a switch on both back ends: a vertex list or a
// polygon drawn with any value but 0 shows what 1 shows (the graph's alpha
// over the screen), and 0 the graph as it is. A value such as -1 taken as
// flag bits would also ask for lighting, fog, 3-D depth or no blend setting.
TEST_F(PrepareSteps, TransparencyOfVertexListsAndPolygonsIsASwitch) {
    for (Renderer renderer : {Renderer::Direct3D9, Renderer::Direct3D11}) {
        if (!Start(renderer)) GTEST_SKIP() << "no " << NameOf(renderer) << " device";
        const std::pair<int, int> graphs = TransparencyGraphs();
        const int graph = graphs.first, red = graphs.second;
        ASSERT_NE(graph, -1);
        ASSERT_NE(red, -1);
        // The corners run in zigzag order over the 8 x 8 pixels that are read back. Every colour
        // part is 255, which leaves the graph's own colours unchanged.
        const DrawVertex2D list[4] = {{0, 0, 0, 1, 255, 255, 255, 255, 0, 0},
                                      {8, 0, 0, 1, 255, 255, 255, 255, 1, 0},
                                      {0, 8, 0, 1, 255, 255, 255, 255, 0, 1},
                                      {8, 8, 0, 1, 255, 255, 255, 255, 1, 1}};
        static const GraphDrawVertex corners[4] = {{0, 0, 0, 0}, {8, 0, 1, 0}, {0, 8, 0, 1}, {8, 8, 1, 1}};
        // Each draw on a red screen, after one with the other switch.
        const auto picture = [&](bool polygon, int trans) {
            // For -1 this draws with 0 and then with -1, for 0 with 1 and then with 0. The draw
            // that is read back thus has to change the switch itself and cannot pass on state left
            // by the draw before.
            for (int t : {trans == 0 ? 1 : 0, trans}) {
                // Repainted before both draws, because a half-transparent draw over the previous
                // result would mix the two pictures.
                DrawGraphAt(0, 0, red, 0);
                const Vertex2DPolygon p{1, corners, graph, t};
                EXPECT_EQ(polygon ? DrawGraphPolygon2D(&p) : DrawVertexList2D(list, 4, 5, graph, t), 0);
            }
            return ReadScreen(8, 8);
        };
        for (bool polygon : {false, true}) {
            const std::vector<uint32_t> on = picture(polygon, 1), off = picture(polygon, 0);
            // Guards the comparisons below: if 1 and 0 gave the same picture, every other value
            // would match without proving anything.
            ASSERT_NE(on, off) << NameOf(renderer);
            // The values cover different bit patterns: the sign bit alone, all bits, a single bit
            // that is not the lowest, and all but the sign bit. Code that tested only the lowest
            // bit would take 2 and INT_MIN for 0.
            for (int trans : {INT_MIN, -1, 2, INT_MAX})
                EXPECT_EQ(picture(polygon, trans), on)
                    << NameOf(renderer) << (polygon ? " polygon" : " vertex list") << " with transparency " << trans;
        }
        DeleteGraphHandle(graph);
        DeleteGraphHandle(red);
        End();
    }
}

// The image draws that turn or place corners take the caller's
// transparency as the same switch: any value but 0 shows what 1 shows.
TEST_F(PrepareSteps, TransparencyOfTurnedAndCorneredDrawsIsASwitch) {
    for (Renderer renderer : {Renderer::Direct3D9, Renderer::Direct3D11}) {
        if (!Start(renderer)) GTEST_SKIP() << "no " << NameOf(renderer) << " device";
        const std::pair<int, int> graphs = TransparencyGraphs();
        const int graph = graphs.first, red = graphs.second;
        ASSERT_NE(graph, -1);
        ASSERT_NE(red, -1);
        struct Draw {
            const char* name;
            // Takes the transparency alone; position, shape and graph are fixed in each entry, so
            // two pictures of one entry can differ only through that value.
            std::function<int(int)> run;
        };
        // Built anew for each renderer, since the entries refer to the graph handle made in this
        // turn of the loop.
        const Draw draws[] = {
            {"turned", [&](int t) { return DrawGraphRotatedF(4, 4, 1.0, 0.5, graph, t, 0, 0); }},
            {"turned fast", [&](int t) { return DrawGraphRotatedFast(4, 4, 1.0f, 0.5f, graph, t, 0, 0); }},
            {"quad", [&](int t) { return DrawGraphQuad(0, 0, 8, 1, 7, 8, 0, 7, graph, t, 0); }},
            {"quad float", [&](int t) { return DrawGraphQuadF(0, 0, 8, 1, 7, 8, 0, 7, graph, t); }},
            {"part", [&](int t) { return DrawGraphPartAtF(0, 0, 0, 0, 8, 8, graph, t, 0, 0); }},
        };
        for (const Draw& draw : draws) {
            const auto picture = [&](int trans) {
                for (int t : {trans == 0 ? 1 : 0, trans}) {
                    DrawGraphAt(0, 0, red, 0);
                    EXPECT_EQ(draw.run(t), 0) << draw.name;
                }
                return ReadScreen(8, 8);
            };
            // Each kind of draw is measured against its own pictures, not against another kind's,
            // so differences in edges or sampling between them do not matter.
            const std::vector<uint32_t> on = picture(1), off = picture(0);
            ASSERT_NE(on, off) << NameOf(renderer) << " " << draw.name;
            for (int trans : {INT_MIN, -1, 2, INT_MAX})
                EXPECT_EQ(picture(trans), on) << NameOf(renderer) << " " << draw.name << " with transparency " << trans;
        }
        // The graphs are deleted while their renderer is still running; the next turn makes its
        // own.
        DeleteGraphHandle(graph);
        DeleteGraphHandle(red);
        End();
    }
}

}  // namespace
}  // namespace PrepareStepTest
}  // namespace D3D9DrawTest
