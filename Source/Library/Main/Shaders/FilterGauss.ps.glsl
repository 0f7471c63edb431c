// One direction of the gaussian blur with TAPS taps: weight j covers the
// pixels at distances 2j - 1 and 2j on both sides. Floats 0-15 weights,
// 16-47 tap offsets (pair 1 gives the direction), c12 the pass's source
// rectangle in texels (first and last column and row): reads beyond it
// repeat its edge pixels. Direct3D 9 lays them out as registers: c0 the
// texture size, c1-c4 the weights, c5-c20 one offset each, c21 the bounds.
#ifndef COORDS
#define COORDS 2
#endif
#include "FilterCommon.glsl"
#ifdef FILTER_D3D9
#define WEIGHT(j) c[1 + ((j) >> 2)][(j) & 3]
#define ACROSS (c[6].x != 0.0)
#define BOUNDS c[21]
#else
#define WEIGHT(j) c[(j) >> 2][(j) & 3]
#define ACROSS (c[4].z != 0.0)
#define BOUNDS c[12]
#endif

void main() {
    ivec2 dir = ACROSS ? ivec2(1, 0) : ivec2(0, 1);
    ivec2 lo = ivec2(BOUNDS.xy), hi = ivec2(BOUNDS.zw);
    ivec2 p = TexelOf(image, vUv[0]);
    ivec4 acc = ivec4(0);
    for (int j = 1; j < TAPS / 2; ++j) {
        int w = int(WEIGHT(j) * 65536.0);
        ivec4 sum = Fetch(image, clamp(p - dir * (2 * j - 1), lo, hi)) + Fetch(image, clamp(p - dir * (2 * j), lo, hi)) +
                    Fetch(image, clamp(p + dir * (2 * j - 1), lo, hi)) + Fetch(image, clamp(p + dir * (2 * j), lo, hi));
        acc += w * sum;
    }
    int w0 = int(WEIGHT(0) * 65536.0);
    Write(((acc >> 1) + w0 * Fetch(image, clamp(p, lo, hi))) >> 16);
}
