// Solid-colour outline kernels of the software renderer: lines, line lists,
// circles and ovals. They draw under the renderer's clip rectangle, blend mode
// and parameter and draw-bright colour, and report nothing.
#pragma once

#include <cstdint>

namespace VoDov {

struct MEMIMG;

// One line of a line list; the last word carries the caller's blend parameter
// and is not read.
struct MemImgLineRecord {
    int32_t X1, Y1, X2, Y2;
    uint32_t Colour;
    int32_t BlendParam;
};
static_assert(sizeof(MemImgLineRecord) == 24);

// Truncation toward zero by the library's one float-to-int rule (HeldTrunc):
// a value past either end of the int range is held at that end, so a far
// corner stays on its own side of every image; NaN gives 0.
int32_t MemImgTruncToInt(double value);

// From (x1, y1) towards (x2, y2), the end point not drawn.
void MemImg_DrawLine(MEMIMG* destination, int x1, int y1, int x2, int y2, uint32_t colour);
// The records in order; a count of 0 or less draws nothing.
void MemImg_DrawLineSet(MEMIMG* destination, const MemImgLineRecord* records, int count);

// Midpoint circle about (x, y), filled or as an outline. The even flags make
// it one pixel narrower (to the right) or shorter (at the bottom).
void MemImg_DrawCircle(MEMIMG* destination, int x, int y, int r, uint32_t colour, int fill, int evenWidth,
                       int evenHeight);

// Axis-aligned oval about (x, y); the signs of the radii are ignored. The
// reductions take that many pixels off the right side and the bottom.
void MemImg_DrawOval(MEMIMG* destination, int x, int y, int rx, int ry, uint32_t colour, int fill,
                     int widthReduction, int heightReduction);

// Test hook: called after each step of the oval walk when set. Kind: 0 minor,
// 1 major, 2 diagonal.
struct MemImgOvalStep {
    int Kind;
    int64_t M, N, Acc, D1, D2;
};
extern void (*MemImgOvalStepHook)(const MemImgOvalStep& step);
// Test aid: counts the times a circle or oval walk moved on past points out
// of sight without stepping through them (an oval never while the hook is set).
extern int64_t MemImgShapeSkips;

}  // namespace VoDov
