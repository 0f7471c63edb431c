// Minimal stand-in until the full map drawing lands.
#include "game/map/MapDrawing.h"

MapRenderer GameMapRenderer;
uint8_t TileImageRebuildFlag = 0;

