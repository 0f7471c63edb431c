// What the tests of captured sound share: a machine kept busy while sound is
// captured, and the checks of the sample game's field music (left channel,
// at the output's rate), whose first note fades in over its first 10 ms and
// lasts half a second; through the sound manager and the whole program.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace soundcapture {

// Every core spins while this lives: a loaded machine.
class BusyCores {
public:
    BusyCores() {
        for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
            threads_.emplace_back([this] {
                volatile uint64_t spin = 0;
                while (!stop_.load(std::memory_order_relaxed)) spin = spin + 1;
            });
    }
    ~BusyCores() { Stop(); }
    void Stop() {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The first sample above the noise floor.
inline size_t FirstSound(const std::vector<float>& samples) {
    size_t first = 0;
    while (first < samples.size() && std::fabs(samples[first]) < 1e-4f) ++first;
    return first;
}

// Expects the music whole from its first sample: its first 2 ms are the
// note's fade-in (a start cut short begins loud, with a click), and the dip
// before the second note lies half a second after it.
inline void ExpectFieldMusicWholeFromTheStart(const std::vector<float>& played, size_t rate) {
    const size_t first = FirstSound(played);
    ASSERT_LT(first + rate, played.size()) << "no second of music";
    float start = 0;
    for (size_t i = first; i < first + rate / 500; ++i) start = std::max(start, std::fabs(played[i]));
    EXPECT_LT(start, 0.08f) << "the first 2 ms are not the note's fade-in: its start is missing";
    // The quietest millisecond between 0.3 s and 0.7 s after the first sample.
    const size_t ms = rate / 1000;
    size_t dip = 0;
    double quietest = 1e9;
    for (size_t at = first + 3 * rate / 10; at < first + 7 * rate / 10; at += ms / 2) {
        double energy = 0;
        for (size_t i = at; i < at + ms; ++i) energy += double(played[i]) * played[i];
        if (energy < quietest) quietest = energy, dip = at;
    }
    EXPECT_NEAR(double(dip - first) / double(rate), 0.5, 0.012)
        << "the first note is cut short by " << (0.5 - double(dip - first) / double(rate)) * 1000 << " ms";
}

}  // namespace soundcapture
