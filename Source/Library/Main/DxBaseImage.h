// Base images: pictures in processor memory with the record of their pixel
// layout, the conversion between layouts, block-compressed images, editing and
// whole-image transforms.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Source/Platform/Base.h"

namespace Platform {
struct BITMAPINFO;
}

namespace VoDov {

// Kinds of pixel area (`ColorFormatRecord::Type`).
enum BaseImageTypeCode : uint8_t {
    BASEIMAGE_TYPE_PLAIN = 0,
    BASEIMAGE_TYPE_DXT1 = 1,  // 8-byte blocks of 4 x 4 pixels
    BASEIMAGE_TYPE_DXT2 = 2,  // 16-byte blocks from here on
    BASEIMAGE_TYPE_DXT3 = 3,
    BASEIMAGE_TYPE_DXT4 = 4,
    BASEIMAGE_TYPE_DXT5 = 5,
    BASEIMAGE_TYPE_BC7 = 6,       // DX10 format 98
    BASEIMAGE_TYPE_BC7_SRGB = 7,  // DX10 format 99
};

// One palette entry, bytes in the order blue, green, red, fourth byte (alpha
// when the format has alpha).
struct ColorPaletteEntry {
    uint8_t Blue;
    uint8_t Green;
    uint8_t Red;
    uint8_t Alpha;
};

// How the bits of one pixel map to channels. One-byte fields first, then the
// four-byte fields, no padding: image dumps store the record byte for byte.
struct ColorFormatRecord {
    uint8_t Type;           // BaseImageTypeCode
    uint8_t ChannelCount;   // per-channel formats: 1 to 4; packed: 0
    uint8_t ChannelBits;    // per-channel formats: 8, 16 or 32; packed: 0
    uint8_t IsFloat;        // 1: float channels (16 bits: half floats)
    uint8_t BytesPerPixel;
    uint8_t ColorBits;      // packed pixels: 4, 8, 16, 24 or 32; per-channel: 0
    uint8_t UnusedShift;
    uint8_t UnusedBits;
    uint8_t RedBits;
    uint8_t GreenBits;
    uint8_t BlueBits;
    uint8_t AlphaBits;
    uint8_t RedShift;
    uint8_t GreenShift;
    uint8_t BlueShift;
    uint8_t AlphaShift;
    uint32_t RedMask;
    uint32_t GreenMask;
    uint32_t BlueMask;
    uint32_t AlphaMask;
    uint32_t UnusedMask;
    int32_t HighestPaletteIndex;
    ColorPaletteEntry Palette[256];
};

static_assert(sizeof(ColorPaletteEntry) == 4);
static_assert(offsetof(ColorFormatRecord, AlphaShift) == 15);
static_assert(offsetof(ColorFormatRecord, RedMask) == 16);
static_assert(offsetof(ColorFormatRecord, UnusedMask) == 32);
static_assert(offsetof(ColorFormatRecord, HighestPaletteIndex) == 36);
static_assert(offsetof(ColorFormatRecord, Palette) == 40);
static_assert(sizeof(ColorFormatRecord) == 40 + 1024);

// A rectangle of pixel rows, top row first, `Pitch` bytes apart.
struct BASEIMAGE {
    ColorFormatRecord Format;
    int32_t Width;
    int32_t Height;
    int32_t Pitch;
    void* Pixels;        // owned by the image unless it is a sub-view
    int32_t MipCount;    // 0 and 1 both mean one level
    int32_t ImageCount;  // 0: one image; 6: a cube map
};

// ---- Lookup tables, built by StartBaseImageSystem and read-only afterwards.

// Indexed -512 to 767: the index clamped to 0..255.
extern uint8_t* const ClampByteTable;

// Video-range BT.601 factors scaled by 16384, indexed by the 8-bit sample.
struct YuvToRgbTableSet {
    int32_t RedFromV[256];
    int32_t GreenFromU[256];
    int32_t GreenFromV[256];
    int32_t BlueFromU[256];
    int32_t Luma[256];
};
extern YuvToRgbTableSet YuvToRgbTables;

// [a][b] = a x b / 255.
extern uint8_t ProductTable[256][256];
// [a][b] = min(255, 255 x a / b); 0 for b = 0.
extern uint8_t QuotientTable[256][256];

// ---- Formats

int InitColorFormat(ColorFormatRecord* format, int colorBits, uint32_t redMask, uint32_t greenMask,
                    uint32_t blueMask, uint32_t alphaMask, int channelCount, int channelBits, int isFloat);
int InitColorFormatARGB8(ColorFormatRecord* format);
int InitColorFormatXRGB8(ColorFormatRecord* format);
int InitColorFormatRGB24(ColorFormatRecord* format);
int InitColorFormatRGB565(ColorFormatRecord* format);
int InitColorFormatXRGB1555(ColorFormatRecord* format);
int InitColorFormatPalette8(ColorFormatRecord* format, int alphaFlag);
int InitColorFormatPalette8Xrgb(ColorFormatRecord* format);
int InitColorFormatGray8(ColorFormatRecord* format);
int UpdateColorFormatUnusedMask(ColorFormatRecord* format);

// ---- Images

int CreateARGB8BaseImage(int width, int height, BASEIMAGE* image);
int CreateXRGB8BaseImage(int width, int height, BASEIMAGE* image);
int CreateRgb24BaseImage(int width, int height, BASEIMAGE* image);
int CreateFloatRgbaBaseImage(int width, int height, BASEIMAGE* image);
int CreatePalette8BaseImage(int width, int height, BASEIMAGE* image, int alphaFlag);
int CreateBaseImageWithColorFormat(int width, int height, const ColorFormatRecord* format, BASEIMAGE* image);
int FreeImageBuffer(BASEIMAGE* image);
int MakeBaseImageSubView(const BASEIMAGE* source, int x1, int y1, int x2, int y2, BASEIMAGE* view);
int CalcBaseImageDataSize(const BASEIMAGE* image);
// Copies the image's CalcBaseImageDataSize bytes, laid out with its pitch, to
// `out`; of a view into a larger image only the view's own rows are read.
// 0 / -1 (no size).
int CopyBaseImagePixels(const BASEIMAGE* image, void* out);
int GetHighestUsedPaletteIndex(const BASEIMAGE* image);

// ---- Colours

uint32_t PackColorByFormat(const ColorFormatRecord* format, int r, int g, int b, int a);
int SplitColorByFormat(const ColorFormatRecord* format, uint32_t value, int* r, int* g, int* b, int* a);
uint32_t PackArgbBytes(int r, int g, int b, int a);
float* MakeFloatColor4(float* out, float r, float g, float b, float a);
uint32_t MakeScreenColorValue(int r, int g, int b);
int SplitScreenColorValue(uint32_t value, int* r, int* g, int* b);

// ---- Pixels

uint32_t GetBaseImagePixelARGB(const BASEIMAGE* image, int x, int y);
int GetBaseImagePixelChannels(BASEIMAGE* image, int x, int y, int* r, int* g, int* b, int* a);
int PutImagePixel(BASEIMAGE* image, int x, int y, int r, int g, int b, int a);
float HalfToFloat(uint16_t half);
uint16_t FloatToHalf(float value);

// ---- Unit

int StartBaseImageSystem();
int EndBaseImageSystem();

// The alpha image's file name: "_a" before the extension of the file name.
int MakeAlphaImageFileName(const char16_t* path, char16_t* out, int outBytes);

// ---- Block-compressed images

int DecodeCompressedBaseImage(BASEIMAGE* image, int freeOldPixels);

// ---- Pixel-format conversion

// Copies srcRect of the source to (dstX, dstY) of the destination. Does no
// clipping: the rectangle and the position lie inside both areas.
int ConvertPixelsBetweenFormats(void* dstPixels, int dstPitch, const ColorFormatRecord* dstFormat,
                                const void* srcPixels, int srcPitch, const ColorFormatRecord* srcFormat,
                                const void* alphaPixels, int alphaPitch, const ColorFormatRecord* alphaFormat,
                                int dstX, int dstY, const Platform::RECT* srcRect, int mirror, int keyToAlpha,
                                uint32_t keyColour, int ditherMode, int clearColour, int redAsAlpha, int skipKeyed,
                                int remapPalette);

// ---- Editing

int BlitWholeBaseImage(int dstX, int dstY, BASEIMAGE* source, BASEIMAGE* destination);
int BlitBaseImageRect(int srcX, int srcY, int width, int height, int dstX, int dstY, BASEIMAGE* source,
                      BASEIMAGE* destination);
int ClearBaseImageArea(BASEIMAGE* image, int x, int y, int width, int height);
int FillBaseImageArea(BASEIMAGE* image, int x, int y, int width, int height, int r, int g, int b, int a);
int FillImageSolid(BASEIMAGE* image, int r, int g, int b, int a);
int DrawCircleIntoBaseImage(BASEIMAGE* image, int centreX, int centreY, int radius, int r, int g, int b, int a,
                            int filled);

// ---- Whole-image transforms

int PremultiplyBaseImageAlpha(BASEIMAGE* image);
int DownscaleImageByHalf(const ColorFormatRecord* format, void* dstPixels, int dstPitch, const void* srcPixels,
                         int srcPitch, int dstX, int dstY, int srcX, int srcY, int width, int height);
int FlipBaseImageVertically(BASEIMAGE* image);
int MirrorBaseImageHorizontally(BASEIMAGE* image);
// bitmapInfo needs room for 256 palette entries behind its header.
int BaseImageToDibData(BASEIMAGE* image, Platform::BITMAPINFO* bitmapInfo, void** outPixels, int forceCopy,
                       int forceRgb24);

}  // namespace VoDov
