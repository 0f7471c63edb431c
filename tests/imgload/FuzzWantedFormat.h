// The wanted formats a caller may hand to the bridges to DIB sections, by a
// fuzz input's choice: 0 none, 1 R5G6B5, 2 XRGB8, 3 RGB24, 4 an 8-bit palette
// whose entries go up to `highest`, 5 grey, 6 the 3-3-2 ramp with alpha,
// 7 ARGB8.
#pragma once

#include <cstdint>

#include "Source/Library/Main/DxBaseImage.h"

inline VoDov::ColorFormatRecord* FuzzWantedFormat(int code, uint8_t highest, VoDov::ColorFormatRecord* f) {
    *f = VoDov::ColorFormatRecord{};
    switch (code & 7) {
        case 1: VoDov::InitColorFormatRGB565(f); break;
        case 2: VoDov::InitColorFormatXRGB8(f); break;
        case 3: VoDov::InitColorFormatRGB24(f); break;
        case 4:
            VoDov::InitColorFormatPalette8Xrgb(f);
            f->HighestPaletteIndex = highest;
            for (int i = 0; i < 256; ++i)
                f->Palette[i] = VoDov::ColorPaletteEntry{static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13),
                                                         static_cast<uint8_t>(i * 29), 0};
            break;
        case 5: VoDov::InitColorFormatGray8(f); break;
        case 6: VoDov::InitColorFormatPalette8(f, 1); break;
        case 7: VoDov::InitColorFormatARGB8(f); break;
        default: return nullptr;
    }
    return f;
}
