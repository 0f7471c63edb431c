// Image loading front end: the whole source in memory, the reader chain and the
// load options, the pair load and the DIB bridges.
#include "Source/Library/Main/DxImageLoad.h"

#include <cstring>

#include "Source/Library/Main/DxImageReadInternal.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Platform/Gdi.h"

namespace VoDov {

namespace {

// The three settings below are shared by the whole process. InitLoadImageParams copies them into
// each parameter block, so a change made while a load is running does not reach the block that
// load already holds.
int PremultiplyOnLoadSetting = 0;
// Only the exact value 1 turns colour keying on, and LoadBaseImageFromSource looks at it only when
// premultiplying is on and the picture has no alpha bits.
int TransColorFlagSetting = 1;
// Kept without its top byte; ColourKeyImage puts 0xFF there before it compares pixels.
uint32_t TransColorSetting = 0;
// 8192 x 8192 pixels of 32 bits: more than any picture of a 2-D game needs,
// while a few hostile bytes claiming far larger pictures are refused.
uint64_t MaxPixelBytes = uint64_t{8192} * 8192 * 4;
// No picture a 2-D game shows is wider or taller; a side beyond it is
// refused before a reader allocates.
int64_t MaxPixelSide = 16384;

// A caller's bitmap block has no length of its own: its header is read as
// a BITMAPINFOHEADER (shorter ones lay their fields out otherwise) and its
// colour table where the header says it ends, so a header said to be longer
// than the longest version the format has (124 bytes) is refused too.
bool ReadableHeader(const Platform::BITMAPINFOHEADER& h) {
    // Both callers test this before they use any other header field, because biSize also serves as
    // the offset of the colour table.
    return h.biSize >= sizeof(Platform::BITMAPINFOHEADER) && h.biSize <= 124;
}

// The entries of an 8-bit source's colour table that its pixels can show:
// up to the highest index a pixel holds, and no more than the table holds
// (biClrUsed, or 256 when it is 0); an index past the table shows entry 0.
// Only plain rows are looked at; any other layout is shown through no copied
// table, and 0 comes back.
uint32_t IndexedEntries(const Platform::BITMAPINFOHEADER& h, const void* pixels) {
    // INT32_MIN is turned away because it has no positive counterpart as a 32-bit height.
    if (h.biBitCount != 8 || h.biCompression != Platform::BI_RGB || pixels == nullptr || h.biWidth <= 0 ||
        h.biHeight == 0 || h.biHeight == INT32_MIN)
        return 0;
    // A table of 16 entries gives 16, while a biClrUsed of 0 or 300 gives 256.
    const uint32_t held = h.biClrUsed == 0 || h.biClrUsed > 256 ? 256 : h.biClrUsed;
    const uint64_t width = static_cast<uint64_t>(h.biWidth);
    // The height is widened before it is negated, so -480 becomes 480 without a signed overflow.
    const uint64_t rows = h.biHeight < 0 ? uint64_t{0} - static_cast<uint64_t>(int64_t{h.biHeight})
                                         : static_cast<uint64_t>(h.biHeight);
    // DIB rows are padded to 4 bytes, so a width of 5 gives a pitch of 8. Both factors stay within
    // 2^31, so the 64-bit product tested next cannot wrap.
    const uint64_t pitch = (width + 3) & ~uint64_t{3};
    // No section holds more (it is refused): its rows are not read.
    if (pitch * rows > (uint64_t{1} << 31)) return 0;
    const auto* bytes = static_cast<const uint8_t*>(pixels);
    uint32_t highest = 0;
    // The scan stops as soon as the result can no longer grow: with 16 entries held, a row
    // containing index 15 or higher ends it. Row order does not matter, since only the maximum is
    // wanted.
    for (uint64_t y = 0; y < rows && highest + 1 < held; ++y) {
        const uint8_t* row = bytes + y * pitch;
        for (uint64_t x = 0; x < width; ++x) highest = row[x] > highest ? row[x] : highest;
    }
    // With 16 entries held, a highest index of 9 gives 10 entries and a highest index of 20 gives
    // 16.
    return highest < held ? highest + 1 : held;
}

// RunImageReaders tries these from left to right and the first to return 0 wins, so the order
// decides which reader gets a source that more than one would accept.
const ImageReader kBuiltInReaders[] = {
    ReadBmpImage, ReadJpegImage, ImgLoad_Png, ReadTgaImage, ReadDdsImage, ImgLoad_Tiff, ReadBgraRawImage, ReadDbimImage,
};

// Every mask has to match, because ColourKeyImage reads a pixel as one uint32_t with alpha in the
// top byte and compares it whole.
bool IsExactArgb8(const ColorFormatRecord& f) {
    return f.ColorBits == 32 && f.BytesPerPixel == 4 && f.IsFloat == 0 && f.UnusedMask == 0 &&
           f.AlphaMask == 0xFF000000u && f.RedMask == 0x00FF0000u && f.GreenMask == 0x0000FF00u &&
           f.BlueMask == 0x000000FFu && f.Type == 0 && f.ChannelCount == 0;
}

// Makes each pixel of the key colour fully zero and leaves the others as they are. The picture is
// first decoded and, if needed, converted to 32-bit ARGB, so on success the record may hold a
// different buffer from the one passed in. On -1 the record still belongs to the caller, who has
// to free it.
int ColourKeyImage(BASEIMAGE* image, uint32_t transColor) {
    if (DecodeCompressedBaseImage(image, 1) != 0) return -1;
    if (!IsExactArgb8(image->Format)) {
        BASEIMAGE converted{};
        if (CreateARGB8BaseImage(image->Width, image->Height, &converted) != 0) return -1;
        // The source is given up only after this copy succeeds; on failure just the new buffer is
        // freed and the caller's picture stays valid.
        if (BlitWholeBaseImage(0, 0, image, &converted) != 0) {
            FreeImageBuffer(&converted);
            return -1;
        }
        // Must come before the assignment, which overwrites the record's pointer to the old
        // pixels.
        FreeImageBuffer(image);
        *image = converted;
    }
    // A key of 0x00FF00 becomes 0xFF00FF00, so only pixels whose alpha byte is 0xFF can match.
    const uint32_t key = transColor | 0xFF000000u;
    for (int y = 0; y < image->Height; ++y) {
        // Pitch counts bytes, so the row is found on a byte pointer before the cast; the product
        // is computed as ptrdiff_t so that it does not overflow int on large pictures.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image->Pixels) +
                                                static_cast<ptrdiff_t>(y) * image->Pitch);
        for (int x = 0; x < image->Width; ++x) {
            if (row[x] == key) row[x] = 0;
        }
    }
    return 0;
}

}  // namespace

