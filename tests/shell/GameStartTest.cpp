#include "game/shell/GameStart.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <future>
#include <initializer_list>
#include <iterator>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Platform/Display.h"
#include "Source/Platform/Window.h"
#include "game/data/CommonEvent.h"
#include "game/screen/TextResources.h"
#include "game/screen/SystemState.h"
#include "game/shell/GameScene.h"
#include "ShellTestSupport.h"
#include "game/base/ShellState.h"
#include "tools/gamegen/GameGen.h"
#include "tools/gamegen/GameGenImages.h"
#include "tools/gamegen/GameGenNameEntry.h"

namespace fs = std::filesystem;

namespace {

TEST(CommandLine, Tokens) {
    struct Case {
        const char* line;
        bool testPlay;
        const char* dataFolder;
    };
    const Case cases[] = {
        {"", false, "Data/"},
        {"Test_Of_Main", true, "Data/"},
        {"  -f   Other\tTest_Of_Main ", true, "Other/"},
        {"-f", false, "/"},                      // "-f" last: the folder is "/"
        {"-f Test_Of_Main", false, "Test_Of_Main/"},  // the folder token is skipped
        {"test_of_main", false, "Data/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CommandLineOptions options = ParseCommandLine(c.line);
        EXPECT_EQ(options.testPlay, c.testPlay);
        EXPECT_EQ(options.dataFolder, c.dataFolder);
    }
}

TEST(CommandLine, OnlyFortyTokensAreExaminedAndFiftyKept) {
    std::string line;
    for (int i = 0; i < 40; ++i) line += "x ";
    line += "Test_Of_Main Use_Debug_Window";
    EXPECT_FALSE(ParseCommandLine(line).testPlay);
    EXPECT_FALSE(ParseCommandLine(line).debugWindow);
    for (int i = 0; i < 20; ++i) line += " y";
    EXPECT_EQ(SplitCommandLine(line).size(), 50u);
    EXPECT_EQ(SplitCommandLine(std::string(300, 'a'))[0].size(), 255u);
}

TEST(ArchiveFormatVersion, Codes) {
    fs::path folder = fs::path(VODOV_TEST_BINARY_DIR) / "archive_version";
    fs::remove_all(folder);
    fs::create_directories(folder / "OnlyFolder");
    auto write = [&](const char* name, std::vector<uint8_t> bytes) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return (folder / name).string();
    };
    auto header = [](uint16_t signature, uint16_t version, uint16_t scheme) {
        std::vector<uint8_t> bytes(64, 0);
        bytes[0] = static_cast<uint8_t>(signature), bytes[1] = static_cast<uint8_t>(signature >> 8);
        bytes[2] = static_cast<uint8_t>(version), bytes[3] = static_cast<uint8_t>(version >> 8);
        bytes[44] = 1;  // low flag bits do not matter
        bytes[46] = static_cast<uint8_t>(scheme), bytes[47] = static_cast<uint8_t>(scheme >> 8);
        return bytes;
    };
    EXPECT_EQ(GetArchiveFormatVersion((folder / "Missing.yelt").string()), -1);
    EXPECT_EQ(GetArchiveFormatVersion((folder / "OnlyFolder.yelt").string()), 0);
    EXPECT_EQ(GetArchiveFormatVersion(write("short.yelt", std::vector<uint8_t>(63, 0))), -2);
    EXPECT_EQ(GetArchiveFormatVersion(write("other.yelt", header(0x4B50, 8, 0))), -2);
    EXPECT_EQ(GetArchiveFormatVersion(write("old.yelt", header(0x5844, 6, 0))), 9);
    EXPECT_EQ(GetArchiveFormatVersion(write("current.yelt", header(0x5844, 8, 0))), 10);
    EXPECT_EQ(GetArchiveFormatVersion(write("second.yelt", header(0x5844, 8, 300))), 11);
    EXPECT_EQ(GetArchiveFormatVersion(write("unknown.yelt", header(0x5844, 8, 301))), -3);
}

int passes = 0;
int QuietBox(const char16_t*, const char16_t*, Platform::UINT) { return Platform::IDOK; }

TEST(ResetLoop, TitleReturnRunsAFullPassAndEndOnMinusOne) {
    Platform::SetMessageBoxHandler(QuietBox);
    GameFolder = std::string(VODOV_TEST_BINARY_DIR) + "/reset_loop/";
    DataFolder = "Data/";
    fs::remove_all(GameFolder);
    fs::create_directories(GameFolder);
    // The game's files are read beneath its own folder, whatever folder a
    // test before this one played in.
    SetGameFolderRoot(GameFolder);
    gamegen::GameDescription game = gamegen::SampleGame();
    // Two comments in a row: the fast-form pass marks the first to skip both.
    game.AddCommonEvent("Notes", {gamegen::Command({103}, {"a"}), gamegen::Command({103}, {"b"}),
                                  gamegen::Command({0})});
    game.basic.texts[3] = "Slot Face";
    ASSERT_TRUE(game.Write(GameFolder + DataFolder));
    fs::path previousFolder = fs::current_path();
    fs::current_path(GameFolder);
    FrameSkipSetting = 7;
    passes = 0;
    GameScene* scene = CreateGameScene();
    scene->sceneTable[1] = [](GameScene&) {
        ++passes;
        // The fresh state of each pass starts the game running.
        EXPECT_EQ(GameSystemState.sceneState, 1);
        // Each pass reads the common events again and prepares them.
        ASSERT_GE(CommonEventTable.size(), 2u);
        EXPECT_EQ(CommonEventTable.back().commands.at(0).args.at(0), 103000);
        EXPECT_EQ(GameTextResources.slotFaces[0], "Slot Face");
        GameSystemState.sceneState = passes == 1 ? 0 : -1;
    };
    RunResetAndSceneLoop(true);
    fs::current_path(previousFolder);
    Platform::SetConfinementRootA(nullptr);
    Platform::SetMessageBoxHandler(nullptr);
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(CurrentGameScene, nullptr);
    EXPECT_EQ(FrameSkipSetting, 2);
    EXPECT_EQ(FrameSkipDrawFactor, 0.25);
    // The games of later tests draw every frame.
    FrameSkipSetting = 0;
    FrameSkipDrawFactor = 1.0;
}

}  // namespace

#include "Graphics2Support.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxInputString.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxSoftImage.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/File.h"
#include "game/base/GameFiles.h"
#include "game/base/InputState.h"
#include "game/base/TextHelpers.h"
#include "game/data/BasicData.h"
#include "game/data/Database.h"
#include "game/data/DatabaseFile.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/screen/MaskScreen.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"
#include "game/shell/FrameUpdate.h"
#include "game/shell/SystemKeys.h"
#include "tools/gamegen/CommandListBuilder.h"

namespace {

// A game played through the reset loop on the software screen: each pass of
// the loop runs the next of the given routines as its scene, then the loop
// goes back to the title (or ends after the last).
class ResetPassGame : public ShellTest::PlayedGame {
protected:
    using Routine = std::function<void(GameScene&)>;

    // Without a sound system these games show a box for each sound they
    // play: the boxes are recorded, not held against the test.
    ResetPassGame() : PlayedGame("reset_pass_", false) {}
    // A loading screen without fades whose progress bar is a green image of
    // 100 x 20 at (0, 300): its length on the screen tells the step shown.
    void UseGreenProgressBar() {
        game_.basic.texts[9] = "";
        game_.basic.texts[10] = "Bar.png";
        game_.basic.numberSettings[19] = 0;
        game_.basic.numberSettings[20] = 300;
        game_.basic.settingBytes[33] = 0;
        std::vector<uint8_t> green;
        for (int i = 0; i < 100 * 20; ++i) green.insert(green.end(), {0x00, 0xFF, 0x00});
        game_.images.push_back({"Bar.png", 100, 20, green});
    }
    void TearDown() override {
        routines_.clear();
        PlayedGame::TearDown();
    }

    // Writes the game and runs the reset loop from its first pass.
    void Play(std::vector<Routine> routines) {
        routines_ = std::move(routines);
        pass_ = 0;
        PlayPasses([](GameScene& s) {
            routines_[pass_++](s);
            // A routine may have gone back to the title itself.
            if (GameSystemState.sceneState == 1) GameSystemState.sceneState = pass_ < routines_.size() ? 0 : -1;
        });
        EXPECT_EQ(pass_, routines_.size());
    }
    // One frame of the game, drawn.
    static void Frame(GameScene& scene) {
        scene.drawMark = 1;
        scene.drawAccumulator = 1.0f;
        UpdateAndDrawFrame(scene);
    }
    // Event commands run at once by the main interpreter.
    static void Run(const std::vector<EventCommand>& commands) {
        Game_Interpreter& main = GameScreenState.systemInterpreter;
        main.ownCommands = commands;
        main.StartOwnList(-1, -1);
        main.Update();
    }
    static uint32_t Pixel(int x, int y) { return Graphics2Test::PixelAt(VoDov::SoftwareScreens.main, x, y); }
    // A plain window of the screen's size made the game's window and put in
    // front; null when no window can be made.
    static Platform::HWND OpenGameWindow() {
        Platform::WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = Platform::DefWindowProcW;
        windowClass.lpszClassName = u"ResetPassGameWindow";
        Platform::RegisterClassExW(&windowClass);
        Platform::HWND window = Platform::CreateWindowExW(0, u"ResetPassGameWindow", u"", Platform::WS_POPUP, 0, 0,
                                                          640, 480, nullptr, nullptr, nullptr, nullptr);
        if (window == nullptr) return nullptr;
        VoDov::WinData.MainWindow = window;
        VoDov::WinData.Active = 1;
        return window;
    }
    static std::u16string TitleBar(Platform::HWND window) {
        char16_t text[256] = {};
        Platform::GetWindowTextW(window, text, 256);
        return std::u16string(text);
    }

    static inline std::vector<Routine> routines_;
    static inline size_t pass_ = 0;
};

// Per channel, the largest difference of two colours.
int Distance(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift : {0, 8, 16})
        most = std::max(most, std::abs(static_cast<int>(a >> shift & 255) - static_cast<int>(b >> shift & 255)));
    return most;
}

// A new game (every pass of the reset loop) has the work images of the
// transitions: a transfer with a fade starts from the old map's picture.
TEST_F(ResetPassGame, ATransferAfterAReturnToTheTitleFadesFromTheOldMap) {
    // The party walks from the village (the sky at the top) to the forest
    // (grass at the top) with a fade.
    const std::vector<EventCommand> transfer = {gamegen::Command({130, -1, 10, 7, 1, 0x10})};
    const auto walk = [&transfer](GameScene& scene) {
        for (int i = 0; i < 40; ++i) Frame(scene);
        ASSERT_EQ(CurrentMap.mapId, 0);
        const uint32_t village = Pixel(16, 16);
        Run(transfer);
        Frame(scene);
        ASSERT_EQ(CurrentMap.mapId, 1);
        const uint32_t fading = Pixel(16, 16);
        for (int i = 0; i < 25; ++i) Frame(scene);
        const uint32_t forest = Pixel(16, 16);
        ASSERT_GT(Distance(village, forest), 60) << std::hex << village << " " << forest;
        EXPECT_LT(Distance(fading, village), 40) << std::hex << fading << " " << village << " " << forest;
    };
    Play({walk, walk});
}

// A mask the last game filled is gone after a return to the title: a picture
// the new game draws through the mask shows.
TEST_F(ResetPassGame, AReturnToTheTitleClearsTheMask) {
    const std::vector<EventCommand> fillMask = {gamegen::Command({290, 3 | 4 << 4})};
    const std::vector<EventCommand> maskedBanner = {
        gamegen::Command({150, 0, 1, 0, 1, 1, 1, 255, 240, 96, 100, 0}, {"Picture/Welcome.png"}),
        gamegen::Command({290, 3 | 1 << 4, 0, 1, 1, 0, 0, 0})};
    Play({[&](GameScene& scene) {
              Frame(scene);
              Run(fillMask);
              Run(maskedBanner);
              Frame(scene);
              EXPECT_GT(Pixel(300, 104) >> 8 & 255, 100u) << std::hex << Pixel(300, 104);  // hidden: the grass
          },
          [&](GameScene& scene) {
              Frame(scene);
              Run(maskedBanner);
              Frame(scene);
              EXPECT_EQ(Pixel(300, 104), 0x802030u) << std::hex << Pixel(300, 104);  // the banner's red
          }});
}

