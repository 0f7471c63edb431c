// The character the player controls, with five followers on its trail.
#pragma once

#include <array>
#include <cstdint>

#include "game/map/Game_Character.h"

struct SaveBuffer;

// Party and view settings the player and the events read every frame. They
// are fields of the screen state (so a save keeps them and a reset or a load
// renews them), set by the scroll and party commands and system values.
// The view does not follow the player.
bool ScrollLocked();
// Off: the followers stand still.
bool FollowersWalk();
// Self-movement and the player's own route also run while the main
// interpreter is busy.
bool EventsMoveWhileBusy();
// Height setting of follower i (0-4): -1 as the player, below -1 none (255).
int32_t FollowerHeightSetting(size_t i);

// Trigger tables, indexed by an event's trigger type 0-4.
using TriggerTable = std::array<uint8_t, 5>;
inline constexpr TriggerTable kStandingTriggers{0, 0, 0, 0, 1};
inline constexpr TriggerTable kArrivalTriggers{0, 0, 0, 1, 1};
inline constexpr TriggerTable kDecideTriggers{1, 0, 0, 0, 0};

// The player's followers: five after construction, as many as a save held
// (up to five) after a read of one. Each follower keeps its place for the
// whole run (the sprites that draw them hold their addresses); a place
// beyond the list's size holds a follower that nothing updates, draws or
// saves.
class FollowerList {
public:
    static constexpr size_t kMost = 5;
    FollowerList();
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    // Any place 0-4, inside the list or not.
    Game_Character& operator[](size_t i) { return places[i]; }
    const Game_Character& operator[](size_t i) const { return places[i]; }
    Game_Character* begin() { return places.data(); }
    Game_Character* end() { return places.data() + count; }
    const Game_Character* begin() const { return places.data(); }
    const Game_Character* end() const { return places.data() + count; }
    // Keeps the first n (at most five); places that join the list hold
    // fresh followers.
    void resize(size_t n);

private:
    std::array<Game_Character, kMost> places;
    size_t count = kMost;
};

struct Game_Player : Game_Character {
    uint8_t tileChanged = 0;
    uint8_t trailFrozen = 0;
    int32_t frozenStep = 0;
    uint8_t betweenGrid = 0;  // system value 35, kept by its last read
    FollowerList followers;  // IDs -3 to -7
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
    // The player section of a save: the record, the followers, the trail.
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
// Where the view stands on one axis (0 across, 1 down), in quarter pixels,
// when it holds the player at real position `real` as the follow camera
// frames him: at the screen's centre moved by the scroll-centre offset
// (system values 131 and 132), kept inside a map that does not loop (one
// smaller than the screen sits at 0).
int32_t ViewHoldingPlayer(int axis, int64_t real);
