// One map event as a character: its pages and their conditions, its
// triggers, its self-movement and the interpreter of a parallel page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/data/MapData.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/map/Game_Character.h"
#include "game/map/OwnedCopy.h"

struct Game_Event : Game_Character {
    std::string name;
    int32_t mapId = -1;
    std::vector<EventPage> pages;                     // the definition's pages
    std::vector<SharedCommandList> pageCommands;      // one shared list per page
    int32_t activePage = -1;
    int32_t triggerType = 0;  // 0 decide key, 1 automatic, 2 parallel, 3 player touch, 4 event touch
    SharedCommandList activeCommands;  // null when no page is active
    uint8_t startFlag = 0;
    int32_t eraseCountdown = -1;  // frames left of the erase fade
    int32_t eraseDuration = -1;   // -1: no erase runs
    int32_t eraseStartOpacity = 0;
    // Drawing priority of the active page.
    bool belowCharacters = false;
    bool aboveCharacters = false;
    OwnedCopy<Game_Interpreter> interpreter;  // parallel pages only

    Game_Event() = default;
    Game_Event(const MapEventData& data, int32_t mapId = -1);
    Game_Event(const Game_Event&) = default;
    Game_Event(Game_Event&&) noexcept = default;
    Game_Event& operator=(const Game_Event&) = default;
    Game_Event& operator=(Game_Event&&) noexcept = default;

    // Selects the last page whose conditions hold (none once erased) and takes
    // its appearance, movement, route, options, trigger and commands.
    void Refresh() override;
    // Per frame: the erase fade, the character update, self-movement, slide
    // touches, the seam wrap, the automatic triggers and the parallel page.
    void Update();
    // The active command list, empty when none.
    const EventCommandList& ActiveList() const;
    bool HasCommands() const { return activeCommands && !activeCommands->empty(); }
    bool BeingErased() const { return eraseDuration != -1; }
    // Without a graphic or passed through, on a passable cell of its own.
    bool IsOverlappable() const;
    // Touch range in half tiles: bytes 1 and 2 of the page byte list.
    int32_t RangeX() const { return heightByte.size() >= 3 ? heightByte[1] : 0; }
    int32_t RangeY() const { return heightByte.size() >= 3 ? heightByte[2] : 0; }
    // An event moving toward (x, y) touches the player there.
    void CheckTouchAt(int32_t tx, int32_t ty);
    void CheckAutoTriggers();

    // The event's own custom route (touching steps).
    void RunMoveRoute();
    // Steps that first test the touch trigger.
    void MoveDownTouching(bool turn) { TouchingStep(2, turn); }
    void MoveLeftTouching(bool turn) { TouchingStep(4, turn); }
    void MoveRightTouching(bool turn) { TouchingStep(6, turn); }
    void MoveUpTouching(bool turn) { TouchingStep(8, turn); }
    void MoveDownLeftTouching(bool turn) { TouchingStep(1, turn); }
    void MoveDownRightTouching(bool turn) { TouchingStep(3, turn); }
    void MoveUpLeftTouching(bool turn) { TouchingStep(7, turn); }
    void MoveUpRightTouching(bool turn) { TouchingStep(9, turn); }
    void MoveRandomTouching();
    void MoveTowardPlayerTouching();
    void MoveForwardTouching();

protected:
    void BeforeDirectedStep(int32_t d) override;

private:
    void TouchingStep(int32_t d, bool turn);
    void ApplyPage(int32_t p);
    void SelfMove();
    void WrapAtSeam();
};

// The four condition lines of a page for event eventId.
bool TestPageCondition(const EventPage& page, int32_t eventId);
// The main interpreter runs no list.
bool MainInterpreterIdle();
// Creates the interpreter of a parallel page or common event: not the main
// one, call depth 0, reset, no list.
std::unique_ptr<Game_Interpreter> MakeParallelInterpreter();
