// Sums of positions, sizes, counts and offsets that callers hand in as int
// or 64-bit numbers. A caller may pass any value of the type, and a corner
// or an end formed from two of them can step past the type's range: these
// work such sums out wide and hold the result in the range, so that a shape
// that lies far off every image stays far off it instead of wrapping round
// onto it, and a room check refuses what does not fit instead of passing
// by overflow.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "Source/Platform/Base.h"

namespace VoDov {

// A value worked out in 64 bits, held in the int range.
constexpr int32_t HeldInt(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Whether a value worked out in 64 bits is an int.
constexpr bool InIntRange(int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

// A 64-bit sum held in the 64-bit range.
constexpr int64_t HeldSum64(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// A 64-bit product held in the 64-bit range.
constexpr int64_t HeldProduct64(int64_t a, int64_t b) {
    int64_t product = 0;
    if (!__builtin_mul_overflow(a, b, &product)) return product;
    return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

// A 128-bit value held in the 64-bit range.
constexpr int64_t HeldWide64(__int128 value) {
    if (value > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (value < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// A double truncated toward zero and held in the int range (NaN gives 0):
// a scaled offset far past the range is as far off as the range's end.
constexpr int32_t HeldTrunc(double value) {
    if (!(value == value)) return 0;
    if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(value);
}

// Whether a span of `size` (not 0) starting at `from`, worked out in
// double, comes to no width once its ends are taken to float and truncated
// into the int range: past 2^24 from the origin a float steps by more than a
// pixel, so a graph placed that far out can lose its width to rounding (or
// to the range's end), and far enough out even a double cannot tell its ends
// apart. Such a span lies off every screen; it is not a stretch to nothing.
constexpr bool FloatSpanLost(double from, double size) {
    const double to = from + size;
    const double reach = std::max(from < 0 ? -from : from, to < 0 ? -to : to);
    return size != 0 && reach >= 16777216.0 &&
           HeldTrunc(static_cast<float>(from)) == HeldTrunc(static_cast<float>(to));
}

// Whether a span of `size` starting at `position` fits inside 0..limit.
constexpr bool HasRoom(int64_t position, int64_t size, int64_t limit) {
    return position >= 0 && size >= 0 && position <= limit && size <= limit - position;
}

// A rectangle a draw touches, worked out in 64 bits and held in the int
// range: a position or size near the range's ends would step past it.
inline Platform::RECT HeldRect(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    return Platform::RECT{HeldInt(left), HeldInt(top), HeldInt(right), HeldInt(bottom)};
}

}  // namespace VoDov
