/*
 * Computes the pixels the filters, blends and frame decoders are expected to give, one pixel at a
 * time in plain 64-bit integer arithmetic. Images hold blue, green, red, alpha bytes. Where a
 * function takes a premultiplied flag, it divides colour by alpha, works on the straight values
 * and multiplies the result by alpha again. Floats appear mainly where parameters are scaled; the
 * pixel steps use fixed point, and their truncation is part of the expected result, so regrouping
 * a formula can change a byte. No state is shared between calls: results are new images, except
 * that DecodeFrame writes into the caller's.
 */
#include "FilterReference.h"

#include <algorithm>
#include <cmath>

namespace FilterRef {

namespace {

using i64 = int64_t;

// Truncates, so dividing by alpha and multiplying back can lose one: colour 10 at alpha 77 becomes
// 2550 / 77 = 33, and 33 * 77 / 255 = 9.
i64 Prod(i64 c, i64 a) { return c * a / 255; }
// Alpha 0 yields 0 instead of a division by zero, and a colour above its alpha is capped: 200 at
// alpha 100 would be 510.
i64 Quot(i64 c, i64 a) { return a == 0 ? 0 : std::min<i64>(255, 255 * c / a); }
i64 Clamp255(i64 v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
float ClampF(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }
// Arithmetic right shift spelled as a floor division.
i64 Shr(i64 v, int bits) {
    // Plain division rounds towards zero, a shift rounds down: -1 shifted by 8 must give -1, and
    // -((1 + 255) / 256) does so where -1 / 256 would give 0.
    const i64 d = i64{1} << bits;
    return v >= 0 ? v / d : -((-v + d - 1) / d);
}
// The result is scaled by 4096, but the weights sum to 4094. White is therefore 1043970, just
// below 255 * 4096 = 1044480, and ends at 254 once divided.
i64 Luma(i64 b, i64 g, i64 r) { return 1224 * r + 2404 * g + 466 * b; }
// Channels as the filter sees them: un-premultiplied when asked.
void Channels(const uint8_t* px, bool pma, i64* b, i64* g, i64* r) {
    *b = pma ? Quot(px[0], px[3]) : px[0];
    *g = pma ? Quot(px[1], px[3]) : px[1];
    *r = pma ? Quot(px[2], px[3]) : px[2];
}
// Keeps the low eight bits and does not saturate: 256 becomes 0, so callers clamp first wherever a
// value can leave the byte range.
uint8_t Store(i64 v) { return static_cast<uint8_t>(v & 255); }

void ColourFloats(uint32_t colour, int alpha, float* out) {
    out[0] = float((colour >> 16) & 255) / 255.0f;
    out[1] = float((colour >> 8) & 255) / 255.0f;
    out[2] = float(colour & 255) / 255.0f;
    out[3] = float(alpha) / 255.0f;
}
void FloatBytes(const float* f, bool pma, uint8_t* out) {
    const i64 b = Clamp255(i64(f[2] * 255.0f)), g = Clamp255(i64(f[1] * 255.0f)), r = Clamp255(i64(f[0] * 255.0f)),
              a = Clamp255(i64(f[3] * 255.0f));
    out[0] = Store(pma ? Prod(b, a) : b);
    out[1] = Store(pma ? Prod(g, a) : g);
    out[2] = Store(pma ? Prod(r, a) : r);
    out[3] = Store(a);
}

// Saturation on a scale of 256, from the largest and smallest channel. Equal channels return
// early, which also avoids dividing by zero for black.
i64 SatOf(i64 M, i64 m) {
    if (M == m) return 0;
    return ((M + m) / 2 > 128) ? 256 * (M - m) / (512 - M - m) : 256 * (M - m) / (M + m);
}
// Lightness 128 leaves x as it is; lower values scale it towards 0, higher ones move it towards
// 255. For x = 100 and L = 192 it adds 155 * 64 * 2 / 256 = 77 and gives 177.
i64 Light(i64 x, i64 L) { return L <= 128 ? Shr(2 * L * x, 8) : x + Shr((255 - x) * (L - 128) * 2, 8); }

}  // namespace

Img Mono(const Img& s, int cbParam, int crParam) {
    const float cbP = float(cbParam) * 100.0f / 255.0f, crP = float(crParam) * 100.0f / 255.0f;
    const float cb = ClampF(cbP / 200.0f, -0.5f, 0.5f), cr = ClampF(crP / 200.0f, -0.5f, 0.5f);
    // The tint offsets carry the same factor of 4096 as Luma, so both are summed before a single
    // shift. cbParam 255 gives cb = 0.5 and a blue offset of about 225.9, so black gets blue 225.
    const i64 OR = i64(cr * 1.402f * 255.0f * 4096.0f);
    const i64 OG = i64((-cb * 0.34414f - cr * 0.71414f) * 255.0f * 4096.0f);
    const i64 OB = i64(cb * 1.772f * 255.0f * 4096.0f);
    Img d(s.w, s.h);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const uint8_t* a = s.at(x, y);
            uint8_t* o = d.at(x, y);
            const i64 Y = Luma(a[0], a[1], a[2]);
            o[0] = Store(Clamp255(Shr(Y + OB, 12)));
            o[1] = Store(Clamp255(Shr(Y + OG, 12)));
            o[2] = Store(Clamp255(Shr(Y + OR, 12)));
            o[3] = a[3];
        }
    return d;
}

Img BrightClip(const Img& s, const Img& dest, int comparison, int threshold, int fill, uint32_t colour, int alpha,
               bool pma) {
    const float t = ClampF(float(threshold) / 255.0f, 0.0f, 1.0f);
    const i64 T = i64(t * 255.0f * 4096.0f);
    float f[4];
    ColourFloats(colour, alpha, f);
    uint8_t fb[4];
    FloatBytes(f, pma, fb);
    // Starts from the destination, because matching pixels without a fill leave it unchanged. dest
    // must be at least as large as s.
    Img d = dest;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const uint8_t* a = s.at(x, y);
            i64 b, g, r;
            Channels(a, pma, &b, &g, &r);
            const i64 Y = Luma(b, g, r);
            // Both comparisons are strict, so a luma equal to T matches neither. At threshold 255
            // even white lies below T: comparison 5 then matches no pixel and the other one
            // matches them all.
            const bool match = comparison == 5 ? Y > T : Y < T;
            uint8_t* o = d.at(x, y);
            const uint8_t* from = fill != 0 && match ? fb : (match ? nullptr : a);
            if (from != nullptr) std::copy(from, from + 4, o);
        }
    return d;
}

