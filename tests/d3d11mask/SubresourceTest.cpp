// Masked draws onto one face of a cube-map graph and onto a mip level above 0
// of a mipmapped graph: the mask screen must take its copy from the face or
// mip drawn to, so the result equals the same draw on a plain graph.
#include "DrawFixture.h"
#include "MaskSupport.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMask.h"

#include <string>
#include <vector>

namespace D3D11DrawTest {
namespace {

using namespace VoDov;
using RenderTest::MaskFiles;

constexpr int S = 64;  // the size drawn: the cube's faces, the plain graph, mip 1 of a 128 x 128 graph

class MaskOnSubresource : public DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(Start(true, 32, 160, 120));
        pattern = LoadMaskImage(files.pattern.c_str());
        ASSERT_GE(pattern, 0);
        sprite = MakeGraph(
            24, 24, [](int x, int y) { return 0xFF000000u | uint32_t(x * 10) << 16 | uint32_t(y * 10); }, false);
        ASSERT_GE(sprite, 0);
    }
    static int Graph(bool cube, int mips, int size) {
        GraphCreateParams params;
        InitGraphCreateParams(&params);
        params.drawable = 1;
        params.cubeMap = cube ? 1 : 0;
        params.drawableMipCount = mips;
        return MakeGraphWithParams(&params, size, size, 0, 0, 0, 0, nullptr);
    }
    // Fills a face and mip with a colour no scene uses, so that a copy taken
    // from there shows.
    static void Decoy(int graph, int face, int mip) {
        ASSERT_EQ(SetRenderTargetSlot(0, graph, face, mip), 0);
        DrawFilledRect(0, 0, S * 2, S * 2, MakeScreenColorValue(200, 0, 200));
    }
    // The masked scene on (graph, face, mip); its pixels.
    std::vector<uint32_t> Scene(int graph, int face, int mip) {
        EXPECT_EQ(SetRenderTargetSlot(0, graph, face, mip), 0);
        EXPECT_EQ(GetDrawTargetScreen(), graph);
        DrawFilledRect(0, 0, S, S, MakeScreenColorValue(20, 40, 60));
        DrawGraphAt(30, 4, sprite, 0);
        EXPECT_EQ(CreateMaskLayer(), 0);
        FillMaskLayer(0);
        DrawMaskHandle(4, 20, pattern, 2);
        DrawMaskHandle(40, 36, pattern, 2);
        DrawFilledRect(0, 0, S, S, MakeScreenColorValue(250, 200, 10));
        DrawGraphAt(20, 20, sprite, 0);  // a graph draw through the mask too
        // A half-blended draw shows what the mask screen was given to start from.
        SetDrawBlendState(1, 128);
        DrawFilledRect(8, 8, 56, 56, MakeScreenColorValue(255, 255, 255));
        SetDrawBlendState(0, 255);
        EXPECT_EQ(DeleteMaskLayer(), 0);
        return ReadScreen(S, S);
    }
    MaskFiles files;
    int pattern = -1, sprite = -1;
};

TEST_F(MaskOnSubresource, CubeFaceAndMipOneMatchAPlainGraph) {
    const int plain = Graph(false, 1, S);
    const int cube = Graph(true, 1, S);
    const int mipmapped = Graph(false, 2, S * 2);
    ASSERT_GE(plain, 0);
    ASSERT_GE(cube, 0);
    ASSERT_GE(mipmapped, 0);
    for (int face = 0; face < 6; ++face)
        if (face != 3) Decoy(cube, face, 0);
    Decoy(mipmapped, 0, 0);

    const std::vector<uint32_t> expected = Scene(plain, 0, 0);
    ASSERT_EQ(expected.size(), size_t(S) * S);
    // The mask at work: open where nothing was stamped, and in the pattern's
    // stamped zeros; a stamped 0xFF keeps the background.
    EXPECT_EQ(expected[0], 0xFAC80Au);
    EXPECT_EQ(expected[size_t(20) * S + 4], 0xFAC80Au);
    EXPECT_EQ(expected[size_t(20) * S + 5], 0x14283Cu);
    EXPECT_NE(expected[size_t(10) * S + 10], 0xFAC80Au) << "the blended draw mixes in what was there";

    struct Case {
        const char* name;
        int graph, face, mip;
    };
    const Case cases[] = {{"cube_face_3", cube, 3, 0}, {"mip_1", mipmapped, 0, 1}, {"plain_again", plain, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Compare(c.name, expected, Scene(c.graph, c.face, c.mip), S, S, {0, 0}), "") << c.name;
    ASSERT_EQ(SetDrawTargetScreen(-2), 0);
}

}  // namespace
}  // namespace D3D11DrawTest
