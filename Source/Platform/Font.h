// Fonts, glyphs and the installed faces, over FreeType and fontconfig, in the
// shape of the GDI and Uniscribe calls the library makes: the metrics follow
// the numbers GDI reports for the same font tables.
#pragma once

#include "Source/Platform/Base.h"

#include <cstdint>

namespace Platform {

struct GdiObject;
struct GdiContext;
using HFONT = GdiObject*;
using HDC = GdiContext*;
using COLORREF = DWORD;
using LPARAM = intptr_t;
using USHORT = uint16_t;

inline constexpr DWORD GDI_ERROR = 0xFFFFFFFF;

inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE SHIFTJIS_CHARSET = 128;
inline constexpr BYTE HANGUL_CHARSET = 129;
inline constexpr BYTE GB2312_CHARSET = 134;
inline constexpr BYTE CHINESEBIG5_CHARSET = 136;

inline constexpr DWORD OUT_DEFAULT_PRECIS = 0;
inline constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
inline constexpr DWORD NONANTIALIASED_QUALITY = 3;
inline constexpr DWORD FIXED_PITCH = 1;

inline constexpr UINT GGO_METRICS = 0;
inline constexpr UINT GGO_BITMAP = 1;
inline constexpr UINT GGO_GRAY2_BITMAP = 4;
inline constexpr UINT GGO_GRAY4_BITMAP = 5;
inline constexpr UINT GGO_GRAY8_BITMAP = 6;
inline constexpr UINT GGO_GLYPH_INDEX = 0x80;

inline constexpr DWORD GCP_GLYPHSHAPE = 0x10;
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr DWORD RASTER_FONTTYPE = 1;
inline constexpr DWORD TRUETYPE_FONTTYPE = 4;

struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[32];
};
static_assert(sizeof(LOGFONTW) == 92);

struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

struct GLYPHMETRICS {
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin;
    int16_t gmCellIncX;
    int16_t gmCellIncY;
};

struct FIXED {
    WORD fract;
    int16_t value;
};

struct MAT2 {
    FIXED eM11, eM12, eM21, eM22;
};

struct WCRANGE {
    WCHAR wcLow;
    USHORT cGlyphs;
};

// Allocated with room for cRanges entries.
struct GLYPHSET {
    DWORD cbThis;
    DWORD flAccel;
    DWORD cGlyphsSupported;
    DWORD cRanges;
    WCRANGE ranges[1];
};

struct KERNINGPAIR {
    WORD wFirst;
    WORD wSecond;
    int iKernAmount;
};

struct SIZE {
    LONG cx;
    LONG cy;
};

struct GCP_RESULTSW {
    DWORD lStructSize;
    WCHAR* lpOutString;
    UINT* lpOrder;
    int* lpDx;
    int* lpCaretPos;
    char* lpClass;
    WCHAR* lpGlyphs;
    UINT nGlyphs;
    int nMaxFit;
};

struct ENUMLOGFONTEXW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[64];
    WCHAR elfStyle[32];
    WCHAR elfScript[32];
};

// The enumeration hands the font as an ENUMLOGFONTEXW and its metrics.
using FONTENUMPROCW = int (*)(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType, LPARAM data);

// Never fails for an unknown face: it is matched by an alias of the common
// Windows faces, then as an exact family name (private fonts first), then by
// fontconfig's best face for the character set's language. Null only when no
// face is installed at all. Missing bold and italic are synthesised.
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const WCHAR* face);
// A font gives its LOGFONTW with the face name it was asked for; a bitmap
// its BITMAP.
int GetObjectW(GdiObject* object, int bytes, void* out);
BOOL GetTextMetricsW(HDC context, TEXTMETRICW* metrics);
// GGO_BITMAP (1 bit, rows DWORD-aligned), GGO_GRAY2/4/8 (levels 0..4/16/64,
// rows DWORD-aligned) and GGO_METRICS; without a buffer the size a bitmap
// needs (0 for a blank glyph). GDI_ERROR for a face without outlines.
DWORD GetGlyphOutlineW(HDC context, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD bytes, void* buffer,
                       const MAT2* matrix);
