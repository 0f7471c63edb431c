// Pixel-format conversion: the one routine that copies pixel rectangles
// between any two colour formats, with dedicated loops for palettes, identical
// formats and the common format pairs, and a general per-pixel path.
#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxBaseImageInternal.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxNoCoverage.h"

namespace VoDov {

namespace {

// ---- Named formats

enum class Named {
    // Stands for formats with no name of their own. Neither pair table has a case for it, so such
    // a format ends in the general path.
    Other,
    ARGB8,
    XRGB8,
    ABGR8,
    XBGR8,
    RGB24,
    RGB565,
    X1R5G5B5,
    A1R5G5B5,
    R5G5B5A1,
    R5G5B5X1,
    A4R4G4B4,
    P8,
    L8,
    L8A8,
};

// Grey formats are told by channel count and must be tested first, because the next line turns
// down the remaining per-channel and float formats. P8 is decided by the pixel size alone,
// whatever the palette holds. The packed formats must match the size and the four masks of a table
// row, so XRGB8 and ARGB8 differ here just by an alpha mask of 0 against 0xFF000000.
Named Classify(const ColorFormatRecord& f) {
    if (f.IsFloat == 0 && f.ChannelBits == 8 && f.ChannelCount == 1) return Named::L8;
    if (f.IsFloat == 0 && f.ChannelBits == 8 && f.ChannelCount == 2) return Named::L8A8;
    if (f.ChannelCount != 0 || f.IsFloat != 0) return Named::Other;
    if (f.ColorBits == 8) return Named::P8;
    struct Entry {
        Named name;
        int bits;
        uint32_t r, g, b, a;
    };
    static constexpr Entry table[] = {
        {Named::ARGB8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
        {Named::XRGB8, 32, 0xFF0000, 0xFF00, 0xFF, 0},
        {Named::ABGR8, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u},
        {Named::XBGR8, 32, 0xFF, 0xFF00, 0xFF0000, 0},
        {Named::RGB24, 24, 0xFF0000, 0xFF00, 0xFF, 0},
        {Named::RGB565, 16, 0xF800, 0x7E0, 0x1F, 0},
        {Named::X1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0},
        {Named::A1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
        {Named::R5G5B5A1, 16, 0xF800, 0x7C0, 0x3E, 0x1},
        {Named::R5G5B5X1, 16, 0xF800, 0x7C0, 0x3E, 0},
        {Named::A4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000},
    };
    for (const Entry& e : table)
        if (IsPackedFormat(f, e.bits, e.r, e.g, e.b, e.a)) return e.name;
    return Named::Other;
}

// The alpha mask is left out of the test, so ARGB8, XRGB8, ABGR8 and XBGR8 pass alike. That suits
// the grey sources that ask: they put the same byte into red and blue, and the order of those two
// makes no difference.
bool Is32WithRgbOfARGB8OrABGR8(const ColorFormatRecord& f) {
    if (f.ChannelCount != 0 || f.IsFloat != 0 || f.ColorBits != 32) return false;
    return (f.RedMask == 0xFF0000 && f.GreenMask == 0xFF00 && f.BlueMask == 0xFF) ||
           (f.RedMask == 0xFF && f.GreenMask == 0xFF00 && f.BlueMask == 0xFF0000);
}

// A record whose sizes agree with each other and whose shifts fit a pixel;
// anything else (records are also read from image files) would make the
// loops address pixels outside the caller's areas. Block-compressed areas
// are not pixels.
bool IsConsistent(const ColorFormatRecord& f) {
    if (f.Type != BASEIMAGE_TYPE_PLAIN) return false;
    const uint8_t shifts[4] = {f.RedShift, f.GreenShift, f.BlueShift, f.AlphaShift};
    const uint8_t bits[4] = {f.RedBits, f.GreenBits, f.BlueBits, f.AlphaBits};
    // A shift of 32 or more on a 32-bit value is undefined in C++, and the loops shift by these
    // fields without testing them again.
    for (int k = 0; k < 4; ++k)
        if (shifts[k] >= 32 || bits[k] > 32) return false;
    if (f.IsFloat != 0 && f.ChannelBits != 16 && f.ChannelBits != 32) return false;
    if (f.ChannelCount != 0) {
        // The loops step by BytesPerPixel but read by channel size, so the two have to agree:
        // three channels of 16 bits need 3 * 16 / 8 = 6 bytes.
        return f.ChannelCount <= 4 && (f.ChannelBits == 8 || f.ChannelBits == 16 || f.ChannelBits == 32) &&
               f.BytesPerPixel == f.ChannelCount * f.ChannelBits / 8;
    }
    // Float pixels exist just as per-channel formats. A packed record with the float flag set
    // contradicts itself and is refused.
    if (f.IsFloat != 0) return false;
    switch (f.ColorBits) {
        // Two pixels share a byte here, so there is no whole byte count per pixel to compare. The
        // 4-bit step works out its own addresses.
        case 4: return true;
        case 8:
        case 16:
        case 24:
        case 32: return f.BytesPerPixel == f.ColorBits / 8;
        default: return false;
    }
}

bool Is16BitChannels(const ColorFormatRecord& f) { return f.IsFloat == 0 && f.ChannelBits == 16; }
// Wide formats do not fit the 32-bit pixel value that the integer loops pass around, which is why
// they get a step and a pixel reader of their own.
bool IsWideChannels(const ColorFormatRecord& f) { return f.IsFloat != 0 || Is16BitChannels(f); }

// ---- Pixel loops

struct Area {
    const uint8_t* src;  // top-left pixel of the source rectangle
    // The pitches are signed and pointer-sized, so the product of row and pitch is not computed in
    // int, where a large image could overflow.
    ptrdiff_t srcPitch;
    uint8_t* dst;  // top-left pixel of the destination position
    ptrdiff_t dstPitch;
    int width;
    int height;
};

// The pixel size is a template argument, so the choice of access is made at compile time and the
// loops carry no branch per pixel. Smaller pixels come back zero-extended to 32 bits.
template <int B>
inline uint32_t LoadPixel(const uint8_t* p) {
    if constexpr (B == 1) return *p;
    else if constexpr (B == 2) return LoadU16(p);
    else if constexpr (B == 3) return LoadU24(p);
    else return LoadU32(p);
}

// Bits above the pixel size are dropped, so a mapping function may leave surplus high bits in its
// result for the 1, 2 and 3 byte sizes.
template <int B>
inline void StorePixel(uint8_t* p, uint32_t v) {
    if constexpr (B == 1) *p = static_cast<uint8_t>(v);
    else if constexpr (B == 2) StoreU16(p, static_cast<uint16_t>(v));
    else if constexpr (B == 3) StoreU24(p, v);
    else StoreU32(p, v);
}

// Source and destination areas never overlap.
template <int SB, int DB, class F>
void MapPixels(const Area& a, F f) {
    for (int y = 0; y < a.height; ++y) {
        // The restrict qualifiers promise the compiler that the rows do not alias, which lets it
        // vectorise the loop. Calling this with overlapping areas would be undefined behaviour,
        // not merely a wrong picture.
        const uint8_t* __restrict s = a.src + y * a.srcPitch;
        uint8_t* __restrict d = a.dst + y * a.dstPitch;
        for (int x = 0; x < a.width; ++x) StorePixel<DB>(d + x * DB, f(LoadPixel<SB>(s + x * SB)));
    }
}

// Palette sources: the output of every index is computed once.
template <int DB>
void MapIndices(const Area& a, const uint32_t* lut) {
    // The index is one byte, so the table must have 256 filled entries even when the image uses
    // fewer. The entries are already in the destination's format.
    MapPixels<1, DB>(a, [lut](uint32_t i) { return lut[i]; });
}

// Copies width * bytesPerPixel bytes a row and leaves the padding up to the pitch alone, so the
// surroundings of the rectangle in a larger destination stay as they were.
void CopyRows(const Area& a, int bytesPerPixel) {
    const size_t bytes = static_cast<size_t>(a.width) * bytesPerPixel;
    for (int y = 0; y < a.height; ++y) CopyBytes(a.dst + y * a.dstPitch, a.src + y * a.srcPitch, bytes);
}

// The second and fourth bytes stay and the other two trade places: 0x80112233 becomes 0x80332211.
// Applying it twice gives the value back, so the same function serves both directions.
inline uint32_t SwapRedBlue(uint32_t v) { return (v & 0xFF00FF00u) | ((v >> 16) & 0xFF) | ((v & 0xFF) << 16); }
// Keeps the top 5, 6 and 5 bits of the channels without rounding: 0xFF8040 gives 0xF800 | 0x0400 |
// 0x0008 = 0xFC08. The masks also discard whatever the fourth byte holds.
inline uint32_t Rgb888To565(uint32_t v) { return ((v >> 8) & 0xF800) | ((v >> 5) & 0x07E0) | ((v >> 3) & 0x001F); }
// The same cut with five bits of green: 0xFF8040 gives 0x7C00 | 0x0200 | 0x0008 = 0x7E08. Bit 15
// comes out as 0, and callers that need it set add it themselves.
inline uint32_t Rgb888To555(uint32_t v) { return ((v >> 9) & 0x7C00) | ((v >> 6) & 0x03E0) | ((v >> 3) & 0x001F); }
// 5-bit fields at (r, g, b) widened by a plain shift into 0x00RRGGBB.
inline uint32_t Rgb555FieldsTo888(uint32_t r5, uint32_t g5, uint32_t b5) { return (r5 << 19) | (g5 << 11) | (b5 << 3); }
// The low bits stay 0, so white 0xFFFF becomes 0xF8FCF8 and not 0xFFFFFF. ConvertWidth in the
// general path widens differently and takes 31 to 255, so moving a pair from one path to the other
// changes its pixels.
inline uint32_t Rgb565To888(uint32_t v) {
    return (((v >> 11) & 31) << 19) | (((v >> 5) & 63) << 10) | ((v & 31) << 3);
}
inline uint32_t X1555To888(uint32_t v) { return Rgb555FieldsTo888((v >> 10) & 31, (v >> 5) & 31, v & 31); }
inline uint32_t R5G5B5X1To888(uint32_t v) { return Rgb555FieldsTo888((v >> 11) & 31, (v >> 6) & 31, (v >> 1) & 31); }
// The shift carries red and the upper five green bits into place. The sixth green bit lands on bit
// 4, where blue belongs, and the mask removes it. Bit 15 is left 0.
inline uint32_t Rgb565To1555(uint32_t v) { return ((v >> 1) & 0x7FE0) | (v & 0x1F); }

#if defined(__SSE2__)
// Four pixels a shuffle where the processor has SSSE3: each 16-byte load
// starts at a pixel and holds the next four whole (its last four bytes are the
// next pixels', unused), so a load never reads past the row's sixth-last
// pixel. Returns the pixels done.
__attribute__((target("ssse3"))) inline void Rgb24To32Four(const uint8_t* s, uint8_t* d, __m128i order,
                                                             __m128i alpha) {
    // The shuffle writes 0 into the fourth byte of each pixel, since its order entry is -1, and
    // the alpha constant is then or-ed into that gap.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_shuffle_epi8(v, order), alpha));
}

// The processor must have SSSE3, because the target attribute lets these instructions be emitted
// even when the rest of the build does not assume them. The caller asks HasSsse3 first.
__attribute__((target("ssse3"))) int Rgb24To32Ssse3(const uint8_t* s, uint8_t* d, int width, bool swap) {
    const __m128i order = swap ? _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1)
                               : _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    // The fourth load starts at byte 3x + 36 and ends before byte 3x + 52, which lies inside pixel
    // x + 17. So 18 pixels must remain although 16 are converted.
    for (; x + 18 <= width; x += 16) {
        Rgb24To32Four(s + 3 * x, d + 4 * x, order, alpha);
        Rgb24To32Four(s + 3 * x + 12, d + 4 * x + 16, order, alpha);
        Rgb24To32Four(s + 3 * x + 24, d + 4 * x + 32, order, alpha);
        Rgb24To32Four(s + 3 * x + 36, d + 4 * x + 48, order, alpha);
    }
    // A single load covers 16 bytes, five pixels and one byte, so six pixels must remain. With a
    // width of 6 one step runs and 4 is returned. After a step at least two pixels are left over,
    // so the caller's separate last pixel is still to come.
    for (; x + 6 <= width; x += 4) Rgb24To32Four(s + 3 * x, d + 4 * x, order, alpha);
    return x;
}

bool HasSsse3() {
    // The static is initialised on the first call, and C++ makes that initialisation thread-safe,
    // so the processor is queried once.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}
#endif

// The fast row of RGB24 -> 32 bits: a shuffle of four pixels at a time where
// the processor has one, else four-byte loads; the last pixel on its own.
DX_NO_COVERAGE void Rgb24To32Rows(const Area& a, bool swap) {
#if defined(__SSE2__)
    const bool shuffle = HasSsse3();
#endif
    for (int y = 0; y < a.height; ++y) {
        const uint8_t* s = a.src + y * a.srcPitch;
        uint8_t* d = a.dst + y * a.dstPitch;
        // The width must be at least 1, or the closing store would address a pixel before the row.
        // The conversion routine refuses empty rectangles before it gets here.
        const int last = a.width - 1;
        int x = 0;
#if defined(__SSE2__)
        if (shuffle) x = Rgb24To32Ssse3(s, d, a.width, swap);
#endif
        for (; x < last; ++x) {
            // Four bytes are loaded for a three-byte pixel, so the top byte belongs to the next
            // pixel. It is masked off before full alpha goes in.
            const uint32_t v = (LoadU32(s + 3 * x) & 0xFFFFFF) | 0xFF000000u;
            StoreU32(d + 4 * x, swap ? SwapRedBlue(v) : v);
        }
        // The last pixel has no neighbour to borrow a byte from. A four-byte load here could read
        // beyond the end of the source buffer, hence the three-byte one.
        const uint32_t v = LoadU24(s + 3 * last) | 0xFF000000u;
        StoreU32(d + 4 * last, swap ? SwapRedBlue(v) : v);
    }
}

// XRGB8 -> RGB565, eight pixels a step where SSE2 is there.
void Xrgb8To565Rows(const Area& a) {
    for (int y = 0; y < a.height; ++y) {
        const uint8_t* s = a.src + y * a.srcPitch;
        uint8_t* d = a.dst + y * a.dstPitch;
        int x = 0;
#if defined(__SSE2__)
        // Red and blue in one multiply-add: (b & 0xF8) x 4 + (r & 0xF8) x 0x2000
        // puts both fields in place, green is masked in, and the result sits
        // five bits up.
        const __m128i redBlue = _mm_set1_epi32(0x00F800F8);
        // The top six bits of green already sit at bits 10 to 15 of the pixel, five above their
        // place in RGB565, so green needs a mask but no multiplication.
        const __m128i green = _mm_set1_epi32(0x0000FC00);
        // The high half multiplies red, the low half blue. For 0xFF8040, blue gives 0x40 * 4 =
        // 0x100, red 0xF8 * 0x2000 = 0x1F0000, and green adds 0x8000. The sum 0x1F8100 shifted
        // down by five is 0xFC08, the same as Rgb888To565 returns.
        const __m128i multiplier = _mm_set1_epi32(0x20000004);
        auto narrow = [&](__m128i v) {
            const __m128i c =
                _mm_or_si128(_mm_madd_epi16(_mm_and_si128(v, redBlue), multiplier), _mm_and_si128(v, green));
            // Down by five, sign-extended so that the signed pack keeps all 16 bits.
            return _mm_srai_epi32(_mm_slli_epi32(c, 11), 16);
        };
        for (; x + 8 <= a.width; x += 8) {
            const __m128i lo = narrow(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x)));
            const __m128i hi = narrow(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x + 16)));
            // The signed pack saturates: an unextended 0xFC08 would be clamped to 0x7FFF. As
            // 0xFFFFFC08 it is a small negative number and keeps its 16 bits.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * x), _mm_packs_epi32(lo, hi));
        }
#endif
        // Takes the up to seven pixels left after the vector steps, or the whole row without SSE2.
        // Both ways must give equal results, or the right edge of an image would show a different
        // shade.
        for (; x < a.width; ++x) StoreU16(d + 2 * x, static_cast<uint16_t>(Rgb888To565(LoadU32(s + 4 * x))));
    }
}

