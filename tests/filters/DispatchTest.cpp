// The filter dispatcher (handles, codes, clipping, the fit into the
// destination, pass counts) and single values of the processor filters.
#include "FilterTestSupport.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsScreen.h"

#include <climits>

using namespace VoDov;
using namespace FilterTest;
using FilterRef::Img;

namespace {

// Builds source graphs whose bytes tell where each pixel came from, so a test can read the source
// column or row of a destination pixel from its value. Bytes are stored blue, green, red, alpha;
// blue holds x and green holds y.
class Dispatch : public FilterFixture {
protected:
    // A w x h graph whose pixel (x, y) is (x, y, x + y, 255).
    int Ramp(int w, int h) {
        Img image(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = image.at(x, y);
                // x + y is cut to a byte. The largest graph used here, 100 x 60, reaches 99 + 59 =
                // 158, so red does not wrap and stays the plain sum.
                p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x + y), p[3] = 255;
            }
        const int graph = MakeArgbGraph(w, h);
        PutImage(graph, image);
        return graph;
    }
};

TEST_F(Dispatch, RefusesBadCodesHandlesAndEmptyRectangles) {
    const int g = Ramp(20, 10), d = MakeArgbGraph(20, 10);
    // Taken before the table, because the calls run while the initializer of cases is evaluated; a
    // later snapshot could already hold a wrong write, and the comparison at the end would miss
    // it.
    const Img before = GetImage(d);
    struct Case {
        const char* name;
        // -1 stands for a refused code, handle, size or empty rectangle. 0 also covers requests
        // that are accepted but draw nothing: columns -20 to -5 have a width, yet lie wholly off
        // the source.
        int result;
        int got;
    } cases[] = {
        {"filter code 29", -1, ApplyGraphFilter(g, 29)},
        {"negative code", -1, ApplyGraphFilter(g, -1)},
        {"blend code 34", -1, RunGraphFilterOrBlend(1, g, g, d, 255, 34, 0, 0, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, {})},
        {"blend graph invalid", -1, RunGraphFilterOrBlend(1, g, -1, d, 255, 0, 0, 0, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, {})},
        {"x2 = x1", -1, ApplyGraphFilterRectToOther(g, d, 4, 0, 4, 5, 0, 0, 6)},
        {"left of the source", 0, ApplyGraphFilterRectToOther(g, d, -20, 0, -5, 5, 0, 0, 6)},
        {"back screen as source", -1, ApplyGraphFilterRectToOther(-2, d, 0, 0, 5, 5, 0, 0, 6)},
        {"invalid source", -1, ApplyGraphFilter(12345, 6)},
        {"invalid destination", -1, ApplyGraphFilterToOther(g, 777, 6)},
        {"destination outside", 0, ApplyGraphFilterRectToOther(g, d, 0, 0, 5, 5, 20, 0, 6)},
        {"uv a third high", -1, ApplyGraphFilterToOther(g, d, 14, {MakeArgbGraph(10, 3)})},
        {"uv too wide", -1, ApplyGraphFilterToOther(g, d, 14, {MakeArgbGraph(21, 10)})},
        {"code 13 without shaders", 0, ApplyGraphFilterToOther(g, d, 13)},
        {"code 15 without shaders", 0, ApplyGraphFilterToOther(g, d, 15)},
        {"code 16 whole width", 0, ApplyGraphFilterToOther(g, d, 16, {MakeArgbGraph(20, 10)})},
        {"bicubic", 0, ApplyGraphFilterToOther(g, d, 17, {40, 20})},
        {"ssao", 0, ApplyGraphFilterToOther(g, d, 19, {g, 1.0, 2.0, 3.0, 4.0, 0xFFFFFF, 0.5})},
        {"float colour scale", 0, ApplyGraphFilterToOther(g, d, 20, {1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0})},
        {"bright clip comparison 3", 0, ApplyGraphFilterToOther(g, d, 3, {3, 100, 0, 0, 0})},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.result) << c.name;
    // None of the calls above wrote into the destination.
    EXPECT_TRUE(SameImage(before, GetImage(d)));
}

