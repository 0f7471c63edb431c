// What every filter and blend shader shares: its constants, its inputs and
// the byte arithmetic helpers. Templates take it with #include "FilterCommon.glsl".
// Constants: the filter constant buffer as vectors c[0..79] (pixel constant
// buffer 3). Pixels are read as whole bytes and written as whole bytes, so
// the integer arithmetic of the processor filters carries over exactly.
// FILTER_D3D9: the Direct3D 9 flavour. The device's own prelude gives the
// pixel constant registers as c[] and the colour output as oC0; the texture
// coordinates arrive as the fixed-function stage's four-component sets.
#ifdef FILTER_D3D9
#define result oC0
layout(location = 2) in vec4 vUv[COORDS];
#else
layout(std140, binding = 17) uniform FilterConstants { vec4 c[80]; };
layout(location = 0) out vec4 result;
layout(location = 0) in vec2 vUv[COORDS];
#endif
layout(binding = 0) uniform sampler2D image;

ivec4 Fetch(sampler2D s, ivec2 p) {
    return ivec4(round(texelFetch(s, clamp(p, ivec2(0), textureSize(s, 0) - 1), 0) * 255.0));
}
ivec2 TexelOf(sampler2D s, vec2 uv) { return ivec2(floor(uv * vec2(textureSize(s, 0)))); }
ivec2 TexelOf(sampler2D s, vec4 uv) { return TexelOf(s, uv.xy); }
void Write(ivec4 v) { result = vec4(v & 255) / 255.0; }
int Q(int c, int a) { return a == 0 ? 0 : min(255, 255 * c / a); }
ivec3 Q3(ivec3 c, int a) { return ivec3(Q(c.r, a), Q(c.g, a), Q(c.b, a)); }
ivec3 P3(ivec3 c, int a) { return (c & 255) * a / 255; }
int Luma4096(ivec3 p) { return 1224 * p.r + 2404 * p.g + 466 * p.b; }