// ---- Dedicated pairs (case 13)

// Runs the loop of a listed pair and reports true; false when the pair has
// none and the general path must do the work.
bool PlainPair(const Area& a, const ColorFormatRecord& sf, const ColorFormatRecord& df) {
    // Reached when no key, mirror, dither, clear or alpha plane option is in force, so each loop
    // maps pixel values and nothing else. A false is returned before a pixel is written, which
    // lets the caller run the general path over an untouched area.
    const Named s = Classify(sf);
    const Named d = Classify(df);
    const bool dstArgbOrAbgr = d == Named::ARGB8 || d == Named::ABGR8;
    switch (s) {
        case Named::L8:
            // Equal grey formats are copied here because the earlier same-format step accepts
            // packed formats alone, those with a ChannelCount of 0.
            if (d == Named::L8) return CopyRows(a, 1), true;
            // The multiplication repeats the grey byte, so 0x40 becomes 0x4040 and the second
            // channel receives the grey value too, not a full one.
            if (d == Named::L8A8) return MapPixels<1, 2>(a, [](uint32_t v) { return v * 0x0101u; }), true;
            // All four bytes receive the grey value, the fourth included: 0x40 becomes 0x40404040.
            // Alpha therefore follows the brightness instead of being full.
            if (Is32WithRgbOfARGB8OrABGR8(df)) return MapPixels<1, 4>(a, [](uint32_t v) { return v * 0x01010101u; }), true;
            return false;
        case Named::L8A8:
            if (d == Named::L8A8) return CopyRows(a, 2), true;
            if (Is32WithRgbOfARGB8OrABGR8(df)) return MapPixels<2, 4>(a, [](uint32_t v) { return v * 0x00010001u; }), true;
            return false;
        case Named::P8: {
            uint32_t lut[256];
            // The table first holds 32-bit colours and is then rewritten in place for the
            // destination, so the conversion runs 256 times however large the image is.
            for (int i = 0; i < 256; ++i) lut[i] = PaletteEntryValue(sf.Palette[i]);
            if (d == Named::RGB565) {
                for (uint32_t& v : lut) v = Rgb888To565(v);
                return MapIndices<2>(a, lut), true;
            }
            if (d == Named::X1R5G5B5) {
                for (uint32_t& v : lut) v = Rgb888To555(v);
                return MapIndices<2>(a, lut), true;
            }
            if (d == Named::XRGB8) {
                for (uint32_t& v : lut) v |= 0xFF000000u;
                return MapIndices<4>(a, lut), true;
            }
            return false;
        }
        case Named::RGB24:
            if (d == Named::RGB565) return MapPixels<3, 2>(a, Rgb888To565), true;
            if (d == Named::X1R5G5B5) return MapPixels<3, 2>(a, Rgb888To555), true;
            if (d == Named::ARGB8 || d == Named::XRGB8) return Rgb24To32Rows(a, false), true;
            if (d == Named::ABGR8 || d == Named::XBGR8) return Rgb24To32Rows(a, true), true;
            return false;
        case Named::ARGB8:
            if (d == Named::ABGR8) return MapPixels<4, 4>(a, SwapRedBlue), true;
            // The alpha byte travels along into the byte that XRGB8 does not use. Code that reads
            // the destination must not expect a fixed value there.
            if (d == Named::XRGB8) return CopyRows(a, 4), true;
            return false;
        case Named::A1R5G5B5:
            if (d == Named::ABGR8) {
                MapPixels<2, 4>(a, [](uint32_t v) {
                    // The swap runs before alpha is added, though it would leave the top byte
                    // alone anyway. The single alpha bit becomes 0 or 255: 0xFC00, opaque red,
                    // gives 0xFF0000F8.
                    return SwapRedBlue(X1555To888(v)) | ((v & 0x8000) ? 0xFF000000u : 0);
                });
                return true;
            }
            return false;
        case Named::X1R5G5B5:
            if (d == Named::A1R5G5B5) return MapPixels<2, 2>(a, [](uint32_t v) { return v | 0x8000; }), true;
            if (d == Named::A4R4G4B4) {
                MapPixels<2, 2>(a, [](uint32_t v) {
                    // The shifts 11, 6 and 1 are one more than the positions of the 5-bit fields,
                    // so each field loses its lowest bit. White 0x7FFF gives 0xFFFF.
                    return 0xF000u | (((v >> 11) & 0xF) << 8) | (((v >> 6) & 0xF) << 4) | ((v >> 1) & 0xF);
                });
                return true;
            }
            if (d == Named::RGB565) {
                MapPixels<2, 2>(a, [](uint32_t v) {
                    const uint32_t g5 = (v >> 5) & 31;
                    // Green grows from five to six bits by repeating its lowest bit: 0 stays 0, 16
                    // becomes 32 and 31 becomes 63, so full green stays full.
                    return ((v & 0x7C00) << 1) | (((g5 << 1) | (g5 & 1)) << 5) | (v & 0x1F);
                });
                return true;
            }
            if (dstArgbOrAbgr) {
                const bool swap = d == Named::ABGR8;
                MapPixels<2, 4>(a, [swap](uint32_t v) {
                    const uint32_t c = X1555To888(v) | 0xFF000000u;
                    return swap ? SwapRedBlue(c) : c;
                });
                return true;
            }
            return false;
        case Named::RGB565:
            if (d == Named::RGB24) return MapPixels<2, 3>(a, Rgb565To888), true;
            if (d == Named::ABGR8) {
                return MapPixels<2, 4>(a, [](uint32_t v) { return SwapRedBlue(Rgb565To888(v)) | 0xFF000000u; }), true;
            }
            // Here the fourth byte is left 0, whereas the ABGR8 case above fills it with 0xFF,
            // since that format does have alpha.
            if (d == Named::XRGB8) return MapPixels<2, 4>(a, Rgb565To888), true;
            if (d == Named::A1R5G5B5) return MapPixels<2, 2>(a, [](uint32_t v) { return Rgb565To1555(v) | 0x8000; }), true;
            if (d == Named::X1R5G5B5) return MapPixels<2, 2>(a, Rgb565To1555), true;
            return false;
        case Named::R5G5B5X1:
            if (d == Named::RGB565) {
                // Red and green are already in place, and the new lowest green bit is masked to 0.
                // White 0xFFFE becomes 0xFFDF, with green at 62 of 63. Blue moves down by one bit.
                return MapPixels<2, 2>(a, [](uint32_t v) { return (v & 0xFFC0) | ((v >> 1) & 0x1F); }), true;
            }
            if (d == Named::A1R5G5B5 || d == Named::X1R5G5B5) {
                // One loop serves both formats: the shift frees bit 15, which is alpha in A1R5G5B5
                // and unused in X1R5G5B5, and it is set for both.
                return MapPixels<2, 2>(a, [](uint32_t v) { return (v >> 1) | 0x8000; }), true;
            }
            if (d == Named::A4R4G4B4) {
                MapPixels<2, 2>(a, [](uint32_t v) {
                    // These fields start one bit higher than in X1R5G5B5, hence 12, 7 and 2 in
                    // place of 11, 6 and 1.
                    return 0xF000u | (((v >> 12) & 0xF) << 8) | (((v >> 7) & 0xF) << 4) | ((v >> 2) & 0xF);
                });
                return true;
            }
            if (dstArgbOrAbgr) {
                const bool swap = d == Named::ABGR8;
                MapPixels<2, 4>(a, [swap](uint32_t v) {
                    const uint32_t c = R5G5B5X1To888(v) | 0xFF000000u;
                    return swap ? SwapRedBlue(c) : c;
                });
                return true;
            }
            return false;
        case Named::XBGR8:
            if (d == Named::ARGB8 || d == Named::XRGB8) {
                // The source's fourth byte is unused and may hold anything, so it is overwritten
                // with full alpha and not carried over.
                return MapPixels<4, 4>(a, [](uint32_t v) { return SwapRedBlue(v) | 0xFF000000u; }), true;
            }
            if (d == Named::RGB565) return MapPixels<4, 2>(a, [](uint32_t v) { return Rgb888To565(SwapRedBlue(v)); }), true;
            if (d == Named::X1R5G5B5) {
                return MapPixels<4, 2>(a, [](uint32_t v) { return Rgb888To555(SwapRedBlue(v)); }), true;
            }
            return false;
        case Named::XRGB8:
            if (d == Named::RGB565) return Xrgb8To565Rows(a), true;
            if (d == Named::X1R5G5B5) return MapPixels<4, 2>(a, Rgb888To555), true;
            if (d == Named::ABGR8) return MapPixels<4, 4>(a, [](uint32_t v) { return SwapRedBlue(v) | 0xFF000000u; }), true;
            return false;
        default: return false;
    }
}

