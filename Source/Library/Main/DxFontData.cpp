// Fonts made from a font-data image ("FNTF"): glyph bitmaps stored in the
// image, checked whole before use; and the built-in fallback font the default
// font falls back to when no platform font can be made.
#include "Source/Library/Main/DxFontData.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxArchive_Writer.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxFontCache.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace VoDov {

namespace {

// Bytes of an unpacked head before its glyph table. The first 24 are stored plain in the image and
// the other 388 belong to the packed part, which is why BuildFntfImage starts from HeadSize - 24.
constexpr uint32_t HeadSize = 412;
// A version 0 head lacks bytes 300 to 343. Setup puts them back as zeros, so the offsets after
// them (344 for the format, 412 for the glyphs) serve both versions.
constexpr uint32_t Version0Gap = 44;
// No font-data image needs more than this for a head or a glyph bitmap.
constexpr uint64_t PartCap = uint64_t{64} << 20;

// Assembled byte by byte, low byte first, so p needs no alignment. The top byte is widened before
// its shift, which keeps it out of an int's sign bit.
uint32_t Read32(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | uint32_t{p[3]} << 24; }
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

int32_t fallbackInUse = 0;

}  // namespace

// Fills the record behind `handle` from the image and returns 0 or -1. The image is copied into
// one block together with its unpacked head, lookup tables and work buffer, so the caller's memory
// is not needed afterwards. The handle itself is left to the caller, also on failure.
int SetupFontFromFntf(const FontCreateParams* params, int handle, const void* imageData, int size, int edgeSize,
                      void* asyncData) {
    auto* record = reinterpret_cast<FontHandleData*>(LookupHandle(handle));
    const auto* image = static_cast<const uint8_t*>(imageData);
    if (record == nullptr || image == nullptr || size < 24) return -1;
    // 1. Magic and version.
    if (std::memcmp(image, "FNTF", 4) != 0) return -1;
    const uint16_t version = Read16(image + 4);
    if (version > 1) return -1;
    const uint32_t bitmapsAt = Read32(image + 8);
    const uint32_t workSize = Read32(image + 12);
    const uint32_t glyphCount = Read32(image + 16);
    const uint32_t upperCount = Read32(image + 20);
    const uint64_t imageSize = static_cast<uint64_t>(size);
    // The first test keeps imageSize - bitmapsAt below from wrapping; the second bounds the work
    // buffer that the image can ask for.
    if (bitmapsAt > imageSize || workSize > PartCap) return -1;
    // 2. The unpacked rest and the one block.
    const int64_t unpacked = DecodeArchiveLZ(image + 24, imageSize - 24, nullptr, 0);
    if (unpacked < 0 || static_cast<uint64_t>(unpacked) > PartCap) return -1;
    // Size of the head once the version 0 gap is open. A version 0 image with no glyphs unpacks to
    // 344 bytes: 24 + 344 + 44 = 412, just enough.
    const uint64_t headBytes = 24 + static_cast<uint64_t>(unpacked) + (version == 0 ? Version0Gap : 0);
    if (headBytes < HeadSize) return -1;
    const uint64_t glyphBytes = static_cast<uint64_t>(glyphCount) * sizeof(FntfGlyphInfo);
    // Compared by subtraction, which cannot wrap because headBytes is at least HeadSize here. The
    // product is taken in 64 bits, so a huge glyph count cannot wrap it either.
    if (glyphBytes > headBytes - HeadSize || upperCount > glyphCount) return -1;
    // Rounds up to a multiple of 16: 412 gives 427 / 16 * 16 = 416.
    auto align = [](uint64_t v) { return (v + 15) / 16 * 16; };
    // Order of the parts in the block: image copy, head, one pointer for each code up to U+FFFF,
    // the list of higher codes, work buffer. With 8-byte pointers the code table alone takes 512
    // KiB.
    const uint64_t imageAt = 0, headAt = align(imageSize), tableAt = headAt + align(headBytes);
    const uint64_t upperAt = tableAt + 65536 * sizeof(void*);
    const uint64_t workAt = upperAt + align(static_cast<uint64_t>(upperCount) * sizeof(void*));
    const uint64_t total = workAt + align(workSize) + 16;
    // The zero fill matters: codes that the image has no glyph for are not written later, and
    // their table entries stay null.
    auto* block = static_cast<uint8_t*>(ALLOC_TAGGED_ZEROED(static_cast<size_t>(total)));
    if (block == nullptr) return -1;
    // Once the block exists, errors leave through here, so it is freed and the record's image and
    // kerning pointers into it are cleared.
    auto fail = [&]() {
        FreeTagged(block);
        record->fontDataImage = nullptr;
        record->kerning = nullptr;
        return -1;
    };
    // 3. Copy, unpack, and open the version-0 gap.
    std::memcpy(block + imageAt, image, static_cast<size_t>(imageSize));
    uint8_t* head = block + headAt;
    // The plain 24 bytes go in front of the unpacked rest, so positions in `head` count from the
    // start of the image's header.
    std::memcpy(head, image, 24);
    if (DecodeArchiveLZ(image + 24, imageSize - 24, head + 24, static_cast<uint64_t>(unpacked)) != unpacked)
        return fail();
    if (version == 0) {
        // The head check above makes `unpacked` at least 344 here, so at least 68 bytes move up by
        // 44. Source and target therefore overlap, which memmove allows and memcpy does not.
        std::memmove(head + 300 + Version0Gap, head + 300, static_cast<size_t>(24 + unpacked - 300));
        std::memset(head + 300, 0, Version0Gap);
    }
    FontParameterBlock blockParams;
    // Byte 280 is offset 256 in the builder, which counts without the 24 header bytes. The local
    // copy can have its code format changed before it goes into the record.
    std::memcpy(&blockParams, head + 280, sizeof(blockParams));
    // Narrow text is the program's and ends in one zero byte: a code page the
    // image names for it counts only where its units are bytes or it is the
    // program's own, or the text would be read in wider units past its end.
    if (blockParams.codeFormat != 0xFFFF && CharFormatUnitSize(blockParams.codeFormat) != 1 &&
        blockParams.codeFormat != GetCharCodeFormat())
        blockParams.codeFormat = 0xFFFF;
    // Kerning pairs follow straight after the glyph table. The glyph check above keeps the
    // subtraction in the next test from wrapping.
    const uint64_t kerningBytes = static_cast<uint64_t>(blockParams.kerningCount) * sizeof(KerningPair);
    if (kerningBytes > headBytes - HeadSize - glyphBytes) return fail();
    const uint8_t format = head[344];
    if (format > 2) return fail();
    const int bits = format == 0 ? 1 : format == 1 ? 4 : 8;

    // Every bitmap lies inside the image or unpacks into the work buffer.
    const auto* glyphs = reinterpret_cast<const FntfGlyphInfo*>(head + HeadSize);
    const uint64_t bitmapBytes = imageSize - bitmapsAt;
    uint32_t uppers = 0;
    for (uint32_t i = 0; i < glyphCount; ++i) {
        FntfGlyphInfo g;
        std::memcpy(&g, &glyphs[i], sizeof(g));
        // Whole bytes for one row, rounded up: 10 pixels at 4 bits are 40 bits, (40 + 7) / 8 = 5
        // bytes; at 1 bit they take 2.
        const uint64_t rowBytes = (static_cast<uint64_t>(g.width) * bits + 7) / 8;
        if (g.height > 0 && g.width > 0 && g.pitch < rowBytes) return fail();
        const uint64_t needed = static_cast<uint64_t>(g.pitch) * g.height;
        // Offsets count from the start of the bitmaps. This test has to come first, since both
        // branches below subtract the offset from bitmapBytes.
        if (g.bitmapOffset > bitmapBytes) return fail();
        if (g.packed) {
            if (needed > workSize) return fail();
            // A trial run: each packed bitmap is unpacked over the one before it, only to prove
            // that it decodes, fits the work buffer and yields its full pitch x height bytes.
            const int64_t got = DecodeArchiveLZ(block + bitmapsAt + g.bitmapOffset, bitmapBytes - g.bitmapOffset,
                                                block + workAt, workSize);
            if (got < 0 || static_cast<uint64_t>(got) < needed) return fail();
        } else if (needed > bitmapBytes - g.bitmapOffset) {
            return fail();
        }
        if (g.code > 0xFFFF) ++uppers;
    }
    // The upper list was sized from the header's count, while the loop that fills it goes by the
    // glyphs' own codes. This keeps those writes inside the list; a count larger than needed is
    // accepted.
    if (uppers > upperCount) return fail();

    // The record is filled only after the glyph and kerning checks have passed.
    record->fromFontData = 1;
    record->fontDataImage = block;
    record->fontDataSize = size;
    record->fontDataHead = head;
    // 4. Glyphs, kerning and bitmaps.
    record->fontDataGlyphs = head + HeadSize;
    record->kerning = blockParams.kerningCount > 0 ? reinterpret_cast<KerningPair*>(head + HeadSize + glyphBytes)
                                                   : nullptr;
    record->fontDataBitmaps = block + bitmapsAt;
    // 5. Kind and bits.
    record->fontDataBits = bits == 1 ? 0 : bits;
    // The lowest bit says that the font has an edge, the rest gives the depth: an 8-bit image with
    // edge size 2 becomes 34 + 1 = 35. The edge size below depends on that bit.
    record->kind = (format == 0 ? 0 : format == 1 ? 18 : 34) + (edgeSize > 0 ? 1 : 0);
    // 6. The code table and the list above U+FFFF.
    record->fontDataTable = reinterpret_cast<void**>(block + tableAt);
    record->fontDataUpper = reinterpret_cast<void**>(block + upperAt);
    record->fontDataUpperCount = 0;
    // The tables point into the head in this block, so they live as long as it does. If a code up
    // to U+FFFF occurs twice, the later glyph replaces the earlier; above that, both are listed in
    // image order.
    for (uint32_t i = 0; i < glyphCount; ++i) {
        auto* g = const_cast<FntfGlyphInfo*>(&glyphs[i]);
        uint32_t code;
        std::memcpy(&code, &g->code, 4);
        if (code <= 0xFFFF) record->fontDataTable[code] = g;
        else record->fontDataUpper[record->fontDataUpperCount++] = g;
    }
    record->fontDataWork = block + workAt;
    record->fontDataWorkSize = workSize;
    // 7. Parameters.
    record->params = blockParams;
    record->edgeSize = std::max(0, edgeSize);
    if (!(record->kind & 1)) record->edgeSize = 0;
    record->spacing = 0;
    record->lineSpacingSet = 0;
    // -1 means no override: FontFormat then takes the image's code format, or the program's when
    // that is 0xFFFF.
    record->codeFormatOverride = -1;
    // 8. Face.
    std::memset(record->face, 0, sizeof(record->face));
    // The name occupies bytes 24 to 279, room for 128 units. At most 127 are read, and a zero unit
    // ends it sooner.
    for (int i = 0; i < 127; ++i) {
        const char16_t c = static_cast<char16_t>(Read16(head + 24 + 2 * i));
        if (c == 0) break;
        record->face[i] = c;
    }
    std::memset(record->faceNarrow, 0, sizeof(record->faceNarrow));
    ConvertString(record->face, -1, GetWideCharCodeFormat(), record->faceNarrow, sizeof(record->faceNarrow),
                  GetCharCodeFormat());
    record->lostFlag = nullptr;
    record->platform->useTextOut = 0;
    // 9. The cache.
    if (record->params.cellSize == 0 || record->params.cellHeight == 0) return fail();
    if (record->edgeSize > 4) return fail();  // no disc stamp for font data
    // Comes last because it is handed the record with its parameters, kind and edge size already
    // set.
    if (BuildFontHandle(params, record, asyncData) < 0) return fail();
    return 0;
}