Img BrightnessScale(const Img& s, int minimum, int maximum, bool pma) {
    const i64 lo = std::clamp(minimum, 0, 254);
    i64 hi = std::clamp(maximum, 1, 255);
    // Keeps the divisor below from being zero; lo is at most 254, so hi stays within 255. A
    // maximum below the minimum is kept and makes k negative: for 200 and 100, lightness 100 maps
    // to 254.
    if (lo == hi) hi = lo + 1;
    const i64 k = 1044480 / (hi - lo);
    Img d(s.w, s.h);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const uint8_t* a = s.at(x, y);
            i64 B, G, R;
            Channels(a, pma, &B, &G, &R);
            const i64 M = std::max({R, G, B}), m = std::min({R, G, B}), L = (M + m) / 2;
            // A grey pixel has no hue and keeps this red, which does not show: its saturation is
            // 0, and the mix towards 128 below makes all three channels 128.
            i64 h[3] = {255, 0, 0};  // R, G, B
            const i64 S = SatOf(M, m);
            if (M != m) {
                const i64 dR = 256 * (M - R) / (M - m), dG = 256 * (M - G) / (M - m), dB = 256 * (M - B) / (M - m);
                if (R == M) {
                    h[0] = 255;
                    if (dB > dG) h[2] = 0, h[1] = dB - dG;
                    else h[1] = 0, h[2] = dG - dB;
                } else if (G == M) {
                    h[1] = 255;
                    if (dR > dB) h[0] = 0, h[2] = dR - dB;
                    else h[2] = 0, h[0] = dB - dR;
                } else {
                    h[2] = 255;
                    if (dG > dR) h[1] = 0, h[0] = dG - dR;
                    else h[0] = 0, h[1] = dR - dG;
                }
            }
            const i64 L2 = Clamp255(Shr((L - lo) * k, 12));
            i64 c[3];
            for (int i = 0; i < 3; ++i) {
                // Saturation 256 keeps the pure hue and 0 gives 128. Lightness comes last, so that
                // 128 then turns into a grey of the wanted brightness.
                const i64 hh = h[i] + Shr((128 - h[i]) * (256 - S), 8);
                c[i] = std::min<i64>(255, Light(hh, L2));  // 256 at lightness 128 stores 255
            }
            uint8_t* o = d.at(x, y);
            o[0] = Store(pma ? Prod(c[2], a[3]) : c[2]);
            o[1] = Store(pma ? Prod(c[1], a[3]) : c[1]);
            o[2] = Store(pma ? Prod(c[0], a[3]) : c[0]);
            o[3] = a[3];
        }
    return d;
}

