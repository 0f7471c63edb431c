// Scroll (281) and effect (290) commands.
#include <cstdint>
#include <string>
#include <vector>

#include "../interpreter/Harness.h"
#include "game/base/ShellState.h"
#include "game/interpreter/Game_Variables.h"
#include "game/interpreter/PictureServices.h"
#include "game/map/Game_Map.h"
#include "game/screen/MaskScreen.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"

namespace {

// Fixture for commands 281 and 290. Each test runs one command through the interpreter for a
// single frame, then reads the globals it changed: the map's scroll and zoom, the player, the
// masks and the log of picture calls. These globals outlive a test, so SetUp and TearDown both
// reset them.
class Effect : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        // The expected distances are worked out for 16-pixel tiles, so one tile is 16 * 4 = 64
        // quarter pixels; TearDown goes back to 32.
        GameTileSize = 16;
        PictureCallLog.clear();
        GamePictures.Clear(false);
        GameScreenState.scrollValue = 0;
    }
    void TearDown() override {
        GameTileSize = 32;
        PictureCallLog.clear();
        GamePictures.Clear(false);
        GameScreenState.scrollValue = 0;
        MapLayersMasked = 0;
        InterpreterTest::TearDown();
    }
    // Puts one command, its code first in args, on the main list and runs one frame. Checks
    // therefore see the state after that frame, including any countdown the frame makes itself.
    void Run(std::vector<int32_t> args, std::vector<std::string> strings = {}, int32_t eventId = -1) {
        StartMain(CommandListBuilder().Add(std::move(args), std::move(strings)).Build(), eventId);
        RunFrame();
    }
    // A w x h map with `events` map events (IDs 0 ..).
    void MakeMap(int32_t w, int32_t h, size_t events) {
        SetMapEvents(1, std::vector<std::vector<EventCommand>>(events, CommandListBuilder().Build()));
        CurrentMap.data.header.width = w;
        CurrentMap.data.header.height = h;
    }
    // The distance the map's scroll was started with, signed.
    int32_t ScrollX() const {
        // The remaining distance is held without a sign and the direction carries it: 4 negates x
        // here, 8 negates y below. A dy of -2 tiles is thus 128 remaining in direction 8, read as
        // -128.
        return CurrentMap.scrollDirectionX == 4 ? -CurrentMap.scrollRemainingX : CurrentMap.scrollRemainingX;
    }
    int32_t ScrollY() const {
        return CurrentMap.scrollDirectionY == 8 ? -CurrentMap.scrollRemainingY : CurrentMap.scrollRemainingY;
    }
};

TEST_F(Effect, ScrollByDistanceInQuarterPixels) {
    struct Case {
        int32_t flags, dx, dy, wantX, wantY;
        bool wait;
    };
    // In the last case 2000001 refers to variable 1, set to 2000000000 below; times 4 that is
    // 8000000000, beyond 32 bits, so INT32_MAX is expected.
    const Case cases[] = {
        {0x000, 3, -2, 3 * 16 * 4, -2 * 16 * 4, false},  // tiles
        {0x200, 3, 5, 12, 20, false},                    // pixels: 3 gives 12
        {0x100, 1, 0, 64, 0, true},                      // wait flag
        {0x200, 2000001, 0, INT32_MAX, 0, false},        // 64-bit product clamped
    };
    for (const Case& c : cases) {
        CurrentMap = Game_Map();
        SetVar(1, 2000000000);
        Run({281, c.flags, c.dx, c.dy});
        EXPECT_EQ(ScrollX(), c.wantX) << c.flags << " " << c.dx;
        EXPECT_EQ(ScrollY(), c.wantY) << c.flags << " " << c.dx;
        EXPECT_EQ(Main().waitingForScroll, c.wait) << c.flags;
    }
}

