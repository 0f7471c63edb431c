// Image fixtures: one small test picture written in every variant the image
// readers handle (BMP, Targa, DDS, raw BGRA, DBIM, PNG, JPEG, TIFF).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ImageFix {

// The test picture: 5 x 3 pixels, 15 different colours, odd width so that
// every padded row format pads.
inline constexpr int kWidth = 5;
inline constexpr int kHeight = 3;
// JPEG fixtures draw each picture pixel as a block of this many pixels square.
inline constexpr int kJpegScale = 8;

// 0xAARRGGBB of pixel (x, y); alpha is 255 unless withAlpha.
uint32_t PixelAt(int x, int y, bool withAlpha);
// The 16-entry palette of the indexed fixtures; pixel (x, y) is index x + 5y.
uint32_t PaletteAt(int index);

struct Fixture {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Every fixture, built in memory. scratchFolder holds the temporary file the
// TIFF library writes through.
std::vector<Fixture> MakeAllFixtures(const std::string& scratchFolder);

}  // namespace ImageFix