Img Hsb(const Img& s, int mode, int hueParam, int satParam, int brParam, bool pma) {
    const float hueF = float(hueParam), satF = float(satParam) * 100.0f / 255.0f,
                brF = float(brParam) * 100.0f / 255.0f;
    float hu = hueF / 360.0f;
    hu = mode == 0 ? ClampF(hu, -0.5f, 0.5f) : ClampF(hu, 0.0f, 1.0f);
    const float sa = ClampF(satF / 100.0f, -1.0f, 1.0f);
    const float br = ClampF(brF / 100.0f, -1.0f, 1.0f);
    // A full turn is 1536 steps, six sectors of 256, so 180 degrees become 768. Mode 0 shifts the
    // pixel's hue by at most half a turn either way; mode 1 replaces it.
    i64 H = i64(hu * 6.0f * 256.0f);
    const i64 BR = i64(br * 256.0f);
    // 256 leaves saturation unchanged. Negative settings go down to 0, which is grey, while
    // positive ones are five times as strong and reach 1536.
    const i64 SF = i64((sa > 0 ? sa * 5.0f : sa) * 256.0f) + 256;
    // 360 degrees is red again; left at 1536 it would fall into the last sector's branch as sector
    // 6 and come out magenta.
    if (mode == 1 && H >= 1536) H -= 1536;
    Img d(s.w, s.h);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const uint8_t* a = s.at(x, y);
            i64 c[3];  // R, G, B
            Channels(a, pma, &c[2], &c[1], &c[0]);
            // Brightness is applied to the channels before hue, saturation and lightness are taken
            // from them, so it affects all three.
            for (i64& v : c) v = BR > 0 ? v + Shr((255 - v) * BR, 8) : Shr(v * (BR + 256), 8);
            const i64 R = c[0], G = c[1], B = c[2];
            const i64 M = std::max({R, G, B}), m = std::min({R, G, B}), L = (M + m) / 2;
            const i64 S = SatOf(M, m);
            i64 hue;
            if (mode == 1) hue = H;
            else if (M == m) hue = 0;
            else {
                const i64 dR = 256 * (M - R) / (M - m), dG = 256 * (M - G) / (M - m), dB = 256 * (M - B) / (M - m);
                // Places the hue around 0 for red, 512 for green and 1024 for blue. Red's side
                // towards blue is negative and is wrapped before H is added; the sum then needs at
                // most one more wrap to stay within 0 to 1535.
                hue = R == M ? dB - dG : (G == M ? dR - dB + 512 : dG - dR + 1024);
                if (hue < 0) hue += 1536;
                hue += H;
                if (hue < 0) hue += 1536;
                else if (hue >= 1536) hue -= 1536;
            }
            const i64 f = hue % 256, seg = hue / 256;
            i64 hc[3];
            if (seg == 0) hc[0] = 255, hc[1] = f, hc[2] = 0;
            else if (seg == 1) hc[0] = 255 - f, hc[1] = 255, hc[2] = 0;
            else if (seg == 2) hc[0] = 0, hc[1] = 255, hc[2] = f;
            else if (seg == 3) hc[0] = 0, hc[1] = 255 - f, hc[2] = 255;
            else if (seg == 4) hc[0] = f, hc[1] = 0, hc[2] = 255;
            else hc[0] = 255, hc[1] = 0, hc[2] = 255 - f;
            // Capped at full saturation; a larger K would push the mix below past the pure hue and
            // out of the byte range.
            const i64 K = std::min<i64>(256, Shr(SF * S, 8));
            for (i64& v : hc) v = Light(v + Shr((128 - v) * (256 - K), 8), L);
            uint8_t* o = d.at(x, y);
            o[0] = Store(pma ? Prod(hc[2], a[3]) : hc[2]);
            o[1] = Store(pma ? Prod(hc[1], a[3]) : hc[1]);
            o[2] = Store(pma ? Prod(hc[0], a[3]) : hc[0]);
            o[3] = a[3];
        }
    return d;
}

