// Character movement: passability of a step, the step primitives with wall
// sliding, random and targeted steps, jumps, turns, placing and pixel slides.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "game/base/ErrorReport.h"
#include "game/base/Random.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/data/MapData.h"
#include "game/interpreter/SystemValues.h"
#include "game/map/Game_Character.h"
#include "game/map/Game_Map.h"
#include "game/map/StepMath.h"
#include "game/texts/MessageTable.h"

namespace {

using map_math::Delta;
using map_math::Narrow;

// Remainder moved into 0 to n - 1, so -1 on an axis of 40 half tiles becomes 39, where % alone
// would leave -1. A length of zero or less gives v back and so avoids a division by zero.
int32_t Mod(int64_t v, int64_t n) {
    if (n <= 0) return static_cast<int32_t>(v);
    int64_t r = v % n;
    return static_cast<int32_t>(r < 0 ? r + n : r);
}

// Shortest difference on a looping axis of size n (half tiles).
int64_t Wrapped(int64_t d0, int64_t n, bool loop) {
    if (!loop) return d0;
    const int64_t a = d0 - n;
    // Tries the difference one map length down and one up and keeps the smallest size. With n =
    // 40, a difference of 38 becomes -2. The comparisons are strict, so exactly half a map apart
    // (20 or -20) keeps the sign it came with.
    const int64_t c = std::llabs(a) < std::llabs(d0) ? a : d0;
    const int64_t b = d0 + n;
    return std::llabs(b) < std::llabs(c) ? b : c;
}

// 8 permits diagonal steps and 4 only straight ones. MoveRandom and MoveToward do nothing for
// other values, while the moves and turns away from the player treat whatever is not 8 as four
// directions.
int32_t MovementDirections() { return CharacterSetting(2); }

// Data with too few number settings counts as version 0 and so takes the branches meant for
// versions below 220.
int32_t DataVersionNumber() {
    return GameBasicData.numberSettings.size() > 15 ? GameBasicData.numberSettings[15] : 0;
}

}  // namespace

// Tests one step of stepSize half tiles from (cx, cy), which need not be where the character
// stands: DiagonalStep asks about the corner tiles and Jump about its landing point. Directions
// follow the number pad: 2 down, 4 left, 6 right, 8 up, odd numbers the diagonals. Nothing is
// changed, so callers may probe freely.
bool Game_Character::CanMove(int32_t cx, int32_t cy, int32_t direction) const {
    const int64_t w2 = 2LL * CurrentMap.Width(), h2 = 2LL * CurrentMap.Height();
    int32_t d = stepSize;
    bool second = false;
    int64_t px = cx, py = cy;
    for (;;) {
        int32_t ddx, ddy;
        Delta(direction, d, ddx, ddy);
        int64_t nx = px + ddx, ny = py + ddy;
        const int32_t extra = (d == 1 && tallCollision) ? 1 : 0;
        // A character is two half tiles wide, so the last column cannot be its left edge: on a map
        // 20 tiles wide, nx may be 0 to 38. Rows have no such margin.
        if (!CurrentMap.loopHorizontal && (nx < 0 || nx >= w2 - 1)) return false;
        if (!CurrentMap.loopVertical && (ny + extra < 0 || ny + extra >= h2)) return false;
        if (CurrentMap.loopHorizontal) nx = Mod(nx, w2);
        if (CurrentMap.loopVertical) ny = Mod(ny, h2);
        // Stands after the edge tests on purpose: a character that passes through everything still
        // cannot leave a map that does not loop.
        if (passThrough) return true;
        if (px < INT32_MIN || px > INT32_MAX || py < INT32_MIN || py > INT32_MAX) return false;
        // Both sides of the border must agree: the start must let the character out in this
        // direction and the target must let it in from the opposite one, 10 - direction (leaving
        // by 6 means entering from 4).
        if (!CurrentMap.IsPassable(static_cast<int32_t>(px), static_cast<int32_t>(py), direction, d) ||
            !CurrentMap.IsPassable(static_cast<int32_t>(nx), static_cast<int32_t>(ny), 10 - direction, stepSize))
            return false;
        // The player and the followers walk through events that have no graphic; other events are
        // stopped by them.
        const bool party = isPlayer || isFollower;
        for (const Game_Event& e : CurrentMap.events) {
            if (e.id == id) continue;
            const int32_t ey = Mod(e.y, h2);
            // An event with tall collision also fills the row above its own, so it blocks ny when
            // it stands on ny or on ny + 1.
            const bool row = e.tallCollision ? (ey == ny || ey == Mod(ny + 1, h2)) : ey == Mod(ny, h2);
            const int32_t ex = Mod(e.x, w2);
            // Two characters, each two half tiles wide, overlap when their left edges differ by at
            // most one half tile. Mod lets this hold across the seam of a looping map.
            const bool column = ex == Mod(nx - 1, w2) || ex == nx || ex == Mod(nx + 1, w2);
            if (row && column && !e.passThrough && (!party || e.HasGraphic())) return false;
        }
        if (!isPlayer) {
            const Game_Player& p = GamePlayer;
            const bool row = p.tallCollision ? (Mod(p.y, h2) == ny || Mod(p.y - 1LL, h2) == ny) : Mod(p.y, h2) == ny;
            const int32_t pxm = Mod(p.x, w2);
            const bool column = pxm == Mod(nx + 1, w2) || pxm == Mod(nx, w2) || pxm == Mod(nx - 1, w2);
            // Here the graphic that counts is the mover's: an event without one may step onto the
            // player.
            if (row && column && !p.passThrough && HasGraphic()) return false;
        }
        // With half-tile steps a character with tall collision needs a second round, which repeats
        // every test one row higher. The flag ends the loop after that round.
        if (second || stepSize != 1 || !tallCollision) return true;
        second = true;
        d = 1;
        py -= 1;
    }
}