// ---- Keyed pairs (case 12): alpha 0 on a match, full alpha otherwise

// 0x00RRGGBB into a destination of A1R5G5B5, ARGB8 or ABGR8 with its alpha.
inline uint32_t PackKeyedRgb(Named d, uint32_t rgb, bool match) {
    // A match loses its alpha but keeps its colour: green 0x00FF00 becomes 0x03E0 when it matches
    // and 0x83E0 when it does not. Filtering that mixes in neighbouring pixels can thus still pick
    // up the key colour.
    if (d == Named::A1R5G5B5) return Rgb888To555(rgb) | (match ? 0 : 0x8000u);
    // The top byte is cleared first, so whatever the caller's value holds there cannot make a
    // matching pixel partly opaque.
    const uint32_t c = (rgb & 0xFFFFFF) | (match ? 0 : 0xFF000000u);
    return d == Named::ABGR8 ? SwapRedBlue(c) : c;
}

bool KeyedPair(const Area& a, const ColorFormatRecord& sf, const ColorFormatRecord& df, uint32_t key) {
    const Named s = Classify(sf);
    const Named d = Classify(df);
    const bool toArgbFamily = d == Named::A1R5G5B5 || d == Named::ARGB8 || d == Named::ABGR8;
    // The key arrives as 0x00RRGGBB and is cut the way the pixels were, so comparisons take place
    // at the source's precision. Several keys then hit one pixel value: 0x0000FF and 0x0000F8 both
    // become 0x001F.
    const uint32_t key555 = Rgb888To555(key);
    const uint32_t key565 = Rgb888To565(key);
    switch (s) {
        case Named::P8: {
            if (!toArgbFamily) return false;
            uint32_t lut[256];
            for (int i = 0; i < 256; ++i) {
                const uint32_t entry = PaletteEntryValue(sf.Palette[i]);
                // The match is decided per palette entry, not per index, so two entries of the
                // same colour both turn transparent.
                lut[i] = PackKeyedRgb(d, entry, entry == key);
            }
            if (d == Named::A1R5G5B5) MapIndices<2>(a, lut);
            else MapIndices<4>(a, lut);
            return true;
        }
        case Named::RGB24:
            if (!toArgbFamily) return false;
            if (d == Named::A1R5G5B5) {
                // The key is compared as a whole with a 24-bit value, so its top byte has to be 0
                // for a match to be possible.
                MapPixels<3, 2>(a, [d, key](uint32_t v) { return PackKeyedRgb(d, v, v == key); });
            } else {
                MapPixels<3, 4>(a, [d, key](uint32_t v) { return PackKeyedRgb(d, v, v == key); });
            }
            return true;
        case Named::RGB565:
            if (d == Named::R5G5B5A1) {
                MapPixels<2, 2>(a, [key555](uint32_t v) {
                    // The comparison ignores the lowest green bit, because the destination cannot
                    // hold it. With the key 0x00FF00, pixels 0x07E0 and 0x07C0 both match.
                    const bool match = Rgb565To1555(v) == key555;
                    // Red and the upper five green bits keep their positions, blue moves up by
                    // one, and bit 0 becomes the alpha bit.
                    return (v & 0xFFC0) | ((v & 0x1F) << 1) | (match ? 0 : 1u);
                });
                return true;
            }
            if (d == Named::A1R5G5B5) {
                MapPixels<2, 2>(a, [key555](uint32_t v) {
                    const uint32_t c = Rgb565To1555(v);
                    return c | (c == key555 ? 0 : 0x8000u);
                });
                return true;
            }
            if (d == Named::ARGB8 || d == Named::ABGR8) {
                // The destination has room for the sixth green bit, so the match is made on the
                // full 565 value, more exactly than in the two 16-bit cases above.
                MapPixels<2, 4>(a, [d, key565](uint32_t v) { return PackKeyedRgb(d, Rgb565To888(v), v == key565); });
                return true;
            }
            return false;
        case Named::X1R5G5B5:
            if (d == Named::R5G5B5A1) {
                MapPixels<2, 2>(a, [key555](uint32_t v) {
                    // Bit 15 is unused in the source and may be set or not. Masking it keeps it
                    // out of the comparison and, after the shift, out of the result.
                    const uint32_t c = v & 0x7FFF;
                    return (c << 1) | (c == key555 ? 0 : 1u);
                });
                return true;
            }
            if (d == Named::A1R5G5B5) {
                MapPixels<2, 2>(a, [key555](uint32_t v) {
                    const uint32_t c = v & 0x7FFF;
                    return c | (c == key555 ? 0 : 0x8000u);
                });
                return true;
            }
            if (d == Named::ARGB8 || d == Named::ABGR8) {
                MapPixels<2, 4>(a, [d, key555](uint32_t v) { return PackKeyedRgb(d, X1555To888(v), v == key555); });
                return true;
            }
            return false;
        case Named::XRGB8:
            // ARGB8 is not missing from this case: it shares its colour masks with XRGB8, so the
            // key-to-alpha step for one layout has already dealt with it.
            if (d == Named::ABGR8) {
                MapPixels<4, 4>(a, [key](uint32_t v) {
                    const uint32_t c = SwapRedBlue(v & 0xFFFFFF);
                    return c | ((v & 0xFFFFFF) == key ? 0 : 0xFF000000u);
                });
                return true;
            }
            return false;
        default: return false;
    }
}

