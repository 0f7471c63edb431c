/*
 * Checks memory block helpers, 128-bit arithmetic, float-to-integer conversions, math wrappers and
 * a sine table against fixed results. Most inputs sit at an edge, such as overlapping blocks, a
 * zero count, a zero divisor or a value too large for its target. The tests keep their data in
 * local arrays; the sine table is the exception, a global that is read after InitBaseFunctions has
 * returned 0.
 */
#include "Source/Library/Main/DxMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace VoDov;

// The sign is the reverse of memcmp's: "ab" against "ac" gives 1 although 0x62 is below 0x63. Code
// that sorts by the result must allow for that.
TEST(ByteBlocks, CompareBytesHasInvertedSign) {
    const uint8_t ab[] = {0x61, 0x62};
    const uint8_t ac[] = {0x61, 0x63};
    EXPECT_EQ(CompareBytes(ab, ac, 2), 1);
    EXPECT_EQ(CompareBytes(ac, ab, 2), -1);
    EXPECT_EQ(CompareBytes(ab, ab, 2), 0);
    EXPECT_EQ(CompareBytes(ab, ac, 0), 0);
    const uint8_t high[] = {0xFF};
    const uint8_t low[] = {0x01};
    EXPECT_EQ(CompareBytes(high, low, 1), -1);  // bytes compare unsigned
}

TEST(ByteBlocks, MoveBytesOverlapsBothWays) {
    uint8_t buffer[10];
    for (int i = 0; i < 10; ++i) buffer[i] = static_cast<uint8_t>(i);
    // The target starts one byte above the source, so a plain copy from the front would spread the
    // first 0 over the whole buffer. buffer[0] is not written, which is why the result starts with
    // two zeros.
    MoveBytes(buffer + 1, buffer, 9);
    const uint8_t up[] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(buffer, up, 10), 0);
    MoveBytes(buffer, buffer + 1, 9);
    const uint8_t down[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 8};
    EXPECT_EQ(std::memcmp(buffer, down, 10), 0);
}

TEST(ByteBlocks, CopyFillAndDwords) {
    uint8_t buffer[11];
    FillBytes(buffer, 0x1AB, 11);  // only the low byte counts
    for (uint8_t b : buffer) EXPECT_EQ(b, 0xAB);
    FillBytes(buffer, 0, 0);
    EXPECT_EQ(buffer[0], 0xAB);
    const char text[] = "hello";
    // Six bytes take the terminator along; with five the string comparison would run on into the
    // 0xAB fill.
    CopyBytes(buffer, text, 6);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "hello");
    uint32_t words[3] = {};
    // The count is in 32-bit words, not bytes, so the third word stays 0.
    FillDwords(words, 0xDEADBEEF, 2);
    EXPECT_EQ(words[0], 0xDEADBEEFu);
    EXPECT_EQ(words[1], 0xDEADBEEFu);
    EXPECT_EQ(words[2], 0u);
}

TEST(Arithmetic128, MultiplyAllOnes) {
    const uint64_t a = ~0ull;
    uint32_t product[4];
    Multiply128(&a, &a, product);
    // (2^64 - 1)^2 is 2^128 - 2^65 + 1. With the lowest word first that is 1, 0, 0xFFFFFFFE,
    // 0xFFFFFFFF.
    EXPECT_EQ(product[0], 0x00000001u);
    EXPECT_EQ(product[1], 0x00000000u);
    EXPECT_EQ(product[2], 0xFFFFFFFEu);
    EXPECT_EQ(product[3], 0xFFFFFFFFu);
}

