/*
 * Gives each screen test a fresh world: a started renderer, an emptied game folder and default
 * game records. SetUp builds these in that order and ends with a black screen; a test then writes
 * images below the data folder, draws, and reads pixels back from the software screen. The folder
 * and the game records are shared by the whole process, so tests using this stage cannot overlap
 * within one build folder.
 */
#include "ScreenSupport.h"

#include <cstring>
#include <filesystem>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxSoftImage.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameFiles.h"
#include "game/base/GameIni.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/data/Database.h"
#include "game/screen/MaskScreen.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"

namespace ScreenTest {

namespace {
std::string GameFolderOfTests() { return std::string(VODOV_TEST_BINARY_DIR) + "/screen-game/"; }
}  // namespace

std::string DataFolderOfTests() { return GameFolderOfTests() + "Data/"; }

void WriteImage(const std::string& name, int w, int h, const std::function<uint32_t(int, int)>& colour) {
    const std::filesystem::path path = DataFolderOfTests() + name;
    std::filesystem::create_directories(path.parent_path());
    VoDov::BASEIMAGE image = {};
    // A failed assertion returns from this function only; the calling test runs on without the
    // image.
    ASSERT_EQ(VoDov::CreateXRGB8BaseImage(w, h, &image), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            // Rows are stepped by Pitch, which may be larger than w * 4.
            std::memcpy(static_cast<uint8_t*>(image.Pixels) + static_cast<size_t>(y) * image.Pitch + x * 4, &c, 4);
        }
    const std::string s = path.string();
    EXPECT_EQ(VoDov::WritePngFromBaseImage(std::u16string(s.begin(), s.end()).c_str(), &image, 1), 0);
    VoDov::FreeImageBuffer(&image);
}

uint32_t ScreenPixel(int x, int y) { return Graphics2Test::PixelAt(VoDov::SoftwareScreens.main, x, y) & 0xFFFFFF; }

void FillScreen(uint32_t colour) {
    // Blend mode and brightness outlast a draw call, so a test's earlier settings would otherwise
    // tint the fill.
    VoDov::SetDrawBlendState(0, 255);
    VoDov::SetDrawBrightRGB(255, 255, 255);
    // 0x112233 splits into 17, 34 and 51.
    VoDov::DrawRectangle(0, 0, 640, 480,
                         VoDov::MakeScreenColorValue(colour >> 16 & 255, colour >> 8 & 255, colour & 255), 1);
}

void Stage::SetUp() {
    ScreenFixture::SetUp();
    VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
    Start(640, 480, 32);
    // What the library's start-up does besides the graphics.
    VoDov::StartSoftImageSystem();
    // Images of an earlier test must not remain, since some tests rely on a file being missing.
    std::filesystem::remove_all(GameFolderOfTests());
    std::filesystem::create_directories(DataFolderOfTests());
    GameFolder = GameFolderOfTests();
    DataFolder = "Data/";
    DataFolderPath = DataFolderOfTests();
    SetGameFolderRoot(GameFolder);
    ConstructBasicDataDefaults();
    GameBasicData.settingBytes[0] = 32;
    WindowMagnification = 1;
    ScreenWidth = 640;
    ScreenHeight = 480;
    GameTileSize = 32;
    FrameStep = 1;
    FrameSkipSetting = 0;
    MessageLanguage = 0;
    WindowModeFlag = 1;
    LastErrorText.clear();
    // Derived fixtures must fill their tables after calling this SetUp, because it empties the
    // database.
    SystemDatabase = Database{};
    GameScreenState = ScreenState();
    GameSystemState = SystemState();
    GameMaskScreen = MaskScreenState();
    FillScreen(0);
}

void Stage::TearDown() {
    SystemDatabase = Database{};
    // The graphics go with the renderer; the live record must not keep them.
    ScreenState& s = GameScreenState;
    s.filterWorkScreen = s.captureImage1 = s.captureImage2 = s.captureGraph1 = s.captureGraph2 = -1;
    GameSystemState = SystemState();
    GameMaskScreen = MaskScreenState();
    // Runs in reverse of SetUp, with the base fixture last.
    VoDov::EndSoftImageSystem();
    ScreenFixture::TearDown();
}

}  // namespace ScreenTest
