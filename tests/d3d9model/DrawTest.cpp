// The mesh draw on the stand-in device: the fixed-function road from the
// system-memory copy (the road every list takes while the store holds no
// model shaders), the shader road from the device buffers through test
// shaders put into the model tables, and the toon outline.
#include "ModelFixture.h"

#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9ShaderConst.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Platform/ShaderContainer.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using namespace d3d9model;

class Draw : public D3D9Model {
protected:
    void TearDown() override {
        scene_.reset();
        if (seamed_) {
            // The tables' shaders go with the device; the code is the test's.
            D3D9ModelCode = D3D9ModelShaderCode{};
        }
        D3D9Model::TearDown();
    }
    void Make(const SceneSpec& spec) {
        scene_ = std::make_unique<Scene>(spec);
        ASSERT_TRUE(scene_->Make());
        model_ = scene_->ModelOf(0);
        for (int m = 0; m < scene_->base->meshCount; ++m) {
            ModelMesh& mesh = model_->meshes[m];
            ModelMaterial& material = *mesh.material;
            for (int i = 0; i < 4; ++i) material.diffuse[i] = material.ambient[i] = 1.0f;
            material.blendParam = 255;
            material.sphereTexture = -1;
            material.alphaFunction = 8;
            mesh.values.drawOpacity = 1.0f;
        }
        ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene_->baseHandle, 1, 0), 0);
    }
    // Test shaders in every model table entry.
    void SeamShaders() {
        ShaderContainer v;
        v.Stage = ShaderStage::Vertex;
        v.Flavour = 9;
        v.Attributes = {{"POSITION", 0, 0}};
        v.Text = "layout(location = 0) in vec4 aPosition;\n"
                 "void main() { gl_Position = vec4(aPosition.xyz * 0.001, 1.0); }";
        vertexCode_ = WriteShaderContainer(v);
        vertexCode_.resize((vertexCode_.size() + 3) / 4 * 4);
        ShaderContainer p;
        p.Stage = ShaderStage::Pixel;
        p.Flavour = 9;
        p.Text = "void main() { oC0 = vec4(1.0); }";
        pixelCode_ = WriteShaderContainer(p);
        pixelCode_.resize((pixelCode_.size() + 3) / 4 * 4);
        const auto* vc = reinterpret_cast<const DWORD*>(vertexCode_.data());
        const auto* pc = reinterpret_cast<const DWORD*>(pixelCode_.data());
        D3D9ModelShaderCode& k = D3D9ModelCode;
        for (auto& e : k.Vertex) e = vc;
        for (auto& e : k.VertexNoLight) e = vc;
        for (auto& e : k.VertexShadowPass) e = vc;
        for (auto& e : k.VertexShadowPassSkinned) e = vc;
        for (auto& e : k.VertexAlternative) e = vc;
        for (auto& e : k.PixelSpecial) e = pc;
        for (auto& e : k.Pixel) e = pc;
        for (auto& e : k.PixelNoLight) e = pc;
        for (auto& e : k.PixelToon) e = pc;
        for (auto& e : k.PixelToonNoLight) e = pc;
        for (auto& e : k.PixelShadowPass) e = pc;
        k.PixelShadowPassSingle = k.PixelShadowPassOther = pc;
        for (auto& e : k.PixelAlternative) e = pc;
        for (auto& e : k.PixelAlternativeToon) e = pc;
        seamed_ = true;
    }
    static int CountPrefix(const std::string& prefix) { return CountCalls(prefix); }
    static std::vector<float> VertexRegisters(int first, int count) {
        std::vector<float> v(size_t(4 * count));
        std::memcpy(v.data(), D3D9ShaderConstants.Records[0][0].Values + first * 16, v.size() * 4);
        return v;
    }
    std::unique_ptr<Scene> scene_;
    Model* model_ = nullptr;
    std::vector<uint8_t> vertexCode_, pixelCode_;
    bool seamed_ = false;
};