// ---- Identical packed formats (case 8)

void MirrorCopy(const Area& a, int bpp) {
    for (int y = 0; y < a.height; ++y) {
        const uint8_t* s = a.src + y * a.srcPitch;
        // Writing starts at the last pixel of the row and moves left while reading moves right.
        // With 4 pixels of 2 bytes the first target is byte 6. Whole pixels are copied, so the
        // bytes inside a pixel keep their order.
        uint8_t* d = a.dst + y * a.dstPitch + static_cast<ptrdiff_t>(a.width - 1) * bpp;
        for (int x = 0; x < a.width; ++x, s += bpp, d -= bpp) CopyBytes(d, s, static_cast<size_t>(bpp));
    }
}

template <int B>
void CopySkippingKey(const Area& a, uint32_t key) {
    for (int y = 0; y < a.height; ++y) {
        const uint8_t* s = a.src + y * a.srcPitch;
        uint8_t* d = a.dst + y * a.dstPitch;
        for (int x = 0; x < a.width; ++x) {
            const uint32_t v = LoadPixel<B>(s + x * B);
            // A skipped pixel leaves the destination as it was, which is what draws a cut-out over
            // an existing picture. The comparison covers the whole stored value, including bits
            // that belong to no colour.
            if (v != key) StorePixel<B>(d + x * B, v);
        }
    }
}

// Shifting 1u by 32 is undefined, so a full-width value is returned before the mask is built. With
// 16 bits, 0x12345678 becomes 0x5678.
uint32_t CutToBits(uint32_t value, int bits) { return bits >= 32 ? value : value & ((1u << bits) - 1); }