TEST_F(Effect, ScrollBackToThePlayerClampsUnlessLooping) {
    // No fixture method restores these three globals, so the checks before the restore at the end
    // stay non-fatal: a failing ASSERT would return early and leave the small screen to later
    // tests.
    const int32_t width = ScreenWidth, height = ScreenHeight, magnification = WindowMagnification;
    ScreenWidth = 320;
    ScreenHeight = 240;
    WindowMagnification = 1;
    struct Case {
        int32_t width;
        bool loops;
        int32_t wantX;
    };
    // Player at half-tile 30: ((30 + 1) * 16 - 320) * 2 = 352 quarter pixels.
    const Case cases[] = {
        {20, false, -40},  // range 0 .. 0: back to 0 from 40
        {40, false, 352 - 40},
        {20, true, 352 - 40},
        {25, false, 5 * 16 * 4 - 40},  // held at (25 - 20) x T x 4
    };
    for (const Case& c : cases) {
        // The fresh map drops the scroll of the case before. It has to come ahead of MakeMap,
        // whose size and events it would otherwise discard.
        CurrentMap = Game_Map();
        MakeMap(c.width, 15, 0);
        CurrentMap.loopHorizontal = c.loops;
        // The command scrolls by the difference from this position: a target of 352 gives 312,
        // while width 25 holds the target at 320 and gives 280.
        CurrentMap.displayX = 40;
        GamePlayer.x = 30;
        GamePlayer.y = 0;
        GamePlayer.realX = 30 * 16 * 2;  // standing on its half tile
        GamePlayer.realY = 0;
        Run({281, 1});
        EXPECT_EQ(ScrollX(), c.wantX) << c.width << " " << c.loops;
        EXPECT_EQ(ScrollY(), 0) << c.width << " " << c.loops;
    }
    ScreenWidth = width;
    ScreenHeight = height;
    WindowMagnification = magnification;
}

TEST_F(Effect, ScrollLockAndUnlock) {
    Run({281, 2});
    EXPECT_TRUE(ScrollLocked());
    Run({281, 3});
    EXPECT_FALSE(ScrollLocked());
    // Operation 4 starts no scroll, although it is given distances.
    Run({281, 4, 5, 5});
    EXPECT_EQ(CurrentMap.scrollRemainingX, 0);
}

TEST_F(Effect, CharacterEffectsStoreTheirFields) {
    // A colour tone: clamped channels on the first colour timer, over 30 frames.
    Run({290, 1 | (0 << 4), 30, -2, 0, 150, -200, 7});
    // Each channel is 100 plus its argument, held to 0 .. 200: 150 gives 200, -200 gives 0 and 7
    // gives 107, packed with the first channel highest.
    EXPECT_EQ(GamePlayer.flashColour, 200 * 65536 + 0 * 256 + 107);
    EXPECT_EQ(GamePlayer.flashRemaining, 30);
    EXPECT_EQ(GamePlayer.flashDuration, 30);
    Run({290, 1 | (1 << 4), 0, -2, 0, 10, 20, 30});
    // A duration of 0 is stored as 1, with 2 frames remaining.
    EXPECT_EQ(GamePlayer.flashDuration, 1);
    EXPECT_EQ(GamePlayer.flashRemaining, 2);
    EXPECT_EQ(GamePlayer.flashColour, 110 * 65536 + 120 * 256 + 130);
    Run({290, 1 | (3 << 4), 12, -2, 0, 0, 0, 0});
    EXPECT_EQ(GamePlayer.pulsePeriod, 12);
    EXPECT_EQ(GamePlayer.pulseMode, 1);
    // A finished fade: its target becomes the new start.
    GamePlayer.fadeTarget = 100;
    GamePlayer.fadeStart = 0;
    GamePlayer.fadeRemaining = 0;
    GamePlayer.fadeDuration = 10;
    Run({290, 1 | (4 << 4), 8, -2, 0, 255});
    EXPECT_EQ(GamePlayer.fadeStart, 100);
    EXPECT_EQ(GamePlayer.fadeTarget, 255);
    EXPECT_EQ(GamePlayer.fadeRemaining, 8);
    Run({290, 1 | (5 << 4), 0, -2, 0, 3});
    EXPECT_EQ(GamePlayer.overlayIndex, 3);
    // The height: the pixels the character stands higher, which its field 4 reads back.
    Run({290, 1 | (6 << 4), 0, -3, 0, 300});
    EXPECT_EQ(GamePlayer.followers[0].lift, 300);
    EXPECT_EQ(GameVariables->GetVariable(9180014), 300);
    Run({290, 1 | (50 << 4), 0, -2}, {"hero.png"});
    EXPECT_EQ(GamePlayer.graphicName, "hero.png");
    // No character: nothing happens.
    Run({290, 1 | (5 << 4), 0, -1, 0, 7});
    // Still the 3 from the earlier overlay command; a character found would now hold 7.
    EXPECT_EQ(GamePlayer.overlayIndex, 3);
}

