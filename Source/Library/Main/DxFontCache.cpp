/*
 * Keeps a font's glyph cache filled: it turns glyph bitmaps into coverage levels, writes them into
 * a cell of a texture or memory cache, and finds them again by character code and selector.
 * FindGlyph looks among image glyphs, then cached glyphs, then renders through RenderGlyph, then
 * asks the substitute fonts. RenderGlyph takes slots in a ring, gets each bitmap from font data or
 * the platform, passes it to WriteGlyphToCache and at the end uploads the changed rectangle.
 * CacheGlyphsOfString does the same for a whole string in one batch. Static tables and buffers are
 * shared by all fonts without a lock.
 */
#include "Source/Library/Main/DxFontCache.h"
#include "Source/Library/Main/DxIntRange.h"

#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxNoCoverage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace VoDov {

namespace {

// Look-up tables that convert between coverage scales. The names give the number of steps: 17
// means levels 0 to 16, 65 means levels 0 to 64. WriteGlyphToCache builds them before the first
// conversion, so the helpers below read them without checking.
struct ConversionTables {
    uint8_t bitCount[256];
    uint8_t nibbleTo17[16];
    uint8_t byteTo17[256];
    uint8_t nibbleTo65[16];
    uint8_t level65To8[65];
    bool built = false;
};
// One set for all fonts, filled once and only read after that.
ConversionTables tables;

// While set, WriteGlyphToCache copies its arguments and the bitmap into last, which each recorded
// call overwrites.
bool recording = false;
GlyphWrite last;

// Divides rounding towards minus infinity, where C++ rounds towards zero. For -5 and 4 the
// quotient is -1 with a remainder, and the signs differ, so the result is -2. Glyph origins may be
// negative and must round in the same direction on both sides of zero.
int FloorDiv(int a, int b) {
    const int q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
// The same in 64 bits: a rasteriser's position or advance near the int
// range's end, with the rounding added, steps past it.
int64_t FloorDiv64(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
// A glyph's offsets and advance are 16-bit: a value past them is held at
// their ends rather than wrapped onto a near one.
int16_t HeldInt16(int64_t value) { return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }

// Decides where a glyph is indexed: a code up to 0xFFFF without a selector has its own entry in
// the direct table, and the rest go into the searched upper list. Registering and finding must
// both use this test, or a glyph is stored in one place and looked for in the other.
bool IsUpperKey(uint32_t code, uint32_t selector) { return code > 0xFFFF || selector != 0; }

// Marked stamp offsets for an edge of size e; edge 1 differs between
// texture caches (eight neighbours) and memory caches (four).
int EdgeStampOffsets(const FontHandleData* font, bool texture, int8_t (*out)[2], int capacity) {
    // Offsets run from -e to e on both axes. WriteEdgedGlyph relies on this: its plane has a
    // margin of exactly e around the body, so no stamp can land outside it.
    const int e = font->edgeSize;
    int n = 0;
    auto add = [&](int dx, int dy) {
        // Offsets past the capacity are dropped, so the caller must pass room for (2e + 1) squared
        // entries to get the whole stamp.
        if (n < capacity) {
            out[n][0] = static_cast<int8_t>(dx);
            out[n][1] = static_cast<int8_t>(dy);
            ++n;
        }
    };
    static const char* const stamp2[] = {".###.", "#####", "#####", "#####", ".###."};
    static const char* const stamp3[] = {"...#...", ".#####.", ".#####.", "#######", ".#####.", ".#####.", "...#..."};
    static const char* const stamp4[] = {"..#####..", ".#######.", "#########", "#########", "#########",
                                         "#########", "#########", ".#######.", "..#####.."};
    if (e == 1) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if ((dx != 0 || dy != 0) && (texture || dx == 0 || dy == 0)) add(dx, dy);
    } else if (e >= 2 && e <= 4) {
        const char* const* rows = e == 2 ? stamp2 : e == 3 ? stamp3 : stamp4;
        for (int y = 0; y < 2 * e + 1; ++y)
            for (int x = 0; x < 2 * e + 1; ++x)
                if (rows[y][x] == '#') add(x - e, y - e);
    } else if (e > 4 && font->edgeStamp.Pixels != nullptr) {
        const auto* pixels = static_cast<const uint8_t*>(font->edgeStamp.Pixels);
        for (int y = 0; y < font->edgeStamp.Height && y < 2 * e + 1; ++y)
            for (int x = 0; x < font->edgeStamp.Width && x < 2 * e + 1; ++x)
                if (pixels[static_cast<size_t>(y) * font->edgeStamp.Pitch + x] != 0) add(x - e, y - e);
    }
    return n;
}

// Set bits of row bits [from, to).
DX_NO_COVERAGE int CountRowBits(const uint8_t* row, int from, int to) {
    int count = 0;
    while (from < to) {
        const int byte = from >> 3, bit = from & 7;
        const int take = std::min(8 - bit, to - from);
        // Bit 7 of a byte is its leftmost pixel. For bits 3 to 10, the first turn takes 5 bits
        // with mask 0x1F, and the second takes 2 bits of the next byte with mask 0xC0.
        const auto mask = static_cast<uint8_t>((0xFF >> bit) & (0xFF << (8 - bit - take)));
        count += tables.bitCount[row[byte] & mask];
        from += take;
    }
    return count;
}

// Eight bytes as a word, the first byte lowest.
DX_NO_COVERAGE inline uint64_t LoadLowFirst(const uint8_t* bytes) {
    uint64_t v;
    std::memcpy(&v, bytes, 8);
    // The callers address byte k of the word by a shift of 8 * k, so a big-endian machine has to
    // swap the loaded word.
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// The set bits of each byte of a word, each count in its own byte (0..8).
DX_NO_COVERAGE inline uint64_t ByteBitCounts(uint64_t v) {
    // Adds neighbouring bits into pairs, then pairs into nibbles, then nibbles into bytes. No
    // field overflows, since a byte's count is at most 8.
    v -= (v >> 1) & 0x5555555555555555u;
    v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
    return (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
}

// The level of an oversampled w x w cell with count set bits: 0-16, or for
// 32-bit textures 0-64 (4 x 4, 8 x 8) or 0-255 (16 x 16).
DX_NO_COVERAGE int OversampledLevel(int count, int w, bool texture32) {
    // A cell holds w * w bits, so 16, 64 or 256. Half coverage of an 8 x 8 cell, 32 bits, gives 32
    // for a 32-bit texture and 8 otherwise. A full 16 x 16 cell counts 256, which is held at 255
    // to fit a byte.
    if (w == 4) return texture32 ? count * 4 : count;
    if (w == 8) return texture32 ? count : count / 4;
    return texture32 ? std::min(count, 255) : count / 16;
}

// 8-bit alpha and grey values of a level at a maximum.
DX_NO_COVERAGE int AlphaOf(int level, int maximum) {
    if (level <= 0) return 0;
    switch (maximum) {
        case 1: return 255;
        // Level 1 gives 15, level 8 gives 127, and level 16 reaches full opacity.
        case 16: return level >= 16 ? 255 : (level << 4) - 1;
        case 64: return tables.level65To8[std::min(level, 64)];
        default: return std::min(level, 255);
    }
}
DX_NO_COVERAGE int GreyOf(int level, int maximum) {
    if (level <= 0) return 0;
    switch (maximum) {
        case 1: return 255;
        case 16: return level >= 16 ? 255 : level << 4;
        // Level 32 gives 128. Level 64 would shift to 256, one past a byte, so it is held at 255.
        case 64: return level >= 64 ? 255 : level << 2;
        default: return std::min(level, 255);
    }
}

// The palette index of a level in a 16- or 256-entry palette cache. The
// edge finish of an edged glyph maps 65 levels to 16 entries by L / 4.
DX_NO_COVERAGE int PaletteIndexOf(int level, int maximum, int entries, bool edgeFinish) {
    if (level <= 0) return 0;
    const bool small = entries == 16;
    int index;
    switch (maximum) {
        case 1: index = entries - 1; break;
        // With 16 entries, levels 1 to 16 become indices 0 to 15, so level 1 shares index 0 with
        // an empty pixel. With 256 entries, level 8 becomes 127.
        case 16: index = level >= 16 ? entries - 1 : small ? level - 1 : 16 * level - 1; break;
        case 64:
            // Level 8 gives index 1 for a plain glyph and 2 in the edge finish. Level 64 in the
            // edge finish would give 16, which the clamp below brings back to 15.
            if (small) index = edgeFinish ? level / 4 : level < 5 ? 0 : level / 4 - 1;
            else index = tables.level65To8[std::min(level, 64)];
            break;
        default: index = small ? level / 16 : level; break;
    }
    return std::clamp(index, 0, entries - 1);
}

// Writes one level into the cache image in whichever form that image holds: a palette index, grey
// in all four channels, or white with the level as alpha. Positions outside the image are ignored.
DX_NO_COVERAGE void PutCachePixel(FontHandleData* font, int x, int y, int level, int maximum,
                                  bool edgeFinish = false) {
    BASEIMAGE& image = font->cacheImage;
    if (x < 0 || y < 0 || x >= image.Width || y >= image.Height) return;
    uint32_t value;
    if (image.Format.BytesPerPixel == 1) {  // a palette cache
        // Kinds with bit 1 set use the whole 256-entry range, the others 16 entries.
        const int entries = (font->kind & 2) != 0 ? 256 : 16;
        value = static_cast<uint32_t>(PaletteIndexOf(level, maximum, entries, edgeFinish));
    } else if (font->greyGlyphs) {
        const int g = GreyOf(level, maximum);
        value = PackColorByFormat(&image.Format, g, g, g, g);
    } else {
        value = PackColorByFormat(&image.Format, 255, 255, 255, AlphaOf(level, maximum));
    }
    uint8_t* p = static_cast<uint8_t*>(image.Pixels) + static_cast<ptrdiff_t>(y) * image.Pitch +
                 static_cast<ptrdiff_t>(x) * image.Format.BytesPerPixel;
    switch (image.Format.BytesPerPixel) {
        case 1: *p = static_cast<uint8_t>(value); break;
        case 2: {
            const auto v = static_cast<uint16_t>(value);
            std::memcpy(p, &v, 2);
            break;
        }
        case 4: std::memcpy(p, &value, 4); break;
        default: break;
    }
}

// Takes a glyph out of the index only; its valid flag and its cell are left to the caller. The
// record must still hold its old directEntry, since that pointer decides between the direct table
// and the upper list.
void UnregisterGlyph(FontHandleData* font, GlyphRecord* glyph) {
    if (glyph->directEntry != nullptr) {
        glyph->directEntry->present = 0;
        glyph->directEntry->glyph = nullptr;
        glyph->directEntry = nullptr;
        return;
    }
    for (int i = 0; i < font->upperCount; ++i)
        if (font->upper[i] == glyph) {
            // Closes the gap so that the upper list stays dense and in the order of insertion,
            // which the eviction in registerGlyph depends on.
            std::memmove(&font->upper[i], &font->upper[i + 1], sizeof(GlyphRecord*) * (font->upperCount - i - 1));
            --font->upperCount;
            font->upper[font->upperCount] = nullptr;
            return;
        }
}

// Looks a glyph up without rendering. A direct entry that CacheGlyphsOfString has only marked as
// present has no glyph yet, so it yields null like a miss.
GlyphRecord* FindCached(FontHandleData* font, uint32_t code, uint32_t selector) {
    if (IsUpperKey(code, selector)) {
        for (int i = 0; i < font->upperCount; ++i)
            if (font->upper[i]->code == code && font->upper[i]->selector == selector) return font->upper[i];
        return nullptr;
    }
    const DirectGlyphEntry& entry = font->direct[code];
    return entry.present ? entry.glyph : nullptr;
}

// Image glyphs live in an array of their own, outside the slot ring, so rendering never overwrites
// them.
GlyphRecord* FindImageGlyph(FontHandleData* font, uint32_t code, uint32_t selector) {
    for (int i = 0; i < font->imageCount; ++i)
        if (font->images[i].valid && font->images[i].code == code && font->images[i].selector == selector)
            return &font->images[i];
    return nullptr;
}

// Level buffer of the glyph body (maximum 1, 16, 64 or 255) for the edge
// pass; grown once and kept (main thread only).
std::vector<uint8_t> edgeBuffer;

// The per-pixel loops of a glyph write stay out of the fuzz build's coverage
// hooks (one on every pixel cost more than the rest of the write); the
// branches that pick among them stay in WriteGlyphToCache.

// A glyph bitmap as the platform hands it over.
struct GlyphSource {
    const uint8_t* bitmap;
    int pitch, width, height;
    int type;       // 0-8, one WriteGlyphToCache accepts
    int remainder;  // rows of the first output row above the bitmap
};

// Steps 5 and 6: the level of every output pixel, row by row into levels.
DX_NO_COVERAGE void ConvertGlyphLevels(const GlyphSource& source, uint8_t* levels, int outWidth, int outHeight,
                                       bool texture, bool texture32) {
    const int type = source.type, width = source.width, height = source.height, remainder = source.remainder;
    // The side of an oversampled cell: 4, 8 or 16 for types 1, 2 and 3. Other types have one
    // source pixel for each output pixel.
    const int w = type >= 1 && type <= 3 ? 4 << (type - 1) : 1;
    auto sourceRow = [&](int y) { return source.bitmap + static_cast<ptrdiff_t>(y) * source.pitch; };
    if (type >= 1 && type <= 3) {
        // Oversampled bitmaps: the set bits of each w x w cell, gathered a
        // source row at a time so that whole cells take one table look-up
        // per nibble instead of a walk per pixel. Cells of whole bytes
        // (w = 8, 16) are counted eight bytes at a time: each byte of a word
        // holds its own count, a block's rows add up to at most 16 x 8 = 128
        // per byte, so the sums never cross bytes. The bytes counted end at
        // the last cell written, the bits past the width masked off.
        const int fullCells = width / w;
        const int whole = std::min(fullCells, outWidth);
        const int byteShift = w == 16 ? 1 : 0;  // a cell is 1 << byteShift bytes
        const int bytes = w >= 8 ? std::min((width + 7) / 8, outWidth << byteShift) : 0;
        const int words = (bytes + 7) / 8;
        // With no bytes to count, words is 0 and this formula gives 8. That does no harm because
        // the row loop only touches byteSums when words is above 0.
        const int lastBytes = bytes - 8 * (words - 1);  // 1..8 bytes of the last word
        // The last word's bytes to count; it is read whole when the row's
        // pitch holds all eight bytes, else byte by byte.
        uint64_t lastKeep = 0;
        for (int k = 0; k < lastBytes; ++k) lastKeep |= uint64_t{0xFF} << (8 * k);
        // For a width of 20 with w = 8 and three output cells, 3 bytes hold 24 bits, 4 of them
        // past the width. The mask clears the low 4 bits of the third byte, so padding in the
        // bitmap never counts as ink.
        if (bytes * 8 > width) {
            const auto pastWidth = static_cast<uint64_t>(0xFF >> (8 - (bytes * 8 - width)));  // low bits of the byte
            lastKeep &= ~(pastWidth << (8 * (lastBytes - 1)));
        }
        const bool lastWhole = 8 * words <= source.pitch;
        std::vector<int> counts(static_cast<size_t>(outWidth));
        std::vector<uint64_t> byteSums(static_cast<size_t>(words));
        for (int y = 0; y < outHeight; ++y) {
            std::fill(counts.begin(), counts.end(), 0);
            std::fill(byteSums.begin(), byteSums.end(), 0);
            // The first output row may start above the bitmap. With w = 4 and a remainder of 3 it
            // covers source rows -3 to 0, of which only row 0 exists, hence the clamping in the
            // loop below.
            const int top = y * w - remainder;
            for (int sy = std::max(top, 0); sy < std::min(top + w, height); ++sy) {
                const uint8_t* row = sourceRow(sy);
                if (w == 4) {
                    // Two cells share a byte: an even x reads the high nibble, an odd x the low
                    // one.
                    for (int x = 0; x < whole; ++x)
                        counts[x] += tables.bitCount[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
                    for (int x = whole; x < outWidth; ++x) {
                        const int from = x * w, to = std::min(from + w, width);
                        if (from < to) counts[x] += CountRowBits(row, from, to);
                    }
                } else if (words > 0) {
                    for (int i = 0; i < words - 1; ++i) byteSums[i] += ByteBitCounts(LoadLowFirst(row + 8 * i));
                    const uint8_t* lastRow = row + 8 * (words - 1);
                    uint64_t last = 0;
                    if (lastWhole) {
                        last = LoadLowFirst(lastRow);
                    } else {
                        for (int k = 0; k < lastBytes; ++k) last |= uint64_t{lastRow[k]} << (8 * k);
                    }
                    byteSums[words - 1] += ByteBitCounts(last & lastKeep);
                }
            }
            // Unpacks the sums into cells. For w = 16 two neighbouring bytes belong to one cell,
            // so the shift by 1 adds bytes 0 and 1 into cell 0, bytes 2 and 3 into cell 1.
            for (int i = 0; i < words; ++i)
                for (int k = 0; k < 8 && 8 * i + k < bytes; ++k)
                    counts[(8 * i + k) >> byteShift] += static_cast<int>((byteSums[i] >> (8 * k)) & 0xFF);
            uint8_t* out = levels + static_cast<ptrdiff_t>(y) * outWidth;
            for (int x = 0; x < outWidth; ++x) {
                out[x] = static_cast<uint8_t>(OversampledLevel(counts[x], w, texture32));
            }
        }
        return;
    }
    for (int y = 0; y < outHeight; ++y) {
        uint8_t* out = levels + static_cast<ptrdiff_t>(y) * outWidth;
        for (int x = 0; x < outWidth; ++x) {
            int v = 0;
            switch (type) {
                case 0:
                    if (x < width && y < height) v = (sourceRow(y)[x >> 3] >> (7 - (x & 7))) & 1;
                    break;
                case 5:
                    if (x < width && y < height) v = sourceRow(y)[x] != 0 ? 1 : 0;
                    break;
                case 1: case 2: case 3: {
                    int count = 0;
                    const int top = y * w - remainder;
                    const int from = x * w, to = std::min(from + w, width);
                    for (int sy = std::max(top, 0); sy < std::min(top + w, height); ++sy)
                        if (from < to) count += CountRowBits(sourceRow(sy), from, to);
                    v = OversampledLevel(count, w, texture32);
                    break;
                }
                case 4: {
                    int nibble = 0;
                    if (x < width && y < height) nibble = (sourceRow(y)[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
                    // A full nibble of 15 becomes 64 in a texture and 16 in memory. A nibble of 8
                    // becomes 34 or 9.
                    v = texture ? tables.nibbleTo65[nibble] : tables.nibbleTo17[nibble];
                    break;
                }
                case 6:
                    if (x < width && y < height) v = std::min<int>(sourceRow(y)[x], 16);
                    break;
                case 7:
                    if (x < width && y < height) v = std::min<int>(sourceRow(y)[x], 64);
                    // Memory caches work in levels 0 to 16, so 64 becomes 16 and anything below 4
                    // becomes 0.
                    if (!texture) v /= 4;
                    break;
                case 8:
                    if (x < width && y < height) v = sourceRow(y)[x];
                    if (!texture) v = tables.byteTo17[v];
                    break;
                default: break;
            }
            out[x] = static_cast<uint8_t>(v);
        }
    }
}

// Step 7 without an edge: the levels into the cell at (cellX, cellY).
DX_NO_COVERAGE void WritePlainGlyph(FontHandleData* font, const uint8_t* levels, int outWidth, int outHeight,
                                    int cellX, int cellY, int maximum) {
    const bool texture = font->inTexture != 0;
    // A texture cell keeps one blank pixel along its left and top sides. WriteGlyphToCache allows
    // for this margin, and one on the opposite sides, when it cuts the size.
    const int inner = texture ? 1 : 0;
    if (texture) {
        for (int y = 0; y < outHeight; ++y)
            for (int x = 0; x < outWidth; ++x) {
                const int v = levels[y * outWidth + x];
                // Zero levels can be skipped because the cell was cleared just before and already
                // holds the empty colour.
                if (v != 0 || font->greyGlyphs) PutCachePixel(font, cellX + inner + x, cellY + inner + y, v, maximum);
            }
    } else if (font->memCache != nullptr) {
        for (int y = 0; y < outHeight; ++y) {
            // A memory cache uses cellY alone: each slot is a band of full rows, and the column
            // plays no part. This matches the clearing step, which wipes whole rows of the band.
            uint8_t* row = font->memCache + static_cast<size_t>(cellY + inner + y) * font->memPitch;
            for (int x = 0; x < outWidth; ++x) {
                const int v = levels[y * outWidth + x];
                if (font->memBits == 1) {
                    // Bits are only ever set here, so the band must have been cleared first or the
                    // previous glyph would show through.
                    if (v) row[(inner + x) >> 3] |= static_cast<uint8_t>(0x80 >> ((inner + x) & 7));
                } else {
                    // Levels 1 to 16 are stored as 0 to 15, so that they fit four bits.
                    row[inner + x] = static_cast<uint8_t>(v == 0 ? 0 : v - 1);
                }
            }
        }
    }
}

// Step 7 with an edge: the edge plane stamped around every inked level,
// then body and edge into the cell at (cellX, cellY).
DX_NO_COVERAGE void WriteEdgedGlyph(FontHandleData* font, const uint8_t* levels, int outWidth, int outHeight,
                                    int cellX, int cellY, int maximum) {
    const bool texture = font->inTexture != 0;
    const int edge = font->edgeSize;
    // The edge widens the glyph on all four sides, so the area written is larger than the body by
    // twice the edge size in each direction.
    const int areaWidth = outWidth + 2 * edge, areaHeight = outHeight + 2 * edge;
    const size_t areaSize = static_cast<size_t>(areaWidth) * static_cast<size_t>(areaHeight);
    if (edgeBuffer.size() < areaSize) edgeBuffer.resize(areaSize);
    uint8_t* plane = edgeBuffer.data();
    // The buffer is kept from one glyph to the next and may be larger than needed. Only the part
    // used now is cleared.
    std::memset(plane, 0, areaSize);
    int8_t offsets[512][2];
    int8_t (*stamp)[2] = offsets;
    std::vector<int8_t> bigStamp;
    int stampCount;
    const int side = 2 * edge + 1;
    // The fixed array is enough up to an edge of 10, which needs 21 x 21 = 441 entries. An edge of
    // 11 needs 529 and takes the vector.
    if (side * side > 512) {
        bigStamp.resize(static_cast<size_t>(side) * side * 2);
        stamp = reinterpret_cast<int8_t (*)[2]>(bigStamp.data());
        stampCount = EdgeStampOffsets(font, texture, stamp, side * side);
    } else {
        stampCount = EdgeStampOffsets(font, texture, stamp, 512);
    }
    // Antialiased memory caches pack the edge and the body into one byte, four bits each. Kind 1
    // stores a plain marker instead.
    const bool nibbles = !texture && font->kind != 1;
    for (int y = 0; y < outHeight; ++y)
        for (int x = 0; x < outWidth; ++x) {
            const int v = levels[y * outWidth + x];
            if (v == 0) continue;
            for (int i = 0; i < stampCount; ++i) {
                uint8_t& e = plane[static_cast<size_t>(y + edge + stamp[i][1]) * areaWidth + x + edge + stamp[i][0]];
                // Takes the strongest level that any body pixel stamps here, already lowered to
                // the range 0 to 15 that is stored.
                if (nibbles) e = static_cast<uint8_t>(std::max<int>(e, v - 1));
                else if (maximum == 1) e = 1;
                else if (maximum == 16) e = static_cast<uint8_t>(e + ((16 - e) * v) / 16);
                else if (maximum == 64) e = static_cast<uint8_t>(e + ((64 - e) * v) / 64);
                else e = static_cast<uint8_t>(e + ((255 - e) * v) / 256);
            }
        }
    for (int gy = 0; gy < areaHeight; ++gy)
        for (int gx = 0; gx < areaWidth; ++gx) {
            const int bx = gx - edge, by = gy - edge;
            const int body = bx >= 0 && by >= 0 && bx < outWidth && by < outHeight ? levels[by * outWidth + bx] : 0;
            const int e = plane[static_cast<size_t>(gy) * areaWidth + gx];
            if (texture) {
                int bodyLevel = body, edgeLevel = e;
                // Under a fully covered body pixel the edge is dropped, so the edge plane is
                // hollow there. Glyphs with 255 levels keep their edge under the body.
                if (body >= maximum && maximum != 255) edgeLevel = 0;
                if (maximum == 1 && body) edgeLevel = 0;
                const int px = cellX + 1 + gx, py = cellY + 1 + gy;
                PutCachePixel(font, px, py, bodyLevel, maximum, true);
                // The cache image holds two planes side by side: the body on the left, the edge
                // cacheWidth pixels to its right. Clearing and uploading use the same distance.
                PutCachePixel(font, px + font->cacheWidth, py, edgeLevel, maximum, true);
            } else if (font->memCache != nullptr) {
                uint8_t& out = font->memCache[static_cast<size_t>(cellY + gy) * font->memPitch + gx];
                // Kind 1 stores 1 for the body, 2 for the edge and 0 for empty, with the body
                // winning where both are set.
                if (!nibbles) out = static_cast<uint8_t>(body ? 1 : (e ? 2 : 0));
                else out = static_cast<uint8_t>((e & 15) << 4 | (body ? body - 1 : 0));
            }
        }
}


}  // namespace

void BuildFontConversionTables() {
    if (tables.built) return;
    for (int v = 0; v < 256; ++v) {
        int bits = 0;
        for (int b = v; b != 0; b >>= 1) bits += b & 1;
        tables.bitCount[v] = static_cast<uint8_t>(bits);
        // A byte of 255 gives 16 and 128 gives 8, while values below 16 give 0.
        tables.byteTo17[v] = static_cast<uint8_t>(16 * v / 255);
    }
    for (int v = 0; v < 16; ++v) {
        // Skips level 1 on purpose of the storage: WritePlainGlyph stores the level minus one, so
        // a nibble of 5 becomes level 6 and ends up in memory as 5 again.
        tables.nibbleTo17[v] = static_cast<uint8_t>(v == 0 ? 0 : v + 1);
        tables.nibbleTo65[v] = static_cast<uint8_t>(64 * v / 15);
    }
    // Level 1 gives 3, level 32 gives 127 and level 64 gives 255.
    for (int v = 0; v <= 64; ++v) tables.level65To8[v] = static_cast<uint8_t>(v == 0 ? 0 : 4 * v - 1);
    tables.built = true;
}

void SetGlyphWriteRecording(int flag) { recording = flag != 0; }
const GlyphWrite& LastGlyphWrite() { return last; }

// Puts one glyph into the cell of the given record and makes it findable. Returns 0 when the glyph
// is registered, including one without ink, and -1 for a source type or a scale the cache cannot
// hold. After -1 the record is neither valid nor indexed, its former glyph is gone, and the slot
// can be used for the next attempt.
int WriteGlyphToCache(FontHandleData* font, GlyphRecord* glyph, uint32_t code, uint32_t selector, int hasBitmap,
                      int sourceType, const uint8_t* bitmap, int width, int height, int pitch, int originX,
                      int originY, int advance, int updateNow) {
    BuildFontConversionTables();
    if (recording) {
        last = GlyphWrite{font,  glyph,   code,    selector, hasBitmap, sourceType, width, height,
                          pitch, originX, originY, advance,  updateNow, {}};
        // The empty bitmap in the line above drops the one from the previous call, so a glyph
        // without ink is recorded without pixels.
        if (hasBitmap && bitmap != nullptr && width > 0 && height > 0 && pitch > 0)
            last.bitmap.assign(bitmap, bitmap + static_cast<size_t>(height) * static_cast<size_t>(pitch));
    }
    // 1. Free the cell.
    if (glyph->valid) UnregisterGlyph(font, glyph);
    glyph->valid = 0;
    glyph->directEntry = nullptr;
    glyph->isImage = 0;

    // 2. Head and kerning run.
    glyph->code = code;
    glyph->selector = selector;
    glyph->kerningFirst = nullptr;
    glyph->kerningCount = 0;
    // The pairs must be sorted by their first character, compared as unsigned values. The binary
    // search finds the start of the run and the loop after it walks to its end, so the glyph
    // refers to its pairs inside the font's array and owns none of them.
    if (font->kerning != nullptr && font->params.kerningCount > 0) {
        KerningPair* begin = font->kerning;
        KerningPair* end = font->kerning + font->params.kerningCount;
        KerningPair* first = std::lower_bound(begin, end, code, [](const KerningPair& k, uint32_t c) {
            return static_cast<uint32_t>(k.first) < c;
        });
        KerningPair* after = first;
        while (after != end && static_cast<uint32_t>(after->first) == code) ++after;
        if (after != first) {
            glyph->kerningFirst = first;
            glyph->kerningCount = static_cast<uint32_t>(after - first);
        }
    }

    const bool edged = (font->kind & 1) != 0;
    const int edge = edged ? font->edgeSize : 0;
    const bool texture = font->inTexture != 0;
    const int factor = sourceType >= 1 && sourceType <= 3 ? 4 << (sourceType - 1) : 1;
    // Enters the glyph into the direct table or the upper list and marks it valid. Both ways out,
    // with and without ink, end here, after the metrics are set.
    auto registerGlyph = [&]() {
        if (IsUpperKey(code, selector)) {
            // A full upper list gives up its earliest entry other than this glyph. Clearing that
            // entry's valid flag keeps a later reuse of its slot from trying to unregister it
            // again.
            if (font->upperCount >= FONT_UPPER_MAX) {
                for (int i = 0; i < font->upperCount; ++i)
                    if (font->upper[i] != glyph) {
                        font->upper[i]->valid = 0;
                        std::memmove(&font->upper[i], &font->upper[i + 1],
                                     sizeof(GlyphRecord*) * (font->upperCount - i - 1));
                        --font->upperCount;
                        break;
                    }
            }
            font->upper[font->upperCount++] = glyph;
            glyph->directEntry = nullptr;
        } else {
            font->direct[code].present = 1;
            font->direct[code].glyph = glyph;
            glyph->directEntry = &font->direct[code];
        }
        glyph->valid = 1;
        glyph->isImage = 0;
        return 0;
    };

    // 3. Metrics.
    if (!hasBitmap || bitmap == nullptr || width <= 0 || height <= 0) {
        glyph->offsetX = glyph->offsetY = 0;
        glyph->width = glyph->height = 0;
        glyph->advance = HeldInt16(FloorDiv64(int64_t{advance} + factor / 4, factor) + 2 * edge);
        return registerGlyph();
    }
    // Adding a quarter before rounding down moves a position up only from three quarters of a
    // pixel on. With a factor of 4, 10 gives 11 / 4 = 2 and 11 gives 12 / 4 = 3. With a factor of
    // 1 nothing changes.
    const int64_t offsetX = FloorDiv64(int64_t{originX} + factor / 4, factor);
    int outWidth = HeldInt((int64_t{width} + factor - 1) / factor);
    const int64_t outAdvance = FloorDiv64(int64_t{advance} + factor / 4, factor);
    // Rows are aligned to the output grid rather than rounded. For an origin of -5 and a factor of
    // 4 the offset is -2 and the remainder 3. A height of 10 then needs (10 + 3 + 3) / 4 = 4
    // output rows.
    const int offsetY = FloorDiv(originY, factor);
    const int remainder = originY - offsetY * factor;
    int outHeight = HeldInt((int64_t{height} + remainder + factor - 1) / factor);
    // A black box larger than its cell (tall accents, synthetic slants, a
    // damaged face) is cut to the room the cell leaves, so that it never
    // writes into the next cell or past the cache.
    const int cell = font->params.cellSize;
    // A cell of 20 with an edge of 2 in a texture leaves 20 - 4 - 2 = 14 pixels for the body. The
    // cut falls on the right and bottom sides; the offsets and the advance are kept as they are.
    const int room = std::max(0, cell - 2 * edge - (texture ? 2 : 0));
    outWidth = std::clamp(outWidth, 0, room);
    outHeight = std::clamp(outHeight, 0, room);
    // A glyph that the work buffer cannot hold is written with no rows. It still registers, with
    // its advance and zero size, so it is not rendered again on each look-up.
    if (static_cast<int64_t>(outWidth) * outHeight > font->workSize) outHeight = 0;

    const int cellX = glyph->column * cell, cellY = glyph->row * cell;

    // 4. Clear the cell.
    if (texture) {
        // Plain alpha textures are cleared to transparent white, the colour PutCachePixel gives to
        // inked pixels, so ink and background differ in alpha alone. The other forms are cleared
        // to zero.
        const bool zero = font->cacheImage.Format.BytesPerPixel == 1 || font->greyGlyphs || edged;
        for (int plane = 0; plane < (edged ? 2 : 1); ++plane) {
            const int x = cellX + plane * font->cacheWidth;
            if (zero) FillBaseImageArea(&font->cacheImage, x, cellY, cell, cell, 0, 0, 0, 0);
            else FillBaseImageArea(&font->cacheImage, x, cellY, cell, cell, 255, 255, 255, 0);
        }
    } else if (font->memCache != nullptr) {
        std::memset(font->memCache + static_cast<size_t>(cellY) * font->memPitch, 0,
                    static_cast<size_t>(cell) * font->memPitch);
    }

    // 5 and 6. Convert into levels of the work buffer.
    uint8_t* levels = font->work;
    const bool texture32 = texture && font->textureBits == 32;
    int maximum;
    // The highest level that ConvertGlyphLevels produces for this type and cache. The two must
    // change together, since the writers use the maximum to pick their scale.
    switch (sourceType) {
        case 0: case 5: maximum = 1; break;
        case 1: case 2: maximum = texture32 ? 64 : 16; break;
        case 3: maximum = texture32 ? 255 : 16; break;
        case 4: case 7: maximum = texture ? 64 : 16; break;
        case 6: maximum = 16; break;
        case 8: maximum = texture ? 255 : 16; break;
        default: return -1;
    }
    ConvertGlyphLevels({bitmap, pitch, width, height, sourceType, remainder}, levels, outWidth, outHeight, texture,
                       texture32);
    // Memory caches take only what their kind stores.
    if (!texture) {
        const int kind = font->kind;
        // Kinds 0 and 1 accept only the one-bit types 0 and 5, and the other kinds only sources
        // that end in levels 0 to 16. A mismatch leaves the slot cleared and unregistered.
        if (kind == 0 || kind == 1) {
            if (maximum != 1) return -1;
        } else if (maximum != 16) {
            return -1;
        }
    }

    // 7. Write.
    if (!edged) WritePlainGlyph(font, levels, outWidth, outHeight, cellX, cellY, maximum);
    else WriteEdgedGlyph(font, levels, outWidth, outHeight, cellX, cellY, maximum);

    // 8. The dirty rectangle.
    if (updateNow && texture) {
        int* r = font->dirtyRect;
        const int right = cellX + cell, bottom = cellY + cell;
        if (!font->dirty) {
            r[0] = cellX;
            r[1] = cellY;
            r[2] = right;
            r[3] = bottom;
        } else {
            r[0] = std::min(r[0], cellX);
            r[1] = std::min(r[1], cellY);
            r[2] = std::max(r[2], right);
            r[3] = std::max(r[3], bottom);
        }
        font->dirty = 1;
    }

    // 9. Metrics of the written glyph.
    glyph->offsetX = HeldInt16(offsetX);
    glyph->offsetY = HeldInt16(offsetY);
    // The size includes the edge on both sides, as written into the cell, and the advance grows by
    // the same amount so that the edges of neighbouring characters have room.
    glyph->width = static_cast<uint16_t>(outWidth + 2 * edge);
    glyph->height = static_cast<uint16_t>(outHeight + 2 * edge);
    glyph->advance = HeldInt16(outAdvance + 2 * edge);
    if (outWidth == 0 || outHeight == 0) glyph->width = glyph->height = 0;

    // 10. Register.
    return registerGlyph();
}

// Uploads the rectangle changed since the last flush from the cache image to the graph. The dirty
// flag is cleared first, so it is also dropped when there is no texture to update.
int FlushGlyphCacheTexture(FontHandleData* font) {
    if (!font->dirty) return 0;
    font->dirty = 0;
    if (!font->inTexture || font->cacheGraph == -1) return 0;
    Platform::RECT rect{font->dirtyRect[0], font->dirtyRect[1], font->dirtyRect[2], font->dirtyRect[3]};
    BlitBaseImagesToGraph(&font->cacheImage, nullptr, &rect, rect.left, rect.top, font->cacheGraph, 0, nullptr);
    if (font->kind & 1) {
        // The edge plane lies cacheWidth pixels to the right, so the same rectangle is sent a
        // second time from there.
        Platform::RECT edgeRect{rect.left + font->cacheWidth, rect.top, rect.right + font->cacheWidth, rect.bottom};
        BlitBaseImagesToGraph(&font->cacheImage, nullptr, &edgeRect, edgeRect.left, edgeRect.top, font->cacheGraph, 0,
                              nullptr);
    }
    return 0;
}

// Reads one character and reports its length in bytes, 2 or 4. The units are swapped unless the
// format is little-endian UTF-16. With nothing available it returns 0, which callers take as the
// end of the text.
uint32_t DecodeWideChar(const char16_t* text, int format, int* outBytes, int available) {
    auto unit = [&](int i) -> uint32_t {
        const uint16_t u = static_cast<uint16_t>(text[i]);
        return format == CharFormatUtf16Le ? u : static_cast<uint16_t>(u >> 8 | u << 8);
    };
    if (available <= 0) {
        if (outBytes) *outBytes = 2;
        return 0;
    }
    const uint32_t first = unit(0);
    // Units D83D and DE00 give (0x3D << 10 | 0x200) + 0x10000 = 0x1F600. A high surrogate that is
    // last or stands before the terminator is returned by itself, so reading never runs past the
    // end.
    if (first >= 0xD800 && first <= 0xDBFF && available >= 2) {
        const uint32_t second = unit(1);
        if (second != 0) {
            if (outBytes) *outBytes = 4;
            return (((first & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000;
        }
    }
    if (outBytes) *outBytes = 2;
    return first;
}

// Renders the characters into consecutive slots and returns the record of the last one, or null
// when that last one failed, even if earlier ones were written. A caller with several characters
// has to look each of them up afterwards.
GlyphRecord* RenderGlyph(int count, const uint32_t* codes, const uint32_t* selectors, FontHandleData* font,
                         int updateNow) {
    // Nothing is rendered for a texture cache while there is no graphics device, so the call ends
    // before it takes a slot.
    if (font->inTexture && !HasGraphicsDeviceOnBackEnd()) return nullptr;
    const bool platformFont = !font->fromFontData;
    // Platform rendering is bracketed by a begin and an end call. The loop leaves by break or
    // continue, not by return, so the end call is reached once the batch has begun.
    if (platformFont && BeginGdiGlyphBatch(font) != 0) return nullptr;
    GlyphRecord* result = nullptr;
    for (int i = 0; i < count; ++i) {
        result = nullptr;
        if (font->capacity <= 0) break;
        // The slots form a ring. When it is full, the next glyph replaces the one written longest
        // ago.
        if (font->nextSlot < 0 || font->nextSlot >= font->capacity) font->nextSlot = 0;
        GlyphRecord* target = &font->glyphs[font->nextSlot];
        const uint32_t code = codes[i], selector = selectors != nullptr ? selectors[i] : 0;
        int written = -1;
        if (!platformFont) {
            // Font data is looked up by code alone, so a character with a selector counts as not
            // found and goes on to the substitute fonts in FindGlyph.
            if (selector != 0) continue;
            const FntfGlyphInfo* info = nullptr;
            if (code > 0xFFFF) {
                for (int k = 0; k < font->fontDataUpperCount; ++k) {
                    const auto* candidate = static_cast<const FntfGlyphInfo*>(font->fontDataUpper[k]);
                    if (candidate->code == code) {
                        info = candidate;
                        break;
                    }
                }
            } else if (font->fontDataTable != nullptr) {
                info = static_cast<const FntfGlyphInfo*>(font->fontDataTable[code]);
            }
            if (info == nullptr) continue;
            const uint8_t* bits = static_cast<const uint8_t*>(font->fontDataBitmaps) + info->bitmapOffset;
            if (info->packed) {
                // The bytes from this bitmap to the end of the font-data image, which bounds what
                // the unpacker may read.
                const uint64_t available =
                    static_cast<uint64_t>(font->fontDataSize) -
                    static_cast<uint64_t>(bits - static_cast<const uint8_t*>(font->fontDataImage));
                if (DecodeArchiveLZ(bits, available, font->fontDataWork, font->fontDataWorkSize) < 0) continue;
                bits = static_cast<const uint8_t*>(font->fontDataWork);
            }
            const int type = font->fontDataBits == 4 ? 4 : font->fontDataBits == 8 ? 8 : 0;
            written = WriteGlyphToCache(font, target, code, 0, 1, type, bits, info->width, info->height,
                                        static_cast<int>(info->pitch), info->offsetX, info->offsetY, info->advance,
                                        updateNow);
        } else {
            written = RenderGlyphGdi(font, target, code, selector, updateNow);
        }
        // A failed character does not advance the ring, so the next one tries the same slot.
        if (written < 0) continue;
        result = target;
        font->nextSlot = font->nextSlot + 1 >= font->capacity ? 0 : font->nextSlot + 1;
    }
    // One upload after the loop covers all cells of the batch, instead of one for each glyph.
    FlushGlyphCacheTexture(font);
    if (platformFont && EndGdiGlyphBatch(font) != 0) return nullptr;
    return result;
}

// Finds or makes the glyph of a character. On success outFont is the font that really holds it,
// which may be a substitute at any depth, and the offsets are the sum of those along the way. Null
// means that neither the font nor its substitutes have it.
GlyphRecord* FindGlyph(FontHandleData* font, uint32_t code, uint32_t selector, FontHandleData** outFont,
                       int* outOffsetX, int* outOffsetY, int useImages, int logFailure) {
    if (outFont) *outFont = font;
    if (outOffsetX) *outOffsetX = 0;
    if (outOffsetY) *outOffsetY = 0;
    if (useImages)
        if (GlyphRecord* image = FindImageGlyph(font, code, selector)) return image;
    if (GlyphRecord* cached = FindCached(font, code, selector)) return cached;
    const uint32_t one[1] = {code}, oneSelector[1] = {selector};
    if (GlyphRecord* rendered = RenderGlyph(1, one, oneSelector, font, 1)) return rendered;
    for (int i = 0; i < font->substituteCount;) {
        // A copy, because removing a substitute shifts the array while the entry is still needed.
        const SubstituteFontEntry entry = font->substitutes[i];
        FontHandleData* substitute = GetFontHandleRecord(entry.font);
        // A substitute that no longer exists, or that is the font itself, is removed. The search
        // starts over because the later entries have moved down; each removal shortens the list,
        // so this comes to an end.
        if (substitute == nullptr || substitute == font) {
            RemoveSubstituteFont(font->header.handle, entry.font);
            i = 0;
            continue;
        }
        FontHandleData* owner = nullptr;
        int ox = 0, oy = 0;
        // The inner search does not log, so a character that is missing everywhere is reported
        // once, by the outermost call.
        if (GlyphRecord* found = FindGlyph(substitute, code, selector, &owner, &ox, &oy, useImages, 0)) {
            if (outOffsetX) *outOffsetX = entry.offsetX + ox;
            if (outOffsetY) *outOffsetY = entry.offsetY + oy;
            if (outFont) *outFont = owner;
            return found;
        }
        ++i;
    }
    if (logFailure) LogWideText(u"テキストキャッシュの追加に失敗しました\n");
    return nullptr;
}

// Splits a text into characters and renders those not cached yet in one batch. outCount receives
// the number of characters, where a selector is folded into the character before it. The result is
// -1 only when memory runs out; characters that could not be rendered are not reported.
int CacheGlyphsOfString(FontHandleData* font, const char16_t* text, int length, uint32_t* codes, uint32_t* selectors,
                        int* outCount) {
    // Shared by all calls with up to 1024 units, so two such calls must not overlap.
    static uint32_t staticCodes[1024], staticSelectors[1024], batchCodes[1024], batchSelectors[1024];
    if (length < 0) {
        length = 0;
        while (text[length] != 0) ++length;
    }
    uint32_t* allocation = nullptr;
    uint32_t* batchC = batchCodes;
    uint32_t* batchS = batchSelectors;
    if (length > 1024) {
        // One block holds four arrays of length entries: batch codes, batch selectors, and the
        // codes and selectors for a caller that passed none. A character takes at least one unit,
        // so length entries are enough.
        allocation = static_cast<uint32_t*>(ALLOC_TAGGED(static_cast<size_t>(length) * 4 * sizeof(uint32_t)));
        if (allocation == nullptr) return -1;
        batchC = allocation;
        batchS = allocation + length;
        if (codes == nullptr) codes = allocation + 2 * static_cast<size_t>(length);
        if (selectors == nullptr) selectors = allocation + 3 * static_cast<size_t>(length);
    } else {
        if (codes == nullptr) codes = staticCodes;
        if (selectors == nullptr) selectors = staticSelectors;
    }
    const int format = static_cast<int>(GetWideCharCodeFormat());
    int count = 0;
    for (int at = 0; at < length;) {
        int bytes = 2;
        const uint32_t code = DecodeWideChar(text + at, format, &bytes, length - at);
        if (code == 0) break;
        at += bytes / 2;
        uint32_t selector = 0;
        if (at < length) {
            int selectorBytes = 2;
            const uint32_t next = DecodeWideChar(text + at, format, &selectorBytes, length - at);
            // A selector is a character of its own outside the 16-bit range, so it takes two
            // units. It is stored with the character before it, since the pair is the key of the
            // glyph.
            if (next >= 0xE0100 && next <= 0xE01EF) {
                selector = next;
                at += selectorBytes / 2;
            }
        }
        codes[count] = code;
        selectors[count] = selector;
        ++count;
    }
    int batch = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t code = codes[i], selector = selectors[i];
        if (FindImageGlyph(font, code, selector) != nullptr) continue;
        // A batch larger than the ring would overwrite its own first glyphs. Characters beyond the
        // capacity are left for FindGlyph to render when they are needed.
        if (batch >= font->capacity) continue;
        if (IsUpperKey(code, selector)) {
            bool seen = FindCached(font, code, selector) != nullptr;
            // Upper characters have no entry to mark, so repeats are found by searching the batch
            // itself.
            for (int k = 0; k < batch && !seen; ++k) seen = batchC[k] == code && batchS[k] == selector;
            if (seen) continue;
        } else {
            DirectGlyphEntry& entry = font->direct[code];
            if (entry.present) continue;
            entry.present = 1;  // a repeated character enters the batch once
        }
        batchC[batch] = code;
        batchS[batch] = selector;
        ++batch;
    }
    // Takes the temporary marks back before rendering. WriteGlyphToCache sets them again for each
    // glyph that succeeds, so a character that fails stays absent and is tried again later.
    for (int k = 0; k < batch; ++k)
        if (!IsUpperKey(batchC[k], batchS[k]) && font->direct[batchC[k]].glyph == nullptr)
            font->direct[batchC[k]].present = 0;
    if (batch > 0) RenderGlyph(batch, batchC, batchS, font, 1);
    if (allocation != nullptr) FreeTagged(allocation);
    if (outCount) *outCount = count;
    return 0;
}

// Makes a graph stand for the first character of the text. A second call for the same character
// replaces its record; a new one fails once all 256 places are taken. Only the graph handle is
// stored, in slot.
int AddFontImageGlyphW(int handle, const char16_t* text, int graph, int offsetX, int offsetY, int advance) {
    FontHandleData* font = GetFontHandleRecord(handle);
    if (font == nullptr || text == nullptr) return -1;
    int bytes = 2;
    const uint32_t code = DecodeWideChar(text, static_cast<int>(GetWideCharCodeFormat()), &bytes);
    // Image glyphs are always registered with selector 0, so a character followed by a selector
    // does not match them.
    GlyphRecord* glyph = FindImageGlyph(font, code, 0);
    if (glyph == nullptr) {
        if (font->imageCount >= FONT_IMAGE_GLYPH_MAX) return -1;
        glyph = &font->images[font->imageCount++];
    }
    int width = 0, height = 0;
    GetGraphDimensions(graph, &width, &height);
    *glyph = GlyphRecord{};
    glyph->code = code;
    glyph->offsetX = HeldInt16(offsetX);
    glyph->offsetY = HeldInt16(offsetY);
    glyph->advance = HeldInt16(advance);
    glyph->width = static_cast<uint16_t>(std::clamp(width, 0, 0xFFFF));
    glyph->height = static_cast<uint16_t>(std::clamp(height, 0, 0xFFFF));
    glyph->slot = graph;
    glyph->valid = 1;
    glyph->isImage = 1;
    return 0;
}

int AddFontImageGlyph(int handle, const char* text, int graph, int offsetX, int offsetY, int advance) {
    if (text == nullptr) return -1;
    FontHandleData* font = GetFontHandleRecord(handle);
    if (font == nullptr) return -1;
    const int format = GetFontCharCodeFormatOfHandle(font->header.handle);
    char16_t wide[8] = {};
    // At most 4 bytes of the text are converted, enough for one character. Keeping back two bytes
    // of the zeroed buffer leaves a terminator behind it. A negative format means that the font
    // has none, and the library's setting applies.
    ConvertString(text, static_cast<int32_t>(std::min<size_t>(std::strlen(text), 4)),
                  format < 0 ? GetCharCodeFormat() : static_cast<CharCodeFormat>(format), wide, sizeof(wide) - 2,
                  GetWideCharCodeFormat());
    return AddFontImageGlyphW(handle, wide, graph, offsetX, offsetY, advance);
}

// Removes the first entry for the substitute and keeps the order of the rest, because FindGlyph
// tries them in that order. Returns -1 when the font or the entry does not exist.
int RemoveSubstituteFont(int handle, int substitute) {
    FontHandleData* font = GetFontHandleRecord(handle);
    if (font == nullptr) return -1;
    for (int i = 0; i < font->substituteCount; ++i)
        if (font->substitutes[i].font == substitute) {
            std::memmove(&font->substitutes[i], &font->substitutes[i + 1],
                         sizeof(SubstituteFontEntry) * (font->substituteCount - i - 1));
            --font->substituteCount;
            return 0;
        }
    return -1;
}

}  // namespace VoDov
