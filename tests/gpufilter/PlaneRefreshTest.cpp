// A movie record whose player hands its frames over as Y and UV plane graphs
// refreshes its graph through the conversion filter on Direct3D 11 and on
// Direct3D 9: within 2 of the processor's conversion of the same frame.
#include "FilterSupport.h"
#include "RendererFixture.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxBaseImageVideo.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsMovie.h"
#include "Source/Library/Main/DxMovie.h"

#include <gtest/gtest.h>

#include <vector>

namespace GpuFilterTest {
namespace {

using namespace VoDov;
using D3D9DrawTest::Renderer;

// A plane graph as the movie players make them: 8-bit channels, one (Y) or
// two (U, V) per pixel, holding the plane's bytes; or the same as a graph
// that can be drawn to (each back end's other texture formats).
int PlaneGraph(std::vector<uint8_t>& bytes, int width, int height, int channels, bool drawable) {
    GraphCreateParams params;
    InitGraphParamsExplicit(&params, 32, 0, 0);
    params.channelCount = channels;
    params.bitsPerChannel = 8;
    params.drawable = drawable ? 1 : 0;
    const int graph = MakeGraphWithParams(&params, width, height, 0, 0, 0, 0, nullptr);
    if (graph < 0) return -1;
    BASEIMAGE image{};
    image.Format.Type = BASEIMAGE_TYPE_PLAIN;
    image.Format.ChannelCount = uint8_t(channels);
    image.Format.ChannelBits = 8;
    image.Format.BytesPerPixel = uint8_t(channels);
    image.Width = width;
    image.Height = height;
    image.Pitch = width * channels;
    image.Pixels = bytes.data();
    const Platform::RECT all{0, 0, width, height};
    if (TransferImageToGraphTextures(&all, 0, 0, graph, &image, nullptr, 0, 0, 0, nullptr) != 0) return -1;
    return graph;
}

class PlaneRefresh : public D3D9DrawTest::RendererFixture, public ::testing::WithParamInterface<Renderer> {};

// The frame layouts whose planes the players hand over: chroma for a 2 x 2
// block (NV12) and for two pixels of a row (YUY2).
struct Layout {
    const char* name;
    size_t frameBytes;  // per pixel x 2
    int uvRows;         // of H
    int (*decode)(const uint8_t*, int, int, BASEIMAGE*);
    int (*split)(const uint8_t*, int, int, uint8_t*, uint8_t*);
};
const Layout Layouts[] = {
    {"NV12", 3, 2, &DecodeNv12FrameToXrgb, &SplitNv12FramePlanes},
    {"YUY2", 4, 1, &DecodeYuy2FrameToXrgb, &SplitYuy2FramePlanes},
};

TEST_P(PlaneRefresh, PlaneGraphsRefreshTheGraphAsTheProcessorConvertsTheFrame) {
    const Renderer renderer = GetParam();
    if (!Start(renderer)) GTEST_SKIP() << "no " << D3D9DrawTest::NameOf(renderer);
    ASSERT_EQ(GraphicsSystem.shadersUsable, 1);
    constexpr int W = 38, H = 26;
    for (const bool drawable : {false, true})
    for (const Layout& layout : Layouts) {
        SCOPED_TRACE(std::string(layout.name) + (drawable ? " drawable" : ""));
        // A frame of random bytes, with the extremes of every channel.
        std::vector<uint8_t> frame(size_t(W) * H * layout.frameBytes / 2);
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(RandomPixel(77, int(i % 97), int(i / 97)) >> 8);
        frame[0] = 255, frame[1] = 0, frame[frame.size() - 1] = 255, frame[frame.size() - 2] = 0;
        BASEIMAGE reference{};
        ASSERT_EQ(CreateXRGB8BaseImage(W, H, &reference), 0);
        ASSERT_EQ(layout.decode(frame.data(), W, H, &reference), 0);
        const int uvHeight = H / layout.uvRows;
        std::vector<uint8_t> y(size_t(W) * H), uv(size_t(W) * uvHeight);
        ASSERT_EQ(layout.split(frame.data(), W, H, y.data(), uv.data()), 0);

        MovieHandleData movie{};
        movie.width = W;
        movie.height = H;
        movie.audio = -1;
        movie.yPlaneGraph = PlaneGraph(y, W, H, 1, drawable);
        movie.uvPlaneGraph = PlaneGraph(uv, W / 2, uvHeight, 2, drawable);
        ASSERT_GE(movie.yPlaneGraph, 0);
        ASSERT_GE(movie.uvPlaneGraph, 0);
        const int graph = CreateDrawableGraph(W, H, 1);
        ASSERT_GE(graph, 0);
        ASSERT_EQ(FillGraphWithColor(graph, 1, 2, 3, 4), 0);
        ASSERT_EQ(RefreshMovieGraphImage(&movie, graph), 0);

        const std::vector<uint32_t> out = ReadGraph(graph);
        ASSERT_EQ(out.size(), size_t(W) * H);
        std::vector<uint32_t> expected(size_t(W) * H);
        for (int row = 0; row < H; ++row)
            for (int x = 0; x < W; ++x)
                expected[size_t(row) * W + x] = reinterpret_cast<const uint32_t*>(
                    static_cast<const uint8_t*>(reference.Pixels) + size_t(row) * reference.Pitch)[x];
        EXPECT_EQ(Differences(expected, out, W, H, 2), "") << D3D9DrawTest::NameOf(renderer);
        FreeImageBuffer(&reference);
        DeleteGraphHandle(graph);
        DeleteGraphHandle(movie.yPlaneGraph);
        DeleteGraphHandle(movie.uvPlaneGraph);
    }
}

INSTANTIATE_TEST_SUITE_P(BackEnds, PlaneRefresh, ::testing::Values(Renderer::Direct3D11, Renderer::Direct3D9),
                         [](const ::testing::TestParamInfo<Renderer>& info) {
                             return std::string(D3D9DrawTest::NameOf(info.param));
                         });

}  // namespace
}  // namespace GpuFilterTest
