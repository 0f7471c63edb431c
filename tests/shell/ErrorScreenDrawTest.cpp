// The error screen as the player sees it on the software screen: the band,
// the lines in the default font, and a first line too wide for the screen
// drawn as two rows.
#include "Graphics2Support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "game/base/InputState.h"
#include "game/base/ShellState.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "game/shell/ErrorScreen.h"
#include "game/texts/MessageTable.h"

namespace fs = std::filesystem;
using namespace VoDov;

namespace {

void ConfirmAtOnce() { CurrentInput.ConfirmPressed = true; }

class ErrorScreenDraw : public Graphics2Test::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        char pattern[] = "/tmp/shell_errdraw_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        old_ = fs::current_path();
        fs::current_path(folder_);
        SelectCharCodeFormat(CharFormatUtf8);
        MessageLanguage = 1;
        Start(640, 480, 32);
        LibraryStarted = 1;  // as while the game runs
        // and no end asked for, whatever a test before this one left.
        ClearLibraryEndRequest();
        WinData.QuitFlag = 0;
        ScreenWidth = 640;
        WindowMagnification = 1;
        GameSystemState.sceneState = 1;
        GameScreenState.defaultTextSize = 18;
        SetErrorScreenInputPoll(ConfirmAtOnce);
    }
    void TearDown() override {
        SetErrorScreenInputPoll(nullptr);
        CurrentInput = GameInputState{};
        LibraryStarted = 0;
        MessageLanguage = 0;
        GameScreenState.defaultTextSize = ScreenState().defaultTextSize;
        ScreenFixture::TearDown();
        fs::current_path(old_);
        fs::remove_all(folder_);
    }
    // Pixels of the rows [top, bottom) that are nearly white.
    int WhiteIn(int top, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < 640; ++x) n += (Graphics2Test::PixelAt(SoftwareScreens.main, x, y) >> 16) > 200;
        return n;
    }
    std::string folder_;
    fs::path old_;
};

TEST_F(ErrorScreenDraw, LinesInTheBandAndAWideFirstLineInTwoRows) {
    std::string wide;
    for (int i = 0; i < 12; ++i) wide += "Picture file missing: ";
    ShowErrorMessage(wide, "Second line", "Third line");
    // The band's green ground under the text.
    EXPECT_NEAR(static_cast<int>(Graphics2Test::PixelAt(SoftwareScreens.main, 630, 285) >> 8 & 0xFF), 47, 1);
    EXPECT_EQ(Graphics2Test::PixelAt(SoftwareScreens.main, 630, 180), 0u);
    // Line 1 in two rows (200 and 210), line 2 at 234, line 3 at 260.
    EXPECT_GT(WhiteIn(200, 210), 5);
    EXPECT_GT(WhiteIn(212, 222), 5);
    EXPECT_GT(WhiteIn(234, 246), 5);
    EXPECT_GT(WhiteIn(260, 272), 5);
    EXPECT_EQ(WhiteIn(0, 192), 0);
    Graphics2Test::ExpectGolden(SoftwareScreens.main, "error_screen_wide_first_line");
    // Leaving gives the default font the game's text size back.
    EXPECT_EQ(GetFontHandleSize(DEFAULT_FONT_HANDLE), 18);
}

}  // namespace
