// Fuzz target: ConvertString and the string walks on arbitrary text, for every
// pair of formats and bounded capacities.
//
// Input: byte 0 source format, byte 1 destination format (indexes into
// kFormats), byte 2 capacity (0xFF no destination, 0xFE exactly the measured
// size, else the value mod 64), byte 3 source length (bit 7: terminated text;
// else that many units of an unterminated buffer), then the text.
#include "Source/Library/Main/DxChar.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr VoDov::CharCodeFormat kFormats[] = {932,  936,   949,   950,   1252,  32764, 32765,
                                              1200, 1201, 32766, 32767, 65001, 1234};
constexpr size_t kFormatCount = sizeof(kFormats) / sizeof(kFormats[0]);

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    using namespace VoDov;
    const CharCodeFormat from = kFormats[data[0] % kFormatCount];
    const CharCodeFormat to = kFormats[data[1] % kFormatCount];
    const uint8_t capacitySelector = data[2];
    const uint8_t lengthSelector = data[3];
    data += 4;
    size -= 4;

    const int32_t fromUnit = CharFormatUnitSize(from) > 0 ? CharFormatUnitSize(from) : 1;
    const int32_t toUnit = CharFormatUnitSize(to);
    const bool terminated = (lengthSelector & 0x80) != 0;
    int32_t sourceUnits = -1;
    // A terminated text is whole units closed by a zero unit.
    size_t sourceBytes = (size + fromUnit - 1) / fromUnit * fromUnit + fromUnit;
    if (!terminated) {
        sourceUnits = static_cast<int32_t>(std::min<size_t>(lengthSelector, size / fromUnit));
        sourceBytes = static_cast<size_t>(sourceUnits) * fromUnit;
    }
    // Exact-size heap copies: any read or write past them is caught.
    auto source = std::make_unique<uint8_t[]>(sourceBytes);
    std::memset(source.get(), 0, sourceBytes);
    std::memcpy(source.get(), data, std::min(size, sourceBytes));

    const size_t measured = ConvertString(source.get(), sourceUnits, from, nullptr, 0, to);
    if (capacitySelector != 0xFF) {
        const size_t capacity = capacitySelector == 0xFE ? measured : capacitySelector % 64u;
        auto destination = std::make_unique<uint8_t[]>(capacity);
        const size_t written = ConvertString(source.get(), sourceUnits, from, destination.get(), capacity, to);
        Check(written <= capacity);
        Check(written <= measured);
        if (toUnit > 0 && capacity >= static_cast<size_t>(toUnit)) {
            Check(written >= static_cast<size_t>(toUnit) && written % toUnit == 0);
            for (int32_t i = 0; i < toUnit; ++i) Check(destination[written - toUnit + i] == 0);
            if (capacity >= measured) Check(written == measured);
        } else {
            Check(written == 0);
        }
    }

    if (terminated) {
        const int32_t count = CharCodeStrCharCount(source.get(), from);
        const size_t codeBytes = DecodeCharCodeString(source.get(), from, nullptr);
        Check(codeBytes == 4 * (static_cast<size_t>(count) + 1));
        auto codes = std::make_unique<uint32_t[]>(count + 1);
        Check(DecodeCharCodeString(source.get(), from, codes.get()) == codeBytes);
        Check(codes[count] == 0);
        CharCodeStrCharAt(source.get(), from, count + 1);
        CharByteCount(source.get(), from);
    }
    return 0;
}
