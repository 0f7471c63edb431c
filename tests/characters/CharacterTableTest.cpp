// Movement and move routes of one character on a 10 x 10 map with a wall
// down tile column 5: blocked steps, wall slides, steps toward and away from
// the player, far jumps and the route flags.
#include <cstdint>
#include <vector>

#include "tests/map/MapSupport.h"
#include "game/interpreter/SystemValues.h"
#include "game/map/Game_Character.h"
#include "game/map/MapDrawing.h"

namespace {

constexpr int32_t kWallTile = 1;  // plain tile values count chips from 32

class CharacterMoves : public MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        MapData map = FilledMap(10, 10);
        for (int32_t y = 0; y < 10; ++y) map.layers[0][5][static_cast<size_t>(y)] = kWallTile;
        UseMap(std::move(map));
        CurrentMap.chipAttributes[ChipOfTileValue(kWallTile)] = 0xF;
        GamePlayer = Game_Player();
        GamePlayer.MoveTo(0, 9, 0);
        SetDirections(4);
    }
    void TearDown() override {
        GamePlayer = Game_Player();
        MapTest::TearDown();
    }
    static void SetDirections(int32_t n) {
        if (GameBasicData.settingBytes.size() < 3) GameBasicData.settingBytes.resize(3);
        GameBasicData.settingBytes[2] = static_cast<uint8_t>(n);
    }
    // A character with a graphic at tile (tx, ty).
    static Game_Character At(int32_t tx, int32_t ty) {
        Game_Character c;
        c.id = 1;
        c.SetGraphic("a.png");
        c.MoveTo(tx, ty, 0);
        return c;
    }
};

// Steps repeated until something stops them; positions in half tiles.
TEST_F(CharacterMoves, StepsStopAtWallsAndEdges) {
    struct Case {
        const char* what;
        int32_t tx, ty, direction, stepSize, fix;
        int32_t x, y, facing;
    } const cases[] = {
        {"right into the wall", 3, 3, 6, 1, 0, 8, 6, 6},
        {"right into the wall, tile steps", 1, 3, 6, 2, 0, 8, 6, 6},
        {"left to the edge", 1, 3, 4, 1, 0, 0, 6, 4},
        {"up to the edge", 7, 2, 8, 1, 0, 14, 0, 8},
        {"down to the edge", 7, 2, 2, 1, 0, 14, 18, 2},
        {"right to the edge beyond the wall", 7, 2, 6, 1, 0, 18, 4, 6},
        {"direction fix keeps the facing", 3, 3, 4, 1, 1, 0, 6, 2},
    };
    for (const Case& k : cases) {
        Game_Character c = At(k.tx, k.ty);
        c.stepSize = k.stepSize;
        c.directionFix = static_cast<uint8_t>(k.fix);
        for (int i = 0; i < 30; ++i) c.MoveInDirection(k.direction, true);
        EXPECT_EQ(c.x, k.x) << k.what;
        EXPECT_EQ(c.y, k.y) << k.what;
        EXPECT_EQ(c.facing, k.facing) << k.what;
    }
}

TEST_F(CharacterMoves, BlockedStepTurnsWithoutMoving) {
    Game_Character c = At(4, 3);
    c.MoveRight(true);
    c.MoveRight(true);
    EXPECT_EQ(c.facing, 6);
    EXPECT_EQ(c.x, 8);
    c.MoveLeft(false);
    EXPECT_EQ(c.x, 7);
    EXPECT_EQ(c.facing, 4) << "a step that is taken always faces its way";
}

// A diagonal step against the wall: with wall sliding the free axis is taken.
TEST_F(CharacterMoves, DiagonalIntoTheWallSlidesOnlyWhenAsked) {
    struct Case {
        int32_t direction, wallSlide;
        int32_t x, y;
    } const cases[] = {
        {9, 0, 8, 6}, {9, 1, 8, 5}, {3, 1, 8, 7}, {3, 0, 8, 6}, {7, 0, 7, 5},
    };
    for (const Case& k : cases) {
        Game_Character c = At(4, 3);
        c.wallSlide = static_cast<uint8_t>(k.wallSlide);
        c.MoveInDirection(k.direction, true);
        EXPECT_EQ(c.x, k.x) << k.direction << " slide " << k.wallSlide;
        EXPECT_EQ(c.y, k.y) << k.direction << " slide " << k.wallSlide;
    }
}

