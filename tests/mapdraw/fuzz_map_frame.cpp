// One map frame from bytes: layers, chip attributes, zoom, loops, shake, the
// image-tile list, a character and the far-view and fog texts, drawn on the
// recording stand-in of the graphics calls.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game/base/ErrorLogHook.h"
#include "tests/mapdraw/Recorder.h"

namespace {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
    int32_t I16() { return static_cast<int16_t>(U8() | U8() << 8); }
    int32_t I32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(U8()) << (8 * i);
        return static_cast<int32_t>(v);
    }
    // A short text from an alphabet that forms names, numbers and breaks.
    std::string Text() {
        static const char kAlphabet[] = "skycloud\r\n-0123456789 \\";
        std::string s;
        for (int n = U8() % 24; n > 0; --n) s.push_back(kAlphabet[U8() % (sizeof kAlphabet - 1)]);
        return s;
    }
    // A tile value: mostly plausible ones, sometimes any 32 bits.
    int32_t Tile() {
        switch (U8() % 4) {
        case 0: return U8() % 20;
        case 1: return (1 + U8() % 34) * 100000 + U8() * 41 % 10000;
        case 2: return 100000;
        default: return I32();
        }
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The graphics-core calls as the recorder answers them (the same graph
// numbers and sizes) without writing each call out as text: the fuzzer reads
// no draw list, and the text cost more than the drawing it records.
std::vector<std::pair<int, int>> GraphSizes;  // graph 1000 + i -> size

int NewGraph(int w, int h) {
    GraphSizes.emplace_back(w, h);
    return 999 + static_cast<int>(GraphSizes.size());
}

MapGraphicsCalls QuietCalls() {
    MapGraphicsCalls c{};
    c.setBlend = [](int, int) { return 0; };
    c.setBright = [](int, int, int) { return 0; };
    c.drawAt = [](int, int, int, int) { return 0; };
    c.drawStretched = [](int, int, int, int, int, int) { return 0; };
    c.drawStretchedF = [](float, float, float, float, int, int) { return 0; };
    c.drawRegion = [](int, int, int, int, int, int, int, int) { return 0; };
    c.createSubGraph = [](int, int, int w, int h, int) { return NewGraph(w, h); };
    c.deleteGraph = [](int) { return 0; };
    c.graphSize = [](int g, int* w, int* h) {
        const size_t i = static_cast<size_t>(g) - 1000;
        if (g < 1000 || i >= GraphSizes.size()) return -1;
        *w = GraphSizes[i].first, *h = GraphSizes[i].second;
        return 0;
    };
    c.setMaskScreen = [](int) { return 0; };
    return c;
}

// MapDrawTest::FakeImage on the quiet calls.
void FakeImage(const std::string& name, int w, int h, int columns, int rows) {
    GraphicCache& cache = GameGraphicCache;
    cache.index[name] = static_cast<int32_t>(cache.handles.size());
    cache.columns.push_back(columns);
    cache.rows.push_back(rows);
    std::vector<int32_t> list{NewGraph(w, h)};
    for (int i = 0; i < columns * rows; ++i) list.push_back(NewGraph(w / columns, h / rows));
    cache.handles.push_back(std::move(list));
}

// A negative tile ends the program after its report, so in play no tile is
// drawn after it: the exit hook leaves the tile drawing, and later tile passes
// of the input are skipped. Reporting every further bad row of every pass
// cost more than all the drawing. The frame's other layers (sprite, fog, far
// view) are still drawn, so that every input reaches them.
struct ProgramEnded {};
bool TilesEnded = false;

void DrawTiles(TilesetGraphics& tiles, int32_t pass, int32_t row) {
    if (TilesEnded) return;
    try {
        tiles.DrawLayers(pass, row);
    } catch (const ProgramEnded&) {
        TilesEnded = true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using MapDrawTest::World;
    Bytes in(data, size);
    World world;
    MapGraphics = QuietCalls();
    GraphSizes.clear();
    TilesEnded = false;
    MapDrawExit = [](int) { throw ProgramEnded{}; };
    // Errors are many an input (a wrong tile image size, a missing picture):
    // kept from the log file, which every report would open and close.
    ErrorLogHook = [](const std::string&) {};
    // The shell's error screen would keep every report in the debug text,
    // which grows for the whole run: its drawing is no part of the map's.
    ErrorScreenHook = [](const std::string&, const std::string&, const std::string&) {};
    const int32_t w = in.U8() % 9, h = in.U8() % 9;  // 0 gives a map without area
    world.Map(w, h);
    FakeImage("base", 128, 32, 8, 2);  // World::BaseTiles on the quiet calls
    CurrentMap.baseImageName = "base";
    CurrentMap.chipAttributes.assign(48, 0);
    FakeImage("water", 48, 80, 6, 10);
    FakeImage("thin", 8, 80, 1, 10);
    FakeImage("hero.png", 96, 64, 6, 4);
    FakeImage("over.png", 64, 64, 4, 4);
    FakeImage("heroTX.png", 96, 64, 6, 4);
    for (const char* name : {"sky", "cloud", "sky\r", "i0", "i1"}) FakeImage(name, 64, 48, 1, 2);
    CurrentMap.autotileImageNames[0] = "water";
    CurrentMap.autotileImageNames[1] = "thin";
    const uint8_t flags = in.U8();
    CurrentMap.loopHorizontal = flags & 1;
    CurrentMap.loopVertical = flags & 2;
    GameScreenState.WriteStoredValue(121, (flags >> 2) & 1);  // tile drawing mode
    SoftModeFlag = (flags >> 3) & 1;
    WindowMagnification = 1 + ((flags >> 4) & 1);
    CurrentMap.zoom.currentZoom = (flags & 0x20) ? in.I16() : 100;
    CurrentMap.zoom.currentX = in.I16();
    CurrentMap.zoom.currentY = in.I16();
    CurrentMap.shakeOffsetX = static_cast<int8_t>(in.U8());
    CurrentMap.shakeOffsetY = static_cast<int8_t>(in.U8());
    CurrentMap.frameCounter = in.I32() & 0x7FFFFFFF;
    CurrentMap.displayX = in.I32();
    CurrentMap.displayY = in.I32();
    CurrentMap.chipAttributes.resize(in.U8() % 60);
    for (int32_t& a : CurrentMap.chipAttributes) a = in.U8() << 2 | (in.U8() & 1) << 8;
    for (int32_t l = 0; l < 3; ++l)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t y = 0; y < h; ++y) World::Cell(l, x, y) = in.Tile();
    GameScreenState.mapImageTiles.resize(in.U8() % 4);
    for (ImageTileEntry& e : GameScreenState.mapImageTiles) {
        e.name = (in.U8() & 1) ? "i0" : (in.U8() & 1) ? "i1" : "";
        e.offsetX = in.I16(), e.offsetY = in.I16();
        e.frames = static_cast<int8_t>(in.U8()), e.framesPerStep = static_cast<int8_t>(in.U8());
    }
    for (const LayerSettings& s : {FarViewSettings(), FogSettings()}) {
        *s.text = in.Text();
        *s.textChanged = in.U8() & 1;
        *s.number = static_cast<int8_t>(in.U8()) % 4 - 2;
        *s.speedX = in.I32(), *s.speedY = in.I32();
        *s.divisor = in.I16();
        if (s.blend != nullptr) *s.blend = static_cast<int8_t>(in.U8()), *s.opacity = in.I16();
    }
    FrameStep = 1 + in.U8() % 3;

    TilesetGraphics tiles;
    tiles.originX = in.I32();
    tiles.originY = in.I32();
    FarViewLayer far;
    FogLayer fog;
    far.Draw();
    MapVisibleRange.x0 = kRangeUnset;
    DrawTiles(tiles, 0, -1);
    Game_Character c;
    c.SetGraphic((in.U8() & 1) ? "hero.png" : "");
    c.graphicNumber = static_cast<int8_t>(in.U8()) % 24;
    c.facing = static_cast<int16_t>(in.U8() % 11);
    c.pattern = static_cast<int16_t>(in.U8() % 5);
    c.eightDirections = in.U8() & 1;
    c.x = in.I16(), c.y = in.I16();
    c.realX = in.I32(), c.realY = in.I32();
    c.opacity = static_cast<int16_t>(in.I16());
    c.blendMode = static_cast<int16_t>(in.U8() % 5);
    c.flashColour = in.I32(), c.flashDuration = in.I32(), c.flashRemaining = in.I32();
    c.pulseColour = in.I32(), c.pulsePeriod = in.I32(), c.pulseCounter = in.I32(), c.pulseMode = in.U8() % 3;
    c.fadeStart = in.I32(), c.fadeTarget = in.I32(), c.fadeRemaining = in.I32(), c.fadeDuration = in.I32();
    c.lift = in.I16();
    c.overlayIndex = in.I16();
    if (in.U8() & 1) {
        c.overlayGraphics = {"over.png", ""};
        c.overlaysChanged = 1;
    }
    {
        CharacterSprite sprite(&c);
        c.SetGraphic((in.U8() & 1) ? "heroTX.png" : "hero.png");
        sprite.Update();
    }
    for (int32_t row = -1; row <= h; ++row) DrawTiles(tiles, 1, row);
    DrawTiles(tiles, 2, -1);
    fog.Draw();
    far.UpdateScroll();
    fog.UpdateScroll();
    far.Draw();
    tiles.GetTileInfo(in.U8() % 7, in.I16(), in.I32(), in.I32(), in.U8() % 4 - 1, in.U8() & 1);
    MapDrawExit = [](int code) { std::exit(code); };
    WindowMagnification = 1;
    SoftModeFlag = 0;
    return 0;
}
