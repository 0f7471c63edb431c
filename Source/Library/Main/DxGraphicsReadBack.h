// Reading the draw target back: locking its pixels as a base image view,
// copying screen rectangles into graphs, reading single pixels.
#pragma once

#include <cstdint>

#include "Source/Platform/Base.h"

namespace VoDov {

struct BASEIMAGE;

// Copies (x1, y1)-(x2, y2) of `source` (a graph, or the screen for any other
// value) into the graph `destHandle` at (destX, destY): 0 / -1.
int CopyScreenRectToGraph(int source, int surface, int mip, int x1, int y1, int x2, int y2, int destX, int destY,
                          int destHandle);
// The rectangle of the current draw target into a graph of exactly its size.
int CaptureScreenToGraph(int x1, int y1, int x2, int y2, int handle);

// A view of the rectangle of `target` (-1: the current draw target with
// render target 0's surface and mip) in `outImage`; stays locked until
// UnlockDrawTargetPixels. 0 / -1.
int LockDrawTargetPixels(const Platform::RECT* rect, BASEIMAGE* outImage, int target, int surface, int mip,
                         int flagA, int flagB);
int UnlockDrawTargetPixels();
// Whether a lock is open.
int IsDrawTargetLocked();
// The rectangle of the current draw target into `image` at (destX, destY).
int CopyDrawScreenToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE* image, int destX, int destY);
// The same at (0, 0).
int ReadDrawScreenImageAt(int x1, int y1, int x2, int y2, BASEIMAGE* image);
// The draw target's raw pixel value (16- or 32-bit), -1 outside it or for
// other depths.
int GetDrawScreenPixel(int x, int y);

}  // namespace VoDov