// A pass of the reset loop moves the progress image on step by step: the
// length of the bar on each screen the player is shown, in order.
TEST_F(ResetPassGame, APassShowsEveryLoadingStep) {
    UseGreenProgressBar();
    static std::vector<int> shown;
    shown.clear();
    ShellGraphics.flip = [] {
        int length = 0;
        while (length < 640 && Pixel(length, 310) == 0x00FF00) ++length;
        shown.push_back(length);
        return VoDov::FlipScreen();
    };
    Play({[](GameScene&) {}});
    // The first pass starts where the start-up's fade-in ended; past 100 the
    // bar stays full.
    EXPECT_EQ(shown, (std::vector<int>{20, 30, 33, 37, 40, 45, 50, 55, 63, 67, 71, 77, 80, 85, 90, 100, 100, 100,
                                       100, 100}));
}

// What the player sees on F12: the screen goes black at once, the loading
// screen fades in from black (the sample fades in only) and fills its bar,
// and the first frame of the new game shows the start map whole, with no
// fade: the first frame's move to the start map carries no transition.
TEST_F(ResetPassGame, F12ShowsBlackThenTheLoadingScreenThenTheMapAtOnce) {
    static std::vector<uint32_t> flips;
    static bool recording = false;
    flips.clear();
    recording = false;
    constexpr int kX = 320, kY = 400;  // grass of the village
    ShellGraphics.flip = [] {
        if (recording) flips.push_back(Pixel(kX, kY));
        return VoDov::FlipScreen();
    };
    uint32_t map = 0, black = 1, first = 0;
    const auto pressF12 = [&](GameScene& scene) {
        for (int i = 0; i < 5; ++i) Frame(scene);
        map = Pixel(kX, kY);
        CurrentInput.FunctionPressed[12] = 1;
        HandleSystemKeys();
        CurrentInput.FunctionPressed[12] = 0;
        black = Pixel(kX, kY);
        recording = true;
    };
    const auto play = [&](GameScene& scene) {
        recording = false;
        Frame(scene);
        first = Pixel(kX, kY);
    };
    Play({pressF12, play});
    EXPECT_GT(map >> 8 & 255, 100u) << std::hex << map;  // the grass
    EXPECT_EQ(black, 0u) << std::hex << black;
    ASSERT_GE(flips.size(), 6u);
    EXPECT_EQ(flips.front(), 0u) << "the loading screen starts from black";
    EXPECT_NE(flips.back(), map) << "the loading screen stays up to the end of the pass";
    EXPECT_EQ(first, map) << std::hex << first << " " << map;
}

// F12 takes the player back to the title; once the new game runs, the game
// window's title bar shows the plain title again (in test play the
// information line), not the loading text of the pass.
TEST_F(ResetPassGame, TheWindowTitleComesBackAfterF12) {
    const Platform::HWND window = OpenGameWindow();
    ASSERT_NE(window, nullptr);
    const auto titleBar = [window] { return TitleBar(window); };
    for (bool testPlay : {false, true}) {
        SCOPED_TRACE(testPlay);
        std::u16string loading, shown;
        const auto pressF12 = [&](GameScene& scene) {
            for (int i = 0; i < 5; ++i) Frame(scene);
            CurrentInput.FunctionPressed[12] = 1;
            HandleSystemKeys();
            CurrentInput.FunctionPressed[12] = 0;
            ASSERT_EQ(GameSystemState.sceneState, 0);
        };
        const auto play = [&](GameScene& scene) {
            loading = titleBar();
            for (int i = 0; i < 5; ++i) Frame(scene);
            shown = titleBar();
        };
        TestPlayFlag = testPlay;
        WindowTitleMode = -10;  // as the program starts
        Play({pressF12, play});
        EXPECT_NE(loading.find(u"起動中です"), std::u16string::npos) << WideToUtf8(loading);
        if (testPlay)
            EXPECT_EQ(shown.rfind(u"FPS[", 0), 0u) << WideToUtf8(shown);
        else
            EXPECT_EQ(shown, u"サンプルゲーム") << WideToUtf8(shown);
    }
    VoDov::WinData.MainWindow = nullptr;
    VoDov::WinData.Active = 0;
    Platform::DestroyWindow(window);
}

// A return to the title starts the new game on a fresh map: the zoom of the
// last game is gone, and an always-running common event starts again from
// its first line instead of going on with the last game's wait.
TEST_F(ResetPassGame, ANewGameStartsOnAFreshMap) {
    CommonEvent& counter = game_.AddCommonEvent(
        "Counter", {gamegen::Command({121, 2000003, 1, 0, 0x100}), gamegen::Command({180, 600})});
    counter.startByte = 0x23;  // parallel, always
    // Every fourth pixel of the screen.
    const auto picture = [] {
        std::vector<uint32_t> p;
        for (int y = 0; y < 480; y += 4)
            for (int x = 0; x < 640; x += 4) p.push_back(Pixel(x, y));
        return p;
    };
    const auto differing = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.size(); ++i) n += Distance(a[i], b[i]) > 8;
        return n;
    };
    static std::vector<uint32_t> start, zoomed;
    start.clear(), zoomed.clear();
    const auto zoomIn = [&](GameScene& scene) {
        for (int i = 0; i < 5; ++i) Frame(scene);
        ASSERT_EQ(CurrentMap.mapId, 0);
        EXPECT_EQ(GameVariables->GetVariable(2000003), 1);
        start = picture();
        Run({gamegen::Command({290, 2, 0, 0, 0, 160, 120, 200})});
        for (int i = 0; i < 5; ++i) Frame(scene);
        zoomed = picture();
    };
    const auto newGame = [&](GameScene& scene) {
        for (int i = 0; i < 5; ++i) Frame(scene);
        ASSERT_EQ(CurrentMap.mapId, 0);
        EXPECT_EQ(GameVariables->GetVariable(2000003), 1);
        const std::vector<uint32_t> now = picture();
        EXPECT_LT(differing(now, start), now.size() / 50);
        EXPECT_GT(differing(now, zoomed), now.size() / 5);
    };
    Play({zoomIn, newGame});
    ASSERT_FALSE(start.empty());
    ASSERT_GT(differing(start, zoomed), start.size() / 5);  // the zoom showed
}

// Zoomed out to half size, the map shows twice its rows: a character that
// stands below the screen's own rows is drawn there with them.
TEST_F(ResetPassGame, AMapZoomedOutDrawsTheCharactersOfTheRowsItBringsIn) {
    MapData& map = game_.maps[0].second;
    map.header.height = 30;
    for (size_t layer = 0; layer < map.layers.size(); ++layer)
        for (auto& column : map.layers[layer]) column.resize(30, layer == 0 ? 1 : kEmptyTile);
    MapEventData& villager = map.events[0];
    villager.y = 24;
    villager.pages[0].route.moveType = 0;
    villager.pages[0].graphicName = "CharaChip/Magenta.png";
    std::vector<uint8_t> magenta;
    for (int i = 0; i < 96 * 128; ++i) magenta.insert(magenta.end(), {0xFF, 0x00, 0xFF});
    game_.images.push_back({"CharaChip/Magenta.png", 96, 128, magenta});
    const auto magentaPixels = [] {
        int n = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) n += (Pixel(x, y) & 0xFFFFFF) == 0xFF00FF;
        return n;
    };
    Play({[&](GameScene& scene) {
        for (int i = 0; i < 3; ++i) Frame(scene);
        EXPECT_EQ(magentaPixels(), 0);  // row 24 lies below the screen
        Run({gamegen::Command({290, 2, 0, 0, 0, 0, 0, 50})});
        for (int i = 0; i < 3; ++i) Frame(scene);
        EXPECT_GT(magentaPixels(), 100);
    }});
}

}  // namespace

#include <cmath>
#include <thread>

#include "Source/Library/Main/DxSound.h"
#include "Source/Platform/AudioOut.h"
#include "game/screen/SoundManager.h"

namespace {

// A WAV file of one second of a constant 16-bit level, mono, 44100 Hz.
std::vector<uint8_t> ConstantWave(int16_t level) {
    const uint32_t samples = 44100, bytes = samples * 2;
    std::vector<uint8_t> w;
    auto u32 = [&w](uint32_t v) {
        for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&w](uint16_t v) { w.push_back(static_cast<uint8_t>(v)), w.push_back(static_cast<uint8_t>(v >> 8)); };
    w.insert(w.end(), {'R', 'I', 'F', 'F'});
    u32(36 + bytes);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16), u16(1), u16(1), u32(44100), u32(88200), u16(2), u16(16);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    u32(bytes);
    for (uint32_t i = 0; i < samples; ++i) u16(static_cast<uint16_t>(level));
    return w;
}

