// Measures on rendered sound for the MIDI tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace miditest {

// The period in samples of a periodic signal, by autocorrelation: the first
// local peak within [minLag, maxLag] that reaches 90 % of the highest one
// (so that twice the period is not taken), refined between its neighbours.
inline double PeriodOf(const std::vector<float>& x, int minLag, int maxLag) {
    const int n = static_cast<int>(x.size()) - maxLag - 1;
    if (n <= 0) return 0;
    std::vector<double> r(static_cast<size_t>(maxLag + 2), 0.0);
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += static_cast<double>(x[static_cast<size_t>(i)]) * x[static_cast<size_t>(i + lag)];
        r[static_cast<size_t>(lag)] = sum;
    }
    double best = 0;
    for (int lag = minLag; lag <= maxLag; ++lag) best = std::max(best, r[static_cast<size_t>(lag)]);
    if (best <= 0) return 0;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        const double a = r[static_cast<size_t>(lag - 1)], b = r[static_cast<size_t>(lag)], c = r[static_cast<size_t>(lag + 1)];
        if (b >= 0.9 * best && b >= a && b >= c) {
            const double d = a - 2 * b + c;
            return lag + (d != 0 ? 0.5 * (a - c) / d : 0.0);
        }
    }
    return 0;
}

inline double Rms(const std::vector<float>& x) {
    double sum = 0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return x.empty() ? 0 : std::sqrt(sum / static_cast<double>(x.size()));
}

}  // namespace miditest
