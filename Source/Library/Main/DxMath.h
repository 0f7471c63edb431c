// The library's own basic routines: byte blocks, 128-bit arithmetic, fixed
// math wrappers and the sine table that the table-driven sine reads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VoDov {

// Byte blocks. Sizes in bytes; a size of 0 does nothing.
void CopyBytes(void* destination, const void* source, size_t size);
void MoveBytes(void* destination, const void* source, size_t size);
void FillBytes(void* destination, int byteValue, size_t size);
void FillDwords(void* destination, uint32_t value, size_t count);
// 0 when equal; at the first differing byte -1 when a's byte is the greater,
// 1 when it is the smaller (the opposite sign of memcmp). Callers test for 0.
int CompareBytes(const void* a, const void* b, size_t size);

// 128-bit values are four 32-bit words, least significant first.
void Multiply128(const uint64_t* a, const uint64_t* b, uint32_t* product);
// quotient = low 64 bits of dividend / divisor. A zero divisor stores 0 and
// returns -1; otherwise 0.
int Divide128(const uint32_t* dividend, const uint64_t* divisor, uint64_t* quotient);

// Truncation toward zero; values out of range (and NaN) give the lowest
// integer, as the processor's conversion does.
void TruncateDouble4ToInt4(const double* values, int32_t* results);
void TruncateFloat4ToInt4(const float* values, int32_t* results);
int64_t DoubleToInt64(double value);

float AcosFloat(float x);
double Atan2Double(double y, double x);
float ExpFloat(float x);
double Log10Double(double x);
float PowFloat(float x, float y);
float SqrtFloat(float x);
double SqrtDouble(double x);
void ComputeSinCos(float angle, float* sine, float* cosine);
void ComputeSinCosDouble(double angle, double* sine, double* cosine);

// Entry i holds sin(i * 2 pi / 65536); entry (i + 0x4000) & 0xFFFF is the cosine.
inline constexpr int SineTableSize = 65536;
extern float SineTable[SineTableSize];

// Fills the sine table; 0.
int InitBaseFunctions();

}  // namespace VoDov
