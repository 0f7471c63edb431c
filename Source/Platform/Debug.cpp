/*
 * Writes UTF-16 text to stderr as UTF-8; the debug entry asks the environment afresh on each call,
 * then shares the unconditional writer.
 */
#include "Source/Platform/Debug.h"
#include "Source/Platform/Utf.h"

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
    if (!DebugOutputWanted()) return;
    WriteErrorOutput(text);
}

void WriteErrorOutput(const WCHAR* text) {
    if (text == nullptr) return;
    // UTF-8 in small chunks; an unpaired surrogate becomes U+FFFD.
    char out[1024];
    size_t used = 0;
    for (size_t i = 0; text[i] != 0;) {
        const char32_t c = NextUtf16Code(text, i);
        // One code point takes up to 4 bytes, so with 1021 bytes used the buffer is written out
        // first, while at 1020 the longest still fits.
        if (used > sizeof(out) - 4) {
            (void)!write(STDERR_FILENO, out, used);
            used = 0;
        }
        used += EncodeUtf8(c, out + used);
    }
    if (used > 0) (void)!write(STDERR_FILENO, out, used);
}

}  // namespace Platform
