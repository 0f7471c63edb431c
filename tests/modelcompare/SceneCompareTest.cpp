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

// A unit cube about the origin: four vertices a face with the face's
// normal, two triangles a face wound clockwise seen from outside.
void CubeList(ListSpec& ls) {
    const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    ls.positions.clear(), ls.normals.clear(), ls.indices.clear();
    for (int f = 0; f < 6; ++f) {
        const int axis = n[f][0] != 0 ? 0 : n[f][1] != 0 ? 1 : 2;
        const int u = (axis + 1) % 3, w = (axis + 2) % 3;
        const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
        float p[4][3];
        for (int c = 0; c < 4; ++c) {
            p[c][axis] = 0.5f * n[f][axis];
            p[c][u] = corners[c][0];
            p[c][w] = corners[c][1];
            for (int a = 0; a < 3; ++a) ls.positions.push_back(p[c][a]), ls.normals.push_back(n[f][a]);
        }
        const auto base = uint16_t(4 * f);
        for (int half = 0; half < 2; ++half) {
            int a = 0, b = half == 0 ? 1 : 2, c = half == 0 ? 2 : 3;
            const float e1[3] = {p[b][0] - p[a][0], p[b][1] - p[a][1], p[b][2] - p[a][2]};
            const float e2[3] = {p[c][0] - p[b][0], p[c][1] - p[b][1], p[c][2] - p[b][2]};
            const float cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                    e1[0] * e2[1] - e1[1] * e2[0]};
            if (cross[0] * n[f][0] + cross[1] * n[f][1] + cross[2] * n[f][2] < 0) std::swap(b, c);
            for (int k : {a, b, c}) ls.indices.push_back(uint16_t(base + k));
        }
    }
    ls.vertexCount = 24;
}

// A sphere about the origin, the normals its points' directions, wound
// clockwise seen from outside.
void SphereList(ListSpec& ls, float radius, int rings, int segments) {
    ls.positions.clear(), ls.normals.clear(), ls.indices.clear();
    const double pi = 3.14159265358979323846;
    for (int r = 0; r <= rings; ++r) {
        const double lat = pi * r / rings - pi / 2;
        for (int g = 0; g <= segments; ++g) {
            const double lon = 2 * pi * g / segments;
            const float n[3] = {float(std::cos(lat) * std::cos(lon)), float(std::sin(lat)),
                                float(std::cos(lat) * std::sin(lon))};
            for (int a = 0; a < 3; ++a) ls.positions.push_back(radius * n[a]), ls.normals.push_back(n[a]);
        }
    }
    const auto at = [&](int r, int g) { return r * (segments + 1) + g; };
    for (int r = 0; r < rings; ++r) {
        for (int g = 0; g < segments; ++g) {
            const int quad[2][3] = {{at(r, g), at(r + 1, g), at(r + 1, g + 1)}, {at(r, g), at(r + 1, g + 1), at(r, g + 1)}};
            for (const auto& t : quad) {
                int a = t[0], b = t[1], c = t[2];
                const float* pa = &ls.positions[size_t(3 * a)];
                const float* pb = &ls.positions[size_t(3 * b)];
                const float* pc = &ls.positions[size_t(3 * c)];
                const float e1[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
                const float e2[3] = {pc[0] - pb[0], pc[1] - pb[1], pc[2] - pb[2]};
                const float cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                        e1[0] * e2[1] - e1[1] * e2[0]};
                const float centre[3] = {pa[0] + pb[0] + pc[0], pa[1] + pb[1] + pc[1], pa[2] + pb[2] + pc[2]};
                const float along = cross[0] * centre[0] + cross[1] * centre[1] + cross[2] * centre[2];
                if (along == 0.0f) continue;  // collapsed at a pole
                if (along < 0) std::swap(b, c);
                ls.indices.insert(ls.indices.end(), {uint16_t(a), uint16_t(b), uint16_t(c)});
            }
        }
    }
    ls.vertexCount = (rings + 1) * (segments + 1);
}

