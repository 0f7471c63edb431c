// Drives the helpers that take text from game data with any bytes: the first
// byte picks the data character set, the rest is the text.
#include "game/base/TextHelpers.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const locales[] = {"jpn_jpn.932", "KOR_KOR.949", "cht_hkg.950", "chs_chn.936",
                                          "ENU_USA.1252", ""};
    const char* locale = locales[data[0] % 6];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string kept = CodePageToUtf8KeepingCodes(text, locale);
    if (kept.size() > text.size() * 4 + 16) __builtin_trap();
    if (CountTextWidth(text.c_str()) > static_cast<int32_t>(2 * text.size())) __builtin_trap();
    IsValidUtf8(text.c_str());
    IsSafeGamePath(text.c_str());
    if (RestoreBackslashes(text).size() > text.size()) __builtin_trap();
    return 0;
}