Img Invert(const Img& s, bool pma) {
    Img d(s.w, s.h);
    for (size_t i = 0; i < s.p.size(); i += 4) {
        const i64 A = s.p[i + 3];
        for (int c = 0; c < 3; ++c) d.p[i + c] = Store(pma ? Prod(255 - Quot(s.p[i + c], A), A) : 255 - s.p[i + c]);
        d.p[i + 3] = s.p[i + 3];
    }
    return d;
}

Img Level(const Img& s, int inMin, int inMax, int gammaParam, int outMin, int outMax, bool pma) {
    float a = ClampF(float(inMin) / 255.0f, 0, 1), b = ClampF(float(inMax) / 255.0f, 0, 1);
    const float g = std::max(0.001f, float(gammaParam) / 100.0f);
    float c = ClampF(float(outMin) / 255.0f, 0, 1), dd = ClampF(float(outMax) / 255.0f, 0, 1);
    // A minimum above its maximum is lowered to it, so the ranges below cannot be negative: 200
    // and 100 become 100 and 100, a plain step at 100.
    a = std::min(a, b);
    c = std::min(c, dd);
    i64 L[256];
    for (int i = 0; i < 256; ++i) {
        const float v = std::pow(float(i) / 255.0f, 1.0f / g) * 255.0f;
        L[i] = v > 255.0f ? 255 : i64(v);
    }
    const i64 lo = i64(a * 255.0f), range = i64(b * 255.0f) - lo, olo = i64(c * 255.0f),
              orange = i64(dd * 255.0f) - olo;
    Img d(s.w, s.h);
    for (size_t i = 0; i < s.p.size(); i += 4) {
        const i64 A = s.p[i + 3];
        for (int ch = 0; ch < 3; ++ch) {
            const i64 v = pma ? Quot(s.p[i + ch], A) : s.p[i + ch];
            i64 x;
            if (range == 0) x = v <= lo ? L[0] : L[255];
            else {
                // The top of the range gives index 256, one past the table, and takes L[255].
                // Values below lo end at L[0], whether the division gives a negative index or
                // truncates to 0.
                const i64 idx = (v - lo) * 256 / range;
                x = idx < 0 ? L[0] : (idx > 255 ? L[255] : L[idx]);
            }
            // Divides by 256, not 255, so white at full output range becomes 255 * 255 / 256 =
            // 254.
            const i64 r = Shr(x * orange + olo * 256, 8);
            d.p[i + ch] = Store(pma ? Prod(r, A) : r);
        }
        d.p[i + 3] = s.p[i + 3];
    }
    return d;
}

