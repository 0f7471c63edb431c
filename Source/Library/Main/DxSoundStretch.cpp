// Time stretch of soft sounds: whole pitch periods, found by autocorrelation,
// are removed or repeated and the pieces joined by linear cross-fades.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Source/Library/Main/DxSoundStretch.h"

namespace VoDov {

namespace {

template <typename T>
struct SampleRules;

template <>
struct SampleRules<uint8_t> {
    using Sum = int64_t;
    static constexpr uint8_t silence = 128;
    static Sum Term(uint8_t a, uint8_t b) { return (static_cast<int64_t>(a) - 128) * (static_cast<int64_t>(b) - 128) / 128; }
    static uint8_t Fade(uint8_t a, uint8_t b, int64_t k, int64_t p) {
        return static_cast<uint8_t>((static_cast<int64_t>(a) * (p - k) + static_cast<int64_t>(b) * k) / p);
    }
};

template <>
struct SampleRules<int16_t> {
    using Sum = int64_t;
    static constexpr int16_t silence = 0;
    static Sum Term(int16_t a, int16_t b) { return static_cast<int64_t>(a) * b / 32768; }
    static int16_t Fade(int16_t a, int16_t b, int64_t k, int64_t p) {
        return static_cast<int16_t>((static_cast<int64_t>(a) * (p - k) + static_cast<int64_t>(b) * k) / p);
    }
};

template <>
struct SampleRules<float> {
    using Sum = double;
    static constexpr float silence = 0.0f;
    static Sum Term(float a, float b) { return static_cast<double>(a) * b; }
    static float Fade(float a, float b, int64_t k, int64_t p) {
        return (static_cast<float>(p - k) * a + static_cast<float>(k) * b) / static_cast<float>(p);
    }
};

// One source and one destination of the sample type T with C channels.
// Reads past the source's end give silence, writes past the destination's
// end are dropped.
template <typename T, int C>
class Stretcher {
public:
    Stretcher(const T* source, int64_t sourceLength, T* destination, int64_t destinationLength, double rate)
        : x_(source), ls_(sourceLength), y_(destination), ld_(destinationLength) {
        maxLag_ = static_cast<int64_t>(rate * 0.02);
        margin_ = 2 * maxLag_;
        minLag_ = static_cast<int64_t>(rate * 0.005);
        corrLength_ = static_cast<int64_t>(rate * 0.01);
        ratio_ = static_cast<int64_t>(512.0 * static_cast<double>(ls_) / static_cast<double>(ld_));
    }

    void Run() {
        if (ratio_ == 512) {
            // Within 1/512 with the source longer: the shortening step has
            // no length to work with; the destination takes the first frames.
            for (int64_t i = 0; i < ld_; ++i) Copy(i, i);
            written_ = ld_;
        } else {
            if (ls_ > margin_) {
                while (d_ + margin_ < ld_) {
                    Step();
                    if (s_ + margin_ >= ls_) break;
                }
            }
            while (d_ < ld_ && s_ < ls_) Step();
        }
        for (int64_t i = written_; i < ld_; ++i)
            for (int c = 0; c < C; ++c) y_[i * C + c] = SampleRules<T>::silence;
    }

private:
    using Rules = SampleRules<T>;

    T X(int64_t frame, int c) const { return frame < ls_ ? x_[frame * C + c] : Rules::silence; }
    void Put(int64_t frame, int c, T v) {
        if (frame >= ld_) return;
        y_[frame * C + c] = v;
        if (frame + 1 > written_) written_ = frame + 1;
    }
    void Copy(int64_t to, int64_t from) {
        for (int c = 0; c < C; ++c) Put(to, c, X(from, c));
    }

