// Frame images: every fixture's pictures at their frames, the colour
// conversion on both paths, the picture offset, and the plane graphs.
#include "MovieSupport.h"

#include "../graphics/GraphicsTestSupport.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsState.h"

#include <array>
#include <cstdlib>

using namespace VoDov;
using namespace MovieTest;

namespace {

// Assumes four bytes per pixel, with a pitch counted in bytes. The tests read the result as blue,
// green, red and a fourth byte that conversion sets to 255. Coordinates are not checked.
const uint8_t* PixelAt(const BASEIMAGE& image, int x, int y) {
    return static_cast<const uint8_t*>(image.Pixels) + y * image.Pitch + x * 4;
}

// Steps through every frame and once round to frame 0 again, on the real
// decode thread.
TEST(TheoraPictures, EveryFrameShowsItsPicture) {
    for (const char* name : {"rate30_key1", "ntsc_key8", "pal_key64", "gaps", "offset", "chroma422", "chroma444",
                             "with_vorbis"}) {
        SCOPED_TRACE(name);
        const MovieFix::Fixture& fixture = Fixture(name);
        CountingStream stream(fixture.bytes);
        TheoraDecoder* d = OpenBytes(stream);
        ASSERT_NE(d, nullptr);
        const int frames = d->frameCount;
        // The loop runs one step past the last frame, so with 30 frames step 30 expects frame 0
        // and the advance from the end back to the start is tested too.
        for (int step = 0; step <= frames; ++step) {
            const int frame = step % frames;
            ASSERT_EQ(GetTheoraCurrentFrame(d), frame);
            const BASEIMAGE* image = GetTheoraFrameImage(d);
            ASSERT_EQ(ReadIndex(*image, fixture.recipe), ExpectedPicture(fixture.recipe, frame)) << "frame " << frame;
            // A second request for the same frame has nothing to do.
            EXPECT_EQ(DecodeTheoraFrameImage(d, 1, 0, 0, 0), 0);
            AdvanceTheoraFrames(d, 1);
        }
        // Seeks backwards and forwards land on the right pictures too.
        for (const int frame : {frames - 1, 3, frames / 2, 0}) {
            // The walk above ends on frame 1, so the order gives a long jump forwards, one back,
            // one forwards and one back: with 30 frames, 29, 3, 15 and 0.
            SeekTheoraFrame(d, frame);
            EXPECT_EQ(ReadIndex(*GetTheoraFrameImage(d), fixture.recipe), ExpectedPicture(fixture.recipe, frame));
        }
        // The decoder reads from the stream, a local declared before it, so it must be closed
        // while the stream still exists.
        CloseTheoraMovie(d);
    }
}

// The picture rectangle goes to the top-left of the image: block 1 of
// picture 1 is black right beside white block 0, where the coded frame has
// only the encoder's padding.
TEST(TheoraPictures, PictureOffsetIsApplied) {
    CountingStream stream(Fixture("offset").bytes);
    TheoraDecoder* d = OpenBytes(stream);
    ASSERT_NE(d, nullptr);
    // Picture 1 has just the lowest index bit set, which makes block 0 white and block 1 black, a
    // sharp edge that shows any shift of the picture.
    AdvanceTheoraFrames(d, 1);
    const BASEIMAGE& image = *GetTheoraFrameImage(d);
    EXPECT_GT(PixelAt(image, 0, 0)[1], 160) << "white block 0 from the very first pixel";
    // Columns 14 and 17 lie on either side of the block edge, so an error of a few pixels in the
    // horizontal offset would turn one of them the wrong colour.
    EXPECT_GT(PixelAt(image, 14, 1)[1], 160);
    EXPECT_LT(PixelAt(image, 17, 1)[1], 60) << "black block 1";
    // The picture's last pixel is the flat colour; beyond it nothing is written.
    const uint8_t* last = PixelAt(image, 99, 99);
    EXPECT_GT(last[2], 100);
    // Conversion sets the fourth byte to 255, so a 0 here shows that the pixel was never written.
    // The image is larger than the 100 by 100 picture.
    EXPECT_EQ(PixelAt(image, 105, 105)[3], 0);
    CloseTheoraMovie(d);
}

TEST(TheoraPictures, ChromaLayoutsGiveTheSameColours) {
    std::vector<std::array<int, 3>> colours;
    for (const char* name : {"rate30_key1", "chroma422", "chroma444"}) {
        CountingStream stream(Fixture(name).bytes);
        TheoraDecoder* d = OpenBytes(stream);
        ASSERT_NE(d, nullptr);
        // This point lies in the flat colour area, away from the index blocks, so the three files
        // should agree there whatever their chroma layout.
        const uint8_t* p = PixelAt(*GetTheoraFrameImage(d), 48, 56);
        colours.push_back({p[2], p[1], p[0]});
        CloseTheoraMovie(d);
    }
    // The later files are compared with the first. The margin of 6 leaves room for coding loss,
    // which differs from file to file.
    for (size_t i = 1; i < colours.size(); ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(colours[i][c], colours[0][c], 6) << i << " channel " << c;
    // The fixture's flat colour, Y 120 U 100 V 170, converted.
    EXPECT_NEAR(colours[0][0], 188, 6);
    // Worked with the integer formula: luma gives 19070 * (120 - 16) = 1983280. Green adds 6406 *
    // 28 and takes off 13320 * 42, giving 1603208, and shifted right by 14 that is 97. Red comes
    // to 188 and blue to 64 in the same way.
    EXPECT_NEAR(colours[0][1], 97, 6);
    EXPECT_NEAR(colours[0][2], 64, 6);
}

// One stocked picture of one colour, in 4:2:0 (the integer path) or 4:4:4
// (the floating-point path).
struct Planes {
    // The pitches are wider than the rows: 8 bytes for 4 luma samples, and 6 or 10 bytes for 2 or
    // 4 chroma pairs. The chroma padding stays 0, so a converter that took the width for the pitch
    // would show wrong colours.
    Planes(int y, int u, int v, bool half) {
        frame.yWidth = frame.yHeight = 4;
        frame.yPitch = 8;
        frame.uvWidth = frame.uvHeight = half ? 2 : 4;
        frame.uvPitch = 2 * frame.uvWidth + 2;
        luma.assign(size_t(frame.yPitch) * frame.yHeight, uint8_t(y));
        chroma.assign(size_t(frame.uvPitch) * frame.uvHeight, 0);
        for (int r = 0; r < frame.uvHeight; ++r)
            for (int s = 0; s < frame.uvWidth; ++s) {
                // Chroma is interleaved, U first and then V, which is why a sample's column is
                // multiplied by 2.
                chroma[size_t(r) * frame.uvPitch + 2 * s] = uint8_t(u);
                chroma[size_t(r) * frame.uvPitch + 2 * s + 1] = uint8_t(v);
            }
        // The frame points into this object's own vectors. A copy would still point into the
        // original's, so use the object where it was made and keep it alive during the conversion.
        frame.yPlane = luma.data();
        frame.uvPlane = chroma.data();
    }
    TheoraStockFrame frame{};
    std::vector<uint8_t> luma, chroma;
};

TEST(TheoraPictures, ColourCasesOnBothPaths) {
    struct Case {
        int y, u, v;
        int red, green, blue;
    };
    // White at Y 235 is 254, not 255, because 219 * 19070 shifted right by 14 drops a fraction
    // from 254.9. Y 255 would reach 278 and is clamped. In the last row green and blue come out
    // slightly below zero and are clamped to 0.
    const Case cases[] = {
        {16, 128, 128, 0, 0, 0},
        {235, 128, 128, 254, 254, 254},
        {255, 128, 128, 255, 255, 255},
        {81, 90, 240, 254, 0, 0},
    };
    // Both chroma layouts must give exactly these values, so the floating-point path has to round
    // down just as the integer shift does.
    for (const Case& c : cases)
        for (const bool half : {true, false}) {
            Planes planes(c.y, c.u, c.v, half);
            BASEIMAGE image{};
            ASSERT_EQ(CreateXRGB8BaseImage(4, 4, &image), 0);
            ConvertTheoraPictureToXrgb(&planes.frame, 0, 0, 4, 4, &image);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    const uint8_t* p = PixelAt(image, x, y);
                    EXPECT_EQ(p[2], c.red) << c.y << "/" << c.u << "/" << c.v << " half " << half;
                    EXPECT_EQ(p[1], c.green);
                    EXPECT_EQ(p[0], c.blue);
                    EXPECT_EQ(p[3], 255);
                }
            // Each pass creates its own image buffer, so each pass has to free it.
            FreeImageBuffer(&image);
        }
}

// 4:2:0 rows of any width and start: every pixel is the integer formula's
// value (products scaled by 2^14, summed, shifted, clamped), also over the
// full byte range where the sums leave 0..255.
TEST(TheoraPictures, HalfChromaRowsFollowTheIntegerFormulaAtEveryOffset) {
    // The frame is 48 by 6 luma samples with 24 by 3 chroma pairs; at two bytes a pair the chroma
    // pitch is 48 as well.
    TheoraStockFrame f{};
    f.yWidth = f.yPitch = 48, f.yHeight = 6;
    f.uvWidth = 24, f.uvHeight = 3, f.uvPitch = 48;
    std::vector<uint8_t> luma(size_t(f.yPitch) * f.yHeight), chroma(size_t(f.uvPitch) * f.uvHeight);
    uint32_t seed = 12345;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The shift takes
    // the higher bits, which vary better than the low ones in this kind of generator.
    const auto next = [&seed] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 23); };
    for (uint8_t& b : luma) b = next();
    for (uint8_t& b : chroma) b = next();
    // Extremes are planted so that clamping is certain to be met: chroma pair 3 becomes U 0, V 255
    // and pair 4 becomes U 255, V 0. These pairs colour luma columns 6 to 9.
    luma[3] = 0, luma[4] = 255, chroma[6] = 0, chroma[7] = 255, chroma[8] = 255, chroma[9] = 0;
    f.yPlane = luma.data();
    f.uvPlane = chroma.data();
    const auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    // Odd starts matter because the first pixel is then the second half of a chroma pair, so pairs
    // no longer line up with the output columns.
    for (const int picX : {0, 1, 2, 3, 9})
        for (const int picY : {0, 1}) {
            SCOPED_TRACE(testing::Message() << picX << "," << picY);
            // The width stays even and inside the 48 columns: start 0 gives 48, start 1 gives 46,
            // and start 9 gives 38, ending at column 47. Five rows from row 1 just reach the last
            // of the six.
            const int width = 48 - picX - (picX & 1), height = 5;
            BASEIMAGE image{};
            ASSERT_EQ(CreateXRGB8BaseImage(width, height, &image), 0);
            ConvertTheoraPictureToXrgb(&f, picX, picY, width, height, &image);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const int lx = picX + x, ly = picY + y;
                    const int l = 19070 * (luma[size_t(ly) * f.yPitch + lx] - 16);
                    // The chroma pair is found from the position in the whole frame, not in the
                    // output. With start 1, output column 0 uses pair 0, while column 1 is frame
                    // column 2 and already uses pair 1.
                    const uint8_t* uv = &chroma[size_t(ly / 2) * f.uvPitch + 2 * (lx / 2)];
                    const int u = uv[0] - 128, v = uv[1] - 128;
                    const uint8_t* p = PixelAt(image, x, y);
                    // The clamp comes after the shift, so a negative sum ends at 0 and a sum above
                    // 255 at 255.
                    ASSERT_EQ(p[2], clamp((l + 26148 * v) >> 14)) << x << "," << y;
                    ASSERT_EQ(p[1], clamp((l - 6406 * u - 13320 * v) >> 14)) << x << "," << y;
                    ASSERT_EQ(p[0], clamp((l + 33062 * u) >> 14)) << x << "," << y;
                    ASSERT_EQ(p[3], 255);
                }
            FreeImageBuffer(&image);
        }
}

