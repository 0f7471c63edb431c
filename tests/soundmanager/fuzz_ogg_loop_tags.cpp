// Reads loop tags from any bytes (plain and Ogg page layouts) and splits any
// bytes as a by-name sound text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/screen/SoundManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int64_t start = 0, length = 0;
    FindLoopTags(data, size, &start, &length);
    if (start < 0 || length < 0) __builtin_trap();
    std::string name;
    int32_t volume = 100, tempo = 100, item3 = 0;
    const int32_t lines = SplitByNameText(std::string(reinterpret_cast<const char*>(data), size), &name, &volume,
                                          &tempo, &item3);
    if (lines < 0 || lines > 4 || (lines > 0 && name.empty())) __builtin_trap();
    return 0;
}
