// Masked draws by the software renderer and by Direct3D 9, compared pixel by
// pixel: exact for plain draws, within one step for blended ones.
#include "MaskScenes.h"

namespace D3D9DrawTest {
namespace {

using RenderTest::Renderer;

class D3D9MaskCompare : public RenderTest::MaskCompareFixture {};

// The software renderer, Direct3D 9 with its built-in shaders, and Direct3D 9
// on an adapter without them (the fixed-function stages draw).
TEST_F(D3D9MaskCompare, MaskedDrawsMatchTheSoftwareRenderer) {
    RunScenes({Renderer::Software, Renderer::Direct3D9, Renderer::Direct3D9Stages});
}

TEST_F(D3D9MaskCompare, DrawOnAGraphLargerThanTheMaskStaysInsideIt) { RunLargerGraph(Renderer::Direct3D9); }

}  // namespace
}  // namespace D3D9DrawTest