// Returns the new handle, or -1 with the handle destroyed again. With `async` set the handle comes
// back before the font is built, so a failure in the job does not show in the return value.
int CreateFontFromFntf(const FontCreateParams* params, const void* image, int size, int edgeSize, int reuseHandle,
                       int async) {
    WaitUntilWindowActive();
    const int handle = CreateHandle(HANDLEKIND_FONT, 0, reuseHandle);
    if (handle == -1) return -1;
    if (!async) {
        if (SetupFontFromFntf(params, handle, image, size, edgeSize, nullptr) < 0) {
            DestroyHandle(handle);
            return -1;
        }
        return handle;
    }
    // A loader job builds the font; the image stays the caller's until then.
    const int64_t imageAddress = static_cast<int64_t>(reinterpret_cast<uintptr_t>(image));
    size_t bytes = 0;
    // The first pass, with a null target, only adds up the bytes; the second writes them. Both
    // passes and the reads in CreateFontFromFntfJob must keep the same order and types.
    PutLoaderParamBlock(nullptr, &bytes, params, sizeof(*params));
    PutLoaderParamInt(nullptr, &bytes, handle);
    PutLoaderParamInt64(nullptr, &bytes, imageAddress);
    PutLoaderParamInt(nullptr, &bytes, size);
    PutLoaderParamInt(nullptr, &bytes, edgeSize);
    ASyncLoadRecord* job = AllocASyncLoadData(bytes);
    if (job == nullptr) {
        DestroyHandle(handle);
        return -1;
    }
    job->Routine = CreateFontFromFntfJob;
    size_t offset = 0;
    PutLoaderParamBlock(job->Param, &offset, params, sizeof(*params));
    PutLoaderParamInt(job->Param, &offset, handle);
    PutLoaderParamInt64(job->Param, &offset, imageAddress);
    PutLoaderParamInt(job->Param, &offset, size);
    PutLoaderParamInt(job->Param, &offset, edgeSize);
    // The kind lock spans queuing and marking: the job ends the use under it.
    TracedCriticalSection* lock = &HandleKindTable[HANDLEKIND_FONT].lock;
    EnterLock(lock, __FILE__, __LINE__);
    const int queued = QueueASyncLoadJob(job);
    if (queued == 0) BeginHandleASyncUse(handle, job->Index);
    LeaveLock(lock);
    // A job that was not queued will not run, so its record and the handle are both given up here.
    if (queued != 0) {
        FreeASyncLoadData(job);
        DestroyHandle(handle);
        return -1;
    }
    return handle;
}