Img TwoColor(const Img& s, int threshold, uint32_t low, int lowAlpha, uint32_t high, int highAlpha, bool pma) {
    const i64 T = i64(float(threshold) * 4096.0f);
    float lf[4], hf[4];
    ColourFloats(low, lowAlpha, lf);
    ColourFloats(high, highAlpha, hf);
    uint8_t lb[4], hb[4];
    FloatBytes(lf, pma, lb);
    FloatBytes(hf, pma, hb);
    Img d(s.w, s.h);
    for (size_t i = 0; i < s.p.size(); i += 4) {
        i64 b, g, r;
        Channels(&s.p[i], pma, &b, &g, &r);
        const uint8_t* from = Luma(b, g, r) < T ? lb : hb;
        std::copy(from, from + 4, &d.p[i]);
    }
    return d;
}

Img GradientMap(const Img& s, const Img& gradient, int reverse, bool pma) {
    uint8_t pal[256][4];
    for (int i = 0; i < 256; ++i) {
        // Only the first row of the gradient is read. A 64 pixel wide gradient fills four palette
        // entries per pixel; one of 512 is read at every second column, up to 510.
        const uint8_t* g = gradient.at(int(i64(i) * gradient.w / 256), 0);
        uint8_t* e = pal[reverse ? 255 - i : i];
        std::copy(g, g + 4, e);
        if (pma)
            for (int c = 0; c < 3; ++c) e[c] = Store(Prod(e[c], e[3]));
    }
    Img d(s.w, s.h);
    for (size_t i = 0; i < s.p.size(); i += 4) {
        i64 b, g, r;
        Channels(&s.p[i], pma, &b, &g, &r);
        // White has luma 254, so entry 255 is not reached. The entry replaces alpha as well, and
        // the source alpha matters only for undoing the premultiplication.
        const uint8_t* e = pal[Luma(b, g, r) / 4096];
        std::copy(e, e + 4, &d.p[i]);
    }
    return d;
}

Img Replacement(const Img& s, const int t[4], const int n[4], bool pma) {
    const uint8_t tb[4] = {Store(t[2]), Store(t[1]), Store(t[0]), Store(t[3])};
    const uint8_t nb[4] = {Store(n[2]), Store(n[1]), Store(n[0]), Store(n[3])};
    const uint8_t np[4] = {Store(Prod(nb[0], nb[3])), Store(Prod(nb[1], nb[3])), Store(Prod(nb[2], nb[3])), nb[3]};
    Img d(s.w, s.h);
    for (size_t i = 0; i < s.p.size(); i += 4) {
        const uint8_t* px = &s.p[i];
        bool match;
        if (!pma) match = std::equal(px, px + 4, tb);
        else
            match = Quot(px[0], px[3]) == tb[0] && Quot(px[1], px[3]) == tb[1] && Quot(px[2], px[3]) == tb[2] &&
                    px[3] == tb[3];
        // A pixel that does not match keeps its original bytes rather than the divided and
        // remultiplied ones, which could be one lower.
        const uint8_t* from = match ? (pma ? np : nb) : px;
        std::copy(from, from + 4, &d.p[i]);
    }
    return d;
}

Img Premultiply(const Img& s) {
    Img d(s.w, s.h);
    for (size_t i = 0; i < s.p.size(); i += 4) {
        // Divides by 256 and not by 255 as Prod does, so opaque white becomes 254.
        for (int c = 0; c < 3; ++c) d.p[i + c] = Store(i64(s.p[i + c]) * s.p[i + 3] / 256);
        d.p[i + 3] = s.p[i + 3];
    }
    return d;
}

Img Straight(const Img& s) {
    Img d(s.w, s.h);
    for (size_t i = 0; i < s.p.size(); i += 4) {
        const i64 A = s.p[i + 3];
        for (int c = 0; c < 3; ++c) d.p[i + c] = Store(A == 0 ? 0 : std::min<i64>(255, s.p[i + c] * 255 / A));
        d.p[i + 3] = s.p[i + 3];
    }
    return d;
}

