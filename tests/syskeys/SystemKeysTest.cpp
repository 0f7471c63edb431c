// The system keys and the window title, observed through recorded window calls
// and the game state; screenshots on a fake date against the software screen.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "SyskeysSupport.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Window.h"
#include "game/data/BasicData.h"
#include "game/map/Game_Map.h"
#include "game/data/CommonEvent.h"
#include "game/data/DatabaseFile.h"
#include "game/interpreter/FastForms.h"
#include "game/interpreter/Game_Variables.h"
#include "game/interpreter/SystemValues.h"
#include "game/shell/FrameUpdate.h"
#include "game/shell/GameScene.h"
#include "tools/gamegen/GameGen.h"
#include "tools/gamegen/GameGenImages.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "game/base/ErrorLogHook.h"
#include "game/base/GameIni.h"
#include "game/shell/ErrorScreen.h"
#include "game/shell/Input.h"
#include "game/shell/MainLoop.h"
#include "game/base/Random.h"
#include "game/base/ShellState.h"
#include "game/shell/SystemKeys.h"
#include "game/base/TextHelpers.h"

namespace SyskeysTest {
namespace {

// What the window and the desktop were asked to do.
struct Recorder {
    std::vector<std::string> calls;
    std::vector<std::string> captions;
    double scale = 1.0;
    int32_t locked = 0;
    int32_t time[6] = {2024, 3, 5, 7, 8, 9};
    bool active = false;
    int waits = 0;
    // Texts drawn: "x,y #RRGGBB text".
    std::vector<std::string> texts;
};
Recorder rec;

void Note(const std::string& call) { rec.calls.push_back(call); }

const SystemKeyCalls kRecordingCalls{
    // The usable area comes from the platform's display list (see SetUp).
    nullptr,
    [] { return rec.scale; },
    [](uintptr_t command) {
        Note(command == Platform::SC_MAXIMIZE ? "maximise" : "restore");
        // What the window hook records when the command arrives.
        WindowMaximisedFlag = command == Platform::SC_MAXIMIZE ? 1 : 0;
    },
    [](int32_t kind) { Note("style " + std::to_string(kind)); },
    [](double rate) {
        rec.scale = rate;
        Note("scale " + std::to_string(rate).substr(0, 5));
    },
    [](int32_t id) { Note("icon " + std::to_string(id)); },
    [](int32_t* x, int32_t* y) { *x = 100, *y = -20; },
    [](int32_t x, int32_t y) { Note("move " + std::to_string(x) + "," + std::to_string(y)); },
    [](int32_t flag) { Note("cursor " + std::to_string(flag)); },
    [](int32_t flag) {
        Note("window mode " + std::to_string(flag));
        return 0;
    },
    [](const char* text) { rec.captions.push_back(text); },
    [] { return rec.active; },
    [] { Note("reload graphics"); },
    [](int32_t out[6]) { std::memcpy(out, rec.time, sizeof rec.time); },
    [] { ++rec.waits; },
    [] {},
    [](int32_t value) {
        if (value >= 0) rec.locked = value;
        Note("clip " + std::to_string(value));
    },
    [] { return rec.locked; },
    [](int32_t x, int32_t y, const char* text, uint32_t rgb) {
        char head[32];
        std::snprintf(head, sizeof head, "%d,%d #%06X ", x, y, rgb);
        rec.texts.push_back(head + std::string(text));
    },
};

class SystemKeys : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        rec = Recorder{};
        SetSystemKeyCalls(&kRecordingCalls);
        ConstructBasicDataDefaults(GameBasicData);
        GameBasicData.texts[0] = "Game";
        ResetGameInputState();
        GameScreenState = ScreenState{};
        GameSystemState = SystemState{};
        ScreenWidth = 640;
        ScreenHeight = 480;
        WindowMagnification = 1;
        WindowModeFlag = 1;
        WindowMaximisedFlag = 0;
        TestPlayFlag = false;
        ScreenShotFlag = 1;
        F12ResetFlag = 1;
        FrameSkipSetting = 0;
        FrameSkipDrawFactor = 1.0;
        WindowTitleMode = 0;
        ReturnToTitleCause = 0;
        RestartFlag = false;
    }
    void TearDown() override {
        SetSystemKeyCalls(nullptr);
        ResetGameInputState();
        ScreenFixture::TearDown();
    }
    // One frame with function key n pressed.
    void Press(int function, bool shift = false) {
        ResetGameInputState();
        CurrentInput.FunctionPressed[function] = 1;
        CurrentInput.FunctionHeld[function] = 1;
        CurrentInput.Shift = shift ? 1 : 0;
        rec.calls.clear();
        HandleSystemKeys();
        ResetGameInputState();
    }
    void PressPrintScreen() {
        ResetGameInputState();
        CurrentInput.PrintScreen = 1;
        HandleSystemKeys();
        ResetGameInputState();
    }
};

