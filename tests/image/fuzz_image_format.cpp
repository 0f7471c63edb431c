// Fuzz target: a colour-format record and pixels as an image file may hold
// them (image dumps store the record byte for byte), run through pixel
// access, block expansion, conversion both ways and the transforms.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Platform/Gdi.h"

using namespace VoDov;

namespace {
// Builds a base image from raw input and drives it through the library, comparing no results: a
// crash or a sanitizer report is the failure. The input holds a format record, five bytes for the
// shape and options, then pixels. Conversions run only for the plain type, while the steps after
// them take any type and work on pixels the earlier ones have changed. BitmapInfo256 adds 255
// colours to the one in BITMAPINFO, giving the DIB header room for a full 256-colour table.
struct BitmapInfo256 {
    Platform::BITMAPINFO info;
    Platform::RGBQUAD more[255];
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so the tables are built on the first input only.
    static const bool started = (StartBaseImageSystem(), StartMemImgSystem(), true);
    (void)started;
    if (size < sizeof(ColorFormatRecord) + 5) return 0;
    BASEIMAGE image{};
    std::memcpy(&image.Format, data, sizeof(ColorFormatRecord));
    data += sizeof(ColorFormatRecord);
    size -= sizeof(ColorFormatRecord);
    // Neither size can be 0, so the last pixel at Width - 1, Height - 1 exists.
    image.Width = data[0] % 24 + 1;
    image.Height = data[1] % 8 + 1;
    image.MipCount = data[2] % 4;
    image.ImageCount = (data[3] & 1) ? 6 : 0;
    const uint8_t options = data[4];
    data += 5;
    size -= 5;
    // ColorBits and BytesPerPixel come from the input and may disagree. The larger row is used: 10
    // pixels at 4 bits pack into 5 bytes, but at one byte each need 10.
    const int packedRow = (image.Width * image.Format.ColorBits + 7) / 8;
    const int pixelRow = image.Width * image.Format.BytesPerPixel;
    image.Pitch = packedRow > pixelRow ? packedRow : pixelRow;
    const int bytes = CalcBaseImageDataSize(&image);
    if (bytes < 0 || bytes > (1 << 20)) return 0;
    image.Pixels = AllocTaggedZeroed(static_cast<size_t>(bytes), "fuzz", __LINE__);
    // Input shorter than the image leaves the rest at zero, so each run reads defined bytes.
    std::memcpy(image.Pixels, data, size < static_cast<size_t>(bytes) ? size : static_cast<size_t>(bytes));
    if (image.Format.Type == BASEIMAGE_TYPE_PLAIN) image.MipCount = 0, image.ImageCount = 0;

    BASEIMAGE argb{};
    CreateARGB8BaseImage(image.Width, image.Height, &argb);
    std::memset(argb.Pixels, 0x5A, static_cast<size_t>(argb.Pitch) * argb.Height);
    const Platform::RECT whole{0, 0, image.Width, image.Height};
    // For width 1 this still covers one column, since 1 / 2 is 0.
    const Platform::RECT half{image.Width / 2, 0, image.Width, image.Height};

    if (image.Format.Type == BASEIMAGE_TYPE_PLAIN) {
        // Option bit 0 makes the image its own alpha source as well.
        ConvertPixelsBetweenFormats(argb.Pixels, argb.Pitch, &argb.Format, image.Pixels, image.Pitch, &image.Format,
                                    (options & 1) ? image.Pixels : nullptr, image.Pitch, &image.Format, 0, 0, &whole,
                                    (options >> 1) & 1, (options >> 2) & 1, 0xFF00FF, (options >> 3) % 3,
                                    (options >> 5) & 1, (options >> 6) & 1, (options >> 7) & 1, 1);
        ConvertPixelsBetweenFormats(image.Pixels, image.Pitch, &image.Format, argb.Pixels, argb.Pitch, &argb.Format,
                                    nullptr, 0, nullptr, 0, 0, &half, options & 1, (options >> 1) & 1, 0x123456,
                                    (options >> 2) % 3, 0, 0, 0, 0);
        std::vector<uint8_t> halfSize(static_cast<size_t>(image.Width) * 4 * image.Height);
        // Sizes are rounded down to even numbers, except that 1 stays 1, as clearing its low bit
        // would leave 0.
        DownscaleImageByHalf(&image.Format, halfSize.data(), image.Width * 4, image.Pixels, image.Pitch, 0, 0, 0, 0,
                             image.Width == 1 ? 1 : image.Width & ~1, image.Height == 1 ? 1 : image.Height & ~1);
        if (image.Format.BytesPerPixel >= 2 && image.Format.BytesPerPixel <= 4)
            GetBaseImagePixelARGB(&image, image.Width - 1, image.Height - 1);
    }
    int r, g, b, a;
    for (int y = 0; y < image.Height; ++y) {
        for (int x = 0; x < image.Width; ++x) {
            GetBaseImagePixelChannels(&image, x, y, &r, &g, &b, &a);
            PutImagePixel(&image, x, y, r, g, b, a);
        }
    }
    SplitColorByFormat(&image.Format, 0xFFFFFFFF, &r, &g, &b, &a);
    PackColorByFormat(&image.Format, 255, 128, 1, 77);
    // Comes after the pixel loop, so that loop still meets compressed blocks.
    DecodeCompressedBaseImage(&image, 1);
    FlipBaseImageVertically(&image);
    MirrorBaseImageHorizontally(&image);
    // The -1 coordinates lie outside the images, so the clipping is exercised.
    BlitBaseImageRect(-1, 1, image.Width, image.Height, 1, -1, &image, &argb);
    BitmapInfo256 bi;
    void* dib = nullptr;
    // There is a DIB block to free only when the call returns 1.
    if (BaseImageToDibData(&image, &bi.info, &dib, options & 1, (options >> 1) & 1) == 1) FreeTagged(dib);
    PremultiplyBaseImageAlpha(&image);

    FreeImageBuffer(&argb);
    FreeImageBuffer(&image);
    return 0;
}
