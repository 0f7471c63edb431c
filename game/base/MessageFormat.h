// Message texts as the floors below the message table reach them, and the
// formatter every message text goes through.
//
// The message table lives on the texts floor, above this one. Its lookup
// reaches down here through MessageTextHook, which the table sets before
// main runs; the shared services look their texts up with LookUpMessageText
// and FormatLookedUpText, the floors above with GetMessageText and
// FormatMessageText (game/texts/MessageTable.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "Source/Library/Main/DxPrintf.h"

// The current language's text for a key (UTF-8), as GetMessageText gives it.
extern const char* (*MessageTextHook)(std::string_view key);

// The current language's text for `key`; the key itself while no table is
// linked (a program built without the texts floor).
const char* LookUpMessageText(const char* key);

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
std::string FormatLookedUpText(const char* key, Args... args) {
    return MessageTextDetail::Format(LookUpMessageText(key), args...);
}
