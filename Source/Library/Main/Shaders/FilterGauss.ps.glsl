// One direction of the gaussian blur with TAPS taps: weight j covers the
// pixels at distances 2j - 1 and 2j on both sides. Floats 0-15 weights,
// 16-47 tap offsets (pair 1 gives the direction), c12 the pass's source
// rectangle in texels (first and last column and row): reads beyond it
// repeat its edge pixels.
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
