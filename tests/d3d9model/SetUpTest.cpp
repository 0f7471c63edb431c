// The model draw set-up on the stand-in device: the device states it sends
// in their order, the constant layers, the mask prepared once a frame, the
// bookkeeping that makes the next ordinary draw renew its states, and pixel
// register 22.
#include "ModelFixture.h"

#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9ShaderConst.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"

#include <cstring>

namespace {

using namespace d3d9model;

// The scene is held by the fixture and not by the test body, so it is still there when TearDown
// runs. TearDown drops it before the base ends the model system it was made in.
class SetUp : public D3D9Model {
protected:
    // The scene stays in scene_, so the model can be used for the rest of the test. A second call
    // would replace that scene. A failed Make is only noted here, which is why each caller checks
    // the pointer.
    Model* MakeModel() {
        scene_ = std::make_unique<Scene>(SceneSpec{});
        EXPECT_TRUE(scene_->Make());
        return scene_->ModelOf(0);
    }
    // A register is four floats, 16 bytes, so register 22 starts at byte 352 of the block.
    static std::vector<float> Pixel22() {
        std::vector<float> v(4);
        std::memcpy(v.data(), D3D9ShaderConstants.DeviceValues[3] + 22 * 16, 16);
        return v;
    }
    void TearDown() override {
        scene_.reset();
        D3D9Model::TearDown();
    }
    std::unique_ptr<Scene> scene_;
};

// Position of the first call with this text from `from` on, or -1.
int Find(const std::string& call, size_t from = 0) {
    for (size_t i = from; i < Calls.size(); ++i)
        if (Calls[i] == call) return int(i);
    return -1;
}

TEST_F(SetUp, TheSharedStatesGoToTheDeviceInTheirOrder) {
    Model* model = MakeModel();
    ASSERT_NE(model, nullptr);
    model->depthTest = 1, model->depthWrite = 1, model->depthFunction = 8, model->depthBias = 3;
    model->wireFrame = 1;
    // Asks for 2 only where the device's caps allow it, so that the expected sampler calls hold on
    // a device limited to 1.
    const int anisotropy = D3D9Info.Caps.MaxAnisotropy >= 2 ? 2 : 1;
    model->maxAnisotropy = anisotropy;
    // Values the cache does not hold, so that every setter sends.
    D3D9State.ZEnable = D3D9State.ZWriteEnable = D3D9State.ZFunc = D3D9State.DepthBias = -7;
    D3D9State.ShadeMode = D3D9State.FillMode = -7;
    for (int s = 0; s < 3; ++s) D3D9State.MaxAnisotropy[s] = -7;
    G_D3D9_ShaderConst_SetUseMask(&D3D9ShaderConstants, 1);
    // From here on, the bookkeeping is set to the opposite of what the set-up should leave, so the
    // checks below cannot pass on values that were already there.
    ModelD3D9IdentityWorldSet = 1;
    GraphicsMatrices.worldPending = 0;
    GraphicsMatrices.allApplied = 1;
    D3D9State.SamplingMode = 1;
    D3D9Draw.AlphaTestFunction = 5;
    D3D9Draw.AlphaTestReference = 9;
    D3D9Draw.PrepareNeeded = 0;
    // The core's fog switch goes to the device.
    GraphicsDrawState.fogEnabled = 1;
    Record(true);
    ASSERT_EQ(BeginModelDrawOnBackEnd(model), 0);
    Record(false);
    EXPECT_EQ(D3D9State.FogEnable, 1);
    // The fog switch is put back through the core's own path, which also shows that switching off
    // reaches the cached device state.
    GraphicsDrawState.fogEnabled = 0;
    ApplyFogEnabledState();
    EXPECT_EQ(D3D9State.FogEnable, 0);
    // The mask started as 1, and 5 is 1 + 4: bit 2 was added for layer 2 while bit 1 stayed clear,
    // in line with the two LayerActive checks.
    EXPECT_EQ(D3D9ShaderConstants.UseMask, 5u);
    EXPECT_NE(D3D9ShaderConstants.LayerActive[2], 0);
    EXPECT_EQ(D3D9ShaderConstants.LayerActive[1], 0);
    const std::vector<std::string> ordered = {
        "SetRenderState 0 7 1",   "SetRenderState 0 14 1",  "SetRenderState 0 23 8", "SetRenderState 0 195 3",
        "SetRenderState 0 9 2",   "SetRenderState 0 28 1",
        "SetSamplerState 0 10 " + std::to_string(anisotropy), "SetSamplerState 1 10 " + std::to_string(anisotropy),
        "SetSamplerState 2 10 " + std::to_string(anisotropy), "SetRenderState 0 8 2"};
    // Each search starts just after the last match, so a call found at position 4 makes the next
    // search begin at 5. Other calls may lie between the expected ones, but a swapped pair fails.
    size_t at = 0;
    for (const std::string& call : ordered) {
        const int found = Find(call, at);
        ASSERT_GE(found, 0) << call << " missing or out of order";
        at = size_t(found) + 1;
    }
    EXPECT_EQ(D3D9State.FillMode, 2) << "wire frame";
    EXPECT_EQ(ModelD3D9IdentityWorldSet, 0);
    EXPECT_EQ(GraphicsMatrices.worldPending, 1);
    EXPECT_EQ(GraphicsMatrices.allApplied, 0);
    EXPECT_EQ(D3D9State.SamplingMode, 3);
    // These replace the 5 and 9 set above. Together with PrepareNeeded they stop the next ordinary
    // draw from taking its old settings as still in place.
    EXPECT_EQ(D3D9Draw.AlphaTestFunction, -1);
    EXPECT_EQ(D3D9Draw.AlphaTestReference, 0);
    EXPECT_EQ(D3D9Draw.PrepareNeeded, 1);
    EXPECT_EQ(D3D9SceneOpen, 1);
}

// The first component is the multiply switch as 0 or 1, and the other three are the colour divided
// by 255. The case {1, 255, 51, 0} gives 1, 1, 0.2, 0. The floats are compared exactly, which
// works because the expected values come from the same division.
TEST_F(SetUp, PixelRegister22HoldsMultiplyByAlphaAndTheAddedColour) {
    Model* model = MakeModel();
    ASSERT_NE(model, nullptr);
    struct Case {
        uint8_t multiply;
        int red, green, blue;
    } cases[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 255, 51, 0}, {0, 102, 204, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.multiply) << " " << c.red << " " << c.green << " " << c.blue);
        SetAddedDrawColor(c.red, c.green, c.blue);
        model->multiplyByAlpha = c.multiply;
        ASSERT_EQ(BeginModelDrawOnBackEnd(model), 0);
        EXPECT_EQ(Pixel22(), (std::vector<float>{c.multiply ? 1.0f : 0.0f, float(c.red) / 255.0f,
                                                 float(c.green) / 255.0f, float(c.blue) / 255.0f}));
    }
    // The added colour is set globally and not on the model, so it is put back to zero by hand.
    SetAddedDrawColor(0, 0, 0);
}

