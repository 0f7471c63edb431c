// Solid-colour kernels of the software renderer: the colour preparation shared
// by every solid-colour kernel, and the filled box.
#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDraw.h"
#include "Source/Library/Main/DxMemImgDrawCore.h"
#include "Source/Library/Main/DxNoCoverage.h"

namespace VoDov {

namespace MemImgDrawCore {

int PrepareSolid(SolidState* st, int colorType, uint32_t colour, SolidTint tintRule) {
    if (colorType != 0 && colorType != 1) return -1;
    int mode = MemImgBlendMode;
    const uint32_t p = static_cast<uint32_t>(MemImgBlendParam) & 0xFF;
    // At 255 the 32-bit lerp would stop short (0 towards 255 gives 254), so the colour is stored
    // outright. Mode 0 also writes the colour's top byte, where mode 1 keeps the destination's.
    if (mode == 1 && p == 255) mode = 0;
    if (BlendModeIndex(mode) < 0) return -1;
    // With weight 0 these modes have nothing to add to the destination, so the call ends early.
    if (p == 0 && (mode == 1 || mode == 2 || mode == 3)) return -1;

    // A 16-bit colour is one R5G6B5 word; its red field indexes a 256-entry row.
    if (colorType == 0) colour &= 0xFFFF;
    const int* shift = colorType == 1 ? Layout<1>::Shift : Layout<0>::Shift;
    const uint32_t* max = colorType == 1 ? Layout<1>::Max : Layout<0>::Max;
    const uint32_t bright[3] = {(MemImgDrawBright >> 16) & 0xFF, (MemImgDrawBright >> 8) & 0xFF,
                                MemImgDrawBright & 0xFF};
    // White has to bypass the shift rule, or an untinted colour would come out darker.
    const bool tint = !IsDrawBrightWhite();
    // The top byte of a 32-bit colour is neither tinted nor scaled; it only reaches the
    // destination in mode 0.
    uint32_t prepared = colorType == 1 ? colour & 0xFF000000u : 0;
    uint32_t term = 0;
    for (int i = 0; i < 3; ++i) {
        uint32_t c = (colour >> shift[i]) & max[i];
        // The shift rule is not a division by 255: 255 under 255 gives 254.
        if (tintRule == SolidTint::ScaleTable) c = ScaleTable[bright[i]][c];
        else if (tint) c = c * bright[i] >> 8;
        // SolidPixel reads C in modes 1, 4, 10 and 11, Colour in mode 0 and Term in modes 2 and 3.
        // All are filled here whatever the mode.
        st->C[i] = c;
        prepared |= c << shift[i];
        // The parameter is applied once here, after the tint, so add and subtract need no multiply
        // per pixel.
        term |= static_cast<uint32_t>(ScaleTable[p][c]) << shift[i];
    }
    st->Colour = prepared;
    st->Term = term;
    st->Param = p;
    // Moved to the middle of the row, so that differences from -255 to 255 can index it directly.
    st->SignedRow = SignedScaleTable[p] + 255;
    // This can differ from MemImgBlendMode, so callers pick their loop by the returned mode.
    return mode;
}

}  // namespace MemImgDrawCore

using namespace MemImgDrawCore;

namespace {

// Dest is the first pixel of the box after clipping and Pitch is in bytes; the loops do no bounds
// tests of their own.
struct BoxArgs {
    SolidState State;
    uint8_t* Dest;
    ptrdiff_t Pitch;
    int Width;
    int Height;
};

using BoxFn = void (*)(const BoxArgs&);

#if defined(__SSE2__)
// Four 32-bit pixels at a time for the modes that screen tones and flashes
// use: the same integer rules as SolidPixel, lane by lane. The blend keeps
// alpha and takes d x (256 - p) + c x p per colour byte in 16-bit lanes: the
// sum stays below 65,536, so the wrapping multiply is exact.
template <int Mode>
constexpr bool VectorFill = Mode == 1 || Mode == 2 || Mode == 3;

// Returns how many pixels it filled, a multiple of 4, and leaves the rest to the caller: a width
// of 7 gives 4 and leaves 3 to SolidPixel.
template <int Mode>
DX_NO_COVERAGE int FillRow4(uint8_t* dp, int width, const SolidState& st) {
    const __m128i term = _mm_set1_epi32(static_cast<int>(st.Term));
    const int p = static_cast<int>(st.Param);
    // 16-bit lanes B, G, R, A of two pixels.
    const __m128i keep = _mm_set_epi16(256, short(256 - p), short(256 - p), short(256 - p), 256, short(256 - p),
                                       short(256 - p), short(256 - p));
    // The product reaches 255 x 255 = 65025, past a signed short; the cast keeps its 16 bits,
    // which the lanes below treat as unsigned.
    const auto cp = [&](int i) { return static_cast<short>(st.C[i] * static_cast<uint32_t>(p)); };
    // The arguments run from the highest lane down, so red, C[0], lands above green and blue.
    // Alpha gets 0 here and the weight 256, which returns it unchanged.
    const __m128i add = _mm_set_epi16(0, cp(0), cp(1), cp(2), 0, cp(0), cp(1), cp(2));
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 4 <= width; x += 4, dp += 16) {
        // Unaligned load and store, as a box can start at any pixel.
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp));
        __m128i r;
        if constexpr (Mode == 2) {
            // PackedAdd on four pixels. Blue 200 + 100 = 300 sets bit 8, the guard bit; guard
            // minus guard >> 8 is then 0xFF, which fills blue to 255.
            const __m128i x32 = _mm_add_epi32(_mm_and_si128(term, _mm_set1_epi32(0x00FEFEFF)),
                                              _mm_and_si128(d, _mm_set1_epi32(0x00FEFEFF)));
            const __m128i c = _mm_and_si128(x32, _mm_set1_epi32(0x01010100));
            r = _mm_or_si128(_mm_or_si128(_mm_sub_epi32(c, _mm_srli_epi32(c, 8)), x32),
                             _mm_and_si128(_mm_or_si128(term, d), _mm_set1_epi32(0x00010100)));
        } else if constexpr (Mode == 3) {
            // PackedSub on four pixels: the guard bit set above each channel survives only without
            // a borrow. Blue 80 - 50 keeps it and gives 30; 50 - 80 uses it up, so the mask is 0
            // and so is blue.
            const __m128i x32 = _mm_sub_epi32(_mm_or_si128(d, _mm_set1_epi32(0x01010100)),
                                              _mm_and_si128(term, _mm_set1_epi32(static_cast<int>(0xFEFEFEFFu))));
            const __m128i c = _mm_and_si128(x32, _mm_set1_epi32(0x01010100));
            r = _mm_and_si128(_mm_sub_epi32(c, _mm_srli_epi32(c, 8)), x32);
        } else {
            const __m128i lo = _mm_unpacklo_epi8(d, zero), hi = _mm_unpackhi_epi8(d, zero);
            // The shift must be the unsigned one: d = 100, c = 200, p = 128 sums to 38400,
            // negative as a signed lane, and gives 150.
            const __m128i l = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(lo, keep), add), 8);
            const __m128i h = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(hi, keep), add), 8);
            // Each lane is at most 255 after the shift, so the saturating pack changes nothing.
            r = _mm_packus_epi16(l, h);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), r);
    }
    return x;
}
#else
template <int Mode>
constexpr bool VectorFill = false;
template <int Mode>
int FillRow4(uint8_t*, int, const SolidState&) {
    return 0;
}
#endif

