// Fuzz target of the scanner: the input text, the format text and the formats
// come from the input. Every destination is one buffer large enough for any
// value or string the input can produce; the number of specifications is
// capped below the number of destinations passed.
#include "Source/Library/Main/DxScanf.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace VoDov;

namespace {

const int32_t Formats[] = {65001, 1200, 932, 32766, 1201, 32767, 1252, 936, 949, 950, 32764, 32765, 4242};
constexpr size_t FormatCount = sizeof(Formats) / sizeof(Formats[0]);

// A '%' can only come from a byte whose low six bits are 0x25; allow 30 such
// bytes, each one destination at most.
size_t CapSpecifications(const uint8_t* text, size_t size) {
    int seen = 0;
    for (size_t i = 0; i < size; ++i) {
        if ((text[i] & 0x3F) == 0x25 && ++seen > 30) return i;
    }
    return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int32_t format = Formats[data[0] % FormatCount];
    const int32_t narrow = Formats[data[1] % FormatCount];
    const int32_t wide = Formats[data[2] % FormatCount];
    const int32_t wideFlag = data[3] & 1;
    const uint8_t* body = data + 4;
    size_t length = size - 4;
    if (length > 4096) length = 4096;

    // The format text first, up to the first 0xFF byte; the input text after it.
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(body, 0xFF, length));
    const size_t formatLength = CapSpecifications(body, split ? static_cast<size_t>(split - body) : length);
    const uint8_t* input = split ? split + 1 : body + length;
    const size_t inputLength = static_cast<size_t>(body + length - input);

    std::vector<uint64_t> formatText((formatLength + 16) / 8 + 1, 0);
    std::memcpy(formatText.data(), body, formatLength);
    std::vector<uint64_t> inputText((inputLength + 16) / 8 + 1, 0);
    std::memcpy(inputText.data(), input, inputLength);

    // Each input code becomes at most 6 bytes in any destination format.
    std::vector<uint64_t> destination(inputLength + 16, 0);
    void* p = destination.data();
    CharCodeSScanf(format, wideFlag, narrow, wide, inputText.data(), formatText.data(), p, p, p, p, p, p, p, p, p,
                   p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p);
    return 0;
}
