// The Direct3D 11 areas draw each scene on the software renderer and on
// Direct3D 11 (the stand-in over llvmpipe, offscreen) in one process, and
// compare the two pixel by pixel.
#pragma once

#include "BackEndFixture.h"
#include "PixelCompare.h"

namespace D3D11DrawTest {

using RenderTest::Compare;
using RenderTest::MakeGraph;
using RenderTest::MakeImage;
using RenderTest::Tolerance;

class DrawFixture : public RenderTest::RendererFixture {
protected:
    // Starts graphics at the given colour depth on Direct3D 11 or on the
    // software renderer; false when it did not start on the asked renderer.
    bool Start(bool direct3D11, int depth = 32, int width = 160, int height = 120) {
        return RendererFixture::Start(direct3D11 ? RenderTest::Renderer::Direct3D11 : RenderTest::Renderer::Software,
                                      depth, width, height);
    }
};

}  // namespace D3D11DrawTest
