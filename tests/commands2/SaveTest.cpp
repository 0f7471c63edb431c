// Save and load commands: slots, file names from strings, values in saves.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../interpreter/Harness.h"
#include "game/interpreter/Game_Variables.h"
#include "game/save/SaveManager.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "tools/gamegen/GameGen.h"

namespace SaveTest {
namespace {

// Arguments from 2000000 up stand for integer variables and those from 3000000 up for string
// variables, so kVar + 1 is variable 1 and kStr + 1 is string 1.
constexpr int32_t kVar = 2000000;
constexpr int32_t kStr = 3000000;

// Runs commands 220, 221 and 222 through the main interpreter. A test then reads SaveManagerCalls,
// a log of one text line per call, or the variables and the screen and system state the command
// leaves behind.
class SaveCommands : public InterpreterTest {
protected:
    // Table tests call this again for each row, so it has to undo what the row before left in
    // memory and on disk.
    void SetUp() override {
        InterpreterTest::SetUp();
        // The log must be empty here, because each row compares it with a list of exactly one
        // call.
        ResetSaveManager();
        // Saves go to the work folder; a save read needs the game's data.
        std::filesystem::remove_all("Save");
        std::filesystem::remove_all("A");
        // Static, so the sample data is written once per process and later calls reuse the stored
        // result.
        static const bool data = gamegen::SampleGame().Write("Data/");
        ASSERT_TRUE(data);
    }
    void TearDown() override {
        ResetSaveManager();
        InterpreterTest::TearDown();
    }
    void SetStr(int32_t n, const std::string& text) { GameVariables->stringVariables[n] = text; }
    void Run(std::vector<int32_t> args) {
        StartMain(CommandListBuilder().Add(std::move(args)).Build());
        RunFrame();
    }
};

TEST_F(SaveCommands, SlotsAndNamesFromStrings) {
    struct Case {
        std::vector<int32_t> args;
        std::string text;
        std::string call;
    };
    // The second argument of 220 selects a write (0), a load (1) or a replay take-over (2), and
    // the last two digits logged for a read tell the latter two apart. Slots get two digits, so 3
    // gives SaveData03.sav, but slot 0 gives a bare SaveData. In names from strings, four
    // backslashes shrink to one and the \x01\x02\x01 marks vanish. For 221, a final 1 makes the
    // index come from the variable, hence 12.
    const Case cases[] = {
        {{220, 0, 3}, "", "Write Save/SaveData03.sav 1"},
        {{220, 0, kVar + 1}, "", "Write Save/SaveData12.sav 1"},
        {{220, 0, kStr + 1}, "Save/My\\\\\\\\File", "Write Save/My\\File 1"},
        {{220, 0, kStr + 1}, std::string("A\x01\x02\x01\x01\x02\x01") + "\\b", "Write A\\b 1"},
        {{220, 1, 0}, "", "Read Save/SaveData 1 0"},
        {{220, 2, 4}, "", "Read Save/SaveData04.sav 0 1"},
        {{221, kVar + 2, 2, 40}, "", "ReadValue Save/SaveData02.sav 40"},
        {{221, kVar + 2, kVar + 1, 40, 0}, "", "ReadValue Save/SaveData12.sav 40"},
        {{221, kVar + 2, kVar + 1, kVar + 1, 1}, "", "ReadValue Save/SaveData12.sav 12"},
        {{221, kStr + 2, kStr + 1, 7}, "slot.dat", "ReadString slot.dat 7"},
        {{222, kVar + 1, 1, 5}, "", "WriteValue Save/SaveData01.sav 5 12"},
        {{222, kStr + 1, 1, kStr + 5}, "text", "WriteString Save/SaveData01.sav 3000005 text"},
    };
    // Variable 1 holds 12 in each row, which is why it shows up as slot 12, as index 12 and as the
    // value written.
    for (const Case& c : cases) {
        SetUp();
        SetVar(1, 12);
        SetStr(1, c.text);
        Run(c.args);
        EXPECT_EQ(SaveManagerCalls, std::vector<std::string>{c.call}) << c.call;
        EXPECT_TRUE(Errors().empty());
    }
}

TEST_F(SaveCommands, ValuesGoIntoTheSaveAndBack) {
    SetVar(1, 77);
    SetStr(1, "hello");
    // Order matters: 220 creates the file, 222 changes values in it and 221 reads them back. The
    // results go to variable 3 and string 3, which nothing else here sets.
    StartMain(CommandListBuilder()
                  .Add({220, 0, 2})  // a save of the running game, sized as it is
                  .Add({222, kVar + 1, 2, kVar + 10})
                  .Add({222, kStr + 1, 2, kStr + 11})
                  .Add({221, kVar + 3, 2, kVar + 10})
                  .Add({221, kStr + 3, 2, kStr + 11})
                  .Build());
    RunFrame();
    EXPECT_EQ(Var(3), 77);
    EXPECT_EQ(Str(3), "hello");
}

TEST_F(SaveCommands, LoadOutcome) {
    // A load that fails changes nothing here: the list goes on.
    StartMain(CommandListBuilder().Add({220, 1, 1}).Add({121, kVar + 1, 1, 0, 0}).Build());
    RunFrame();
    // The 121 command after the load sets variable 1, so a 1 proves that the list went on.
    EXPECT_EQ(Var(1), 1);
    EXPECT_FALSE(GameSystemState.transitionActive);

    // A load that succeeds runs the chosen transition and leaves the main
    // interpreter idle.
    SetUp();
    // Stands in for the real read and reports success, so no save file is needed.
    ReadSaveFileEntry = [](int32_t, bool, bool, const std::string&) { return true; };
    GameSystemState.transitionFrames = 20;
    StartMain(CommandListBuilder().Add({220, 1, 1}).Add({121, kVar + 1, 1, 0, 0}).Build());
    Main().Update();
    EXPECT_TRUE(GameLoadedFlag);
    EXPECT_EQ(Main().commands, nullptr);
    EXPECT_TRUE(GameSystemState.transitionActive);
    EXPECT_EQ(GameSystemState.transitionFramesTotal, 20);
    // The command after the load did not run, since the list was dropped.
    EXPECT_EQ(Var(1), 0);

    // A replay takeover raises only the loaded flag.
    SetUp();
    ReadSaveFileEntry = [](int32_t, bool, bool, const std::string&) { return true; };
    StartMain(CommandListBuilder().Add({220, 2, 1}).Build());
    Main().Update();
    EXPECT_TRUE(GameLoadedFlag);
    EXPECT_FALSE(GameSystemState.transitionActive);
}

TEST_F(SaveCommands, NamesOutsideTheGameFolderAreRefused) {
    // "a/./b" would stay inside the folder and is refused all the same, and "Save/../../x" starts
    // inside but climbs out.
    const std::string names[] = {"/etc/passwd", "../x", "a/./b", "C:/x", "\\x", "Save/../../x"};
    const std::vector<int32_t> commands[] = {
        {220, 0, kStr + 1}, {220, 1, kStr + 1}, {221, kVar + 2, kStr + 1, 1}, {222, kVar + 2, kStr + 1, 1}};
    for (const std::vector<int32_t>& command : commands) {
        for (const std::string& name : names) {
            SetUp();
            SetStr(1, name);
            SetVar(2, 5);
            Run(command);
            EXPECT_TRUE(SaveManagerCalls.empty()) << command[0] << " " << name;
            // Command 221 targets variable 2, so the 5 set above must survive a refused read.
            EXPECT_EQ(Var(2), 5);
            ASSERT_EQ(ErrorEntries().size(), 1u) << command[0] << " " << name;
            EXPECT_NE(ErrorEntries()[0].find("ゲームフォルダ外部"), std::string::npos);
            EXPECT_NE(ErrorEntries()[0].find(name), std::string::npos);
        }
    }
}

// An event learns how its save, load or replay take-over went from system
// value 25: 1 when it worked, 0 when it did not.
TEST_F(SaveCommands, TheLastSaveOrLoadResultIsSystemValue25) {
    struct Case {
        const char* what;
        std::vector<int32_t> command;
        int32_t result;
    };
    const Case cases[] = {
        {"save to a slot", {220, 0, 1}, 1},
        {"save into a folder that is a file", {220, 0, kStr + 1}, 0},
        {"load of a missing slot", {220, 1, 7}, 0},
        {"load of a broken slot", {220, 1, 8}, 0},
        {"replay of a missing slot", {220, 2, 7}, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        GameVariables->screenState = &GameScreenState;
        // Neither 0 nor 1, so a command that stores no result fails the row.
        GameScreenState.saveValue25 = -1;
        {
            // With a plain file named A in the way, the folder for "A/Game.sav" cannot be made.
            // Each temporary stream closes at the end of its statement, so the bytes are on disk
            // before the command runs.
            std::ofstream("A") << "a file, not a folder";
            std::filesystem::create_directories("Save");
            std::ofstream("Save/SaveData08.sav") << "not a save at all, only a few bytes of text";
        }
        SetStr(1, "A/Game.sav");
        StartMain(CommandListBuilder().Add(c.command).Add({121, kVar + 1, 1, 0, 0}).Build());
        RunFrame();
        // System value 25 is read through the variable number 9000000 + 25.
        EXPECT_EQ(GameVariables->GetVariable(9000025), c.result) << c.what;
        EXPECT_EQ(Var(1), 1) << c.what;  // a failed load goes on with the list
    }
}

}  // namespace

}  // namespace SaveTest
