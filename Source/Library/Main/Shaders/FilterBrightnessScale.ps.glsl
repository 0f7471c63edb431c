// Brightness scale: the lightness range (c0: minimum / 255, 255 / range)
// stretched over 0-255 with hue and saturation kept.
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
