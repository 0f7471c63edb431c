// The sample game's first frame with its welcome banner: the map and its
// characters, then the picture the welcome common event shows with the
// picture command, drawn on the software renderer and compared with a
// reviewed picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Graphics2Support.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMemImg.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameFiles.h"
#include "game/base/GameIni.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/data/Database.h"
#include "game/data/DatabaseFile.h"
#include "game/data/Tileset.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "game/shell/FrameUpdate.h"
#include "game/shell/GameScene.h"
#include "tests/mapdraw/SampleWorld.h"
#include "tools/gamegen/GameGen.h"

namespace {

class BannerFrame : public Graphics2Test::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        Start(640, 480, 32);
        // As the game's start-up sets it: images without alpha are opaque.
        VoDov::SetGraphicsFlagC(0);
        VoDov::ClearSoftImage(&VoDov::SoftwareScreens.main, nullptr, 0);
    }
    void TearDown() override {
        ForgetSampleWorld(scene);
        VoDov::SetGraphicsFlagC(1);
        ScreenFixture::TearDown();
    }
    std::unique_ptr<GameScene> scene;
};

TEST_F(BannerFrame, TheWelcomeBannerShowsOverTheFirstMap) {
    const std::string game = std::string(VODOV_TEST_BINARY_DIR) + "/banner-sample/";
    std::filesystem::remove_all(game);
    const gamegen::GameDescription sample = gamegen::SampleGame();
    ASSERT_TRUE(LoadSampleWorld(game, sample));
    GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
    GameVariables->variableSets[0].assign(100, 0);
    GamePictures.Clear(true);
    scene = std::make_unique<GameScene>();
    scene->drawOrder.rowHeight = DrawOrderRowHeight(GameTileSize);
    scene->ExecuteMapTransfer();
    ASSERT_EQ(CurrentMap.mapId, 0);

    // The welcome event's picture command that shows the banner (picture 1)
    // after the title choice; then its message and the erase after it.
    const CommonEvent* welcome = nullptr;
    for (const CommonEvent& e : sample.commonEvents)
        if (e.name == "Welcome") welcome = &e;
    ASSERT_NE(welcome, nullptr);
    const EventCommand* banner = nullptr;
    for (const EventCommand& c : welcome->commands)
        if (banner == nullptr && c.args.size() > 2 && c.args[0] == 150 && c.args[1] == 0 && c.args[2] == 1) banner = &c;
    ASSERT_NE(banner, nullptr);
    Game_Interpreter shows;
    shows.Clear(true);
    shows.ownCommands = {*banner};
    shows.StartOwnList(0, -1);
    LastErrorText.clear();
    shows.Update();
    ASSERT_NE(GamePictures.Find(1), nullptr);
    EXPECT_EQ(GamePictures.Find(1)->cellWidth, 160);

    UpdatePictures();
    VoDov::ClearSoftImage(&VoDov::SoftwareScreens.main, nullptr, 0);
    DrawScene(*scene);
    DrawPictureLayer(0);
    EXPECT_EQ(LastErrorText, "");
    Graphics2Test::ExpectGolden(VoDov::SoftwareScreens.main, "welcome_banner");
}

}  // namespace
