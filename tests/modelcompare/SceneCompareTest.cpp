// The model scenes drawn on Direct3D 9 (the fixed-function road from the
// system-memory copies) and on Direct3D 11 (the model shaders, lights in the
// vertex stage) in one process: a lit cube, a four-bone strip in two poses,
// a toon sphere with its outline, a translucent quad over an opaque one (by
// its blend parameter, then by its opacity) and a shape-deformed quad. The
// images agree within 2 per channel. A mismatch leaves both images and their
// difference as PNG files.
#include "RendererFixture.h"
#include "ModelScene.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/DxModelRecords.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxModelD3D11Draw.h"
#include "Source/Platform/D3D9.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace VoDov;
using namespace ModelScene;
using D3D9DrawTest::Renderer;

constexpr int W = 160, H = 120;

// The camera 4 units in front of the origin, perspective for the screen.
void LookFromFront() {
    ResetCameraForDrawSize(GraphicsSystem.screenWidth, GraphicsSystem.screenHeight);
    const Vector3F eye{0.0f, 0.0f, -4.0f}, target{0.0f, 0.0f, 0.0f}, up{0.0f, 1.0f, 0.0f};
    SetCameraLookAt(&eye, &target, &up);
    SetCameraCentreD(GraphicsSystem.screenWidth / 2.0, GraphicsSystem.screenHeight / 2.0);
    SetCameraNearFar(0.5, 100.0);
}

// A light on the device beside the core's lights, in the slot after them.
void DeviceLight(const LightParams& light) {
    const int slot = GetLightTableView().activeCount;
    if (GraphicsApiType == 1) {
        Platform::D3DLIGHT9 record;
        static_assert(sizeof record == sizeof light);
        std::memcpy(&record, &light, sizeof record);
        ASSERT_EQ(G_D3D9_State_SetLightState(slot, &record), 0);
        ASSERT_EQ(G_D3D9_State_SetLightEnable(slot, 1), 0);
    } else {
        ASSERT_EQ(G_D3D11_State_SetLightState(slot, &light), 0);
        ASSERT_EQ(G_D3D11_State_SetLightEnable(slot, 1), 0);
    }
}

class SceneCompare : public D3D9DrawTest::RendererFixture {
protected:
    // One scene: builds the model in `scene` and draws it, any number of
    // times, calling `shot` after each image.
    using Body = std::function<void(const std::function<void()>& shot)>;

    // The images of the scene drawn on the renderer, the graphics and the
    // model system started for it alone.
    std::vector<std::vector<uint32_t>> On(Renderer renderer, const Body& body) {
        std::vector<std::vector<uint32_t>> images;
        // Each scene starts from the state cache of a fresh process: a light
        // a scene set on the device must not come back in the next scene's
        // device rebuild.
        D3D9State = D3D9DeviceStateCache{};
        if (!Start(renderer, 32, W, H)) {
            ADD_FAILURE() << "the graphics did not start on " << D3D9DrawTest::NameOf(renderer);
            return images;
        }
        EXPECT_EQ(InitializeModelHandles(), 0);
        body([&] { images.push_back(ReadScreen(W, H)); });
        scene_.reset();
        SetLightingEnabled(0);
        ReleaseAllLights();
        TerminateModelSystem();
        End();
        return images;
    }
    // The scene on both back ends, image for image within 2 per channel.
    void Both(const std::string& name, const Body& body) {
        const auto nine = On(Renderer::Direct3D9, body);
        if (HasFatalFailure()) return;
        const auto eleven = On(Renderer::Direct3D11, body);
        ASSERT_EQ(nine.size(), eleven.size());
        ASSERT_FALSE(nine.empty());
        for (size_t i = 0; i < nine.size(); ++i) {
            int drawn = 0;
            for (uint32_t p : nine[i]) drawn += p != 0;
            EXPECT_GT(drawn, 500) << name << " image " << i << " drew";
            D3D11DrawTest::Tolerance tolerance;
            tolerance.perChannel = 2;
            // Direct3D 9 puts pixel centres on whole coordinates, Direct3D 11
            // half a pixel further: an edge pixel may match its neighbour.
            tolerance.neighbourhood = true;
            EXPECT_EQ(D3D11DrawTest::Compare("modelcompare." + name + "." + std::to_string(i), nine[i], eleven[i], W,
                                             H, tolerance),
                      "");
        }
    }
    // The scene's model with the materials as the loader leaves them: white
    // diffuse and ambient, opaque, no sphere map.
    Model* Make(const SceneSpec& spec) {
        scene_ = std::make_unique<Scene>(spec);
        EXPECT_TRUE(scene_->Make());
        if (scene_->modelHandles.empty()) return nullptr;
        Model* model = scene_->ModelOf(0);
        LoaderMaterials(model, scene_->base->meshCount);
        EXPECT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene_->baseHandle, 1, 0), 0);
        return model;
    }
    static void Draw(Model* model) {
        ClearTargetScreenWhole();
        BeginModelDrawOnBackEnd(model);
        for (int m = 0; m < model->base->meshCount; ++m) DrawModelMeshOnBackEnd(&model->meshes[m], -1);
        EndModelDrawOnBackEnd();
        if (GraphicsApiType == 2) {
            // Every scene is lit by three lights at most: the meshes take the
            // vertex-lighting family, as the Direct3D 9 road lights per vertex.
            ASSERT_EQ(D3D11DeviceState.lighting, 1);
            ASSERT_NE(UnpackModelShaderCode(), 0);
            const int lights = GetLightTableView().activeCount;
            ASSERT_LE(lights, 3);
            for (int m = 0; m < model->base->meshCount; ++m) {
                const ModelMesh& mesh = model->meshes[m];
                const int type = mesh.base->triangleLists[0].vertexType;
                const ModelShaderChoice choice = ChooseModelShaders(&mesh, type, 0, lights);
                EXPECT_EQ(choice.family, 2) << "mesh " << m;
            }
        }
    }
    // The lit cube as the camera in front sees it, lit by one directional
    // light of the core.
    Model* LitCube() {
        Model* model = Make(CubeSpec());
        if (model == nullptr) return nullptr;
        DressLitCube(model);
        LookFromFront();
        SetLightingEnabled(1);
        EXPECT_NE(NewDirectionalLight(0.5f, -1.0f, 0.75f), -1);
        return model;
    }
    std::unique_ptr<Scene> scene_;
};

