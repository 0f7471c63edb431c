// UTF-16 and UTF-8 for the platform layer's calls into Linux services, which
// all take and give UTF-8 (paths, captions, the clipboard, typed text,
// stderr). Internal to Source/Platform/.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Appends one code point (at most U+10FFFF) as one or two UTF-16 units.
inline void AppendUtf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

// UTF-8 of at most `bytes` bytes, ending early at a zero byte, into `out`.
// A malformed sequence (bad lead byte, missing continuation, overlong form,
// surrogate or a value past U+10FFFF) becomes one U+FFFD. The text is cut
// before a code point that would take `out` past `maxUnits` units.
inline void Utf8ToUtf16(const char* text, size_t bytes, std::u16string& out, size_t maxUnits = SIZE_MAX) {
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + bytes;
    while (p < end && *p != 0) {
        char32_t c = *p++;
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0) {
            c = 0xFFFD;
        } else if (extra > 0) {
            c &= 0x3Fu >> extra;
            int i = 0;
            for (; i < extra && p < end && (*p & 0xC0) == 0x80; ++i, ++p) c = (c << 6) | (*p & 0x3F);
            static constexpr char32_t Least[] = {0, 0x80, 0x800, 0x10000};
            if (i < extra || c < Least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        }
        if (out.size() + (c >= 0x10000 ? 2 : 1) > maxUnits) break;
        AppendUtf16(out, c);
    }
}

inline std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    Utf8ToUtf16(text.data(), text.size(), out);
    return out;
}

}  // namespace Platform
