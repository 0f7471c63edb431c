// A sharp icon in a message draws with point sampling; what the layer draws
// after it samples as the game asks again. Only a device filters when it
// scales, so the scene is drawn on Direct3D 9.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RendererFixture.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "game/base/CodedText.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameFiles.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/data/Database.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"
#include "game/screen/MessageText.h"
#include "game/screen/TextContext.h"
#include "game/screen/TextResources.h"
#include "game/shell/FrameUpdate.h"
#include "game/shell/GameScene.h"
#include "SampleWorld.h"
#include "tools/gamegen/GameGen.h"
#include "tools/gamegen/GameGenImages.h"

namespace SharpSamplingTest {
namespace {

using D3D9DrawTest::Renderer;

constexpr int W = 160, H = 120;

class SharpSampling : public D3D9DrawTest::RendererFixture {
protected:
    void SetUp() override {
        static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        (void)video;
        RendererFixture::SetUp();
        screen_ = {ScreenWidth, ScreenHeight, WindowMagnification, GameTileSize};
        ScreenWidth = W, ScreenHeight = H, WindowMagnification = 1, GameTileSize = 16;
    }
    void TearDown() override {
        GameTextResources.iconGraphs.clear();
        ConstructBasicDataDefaults();
        ScreenWidth = screen_[0], ScreenHeight = screen_[1], WindowMagnification = screen_[2], GameTileSize = screen_[3];
        RendererFixture::TearDown();
    }
    std::vector<int32_t> screen_;
};

// The in-between shades of a row: none when the stretched two-pixel stripe
// was point sampled, many when it was filtered.
int Shades(const std::vector<uint32_t>& pixels, int y) {
    int n = 0;
    for (int x = 0; x < W; ++x) {
        const uint32_t p = pixels[size_t(y) * W + x] & 0xFFFFFF;
        n += p != 0 && p != 0xFFFFFF;
    }
    return n;
}

TEST_F(SharpSampling, WhatFollowsASharpIconSamplesAsTheGameSets) {
    struct Case {
        int8_t setting;          // the game's sampling setting
        int32_t pointSampling;   // of the text's owner
        bool filtered;           // the stripe drawn after the icon
    } const cases[] = {{0, 0, false}, {1, 0, true}, {1, 1, false}};
    for (const Case& k : cases) {
        if (!Start(Renderer::Direct3D9, 32, W, H)) GTEST_SKIP() << "no OpenGL 4.5 context here";
        ConstructBasicDataDefaults();
        if (GameBasicData.settingBytes.size() < 19) GameBasicData.settingBytes.resize(19);
        GameBasicData.settingBytes[18] = k.setting;
        const int icon = RenderTest::MakeGraph(8, 8, [](int, int) { return 0xFF0000u; }, false);
        ASSERT_GT(icon, 0);
        GameTextResources.iconGraphs = {0, icon};
        GameTextResources.iconWidths[1] = GameTextResources.iconHeights[1] = 8;
        // White then black, scaled across the screen.
        const int stripe = RenderTest::MakeGraph(2, 1, [](int x, int) { return x == 0 ? 0xFFFFFFu : 0u; }, false);
        ASSERT_GT(stripe, 0);

        // The frame sets the game's sampling before the layer; the text
        // holds one sharp icon; the stripe is the next draw of the layer.
        VoDov::SetDrawSamplingMode(k.setting);
        TextContext c;
        c.pointSampling = k.pointSampling;
        c.originX = 4, c.originY = 4;
        c.text = MakeTextCodeBlock(TextCodeIconSecond, 1);
        DrawMessageText(c, false, 0.0, 1.0, 1.0);
        c.shown = 1000000.0;
        DrawMessageText(c, true, 0.0, 1.0, 1.0);
        EXPECT_EQ(c.penX, 8) << int(k.setting) << " " << k.pointSampling;  // the icon was drawn
        VoDov::DrawGraphStretched(0, 60, W, 80, stripe, 0);
        const std::vector<uint32_t> pixels = ReadScreen(W, H);
        EXPECT_EQ(pixels[size_t(8) * W + 8] & 0xFFFFFF, 0xFF0000u);
        EXPECT_EQ(Shades(pixels, 70) > W / 4, k.filtered) << int(k.setting) << " " << k.pointSampling;
        GameTextResources.iconGraphs.clear();
        End();
    }
}

// A picture drawn larger than its image: in a smoothly scaling game it is
// filtered like the rest of the layer, unless the game asked for sharp
// pictures (system value 123) before it was shown; a game that scales
// sharply draws it sharp.
TEST_F(SharpSampling, PicturesFollowTheGamesScalingAndItsPictureSetting) {
    const std::string game = std::string(VODOV_TEST_BINARY_DIR) + "/sharp-sampling-pictures/";
    std::filesystem::remove_all(game);
    std::filesystem::create_directories(game + "Data/Picture");
    // White then black, one pixel each.
    ASSERT_TRUE(gamegen::WritePngImage(game + "Data/Picture/stripe.png", 2, 1, {255, 255, 255, 0, 0, 0}));
    const std::string folders[3] = {GameFolder, DataFolder, DataFolderPath};
    GameFolder = game, DataFolder = "Data/", DataFolderPath = game + "Data/";
    ASSERT_TRUE(SetGameFolderRoot(GameFolder));
    struct Case {
        int8_t setting;       // the game's sampling setting
        int32_t sharpValue;   // system value 123 when the picture is shown
        bool filtered;
    } const cases[] = {{0, 0, false}, {1, 0, true}, {1, 1, false}, {0, 1, false}};
    if (!Start(Renderer::Direct3D9, 32, W, H)) GTEST_SKIP() << "no OpenGL 4.5 context here";
    for (const Case& k : cases) {
        ConstructBasicDataDefaults();
        if (GameBasicData.settingBytes.size() < 19) GameBasicData.settingBytes.resize(19);
        GameBasicData.settingBytes[18] = k.setting;
        GameScreenState = ScreenState();
        EXPECT_EQ(VoDov::ClearTargetScreenWhole(), 0);
        // Set as the game sets it: an event writes system value 123.
        GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
        Game_Interpreter event;
        event.Clear(true);
        event.ownCommands = {gamegen::Command({121, 9000123, k.sharpValue, 0, 0x0C})};
        event.StartOwnList(0, -1);
        event.Update();
        PictureRecord picture;
        picture.number = 1;
        // 2 x 1 pixels at 8000 % across the screen's width, 80 pixels high.
        ShowPicture(picture, 1, 1, 0, 20, 1, 255, 0, 0, 8000, 8000, 0, 0, kPictureNeutralColour, 0, 0, 0,
                    "Picture/stripe.png");
        ProcessPictureQueue(picture);
        EXPECT_TRUE(LastErrorText.empty()) << LastErrorText;
        // The frame sets the game's sampling before the picture layer.
        VoDov::SetDrawSamplingMode(k.setting);
        DrawPicture(picture, true);
        const std::vector<uint32_t> pixels = ReadScreen(W, H);
        EXPECT_EQ(pixels[size_t(60) * W + 2] & 0xFFFFFF, 0xFFFFFFu) << int(k.setting) << " " << k.sharpValue;
        EXPECT_EQ(Shades(pixels, 60) > W / 4, k.filtered) << int(k.setting) << " " << k.sharpValue;
        picture = PictureRecord();
        ClearGraphicCache();
    }
    End();
    GameVariables.reset();
    GameScreenState = ScreenState();
    GameFolder = folders[0], DataFolder = folders[1], DataFolderPath = folders[2];
}

// Square blocks of two by two pixels on the screen that are not one colour:
// none when a map magnified twice was point sampled.
int MixedBlocks(const std::vector<uint32_t>& pixels, int width, int height) {
    int n = 0;
    for (int y = 0; y + 1 < height; y += 2)
        for (int x = 0; x + 1 < width; x += 2) {
            const uint32_t p = pixels[size_t(y) * width + x] & 0xFFFFFF;
            n += (pixels[size_t(y) * width + x + 1] & 0xFFFFFF) != p ||
                 (pixels[size_t(y + 1) * width + x] & 0xFFFFFF) != p ||
                 (pixels[size_t(y + 1) * width + x + 1] & 0xFFFFFF) != p;
        }
    return n;
}

// The sample game's first map in a game magnified twice: after an event sets
// the map's smooth drawing (system value 122) to 1, its tiles and characters
// are filtered where they meet; set back to 0 they are drawn hard.
TEST_F(SharpSampling, TheMapIsDrawnSmoothOnlyWhenTheGameAsksForIt) {
    constexpr int kWidth = 640, kHeight = 480;
    if (!Start(Renderer::Direct3D9, 32, kWidth, kHeight)) GTEST_SKIP() << "no OpenGL 4.5 context here";
    VoDov::SetGraphicsFlagC(0);
    const std::string game = std::string(VODOV_TEST_BINARY_DIR) + "/sharp-sampling-map/";
    std::filesystem::remove_all(game);
    const std::string folders[3] = {GameFolder, DataFolder, DataFolderPath};
    ASSERT_TRUE(LoadSampleWorld(game, gamegen::SampleGame()));
    WindowMagnification = 2;
    GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
    auto scene = std::make_unique<GameScene>();
    scene->drawOrder.rowHeight = DrawOrderRowHeight(GameTileSize);
    scene->ExecuteMapTransfer();
    EXPECT_EQ(CurrentMap.mapId, 0);
    ShellGraphics = DefaultShellGraphics();
    std::vector<int> mixed;
    for (int32_t smooth : {1, 0}) {
        Game_Interpreter event;
        event.Clear(true);
        event.ownCommands = {gamegen::Command({121, 9000122, smooth, 0, 0x0C})};
        event.StartOwnList(0, -1);
        event.Update();
        EXPECT_EQ(GameVariables->GetSystemValue(122), smooth);
        EXPECT_EQ(VoDov::SetDrawTargetScreen(-2), 0);
        EXPECT_EQ(VoDov::ClearTargetScreenWhole(), 0);
        VoDov::SetDrawSamplingMode(0);
        DrawScene(*scene);
        mixed.push_back(MixedBlocks(ReadScreen(kWidth, kHeight), kWidth, kHeight));
    }
    EXPECT_GT(mixed[0], 1000) << "smooth";
    EXPECT_EQ(mixed[1], 0) << "hard";
    scene.reset();
    GameVariables.reset();
    ClearGraphicCache();
    CurrentMap = Game_Map();
    GamePlayer = Game_Player();
    SystemDatabase = Database();
    GameScreenState = ScreenState();
    VoDov::SetGraphicsFlagC(1);
    End();
    GameFolder = folders[0], DataFolder = folders[1], DataFolderPath = folders[2];
}

}  // namespace
}  // namespace SharpSamplingTest
