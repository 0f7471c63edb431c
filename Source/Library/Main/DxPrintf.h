// Formatted output.
// Minimal stand-in until the full formatter lands.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "Source/Platform/Base.h"

namespace VoDov {

// Formats into a buffer of bufferUnits code units of outputFormat; returns the
// units written without the terminator (0 when not even that fits).
int32_t CharCodeFormatString(int32_t outputFormat, int32_t wideFlag, int32_t narrowFormat, int32_t wideFormat,
                             void* buffer, size_t bufferUnits, const void* formatText, va_list arguments);
int32_t CharCodeSNPrintf(int32_t outputFormat, int32_t wideFlag, int32_t narrowFormat, int32_t wideFormat,
                         void* buffer, size_t bufferUnits, const void* formatText, ...);
// The same in the current wide format.
int32_t FormatWideTextV(Platform::WCHAR* buffer, size_t bufferUnits, const Platform::WCHAR* formatText,
                        va_list arguments);

}  // namespace VoDov
