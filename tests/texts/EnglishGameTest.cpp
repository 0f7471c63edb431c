// An English game shows its errors and key names in English: the texts of the
// shared services below the table, and the event errors that name a caller.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../interpreter/Harness.h"
#include "TextsSupport.h"
#include "game/base/InputState.h"
#include "game/base/Random.h"
#include "game/base/ShellState.h"
#include "game/interpreter/Game_Variables.h"
#include "game/screen/KeySettings.h"
#include "game/screen/ScreenState.h"

namespace {

// Key settings, the replay and the test-play flag are globals that outlive a test, so they are
// reset both before and after it. The base class is set up first and torn down last, which keeps
// its state in place while this class does its own work.
class EnglishGame : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        DefaultKeys();
        TestPlayFlag = false;
        CurrentReplay = ReplayState();
    }
    void TearDown() override {
        DefaultKeys();
        CurrentReplay = ReplayState();
        ReplayPlaybackStopped = false;
        TestPlayFlag = false;
        InterpreterTest::TearDown();
    }
    // The live game's key settings as a new game has them.
    static void DefaultKeys() {
        // A newly built ScreenState supplies the defaults. Only the six key fields are copied, so
        // the rest of the live screen state stays as it is.
        const ScreenState fresh;
        GameScreenState.keyAssign1 = fresh.keyAssign1;
        GameScreenState.keyAssign2 = fresh.keyAssign2;
        GameScreenState.keyAssign3 = fresh.keyAssign3;
        GameScreenState.padAssign1 = fresh.padAssign1;
        GameScreenState.padAssign2 = fresh.padAssign2;
        GameScreenState.padAssign3 = fresh.padAssign3;
    }
    // The eight key values are thrown away, as the callers here only want the error that playing a
    // frame raises.
    static void PlayOneReplayFrame() {
        uint8_t keys[8];
        PlayReplayFrame(&keys[0], &keys[1], &keys[2], &keys[3], &keys[4], &keys[5], &keys[6], &keys[7]);
    }
};

TEST_F(EnglishGame, ErrorsOfTheSharedServicesAndTheEventsShowInEnglish) {
    struct Case {
        const char* what;
        std::function<void()> run;
        std::string shown;  // the error's lines, as "line1|line2|line3" up to the location
    };
    const Case cases[] = {
        {"replay end", [] { PlayOneReplayFrame(); }, "The replay data has ended.||"},
        {"seed check",
         [] {
             for (int i = 0; i < 10; ++i) CurrentReplay.Append(0, 0);
             // Flipping the lowest bit of the value gives a saved seed that is sure to differ from
             // it.
             CurrentReplay.Append(ReplaySeedCheck, static_cast<int32_t>(Random(1, 0) ^ 1));
             CurrentReplay.Append(1, 0);
             PlayOneReplayFrame();
         },
         "Random Seed differs Saved="},
        {"keyboard setting",
         [] {
             TestPlayFlag = true;
             // 99 is one below the keyboard range that the message names. The last argument picks
             // the device, 1 for the keyboard and 0 for the pad.
             SetKeyAssignment(99, 0, 1);
         },
         "ERROR: a key setting (keyboard) was given a value out of range (not 100-355)||"},
        {"pad setting",
         [] {
             TestPlayFlag = true;
             SetKeyAssignment(330, 0, 0);
         },
         "ERROR: a key setting (pad) was given a value out of range (not 301-308)||"},
        {"sub-command of another edition",
         [this] {
             StartMain(CommandListBuilder().Add({10001, 7}).Build());
             RunFrame();
         },
         "Startup Error|This executable cannot be used with this product's data.|"},
        {"called event reads outside a database",
         [this] {
             // The started list calls this common event, and the read that fails happens inside
             // it, so the error has to name Common0.
             SetCommonEvents({CommandListBuilder().Add({121, 2000003, 1005000000, 0, 0x8}).Build()});
             StartMain(CommandListBuilder().Add({210, 500000, 0}).Build());
             RunFrame();
         },
         "Attempted to load interpreter in non-existant DB Ev-1 Common0 Line"},
        {"call of this event where there is none",
         [this] {
             TestPlayFlag = true;
             StartMain(CommandListBuilder().Add({210, -1, 0}).Build());
             RunFrame();
         },
         "[Display Error]|No event was found with the ID of \"This Event\".|"},
        {"folder list from the root",
         [this] {
             TestPlayFlag = true;
             StartMain(CommandListBuilder().Add({122, 3000001, 0x700, 0}, {"/Data"}).Build());
             RunFrame();
         },
         "[String] Test-play error: when listing the files of a folder,|a leading \"/\" does not work.|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework calls SetUp once for the whole test, so each case calls it again.
        // Otherwise the test-play flag and the replay rows of one case would reach the next.
        SetUp();
        // Lives for one pass of the loop, and has to be there before the case runs because the
        // error text is made during the run.
        LanguageScope english(1);
        c.run();
        bool found = false;
        // Compares only the beginning, since the location, or the seed numbers after "Saved=",
        // differ from case to case. All entries are searched, so other errors may be recorded too.
        for (const std::string& entry : ErrorEntries()) found = found || entry.starts_with(c.shown);
        EXPECT_TRUE(found) << testing::PrintToString(ErrorEntries());
    }
}

// The keys are assigned once and read in both languages, so a name has to be made when the string
// is read, not when the key is set.
TEST_F(EnglishGame, KeyNamesOfTheSystemStringsAreInTheGamesLanguage) {
    // Keyboard keys are 100 plus the key's code.
    SetKeyAssignment(100 + 42, 0, 1);   // decide: the left shift key
    SetKeyAssignment(100 + 157, 1, 1);  // cancel: the right control key
    SetKeyAssignment(100 + 200, 2, 1);  // sub: the up arrow
    SetKeyAssignment(303, 0, 0);        // pad buttons 3, 1 and 15
    SetKeyAssignment(301, 1, 0);
    // A pad button's name takes its number from the setting less 300, so 315 reads as button 15.
    SetKeyAssignment(315, 2, 0);
    struct Case {
        int32_t language;
        std::vector<std::string> names;  // system strings 1 to 6
    } cases[] = {
        {0, {"左Shift", "右Ctrl", "↑", "ボタン3", "ボタン1", "ボタン15"}},
        {1, {"Left Shift", "Right Ctrl", "↑", "Button3", "Button1", "Button15"}},
    };
    for (const Case& c : cases) {
        LanguageScope scope(c.language);
        // Strings 1 to 3 are the keyboard keys and 4 to 6 the pad buttons, both in the order
        // decide, cancel, sub. They are read as 9900001 to 9900006, while the list of names counts
        // from 0.
        for (int32_t n = 1; n <= 6; ++n)
            EXPECT_EQ(GameVariables->GetStringVariable(9900000 + n), c.names[static_cast<size_t>(n - 1)])
                << c.language << " " << n;
    }
}

}  // namespace
