// The notices the system keys draw over the game screen, as the player sees
// them on a 640 x 480 software screen: the saved screenshot and the test-play
// data reload.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Graphics2Support.h"
#include "SyskeysSupport.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxMemImg.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameFiles.h"
#include "game/base/InputState.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/map/Game_Map.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "game/shell/SystemKeys.h"
#include "game/screen/Pictures.h"
#include "game/shell/DebugListings.h"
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
        GameScreenState.defaultTextSize = 18;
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

// A screenshot that cannot be saved (here the game folder is gone) is told as
// a failure: no notice names a file that is not there, and no key is waited for.
TEST_F(Notices, AScreenShotThatCannotBeSavedIsToldAsAFailure) {
    const std::filesystem::path gone = folder_ / "gone";
    ASSERT_TRUE(std::filesystem::create_directory(gone));
    ASSERT_TRUE(SetGameFolderRoot(gone.string() + "/"));
    std::filesystem::remove(gone);
    const uint32_t inBand = Graphics2Test::PixelAt(Screen(), 600, 200);
    LastErrorText.clear();
    CurrentInput.PrintScreen = 1;
    HandleSystemKeys();
    EXPECT_EQ(LastErrorText, "スクリーンショットの保存に失敗しました.\n\n");
    EXPECT_EQ(Graphics2Test::PixelAt(Screen(), 600, 200), inBand);
    EXPECT_EQ(WindowTitleMode, -10);
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
    ASSERT_TRUE(SetGameFolderRoot(folder_.string() + "/"));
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

// The picture list's first page: three pictures, one moving, one freely
// deformed, with their preview boxes, separators, footer and scroll bar.
const VoDov::MEMIMG* ShownPage = nullptr;
bool PageCaught = false;
void CatchPageAndLeave() {
    if (!PageCaught) {
        PageCaught = true;
        Graphics2Test::ExpectGolden(*ShownPage, "picture_list_page");
    }
    CurrentInput = GameInputState{};
    CurrentInput.CtrlPressed = 1;
}

// F9 in test play opens the variable list only where the game allows the
// mouse lock (system value 69, which the sample game leaves off): elsewhere
// the key does nothing and the screen stays as it was.
int ListingPolls = 0;
std::vector<uint32_t> Listed;
// The whole screen's pixels, as the player sees them.
std::vector<uint32_t> Shot(const VoDov::MEMIMG& screen) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) pixels.push_back(Graphics2Test::PixelAt(screen, x, y));
    return pixels;
}
void NoteListingAndGoOn() {
    if (ListingPolls++ == 0) Listed = Shot(*ShownPage);
    CurrentInput = GameInputState{};
    CurrentInput.ConfirmPressed = 1;
}

TEST_F(Notices, TestPlayF9ShowsTheVariableListOnlyWhereTheMouseLockIsAllowed) {
    TestPlayFlag = true;
    ShownPage = &Screen();
    SetListingInputPoll(NoteListingAndGoOn);
    for (int32_t allowed : {0, 1}) {
        SCOPED_TRACE(allowed);
        PaintPattern();
        ListingPolls = 0;
        GameSystemState.mouseConfinePermitted = allowed;
        const std::vector<uint32_t> before = Shot(Screen());
        ResetGameInputState();
        CurrentInput.FunctionPressed[9] = CurrentInput.FunctionHeld[9] = 1;
        HandleSystemKeys();
        ResetGameInputState();
        if (allowed == 0) {
            EXPECT_EQ(ListingPolls, 0);
            EXPECT_TRUE(Shot(Screen()) == before);
        } else {
            EXPECT_GT(ListingPolls, 0);
            // The list's first page covers the game screen.
            EXPECT_FALSE(Listed == before);
        }
    }
    SetListingInputPoll(nullptr);
}

TEST_F(Notices, PictureListPage) {
    TestPlayFlag = true;
    GamePictures.Clear(false);
    PictureRecord still;
    still.number = 1;
    still.sourceName = "Picture/Title.png";
    still.cellWidth = 320;
    still.cellHeight = 240;
    still.opacity = still.opacityFrom = 255;
    still.drawnBox[0] = still.drawnBox[2] = 0;
    still.drawnBox[1] = 320;
    still.drawnBox[3] = 240;
    const int32_t shownAt[4] = {1, 3, -1, 12};
    std::copy(shownAt, shownAt + 4, still.shownAt);
    PictureRecord moving = still;
    moving.number = 2;
    moving.sourceName = "Picture/Cloud.png";
    moving.xFrom = 600;
    moving.x = 200;
    moving.moveRemaining = 30;
    moving.moveTotal = 60;
    moving.drawnBox[0] = 400;
    moving.drawnBox[2] = 100;
    moving.drawnBox[1] = 560;
    moving.drawnBox[3] = 180;
    PictureRecord deformed = still;
    deformed.number = 3;
    deformed.freeForm = true;
    const double corners[4][2] = {{100, 60}, {500, 100}, {80, 400}, {560, 440}};
    for (int i = 0; i < 4; ++i) deformed.cornerX[i] = corners[i][0], deformed.cornerY[i] = corners[i][1];
    GamePictures.records = {still, moving, deformed};
    ShownPage = &Screen();
    PageCaught = false;
    SetRememberedPicturePage(0);
    SetListingInputPoll(CatchPageAndLeave);
    ShowPictureDetailList();
    SetListingInputPoll(nullptr);
    EXPECT_TRUE(PageCaught);
    GamePictures.Clear(false);
}

}  // namespace
}  // namespace SyskeysTest