Img GaussOnce(const Img& s, int pixelWidth, int strengthParam) {
    const float strength = float(strengthParam) / 100.0f;
    // The width is rounded up to 8, 16 or 32, giving 4, 8 or 16 weights; the arrays of 16 hold the
    // largest case.
    const int N = pixelWidth <= 8 ? 8 : (pixelWidth <= 16 ? 16 : 32), n = N / 2;
    const float cc = std::max(1e-10f, strength);
    float w[16];
    for (int j = 0; j < n; ++j) w[j] = std::exp(float(j * j) * -0.5f / cc);
    float rest = 0;
    for (int j = 1; j < n; ++j) rest += w[j];
    const float total = w[0] + 2.0f * rest;
    i64 W[16];
    for (int j = 0; j < n; ++j) W[j] = i64((w[j] / total) * 65536.0f);
    if (strength < 1e-7f) return s;
    auto pass = [&](const Img& in, bool horizontal) {
        Img out(in.w, in.h);
        for (int y = 0; y < in.h; ++y)
            for (int x = 0; x < in.w; ++x)
                for (int c = 0; c < 4; ++c) {
                    auto px = [&](int k) -> i64 {
                        const int xx = horizontal ? std::clamp(x + k, 0, in.w - 1) : x;
                        const int yy = horizontal ? y : std::clamp(y + k, 0, in.h - 1);
                        return in.at(xx, yy)[c];
                    };
                    i64 sum = 0;
                    for (int j = 1; j < n; ++j)
                        sum += W[j] * (px(-(2 * j - 1)) + px(-2 * j) + px(2 * j - 1) + px(2 * j));
                    out.at(x, y)[c] = Store(Shr(Shr(sum, 1) + W[0] * px(0), 16));
                }
        return out;
    };
    // The horizontal result is cut to bytes before the vertical pass reads it, so swapping the
    // passes could change the last digit.
    return pass(pass(s, true), false);
}

Img DownScale(const Img& s, int divisor) {
    const int d = divisor <= 2 ? 2 : (divisor > 4 ? 8 : 4);
    Img o(s.w / d, s.h / d);
    for (int Y = 0; Y < o.h; ++Y)
        for (int X = 0; X < o.w; ++X)
            for (int c = 0; c < 4; ++c) {
                i64 sum = 0;
                for (int dy = 0; dy < d; ++dy)
                    for (int dx = 0; dx < d; ++dx) sum += s.at(X * d + dx, Y * d + dy)[c];
                o.at(X, Y)[c] = Store(sum / (i64(d) * d));
            }
    return o;
}

namespace {
i64 F15(i64 x) { return x < 0 ? 0 : (x > 255 * 32768 ? 255 : x / 32768); }
}  // namespace

Img YuvToRgb(const Img& yImg, const Img& uv, int w, int h, bool rra) {
    const int Ws = yImg.w, Hs = yImg.h;
    int bw = 0, bh = 0;
    // The size of the chroma image decides how many luma pixels share one sample. Sizes that fit
    // no case leave bw at 0, and the image is returned without decoding.
    if (uv.w == Ws && uv.h == Hs) bw = 1, bh = 1;
    else if (uv.w == Ws / 2 && uv.h == Hs / 2) bw = 2, bh = 2;
    else if (uv.w == Ws / 2 && uv.h == Hs) bw = 2, bh = 1;
    else if (uv.w == Ws && uv.h == Hs / 2) bw = 1, bh = 2;
    else if (uv.w == Ws / 4 && uv.h == Hs) bw = 4, bh = 1;
    Img d(rra ? Ws : w, rra ? Hs : h);
    if (bw == 0) return d;
    for (int y = 0; y < h / bh * bh; ++y)
        for (int x = 0; x < w / bw * bw; ++x) {
            const uint8_t* c = uv.at(x / bw, y / bh);
            const i64 u = i64(c[0]) - 128, v = i64(c[1]) - 128, Y15 = i64(yImg.at(x, y)[0]) * 32768;
            uint8_t* o = d.at(x, y);
            o[0] = Store(F15(Y15 + 58064 * u));
            o[1] = Store(F15(Y15 - 11272 * u - 23396 * v));
            o[2] = Store(F15(Y15 + 45940 * v));
            if (rra) {
                // The right half of the image carries alpha: it is decoded like a red channel with
                // the chroma sample from the right half of uv. w may thus be at most half of the
                // luma width.
                const i64 Yr = i64(yImg.at(x + Ws / 2, y)[0]) * 32768;
                const i64 vr = i64(uv.at(x / bw + uv.w / 2, y / bh)[1]) - 128;
                o[3] = Store(F15(Yr + 45940 * vr));
            } else {
                o[3] = 255;
            }
        }
    return d;
}

