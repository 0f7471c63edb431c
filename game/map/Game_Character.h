// One character on the current map: the player, a follower or a map event.
// Positions are in half tiles, real positions in quarter pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/data/EventCommand.h"

struct SaveBuffer;
class CharacterSprite;

// Bytes of the smallest character record any save version holds (empty
// graphic name and routes, no number list).
inline constexpr size_t kMinCharacterRecordBytes = 73;

// The arguments of a route command as its runner reads them: argument i as a
// value (0 past the command's arguments).
struct RouteValue {
    const struct Game_Character* self;
    const int32_t* args;
    size_t count;
    int32_t operator()(size_t i) const;
};

// How a route's step commands are carried out: the plain steps, or an
// event's steps that first test its touch trigger.
struct RouteStepPolicy {
    virtual ~RouteStepPolicy() = default;
    // Carries out step code (0-7, 16-21, 53, 54); value reads its arguments.
    virtual void Step(struct Game_Character& c, int32_t code, const RouteValue& value) const;
    // An event's own route: stops while moving, advances only on a jump.
    bool ownRoute = false;
};

struct Game_Character {
    std::string graphicName;
    int32_t id = -2;
    int32_t x = 0, y = 0;
    int32_t realX = 0, realY = 0;
    int32_t graphicNumber = -1;
    int16_t opacity = 255;
    int16_t blendMode = 0;
    int16_t facing = 2;
    int16_t pattern = 1;
    int16_t standPattern = 1;
    int16_t pageDirection = 2;
    int16_t chipKind = 0;
    uint8_t forcedRoute = 0;
    uint8_t passThrough = 0;
    uint8_t isPlayer = 0;
    uint8_t eightDirections = 0;
    uint8_t drawingSwitch = 0, idleSwitch = 0;
    int16_t moveType = 0;
    int16_t moveSpeed = 3;
    int16_t animationSpeed = 2;
    int16_t frequency = 6;
    int16_t animationStep = 0;
    int16_t basePattern = 1;
    int32_t stopCounter = 0;
    int32_t jumpCounter = 0;
    int32_t jumpPeak = 0;
    int32_t routeWait = 0;
    MoveRoute route = DefaultRoute();
    MoveRoute savedRoute = DefaultRoute();
    int16_t routeIndex = 0;
    int16_t savedRouteIndex = 0;
    uint8_t walkAnimation = 1;
    uint8_t steppingAnimation = 0;
    uint8_t directionFix = 0;
    uint8_t alwaysOnTop = 0;
    uint8_t holdByte = 0;
    int32_t stepSize = 1;
    uint8_t tallCollision = 0;
    uint8_t wallSlide = 0;
    uint8_t slideThisStep = 0;
    int16_t loadedHeight = -1;
    uint8_t erased = 0;
    uint8_t isFollower = 0;
    uint8_t movedThisFrame = 0;
    uint8_t moving = 0;
    uint8_t movingOneFrameAgo = 0;
    int32_t lift = 0;
    std::vector<int32_t> numberList;
    // The first colour timer: a colour packed with +100 per channel, drawn at
    // remaining / duration of its strength. A colour tone (duration and
    // remaining both its frames) and a flash (remaining twice the duration)
    // run on it.
    int32_t flashColour = 0, flashDuration = 1, flashRemaining = 0;
    int32_t shakeAmplitudeX = 0, shakeAmplitudeY = 0, shakeCount = 0, shakeHalfPeriod = 1, shakeTimer = 0;
    int32_t shakeOffsetX = 0, shakeOffsetY = 0;
    int32_t pulseColour = 0, pulsePeriod = 0, pulseCounter = 0, pulseMode = 0;
    int32_t lastStepDirection = 0;
    uint8_t movingTwoFramesAgo = 0;
    // The page-byte list: a copy of the active page's page bytes, one byte
    // (the height setting) for the party. Byte 0 picks the graphic's height
    // variant; the variable store (fields 4 and 5) and the character item 8
    // read it. Bytes 1 and 2 widen a map event's touch range.
    std::vector<uint8_t> heightByte{0};
    std::vector<int32_t> moveHistory;
    int32_t fadeTarget = 0, fadeStart = 0, fadeRemaining = 0, fadeDuration = 0;
    // 1: drawn through the mask screen while it is on.
    uint8_t maskFlag = 0;
    std::vector<std::string> overlayGraphics;
    int32_t overlayIndex = 0;
    int32_t overlaysChanged = 0;
    uint8_t smoothingMode = 0;
    CharacterSprite* spriteLink = nullptr;  // set again by the drawing every frame
    // Size of one pattern of the graphic, as the sprite last loaded it.
    int32_t patternWidth = 0, patternHeight = 0;
    // The patterns per row of the graphic and the 1-based pattern the sprite
    // drew last (0, 0 before any sprite drew the character). Kept here as
    // values so that readers never follow the sprite link of a stale copy.
    int32_t spriteColumns = 0, spriteCell = 0;
    int32_t pixelOffsetX = 0, pixelOffsetY = 0;
    int32_t pixelMoving = 0;
    int32_t tileChangedBySlide = 0;
    int32_t slideRequestX = 0, slideRequestY = 0;
    int32_t slideDoneX = 0, slideDoneY = 0;
    int32_t slideDoneX1 = 0, slideDoneX2 = 0, slideDoneY1 = 0, slideDoneY2 = 0;
    std::vector<int32_t> slideHistoryX, slideHistoryY;
    uint8_t slidThisFrame = 0;
    double animationCounter = 0;

