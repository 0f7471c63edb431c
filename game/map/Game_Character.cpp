// The character record: construction, the frame update, the screen position,
// the graphic setters and the character record of the save file.
#include "game/map/Game_Character.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "game/base/SaveBuffer.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/data/BasicData.h"
#include "game/interpreter/SystemValues.h"
#include "game/map/Game_Map.h"
#include "game/map/MapDrawing.h"
#include "game/screen/ScreenState.h"

namespace {

// Keeps and advances the state of one map character: position, jump, walk, shake, fade, flash and
// walking pattern. Update moves the real position in quarter pixels towards the logical half-tile
// position, then runs the effect timers and the animation, and last a forced route. The screen
// functions change nothing and turn this state into pixels relative to the map's scroll position.
// The setters for graphics only record names and marks, which the sprite picks up when it next
// loads.
constexpr int32_t kFirstThresholds[7] = {0, 6, 10, 16, 24, 60, 84};
// Working copy shared by all characters; Update scales it in place for five patterns.
int32_t Thresholds[7] = {0, 6, 10, 16, 24, 60, 84};
// Makes the scaling happen once. Without it the thresholds would shrink on every update.
bool ThresholdsTested = false;

int32_t Patterns() { return CharacterSetting(7); }

int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Quarter pixels to pixels, rounding up for both signs.
int64_t CeilQuarter(int64_t v) { return v >= 0 ? (v + 3) / 4 : -((-v) / 4); }

// A frame step below 1 counts as 1, so that counters and movement still advance.
int32_t StepOf(int32_t s) { return s < 1 ? 1 : s; }

}  // namespace

// A setting beyond the stored bytes reads as 0.
int32_t CharacterSetting(size_t index) {
    return index < GameBasicData.settingBytes.size() ? GameBasicData.settingBytes[index] : 0;
}

int32_t AnimationThreshold(int32_t speed) { return Thresholds[std::clamp(speed, 0, 6)]; }

// Table and flag must be reset together: clearing the flag alone would scale values that are
// already scaled.
void ResetAnimationThresholds() {
    std::copy(std::begin(kFirstThresholds), std::end(kFirstThresholds), Thresholds);
    ThresholdsTested = false;
}

MoveRoute Game_Character::DefaultRoute() {
    MoveRoute r;
    r.moveType = 0;
    r.speed = 3;
    r.animationSpeed = 3;
    r.frequency = 3;
    r.optionBits = 3;
    r.extraSetting = 2;
    return r;
}

Game_Character::Game_Character() {
    // Starts on the middle pattern, 2 of 0 to 4 or 1 of 0 to 2.
    pattern = Patterns() == 5 ? 2 : 1;
    eightDirections = CharacterSetting(1) == 8 ? 1 : 0;
    SetGraphic(std::string());
    ApplyMovementSettings();
}

// Only 3 and 5 patterns have a middle to stand on; for other settings basePattern and standPattern
// keep their values.
void Game_Character::ApplyMovementSettings() {
    tallCollision = CharacterSetting(9) == 1 ? 1 : 0;
    stepSize = CharacterSetting(8) == 1 ? 2 : 1;
    if (Patterns() == 3) basePattern = standPattern = 1;
    if (Patterns() == 5) basePattern = standPattern = 2;
}

// Also refreshes the moving flag, so it is more than a query. Real positions are quarter pixels
// and x counts half tiles: with 32-pixel tiles x = 10 means 640, which is 160 pixels.
bool Game_Character::IsMoving() {
    const int64_t t = GameTileSize;
    moving = (realX - 4LL * pixelOffsetX != x * t * 2) || (realY - 4LL * pixelOffsetY != y * t * 2);
    return moving != 0;
}

namespace {
// Upper bound of the drawn rows above the screen (system value 139).
int64_t TopLimit() {
    // The limit is 0 or negative, so rows above the screen edge can be kept instead of wrapped to
    // the bottom.
    if (ReadSystemValue(&GameScreenState, 139) == 0) return 0;
    return std::min<int64_t>(0, (int64_t{MapVisibleRange.y0} + 1) * GameTileSize * 4);
}
int64_t ViewWidth() { return ScreenWidth / std::max(1, WindowMagnification); }
}  // namespace

