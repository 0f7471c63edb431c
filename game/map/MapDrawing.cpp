// Minimal stand-in until the full map drawing lands.
#include "game/map/MapDrawing.h"

MapRenderer GameMapRenderer;
uint8_t TileImageRebuildFlag = 0;

#include "game/map/Game_Map.h"
#include "game/base/ShellState.h"

void Game_Player::Update(bool, bool movePart) {
    if (!movePart) return;
    Game_Character::Update();
    for (Game_Character& f : followers) f.Update();
}

void Game_Player::PlaceFollowers() {
    for (Game_Character& f : followers) {
        f.x = x;
        f.y = y;
    }
}
