// Time stretch of wave data in memory: the same sound at another length and
// the same pitch. It knows wave samples only, not the handles that hold them.
#pragma once

#include <cstdint>

namespace VoDov {

// Fills `destination` (destinationLength samples) with `source`
// (sourceLength samples) stretched; both are interleaved samples of one
// format: 8- or 16-bit integer (format tag 1) or 32-bit float (tag 3), one
// or two channels. Any other format, or an empty side, leaves the
// destination as it is.
void StretchSoundWave(int formatTag, int channels, int bitsPerSample, int samplesPerSec, const void* source,
                      int64_t sourceLength, void* destination, int64_t destinationLength);

}  // namespace VoDov
