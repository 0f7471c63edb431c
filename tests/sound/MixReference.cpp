/*
 * Mixes voices into one interleaved stereo block, frame by frame, as a model to hold the real
 * mixer against. Mix adds each playing voice into float or integer sums, reading its samples
 * through Side and SampleAt, then runs the limiter over the sums and packs them into the output
 * layout. Positions, delays and limiter state are written back into the arguments, so successive
 * calls must pass the same objects for the sound to carry on.
 */
#include "MixReference.h"

#include <cstring>

namespace MixRef {

namespace {

// Every depth comes out on the 16-bit scale. Eight-bit bytes are unsigned, so 0 gives -32768, 128
// gives 128 and 255 gives 32767; a 24-bit sample loses its lowest byte.
int SampleAt(const Voice& v, int frame, int channel) {
    int bytes = v.bits / 8;
    const uint8_t* p = v.data.data() + static_cast<size_t>(frame) * v.channels * bytes + channel * bytes;
    if (v.bits == 8) return 257 * p[0] - 32768;
    if (v.bits == 16) return static_cast<int16_t>(p[0] | (p[1] << 8));
    return static_cast<int16_t>(p[1] | (p[2] << 8));
}

// Left and right source channels: mono feeds both, more than two use the first two.
int Side(const Voice& v, int frame, int side) { return SampleAt(v, frame, v.channels == 1 ? 0 : side); }

struct Sum {
    double f[2] = {0, 0};
    float fl[2] = {0, 0};
    int32_t in[2] = {0, 0};
};

}  // namespace

std::vector<uint8_t> Mix(std::vector<Voice>& voices, Output& out, int frames) {
    std::vector<float> fsum(2 * static_cast<size_t>(frames), 0.0f);
    std::vector<int32_t> isum(2 * static_cast<size_t>(frames), 0);

    for (Voice& v : voices) {
        if (!v.playing) continue;
        float gl = v.gain;
        float gr = v.gain;
        bool apply = v.gain != 1.0f;
        // Pan only lowers the far side: a factor of 0.25 keeps right at full gain and cuts left to
        // three quarters.
        if (v.panFactor > 0.0f) {
            gl = v.gain * (1.0f - v.panFactor);
            apply = true;
        } else if (v.panFactor < 0.0f) {
            gr = v.gain * (1.0f + v.panFactor);
            apply = true;
        }
        if (out.isFloat) {
            gl = gl * (1.0f / 32768.0f);
            gr = gr * (1.0f / 32768.0f);
            apply = true;
        }
        // The flag stays set for later calls; the fractional position has to start from the whole
        // one, or f below would begin with a stale offset.
        if (!v.resampling && v.rate != out.rate) {
            v.resampling = true;
            v.resamplePos = v.pos;
        }
        const int length = v.Length();
        // Source frames per output frame: 22050 into 44100 gives 0.5.
        double step = static_cast<double>(v.frequency > 0 ? v.frequency : v.rate) / out.rate;
        double f = v.resamplePos - v.pos;
        for (int n = 0; n < frames && v.playing; ++n) {
            if (v.preDelay >= 1) {
                --v.preDelay;
                continue;
            }
            for (int c = 0; c < 2; ++c) {
                int add;
                if (!v.resampling) {
                    int s = Side(v, v.pos, c);
                    if (out.isFloat) {
                        fsum[2 * n + c] += static_cast<float>(s) * (c == 0 ? gl : gr);
                        continue;
                    }
                    add = apply ? static_cast<int32_t>(static_cast<float>(s) * (c == 0 ? gl : gr)) : s;
                } else {
                    int cur = Side(v, v.pos, c);
                    // Past the last frame a loop blends into its first frame and a single play
                    // into silence, so 3000 at f = 0.5 gives 1500.
                    int next = v.pos + 1 < length ? Side(v, v.pos + 1, c) : (v.loop ? Side(v, 0, c) : 0);
                    double value = (next - cur) * f + cur;
                    if (out.isFloat) {
                        fsum[2 * n + c] += static_cast<float>(value) * (c == 0 ? gl : gr);
                        continue;
                    }
                    add = apply ? static_cast<int32_t>(value * (c == 0 ? gl : gr)) : static_cast<int32_t>(value);
                }
                isum[2 * n + c] += add;
            }
            if (!v.resampling) {
                ++v.pos;
                if (v.pos >= length) {
                    if (v.loop) {
                        v.pos = 0;
                    } else {
                        v.pos = length;
                        v.playing = false;
                    }
                }
            } else {
                f += step;
                // A step above 1 can cross several frames, and each crossing is tested for the
                // end: with f at 2.5, pos moves two frames and 0.5 stays.
                while (f >= 1.0) {
                    ++v.pos;
                    if (v.pos >= length) {
                        if (v.loop) {
                            v.pos = 0;
                        } else {
                            v.pos = length;
                            v.playing = false;
                            f = 0.0;
                            break;
                        }
                    }
                    f -= 1.0;
                }
            }
        }
        v.resamplePos = v.pos + f;
    }

    float hi = out.isFloat ? 1.0f : 32767.0f;
    float lo = out.isFloat ? -1.0f : -32768.0f;
    for (int n = 0; n < frames; ++n) {
        float L = out.isFloat ? fsum[2 * n] : static_cast<float>(isum[2 * n]);
        float R = out.isFloat ? fsum[2 * n + 1] : static_cast<float>(isum[2 * n + 1]);
        // The gain climbs in a straight line: clipGain 0.5, release 8 and counter 4 give 0.75.
        float g = out.limiterActive ? out.clipGain + (1.0f - out.clipGain) * static_cast<float>(out.counter) /
                                                        static_cast<float>(out.release)
                                    : 1.0f;
        // The new gain comes from the raw sum, whatever the ramp stood at: 40000 gives 32767 /
        // 40000, about 0.819.
        if (L * g > hi || L * g < lo) {
            out.clipGain = (L * g > hi ? hi : lo) / L;
            out.limiterActive = true;
            out.counter = 0;
            g = out.clipGain;
        }
        // Right is tested with the gain left may just have set, so a clip here only lowers it
        // further and left still fits.
        if (R * g > hi || R * g < lo) {
            out.clipGain = (R * g > hi ? hi : lo) / R;
            out.limiterActive = true;
            out.counter = 0;
            g = out.clipGain;
        }
        if (out.limiterActive) {
            if (out.isFloat) {
                fsum[2 * n] = L * g;
                fsum[2 * n + 1] = R * g;
            } else {
                isum[2 * n] = static_cast<int32_t>(L * g);
                isum[2 * n + 1] = static_cast<int32_t>(R * g);
            }
            // The clipping frame counts as the first, so a release of 8 alters 8 frames and the
            // ninth passes unchanged.
            if (++out.counter >= out.release) {
                out.limiterActive = false;
                out.counter = 0;
            }
        }
    }

    int bytes = out.isFloat ? 4 : out.containerBits / 8;
    std::vector<uint8_t> dest(static_cast<size_t>(frames) * 2 * bytes, 0);
    for (int n = 0; n < 2 * frames; ++n) {
        uint8_t* d = dest.data() + static_cast<size_t>(n) * bytes;
        if (out.isFloat) {
            std::memcpy(d, &fsum[n], 4);
            continue;
        }
        int32_t x = isum[n];
        uint32_t word = 0;
        // The limiter has brought the sums into 16 bits, so two bytes carry the whole value; wider
        // layouts hold it in their top bytes over zeros.
        if (out.validBits == 16) {
            d[0] = static_cast<uint8_t>(x);
            d[1] = static_cast<uint8_t>(x >> 8);
        } else if (out.validBits == 24 && out.containerBits == 24) {
            d[0] = 0;
            d[1] = static_cast<uint8_t>(x);
            d[2] = static_cast<uint8_t>(x >> 8);
        } else {
            word = static_cast<uint32_t>(static_cast<uint16_t>(x)) << 16;
            std::memcpy(d, &word, 4);
        }
    }
    return dest;
}

}  // namespace MixRef
