// Drawing objects of the map: character sprites, tileset graphics, the far
// view and fog layers and the tile renderer.
// Minimal stand-in until the full map drawing lands: the objects keep what the
// frame asks of them and draw nothing.
#pragma once

#include <cstdint>

struct Game_Character;

struct CharacterSprite {
    const Game_Character* character = nullptr;
    int32_t chipHeight = 0;  // pixels of one chip
    int32_t chipLoads = 0;

    CharacterSprite() = default;
    explicit CharacterSprite(const Game_Character* c) : character(c) {}
    // The per-frame step and drawing of the character.
    void Update() {}
    void LoadChip() { ++chipLoads; }
};

struct TilesetGraphics {
    int32_t passageBuilds = 0;
    int32_t imageLoads = 0;
    void BuildPassage() { ++passageBuilds; }
    void LoadImages() { ++imageLoads; }
};

// The far view and the fog share their shape: two ints from -1 and four from 0.
struct ScrollLayer {
    int32_t graph = -1;
    int32_t fileIndex = -1;
    int32_t scroll[4] = {0, 0, 0, 0};
    void UpdateScroll() {}
    void Draw() {}
    void Reset() { *this = ScrollLayer(); }
};
struct FarViewLayer : ScrollLayer {};
struct FogLayer : ScrollLayer {};

struct MapRenderer {
    int32_t rowMarker = -99999;
    int32_t firstDrawnRow = 0;  // first tile row the tile drawing drew
    // Pass 0 the lower layers, 1 one row of the upper layer, 2 the rest.
    void DrawLayers(int32_t, int32_t) {}
};
extern MapRenderer GameMapRenderer;
// Raised (in tile drawing mode 1) by commands that change tile values or the
// tileset: the cached tile image is rebuilt at the next draw.
extern uint8_t TileImageRebuildFlag;
