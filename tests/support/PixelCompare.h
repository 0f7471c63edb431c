// Images made from functions, and the pixel comparison of two renderers'
// read-backs with its report.
#pragma once

#include "Source/Library/Main/DxBaseImage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace RenderTest {

// A 32-bit ARGB base image from a function of (x, y) giving 0xAARRGGBB.
VoDov::BASEIMAGE MakeImage(int width, int height, const std::function<uint32_t(int, int)>& pixel, bool alpha = true);
int MakeGraph(int width, int height, const std::function<uint32_t(int, int)>& pixel, bool alpha = true);

// How two images may differ.
struct Tolerance {
    int perChannel = 0;          // on pixels that count as interior
    int outlineEvery = 0;        // 0: every pixel counts; n: at most one pixel in n may differ beyond it
    // Geometry-dependent draws: a pixel also matches a software pixel of its
    // 3 x 3 neighbourhood (nearest sampling may take the next texel where a
    // sample falls on a texel edge).
    bool neighbourhood = false;
};
// Compares; on a mismatch writes name.soft.png, name.d3d11.png and
// name.diff.png into the working folder and returns a description.
std::string Compare(const std::string& name, const std::vector<uint32_t>& soft, const std::vector<uint32_t>& hard,
                    int width, int height, Tolerance tolerance);

}  // namespace RenderTest
