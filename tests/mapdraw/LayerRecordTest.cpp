// The far view and the fog as draw lists: layer texts, scrolling by speed
// and parallax, blend settings, the size warning and the four wrapped pieces.
#include <gtest/gtest.h>

#include "Recorder.h"

namespace {

using MapDrawTest::FakeImage;
using MapDrawTest::World;
using Calls = std::vector<std::string>;

class Layers : public ::testing::Test {
protected:
    void SetUp() override { world.Map(4, 3); }
    // Built anew for each test: its constructor installs the recording calls and resets the
    // globals the layers read, and its destructor puts the default calls back.
    World world;
};

TEST_F(Layers, LayerTextsSetNameSpeedsAndDivisor) {
    FakeImage("sky", 64, 48, 1, 1);
    // The far view drops the carriage return from the name while the fog keeps it, so the fog
    // finds its image only if one is cached under that exact name.
    FakeImage("sky\r", 64, 48, 1, 1);
    FakeImage("cloud", 64, 48, 1, 1);
    struct Case {
        bool fog;
        std::string text, name;
        int32_t speedX, speedY, divisor;
    };
    // The divisor 5000 comes out as 999, its upper bound.
    const Case cases[] = {
        {false, "sky\r\n4\r\n-2\r\n5000", "sky", 4, -2, 999},
        {true, "sky\r\n4\r\n-2\r\n5000", "sky\r", 4, -2, 999},
        {false, "cloud\n3", "cloud", 3, 7, 11},  // the missing lines keep their values
        {true, "cloud\n3", "cloud", 3, 7, 11},
        {false, "cloud", "cloud", 7, 7, 11},  // no line feed: the whole text is the name
    };
    for (const Case& c : cases) {
        // The settings point at shared state, so the values of the round before are still there.
        // Each round seeds 7, 7 and 11, which show up again wherever the text has no line for
        // them.
        const LayerSettings s = c.fog ? FogSettings() : FarViewSettings();
        *s.speedX = *s.speedY = 7;
        *s.divisor = 11;
        *s.text = c.text;
        *s.textChanged = true;
        FarViewLayer far;
        FogLayer fog;
        ScrollLayer& layer = c.fog ? static_cast<ScrollLayer&>(fog) : far;
        layer.LoadFromText();
        EXPECT_EQ(*s.text, c.name) << c.text;
        // A load from text leaves -2 both in the setting and in the layer.
        EXPECT_EQ((std::vector<int32_t>{*s.speedX, *s.speedY, *s.divisor, *s.number, layer.loadedNumber}),
                  (std::vector<int32_t>{c.speedX, c.speedY, c.divisor, -2, -2}))
            << c.text << " fog " << c.fog;
        EXPECT_FALSE(*s.textChanged);
        EXPECT_NE(layer.image, -1);
    }
}

TEST_F(Layers, SpeedsScaleWithTheFrameStepDifferently) {
    FakeImage("sky", 64, 48, 1, 1);
    FrameStep = 2;  // 30 frames a second
    for (bool isFog : {false, true}) {
        const LayerSettings s = isFog ? FogSettings() : FarViewSettings();
        *s.text = "sky\n3\n0\n0";
        *s.textChanged = true;
        FarViewLayer far;
        FogLayer fog;
        ScrollLayer& layer = isFog ? static_cast<ScrollLayer&>(fog) : far;
        layer.LoadFromText();
        layer.UpdateScroll();
        // The far view multiplies its speed by the frame step, 3 * 2 = 6, while the fog divides in
        // whole numbers, 3 / 2 = 1. The second update gives 2 and not 3, so the fog carries no
        // remainder over.
        EXPECT_EQ(layer.offsetX, isFog ? 1 : 6);
        layer.UpdateScroll();
        EXPECT_EQ(layer.offsetX, isFog ? 2 : 12);
    }
}

TEST_F(Layers, TheDivisorTiesTheLayerToTheMap) {
    FakeImage("sky", 64, 48, 1, 1);
    struct Case {
        int32_t divisor, shift;  // eighths of a pixel after the map moves 10 pixels right
    };
    for (const Case& c : {Case{0, 0}, Case{1, -80}, Case{-1, 80}, Case{2, -40}}) {
        const LayerSettings s = FarViewSettings();
        *s.text = "sky\n0\n0\n" + std::to_string(c.divisor);
        *s.textChanged = true;
        CurrentMap.displayX = 400;
        FarViewLayer layer;
        layer.LoadFromText();
        layer.UpdateScroll();
        // Taken after a first update, so that whatever the starting position of 400 adds drops out
        // of the difference.
        const int32_t before = layer.offsetX;
        // 40 quarter pixels are 10 pixels, or 80 of the offset's eighths; divisor 2 halves that to
        // 40.
        CurrentMap.displayX += 40;  // quarter pixels
        layer.UpdateScroll();
        // Offsets repeat after the image width, 64 * 8 = 512, so both sides are brought into 0 to
        // 511 before comparing: a shift of -80 becomes 432.
        EXPECT_EQ(((layer.offsetX - before) % 512 + 512) % 512, (c.shift + 512) % 512) << c.divisor;
    }
}

TEST_F(Layers, FogOpacityIsClampedIntoTheBlendParameter) {
    FakeImage("mist", 64, 48, 1, 1);
    SoftModeFlag = 1;
    struct Case {
        int32_t opacity, blend;
        std::string call;
    };
    // Opacity 300 ends at 254 and -5 at 0. Blend settings 0, 1 and 2 select modes 1, 2 and 3, and
    // the out-of-range 7 selects mode 4.
    const Case cases[] = {{300, 0, "blend 1 254"}, {-5, 1, "blend 2 0"}, {100, 2, "blend 3 100"}, {100, 7, "blend 4 100"}};
    for (const Case& c : cases) {
        const LayerSettings s = FogSettings();
        *s.text = "mist";
        *s.textChanged = true;
        *s.opacity = c.opacity;
        *s.blend = c.blend;
        FogLayer fog;
        world.Take();
        fog.Draw();
        const Calls calls = world.Take();
        // Ends the test here when nothing was recorded, because calls[0] needs an element.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0], c.call);
    }
    SoftModeFlag = 0;
}

TEST_F(Layers, TheImageIsCutIntoFourWrappedPieces) {
    FakeImage("sky", 64, 48, 1, 1);
    const LayerSettings s = FarViewSettings();
    *s.text = "sky";
    *s.textChanged = true;
    // No LoadFromText call is made: the changed text is picked up without it.
    FarViewLayer layer;
    world.Take();
    layer.Draw();
    // A screen-sized image at offset 0: the first piece covers the screen.
    EXPECT_EQ(world.Take(), (Calls{"blend 0 255", "region 0 0 0 0 64 48 sky#0 0"}));
    layer.offsetX = 80;  // 10 pixels
    layer.offsetY = 16;  // 2 pixels
    layer.Draw();
    // The pieces come as main part, corner, left strip and top strip. Their sizes, 54x46, 10x2,
    // 10x46 and 54x2, add up to the 64x48 screen without overlap.
    EXPECT_EQ(World::Draws(world.Take()),
              (Calls{"region 10 2 0 0 54 46 sky#0 0", "region 0 0 54 46 10 2 sky#0 0", "region 0 2 54 0 10 46 sky#0 0",
                     "region 10 0 0 46 54 2 sky#0 0"}));
}

TEST_F(Layers, ZoomedPiecesGoThroughSubImages) {
    FakeImage("sky", 64, 48, 1, 1);
    const LayerSettings s = FarViewSettings();
    *s.text = "sky";
    *s.textChanged = true;
    CurrentMap.zoom.currentZoom = 200;
    FarViewLayer layer;
    layer.Draw();
    layer.offsetX = 5;  // raised to one pixel
    world.Take();
    layer.Draw();
    EXPECT_EQ(layer.offsetX, 8);
    // At zoom 200 the one-pixel offset lands at x 2, and the 63 and 1 pixel wide cuts fill 2 to
    // 128 and 0 to 2. Both cuts are deleted after the last stretch, as the draws still need them.
    EXPECT_EQ(world.Take(), (Calls{"blend 0 255", "stretch 2 0 128 96 sub(sky#0 0 0 63 48) 0",
                                   "stretch 0 0 2 96 sub(sky#0 63 0 1 48) 0", "delete sub(sky#0 0 0 63 48)",
                                   "delete sub(sky#0 63 0 1 48)"}));
}

TEST_F(Layers, ASmallImageFromATextIsWarnedAboutAndUsed) {
    ScreenWidth = 640;
    ScreenHeight = 480;
    // The height is sufficient and the width is not: one short side is enough for the warning. The
    // image is then drawn once at its own size, not stretched or repeated.
    FakeImage("small", 320, 480, 1, 1);
    const LayerSettings s = FarViewSettings();
    *s.text = "small";
    *s.textChanged = true;
    FarViewLayer layer;
    world.Take();
    layer.Draw();
    EXPECT_EQ(LastErrorText, "変更された遠景画像が、１画面以上のサイズになっていません！ > 横320 縦480 (必須 640x480以上)\n"
                             "small\n"
                             "このままでは正常に表示されません、画像のサイズを１画面分に増やしてください");
    EXPECT_EQ(World::Draws(world.Take()), (Calls{"region 0 0 0 0 320 480 small#0 0"}));
}

TEST_F(Layers, AMissingImageLeavesTheLayerEmpty) {
    DataFolderPath = "/nonexistent-data/";
    struct Case {
        bool fog;
        std::string first;
    };
    for (const Case& c : {Case{false, "遠景画像が変更されましたが、以下の画像はありません！"},
                          Case{true, "フォグ画像が変更されましたが、以下の画像はありません！"}}) {
        const LayerSettings s = c.fog ? FogSettings() : FarViewSettings();
        *s.text = "../outside";  // refused by the path rule, reported as missing
        *s.textChanged = true;
        *s.number = 3;
        FarViewLayer far;
        FogLayer fog;
        ScrollLayer& layer = c.fog ? static_cast<ScrollLayer&>(fog) : far;
        // Both numbers start at 3, so the -2 that a successful load writes would show in the
        // setting.
        layer.loadedNumber = 3;
        world.Take();
        layer.Draw();
        // The whole text is compared, so the fog's report must have replaced the far view's from
        // the round before.
        EXPECT_EQ(LastErrorText, c.first + "\n../outside\n");
        EXPECT_EQ(layer.image, -1);
        EXPECT_EQ(*s.number, 3);
        EXPECT_EQ(World::Draws(world.Take()), Calls{});
    }
}

}  // namespace
