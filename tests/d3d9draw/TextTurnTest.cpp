// A text that starts to turn stays where it stood: the leading trim of the
// face is taken off the origin whether the text is turned or not, on the
// software renderer and on both hardware back ends. A text leaves the same
// ink on all three: vertical text with its first column right of x, scaled
// or not, and a turned text turned about the same point with its trim.
#include "RendererFixture.h"

#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"

#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace D3D9DrawTest {
namespace TextTurnTest {
namespace {

using namespace VoDov;

constexpr int W = 160, H = 120;
constexpr double QuarterTurn = 1.57079632679489661923;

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

// The ink box of what a draw left on the screen: left, top, right, bottom
// (inclusive), or all -1 for a screen with no ink.
struct InkBox {
    int left = -1, top = -1, right = -1, bottom = -1;
};

InkBox InkOf(const std::vector<uint32_t>& pixels) {
    InkBox box;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (pixels[size_t(y) * W + x] == 0) continue;
            if (box.left == -1 || x < box.left) box.left = x;
            if (box.right == -1 || x > box.right) box.right = x;
            if (box.top == -1) box.top = y;
            box.bottom = y;
        }
    return box;
}

std::string Show(const InkBox& b) {
    return "(" + std::to_string(b.left) + ", " + std::to_string(b.top) + ")-(" + std::to_string(b.right) + ", " +
           std::to_string(b.bottom) + ")";
}

TEST_F(TextTurn, TheInkBoxIsTheSameOnEveryRenderer) {
    enum class Path { Integer, Scaled, Rotated };
    struct Row {
        const char* name;
        Path path;
        int vertical;
        int x, y;
        double scale, angle, centreX, centreY;
        const char16_t* text;
        bool rightOfX;  // a single column starts at or right of x
        int face = 0;   // 1: a face with a wide leading trim
    };
    const Row rows[] = {
        {"integer, horizontal", Path::Integer, 0, 40, 30, 1, 0, 0, 0, u"一二", false},
        {"integer, vertical", Path::Integer, 1, 80, 30, 1, 0, 0, 0, u"一二", true},
        {"integer, vertical at the left edge", Path::Integer, 1, 0, 30, 1, 0, 0, 0, u"一二", true},
        {"integer, vertical, two columns", Path::Integer, 1, 100, 30, 1, 0, 0, 0, u"一\n二", false},
        {"integer, vertical, wide trim", Path::Integer, 1, 80, 30, 1, 0, 0, 0, u"一二", true, 1},
        {"scaled, horizontal", Path::Scaled, 0, 40, 30, 2, 0, 0, 0, u"一二", false},
        {"scaled, vertical", Path::Scaled, 1, 80, 30, 2, 0, 0, 0, u"一二", true},
        {"turned 0, vertical", Path::Rotated, 1, 80, 30, 1, 0, 0, 0, u"一二", false},
        {"turned 0 at scale 2, vertical, about a centre", Path::Rotated, 1, 80, 30, 2, 0, 10, 5, u"一二", false},
        {"turned a quarter, vertical, two columns", Path::Rotated, 1, 80, 60, 1, QuarterTurn, 10, 20, u"一\n二",
         false},
        {"turned a quarter, vertical, wide trim", Path::Rotated, 1, 80, 60, 1, QuarterTurn, 10, 20, u"一\n二", false,
         1},
        {"turned a quarter, horizontal, wide trim", Path::Rotated, 0, 80, 40, 1, QuarterTurn, 10, 20, u"一\n二",
         false, 1},
        {"turned 0.3 at scale 1.5, horizontal, wide trim", Path::Rotated, 0, 60, 40, 1.5, 0.3, 10, 20, u"一\n二",
         false, 1},
        {"turned 0.3 at scale 1.5, vertical, wide trim", Path::Rotated, 1, 60, 40, 1.5, 0.3, 10, 20, u"一\n二", false,
         1},
    };
    std::vector<InkBox> software;
    for (Renderer renderer : {Renderer::Software, Renderer::Direct3D11, Renderer::Direct3D9}) {
        ASSERT_TRUE(Start(renderer, 32, W, H)) << NameOf(renderer);
        // Faces with a narrow and a wide leading trim.
        const int fonts[2] = {CreateFontToHandle("IPAexGothic", 20, 0, 0),
                              CreateFontToHandle("Noto Sans CJK JP", 20, 0, 0)};
        ASSERT_NE(fonts[0], -1);
        ASSERT_NE(fonts[1], -1);
        ASSERT_GT(GetFontHandleRecord(fonts[1])->params.leadingTrim, 4);
        for (size_t i = 0; i < std::size(rows); ++i) {
            const Row& r = rows[i];
            const int font = fonts[r.face];
            ClearTargetScreenWhole();
            int result = -1;
            if (r.path == Path::Integer) {
                result = DrawTextWithFontCore(r.x, r.y, r.text, -1, 0xFFFFFF, font, 0, r.vertical);
            } else if (r.path == Path::Scaled) {
                result = DrawTextScaledCore(float(r.x), float(r.y), r.scale, r.scale, r.text, -1, 0xFFFFFF, font, 0,
                                            r.vertical);
            } else {
                result = DrawTextRotatedCore(r.x, r.y, r.scale, r.scale, r.centreX, r.centreY, r.angle, 0xFFFFFF, font,
                                             0, r.vertical, r.text, -1);
            }
            const std::string where = std::string(NameOf(renderer)) + ", " + r.name;
            EXPECT_EQ(result, 0) << where;
            const InkBox box = InkOf(ReadScreen(W, H));
            EXPECT_NE(box.left, -1) << where << ": no ink";
            if (r.rightOfX) {
                EXPECT_GE(box.left, r.x) << where << ": " << Show(box);
            }
            if (renderer == Renderer::Software) {
                software.push_back(box);
                continue;
            }
            const InkBox& s = software[i];
            EXPECT_TRUE(std::abs(box.left - s.left) <= 1 && std::abs(box.top - s.top) <= 1 &&
                        std::abs(box.right - s.right) <= 1 && std::abs(box.bottom - s.bottom) <= 1)
                << where << ": " << Show(box) << ", software " << Show(s);
        }
        DeleteFontHandle(fonts[0]);
        DeleteFontHandle(fonts[1]);
        End();
    }
}

}  // namespace
}  // namespace TextTurnTest
}  // namespace D3D9DrawTest