// Any nonzero flag counts as on, and it takes effect for parameter blocks filled after this call.
int SetImageLoadPremultiply(int flag) {
    PremultiplyOnLoadSetting = flag;
    return 0;
}

// The top byte of the colour is dropped, so 0xFF112233 and 0x00112233 set the same key.
int SetImageLoadTransColor(int flag, uint32_t colour) {
    TransColorFlagSetting = flag;
    TransColorSetting = colour & 0x00FFFFFFu;
    return 0;
}

// Changes the key colour alone; whether keying is on stays as it was.
int SetImageLoadTransColorValue(uint32_t colour) {
    TransColorSetting = colour & 0x00FFFFFFu;
    return 0;
}

// The limit is stored as given, with no range check.
int SetImageLoadMaxPixelBytes(uint64_t bytes) {
    MaxPixelBytes = bytes;
    return 0;
}

uint64_t GetImageLoadMaxPixelBytes() { return MaxPixelBytes; }

int SetImageLoadMaxPixelSide(int64_t pixels) {
    MaxPixelSide = pixels;
    return 0;
}

int64_t GetImageLoadMaxPixelSide() { return MaxPixelSide; }

void InitImageLoadReaderList(ImageLoadParams* params, int headerOnly) {
    // Nothing registers readers in this system: the registered list is empty.
    for (RegisteredImageReader& reader : params->RegisteredReaders) reader = nullptr;
    params->RegisteredReaderCount = 0;
    params->HeaderOnly = headerOnly;
}

