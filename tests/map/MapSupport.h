// Shared set-up of the map tests: a scratch data folder with map files and
// a system database whose type 0 lists the maps.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Source/Platform/Window.h"
#include "game/base/SaveBuffer.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/map/Game_Map.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SoundManager.h"
#include "game/screen/SystemState.h"
#include "tools/gamegen/GameGen.h"

// One row of system-database type 0.
struct MapEntry {
    std::string file = "MapData/a.mps";
    int32_t bgm = -1, bgs = -1, loop = 0, farView = -1;
    std::string bgmName, bgsName, farViewText;
};

inline int QuietBox(const char16_t*, const char16_t*, Platform::UINT) { return Platform::IDOK; }

class MapTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::string(VODOV_TEST_BINARY_DIR) + "/map-work/";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder + "MapData");
        DataFolder = DataFolderPath = folder;
        Platform::SetMessageBoxHandler(QuietBox);
        ConstructBasicDataDefaults();
        GameTileSize = 32;
        ScreenWidth = 640;
        ScreenHeight = 480;
        WindowMagnification = 1;
        FrameStep = 1;
        CommonEventTable.clear();
        CurrentMap = Game_Map();
        GameSystemState = SystemState();
        GameScreenState = ScreenState();
        GameSoundManager = SoundManager();
        GameScreenState.farViewImage.clear();
        GameScreenState.fogImage.clear();
        GameScreenState.farViewImageReload = GameScreenState.fogImageReload = false;
        MapLayersMissing = 0;
        SystemDatabase = Database();
        gamegen::AddDatabaseType(SystemDatabase, "maps",
                                 {{"file", 2}, {"bgm", 1}, {"bgs", 1}, {"loop", 1}, {"far", 1}, {"bgmName", 2},
                                  {"bgsName", 2}, {"farText", 2}});
    }
    void TearDown() override {
        Platform::SetMessageBoxHandler(nullptr);
        CurrentMap = Game_Map();
    }

    // Adds a row; returns its map ID.
    int32_t AddEntry(const MapEntry& e) {
        return gamegen::AddDatabaseRow(SystemDatabase, 0, "", {e.bgm, e.bgs, e.loop, e.farView},
                                       {e.file, e.bgmName, e.bgsName, e.farViewText});
    }
    void WriteMap(const std::string& file, const MapData& map) {
        ASSERT_TRUE(gamegen::WriteFileBytes(
            folder + file, gamegen::BuildMapFile(map, gamegen::FileForm::Plain, gamegen::TextEncoding::Utf8)));
    }
    // A map of w x h tiles with every cell of layer 0 set to value.
    static MapData FilledMap(int32_t w, int32_t h, int32_t value = 0) {
        MapData map;
        map.header.width = w;
        map.header.height = h;
        for (TileLayer& layer : map.layers) layer.assign(w, std::vector<int32_t>(h, 100000));
        for (auto& column : map.layers[0]) std::fill(column.begin(), column.end(), value);
        return map;
    }
    // Puts a map straight into the current map with chip tables of n chips.
    static void UseMap(MapData map, size_t chips = 200) {
        CurrentMap.data = std::move(map);
        CurrentMap.mapId = 0;
        CurrentMap.chipAttributes.assign(chips, 0);
        CurrentMap.terrainTags.assign(chips, 0);
    }

    std::string folder;
};