// ---- General path

struct ChannelLayout {
    uint32_t mask[4];  // red, green, blue, alpha
    int shift[4];
    int bits[4];
};

ChannelLayout LayoutOf(const ColorFormatRecord& f) {
    ChannelLayout l;
    // The wide record's own masks are not used. One consequence is that a wide format counts as
    // having alpha even with fewer than four channels. The integer branch of the general path
    // builds its pixel in this same order, so the two must be changed together.
    if (IsWideChannels(f)) {
        // Float and 16-bit-channel formats take part as ARGB8.
        const uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
        const int shifts[4] = {16, 8, 0, 24};
        for (int k = 0; k < 4; ++k) {
            l.mask[k] = masks[k];
            l.shift[k] = shifts[k];
            l.bits[k] = 8;
        }
        return l;
    }
    l.mask[0] = f.RedMask;
    l.mask[1] = f.GreenMask;
    l.mask[2] = f.BlueMask;
    l.mask[3] = f.AlphaMask;
    l.shift[0] = f.RedShift;
    l.shift[1] = f.GreenShift;
    l.shift[2] = f.BlueShift;
    l.shift[3] = f.AlphaShift;
    l.bits[0] = f.RedBits;
    l.bits[1] = f.GreenBits;
    l.bits[2] = f.BlueBits;
    l.bits[3] = f.AlphaBits;
    return l;
}

// Width conversion of one channel value from `from` to `to` bits; narrowing
// drops low bits, widening keeps a full channel full.
inline uint32_t ConvertWidth(uint32_t v, int from, int to, uint32_t sourceMaskShifted) {
    // A mask of 0 means the source lacks the channel. Its field is already 0, and going on would
    // divide by zero when widening.
    if (sourceMaskShifted == 0) return v;
    const int d = from - to;
    if (d > 0) return d >= 32 ? 0 : v >> d;
    if (d < 0) {
        const int up = -d;
        // Adds to the plain shift the share of the missing low bits that the value earns. From 5
        // to 8 bits, 31 gives 248 + 31 * 7 / 31 = 255, and 16 gives 128 + 112 / 31 = 131. The
        // arithmetic is in 64 bits because a channel may be up to 32 bits wide.
        const uint64_t wide = (static_cast<uint64_t>(v) << up) +
                              static_cast<uint64_t>(v) * ((uint64_t{1} << up) - 1) / sourceMaskShifted;
        return static_cast<uint32_t>(wide);
    }
    return v;
}

// An 8-bit pixel is returned as the colour of its palette entry, so the caller's masks split a
// colour and not an index. Sizes without a case read as 0.
inline uint32_t LoadPacked(const uint8_t* p, int colorBits, const ColorFormatRecord& f) {
    switch (colorBits) {
        case 8: return PaletteEntryValue(f.Palette[*p]);
        case 16: return LoadU16(p);
        case 24: return LoadU24(p);
        case 32: return LoadU32(p);
        default: return 0;
    }
}

inline uint32_t FloatToUnit(float v, uint32_t full) {
    // Values above 1 become full, and zero, negative values and NaN become 0, since NaN fails both
    // comparisons. Between them the result is cut, not rounded: 0.5 with a full value of 255 gives
    // 127. Converting an unclamped float to an unsigned integer could be undefined.
    if (v > 1.0f) return full;
    if (v > 0.0f) return static_cast<uint32_t>(v * static_cast<float>(full));
    return 0;
}

// Reads a float or 16-bit-channel source pixel as four floats (16-bit
// channels as raw 0..65535 values in `raw`).
inline void ReadWidePixel(const uint8_t* p, const ColorFormatRecord& f, float* out, uint32_t* raw) {
    for (int k = 0; k < 4; ++k) {
        // Missing channels read as 1.0 or 0xFFFF, so a three-channel pixel comes out opaque. Note
        // that raw is filled for 16-bit integer channels alone, and float sources leave it as the
        // caller set it.
        const bool present = k < f.ChannelCount;
        if (f.IsFloat && f.ChannelBits == 16) {
            const uint16_t h = present ? LoadU16(p + 2 * k) : 0;
            out[k] = !present ? 1.0f : (h == 0 ? 0.0f : HalfToFloat(h));
        } else if (f.IsFloat) {
            out[k] = present ? LoadF32(p + 4 * k) : 1.0f;
        } else {
            raw[k] = present ? LoadU16(p + 2 * k) : 0xFFFF;
            out[k] = static_cast<float>(raw[k]) / 65535.0f;
        }
    }
}

struct GeneralRequest {
    const ColorFormatRecord* src;
    const ColorFormatRecord* dst;
    const ColorFormatRecord* alpha;  // null unless the alpha plane is used
    // Points at the alpha pixel belonging to the rectangle's top-left corner, not at the start of
    // the plane, so rows are counted from 0 as in Area.
    const uint8_t* alphaRow0;
    ptrdiff_t alphaPitch;
    int mirror;
    int keyToAlpha;
    uint32_t keyColour;
    int ditherMode;
    int clearColour;
    int redAsAlpha;
    int skipKeyed;
};

