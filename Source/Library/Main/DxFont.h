// Font handles: the record of one font at one size with its glyph cache, the
// handle-level operations, font creation with the cache layout, the creation
// settings, and the library's default-font settings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/Windows/DxFontWin.h"

namespace VoDov {

struct ASyncLoadRecord;

// Bit 0: an edge around each glyph; bit 1: coverage levels instead of one bit.
// 18/19, 34/35 and 50/51 render at 4, 8 and 16 times the size and count blocks.
using FontKind = int32_t;
inline constexpr FontKind FONTKIND_NORMAL = 0;
inline constexpr FontKind FONTKIND_EDGE = 1;
inline constexpr FontKind FONTKIND_ANTIALIASING = 2;
inline constexpr FontKind FONTKIND_ANTIALIASING_EDGE = 3;
inline constexpr FontKind FONTKIND_ANTIALIASING_4X4 = 18;
inline constexpr FontKind FONTKIND_ANTIALIASING_EDGE_4X4 = 19;
inline constexpr FontKind FONTKIND_ANTIALIASING_8X8 = 34;
inline constexpr FontKind FONTKIND_ANTIALIASING_EDGE_8X8 = 35;
inline constexpr FontKind FONTKIND_ANTIALIASING_16X16 = 50;
inline constexpr FontKind FONTKIND_ANTIALIASING_EDGE_16X16 = 51;

inline constexpr int FONT_HANDLE_MAXIMUM = 40;
inline constexpr int FONT_CACHE_MAX = 2024;
inline constexpr int FONT_GLYPH_RECORDS = FONT_CACHE_MAX + 1;
inline constexpr int FONT_UPPER_MAX = 1024;
inline constexpr int FONT_IMAGE_GLYPH_MAX = 256;
inline constexpr int FONT_SUBSTITUTE_MAX = 16;
// The default font's handle value wherever a font handle is taken.
inline constexpr int DEFAULT_FONT_HANDLE = -2;

struct KerningPair {
    int32_t first;
    int32_t second;
    int32_t amount;  // pixels at the font size, added after `first` when `second` follows
    int32_t reserved;
};
static_assert(sizeof(KerningPair) == 16);

struct GlyphRecord {
    uint32_t code;
    uint32_t selector;  // 0 or U+E0100..U+E01EF
    uint8_t valid;
    uint8_t isImage;
    int16_t offsetX;
    int16_t offsetY;
    int16_t advance;
    uint16_t width, height;
    int32_t slot;  // an image glyph: the graph handle
    int32_t column, row;
    KerningPair* kerningFirst;
    uint32_t kerningCount;
    struct DirectGlyphEntry* directEntry;  // null in the upper list
};

struct DirectGlyphEntry {
    int32_t present;
    GlyphRecord* glyph;
};

struct SubstituteFontEntry {
    int32_t font;
    int32_t offsetX;
    int32_t offsetY;
};

// The 64 bytes that a font-data image stores too.
#pragma pack(push, 1)
struct FontParameterBlock {
    uint16_t thickness;  // Windows weight = thickness x 100
    uint16_t size;
    uint16_t cellHeight;  // the line height before the leading trim
    uint16_t leadingTrim;
    uint8_t italic;
    uint8_t pad0;
    uint16_t cellSize;
    uint16_t charSetIndex;
    uint16_t codeFormat;  // 0xFFFF none
    int16_t baseline;
    uint16_t pad1;
    uint32_t kerningCount;
    uint8_t reserved[40];
};
#pragma pack(pop)
static_assert(sizeof(FontParameterBlock) == 64);

// One glyph of a font-data image.
#pragma pack(push, 1)
struct FntfGlyphInfo {
    uint32_t code;
    uint8_t packed;  // 1: the bitmap is LZ-packed
    uint8_t reserved0;
    int16_t offsetX;
    int16_t offsetY;
    int16_t advance;
    uint16_t width;
    uint16_t height;
    uint32_t bitmapOffset;  // from the glyph bitmap data
    uint32_t pitch;
    uint8_t reserved[8];
};
#pragma pack(pop)
static_assert(sizeof(FntfGlyphInfo) == 32);

struct FontHandleData {
    HandleRecordHeader header;
    FontPlatformState* platform;
    int32_t* lostFlag;
    int32_t fromFontData;
    void* fontDataImage;
    int32_t fontDataSize;
    void* fontDataHead;
    void* fontDataGlyphs;
    void* fontDataBitmaps;
    int32_t fontDataBits;
    void** fontDataTable;
    void** fontDataUpper;
    void* fontDataWork;
    int32_t fontDataUpperCount;
    uint32_t fontDataWorkSize;
    GlyphRecord glyphs[FONT_GLYPH_RECORDS];
    DirectGlyphEntry direct[65536];
    int32_t upperCount;
    GlyphRecord* upper[FONT_UPPER_MAX];
    int32_t nextSlot;
    int32_t capacity;
    uint8_t* memCache;
    int32_t memPitch;
    int32_t memBits;
    KerningPair* kerning;
    int32_t imageCount;
    GlyphRecord images[FONT_IMAGE_GLYPH_MAX];
    int32_t substituteCount;
    SubstituteFontEntry substitutes[FONT_SUBSTITUTE_MAX];
    char faceNarrow[256];
    char16_t face[256];
    FontParameterBlock params;
    int32_t codeFormatOverride;
    int32_t spacing;
    int32_t lineSpacingSet;
    int32_t lineSpacing;
    int32_t kind;
    int32_t edgeSize;
    BASEIMAGE edgeStamp;
    int32_t cacheWidth, cacheHeight, cacheRows;
    uint8_t* work;
    int64_t workSize;
    int32_t cacheGraph;
    int32_t edgeGraph;
    int32_t graphPending;
    BASEIMAGE cacheImage;
    int32_t textureBits;
    int32_t greyGlyphs;
    float textureWidth, textureHeight;
    float textureWidthInverse, textureHeightInverse;
    int32_t dirty;
    int32_t dirtyRect[4];
    int32_t inTexture;
    FontPlatformState platformState;
};

// Copied from the creation settings at the start of every creation.
struct FontCreateParams {
    int32_t noTextureCache;
    int32_t sixteenBitTextures;
    int32_t cacheCharCount;
    int32_t greyGlyphs;
    int32_t noLeadingTrim;
};

// ---- Handle-level operations.

// -2 names the default font, made again first when its settings changed.
// Waits for a loader job that still fills the record.
FontHandleData* GetFontHandleRecord(int handle);
int IsFontHandleValid(int handle);
int SetFontLostFlag(int handle, int32_t* flag);
void InitFontHandleData(HandleRecordHeader* record);
int ReleaseFontHandleData(HandleRecordHeader* record);

// ---- Creation and the cache layout.

// `face` in the library's narrow code format; negative size 16, thickness 6,
// kind 0 (2 with the antialias default), edge size 1; reuseHandle -1 = any.
int CreateFontToHandle(const char* face, int size, int thickness, int kind, int charSetIndex = -1,
                       int edgeSize = -1, int italic = 0, int reuseHandle = -1);
int CreateFontToHandleBase(const FontCreateParams* params, const char16_t* face, int size, int thickness, int kind,
                           int charSetIndex, int edgeSize, int italic, int reuseHandle, int async);
void CreateFontJob(ASyncLoadRecord* job);
int SetupFontHandle(const FontCreateParams* params, int handle, const char16_t* face, int size, int thickness,
                    int kind, int charSetIndex, int edgeSize, int italic, void* asyncData);
int BuildFontHandle(const FontCreateParams* params, FontHandleData* record, void* asyncData);
int CreateGlyphCacheGraph(FontHandleData* record, void* asyncData);
int ResetGlyphRecords(FontHandleData* record);
int RecreateAllFontHandles();
int DeleteFontHandle(int handle);
int SetFontTextureCacheUse(int flag);
int SetFontCacheCharCount(int count);
void GetFontCreateParams(FontCreateParams* params);

// The square cell of a font from the platform cell width and line height.
int FontCellSize(int kind, int edgeSize, int cellWidth, int cellHeight, int* cellHeightOut);
// Doubles an 8 x 8 texture until it holds `wanted` cells (0: until it covers
// `targetArea` with at least 10 cells); at most 2024 cells. Returns the cells.
int LayoutFontTexture(int cellSize, int wanted, int64_t targetArea, int widthLimit, int heightLimit, int* width,
                      int* height);
// The slot count of a system-memory cache.
int FontMemoryCacheCapacity(int cellSize, int wanted);
// Cache image bytes above which creation fails (a setting; 256 MiB).
void SetFontCacheByteCap(int64_t bytes);

// ---- The font system's start and end, and the default font (handle -2).
int InitializeFontSystem();
int TerminateFontSystem();
// Deletes every font and, unless noDefault, makes the default font again.
int ReinitializeFonts(int noDefault);
int ResetFonts();
// Makes the default font match the settings; 0, or -1 when there is none.
// GetLibraryDefaultFont then reads its handle.
int RefreshDefaultFont();
// The default font's handle as it is now (-1 none); no rebuild.
int GetLibraryDefaultFont();

// Default-font settings: kept before the font system starts, applied at once
// while it runs. -1 means the default value of each.
int32_t SetDefaultFontSize(int32_t size);
int32_t SetDefaultFontThickness(int32_t thickness);
int32_t SetDefaultFontKind(int32_t kind);
int32_t SetDefaultFontSpacing(int32_t spacing);
// The face (narrow text; null = none) and the character-set index.
int32_t SetDefaultFontName(const char* face, int32_t charSetIndex);
int32_t SetDefaultFontNameW(const char16_t* face, int32_t charSetIndex);
int32_t SetDefaultFontState(const char16_t* face, int32_t size, int32_t thickness, int32_t kind, int32_t charSetIndex,
                            int32_t edgeSize, int32_t italic);
// Marks the antialias default (kind -1 then means 2).
int SetFontAntialiasDefault(int flag);

// ---- Font-data images.
// With async set, a loader job builds the font (CreateFontFromFntfJob); the
// image must stay until then.
int CreateFontFromFntf(const FontCreateParams* params, const void* image, int size, int edgeSize, int reuseHandle,
                       int async);
int SetupFontFromFntf(const FontCreateParams* params, int handle, const void* image, int size, int edgeSize,
                      void* asyncData);
void CreateFontFromFntfJob(ASyncLoadRecord* job);

// ---- Text drawing. Colours: 0x00RRGGBB in hardware drawing, the screen's
// pixel format in software drawing. Narrow text is in the font's code format.

// One laid-out character.
struct TextDrawCharInfo {
    char text[14];  // the character (and its selector) in the narrow format
    uint16_t bytes;
    float x, y;           // where it starts; the top of its line
    float width, height;  // its advance with spacing; the line height
};

int DrawTextCore(int draw, int x, int y, float fx, float fy, int useIntPosition, int scaled, double scaleX,
                 double scaleY, int rotated, float centreX, float centreY, double angle, const char16_t* text,
                 uint32_t colour, struct MEMIMG* target, const Platform::RECT* clip, int transparent,
                 FontHandleData* font, uint32_t edgeColour, int length, int vertical, int* outSize, int* outLines,
                 TextDrawCharInfo* outCharInfo, int charInfoCapacity, int* outCount, int part,
                 double* outAlongSpan = nullptr);
int DrawTextDefaultFont(int x, int y, const char* text, uint32_t colour, uint32_t edgeColour);
// printf-style text (up to 2048 bytes) in the default font, without edge.
int DrawFormattedText(int x, int y, uint32_t colour, const char* format, ...);
int DrawTextWithFontEx(int x, int y, const char* text, uint32_t colour, int font, uint32_t edgeColour,
                       int vertical = 0);
int DrawTextWithFontCore(int x, int y, const char16_t* text, int length, uint32_t colour, int font,
                         uint32_t edgeColour, int vertical);
int DrawTextScaledF(float x, float y, double scaleX, double scaleY, const char* text, uint32_t colour, int font,
                    uint32_t edgeColour, int vertical);
int DrawTextScaledCore(float x, float y, double scaleX, double scaleY, const char16_t* text, int length,
                       uint32_t colour, int font, uint32_t edgeColour, int vertical);
int DrawTextRotated(int x, int y, double scaleX, double scaleY, double centreX, double centreY, double angle,
                    uint32_t colour, int font, uint32_t edgeColour, int vertical, const char* text);
int DrawTextRotatedCore(int x, int y, double scaleX, double scaleY, double centreX, double centreY, double angle,
                        uint32_t colour, int font, uint32_t edgeColour, int vertical, const char16_t* text, int length);

// ---- Measuring and queries.
int MeasureTextWidthDefault(const char* text, int length, int vertical = 0);
// `length` units of the font's code format (negative: all of it).
int MeasureTextWidthWithFont(const char* text, int length, int font, int vertical = 0);
// count 0: up to the terminator, then capped by a non-negative maxCount.
int MeasureTextWidthCore(const char16_t* text, int count, int maxCount, int font, int vertical);
// The layout outputs of a measuring run: size (width, height), lines,
// per-character information for the first charInfoCapacity characters.
int LayoutTextWithFont(const char16_t* text, int length, int font, int vertical, int* outSize, int* outLines,
                       TextDrawCharInfo* outCharInfo, int charInfoCapacity, int* outCount);
int GetFontHandleSize(int font);
int GetFontSpacingOfHandle(int font);
int GetFontStateOfHandle(char16_t* face, int* size, int* thickness, int font, int* kind, int* charSetIndex,
                         int* edgeSize, int* italic);
int IsFontCacheInTexture(int font);
int GetFontCharCodeFormatOfHandle(int font);
int SetFontCharCodeFormatOfHandle(int format, int font);
int SetFontSpacingOfHandle(int spacing, int font);
int SetFontLineSpacingOfHandle(int lineSpacing, int font);

}  // namespace VoDov