// Tests a single half tile, not the space of a whole character. An event standing at x or one half
// tile to the left of it covers column x, so column 10 is taken by events at 9 and 10.
bool IsPositionFreeOfEvents(int32_t x, int32_t y) {
    const int64_t w2 = 2LL * CurrentMap.Width(), h2 = 2LL * CurrentMap.Height();
    for (const Game_Event& e : CurrentMap.events) {
        const int32_t ey = Mod(e.y, h2);
        const bool row = e.tallCollision ? (ey == y - 1LL || ey == Mod(y, h2)) : ey == Mod(y, h2);
        const int32_t ex = Mod(e.x, w2);
        const bool column = ex == Mod(x - 1LL, w2) || ex == x;
        if (row && column && !e.passThrough && (!GamePlayer.isPlayer || e.HasGraphic())) return false;
    }
    return true;
}

// Places the character without a passability test. unit 0 takes whole tiles and unit 1 half tiles:
// tx = 5 ends at half tile 10 or 5.
void Game_Character::MoveTo(int32_t tx, int32_t ty, int32_t unit) {
    const int32_t w = CurrentMap.Width(), h = CurrentMap.Height();
    const int64_t t = GameTileSize;
    // A map without size would make the remainders below divide by zero, so the character goes to
    // the origin instead.
    if (w < 1 || h < 1) {
        x = y = realX = realY = pixelOffsetX = pixelOffsetY = 0;
        return;
    }
    const int32_t k = unit + 1;
    if (tx / k >= w || ty / k >= h) {
        ShowErrorMessage(FormatMessageText("エラー：キャラクター%dをマップ外[X%d Y%d](Map%d)に場所移動させようとしました", id, tx,
                                           ty, CurrentMap.mapId),
                         FormatMessageText("強制的にマップ内におさめます、このマップ最大位置は[%d,%d]です", w - 1, h - 1),
                         FormatCurrentEventLocation());
        tx = std::min(tx, w - 1);
        ty = std::min(ty, h - 1);
    }
    const int64_t nx = (int64_t{tx} % (2LL * w)) * (2 - unit), ny = (int64_t{ty} % (2LL * h)) * (2 - unit);
    x = static_cast<int32_t>(nx);
    y = static_cast<int32_t>(ny);
    pixelOffsetX = pixelOffsetY = 0;
    // Real positions count quarter pixels, so a half tile is 2 x the tile size: with tiles of 16
    // pixels, half tile 5 is at 160, which is 40 pixels. Position and real position must be set
    // together here.
    realX = static_cast<int32_t>(std::clamp<int64_t>(nx * t * 2, INT32_MIN, INT32_MAX));
    realY = static_cast<int32_t>(std::clamp<int64_t>(ny * t * 2, INT32_MIN, INT32_MAX));
}