TEST(Arithmetic128, Divide) {
    // The product, 10^24, no longer fits in 64 bits, so the division has to use the upper words
    // too; 10^24 / 10^9 is 10^15.
    const uint64_t a = 1000000000000000000ull, b = 1000000;
    uint32_t product[4];
    Multiply128(&a, &b, product);
    const uint64_t divisor = 1000000000;
    uint64_t quotient = 0;
    EXPECT_EQ(Divide128(product, &divisor, &quotient), 0);
    EXPECT_EQ(quotient, 1000000000000000ull);

    // 2^64 + 5 divided by 1: only the low 64 bits of the quotient remain.
    const uint32_t big[4] = {5, 0, 1, 0};
    const uint64_t one = 1;
    Divide128(big, &one, &quotient);
    EXPECT_EQ(quotient, 5u);

    // Truncates.
    const uint32_t seven[4] = {7, 0, 0, 0};
    const uint64_t two = 2;
    Divide128(seven, &two, &quotient);
    EXPECT_EQ(quotient, 3u);
}

TEST(Arithmetic128, DivideByZeroEnds) {
    const uint32_t value[4] = {1, 2, 3, 4};
    const uint64_t zero = 0;
    // Starting at 99 shows that the failing call itself writes the 0.
    uint64_t quotient = 99;
    EXPECT_EQ(Divide128(value, &zero, &quotient), -1);
    EXPECT_EQ(quotient, 0u);
}

TEST(Conversions, TruncateTowardZero) {
    const double d[4] = {1.9, -1.9, 0.0, -2147483648.0};
    int32_t out[4];
    TruncateDouble4ToInt4(d, out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], -1);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], std::numeric_limits<int32_t>::min());
    // 3e9 is above the int32 range and NaN has no integer value; both give the smallest int32, the
    // same result as a genuine -2147483648.
    const float f[4] = {2.5f, -2.5f, 3e9f, std::nanf("")};
    TruncateFloat4ToInt4(f, out);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], -2);
    EXPECT_EQ(out[2], std::numeric_limits<int32_t>::min());
    EXPECT_EQ(out[3], std::numeric_limits<int32_t>::min());
    EXPECT_EQ(DoubleToInt64(-1e15 - 0.5), -1000000000000000ll);
    EXPECT_EQ(DoubleToInt64(1e300), std::numeric_limits<int64_t>::min());
}

TEST(MathWrappers, Values) {
    EXPECT_FLOAT_EQ(AcosFloat(0.0f), 1.5707964f);
    EXPECT_DOUBLE_EQ(Atan2Double(1.0, -1.0), 2.356194490192345);  // right quadrant
    EXPECT_FLOAT_EQ(ExpFloat(1.0f), 2.7182817f);
    EXPECT_DOUBLE_EQ(Log10Double(1000.0), 3.0);
    EXPECT_FLOAT_EQ(PowFloat(2.0f, 10.0f), 1024.0f);
    EXPECT_FLOAT_EQ(SqrtFloat(2.0f), 1.4142135f);
    EXPECT_DOUBLE_EQ(SqrtDouble(16.0), 4.0);
    float s, c;
    ComputeSinCos(0.0f, &s, &c);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, 1.0f);
    double sd, cd;
    ComputeSinCosDouble(std::acos(-1.0) / 2, &sd, &cd);
    EXPECT_DOUBLE_EQ(sd, 1.0);
    EXPECT_NEAR(cd, 0.0, 1e-15);
}

TEST(SineTable, Entries) {
    EXPECT_EQ(InitBaseFunctions(), 0);
    EXPECT_EQ(SineTable[0], 0.0f);
    EXPECT_EQ(SineTable[0x4000], 1.0f);
    // The last factor is 1/65536, so entry 0x8000 is half a turn. Pi is rounded to float here,
    // which leaves the sine slightly off zero, and the table must keep that small error.
    const float angle = 0x8000 * 3.1415927f * 2.0f * 1.52587890625e-05f;
    EXPECT_EQ(SineTable[0x8000], static_cast<float>(std::sin(static_cast<double>(angle))));
    EXPECT_NE(SineTable[0x8000], 0.0f);
    EXPECT_EQ(SineTable[0xC000], -1.0f);
    // The cosine of angle i lies a quarter turn further on.
    EXPECT_NEAR(SineTable[(1000 + 0x4000) & 0xFFFF], std::cos(1000 * 2 * std::acos(-1.0) / 65536), 1e-6);
}