// Gives the horizontal middle of the character. On a looping map 640 wide with a view of 320, a
// position of -10 is first wrapped to 630; as that lies beyond 320 + 160, one map width is taken
// off and it returns to -10, just left of the view.
int32_t Game_Character::ScreenX(bool wrap) const {
    const int64_t t = GameTileSize;
    int64_t sx = CeilQuarter(int64_t{realX} - CurrentMap.displayX) + t / 2;
    const int64_t w = int64_t{CurrentMap.Width()} * t;
    if (CurrentMap.loopHorizontal && w > 0) {
        if (wrap && sx < 0) sx += ((-sx + w - 1) / w) * w;
        const int64_t s = ViewWidth();
        const int64_t m = (w - s) / 2;
        if (sx > s + std::max<int64_t>(m, 0)) sx -= w;
    }
    return Saturate(sx + shakeOffsetX);
}

int32_t Game_Character::ScreenY(bool wrap) const {
    const int64_t t = GameTileSize;
    // The jump arc is a parabola that is 0 when jumpCounter is 0 or twice jumpPeak and highest at
    // the peak. With tile size 32 the divisor is 5, so a peak of 10 lifts by 100 * 3 / 5 = 60
    // pixels.
    const int64_t b = std::abs(int64_t{jumpCounter} - jumpPeak);
    const int64_t divisor = std::max<int64_t>(1, 160 / t);
    int64_t sy = (b * b - int64_t{jumpPeak} * jumpPeak) * 3 / divisor + CeilQuarter(int64_t{realY} - CurrentMap.displayY) +
                 t - lift;
    const int64_t h = int64_t{CurrentMap.Height()} * t;
    if (CurrentMap.loopVertical && h > 0) {
        const int64_t l = TopLimit();
        if (wrap && sy < l) sy += ((l - sy + h - 1) / h) * h;
        if (sy > h) sy -= h;
        if (sy <= l) sy += h;
    }
    return Saturate(sy + shakeOffsetY);
}

// Runs in a straight line from fadeStart to fadeTarget as fadeRemaining falls to 0, and then stays
// at the target. From 0 to -255 with 30 of 60 frames left, step is -127 and the result -128.
int32_t Game_Character::FadeOffset() const {
    // The product of two 33-bit differences needs more than 64 bits.
    const __int128 step =
        static_cast<__int128>(int64_t{fadeTarget} - fadeStart) * fadeRemaining / std::max(fadeDuration, 1);
    return static_cast<int32_t>(std::clamp<__int128>(int64_t{fadeTarget} - step, INT32_MIN, INT32_MAX));
}

// The ground line: like ScreenY, but without jump arc and lift, and wrapped on looping maps in
// each call.
int32_t Game_Character::ScreenZ() const {
    const int64_t t = GameTileSize;
    int64_t z = CeilQuarter(int64_t{realY} - CurrentMap.displayY) + t;
    const int64_t h = int64_t{CurrentMap.Height()} * t;
    if (CurrentMap.loopVertical && h > 0) {
        const int64_t l = TopLimit();
        if (z < l) z += ((l - z + h - 1) / h) * h;
        const int64_t e = h - CurrentMap.displayY / 4;
        if (z > e) z -= h;
        if (z <= l) z += h;
        if (z > h) z -= h;
    }
    return Saturate(z + shakeOffsetY);
}