// The clearing has to come first, as it would otherwise wipe the reader list and the header-only
// flag. The routine tables are copied by value, so the block keeps its own set for the whole load.
void InitLoadImageParams(ImageLoadParams* params, int headerOnly) {
    std::memset(params, 0, sizeof(*params));
    InitImageLoadReaderList(params, headerOnly);
    params->FileRoutines = *GetFileAccessRoutines();
    params->FileStreamRoutines = *GetFileStreamFunctions();
    params->MemoryStreamRoutines = *GetMemoryStreamFunctions();
    params->PremultiplyOnLoad = PremultiplyOnLoadSetting;
    params->TransColorFlag = TransColorFlagSetting;
    params->TransColor = TransColorSetting;
}

// Returns 0 with the picture left by the first reader that succeeds, registered readers going
// before the built-in ones. On -1 the record may still hold what the last reader wrote, and it
// must not be used.
int RunImageReaders(const ImageLoadParams* params, ImageReaderStream* stream, BASEIMAGE* image) {
    // The count is clamped to the array's bounds: -3 gives 0, and anything above the maximum gives
    // the maximum.
    const int registered = params->RegisteredReaderCount < 0 ? 0
                           : params->RegisteredReaderCount > IMAGE_LOAD_REGISTERED_READER_MAX
                               ? IMAGE_LOAD_REGISTERED_READER_MAX
                               : params->RegisteredReaderCount;
    for (int i = 0; i < registered; ++i) {
        if (params->RegisteredReaders[i] == nullptr) continue;
        // An earlier reader may have moved the position while probing, so each attempt starts
        // again at the first byte.
        stream->Routines.Seek(stream->Handle, 0, 0);
        // This also drops any pixel pointer in the record, so a reader that fails must already
        // have released its own buffer.
        std::memset(image, 0, sizeof(*image));
        // Registered readers are not told about a header-only load; only the built-in ones receive
        // that flag.
        if (params->RegisteredReaders[i](stream, image) == 0) return 0;
    }
    for (ImageReader reader : kBuiltInReaders) {
        stream->Routines.Seek(stream->Handle, 0, 0);
        std::memset(image, 0, sizeof(*image));
        if (reader(stream, image, params->HeaderOnly) == 0) return 0;
    }
    return -1;
}