TEST_F(Dispatch, ClipsTheSourceAndTheDestinationEdges) {
    const int g = Ramp(20, 10);
    const int d = MakeArgbGraph(30, 10);
    // x1 = -10 at destination 0 reads from column 0 and writes at column 10.
    ASSERT_EQ(ApplyGraphFilterRectToOther(g, d, -10, 0, 5, 4, 0, 0, 6), 0);
    // Clipping the 15 columns from -10 to 5 leaves source columns 0 to 4 and moves the destination
    // by the same 10, to columns 10 to 14. Columns 9 and 15 keep alpha 0, which a copied ramp
    // pixel would have set to 255.
    Img out = GetImage(d);
    EXPECT_EQ(out.at(9, 0)[3], 0);
    EXPECT_EQ(out.at(10, 0)[0], 255);  // inverted column 0
    EXPECT_EQ(out.at(14, 1)[0], 255 - 4);
    EXPECT_EQ(out.at(15, 0)[3], 0);
    // A destination position of -5 cuts five columns from the left.
    const int e = MakeArgbGraph(30, 10);
    ASSERT_EQ(ApplyGraphFilterRectToOther(g, e, 0, 0, 20, 4, -5, 0, 6), 0);
    // Source columns 5 to 19 land in columns 0 to 14, so column 0 shows 255 - 5 = 250 and column
    // 14 shows 255 - 19 = 236; column 15 is past the last copied one.
    out = GetImage(e);
    EXPECT_EQ(out.at(0, 0)[0], 255 - 5);
    EXPECT_EQ(out.at(14, 0)[0], 255 - 19);
    EXPECT_EQ(out.at(15, 0)[3], 0);
}

TEST_F(Dispatch, ClippingFarOutsideTheIntRangeDrawsNothing) {
    // Each edge shift would pass the int range: it stops at its end, beyond
    // every graph, and the destination is left as it was.
    const int g = Ramp(20, 10), b = Ramp(20, 10), d = MakeArgbGraph(20, 10);
    const Img before = GetImage(d);
    // In the first row, moving the left edge from INT_MIN + 5 to 0 adds 2147483643 to the
    // destination 2000000000. The sum 4147483643 does not fit an int; wrapped, it would be
    // -147483653, left of the graph instead of right of it.
    struct Case {
        const char* name;
        int got;
    } cases[] = {
        {"left edge pushes the destination", ApplyGraphFilterRectToOther(g, d, INT_MIN + 5, 0, 5, 5, 2000000000, 0, 6)},
        {"top edge pushes the destination", ApplyGraphFilterRectToOther(g, d, 0, -2147483000, 5, 5, 0, 1500000000, 6)},
        {"destination pushes the source", ApplyGraphFilterRectToOther(g, d, 5, 2, 8, 6, INT_MIN + 1, 0, 6)},
        {"destination pushes the source down", ApplyGraphFilterRectToOther(g, d, 1, 5, 8, 8, 0, -2147483000, 6)},
        {"left edge pushes the blend", RunGraphFilterOrBlend(1, g, b, d, 255, 0, INT_MIN + 5, 0, 5, 5, 2000000000, 0, 0,
                                                             0, 0, 0, 0, 0, {})},
        {"destination pushes the blend", RunGraphFilterOrBlend(1, g, b, d, 255, 0, 0, 0, 5, 5, 0, -2000000000, 0, 0,
                                                               0, 0, 0, INT_MIN + 7, {})},
    };
    // A rectangle that is clipped away entirely counts as success, so the result alone cannot show
    // that nothing was drawn; the pixel comparison does.
    for (const Case& c : cases) EXPECT_EQ(c.got, 0) << c.name;
    EXPECT_TRUE(SameImage(before, GetImage(d)));
}

TEST_F(Dispatch, DownScaleDivisorsAndInPlaceClear) {
    struct Case {
        // The divisor is rounded to a supported step: 1 and 2 act as 2, 3 and 4 as 4, 5 and 100 as
        // 8. The width is an integer division, so 100 / 8 = 12 drops the last four columns.
        int divisor, expectWidth;
    } cases[] = {{1, 50}, {2, 50}, {3, 25}, {4, 25}, {5, 12}, {100, 12}};
    for (const Case& c : cases) {
        // A new ramp for each divisor, since the filter writes its result back into the graph it
        // reads.
        const int g = Ramp(100, 60);
        ASSERT_EQ(ApplyGraphFilter(g, 2, {c.divisor}), 0);
        const Img out = GetImage(g);
        // The reduced image at (0, 0), transparent black around it.
        EXPECT_EQ(out.at(c.expectWidth - 1, 0)[3], 255) << c.divisor;
        EXPECT_EQ(out.at(c.expectWidth, 0)[3], 0) << c.divisor;
        EXPECT_EQ(out.at(99, 59)[3], 0) << c.divisor;
        DeleteGraphHandle(g);
    }
    const int g = Ramp(100, 60);
    ASSERT_EQ(ApplyGraphFilter(g, 2, {2}), 0);
    const Img out = GetImage(g);
    // Pixel (1, 1) averages columns 2-3 and rows 2-3 of the ramp.
    EXPECT_EQ(out.at(1, 1)[0], 2);
    EXPECT_EQ(out.at(1, 1)[1], 2);
    EXPECT_EQ(out.at(1, 1)[2], 5);  // (4 + 5 + 5 + 6) / 4
    // 100 x 60 halves to 50 x 30, so (49, 29) is the last reduced pixel; the next two checks look
    // just right of the image and just below it.
    EXPECT_EQ(out.at(49, 29)[3], 255);
    EXPECT_EQ(out.at(50, 29)[3], 0);
    EXPECT_EQ(out.at(0, 30)[3], 0);
}

