// What a game load applies after its sections: the transition the saved
// game had chosen, and the view that holds the player at this run's screen
// size.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../commands2/TransitionFrames.h"
#include "SaveSupport.h"
#include "game/base/ShellState.h"
#include "game/interpreter/Game_Interpreter.h"
#include "tools/gamegen/CommandListBuilder.h"
#include "game/map/Game_Map.h"
#include "game/map/Game_Player.h"
#include "game/screen/ScreenState.h"

namespace {

class LoadApply : public SaveTest {
protected:
    void TearDown() override {
        ScreenWidth = 640;
        ScreenHeight = 480;
        SaveTest::TearDown();
    }
    static void StartMain(std::vector<EventCommand> list) {
        Game_Interpreter& main = GameScreenState.systemInterpreter;
        main.ownCommands = std::move(list);
        main.StartOwnList(-1, -1);
    }
    // The main interpreter's frame of events, then the frame's drawn half.
    static void EventFrame() {
        GameLoadedFlag = false;
        GameScreenState.systemInterpreter.Update();
        TransitionFrame();
    }
    static int32_t Var(int32_t n) { return GameVariables->GetVariable(2000000 + n); }
    // The game gets 256 transition images: entry n names "rule<n>.png".
    void GiveTransitionImages() {
        gamegen::GameDescription game = gamegen::SampleGame();
        DatabaseType& images = game.systemDatabase.types[11];
        while (images.entries.size() < 256) gamegen::AddDatabaseRow(game.systemDatabase, 11, "", {}, {});
        for (size_t n = 0; n < images.entries.size(); ++n) images.entries[n].strings = {"rule" + std::to_string(n) + ".png"};
        ASSERT_TRUE(game.Write(folder + "Data/"));
        LoadAllDatabases(false);
    }
};

// The transition a settings command chose goes with the save: a new run
// that loads it shows that transition after the load (the same rule image,
// images 0-254; a higher one has no byte of its own and comes back as the
// plain fade) and holds events to its end. A save made without the command,
// by a program that did not keep the settings, or with fields no command
// writes (planted in the file) loads with the plain 20-frame fade, which holds
// nothing. Frames a command took from a variable are held to 0..65535.
TEST_F(LoadApply, ALoadPreparesTheTransitionTheSaveChose) {
    constexpr int kStillRunning = 200;  // frames watched at most
    struct Planted {
        bool on;
        uint8_t kind, hold;
        int32_t frames;
    };
    struct Case {
        const char* what;
        std::vector<std::vector<int32_t>> before;
        Planted planted;       // written into the save as they stand
        int32_t variable;      // variable 2, read by a settings command
        int frames;            // kStillRunning: still running then
        bool holds;
        int32_t image;         // the rule image shown, -1 the plain fade
    };
    const Planted none{false, 0, 0, 0};
    const Case cases[] = {
        {"60 frames, held", {{160, -1, 60 | 0x10000}}, none, 0, 60, true, -1},
        {"image 128", {{160, 128, 30}}, none, 0, 30, false, 128},
        {"image 254, held", {{160, 254, 25 | 0x10000}}, none, 0, 25, true, 254},
        {"image 255", {{160, 255, 30}}, none, 0, 30, false, -1},
        // An instant cut stays one: no image shows over no frames.
        {"image 0 over 0 frames", {{160, 0, 0}}, none, 0, 1, false, -1},
        {"no settings", {}, none, 0, 20, false, -1},
        {"a save from before the settings were kept", {}, {true, 0, 0, 0}, 0, 20, false, -1},
        {"planted: the lowest frames", {}, {true, 0xFF, 0, INT32_MIN}, 0, 20, false, -1},
        {"planted: the highest frames, held", {}, {true, 0xFF, 1, INT32_MAX}, 0, 20, false, -1},
        {"planted: image 3, hold byte 2", {}, {true, 3, 2, 30}, 0, 20, false, -1},
        {"planted: image 3 past the longest", {}, {true, 3, 0, 65536}, 0, 20, false, -1},
        {"planted: image 3 over -1 frames", {}, {true, 3, 0, -1}, 0, 20, false, -1},
        {"frames from a variable: the lowest", {{160, -1, 0x10000, 2000002}}, none, INT32_MIN, 1, true, -1},
        {"frames from a variable: the highest, held", {{160, 5, 0x10000, 2000002}}, none, INT32_MAX, kStillRunning,
         true, 5},
    };
    for (const Case& c : cases) {
        SetUp();
        GiveTransitionImages();
        if (c.planted.on) {
            GameScreenState.savedByte0 = c.planted.kind;
            GameScreenState.savedByte1 = c.planted.hold;
            GameScreenState.savedInt0 = c.planted.frames;
        }
        GameVariables->SetVariable(2000002, c.variable);
        CommandListBuilder list;
        for (const std::vector<int32_t>& command : c.before) list.Add(command);
        StartMain(list.Add({220, 0, 1}).Build());
        EventFrame();
        ASSERT_TRUE(std::filesystem::exists(Path("Save/SaveData01.sav"))) << c.what;

        // A new run: the system state holds nothing of this one.
        GameSystemState = SystemState();
        ResetLive();
        ResetSaveManager();
        StartMain(CommandListBuilder().Add({220, 1, 1}).Build());
        GameLoadedFlag = false;
        GameScreenState.systemInterpreter.Update();
        ASSERT_TRUE(GameLoadedFlag) << c.what;
        EXPECT_EQ(GameVariables->GetVariable(9000025), 1) << c.what;  // the loaded game hears it worked
        // The load's own transition runs with the rule image it prepared.
        ASSERT_TRUE(GameSystemState.transitionActive) << c.what;
        EXPECT_EQ(GameSystemState.transitionKind, c.image < 0 ? 1 : 0) << c.what;
        EXPECT_EQ(GameSystemState.transitionRuleFile,
                  c.image < 0 ? std::string() : DataFolder + "rule" + std::to_string(c.image) + ".png")
            << c.what;
        TransitionFrame();
        // The loaded game's first event sets a variable.
        StartMain(CommandListBuilder().Add({121, 2000001, 1, 0, 0}).Build());
        int frames = 1;
        bool setDuringTransition = false;
        while (GameSystemState.transitionActive && frames < kStillRunning) {
            GameLoadedFlag = false;
            GameScreenState.systemInterpreter.Update();
            if (GameSystemState.transitionActive && Var(1) == 1) setDuringTransition = true;
            TransitionFrame();
            ++frames;
        }
        EXPECT_EQ(frames, c.frames) << c.what;
        if (c.frames > 1) {
            EXPECT_EQ(setDuringTransition, !c.holds) << c.what;
        }
        if (c.frames == kStillRunning) {
            EXPECT_TRUE(GameSystemState.transitionActive) << c.what;
            continue;
        }
        EventFrame();
        EXPECT_EQ(Var(1), 1) << c.what;
    }
}

// A save made at one screen size and loaded at another (the sample map is
// 20 x 15 tiles of 32 pixels): the view holds the player where the follow
// camera does, at the screen's centre moved by the scroll-centre offsets
// (system values 131 and 132) and held to the map. A saved view that shows
// him whole inside the map stays, and so does a locked one, and the view of
// a save made at this very size wherever it lies on the map. A kept view
// past the map's edges is held to them, or wrapped into a map that loops.
TEST_F(LoadApply, TheLoadedViewHoldsThePlayerAtThisScreenSize) {
    struct Case {
        const char* what;
        int32_t savedWidth, savedHeight;
        int32_t tileX, tileY;
        int32_t viewX, viewY;  // quarter pixels, as saved
        int32_t width, height;
        int32_t offsetX, offsetY;
        bool locked;
        int32_t wantX, wantY;
        bool noted = true;  // false: the save says nothing of its screen (an older file)
        bool loops = false;  // the map loops both ways
    };
    const Case cases[] = {
        {"640 x 480 save at 320 x 240", 640, 480, 18, 12, 0, 0, 320, 240, 0, 0, false, 1280, 960},
        {"320 x 240 save at 640 x 480", 320, 240, 18, 12, 1280, 960, 640, 480, 0, 0, false, 0, 0},
        {"centre offsets", 640, 480, 8, 6, 1280, 960, 320, 240, 16, -8, false, 384, 384},
        {"a view that shows him stays", 320, 240, 5, 5, 0, 0, 320, 240, 0, 0, false, 0, 0},
        {"a locked view stays", 640, 480, 18, 12, 0, 0, 320, 240, 0, 0, true, 0, 0},
        // An event scrolled the view off him without locking it, and the save
        // is loaded at the size it was made at: the view is the saved one.
        {"a same-size view scrolled off him stays", 320, 240, 1, 1, 1280, 960, 320, 240, 0, 0, false, 1280, 960},
        {"a same-size view scrolled part of the way stays", 320, 240, 1, 1, 640, 0, 320, 240, 0, 0, false, 640, 0},
        // A file that does not say its screen size is held as one of another.
        {"a save without its size holds him", 320, 240, 1, 1, 1280, 960, 320, 240, 0, 0, false, 0, 0, false},
        // A kept view off the map (planted in the running game before it
        // saved) comes back on it.
        {"a same-size view at the highest", 320, 240, 1, 1, INT32_MAX, INT32_MAX, 320, 240, 0, 0, false, 1280, 960},
        {"a same-size view at the lowest", 320, 240, 18, 12, INT32_MIN, INT32_MIN, 320, 240, 0, 0, false, 0, 0},
        {"a same-size view a pixel before the map", 320, 240, 18, 12, -4, -4, 320, 240, 0, 0, false, 0, 0},
        {"a locked view past the map at a larger size", 320, 240, 1, 1, INT32_MAX, 960, 640, 480, 0, 0, true, 0, 0},
        {"a same-size view on a looping map wraps", 320, 240, 1, 1, 2560 + 128, -4, 320, 240, 0, 0, false, 128,
         1920 - 4, true, true},
        {"a same-size view at the lowest on a looping map", 320, 240, 1, 1, INT32_MIN, INT32_MAX, 320, 240, 0, 0,
         false, (INT32_MIN % 2560 + 2560) % 2560, INT32_MAX % 1920, true, true},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.loops) {
            // The sample map's entry asks for a map that loops both ways.
            gamegen::GameDescription game = gamegen::SampleGame();
            game.systemDatabase.types[0].entries[0].numbers[2] = 3;
            ASSERT_TRUE(game.Write(folder + "Data/"));
            LoadAllDatabases(false);
            ResetLive();
            ASSERT_TRUE(CurrentMap.loopHorizontal && CurrentMap.loopVertical) << c.what;
        }
        ScreenWidth = c.savedWidth;
        ScreenHeight = c.savedHeight;
        ASSERT_EQ(CurrentMap.Width(), 20) << c.what;
        ASSERT_EQ(CurrentMap.Height(), 15) << c.what;
        GamePlayer.MoveTo(c.tileX, c.tileY, 0);
        CurrentMap.displayX = c.viewX;
        CurrentMap.displayY = c.viewY;
        // The game sets the offsets and locks the view through its events.
        GameVariables->SetVariable(9000131, c.offsetX);
        GameVariables->SetVariable(9000132, c.offsetY);
        if (c.locked) {
            StartMain(CommandListBuilder().Add({281, 2}).Build());
            EventFrame();
            ASSERT_TRUE(ScrollLocked()) << c.what;
        }
        ASSERT_TRUE(GameSaveManager.WriteSaveFile(1, true, "Save/SaveData")) << c.what;
        if (!c.noted) {
            // The note follows the end marker, outside the checksum: the file
            // without it is a whole save as an older program wrote it.
            std::vector<uint8_t> bytes = ReadWholeFile(Path("Save/SaveData01.sav"));
            ASSERT_GT(bytes.size(), kSaveScreenNoteSize);
            bytes.resize(bytes.size() - kSaveScreenNoteSize);
            WriteWholeFile(Path("Save/SaveData01.sav"), bytes);
            ResetSaveManager();
        }

        ResetLive();
        ScreenWidth = c.width;
        ScreenHeight = c.height;
        ASSERT_TRUE(GameSaveManager.ReadSaveFile(1, true, false, "Save/SaveData")) << c.what;
        EXPECT_EQ(GamePlayer.realX, c.tileX * 128) << c.what;
        EXPECT_EQ(CurrentMap.displayX, c.wantX) << c.what;
        EXPECT_EQ(CurrentMap.displayY, c.wantY) << c.what;
        const bool sameSize = c.noted && c.savedWidth == c.width && c.savedHeight == c.height;
        if (!c.locked && !sameSize && (c.wantX != c.viewX || c.wantY != c.viewY)) {
            // A view that was moved holds the player whole on this screen.
            const int32_t shownX = GamePlayer.realX / 4 - CurrentMap.displayX / 4;
            const int32_t shownY = GamePlayer.realY / 4 - CurrentMap.displayY / 4;
            EXPECT_TRUE(shownX >= 0 && shownX + 32 <= c.width) << c.what << " " << shownX;
            EXPECT_TRUE(shownY >= 0 && shownY + 32 <= c.height) << c.what << " " << shownY;
        }
    }
    // A game larger than 20 x 15 tiles (800 x 600 with 32-pixel tiles, on the
    // sample's 25 x 19 village): a write of 104/105 puts the view up to 5
    // tiles further right and 4 further down than the camera goes, and a load
    // at the same size keeps that view too, locked or not.
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "a locked view 104/105 wrote" : "a view 104/105 wrote");
        SetUp();
        ASSERT_TRUE(gamegen::SampleGame(gamegen::ScreenShape{800, 600, true}).Write(folder + "Data/"));
        ASSERT_TRUE(LoadBasicData(DataFolder + "BasicData/Game.dat", false));
        LoadAllDatabases(false);
        ResetLive();
        ScreenWidth = 800;
        ScreenHeight = 600;
        ASSERT_EQ(CurrentMap.Width(), 25);
        ASSERT_EQ(CurrentMap.Height(), 19);
        if (locked) {
            StartMain(CommandListBuilder().Add({281, 2}).Build());
            EventFrame();
            ASSERT_TRUE(ScrollLocked());
        }
        GameVariables->SetVariable(9000104, 100000);
        GameVariables->SetVariable(9000105, 100000);
        const int32_t x = GameVariables->GetVariable(9000104), y = GameVariables->GetVariable(9000105);
        EXPECT_EQ(x, 160);
        EXPECT_EQ(y, 128);
        ASSERT_TRUE(GameSaveManager.WriteSaveFile(1, true, "Save/SaveData"));
        ResetLive();
        ASSERT_TRUE(GameSaveManager.ReadSaveFile(1, true, false, "Save/SaveData"));
        EXPECT_EQ(GameVariables->GetVariable(9000104), x);
        EXPECT_EQ(GameVariables->GetVariable(9000105), y);
    }
    // A looping map without area (planted in a save) has nothing to wrap a
    // view into: the load holds it to what a write of 104/105 leaves on such
    // a map (half a screen less a pixel before its start), not +-2^31.
    struct NoArea {
        const char* what;
        bool written;  // through 104/105, else planted
        int32_t view;
        int32_t wantX, wantY;
    };
    for (const NoArea& c : {NoArea{"written with the lowest", true, INT32_MIN, -319 * 4, -239 * 4},
                            NoArea{"planted at the highest", false, INT32_MAX, 0, 0},
                            NoArea{"planted at the lowest", false, INT32_MIN, -319 * 4, -239 * 4}}) {
        SCOPED_TRACE(c.what);
        SetUp();
        gamegen::GameDescription game = gamegen::SampleGame();
        game.systemDatabase.types[0].entries[0].numbers[2] = 3;
        ASSERT_TRUE(game.Write(folder + "Data/"));
        LoadAllDatabases(false);
        ResetLive();
        ASSERT_TRUE(CurrentMap.loopHorizontal && CurrentMap.loopVertical);
        CurrentMap.data.header.width = 0;
        CurrentMap.data.header.height = 0;
        for (TileLayer& layer : CurrentMap.data.layers) layer.clear();
        if (c.written) {
            GameVariables->SetVariable(9000104, c.view);
            GameVariables->SetVariable(9000105, c.view);
        } else {
            CurrentMap.displayX = c.view;
            CurrentMap.displayY = c.view;
        }
        ASSERT_TRUE(GameSaveManager.WriteSaveFile(1, true, "Save/SaveData"));
        ResetLive();
        ASSERT_TRUE(GameSaveManager.ReadSaveFile(1, true, false, "Save/SaveData"));
        ASSERT_EQ(CurrentMap.Width(), 0);
        EXPECT_EQ(CurrentMap.displayX, c.wantX);
        EXPECT_EQ(CurrentMap.displayY, c.wantY);
    }
}

}  // namespace
