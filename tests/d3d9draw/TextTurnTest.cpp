// A text that starts to turn stays where it stood: the leading trim of the
// face is taken off the origin whether the text is turned or not, on the
// software renderer and on both hardware back ends.
#include "RendererFixture.h"

#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"

#include <functional>
#include <string>
#include <vector>

namespace D3D9DrawTest {
namespace TextTurnTest {
namespace {

using namespace VoDov;

constexpr int W = 160, H = 120;

// The first row with a pixel other than black, or -1.
int TopInkRow(const std::vector<uint32_t>& pixels) {
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (pixels[size_t(y) * W + x] != 0) return y;
    return -1;
}

class TextTurn : public RendererFixture {
protected:
    int Drawn(const std::function<int()>& draw) {
        ClearTargetScreenWhole();
        EXPECT_EQ(draw(), 0);
        return TopInkRow(ReadScreen(W, H));
    }
};

TEST_F(TextTurn, ATinyTurnKeepsTheTopInkRow) {
    // Faces with a leading trim of 9, 3 and 2 pixels at size 24.
    const char* const faces[] = {"Noto Sans CJK JP", "DejaVu Sans", "IPAGothic"};
    for (Renderer renderer : {Renderer::Software, Renderer::Direct3D11, Renderer::Direct3D9}) {
        ASSERT_TRUE(Start(renderer, 32, W, H)) << NameOf(renderer);
        for (const char* face : faces) {
            const int font = CreateFontToHandle(face, 24, 0, 0);
            ASSERT_NE(font, -1) << face;
            ASSERT_GT(GetFontHandleRecord(font)->params.leadingTrim, 1) << face << ": a face with a trim";
            const std::string where = std::string(NameOf(renderer)) + ", " + face;
            const int plain = Drawn([&] { return DrawTextWithFontCore(60, 60, u"H", -1, 0xFFFFFF, font, 0, 0); });
            ASSERT_GT(plain, 0) << where;
            for (double angle : {0.0, 1e-6}) {
                const int turned = Drawn([&] {
                    return DrawTextRotatedCore(60, 60, 1.0, 1.0, 0.0, 0.0, angle, 0xFFFFFF, font, 0, 0, u"H", -1);
                });
                EXPECT_EQ(turned, plain) << where << ", angle " << angle;
            }
            DeleteFontHandle(font);
        }
        End();
    }
}

}  // namespace
}  // namespace TextTurnTest
}  // namespace D3D9DrawTest
