// Helpers shared by the string functions, the formatter and the scanner:
// code-unit access of any unit size, the current formats, and texts decoded
// into arrays of 32-bit character codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace VoDov {

namespace StringCodes {

// The unit value at index i of a text of the given unit size (1, 2 or 4).
inline uint32_t LoadUnit(const uint8_t* text, int32_t unit, size_t i) {
    switch (unit) {
        case 1:
            return text[i];
        case 2: {
            uint16_t v;
            std::memcpy(&v, text + i * 2, 2);
            return v;
        }
        default: {
            uint32_t v;
            std::memcpy(&v, text + i * 4, 4);
            return v;
        }
    }
}

inline void StoreUnit(uint8_t* text, int32_t unit, size_t i, uint32_t value) {
    switch (unit) {
        case 1:
            text[i] = static_cast<uint8_t>(value);
            break;
        case 2: {
            const uint16_t v = static_cast<uint16_t>(value);
            std::memcpy(text + i * 2, &v, 2);
            break;
        }
        default:
            std::memcpy(text + i * 4, &value, 4);
            break;
    }
}

// The current formats, picking the defaults first when none is chosen yet.
int32_t CurrentNarrowFormat();
int32_t CurrentWideFormat();

// A text decoded with DecodeCharCodeString: in a local buffer when it fits,
// else in a tracked allocation freed on destruction.
class DecodedText {
public:
    DecodedText() = default;
    DecodedText(const DecodedText&) = delete;
    DecodedText& operator=(const DecodedText&) = delete;
    ~DecodedText();

    // False when the working buffer cannot be allocated.
    bool Decode(const void* text, int32_t format);
    const uint32_t* Codes() const { return codes_; }

private:
    static constexpr size_t LocalBytes = 4096;
    uint32_t local_[LocalBytes / 4];
    uint32_t* codes_ = local_;
    void* allocated_ = nullptr;
};

}  // namespace StringCodes

}  // namespace VoDov
