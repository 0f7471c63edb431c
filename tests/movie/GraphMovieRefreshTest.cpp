// How a movie graph takes each frame: the software row copy and conversion
// (never past a frame smaller than the graph), alpha-half movies, the volume
// call's argument order, and on a device the plane graphs converted by the
// filter in place of an RGB transfer.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "../graphics/GraphicsTestSupport.h"
#include "MovieSupport.h"
#include "PlaybackSupport.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsMovie.h"
#include "Source/Library/Main/DxMovie.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxUseCLibOggTheora.h"

using namespace VoDov;
using namespace MovieTest;

namespace {

// Transfers into each graph on the recording device.
std::map<int, int> TransfersTo;

class MovieRefresh : public GraphicsTest::GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsFixture::SetUp();
        Platform::SetClockSource(&exact_);
        exact_.sleepsMove = true;
        TransfersTo.clear();
    }
    void TearDown() override {
        GraphicsSystem.shadersUsable = 0;
        GraphicsFixture::TearDown();
        exact_.sleepsMove = false;
        EXPECT_EQ(HandleKindTable[HANDLEKIND_MOVIE].liveCount, 0);
    }
    void StartAt(int depth) {
        GraphicsSystem.colourDepth = depth;
        Start();
    }
    // A device whose transfers are counted per graph, with or without shaders.
    void UseCountingDevice(bool shaders) {
        side_.TransferImageToTextureOnBackEnd = [](const Platform::RECT*, int, int, int graph, const BASEIMAGE*,
                                                   const BASEIMAGE*, int, int, int, void*) {
            ++TransfersTo[graph];
            return 0;
        };
        if (shaders)
            side_.GetShaderModelLevelOnBackEnd = [] { return 300; };
        else
            side_.GetShaderModelLevelOnBackEnd = [] { return 0; };
        UseRecordingDevice(1, 4096, 0);
        GraphicsSystem.shadersUsable = shaders ? 1 : 0;
    }
    static int LoadPathGraph(const std::string& name) {
        return LoadGraphFromFileWithFlags(FixturePath(name).c_str(), 1, 0, 0);
    }
    int LoadWith(const std::string& name, const MovieOpenParams& movie) {
        GraphLoadParams params;
        InitGraphLoadParams(&params);
        params.movieParams = movie;
        const std::vector<uint8_t>& bytes = Fixture(name).bytes;
        return CreateGraphFromImageMemoryWithParams(&params, 0, -1, bytes.data(), bytes.size(), nullptr, 0, 1, 0);
    }
    static MovieHandleData* MovieOf(int graph) {
        return GetMovieHandleRecord(GetGraphEntry(graph)->image->movie);
    }
    void Advance(int64_t us) { exact_.AdvanceMicroseconds(us); }

    ExactClock& exact_ = TestClock();
    ManualStepping manual_;
};

TEST_F(MovieRefresh, TheVolumeComesFirstAndTheGraphSecond) {
    StartAt(32);
    const int graph = LoadPathGraph("with_vorbis");
    ASSERT_GE(graph, 0);
    const int audio = MovieOf(graph)->audio;
    ASSERT_NE(audio, -1);
    EXPECT_EQ(SetGraphMovieVolume(7000, graph), 0);
    EXPECT_EQ(GetSoundChannelVolume(0, audio), 7000);
    // The other way round the graph names no graph.
    EXPECT_EQ(SetGraphMovieVolume(graph, 7000), -1);
    EXPECT_EQ(GetSoundChannelVolume(0, audio), 7000);
    DeleteGraphHandle(graph);
}

TEST_F(MovieRefresh, AnAlphaHalfMovieMakesAGraphOfHalfTheWidth) {
    for (const int depth : {32, 16}) {
        SCOPED_TRACE(depth);
        StartAt(depth);
        MovieOpenParams open{};
        open.rightHalfAlpha = 1;
        const int graph = LoadWith("rate30_key1", open);
        ASSERT_GE(graph, 0);
        int width = 0, height = 0;
        ASSERT_EQ(GetGraphDimensions(graph, &width, &height), 0);
        EXPECT_EQ(width, 32);
        EXPECT_EQ(height, 64);
        EXPECT_EQ(MovieOf(graph)->rightHalfAlpha, 1);
        // The frame goes in converted, colour from the left half.
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        EXPECT_EQ(MovieOf(graph)->frameShown, 1);
        DeleteGraphHandle(graph);
        EndGraphicsSystem();
    }
}