// The loader's side of CreateFontFromFntf: takes the arguments back out, runs the same setup as
// the direct path and leaves the result in the handle's header.
void CreateFontFromFntfJob(ASyncLoadRecord* job) {
    size_t offset = 0;
    FontCreateParams params;
    std::memcpy(&params, TakeLoaderParamBlock(job->Param, &offset), sizeof(params));
    const int handle = TakeLoaderParamInt(job->Param, &offset);
    const void* image = reinterpret_cast<const void*>(static_cast<uintptr_t>(TakeLoaderParamInt64(job->Param, &offset)));
    const int size = TakeLoaderParamInt(job->Param, &offset);
    const int edgeSize = TakeLoaderParamInt(job->Param, &offset);
    const int result = SetupFontFromFntf(&params, handle, image, size, edgeSize, job);
    TracedCriticalSection* lock = &HandleKindTable[HANDLEKIND_FONT].lock;
    EnterLock(lock, __FILE__, __LINE__);
    // Looked up again under the lock, as the handle may no longer resolve. A failed setup only
    // requests deletion, because the handle's asynchronous use is still open until the call below.
    if (auto* record = reinterpret_cast<FontHandleData*>(LookupHandle(handle))) {
        record->header.reserved = result;
        if (result < 0) record->header.deleteRequested = 1;
    }
    EndHandleASyncUse(handle);
    LeaveLock(lock);
}

