// A closed-form model of the triangle kernel's coverage and texel mapping,
// written from the scan-conversion rules in 32-bit arithmetic: each edge's x
// on a line is its start plus the line index times its step, and each
// pixel's texel comes from the plane equations at (x, y).
#pragma once

#include <cstdint>
#include <functional>

#include "Source/Library/Main/DxMemImgDrawTriangle.h"

namespace TriangleRef {

struct Clip {
    int Left, Top, Right, Bottom;
};

// Calls visit(x, y, u, v) for every pixel the triangle draws inside the
// clip, in drawing order (a pixel can come twice); u and v are 14.18 texel
// coordinates. Nothing when the set-up refuses the triangle.
void Rasterise(const VoDov::MemImgTriangleVertex* vt, const Clip& clip,
               const std::function<void(int, int, uint32_t, uint32_t)>& visit);

int32_t Truncate(double v);

}  // namespace TriangleRef
