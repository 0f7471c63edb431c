// The map drawing's graphics calls, its shared state and the helpers its
// sources share.
#include "game/map/MapDrawing.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxMask.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/map/Game_Map.h"
#include "game/map/MapDrawInternal.h"
#include "game/map/StepMath.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/ScreenState.h"

namespace {

int DrawRegion(int x, int y, int sx, int sy, int w, int h, int graph, int transparent) {
    return VoDov::DrawGraphRegion(x, y, sx, sy, w, h, graph, transparent, 0, 0);
}
void ExitProgram(int code) { std::exit(code); }

// The fog's parallax divisor: set by loading, 0 at scene construction and
// reset. (The far view's lives in the screen state.)
int32_t FogDivisor = 0;

}  // namespace

MapGraphicsCalls DefaultMapGraphics() {
    MapGraphicsCalls c{};
    c.setBlend = VoDov::SetDrawBlendState;
    c.setBright = VoDov::SetDrawBrightRGB;
    c.drawAt = VoDov::DrawGraphAt;
    c.drawStretched = VoDov::DrawGraphStretched;
    c.drawStretchedF = VoDov::DrawGraphStretchedF;
    c.drawRegion = DrawRegion;
    c.createSubGraph = VoDov::CreateSubGraph;
    c.deleteGraph = VoDov::DeleteGraphHandle;
    c.graphSize = VoDov::GetGraphDimensions;
    c.setMaskScreen = VoDov::SetMaskScreenEnabled;
    return c;
}
MapGraphicsCalls MapGraphics = DefaultMapGraphics();
void (*MapDrawExit)(int code) = ExitProgram;

TileVisibleRange MapVisibleRange;
uint8_t TileImageRebuildFlag = 0;
TilesetGraphics* CurrentTilesetGraphics = nullptr;

// The far view's and fog's settings: numbers, speeds, blend and opacity in
// the screen state, with the image names and their reload marks.
LayerSettings FarViewSettings(ScreenState& s) {
    return {&s.farViewGraph,  &s.farViewScrollX, &s.farViewScrollY,   nullptr,
            nullptr,          &s.farViewValue,   &s.farViewImage,     &s.farViewImageReload};
}
LayerSettings FogSettings(ScreenState& s, int32_t* divisor) {
    return {&s.fogGraph, &s.fogScrollX, &s.fogScrollY, &s.fogValue64,
            &s.fogOpacity, divisor, &s.fogImage,   &s.fogImageReload};
}
LayerSettings FarViewSettings() { return FarViewSettings(GameScreenState); }
LayerSettings FogSettings() { return FogSettings(GameScreenState, &FogDivisor); }

namespace map_draw {

int32_t Scale() { return std::max(1, WindowMagnification); }
int32_t DrawWidth() { return ScreenWidth / Scale(); }
int32_t DrawHeight() { return ScreenHeight / Scale(); }
int32_t Zoom() { return CurrentMap.zoom.currentZoom; }
int32_t ZoomX() { return CurrentMap.zoom.currentX; }
int32_t ZoomY() { return CurrentMap.zoom.currentY; }
int32_t TileSize() { return GameTileSize; }
int32_t Setting(size_t index) {
    return index < GameBasicData.settingBytes.size() ? GameBasicData.settingBytes[index] : 0;
}
int32_t Step() { return std::max(1, FrameStep); }

int32_t LoadEntry(int32_t a, int32_t b, int32_t mode, const std::string& name) {
    if (name.empty() || !LoadGraphic(a, b, mode, name)) return -1;
    auto it = GameGraphicCache.index.find(name);
    return it == GameGraphicCache.index.end() ? -1 : it->second;
}
const std::vector<int32_t>* Handles(int32_t entry) {
    if (entry < 0 || static_cast<size_t>(entry) >= GameGraphicCache.handles.size()) return nullptr;
    return &GameGraphicCache.handles[static_cast<size_t>(entry)];
}
int32_t HandleCount(int32_t entry) {
    const std::vector<int32_t>* h = Handles(entry);
    return h == nullptr ? 0 : static_cast<int32_t>(h->size());
}
void GraphSize(int32_t graph, int32_t& w, int32_t& h) {
    int gw = 0, gh = 0;
    if (MapGraphics.graphSize(graph, &gw, &gh) != 0) gw = gh = 0;
    w = gw, h = gh;
}
// No command sets the range mode yet: the zoom form is its default.
int32_t RangeMode() { return 1; }
int32_t ZoomPoint(int64_t p, int64_t sc, int32_t z) {
    // (p - sc) and (z - 100) each take up to 33 bits: their product needs more than 64.
    const __int128 v = p + static_cast<__int128>(p - sc) * (int64_t{z} - 100) / 100;
    return static_cast<int32_t>(std::clamp<__int128>(v, INT32_MIN, INT32_MAX));
}

}  // namespace map_draw
