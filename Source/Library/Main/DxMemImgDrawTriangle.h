// Triangle kernel of the software renderer and the free-quadrangle image draw
// built on it. Both draw under the renderer's state (clip rectangle, blend
// mode and parameter, draw-bright colour, blend-image weights) and report
// nothing.
#pragma once

#include <cstdint>

namespace VoDov {

struct MEMIMG;

// One corner: destination pixel (x, y) and source texel (u, v).
struct MemImgTriangleVertex {
    int32_t x;
    int32_t y;
    int32_t u;
    int32_t v;
};

// Where the image's top-left, top-right, bottom-left and bottom-right corners
// land, as (x, y) pairs in destination pixels.
struct MemImgQuadCorners {
    int32_t xy[8];
};

// Draws one triangle textured from source (nearest texel), or filled with
// colour (in the destination's pixel format) when source is null.
void MemImg_DrawTriangle(MEMIMG* destination, const MEMIMG* source, const MemImgTriangleVertex* vertices,
                         int transFlag, const MEMIMG* blendImage, uint32_t colour);

// Draws the whole source onto the free quadrangle as two triangles.
int MemImg_DrawTransform(MEMIMG* destination, const MEMIMG* source, const MemImgQuadCorners* corners, int transFlag,
                         const MEMIMG* blendImage);

}  // namespace VoDov
