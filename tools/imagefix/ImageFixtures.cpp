// Writes the image fixtures. BMP, Targa, DDS, BGRA and DBIM bytes are laid out
// here by hand; PNG, JPEG and TIFF go through their libraries.
#include "ImageFixtures.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace ImageFix {

namespace {

// Opaque 0xAARRGGBB values. The first 15 are all different, one for each pixel of the 5 x 3
// picture, so a decoder that flips the picture or swaps red and blue gives a visibly different
// result.
const uint32_t kColours[16] = {
    0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFFD0E0F0, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
    0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFF808080, 0xFF202020, 0xFFF8F8F8, 0xFF483818, 0xFF000000,
};

using Bytes = std::vector<uint8_t>;

// Keeps the low byte only, so the wider helpers can pass their value without masking it.
void Put8(Bytes& b, uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
void Put16(Bytes& b, uint32_t v) {
    Put8(b, v);
    Put8(b, v >> 8);
}
// Little-endian like Put16: 0xAARRGGBB leaves as the bytes B, G, R, A, which is why whole pixels
// can be written with one call.
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v);
    Put16(b, v >> 16);
}
void PutBgr(Bytes& b, uint32_t c) {
    Put8(b, c);
    Put8(b, c >> 8);
    Put8(b, c >> 16);
}
// Counts from the start of the row, not of the buffer. A 24-bit row of 5 pixels has 15 bytes and
// gets one zero.
void Pad4(Bytes& b, size_t rowStart) {
    while ((b.size() - rowStart) % 4 != 0) Put8(b, 0);
}

