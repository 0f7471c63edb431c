// Shared by the 1:1 and the stretched blit: the per-call arguments of the
// pixel loops and the checks and choices made before the first pixel.
// Internal to the software renderer's blits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Source/Library/Main/DxMemImgDrawCore.h"

namespace VoDov::MemImgDrawCore {

// Rules that differ between kernels; each kernel names its own.
struct BasicPolicy {
    // Mode 0, no tint, no blend image, transparent flag clear: an alpha source
    // is copied whole, alpha included.
    static constexpr bool CopyAlphaWhole = true;
    // Alpha-0 pixels are skipped also with the transparent flag clear.
    static constexpr bool SkipAlphaZero = false;
    // Mode 3 at parameter 0 still draws palette sources (a zero subtract,
    // which sets the guard bits).
    static constexpr bool PaletteSubtractAtZero = true;
};
struct ExtendPolicy {
    static constexpr bool CopyAlphaWhole = false;
    static constexpr bool SkipAlphaZero = false;
    static constexpr bool PaletteSubtractAtZero = true;
};

// Everything a loop needs, fixed before the first pixel.
struct BlitArgs {
    DrawState State;
    uint8_t* Dest;  // first destination pixel
    ptrdiff_t DestPitch;
    const uint8_t* Source;  // first source pixel (stretched: of the first row and column shown)
    ptrdiff_t SourcePitch;  // stretched: signed row step
    const uint8_t* Blend;   // blend-image byte of that pixel, or null
    ptrdiff_t BlendPitch;   // stretched: signed row step
    int Width;              // destination pixels per row
    int Height;             // destination rows
    const uint8_t* Runs;    // transparent-run codes (run path)
    // Stretched blit only.
    int64_t RatioX, RatioY;  // destination pixels per source pixel, 16.16
    int64_t ErrorX0, ErrorY0;
    int ColumnStep;  // +1 or -1
};

using LoopFn = void (*)(const BlitArgs&);

constexpr int SourceBytes(int colorType, int kind) {
    return kind == SourcePalette ? 1 : (kind == SourceAlpha ? 4 : (colorType == 1 ? 4 : 2));
}

template <class Policy, int ColorType, int Kind, int Mode, bool Blend, bool Tint, bool Trans>
constexpr bool AlphaWeightsAll() {
    return Kind == SourceAlpha && !Trans && !(Policy::CopyAlphaWhole && Mode == 0 && !Blend && !Tint);
}

constexpr int kKinds = 3;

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

// Checks the images and the draw state and picks the loop; false when the call
// draws nothing. Clip receives the clip rectangle within the destination.
bool ChooseLoop(const MEMIMG* dest, const MEMIMG* source, int transFlag, const MEMIMG* blendImage,
                bool paletteSubtractAtZero, Choice* c);

// Index = ((((colorType x 3 + kind) x 7 + mode) x 2 + blend) x 2 + tint) x 2 + trans.
inline size_t LoopIndex(const Choice& c) {
    return ((((static_cast<size_t>(c.ColorType) * kKinds + c.Kind) * 7 + c.ModeIndex) * 2 + c.Blend) * 2 + c.Tint) * 2 +
           c.Trans;
}

}  // namespace VoDov::MemImgDrawCore
