// 1:1 image blit of the software renderer.
#include "Source/Library/Main/DxMemImgDrawBlit.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDraw.h"
#include "Source/Library/Main/DxNoCoverage.h"

namespace VoDov {

namespace MemImgDrawCore {

// Draws a whole image unscaled onto another under the renderer's global clip, blend and brightness
// state. MemImg_DrawBasic first has ChooseLoop check both images and reduce that state to a
// Choice, then clips the target rectangle and packs pointers and pitches into a BlitArgs. The
// Choice becomes an index into one of two tables of template instantiations: loops that test pixel
// by pixel, or loops that follow the source's transparent-run table. The loops do not clip, so the
// rectangle must be cut before the pointers are formed.
bool ChooseLoop(const MEMIMG* dest, const MEMIMG* source, int transFlag, const MEMIMG* blendImage,
                bool paletteSubtractAtZero, Choice* c) {
    if (dest == nullptr || source == nullptr || dest->Base == nullptr || source->Base == nullptr) return false;
    const MemImgBase* sb = source->Base;
    const MemImgBase* db = dest->Base;
    // No loop converts between colour types, so both images must share one, and the destination
    // can have neither palette nor alpha.
    if (sb->ColorType != db->ColorType || db->UsePalette || db->UseAlpha) return false;
    if (sb->ColorType != 0 && sb->ColorType != 1) return false;
    if (source->Width <= 0 || source->Height <= 0) return false;
    c->ColorType = sb->ColorType;
    // The palette is tested first, so a palette source counts as one even when UseAlpha is set.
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
    // Mode 1 at 255 becomes mode 0 before the index is taken, which lets it reach the whole-row
    // branches; mode 1 has none.
    if (mode == 1 && p == 255) mode = 0;
    // At parameter 0 these modes draw nothing, with one exception: mode 3 goes on for a palette
    // source if the caller's policy asks for it. The other modes pass this test even at 0.
    if (p == 0 && (mode == 1 || mode == 2 || (mode == 3 && !(paletteSubtractAtZero && c->Kind == SourcePalette))))
        return false;
    c->ModeIndex = BlendModeIndex(mode);
    // The index later selects a table entry without another range check, so a negative one must
    // stop here.
    if (c->ModeIndex < 0) return false;
    c->Blend = blendImage != nullptr;
    c->Tint = !IsDrawBrightWhite();
    // The caller's flag alone is not enough: without UseTransColor on the source's base, the draw
    // runs as if the flag were clear.
    c->Trans = transFlag != 0 && sb->UseTransColor != 0;

    // The clip rectangle bounds every write; keep it inside the destination.
    c->Clip = MemImgClipRect;
    const Platform::RECT bounds{0, 0, dest->Width, dest->Height};
    ClipRectByRect(&c->Clip, &bounds);
    // While the global clip rectangle is still all zero, this is false and nothing is drawn.
    return c->Clip.right > c->Clip.left && c->Clip.bottom > c->Clip.top;
}

}  // namespace MemImgDrawCore

using namespace MemImgDrawCore;

namespace {

// ---- 1:1, pixel by pixel

template <int ColorType, int Kind, int Mode, bool Blend, bool Tint, bool Trans>
DX_NO_COVERAGE void BasicPixelLoop(const BlitArgs& a) {
    constexpr int sb = SourceBytes(ColorType, Kind);
    constexpr int db = Layout<ColorType>::PixelBytes;
    // True for an alpha source drawn without Trans, except in mode 0 with neither blend image nor
    // tint, where BasicPolicy has the pixel copied with its alpha.
    constexpr bool alphaAll = AlphaWeightsAll<BasicPolicy, ColorType, Kind, Mode, Blend, Tint, Trans>();
    uint8_t* drow = a.Dest;
    const uint8_t* srow = a.Source;
    const uint8_t* brow = a.Blend;
    if constexpr (ColorType == 1 && Kind == SourceAlpha && (Mode == 0 || Mode == 2 || Mode == 3 || Mode == 4) &&
                  !Blend && !Tint && Trans) {
        // The common sprite draw: whole rows at a time.
        const SpriteRowFn row = SpriteRow(Mode);
        for (int y = 0; y < a.Height; ++y, drow += a.DestPitch, srow += a.SourcePitch)
            row(drow, srow, a.Width, a.State);
        return;
    }
    // Trans is not part of the condition because PlainRow receives it and supplies a row function
    // for either case.
    if constexpr (ColorType == 1 && Kind == SourcePlain && (Mode == 2 || Mode == 3) && !Blend && !Tint) {
        // Fog and light overlays: whole rows added or taken away.
        const SpriteRowFn row = PlainRow(Mode, Trans);
        for (int y = 0; y < a.Height; ++y, drow += a.DestPitch, srow += a.SourcePitch)
            row(drow, srow, a.Width, a.State);
        return;
    }
    if constexpr (ColorType == 1 && Kind == SourcePlain && Mode == 0 && !Blend && !Tint) {
        // Tiles and keyed sprites: a copy of whole rows, with or without the
        // pixels of the transparent colour.
        if constexpr (Trans) {
            const SpriteRowFn row = PlainRow(0, true);
            for (int y = 0; y < a.Height; ++y, drow += a.DestPitch, srow += a.SourcePitch)
                row(drow, srow, a.Width, a.State);
        } else {
            // The length is the clipped width, not the pitch, so destination pixels beside the
            // rectangle keep their values.
            for (int y = 0; y < a.Height; ++y, drow += a.DestPitch, srow += a.SourcePitch)
                std::memcpy(drow, srow, static_cast<size_t>(a.Width) * 4);
        }
        return;
    }
    for (int y = 0; y < a.Height; ++y) {
        uint8_t* dp = drow;
        const uint8_t* sp = srow;
        const uint8_t* bp = brow;
        for (int x = 0; x < a.Width; ++x) {
            const int cls = ClassifyPixel<ColorType, Kind, Trans, alphaAll, BasicPolicy::SkipAlphaZero>(sp, a.State);
            DrawClassified<ColorType, Mode, Kind, Blend, Tint>(cls, dp, sp, bp, a.State);
            dp += db;
            sp += sb;
            // Without a blend image the pointer is null, so the step is compiled out.
            if constexpr (Blend) ++bp;
        }
        drow += a.DestPitch;
        srow += a.SourcePitch;
        if constexpr (Blend) brow += a.BlendPitch;
    }
}

// ---- 1:1 over the transparent-run table

template <int ColorType, int Kind, int Mode, bool Blend, bool Tint>
DX_NO_COVERAGE void BasicRunLoop(const BlitArgs& a) {
    constexpr int sb = SourceBytes(ColorType, Kind);
    constexpr int db = Layout<ColorType>::PixelBytes;
    // The code pointer is never reset or stepped by a row size: each row's end code is consumed by
    // the inner loop, which leaves the pointer at the next row's first code.
    const uint8_t* code = a.Runs;
    uint8_t* drow = a.Dest;
    const uint8_t* srow = a.Source;
    const uint8_t* brow = a.Blend;
    // Plain 32-bit sources added or taken away: each opaque run in one go.
    constexpr bool plainRows = ColorType == 1 && Kind == SourcePlain && (Mode == 2 || Mode == 3) && !Blend && !Tint;
    // Transparent runs are skipped below, so the row function is asked for without a transparency
    // test.
    const SpriteRowFn row = plainRows ? PlainRow(Mode, false) : nullptr;
    for (int y = 0; y < a.Height; ++y) {
        int x = 0;
        for (uint8_t c = *code++; (c & 0xC0) != MEMIMG_RUN_END; c = *code++) {
            // A run never reaches past the row, whatever the codes say.
            int count = (c & 0x3F) + 1;
            // Code 0x45 is an opaque run of 5 + 1 = 6 pixels; at x = 97 in a row of 100 it is cut
            // to 3.
            if (count > a.Width - x) count = a.Width - x;
            uint8_t* dp = drow + static_cast<ptrdiff_t>(x) * db;
            const uint8_t* sp = srow + static_cast<ptrdiff_t>(x) * sb;
            const uint8_t* bp = Blend ? brow + x : nullptr;
            // The position moves on before the transparent test, as skipped runs take up columns
            // too.
            x += count;
            if ((c & 0xC0) == MEMIMG_RUN_TRANSPARENT) continue;
            if constexpr (plainRows) {
                row(dp, sp, count, a.State);
                continue;
            }
            // A plain if, so both branches compile for every kind; the last template argument
            // below therefore falls back to false for sources without alpha.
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

// ---- Loop tables: one instantiation per combination, picked by index.

// Index = ((((colorType x 3 + kind) x 7 + mode) x 2 + blend) x 2 + tint) x 2 + trans.
template <size_t I>
constexpr LoopFn BasicPixelEntry() {
    // Undoes LoopIndex: 168 = 3 x 7 x 8 and 56 = 7 x 8. Index 281 gives colour type 1, kind 2,
    // mode index 0, no blend, no tint, Trans set.
    return &BasicPixelLoop<static_cast<int>(I / 168), static_cast<int>(I / 56 % 3), kBlendModes[I / 8 % 7],
                           (I / 4 % 2) != 0, (I / 2 % 2) != 0, (I % 2) != 0>;
}
// Index = (((colorType x 3 + kind) x 7 + mode) x 2 + blend) x 2 + tint.
template <size_t I>
constexpr LoopFn BasicRunEntry() {
    // Trans has no digit here because the run path is taken only when it is set, so the divisors
    // are half those of the pixel table.
    return &BasicRunLoop<static_cast<int>(I / 84), static_cast<int>(I / 28 % 3), kBlendModes[I / 4 % 7],
                         (I / 2 % 2) != 0, (I % 2) != 0>;
}

template <size_t... I>
constexpr std::array<LoopFn, sizeof...(I)> MakeBasicPixelTable(std::index_sequence<I...>) {
    return {BasicPixelEntry<I>()...};
}
template <size_t... I>
constexpr std::array<LoopFn, sizeof...(I)> MakeBasicRunTable(std::index_sequence<I...>) {
    return {BasicRunEntry<I>()...};
}

// 2 x 3 x 7 x 8 = 336 loops. A further kind or mode changes this size, LoopIndex and the divisors
// in both entry functions together.
constexpr auto kBasicPixelLoops = MakeBasicPixelTable(std::make_index_sequence<2 * kKinds * 7 * 8>());
constexpr auto kBasicRunLoops = MakeBasicRunTable(std::make_index_sequence<2 * kKinds * 7 * 4>());

}  // namespace

void MemImg_DrawBasic(MEMIMG* destination, const MEMIMG* source, int x, int y, int transFlag,
                      const MEMIMG* blendImage) {
    Choice c;
    // Must come first: it rejects null images before they are dereferenced, and the Choice is
    // filled in only on success.
    if (!ChooseLoop(destination, source, transFlag, blendImage, BasicPolicy::PaletteSubtractAtZero, &c)) return;
    const MemImgBase* sb = source->Base;
    // Summed in 64 bits because the int sums below could overflow; x = 2147483600 with width 100
    // draws nothing.
    if (static_cast<int64_t>(x) + source->Width > INT32_MAX || static_cast<int64_t>(y) + source->Height > INT32_MAX)
        return;
    Platform::RECT r{x, y, x + source->Width, y + source->Height};
    ClipRectByRect(&r, &c.Clip);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    // Columns and rows cut off at the left and top. With x = -10, width 64 and a clip starting at
    // 0, ox is 10 and w is 54.
    const int ox = r.left - x;
    const int oy = r.top - y;
    const int sbytes = SourceBytes(c.ColorType, c.Kind);
    const int dbytes = c.ColorType == 1 ? 4 : 2;

    // Zeroed, so Blend and Runs stay null unless set below.
    BlitArgs a{};
    SetUpDrawState(&a.State, sb);
    // The start comes from the view but the pitch from its shared base, so a sub-view steps by the
    // full image's rows.
    a.Dest = destination->Pixels + static_cast<ptrdiff_t>(r.top) * destination->Base->Pitch +
             static_cast<ptrdiff_t>(r.left) * dbytes;
    a.DestPitch = destination->Base->Pitch;
    a.Source = source->Pixels + static_cast<ptrdiff_t>(oy) * sb->Pitch + static_cast<ptrdiff_t>(ox) * sbytes;
    a.SourcePitch = sb->Pitch;
    // The weights follow the source offset, not the destination position, at one byte per pixel.
    if (blendImage != nullptr) {
        a.Blend = blendImage->Pixels + static_cast<ptrdiff_t>(oy) * blendImage->Base->Pitch + ox;
        a.BlendPitch = blendImage->Base->Pitch;
    }
    a.Width = w;
    a.Height = h;

    // The run codes start at the base image's first pixel and cover full rows, so a clipped draw
    // or a smaller sub-view must use the pixel loops. So does a nonzero flag other than 1.
    const bool runPath = transFlag == 1 && c.Trans && sb->RunTableValid && sb->RunTable != nullptr &&
                         w == source->Width && h == source->Height && source->Width == sb->Width &&
                         source->Height == sb->Height;
    if (runPath) {
        a.Runs = sb->RunTable;
        // Halving drops the lowest digit, Trans: pixel index 281 becomes run index 140.
        kBasicRunLoops[LoopIndex(c) / 2](a);
    } else {
        kBasicPixelLoops[LoopIndex(c)](a);
    }
}

}  // namespace VoDov
