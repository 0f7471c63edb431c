// Invert: each colour channel turned over; PMA: the colour is premultiplied.
#ifndef COORDS
#define COORDS 2
#endif
#include "FilterCommon.glsl"

void main() {
    ivec4 s = Fetch(image, TexelOf(image, vUv[0]));
#if PMA
    Write(ivec4(P3(255 - Q3(s.rgb, s.a), s.a), s.a));
#else
    Write(ivec4(255 - s.rgb, s.a));
#endif
}