// An old game (editor version 210 or earlier) asks for a sound at its full
// volume with level 100 of 255 (its sound manager does not scale the
// percentage up as newer games' does). On the volume curve of its time that
// is about -4 dB; on the newer one it would be -20 dB, far too quiet.
TEST(StartupSettings, OldGamesPlayTheirSoundsOnTheirOwnVolumeCurve) {
    ASSERT_EQ(VoDov::InitializeSoundConverters(), 0);
    static const Platform::TestAudioDeviceConfig device;
    Platform::SetTestAudioDevice(&device);
    ASSERT_EQ(VoDov::StartSoundSystem(), 0);
    const std::vector<uint8_t> wave = ConstantWave(16384);  // a level of 0.5
    const struct {
        int16_t version;
        double decibels;
    } cases[] = {{210, 10 * std::log10(100 / 255.0)}, {211, 50 * std::log10(100 / 255.0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        ConstructBasicDataDefaults();
        GameBasicData.numberSettings[15] = c.version;
        ApplyBasicDataToLibrary();
        const int sound = VoDov::LoadSoundFromImage(wave.data(), static_cast<int>(wave.size()), 1, -1);
        ASSERT_NE(sound, -1);
        ASSERT_EQ(VoDov::SetSoundVolume255(100, sound), 0);
        std::vector<float> frames(2 * 441);
        Platform::TestAudioDevicePull(frames.data(), 441);  // what was written before
        ASSERT_EQ(VoDov::PlaySoundHandle(sound, VoDov::SOUND_PLAY_LOOP, 1), 0);
        // The level of the left channel once the sound plays steadily: the
        // pull after the first that carries any of it.
        float heard = 0.0f;
        for (int tries = 0, heardPulls = 0; tries < 400 && heardPulls < 2; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const int got = Platform::TestAudioDevicePull(frames.data(), 441);
            float most = 0.0f;
            for (int f = 0; f < got; ++f) most = std::max(most, frames[2 * static_cast<size_t>(f)]);
            if (most > 0.0f && ++heardPulls == 2) heard = most;
        }
        ASSERT_GT(heard, 0.0f);
        EXPECT_NEAR(20 * std::log10(heard / 0.5), c.decibels, 0.3);
        VoDov::DeleteSoundHandle(sound);
    }
    VoDov::SetSoundVolumeCurve(0);
    EXPECT_EQ(VoDov::StopSoundSystem(), 0);
    Platform::SetTestAudioDevice(nullptr);
    EXPECT_EQ(VoDov::TerminateSoundConverters(), 0);
}

// A return to the title silences the last game's music as soon as the
// loading screen has read the common events: it no longer plays while the
// databases, fonts and icons load, and one step later its sound is gone.
TEST_F(ResetPassGame, TheMusicStopsBeforeTheDatabasesLoad) {
    ASSERT_EQ(VoDov::InitializeSoundConverters(), 0);
    static const Platform::TestAudioDeviceConfig device;
    Platform::SetTestAudioDevice(&device);
    ASSERT_EQ(VoDov::StartSoundSystem(), 0);
    UseGreenProgressBar();
    static int music;
    // Per loading step of the second pass: whether the music plays.
    static std::map<int, int> playing;
    music = -1;
    playing.clear();
    Play({[](GameScene& scene) {
              for (int i = 0; i < 5; ++i) Frame(scene);
              music = GameSoundManager.currentBgm;
              ASSERT_EQ(VoDov::IsSoundPlaying(music), 1);  // the village's music
              ShellGraphics.flip = [] {
                  int length = 0;
                  while (length < 640 && Pixel(length, 310) == 0x00FF00) ++length;
                  if (!playing.count(length)) playing[length] = VoDov::IsSoundPlaying(music);
                  return VoDov::FlipScreen();
              };
          },
          [](GameScene&) {}});
    VoDov::DeleteAllSoundHandles();
    EXPECT_EQ(VoDov::StopSoundSystem(), 0);
    Platform::SetTestAudioDevice(nullptr);
    EXPECT_EQ(VoDov::TerminateSoundConverters(), 0);
    EXPECT_EQ(playing[40], 1);
    EXPECT_EQ(playing[45], 0);
    EXPECT_EQ(playing[50], -1);  // no such sound any more
}

// A failed library start tells the player to end the other running copy
// only when that copy is the reason; a window that could not be made shows
// the window system's reason in its own box; any other reason shows that the
// start failed with the library's own reason, in the player's language.
std::vector<std::u16string> shownBoxes;
int NotingBox(const char16_t* text, const char16_t*, Platform::UINT) {
    shownBoxes.emplace_back(text);
    return Platform::IDOK;
}

TEST(StartupSettings, TheAdviceToEndTheOtherCopyFollowsOnlyASecondCopy) {
    struct Case {
        int32_t code;
        const char16_t* reason;
        int32_t language;
        const char16_t* box;  // the whole box; null: checked by its marks
        bool advice;
        bool windowBox;
    } cases[] = {
        {kSecondCopyErrorCode, u"二重起動されています、ソフトを終了します\n", 0, nullptr, true, false},
        {kWindowCreationErrorCode, u"ウインドウの作成に失敗しました\n", 0, nullptr, false, true},
        {0x1020004, u"画面モードの変更に失敗しました\n", 0, u"起動に失敗しました。\r\n\r\n画面モードの変更に失敗しました", false,
         false},
        {0x1010004, u"非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n", 1,
         u"Startup failed.\r\n\r\n非同期読み込み処理を行うスレッドの立ち上げに失敗しました", false, false},
        {0, nullptr, 0, u"起動に失敗しました。", false, false},  // a cause that left no reason
    };
    const int32_t language = MessageLanguage;
    Platform::SetMessageBoxHandler(NotingBox);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        MessageLanguage = c.language;
        shownBoxes.clear();
        VoDov::SetLastErrorText(c.code, c.reason);
        ReportLibraryStartFailure();
        ASSERT_EQ(shownBoxes.size(), 1u);
        if (c.box != nullptr) {
            EXPECT_EQ(shownBoxes[0], c.box);
        }
        EXPECT_EQ(shownBoxes[0].find(u"Ctrl+Alt+Del") != std::u16string::npos, c.advice);
        EXPECT_EQ(shownBoxes[0].find(u"Game.exe") != std::u16string::npos, c.advice);
        EXPECT_EQ(shownBoxes[0].rfind(u"ウインドウの作成に失敗しました: ", 0) == 0, c.windowBox);
    }
    Platform::SetMessageBoxHandler(nullptr);
    MessageLanguage = language;
    VoDov::SetLastErrorText(0, nullptr);
}

TEST(ArchivePreload, SizeRule) {
    constexpr int64_t MiB = 1024 * 1024;
    constexpr uint64_t plenty = 3145728000ull;
    struct Case {
        int64_t size;
        uint64_t budget;
        bool preloaded;
    };
    const Case cases[] = {
        {MiB, plenty, true},
        {0, plenty, false},
        {-1, plenty, false},                  // size unknown
        {128 * MiB, plenty, false},           // exactly 128 MiB
        {128 * MiB - 1, plenty, true},
        {5 * MiB, 5 * MiB, false},            // the size equals the budget
        {5 * MiB, 5 * MiB + 1, true},
        {3 * 1024 * MiB, plenty, false},      // negative as a 32-bit size
        {(int64_t{1} << 32) + MiB, plenty, false},  // 1 MiB as a 32-bit size
    };
    for (const Case& c : cases) EXPECT_EQ(ArchiveFitsPreload(c.size, c.budget), c.preloaded) << c.size;
}

}  // namespace

#include "Source/Platform/Font.h"

namespace {

TEST(PrivateFonts, AddAndRemoveForThisProcess) {
    const fs::path source = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!fs::exists(source)) GTEST_SKIP() << "no font file to add";
    fs::path folder = fs::path(VODOV_TEST_BINARY_DIR) / "private_fonts";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(source, folder / "Custom.ttf");
    std::ofstream(folder / "Broken.ttf") << "not a font";
    fs::path previous = fs::current_path();
    fs::current_path(folder);
    EXPECT_EQ(Platform::AddFontResourceExW(u"Broken.ttf", Platform::FR_PRIVATE, nullptr), 0);
    EXPECT_EQ(Platform::AddFontResourceExW(u"Missing.ttf", Platform::FR_PRIVATE, nullptr), 0);
    EXPECT_EQ(Platform::AddFontResourceExW(u"custom.TTF", Platform::FR_PRIVATE, nullptr), 1);
    EXPECT_NE(Platform::RemoveFontResourceExW(u"Custom.ttf", Platform::FR_PRIVATE, nullptr), 0);
    EXPECT_EQ(Platform::RemoveFontResourceExW(u"Custom.ttf", Platform::FR_PRIVATE, nullptr), 0);
    EXPECT_EQ(Platform::RemoveFontResourceExW(u"Broken.ttf", Platform::FR_PRIVATE, nullptr), 0);
    fs::current_path(previous);
}

// A font is opened like any game file: a link to a font elsewhere is
// refused, and so, at once, is a FIFO named like a font.
TEST(PrivateFonts, LinksAndPipesAreRefused) {
    const fs::path source = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!fs::exists(source)) GTEST_SKIP() << "no font file to add";
    const fs::path folder = fs::path(VODOV_TEST_BINARY_DIR) / "private_font_links";
    fs::remove_all(folder);
    fs::create_directories(folder / "Data");
    fs::create_directories(folder / "elsewhere");
    fs::copy_file(source, folder / "Data" / "Real.ttf");
    fs::copy_file(source, folder / "elsewhere" / "Other.ttf");
    fs::create_symlink(source, folder / "Link.ttf");
    fs::create_directory_symlink(folder / "elsewhere", folder / "Up");
    ASSERT_EQ(::mkfifo((folder / "Pipe.ttf").c_str(), 0600), 0);
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    const struct {
        std::u16string name;
        int added;
    } cases[] = {
        {u"Link.ttf", 0},
        {u"Up/Other.ttf", 0},
        {u"Pipe.ttf", 0},
        {(folder / "Link.ttf").u16string(), 0},
        {(folder / "Pipe.ttf").u16string(), 0},
        {u"Data\\real.TTF", 1},
        {(folder / "elsewhere" / "Other.ttf").u16string(), 1},
    };
    for (const auto& c : cases) {
        const std::string what(c.name.begin(), c.name.end());
        auto adding = std::async(std::launch::async, [&] {
            return Platform::AddFontResourceExW(c.name.c_str(), Platform::FR_PRIVATE, nullptr);
        });
        const bool waited = adding.wait_for(std::chrono::seconds(3)) != std::future_status::ready;
        // Both ends at once free an open that waits for a writer.
        const int peer = waited ? ::open((folder / "Pipe.ttf").c_str(), O_RDWR | O_NONBLOCK) : -1;
        EXPECT_EQ(adding.get(), c.added) << what;
        if (peer >= 0) ::close(peer);
        EXPECT_FALSE(waited) << what;
        if (c.added) {
            EXPECT_NE(Platform::RemoveFontResourceExW(c.name.c_str(), Platform::FR_PRIVATE, nullptr), 0) << what;
        }
    }
    fs::current_path(previous);
}

}  // namespace

#include <unistd.h>

#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxInput.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "game/base/GameIni.h"
#include "game/interpreter/Game_Variables.h"
#include "game/shell/GameIniWriter.h"
#include "game/shell/ErrorScreen.h"
#include "game/shell/Input.h"
#include "game/screen/MessageWindow.h"

namespace {

// The game played in a real window of the library, on a 1281 x 1081 desktop:
// a maximised window shows the 640 x 480 screen at twice its size, centred
// with 0.5 spare pixels left and right and 60.5 above and below.
class WindowedGame : public ResetPassGame {
protected:
    static const std::u16string& ClassName() {
        static const std::u16string name = ShellTest::WindowClassName("WindowedGameTest");
        return name;
    }
    void SetUp() override {
        ResetPassGame::SetUp();
        if (HasFatalFailure()) return;
        VoDov::EndGraphicsSystem();
        UseDisplays({Graphics2Test::MakeDisplay(1281, 1081, 32, 60, {{640, 480, 32, 60}, {1281, 1081, 32, 60}})});
        ASSERT_EQ(ShellTest::StartTestWindowSystem(ClassName()), 0);
        Start(640, 480, 32);
    }
    void TearDown() override {
        ShellTest::StopTestWindowSystem(ClassName());
        VoDov::WinData.Active = 0;
        ResetPassGame::TearDown();
    }
};

// A switch to full screen and back (system value 138) restarts the graphics
// layer; the picture on the screen, the map and the windows are loaded again
// and look as before.
TEST_F(WindowedGame, APictureStaysThroughFullScreenAndBack) {
    const std::vector<EventCommand> banner = {
        gamegen::Command({150, 0, 1, 0, 1, 1, 1, 255, 240, 96, 100, 0}, {"Picture/Welcome.png"})};
    Play({[&](GameScene& scene) {
        Frame(scene);
        Run(banner);
        Frame(scene);
        const uint32_t grass = Pixel(300, 200);
        ASSERT_EQ(Pixel(300, 104), 0x802030u) << std::hex << Pixel(300, 104);  // the banner's red
        for (int32_t mode : {2, 0}) {
            SCOPED_TRACE(mode);
            GameVariables->SetSystemValue(138, mode);
            EXPECT_EQ(VoDov::IsWindowedMode(), mode == 2 ? 0 : 1);
            EXPECT_EQ(GameVariables->GetSystemValue(138), mode);
            Frame(scene);
            EXPECT_EQ(Pixel(300, 104), 0x802030u) << std::hex << Pixel(300, 104);
            EXPECT_EQ(Pixel(300, 200), grass) << std::hex << Pixel(300, 200);
        }
    }});
}

// The game moves the pointer (system values 71 and 72) and reads the same
// point back in the next frame, in a window at twice the size (system value
// 137) and in a maximised one (138) whose picture sits 60.5 pixels down.
TEST_F(WindowedGame, APointerTheGameMovesIsReadBackAtTheSamePoint) {
    Play({[&](GameScene& scene) {
        VoDov::WinData.Active = 1;  // the game window in front
        Frame(scene);
        for (int32_t mode : {137, 138}) {
            SCOPED_TRACE(mode);
            if (mode == 137) {
                GameVariables->SetSystemValue(137, 200);
            } else {
                GameVariables->SetSystemValue(138, 1);
                VoDov::ProcessWindowMessages();
                ASSERT_EQ(GameVariables->GetSystemValue(138), 1);
            }
            EXPECT_EQ(GameVariables->GetSystemValue(137), 200);
            GameVariables->SetSystemValue(71, 100);
            GameVariables->SetSystemValue(72, 50);
            int32_t x = -1, y = -1;
            VoDov::GetMousePosition(&x, &y);
            EXPECT_EQ(x, 100);
            EXPECT_EQ(y, 50);
            UpdateInput();
            EXPECT_EQ(GameVariables->GetSystemValue(71), 100);
            EXPECT_EQ(GameVariables->GetSystemValue(72), 50);
        }
    }});
}

// A pass of the input with the given keys held, in the game window.
void InputWith(std::initializer_list<int> held) {
    RawInputReading reading;
    reading.WindowActive = true;
    for (uint32_t& pov : reading.Analog.Pov) pov = VoDov::PovCentred;
    for (int key : held) reading.Keys[key] = 1;
    UpdateInputFrom(reading);
}

constexpr int kF12 = 0x58;

// How play last went back to the title (system value 120), as the next game
// reads it: 0 from the start of the program, 2 after the return-to-title
// command, 1 after the reset key; it stays until the next return or a write.
TEST_F(ResetPassGame, TheNewGameReadsHowTheLastOneWentBackToTheTitle) {
    std::vector<int32_t> read;
    const auto note = [&read] { read.push_back(GameVariables->GetSystemValue(120)); };
    Play({[&](GameScene& scene) {
              Frame(scene);
              note();
              Run({gamegen::Command({174})});
              ASSERT_EQ(GameSystemState.sceneState, 0);
          },
          [&](GameScene& scene) {
              Frame(scene);
              note();
              InputWith({kF12});
              HandleSystemKeys();
              ASSERT_EQ(GameSystemState.sceneState, 0);
          },
          [&](GameScene& scene) {
              InputWith({});
              Frame(scene);
              note();
              Frame(scene);
              note();
              GameVariables->SetSystemValue(120, 9);
              note();
              GameVariables->SetSystemValue(120, 0);
              note();
          }});
    EXPECT_EQ(read, (std::vector<int32_t>{0, 2, 1, 1, 2, 0}));
}

// A reset key still held when the new game starts is the same press: one
// press of F12 goes back to the title once; a new press goes back again.
// Up and down held across it (down pressed last in the last game) give the
// new game no direction, as an event reads it, until one of them changes.
TEST_F(ResetPassGame, F12HeldIntoTheNewGameIsNoNewPress) {
    constexpr int kUp = 0xC8, kDown = 0xD0;
    static std::vector<int32_t> directions;
    directions.clear();
    const auto readDirection = [] {
        Run({gamegen::Command({123, 2000004, 0x0002})});  // the 8-way direction held
        directions.push_back(GameVariables->GetVariable(2000004));
    };
    Play({[&](GameScene& scene) {
              Frame(scene);
              InputWith({kUp});
              InputWith({kUp, kDown, kF12});
              readDirection();
              HandleSystemKeys();
              ASSERT_EQ(GameSystemState.sceneState, 0);
          },
          [&](GameScene& scene) {
              for (int i = 0; i < 3; ++i) {
                  InputWith({kF12, kUp, kDown});
                  HandleSystemKeys();
                  ASSERT_EQ(GameSystemState.sceneState, 1) << "held frame " << i;
                  Frame(scene);
                  if (i == 0) readDirection();  // events run from the new game's first frame on
              }
              InputWith({kF12, kDown});
              readDirection();
              InputWith({});
              HandleSystemKeys();
              InputWith({kF12});
              HandleSystemKeys();
              EXPECT_EQ(GameSystemState.sceneState, 0);
          },
          [](GameScene&) {}});
    EXPECT_EQ(directions, (std::vector<int32_t>{2, 0, 2}));
}

// The sample game played by the player's keys, frame by frame as the frame
// loop takes them, with the waits for a key that stop the frames: the
// screenshot notice and the error band. While a test looks at a wait the
// library counts as started, so that the band is drawn and waits (the sound
// errors of a game without a sound system only show in the error log).
class KeyWaits : public ResetPassGame {
protected:
    static constexpr int kEscape = 0x01, kReturn = 0x1C, kScrollLock = 0x46, kDown = 0xD0;