// The frame's normal records as the list's own: a loader writes both from
// one source; the scene builder keeps them apart unless told.
void SameNormals(SceneSpec& spec, const ListSpec& ls) {
    spec.normalRecords.clear();
    for (size_t v = 0; 3 * v + 2 < ls.normals.size(); ++v)
        spec.normalRecords.insert(spec.normalRecords.end(),
                                  {ls.normals[3 * v], ls.normals[3 * v + 1], ls.normals[3 * v + 2], 1, 0, 0, 0, 1, 0});
}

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
        for (int m = 0; m < scene_->base->meshCount; ++m) {
            ModelMesh& mesh = model->meshes[m];
            ModelMaterial& material = *mesh.material;
            for (int i = 0; i < 4; ++i) material.diffuse[i] = material.ambient[i] = 1.0f;
            material.blendParam = 255;
            material.sphereTexture = -1;
            material.alphaFunction = 8;
            mesh.values.drawOpacity = 1.0f;
        }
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
    std::unique_ptr<Scene> scene_;
};

TEST_F(SceneCompare, ALitCube) {
    Both("cube", [&](const std::function<void()>& shot) {
        SceneSpec spec;
        spec.meshes[0].vertexCount = 24;
        CubeList(spec.meshes[0].lists[0]);
        SameNormals(spec, spec.meshes[0].lists[0]);
        Model* model = Make(spec);
        ASSERT_NE(model, nullptr);
        ModelMesh& mesh = model->meshes[0];
        mesh.base->cullMode = 1;
        mesh.base->useVertexDiffuseColour = mesh.base->useVertexSpecularColour = 0;
        ModelMaterial& material = *mesh.material;
        const float diffuse[4] = {0.35f, 0.3f, 0.2f, 1.0f}, ambient[4] = {0.2f, 0.25f, 0.3f, 1.0f};
        for (int k = 0; k < 4; ++k)
            material.diffuse[k] = diffuse[k], material.ambient[k] = ambient[k], material.specular[k] = 0.0f,
            material.emissive[k] = 0.0f;
        // Turned and moved so that three faces show.
        Matrix3x4F& world = model->frames[0].localToWorld;
        world = Matrix3x4F{};
        const double yaw = 0.6, pitch = 0.4;
        const double cy = std::cos(yaw), sny = std::sin(yaw), cp = std::cos(pitch), snp = std::sin(pitch);
        const double r[3][3] = {{cy, 0, -sny}, {sny * snp, cp, cy * snp}, {sny * cp, -snp, cy * cp}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) world.m[j][i] = float(r[i][j]);
        world.m[0][3] = 0.2f, world.m[1][3] = -0.1f, world.m[2][3] = 0.0f;
        LookFromFront();
        SetLightingEnabled(1);
        ASSERT_NE(NewDirectionalLight(0.5f, -1.0f, 0.75f), -1);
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

TEST_F(SceneCompare, AFourBoneStripInTwoPoses) {
    Both("strip", [&](const std::function<void()>& shot) {
        SceneSpec spec;
        spec.boneCount = 4;
        spec.meshes[0].vertexCount = 10;
        ListSpec& ls = spec.meshes[0].lists[0];
        ls.type = MODEL_VERTEX_SKIN4;
        ls.vertexCount = 10;
        ls.boneCount = 4;
        ls.boneIndices = {0, 1, 2, 3};
        ls.indices.clear();
        // Five columns of two vertices along x; each inner column blends its
        // two neighbouring bones, the ends follow one.
        const int first[5] = {0, 0, 1, 2, 3}, second[5] = {0, 1, 2, 3, 3};
        const float share[5] = {1.0f, 0.5f, 0.5f, 0.5f, 1.0f};
        for (int col = 0; col < 5; ++col) {
            for (int row = 0; row < 2; ++row) {
                ls.positions.insert(ls.positions.end(), {-1.5f + 0.75f * float(col), row == 0 ? -0.25f : 0.25f, 0.0f});
                ls.normals.insert(ls.normals.end(), {0.0f, 0.0f, -1.0f});
                ls.blendIndices.insert(ls.blendIndices.end(), {uint8_t(first[col]), uint8_t(second[col]), 0, 0});
                ls.blendWeights.insert(ls.blendWeights.end(),
                                       {share[col], share[col] == 1.0f ? 0.0f : 1.0f - share[col], 0, 0});
            }
            if (col < 4) {
                const auto v = uint16_t(2 * col);
                ls.indices.insert(ls.indices.end(), {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 1),
                                                     uint16_t(v + 3), uint16_t(v + 2)});
            }
        }
        Model* model = Make(spec);
        ASSERT_NE(model, nullptr);
        ModelMesh& mesh = model->meshes[0];
        mesh.base->cullMode = 0;
        for (int k = 0; k < 3; ++k) mesh.material->emissive[k] = 0.6f;
        SetLightingEnabled(1);
        LookFromFront();
        for (int pose = 0; pose < 2; ++pose) {
            for (int b = 0; b < 4; ++b) {
                // Pose 1 bends the strip upwards bone by bone.
                const double angle = pose == 0 ? 0.0 : 0.25 * b;
                Matrix3x4F& m = scene_->bones[size_t(b)];
                m = Matrix3x4F{};
                m.m[0][0] = float(std::cos(angle)), m.m[0][1] = float(-std::sin(angle));
                m.m[1][0] = float(std::sin(angle)), m.m[1][1] = float(std::cos(angle));
                m.m[2][2] = 1.0f;
                m.m[1][3] = pose == 0 ? 0.0f : 0.2f * float(b);
            }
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
        SceneSpec spec;
        spec.meshes.assign(2, MeshSpec{});
        // Mesh 0: an opaque quad behind; mesh 1: a translucent quad in
        // front, overlapping it on the right.
        const float left[2] = {-1.0f, -0.5f}, right[2] = {0.5f, 1.0f}, depth[2] = {1.0f, 0.0f};
        for (int m = 0; m < 2; ++m) {
            MeshSpec& ms = spec.meshes[size_t(m)];
            ms.vertexCount = 4;
            ListSpec& ls = ms.lists[0];
            ls.vertexCount = 4;
            ls.positions = {left[m], -0.5f, depth[m], right[m], -0.5f, depth[m],
                            left[m], 0.5f,  depth[m], right[m], 0.5f,  depth[m]};
            ls.normals = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
            ls.indices = {0, 2, 1, 1, 2, 3};
        }
        Model* model = Make(spec);
        ASSERT_NE(model, nullptr);
        for (int m = 0; m < 2; ++m) {
            ModelMesh& mesh = model->meshes[m];
            mesh.base->cullMode = 0;
            mesh.base->useVertexDiffuseColour = mesh.base->useVertexSpecularColour = 0;
            ModelMaterial& material = *mesh.material;
            for (int k = 0; k < 3; ++k) material.diffuse[k] = material.ambient[k] = material.specular[k] = 0.0f;
            material.emissive[0] = m == 0 ? 1.0f : 0.0f;
            material.emissive[1] = m == 0 ? 0.0f : 1.0f;
            material.emissive[2] = 0.0f;
        }
        ModelMaterial& glass = *model->meshes[1].material;
        glass.blendMode = 1;
        glass.blendParam = 128;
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
        SceneSpec spec;
        spec.shapeCount = 1;
        spec.meshes[0].shape = 1;
        spec.meshes[0].vertexCount = 4;
        ListSpec& ls = spec.meshes[0].lists[0];
        ls.vertexCount = 4;
        ls.positions = {-0.8f, -0.6f, 0, 0.4f, -0.6f, 0, -0.8f, 0.4f, 0, 0.4f, 0.4f, 0};
        ls.normals = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
        ls.indices = {0, 2, 1, 1, 2, 3};
        spec.positions = ls.positions;
        Model* model = Make(spec);
        ASSERT_NE(model, nullptr);
        // The top right corner pulled out and up.
        const float delta[3] = {0.6f, 0.5f, 0.0f};
        scene_->AddShapeVertex(0, 3, delta);
        model->frames[0].shapes[0].mode = 1;
        model->frames[0].shapes[0].rate = 1.0f;
        ASSERT_EQ(UpdateModelShapesOnBackEnd(scene_->modelHandles[0]), 0);
        ModelMesh& mesh = model->meshes[0];
        mesh.base->cullMode = 0;
        for (int k = 0; k < 3; ++k) mesh.material->emissive[k] = 0.7f;
        SetLightingEnabled(1);
        LookFromFront();
        Draw(model);
        shot();
    });
}

}  // namespace
