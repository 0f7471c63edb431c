/*
 * Creates, rebuilds and releases font handles and keeps the library's default font. Creation goes
 * from CreateFontToHandle through CreateFontToHandleBase, either straight into SetupFontHandle or
 * through a loader job that calls it later; SetupFontHandle fills the record, has the GDI font
 * made and lets BuildFontHandle choose a texture or a memory glyph cache. New handles read the
 * shared creation settings, while the default font has settings of its own that ResolveDefaultFont
 * compares with the live font, rebuilding it when they differ. InitializeFontSystem must register
 * the font handle type before handles can be made, and TerminateFontSystem undoes this.
 */
#include "Source/Library/Main/DxFont.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFontCache.h"
#include "Source/Library/Main/DxFontData.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace VoDov {

namespace {

// Creation settings; only the texture switch and the glyph count have setters.
struct FontCreationSettings {
    // Stored inverted: SetFontTextureCacheUse(1) writes 0 here. Any other value sends new fonts to
    // a memory cache even when hardware drawing is active.
    int32_t noTextureCache = 0;
    int32_t sixteenBitTextures = 0;
    // Left out of FontCreateParams: SetupFontHandle reads it directly, so a queued job obeys the
    // value at the time it runs, while the other settings are those of the call that queued it.
    int32_t antialiasDefault = 0;
    // 0 lets the cache size follow from the cell size, and for a texture from the screen area as
    // well; a positive count is the number of glyphs wanted.
    int32_t cacheCharCount = 0;
    int32_t greyGlyphs = 0;
    int32_t noLeadingTrim = 0;
};
FontCreationSettings settings;

// Bytes a glyph cache (image, memory cache, work buffer or edge stamp) may
// take: a font whose box is absurdly large is refused, not allocated.
int64_t cacheByteCap = int64_t{256} << 20;

// Indexed by charSetIndex. SetupFontHandle reads entries 1 to 7 and gives 0xFFFF for any other
// index, the same value that entry 0 holds.
constexpr uint16_t codeFormats[8] = {0xFFFF, 932, 949, 950, 936, 1252, 32764, 65001};

// A negative value fails here, so DEFAULT_FONT_HANDLE has to be turned into a real handle before
// this test is reached.
bool IsFontKindValue(int handle) {
    return handle >= 0 && ((handle >> HANDLE_KIND_SHIFT) & HANDLE_KIND_MASK) == HANDLEKIND_FONT;
}

// The record without waiting for a loader job (the job itself fills it).
FontHandleData* RawRecord(int handle) {
    if (!IsFontKindValue(handle)) return nullptr;
    return reinterpret_cast<FontHandleData*>(LookupHandle(handle));
}

// Converts in two passes: the first has no output buffer and gives the byte count, the second
// fills a string of that size. Zero units at the end are then dropped, so size() counts the text
// alone. A null text, or a count below one UTF-16 unit, gives an empty string.
std::u16string WideOfNarrow(const char* text) {
    std::u16string wide;
    if (text == nullptr) return wide;
    const CharCodeFormat wideFormat = GetWideCharCodeFormat();
    const size_t bytes = ConvertString(text, -1, GetCharCodeFormat(), nullptr, 0, wideFormat);
    if (bytes < 2) return wide;
    wide.resize(bytes / 2);
    ConvertString(text, -1, GetCharCodeFormat(), wide.data(), bytes, wideFormat);
    while (!wide.empty() && wide.back() == 0) wide.pop_back();
    return wide;
}

bool IsSmoothKind(int kind) { return (kind & 2) != 0; }  // 18, 34 and 50 have the bit too

// Makes the default font match the settings and gives its handle (-1 none):
// what the handle -2 stands for inside the font system.
int ResolveDefaultFont();

}  // namespace

// ---- Handle-level operations.

FontHandleData* GetFontHandleRecord(int handle) {
    // Resolving can destroy the current default font and make a new one when its settings have
    // changed, so a record pointer obtained earlier for the default font may no longer hold after
    // this call.
    if (handle == DEFAULT_FONT_HANDLE) handle = ResolveDefaultFont();
    FontHandleData* record = RawRecord(handle);
    if (record == nullptr) return nullptr;
    if (record->header.asyncUseCount != 0) {
        WaitHandleASyncDone(handle);
        // The record is looked up again because the wait may have ended with the handle gone:
        // CreateFontJob requests deletion when its setup fails.
        record = RawRecord(handle);
        if (record == nullptr || record->header.asyncUseCount != 0) return nullptr;
    }
    return record;
}

int IsFontHandleValid(int handle) { return GetFontHandleRecord(handle) != nullptr ? 1 : 0; }

// The flag is cleared now and set to 1 by ReleaseFontHandleData, so it must outlive the font or be
// taken off with a null pointer. Going through GetFontHandleRecord matters: a pending job would
// otherwise run SetupFontHandle afterwards and reset the registration to null. This flag is
// separate from header.lostFlag, the variable that follows the handle value.
int SetFontLostFlag(int handle, int32_t* flag) {
    FontHandleData* record = GetFontHandleRecord(handle);
    if (record == nullptr) return -1;
    record->lostFlag = flag;
    if (flag != nullptr) *flag = 0;
    return 0;
}

// The graph fields start at -1 because the release takes any other value for a graph to delete; 0
// would not mean "none". platform points into the record itself, so a byte copy of a record at
// another address would still refer to the first one.
void InitFontHandleData(HandleRecordHeader* header) {
    auto* record = reinterpret_cast<FontHandleData*>(header);
    record->platform = &record->platformState;
    record->cacheGraph = -1;
    record->edgeGraph = -1;
}

