// A graph filter drawn right after a model draw gives the image it gives on
// its own: what the model left on the device (culling of either face, wire
// frame, the depth test) does not reach the filter's passes. The source is a
// sub-image, so that its pixels are first copied into a work texture.
#include "RendererFixture.h"
#include "ModelScene.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/DxModelRecords.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace FilterAfterModelTest {

namespace {

using namespace VoDov;
using namespace ModelScene;
using D3D9DrawTest::Renderer;

// Filters the same picture twice, once on its own and once directly after a model draw, and asks
// for identical pixels. Filtered makes the graphs, runs the step it is given and then applies the
// filter, so the only difference between two calls is that step. The test repeats this for each
// device state a model can leave behind, on each of the two renderers. The run without a model has
// to come first, while no model has yet been drawn on that device.
constexpr int W = 160, H = 120;
constexpr int Invert = int(GraphFilterType::Invert);

// Each channel mixes x and y differently, so a shifted or swapped source shows up. Pattern(5, 3)
// is 0xFFDA702A: 218, 112 and 42.
uint32_t Pattern(int x, int y) {
    return 0xFF000000u | uint32_t((x * 37 + y * 11) & 0xFF) << 16 | uint32_t((x * 5 + y * 29) & 0xFF) << 8 |
           uint32_t((x ^ y) * 7 & 0xFF);
}

// Gives an empty vector when the graph cannot be read, which the callers catch by checking the
// size. Rows are found by the pitch, as they may be padded.
std::vector<uint32_t> ReadGraph(int graph) {
    BASEIMAGE image{};
    std::vector<uint32_t> pixels;
    if (ReadGraphRectToImage(graph, &image, nullptr) != 0) return pixels;
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x)
            pixels.push_back(
                reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image.Pixels) + size_t(y) * image.Pitch)[x]);
    FreeImageBuffer(&image);
    return pixels;
}

class FilterAfterModel : public D3D9DrawTest::RendererFixture {
protected:
    // The inverted sub-image of the pattern, filtered after `before` ran.
    static std::vector<uint32_t> Filtered(const std::function<void()>& before) {
        const int whole = RenderTest::MakeGraph(48, 40, Pattern);
        // The part starts at column 5, row 3 and ends inside the 48 by 40 picture. Its size equals
        // the target's, so the filter maps pixel to pixel.
        const int part = CreateSubGraph(5, 3, 32, 24, whole);
        const int into = CreateDrawableGraph(32, 24, 1);
        if (whole < 0 || part < 0 || into < 0) {
            ADD_FAILURE() << "the graphs were not made";
            return {};
        }
        // Runs after the graphs are made, so that nothing but the filter follows the model draw.
        before();
        EXPECT_EQ(ApplyGraphFilterToOther(part, into, Invert, {0}), 0);
        std::vector<uint32_t> pixels = ReadGraph(into);
        DeleteGraphHandle(into);
        // The part shares the whole picture's pixels, so it is deleted first.
        DeleteGraphHandle(part);
        DeleteGraphHandle(whole);
        return pixels;
    }
};

TEST_F(FilterAfterModel, TheModelsDeviceStatesDoNotReachTheFilter) {
    const struct {
        const char* name;
        std::function<void(Model*)> dress;
    } cases[] = {
        {"front faces culled", [](Model* m) { m->meshes[0].base->cullMode = 2; }},
        {"back faces culled", [](Model* m) { m->meshes[0].base->cullMode = 1; }},
        {"wire frame", [](Model* m) { m->wireFrame = 1; }},
        {"depth test and writing", [](Model* m) { m->depthTest = 1, m->depthWrite = 1; }},
    };
    for (Renderer renderer : {Renderer::Direct3D9, Renderer::Direct3D11}) {
        if (!Start(renderer, 32, W, H)) GTEST_SKIP() << "no " << D3D9DrawTest::NameOf(renderer) << " device";
        ASSERT_EQ(InitializeModelHandles(), 0);
        const std::vector<uint32_t> alone = Filtered([] {});
        ASSERT_EQ(alone.size(), size_t(32 * 24));
        // The first pixel of the part is (5, 3) of the whole, so its inverse is 0x258FD5. This
        // makes sure the reference image is right before others are compared with it.
        EXPECT_EQ(alone[0] & 0xFFFFFF, ~Pattern(5, 3) & 0xFFFFFF) << "the filter inverts";
        for (const auto& c : cases) {
            // A new scene for each case, so that one case's culling or depth settings do not carry
            // over into the next.
            auto scene = std::make_unique<Scene>(CubeSpec());
            ASSERT_TRUE(scene->Make());
            Model* model = scene->ModelOf(0);
            LoaderMaterials(model, scene->base->meshCount);
            ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene->baseHandle, 1, 0), 0);
            DressLitCube(model);
            // Comes last, since the steps before it also set up the model's materials and states
            // and could overwrite the one under test.
            c.dress(model);
            ResetCameraForDrawSize(W, H);
            const Vector3F eye{0.0f, 0.0f, -4.0f}, target{0.0f, 0.0f, 0.0f}, up{0.0f, 1.0f, 0.0f};
            SetCameraLookAt(&eye, &target, &up);
            SetCameraNearFar(0.5, 100.0);
            // The model is drawn inside Filtered, between making the graphs and filtering, so its
            // states are the last ones set on the device.
            const std::vector<uint32_t> after = Filtered([&] {
                BeginModelDrawOnBackEnd(model);
                DrawModelMeshOnBackEnd(&model->meshes[0], -1);
                EndModelDrawOnBackEnd();
            });
            ASSERT_EQ(after.size(), alone.size());
            int differ = 0;
            // Whole pixels are compared, alpha included, with no tolerance: both runs use the same
            // renderer.
            for (size_t i = 0; i < after.size(); ++i) differ += after[i] != alone[i];
            EXPECT_EQ(differ, 0) << D3D9DrawTest::NameOf(renderer) << ": " << c.name << " (of " << after.size()
                                 << " pixels)";
        }
        // The model system ends before the graphics, and both start afresh for the next renderer.
        TerminateModelSystem();
        End();
    }
}

}  // namespace

}  // namespace FilterAfterModelTest
