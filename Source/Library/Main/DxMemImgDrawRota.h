// Rotated and scaled image draw of the software renderer.
#pragma once

namespace VoDov {

struct MEMIMG;

// Draws the source turned by angle (radians, clockwise on screen) and scaled
// about its centre, which lands on (centreX, centreY). A turn flag mirrors the
// image and sends the draw through the free-quadrangle draw. blendImage: 8-bit
// weights in source coordinates, or null. Callers do not read the result.
int MemImg_DrawRota(MEMIMG* destination, const MEMIMG* source, int centreX, int centreY, float angle, float scaleX,
                    float scaleY, int transFlag, int turnX, int turnY, const MEMIMG* blendImage);

}  // namespace VoDov
