// Small arithmetic the characters, events and the player share: the step a
// direction makes and positions brought back into 32 bits.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

namespace map_math {

// A 64-bit result clamped into 32 bits.
inline int32_t Narrow(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The (dx, dy) of one step of `step` units in keypad direction d (0-9; any
// other value is no step).
inline void Delta(int32_t d, int32_t step, int32_t& dx, int32_t& dy) {
    static constexpr int8_t kX[10] = {0, -1, 0, 1, -1, 0, 1, -1, 0, 1};
    static constexpr int8_t kY[10] = {0, 1, 1, 1, 0, 0, 0, -1, -1, -1};
    if (d < 0 || d > 9) d = 0;
    // A step size from a save may be any 32-bit value: the products are
    // held in 32 bits.
    dx = Narrow(int64_t{kX[d]} * step);
    dy = Narrow(int64_t{kY[d]} * step);
}

}  // namespace map_math
