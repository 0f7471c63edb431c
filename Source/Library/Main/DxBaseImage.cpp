// Base images and colour formats: the format records and presets, image
// construction, colour packing, single-pixel access, half floats and the
// lookup tables built at unit start.
#include "Source/Library/Main/DxBaseImage.h"

#include <algorithm>
#include <cstring>

#include "Source/Library/Main/DxBaseImageInternal.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemory.h"

namespace VoDov {

namespace {

// Holds the clamp results for indices -512 to 767, which is 1280 entries. Code reads it through
// ClampByteTable, and it stays all zero until StartBaseImageSystem fills it.
uint8_t ClampByteStorage[1280];
bool BaseImageSystemStarted = false;

// Lowest set bit and the length of the run of set bits from there.
void MaskShiftAndWidth(uint32_t mask, uint8_t* shift, uint8_t* width) {
    // An empty mask must leave here: the search below stops only at a set bit and would shift past
    // bit 31.
    if (mask == 0) {
        *shift = 0;
        *width = 0;
        return;
    }
    // For 0x07E0 the search stops at s = 5 and the run counted after it is w = 6. Only the lowest
    // run counts, so a mask with a gap reports just the part below the gap.
    int s = 0;
    while (((mask >> s) & 1) == 0) ++s;
    // The bound on s + w keeps the shift below 32 for masks that reach the top bit, such as
    // 0xFF000000 with s = 24 and w = 8.
    int w = 0;
    while (s + w < 32 && ((mask >> (s + w)) & 1) != 0) ++w;
    *shift = static_cast<uint8_t>(s);
    *width = static_cast<uint8_t>(w);
}

// The two ends are handled apart because shifting a 32-bit value by 32 or by a negative count is
// undefined. 16 gives 0xFFFF.
uint32_t ColorBitsMask(int colorBits) {
    if (colorBits >= 32) return 0xFFFFFFFFu;
    if (colorBits <= 0) return 0;
    return (1u << colorBits) - 1;
}

// The fields the packed presets share: three 8-bit colour channels at 16, 8, 0.
void SetPackedPresetBase(ColorFormatRecord* format, int bytesPerPixel, int colorBits) {
    format->Type = BASEIMAGE_TYPE_PLAIN;
    format->ChannelCount = 0;
    format->ChannelBits = 0;
    format->IsFloat = 0;
    format->BytesPerPixel = static_cast<uint8_t>(bytesPerPixel);
    format->ColorBits = static_cast<uint8_t>(colorBits);
    format->HighestPaletteIndex = 0;
}

// Width 5 at bit 11 gives (32 - 1) << 11 = 0xF800. Width 0 forces shift and mask to 0 as well, so
// an absent channel contributes nothing wherever the masks are used.
void SetChannel(uint8_t* bits, uint8_t* shift, uint32_t* mask, int width, int at) {
    *bits = static_cast<uint8_t>(width);
    *shift = static_cast<uint8_t>(width == 0 ? 0 : at);
    *mask = width == 0 ? 0 : ((width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1) << at);
}

void SetRgb888(ColorFormatRecord* format) {
    SetChannel(&format->RedBits, &format->RedShift, &format->RedMask, 8, 16);
    SetChannel(&format->GreenBits, &format->GreenShift, &format->GreenMask, 8, 8);
    SetChannel(&format->BlueBits, &format->BlueShift, &format->BlueMask, 8, 0);
}

// AlphaBits of 0 is what the pack and read functions test to leave alpha out of a value.
void SetNoAlpha(ColorFormatRecord* format) {
    SetChannel(&format->AlphaBits, &format->AlphaShift, &format->AlphaMask, 0, 0);
}

// Expects image->Format to be filled in, since BytesPerPixel sets the pitch. Any earlier Pixels
// pointer is overwritten without being freed, so a caller reusing an image must release it first.
// On failure Pixels is null and -1 is returned.
int CreateImage(int width, int height, BASEIMAGE* image) {
    image->Width = width;
    image->Height = height;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes take 15 bytes, giving a pitch
    // of 16. The arithmetic is 64-bit so that a large width reaches the range check below instead
    // of wrapping.
    const int64_t pitch = (static_cast<int64_t>(width) * image->Format.BytesPerPixel + 3) / 4 * 4;
    image->Pitch = static_cast<int32_t>(pitch);
    image->Pixels = nullptr;
    // Checked before the product: a negative size would make it overflow.
    if (width < 0 || height < 0 || pitch > INT32_MAX) return -1;
    // Both factors are at most INT32_MAX here, so the 64-bit product cannot overflow. The limit on
    // the next line keeps byte offsets within an int.
    const int64_t size = pitch * height;
    if (size > INT32_MAX) return -1;
    image->Pixels = AllocTagged(static_cast<size_t>(size), "DxBaseImage", __LINE__);
    if (image->Pixels == nullptr) return -1;
    image->MipCount = 0;
    image->ImageCount = 0;
    return 0;
}

// Widens or narrows an 8-bit channel value to a field of `bits` bits.
uint32_t ReduceByte(int value, int bits) {
    // The value wraps to its low eight bits and is not clamped, so 300 is taken as 44. For 5 bits,
    // 200 becomes 200 >> 3 = 25, and a width of 0 gives 0.
    const uint32_t v = static_cast<uint32_t>(value) & 255;
    return bits <= 8 ? v >> (8 - bits) : ShiftLeft(v, bits - 8);
}

// Scales a field of `bits` bits to 0..255. A missing channel reads as 0.
int ScaleFieldTo255(uint32_t field, int bits) {
    // The zero-width exit avoids dividing by top = 0. A 5-bit field of 25 gives 25 * 255 / 31 =
    // 205, so a 200 narrowed by ReduceByte does not come back exactly, while full scale 31 does
    // give 255.
    if (bits == 0) return 0;
    const uint64_t top = (bits >= 32 ? 0xFFFFFFFFull : (1ull << bits) - 1);
    return static_cast<int>(static_cast<uint64_t>(field) * 255 / top);
}

// A field placed in the top bits of its byte, without replication.
uint32_t FieldToByteTop(uint32_t field, int bits) {
    // A full 5-bit field of 31 becomes 248 here, not 255, which is how this differs from
    // ScaleFieldTo255.
    return bits <= 8 ? field << (8 - bits) : ShiftRight(field, bits - 8);
}

}  // namespace

// Points 512 entries into the storage so that negative sums can be used as an index directly.
// Valid indices run from -512 to 767; nothing checks them.
uint8_t* const ClampByteTable = ClampByteStorage + 512;
YuvToRgbTableSet YuvToRgbTables;
uint8_t ProductTable[256][256];
uint8_t QuotientTable[256][256];

// ---- Formats

int InitColorFormat(ColorFormatRecord* format, int colorBits, uint32_t redMask, uint32_t greenMask,
                    uint32_t blueMask, uint32_t alphaMask, int channelCount, int channelBits, int isFloat) {
    // Clearing first matters because each of the two paths below sets only its own fields; the
    // palette is cleared too.
    FillBytes(format, 0, sizeof(*format));
    // A nonzero count and width select the per-channel layout, and the colour masks and colorBits
    // are then ignored. Four channels of 16 bits give 64 / 8 = 8 bytes per pixel.
    if (channelCount != 0 && channelBits != 0) {
        format->ChannelCount = static_cast<uint8_t>(channelCount);
        format->ChannelBits = static_cast<uint8_t>(channelBits);
        format->IsFloat = static_cast<uint8_t>(isFloat);
        // The product in 64 bits: a count and a width near the int range's
        // ends would overflow it; the byte keeps its low eight bits.
        format->BytesPerPixel = static_cast<uint8_t>(int64_t{channelCount} * channelBits / 8);
        return 0;
    }
    format->ColorBits = static_cast<uint8_t>(colorBits);
    format->BytesPerPixel = static_cast<uint8_t>(colorBits / 8);
    format->RedMask = redMask;
    format->GreenMask = greenMask;
    format->BlueMask = blueMask;
    format->AlphaMask = alphaMask;
    // Bits of the pixel that no channel claims. With 16 colour bits and masks 0x7C00, 0x03E0 and
    // 0x001F this leaves 0x8000, the same value InitColorFormatXRGB1555 sets.
    format->UnusedMask = ColorBitsMask(colorBits) & ~(redMask | greenMask | blueMask | alphaMask);
    MaskShiftAndWidth(redMask, &format->RedShift, &format->RedBits);
    MaskShiftAndWidth(greenMask, &format->GreenShift, &format->GreenBits);
    MaskShiftAndWidth(blueMask, &format->BlueShift, &format->BlueBits);
    MaskShiftAndWidth(alphaMask, &format->AlphaShift, &format->AlphaBits);
    MaskShiftAndWidth(format->UnusedMask, &format->UnusedShift, &format->UnusedBits);
    return 0;
}

int InitColorFormatARGB8(ColorFormatRecord* format) {
    SetPackedPresetBase(format, 4, 32);
    SetRgb888(format);
    SetChannel(&format->AlphaBits, &format->AlphaShift, &format->AlphaMask, 8, 24);
    format->UnusedMask = 0;
    format->UnusedShift = 0;
    format->UnusedBits = 0;
    return 0;
}

// The unclaimed top byte is recorded as the unused mask, and PackColorByFormat adds that mask to
// what it packs, so packed pixels carry 0xFF there.
int InitColorFormatXRGB8(ColorFormatRecord* format) {
    SetPackedPresetBase(format, 4, 32);
    SetRgb888(format);
    SetNoAlpha(format);
    format->UnusedMask = 0xFF000000u;
    format->UnusedShift = 24;
    format->UnusedBits = 8;
    return 0;
}

int InitColorFormatRGB24(ColorFormatRecord* format) {
    SetPackedPresetBase(format, 3, 24);
    SetRgb888(format);
    SetNoAlpha(format);
    format->UnusedMask = 0;
    return 0;
}

// Red 255, green 128 and blue 0 pack to (31 << 11) + (32 << 5) = 0xFC00 in this layout.
int InitColorFormatRGB565(ColorFormatRecord* format) {
    SetPackedPresetBase(format, 2, 16);
    SetChannel(&format->RedBits, &format->RedShift, &format->RedMask, 5, 11);
    SetChannel(&format->GreenBits, &format->GreenShift, &format->GreenMask, 6, 5);
    SetChannel(&format->BlueBits, &format->BlueShift, &format->BlueMask, 5, 0);
    SetNoAlpha(format);
    format->UnusedMask = 0;
    return 0;
}

int InitColorFormatXRGB1555(ColorFormatRecord* format) {
    SetPackedPresetBase(format, 2, 16);
    SetChannel(&format->RedBits, &format->RedShift, &format->RedMask, 5, 10);
    SetChannel(&format->GreenBits, &format->GreenShift, &format->GreenMask, 5, 5);
    SetChannel(&format->BlueBits, &format->BlueShift, &format->BlueMask, 5, 0);
    SetNoAlpha(format);
    // Added to each packed value, so white becomes 0x7FFF + 0x8000 = 0xFFFF.
    format->UnusedMask = 0x8000;
    return 0;
}

// A pixel is one byte indexing Palette, while the masks describe a 32-bit colour. Packing and
// channel reads therefore branch on BytesPerPixel being 1 before they would use the masks.
// alphaFlag changes only the masks; the palette entries get alpha 0 either way.
int InitColorFormatPalette8(ColorFormatRecord* format, int alphaFlag) {
    SetPackedPresetBase(format, 1, 8);
    SetRgb888(format);
    if (alphaFlag) {
        SetChannel(&format->AlphaBits, &format->AlphaShift, &format->AlphaMask, 8, 24);
        format->UnusedMask = 0;
    } else {
        SetNoAlpha(format);
        format->UnusedMask = 0xFF000000u;
    }
    format->HighestPaletteIndex = 255;
    for (int i = 0; i < 256; ++i) {
        ColorPaletteEntry& e = format->Palette[i];
        e.Red = static_cast<uint8_t>((i & 7) * 255 / 7);
        e.Green = static_cast<uint8_t>(((i >> 3) & 7) * 255 / 7);
        e.Blue = static_cast<uint8_t>(((i >> 5) & 3) * 85);
        e.Alpha = 0;
    }
    return 0;
}

// Palette is left as it was, so the caller has to supply the entries, as InitColorFormatGray8 does
// after calling this.
int InitColorFormatPalette8Xrgb(ColorFormatRecord* format) {
    SetPackedPresetBase(format, 1, 8);
    SetRgb888(format);
    SetNoAlpha(format);
    format->UnusedMask = 0xFF000000u;
    format->HighestPaletteIndex = 255;
    return 0;
}

int InitColorFormatGray8(ColorFormatRecord* format) {
    InitColorFormatPalette8Xrgb(format);
    for (int i = 0; i < 256; ++i) {
        const uint8_t v = static_cast<uint8_t>(i);
        // The index equals the brightness, so a grey of 90 finds entry 90 at distance 0 in
        // NearestPaletteIndex.
        format->Palette[i] = ColorPaletteEntry{v, v, v, 0};
    }
    return 0;
}

// To be called once both the channel widths and the masks are final, since the test reads the
// widths and the result comes from the masks. Three 8-bit channels in 32 colour bits add up to 24,
// so the mask becomes 0xFF000000.
int UpdateColorFormatUnusedMask(ColorFormatRecord* format) {
    const int used = format->RedBits + format->GreenBits + format->BlueBits + format->AlphaBits;
    if (used == format->ColorBits) {
        format->UnusedMask = 0;
    } else {
        format->UnusedMask = ColorBitsMask(format->ColorBits) &
                             ~(format->RedMask | format->GreenMask | format->BlueMask | format->AlphaMask);
    }
    return 0;
}

// ---- Images

int CreateARGB8BaseImage(int width, int height, BASEIMAGE* image) {
    // The format has to be set before CreateImage, which reads BytesPerPixel from it. The other
    // creators keep the same order.
    InitColorFormatARGB8(&image->Format);
    return CreateImage(width, height, image);
}

int CreateXRGB8BaseImage(int width, int height, BASEIMAGE* image) {
    InitColorFormatXRGB8(&image->Format);
    return CreateImage(width, height, image);
}

int CreateRgb24BaseImage(int width, int height, BASEIMAGE* image) {
    InitColorFormatRGB24(&image->Format);
    return CreateImage(width, height, image);
}

int CreateFloatRgbaBaseImage(int width, int height, BASEIMAGE* image) {
    // Clearing the format leaves the colour masks and palette at zero; access to these pixels goes
    // through ChannelCount, ChannelBits and IsFloat. Four channels of 32 bits make the 16 bytes
    // per pixel.
    FillBytes(&image->Format, 0, sizeof(image->Format));
    image->Format.ChannelCount = 4;
    image->Format.ChannelBits = 32;
    image->Format.IsFloat = 1;
    image->Format.BytesPerPixel = 16;
    return CreateImage(width, height, image);
}

int CreatePalette8BaseImage(int width, int height, BASEIMAGE* image, int alphaFlag) {
    InitColorFormatPalette8(&image->Format, alphaFlag);
    return CreateImage(width, height, image);
}

int CreateBaseImageWithColorFormat(int width, int height, const ColorFormatRecord* format, BASEIMAGE* image) {
    // The format may be the image's own, in which case it is already in place and the copy would
    // have overlapping source and target.
    if (&image->Format != format) CopyBytes(&image->Format, format, sizeof(*format));
    return CreateImage(width, height, image);
}

// The whole record is cleared, so a second call finds a null Pixels and frees nothing. Not for
// views made by MakeBaseImageSubView, whose Pixels may point into the middle of the source's
// block.
int FreeImageBuffer(BASEIMAGE* image) {
    if (image->Pixels != nullptr) FreeTagged(image->Pixels);
    FillBytes(image, 0, sizeof(*image));
    return 0;
}

// The view shares the source's pixels and owns nothing, so it must not be used after the source is
// freed. x2 and y2 are exclusive, and an empty rectangle is refused.
int MakeBaseImageSubView(const BASEIMAGE* source, int x1, int y1, int x2, int y2, BASEIMAGE* view) {
    if (x1 < 0 || y1 < 0 || x1 >= x2 || y1 >= y2 || x2 > source->Width || y2 > source->Height) return -1;
    if (source->Format.Type != BASEIMAGE_TYPE_PLAIN || source->MipCount != 1) return -1;
    if (view != source) CopyBytes(view, source, sizeof(*view));
    view->Width = x2 - x1;
    view->Height = y2 - y1;
    // The pitch stays that of the source, so stepping down a row still lands in the same column.
    // With 4-byte pixels and a pitch of 64, the corner (2, 3) starts at 2 * 4 + 3 * 64 = 200
    // bytes.
    view->Pixels = static_cast<uint8_t*>(source->Pixels) + static_cast<ptrdiff_t>(x1) * source->Format.BytesPerPixel +
                   static_cast<ptrdiff_t>(y1) * source->Pitch;
    return 0;
}

int64_t CalcStoredImageSize(const ColorFormatRecord& format, int width, int height, int pitch, int mipCount,
                            int imageCount) {
    // Counts below 1 mean a single level; CreateImage itself leaves MipCount at 0.
    const int levels = mipCount < 1 ? 1 : mipCount;
    const int64_t faces = imageCount != 0 ? 6 : 1;
    int64_t total = 0;
    if (format.Type == BASEIMAGE_TYPE_PLAIN) {
        int64_t w = width;
        int64_t h = height;
        // Only the first level uses the pitch; the smaller ones are counted without row padding. A
        // 4 by 4 image of 4-byte pixels with pitch 16 and three levels takes 64 + 16 + 4 = 84
        // bytes.
        total = static_cast<int64_t>(pitch) * height;
        for (int level = 1; level < levels; ++level) {
            w = w / 2 > 1 ? w / 2 : 1;
            h = h / 2 > 1 ? h / 2 : 1;
            // Halving stops at 1, so the remaining levels are one pixel each and are added in one
            // step.
            if (w == 1 && h == 1) {
                total += static_cast<int64_t>(levels - level) * format.BytesPerPixel;
                break;
            }
            total += w * format.BytesPerPixel * h;
        }
    } else if (format.Type <= BASEIMAGE_TYPE_BC7_SRGB) {
        // Bytes per 4 by 4 block. A single 10 by 10 DXT1 level covers 3 by 3 blocks, so it takes
        // 72 bytes.
        const int64_t blockBytes = format.Type == BASEIMAGE_TYPE_DXT1 ? 8 : 16;
        int64_t w = width;
        int64_t h = height;
        // With several levels the size is rounded up to whole blocks before halving, which can
        // change the smaller levels. A width of 17 becomes 20, so the next level is 10 wide and
        // needs three blocks, where halving 17 would give 8 and two blocks.
        if (levels >= 2) {
            w = (w + 3) / 4 * 4;
            h = (h + 3) / 4 * 4;
        }
        for (int level = 0; level < levels; ++level) {
            if (w == 1 && h == 1) {
                // Every further level is one block.
                total += static_cast<int64_t>(levels - level) * blockBytes;
                break;
            }
            total += ((w + 3) / 4) * ((h + 3) / 4) * blockBytes;
            w = w / 2 > 1 ? w / 2 : 1;
            h = h / 2 > 1 ? h / 2 : 1;
        }
    } else {
        return -1;
    }
    return total * faces;
}

// The bytes the pixel area really holds, level by level as images are stored
// (partial blocks count whole, every face of a cube map counts).
int CalcBaseImageDataSize(const BASEIMAGE* image) {
    if (image->Width < 0 || image->Height < 0) return -1;
    const int64_t size = CalcStoredImageSize(image->Format, image->Width, image->Height, image->Pitch,
                                             image->MipCount, image->ImageCount);
    // Turns both an unknown format type and a total beyond the int range into -1, so the cast
    // below keeps the value.
    if (size < 0 || size > INT32_MAX) return -1;
    return static_cast<int>(size);
}

// out must have room for the size CalcBaseImageDataSize returns. An image with no bytes or no
// pixels gives 0 and leaves out untouched.
int CopyBaseImagePixels(const BASEIMAGE* image, void* out) {
    const int bytes = CalcBaseImageDataSize(image);
    if (bytes < 0) return -1;
    if (bytes == 0 || image->Pixels == nullptr) return 0;
    const bool oneLevel = image->Format.Type == BASEIMAGE_TYPE_PLAIN && image->MipCount <= 1 && image->ImageCount == 0;
    // Mip levels, cube faces and compressed blocks are copied as one run, because the pitch does
    // not describe their layout as a whole.
    if (!oneLevel) {
        std::memcpy(out, image->Pixels, static_cast<size_t>(bytes));
        return 0;
    }
    // The last row of a view ends before its pitch does.
    const size_t row = std::min(static_cast<size_t>(image->Width) * image->Format.BytesPerPixel,
                                static_cast<size_t>(image->Pitch));
    for (int y = 0; y < image->Height; ++y) {
        // The same offset is used on both sides, so out keeps the source's pitch. For a plain
        // single level the padding between rows is skipped, and those bytes of out keep their old
        // content.
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(image->Pitch);
        std::memcpy(static_cast<uint8_t*>(out) + at, static_cast<const uint8_t*>(image->Pixels) + at, row);
    }
    return 0;
}

int GetHighestUsedPaletteIndex(const BASEIMAGE* image) {
    if (image->Format.Type != BASEIMAGE_TYPE_PLAIN || image->Format.BytesPerPixel != 1) return -1;
    int highest = 0;
    for (int y = 0; y < image->Height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(image->Pixels) + static_cast<ptrdiff_t>(y) * image->Pitch;
        for (int x = 0; x < image->Width; ++x) {
            // No index can exceed 255, so the scan can stop here. An image without pixels gives 0,
            // the same as one that uses only entry 0.
            if (row[x] == 255) return 255;
            if (row[x] > highest) highest = row[x];
        }
    }
    return highest;
}

// ---- Colours

uint32_t PackColorByFormat(const ColorFormatRecord* format, int r, int g, int b, int a) {
    // This test precedes the palette test, so a single 8-bit channel returns red itself and not a
    // palette index. Red goes into the lowest byte: 0x11, 0x22, 0x33, 0x44 give 0x44332211. The
    // values are not masked here, so they must lie in 0..255 to stay out of their neighbours.
    if (format->ChannelBits == 8 && format->ChannelCount >= 1 && format->ChannelCount <= 4) {
        const uint32_t ur = static_cast<uint32_t>(r), ug = static_cast<uint32_t>(g);
        const uint32_t ub = static_cast<uint32_t>(b), ua = static_cast<uint32_t>(a);
        switch (format->ChannelCount) {
            case 1: return ur;
            case 2: return ur | (ug << 8);
            case 3: return ur | (ug << 8) | (ub << 16);
            default: return ur | (ug << 8) | (ub << 16) | (ua << 24);
        }
    }
    if (format->BytesPerPixel == 1) return NearestPaletteIndex(format->Palette, r, g, b);
    // Addition acts as a bitwise OR as long as the fields do not overlap: ReduceByte limits each
    // value to its field's width, and UnusedMask holds bits outside the channels.
    uint32_t value = ShiftLeft(ReduceByte(r, format->RedBits), format->RedShift) +
                     ShiftLeft(ReduceByte(g, format->GreenBits), format->GreenShift) +
                     ShiftLeft(ReduceByte(b, format->BlueBits), format->BlueShift) + format->UnusedMask;
    if (format->AlphaBits != 0) value += ShiftLeft(ReduceByte(a, format->AlphaBits), format->AlphaShift);
    return value;
}

int NearestPaletteIndex(const ColorPaletteEntry* palette, int r, int g, int b) {
    int best = 0;
    // Colours within 0..255 are at most 3 * 255 * 255 = 195075 away, so some entry beats this
    // start value. For arguments far outside that range none may, and index 0 is returned.
    uint64_t bestDistance = 0xFFFFFF;
    for (int i = 0; i < 256; ++i) {
        // Differences in 64 bits: a channel argument may lie anywhere in the int range.
        const int64_t db = int64_t{palette[i].Blue} - b, dg = int64_t{palette[i].Green} - g, dr = int64_t{palette[i].Red} - r;
        // Three squares of up to 2^62 each: their sum fits only unsigned.
        const uint64_t distance = uint64_t(db * db) + uint64_t(dg * dg) + uint64_t(dr * dr);
        // The strict comparison keeps the lowest index when several entries are equally near.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// Reverses the mask packing of PackColorByFormat; null outputs are skipped. In a 565 format 0xFC00
// splits to red 31 * 255 / 31 = 255, green 32 * 255 / 63 = 129 and blue 0.
int SplitColorByFormat(const ColorFormatRecord* format, uint32_t value, int* r, int* g, int* b, int* a) {
    const uint32_t red = ShiftRight(value & format->RedMask, format->RedShift);
    const uint32_t green = ShiftRight(value & format->GreenMask, format->GreenShift);
    const uint32_t blue = ShiftRight(value & format->BlueMask, format->BlueShift);
    const uint32_t alpha = ShiftRight(value & format->AlphaMask, format->AlphaShift);
    if (format->RedBits == 8 && format->GreenBits == 8 && format->BlueBits == 8) {
        if (r) *r = static_cast<int>(red);
        if (g) *g = static_cast<int>(green);
        if (b) *b = static_cast<int>(blue);
        // With 8-bit colours and no alpha channel, *a keeps the value the caller put there, so set
        // it beforehand if it will be read.
        if (a && format->AlphaBits != 0) {
            *a = format->AlphaBits == 8 ? static_cast<int>(alpha) : ScaleFieldTo255(alpha, format->AlphaBits);
        }
        return 0;
    }
    // A channel of width 0 reads as 0 rather than dividing by zero.
    if (r) *r = ScaleFieldTo255(red, format->RedBits);
    if (g) *g = ScaleFieldTo255(green, format->GreenBits);
    if (b) *b = ScaleFieldTo255(blue, format->BlueBits);
    if (a) *a = ScaleFieldTo255(alpha, format->AlphaBits);
    return 0;
}

// Arguments wrap to their low eight bits, so -1 counts as 255 and no channel reaches into another.
uint32_t PackArgbBytes(int r, int g, int b, int a) {
    return ((static_cast<uint32_t>(a) & 255) << 24) | ((static_cast<uint32_t>(r) & 255) << 16) |
           ((static_cast<uint32_t>(g) & 255) << 8) | (static_cast<uint32_t>(b) & 255);
}

float* MakeFloatColor4(float* out, float r, float g, float b, float a) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
    return out;
}

namespace {
// A software screen has one of two layouts, chosen by whether its depth is 16, and it is looked up
// on each call so that a changed depth takes effect.
const ColorFormatRecord* SoftScreenFormat() {
    return GetMemImgColorFormat(GetScreenColorBitDepth() == 16 ? 0 : 1, 0, 0);
}
}  // namespace

// The layout of the result depends on the rendering mode and, in software, on the screen depth. A
// value is therefore only meaningful to SplitScreenColorValue under the same settings.
uint32_t MakeScreenColorValue(int r, int g, int b) {
    if (IsHardwareRendering()) {
        // Each channel is taken as its low eight bits, so that a value past
        // 0..255 cannot spill into its neighbours or the alpha byte.
        return 0xFF000000u | ((static_cast<uint32_t>(r) & 255) << 16) | ((static_cast<uint32_t>(g) & 255) << 8) |
               (static_cast<uint32_t>(b) & 255);
    }
    const ColorFormatRecord* format = SoftScreenFormat();
    return ShiftLeft(ReduceByte(b, format->BlueBits), format->BlueShift) +
           ShiftLeft(ReduceByte(g, format->GreenBits), format->GreenShift) +
           ShiftLeft(ReduceByte(r, format->RedBits), format->RedShift) + format->UnusedMask;
}

int SplitScreenColorValue(uint32_t value, int* r, int* g, int* b) {
    if (IsHardwareRendering()) {
        if (r) *r = static_cast<int>((value >> 16) & 255);
        if (g) *g = static_cast<int>((value >> 8) & 255);
        if (b) *b = static_cast<int>(value & 255);
        return 0;
    }
    // Fields narrower than 8 bits are scaled up, so a colour that went through
    // MakeScreenColorValue can return slightly changed: with 5 bits, 200 is stored as 25 and read
    // as 205.
    const ColorFormatRecord* format = SoftScreenFormat();
    if (r) *r = ScaleFieldTo255(ShiftRight(value & format->RedMask, format->RedShift), format->RedBits);
    if (g) *g = ScaleFieldTo255(ShiftRight(value & format->GreenMask, format->GreenShift), format->GreenBits);
    if (b) *b = ScaleFieldTo255(ShiftRight(value & format->BlueMask, format->BlueShift), format->BlueBits);
    return 0;
}

// ---- Pixels

uint32_t GetBaseImagePixelARGB(const BASEIMAGE* image, int x, int y) {
    // Block-compressed pixels have no address of their own, and a point
    // outside the image has no bytes behind it.
    if (image->Pixels == nullptr || image->Format.Type != BASEIMAGE_TYPE_PLAIN) return 0;
    if (x < 0 || y < 0 || x >= image->Width || y >= image->Height) return 0;
    const ColorFormatRecord& f = image->Format;
    const uint8_t* p = static_cast<const uint8_t*>(image->Pixels) + static_cast<ptrdiff_t>(y) * image->Pitch +
                       static_cast<ptrdiff_t>(x) * f.BytesPerPixel;
    uint32_t v = 0;
    // Only the mask layouts of 2, 3 and 4 bytes are decoded. Pixels of another size, such as
    // palette indices or four 32-bit floats, read as 0.
    switch (f.BytesPerPixel) {
        case 2: v = LoadU16(p); break;
        case 3: v = LoadU24(p); break;
        case 4: v = LoadU32(p); break;
        default: return 0;
    }
    // Narrow fields are moved to the top of their byte without scaling, so white in a 565 format
    // reads as 0xF8FCF8. Without an alpha channel the top byte stays 0.
    uint32_t result = FieldToByteTop(ShiftRight(v & f.BlueMask, f.BlueShift), f.BlueBits) |
                      (FieldToByteTop(ShiftRight(v & f.GreenMask, f.GreenShift), f.GreenBits) << 8) |
                      (FieldToByteTop(ShiftRight(v & f.RedMask, f.RedShift), f.RedBits) << 16);
    if (f.AlphaBits != 0) result |= FieldToByteTop(ShiftRight(v & f.AlphaMask, f.AlphaShift), f.AlphaBits) << 24;
    return result;
}

int GetBaseImagePixelChannels(BASEIMAGE* image, int x, int y, int* r, int* g, int* b, int* a) {
    // A compressed image is decoded before anything else is read from it, so the size, pitch and
    // format below are taken after that call. This is also why a read needs a non-const image.
    if (image->Format.Type != BASEIMAGE_TYPE_PLAIN && DecodeCompressedBaseImage(image, 1) < 0) return -1;
    // The unsigned casts turn a negative coordinate into a huge one, so one comparison per axis
    // rejects both ends.
    if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(image->Width) ||
        static_cast<uint32_t>(y) >= static_cast<uint32_t>(image->Height))
        return -1;
    const ColorFormatRecord& f = image->Format;
    const uint8_t* row = static_cast<const uint8_t*>(image->Pixels) + static_cast<ptrdiff_t>(y) * image->Pitch;
    int* outs[4] = {r, g, b, a};
    if (f.IsFloat) {
        // Pixels are addressed by their real size, so that images of fewer
        // than four channels are not read past their rows.
        const uint8_t* p = row + static_cast<ptrdiff_t>(x) * f.BytesPerPixel;
        const int count = f.ChannelCount < 4 ? f.ChannelCount : 4;
        // Refuses a record whose fields disagree, before anything is read past the pixel: four
        // 32-bit channels need 16 bytes, so a BytesPerPixel of 8 fails.
        if (count * f.ChannelBits / 8 > f.BytesPerPixel) return -1;
        if (f.ChannelBits == 16) {
            // 1.0 maps to 255 and 0.5 to 127, the fraction being dropped. Outputs for channels the
            // format lacks are left unchanged.
            for (int k = 0; k < count; ++k)
                if (outs[k]) *outs[k] = SaturatingTruncate(HalfToFloat(LoadU16(p + 2 * k)) * 255.0f);
        } else if (f.ChannelBits == 32) {
            for (int k = 0; k < count; ++k)
                if (outs[k]) *outs[k] = SaturatingTruncate(LoadF32(p + 4 * k) * 255.0f);
        } else {
            return -1;
        }
        return 0;
    }
    const uint8_t* p = row + static_cast<ptrdiff_t>(x) * f.BytesPerPixel;
    switch (f.BytesPerPixel) {
        case 1: {
            // The index is a byte and the palette has 256 entries, so no range check is needed.
            const ColorPaletteEntry& e = f.Palette[p[0]];
            if (r) *r = e.Red;
            if (g) *g = e.Green;
            if (b) *b = e.Blue;
            if (a) *a = e.Alpha;
            return 0;
        }
        case 2: return SplitColorByFormat(&f, LoadU16(p), r, g, b, a);
        case 3: return SplitColorByFormat(&f, LoadU24(p), r, g, b, a);
        case 4: return SplitColorByFormat(&f, LoadU32(p), r, g, b, a);
        default: return -1;
    }
}

int PutImagePixel(BASEIMAGE* image, int x, int y, int r, int g, int b, int a) {
    // Writing into a compressed image decodes it first, since single pixels cannot be changed
    // inside a block.
    if (image->Format.Type != BASEIMAGE_TYPE_PLAIN && DecodeCompressedBaseImage(image, 1) < 0) return -1;
    if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(image->Width) ||
        static_cast<uint32_t>(y) >= static_cast<uint32_t>(image->Height))
        return -1;
    const ColorFormatRecord& f = image->Format;
    uint8_t* p = static_cast<uint8_t*>(image->Pixels) + static_cast<ptrdiff_t>(y) * image->Pitch +
                 static_cast<ptrdiff_t>(x) * f.BytesPerPixel;
    if (f.IsFloat) {
        const int values[4] = {r, g, b, a};
        const int count = f.ChannelCount < 4 ? f.ChannelCount : 4;
        if (count * f.ChannelBits / 8 > f.BytesPerPixel) return -1;
        if (f.ChannelBits == 16) {
            // Reverses the read scale, so 255 is stored as 1.0. Values are not clamped: 510 is
            // stored as 2.0.
            for (int k = 0; k < count; ++k) StoreU16(p + 2 * k, FloatToHalf(static_cast<float>(values[k] / 255.0)));
        } else if (f.ChannelBits == 32) {
            for (int k = 0; k < count; ++k) StoreF32(p + 4 * k, static_cast<float>(values[k] / 255.0));
        } else {
            return -1;
        }
        return 0;
    }
    // For a palette image this is the index of the nearest entry; the palette itself is not
    // changed.
    const uint32_t v = PackColorByFormat(&f, r, g, b, a);
    switch (f.BytesPerPixel) {
        case 1: p[0] = static_cast<uint8_t>(v); break;
        case 2: StoreU16(p, static_cast<uint16_t>(v)); break;
        case 3: StoreU24(p, v); break;
        case 4: StoreU32(p, v); break;
        default: break;
    }
    return 0;
}