// The characters below U+10000 the font's cmap covers; the size of the set.
DWORD GetFontUnicodeRanges(HDC context, GLYPHSET* set);
// The pairs of the font's `kern` table at the font's size; with a buffer at
// most `count` of them. The number of pairs given (or present).
DWORD GetKerningPairsW(HDC context, DWORD count, KERNINGPAIR* pairs);
// Only GCP_GLYPHSHAPE: the glyph of each character (a surrogate pair is one).
DWORD GetCharacterPlacementW(HDC context, const WCHAR* text, int count, int maxExtent, GCP_RESULTSW* results,
                             DWORD flags);
BOOL GetTextExtentPoint32W(HDC context, const WCHAR* text, int count, SIZE* size);
// Draws into the context's 8-bit DIB section (palette index = the grey of the
// colour), clipped to the section.
BOOL TextOutW(HDC context, int x, int y, const WCHAR* text, int count);
COLORREF SetTextColor(HDC context, COLORREF colour);
COLORREF SetBkColor(HDC context, COLORREF colour);
int SetBkMode(HDC context, int mode);
// One call per family name (each language's) and character set; the set of
// `font` (DEFAULT_CHARSET for all) and, when not empty, its face name
// (letter case aside) limit the listing. The last value the callback gave.
int EnumFontFamiliesExW(HDC context, LOGFONTW* font, FONTENUMPROCW proc, LPARAM data, DWORD flags);

// Test seam: the installed families are the `count` names of `faces` from
// now on (listed as Japanese TrueType faces); a null list returns to
// fontconfig.
void SetInstalledFontFacesForTest(const char* const* faces, int count);
// Test seam: a font of the given height from face `index` of a font file,
// outside the installed faces (null when FreeType cannot read it).
HFONT CreateFontFromFileForTest(const char* path, int index, int height);

}  // namespace Platform

// ---- Uniscribe: itemising and shaping, only as far as glyph choice goes.
namespace Platform {

inline constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000Au);

struct SCRIPT_ANALYSIS {
    WORD flags;
    WORD state;
};
struct SCRIPT_ITEM {
    int iCharPos;
    SCRIPT_ANALYSIS a;
};
struct SCRIPT_CONTROL {
    DWORD flags;
};
struct SCRIPT_STATE {
    WORD flags;
};
struct SCRIPT_VISATTR {
    WORD flags;
};
using SCRIPT_CACHE = void*;

// The whole text is one item.
HRESULT ScriptItemize(const WCHAR* text, int count, int maxItems, const SCRIPT_CONTROL* control,
                      const SCRIPT_STATE* state, SCRIPT_ITEM* items, int* itemCount);
// One glyph per character; a character followed by a variation selector
// takes the glyph of the pair (cmap format 14) and the selector no glyph.
HRESULT ScriptShape(HDC context, SCRIPT_CACHE* cache, const WCHAR* text, int count, int maxGlyphs,
                    SCRIPT_ANALYSIS* analysis, WORD* glyphs, WORD* clusters, SCRIPT_VISATTR* attributes,
                    int* glyphCount);

}  // namespace Platform

namespace Platform {

inline constexpr DWORD FR_PRIVATE = 0x10;
// Adds a font file (a path relative to the current folder) to this process's
// fonts as a fontconfig application font: 1, or 0 when fontconfig cannot
// read it as a font.
int AddFontResourceExW(const WCHAR* name, DWORD flags, void* reserved);
// Removes a file added before: non-zero when it was added. fontconfig drops
// application fonts only all together, so the fonts go when the last added
// file is removed.
BOOL RemoveFontResourceExW(const WCHAR* name, DWORD flags, void* reserved);

}  // namespace Platform
