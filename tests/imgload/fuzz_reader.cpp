// Fuzz target of one image reader (chosen by IMGLOAD_READER at build time) or,
// without it, of the whole load through the reader chain and the options.
#include <cstddef>
#include <cstdint>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Platform/Gdi.h"

using namespace VoDov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (StartBaseImageSystem(), SetImageLoadMaxPixelBytes(4u << 20), true);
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
    ImageLoadParams params;
    InitLoadImageParams(&params, 0);
    params.PremultiplyOnLoad = 1;
    for (int mirror = 0; mirror <= 1; ++mirror) {
        BASEIMAGE image{};
        if (LoadBaseImageFromSource(&params, nullptr, data, size, 1, 0, mirror, 0, &image, nullptr, nullptr) == 0)
            FreeImageBuffer(&image);
    }
    Platform::BITMAPINFO* info = nullptr;
    void* pixels = nullptr;
    BASEIMAGE unused{};
    if (LoadBaseImageFromSource(&params, nullptr, data, size, 1, 1, 0, 1, &unused, &info, &pixels) == 0) {
        Platform::HBITMAP dib = CreateDibFromImageData(info, pixels, 1, nullptr);
        if (dib != nullptr) Platform::DeleteObject(dib);
        FreeTagged(pixels);
        FreeTagged(info);
    }
#endif
    return 0;
}
