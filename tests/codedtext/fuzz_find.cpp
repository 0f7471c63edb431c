// Fuzz target: searching coded texts. Input: a start byte, a pattern length
// byte (0-7), the pattern, then the text.
#include <algorithm>

#include "game/base/CodedText.h"
#include "tests/codedtext/FuzzText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int32_t start = static_cast<int8_t>(data[0]);
    const size_t length = std::min<size_t>(data[1] % 8, size - 2);
    const std::string pattern = FuzzText(data + 2, length);
    const std::string text = FuzzText(data + 2 + length, size - 2 - length);
    const int32_t found = FindInCodedText(text, pattern, start);
    if (found >= 0 && (found < start || static_cast<size_t>(found) + pattern.size() > text.size() ||
                       text.compare(static_cast<size_t>(found), pattern.size(), pattern) != 0))
        __builtin_trap();
    return 0;
}
