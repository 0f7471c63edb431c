// Expansion of the escape codes of event texts into coded texts
// (game/base/CodedText.h): value escapes become the values they name,
// drawing escapes become code blocks.
#pragma once

#include <cstdint>
#include <string>

// The expanded text. eventId and mapId name the calling map event (for
// "\self["), commonEventId the calling common event (for "\cself["). With
// valuesOnly only value escapes are expanded. With addAffixes prefix goes
// before and suffix (when given) after the text; firstLineNumber applies the
// "@number" first-line rule. Errors are shown and the expansion goes on.
std::string ExpandTextEscapes(std::string text, int32_t eventId, int32_t mapId, int32_t commonEventId,
                              bool valuesOnly = false, bool addAffixes = false, const std::string* prefix = nullptr,
                              const std::string* suffix = nullptr, bool firstLineNumber = false);

// The number that an escape's "[" is followed by, read the way atoi reads
// (leading white space, a sign, digits), saturated at the 32-bit limits.
// Reading stops at end; no digits give 0.
int32_t ReadEscapeNumber(const std::string& text, size_t position, size_t end = std::string::npos);
