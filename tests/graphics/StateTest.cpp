// The draw state: clamping, compare-before-store, the clip rectangle, draw
// targets, the snapshot and the subtract emulation.
#include "GraphicsTestSupport.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxMemImg.h"

#include <cstring>
#include <functional>

namespace GraphicsTest {
namespace {

using namespace VoDov;

// Starts on the software renderer; tests that need device calls switch to the recording device
// themselves.
class DrawStateTest : public GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsFixture::SetUp();
        Start();
    }
};

TEST_F(DrawStateTest, BlendParameterIsClamped) {
    struct Case {
        int param, stored;
    };
    // Above, below and inside the range 0 to 255: 300 is stored as 255, -5 as 0, and 128 stays.
    // The MemImg copy must hold the clamped value too.
    for (const Case& c : {Case{300, 255}, Case{-5, 0}, Case{128, 128}}) {
        ASSERT_EQ(SetDrawBlendState(1, c.param), 0);
        // Starting at -1 makes an output that was never written fail the check.
        int mode = -1, param = -1;
        GetDrawBlendState(&mode, &param);
        EXPECT_EQ(mode, 1);
        EXPECT_EQ(param, c.stored) << c.param;
        EXPECT_EQ(MemImgBlendParam, c.stored);
    }
    SetDrawBrightRGB(300, -4, 77);
    // Each channel is clamped alone and packed with red highest: 300 gives FF, -4 gives 00 and 77
    // gives 4D.
    EXPECT_EQ(GraphicsDrawState.drawBright, 0xFF004Du);
    EXPECT_EQ(MemImgDrawBright, 0xFF004Du);
}

TEST_F(DrawStateTest, RepeatedSetterMakesNoDeviceCall) {
    UseRecordingDevice(2, 4096, 0);
    struct Case {
        const char* name;
        std::function<void()> set;
        const char* call;
    };
    // Each value must differ from what the state holds at that point; otherwise the first call
    // would already count as a repeat and reach no device.
    const Case cases[] = {
        {"blend", [] { SetDrawBlendState(2, 128); }, "UpdateBlendState"},
        {"bright", [] { SetDrawBrightRGB(10, 20, 30); }, "UpdateBlendState"},
        {"sampling", [] { SetDrawSamplingMode(1); }, "SetSamplingMode"},
        {"added", [] { SetAddedDrawColor(5, 6, 7); }, "SetAddedDrawColor"},
        {"alpha test", [] { SetAlphaTestMode(2, 400); }, "UpdateBlendState"},
    };
    for (const Case& c : cases) {
        Calls.clear();
        c.set();
        EXPECT_EQ(CountCalls(c.call), 1) << c.name;
        // Vertices still waiting belong to the old state, so a real change flushes them once.
        EXPECT_EQ(CountCalls("FlushPendingVertices"), 1) << c.name;
        // Cleared by hand, so that a repeat which wrongly marks the state as changed is noticed.
        GraphicsDrawState.changed = 0;
        Calls.clear();
        c.set();
        EXPECT_TRUE(Calls.empty()) << c.name;
        EXPECT_EQ(GraphicsDrawState.changed, 0) << c.name;
    }
}

TEST_F(DrawStateTest, ClipRectangleIsOrderedAndClamped) {
    struct Case {
        Platform::RECT given, clip;
        int empty;
    };
    // Swapped corners are put in order, then cut to the 640 x 480 target. A rectangle without
    // width is kept but flagged empty: 50 to 50 as given, or 700 to 900, where both edges are cut
    // to 640.
    const Case cases[] = {
        {{300, 200, 100, 50}, {100, 50, 300, 200}, 0},
        {{-10, -20, 1000, 900}, {0, 0, 640, 480}, 0},
        {{50, 10, 50, 90}, {50, 10, 50, 90}, 1},
        {{700, 10, 900, 90}, {640, 10, 640, 90}, 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SetDrawClipRect(c.given.left, c.given.top, c.given.right, c.given.bottom), 0);
        Platform::RECT clip;
        GetDrawClipRect(&clip);
        // RECT is four integers of one size without padding, so comparing bytes compares the
        // values.
        EXPECT_EQ(std::memcmp(&clip, &c.clip, sizeof clip), 0) << c.given.left << "," << c.given.top;
        EXPECT_EQ(std::memcmp(&MemImgClipRect, &c.clip, sizeof clip), 0);
        EXPECT_EQ(GraphicsDrawState.clipEmpty, c.empty);
        // The rectangle is also kept as it was asked for, before ordering and cutting.
        EXPECT_EQ(std::memcmp(&GraphicsDrawState.requestedClip, &c.given, sizeof clip), 0);
    }
}

