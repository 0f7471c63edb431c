// The game globals one frame reads, as a fresh 640 x 480 game on map 1 at
// 60 frames a second leaves them.
#pragma once

#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/map/Game_Map.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"

inline void ResetFrameGlobals() {
    ConstructBasicDataDefaults();
    CurrentMap = Game_Map();
    CurrentMap.mapId = 1;
    GamePlayer = Game_Player();
    GameSystemState = SystemState();
    GameScreenState.WriteStoredValue(121, 0);  // plain tiles
    GameLoadedFlag = false;
    GameTileSize = 32;
    ScreenWidth = 640;
    ScreenHeight = 480;
    WindowMagnification = 1;
    FrameStep = 1;
    LiveScreenFlag = 1;
}
