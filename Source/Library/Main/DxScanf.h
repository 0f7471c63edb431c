// The library's own scanf-style reader over texts of any CharCodeFormat. Its
// rules are its own: no plus sign, no "0x" skipping for x, a literal mismatch
// is passed over rather than ending the scan.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace VoDov {

// Reads values from inputText under formatText (both in format). c and s write
// in narrowFormat when wideFlag is 0 and in wideFormat when it is 1, C and S in
// the other one; a scan set writes in format. Returns the values assigned.
int32_t CharCodeVSScanf(int32_t format, int32_t wideFlag, int32_t narrowFormat, int32_t wideFormat,
                        const void* inputText, const void* formatText, va_list arguments);
int32_t CharCodeSScanf(int32_t format, int32_t wideFlag, int32_t narrowFormat, int32_t wideFormat,
                       const void* inputText, const void* formatText, ...);

}  // namespace VoDov
