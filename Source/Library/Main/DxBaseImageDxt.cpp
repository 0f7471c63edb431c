// Block-compressed images: DXT1 to DXT5 expanded in place to ARGB8.
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxBaseImageInternal.h"
#include "Source/Library/Main/DxMemory.h"

namespace VoDov {

namespace {

// Replaces an image's compressed blocks with plain 32-bit pixels and rewrites its format, pitch
// and level count to match. DecodeCompressedBaseImage sizes and allocates the output, then walks
// the faces block by block. For each 4x4 block, DecodeBlock builds a colour palette, looks up 16
// two-bit indices in it and, for types other than DXT1, merges in separately stored alpha. The
// image is changed only after all blocks are decoded, so a failed call leaves it as it was.
struct Rgb {
    uint32_t r, g, b;
};

// Scales with truncation so that the largest field value reaches exactly 255: a five-bit 31 gives
// 255, and 16 gives 4080 / 31 = 131.
Rgb Widen565(uint32_t c) { return Rgb{((c >> 11) & 31) * 255 / 31, ((c >> 5) & 63) * 255 / 63, (c & 31) * 255 / 31}; }

// Each part must already be 0 to 255, since nothing is masked and a larger value would spill into
// the next channel.
uint32_t Argb(uint32_t a, const Rgb& c) { return (a << 24) | (c.r << 16) | (c.g << 8) | c.b; }

// The four colours of a colour block, alpha 255 (entry 3 of the three-colour
// form of DXT1 has alpha 0 and keeps the midpoint colour).
void DecodeColorPalette(const uint8_t* block, bool dxt1, uint32_t palette[4]) {
    const uint32_t c0 = LoadU16(block);
    const uint32_t c1 = LoadU16(block + 2);
    const Rgb a = Widen565(c0);
    const Rgb b = Widen565(c1);
    palette[0] = Argb(255, a);
    palette[1] = Argb(255, b);
    // The order of the two packed endpoints selects the form, so they are compared before
    // widening. Equal endpoints in DXT1 take the three-colour form.
    if (!dxt1 || c0 > c1) {
        palette[2] = Argb(255, Rgb{(2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3});
        palette[3] = Argb(255, Rgb{(a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3});
    } else {
        const Rgb mid{(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2};
        palette[2] = Argb(255, mid);
        palette[3] = Argb(0, mid);
    }
}

// With a0 = 70 and a1 = 0 the palette continues 60, 50, 40, 30, 20, 10. With a0 = 0 and a1 = 50 it
// continues 10, 20, 30, 40, then the fixed 0 and 255.
void DecodeInterpolatedAlpha(const uint8_t* block, uint32_t alpha[16]) {
    const uint32_t a0 = block[0];
    const uint32_t a1 = block[1];
    uint32_t values[8] = {a0, a1, 0, 0, 0, 0, 0, 0};
    if (a0 > a1) {
        for (uint32_t i = 1; i <= 6; ++i) values[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (uint32_t i = 1; i <= 4; ++i) values[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        values[6] = 0;
        values[7] = 255;
    }
    // The six index bytes are joined first because three-bit indices cross byte borders: pixel 5
    // uses bits 15 to 17, which lie in block[3] and block[4].
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) alpha[i] = values[(bits >> (3 * i)) & 7];
}

// The 16 pixels of one block, row by row.
void DecodeBlock(const uint8_t* block, int type, uint32_t out[16]) {
    const bool dxt1 = type == BASEIMAGE_TYPE_DXT1;
    const uint8_t* colorBlock = dxt1 ? block : block + 8;
    uint32_t palette[4];
    DecodeColorPalette(colorBlock, dxt1, palette);
    const uint32_t indices = LoadU32(colorBlock + 4);
    for (int i = 0; i < 16; ++i) out[i] = palette[(indices >> (2 * i)) & 3];
    if (dxt1) return;

    uint32_t alpha[16];
    if (type == BASEIMAGE_TYPE_DXT2 || type == BASEIMAGE_TYPE_DXT3) {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(block[i]) << (8 * i);
        // Multiplying by 17 spreads four bits over the full byte range: 15 becomes 255 and 8
        // becomes 136.
        for (int i = 0; i < 16; ++i) alpha[i] = static_cast<uint32_t>((bits >> (4 * i)) & 15) * 17;
    } else {
        DecodeInterpolatedAlpha(block, alpha);
    }
    for (int i = 0; i < 16; ++i) {
        const uint32_t a = alpha[i];
        uint32_t c = (out[i] & 0x00FFFFFF) | (a << 24);
        // Premultiplied types come back to straight alpha.
        if (type == BASEIMAGE_TYPE_DXT2 || type == BASEIMAGE_TYPE_DXT4) {
            // Zero alpha cannot be divided by. DXT2 pixels become all zero here, while DXT4 pixels
            // keep their colour.
            if (a == 0) {
                if (type == BASEIMAGE_TYPE_DXT2) c = 0;
            } else {
                uint32_t ch[3] = {(c >> 16) & 255, (c >> 8) & 255, c & 255};
                for (uint32_t& v : ch) {
                    v = v * 255 / a;
                    // A colour larger than its alpha would overflow the byte: 200 * 255 / 100 is
                    // 510 and is held at 255.
                    if (v > 255) v = 255;
                }
                c = (a << 24) | (ch[0] << 16) | (ch[1] << 8) | ch[2];
            }
        }
        out[i] = c;
    }
}

}  // namespace

// Every stored block is decoded, partial edge blocks included ((Width + 3) / 4
// blocks across, as the readers store them); only pixels inside the image are
// written, so no output pixel stays undefined.
int DecodeCompressedBaseImage(BASEIMAGE* image, int freeOldPixels) {
    const int type = image->Format.Type;
    if (type == BASEIMAGE_TYPE_PLAIN) return 0;
    if (type >= BASEIMAGE_TYPE_BC7) return -1;
    const int width = image->Width;
    const int height = image->Height;
    if (width < 0 || height < 0) return -1;
    const int faces = image->ImageCount != 0 ? 6 : 1;
    const int64_t outBytes = static_cast<int64_t>(width) * 4 * height * faces;
    const int64_t faceBytes = CalcStoredImageSize(image->Format, width, height, image->Pitch, image->MipCount, 0);
    // The size limit is checked before the cast to size_t and the allocation.
    if (faceBytes < 0 || outBytes > INT32_MAX) return -1;
    uint8_t* out = static_cast<uint8_t*>(AllocTagged(static_cast<size_t>(outBytes), "DxBaseImage", __LINE__));
    if (out == nullptr) return -1;

    const int blockBytes = type == BASEIMAGE_TYPE_DXT1 ? 8 : 16;
    const int blocksAcross = (width + 3) / 4;
    const int blocksDown = (height + 3) / 4;
    const ptrdiff_t pitch = static_cast<ptrdiff_t>(width) * 4;
    const uint8_t* in = static_cast<const uint8_t*>(image->Pixels);
    for (int f = 0; f < faces; ++f) {
        // Restarting from faceBytes at each face steps over any smaller levels stored after the
        // top one.
        const uint8_t* block = in + f * faceBytes;
        uint8_t* face = out + static_cast<ptrdiff_t>(f) * pitch * height;
        for (int by = 0; by < blocksDown; ++by) {
            for (int bx = 0; bx < blocksAcross; ++bx, block += blockBytes) {
                uint32_t pixels[16];
                DecodeBlock(block, type, pixels);
                // For a width of 10 the third block starts at pixel 8, so only two of its columns
                // are copied.
                const int w = width - bx * 4 < 4 ? width - bx * 4 : 4;
                const int h = height - by * 4 < 4 ? height - by * 4 : 4;
                for (int y = 0; y < h; ++y) {
                    uint8_t* row = face + (by * 4 + y) * pitch + bx * 16;
                    for (int x = 0; x < w; ++x) StoreU32(row + 4 * x, pixels[y * 4 + x]);
                }
            }
        }
    }

    // Freeing waits until the last block has been read. With freeOldPixels zero the old buffer is
    // not released, and the caller needs its own pointer to it because Pixels is replaced next.
    if (freeOldPixels && image->Pixels != nullptr) FreeTagged(image->Pixels);
    image->Pixels = out;
    InitColorFormatARGB8(&image->Format);
    image->Format.Type = BASEIMAGE_TYPE_PLAIN;
    image->Format.HighestPaletteIndex = 0;
    image->Pitch = static_cast<int32_t>(pitch);
    // Only the top level of each face is left: a count of several levels
    // would make every reader of the stored levels read past the pixels.
    if (image->MipCount > 1) image->MipCount = 1;
    return 0;
}

}  // namespace VoDov