// A fixed direction leaves the stop counter alone as well as the facing. Otherwise the counter
// restarts even if the facing stays the same.
void Game_Character::Face(int32_t d) {
    if (directionFix) return;
    facing = static_cast<int16_t>(d);
    stopCounter = 0;
}

// With four directions a diagonal is shown by one of its two parts: the sideways one if the
// character faces exactly the other way, else the vertical one. Down-left (1) gives 4 when facing
// 6, and 2 for every other facing.
int32_t Game_Character::DiagonalFacing(int32_t d) const {
    if (eightDirections) return d;
    switch (d) {
    case 1: return facing == 6 ? 4 : 2;
    case 3: return facing == 4 ? 6 : 2;
    case 7: return facing == 6 ? 4 : 8;
    case 9: return facing == 4 ? 6 : 8;
    default: return d;
    }
}

// Moves the logical position without any test, so callers ask CanMove first; realX and realY are
// not touched. On a looping map x and y are not wrapped here, which is why the tests and distances
// reduce them with Mod or Wrapped.
void Game_Character::StepBy(int32_t d) {
    int32_t dx, dy;
    Delta(d, stepSize, dx, dy);
    x = static_cast<int32_t>(int64_t{x} + dx);
    y = static_cast<int32_t>(int64_t{y} + dy);
    stopCounter = 0;
    if (isPlayer) GamePlayer.PushMoveHistory(d);
}

// turn decides what happens at a wall: with it the character faces d even if the step fails,
// without it only a successful step turns it.
bool Game_Character::StraightStep(int32_t d, bool turn) {
    if (turn) Face(d);
    if (!CanMove(x, y, d)) {
        // Pixel offsets point right and down from the half tile. A blocked step left or up
        // therefore removes the offset, which brings the character flush with the wall.
        if (d == 4) pixelOffsetX = 0;
        if (d == 8) pixelOffsetY = 0;
        return false;
    }
    Face(d);
    StepBy(d);
    lastStepDirection = d;
    // After the step a remaining offset would reach into the next half tile, so it is dropped if
    // that one is blocked.
    if (d == 2 && pixelOffsetY >= 1 && !CanMove(x, y, 2)) pixelOffsetY = 0;
    if (d == 6 && pixelOffsetX >= 1 && !CanMove(x, y, 6)) pixelOffsetX = 0;
    return true;
}

void Game_Character::MoveDown(bool turn) { StraightStep(2, turn); }
void Game_Character::MoveLeft(bool turn) { StraightStep(4, turn); }
void Game_Character::MoveRight(bool turn) { StraightStep(6, turn); }
void Game_Character::MoveUp(bool turn) { StraightStep(8, turn); }
void Game_Character::MoveDownLeft(bool turn) { DiagonalStep(1, turn); }
void Game_Character::MoveDownRight(bool turn) { DiagonalStep(3, turn); }
void Game_Character::MoveUpLeft(bool turn) { DiagonalStep(7, turn); }
void Game_Character::MoveUpRight(bool turn) { DiagonalStep(9, turn); }

// Unlike the named moves above, this entry calls BeforeDirectedStep first when touchingSteps is
// set. Directions 0 and 5 give no step.
void Game_Character::MoveInDirection(int32_t d, bool turn) {
    if (touchingSteps) BeforeDirectedStep(d);
    if (d == 2 || d == 4 || d == 6 || d == 8) StraightStep(d, turn);
    else if (d == 1 || d == 3 || d == 7 || d == 9) DiagonalStep(d, turn);
}

