// Free-quadrangle image draw: the whole source as two textured triangles.
#include <algorithm>

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDrawTriangle.h"

namespace VoDov {

int MemImg_DrawTransform(MEMIMG* destination, const MEMIMG* source, const MemImgQuadCorners* corners, int transFlag,
                         const MEMIMG* blendImage) {
    if (destination == nullptr || source == nullptr || corners == nullptr) return 0;
    const MemImgQuadCorners q = *corners;

    // A box around the corners with the rotated draw's margins; it only
    // decides whether anything can show.
    int64_t x0 = q.xy[0], x1 = q.xy[0], y0 = q.xy[1], y1 = q.xy[1];
    for (int i = 1; i < 4; ++i) {
        x0 = std::min<int64_t>(x0, q.xy[2 * i]);
        x1 = std::max<int64_t>(x1, q.xy[2 * i]);
        y0 = std::min<int64_t>(y0, q.xy[2 * i + 1]);
        y1 = std::max<int64_t>(y1, q.xy[2 * i + 1]);
    }
    Platform::RECT box = HeldRect(x0 - 2, y0 - 2, x1 + 4, y1 + 4);
    ClipRectByRect(&box, &MemImgClipRect);
    if (box.left == box.right || box.top == box.bottom) return 0;

    const int32_t w = source->Width, h = source->Height;
    const MemImgTriangleVertex v[4] = {
        {q.xy[0], q.xy[1], 0, 0},
        {q.xy[2], q.xy[3], w, 0},
        {q.xy[4], q.xy[5], 0, h},
        {q.xy[6], q.xy[7], w, h},
    };
    MemImg_DrawTriangle(destination, source, v, transFlag, blendImage, 0);
    MemImg_DrawTriangle(destination, source, v + 1, transFlag, blendImage, 0);
    return 0;
}

}  // namespace VoDov
