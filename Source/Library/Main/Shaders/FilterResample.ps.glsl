// Resampling to the pass's target size: LANCZOS 0 bicubic (Catmull-Rom,
// 4 x 4 taps), 1 Lanczos-3 (6 x 6 taps, weights normalised). The first
// coordinate pair holds the sampling point less 1.5 (bicubic) or 0.5 and
// 2.5 (Lanczos-3) texels; c0.xy = the source texture's size; c1 = the first
// and last column and row of the source rectangle, whose edges repeat.
#ifndef COORDS
#define COORDS 2
#endif
// Constants: the filter constant buffer as vectors c[0..79] (pixel constant
// buffer 3). Pixels are read as whole bytes and written as whole bytes, so
// the integer arithmetic of the processor filters carries over exactly.
#ifndef FILTER_D3D9
layout(std140, binding = 17) uniform FilterConstants { vec4 c[80]; };
layout(location = 0) out vec4 result;
#endif
layout(location = 0) in vec2 vUv[COORDS];
layout(binding = 0) uniform sampler2D image;

ivec4 Fetch(sampler2D s, ivec2 p) {
    return ivec4(round(texelFetch(s, clamp(p, ivec2(0), textureSize(s, 0) - 1), 0) * 255.0));
}
ivec2 TexelOf(sampler2D s, vec2 uv) { return ivec2(floor(uv * vec2(textureSize(s, 0)))); }
void Write(ivec4 v) { result = vec4(v & 255) / 255.0; }
int Q(int c, int a) { return a == 0 ? 0 : min(255, 255 * c / a); }
ivec3 Q3(ivec3 c, int a) { return ivec3(Q(c.r, a), Q(c.g, a), Q(c.b, a)); }
ivec3 P3(ivec3 c, int a) { return (c & 255) * a / 255; }
int Luma4096(ivec3 p) { return 1224 * p.r + 2404 * p.g + 466 * p.b; }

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
    vec2 uv = vUv[0] + vec2(0.5, 2.5) / size;
#else
    const int N = 4;
    vec2 uv = vUv[0] + vec2(1.5) / size;
#endif
    vec2 at = uv * size - 0.5;
    vec2 base = floor(at), f = at - base;
    ivec2 lo = ivec2(c[1].xy), hi = ivec2(c[1].zw);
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