void Game_Character::DiagonalStep(int32_t d, bool turn) {
    const int32_t v = d <= 3 ? 2 : 8, h = (d == 1 || d == 7) ? 4 : 6;
    if (turn) Face(DiagonalFacing(d));
    int32_t vx, vy, hx, hy;
    Delta(v, stepSize, vx, vy);
    Delta(h, stepSize, hx, hy);
    auto yRule = [&] { if (pixelOffsetY >= 1 && !CanMove(x, y, 2)) pixelOffsetY = 0; };
    auto xRule = [&] { if (pixelOffsetX >= 1 && !CanMove(x, y, 6)) pixelOffsetX = 0; };
    // Both ways around the corner must be free, vertical first and horizontal first. One blocked
    // neighbour is enough to refuse the diagonal, so corners are not cut.
    if (CanMove(x, y, v) && CanMove(Narrow(int64_t{x} + vx), Narrow(int64_t{y} + vy), h) && CanMove(x, y, h) &&
        CanMove(Narrow(int64_t{x} + hx), Narrow(int64_t{y} + hy), v)) {
        lastStepDirection = d;
        Face(DiagonalFacing(d));
        x = static_cast<int32_t>(int64_t{x} + vx + hx);
        y = static_cast<int32_t>(int64_t{y} + vy + hy);
        stopCounter = 0;
        if (isPlayer) GamePlayer.PushMoveHistory(d);
        if (d == 1) yRule();
        if (d == 3) { xRule(); yRule(); }
        if (d == 9) xRule();
        return;
    }
    if (!wallSlide && !slideThisStep) return;
    int32_t along = 0;
    // The slide prefers the vertical part unless the last step already went that way. Between two
    // free sides it thus alternates: heading 3 after a step 2 tries 6 first, and the next time 2
    // again.
    if (lastStepDirection != v && CanMove(x, y, v)) along = v;
    else if (CanMove(x, y, h)) along = h;
    else if (CanMove(x, y, v)) along = v;
    if (along == 0) return;
    lastStepDirection = along;
    Face(DiagonalFacing(d));
    StepBy(along);
    // After a slide the offset on the axis not travelled is dropped, except for down-right, which
    // keeps it. An offset along a slide to the right or down stays only if one more step that way
    // is free.
    if (along == v) {
        if (d == 1) { pixelOffsetX = 0; yRule(); }
        if (d == 3) yRule();
        if (d == 7 || d == 9) pixelOffsetX = 0;
    } else {
        if (d == 1 || d == 7) pixelOffsetY = 0;
        if (d == 3) xRule();
        if (d == 9) { pixelOffsetY = 0; xRule(); }
    }
}

void Game_Character::MoveRandom() {
    static constexpr int32_t kDirs[8] = {2, 4, 6, 8, 1, 3, 7, 9};
    const int32_t md = MovementDirections();
    // The straight directions fill the first four places, so masking with 3 picks among them and
    // with 7 among all eight. A blocked pick is not replaced by another.
    if (md == 8) MoveInDirection(kDirs[Random(0, 0) & 7], false);
    else if (md == 4) MoveInDirection(kDirs[Random(0, 0) & 3], false);
}

