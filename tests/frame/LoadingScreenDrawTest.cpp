// The loading screen as the player sees it on the software screen: the
// names of images that could not be loaded, in the default font.
#include "Graphics2Support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxSystem.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/shell/FrameUpdate.h"
#include "game/shell/LoadingScreen.h"

namespace fs = std::filesystem;

namespace {

class LoadingScreenDraw : public Graphics2Test::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        char pattern[] = "/tmp/frame_loaddraw_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
        MessageLanguage = 0;
        Start(640, 480, 32);
        ScreenWidth = 640;
        ScreenHeight = 480;
        WindowMagnification = 1;
        DataFolderPath = folder_ + "/";
        ConstructBasicDataDefaults();
        ShellGraphics = DefaultShellGraphics();
        ShellGraphics.wait = [](int) { return 0; };  // the reading pause is not looked at here
    }
    void TearDown() override {
        DrawLoadingScreen(-999);
        ShellGraphics = DefaultShellGraphics();
        ScreenFixture::TearDown();
        fs::remove_all(folder_);
        DataFolderPath.clear();
    }
    // Pixels of the rows [top, bottom) that are nearly white.
    static int WhiteIn(int top, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < 640; ++x) n += (Graphics2Test::PixelAt(VoDov::SoftwareScreens.main, x, y) >> 16) > 200;
        return n;
    }
    std::string folder_;
};

TEST_F(LoadingScreenDraw, MissingImagesAreNamedOnTheScreen) {
    GameBasicData.texts[9] = "Load.png";
    GameBasicData.texts[10] = "<LIGHT>Bar.png";
    DrawLoadingScreen(-1000);
    // Two names at y 120, each followed by an empty line, in size 14.
    EXPECT_GT(WhiteIn(120, 136), 20);
    EXPECT_EQ(WhiteIn(0, 118), 0);
    EXPECT_EQ(WhiteIn(200, 480), 0);
    Graphics2Test::ExpectGolden(VoDov::SoftwareScreens.main, "loading_screen_missing_images");
}

}  // namespace
