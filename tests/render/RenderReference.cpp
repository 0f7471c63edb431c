/*
 * Works out, one pixel and one channel at a time, the value a blit or solid fill must leave in the
 * destination. A caller first asks BlitDraws or SolidDraws whether the state draws, because the
 * pixel functions do not repeat the test for a zero Param. Blits then go through BlitPixel; a fill
 * passes its colour through PrepareSolid once and hands the result to SolidPixel. Modes 2 and 3
 * end in AddSub and the mixing and multiplying modes in Pack. Nothing is kept between calls.
 */
#include "RenderReference.h"

namespace RenderRef {

// C++ division truncates toward zero, so an inexact negative quotient is stepped down: -1 / 256
// gives 0, then -1. Mixing toward a darker colour needs this, as x - d is negative there.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

namespace {

// Channels in the order red, green, blue.
int Shift(int ct, int i) {
    static const int s0[3] = {11, 5, 0}, s1[3] = {16, 8, 0};
    return ct == 1 ? s1[i] : s0[i];
}
int64_t Max(int ct, int i) { return ct == 1 ? 255 : (i == 1 ? 63 : 31); }
int MulShift(int ct, int i) { return ct == 1 ? 8 : (i == 1 ? 6 : 5); }
int64_t Field(int ct, uint32_t v, int i) { return (v >> Shift(ct, i)) & Max(ct, i); }
int64_t BrightByte(uint32_t bright, int i) { return (bright >> (16 - 8 * i)) & 0xFF; }
int64_t T(int64_t p, int64_t v) { return FloorDiv(v * p, 255); }
int64_t D(int64_t p, int64_t d) { return (d * p) / 255; }  // truncates toward zero
bool White(uint32_t bright) { return (bright & 0xFFFFFF) == 0xFFFFFF; }
int64_t Pow2(int n) { return int64_t{1} << n; }

// The per-channel add and subtract rules; t and d per channel, red first.
uint32_t AddSub(int ct, bool add, const int64_t t[3], const int64_t d[3]) {
    int64_t o[3];
    int64_t byte3 = 0;
    const int64_t r = t[0], g = t[1], b = t[2];
    const int64_t dr = d[0], dg = d[1], db = d[2];
    if (add) {
        const int64_t sumB = db + b;
        const int64_t maxB = Max(ct, 2);
        o[2] = sumB > maxB ? maxB : sumB;
        // Carries are ORed into the next channel's low bit, not added, and green and red are
        // summed as halves. In 32-bit, green 3 + 3 gives (1 + 1) << 1 | 1 = 5, not 6.
        const int64_t carryB = sumB > maxB;
        const int64_t hg = (dg >> 1) + (g >> 1);
        const int64_t lowG = (dg & 1) | (g & 1) | carryB;
        int64_t carryG;
        if (ct == 1) {
            o[1] = hg > 127 ? 255 : ((hg << 1) | lowG);
            carryG = hg > 127;
        } else {
            o[1] = hg > 31 ? (62 | lowG) : ((hg << 1) | lowG);
            carryG = hg > 31;
        }
        const int64_t hr = (dr >> 1) + (r >> 1);
        const int64_t halfMax = ct == 1 ? 127 : 15;
        o[0] = hr > halfMax ? Max(ct, 0) : ((hr << 1) | (dr & 1) | (r & 1) | carryG);
        // The top byte of a 32-bit sum is red's carry, 0 or 1; the destination's own top byte is
        // lost.
        byte3 = hr > halfMax;
    } else {
        // Here a channel that did not underflow sets the low bit of the next one. Green 10 - 4
        // gives 7 in 32-bit when blue was kept, but 6 in 16-bit, where only green passes its flag
        // on.
        const int64_t keptB = db >= b;
        o[2] = keptB ? db - b : 0;
        const int64_t keptG = (dg >> 1) >= (g >> 1);
        o[1] = keptG ? ((((dg >> 1) - (g >> 1)) << 1) | (ct == 1 ? keptB : 0)) : 0;
        o[0] = (dr >> 1) >= (r >> 1) ? ((((dr >> 1) - (r >> 1)) << 1) | keptG) : 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < 3; ++i) v |= static_cast<uint32_t>(o[i]) << Shift(ct, i);
    if (ct == 1) v |= static_cast<uint32_t>(byte3) << 24;
    return v;
}

uint32_t Pack(int ct, const int64_t o[3], uint32_t dst) {
    uint32_t v = 0;
    for (int i = 0; i < 3; ++i) v |= static_cast<uint32_t>(o[i]) << Shift(ct, i);
    return ct == 1 ? (v | (dst & 0xFF000000u)) : v;
}

}  // namespace

bool BlitDraws(const State& s, int kind) {
    int mode = s.Mode;
    if (mode == 1 && s.Param == 255) mode = 0;
    if (!(mode == 0 || mode == 1 || mode == 2 || mode == 3 || mode == 4 || mode == 10 || mode == 11)) return false;
    if (s.Param == 0 && (mode == 1 || mode == 2)) return false;
    // Subtracting zero is not neutral, since AddSub still rewrites low bits, so a palette source
    // at Param 0 changes the destination.
    if (s.Param == 0 && mode == 3 && kind != Palette) return false;
    return true;
}

bool SolidDraws(const State& s) {
    const int mode = s.Mode;
    if (!(mode == 0 || mode == 1 || mode == 2 || mode == 3 || mode == 4 || mode == 10 || mode == 11)) return false;
    if (s.Param == 0 && (mode == 1 || mode == 2 || mode == 3)) return false;
    return true;
}

bool BlitPixel(int ct, int kind, const State& s, bool trans, uint32_t transColor, const uint32_t* palette,
               bool copyAlphaWhole, const Pixel& px, uint32_t dst, uint32_t* out) {
    int mode = s.Mode;
    const int64_t p = s.Param;
    if (mode == 1 && p == 255) mode = 0;
    const bool white = White(s.Bright);
    bool alphaFactor = false;
    const uint32_t raw = ct == 1 ? px.Raw : (kind == Palette ? px.Raw : (px.Raw & 0xFFFF));
    if (kind == Alpha) {
        if (trans) {
            if (px.Alpha == 0) return false;
            alphaFactor = px.Alpha != 255;
        } else if (copyAlphaWhole && mode == 0 && white && !px.HasBlend) {
            *out = raw;
            return true;
        } else {
            // Without the transparent flag even alpha 255 is a factor over 256, so 255 over 0
            // becomes 254; with the flag it is copied exactly.
            alphaFactor = true;
        }
    } else if (trans && raw == transColor) {
        return false;
    }
    const uint32_t colour = kind == Palette ? palette[raw] : raw;

    const bool hasP = mode == 1 || mode == 2 || mode == 3 || mode == 10 || mode == 11;
    int k = 0;
    int64_t f = 1, other = 1;
    if (hasP) ++k, f *= p;
    if (px.HasBlend) ++k, f *= s.Weights[px.BlendByte], other *= s.Weights[px.BlendByte];
    if (alphaFactor) ++k, f *= px.Alpha, other *= px.Alpha;
    // Each factor counts as a fraction of 256, so k factors need a shift of 8 * k. Param 128 with
    // alpha 128 gives f = 16384 and n = 16, a quarter.
    const int n = 8 * k;
    // This copy takes the source's top byte too, while a tinted one goes through Pack and keeps
    // the destination's.
    if (mode == 0 && k == 0 && white) {
        *out = colour;
        return true;
    }
    int64_t sc[3], d[3], sx[3], o[3];
    for (int i = 0; i < 3; ++i) {
        sc[i] = Field(ct, colour, i);
        d[i] = Field(ct, dst, i);
        const int64_t v = mode == 10 ? Max(ct, i) - sc[i] : sc[i];
        sx[i] = white ? v : T(BrightByte(s.Bright, i), v);
    }
    if (mode == 2 || mode == 3) {
        int64_t t[3];
        for (int i = 0; i < 3; ++i) {
            if (ct == 1) {
                t[i] = (hasP && k == 1) ? T(p, sx[i]) : FloorDiv(sx[i] * f, Pow2(n));
            } else if (alphaFactor && !px.HasBlend && !white) {
                // The order of the floors matters: 31 with alpha 129 and tint 250 gives 15, then
                // 14, while tinting first would give 30, then 15.
                t[i] = T(p, T(BrightByte(s.Bright, i), FloorDiv(sc[i] * px.Alpha, 256)));
            } else {
                t[i] = T(p, FloorDiv(sx[i] * other, Pow2(n - 8)));
            }
        }
        *out = AddSub(ct, mode == 2, t, d);
        return true;
    }
    for (int i = 0; i < 3; ++i) {
        if (mode == 4) {
            o[i] = FloorDiv(sx[i] * d[i] * f, Pow2(MulShift(ct, i) + n));
            continue;
        }
        const int64_t x = mode == 11 ? FloorDiv(sx[i] * d[i], Pow2(MulShift(ct, i))) : sx[i];
        if (k == 0) {
            o[i] = x;
        } else if (hasP && k == 1) {
            // 16-bit truncates over 255: from 31 to 0 at p 128 the step is -15, leaving 16, where
            // a floor would leave 15.
            o[i] = ct == 1 ? FloorDiv(d[i] * 256 + (x - d[i]) * p, 256) : d[i] + D(p, x - d[i]);
        } else if (ct == 0 && mode == 11 && alphaFactor && !px.HasBlend && white && i == 1) {
            // Green keeps five extra fraction bits of the product until the last floor. With
            // source 57, destination 20 and f = 29520 this gives 608 / 32 = 19; flooring the
            // product first would give 18.
            const int64_t mg = FloorDiv(sc[1] * d[1], 2);
            o[i] = FloorDiv(FloorDiv(d[1] * 32 * 65536 + (mg - d[1] * 32) * f, 65536), 32);
        } else {
            o[i] = FloorDiv(d[i] * Pow2(n) + (x - d[i]) * f, Pow2(n));
        }
    }
    *out = Pack(ct, o, dst);
    return true;
}

uint32_t PrepareSolid(int ct, uint32_t colour, uint32_t bright) {
    if (ct == 0) colour &= 0xFFFF;
    if (White(bright)) return colour;
    uint32_t v = ct == 1 ? (colour & 0xFF000000u) : 0;
    // Solid tints divide by 256, blit tints by 255: 255 at brightness 128 becomes 127 here, 128
    // there.
    for (int i = 0; i < 3; ++i)
        v |= static_cast<uint32_t>(FloorDiv(Field(ct, colour, i) * BrightByte(bright, i), 256)) << Shift(ct, i);
    return v;
}

uint32_t SolidPixel(int ct, const State& s, uint32_t prepared, uint32_t dst) {
    int mode = s.Mode;
    const int64_t p = s.Param;
    // Full strength must be a plain copy, as the 32-bit mix below would turn 255 over 0 into 254.
    if (mode == 1 && p == 255) mode = 0;
    if (mode == 0) return prepared;
    int64_t c[3], d[3], o[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = Field(ct, prepared, i);
        d[i] = Field(ct, dst, i);
    }
    if (mode == 2 || mode == 3) {
        int64_t t[3];
        for (int i = 0; i < 3; ++i) t[i] = T(p, c[i]);
        return AddSub(ct, mode == 2, t, d);
    }
    for (int i = 0; i < 3; ++i) {
        if (mode == 4) {
            o[i] = FloorDiv(d[i] * c[i], Pow2(MulShift(ct, i)));
            continue;
        }
        const int64_t x =
            mode == 10 ? Max(ct, i) - c[i] : (mode == 11 ? FloorDiv(d[i] * c[i], Pow2(MulShift(ct, i))) : c[i]);
        o[i] = ct == 1 ? FloorDiv(d[i] * 256 + (x - d[i]) * p, 256) : d[i] + D(p, x - d[i]);
    }
    return Pack(ct, o, dst);
}

}  // namespace RenderRef
