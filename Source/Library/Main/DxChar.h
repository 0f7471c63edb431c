// Character-code formats and conversion.
// Minimal stand-in until the full character-code area lands.
#pragma once

namespace VoDov {

inline constexpr int CHARCODEFORMAT_UTF16LE = 1200;
inline constexpr int CHARCODEFORMAT_UTF8 = 65001;

// The current narrow and wide formats.
int GetCharCodeFormat();
int GetWideCharCodeFormat();

// Converts a zero-terminated text (or sourceUnits units of it) between two
// formats; returns the bytes of the result with its terminator, 0 when the
// destination cannot hold the terminator; a null destination measures.
int ConvertString(const void* source, int sourceUnits, int sourceFormat, void* destination, int destinationBytes,
                  int destinationFormat);

}  // namespace VoDov
