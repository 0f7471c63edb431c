// Bright clip: pixels whose luma is below (GREATER: above) the threshold
// (c0) take the fill colour (c2, FILL) or are left alone (the target keeps
// its pixel); PMA: the image's colour is premultiplied.
#ifndef COORDS
#define COORDS 2
#endif
#include "FilterCommon.glsl"

void main() {
    ivec4 s = Fetch(image, TexelOf(image, vUv[0]));
    int T = int(c[0].x * 255.0 * 4096.0);
#if PMA
    int Y = Luma4096(Q3(s.rgb, s.a));
#else
    int Y = Luma4096(s.rgb);
#endif
#if GREATER
    bool match = Y > T;
#else
    bool match = Y < T;
#endif
#if FILL
    ivec4 f = clamp(ivec4(c[2] * 255.0), 0, 255);
#if PMA
    f.rgb = P3(f.rgb, f.a);
#endif
    Write(match ? f : s);
#else
    if (match) discard;
    Write(s);
#endif
}
