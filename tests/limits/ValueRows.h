// Rows over floating-point arguments, compared with the values the rule
// gives, and int rows checked against a model's result: shared by the sweep
// sources whose functions work a value out.
#pragma once

#include "SweepSupport.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace LimitsTest::ValueRows {

// The values every floating-point argument takes in turn: the int ends, far
// values, the type's own ends, the smallest steps, the signed zero and the
// values that are no number at all.
inline const std::vector<double>& DoubleEnds() {
    static const std::vector<double> values = [] {
        std::vector<double> v;
        for (int64_t i : IntEnds()) v.push_back(static_cast<double>(i));
        // Just past each end of the int range, and the float just below it.
        for (double d : {2147483648.0, -2147483649.0, -2147483904.0}) v.push_back(d);
        for (double d : {1e30, -1e30, static_cast<double>(FLT_MAX), -static_cast<double>(FLT_MAX), DBL_MAX, -DBL_MAX,
                         1e-45, -1e-45, 5e-324, -0.0, 0.5, HUGE_VAL, -HUGE_VAL, std::nan("")})
            v.push_back(d);
        return v;
    }();
    return values;
}
// Those a float argument can take (a double beyond the float range has no
// float of its own).
inline const std::vector<double>& FloatEnds() {
    static const std::vector<double> values = [] {
        std::vector<double> v;
        for (double d : DoubleEnds())
            if (!(std::fabs(d) > FLT_MAX) || std::isinf(d)) v.push_back(static_cast<float>(d));
        return v;
    }();
    return values;
}

using Reals = std::vector<double>;

inline std::string Describe(const Reals& a) {
    std::string s = "(";
    char buffer[40];
    for (size_t i = 0; i < a.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%.17g", a[i]);
        s += (i ? ", " : "") + std::string(buffer);
    }
    return s + ")";
}

// Equal as the same value: bit for bit, any two NaNs alike.
inline bool Same(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A row over floating-point arguments: `call` gives the values the call
// returns or writes, `model` those the function's rule gives.
struct RealRow {
    std::string name;
    Reals normal;
    bool single = false;  // the arguments are floats
    std::function<Reals(const Reals&)> call, model;
};

inline int SweepReal(const RealRow& row) {
    const std::vector<double>& values = row.single ? FloatEnds() : DoubleEnds();
    int failures = 0;
    auto run = [&](const Reals& args) {
        const Reals got = row.call(args), want = row.model(args);
        bool same = got.size() == want.size();
        for (size_t i = 0; same && i < got.size(); ++i) same = Same(got[i], want[i]);
        if (!same && ++failures <= 10)
            ADD_FAILURE() << row.name << Describe(args) << " gives " << Describe(got) << ", not " << Describe(want);
    };
    run(row.normal);
    for (size_t i = 0; i < row.normal.size(); ++i)
        for (double v : values) {
            Reals args = row.normal;
            args[i] = v;
            run(args);
        }
    for (size_t i = 0; i < row.normal.size(); ++i)
        for (size_t j = i + 1; j < row.normal.size(); ++j)
            for (double v : values)
                for (double u : values) {
                    Reals args = row.normal;
                    args[i] = v;
                    args[j] = u;
                    run(args);
                }
    return failures;
}

inline float F(double v) { return static_cast<float>(v); }

// A row over int (or 64-bit) arguments checked against the rule's result.
inline int SweepInt(const std::string& name, Args normal, std::function<int64_t(const Args&)> call,
             std::function<int64_t(const Args&)> model, bool wide = false,
             std::function<bool(const Args&)> skip = nullptr) {
    Entry entry{name, normal, wide, call,
                [model](const Args& a, int64_t got) { return Want(model(a), got); }, Target::None, nullptr, true,
                skip};
    const int ordinary = entry.expect(normal, entry.call(normal)).empty() ? 0 : 1;
    if (ordinary) ADD_FAILURE() << name << LimitsTest::Describe(normal) << " fails with its ordinary arguments";
    return ordinary + Sweep(entry, [](const Entry& e, const Args& args) { return e.expect(args, e.call(args)); });
}

}  // namespace LimitsTest::ValueRows
