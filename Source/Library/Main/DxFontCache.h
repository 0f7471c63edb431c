// The glyph cache: looking glyphs up, rendering the missing ones of a string
// in one batch, converting a rendered bitmap into the cache's pixel format
// with its edge, and uploading the changed part of a texture cache.
#pragma once

#include <cstdint>
#include <vector>

namespace VoDov {

struct FontHandleData;
struct GlyphRecord;

// Source types of a glyph bitmap: 0 one bit (most significant first), 1/2/3
// one bit at 4/8/16 times the size, 4 four bits (high nibble first), 5 eight
// bits non-zero = ink, 6 levels 0..16, 7 levels 0..64, 8 levels 0..255.
// hasBitmap 0 registers metrics only. 0, or -1 for a source type the cache
// cannot take (the slot is then left empty).
int WriteGlyphToCache(FontHandleData* record, GlyphRecord* glyph, uint32_t code, uint32_t selector, int hasBitmap,
                      int sourceType, const uint8_t* bitmap, int width, int height, int pitch, int offsetX, int offsetY,
                      int advance, int updateNow);

// The conversion tables; built by the font system's start (idempotent).
void BuildFontConversionTables();

// One character of wide text: units are read in `format` (1200 little-endian
// as stored, anything else big-endian); `available` counts the units that may
// be read (a high surrogate never joins a unit past them). A 0 unit gives 0.
uint32_t DecodeWideChar(const char16_t* text, int format, int* outBytes, int available = 0x7FFFFFFF);

GlyphRecord* FindGlyph(FontHandleData* font, uint32_t code, uint32_t selector, FontHandleData** outFont,
                       int* outOffsetX, int* outOffsetY, int useImages, int logFailure);
// Decodes `length` units (-1: up to the terminating 0) into codes and
// selectors (caller arrays of at least that many entries, or internal ones
// when null and the text is at most 1024 units) and renders every missing
// glyph in one batch. 0, or -1 when memory runs out.
int CacheGlyphsOfString(FontHandleData* font, const char16_t* text, int length, uint32_t* codes, uint32_t* selectors,
                        int* outCount);
GlyphRecord* RenderGlyph(int count, const uint32_t* codes, const uint32_t* selectors, FontHandleData* font,
                         int updateNow);
int FlushGlyphCacheTexture(FontHandleData* font);
// `text` in the font's code format (narrow) or the wide format.
int AddFontImageGlyph(int font, const char* text, int graph, int offsetX, int offsetY, int advance);
int AddFontImageGlyphW(int font, const char16_t* text, int graph, int offsetX, int offsetY, int advance);
int RemoveSubstituteFont(int font, int substitute);

// What the writer was handed, kept only while recording is on (the
// rasteriser's tests read it).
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
void SetGlyphWriteRecording(int flag);
// The arguments of the last write while recording.
const GlyphWrite& LastGlyphWrite();

}  // namespace VoDov
