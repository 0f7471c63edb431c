// A recording stand-in of the graphics-core calls of the map drawing, and
// fake images put straight into the graphic cache: the draw list of a pass
// or a sprite reads as text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/base/ErrorReport.h"
#include "game/base/GameIni.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/data/Database.h"
#include "game/map/Game_Map.h"
#include "game/map/MapDrawing.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/MaskScreen.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"

namespace MapDrawTest {

struct Recorder {
    std::vector<std::string> calls;
    std::map<int, std::pair<int, int>> sizes;  // graph -> size
    std::map<int, std::string> labels;         // graph -> "name#cell"
    int next = 1000;

    std::string Label(int g) const {
        auto it = labels.find(g);
        return it == labels.end() ? std::to_string(g) : it->second;
    }
    int NewGraph(int w, int h, const std::string& label) {
        const int g = next++;
        sizes[g] = {w, h};
        labels[g] = label;
        return g;
    }
};

inline Recorder* TheRecorder = nullptr;

inline std::string Join(std::initializer_list<long long> v) {
    std::string s;
    for (long long x : v) s += " " + std::to_string(x);
    return s;
}

inline MapGraphicsCalls RecordingCalls() {
    MapGraphicsCalls c{};
    c.setBlend = [](int m, int p) { return TheRecorder->calls.push_back("blend" + Join({m, p})), 0; };
    c.setBright = [](int r, int g, int b) { return TheRecorder->calls.push_back("bright" + Join({r, g, b})), 0; };
    c.drawAt = [](int x, int y, int g, int t) {
        return TheRecorder->calls.push_back("at" + Join({x, y}) + " " + TheRecorder->Label(g) + Join({t})), 0;
    };
    c.drawStretched = [](int x1, int y1, int x2, int y2, int g, int t) {
        TheRecorder->calls.push_back("stretch" + Join({x1, y1, x2, y2}) + " " + TheRecorder->Label(g) + Join({t}));
        return 0;
    };
    c.drawStretchedF = [](float x1, float y1, float x2, float y2, int g, int t) {
        TheRecorder->calls.push_back("stretchF" +
                                     Join({static_cast<long long>(x1), static_cast<long long>(y1),
                                           static_cast<long long>(x2), static_cast<long long>(y2)}) +
                                     " " + TheRecorder->Label(g) + Join({t}));
        return 0;
    };
    c.drawRegion = [](int x, int y, int sx, int sy, int w, int h, int g, int t) {
        TheRecorder->calls.push_back("region" + Join({x, y, sx, sy, w, h}) + " " + TheRecorder->Label(g) +
                                     Join({t}));
        return 0;
    };
    c.createSubGraph = [](int x, int y, int w, int h, int parent) {
        const std::string label = "sub(" + TheRecorder->Label(parent) + Join({x, y, w, h}) + ")";
        return TheRecorder->NewGraph(w, h, label);
    };
    c.deleteGraph = [](int g) { return TheRecorder->calls.push_back("delete " + TheRecorder->Label(g)), 0; };
    c.graphSize = [](int g, int* w, int* h) {
        auto it = TheRecorder->sizes.find(g);
        if (it == TheRecorder->sizes.end()) return -1;
        *w = it->second.first, *h = it->second.second;
        return 0;
    };
    c.setMaskScreen = [](int on) { return TheRecorder->calls.push_back("mask" + Join({on})), 0; };
    return c;
}

// Puts name into the graphic cache as a w x h image cut into columns x rows
// cells; the graphs are labelled "name#0" (whole), "name#1" ... (cells).
inline void FakeImage(const std::string& name, int w, int h, int columns, int rows) {
    GraphicCache& cache = GameGraphicCache;
    cache.index[name] = static_cast<int32_t>(cache.handles.size());
    cache.columns.push_back(columns);
    cache.rows.push_back(rows);
    std::vector<int32_t> list{TheRecorder->NewGraph(w, h, name + "#0")};
    for (int i = 0; i < columns * rows; ++i)
        list.push_back(TheRecorder->NewGraph(w / columns, h / rows, name + "#" + std::to_string(i + 1)));
    cache.handles.push_back(list);
}

// A small world: tile size 16, a 64 x 48 screen, a w x h map whose layers
// hold `empty` (the empty autotile), no chip attributes.
class World {
public:
    World() {
        TheRecorder = &recorder;
        MapGraphics = RecordingCalls();
        ConstructBasicDataDefaults();
        GameBasicData.settingBytes[0] = 16;
        GameBasicData.settingBytes[5] = 0;  // no shadows unless a test asks
        MessageLanguage = 0;
        GameTileSize = 16;
        ScreenWidth = 64;
        ScreenHeight = 48;
        WindowMagnification = 1;
        FrameStep = 1;
        SoftModeFlag = 0;
        CurrentMap = Game_Map();
        GameScreenState = ScreenState();
        GameSystemState = SystemState();
        GameGraphicCache = GraphicCache();
        GameScreenState.mapImageTiles.clear();
        MapVisibleRange = TileVisibleRange();
        TileImageRebuildFlag = 0;
        SystemDatabase = Database();
        LastErrorText.clear();
        GameMaskScreen.maskScreenOn = 0;
        MapLayersMasked = 0;
    }
    ~World() {
        MapGraphics = DefaultMapGraphics();
        TheRecorder = nullptr;
        GameGraphicCache = GraphicCache();
        CurrentTilesetGraphics = nullptr;
        GameScreenState.mapImageTiles.clear();
        CurrentMap = Game_Map();
        SystemDatabase = Database();
        DataFolderPath.clear();
        GameMaskScreen.maskScreenOn = 0;
        MapLayersMasked = 0;
    }
    void Map(int32_t w, int32_t h, int32_t empty = 100000) {
        CurrentMap.data.header.width = w;
        CurrentMap.data.header.height = h;
        for (TileLayer& layer : CurrentMap.data.layers)
            layer.assign(static_cast<size_t>(w), std::vector<int32_t>(static_cast<size_t>(h), empty));
    }
    static int32_t& Cell(int32_t layer, int32_t x, int32_t y) {
        return CurrentMap.data.layers[static_cast<size_t>(layer)][static_cast<size_t>(x)][static_cast<size_t>(y)];
    }
    // The base tiles "base" (8 x 2 tiles of 16) and chip attributes for 48 chips.
    void BaseTiles() {
        FakeImage("base", 128, 32, 8, 2);
        CurrentMap.baseImageName = "base";
        CurrentMap.chipAttributes.assign(48, 0);
    }
    // The calls recorded so far, emptied.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(recorder.calls);
        return out;
    }
    // Only the draw calls (at, stretch, region) of a list.
    static std::vector<std::string> Draws(const std::vector<std::string>& calls) {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind("at ", 0) == 0 || c.rfind("stretch", 0) == 0 || c.rfind("region", 0) == 0) out.push_back(c);
        return out;
    }

    Recorder recorder;
};

}  // namespace MapDrawTest
