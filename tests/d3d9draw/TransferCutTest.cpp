// A transfer whose source rectangle runs past its image, on the software
// renderer and on both devices (through the graphics core, and handed to
// the device's side directly): the rectangle is cut to the image and its
// place moves with the cut left and top edges, so every renderer shows the
// one picture; the rest of the graph keeps its own pixels. The graphs are
// whole, split into tiles by a small texture size, or a part of a larger
// graph, and the places lie inside, before and far before the graph.
#include "RendererFixture.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsScreen.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace D3D9DrawTest {
namespace {

using namespace VoDov;
using Platform::RECT;

// Every pixel of the 8 x 8 image differs from every other one.
uint32_t Pattern(int x, int y) { return 0x400000u | uint32_t(x * 16 + 8) << 8 | uint32_t(y * 16 + 8); }
constexpr uint32_t Painted = 0x112233;

class TransferCut : public RendererFixture {};

TEST_F(TransferCut, ASourceRectangleRunningPastTheImageTakesItsInsideOnEveryRenderer) {
    struct Case {
        RECT rect;
        int graphW, graphH;
        int x = 0, y = 0;
        int textureSize = 0;  // the largest texture side, 0 for the device's own
        bool part = false;    // a part of a graph two pixels larger each way
    } cases[] = {
        {{-2, 0, 6, 4}, 8, 8},
        {{0, 0, 10, 4}, 16, 8},
        {{3, -2, 12, 9}, 16, 8},
        {{-2, -1, 6, 4}, 8, 8, 3, 2},
        {{-2, -1, 6, 4}, 8, 8, -3, -2},
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 8, 8},
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 8, 8, INT_MIN, INT_MIN},
        {{INT_MIN, 0, 4, 4}, 8, 8, INT_MIN + 2, 0},
        {{-3, -3, 10, 10}, 16, 16, 1, 1, 4},
        {{-3, -3, 10, 10}, 16, 16, 2, 3, 8},
        {{-2, -2, 10, 10}, 12, 12, -1, -1, 4},
        {{-2, -2, 10, 10}, 16, 8, 0, 0, 0, true},
        {{-2, -2, 10, 10}, 16, 8, -1, 1, 0, true},
        {{5, 5, 20, 20}, 16, 16, 0, 0, 4},
        {{8, 0, 12, 4}, 8, 8},
    };
    constexpr int W = 32, H = 16;
    for (const Renderer renderer : {Renderer::Software, Renderer::Direct3D11, Renderer::Direct3D9}) {
        ASSERT_TRUE(Start(renderer, 32, W, H)) << NameOf(renderer);
        BASEIMAGE image{};
        ASSERT_EQ(CreateXRGB8BaseImage(8, 8, &image), 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint32_t c = Pattern(x, y);
                PutImagePixel(&image, x, y, int(c >> 16), int(c >> 8 & 0xFF), int(c & 0xFF), 255);
            }
        for (const bool side : {false, true}) {
            for (const Case& c : cases) {
                if (side && renderer == Renderer::Software) continue;  // no device side
                if (side && c.part) continue;                          // the side takes whole graphs
                const std::string name = std::string(NameOf(renderer)) + (side ? " side" : "") + " (" +
                                         std::to_string(c.rect.left) + ", " + std::to_string(c.rect.top) + ", " +
                                         std::to_string(c.rect.right) + ", " + std::to_string(c.rect.bottom) +
                                         ") at " + std::to_string(c.x) + ", " + std::to_string(c.y) +
                                         (c.textureSize != 0 ? " in tiles of " + std::to_string(c.textureSize) : "") +
                                         (c.part ? " in a part" : "");
                const int kept = GraphicsSystem.maxTextureSize;
                if (c.textureSize != 0) GraphicsSystem.maxTextureSize = c.textureSize;
                const int whole = CreateGraphOfSize(c.graphW + (c.part ? 4 : 0), c.graphH + (c.part ? 4 : 0), 0);
                GraphicsSystem.maxTextureSize = kept;
                ASSERT_GE(whole, 0) << name;
                ASSERT_EQ(FillGraphWithColor(whole, Painted >> 16, Painted >> 8 & 0xFF, Painted & 0xFF, 255), 0)
                    << name;
                const int graph = c.part ? CreateSubGraph(2, 2, c.graphW, c.graphH, whole) : whole;
                ASSERT_GE(graph, 0) << name;
                const int result =
                    side ? TransferImageToTextureOnBackEnd(&c.rect, c.x, c.y, graph, &image, nullptr, 0, 0, 0, nullptr)
                         : BitmapPairToGraphRaw(nullptr, nullptr, nullptr, 0, &image, nullptr, &c.rect, c.x, c.y, graph);
                ASSERT_EQ(result, 0) << name;
                ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0) << name;
                const std::vector<uint32_t> screen = ReadScreen(W, H);
                ASSERT_EQ(screen.size(), size_t(W * H)) << name;
                const int64_t left = std::max<int64_t>(c.rect.left, 0), top = std::max<int64_t>(c.rect.top, 0);
                const int64_t right = std::min<int64_t>(c.rect.right, 8), bottom = std::min<int64_t>(c.rect.bottom, 8);
                const int64_t atX = int64_t{c.x} + left - c.rect.left, atY = int64_t{c.y} + top - c.rect.top;
                int wrong = 0;
                for (int y = 0; y < c.graphH; ++y)
                    for (int x = 0; x < c.graphW; ++x) {
                        const bool inside =
                            x >= atX && x < atX + (right - left) && y >= atY && y < atY + (bottom - top);
                        const uint32_t want = inside ? Pattern(int(left + x - atX), int(top + y - atY)) : Painted;
                        if (screen[size_t(y) * W + size_t(x)] != want && ++wrong <= 3)
                            ADD_FAILURE() << name << ": pixel " << x << "," << y << " is " << std::hex
                                          << screen[size_t(y) * W + size_t(x)] << ", not " << want;
                    }
                EXPECT_EQ(wrong, 0) << name;
                if (graph != whole) DeleteGraphHandle(graph);
                DeleteGraphHandle(whole);
            }
        }
        FreeImageBuffer(&image);
        End();
    }
}

}  // namespace
}  // namespace D3D9DrawTest
