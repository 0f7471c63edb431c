// The input reader of the shape fuzz targets (software renderer and Direct3D
// 11): big-endian words, zeros once the input runs out, and coordinates that
// stay about the screen most of the time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ShapeFuzz {

struct Reader {
    const uint8_t* p;
    size_t n;
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | (n > 0 ? (--n, *p++) : 0);
        return v;
    }
    uint8_t U8() { return n > 0 ? (--n, *p++) : 0; }
    // Mostly about the screen, sometimes anything up to +-limit.
    int32_t Coord(int32_t limit) {
        const uint8_t sel = U8();
        const uint32_t v = U32();
        if (sel % 4 == 0) return static_cast<int32_t>(static_cast<int64_t>(v % (2u * limit + 1)) - limit);
        return static_cast<int32_t>(v % 96) - 16;
    }
};

// The blend modes the targets pick from.
constexpr int kModes[] = {0, 1, 2, 3, 4, 10, 11, 5};

}  // namespace ShapeFuzz
