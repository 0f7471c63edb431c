// The Windows side of the fonts ("CFont"): the GDI font object of a font
// handle and its metrics, glyph rendering through GetGlyphOutline (or TextOut
// into a small DIB for faces without outlines), and the listing of installed
// faces. Every Windows call is taken from the library's entry-point table.
#pragma once

#include <cstdint>

#include "Source/Platform/Font.h"
#include "Source/Platform/Gdi.h"

namespace VoDov {

struct FontHandleData;
struct FontCreateParams;
struct GlyphRecord;

// Kept at the end of each FontHandleData.
struct FontPlatformState {
    int32_t useTextOut;  // 1: glyphs are drawn with TextOut into `dib`
    Platform::HBITMAP dib;
    uint8_t* dibBits;
    uint32_t dibPitch;
    Platform::HFONT font;
    Platform::GLYPHSET* ranges;
    uint8_t* glyphBuffer;
    uint32_t glyphBufferSize;
};

// Windows character set of a character-set index (0..7).
int WindowsCharSetOfIndex(int index);
// Oversampling factor of a kind: 4, 8 or 16 for the block-counting kinds, else 1.
int FontOversampling(int kind);
// The cell width before the cache's rounding: an italic glyph leans out of
// its advance by about a third.
int64_t FontCellWidth(int maxCharWidth, int italic, int oversampling);
// The adjustment A of the height request H that makes the height without
// leading H: -(trunc(H / (leading / tmHeight - 1)) + H) in single precision.
// Only while the leading is below tmHeight (equal, it would divide by zero);
// otherwise 0.
int AdjustedFontHeight(int height, int tmHeight, int leading);

// The order in which the font keeps its kerning pairs: `order` gets the
// indices of `pairs` by (first, second), and among equal keys the pair read
// last comes first.
void OrderKerningPairs(const Platform::KERNINGPAIR* pairs, Platform::DWORD count, Platform::DWORD* order);
// The same order, kept for the latest few tables so that a table met again
// (the same face at another size) is not sorted again.
void OrderKerningPairsKept(const Platform::KERNINGPAIR* pairs, Platform::DWORD count, Platform::DWORD* order);

int CreateFontGdi(const FontCreateParams* params, FontHandleData* record, int checkFace);
int ReleaseFontGdiObject(FontHandleData* record);
int ReleaseFontGdiResources(FontHandleData* record);
int SetupFontCacheDib(const FontCreateParams* params, FontHandleData* record, void* asyncData);
int BeginGdiGlyphBatch(FontHandleData* record);
int EndGdiGlyphBatch(FontHandleData* record);
int RenderGlyphGdi(FontHandleData* record, GlyphRecord* glyphRecord, uint32_t code, uint32_t selector, int updateNow);

// ---- Face listing.

// Names of 128 bytes (64 wide characters).
struct FontFaceList {
    char16_t* names;
    int32_t count;
    int32_t maximum;  // 0 = no limit
    int32_t mode;     // 1 = only Japanese TrueType faces
    int32_t found;
    const char16_t* faceFilter;
    int32_t capacity;  // entries `names` holds
    int32_t growable;  // 1: `names` is a work block that grows as names come
    int32_t failed;    // the work block could not grow
};

int ListFontFaces(FontFaceList* list, int useCharSet, int charSetIndex);
int EnumFontNamesCore(char16_t* names, int maximum, int mode, int useCharSet, int charSetIndex,
                      const char16_t* faceFilter, int presenceOnly);
// `names`: 64 bytes per name in the library's narrow code format, each cut at
// a character boundary. The count, or with presenceOnly the found flag.
int EnumFontNamesEx(char* names, int maximum, int mode, int useCharSet, int charSetIndex, const char* faceFilter,
                    int presenceOnly);
int EnumFontNames(char* names, int maximum, int mode);
// 1 when a non-vertical face of that name (current narrow format) exists for
// the character set (-1: the default set), else 0.
int32_t IsFontFaceAvailable(const char* face, int32_t charSetIndex);
int CountFontFaces(char16_t* names, int maximum, const char16_t* face, int charSetIndex);

}  // namespace VoDov