// dx and dy are the character's position minus the target's, so positive values mean the target
// lies to the left or above.
void Game_Character::MoveToward(int64_t dx, int64_t dy) {
    const int32_t md = MovementDirections();
    if (md == 8) {
        slideThisStep = 1;
        if (dx != 0 && dy != 0) MoveInDirection(dx > 0 ? (dy > 0 ? 7 : 1) : (dy > 0 ? 9 : 3), true);
        else if (dx != 0) MoveInDirection(dx > 0 ? 4 : 6, true);
        else if (dy != 0) MoveInDirection(dy > 0 ? 8 : 2, true);
    } else if (md == 4) {
        int64_t adx = std::llabs(dx), ady = std::llabs(dy);
        // Equal distances are decided at random by lengthening one of them; only the copies
        // change, so the signs used for the direction stay right.
        if (adx == ady) ((Random(0, 0) & 1) == 0 ? adx : ady) += 1;
        if (adx > ady) {
            MoveInDirection(dx > 0 ? 4 : 6, true);
            // The shorter axis gets its turn only if the first step failed. With dx = 6 and dy =
            // -2 the character tries left, then down.
            if (!IsMoving() && dy != 0) MoveInDirection(dy > 0 ? 8 : 2, true);
        } else {
            MoveInDirection(dy > 0 ? 8 : 2, true);
            if (!IsMoving() && dx != 0) MoveInDirection(dx > 0 ? 4 : 6, true);
        }
    }
}

void Game_Character::MoveTowardPlayer() {
    const int64_t d0x = int64_t{x} - GamePlayer.x, d0y = int64_t{y} - GamePlayer.y;
    if (d0x == 0 && d0y == 0) return;
    MoveToward(Wrapped(d0x, 2LL * CurrentMap.Width(), CurrentMap.loopHorizontal),
               Wrapped(d0y, 2LL * CurrentMap.Height(), CurrentMap.loopVertical));
}

// For a place, a and b are whole tiles, doubled into half tiles. For a character, a is an event id
// from 0 up, -2 for the player, or -3 and below for followers: -3 is the first, -4 the second.
// Other ids and missing characters give no step.
void Game_Character::MoveTowardTarget(bool isCharacter, int32_t a, int32_t b) {
    int64_t tx, ty;
    if (!isCharacter) {
        tx = 2LL * a;
        ty = 2LL * b;
    } else {
        if (CurrentMap.events.empty()) return;
        const Game_Character* target = nullptr;
        if (a >= 0) target = CurrentMap.EventById(a);
        else if (a == -2) target = &GamePlayer;
        else if (a <= -3 && static_cast<size_t>(-3LL - a) < GamePlayer.followers.size())
            target = &GamePlayer.followers[static_cast<size_t>(-a - 3)];
        if (target == nullptr) return;
        const int32_t bump = target->pixelOffsetX >= GameTileSize / 4 ? 1 : 0;
        tx = int64_t{target->x} + bump;
        ty = int64_t{target->y} + bump;
    }
    // Already there: no step, as toward the player (four directions would
    // otherwise break the tie and step off the target).
    const int64_t d0x = x - tx, d0y = y - ty;
    if (d0x == 0 && d0y == 0) return;
    MoveToward(Wrapped(d0x, 2LL * CurrentMap.Width(), CurrentMap.loopHorizontal),
               Wrapped(d0y, 2LL * CurrentMap.Height(), CurrentMap.loopVertical));
}

void Game_Character::MoveAwayFromPlayer() {
    const int64_t dx = Wrapped(int64_t{x} - GamePlayer.x, 2LL * CurrentMap.Width(), CurrentMap.loopHorizontal);
    const int64_t dy = Wrapped(int64_t{y} - GamePlayer.y, 2LL * CurrentMap.Height(), CurrentMap.loopVertical);
    if (dx == 0 && dy == 0) return;
    int64_t adx = std::llabs(dx), ady = std::llabs(dy);
    if (MovementDirections() == 8 && DataVersionNumber() >= 220) {
        slideThisStep = 1;
        // Diagonal only while neither distance exceeds three times the other: dx = 6, dy = 2 flees
        // down-right, but dx = 7, dy = 2 goes straight right.
        if (dx != 0 && dy != 0 && ady <= 3 * adx && adx <= 3 * ady)
            MoveInDirection(dx <= 0 ? (dy > 0 ? 1 : 7) : (dy > 0 ? 3 : 9), true);
        else if (dx == 0 || (dy != 0 && adx <= ady))
            MoveInDirection(dy > 0 ? 2 : 8, true);
        else
            MoveInDirection(dx > 0 ? 6 : 4, true);
        return;
    }
    if (adx == ady) ((Random(0, 0) & 1) == 0 ? adx : ady) += 1;
    if (adx > ady) {
        MoveInDirection(dx > 0 ? 6 : 4, true);
        if (!IsMoving() && dy != 0) MoveInDirection(dy > 0 ? 2 : 8, true);
    } else {
        MoveInDirection(dy > 0 ? 2 : 8, true);
        if (!IsMoving() && dx != 0) MoveInDirection(dx > 0 ? 6 : 4, true);
    }
}

