// The mesh draw on the Direct3D 11 stand-in with the graphics started
// (offscreen, llvmpipe): the model side installed by the start, pixels of
// unlit and lit quads against float references, a pack draw against single
// draws, the outline pass and its width, blend rows, the draw-call counter,
// free-bone skinning once per mesh draw, the core's fog, the translucent
// order and the outline silhouette.
#include "../d3d11draw/DrawFixture.h"
#include "ModelScene.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/DxModelRecords.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Prepare.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxModelD3D11.h"
#include "Source/Library/Main/Windows/DxModelD3D11Draw.h"
#include "Source/Platform/D3D11.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

using namespace VoDov;
using namespace ModelScene;

constexpr int W = 64, H = 64;

// Starts graphics and the model system afresh around each test, and holds the helpers the tests
// share. Most tests describe a scene, make it, build its vertex buffers, set materials, then
// clear, draw and read the screen back. The order matters: quads are unprojected through the
// camera in force, and materials are reached through the model, which exists after Make. Lighting
// starts off, so lit tests turn it on and off again themselves.
class MeshDraw : public D3D11DrawTest::DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        // The base fixture may have skipped the test. Returning here keeps the start and the model
        // system from running without graphics, and TearDown makes the same check before it ends
        // the model system.
        if (IsSkipped()) return;
        ASSERT_TRUE(Start(true, 32, W, H)) << Log();
        ASSERT_EQ(InitializeModelHandles(), 0);
        SetLightingEnabled(0);
        // The start's camera, sent again with the next 3-D state.
        const CameraState camera = Camera;
        // The pointers go to the local copy, so the call does not read its arguments out of the
        // global Camera while setting the camera.
        SetCameraLookAtD(&camera.position, &camera.target, &camera.up);
    }
    void TearDown() override {
        // This is a global, so it is cleared here as well and cannot carry over into the next
        // test. The model system then ends before the base fixture takes the graphics down, the
        // reverse of SetUp.
        ShadowMapIsDrawTarget = 0;
        if (!IsSkipped()) TerminateModelSystem();
        DrawFixture::TearDown();
    }
    // A quad covering screen pixels (x0, y0) - (x1, y1) at depth 0.5, as a
    // list of four vertices, facing the camera.
    static ListSpec Quad(double x0, double y0, double x1, double y1, double depth = 0.5) {
        ListSpec ls;
        ls.vertexCount = 4;
        // The corners go top left, top right, bottom left, bottom right. Both triangles turn the
        // same way on the screen, clockwise, so culling treats them alike.
        ls.indices = {0, 1, 2, 2, 1, 3};
        for (const auto& [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}) {
            // Unprojected with the camera as it stands now: a quad built before a camera change no
            // longer covers the pixels asked for.
            const Vector3D p = ScreenToWorldPosition(x, y, depth);
            ls.positions.insert(ls.positions.end(), {float(p.x), float(p.y), float(p.z)});
        }
        return ls;
    }
    // The world direction from the screen's centre towards the viewer.
    static std::vector<float> TowardsViewer() {
        // Depth 0 is on the near plane and depth 1 on the far one, so a - b runs from far to near,
        // towards the viewer.
        const Vector3D a = ScreenToWorldPosition(W / 2.0, H / 2.0, 0.0), b = ScreenToWorldPosition(W / 2.0, H / 2.0, 1.0);
        const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z, l = std::sqrt(dx * dx + dy * dy + dz * dz);
        // One normal record of nine floats. The first three are the unit normal, which the lit
        // tests read back to aim their lights; the other six are fixed and do not follow it.
        return {float(dx / l), float(dy / l), float(dz / l), 1, 0, 0, 0, 1, 0};
    }
    // Gives every mesh of the model the same plain look: this diffuse colour, blend mode 0 at full
    // strength, no sphere texture and full draw opacity. Tests that need other material fields set
    // them after this call, since it overwrites the blend and sphere settings.
    static void Material(Model* model, float r, float g, float b, float a = 1.0f) {
        for (int m = 0; m < model->base->meshCount; ++m) {
            ModelMaterial& material = *model->meshes[m].material;
            const float diffuse[4] = {r, g, b, a};
            std::memcpy(material.diffuse, diffuse, 16);
            material.blendMode = 0;
            material.blendParam = 255;
            material.sphereTexture = -1;
            model->meshes[m].values.drawOpacity = 1.0f;
        }
    }
    // Draws the meshes directly, in their stored order, with no sorting by translucency; the
    // translucent test goes through FlushPendingModelData for that. A list of -1 draws all the
    // lists of each mesh, another number just that one.
    static void Draw(Model* model, int list = -1) {
        BeginModelDrawD3D11(model);
        for (int m = 0; m < model->base->meshCount; ++m) DrawModelMeshD3D11(&model->meshes[m], list);
        EndModelDrawD3D11();
    }
    // Hands back the cleared screen as read from the target, so a test can compare a later image
    // with it.
    std::vector<uint32_t> Clear() {
        ClearTargetScreenWhole();
        return ReadScreen(W, H);
    }
    // Shift 16 gives red, 8 green and 0 blue: 0xFF80C040 has red 0x80, green 0xC0 and blue 0x40.
    static int Channel(uint32_t pixel, int shift) { return int((pixel >> shift) & 255); }
    // Counts the pixels that are not exactly 0, which works because the cleared screen reads back
    // as 0. Tests use it to make sure that two matching images are not both blank.
    static int Lit(const std::vector<uint32_t>& screen) {
        int lit = 0;
        for (uint32_t p : screen) lit += p != 0;
        return lit;
    }
};

// Covers the path from the dispatcher to the pixels. The set-up goes through the back-end call
// rather than straight to the Direct3D 11 function, so it fails if the start has not installed the
// model side.
TEST_F(MeshDraw, TheStartInstallsTheModelSideAndAnUnlitQuadTakesTheMaterialColour) {
    SceneSpec spec;
    spec.meshes[0].vertexCount = 4;
    spec.meshes[0].lists[0] = Quad(16, 16, 48, 40);
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    // Through the dispatcher: the Direct3D 11 start put the model side in.
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    ASSERT_EQ(scene.base->vertexBuffersBuilt, 1);
    Model* model = scene.ModelOf(0);
    Material(model, 0.25f, 0.5f, 0.75f);
    Clear();
    // The counter runs on across draws, so the tests compare it with a value taken just before
    // their own draw.
    const int calls = GraphicsDrawCallCount;
    Draw(model);
    EXPECT_EQ(GraphicsDrawCallCount, calls + 1);
    const std::vector<uint32_t> screen = ReadScreen(W, H);
    ASSERT_EQ(screen.size(), size_t(W * H));
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const uint32_t p = screen[size_t(y * W + x)];
            // The quad spans x 16 to 48 and y 16 to 40. Columns 15, 16, 47 and 48 and rows 15, 16,
            // 39 and 40 belong to neither group, because rounding at the edges may light them or
            // not.
            const bool inside = x >= 17 && x < 47 && y >= 17 && y < 39;
            const bool outside = x < 15 || x >= 49 || y < 15 || y >= 41;
            if (inside) {
                // The material colour times 255: 0.25 gives 63.75, 0.5 gives 127.5 and 0.75 gives
                // 191.25.
                EXPECT_NEAR(Channel(p, 16), 64, 2) << x << "," << y;
                EXPECT_NEAR(Channel(p, 8), 128, 2) << x << "," << y;
                EXPECT_NEAR(Channel(p, 0), 191, 2) << x << "," << y;
            } else if (outside) {
                EXPECT_EQ(p, 0u) << x << "," << y;
            }
            // Stops at the first bad pixel; otherwise a wrong colour would report up to 4096 of
            // them.
            if (HasFailure()) return;
        }
    }
}