// Writes the layout that SetupFontFromFntf reads: 24 plain bytes, the packed head with glyph table
// and kerning, then the bitmaps. `head` leaves out the plain bytes, so its offsets are 24 lower
// than the reader's.
std::vector<uint8_t> BuildFntfImage(const FntfBuild& build) {
    std::vector<uint8_t> head(HeadSize - 24, 0);
    auto put16 = [&](std::vector<uint8_t>& v, size_t at, uint32_t value) {
        v[at] = static_cast<uint8_t>(value);
        v[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    auto put32 = [&](std::vector<uint8_t>& v, size_t at, uint32_t value) {
        put16(v, at, value & 0xFFFF);
        put16(v, at + 2, value >> 16);
    };
    for (size_t i = 0; i < build.face.size() && i < 127; ++i) put16(head, 2 * i, build.face[i]);
    FontParameterBlock block = build.params;
    block.kerningCount = static_cast<uint32_t>(build.kerning.size());
    std::memcpy(head.data() + 256, &block, sizeof(block));
    head[344 - 24] = static_cast<uint8_t>(build.format);
    uint32_t uppers = 0;
    std::vector<uint8_t> bitmaps;
    // Size of the largest packed bitmap once unpacked; it becomes the reader's work buffer size.
    // Packed bitmaps of 32 and 128 bytes beside a plain one of 500 give 128, as plain ones need no
    // unpacking.
    uint32_t largest = 0;
    for (const FntfBuildGlyph& g : build.glyphs) {
        FntfGlyphInfo info{};
        info.code = g.code;
        info.offsetX = static_cast<int16_t>(g.offsetX);
        info.offsetY = static_cast<int16_t>(g.offsetY);
        info.advance = static_cast<int16_t>(g.advance);
        info.width = static_cast<uint16_t>(g.width);
        info.height = static_cast<uint16_t>(g.height);
        info.pitch = g.pitch;
        // Taken before the bitmap is appended, so it is where this glyph's bytes will start.
        info.bitmapOffset = static_cast<uint32_t>(bitmaps.size());
        if (g.packed) {
            const std::vector<uint8_t> packed = EncodeArchiveLZ(g.bitmap.data(), g.bitmap.size());
            info.packed = 1;
            bitmaps.insert(bitmaps.end(), packed.begin(), packed.end());
            largest = std::max<uint32_t>(largest, static_cast<uint32_t>(g.bitmap.size()));
        } else {
            bitmaps.insert(bitmaps.end(), g.bitmap.begin(), g.bitmap.end());
        }
        if (g.code > 0xFFFF) ++uppers;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
        head.insert(head.end(), bytes, bytes + sizeof(info));
    }
    for (const KerningPair& k : build.kerning) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&k);
        head.insert(head.end(), bytes, bytes + sizeof(k));
    }
    // Cuts out the 44 bytes that the reader reopens as zeros, so parameters stored there are lost
    // in version 0. It has to follow the writes at fixed offsets above, such as the format byte at
    // 344.
    if (build.version == 0) head.erase(head.begin() + (300 - 24), head.begin() + (344 - 24));
    const std::vector<uint8_t> packedHead = EncodeArchiveLZ(head.data(), head.size());
    std::vector<uint8_t> image(24 + packedHead.size() + bitmaps.size(), 0);
    std::memcpy(image.data(), "FNTF", 4);
    put16(image, 4, build.version);
    put32(image, 8, static_cast<uint32_t>(24 + packedHead.size()));
    put32(image, 12, largest);
    put32(image, 16, static_cast<uint32_t>(build.glyphs.size()));
    put32(image, 20, uppers);
    std::copy(packedHead.begin(), packedHead.end(), image.begin() + 24);
    std::copy(bitmaps.begin(), bitmaps.end(), image.begin() + 24 + static_cast<std::ptrdiff_t>(packedHead.size()));
    return image;
}