// Advances the character by one frame. Jumping, walking and resting exclude each other, in that
// order; the effects, the animation and the route follow in any case.
void Game_Character::Update() {
    const int32_t s = StepOf(FrameStep);
    if (!ThresholdsTested) {
        ThresholdsTested = true;
        if (Patterns() == 5) {
            // For five patterns the table becomes 0, 3, 5, 8, 12, 40, 63, since a full cycle then
            // has more steps.
            for (int i = 1; i <= 4; ++i) Thresholds[i] /= 2;
            Thresholds[5] = Thresholds[5] * 2 / 3;
            Thresholds[6] = Thresholds[6] * 3 / 4;
        }
    }
    const int64_t t = GameTileSize;
    if (jumpCounter > 0) {
        jumpCounter = std::max(0, jumpCounter - s);
        const int64_t jc = jumpCounter;
        const int64_t tx = (x * t + pixelOffsetX * 2LL) * 2, ty = (y * t + pixelOffsetY * 2LL) * 2;
        // Each step covers an equal share of the way left and lands exactly when jc is 0. From 0
        // to 128 with jc running 3, 2, 1, 0 the positions are 32, 64, 96, 128.
        realX = Saturate((int64_t{realX} * jc + tx) / (jc + 1));
        realY = Saturate((int64_t{realY} * jc + ty) / (jc + 1));
    } else if (IsMoving() || pixelMoving) {
        UpdateMove();
    } else {
        if (steppingAnimation)
            animationCounter += 0.75 * s;
        else if (pattern != standPattern)
            animationCounter += s;
        if (idleSwitch == 0 || holdByte) stopCounter = Saturate(int64_t{stopCounter} + s);
    }
    if (flashRemaining > 0) --flashRemaining;
    if (pulsePeriod > 0) {
        // Mode 0 needs two periods, one down and one up, to match the strength the sprite derives
        // from this counter.
        if (pulseMode == 0) pulseCounter = static_cast<int32_t>((int64_t{pulseCounter} + 1) % (2LL * pulsePeriod));
        else if (pulseMode == 1) pulseCounter = static_cast<int32_t>((int64_t{pulseCounter} + 1) % pulsePeriod);
    }
    // The timer falls from 2T to 0 during one swing: the offset grows to the full amplitude at T
    // and returns to 0. The parity of shakeCount sets the side, so swings alternate.
    if (shakeCount > 0) {
        const int64_t T = shakeHalfPeriod == 0 ? 1 : shakeHalfPeriod, tm = shakeTimer;
        const int64_t sign = (shakeCount & 1) ? 1 : -1;
        if (tm < T) {
            shakeOffsetX = Saturate(sign * shakeAmplitudeX * tm / T);
            shakeOffsetY = Saturate(sign * shakeAmplitudeY * tm / T);
        } else {
            shakeOffsetX = Saturate(sign * (shakeAmplitudeX - shakeAmplitudeX * (tm - T) / T));
            shakeOffsetY = Saturate(sign * (shakeAmplitudeY - shakeAmplitudeY * (tm - T) / T));
        }
        shakeTimer = Saturate(tm - 1);
        if (shakeTimer <= 0) {
            // Counts from 100000 up never run out: 100000 becomes 100001, then 100000 again, which
            // keeps the parity changing.
            if (shakeCount >= 100000 && shakeCount % 2 == 0) shakeCount += 2;
            --shakeCount;
            shakeTimer = Saturate(2 * T);
        }
    }
    if (shakeCount <= 0) shakeOffsetX = shakeOffsetY = 0;
    if (fadeRemaining > 0) --fadeRemaining;
    // The counter must exceed the threshold: at 16, adding 1 per frame changes the pattern on
    // frame 17.
    if (animationCounter > AnimationThreshold(animationSpeed)) {
        const int32_t n = Patterns();
        // A rest longer than one frame step returns to the standing pattern; a shorter halt lets
        // the walking cycle run on.
        if (!steppingAnimation && stopCounter > s) {
            pattern = standPattern;
            animationStep = 0;
        } else if (CharacterSetting(34) != 0 && n > 0) {
            animationStep = static_cast<int16_t>((animationStep + 1) % n);
            pattern = static_cast<int16_t>((basePattern + animationStep) % n);
        } else if (n == 3) {
            animationStep = static_cast<int16_t>((animationStep + 1) % 4);
            // With basePattern 1 the four steps show 1, 2, 1, 0.
            pattern = static_cast<int16_t>(animationStep < 2 ? basePattern + animationStep : basePattern - animationStep + 2);
        } else if (n == 5) {
            animationStep = static_cast<int16_t>((animationStep + 1) % 8);
            // With basePattern 2 the eight steps show 2, 3, 4, 3, 2, 1, 0, 1.
            pattern = static_cast<int16_t>(animationStep <= 4 ? basePattern - std::abs(2 - animationStep) + 2
                                                              : std::abs(6 - animationStep) - 2 + basePattern);
        }
        animationCounter = 0;
    }
    if (routeWait > 0) {
        routeWait -= s;
    } else if (!isPlayer && forcedRoute) {
        RunMoveRoute();
    }
    // The older value must be shifted first, or both would hold the current one.
    movingTwoFramesAgo = movingOneFrameAgo;
    movingOneFrameAgo = moving;
    slideDoneX2 = slideDoneX1;
    slideDoneX1 = slideDoneX;
    slideDoneY2 = slideDoneY1;
    slideDoneY1 = slideDoneY;
}