// With a diffuse alpha of 0 the mesh draw has to leave early, before it touches the device: the
// draw count, the bound textures and the screen must all be as they were.
TEST_F(MeshDraw, FullyTransparentDrawsNothingAndBindsNoTexture) {
    SceneSpec spec;
    spec.meshes[0].vertexCount = 4;
    spec.meshes[0].lists[0] = Quad(16, 16, 48, 48);
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    Model* model = scene.ModelOf(0);
    Material(model, 1, 1, 1, 0.0f);
    const std::vector<uint32_t> before = Clear();
    // A plain copy of the first eleven pixel shader slots. The pointers are just compared as bytes
    // afterwards, never used, so no references are taken.
    Platform::ID3D11ShaderResourceView* views[11];
    std::memcpy(views, D3D11DeviceState.psResources, sizeof views);
    const int calls = GraphicsDrawCallCount;
    Draw(model);
    EXPECT_EQ(GraphicsDrawCallCount, calls);
    EXPECT_EQ(std::memcmp(views, D3D11DeviceState.psResources, sizeof views), 0);
    EXPECT_EQ(ReadScreen(W, H), before);
}

// The whole quad has one normal, so each light adds the same amount at every pixel and the result
// can be worked out by hand as the sum of the facings times the material colour.
TEST_F(MeshDraw, FourDirectionalLightsPerPixelMatchAFloatReference) {
    SceneSpec spec;
    spec.meshes[0].vertexCount = 4;
    spec.meshes[0].lists[0] = Quad(8, 8, 56, 56);
    spec.normalRecord = TowardsViewer();
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    Model* model = scene.ModelOf(0);
    Material(model, 0.1f, 0.2f, 0.3f);
    // Lights pointing into the quad at known angles: facing 1, 0.8, 0.6 and 0.
    const float* n = spec.normalRecord.data();
    const float side[3] = {n[1] * 0 - n[2] * 1, n[2] * 0 - n[0] * 0, n[0] * 1 - n[1] * 0};  // n x (0, 0, 1)... any perpendicular
    float perpendicular[3];
    const float sideLength = std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
    // The cross product comes to (-n[2], 0, n[0]), which is perpendicular to n. It shrinks to
    // nothing when n lies along the y axis; the x axis is perpendicular then and stands in, which
    // avoids a division by almost zero.
    if (sideLength > 1e-3f) {
        for (int k = 0; k < 3; ++k) perpendicular[k] = side[k] / sideLength;
    } else {
        perpendicular[0] = 1, perpendicular[1] = 0, perpendicular[2] = 0;
    }
    // The default light is released as well, since it would add its own share to the sum and make
    // the active count five.
    ReleaseAllLights();
    if (DefaultLightHandle != -1) ReleaseLight(DefaultLightHandle);
    const float facings[4] = {1.0f, 0.8f, 0.6f, 0.0f};
    for (float f : facings) {
        // Cosine and sine of one angle, so f * n + s * perpendicular has length 1 and meets n with
        // a dot product of f: for 0.8, s is 0.6. The minus signs turn it from a direction towards
        // the light into the direction the light travels.
        const float s = std::sqrt(1 - f * f);
        ASSERT_NE(NewDirectionalLight(-(f * n[0] + s * perpendicular[0]), -(f * n[1] + s * perpendicular[1]),
                                      -(f * n[2] + s * perpendicular[2])),
                  -1);
    }
    SetLightingEnabled(1);
    RefreshActiveLightList();
    const int active = GetLightTableView().activeCount;
    ASSERT_EQ(active, 4);
    // Every light: diffuse 1, ambient 0.33 (times the material's ambient 0).
    float expected[3] = {};
    const float material[3] = {0.1f, 0.2f, 0.3f};
    // The facings add up to 2.4, so the colour is 0.24, 0.48 and 0.72, or about 61, 122 and 184 of
    // 255. The material is dark enough that no channel reaches 1, where clamping would hide an
    // error. The light with facing 0 adds nothing, yet still counts towards the four that decide
    // the shader choice.
    for (int k = 0; k < 3; ++k) {
        for (float f : facings) expected[k] += f * material[k];
    }
    ASSERT_NE(UnpackModelShaderCode(), 0);
    ModelShaderChoice choice = ChooseModelShaders(&model->meshes[0], 0, 0, active);
    EXPECT_EQ(choice.family, 1);
    Clear();
    Draw(model);
    const std::vector<uint32_t> screen = ReadScreen(W, H);
    ASSERT_EQ(screen.size(), size_t(W * H));
    // Samples every third pixel from 12 to 51, well inside the quad's edges at 8 and 56.
    for (int y = 12; y < 52; y += 3) {
        for (int x = 12; x < 52; x += 3) {
            const uint32_t p = screen[size_t(y * W + x)];
            EXPECT_NEAR(Channel(p, 16), expected[0] * 255, 2) << x << "," << y;
            EXPECT_NEAR(Channel(p, 8), expected[1] * 255, 2) << x << "," << y;
            EXPECT_NEAR(Channel(p, 0), expected[2] * 255, 2) << x << "," << y;
            if (HasFailure()) return;
        }
    }
    ReleaseAllLights();
    SetLightingEnabled(0);
}

// Draws ten shifted quads twice, once by moving the frame between ten single draws and once as
// queued copies of a pack list, and compares the two images. Both runs use the same matrices, so a
// difference comes from the pack path.
TEST_F(MeshDraw, APackDrawOfTenCopiesGivesTheImageOfTenSingleDraws) {
    // One small quad; ten copies side by side.
    const Vector3D origin = ScreenToWorldPosition(2, 2, 0.5);
    const Vector3D step = ScreenToWorldPosition(8, 2, 0.5);
    auto quad = Quad(2, 2, 6, 10);
    // The identity with a translation of k steps in the fourth column. All copies stay at one
    // screen depth, so equal steps in the world are equal steps on the screen.
    auto matrixFor = [&](int k) {
        Matrix3x4F m{};
        for (int r = 0; r < 3; ++r) m.m[r][r] = 1.0f;
        m.m[0][3] = float((step.x - origin.x) * k);
        m.m[1][3] = float((step.y - origin.y) * k);
        m.m[2][3] = float((step.z - origin.z) * k);
        return m;
    };
    std::vector<uint32_t> singles;
    {
        SceneSpec spec;
        spec.meshes[0].vertexCount = 4;
        spec.meshes[0].lists[0] = quad;
        Scene scene(spec);
        ASSERT_TRUE(scene.Make());
        ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
        Model* model = scene.ModelOf(0);
        Material(model, 0.9f, 0.6f, 0.3f);
        Clear();
        for (int k = 0; k < 10; ++k) {
            model->frames[0].localToWorld = matrixFor(k);
            Draw(model);
        }
        singles = ReadScreen(W, H);
    }
    SceneSpec spec;
    spec.packDraw = 1;
    spec.meshes[0].vertexCount = 4;
    spec.meshes[0].lists[0] = quad;
    // The list holds four copies of its geometry, so one call can draw at most four: ten copies
    // take calls of 4, 4 and 2.
    spec.meshes[0].lists[0].packCopies = 4;
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    Model* model = scene.ModelOf(0);
    Material(model, 0.9f, 0.6f, 0.3f);
    std::vector<Matrix3x4F> copies;
    for (int k = 0; k < 10; ++k) copies.push_back(matrixFor(k));
    // Each copy uses one matrix and the frame's is the first of them, so copy k is placed by
    // copies[k].
    scene.base->matricesPerCopy = 1;
    scene.base->firstFrameMatrix = 0;
    model->queuedCopyCount = 10;
    // The model borrows this storage, so copies must neither grow nor go away before the draw is
    // done.
    model->queuedCopyMatrices = copies.data();
    Clear();
    const int calls = GraphicsDrawCallCount;
    Draw(model);
    EXPECT_EQ(GraphicsDrawCallCount, calls + 3) << "batches of 4, 4 and 2";
    const std::vector<uint32_t> packed = ReadScreen(W, H);
    EXPECT_EQ(D3D11DrawTest::Compare("pack_draw", singles, packed, W, H, {}), "");
    int lit = 0;
    for (uint32_t p : packed) lit += p != 0;
    // Ten quads of 4 by 8 pixels light about 320, so more than 200 shows that the matching images
    // are not both empty.
    EXPECT_GT(lit, 10 * 20);
    // The vector is declared after the scene and so is destroyed before it; the model must not be
    // left pointing into it when the scene goes.
    model->queuedCopyMatrices = nullptr;
    model->queuedCopyCount = 0;
}