    // Event and party state the event start and the variable store keep here
    // until the events and the player carry it themselves.
    int32_t savedDirection = 0;
    bool facingLock = false;
    // The party's kept copy of byte 0 of the page-byte list.
    uint8_t storedPageByte = 0;
    // Up while an event's random or approach step tests its touch trigger
    // before each directed step.
    uint8_t touchingSteps = 0;

    Game_Character();
    Game_Character(const Game_Character&) = default;
    Game_Character(Game_Character&&) noexcept = default;
    Game_Character& operator=(const Game_Character&) = default;
    Game_Character& operator=(Game_Character&&) noexcept = default;
    virtual ~Game_Character() = default;
    virtual void Refresh() {}

    static MoveRoute DefaultRoute();

    void ApplyMovementSettings();
    bool IsMoving();
    int32_t ScreenX(bool wrap) const;
    int32_t ScreenY(bool wrap) const;
    int32_t ScreenZ() const;
    // The opacity offset of the fade now: from start towards target while
    // frames remain, then at its target for good.
    int32_t FadeOffset() const;
    void Update();
    void UpdateMove();
    void SetGraphic(const std::string& name);
    void SetOverlayGraphics(const std::string& name, int32_t slot);
    bool WriteToSave(SaveBuffer& save) const;
    bool ReadFromSave(SaveBuffer& save);
    // Cuts the texts to what the record keeps of them, as a read of it
    // gives them back.
    void KeepSavedTexts();
    bool HasGraphic() const { return !graphicName.empty() || graphicNumber != -1; }

    // Movement.
    bool CanMove(int32_t cx, int32_t cy, int32_t direction) const;
    void MoveTo(int32_t tx, int32_t ty, int32_t unit);
    void MoveDown(bool turn);
    void MoveLeft(bool turn);
    void MoveRight(bool turn);
    void MoveUp(bool turn);
    void MoveDownLeft(bool turn);
    void MoveDownRight(bool turn);
    void MoveUpLeft(bool turn);
    void MoveUpRight(bool turn);
    // A step in keypad direction d (1-9).
    void MoveInDirection(int32_t d, bool turn);
    void MoveRandom();
    void MoveTowardPlayer();
    void MoveTowardTarget(bool isCharacter, int32_t a, int32_t b);
    void MoveAwayFromPlayer();
    void MoveBackward();
    void Jump(int32_t dx, int32_t dy);
    void TurnRight90();
    void TurnLeft90();
    void TurnTowardPlayer();
    void TurnAwayFromPlayer();
    void FaceAngle(int32_t dx, int32_t dy);
    void SlideByPixels(int32_t dx, int32_t dy);
    // Faces d when direction fix is off (stop counter 0); a diagonal through
    // the facing rule of four-direction graphics.
    void Face(int32_t d);
    int32_t DiagonalFacing(int32_t d) const;

    // Move routes.
    void RunMoveRoute();
    void RunRoute(const RouteStepPolicy& policy);

protected:
    // Called before each directed step while touching steps are up.
    virtual void BeforeDirectedStep(int32_t) {}

private:
    void MoveToward(int64_t dx, int64_t dy);
    bool StraightStep(int32_t d, bool turn);
    void DiagonalStep(int32_t d, bool turn);
    void StepBy(int32_t d);
};

// Threshold table of the animation speeds (frames); changes once per process.
int32_t AnimationThreshold(int32_t speed);
// Test hook: the table back to its first form, as before any update.
void ResetAnimationThresholds();
// Basic-data settings the characters read at the moment of use.
int32_t CharacterSetting(size_t index);
bool IsPositionFreeOfEvents(int32_t x, int32_t y);