// Brings the source into memory, runs the readers over a memory stream, then applies mirroring,
// then keying or premultiplying, and finally hands the picture over as a BASEIMAGE or as a header
// and pixel pair. The outputs are written only on success, and the caller then owns them. Returns
// 0 or -1.
int LoadBaseImageFromSource(const ImageLoadParams* params, const char16_t* path, const void* memoryImage,
                            size_t memorySize, int fromMemory, int bitmapOutput, int mirror, int noColourKey,
                            BASEIMAGE* destination, Platform::BITMAPINFO** outBitmapInfo, void** outBitmapPixels) {
    // Set only when a file was read. The bytes used below may belong to the caller, so this
    // pointer, not bytes, decides what gets freed.
    void* fileBytes = nullptr;
    const void* bytes = memoryImage;
    int64_t size = static_cast<int64_t>(memorySize);
    if (!fromMemory) {
        if (path == nullptr) return -1;
        StreamHandle file = params->FileRoutines.Open(path, 0, 1, 0);
        if (file == 0) return -1;
        // The length is found by seeking to the end and asking for the position; the seek back to
        // the start is needed before the read.
        params->FileRoutines.Seek(file, 0, 2);
        size = params->FileRoutines.Tell(file);
        params->FileRoutines.Seek(file, 0, 0);
        // The memory stream takes its size as an int32_t, so a longer file cannot be passed on.
        if (size < 0 || size > INT32_MAX) {
            params->FileRoutines.Close(file);
            return -1;
        }
        // The file is read as one item of size bytes, so a short read returns 0 and fails. An
        // empty file skips the read, since its item would have no bytes to count.
        fileBytes = ALLOC_TAGGED(static_cast<size_t>(size));
        if (fileBytes == nullptr ||
            (size > 0 && params->FileRoutines.Read(fileBytes, static_cast<size_t>(size), 1, file) != 1)) {
            if (fileBytes != nullptr) FreeTagged(fileBytes);
            params->FileRoutines.Close(file);
            return -1;
        }
        params->FileRoutines.Close(file);
        bytes = fileBytes;
    } else if (memorySize > INT32_MAX || (memoryImage == nullptr && memorySize != 0)) {
        // A null pointer is accepted together with a size of 0; such an empty source goes on to
        // the readers.
        return -1;
    }
    // Releases only the file copy. Once the readers have delivered a picture, each failing step
    // must free that picture itself before calling this.
    auto fail = [&]() {
        if (fileBytes != nullptr) FreeTagged(fileBytes);
        return -1;
    };
    MemoryStreamRecord* memory = CreateMemoryStream(bytes, static_cast<int32_t>(size));
    if (memory == nullptr) return fail();
    ImageReaderStream stream{params->MemoryStreamRoutines, reinterpret_cast<StreamHandle>(memory)};
    BASEIMAGE image{};
    const int found = RunImageReaders(params, &stream, &image);
    stream.Routines.Close(stream.Handle);
    if (found != 0) return fail();
    // A header-only load ends before the pixel check and all pixel work, because its record need
    // not carry pixels.
    if (params->HeaderOnly) {
        // A bitmap-output call has no destination: the size stays unreported.
        if (destination != nullptr) *destination = image;
        if (fileBytes != nullptr) FreeTagged(fileBytes);
        return 0;
    }
    if (image.Pixels == nullptr) return fail();
    // Only the value 1 mirrors. Compressed pixels are decoded first, so the flip works on plain
    // ones.
    if (mirror == 1) {
        if (DecodeCompressedBaseImage(&image, 1) != 0 || MirrorBaseImageHorizontally(&image) != 0) {
            FreeImageBuffer(&image);
            return fail();
        }
    }
    if (params->PremultiplyOnLoad) {
        int result;
        // Keying replaces premultiplying instead of preceding it: a keyed pixel is all zero, which
        // is already the premultiplied form of full transparency. A picture with alpha bits, or a
        // call with noColourKey set, takes the other branch.
        if (image.Format.AlphaBits == 0 && params->TransColorFlag == 1 && noColourKey == 0) {
            result = ColourKeyImage(&image, params->TransColor);
        } else {
            result = PremultiplyBaseImageAlpha(&image);
        }
        if (result != 0) {
            FreeImageBuffer(&image);
            return fail();
        }
    }
    if (bitmapOutput) {
        if (outBitmapInfo == nullptr || outBitmapPixels == nullptr || DecodeCompressedBaseImage(&image, 1) != 0) {
            FreeImageBuffer(&image);
            return fail();
        }
        // Room for a 40-byte header and the largest colour table, 256 entries of 4 bytes: 1064
        // bytes in all.
        auto* info = static_cast<Platform::BITMAPINFO*>(ALLOC_TAGGED_ZEROED(40 + 256 * 4));
        if (info == nullptr) {
            FreeImageBuffer(&image);
            return fail();
        }
        void* dib = nullptr;
        // The result also tells who holds the pixels. With 1 the picture's buffer is freed below
        // while dib goes to the caller, so dib has to be separate memory; with any other result
        // except -1 the buffer is left alive.
        const int made = BaseImageToDibData(&image, info, &dib, 0, 0);
        if (made == -1) {
            FreeTagged(info);
            FreeImageBuffer(&image);
            return fail();
        }
        if (made == 1) FreeImageBuffer(&image);
        *outBitmapInfo = info;
        *outBitmapPixels = dib;
    } else {
        *destination = image;
    }
    if (fileBytes != nullptr) FreeTagged(fileBytes);
    return 0;
}

