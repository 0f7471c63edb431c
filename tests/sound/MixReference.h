// An independent frame-by-frame model of the software mixer, written from its
// rules with each sample read afresh; it shares no code with the mixer.
#pragma once

#include <cstdint>
#include <vector>

namespace MixRef {

struct Voice {
    std::vector<uint8_t> data;
    int channels = 1;
    int bits = 16;
    int rate = 44100;
    int frequency = -1;  // -1: own rate
    bool loop = false;
    float gain = 1.0f;
    float panFactor = 0.0f;
    int preDelay = 0;
    int pos = 0;
    double resamplePos = 0.0;
    bool resampling = false;
    bool playing = true;
    int Length() const { return static_cast<int>(data.size()) / (channels * bits / 8); }
};

struct Output {
    int rate = 44100;
    bool isFloat = false;
    int containerBits = 16;
    int validBits = 16;
    bool limiterActive = false;
    float clipGain = 1.0f;
    int counter = 0;
    int release = 22050;
};

// Mixes `frames` frames and returns the output bytes of both channels,
// interleaved as one device buffer.
std::vector<uint8_t> Mix(std::vector<Voice>& voices, Output& out, int frames);

}  // namespace MixRef
