// Shared helpers of the sound tests: output set-up, buffers made straight
// from sample bytes, and mixing into a plain byte vector.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Source/Library/Main/DxSound.h"

namespace SoundTest {

// For float output SetOutput puts 32 in place of both bit counts, so the two counts matter for
// integer formats alone.
struct OutputFormat {
    int rate;
    bool isFloat;
    int containerBits;
    int validBits;
};

// Fills the global SoundOutput that MixFrames reads back, so call it before mixing; fields not
// assigned here keep their earlier values.
inline void SetOutput(const OutputFormat& f, int release = 0) {
    VoDov::SoundOutputState& o = VoDov::SoundOutput;
    o.ownMixing = 1;
    o.outputRate = f.rate;
    o.outputFloat = f.isFloat ? 1 : 0;
    o.workFloat = f.isFloat ? 1 : 0;
    o.containerBits = f.isFloat ? 32 : f.containerBits;
    o.validBits = f.isFloat ? 32 : f.validBits;
    o.limiterActive = 0;
    o.limiterCounter = 0;
    o.clipGain = 1.0f;
    // A release of zero or less falls back to half a second of frames, 22050 at a rate of 44100.
    o.releaseLength = release > 0 ? release : f.rate / 2;
    o.workGrowthLimit = 0;
}

inline void SetDefaultOutput() { SetOutput({44100, false, 16, 16}); }

struct BufferDeleter {
    void operator()(VoDov::SoundBufferData* b) const {
        // A buffer whose valid flag is unset skips the terminate call and just has its struct
        // deleted.
        if (b->valid) VoDov::SoundBufferTerminate(b);
        delete b;
    }
};
using BufferPtr = std::unique_ptr<VoDov::SoundBufferData, BufferDeleter>;

inline BufferPtr MakeBuffer(const std::vector<uint8_t>& bytes, int channels, int bits, int rate) {
    BufferPtr b(new VoDov::SoundBufferData{});
    VoDov::SoundWaveFormat f{};
    f.formatTag = 1;
    f.channels = static_cast<uint16_t>(channels);
    f.samplesPerSec = static_cast<uint32_t>(rate);
    f.bitsPerSample = static_cast<uint16_t>(bits);
    // Two channels of 16 bits give 4 bytes per frame.
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.avgBytesPerSec = f.blockAlign * f.samplesPerSec;
    if (VoDov::SoundBufferInitialize(b.get(), static_cast<int32_t>(bytes.size()), &f, nullptr, 1, 0, 0) != 0)
        return nullptr;
    // An empty vector may hand out a null pointer, which memcpy must not get even for zero bytes.
    if (!bytes.empty()) std::memcpy(b->waveData->data, bytes.data(), bytes.size());
    return b;
}

inline std::vector<uint8_t> Samples16(const std::vector<int>& values) {
    std::vector<uint8_t> v;
    for (int x : values) {
        // Low byte first: -2 is stored as FE FF, and bits above the sixteenth are dropped.
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
    }
    return v;
}

// Mixes `frames` frames as one interleaved device buffer of the output format.
inline std::vector<uint8_t> MixFrames(int frames) {
    const VoDov::SoundOutputState& o = VoDov::SoundOutput;
    int bytes = o.containerBits / 8;
    // The 0xCC fill makes a sample that the mixer leaves unwritten differ from silence; the 8
    // spare bytes are cut off again below.
    std::vector<uint8_t> out(static_cast<size_t>(frames) * 2 * bytes + 8, 0xCC);
    // The second channel starts one sample after the first and both step by two samples: at 16
    // bits, offset 2 and stride 4.
    EXPECT_EQ(VoDov::MixPlayingSounds(out.data(), out.data() + bytes, 2 * bytes, frames), 0);
    out.resize(static_cast<size_t>(frames) * 2 * bytes);
    return out;
}

// Frames of a 16-bit integer output as left, right pairs.
inline std::vector<int> Mix16(int frames) {
    std::vector<uint8_t> raw = MixFrames(frames);
    std::vector<int> v;
    // The cast brings back the sign: FE FF joins to 0xFFFE and becomes -2.
    for (size_t i = 0; i + 1 < raw.size(); i += 2) v.push_back(static_cast<int16_t>(raw[i] | raw[i + 1] << 8));
    return v;
}

}  // namespace SoundTest
