// Software images and the software renderer's state.
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxIntRange.h"


#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxBaseImageInternal.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxNoCoverage.h"

namespace VoDov {

// Colour type that CreateMemImgOfSize uses when it is asked for type -1.
int32_t MemImgScreenColorType;
Platform::RECT MemImgClipRect;
int32_t MemImgBlendMode;
int32_t MemImgBlendParam;
uint32_t MemImgDrawBright;
// Maps a blend image's byte to a weight; filled by SetMemImgBlendImageParams, and all zero before
// that.
uint8_t BlendImageTable[256];
// [p][v] holds v * p / 255 for bytes; the division is done once in StartMemImgSystem.
int32_t ScaleTable[256][256];
// [p][d + 255] holds d * p / 255 for a signed difference d of -255..255; the offset keeps the
// index from going negative.
int32_t SignedScaleTable[256][512];
// [w][s][d] mixes two 6-bit values, with w = 63 giving s and w = 0 giving d.
uint8_t Mix6Table[64][64][64];

namespace {

constexpr const char* kSourceTag = "DxMemImg";

// The palette is tested first because an indexed pixel is one byte whatever the colour type. Type
// 0 grows from 2 to 4 bytes with alpha, as its 16 colour bits then share a 32-bit pixel with the
// alpha byte.
int BytesPerPixelOf(int colorType, int usePalette, int useAlpha) {
    if (usePalette) return 1;
    switch (colorType) {
        case 0: return useAlpha ? 4 : 2;
        case 1: return 4;
        case 2: return 1;
        default: return 2;
    }
}

ColorFormatRecord MakeFixedFormat(int colorType, int useAlpha, int usePalette) {
    ColorFormatRecord f;
    if (colorType == 2) {
        InitColorFormat(&f, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0);
    } else if (colorType == 3) {
        InitColorFormat(&f, 16, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0);
    } else if (colorType == 0) {
        // With alpha the colour stays RGB565 in the low 16 bits and alpha occupies bits 16-23, the
        // third byte in memory. FillPremultipliedCopy and BuildRunTable rely on this position.
        InitColorFormat(&f, usePalette ? 8 : (useAlpha ? 32 : 16), 0xF800, 0x07E0, 0x001F, useAlpha ? 0xFF0000 : 0, 0,
                        0, 0);
    } else {
        InitColorFormat(&f, usePalette ? 8 : 32, 0xFF0000, 0xFF00, 0xFF, useAlpha ? 0xFF000000u : 0, 0, 0, 0);
    }
    return f;
}

void FreeBaseAreas(MemImgBase* base) {
    // Borrowed pixels belong to whoever passed them in and are not freed. Palette16 needs no
    // release of its own, as it points into the Palette32 block. Clearing the record afterwards
    // lets it be set up again without stale pointers.
    if (base->PixelArea != nullptr && !base->PixelsBorrowed) FreeTagged(base->PixelArea);
    if (base->PremultipliedArea != nullptr) FreeTagged(base->PremultipliedArea);
    if (base->RunTable != nullptr) FreeTagged(base->RunTable);
    if (base->Palette32 != nullptr) FreeTagged(base->Palette32);
    FillBytes(base, 0, sizeof(*base));
}

// Premultiplied copy of the whole image: 32-bit pixels scale blue, green and
// red by alpha / 256; 16-bit pixels with alpha scale each RGB565 field in
// place. Alpha is kept.
DX_NO_COVERAGE void FillPremultipliedCopy(MemImgBase* base) {
    for (int y = 0; y < base->Height; ++y) {
        // Both areas are addressed with the same pitch, so a pixel sits at the same offset in
        // each; sub-views depend on this too.
        const uint8_t* src = base->PixelArea + static_cast<ptrdiff_t>(y) * base->Pitch;
        uint8_t* dst = base->PremultipliedArea + static_cast<ptrdiff_t>(y) * base->Pitch;
        if (base->ColorType == 1) {
            for (int x = 0; x < base->Width; ++x) {
                const uint8_t* s = src + 4 * x;
                uint8_t* d = dst + 4 * x;
                const unsigned a = s[3];
                // The shift divides by 256, not 255, so even full alpha darkens slightly: 255 *
                // 255 >> 8 is 254.
                d[0] = static_cast<uint8_t>(s[0] * a >> 8);
                d[1] = static_cast<uint8_t>(s[1] * a >> 8);
                d[2] = static_cast<uint8_t>(s[2] * a >> 8);
                d[3] = s[3];
            }
        } else {
            for (int x = 0; x < base->Width; ++x) {
                const uint32_t v = LoadU32(src + 4 * x);
                const uint32_t a = (v >> 16) & 0xFF;
                // Each field is scaled where it stands, and its mask then drops the bits that fell
                // into the field below. Full red 0xF800 at alpha 128 becomes 0x7C00, masked to
                // 0x7800.
                const uint32_t rgb = (((v & 0xF800) * a >> 8) & 0xF800) | (((v & 0x07E0) * a >> 8) & 0x07E0) |
                                     (((v & 0x001F) * a >> 8) & 0x001F);
                StoreU32(dst + 4 * x, (v & 0xFFFF0000u) | rgb);
            }
        }
    }
}

// One line of codes per row: maximal runs of one kind, at most 64 pixels a
// code, then the end code.
DX_NO_COVERAGE void BuildRunTable(MemImgBase* base) {
    // Codes are packed without gaps, so a row has no fixed offset in the table and can be found
    // only by walking the rows before it.
    uint8_t* out = base->RunTable;
    const int bpp = base->Format->BytesPerPixel;
    for (int y = 0; y < base->Height; ++y) {
        const uint8_t* row = base->PixelArea + static_cast<ptrdiff_t>(y) * base->Pitch;
        // A lambda is a function of its own: it needs the attribute too.
        auto kindAt = [&](int x) DX_NO_COVERAGE -> uint8_t {
            const uint8_t* p = row + static_cast<ptrdiff_t>(x) * bpp;
            if (base->UsePalette) return p[0] == base->TransColor ? MEMIMG_RUN_TRANSPARENT : MEMIMG_RUN_OPAQUE;
            if (base->UseAlpha) {
                // The alpha byte is the fourth for type 1 and the third for type 0, following the
                // masks of the fixed formats.
                const uint8_t a = p[base->ColorType == 1 ? 3 : 2];
                return a == 0 ? MEMIMG_RUN_TRANSPARENT : (a == 255 ? MEMIMG_RUN_OPAQUE : MEMIMG_RUN_TRANSLUCENT);
            }
            // The whole pixel is compared, including the unused byte of a 32-bit one, so that byte
            // must match the one in TransColor.
            const uint32_t v = base->ColorType == 1 ? LoadU32(p) : LoadU16(p);
            return v == base->TransColor ? MEMIMG_RUN_TRANSPARENT : MEMIMG_RUN_OPAQUE;
        };
        int x = 0;
        while (x < base->Width) {
            const uint8_t kind = kindAt(x);
            // The low six bits of a code hold the length minus one, which is why a run stops at
            // 64. A row of 100 opaque pixels yields opaque codes for 64 and 36 pixels, then the
            // end code.
            int run = 1;
            while (x + run < base->Width && run < 64 && kindAt(x + run) == kind) ++run;
            *out++ = static_cast<uint8_t>(kind | (run - 1));
            x += run;
        }
        *out++ = MEMIMG_RUN_END;
    }
}

int ClampTo255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The least shift whose power of two reaches `reference`.
DX_NO_COVERAGE int ShiftCovering(int64_t reference) {
    int shift = 0;
    while ((int64_t{1} << shift) < reference) ++shift;
    return shift;
}

// Sets the fourth byte of every 32-bit pixel of the width x height area at
// (left, top).
DX_NO_COVERAGE void SetFourthBytes(uint8_t* pixels, int32_t pitch, int left, int top, int width, int height) {
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels + static_cast<ptrdiff_t>(top + y) * pitch + static_cast<ptrdiff_t>(left) * 4;
        for (int x = 0; x < width; ++x) row[4 * x + 3] = 0xFF;
    }
}

DX_NO_COVERAGE void FillRow16(uint8_t* row, uint16_t value, int width) {
    for (int x = 0; x < width; ++x) StoreU16(row + 2 * x, value);
}

DX_NO_COVERAGE void FillRow32(uint8_t* row, uint32_t value, int width) {
    for (int x = 0; x < width; ++x) StoreU32(row + 4 * x, value);
}

}  // namespace

