// Float colour scale: each channel times c0 plus c1 (red, green, blue,
// alpha), for float images (nothing is rounded to bytes).
#ifndef COORDS
#define COORDS 2
#endif
#include "FilterCommon.glsl"

void main() { result = texelFetch(image, TexelOf(image, vUv[0]), 0) * c[0] + c[1]; }
