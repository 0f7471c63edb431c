// The library log.
// Minimal stand-in until the full log area lands.
#pragma once

#include <cstdint>

namespace VoDov {

int32_t LogWideText(const char16_t* text);
// Records the error code (and the text) even with the log off; -1.
int32_t LogErrorTextWide(int32_t errorCode, const char16_t* text);
int32_t LogFormatWide(const char16_t* format, ...);

}  // namespace VoDov
