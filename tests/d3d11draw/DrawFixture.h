// Starts the library's graphics on the software renderer or on Direct3D 11
// (the stand-in over llvmpipe, offscreen) in one process, so that the same
// scene can be drawn by both and compared pixel by pixel.
#pragma once

#include "Source/Library/Main/DxBaseImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace D3D11DrawTest {

class DrawFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts graphics at the given colour depth; false when it did not start
    // on the asked renderer.
    bool Start(bool direct3D11, int depth = 32, int width = 160, int height = 120);
    void End();
    // The draw target's pixels as 0xRRGGBB, top row first.
    std::vector<uint32_t> ReadScreen(int width, int height);
    std::string Log() const;
    void* window = nullptr;
    size_t logStart = 0;
};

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

}  // namespace D3D11DrawTest
