// Minimal stand-in until the full character-code area lands: UTF-8 and UTF-16.
#include "Source/Library/Main/DxChar.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace VoDov {
namespace {

std::vector<char32_t> Decode(const void* source, int units, int format) {
    std::vector<char32_t> codes;
    uint32_t limit = units < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(units);
    if (format == CharFormatUtf16Le) {
        const char16_t* s = static_cast<const char16_t*>(source);
        for (uint32_t i = 0; i < limit && s[i] != 0; ++i) {
            char32_t c = s[i];
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < limit && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
                ++i;
            }
            codes.push_back(c);
        }
    } else {
        const unsigned char* s = static_cast<const unsigned char*>(source);
        for (uint32_t i = 0; i < limit && s[i] != 0;) {
            unsigned char b = s[i];
            int len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
            if (len == 0) break;
            char32_t c = len == 1 ? b : b & (0xFF >> (len + 1));
            int k = 1;
            for (; k < len && i + k < limit && (s[i + k] & 0xC0) == 0x80; ++k) c = (c << 6) | (s[i + k] & 0x3F);
            if (k < len) break;
            codes.push_back(c);
            i += len;
        }
    }
    return codes;
}

}  // namespace

CharCodeFormat GetCharCodeFormat() { return CharFormatUtf8; }
CharCodeFormat GetWideCharCodeFormat() { return CharFormatUtf16Le; }

size_t ConvertString(const void* source, int32_t sourceUnits, CharCodeFormat sourceFormat, void* destination,
                     size_t destinationBytes, CharCodeFormat destinationFormat) {
    std::vector<char32_t> codes = Decode(source, sourceUnits, sourceFormat);
    std::vector<unsigned char> out;
    for (char32_t c : codes) {
        if (destinationFormat == CharFormatUtf16Le) {
            auto put = [&out](uint16_t u) { out.push_back(u & 0xFF); out.push_back(u >> 8); };
            if (c >= 0x10000) {
                put(static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
                put(static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            } else {
                put(static_cast<uint16_t>(c));
            }
        } else if (c < 0x80) {
            out.push_back(static_cast<unsigned char>(c));
        } else if (c < 0x800) {
            out.push_back(0xC0 | (c >> 6)); out.push_back(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out.push_back(0xE0 | (c >> 12)); out.push_back(0x80 | ((c >> 6) & 0x3F)); out.push_back(0x80 | (c & 0x3F));
        } else {
            out.push_back(0xF0 | (c >> 18)); out.push_back(0x80 | ((c >> 12) & 0x3F));
            out.push_back(0x80 | ((c >> 6) & 0x3F)); out.push_back(0x80 | (c & 0x3F));
        }
    }
    size_t term = destinationFormat == CharFormatUtf16Le ? 2 : 1;
    size_t need = out.size() + term;
    if (destination == nullptr) return need;
    if (destinationBytes < term) return 0;
    size_t n = out.size();
    if (n + term > destinationBytes) n = (destinationBytes - term) / term * term;
    if (n > 0) std::memcpy(destination, out.data(), n);
    std::memset(static_cast<char*>(destination) + n, 0, term);
    return n + term;
}

}  // namespace VoDov
