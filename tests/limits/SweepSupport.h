// The sweep over the library's public functions that take positions, sizes,
// counts or offsets: each function is called with every argument, and every
// pair of arguments, taken from a table of values at and near the ends of
// its type, the other arguments ordinary. A call must finish (the test build
// stops on any sanitizer report), return what the function gives for an
// argument it cannot serve, and leave every pixel outside the rectangle it
// may touch as it was.
#pragma once

#include <cstdint>
#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace LimitsTest {

using Args = std::vector<int64_t>;

// The values every int argument takes in turn.
inline const std::vector<int64_t>& IntEnds() {
    static const std::vector<int64_t> values = {INT32_MIN,       INT32_MIN + 1, -(int64_t{1} << 30), -1, 0, 1,
                                                int64_t{1} << 30, INT32_MAX - 3, INT32_MAX};
    return values;
}

// The values every 64-bit argument takes in turn: the int ends and its own.
inline const std::vector<int64_t>& WideEnds() {
    static const std::vector<int64_t> values = [] {
        std::vector<int64_t> v = IntEnds();
        for (int64_t w : {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min() + 1,
                          std::numeric_limits<int64_t>::max() - 3, std::numeric_limits<int64_t>::max()})
            v.push_back(w);
        return v;
    }();
    return values;
}

// A rectangle in 64 bits, right and bottom exclusive.
struct Rect64 {
    int64_t left, top, right, bottom;
};
inline Rect64 OrderedRect(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}
inline Rect64 SizedRect(int64_t x, int64_t y, int64_t w, int64_t h) { return {x, y, x + w, y + h}; }
inline constexpr Rect64 kNothing = {0, 0, 0, 0};

// Where a call may write: the software screen, the destination graph, the
// destination base image, or nowhere watched.
enum class Target { Screen, Graph, Image, None };

struct Entry {
    std::string name;
    Args normal;   // the ordinary arguments, one per swept argument
    bool wide = false;  // the swept arguments are 64-bit
    std::function<int64_t(const Args&)> call;
    // "" when the result is what the function gives for these arguments.
    std::function<std::string(const Args&, int64_t)> expect;
    Target target = Target::Screen;
    // The rectangle of the target the call may change (target coordinates).
    std::function<Rect64(const Args&)> affected;
    bool pairs = true;  // also sweep every pair of arguments
    // Calls left out: those whose time grows with a value (a circle of
    // radius 2^30 across the screen plots a billion steps) test the kernel's
    // speed, not the ends of the range.
    std::function<bool(const Args&)> skip = nullptr;
    // A state the entry's calls need (a maximised window, say), set before
    // its first call and undone after its last.
    std::function<void()> before = nullptr, after = nullptr;
};

inline std::string Describe(const Args& a) {
    std::string s = "(";
    for (size_t i = 0; i < a.size(); ++i) s += (i ? ", " : "") + std::to_string(a[i]);
    return s + ")";
}

// Calls the entry with each argument, and each pair of arguments, at every
// value of its table; `check` gives "" for a call that behaved. Returns the
// number of calls that did not; the first few are reported.
template <class Check>
int Sweep(const Entry& entry, Check check) {
    const std::vector<int64_t>& values = entry.wide ? WideEnds() : IntEnds();
    int failures = 0;
    if (entry.before) entry.before();
    auto run = [&](const Args& args) {
        if (entry.skip && entry.skip(args)) return;
        const std::string why = check(entry, args);
        if (!why.empty() && ++failures <= 10) ADD_FAILURE() << entry.name << Describe(args) << " " << why;
    };
    const size_t n = entry.normal.size();
    for (size_t i = 0; i < n; ++i)
        for (int64_t v : values) {
            Args args = entry.normal;
            args[i] = v;
            run(args);
        }
    if (entry.pairs)
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n; ++j)
                for (int64_t v : values)
                    for (int64_t u : values) {
                        Args args = entry.normal;
                        args[i] = v;
                        args[j] = u;
                        run(args);
                    }
    if (entry.after) entry.after();
    return failures;
}

// Each 64-bit size argument of `normal` (its place in `sizes`) at the 64-bit
// ends (INT64_MIN reaches a size as 2^63), alone and beside every int end of
// each other argument.
template <class Run>
void SweepSizeEnds(const Args& normal, const std::vector<size_t>& sizes, Run run) {
    for (size_t i : sizes)
        for (int64_t far : {INT64_MAX, INT64_MIN}) {
            Args args = normal;
            args[i] = far;
            run(args);
            for (size_t j = 0; j < args.size(); ++j)
                if (j != i)
                    for (int64_t v : IntEnds()) {
                        Args pair = args;
                        pair[j] = v;
                        run(pair);
                    }
        }
}

inline std::string Want(int64_t want, int64_t got) {
    return want == got ? "" : "gives " + std::to_string(got) + ", not " + std::to_string(want);
}

// One value of each end of a type's range that the coverage check asks every
// number argument of that type to meet (sweep_coverage.py's table of ends):
// for an argument that is no int (a float, a double, an unsigned, a 16-bit
// or 64-bit count), or a field of a record, that no row sweeps through
// IntEnds.
template <class T>
const std::vector<T>& TypeEnds() {
    static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);
    static const std::vector<T> values = [] {
        using L = std::numeric_limits<T>;
        if constexpr (std::is_floating_point_v<T>) {
            // Just past each end of the int range: for a float, whose nearest
            // value below INT_MIN is 2^31 + 256 away, that value.
            const T belowInt = std::is_same_v<T, float> ? T(-2147483904.0) : T(-2147483649.0);
            return std::vector<T>{L::quiet_NaN(), L::infinity(), -L::infinity(), T(1e30), T(-1e30), T(2147483648.0),
                                  belowInt};
        } else if constexpr (std::is_signed_v<T>) {
            std::vector<T> v = {L::min(), T(-1), T(0), L::max()};
            if constexpr (sizeof(T) > sizeof(int32_t)) {
                v.push_back(T(INT32_MIN));
                v.push_back(T(INT32_MAX));
            }
            return v;
        } else {
            std::vector<T> v = {T(0), L::max()};
            if constexpr (sizeof(T) >= sizeof(int32_t)) {
                v.push_back(T(INT32_MAX));
                v.push_back(T(L::max() / 2 + 1));  // the bits of the signed type's lowest value
            }
            if constexpr (sizeof(T) > sizeof(int32_t)) v.push_back(T(L::max() / 2));
            return v;
        }
    }();
    return values;
}

}  // namespace LimitsTest
