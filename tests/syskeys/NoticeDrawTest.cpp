// The notices the system keys draw over the game screen, as the player sees
// them on a 640 x 480 software screen: the saved screenshot and the test-play
// data reload.
#include <cstring>
#include <filesystem>
#include <string>

#include "Graphics2Support.h"
#include "SyskeysSupport.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxMemImg.h"
#include "game/base/GameFiles.h"
#include "game/base/InputState.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/map/Game_Map.h"
#include "game/screen/ScreenState.h"
#include "game/screen/ScreenStateSlots.h"
#include "game/screen/SystemState.h"
#include "game/shell/SystemKeys.h"
#include "game/shell/Input.h"
#include "game/base/GameIni.h"
#include "tools/gamegen/GameGen.h"

namespace SyskeysTest {
namespace {

const SystemKeyCalls kQuietCalls{
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    [](const char*) {},
    [] { return true; },
    [] {},
    [](int32_t out[6]) {
        const int32_t time[6] = {2024, 3, 5, 7, 8, 9};
        std::memcpy(out, time, sizeof time);
    },
    [] {},
    [] {},
    nullptr, nullptr, nullptr,
};

class Notices : public ScreenFixture {
protected:
    Notices() {
        screenWidth_ = 640;
        screenHeight_ = 480;
    }
    void SetUp() override {
        ScreenFixture::SetUp();
        VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);  // as the game sets it at start
        ASSERT_TRUE(SetGameFolderRoot(folder_.string() + "/"));  // the screenshot goes there
        SetSystemKeyCalls(&kQuietCalls);
        ConstructBasicDataDefaults(GameBasicData);
        GameScreenState = ScreenState{};
        GameSystemState = SystemState{};
        GameScreenState.systemValues[SystemSlot::FontSize] = 18;
        ScreenWidth = 640;
        ScreenHeight = 480;
        WindowMagnification = 1;
        ScreenShotFlag = 1;
        TestPlayFlag = false;
        ResetGameInputState();
        PaintPattern();
    }
    void TearDown() override {
        SetSystemKeyCalls(nullptr);
        ResetGameInputState();
        TestPlayFlag = false;
        RestartFlag = false;
        CurrentMap = Game_Map{};
        GameSystemState = SystemState{};
        ScreenFixture::TearDown();
    }
    const VoDov::MEMIMG& Screen() const { return *VoDov::GetSoftDrawTargetImage(); }
};

TEST_F(Notices, ScreenShotNoticeShowsTheMessageAndTheFileName) {
    CurrentInput.PrintScreen = 1;
    HandleSystemKeys();
    ASSERT_TRUE(std::filesystem::exists("ScreenShot_2024_0305_07_08_09.png"));
    // The green band from 40 % to 60 % of the height, the text inside it.
    EXPECT_EQ(Graphics2Test::PixelAt(Screen(), 600, 191), 0u);
    EXPECT_NE(Graphics2Test::PixelAt(Screen(), 600, 192), 0u);
    EXPECT_NE(Graphics2Test::PixelAt(Screen(), 600, 287), 0u);
    EXPECT_EQ(Graphics2Test::PixelAt(Screen(), 600, 288), 0u);
    Graphics2Test::ExpectGolden(Screen(), "screenshot_notice");
}

TEST_F(Notices, TestPlayReloadNoticeListsWhatIsRead) {
    const std::string folder = std::string(VODOV_TEST_BINARY_DIR) + "/syskeys-notice/";
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(gamegen::SampleGame().Write(folder));
    DataFolder = DataFolderPath = folder;
    CurrentMap = Game_Map();
    CurrentMap.mapId = 0;
    TestPlayFlag = true;
    CurrentInput.FunctionPressed[11] = 1;
    CurrentInput.FunctionHeld[11] = 1;
    HandleSystemKeys();
    EXPECT_TRUE(RestartFlag);
    Graphics2Test::ExpectGolden(Screen(), "reload_notice");
    DataFolder = DataFolderPath = "";
}

}  // namespace
}  // namespace SyskeysTest
