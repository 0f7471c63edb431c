// Every processor filter and blend against the per-pixel model on random
// images of odd sizes, whole graphs in place and rectangles into others.
#include "FilterTestSupport.h"

#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsHandle.h"

#include <functional>

using namespace VoDov;
using namespace FilterTest;
using FilterRef::Img;

namespace {

class Reference : public FilterFixture {};

// One filter call and its model. The parameters stand twice, in `args` for the library and again
// inside `model`, so a change to one must be made in the other.
struct FilterCase {
    const char* name;
    int code;
    std::vector<GraphFilterArg> args;
    std::function<Img(const Img&)> model;
};

// All cases draw from one generator with a fixed seed. Runs repeat exactly, but adding or moving a
// case changes the sizes and pixels of those after it.
TEST_F(Reference, PixelFiltersMatchTheModelInPlace) {
    std::mt19937 random(7);
    // Some of the models below capture these locals by reference, so they must outlive the case
    // list.
    const uint32_t colour = 0x3C80F0;
    const int target[4] = {10, 20, 30, 40}, replacement[4] = {200, 100, 50, 128};
    // A code with 18 added is the same filter on premultiplied pixels: 3 and 21, 6 and 24, 10 and
    // 28, with `pma` true in the model. Some cases turn a range around on purpose, such as a
    // minimum of 200 with a maximum of 100. One call of code 1 matches two passes of GaussOnce, so
    // the model nests it.
    std::vector<FilterCase> cases = {
        {"mono", 0, {0, 0}, [](const Img& s) { return FilterRef::Mono(s, 0, 0); }},
        {"mono tint", 0, {-90, 300}, [](const Img& s) { return FilterRef::Mono(s, -90, 300); }},
        {"bright clip greater fill", 3, {5, 100, 1, int(colour), 200},
         [&](const Img& s) { return FilterRef::BrightClip(s, s, 5, 100, 1, colour, 200, false); }},
        {"bright clip less pma", 21, {2, 128, 1, int(colour), 90},
         [&](const Img& s) { return FilterRef::BrightClip(s, s, 2, 128, 1, colour, 90, true); }},
        {"brightness scale", 4, {30, 220}, [](const Img& s) { return FilterRef::BrightnessScale(s, 30, 220, false); }},
        {"brightness scale inverted", 4, {200, 100},
         [](const Img& s) { return FilterRef::BrightnessScale(s, 200, 100, false); }},
        {"brightness scale pma", 22, {0, 255}, [](const Img& s) { return FilterRef::BrightnessScale(s, 0, 255, true); }},
        {"hsb shift", 5, {0, 75, 100, -60}, [](const Img& s) { return FilterRef::Hsb(s, 0, 75, 100, -60, false); }},
        {"hsb lock", 5, {1, 400, -200, 90}, [](const Img& s) { return FilterRef::Hsb(s, 1, 400, -200, 90, false); }},
        {"hsb mode 2", 5, {2, -30, 255, 0}, [](const Img& s) { return FilterRef::Hsb(s, 2, -30, 255, 0, false); }},
        {"hsb pma", 23, {0, -120, 40, 255}, [](const Img& s) { return FilterRef::Hsb(s, 0, -120, 40, 255, true); }},
        {"hsb bright past 255", 5, {0, 10, 0, 900}, [](const Img& s) { return FilterRef::Hsb(s, 0, 10, 0, 900, false); }},
        {"invert", 6, {}, [](const Img& s) { return FilterRef::Invert(s, false); }},
        {"invert pma", 24, {}, [](const Img& s) { return FilterRef::Invert(s, true); }},
        {"level", 7, {20, 230, 150, 10, 240}, [](const Img& s) { return FilterRef::Level(s, 20, 230, 150, 10, 240, false); }},
        {"level pma", 25, {0, 255, 40, 0, 255}, [](const Img& s) { return FilterRef::Level(s, 0, 255, 40, 0, 255, true); }},
        {"level empty range", 7, {200, 100, 100, 0, 255},
         [](const Img& s) { return FilterRef::Level(s, 200, 100, 100, 0, 255, false); }},
        {"two colour", 8, {120, 0x102030, 60, int(colour), 250},
         [&](const Img& s) { return FilterRef::TwoColor(s, 120, 0x102030, 60, colour, 250, false); }},
        {"two colour pma", 26, {90, 0xFFFFFF, 128, 0x000080, 33},
         [](const Img& s) { return FilterRef::TwoColor(s, 90, 0xFFFFFF, 128, 0x000080, 33, true); }},
        // Thresholds whose fixed-point form passes the int range.
        {"two colour above every brightness", 8, {600000, 0x102030, 60, int(colour), 250},
         [&](const Img& s) { return FilterRef::TwoColor(s, 600000, 0x102030, 60, colour, 250, false); }},
        {"two colour below every brightness", 8, {-600000, 0x102030, 60, int(colour), 250},
         [&](const Img& s) { return FilterRef::TwoColor(s, -600000, 0x102030, 60, colour, 250, false); }},
        {"replacement", 10, {10, 20, 30, 40, 200, 100, 50, 128},
         [&](const Img& s) { return FilterRef::Replacement(s, target, replacement, false); }},
        {"replacement pma", 28, {10, 20, 30, 40, 200, 100, 50, 128},
         [&](const Img& s) { return FilterRef::Replacement(s, target, replacement, true); }},
        {"premultiply", 11, {}, [](const Img& s) { return FilterRef::Premultiply(s); }},
        {"straight", 12, {}, [](const Img& s) { return FilterRef::Straight(s); }},
        {"gauss 8 twice", 1, {8, 300}, [](const Img& s) { return FilterRef::GaussOnce(FilterRef::GaussOnce(s, 8, 300), 8, 300); }},
        {"gauss 16", 1, {9, 2500}, [](const Img& s) { return FilterRef::GaussOnce(FilterRef::GaussOnce(s, 9, 2500), 9, 2500); }},
        {"gauss 32", 1, {40, 9000}, [](const Img& s) { return FilterRef::GaussOnce(FilterRef::GaussOnce(s, 40, 9000), 40, 9000); }},
    };
    for (const auto& c : cases) {
        // Widths run from 13 to 32 and heights from 5 to 21, so odd sizes and row lengths that are
        // no multiple of a block turn up.
        const int w = 13 + int(random() % 20), h = 5 + int(random() % 17);
        Img source = RandomImage(w, h, random);
        // A few pixels that exactly match the replacement target.
        uint8_t* t = source.at(w / 2, h / 2);
        // The target is given as r, g, b, a = 10, 20, 30, 40 while pixels are stored blue first,
        // hence 30, 20, 10, 40. Random pixels would hardly ever equal it, and the replacement
        // cases would then not show a replaced pixel. It is set before the upload so that graph
        // and model start from the same data.
        t[0] = 30, t[1] = 20, t[2] = 10, t[3] = 40;
        const int graph = MakeArgbGraph(w, h);
        ASSERT_GE(graph, 0);
        PutImage(graph, source);
        // Checked before the filter runs, so that a fault in the transfer is not mistaken for one
        // in the filter.
        ASSERT_TRUE(SameImage(source, GetImage(graph))) << "round trip";
        ASSERT_EQ(ApplyGraphFilter(graph, c.code, GraphFilterArgs(c.args.data(), int(c.args.size()))), 0) << c.name;
        // The graph was overwritten in place, but `source` still holds the input that the model
        // needs.
        EXPECT_TRUE(SameImage(c.model(source), GetImage(graph))) << c.name << " " << w << "x" << h;
        DeleteGraphHandle(graph);
    }
}

// Code 6, invert, shows placement well because its result depends on each pixel alone. The
// expected image is the old destination with the inverted part pasted in, so pixels written
// outside the rectangle fail the test too.
TEST_F(Reference, RectangleIntoAnotherGraphLandsAtItsPlace) {
    std::mt19937 random(11);
    const Img source = RandomImage(31, 19, random), dest = RandomImage(23, 17, random);
    const int s = MakeArgbGraph(31, 19), d = MakeArgbGraph(23, 17);
    PutImage(s, source);
    // In turn: a rectangle inside both graphs, one starting left of the source, one reaching past
    // its right and bottom edges, and one placed at a negative destination.
    struct Case {
        int x1, y1, x2, y2, dx, dy;
    } cases[] = {{3, 2, 20, 15, 4, 1}, {-6, 0, 9, 7, 0, 3}, {25, 12, 40, 30, 0, 0}, {0, 0, 31, 19, -5, -2}};
    for (const Case& c : cases) {
        // Every pass writes into the same graph, so it is filled again to remove the previous
        // result.
        PutImage(d, dest);
        ASSERT_EQ(ApplyGraphFilterRectToOther(s, d, c.x1, c.y1, c.x2, c.y2, c.dx, c.dy, 6), 0);
        // The clipping as the dispatcher does it, then the inverted part pasted.
        int x1 = c.x1, y1 = c.y1, dx = c.dx, dy = c.dy;
        // Columns cut from the source's left move the destination right by as many. For the second
        // case x1 = -6 and dx = 0 become x1 = 0 and dx = 6.
        if (x1 < 0) dx -= x1, x1 = 0;
        if (y1 < 0) dy -= y1, y1 = 0;
        // This comes after the source cut because that cut can change dx. Here the source start
        // moves instead: in the last case dx = -5 and dy = -2 give x1 = 5 and y1 = 2, with both
        // destination offsets at 0.
        if (dx < 0) x1 -= dx, dx = 0;
        if (dy < 0) y1 -= dy, dy = 0;
        // The right and bottom edges are exclusive. The third case keeps 31 - 25 = 6 columns and
        // 19 - 12 = 7 rows.
        const int w = std::min({c.x2, 31}) - x1, h = std::min({c.y2, 19}) - y1;
        // What is left must also fit the 23x17 destination. In the last case 26 columns remain and
        // 23 are kept.
        const int fw = std::min(w, 23 - dx), fh = std::min(h, 17 - dy);
        Img expected = dest;
        Paste(expected, FilterRef::Invert(Crop(source, x1, y1, fw, fh), false), dx, dy);
        EXPECT_TRUE(SameImage(expected, GetImage(d))) << c.x1 << "," << c.y1 << " at " << c.dx << "," << c.dy;
    }
}

// With the fill parameter at 0 the result depends on what the destination held before, so the
// model takes both images and `d` must be filled before the call.
TEST_F(Reference, BrightClipWithoutFillKeepsTheDestinationWhereItMatches) {
    std::mt19937 random(3);
    const Img source = RandomImage(17, 9, random), dest = RandomImage(17, 9, random);
    const int s = MakeArgbGraph(17, 9), d = MakeArgbGraph(17, 9);
    PutImage(s, source);
    PutImage(d, dest);
    ASSERT_EQ(ApplyGraphFilterToOther(s, d, 3, {5, 110, 0, 0, 0}), 0);
    EXPECT_TRUE(SameImage(FilterRef::BrightClip(source, dest, 5, 110, 0, 0, 0, false), GetImage(d)));
    // In place the graph stays as it was.
    ASSERT_EQ(ApplyGraphFilter(s, 3, {2, 128, 0, 0, 0}), 0);
    // In place, source and destination are the same pixels, so keeping the destination and copying
    // the source give the same image.
    EXPECT_TRUE(SameImage(source, GetImage(s)));
}

// Both filters need more than the source's pixels to be checked: the gradient map reads a second
// graph, and the reduced image has to be fitted into a smaller destination.
TEST_F(Reference, GradientMapAndDownScaleMatchTheModel) {
    std::mt19937 random(5);
    const Img gradient = RandomImage(37, 3, random);
    // The filter receives this graph's handle as its first parameter, while the model receives the
    // image itself. The handle must stay valid through all four runs.
    const int g = MakeArgbGraph(37, 3);
    PutImage(g, gradient);
    for (int code : {9, 27})
        for (int reverse : {0, 1}) {
            // The filter works in place, so each combination needs a new source.
            const Img source = RandomImage(19, 11, random);
            const int s = MakeArgbGraph(19, 11);
            PutImage(s, source);
            ASSERT_EQ(ApplyGraphFilter(s, code, {g, reverse}), 0);
            EXPECT_TRUE(SameImage(FilterRef::GradientMap(source, gradient, reverse, code == 27), GetImage(s)))
                << code << " " << reverse;
            DeleteGraphHandle(s);
        }
    for (int divisor : {2, 4, 8}) {
        const Img source = RandomImage(45, 27, random), dest = RandomImage(20, 20, random);
        const int s = MakeArgbGraph(45, 27), d = MakeArgbGraph(20, 20);
        PutImage(s, source);
        PutImage(d, dest);
        // The rectangle from (1, 2) to (45, 27) is 44x25 pixels, and the result goes to (3, 1) in
        // a 20x20 graph.
        ASSERT_EQ(ApplyGraphFilterRectToOther(s, d, 1, 2, 45, 27, 3, 1, 2, {divisor}), 0);
        Img expected = dest;
        // The model reduces the whole rectangle first and the result is cut afterwards. At divisor
        // 2 the 44 columns become 22, of which 17 fit to the right of x = 3.
        Img part = FilterRef::DownScale(Crop(source, 1, 2, 44, 25), divisor);
        // The fit into the destination keeps at most (20 - 3) x (20 - 1) output pixels.
        Paste(expected, Crop(part, 0, 0, std::min(part.w, 17), std::min(part.h, 19)), 3, 1);
        EXPECT_TRUE(SameImage(expected, GetImage(d))) << divisor;
    }
}

// The chroma graph's size is what tells the layouts apart: the calls for one code differ only in
// the graph passed to them.
TEST_F(Reference, YuvFiltersMatchTheModelForEveryLayout) {
    std::mt19937 random(9);
    const int Ws = 22, Hs = 14;
    const Img y = RandomImage(Ws, Hs, random);
    const int yGraph = MakeArgbGraph(Ws, Hs);
    PutImage(yGraph, y);
    // Full size, half in both directions, half width, half height and quarter width. The quarter
    // is rounded down, 22 / 4 = 5, so five chroma columns stand against 22 luma columns.
    const std::pair<int, int> layouts[] = {{Ws, Hs}, {Ws / 2, Hs / 2}, {Ws / 2, Hs}, {Ws, Hs / 2}, {Ws / 4, Hs}};
    for (auto [uw, uh] : layouts) {
        const Img uv = RandomImage(uw, uh, random);
        const int uvGraph = MakeArgbGraph(uw, uh), dest = MakeArgbGraph(Ws, Hs);
        PutImage(uvGraph, uv);
        // Code 14 over a rectangle of odd width, into a zeroed graph.
        PutImage(dest, FilterRef::Img(Ws, Hs));
        ASSERT_EQ(ApplyGraphFilterRectToOther(yGraph, dest, 0, 0, 15, 9, 0, 0, 14, {uvGraph}), 0);
        // Starts at zero like the graph, so pixels outside the 15x9 rectangle must still be zero.
        Img expected(Ws, Hs);
        Paste(expected, FilterRef::YuvToRgb(y, uv, 15, 9, false), 0, 0);
        EXPECT_TRUE(SameImage(expected, GetImage(dest))) << uw << "x" << uh;
        // Code 16 over the left half, alpha from the right half.
        PutImage(dest, FilterRef::Img(Ws, Hs));
        ASSERT_EQ(ApplyGraphFilterRectToOther(yGraph, dest, 0, 0, Ws / 2, Hs, 0, 0, 16, {uvGraph}), 0);
        EXPECT_TRUE(SameImage(FilterRef::YuvToRgb(y, uv, Ws / 2, Hs, true), GetImage(dest))) << uw << "x" << uh;
        DeleteGraphHandle(uvGraph);
        DeleteGraphHandle(dest);
    }
}

// Each code runs at full, partial and zero ratio. The result goes to a third graph, so neither
// input graph is the target.
TEST_F(Reference, EveryBlendMatchesTheModel) {
    std::mt19937 random(13);
    for (int code = 0; code < 34; ++code) {
        for (int ratio : {255, 97, 0}) {
            const int w = 11 + int(random() % 9), h = 3 + int(random() % 7);
            const Img source = RandomImage(w, h, random), blend = RandomImage(w, h, random);
            const int s = MakeArgbGraph(w, h), b = MakeArgbGraph(w, h), d = MakeArgbGraph(w, h);
            PutImage(s, source);
            PutImage(b, blend);
            // These two codes take a list of four channel choices; the others run with an empty
            // list and a count of 0.
            const bool mix = code == 1 || code == 18;
            std::vector<GraphFilterArg> args;
            if (mix) args = {4, 5, 6, 3};
            ASSERT_EQ(RunGraphFilterOrBlend(1, s, b, d, ratio, code, 0, 0, w, h, 0, 0, 0, 0, 0, 0, 0, 0,
                                            GraphFilterArgs(args.data(), int(args.size()))),
                      0);
            Img expected;
            // With the choices 4, 5, 6, 3 the expected pixel has the blend image's blue, green and
            // red and the source's alpha. The ratio plays no part, so the same image is expected
            // at 255, 97 and 0.
            if (mix) {
                expected = Img(w, h);
                for (size_t i = 0; i < expected.p.size(); i += 4) {
                    expected.p[i] = blend.p[i], expected.p[i + 1] = blend.p[i + 1];
                    expected.p[i + 2] = blend.p[i + 2], expected.p[i + 3] = source.p[i + 3];
                }
            } else {
                expected = FilterRef::Blend(source, blend, code, ratio);
            }
            EXPECT_TRUE(SameImage(expected, GetImage(d))) << "code " << code << " ratio " << ratio;
            DeleteGraphHandle(s);
            DeleteGraphHandle(b);
            DeleteGraphHandle(d);
        }
    }
}

}  // namespace