// ---- The built-in fallback.

namespace {

#include "Source/Library/Main/DxFontFallbackPicture.inc"

// The grid has 16 x 8 = 128 cells, and a cell's index is the character code it is registered
// under.
constexpr int FallbackCells = 128, FallbackAcross = 16, FallbackDown = 8;
constexpr int FallbackCellWidth = 8, FallbackCellHeight = 16;

// The unpacked picture (a BMP file image) and its size, made on first need.
uint8_t* fallbackPicture = nullptr;
int64_t fallbackPictureSize = 0;
// One graph per cell; each handle's variable turns -1 when its graph goes.
int fallbackGraphs[FallbackCells] = {};

// A cell counts as missing at 0 (not loaded, or released) and at -1 (its graph was lost).
bool FallbackGraphsExist() {
    for (int graph : fallbackGraphs)
        if (graph <= 0) return false;
    return true;
}

// Decodes the text to packed bytes, then unpacks those, asking for the size first each time. The
// globals are set only on success, so a failed attempt leaves nothing behind and the next call
// starts afresh.
bool UnpackFallbackPicture() {
    if (fallbackPicture != nullptr) return true;
    const int packedSize = DecodeBase64(FallbackFontPicture, nullptr);
    if (packedSize <= 0) return false;
    std::vector<uint8_t> packed(static_cast<size_t>(packedSize));
    DecodeBase64(FallbackFontPicture, packed.data());
    const int64_t size = DecodeArchiveLZ(packed.data(), packed.size(), nullptr, 0);
    if (size <= 0) return false;
    auto* picture = static_cast<uint8_t*>(ALLOC_TAGGED(static_cast<size_t>(size)));
    if (picture == nullptr) return false;
    if (DecodeArchiveLZ(packed.data(), packed.size(), picture, static_cast<uint64_t>(size)) != size) {
        FREE_TAGGED(picture);
        return false;
    }
    fallbackPicture = picture;
    fallbackPictureSize = size;
    return true;
}

// The cells as graphs, loaded with magenta as the transparent colour.
void LoadFallbackGraphs() {
    int red = 0, green = 0, blue = 0;
    GetTransparentColor(&red, &green, &blue);
    // The transparent colour is shared state. It is put back before the load's result is looked
    // at, so a failed load does not leave magenta set.
    SetTransparentColor(255, 0, 255);
    int handles[FallbackCells] = {};
    const int loaded = CreateDivGraphsFromImageMemory(fallbackPicture, static_cast<size_t>(fallbackPictureSize),
                                                      FallbackCells, FallbackAcross, FallbackDown, FallbackCellWidth,
                                                      FallbackCellHeight, handles, 1, 0, nullptr, 0);
    SetTransparentColor(red, green, blue);
    if (loaded != 0) return;  // no graphics yet: the fallback draws nothing until the next rebuild
    for (int i = 0; i < FallbackCells; ++i) {
        fallbackGraphs[i] = handles[i];
        SetHandleLostFlagAddress(handles[i], &fallbackGraphs[i]);
    }
}

}  // namespace

