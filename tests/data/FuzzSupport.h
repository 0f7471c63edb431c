// Shared set-up of the data fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/Platform/Window.h"

inline void SilenceMessageBoxes() {
    Platform::SetMessageBoxHandler([](const char16_t*, const char16_t*, Platform::UINT) { return Platform::IDOK; });
}

// The body check ends the program on a mismatch; the fuzz targets clear the
// seed bytes so that the readers run over every input without it (the
// scrambler is a plain XOR and adds nothing to reach).
inline std::vector<uint8_t> WithoutSeeds(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image(data, data + size);
    for (size_t at : {0u, 3u, 9u})
        if (at < image.size()) image[at] = 0;
    return image;
}