using Calls = std::vector<std::string>;

TEST_F(SystemKeys, UsableAreaIsTheWorkAreaLessTheFrame) {
    EXPECT_EQ(Platform::GetSystemMetrics(Platform::SM_CXFULLSCREEN), 1920);
    EXPECT_EQ(Platform::GetSystemMetrics(Platform::SM_CYFULLSCREEN), 1017);
    environment_.Frame = {2, 30, 3, 4};
    EXPECT_EQ(Platform::GetSystemMetrics(Platform::SM_CXFULLSCREEN), 1915);
    EXPECT_EQ(Platform::GetSystemMetrics(Platform::SM_CYFULLSCREEN), 983);
}

TEST_F(SystemKeys, F4StepsTheWindowUpToMaximisedAndBack) {
    Press(4);
    EXPECT_EQ(rec.calls, (Calls{"restore", "style 7", "scale 2.001", "style 7", "scale 2.000", "icon 100", "move 100,0",
                                "cursor 1", "clip -1"}));
    // 640 x 3.01 does not fit 1920: the window is maximised instead.
    Press(4);
    EXPECT_EQ(rec.calls, (Calls{"style 2", "maximise", "cursor 1", "clip -1"}));
    EXPECT_EQ(WindowMaximisedFlag, 1);
    Press(4);
    EXPECT_EQ(rec.calls, (Calls{"restore", "style 7", "scale 1.001", "style 7", "scale 1.000", "icon 100", "move 100,0",
                                "cursor 1", "clip -1"}));
    EXPECT_EQ(WindowMaximisedFlag, 0);
    // Full screen only goes back to scale 1.
    WindowModeFlag = 0;
    Press(4);
    EXPECT_EQ(rec.calls, (Calls{"scale 1.000", "move 100,0", "clip -1"}));
    // Switched off by the game.
    WindowModeFlag = 1;
    GameBasicData.settingBytes[22] = 0;
    Press(4);
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(SystemKeys, F5CyclesFrameSkipAndItsDrawFactor) {
    const struct {
        int32_t mode;
        double factor;
    } steps[] = {{1, 0.5}, {2, 0.25}, {0, 1.0}};
    for (const auto& s : steps) {
        Press(5);
        EXPECT_EQ(FrameSkipSetting, s.mode);
        EXPECT_EQ(FrameSkipDrawFactor, s.factor);
        EXPECT_FLOAT_EQ(GameScreenState.screenScale, static_cast<float>(s.factor));
    }
    GameBasicData.settingBytes[23] = 0;
    Press(5);
    EXPECT_EQ(FrameSkipSetting, 0);
}

TEST_F(SystemKeys, F8SwitchesTitleModesAndTheTitleFollows) {
    UpdateWindowTitle();
    Press(8);
    EXPECT_EQ(WindowTitleMode, 1);
    rec.captions.clear();
    UpdateWindowTitle();
    ASSERT_EQ(rec.captions.size(), 1u);
    EXPECT_NE(rec.captions[0].find("F5"), std::string::npos) << rec.captions[0];
    // Outside test play the line is set again only when a figure changes.
    UpdateWindowTitle();
    EXPECT_EQ(rec.captions.size(), 1u);
    FrameSkipSetting = 2;
    UpdateWindowTitle();
    EXPECT_EQ(rec.captions.size(), 2u);

    Press(8);
    EXPECT_EQ(WindowTitleMode, 0);
    rec.captions.clear();
    UpdateWindowTitle();
    ASSERT_EQ(rec.captions.size(), 1u);
    EXPECT_EQ(rec.captions[0].rfind("Game", 0), 0u) << rec.captions[0];
    UpdateWindowTitle();
    EXPECT_EQ(rec.captions.size(), 1u);  // rebuilt once on the switch
    // A refresh request turns into -1 on F8, which shows nothing new.
    WindowTitleMode = -10;
    Press(8);
    EXPECT_EQ(WindowTitleMode, -1);
}

// The frames drawn in the last second reach the value events read (31).
TEST_F(SystemKeys, EventsReadTheDrawnFramesPerSecond) {
    GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
    // Far past any mark an earlier test left: this call starts a new second.
    clock_.now_ += int64_t{1} << 40;
    UpdateWindowTitle();
    // Two seconds at 30 frames a second: the second one counts from its start.
    for (int frame = 1; frame <= 60; ++frame) {
        clock_.Sleep(34);
        UpdateWindowTitle();
    }
    EXPECT_EQ(GameVariables->GetSystemValue(31), 30);
    GameVariables.reset();
}

TEST_F(SystemKeys, PlainTitleUsesTemplateAndTitleString) {
    GameBasicData.utf8Flag = 1;
    GameBasicData.texts[12] = "<TITLE>-<TITLE_PLUS>-<TITLE>";
    GameBasicData.texts[8] = "Plus";
    WindowTitleMode = -10;
    UpdateWindowTitle();
    ASSERT_FALSE(rec.captions.empty());
    EXPECT_EQ(rec.captions.back(), "Game-Plus-Game");
    EXPECT_EQ(WindowTitleMode, 0);
    WindowTitleText = "Set by events";
    WindowTitleMode = -10;
    UpdateWindowTitle();
    EXPECT_EQ(rec.captions.back(), "Set by events");
    WindowTitleText.clear();
}

TEST_F(SystemKeys, F9TogglesTheLockOnlyWhenAllowed) {
    Press(9);
    EXPECT_TRUE(rec.calls.empty());
    GameSystemState.mouseConfinePermitted = 1;
    Press(9);
    EXPECT_EQ(rec.locked, 1);
    EXPECT_EQ(WindowTitleMode, -10);
    Press(9);
    EXPECT_EQ(rec.locked, 0);
}

TEST_F(SystemKeys, F11TogglesMaximisedOutsideTestPlayAndShiftF11Inside) {
    Press(11);
    EXPECT_EQ(rec.calls, (Calls{"style 2", "maximise"}));
    Press(11);
    EXPECT_EQ(rec.calls, (Calls{"restore", "style 7", "scale 1.001", "style 7", "scale 1.000", "icon 100"}));
    WindowModeFlag = 0;
    Press(11);
    EXPECT_EQ(rec.calls, (Calls{"window mode 1", "reload graphics", "cursor 1", "style 7", "scale 1.001", "style 7",
                                "scale 1.000", "icon 100"}));
    EXPECT_EQ(WindowModeFlag, 1);

    // The reload reads the game's data again: the sample game on its map 0.
    const std::string folder = std::string(VODOV_TEST_BINARY_DIR) + "/syskeys-reload/";
    ASSERT_TRUE(gamegen::SampleGame().Write(folder));
    DataFolder = DataFolderPath = folder;
    CurrentMap = Game_Map();
    CurrentMap.mapId = 0;
    CurrentMap.displayX = 44;
    TestPlayFlag = true;
    Press(11);  // without Shift: the data reload, no window change
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_TRUE(RestartFlag);
    EXPECT_EQ(CurrentMap.events.size(), gamegen::SampleGame().maps[0].second.events.size());  // set up again
    EXPECT_EQ(CurrentMap.displayX, 44);       // at the same display position
    EXPECT_EQ(GameSystemState.sceneState, 1);
    Press(11, true);
    EXPECT_EQ(rec.calls, (Calls{"style 2", "maximise"}));
}

// An error band raised in the middle of a frame and answered with a new F11
// switches the window once: the band acts on the key, and the system keys at
// the frame's end find the frame's own input, not the band's press again.
TEST_F(SystemKeys, AnF11ThatAnswersAnErrorBandActsOnce) {
    static int polls = 0;
    polls = 0;
    SetErrorScreenInputPoll([] {
        RawInputReading reading;
        reading.WindowActive = true;
        for (uint32_t& pov : reading.Analog.Pov) pov = VoDov::PovCentred;
        reading.Keys[0x57] = ++polls >= 2 ? 1 : 0;  // F11, on the band's second look
        UpdateInputFrom(reading);
    });
    ErrorLogHook = [](const std::string&) {};
    Platform::SetClockSource(nullptr);  // the band waits between its looks
    GameSystemState.sceneState = 1;
    VoDov::LibraryStarted = 1;
    RawInputReading rest;
    rest.WindowActive = true;
    for (uint32_t& pov : rest.Analog.Pov) pov = VoDov::PovCentred;
    UpdateInputFrom(rest);  // the frame's pass
    rec.calls.clear();
    ShowErrorMessage("raised by an event", "", "");
    HandleSystemKeys();  // the frame's end
    VoDov::LibraryStarted = 0;
    ErrorLogHook = nullptr;
    SetErrorScreenInputPoll(nullptr);
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(rec.calls, (Calls{"style 2", "maximise"}));
    EXPECT_EQ(WindowMaximisedFlag, 1);
}

// A game that hides the pointer (system value 74 = 0) keeps it hidden when
// the window changes: F4, F11 out of full screen, and the return to the full
// screen after the Windows key all set the game's setting, not 1.
TEST_F(SystemKeys, AHiddenPointerStaysHiddenWhenTheWindowChanges) {
    for (int32_t setting : {0, 1}) {
        SCOPED_TRACE(setting);
        WriteSystemValue(&GameScreenState, 74, setting, true);
        const std::string cursor = "cursor " + std::to_string(setting);
        const auto cursorCalls = [] {
            std::vector<std::string> found;
            for (const std::string& call : rec.calls)
                if (call.rfind("cursor ", 0) == 0) found.push_back(call);
            return found;
        };
        WindowModeFlag = 1;
        WindowMaximisedFlag = 0;
        rec.scale = 1.0;
        Press(4);
        EXPECT_EQ(cursorCalls(), Calls{cursor}) << "F4";
        WindowModeFlag = 0;
        Press(11);
        EXPECT_EQ(cursorCalls(), Calls{cursor}) << "F11";
        WindowModeFlag = 0;
        rec.active = false;
        CurrentInput.WindowsKeyPressed = 1;
        HandleSystemKeys();
        ResetGameInputState();
        rec.calls.clear();
        rec.active = true;
        HandleSystemKeys();
        EXPECT_EQ(cursorCalls(), Calls{cursor}) << "Windows key";
    }
    VoDov::SetMouseCursorVisible(1);
}

// A change of screen mode rebuilds every picture from its file with its
// filters applied again: leaving full screen with F11, and coming back to the
// full screen after the Windows key took the player to the desktop. Here a
// picture whose file was replaced meanwhile shows the new image, inverted as
// before.
TEST_F(SystemKeys, AScreenModeChangeRebuildsPicturesAndTheirFilters) {
    SystemKeyCalls reloading = kRecordingCalls;
    reloading.reloadGraphics = nullptr;  // the game's own
    SetSystemKeyCalls(&reloading);
    const std::string folder = folder_.string() + "/Data/";
    DataFolder = DataFolderPath = folder;
    auto write = [&folder](uint32_t colour) {
        std::vector<uint8_t> rgb;
        for (int i = 0; i < 16 * 16; ++i)
            rgb.insert(rgb.end(), {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)});
        ASSERT_TRUE(gamegen::WritePngImage(folder + "p.png", 16, 16, rgb));
    };
    auto drawn = [this] {
        PaintPattern();
        UpdatePictures();
        DrawPictureLayer(0);
        return ScreenPixel(8, 8);
    };
    const struct {
        const char* way;
        bool windowsKey;
        int32_t windowMode;  // afterwards
    } ways[] = {{"F11 in full screen", false, 1}, {"back from the Windows key", true, 0}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        write(0xFF0000);
        GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
        Game_Interpreter shows;
        shows.Clear(true);
        // Picture 1 at (0, 0), then the invert filter on pictures 1 to 1.
        shows.ownCommands = {gamegen::Command({150, 0, 1, 0, 1, 1, 1, 255, 0, 0, 100, 0}, {"p.png"}),
                             gamegen::Command({290, 0 | 24 << 4, 0, 1, 1, 0, 0, 0})};
        shows.StartOwnList(-1, -1);
        shows.Update();
        EXPECT_EQ(drawn(), 0x00FFFFu);
        write(0x0000FF);
        WindowModeFlag = 0;
        if (!way.windowsKey) {
            Press(11);
        } else {
            rec.active = false;  // the desktop in front
            CurrentInput.WindowsKeyPressed = 1;
            HandleSystemKeys();
            ResetGameInputState();
            HandleSystemKeys();
            rec.active = true;  // the game in front again
            HandleSystemKeys();
        }
        EXPECT_EQ(WindowModeFlag, way.windowMode);
        EXPECT_EQ(drawn(), 0xFFFF00u);
        GamePictures.Clear(true);
        GameVariables.reset();
    }
}