Img Blend(const Img& s, const Img& bl, int code, int ratio) {
    const float ratioF = float(std::clamp(ratio, 0, 255)) / 255.0f;
    // Ratio 255 becomes exactly 256, a full weight, and 128 becomes 128 after truncation.
    const i64 r = i64(ratioF * 256.0f);
    const bool pma = code >= 17;
    const int base = code % 17;
    Img d(s.w, s.h);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const uint8_t* S = s.at(x, y);
            const uint8_t* B = bl.at(x, y);
            uint8_t* D = d.at(x, y);
            const i64 SA = S[3], BA = B[3];
            i64 sc[3], bc[3];
            for (int c = 0; c < 3; ++c) {
                sc[c] = pma ? Quot(S[c], SA) : S[c];
                bc[c] = pma ? Quot(B[c], BA) : B[c];
            }
            if (base == 14 || base == 15) {
                // A16 is the resulting alpha times 256. With both alphas and the ratio full, a =
                // 255 and inv = 1, so it is 65535 and still stores 255.
                const i64 a = Shr(BA * r, 8), inv = 256 - a, A16 = SA * inv + a * 256;
                // Each variant is tested with the number it divides by: code 15 uses the truncated
                // alpha, which can be 0 while A16 is not.
                const i64 A = base == 15 ? A16 / 256 : A16;
                if (A == 0) {
                    std::fill(D, D + 4, 0);
                    continue;
                }
                for (int c = 0; c < 3; ++c) {
                    const i64 v = base == 14 ? (sc[c] * SA * inv + bc[c] * a * 256) / A16
                                             : std::min<i64>(255, (bc[c] * a + sc[c] * SA) / A);
                    D[c] = Store(pma ? Prod(v, A16 / 256) : v);
                }
                D[3] = Store(A16 / 256);
                continue;
            }
            if (base == 16) {
                // Moves the source alpha towards the product of both alphas by the ratio: 200 and
                // 128 give X = 100 and, at full ratio, a stored alpha of 100.
                const i64 X = Shr(BA * SA, 8), DA = Shr((X - SA) * r * 255 + SA * 65536, 16);
                for (int c = 0; c < 3; ++c) D[c] = Store(pma ? Prod(Quot(S[c], SA), DA & 255) : S[c]);
                D[3] = Store(DA);
                continue;
            }
            const i64 k = BA * r;
            for (int c = 0; c < 3; ++c) {
                const i64 sv = sc[c], b = bc[c];
                i64 X = 0;
                switch (base) {
                case 0: X = b; break;
                case 2: X = Shr(b * sv, 8); break;
                case 3: X = std::max<i64>(0, sv - b); break;
                case 4: X = std::min<i64>(255, sv + b); break;
                case 5: X = std::min<i64>(255, 255 - Shr((255 - b) * (255 - sv), 8)); break;
                case 6:
                case 12: {
                    const i64 sw = base == 6 ? sv : b;
                    // Code 6 picks the half by the source value, code 12 by the blend value.
                    // Source 200 with blend 100 gives 443 - 255 = 188 under code 6, but 2 * 100 *
                    // 200 / 256 = 156 under code 12.
                    X = std::min<i64>(255, sw < 128 ? Shr(b * sv * 2, 8) : Shr(((256 - b) * sv + b * 256) * 2, 8) - 255);
                    break;
                }
                // Blend value 255 would divide by zero and yields 255 directly, even for a black
                // source.
                case 7: X = b == 255 ? 255 : std::min<i64>(255, sv * 256 / (255 - b)); break;
                case 8: X = std::max<i64>(0, 255 + (sv - 255) * 256 / (b + 1)); break;
                case 9: X = sv < b ? sv : b; break;
                case 10: X = sv > b ? sv : b; break;
                case 11: {
                    const float bf = float(b) / 255.0f, sf = float(sv) / 255.0f;
                    // The exponent falls from 2 at blend value 0 to 0.5 at 255, so dark blend
                    // values darken the source and bright ones lighten it.
                    const float e = b < 128 ? (1.0f - bf) * 2.0f : 0.5f / bf;
                    X = Clamp255(i64(std::pow(sf, e) * 255.0f));
                    break;
                }
                case 13: X = std::min<i64>(255, Shr(((128 - b) * sv + b * 128) * 2, 8)); break;
                }
                const i64 v = Shr((X - sv) * k + sv * 65536, 16);
                D[c] = Store(pma ? Prod(v & 255, SA) : v);
            }
            D[3] = Store(SA);
        }
    return d;
}

