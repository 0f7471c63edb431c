// Software renderer kernels: 1:1 and stretched image blits, and the filled box.
// They draw under the software renderer's state (clip rectangle, blend mode and
// parameter, draw-bright colour, blend-image weights) and report nothing.
#pragma once

#include <cstdint>

#include "Source/Platform/Base.h"

namespace VoDov {

struct MEMIMG;

// Draws the whole source at (x, y). blendImage: 8-bit weights in source
// coordinates, or null.
void MemImg_DrawBasic(MEMIMG* destination, const MEMIMG* source, int x, int y, int transFlag, const MEMIMG* blendImage);

// Draws the whole source into the rectangle with corners (left, top) and
// (right, bottom); corners given in reverse order mirror the image.
void MemImg_DrawExtend(MEMIMG* destination, const MEMIMG* source, const Platform::RECT* rect, int transFlag,
                       const MEMIMG* blendImage);

// Fills the rectangle (null: the whole view) with a colour in the
// destination's pixel format.
void MemImg_DrawFillBox(MEMIMG* destination, const Platform::RECT* rect, uint32_t colour);

}  // namespace VoDov
