// Localised message texts.
//
// Every text the runtime shows is written in the code as its Japanese source
// text (the key, UTF-8) and passed through GetMessageText, which yields the
// text of the current MessageLanguage: 0 Japanese (the key itself), 1 English.
// Keys match only byte for byte. An absent key, or any other language,
// yields "<ERROR STRING>".
//
// Narrow results live in a ring of 30 strings per thread: a result stays
// intact while the same thread makes 29 more successful lookups; failed
// lookups take no slot. A caller that keeps a result longer copies it.
// Most texts are printf-style formats: format them with FormatMessageText
// (the library's formatter, in UTF-8), never with the C library's printf family, which
// reads "%I64d" differently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "Source/Library/Main/DxPrintf.h"

// The current language's text for a key, UTF-8.
const char* GetMessageText(std::string_view key);
// The same lookup in UTF-16; the text stays valid until the first
// GetMessageTextW call after the language changed.
const char16_t* GetMessageTextW(std::u16string_view key);

// How a row's English text came about.
enum class MessageRowKind : uint8_t {
    Kept,  // came with the row and is used as it stands
    Same,  // the key itself serves in English
    New,   // written for this runtime
};
struct MessageRow {
    MessageRowKind kind;
    std::string_view key;
    std::string_view english;  // the key for Same rows
};
// Every row of the table, in table order.
std::span<const MessageRow> GetMessageRows();

namespace MessageTextDetail {
// Message texts and their "%s" arguments are UTF-8 whatever narrow format
// the library is set to; "%S" arguments are UTF-16.
constexpr int32_t kUtf8 = 65001;
constexpr int32_t kUtf16 = 1200;

// A format whose every field is a plain "%d", with a number for each, filled
// in place: the text the formatter makes of it (message texts are well-formed
// UTF-8, which it passes through unchanged). False, with out unspecified, for
// any other format. Error texts with numbers come many a frame from some
// events; this spares them the formatter's decoding of the whole text.
bool FormatNumbers(const char* format, std::span<const int32_t> values, std::string& out);

// The formatted text, grown until the formatter no longer has to cut it.
template <typename... Args>
std::string Format(const char* format, Args... args) {
    if constexpr (sizeof...(Args) > 0 && (std::is_same_v<Args, int32_t> && ...)) {
        const int32_t values[] = {args...};
        std::string numbers;
        if (FormatNumbers(format, values, numbers)) return numbers;
    }
    std::string out(256, '\0');
    for (;;) {
        const int32_t n =
            VoDov::CharCodeSNPrintf(kUtf8, 0, kUtf8, kUtf16, out.data(), out.size() + 1, format, args...);
        if (n < 0) return format;
        // A result with room to spare was not cut (a cut never splits a character).
        if (static_cast<size_t>(n) + 4 < out.size() || out.size() >= (size_t{1} << 24)) {
            out.resize(static_cast<size_t>(n));
            return out;
        }
        out.resize(out.size() * 4);
    }
}
}  // namespace MessageTextDetail

// The current language's text for `key`, formatted with the arguments of the key.
template <typename... Args>
std::string FormatMessageText(std::string_view key, Args... args) {
    return MessageTextDetail::Format(GetMessageText(key), args...);
}