    void SetUp() override {
        ResetPassGame::SetUp();
        game_ = gamegen::SampleGame();
        SystemKeyCalls calls{};
        calls.windowActive = [] { return true; };
        calls.present = [] {};
        // The player presses the key that ends the notice: it is down when
        // the wait returns.
        calls.waitForKey = [] { ++noticesEnded; };
        SetSystemKeyCalls(&calls);
        noticesEnded = 0;
    }
    void TearDown() override {
        SetErrorScreenInputPoll(nullptr);
        SetSystemKeyCalls(nullptr);
        VoDov::LibraryStarted = 0;
        ResetPassGame::TearDown();
    }
    // One frame: the keys down, the frame, the system keys.
    static void PlayFrame(GameScene& scene, std::initializer_list<int> held) {
        InputWith(held);
        Frame(scene);
        HandleSystemKeys();
    }
    // Frames with the keys down until `done` holds (at most `most` frames).
    static bool PlayUntil(GameScene& scene, std::initializer_list<int> held, const std::function<bool()>& done,
                          int most = 600) {
        for (int i = 0; i < most && !done(); ++i) PlayFrame(scene, held);
        return done();
    }
    // A choice (the title's, the menu) is open.
    static bool MenuShown() { return GameChoiceWindow.open && GameChoiceWindow.visible; }
    // A key pressed for a frame and let go for a frame.
    static void Tap(GameScene& scene, int key) {
        PlayFrame(scene, {key});
        PlayFrame(scene, {});
    }
    // From the title: a new game, its welcome closed, the player on the map.
    static void StartNewGame(GameScene& scene) {
        ASSERT_TRUE(PlayUntil(scene, {}, MenuShown));
        PlayUntil(scene, {}, [] { return false; }, 60);  // the choices shown whole
        Tap(scene, kReturn);
        for (int i = 0; i < 20 && GameVariables->GetVariable(2000001) == 0; ++i) {
            PlayUntil(scene, {}, [] { return GameMessageWindow.open && GameMessageWindow.pauseSignVisible; }, 200);
            Tap(scene, kReturn);
        }
        ASSERT_EQ(GameVariables->GetVariable(2000001), 1);
        PlayUntil(scene, {}, [] { return false; }, 20);
    }
    static bool SaveWritten() { return fs::exists("Save/SaveData01.sav"); }

