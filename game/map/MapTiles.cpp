// Tiles and passability of the current map, and its scroll, shake and zoom.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/map/Game_Map.h"

namespace {

// The C++ remainder keeps the sign of v, so a negative result is lifted by size: -1 with size 40
// gives 39. Size must not be 0.
int32_t Wrap(int32_t v, int32_t size) {
    int64_t m = int64_t{v} % size;
    return static_cast<int32_t>(m < 0 ? m + size : m);
}

// Indexed by direction number: 2 down, 4 left, 6 right, 8 up. Diagonals have no bit, so tests
// against dBit cannot fire for them.
constexpr int32_t kDirectionBit[10] = {0, 0, 0x1, 0, 0x2, 0, 0x4, 0, 0x8, 0};

// The blocked-quarter bit of a half-tile cell in quarter mode.
int32_t QuarterBit(int32_t x, int32_t y) {
    static constexpr int32_t kBits[2][2] = {{0x8, 0x4}, {0x2, 0x1}};  // [row][column]
    return kBits[y & 1][x & 1];
}

int32_t DrawWidth() { return ScreenWidth / std::max(1, WindowMagnification); }
int32_t DrawHeight() { return ScreenHeight / std::max(1, WindowMagnification); }

}  // namespace

int32_t Game_Map::TileAt(int32_t x, int32_t y, int32_t layer) const {
    if (!HasArea() || layer < 0 || layer > 2) return 0;
    // Coordinates wrap whether or not the map loops; IsPassable and IsTilePassable turn away cells
    // outside a non-looping map before they get here.
    x = Wrap(x, 2 * data.header.width);
    y = Wrap(y, 2 * data.header.height);
    const TileLayer& l = data.layers[static_cast<size_t>(layer)];
    size_t tx = static_cast<size_t>(x / 2), ty = static_cast<size_t>(y / 2);
    // A layer stored smaller than the header's size reads as the empty chip 0.
    if (tx >= l.size() || ty >= l[tx].size()) return 0;
    return ChipOfTileValue(l[tx][ty]);
}

int32_t Game_Map::ChipAttribute(int32_t chip) const {
    return chip >= 0 && static_cast<size_t>(chip) < chipAttributes.size() ? chipAttributes[static_cast<size_t>(chip)] : 0;
}

uint8_t Game_Map::ChipTag(int32_t chip) const {
    return chip >= 0 && static_cast<size_t>(chip) < terrainTags.size() ? terrainTags[static_cast<size_t>(chip)] : 0;
}

// From the given layer down: the first layer whose chip is not empty (or
// layer 0); the layer it came from is left in layer.
int32_t Game_Map::TopmostChip(int32_t x, int32_t y, int32_t& layer) const {
    int32_t chip = TileAt(x, y, layer);
    while (chip == 0 && layer > 0) chip = TileAt(x, y, --layer);
    return chip;
}

// The character covers cells x and x + 1 of row y + 1, and both must let it through. In each cell
// the layers are read downward until a chip without 0x200 settles it.
bool Game_Map::IsPassable(int32_t x, int32_t y, int32_t d, int32_t step) const {
    if (!HasArea()) return false;
    const int32_t f = y + 1;
    // Cell x + 1 must be on the map too: at width 20 the last x is 38, covering cells 38 and 39.
    if (!loopHorizontal && (x < 0 || x >= 2 * data.header.width - 1)) return false;
    if (!loopVertical && (f < 0 || f >= 2 * data.header.height)) return false;
    const int32_t dBit = d >= 0 && d < 10 ? kDirectionBit[d] : 0;
    const bool xOdd = (x & 1) != 0, yEven = (y & 1) == 0;
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t c = x + i;
        for (int32_t layer = 2; layer >= 0; --layer) {
            // TopmostChip moves the loop counter down to the layer it found, so the next round
            // continues below that chip.
            int32_t chip = TopmostChip(c, f, layer);
            if (chip < 0 || static_cast<size_t>(chip) >= chipAttributes.size()) return false;
            const int32_t a = chipAttributes[static_cast<size_t>(chip)];
            // With 0x20 set, the low four bits mark blocked quarters of the tile instead of
            // directions. Step 2 is refused by any of them, other steps by this cell's quarter.
            if (a & 0x20) {
                if (step == 2 && (a & 0xF) != 0) return false;
                if (a & QuarterBit(c, f)) return false;
            } else {
                // At odd x a tile edge runs between the two cells. Going right asks the left
                // tile's right bit, going left the right tile's left bit, whatever the step.
                if (d == 6 && i == 0 && (a & 0x4) && xOdd) return false;
                if (d == 4 && i == 1 && (a & 0x2) && xOdd) return false;
                if ((a & dBit) && step == 1) {
                    if (d == 6 && i == 0 && (a & 0x4) && !xOdd) return false;
                    if (d == 4 && i == 0 && (a & 0x2) && !xOdd) return false;
                    // With y even, row y + 1 is the lower half of its tile, where the down bit
                    // counts; with y odd it is the upper half, where the up bit counts. For
                    // example, y 4 gives row 5, the lower half of tile row 2.
                    if (d == 2 && yEven && (a & 0x1)) return false;
                    if (d == 8 && !yEven && (a & 0x8)) return false;
                }
                if (step == 2 && (a & dBit)) return false;
                if ((a & 0xF) == 0xF) return false;
            }
            if (!(a & 0x200)) break;
        }
    }
    return true;
}

