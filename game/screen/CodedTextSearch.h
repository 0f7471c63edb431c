// Search in texts that carry code blocks (byte 0x01, a length byte b, the
// block b + 1 bytes long in all).
// Minimal stand-in until the full text escapes land.
#pragma once

#include <cstdint>
#include <string>

// The position of the first occurrence of pattern at or after start, -1 when
// none. An empty pattern is never found. Patterns of 1 to 3 bytes do not match
// inside code blocks unless they begin with byte 0x01; longer patterns are
// searched byte by byte.
int32_t FindInCodedText(const std::string& text, const std::string& pattern, int32_t start);