TEST_F(CharacterMoves, TowardAndAwayFromThePlayer) {
    struct Case {
        const char* what;
        int32_t directions, px, py;  // player tile
        bool toward;
        int32_t x, y;                // character half tiles after one step from tile (7, 4)
    } const cases[] = {
        {"toward, left", 4, 4, 4, true, 13, 8},
        {"toward, farther down than left", 4, 6, 8, true, 14, 9},
        {"away, right", 4, 6, 4, false, 15, 8},
        {"away, farther up", 4, 7, 8, false, 14, 7},
        {"toward, diagonal", 8, 6, 8, true, 13, 9},
        {"toward, on the player: no step", 4, 7, 4, true, 14, 8},
        {"away, on the player: no step", 4, 7, 4, false, 14, 8},
    };
    for (const Case& k : cases) {
        SetDirections(k.directions);
        GamePlayer.MoveTo(k.px, k.py, 0);
        Game_Character c = At(7, 4);
        if (k.toward) c.MoveTowardPlayer();
        else c.MoveAwayFromPlayer();
        EXPECT_EQ(c.x, k.x) << k.what;
        EXPECT_EQ(c.y, k.y) << k.what;
    }
}

TEST_F(CharacterMoves, TowardThePlayerAcrossTheWallStopsAtIt) {
    GamePlayer.MoveTo(8, 3, 0);
    Game_Character c = At(3, 3);
    for (int i = 0; i < 20; ++i) c.MoveTowardPlayer();
    EXPECT_EQ(c.x, 8);
    EXPECT_EQ(c.y, 6);
}

// Jumps whose landing point leaves the range of positions are refused, with
// no overflow on the way (the sanitizers watch the arithmetic).
TEST_F(CharacterMoves, FarJumpsAreRefused) {
    struct Case {
        int32_t dx, dy, stepSize;
    } const cases[] = {
        {2000000000, 0, 1}, {0, 2000000000, 2}, {-2000000000, -2000000000, 2}, {INT32_MIN, INT32_MAX, 2},
        // A step size from a save times a far distance: past 64 bits once
        // scaled to a real position.
        {INT32_MAX, 1, INT32_MAX}, {1, INT32_MIN, INT32_MIN}, {-3, 5, INT32_MIN},
    };
    for (const Case& k : cases) {
        Game_Character c = At(2, 2);
        c.stepSize = k.stepSize;
        c.Jump(k.dx, k.dy);
        EXPECT_EQ(c.x, 4) << k.dx << "," << k.dy;
        EXPECT_EQ(c.y, 4) << k.dx << "," << k.dy;
        EXPECT_EQ(c.jumpCounter, 0);
        for (int i = 0; i < 3; ++i) c.Update();
        EXPECT_EQ(c.realX, 4 * 64);
    }
    // The same through a route: the jump is skipped, the route waits on it.
    Game_Character c = At(2, 2);
    c.route.extraSetting = 0;
    c.route.commands = {MoveCommand{21, {2000000000, 0}, {}}};
    for (int i = 0; i < 3; ++i) {
        c.RunMoveRoute();
        c.Update();
    }
    EXPECT_EQ(c.x, 4);
    EXPECT_EQ(c.routeIndex, 0);
}

// A character placed far off jumps back onto the map: the jump's offsets
// are past 32 bits, their squares past 63 bits together.
TEST_F(CharacterMoves, AJumpFromFarOffLandsWithItsHeightBounded) {
    Game_Character c = At(2, 2);
    c.x = c.y = INT32_MIN;
    c.stepSize = 2;
    c.Jump(1073741826, 1073741826);  // 2 x (2^30 + 2): back to half tile 4
    EXPECT_EQ(c.x, 4);
    EXPECT_EQ(c.y, 4);
    EXPECT_GT(c.jumpCounter, 0);
}

