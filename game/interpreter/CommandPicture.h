// Helpers the picture command (150) shares with the effect command (290).
#pragma once

#include <cstdint>
#include <string>

// Logs one line per watched picture number inside first..last to the debug
// window (when it is open), with the operation's name.
void LogPictureWatch(int32_t first, int32_t last, const std::string& operationName);

// Ranges that create one picture per number: above this many numbers the
// command shows the picture code's many-pictures warning and creates nothing.
inline constexpr int64_t kMaxCreatedPictures = 100000;
// True (after the warning) when first..last spans more than kMaxCreatedPictures.
bool WarnHugePictureRange(int32_t first, int32_t last);
