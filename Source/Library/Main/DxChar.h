// Character-code formats and conversion.
// Minimal stand-in until the full character-code area lands.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VoDov {

using CharCodeFormat = int32_t;
inline constexpr CharCodeFormat CharFormatUtf16Le = 1200;
inline constexpr CharCodeFormat CharFormatUtf8 = 65001;

// The current narrow and wide formats.
CharCodeFormat GetCharCodeFormat();
CharCodeFormat GetWideCharCodeFormat();

// Converts a zero-terminated text (or sourceUnits units of it) between two
// formats; returns the bytes of the result with its terminator, 0 when the
// destination cannot hold the terminator; a null destination measures.
size_t ConvertString(const void* source, int32_t sourceUnits, CharCodeFormat sourceFormat, void* destination,
                     size_t destinationBytes, CharCodeFormat destinationFormat);

}  // namespace VoDov
