// The library log.
// Minimal stand-in until the full log area lands.
#pragma once

namespace VoDov {

int LogWideText(const char16_t* text);
int LogFormatWide(const char16_t* format, ...);

}  // namespace VoDov
