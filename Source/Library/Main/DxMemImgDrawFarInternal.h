// The software renderer's draws of images placed far out, shared with the
// graphics core so that the devices put such an image where it draws it:
// corners past the int range cannot be held as whole pixels without bending
// the image, so its texels come from an affine map worked out in double.
#pragma once

namespace VoDov {

struct MEMIMG;

// An image put down by an affine map, for places whole-pixel corners cannot
// hold: the destination pixel (x, y) shows the texel (u, v) = (refU, refV) +
// the matrix times (x - refX, y - refY), worked out in double, when that
// texel lies in the source. `half` keeps one triangle of the image: 0 all of
// it, 1 the texels with u / width + v / height <= 1, 2 those with >= 1.
struct MemImgAffinePlacement {
    double refX, refY, refU, refV;
    double dUdx, dUdy, dVdx, dVdy;
    int half;
};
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
