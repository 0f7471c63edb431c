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

// An image filled by a function of the pixel position giving 0xRRGGBB.
template <typename Fill>
GameDescription::Image MakeImage(const std::string& name, int w, int h, Fill fill) {
    GameDescription::Image image;
    image.name = name;
    image.width = w;
    image.height = h;
    image.rgb.resize(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = fill(x, y);
            uint8_t* p = &image.rgb[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<uint8_t>(c >> 16), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c);
        }
    return image;
}

}  // namespace

bool WritePngImage(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return WriteRgbPng(path, width, height, rgb);
}

void AddWindowImages(GameDescription& game) {
    // Pause sign: two 16 x 16 frames of a downward arrow (black is clear).
    game.images.push_back(MakeImage("SystemFile/Pause.png", 16, 32, [](int x, int y) -> uint32_t {
        const int row = y % 16, lift = y < 16 ? 0 : 2;
        const bool arrow = row >= 4 + lift && row < 12 + lift && std::abs(x - 8) <= 11 + lift - row;
        return arrow ? 0xF0E060u : 0u;
    }));
    // Window skin: 3 x 3 cells of 16, a light frame round a dark blue body.
    game.images.push_back(MakeImage("SystemFile/Window.png", 48, 48, [](int x, int y) -> uint32_t {
        const bool edge = x < 2 || y < 2 || x >= 46 || y >= 46;
        return edge ? 0xD0D8F0u : 0x182C60u;
    }));
    // Choice cursor: one frame, a grey frame round a lighter body.
    game.images.push_back(MakeImage("SystemFile/Cursor.png", 48, 48, [](int x, int y) -> uint32_t {
        const bool edge = x < 2 || y < 2 || x >= 46 || y >= 46;
        return edge ? 0xA0A0A0u : 0x485878u;
    }));
    // Icon 1: a gold coin.
    game.images.push_back(MakeImage("BasicData/icon001.png", 20, 20, [](int x, int y) -> uint32_t {
        const int dx = 2 * x - 19, dy = 2 * y - 19;
        const int r = dx * dx + dy * dy;
        return r <= 324 ? (r >= 200 ? 0xC08010u : 0xF0C030u) : 0u;
    }));
}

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
