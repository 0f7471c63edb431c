// The mesh draw on the stand-in device: the fixed-function road from the
// system-memory copy (the road every list takes while the store holds no
// model shaders), the shader road from the device buffers through test
// shaders put into the model tables, and the toon outline.
#include "ModelFixture.h"

#include "GouraudReference.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsShader.h"

#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9ShaderConst.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxModelD3D9Toon.h"
#include "Source/Platform/ShaderContainer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

using namespace d3d9model;

// Holds one scene for a test. The usual order is SeamShaders when the shader road is wanted, then
// Make, then changes to the model, the draw, and checks against the library's counters, its state
// record or the screen. Tests that leave SeamShaders out take the system-memory road.
class Draw : public D3D9Model {
protected:
    // The scene goes first, while the base fixture still has its device up. The model tables are
    // emptied when a test filled them, because their pointers lead into vectors that die with this
    // fixture, and other tests assert that the tables are null.
    void TearDown() override {
        scene_.reset();
        if (seamed_) {
            // The tables' shaders go with the device; the code is the test's.
            D3D9ModelCode = D3D9ModelShaderCode{};
        }
        D3D9Model::TearDown();
    }
    // Builds the scene, gives its meshes loader materials and then sets up the device buffers of
    // the base. It returns void because the ASSERT macros need that; a failure ends Make itself,
    // and the test body goes on.
    void Make(const SceneSpec& spec) {
        scene_ = std::make_unique<Scene>(spec);
        ASSERT_TRUE(scene_->Make());
        // A borrowed pointer into the scene, so it dangles as soon as scene_ is reset.
        model_ = scene_->ModelOf(0);
        LoaderMaterials(model_, scene_->base->meshCount);
        ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene_->baseHandle, 1, 0), 0);
    }
    // Test shaders in every model table entry.
    void SeamShaders() {
        // The tests that use the shader road call this before Make, so the tables are already
        // filled when the scene and its buffers are set up. The vertex shader reads the position
        // and no constants, so the tests look at the recorded registers instead of the pixels.
        ShaderContainer v;
        v.Stage = ShaderStage::Vertex;
        v.Flavour = 9;
        v.Attributes = {{"POSITION", 0, 0}};
        v.Text = "layout(location = 0) in vec4 aPosition;\n"
                 "void main() { gl_Position = vec4(aPosition.xyz * 0.001, 1.0); }";
        vertexCode_ = WriteShaderContainer(v);
        // Rounds the size up to whole 32-bit words, since the tables hold DWORD pointers: 101
        // bytes become (101 + 3) / 4 * 4 = 104, with zeros in the added bytes.
        vertexCode_.resize((vertexCode_.size() + 3) / 4 * 4);
        ShaderContainer p;
        p.Stage = ShaderStage::Pixel;
        p.Flavour = 9;
        p.Text = "void main() { oC0 = vec4(1.0); }";
        pixelCode_ = WriteShaderContainer(p);
        pixelCode_.resize((pixelCode_.size() + 3) / 4 * 4);
        // Taken after both resizes, because a resize may move a vector's storage and leave an
        // earlier pointer dangling.
        const auto* vc = reinterpret_cast<const DWORD*>(vertexCode_.data());
        const auto* pc = reinterpret_cast<const DWORD*>(pixelCode_.data());
        // One vertex and one pixel shader serve the whole set of tables, so whichever index a draw
        // works out from light, fog or material, it finds code there.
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
        // Tells TearDown to empty the tables again.
        seamed_ = true;
    }
    static int CountPrefix(const std::string& prefix) { return CountCalls(prefix); }
    // Copies count registers, starting at first, out of the library's record of vertex constants.
    // A register is four floats or 16 bytes, so VertexRegisters(94, 3) copies 48 bytes from offset
    // 1504 and returns 12 floats, one 3x4 matrix.
    static std::vector<float> VertexRegisters(int first, int count) {
        std::vector<float> v(size_t(4 * count));
        std::memcpy(v.data(), D3D9ShaderConstants.Records[0][0].Values + first * 16, v.size() * 4);
        return v;
    }
    std::unique_ptr<Scene> scene_;
    Model* model_ = nullptr;
    // The model tables point into these two vectors, so they must stay unchanged from SeamShaders
    // until TearDown has emptied the tables.
    std::vector<uint8_t> vertexCode_, pixelCode_;
    bool seamed_ = false;
};

