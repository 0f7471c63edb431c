// Drawing of the current map: character sprites, the tileset graphics with
// their three tile passes, and the far-view and fog layers. Everything goes
// through MapGraphics, which starts as the graphics core's operations and
// which tests replace with a recorder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Game_Character;
struct ScreenState;

// The graphics-core operations the map drawing uses.
struct MapGraphicsCalls {
    int (*setBlend)(int mode, int parameter);
    int (*setBright)(int red, int green, int blue);
    int (*drawAt)(int x, int y, int graph, int transparent);
    int (*drawStretched)(int x1, int y1, int x2, int y2, int graph, int transparent);
    int (*drawStretchedF)(float x1, float y1, float x2, float y2, int graph, int transparent);
    int (*drawRegion)(int x, int y, int srcX, int srcY, int width, int height, int graph, int transparent);
    int (*createSubGraph)(int x, int y, int width, int height, int parent);
    int (*deleteGraph)(int graph);
    int (*graphSize)(int graph, int* width, int* height);
    int (*setMaskScreen)(int on);
};
extern MapGraphicsCalls MapGraphics;
MapGraphicsCalls DefaultMapGraphics();

// Ends the program after a map that cannot be drawn (std::exit by default).
extern void (*MapDrawExit)(int code);

// The tile range that may be visible this frame: columns x0 <= c < x1 and
// rows y0 <= r < y1 counted from the origin tile, and the offsets that turn
// (c, r) into a progress-grid cell. x0 == kRangeUnset asks for a new
// computation; the scene stores it before pass 0 of each frame.
inline constexpr int32_t kRangeUnset = -99999;
struct TileVisibleRange {
    int32_t x0 = kRangeUnset, y0 = 0, x1 = 0, y1 = 0, gx = 0, gy = 0;
};
extern TileVisibleRange MapVisibleRange;

// Raised by commands that change map chips: image-tile mode rebuilds its
// skip grid at the next pass 0.
extern uint8_t TileImageRebuildFlag;

class CharacterSprite {
public:
    CharacterSprite() = default;
    explicit CharacterSprite(Game_Character* c);
    // Loaded and placed as Update does, but not drawn. The scene builds its
    // sprites so: the frame draws them, and a sprite drawn as it is built
    // would stay on the screen under anything shown before that frame's
    // picture (a character built before the first transfer is drawn at the
    // map's corner, under an error box at the start).
    struct Undrawn {};
    CharacterSprite(Game_Character* c, Undrawn);
    // Brings the images in line with the character.
    void LoadChip();
    // Loads when needed, then places and draws the character.
    void Update();

    int32_t image = -1;  // graphic cache entries, -1 none
    int32_t pattern = 1;
    int32_t shadowPattern = 1;
    int32_t shadowImage = -1;
    Game_Character* character = nullptr;
    int32_t screenX = 0, screenY = 0;
    int32_t depth = 0;
    int32_t screenZ = 0;
    int32_t opacity = 255;
    int32_t blendType = 0;
    int32_t tileGraphic = -1;
    int32_t halfWidth = 0, chipHeight = 0;
    int32_t shadowHalfWidth = 0, shadowHeight = 0;
    std::string fileName;
    uint8_t loadFailed = 0;
    int32_t patternWidth = 0, patternHeight = 0;
    int32_t patternMode = 0;
    int32_t columns = 6;
    int32_t shadowColumns = 6;
    std::vector<int32_t> overlayImages;
    std::vector<std::string> overlayNames;
    std::vector<int32_t> overlayHalfWidths, overlayHeights, overlayWidths, overlayPatternHeights;
    bool halfHidden = false;  // this frame's half-hiding, for the draw

private:
    bool LoadOverlay(size_t i);
    // Update's steps; the drawing and its settings only when asked.
    void Place(bool draw);
    void Draw();
};

// One 200 x 200 grid of the tile passes, [row][column], holding its start
// value wherever no pass has written. Rows are marked when handed out for
// writing, so a reset puts back only those; the storage goes on to the next
// grid of the same start value (a tileset is made per map load) rather than
// being mapped and filled afresh.
class TileGrid {
public:
    static constexpr int32_t kSize = 200;
    explicit TileGrid(int32_t fill);
    TileGrid(const TileGrid& other);
    TileGrid(TileGrid&& other) noexcept;
    TileGrid& operator=(TileGrid other) noexcept;
    ~TileGrid();
    // Row 0 to 199: for writing (marked for the next reset) or reading.
    int32_t* Write(int32_t row);
    const int32_t* Read(int32_t row) const { return cells_ + static_cast<size_t>(row) * kSize; }
    // Every cell back to the start value.
    void Reset();

private:
    int32_t* cells_;
    int32_t fill_;
    int32_t low_ = kSize, high_ = -1;  // the rows written since the last reset
};

