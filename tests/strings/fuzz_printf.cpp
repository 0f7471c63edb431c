// Fuzz target of the formatter and the string functions: the format text, the
// formats, the buffer size and the arguments all come from the input.
//
// Input: 4 selector bytes, 64 bytes of eight raw doubles, then the text. Every
// integer-class argument is a pointer to the text (valid as a string in any
// format), so a conversion may read it as an int, a 64-bit value, a pointer or
// a string; the doubles travel in registers. The number of specifications is
// capped so that no conversion reads past the arguments passed.
#include "Source/Library/Main/DxPrintf.h"
#include "Source/Library/Main/DxString.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace VoDov;

namespace {

const int32_t Formats[] = {65001, 1200, 932, 32766, 1201, 32767, 1252, 936, 949, 950, 32764, 32765, 4242};
constexpr size_t FormatCount = sizeof(Formats) / sizeof(Formats[0]);

// A '%' can only come from a byte whose low six bits are 0x25 (also as the
// last byte of a long UTF-8 form); allow 12 such bytes, 3 arguments each at most.
size_t CapSpecifications(const uint8_t* text, size_t size) {
    int seen = 0;
    for (size_t i = 0; i < size; ++i) {
        if ((text[i] & 0x3F) == 0x25 && ++seen > 12) return i;
    }
    return size;
}

void StringFunctions(int32_t format, const uint8_t* text, const uint8_t* selectors) {
    alignas(8) uint8_t copy[4104];
    CharCodeStrCpyS(format, copy, sizeof(copy), text);
    CharCodeStrUpr(format, copy);
    CharCodeStrICmp(format, text, copy);
    CharCodeStrLwr(format, copy);
    CharCodeStrCmp(format, text, copy);
    CharCodeStrNCmp(format, text, copy, selectors[0]);
    CharCodeStrChr(format, text, selectors[1] | (selectors[2] << 8));
    CharCodeStrToInt(format, text);
    CharCodeStrToInt64(format, text);
    const int32_t length = CharCodeStrLen(format, text);
    const int32_t unit = format == 1200 || format == 1201 ? 2 : format == 32766 || format == 32767 ? 4 : 1;
    if (length > 0) CharCodeStrStr(format, text, text + (length / 2) * unit);

    alignas(8) uint8_t small[24];
    const size_t capacity = selectors[3] % sizeof(small);
    std::memset(small, 0, sizeof(small));
    CharCodeStrCpyS(format, small, capacity, text);
    CharCodeStrCatS(format, small, capacity, text);
    CharCodeStrNCpyS(format, small, capacity, text, selectors[0] % 8);

    alignas(8) uint8_t number[160];
    int32_t value;
    std::memcpy(&value, selectors, 4);
    CharCodeIntToStr(format, value, number, 2 + selectors[1] % 35);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 + 64) return 0;
    const int32_t output = Formats[data[0] % FormatCount];
    const int32_t narrow = Formats[data[1] % FormatCount];
    const int32_t wide = Formats[data[2] % FormatCount];
    const int32_t wideFlag = data[3] & 1;
    const size_t bufferUnits = (data[3] >> 1) * 9;  // 0 to 1143 units
    double d[8];
    std::memcpy(d, data + 4, sizeof(d));

    const uint8_t* body = data + 68;
    size_t length = size - 68;
    if (length > 4096) length = 4096;
    length = CapSpecifications(body, length);
    // Terminated in every unit size.
    std::vector<uint64_t> storage((length + 16) / 8 + 1, 0);
    uint8_t* text = reinterpret_cast<uint8_t*>(storage.data());
    std::memcpy(text, body, length);

    std::vector<uint32_t> out(bufferUnits + 1);
    const void* p = text;
    CharCodeSNPrintf(output, wideFlag, narrow, wide, out.data(), bufferUnits, text, d[0], d[1], d[2], d[3], d[4],
                     d[5], d[6], d[7], p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p,
                     p, p, p, p, p, p, p, p, p, p);

    StringFunctions(output, text, data);
    return 0;
}