int IsFallbackFontInUse() { return fallbackInUse; }
bool FallbackFontGraphsExist() { return FallbackGraphsExist(); }
void SetFallbackFontInUse(int flag) { fallbackInUse = flag; }

// The font image holds no glyphs of its own, only the parameters; the characters are added
// afterwards as image glyphs. If the graphs cannot be loaded, the font is still returned, without
// them.
int CreateFallbackFont() {
    // Static because an asynchronous build gets only the image's address and reads it after this
    // function has returned.
    static const std::vector<uint8_t> image = [] {
        FntfBuild build;
        build.version = 1;
        build.format = 0;
        build.params.thickness = 4;
        build.params.size = 16;
        build.params.cellHeight = 16;
        build.params.cellSize = 16;
        // 0xFFFF names no code page, so narrow text is read in the program's own format.
        build.params.codeFormat = 0xFFFF;
        build.params.baseline = 13;
        return BuildFntfImage(build);
    }();
    FontCreateParams params;
    GetFontCreateParams(&params);
    const int font =
        CreateFontFromFntf(&params, image.data(), static_cast<int>(image.size()), 0, -1, IsAsyncLoadEnabled());
    if (font == -1) return -1;
    if (!UnpackFallbackPicture()) {
        DeleteFontHandle(font);
        return -1;
    }
    if (!FallbackGraphsExist()) LoadFallbackGraphs();
    if (FallbackGraphsExist()) {
        // Code 0 has no one-character text; it never reaches a draw anyway.
        for (int code = 1; code < FallbackCells; ++code) {
            const char16_t text[2] = {static_cast<char16_t>(code), 0};
            AddFontImageGlyphW(font, text, fallbackGraphs[code], 0, 0, FallbackCellWidth);
        }
    }
    fallbackInUse = 1;
    return font;
}

// Drops the graphs and the picture but not the font handle. A later CreateFallbackFont unpacks and
// loads them again.
void ReleaseFallbackFont() {
    fallbackInUse = 0;
    for (int& graph : fallbackGraphs) {
        if (graph > 0) {
            // Unhooked before the delete, so the graph's end no longer writes to this variable.
            SetHandleLostFlagAddress(graph, nullptr);
            DeleteGraphHandle(graph);
        }
        graph = 0;
    }
    if (fallbackPicture != nullptr) FREE_TAGGED(fallbackPicture);
    fallbackPicture = nullptr;
    fallbackPictureSize = 0;
}

}  // namespace VoDov
