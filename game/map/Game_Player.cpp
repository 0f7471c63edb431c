// The player: input steps, the followers' trail, the view following the
// player, the seam wrap, routes and the triggers of touched and examined
// events; the player's save section.
#include "game/map/Game_Player.h"

#include <algorithm>

#include "Source/Library/Main/DxNoCoverage.h"
#include "game/base/InputState.h"
#include "game/base/SaveBuffer.h"
#include "game/base/ShellState.h"
#include "game/interpreter/SystemValues.h"
#include "game/map/Game_Map.h"
#include "game/map/StepMath.h"
#include "game/screen/MessageWindow.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"

namespace {

using map_math::Delta;
using map_math::Narrow;


// Moves the player and the followers, keeps the view on the player and flags the events the player
// meets. Update turns input into a step, advances the character, lets the followers replay the
// recorded steps and slides, and only then shifts the view and wraps the position. The trigger
// checks come after that and merely raise start flags. x and y count half tiles, while realX,
// realY and the map's display position count quarter pixels. The save section at the end is read
// in the order it is written.
int32_t Slot(int32_t index) { return ReadSystemValue(&GameScreenState, index); }
int32_t PlayerHeightSetting() { return static_cast<int16_t>(Slot(36)); }
// The low 16 bits count as a signed number, so 65535 reads as -1 and is raised to 1. The floor
// keeps the first follower off entry 0 of the trail, the player's newest step.
int32_t Spacing() { return std::max<int32_t>(1, static_cast<int16_t>(Slot(37))); }
int32_t RawSpacing() { return static_cast<int16_t>(Slot(37)); }

// Only the low byte is kept, so -1 is stored as 255. An empty height list gets its first entry
// here.
void SetHeight(Game_Character& c, int32_t value) {
    if (c.heightByte.empty()) c.heightByte.resize(1);
    c.heightByte[0] = static_cast<uint8_t>(value & 0xFF);
}

// The range test comes first because the type is used as an index into the table.
bool Allowed(const TriggerTable& table, int32_t type) { return type >= 0 && type <= 4 && table[static_cast<size_t>(type)]; }

// Raises the flag only; no commands run here. The checks below count an event as found even when
// this leaves it alone for having no commands or being erased.
void Start(Game_Event& e) {
    if (e.HasCommands() && !e.BeingErased()) e.startFlag = 1;
}

// Largest history a save section may hand over (entries); far beyond any
// trail a game walks, small enough that a damaged count allocates little.
constexpr int32_t kMaxSavedHistory = 1 << 20;

}  // namespace

bool ScrollLocked() { return GameScreenState.scrollValue != 0; }
bool FollowersWalk() { return GameScreenState.followersVisible != 0; }
bool EventsMoveWhileBusy() { return GameScreenState.stopFlag != 0; }
// A follower without an entry gets -1, which UpdateFollowers reads as the player's own height
// setting.
int32_t FollowerHeightSetting(size_t i) {
    const std::vector<int32_t>& heights = GameScreenState.partyMembers;
    return i < heights.size() ? heights[i] : -1;
}

