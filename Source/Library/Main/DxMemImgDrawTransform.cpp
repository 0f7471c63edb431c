// Free-quadrangle image draw: the whole source as two textured triangles.
#include <algorithm>
#include <cmath>

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDrawFarInternal.h"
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

namespace {

// One triangle of the quadrangle as its affine map: the corners
// corners[0..2] show the texels texels[0..2].
bool TrianglePlacement(const double* corners, const double* texels, int half, MemImgAffinePlacement* out) {
    // The map is worked out from the corner nearest the origin, where the
    // screen lies: offsets taken from a corner 1e30 away would lose the near
    // corners' places to rounding, and the triangle its shape with them.
    int first = 0;
    double nearest = HUGE_VAL;
    for (int k = 0; k < 3; ++k) {
        const double reach = std::max(std::fabs(corners[2 * k]), std::fabs(corners[2 * k + 1]));
        if (reach < nearest) nearest = reach, first = k;
    }
    double p[6], t[6];
    for (int k = 0; k < 3; ++k) {
        const int from = (first + k) % 3;
        p[2 * k] = corners[2 * from], p[2 * k + 1] = corners[2 * from + 1];
        t[2 * k] = texels[2 * from], t[2 * k + 1] = texels[2 * from + 1];
    }
    const double ax = p[2] - p[0], ay = p[3] - p[1], bx = p[4] - p[0], by = p[5] - p[1];
    const double det = ax * by - ay * bx;
    if (!std::isfinite(det) || det == 0.0) return false;
    // (x, y) - p0 = a s + b r for the triangle's own coordinates (s, r).
    const double sx = by / det, sy = -bx / det, rx = -ay / det, ry = ax / det;
    const double du1 = t[2] - t[0], dv1 = t[3] - t[1], du2 = t[4] - t[0], dv2 = t[5] - t[1];
    *out = MemImgAffinePlacement{p[0],
                                 p[1],
                                 t[0],
                                 t[1],
                                 du1 * sx + du2 * rx,
                                 du1 * sy + du2 * ry,
                                 dv1 * sx + dv2 * rx,
                                 dv1 * sy + dv2 * ry,
                                 half};
    // The weights of corners[0..2]: p[k] is corners[(first + k) % 3].
    const double at[3] = {1.0, 0.0, 0.0}, wx[3] = {-(sx + rx), sx, rx}, wy[3] = {-(sy + ry), sy, ry};
    for (int k = 0; k < 3; ++k) {
        const int corner = (first + k) % 3;
        out->testAt[corner] = at[k], out->testDx[corner] = wx[k], out->testDy[corner] = wy[k];
    }
    // Room before the image's right and bottom edges: the weights of the
    // corners at u = 0 and at v = 0.
    for (int k = 0; k < 3; ++k)
        for (int axis = 0; axis < 2; ++axis)
            if (texels[2 * k + axis] == 0.0) {
                out->testAt[3 + axis] += out->testAt[k];
                out->testDx[3 + axis] += out->testDx[k];
                out->testDy[3 + axis] += out->testDy[k];
            }
    return true;
}

}  // namespace

int MemImg_DrawTransformFar(MEMIMG* destination, const MEMIMG* source, const double* xy, int transFlag,
                            const MEMIMG* blendImage) {
    if (destination == nullptr || source == nullptr || xy == nullptr) return 0;
    bool held = false;
    for (int i = 0; i < 8; ++i) held = held || !(xy[i] > -2147483649.0 && xy[i] < 2147483648.0);
    if (!held) {
        MemImgQuadCorners q;
        for (int i = 0; i < 8; ++i) q.xy[i] = HeldTrunc(xy[i]);
        return MemImg_DrawTransform(destination, source, &q, transFlag, blendImage);
    }
    MemImgAffinePlacement placements[2];
    const int count = MemImg_QuadPlacements(xy, source->Width, source->Height, placements);
    for (int i = 0; i < count; ++i) MemImg_DrawAffine(destination, source, &placements[i], transFlag, blendImage);
    return 0;
}

int MemImg_QuadPlacements(const double* xy, int width, int height, MemImgAffinePlacement* out) {
    const double w = width, h = height;
    // Top-left, top-right, bottom-left and bottom-right, as the two
    // triangles of the near road take them.
    const double first[6] = {xy[0], xy[1], xy[2], xy[3], xy[4], xy[5]};
    const double firstTexels[6] = {0, 0, w, 0, 0, h};
    const double second[6] = {xy[6], xy[7], xy[4], xy[5], xy[2], xy[3]};
    const double secondTexels[6] = {w, h, 0, h, w, 0};
    int count = 0;
    if (TrianglePlacement(first, firstTexels, 1, &out[count])) ++count;
    if (TrianglePlacement(second, secondTexels, 2, &out[count])) ++count;
    return count;
}

}  // namespace VoDov
