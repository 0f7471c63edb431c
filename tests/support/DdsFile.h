// DDS files of block-compressed images, made for the tests that load them.
#pragma once

#include <cstdint>
#include <vector>

namespace RenderTest {

// A DDS file of `levels` block-compressed levels (of six faces when `cube`):
// `type` 1 to 5 for DXT1 to DXT5; every block's bytes come from a running
// counter, so that levels and faces differ.
std::vector<uint8_t> MakeDds(int type, int width, int height, int levels, bool cube);

}  // namespace RenderTest