TEST_F(SetUp, WireFrameStaysUntilTheNextModelOrOrdinaryDraw) {
    Model* model = MakeModel();
    ASSERT_NE(model, nullptr);
    model->wireFrame = 1;
    ASSERT_EQ(BeginModelDrawOnBackEnd(model), 0);
    EXPECT_EQ(D3D9State.FillMode, 2);
    model->wireFrame = 0;
    ASSERT_EQ(BeginModelDrawOnBackEnd(model), 0);
    EXPECT_EQ(D3D9State.FillMode, 3) << "the next model sets solid";
    model->wireFrame = 1;
    ASSERT_EQ(BeginModelDrawOnBackEnd(model), 0);
    EXPECT_EQ(D3D9State.FillMode, 2);
    // No state is asked for by hand here: the model draw left PrepareNeeded set, and that alone
    // makes this call restore solid fill.
    G_D3D9_PrepareDrawIfNeeded(0);
    EXPECT_EQ(D3D9State.FillMode, 3) << "an ordinary draw prepares its own";
}

TEST_F(SetUp, TheNextOrdinaryDrawReappliesItsSamplerFilters) {
    Model* model = MakeModel();
    ASSERT_NE(model, nullptr);
    SetDrawSamplingMode(1);
    G_D3D9_PrepareDrawIfNeeded(0);
    ASSERT_EQ(D3D9State.SamplingMode, 1);
    // Counts sampler calls of type 5 with value 2, whatever the sampler's index.
    const auto magnificationCalls = [] {
        int n = 0;
        for (const std::string& c : Calls) n += c.rfind("SetSamplerState", 0) == 0 && c.find(" 5 2") != std::string::npos;
        return n;
    };
    // Samplers a mesh left point-sampled behind the cache's back: the mode
    // in place is not renewed without the model draw's mark.
    for (uint32_t& f : D3D9State.MagFilter) f = 1;
    // Forces the preparation to run, so that the zero below comes from the unchanged sampling mode
    // and not from the whole step being passed over.
    D3D9Draw.PrepareNeeded = 1;
    Record(true);
    G_D3D9_PrepareDrawIfNeeded(0);
    Record(false);
    EXPECT_EQ(magnificationCalls(), 0);
    // The set-up leaves SamplingMode at 3, which differs from the wanted 1, so the next
    // preparation sends the filters again. The cached filters are still 1, so all 16 samplers need
    // a call.
    ASSERT_EQ(BeginModelDrawOnBackEnd(model), 0);
    Record(true);
    G_D3D9_PrepareDrawIfNeeded(0);
    Record(false);
    EXPECT_EQ(magnificationCalls(), 16) << "every sampler's magnification filter renewed";
    EXPECT_EQ(D3D9State.SamplingMode, 1);
}