// The list has an outline, but the material keeps its default type, so a single draw is expected.
// With the tables empty that draw must hand the vertices over from system memory.
TEST_F(Draw, WithoutModelShadersARigidListDrawsFromSystemMemory) {
    ASSERT_EQ(D3D9ModelCode.Vertex[0], nullptr) << "the store fills no model shader table";
    SceneSpec spec;
    spec.meshes[0].lists[0].outline = {0, 1, 2};
    Make(spec);
    ModelMesh* mesh = &model_->meshes[0];
    // The counter runs on across draws, so the tests compare it with its value before the draw and
    // not with a fixed number.
    const int before = GraphicsDrawCallCount;
    Record(true);
    EXPECT_EQ(DrawModelMeshOnBackEnd(mesh, -1), 0);
    Record(false);
    EXPECT_EQ(GraphicsDrawCallCount, before + 1);
    // Primitive type 4 is Direct3D's triangle list; the one triangle has three vertices.
    EXPECT_EQ(CountPrefix("DrawIndexedPrimitiveUP 4 3 1"), 1);
    // In Direct3D's vertex format bits 0xD2 is position, normal, diffuse and specular, 0x400 is
    // four texture coordinate sets and 0xAA0000 makes each of the four sets four floats wide.
    EXPECT_EQ(CountPrefix("SetFVF 0 0 " + std::to_string(0xD2u | 0xAA0400u)), 1) << "two sets and two for lighting";
    EXPECT_NE(ModelD3D9SystemMemoryVertices(scene_->List(0)), nullptr);
    // Without a model shader the vertex shader must be unset, or the fixed-function pipeline would
    // not run. A draw from user memory also leaves Direct3D's stream 0 unset, and the library's
    // record has to agree with that.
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

// Checks the vertices the draw leaves in the system-memory copy, so the shape must have been
// applied to that copy and not just worked out somewhere else.
TEST_F(Draw, AShapedRigidListDrawsDeformedOnTheFixedFunctionRoad) {
    SceneSpec spec;
    spec.shapeCount = 1;
    spec.meshes[0].shape = 1;
    Make(spec);
    const float delta[3] = {1, 2, 3};
    scene_->AddShapeVertex(0, 1, delta);
    model_->frames[0].shapes[0].mode = 1;
    model_->frames[0].shapes[0].rate = 0.5f;
    // The rates set above take effect through this update, which therefore has to come before the
    // draw.
    ASSERT_EQ(UpdateModelShapesOnBackEnd(scene_->modelHandles[0]), 0);
    EXPECT_EQ(DrawModelMeshOnBackEnd(&model_->meshes[0], -1), 0);
    const auto* copy = static_cast<const uint8_t*>(ModelD3D9SystemMemoryVertices(scene_->List(0)));
    ASSERT_NE(copy, nullptr);
    const int stride = ModelD3D9SystemMemoryStride(scene_->List(0));
    // Vertex 1 moves by half of (1, 2, 3), that is (0.5, 1, 1.5). Vertices 0 and 2 have no shape
    // entry and must keep their positions exactly. The position lies at the start of a vertex, so
    // axis a is at byte 4 * a.
    for (int v = 0; v < 3; ++v)
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(FloatAt(copy + stride * v, 4 * a), PositionOf(v, a) + (v == 1 ? 0.5f * delta[a] : 0.0f))
                << "vertex " << v << " axis " << a;
}

// Draws a rigid mesh and then a four-bone mesh, and reads the matrices back from the vertex
// registers. Both kinds put theirs at register 94: the frame's matrix for the rigid list, the
// bones for the skinned one.
TEST_F(Draw, TheShaderRoadDrawsFromTheDeviceBuffersWithItsMatrices) {
    SeamShaders();
    SceneSpec spec;
    spec.boneCount = 2;
    spec.meshes.assign(2, MeshSpec{});
    ListSpec& skin = spec.meshes[1].lists[0];
    skin.type = MODEL_VERTEX_SKIN4;
    skin.boneCount = 2;
    // The bone list is the reverse of the frame's order, so registers filled in frame order
    // instead of list order would show.
    skin.boneIndices = {1, 0};
    Make(spec);
    // Gives each element its own value: bone 1, row 2, column 3 holds 123. A swapped bone, row or
    // column then shows in the registers.
    for (int b = 0; b < 2; ++b)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) scene_->bones[size_t(b)].m[r][c] = float(100 * b + 10 * r + c);
    // The frame's values run from 1000 to 1011, apart from those of the bones, so a bone matrix
    // sent for the rigid list could not pass.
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
    // On this road the rigid list reads its vertices from buffers[1] and its indices from
    // buffers[2].
    EXPECT_EQ(static_cast<void*>(D3D9State.Stream0), rigid->buffers[1]);
    EXPECT_EQ(D3D9State.Stream0Stride, 96u);
    EXPECT_EQ(static_cast<void*>(D3D9State.IndexBuffer), rigid->buffers[2]);
    EXPECT_NE(D3D9State.VertexShader, nullptr);
    EXPECT_NE(D3D9State.PixelShader, nullptr);
    // The index the rigid draw worked out, copied before the second draw changes it. The check
    // after that draw derives the skinned index from it.
    const int V = D3D9ModelShaderIndex.Vertex;
    // The table index is built from two parts of the shader index. With V = 160 it is 1 * 27 + 0 *
    // 9 + 2 = 29, with V = 320 it is 0 * 27 + 1 * 9 + 2 = 11.
    EXPECT_EQ(D3D9State.Declaration, ModelVertexDeclarationTable[V / 160 % 2 * 27 + V / 320 % 3 * 9 + 2]);
    // The 3x4 matrix is read as 12 floats in a row, which fill three registers, one for each
    // matrix row.
    std::vector<float> world(frame.localToWorld.m[0], frame.localToWorld.m[0] + 12);
    EXPECT_EQ(VertexRegisters(94, 3), world);

    EXPECT_EQ(DrawModelMeshOnBackEnd(&model_->meshes[1], -1), 0);
    EXPECT_EQ(GraphicsDrawCallCount, before + 2);
    // Two bones of three registers each, so registers 94 to 99 hold bone 1 and then bone 0, as in
    // the list's {1, 0}.
    std::vector<float> bones(scene_->bones[1].m[0], scene_->bones[1].m[0] + 12);
    bones.insert(bones.end(), scene_->bones[0].m[0], scene_->bones[0].m[0] + 12);
    EXPECT_EQ(VertexRegisters(94, 6), bones) << "the list's bones in its order";
    // The four-bone list's shader index is 320 above the rigid one. That leaves V / 160 % 2 as it
    // was and moves V / 320 % 3 one step on, so for V = 0 the entry goes from 2 to 11.
    EXPECT_EQ(D3D9State.Declaration, ModelVertexDeclarationTable[(V + 320) / 160 % 2 * 27 + (V + 320) / 320 % 3 * 9 + 2]);

    // Buffers still bound when a device loss drops them are unbound first:
    // the device's hold would keep them alive.
    ASSERT_NE(D3D9State.Stream0, nullptr);
    // Counted while the buffers of the last draw are still bound. A buffer that stayed bound would
    // keep a reference and the count would fall by fewer than the four objects expected for the
    // two lists.
    const int live = GetD3D9LiveObjectCount();
    EXPECT_EQ(DropModelVertexBuffers(), 0);
    EXPECT_EQ(D3D9State.Stream0, nullptr);
    EXPECT_EQ(D3D9State.IndexBuffer, nullptr);
    EXPECT_EQ(GetD3D9LiveObjectCount(), live - 4);
}

// The largest bone list that fits: 54 bones of three registers are 162, and 94 + 162 - 1 = 255,
// the last of 256 vertex registers. The whole range is read back and compared.
TEST_F(Draw, FiftyFourBonesFillRegisters94To255) {
    SeamShaders();
    SceneSpec spec;
    spec.boneCount = 54;
    ListSpec& skin = spec.meshes[0].lists[0];
    skin.type = MODEL_VERTEX_SKIN8;
    skin.boneCount = 54;
    // Entry j selects bone 53 - j, so a copy in frame order would differ from the first register
    // on.
    for (int j = 0; j < 54; ++j) skin.boneIndices.push_back(53 - j);
    Make(spec);
    // The whole part names the bone and the fraction the element: entry 0 holds bone 53, and its
    // element 5 is 53.05. The check uses the same float arithmetic, which is why it can ask for
    // exact equality.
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

// Five queued copies with room for two in a draw must go out as 2, 2 and 1. The registers
// afterwards hold what the last of the three draws sent.
TEST_F(Draw, PackDrawCopiesGoInChunks) {
    SeamShaders();
    SceneSpec spec;
    spec.packDraw = 1;
    spec.meshes[0].lists[0].packCopies = 2;
    Make(spec);
    ModelBase* base = scene_->base;
    // One matrix per copy, starting at the first of the copy's matrices for this frame, so copy c
    // reads copies[c].
    base->matricesPerCopy = 1;
    base->firstFrameMatrix = 0;
    std::vector<Matrix3x4F> copies(5);
    // Copy c is moved by c + 1 along x, so the fourth float of its first register names it. The
    // last chunk starts at copy 4 and must show 5; a chunk starting at copy 2 would show 3.
    for (int c = 0; c < 5; ++c) copies[size_t(c)].m[0][3] = float(c + 1);
    // The model borrows this storage. The vector dies at the end of the test body, before TearDown
    // destroys the scene, so the pointer and the count are cleared at the end.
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

// The width the shader gets is the material's width, enlarged when it would span less than
// outlineMinWidth on the screen. The test works out the span itself and tries a minimum below it
// and one above it.
TEST_F(Draw, AToonOutlineOnTheShaderRoadWidenedToItsScreenMinimum) {
    SeamShaders();
    SceneSpec spec;
    spec.meshes[0].materialType = 2;
    spec.meshes[0].lists[0].outline = {2, 1, 0};
    Make(spec);
    ModelMesh* mesh = &model_->meshes[0];
    ModelMaterial& material = *mesh->material;
    material.outlineWidth = 0.5f;
    // Reads register 42 of the record in which the outline's width is kept. The draw is expected
    // to put the same width in all four floats.
    const auto width42 = [] {
        std::vector<float> v(4);
        std::memcpy(v.data(), D3D9ShaderConstants.Records[0][2].Values + 42 * 16, 16);
        return v;
    };
    // The screen distance the width spans at the frame's origin.
    const Matrix3x4F& world = model_->frames[0].localToWorld;
    const Matrix4x4D& view = GraphicsMatrices.view;
    const double px = world.m[0][3], py = world.m[1][3], pz = world.m[2][3];
    // Projects the frame's origin and a point 0.5, the outline width, away along the view matrix's
    // first column, which is the camera's x axis in world space. The difference in screen x is the
    // width's span.
    const double d = std::fabs(WorldToScreenPosition(px, py, pz).x -
                               WorldToScreenPosition(px + 0.5 * view.m[0][0], py + 0.5 * view.m[1][0],
                                                     pz + 0.5 * view.m[2][0]).x);
    // The second case divides by this distance, and a span below that limit is a separate case,
    // covered in a test of its own.
    ASSERT_GT(d, 1e-8);
    // With a minimum of d / 2 the width already spans enough and stays 0.5. With 4 * d it grows by
    // minimum / d = 4 to about 2.0. The expected value goes through the same rounding to float as
    // the minimum.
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
        // The outline is drawn after the list, and the list's index buffer is still the one bound,
        // so both sets of triangles come from it.
        EXPECT_EQ(static_cast<void*>(D3D9State.IndexBuffer), scene_->List(0).vertexBuffer->buffers[2]);
    }
}

// The same outline without model shaders: the processor pushes the vertices out along their
// normals into a buffer of its own and draws that from system memory. The rest of the test checks
// that the outline leaves no lighting or material behind, and then the switches that suppress a
// pass.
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
    // One of the two is the list itself and the other its outline, both a single triangle.
    EXPECT_EQ(CountPrefix("DrawIndexedPrimitiveUP 4 3 1"), 2);
    const auto* out = static_cast<const uint8_t*>(ModelD3D9OutlineVertices(scene_->List(0)));
    ASSERT_NE(out, nullptr);
    const auto* copy = static_cast<const uint8_t*>(ModelD3D9SystemMemoryVertices(scene_->List(0)));
    const int stride = ModelD3D9SystemMemoryStride(scene_->List(0));
    // An outline vertex is 16 bytes, a position and a colour. Its position is the copy's position
    // plus the normal, found at byte 12 of the copy, times the width 0.5.
    for (int v = 0; v < 3; ++v)
        for (int a = 0; a < 3; ++a)
            EXPECT_FLOAT_EQ(FloatAt(out + 16 * v, 4 * a),
                            FloatAt(copy + stride * v, 4 * a) + FloatAt(copy + stride * v, 12 + 4 * a) * 0.5f);
    // The outline colour (1, 0.5, 0) packed with full alpha: 0.5 * 255 = 127.5 is cut off to 127,
    // hence 0x7F and not 0x80.
    uint32_t colour;
    std::memcpy(&colour, out + 12, 4);
    EXPECT_EQ(colour, 0xFFFF7F00u);
    EXPECT_EQ(D3D9State.CullMode, 2);
    EXPECT_EQ(D3D9State.Lighting, 1) << "the core's lighting again after the outline";
    // The outline's colour was the device's material: the core's next lit
    // draw sends the core's own again.
    EXPECT_FLOAT_EQ(D3D9State.Material.Diffuse.g, 0.5f) << "the outline's colour";
    // Changed in the core's state and not on the device, so the value reaches the device only if
    // the next lighting preparation sends the material again, whatever the outline left there.
    GraphicsDrawState.materialDiffuse[1] = 0.875f;
    G_D3D9_PrepareDrawIfNeeded(D3D9PREP_LIGHTING);
    EXPECT_FLOAT_EQ(D3D9State.Material.Diffuse.g, 0.875f);
    // Outline off, or no width at all: no outline draw.
    model_->outlineOff = 1;
    // The width is still 0.5 here, so it is the switch that takes the outline away and leaves a
    // single draw.
    EXPECT_EQ(DrawModelMeshOnBackEnd(mesh, -1), 0);
    EXPECT_EQ(GraphicsDrawCallCount, before + 3);
    model_->outlineOff = 0;
    // Both have to be zero. A width above zero with a minimum of zero still gets an outline,
    // because a default minimum applies.
    material.outlineWidth = material.outlineMinWidth = 0.0f;
    EXPECT_EQ(DrawModelMeshOnBackEnd(mesh, -1), 0);
    EXPECT_EQ(GraphicsDrawCallCount, before + 4);
    // Outline only: the ordinary pass is skipped.
    material.outlineWidth = 0.5f;
    model_->outlineOnly = 1;
    // One more draw again, this time the outline's, as the width is back and the list's own pass
    // is skipped.
    EXPECT_EQ(DrawModelMeshOnBackEnd(mesh, -1), 0);
    EXPECT_EQ(GraphicsDrawCallCount, before + 5);
    model_->outlineOnly = 0;
}