float HalfToFloat(uint16_t half) {
    // Zero needs its own exit, because the exponent shift below would turn it into 2^-15.
    if (half == 0) return 0.0f;
    const uint32_t h = half;
    // Adding 112 moves the exponent from a bias of 15 to one of 127, and the 10 mantissa bits move
    // up by 13. 0x3C00 has exponent 15, which becomes 127, giving 0x3F800000, or 1.0.
    const uint32_t bits = ((h & 0x8000) << 16) | ((((h >> 10) & 31) + 112) << 23) | ((h & 0x3FF) << 13);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint16_t FloatToHalf(float value) {
    uint32_t x;
    std::memcpy(&x, &value, 4);
    if (x == 0) return 0;
    // Takes off the 112 that HalfToFloat adds. 0.5 has exponent 126, which becomes 14, giving
    // 0x3800.
    int e = static_cast<int>((x >> 23) & 255) - 112;
    // Magnitudes below 2^-15 become plain 0, their sign included.
    if (e < 0) return 0;
    if (e > 31) e = 31;
    // The low 13 mantissa bits are cut off, not rounded.
    return static_cast<uint16_t>(((x >> 16) & 0x8000) | (static_cast<uint32_t>(e) << 10) | ((x & 0x7FE000) >> 13));
}

// ---- Unit

int StartBaseImageSystem() {
    // Must run before the lookup tables are used, as they hold zeros until then. A repeated start
    // returns -1 and leaves the tables alone.
    if (BaseImageSystemStarted) return -1;
    for (int i = -512; i < 768; ++i) ClampByteTable[i] = static_cast<uint8_t>(i < 0 ? 0 : (i > 255 ? 255 : i));
    for (int i = 0; i < 256; ++i) {
        // The offsets make index 128 give 0 in the U and V tables, and index 16 give 0 in Luma.
        // The largest product is about 4.2 million, so a few entries can be added in an int.
        YuvToRgbTables.RedFromV[i] = 26148 * (i - 128);
        YuvToRgbTables.GreenFromU[i] = -6406 * (i - 128);
        YuvToRgbTables.GreenFromV[i] = -13320 * (i - 128);
        YuvToRgbTables.BlueFromU[i] = 33062 * (i - 128);
        YuvToRgbTables.Luma[i] = 19070 * (i - 16);
    }
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            // A factor of 255 leaves the other value unchanged, and 128 by 128 gives 16384 / 255 =
            // 64, rounded down.
            ProductTable[a][b] = static_cast<uint8_t>(a * b / 255);
            // Roughly undoes ProductTable: 200 by 128 gives 100 there, and 100 over 128 gives
            // 25500 / 128 = 199 here. A divisor of 0 gives 0, and an a greater than b is capped at
            // 255.
            const int q = b == 0 ? 0 : 255 * a / b;
            QuotientTable[a][b] = static_cast<uint8_t>(q > 255 ? 255 : q);
        }
    }
    BaseImageSystemStarted = true;
    return 0;
}

