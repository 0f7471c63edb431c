/*
 * Builds a DDS file in memory: a 128-byte header written at fixed offsets, then the block data of
 * each face and its levels, taken from one counter that runs on without a reset.
 */
#include "DdsFile.h"

#include <algorithm>
#include <cstring>

namespace RenderTest {

std::vector<uint8_t> MakeDds(int type, int width, int height, int levels, bool cube) {
    std::vector<uint8_t> file(128);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    put(0, 0x20534444);  // "DDS "
    put(4, 124);
    put(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000 | (levels > 1 ? 0x20000 : 0));
    put(12, uint32_t(height));
    put(16, uint32_t(width));
    const int blockBytes = type == 1 ? 8 : 16;
    put(20, uint32_t(((width + 3) / 4) * ((height + 3) / 4) * blockBytes));
    put(28, uint32_t(levels));
    put(76, 32);
    put(80, 0x4);                              // a four-character code
    put(84, 0x30545844u + uint32_t(type << 24));  // "DXT1" to "DXT5"
    put(108, 0x1000 | (levels > 1 ? 0x400008 : 0) | (cube ? 0x8 : 0));
    put(112, cube ? 0x200 | 0xFC00 : 0);
    uint32_t counter = 12345;
    for (int face = 0; face < (cube ? 6 : 1); ++face)
        for (int l = 0; l < levels; ++l) {
            // Halving stops at one pixel and a partly filled block counts whole: 24 x 20 of type 2
            // gives 6 x 5 blocks of 16 bytes, 480 in all, and level 3, at 3 x 2, still takes one
            // block.
            const int w = std::max(1, width >> l), h = std::max(1, height >> l);
            for (int b = 0; b < ((w + 3) / 4) * ((h + 3) / 4) * blockBytes; ++b) {
                counter = counter * 1103515245u + 12345u;
                file.push_back(uint8_t(counter >> 16));
            }
        }
    return file;
}

}  // namespace RenderTest
