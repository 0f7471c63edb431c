// Localised message texts.
// Minimal stand-in until the full texts lands.
#pragma once

#include <cstdio>
#include <string>

// The text of the current language for a Japanese source text (UTF-8).
const char* GetMessageText(const char* japanese);

// The current language's text for `japanese`, formatted with printf rules.
template <typename... Args>
std::string FormatMessageText(const char* japanese, Args... args) {
    const char* translated = GetMessageText(japanese);
    int n = std::snprintf(nullptr, 0, translated, args...);
    if (n < 0) return translated;
    std::string out(static_cast<size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, translated, args...);
    return out;
}