// Fills a fresh block on each call, so the settings in force at that moment apply, and always asks
// for the full picture.
int LoadBaseImageWithDefaults(const char16_t* path, const void* memoryImage, size_t memorySize, int fromMemory,
                              int bitmapOutput, int mirror, int noColourKey, BASEIMAGE* destination,
                              Platform::BITMAPINFO** outBitmapInfo, void** outBitmapPixels) {
    ImageLoadParams params;
    InitLoadImageParams(&params, 0);
    return LoadBaseImageFromSource(&params, path, memoryImage, memorySize, fromMemory, bitmapOutput, mirror,
                                   noColourKey, destination, outBitmapInfo, outBitmapPixels);
}

// Returns -1 when the colour picture fails, 0 when both pictures load, and 1 when only the colour
// picture did. After 1 the caller still owns a valid destination, and alphaDestination has not
// been written.
int LoadImagesWithAlphaToBaseImages(const ImageLoadParams* params, const char16_t* path, const void* memoryImage,
                                    size_t memorySize, int fromMemory, const void* alphaMemoryImage,
                                    size_t alphaMemorySize, int alphaSource, BASEIMAGE* destination,
                                    BASEIMAGE* alphaDestination, int mirror, int noColourKey) {
    if (LoadBaseImageFromSource(params, path, memoryImage, memorySize, fromMemory, 0, mirror, noColourKey, destination,
                                nullptr, nullptr) != 0) {
        return -1;
    }
    if (alphaDestination == nullptr) return 1;
    int result;
    if (alphaSource == 0) {
        // Without a path, as when the colour picture came from memory, there is no name to derive
        // the alpha file's name from.
        if (path == nullptr) return 1;
        // The buffer is 3072 bytes, which is 1536 UTF-16 units; the call below is given the size
        // in bytes.
        char16_t name[3072 / sizeof(char16_t)];
        if (MakeAlphaImageFileName(path, name, sizeof(name)) != 0) return 1;
        // The same mirror value goes to both loads so that colour and alpha stay aligned. The
        // caller's noColourKey applies to the colour picture alone; this load passes 0.
        result = LoadBaseImageFromSource(params, name, nullptr, 0, 0, 0, mirror, 0, alphaDestination, nullptr, nullptr);
    } else if (alphaSource == 1) {
        result = LoadBaseImageFromSource(params, nullptr, alphaMemoryImage, alphaMemorySize, 1, 0, mirror, 0,
                                         alphaDestination, nullptr, nullptr);
    } else {
        return 1;
    }
    return result == 0 ? 0 : 1;
}

// The caller owns the returned section. The format in wantedFormat may be rewritten on the way, so
// it should be read again afterwards.
Platform::HBITMAP LoadDibFromImage(const char16_t* path, const void* memoryImage, size_t memorySize, int fromMemory,
                                   int mirror, ColorFormatRecord* wantedFormat) {
    ImageLoadParams params;
    InitLoadImageParams(&params, 0);
    Platform::BITMAPINFO* info = nullptr;
    void* pixels = nullptr;
    // Mirroring is passed as 0 here and left to CreateDibFromImageData; doing it in both places
    // would flip the picture back.
    if (LoadBaseImageFromSource(&params, path, memoryImage, memorySize, fromMemory, 1, 0, 0, nullptr, &info,
                                &pixels) != 0) {
        return nullptr;
    }
    Platform::HBITMAP section = CreateDibFromImageData(info, pixels, mirror, wantedFormat);
    // The section holds its own pixels, so both blocks are released whether or not it was created.
    FreeTagged(pixels);
    FreeTagged(info);
    return section;
}