// Bone matrices for the processor tests: a move and a scaled move.
void SetTwoBones(std::vector<Matrix3x4F>& bones) {
    bones[0] = Matrix3x4F{};
    bones[1] = Matrix3x4F{};
    for (int r = 0; r < 3; ++r) bones[0].m[r][r] = 1.0f, bones[1].m[r][r] = 2.0f;
    bones[0].m[0][3] = 10.0f;
    bones[1].m[1][3] = 5.0f;
}

// One coordinate of a point under a 3x4 matrix, with the move in the fourth column. It suits
// positions; a normal would have to leave that column out.
float Apply(const Matrix3x4F& m, const float p[3], int row) {
    return m.m[row][0] * p[0] + m.m[row][1] * p[1] + m.m[row][2] * p[2] + m.m[row][3];
}

// Skins three vertices with each of the three skinned vertex types and compares the positions in
// the system-memory copy with sums worked out here from the same bones.
TEST_F(Draw, SkinnedListsAreSkinnedOnTheProcessorAndDrawn) {
    ASSERT_EQ(D3D9ModelCode.Vertex[0], nullptr);
    // (entry, weight) pairs of the three vertices; entry 7 (four- and
    // eight-bone) and 9 (free bone) select nothing and count like weight 0.
    // Vertex 0's first weight is exactly 1: its second pair is ignored.
    struct Pair {
        int entry;
        float weight;
    };
    // An entry of -1 marks a number outside the tables. Vertex 2 thus keeps bone entry 1 with
    // weight 0.5 and nothing more: the weights are not scaled back to a sum of 1, and the position
    // comes out at half its size.
    const std::vector<std::vector<Pair>> pairs = {{{0, 1.0f}, {1, 0.7f}}, {{0, 0.25f}, {1, 0.75f}}, {{-1, 0.5f}, {1, 0.5f}}};
    for (int type : {MODEL_VERTEX_SKIN4, MODEL_VERTEX_SKIN8, MODEL_VERTEX_SKIN_FREE}) {
        SCOPED_TRACE(type);
        SceneSpec spec;
        spec.boneCount = 2;
        ListSpec& ls = spec.meshes[0].lists[0];
        ls.type = type;
        ls.boneCount = 2;
        ls.boneIndices = {1, 0};
        ls.maxWeights = 2;
        // The index and weight arrays have a fixed number of slots per vertex, eight or four by
        // type. Slots beyond a vertex's pairs are filled with entry 0 at weight 0, which adds
        // nothing.
        const int width = type == MODEL_VERTEX_SKIN8 ? 8 : 4;
        const int outside = type == MODEL_VERTEX_SKIN_FREE ? 9 : 7;
        for (const auto& vertex : pairs) {
            std::vector<std::pair<int32_t, float>> free;
            for (int k = 0; k < width; ++k) {
                const bool used = size_t(k) < vertex.size();
                const int entry = used ? (vertex[size_t(k)].entry < 0 ? outside : vertex[size_t(k)].entry) : 0;
                ls.blendIndices.push_back(uint8_t(entry));
                ls.blendWeights.push_back(used ? vertex[size_t(k)].weight : 0.0f);
                // The free-bone form lists just the pairs in use, so it gets no padding.
                if (used) free.push_back({entry, vertex[size_t(k)].weight});
            }
            ls.freePairs.push_back(free);
        }
        Make(spec);
        SetTwoBones(scene_->bones);
        // Cleared so that the check after the draw shows this draw set it, not an earlier one.
        ModelD3D9IdentityWorldSet = 0;
        const int before = GraphicsDrawCallCount;
        Record(true);
        EXPECT_EQ(DrawModelMeshOnBackEnd(&model_->meshes[0], -1), 0);
        Record(false);
        EXPECT_EQ(GraphicsDrawCallCount, before + 1);
        EXPECT_EQ(CountPrefix("DrawIndexedPrimitiveUP 4 3 1"), 1);
        EXPECT_EQ(CountPrefix("SetFVF 0 0 " + std::to_string(0xD2u | 0xAA0400u)), 1);
        // The bones already take the vertices to world space, as the expected values below show.
        // With the frame's matrix set as well, the positions would be transformed twice.
        EXPECT_EQ(ModelD3D9IdentityWorldSet, 1) << "drawn with the identity world";
        const auto* copy = static_cast<const uint8_t*>(ModelD3D9SystemMemoryVertices(scene_->List(0)));
        ASSERT_NE(copy, nullptr);
        const int stride = ModelD3D9SystemMemoryStride(scene_->List(0));
        for (int v = 0; v < 3; ++v) {
            const float p[3] = {ListPositionOf(v, 0), ListPositionOf(v, 1), ListPositionOf(v, 2)};
            float expected[3] = {0, 0, 0};
            for (const Pair& pr : pairs[size_t(v)]) {
                if (pr.entry < 0) continue;
                // Four- and eight-bone numbers go through the list's bone
                // list; free-bone numbers select the frame's table.
                const int bone = type == MODEL_VERTEX_SKIN_FREE ? pr.entry : ls.boneIndices[size_t(pr.entry)];
                for (int a = 0; a < 3; ++a) expected[a] += pr.weight * Apply(scene_->bones[size_t(bone)], p, a);
                // A weight of exactly 1 ends the sum, so vertex 0 must ignore its second pair of
                // 0.7; adding it would overshoot far beyond the tolerance.
                if (pr.weight == 1.0f) break;
            }
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(FloatAt(copy + stride * v, 4 * a), expected[a], 1e-4f) << "vertex " << v << " axis " << a;
        }
        // Destroys this scene before the next round. Without it, the assignment in Make would
        // build the new scene while the old one still exists.
        scene_.reset();
    }
}