TEST_F(Draw, WithoutModelShadersARigidListDrawsFromSystemMemory) {
    ASSERT_EQ(D3D9ModelCode.Vertex[0], nullptr) << "the store fills no model shader table";
    SceneSpec spec;
    spec.meshes[0].lists[0].outline = {0, 1, 2};
    Make(spec);
    ModelMesh* mesh = &model_->meshes[0];
    const int before = GraphicsDrawCallCount;
    Record(true);
    EXPECT_EQ(DrawModelMeshOnBackEnd(mesh, -1), 0);
    Record(false);
    EXPECT_EQ(GraphicsDrawCallCount, before + 1);
    EXPECT_EQ(CountPrefix("DrawIndexedPrimitiveUP 4 3 1"), 1);
    EXPECT_EQ(CountPrefix("SetFVF 0 0 " + std::to_string(0xD2u | 0xAA0400u)), 1) << "two sets and two for lighting";
    EXPECT_NE(ModelD3D9SystemMemoryVertices(scene_->List(0)), nullptr);
    EXPECT_EQ(D3D9State.VertexShader, nullptr);
    EXPECT_EQ(D3D9State.Stream0, nullptr);
    EXPECT_EQ(CountPrefix("DrawIndexedPrimitiveUP 4 3 1"), 1) << "type 0 draws no outline";

    // A list number that matches no list draws nothing; a fully
    // transparent material draws nothing.
    EXPECT_EQ(DrawModelMeshOnBackEnd(mesh, 5), 0);
    EXPECT_EQ(GraphicsDrawCallCount, before + 1);
    mesh->material->diffuse[3] = 0.0f;
    EXPECT_EQ(DrawModelMeshOnBackEnd(mesh, -1), 0);
    EXPECT_EQ(GraphicsDrawCallCount, before + 1);
}

TEST_F(Draw, AShapedRigidListDrawsDeformedOnTheFixedFunctionRoad) {
    SceneSpec spec;
    spec.shapeCount = 1;
    spec.meshes[0].shape = 1;
    Make(spec);
    const float delta[3] = {1, 2, 3};
    scene_->AddShapeVertex(0, 1, delta);
    model_->frames[0].shapes[0].mode = 1;
    model_->frames[0].shapes[0].rate = 0.5f;
    ASSERT_EQ(UpdateModelShapesOnBackEnd(scene_->modelHandles[0]), 0);
    EXPECT_EQ(DrawModelMeshOnBackEnd(&model_->meshes[0], -1), 0);
    const auto* copy = static_cast<const uint8_t*>(ModelD3D9SystemMemoryVertices(scene_->List(0)));
    ASSERT_NE(copy, nullptr);
    const int stride = ModelD3D9SystemMemoryStride(scene_->List(0));
    for (int v = 0; v < 3; ++v)
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(FloatAt(copy + stride * v, 4 * a), PositionOf(v, a) + (v == 1 ? 0.5f * delta[a] : 0.0f))
                << "vertex " << v << " axis " << a;
}

TEST_F(Draw, TheShaderRoadDrawsFromTheDeviceBuffersWithItsMatrices) {
    SeamShaders();
    SceneSpec spec;
    spec.boneCount = 2;
    spec.meshes.assign(2, MeshSpec{});
    ListSpec& skin = spec.meshes[1].lists[0];
    skin.type = MODEL_VERTEX_SKIN4;
    skin.boneCount = 2;
    skin.boneIndices = {1, 0};
    Make(spec);
    for (int b = 0; b < 2; ++b)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) scene_->bones[size_t(b)].m[r][c] = float(100 * b + 10 * r + c);
    ModelFrame& frame = model_->frames[0];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) frame.localToWorld.m[r][c] = float(1000 + 4 * r + c);

    const int before = GraphicsDrawCallCount;
    Record(true);
    EXPECT_EQ(DrawModelMeshOnBackEnd(&model_->meshes[0], -1), 0);
    Record(false);
    EXPECT_EQ(GraphicsDrawCallCount, before + 1);
    EXPECT_EQ(CountPrefix("DrawIndexedPrimitiveUP"), 0) << "drawn from the device buffers";
    const ModelVertexBuffer* rigid = scene_->List(0).vertexBuffer;
    ASSERT_NE(rigid, nullptr);
    EXPECT_EQ(static_cast<void*>(D3D9State.Stream0), rigid->buffers[1]);
    EXPECT_EQ(D3D9State.Stream0Stride, 96u);
    EXPECT_EQ(static_cast<void*>(D3D9State.IndexBuffer), rigid->buffers[2]);
    EXPECT_NE(D3D9State.VertexShader, nullptr);
    EXPECT_NE(D3D9State.PixelShader, nullptr);
    const int V = D3D9ModelShaderIndex.Vertex;
    EXPECT_EQ(D3D9State.Declaration, ModelVertexDeclarationTable[V / 160 % 2 * 27 + V / 320 % 3 * 9 + 2]);
    std::vector<float> world(frame.localToWorld.m[0], frame.localToWorld.m[0] + 12);
    EXPECT_EQ(VertexRegisters(94, 3), world);

    EXPECT_EQ(DrawModelMeshOnBackEnd(&model_->meshes[1], -1), 0);
    EXPECT_EQ(GraphicsDrawCallCount, before + 2);
    std::vector<float> bones(scene_->bones[1].m[0], scene_->bones[1].m[0] + 12);
    bones.insert(bones.end(), scene_->bones[0].m[0], scene_->bones[0].m[0] + 12);
    EXPECT_EQ(VertexRegisters(94, 6), bones) << "the list's bones in its order";
    EXPECT_EQ(D3D9State.Declaration, ModelVertexDeclarationTable[(V + 320) / 160 % 2 * 27 + (V + 320) / 320 % 3 * 9 + 2]);

    // Buffers still bound when a device loss drops them are unbound first:
    // the device's hold would keep them alive.
    ASSERT_NE(D3D9State.Stream0, nullptr);
    const int live = GetD3D9LiveObjectCount();
    EXPECT_EQ(DropModelVertexBuffers(), 0);
    EXPECT_EQ(D3D9State.Stream0, nullptr);
    EXPECT_EQ(D3D9State.IndexBuffer, nullptr);
    EXPECT_EQ(GetD3D9LiveObjectCount(), live - 4);
}

