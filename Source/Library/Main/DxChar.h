// Character-code formats and string conversion.
// Minimal stand-in until the full char lands.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VoDov {

using CharCodeFormat = int32_t;

// Converts a zero-terminated text (sourceUnits with bit 31 set: up to the
// terminator) between two CharCodeFormats (932, 936, 949, 950, 1252, 1200,
// 65001). Returns the bytes of the result including its terminator; with a
// null destination only the size is returned.
size_t ConvertString(const void* source, int32_t sourceUnits, CharCodeFormat sourceFormat, void* destination,
                     size_t destinationBytes, CharCodeFormat destinationFormat);

}  // namespace VoDov