// Runs for fonts built completely and for those whose setup stopped halfway, so each resource is
// tested before it is freed.
int ReleaseFontHandleData(HandleRecordHeader* header) {
    auto* record = reinterpret_cast<FontHandleData*>(header);
    ReleaseFontGdiResources(record);
    if (record->memCache != nullptr) FreeTagged(record->memCache);
    record->memCache = nullptr;
    if (record->work != nullptr) FreeTagged(record->work);
    record->work = nullptr;
    // The edge graph is a sub graph of the cache graph, so it goes first. Both go while the record
    // still exists, because the cache graph was given the address of graphPending.
    if (record->edgeGraph != -1) DeleteGraphHandle(record->edgeGraph);
    record->edgeGraph = -1;
    if (record->cacheGraph != -1) DeleteGraphHandle(record->cacheGraph);
    record->cacheGraph = -1;
    if (record->cacheImage.Pixels != nullptr) FreeImageBuffer(&record->cacheImage);
    // The kerning table is freed here for fonts made through SetupFontHandle; a font built from
    // font data must not have it freed as a block of its own.
    if (!record->fromFontData && record->kerning != nullptr) FreeTagged(record->kerning);
    record->kerning = nullptr;
    if (record->fontDataImage != nullptr) FreeTagged(record->fontDataImage);
    record->fontDataImage = nullptr;
    // The same threshold as in SetupFontHandle, which makes a stamp for edges above 4.
    if (record->edgeSize > 4 && record->edgeStamp.Pixels != nullptr) FreeImageBuffer(&record->edgeStamp);
    if (record->lostFlag != nullptr) *record->lostFlag = 1;
    return 0;
}

// ---- Creation settings.

int SetFontTextureCacheUse(int flag) {
    settings.noTextureCache = flag ? 0 : 1;
    return 0;
}

// Zero restores the automatic size, a negative count is refused with -1 and a large one is held to
// FONT_CACHE_MAX, the limit of the glyph slots. Fonts that already exist keep their capacity until
// they are rebuilt.
int SetFontCacheCharCount(int count) {
    if (count < 0) return -1;
    settings.cacheCharCount = std::min(count, FONT_CACHE_MAX);
    return 0;
}

// Takes a copy of the settings, so that a job queued with it is not affected by setter calls made
// before the job runs.
void GetFontCreateParams(FontCreateParams* params) {
    params->noTextureCache = settings.noTextureCache;
    params->sixteenBitTextures = settings.sixteenBitTextures;
    params->cacheCharCount = settings.cacheCharCount;
    params->greyGlyphs = settings.greyGlyphs;
    params->noLeadingTrim = settings.noLeadingTrim;
}

// Takes effect for buffers checked after the call; existing fonts are not measured again. The
// checks let a size equal to the cap through and refuse one byte more.
void SetFontCacheByteCap(int64_t bytes) { cacheByteCap = bytes; }

// ---- Creation.

int CreateFontToHandle(const char* face, int size, int thickness, int kind, int charSetIndex, int edgeSize,
                       int italic, int reuseHandle) {
    FontCreateParams params;
    GetFontCreateParams(&params);
    if (face == nullptr)
        return CreateFontToHandleBase(&params, nullptr, size, thickness, kind, charSetIndex, edgeSize, italic,
                                      reuseHandle, IsAsyncLoadEnabled());
    // The converted name may be a local: for a job, CreateFontToHandleBase writes the text into
    // the parameter block before it returns.
    const std::u16string wide = WideOfNarrow(face);
    return CreateFontToHandleBase(&params, wide.c_str(), size, thickness, kind, charSetIndex, edgeSize, italic,
                                  reuseHandle, IsAsyncLoadEnabled());
}

// Gives the handle, or -1 with nothing left behind. In async mode the handle is returned before
// the font is built; a failure inside the job then shows later, as a handle that has become
// invalid. A reuseHandle of -1 asks for a new value.
int CreateFontToHandleBase(const FontCreateParams* params, const char16_t* face, int size, int thickness, int kind,
                           int charSetIndex, int edgeSize, int italic, int reuseHandle, int async) {
    WaitUntilWindowActive();
    // The handle manager gives a live value's counter to another slot; a
    // live value is refused here so that no second font claims it.
    if (reuseHandle != -1 && RawRecord(reuseHandle) != nullptr) return -1;
    const int handle = CreateHandle(HANDLEKIND_FONT, 0, reuseHandle);
    if (handle == -1) return -1;
    if (!async) {
        if (SetupFontHandle(params, handle, face, size, thickness, kind, charSetIndex, edgeSize, italic, nullptr) < 0) {
            DestroyHandle(handle);
            return -1;
        }
        return handle;
    }
    // The first pass has no block and adds up the bytes, the second writes them. Both must put the
    // same items in the same order, and CreateFontJob must take them in that order too:
    // parameters, handle, face, then six numbers. A null face travels as an empty text.
    size_t bytes = 0;
    PutLoaderParamBlock(nullptr, &bytes, params, sizeof(*params));
    PutLoaderParamInt(nullptr, &bytes, handle);
    PutLoaderParamText(nullptr, &bytes, face != nullptr ? face : u"");
    for (int i = 0; i < 6; ++i) PutLoaderParamInt(nullptr, &bytes, 0);
    ASyncLoadRecord* job = AllocASyncLoadData(bytes);
    if (job == nullptr) {
        DestroyHandle(handle);
        return -1;
    }
    job->Routine = CreateFontJob;
    size_t offset = 0;
    PutLoaderParamBlock(job->Param, &offset, params, sizeof(*params));
    PutLoaderParamInt(job->Param, &offset, handle);
    PutLoaderParamText(job->Param, &offset, face != nullptr ? face : u"");
    for (int value : {size, thickness, kind, charSetIndex, edgeSize, italic}) PutLoaderParamInt(job->Param, &offset, value);
    // The kind lock spans queuing and marking: the job ends the use under it.
    TracedCriticalSection* lock = &HandleKindTable[HANDLEKIND_FONT].lock;
    EnterLock(lock, __FILE__, __LINE__);
    const int queued = QueueASyncLoadJob(job);
    // Marking the use makes GetFontHandleRecord wait instead of handing out a record that is half
    // filled.
    if (queued == 0) BeginHandleASyncUse(handle, job->Index);
    LeaveLock(lock);
    if (queued != 0) {
        FreeASyncLoadData(job);
        DestroyHandle(handle);
        return -1;
    }
    return handle;
}

