// Hue, saturation and brightness in one pass: c0 = (hue x 6, saturation
// factor, brightness, 0). HLOCK: every pixel takes the given hue. PMA: the
// image's colour is premultiplied.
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
    int K = min(256, (SF * S) >> 8);
    x += ((128 - x) * (256 - K)) >> 8;
    x = ivec3(Lightness(x.r, L), Lightness(x.g, L), Lightness(x.b, L));
#if PMA
    x = P3(x, A);
#endif
    Write(ivec4(x, A));
}
