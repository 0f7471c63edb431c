// Locking the draw target's pixels and copying the screen into a graph.
// Minimal stand-in until the full graph loading area lands.
#pragma once

#include "Source/Platform/Base.h"

namespace VoDov {

struct BASEIMAGE;

// Gives a view of a rectangle of the draw target in outImage. target -1 is the
// current draw target; surface and mip -1 count as 0. The rectangle must lie
// inside the target (0 <= x1 < x2 <= width, 0 <= y1 < y2 <= height).
// 0, or -1.
int LockDrawTargetPixels(const Platform::RECT* rect, BASEIMAGE* outImage, int target, int surface, int mip, int flagA,
                         int flagB);
int UnlockDrawTargetPixels();
// Copies the rectangle of the current draw target into the graph, whose size
// must equal the rectangle's. 0, or -1.
int CaptureScreenToGraph(int x1, int y1, int x2, int y2, int graph);

}  // namespace VoDov