// A skinned list whose frame has no bone table is passed over, and the draw still returns 0.
TEST_F(Draw, AListWithoutItsBoneTableIsNotDrawnOnTheProcessor) {
    SceneSpec spec;
    spec.boneCount = 1;
    ListSpec& ls = spec.meshes[0].lists[0];
    ls.type = MODEL_VERTEX_SKIN4;
    ls.boneCount = 1;
    ls.boneIndices = {0};
    Make(spec);
    ModelFrame& frame = model_->frames[0];
    const Matrix3x4F** table = frame.boneMatrices;
    frame.boneMatrices = nullptr;
    const int before = GraphicsDrawCallCount;
    EXPECT_EQ(DrawModelMeshOnBackEnd(&model_->meshes[0], -1), 0);
    EXPECT_EQ(GraphicsDrawCallCount, before);
    // With the table back the same call draws, which shows that the missing table alone stopped
    // it. The scene also gets its frame back as it was made.
    frame.boneMatrices = table;
    EXPECT_EQ(DrawModelMeshOnBackEnd(&model_->meshes[0], -1), 0);
    EXPECT_EQ(GraphicsDrawCallCount, before + 1);
}

// Runs material types 0, 1 and 2 over rigid and four-bone lists. The colour bytes are marked
// between two draws, so the test can tell whether the second draw lit the copy again and whether
// it did so with the right matrix.
TEST_F(Draw, ToonListsAreLitOnTheProcessorOthersKeepTheirColours) {
    SetLightingEnabled(1);
    for (int type : {0, 1, 2}) {
        for (int vertexType : {MODEL_VERTEX_RIGID, MODEL_VERTEX_SKIN4}) {
            // Puts the material type and the vertex type into one number, so a failure names the
            // combination.
            SCOPED_TRACE(type * 10 + vertexType);
            SceneSpec spec;
            spec.boneCount = 1;
            spec.meshes[0].materialType = type;
            ListSpec& ls = spec.meshes[0].lists[0];
            ls.type = vertexType;
            if (vertexType != MODEL_VERTEX_RIGID) {
                ls.boneCount = 1;
                ls.boneIndices = {0};
                // Four weights for each of the three vertices, with the full weight on the first,
                // so a vertex follows bone 0 alone.
                ls.blendWeights = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
            }
            Make(spec);
            // The bone takes the frame's matrix before the next statement stretches x, so the
            // skinned list keeps the unstretched one. The rigid list gets normals that are no
            // longer of unit length, which the lighting must scale back.
            scene_->bones[0] = model_->frames[0].localToWorld;
            model_->frames[0].localToWorld.m[0][0] = 2.0f;  // rigid lists renormalise
            ModelMaterial& material = *model_->meshes[0].material;
            material.diffuseGradation = material.specularGradation = -1;
            // The first draw makes and fills the system-memory copy, which the marks below are
            // then written into.
            ASSERT_EQ(DrawModelMeshOnBackEnd(&model_->meshes[0], -1), 0);
            ModelTriangleListBase& list = scene_->List(0);
            auto* copy = static_cast<uint8_t*>(ModelD3D9SystemMemoryVertices(list));
            ASSERT_NE(copy, nullptr);
            const int stride = ModelD3D9SystemMemoryStride(list);
            // Marks where the lighting writes, then draws again.
            for (int v = 0; v < 3; ++v) std::memset(copy + stride * v + 24, 0x5A, 8), std::memset(copy + stride * v + 48, 0x5A, 8);
            // A snapshot with the marks in place. For type 0 the second draw must leave the copy
            // equal to it; for the toon types it is lit separately and then compared.
            std::vector<uint8_t> lit(copy, copy + stride * 3);
            ASSERT_EQ(DrawModelMeshOnBackEnd(&model_->meshes[0], -1), 0);
            if (type == 0) {
                EXPECT_EQ(std::vector<uint8_t>(copy, copy + stride * 3), lit) << "type 0 is not lit on the processor";
                scene_.reset();
                continue;
            }
            // The same routine on the marked copy, with the frame's matrix
            // for rigid lists.
            Matrix4x4F world;
            ConvertMatrix3x4FToMatrix4x4F(&world, &model_->frames[0].localToWorld);
            // Rigid vertices are still in the frame's space and need its matrix and renormalised
            // normals. Skinned ones are already in world space, so they are lit with no matrix.
            if (vertexType == MODEL_VERTEX_RIGID)
                MV1_D3D9_LightToonTriangleList(model_->meshes[0], list, lit.data(), stride, 1, &world);
            else
                MV1_D3D9_LightToonTriangleList(model_->meshes[0], list, lit.data(), stride, 0, nullptr);
            EXPECT_EQ(std::vector<uint8_t>(copy, copy + stride * 3), lit);
            // Equality alone would also hold if neither run had written anything. The mark at byte
            // 24, the diffuse colour, must therefore be gone.
            uint32_t marked;
            std::memset(&marked, 0x5A, 4);
            EXPECT_NE(std::memcmp(copy + 24, &marked, 4), 0) << "the diffuse colour is the lighting's";
            scene_.reset();
        }
    }
}

// The outline must start from the skinned positions and normals, not from the list's own ones.
TEST_F(Draw, TheOutlineOfASkinnedListFollowsTheSkinnedCopy) {
    SceneSpec spec;
    spec.boneCount = 2;
    spec.meshes[0].materialType = 1;
    ListSpec& ls = spec.meshes[0].lists[0];
    ls.type = MODEL_VERTEX_SKIN_FREE;
    ls.boneCount = 1;
    ls.maxWeights = 1;
    // Each vertex follows number 1 with full weight. Free-bone numbers select from the frame's
    // table, so this is the second bone although the list's boneCount is 1.
    ls.freePairs.assign(3, {{1, 1.0f}});
    ls.outline = {2, 1, 0};
    Make(spec);
    SetTwoBones(scene_->bones);
    ModelMaterial& material = *model_->meshes[0].material;
    material.outlineWidth = 0.25f;
    material.outlineMinWidth = 0.0001f;
    material.diffuseGradation = material.specularGradation = -1;
    const int before = GraphicsDrawCallCount;
    EXPECT_EQ(DrawModelMeshOnBackEnd(&model_->meshes[0], -1), 0);
    EXPECT_EQ(GraphicsDrawCallCount, before + 2);
    const auto* out = static_cast<const uint8_t*>(ModelD3D9OutlineVertices(scene_->List(0)));
    ASSERT_NE(out, nullptr);
    for (int v = 0; v < 3; ++v) {
        const float p[3] = {ListPositionOf(v, 0), ListPositionOf(v, 1), ListPositionOf(v, 2)};
        // Normal (0, 1, 0) through the bone's scale 2, x the width.
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(FloatAt(out + 16 * v, 4 * a), Apply(scene_->bones[1], p, a) + (a == 1 ? 0.5f : 0.0f), 1e-4f);
    }
}

