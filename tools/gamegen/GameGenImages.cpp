#include "tools/gamegen/GameGenImages.h"

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tools/gamegen/GameGen.h"

namespace gamegen {

namespace {

constexpr int kBarWidth = 400;
constexpr int kBarHeight = 16;

bool WriteRgbPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr) != 0;
}

}  // namespace

void NameLoadingImages(GameDescription& game) {
    game.basic.texts[9] = "Loading.png";
    game.basic.texts[10] = "<LIGHT>LoadingBar.png";
    game.basic.numberSettings[19] = (640 - kBarWidth) / 2;
    game.basic.numberSettings[20] = 400;
}

bool WriteLoadingImages(const std::string& dataFolder) {
    std::string base = dataFolder;
    if (!base.empty() && base.back() != '/') base += '/';
    // A dark blue gradient with a frame for the bar.
    const int w = 640, h = 480;
    std::vector<uint8_t> screen(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &screen[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<uint8_t>(10 + y / 16);
            p[1] = static_cast<uint8_t>(20 + y / 8);
            p[2] = static_cast<uint8_t>(60 + y / 4);
            const bool frame = x >= 118 && x < 522 && y >= 398 && y < 418 &&
                               (x < 120 || x >= 520 || y < 400 || y >= 416);
            if (frame) p[0] = p[1] = p[2] = 200;
        }
    // The bar: a warm light, brighter in its middle rows, added over the screen.
    std::vector<uint8_t> bar(static_cast<size_t>(kBarWidth) * kBarHeight * 3);
    for (int y = 0; y < kBarHeight; ++y)
        for (int x = 0; x < kBarWidth; ++x) {
            uint8_t* p = &bar[(static_cast<size_t>(y) * kBarWidth + x) * 3];
            const int glow = 255 - std::abs(2 * y - kBarHeight + 1) * 12;
            p[0] = static_cast<uint8_t>(glow);
            p[1] = static_cast<uint8_t>(glow * 3 / 4);
            p[2] = static_cast<uint8_t>(glow / 4);
        }
    std::error_code ec;
    if (!base.empty()) std::filesystem::create_directories(base, ec);
    return WriteRgbPng(base + "Loading.png", w, h, screen) &&
           WriteRgbPng(base + "LoadingBar.png", kBarWidth, kBarHeight, bar);
}

}  // namespace gamegen
