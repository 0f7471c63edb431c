// STRAIGHT 0: colour multiplied by alpha; 1: colour divided by alpha.
#ifndef COORDS
#define COORDS 2
#endif
#include "FilterCommon.glsl"

void main() {
    ivec4 s = Fetch(image, TexelOf(image, vUv[0]));
#if STRAIGHT
    Write(ivec4(s.a == 0 ? ivec3(0) : min(ivec3(255), s.rgb * 255 / s.a), s.a));
#else
    Write(ivec4((s.rgb * s.a) >> 8, s.a));
#endif
}