TEST_F(SystemKeys, TestPlayReloadRunsTheChangedGameOnTheNextFrame) {
    const std::string folder = std::string(VODOV_TEST_BINARY_DIR) + "/syskeys-reload-frame/";
    std::filesystem::remove_all(folder);
    gamegen::GameDescription game = gamegen::SampleGame();
    ASSERT_TRUE(game.Write(folder));
    DataFolder = DataFolderPath = folder;
    GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
    GameVariables->variableSets[0].assign(10, 0);
    LoadAllDatabases(true);
    CommonEventTable.clear();
    LoadCommonEvents("BasicData/CommonEvent.dat");
    CurrentMap = Game_Map();
    CurrentMap.SetupEvents(0);
    const size_t sampleEvents = game.maps[0].second.events.size(), sampleCommon = game.commonEvents.size();
    ASSERT_EQ(CurrentMap.events.size(), sampleEvents);
    CurrentMap.displayX = 44;
    CurrentMap.displayY = 20;

    // Edited during the test play: the greeting no longer starts by itself, a
    // new parallel event sets variable 1 while variable 0 is 0, and the map
    // gains an event.
    game.commonEvents[0].startByte = 0x20;
    CommonEvent& counter = game.AddCommonEvent("Counter", {gamegen::Command({121, 2000001, 7, 0, 0})});
    counter.startByte = 0x22;
    counter.conditionVariable = 2000000;
    counter.conditionValue = 0;
    game.AddEvent(game.maps[0].second, static_cast<int32_t>(sampleEvents), "new", 3, 3);
    ASSERT_TRUE(game.Write(folder));

    TestPlayFlag = true;
    Press(11);
    EXPECT_TRUE(GameSystemState.reloadRequest);
    ASSERT_EQ(CommonEventTable.size(), sampleCommon + 1);
    // Something the main interpreter was running when the key came.
    const EventCommandList running(3);
    GameScreenState.systemInterpreter.commands = &running;
    GameScreenState.systemInterpreter.currentLine = 1;

    GameScene scene;
    ResetGameScene(scene);
    UpdateAndDrawFrame(scene);
    EXPECT_FALSE(GameSystemState.reloadRequest);
    EXPECT_FALSE(RestartFlag);
    // The new common event ran in its prepared form.
    EXPECT_GE(CommonEventTable[sampleCommon].commands[0].args[0], kFirstFastFormCode);
    EXPECT_EQ(GameVariables->GetVariable(2000001), 7);
    EXPECT_EQ(GameScreenState.systemInterpreter.commands, nullptr);
    EXPECT_EQ(CurrentMap.events.size(), sampleEvents + 1);
    EXPECT_EQ(CurrentMap.displayX, 44);
    EXPECT_EQ(CurrentMap.displayY, 20);
    EXPECT_EQ(LiveScreenFlag, 1);  // the map is drawn again
    TestPlayFlag = false;
    GameVariables.reset();
}