// A frame of its own in place of the decoder's: exactly as large as its
// pixels, so that a read past it is caught.
struct OwnFrame {
    OwnFrame(int width, int height, int pitch) : bytes(size_t(pitch) * (height - 1) + size_t(width) * 4) {
        image.Width = width;
        image.Height = height;
        image.Pitch = pitch;
        InitColorFormatXRGB8(&image.Format);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = bytes.data() + size_t(y) * pitch + size_t(x) * 4;
                p[0] = uint8_t(3 * x + 1), p[1] = uint8_t(5 * y + 2), p[2] = uint8_t(x ^ y), p[3] = 0xFF;
            }
        image.Pixels = bytes.data();
    }
    uint32_t At(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, bytes.data() + size_t(y) * image.Pitch + size_t(x) * 4, 4);
        return v;
    }
    std::vector<uint8_t> bytes;
    BASEIMAGE image{};
};

TEST_F(MovieRefresh, ASoftwareGraphTakesTheRowsTheFrameHasWithEachSidesPitch) {
    struct Case {
        int depth, width, height, pitch, alphaHalf;
    };
    const Case cases[] = {
        {32, 64, 64, 64 * 4 + 12, 0},  // row copy, the frame's pitch wider than the graph's
        {32, 40, 24, 40 * 4, 0},       // row copy of a frame smaller than the graph
        {32, 100, 80, 100 * 4, 0},     // a larger frame: the graph's size
        {16, 40, 24, 40 * 4 + 4, 0},   // converted: 32-bit frame, 16-bit graph
        {32, 80, 24, 80 * 4, 1},       // converted: alpha half, colour 40 wide
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " " << c.width << "x" << c.height << " half " << c.alphaHalf);
        StartAt(c.depth);
        const int graph = LoadPathGraph("rate30_key1");
        ASSERT_GE(graph, 0);
        MovieHandleData* m = MovieOf(graph);
        const GraphHandleData* entry = GetGraphEntry(graph);
        const MEMIMG& view = entry->softView;
        ASSERT_TRUE(IsMemImgValid(&view));
        const int bytes = view.Base->Format->BytesPerPixel;
        for (int y = 0; y < entry->height; ++y) std::memset(view.Pixels + y * view.Base->Pitch, 0x5A, 64 * bytes);

        // As a platform player hands its frames over.
        OwnFrame frame(c.width, c.height, c.pitch);
        const int32_t theora = m->theora;
        BASEIMAGE* const decoded = m->currentImage;
        m->theora = 0;
        m->currentImage = &frame.image;
        m->rightHalfAlpha = c.alphaHalf;
        RefreshMovieGraphImage(m, graph);
        m->theora = theora;
        m->currentImage = decoded;
        m->rightHalfAlpha = 0;

        const int columns = std::min(64, c.alphaHalf ? c.width / 2 : c.width), rows = std::min(64, c.height);
        int wrong = 0, touched = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const uint8_t* p = view.Pixels + y * view.Base->Pitch + x * bytes;
                const bool inside = x < columns && y < rows;
                uint32_t value = 0;
                std::memcpy(&value, p, bytes);
                const uint32_t untouched = bytes == 4 ? 0x5A5A5A5Au : 0x5A5Au;
                if (!inside) {
                    touched += value != untouched;
                } else if (bytes == 4 && !c.alphaHalf) {
                    wrong += value != frame.At(x, y);
                } else if (bytes == 4) {
                    wrong += (value & 0xFFFFFF) != (frame.At(x, y) & 0xFFFFFF);
                } else {
                    const uint32_t want = frame.At(x, y);
                    const uint32_t r = want >> 16 & 0xFF, g = want >> 8 & 0xFF, b = want & 0xFF;
                    wrong += value != ((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
                }
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(touched, 0) << "pixels past the frame are left alone";
        DeleteGraphHandle(graph);
        EndGraphicsSystem();
    }
}

// With shaders the decoder fills its Y and UV plane graphs and the filter
// converts them into the graph: no RGB image goes over, and a frame already
// shown is not done again.
TEST_F(MovieRefresh, OnADeviceWithShadersThePlaneGraphsCarryEachNewFrameOnce) {
    Start();
    UseCountingDevice(true);
    const int graph = LoadPathGraph("rate30_key1");
    ASSERT_GE(graph, 0);
    MovieHandleData* m = MovieOf(graph);
    EXPECT_EQ(GetGraphEntry(graph)->image->format.drawable, 1) << "shaders make the movie graph drawable";
    const int loaded = TransfersTo[graph];  // the black fill of the load
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    const int y = GetTheoraYPlaneGraph(m->decoder), uv = GetTheoraUVPlaneGraph(m->decoder);
    ASSERT_NE(y, -1);
    ASSERT_NE(uv, -1);
    EXPECT_EQ(TransfersTo[graph], loaded);
    EXPECT_EQ(TransfersTo[y], 1);
    EXPECT_EQ(TransfersTo[uv], 1);
    EXPECT_EQ(m->frameShown, 1);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(TransfersTo[y], 1) << "the same frame is not converted again";
    ASSERT_EQ(PlayGraphMovie(graph, 1, 0), 0);
    Advance(FrameStart(3, 30.0));
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(TransfersTo[y], 2);
    EXPECT_EQ(TransfersTo[uv], 2);
    EXPECT_EQ(TransfersTo[graph], loaded);
    DeleteGraphHandle(graph);
}

TEST_F(MovieRefresh, WithoutShadersOrWithConversionForbiddenTheRgbImageGoesOver) {
    for (const bool shaders : {false, true}) {
        SCOPED_TRACE(shaders);
        Start();
        UseCountingDevice(shaders);
        MovieOpenParams open{};
        open.noPlaneGraphs = shaders ? 1 : 0;
        const int graph = LoadWith("rate30_key1", open);
        ASSERT_GE(graph, 0);
        MovieHandleData* m = MovieOf(graph);
        const int before = TransfersTo[graph];
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        EXPECT_EQ(TransfersTo[graph], before + 1);
        EXPECT_EQ(GetTheoraYPlaneGraph(m->decoder), -1);
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        EXPECT_EQ(TransfersTo[graph], before + 1);
        DeleteGraphHandle(graph);
        EndGraphicsSystem();
    }
}

// A platform player that hands over plane graphs has them converted; one that
// hands over an image has it transferred.
TEST_F(MovieRefresh, APlatformPlayersFrameGraphIsConvertedInPlaceOfItsImage) {
    Start();
    UseCountingDevice(true);
    const int graph = LoadPathGraph("rate30_key1");
    ASSERT_GE(graph, 0);
    MovieHandleData* m = MovieOf(graph);
    OwnFrame frame(64, 64, 256);
    const int32_t theora = m->theora;
    BASEIMAGE* const decoded = m->currentImage;
    m->theora = 0;
    m->currentImage = &frame.image;
    m->yPlaneGraph = CreateGraphOfSize(64, 64, 0);
    m->uvPlaneGraph = CreateGraphOfSize(32, 32, 0);
    ASSERT_GE(m->yPlaneGraph, 0);
    const int before = TransfersTo[graph];
    RefreshMovieGraphImage(m, graph);
    EXPECT_EQ(TransfersTo[graph], before);
    // A conversion that cannot run (its second plane is gone) leaves the
    // frame to the image.
    const int uv = m->uvPlaneGraph;
    m->uvPlaneGraph = -1;
    RefreshMovieGraphImage(m, graph);
    EXPECT_EQ(TransfersTo[graph], before + 1);
    m->uvPlaneGraph = uv;
    DeleteGraphHandle(m->yPlaneGraph);
    DeleteGraphHandle(m->uvPlaneGraph);
    m->yPlaneGraph = m->uvPlaneGraph = -1;
    RefreshMovieGraphImage(m, graph);
    EXPECT_EQ(TransfersTo[graph], before + 2);
    m->theora = theora;
    m->currentImage = decoded;
    DeleteGraphHandle(graph);
}

}  // namespace
