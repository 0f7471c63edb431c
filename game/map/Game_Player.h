// The character the player controls, with five followers on its trail.
#pragma once

#include <array>
#include <cstdint>

#include "game/map/Game_Character.h"

struct SaveBuffer;

// Party and view settings the player reads every frame; the party and scroll
// commands set them.
struct PlayerSettings {
    bool scrollLock = false;          // the view does not follow the player
    bool followersWalk = true;        // off: the followers stand still
    bool eventsMoveWhileBusy = false;  // self-movement also while the main interpreter runs
    // Height setting of each follower: -1 as the player, below -1 none (255).
    std::array<int32_t, 5> followerHeights{-1, -1, -1, -1, -1};
};
extern PlayerSettings GamePlayerSettings;

// Trigger tables, indexed by an event's trigger type 0-4.
using TriggerTable = std::array<uint8_t, 5>;
inline constexpr TriggerTable kStandingTriggers{0, 0, 0, 0, 1};
inline constexpr TriggerTable kArrivalTriggers{0, 0, 0, 1, 1};
inline constexpr TriggerTable kDecideTriggers{1, 0, 0, 0, 0};

struct Game_Player : Game_Character {
    uint8_t tileChanged = 0;
    uint8_t trailFrozen = 0;
    int32_t frozenStep = 0;
    uint8_t betweenGrid = 0;  // system value 35, kept by its last read
    std::array<Game_Character, 5> followers;  // IDs -3 to -7
    bool below = false;  // drawn in the below-characters list
    bool above = false;  // drawn in the above-characters list

    Game_Player();
    void Refresh() override;
    using Game_Character::Update;
    // One frame in two halves: input (and the decide key), then movement.
    void Update(bool inputPart, bool movePart);
    // Records a step's direction, newest first.
    void PushMoveHistory(int32_t direction);
    // The followers on the player's cell, the trail emptied to 100 no-steps.
    void PlaceFollowers();
    void UpdateFollowers();
    bool CheckEventsAtPlayer(const TriggerTable& table);
    bool CheckEventsInFront(const TriggerTable& table);
    bool CheckTouchEvents(int32_t tx, int32_t ty, int32_t direction);
    // The player section of a save: the record, five followers, the trail.
    bool WriteToSave(SaveBuffer& save) const;
    bool ReadFromSave(SaveBuffer& save);
    // The player stands between grid positions (real position less pixel
    // offsets off its half tile).
    bool IsBetweenGrid() const;

private:
    bool CanTakeInput();
    void TakeInputStep();
    void WrapOnLoop();
    void CheckSlideTouch();
};

// The view follows the player's real position from (oldX, oldY) to its
// current one, unless the scroll lock is on.
void FollowPlayerWithView(const Game_Character& player, int32_t oldRealX, int32_t oldRealY);