TEST_F(SystemKeys, F12ReturnsToTheTitleUnlessSwitchedOff) {
    F12ResetFlag = 0;
    Press(12);
    EXPECT_EQ(GameSystemState.sceneState, 1);
    F12ResetFlag = 1;
    GameBasicData.settingBytes[26] = 0;
    Press(12);
    EXPECT_EQ(GameSystemState.sceneState, 1);
    GameBasicData.settingBytes[26] = 1;
    Press(12);
    EXPECT_EQ(GameSystemState.sceneState, 0);
    EXPECT_EQ(ReturnToTitleCause, 1);
    EXPECT_TRUE(RestartFlag);
}

class ScreenShot : public SystemKeys {
protected:
    void SetUp() override {
        SystemKeys::SetUp();
        ScreenWidth = kWidth;
        ScreenHeight = kHeight;
        rec.active = true;
        PaintPattern();
    }
};

TEST_F(ScreenShot, NamedFromTheDateAndNeverReplaced) {
    const std::string first = "ScreenShot_2024_0305_07_08_09.png";
    const std::string second = "ScreenShot_2024_0305_07_08_09_2.png";
    EXPECT_EQ(ScreenShotName(rec.time, 1), first);
    EXPECT_EQ(ScreenShotName(rec.time, 2), second);
    ASSERT_EQ(std::filesystem::exists(first), false);
    const std::string name = TakeScreenShot();
    EXPECT_EQ(name, first);
    ExpectFileShowsScreen(first, 0, 0, kWidth, kHeight, 0);
    PressPrintScreen();
    ASSERT_TRUE(std::filesystem::exists(second));
    EXPECT_EQ(rec.waits, 1);
    EXPECT_EQ(WindowTitleMode, -10);
    ASSERT_FALSE(rec.captions.empty());
    EXPECT_EQ(rec.captions[0], "スクリーンショット撮影中です、しばらくお待ち下さい");
}

