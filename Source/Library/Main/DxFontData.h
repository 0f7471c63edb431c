// Font-data images: building one from glyph bitmaps (the fixture writer and
// the built-in fallback use it) and the built-in fallback font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Source/Library/Main/DxFont.h"

namespace VoDov {

struct FntfBuildGlyph {
    uint32_t code = 0;
    int offsetX = 0, offsetY = 0, advance = 0;
    int width = 0, height = 0;
    uint32_t pitch = 0;
    bool packed = false;
    std::vector<uint8_t> bitmap;  // pitch x height bytes
};

struct FntfBuild {
    int version = 1;
    int format = 0;  // 0 one bit, 1 four bits, 2 eight bits per pixel
    std::u16string face;
    FontParameterBlock params{};  // kerningCount is taken from `kerning`
    std::vector<FntfBuildGlyph> glyphs;
    std::vector<KerningPair> kerning;  // sorted by (first, second)
};

// A font-data image of the given glyphs (version 0 drops the kerning block).
std::vector<uint8_t> BuildFntfImage(const FntfBuild& build);

int IsFallbackFontInUse();
// True while all of the built-in font's glyph graphs exist.
bool FallbackFontGraphsExist();
void SetFallbackFontInUse(int flag);
// The default font's fallback: a font-data font with the built-in glyphs.
int CreateFallbackFont();
void ReleaseFallbackFont();

}  // namespace VoDov
