// Shared set-up of the data fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Source/Platform/Window.h"
#include "game/base/ErrorLogHook.h"
#include "game/data/DataImage.h"

// Message boxes answer at once, and the error log's lines go nowhere instead
// of being appended to a file in the working folder and echoed on stderr for
// every broken input.
inline void SilenceMessageBoxes() {
    Platform::SetMessageBoxHandler([](const char16_t*, const char16_t*, Platform::UINT) { return Platform::IDOK; });
    ErrorLogHook = [](const std::string&) {};
}

// The body check ends the program on a mismatch; clearing the seed bytes lets
// the readers run over every input without it.
inline std::vector<uint8_t> WithoutSeeds(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image(data, data + size);
    for (size_t at : {0u, 3u, 9u})
        if (at < image.size()) image[at] = 0;
    return image;
}

// A failed body check leaves the reader by this exception, not by the end of
// the program.
struct BrokenDataFile {};

// Runs read on the image as it stands (scrambled and seeded forms, their
// descrambling and body check included) and again with the seed bytes
// cleared, so that the readers also see every input unscrambled.
template <class Read>
void ReadBothForms(const uint8_t* data, size_t size, Read read) {
    BrokenDataFileHook = [](const std::string&) { throw BrokenDataFile{}; };
    std::vector<uint8_t> image(data, data + size);
    try {
        read(image);
    } catch (const BrokenDataFile&) {
    }
    image = WithoutSeeds(data, size);
    read(image);
}
