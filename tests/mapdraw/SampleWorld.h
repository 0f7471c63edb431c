// The sample game written to a folder and loaded as the player has it just
// before its first map: basic data, databases and tilesets read, fresh screen,
// system and player states, and the transfer to the first map set (the caller
// makes the scene that carries it out), and all of it let go again.
#pragma once

#include <memory>
#include <string>

#include "game/base/GameFiles.h"
#include "game/base/GameIni.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/data/Database.h"
#include "game/data/DatabaseFile.h"
#include "game/data/Tileset.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "game/shell/GameScene.h"
#include "tools/gamegen/GameGen.h"

inline bool LoadSampleWorld(const std::string& game, const gamegen::GameDescription& sample) {
    if (!sample.Write(game + "Data/")) return false;
    GameFolder = game;
    DataFolder = "Data/";
    DataFolderPath = game + "Data/";
    SetGameFolderRoot(GameFolder);
    ConstructBasicDataDefaults();
    if (!LoadBasicData(DataFolderPath + "BasicData/Game.dat", false)) return false;
    GameTileSize = 32;
    ScreenWidth = 640;
    ScreenHeight = 480;
    WindowMagnification = 1;
    FrameStep = 1;
    SoftModeFlag = 0;
    MessageLanguage = 0;
    LoadAllDatabases(false);
    CurrentMap = Game_Map();
    LoadTilesets(CurrentMap.tilesets);
    GameScreenState = ScreenState();
    GameSystemState = SystemState();
    GamePlayer = Game_Player();
    GamePlayer.SetGraphic(GameBasicData.texts[7]);
    GameSystemState.transferMapId = GetDatabaseNumber(SystemDatabase, 7, 0, 0);
    GameSystemState.transferX = 2 * GetDatabaseNumber(SystemDatabase, 7, 0, 1);
    GameSystemState.transferY = 2 * GetDatabaseNumber(SystemDatabase, 7, 0, 2);
    return true;
}

// Lets go of what a test's play of the sample left, its scene first, while
// the library still runs: the pictures and the graphics they hold, the
// variables, and the states and data the next load starts from.
inline void ForgetSampleWorld(std::unique_ptr<GameScene>& scene) {
    GamePictures.Clear(true);
    GamePictureReleaseQueue = PictureReleaseQueue();
    ClearGraphicCache();
    scene.reset();
    GameVariables.reset();
    CurrentMap = Game_Map();
    GamePlayer = Game_Player();
    GameScreenState = ScreenState();
    GameSystemState = SystemState();
    SystemDatabase = Database();
    DataFolderPath.clear();
}
