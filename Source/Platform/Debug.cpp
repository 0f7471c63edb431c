#include "Source/Platform/Debug.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace Platform {
namespace {

bool DebugOutputWanted() {
    const char* value = std::getenv("VODOV_DEBUG_OUTPUT");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace

void OutputDebugStringW(const WCHAR* text) {
    if (text == nullptr || !DebugOutputWanted()) return;
    // UTF-8 in small chunks; an unpaired surrogate becomes U+FFFD.
    char out[1024];
    size_t used = 0;
    for (size_t i = 0; text[i] != 0; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        if (used > sizeof(out) - 4) {
            (void)!write(STDERR_FILENO, out, used);
            used = 0;
        }
        if (c < 0x80) {
            out[used++] = static_cast<char>(c);
        } else if (c < 0x800) {
            out[used++] = static_cast<char>(0xC0 | (c >> 6));
            out[used++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[used++] = static_cast<char>(0xE0 | (c >> 12));
            out[used++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[used++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out[used++] = static_cast<char>(0xF0 | (c >> 18));
            out[used++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out[used++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[used++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    if (used > 0) (void)!write(STDERR_FILENO, out, used);
}

}  // namespace Platform
