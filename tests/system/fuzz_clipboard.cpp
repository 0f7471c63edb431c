// Clipboard text from other programs: any bytes must decode without fault
// into well-formed UTF-16 within the unit bound.
#include "Source/Platform/Time.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string out;
    size_t bound = size == 0 ? 0 : data[0] % 64;
    Platform::ClipboardUtf8ToUtf16(reinterpret_cast<const char*>(data), size, out, bound);
    if (out.size() > bound) std::abort();
    for (size_t i = 0; i < out.size(); ++i) {
        char16_t c = out[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= out.size() || out[i + 1] < 0xDC00 || out[i + 1] > 0xDFFF) std::abort();
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            std::abort();
        }
    }
    return 0;
}