TEST_F(Draw, FiftyFourBonesFillRegisters94To255) {
    SeamShaders();
    SceneSpec spec;
    spec.boneCount = 54;
    ListSpec& skin = spec.meshes[0].lists[0];
    skin.type = MODEL_VERTEX_SKIN8;
    skin.boneCount = 54;
    for (int j = 0; j < 54; ++j) skin.boneIndices.push_back(53 - j);
    Make(spec);
    for (int b = 0; b < 54; ++b)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) scene_->bones[size_t(b)].m[r][c] = float(b) + 0.01f * float(4 * r + c);
    const int before = GraphicsDrawCallCount;
    EXPECT_EQ(DrawModelMeshOnBackEnd(&model_->meshes[0], -1), 0);
    EXPECT_EQ(GraphicsDrawCallCount, before + 1);
    const std::vector<float> registers = VertexRegisters(94, 162);
    for (int j = 0; j < 54; ++j)
        for (int k = 0; k < 12; ++k)
            ASSERT_EQ(registers[size_t(12 * j + k)], float(53 - j) + 0.01f * float(k)) << "bone " << j;
}

TEST_F(Draw, PackDrawCopiesGoInChunks) {
    SeamShaders();
    SceneSpec spec;
    spec.packDraw = 1;
    spec.meshes[0].lists[0].packCopies = 2;
    Make(spec);
    ModelBase* base = scene_->base;
    base->matricesPerCopy = 1;
    base->firstFrameMatrix = 0;
    std::vector<Matrix3x4F> copies(5);
    for (int c = 0; c < 5; ++c) copies[size_t(c)].m[0][3] = float(c + 1);
    model_->queuedCopyMatrices = copies.data();
    model_->queuedCopyCount = 5;
    const int before = GraphicsDrawCallCount;
    EXPECT_EQ(DrawModelMeshOnBackEnd(&model_->meshes[0], -1), 0);
    EXPECT_EQ(GraphicsDrawCallCount, before + 3) << "5 copies, 2 a draw";
    // The last chunk's one copy in registers 94 to 96.
    EXPECT_EQ(VertexRegisters(94, 3)[3], 5.0f);
    model_->queuedCopyMatrices = nullptr;
    model_->queuedCopyCount = 0;
}

