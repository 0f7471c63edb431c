// YUV to RGB (full-range constants, 15-bit fixed point). UV: U and V come
// from the UV graph (second image: U in blue, V in green) with c1 = the
// source rectangle's place in its texture and its size, c2 = the UV graph's
// place in its texture and the block a UV pixel covers, c3.x = half the
// source graph's width, c3.y = half the UV graph's width; pixels outside
// whole blocks come out transparent black. Without UV the source carries
// U in green and V in red. RRA: alpha from the right half.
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
layout(binding = 1) uniform sampler2D uvImage;

int F15(int x) { return x < 0 ? 0 : (x > 255 * 32768 ? 255 : x >> 15); }

void main() {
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
    u = uv.b - 128;
    v = uv.g - 128;
#else
    u = s.g - 128;
    v = s.r - 128;
#endif
    int Y15 = s.b << 15;
    int A = 255;
#if RRA
    int Yr = Fetch(image, p + ivec2(int(c[3].x), 0)).b;
#if UV
    int vr = Fetch(uvImage, at + ivec2(int(c[3].y), 0)).g - 128;
#else
    int vr = Fetch(image, p + ivec2(int(c[3].x), 0)).r - 128;
#endif
    A = F15((Yr << 15) + 45940 * vr);
#endif
    Write(ivec4(F15(Y15 + 45940 * v), F15(Y15 - 11272 * u - 23396 * v), F15(Y15 + 58064 * u), A));
}
