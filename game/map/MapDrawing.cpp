// Minimal stand-in until the full map drawing lands.
#include "game/map/MapDrawing.h"

MapRenderer GameMapRenderer;

#include "game/map/Game_Map.h"
#include "game/base/ShellState.h"

// The character's foot row on the screen: half tiles to pixels, less the
// map's display position.
int32_t Game_Character::ScreenZ() const {
    return (y + 2) * GameTileSize / 2 - CurrentMap.displayY / 4;
}

void Game_Character::MoveTo(int32_t halfX, int32_t halfY, int32_t) {
    x = halfX;
    y = halfY;
}

void Game_Player::Update(bool, bool movePart) {
    if (movePart) Game_Character::Update();
}

void Game_Player::PlaceFollowers() {
    for (Game_Character& f : followers) {
        f.x = x;
        f.y = y;
    }
}

void Game_Map::SetupEvents(int32_t id) {
    mapId = id;
    RefreshEvents();
}
