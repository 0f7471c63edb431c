// Hue, saturation and brightness in one pass: c0 = (hue x 6, saturation
// factor, brightness, 0). HLOCK: every pixel takes the given hue. PMA: the
// image's colour is premultiplied. STEP 1 and 2 split the work into two
// passes with the same constants (Direct3D 9): the first writes the
// adjusted hue, saturation share, lightness and alpha as numbers into a
// float work texture, the second turns them back into colour.
#ifndef COORDS
#define COORDS 2
#endif
#ifndef STEP
#define STEP 0
#endif
#include "FilterCommon.glsl"

int Saturation256(int M, int m) {
    if (M == m) return 0;
    int L = (M + m) >> 1;
    return L > 128 ? 256 * (M - m) / (512 - M - m) : 256 * (M - m) / (M + m);
}
int Lightness(int x, int L) { return L <= 128 ? (2 * L * x) >> 8 : x + (((255 - x) * (L - 128) * 2) >> 8); }

void main() {
#if STEP == 2
    // The second half: the hue, saturation share, lightness and alpha the
    // first half wrote as plain numbers into a float work texture.
    ivec4 hkla = ivec4(round(texelFetch(image, TexelOf(image, vUv[0]), 0)));
    int h = hkla.x, K = hkla.y, L = hkla.z, A = hkla.w;
#else
    ivec4 s = Fetch(image, TexelOf(image, vUv[0]));
    int A = s.a;
    ivec3 ch = s.rgb;
#if PMA
    ch = Q3(ch, A);
#endif
    int H = int(c[0].x * 256.0);
    int BR = int(clamp(c[0].z, -1.0, 1.0) * 256.0);
    int SF = int(c[0].y * 256.0) + 256;
#if HLOCK
    if (H >= 1536) H -= 1536;
#endif
    ch = BR > 0 ? ch + (((255 - ch) * BR) >> 8) : (ch * (BR + 256)) >> 8;
    int R = ch.r, G = ch.g, B = ch.b;
    int M = max(R, max(G, B)), m = min(R, min(G, B)), L = (M + m) >> 1;
    int S = Saturation256(M, m);
    int h;
#if HLOCK
    h = H;
#else
    if (M == m) {
        h = 0;
    } else {
        int dR = 256 * (M - R) / (M - m), dG = 256 * (M - G) / (M - m), dB = 256 * (M - B) / (M - m);
        if (R == M) h = dB - dG;
        else if (G == M) h = dR - dB + 512;
        else h = dG - dR + 1024;
        if (h < 0) h += 1536;
        h += H;
        if (h < 0) h += 1536;
        else if (h >= 1536) h -= 1536;
    }
#endif
    int K = min(256, (SF * S) >> 8);
#if STEP == 1
    result = vec4(float(h), float(K), float(L), float(A));
    return;
#endif
#endif
    int f = h & 255;
    ivec3 x;
    switch (h >> 8) {
    case 0: x = ivec3(255, f, 0); break;
    case 1: x = ivec3(255 - f, 255, 0); break;
    case 2: x = ivec3(0, 255, f); break;
    case 3: x = ivec3(0, 255 - f, 255); break;
    case 4: x = ivec3(f, 0, 255); break;
    default: x = ivec3(255, 0, 255 - f); break;
    }
    x += ((128 - x) * (256 - K)) >> 8;
    x = ivec3(Lightness(x.r, L), Lightness(x.g, L), Lightness(x.b, L));
#if PMA
    x = P3(x, A);
#endif
    Write(ivec4(x, A));
}