const ColorFormatRecord* GetMemImgColorFormat(int colorType, int useAlpha, int usePalette) {
    // Built once on first use; index: colour type x 4 + alpha x 2 + palette.
    static const struct FixedFormats {
        ColorFormatRecord Formats[16];
        FixedFormats() {
            // The bits of i must be taken apart in the same way as the index is put together
            // below.
            for (int i = 0; i < 16; ++i) Formats[i] = MakeFixedFormat(i >> 2, (i >> 1) & 1, i & 1);
        }
    } fixed;
    if (colorType < 0 || colorType > 3) return nullptr;
    // Type 1 with alpha and no palette is entry 6. The record is shared and lives as long as the
    // program, so callers must not free it.
    return &fixed.Formats[colorType * 4 + (useAlpha ? 2 : 0) + (usePalette ? 1 : 0)];
}

int SetUpSoftImage(MEMIMG* image, int width, int height, int pitch, uint32_t transColor, int colorType,
                   int usePalette, int useAlpha, int allocPlanes, void* pixels) {
    // An image that is already set up is refused, so the record must be zeroed before its first
    // use. Marker is written last: after a failure part way, Base is set without it, and either
    // FreeSoftImage or a new set-up cleans up.
    if (image->Marker == MEMIMG_MARKER) return -1;
    // Types without a fixed layout cannot be set up.
    if (colorType < 0 || colorType > 3 || width < 0 || height < 0) return -1;
    if (image->Base == nullptr) {
        image->Base = static_cast<MemImgBase*>(AllocTaggedZeroed(sizeof(MemImgBase), kSourceTag, __LINE__));
        if (image->Base == nullptr) return -1;
    } else {
        // The base of an earlier set-up that failed: start it afresh, so that
        // nothing sized for other dimensions is reused or leaked.
        FreeBaseAreas(image->Base);
    }
    MemImgBase* base = image->Base;
    // Types 2 and 3 carry neither palette nor alpha, and a palette rules out alpha, so the later
    // steps never see both flags set.
    if (colorType == 2 || colorType == 3) {
        usePalette = 0;
        useAlpha = 0;
    }
    if (usePalette) useAlpha = 0;
    base->Width = width;
    base->Height = height;
    base->UseCount = 1;
    base->UseTransColor = 1;
    base->TransColor = transColor;
    base->ColorType = colorType;
    base->UsePalette = usePalette ? 1 : 0;
    base->UseAlpha = useAlpha ? 1 : 0;
    base->PremultipliedValid = 0;
    base->RunTableValid = 0;
    if (base->UsePalette) {
        // One block holds two palettes of 1024 bytes, enough for 256 four-byte entries each; the
        // second half is reached through Palette16.
        base->Palette32 = AllocTaggedZeroed(2048, kSourceTag, __LINE__);
        if (base->Palette32 == nullptr) return -1;
        base->Palette16 = static_cast<uint8_t*>(base->Palette32) + 1024;
    }

    const int bpp = BytesPerPixelOf(colorType, base->UsePalette, base->UseAlpha);
    const int64_t rowBytes = static_cast<int64_t>(width) * bpp;
    // A negative pitch asks for rows rounded up to 16 bytes: 5 pixels of 4 bytes take 20, so the
    // pitch is 32. A given pitch is used as it is and must cover a whole row.
    const int64_t pitchValue = pitch >= 0 ? pitch : (rowBytes + 15) / 16 * 16;
    // Widths were multiplied in 64 bits, so an oversized row is caught here before it is narrowed
    // to 32.
    if (pitchValue > INT32_MAX) return -1;
    base->Pitch = static_cast<int32_t>(pitchValue);
    const int64_t reference = pitch >= 0 ? pitch : rowBytes;
    const int shift = ShiftCovering(reference);
    // Holds the shift that equals multiplying by the pitch, or -1 when the covering power of two
    // is not the pitch. A row of 20 bytes has pitch 32 and shift 5; a row of 40 has pitch 48 and
    // gets -1.
    base->PitchShift = (int64_t{1} << shift) == base->Pitch ? shift : -1;
    base->Format = GetMemImgColorFormat(colorType, base->UseAlpha, base->UsePalette);

    const int64_t areaBytes = pitchValue * height;
    if (pixels != nullptr) {
        // The caller keeps ownership and must keep the pixels alive until the last record that
        // uses them is released.
        base->PixelArea = static_cast<uint8_t*>(pixels);
        base->PixelsBorrowed = 1;
    } else {
        base->PixelsBorrowed = 0;
        base->PixelArea = static_cast<uint8_t*>(AllocTagged(static_cast<size_t>(areaBytes), kSourceTag, __LINE__));
        if (base->PixelArea == nullptr) return -1;
    }
    if (base->UseAlpha && allocPlanes && base->PremultipliedArea == nullptr) {
        base->PremultipliedArea =
            static_cast<uint8_t*>(AllocTagged(static_cast<size_t>(areaBytes), kSourceTag, __LINE__));
        if (base->PremultipliedArea == nullptr) return -1;
    }
    if (colorType != 2 && allocPlanes && base->RunTable == nullptr) {
        // The worst row needs one code per pixel plus the end code, which width + 5 bytes cover.
        const int64_t runBytes = (static_cast<int64_t>(width) + 5) * height;
        base->RunTable = static_cast<uint8_t*>(AllocTagged(static_cast<size_t>(runBytes), kSourceTag, __LINE__));
        if (base->RunTable == nullptr) return -1;
    }
    image->Width = width;
    image->Height = height;
    image->Marker = MEMIMG_MARKER;
    image->Pixels = base->PixelArea;
    image->PremultipliedPixels = base->PremultipliedArea;
    return 0;
}

