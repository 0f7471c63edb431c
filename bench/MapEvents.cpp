// One frame of the map update and the player update on a 100 x 100 map with
// 500 events moving at random and five followers, against the same map with
// fixed events. A frame lasts 16.6 ms; the moving map should stay within a
// tenth of it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "game/base/InputState.h"
#include "game/base/Random.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/map/Game_Map.h"

namespace {

// Times the updating of map and player, without drawing. SetUpMap fills the game's global state,
// then RunFrames advances it one frame per iteration, each frame starting from where the last one
// ended. The two benchmarks differ only in the move type given to the events, 2 or 0.
constexpr int32_t kSize = 100;
constexpr int32_t kEvents = 500;

void SetUpMap(uint8_t moveType) {
    ConstructBasicDataDefaults();
    GameTileSize = 32;
    FrameStep = 1;
    ScreenWidth = 640;
    ScreenHeight = 480;
    WindowMagnification = 1;
    CurrentMap = Game_Map();
    MapData map;
    map.header.width = map.header.height = kSize;
    for (TileLayer& layer : map.layers) layer.assign(kSize, std::vector<int32_t>(kSize, 100000));
    for (auto& column : map.layers[0]) std::fill(column.begin(), column.end(), 0);
    uint32_t seed = 12345;
    for (int32_t i = 0; i < kEvents; ++i) {
        // Repeats the same positions on each run. Event 0 gets the seed 2644521496 and so x =
        // 10330162 % 100 = 62 and y = 40352 % 100 = 52. Two events may share a cell.
        seed = seed * 214013 + 2531011;
        MapEventData e;
        e.id = i;
        e.x = static_cast<int32_t>((seed >> 8) % kSize);
        e.y = static_cast<int32_t>((seed >> 16) % kSize);
        e.pages[0].graphicName = "e.png";
        e.pages[0].route.moveType = moveType;
        e.pages[0].route.frequency = 1;
        map.events.push_back(e);
    }
    // The local map is moved from here, so the live events below are built from CurrentMap.data.
    CurrentMap.data = std::move(map);
    CurrentMap.mapId = 0;
    CurrentMap.chipAttributes.assign(64, 0);
    CurrentMap.terrainTags.assign(64, 0);
    CurrentMap.events.clear();
    for (const MapEventData& d : CurrentMap.data.events) CurrentMap.events.emplace_back(d, 0);
    GamePlayer = Game_Player();
    GamePlayer.MoveTo(50, 50, 0);
    GamePlayer.PlaceFollowers();
    // Clear first, then allow the four directions; the other order would wipe the flags.
    std::memset(&CurrentInput, 0, sizeof CurrentInput);
    CurrentInput.AllowUp = CurrentInput.AllowDown = CurrentInput.AllowLeft = CurrentInput.AllowRight = 1;
    Random(2, 777);
}

void RunFrames(benchmark::State& state, uint8_t moveType) {
    SetUpMap(moveType);
    static constexpr int32_t kKeys[4] = {6, 2, 4, 8};
    int32_t frame = 0;
    for (auto _ : state) {
        // Changes the held direction every 30 frames: 6 for frames 0 to 29, then 2, 4 and 8, and 6
        // again from frame 120.
        CurrentInput.Direction4 = kKeys[(frame++ / 30) % 4];
        // The map goes first, so the player is updated against a map already advanced by this
        // frame. The two player calls together make one frame.
        CurrentMap.Update();
        GamePlayer.Update(false, true);
        GamePlayer.Update(true, false);
    }
    benchmark::DoNotOptimize(GamePlayer.x);
}

void BM_MapFrameRandomEvents(benchmark::State& state) { RunFrames(state, 2); }
BENCHMARK(BM_MapFrameRandomEvents)->Unit(benchmark::kMicrosecond);

void BM_MapFrameFixedEvents(benchmark::State& state) { RunFrames(state, 0); }
BENCHMARK(BM_MapFrameFixedEvents)->Unit(benchmark::kMicrosecond);

}  // namespace