    static inline int noticesEnded = 0;
};

// The band of an error is on the screen: the box in the colour of red 0,
// green 50, blue 0 nearly opaque, below its three lines.
bool ErrorBandShown() {
    const uint32_t colour = Graphics2Test::PixelAt(VoDov::SoftwareScreens.main, 600, 282);
    const int r = colour >> 16 & 0xFF, g = colour >> 8 & 0xFF, b = colour & 0xFF;
    return r < 20 && b < 20 && g >= 40 && g <= 70;
}

// The key that ends a wait for the player only ends the wait. After Scroll
// Lock the game shows its notice of the screenshot and waits; the press
// that ends the notice is not a press in the game: Escape on the map opens
// no menu, Return with the menu open chooses nothing (no save is written).
// A screenshot that cannot be written shows the error band instead, which
// Return ends alike. Each row then lets go, waits, and presses Return: a menu
// that had opened would take it as "セーブ" and write the save.
TEST_F(KeyWaits, TheKeyThatEndsANoticeDoesNotActInTheGame) {
    static const struct {
        const char* name;
        bool menuOpen;   // the menu is open when the screenshot is taken
        bool shotFails;  // the screenshot cannot be written: the band
        int key;         // the key that ends the wait
    } rows[] = {
        {"Escape on the map", false, false, kEscape},
        {"Return with a choice open", true, false, kReturn},
        {"Return on the failure band", true, true, kReturn},
    };
    static int endingKey = 0, bandPolls = 0;
    // The band: the player presses the key after its first look and holds it.
    SetErrorScreenInputPoll([] {
        if (++bandPolls == 1) InputWith({});
        else InputWith({endingKey});
    });
    std::vector<Routine> routines;
    for (const auto& row : rows) {
        routines.push_back([&row](GameScene& scene) {
            SCOPED_TRACE(row.name);
            fs::remove_all("Save");
            endingKey = row.key;
            bandPolls = noticesEnded = 0;
            StartNewGame(scene);
            if (::testing::Test::HasFatalFailure()) return;
            if (row.menuOpen) {
                Tap(scene, kEscape);
                ASSERT_TRUE(PlayUntil(scene, {}, MenuShown));
                PlayUntil(scene, {}, [] { return false; }, 10);
            }
            const std::string folder = GameFolder;
            const fs::path gone = fs::path(folder) / "gone";
            if (row.shotFails) {
                fs::create_directory(gone);
                SetGameFolderRoot(gone.string() + "/");
                fs::remove(gone);
            }
            VoDov::LibraryStarted = 1;
            PlayFrame(scene, {kScrollLock});
            VoDov::LibraryStarted = 0;
            SetGameFolderRoot(folder);
            EXPECT_EQ(noticesEnded, row.shotFails ? 0 : 1);
            EXPECT_EQ(bandPolls > 0, row.shotFails);
            // The key that ended the wait, held for a few frames, let go.
            for (int i = 0; i < 5; ++i) PlayFrame(scene, {row.key});
            PlayUntil(scene, {}, [] { return false; }, 30);
            EXPECT_FALSE(SaveWritten()) << "the key that ended the wait chose in the game";
            // A new press of Return: the menu chooses "セーブ" only where it was open.
            Tap(scene, kReturn);
            PlayUntil(scene, {}, [] { return false; }, 30);
            EXPECT_EQ(SaveWritten(), row.menuOpen) << "whether the menu was open";
        });
    }
    Play(routines);
}

// The reverse: the decide key that chose "つづきから" loads another game's
// save (here one whose check sum does not match), which is set aside with the
// error band. The key held on for 2, 6, 12 or 20 frames is the press that
// chose, not the answer to the band: the band is on the screen after the key
// is let go, and a new press ends it. (The band comes up in the second frame
// of the press: a key held 20 frames is held through the eleven passes after
// which a held key would answer.)
TEST_F(KeyWaits, TheDecideKeyHeldFromTheTitleDoesNotEndTheSaveErrorBand) {
    static int heldFor = 0;
    static bool checkedAfterRelease = false, shownAfterRelease = false, answered = false;
    SetErrorScreenInputPoll([] {
        if (heldFor > 0) {
            --heldFor;
            InputWith({kReturn});
        } else if (!checkedAfterRelease) {
            InputWith({});
            checkedAfterRelease = true;
            shownAfterRelease = ErrorBandShown();
        } else {
            // A new press answers the band.
            answered = true;
            InputWith({kReturn});
        }
    });
    static const int frames[] = {2, 6, 12, 20};
    std::vector<Routine> routines;
    for (const int& held : frames) {
        routines.push_back([&held](GameScene& scene) {
            SCOPED_TRACE(held);
            heldFor = held;
            checkedAfterRelease = shownAfterRelease = answered = false;
            fs::remove_all("Save");
            ASSERT_TRUE(GameSaveManager.WriteSaveFile(1, true, "Save/SaveData"));
            {
                std::fstream file("Save/SaveData01.sav", std::ios::in | std::ios::out | std::ios::binary);
                file.seekg(2);
                const char byte = static_cast<char>(file.get() ^ 1);
                file.seekp(2);
                file.put(byte);
            }
            ASSERT_TRUE(PlayUntil(scene, {}, MenuShown));
            PlayUntil(scene, {}, [] { return false; }, 60);  // the choices shown whole
            Tap(scene, kDown);
            PlayUntil(scene, {}, [] { return false; }, 5);
            // Return pressed and held: the frames it is held go on in the
            // band's wait once the load shows it.
            VoDov::LibraryStarted = 1;
            for (int i = 0; i < 60 && !answered; ++i) {
                if (heldFor > 0) {
                    --heldFor;
                    PlayFrame(scene, {kReturn});
                } else {
                    PlayFrame(scene, {});
                }
            }
            VoDov::LibraryStarted = 0;
            EXPECT_TRUE(answered) << "the band ended before the key was let go";
            EXPECT_TRUE(shownAfterRelease);
            EXPECT_FALSE(fs::exists("Save/SaveData01.sav")) << "the save was not set aside";
        });
    }
    Play(routines);
}

// A wait that a parallel event raises in the middle of a frame, while the
// main interpreter's choice or message waits for the player: the error band
// (a picture whose file is missing) or the debug text's box. The Return that
// answers it (on the band's second look; the box closes with it down) acts
// nowhere in the game: not on the choice or the message, which read the
// record later in the same frame, nor on a parallel event after the one that
// raised it, which waits for the decide key; held on for a few frames and let
// go, it still does nothing. A new press then chooses the first choice or
// closes the message (both put 1 into variable 11) and the waiting event
// takes it (10 into variable 12).
TEST_F(KeyWaits, TheKeyThatEndsAWaitRaisedMidFrameDoesNotActInTheGame) {
    const auto troubleWhen = [this](const char* name, int32_t value, EventCommand trouble) {
        CommonEvent& event =
            game_.AddCommonEvent(name, {trouble, gamegen::Command({121, 2000010, 0, 0, 0x0C}), gamegen::Command({0})});
        event.startByte = 0x22;  // parallel, while variable 10 == value
        event.conditionVariable = 2000010;
        event.conditionValue = value;
    };
    troubleWhen("Band", 1, gamegen::Command({150, 0, 7, 0, 1, 1, 1, 255, 0, 0, 100, 0}, {"Picture/Missing.png"}));
    troubleWhen("Box", 2, gamegen::Command({106}, {"MessageBox:Hello"}));
    game_.AddCommonEvent("WaitsForDecide", {gamegen::Command({123, 2000012, 0x10 | 0x80}), gamegen::Command({0})})
        .startByte = 0x03;  // parallel always
    static const struct {
        const char* name;
        int32_t trouble;  // 1 the band, 2 the box
        bool choice;      // a choice waits, else a message
    } rows[] = {
        {"the band over a choice", 1, true},
        {"the band over a message", 1, false},
        {"the debug text's box over a choice", 2, true},
    };
    static int bandPolls = 0;
    SetErrorScreenInputPoll([] {
        if (++bandPolls == 1) InputWith({});
        else InputWith({kReturn});
    });
    const std::vector<EventCommand> choice = CommandListBuilder()
                                                 .Branch({102, 2 | 1 << 4}, {"はい", "いいえ"})
                                                 .Case(2)
                                                 .Add({121, 2000011, 1, 0, 0x0C})
                                                 .Case(3)
                                                 .Add({121, 2000011, 2, 0, 0x0C})
                                                 .EndBranch()
                                                 .Build();
    const std::vector<EventCommand> message =
        CommandListBuilder().Add({101}, {"お知らせ"}).Add({121, 2000011, 1, 0, 0x0C}).Build();
    std::vector<Routine> routines;
    for (const auto& row : rows) {
        routines.push_back([&row, &choice, &message](GameScene& scene) {
            SCOPED_TRACE(row.name);
            StartNewGame(scene);
            if (::testing::Test::HasFatalFailure()) return;
            const auto waiting = [&row] {
                return row.choice ? MenuShown() : GameMessageWindow.open && GameMessageWindow.pauseSignVisible;
            };
            Run(row.choice ? choice : message);
            ASSERT_TRUE(PlayUntil(scene, {}, waiting, 200));
            PlayUntil(scene, {}, [] { return false; }, 60);  // shown whole
            GameVariables->SetVariable(2000012, 0);
            GameVariables->SetVariable(2000010, row.trouble);
            CurrentMap.refreshFlag = true;
            bandPolls = 0;
            VoDov::LibraryStarted = 1;
            PlayFrame(scene, {});
            VoDov::LibraryStarted = 0;
            EXPECT_EQ(bandPolls > 0, row.trouble == 1);
            EXPECT_EQ(GameVariables->GetVariable(2000010), 0) << "the trouble did not run";
            for (int i = 0; i < 5; ++i) PlayFrame(scene, {kReturn});
            PlayUntil(scene, {}, [] { return false; }, 10);
            EXPECT_TRUE(waiting()) << "the answer acted on the window";
            EXPECT_EQ(GameVariables->GetVariable(2000011), 0) << "the answer chose";
            EXPECT_EQ(GameVariables->GetVariable(2000012), 0) << "the waiting event took the answer";
            Tap(scene, kReturn);
            PlayUntil(scene, {}, [] { return false; }, 10);
            EXPECT_EQ(GameVariables->GetVariable(2000011), 1) << "a new press";
            EXPECT_EQ(GameVariables->GetVariable(2000012), 10) << "a new press";
        });
    }
    Play(routines);
}

// From the basic data's smooth-scaling byte on, the loading screen is drawn
// with the game's sampling: linear for a smooth game, nearest otherwise. The
// bar's length tells each flip's loading step.
TEST_F(ResetPassGame, TheLoadingScreenSamplesAsTheGameDoes) {
    UseGreenProgressBar();
    static std::vector<std::pair<int, int>> shown;  // bar length, sampling mode
    for (int8_t smooth : {1, 0}) {
        SCOPED_TRACE(int(smooth));
        game_.basic.settingBytes[18] = smooth;
        shown.clear();
        Play({[](GameScene& scene) {
                  Frame(scene);
                  ShellGraphics.flip = [] {
                      int length = 0;
                      while (length < 640 && Pixel(length, 310) == 0x00FF00) ++length;
                      shown.emplace_back(length, VoDov::GraphicsDrawState.samplingMode);
                      return VoDov::FlipScreen();
                  };
              },
              [](GameScene&) {}});
        ShellGraphics = DefaultShellGraphics();
        int fromThirty = 0;
        for (const auto& [length, mode] : shown) {
            if (length < 30) continue;
            ++fromThirty;
            EXPECT_EQ(mode, smooth) << "at " << length;
        }
        EXPECT_GE(fromThirty, 10);
    }
}

// In a smoothly scaling game a picture is drawn filtered (no point sampling
// of its own) until the game asks for sharp pictures (system value 123);
// the next game starts without that request.
TEST_F(ResetPassGame, PicturesAreSharpOnlyOnceTheGameAsksForIt) {
    game_.basic.settingBytes[18] = 1;
    const auto show = [](int32_t number) {
        Run({gamegen::Command({150, 0, number, 0, 1, 1, 1, 255, 240, 96, 100, 0}, {"Picture/Welcome.png"})});
        const PictureRecord* shown = GamePictures.Find(number);
        return shown != nullptr ? shown->pointSampling : -1;
    };
    std::vector<int32_t> sharp;
    Play({[&](GameScene& scene) {
              Frame(scene);
              sharp.push_back(show(1));
              GameVariables->SetSystemValue(123, 1);
              sharp.push_back(show(2));
              sharp.push_back(GamePictures.Find(1)->pointSampling);
          },
          [&](GameScene& scene) {
              Frame(scene);
              sharp.push_back(show(1));
          }});
    EXPECT_EQ(sharp, (std::vector<int32_t>{0, 1, 0, 0}));
}

// A new window title from the game (system string 60) is the caption from
// the next frame on, also while the plain title is shown already.
TEST_F(ResetPassGame, ANewTitleStringIsShownAtTheNextFrame) {
    const Platform::HWND window = OpenGameWindow();
    ASSERT_NE(window, nullptr);
    const auto titleBar = [window] { return TitleBar(window); };
    std::u16string before, after;
    int32_t mode = -1;
    WindowTitleMode = -10;  // as the program starts
    Play({[&](GameScene& scene) {
        for (int i = 0; i < 3; ++i) Frame(scene);
        before = titleBar();
        mode = WindowTitleMode;
        GameVariables->SetSystemString(60, "Chapter 2");
        Frame(scene);
        after = titleBar();
    }});
    WindowTitleText.clear();
    WindowTitleRefresh = false;
    VoDov::WinData.MainWindow = nullptr;
    VoDov::WinData.Active = 0;
    Platform::DestroyWindow(window);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(before, u"サンプルゲーム") << WideToUtf8(before);
    EXPECT_EQ(after, u"Chapter 2") << WideToUtf8(after);
}

// The game's own switches of the window (system value 138) are what the
// full-screen key and the settings written back at the end go by: F11 after
// full screen brings the window back, F11 after a maximise restores it, and
// Game.ini keeps the mode the game left.
TEST_F(WindowedGame, TheFullScreenKeyAndGameIniFollowTheGamesSwitch) {
    const std::string previousProgramFolder = ProgramFolder;
    ProgramFolder = GameFolder;
    std::string written;
    const auto pressF11 = [] {
        CurrentInput.FunctionPressed[11] = 1;
        HandleSystemKeys();
        CurrentInput.FunctionPressed[11] = 0;
        VoDov::ProcessWindowMessages();
    };
    Play({[&](GameScene& scene) {
        VoDov::WinData.Active = 1;
        Frame(scene);
        GameVariables->SetSystemValue(138, 2);
        ASSERT_EQ(VoDov::IsWindowedMode(), 0);
        ASSERT_TRUE(WriteGameIni(0, 0));
        std::ifstream in(GameFolder + "Game.ini", std::ios::binary);
        std::getline(in, written, '\0');
        pressF11();
        EXPECT_EQ(VoDov::IsWindowedMode(), 1);
        EXPECT_EQ(GameVariables->GetSystemValue(138), 0);
        Frame(scene);

        GameVariables->SetSystemValue(138, 1);
        VoDov::ProcessWindowMessages();
        ASSERT_EQ(GameVariables->GetSystemValue(138), 1);
        pressF11();
        EXPECT_EQ(GameVariables->GetSystemValue(138), 0);
        Platform::RECT client{};
        Platform::GetClientRect(VoDov::GetOutputWindowHandle(), &client);
        EXPECT_EQ(client.right - client.left, 640);
        EXPECT_EQ(client.bottom - client.top, 480);
    }});
    ProgramFolder = previousProgramFolder;
    WindowModeFlag = 1;
    WindowMaximisedFlag = 0;
    EXPECT_NE(written.find("WindowModeFlag=0\r\n"), std::string::npos) << written;
}

// A window scale written while the window is maximised (system value 137)
// makes it a normal window again at that scale.
TEST_F(WindowedGame, AScaleWrittenToAMaximisedWindowRestoresIt) {
    Play({[&](GameScene& scene) {
        VoDov::WinData.Active = 1;
        Frame(scene);
        GameVariables->SetSystemValue(138, 1);
        VoDov::ProcessWindowMessages();
        ASSERT_EQ(GameVariables->GetSystemValue(138), 1);
        Platform::RECT client{};
        Platform::GetClientRect(VoDov::GetOutputWindowHandle(), &client);
        ASSERT_GT(client.right - client.left, 640);
        GameVariables->SetSystemValue(137, 100);
        VoDov::ProcessWindowMessages();
        EXPECT_EQ(GameVariables->GetSystemValue(138), 0);
        EXPECT_EQ(GameVariables->GetSystemValue(137), 100);
        Platform::GetClientRect(VoDov::GetOutputWindowHandle(), &client);
        EXPECT_EQ(client.right - client.left, 640);
        EXPECT_EQ(client.bottom - client.top, 480);
        // The full-screen key sees a normal window: it maximises it.
        CurrentInput.FunctionPressed[11] = 1;
        HandleSystemKeys();
        CurrentInput.FunctionPressed[11] = 0;
        VoDov::ProcessWindowMessages();
        EXPECT_EQ(GameVariables->GetSystemValue(138), 1);
    }});
    WindowMaximisedFlag = 0;
}

// A generated game of another shape, started as the program starts one: the
// start-up reads the basic data from the game's Game.dat and sets the screen
// up from it before the graphics start. Everything the tests check comes from
// that data, through the input pass and the values an event reads.
class ShapedGame : public ResetPassGame {
protected:
    void SetUp() override {
        ResetPassGame::SetUp();
        // A window an earlier test closed leaves the library's quit mark,
        // which would end the scene loop at once.
        VoDov::WinData.QuitFlag = 0;
        VoDov::ClearLibraryEndRequest();
    }
    void TearDown() override {
        ResetPassGame::TearDown();
        // The next test starts from the sample's own shape.
        gamegen::GameDescription sample = gamegen::SampleGame();
        GameBasicData = sample.basic;
        ApplyBasicDataToScreen(32);
        VoDov::SetMouseCursorVisible(1);
    }
    void StartShaped(const gamegen::ScreenShape& shape) {
        gamegen::SetScreenShape(game_, shape);
        ASSERT_TRUE(game_.Write(DataFolderPath));
        ASSERT_TRUE(LoadBasicData(DataFolderPath + "BasicData/Game.dat", true));
        VoDov::EndGraphicsSystem();
        ApplyBasicDataToScreen(32);
        ASSERT_EQ(VoDov::StartGraphicsSystem(), 0);
    }
    // The sample laid out for a shape, started as the program starts it, with
    // the sounds its start-up plays. A test of several shapes starts each
    // afresh (again: not the test's first).
    void StartShapedSample(const gamegen::ScreenShape& shape, bool again) {
        if (again) {
            TearDown();
            SetUp();
        }
        game_ = gamegen::SampleGame(shape);
        // A window system an earlier test stopped leaves its closing mark,
        // under which no font is made; a program starts without it.
        VoDov::SetWindowClosingState(0);
        StartShaped(shape);
        ASSERT_EQ(VoDov::InitializeSoundConverters(), 0);
        static const Platform::TestAudioDeviceConfig device;
        Platform::SetTestAudioDevice(&device);
        ASSERT_EQ(VoDov::StartSoundSystem(), 0);
    }
    // One pass of the input devices: the window in front, the pointer at
    // (x, y) in the window's screen pixels, the given buttons and keys down.
    static void Devices(int32_t x, int32_t y, uint32_t buttons, std::vector<int> keys = {}, bool active = true) {
        RawInputReading r;
        r.WindowActive = active;
        for (uint32_t& pov : r.Analog.Pov) pov = VoDov::PovCentred;
        for (int k : keys) r.Keys[k] = 1;
        r.MouseX = x;
        r.MouseY = y;
        r.MouseButtons = buttons;
        UpdateInputFrom(r);
    }
    static int32_t Value(int32_t index) { return GameVariables->GetSystemValue(index); }
};

// The game's own size, the screen size code and the magnification, as events
// read them, and the pointer over the whole game screen.
TEST_F(ShapedGame, AWideGameReadsThePointerOverItsWholeScreen) {
    StartShaped({800, 600, true});
    Play({[](GameScene& scene) {
        Frame(scene);
        EXPECT_EQ(Value(116), 800);
        EXPECT_EQ(Value(117), 600);
        EXPECT_EQ(Value(84), 2);
        EXPECT_EQ(Value(119), 1);
        // The box the frame showed (the far view smaller than the screen) is
        // answered: nothing down once it has closed.
        Devices(700, 500, 0);
        Devices(700, 500, 1);  // pressed in the band beyond 640 x 480
        EXPECT_EQ(CurrentInput.MouseLeft, 1);
        EXPECT_EQ(CurrentInput.MouseLeftPressed, 1);
        EXPECT_EQ(Value(71), 700);
        EXPECT_EQ(Value(72), 500);
        Devices(900, 700, 1);  // dragged off the screen: held, at the edge
        EXPECT_EQ(CurrentInput.MouseLeft, 1);
        EXPECT_EQ(Value(71), 800);
        EXPECT_EQ(Value(72), 600);
        Devices(801, 100, 0);
        Devices(801, 100, 1);  // pressed outside: not held
        EXPECT_EQ(CurrentInput.MouseLeft, 0);
    }});
}

// A 320 x 240 game (shown doubled) or a game magnified by byte 32
// reads the pointer in its own pixels, also after passes that do not read
// the mouse.
TEST_F(ShapedGame, AMagnifiedGameReadsThePointerInItsOwnPixels) {
    struct Case {
        gamegen::ScreenShape shape;
        int32_t x, y;  // in the window's screen pixels
        int32_t gameX, gameY, width, height, code, magnification;
    };
    const Case cases[] = {
        {{320, 240, true}, 639, 479, 319, 239, 320, 240, 0, 2},
        {{640, 480, false, 3}, 1919, 1439, 639, 479, 640, 480, 1, 3},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape.magnification * 1000 + c.shape.width);
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        StartShaped(c.shape);
        Play({[&](GameScene& scene) {
            Frame(scene);
            EXPECT_EQ(Value(116), c.width);
            EXPECT_EQ(Value(117), c.height);
            EXPECT_EQ(Value(84), c.code);
            EXPECT_EQ(Value(119), c.magnification);
            Devices(c.x, c.y, 1);
            EXPECT_EQ(CurrentInput.MouseLeft, 1);
            EXPECT_EQ(Value(71), c.gameX);
            EXPECT_EQ(Value(72), c.gameY);
            // Inactive, or the mouse not allowed: the pointer stays put.
            Devices(0, 0, 0, {}, false);
            Devices(0, 0, 0, {}, false);
            EXPECT_EQ(Value(71), c.gameX);
            EXPECT_EQ(Value(72), c.gameY);
            CurrentInput.AllowMouse = 0;
            Devices(0, 0, 0);
            EXPECT_EQ(Value(71), c.gameX);
            EXPECT_EQ(Value(72), c.gameY);
        }});
    }
}

