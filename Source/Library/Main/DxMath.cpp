/*
 * Supplies byte-block loops, 64 by 64 bit multiplication with the matching 128-bit division,
 * truncation to integers, thin wrappers over the standard math functions and a sine table. The
 * routines keep no state apart from SineTable, which holds zeros until InitBaseFunctions has run,
 * so that call must come before anything reads the table. The float wrappers work in double and
 * round once on return. Multiply128 stores its product in the word order that Divide128 reads, so
 * the two can be chained directly.
 */
#include "Source/Library/Main/DxMath.h"

#include <cmath>

#include "Source/Library/Main/DxNoCoverage.h"

namespace VoDov {

float SineTable[SineTableSize];

DX_NO_COVERAGE void CopyBytes(void* destination, const void* source, size_t size) {
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint8_t*>(source);
    for (size_t i = 0; i < size; ++i) d[i] = s[i];
}

// Handles overlapping blocks by choosing the direction: a destination above the source is copied
// from the end down. With the destination one byte higher, an ascending loop would spread the
// first source byte over the whole block.
DX_NO_COVERAGE void MoveBytes(void* destination, const void* source, size_t size) {
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint8_t*>(source);
    if (d >= s) {
        while (size > 0) {
            --size;
            d[size] = s[size];
        }
    } else {
        for (size_t i = 0; i < size; ++i) d[i] = s[i];
    }
}

DX_NO_COVERAGE void FillBytes(void* destination, int byteValue, size_t size) {
    auto* d = static_cast<uint8_t*>(destination);
    // Just the low byte of byteValue counts, so -1 fills with 0xFF.
    const uint32_t word = static_cast<uint8_t>(byteValue) * 0x01010101u;
    size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        d[i] = d[i + 1] = d[i + 2] = d[i + 3] = static_cast<uint8_t>(word);
    }
    for (; i < size; ++i) d[i] = static_cast<uint8_t>(word);
}

// Writes each value low byte first, a byte at a time, so the destination needs no alignment;
// 0x11223344 is stored as 44 33 22 11.
DX_NO_COVERAGE void FillDwords(void* destination, uint32_t value, size_t count) {
    auto* d = static_cast<uint8_t*>(destination);
    for (size_t i = 0; i < count; ++i) {
        d[i * 4 + 0] = static_cast<uint8_t>(value);
        d[i * 4 + 1] = static_cast<uint8_t>(value >> 8);
        d[i * 4 + 2] = static_cast<uint8_t>(value >> 16);
        d[i * 4 + 3] = static_cast<uint8_t>(value >> 24);
    }
}

int CompareBytes(const void* a, const void* b, size_t size) {
    const auto* pa = static_cast<const uint8_t*>(a);
    const auto* pb = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < size; ++i) {
        if (pa[i] != pb[i]) return pa[i] > pb[i] ? -1 : 1;
    }
    return 0;
}

namespace {
using U128 = unsigned __int128;

U128 LoadWords128(const uint32_t* w) {
    return (static_cast<U128>(w[3]) << 96) | (static_cast<U128>(w[2]) << 64) |
           (static_cast<U128>(w[1]) << 32) | w[0];
}
}  // namespace

void Multiply128(const uint64_t* a, const uint64_t* b, uint32_t* product) {
    // One factor is widened before the multiplication; a plain 64-bit product would lose the upper
    // two words.
    const U128 p = static_cast<U128>(*a) * *b;
    for (int i = 0; i < 4; ++i) product[i] = static_cast<uint32_t>(p >> (32 * i));
}

// The quotient is cut to 64 bits without an error: a dividend of 2^64 divided by 1 stores 0 and
// returns 0.
int Divide128(const uint32_t* dividend, const uint64_t* divisor, uint64_t* quotient) {
    if (*divisor == 0) {
        // Plain long division would never end here.
        *quotient = 0;
        return -1;
    }
    *quotient = static_cast<uint64_t>(LoadWords128(dividend) / *divisor);
    return 0;
}

namespace {
template <typename Int, typename Real>
Int TruncateToInt(Real value) {
    constexpr Real limit = static_cast<Real>(static_cast<uint64_t>(1) << (sizeof(Int) * 8 - 1));
    // Written as a negated test so that NaN, which fails both comparisons, also takes the
    // fallback. The lower bound sits one below the lowest integer because -2147483648.5 still
    // truncates to a valid int32_t.
    if (!(value > -limit - 1 && value < limit)) return static_cast<Int>(static_cast<uint64_t>(1) << (sizeof(Int) * 8 - 1));
    return static_cast<Int>(value);
}
}  // namespace

void TruncateDouble4ToInt4(const double* values, int32_t* results) {
    for (int i = 0; i < 4; ++i) results[i] = TruncateToInt<int32_t>(values[i]);
}

void TruncateFloat4ToInt4(const float* values, int32_t* results) {
    for (int i = 0; i < 4; ++i) results[i] = TruncateToInt<int32_t>(static_cast<double>(values[i]));
}

int64_t DoubleToInt64(double value) { return TruncateToInt<int64_t>(value); }

float AcosFloat(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
double Atan2Double(double y, double x) { return std::atan2(y, x); }
float ExpFloat(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
double Log10Double(double x) { return std::log10(x); }
float PowFloat(float x, float y) { return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y))); }
float SqrtFloat(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }
double SqrtDouble(double x) { return std::sqrt(x); }

void ComputeSinCos(float angle, float* sine, float* cosine) {
    *sine = static_cast<float>(std::sin(static_cast<double>(angle)));
    *cosine = static_cast<float>(std::cos(static_cast<double>(angle)));
}

void ComputeSinCosDouble(double angle, double* sine, double* cosine) {
    *sine = std::sin(angle);
    *cosine = std::cos(angle);
}

int InitBaseFunctions() {
    // The angle is built in single precision in this exact order so that the
    // table holds the same values as the system always had.
    for (int i = 0; i < SineTableSize; ++i) {
        // Single-precision rounding happens in this first product; the two later factors are
        // powers of two and change the exponent alone. For i = 16384 the steps end at about pi /
        // 2, so the entry is 1.
        float angle = static_cast<float>(i) * 3.1415927f;
        angle = angle * 2.0f;
        angle = angle * 1.52587890625e-05f;
        SineTable[i] = static_cast<float>(std::sin(static_cast<double>(angle)));
    }
    return 0;
}

}  // namespace VoDov