void DecodeFrame(Layout layout, const std::vector<uint8_t>& f, int w, int h, Img& out) {
    auto put = [&](int x, int y, i64 Y, i64 U, i64 V) {
        const i64 L = Y * 32768;
        uint8_t* o = out.at(x, y);
        o[2] = Store(F15(L + 45940 * (V - 128)));
        o[1] = Store(F15(L - 11272 * (U - 128) - 23396 * (V - 128)));
        o[0] = Store(F15(L + 58064 * (U - 128)));
        o[3] = 255;
    };
    const size_t luma = size_t(w) * size_t(h);
    switch (layout) {
    case Layout::Yuy2:
    case Layout::Uyvy:
    case Layout::Yvyu:
        for (int y = 0; y < h; ++y)
            for (int k = 0; k < w / 2; ++k) {
                // Four bytes hold two pixels that share one chroma pair; the layouts differ only
                // in the order of these bytes. An odd last column is not written.
                const uint8_t* g = &f[size_t(y) * size_t(w) * 2 + size_t(k) * 4];
                i64 y0, u, y1, v;
                if (layout == Layout::Yuy2) y0 = g[0], u = g[1], y1 = g[2], v = g[3];
                else if (layout == Layout::Uyvy) u = g[0], y0 = g[1], v = g[2], y1 = g[3];
                else y0 = g[0], v = g[1], y1 = g[2], u = g[3];
                put(2 * k, y, y0, u, v);
                put(2 * k + 1, y, y1, u, v);
            }
        break;
    case Layout::Nv11:
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w / 4 * 4; ++x) {
                // The interleaved chroma follows the luma plane with w / 2 bytes per row, one pair
                // for four pixels: x = 5 reads the pair at bytes 2 and 3 of its row.
                const uint8_t* c = &f[luma + size_t(y) * size_t(w / 2) + size_t(x / 4) * 2];
                put(x, y, f[size_t(y) * size_t(w) + size_t(x)], c[0], c[1]);
            }
        break;
    case Layout::Nv12:
    case Layout::Yv12:
        for (int y = 0; y < h / 2 * 2; ++y)
            for (int x = 0; x < w / 2 * 2; ++x) {
                i64 u, v;
                if (layout == Layout::Nv12) {
                    const uint8_t* c = &f[luma + size_t(y / 2) * size_t(w) + size_t(x / 2) * 2];
                    u = c[0], v = c[1];
                } else {
                    // Two separate planes follow the luma, V before U. A 4 x 4 frame has luma in
                    // bytes 0 to 15, V in 16 to 19 and U in 20 to 23.
                    const size_t cs = size_t(w / 2) * size_t(h / 2), at = size_t(y / 2) * size_t(w / 2) + size_t(x / 2);
                    v = f[luma + at];
                    u = f[luma + cs + at];
                }
                put(x, y, f[size_t(y) * size_t(w) + size_t(x)], u, v);
            }
        break;
    }
}

}  // namespace FilterRef
