// Gradient map: the luma picks a colour from the first row of the map
// graph (the second image; c1 = its width and its place in its texture).
// REV: the map is read from the other end.
#ifndef COORDS
#define COORDS 2
#endif
#include "FilterCommon.glsl"
layout(binding = 1) uniform sampler2D map;

void main() {
    ivec4 s = Fetch(image, TexelOf(image, vUv[0]));
#if PMA
    int i = Luma4096(Q3(s.rgb, s.a)) >> 12;
#else
    int i = Luma4096(s.rgb) >> 12;
#endif
#if REV
    i = 255 - i;
#endif
    int width = int(c[1].x);
    int x = min((i * width) >> 8, width - 1);
    ivec4 e = Fetch(map, ivec2(c[1].yz) + ivec2(x, 0));
#if PMA
    e.rgb = P3(e.rgb, e.a);
#endif
    Write(e);
}