class TilesetGraphics {
public:
    TilesetGraphics();
    // Loads the images of the current tile drawing mode.
    void LoadImages();
    // Loads the images, then the draw priority of every chip.
    void BuildDrawPriorities();
    // One pass: 0 below everything, 1 for one map row, 2 the rest.
    void DrawLayers(int32_t pass, int32_t row);
    void DrawImageLayers(int32_t pass, int32_t row);
    // Autotile information of the cell at half tile (x, y).
    int32_t GetTileInfo(int32_t kind, int32_t chip, int32_t x, int32_t y, int32_t layer, int32_t flag) const;

    std::string baseImageName;
    std::string autotileNames[31];
    int32_t baseImage = -1;
    int32_t autotileImages[31];
    int32_t autotileFrames[31];
    std::vector<uint8_t> priorities;
    uint8_t autotilePresent[31];
    int32_t animationStep = 0;
    TileGrid layerProgress{-1};  // the last layer drawn in each cell
    TileGrid imageProgress{-1};
    TileGrid imageSkip{0};  // per row: the first column at or after each that has an image
    std::vector<int32_t> imageFirstHandles;
    std::vector<std::vector<int32_t>> imageFrameHandles;
    int32_t originX = 0, originY = 0;

private:
    void DrawRow(int32_t pass, int32_t r, int32_t tx, int32_t ty, int32_t rx, int32_t ry, int32_t handleCount);
    void DrawImageRow(int32_t pass, int32_t r, int32_t tx, int32_t ty, int32_t rx, int32_t ry);
    void BuildSkipGrid(int32_t tx, int32_t ty);
    int32_t skipKey_[6] = {kRangeUnset, 0, 0, 0, 0, 0};
};

// The tileset graphics the last DrawLayers call drew with (null before).
extern TilesetGraphics* CurrentTilesetGraphics;

// The far view and the fog: one wrapped image each.
class ScrollLayer {
public:
    explicit ScrollLayer(bool fog) : fog_(fog) {}
    void LoadByNumber();
    void LoadFromText();
    void UpdateScroll();
    void Draw();
    // Scene construction and reset.
    void Reset();

    int32_t loadedNumber = -1;  // -1 none, -2 from the text
    int32_t image = -1;
    int32_t width = 0, height = 0;
    int32_t scrollX = 0, scrollY = 0;  // eighths of a pixel
    int32_t offsetX = 0, offsetY = 0;

private:
    bool fog_;
};
class FarViewLayer : public ScrollLayer {
public:
    FarViewLayer() : ScrollLayer(false) {}
};
class FogLayer : public ScrollLayer {
public:
    FogLayer() : ScrollLayer(true) {}
};

// Where a layer's settings live: its number, speeds, blend type and opacity
// (fog only), parallax divisor, text and text-changed flag.
struct LayerSettings {
    int32_t* number;
    int32_t* speedX;
    int32_t* speedY;
    int32_t* blend;    // null for the far view
    int32_t* opacity;  // null for the far view
    int32_t* divisor;
    std::string* text;
    bool* textChanged;
};
LayerSettings FarViewSettings();
LayerSettings FogSettings();
// The same places in another screen state (a save's); its fog has no
// divisor of its own, so the one given takes it.
LayerSettings FarViewSettings(ScreenState& s);
LayerSettings FogSettings(ScreenState& s, int32_t* divisor);

// A changed layer text as the next draw takes it: a text of several lines
// gives the name, the speeds and the divisor (the far view's), and the text
// keeps the name alone. Returns the name.
std::string TakeLayerText(const LayerSettings& set, bool fog);
// A text written into a save: what the first draw after its load takes,
// as a changed text is taken by the running game's next draw (the number
// -2 loads the name, -1 with no name shows none). The mark of a changed
// text is not saved, so the number carries it.
void TakeLayerTextIntoSave(const LayerSettings& set, bool fog);
