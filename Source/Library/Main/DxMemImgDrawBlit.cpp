// 1:1 and stretched image blits of the software renderer.
#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDraw.h"
#include "Source/Library/Main/DxMemImgDrawCore.h"

namespace VoDov {

using namespace MemImgDrawCore;

namespace {

// Rules in which the blits differ from each other.
struct BasicPolicy {
    // Mode 0, no tint, no blend image, transparent flag clear: an alpha source
    // is copied whole, alpha included.
    static constexpr bool CopyAlphaWhole = true;
};
struct ExtendPolicy {
    static constexpr bool CopyAlphaWhole = false;
};

// Everything a loop needs, fixed before the first pixel.
struct BlitArgs {
    DrawState State;
    uint8_t* Dest;            // first destination pixel
    ptrdiff_t DestPitch;
    const uint8_t* Source;    // first source pixel (stretched: of the first row and column shown)
    ptrdiff_t SourcePitch;    // stretched: signed row step
    const uint8_t* Blend;     // blend-image byte of that pixel, or null
    ptrdiff_t BlendPitch;     // stretched: signed row step
    int Width;                // destination pixels per row
    int Height;               // destination rows
    const uint8_t* Runs;      // transparent-run codes (run path)
    // Stretched blit only.
    int64_t RatioX, RatioY;   // destination pixels per source pixel, 16.16
    int64_t ErrorX0, ErrorY0;
    int ColumnStep;           // +1 or -1
};

using LoopFn = void (*)(const BlitArgs&);

constexpr int SourceBytes(int colorType, int kind) {
    return kind == SourcePalette ? 1 : (kind == SourceAlpha ? 4 : (colorType == 1 ? 4 : 2));
}

template <class Policy, int ColorType, int Kind, int Mode, bool Blend, bool Tint, bool Trans>
constexpr bool AlphaWeightsAll() {
    return Kind == SourceAlpha && !Trans && !(Policy::CopyAlphaWhole && Mode == 0 && !Blend && !Tint);
}

// ---- 1:1, pixel by pixel

template <int ColorType, int Kind, int Mode, bool Blend, bool Tint, bool Trans>
void BasicPixelLoop(const BlitArgs& a) {
    constexpr int sb = SourceBytes(ColorType, Kind);
    constexpr int db = Layout<ColorType>::PixelBytes;
    constexpr bool alphaAll = AlphaWeightsAll<BasicPolicy, ColorType, Kind, Mode, Blend, Tint, Trans>();
    uint8_t* drow = a.Dest;
    const uint8_t* srow = a.Source;
    const uint8_t* brow = a.Blend;
    if constexpr (ColorType == 1 && Kind == SourceAlpha && Mode == 0 && !Blend && !Tint && Trans) {
        // The common sprite draw: whole rows at a time.
        for (int y = 0; y < a.Height; ++y, drow += a.DestPitch, srow += a.SourcePitch)
            AlphaOverRow32(drow, srow, a.Width);
        return;
    }
    for (int y = 0; y < a.Height; ++y) {
        uint8_t* dp = drow;
        const uint8_t* sp = srow;
        const uint8_t* bp = brow;
        for (int x = 0; x < a.Width; ++x) {
            const int cls = ClassifyPixel<ColorType, Kind, Trans, alphaAll>(sp, a.State);
            DrawClassified<ColorType, Mode, Kind, Blend, Tint>(cls, dp, sp, bp, a.State);
            dp += db;
            sp += sb;
            if constexpr (Blend) ++bp;
        }
        drow += a.DestPitch;
        srow += a.SourcePitch;
        if constexpr (Blend) brow += a.BlendPitch;
    }
}

// ---- 1:1 over the transparent-run table

template <int ColorType, int Kind, int Mode, bool Blend, bool Tint>
void BasicRunLoop(const BlitArgs& a) {
    constexpr int sb = SourceBytes(ColorType, Kind);
    constexpr int db = Layout<ColorType>::PixelBytes;
    const uint8_t* code = a.Runs;
    uint8_t* drow = a.Dest;
    const uint8_t* srow = a.Source;
    const uint8_t* brow = a.Blend;
    for (int y = 0; y < a.Height; ++y) {
        int x = 0;
        for (uint8_t c = *code++; (c & 0xC0) != MEMIMG_RUN_END; c = *code++) {
            // A run never reaches past the row, whatever the codes say.
            int count = (c & 0x3F) + 1;
            if (count > a.Width - x) count = a.Width - x;
            uint8_t* dp = drow + static_cast<ptrdiff_t>(x) * db;
            const uint8_t* sp = srow + static_cast<ptrdiff_t>(x) * sb;
            const uint8_t* bp = Blend ? brow + x : nullptr;
            x += count;
            if ((c & 0xC0) == MEMIMG_RUN_TRANSPARENT) continue;
            if (Kind == SourceAlpha && (c & 0xC0) == MEMIMG_RUN_TRANSLUCENT) {
                for (int i = 0; i < count; ++i, dp += db, sp += sb, bp += Blend ? 1 : 0)
                    BlendPixel<ColorType, Mode, Kind, Blend, Tint, Kind == SourceAlpha>(dp, sp, bp, a.State);
            } else {
                for (int i = 0; i < count; ++i, dp += db, sp += sb, bp += Blend ? 1 : 0)
                    BlendPixel<ColorType, Mode, Kind, Blend, Tint, false>(dp, sp, bp, a.State);
            }
        }
        drow += a.DestPitch;
        srow += a.SourcePitch;
        if constexpr (Blend) brow += a.BlendPitch;
    }
}

// ---- Stretched

template <int ColorType, int Kind, int Mode, bool Blend, bool Tint, bool Trans>
void ExtendLoop(const BlitArgs& a) {
    constexpr int sb = SourceBytes(ColorType, Kind);
    constexpr int db = Layout<ColorType>::PixelBytes;
    constexpr bool alphaAll = AlphaWeightsAll<ExtendPolicy, ColorType, Kind, Mode, Blend, Tint, Trans>();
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
            const int cls = ClassifyPixel<ColorType, Kind, Trans, alphaAll>(sp, a.State);
            do {
                DrawClassified<ColorType, Mode, Kind, Blend, Tint>(cls, dp, sp, bp, a.State);
                dp += db;
                if (--count == 0) goto rowDone;
                e -= 65536;
            } while (e > 0);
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

// ---- Loop tables: one instantiation per combination, picked by index.

constexpr int kKinds = 3;

// Index = ((((colorType x 3 + kind) x 7 + mode) x 2 + blend) x 2 + tint) x 2 + trans.
template <size_t I>
constexpr LoopFn BasicPixelEntry() {
    return &BasicPixelLoop<static_cast<int>(I / 168), static_cast<int>(I / 56 % 3), kBlendModes[I / 8 % 7],
                           (I / 4 % 2) != 0, (I / 2 % 2) != 0, (I % 2) != 0>;
}
template <size_t I>
constexpr LoopFn ExtendEntry() {
    return &ExtendLoop<static_cast<int>(I / 168), static_cast<int>(I / 56 % 3), kBlendModes[I / 8 % 7],
                       (I / 4 % 2) != 0, (I / 2 % 2) != 0, (I % 2) != 0>;
}
// Index = (((colorType x 3 + kind) x 7 + mode) x 2 + blend) x 2 + tint.
template <size_t I>
constexpr LoopFn BasicRunEntry() {
    return &BasicRunLoop<static_cast<int>(I / 84), static_cast<int>(I / 28 % 3), kBlendModes[I / 4 % 7],
                         (I / 2 % 2) != 0, (I % 2) != 0>;
}

template <size_t... I>
constexpr std::array<LoopFn, sizeof...(I)> MakeBasicPixelTable(std::index_sequence<I...>) {
    return {BasicPixelEntry<I>()...};
}
template <size_t... I>
constexpr std::array<LoopFn, sizeof...(I)> MakeExtendTable(std::index_sequence<I...>) {
    return {ExtendEntry<I>()...};
}
template <size_t... I>
constexpr std::array<LoopFn, sizeof...(I)> MakeBasicRunTable(std::index_sequence<I...>) {
    return {BasicRunEntry<I>()...};
}

constexpr auto kBasicPixelLoops = MakeBasicPixelTable(std::make_index_sequence<2 * kKinds * 7 * 8>());
constexpr auto kBasicRunLoops = MakeBasicRunTable(std::make_index_sequence<2 * kKinds * 7 * 4>());
constexpr auto kExtendLoops = MakeExtendTable(std::make_index_sequence<2 * kKinds * 7 * 8>());

// The checks and choices both blits make before the first pixel.
struct Choice {
    int ColorType;
    int Kind;
    int ModeIndex;
    bool Blend;
    bool Tint;
    bool Trans;
    Platform::RECT Clip;  // the renderer's clip rectangle within the destination
};

bool ChooseLoop(const MEMIMG* dest, const MEMIMG* source, int transFlag, const MEMIMG* blendImage, Choice* c) {
    if (dest == nullptr || source == nullptr || dest->Base == nullptr || source->Base == nullptr) return false;
    const MemImgBase* sb = source->Base;
    const MemImgBase* db = dest->Base;
    if (sb->ColorType != db->ColorType || db->UsePalette || db->UseAlpha) return false;
    if (sb->ColorType != 0 && sb->ColorType != 1) return false;
    if (source->Width <= 0 || source->Height <= 0) return false;
    c->ColorType = sb->ColorType;
    c->Kind = sb->UsePalette ? SourcePalette : (sb->UseAlpha ? SourceAlpha : SourcePlain);
    // The loops step by the fixed pixel sizes of these layouts.
    if (db->Format == nullptr || db->Format->BytesPerPixel != (c->ColorType == 1 ? 4 : 2)) return false;
    if (sb->Format == nullptr || sb->Format->BytesPerPixel != SourceBytes(c->ColorType, c->Kind)) return false;
    if (c->Kind == SourcePalette && sb->Palette32 == nullptr) return false;
    // A blend image smaller than the source would be read past its end.
    if (blendImage != nullptr &&
        (blendImage->Base == nullptr || blendImage->Width < source->Width || blendImage->Height < source->Height))
        return false;

    int mode = MemImgBlendMode;
    const int p = MemImgBlendParam;
    if (mode == 1 && p == 255) mode = 0;
    if (p == 0 && (mode == 1 || mode == 2 || (mode == 3 && c->Kind != SourcePalette))) return false;
    c->ModeIndex = BlendModeIndex(mode);
    if (c->ModeIndex < 0) return false;
    c->Blend = blendImage != nullptr;
    c->Tint = !IsDrawBrightWhite();
    c->Trans = transFlag != 0 && sb->UseTransColor != 0;

    // The clip rectangle bounds every write; keep it inside the destination.
    c->Clip = MemImgClipRect;
    const Platform::RECT bounds{0, 0, dest->Width, dest->Height};
    ClipRectByRect(&c->Clip, &bounds);
    return c->Clip.right > c->Clip.left && c->Clip.bottom > c->Clip.top;
}

size_t LoopIndex(const Choice& c) {
    return ((((static_cast<size_t>(c.ColorType) * kKinds + c.Kind) * 7 + c.ModeIndex) * 2 + c.Blend) * 2 + c.Tint) *
               2 +
           c.Trans;
}

}  // namespace

void MemImg_DrawBasic(MEMIMG* destination, const MEMIMG* source, int x, int y, int transFlag,
                      const MEMIMG* blendImage) {
    Choice c;
    if (!ChooseLoop(destination, source, transFlag, blendImage, &c)) return;
    const MemImgBase* sb = source->Base;
    if (static_cast<int64_t>(x) + source->Width > INT32_MAX || static_cast<int64_t>(y) + source->Height > INT32_MAX)
        return;
    Platform::RECT r{x, y, x + source->Width, y + source->Height};
    ClipRectByRect(&r, &c.Clip);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    const int ox = r.left - x;
    const int oy = r.top - y;
    const int sbytes = SourceBytes(c.ColorType, c.Kind);
    const int dbytes = c.ColorType == 1 ? 4 : 2;

    BlitArgs a{};
    SetUpDrawState(&a.State, sb);
    a.Dest = destination->Pixels + static_cast<ptrdiff_t>(r.top) * destination->Base->Pitch +
             static_cast<ptrdiff_t>(r.left) * dbytes;
    a.DestPitch = destination->Base->Pitch;
    a.Source = source->Pixels + static_cast<ptrdiff_t>(oy) * sb->Pitch + static_cast<ptrdiff_t>(ox) * sbytes;
    a.SourcePitch = sb->Pitch;
    if (blendImage != nullptr) {
        a.Blend = blendImage->Pixels + static_cast<ptrdiff_t>(oy) * blendImage->Base->Pitch + ox;
        a.BlendPitch = blendImage->Base->Pitch;
    }
    a.Width = w;
    a.Height = h;

    const bool runPath = transFlag == 1 && c.Trans && sb->RunTableValid && sb->RunTable != nullptr &&
                         w == source->Width && h == source->Height && source->Width == sb->Width &&
                         source->Height == sb->Height;
    if (runPath) {
        a.Runs = sb->RunTable;
        kBasicRunLoops[LoopIndex(c) / 2](a);
    } else {
        kBasicPixelLoops[LoopIndex(c)](a);
    }
}

void MemImg_DrawExtend(MEMIMG* destination, const MEMIMG* source, const Platform::RECT* rect, int transFlag,
                       const MEMIMG* blendImage) {
    if (rect == nullptr || source == nullptr || source->Base == nullptr) return;
    if (source->Base->UseTransColor == 0) transFlag = 0;
    const int64_t left = std::min(rect->left, rect->right), right = std::max(rect->left, rect->right);
    const int64_t top = std::min(rect->top, rect->bottom), bottom = std::max(rect->top, rect->bottom);
    const bool mirrorX = rect->left > rect->right;
    const bool mirrorY = rect->top > rect->bottom;
    const int64_t dw = right - left;
    const int64_t dh = bottom - top;
    if (dw == 0 || dh == 0) return;
    if (dw == source->Width && dh == source->Height && !mirrorX && !mirrorY) {
        MemImg_DrawBasic(destination, source, static_cast<int>(left), static_cast<int>(top), transFlag, blendImage);
        return;
    }
    Choice c;
    if (!ChooseLoop(destination, source, transFlag, blendImage, &c)) return;
    const MemImgBase* sb = source->Base;

    // 64-bit set-up: at large zooms the 16.16 products pass 2^31.
    const int64_t rx = dw * 65536 / source->Width;
    const int64_t ry = dh * 65536 / source->Height;
    if (rx == 0 || ry == 0) return;
    // Destination pixels beyond these would sample past the source (only a
    // source wider than 65536 pixels can get there).
    const int64_t reachX = (static_cast<int64_t>(source->Width) * rx + 65535) / 65536;
    const int64_t reachY = (static_cast<int64_t>(source->Height) * ry + 65535) / 65536;
    Platform::RECT r{static_cast<Platform::LONG>(left), static_cast<Platform::LONG>(top),
                     static_cast<Platform::LONG>(std::min(right, left + reachX)),
                     static_cast<Platform::LONG>(std::min(bottom, top + reachY))};
    ClipRectByRect(&r, &c.Clip);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    const int64_t kx = (r.left - left) * 65536 / rx, remX = (r.left - left) * 65536 % rx;
    const int64_t ky = (r.top - top) * 65536 / ry, remY = (r.top - top) * 65536 % ry;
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
    a.SourcePitch = mirrorY ? -static_cast<ptrdiff_t>(sb->Pitch) : sb->Pitch;
    if (blendImage != nullptr) {
        const ptrdiff_t bp = blendImage->Base->Pitch;
        a.Blend = blendImage->Pixels + row * bp + column;
        a.BlendPitch = mirrorY ? -bp : bp;
    }
    a.Width = w;
    a.Height = h;
    a.RatioX = rx;
    a.RatioY = ry;
    a.ErrorX0 = rx - remX;
    a.ErrorY0 = ry - remY;
    a.ColumnStep = mirrorX ? -1 : 1;
    kExtendLoops[LoopIndex(c)](a);
}

}  // namespace VoDov