// The edge cases of the widening: the default minimum, a span too small to divide by, and no width
// at all. After them comes a list number that matches nothing.
TEST_F(Draw, TheOutlineScreenMinimumOfZeroAndAVanishingDistance) {
    SeamShaders();
    SceneSpec spec;
    spec.meshes[0].materialType = 1;
    spec.meshes[0].lists[0].outline = {2, 1, 0};
    Make(spec);
    ModelMesh* mesh = &model_->meshes[0];
    ModelMaterial& material = *mesh->material;
    const Matrix3x4F& world = model_->frames[0].localToWorld;
    const Matrix4x4D& view = GraphicsMatrices.view;
    const double px = world.m[0][3], py = world.m[1][3], pz = world.m[2][3];
    // The screen distance a width spans at the frame's origin, measured along the camera's x axis
    // as the draw measures it.
    const auto distance = [&](double w) {
        return std::fabs(WorldToScreenPosition(px, py, pz).x -
                         WorldToScreenPosition(px + w * view.m[0][0], py + w * view.m[1][0], pz + w * view.m[2][0]).x);
    };
    struct Case {
        float width, minimum;
        double expected;
    };
    const double small = 0.001;
    ASSERT_LT(distance(small), 1.125) << "a width this small spans less than the default minimum";
    ASSERT_LT(distance(1e-12), 1e-8);
    // A minimum of 0 stands for the default of 1.125, so the first width grows by 1.125 /
    // distance. In the second the distance is below 1e-8 and a fixed factor of 1e7 replaces the
    // quotient, which gives 1e-12 * 1e7 = 1e-5. An expected value of -1 means that no outline is
    // drawn.
    const Case cases[] = {
        {float(small), 0.0f, double(float(small)) * (1.125 / distance(double(float(small))))},
        {1e-12f, 2e-6f, double(1e-12f) * 1e7},  // the distance vanishes
        {0.0f, 0.0f, -1.0},                      // no width: no outline
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        material.outlineWidth = c.width;
        material.outlineMinWidth = c.minimum;
        // Written over the width register before each draw, so a width left from the previous case
        // cannot pass. When no outline is drawn the mark stays, and it equals that case's expected
        // -1.
        float mark[4] = {-1, -1, -1, -1};
        std::memcpy(D3D9ShaderConstants.Records[0][2].Values + 42 * 16, mark, 16);
        const int before = GraphicsDrawCallCount;
        EXPECT_EQ(DrawModelMeshOnBackEnd(mesh, -1), 0);
        // One draw for the list, and a second for the outline unless the case expects none.
        EXPECT_EQ(GraphicsDrawCallCount, before + (c.expected < 0 ? 1 : 2));
        float got[4];
        std::memcpy(got, D3D9ShaderConstants.Records[0][2].Values + 42 * 16, 16);
        EXPECT_NEAR(got[0], float(c.expected), std::fabs(c.expected) * 1e-5);
    }
    // A list number matching no list draws nothing, but the outline checks
    // still end with the lighting switch.
    SetLightingEnabled(1);
    material.outlineWidth = 0.5f;
    // Turns lighting off on the device while the core's setting stays on, so the draw's closing
    // switch has something to put right.
    G_D3D9_State_SetLighting(0);
    const int before = GraphicsDrawCallCount;
    EXPECT_EQ(DrawModelMeshOnBackEnd(mesh, 3), 0);
    EXPECT_EQ(GraphicsDrawCallCount, before);
    EXPECT_EQ(D3D9State.Lighting, 1) << "the core's lighting again";
}

// ---- pixels on the stand-in

// The draw screen's pixels, 0xRRGGBB, top row first.
std::vector<uint32_t> ReadScreen(int width, int height) {
    ColorFormatRecord format;
    InitColorFormatXRGB8(&format);
    BASEIMAGE image = {};
    std::vector<uint32_t> pixels;
    if (CreateBaseImageWithColorFormat(width, height, &format, &image) != 0) return pixels;
    if (ReadDrawScreenImageAt(0, 0, width, height, &image) == 0) {
        // Sized after a successful read, so a failed read leaves the vector empty while the image
        // is still freed below.
        pixels.resize(size_t(width) * size_t(height));
        // Rows are stepped by Pitch in bytes, which may be more than width * 4. The mask drops the
        // top byte, which holds no colour in this format, so pixels compare directly with 0xRRGGBB
        // values.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[size_t(y) * size_t(width) + size_t(x)] =
                    reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image.Pixels) +
                                                      size_t(y) * size_t(image.Pitch))[x] & 0xFFFFFF;
    }
    FreeImageBuffer(&image);
    return pixels;
}