// Key repeat counts in the game's frames: at 30 frames a second a held
// direction repeats after 8 frames, then every 2 (at 60: 16, then every 5).
TEST_F(ShapedGame, AHeldDirectionRepeatsByTheGamesFrameRate) {
    struct Case {
        int8_t rate;
        std::vector<int> fires;  // passes (0-based) in which the repeat field is set
    };
    const Case cases[] = {
        {30, {0, 8, 10, 12, 14, 16, 18, 20, 22}},
        {60, {0, 16, 21}},
        {20, {0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.rate));
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        gamegen::ScreenShape shape;
        shape.frameRate = c.rate;
        StartShaped(shape);
        std::vector<int> fired;
        Play({[&](GameScene& scene) {
            Frame(scene);
            for (int pass = 0; pass < 23; ++pass) {
                Devices(0, 0, 0, {0xD0});  // cursor down held
                if (CurrentInput.Direction4Repeat == 2) fired.push_back(pass);
            }
        }});
        EXPECT_EQ(fired, c.fires);
    }
}

// A key assignment (system values 52-57) belongs to the game: the input pass
// acts on it, a save keeps it, and a return to the title gives Z, X, C back.
TEST_F(ShapedGame, KeyAssignmentsAreSavedAndResetOnReturnToTheTitle) {
    StartShaped({});
    const std::vector<EventCommand> save = {gamegen::Command({220, 0, 1})};
    const std::vector<EventCommand> load = {gamegen::Command({220, 1, 1})};
    constexpr int kQ = 0x10, kZ = 0x2C;
    Play({[&](GameScene& scene) {
              Frame(scene);
              GameVariables->SetSystemValue(52, 100 + kQ);  // confirm: Q
              GameVariables->SetSystemValue(55, 304);       // confirm on the pad: button 4
              GameVariables->SetSystemValue(15, 10);        // repeat after 10 frames
              EXPECT_EQ(Value(53), 145);
              Devices(0, 0, 0, {kQ});
              EXPECT_EQ(CurrentInput.Confirm, 1);
              Devices(0, 0, 0, {kZ});
              EXPECT_EQ(CurrentInput.Confirm, 0);
              Run(save);
              GameVariables->SetSystemValue(52, 144);
              GameVariables->SetSystemValue(55, 301);
              GameVariables->SetSystemValue(15, 16);
              ASSERT_EQ(Value(52), 144);
              Run(load);
              Frame(scene);
              EXPECT_EQ(Value(52), 100 + kQ);
              EXPECT_EQ(Value(53), 145);
              EXPECT_EQ(Value(55), 304);
              EXPECT_EQ(Value(15), 10);
              Devices(0, 0, 0, {kQ});
              EXPECT_EQ(CurrentInput.Confirm, 1);
              // The loaded repeat delay is the pass's.
              std::vector<int> fired;
              for (int pass = 0; pass < 12; ++pass) {
                  Devices(0, 0, 0, {0xD0});
                  if (CurrentInput.Direction4Repeat == 2) fired.push_back(pass);
              }
              EXPECT_EQ(fired, (std::vector<int>{0, 10}));
          },
          [&](GameScene& scene) {
              Frame(scene);
              EXPECT_EQ(Value(52), 144);
              EXPECT_EQ(Value(53), 145);
              EXPECT_EQ(Value(54), 146);
              EXPECT_EQ(Value(55), 301);
              EXPECT_EQ(Value(15), 16);
              Devices(0, 0, 0, {kZ});
              EXPECT_EQ(CurrentInput.Confirm, 1);
              Devices(0, 0, 0, {kQ});
              EXPECT_EQ(CurrentInput.Confirm, 0);
          }});
}

// A game that hides the pointer (system value 74 = 0) keeps it hidden when
// the player resizes the window with F4, and a save keeps the setting: a
// load hides it again.
TEST_F(ShapedGame, AHiddenPointerStaysHiddenAfterF4AndALoad) {
    StartShaped({});
    const std::vector<EventCommand> save = {gamegen::Command({220, 0, 1})};
    const std::vector<EventCommand> load = {gamegen::Command({220, 1, 1})};
    constexpr int kF4 = 0x3E;
    Play({[&](GameScene& scene) {
        Frame(scene);
        GameVariables->SetSystemValue(74, 0);
        EXPECT_EQ(Value(74), 0);
        Devices(100, 100, 0, {kF4});
        HandleSystemKeys();
        EXPECT_EQ(Value(74), 0);
        EXPECT_EQ(VoDov::GetMouseCursorVisible(), 0);
        Run(save);
        GameVariables->SetSystemValue(74, 1);
        ASSERT_EQ(Value(74), 1);
        Run(load);
        Frame(scene);
        EXPECT_EQ(Value(74), 0);
        EXPECT_EQ(VoDov::GetMouseCursorVisible(), 0);
    }});
}

// ---- The sample game written for other shapes ----

