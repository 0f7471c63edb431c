// Pixel core of the software renderer: how one source pixel (or one solid
// colour) combines with one destination pixel, for each colour type and blend
// mode. Everything a loop would otherwise test per pixel is a template
// parameter here, so each kernel instantiates one loop per combination and
// picks it from a table once per call. Internal to the renderer's kernels.
#pragma once

#include <cstdint>
#include <cstring>

#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxNoCoverage.h"

namespace VoDov::MemImgDrawCore {

inline uint32_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store16(uint8_t* p, uint32_t v) {
    const uint16_t x = static_cast<uint16_t>(v);
    std::memcpy(p, &x, 2);
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

enum SourceKind : int { SourcePlain = 0, SourceAlpha = 1, SourcePalette = 2 };

// The blend modes with rules, in the order of the kernels' tables.
inline constexpr int kBlendModes[7] = {0, 1, 2, 3, 4, 10, 11};

// Index of a blend mode in kBlendModes, -1 for a mode without rules.
inline int BlendModeIndex(int mode) {
    switch (mode) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 2;
        case 3: return 3;
        case 4: return 4;
        case 10: return 5;
        case 11: return 6;
        default: return -1;
    }
}

// Field positions and widths, channels in the order red, green, blue.
template <int ColorType>
struct Layout;
template <>
struct Layout<0> {
    static constexpr int Shift[3] = {11, 5, 0};
    static constexpr uint32_t Max[3] = {31, 63, 31};
    static constexpr int MulShift[3] = {5, 6, 5};  // a product of two fields back to a field
    static constexpr int PixelBytes = 2;
};
template <>
struct Layout<1> {
    static constexpr int Shift[3] = {16, 8, 0};
    static constexpr uint32_t Max[3] = {255, 255, 255};
    static constexpr int MulShift[3] = {8, 8, 8};
    static constexpr int PixelBytes = 4;
};

template <int ColorType>
inline uint32_t LoadPixel(const uint8_t* p) {
    if constexpr (ColorType == 1) return Load32(p);
    else return Load16(p);
}

// Saturating add and clamped subtract of whole pixels. The lowest bit of green
// and of red (and bit 24, bit 16 for R5G6B5, above red) are guard bits that
// take the carry or borrow of the channel below.
template <int ColorType>
inline uint32_t PackedAdd(uint32_t t, uint32_t d) {
    if constexpr (ColorType == 1) {
        const uint32_t x = (t & 0x00FEFEFFu) + (d & 0x00FEFEFFu);
        const uint32_t c = x & 0x01010100u;
        return (c - (c >> 8)) | x | ((t | d) & 0x00010100u);
    } else {
        const uint32_t x = (t & 0xF7DEF7DFu) + (d & 0xF7DEF7DFu);
        const uint32_t c = x & 0x08210820u;
        return (c - (c >> 5)) | x | ((t | d) & 0x08210820u);
    }
}
template <int ColorType>
inline uint32_t PackedSub(uint32_t t, uint32_t d) {
    if constexpr (ColorType == 1) {
        const uint32_t x = (d | 0x01010100u) - (t & 0xFEFEFEFFu);
        const uint32_t c = x & 0x01010100u;
        return (c - (c >> 8)) & x;
    } else {
        const uint32_t x = (d | 0x08210820u) - (t & 0xF7DEF7DFu);
        const uint32_t c = x & 0x08210820u;
        return (c - (c >> 5)) & x;
    }
}

// Lerp towards x with the blend parameter as the only weight.
template <int ColorType>
inline uint32_t LerpByParam(uint32_t d, uint32_t x, uint32_t p, const int32_t* signedRow) {
    const int32_t diff = static_cast<int32_t>(x) - static_cast<int32_t>(d);
    if constexpr (ColorType == 1) {
        (void)signedRow;
        return static_cast<uint32_t>(static_cast<int32_t>(d) * 256 + diff * static_cast<int32_t>(p)) >> 8;
    } else {
        (void)p;
        return static_cast<uint32_t>(static_cast<int32_t>(d) + signedRow[diff]);
    }
}

// Lerp towards x by the product f of several weights, n = 8 x their count. The
// sum is never negative and below 2^32, so wrapping unsigned arithmetic gives
// the exact floor.
template <int N>
inline uint32_t LerpByProduct(uint32_t d, uint32_t x, uint32_t f) {
    return ((d << N) + (x - d) * f) >> N;
}

// What every draw of one call shares: the parameter's table rows, the tint's
// rows, the blend-image weights, the palette and the transparent colour.
struct DrawState {
    uint32_t Param;
    const int32_t* ScaleRow;   // ScaleTable[Param]
    const int32_t* SignedRow;  // SignedScaleTable[Param] + 255: indexed by a signed difference
    const int32_t* Bright[3];  // ScaleTable rows of the draw-bright red, green, blue
    const uint8_t* Weights;    // BlendImageTable
    const uint8_t* Palette;    // palette entries in the source's colour type
    uint32_t TransColor;
};

inline void SetUpDrawState(DrawState* st, const MemImgBase* source) {
    const uint32_t p = static_cast<uint32_t>(MemImgBlendParam) & 0xFF;
    st->Param = p;
    st->ScaleRow = ScaleTable[p];
    st->SignedRow = SignedScaleTable[p] + 255;
    st->Bright[0] = ScaleTable[(MemImgDrawBright >> 16) & 0xFF];
    st->Bright[1] = ScaleTable[(MemImgDrawBright >> 8) & 0xFF];
    st->Bright[2] = ScaleTable[MemImgDrawBright & 0xFF];
    st->Weights = BlendImageTable;
    st->Palette = source != nullptr ? static_cast<const uint8_t*>(source->Palette32) : nullptr;
    st->TransColor = source != nullptr ? source->TransColor : 0;
}

inline bool IsDrawBrightWhite() { return (MemImgDrawBright & 0xFFFFFFu) == 0xFFFFFFu; }

constexpr bool ModeHasParam(int mode) { return mode == 1 || mode == 2 || mode == 3 || mode == 10 || mode == 11; }

// Combines one source pixel at sp (blend-image byte at bp) into the destination
// pixel at dp. AlphaFactor: the source's alpha weights this pixel.
template <int ColorType, int Mode, int Kind, bool Blend, bool Tint, bool AlphaFactor>
DX_NO_COVERAGE inline void BlendPixel(uint8_t* dp, const uint8_t* sp, const uint8_t* bp, const DrawState& st) {
    using L = Layout<ColorType>;
    uint32_t raw;
    if constexpr (Kind == SourcePalette) {
        raw = ColorType == 1 ? Load32(st.Palette + 4 * sp[0]) : Load16(st.Palette + 2 * sp[0]);
    } else {
        raw = LoadPixel<ColorType>(sp);
    }
    constexpr bool hasParam = ModeHasParam(Mode);
    constexpr int k = (hasParam ? 1 : 0) + (Blend ? 1 : 0) + (AlphaFactor ? 1 : 0);
    constexpr int n = 8 * k;
    if constexpr (Mode == 0 && k == 0 && !Tint) {
        if constexpr (ColorType == 1) Store32(dp, raw);
        else Store16(dp, raw);
        return;
    } else {
        uint32_t a = 1;
        if constexpr (AlphaFactor) a = sp[ColorType == 1 ? 3 : 2];
        uint32_t w = 1;
        if constexpr (Blend) w = st.Weights[*bp];
        const uint32_t g = w * a;  // the factors other than the parameter
        const uint32_t f = hasParam ? g * st.Param : g;
        const uint32_t dpix = LoadPixel<ColorType>(dp);
        if constexpr (ColorType == 1 && k == 1 && (Mode == 0 || Mode == 1 || Mode == 10) && !Tint) {
            // One weight f: d x 256 + (x - d) x f = d x (256 - f) + x x f stays
            // below 2^16 per channel, so red and blue share one multiply.
            const uint32_t x = Mode == 10 ? ~raw : raw;
            const uint32_t rb = (((x & 0xFF00FFu) * f + (dpix & 0xFF00FFu) * (256 - f)) >> 8) & 0xFF00FFu;
            const uint32_t gg = (((x & 0x00FF00u) * f + (dpix & 0x00FF00u) * (256 - f)) >> 8) & 0x00FF00u;
            Store32(dp, (dpix & 0xFF000000u) | rb | gg);
            return;
        }
        uint32_t s[3], d[3], sx[3];
        for (int i = 0; i < 3; ++i) {
            s[i] = (raw >> L::Shift[i]) & L::Max[i];
            d[i] = (dpix >> L::Shift[i]) & L::Max[i];
            const uint32_t v = Mode == 10 ? L::Max[i] - s[i] : s[i];
            sx[i] = Tint ? static_cast<uint32_t>(st.Bright[i][v]) : v;
        }
        if constexpr (Mode == 2 || Mode == 3) {
            uint32_t t[3];
            for (int i = 0; i < 3; ++i) {
                if constexpr (ColorType == 1) {
                    t[i] = k == 1 ? static_cast<uint32_t>(st.ScaleRow[sx[i]]) : (sx[i] * f) >> n;
                } else if constexpr (AlphaFactor && !Blend && Tint) {
                    // 16-bit: alpha applies before the tint here.
                    t[i] = static_cast<uint32_t>(st.ScaleRow[st.Bright[i][(s[i] * a) >> 8]]);
                } else {
                    t[i] = static_cast<uint32_t>(st.ScaleRow[(sx[i] * g) >> (n - 8)]);
                }
            }
            const uint32_t tp = (t[0] << L::Shift[0]) | (t[1] << L::Shift[1]) | (t[2] << L::Shift[2]);
            const uint32_t r = Mode == 2 ? PackedAdd<ColorType>(tp, dpix) : PackedSub<ColorType>(tp, dpix);
            if constexpr (ColorType == 1) Store32(dp, r);
            else Store16(dp, r);
            return;
        } else {
            uint32_t o[3];
            for (int i = 0; i < 3; ++i) {
                if constexpr (Mode == 4) {
                    o[i] = (sx[i] * d[i] * f) >> (L::MulShift[i] + n);
                } else {
                    const uint32_t x = Mode == 11 ? (sx[i] * d[i]) >> L::MulShift[i] : sx[i];
                    if constexpr (k == 0) {
                        o[i] = x;
                    } else if constexpr (hasParam && k == 1) {
                        o[i] = LerpByParam<ColorType>(d[i], x, st.Param, st.SignedRow);
                    } else if constexpr (ColorType == 0 && Mode == 11 && AlphaFactor && !Blend && !Tint) {
                        if (i == 1) {
                            // Green keeps five fractional bits of the product.
                            const uint32_t mg = (s[1] * d[1]) >> 1;
                            o[i] = (((d[1] << 21) + (mg - (d[1] << 5)) * f) >> 16) >> 5;
                        } else {
                            o[i] = LerpByProduct<n>(d[i], x, f);
                        }
                    } else {
                        o[i] = LerpByProduct<n>(d[i], x, f);
                    }
                }
            }
            const uint32_t rgb = (o[0] << L::Shift[0]) | (o[1] << L::Shift[1]) | (o[2] << L::Shift[2]);
            if constexpr (ColorType == 1) Store32(dp, (dpix & 0xFF000000u) | rgb);
            else Store16(dp, rgb);
        }
    }
}

// How a source pixel is drawn: skipped, without or with its alpha as a factor.
enum PixelClass : int { PixelSkip = 0, PixelOpaque = 1, PixelTranslucent = 2 };

// The transparent test. AlphaAlways: an alpha source's alpha weights every
// pixel (transparent flag clear); SkipAlphaZero: alpha 0 is skipped then too.
template <int ColorType, int Kind, bool Trans, bool AlphaAlways, bool SkipAlphaZero>
inline int ClassifyPixel(const uint8_t* sp, const DrawState& st) {
    if constexpr (Kind == SourceAlpha) {
        const uint32_t a = sp[ColorType == 1 ? 3 : 2];
        if constexpr (Trans) {
            return a == 0 ? PixelSkip : (a == 255 ? PixelOpaque : PixelTranslucent);
        } else if constexpr (SkipAlphaZero) {
            return a == 0 ? PixelSkip : (AlphaAlways ? PixelTranslucent : PixelOpaque);
        } else {
            return AlphaAlways ? PixelTranslucent : PixelOpaque;
        }
    } else if constexpr (Trans) {
        const uint32_t v = Kind == SourcePalette ? sp[0] : LoadPixel<ColorType>(sp);
        return v == st.TransColor ? PixelSkip : PixelOpaque;
    } else {
        (void)sp;
        (void)st;
        return PixelOpaque;
    }
}

template <int ColorType, int Mode, int Kind, bool Blend, bool Tint>
inline void DrawClassified(int cls, uint8_t* dp, const uint8_t* sp, const uint8_t* bp, const DrawState& st) {
    if constexpr (Kind == SourceAlpha) {
        if (cls == PixelTranslucent) BlendPixel<ColorType, Mode, Kind, Blend, Tint, true>(dp, sp, bp, st);
        else if (cls == PixelOpaque) BlendPixel<ColorType, Mode, Kind, Blend, Tint, false>(dp, sp, bp, st);
    } else {
        if (cls != PixelSkip) BlendPixel<ColorType, Mode, Kind, Blend, Tint, false>(dp, sp, bp, st);
    }
}

// Row kernels of the common sprite draw (32-bit source with alpha, drawn 1:1
// with the transparent flag set, no blend image, no tint) for blend modes 0,
// 2, 3 and 4; every path gives the same bytes as the pixel kernel.
using SpriteRowFn = void (*)(uint8_t* dp, const uint8_t* sp, int count, const DrawState& st);
enum class SpritePath : int { Scalar, Sse2, Avx2 };
// The row kernel of mode 0, 2, 3 or 4 on the path in use.
SpriteRowFn SpriteRow(int mode);
// The row kernel of a plain 32-bit source (no blend image, no tint) on the
// path in use: mode 0 keyed, or mode 2 or 3 keyed or not; keyed: pixels equal
// to the transparent colour are skipped.
SpriteRowFn PlainRow(int mode, bool keyed);
// The best path the processor has is used unless a test picks another; false
// (and no change) when the processor lacks it.
bool UseSpritePath(SpritePath path);
SpritePath SpritePathInUse();

// ---- Solid colours

// A solid colour prepared for one call: the tinted channels, the whole value
// and, for add and subtract, the packed source term.
struct SolidState {
    uint32_t Colour;
    uint32_t C[3];
    uint32_t Term;
    uint32_t Param;
    const int32_t* SignedRow;
};

template <int ColorType, int Mode>
inline void SolidPixel(uint8_t* dp, const SolidState& st) {
    using L = Layout<ColorType>;
    if constexpr (Mode == 0) {
        if constexpr (ColorType == 1) Store32(dp, st.Colour);
        else Store16(dp, st.Colour);
    } else if constexpr (Mode == 2 || Mode == 3) {
        const uint32_t dpix = LoadPixel<ColorType>(dp);
        const uint32_t r = Mode == 2 ? PackedAdd<ColorType>(st.Term, dpix) : PackedSub<ColorType>(st.Term, dpix);
        if constexpr (ColorType == 1) Store32(dp, r);
        else Store16(dp, r);
    } else {
        const uint32_t dpix = LoadPixel<ColorType>(dp);
        uint32_t o[3];
        for (int i = 0; i < 3; ++i) {
            const uint32_t d = (dpix >> L::Shift[i]) & L::Max[i];
            const uint32_t c = st.C[i];
            if constexpr (Mode == 4) {
                o[i] = (d * c) >> L::MulShift[i];
            } else {
                const uint32_t x = Mode == 10 ? L::Max[i] - c : (Mode == 11 ? (d * c) >> L::MulShift[i] : c);
                o[i] = LerpByParam<ColorType>(d, x, st.Param, st.SignedRow);
            }
        }
        const uint32_t rgb = (o[0] << L::Shift[0]) | (o[1] << L::Shift[1]) | (o[2] << L::Shift[2]);
        if constexpr (ColorType == 1) Store32(dp, (dpix & 0xFF000000u) | rgb);
        else Store16(dp, rgb);
    }
}

// How the draw-bright colour tints a solid colour: the box, line and shape
// calls multiply and shift (c x k >> 8); flat triangles go through the scale
// table (c x k / 255).
enum class SolidTint { Shift, ScaleTable };

// Prepares the colour of a solid-colour call. Returns the blend mode to draw
// with, or -1 when the call draws nothing.
int PrepareSolid(SolidState* st, int colorType, uint32_t colour, SolidTint tintRule = SolidTint::Shift);

}  // namespace VoDov::MemImgDrawCore