// Chroma is addressed by each plane's own subsampling, also from an odd offset.
TEST(TheoraPictures, ChromaSampleFollowsThePlaneLayout) {
    for (const int layout : {420, 422, 444}) {
        SCOPED_TRACE(layout);
        TheoraStockFrame f{};
        f.yWidth = f.yHeight = f.yPitch = 8;
        // 4:4:4 has full chroma in both directions, 4:2:2 halves the width, and 4:2:0 halves the
        // width and the height.
        f.uvWidth = layout == 444 ? 8 : 4;
        f.uvHeight = layout == 420 ? 4 : 8;
        f.uvPitch = 2 * f.uvWidth;
        std::vector<uint8_t> luma(64, 126), chroma(size_t(f.uvPitch) * f.uvHeight);
        // U counts the sample's column, V its row: each pixel shows which it read.
        for (int r = 0; r < f.uvHeight; ++r)
            for (int s = 0; s < f.uvWidth; ++s) {
                // Steps of 8 from the neutral 128 keep neighbouring samples distinguishable, and
                // the largest value, 128 + 8 * 7 = 184, still fits in a byte.
                chroma[size_t(r) * f.uvPitch + 2 * s] = uint8_t(128 + 8 * s);
                chroma[size_t(r) * f.uvPitch + 2 * s + 1] = uint8_t(128 + 8 * r);
            }
        f.yPlane = luma.data();
        f.uvPlane = chroma.data();
        BASEIMAGE image{}, reference{};
        ASSERT_EQ(CreateXRGB8BaseImage(8, 8, &image), 0);
        ASSERT_EQ(CreateXRGB8BaseImage(8, 8, &reference), 0);
        // Starting at (1, 1), a 7 by 7 picture ends exactly at the edge of the 8 by 8 frame.
        ConvertTheoraPictureToXrgb(&f, 1, 1, 7, 7, &image);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x) {
                const int lx = x + 1, ly = y + 1;
                // Scaling by the plane's own size covers all layouts: frame column 3 reads sample
                // 3 * 4 / 8 = 1 when chroma is halved and sample 3 when it is full.
                const int s = lx * f.uvWidth / 8, r = ly * f.uvHeight / 8;
                // The expected colour comes from a one-colour 4:4:4 picture, so the reference does
                // not depend on chroma addressing. The 4:2:0 case takes the other arithmetic path,
                // and the margin of 2 allows for that.
                Planes one(126, 128 + 8 * s, 128 + 8 * r, false);
                ConvertTheoraPictureToXrgb(&one.frame, 0, 0, 1, 1, &reference);
                const uint8_t* got = PixelAt(image, x, y);
                const uint8_t* want = PixelAt(reference, 0, 0);
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 2) << x << "," << y;
            }
        FreeImageBuffer(&image);
        FreeImageBuffer(&reference);
    }
}

