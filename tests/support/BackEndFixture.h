// Starts the library's graphics on the software renderer, on Direct3D 11 or
// on Direct3D 9 (with its built-in shaders, or on an adapter without them,
// so that the fixed-function stages do the work) in one process, each time
// in a window of its own, so that one scene can be drawn by all of them and
// compared pixel by pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace RenderTest {

enum class Renderer { Software, Direct3D11, Direct3D9, Direct3D9Stages };
const char* NameOf(Renderer r);

class RendererFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts graphics at the given colour depth; false when it did not start
    // on the renderer asked for.
    bool Start(Renderer renderer, int depth = 32, int width = 160, int height = 120);
    void End();
    // The draw target's pixels as 0xRRGGBB, top row first.
    std::vector<uint32_t> ReadScreen(int width, int height);
    // What the log gained since the test began.
    std::string Log() const;
    void* window = nullptr;
    size_t logStart = 0;
};

}  // namespace RenderTest