// Takes the pixels one at a time in a fixed order: load, skip by key, split into channels, choose
// alpha, convert widths, dither, clear, pack. A wide destination has a separate branch that works
// on floats and 16-bit values. The caller has already settled options that exclude each other.
DX_NO_COVERAGE void GeneralPath(const Area& a, const GeneralRequest& q) {
    const ColorFormatRecord& sf = *q.src;
    const ColorFormatRecord& df = *q.dst;
    const bool wideSrc = IsWideChannels(sf);
    const bool wideDst = IsWideChannels(df);
    const int sbpp = sf.BytesPerPixel;
    const int dbpp = df.BytesPerPixel;
    const ChannelLayout sl = LayoutOf(sf);
    const ChannelLayout dl = LayoutOf(df);
    const bool srcHasAlpha = sl.mask[3] != 0;
    const bool dstHasAlpha = dl.mask[3] != 0;
    const bool wideMode = wideSrc || wideDst;
    // With float or 16-bit-channel formats the key options and the alpha
    // plane play no part.
    const bool keyToAlpha = q.keyToAlpha && !wideMode;
    const bool skipKeyed = q.skipKeyed && !wideMode;
    const bool usePlane = q.alpha != nullptr && !wideMode;

    uint32_t sMaskShifted[4];
    // The full value of each source channel, for example 0x7E0 >> 5 = 63. It is the divisor when a
    // field is scaled, and 0 marks a channel the source lacks.
    for (int k = 0; k < 4; ++k) sMaskShifted[k] = sl.mask[k] >> sl.shift[k];
    const uint32_t fullAlpha = dl.mask[3] >> dl.shift[3];
    // Green is compared as well as red because RGB565 and X1R5G5B5 agree in red and differ in
    // green. An alpha plane brings its own width, so it can require conversion even between
    // formats of equal colour widths.
    const bool convertWidths = sl.bits[0] != dl.bits[0] || sl.bits[1] != dl.bits[1] ||
                               (usePlane && q.alpha->RedBits != dl.bits[3]);

    // Key for skipKeyed, cut to the source width and masked by its channels.
    const uint32_t srcChannelMasks = sl.mask[0] | sl.mask[1] | sl.mask[2] | sl.mask[3];
    uint32_t skipKey = q.keyColour;
    if (sf.ColorBits == 8) skipKey &= 0xFF;
    else if (sf.ColorBits == 16) skipKey &= 0xFFFF & srcChannelMasks;
    else if (sf.ColorBits == 24) skipKey &= 0xFFFFFF & srcChannelMasks;
    else skipKey &= srcChannelMasks;

    // Key channels in the source format, for keyToAlpha.
    uint32_t keyChannel[3] = {0, 0, 0};
    if (keyToAlpha) {
        const int kr = static_cast<int>((q.keyColour >> 16) & 255);
        const int kg = static_cast<int>((q.keyColour >> 8) & 255);
        const int kb = static_cast<int>(q.keyColour & 255);
        // The key is packed into the source format and split again, so it loses precision just as
        // the pixels did. Comparing field by field later keeps alpha and unused bits out of the
        // match.
        uint32_t packed = PackColorByFormat(&sf, kr, kg, kb, 255);
        // For a palette, packing yields an index, while the pixels are compared as colours, so the
        // index is turned back into the colour of its entry.
        if (sf.ColorBits == 8) packed = PaletteEntryValue(sf.Palette[packed & 255]);
        for (int k = 0; k < 3; ++k) keyChannel[k] = (packed & sl.mask[k]) >> sl.shift[k];
    }

    // Narrowing per channel for dithering: bits dropped and their mask.
    int drop[3];
    // From 8-bit channels to RGB565 this gives 3, 2 and 3. Zero or a negative number means nothing
    // is lost in that channel, and dithering passes it by.
    for (int k = 0; k < 3; ++k) drop[k] = sl.mask[k] != 0 ? sl.bits[k] - dl.bits[k] : 0;
    // The numbers 0 to 15, once each, spread so that neighbouring thresholds lie far apart. A flat
    // area then breaks up into a fine pattern and not into visible blocks.
    static constexpr int kMatrix[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    // Set up once before the first row and not reset between rows, so the remainder at the end of
    // a row carries on into the next.
    uint32_t carry[3] = {0, 0, 0};
    const bool dither = convertWidths && q.ditherMode != 0;

    for (int y = 0; y < a.height; ++y) {
        const uint8_t* srow = a.src + y * a.srcPitch;
        uint8_t* drow = a.dst + y * a.dstPitch;
        const uint8_t* arow = usePlane ? q.alphaRow0 + y * q.alphaPitch : nullptr;
        for (int x = 0; x < a.width; ++x) {
            const uint8_t* sp = srow + static_cast<ptrdiff_t>(x) * sbpp;
            // Mirroring changes the target column alone. The source, the alpha plane and the
            // dither pattern are still read by x, so a pixel keeps its own alpha value.
            const int dx = q.mirror ? a.width - 1 - x : x;
            uint8_t* dp = drow + static_cast<ptrdiff_t>(dx) * dbpp;

            if (wideDst) {
                float c[4];
                uint32_t raw[4] = {0, 0, 0, 0};
                // Tells whether raw holds the pixel in 16 bits. It stays false for float sources,
                // whose 16-bit output has to be computed from the float. Otherwise the integers
                // are used directly, so 16-bit values pass unchanged.
                bool rawValid = false;
                if (wideSrc) {
                    ReadWidePixel(sp, sf, c, raw);
                    rawValid = Is16BitChannels(sf);
                } else {
                    const uint32_t v = LoadPacked(sp, sf.ColorBits, sf);
                    for (int k = 0; k < 4; ++k) {
                        const uint32_t field = (v & sl.mask[k]) >> sl.shift[k];
                        // A field is scaled by its full value, so a 5-bit 31 becomes 1.0 and, in
                        // raw, 65535, while 16 becomes 16 * 65535 / 31 = 33824. Channels the
                        // source lacks count as full.
                        c[k] = sl.mask[k] == 0 ? 1.0f
                                               : static_cast<float>(field) / static_cast<float>(sMaskShifted[k]);
                        raw[k] = sl.mask[k] == 0 ? 0xFFFF
                                                 : static_cast<uint32_t>(uint64_t{field} * 65535 / sMaskShifted[k]);
                    }
                    rawValid = true;
                }
                // Red has to be taken as alpha before the colour is cleared. In the other order
                // alpha would be 0 everywhere.
                if (q.redAsAlpha) {
                    c[3] = c[0];
                    raw[3] = raw[0];
                }
                if (q.clearColour) {
                    c[0] = c[1] = c[2] = 0.0f;
                    raw[0] = raw[1] = raw[2] = 0;
                }
                // Alpha sits at index 3, so a destination with fewer than four channels gets none.
                const int count = df.ChannelCount < 4 ? df.ChannelCount : 4;
                for (int k = 0; k < count; ++k) {
                    if (df.IsFloat && df.ChannelBits == 16) StoreU16(dp + 2 * k, FloatToHalf(c[k]));
                    else if (df.IsFloat) StoreF32(dp + 4 * k, c[k]);
                    else StoreU16(dp + 2 * k, static_cast<uint16_t>(rawValid ? raw[k] : FloatToUnit(c[k], 0xFFFF)));
                }
                continue;
            }

            // Integer destination.
            uint32_t v;
            if (wideSrc) {
                float c[4];
                uint32_t raw[4] = {0, 0, 0, 0};
                ReadWidePixel(sp, sf, c, raw);
                uint32_t ch[4];
                // Brings the wide pixel down to the ARGB8 layout that LayoutOf reported for it. A
                // 16-bit channel keeps its high byte, so 0x80FF becomes 0x80.
                for (int k = 0; k < 4; ++k) ch[k] = Is16BitChannels(sf) ? raw[k] >> 8 : FloatToUnit(c[k], 255);
                v = (ch[3] << 24) | (ch[0] << 16) | (ch[1] << 8) | ch[2];
            } else {
                v = LoadPacked(sp, sf.ColorBits, sf);
                // The skip comes before anything is stored, so the destination pixel survives, and
                // before dithering, so skipped pixels add nothing to the carry.
                if (skipKeyed && (sf.ColorBits == 8 ? v : (v & srcChannelMasks)) == skipKey) continue;
            }
            uint32_t ch[3];
            for (int k = 0; k < 3; ++k) ch[k] = (v & sl.mask[k]) >> sl.shift[k];

            uint32_t alpha;
            // Marks an alpha still in the width of the source or the plane. The key result and
            // fullAlpha are already in the destination's width, and converting them again would
            // spoil them.
            bool alphaConvertible = false;
            int alphaFrom = 0;
            uint32_t alphaSourceMask = 0;
            // The order of these branches is the order of precedence: key, red channel, separate
            // plane, the source's own alpha, and last of all full alpha.
            if (keyToAlpha) {
                alpha = (ch[0] == keyChannel[0] && ch[1] == keyChannel[1] && ch[2] == keyChannel[2]) ? 0 : fullAlpha;
            } else if (q.redAsAlpha) {
                alpha = ch[0];
            } else if (usePlane) {
                const uint8_t* ap = arow + static_cast<ptrdiff_t>(x) * q.alpha->BytesPerPixel;
                const uint32_t av = LoadPacked(ap, q.alpha->ColorBits, *q.alpha);
                // The plane is an ordinary picture whose red channel serves as alpha, so red's
                // mask, shift and width describe it.
                alpha = (av & q.alpha->RedMask) >> q.alpha->RedShift;
                alphaConvertible = true;
                alphaFrom = q.alpha->RedBits;
                alphaSourceMask = q.alpha->RedMask >> q.alpha->RedShift;
            } else if (srcHasAlpha) {
                // With no alpha in the destination the value must be 0, because it is or-ed into
                // the pixel below and could otherwise land on colour bits. fullAlpha is 0 too in
                // that case.
                alpha = dstHasAlpha ? (v & sl.mask[3]) >> sl.shift[3] : 0;
                alphaConvertible = dstHasAlpha;
                alphaFrom = sl.bits[3];
                alphaSourceMask = sMaskShifted[3];
            } else {
                alpha = fullAlpha;
            }

            if (convertWidths) {
                for (int k = 0; k < 3; ++k) ch[k] = ConvertWidth(ch[k], sl.bits[k], dl.bits[k], sMaskShifted[k]);
                if (alphaConvertible) alpha = ConvertWidth(alpha, alphaFrom, dl.bits[3], alphaSourceMask);
            }
            if (dither) {
                for (int k = 0; k < 3; ++k) {
                    const int d = drop[k];
                    if (d <= 0 || d >= 32) continue;
                    const uint32_t droppedMask = (1u << d) - 1;
                    bool bump;
                    if (q.ditherMode == 1) {
                        const uint32_t m = static_cast<uint32_t>(kMatrix[(y & 3) * 4 + (x & 3)]);
                        // The matrix value is scaled to the dropped bits and moved to the field's
                        // position. With 3 dropped bits and a matrix value of 8 the threshold is 8
                        // * 8 / 16 = 4, so remainders of 5, 6 and 7 round up. A remainder of 0 is
                        // not raised at all.
                        const uint64_t threshold = (((uint64_t{1} << d) * m) / 16) << sl.shift[k];
                        bump = threshold < (v & (static_cast<uint64_t>(droppedMask) << sl.shift[k]));
                    } else {
                        // Gathers the dropped bits from pixel to pixel and pays them out once they
                        // amount to a whole step. With 3 dropped bits and a constant remainder of
                        // 5, the sums are 5, then 10, which bumps and leaves 2, then 7, then 12,
                        // which bumps and leaves 4.
                        carry[k] += (v >> sl.shift[k]) & droppedMask;
                        bump = carry[k] > droppedMask;
                        carry[k] &= droppedMask;
                    }
                    if (bump) {
                        const uint32_t limit = dl.mask[k] >> dl.shift[k];
                        // The limit is the full channel value. Without it 31 + 1 in a 5-bit field
                        // would run over into the neighbouring channel.
                        ch[k] = ch[k] + 1 > limit ? limit : ch[k] + 1;
                    }
                }
            }
            // Clearing comes after dithering, which could otherwise raise the black channels
            // again, and after alpha has been taken from red.
            if (q.clearColour) ch[0] = ch[1] = ch[2] = 0;
            const uint32_t out = (alpha << dl.shift[3]) | (ch[2] << dl.shift[2]) | (ch[1] << dl.shift[1]) |
                                 (ch[0] << dl.shift[0]);
            switch (df.ColorBits) {
                case 8: *dp = static_cast<uint8_t>(out); break;
                // Bits that belong to no channel are stored as ones, here and for 32 bits.
                case 16: StoreU16(dp, static_cast<uint16_t>(out | df.UnusedMask)); break;
                case 24: StoreU24(dp, out); break;
                case 32: StoreU32(dp, out | df.UnusedMask); break;
                default: break;
            }
        }
    }
}

// Equal float flag, channel size and channel count mean the bytes have the same meaning on both
// sides, so rows can be copied without passing through floats.
bool SameWideLayout(const ColorFormatRecord& s, const ColorFormatRecord& d) {
    return s.IsFloat == d.IsFloat && s.ChannelBits == d.ChannelBits && s.ChannelCount == d.ChannelCount &&
           s.BytesPerPixel == d.BytesPerPixel;
}

}  // namespace

