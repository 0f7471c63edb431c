// Channel mix: each output channel copied from a selected channel (0-3
// the source's red, green, blue, alpha; 4-7 the blend image's). SEL_R,
// SEL_G, SEL_B, SEL_A fix the selectors; without them they come from c0 as
// (selector + 0.5) and anything outside 0-7 gives 0. PMA changes nothing:
// channels are copied as they are stored. Direct3D 9 keeps the ratio in c0
// and the selectors in c1.
#ifndef COORDS
#define COORDS 2
#endif
#include "FilterCommon.glsl"
#ifdef FILTER_D3D9
#define SELECTORS c[1]
#else
#define SELECTORS c[0]
#endif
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
    ivec4 sel = ivec4(floor(SELECTORS));
    Write(ivec4(Pick(sel.r), Pick(sel.g), Pick(sel.b), Pick(sel.a)));
#endif
}