TEST_F(Draw, AToonOutlineOnTheShaderRoadWidenedToItsScreenMinimum) {
    SeamShaders();
    SceneSpec spec;
    spec.meshes[0].materialType = 2;
    spec.meshes[0].lists[0].outline = {2, 1, 0};
    Make(spec);
    ModelMesh* mesh = &model_->meshes[0];
    ModelMaterial& material = *mesh->material;
    material.outlineWidth = 0.5f;
    const auto width42 = [] {
        std::vector<float> v(4);
        std::memcpy(v.data(), D3D9ShaderConstants.Records[0][2].Values + 42 * 16, 16);
        return v;
    };
    // The screen distance the width spans at the frame's origin.
    const Matrix3x4F& world = model_->frames[0].localToWorld;
    const Matrix4x4D& view = GraphicsMatrices.view;
    const double px = world.m[0][3], py = world.m[1][3], pz = world.m[2][3];
    const double d = std::fabs(WorldToScreenPosition(px, py, pz).x -
                               WorldToScreenPosition(px + 0.5 * view.m[0][0], py + 0.5 * view.m[1][0],
                                                     pz + 0.5 * view.m[2][0]).x);
    ASSERT_GT(d, 1e-8);
    struct Case {
        float minimum;
        float expected;
    } cases[] = {{float(d / 2), 0.5f}, {float(d * 4), float(0.5 * (double(float(d * 4)) / d))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minimum);
        material.outlineMinWidth = c.minimum;
        const int before = GraphicsDrawCallCount;
        Record(true);
        EXPECT_EQ(DrawModelMeshOnBackEnd(mesh, -1), 0);
        Record(false);
        EXPECT_EQ(GraphicsDrawCallCount, before + 2) << "the list and its outline from the buffers";
        EXPECT_EQ(CountPrefix("DrawIndexedPrimitiveUP"), 0);
        const std::vector<float> w = width42();
        for (float f : w) EXPECT_FLOAT_EQ(f, c.expected);
        EXPECT_EQ(D3D9State.CullMode, 2);
        EXPECT_EQ(static_cast<void*>(D3D9State.IndexBuffer), scene_->List(0).vertexBuffer->buffers[2]);
    }
}

TEST_F(Draw, AToonOutlineOnTheProcessorRoad) {
    SceneSpec spec;
    spec.meshes[0].materialType = 1;
    spec.meshes[0].lists[0].outline = {2, 1, 0};
    Make(spec);
    ModelMesh* mesh = &model_->meshes[0];
    ModelMaterial& material = *mesh->material;
    material.outlineWidth = 0.5f;
    material.outlineMinWidth = 0.0001f;  // any projected width beats it
    material.outlineColour[0] = 1.0f, material.outlineColour[1] = 0.5f, material.outlineColour[2] = 0.0f;
    material.diffuseGradation = material.specularGradation = -1;
    SetLightingEnabled(1);
    const int before = GraphicsDrawCallCount;
    Record(true);
    EXPECT_EQ(DrawModelMeshOnBackEnd(mesh, -1), 0);
    Record(false);
    EXPECT_EQ(GraphicsDrawCallCount, before + 2) << "the list and its outline";
    EXPECT_EQ(CountPrefix("SetFVF 0 0 66"), 1) << "position and colour";
    EXPECT_EQ(CountPrefix("DrawIndexedPrimitiveUP 4 3 1"), 2);
    const auto* out = static_cast<const uint8_t*>(ModelD3D9OutlineVertices(scene_->List(0)));
    ASSERT_NE(out, nullptr);
    const auto* copy = static_cast<const uint8_t*>(ModelD3D9SystemMemoryVertices(scene_->List(0)));
    const int stride = ModelD3D9SystemMemoryStride(scene_->List(0));
    for (int v = 0; v < 3; ++v)
        for (int a = 0; a < 3; ++a)
            EXPECT_FLOAT_EQ(FloatAt(out + 16 * v, 4 * a),
                            FloatAt(copy + stride * v, 4 * a) + FloatAt(copy + stride * v, 12 + 4 * a) * 0.5f);
    uint32_t colour;
    std::memcpy(&colour, out + 12, 4);
    EXPECT_EQ(colour, 0xFFFF7F00u);
    EXPECT_EQ(D3D9State.CullMode, 2);
    EXPECT_EQ(D3D9State.Lighting, 1) << "the core's lighting again after the outline";
    // Outline off, or no width at all: no outline draw.
    model_->outlineOff = 1;
    EXPECT_EQ(DrawModelMeshOnBackEnd(mesh, -1), 0);
    EXPECT_EQ(GraphicsDrawCallCount, before + 3);
    model_->outlineOff = 0;
    material.outlineWidth = material.outlineMinWidth = 0.0f;
    EXPECT_EQ(DrawModelMeshOnBackEnd(mesh, -1), 0);
    EXPECT_EQ(GraphicsDrawCallCount, before + 4);
    // Outline only: the ordinary pass is skipped.
    material.outlineWidth = 0.5f;
    model_->outlineOnly = 1;
    EXPECT_EQ(DrawModelMeshOnBackEnd(mesh, -1), 0);
    EXPECT_EQ(GraphicsDrawCallCount, before + 5);
    model_->outlineOnly = 0;
}

}  // namespace
