// Software images: the pictures of the software renderer in four fixed pixel
// layouts, and the renderer's global state and lookup tables.
#pragma once

#include <cstdint>

#include "Source/Platform/Base.h"

namespace VoDov {

struct BASEIMAGE;
struct ColorFormatRecord;

inline constexpr uint32_t MEMIMG_MARKER = 0x12345678u;

// Shared, use-counted base of a software image and all its sub-views;
// zero-initialised when allocated.
struct MemImgBase {
    int32_t UseCount;
    int32_t Width;
    int32_t Height;
    int32_t Pitch;       // shared by the pixel area and the premultiplied copy
    int32_t PitchShift;  // n when Pitch is 2^n, the smallest power of two not below the row; else -1
    const ColorFormatRecord* Format;
    int32_t UseTransColor;
    uint32_t TransColor;  // in the image's own pixel format (palette images: an index)
    int32_t ColorType;    // 0 RGB565 family, 1 ARGB family, 2 8-bit single value, 3 16-bit single value
    int32_t UsePalette;
    int32_t PaletteCount;
    int32_t UseAlpha;
    int32_t PremultipliedValid;
    int32_t RunTableValid;
    int32_t PixelsBorrowed;
    void* Palette32;  // 2048-byte palette block (palette images only)
    void* Palette16;  // Palette32 + 1024: second half of the block
    uint8_t* PixelArea;
    uint8_t* PremultipliedArea;
    uint8_t* RunTable;  // (Width + 5) x Height bytes of transparent-run codes
};

// One view onto a MemImgBase.
struct MEMIMG {
    uint32_t Marker;  // MEMIMG_MARKER while set up
    int32_t Width;
    int32_t Height;
    uint8_t* Pixels;
    uint8_t* PremultipliedPixels;
    MemImgBase* Base;
};

// Transparent-run codes: kind in bits 7-6, run length - 1 in bits 5-0.
inline constexpr uint8_t MEMIMG_RUN_TRANSPARENT = 0x00;
inline constexpr uint8_t MEMIMG_RUN_OPAQUE = 0x40;
inline constexpr uint8_t MEMIMG_RUN_TRANSLUCENT = 0x80;
inline constexpr uint8_t MEMIMG_RUN_END = 0xC0;

// ---- Software renderer state (all zero until set)

extern int32_t MemImgScreenColorType;  // colour type of images created with type -1
extern Platform::RECT MemImgClipRect;  // right and bottom exclusive
extern int32_t MemImgBlendMode;
extern int32_t MemImgBlendParam;   // 0-255
extern uint32_t MemImgDrawBright;  // 0x00RRGGBB; 0xFFFFFF is full brightness
extern uint8_t BlendImageTable[256];
// [p][v] = v x p / 255.
extern int32_t ScaleTable[256][256];
// [p][d + 255] = d x p / 255 truncated toward zero, for d in -255..255.
extern int32_t SignedScaleTable[256][512];
// [w][s][d] = (s x w + d x (63 - w)) / 63.
extern uint8_t Mix6Table[64][64][64];

// ---- Operations

int SetUpSoftImage(MEMIMG* image, int width, int height, int pitch, uint32_t transColor, int colorType,
                   int usePalette, int useAlpha, int allocPlanes, void* pixels);
int CreateMemImgOfSize(MEMIMG* image, int width, int height, int colorType);
void FreeSoftImage(MEMIMG* image);
int IsMemImgValid(const MEMIMG* image);
void MakeMemImgSubView(MEMIMG* view, const MEMIMG* source, int x, int y, int width, int height);
const ColorFormatRecord* GetMemImgColorFormat(int colorType, int useAlpha, int usePalette);
// The area (srcX, srcY, width, height) of the image (and of the alpha image)
// to (dstX, dstY) of the software image; -1 when a non-empty area leaves any
// of them, or when the conversion refuses.
int CopyImageToSoftImage(const BASEIMAGE* image, const BASEIMAGE* alphaImage, MEMIMG* softImage, int srcX,
                         int srcY, int width, int height, int dstX, int dstY, int transFlag);
// The source rectangle (null: the whole source) to (dstX, dstY); -1 when it
// is empty or leaves either image, else the conversion's result.
int CopyMemImgRect(MEMIMG* destination, const MEMIMG* source, const Platform::RECT* sourceRect, int dstX,
                   int dstY);
void ClearSoftImage(MEMIMG* image, const Platform::RECT* rect, uint32_t value);
// A new transparent colour (an index for palette images); a run table that
// matched the pixels is built again for it.
void SetMemImgTransColor(MEMIMG* image, uint32_t colour);

int StartMemImgSystem();
void SetMemImgBlendImageParams(int border, int range);
int SetSoftScreenColorType(int type);
int SetMemImgClipRect(const Platform::RECT* rect);
int SetMemImgBlendMode(int mode, int param);
int SetMemImgDrawBright(uint32_t colour);

}  // namespace VoDov