// The sample laid out for a shape by the generator, started through the real
// reset loop: the far view fits (no error at all, so no error log), the
// title choices sit inside the screen and the welcome message's window and
// text are drawn inside it, as is the villager's talk, whose text sizes are
// set inside its message; the size the talk returns to for its last line is
// the size of the welcome's text, whatever the game's own text size on that
// screen. Pixels are read in the window's screen pixels (the game's size
// times its magnification).
TEST_F(ShapedGame, TheSampleOfAnyShapeFitsItsScreen) {
    struct Case {
        const char* what;
        gamegen::ScreenShape shape;
    };
    const Case cases[] = {
        {"800 x 600", {800, 600, true}},
        {"320 x 240 shown doubled", {320, 240, true}},
        {"640 x 480 magnified 2", {640, 480, false, 2}},
        {"1920 x 1440", {1920, 1440, true}},
    };
    // Light: the window skin's frame and the message window's edge; white:
    // the message's text.
    auto light = [](uint32_t c) { return ((c >> 16) & 0xFF) >= 0xA0 && ((c >> 8) & 0xFF) >= 0xA0 && (c & 0xFF) >= 0xB0; };
    auto white = [](uint32_t c) { return (c & 0xF8F8F8) == 0xF8F8F8; };
    // The rows of the message window that hold text, as runs from top to
    // bottom (first and last row of each run), in the window's screen pixels.
    auto textLinesIn = [&](int left, int top, int right, int bottom) {
        std::vector<std::pair<int, int>> lines;
        bool inLine = false;
        for (int y = top; y < bottom; ++y) {
            bool any = false;
            for (int x = left; x < right && !any; ++x) any = white(Pixel(x, y));
            if (any && !inLine) lines.push_back({y, y});
            if (any) lines.back().second = y;
            inLine = any;
        }
        return lines;
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(StartShapedSample(c.shape, !first));
        first = false;
        const int m = WindowMagnification, w = ScreenWidth, h = ScreenHeight;
        const gamegen::Box box = gamegen::MessageWindowBox(w / m, h / m);
        auto textLines = [&] {
            return textLinesIn(box.x * m, box.y * m, std::min(w, (box.x + box.width) * m),
                               std::min(h, (box.y + box.height) * m));
        };
        Play({[&](GameScene& scene) {
            // The title choice: the skin's frame is whole, all of it inside.
            for (int i = 0; i < 30; ++i) Frame(scene);
            int left = w, right = -1, top = h, bottom = -1;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (Distance(Pixel(x, y), 0xD0D8F0) <= 8) {
                        left = std::min(left, x), right = std::max(right, x);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                    }
            ASSERT_GE(right, 0) << "no choice window on the screen";
            EXPECT_GT(left, 0);
            EXPECT_LT(right, w - 1);
            EXPECT_GT(top, 0);
            EXPECT_LT(bottom, h - 1);
            EXPECT_GT(right - left, 40 * m) << "a whole box, not a cut edge";
            // A new game: the banner and the welcome message.
            Devices(0, 0, 0, {0x2C});
            Frame(scene);
            Devices(0, 0, 0);
            for (int i = 0; i < 300; ++i) Frame(scene);
            EXPECT_EQ(GameVariables->GetVariable(2000001), 0) << "the message still waits for a key";
            // The window's four corners show its light edge, inside the screen.
            const int x0 = box.x * m + m, y0 = box.y * m + m;
            const int x1 = (box.x + box.width) * m - m - 1, y1 = (box.y + box.height) * m - m - 1;
            ASSERT_LT(x1, w);
            ASSERT_LT(y1, h);
            for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}})
                EXPECT_TRUE(light(Pixel(x, y))) << x << ", " << y << ": " << std::hex << Pixel(x, y);
            // The text: white pixels, all of them inside the window.
            int text = 0, textRight = -1, textBottom = -1, textLeft = w, textTop = h;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (white(Pixel(x, y))) {
                        ++text;
                        textLeft = std::min(textLeft, x), textRight = std::max(textRight, x);
                        textTop = std::min(textTop, y), textBottom = std::max(textBottom, y);
                    }
            EXPECT_GT(text, 200);
            EXPECT_GE(textLeft, box.x * m);
            EXPECT_GE(textTop, box.y * m);
            EXPECT_LT(textRight, (box.x + box.width) * m);
            EXPECT_LT(textBottom, (box.y + box.height) * m);
            const std::vector<std::pair<int, int>> welcomeLines = textLines();
            ASSERT_EQ(welcomeLines.size(), 3u) << "the welcome's three lines";
            const int welcomeHeight = welcomeLines[0].second - welcomeLines[0].first + 1;
            // The voice in the bush: its event's own commands, its message
            // answered, then the prompt and the name entry.
            Devices(0, 0, 0, {0x2C});
            Frame(scene);
            Devices(0, 0, 0);
            for (int i = 0; i < 30; ++i) Frame(scene);
            const MapData& village = game_.maps[0].second;
            const auto voice = std::find_if(village.events.begin(), village.events.end(),
                                            [](const MapEventData& e) { return e.id == gamegen::kNameEntryEventId; });
            ASSERT_NE(voice, village.events.end());
            Run(voice->pages[0].commands);
            for (int i = 0; i < 200; ++i) Frame(scene);
            Devices(0, 0, 0, {0x2C});
            Frame(scene);
            Devices(0, 0, 0);
            for (int i = 0; i < 60; ++i) Frame(scene);
            // The entry's cursor (the name entry's text colour) blinks:
            // the frames until it shows, and all of it inside the window.
            const std::string given = GameVariables->GetStringVariable(gamegen::kNameVariable);
            int cursor = 0, cursorLeft = w, cursorRight = -1, cursorTop = h, cursorBottom = -1;
            for (int i = 0; i < 120 && cursor == 0; ++i) {
                Frame(scene);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        if (Distance(Pixel(x, y), 0xFFF0A0) <= 16) {
                            ++cursor;
                            cursorLeft = std::min(cursorLeft, x), cursorRight = std::max(cursorRight, x);
                            cursorTop = std::min(cursorTop, y), cursorBottom = std::max(cursorBottom, y);
                        }
                if (cursor == 0) VoDov::WaitMilliseconds(20);
            }
            ASSERT_GT(cursor, 0) << "no name entry on the screen";
            EXPECT_GE(cursorLeft, box.x * m);
            EXPECT_GE(cursorTop, box.y * m);
            EXPECT_LT(cursorRight, (box.x + box.width) * m);
            EXPECT_LT(cursorBottom, (box.y + box.height) * m);
            // The player types on and confirms: the name reaches its
            // variable and the entry closes, so that a later name entry
            // (the next shape's game) opens again.
            for (char16_t u : std::u16string(u"Yu\r")) VoDov::QueueInputCharacter(u);
            VoDov::ProcessKeyInputEditing();
            Frame(scene);
            EXPECT_EQ(GameScreenState.systemInterpreter.textInputHandle, 0);
            EXPECT_EQ(Value(39), 0) << "the name entry is still open";
            EXPECT_EQ(GameVariables->GetStringVariable(gamegen::kNameVariable), given + "Yu");
            // The villager's talk sets text sizes inside its message and
            // waits for a key before its last line, which comes with the
            // choice (above the window). Once that line shows, every pixel of
            // text from the window's top down lies in its inner area, clear
            // of the light edge round it.
            const auto villager = std::find_if(village.events.begin(), village.events.end(),
                                               [](const MapEventData& e) { return e.id == 0; });
            ASSERT_NE(villager, village.events.end());
            auto press = [&](int frames) {
                Devices(0, 0, 0, {0x2C});
                Frame(scene);
                Devices(0, 0, 0);
                for (int i = 0; i < frames; ++i) Frame(scene);
            };
            struct Extent {
                int count, left, right, top, bottom;
            };
            auto talkText = [&] {
                Extent e{0, w, -1, h, -1};
                for (int y = box.y * m; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        if (white(Pixel(x, y))) {
                            ++e.count;
                            e.left = std::min(e.left, x), e.right = std::max(e.right, x);
                            e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
                        }
                return e;
            };
            // The choice's window: the skin's light frame above the message.
            auto choiceShown = [&] {
                for (int y = 0; y < box.y * m; ++y)
                    for (int x = 0; x < w; ++x)
                        if (Distance(Pixel(x, y), 0xD0D8F0) <= 8) return true;
                return false;
            };
            press(60);  // the voice's farewell
            Run(villager->pages[0].commands);
            for (int i = 0; i < 8 && !choiceShown(); ++i) press(100);
            ASSERT_TRUE(choiceShown()) << "the talk never reached its choice";
            const Extent talk = talkText();
            EXPECT_GT(talk.count, 200);
            // Clear of the window's light edge on every side, and below the
            // last line at least the margin the text keeps on its left.
            const int edge = 3 * m, margin = talk.left - box.x * m;
            EXPECT_GE(margin, edge);
            EXPECT_GE(talk.top, box.y * m + edge);
            EXPECT_LT(talk.right, (box.x + box.width) * m - edge);
            EXPECT_GE((box.y + box.height) * m - talk.bottom, margin) << "the last line on the window's edge";
            // Its last line, back at the size the talk began with, stands as
            // high as the welcome's lines.
            const std::vector<std::pair<int, int>> talkLines = textLines();
            ASSERT_FALSE(talkLines.empty());
            const int closingHeight = talkLines.back().second - talkLines.back().first + 1;
            EXPECT_GE(4 * closingHeight, 3 * welcomeHeight) << closingHeight << " against " << welcomeHeight;
            EXPECT_LE(3 * closingHeight, 4 * welcomeHeight) << closingHeight << " against " << welcomeHeight;
            // Answered, so that the next shape starts with no message open.
            press(60);
            press(60);
        }});
        EXPECT_EQ(VoDov::StopSoundSystem(), 0);
        Platform::SetTestAudioDevice(nullptr);
        // Started once a run as the program does: the next shape and the
        // next test start them again.
        EXPECT_EQ(VoDov::TerminateSoundConverters(), 0);
        EXPECT_FALSE(fs::exists(GameFolder + "Game_ErrorLog.txt")) << "the game showed an error";
    }
}

// The pictures that stand beside the text keep their size beside it on a
// screen of any size, as on 640 x 480: the welcome's banner (160 x 48 there,
// centred over the map), the icon in the villager's talk (a coin 20 pixels
// across, 18 of them inked) and the pause sign below a message (an arrow 15
// pixels wide, centred under the text, inside the message's window). Sizes
// in the window's screen pixels; a 320 x 240 game is shown doubled.
TEST_F(ShapedGame, ThePicturesBesideTheTextKeepTheirSizeBesideIt) {
    struct Case {
        const char* what;
        gamegen::ScreenShape shape;
        int bannerWidth, bannerHeight, coinInk, arrowWidth;
    };
    const Case cases[] = {
        {"640 x 480", {}, 160, 48, 18, 15},
        {"1920 x 1440", {1920, 1440, true}, 480, 144, 54, 45},
        {"800 x 600", {800, 600, true}, 200, 60, 23, 18},
        {"320 x 240 shown doubled", {320, 240, true}, 160, 48, 20, 14},
    };
    struct Extent {
        int left = -1, right = -1, top = -1, bottom = -1;
        int Width() const { return right - left + 1; }
        int Height() const { return bottom - top + 1; }
    };
    // Where the pixels of a colour lie on the screen.
    const auto extentOf = [](int w, int h, const std::function<bool(uint32_t)>& wanted) {
        Extent e;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (wanted(Pixel(x, y))) {
                    if (e.left < 0 || x < e.left) e.left = x;
                    if (e.top < 0) e.top = y;
                    e.right = std::max(e.right, x);
                    e.bottom = y;
                }
        return e;
    };
    const auto banner = [](uint32_t c) { return Distance(c, 0xE0B030) <= 16; };
    const auto coin = [](uint32_t c) { return Distance(c, 0xF0C030) <= 16 || Distance(c, 0xC08010) <= 16; };
    const auto arrow = [](uint32_t c) { return Distance(c, 0xF0E060) <= 16; };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(StartShapedSample(c.shape, !first));
        first = false;
        const int m = WindowMagnification, w = ScreenWidth, h = ScreenHeight;
        const gamegen::Box box = gamegen::MessageWindowBox(w / m, h / m);
        Play({[&](GameScene& scene) {
            const auto press = [&](int frames) {
                Devices(0, 0, 0, {0x2C});
                Frame(scene);
                Devices(0, 0, 0);
                for (int i = 0; i < frames; ++i) Frame(scene);
            };
            for (int i = 0; i < 30; ++i) Frame(scene);
            // A new game: the banner over the map, the welcome waiting for a
            // key with the pause sign under it.
            press(300);
            ASSERT_EQ(GameVariables->GetVariable(2000001), 0) << "the welcome is not open";
            const Extent shown = extentOf(w, h, banner);
            ASSERT_GE(shown.left, 0) << "no banner";
            EXPECT_NEAR(shown.Width(), c.bannerWidth, m);
            EXPECT_NEAR(shown.Height(), c.bannerHeight, m);
            EXPECT_NEAR(shown.left + shown.right + 1, w, 2 * m) << "centred";
            const Extent sign = extentOf(w, h, arrow);
            ASSERT_GE(sign.left, 0) << "no pause sign";
            EXPECT_NEAR(sign.Width(), c.arrowWidth, 2 * m);
            EXPECT_NEAR(sign.left + sign.right + 1, w, 4 * m) << "centred";
            EXPECT_GE(sign.top, box.y * m);
            EXPECT_LT(sign.bottom, (box.y + box.height) * m);
            // The villager's talk shows the coin before its key wait.
            press(60);
            const MapData& village = game_.maps[0].second;
            const auto villager = std::find_if(village.events.begin(), village.events.end(),
                                               [](const MapEventData& e) { return e.id == 0; });
            ASSERT_NE(villager, village.events.end());
            Run(villager->pages[0].commands);
            Extent icon;
            for (int i = 0; i < 600 && icon.left < 0; i += 20) {
                for (int f = 0; f < 20; ++f) Frame(scene);
                icon = extentOf(w, h, coin);
            }
            ASSERT_GE(icon.left, 0) << "no icon";
            EXPECT_NEAR(icon.Width(), c.coinInk, 2 * m);
            EXPECT_NEAR(icon.Height(), c.coinInk, 2 * m);
            press(60);
            press(60);
            press(60);
        }});
        EXPECT_EQ(VoDov::StopSoundSystem(), 0);
        Platform::SetTestAudioDevice(nullptr);
        EXPECT_EQ(VoDov::TerminateSoundConverters(), 0);
    }
}

