// Minimal stand-in until the full shell lands.
#include "game/shell/TextHelpers.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Source/Library/Main/DxChar.h"

namespace {
// The number after the first dot is the code page, so "jpn_jpn.932" gives 932; a null name or one
// without a dot falls back to 65001, UTF-8.
int CodePageOf(const char* localeName) {
    const char* dot = localeName != nullptr ? std::strchr(localeName, '.') : nullptr;
    return dot != nullptr ? std::atoi(dot + 1) : 65001;
}

std::string Convert(const std::string& text, int from, int to) {
    if (text.empty()) return {};
    // The call without a buffer only measures; the second fills a buffer of exactly that size.
    size_t bytes = VoDov::ConvertString(text.c_str(), -1, from, nullptr, 0, to);
    if (bytes == 0) return {};
    std::vector<char> out(bytes);
    VoDov::ConvertString(text.c_str(), -1, from, out.data(), bytes, to);
    return std::string(out.data());
}
}  // namespace

// The last argument is ignored.
std::string CodePageToUtf8(const std::string& text, const char* localeName, int) {
    return Convert(text, CodePageOf(localeName), 65001);
}

std::string Utf8ToCodePage(const std::string& text, const char* localeName) {
    return Convert(text, 65001, CodePageOf(localeName));
}

std::u16string Utf8ToWide(const std::string& text) {
    if (text.empty()) return {};
    size_t bytes = VoDov::ConvertString(text.c_str(), -1, 65001, nullptr, 0, 1200);
    if (bytes < 2) return {};
    std::u16string out(bytes / 2, u'\0');
    VoDov::ConvertString(text.c_str(), -1, 65001, out.data(), bytes, 1200);
    // The measured size includes the terminator: "AB" takes 6 bytes, so 3 units, and dropping the
    // last leaves 2.
    out.resize(out.size() - 1);
    return out;
}
