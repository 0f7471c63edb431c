// Graphics core of the media library.
// Minimal stand-in until the full graphics core lands.
#pragma once

#include "Source/Platform/Base.h"

namespace VoDov {

// Before the library starts: 1 unless software drawing was requested.
int IsHardwareRendering();
int SetUseHardwareRendering(int flag);
// The configured screen colour depth in bits; 0 reads as 16.
int GetScreenColorBitDepth();
// Raises right to left and bottom to top when inverted, then cuts the
// rectangle to the bounds in place.
int ClipRectByRect(Platform::RECT* rect, const Platform::RECT* bounds);

}  // namespace VoDov