// Starts the game of `game` from the folder `folder` in this process, with
// `prepare` run once its data and Game.ini (`ini`, when not empty) are
// written; every box the start shows is noted. Everything the start changes
// is put back for the tests after it.
std::vector<std::u16string> FailedStartBoxes(const std::string& folder, gamegen::GameDescription game,
                                             const std::string& ini, const std::function<void()>& prepare = {}) {
    const fs::path data = fs::path(VODOV_TEST_BINARY_DIR) / folder / "Data";
    fs::remove_all(data.parent_path());
    // A title of this process's own: the window's class, and the lock that
    // finds a second copy, go by it, and another program may be playing the
    // sample meanwhile.
    game.basic.texts[0] = folder + " " + std::to_string(getpid());
    EXPECT_TRUE(game.Write(data.string()));
    const fs::path iniPath = fs::path(VODOV_TEST_BINARY_DIR) / "Game.ini";
    std::optional<std::string> iniBefore;
    if (fs::exists(iniPath)) {
        std::ifstream in(iniPath, std::ios::binary);
        iniBefore = std::string(std::istreambuf_iterator<char>(in), {});
    }
    if (!ini.empty()) std::ofstream(iniPath, std::ios::binary) << ini;
    const fs::path here = fs::current_path();
    const std::string gameFolder = GameFolder, dataFolder = DataFolder, dataPath = DataFolderPath;
    const ShellTest::KeptGameIni gameIni;
    const int32_t language = MessageLanguage;
    // The start sets the library's window up (style, scale, caption, mode).
    const VoDov::WindowData windowData = VoDov::WinData;
    // A program of its own: no end asked for by a test before this one.
    VoDov::ClearLibraryEndRequest();
    VoDov::WinData.QuitFlag = 0;
    if (prepare) prepare();
    shownBoxes.clear();
    Platform::SetMessageBoxHandler(NotingBox);
    EXPECT_EQ(StartGame("-f " + folder + "/Data"), -1);
    Platform::SetMessageBoxHandler(nullptr);
    // The tests after this one start from the sample's shape and folders.
    fs::current_path(here);
    Platform::SetConfinementRootA(nullptr);
    if (iniBefore) std::ofstream(iniPath, std::ios::binary) << *iniBefore;
    else fs::remove(iniPath);
    GameFolder = gameFolder, DataFolder = dataFolder, DataFolderPath = dataPath;
    gameIni.Restore();
    MessageLanguage = language;
    VoDov::WinData = windowData;
    GameBasicData = gamegen::SampleGame().basic;
    ApplyBasicDataToScreen(32);
    // The failed start asked the library to end, as a program that then
    // exits does; the next test starts a program of its own.
    VoDov::ClearLibraryEndRequest();
    VoDov::WinData.QuitFlag = 0;
    VoDov::SetLastErrorText(0, nullptr);
    return shownBoxes;
}

// A game whose window is larger than the window system can make (640 x 480
// magnified 127 times: 81280 x 60960) ends its start-up as the other failed
// starts do: a box with the reason, and the start reports the failure that
// makes the program exit with 1.
TEST(StartupFailure, AWindowTooLargeToMakeIsShownInABox) {
    gamegen::GameDescription game = gamegen::SampleGame();
    gamegen::ScreenShape shape;
    shape.magnification = 127;
    gamegen::SetScreenShape(game, shape);
    const std::vector<std::u16string> boxes = FailedStartBoxes("window_too_large", game, {});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"ウインドウの作成に失敗しました: Window is too large.");
}

// A full-screen start in software on a display that offers no display mode
// cannot change the screen: the player is told that the start failed and
// why, with no advice about another running copy. The library keeps the
// window of a start that failed after making it until the program ends, so
// the start runs in a program of its own.
[[noreturn]] void StartFullScreenWithoutModes() {
    Platform::DisplayEnvironment noModes;
    Platform::DisplayInfo display{};
    display.Bounds = display.WorkArea = Platform::RECT{0, 0, 1280, 1024};
    display.DpiX = display.DpiY = 96;
    display.BitsPerPixel = 32;
    display.Primary = true;
    noModes.Displays.push_back(display);
    const std::vector<std::u16string> boxes =
        FailedStartBoxes("no_display_modes", gamegen::SampleGame(), "WindowModeFlag=0\r\nSoftModeFlag=1\r\n",
                         [&] { Platform::SetDisplayEnvironment(&noModes); });
    for (const std::u16string& box : boxes) std::fprintf(stderr, "box: %s\n", WideToUtf8(box).c_str());
    const std::vector<std::u16string> expected = {u"起動に失敗しました。\r\n\r\n画面モードの変更に失敗しました"};
    std::_Exit(boxes == expected ? 0 : 1);
}

TEST(StartupFailureDeathTest, AScreenModeThatCannotBeSetIsShownInABox) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartFullScreenWithoutModes(), testing::ExitedWithCode(0), "");
}

}  // namespace

// ---- the framing of a transfer, the map screenshot and the window title
// through the real frames of the game

namespace {

// The sample's forest made three screens wide and high, with its bushes all
// over, so that the view has room to move on it.
void WidenTheForest(gamegen::GameDescription& game) {
    MapData& forest = game.maps[1].second;
    forest.header.width = 60;
    forest.header.height = 45;
    for (size_t layer = 0; layer < forest.layers.size(); ++layer)
        forest.layers[layer].assign(60, std::vector<int32_t>(45, kEmptyTile));
    for (int32_t x = 0; x < 60; ++x)
        for (int32_t y = 0; y < 45; ++y) {
            forest.layers[0][static_cast<size_t>(x)][static_cast<size_t>(y)] = y == 7 ? 2 : 1;
            if (y != 7 && (x * 7 + y * 5) % 6 == 0) forest.layers[1][static_cast<size_t>(x)][static_cast<size_t>(y)] = 4;
        }
}

std::vector<uint32_t> WholeScreen() {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) pixels.push_back(Graphics2Test::PixelAt(VoDov::SoftwareScreens.main, x, y));
    return pixels;
}

// A game that frames its player off-centre (scroll-centre offsets 64 and -32,
// system values 131 and 132, written by an event) sees that framing right
// after a place-move: the map and the player stand 64 pixels further right
// and 32 pixels higher on the screen than after the same move centred.
TEST_F(ResetPassGame, APlaceMoveFramesThePlayerByTheScrollCentreOffsets) {
    WidenTheForest(game_);
    const auto offsets = [](int32_t x, int32_t y) {
        return std::vector<EventCommand>{gamegen::Command({121, 9000131, x, 0, 0x0C}),
                                         gamegen::Command({121, 9000132, y, 0, 0x0C})};
    };
    const std::vector<EventCommand> moveToTheMiddle = {gamegen::Command({130, -1, 30, 22, 1})};
    std::vector<uint32_t> centred, framed;
    std::vector<int32_t> read;
    Play({[&](GameScene& scene) {
        Frame(scene);
        for (const auto& [x, y, shot] : {std::tuple{0, 0, &centred}, std::tuple{64, -32, &framed}}) {
            Run(offsets(x, y));
            read.push_back(GameVariables->GetSystemValue(131));
            read.push_back(GameVariables->GetSystemValue(132));
            Run(moveToTheMiddle);
            for (int i = 0; i < 30; ++i) Frame(scene);
            ASSERT_EQ(CurrentMap.mapId, 1);
            ASSERT_EQ(GamePlayer.x, 60);
            ASSERT_EQ(GamePlayer.y, 44);
            *shot = WholeScreen();
        }
    }});
    EXPECT_EQ(read, (std::vector<int32_t>{0, 0, 64, -32}));
    ASSERT_EQ(centred.size(), framed.size());
    int moved = 0, differ = 0;
    for (int y = 32; y < 480; ++y)
        for (int x = 0; x < 640 - 64; ++x) {
            const uint32_t before = centred[static_cast<size_t>(y * 640 + x)];
            moved += framed[static_cast<size_t>((y - 32) * 640 + x + 64)] != before;
            differ += framed[static_cast<size_t>(y * 640 + x)] != before;
        }
    EXPECT_EQ(moved, 0) << "pixels that did not move with the framing";
    EXPECT_GT(differ, 10000) << "the framing changed the screen";
    // The player's own pixels moved with it: the centre of the screen shows
    // the player when centred and again 64 right, 32 up when framed.
    EXPECT_EQ(framed[static_cast<size_t>((240 - 32) * 640 + 320 + 64)], centred[240 * 640 + 320]);
}

// A picture of the map screenshot shows the map the player is on when it is
// shown: after a walk from the village to the forest it shows the forest,
// and it keeps that picture when the player goes back to the village.
TEST_F(ResetPassGame, AMapScreenshotPictureShowsTheMapOfTheMomentItIsShown) {
    const std::vector<EventCommand> toForest = {gamegen::Command({130, -1, 10, 7, 1})};
    const std::vector<EventCommand> toVillage = {gamegen::Command({130, -1, 10, 7, 0})};
    const std::vector<EventCommand> showMap = {
        gamegen::Command({150, 0, 1, 0, 1, 1, 1, 255, 0, 0, 100, 0}, {"<MAP_SCREENSHOT>"})};
    uint32_t village = 0, forest = 0, shown = 0, kept = 0;
    // The screen state outlives the passes of the reset loop with its
    // capture images; those of an earlier test went with its image system.
    GameScreenState.captureImage1 = GameScreenState.captureImage2 = -1;
    GameScreenState.captureGraph1 = GameScreenState.captureGraph2 = -1;
    Play({[&](GameScene& scene) {
        for (int i = 0; i < 5; ++i) Frame(scene);
        ASSERT_EQ(CurrentMap.mapId, 0);
        village = Pixel(16, 16);
        Run(toForest);
        for (int i = 0; i < 30; ++i) Frame(scene);
        ASSERT_EQ(CurrentMap.mapId, 1);
        forest = Pixel(16, 16);
        Run(showMap);
        ASSERT_NE(GamePictures.Find(1), nullptr);
        for (int i = 0; i < 3; ++i) Frame(scene);
        ASSERT_NE(GamePictures.Find(1), nullptr);
        shown = Pixel(16, 16);
        Run(toVillage);
        for (int i = 0; i < 30; ++i) Frame(scene);
        ASSERT_EQ(CurrentMap.mapId, 0);
        ASSERT_NE(GamePictures.Find(1), nullptr);
        kept = Pixel(16, 16);
    }});
    ASSERT_GT(Distance(village, forest), 60) << std::hex << village << " " << forest;
    EXPECT_EQ(shown, forest) << std::hex << shown << " village " << village << " forest " << forest;
    EXPECT_EQ(kept, forest) << std::hex << kept << " village " << village << " forest " << forest;
}

constexpr int kF4Key = 0x3E, kF8Key = 0x42;

// F4 resizes the window and leaves the title as the player chose it with F8:
// the information line stays, in test play and outside it.
TEST_F(ResetPassGame, F4KeepsTheInformationTitle) {
    const Platform::HWND window = OpenGameWindow();
    ASSERT_NE(window, nullptr);
    const auto press = [](int key) {
        InputWith({key});
        HandleSystemKeys();
        InputWith({});
    };
    struct Case {
        bool testPlay;
        int f8Presses;  // from the title the game starts with to the information line
        const char16_t* information;
    } const cases[] = {{true, 2, u"FPS["}, {false, 1, u"[描画FPS"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.testPlay);
        std::u16string before, after;
        TestPlayFlag = c.testPlay;
        WindowTitleMode = -10;  // as the program starts
        Play({[&](GameScene& scene) {
            WindowTitleMode = c.testPlay ? 1 : -10;  // as the new game sets it
            for (int i = 0; i < 5; ++i) Frame(scene);
            for (int i = 0; i < c.f8Presses; ++i) {
                press(kF8Key);
                for (int f = 0; f < 5; ++f) Frame(scene);
            }
            before = TitleBar(window);
            press(kF4Key);
            for (int i = 0; i < 10; ++i) Frame(scene);
            after = TitleBar(window);
        }});
        EXPECT_EQ(before.rfind(c.information, 0), 0u) << WideToUtf8(before);
        EXPECT_EQ(after.rfind(c.information, 0), 0u) << WideToUtf8(after);
    }
    VoDov::WinData.MainWindow = nullptr;
    VoDov::WinData.Active = 0;
    Platform::DestroyWindow(window);
}

}  // namespace
