// The current map, its events and the player with five followers.
// Minimal stand-in until the full map and characters land: no tiles, no
// drawing, no movement; move routes step one command a frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/data/MapData.h"
#include "game/interpreter/Game_Interpreter.h"

struct Game_Character {
    int32_t id = 0;
    int32_t x = 0;
    int32_t y = 0;
    int16_t direction = 2;
    int32_t savedDirection = 0;
    int16_t opacity = 255;
    bool facingLock = false;
    bool directionFix = false;
    MoveRoute route;
    int16_t routeIndex = 0;
    MoveRoute savedRoute;
    int16_t savedRouteIndex = 0;
    uint8_t forcedRoute = 0;  // 1 while a route given by an event command runs
    int32_t routeWait = 0;
    int32_t routeCounter = 0;
    // Fields the variable store reads and writes.
    // Minimal stand-in until the full map and characters land.
    int32_t height = 0;
    std::vector<uint8_t> pageBytes;  // copy of the active page's page bytes
    uint8_t storedPageByte = 0;      // the party's own copy of the first page byte
    bool eightDirections = false;
    int32_t pixelOffsetX = 0;
    int32_t pixelOffsetY = 0;
    std::string graphicName;

    // Moves by pixels (the stand-in has no tiles to test on the way).
    void SlideByPixels(int32_t dx, int32_t dy);
    // Sets the graphic file name (empty: no graphic).
    void SetGraphic(const std::string& name);

    // Faces the player (from the positions; down when they coincide).
    void TurnTowardPlayer();
    // Runs instant steps (28 set and 55 add a variable, this event's IDs
    // naming this character's self variables) and stops after one other step;
    // at the route's end a repeating route restarts and a forced one gives
    // way to the saved route.
    void RunMoveRoute();
    // Per frame: the route when one is forced.
    void Update();
    // Drawing-order key: the character's foot on the screen in pixels.
    int32_t ScreenZ() const;
    // Half-tile position.
    void MoveTo(int32_t halfX, int32_t halfY, int32_t instant);
};

struct Game_Event : Game_Character {
    std::string name;
    std::vector<EventPage> pages;
    std::vector<SharedCommandList> pageCommands;  // one shared list per page
    int32_t activePage = -1;
    int32_t triggerType = 0;
    SharedCommandList activeCommands;  // null when no page is active
    uint8_t startFlag = 0;
    int32_t eraseCountdown = 0;
    int32_t eraseDuration = -1;  // -1: no erase runs
    int32_t eraseStartOpacity = 0;
    uint8_t erased = 0;
    // Drawing priority of the active page.
    bool belowCharacters = false;
    bool aboveCharacters = false;
    std::unique_ptr<Game_Interpreter> interpreter;  // parallel pages only

    explicit Game_Event(const MapEventData& data);
    // Active page: the last page whose first page byte is not 0xFF, none once
    // erased (the stand-in tests no conditions); its trigger and commands.
    void Refresh();
    // Per frame: the erase fade and the route.
    void Update();
    // The active command list, empty when none.
    const EventCommandList& ActiveList() const;
};

struct Game_Player : Game_Character {
    std::array<Game_Character, 5> followers;  // IDs -3 to -7
    bool below = false;  // drawn in the below-characters list
    bool above = false;  // drawn in the above-characters list
    Game_Player();
    using Game_Character::Update;
    // The player update in two halves: input and triggers, movement.
    void Update(bool inputPart, bool movePart);
    void PlaceFollowers();
};

struct ShakeChannel {
    int32_t strength = 0;
    int32_t speed = 0;
    int32_t remaining = 0;
    bool on = false;
};

struct ParallelCommonEvent {
    int32_t index = 0;
    Game_Interpreter interpreter;
};

struct Game_Map {
    int32_t mapId = -1;
    MapData data;
    std::vector<Game_Event> events;
    bool refreshFlag = false;
    int32_t scrollRemainingX = 0;
    int32_t scrollRemainingY = 0;
    std::array<ShakeChannel, 2> shake;
    std::vector<ParallelCommonEvent> parallelCommonEvents;

    // Takes the map data and builds one Game_Event per event definition.
    void Setup(int32_t id, MapData mapData);
    void RefreshEvents();
    // Start of the frame's map update: the step counter to 0, a pending
    // refresh, then each event's update.
    void Update();
    // Runs the parallel interpreters of the map's events and common events,
    // starting each idle one again first.
    void UpdateParallelInterpreters();
    Game_Event* EventById(int32_t id);

    // Display position in quarter pixels, loops, zoom and drawing settings.
    int32_t displayX = 0;
    int32_t displayY = 0;
    bool loopHorizontal = false;
    bool loopVertical = false;
    bool zoomOn = false;
    int32_t zoomPercent = 100;
    int32_t chipMode = 0;
    int32_t smoothDrawing = 0;
    bool restoredFromSave = false;
    int32_t Width() const { return data.header.width; }
    int32_t Height() const { return data.header.height; }
    // Takes the map's events for a transfer (the map file itself stays).
    void SetupEvents(int32_t id);
    void StartMapSound() {}
};

extern Game_Map CurrentMap;
extern Game_Player GamePlayer;
// Raised after a character's graphic changed; every sprite reloads its graphic.
extern uint8_t GraphicsReloadFlag;
extern bool CharactersHalted;