// Steps opposite to the facing without turning: the direction is fixed for the step and the
// earlier setting restored afterwards. The table turns 2 into 8 and 1 into 9; facings 0 and 5 have
// no opposite and give no step.
void Game_Character::MoveBackward() {
    static constexpr int8_t kBack[10] = {0, 9, 8, 7, 6, 0, 4, 3, 2, 1};
    const uint8_t kept = directionFix;
    directionFix = 1;
    if (facing >= 0 && facing <= 9) MoveInDirection(kBack[facing], false);
    directionFix = kept;
}

// dx and dy count steps of stepSize half tiles. A jump of 0, 0 is allowed and skips the turn and
// the landing test. A refused landing leaves the position alone, though the character has already
// turned.
void Game_Character::Jump(int32_t dx, int32_t dy) {
    const int64_t ux = int64_t{stepSize} * dx, uy = int64_t{stepSize} * dy;
    if (ux != 0 || uy != 0) {
        if (!directionFix) {
            facing = static_cast<int16_t>(std::llabs(ux) <= std::llabs(uy) ? (uy < 0 ? 8 : 2) : (ux < 0 ? 4 : 6));
            stopCounter = 0;
        }
        // A landing point whose real position (2 x tile size per half tile)
        // leaves int32 is no place to land. The step size and the distance
        // both come from outside (a save, a route): the half tiles are
        // compared with the bounds rather than multiplied, as x + ux always
        // fits 64 bits and its real position need not.
        const int64_t perHalfTile = 2 * int64_t{GameTileSize};
        const int64_t lowest = int64_t{INT32_MIN} / perHalfTile, highest = int64_t{INT32_MAX} / perHalfTile;
        const int64_t lx = x + ux, ly = y + uy;
        if (lx < lowest || lx > highest || ly < lowest || ly > highest) return;
        // Only the landing point is tested, so a jump passes over blocked tiles on the way.
        if (!CanMove(static_cast<int32_t>(lx), static_cast<int32_t>(ly), 0)) return;
    }
    if (walkAnimation || steppingAnimation) pattern = standPattern;
    animationCounter = 0;
    x = static_cast<int32_t>(x + ux);
    y = static_cast<int32_t>(y + uy);
    stopCounter = 0;
    // In doubles: from a far-off start an offset may reach 2^32, whose
    // square overflows 64 bits; below 2^26 the sum is exact all the same.
    const double fx = static_cast<double>(ux), fy = static_cast<double>(uy);
    const int64_t dist = static_cast<int64_t>(std::sqrt(fx * fx + fy * fy));
    // Longer jumps rise higher and faster characters lower: 6 half tiles at speed 4 give (6 - 4 +
    // 15) / 2 = 8, and a counter of 16. The clamp keeps the doubled value within int32.
    jumpPeak = static_cast<int32_t>(std::clamp<int64_t>((dist - moveSpeed + 15) / 2, INT32_MIN / 4, INT32_MAX / 4));
    jumpCounter = 2 * jumpPeak;
}

// A quarter turn clockwise with four directions, but only an eighth with eight: facing 2 becomes 4
// or 1. The four-direction table leaves diagonal facings as they are.
void Game_Character::TurnRight90() {
    if (directionFix) return;
    static constexpr int8_t k8[10] = {0, 4, 1, 2, 7, 5, 3, 8, 9, 6};
    static constexpr int8_t k4[10] = {0, 1, 4, 3, 8, 5, 2, 7, 6, 9};
    if (facing >= 0 && facing <= 9) facing = (eightDirections ? k8 : k4)[facing];
    stopCounter = 0;
}

