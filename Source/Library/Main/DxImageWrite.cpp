// Image writers: BMP and DDS written here, JPEG and PNG through their
// libraries. Every write is checked; a writer that fails removes its file.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"

namespace VoDov {

namespace {

// Stores the low 16 bits of v with the low byte first, whatever the byte order of the host; higher
// bits are dropped.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Low byte first, so 0x01020304 is stored as 04 03 02 01. Writing single bytes also means p needs
// no alignment.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A short write counts as a failure even when the call itself reports success, so a full disk
// cannot pass for a saved picture.
bool WriteChecked(void* file, const void* data, size_t bytes) {
    size_t written = 0;
    return WriteOutputFile(file, data, bytes, &written) == 0 && written == bytes;
}

// Rows are reached through Pitch, not through the width, since a row in memory may be longer than
// its pixels. The cast comes first so that the product is worked out at pointer width.
const uint8_t* Row(const BASEIMAGE* image, int y) {
    return static_cast<const uint8_t*>(image->Pixels) + static_cast<ptrdiff_t>(y) * image->Pitch;
}

}  // namespace

// Builds the headers and the converted pixels in memory before the file is created, so a refused
// format or a failed allocation touches no file. Returns 0 when the file was written and closed,
// otherwise -1.
int WriteBmpFromBaseImage(const char16_t* path, BASEIMAGE* image) {
    if (path == nullptr || image == nullptr || image->Pixels == nullptr || image->Width <= 0 || image->Height <= 0)
        return -1;
    const ColorFormatRecord& f = image->Format;
    const int bits = f.ColorBits;
    // A layout with no BMP form writes nothing, and says so: -1, not the
    // success a caller would take for a saved picture.
    if (f.Type != BASEIMAGE_TYPE_PLAIN || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return -1;
    const bool palette = bits == 8;
    // BMP rows are padded to a multiple of four bytes. A width of 5 takes 8 bytes with a palette,
    // and 15 rounded up to 16 bytes at 24 bits.
    const uint64_t rowBytes = palette ? (static_cast<uint64_t>(image->Width) + 3) & ~uint64_t{3}
                                      : (static_cast<uint64_t>(image->Width) * 3 + 3) & ~uint64_t{3};
    const uint64_t pixelBytes = rowBytes * static_cast<uint64_t>(image->Height);
    // The info header takes 40 bytes; an 8-bit picture adds 256 palette entries of four bytes
    // each.
    const size_t headerBytes = palette ? 40 + 1024 : 40;
    // The size field of the file header has 32 bits. The sum counts both headers (14 + 40) and a
    // full palette, which is an upper bound for the layouts without one.
    if (pixelBytes + 54 + 1024 > UINT32_MAX) return -1;
    // Zeroing matters: the header fields not set below stay 0, which BMP reads as uncompressed
    // data and a full palette.
    auto* header = static_cast<uint8_t*>(ALLOC_TAGGED_ZEROED(headerBytes));
    if (header == nullptr) {
        LogFormatWide(u"BITMAPINFO構造体用メモリの確保に失敗しました\n");
        return -1;
    }
    // Zeroed so that the padding bytes at the end of each row are 0 in the file.
    auto* pixels = static_cast<uint8_t*>(ALLOC_TAGGED_ZEROED(static_cast<size_t>(pixelBytes)));
    if (pixels == nullptr) {
        LogFormatWide(u"グラフィック保存用メモリの確保に失敗しました\n");
        FreeTagged(header);
        return -1;
    }
    Put32(header, 40);
    Put32(header + 4, static_cast<uint32_t>(image->Width));
    Put32(header + 8, static_cast<uint32_t>(image->Height));
    Put16(header + 12, 1);
    // 16-bit and 32-bit sources are stored as 24-bit pixels too, and their alpha is dropped.
    Put16(header + 14, palette ? 8 : 24);
    const int w = image->Width, h = image->Height;
    for (int y = 0; y < h; ++y) {
        // A positive height means a bottom-up BMP, so the top row goes last: with h = 3, row 0
        // lands at 2 * rowBytes.
        uint8_t* out = pixels + static_cast<uint64_t>(h - 1 - y) * rowBytes;
        const uint8_t* in = Row(image, y);
        if (palette) {
            std::memcpy(out, in, static_cast<size_t>(w));
            continue;
        }
        // With rgbLow the lowest byte is blue, which is already the order BMP wants. With bgrLow
        // the lowest byte is red, so bytes 0 and 2 change places.
        const bool rgbLow = f.RedMask == 0x00FF0000u && f.GreenMask == 0x0000FF00u && f.BlueMask == 0x000000FFu;
        const bool bgrLow = f.RedMask == 0x000000FFu && f.GreenMask == 0x0000FF00u && f.BlueMask == 0x00FF0000u;
        for (int x = 0; x < w; ++x) {
            uint8_t* o = out + x * 3;
            if (f.BytesPerPixel == 4 && bgrLow) {
                o[0] = in[x * 4 + 2]; o[1] = in[x * 4 + 1]; o[2] = in[x * 4];
            } else if (f.BytesPerPixel == 4 && rgbLow) {
                o[0] = in[x * 4]; o[1] = in[x * 4 + 1]; o[2] = in[x * 4 + 2];
            } else if (f.BytesPerPixel == 3 && rgbLow) {
                std::memcpy(o, in + x * 3, 3);
            } else if (f.BytesPerPixel == 2) {
                const uint32_t v = static_cast<uint32_t>(in[x * 2] | (in[x * 2 + 1] << 8));
                // Brings a channel to 8 bits by shifting alone: a 5-bit 31 becomes 31 << 3 = 248,
                // not 255. Channels wider than 8 bits lose their low bits.
                auto channel = [v](uint32_t mask, int shift, int width) {
                    return static_cast<uint8_t>(width > 8 ? ((v & mask) >> shift) >> (width - 8)
                                                          : ((v & mask) >> shift) << (8 - width));
                };
                o[0] = channel(f.BlueMask, f.BlueShift, f.BlueBits);
                o[1] = channel(f.GreenMask, f.GreenShift, f.GreenBits);
                o[2] = channel(f.RedMask, f.RedShift, f.RedBits);
            } else {
                // Slower path for the remaining layouts, such as 24-bit pixels with red in the
                // lowest byte.
                int r = 0, g = 0, b = 0, a = 0;
                GetBaseImagePixelChannels(image, x, y, &r, &g, &b, &a);
                o[0] = static_cast<uint8_t>(b); o[1] = static_cast<uint8_t>(g); o[2] = static_cast<uint8_t>(r);
            }
        }
    }
    if (palette) {
        for (int i = 0; i < 256; ++i) {
            header[40 + i * 4] = f.Palette[i].Blue;
            header[40 + i * 4 + 1] = f.Palette[i].Green;
            header[40 + i * 4 + 2] = f.Palette[i].Red;
            header[40 + i * 4 + 3] = 0;
        }
    }
    uint8_t fileHeader[14] = {'B', 'M'};
    const uint32_t offset = static_cast<uint32_t>(14 + headerBytes);
    Put32(fileHeader + 2, static_cast<uint32_t>(offset + pixelBytes));
    Put32(fileHeader + 10, offset);

    // No delete first: the old file is replaced only once the new one is
    // whole, so a save that fails costs no picture.
    void* file = CreateOutputFile(path);
    int result = 0;
    if (file == nullptr) {
        LogFormatWide(u"ＢＭＰセーブ用ファイルのオープンに失敗しました\n");
        result = -1;
    } else {
        const bool ok = WriteChecked(file, fileHeader, 14) && WriteChecked(file, header, headerBytes) &&
                        WriteChecked(file, pixels, static_cast<size_t>(pixelBytes));
        if (!ok) DiscardOutputFile(file);
        // The order of the test keeps CloseOutputFile away from a file that was just discarded. A
        // close that returns 0 is a failed save.
        if (!ok || CloseOutputFile(file) == 0) result = -1;
    }
    FreeTagged(pixels);
    FreeTagged(header);
    return result;
}

// Takes the layout from images[0], fills the 128-byte header, checks the images and then writes
// them in array order. For a cube map the array must hold all levels of one face before the next
// face, as DDS stores them.
int WriteDdsFromBaseImage(const char16_t* path, BASEIMAGE* images, int isCubeMap, int levelCount) {
    if (path == nullptr || images == nullptr) return -1;
    const ColorFormatRecord& f = images[0].Format;
    uint8_t h[128] = {'D', 'D', 'S', ' '};
    uint32_t pfFlags = 0, code = 0, bitCount = 0, masks[4] = {0, 0, 0, 0};
    if (f.Type != BASEIMAGE_TYPE_PLAIN || f.BytesPerPixel == 0) return -1;
    if (f.IsFloat) {
        if (f.ChannelBits != 16 && f.ChannelBits != 32) {
            LogFormatWide(u"ＤＤＳセーブエラー：非対応のfloat型ビット数です\n");
            return -1;
        }
        // Maps 1, 2 and 4 channels to 0, 1 and 2, the step added to the base code below: four
        // 16-bit channels give 111 + 2 = 113.
        const int index = f.ChannelCount == 1 ? 0 : f.ChannelCount == 2 ? 1 : f.ChannelCount == 4 ? 2 : -1;
        if (index < 0) {
            LogFormatWide(u"ＤＤＳセーブエラー：非対応のfloat型チャンネル数です\n");
            return -1;
        }
        pfFlags = 4;
        code = (f.ChannelBits == 16 ? 111u : 114u) + static_cast<uint32_t>(index);
    } else if (f.ChannelBits == 16) {
        // Indexed by the channel count; the zeros at 0 and 3 are not reached because the check
        // below refuses those counts.
        const uint32_t codes[5] = {0, 81, 34, 0, 36};
        if (f.ChannelCount != 1 && f.ChannelCount != 2 && f.ChannelCount != 4) {
            LogFormatWide(u"ＤＤＳセーブエラー：非対応の整数型1チャンネル16ビットの型チャンネル数です\n");
            return -1;
        }
        pfFlags = 4;
        code = codes[f.ChannelCount];
    } else if (f.ChannelBits == 8 && f.ChannelCount >= 1 && f.ChannelCount <= 4) {
        // One row per channel count, holding the red, green, blue and alpha masks in header order.
        // A single channel is described as red.
        static const uint32_t table[4][4] = {
            {0xFF, 0, 0, 0},
            {0xFF00, 0xFF, 0, 0},
            {0xFF0000, 0xFF00, 0xFF, 0},
            {0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
        };
        pfFlags = 0x40;
        bitCount = 8u * f.ChannelCount;
        std::memcpy(masks, table[f.ChannelCount - 1], sizeof(masks));
    } else if (f.ChannelBits == 0 && f.ColorBits != 0) {
        pfFlags = f.AlphaBits != 0 ? 0x41 : 0x40;
        bitCount = f.ColorBits;
        masks[0] = f.RedMask; masks[1] = f.GreenMask; masks[2] = f.BlueMask; masks[3] = f.AlphaMask;
    } else {
        return -1;
    }
    // A count of 0 or 1 means a single level: the header then stores 0 levels and one image is
    // written per face.
    const bool mips = levelCount >= 2;
    Put32(h + 4, 124);
    Put32(h + 8, mips ? 0x2100F : 0x100F);
    Put32(h + 12, static_cast<uint32_t>(images[0].Height));
    Put32(h + 16, static_cast<uint32_t>(images[0].Width));
    Put32(h + 20, static_cast<uint32_t>(images[0].Width) * f.BytesPerPixel);
    Put32(h + 28, mips ? static_cast<uint32_t>(levelCount) : 0);
    Put32(h + 76, 32);
    Put32(h + 80, pfFlags);
    Put32(h + 84, code);
    Put32(h + 88, bitCount);
    for (int i = 0; i < 4; ++i) Put32(h + 92 + 4 * i, masks[i]);
    Put32(h + 108, (mips ? 0x401008u : 0x1000u) | (pfFlags == 0x41 ? 0x2u : 0u));
    Put32(h + 112, isCubeMap ? 0xFE00u : 0u);

    // A chain cannot have more levels than halvings of the largest side (and
    // one for the full size); a count past them is no chain the images hold.
    int chain = 1;
    // For 256 x 64 the larger side is halved eight times before it reaches 1, so the chain may
    // have at most nine levels.
    for (int32_t side = std::max(images[0].Width, images[0].Height); side > 1; side /= 2) ++chain;
    if (mips && levelCount > chain) return -1;
    const int faces = isCubeMap ? 6 : 1;
    const int records = faces * (mips ? levelCount : 1);
    // All images are checked before the file is created. They must share the pixel size of
    // images[0], since one header describes them all and rowBytes is worked out from it.
    for (int i = 0; i < records; ++i) {
        const BASEIMAGE& im = images[i];
        if (im.Pixels == nullptr || im.Width <= 0 || im.Height <= 0 || im.Format.BytesPerPixel != f.BytesPerPixel ||
            im.Format.Type != BASEIMAGE_TYPE_PLAIN)
            return -1;
    }
    void* file = CreateOutputFile(path);
    if (file == nullptr) {
        LogFormatWide(u"ＤＤＳセーブ用ファイルのオープンに失敗しました\n");
        return -1;
    }
    // Levels are written unpadded, the way the reader reads them back: eight
    // bytes of padding after a small level would shift every level and face
    // after it for any reader of the format.
    bool ok = WriteChecked(file, h, sizeof(h));
    for (int i = 0; i < records && ok; ++i) {
        const BASEIMAGE& im = images[i];
        const size_t rowBytes = static_cast<size_t>(im.Width) * f.BytesPerPixel;
        // Written row by row because Pitch may exceed rowBytes, and such spare bytes must not
        // reach the file.
        for (int y = 0; y < im.Height && ok; ++y) ok = WriteChecked(file, Row(&im, y), rowBytes);
    }
    if (!ok) {
        DiscardOutputFile(file);
        return -1;
    }
    if (CloseOutputFile(file) == 0) return -1;
    return 0;
}

int WriteJpegFromBaseImage(const char16_t* path, BASEIMAGE* image, int quality, int reserved) {
    return ImgSave_Jpeg(path, nullptr, image, quality, reserved);
}

int WritePngFromBaseImage(const char16_t* path, BASEIMAGE* image, int compressionLevel) {
    return ImgSave_Png(path, nullptr, image, compressionLevel);
}

}  // namespace VoDov
