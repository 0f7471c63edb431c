// One frame of the running game: the update order, the draw order, the map
// layer stack with characters interleaved by screen row, and map transfers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct GameScene;

// Codes of the character draw order.
inline constexpr int32_t kDrawPlayer = -10;
inline constexpr int32_t kDrawFollowerFirst = -11;  // follower 1; follower 5 is -15
inline constexpr int32_t kDrawTileRowBase = -1000;  // -1000 - r: upper tile row r
inline constexpr int32_t kDrawEnd = -1;

// What the draw order needs to know about the screen and the map.
struct DrawOrderLayout {
    int32_t tileSize = 32;
    int32_t rowHeight = 4;       // 0 when the tile size has no row height
    int32_t screenHeight = 480;  // screen height / magnification
    int32_t mapHeight = 15;      // in tiles
    bool zoomOn = false;
    int32_t zoomPercent = 100;
    int32_t chipMode = 0;
    int32_t topRow = 0;  // the map renderer's top-row value, in tiles
};

// One character to place: its code, list (0 below, 1 normal, 2 above),
// screen Z and chip height in pixels.
struct DrawOrderCharacter {
    int32_t code = 0;
    int32_t list = 1;
    int32_t screenZ = 0;
    int32_t chipHeight = 0;
    bool followerOrPlayer = false;  // a negative row counts as 0, no height test
};

// Row height of the draw order for a tile size (2, 4, 5 or 4), 0 for others.
int32_t DrawOrderRowHeight(int32_t tileSize);

class CharacterDrawOrder {
public:
    // Empties the three lists (rows keep their storage between frames) and
    // places the characters in the order given.
    void Build(const DrawOrderLayout& layout, const std::vector<DrawOrderCharacter>& characters);
    // The next code for a row offset c in pixels; kDrawEnd once all is drawn.
    int32_t Next(int32_t c);

    int32_t rowHeight = 0;
    int32_t rowOffset = 0;
    std::array<std::vector<std::vector<int32_t>>, 3> lists;

private:
    DrawOrderLayout layout_;
    int32_t rowsPerTile_ = 0;
    int32_t screenRows_ = 0;
    int32_t list_ = 0;
    int32_t row_ = 0;
    size_t index_ = 0;
    // Rows in use this frame (the vectors may hold more from earlier frames).
    int32_t usedRows_ = 0;
    std::vector<std::pair<int32_t, int32_t>> touched_;  // (list, row) with codes
};

// The map's display Y in pixels reduced into the map for the draw order.
int32_t DrawOrderRowOffset(int32_t displayYPixels, int32_t mapHeight, int32_t tileSize, int32_t screenHeight,
                           bool loopsVertically);

void UpdateAndDrawFrame(GameScene& scene);
void DrawScene(GameScene& scene);

// Graphics operations of the frame and the loading screen. The members start
// as the library's operations; tests put a software canvas in their place.
struct ShellGraphicsCalls {
    int (*setDrawTarget)(int target);
    int (*clearTarget)();
    int (*flip)();
    int (*setBlend)(int mode, int parameter);  // 0 none, 1 alpha, 2 additive
    int (*setBright)(int red, int green, int blue);
    int (*setSampling)(int mode);
    int (*drawBox)(int x1, int y1, int x2, int y2, uint32_t colour, int filled);
    uint32_t (*colour)(int red, int green, int blue);
    int (*loadGraph)(const std::string& path);  // -1 on failure
    int (*graphSize)(int graph, int* width, int* height);
    int (*deleteGraph)(int graph);
    int (*drawStretched)(int x1, int y1, int x2, int y2, int graph, int transparent);
    int (*drawRegionStretched)(int x1, int y1, int x2, int y2, int sx, int sy, int sw, int sh, int graph,
                               int transparent);
    int (*drawText)(int x, int y, const std::string& text, uint32_t colour, uint32_t edge);
    int (*setFontSize)(int size);
    int (*wait)(int milliseconds);
    int (*setMaskScreen)(int on);
    int (*createMaskLayer)();
};
extern ShellGraphicsCalls ShellGraphics;
ShellGraphicsCalls DefaultShellGraphics();

// When set, the frame appends the name of every step it takes (tests).
extern std::vector<std::string>* FrameTrace;
