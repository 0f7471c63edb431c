#include "tools/gamegen/GameGenImages.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tools/gamegen/GameGen.h"

namespace gamegen {

namespace {

constexpr int kBarWidth = 400;
constexpr int kBarHeight = 16;

// Writes rows of RGB (3 bytes a pixel) or RGBA (4 bytes) pixels as a PNG file.
bool WritePngRows(const std::string& path, int width, int height, bool alpha, const std::vector<uint8_t>& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), width * (alpha ? 4 : 3), nullptr) != 0;
}

bool WriteRgbPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    return WritePngRows(path, width, height, false, rgb);
}

// The image with an alpha channel: 0 where the pixel is pure black, else 255.
bool WriteRgbaPngClearBlack(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> rgba(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = &rgb[i * 3];
        uint8_t* q = &rgba[i * 4];
        q[0] = p[0], q[1] = p[1], q[2] = p[2];
        q[3] = (p[0] | p[1] | p[2]) == 0 ? 0 : 255;
    }
    return WritePngRows(path, width, height, true, rgba);
}

// An image filled by a function of the pixel position giving 0xRRGGBB; with
// clearBlack its pure black is clear (an alpha channel), else it is opaque.
template <typename Fill>
GameDescription::Image MakeImage(const std::string& name, int w, int h, Fill fill, bool clearBlack = false) {
    GameDescription::Image image;
    image.name = name;
    image.width = w;
    image.height = h;
    image.clearBlack = clearBlack;
    image.rgb.resize(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = fill(x, y);
            uint8_t* p = &image.rgb[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<uint8_t>(c >> 16), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c);
        }
    return image;
}

// The image of `fill` (drawn for w x h) at scaledWidth x scaledHeight, each
// pixel taking the colour of the source pixel it falls in.
template <typename Fill>
GameDescription::Image MakeScaledImage(const std::string& name, int w, int h, int scaledWidth, int scaledHeight,
                                       Fill fill, bool clearBlack = false) {
    return MakeImage(
        name, scaledWidth, scaledHeight,
        [&](int x, int y) {
            return fill(static_cast<int>(int64_t{x} * w / scaledWidth),
                        static_cast<int>(int64_t{y} * h / scaledHeight));
        },
        clearBlack);
}

}  // namespace

int ScaledLength(int length, int width, int height) {
    return std::max(1, std::min(length * width / 640, length * height / 480));
}

bool WritePngImage(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
                   bool clearBlack) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return clearBlack ? WriteRgbaPngClearBlack(path, width, height, rgb) : WriteRgbPng(path, width, height, rgb);
}

void AddWindowImages(GameDescription& game, int width, int height) {
    // Pause sign: two 16 x 16 frames of a downward arrow (black is clear),
    // as large beside the text as on 640 x 480.
    const int sign = ScaledLength(16, width, height);
    game.images.push_back(MakeScaledImage("SystemFile/Pause.png", 16, 32, sign, 2 * sign, [](int x, int y) -> uint32_t {
        const int row = y % 16, lift = y < 16 ? 0 : 2;
        const bool arrow = row >= 4 + lift && row < 12 + lift && std::abs(x - 8) <= 11 + lift - row;
        return arrow ? 0xF0E060u : 0u;
    }, true));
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
    // Icon 1: a gold coin, 20 pixels across beside the text of 640 x 480;
    // messages show icons as they are, so it is drawn at the text's scale.
    const int coin = ScaledLength(20, width, height);
    game.images.push_back(MakeImage("BasicData/icon001.png", coin, coin, [coin](int x, int y) -> uint32_t {
        const int dx = 2 * x - (coin - 1), dy = 2 * y - (coin - 1);
        const int64_t r = int64_t{dx} * dx + int64_t{dy} * dy, across = int64_t{coin} * coin;
        return 400 * r <= 324 * across ? (400 * r >= 200 * across ? 0xC08010u : 0xF0C030u) : 0u;
    }, true));
}

Box MessageWindowBox(int width, int height) {
    return {8 * width / 640, 292 * height / 480, 624 * width / 640, 180 * height / 480};
}

Box BannerSize(int width, int height) {
    return {0, 0, ScaledLength(160, width, height), ScaledLength(48, width, height)};
}

