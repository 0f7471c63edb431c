// Every filter and blend code on Direct3D 11 and on Direct3D 9 with shaders
// against the processor versions on the software renderer: random images of
// odd sizes, in place, into another graph, from a sub-image and to an offset
// destination. Direct3D 9 without pixel shader model 2 runs the processor
// versions over its textures, which must give the very same bytes.
#include "FilterSupport.h"
#include "RendererFixture.h"

#include "Source/Library/Main/DxBaseImage.h"

#include <gtest/gtest.h>

namespace GpuFilterTest {
namespace {

using namespace VoDov;
using D3D9DrawTest::Renderer;

class GpuFilterCompare : public D3D9DrawTest::RendererFixture, public ::testing::WithParamInterface<Renderer> {
protected:
    void CompareAll(const std::vector<Case>& cases) {
        struct Result {
            std::vector<uint32_t> pixels;
            int width = 0, height = 0;
        };
        std::vector<Result> soft;
        // The processor's product and quotient tables.
        StartBaseImageSystem();
        ASSERT_TRUE(Start(Renderer::Software));
        for (const Case& c : cases)
            for (Layout layout : Layouts) {
                Result r;
                r.pixels = RunCase(c, layout, true, &r.width, &r.height);
                ASSERT_FALSE(r.pixels.empty()) << c.name << " " << LayoutName(layout) << " on the processor";
                soft.push_back(std::move(r));
            }
        const Renderer renderer = GetParam();
        if (!Start(renderer)) GTEST_SKIP() << "no " << D3D9DrawTest::NameOf(renderer);
        // Without shaders the processor versions do the work: exactly.
        const bool exact = renderer == Renderer::Direct3D9Stages;
        size_t i = 0;
        for (const Case& c : cases)
            for (Layout layout : Layouts) {
                Result r;
                r.pixels = RunCase(c, layout, false, &r.width, &r.height);
                const Result& s = soft[i++];
                ASSERT_FALSE(r.pixels.empty())
                    << c.name << " " << LayoutName(layout) << " on " << D3D9DrawTest::NameOf(renderer);
                ASSERT_EQ(r.width, s.width);
                ASSERT_EQ(r.height, s.height);
                EXPECT_EQ(Differences(s.pixels, r.pixels, r.width, r.height, exact ? 0 : c.tolerance), "")
                    << c.name << " " << LayoutName(layout) << " on " << D3D9DrawTest::NameOf(renderer);
            }
    }
};

std::vector<Case> PixelFilters() {
    std::vector<Case> cases = {
        {"mono", 0, 0, {40, -60}, 1},
        {"invert", 0, 6, {}, 1},
        {"premultiply", 0, 11, {}, 1},
        {"straight alpha", 0, 12, {}, 1},
        {"YUV with a half-size UV graph", 0, 14, {UvArg}, 1},
        {"YUV with alpha from the right half", 0, 16, {UvArg}, 1},
    };
    // The codes with a premultiplied twin (3-10 and 21-28).
    struct Twin {
        const char* name;
        int code;
        std::vector<GraphFilterArg> args;
        int tolerance;
    };
    const Twin twins[] = {
        {"bright clip below, left alone", 3, {2, 128, 0, 0, 0}, 1},
        {"bright clip above, filled", 3, {5, 100, 1, 0x00FF8040, 200}, 1},
        {"brightness scale", 4, {30, 200}, 2},
        {"HSB hue mode 0", 5, {0, 40, 50, -30}, 2},
        {"HSB hue mode 1", 5, {1, 200, 0, 20}, 2},
        {"HSB hue mode 2 (as mode 0)", 5, {2, 90, -40, 10}, 2},
        {"level", 7, {20, 230, 150, 10, 240}, 1},
        {"level with minimum equal to maximum", 7, {100, 100, 100, 0, 255}, 1},
        {"two colour", 8, {128, 0x00FF0000, 255, 0x000000FF, 128}, 1},
        {"gradient map", 9, {GradientArg, 0}, 1},
        {"gradient map reversed", 9, {GradientArg, 1}, 1},
        {"replacement", 10, {10, 20, 30, 40, 200, 100, 50, 25}, 1},
    };
    for (const Twin& t : twins) {
        cases.push_back({t.name, 0, t.code, t.args, t.tolerance});
        cases.push_back({std::string(t.name) + " (premultiplied)", 0, t.code + 18, t.args, t.tolerance});
    }
    return cases;
}

TEST_P(GpuFilterCompare, PixelFiltersMatchTheProcessor) { CompareAll(PixelFilters()); }

TEST_P(GpuFilterCompare, GaussAndDownScaleMatchTheProcessor) {
    CompareAll({
        {"gauss 8", 0, 1, {8, 150}, 2},
        {"gauss 16", 0, 1, {16, 300}, 2},
        {"gauss 32", 0, 1, {32, 800}, 2},
        {"down-scale 2", 0, 2, {2}, 2},
        {"down-scale 4", 0, 2, {4}, 2},
        {"down-scale 8", 0, 2, {8}, 2},
    });
}

TEST_P(GpuFilterCompare, BlendsMatchTheProcessor) {
    std::vector<Case> cases;
    for (int code = 0; code < 34; ++code) {
        if (code == 1 || code == 18) continue;
        cases.push_back({"blend " + std::to_string(code), 1, code, {}, 1});
    }
    CompareAll(cases);
}

TEST_P(GpuFilterCompare, ChannelMixesMatchTheProcessor) {
    const std::vector<GraphFilterArg> selectors[] = {
        {0, 1, 2, 3},  // the source-only store
        {2, 0, 3, 1},  // the source-only store
        {4, 5, 6, 7},  // images swapped, the store
        {4, 5, 6, 3},  // images swapped, named, keeping red, green, blue
        {0, 1, 2, 6},  // named, keeping red, green, blue
        {1, 1, 1, 6},  // named, one channel repeated
        {5, 5, 5, 2},  // images swapped, one channel repeated
        {0, 1, 2, 9},  // outside the channels: the generic shader
        {2, 7, 0, 4},  // the generic shader
    };
    std::vector<Case> cases;
    for (int premultiplied = 0; premultiplied < 2; ++premultiplied)
        for (const auto& s : selectors) {
            std::string name = "channel mix";
            for (const GraphFilterArg& a : s) name += " " + std::to_string(a.intValue);
            cases.push_back({name, 1, premultiplied ? 18 : 1, s, 1});
        }
    CompareAll(cases);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, GpuFilterCompare,
                         ::testing::Values(Renderer::Direct3D11, Renderer::Direct3D9, Renderer::Direct3D9Stages),
                         [](const ::testing::TestParamInfo<Renderer>& info) {
                             return std::string(D3D9DrawTest::NameOf(info.param));
                         });

}  // namespace
}  // namespace GpuFilterTest
