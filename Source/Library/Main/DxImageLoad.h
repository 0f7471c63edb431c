// Image loading: the whole source read into memory, the chain of image readers,
// the load options (mirror, colour key or premultiply, bitmap output), the
// image-and-alpha pair load and the bridges to DIB sections. Also the readers
// and writers of image files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxFile.h"

namespace Platform {
struct BITMAPINFO;
struct GdiObject;
using HBITMAP = GdiObject*;
}

namespace VoDov {

// The stream a reader reads: the six routines and the handle.
struct ImageReaderStream {
    StreamRoutines Routines;
    StreamHandle Handle;
};

using RegisteredImageReader = int (*)(ImageReaderStream* stream, BASEIMAGE* image);
using ImageReader = int (*)(ImageReaderStream* stream, BASEIMAGE* image, int headerOnly);

inline constexpr int IMAGE_LOAD_REGISTERED_READER_MAX = 10;

struct ImageLoadParams {
    RegisteredImageReader RegisteredReaders[IMAGE_LOAD_REGISTERED_READER_MAX];
    int32_t RegisteredReaderCount;
    int32_t HeaderOnly;
    FileAccessRoutines FileRoutines;
    StreamRoutines FileStreamRoutines;
    StreamRoutines MemoryStreamRoutines;
    int32_t PremultiplyOnLoad;
    int32_t TransColorFlag;
    uint32_t TransColor;  // 0x00RRGGBB
};

// Library-wide load settings read when a parameter block is filled.
int SetImageLoadPremultiply(int flag);
int SetImageLoadTransColor(int flag, uint32_t colour);
// The colour alone, the flag kept: the graphics core's transparent colour is
// the one loads key out, and it hands every change of it here.
int SetImageLoadTransColorValue(uint32_t colour);
// The largest pixel area (bytes) a reader will allocate; default 256 MiB
// (8192 x 8192 pixels of 32 bits).
int SetImageLoadMaxPixelBytes(uint64_t bytes);
uint64_t GetImageLoadMaxPixelBytes();
// The widest and tallest image a reader will allocate, in pixels; default
// 16384 (a few header bytes cannot claim more than a picture needs).
int SetImageLoadMaxPixelSide(int64_t pixels);
int64_t GetImageLoadMaxPixelSide();

// Copies the library's registry of extra image readers (nothing registers
// one, so the list is empty) and its count into the block, then the count and
// the header-only flag into the two words after the list.
void InitImageLoadReaderList(ImageLoadParams* params, int headerOnly);
void InitLoadImageParams(ImageLoadParams* params, int headerOnly);
int RunImageReaders(const ImageLoadParams* params, ImageReaderStream* stream, BASEIMAGE* image);
int LoadBaseImageFromSource(const ImageLoadParams* params, const char16_t* path, const void* memoryImage,
                            size_t memorySize, int fromMemory, int bitmapOutput, int mirror, int noColourKey,
                            BASEIMAGE* destination, Platform::BITMAPINFO** outBitmapInfo, void** outBitmapPixels);
int LoadBaseImageWithDefaults(const char16_t* path, const void* memoryImage, size_t memorySize, int fromMemory,
                              int bitmapOutput, int mirror, int noColourKey, BASEIMAGE* destination,
                              Platform::BITMAPINFO** outBitmapInfo, void** outBitmapPixels);
int LoadImagesWithAlphaToBaseImages(const ImageLoadParams* params, const char16_t* path, const void* memoryImage,
                                    size_t memorySize, int fromMemory, const void* alphaMemoryImage,
                                    size_t alphaMemorySize, int alphaSource, BASEIMAGE* destination,
                                    BASEIMAGE* alphaDestination, int mirror, int noColourKey);
Platform::HBITMAP LoadDibFromImage(const char16_t* path, const void* memoryImage, size_t memorySize, int fromMemory,
                                   int mirror, ColorFormatRecord* wantedFormat);
Platform::HBITMAP LoadDibFromImageFile(const char16_t* path, int mirror, ColorFormatRecord* wantedFormat);
// The DIB bridges take a caller's bitmap block, which carries no length of
// its own: a header of biSize bytes (40 to 124; any other size is refused),
// then for bit-field pixels the three masks 40 bytes in, and for 1-, 4- and
// 8-bit pixels the colour table, which follows the header of biSize bytes
// (not 40) and holds biClrUsed entries, or all the bit count can index when
// that is 0. Of the table no entry past the highest index the pixels hold is
// read, so a block must hold at least those.
Platform::HBITMAP CreateDibFromImageData(const Platform::BITMAPINFO* bitmapInfo, const void* pixels, int mirror,
                                         ColorFormatRecord* wantedFormat);
int ConvertDibToRgb24BaseImage(const Platform::BITMAPINFO* bitmapInfo, const void* pixels, BASEIMAGE* image,
                               int copyPixels);

// ---- Built-in readers (0: read, -1: not this format or broken).
int ReadBmpImage(ImageReaderStream* stream, BASEIMAGE* image, int headerOnly);
int ReadTgaImage(ImageReaderStream* stream, BASEIMAGE* image, int headerOnly);
int ReadDdsImage(ImageReaderStream* stream, BASEIMAGE* image, int headerOnly);
int ReadBgraRawImage(ImageReaderStream* stream, BASEIMAGE* image, int headerOnly);
int ReadDbimImage(ImageReaderStream* stream, BASEIMAGE* image, int headerOnly);
int ReadJpegImage(ImageReaderStream* stream, BASEIMAGE* image, int headerOnly);
int ImgLoad_Jpeg(ImageReaderStream* stream, BASEIMAGE* image, int headerOnly, int exifRequest, void* exifBuffer,
                 int exifBufferSize);
int ImgLoad_Png(ImageReaderStream* stream, BASEIMAGE* image, int headerOnly);
int ImgLoad_Tiff(ImageReaderStream* stream, BASEIMAGE* image, int headerOnly);

// ---- Writers (0 or -1).
int ImgSave_Jpeg(const char16_t* widePath, const char* narrowPath, BASEIMAGE* image, int quality, int reserved);
int ImgSave_Png(const char16_t* widePath, const char* narrowPath, BASEIMAGE* image, int compressionLevel);
int WriteBmpFromBaseImage(const char16_t* path, BASEIMAGE* image);
int WriteDdsFromBaseImage(const char16_t* path, BASEIMAGE* images, int isCubeMap, int levelCount);
int WriteJpegFromBaseImage(const char16_t* path, BASEIMAGE* image, int quality, int reserved);
int WritePngFromBaseImage(const char16_t* path, BASEIMAGE* image, int compressionLevel);

}  // namespace VoDov