TEST_F(Effect, ZoomMovesTheCentreAtOnceOnlyFromHundred) {
    Run({290, 2, 20, 0, 0, 100, 50, 200});
    // A reference, so the checks after the second command see its new values.
    ZoomState& z = CurrentMap.zoom;
    EXPECT_EQ(z.startZoom, 100);
    EXPECT_EQ(z.startX, 100);
    EXPECT_EQ(z.startY, 50);
    EXPECT_EQ(z.targetZoom, 200);
    EXPECT_EQ(z.duration, 20);
    // Half way through a zoom from 100 to 200 around (100, 50).
    z.remaining = 11;  // the frame counts one down before the command
    // Moves the start away from the target (100, 50), so that the halfway centre differs from both
    // ends.
    z.startX = 0;
    z.startY = 0;
    Run({290, 2, 4, 0, 0, 0, 0, 0});
    // The frame takes remaining from 11 to 10 of 20, so half the way is done: zoom 150 and centre
    // (50, 25) become the new start.
    EXPECT_EQ(z.startZoom, 150);
    EXPECT_EQ(z.startX, 50);
    EXPECT_EQ(z.startY, 25);
    EXPECT_EQ(z.targetZoom, 1);  // at least 1
}

TEST_F(Effect, PictureEffectsAndMaskRanges) {
    Run({290, 0 | (7 << 4), 30, 9, 2, 1, 2, 3});
    Run({290, 3 | (1 << 4), 5, 4, 8, 0, 0, 0});
    SetVar(1, 2000000000);
    Run({290, 0 | (15 << 4), 0, 0, 2000001, 1});
    // The range 9 .. 2 arrives in ascending order as 2, 9, and the mask effect's kind 1 is passed
    // on as 1001. The refused copy adds no entry.
    EXPECT_EQ(PictureCallLog, (std::vector<std::string>{"effect,2,9,7,1,2,3,30", "effect,4,8,1001,0,0,0,5"}));
    EXPECT_EQ(ErrorEntries().size(), 1u);  // the copy over two billion numbers
    Run({290, 3 | (9 << 4)});
    EXPECT_EQ(MapLayersMasked, 1);
    Run({290, 3 | (10 << 4)});
    EXPECT_EQ(MapLayersMasked, 0);
}

TEST_F(Effect, MaskKindSevenFlagsCharactersInRange) {
    MakeMap(20, 15, 8);
    Run({290, 3 | (7 << 4), 0, -2, 5}, {}, 7);
    EXPECT_EQ(GamePlayer.maskFlag, 1);
    for (const Game_Character& f : GamePlayer.followers) EXPECT_EQ(f.maskFlag, 0);
    // The range -2 .. 5 takes in the player as -2, the running event 7 as -1, and events 0 to 5.
    // Of the eight events only 6 stays unflagged.
    for (const Game_Event& e : CurrentMap.events) EXPECT_EQ(e.maskFlag, e.id <= 5 || e.id == 7 ? 1 : 0) << e.id;
    // The range reaches well past the last event, ID 7; the IDs without an event are passed over.
    Run({290, 3 | (8 << 4), 0, -7, 100}, {}, -1);
    EXPECT_EQ(GamePlayer.maskFlag, 0);
    for (const Game_Event& e : CurrentMap.events) EXPECT_EQ(e.maskFlag, 0) << e.id;
}

}  // namespace