// The counterclockwise twin of TurnRight90: facing 2 becomes 6 with four directions and 3 with
// eight.
void Game_Character::TurnLeft90() {
    if (directionFix) return;
    static constexpr int8_t k8[10] = {0, 2, 3, 6, 1, 5, 9, 4, 7, 8};
    static constexpr int8_t k4[10] = {0, 1, 6, 3, 2, 5, 8, 7, 4, 9};
    if (facing >= 0 && facing <= 9) facing = (eightDirections ? k8 : k4)[facing];
    stopCounter = 0;
}

namespace {
// Distances to the player for the turns, wrapped by the unrounded difference.
// Returns whether the distances were zero before the wrap: a player slid by a
// quarter tile or more counts as standing on the next half tile.
bool PlayerDistance(const Game_Character& c, int64_t& dx, int64_t& dy) {
    const int32_t r = GameTileSize / 4;
    const int64_t rawX = int64_t{c.x} - GamePlayer.x, rawY = int64_t{c.y} - GamePlayer.y;
    dx = rawX - (GamePlayer.pixelOffsetX >= r ? 1 : 0);
    dy = rawY - (GamePlayer.pixelOffsetY >= r ? 1 : 0);
    const bool zeroBeforeWrap = dx == 0 && dy == 0;
    const int64_t w = 2LL * CurrentMap.Width(), h = 2LL * CurrentMap.Height();
    if (CurrentMap.loopHorizontal) {
        // A wrapped distance starts from the raw difference again, so the half tile for a slid
        // player counts only where no wrap happens. With w = 40, a raw 38 becomes -2.
        if (std::llabs(rawX) > std::llabs(rawX - w)) dx = rawX - w;
        if (std::llabs(rawX) > std::llabs(rawX + w)) dx = rawX + w;
    }
    if (CurrentMap.loopVertical) {
        if (std::llabs(rawY) > std::llabs(rawY - h)) dy = rawY - h;
        if (std::llabs(rawY) > std::llabs(rawY + h)) dy = rawY + h;
    }
    return zeroBeforeWrap;
}
}  // namespace

void Game_Character::TurnTowardPlayer() {
    int64_t dx, dy;
    PlayerDistance(*this, dx, dy);
    if (dx == 0 && dy == 0) return;
    const int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    // Uses the same limit of three to one for diagonals as the steps away. DiagonalFacing then
    // reduces the result for characters with four directions.
    if (ax >= 1 && ay >= 1 && 3 * ax >= ay && ax <= 3 * ay) Face(DiagonalFacing(dx > 0 ? (dy > 0 ? 7 : 1) : (dy > 0 ? 9 : 3)));
    else if (ay < ax) Face(dx < 1 ? 6 : 4);
    else Face(dy < 1 ? 2 : 8);
}

void Game_Character::TurnAwayFromPlayer() {
    int64_t dx, dy;
    if (PlayerDistance(*this, dx, dy)) return;
    const int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    if (MovementDirections() == 8 && DataVersionNumber() >= 220) {
        if (ax >= 1 && ay >= 1 && 3 * ax >= ay && ax <= 3 * ay) Face(DiagonalFacing(dx < 1 ? (dy > 0 ? 1 : 7) : (dy > 0 ? 3 : 9)));
        else if (ax <= ay) Face(dy > 0 ? 2 : 8);
        else Face(dx > 0 ? 6 : 4);
        return;
    }
    // Equal distances turn the character vertically: 4 right of and 4 below the player, it faces
    // down.
    if (ax <= ay) Face(dy >= 1 ? 2 : 8);
    else Face(dx > 0 ? 6 : 4);
}