int CreateMemImgOfSize(MEMIMG* image, int width, int height, int colorType) {
    // Clears the record without releasing anything, so it must not hold a live image. The image
    // made here has no palette, alpha, premultiplied copy or run table, and its pixels are not
    // initialized.
    FillBytes(image, 0, sizeof(*image));
    const int type = colorType == -1 ? MemImgScreenColorType : colorType;
    return SetUpSoftImage(image, width, height, -1, 0, type, 0, 0, 0, nullptr);
}

void FreeSoftImage(MEMIMG* image) {
    MemImgBase* base = image->Base;
    if (base != nullptr) {
        if (image->Marker == MEMIMG_MARKER) {
            // The base is shared with the sub-views, and the last holder frees it. An image with
            // one view has a count of 2, so the two may be released in either order.
            if (--base->UseCount <= 0) {
                FreeBaseAreas(base);
                FreeTagged(base);
            }
        } else {
            // Left by a set-up that failed part way: this record alone holds it.
            FreeBaseAreas(base);
            FreeTagged(base);
        }
    }
    // With Base cleared, a second call on the same record does nothing.
    image->Base = nullptr;
    image->Marker = 0;
}

int IsMemImgValid(const MEMIMG* image) { return image->Marker == MEMIMG_MARKER && image->Base != nullptr ? 1 : 0; }

