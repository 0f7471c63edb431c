// Writing rendered glyphs into a font's cache.
// Minimal stand-in until the glyph cache fill lands: it only records what it
// was handed, so that the rasteriser's output can be checked.
#pragma once

#include <cstdint>
#include <vector>

namespace VoDov {

struct FontHandleData;
struct GlyphRecord;

// Source types: 0 one bit, 1/2/3 one bit at 4/8/16 times the size, 5 eight
// bits non-zero = ink, 6 levels 0..16, 7 levels 0..64.
int WriteGlyphToCache(FontHandleData* record, GlyphRecord* glyph, uint32_t code, uint32_t selector, int hasBitmap,
                      int sourceType, const uint8_t* bitmap, int width, int height, int pitch, int offsetX, int offsetY,
                      int advance, int updateNow);

struct GlyphWrite {
    FontHandleData* record;
    GlyphRecord* glyph;
    uint32_t code, selector;
    int hasBitmap, sourceType;
    int width, height, pitch;
    int offsetX, offsetY, advance;
    int updateNow;
    std::vector<uint8_t> bitmap;  // height x pitch bytes
};

// The arguments of the last write.
const GlyphWrite& LastGlyphWrite();

}  // namespace VoDov
