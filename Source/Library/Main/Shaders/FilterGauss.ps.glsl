// One direction of the gaussian blur with TAPS taps: weight j covers the
// pixels at distances 2j - 1 and 2j on both sides. Floats 0-15 weights,
// 16-47 tap offsets (pair 1 gives the direction), c12 the pass's source
// rectangle in texels (first and last column and row): reads beyond it
// repeat its edge pixels.
#ifndef COORDS
#define COORDS 2
#endif
#include "FilterCommon.glsl"

void main() {
    ivec2 dir = c[4].z != 0.0 ? ivec2(1, 0) : ivec2(0, 1);
    ivec2 lo = ivec2(c[12].xy), hi = ivec2(c[12].zw);
    ivec2 p = TexelOf(image, vUv[0]);
    ivec4 acc = ivec4(0);
    for (int j = 1; j < TAPS / 2; ++j) {
        int w = int(c[j >> 2][j & 3] * 65536.0);
        ivec4 sum = Fetch(image, clamp(p - dir * (2 * j - 1), lo, hi)) + Fetch(image, clamp(p - dir * (2 * j), lo, hi)) +
                    Fetch(image, clamp(p + dir * (2 * j - 1), lo, hi)) + Fetch(image, clamp(p + dir * (2 * j), lo, hi));
        acc += w * sum;
    }
    int w0 = int(c[0].x * 65536.0);
    Write(((acc >> 1) + w0 * Fetch(image, clamp(p, lo, hi))) >> 16);
}
