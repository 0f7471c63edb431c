// What the shell tests share: a scratch game folder for each test, the
// library's window system as they run it, and the game played through the
// real reset loop with every box it shows recorded.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

#include "Graphics2Support.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxInput.h"
#include "Source/Library/Main/DxSoftImage.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/File.h"
#include "Source/Platform/Window.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameIni.h"
#include "game/base/GameFiles.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/data/Database.h"
#include "game/data/DatabaseFile.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/map/Game_Map.h"
#include "game/save/SaveManager.h"
#include "game/screen/MaskScreen.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "game/shell/FrameUpdate.h"
#include "game/shell/GameScene.h"
#include "game/shell/GameStart.h"
#include "game/shell/Input.h"
#include "tools/gamegen/GameGen.h"

namespace ShellTest {

// Makes an empty game folder named after the running test, with STEM before
// the name, makes it the current folder and the game's, and gives back the
// folder that was current.
inline std::filesystem::path EnterTestGameFolder(const std::string& stem) {
    namespace fs = std::filesystem;
    const fs::path previous = fs::current_path();
    GameFolder = std::string(VODOV_TEST_BINARY_DIR) + "/" + stem +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    DataFolder = "Data/";
    DataFolderPath = GameFolder + DataFolder;
    fs::remove_all(GameFolder);
    fs::create_directories(GameFolder);
    fs::current_path(GameFolder);
    SetGameFolderRoot(GameFolder);
    return previous;
}

// The player's settings as Game.ini last gave them: a test that reads or
// writes a Game.ini of its own puts them back, so that no later game runs
// with its clipboard, window or sound settings.
struct KeptGameIni {
    std::string programFolder = ProgramFolder, proxy = ProxyText, proxyPort = ProxyPortText;
    int soft = SoftModeFlag, window = WindowModeFlag, sound = SoundPermission, screenShot = ScreenShotFlag,
        f12 = F12ResetFlag, display = DisplayNumber, oldDirectX = OldDirectXUse, clipboard = ClipBoardUse,
        mainText = MainTextToClipBoard;
    void Restore() const {
        ProgramFolder = programFolder, ProxyText = proxy, ProxyPortText = proxyPort;
        SoftModeFlag = soft, WindowModeFlag = window, SoundPermission = sound, ScreenShotFlag = screenShot;
        F12ResetFlag = f12, DisplayNumber = display, OldDirectXUse = oldDirectX, ClipBoardUse = clipboard;
        MainTextToClipBoard = mainText;
    }
};

// The library's window system: a real window on a 1281 x 1081 display,
// running while inactive, its caption a class name of this process's own so
// that parallel test processes never meet.

inline std::u16string WindowClassName(const std::string& stem) {
    const std::string narrow = "VoDov" + stem + std::to_string(getpid());
    return std::u16string(narrow.begin(), narrow.end());
}

// What the library's window system was before a test started its own: the
// test puts it back as it found it, so that no later test meets a closed
// window's marks (a posted close keeps the input system from starting), its
// place on the desktop (where the pointer is read from) or its settings.
struct FoundWindowSystem {
    VoDov::WindowData data;
    bool inputStarted;
};
inline FoundWindowSystem& Found() {
    static FoundWindowSystem found;
    return found;
}

// Call with the graphics system ended and the display list set; the caller
// starts its screen afterwards.
inline int StartTestWindowSystem(const std::u16string& className) {
    Found().data = VoDov::WinData;
    Found().inputStarted = VoDov::IsInputSystemStarted() != 0;
    VoDov::SetWindowStyleKind(0);
    VoDov::SetWindowSizeChangeMode(0, 1);
    VoDov::SetRunWhileInactive(1);
    VoDov::SetWindowCaptionWide(className.c_str());
    VoDov::SetWindowScaleRate(1, 1);
    VoDov::ClearLibraryEndRequest();
    return VoDov::StartWindowSystem();
}

inline void StopTestWindowSystem(const std::u16string& className) {
    // The input the test read goes with its window, as at the library's end.
    if (!Found().inputStarted) VoDov::ShutDownInputSystem();
    VoDov::EndGraphicsSystem();
    VoDov::StopWindowSystem();
    Platform::MSG message;
    while (Platform::PeekMessageW(&message, nullptr, 0, 0, Platform::PM_REMOVE)) {
    }
    VoDov::WinData = Found().data;
    // The ended window system asked the program to end; the next test starts
    // a program of its own.
    VoDov::ClearLibraryEndRequest();
    VoDov::WinData.QuitFlag = 0;
    char path[4096];
    if (Platform::GetInstanceLockPath(className.c_str(), path, sizeof path)) unlink(path);
}

// The game played through the reset loop on the software screen at 640 x 480,
// in a scratch game folder of the running test, from the sample game with one
// empty common event. Every box the game shows, its error band and the
// program's message boxes alike, is recorded; where the fixture asks for it
// a test fails on any box it did not name, and on a box it named that never
// showed.
class PlayedGame : public Graphics2Test::ScreenFixture {
public:
    // The boxes shown since the last check must be the NAMED ones (a part of
    // each box's text), each at least once: anything else fails WHERE.
    static void ExpectBoxes(const std::vector<std::string>& named, const std::string& where) {
        std::vector<std::string>& shown = Boxes();
        for (const std::string& box : shown) {
            bool expected = false;
            for (const std::string& part : named) expected = expected || box.find(part) != std::string::npos;
            EXPECT_TRUE(expected) << "a box nobody named " << where << ": " << box;
        }
        for (const std::string& part : named) {
            bool seen = false;
            for (const std::string& box : shown) seen = seen || box.find(part) != std::string::npos;
            EXPECT_TRUE(seen) << "the box named \"" << part << "\" did not show " << where;
        }
        shown.clear();
    }

protected:
    PlayedGame(std::string folderStem, bool unnamedBoxesFail)
        : folderStem_(std::move(folderStem)), unnamedBoxesFail_(unnamedBoxesFail) {}

