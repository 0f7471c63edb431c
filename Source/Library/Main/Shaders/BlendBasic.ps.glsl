// The basic blends: the blend image (second image) mixed into the source by
// the blend code CODE (0-16, not 1) at the ratio c0.x and the blend image's
// alpha. PMA: both images' colours are premultiplied.
#ifndef COORDS
#define COORDS 2
#endif
#include "FilterCommon.glsl"
layout(binding = 1) uniform sampler2D blendImage;

int Channel(int s, int b) {
#if CODE == 0
    return b;
#elif CODE == 2
    return (b * s) >> 8;
#elif CODE == 3
    return max(0, s - b);
#elif CODE == 4
    return min(255, s + b);
#elif CODE == 5
    return min(255, 255 - (((255 - b) * (255 - s)) >> 8));
#elif CODE == 6
    return min(255, s < 128 ? (b * s * 2) >> 8 : (((((256 - b) * s) + (b << 8)) * 2) >> 8) - 255);
#elif CODE == 7
    return b == 255 ? 255 : min(255, (s << 8) / (255 - b));
#elif CODE == 8
    return max(0, 255 + (s - 255) * 256 / (b + 1));
#elif CODE == 9
    return min(s, b);
#elif CODE == 10
    return max(s, b);
#elif CODE == 11
    float bf = float(b) / 255.0, sf = float(s) / 255.0;
    float e = b < 128 ? (1.0 - bf) * 2.0 : 0.5 / bf;
    return s == 0 ? 0 : clamp(int(pow(sf, e) * 255.0), 0, 255);
#elif CODE == 12
    return min(255, b < 128 ? (s * b * 2) >> 8 : (((((256 - b) * s) + (b << 8)) * 2) >> 8) - 255);
#elif CODE == 13
    return min(255, ((((128 - b) * s) + (b << 7)) * 2) >> 8);
#else
    return s;
#endif
}

void main() {
    ivec4 S = Fetch(image, TexelOf(image, vUv[0]));
    ivec4 Bv = Fetch(blendImage, TexelOf(blendImage, vUv[1]));
    int r = int(c[0].x * 256.0);
    ivec3 s = S.rgb, b = Bv.rgb;
    int SA = S.a, BA = Bv.a;
#if PMA
    s = Q3(s, SA);
    b = Q3(b, BA);
#endif
#if CODE == 14 || CODE == 15
    uint a = uint((BA * r) >> 8), inv = 256u - a;
    uint A16 = uint(SA) * inv + (a << 8);
    uint A = CODE == 15 ? A16 >> 8 : A16;
    if (A == 0u) {
        Write(ivec4(0));
        return;
    }
    int outA = int(A16 >> 8);
    ivec3 o;
    for (int k = 0; k < 3; ++k) {
#if CODE == 15
        o[k] = int(min(255u, (uint(b[k]) * a + uint(s[k] * SA)) / A));
#else
        o[k] = int((uint(s[k] * SA) * inv + ((uint(b[k]) * a) << 8)) / A16);
#endif
    }
#if PMA
    o = P3(o, outA);
#endif
    Write(ivec4(o, outA));
#elif CODE == 16
    int X = (BA * SA) >> 8;
    int DA = ((X - SA) * r * 255 + (SA << 16)) >> 16;
#if PMA
    Write(ivec4(P3(Q3(S.rgb, SA), DA & 255), DA));
#else
    Write(ivec4(S.rgb, DA));
#endif
#else
    int k = BA * r;
    ivec3 o;
    for (int i = 0; i < 3; ++i) {
        int X = Channel(s[i], b[i]);
        o[i] = ((X - s[i]) * k + (s[i] << 16)) >> 16;
    }
#if PMA
    o = P3(o, SA);
#endif
    Write(ivec4(o, SA));
#endif
}