TEST_F(DrawStateTest, DrawTargetTakesOnlyDrawableGraphs) {
    const int graph = CreateGraphOfSize(200, 100, 0);
    ASSERT_NE(graph, -1);
    ASSERT_EQ(SetDrawTargetScreen(graph), 0);
    EXPECT_EQ(GetDrawTargetScreen(), graph);
    EXPECT_EQ(GraphicsDrawState.drawWidth, 200);
    EXPECT_EQ(GraphicsDrawState.drawHeight, 100);
    // Choosing a target also opens the clip rectangle to its full size, so a clip has to be set
    // after the target.
    EXPECT_EQ(GraphicsDrawState.clip.right, 200);
    EXPECT_EQ(GraphicsDrawState.clip.bottom, 100);

    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.alphaChannel = 1;
    const int withAlpha = MakeGraphWithParams(&params, 8, 8, 0, 0, 0, 0, nullptr);
    ASSERT_NE(withAlpha, -1);
    // A graph with an alpha channel, a number that is no handle, and two negative values that name
    // no screen. A refusal must leave the earlier target in place.
    for (int refused : {withAlpha, 12345, -1, -5}) {
        EXPECT_EQ(SetDrawTargetScreen(refused), -1) << refused;
        EXPECT_EQ(GetDrawTargetScreen(), graph);
    }
    ASSERT_EQ(SetDrawTargetScreen(-2), 0);
    EXPECT_EQ(GraphicsDrawState.drawWidth, 640);
}

TEST_F(DrawStateTest, SaveThenRestoreGivesTheSameState) {
    SetDrawBlendState(2, 99);
    SetDrawSamplingMode(1);
    // The target comes before the clip, since choosing one resets the clip rectangle.
    SetDrawTargetScreen(-2);
    SetDrawClipRect(10, 20, 300, 400);
    Matrix4x4D world;
    CreateIdentityMatrixD(&world);
    world.m[3][0] = 5;
    SetWorldMatrixD(&world);
    SetCameraNearFar(3.0, 900.0);
    // Zeroed first, so that padding compares equal too.
    DrawSettingsSnapshot saved;
    DrawSettingsSnapshot again;
    std::memset(&saved, 0, sizeof saved);
    std::memset(&again, 0, sizeof again);
    ASSERT_EQ(SaveDrawSettings(&saved), 0);

    // Moves the settings away from the saved values; without this a restore that does nothing
    // would pass.
    SetDrawBlendState(1, 7);
    SetDrawSamplingMode(0);
    SetDrawTargetScreen(-4);
    SetDrawClipRect(0, 0, 5, 5);
    Matrix4x4D other;
    CreateIdentityMatrixD(&other);
    SetWorldMatrixD(&other);
    SetCameraNearFar(1.0, 2.0);

    ASSERT_EQ(RestoreDrawSettings(&saved), 0);
    // Saving a second time and comparing the bytes covers everything the snapshot holds without
    // naming each field.
    SaveDrawSettings(&again);
    EXPECT_EQ(std::memcmp(&saved, &again, sizeof saved), 0);
    // Checks the live state as well, a value from each group, instead of relying on the two
    // snapshots alone.
    EXPECT_EQ(GetDrawTargetScreen(), -2);
    EXPECT_EQ(GraphicsDrawState.blendParam, 99);
    EXPECT_EQ(GraphicsMatrices.world.m[3][0], 5.0);
}

