// Reads arbitrary bytes as a loop-point text file.
#include <cstddef>
#include <cstdint>

#include "Source/Library/Main/DxSound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int64_t start = 0;
    int64_t end = 0;
    if (VoDov::ParseLoopPointText(data, static_cast<int64_t>(size), &start, &end) == 0 && start >= end) __builtin_trap();
    return 0;
}
