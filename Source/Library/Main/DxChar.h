// Character-code formats and conversion.
// Minimal stand-in until the full character-code area lands.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VoDov {

using CharCodeFormat = int32_t;

// The current formats of narrow and wide strings.
CharCodeFormat GetCharCodeFormat();
CharCodeFormat GetWideCharCodeFormat();

// Converts text between formats; returns the bytes of the result with its
// terminator. sourceUnits < 0 means up to the terminator. A null destination
// only measures; a destination too small to hold the terminator gives 0.
size_t ConvertString(const void* source, int32_t sourceUnits, CharCodeFormat sourceFormat, void* destination,
                     size_t destinationBytes, CharCodeFormat destinationFormat);

}  // namespace VoDov
