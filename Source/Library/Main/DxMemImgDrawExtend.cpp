// Stretched and mirrored image blit of the software renderer.
#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDraw.h"
#include "Source/Library/Main/DxMemImgDrawBlit.h"
#include "Source/Library/Main/DxNoCoverage.h"

namespace VoDov {

using namespace MemImgDrawCore;

namespace {

// ---- Stretched

template <int ColorType, int Kind, int Mode, bool Blend, bool Tint, bool Trans>
DX_NO_COVERAGE void ExtendLoop(const BlitArgs& a) {
    constexpr int sb = SourceBytes(ColorType, Kind);
    constexpr int db = Layout<ColorType>::PixelBytes;
    constexpr bool alphaAll = AlphaWeightsAll<ExtendPolicy, ColorType, Kind, Mode, Blend, Tint, Trans>();
    // ColumnStep is -1 for a mirrored draw, so the source and the blend image are then walked from
    // right to left.
    const ptrdiff_t sstep = static_cast<ptrdiff_t>(a.ColumnStep) * sb;
    const ptrdiff_t bstep = a.ColumnStep;
    uint8_t* drow = a.Dest;
    const uint8_t* srow = a.Source;
    const uint8_t* brow = a.Blend;
    int64_t ey = a.ErrorY0;
    for (int y = 0; y < a.Height; ++y) {
        if (y > 0) {
            // Rows step before they are drawn, so the source pointer never
            // moves past the last row shown.
            ey -= 65536;
            // A loop, not a test, because a shrunk image can skip several source rows between two
            // destination rows; the blend image must move in step with the source.
            while (ey <= 0) {
                ey += a.RatioY;
                srow += a.SourcePitch;
                if constexpr (Blend) brow += a.BlendPitch;
            }
        }
        uint8_t* dp = drow;
        const uint8_t* sp = srow;
        const uint8_t* bp = brow;
        int64_t e = a.ErrorX0;
        int count = a.Width;
        for (;;) {
            // One test serves all destination pixels that show this source pixel, since it depends
            // on the source alone.
            const int cls = ClassifyPixel<ColorType, Kind, Trans, alphaAll, ExtendPolicy::SkipAlphaZero>(sp, a.State);
            do {
                DrawClassified<ColorType, Mode, Kind, Blend, Tint>(cls, dp, sp, bp, a.State);
                dp += db;
                // Leaving here, before the step below, keeps the source pointer on the last pixel
                // shown. Two pixels stretched to three: the ratio is 98304, e goes 98304, 32768,
                // -32768, then steps to 65536, which draws source pixels 0, 0, 1.
                if (--count == 0) goto rowDone;
                e -= 65536;
            } while (e > 0);
            // e is 0 or less on entry, so at least one source pixel is passed. Four pixels shrunk
            // to two have the ratio 32768: e goes from -32768 to 0 to 32768, so pixel 1 is skipped
            // and pixel 2 comes next.
            do {
                e += a.RatioX;
                sp += sstep;
                if constexpr (Blend) bp += bstep;
            } while (e <= 0);
        }
    rowDone:
        drow += a.DestPitch;
    }
}

// ---- Loop table: one instantiation per combination, indexed as LoopIndex.

template <size_t I>
constexpr LoopFn ExtendEntry() {
    // Undoes the index: 237 = 168 + 56 + 8 + 4 + 1 is colour type 1, source kind 1, mode index 1,
    // with blend image, no tint, transparent test on. It must stay the exact inverse of LoopIndex.
    return &ExtendLoop<static_cast<int>(I / 168), static_cast<int>(I / 56 % 3), kBlendModes[I / 8 % 7],
                       (I / 4 % 2) != 0, (I / 2 % 2) != 0, (I % 2) != 0>;
}
template <size_t... I>
constexpr std::array<LoopFn, sizeof...(I)> MakeExtendTable(std::index_sequence<I...>) {
    return {ExtendEntry<I>()...};
}
// The size follows kKinds, but ExtendEntry has the 3 kinds written into its 168, 56 and 3, so both
// change together.
constexpr auto kExtendLoops = MakeExtendTable(std::make_index_sequence<2 * kKinds * 7 * 8>());

}  // namespace

void MemImg_DrawExtend(MEMIMG* destination, const MEMIMG* source, const Platform::RECT* rect, int transFlag,
                       const MEMIMG* blendImage) {
    if (rect == nullptr || source == nullptr || source->Base == nullptr) return;
    if (source->Base->UseTransColor == 0) transFlag = 0;
    const int64_t left = std::min(rect->left, rect->right), right = std::max(rect->left, rect->right);
    const int64_t top = std::min(rect->top, rect->bottom), bottom = std::max(rect->top, rect->bottom);
    // Swapped edges ask for a mirrored image; the sorted edges above then give its place.
    const bool mirrorX = rect->left > rect->right;
    const bool mirrorY = rect->top > rect->bottom;
    const int64_t dw = right - left;
    const int64_t dh = bottom - top;
    if (dw == 0 || dh == 0) return;
    // A mirrored draw of the same size stays here.
    if (dw == source->Width && dh == source->Height && !mirrorX && !mirrorY) {
        MemImg_DrawBasic(destination, source, static_cast<int>(left), static_cast<int>(top), transFlag, blendImage);
        return;
    }
    Choice c;
    if (!ChooseLoop(destination, source, transFlag, blendImage, ExtendPolicy::PaletteSubtractAtZero, &c)) return;
    const MemImgBase* sb = source->Base;

    // 64-bit set-up: at large zooms the 16.16 products pass 2^31.
    const int64_t rx = dw * 65536 / source->Width;
    const int64_t ry = dh * 65536 / source->Height;
    // A ratio of 0 would divide by zero below, and the stepping loops would never end.
    if (rx == 0 || ry == 0) return;
    // Destination pixels beyond these would sample past the source (only a
    // source wider than 65536 pixels can get there).
    const int64_t reachX = (static_cast<int64_t>(source->Width) * rx + 65535) / 65536;
    // Rounding up makes good the fraction the ratio lost: 3 rows drawn 10 high give ry = 218453,
    // and 3 x 218453 is just under 10 x 65536, yet the reach is still 10.
    const int64_t reachY = (static_cast<int64_t>(source->Height) * ry + 65535) / 65536;
    Platform::RECT r{static_cast<Platform::LONG>(left), static_cast<Platform::LONG>(top),
                     static_cast<Platform::LONG>(std::min(right, left + reachX)),
                     static_cast<Platform::LONG>(std::min(bottom, top + reachY))};
    // Clipping comes after the ratios, so it cuts the image without changing its scale.
    ClipRectByRect(&r, &c.Clip);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    // Source columns hidden by the clip, and how far into the next one the draw starts. Two
    // columns drawn 6 wide with 4 pixels clipped: rx = 196608, 262144 / rx gives kx = 1 and remX =
    // 65536.
    const int64_t kx = (r.left - left) * 65536 / rx, remX = (r.left - left) * 65536 % rx;
    const int64_t ky = (r.top - top) * 65536 / ry, remY = (r.top - top) * 65536 % ry;
    // Mirrored, the columns count from the far edge: width 4 and kx = 1 start at column 2.
    const int64_t column = mirrorX ? source->Width - 1 - kx : kx;
    const int64_t row = mirrorY ? source->Height - 1 - ky : ky;
    const int sbytes = SourceBytes(c.ColorType, c.Kind);
    const int dbytes = c.ColorType == 1 ? 4 : 2;

    BlitArgs a{};
    SetUpDrawState(&a.State, sb);
    a.Dest = destination->Pixels + static_cast<ptrdiff_t>(r.top) * destination->Base->Pitch +
             static_cast<ptrdiff_t>(r.left) * dbytes;
    a.DestPitch = destination->Base->Pitch;
    a.Source = source->Pixels + row * sb->Pitch + column * sbytes;
    // The start is already the mirrored row, so a negative pitch walks up from it.
    a.SourcePitch = mirrorY ? -static_cast<ptrdiff_t>(sb->Pitch) : sb->Pitch;
    if (blendImage != nullptr) {
        const ptrdiff_t bp = blendImage->Base->Pitch;
        // The same row and column as in the source, at one byte a pixel.
        a.Blend = blendImage->Pixels + row * bp + column;
        a.BlendPitch = mirrorY ? -bp : bp;
    }
    a.Width = w;
    a.Height = h;
    a.RatioX = rx;
    a.RatioY = ry;
    // What is left of the first column shown. In the example above 196608 - 65536 = 131072, two
    // more pixels of column 1. The remainder is below the ratio, so this is always above 0, as the
    // loop expects.
    a.ErrorX0 = rx - remX;
    a.ErrorY0 = ry - remY;
    a.ColumnStep = mirrorX ? -1 : 1;
    kExtendLoops[LoopIndex(c)](a);
}

}  // namespace VoDov
