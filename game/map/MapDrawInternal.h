// Shared pieces of the map drawing's sources: screen size, zoom, the graphic
// cache entries the drawing holds and basic-data settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace map_draw {

// The draw scale and the screen size divided by it.
int32_t Scale();
int32_t DrawWidth();
int32_t DrawHeight();
// The current zoom (percent) and zoom point.
int32_t Zoom();
int32_t ZoomX();
int32_t ZoomY();
// The tile size in pixels.
int32_t TileSize();
// A basic-data setting byte (0 when absent).
int32_t Setting(size_t index);
// 60 / frame rate, at least 1.
int32_t Step();

// Loads name into the graphic cache (mode and counts as LoadGraphic) and
// gives its entry; -1 when it could not be loaded or the name is empty.
int32_t LoadEntry(int32_t a, int32_t b, int32_t mode, const std::string& name);
// The handle list of a cache entry; null for an entry outside the cache.
const std::vector<int32_t>* Handles(int32_t entry);
int32_t HandleCount(int32_t entry);
// The size of a graph (0 x 0 when unknown).
void GraphSize(int32_t graph, int32_t& w, int32_t& h);

// The screen state's range mode (1, the zoom form, unless a game sets 0).
int32_t RangeMode();

// p + (p - s c) (z - 100) / 100 in 64 bits, clamped to 32.
int32_t ZoomPoint(int64_t p, int64_t sc, int32_t z);

}  // namespace map_draw