void MakeMemImgSubView(MEMIMG* view, const MEMIMG* source, int x, int y, int width, int height) {
    // Worked out in 64 bits: a sum past the int range lies outside the source.
    if (x < 0 || y < 0 || int64_t{x} + width > source->Width || int64_t{y} + height > source->Height) return;
    MemImgBase* base = source->Base;
    // Measured from the source's own first pixel, so a view of a view works. At 4 bytes per pixel
    // and pitch 64, (3, 2) lies 12 + 128 = 140 bytes in.
    const ptrdiff_t offset =
        static_cast<ptrdiff_t>(x) * base->Format->BytesPerPixel + static_cast<ptrdiff_t>(y) * base->Pitch;
    view->Width = width;
    view->Height = height;
    view->Marker = MEMIMG_MARKER;
    view->Pixels = source->Pixels + offset;
    view->PremultipliedPixels =
        base->PremultipliedArea != nullptr && source->PremultipliedPixels != nullptr
            ? source->PremultipliedPixels + offset
            : nullptr;
    view->Base = base;
    // The view counts as a holder of the base and must be released with FreeSoftImage. Its earlier
    // contents are overwritten, so it must not hold an image beforehand.
    ++base->UseCount;
}

namespace {

// Whether the width x height area at (x, y) lies inside an image of the size
// (sums in 64 bits: any int may come in).
bool AreaInside(int64_t x, int64_t y, int64_t width, int64_t height, int64_t imageWidth, int64_t imageHeight) {
    return x >= 0 && y >= 0 && x + width <= imageWidth && y + height <= imageHeight;
}

}  // namespace

