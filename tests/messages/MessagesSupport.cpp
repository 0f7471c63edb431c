/*
 * Builds the world that the message tests draw in and takes it down again. SetUp resets the game's
 * globals, points the game at an emptied folder beneath the test binary directory, fills a small
 * system database and readies the message and choice windows. The writers put files and images
 * beneath that folder, SetPalette and SetWindowGraphic change the database, and Inked and
 * ClearScreen work on the software screen. The state is global and SetUp deletes the folder, so a
 * test writes its files and changes its settings after SetUp.
 */
#include "MessagesSupport.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "game/base/CodedText.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameFiles.h"
#include "game/base/GameIni.h"
#include "game/base/InputState.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/data/Database.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/MessageWindow.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "game/screen/TextResources.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace MessagesTest {

namespace {

std::string GameFolderOfTests() { return std::string(VODOV_TEST_BINARY_DIR) + "/messages-game/"; }

// Builds a type whose entries all start as copies of one blank record. A kind below 2000 takes a
// number slot and any other a string slot, so {2000, 1000} with 3 entries gives three records of
// one string and one number each.
DatabaseType MakeType(const std::vector<int32_t>& kinds, size_t entries) {
    DatabaseType type;
    type.itemKinds = kinds;
    size_t numbers = 0, strings = 0;
    for (int32_t kind : kinds) (kind < 2000 ? numbers : strings)++;
    DatabaseData data;
    data.numbers.assign(numbers, 0);
    data.strings.assign(strings, "");
    type.entries.assign(entries, data);
    return type;
}

}  // namespace

std::string DataFolderOfTests() { return GameFolderOfTests() + "Data/"; }