// These three keep the top bits of each channel without rounding. 0xFF405060 becomes 0x214C here,
// 0x428C in To565 and 0x456 in To444.
uint16_t To555(uint32_t c) { return static_cast<uint16_t>(((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31)); }
uint16_t To565(uint32_t c) { return static_cast<uint16_t>(((c >> 19) & 31) << 11 | ((c >> 10) & 63) << 5 | ((c >> 3) & 31)); }
uint16_t To444(uint32_t c) { return static_cast<uint16_t>(((c >> 20) & 15) << 8 | ((c >> 12) & 15) << 4 | ((c >> 4) & 15)); }

// ---- BMP

struct BmpSpec {
    int bits;
    // 0 is plain, 1 is RLE8, 2 is RLE4 and 3 means the masks give the channel layout.
    uint32_t compression;
    bool topDown;
    std::vector<uint32_t> masks;  // bit fields
    int paletteEntries;           // written palette entries
    uint32_t headerSize = 40;     // 124: the fifth header version, its colour space sRGB
};

// Puts the file header, info header, masks and palette in front of finished pixel bytes. The pixel
// offset is derived from these parts: with 16 palette entries it is 14 + 40 + 64 = 118, or 202
// with the 124-byte header.
Bytes BmpHeader(const BmpSpec& s, const Bytes& pixels) {
    Bytes b;
    const uint32_t tableBytes = static_cast<uint32_t>(s.paletteEntries * 4 + s.masks.size() * 4);
    const uint32_t offset = 14 + s.headerSize + tableBytes;
    b.push_back('B');
    b.push_back('M');
    Put32(b, static_cast<uint32_t>(offset + pixels.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, s.headerSize);
    Put32(b, kWidth);
    // A negative height marks rows stored from the top; -3 is written as 0xFFFFFFFD.
    Put32(b, static_cast<uint32_t>(s.topDown ? -kHeight : kHeight));
    Put16(b, 1);
    Put16(b, static_cast<uint32_t>(s.bits));
    Put32(b, s.compression);
    // The size as stored, padding included. For the run-length forms this is the compressed size,
    // which cannot be worked out from width and height.
    Put32(b, static_cast<uint32_t>(pixels.size()));
    Put32(b, 2835);
    Put32(b, 2835);
    // The 8-bit pictures declare 16 colours here instead of a full table of 256, so a reader has
    // to respect this count.
    Put32(b, static_cast<uint32_t>(s.paletteEntries));
    Put32(b, 0);
    if (s.headerSize > 40) {
        // Masks 0 (none asked for), then the colour space and zeros.
        for (int i = 0; i < 4; ++i) Put32(b, 0);
        Put32(b, 0x73524742);  // "sRGB"
        while (b.size() < 14 + s.headerSize) Put8(b, 0);
    }
    // With the 40-byte header the masks follow it directly, ahead of any palette, in the order
    // red, green, blue.
    for (uint32_t m : s.masks) Put32(b, m);
    for (int i = 0; i < s.paletteEntries; ++i) {
        PutBgr(b, PaletteAt(i));
        Put8(b, 0);
    }
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// Writes the rows in file order: r counts rows in the file and y is the picture row it holds. The
// indexed depths store pixel numbers or a checkerboard, the others the colours of PixelAt.
Bytes BmpPlain(const BmpSpec& s, bool alpha) {
    Bytes px;
    for (int r = 0; r < kHeight; ++r) {
        const int y = s.topDown ? r : kHeight - 1 - r;
        const size_t start = px.size();
        if (s.bits == 1) {
            uint8_t v = 0;
            // The leftmost pixel takes the highest bit. Row 0 becomes 0x50 and row 1 becomes 0xA8.
            for (int x = 0; x < kWidth; ++x) v |= static_cast<uint8_t>(((x + y) & 1) << (7 - x));
            Put8(px, v);
        } else if (s.bits == 4) {
            for (int x = 0; x < kWidth; x += 2) {
                // Two pixels to a byte, the left one in the high half. The fifth pixel is paired
                // with 0, so row 0 is 0x01 0x23 0x40. The largest index is 14, which still fits
                // four bits.
                const int a = x + y * kWidth, c = x + 1 < kWidth ? a + 1 : 0;
                Put8(px, static_cast<uint32_t>(a << 4 | c));
            }
        }
        for (int x = 0; x < kWidth && s.bits >= 8; ++x) {
            // From here the first mask selects the layout. A red mask in the top byte moves the
            // colour up by 8 bits, so 0x405060 is stored as 0x40506000; 16-bit pixels without
            // masks are 5-5-5.
            const uint32_t c = PixelAt(x, y, alpha);
            if (s.bits == 8) Put8(px, static_cast<uint32_t>(x + y * kWidth));
            else if (s.bits == 24) PutBgr(px, c);
            else if (s.bits == 32 && !s.masks.empty() && s.masks[0] == 0xFF000000u) Put32(px, (c & 0xFFFFFF) << 8);
            else if (s.bits == 32) Put32(px, alpha ? c : c & 0xFFFFFF);
            else if (s.masks.empty() || s.masks[0] == 0x7C00) Put16(px, To555(c));
            else if (s.masks[0] == 0xF800) Put16(px, To565(c));
            else Put16(px, To444(c));
        }
        Pad4(px, start);
    }
    return BmpHeader(s, px);
}

// RLE8: row 0 as an encoded run pair and an absolute run, a delta that skips
// to row 2, column 1, and an end of bitmap; row 1 stays index 0.
Bytes BmpRle8() {
    Bytes px;
    // Bottom-up: the first row written is image row 2.
    // Row 2: delta to column 1 of the row two rows up (image row 0).
    Put8(px, 2); Put8(px, 10);           // two pixels of index 10
    // A zero byte followed by a count starts literal pixels. The count must be at least 3, since
    // 0, 1 and 2 in that place are the end of line, end of bitmap and delta codes.
    Put8(px, 0); Put8(px, 3);            // absolute run of 3
    Put8(px, 11); Put8(px, 12); Put8(px, 13); Put8(px, 0);  // padded to 16 bits
    Put8(px, 0); Put8(px, 2); Put8(px, 1); Put8(px, 2);    // delta: column 1, two rows up
    Put8(px, 3); Put8(px, 5);            // three pixels of index 5
    Put8(px, 0); Put8(px, 1);            // end of bitmap
    return BmpHeader(BmpSpec{8, 1, false, {}, 16}, px);
}

// Two rows are written: picture row 2 as an encoded run and the first three pixels of row 1 as an
// absolute run. The rest of row 1 and all of row 0 are left out, so a reader has to fill them
// itself.
Bytes BmpRle4() {
    Bytes px;
    Put8(px, 5); Put8(px, 0x12);          // 1 2 1 2 1 (image row 2, bottom-up)
    Put8(px, 0); Put8(px, 0);             // end of line
    // Three 4-bit pixels take two bytes, with the last half unused. That is already a multiple of
    // 16 bits, so no padding follows.
    Put8(px, 0); Put8(px, 3); Put8(px, 0x34); Put8(px, 0x50); // absolute 3 4 5
    Put8(px, 0); Put8(px, 1);
    return BmpHeader(BmpSpec{4, 2, false, {}, 16}, px);
}

// ---- Targa

Bytes Targa(int type, int bits, uint8_t descriptor, bool footer) {
    Bytes b;
    // Types 1 and 9 store palette indices, 2 and 10 colours; 9 and 10 are run-length packed. For
    // mapped types `bits` is the depth of a palette entry, while the pixels themselves are 8 bits.
    const bool mapped = type == 1 || type == 9;
    // Must match the three ID bytes written after the header, which a reader has to skip to find
    // the palette or the pixels.
    Put8(b, 3);  // ID length
    Put8(b, mapped ? 1 : 0);
    Put8(b, static_cast<uint32_t>(type));
    Put16(b, 0);
    Put16(b, mapped ? 16 : 0);
    Put8(b, mapped ? static_cast<uint32_t>(bits) : 0);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, kWidth);
    Put16(b, kHeight);
    Put8(b, mapped ? 8 : static_cast<uint32_t>(bits));
    Put8(b, descriptor);
    b.push_back('I'); b.push_back('D'); b.push_back('!');
    // Used for palette entries as well as pixels. At 16 bits the top bit stays 0.
    auto putPixel = [&](uint32_t c) {
        if (bits == 16) Put16(b, To555(c));
        else if (bits == 24) PutBgr(b, c);
        else Put32(b, c);
    };
    if (mapped) {
        for (int i = 0; i < 16; ++i) putPixel(PaletteAt(i));
    }
    // Bit 0x10 of the descriptor reverses the columns and bit 0x20 puts the top row first. With
    // 0x30 the file starts with pixels 4, 3, 2, 1, 0; with 0x00 it starts with 10 to 14.
    const bool rightToLeft = (descriptor & 0x10) != 0, topDown = (descriptor & 0x20) != 0;
    std::vector<uint32_t> order;  // indices x + 5y in file order
    for (int r = 0; r < kHeight; ++r) {
        const int y = topDown ? r : kHeight - 1 - r;
        for (int c = 0; c < kWidth; ++c) order.push_back(static_cast<uint32_t>((rightToLeft ? kWidth - 1 - c : c) + y * kWidth));
    }
    auto value = [&](uint32_t i) { return PixelAt(static_cast<int>(i % kWidth), static_cast<int>(i / kWidth), bits == 32); };
    if (type == 1) {
        for (uint32_t i : order) Put8(b, i);
    } else if (type == 2) {
        for (uint32_t i : order) putPixel(value(i));
    } else {
        // A raw packet of 4, then repeat packets of the same colour where
        // neighbours agree (they never do in this picture: one-pixel repeats).
        size_t k = 0;
        // Packet headers hold the count minus one: 3 announces four raw pixels, and 0x80 below a
        // run of one. The 15 pixels thus make one raw packet and 11 runs.
        Put8(b, 3);
        for (; k < 4; ++k) type == 9 ? Put8(b, order[k]) : putPixel(value(order[k]));
        for (; k < order.size(); ++k) {
            Put8(b, 0x80);
            type == 9 ? Put8(b, order[k]) : putPixel(value(order[k]));
        }
    }
    if (footer) {
        // Two zero offsets say that there is no extension or developer area. With the 18 signature
        // bytes, whose last is the string's terminating zero, the footer is 26 bytes.
        Put32(b, 0);
        Put32(b, 0);
        const char sig[18] = "TRUEVISION-XFILE.";
        b.insert(b.end(), sig, sig + 18);
    }
    return b;
}

// ---- DDS

Bytes DdsHeader(uint32_t flags, int width, int height, uint32_t pitch, uint32_t mips, uint32_t pfFlags, uint32_t code,
                uint32_t bits, const uint32_t masks[4], uint32_t caps, uint32_t caps2) {
    // Yields 128 bytes: the magic and a header of 124, which counts its own size field. Height
    // comes before width, and the 32 further down is the size of the pixel format block inside the
    // header.
    Bytes b = {'D', 'D', 'S', ' '};
    Put32(b, 124);
    Put32(b, flags);
    Put32(b, static_cast<uint32_t>(height));
    Put32(b, static_cast<uint32_t>(width));
    Put32(b, pitch);
    Put32(b, 0);
    Put32(b, mips);
    for (int i = 0; i < 11; ++i) Put32(b, 0);
    Put32(b, 32);
    Put32(b, pfFlags);
    Put32(b, code);
    Put32(b, bits);
    for (int i = 0; i < 4; ++i) Put32(b, masks[i]);
    Put32(b, caps);
    Put32(b, caps2);
    for (int i = 0; i < 3; ++i) Put32(b, 0);
    return b;
}

Bytes DdsArgb(bool legacy) {
    const uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
    const uint32_t none[4] = {0, 0, 0, 0};
    // Both forms are followed by identical pixel bytes. The legacy one sets the code flag (4) and
    // names the format by the number 21, leaving depth and masks zero; the other declares RGB with
    // alpha (0x41), 32 bits and explicit masks.
    Bytes b = legacy ? DdsHeader(0x100F, kWidth, kHeight, kWidth * 4, 0, 4, 21, 0, none, 0x1000, 0)
                     : DdsHeader(0x100F, kWidth, kHeight, kWidth * 4, 0, 0x41, 0, 32, masks, 0x1000, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) Put32(b, PixelAt(x, y, true));
    return b;
}

// 256 x 256 DXT1 with 9 levels: every block a solid colour 0 = 0xF800.
Bytes DdsDxt1Mips() {
    const uint32_t none[4] = {0, 0, 0, 0};
    Bytes b = DdsHeader(0x2100F, 256, 256, 0, 9, 4, 0x31545844 /* DXT1 */, 0, none, 0x401008, 0);
    size_t blocks = 0;
    // Sides are rounded up to whole 4 x 4 blocks, so levels of 4, 2 and 1 pixels take one block
    // each. The sum is 4096 + 1024 + 256 + 64 + 16 + 4 + 1 + 1 + 1 = 5463 blocks of 8 bytes.
    for (int s = 256, i = 0; i < 9; ++i, s = s > 1 ? s / 2 : 1) blocks += static_cast<size_t>(((s + 3) / 4) * ((s + 3) / 4));
    for (size_t i = 0; i < blocks; ++i) {
        // The first colour being larger than the second selects the opaque four-colour mode. All
        // indices are 0, so every pixel takes the first colour, pure red.
        Put16(b, 0xF800);
        Put16(b, 0x001F);
        Put32(b, 0);
    }
    return b;
}

// A 4 x 4 ARGB8 cube map with 3 levels: level pixels carry face and level.
Bytes DdsCube() {
    const uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
    // 0xFE00 marks a cube map with all six faces present.
    Bytes b = DdsHeader(0x2100F, 4, 4, 16, 3, 0x41, 0, 32, masks, 0x401008, 0xFE00);
    // Each face is stored with all its levels before the next face begins: 16 + 4 + 1 = 21 pixels
    // per face. Pixel 3 of level 1 on face 2 is 0xFF020103.
    for (int face = 0; face < 6; ++face)
        for (int level = 0, s = 4; level < 3; ++level, s /= 2)
            for (int i = 0; i < s * s; ++i) Put32(b, 0xFF000000u | static_cast<uint32_t>(face << 16 | level << 8 | i));
    return b;
}

// ---- raw BGRA and DBIM

Bytes Bgra(bool wide) {
    Bytes b = {'B', 'G', 'R', 'A'};
    // One byte per channel with its depth in bits, 16 or 8.
    Put32(b, wide ? 0x10101010u : 0x08080808u);
    Put32(b, kWidth);
    Put32(b, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t c = PixelAt(x, y, true);
            for (int k = 0; k < 4; ++k) {
                const uint32_t v = (c >> (8 * k)) & 0xFF;
                // The low byte is a fixed 0x5A, so 0x40 is stored as 0x405A. A reader that takes
                // the wrong half gets the same value everywhere instead of the picture.
                if (wide) Put16(b, v << 8 | 0x5A);
                else Put8(b, v);
            }
        }
    return b;
}

// A DBIM dump of the picture as XRGB8 (packed: the full record follows).
Bytes Dbim() {
    Bytes b = {'D', 'B', 'I', 'M'};
    Put32(b, kWidth);
    Put32(b, kHeight);
    Put32(b, kWidth * 4);
    Put32(b, 0);
    Put32(b, 0);
    // The pixels start at byte 80. The fields end at 72, and the padding loop below fills the gap,
    // so this number and that loop must change together.
    Put32(b, 80);
    Put32(b, kWidth * 4 * kHeight);
    Put32(b, 0);
    // Type, ChannelCount, ChannelBits, IsFloat, BytesPerPixel
    Put8(b, 0); Put8(b, 0); Put8(b, 0); Put8(b, 0); Put8(b, 4);
    // ColorBits, unused shift/bits, R G B A bits, R G B A shifts
    Put8(b, 32); Put8(b, 24); Put8(b, 8);
    // Alpha has no bits in this format. The top byte of each pixel is declared unused, although
    // the pixels written below carry 0xFF there.
    Put8(b, 8); Put8(b, 8); Put8(b, 8); Put8(b, 0);
    Put8(b, 16); Put8(b, 8); Put8(b, 0); Put8(b, 0);
    Put32(b, 0xFF0000); Put32(b, 0xFF00); Put32(b, 0xFF); Put32(b, 0); Put32(b, 0xFF000000u);
    while (b.size() < 80) Put8(b, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) Put32(b, PixelAt(x, y, false));
    return b;
}

// ---- PNG

void PngWriteToVector(png_structp png, png_bytep data, png_size_t length) {
    // The pointer is the vector that Png hands to png_set_write_fn.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Nothing to flush in memory, but it must exist: given no flush function, libpng would fall back
// to one that treats the vector as a stdio file.
void PngFlush(png_structp) {}

// rows: the already packed rows of the given colour type and depth.
Bytes Png(int colourType, int depth, const std::vector<Bytes>& rows, int width, int height,
          const std::vector<uint32_t>& palette, const Bytes& trnsAlpha, const png_color_16* trnsColour,
          int interlace = PNG_INTERLACE_NONE) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point. The write structures are then freed and
    // the fixture gets no bytes.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, PngWriteToVector, PngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth, colourType,
                 interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> plte;
    for (uint32_t c : palette)
        plte.push_back(png_color{static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
    // The palette is set only when one is given, and before the transparency that refers to its
    // entries.
    if (!plte.empty()) png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
    // Palette pictures pass a list of alpha values, RGB and grey ones a single transparent colour.
    // The alpha list may be shorter than the palette; the remaining entries are opaque.
    if (!trnsAlpha.empty() || trnsColour != nullptr)
        png_set_tRNS(png, info, trnsAlpha.empty() ? nullptr : const_cast<png_bytep>(trnsAlpha.data()),
                     static_cast<int>(trnsAlpha.size()), const_cast<png_color_16p>(trnsColour));
    png_write_info(png, info);
    // For Adam7 libpng asks for 7 passes. Every pass is given all the full rows, and the library
    // picks out the pixels that belong to it.
    const int passes = interlace == PNG_INTERLACE_NONE ? 1 : png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (const Bytes& r : rows) png_write_row(png, r.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<Bytes> PictureRows(int channels, int depth) {
    std::vector<Bytes> rows;
    for (int y = 0; y < kHeight; ++y) {
        Bytes r;
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t c = PixelAt(x, y, channels == 4);
            // PNG order is red, green, blue, alpha; with three channels the alpha is simply not
            // reached.
            const uint32_t v[4] = {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, c >> 24};
            for (int k = 0; k < channels; ++k) {
                // PNG stores the high byte first. The low byte differs from the high one on
                // purpose: 0x40 becomes 0x4073, so swapped bytes are noticed.
                if (depth == 16) { Put8(r, v[k]); Put8(r, v[k] ^ 0x33); }
                else Put8(r, v[k]);
            }
        }
        rows.push_back(r);
    }
    return rows;
}

// ---- JPEG

Bytes Jpeg(int components, bool cmyk, bool exif = false) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    // The standard handler ends the process on a fatal error, so this function has no failure
    // result.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    // Starting from a null buffer makes the library allocate one. It stays the caller's after the
    // compressor is destroyed, so it is copied and freed at the end.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = kWidth * kJpegScale;
    info.image_height = kHeight * kJpegScale;
    info.input_components = components;
    info.in_color_space = cmyk ? JCS_CMYK : components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Derives its settings from the input colour space, so it must follow that assignment. It also
    // resets the sampling factors, so those are changed afterwards.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    for (int i = 0; i < info.num_components; ++i) {
        info.comp_info[i].h_samp_factor = 1;  // no chroma subsampling: block edges stay sharp
        info.comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    // Extra markers are accepted only between the start of compression and the first scanline.
    if (exif) {
        // The Exif signature, then a little-endian TIFF header whose directory, at offset 8, has
        // no entries.
        static const uint8_t block[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
        jpeg_write_marker(&info, JPEG_APP0 + 1, block, sizeof(block));
    }
    Bytes row(static_cast<size_t>(kWidth * kJpegScale * components));
    for (int y = 0; y < kHeight * kJpegScale; ++y) {
        for (int x = 0; x < kWidth * kJpegScale; ++x) {
            // Each picture pixel is repeated as a square of kJpegScale pixels, so its colour can
            // still be recognized after lossy coding.
            const uint32_t c = PixelAt(x / kJpegScale, y / kJpegScale, false);
            const uint8_t r = static_cast<uint8_t>(c >> 16), g = static_cast<uint8_t>(c >> 8), b = static_cast<uint8_t>(c);
            uint8_t* p = row.data() + x * components;
            // Grey is the green channel alone, not a weighted sum: pure red and pure blue both
            // become 0.
            if (components == 1) p[0] = g;
            else if (!cmyk) { p[0] = r; p[1] = g; p[2] = b; }
            else { p[0] = r; p[1] = g; p[2] = b; p[3] = 255; }  // as the library delivers it back
        }
        JSAMPROW rp = row.data();
        jpeg_write_scanlines(&info, &rp, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

// A new TIFF file of 8-bit RGB pixels, interleaved, of the size given.
TIFF* OpenRgbTiff(const std::string& path, int width, int height) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    // The callers turn null into an empty fixture. On success they own the handle and must close
    // it.
    if (t == nullptr) return nullptr;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    return t;
}

// The bytes of a scratch file, which is removed.
Bytes TakeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return out;
}

// ---- TIFF: 5 x 40, 16 rows per strip (three strips, the last of 8 rows).
Bytes TiffStrips(const std::string& scratch) {
    // The scratch name is fixed, so runs at the same time need separate folders.
    const std::string path = scratch + "/imagefix_strips.tif";
    const int h = 40;
    TIFF* t = OpenRgbTiff(path, kWidth, h);
    if (t == nullptr) return {};
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    for (int s = 0; s < 3; ++s) {
        Bytes strip;
        // The limit shortens the last strip: it holds rows 32 to 39, 120 bytes instead of 240.
        for (int y = s * 16; y < std::min(h, s * 16 + 16); ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Red tells the row and green the column, so a misplaced strip shows. The largest
                // values, 39 * 6 = 234 and 4 * 40 = 160, fit a byte.
                Put8(strip, static_cast<uint32_t>(y * 6));
                Put8(strip, static_cast<uint32_t>(x * 40));
                Put8(strip, 7);
            }
        TIFFWriteEncodedStrip(t, static_cast<uint32_t>(s), strip.data(), static_cast<tmsize_t>(strip.size()));
    }
    // Closing writes the directory, so the file may be read back only after this.
    TIFFClose(t);
    return TakeFile(path);
}

// The 5 x 3 picture in one strip under a compression the reader may refuse:
// LZW, Adobe Deflate or JPEG.
Bytes TiffCompressed(const std::string& scratch, uint16_t compression) {
    const std::string path = scratch + "/imagefix_compressed.tif";
    TIFF* t = OpenRgbTiff(path, kWidth, kHeight);
    if (t == nullptr) return {};
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    // The library may be built without this codec, in which case setting the tag fails and no
    // strip is written.
    bool written = TIFFSetField(t, TIFFTAG_COMPRESSION, compression) == 1;
    Bytes strip;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t p = PixelAt(x, y, false);
            Put8(strip, p >> 16 & 0xFF);
            Put8(strip, p >> 8 & 0xFF);
            Put8(strip, p & 0xFF);
        }
    written = written && TIFFWriteEncodedStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size())) >= 0;
    TIFFClose(t);
    // Fetched even after a failure so that the scratch file goes through the same clean-up; the
    // bytes are then dropped for an empty fixture.
    Bytes out = TakeFile(path);
    return written ? out : Bytes{};
}

// A tiled TIFF: the reader takes strips only and refuses it.
Bytes TiffTiled(const std::string& scratch) {
    const std::string path = scratch + "/imagefix_tiled.tif";
    TIFF* t = OpenRgbTiff(path, 16, 16);
    if (t == nullptr) return {};
    // Tile sides must be multiples of 16, so this picture is exactly one tile of the smallest
    // size.
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    Bytes tile(16 * 16 * 3, 0x80);
    TIFFWriteEncodedTile(t, 0, tile.data(), static_cast<tmsize_t>(tile.size()));
    TIFFClose(t);
    return TakeFile(path);
}

}  // namespace

// The mask wraps every index, negative ones included, into the table.
uint32_t PaletteAt(int index) { return kColours[index & 15]; }

// Pixels are numbered x + 5y, 0 to 14 inside the picture. Entry 15, black, is therefore found in
// palettes but never in the picture.
uint32_t PixelAt(int x, int y, bool withAlpha) {
    const uint32_t c = kColours[(x + y * kWidth) % 15];
    if (!withAlpha) return c;
    // Falls from 255 at pixel 0 to 17 at pixel 14, so no two pixels share an alpha and none is 0.
    // Pixel (2, 1) is number 7 and becomes 0x880000FF.
    const uint32_t alpha = static_cast<uint32_t>(255 - 17 * (x + y * kWidth));
    return (c & 0xFFFFFF) | alpha << 24;
}

// Only the TIFF fixtures use the scratch folder. An encoder that fails leaves its entry in the
// list with empty bytes, so callers must expect that.
std::vector<Fixture> MakeAllFixtures(const std::string& scratchFolder) {
    std::vector<Fixture> f;
    f.push_back({"bmp24_bottomup.bmp", BmpPlain({24, 0, false, {}, 0}, false)});
    f.push_back({"bmp24_topdown.bmp", BmpPlain({24, 0, true, {}, 0}, false)});
    f.push_back({"bmp8.bmp", BmpPlain({8, 0, false, {}, 16}, false)});
    f.push_back({"bmp8_v5.bmp", BmpPlain({8, 0, false, {}, 16, 124}, false)});
    f.push_back({"bmp4.bmp", BmpPlain({4, 0, false, {}, 16}, false)});
    f.push_back({"bmp1.bmp", BmpPlain({1, 0, true, {}, 2}, false)});
    f.push_back({"bmp16_plain.bmp", BmpPlain({16, 0, false, {}, 0}, false)});
    f.push_back({"bmp16_565.bmp", BmpPlain({16, 3, false, {0xF800, 0x07E0, 0x001F}, 0}, false)});
    f.push_back({"bmp16_444.bmp", BmpPlain({16, 3, false, {0x0F00, 0x00F0, 0x000F}, 0}, false)});
    // This header and the next are identical; only the fourth byte of the pixels differs, zero
    // here and alpha there.
    f.push_back({"bmp32_xrgb.bmp", BmpPlain({32, 0, false, {}, 0}, false)});
    f.push_back({"bmp32_argb.bmp", BmpPlain({32, 0, false, {}, 0}, true)});
    f.push_back({"bmp32_masks_high.bmp", BmpPlain({32, 3, false, {0xFF000000u, 0xFF0000, 0xFF00}, 0}, false)});
    f.push_back({"bmp_rle8.bmp", BmpRle8()});
    f.push_back({"bmp_rle4.bmp", BmpRle4()});
    f.push_back({"tga2_bottomup.tga", Targa(2, 24, 0x00, false)});
    f.push_back({"tga2_topdown.tga", Targa(2, 24, 0x20, true)});
    f.push_back({"tga2_righttoleft.tga", Targa(2, 24, 0x30, false)});
    f.push_back({"tga2_32.tga", Targa(2, 32, 0x28, true)});
    f.push_back({"tga2_16.tga", Targa(2, 16, 0x21, false)});
    f.push_back({"tga1_mapped.tga", Targa(1, 24, 0x20, false)});
    f.push_back({"tga9_mapped_rle.tga", Targa(9, 24, 0x20, true)});
    f.push_back({"tga10_rle.tga", Targa(10, 24, 0x00, true)});
    f.push_back({"dds_code21.dds", DdsArgb(true)});
    f.push_back({"dds_masks.dds", DdsArgb(false)});
    f.push_back({"dds_dxt1_mips.dds", DdsDxt1Mips()});
    f.push_back({"dds_cube.dds", DdsCube()});
    f.push_back({"raw8.bgra", Bgra(false)});
    f.push_back({"raw16.bgra", Bgra(true)});
    f.push_back({"dump.dbim", Dbim()});
    const std::vector<uint32_t> pal(kColours, kColours + 16);
    std::vector<Bytes> indexRows;
    for (int y = 0; y < kHeight; ++y) {
        Bytes r;
        // The remainder leaves just the column number, so every row is 0 to 4 and stays within the
        // five-entry palette used below.
        for (int x = 0; x < kWidth; ++x) Put8(r, static_cast<uint32_t>(x + y * kWidth) % 5);
        indexRows.push_back(r);
    }
    f.push_back({"png_rgb.png", Png(PNG_COLOR_TYPE_RGB, 8, PictureRows(3, 8), kWidth, kHeight, {}, {}, nullptr)});
    f.push_back({"png_rgba.png", Png(PNG_COLOR_TYPE_RGBA, 8, PictureRows(4, 8), kWidth, kHeight, {}, {}, nullptr)});
    f.push_back({"png_rgba16.png", Png(PNG_COLOR_TYPE_RGBA, 16, PictureRows(4, 16), kWidth, kHeight, {}, {}, nullptr)});
    // Indices 0, 1 and 2 get alpha 10, 20 and 30; 3 and 4 have no entry and stay opaque.
    f.push_back({"png_palette_trns.png", Png(PNG_COLOR_TYPE_PALETTE, 8, indexRows, kWidth, kHeight,
                                             std::vector<uint32_t>(kColours, kColours + 5), Bytes{10, 20, 30}, nullptr)});
    // The fields are index, red, green, blue, grey. This colour occurs once in the picture, at
    // pixel 10, the first of row 2.
    png_color_16 magenta{0, 0xFF, 0, 0xFF, 0};
    f.push_back({"png_rgb_trns.png", Png(PNG_COLOR_TYPE_RGB, 8, PictureRows(3, 8), kWidth, kHeight, {}, {}, &magenta)});
    // Pixel 10 is stored as 0xFFCC, 0x0033, 0xFFCC, so the key equals it in the high bytes only. A
    // full 16-bit comparison matches no pixel.
    png_color_16 magenta16{0, 0xFF12, 0x0034, 0xFF56, 0};
    f.push_back({"png_rgb16_trns.png", Png(PNG_COLOR_TYPE_RGB, 16, PictureRows(3, 16), kWidth, kHeight, {}, {}, &magenta16)});
    // 2-bit grey: levels 0..3 by column, transparent grey level 2.
    std::vector<Bytes> greyRows;
    for (int y = 0; y < kHeight; ++y) {
        uint32_t v = 0;
        // The first four columns pack into 0x1B. The fifth needs the second byte, which is 0, so
        // it has level 0.
        for (int x = 0; x < 4; ++x) v |= static_cast<uint32_t>(x & 3) << (6 - 2 * x);
        greyRows.push_back(Bytes{static_cast<uint8_t>(v), 0});
    }
    png_color_16 grey2{0, 0, 0, 0, 2};
    f.push_back({"png_grey2_trns.png", Png(PNG_COLOR_TYPE_GRAY, 2, greyRows, kWidth, kHeight, {}, {}, &grey2)});
    std::vector<Bytes> grey8;
    for (int y = 0; y < kHeight; ++y) {
        Bytes r;
        for (int x = 0; x < kWidth; ++x) Put8(r, static_cast<uint32_t>(x * 50 + y));
        grey8.push_back(r);
    }
    f.push_back({"png_grey8.png", Png(PNG_COLOR_TYPE_GRAY, 8, grey8, kWidth, kHeight, {}, {}, nullptr)});
    // Grey with alpha, and interlaced twins of layouts decoded directly and
    // through the 32-bit conversion.
    std::vector<Bytes> greyAlpha;
    for (int y = 0; y < kHeight; ++y) {
        Bytes r;
        for (int x = 0; x < kWidth; ++x) {
            Put8(r, static_cast<uint32_t>(x * 50 + y));
            // Ranges from 255 down to 133, so it never wraps.
            Put8(r, static_cast<uint32_t>(255 - x * 30 - y));
        }
        greyAlpha.push_back(r);
    }
    f.push_back({"png_grey_alpha.png", Png(PNG_COLOR_TYPE_GRAY_ALPHA, 8, greyAlpha, kWidth, kHeight, {}, {}, nullptr)});
    f.push_back({"png_grey_alpha_adam7.png", Png(PNG_COLOR_TYPE_GRAY_ALPHA, 8, greyAlpha, kWidth, kHeight, {}, {},
                                                 nullptr, PNG_INTERLACE_ADAM7)});
    f.push_back({"png_rgba_adam7.png", Png(PNG_COLOR_TYPE_RGBA, 8, PictureRows(4, 8), kWidth, kHeight, {}, {},
                                           nullptr, PNG_INTERLACE_ADAM7)});
    f.push_back({"png_rgb_trns_adam7.png", Png(PNG_COLOR_TYPE_RGB, 8, PictureRows(3, 8), kWidth, kHeight, {}, {},
                                               &magenta, PNG_INTERLACE_ADAM7)});
    (void)pal;
    f.push_back({"jpeg_rgb.jpg", Jpeg(3, false)});
    f.push_back({"jpeg_grey.jpg", Jpeg(1, false)});
    f.push_back({"jpeg_cmyk.jpg", Jpeg(4, true)});
    f.push_back({"jpeg_exif.jpg", Jpeg(3, false, true)});
    // Cut halfway through the entropy-coded data: no end-of-image marker.
    Bytes cut = Jpeg(3, false);
    size_t scan = 0;
    // Keeps the last start-of-scan marker. Coded data cannot imitate it, since a 0xFF byte there
    // is followed by a stuffed zero.
    for (size_t i = 0; i + 1 < cut.size(); ++i)
        if (cut[i] == 0xFF && cut[i + 1] == 0xDA) scan = i;
    // Keeps everything up to the marker and half of the rest, so the headers remain whole.
    cut.resize(scan + (cut.size() - scan) / 2);
    f.push_back({"jpeg_truncated.jpg", cut});
    f.push_back({"tiff_strips.tif", TiffStrips(scratchFolder)});
    f.push_back({"tiff_tiled.tif", TiffTiled(scratchFolder)});
    f.push_back({"tiff_lzw.tif", TiffCompressed(scratchFolder, COMPRESSION_LZW)});
    f.push_back({"tiff_deflate.tif", TiffCompressed(scratchFolder, COMPRESSION_ADOBE_DEFLATE)});
    f.push_back({"tiff_jpeg.tif", TiffCompressed(scratchFolder, COMPRESSION_JPEG)});
    return f;
}

}  // namespace ImageFix
