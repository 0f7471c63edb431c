// Replacement: pixels equal to the colour to find (c0) take the
// replacement colour (c1); PMA compares the un-premultiplied colour.
#ifndef COORDS
#define COORDS 2
#endif
#include "FilterCommon.glsl"

void main() {
    ivec4 s = Fetch(image, TexelOf(image, vUv[0]));
    ivec4 t = ivec4(round(c[0] * 255.0)), n = ivec4(round(c[1] * 255.0));
#if PMA
    bool match = Q3(s.rgb, s.a) == t.rgb && s.a == t.a;
    Write(match ? ivec4(P3(n.rgb, n.a), n.a) : s);
#else
    Write(s == t ? n : s);
#endif
}