TEST_F(SceneCompare, ALitCube) {
    Both("cube", [&](const std::function<void()>& shot) {
        Model* model = LitCube();
        ASSERT_NE(model, nullptr);
        RefreshActiveLightList();
        ASSERT_LE(GetLightTableView().activeCount, 2) << "three lights at most: the vertex stage lights them";
        LightParams point{};
        point.type = 1;
        const float colour[4] = {0.3f, 0.2f, 0.45f, 1.0f}, dim[4] = {0.05f, 0.05f, 0.05f, 1.0f};
        std::memcpy(point.diffuse, colour, 16);
        std::memcpy(point.ambient, dim, 16);
        point.position = {-1.5f, 1.0f, -2.0f};
        point.range = 100.0f;
        point.attenuation0 = 0.5f, point.attenuation1 = 0.2f;
        DeviceLight(point);
        Draw(model);
        shot();
    });
}

// After the device is made again (a reset after a loss) the model draws as
// before, on both back ends: its buffers, built-in textures and lights are
// made for the new device.
TEST_F(SceneCompare, ALitCubeBeforeAndAfterADeviceRebuild) {
    Both("rebuild", [&](const std::function<void()>& shot) {
        Model* model = LitCube();
        ASSERT_NE(model, nullptr);
        Draw(model);
        shot();
        const size_t logBefore = Log().size();
        ASSERT_EQ(ResetGraphicsDevice(), 0);
        EXPECT_EQ(scene_->base->vertexBuffersBuilt, 1) << "the buffers are made again";
        // The old device's objects are counted as it goes: the model's
        // buffers went with it.
        const std::string rebuild = Log().substr(logBefore);
        if (GraphicsApiType == 2) {
            EXPECT_NE(rebuild.find("Direct3D11 のオブジェクト合計数 : 0"), std::string::npos)
                << "objects of the old device outlived it";
        }
        Draw(model);
        shot();
    });
}

TEST_F(SceneCompare, AFourBoneStripInTwoPoses) {
    Both("strip", [&](const std::function<void()>& shot) {
        const SceneSpec spec = FourBoneStrip();
        Model* model = Make(spec);
        ASSERT_NE(model, nullptr);
        ModelMesh& mesh = model->meshes[0];
        mesh.base->cullMode = 0;
        for (int k = 0; k < 3; ++k) mesh.material->emissive[k] = 0.6f;
        SetLightingEnabled(1);
        LookFromFront();
        for (int pose = 0; pose < 2; ++pose) {
            PoseStrip(scene_->bones, pose);
            Draw(model);
            shot();
        }
    });
}

// The model draws without the depth test (the scene's default): the outline
// pass, drawn last, covers the body, so the image compares the outline's
// extent and colour. The lit toon body itself differs between the back ends
// (the Direct3D 9 stages' combination of the two gradations), see the
// processor road's toon stages.
TEST_F(SceneCompare, AToonSphereWithItsOutline) {
    Both("toon", [&](const std::function<void()>& shot) {
        SceneSpec spec;
        ListSpec& ls = spec.meshes[0].lists[0];
        SphereList(ls, 0.8f, 24, 48);
        ls.outline = ls.indices;
        spec.meshes[0].vertexCount = ls.vertexCount;
        spec.meshes[0].materialType = 1;
        SameNormals(spec, ls);
        Model* model = Make(spec);
        ASSERT_NE(model, nullptr);
        ModelMesh& mesh = model->meshes[0];
        mesh.base->cullMode = 1;
        ModelMaterial& material = *mesh.material;
        material.diffuseGradation = material.specularGradation = -1;
        material.outlineWidth = 0.15f;
        material.outlineMinWidth = 0.0001f;  // any projected width beats it
        material.outlineColour[0] = 1.0f, material.outlineColour[1] = 0.0f, material.outlineColour[2] = 0.0f;
        SetLightingEnabled(1);
        LookFromFront();
        Draw(model);
        shot();
    });
}

TEST_F(SceneCompare, ATranslucentQuadOverAnOpaqueOneBehindIt) {
    Both("translucent", [&](const std::function<void()>& shot) {
        Model* model = Make(TwoQuads());
        ASSERT_NE(model, nullptr);
        PaintTwoQuads(model);
        ModelMaterial& glass = *model->meshes[1].material;
        SetLightingEnabled(1);
        LookFromFront();
        Draw(model);
        shot();
        // The same fade from the mesh's opacity in place of the parameter.
        glass.blendParam = 255;
        model->meshes[1].values.drawOpacity = 0.5f;
        Draw(model);
        shot();
    });
}

TEST_F(SceneCompare, AShapeDeformedQuad) {
    Both("shape", [&](const std::function<void()>& shot) {
        Model* model = Make(ShapeQuad());
        ASSERT_NE(model, nullptr);
        // The top right corner pulled out and up.
        DressShapeQuad(*scene_, model);
        ASSERT_EQ(UpdateModelShapesOnBackEnd(scene_->modelHandles[0]), 0);
        SetLightingEnabled(1);
        LookFromFront();
        Draw(model);
        shot();
    });
}

}  // namespace
