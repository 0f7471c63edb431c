// Bright clip: pixels whose luma is below (GREATER: above) the threshold
// (c0) take the fill colour (c2, FILL) or are left alone (the target keeps
// its pixel); PMA: the image's colour is premultiplied.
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
