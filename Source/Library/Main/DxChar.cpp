// Minimal stand-in until the full character-code area lands: UTF-16LE (1200),
// UTF-8 (65001) and one-byte formats (bytes above 0x7F pass only in 32765).
#include "Source/Library/Main/DxChar.h"

#include <cstring>

namespace VoDov {

CharCodeFormat GetCharCodeFormat() { return 65001; }
CharCodeFormat GetWideCharCodeFormat() { return 1200; }

namespace {

// Reads one character; returns its code and advances units (code 0 ends).
uint32_t ReadChar(const uint8_t* s, size_t& at, int32_t format) {
    if (format == 1200) {
        uint16_t u;
        std::memcpy(&u, s + at * 2, 2);
        ++at;
        if (u >= 0xD800 && u < 0xDC00) {
            uint16_t v;
            std::memcpy(&v, s + at * 2, 2);
            if (v >= 0xDC00 && v < 0xE000) {
                ++at;
                return 0x10000 + ((u - 0xD800u) << 10) + (v - 0xDC00u);
            }
        }
        return u;
    }
    const uint8_t b = s[at++];
    if (format == 65001 && b >= 0xC0) {
        const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        uint32_t code = b & (0x3F >> extra);
        for (int i = 0; i < extra && (s[at] & 0xC0) == 0x80; ++i) code = (code << 6) | (s[at++] & 0x3F);
        return code;
    }
    if (b >= 0x80 && format != 32765) return '?';
    return b;
}

// Encodes one character; returns its byte count.
size_t EncodeChar(uint32_t code, int32_t format, uint8_t* out) {
    if (format == 1200) {
        if (code >= 0x10000) {
            const uint16_t pair[2] = {static_cast<uint16_t>(0xD800 + ((code - 0x10000) >> 10)),
                                      static_cast<uint16_t>(0xDC00 + ((code - 0x10000) & 0x3FF))};
            std::memcpy(out, pair, 4);
            return 4;
        }
        const uint16_t u = static_cast<uint16_t>(code);
        std::memcpy(out, &u, 2);
        return 2;
    }
    if (format == 65001 && code >= 0x80) {
        const size_t n = code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        for (size_t i = n - 1; i > 0; --i, code >>= 6) out[i] = static_cast<uint8_t>(0x80 | (code & 0x3F));
        out[0] = static_cast<uint8_t>((n == 2 ? 0xC0 : n == 3 ? 0xE0 : 0xF0) | code);
        return n;
    }
    out[0] = static_cast<uint8_t>(code >= 0x100 || (code >= 0x80 && format != 32765) ? '?' : code);
    return 1;
}

}  // namespace

size_t ConvertString(const void* source, int32_t sourceUnits, CharCodeFormat sourceFormat, void* destination,
                     size_t destinationBytes, CharCodeFormat destinationFormat) {
    const auto* s = static_cast<const uint8_t*>(source);
    auto* d = static_cast<uint8_t*>(destination);
    const size_t terminator = destinationFormat == 1200 ? 2 : 1;
    if (d != nullptr && destinationBytes < terminator) return 0;
    size_t at = 0, written = 0;
    const size_t limit = sourceUnits < 0 ? SIZE_MAX : static_cast<size_t>(sourceUnits);
    while (at < limit) {
        const uint32_t code = ReadChar(s, at, sourceFormat);
        if (code == 0) break;
        uint8_t encoded[4];
        const size_t n = EncodeChar(code, destinationFormat, encoded);
        if (d != nullptr) {
            if (written + n + terminator > destinationBytes) break;
            std::memcpy(d + written, encoded, n);
        }
        written += n;
    }
    if (d != nullptr) std::memset(d + written, 0, terminator);
    return written + terminator;
}

}  // namespace VoDov