// The worker's half of CreateFontToHandleBase. It takes the parameters in the order they were put,
// builds the font and then ends the use that keeps other callers waiting.
void CreateFontJob(ASyncLoadRecord* job) {
    size_t offset = 0;
    FontCreateParams params;
    std::memcpy(&params, TakeLoaderParamBlock(job->Param, &offset), sizeof(params));
    const int handle = TakeLoaderParamInt(job->Param, &offset);
    const char16_t* face = TakeLoaderParamText(job->Param, &offset);
    int values[6];
    for (int& value : values) value = TakeLoaderParamInt(job->Param, &offset);
    const int result = SetupFontHandle(&params, handle, face, values[0], values[1], values[2], values[3], values[4],
                                       values[5], job);
    TracedCriticalSection* lock = &HandleKindTable[HANDLEKIND_FONT].lock;
    EnterLock(lock, __FILE__, __LINE__);
    // RawRecord is needed here: GetFontHandleRecord would wait for the use that this very job has
    // yet to end. The result and the deletion request are stored before EndHandleASyncUse, so they
    // are in place when the waiting callers go on.
    if (FontHandleData* record = RawRecord(handle)) {
        record->header.reserved = result;
        if (result < 0) record->header.deleteRequested = 1;
    }
    EndHandleASyncUse(handle);
    LeaveLock(lock);
}

// Fills a record that CreateHandle has already made. On failure it returns -1 and leaves the
// handle in place; destroying it, or requesting its deletion, is up to the caller. Negative kind,
// size, thickness and edge stand for the defaults, but a size or thickness of 0 is passed on as it
// is.
int SetupFontHandle(const FontCreateParams* params, int handle, const char16_t* face, int size, int thickness,
                    int kind, int charSetIndex, int edgeSize, int italic, void* asyncData) {
    FontHandleData* record = RawRecord(handle);
    if (record == nullptr) return -1;
    if (kind < 0) kind = settings.antialiasDefault ? FONTKIND_ANTIALIASING : FONTKIND_NORMAL;
    if (size < 0) size = 16;
    if (thickness < 0) thickness = 6;
    if (edgeSize < 0) edgeSize = 1;
    // Sizes beyond the parameter block's fields cannot be a font.
    if (size > 0xFFFF || thickness > 0xFFFF) return -1;

    bool checkFace = false;
    // The cast turns negative indexes into large ones, so -1 and 8 alike take the library's
    // character set. The flag records that the caller named no set and is passed on to
    // CreateFontGdi.
    if (static_cast<unsigned>(charSetIndex) > 7) {
        charSetIndex = GetCharSetKind();
        checkFace = true;
    }
    const uint16_t codeFormat =
        charSetIndex >= 1 && charSetIndex <= 7 ? codeFormats[charSetIndex] : static_cast<uint16_t>(0xFFFF);

    // Replaces the kind but keeps its edge bit: with the switch on, 0 becomes
    // FONTKIND_ANTIALIASING and 19 becomes FONTKIND_ANTIALIASING + 1. EffectiveKind follows the
    // same rule, so the two must be changed together.
    if (settings.antialiasDefault) kind = FONTKIND_ANTIALIASING + (kind & 1);
    // An 8-bit screen shows no levels: a smooth kind becomes plain (clearing
    // bit 1 alone would turn 18, 34 and 50 into kinds that do not exist).
    if (GetScreenColorBitDepth() == 8) kind &= 1;

    FontParameterBlock& block = record->params;
    block.size = static_cast<uint16_t>(size);
    block.thickness = static_cast<uint16_t>(thickness);
    block.italic = static_cast<uint8_t>(italic != 0);
    block.charSetIndex = static_cast<uint16_t>(std::clamp(charSetIndex, 0, 0xFFFF));
    block.codeFormat = codeFormat;
    record->kind = kind;
    // A font without an edge stores 0 whatever the caller passed, which also keeps it from getting
    // an edge stamp below.
    record->edgeSize = (kind & 1) ? edgeSize : 0;
    // These fields return to their initial values on every setup. RecreateAllFontHandles therefore
    // restores spacing and the code format override after it, not before.
    record->spacing = 0;
    record->lineSpacingSet = 0;
    record->codeFormatOverride = -1;
    record->lostFlag = nullptr;
    record->fromFontData = 0;

    std::memset(record->face, 0, sizeof(record->face));
    // At most 255 units are copied into the zeroed array, so a longer name is cut and still ends
    // in a zero.
    for (int i = 0; face != nullptr && i < 255 && face[i] != 0; ++i) record->face[i] = face[i];

    // Thick edges get a filled-in image of their circle in advance. The side is twice the edge
    // plus one: edge 5 gives 11 x 11 pixels with centre (5, 5) and radius 5. Under the initial cap
    // of 268435456 bytes the largest edge accepted is 8191, whose side is 16383; 8192 already
    // passes it.
    if (record->edgeSize > 4) {
        const int64_t side = 2 * static_cast<int64_t>(record->edgeSize) + 1;
        // The square of an edge near the int range's end passes 64 bits: held.
        if (HeldProduct64(side, side) > cacheByteCap) return -1;
        BASEIMAGE& stamp = record->edgeStamp;
        if (CreatePalette8BaseImage(static_cast<int>(side), static_cast<int>(side), &stamp, 0) != 0) return -1;
        std::memset(stamp.Format.Palette, 0, sizeof(stamp.Format.Palette));
        stamp.Format.Palette[1] = ColorPaletteEntry{255, 255, 255, 0};
        std::memset(stamp.Pixels, 0, static_cast<size_t>(stamp.Pitch) * static_cast<size_t>(stamp.Height));
        DrawCircleIntoBaseImage(&stamp, record->edgeSize, record->edgeSize, record->edgeSize, 255, 255, 255, 255, 1);
    }

    if (CreateFontGdi(params, record, checkFace ? 1 : 0) < 0) return -1;

    // Converted after CreateFontGdi, so the narrow name matches what record->face holds once the
    // GDI font exists.
    std::memset(record->faceNarrow, 0, sizeof(record->faceNarrow));
    ConvertString(record->face, -1, GetWideCharCodeFormat(), record->faceNarrow, sizeof(record->faceNarrow),
                  GetCharCodeFormat());

    // The GDI object is released at once; the caches made before the failure stay in the record
    // until its handle is destroyed.
    if (BuildFontHandle(params, record, asyncData) < 0) {
        ReleaseFontGdiObject(record);
        return -1;
    }
    return 0;
}

