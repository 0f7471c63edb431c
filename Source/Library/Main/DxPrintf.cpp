// Minimal stand-in until the full formatter lands: the C formatter on narrow
// arguments, UTF-16 formats and results passing through UTF-8.
#include "Source/Library/Main/DxPrintf.h"

#include "Source/Library/Main/DxChar.h"

#include <cstdio>
#include <cstring>

namespace VoDov {

int32_t CharCodeFormatString(int32_t outputFormat, int32_t, int32_t, int32_t, void* buffer, size_t bufferUnits,
                             const void* formatText, va_list arguments) {
    if (bufferUnits == 0) return 0;
    const bool wide = outputFormat == 1200;
    char format[2048];
    if (wide) ConvertString(formatText, -1, 1200, format, sizeof(format), 65001);
    char text[4096];
    int n = std::vsnprintf(text, sizeof(text), wide ? format : static_cast<const char*>(formatText), arguments);
    if (n < 0) n = 0;
    size_t length = static_cast<size_t>(n) < sizeof(text) ? static_cast<size_t>(n) : sizeof(text) - 1;
    if (length > bufferUnits - 1) length = bufferUnits - 1;
    if (wide) {
        text[length] = '\0';
        const size_t bytes = ConvertString(text, -1, 65001, buffer, bufferUnits * 2, 1200);
        return bytes > 2 ? static_cast<int32_t>(bytes / 2 - 1) : 0;
    } else {
        std::memcpy(buffer, text, length);
        static_cast<char*>(buffer)[length] = '\0';
    }
    return static_cast<int32_t>(length);
}

int32_t CharCodeSNPrintf(int32_t outputFormat, int32_t wideFlag, int32_t narrowFormat, int32_t wideFormat,
                         void* buffer, size_t bufferUnits, const void* formatText, ...) {
    va_list arguments;
    va_start(arguments, formatText);
    const int32_t n = CharCodeFormatString(outputFormat, wideFlag, narrowFormat, wideFormat, buffer, bufferUnits,
                                           formatText, arguments);
    va_end(arguments);
    return n;
}

int32_t FormatWideTextV(Platform::WCHAR* buffer, size_t bufferUnits, const Platform::WCHAR* formatText,
                        va_list arguments) {
    return CharCodeFormatString(1200, 1, 65001, 1200, buffer, bufferUnits, formatText, arguments);
}

}  // namespace VoDov
