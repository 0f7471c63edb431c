// Built-in image readers: Windows BMP, Targa, DDS, raw "BGRA" and "DBIM" dumps.
// Image files are untrusted: every size is 64-bit, checked against the bytes
// left and the pixel-area limit before anything is allocated.
#include <algorithm>
#include <cstring>

#include "Source/Library/Main/DxImageReadInternal.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Platform/Gdi.h"

namespace VoDov {

namespace {

// Turns BMP, Targa, DDS, "BGRA" and "DBIM" streams into a BASEIMAGE, one reader per format. Each
// reader goes to the start of the stream, tests the signature or header fields, then fills in
// format, size and pitch. A header-only call stops there, and a full read goes on to allocate and
// fill the pixel buffer. Temporary buffers sit in an Owned, which frees them on every early
// return, and Take hands the finished one to image->Pixels. Pixels is set only once nothing can
// fail any more, but after a -1 the other fields may already have been changed.
struct Owned {
    void* p = nullptr;
    ~Owned() { if (p != nullptr) FreeTagged(p); }
    void* Take() { void* r = p; p = nullptr; return r; }
    uint8_t* Bytes() const { return static_cast<uint8_t*>(p); }
};

// Refuses zero bytes as well as too many, so a caller whose size may be 0 passes at least 1. The
// 4096 bytes above the pixel limit leave a little room for buffers that hold more than bare
// pixels, such as the rest of a file.
void* AllocBytes(uint64_t bytes) {
    if (bytes == 0 || bytes > GetImageLoadMaxPixelBytes() + 4096) return nullptr;
    return ALLOC_TAGGED(static_cast<size_t>(bytes));
}

// Same limits as AllocBytes, but the memory starts as zeros. The run-length decoder needs this
// because its data may skip pixels or end early, and those pixels must then show palette entry 0.
void* AllocZeroed(uint64_t bytes) {
    if (bytes == 0 || bytes > GetImageLoadMaxPixelBytes() + 4096) return nullptr;
    return ALLOC_TAGGED_ZEROED(static_cast<size_t>(bytes));
}

// Rounds up to a multiple of 4, the row alignment of a DIB: 5 gives 8, and 8 stays 8.
uint64_t Round4(uint64_t v) { return (v + 3) & ~uint64_t{3}; }

// ---------------------------------------------------------------- BMP

void CopyPaletteNoAlpha(ColorFormatRecord* format, const Platform::BITMAPINFO* info, int count) {
    const auto* src = reinterpret_cast<const uint8_t*>(info) + 40;
    for (int i = 0; i < count; ++i) {
        format->Palette[i] = ColorPaletteEntry{src[i * 4], src[i * 4 + 1], src[i * 4 + 2], 0};
    }
}

// Run-length data of RLE8 (nibbles 0) or RLE4 (nibbles 1) into an area of one
// byte per pixel. Runs and deltas leaving the image are clipped.
void DecodeBmpRle(const uint8_t* data, uint64_t size, uint8_t* area, int64_t pitch, int64_t width, int64_t height,
                  bool topDown, bool nibbles) {
    // A bottom-up file starts at the last row of the area and each line end moves one row up. With
    // height 3 the rows are filled in the order 2, 1, 0.
    const int64_t step = topDown ? 1 : -1;
    int64_t row = topDown ? 0 : height - 1;
    int64_t col = 0;
    const int64_t columns = std::min(width, pitch);
    // The column moves on even when the pixel is dropped, so a run that is too long is cut at the
    // right edge and does not wrap into the next row.
    auto put = [&](uint8_t v) {
        if (row >= 0 && row < height && col >= 0 && col < columns) area[row * pitch + col] = v;
        ++col;
    };
    uint64_t i = 0;
    while (i + 2 <= size) {
        const uint8_t n = data[i], v = data[i + 1];
        i += 2;
        if (n > 0) {
            // A nonzero first byte is a run of that many pixels. In RLE4 the two nibbles of the
            // second byte alternate, high one first: the pair 05 12 gives the pixels 1 2 1 2 1.
            for (int k = 0; k < n; ++k) put(nibbles ? static_cast<uint8_t>((k & 1) ? (v & 0x0F) : (v >> 4)) : v);
            continue;
        }
        if (v == 0) {
            row += step;
            col = 0;
        } else if (v == 1) {
            return;
        } else if (v == 2) {
            if (i + 2 > size) return;
            const int8_t dx = static_cast<int8_t>(data[i]), dy = static_cast<int8_t>(data[i + 1]);
            i += 2;
            row += step * dy;
            col = dx;
        } else {
            // Values of 3 and up announce that many literal pixels. RLE4 packs two to a byte, so 5
            // pixels take 3 bytes. The bytes are checked against the data left before any is read.
            const uint64_t bytes = nibbles ? (v + 1u) / 2u : v;
            if (i + bytes > size) return;
            for (int k = 0; k < v; ++k) {
                const uint8_t b = data[i + (nibbles ? k / 2 : k)];
                put(nibbles ? static_cast<uint8_t>((k & 1) ? (b & 0x0F) : (b >> 4)) : b);
            }
            // Literal runs are padded to an even number of bytes: 3 bytes of pixels move the
            // position by 4. This may step past the end of the data, and the loop condition
            // catches that.
            i += (bytes + 1) & ~uint64_t{1};
        }
    }
}

// Starts from the 32-bit preset and overwrites every size, mask and shift that differs at 16 bits.
// The two layouts differ in green, which has 6 bits or 5, and so in the place of red. The 5-5-5
// layout leaves bit 15 unused; it is not treated as alpha.
void SetBmp16Format(ColorFormatRecord* f, bool rgb565) {
    InitColorFormatXRGB8(f);
    f->BytesPerPixel = 2;
    f->ColorBits = 16;
    if (rgb565) {
        f->RedBits = 5; f->RedShift = 11; f->RedMask = 0xF800;
        f->GreenBits = 6; f->GreenShift = 5; f->GreenMask = 0x07E0;
        f->BlueBits = 5; f->BlueShift = 0; f->BlueMask = 0x001F;
        f->UnusedMask = 0; f->UnusedShift = 0; f->UnusedBits = 0;
    } else {
        f->RedBits = 5; f->RedShift = 10; f->RedMask = 0x7C00;
        f->GreenBits = 5; f->GreenShift = 5; f->GreenMask = 0x03E0;
        f->BlueBits = 5; f->BlueShift = 0; f->BlueMask = 0x001F;
        f->UnusedMask = 0x8000; f->UnusedShift = 15; f->UnusedBits = 1;
    }
}

// The low layout is the XRGB8 preset as it stands. The high one has each colour 8 bits further up,
// so the unused byte moves to the bottom of the pixel.
void SetBmp32MaskFormat(ColorFormatRecord* f, bool high) {
    InitColorFormatXRGB8(f);
    if (high) {
        f->RedShift = 24; f->RedMask = 0xFF000000u;
        f->GreenShift = 16; f->GreenMask = 0x00FF0000u;
        f->BlueShift = 8; f->BlueMask = 0x0000FF00u;
        f->UnusedMask = 0xFF; f->UnusedShift = 0; f->UnusedBits = 8;
    }
}

// Copies rows into top-down order (or keeps the buffer when already so).
void* ReorderRows(Owned& raw, uint64_t pitch, int64_t height, bool topDown) {
    if (topDown) return raw.Take();
    void* area = AllocBytes(pitch * static_cast<uint64_t>(height));
    if (area == nullptr) return nullptr;
    for (int64_t y = 0; y < height; ++y) {
        std::memcpy(static_cast<uint8_t*>(area) + y * pitch, raw.Bytes() + (height - 1 - y) * pitch, pitch);
    }
    return area;
}

// The record of block-compressed pixels of a type (1 to 7), whichever file
// the blocks come from: everything that reads blocks (the expansion, the
// uploads, the alpha handling on load) sees one record for them.
void SetBlockFormat(ColorFormatRecord* f, int type) {
    InitColorFormatARGB8(f);
    f->Type = static_cast<uint8_t>(type);
    f->ColorBits = type == BASEIMAGE_TYPE_DXT1 ? 4 : 8;
}

// One value for each way the pixels are stored or converted. General is the fallback: a layout
// without a path of its own here is drawn through GDI into 24 bits.
enum class BmpKind { Rle8, Rle4, Bits1, Bits4, Plain, Packed16, Rgb565, Mask32High, Mask32Low, General };

// The record and pitch of a BMP's pixels as the reader stores them, known
// from the header alone, so that a header-only read reports what a full read
// gives. A plain 32-bit file is taken as having alpha until its pixels say
// otherwise; the general path's pitch is the drawn section's (0 here).
void SetBmpLayout(BmpKind kind, int bitCount, const Platform::BITMAPINFO* info, uint64_t width, uint64_t rowBytes,
                  BASEIMAGE* image) {
    ColorFormatRecord& f = image->Format;
    uint64_t pitch = rowBytes;
    switch (kind) {
        case BmpKind::Rle8:
        case BmpKind::Rle4:
            InitColorFormatPalette8Xrgb(&f);
            CopyPaletteNoAlpha(&f, info, kind == BmpKind::Rle4 ? 16 : 256);
            // The decoder writes one byte per pixel, while rowBytes describes the packed file row.
            // At width 10 the file row is 8 bytes and the decoded row is 12.
            if (kind == BmpKind::Rle4) pitch = Round4(width);
            break;
        case BmpKind::Bits1:
        case BmpKind::Bits4:
            InitColorFormatPalette8Xrgb(&f);
            f.HighestPaletteIndex = 15;
            CopyPaletteNoAlpha(&f, info, bitCount == 1 ? 2 : 16);
            // These pixels are widened to one byte each, so the pitch comes from the width and not
            // from the packed row.
            pitch = Round4(width);
            break;
        case BmpKind::Plain:
            if (bitCount == 8) {
                InitColorFormatPalette8Xrgb(&f);
                CopyPaletteNoAlpha(&f, info, 256);
            } else if (bitCount == 24) {
                InitColorFormatRGB24(&f);
            } else {
                InitColorFormatARGB8(&f);
            }
            break;
        case BmpKind::Packed16: SetBmp16Format(&f, false); break;
        case BmpKind::Rgb565: SetBmp16Format(&f, true); break;
        case BmpKind::Mask32High: SetBmp32MaskFormat(&f, true); break;
        case BmpKind::Mask32Low: SetBmp32MaskFormat(&f, false); break;
        case BmpKind::General:
            InitColorFormatRGB24(&f);
            pitch = 0;
            break;
    }
    image->Pitch = static_cast<int32_t>(pitch);
}

}  // namespace

// Lets GDI convert a DIB to 24 bits by drawing it into a section of the same size, then copies the
// result into memory that the image owns. raw must hold all the rows that info describes. Format,
// pitch and pixels are set on success only, and width and height are left to the caller.
int DrawDibIntoRgb24Image(const Platform::BITMAPINFO* info, const void* raw, int64_t width, int64_t height,
                          BASEIMAGE* image) {
    using namespace Platform;
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return -1;
    BITMAPINFO header{};
    header.bmiHeader.biSize = 40;
    header.bmiHeader.biWidth = static_cast<LONG>(width);
    // A negative height makes the section top-down, so its memory can be copied as it is. The
    // order of the source rows is taken from info by the drawing call.
    header.bmiHeader.biHeight = -static_cast<LONG>(height);
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (section == nullptr || bits == nullptr) {
        if (section != nullptr) DeleteObject(section);
        LogFormatWide(u"ＤＩＢの作成に失敗しました3\n");
        DeleteDC(dc);
        return -1;
    }
    BITMAP bm{};
    GetObjectA(section, sizeof(bm), &bm);
    // The pitch is taken from the section GDI made, not worked out from the width, so the copy
    // below matches its memory.
    const uint64_t pitch = Round4(static_cast<uint64_t>(bm.bmWidthBytes));
    HGDIOBJ old = SelectObject(dc, section);
    const int lines = SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                                        static_cast<UINT>(height), raw, info, DIB_RGB_COLORS);
    // The section must be out of the DC before it can be deleted, so the old bitmap goes back in
    // first.
    SelectObject(dc, old);
    DeleteDC(dc);
    // The call returns the number of scan lines set, so 0 means that nothing was drawn.
    if (lines == 0) {
        DeleteObject(section);
        return -1;
    }
    void* area = AllocBytes(pitch * static_cast<uint64_t>(height));
    if (area == nullptr) {
        LogFormatWide(u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
        DeleteObject(section);
        return -1;
    }
    // The section's bits belong to the bitmap object and vanish with DeleteObject, so they are
    // copied out before it is deleted.
    std::memcpy(area, bm.bmBits, pitch * static_cast<uint64_t>(height));
    DeleteObject(section);
    InitColorFormatRGB24(&image->Format);
    image->Pitch = static_cast<int32_t>(pitch);
    image->Pixels = area;
    return 0;
}

// Reads the headers, brings the palette or masks into one 40-byte-header layout, picks a BmpKind
// and converts accordingly. The result has top-down rows. 1- and 4-bit pixels become one byte
// each, 8-, 16-, 24- and common 32-bit pixels keep their size, and the remaining layouts end up as
// 24-bit.
int ReadBmpImage(ImageReaderStream* stream, BASEIMAGE* image, int headerOnly) {
    ReaderIo io(stream);
    if (!io.SeekTo(0)) return -1;
    uint8_t fileHeader[14];
    uint8_t head[44];
    if (!io.Read(fileHeader, 14) || fileHeader[0] != 'B' || fileHeader[1] != 'M') return -1;
    // 44 bytes are the 40-byte header and the 4 bytes after it, which are the first palette entry
    // or the red mask when the header is 40 bytes long. The later reads therefore continue at
    // offset 44 of the block.
    if (!io.Read(head, 44)) return -1;
    const int64_t width = static_cast<int32_t>(Le32(head + 4));
    const int64_t rawHeight = static_cast<int32_t>(Le32(head + 8));
    const int bitCount = Le16(head + 14);
    const uint32_t compression = Le32(head + 16);
    const bool topDown = rawHeight < 0;
    // A negative height marks a top-down file. The value is held in 64 bits, so negating even the
    // lowest 32-bit number does not overflow.
    const int64_t height = topDown ? -rawHeight : rawHeight;
    if (width <= 0 || height <= 0 || bitCount == 0 || bitCount > 32) return -1;

    // The header block always has room for 256 palette entries or three masks.
    Owned headerBlock;
    headerBlock.p = ALLOC_TAGGED_ZEROED(40 + 256 * 4);
    if (headerBlock.p == nullptr) return -1;
    std::memcpy(headerBlock.p, head, 44);
    if (bitCount <= 8) {
        // A short palette is followed by whatever the file holds next; the
        // pixel data offset decides where pixels start.
        const uint64_t want = ((uint64_t{1} << bitCount) - 1) * 4;
        const uint32_t headerSize = Le32(head);
        if (headerSize > 40) {
            // The later header versions are longer, and the palette follows
            // them, not the first 40 bytes. The block keeps it after 40 bytes
            // of header, as a BITMAPINFOHEADER lays it out.
            if (!io.SeekTo(14 + int64_t{headerSize})) return -1;
            const uint64_t have = std::min<uint64_t>(want + 4, static_cast<uint64_t>(io.Remaining()));
            if (!io.Read(headerBlock.Bytes() + 40, have)) return -1;
        } else {
            const uint64_t have = std::min<uint64_t>(want, static_cast<uint64_t>(io.Remaining()));
            if (!io.Read(headerBlock.Bytes() + 44, have)) return -1;
        }
        // The table holds biClrUsed entries when that is fewer than the bit
        // count can index; what follows them in the file is not the table,
        // so an index past them shows entry 0, as the same bitmap drawn as a
        // DIB shows it.
        const uint32_t used = Le32(head + 32);
        const uint32_t most = 1u << bitCount;
        // A count of 0 means a full table and skips the loop, as does a count at or above what the
        // pixels can index. With 5 entries at 4 bits, entries 5 to 15 become copies of entry 0.
        for (uint32_t i = used; used != 0 && i < most; ++i)
            std::memcpy(headerBlock.Bytes() + 40 + size_t{i} * 4, headerBlock.Bytes() + 40, 4);
    } else if (compression == 3) {
        // The red mask is already in the block, so just green and blue are read. No seek is needed
        // for longer headers, because they keep the three masks at the same place, 40 bytes in.
        if (!io.Read(headerBlock.Bytes() + 44, 8)) return -1;
    }
    // The block is a BITMAPINFOHEADER with its masks or table after 40 bytes,
    // whatever longer header version the file has.
    if (Le32(head) > 40) {
        const uint32_t plain = 40;
        // GDI finds the colour table by the size in the header, so the size must match the 40
        // bytes the block really uses.
        std::memcpy(headerBlock.p, &plain, 4);
    }
    auto* info = static_cast<Platform::BITMAPINFO*>(headerBlock.p);

    // Pixels start at the offset given in the file header, wherever the palette or mask reads left
    // the stream.
    if (!io.SeekTo(Le32(fileHeader + 10))) return -1;
    // The length of a row in the file, with part bytes rounded up and the row padded to 4. At 24
    // bits and width 5 that is 15 bytes, stored as 16.
    const uint64_t rowBytes = Round4((static_cast<uint64_t>(width) * bitCount + 7) / 8);
    // Tested at 4 bytes per pixel whatever the bit count, so a file of few bits per pixel cannot
    // claim an area that would be too large as 32-bit pixels.
    if (CheckedPixelBytes(width, height, 4) == 0) return -1;

    const uint8_t* masks = headerBlock.Bytes() + 40;
    // These values mean something only for compression 3 at 16 or 32 bits. At 8 bits or fewer the
    // same bytes are palette entries, which is why the tests below check compression and bit count
    // first.
    const uint32_t red = Le32(masks), green = Le32(masks + 4), blue = Le32(masks + 8);
    // Run lengths are counted in 8-bit (RLE8) or 4-bit (RLE4) pixels only.
    if ((compression == 1 && bitCount != 8) || (compression == 2 && bitCount != 4)) return -1;
    using Kind = BmpKind;
    // Stays General when nothing below matches, for example for 16-bit pixels with 4-4-4 masks or
    // an unusual bit count.
    Kind kind = Kind::General;
    if (compression == 1) kind = Kind::Rle8;
    else if (compression == 2) kind = Kind::Rle4;
    else if (compression == 0 && bitCount == 1) kind = Kind::Bits1;
    else if (compression == 0 && bitCount == 4) kind = Kind::Bits4;
    else if (compression == 0 && (bitCount == 8 || bitCount == 24 || bitCount == 32)) kind = Kind::Plain;
    else if (compression == 0 && bitCount == 16) kind = Kind::Packed16;
    else if (compression == 3 && bitCount == 16 && red == 0x7C00 && green == 0x03E0 && blue == 0x001F)
        kind = Kind::Packed16;
    else if (compression == 3 && bitCount == 16 && red == 0xF800 && green == 0x07E0 && blue == 0x001F)
        kind = Kind::Rgb565;
    else if (compression == 3 && bitCount == 32 && red == 0xFF000000u && green == 0xFF0000 && blue == 0xFF00)
        kind = Kind::Mask32High;
    else if (compression == 3 && bitCount == 32 && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF)
        kind = Kind::Mask32Low;

    image->Width = static_cast<int32_t>(width);
    image->Height = static_cast<int32_t>(height);
    if (headerOnly) {
        SetBmpLayout(kind, bitCount, info, static_cast<uint64_t>(width), rowBytes, image);
        return 0;
    }

    // Everything up to the end of the stream is taken, since the length of run-length data is not
    // known from the picture size. Kinds with fixed rows compare this size with storedBytes before
    // they touch the rows.
    const uint64_t rawSize = static_cast<uint64_t>(io.Remaining());
    Owned raw;
    raw.p = AllocBytes(std::max<uint64_t>(rawSize, 1));
    if (raw.p == nullptr || !io.Read(raw.p, rawSize)) return -1;
    const uint64_t storedBytes = rowBytes * static_cast<uint64_t>(height);
    // Dividing the product back shows whether the multiplication overflowed; height is known to be
    // above 0 here.
    if (storedBytes / static_cast<uint64_t>(height) != rowBytes || storedBytes > GetImageLoadMaxPixelBytes())
        return -1;

    switch (kind) {
        case Kind::Rle8:
        case Kind::Rle4: {
            const bool nibbles = kind == Kind::Rle4;
            SetBmpLayout(kind, bitCount, info, static_cast<uint64_t>(width), rowBytes, image);
            const uint64_t pitch = static_cast<uint64_t>(image->Pitch);
            void* area = AllocZeroed(pitch * static_cast<uint64_t>(height));
            if (area == nullptr) return -1;
            // Data that ends early still counts as a success, and the part that was not reached
            // stays at index 0.
            DecodeBmpRle(raw.Bytes(), rawSize, static_cast<uint8_t*>(area), static_cast<int64_t>(pitch), width,
                         height, topDown, nibbles);
            image->Pixels = area;
            return 0;
        }
        case Kind::Bits1:
        case Kind::Bits4: {
            if (rawSize < storedBytes) return -1;
            SetBmpLayout(kind, bitCount, info, static_cast<uint64_t>(width), rowBytes, image);
            const uint64_t pitch = static_cast<uint64_t>(image->Pitch);
            auto* area = static_cast<uint8_t*>(AllocBytes(pitch * static_cast<uint64_t>(height)));
            if (area == nullptr) return -1;
            for (int64_t y = 0; y < height; ++y) {
                // Row y of the result is row y of a top-down file, or the row counted from the end
                // in a bottom-up one.
                const uint8_t* src = raw.Bytes() + (topDown ? y : height - 1 - y) * rowBytes;
                uint8_t* dst = area + y * pitch;
                for (int64_t x = 0; x < width; ++x) {
                    // The leftmost pixel is in the highest bits. At 1 bit, pixel 10 is bit 5 of
                    // byte 1; at 4 bits, even pixels are the high nibble and odd ones the low
                    // nibble.
                    dst[x] = bitCount == 1 ? static_cast<uint8_t>((src[x >> 3] >> (7 - (x & 7))) & 1)
                                           : static_cast<uint8_t>((x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4));
                }
            }
            image->Pixels = area;
            return 0;
        }
        case Kind::General: {
            if (compression != 0 && compression != 3) return -1;
            if (rawSize < storedBytes) return -1;
            return DrawDibIntoRgb24Image(info, raw.Bytes(), width, height, image);
        }
        default: break;
    }
    // Plain and masked layouts keep the file's rows.
    if (rawSize < storedBytes) return -1;
    void* area = ReorderRows(raw, rowBytes, height, topDown);
    if (area == nullptr) return -1;
    SetBmpLayout(kind, bitCount, info, static_cast<uint64_t>(width), rowBytes, image);
    image->Pixels = area;
    // Files with explicit 32-bit masks do not come here, since their record was built without
    // alpha from the start.
    if (kind == Kind::Plain && bitCount == 32) {
        // Most writers leave the fourth byte 0: such files are opaque.
        bool anyAlpha = false;
        for (int64_t y = 0; y < height && !anyAlpha; ++y) {
            const uint8_t* row = static_cast<const uint8_t*>(area) + y * rowBytes;
            for (int64_t x = 0; x < width; ++x) {
                if (row[x * 4 + 3] != 0) { anyAlpha = true; break; }
            }
        }
        // Keeping the ARGB record would make a picture whose fourth bytes are all 0 fully
        // transparent. One nonzero byte anywhere is enough to keep the alpha.
        if (!anyAlpha) InitColorFormatXRGB8(&image->Format);
    }
    return 0;
}

// ---------------------------------------------------------------- Targa

int ReadTgaImage(ImageReaderStream* stream, BASEIMAGE* image, int headerOnly) {
    ReaderIo io(stream);
    // The 17 characters and the closing zero make 18 bytes, and the comparison with the footer
    // includes that zero.
    static const char signature[18] = "TRUEVISION-XFILE.";
    int64_t dataEnd = io.Size();
    if (io.Size() >= 26 + 18) {
        uint8_t footer[26];
        if (io.SeekTo(io.Size() - 26) && io.Read(footer, 26) && std::memcmp(footer + 8, signature, 18) == 0 &&
            Le32(footer) == 0) {
            // dataEnd limits how much the packed types read, so the 26 footer bytes are kept out
            // of the run-length data when the footer's first field is 0.
            dataEnd = io.Size() - 26;
        }
    }
    uint8_t h[18];
    if (!io.SeekTo(0) || !io.Read(h, 18)) return -1;
    if (h[0] != 0 && !io.Skip(h[0])) return -1;
    const int type = h[2];
    const bool mapped = type == 1 || type == 9;
    // A mapped picture takes its pixel size from the map entries, because those are what is copied
    // to the output.
    const int bits = mapped ? h[7] : h[16];
    const int64_t width = Le16(h + 12), height = Le16(h + 14);
    if (type != 1 && type != 2 && type != 9 && type != 10) return -1;
    // Pictures with a nonzero origin are refused.
    if (Le16(h + 8) != 0 || Le16(h + 10) != 0) return -1;
    if (width == 0 || height == 0 || width > 32768 || height > 32768) return -1;
    if (bits != 16 && bits != 24 && bits != 32) return -1;
    const int bpp = bits / 8;
    const uint64_t bytes = CheckedPixelBytes(width, height, bpp);
    if (bytes == 0) return -1;

    ColorFormatRecord& f = image->Format;
    // The record is built by hand from zero, so whatever is not set below, such as alpha at 16 and
    // 24 bits, stays absent.
    std::memset(&f, 0, sizeof(f));
    f.BytesPerPixel = static_cast<uint8_t>(bpp);
    f.ColorBits = static_cast<uint8_t>(bits);
    if (bits == 16) {
        f.RedBits = 5; f.RedShift = 10; f.RedMask = 0x7C00;
        f.GreenBits = 5; f.GreenShift = 5; f.GreenMask = 0x03E0;
        f.BlueBits = 5; f.BlueShift = 0; f.BlueMask = 0x001F;
        f.UnusedMask = 0x8000; f.UnusedShift = 15; f.UnusedBits = 1;
    } else {
        f.RedBits = 8; f.RedShift = 16; f.RedMask = 0xFF0000;
        f.GreenBits = 8; f.GreenShift = 8; f.GreenMask = 0xFF00;
        f.BlueBits = 8; f.BlueShift = 0; f.BlueMask = 0xFF;
        if (bits == 32) { f.AlphaBits = 8; f.AlphaShift = 24; f.AlphaMask = 0xFF000000u; }
    }
    image->Width = static_cast<int32_t>(width);
    image->Height = static_cast<int32_t>(height);
    // Rows are packed without padding: 5 pixels of 24 bits have a pitch of 15, not 16.
    image->Pitch = static_cast<int32_t>(width * bpp);
    if (headerOnly) return 0;

    // Colour map: entries past 255 are read over and dropped.
    uint8_t map[256 * 4] = {};
    if (mapped) {
        const int first = Le16(h + 3), length = Le16(h + 5);
        for (int i = 0; i < length; ++i) {
            uint8_t entry[4];
            if (!io.Read(entry, static_cast<uint64_t>(bpp))) return -1;
            // The map may start above index 0: with first 10 and length 3 it fills entries 10 to
            // 12.
            if (first + i < 256) std::memcpy(map + (first + i) * bpp, entry, static_cast<size_t>(bpp));
        }
    }
    Owned area;
    area.p = AllocBytes(bytes);
    if (area.p == nullptr) return -1;
    uint8_t* out = area.Bytes();
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (type == 2) {
        if (!io.Read(out, bytes)) return -1;
    } else if (type == 1) {
        Owned idx;
        idx.p = AllocBytes(pixels);
        if (idx.p == nullptr || !io.Read(idx.p, pixels)) return -1;
        // Indices are one byte each, so the furthest entry read is 255, which always lies inside
        // the map.
        for (uint64_t i = 0; i < pixels; ++i) std::memcpy(out + i * bpp, map + idx.Bytes()[i] * bpp, bpp);
    } else {
        const int64_t avail = dataEnd - io.Tell();
        if (avail < 0) return -1;
        Owned packed;
        packed.p = AllocBytes(std::max<int64_t>(avail, 1));
        if (packed.p == nullptr || !io.Read(packed.p, static_cast<uint64_t>(avail))) return -1;
        const uint8_t* p = packed.Bytes();
        const uint64_t n = static_cast<uint64_t>(avail);
        // The size of one stored pixel in the packed data: an index byte for mapped pictures, a
        // whole pixel otherwise.
        const uint64_t unit = mapped ? 1 : static_cast<uint64_t>(bpp);
        uint64_t i = 0, done = 0;
        while (done < pixels && i < n) {
            const uint8_t hb = p[i++];
            // The low 7 bits hold the pixel count less one, so both 0x83 and 0x03 stand for 4
            // pixels; the top bit tells a repeated pixel from literal ones. The count is cut to
            // the pixels still missing, which keeps the last packet from writing past the buffer.
            // Packets may run across row ends, because done counts through the whole picture.
            const uint64_t count = std::min<uint64_t>((hb & 0x7Fu) + 1u, pixels - done);
            if (hb & 0x80) {
                if (i + unit > n) break;
                const uint8_t* src = mapped ? map + p[i] * bpp : p + i;
                for (uint64_t k = 0; k < count; ++k) std::memcpy(out + (done + k) * bpp, src, bpp);
                i += unit;
            } else {
                // Checked with the packet's full length, not the cut count, since the input
                // position also moves by the full length.
                if (i + unit * ((hb & 0x7Fu) + 1u) > n) break;
                for (uint64_t k = 0; k < count; ++k) {
                    const uint8_t* src = mapped ? map + p[i + k] * bpp : p + i + k * unit;
                    std::memcpy(out + (done + k) * bpp, src, bpp);
                }
                i += unit * ((hb & 0x7Fu) + 1u);
            }
            done += count;
        }
        // Unlike the BMP run-length path, data that ends early fails here: the buffer was not
        // cleared, so the rest would have undefined contents.
        if (done < pixels) return -1;
    }
    // Bit 0x10 means pixels run from right to left. Bit 0x20 means the top row comes first, so a
    // file with neither bit set is stored bottom-up and needs its rows turned over.
    const bool rightToLeft = (h[17] & 0x10) != 0;
    const bool bottomUp = (h[17] & 0x20) == 0;
    if (rightToLeft || bottomUp) {
        void* second = AllocBytes(bytes);
        if (second == nullptr) return -1;
        const uint64_t pitch = static_cast<uint64_t>(width) * bpp;
        for (int64_t y = 0; y < height; ++y) {
            const uint8_t* src = out + (bottomUp ? height - 1 - y : y) * pitch;
            uint8_t* dst = static_cast<uint8_t*>(second) + y * pitch;
            if (!rightToLeft) {
                std::memcpy(dst, src, pitch);
            } else {
                // Mirrors whole pixels, not bytes, so the channel order inside each pixel is kept.
                for (int64_t x = 0; x < width; ++x) std::memcpy(dst + x * bpp, src + (width - 1 - x) * bpp, bpp);
            }
        }
        // The first buffer is still held by area and is freed on return.
        image->Pixels = second;
        return 0;
    }
    image->Pixels = area.Take();
    return 0;
}

// ---------------------------------------------------------------- DDS

namespace {

// Describes a pixel format that a DDS header names by number. Either bits and the four masks are
// used, or bits is 0 and the channel count, channel width and float flag apply. The fields go to
// InitColorFormat in that order.
struct LegacyDdsFormat {
    uint32_t code;
    int bits;  // 0: per-channel
    uint32_t r, g, b, a;
    int channels, channelBits, isFloat;
};

// Looked up by code in ReadDdsImage. Code 23, for example, gives 16-bit pixels with masks F800,
// 07E0 and 001F, and code 113 gives four 16-bit float channels. A code missing here is not an
// error yet, as the block formats are tried next.
const LegacyDdsFormat kLegacyDds[] = {
    {20, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
    {21, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, 0, 0},
    {22, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
    {23, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
    {24, 16, 0x7C00, 0x03E0, 0x001F, 0, 0, 0, 0},
    {25, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0},
    {26, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0},
    {27, 8, 0xE0, 0x1C, 0x03, 0, 0, 0, 0},
    {29, 16, 0xE0, 0x1C, 0x03, 0xFF00, 0, 0, 0},
    {30, 16, 0x0F00, 0x00F0, 0x000F, 0, 0, 0, 0},
    {31, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u, 0, 0, 0},
    {32, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u, 0, 0, 0},
    {33, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0},
    {34, 0, 0, 0, 0, 0, 2, 16, 0},
    {35, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u, 0, 0, 0},
    {36, 0, 0, 0, 0, 0, 4, 16, 0},
    {81, 0, 0, 0, 0, 0, 1, 16, 0},
    {111, 0, 0, 0, 0, 0, 1, 16, 1},
    {112, 0, 0, 0, 0, 0, 2, 16, 1},
    {113, 0, 0, 0, 0, 0, 4, 16, 1},
    {114, 0, 0, 0, 0, 0, 1, 32, 1},
    {115, 0, 0, 0, 0, 0, 2, 32, 1},
    {116, 0, 0, 0, 0, 0, 4, 32, 1},
};

// Packs four letters the way a little-endian read of them from the file gives them, first letter
// lowest: DXT1 is 0x31545844. The casts to uint8_t keep a character above 127 from spreading its
// sign into the other bytes.
constexpr uint32_t FourCc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// The number of halvings until 1 is reached: 256 and 300 both give 8, and 1 gives 0. Zero also
// gives 0.
int Log2Floor(uint64_t v) {
    int n = 0;
    while (v > 1) { v >>= 1; ++n; }
    return n;
}

}  // namespace

// Works out the pixel format, then the level and face counts, then the size of the data.
// Block-compressed pixels are kept compressed with a pitch of 0; other pixels are stored as the
// file has them.
int ReadDdsImage(ImageReaderStream* stream, BASEIMAGE* image, int headerOnly) {
    ReaderIo io(stream);
    uint8_t sig[4], sizeField[4];
    if (!io.SeekTo(0) || !io.Read(sig, 4) || std::memcmp(sig, "DDS ", 4) != 0) return -1;
    if (!io.Read(sizeField, 4) || Le32(sizeField) != 124) return -1;
    uint8_t hd[124];
    // The size field is put back in front, so that the offsets below count from the start of the
    // 124-byte header.
    std::memcpy(hd, sizeField, 4);
    if (!io.Read(hd + 4, 120)) return -1;
    const uint32_t flags = Le32(hd + 4);
    const int64_t height = Le32(hd + 8), width = Le32(hd + 12);
    const uint32_t headerPitch = Le32(hd + 16), mipField = Le32(hd + 24);
    const uint32_t pfFlags = Le32(hd + 76), code = Le32(hd + 80), bitCount = Le32(hd + 84);
    const uint32_t rm = Le32(hd + 88), gm = Le32(hd + 92), bm = Le32(hd + 96), am = Le32(hd + 100);
    const uint32_t caps = Le32(hd + 104), caps2 = Le32(hd + 108);
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return -1;

    ColorFormatRecord& f = image->Format;
    std::memset(&f, 0, sizeof(f));
    bool known = false;
    int blockType = 0;
    // The numbered formats are looked up only when the four-letter flag stands alone. The letter
    // codes below accept other flags beside it.
    if (pfFlags == 4) {
        for (const LegacyDdsFormat& e : kLegacyDds) {
            if (e.code != code) continue;
            InitColorFormat(&f, e.bits, e.r, e.g, e.b, e.a, e.channels, e.channelBits, e.isFloat);
            known = true;
            break;
        }
    }
    if (!known && (pfFlags & 4) != 0) {
        if (code == FourCc('D', 'X', '1', '0')) {
            uint8_t ext[20];
            // This extra header lies between the main one and the pixels, so reading it also
            // leaves the stream at the pixel data. Of its formats only 98 and 99 are taken as
            // blocks.
            if (!io.Read(ext, 20)) return -1;
            const uint32_t dxgi = Le32(ext);
            if (dxgi == 98) blockType = 6;
            else if (dxgi == 99) blockType = 7;
        } else if (code == FourCc('D', 'X', 'T', '1')) blockType = 1;
        else if (code == FourCc('D', 'X', 'T', '2')) blockType = 2;
        else if (code == FourCc('D', 'X', 'T', '3')) blockType = 3;
        else if (code == FourCc('D', 'X', 'T', '4')) blockType = 4;
        else if (code == FourCc('D', 'X', 'T', '5')) blockType = 5;
    }
    // What is left must be flagged as plain RGB masks. One full 8-bit mask, or two 8-bit masks in
    // 16 bits, become one- and two-channel records; the rest keep their masks.
    if (!known && blockType == 0) {
        if ((pfFlags & 0x40) == 0) return -1;
        if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) return -1;
        if (bitCount == 8 && rm == 0xFF) InitColorFormat(&f, 0, 0, 0, 0, 0, 1, 8, 0);
        else if (bitCount == 16 && rm == 0xFF00 && gm == 0x00FF) InitColorFormat(&f, 0, 0, 0, 0, 0, 2, 8, 0);
        else InitColorFormat(&f, static_cast<int>(bitCount), rm, gm, bm, am, 0, 0, 0);
    }

    int levels = 0;
    // The level count is used only when all three header flags agree; otherwise it is ignored and
    // levels stays 0, which is handled like 1.
    if ((flags & 0x20000) != 0 && (caps & 0x400000) != 0 && (caps & 0x8) != 0) {
        // A full chain halves the longer side down to 1: a side of 256 allows 8 + 1 = 9 levels. A
        // higher count is refused.
        if (mipField > static_cast<uint32_t>(Log2Floor(static_cast<uint64_t>(std::max(width, height))) + 1)) return -1;
        levels = static_cast<int>(mipField);
    }
    // Only a cube with all six face bits set counts as a cube map; anything else is read as a
    // single picture.
    const bool cube = (caps2 & 0x200) != 0 && (caps2 & 0xFC00) == 0xFC00;
    const uint64_t faces = cube ? 6 : 1;

    image->Width = static_cast<int32_t>(width);
    image->Height = static_cast<int32_t>(height);
    image->MipCount = levels;
    image->ImageCount = cube ? 6 : 0;

    if (blockType != 0) {
        SetBlockFormat(&f, blockType);
        image->Pitch = 0;
        if (headerOnly) return 0;
        const uint64_t block = blockType == 1 ? 8 : 16;
        uint64_t size = 0;
        if (levels < 2) {
            // Part blocks at the right and bottom edges count as whole ones: 10 x 6 pixels are 3 x
            // 2 blocks, or 96 bytes at 16 bytes a block.
            size = static_cast<uint64_t>((width + 3) / 4) * static_cast<uint64_t>((height + 3) / 4) * block;
        } else {
            uint64_t w = static_cast<uint64_t>((width + 3) & ~int64_t{3}), h = static_cast<uint64_t>((height + 3) & ~int64_t{3});
            for (int i = 0; i < levels; ++i) {
                size += ((w + 3) / 4) * ((h + 3) / 4) * block;
                w = std::max<uint64_t>(w / 2, 1);
                h = std::max<uint64_t>(h / 2, 1);
            }
        }
        size *= faces;
        // The expansion to ARGB8 makes width x height x 4 bytes per face.
        const uint64_t faceBytes = CheckedPixelBytes(width, height, 4);
        // The limit is divided by the face count instead of multiplying faceBytes, so the test
        // cannot overflow. It holds all expanded faces together, and separately the compressed
        // data, to the limit.
        if (faceBytes == 0 || faceBytes > GetImageLoadMaxPixelBytes() / faces || size > GetImageLoadMaxPixelBytes())
            return -1;
        Owned data;
        data.p = AllocBytes(size);
        if (data.p == nullptr || !io.Read(data.p, size)) return -1;
        image->Pixels = data.Take();
        return 0;
    }

    const int bpp = f.BytesPerPixel;
    if (bpp == 0) return -1;
    const uint64_t rowBytes = CheckedPixelBytes(width, 1, bpp);
    if (rowBytes == 0 || CheckedPixelBytes(width, height, bpp) == 0) return -1;
    // The pitch stored is the pitch of the bytes read. Only a single level is
    // read at the header's pitch; levels follow each other tightly packed.
    uint64_t pitch = rowBytes;
    if ((flags & 0x8) != 0) {
        // A header pitch shorter than a row is refused even when there are several levels and the
        // pitch is not used, as later code would read rows that overlap.
        if (headerPitch < rowBytes || headerPitch > static_cast<uint32_t>(INT32_MAX)) return -1;
        if (levels < 2) pitch = headerPitch;
    }
    if (pitch > static_cast<uint64_t>(INT32_MAX)) return -1;
    image->Pitch = static_cast<int32_t>(pitch);
    if (headerOnly) return 0;
    if (levels < 2) {
        const uint64_t size = faces * pitch * static_cast<uint64_t>(height);
        if (size > GetImageLoadMaxPixelBytes()) return -1;
        Owned data;
        data.p = AllocBytes(size);
        if (data.p == nullptr || !io.Read(data.p, size)) return -1;
        image->Pixels = data.Take();
        return 0;
    }
    // Adds up the levels of one face. At 4 bytes per pixel, 4 x 2 with three levels is 32 + 8 + 4
    // = 44 bytes, and a cube map needs six times that.
    uint64_t sum = 0;
    {
        uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
        for (int i = 0; i < levels; ++i) {
            sum += w * bpp * h;
            w = std::max<uint64_t>(w / 2, 1);
            h = std::max<uint64_t>(h / 2, 1);
        }
    }
    if (sum * faces > GetImageLoadMaxPixelBytes()) return -1;
    Owned data;
    data.p = AllocBytes(sum * faces);
    if (data.p == nullptr) return -1;
    uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height), at = 0;
    int read = 0;
    for (; read < levels; ++read) {
        const uint64_t bytes = faces * w * bpp * h;
        // A single picture cut short in its smaller levels is still usable: the loop stops at the
        // first level that cannot be read whole, and MipCount is lowered to the levels that were.
        if (!io.Read(data.Bytes() + at, bytes)) break;
        at += bytes;
        w = std::max<uint64_t>(w / 2, 1);
        h = std::max<uint64_t>(h / 2, 1);
    }
    // Not even the largest level was complete, so there is no picture to return.
    if (read == 0) return -1;
    image->MipCount = read;
    image->Pixels = data.Take();
    return 0;
}

// ---------------------------------------------------------------- raw BGRA

int ReadBgraRawImage(ImageReaderStream* stream, BASEIMAGE* image, int headerOnly) {
    ReaderIo io(stream);
    uint8_t h[16];
    if (!io.SeekTo(0) || !io.Read(h, 16) || std::memcmp(h, "BGRA", 4) != 0) return -1;
    const uint32_t code = Le32(h + 4);
    if (code != 0x08080808u && code != 0x10101010u) return -1;
    const int64_t width = static_cast<int32_t>(Le32(h + 8)), height = static_cast<int32_t>(Le32(h + 12));
    const uint64_t bytes = CheckedPixelBytes(width, height, 4);
    if (bytes == 0) return -1;
    InitColorFormatARGB8(&image->Format);
    image->Width = static_cast<int32_t>(width);
    image->Height = static_cast<int32_t>(height);
    image->Pitch = static_cast<int32_t>(width * 4);
    if (headerOnly) return 0;
    // Pixels with 16 bits per channel take twice the space in the file. Comparing with the bytes
    // left before allocating stops a short file from claiming a large buffer.
    const uint64_t stored = code == 0x08080808u ? bytes : bytes * 2;
    if (stored > static_cast<uint64_t>(io.Remaining())) return -1;
    Owned area;
    area.p = AllocBytes(bytes);
    if (area.p == nullptr) return -1;
    if (code == 0x08080808u) {
        if (!io.Read(area.p, bytes)) return -1;
    } else {
        Owned row;
        // One row of wide pixels at a time is enough, so the whole picture is never held at double
        // size.
        row.p = AllocBytes(static_cast<uint64_t>(width) * 8);
        if (row.p == nullptr) return -1;
        for (int64_t y = 0; y < height; ++y) {
            if (!io.Read(row.p, static_cast<uint64_t>(width) * 8)) return -1;
            uint8_t* dst = area.Bytes() + y * width * 4;
            // Keeps the second byte of each little-endian pair, which is the high one: the bytes
            // 34 AB, the value 0xAB34, become AB.
            for (int64_t x = 0; x < width * 4; ++x) dst[x] = row.Bytes()[x * 2 + 1];
        }
    }
    image->Pixels = area.Take();
    return 0;
}

// ---------------------------------------------------------------- DBIM

namespace {

// The image's record from the dump's. Block data has the record blocks from
// any file have. Other records are rebuilt from their defining fields
// and must agree with them, except for the unused bits' shift and width,
// which the presets leave unwritten. 0, or -1 for a record no image has.
int DbimFormat(const ColorFormatRecord& stored, ColorFormatRecord* f) {
    if (stored.Type > BASEIMAGE_TYPE_BC7_SRGB) return -1;
    if (stored.Type != BASEIMAGE_TYPE_PLAIN) {
        SetBlockFormat(f, stored.Type);
        return 0;
    }
    if (stored.ChannelBits != 0 && stored.ChannelCount != 0) {
        if (stored.ChannelCount > 4 || (stored.ChannelBits != 8 && stored.ChannelBits != 16 && stored.ChannelBits != 32))
            return -1;
        // The float flag must be 0 or 1, and a float channel cannot be 8 bits wide.
        if (stored.IsFloat > 1 || (stored.IsFloat && stored.ChannelBits == 8)) return -1;
        InitColorFormat(f, 0, 0, 0, 0, 0, stored.ChannelCount, stored.ChannelBits, stored.IsFloat);
        // The dump's own pixel size has to match the rebuilt one: four channels of 16 bits must
        // say 8 bytes.
        return f->BytesPerPixel == stored.BytesPerPixel ? 0 : -1;
    }
    if (stored.ColorBits != 8 && stored.ColorBits != 16 && stored.ColorBits != 24 && stored.ColorBits != 32) return -1;
    InitColorFormat(f, stored.ColorBits, stored.RedMask, stored.GreenMask, stored.BlueMask, stored.AlphaMask, 0, 0, 0);
    ColorFormatRecord compared = stored;
    // Levelled in a copy, so that these two fields cannot make the comparison fail. The dump's own
    // values are put back into the result further down.
    compared.UnusedShift = f->UnusedShift;
    compared.UnusedBits = f->UnusedBits;
    // Compares the raw bytes of all fields that lie before HighestPaletteIndex, so the order of
    // fields in ColorFormatRecord matters here. The palette is outside the comparison.
    if (std::memcmp(f, &compared, offsetof(ColorFormatRecord, HighestPaletteIndex)) != 0) {
        // A palette record's masks describe a palette entry, not the 8-bit
        // pixel: it keeps its own layout.
        if (stored.ColorBits != 8 || stored.BytesPerPixel != 1) return -1;
        *f = stored;
    }
    f->UnusedShift = stored.UnusedShift;
    f->UnusedBits = stored.UnusedBits;
    if (stored.ColorBits == 8) {
        // Must be a valid index into 256 entries, the number an 8-bit dump stores.
        if (stored.HighestPaletteIndex < 0 || stored.HighestPaletteIndex > 255) return -1;
        f->HighestPaletteIndex = stored.HighestPaletteIndex;
        std::memcpy(f->Palette, stored.Palette, sizeof(f->Palette));
    }
    return 0;
}

}  // namespace

// Reads a dump of a BASEIMAGE: a fixed header, a pixel record of varying length, then the pixels
// at an offset given in the header. The size fields are filled in before they are checked, because
// CalcBaseImageDataSize works from the image itself.
int ReadDbimImage(ImageReaderStream* stream, BASEIMAGE* image, int headerOnly) {
    ReaderIo io(stream);
    uint8_t h[41];
    if (!io.SeekTo(0) || !io.Read(h, 4) || std::memcmp(h, "DBIM", 4) != 0) return -1;
    // Done only after the signature matches, so a stream of another format leaves the image
    // untouched.
    std::memset(image, 0, sizeof(*image));
    if (!io.Read(h + 4, 37)) return -1;
    ColorFormatRecord stored{};
    stored.Type = h[36];
    stored.ChannelCount = h[37];
    stored.ChannelBits = h[38];
    stored.IsFloat = h[39];
    stored.BytesPerPixel = h[40];
    // Block and per-channel records are complete with the five bytes above. Only masked and
    // palette records go on with more fields in the file.
    if (stored.Type == 0 && (stored.ChannelBits == 0 || stored.ChannelCount == 0)) {
        // These bytes go straight over the fields from ColorBits on, so the layout of
        // ColorFormatRecord is part of the file format: moving or resizing a field would break the
        // reading of existing dumps.
        if (!io.Read(&stored.ColorBits, 31)) return -1;
        if (stored.ColorBits <= 8) {
            uint8_t hp[4];
            if (!io.Read(hp, 4)) return -1;
            stored.HighestPaletteIndex = static_cast<int32_t>(Le32(hp));
            // Four bytes for each index the depth allows: 8 bits give 4 << 8 = 1024 bytes. Smaller
            // depths are read here too, but DbimFormat then refuses them.
            if (!io.Read(stored.Palette, uint64_t{4} << stored.ColorBits)) return -1;
        }
    }
    ColorFormatRecord& f = image->Format;
    if (DbimFormat(stored, &f) != 0) return -1;
    image->Width = static_cast<int32_t>(Le32(h + 4));
    image->Height = static_cast<int32_t>(Le32(h + 8));
    image->Pitch = static_cast<int32_t>(Le32(h + 12));
    image->MipCount = static_cast<int32_t>(Le32(h + 16));
    image->ImageCount = static_cast<int32_t>(Le32(h + 20));
    const uint32_t offset = Le32(h + 24);
    const uint64_t dataSize = Le32(h + 28);
    if (image->MipCount < 0 || image->MipCount > 32 || (image->ImageCount != 0 && image->ImageCount != 6)) return -1;
    const uint64_t faces = image->ImageCount != 0 ? 6 : 1;
    if (f.Type != BASEIMAGE_TYPE_PLAIN) {
        // Blocks are expanded to ARGB8 before the processor sees pixels.
        const uint64_t faceBytes = CheckedPixelBytes(image->Width, image->Height, 4);
        if (faceBytes == 0 || faceBytes > GetImageLoadMaxPixelBytes() / faces) return -1;
    } else {
        if (CheckedPixelBytes(image->Width, image->Height, f.BytesPerPixel) == 0) return -1;
        // Compared in 64 bits, so that a large width cannot overflow. This also refuses a negative
        // pitch, since the width is already known to be positive.
        if (static_cast<int64_t>(image->Pitch) < static_cast<int64_t>(image->Width) * f.BytesPerPixel) return -1;
    }
    const int needed = CalcBaseImageDataSize(image);
    // The dump may hold more bytes than its size, pitch and level and face counts call for, but
    // not fewer, so code that walks the image by those fields stays inside the buffer.
    if (needed <= 0 || dataSize < static_cast<uint64_t>(needed) || dataSize > GetImageLoadMaxPixelBytes()) return -1;
    if (headerOnly) return 0;
    // The offset counts from the start of the stream, not from the end of the header.
    if (!io.SeekTo(offset)) return -1;
    Owned data;
    data.p = AllocBytes(dataSize);
    if (data.p == nullptr || !io.Read(data.p, dataSize)) return -1;
    image->Pixels = data.Take();
    return 0;
}

}  // namespace VoDov
