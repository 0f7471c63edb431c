// Down-scale by DIVISOR: the truncated mean of the DIVISOR x DIVISOR block
// around the sampling point (the source rectangle is a whole number of
// blocks, so each output pixel's coordinate falls on its block's centre).
#ifndef COORDS
#define COORDS 2
#endif
#include "FilterCommon.glsl"

void main() {
    vec2 p = vUv[0].xy * vec2(textureSize(image, 0));
    ivec2 base = ivec2(round(p - vec2(float(DIVISOR) * 0.5)));
    ivec4 sum = ivec4(0);
    for (int y = 0; y < DIVISOR; ++y)
        for (int x = 0; x < DIVISOR; ++x) sum += Fetch(image, base + ivec2(x, y));
    Write(sum >> (DIVISOR == 2 ? 2 : DIVISOR == 4 ? 4 : 6));
}
