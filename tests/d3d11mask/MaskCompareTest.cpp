// Masked draws by the software renderer and by Direct3D 11, compared pixel by
// pixel (the scenes are those every back end meets).
#include "MaskScenes.h"

namespace D3D11DrawTest {
namespace {

using RenderTest::Renderer;

class MaskCompare : public RenderTest::MaskCompareFixture {};

TEST_F(MaskCompare, MaskedDrawsMatchTheSoftwareRenderer) { RunScenes({Renderer::Software, Renderer::Direct3D11}); }

TEST_F(MaskCompare, DrawOnAGraphLargerThanTheMaskStaysInsideIt) { RunLargerGraph(Renderer::Direct3D11); }

}  // namespace
}  // namespace D3D11DrawTest
