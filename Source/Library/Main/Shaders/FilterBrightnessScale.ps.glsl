// Brightness scale: the lightness range (c0: minimum / 255, 255 / range)
// stretched over 0-255 with hue and saturation kept.
#ifndef COORDS
#define COORDS 2
#endif
#include "FilterCommon.glsl"

int Saturation256(int M, int m) {
    if (M == m) return 0;
    int L = (M + m) >> 1;
    return L > 128 ? 256 * (M - m) / (512 - M - m) : 256 * (M - m) / (M + m);
}
int Lightness(int x, int L) { return L <= 128 ? (2 * L * x) >> 8 : x + (((255 - x) * (L - 128) * 2) >> 8); }

void main() {
    ivec4 s = Fetch(image, TexelOf(image, vUv[0]));
    int A = s.a;
    ivec3 v = s.rgb;
#if PMA
    v = Q3(v, A);
#endif
    int lo = int(round(c[0].x * 255.0));
    int k = 1044480 / max(1, int(round(255.0 / c[0].y)));
    int R = v.r, G = v.g, B = v.b;
    int M = max(R, max(G, B)), m = min(R, min(G, B)), L = (M + m) >> 1;
    int hR = 255, hG = 0, hB = 0, S = 0;
    if (M != m) {
        S = Saturation256(M, m);
        int dR = 256 * (M - R) / (M - m), dG = 256 * (M - G) / (M - m), dB = 256 * (M - B) / (M - m);
        if (R == M) {
            hR = 255;
            if (dB > dG) { hB = 0; hG = dB - dG; } else { hG = 0; hB = dG - dB; }
        } else if (G == M) {
            hG = 255;
            if (dR > dB) { hR = 0; hB = dR - dB; } else { hB = 0; hR = dB - dR; }
        } else {
            hB = 255;
            if (dG > dR) { hG = 0; hR = dG - dR; } else { hR = 0; hG = dR - dG; }
        }
    }
    int L2 = clamp(((L - lo) * k) >> 12, 0, 255);
    ivec3 h = ivec3(hR, hG, hB);
    h += ((128 - h) * (256 - S)) >> 8;
    ivec3 o = ivec3(min(255, Lightness(h.r, L2)), min(255, Lightness(h.g, L2)), min(255, Lightness(h.b, L2)));
#if PMA
    o = P3(o, A);
#endif
    Write(ivec4(o, A));
}