// Works mostly by counting draw calls. Each list costs one call in the ordinary pass, and one more
// in the outline pass if it has outline indices, so three lists with two outlines make five. The
// later steps change one switch at a time and put it back, because they all share this model.
TEST_F(MeshDraw, OutlinePassListNumbersAndBlendRows) {
    SceneSpec spec;
    spec.meshes[0].vertexCount = 4;
    spec.meshes[0].materialType = 1;
    spec.meshes[0].lists = {Quad(4, 4, 20, 20), Quad(24, 4, 40, 20), Quad(44, 4, 60, 20)};
    spec.meshes[0].lists[0].outline = {0, 1, 2};
    spec.meshes[0].lists[2].outline = {0, 1, 2};
    spec.normalRecord = TowardsViewer();
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    Model* model = scene.ModelOf(0);
    Material(model, 0.5f, 0.5f, 0.5f);
    ModelMaterial& material = *model->meshes[0].material;
    material.outlineWidth = 0.5f;
    material.diffuseGradation = -1;
    material.specularGradation = -1;
    Clear();
    int calls = GraphicsDrawCallCount;
    Draw(model);
    EXPECT_EQ(GraphicsDrawCallCount, calls + 3 + 2) << "three lists, two with outline indices";
    calls = GraphicsDrawCallCount;
    // The second argument picks one list for the ordinary and the outline pass alike.
    Draw(model, 2);
    EXPECT_EQ(GraphicsDrawCallCount, calls + 2) << "list 2 alone, in both passes";
    calls = GraphicsDrawCallCount;
    Draw(model, 1);
    EXPECT_EQ(GraphicsDrawCallCount, calls + 1) << "list 1 has no outline indices";
    model->outlineOff = 1;
    calls = GraphicsDrawCallCount;
    Draw(model);
    EXPECT_EQ(GraphicsDrawCallCount, calls + 3);
    model->outlineOff = 0;
    // The reverse of outlineOff: the ordinary pass is left out and the two lists with outline
    // indices remain.
    model->outlineOnly = 1;
    calls = GraphicsDrawCallCount;
    Draw(model);
    EXPECT_EQ(GraphicsDrawCallCount, calls + 2);
    model->outlineOnly = 0;
    // Into a shadow map: no outline, no culling, blend mode 0.
    ShadowMapIsDrawTarget = 1;
    // Asks for culling on purpose: finding no culling on the device afterwards then shows that the
    // shadow map rule overrode the mesh's own mode.
    scene.base->meshes[0].cullMode = 1;
    calls = GraphicsDrawCallCount;
    Draw(model);
    EXPECT_EQ(GraphicsDrawCallCount, calls + 3);
    EXPECT_EQ(D3D11DeviceState.rasterizerDesc.CullMode, Platform::D3D11_CULL_NONE);
    EXPECT_EQ(D3D11DeviceState.blendIndex, 0);
    ShadowMapIsDrawTarget = 0;
    scene.base->meshes[0].cullMode = 0;
    // A material that is not toon draws no outline.
    scene.base->meshes[0].material->type = 0;
    calls = GraphicsDrawCallCount;
    Draw(model);
    EXPECT_EQ(GraphicsDrawCallCount, calls + 3);

    // Blend rows: mesh -1 over the material's mode.
    struct Case {
        int materialMode;
        uint8_t multiplyByAlpha;
        int row;  // -1 the previous one stays
    };
    // With multiplyByAlpha set, modes 1 and 2 move to rows 17 and 18, while without it mode 1
    // stays at row 1. Mode 3 goes to row 16 even without it, modes 0 and 14 keep their own
    // numbers, and mode 6 selects no row.
    const Case cases[] = {{1, 1, 17}, {1, 0, 1}, {2, 1, 18}, {3, 0, 16}, {0, 0, 0}, {14, 0, 14}, {6, 0, -1}};
    for (const Case& c : cases) {
        // Row 4 serves as a marker. No case expects it as its own result, so reading 4 afterwards
        // means that the set-up left the blend state alone.
        G_D3D11_State_SetBlendMode(4, 0);
        material.blendMode = c.materialMode;
        model->multiplyByAlpha = c.multiplyByAlpha;
        // A mesh mode of -1 defers to the material's mode, the field that the cases vary.
        model->meshes[0].blendMode = -1;
        ASSERT_TRUE(MV1_D3D11_SetupMeshMaterial(&model->meshes[0]));
        EXPECT_EQ(D3D11DeviceState.blendIndex, c.row >= 0 ? c.row : 4) << c.materialMode;
    }
}

// The counterpart of the four-light test for the other shader family: two active lights choose
// family 2, where four chose family 1. The four corners share a normal, so they get the same light
// and interpolating between them must not change the colour.
TEST_F(MeshDraw, TwoLightsInTheVertexStageMatchAFloatReference) {
    SceneSpec spec;
    spec.meshes[0].vertexCount = 4;
    spec.meshes[0].lists[0] = Quad(8, 8, 56, 56);
    spec.normalRecord = TowardsViewer();
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    Model* model = scene.ModelOf(0);
    Material(model, 0.2f, 0.3f, 0.4f);
    const float* n = spec.normalRecord.data();
    ReleaseAllLights();
    if (DefaultLightHandle != -1) ReleaseLight(DefaultLightHandle);
    // Facing 1 and 0.6 (the second tilted about an axis in the quad's plane).
    const float tilt[3] = {n[1], -n[0], 0.0f};
    const float tiltLength = std::sqrt(tilt[0] * tilt[0] + tilt[1] * tilt[1]);
    ASSERT_NE(NewDirectionalLight(-n[0], -n[1], -n[2]), -1);
    ASSERT_NE(NewDirectionalLight(-(0.6f * n[0] + 0.8f * tilt[0] / tiltLength),
                                  -(0.6f * n[1] + 0.8f * tilt[1] / tiltLength), -(0.6f * n[2])),
              -1);
    SetLightingEnabled(1);
    RefreshActiveLightList();
    ASSERT_EQ(GetLightTableView().activeCount, 2);
    ASSERT_NE(UnpackModelShaderCode(), 0);
    EXPECT_EQ(ChooseModelShaders(&model->meshes[0], 0, 0, 2).family, 2);
    Clear();
    Draw(model);
    const std::vector<uint32_t> screen = ReadScreen(W, H);
    ASSERT_EQ(screen.size(), size_t(W * H));
    // Facings of 1 and 0.6 add up to 1.6. That makes 0.32, 0.48 and 0.64, or about 82, 122 and 163
    // of 255, again with no channel clamped.
    const float expected[3] = {1.6f * 0.2f, 1.6f * 0.3f, 1.6f * 0.4f};
    for (int y = 12; y < 52; y += 3) {
        for (int x = 12; x < 52; x += 3) {
            const uint32_t p = screen[size_t(y * W + x)];
            EXPECT_NEAR(Channel(p, 16), expected[0] * 255, 2) << x << "," << y;
            EXPECT_NEAR(Channel(p, 8), expected[1] * 255, 2) << x << "," << y;
            EXPECT_NEAR(Channel(p, 0), expected[2] * 255, 2) << x << "," << y;
            if (HasFailure()) return;
        }
    }
    ReleaseAllLights();
    SetLightingEnabled(0);
}