int CopyImageToSoftImage(const BASEIMAGE* image, const BASEIMAGE* alphaImage, MEMIMG* softImage, int srcX,
                         int srcY, int width, int height, int dstX, int dstY, int transFlag) {
    MemImgBase* base = softImage->Base;
    // An area whose far corner lies past the int range is in no image.
    if (!InIntRange(int64_t{srcX} + width) || !InIntRange(int64_t{srcY} + height)) return -1;
    // The pixels are reached by address, unclipped: an area that leaves an
    // image would read or write past it.
    if (width > 0 && height > 0 &&
        (!AreaInside(srcX, srcY, width, height, image->Width, image->Height) ||
         !AreaInside(dstX, dstY, width, height, softImage->Width, softImage->Height) ||
         (alphaImage != nullptr && !AreaInside(srcX, srcY, width, height, alphaImage->Width, alphaImage->Height))))
        return -1;
    // The far corner is added in int here, which the range check above makes possible without
    // overflow.
    const Platform::RECT rect{srcX, srcY, srcX + width, srcY + height};
    // Types 2 and 3 hold no colour key or alpha, so alphaImage and transFlag have no effect on
    // their pixels.
    if (base->ColorType == 2 || base->ColorType == 3) {
        ConvertPixelsBetweenFormats(softImage->Pixels, base->Pitch, base->Format, image->Pixels, image->Pitch,
                                    &image->Format, nullptr, 0, nullptr, dstX, dstY, &rect, 0, 0, 0, 0, 1, 1, 0, 0);
    } else {
        const int result = ConvertPixelsBetweenFormats(
            softImage->Pixels, base->Pitch, base->Format, image->Pixels, image->Pitch, &image->Format,
            alphaImage ? alphaImage->Pixels : nullptr, alphaImage ? alphaImage->Pitch : 0,
            alphaImage ? &alphaImage->Format : nullptr, dstX, dstY, &rect, 0, transFlag, base->TransColor, 0, 0, 0, 0,
            0);
        // Returns before the palette, the transparency flag and the validity flags are touched.
        if (result < 0) return result;
        if (alphaImage == nullptr && base->UsePalette) base->PaletteCount = result + 1;

        if (base->ColorType == 1 && !base->UseAlpha && !base->UsePalette) {
            // Transparent colours are packed with the unused byte set and the
            // kernels compare whole pixels: keep that byte set in every pixel.
            SetFourthBytes(softImage->Pixels, base->Pitch, dstX, dstY, width, height);
        }
        if (base->UsePalette) {
            // Type 1 palettes store 32-bit entries with the top byte cleared; type 0 palettes
            // store 16-bit ones and so fill just 512 bytes of each half. Both halves receive the
            // same colours.
            if (base->ColorType == 1) {
                uint32_t* entries = static_cast<uint32_t*>(base->Palette32);
                for (int i = 0; i < 256; ++i) entries[i] = PaletteEntryValue(image->Format.Palette[i]) & 0x00FFFFFFu;
                CopyBytes(base->Palette16, base->Palette32, 1024);
            } else {
                uint16_t* entries = static_cast<uint16_t*>(base->Palette32);
                for (int i = 0; i < 256; ++i) {
                    const ColorPaletteEntry& e = image->Format.Palette[i];
                    // Packs 8-bit channels to RGB565 by dropping low bits: red 255, green 128,
                    // blue 0 gives 0xF800 | 0x0400 = 0xFC00.
                    entries[i] = static_cast<uint16_t>(((e.Red >> 3) << 11) | ((e.Green >> 2) << 5) | (e.Blue >> 3));
                }
                CopyBytes(base->Palette16, base->Palette32, 512);
            }
        }
        // Images with alpha keep the value from set-up, because their transparency comes from the
        // alpha byte.
        if (!base->UseAlpha) base->UseTransColor = transFlag != 0 ? 1 : 0;
    }
    // The derived copies describe the old pixels now. They are rebuilt below only when the whole
    // base was replaced; after a partial copy both flags stay 0.
    base->PremultipliedValid = 0;
    base->RunTableValid = 0;
    if (width == base->Width && height == base->Height && (base->ColorType == 0 || base->ColorType == 1) &&
        base->RunTable != nullptr) {
        base->RunTableValid = 1;
        // The premultiplied copy is refreshed only along with the run table, so it is never marked
        // valid without one.
        if (base->UseAlpha && base->PremultipliedArea != nullptr) {
            FillPremultipliedCopy(base);
            base->PremultipliedValid = 1;
        }
        BuildRunTable(base);
    }
    return 0;
}

