// Resampling to the pass's target size: LANCZOS 0 bicubic (Catmull-Rom,
// 4 x 4 taps), 1 Lanczos-3 (6 x 6 taps, weights normalised). The first
// coordinate pair holds the sampling point less 1.5 (bicubic) or 0.5 and
// 2.5 (Lanczos-3) texels; c0.xy = the source texture's size; c1 = the first
// and last column and row of the source rectangle, whose edges repeat
// (Direct3D 9: c1 holds the column step, the bounds are c2).
#ifndef COORDS
#define COORDS 2
#endif
#include "FilterCommon.glsl"
#ifdef FILTER_D3D9
#define BOUNDS c[2]
#else
#define BOUNDS c[1]
#endif

float Weight(float t) {
    t = abs(t);
#if LANCZOS
    if (t < 1e-5) return 1.0;
    if (t >= 3.0) return 0.0;
    float x = 3.14159265358979 * t;
    return 3.0 * sin(x) * sin(x / 3.0) / (x * x);
#else
    if (t < 1.0) return (1.5 * t - 2.5) * t * t + 1.0;
    if (t < 2.0) return ((-0.5 * t + 2.5) * t - 4.0) * t + 2.0;
    return 0.0;
#endif
}

void main() {
    vec2 size = c[0].xy;
#if LANCZOS
    const int N = 6;
    vec2 uv = vUv[0].xy + vec2(0.5, 2.5) / size;
#else
    const int N = 4;
    vec2 uv = vUv[0].xy + vec2(1.5) / size;
#endif
    vec2 at = uv * size - 0.5;
    vec2 base = floor(at), f = at - base;
    ivec2 lo = ivec2(BOUNDS.xy), hi = ivec2(BOUNDS.zw);
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int j = 0; j < N; ++j) {
        float wy = Weight(f.y - float(j - N / 2 + 1));
        for (int i = 0; i < N; ++i) {
            float w = Weight(f.x - float(i - N / 2 + 1)) * wy;
            ivec2 p = clamp(ivec2(base) + ivec2(i - N / 2 + 1, j - N / 2 + 1), lo, hi);
            sum += w * texelFetch(image, p, 0);
            total += w;
        }
    }
    result = clamp(sum / total, 0.0, 1.0);
}