// A screenshot is the player's file like a save: mode 0644 less the umask.
TEST_F(ScreenShot, WrittenWithTheModeOfASave) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        std::filesystem::remove("ScreenShot_2024_0305_07_08_09.png");
        const mode_t before = umask(mask);
        const std::string name = TakeScreenShot();
        umask(before);
        ASSERT_EQ(name, "ScreenShot_2024_0305_07_08_09.png");
        struct stat st {};
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
    }
}

TEST_F(ScreenShot, PrintScreenSavesTheSoftwareScreen) {
    PressPrintScreen();
    // The notice was drawn over the screen after the save; the file holds the
    // picture from before it.
    PaintPattern();
    ExpectFileShowsScreen("ScreenShot_2024_0305_07_08_09.png", 0, 0, kWidth, kHeight, 0);
}

TEST_F(ScreenShot, NothingIsWrittenWhenNotAllowed) {
    const struct {
        const char* why;
        int flag;
        int8_t gameSwitch;
        bool active;
    } cases[] = {{"ScreenShotFlag off", 0, 1, true}, {"game switch off", 1, 0, true}, {"window inactive", 1, 1, false}};
    for (const auto& c : cases) {
        ScreenShotFlag = c.flag;
        GameBasicData.settingBytes[27] = c.gameSwitch;
        rec.active = c.active;
        PressPrintScreen();
        EXPECT_TRUE(std::filesystem::is_empty(folder_)) << c.why;
    }
    // The physical key counts while its key permission is on.
    ScreenShotFlag = 1;
    GameBasicData.settingBytes[27] = 1;
    rec.active = true;
    ResetGameInputState();
    CurrentInput.RawKeys[0xB7] = 1;
    CurrentInput.KeyPermission[0xB7] = 0;
    HandleSystemKeys();
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
    CurrentInput.KeyPermission[0xB7] = 1;
    HandleSystemKeys();
    EXPECT_TRUE(std::filesystem::exists("ScreenShot_2024_0305_07_08_09.png"));
}

