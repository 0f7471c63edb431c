// Character-code formats and string conversion.
// Minimal stand-in until the full char lands.
#pragma once

#include <cstdint>

namespace VoDov {

// Converts a zero-terminated text (sourceUnits with bit 31 set: up to the
// terminator) between two CharCodeFormats (932, 936, 949, 950, 1252, 1200,
// 65001). Returns the bytes of the result including its terminator; with a
// null destination only the size is returned.
int ConvertString(const void* source, int sourceUnits, int sourceFormat, void* destination, int destinationBytes,
                  int destinationFormat);

}  // namespace VoDov
