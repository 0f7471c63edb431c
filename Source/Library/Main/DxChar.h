// Character-code formats and conversion.
// Minimal stand-in until the full character area lands.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VoDov {

using CharCodeFormat = int32_t;
inline constexpr CharCodeFormat CharFormatUtf16Le = 1200;

CharCodeFormat GetWideCharCodeFormat();
size_t ConvertString(const void* source, int32_t sourceUnits, CharCodeFormat sourceFormat, void* destination,
                     size_t destinationBytes, CharCodeFormat destinationFormat);

}  // namespace VoDov