namespace {
int32_t SpeedOf(const Game_Character& c) {
    // Both the table and the powers of two take the speed within 0..6.
    const int32_t speed = std::clamp<int32_t>(c.moveSpeed, 0, 6);
    // Each speed has a pair of entries, the first for player and followers, the second for others:
    // speed 3 reads 7 or 8. If the table is too short, 1 << 3 = 8 quarter pixels is used.
    const size_t index = static_cast<size_t>(2 * speed + ((c.isPlayer || c.isFollower) ? 1 : 2));
    return index < GameBasicData.numberSettings.size() ? GameBasicData.numberSettings[index] : 1 << speed;
}
}  // namespace

void Game_Character::UpdateMove() {
    const int32_t s = StepOf(FrameStep);
    const int64_t m = int64_t{SpeedOf(*this)} * s;
    const int64_t t = GameTileSize;
    const int64_t tx = (x * t + pixelOffsetX * 2LL) * 2, ty = (y * t + pixelOffsetY * 2LL) * 2;
    const int64_t px = ReadSystemValue(&GameScreenState, 129), py = ReadSystemValue(&GameScreenState, 130);
    // While the other axis is still under way, each axis gets only a percentage of the step: 8 at
    // 70 percent gives 5. The minimum of 1 keeps slow diagonals from standing still.
    auto diag = [&](int64_t percent) { return std::max<int64_t>(1, m * percent / 100); };
    // The min and max calls stop exactly at the target. The order counts: once one axis has
    // arrived here, the next already moves at full speed in the same call.
    if (ty > realY) realY = Saturate(std::min(realY + (tx == realX ? m : diag(py)), ty));
    if (tx < realX) realX = Saturate(std::max(realX - (ty == realY ? m : diag(px)), tx));
    if (tx > realX) realX = Saturate(std::min(realX + (ty == realY ? m : diag(px)), tx));
    if (ty < realY) realY = Saturate(std::max(realY - (tx == realX ? m : diag(py)), ty));
    const bool yArrived = realY - 4LL * pixelOffsetY == y * t * 2;
    if (realX - 4LL * pixelOffsetX > x * t * 2 && yArrived) slideThisStep = 0;
    // The frame of arrival already counts as rest, although the moving flag stays set until the
    // next update.
    if (yArrived && realX - 4LL * pixelOffsetX == x * t * 2) stopCounter = Saturate(int64_t{stopCounter} + s);
    if (walkAnimation) animationCounter += s;
    else if (steppingAnimation) animationCounter += 0.75 * s;
}

void Game_Character::SetGraphic(const std::string& name) {
    graphicName = name;
    // The end of the file name selects the sheet layout used by the sprite: T gives 1, TX gives 2,
    // $ gives -1, anything else 0. Only the extensions png and PNG match, so mixed case ends up as
    // 0.
    chipKind = 0;
    if (name.find("T.png") != std::string::npos || name.find("T.PNG") != std::string::npos) chipKind = 1;
    if (name.find("TX.png") != std::string::npos || name.find("TX.PNG") != std::string::npos) chipKind = 2;
    if (name.find("$.png") != std::string::npos || name.find("$.PNG") != std::string::npos) chipKind = -1;
}

void Game_Character::SetOverlayGraphics(const std::string& name, int32_t slot) {
    slot = std::clamp(slot, 1, 5);
    // Slots count from 1. Setting slot 3 of an empty list leaves two empty names before it, which
    // keeps the slot numbers; empty names at the end are dropped below, so clearing the last slot
    // shortens the list.
    if (overlayGraphics.size() < static_cast<size_t>(slot)) overlayGraphics.resize(static_cast<size_t>(slot));
    overlayGraphics[static_cast<size_t>(slot - 1)] = name;
    overlaysChanged = 1;
    while (!overlayGraphics.empty() && overlayGraphics.back().empty()) overlayGraphics.pop_back();
}