TEST_F(CharacterMoves, JumpOverTheWallLands) {
    Game_Character c = At(4, 3);
    c.Jump(2, 0);  // would land on the wall
    EXPECT_EQ(c.x, 8);
    c.Jump(4, 0);
    EXPECT_EQ(c.x, 12);
    EXPECT_GT(c.jumpCounter, 0);
    for (int i = 0; i < 40 && c.jumpCounter > 0; ++i) c.Update();
    EXPECT_EQ(c.jumpCounter, 0);
    EXPECT_EQ(c.realX, 12 * 64);
}

// The record keeps any step size as stored; the step arithmetic holds it.
TEST_F(CharacterMoves, SaveRecordKeepsAnyStepSize) {
    for (int32_t size : {1, 2, 0, 3, -1, INT32_MIN}) {
        Game_Character c = At(2, 2);
        c.stepSize = size;
        SaveBuffer out;
        c.WriteToSave(out);
        SaveBuffer save;
        save.bytes = out.bytes;
        save.version = 140;
        Game_Character r;
        EXPECT_TRUE(r.ReadFromSave(save)) << size;
        EXPECT_FALSE(save.overrun) << size;
        EXPECT_EQ(r.stepSize, size);
        r.MoveInDirection(3, true);
        r.MoveInDirection(6, true);
    }
}

MoveCommand Command(uint8_t code, std::vector<int32_t> args = {}) { return MoveCommand{code, std::move(args), {}}; }

// Flag 0x02 skips a blocked step; without it the route waits at the step.
TEST_F(CharacterMoves, BlockedRouteStepWaitsUnlessSkipped) {
    for (uint8_t flags : {uint8_t{0}, uint8_t{2}}) {
        Game_Character c = At(4, 3);
        c.route.extraSetting = flags;
        c.route.commands = {Command(2), Command(8)};  // step right, face down
        c.facing = 4;
        for (int i = 0; i < 4; ++i) {
            c.RunMoveRoute();
            c.Update();
        }
        EXPECT_EQ(c.x, 8);
        EXPECT_EQ(c.routeIndex, flags ? 2 : 0) << int(flags);
        EXPECT_EQ(c.facing, flags ? 2 : 6) << int(flags);
    }
}

// Route steps toward a tile (54) or a character (53) from tile (3, 3): on the
// target the character stays and the route waits at the step, as toward the
// player; one tile off it takes the step.
TEST_F(CharacterMoves, AStepTowardATargetItStandsOnIsNoStep) {
    struct Case {
        const char* what;
        uint8_t code;
        std::vector<int32_t> args;
        int32_t x, routeIndex;  // half-tile X after the route ran once
    } const cases[] = {
        {"toward its own tile", 54, {3, 3}, 6, 0},
        {"toward the player standing on it", 53, {-2}, 6, 0},
        {"toward an event standing on it", 53, {3}, 6, 0},
        {"toward the tile on its left", 54, {2, 3}, 5, 1},
    };
    CurrentMap.events.resize(1);
    CurrentMap.events[0].id = 3;
    for (int32_t directions : {4, 8}) {
        SetDirections(directions);
        for (const Case& k : cases) {
            // The player and the event stand on the character for the steps
            // toward them, and far off (out of the way) for the others.
            const int32_t others = k.code == 53 ? 3 : 8;
            GamePlayer.MoveTo(others, others, 0);
            CurrentMap.events[0].MoveTo(others, others, 0);
            for (int attempt = 0; attempt < 4; ++attempt) {  // either way of the four-direction tie
                Game_Character c = At(3, 3);
                c.route.extraSetting = 0;
                c.route.commands = {Command(k.code, k.args)};
                c.RunMoveRoute();
                EXPECT_EQ(c.x, k.x) << k.what << ", " << directions << " directions";
                EXPECT_EQ(c.y, 6) << k.what << ", " << directions << " directions";
                EXPECT_EQ(c.routeIndex, k.routeIndex) << k.what << ", " << directions << " directions";
            }
        }
    }
    CurrentMap.events.clear();
}

