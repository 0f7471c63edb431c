// Character-code formats and conversion.
// Minimal stand-in until the full character-code area lands.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VoDov {

// The current formats of narrow and wide strings.
int32_t GetNarrowCharCodeFormat();
int32_t GetWideCharCodeFormat();

// Converts text between formats; returns the bytes of the result with its
// terminator. sourceUnits < 0 means up to the terminator. A null destination
// only measures; a destination too small to hold the terminator gives 0.
int32_t ConvertString(const void* source, int32_t sourceUnits, int32_t sourceFormat, void* destination,
                      size_t destinationBytes, int32_t destinationFormat);

}  // namespace VoDov
