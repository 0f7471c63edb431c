// An independent per-channel model of the software renderer's pixel rules,
// written from the rules' per-channel statements in 64-bit arithmetic with
// explicit floors. It shares no code with the kernels.
#pragma once

#include <cstdint>

namespace RenderRef {

enum Kind { Plain = 0, Alpha = 1, Palette = 2 };

struct State {
    int Mode;
    int Param;
    uint32_t Bright;
    const uint8_t* Weights;  // 256 blend-image weights
};

// Whether an image blit draws at all under this state.
bool BlitDraws(const State& s, int kind);
// Whether a solid-colour kernel draws at all.
bool SolidDraws(const State& s);

struct Pixel {
    uint32_t Raw;    // palette index, R5G6B5 word or 32-bit word as stored
    uint32_t Alpha;  // alpha sources
    bool HasBlend;
    uint32_t BlendByte;
};

// One source pixel over destination value d; false when the pixel is skipped.
// copyAlphaWhole: the 1:1 blit's copy of alpha sources in mode 0.
bool BlitPixel(int colorType, int kind, const State& s, bool trans, uint32_t transColor, const uint32_t* palette,
               bool copyAlphaWhole, const Pixel& px, uint32_t d, uint32_t* out);

// The solid colour prepared for one call.
uint32_t PrepareSolid(int colorType, uint32_t colour, uint32_t bright);
uint32_t SolidPixel(int colorType, const State& s, uint32_t prepared, uint32_t d);

int64_t FloorDiv(int64_t a, int64_t b);

}  // namespace RenderRef