TEST_F(DrawStateTest, SubtractEmulationInvertsAroundAnAddDraw) {
    UseRecordingDevice(1, 4096, 0);
    // Without subtract support, a subtraction is built from an inversion, an addition and a second
    // inversion. For a target of 200 and a source of 50: 255 - 200 = 55, plus 50 is 105, and 255 -
    // 105 = 150, which is 200 - 50.
    GraphicsSystem.subtractCapable = 0;
    SetDrawBlendState(3, 100);
    SetDrawBrightRGB(10, 20, 30);
    const uint32_t white = MakeScreenColorValue(255, 255, 255);
    const Platform::RECT rect = {4, 5, 60, 70};

    Calls.clear();
    BeginSubtractBlendEmulation(&rect);
    ASSERT_EQ(CountCalls("DrawFillBox"), 1);
    for (const Call& call : Calls) {
        // State updates and flushes are recorded too; only the box matters here.
        if (call.name != "DrawFillBox") continue;
        EXPECT_EQ(call.args, (std::vector<double>{4, 5, 60, 70, double(white)}));
        EXPECT_EQ(call.blendMode, 3);
        // The box needs full strength, so it is drawn with parameter 255 and full brightness
        // instead of the caller's 100 and (10, 20, 30).
        EXPECT_EQ(call.blendParam, 255);
        EXPECT_EQ(call.drawBright, 0xFFFFFFu);
    }
    // Between the two boxes the caller's own draw runs in mode 5 with its parameter and brightness
    // back in force: 10, 20, 30 is 0x0A141E.
    EXPECT_EQ(GraphicsDrawState.blendMode, 5);
    EXPECT_EQ(GraphicsDrawState.blendParam, 100);
    EXPECT_EQ(GraphicsDrawState.drawBright, 0x0A141Eu);

    Calls.clear();
    EndSubtractBlendEmulation(&rect);
    ASSERT_EQ(CountCalls("DrawFillBox"), 1);
    for (const Call& call : Calls) {
        if (call.name != "DrawFillBox") continue;
        EXPECT_EQ(call.blendMode, 3);
        EXPECT_EQ(call.blendParam, 255);
        EXPECT_EQ(call.drawBright, 0xFFFFFFu);
    }
    // The end must give back the mode the caller set, or the next draw would stay in the helper
    // mode.
    EXPECT_EQ(GraphicsDrawState.blendMode, 3);
    EXPECT_EQ(GraphicsDrawState.blendParam, 100);
    EXPECT_EQ(GraphicsDrawState.drawBright, 0x0A141Eu);
}

