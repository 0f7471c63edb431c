// The software mixer against a plain float loop and against SDL's own
// conversion on the same work: 32 looping 16-bit stereo voices at 22050 and
// 44100 Hz, each with a gain and a pan, resampled into a 48000 Hz float
// buffer of 1024 frames a call.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Source/Library/Main/DxSound.h"

namespace {

constexpr int Voices = 32;
constexpr int Frames = 1024;
constexpr int OutRate = 48000;

// Each voice carries its loudness twice: volume and pan go to the mixer, gainLeft and gainRight to
// the two loops that sum by hand. The pairs must agree, or the benchmarks would not do the same
// work.
struct Voice {
    std::vector<int16_t> samples;  // interleaved stereo, one second
    // Frames per second and, as samples hold one second, also the loop length in frames.
    int rate;
    float gainLeft;
    float gainRight;
    int volume;  // hundredths of a decibel
    int pan;
};

// Built on the first call from a fixed seed and then shared, so the three benchmarks read
// identical samples and gains. Callers hold references into the static vector, which is never
// changed afterwards.
const std::vector<Voice>& TheVoices() {
    static const std::vector<Voice> voices = [] {
        std::mt19937 random(77);
        std::vector<Voice> out;
        for (int v = 0; v < Voices; ++v) {
            Voice voice;
            voice.rate = v % 2 == 0 ? 22050 : 44100;
            voice.samples.resize(static_cast<size_t>(voice.rate) * 2);
            for (auto& s : voice.samples) s = static_cast<int16_t>(static_cast<int>(random() % 20000) - 10000);
            // 0 down to -1999, which is a gain from 1.0 to about 0.1.
            voice.volume = -static_cast<int>(random() % 2000);
            voice.pan = static_cast<int>(random() % 20001) - 10000;
            // The same gains the mixer derives from volume and pan.
            float gain = static_cast<float>(std::pow(10.0, voice.volume / 2000.0));
            // p is the signed share taken from one side: positive pan lowers the left, negative
            // pan the right, and the other side keeps the full gain. Pan 2000 gives 1 - 10^-1 =
            // 0.9, so the left is multiplied by 0.1 and the right is unchanged.
            float p = voice.pan == 0 ? 0.0f
                                     : static_cast<float>((voice.pan < 0 ? -1 : 1) *
                                                          (1.0 - std::pow(10.0, -std::abs(voice.pan) / 2000.0)));
            // Dividing by 32768 here folds the conversion from 16-bit samples to floats within -1
            // to 1 into the gain, so the plain loop needs no extra multiplication.
            voice.gainLeft = (p > 0 ? gain * (1.0f - p) : gain) / 32768.0f;
            voice.gainRight = (p < 0 ? gain * (1.0f + p) : gain) / 32768.0f;
            out.push_back(std::move(voice));
        }
        return out;
    }();
    return voices;
}

void Mixer(benchmark::State& state) {
    // Without an output device the mixer never starts: SDL's dummy driver
    // stands in for one unless the caller chose a driver.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (VoDov::StartSoundSystem() != 0) return state.SkipWithError("the sound system did not start");
    VoDov::SoundOutputState& o = VoDov::SoundOutput;
    // Set by hand after the start, so that the mixer produces 48000 Hz float whatever format the
    // dummy device was opened with.
    o.outputRate = OutRate;
    o.outputFloat = 1;
    o.workFloat = 1;
    o.containerBits = 32;
    o.validBits = 32;
    o.releaseLength = OutRate / 2;
    VoDov::SetupMixWorkBuffer(1, Frames);
    std::vector<VoDov::SoundBufferData> buffers(Voices);
    for (int v = 0; v < Voices; ++v) {
        const Voice& voice = TheVoices()[v];
        // A frame is two 16-bit channels, 4 bytes, so a 22050 Hz voice runs at 88200 bytes a
        // second.
        VoDov::SoundWaveFormat f{1, 2, static_cast<uint32_t>(voice.rate), static_cast<uint32_t>(voice.rate) * 4, 4, 16, 0};
        // size() counts single 16-bit values, not frames: 44100 of them at 22050 Hz make 88200
        // bytes.
        int32_t bytes = static_cast<int32_t>(voice.samples.size() * 2);
        VoDov::SoundBufferInitialize(&buffers[v], bytes, &f, nullptr, 1, 0, 0);
        std::memcpy(buffers[v].waveData->data, voice.samples.data(), static_cast<size_t>(bytes));
        VoDov::SoundBufferSetVolumeAll(&buffers[v], voice.volume);
        VoDov::SoundBufferSetPan(&buffers[v], voice.pan);
        VoDov::SoundBufferPlay(&buffers[v], 1);
    }
    std::vector<float> out(2 * Frames);
    // Left and right are written through separate pointers into one interleaved buffer, 8 bytes
    // from one frame to the next. This untimed call is the one whose result is checked. After an
    // error the timed loop runs no iterations, and execution still reaches the cleanup below.
    if (VoDov::MixPlayingSounds(out.data(), out.data() + 1, 8, Frames) != 0)
        state.SkipWithError("the mixer is not set up");
    for (auto _ : state) {
        VoDov::MixPlayingSounds(out.data(), out.data() + 1, 8, Frames);
        benchmark::DoNotOptimize(out.data());
    }
    // The buffers are terminated while the sound system is still running and before the vector
    // that holds them is destroyed.
    for (auto& b : buffers) VoDov::SoundBufferTerminate(&b);
    VoDov::StopSoundSystem();
    state.SetItemsProcessed(state.iterations() * Frames * Voices);
}
BENCHMARK(Mixer);

// The same interpolation, gains and sum written as a plain float loop.
void PlainFloatLoop(benchmark::State& state) {
    const std::vector<Voice>& voices = TheVoices();
    // Position and fraction outlive the iterations, so each call continues where the last one
    // stopped, as a playing voice does.
    std::vector<int> position(Voices, 0);
    std::vector<float> fraction(Voices, 0.0f);
    std::vector<float> out(2 * Frames);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (int v = 0; v < Voices; ++v) {
            const Voice& voice = voices[v];
            const int length = voice.rate;
            // 0.459375 for 22050 Hz and 0.91875 for 44100 Hz. Both are below 1, so the while loop
            // further down advances at most one source frame per output frame.
            const float step = static_cast<float>(voice.rate) / OutRate;
            int pos = position[v];
            float f = fraction[v];
            const int16_t* s = voice.samples.data();
            for (int n = 0; n < Frames; ++n) {
                // The last frame is interpolated towards frame 0, which keeps the loop point
                // continuous.
                int next = pos + 1 < length ? pos + 1 : 0;
                float l = s[2 * pos] + (s[2 * next] - s[2 * pos]) * f;
                float r = s[2 * pos + 1] + (s[2 * next + 1] - s[2 * pos + 1]) * f;
                out[2 * n] += l * voice.gainLeft;
                out[2 * n + 1] += r * voice.gainRight;
                f += step;
                while (f >= 1.0f) {
                    f -= 1.0f;
                    if (++pos >= length) pos = 0;
                }
            }
            position[v] = pos;
            fraction[v] = f;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * Frames * Voices);
}
BENCHMARK(PlainFloatLoop);

// SDL resamples each voice into float at 48000 Hz; the voices are then summed.
void SdlAudioStream(benchmark::State& state) {
    const std::vector<Voice>& voices = TheVoices();
    std::vector<SDL_AudioStream*> streams(Voices);
    // Source frames owed to each stream. The fraction is carried over, since 1024 output frames
    // need 470.4 input frames at 22050 Hz: the first three calls count 470, 470 and 471.
    std::vector<double> due(Voices, 0.0);
    std::vector<int> position(Voices, 0);
    for (int v = 0; v < Voices; ++v)
        streams[v] = SDL_NewAudioStream(AUDIO_S16SYS, 2, voices[v].rate, AUDIO_F32SYS, 2, OutRate);
    std::vector<float> out(2 * Frames);
    std::vector<float> converted(2 * Frames);
    std::vector<int16_t> input;
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (int v = 0; v < Voices; ++v) {
            const Voice& voice = voices[v];
            // Feed what this call's output needs, plus a little ahead at first.
            due[v] += static_cast<double>(Frames) * voice.rate / OutRate;
            // The 64 additional frames, added when the position is 0 as on the first call, are not
            // charged to due. They give the resampler input beyond what the output strictly needs.
            int need = static_cast<int>(due[v]) + (position[v] == 0 ? 64 : 0);
            due[v] -= static_cast<int>(due[v]);
            input.resize(static_cast<size_t>(need) * 2);
            for (int i = 0; i < need; ++i) {
                input[2 * i] = voice.samples[2 * position[v]];
                input[2 * i + 1] = voice.samples[2 * position[v] + 1];
                if (++position[v] >= voice.rate) position[v] = 0;
            }
            SDL_AudioStreamPut(streams[v], input.data(), need * 4);
            // The result is in bytes, 8 to a stereo float frame. The stream may return less than a
            // full buffer, and an error's -1 divides to 0, so got limits the sum to frames really
            // delivered.
            int got = SDL_AudioStreamGet(streams[v], converted.data(), Frames * 8) / 8;
            for (int n = 0; n < got; ++n) {
                // SDL has already scaled the samples to the range -1 to 1, so the factor 32768
                // cancels the division built into the gains.
                out[2 * n] += converted[2 * n] * voice.gainLeft * 32768.0f;
                out[2 * n + 1] += converted[2 * n + 1] * voice.gainRight * 32768.0f;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    for (SDL_AudioStream* s : streams) SDL_FreeAudioStream(s);
    state.SetItemsProcessed(state.iterations() * Frames * Voices);
}
BENCHMARK(SdlAudioStream);

}  // namespace
