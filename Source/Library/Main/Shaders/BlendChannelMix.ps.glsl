// Channel mix: each output channel copied from a selected channel (0-3
// the source's red, green, blue, alpha; 4-7 the blend image's). SEL_R,
// SEL_G, SEL_B, SEL_A fix the selectors; without them they come from c0 as
// (selector + 0.5) and anything outside 0-7 gives 0. PMA changes nothing:
// channels are copied as they are stored.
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
layout(binding = 1) uniform sampler2D blendImage;

ivec4 S, Bv;
int Pick(int selector) {
    if (selector >= 0 && selector < 4) return S[selector];
    if (selector >= 4 && selector < 8) return Bv[selector - 4];
    return 0;
}

void main() {
    S = Fetch(image, TexelOf(image, vUv[0]));
#if defined(SEL_R)
#if SEL_R >= 4 || SEL_G >= 4 || SEL_B >= 4 || SEL_A >= 4
    Bv = Fetch(blendImage, TexelOf(blendImage, vUv[1]));
#else
    Bv = ivec4(0);
#endif
    Write(ivec4(Pick(SEL_R), Pick(SEL_G), Pick(SEL_B), Pick(SEL_A)));
#else
    Bv = Fetch(blendImage, TexelOf(blendImage, vUv[1]));
    ivec4 sel = ivec4(floor(c[0]));
    Write(ivec4(Pick(sel.r), Pick(sel.g), Pick(sel.b), Pick(sel.a)));
#endif
}