void SetMemImgTransColor(MEMIMG* image, uint32_t colour) {
    MemImgBase* base = image->Base;
    // An unchanged colour returns early, which avoids rebuilding the table for nothing.
    if (base == nullptr || base->TransColor == colour) return;
    base->TransColor = colour;
    // The run codes were chosen by comparing pixels with the old colour, so a valid table has to
    // be made again. The colour lives in the shared base, so the change reaches every view of the
    // image.
    if (base->RunTableValid && base->RunTable != nullptr) BuildRunTable(base);
}

int CopyMemImgRect(MEMIMG* destination, const MEMIMG* source, const Platform::RECT* sourceRect, int dstX,
                   int dstY) {
    // A null sourceRect means the whole source.
    const Platform::RECT whole{0, 0, source->Width, source->Height};
    const Platform::RECT& r = sourceRect ? *sourceRect : whole;
    // Unclipped, as the conversion is: a rectangle that leaves either image
    // would read or write past it. An empty one the conversion refuses.
    const int64_t width = int64_t{r.right} - r.left, height = int64_t{r.bottom} - r.top;
    if (width > 0 && height > 0 &&
        (!AreaInside(r.left, r.top, width, height, source->Width, source->Height) ||
         !AreaInside(dstX, dstY, width, height, destination->Width, destination->Height)))
        return -1;
    // No alpha image or transparency flag is passed, so this is a plain conversion from the
    // source's format to the destination's.
    return ConvertPixelsBetweenFormats(destination->Pixels, destination->Base->Pitch, destination->Base->Format,
                                       source->Pixels, source->Base->Pitch, source->Base->Format, nullptr, 0, nullptr,
                                       dstX, dstY, &r, 0, 0, 0, 0, 0, 0, 0, 0);
}