// Pads a glyph box to the cell used by the caches. An edge adds its size on both sides, the width
// is rounded up to a multiple of 8 and the height to an even number, and the width is then raised
// to the height if it is smaller. A box of 17 x 21 with edge 2 becomes 21 x 25, then 24 x 26, and
// the cell is 26 wide. The result is therefore not a multiple of 8 in all cases.
int FontCellSize(int kind, int edgeSize, int cellWidth, int cellHeight, int* cellHeightOut) {
    int64_t width = cellWidth, height = cellHeight;
    if (kind & 1) width += 2 * static_cast<int64_t>(edgeSize);
    width = (width + 7) / 8 * 8;
    if (kind & 1) height += 2 * static_cast<int64_t>(edgeSize);
    height = (height + 1) / 2 * 2;
    if (width < height) width = height;
    // A far negative edge leaves a negative box: held like a far positive one.
    if (cellHeightOut != nullptr) *cellHeightOut = HeldInt(height);
    return HeldInt(width);
}

// Grows a texture from 8 x 8 by doubling the width, then the height, until it holds the wanted
// glyphs, or without a count until it covers targetArea with at least 10 cells. For cell 26 and
// 100 wanted, 256 x 256 holds 9 x 9 = 81 cells and 512 x 256 holds 19 x 9 = 171, so it stops
// there. The limits or FONT_CACHE_MAX can end it sooner. The result counts the cells that fit, not
// those wanted; 0 means that not one fits.
int LayoutFontTexture(int cellSize, int wanted, int64_t targetArea, int widthLimit, int heightLimit, int* width,
                      int* height) {
    int64_t w = 8, h = 8;
    auto count = [&]() { return (w / cellSize) * (h / cellSize); };
    // A cell size of 0 or less skips both this count and the loop, which would divide by it.
    int64_t cells = cellSize > 0 ? count() : 0;
    while (cellSize > 0 && cells < FONT_CACHE_MAX) {
        if (wanted > 0) {
            if (cells >= wanted) break;
        } else if (w * h >= targetArea && cells >= 10) {
            break;
        }
        if (w < widthLimit) {
            if (h < heightLimit && h < w) h *= 2;
            else w *= 2;
        } else if (h < heightLimit) {
            h *= 2;
        } else {
            break;
        }
        cells = count();
        if (cells >= FONT_CACHE_MAX) {
            cells = FONT_CACHE_MAX;
            break;
        }
    }
    // Doubling past a limit near the int range's end leaves 2^31.
    *width = HeldInt(w);
    *height = HeldInt(h);
    return static_cast<int>(cells);
}

// Without a wanted count, 0x50000 pixels are shared out among square cells and the result is held
// between 20 and FONT_CACHE_MAX. Cell 26 gives 327680 / 676 = 484 slots; cell 200 would give 8 and
// is raised to 20.
int FontMemoryCacheCapacity(int cellSize, int wanted) {
    if (wanted > 0) return std::min(wanted, FONT_CACHE_MAX);
    const int64_t area = static_cast<int64_t>(cellSize) * cellSize;
    const int64_t slots = area > 0 ? 0x50000 / area : FONT_CACHE_MAX;
    return static_cast<int>(std::clamp<int64_t>(slots, 20, FONT_CACHE_MAX));
}