    void SetUp() override {
        ScreenFixture::SetUp();
        // A test before this one may have ended the window system, which
        // leaves it closing: no font could then be made.
        VoDov::SetWindowClosingState(0);
        // Nor may a window it maximised set the scale this one reads.
        VoDov::WinData.Maximised = 0;
        // The loading screen's fades wait on the real clock.
        Platform::SetClockSource(nullptr);
        VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
        Start(640, 480, 32);
        VoDov::StartSoftImageSystem();
        Boxes().clear();
        Platform::SetMessageBoxHandler(RecordMessageBox);
        shownErrorScreen_ = ErrorScreenHook;
        ErrorScreenHook = RecordErrorScreen;
        previousFolder_ = EnterTestGameFolder(folderStem_);
        game_ = gamegen::SampleGame();
        game_.commonEvents.clear();
        game_.AddCommonEvent("Nothing");
        TestPlayFlag = false;
        LiveScreenFlag = 1;
        GameMaskScreen = MaskScreenState();
        ReturnToTitleCause = 0;  // as the program starts
        ResetGameInputState();   // and no key is held yet
        // The test builds its scene before the first pass makes the game
        // fresh: nothing of an earlier test's game (the player's height and
        // the shadow it names, a database read error still to report) may
        // reach that scene or the first event.
        FreshGame();
    }
    void TearDown() override {
        ShellGraphics = DefaultShellGraphics();
        TestPlayFlag = false;
        GameMaskScreen = MaskScreenState();
        GameScreenState.systemInterpreter = Game_Interpreter();
        GamePictures.Clear(true);
        GameSystemState = SystemState();
        CurrentMap = Game_Map();
        FreshGame();
        ResetSaveManager();
        VoDov::EndSoftImageSystem();
        ScreenFixture::TearDown();
        ErrorScreenHook = shownErrorScreen_;
        Platform::SetMessageBoxHandler(nullptr);
        Platform::SetConfinementRootA(nullptr);
        std::filesystem::current_path(previousFolder_);
        if (unnamedBoxesFail_) ExpectBoxes(namedBoxes_, "in this test");
        Boxes().clear();
    }

    // Writes the game, reads what the start-up reads before the first pass,
    // and runs the reset loop from its first pass with SCENE as the routine
    // of the running game.
    void PlayPasses(SceneRoutine scene) {
        ASSERT_TRUE(game_.Write(DataFolderPath));
        GameBasicData = game_.basic;
        LoadAllDatabases(false);
        BuildDatabaseNameIndex();
        GameScene* created = CreateGameScene();
        created->sceneTable[1] = scene;
        RunResetAndSceneLoop(true);
    }

    // The boxes the whole test expects to see.
    std::vector<std::string> namedBoxes_;
    gamegen::GameDescription game_;
    std::filesystem::path previousFolder_;

private:
    static std::vector<std::string>& Boxes() {
        static std::vector<std::string> boxes;
        return boxes;
    }
    static int RecordMessageBox(const char16_t* text, const char16_t* caption, Platform::UINT) {
        Boxes().push_back(WideToUtf8(caption != nullptr ? caption : u"") + ": " + WideToUtf8(text != nullptr ? text : u""));
        return Platform::IDOK;
    }
    static void RecordErrorScreen(const std::string& line1, const std::string& line2, const std::string& line3) {
        Boxes().push_back(line1 + " / " + line2 + " / " + line3);
        if (shownErrorScreen_ != nullptr) shownErrorScreen_(line1, line2, line3);
    }
    static void FreshGame() {
        GameScreenState = ScreenState();
        GamePlayer = Game_Player();
        DatabaseReadErrorFlag = 0;
    }

    std::string folderStem_;
    bool unnamedBoxesFail_;
    static inline void (*shownErrorScreen_)(const std::string&, const std::string&, const std::string&) = nullptr;
};

}  // namespace ShellTest
