#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/base/ErrorLogHook.h"
#include "game/shell/ErrorScreen.h"

namespace fs = std::filesystem;

namespace {

class ErrorLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/shell_errlog_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        old_ = fs::current_path();
        fs::current_path(folder_);
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(folder_);
    }
    std::string Log() {
        std::ifstream in(folder_ + "/Game_ErrorLog.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string folder_;
    fs::path old_;
};

TEST_F(ErrorLogTest, EntriesAppendWithCrLf) {
    EXPECT_TRUE(AppendErrorLog("first"));
    ShowErrorMessage("", "two\nlines", "");
    EXPECT_EQ(Log(), "first\r\n\r\ntwo\nlines\r\n\r\n--------------------\r\n");
    EXPECT_EQ(LastErrorText, "\ntwo\nlines\n");
}

// With the hook set, the lines reach it in order and the file stays untouched.
TEST_F(ErrorLogTest, HookTakesTheLinesInPlaceOfTheFile) {
    static std::vector<std::string> lines;
    lines.clear();
    ErrorLogHook = [](const std::string& line) { lines.push_back(line); };
    EXPECT_TRUE(AppendErrorLog("first"));
    ShowErrorMessage("a", "b", "c");
    ErrorLogHook = nullptr;
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "a", "b", "c", "--------------------"}));
    EXPECT_FALSE(fs::exists(folder_ + "/Game_ErrorLog.txt"));
    EXPECT_EQ(LastErrorText, "a\nb\nc");
}

TEST_F(ErrorLogTest, UnopenableLogIsSkippedNotDeleted) {
    // A folder in the log's place cannot be opened for writing, also by root.
    fs::create_directory(folder_ + "/Game_ErrorLog.txt");
    std::ofstream(folder_ + "/Game_ErrorLog.txt/inside") << "x";
    EXPECT_FALSE(AppendErrorLog("lost"));
    EXPECT_TRUE(fs::exists(folder_ + "/Game_ErrorLog.txt/inside"));
}

// A game folder may ship the log's name as a link to a file elsewhere (or to
// a name not yet there): nothing is written through it; the link goes and a
// fresh log in the game folder takes the text.
TEST_F(ErrorLogTest, LogNamedByALinkIsNeverWrittenThrough) {
    const std::string outside = folder_ + "_outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/victim.txt") << "keep";
    for (const std::string& target : {outside + "/victim.txt", outside + "/new.txt"}) {
        fs::remove(folder_ + "/Game_ErrorLog.txt");
        fs::create_symlink(target, folder_ + "/Game_ErrorLog.txt");
        EXPECT_FALSE(AppendErrorLog("through the link")) << target;
        EXPECT_FALSE(fs::is_symlink(folder_ + "/Game_ErrorLog.txt")) << target;
        EXPECT_EQ(Log(), "through the link\r\n") << target;
        EXPECT_TRUE(AppendErrorLog("next")) << target;  // the fresh log opens at once
        EXPECT_EQ(Log(), "through the link\r\nnext\r\n") << target;
    }
    std::ifstream in(outside + "/victim.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "keep");
    EXPECT_FALSE(fs::exists(outside + "/new.txt"));
    fs::remove_all(outside);
}

}  // namespace

#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/EventLocation.h"

namespace {

TEST(EventLocation, Pieces) {
    Game_Interpreter common, both, map;
    common.commonEventId = 40;
    common.currentLine = 7;
    both.eventId = 12;
    both.commonEventId = 40;
    both.currentLine = 7;
    map.eventId = 12;
    map.currentLine = 7;
    EXPECT_EQ(FormatEventLocation(&common, true), "Common40 line7");
    EXPECT_EQ(FormatEventLocation(&both, true), "Ev12 Common40 line7");
    EXPECT_EQ(FormatEventLocation(&map, true), "Ev12  line7");
    EXPECT_EQ(FormatEventLocation(nullptr, false), "");
}

TEST(EventLocation, ChainBothWays) {
    Game_Interpreter outer;
    outer.eventId = 3;
    outer.currentLine = 5;
    outer.child = std::make_unique<Game_Interpreter>();
    Game_Interpreter& middle = *outer.child;
    middle.commonEventId = 1;
    middle.currentLine = 2;
    middle.parent = &outer;
    middle.child = std::make_unique<Game_Interpreter>();
    Game_Interpreter& inner = *middle.child;
    inner.commonEventId = 9;
    inner.currentLine = 0;
    inner.parent = &middle;
    // A line index is one less while the interpreter waits on a child.
    EXPECT_EQ(FormatEventLocation(&inner, true), "Common9 line0 <- \r\nCommon1 line1 <- \r\nEv3  line4");
    EXPECT_EQ(FormatEventLocation(&inner, false), "Ev3  line4 -> \r\nCommon1 line1 -> \r\nCommon9 line0");
    EXPECT_EQ(FormatEventLocation(&middle, false), FormatEventLocation(&inner, false));
}

}  // namespace