void AddPictureImages(GameDescription& game, int width, int height) {
    // A gold-framed dark red banner with a row of light diamonds, lined with
    // black inside the frame. Like most photos and painted pictures it has no
    // alpha channel: every pixel of it shows, the black ones too. It keeps
    // its size beside the welcome's text: 160 x 48 on 640 x 480.
    const Box banner = BannerSize(width, height);
    const auto bannerPixel = [](int x, int y) -> uint32_t {
        if (x < 3 || y < 3 || x >= 157 || y >= 45) return 0xE0B030u;
        if (x < 6 || y < 6 || x >= 154 || y >= 42) return 0u;
        const int u = (x - 8) % 24, dx = u < 12 ? u : 24 - u, dy = y < 24 ? y - 14 : 34 - y;
        if (x >= 8 && x < 152 && y >= 14 && y < 34 && dx + (10 - dy) >= 10 && dy >= 0) return 0xF8E8C0u;
        return 0x802030u;
    };
    game.images.push_back(MakeScaledImage("Picture/Welcome.png", 160, 48, banner.width, banner.height, bannerPixel));
    // The message window, shown behind the messages: a light frame round a
    // dark blue body, drawn half see-through over the map.
    const Box box = MessageWindowBox(width, height);
    const int w = box.width, h = box.height;
    game.images.push_back(MakeImage("Picture/MessageWindow.png", w, h, [w, h](int x, int y) -> uint32_t {
        const bool edge = x < 3 || y < 3 || x >= w - 3 || y >= h - 3;
        return edge ? 0xD0D8F0u : 0x182C60u;
    }));
}

void AddMapImages(GameDescription& game, int width, int height) {
    constexpr int t = 32;
    // Base tiles, 8 across: 0 dark soil, 1 grass, 2 path, 3 stone, 4 bush,
    // 5 a sign post (black is clear), the rest plain soil.
    game.images.push_back(MakeImage("MapChip/Base.png", 8 * t, 2 * t, [](int x, int y) -> uint32_t {
        const int chip = (y / t) * 8 + x / t, u = x % t, v = y % t;
        const bool speck = ((u * 7 + v * 13) % 11) == 0;
        switch (chip) {
        case 1: return speck ? 0x58A040u : 0x48903Cu;
        case 2: return speck ? 0xB09060u : 0xC8A870u;
        case 3: return (u % 16 == 0 || v % 8 == 0) ? 0x606068u : 0x909098u;
        case 4: {
            const int dx = u - 16, dy = v - 16;
            return dx * dx + dy * dy < 196 ? (speck ? 0x50B050u : 0x287830u) : 0u;
        }
        case 5:
            if (v >= 6 && v < 18 && u >= 4 && u < 28) return (v == 6 || v == 17 || u == 4 || u == 27) ? 0x604020u : 0xC09050u;
            return (u >= 14 && u < 18 && v >= 18 && v < 30) ? 0x704828u : 0u;
        default: return 0x605030u;
        }
    }, true));
    // Autotiles: three frames of five blocks; block 4 is the inside, the
    // others carry a rim. Water ripples move a little with each frame.
    auto autotile = [](int frames, uint32_t body, uint32_t light, uint32_t rim) {
        return [=](int x, int y) -> uint32_t {
            const int frame = x / t, u = x % t, v = y % t, block = y / t;
            const bool edge = block < 4 && (u < 2 || v < 2 || u >= t - 2 || v >= t - 2);
            if (edge) return rim;
            return ((u + v + 4 * frame) % 12) < 2 ? light : body;
            (void)frames;
        };
    };
    game.images.push_back(MakeImage("MapChip/Water.png", 3 * t, 5 * t, autotile(3, 0x2858C0u, 0x70A0F0u, 0x184080u)));
    game.images.push_back(MakeImage("MapChip/Flower.png", 2 * t, 5 * t, [](int x, int y) -> uint32_t {
        const int frame = x / t, u = x % t, v = y % t;
        const int cx = (u / 8) * 8 + 4, cy = (v / 8) * 8 + 4;
        const int dx = u - cx, dy = v - cy + frame;
        if (dx * dx + dy * dy <= 4) return ((u / 8 + v / 8) % 2) ? 0xF06080u : 0xF0E040u;
        return 0u;
    }, true));
    // Characters: six patterns (three steps, straight then diagonal) across
    // and four directions down, 32 x 32 each; black is clear.
    auto figure = [](uint32_t body, uint32_t hair) {
        return [=](int x, int y) -> uint32_t {
            const int column = x / t, row = y / t, u = x % t, v = y % t;
            const int step = column % 3;  // 0, 1, 2: left foot, standing, right foot
            const int hx = u - 16, hy = v - 9;
            if (hx * hx + hy * hy <= 36) {
                // Eyes look down (row 0), left (1), right (2) or not at all (3).
                const bool eye = row != 3 && v == 10 &&
                                 ((row == 0 && (u == 14 || u == 18)) || (row == 1 && u == 13) || (row == 2 && u == 19));
                if (eye) return 0x202020u;
                return (v < 7 || row == 3) ? hair : 0xF0C8A0u;
            }
            if (v >= 15 && v < 25 && u >= 10 && u < 22) return body;
            const int lift = step == 0 ? 1 : step == 2 ? -1 : 0;
            if (v >= 25 && v < 31 + (u < 16 ? -lift : lift) && ((u >= 11 && u < 15) || (u >= 17 && u < 21)))
                return 0x705030u;
            return 0u;
        };
    };
    game.images.push_back(MakeImage("CharaChip/Hero.png", 6 * t, 4 * t, figure(0x3060D0u, 0x402810u), true));
    game.images.push_back(MakeImage("CharaChip/Villager.png", 6 * t, 4 * t, figure(0x40A050u, 0x909090u), true));
    game.images.push_back(MakeImage("CharaChip/Shadow.png", 6 * t, 4 * t, [](int x, int y) -> uint32_t {
        const int dx = (x % t) - 16, dy = 3 * ((y % t) - 29);
        return dx * dx + dy * dy <= 81 ? 0x303030u : 0u;
    }, true));
    // The far view: a sky of a screen's size with a few clouds; its blue
    // deepens from the top to the bottom of the screen, whatever its height.
    game.images.push_back(MakeImage("Picture/Sky.png", width, height, [height](int x, int y) -> uint32_t {
        const int cloud = ((x / 40) * 37 + (y / 24) * 11) % 9;
        if (cloud == 0 && (x % 40) > 4 && (y % 24) > 6 && (y % 24) < 18) return 0xF0F4FFu;
        const int down = static_cast<int>(static_cast<int64_t>(y) * 480 / height);
        const uint32_t blue = static_cast<uint32_t>(250 - down / 4), green = static_cast<uint32_t>(180 - down / 8);
        return 0x500000u | green << 8 | blue;
    }));
}

