// UTF-16 to UTF-8 for the platform layer's calls into Linux services, which
// all take UTF-8 (paths, captions, the clipboard, stderr). Internal to
// Source/Platform/.
#pragma once

#include <cstddef>
#include <string>

#include "Source/Platform/Base.h"

namespace Platform {

// The code point at text[i] (a zero-terminated UTF-16 text); i moves past it.
// A surrogate pair joins; a lone surrogate becomes U+FFFD.
inline char32_t NextUtf16Code(const WCHAR* text, size_t& i) {
    char32_t c = text[i++];
    if (c >= 0xD800 && c < 0xDC00 && text[i] >= 0xDC00 && text[i] < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00u);
    } else if (c >= 0xD800 && c < 0xE000) {
        c = 0xFFFD;
    }
    return c;
}

// Writes c (at most U+10FFFF) as 1 to 4 bytes; returns the count.
inline size_t EncodeUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// A whole zero-terminated UTF-16 text (null gives ""), with `map` applied to
// each code point before it is encoded.
template <typename Map>
std::string Utf16ToUtf8(const WCHAR* text, Map map) {
    std::string out;
    if (text == nullptr) return out;
    char bytes[4];
    for (size_t i = 0; text[i] != 0;) out.append(bytes, EncodeUtf8(map(NextUtf16Code(text, i)), bytes));
    return out;
}

inline std::string Utf16ToUtf8(const WCHAR* text) {
    return Utf16ToUtf8(text, [](char32_t c) { return c; });
}

}  // namespace Platform