bool Game_Map::IsTilePassable(int32_t x, int32_t y) const {
    if (!HasArea()) return false;
    if (!loopHorizontal && (x < 0 || x >= 2 * data.header.width)) return false;
    if (!loopVertical && (y < 0 || y >= 2 * data.header.height)) return false;
    for (int32_t layer = 2; layer >= 0; --layer) {
        int32_t chip = TopmostChip(x, y, layer);
        if (chip < 0 || static_cast<size_t>(chip) >= chipAttributes.size()) return false;
        const int32_t a = chipAttributes[static_cast<size_t>(chip)];
        // This comes before the 0x200 test, so a chip with all four bits set blocks even if it
        // would otherwise pass the decision to the layer below.
        if ((a & 0xF) == 0xF) return false;
        if (a & 0x200) continue;
        if (a & 0x20) return (a & QuarterBit(x, y)) == 0;
        if (a & 0x10) continue;
        return true;
    }
    return true;
}

bool Game_Map::IsCounter(int32_t x, int32_t y) const {
    if (mapId == -1 || !HasArea()) return false;
    // Setting byte 8, the movement unit: 1 steps whole tiles.
    const int32_t unit = GameBasicData.settingBytes.size() > 8 ? GameBasicData.settingBytes[8] : 0;
    // Ordered so that a count of 1 leaves just the cell itself; otherwise its left and right
    // neighbours and the three cells below join in.
    static constexpr int32_t kAround[6][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, 1}, {-1, 1}, {1, 1}};
    const int32_t cells = unit == 1 ? 1 : 6;
    for (int32_t layer = 2; layer >= 0; --layer)
        for (int32_t k = 0; k < cells; ++k)
            if (ChipAttribute(TileAt(x + kAround[k][0], y + kAround[k][1], layer)) & 0x80) return true;
    return false;
}

uint8_t Game_Map::TerrainTag(int32_t x, int32_t y) const {
    if (mapId == -1 || !HasArea()) return 0;
    for (int32_t layer = 2; layer >= 0; --layer) {
        uint8_t t1 = ChipTag(TileAt(x, y + 1, layer));
        uint8_t t2 = ChipTag(TileAt(x + 1, y + 1, layer));
        // The highest layer with a tag wins, then the larger tag: 3 and 5 on layer 1 give 5, even
        // above a 9 on layer 0.
        if (t1 != 0 || t2 != 0) return std::max(t1, t2);
    }
    return 0;
}

// Scroll, shake and zoom -------------------------------------------------------

