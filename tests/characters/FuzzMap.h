// A small generated map the character fuzz targets move on: 6 x 5 tiles,
// all passable, with the basic-data defaults in place.
#pragma once

#include <filesystem>
#include <string>

#include "Source/Platform/Window.h"
#include "game/base/ErrorLogHook.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/map/Game_Map.h"

namespace fuzzmap {

inline int QuietBox(const char16_t*, const char16_t*, Platform::UINT) { return Platform::IDOK; }

inline void Prepare(const char* name) {
    static bool done = false;
    if (done) return;
    done = true;
    Platform::SetMessageBoxHandler(QuietBox);
    // Errors of a route (a missing tileset, say) come every input: kept from
    // the log file and stderr.
    ErrorLogHook = [](const std::string&) {};
    // In the working folder rather than the shared temporary folder: a name
    // the player does not find is looked up in any case at every level of its
    // path, and a busy temporary folder then costs a listing of it per miss.
    const std::string folder = std::filesystem::current_path().string() + "/" + name + "/";
    std::filesystem::create_directories(folder);
    DataFolder = DataFolderPath = folder;
    ConstructBasicDataDefaults();
    GameTileSize = 32;
    FrameStep = 1;
}

// Puts the map in place again: the previous input may have changed it.
inline void ResetMap() {
    CurrentMap = Game_Map();
    MapData map;
    map.header.width = 6;
    map.header.height = 5;
    for (TileLayer& layer : map.layers) layer.assign(6, std::vector<int32_t>(5, 100000));
    for (auto& column : map.layers[0]) std::fill(column.begin(), column.end(), 0);
    CurrentMap.data = std::move(map);
    CurrentMap.SetupLoadedMap();
    GamePlayer = Game_Player();
    GamePlayer.MoveTo(1, 1, 0);
}

}  // namespace fuzzmap