// Lights the cube's vertices with the reference, interpolates them over the visible triangles and
// compares the result with the pixels drawn. Lights, material and ambient are taken from the
// device state after the draw, so the test checks the arithmetic and not how the library chose its
// lights.
TEST_F(Draw, ALitRigidCubeMatchesTheGouraudReference) {
    SceneSpec spec;
    spec.meshes[0].vertexCount = 24;
    CubeList(spec.meshes[0].lists[0]);
    Make(spec);
    DressLitCube(model_);
    ModelMesh& mesh = model_->meshes[0];
    const Matrix3x4F& world = model_->frames[0].localToWorld;
    ResetCameraForDrawSize(GraphicsSystem.screenWidth, GraphicsSystem.screenHeight);
    const Vector3F eye{0.0f, 0.0f, -4.0f}, target{0.0f, 0.0f, 0.0f}, up{0.0f, 1.0f, 0.0f};
    ASSERT_EQ(SetCameraLookAt(&eye, &target, &up), 0);
    SetCameraCentreD(GraphicsSystem.screenWidth / 2.0, GraphicsSystem.screenHeight / 2.0);
    ASSERT_EQ(SetCameraNearFar(0.5, 100.0), 0);
    SetLightingEnabled(1);
    ASSERT_NE(NewDirectionalLight(0.5f, -1.0f, 0.75f), -1);
    RefreshActiveLightList();
    // A point light on the device beside the core's lights.
    const int slot = GetLightTableView().activeCount;
    D3DLIGHT9 point{};
    point.Type = 1u;
    point.Diffuse = {0.3f, 0.2f, 0.45f, 1.0f};
    point.Ambient = {0.05f, 0.05f, 0.05f, 1.0f};
    point.Position = {-1.5f, 1.0f, -2.0f};
    point.Range = 100.0f;
    // The light weakens as 1 / (0.5 + 0.2 * distance): at a distance of 2.5 the divisor is 1.
    point.Attenuation0 = 0.5f, point.Attenuation1 = 0.2f;
    ASSERT_EQ(G_D3D9_State_SetLightState(slot, &point), 0);
    ASSERT_EQ(G_D3D9_State_SetLightEnable(slot, 1), 0);
    // Black background and farthest depth, set after the lights and before the draw.
    D3D9_Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    // The camera's matrices as the draw finds them (the world still the
    // identity).
    const Matrix4x4D toScreen = GraphicsMatrices.toScreen, view = GraphicsMatrices.view;

    const int before = GraphicsDrawCallCount;
    BeginModelDrawOnBackEnd(model_);
    DrawModelMeshOnBackEnd(&mesh, -1);
    EndModelDrawOnBackEnd();
    ASSERT_EQ(GraphicsDrawCallCount, before + 1);
    const int width = GraphicsSystem.screenWidth, height = GraphicsSystem.screenHeight;
    const std::vector<uint32_t> pixels = ReadScreen(width, height);
    ASSERT_EQ(pixels.size(), size_t(width) * size_t(height));

    // The reference from what the device held for the draw.
    gouraud::Scene s;
    bool hasPoint = false, hasDirectional = false;
    // Gathers whatever is enabled on the device. In Direct3D type 1 is a point light and type 3 a
    // directional one; both must still be on, or the comparison would leave out part of the
    // lighting.
    for (int i = 0; i < 256; ++i) {
        if (D3D9State.LightEnabled[i] == 0) continue;
        s.lights.push_back(D3D9State.Lights[i]);
        hasPoint |= D3D9State.Lights[i].Type == 1u;
        hasDirectional |= D3D9State.Lights[i].Type == 3u;
    }
    ASSERT_TRUE(hasPoint && hasDirectional);
    ASSERT_EQ(D3D9State.Lighting, 1);
    s.material = D3D9State.Material;
    uint32_t ambientColour = 0;
    // Packs the three floats as 0xRRGGBB with shifts of 16, 8 and 0, rounding to the nearest step,
    // so full red alone gives 0xFF0000.
    for (int k = 0; k < 3; ++k) ambientColour |= uint32_t(std::lround(D3D9State.Ambient[k] * 255.0f)) << (16 - 8 * k);
    s.ambient = ambientColour;
    s.specular = D3D9State.SpecularEnable != 0;
    // Direct3D's numbers for a colour's source: 0 is the material, 1 the vertex's diffuse colour
    // and 2 its specular colour.
    s.diffuseSource = D3D9State.UseVertexDiffuse != 0 ? 1 : 0;
    s.specularSource = D3D9State.UseVertexSpecular != 0 ? 2 : 0;
    s.normalise = true;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) s.view.m[i][j] = float(view.m[i][j]);
    const ModelTriangleListBase& list = scene_->List(0);
    const auto* copy = static_cast<const uint8_t*>(ModelD3D9SystemMemoryVertices(list));
    ASSERT_NE(copy, nullptr);
    const int stride = ModelD3D9SystemMemoryStride(list);
    std::vector<gouraud::Rgba> lit(24);
    std::vector<double> sx(24), sy(24);
    // Takes the vertices from the copy the draw used: position at byte 0, normal at 12, diffuse at
    // 24 and specular at 28. The normal goes through the matrix without its move, since it is a
    // direction.
    for (int v = 0; v < 24; ++v) {
        gouraud::Vertex vx{};
        const float* q = reinterpret_cast<const float*>(copy + size_t(stride) * size_t(v));
        float w[3], nw[3];
        for (int a = 0; a < 3; ++a) {
            w[a] = world.m[a][0] * q[0] + world.m[a][1] * q[1] + world.m[a][2] * q[2] + world.m[a][3];
            nw[a] = world.m[a][0] * q[3] + world.m[a][1] * q[4] + world.m[a][2] * q[5];
        }
        vx.x = w[0], vx.y = w[1], vx.z = w[2], vx.nx = nw[0], vx.ny = nw[1], vx.nz = nw[2];
        std::memcpy(&vx.diffuse, copy + size_t(stride) * size_t(v) + 24, 4);
        std::memcpy(&vx.specular, copy + size_t(stride) * size_t(v) + 28, 4);
        gouraud::Rgba d, sp;
        gouraud::LightVertex(s, vx, &d, &sp);
        // The sum is limited to 1 at the vertex, before interpolation, as Gouraud shading needs:
        // 0.8 + 0.4 enters as 1.0. A limit applied per pixel would give other values between the
        // vertices.
        for (size_t k = 0; k < 3; ++k) lit[size_t(v)][k] = std::min(1.0, d[k] + (s.specular ? sp[k] : 0.0));
        double h[4];
        // A row vector times the matrix; the division by the fourth value then gives pixel
        // coordinates.
        for (int c = 0; c < 4; ++c)
            h[c] = w[0] * toScreen.m[0][c] + w[1] * toScreen.m[1][c] + w[2] * toScreen.m[2][c] + toScreen.m[3][c];
        sx[size_t(v)] = h[0] / h[3], sy[size_t(v)] = h[1] / h[3];
    }
    int compared = 0;
    for (size_t t = 0; t + 2 < list.indexCount + 0u; t += 3) {
        const size_t a = list.indices[t], b = list.indices[t + 1], c = list.indices[t + 2];
        // Twice the signed area. The corners (0, 0), (10, 0), (0, 10) give 100, and swapping two
        // of them gives -100.
        const double area = (sx[b] - sx[a]) * (sy[c] - sy[a]) - (sx[c] - sx[a]) * (sy[b] - sy[a]);
        if (area <= 0) continue;  // seen from behind (clockwise on a y-down screen is positive)
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const double px = x, py = y;  // pixel centres on whole coordinates
                // The weights of corners b and c, as shares of the area. The weight of a is what
                // remains of 1, so a negative weight means the pixel lies outside.
                const double wb = ((px - sx[a]) * (sy[c] - sy[a]) - (sx[c] - sx[a]) * (py - sy[a])) / area;
                const double wc = ((sx[b] - sx[a]) * (py - sy[a]) - (px - sx[a]) * (sy[b] - sy[a])) / area;
                const double wa = 1 - wb - wc;
                // Leaves out pixels outside the triangle and a margin along its edges, where the
                // rasteriser's rounding decides which face owns a pixel.
                if (std::min({wa, wb, wc}) < 0.05) continue;
                const uint32_t got = pixels[size_t(y) * size_t(width) + size_t(x)];
                for (int k = 0; k < 3; ++k) {
                    const double expected =
                        255.0 * (wa * lit[a][size_t(k)] + wb * lit[b][size_t(k)] + wc * lit[c][size_t(k)]);
                    const int channel = int(got >> (16 - 8 * k) & 0xFF);

                    ASSERT_LE(std::fabs(channel - expected), 2.0)
                        << "pixel " << x << "," << y << " channel " << k << " triangle " << t / 3;
                }
                ++compared;
            }
        }
    }
    // Guards against a run in which nearly every pixel was skipped and nothing was really
    // compared.
    EXPECT_GT(compared, 2000) << "three faces in view";
}

// The camera 4 units in front of the origin, perspective for the screen.
Matrix4x4D LookFromFront() {
    ResetCameraForDrawSize(GraphicsSystem.screenWidth, GraphicsSystem.screenHeight);
    const Vector3F eye{0.0f, 0.0f, -4.0f}, target{0.0f, 0.0f, 0.0f}, up{0.0f, 1.0f, 0.0f};
    SetCameraLookAt(&eye, &target, &up);
    SetCameraCentreD(GraphicsSystem.screenWidth / 2.0, GraphicsSystem.screenHeight / 2.0);
    SetCameraNearFar(0.5, 100.0);
    return GraphicsMatrices.toScreen;
}

struct ScreenPoint {
    double x, y;
};
// Takes a world position to pixel coordinates. The point must lie in front of the camera, because
// the fourth value is divided by.
ScreenPoint Project(const Matrix4x4D& toScreen, const float w[3]) {
    double h[4];
    for (int c = 0; c < 4; ++c)
        h[c] = w[0] * toScreen.m[0][c] + w[1] * toScreen.m[1][c] + w[2] * toScreen.m[2][c] + toScreen.m[3][c];
    return {h[0] / h[3], h[1] / h[3]};
}

// How far (in pixels) a pixel centre lies inside a triangle: negative outside.
double InsideBy(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c, double px, double py) {
    const ScreenPoint v[3] = {a, b, c};
    const double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    double least = 1e9;
    for (int e = 0; e < 3; ++e) {
        const ScreenPoint& p = v[e];
        const ScreenPoint& q = v[(e + 1) % 3];
        const double length = std::hypot(q.x - p.x, q.y - p.y);
        // Two corners in one place leave no edge to measure from, so such a triangle covers
        // nothing.
        if (length <= 0) return -1e9;
        double d = ((q.x - p.x) * (py - p.y) - (q.y - p.y) * (px - p.x)) / length;
        if (area < 0) d = -d;
        least = std::min(least, d);
    }
    return least;
}