template <int ColorType, int Mode>
DX_NO_COVERAGE void FillBoxLoop(const BoxArgs& a) {
    constexpr int db = Layout<ColorType>::PixelBytes;
    uint8_t* row = a.Dest;
    for (int y = 0; y < a.Height; ++y, row += a.Pitch) {
        uint8_t* dp = row;
        int x = 0;
        if constexpr (ColorType == 1 && VectorFill<Mode>) {
            // FillRow4 advances only its own copy of dp, so the pointer is moved here before the
            // scalar loop takes up at x.
            x = FillRow4<Mode>(dp, a.Width, a.State);
            dp += static_cast<ptrdiff_t>(x) * db;
        }
        for (; x < a.Width; ++x, dp += db) SolidPixel<ColorType, Mode>(dp, a.State);
    }
}

// Index = colour type x 7 + mode index.
template <size_t... I>
constexpr std::array<BoxFn, sizeof...(I)> MakeBoxTable(std::index_sequence<I...>) {
    // Index 12, for example, is colour type 1 and kBlendModes[5], mode 10.
    return {&FillBoxLoop<static_cast<int>(I / 7), kBlendModes[I % 7]>...};
}
constexpr auto kFillBoxLoops = MakeBoxTable(std::make_index_sequence<14>());

}  // namespace

void MemImg_DrawFillBox(MEMIMG* destination, const Platform::RECT* rect, uint32_t colour) {
    if (destination == nullptr || destination->Base == nullptr) return;
    const MemImgBase* base = destination->Base;
    // The solid kernels write bare 2-byte or 4-byte pixels, with no palette index or separate
    // alpha byte.
    if (base->UsePalette == 1 || base->UseAlpha == 1) return;
    // No rectangle means the whole image. Corners may come in either order; right and bottom are
    // exclusive.
    Platform::RECT r = rect == nullptr
                           ? Platform::RECT{0, 0, destination->Width, destination->Height}
                           : Platform::RECT{std::min(rect->left, rect->right), std::min(rect->top, rect->bottom),
                                            std::max(rect->left, rect->right), std::max(rect->top, rect->bottom)};
    // Every write stays inside the destination, whatever the clip rectangle holds.
    Platform::RECT clip = MemImgClipRect;
    const Platform::RECT bounds{0, 0, destination->Width, destination->Height};
    ClipRectByRect(&clip, &bounds);
    ClipRectByRect(&r, &clip);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    const int colorType = base->ColorType;
    if (colorType != 0 && colorType != 1) return;
    // The loops step by a pixel size fixed by the colour type, so an image with another size would
    // be written at the wrong places.
    if (base->Format == nullptr || base->Format->BytesPerPixel != (colorType == 1 ? 4 : 2)) return;
    BoxArgs a{};
    const int mode = PrepareSolid(&a.State, colorType, colour);
    // A negative mode has no table entry and must not reach the index below.
    if (mode < 0) return;
    const int db = colorType == 1 ? 4 : 2;
    a.Dest = destination->Pixels + static_cast<ptrdiff_t>(r.top) * base->Pitch + static_cast<ptrdiff_t>(r.left) * db;
    a.Pitch = base->Pitch;
    a.Width = w;
    a.Height = h;
    kFillBoxLoops[static_cast<size_t>(colorType) * 7 + BlendModeIndex(mode)](a);
}

}  // namespace VoDov