Platform::HBITMAP LoadDibFromImageFile(const char16_t* path, int mirror, ColorFormatRecord* wantedFormat) {
    return LoadDibFromImage(path, nullptr, 0, 0, mirror, wantedFormat);
}

// Picks the section's depth and colour data from the wanted format or the source, creates an empty
// section and lets GDI draw the source into it, converting where the formats differ. The caller
// keeps bitmapInfo and pixels and owns the returned section; nullptr means failure.
Platform::HBITMAP CreateDibFromImageData(const Platform::BITMAPINFO* bitmapInfo, const void* pixels, int mirror,
                                         ColorFormatRecord* wantedFormat) {
    using namespace Platform;
    const BITMAPINFOHEADER& src = bitmapInfo->bmiHeader;
    if (!ReadableHeader(src)) return nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return nullptr;
    const int srcBits = src.biBitCount;
    // What follows the section's header: three masks, a colour table taken
    // from the source or from the wanted format, or nothing.
    enum class After { Nothing, Masks, SourceTable, WantedTable };
    After after = After::Nothing;
    WORD bitCount = 24;
    DWORD compression = BI_RGB;
    // A wanted depth of 16 always gets masks, while 32 gets them only if the source is not 24-bit.
    // For a 24-bit source a wanted 32 falls to the next branch and becomes 24. With no wanted
    // format, an 8-bit source stays 8-bit and anything else becomes 24-bit.
    if (wantedFormat != nullptr && (wantedFormat->ColorBits == 16 || (wantedFormat->ColorBits > 24 && srcBits != 24))) {
        bitCount = wantedFormat->ColorBits;
        compression = BI_BITFIELDS;
        after = After::Masks;
    } else if (wantedFormat != nullptr) {
        // Writes into the caller's record, so that it describes the 24-bit section actually made.
        if (wantedFormat->ColorBits == 32) InitColorFormatRGB24(wantedFormat);
        bitCount = wantedFormat->ColorBits;
        // An 8-bit section holds the wanted format's own palette, whatever
        // the source holds: the source's pixels are matched to it.
        if (bitCount == 8) after = After::WantedTable;
    } else if (srcBits == 8) {
        bitCount = 8;
        compression = src.biCompression;
        after = After::SourceTable;
    }
    // Masks take 12 bytes, a colour table up to 256 entries.
    const size_t room = after == After::Masks ? 12 : after == After::Nothing ? 0 : 256 * 4;
    // With nothing after the header this is 44 bytes, the size of a BITMAPINFO with its single
    // colour entry. Zeroing leaves the header fields not set below at 0.
    auto* header = static_cast<BITMAPINFO*>(ALLOC_TAGGED_ZEROED(40 + room + 4));
    if (header == nullptr) {
        LogFormatWide(u"メモリの確保に失敗しました in CreateDIBGraph \n");
        DeleteDC(dc);
        return nullptr;
    }
    BITMAPINFOHEADER& h = header->bmiHeader;
    h.biSize = 40;
    h.biWidth = src.biWidth;
    // A negative height makes the section top-down: both 480 and -480 end up as -480.
    h.biHeight = src.biHeight < 0 ? src.biHeight : -src.biHeight;
    h.biPlanes = 1;
    h.biBitCount = bitCount;
    h.biCompression = compression;
    auto* table = reinterpret_cast<uint8_t*>(header) + 40;
    if (after == After::Masks) {
        const DWORD masks[3] = {wantedFormat->RedMask, wantedFormat->GreenMask, wantedFormat->BlueMask};
        // BI_BITFIELDS expects the masks in the order red, green, blue directly after the 40-byte
        // header.
        std::memcpy(table, masks, sizeof(masks));
    } else if (after == After::SourceTable) {
        // The source's table, from where its header ends: the entries up to
        // the highest its pixels index (and no more than it holds); the
        // section holds as many. The block carries no length, so no entry
        // the pixels never show is read.
        const uint32_t entries = IndexedEntries(src, pixels);
        // The source table is found through biSize, because a longer header moves it, while the
        // new header's table always starts at 40.
        std::memcpy(table, reinterpret_cast<const uint8_t*>(bitmapInfo) + src.biSize, size_t{entries} * 4);
        h.biClrUsed = entries;
    } else if (after == After::WantedTable) {
        // Entries up to the format's highest palette index, fourth bytes 0.
        const int32_t highest = wantedFormat->HighestPaletteIndex;
        // A highest index of 15 gives 16 entries; a value outside 0 to 255, such as -1, gives the
        // full 256.
        const uint32_t entries = highest >= 0 && highest < 256 ? static_cast<uint32_t>(highest) + 1 : 256;
        for (uint32_t i = 0; i < entries; ++i) {
            const ColorPaletteEntry& e = wantedFormat->Palette[i];
            // The bytes follow the RGBQUAD order: blue, green, red, reserved.
            const uint8_t entry[4] = {e.Blue, e.Green, e.Red, 0};
            std::memcpy(table + i * 4, entry, 4);
        }
        h.biClrUsed = entries;
    }
    void* bits = nullptr;
    // The system allocates the pixel memory here, and the header is needed only during the call,
    // so it can be freed right after.
    HBITMAP section = CreateDIBSection(dc, header, DIB_RGB_COLORS, &bits, nullptr, 0);
    FreeTagged(header);
    if (section == nullptr) {
        LogFormatWide(u"ＤＩＢの作成に失敗しました3\n");
        DeleteDC(dc);
        return nullptr;
    }
    BITMAP bm{};
    GetObjectA(section, sizeof(bm), &bm);
    if (bm.bmBits == nullptr) {
        LogFormatWide(u"ＤＩＢの作成に失敗しました2\n");
        DeleteObject(section);
        DeleteDC(dc);
        return nullptr;
    }
    // Both drawing calls below write to the bitmap selected in the DC, so the section has to be
    // selected first.
    HGDIOBJ old = SelectObject(dc, section);
    const int width = src.biWidth;
    const int height = src.biHeight < 0 ? -src.biHeight : src.biHeight;
    if (mirror) {
        // The source rectangle starts at the last column and has a negative width, so columns are
        // read from right to left; for a width of 4 it starts at column 3 with width -4.
        StretchDIBits(dc, 0, 0, width, src.biHeight, width - 1, 0, -width, height, pixels, bitmapInfo, DIB_RGB_COLORS,
                      SRCCOPY);
    } else {
        SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                          static_cast<UINT>(height), pixels, bitmapInfo, DIB_RGB_COLORS);
    }
    // The section must be out of the DC before it is returned, since a bitmap can be selected into
    // only one DC at a time.
    SelectObject(dc, old);
    DeleteDC(dc);
    return section;
}