// The overlays drawn by the title update: the replay's running time and, in
// test play while F8 is held, the debug figures.
class TitleOverlays : public SystemKeys {
protected:
    void SetUp() override {
        SystemKeys::SetUp();
        CurrentMap = Game_Map{};
        CurrentReplay = ReplayState{};
        ReplayPlayback = false;
        WindowTitleMode = 2;  // leaves the caption alone
    }
    void TearDown() override {
        CurrentMap = Game_Map{};
        GameScreenState = ScreenState{};
        ReplayPlayback = false;
        TestPlayFlag = false;
        SystemKeys::TearDown();
    }
    // One title update with F8 held or not.
    void Update(bool f8Held) {
        ResetGameInputState();
        CurrentInput.FunctionHeld[8] = f8Held ? 1 : 0;
        rec.texts.clear();
        UpdateWindowTitle();
        ResetGameInputState();
    }
    // Makes an interpreter look busy at a line.
    static void Run(Game_Interpreter& interpreter, int32_t eventId, int32_t commonEventId, int32_t line) {
        interpreter.commands = &interpreter.ownCommands;
        interpreter.currentLine = line;
        interpreter.currentCommandLine = line;
        interpreter.eventId = eventId;
        interpreter.commonEventId = commonEventId;
    }
};

TEST_F(TitleOverlays, ReplayTimeIsDrawnOnlyWhilePlayingBack) {
    static constexpr struct {
        uint32_t frames;
        const char* text;
    } kCases[] = {
        {0, "00:00:00"},
        {3599, "00:00:59"},
        {216000 + 2 * 3600 + 3 * 60 + 59, "01:02:03"},
        {100u * 216000 + 3600 * 59, "100:59:00"},
    };
    for (const auto& c : kCases) {
        CurrentReplay.PlaybackFrames = c.frames;
        ReplayPlayback = false;
        Update(false);
        EXPECT_TRUE(rec.texts.empty());
        ReplayPlayback = true;
        Update(false);
        EXPECT_EQ(rec.texts, std::vector<std::string>{std::string("530,460 #EBEBFF ") + c.text});
    }
}