#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "game/screen/SystemState.h"
#include "game/data/BasicData.h"
#include "game/shell/Input.h"
#include "game/shell/SystemKeys.h"
#include "game/base/MessageFormat.h"
#include "game/base/Random.h"
#include "game/base/ShellState.h"

namespace {

// Inputs of successive polls of the error screen's wait.
struct PollScript {
    enum Input { None, ConfirmPress, ConfirmHeld, MousePress, F12Held, F12Press, CloseSignal };
    std::vector<Input> inputs;
    size_t polls = 0;
};
PollScript script;

void ScriptedPoll() {
    PollScript::Input input = script.polls < script.inputs.size() ? script.inputs[script.polls] : PollScript::ConfirmHeld;
    ++script.polls;
    CurrentInput = GameInputState{};
    CurrentInput.ConfirmPressed = input == PollScript::ConfirmPress;
    // The window is asked to close while the decide key is held.
    CurrentInput.Confirm = input == PollScript::ConfirmPress || input == PollScript::ConfirmHeld ||
                           input == PollScript::CloseSignal;
    CurrentInput.MouseLeftPressed = CurrentInput.MouseLeft = input == PollScript::MousePress;
    CurrentInput.FunctionHeld[12] = input == PollScript::F12Held || input == PollScript::F12Press;
    CurrentInput.FunctionPressed[12] = input == PollScript::F12Press;
    // The pump after this poll reports the close.
    if (input == PollScript::CloseSignal) VoDov::WinData.QuitFlag = 1;
}

// The screen as it is while the game runs: the library started, the game
// folder known.
class ErrorScreenTest : public ErrorLogTest {
protected:
    void SetUp() override {
        ErrorLogTest::SetUp();
        VoDov::LibraryStarted = 1;
        // No end asked for, whatever a test before this one left.
        VoDov::ClearLibraryEndRequest();
        VoDov::WinData.QuitFlag = 0;
        GameSystemState.sceneState = 1;
        GameFolder = "C:/Games/Quest/";
        SetErrorScreenInputPoll(ScriptedPoll);
        script = {};
    }
    void TearDown() override {
        RestartFlag = false;
        SetErrorScreenInputPoll(nullptr);
        VoDov::ClearLibraryEndRequest();
        VoDov::LibraryStarted = 0;
        GameFolder.clear();
        GameSystemState.sceneState = 1;
        ErrorLogTest::TearDown();
    }
};

TEST_F(ErrorScreenTest, WaitEndsOnThePlayersAnswer) {
    using I = PollScript::Input;
    struct Case {
        std::vector<I> inputs;
        size_t polls;
    };
    const Case cases[] = {
        {{I::ConfirmPress}, 1},
        {{I::None, I::None, I::MousePress}, 3},
        {{I::F12Held}, 1},
        // Confirm held in the record through eleven polls closes it. (A key
        // held from before the band never shows in the record: the input
        // pass holds it back until let go.)
        {{}, 11},
        // Letting go restarts the count.
        {{I::ConfirmHeld, I::ConfirmHeld, I::None}, 14},
    };
    for (const Case& c : cases) {
        script = {};
        script.inputs = c.inputs;
        ShowErrorMessage("a", "b", "c");
        EXPECT_EQ(script.polls, c.polls);
        EXPECT_EQ(GameSystemState.sceneState, 1);
    }
}

// F12 pressed while the error screen waits acts as it does in the game and
// closes the screen: back to the title. A key held since before the screen
// came up only closes it.
TEST_F(ErrorScreenTest, ANewlyPressedF12ReturnsToTheTitle) {
    ConstructBasicDataDefaults();
    SystemKeyCalls quiet{};
    quiet.present = [] {};
    SetSystemKeyCalls(&quiet);
    const struct {
        PollScript::Input input;
        int32_t sceneState;
    } cases[] = {{PollScript::F12Held, 1}, {PollScript::F12Press, 0}};
    for (const auto& c : cases) {
        GameSystemState.sceneState = 1;
        script = {};
        script.inputs = {c.input};
        ShowErrorMessage("a", "b", "c");
        EXPECT_EQ(script.polls, 1u);
        EXPECT_EQ(GameSystemState.sceneState, c.sceneState) << c.input;
    }
    SetSystemKeyCalls(nullptr);
}

// The band polls the game's record, but whichever way the wait ends (an
// answer, a click, a held confirm, F12, a close signal) the record is the
// frame's own again: what the frame reads after the band (a choice, a
// message, an event waiting for a key, the system keys) finds the frame's
// input, not the band's.
TEST_F(ErrorScreenTest, WhicheverWayTheWaitEndsTheRecordIsTheFramesAgain) {
    ConstructBasicDataDefaults();
    SystemKeyCalls quiet{};
    quiet.present = [] {};
    SetSystemKeyCalls(&quiet);
    using I = PollScript::Input;
    const struct {
        const char* way;
        std::vector<I> inputs;
    } cases[] = {
        {"the decide key", {I::None, I::ConfirmPress}},
        {"a click", {I::MousePress}},
        {"the decide key held", {}},
        {"F12", {I::F12Press}},
        {"a close signal", {I::None, I::CloseSignal}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        GameSystemState.sceneState = 1;
        RestartFlag = false;
        VoDov::WinData.QuitFlag = 0;
        ResetGameInputState();
        CurrentInput.Right = CurrentInput.RightPressed = 1;  // the frame's own input
        CurrentInput.Direction4 = CurrentInput.Direction4Pressed = 6;
        script = {};
        script.inputs = c.inputs;
        ShowErrorMessage("a", "b", "c");
        EXPECT_GT(script.polls, 0u);
        EXPECT_EQ(CurrentInput.ConfirmPressed, 0);
        EXPECT_EQ(CurrentInput.Confirm, 0);
        EXPECT_EQ(CurrentInput.MouseLeftPressed, 0);
        EXPECT_EQ(CurrentInput.FunctionPressed[12], 0);
        EXPECT_EQ(CurrentInput.RightPressed, 1);
        EXPECT_EQ(CurrentInput.Direction4Pressed, 6);
    }
    VoDov::WinData.QuitFlag = 0;
    GameSystemState.sceneState = 1;
    SetSystemKeyCalls(nullptr);
}

TEST_F(ErrorScreenTest, GameFolderIsCutFromTheLines) {
    script.inputs = {PollScript::ConfirmPress};
    const std::string text = "File C:/Games/Quest/Data/map01.mps is missing";
    ShowErrorMessage(text, text, "C:/Games/Quest/Data/x.png");
    EXPECT_EQ(Log(), "Data/map01.mps is missing\r\n" + text + "\r\nData/x.png\r\n--------------------\r\n");
    EXPECT_EQ(LastErrorText, "Data/map01.mps is missing\n" + text + "\nData/x.png");
}

TEST_F(ErrorScreenTest, DroppedWhileReturningToTitleOrEnding) {
    for (int state : {0, -1}) {
        GameSystemState.sceneState = state;
        ShowErrorMessage("dropped", "", "");
        EXPECT_EQ(script.polls, 0u);
    }
    EXPECT_FALSE(fs::exists(folder_ + "/Game_ErrorLog.txt"));
}

// A replay played to its end, or to a seed check the game no longer meets,
// says so on the band once, and the player answers it: the band's own polls
// read the player, not the replay, so they neither play its entries nor
// raise the band again. After the end the playback has stopped; after the
// check the game's pass goes on with the next entry (confirm held).
TEST_F(ErrorScreenTest, TheReplaysBandsAreAnsweredByThePlayer) {
    static size_t polls = 0;
    SetErrorScreenInputPoll([] {
        RawInputReading reading;
        reading.WindowActive = true;
        for (uint32_t& pov : reading.Analog.Pov) pov = VoDov::PovCentred;
        reading.Keys[0x1C] = ++polls >= 2 ? 1 : 0;  // Return, on the band's second look
        UpdateInputFrom(reading);
    });
    const int32_t seed = static_cast<int32_t>(Random(1, 0));
    ReplayState end;
    ReplayState check;
    for (int i = 0; i < 9; ++i) check.Append(0, 0);
    check.Append(ReplaySeedCheck, seed + 1);
    check.Append(5, ReplayConfirm);
    const struct {
        const char* name;
        const ReplayState& replay;
        std::string line;
        bool stopped;
    } cases[] = {
        {"played to its end", end, LookUpMessageText("リプレイデータが終了しました"), true},
        {"a seed that differs", check, FormatLookedUpText("乱数シードが違います 保存=%d 現在=%d", seed + 1, seed), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(folder_ + "/Game_ErrorLog.txt");
        ResetGameInputState();
        CurrentReplay = c.replay;
        ReplayPlayback = true;
        ReplayPlaybackStopped = false;
        polls = 0;
        RawInputReading rest;
        rest.WindowActive = true;
        for (uint32_t& pov : rest.Analog.Pov) pov = VoDov::PovCentred;
        UpdateInputFrom(rest);  // the game's pass
        EXPECT_EQ(polls, 2u);
        const std::string log = Log();
        EXPECT_EQ(log, c.line + "\r\n\r\n\r\n--------------------\r\n") << "one band";
        EXPECT_EQ(ReplayPlaybackStopped, c.stopped);
        EXPECT_EQ(CurrentInput.Confirm, c.stopped ? 0 : 1);
    }
    ReplayPlayback = ReplayPlaybackStopped = false;
    CurrentReplay = ReplayState();
}

TEST_F(ErrorScreenTest, CloseRequestLogsAndEndsWithoutWaiting) {
    VoDov::RequestLibraryEnd();
    ShowErrorMessage("while closing", "", "");
    EXPECT_EQ(script.polls, 0u);
    EXPECT_EQ(GameSystemState.sceneState, -1);
    EXPECT_EQ(Log().rfind("while closing\r\n", 0), 0u);
}

}  // namespace