// "Face away from the player" (route code 27) with the player slid right by a
// quarter tile: the player counts as standing one half tile further right, so
// an event there stays as it faces and one on the player's own half tile turns
// its back to the player's side (left), as "face the player" sees it.
TEST_F(CharacterMoves, FacingAwayCountsASlidPlayerOnTheNextHalfTile) {
    struct Case {
        const char* what;
        int32_t halfTilesRight;  // the event's X beside the player's
        int32_t facing;
    } const cases[] = {
        {"on the half tile the slide reaches", 1, 2},
        {"on the player's own half tile", 0, 4},
    };
    for (int32_t directions : {4, 8}) {
        SetDirections(directions);
        for (const Case& k : cases) {
            GamePlayer.MoveTo(12, 12, 1);
            GamePlayer.pixelOffsetX = GameTileSize / 4;
            Game_Character c = At(0, 0);
            c.MoveTo(12 + k.halfTilesRight, 12, 1);
            c.facing = 2;
            c.route.extraSetting = 0;
            c.route.commands = {Command(27)};
            c.RunMoveRoute();
            EXPECT_EQ(c.facing, k.facing) << k.what << ", " << directions << " directions";
        }
    }
}

// The diagonal speed percentages and the vertical wrap switch as an event's
// write of system values 129, 130 and 139 leaves them. A step down-right at
// speed 3 (8 quarter pixels a frame) moves each axis by its percentage, at
// least one quarter pixel; a straight step keeps the whole speed. On a map
// that loops vertically, a character 68 pixels above the screen's top stays
// there while the switch is on and the map is drawn from 10 rows above the
// screen (as an image-tile map is); otherwise it wraps to the map's bottom.
TEST_F(CharacterMoves, DiagonalPercentagesAndTheWrapSwitch) {
    struct Step {
        int32_t percentX, percentY, direction;
        int32_t dx, dy;  // quarter pixels after one frame
    } const steps[] = {
        {100, 100, 3, 8, 8}, {50, 100, 3, 4, 8}, {0, 0, 3, 1, 1}, {100, 25, 3, 8, 2}, {0, 0, 6, 8, 0},
    };
    for (const Step& k : steps) {
        WriteSystemValue(&GameScreenState, 129, k.percentX, true);
        WriteSystemValue(&GameScreenState, 130, k.percentY, true);
        Game_Character c = At(2, 2);
        const int32_t x0 = c.realX, y0 = c.realY;
        c.MoveInDirection(k.direction, true);
        c.Update();
        EXPECT_EQ(c.realX - x0, k.dx) << k.percentX << "," << k.percentY << " direction " << k.direction;
        EXPECT_EQ(c.realY - y0, k.dy) << k.percentX << "," << k.percentY << " direction " << k.direction;
    }
    struct Wrap {
        int32_t value139, firstRow;
        int32_t screenY;
    } const wraps[] = {{1, -11, -68}, {0, -11, 252}, {1, -1, 252}};
    const TileVisibleRange drawn = MapVisibleRange;
    CurrentMap.loopVertical = true;
    CurrentMap.displayY = 100 * 4;
    for (const Wrap& k : wraps) {
        WriteSystemValue(&GameScreenState, 139, k.value139, true);
        MapVisibleRange.y0 = k.firstRow;
        const Game_Character c = At(2, 0);
        EXPECT_EQ(c.ScreenY(false), k.screenY) << "139 at " << k.value139 << ", first row " << k.firstRow;
        EXPECT_EQ(c.ScreenY(true), k.screenY) << "139 at " << k.value139 << ", first row " << k.firstRow;
    }
    MapVisibleRange = drawn;
}

TEST_F(CharacterMoves, RouteWaitHoldsTheNextCommandForItsFrames) {
    Game_Character c = At(2, 2);
    c.route.extraSetting = 0;
    c.route.commands = {Command(47, {3}), Command(10)};  // wait 3, face right
    c.RunMoveRoute();
    EXPECT_EQ(c.routeWait, 3);
    for (int frame = 1; frame <= 3; ++frame) {
        EXPECT_EQ(c.facing, 2) << frame;
        c.Update();
        c.RunMoveRoute();
    }
    EXPECT_EQ(c.facing, 6);
    EXPECT_EQ(c.routeIndex, 2);
}