// Blending two translations by halves equals one translation by their mean, so a rigid quad serves
// as the reference. Bone 0 moves by one step and bone 1 by two, and 0.5 * 1 + 0.5 * 2 = 1.5 steps
// of 8 pixels, the 12 pixels of the rigid draw.
TEST_F(MeshDraw, ASkinnedQuadBetweenTwoBonesDrawsHalfWay) {
    const Vector3D a = ScreenToWorldPosition(16, 16, 0.5), b = ScreenToWorldPosition(24, 16, 0.5);
    // One step is the world offset for 8 pixels to the right at the quad's depth.
    const double step[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    // Rigid at 12 pixels to the right...
    std::vector<uint32_t> rigid;
    {
        SceneSpec spec;
        spec.meshes[0].vertexCount = 4;
        spec.meshes[0].lists[0] = Quad(8, 16, 32, 40);
        Scene scene(spec);
        ASSERT_TRUE(scene.Make());
        ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
        Model* model = scene.ModelOf(0);
        Material(model, 0.3f, 0.9f, 0.6f);
        for (int r = 0; r < 3; ++r) model->frames[0].localToWorld.m[r][3] = float(1.5 * step[r]);
        Clear();
        Draw(model);
        rigid = ReadScreen(W, H);
    }
    // ... and skinned half by a bone 8 pixels right, half by one 16 pixels
    // right: four bones, and eight with the second bone in the second set.
    for (const int type : {MODEL_VERTEX_SKIN4, MODEL_VERTEX_SKIN8}) {
        SceneSpec spec;
        spec.boneCount = 2;
        spec.meshes[0].vertexCount = 4;
        ListSpec quad = Quad(8, 16, 32, 40);
        quad.type = type;
        quad.boneCount = 2;
        quad.boneIndices = {0, 1};
        for (int v = 0; v < 4; ++v) {
            if (type == MODEL_VERTEX_SKIN4) {
                quad.blendIndices.insert(quad.blendIndices.end(), {0, 1, 0, 0});
                quad.blendWeights.insert(quad.blendWeights.end(), {0.5f, 0.5f, 0.0f, 0.0f});
            } else {
                // The second influence sits in the fifth place, the start of the second set of
                // four. If that set were ignored, half of the weight would be missing and the quad
                // would land elsewhere.
                quad.blendIndices.insert(quad.blendIndices.end(), {0, 0, 0, 0, 1, 0, 0, 0});
                quad.blendWeights.insert(quad.blendWeights.end(), {0.5f, 0, 0, 0, 0.5f, 0, 0, 0});
            }
        }
        spec.meshes[0].lists[0] = quad;
        Scene scene(spec);
        ASSERT_TRUE(scene.Make());
        for (int k = 0; k < 2; ++k)
            for (int r = 0; r < 3; ++r) {
                // Writes the diagonal and the fourth column of each bone: no rotation or scale,
                // and a shift of k + 1 steps.
                scene.bones[size_t(k)].m[r][r] = 1.0f;
                scene.bones[size_t(k)].m[r][3] = float((k + 1) * step[r]);
            }
        ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
        Model* model = scene.ModelOf(0);
        Material(model, 0.3f, 0.9f, 0.6f);
        Clear();
        Draw(model);
        EXPECT_EQ(D3D11DrawTest::Compare("skinned", rigid, ReadScreen(W, H), W, H, {2, 0, true}), "") << type;
    }
    // The quad is 24 by 24 pixels, 576 in all. More than 400 lit shows that the reference itself
    // was drawn and not clipped or blank.
    EXPECT_GT(Lit(rigid), 20 * 20);
}

// Compares a morphed quad with one built with its bottom right corner already in the final place.
// The reference is an ordinary mesh without a shape, so the vertex update is what the comparison
// tests.
TEST_F(MeshDraw, AShapedQuadDrawsAsTheQuadWithItsCornerMoved) {
    ListSpec quad = Quad(16, 16, 40, 40);
    ListSpec moved = quad;
    const Vector3D a = ScreenToWorldPosition(40, 40, 0.5), b = ScreenToWorldPosition(52, 50, 0.5);
    const float delta[3] = {float(b.x - a.x), float(b.y - a.y), float(b.z - a.z)};
    // Vertex 3 starts at float 9, three floats for each of the vertices before it; it is the
    // corner at (40, 40), moved to (52, 50).
    for (int k = 0; k < 3; ++k) moved.positions[9 + size_t(k)] += delta[k];
    std::vector<uint32_t> expected;
    {
        SceneSpec spec;
        spec.meshes[0].vertexCount = 4;
        spec.meshes[0].lists[0] = moved;
        Scene scene(spec);
        ASSERT_TRUE(scene.Make());
        ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
        Material(scene.ModelOf(0), 0.8f, 0.4f, 0.2f);
        Clear();
        Draw(scene.ModelOf(0));
        expected = ReadScreen(W, H);
    }
    SceneSpec spec;
    spec.meshes[0].vertexCount = 4;
    spec.meshes[0].shape = 1;
    spec.meshes[0].lists[0] = quad;
    spec.positions = quad.positions;
    spec.shapeCount = 1;
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    const float half[3] = {delta[0] / 2, delta[1] / 2, delta[2] / 2};
    // Stores half of the offset for corner 3, the same corner that was moved in the reference.
    scene.AddShapeVertex(0, 3, half);
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    Model* model = scene.ModelOf(0);
    Material(model, 0.8f, 0.4f, 0.2f);
    model->frames[0].shapes[0].mode = 1;
    // A rate of 2 on half the offset gives the whole one. A draw that took the stored offset
    // without the rate would stop half way and fail the comparison.
    model->frames[0].shapes[0].rate = 2.0f;  // twice the half delta
    // Has to follow the change of rate and come before the draw, as it brings the shape's vertices
    // up to date with the rates.
    ASSERT_EQ(UpdateModelShapesOnBackEnd(model->header.handle), 0);
    Clear();
    Draw(model);
    EXPECT_EQ(D3D11DrawTest::Compare("shape", expected, ReadScreen(W, H), W, H, {2, 0, true}), "");
    // The unmoved quad covers 24 * 24 pixels and pulling its corner outwards enlarges it, so the
    // reference must light more than that.
    EXPECT_GT(Lit(expected), 24 * 24);
}

// Calls the material and texture set-up without drawing and reads the resulting slots from the
// device state, then repeats the texture set-up with changed fields. A real draw at the end shows
// that the bindings also work together.
TEST_F(MeshDraw, TextureSlotsSamplersAndTheSphereRule) {
    // Textures: 0 a diffuse image, 1 a specular one, 2 a sphere map whose
    // base has no image, 3 a second layer, 4 a diffuse gradation.
    const int graphs[5] = {
        D3D11DrawTest::MakeGraph(8, 8, [](int, int) { return 0xFF102030u; }),
        D3D11DrawTest::MakeGraph(8, 8, [](int, int) { return 0xFF405060u; }),
        D3D11DrawTest::MakeGraph(8, 8, [](int, int) { return 0xFF708090u; }),
        D3D11DrawTest::MakeGraph(8, 8, [](int, int) { return 0xFFA0B0C0u; }),
        D3D11DrawTest::MakeGraph(8, 8, [](int, int) { return 0xFFD0E0F0u; }),
    };
    for (int g : graphs) ASSERT_NE(g, -1);
    std::vector<ModelTextureBase> textureBases(5);
    std::vector<ModelTexture> textures(5);
    // The settings vary with the index, so a sampler filled from the wrong texture shows up: u
    // addressing runs 1, 2, 3, 1, 2 and the filter 0, 1, 2, 0, 1.
    for (int t = 0; t < 5; ++t) {
        textureBases[size_t(t)].graph = graphs[t];
        textureBases[size_t(t)].addressU = 1 + t % 3;
        textureBases[size_t(t)].addressV = 3;
        textureBases[size_t(t)].filter = t % 3;
        textureBases[size_t(t)].scaleU = textureBases[size_t(t)].scaleV = 1.0f;
        textures[size_t(t)].base = &textureBases[size_t(t)];
    }
    textureBases[2].noImage = 1;
    textureBases[0].scaleU = 2.0f;
    SceneSpec spec;
    spec.meshes[0].vertexCount = 4;
    spec.meshes[0].materialType = 2;
    spec.meshes[0].lists[0] = Quad(16, 16, 48, 48);
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    // The base and the model borrow these vectors. They are declared before the scene, so they are
    // destroyed after it and stay valid for as long as the scene can use them.
    scene.base->textures = textureBases.data();
    scene.base->textureCount = 5;
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    Model* model = scene.ModelOf(0);
    model->textures = textures.data();
    Material(model, 1, 1, 1);
    ModelMaterial& material = *model->meshes[0].material;
    material.diffuseLayerCount = 2;
    material.firstLayerTexture = 0;
    material.secondLayerTexture = 3;
    material.specularLayerCount = 1;
    material.specularTexture = 1;
    material.sphereTexture = 2;
    material.sphereBlend = 1;
    material.diffuseGradation = 4;
    material.specularGradation = -1;
    ASSERT_TRUE(MV1_D3D11_SetupMeshMaterial(&model->meshes[0]));
    MV1_D3D11_SetupMeshTextures(&model->meshes[0]);
    const D3D11DeviceStateData& S = D3D11DeviceState;
    // Slot 0 takes the first diffuse layer, 1 the normal map, 2 the specular texture, 3 and 4 the
    // diffuse and specular gradations, 5 the sphere map and 7 the second diffuse layer.
    EXPECT_EQ(S.psResources[0], MV1_D3D11_GetGraphTextureView(graphs[0]));
    EXPECT_EQ(S.psResources[1], nullptr) << "no normal map";
    EXPECT_EQ(S.psResources[2], MV1_D3D11_GetGraphTextureView(graphs[1]));
    EXPECT_EQ(S.psResources[3], MV1_D3D11_GetGraphTextureView(graphs[4]));
    EXPECT_EQ(S.psResources[4], MV1_D3D11_GetGraphTextureView(GetModelRampTexture(-1)));
    EXPECT_EQ(S.psResources[5], MV1_D3D11_GetGraphTextureView(GetModelBlackTexture())) << "blend type 1, no image";
    EXPECT_EQ(S.psResources[7], MV1_D3D11_GetGraphTextureView(graphs[3]));
    // Two null views would also compare equal above, so these make sure that something is really
    // bound.
    EXPECT_NE(S.psResources[0], nullptr);
    EXPECT_NE(S.psResources[5], nullptr);
    // Samplers of the slots filled from textures.
    EXPECT_EQ(int(S.samplerDesc[0].AddressU), 1);
    EXPECT_EQ(int(S.samplerDesc[0].AddressV), 3);
    EXPECT_EQ(int(S.samplerDesc[0].Filter), 0);
    EXPECT_EQ(int(S.samplerDesc[2].AddressU), 2);
    // Filter values are those of Direct3D 11: 21 is linear for minifying, magnifying and mip
    // levels, 0 is point sampling. Texture 1 with filter 1 therefore gives linear, and textures 0
    // and 3 with filter 0 give point.
    EXPECT_EQ(int(S.samplerDesc[2].Filter), 21);
    EXPECT_EQ(int(S.samplerDesc[7].Filter), 0);
    EXPECT_EQ(int(S.samplerDesc[6].Filter), 21);
    // The first diffuse texture's u scale of 2 reaches the transform.
    EXPECT_EQ(S.textureTransformEnable, 1);
    EXPECT_FLOAT_EQ(S.textureTransform[0][0], 2.0f);
    EXPECT_FLOAT_EQ(S.textureTransform[1][1], 1.0f);
    // Sphere blend type 2 takes the white texture; a toon type 2 material's
    // built-in diffuse gradation is white as well.
    material.sphereBlend = 2;
    material.diffuseGradation = -1;
    MV1_D3D11_SetupMeshTextures(&model->meshes[0]);
    EXPECT_EQ(S.psResources[5], MV1_D3D11_GetDefaultTextureView());
    EXPECT_EQ(S.psResources[3], MV1_D3D11_GetDefaultTextureView());
    // No diffuse layer: the default white texture, no transform.
    material.diffuseLayerCount = 0;
    MV1_D3D11_SetupMeshTextures(&model->meshes[0]);
    EXPECT_EQ(S.psResources[0], MV1_D3D11_GetDefaultTextureView());
    // The second layer's slot is emptied and the transform switched off, although both textures
    // are still named in the material: the layer count decides, and nothing may remain from the
    // set-up before.
    EXPECT_EQ(S.psResources[7], nullptr);
    EXPECT_EQ(S.textureTransformEnable, 0);
    // And the quad draws with it all bound.
    Clear();
    material.diffuseLayerCount = 1;
    Draw(model);
    // The quad covers 32 * 32 = 1024 pixels, so more than 900 lit leaves room for its edges.
    EXPECT_GT(Lit(ReadScreen(W, H)), 30 * 30);
}

// A white material under one light that faces the quad fully must look up the far right end of the
// gradation, so the screen should show that texel's colour and not the material's.
TEST_F(MeshDraw, AToonQuadTakesItsColourFromTheGradationByTheLight) {
    // The gradation: dark on the left, the lit colour on the right.
    const int gradation = D3D11DrawTest::MakeGraph(8, 1, [](int x, int) { return x == 7 ? 0xFF80C040u : 0xFF101010u; });
    ASSERT_NE(gradation, -1);
    std::vector<ModelTextureBase> textureBases(1);
    std::vector<ModelTexture> textures(1);
    textureBases[0].graph = gradation;
    // At u = 1 a linear filter mixes the last texel with the one after it. Clamping makes that the
    // last texel again, where wrapping would blend in the dark first one.
    textureBases[0].addressU = textureBases[0].addressV = 3;  // clamp
    textureBases[0].filter = 1;
    textureBases[0].scaleU = textureBases[0].scaleV = 1.0f;
    textures[0].base = &textureBases[0];
    SceneSpec spec;
    spec.meshes[0].vertexCount = 4;
    spec.meshes[0].materialType = 1;
    spec.meshes[0].lists[0] = Quad(8, 8, 56, 56);
    spec.normalRecord = TowardsViewer();
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    scene.base->textures = textureBases.data();
    scene.base->textureCount = 1;
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    Model* model = scene.ModelOf(0);
    model->textures = textures.data();
    Material(model, 1, 1, 1);
    ModelMaterial& material = *model->meshes[0].material;
    // Without a diffuse layer the default white texture is used, so the gradation alone colours
    // the quad.
    material.diffuseLayerCount = 0;
    material.diffuseGradation = 0;
    material.specularGradation = -1;
    const float* n = spec.normalRecord.data();
    ReleaseAllLights();
    if (DefaultLightHandle != -1) ReleaseLight(DefaultLightHandle);
    ASSERT_NE(NewDirectionalLight(-n[0], -n[1], -n[2]), -1);
    SetLightingEnabled(1);
    RefreshActiveLightList();
    Clear();
    Draw(model);
    const std::vector<uint32_t> screen = ReadScreen(W, H);
    ASSERT_EQ(screen.size(), size_t(W * H));
    for (int y = 12; y < 52; y += 5) {
        for (int x = 12; x < 52; x += 5) {
            const uint32_t p = screen[size_t(y * W + x)];
            EXPECT_NEAR(Channel(p, 16), 0x80, 2) << x << "," << y;
            EXPECT_NEAR(Channel(p, 8), 0xC0, 2) << x << "," << y;
            EXPECT_NEAR(Channel(p, 0), 0x40, 2) << x << "," << y;
            if (HasFailure()) return;
        }
    }
    ReleaseAllLights();
    SetLightingEnabled(0);
}

// Checks the width rule as plain arithmetic, without a device. The width is scaled up by minimum /
// projected when its projected size is below the minimum, and is otherwise left as it is.
TEST(ModelOutline, WidthNeverFallsBelowTheMinimumOnScreen) {
    struct Case {
        float width, minimum;
        double projected;
        float expected;
    };
    // With no minimum given, 1.125 applies: 0.5 * 1.125 / 0.25 = 2.25. A given minimum of 3 yields
    // 0.5 * 3 / 1.5 = 1. A projected size of exactly 1.125 is not scaled. For 1e-9 the plain ratio
    // would give 562,500,000, but the growth stops at ten million times the width, 5,000,000.
    const Case cases[] = {
        {0.5f, 0.0f, 0.25, 2.25f},  // 1.125 pixels at least
        {0.5f, 0.0f, 2.0, 0.5f},
        {0.5f, 3.0f, 1.5, 1.0f},
        {0.5f, 0.0f, 1e-9, 5000000.0f},
        {0.5f, 0.0f, 1.125, 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ModelOutlineWidth(c.width, c.minimum, c.projected), c.expected) << c.projected;
}

// The list has an ordinary and an outline pass, and both need its skinned vertices. The test
// checks the mark left after the first draw, then moves the bone and draws again to see that the
// vertices follow it.
TEST_F(MeshDraw, AFreeBoneListIsSkinnedOncePerMeshDraw) {
    SceneSpec spec;
    spec.boneCount = 1;
    spec.meshes[0].vertexCount = 4;
    spec.meshes[0].materialType = 1;
    ListSpec quad = Quad(16, 16, 48, 48);
    quad.type = MODEL_VERTEX_SKIN_FREE;
    quad.maxWeights = 2;
    // Each of the four vertices has a single pair, bone 0 at full weight, although the list allows
    // two. The quad therefore moves exactly as the bone does.
    quad.freePairs = {{{0, 1.0f}}, {{0, 1.0f}}, {{0, 1.0f}}, {{0, 1.0f}}};
    quad.outline = {0, 1, 2};
    spec.meshes[0].lists[0] = quad;
    spec.normalRecord = TowardsViewer();
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    for (int r = 0; r < 3; ++r) scene.bones[0].m[r][r] = 1.0f;
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    Model* model = scene.ModelOf(0);
    Material(model, 1, 1, 1);
    model->meshes[0].material->outlineWidth = 0.01f;
    model->meshes[0].material->diffuseGradation = -1;
    model->meshes[0].material->specularGradation = -1;
    // Bone 0 moves the quad right by 8 pixels' worth of world units.
    const Vector3D a = ScreenToWorldPosition(16, 16, 0.5), b = ScreenToWorldPosition(24, 16, 0.5);
    const auto litColumns = [&]() {
        const std::vector<uint32_t> screen = ReadScreen(W, H);
        int first = -1, last = -1;
        // Scans row 32, the middle of the quad, and keeps the first and last lit columns; both
        // stay -1 if nothing was drawn.
        for (int x = 0; x < W; ++x)
            if (screen[size_t(32 * W + x)] != 0) {
                if (first < 0) first = x;
                last = x;
            }
        return std::pair{first, last};
    };
    Clear();
    const int calls = GraphicsDrawCallCount;
    Draw(model);
    EXPECT_EQ(GraphicsDrawCallCount, calls + 2) << "ordinary and outline pass";
    EXPECT_EQ(scene.List(0).skinnedThisDraw, 1);
    const auto [first, last] = litColumns();
    // The identity bone leaves the quad at columns 16 to 47.
    EXPECT_NEAR(first, 16, 2);
    EXPECT_NEAR(last, 47, 2);
    // The byte set by the last draw is cleared at the next mesh draw: the
    // list is skinned again with the moved bone.
    scene.bones[0].m[0][3] = float(b.x - a.x);
    scene.bones[0].m[1][3] = float(b.y - a.y);
    scene.bones[0].m[2][3] = float(b.z - a.z);
    Clear();
    Draw(model);
    const auto [movedFirst, movedLast] = litColumns();
    // Moved by 8 pixels, the same columns become 24 to 55. Vertices kept from the first draw would
    // still show 16 to 47.
    EXPECT_NEAR(movedFirst, 24, 2);
    EXPECT_NEAR(movedLast, 55, 2);
}


// The distance of a world point from the camera's plane (the view matrix's
// depth row).
double ViewDepth(const Vector3D& p) {
    const Matrix4x4D& v = Camera.view;
    // The point is a row vector: its depth is the product with the matrix's third column, and
    // m[3][2] adds the camera's translation.
    return p.x * v.m[0][2] + p.y * v.m[1][2] + p.z * v.m[2][2] + v.m[3][2];
}

// The core's reset fog (linear, white, 0 to 1500) over a quad 750 units
// from the camera: halfway to the fog colour, and still so after the device
// state has gone back to its defaults, as a device rebuild does.
TEST_F(MeshDraw, TheCoresFogReachesTheModelShadersAlsoAfterTheDeviceStateIsReset) {
    // The far plane is set to 3000 so that a quad 750 units away lies between the planes and is
    // not clipped.
    SetCameraNearFar(10.0, 3000.0);
    const Vector3D target = Camera.target, from = Camera.position;
    const double dx = target.x - from.x, dy = target.y - from.y, dz = target.z - from.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Moves the camera along its own line of sight until it is 750 units from the target. The
    // direction stays the same, so the target stays in the centre of the screen.
    const Vector3D position{target.x - dx / length * 750, target.y - dy / length * 750, target.z - dz / length * 750};
    const Vector3D up = Camera.up;
    SetCameraLookAtD(&position, &target, &up);
    // The screen depth at which the view depth is 750.
    double low = 0.0, high = 1.0;
    // Screen depth is not linear in distance, so the value is found by halving. It grows with
    // distance, and low stays on the side nearer than 750 while high stays at or beyond it. Sixty
    // halvings use up the precision of a double.
    for (int i = 0; i < 60; ++i) {
        const double mid = (low + high) / 2;
        (ViewDepth(ScreenToWorldPosition(32, 32, mid)) < 750.0 ? low : high) = mid;
    }
    ListSpec quad;
    quad.vertexCount = 4;
    quad.indices = {0, 1, 2, 2, 1, 3};
    for (const auto& [x, y] : {std::pair{16, 16}, {48, 16}, {16, 48}, {48, 48}}) {
        const Vector3D p = ScreenToWorldPosition(x, y, low);
        quad.positions.insert(quad.positions.end(), {float(p.x), float(p.y), float(p.z)});
    }
    // Checks a pixel away from the centre as well: points of equal screen depth share a view
    // depth, so the whole quad gets the same amount of fog.
    ASSERT_NEAR(ViewDepth(ScreenToWorldPosition(20, 40, low)), 750.0, 0.5);
    SceneSpec spec;
    spec.meshes[0].vertexCount = 4;
    spec.meshes[0].lists[0] = quad;
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    Model* model = scene.ModelOf(0);
    Material(model, 0.25f, 0.5f, 0.75f);
    // The expected colours rest on these two reset values, so a change to the core's defaults
    // stops the test here instead of showing up as wrong pixels.
    ASSERT_EQ(GraphicsDrawState.fogMode, 3);
    ASSERT_EQ(GraphicsDrawState.fogEnd, 1500.0f);

    const double material[3] = {0.25, 0.5, 0.75};
    for (const bool defaults : {false, true}) {
        SCOPED_TRACE(defaults ? "after the default device state" : "after the start");
        // This resets the device side while GraphicsDrawState keeps the core's settings. The draw
        // below passes only if the fog settings are sent to the device again.
        if (defaults) G_D3D11_SetDefaultDeviceState();
        SetFogEnabled(1);
        Clear();
        Draw(model);
        const std::vector<uint32_t> screen = ReadScreen(W, H);
        // Turned off before the checks, which may leave the test early, and because the plain draw
        // further down needs it off.
        SetFogEnabled(0);
        EXPECT_EQ(D3D11DeviceState.fogMode, 3);
        EXPECT_EQ(D3D11DeviceState.fogDensity, GraphicsDrawState.fogDensity);
        ASSERT_EQ(screen.size(), size_t(W * H));
        for (int y = 20; y < 44; y += 4)
            for (int x = 20; x < 44; x += 4) {
                const uint32_t p = screen[size_t(y * W + x)];
                // At 750 of 1500 the fog is half: half of the material and half of white. Red is
                // 0.25 * 0.5 + 0.5 = 0.625, or about 159; green comes to about 191 and blue to
                // 223.
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(Channel(p, 16 - 8 * k), (material[k] * 0.5 + 0.5) * 255, 2)
                        << x << "," << y << " channel " << k;
                if (HasFailure()) return;
            }
        // Without fog the material's own colour.
        Clear();
        Draw(model);
        const uint32_t plain = ReadScreen(W, H)[size_t(32 * W + 32)];
        EXPECT_NEAR(Channel(plain, 16), 64, 2);
    }
}

// A mesh's own material colour, alpha blended at full strength: opaque when
// its alpha is 1, translucent below.
void MeshColour(ModelMesh& mesh, float r, float g, float b, float a) {
    ModelMaterial& material = *mesh.material;
    const float diffuse[4] = {r, g, b, a};
    std::memcpy(material.diffuse, diffuse, 16);
    material.blendMode = 1;
    material.blendParam = 255;
    material.sphereTexture = -1;
    mesh.values.drawOpacity = 1.0f;
    mesh.values.drawVisible = 1;
    // Drops the remembered answer, so that the mesh's translucency is worked out again from the
    // alpha just written.
    mesh.translucencyKnown = 0;
}

// The model's draw sorts: the translucent mesh, first in the list and in
// front, is drawn after the opaque one behind it and blends over it.
TEST_F(MeshDraw, ATranslucentMeshIsDrawnAfterTheOpaqueMeshBehindIt) {
    SceneSpec spec;
    spec.meshes.assign(2, MeshSpec{});
    spec.meshes[0].vertexCount = 4;
    // Depth 0.3 is nearer than 0.7, and the two quads overlap between pixels 24 and 40 on both
    // axes.
    spec.meshes[0].lists[0] = Quad(8, 8, 40, 40, 0.3);
    spec.meshes[1].vertexCount = 4;
    spec.meshes[1].lists[0] = Quad(24, 24, 56, 56, 0.7);
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    Model* model = scene.ModelOf(0);
    MeshColour(model->meshes[0], 1.0f, 0.0f, 0.0f, 0.5f);
    MeshColour(model->meshes[1], 0.0f, 0.0f, 1.0f, 1.0f);
    model->frames[0].values.drawVisible = 1;
    // No change bits set: the draw values above stand.
    static const ModelChangeBitsBase noFill{nullptr, 0, 1};
    // One zero word serves the frame and both meshes, as none of them has a change bit to record.
    uint32_t word = 0;
    model->frames[0].drawMaterialBits = {&noFill, &word};
    for (int m = 0; m < 2; ++m) model->meshes[m].changeBits = {&noFill, &word};
    // Depth testing gives the order its effect: drawn first, the near red mesh would write its
    // depth and the blue one behind it would be rejected where they overlap.
    model->depthTest = 1;
    model->depthWrite = 1;
    model->depthFunction = 4;  // less or equal
    ASSERT_EQ(GetModelMeshTranslucency(scene.modelHandles[0], 0), 1);
    ASSERT_EQ(GetModelMeshTranslucency(scene.modelHandles[0], 1), 0);
    Clear();
    // Hands the model to the flush, which orders its meshes; the fixture's Draw would go through
    // them in stored order.
    PendingModelDraw = model;
    ASSERT_EQ(FlushPendingModelData(), 0);
    const std::vector<uint32_t> screen = ReadScreen(W, H);
    ASSERT_EQ(screen.size(), size_t(W * H));
    struct Area {
        int x, y;
        int red, blue;
    };
    // In the overlap blue 255 is drawn first and red at alpha 0.5 goes over it, which leaves about
    // 128 of each. In the wrong order blue would be missing there.
    const Area areas[] = {
        {12, 12, 128, 0},   // the translucent mesh over the black screen
        {32, 32, 128, 128}, // over the opaque mesh
        {50, 50, 0, 255},   // the opaque mesh alone
    };
    for (const Area& a : areas) {
        const uint32_t p = screen[size_t(a.y * W + a.x)];
        EXPECT_NEAR(Channel(p, 16), a.red, 2) << a.x << "," << a.y;
        EXPECT_NEAR(Channel(p, 8), 0, 2) << a.x << "," << a.y;
        EXPECT_NEAR(Channel(p, 0), a.blue, 2) << a.x << "," << a.y;
    }
}

// A toon quad whose corner normals point out along its diagonals: the
// outline pass pushes each corner out by the outline width, so the outline
// colour covers the quad grown to where those corners project.
TEST_F(MeshDraw, TheOutlineSilhouetteHasTheOutlineWidth) {
    const double x0 = 20, y0 = 22, x1 = 44, y1 = 40;
    const Vector3D origin = ScreenToWorldPosition(x0, y0, 0.5);
    const Vector3D right = ScreenToWorldPosition(x0 + 1, y0, 0.5), down = ScreenToWorldPosition(x0, y0 + 1, 0.5);
    // R and D are the world offsets of one pixel to the right and one pixel down in the quad's
    // plane.
    const double R[3] = {right.x - origin.x, right.y - origin.y, right.z - origin.z};
    const double D[3] = {down.x - origin.x, down.y - origin.y, down.z - origin.z};
    SceneSpec spec;
    spec.meshes[0].vertexCount = 4;
    spec.meshes[0].materialType = 1;
    spec.meshes[0].lists[0] = Quad(x0, y0, x1, y1);
    // The outline shows the back of its hull: the quad's triangles reversed.
    spec.meshes[0].lists[0].outline = {0, 2, 1, 2, 3, 1};
    std::vector<std::array<double, 3>> normals;
    for (int v = 0; v < 4; ++v) {
        // Odd vertices are on the right and the last two at the bottom, so the signs make each
        // normal point away from the quad's centre along its diagonal.
        const double sx = v % 2 != 0 ? 1 : -1, sy = v / 2 != 0 ? 1 : -1;
        std::array<double, 3> n{};
        double l = 0;
        for (int k = 0; k < 3; ++k) l += (n[k] = sx * R[k] + sy * D[k]) * n[k];
        for (double& c : n) c /= std::sqrt(l);
        normals.push_back(n);
        spec.normalRecords.insert(spec.normalRecords.end(),
                                  {float(n[0]), float(n[1]), float(n[2]), 1, 0, 0, 0, 1, 0});
    }
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    Model* model = scene.ModelOf(0);
    Material(model, 0.2f, 0.2f, 0.8f);
    ModelMaterial& material = *model->meshes[0].material;
    material.diffuseGradation = -1;
    material.specularGradation = -1;
    const float yellow[4] = {1, 1, 0, 1};
    std::memcpy(material.outlineColour, yellow, 16);
    // Four pixels' worth of the quad's plane along each axis.
    const double pixel = std::sqrt(R[0] * R[0] + R[1] * R[1] + R[2] * R[2]);
    // A push along a diagonal divides between two axes, each getting 1 / sqrt(2) of it, so the
    // factor sqrt(2) brings each axis back to 4 pixels.
    material.outlineWidth = float(4 * std::sqrt(2.0) * pixel);
    material.outlineMinWidth = 0;

    // Where the draw's width rule puts the corners.
    const Matrix4x4D& view = GraphicsMatrices.view;
    const double w = material.outlineWidth;
    const Vector3D s1 = WorldToScreenPosition(0, 0, 0);
    // The view matrix's first column is the camera's right axis in the world. Moving the world
    // origin by the width along it and projecting both points gives the width's size on the
    // screen, the value that ModelOutlineWidth compares with its minimum.
    const Vector3D s2 = WorldToScreenPosition(w * view.m[0][0], w * view.m[1][0], w * view.m[2][0]);
    const double width = ModelOutlineWidth(material.outlineWidth, 0, std::fabs(s1.x - s2.x));
    double left = 1e9, top = 1e9, rightEdge = -1e9, bottom = -1e9;
    for (int v = 0; v < 4; ++v) {
        const Vector3D p = ScreenToWorldPosition(v % 2 != 0 ? x1 : x0, v / 2 != 0 ? y1 : y0, 0.5);
        // Pushes each corner out as the outline should and projects it. The extremes of the four
        // results are the edges expected of the silhouette.
        const Vector3D s = WorldToScreenPosition(p.x + width * normals[size_t(v)][0], p.y + width * normals[size_t(v)][1],
                                                 p.z + width * normals[size_t(v)][2]);
        left = std::min(left, s.x), rightEdge = std::max(rightEdge, s.x);
        top = std::min(top, s.y), bottom = std::max(bottom, s.y);
    }
    // The grown quad has to fit on the screen; if it were cut off, the measured edges would be the
    // screen's and not the outline's.
    ASSERT_GT(left, 1.0);
    ASSERT_LT(rightEdge, W - 1.0);
    ASSERT_LT(left, x0 - 1.0) << "the outline reaches past the quad";

    Clear();
    Draw(model);
    const std::vector<uint32_t> screen = ReadScreen(W, H);
    ASSERT_EQ(screen.size(), size_t(W * H));
    int minX = W, minY = H, maxX = -1, maxY = -1, notYellow = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t p = screen[size_t(y * W + x)];
            if (p == 0) continue;
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
            // Inside the grown quad's edges (away from its antialiased rim).
            if (x > left + 1 && x < rightEdge - 2 && y > top + 1 && y < bottom - 2 &&
                (Channel(p, 16) < 253 || Channel(p, 8) < 253 || Channel(p, 0) > 2))
                ++notYellow;
        }
    // A pixel is covered when its centre, at x + 0.5, lies inside. With a left edge of 15.7 the
    // first column is floor(16.2) = 16, and with a right edge of 48.3 the last is ceil(47.8) - 1 =
    // 47.
    EXPECT_NEAR(minX, std::floor(left + 0.5), 1);
    EXPECT_NEAR(maxX, std::ceil(rightEdge - 0.5) - 1, 1);
    EXPECT_NEAR(minY, std::floor(top + 0.5), 1);
    EXPECT_NEAR(maxY, std::ceil(bottom - 0.5) - 1, 1);
    EXPECT_EQ(notYellow, 0) << "the outline is drawn over the quad in its own colour";

    // Without the outline only the quad itself.
    model->outlineOff = 1;
    Clear();
    Draw(model);
    const std::vector<uint32_t> plain = ReadScreen(W, H);
    model->outlineOff = 0;
    // Pixel (24, 20) is two rows above the quad, in the band that the outline filled before; (24,
    // 26) lies inside the quad itself.
    EXPECT_EQ(plain[size_t(int(y0 - 2) * W + int(x0 + 4))], 0u);
    EXPECT_NE(plain[size_t(int(y0 + 4) * W + int(x0 + 4))], 0u);
}

// A mesh's material and its outline's are the model's: the core's next lit
// draw sends the core's own material again.
TEST_F(MeshDraw, TheCoresNextLitDrawSendsTheCoresMaterialAgain) {
    SceneSpec spec;
    spec.meshes[0].vertexCount = 4;
    spec.meshes[0].lists[0] = Quad(16, 16, 48, 40);
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    // No vertex buffers are built, because this test calls the material set-ups directly and draws
    // nothing.
    Model* model = scene.ModelOf(0);
    Material(model, 0.25f, 0.5f, 0.75f);
    // Differs from the core's 0.875, as the material's 0.25 does, so the first float on the device
    // tells whose material is there.
    model->meshes[0].material->outlineColour[0] = 0.5f;
    const auto red = [] {
        float r = 0;
        std::memcpy(&r, D3D11DeviceState.material, 4);
        return r;
    };
    // Hides the fixture's pixel counter of the same name inside this test; here it is the flag
    // that asks PrepareD3D11Draw for a lit draw.
    constexpr uint32_t Lit = 0x200;
    GraphicsDrawState.materialDiffuse[0] = 0.875f;
    // Makes the first prepare send the core's material. The flag is not set again in the loop, so
    // there the resend has to come from the model set-ups having replaced the material on the
    // device.
    GraphicsDrawState.materialChanged = 1;
    PrepareD3D11Draw(Lit);
    ASSERT_FLOAT_EQ(red(), 0.875f);
    for (const char* setUp : {"mesh", "outline"}) {
        if (setUp[0] == 'm') ASSERT_TRUE(MV1_D3D11_SetupMeshMaterial(&model->meshes[0]));
        else MV1_D3D11_SetupOutlineMaterial(&model->meshes[0], 1.0f);
        EXPECT_NE(red(), 0.875f) << setUp << ": the model's material is on the device";
        PrepareD3D11Draw(Lit);
        EXPECT_FLOAT_EQ(red(), 0.875f) << setUp;
    }
}

}  // namespace
