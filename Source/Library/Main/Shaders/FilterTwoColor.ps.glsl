// Two colour: pixels whose luma is below the threshold (c0.w x 255) take
// colour 1 (c1), the others colour 2 (c2).
#ifndef COORDS
#define COORDS 2
#endif
#include "FilterCommon.glsl"

ivec4 Colour(vec4 f) {
    ivec4 b = clamp(ivec4(f * 255.0), 0, 255);
#if PMA
    b.rgb = P3(b.rgb, b.a);
#endif
    return b;
}

void main() {
    ivec4 s = Fetch(image, TexelOf(image, vUv[0]));
    int T = int(clamp(round(c[0].w * 255.0), -1.0, 256.0) * 4096.0);
#if PMA
    int Y = Luma4096(Q3(s.rgb, s.a));
#else
    int Y = Luma4096(s.rgb);
#endif
    Write(Y < T ? Colour(c[1]) : Colour(c[2]));
}
