// The library's own basic routines: the sine table that the table-driven sine
// reads, and the math wrappers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VoDov {

// Minimal stand-in until the full strings area lands.
void ComputeSinCosDouble(double angle, double* sine, double* cosine);

// Entry i holds sin(i * 2 pi / 65536); entry (i + 0x4000) & 0xFFFF is the cosine.
inline constexpr int SineTableSize = 65536;
extern float SineTable[SineTableSize];

// Fills the sine table; 0.
int InitBaseFunctions();

}  // namespace VoDov
