// Fuzz target of one image reader (chosen by IMGLOAD_READER at build time) or,
// without it, of the whole load through the reader chain, the options and
// the bridges to DIB sections, with the arguments a caller chooses.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzWantedFormat.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Platform/Gdi.h"

using namespace VoDov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started =
        (SetLogEnabled(0), StartBaseImageSystem(), SetImageLoadMaxPixelBytes(4u << 20), true);
    (void)started;
#ifdef IMGLOAD_READER
    MemoryStreamRecord* memory = CreateMemoryStream(data, static_cast<int32_t>(size));
    if (memory == nullptr) return 0;
    ImageReaderStream stream{*GetMemoryStreamFunctions(), reinterpret_cast<StreamHandle>(memory)};
    for (int headerOnly = 1; headerOnly >= 0; --headerOnly) {
        BASEIMAGE image{};
        stream.Routines.Seek(stream.Handle, 0, 0);
        if (IMGLOAD_READER(&stream, &image, headerOnly) == 0 && !headerOnly) {
            // Plain pixels have an address each; block-compressed ones only
            // the stored bytes, whose first and last must be there.
            if (image.Format.Type == BASEIMAGE_TYPE_PLAIN) {
                GetBaseImagePixelARGB(&image, image.Width - 1, image.Height - 1);
            } else if (const int bytes = CalcBaseImageDataSize(&image); bytes > 0 && image.Pixels != nullptr) {
                const volatile uint8_t* stored = static_cast<const uint8_t*>(image.Pixels);
                (void)(stored[0] + stored[bytes - 1]);
                // Every face's blocks, as the expansion finds them.
                int r = 0;
                GetBaseImagePixelChannels(&image, image.Width - 1, image.Height - 1, &r, nullptr, nullptr, nullptr);
            }
            FreeImageBuffer(&image);
        }
    }
    stream.Routines.Close(stream.Handle);
#else
    // The whole load, with what a caller chooses in the first two bytes:
    //   byte 0, bits 0-2: the wanted format of the DIB bridges
    //           (FuzzWantedFormat.h); bit 3: mirror; bit 4: premultiply on
    //           load off; bit 5: the bitmap's colour table handed over cut
    //           to byte 1's count of entries (0: all 256), in a block that
    //           long;
    //   byte 1: that count, and the palette format's highest index.
    if (size < 2) return 0;
    const uint8_t choice = data[0], count = data[1];
    data += 2, size -= 2;
    const int mirrorDib = (choice >> 3) & 1;
    ImageLoadParams params;
    InitLoadImageParams(&params, 0);
    params.PremultiplyOnLoad = (choice & 0x10) != 0 ? 0 : 1;
    for (int mirror = 0; mirror <= 1; ++mirror) {
        BASEIMAGE image{};
        if (LoadBaseImageFromSource(&params, nullptr, data, size, 1, 0, mirror, 0, &image, nullptr, nullptr) == 0)
            FreeImageBuffer(&image);
    }
    ColorFormatRecord format;
    Platform::BITMAPINFO* info = nullptr;
    void* pixels = nullptr;
    BASEIMAGE unused{};
    if (LoadBaseImageFromSource(&params, nullptr, data, size, 1, 1, 0, 1, &unused, &info, &pixels) == 0) {
        const Platform::BITMAPINFO* given = info;
        std::vector<uint8_t> cut;
        if ((choice & 0x20) != 0 && info->bmiHeader.biBitCount == 8) {
            const uint32_t entries = count == 0 ? 256 : count;
            cut.assign(40 + size_t{entries} * 4, 0);
            std::memcpy(cut.data(), info, cut.size());
            reinterpret_cast<Platform::BITMAPINFO*>(cut.data())->bmiHeader.biClrUsed = entries;
            given = reinterpret_cast<const Platform::BITMAPINFO*>(cut.data());
        }
        Platform::HBITMAP dib =
            CreateDibFromImageData(given, pixels, mirrorDib, FuzzWantedFormat(choice, count, &format));
        if (dib != nullptr) Platform::DeleteObject(dib);
        BASEIMAGE converted{};
        if (ConvertDibToRgb24BaseImage(given, pixels, &converted, 1) == 1) FreeImageBuffer(&converted);
        FreeTagged(pixels);
        FreeTagged(info);
    }
    // The public road from image bytes to a section.
    Platform::HBITMAP dib = LoadDibFromImage(nullptr, data, size, 1, mirrorDib, FuzzWantedFormat(choice, count, &format));
    if (dib != nullptr) Platform::DeleteObject(dib);
#endif
    return 0;
}