void Game_Character::FaceAngle(int32_t dx, int32_t dy) {
    if (!eightDirections || directionFix) return;
    const double theta = std::atan2(static_cast<double>(dx), -static_cast<double>(dy));
    // The angle runs clockwise from straight up in tenths of a degree; adding 3600 keeps it
    // positive. Each facing covers 450 tenths centred on its direction: dx = 1, dy = 0 gives 900,
    // then (900 + 225) / 450 = 2, which is right. Index 8 is up again, for angles just short of a
    // full turn.
    const int64_t deg = static_cast<int64_t>(std::floor(theta / 3.1415926535 * 1800 + 3600));
    const int64_t a = (Mod(deg, 3600) + 225) / 450;
    static constexpr int8_t kFace[9] = {8, 9, 6, 3, 2, 1, 4, 7, 8};
    facing = kFace[std::clamp<int64_t>(a, 0, 8)];
    stopCounter = 0;
}

void Game_Character::SlideByPixels(int32_t dx, int32_t dy) {
    const int32_t oldX = realX, oldY = realY, keptStep = stepSize;
    // CanMove reads stepSize, and the slide must test half tile by half tile, so it is set to 1
    // here and restored before the end.
    stepSize = 1;
    slideRequestX = static_cast<int32_t>(std::clamp<int64_t>(int64_t{slideRequestX} + dx, INT32_MIN, INT32_MAX));
    slideRequestY = static_cast<int32_t>(std::clamp<int64_t>(int64_t{slideRequestY} + dy, INT32_MIN, INT32_MAX));
    const int64_t half = std::max(1, GameTileSize / 2);
    // One axis: d pixels with the forward direction and the cross test.
    auto slide = [&](int64_t d, int32_t& pos, int32_t& offset, int32_t& real, int32_t fwd, int32_t back, bool horizontal) {
        if (d == 0) return;
        pixelMoving = 1;
        const int32_t& crossOffset = horizontal ? pixelOffsetY : pixelOffsetX;
        // Fixed before the loop because d can change sign in it. With half = 8, offset 6 and d =
        // 5, crossing into the next half tile leaves d = -3, and the offset ends at 3.
        const bool ahead = d > 0;
        while (d != 0) {
            const int32_t dir = ahead ? fwd : back;
            const int32_t nxt = static_cast<int32_t>(pos + (ahead ? 1LL : -1LL));
            // An offset on the other axis means the character also overlaps the next row or
            // column, so that one must be free at the new place too.
            const bool crossBlocked = crossOffset > 0 && (horizontal ? !CanMove(nxt, y, 2) : !CanMove(x, nxt, 6));
            if (!CanMove(x, y, dir) || crossBlocked) {
                if (ahead) {
                    real = static_cast<int32_t>(real - 4LL * offset);
                    offset = 0;
                } else {
                    // Going back, the offset can still be used up before the wall: d = -5 with
                    // offset 3 moves 3 pixels.
                    const int64_t move = std::max<int64_t>(d, -offset);
                    real = static_cast<int32_t>(real + 4 * move);
                    offset = static_cast<int32_t>(offset + move);
                }
                return;
            }
            if (ahead ? offset + d < half : offset + d >= 0) {
                offset = static_cast<int32_t>(offset + d);
                real = static_cast<int32_t>(real + 4 * d);
                return;
            }
            pos = nxt;
            tileChangedBySlide = 1;
            real = static_cast<int32_t>(real + (ahead ? 4 * half : -4 * half));
            d += ahead ? -half : half;
        }
    };
    // The vertical slide starts from where the horizontal one ended, so swapping the two can
    // change the outcome at corners.
    slide(dx, x, pixelOffsetX, realX, 6, 4, true);
    slide(dy, y, pixelOffsetY, realY, 2, 8, false);
    // Adds the pixels really covered, which walls can make fewer than those requested; real
    // positions hold four units per pixel.
    slideDoneX = static_cast<int32_t>(slideDoneX + (int64_t{realX} - oldX) / 4);
    slideDoneY = static_cast<int32_t>(slideDoneY + (int64_t{realY} - oldY) / 4);
    stepSize = keptStep;
    if (isPlayer) FollowPlayerWithView(*this, oldX, oldY);
}