void Game_Map::StartScroll(int32_t dx, int32_t dy, int32_t speed) {
    scrollDirectionX = dx > 0 ? 6 : 4;
    scrollDirectionY = dy > 0 ? 2 : 8;
    // Taken in 64 bits because the absolute value of INT32_MIN does not fit in 32.
    const int64_t rx = std::llabs(int64_t{dx}), ry = std::llabs(int64_t{dy});
    scrollRemainingX = static_cast<int32_t>(std::min<int64_t>(rx, INT32_MAX));
    scrollRemainingY = static_cast<int32_t>(std::min<int64_t>(ry, INT32_MAX));
    const double dist = std::sqrt(double(dx) * dx + double(dy) * dy);
    const int64_t twoT = 2 * int64_t{std::max(GameTileSize, 1)};
    auto base = [&](int64_t r) -> int64_t {
        if (speed == 8) return std::min<int64_t>(2000000000 / twoT, r) * twoT;
        if (speed < 8) return int64_t{1} << std::clamp(speed + 1, 0, 30);
        return int64_t{1} << std::clamp(speed, 0, 30);
    };
    if (dist == 0) {
        scrollStepX = scrollStepY = 1;
        return;
    }
    // Splits the base speed by each axis's share of the distance. For 300 by 400 at speed 3 the
    // base is 16, giving steps 9 and 12. The minimum of 1 keeps a short axis from stalling.
    auto step = [&](int64_t r) {
        double s = std::floor(double(base(r)) * double(r) / dist);
        return static_cast<int32_t>(std::clamp<double>(s, 1, INT32_MAX));
    };
    scrollStepX = step(rx);
    scrollStepY = step(ry);
    // Speed 8 scrolls the whole distance in one step.
    if (speed == 8) {
        scrollStepX = std::max(scrollStepX, scrollRemainingX);
        scrollStepY = std::max(scrollStepY, scrollRemainingY);
    }
}

void Game_Map::ScrollStep() {
    const int64_t tile = std::max(GameTileSize, 1);
    struct Axis {
        int32_t& display;
        int32_t& remaining;
        int32_t step;
        bool back;
        bool loops;
        int32_t size;
        int32_t screen;
    };
    Axis axes[2] = {
        {displayX, scrollRemainingX, scrollStepX, scrollDirectionX == 4, loopHorizontal, data.header.width, DrawWidth()},
        {displayY, scrollRemainingY, scrollStepY, scrollDirectionY == 8, loopVertical, data.header.height, DrawHeight()},
    };
    for (Axis& a : axes) {
        if (a.remaining <= 0) continue;
        const int64_t d = std::min(a.step, a.remaining);
        int64_t v = a.display;
        if (a.back) {
            const int64_t m = int64_t{a.size} * tile * 4;
            v = a.loops && m > 0 ? (v - d + m) % m : std::max<int64_t>(v - d, 0);
        } else if (a.loops) {
            v += d;
        } else {
            // Display positions are in quarter pixels. With 30 tiles of 16 pixels and a 320-pixel
            // screen the limit is 640; a map smaller than the screen gives a negative limit, which
            // the outer max holds at 0.
            v = std::max<int64_t>(0, std::min(v + d, (int64_t{a.size} * tile - a.screen) * 4));
        }
        a.display = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
        // The full step is taken off even when the map edge stopped the display, so the scroll
        // still ends.
        a.remaining = std::max(a.remaining - a.step, 0);
    }
}

void Game_Map::UpdateShake() {
    const int32_t f = std::max(FrameStep, 1);
    struct Axis {
        int32_t power, speed;
        int32_t& duration;
        int32_t& amount;
        int32_t& direction;
    };
    Axis axes[2] = {{shake.powerX, shake.speedX, shake.durationX, shake.amountX, shake.directionX},
                    {shake.powerY, shake.speedY, shake.durationY, shake.amountY, shake.directionY}};
    for (Axis& a : axes) {
        // An axis whose time is up keeps running until its amount is back at 0.
        if (a.duration <= 0 && a.amount == 0) continue;
        const int64_t delta = (int64_t{a.speed} * a.power * a.direction * 64 / f) / 10;
        // Once duration is down to 1 or less, reaching or crossing zero ends the swing: amount 100
        // with delta -160 would become -60, the product is negative, and the amount settles at 0.
        if (a.duration > 1 || int64_t{a.amount} * (a.amount + delta) > 0)
            a.amount = static_cast<int32_t>(std::clamp<int64_t>(a.amount + delta, INT32_MIN, INT32_MAX));
        else
            a.amount = 0;
        const int64_t limit = int64_t{a.power} * 128;
        if (a.amount > limit) a.direction = -1;
        if (a.amount < -limit) a.direction = 1;
        // A duration above 99999 is not counted down, so that shake goes on until the duration is
        // changed.
        if (a.duration >= 1 && a.duration <= 99999) --a.duration;
    }
}
