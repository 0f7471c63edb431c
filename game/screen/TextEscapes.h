// Expansion of the escape codes of event texts.
// Minimal stand-in until the full text escapes land: \v[n] and \s[n] only.
#pragma once

#include <cstdint>
#include <string>

// The text with \v[n] (normal variable n) and \s[n] (string variable n)
// replaced by their values; everything else passes through. The message
// flag puts prefix and suffix around the result.
std::string ExpandTextEscapes(const std::string& text, int32_t eventId, int32_t commonEventId, int32_t mapId,
                              int32_t mode = 0, int32_t messageFlag = 0, const std::string& prefix = {},
                              const std::string& suffix = {});
// The coded text without its code blocks (byte 0x01, length b, b - 1 more bytes).
std::string CodedTextToPlain(const std::string& text);
// The coded text with its argument-free code blocks turned back into their
// escape text and blocks with arguments removed (the stand-in knows the
// backslash block only).
std::string RestoreTextEscapes(const std::string& text);