int32_t ViewHoldingPlayer(int axis, int64_t real) {
    const Game_Map& m = CurrentMap;
    const int64_t t = GameTileSize;
    const int64_t S = (axis == 0 ? ScreenWidth : ScreenHeight) / std::max(1, WindowMagnification);
    const int64_t offset = Slot(axis == 0 ? 131 : 132);
    const int64_t tiles = axis == 0 ? m.Width() : m.Height();
    // Puts the middle of the player's tile at the middle of the screen, shifted by the offset.
    // With a 32 pixel tile, a 320 pixel screen, no offset and real 1280: 1280 + 64 - 640 = 704, or
    // 176 pixels.
    int64_t v = real + 2 * t - 2 * (S + 2 * offset);
    const bool loops = axis == 0 ? m.loopHorizontal : m.loopVertical;
    // Without a loop the view stays inside the map. On a map smaller than the screen the upper
    // bound becomes 0, so the view rests at 0.
    if (!loops) v = std::clamp<int64_t>(v, 0, std::max<int64_t>(0, 4 * (tiles * t - S)));
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void FollowPlayerWithView(const Game_Character& player, int32_t oldRealX, int32_t oldRealY) {
    if (ScrollLocked()) return;
    Game_Map& m = CurrentMap;
    const int64_t t = GameTileSize, scale = std::max(1, WindowMagnification);
    const int64_t S = ScreenWidth / scale, T = ScreenHeight / scale;
    const int64_t cx = Slot(131), cy = Slot(132);
    const int64_t w = int64_t{m.Width()} * t, h = int64_t{m.Height()} * t;
    // The player's place on screen in pixels. On a looping map a negative place is raised by whole
    // map lengths: -100 on a map 640 pixels wide becomes 540.
    int64_t sx = player.realX / 4 - m.displayX / 4, sy = player.realY / 4 - m.displayY / 4;
    if (m.loopHorizontal && w > 0 && sx < 0) sx += ((-sx + w - 1) / w) * w;
    if (m.loopVertical && h > 0 && sy < 0) sy += ((-sy + h - 1) / h) * h;
    const int64_t changeX = int64_t{player.realX} - oldRealX, changeY = int64_t{player.realY} - oldRealY;
    int64_t dX = m.displayX, dY = m.displayY;
    // The view moves by the player's own change, and only once the player is past the screen's
    // middle in the direction of the move. With a screen height of 240, a tile of 32 and no
    // offset, moving down starts to scroll when sy exceeds 104.
    if (changeY > 0 && 4 * sy > 2 * (2 * cy - t + T)) {
        dY += changeY;
        if (!m.loopVertical) dY = std::clamp<int64_t>(dY, 0, std::max<int64_t>(0, (h - T) * 4));
    }
    if (changeX < 0 && 4 * sx < 2 * (S + 2 * cx - t)) {
        dX += changeX;
        // A move to the left only lowers dX, so the lower bound is enough. On a looping map the
        // remainder keeps its sign: at 640 pixels wide, -2600 becomes -40.
        if (!m.loopHorizontal) dX = std::max<int64_t>(dX, 0);
        else if (w > 0) dX %= w * 4;
    }
    if (changeX > 0 && 4 * sx > 2 * (2 * cx - t + S)) {
        dX += changeX;
        if (!m.loopHorizontal) dX = std::clamp<int64_t>(dX, 0, std::max<int64_t>(0, (w - S) * 4));
    }
    if (changeY < 0 && 4 * sy < 2 * (T + 2 * cy - t)) {
        dY += changeY;
        if (!m.loopVertical) dY = std::max<int64_t>(dY, 0);
        else if (h > 0) dY %= h * 4;
    }
    m.displayX = Narrow(dX);
    m.displayY = Narrow(dY);
}

namespace {
void MakeFreshFollower(Game_Character& f, size_t place) {
    // The whole character is replaced, so nothing of an earlier follower in this place remains.
    // The IDs run down from -3, just below the player's -2.
    f = Game_Character();
    f.passThrough = 1;
    f.isFollower = 1;
    f.id = -3 - static_cast<int32_t>(place);
}
}  // namespace

FollowerList::FollowerList() {
    for (size_t i = 0; i < kMost; ++i) MakeFreshFollower(places[i], i);
}

// Shrinking only lowers the count; a place is made fresh when the list grows over it again. Sizes
// above kMost are cut to it.
void FollowerList::resize(size_t n) {
    n = std::min(n, kMost);
    for (size_t i = count; i < n; ++i) MakeFreshFollower(places[i], i);
    count = n;
}

Game_Player::Game_Player() {
    ApplyMovementSettings();
    SetGraphic(std::string());
    id = -2;
    isPlayer = 1;
    wallSlide = 1;
    heightByte.assign(1, 0);
    SetHeight(*this, PlayerHeightSetting());
    loadedHeight = -1;
    movedThisFrame = 0;
    numberList.clear();
    route.commands.clear();
}

void Game_Player::Refresh() {
    opacity = 255;
    blendMode = 0;
}

void Game_Player::PushMoveHistory(int32_t d) {
    movedThisFrame = 1;
    // With a frozen trail the step is not recorded; all walking followers take it from frozenStep
    // at once.
    if (trailFrozen) {
        frozenStep = d;
        return;
    }
    // Every frame removes one entry for the steps it took; steps taken
    // without a movement update in between must not grow the trail forever.
    if (moveHistory.size() >= static_cast<size_t>(kMaxSavedHistory)) moveHistory.pop_back();
    // The newest step stands at the front, so an entry's index tells how many steps old it is.
    moveHistory.insert(moveHistory.begin(), d);
}

void Game_Player::PlaceFollowers() {
    for (Game_Character& f : followers) {
        f.x = x;
        f.y = y;
        f.realX = realX;
        f.realY = realY;
        f.pixelOffsetX = pixelOffsetX;
        f.pixelOffsetY = pixelOffsetY;
    }
    // The zeros stand for no recorded step until the player has walked far enough. A new step
    // makes the length 101 and UpdateFollowers brings it back to 100, so five followers spaced 20
    // apart still find the last one's entry at index 100.
    moveHistory.assign(100, 0);
    // One more than a step's entry is taken before the oldest is dropped.
    moveHistory.reserve(101);
    slideHistoryX.clear();
    slideHistoryY.clear();
    // The slide histories keep 18 entries per spacing step: room for them
    // now, so that sliding allocates nothing while the player walks.
    const size_t slides = 18 * static_cast<size_t>(Spacing()) + 2;
    slideHistoryX.reserve(slides);
    slideHistoryY.reserve(slides);
}

bool Game_Player::IsBetweenGrid() const {
    const int64_t t = GameTileSize;
    // The pixel offset is taken off before the comparison, so a character at rest on an offset is
    // not between grid points. With a tile of 32, x = 3 and an offset of 5, realX 212 - 20 = 192
    // matches 3 * 64.
    return realX - 4LL * pixelOffsetX != x * t * 2 || realY - 4LL * pixelOffsetY != y * t * 2;
}

void Game_Player::UpdateFollowers() {
    const int32_t k = Spacing();
    const int32_t slideStep = std::max(1, 3 * RawSpacing());
    const bool walk = FollowersWalk();
    const int64_t t = GameTileSize;
    for (size_t i = 1; i <= followers.size(); ++i) {
        Game_Character& f = followers[i - 1];
        if (walk) f.moveSpeed = moveSpeed;
        const int32_t h = FollowerHeightSetting(i - 1);
        // -1 takes the player's setting, anything lower becomes 255, and other values are used as
        // they are, cut to a byte.
        SetHeight(f, h == -1 ? PlayerHeightSetting() : h < -1 ? 255 : h);
        if (walk && !CharactersHalted) {
            if (movedThisFrame) {
                // Follower i repeats the step the player took i * k steps ago: with a spacing of 2
                // the third follower reads entry 6. Entries past the end count as direction 0.
                const size_t at = i * static_cast<size_t>(k);
                const int32_t d = trailFrozen ? frozenStep : at < moveHistory.size() ? moveHistory[at] : 0;
                f.MoveInDirection(d, true);
            }
            if (slidThisFrame) {
                int32_t dx = 0, dy = 0;
                const size_t at = i * static_cast<size_t>(slideStep);
                if (trailFrozen) {
                    // With a frozen trail the followers copy the player's latest slide instead of
                    // an older one.
                    if (slideHistoryX.size() > 1 && !slideHistoryY.empty()) dx = slideHistoryX[0], dy = slideHistoryY[0];
                } else if (at < slideHistoryX.size() && at < slideHistoryY.size()) {
                    dx = slideHistoryX[at];
                    dy = slideHistoryY[at];
                }
                f.SlideByPixels(dx, dy);
                f.FaceAngle(dx, dy);
            }
        }
        f.Update();
        if (CurrentMap.loopHorizontal && CurrentMap.Width() > 0) {
            const int64_t w2 = 2LL * CurrentMap.Width();
            // Wraps only a follower that has arrived on its grid point, so a step over the seam is
            // finished first. On a map 20 tiles wide, x = -1 becomes 39.
            if (f.realX == f.x * t * 2 && (f.x < 0 || f.x >= w2)) {
                f.x = static_cast<int32_t>(((f.x % w2) + w2) % w2);
                f.realX = Narrow(f.x * t * 2);
            }
        }
        if (CurrentMap.loopVertical && CurrentMap.Height() > 0) {
            const int64_t h2 = 2LL * CurrentMap.Height();
            if (f.realY == f.y * t * 2 && (f.y < 0 || f.y >= h2)) {
                f.y = static_cast<int32_t>(((f.y % h2) + h2) % h2);
                f.realY = Narrow(f.y * t * 2);
            }
        }
    }
    // Drops the oldest step to make up for the one the player added, which keeps the trail's
    // length steady.
    if (movedThisFrame && !trailFrozen && !moveHistory.empty()) moveHistory.pop_back();
    if (slidThisFrame && !trailFrozen) {
        // The farthest of five followers reads entry 5 * 3 * k, which is below the 18 * k kept:
        // with a spacing of 2, entry 30 of 36.
        const size_t keep = 18 * static_cast<size_t>(k);
        if (slideHistoryX.size() > keep) slideHistoryX.pop_back();
        if (slideHistoryY.size() > keep) slideHistoryY.pop_back();
    }
    // The flags are cleared only after the last follower has read them; left up, the followers
    // would repeat the step next frame.
    movedThisFrame = 0;
    slidThisFrame = 0;
}

bool Game_Player::CanTakeInput() {
    // The window on screen holds the player, not a text handed over for it:
    // a parallel event's message set up earlier in this frame opens with the
    // windows' update, after the input, so the input of that frame still acts.
    return !IsMoving() && MainInterpreterIdle() && !forcedRoute && !GameSystemState.messages.windowShown &&
           !GameSystemState.transitionActive;
}

void Game_Player::TakeInputStep() {
    const GameInputState& in = CurrentInput;
    const int32_t s = stepSize;
    const bool turn = !directionFix;
    // The directions that act in the game itself: an event may keep a key
    // readable for its own commands and still hold the player.
    auto permitted = [&](int32_t d) {
        switch (d) {
        case 2: return in.ActDown != 0;
        case 4: return in.ActLeft != 0;
        case 6: return in.ActRight != 0;
        case 8: return in.ActUp != 0;
        default: return false;
        }
    };
    auto step = [&](int32_t d) {
        int32_t dx, dy;
        Delta(d, s, dx, dy);
        // The touch check looks at the place the step aims for and runs before the move, so an
        // event that blocks the way is still touched. Direction 0 means no allowance for pixel
        // offsets.
        CheckTouchEvents(Narrow(int64_t{x} + dx), Narrow(int64_t{y} + dy), 0);
        MoveInDirection(d, turn);
    };
    const int32_t directions = CharacterSetting(2);
    if (directions == 8) {
        const int32_t d = in.Direction8;
        if (d == 2 || d == 4 || d == 6 || d == 8) {
            if (permitted(d)) step(d);
        } else if (d == 1 || d == 3 || d == 7 || d == 9) {
            // Splits a diagonal into its two axes: 7 gives 8 and 4. If only one of them is
            // permitted, the player moves straight along that one.
            const int32_t v = d <= 3 ? 2 : 8, h = (d == 1 || d == 7) ? 4 : 6;
            if (permitted(v) && permitted(h)) step(d);
            else if (permitted(v)) step(v);
            else if (permitted(h)) step(h);
        }
    } else if (directions == 4) {
        const int32_t d = in.Direction4;
        if ((d == 2 || d == 4 || d == 6 || d == 8) && permitted(d)) step(d);
    }
}

void Game_Player::WrapOnLoop() {
    const int64_t t = GameTileSize;
    const bool jumpView = isPlayer && !ScrollLocked();
    if (CurrentMap.loopHorizontal && CurrentMap.Width() > 0) {
        const int64_t w = CurrentMap.Width(), w2 = 2 * w;
        if ((x < 0 || x >= w2) && realX == x * t * 2) {
            // k is the number of whole maps to shift by. On a map 20 tiles wide x = -1 gives (1 +
            // 39) / 40 = 1 and ends at 39, while x = 40 gives -1 and ends at 0. A player still on
            // the way to the grid point is left for a later frame.
            const int64_t k = x < 0 ? (-int64_t{x} + w2 - 1) / w2 : -(int64_t{x} / w2);
            x = Narrow(x + k * w2);
            realX = Narrow(x * t * 2);
            // The view moves with the player: nothing on screen jumps.
            if (jumpView) CurrentMap.displayX = Narrow(CurrentMap.displayX + k * w * t * 4);
        }
    }
    if (CurrentMap.loopVertical && CurrentMap.Height() > 0) {
        const int64_t h = CurrentMap.Height(), h2 = 2 * h;
        if ((y < 0 || y >= h2) && realY == y * t * 2) {
            const int64_t k = y < 0 ? (-int64_t{y} + h2 - 1) / h2 : -(int64_t{y} / h2);
            y = Narrow(y + k * h2);
            realY = Narrow(y * t * 2);
            if (jumpView) CurrentMap.displayY = Narrow(CurrentMap.displayY + k * h * t * 4);
        }
    }
}

void Game_Player::CheckSlideTouch() {
    if (slideRequestX == 0 && slideRequestY == 0) return;
    // With a positive offset the character already stands partly past y, so the place touched
    // above is y itself: y = 6 gives 6 with an offset and 5 without. Below it is y + 1 either way.
    const int32_t down = y + 1, up = y - 1 + (pixelOffsetY > 0 ? 1 : 0);
    int32_t tx = x, ty = y, d = 0;
    if (slideRequestX == 0) {
        ty = slideRequestY > 0 ? down : up;
        d = slideRequestY > 0 ? 2 : 8;
    } else {
        const bool right = slideRequestX > 0;
        tx = right ? x + 1 : x - 1 + (pixelOffsetX > 0 ? 1 : 0);
        if (slideRequestY == 0) d = right ? 6 : 4;
        else if (slideRequestY > 0) d = right ? 3 : 1, ty = down;
        else d = right ? 9 : 7, ty = up;
    }
    CheckTouchEvents(tx, ty, d);
    // Faces the way that was asked for, not the way actually slid, so a blocked slide still turns
    // the player.
    FaceAngle(slideRequestX, slideRequestY);
}

void Game_Player::Update(bool input, bool update) {
    // Taken before the input, so that a step started by this frame's keys counts as a change of
    // place below.
    const int32_t x0 = x, y0 = y;
    const bool wasMoving = IsMoving();
    if (input && CanTakeInput() && !CharactersHalted) TakeInputStep();
    if (update) {
        // loadedHeight is not changed here: while the setting differs from it, the height is set
        // again on every update.
        if (loadedHeight != PlayerHeightSetting()) SetHeight(*this, PlayerHeightSetting());
        if (x != x0 || y != y0) tileChanged = 1;
        const int32_t rx0 = realX, ry0 = realY;
        Game_Character::Update();
        slidThisFrame = 0;
        if (slideDoneX != 0 || slideDoneY != 0) {
            // Must come before UpdateFollowers, which reads these lists and the flag. Both lists
            // grow together, newest slide first.
            slideHistoryX.insert(slideHistoryX.begin(), slideDoneX);
            slideHistoryY.insert(slideHistoryY.begin(), slideDoneY);
            slidThisFrame = 1;
        }
        UpdateFollowers();
        // The view follows the distance from rx0 and ry0, so the wrap has to come after it.
        // Wrapped first, the player would seem to have moved by a whole map.
        FollowPlayerWithView(*this, rx0, ry0);
        WrapOnLoop();
        const int64_t f = frequency;
        // The pause between route commands grows with the square of the frequency: 3 needs a
        // stopCounter above 180. A forced route, below, waits for neither this pause nor an idle
        // interpreter.
        if ((EventsMoveWhileBusy() || MainInterpreterIdle()) && f * f * 20 < stopCounter &&
            moveType == 1 && !CharactersHalted)
            RunMoveRoute();
        if (forcedRoute) RunMoveRoute();
        CheckSlideTouch();
        if (!IsMoving() || tileChangedBySlide) {
            // A player who stood still the whole time meets the standing triggers; one whose step
            // just ended, or who changed place, meets the arrival triggers. During a step neither
            // is checked and tileChanged stays up until the end.
            if (!wasMoving && !tileChanged && !tileChangedBySlide) {
                CheckEventsAtPlayer(kStandingTriggers);
            } else {
                tileChanged = 0;
                CheckEventsAtPlayer(kArrivalTriggers);
            }
        }
        // The slide values last one frame; CheckSlideTouch and the arrival check above have to
        // read them before this.
        pixelMoving = tileChangedBySlide = 0;
        slideRequestX = slideRequestY = slideDoneX = slideDoneY = 0;
    }
    // CanTakeInput is asked again because the step or the update above may have changed the
    // answer. Both checks run, so one press can flag events under the player and in front.
    if (input && CanTakeInput() && CurrentInput.ActConfirm && CurrentInput.ConfirmPressed) {
        CheckEventsAtPlayer(kDecideTriggers);
        CheckEventsInFront(kDecideTriggers);
    }
}

// Triggers ------------------------------------------------------------------------

bool Game_Player::CheckEventsAtPlayer(const TriggerTable& table) {
    if (!MainInterpreterIdle()) return false;
    const int64_t pt = tallCollision ? 1 : 0, px = x, py = y;
    bool found = false;
    for (Game_Event& e : CurrentMap.events) {
        if (!Allowed(table, e.triggerType)) continue;
        const int64_t rx = e.RangeX(), ry = e.RangeY();
        // The event's range widens the match on both sides, a tall player adds a row above and a
        // tall event a row below. With ry = 1 and py = 10, rows 9 to 11 match, or 8 to 11 for a
        // tall player. Every match is flagged, not just the first.
        const bool row = py - ry - pt <= e.y && e.y <= py + ry + (e.tallCollision ? 1 : 0);
        const int64_t wide = e.triggerType == 4 ? 1 : 0;
        const bool column = px - rx - wide <= e.x && e.x <= px + rx + wide;
        if (row && column && e.jumpCounter <= 0) {
            Start(e);
            found = true;
        }
    }
    return found;
}

namespace {
// The first event of the table around (fx, fy) that is touched from the side.
bool StartFirstInFront(const TriggerTable& table, int64_t fx, int64_t fy, int64_t pt, int64_t e, int64_t c) {
    for (Game_Event& ev : CurrentMap.events) {
        if (!Allowed(table, ev.triggerType)) continue;
        const int64_t rx = ev.RangeX(), ry = ev.RangeY();
        const bool row = fy - ry - pt <= ev.y && ev.y <= fy + ry + e + (ev.tallCollision ? 1 : 0);
        // The match reaches one half tile further to both sides than the event's range. The extras
        // e and c add a row or a column for a player who stands at a pixel offset.
        const bool column = fx - rx - 1 <= ev.x && ev.x <= fx + rx + 1 + c;
        if (row && column && ev.jumpCounter <= 0 && !ev.IsOverlappable()) {
            Start(ev);
            return true;
        }
    }
    return false;
}
}  // namespace

bool Game_Player::CheckEventsInFront(const TriggerTable& table) {
    if (!MainInterpreterIdle()) return false;
    const int32_t f = facing;
    const int64_t s = stepSize, px = x, py = y;
    const bool right = f == 3 || f == 6 || f == 9, left = f == 1 || f == 4 || f == 7;
    int64_t fx = right ? px + s : left ? px - s : px;
    // The place in front lies one step size ahead, but a tall player facing up looks two half
    // tiles up.
    int64_t fy = (f >= 1 && f <= 3) ? py + s : (f >= 7 && f <= 9) ? (tallCollision ? py - 2 : py - s) : py;
    // An offset to the right or downward shortens the way to the place on the left or above, so
    // that place comes one closer.
    if (left && pixelOffsetX > 0) ++fx;
    if (f > 6 && pixelOffsetY > 0) ++fy;
    const int64_t w2 = 2LL * CurrentMap.Width(), h2 = 2LL * CurrentMap.Height();
    if (CurrentMap.loopHorizontal) {
        if (fx >= w2 - 1) fx = fx - w2 + 1;
        if (fx < 0) fx += w2;
    }
    if (CurrentMap.loopVertical) {
        if (fy >= h2 - 1) fy = fy - h2 + 1;
        if (fy < 0) fy += h2;
    }
    const int64_t pt = tallCollision && (f == 4 || f == 5 || f == 6) ? 1 : 0;
    const int64_t e = (f == 4 || f == 6) && pixelOffsetY > 0 ? 1 : 0;
    const int64_t c = (f == 2 || f == 8) && pixelOffsetX > 0 ? 1 : 0;
    if (StartFirstInFront(table, fx, fy, pt, e, c)) return true;
    // Nothing was found directly in front. Over a counter tile the search goes on one whole tile
    // further: facing right with fx = 11, it looks at 13, this time without any allowances.
    if (!CurrentMap.IsCounter(Narrow(fx), Narrow(fy))) return false;
    const int64_t fx2 = right ? fx + 2 : left ? fx - 2 : fx;
    const int64_t fy2 = (f >= 1 && f <= 3) ? fy + 2 : (f >= 7 && f <= 9) ? fy - 2 : fy;
    return StartFirstInFront(table, fx2, fy2, 0, 0, 0);
}

bool Game_Player::CheckTouchEvents(int32_t tx, int32_t ty, int32_t direction) {
    if (!MainInterpreterIdle()) return false;
    const int64_t pt = tallCollision ? 1 : 0;
    // The allowance goes across the direction of the move: an offset downward adds a row when
    // moving sideways, an offset to the right adds a column when moving up or down. Diagonals get
    // none.
    const int64_t e = (direction == 4 || direction == 6) && pixelOffsetY > 0 ? 1 : 0;
    const int64_t c = (direction == 2 || direction == 8) && pixelOffsetX > 0 ? 1 : 0;
    bool found = false;
    for (Game_Event& ev : CurrentMap.events) {
        // Only trigger types 3 and 4 react to touch. Unlike the check in front, this one flags all
        // matching events.
        if (ev.triggerType != 3 && ev.triggerType != 4) continue;
        const int64_t rx = ev.RangeX(), ry = ev.RangeY();
        const bool row = ty - ry - pt <= ev.y && ev.y <= ty + ry + e + (ev.tallCollision ? 1 : 0);
        const bool column = tx - rx - 1 <= ev.x && ev.x <= tx + rx + 1 + c;
        if (row && column && ev.jumpCounter <= 0 && !ev.IsOverlappable()) {
            Start(ev);
            found = true;
        }
    }
    return found;
}

// Save section --------------------------------------------------------------------------

DX_NO_COVERAGE bool Game_Player::WriteToSave(SaveBuffer& save) const {
    Game_Character::WriteToSave(save);
    save.WriteInt32(static_cast<int32_t>(followers.size()));
    for (const Game_Character& f : followers) f.WriteToSave(save);
    save.WriteByte(trailFrozen);
    save.WriteByte(movedThisFrame);
    save.WriteInt32(static_cast<int32_t>(moveHistory.size()));
    for (int32_t d : moveHistory) save.WriteInt32(d);
    // The slides are written as pairs under one count, so the shorter list decides how many there
    // are.
    const size_t g = std::min(slideHistoryX.size(), slideHistoryY.size());
    save.WriteInt32(static_cast<int32_t>(g));
    for (size_t i = 0; i < g; ++i) {
        save.WriteInt32(slideHistoryX[i]);
        save.WriteInt32(slideHistoryY[i]);
    }
    return true;
}

namespace {
bool Broken(SaveBuffer& save) {
    // Marks the buffer as overrun and returns false, so a reader can refuse a bad count in one
    // statement.
    save.overrun = true;
    return false;
}
// A count of entries of entryBytes bytes each: 0 or more, within the bytes left.
bool ReadCount(SaveBuffer& save, size_t entryBytes, int32_t& n) {
    if (!save.ReadInt32(n)) return false;
    // Tested before any list is sized by the count. The product is 64 bits wide and cannot wrap;
    // 1000 slide pairs of 8 bytes need 8000 bytes left.
    if (n < 0 || n > kMaxSavedHistory || static_cast<uint64_t>(n) * entryBytes > save.Remaining()) return Broken(save);
    return true;
}
}  // namespace

bool Game_Player::ReadFromSave(SaveBuffer& save) {
    if (!Game_Character::ReadFromSave(save)) return false;
    int32_t count = 0;
    if (!save.ReadInt32(count)) return false;
    // Checks the count against the smallest possible record before any follower is read, which
    // also bounds the loop over the surplus records.
    if (count < 0 || static_cast<uint64_t>(count) * kMinCharacterRecordBytes > save.Remaining()) return Broken(save);
    // A party has at most five followers: the records of any further ones
    // are read over, so that the sections after them stay in place.
    followers.resize(static_cast<size_t>(count));
    for (Game_Character& f : followers)
        if (!f.ReadFromSave(save)) return false;
    for (int32_t i = static_cast<int32_t>(followers.size()); i < count; ++i) {
        Game_Character extra;
        if (!extra.ReadFromSave(save)) return false;
    }
    if (!save.ReadByte(trailFrozen) || !save.ReadByte(movedThisFrame)) return false;
    int32_t h = 0;
    if (!ReadCount(save, 4, h)) return false;
    std::vector<int32_t> history(static_cast<size_t>(h));
    for (int32_t& d : history)
        if (!save.ReadInt32(d)) return false;
    std::vector<int32_t> sx, sy;
    // Sections older than version 138 have no slide records; the slide histories then come out
    // empty, and the followers slide once enough new entries exist.
    if (save.version >= 138) {
        int32_t g = 0;
        if (!ReadCount(save, 8, g)) return false;
        sx.resize(static_cast<size_t>(g));
        sy.resize(static_cast<size_t>(g));
        for (size_t i = 0; i < sx.size(); ++i)
            if (!save.ReadInt32(sx[i]) || !save.ReadInt32(sy[i])) return false;
    }
    // The histories are replaced only after everything was read. On an earlier failure they keep
    // their old content, while the character and the followers may already be partly overwritten.
    moveHistory = std::move(history);
    slideHistoryX = std::move(sx);
    slideHistoryY = std::move(sy);
    return true;
}