// The name may hold subfolders, which are created first. Binary mode keeps line feeds as given,
// and a file of the same name is replaced.
void WriteDataFile(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = DataFolderOfTests() + name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void WriteImage(const std::string& name, int w, int h, uint32_t colour) {
    const std::filesystem::path path = DataFolderOfTests() + name;
    std::filesystem::create_directories(path.parent_path());
    VoDov::BASEIMAGE image = {};
    ASSERT_EQ(VoDov::CreateXRGB8BaseImage(w, h, &image), 0);
    // Rows are Pitch bytes apart, which may be more than w * 4, so each pixel's address is worked
    // out from the pitch.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memcpy(static_cast<uint8_t*>(image.Pixels) + static_cast<size_t>(y) * image.Pitch + x * 4, &colour, 4);
    // Each byte of the path becomes one UTF-16 unit, which is right only for ASCII paths.
    const std::string s = path.string();
    EXPECT_EQ(VoDov::WritePngFromBaseImage(std::u16string(s.begin(), s.end()).c_str(), &image, 1), 0);
    VoDov::FreeImageBuffer(&image);
}

std::string Block(int code, int value) { return MakeTextCodeBlock(static_cast<TextCode>(code), value); }
std::string Block(int code) { return MakeTextCodeBlock(static_cast<TextCode>(code)); }

void Stage::SetUp() {
    ScreenFixture::SetUp();
    VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
    Start(640, 480, 32);
    std::filesystem::remove_all(GameFolderOfTests());
    std::filesystem::create_directories(DataFolderOfTests() + "BasicData");
    GameFolder = GameFolderOfTests();
    DataFolder = "Data/";
    DataFolderPath = DataFolderOfTests();
    SetGameFolderRoot(GameFolder);
    ConstructBasicDataDefaults();
    // Set after the defaults are constructed, so that they cannot overwrite it.
    GameBasicData.settingBytes[0] = 32;
    WindowMagnification = 1;
    ScreenWidth = 640;
    ScreenHeight = 480;
    GameTileSize = 32;
    FrameStep = 1;
    SoftModeFlag = 0;
    MessageLanguage = 0;
    TextResolution = 100;
    CurrentInput = GameInputState{};
    GameScreenState = ScreenState();
    GameSystemState = SystemState();
    GameTextResources = TextResources();
    GameTextResources.defaultFace = "IPAexGothic";
    GameTextResources.slotFaces = {"IPAexGothic", "IPAexGothic", "IPAexGothic", "IPAexGothic"};
    GameScreenState.slotFourFace = "IPAexGothic";
    GameTextResources.defaultKinds = {0, 1};
    GameTextResources.defaultKindIndex = 0;
    ClearFontHandleCache();
    SystemDatabase = Database{};
    SystemDatabase.kind = 2;
    // Thirteen types make 12 the last index, the one SetPalette replaces, so this must come before
    // that call. Type 10 gets three records, one for each window graphic.
    SystemDatabase.types.assign(13, MakeType({1000}, 1));
    SystemDatabase.types[10] = MakeType({2000, 1000}, 3);
    SetPalette({0xFFFFFF, 0xFF0000, 0x00FF00});
    GamePictures.Clear(false);
    ClearGraphicCache();
    LastErrorText.clear();
    GameMessageWindow.text = TextContext();
    GameChoiceWindow.text = TextContext();
    // The line above replaced the whole context, so the choice mode has to be set after it.
    GameChoiceWindow.text.choiceMode = true;
    GameMessageWindow.Reset();
    GameChoiceWindow.Reset();
    GameMessageWindow.LoadPauseSign();
    GameChoiceWindow.LoadWindowSkin();
    // The animation counters run on across tests otherwise.
    GameChoiceWindow.blinkPhase = GameChoiceWindow.cursorCounter = 0;
    GameChoiceWindow.blinkBrightness = 255;
    GameChoiceWindow.openDelay = GameMessageWindow.openDelay = 0;
    ClearScreen();
}

void Stage::TearDown() {
    GameMessageWindow.Reset();
    GameChoiceWindow.Reset();
    GameChoiceWindow.DeleteWindowSkin();
    GameMessageWindow.LoadPauseSign();  // no name: nothing kept
    for (int32_t& g : GameTextResources.iconGraphs) g = 0;
    GameGraphicCache = GraphicCache();
    GamePictureGraphicCache = PictureGraphicCache();
    GameTextResources = TextResources();
    SystemDatabase = Database{};
    ScreenFixture::TearDown();
}

// Replaces the whole type, so an empty list leaves a palette with no entries. Each colour is split
// into red, green and blue: 0x00FF00 becomes {0, 255, 0}. Only the two windows' contexts are
// marked dirty; a test with its own context makes it after this call.
void Stage::SetPalette(const std::vector<uint32_t>& colours) {
    SystemDatabase.types[12] = MakeType({1000, 1001, 1002}, colours.size());
    for (size_t i = 0; i < colours.size(); ++i)
        SystemDatabase.types[12].entries[i].numbers = {static_cast<int32_t>(colours[i] >> 16 & 255),
                                                       static_cast<int32_t>(colours[i] >> 8 & 255),
                                                       static_cast<int32_t>(colours[i] & 255)};
    GameMessageWindow.text.paletteDirty = true;
    GameChoiceWindow.text.paletteDirty = true;
}

// Changes the database record only. The window's own load call has to follow before the new name
// can take effect.
void Stage::SetWindowGraphic(int data, const std::string& name, int frames) {
    DatabaseData& entry = SystemDatabase.types[10].entries[static_cast<size_t>(data)];
    entry.strings = {name};
    entry.numbers = {frames};
}

// The right and bottom edges are excluded, so 0, 0, 640, 480 covers the whole screen. Black ink is
// not counted.
int Stage::Inked(int left, int top, int right, int bottom) const {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) n += Graphics2Test::PixelAt(VoDov::SoftwareScreens.main, x, y) != 0;
    return n;
}

void Stage::ClearScreen() { VoDov::ClearSoftImage(&VoDov::SoftwareScreens.main, nullptr, 0); }

}  // namespace MessagesTest
