// The software renderer's draws of images placed far out, shared with the
// graphics core so that the devices put such an image where it draws it:
// corners past the int range cannot be held as whole pixels without bending
// the image, so its texels come from an affine map worked out in double.
#pragma once

#include <cstdint>
#include <limits>

namespace VoDov {

struct MEMIMG;

// An image put down by an affine map, for places whole-pixel corners cannot
// hold: the destination pixel (x, y) shows the texel (u, v) = (refU, refV) +
// the matrix times (x - refX, y - refY), worked out in double, when that
// texel lies in the source. `half` keeps one triangle of the image: 0 all of
// it, 1 the texels with u / width + v / height <= 1, 2 those with >= 1.
//
// A triangle's pixels are told on the screen instead, by the weights of its
// three corners (none below 0): with a corner far out its weight on the
// screen is tiny, and a texel worked out from it would lose the side of an
// edge between the two near corners to rounding. A texel needs u < width
// and v < height: the weights of the corners that show u = 0 (and those that
// show v = 0) must add up to more than 0. These five tests are linear:
// testAt[k] + testDx[k] (x - refX) + testDy[k] (y - refY), the first three
// at least 0, the last two above 0. The texels are then held in the image,
// where rounding puts one a hair past its edge.
struct MemImgAffinePlacement {
    double refX, refY, refU, refV;
    double dUdx, dUdy, dVdx, dVdy;
    int half;
    double testAt[5] = {}, testDx[5] = {}, testDy[5] = {};
};
inline constexpr int kMemImgPlacementTests = 5;
inline double MemImgPlacementTest(const MemImgAffinePlacement& m, int test, double x, double y) {
    return m.testAt[test] + m.testDx[test] * (x - m.refX) + m.testDy[test] * (y - m.refY);
}
// The least value a test takes where it holds.
inline double MemImgPlacementTestFloor(int test) {
    return test < 3 ? 0.0 : std::numeric_limits<double>::denorm_min();
}
// Whether the placement puts down a texel at (x, y), and which (held in
// the width x height image).
inline bool MemImgPlacementTexel(const MemImgAffinePlacement& m, double x, double y, double width, double height,
                                 double* column, double* row) {
    const double u = m.refU + m.dUdx * (x - m.refX) + m.dUdy * (y - m.refY);
    const double v = m.refV + m.dVdx * (x - m.refX) + m.dVdy * (y - m.refY);
    if (m.half == 0) {
        if (!(u >= 0.0 && u < width && v >= 0.0 && v < height)) return false;
    } else {
        for (int k = 0; k < kMemImgPlacementTests; ++k)
            if (!(MemImgPlacementTest(m, k, x, y) >= MemImgPlacementTestFloor(k))) return false;
    }
    *column = u < 0.0 ? 0.0 : u >= width ? width - 1.0 : static_cast<double>(static_cast<int64_t>(u));
    *row = v < 0.0 ? 0.0 : v >= height ? height - 1.0 : static_cast<double>(static_cast<int64_t>(v));
    return true;
}
void MemImg_DrawAffine(MEMIMG* destination, const MEMIMG* source, const MemImgAffinePlacement* placement,
                       int transFlag, const MEMIMG* blendImage);

// The two triangles of the free quadrangle with its corners in double, as
// (x, y) pairs of the top-left, top-right, bottom-left and bottom-right
// corners, as affine maps, the top-left one first; the count made (a
// triangle with no area has none).
int MemImg_QuadPlacements(const double* xy, int width, int height, MemImgAffinePlacement* out);

// The free quadrangle with its corners in double, in that order. Within
// the int range the corners are truncated and drawn as MemImg_DrawTransform
// draws them; a corner past it would be held and bend the shape, so each
// triangle is then put down by its own affine map.
int MemImg_DrawTransformFar(MEMIMG* destination, const MEMIMG* source, const double* xy, int transFlag,
                            const MEMIMG* blendImage);

// Whether a width x height image turned and scaled so is scaled past the
// float range: the offsets of its corners from its centre, in the 14.18
// steps the rotated draw works them out in, pass what a float holds. Such an
// image has no corners and is drawn by no renderer.
bool MemImg_RotaPastFloatRange(int width, int height, float angle, float scaleX, float scaleY);

}  // namespace VoDov