// Returns -1 on failure and 1 when the image has pixel memory of its own. Otherwise it returns
// copyPixels, and the image points into the caller's block, which must outlive it and stays the
// caller's to free.
int ConvertDibToRgb24BaseImage(const Platform::BITMAPINFO* bitmapInfo, const void* pixels, BASEIMAGE* image,
                               int copyPixels) {
    using namespace Platform;
    std::memset(image, 0, sizeof(*image));
    const BITMAPINFOHEADER& h = bitmapInfo->bmiHeader;
    if (!ReadableHeader(h)) return -1;
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return -1;
    image->Width = h.biWidth;
    image->Height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const int bits = h.biBitCount;
    // Only top-down rows with whole-byte pixels can be described by the record as they lie in
    // memory. Bottom-up, palette and compressed sources are drawn into a new RGB24 picture at the
    // end.
    if (h.biHeight < 0 && (bits == 16 || bits == 24 || bits == 32) &&
        (h.biCompression == BI_RGB || h.biCompression == BI_BITFIELDS)) {
        ColorFormatRecord& f = image->Format;
        if (h.biCompression == BI_BITFIELDS) {
            // The offset is 40 for every header length accepted: in the longer versions the mask
            // fields sit at that same place.
            const auto* m = reinterpret_cast<const uint8_t*>(bitmapInfo) + 40;
            uint32_t masks[3];
            std::memcpy(masks, m, sizeof(masks));
            uint8_t* shifts[3] = {&f.RedShift, &f.GreenShift, &f.BlueShift};
            uint8_t* widths[3] = {&f.RedBits, &f.GreenBits, &f.BlueBits};
            uint32_t* outMasks[3] = {&f.RedMask, &f.GreenMask, &f.BlueMask};
            int total = 0;
            for (int i = 0; i < 3; ++i) {
                // Shift counts the zero bits below the mask and width the run of ones above them.
                // For 5-6-5, red 0xF800 gives shift 11 and width 5, and green 0x07E0 gives 5 and
                // 6. An empty mask ends at shift 32 with width 0.
                int shift = 0;
                while (shift < 32 && ((masks[i] >> shift) & 1) == 0) ++shift;
                int width = 0;
                while (shift + width < 32 && ((masks[i] >> (shift + width)) & 1) != 0) ++width;
                *shifts[i] = static_cast<uint8_t>(shift);
                *widths[i] = static_cast<uint8_t>(width);
                *outMasks[i] = masks[i];
                total += width;
            }
            f.ColorBits = static_cast<uint8_t>(bits);
            f.BytesPerPixel = static_cast<uint8_t>(bits / 8);
            // For 5-6-5 the widths add up to 16 and nothing is unused. With 8-8-8 masks in 32 bits
            // they add up to 24, leaving 0xFF000000.
            if (total != bits) {
                // 32 bits need their own case, because shifting a 32-bit value by 32 is undefined.
                const uint32_t all = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
                f.UnusedMask = all & ~(masks[0] | masks[1] | masks[2]);
            }
        } else if (bits == 16) {
            // Without masks, 16-bit DIB pixels are 5-5-5 with the top bit unused.
            InitColorFormatXRGB1555(&f);
        } else if (bits == 24) {
            InitColorFormatRGB24(&f);
        } else {
            return -1;
        }
        // The pitch and the whole area must fit the record's 32-bit fields
        // (and the area a 32-bit size): a wider header is refused.
        const int64_t pitch = (int64_t{f.BytesPerPixel} * image->Width + 3) & ~int64_t{3};
        // A 24-bit row of 5 pixels takes 15 bytes and is padded to 16. The pitch is tested first,
        // which keeps the product with the height within 64 bits.
        if (pitch > INT32_MAX || pitch * image->Height > INT32_MAX) {
            std::memset(image, 0, sizeof(*image));
            return -1;
        }
        image->Pitch = static_cast<int>(pitch);
        // Only the value 1 copies the pixels; any other value borrows them and comes back as the
        // result.
        if (copyPixels == 1) {
            const size_t bytes = static_cast<size_t>(pitch * image->Height);
            void* area = ALLOC_TAGGED(bytes);
            if (area == nullptr) return -1;
            std::memcpy(area, pixels, bytes);
            image->Pixels = area;
            return 1;
        }
        image->Pixels = const_cast<void*>(pixels);
        return copyPixels;
    }
    // Drawing makes a new picture whatever copyPixels says, hence the result 1 on success.
    return DrawDibIntoRgb24Image(bitmapInfo, pixels, image->Width, image->Height, image) == 0 ? 1 : -1;
}

}  // namespace VoDov