TEST_F(DrawStateTest, ResetPutsTheDefaultsBack) {
    // Up to the colour check this looks at what the start alone leaves behind; nothing has been
    // set yet.
    EXPECT_EQ(GetDrawTargetScreen(), -4);
    EXPECT_EQ(GraphicsDrawState.drawBright, 0xFFFFFFu);
    EXPECT_EQ(GraphicsDrawState.alphaTestMode, -1);
    EXPECT_EQ(GraphicsDrawState.blendImage, -1);
    EXPECT_EQ(GraphicsDrawState.fogMode, 3);
    EXPECT_EQ(GraphicsDrawState.fogColour, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(GraphicsDrawState.fogEnd, 1500.0f);
    EXPECT_FLOAT_EQ(GraphicsDrawState.materialPower, 20.0f);
    EXPECT_EQ(GraphicsDrawState.addressModeU[15], 3);
    EXPECT_NE(DefaultLightHandle, -1);
    // These are the plain defaults. They are replaced once a draw target is chosen, which derives
    // the planes from its height.
    EXPECT_EQ(GraphicsMatrices.nearZ, 10.0);
    EXPECT_EQ(GraphicsMatrices.farZ, 10000.0);
    EXPECT_EQ(GraphicsMatrices.fieldOfView, 1.0471975803375244);
    // The transparent colour goes back to black for graphs and loads alike.
    ASSERT_EQ(SetTransparentColor(255, 0, 255), 0);
    ResetDrawState();
    int red = -1, green = -1, blue = -1;
    ASSERT_EQ(GetTransparentColor(&red, &green, &blue), 0);
    // The OR is 0 only if all three channels are 0, and an output left at -1 would make it fail.
    EXPECT_EQ(red | green | blue, 0);
    ImageLoadParams load;
    InitLoadImageParams(&load, 0);
    EXPECT_EQ(load.TransColor, 0u);
}

TEST_F(DrawStateTest, SettersRefuseInvalidHandles) {
    EXPECT_EQ(SelectUserVertexShader(12345), -1);
    // 0 means no user shader and is accepted, unlike a number that belongs to no shader.
    EXPECT_EQ(SelectUserPixelShader(0), 0);
    // The stages run from 0 to 15, so 16 is refused whatever the handle.
    EXPECT_EQ(SetShaderTextureStage(16, -1), -1);
    EXPECT_EQ(SetShaderTextureStage(3, 777), -1);
    const int graph = CreateGraphOfSize(4, 4, 0);
    EXPECT_EQ(SetShaderTextureStage(3, graph), 0);
    EXPECT_EQ(GraphicsDrawState.textureStages[3], graph);
    // The graph is valid here and the second argument is what gets refused; in the next line it is
    // the handle.
    EXPECT_EQ(SetBlendImageGraph(graph, 3), -1);
    EXPECT_EQ(SetBlendImageGraph(999, 0), -1);
    EXPECT_EQ(SetBlendImageGraph(graph, 1, 300, 20), 0);
    EXPECT_EQ(GraphicsDrawState.blendImage, graph);
    // The parameter 300 is clamped to 255.
    EXPECT_EQ(GraphicsDrawState.blendImageParams[0], 255);
    // Handle 0 takes the blend image away, which is stored as -1.
    EXPECT_EQ(SetBlendImageGraph(0, 2), 0);
    EXPECT_EQ(GraphicsDrawState.blendImage, -1);
}

TEST_F(DrawStateTest, RenderTargetSlotsNeedADeviceAndLetGoOfDeletedGraphs) {
    const int software = CreateGraphOfSize(32, 32, 0);
    // A valid graph and slot are refused while the software renderer is active.
    EXPECT_EQ(SetRenderTargetSlot(1, software, 0, 0), -1);
    UseRecordingDevice(2, 4096, 0);
    const int graph = CreateDrawableGraph(64, 32, 0);
    ASSERT_NE(graph, -1);
    // UseRecordingDevice reports four render targets, so the slots are 0 to 3.
    EXPECT_EQ(SetRenderTargetSlot(4, graph, 0, 0), -1);
    ASSERT_EQ(SetRenderTargetSlot(1, graph, 0, 0), 0);
    EXPECT_EQ(GraphicsDrawState.renderTargets[1], graph);
    // Slot 0 at mip level 1 draws at half size.
    ASSERT_EQ(SetRenderTargetSlot(0, graph, 0, 1), 0);
    // Each mip level halves the size: 64 x 32 at level 1 is 32 x 16, and the clip follows.
    EXPECT_EQ(GraphicsDrawState.drawWidth, 32);
    EXPECT_EQ(GraphicsDrawState.drawHeight, 16);
    EXPECT_EQ(GraphicsDrawState.clip.right, 32);
    ASSERT_EQ(DeleteGraphHandle(graph), 0);
    // Deleting the graph must empty each slot that held it, or later draws would use a dead
    // handle. Slot 0 is the draw target itself, so it falls back to -4.
    EXPECT_EQ(GraphicsDrawState.renderTargets[1], -1);
    EXPECT_EQ(GetDrawTargetScreen(), -4);
}

}  // namespace
}  // namespace GraphicsTest
