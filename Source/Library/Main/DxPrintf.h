// The library's own printf-style formatter. It writes into a buffer of any
// CharCodeFormat and reads its format text in that same format; its number
// texts are its own (three-digit exponents, a following 5 never rounds up,
// "1.#INF" and "1.#QNAN"), not the C library's.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "Source/Platform/Base.h"

namespace VoDov {

// Formats into a buffer of bufferUnits code units of outputFormat. wideFlag 0:
// c and s take arguments in narrowFormat, C and S in wideFormat; wideFlag 1 the
// other way round. Returns the units written without the terminator; 0 when
// not even the terminator fits; -1 when the format text cannot be decoded.
int32_t CharCodeFormatString(int32_t outputFormat, int32_t wideFlag, int32_t narrowFormat, int32_t wideFormat,
                             void* buffer, size_t bufferUnits, const void* formatText, va_list arguments);
int32_t CharCodeSNPrintf(int32_t outputFormat, int32_t wideFlag, int32_t narrowFormat, int32_t wideFormat,
                         void* buffer, size_t bufferUnits, const void* formatText, ...);
// Unbounded (0x7FFFFFFF units): the caller's buffer must hold the result.
int32_t CharCodeSPrintf(int32_t outputFormat, int32_t wideFlag, int32_t narrowFormat, int32_t wideFormat,
                        void* buffer, const void* formatText, ...);
int32_t CharCodeVSPrintf(int32_t outputFormat, int32_t wideFlag, int32_t narrowFormat, int32_t wideFormat,
                         void* buffer, const void* formatText, va_list arguments);

// In the current narrow format (wide flag 0) and the current wide format (wide flag 1).
int32_t FormatCharText(char* buffer, size_t bufferUnits, const char* formatText, ...);
int32_t FormatWideText(Platform::WCHAR* buffer, size_t bufferUnits, const Platform::WCHAR* formatText, ...);
int32_t FormatWideTextV(Platform::WCHAR* buffer, size_t bufferUnits, const Platform::WCHAR* formatText,
                        va_list arguments);
int32_t FormatWideTextUnbounded(Platform::WCHAR* buffer, const Platform::WCHAR* formatText, ...);

// Writes the code count times, each only while it and a terminator fit in the
// capacity (bytes); returns the bytes written.
size_t FillCharCode(uint64_t count, uint32_t code, void* buffer, size_t capacity, int32_t format);

}  // namespace VoDov
