// A transfer whose source rectangle runs past its image, on the software
// renderer and on both devices (through the graphics core, and handed to
// the device's side directly): the rectangle is cut to the image and its
// place moves with the cut left and top edges, so every renderer shows the
// one picture; the rest of the graph keeps its own pixels.
#include "RendererFixture.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsScreen.h"

#include <algorithm>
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
    } cases[] = {{{-2, 0, 6, 4}, 8, 8}, {{0, 0, 10, 4}, 16, 8}, {{3, -2, 12, 9}, 16, 8}};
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
                const std::string name = std::string(NameOf(renderer)) + (side ? " side" : "") + " (" +
                                         std::to_string(c.rect.left) + ", " + std::to_string(c.rect.top) + ", " +
                                         std::to_string(c.rect.right) + ", " + std::to_string(c.rect.bottom) + ")";
                const int graph = CreateGraphOfSize(c.graphW, c.graphH, 0);
                ASSERT_GE(graph, 0) << name;
                ASSERT_EQ(FillGraphWithColor(graph, Painted >> 16, Painted >> 8 & 0xFF, Painted & 0xFF, 255), 0)
                    << name;
                const int result =
                    side ? TransferImageToTextureOnBackEnd(&c.rect, 0, 0, graph, &image, nullptr, 0, 0, 0, nullptr)
                         : BitmapPairToGraphRaw(nullptr, nullptr, nullptr, 0, &image, nullptr, &c.rect, 0, 0, graph);
                ASSERT_EQ(result, 0) << name;
                ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0) << name;
                const std::vector<uint32_t> screen = ReadScreen(W, H);
                ASSERT_EQ(screen.size(), size_t(W * H)) << name;
                const int left = std::max(int(c.rect.left), 0), top = std::max(int(c.rect.top), 0);
                const int right = std::min(int(c.rect.right), 8), bottom = std::min(int(c.rect.bottom), 8);
                const int atX = left - c.rect.left, atY = top - c.rect.top;
                int wrong = 0;
                for (int y = 0; y < c.graphH; ++y)
                    for (int x = 0; x < c.graphW; ++x) {
                        const bool inside =
                            x >= atX && x < atX + (right - left) && y >= atY && y < atY + (bottom - top);
                        const uint32_t want = inside ? Pattern(left + x - atX, top + y - atY) : Painted;
                        if (screen[size_t(y) * W + size_t(x)] != want && ++wrong <= 3)
                            ADD_FAILURE() << name << ": pixel " << x << "," << y << " is " << std::hex
                                          << screen[size_t(y) * W + size_t(x)] << ", not " << want;
                    }
                EXPECT_EQ(wrong, 0) << name;
                DeleteGraphHandle(graph);
            }
        }
        FreeImageBuffer(&image);
        End();
    }
}

}  // namespace
}  // namespace D3D9DrawTest