// Plane graphs on a recording device.
class PlaneGraphs : public GraphicsTest::GraphicsFixture {
protected:
    struct Transfer {
        int graph;
        Platform::RECT rect;
        int width, height, channels;
    };
    // A static list, because the transfer callback has no captures to reach the fixture with. It
    // outlives a test, so SetUp empties it.
    static std::vector<Transfer>& Transfers() {
        static std::vector<Transfer> transfers;
        return transfers;
    }
    void SetUp() override {
        GraphicsFixture::SetUp();
        Start();
        // The level is read anew at each call, so a test can change shaderLevel_ halfway through
        // and the decoder sees the new value.
        side_.GetShaderModelLevelOnBackEnd = [] { return shaderLevel_; };
        side_.TransferImageToTextureOnBackEnd = [](const Platform::RECT* rect, int, int, int graph,
                                                   const BASEIMAGE* image, const BASEIMAGE*, int, int, int, void*) {
            // The rectangle is copied by value, so the record stays valid after the callback has
            // returned. Pixels are not kept, just sizes and channel counts.
            Transfers().push_back({graph, *rect, image->Width, image->Height, image->Format.ChannelCount});
            return 0;
        };
        UseRecordingDevice(2, 4096, 0);
        // Cleared after the device is set up, so transfers made during set-up are not counted.
        Transfers().clear();
        // Set for each test because one of them lowers the level to 0 and leaves it there.
        shaderLevel_ = 200;
    }
    static int ChannelsOf(int graph) {
        GraphHandleData* entry = GetGraphEntry(graph);
        // -1 stands for a graph or image that is not there, which no real channel count can match.
        return entry != nullptr && entry->image != nullptr ? entry->image->format.channelCount : -1;
    }
    static int shaderLevel_;
    ManualStepping manual_;
};
int PlaneGraphs::shaderLevel_ = 200;