    int64_t FindLag() const {
        typename Rules::Sum best = 0;
        int64_t lag = minLag_;
        // Past the source's end every read is silence: a term whose first
        // frame lies there is 0, and a lag that starts there sums to 0 (or
        // to no number) and never beats the best. The search stops at the
        // end, so that a rate of millions of frames a second searches the
        // frames there are instead of windows of millions of silent ones.
        const int64_t left = ls_ - s_;
        const int64_t lastLag = std::min(maxLag_, left - 1);
        const int64_t terms = std::min(corrLength_, left);
        for (int64_t j = minLag_; j <= lastLag; ++j) {
            typename Rules::Sum sum = 0;
            for (int64_t k = 0; k < terms; ++k) sum += Rules::Term(X(s_ + k, 0), X(s_ + j + k, 0));
            if (sum > best) {
                best = sum;
                lag = j;
            }
        }
        // A rate too low for a 5 ms lag still moves a frame at a time.
        return lag < 1 ? 1 : lag;
    }

    void Step() {
        const int64_t p = FindLag();
        // Writes past the destination's end are dropped: the cross-fades
        // stop there.
        const int64_t fades = std::min(p, ld_ - d_);
        if (ratio_ > 512) {
            for (int64_t k = 0; k < fades; ++k)
                for (int c = 0; c < C; ++c) Put(d_ + k, c, Rules::Fade(X(s_ + k, c), X(s_ + p + k, c), k, p));
            const int64_t n = ((p * 262144) / (ratio_ - 512) + 256) / 512;
            for (int64_t k = 0; k < n - p && s_ + 2 * p + k < ls_ && d_ + p + k < ld_; ++k)
                Copy(d_ + p + k, s_ + 2 * p + k);
            s_ += p + n;
            d_ += n;
        } else {
            for (int64_t k = 0; k < fades; ++k)
                for (int c = 0; c < C; ++c) {
                    Put(d_ + k, c, X(s_ + k, c));
                    Put(d_ + p + k, c, Rules::Fade(X(s_ + p + k, c), X(s_ + k, c), k, p));
                }
            const int64_t n = ((ratio_ * p * 512) / (512 - ratio_) + 256) / 512;
            for (int64_t k = 0; k < n - p && s_ + p + k < ls_ && d_ + 2 * p + k < ld_; ++k)
                Copy(d_ + 2 * p + k, s_ + p + k);
            s_ += n;
            d_ += p + n;
        }
    }

    const T* x_;
    int64_t ls_;
    T* y_;
    int64_t ld_;
    int64_t maxLag_ = 0;
    int64_t margin_ = 0;
    int64_t minLag_ = 0;
    int64_t corrLength_ = 0;
    int64_t ratio_ = 0;
    int64_t s_ = 0;
    int64_t d_ = 0;
    int64_t written_ = 0;
};

template <typename T>
void StretchOf(const void* source, int64_t sourceLength, void* destination, int64_t destinationLength, int channels,
               double rate) {
    if (channels == 1)
        Stretcher<T, 1>(static_cast<const T*>(source), sourceLength, static_cast<T*>(destination), destinationLength,
                        rate)
            .Run();
    else
        Stretcher<T, 2>(static_cast<const T*>(source), sourceLength, static_cast<T*>(destination), destinationLength,
                        rate)
            .Run();
}

}  // namespace

void StretchSoundWave(int formatTag, int channels, int bitsPerSample, int samplesPerSec, const void* source,
                      int64_t sourceLength, void* destination, int64_t destinationLength) {
    if ((channels != 1 && channels != 2) || sourceLength <= 0 || destinationLength <= 0) return;
    // The search windows are fractions of a second of samples: a rate below
    // 0 gives windows of no samples, as 0 does, not a negative margin that
    // steps through the source one sample at a time for ever longer.
    const double rate = samplesPerSec > 0 ? static_cast<double>(samplesPerSec) : 0.0;
    if (formatTag == 3 && bitsPerSample == 32)
        StretchOf<float>(source, sourceLength, destination, destinationLength, channels, rate);
    else if (formatTag == 1 && bitsPerSample == 16)
        StretchOf<int16_t>(source, sourceLength, destination, destinationLength, channels, rate);
    else if (formatTag == 1 && bitsPerSample == 8)
        StretchOf<uint8_t>(source, sourceLength, destination, destinationLength, channels, rate);
}

}  // namespace VoDov
