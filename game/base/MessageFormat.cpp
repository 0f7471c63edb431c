/*
 * Looks message texts up through the hook and fills plain "%d" fields without the full formatter.
 */
#include "game/base/MessageFormat.h"

#include <charconv>
#include <cstring>
#include <iterator>

const char* (*MessageTextHook)(std::string_view key) = nullptr;

const char* LookUpMessageText(const char* key) { return MessageTextHook != nullptr ? MessageTextHook(key) : key; }

bool MessageTextDetail::FormatNumbers(const char* format, std::span<const int32_t> values, std::string& out) {
    size_t used = 0;
    out.clear();
    // 11 characters hold the longest value, "-2147483648".
    out.reserve(std::strlen(format) + values.size() * 11);
    for (const char* at = format; *at != 0; ++at) {
        if (*at != '%') {
            out += *at;
            continue;
        }
        // "%s", "%%", a lone "%" at the end or more fields than values are refused; surplus values
        // are ignored.
        if (at[1] != 'd' || used == values.size()) return false;
        char digits[16];
        const auto written = std::to_chars(std::begin(digits), std::end(digits), values[used++]);
        out.append(digits, written.ptr);
        ++at;
    }
    return true;
}
