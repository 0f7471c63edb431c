// Mono: luma with the Cb, Cr offsets (c1, as red, green, blue) added.
#ifndef COORDS
#define COORDS 2
#endif
#include "FilterCommon.glsl"

void main() {
    ivec4 s = Fetch(image, TexelOf(image, vUv[0]));
    int Y = Luma4096(s.rgb);
    ivec3 offsets = ivec3(c[1].xyz * 255.0 * 4096.0);
    Write(ivec4(clamp((ivec3(Y) + offsets) >> 12, 0, 255), s.a));
}