// Pixels well inside a triangle are drawn, pixels well outside all of them
// are the black background; the count of checked drawn pixels.
int CheckCoverage(const std::vector<uint32_t>& pixels, int width, int height, const std::vector<ScreenPoint>& at,
                  const std::vector<uint16_t>& indices) {
    int drawn = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The best value over the triangles, so one that contains the pixel is enough. Values
            // between -1 and 1 go unchecked, which allows for rounding at the outline of the mesh
            // and also skips pixels along edges shared by two triangles.
            double best = -1e9;
            for (size_t t = 0; t + 2 < indices.size(); t += 3)
                best = std::max(best, InsideBy(at[indices[t]], at[indices[t + 1]], at[indices[t + 2]], x, y));
            const uint32_t got = pixels[size_t(y) * size_t(width) + size_t(x)];
            if (best >= 1.0) {
                EXPECT_NE(got, 0u) << "pixel " << x << "," << y << " inside the mesh";
                // Stops at the first wrong pixel, which keeps the report to one failure, and the
                // -1 also fails the caller's minimum count.
                if (got == 0u) return -1;
                ++drawn;
            } else if (best <= -1.0) {
                EXPECT_EQ(got, 0u) << "pixel " << x << "," << y << " outside the mesh";
                if (got != 0u) return -1;
            }
        }
    }
    return drawn;
}

// Blends the ten strip vertices here, projects them and expects the drawn pixels to cover just
// those triangles, once for each pose.
TEST_F(Draw, AFourBoneStripInTwoPoses) {
    SceneSpec spec = FourBoneStrip();
    const ListSpec& ls = spec.meshes[0].lists[0];
    const int* first = StripFirstBone;
    const int* second = StripSecondBone;
    const float* share = StripShare;
    Make(spec);
    ModelMesh& mesh = model_->meshes[0];
    mesh.base->cullMode = 0;
    ModelMaterial& material = *mesh.material;
    // Emission needs no light, so covered pixels stay above black. CheckCoverage takes black for
    // background, so an unlit mesh would count as not drawn.
    for (int k = 0; k < 3; ++k) material.emissive[k] = 0.6f;
    SetLightingEnabled(1);
    const Matrix4x4D toScreen = LookFromFront();
    for (int pose = 0; pose < 2; ++pose) {
        SCOPED_TRACE(pose);
        PoseStrip(scene_->bones, pose);
        std::vector<ScreenPoint> at;
        for (int v = 0; v < 10; ++v) {
            // Two vertices make a column, so vertices 0 and 1 belong to column 0 and vertices 8
            // and 9 to column 4. A column shares its bones and weights.
            const int col = v / 2;
            const float* p = &ls.positions[size_t(3 * v)];
            float w[3] = {0, 0, 0};
            // The second bone gets the remainder: a share of 0.75 leaves 0.25, and a share of 1
            // leaves nothing.
            const float weights[2] = {share[col], share[col] == 1.0f ? 0.0f : 1.0f - share[col]};
            const int bones[2] = {first[col], second[col]};
            for (int j = 0; j < 2; ++j)
                for (int a = 0; a < 3; ++a) w[a] += weights[j] * Apply(scene_->bones[size_t(bones[j])], p, a);
            at.push_back(Project(toScreen, w));
        }
        // Cleared for each pose, or pixels of the first would stay and fail the second's check of
        // the background.
        D3D9_Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        const int before = GraphicsDrawCallCount;
        BeginModelDrawOnBackEnd(model_);
        DrawModelMeshOnBackEnd(&mesh, -1);
        EndModelDrawOnBackEnd();
        ASSERT_EQ(GraphicsDrawCallCount, before + 1);
        const int width = GraphicsSystem.screenWidth, height = GraphicsSystem.screenHeight;
        const std::vector<uint32_t> pixels = ReadScreen(width, height);
        ASSERT_EQ(pixels.size(), size_t(width) * size_t(height));
        EXPECT_GT(CheckCoverage(pixels, width, height, at, ls.indices), 1500);
    }
}


// Compares the outline with the same sphere pushed out along its normals by the outline width, at
// the left and right ends of the centre row and in the ring between sphere and edge.
TEST_F(Draw, AToonSphereWithItsOutlineAtTheExpectedWidth) {
    SceneSpec spec;
    ListSpec& ls = spec.meshes[0].lists[0];
    SphereList(ls, 0.8f, 24, 48);
    ls.outline = ls.indices;
    // The mesh needs the sphere's vertex count too, which SphereList has put into the list's
    // description.
    spec.meshes[0].vertexCount = ls.vertexCount;
    spec.meshes[0].materialType = 1;
    Make(spec);
    ModelMesh& mesh = model_->meshes[0];
    mesh.base->cullMode = 1;
    ModelMaterial& material = *mesh.material;
    material.diffuseGradation = material.specularGradation = -1;
    const float width = 0.15f;
    material.outlineWidth = width;
    material.outlineMinWidth = 0.0001f;  // any projected width beats it
    material.outlineColour[0] = 1.0f, material.outlineColour[1] = 0.0f, material.outlineColour[2] = 0.0f;
    SetLightingEnabled(1);
    const Matrix4x4D toScreen = LookFromFront();
    D3D9_Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    const int before = GraphicsDrawCallCount;
    BeginModelDrawOnBackEnd(model_);
    DrawModelMeshOnBackEnd(&mesh, -1);
    EndModelDrawOnBackEnd();
    ASSERT_EQ(GraphicsDrawCallCount, before + 2) << "the sphere and its outline";
    const int w = GraphicsSystem.screenWidth, h = GraphicsSystem.screenHeight;
    const std::vector<uint32_t> pixels = ReadScreen(w, h);
    ASSERT_EQ(pixels.size(), size_t(w) * size_t(h));
    // The body's and the outline's screen extents along the centre row.
    double bodyLeft = 1e9, bodyRight = -1e9, outLeft = 1e9, outRight = -1e9, row = 0;
    // The outermost projected vertices give the extents of the body and of the widened shell. The
    // row comes from the vertices with y exactly 0, so the sphere needs a ring of them at its
    // middle.
    for (int v = 0; v < ls.vertexCount; ++v) {
        const float* p = &ls.positions[size_t(3 * v)];
        const float* n = &ls.normals[size_t(3 * v)];
        const float moved[3] = {p[0] + n[0] * width, p[1] + n[1] * width, p[2] + n[2] * width};
        const ScreenPoint a = Project(toScreen, p), b = Project(toScreen, moved);
        bodyLeft = std::min(bodyLeft, a.x), bodyRight = std::max(bodyRight, a.x);
        outLeft = std::min(outLeft, b.x), outRight = std::max(outRight, b.x);
        if (p[1] == 0.0f) row = a.y;
    }
    const int y = int(std::lround(row));
    // With one pixel taken off at either side, a band more than 4 pixels wide still leaves some to
    // check for colour.
    ASSERT_GT(outRight - bodyRight, 4.0) << "an outline several pixels wide";
    // The outermost drawn pixels of the centre row lie at the outline's edge.
    int left = -1, right = -1;
    // Finds the first and the last pixel of the row that are not black. If there were none, both
    // would stay -1 and the comparisons with the expected edges would fail.
    for (int x = 0; x < w; ++x) {
        if (pixels[size_t(y) * size_t(w) + size_t(x)] == 0u) continue;
        if (left < 0) left = x;
        right = x;
    }
    EXPECT_NEAR(right, outRight, 1.0);
    EXPECT_NEAR(left, outLeft, 1.0);
    // Between the body and that edge: the outline's colour.
    int ring = 0;
    for (int x = 0; x < w; ++x) {
        const bool inRing = (x > bodyRight + 1 && x < outRight - 1) || (x < bodyLeft - 1 && x > outLeft + 1);
        if (!inRing) continue;
        const uint32_t got = pixels[size_t(y) * size_t(w) + size_t(x)];
        // Pure red, with a few steps allowed for rounding.
        EXPECT_GE(int(got >> 16 & 0xFF), 250) << "x " << x;
        EXPECT_LE(int(got >> 8 & 0xFF), 2) << "x " << x;
        EXPECT_LE(int(got & 0xFF), 2) << "x " << x;
        ++ring;
    }
    EXPECT_GE(ring, 6);
}