TEST_F(CharacterMoves, RepeatFlagStartsOverAndAForcedRouteGivesBackTheSavedOne) {
    const std::vector<MoveCommand> turns = {Command(8), Command(10)};  // face down, face right
    Game_Character repeat = At(2, 2);
    repeat.route.extraSetting = 1;
    repeat.route.commands = turns;
    for (int i = 0; i < 3; ++i) repeat.RunMoveRoute();
    EXPECT_EQ(repeat.routeIndex, 0);
    repeat.RunMoveRoute();
    EXPECT_EQ(repeat.facing, 2);
    EXPECT_EQ(repeat.routeIndex, 1);

    Game_Character forced = At(2, 2);
    forced.savedRoute.commands = {Command(9)};
    forced.savedRouteIndex = 0;
    forced.forcedRoute = 1;
    forced.route.extraSetting = 0;
    forced.route.commands = turns;
    for (int i = 0; i < 3; ++i) forced.RunMoveRoute();
    EXPECT_EQ(forced.forcedRoute, 0);
    ASSERT_EQ(forced.route.commands.size(), 1u);
    EXPECT_EQ(forced.route.commands[0].code, 9);
    EXPECT_EQ(forced.facing, 6);
    forced.RunMoveRoute();
    EXPECT_EQ(forced.facing, 4);
}

}  // namespace

namespace {

constexpr int32_t kTimerMark = 0x43544D31;  // the colour timer's mark in the number list

struct Record {
    std::vector<uint8_t> bytes;
    Game_Character loaded;
};

Record SaveAndLoad(const Game_Character& c) {
    Record r;
    SaveBuffer out;
    c.WriteToSave(out);
    r.bytes = out.bytes;
    SaveBuffer save;
    save.bytes = out.bytes;
    save.version = 140;
    save.utf8 = true;
    EXPECT_TRUE(r.loaded.ReadFromSave(save));
    EXPECT_FALSE(save.overrun);
    return r;
}

}  // namespace

// A number list that itself holds the colour timer's mark, at its end,
// before it or twice, with the timer running or stopped: saved, loaded,
// saved and loaded again, the list, the flash and the bytes stay the same.
TEST_F(CharacterMoves, NumberListsHoldingTheTimerMarkKeepTheirEntriesAndFlash) {
    const int32_t M = kTimerMark;
    const std::vector<std::vector<int32_t>> lists = {
        {},
        {7, -7},
        {M, 1, 2, 3},                    // the mark at the end, frames left
        {9, M, 0x646464, 30, 0},         // the mark at the end, no frames left
        {M, 1, 2, 3, 4},                 // the mark before the last group
        {M},                             // the mark alone
        {5, M, 1, 2},                    // the mark three from the end
        {M, 1, 2, 3, M, 4, 5, 0},        // twice, the last with no frames left
        {M, 1, 2, 30, M, 4, 5, 6},       // twice, both running
        {M, M, M, M},
    };
    struct Flash {
        int32_t colour, duration, remaining;
    };
    for (const Flash flash : {Flash{0, 1, 0}, Flash{0x0A141E, 40, 25}, Flash{0x646464, 8, -3}}) {
        for (const std::vector<int32_t>& list : lists) {
            SCOPED_TRACE(::testing::PrintToString(list) + " flash " + std::to_string(flash.remaining));
            Game_Character c = At(2, 2);
            c.numberList = list;
            c.flashColour = flash.colour, c.flashDuration = flash.duration, c.flashRemaining = flash.remaining;
            const Record first = SaveAndLoad(c);
            const Record second = SaveAndLoad(first.loaded);
            EXPECT_EQ(second.bytes, first.bytes);
            for (const Game_Character* r : {&first.loaded, &second.loaded}) {
                EXPECT_EQ(r->numberList, list);
                const bool running = flash.remaining > 0;
                EXPECT_EQ(r->flashRemaining, running ? flash.remaining : 0);
                if (running) {
                    EXPECT_EQ(r->flashColour, flash.colour);
                    EXPECT_EQ(r->flashDuration, flash.duration);
                }
            }
            // The flash runs on from the loaded record as from the saved one.
            Game_Character played = second.loaded;
            played.Update();
            c.Update();
            EXPECT_EQ(played.flashRemaining > 0, c.flashRemaining > 0);
        }
    }
}
