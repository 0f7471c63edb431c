// A decoder opened over a file image in memory, closed with its stream.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSoundConvert.h"

namespace SoundTest {

// The image is kept as a member, so the bytes given to the stream live as long as the stream does.
// Copying is ruled out because two objects would otherwise close the same decoder and stream.
class MemoryDecoder {
public:
    explicit MemoryDecoder(const std::vector<uint8_t>& image, int32_t disable = 0, int32_t variant = 0)
        : image_(image) {
        stream_ = VoDov::CreateMemoryStream(image_.data(), static_cast<int32_t>(image_.size()));
        result_ = VoDov::OpenSoundDecoder(&decoder_, VoDov::GetMemoryStreamFunctions(),
                                          reinterpret_cast<VoDov::StreamHandle>(stream_), disable, 2, variant);
    }
    // The decoder goes first because it was opened over the stream. The stream is closed even when
    // opening the decoder failed.
    ~MemoryDecoder() {
        if (decoder_.isOpen) VoDov::CloseSoundDecoder(&decoder_);
        VoDov::GetMemoryStreamFunctions()->Close(reinterpret_cast<VoDov::StreamHandle>(stream_));
    }
    MemoryDecoder(const MemoryDecoder&) = delete;
    MemoryDecoder& operator=(const MemoryDecoder&) = delete;

    bool Opened() const { return result_ == 0; }
    VoDov::SoundDecoder* operator->() { return &decoder_; }
    VoDov::SoundDecoder* Get() { return &decoder_; }

    // Decodes everything left in blocks of `step` bytes.
    std::vector<uint8_t> DecodeRest(int64_t step = 4096) {
        std::vector<uint8_t> out;
        std::vector<uint8_t> block(static_cast<size_t>(step));
        for (;;) {
            int64_t got = VoDov::DecodeSoundBlock(&decoder_, block.data(), step);
            out.insert(out.end(), block.begin(), block.begin() + got);
            // A block shorter than `step` marks the end. When the rest is an exact multiple of
            // `step`, one more call that yields 0 bytes ends the loop, so `step` must be above 0.
            if (got < step) return out;
        }
    }
    // The whole decode; empty with ok = false when it is refused.
    std::vector<uint8_t> DecodeWhole(bool* ok) {
        void* block = nullptr;
        int64_t size = 0;
        VoDov::SoundWaveFormat format{};
        *ok = VoDov::DecodeWholeSound(&decoder_, &format, &block, &size) == 0;
        if (!*ok) return {};
        // The library allocated the block, so the bytes are copied out before FreeTagged hands it
        // back.
        std::vector<uint8_t> out(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
        VoDov::FreeTagged(block);
        return out;
    }

private:
    std::vector<uint8_t> image_;
    VoDov::MemoryStreamRecord* stream_ = nullptr;
    VoDov::SoundDecoder decoder_{};
    // Opened() is true for 0 only, so the value before opening counts as a failure.
    int result_ = -1;
};

// Joins little-endian byte pairs: 0x34, 0x12 gives 4660, and 0xFF, 0xFF gives -1. An odd last byte
// is dropped.
inline std::vector<int16_t> AsInt16(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> v(bytes.size() / 2);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return v;
}

// A file's bytes, empty when it cannot be read.
inline std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace SoundTest