TEST_F(TitleOverlays, DebugOverlayOnlyInTestPlayWhileF8IsHeld) {
    PaintPattern();
    const uint32_t before = ScreenPixel(40, 20);
    Update(true);  // not test play
    EXPECT_TRUE(rec.texts.empty());
    TestPlayFlag = true;
    Update(false);
    EXPECT_TRUE(rec.texts.empty());
    EXPECT_EQ(ScreenPixel(40, 20), before);

    Update(true);
    ASSERT_FALSE(rec.texts.empty());
    EXPECT_EQ(rec.texts[0].rfind("0,0 #FFFFFF [デバッグデータ]　　[ピクチャ 0(画像数0)] ｽﾌﾟﾗｲﾄ数 ", 0), 0u)
        << rec.texts[0];
    const std::vector<std::string> labels = {"0,22 #FF7878 [実行中並列コモン]", "0,34 #FF7878 [実行中イベント]",
                                             "0,62 #FF7878 [読込ピクチャ]", "160,62 #FF7878 [読込サウンド]",
                                             "320,62 #FF7878 [読込スプライト]"};
    EXPECT_EQ(std::vector<std::string>(rec.texts.begin() + 1, rec.texts.end()), labels);
    // The screen under the overlay is darkened (black at alpha 180).
    const uint32_t after = ScreenPixel(40, 20);
    EXPECT_LT(after >> 16 & 0xFF, (before >> 16 & 0xFF) / 2);
    EXPECT_LT(after >> 8 & 0xFF, (before >> 8 & 0xFF) / 2);
}

// The game's text entry may have left the default font aliased (kind 0):
// the overlay is drawn smoothed all the same, as the error screen is.
TEST_F(TitleOverlays, DebugOverlayTextIsSmoothed) {
    TestPlayFlag = true;
    VoDov::SetDefaultFontKind(0);
    Update(true);
    ASSERT_FALSE(rec.texts.empty());
    int kind = -1;
    ASSERT_EQ(VoDov::GetFontStateOfHandle(nullptr, nullptr, nullptr, VoDov::GetLibraryDefaultFont(), &kind, nullptr,
                                         nullptr, nullptr),
              0);
    EXPECT_EQ(kind, 2);
}