// Sizes and allocates everything the glyph cache needs. It reads the bare glyph box from the
// parameter block and writes the padded cell back over it, so a second run on the same block would
// add the edge twice.
int BuildFontHandle(const FontCreateParams* params, FontHandleData* record, void* asyncData) {
    FontParameterBlock& block = record->params;
    const bool edged = (record->kind & 1) != 0;
    const bool smooth = IsSmoothKind(record->kind);
    int cellHeight = 0;
    const int cell = FontCellSize(record->kind, record->edgeSize, block.cellSize, block.cellHeight, &cellHeight);
    // Both sizes go back into 16-bit fields; a larger cell would be cut to a wrong small one, so
    // the font is refused.
    if (cell > 0xFFFF || cellHeight > 0xFFFF) {
        LogWideText(u"フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
        return -1;
    }
    block.cellSize = static_cast<uint16_t>(cell);
    if (edged) block.cellHeight = static_cast<uint16_t>(cellHeight);

    record->inTexture = GraphicsSystem.hardwareActive && params->noTextureCache == 0 ? 1 : 0;
    // 32 bits are for smooth fonts in a texture without the 16-bit setting; plain fonts and memory
    // caches get 16.
    record->textureBits = record->inTexture && smooth && params->sixteenBitTextures == 0 ? 32 : 16;
    record->greyGlyphs = params->greyGlyphs;
    record->dirty = 0;
    std::memset(record->dirtyRect, 0, sizeof(record->dirtyRect));

    if (record->inTexture) {
        const int maxTexture = GraphicsSystem.maxTextureSize > 0 ? std::min(GraphicsSystem.maxTextureSize, 8192) : 8192;
        // An edged font keeps glyphs in the left half of its image and edges in the right half, so
        // the image is twice the layout width. With a texture limit of 4096 the layout may be 2048
        // wide.
        const int widthLimit = edged ? maxTexture / 2 : maxTexture;
        const int64_t screenWidth = GraphicsSystem.screenWidth > 0 ? GraphicsSystem.screenWidth : 640;
        const int64_t screenHeight = GraphicsSystem.screenHeight > 0 ? GraphicsSystem.screenHeight : 480;
        int width = 8, height = 8;
        // Without a wanted count the texture aims at 85 percent of the screen area. A 640 x 480
        // screen gives 261120 pixels, which 512 x 512 = 262144 covers.
        const int cells = LayoutFontTexture(cell, params->cacheCharCount, screenWidth * screenHeight * 85 / 100,
                                            widthLimit, maxTexture, &width, &height);
        // A cell larger than any texture leaves no slot: a memory cache then.
        if (cells < 1) record->inTexture = 0;
        // Counted at 4 bytes a pixel whatever format follows. 8192 x 8192 comes to exactly the
        // initial cap and still passes.
        const int64_t imageBytes = static_cast<int64_t>(edged ? 2 : 1) * width * height * 4;
        if (record->inTexture && imageBytes > cacheByteCap) {
            LogWideText(u"文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
            return -1;
        }
        if (record->inTexture) {
            record->capacity = cells;
            record->cacheRows = height / cell;
            record->cacheWidth = width;
            record->cacheHeight = height;
            if (UsesPaletteTextures()) {
                // Levels as palette indexes: 16 entries for plain kinds, 256
                // for smooth ones, each a level as alpha over white (or as
                // grey in every channel).
                if (CreatePalette8BaseImage((edged ? 2 : 1) * width, height, &record->cacheImage, 1) != 0) {
                    LogWideText(u"文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
                    return -1;
                }
                const int entries = smooth ? 256 : 16;
                ColorFormatRecord& format = record->cacheImage.Format;
                std::memset(format.Palette, 0, sizeof(format.Palette));
                format.HighestPaletteIndex = entries - 1;
                for (int i = 0; i < entries; ++i) {
                    // Plain kinds have 16 levels, spread over the full range in steps of 17: level
                    // 7 becomes 119 and level 15 becomes 255.
                    const auto v = static_cast<uint8_t>(smooth ? i : i * 255 / 15);
                    format.Palette[i] = record->greyGlyphs ? ColorPaletteEntry{v, v, v, v}
                                                           : ColorPaletteEntry{255, 255, 255, v};
                }
                std::memset(record->cacheImage.Pixels, 0,
                            static_cast<size_t>(record->cacheImage.Pitch) * static_cast<size_t>(height));
            } else {
                const ColorFormatRecord* format = GetTextureColorFormat(smooth ? 1 : 0, smooth ? 0 : 1,
                                                                        record->textureBits == 32 ? 1 : 0, 0);
                if (format == nullptr ||
                    CreateBaseImageWithColorFormat((edged ? 2 : 1) * width, height, format, &record->cacheImage) != 0) {
                    LogWideText(u"文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
                    return -1;
                }
                // An empty cell matches level 0 of the palette branch: fully transparent black for
                // grey glyphs, transparent white otherwise.
                if (record->greyGlyphs) FillImageSolid(&record->cacheImage, 0, 0, 0, 0);
                else FillImageSolid(&record->cacheImage, 255, 255, 255, 0);
            }
            // CreateGlyphCacheGraph does nothing unless this is 1, so it has to be set before the
            // call and stays set while the device is released.
            record->graphPending = 1;
            // While the device is released (a full-screen game that lost its
            // window) no texture can be made: the cache stays a texture cache
            // and its graph is made at the first draw once the device is
            // back, rather than becoming a memory cache for good.
            if (!IsGraphicsDeviceReleased() && CreateGlyphCacheGraph(record, asyncData) < 0) {
                LogWideText(u"テクスチャ文字キャッシュの作成に失敗しました\n");
                // Not an error for the caller: with inTexture cleared, the block below makes a
                // memory cache and overwrites the capacity, width and rows set for the texture.
                FreeImageBuffer(&record->cacheImage);
                record->inTexture = 0;
            }
        }
    }

    // Reached when no texture was wanted, when no cell fits in one and when its graph could not be
    // made. Glyphs lie in a single column, one cell below the other, so the rows equal the
    // capacity.
    if (!record->inTexture) {
        record->memBits = record->kind == FONTKIND_NORMAL ? 1 : 8;
        record->capacity = FontMemoryCacheCapacity(cell, params->cacheCharCount);
        record->cacheWidth = cell;
        record->cacheRows = record->capacity;
        // Rounded up to whole bytes, since a cell width need not be a multiple of 8: 26 pixels at
        // 1 bit take (26 + 7) / 8 = 4 bytes.
        record->memPitch = (record->memBits * cell + 7) / 8;
        const int64_t bytes = static_cast<int64_t>(record->memPitch) * cell * record->capacity;
        record->cacheHeight = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(record->capacity) * cell, 0x7FFFFFFF));
        record->memCache = bytes <= cacheByteCap ? static_cast<uint8_t*>(ALLOC_TAGGED_ZEROED(static_cast<size_t>(bytes)))
                                                 : nullptr;
        if (record->memCache == nullptr) {
            LogWideText(u"フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
            return -1;
        }
    }

    // The work buffer is square with 4 more than the cell on each side length: cell 26 needs 30 x
    // 30 = 900 bytes.
    const int64_t workSide = static_cast<int64_t>(cell) + 4;
    record->workSize = workSide * workSide;
    record->work = record->workSize <= cacheByteCap
                       ? static_cast<uint8_t*>(ALLOC_TAGGED(static_cast<size_t>(record->workSize)))
                       : nullptr;
    if (record->work == nullptr) {
        LogWideText(u"フォントの作業用バッファの作成に失敗しました\n");
        return -1;
    }

    if (SetupFontCacheDib(params, record, asyncData) < 0) return -1;
    // The slots depend on capacity and cacheRows, so they are set after both are final. For a
    // memory cache, or a texture whose graph is still pending, no earlier step has done it.
    ResetGlyphRecords(record);
    return 0;
}

// Turns the cache image into a graph, at creation or when the pending flag is found set again. It
// returns 0 without doing anything when no graph is due. The flag is cleared before the attempt,
// so a failure is not repeated by the next call.
int CreateGlyphCacheGraph(FontHandleData* record, void* asyncData) {
    if (record->graphPending != 1) return 0;
    record->graphPending = 0;
    const bool smooth = IsSmoothKind(record->kind);
    // One byte per pixel marks the palette image that BuildFontHandle makes. The graph is then
    // asked for with 8 bits for smooth kinds and 4 for plain ones, matching their 256 and 16
    // entries.
    const bool palette = record->cacheImage.Pixels != nullptr && record->cacheImage.Format.BytesPerPixel == 1;
    GraphCreateParams graphParams;
    if (palette) InitGraphParamsExplicit(&graphParams, 16, 1, 0);
    else InitGraphParamsExplicit(&graphParams, smooth ? record->textureBits : 16, smooth ? 1 : 0, smooth ? 0 : 1);
    // The graph has to be a hardware texture whatever the program has chosen for its own graphs.
    // The choice is put back before the result is tested, so a failure does not leave it changed.
    const int hardware = IsHardwareRendering();
    SetUseHardwareRendering(1);
    const int edged = record->kind & 1;
    record->cacheGraph = MakeGraphWithParams(&graphParams, (edged ? 2 : 1) * record->cacheWidth, record->cacheHeight,
                                             0, palette ? 1 : 0, palette ? (smooth ? 8 : 4) : 0, 0, asyncData);
    SetUseHardwareRendering(hardware);
    if (record->cacheGraph < 0) {
        record->cacheGraph = -1;
        return -1;
    }
    record->edgeGraph = edged ? CreateSubGraph(record->cacheWidth, 0, record->cacheWidth, record->cacheHeight,
                                               record->cacheGraph)
                              : -1;
    // The loss of the graph is reported into graphPending, the flag tested at the top, so a later
    // call can make a new one.
    RegisterGraphLostFlag(record->cacheGraph, &record->graphPending);
    int width = 0, height = 0;
    GetGraphTexturePixelSize(record->cacheGraph, &width, &height);
    record->textureWidth = static_cast<float>(width);
    record->textureHeight = static_cast<float>(height);
    // The inverses belong to the real texture, whose size is asked for because it may differ from
    // the cache image; a size of 0 gives 0 instead of a division by zero.
    record->textureWidthInverse = width > 0 ? 1.0f / static_cast<float>(width) : 0.0f;
    record->textureHeightInverse = height > 0 ? 1.0f / static_cast<float>(height) : 0.0f;
    // The new texture holds none of the glyphs the old records speak of, so they must be forgotten
    // with it.
    ResetGlyphRecords(record);
    return 0;
}

// Empties the cache without touching its pixels: the lookup tables are cleared and each slot gets
// its place again. Slots run down the columns; with 9 rows, slot 20 is column 2, row 2. Pictures
// set as glyphs are kept elsewhere in the record and stay.
int ResetGlyphRecords(FontHandleData* record) {
    std::memset(record->direct, 0, sizeof(record->direct));
    std::memset(record->glyphs, 0, sizeof(record->glyphs));
    std::memset(record->upper, 0, sizeof(record->upper));
    record->upperCount = 0;
    // Holds the divisor at 1 or more for a record whose cache has no rows yet.
    const int rows = record->cacheRows > 0 ? record->cacheRows : 1;
    for (int i = 0; i < record->capacity && i < FONT_CACHE_MAX; ++i) {
        record->glyphs[i].slot = i;
        record->glyphs[i].column = i / rows;
        record->glyphs[i].row = i % rows;
    }
    // The entry after the last usable slot carries -1 as an end mark, so the array needs room for
    // FONT_CACHE_MAX + 1 records.
    record->glyphs[std::clamp(record->capacity, 0, FONT_CACHE_MAX)].slot = -1;
    record->nextSlot = 0;
    return 0;
}

// Rebuilds the live fonts with the current creation settings under their old handle values. What
// is needed is copied out of a record first, because destroying the handle releases the record and
// what it owns. A font that cannot be rebuilt is dropped, its following variable gets -1 and the
// loop goes on with the next.
int RecreateAllFontHandles() {
    HandleTypeRecord& table = HandleKindTable[HANDLEKIND_FONT];
    if (!table.registered) return -1;
    FontCreateParams params;
    GetFontCreateParams(&params);
    // The count and the upper bound are read anew on each turn, since the body destroys and
    // creates handles in this same table.
    for (int slot = table.lowestUsed; table.liveCount > 0 && slot <= table.highestUsed; ++slot) {
        auto* record = reinterpret_cast<FontHandleData*>(table.slots[slot]);
        if (record == nullptr) continue;
        const int handle = record->header.handle;
        const int edgeSize = record->edgeSize, spacing = record->spacing;
        const int lineSpacingSet = record->lineSpacingSet, lineSpacing = record->lineSpacing;
        const int codeFormatOverride = record->codeFormatOverride;
        // The handle keeps its value, so a variable that follows it (the
        // default font's) keeps following it, and the pictures set as glyphs
        // stay: a caller sees the same font afterwards.
        int* const follower = record->header.lostFlag;
        const std::vector<GlyphRecord> images(record->images, record->images + std::clamp(record->imageCount, 0,
                                                                                         FONT_IMAGE_GLYPH_MAX));
        void* fontData = nullptr;
        int fontDataSize = 0;
        std::u16string face;
        int size = 0, thickness = 0, kind = 0, charSetIndex = 0, italic = 0;
        if (record->fromFontData) {
            // The record owns its image: a copy outlives the deletion.
            fontDataSize = record->fontDataSize;
            fontData = fontDataSize > 0 ? ALLOC_TAGGED(static_cast<size_t>(fontDataSize)) : nullptr;
            if (fontData == nullptr) {
                LogWideText(u"フォントファイルイメージを一時的に保存するメモリ領域の確保に失敗しました\n");
                // Nothing has been destroyed yet at this point, so the font is left as it was.
                continue;
            }
            std::memcpy(fontData, record->fontDataImage, static_cast<size_t>(fontDataSize));
        } else {
            face = record->face;
            size = record->params.size;
            thickness = record->params.thickness;
            kind = record->kind;
            charSetIndex = record->params.charSetIndex;
            italic = record->params.italic;
        }
        // The follower is detached before the handle goes, so the destruction does not reach the
        // variable; it is attached again after the rebuild.
        SetHandleLostFlagAddress(handle, nullptr);
        DestroyHandle(handle);
        WaitUntilWindowActive();
        int made = -1;
        if (CreateHandle(HANDLEKIND_FONT, 0, handle) == handle) {
            made = fontData != nullptr
                       ? SetupFontFromFntf(&params, handle, fontData, fontDataSize, edgeSize, nullptr)
                       : SetupFontHandle(&params, handle, face.c_str(), size, thickness, kind, charSetIndex, edgeSize,
                                         italic, nullptr);
            if (made < 0) DestroyHandle(handle);
        }
        if (fontData != nullptr) FreeTagged(fontData);
        if (made < 0) {
            if (follower != nullptr) *follower = -1;
            continue;
        }
        if (FontHandleData* rebuilt = RawRecord(handle)) {
            rebuilt->spacing = spacing;
            rebuilt->lineSpacingSet = lineSpacingSet;
            // Without a line spacing set by the program, the value found by the rebuild stays in
            // force.
            if (lineSpacingSet) rebuilt->lineSpacing = lineSpacing;
            rebuilt->codeFormatOverride = codeFormatOverride;
            std::copy(images.begin(), images.end(), rebuilt->images);
            rebuilt->imageCount = static_cast<int32_t>(images.size());
        }
        SetHandleLostFlagAddress(handle, follower);
    }
    return 0;
}

// DEFAULT_FONT_HANDLE is not a font handle value and is refused with -1, so the default font
// cannot be deleted through its alias.
int DeleteFontHandle(int handle) {
    if (!IsFontKindValue(handle)) return -1;
    return DestroyHandle(handle);
}

// ---- The default font and the font system.

namespace {

// What the default font should look like, kept apart from the font itself so that it can be set
// before the system starts and rebuilt from later. An empty face accepts whatever face the font
// has, and kind -1 follows the antialias default.
struct DefaultFontSettings {
    char16_t face[256] = {};
    int32_t kind = -1;
    int32_t size = 16;
    int32_t thickness = 6;
    int32_t charSetIndex = 0;
    int32_t edgeSize = 1;
    int32_t italic = 0;
    int32_t spacing = 0;
    // Set before the font system started: kept by the start.
    bool faceSet = false, kindSet = false, sizeSet = false, thicknessSet = false, edgeSet = false, italicSet = false,
         spacingSet = false;
};
DefaultFontSettings defaults;

int32_t fontSystemUp = 0;
// Registered as the lost flag of its own handle, so it follows when that font is deleted
// elsewhere; the value may therefore change without an assignment here.
int32_t defaultFont = -1;
// Set when the character set changes. ResolveDefaultFont does not compare the index with the font,
// so without this flag a change of character set alone would leave the old font in use.
int32_t charSetChanged = 0;

int ReleaseFontRecord(HandleRecordHeader* header) { return ReleaseFontHandleData(header); }

void CopyFace(char16_t* to, const char16_t* from) {
    std::memset(to, 0, 256 * sizeof(char16_t));
    for (int i = 0; from != nullptr && i < 255 && from[i] != 0; ++i) to[i] = from[i];
}

// The kind that SetupFontHandle would arrive at under the antialias default, so that it can be
// compared with font->kind. With the switch on, kind 1 gives 3 and kind 18 gives 2; with it off,
// -1 gives 0.
int EffectiveKind() {
    const int kind = defaults.kind;
    if (kind == -1) return settings.antialiasDefault ? 2 : 0;
    return settings.antialiasDefault ? 2 + (kind & 1) : kind;
}

// After the start a change is applied at once. Before it there is no font to rebuild, and the mark
// keeps InitializeFontSystem from replacing the value with its default.
void AfterSetting(bool* mark) {
    if (fontSystemUp) ResolveDefaultFont();
    else *mark = true;
}

// Returns the current default font if it still fits the settings, otherwise destroys it and makes
// a new one, with the built-in fallback font as the last resort. Before the system starts it gives
// -1.
int ResolveDefaultFont() {
    if (!fontSystemUp) return -1;
    const int kind = EffectiveKind();
    const int edge = (kind & 1) ? (defaults.edgeSize == -1 ? 1 : defaults.edgeSize) : -1;
    const int size = defaults.size == -1 ? 16 : defaults.size;
    const int thickness = defaults.thickness == -1 ? 6 : defaults.thickness;
    if (defaultFont > 0) {
        FontHandleData* font = RawRecord(defaultFont);
        if (font == nullptr) {
            defaultFont = -1;
        } else {
            // The built-in glyphs are graphs: once they are gone the fallback
            // draws nothing, and it is measured against the settings again.
            if (IsFallbackFontInUse() && FallbackFontGraphsExist()) return defaultFont;
            // Every text context made asks for the default font again: the
            // faces are compared where they lie.
            const bool faceDiffers =
                defaults.face[0] != 0 && std::u16string_view(defaults.face) != std::u16string_view(font->face);
            // The edge is compared for edged kinds alone, because a font without one stores 0
            // while the wanted value here is -1. An empty face in the settings does not count as a
            // difference.
            if (!faceDiffers && font->kind == kind && font->params.size == size && font->params.thickness == thickness &&
                (!(kind & 1) || font->edgeSize == edge) && font->params.italic == (defaults.italic != 0) &&
                !charSetChanged)
                return defaultFont;
            DestroyHandle(defaultFont);
            defaultFont = -1;
        }
    }
    FontCreateParams params;
    GetFontCreateParams(&params);
    const int handle = CreateHandle(HANDLEKIND_FONT, 0, -1);
    // Built directly and not through a loader job, since callers use the handle as soon as it is
    // returned.
    if (handle != -1 && SetupFontHandle(&params, handle, defaults.face, size, thickness, kind, defaults.charSetIndex,
                                        edge, defaults.italic, nullptr) == 0) {
        defaultFont = handle;
        charSetChanged = 0;
        SetFallbackFontInUse(0);
        SetFontSpacingOfHandle(defaults.spacing, defaultFont);
        // Lets the handle manager reset defaultFont when the font is deleted, so that a stale
        // value is not handed out.
        SetHandleLostFlagAddress(defaultFont, &defaultFont);
        return defaultFont;
    }
    if (handle != -1) DestroyHandle(handle);
    // Cleared on this path too: the change has been dealt with, and a set flag would force another
    // rebuild later.
    charSetChanged = 0;
    defaultFont = CreateFallbackFont();
    if (defaultFont != -1) SetHandleLostFlagAddress(defaultFont, &defaultFont);
    return defaultFont;
}

}  // namespace

// Callers read the handle itself with GetLibraryDefaultFont.
int RefreshDefaultFont() { return ResolveDefaultFont() == -1 ? -1 : 0; }

// Gives the handle as it stands, without matching it to the settings; it can be -1 before the
// first font is made or after the font was deleted.
int GetLibraryDefaultFont() { return defaultFont; }

// Does not touch existing fonts. The default font changes at its next resolve, because
// EffectiveKind then gives another kind, and other fonts change when they are rebuilt.
int SetFontAntialiasDefault(int flag) {
    settings.antialiasDefault = flag ? 1 : 0;
    return 0;
}

int32_t SetDefaultFontSize(int32_t size) {
    defaults.size = size < 0 ? 16 : size;
    AfterSetting(&defaults.sizeSet);
    return 0;
}

int32_t SetDefaultFontThickness(int32_t thickness) {
    defaults.thickness = thickness < 0 ? 6 : thickness;
    AfterSetting(&defaults.thicknessSet);
    return 0;
}

int32_t SetDefaultFontKind(int32_t kind) {
    defaults.kind = kind < 0 ? -1 : kind;
    AfterSetting(&defaults.kindSet);
    return 0;
}

int32_t SetDefaultFontSpacing(int32_t spacing) {
    defaults.spacing = spacing;
    if (fontSystemUp) {
        // Spacing is not among the things ResolveDefaultFont compares, so it must be written to
        // the font here; an unchanged font would otherwise keep the old one.
        if (ResolveDefaultFont() != -1) SetFontSpacingOfHandle(spacing, defaultFont);
    } else {
        defaults.spacingSet = true;
    }
    return 0;
}

// A null or empty face clears the name, and the current font's face is then accepted as it is. A
// different character set still forces a rebuild.
int32_t SetDefaultFontNameW(const char16_t* face, int32_t charSetIndex) {
    CopyFace(defaults.face, face);
    if (charSetIndex != defaults.charSetIndex) charSetChanged = 1;
    defaults.charSetIndex = charSetIndex;
    AfterSetting(&defaults.faceSet);
    return 0;
}

int32_t SetDefaultFontName(const char* face, int32_t charSetIndex) {
    const std::u16string wide = WideOfNarrow(face);
    return SetDefaultFontNameW(wide.c_str(), charSetIndex);
}

// Sets all but the spacing in one go, so the font is rebuilt at most once instead of after each
// value. A negative kind is fixed here to the current antialias default, whereas
// SetDefaultFontKind keeps it as -1 and follows later changes.
int32_t SetDefaultFontState(const char16_t* face, int32_t size, int32_t thickness, int32_t kind, int32_t charSetIndex,
                            int32_t edgeSize, int32_t italic) {
    CopyFace(defaults.face, face);
    if (kind < 0) kind = settings.antialiasDefault ? 2 : 0;
    // An edge above 1 implies an edged kind: kind 2 with edge 3 becomes 3. An edge of 1 or less
    // leaves the kind alone.
    if (edgeSize > 1) kind |= 1;
    defaults.kind = kind;
    defaults.size = size < 0 ? 16 : size;
    defaults.thickness = thickness < 0 ? 6 : thickness;
    defaults.edgeSize = edgeSize < 0 ? 1 : edgeSize;
    defaults.italic = italic;
    if (charSetIndex != defaults.charSetIndex) charSetChanged = 1;
    defaults.charSetIndex = charSetIndex;
    if (fontSystemUp) {
        ResolveDefaultFont();
    } else {
        defaults.faceSet = defaults.kindSet = defaults.sizeSet = defaults.thicknessSet = defaults.edgeSet =
            defaults.italicSet = true;
    }
    return 0;
}

// Starts the system once; a second call gives -1 until TerminateFontSystem has run. Settings made
// before the start are kept, the others get their defaults, and the first default font is made at
// the end.
int InitializeFontSystem() {
    if (fontSystemUp) return -1;
    if (RegisterHandleType(HANDLEKIND_FONT, sizeof(FontHandleData), FONT_HANDLE_MAXIMUM, InitFontHandleData,
                           ReleaseFontRecord, u"Font") != 0)
        return -1;
    // Must be set before ReinitializeFonts, whose ResolveDefaultFont call makes nothing while the
    // system counts as stopped.
    fontSystemUp = 1;
    if (!defaults.faceSet) {
        CopyFace(defaults.face, nullptr);
        defaults.charSetIndex = GetCharSetKind();
        charSetChanged = 1;
    }
    if (!defaults.kindSet) defaults.kind = settings.antialiasDefault ? 2 : 0;
    if (!defaults.sizeSet) defaults.size = 16;
    if (!defaults.thicknessSet) defaults.thickness = 6;
    if (!defaults.edgeSet) defaults.edgeSize = 1;
    if (!defaults.italicSet) defaults.italic = 0;
    if (!defaults.spacingSet) defaults.spacing = 0;
    // The marks serve one start. After a stop, the next start goes back to the defaults except for
    // what was set in between.
    defaults.faceSet = defaults.kindSet = defaults.sizeSet = defaults.thicknessSet = defaults.edgeSet =
        defaults.italicSet = defaults.spacingSet = false;
    BuildFontConversionTables();
    defaultFont = -1;
    ReinitializeFonts(0);
    return 0;
}

// Deletes all font handles, those of the program included, and makes the default font again unless
// noDefault is set. The default font's own properties are copied first, as its record goes with
// the rest. A fallback font is not copied: the settings are tried afresh instead.
int ReinitializeFonts(int noDefault) {
    LogWideText(u"フォントの初期化を行います\n");
    IncreaseLogIndent();
    bool kept = false;
    char16_t face[256] = {};
    int thickness = 6, size = 16, index = 0, italic = 0, edge = -1, kind = 0;
    if (defaultFont > 0 && !IsFallbackFontInUse()) {
        if (FontHandleData* font = RawRecord(defaultFont)) {
            CopyFace(face, font->face);
            thickness = font->params.thickness;
            size = font->params.size;
            index = font->params.charSetIndex;
            italic = font->params.italic;
            edge = (font->kind & 1) ? font->edgeSize : -1;
            kind = font->kind;
            kept = true;
        }
    }
    DeleteHandlesOfType(HANDLEKIND_FONT, nullptr);
    defaultFont = -1;
    if (!noDefault) {
        if (kept) {
            FontCreateParams params;
            GetFontCreateParams(&params);
            // The last argument turns the loader job off, so the font is complete when the handle
            // is stored.
            defaultFont = CreateFontToHandleBase(&params, face, size, thickness, kind, index, edge, italic, -1, 0);
            if (defaultFont != -1) {
                charSetChanged = 0;
                SetHandleLostFlagAddress(defaultFont, &defaultFont);
            }
        }
        // Reached with no font when there was nothing to keep or when making the kept one failed;
        // the settings, and then the fallback, take over.
        if (defaultFont == -1) ResolveDefaultFont();
    }
    DecreaseLogIndent();
    LogWideText(u"フォントの初期化は正常に終了しました\n");
    return 0;
}

int ResetFonts() { return ReinitializeFonts(0); }

// The order matters: handles are deleted while their type is still registered, and the fallback
// glyphs are released after the fonts are gone. Clearing fontSystemUp makes later setters store
// their values for the next start.
int TerminateFontSystem() {
    if (!fontSystemUp) return -1;
    ReinitializeFonts(1);
    UnregisterHandleType(HANDLEKIND_FONT);
    ReleaseFallbackFont();
    defaultFont = -1;
    fontSystemUp = 0;
    return 0;
}

}  // namespace VoDov