TEST_F(SetUp, AMaskScreenIsPreparedOnceAFrame) {
    Model* model = MakeModel();
    ASSERT_NE(model, nullptr);
    // The mask system is started only if it was not running, and ended at the bottom only in that
    // case, so the test leaves it as found.
    const bool started = MaskScreen.systemStarted == 0;
    if (started) {
        ASSERT_EQ(StartMaskSystem(), 0);
    }
    ASSERT_EQ(CreateMaskLayer(), 0);
    ASSERT_EQ(SetMaskScreenEnabled(1), 0);
    ASSERT_NE(MaskScreen.inEffect, 0);
    // Creating and enabling the screen begins no masked draw; the first model draw does. The count
    // going from 0 to 1 below is therefore that draw's doing.
    EXPECT_EQ(MaskScreen.nesting, 0);
    ASSERT_EQ(BeginModelDrawOnBackEnd(model), 0);
    EXPECT_EQ(MaskScreen.nesting, 1) << "the masked draw begun";
    EXPECT_EQ(MaskScreen.endPending, 1);
    ASSERT_EQ(BeginModelDrawOnBackEnd(model), 0);
    EXPECT_EQ(MaskScreen.nesting, 1) << "a second model in the frame begins nothing";
    // The flip composes it; the next frame's first model begins again.
    FinishPendingMaskedDraw();
    EXPECT_EQ(MaskScreen.nesting, 0);
    EXPECT_EQ(MaskScreen.endPending, 0);
    ASSERT_EQ(BeginModelDrawOnBackEnd(model), 0);
    EXPECT_EQ(MaskScreen.nesting, 1);
    FinishPendingMaskedDraw();
    // Without a mask screen nothing is begun.
    ASSERT_EQ(SetMaskScreenEnabled(0), 0);
    ASSERT_EQ(BeginModelDrawOnBackEnd(model), 0);
    EXPECT_EQ(MaskScreen.nesting, 0);
    EXPECT_EQ(MaskScreen.endPending, 0);
    DeleteMaskLayer();
    if (started) EndMaskSystem();
}

TEST_F(SetUp, TheDirect3D9SideIsTheModelSideOfType1) {
    // The start installed it: a base's buffers are built through it.
    Scene scene{SceneSpec{}};
    ASSERT_TRUE(scene.Make());
    EXPECT_EQ(BuildModelVertexBuffers(0), 0);
    EXPECT_NE(scene.List(0).vertexBuffer, nullptr);
    EXPECT_EQ(DropModelVertexBuffers(), 0);
    EXPECT_EQ(scene.List(0).vertexBuffer, nullptr);
    // Without a device nothing is built and nothing fails.
    const int hardware = GraphicsSystem.hardwareActive;
    // Clearing this switch plays the missing device. The call must still return 0 and leave the
    // base marked as not built. The old value goes back before the scene is destroyed.
    GraphicsSystem.hardwareActive = 0;
    EXPECT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    EXPECT_EQ(scene.base->vertexBuffersBuilt, 0);
    GraphicsSystem.hardwareActive = hardware;
}

TEST_F(SetUp, ALostDeviceTakesTheModelBuffersAndTheRebuildMakesThemAgain) {
    Scene scene{SceneSpec{}};
    ASSERT_TRUE(scene.Make());
    ASSERT_EQ(BuildModelVertexBuffers(0), 0);
    ASSERT_NE(scene.List(0).vertexBuffer, nullptr);
    // Watching starts after the first build, so the log holds only what the loss and the rebuild
    // do. With no failAt given, every call is passed on.
    WatchBufferCalls();
    LoseD3D9Devices();
    CheckDeviceLostOnBackEnd();  // what the window's activation calls
    ASSERT_NE(D3D9.Device, nullptr);
    int released = 0, made = 0;
    for (const BufferCall& call : bufferCalls) {
        if (call.what == "release") ++released;
        if (call.what == "vertex") ++made;
    }
    // Buffers kept from the old device would keep it alive and draw nothing.
    EXPECT_GE(released, 1) << "the old device's buffers are released";
    EXPECT_GE(made, 1) << "and made again on the new device";
    EXPECT_NE(scene.List(0).vertexBuffer, nullptr);
    EXPECT_EQ(scene.base->vertexBuffersBuilt, 1);
}

}  // namespace