int EndBaseImageSystem() {
    if (!BaseImageSystemStarted) return -1;
    // Only the flag is reset: the tables keep their contents, and a later start fills them again.
    BaseImageSystemStarted = false;
    return 0;
}

// Looks for the dot only inside the last path component, so that a dot in a
// folder name never moves the alpha image into another folder. Characters are
// taken whole in the current wide format; the output is bounded by outBytes
// and always terminated when it has room for a terminator.
int MakeAlphaImageFileName(const char16_t* path, char16_t* out, int outBytes) {
    // Inserts "_a" before the extension: "pic.png" becomes "pic_a.png", and "dir.x/pic" becomes
    // "dir.x/pic_a". out must not overlap path, because the suffix is written before the extension
    // is read.
    const CharCodeFormat format = GetWideCharCodeFormat();
    const int unit = CharFormatUnitSize(format);
    if (unit <= 0 || outBytes < unit) return 0;
    const uint8_t* src = reinterpret_cast<const uint8_t*>(path);
    int end = 0;
    int dot = -1;
    for (;;) {
        int32_t bytes = 0;
        const uint32_t code = GetCharCodeAt(src + end, format, &bytes);
        if (code == 0 || bytes <= 0) break;
        // A separator forgets any dot seen so far, and a later dot replaces an earlier one, so the
        // last dot of the file name wins.
        if (code == u'/' || code == u'\\') dot = -1;
        else if (code == u'.') dot = end;
        end += bytes;
    }
    const int stem = dot < 0 ? end : dot;
    uint8_t* dst = reinterpret_cast<uint8_t*>(out);
    // One unit is held back for the terminator, so n never passes this point while copying and the
    // final fill stays inside out.
    const int room = outBytes - unit;
    int n = 0;
    auto copy = [&](int from, int to) {
        for (int at = from; at < to;) {
            int32_t bytes = 0;
            GetCharCodeAt(src + at, format, &bytes);
            // A character that does not fit whole is left out entirely, so the output never ends
            // in half of one.
            if (n + bytes > room) return false;
            CopyBytes(dst + n, src + at, static_cast<size_t>(bytes));
            n += bytes;
            at += bytes;
        }
        return true;
    };
    auto put = [&](uint32_t code) {
        const int32_t bytes = StoreCharCodeAt(code, format, dst + n, static_cast<size_t>(room - n));
        n += bytes;
        return bytes > 0;
    };
    // The chain stops at the first part that does not fit, and what was written so far remains.
    // With 2-byte units and 12 bytes of output, "pic.png" yields "pic_a" without its extension,
    // and the return value is still 0.
    if (copy(0, stem) && put(u'_') && put(u'a')) copy(stem, end);
    FillBytes(dst + n, 0, static_cast<size_t>(unit));
    return 0;
}

}  // namespace VoDov
