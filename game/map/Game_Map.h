// The current map, its events and the player with five followers.
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/data/MapData.h"
#include "game/data/Tileset.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/map/Game_Character.h"
#include "game/map/Game_Event.h"
#include "game/map/Game_Player.h"
#include "game/map/OwnedCopy.h"

// One entry of the map's parallel common events: the common event's index
// and, while its start condition holds, the interpreter that runs it.
struct ParallelCommonEvent {
    int32_t index = 0;
    OwnedCopy<Game_Interpreter> interpreter;
};

// Creates or removes a parallel entry's interpreter by its common event's
// start condition (variable compared by the start byte's high nibble).
void TestCommonEventCondition(ParallelCommonEvent& entry);

// The screen shake of both axes.
struct ShakeState {
    int32_t powerX = 0, speedX = 0, powerY = 0, speedY = 0;
    int32_t durationX = 0, durationY = 0;
    int32_t amountX = 0, amountY = 0;   // displacement in 1/2048 tile
    int32_t directionX = 0, directionY = 0;
};

// The screen zoom: a percent around a screen point, eased over frames.
struct ZoomState {
    int32_t targetX = 0, startX = 0, targetY = 0, startY = 0;
    int32_t targetZoom = 100, startZoom = 100;
    int32_t duration = 0, remaining = 0;
    int32_t currentX = 0, currentY = 0, currentZoom = 100;
};

struct Game_Map {
    Tileset tileset;
    MapData data;
    int32_t mapId = -1;
    int32_t displayX = 0;  // quarter pixels
    int32_t displayY = 0;
    int32_t scrollDirectionX = 0, scrollDirectionY = 0;
    int32_t scrollRemainingX = 0, scrollRemainingY = 0;
    int32_t scrollStepX = 4, scrollStepY = 4;
    std::string baseImageName;
    std::array<std::string, 32> autotileImageNames;  // the 32nd is never used
    bool refreshFlag = false;
    std::vector<uint8_t> terrainTags;
    std::vector<int32_t> chipAttributes;
    std::vector<int32_t> initialChipAttributes;
    std::vector<Game_Event> events;
    // The number of the event list the map holds: a new one, never given to
    // any map before, at every replacement of the list (a set-up, a clear, a
    // restore from a save); a copy of a map takes its number with its list.
    // An event whose parallel page ran tells by the current map's number
    // whether its list is still there. Maps that only hold a save's content
    // renumber their own lists, which leaves the current map's alone.
    uint64_t eventListNumber = 0;
    std::vector<ParallelCommonEvent> parallelCommonEvents;
    int32_t frameCounter = 0;
    bool loopHorizontal = false;
    bool loopVertical = false;
    int32_t shakeOffsetX = 0, shakeOffsetY = 0;  // pixels
    ShakeState shake;
    std::vector<int32_t> reserved;  // kept for the save section only
    std::vector<Tileset> tilesets = std::vector<Tileset>(1);
    ZoomState zoom;
    std::map<std::string, int32_t> eventNameIndex;

    Game_Map() { Clear(); }

    // Gives the event list a new number: every way that replaces or
    // overwrites the list calls it.
    void RenumberEventList() { eventListNumber = ++eventListsNumbered; }

    // The tile drawing mode, 0 tiles or 1 image tiles: the screen state's
    // setting that events change through system value 121.
    int32_t ChipMode() const;
    // 1 when the map is drawn with smoothed (linear) sampling: the screen
    // state's setting that events change through system value 122.
    int32_t SmoothDrawing() const;

    // Map ID -1, display and zoom to rest, no events, no parallel entries,
    // no shake; tiles, loops, scroll and image names stay.
    void Clear();
    // Sets up the map from its file; on a read failure the scene state
    // becomes -1 and the map keeps what it held.
    void SetupEvents(int32_t id);
    // The set-up's steps after the file was read into data (also for maps
    // built in memory).
    void SetupLoadedMap();
    // Reads the map file again and takes only its size and tile layers.
    void ReloadTileLayers(int32_t id);
    // One frame: refresh, scroll, shake, zoom, events, frame counter.
    void Update();
    void RefreshEvents();
    // Starts the map's background music and sound from its database entry.
    void StartMapSound();
    // Runs the parallel common events' interpreters, starting each idle one
    // again first.
    void UpdateParallelInterpreters();
    Game_Event* EventById(int32_t id);

    bool WriteToSave(SaveBuffer& save) const;
    bool RestoreFromSave(SaveBuffer& save, bool setUp);

    int32_t Width() const { return data.header.width; }
    int32_t Height() const { return data.header.height; }

    // Tiles and passability; positions in half tiles.
    int32_t TileAt(int32_t x, int32_t y, int32_t layer) const;
    bool IsPassable(int32_t x, int32_t y, int32_t direction, int32_t step) const;
    bool IsTilePassable(int32_t x, int32_t y) const;
    bool IsCounter(int32_t x, int32_t y) const;
    uint8_t TerrainTag(int32_t x, int32_t y) const;

    // Scroll, shake and zoom.
    void StartScroll(int32_t dx, int32_t dy, int32_t speed);
    void UpdateShake();

private:
    static inline uint64_t eventListsNumbered = 0;

    bool HasArea() const { return data.header.width > 0 && data.header.height > 0; }
    int32_t TopmostChip(int32_t x, int32_t y, int32_t& layer) const;
    int32_t ChipAttribute(int32_t chip) const;
    uint8_t ChipTag(int32_t chip) const;
    void ScrollStep();
    void TakeTileset(int32_t number);
};

// Chip number of a tile value: value + 32 below 100,000, else the autotile
// slot value / 100,000 - 1.
inline int32_t ChipOfTileValue(int32_t v) { return v < 100000 ? v + 32 : v / 100000 - 1; }

// Takes a far-view text: the image name on its first line, then the X speed,
// Y speed and parallax divisor on the next three.
void ApplyFarViewText(const std::string& text);

// Re-reads the common events and databases and sets the current map up again
// (the test-play reload key).
void ReloadCommonEvents();

extern Game_Map CurrentMap;
extern Game_Player GamePlayer;
extern bool CharactersHalted;
// Raised when a save's map section held no tile layers: the next reload reads
// them from the map file.
extern uint8_t MapLayersMissing;
// 1: the tile layers are drawn through the mask screen while it is on; 0 or
// -1: they are not; other values leave the mask state as it is.
extern int32_t MapLayersMasked;
// Up while the frame's reload pass runs the map update.
extern bool MapUpdateDuringReload;
// Cap of the zero cells a save without tile layers may ask for.
inline constexpr int64_t kMaxRestoredCells = 16777216;