namespace {

// The progress bar's size and place on a screen of width x height: 400 x 16
// pixels centred at y 400 in a frame of 2 on the sample's 640 x 480.
int BarWidth(int width) { return kBarWidth * width / 640; }
int BarHeight(int height) { return std::max(1, kBarHeight * height / 480); }
int BarFrame(int height) { return std::max(1, 2 * height / 480); }
int BarX(int width) { return (width - BarWidth(width)) / 2; }
int BarY(int height) { return 400 * height / 480; }

}  // namespace

void NameLoadingImages(GameDescription& game, int width, int height) {
    game.basic.texts[9] = "Loading.png";
    game.basic.texts[10] = "<LIGHT>LoadingBar.png";
    game.basic.numberSettings[19] = static_cast<int16_t>(BarX(width));
    game.basic.numberSettings[20] = static_cast<int16_t>(BarY(height));
}

bool WriteLoadingImages(const std::string& dataFolder, int width, int height) {
    std::string base = dataFolder;
    if (!base.empty() && base.back() != '/') base += '/';
    // A dark blue gradient with a frame for the bar.
    const int w = width, h = height;
    const int barWidth = BarWidth(w), barHeight = BarHeight(h), barFrame = BarFrame(h), barX = BarX(w), barY = BarY(h);
    std::vector<uint8_t> screen(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &screen[(static_cast<size_t>(y) * w + x) * 3];
            const int down = static_cast<int>(static_cast<int64_t>(y) * 480 / h);
            p[0] = static_cast<uint8_t>(10 + down / 16);
            p[1] = static_cast<uint8_t>(20 + down / 8);
            p[2] = static_cast<uint8_t>(60 + down / 4);
            const bool frame = x >= barX - barFrame && x < barX + barWidth + barFrame && y >= barY - barFrame &&
                               y < barY + barHeight + barFrame &&
                               (x < barX || x >= barX + barWidth || y < barY || y >= barY + barHeight);
            if (frame) p[0] = p[1] = p[2] = 200;
        }
    // The bar: a warm light, brighter in its middle rows, added over the screen.
    std::vector<uint8_t> bar(static_cast<size_t>(barWidth) * barHeight * 3);
    for (int y = 0; y < barHeight; ++y)
        for (int x = 0; x < barWidth; ++x) {
            uint8_t* p = &bar[(static_cast<size_t>(y) * barWidth + x) * 3];
            // The rows of the 16 on 640 x 480 that this row stands for.
            const int row = y * kBarHeight / barHeight;
            const int glow = 255 - std::abs(2 * row - kBarHeight + 1) * 12;
            p[0] = static_cast<uint8_t>(glow);
            p[1] = static_cast<uint8_t>(glow * 3 / 4);
            p[2] = static_cast<uint8_t>(glow / 4);
        }
    std::error_code ec;
    if (!base.empty()) std::filesystem::create_directories(base, ec);
    return WriteRgbPng(base + "Loading.png", w, h, screen) &&
           WriteRgbPng(base + "LoadingBar.png", barWidth, barHeight, bar);
}

}  // namespace gamegen
