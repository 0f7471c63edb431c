// Minimal stand-in until the full character area lands: UTF-16 only.
#include "Source/Library/Main/DxChar.h"

#include <cstring>

namespace VoDov {

CharCodeFormat GetWideCharCodeFormat() { return CharFormatUtf16Le; }

size_t ConvertString(const void* source, int32_t sourceUnits, CharCodeFormat sourceFormat, void* destination,
                     size_t destinationBytes, CharCodeFormat destinationFormat) {
    if (sourceFormat != CharFormatUtf16Le || destinationFormat != CharFormatUtf16Le) return 0;
    const auto* text = static_cast<const char16_t*>(source);
    size_t units = 0;
    while ((sourceUnits < 0 || units < static_cast<size_t>(sourceUnits)) && text[units] != 0) ++units;
    if (destination == nullptr) return (units + 1) * 2;
    if (destinationBytes < 2) return 0;
    if ((units + 1) * 2 > destinationBytes) units = destinationBytes / 2 - 1;
    auto* out = static_cast<char16_t*>(destination);
    std::memcpy(out, text, units * 2);
    out[units] = 0;
    return (units + 1) * 2;
}

}  // namespace VoDov
