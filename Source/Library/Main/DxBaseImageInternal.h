// Helpers shared by the base-image sources: unaligned little-endian pixel
// access and format tests. Not part of the library's interface.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxIntRange.h"

namespace VoDov {

inline uint16_t LoadU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t LoadU24(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
}
inline uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline float LoadF32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void StoreU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void StoreU24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}
inline void StoreU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void StoreF32(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

// Shifts by counts taken from a format record: records read from image files
// may hold any count, and anything from 32 on shifts everything out.
inline uint32_t ShiftLeft(uint32_t v, int n) { return n >= 32 ? 0 : v << n; }
inline uint32_t ShiftRight(uint32_t v, int n) { return n >= 32 ? 0 : v >> n; }

inline uint32_t PaletteEntryValue(const ColorPaletteEntry& e) {
    return static_cast<uint32_t>(e.Blue) | (static_cast<uint32_t>(e.Green) << 8) |
           (static_cast<uint32_t>(e.Red) << 16) | (static_cast<uint32_t>(e.Alpha) << 24);
}

// Truncation toward zero that saturates instead of overflowing; NaN gives 0.
inline int SaturatingTruncate(float v) { return HeldTrunc(v); }

// The palette index nearest to a colour; the lowest index wins a tie.
int NearestPaletteIndex(const ColorPaletteEntry* palette, int r, int g, int b);

// Bytes of a stored pixel area: every level and face as the image readers
// store them. -1 for an unknown type.
int64_t CalcStoredImageSize(const ColorFormatRecord& format, int width, int height, int pitch, int mipCount,
                            int imageCount);

// Packed format with these masks and depth (no per-channel layout).
inline bool IsPackedFormat(const ColorFormatRecord& f, int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return f.ChannelCount == 0 && f.ColorBits == bits && f.RedMask == r && f.GreenMask == g && f.BlueMask == b &&
           f.AlphaMask == a;
}

inline bool IsExactARGB8(const ColorFormatRecord& f) {
    return f.Type == BASEIMAGE_TYPE_PLAIN && f.ColorBits == 32 && f.BytesPerPixel == 4 && f.IsFloat == 0 &&
           f.UnusedMask == 0 && f.AlphaMask == 0xFF000000u && f.RedMask == 0x00FF0000u &&
           f.GreenMask == 0x0000FF00u && f.BlueMask == 0x000000FFu;
}

}  // namespace VoDov