TEST_F(Dispatch, BackScreenIsAcceptedAsDestination) {
    const int g = Ramp(8, 8);
    // Handle -2 is refused as a source in the first test but accepted here as the destination.
    // With the offset (10, 20), ramp pixel (3, 2) lands at (13, 22).
    ASSERT_EQ(ApplyGraphFilterRectToOther(g, -2, 0, 0, 8, 8, 10, 20, 6), 0);
    // Ramp pixel (3, 2) is blue 3, green 2, red 5; inverted and copied as it is.
    EXPECT_EQ(Graphics2Test::PixelAt(SoftwareScreens.main, 13, 22), 0xFAFDFCu);
}

TEST_F(Dispatch, SingleValuesOfTheFilters) {
    // The expected values follow truncating fixed-point steps, so white often ends at 254: for
    // mono the luma weights sum to 4094, and 255 * 4094 / 4096 gives 254. The red half turn gives
    // 2 * 127 * 255 / 256 = 253 at lightness 127. With threshold 0, black's luma of 0 is not below
    // it and takes the high colour; with 256 even white is below and takes the low one.
    struct Case {
        const char* name;
        uint8_t in[4];  // b, g, r, a
        int code;
        std::vector<GraphFilterArg> args;
        uint8_t out[4];
    } cases[] = {
        {"mono white", {255, 255, 255, 255}, 0, {0, 0}, {254, 254, 254, 255}},
        {"hsb red half turn", {0, 0, 255, 255}, 5, {0, 180, 0, 0}, {253, 253, 0, 255}},
        {"level 255", {255, 128, 0, 77}, 7, {0, 255, 100, 0, 255}, {254, 127, 0, 77}},
        {"level empty range 255 255", {255, 254, 0, 255}, 7, {255, 255, 100, 0, 255}, {0, 0, 0, 255}},
        {"level empty range 200 100", {101, 99, 0, 255}, 7, {200, 100, 100, 0, 255}, {254, 0, 0, 255}},
        {"brightness scale white", {255, 255, 255, 255}, 4, {0, 255}, {254, 254, 254, 255}},
        {"brightness scale hue 256 at 128", {0, 255, 255, 255}, 4, {0, 252}, {0, 255, 255, 255}},
        {"premultiply white", {255, 255, 255, 255}, 11, {}, {254, 254, 254, 255}},
        {"straight alpha 0", {9, 9, 9, 0}, 12, {}, {0, 0, 0, 0}},
        {"two colour threshold 0", {0, 0, 0, 255}, 8, {0, 0x000000, 0, 0xFFFFFF, 255}, {255, 255, 255, 255}},
        {"two colour threshold 256", {255, 255, 255, 255}, 8, {256, 0x000000, 0, 0xFFFFFF, 255}, {0, 0, 0, 0}},
        {"replacement alpha differs", {30, 20, 10, 41}, 10, {10, 20, 30, 40, 1, 2, 3, 4}, {30, 20, 10, 41}},
        {"hsb brightness past 255 saturates", {100, 100, 100, 255}, 5, {0, 0, 0, 600}, {254, 254, 254, 255}},
        {"gauss strength 0 copies", {1, 2, 3, 4}, 1, {8, 0}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        const int g = MakeArgbGraph(3, 2);
        PutImage(g, SolidImage(3, 2, c.in[0], c.in[1], c.in[2], c.in[3]));
        ASSERT_EQ(ApplyGraphFilter(g, c.code, GraphFilterArgs(c.args.data(), int(c.args.size()))), 0) << c.name;
        const Img out = GetImage(g);
        EXPECT_TRUE(SameImage(SolidImage(3, 2, c.out[0], c.out[1], c.out[2], c.out[3]), out)) << c.name;
        DeleteGraphHandle(g);
    }
}

TEST_F(Dispatch, BlendsAtFullRatio) {
    // At ratio 255 the normal blend still ends at 254, since blend alpha 255 times 256 is 65280 of
    // 65536. The alpha channel blend divides by its own total alpha instead and reaches 255. The
    // last row gives 128 * 200 / 256 = 100.
    struct Case {
        const char* name;
        int code;
        uint8_t source[4], blend[4], out[4];
    } cases[] = {
        {"normal white over black", 0, {0, 0, 0, 255}, {255, 255, 255, 255}, {254, 254, 254, 255}},
        {"screen black over black", 5, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}},
        {"normal alpha ch white over clear", 14, {0, 0, 0, 0}, {255, 255, 255, 255}, {255, 255, 255, 255}},
        {"normal alpha ch both clear", 14, {9, 9, 9, 0}, {7, 7, 7, 0}, {0, 0, 0, 0}},
        {"multiple alpha only", 16, {10, 20, 30, 200}, {0, 0, 0, 128}, {10, 20, 30, 100}},
    };
    for (const Case& c : cases) {
        const int s = MakeArgbGraph(2, 2), b = MakeArgbGraph(2, 2), d = MakeArgbGraph(2, 2);
        PutImage(s, SolidImage(2, 2, c.source[0], c.source[1], c.source[2], c.source[3]));
        PutImage(b, SolidImage(2, 2, c.blend[0], c.blend[1], c.blend[2], c.blend[3]));
        ASSERT_EQ(RunGraphFilterOrBlend(1, s, b, d, 255, c.code, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, {}), 0);
        EXPECT_TRUE(SameImage(SolidImage(2, 2, c.out[0], c.out[1], c.out[2], c.out[3]), GetImage(d))) << c.name;
    }
}

