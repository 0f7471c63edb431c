// Mask image files for the mask tests, written into a folder of their own:
// a 32 x 32 pattern (zeros, 0xFF, and the small values 1 and 0x80 that block
// as well) and an 8 x 8 solid 0xFF.
#pragma once

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxImageLoad.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace RenderTest {

inline uint8_t PatternByte(int x, int y) {
    if (y < 4) return x % 3 == 0 ? 0 : 0xFF;  // stripes one and two pixels wide
    if (y < 8) return x < 16 ? 1 : 0x80;
    return ((x / 4 + y / 4) & 1) ? 0xFF : 0;
}

struct MaskFiles {
    std::string folder, pattern, solid;
    MaskFiles() {
        char name[] = "/tmp/mask.XXXXXX";
        if (mkdtemp(name) != nullptr) folder = name;
        pattern = folder + "/pattern.png";
        solid = folder + "/solid.png";
        Write(pattern, 32, 32, [](int x, int y) { return PatternByte(x, y); });
        Write(solid, 8, 8, [](int, int) { return uint8_t(0xFF); });
    }
    ~MaskFiles() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    template <class F>
    static void Write(const std::string& path, int width, int height, F byte) {
        VoDov::BASEIMAGE image = {};
        if (VoDov::CreateXRGB8BaseImage(width, height, &image) != 0) return;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The mask takes the blue channel.
                const uint32_t pixel = 0xFF112200u | byte(x, y);
                std::memcpy(static_cast<uint8_t*>(image.Pixels) + size_t(y) * image.Pitch + size_t(x) * 4, &pixel, 4);
            }
        const std::u16string wide(path.begin(), path.end());
        VoDov::WritePngFromBaseImage(wide.c_str(), &image, 6);
        VoDov::FreeImageBuffer(&image);
    }
};

}  // namespace RenderTest
