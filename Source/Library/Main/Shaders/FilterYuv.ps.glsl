// YUV to RGB (full-range constants, 15-bit fixed point). UV: U and V come
// from the UV graph (second image) with c1 = the source rectangle's place in
// its texture and its size, c2 = the UV graph's place in its texture and the
// block a UV pixel covers, c3.x = half the source graph's width, c3.y = half
// the UV graph's width; pixels outside whole blocks come out transparent
// black. c3.z = the channel holding Y (2, blue, in a colour graph; 0, red,
// in a one-channel plane graph), c3.w = 4 x the channel of U + the channel of
// V (U in blue and V in green in a colour graph, 9; red and green in a
// two-channel plane graph, 1). Without UV the source carries U in green and
// V in red. RRA: alpha from the right half.
#ifndef COORDS
#define COORDS 2
#endif
#include "FilterCommon.glsl"
layout(binding = 1) uniform sampler2D uvImage;

int F15(int x) { return x < 0 ? 0 : (x > 255 * 32768 ? 255 : x >> 15); }

void main() {
    int yc = clamp(int(c[3].z), 0, 3), uc = (int(c[3].w) >> 2) & 3, vc = int(c[3].w) & 3;
    ivec2 p = TexelOf(image, vUv[0]);
    ivec4 s = Fetch(image, p);
    int u, v;
#if UV
    ivec2 rel = p - ivec2(c[1].xy);
    ivec2 size = ivec2(c[1].zw), block = ivec2(c[2].zw);
    if (block.x <= 0 || block.y <= 0 || rel.x >= size.x / block.x * block.x || rel.y >= size.y / block.y * block.y) {
        Write(ivec4(0));
        return;
    }
    ivec2 at = ivec2(c[2].xy) + rel / block;
    ivec4 uv = Fetch(uvImage, at);
    u = uv[uc] - 128;
    v = uv[vc] - 128;
#else
    u = s.g - 128;
    v = s.r - 128;
#endif
    int Y15 = s[yc] << 15;
    int A = 255;
#if RRA
    int Yr = Fetch(image, p + ivec2(int(c[3].x), 0))[yc];
#if UV
    int vr = Fetch(uvImage, at + ivec2(int(c[3].y), 0))[vc] - 128;
#else
    int vr = Fetch(image, p + ivec2(int(c[3].x), 0)).r - 128;
#endif
    A = F15((Yr << 15) + 45940 * vr);
#endif
    Write(ivec4(F15(Y15 + 45940 * v), F15(Y15 - 11272 * u - 23396 * v), F15(Y15 + 58064 * u), A));
}