// The shader a graphics-processor channel mix takes, for every kind of
// selector set: the store index p + 2 (A + 4 (B + 4 (G + 4 R))), the named
// shaders and their slots, the images traded where the blend image stands in
// for the source, and the generic shader for the rest.
TEST(ChannelMixShaderChoice, EachSelectorSetTakesItsShader) {
    // Selectors 0 to 3 are red, green, blue and alpha of the source, 4 to 7 those of the blend
    // image. A Store row taken wholly from the blend image has 4 subtracted and swap set: 7, 7, 4,
    // 5 becomes 3, 3, 0, 1, index 482. In the Named rows the colour selectors decide the swap.
    struct Row {
        int r, g, b, a, premultiplied;
        ChannelMixShader::Kind kind;
        int index;
        bool swap;
        const char* name;
    };
    const Row rows[] = {
        {0, 1, 2, 3, 0, ChannelMixShader::Store, 2 * (3 + 4 * (2 + 4 * (1 + 4 * 0))), false, ""},
        {2, 1, 0, 3, 1, ChannelMixShader::Store, 1 + 2 * (3 + 4 * (0 + 4 * (1 + 4 * 2))), false, ""},
        {7, 7, 4, 5, 0, ChannelMixShader::Store, 2 * (1 + 4 * (0 + 4 * (3 + 4 * 3))), true, ""},
        {1, 1, 1, 7, 0, ChannelMixShader::Named, 8 + (3 * 3 + 1) * 2, false, "RGBAMix_SGSGSGBA.pso"},
        {6, 6, 6, 0, 1, ChannelMixShader::Named, 8 + (0 * 3 + 2) * 2 + 1, true, "RGBAMix_SBSBSBBR_PMA.pso"},
        {0, 1, 2, 7, 0, ChannelMixShader::Named, 3 * 2, false, "RGBAMix_SRSGSBBA.pso"},
        {4, 5, 6, 3, 1, ChannelMixShader::Named, 3 * 2 + 1, true, "RGBAMix_SRSGSBBA_PMA.pso"},
        {3, 3, 3, 4, 0, ChannelMixShader::Generic, 0, false, ""},  // alpha as colour has no named shader
        {0, 1, 6, 3, 0, ChannelMixShader::Generic, 0, false, ""},  // mixed images
        {0, 1, 2, 8, 0, ChannelMixShader::Generic, 0, false, ""},  // outside the eight channels
        {-1, 1, 2, 3, 0, ChannelMixShader::Generic, 0, false, ""},
    };
    for (const Row& row : rows) {
        const ChannelMixShader mix = ChooseChannelMixShader(row.r, row.g, row.b, row.a, row.premultiplied);
        SCOPED_TRACE(testing::Message() << row.r << row.g << row.b << row.a << " p" << row.premultiplied);
        EXPECT_EQ(mix.kind, row.kind);
        EXPECT_EQ(mix.swap, row.swap);
        // The 0 in the Generic rows only fills the column, so the index is not compared for them.
        if (row.kind != ChannelMixShader::Generic) {
            EXPECT_EQ(mix.index, row.index);
        }
        if (row.kind == ChannelMixShader::Named) {
            EXPECT_STREQ(mix.name, row.name);
        }
    }
}

}  // namespace