// Checks one pixel in each of the three regions: the opaque quad alone, the overlap, and the
// translucent quad over the background.
TEST_F(Draw, ATranslucentMeshOverAnOpaqueOneBehindIt) {
    Make(TwoQuads());
    PaintTwoQuads(model_);
    SetLightingEnabled(1);
    const Matrix4x4D toScreen = LookFromFront();
    D3D9_Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    const int before = GraphicsDrawCallCount;
    BeginModelDrawOnBackEnd(model_);
    // The opaque mesh has to come first: blending mixes with what is already on the screen, so in
    // the other order the overlap would not show the mixture.
    DrawModelMeshOnBackEnd(&model_->meshes[0], -1);
    DrawModelMeshOnBackEnd(&model_->meshes[1], -1);
    EndModelDrawOnBackEnd();
    ASSERT_EQ(GraphicsDrawCallCount, before + 2);
    const int w = GraphicsSystem.screenWidth, h = GraphicsSystem.screenHeight;
    const std::vector<uint32_t> pixels = ReadScreen(w, h);
    ASSERT_EQ(pixels.size(), size_t(w) * size_t(h));
    // An opacity of 128 out of 255, about 0.502, so the overlap keeps about 127 of the red and
    // gains 128 of the green.
    const double alpha = 128.0 / 255.0;
    struct Case {
        float point[3];
        double red, green;
    } cases[] = {
        {{-0.9f, 0.0f, 1.0f}, 255, 0},                                 // the opaque quad alone
        {{-0.2f, 0.0f, 0.0f}, 255 * (1 - alpha), 255 * alpha},         // the translucent one over it
        {{0.9f, 0.0f, 0.0f}, 0, 255 * alpha},                          // the translucent one alone
    };
    for (const Case& c : cases) {
        const ScreenPoint at = Project(toScreen, c.point);
        // Pixel centres lie on whole coordinates, so rounding the projected point gives the
        // nearest pixel.
        const uint32_t got = pixels[size_t(std::lround(at.y)) * size_t(w) + size_t(std::lround(at.x))];
        SCOPED_TRACE(c.point[0]);
        EXPECT_NEAR(double(got >> 16 & 0xFF), c.red, 3.0);
        EXPECT_NEAR(double(got >> 8 & 0xFF), c.green, 3.0);
        EXPECT_LE(int(got & 0xFF), 2);
    }
}

// The drawn pixels must cover the quad with its moved corner, which shows that the deformed
// positions reach the screen and not just the copy in memory.
TEST_F(Draw, AShapeDeformedQuadCoversItsDeformedPlace) {
    const SceneSpec spec = ShapeQuad();
    const ListSpec& ls = spec.meshes[0].lists[0];
    Make(spec);
    // The top right corner pulled out and up.
    const float* delta = ShapeQuadDelta;
    DressShapeQuad(*scene_, model_);
    ASSERT_EQ(UpdateModelShapesOnBackEnd(scene_->modelHandles[0]), 0);
    ModelMesh& mesh = model_->meshes[0];
    SetLightingEnabled(1);
    const Matrix4x4D toScreen = LookFromFront();
    D3D9_Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    BeginModelDrawOnBackEnd(model_);
    DrawModelMeshOnBackEnd(&mesh, -1);
    EndModelDrawOnBackEnd();
    const int w = GraphicsSystem.screenWidth, h = GraphicsSystem.screenHeight;
    const std::vector<uint32_t> pixels = ReadScreen(w, h);
    ASSERT_EQ(pixels.size(), size_t(w) * size_t(h));
    std::vector<ScreenPoint> at;
    for (int v = 0; v < 4; ++v) {
        float p[3];
        // Vertex 3 is the moved corner and takes the whole delta here, so the shape has to be in
        // effect at full rate.
        for (int a = 0; a < 3; ++a) p[a] = ls.positions[size_t(3 * v + a)] + (v == 3 ? delta[a] : 0.0f);
        at.push_back(Project(toScreen, p));
    }
    EXPECT_GT(CheckCoverage(pixels, w, h, at, ls.indices), 2000);
}

// Draws the same 2-D scene before and after a lit toon model with an outline and compares the
// whole screens. A blend, lighting, shader or matrix state that the model left behind would show
// as differing pixels.
TEST_F(Draw, TwoDimensionalDrawsAfterAModelLookAsWithoutIt) {
    SceneSpec spec;
    spec.meshes[0].vertexCount = 24;
    CubeList(spec.meshes[0].lists[0]);
    spec.meshes[0].materialType = 1;
    spec.meshes[0].lists[0].outline = spec.meshes[0].lists[0].indices;
    Make(spec);
    ModelMesh& mesh = model_->meshes[0];
    mesh.base->cullMode = 1;
    ModelMaterial& material = *mesh.material;
    material.diffuseGradation = material.specularGradation = -1;
    material.outlineWidth = 0.05f;
    material.outlineColour[0] = 1.0f;
    Matrix3x4F& world = model_->frames[0].localToWorld;
    // A turn about the y axis. Since 0.8 squared and 0.6 squared add up to 1, the normals keep
    // their length.
    world.m[0][0] = 0.8f, world.m[0][2] = 0.6f, world.m[2][0] = -0.6f, world.m[2][2] = 0.8f;
    const int w = GraphicsSystem.screenWidth, h = GraphicsSystem.screenHeight;
    // Starts with a clear, so pixels of the model cannot reach the second picture. It ends by
    // putting the blend state back, so both runs begin from the same one.
    const auto twoD = [&] {
        D3D9_Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        SetDrawBlendState(0, 255);
        DrawFilledRect(10, 10, 120, 90, 0xFF336699);
        DrawTriangleShape(10, 230, 60, 180, 110, 230, 0xFFFFFF00, 1);
        DrawCircleShape(200, 60, 30, 0xFFFF0000, 1);
        DrawLineSegment(0, 0, 319, 239, 0xFF00FF00);
        // The half-transparent rectangle overlaps the earlier shapes, so the result depends on the
        // blending state as well as on the colours.
        SetDrawBlendState(1, 128);
        DrawFilledRect(60, 40, 260, 200, 0xFF80FF40);
        SetDrawBlendState(0, 255);
        return ReadScreen(w, h);
    };
    const std::vector<uint32_t> alone = twoD();
    ASSERT_EQ(alone.size(), size_t(w) * size_t(h));
    ASSERT_GT(std::count(alone.begin(), alone.end(), 0x336699u), 1000) << "the 2-D draws drew";
    SetLightingEnabled(1);
    LookFromFront();
    BeginModelDrawOnBackEnd(model_);
    DrawModelMeshOnBackEnd(&mesh, -1);
    EndModelDrawOnBackEnd();
    const std::vector<uint32_t> model = ReadScreen(w, h);
    ASSERT_NE(std::count(model.begin(), model.end(), 0u), std::ptrdiff_t(model.size())) << "the model drew";
    const std::vector<uint32_t> after = twoD();
    ASSERT_EQ(after.size(), alone.size());
    int differ = 0;
    // A true comparison adds 1, so differ counts the pixels that changed, and none may.
    for (size_t i = 0; i < alone.size(); ++i) differ += alone[i] != after[i];
    EXPECT_EQ(differ, 0);
}

}  // namespace
