// Minimal stand-in until the full text escapes land.
#include "game/screen/CodedTextSearch.h"

int32_t FindInCodedText(const std::string& text, const std::string& pattern, int32_t start) {
    if (pattern.empty() || start < 0) return -1;
    const size_t n = text.size(), m = pattern.size();
    const bool skipBlocks = m <= 3 && pattern[0] != '\x01';
    size_t i = static_cast<size_t>(start);
    while (i < n && n - i >= m) {
        if (skipBlocks && text[i] == '\x01') {
            // A block's length byte counts the bytes after its first one.
            size_t length = i + 1 < n ? static_cast<unsigned char>(text[i + 1]) : 0;
            i += length + 1;
            continue;
        }
        if (text.compare(i, m, pattern) == 0) return static_cast<int32_t>(i);
        ++i;
    }
    return -1;
}
