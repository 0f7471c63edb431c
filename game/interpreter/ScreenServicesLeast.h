// LEAST FORM of two shell and map settings the event commands set before the
// code that reads them exists; the map drawing and the main loop take them
// over (and replace this file) when they consume them.
#pragma once

#include <cstdint>

// 1: the map's tile layers are drawn through the mask screen while it is on;
// 0 or -1: not. Nothing reads it yet.
extern int32_t MapLayersMasked;
// Milliseconds the main loop sleeps on top of its frame pacing, consumed by
// the loop. Nothing consumes it yet.
extern int32_t PendingFrameDelay;