TEST_F(TitleOverlays, ParallelEventsWrapAndTheCallChainStopsAtFourLevels) {
    TestPlayFlag = true;
    // Ten running parallel common events and one idle one: nine fit a 640
    // pixel row from x 98, the tenth starts the next row.
    CurrentMap.parallelCommonEvents.resize(11);
    for (int i = 0; i < 11; ++i) {
        CurrentMap.parallelCommonEvents[i].index = 100 + i;
        CurrentMap.parallelCommonEvents[i].interpreter = std::make_unique<Game_Interpreter>();
        if (i != 5) Run(*CurrentMap.parallelCommonEvents[i].interpreter, -1, 100 + i, i);
    }
    Game_Interpreter* level = &GameScreenState.systemInterpreter;
    Run(*level, 3, -1, 40);
    const int32_t commons[] = {12, 7, 8, 9};
    for (int32_t common : commons) {
        level->child = std::make_unique<Game_Interpreter>();
        level = level->child.get();
        Run(*level, -1, common, common * 2);
    }
    Update(true);
    auto drawnAt = [](const std::string& at) {
        for (const std::string& t : rec.texts)
            if (t.rfind(at, 0) == 0) return t.substr(at.size());
        return std::string("(none)");
    };
    EXPECT_EQ(drawnAt("98,22 #FFFFFF "), "100(0),");
    EXPECT_EQ(drawnAt("338,22 #FFFFFF "), "104(4),");
    EXPECT_EQ(drawnAt("398,22 #FFFFFF "), "106(6),");  // the idle 105 is left out
    EXPECT_EQ(drawnAt("578,22 #FFFFFF "), "109(9),");
    EXPECT_EQ(drawnAt("98,34 #FFFFFF "), "110(10),");
    EXPECT_EQ(drawnAt("0,46 #FF7878 "), "[実行中イベント]");
    EXPECT_EQ(drawnAt("98,46 #FFFFFF "), "<Ev3 40行> -> < ｺﾓﾝ12 24行> -> < ｺﾓﾝ7 14行> -> < ｺﾓﾝ8 16行>");

    // An idle main interpreter shows no chain.
    GameScreenState.systemInterpreter.commands = nullptr;
    Update(true);
    EXPECT_EQ(drawnAt("98,46 #FFFFFF "), "(none)");
}

TEST_F(TitleOverlays, TestPlayInformationShowsTheLastDrawTime) {
    TestPlayFlag = true;
    WindowTitleMode = 1;
    struct Case {
        int32_t language;
        int64_t microseconds;
        const char* head;
        const char* time;
    } cases[] = {
        {0, 12345, "FPS[描画", "=12.3ms<NoSkip>"},
        // Beyond 32 bits: the time is written as 64-bit numbers in both languages.
        {0, 12345678901234, "FPS[描画", "=12345678901.2ms<NoSkip>"},
        {1, 12345678901234, "FPS[Screen", "=12345678901.2ms<NoSkip>"},
    };
    for (const Case& c : cases) {
        MessageLanguage = c.language;
        FrameDrawMicroseconds = c.microseconds;
        rec.captions.clear();
        for (int i = 0; i < 5 && rec.captions.empty(); ++i) UpdateWindowTitle();
        ASSERT_EQ(rec.captions.size(), 1u);
        EXPECT_EQ(rec.captions[0].rfind(c.head, 0), 0u) << rec.captions[0];
        EXPECT_NE(rec.captions[0].find(c.time), std::string::npos) << rec.captions[0];
    }
    MessageLanguage = 0;
    FrameDrawMicroseconds = 0;
}

// The load bar: the longest update time of the last five frames, then "|" for
// each of its first ten milliseconds, then a mark every third and every fifth
// millisecond, whose glyphs follow the language.
TEST_F(TitleOverlays, TestPlayLoadBarMarksFollowTheLanguage) {
    TestPlayFlag = true;
    WindowTitleMode = 1;
    // The update times of the last five frames, newest first: the longest
    // one counts wherever it lies.
    const int64_t history[5] = {2000, 500, 31000, 0, 12000};
    std::copy(std::begin(history), std::end(history), UpdateTimeHistory);
    struct Case {
        int32_t language;
        const char* bar;
    } cases[] = {
        {0, "=31.0ms||||||||||■■■■■★"},
        {1, "=31.0ms||||||||||@@@@@*"},
    };
    for (const Case& c : cases) {
        MessageLanguage = c.language;
        rec.captions.clear();
        for (int i = 0; i < 5 && rec.captions.empty(); ++i) UpdateWindowTitle();
        ASSERT_EQ(rec.captions.size(), 1u);
        const std::string& caption = rec.captions[0];
        EXPECT_EQ(caption.substr(caption.size() - std::strlen(c.bar)), c.bar) << caption;
    }
    MessageLanguage = 0;
    for (int64_t& time : UpdateTimeHistory) time = 0;
}

}  // namespace
}  // namespace SyskeysTest