// Works through numbered steps, and the first that fits does the job and returns. Their order
// matters, since later steps rely on the cases taken out before them. The result is 0 when done,
// the highest index for a plain index copy, and -1 on refusal, which is decided before a
// destination byte is written.
int ConvertPixelsBetweenFormats(void* dstPixels, int dstPitch, const ColorFormatRecord* dstFormat,
                                const void* srcPixels, int srcPitch, const ColorFormatRecord* srcFormat,
                                const void* alphaPixels, int alphaPitch, const ColorFormatRecord* alphaFormat,
                                int dstX, int dstY, const Platform::RECT* srcRect, int mirror, int keyToAlpha,
                                uint32_t keyColour, int ditherMode, int clearColour, int redAsAlpha, int skipKeyed,
                                int remapPalette) {
    const ColorFormatRecord& sf = *srcFormat;
    const ColorFormatRecord& df = *dstFormat;
    // The spans in 64 bits: corners at the int range's ends are farther
    // apart than an int holds, and no image is that wide.
    const int64_t wideWidth = int64_t{srcRect->right} - srcRect->left;
    const int64_t wideHeight = int64_t{srcRect->bottom} - srcRect->top;
    if (wideWidth <= 0 || wideHeight <= 0 || !InIntRange(wideWidth) || !InIntRange(wideHeight)) return -1;
    const int width = static_cast<int>(wideWidth);
    const int height = static_cast<int>(wideHeight);
    // A plane needs both its pixels and its format. If one is missing, both are dropped, so
    // testing either pointer is enough from here on.
    if (alphaPixels == nullptr || alphaFormat == nullptr) {
        alphaPixels = nullptr;
        alphaFormat = nullptr;
    }
    if (!IsConsistent(sf) || !IsConsistent(df) || (alphaFormat != nullptr && !IsConsistent(*alphaFormat))) return -1;

    const bool anyFloat = sf.IsFloat != 0 || df.IsFloat != 0;
    // LayoutOf is asked rather than the record's mask, so that float and 16-bit-channel formats
    // are judged by the ARGB8 layout the general path gives them.
    const bool srcHasAlpha = LayoutOf(sf).mask[3] != 0;
    const bool dstHasAlpha = LayoutOf(df).mask[3] != 0;
    const bool alphaNeeded = dstHasAlpha && (alphaPixels != nullptr || srcHasAlpha);
    // The source's own alpha outranks the plane: with an ARGB8 source the plane is not read.
    const bool useAlphaPlane = dstHasAlpha && alphaPixels != nullptr && !srcHasAlpha;
    // Keying produces alpha, so it is pointless without alpha in the destination and gives way to
    // a source alpha, a plane or the red channel. Later steps may thus take a set keyToAlpha to
    // mean that no other alpha exists.
    if (alphaNeeded || !dstHasAlpha || redAsAlpha) keyToAlpha = 0;
    // Mirroring wins over skipping the key colour, so the steps below do not meet the two
    // together.
    if (mirror) skipKeyed = 0;

    const uint8_t* src = static_cast<const uint8_t*>(srcPixels);
    uint8_t* dst = static_cast<uint8_t*>(dstPixels);
    Area area;
    area.src = src + static_cast<ptrdiff_t>(srcRect->top) * srcPitch +
               static_cast<ptrdiff_t>(srcRect->left) * sf.BytesPerPixel;
    area.srcPitch = srcPitch;
    area.dst = dst + static_cast<ptrdiff_t>(dstY) * dstPitch + static_cast<ptrdiff_t>(dstX) * df.BytesPerPixel;
    area.dstPitch = dstPitch;
    area.width = width;
    area.height = height;

    GeneralRequest q{&sf, &df, nullptr, nullptr, alphaPitch, mirror, keyToAlpha, keyColour,
                     ditherMode, clearColour, redAsAlpha, skipKeyed};
    if (useAlphaPlane) {
        q.alpha = alphaFormat;
        // The plane is addressed with the source rectangle's own coordinates, so it must cover the
        // same positions as the source image.
        q.alphaRow0 = static_cast<const uint8_t*>(alphaPixels) + static_cast<ptrdiff_t>(srcRect->top) * alphaPitch +
                      static_cast<ptrdiff_t>(srcRect->left) * alphaFormat->BytesPerPixel;
    }

    // 2, 3: 16-bit channels or floats on either side.
    if (Is16BitChannels(sf) || Is16BitChannels(df) || anyFloat) {
        if (!keyToAlpha && !useAlphaPlane && !clearColour && !redAsAlpha && SameWideLayout(sf, df)) {
            CopyRows(area, sf.BytesPerPixel);
        } else {
            GeneralPath(area, q);
        }
        return 0;
    }

    // 4: 4-bit destination, two indices a byte.
    if (df.ColorBits == 4) {
        // An odd column would begin in the middle of a byte and require merging with the pixel
        // already there, so it is refused.
        if (sf.ColorBits != 8 || (dstX & 1) != 0) return -1;
        for (int y = 0; y < height; ++y) {
            const uint8_t* s = area.src + y * area.srcPitch;
            // Computed anew from the destination's start, because the prepared area address counts
            // whole bytes per pixel and two pixels share a byte here.
            uint8_t* d = dst + static_cast<ptrdiff_t>(dstY + y) * dstPitch + dstX / 2;
            int x = 0;
            // The left pixel goes into the low half: indices 3 and 10 give 0xA3. Indices have to
            // be below 16, as a larger left one would spill into its neighbour.
            for (; x + 1 < width; x += 2) *d++ = static_cast<uint8_t>(s[x] | (s[x + 1] << 4));
            // With an odd width the last byte is written whole, so its upper half, the pixel to
            // the right of the area, becomes 0.
            if (x < width) *d = s[x];
        }
        return 0;
    }

    // 5: palette to palette with another palette, remapped by colour.
    if (remapPalette && sf.ColorBits == 8 && df.ColorBits == 8 && !mirror &&
        CompareBytes(sf.Palette, df.Palette, sizeof(sf.Palette)) != 0) {
        uint32_t lut[256];
        for (int i = 0; i < 256; ++i) {
            const ColorPaletteEntry& e = sf.Palette[i];
            // The colour lookup is done once per palette entry, 256 times in all, and the pixels
            // then need just a table read.
            lut[i] = PackColorByFormat(&df, e.Red, e.Green, e.Blue, 0);
        }
        MapIndices<1>(area, lut);
        return 0;
    }

    // 6: direct colours into a palette, nearest entry by the raw channel values.
    if (df.ColorBits == 8 && sf.ColorBits != 8 && !redAsAlpha && !mirror) {
        if (sf.ColorBits != 16 && sf.ColorBits != 24 && sf.ColorBits != 32) return 0;
        const ChannelLayout sl = LayoutOf(sf);
        for (int y = 0; y < height; ++y) {
            const uint8_t* s = area.src + y * area.srcPitch;
            uint8_t* d = area.dst + y * area.dstPitch;
            uint32_t lastValue = 0;
            uint8_t lastIndex = 0;
            for (int x = 0; x < width; ++x) {
                const uint32_t v = LoadPacked(s + x * sf.BytesPerPixel, sf.ColorBits, sf);
                // Runs of equal pixels reuse the previous lookup. The first pixel of a row is
                // looked up regardless, because the starting value 0 could equal a real pixel that
                // has not been looked up yet.
                if (x == 0 || v != lastValue) {
                    int c[4];
                    for (int k = 0; k < 4; ++k) c[k] = static_cast<int>((v & sl.mask[k]) >> sl.shift[k]);
                    lastIndex = static_cast<uint8_t>(PackColorByFormat(&df, c[0], c[1], c[2], c[3]));
                    lastValue = v;
                }
                d[x] = lastIndex;
            }
        }
        return 0;
    }

    // 7: index copy; the result is the highest index copied.
    if (df.ColorBits == 8 && !clearColour && !skipKeyed && !redAsAlpha && !mirror) {
        if (sf.ColorBits != 8) return -1;
        // For indices 3, 7 and 2 the result is 7. The palette itself is not copied, so the indices
        // keep their meaning only if the destination's palette fits them.
        int highest = 0;
        for (int y = 0; y < height; ++y) {
            const uint8_t* s = area.src + y * area.srcPitch;
            CopyBytes(area.dst + y * area.dstPitch, s, static_cast<size_t>(width));
            for (int x = 0; x < width; ++x)
                if (s[x] > highest) highest = s[x];
        }
        return highest;
    }

    // 8: the same packed format.
    if (!keyToAlpha && !useAlphaPlane && !clearColour && !redAsAlpha && sf.ChannelCount == 0 &&
        df.ChannelCount == 0 && sf.ColorBits == df.ColorBits && sf.RedMask == df.RedMask &&
        sf.GreenMask == df.GreenMask && sf.BlueMask == df.BlueMask && sf.AlphaMask == df.AlphaMask) {
        // A whole number from 1 to 4, since 4-bit destinations have returned above. Palette images
        // come here too when they are mirrored or copied with a key.
        const int bpp = sf.ColorBits / 8;
        if (mirror) {
            MirrorCopy(area, bpp);
        } else if (skipKeyed) {
            // In this step the key is a raw pixel value in the image's own format, for a palette
            // image an index, and not 0x00RRGGBB. It is cut to the pixel size so that surplus high
            // bits cannot prevent a match.
            const uint32_t key = CutToBits(keyColour, sf.ColorBits);
            switch (bpp) {
                case 1: CopySkippingKey<1>(area, key); break;
                case 2: CopySkippingKey<2>(area, key); break;
                case 3: CopySkippingKey<3>(area, key); break;
                default: CopySkippingKey<4>(area, key); break;
            }
        } else {
            CopyRows(area, bpp);
        }
        return 0;
    }

    // 9: skip the key colour, XRGB8 into ARGB8.
    if (skipKeyed) {
        if (!clearColour && !useAlphaPlane && !alphaNeeded && !redAsAlpha && !keyToAlpha && !mirror &&
            Classify(sf) == Named::XRGB8 && Classify(df) == Named::ARGB8) {
            const uint32_t key = keyColour;
            for (int y = 0; y < height; ++y) {
                const uint8_t* s = area.src + y * area.srcPitch;
                uint8_t* d = area.dst + y * area.dstPitch;
                for (int x = 0; x < width; ++x) {
                    const uint32_t v = LoadU32(s + 4 * x);
                    // The source's unused byte stays out of the comparison, and written pixels
                    // become opaque. Key pixels leave the destination unchanged, alpha included.
                    if ((v & 0xFFFFFF) != key) StoreU32(d + 4 * x, v | 0xFF000000u);
                }
            }
        } else {
            GeneralPath(area, q);
        }
        return 0;
    }

    // 10: key to alpha within one layout.
    if (dstHasAlpha && keyToAlpha && !clearColour && !redAsAlpha && sf.ColorBits == df.ColorBits &&
        sf.RedMask == df.RedMask && sf.GreenMask == df.GreenMask && sf.BlueMask == df.BlueMask) {
        const uint32_t k = PackColorByFormat(&df, static_cast<int>((keyColour >> 16) & 255),
                                             static_cast<int>((keyColour >> 8) & 255),
                                             static_cast<int>(keyColour & 255), 255);
        // The bits outside the three colours. Or-ing them into a 32-bit pixel makes its unused
        // byte irrelevant: 0x0000FF00 becomes 0xFF00FF00, which equals green packed with full
        // alpha.
        const uint32_t notRgb = ~(df.RedMask | df.GreenMask | df.BlueMask);
        const uint32_t alphaMask = df.AlphaMask;
        const int bpp = df.ColorBits / 8;
        for (int y = 0; y < height; ++y) {
            const uint8_t* s = area.src + y * area.srcPitch;
            uint8_t* drow = area.dst + y * area.dstPitch;
            for (int x = 0; x < width; ++x) {
                const uint8_t* sp = s + x * bpp;
                uint8_t* dp = drow + static_cast<ptrdiff_t>(mirror ? width - 1 - x : x) * bpp;
                uint32_t v;
                bool match;
                switch (bpp) {
                    case 1: v = *sp; match = v == k; break;
                    case 2: v = LoadU16(sp); match = v == k; break;
                    case 3: v = LoadU24(sp); match = v == k; break;
                    default: v = LoadU32(sp); match = (v | notRgb) == k; break;
                }
                // Just the alpha bits change. A key pixel keeps its colour with alpha 0, and the
                // others get full alpha in place of whatever the source's unused bits held.
                const uint32_t out = match ? v & ~alphaMask : v | alphaMask;
                switch (bpp) {
                    case 1: *dp = static_cast<uint8_t>(out); break;
                    case 2: StoreU16(dp, static_cast<uint16_t>(out)); break;
                    case 3: StoreU24(dp, out); break;
                    default: StoreU32(dp, out); break;
                }
            }
        }
        return 0;
    }

    // 11: options only the general path knows.
    if (ditherMode || clearColour || redAsAlpha || mirror || alphaPixels != nullptr) {
        GeneralPath(area, q);
        return 0;
    }

    // 12, 13: the dedicated pairs.
    const bool done = keyToAlpha ? KeyedPair(area, sf, df, keyColour) : PlainPair(area, sf, df);
    // A pair without a loop of its own has left the destination untouched, so the general path can
    // do the whole rectangle with the same request.
    if (!done) GeneralPath(area, q);
    return 0;
}

}  // namespace VoDov