TEST_F(PlaneGraphs, MadeOnFirstUseAndFedOncePerFrame) {
    CountingStream stream(Fixture("offset").bytes);
    TheoraDecoder* d = OpenBytes(stream);
    ASSERT_NE(d, nullptr);
    // The open asked for every form.
    const int y = GetTheoraYPlaneGraph(d), uv = GetTheoraUVPlaneGraph(d);
    ASSERT_NE(y, -1);
    ASSERT_NE(uv, -1);
    EXPECT_EQ(ChannelsOf(y), 1);
    EXPECT_EQ(ChannelsOf(uv), 2);
    EXPECT_EQ(GetGraphEntry(y)->width, 112);
    EXPECT_EQ(GetGraphEntry(uv)->width, 56);
    // Opening has already uploaded the first frame, luma first and chroma second; the indices
    // below rely on that order.
    ASSERT_EQ(Transfers().size(), 2u);
    const Transfer& luma = Transfers()[0];
    EXPECT_EQ(luma.graph, y);
    EXPECT_EQ(luma.channels, 1);
    EXPECT_EQ(luma.width, 112);
    // The rectangle marks the 100 by 100 picture inside the coded frame at offset (4, 6), with
    // right and bottom exclusive: 4 + 100 = 104 and 6 + 100 = 106.
    EXPECT_EQ((std::array<int, 4>{luma.rect.left, luma.rect.top, luma.rect.right, luma.rect.bottom}),
              (std::array<int, 4>{4, 6, 104, 106}));
    const Transfer& chroma = Transfers()[1];
    EXPECT_EQ(chroma.graph, uv);
    EXPECT_EQ(chroma.channels, 2);
    EXPECT_EQ(chroma.width, 56);
    // The same rectangle in chroma samples, with every edge halved: 4, 6, 104, 106 becomes 2, 3,
    // 52, 53.
    EXPECT_EQ((std::array<int, 4>{chroma.rect.left, chroma.rect.top, chroma.rect.right, chroma.rect.bottom}),
              (std::array<int, 4>{2, 3, 52, 53}));

    // Done for this frame: nothing more; the next frame: one upload each.
    EXPECT_EQ(DecodeTheoraFrameImage(d, 0, 1, 0, 0), 0);
    AdvanceTheoraFrames(d, 1);
    EXPECT_EQ(DecodeTheoraFrameImage(d, 0, 1, 0, 0), 1);
    // Two uploads from the open plus two for the new frame; the repeated request in between added
    // none.
    EXPECT_EQ(Transfers().size(), 4u);
    EXPECT_EQ(GetTheoraYPlaneGraph(d), y);

    // A graph deleted from outside is made again on the next request.
    DeleteGraphHandle(y);
    // Deleting the graph resets the decoder's stored handle to -1, so it cannot go on using a
    // handle that may be given to another graph.
    EXPECT_EQ(GetTheoraYPlaneGraph(d), -1);
    AdvanceTheoraFrames(d, 1);
    EXPECT_EQ(DecodeTheoraFrameImage(d, 0, 1, 0, 0), 1);
    EXPECT_NE(GetTheoraYPlaneGraph(d), -1);
    // Just the missing plane is made again; the chroma graph keeps its handle.
    EXPECT_EQ(GetTheoraUVPlaneGraph(d), uv);

    // Below level 200 the frame is waited for but nothing is made.
    shaderLevel_ = 0;
    Transfers().clear();
    AdvanceTheoraFrames(d, 1);
    // The result is 1 although nothing is uploaded, so a caller cannot take 1 as proof that the
    // plane graphs hold this frame. planeGraphsDone staying 0 is what tells.
    EXPECT_EQ(DecodeTheoraFrameImage(d, 0, 1, 0, 0), 1);
    EXPECT_TRUE(Transfers().empty());
    EXPECT_EQ(d->planeGraphsDone, 0);

    // The surface bookkeeping: never a surface.
    EXPECT_EQ(GetTheoraYuvSurface(d), nullptr);
    EXPECT_EQ(MarkTheoraSurfacesLost(d), 0);
    EXPECT_EQ(GetTheoraYuvSurface(d), nullptr);
    CloseTheoraMovie(d);
}

TEST_F(PlaneGraphs, NoneWhenTheMovieForbidsThem) {
    CountingStream stream(Fixture("rate30_key1").bytes);
    // The last argument is what forbids plane graphs for this movie; the level is still 200 here,
    // so the device is not the reason that none are made.
    TheoraDecoder* d = OpenBytes(stream, 20, 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(GetTheoraYPlaneGraph(d), -1);
    AdvanceTheoraFrames(d, 1);
    // Unlike the low-level case above, a forbidden request answers 0, even for a frame that is
    // new.
    EXPECT_EQ(DecodeTheoraFrameImage(d, 0, 1, 0, 0), 0);
    EXPECT_TRUE(Transfers().empty());
    CloseTheoraMovie(d);
}

}  // namespace