// Its row loop and the fills inlined into it stay out of the coverage hooks.
DX_NO_COVERAGE void ClearSoftImage(MEMIMG* image, const Platform::RECT* rect, uint32_t value) {
    // The bounds are those of the record, not the base, so clearing a sub-view leaves the
    // surrounding pixels alone. A null rect clears the whole record.
    const Platform::RECT bounds{0, 0, image->Width, image->Height};
    Platform::RECT r = rect ? *rect : bounds;
    ClipRectByRect(&r, &bounds);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return;
    const int bpp = image->Base->Format->BytesPerPixel;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image->Pixels + static_cast<ptrdiff_t>(r.top + y) * image->Base->Pitch +
                       static_cast<ptrdiff_t>(r.left) * bpp;
        // value must already be in the image's own pixel format; narrower pixels take just its low
        // 8 or 16 bits, without any colour conversion.
        switch (bpp) {
            case 1: FillBytes(row, static_cast<int>(value & 0xFF), static_cast<size_t>(width)); break;
            case 2: FillRow16(row, static_cast<uint16_t>(value), width); break;
            case 4: FillRow32(row, value, width); break;
            default: return;
        }
    }
}

int StartMemImgSystem() {
    for (int p = 0; p < 256; ++p) {
        // Integer division rounds toward zero for both signs, so differences of 100 and -100 at p
        // = 128 give 50 and -50. Valid indexes run from 0 to 510; the last slot is filler and set
        // to 0.
        for (int d = -255; d <= 255; ++d) SignedScaleTable[p][d + 255] = d * p / 255;
        SignedScaleTable[p][511] = 0;
    }
    for (int p = 0; p < 256; ++p)
        for (int v = 0; v < 256; ++v) ScaleTable[p][v] = v * p / 255;
    for (int w = 0; w < 64; ++w)
        for (int s = 0; s < 64; ++s)
            for (int d = 0; d < 64; ++d) Mix6Table[w][s][d] = static_cast<uint8_t>((s * w + d * (63 - w)) / 63);
    return 0;
}

// border and range are held to 0..255: range selects a divisor (range -1
// would divide by zero) and the weights are a table row.
void SetMemImgBlendImageParams(int border, int range) {
    border = ClampTo255(border);
    range = ClampTo255(range);
    // The divisor runs from 1 to 256, so a range of 0 gives the steepest ramp.
    const int r = range + 1;
    // k slides the ramp as border grows. With border 128 and range 63, r is 64, k is (1024 + 256)
    // * 128 / 256 = 640 and offset is -384. Entry i is then 4 * i - 384: held at 0 up to i = 96,
    // 252 at i = 159 and held at 255 from i = 160.
    const int k = ((65536 / r) + 256) * border / 256;
    const int offset = 256 - k;
    for (int i = 0; i < 256; ++i) {
        int entry = (256 * i) / r + offset;
        // Border 0 makes offset 256, so every entry is held at 255 here.
        if (entry > 255) entry = 255;
        // The quotient is never negative, so an entry can drop below 0 only with a negative
        // offset. Without this limit the cast to a byte would wrap it to a large weight.
        if (offset <= 0 && entry < 0) entry = 0;
        BlendImageTable[i] = static_cast<uint8_t>(entry);
    }
}

int SetSoftScreenColorType(int type) {
    // Affects images created later with type -1; existing ones keep the type stored in their base.
    MemImgScreenColorType = type;
    return 0;
}

int SetMemImgClipRect(const Platform::RECT* rect) {
    // Copied as given, without clipping to an image, so the caller's rectangle need not outlive
    // the call.
    MemImgClipRect = *rect;
    return 0;
}

// The parameter selects table rows: it is held to 0..255.
int SetMemImgBlendMode(int mode, int param) {
    MemImgBlendMode = mode;
    MemImgBlendParam = ClampTo255(param);
    return 0;
}

int SetMemImgDrawBright(uint32_t colour) {
    MemImgDrawBright = colour;
    return 0;
}

}  // namespace VoDov
