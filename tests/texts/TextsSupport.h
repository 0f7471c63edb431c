// Helpers shared by the message-text tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "game/base/ShellState.h"

// Sets the message language for one scope and restores the previous one.
class LanguageScope {
public:
    explicit LanguageScope(int32_t language) : saved_(MessageLanguage) { MessageLanguage = language; }
    ~LanguageScope() { MessageLanguage = saved_; }
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;

private:
    int32_t saved_;
};

// UTF-8 to UTF-16 for test texts (well formed by construction).
inline std::u16string Utf8ToWideForTest(std::string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += static_cast<size_t>(extra) + 1;
        if (code >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

// The printf conversions of a text as length modifier plus letter ("d",
// "I64d", "s"); flags, widths, precisions and "%%" are left out.
inline std::vector<std::string> Conversions(std::string_view text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        size_t j = i + 1;
        if (j < text.size() && text[j] == '%') {
            i = j;
            continue;
        }
        while (j < text.size() && std::string_view("-+ #0").find(text[j]) != std::string_view::npos) ++j;
        while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == '*' || text[j] == '.')) ++j;
        std::string length;
        for (std::string_view modifier : {"I64", "I32", "ll", "hh", "l", "h", "L", "z"}) {
            if (text.substr(j, modifier.size()) == modifier) {
                length = modifier;
                j += modifier.size();
                break;
            }
        }
        if (j < text.size() && std::string_view("diouxXcCsSfeEgGpn").find(text[j]) != std::string_view::npos) {
            out.push_back(length + text[j]);
            i = j;
        }
    }
    return out;
}
