// The buffer build on the stand-in device: nodes with their device buffers
// read back and compared with what the vertex writer makes, pack-draw
// copies, failure clean-up, shape buffers and the shape update, and
// free-bone skinning over the records.
#include "FreeBoneReference.h"
#include "ModelScene.h"
#include "StateFixture.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/DxModelRecords.h"
#include "Source/Library/Main/Windows/DxModelD3D11.h"

#include <cstring>
#include <vector>

namespace BufferBuildTest {

namespace {

using namespace VoDov;
using namespace ModelScene;
using namespace Platform;

// Puts the model system on the Direct3D 11 back end for one test: buffers are built through the
// model calls, then read back from the device and compared byte for byte with separately made
// expectations. The settings it changes are globals that outlive a test, so whatever SetUp
// switches on, TearDown has to switch off.
class BufferBuild : public StateTest::BackEndState {
protected:
    void SetUp() override {
        StateTest::BackEndState::SetUp();
        // The API type is saved before it is overwritten, because the value found here is what
        // TearDown restores. The hardware flag is not saved; it simply goes back to 0.
        savedType_ = GraphicsApiType;
        GraphicsApiType = 2;
        GraphicsSystem.hardwareActive = 1;
        ASSERT_EQ(InitializeModelHandles(), 0);
        InstallD3D11ModelSide();
    }
    void TearDown() override {
        // Undoes SetUp in reverse. The model system ends while the Direct3D 11 side is still
        // installed and the base fixture still stands, so models left over from the test are torn
        // down with their back end present. Moving this below the next lines would take that away.
        TerminateModelSystem();
        SetModelBackEndSide(2, nullptr);
        GraphicsSystem.hardwareActive = 0;
        GraphicsApiType = savedType_;
        StateTest::BackEndState::TearDown();
    }
    // A default-usage buffer's bytes through a staging copy.
    std::vector<uint8_t> Read(void* buffer) {
        // Expects a real buffer: the pointer is used without a null check, so tests assert or
        // build first. A failed staging copy or map gives an empty vector, which the size checks
        // in the tests then catch.
        auto* source = static_cast<ID3D11Buffer*>(buffer);
        D3D11_BUFFER_DESC desc{};
        source->GetDesc(&desc);
        // The staging description starts as a copy so that the size matches, which CopyResource
        // requires. Direct3D 11 refuses bind flags on a staging resource, and the processor can
        // map it for reading only with the read access flag.
        D3D11_BUFFER_DESC staging = desc;
        staging.Usage = D3D11_USAGE_STAGING;
        staging.BindFlags = 0;
        staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ID3D11Buffer* copy = nullptr;
        EXPECT_EQ(device->CreateBuffer(&staging, nullptr, &copy), S_OK);
        if (copy == nullptr) return {};
        context->CopyResource(copy, source);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        std::vector<uint8_t> bytes;
        // Mapping for reading without the do-not-wait flag blocks until the device has finished
        // the copy, so no separate flush or query is needed.
        if (context->Map(copy, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
            const auto* p = static_cast<const uint8_t*>(mapped.pData);
            bytes.assign(p, p + desc.ByteWidth);
            context->Unmap(copy, 0);
        }
        copy->Release();
        return bytes;
    }
    int savedType_ = 0;
};

// The bytes the writer makes for list vertex v of mesh vertex v.
std::vector<uint8_t> Expected(int v, int sets, bool bump, const float* position, const uint8_t* indices0 = nullptr,
                              const float* weights0 = nullptr, const uint8_t* indices1 = nullptr,
                              const float* weights1 = nullptr) {
    // The 128 bytes are only room to write in; the largest layout used here takes 108. The writer
    // moves the cursor past what it wrote, and the final resize cuts the vector to that, so its
    // length is the vertex stride. Comparing whole vectors therefore checks stride and contents
    // together.
    std::vector<uint8_t> out(128, 0);
    uint8_t diffuse[4], specular[4];
    MeshVertexColours(v, diffuse, specular);
    float set0[2], set1[2];
    MeshVertexSets(v, set0, set1);
    uint8_t* cursor = out.data();
    // A null pointer tells the writer that the vertex lacks that part. The bump vectors come from
    // the same record as the normal, three floats each, at offsets 3 and 6.
    MV1_D3D11_UploadVertexData(&cursor, position, NormalRecord, diffuse, specular, sets >= 1 ? set0 : nullptr,
                               sets >= 2 ? set1 : nullptr, bump ? NormalRecord + 3 : nullptr,
                               bump ? NormalRecord + 6 : nullptr, indices0, weights0, indices1, weights1);
    out.resize(size_t(cursor - out.data()));
    return out;
}

std::vector<float> ListPosition(int v) { return {ListPositionOf(v, 0), ListPositionOf(v, 1), ListPositionOf(v, 2)}; }

TEST_F(BufferBuild, OneRigidListBuildsOneNodeWhoseBuffersHoldTheVertices) {
    SceneSpec spec;
    // The outline indices run 2, 1 against the list's own 0, 1, 2, so that the two runs can be
    // told apart in the shared index buffer.
    spec.meshes[0].lists[0].outline = {2, 1};
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    ModelBase* base = scene.base;
    EXPECT_EQ(base->vertexBuffersBuilt, 1);
    EXPECT_EQ(base->vertexBufferSetupFlag, 1);
    EXPECT_EQ(base->vertexBufferCount, 1);
    const ModelTriangleListBase& list = scene.List(0);
    ModelVertexBuffer* node = list.vertexBuffer;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->stride, 64);
    EXPECT_EQ(list.baseVertex, 0);
    EXPECT_EQ(list.firstIndex, 0);
    // The outline indices follow the three triangle indices in the same buffer, so they start at
    // 3. Five 16-bit indices make the 10 bytes checked below.
    EXPECT_EQ(list.firstOutlineIndex, 3);
    EXPECT_EQ(node->vertexCopy, nullptr) << "processor copies live only during the build";
    EXPECT_EQ(node->indexCopy, nullptr);
    const std::vector<uint8_t> vertices = Read(node->buffers[0]);
    ASSERT_EQ(vertices.size(), 192u);
    for (int v = 0; v < 3; ++v) {
        const std::vector<uint8_t> expected = Expected(v, 2, false, ListPosition(v).data());
        EXPECT_EQ(std::vector<uint8_t>(vertices.begin() + 64 * v, vertices.begin() + 64 * (v + 1)), expected)
            << "vertex " << v;
    }
    const std::vector<uint8_t> indices = Read(node->buffers[1]);
    ASSERT_EQ(indices.size(), 10u);
    std::vector<uint16_t> words(5);
    std::memcpy(words.data(), indices.data(), 10);
    EXPECT_EQ(words, (std::vector<uint16_t>{0, 1, 2, 2, 1}));
    // The queue flag on the main thread (no loader thread waits) makes the
    // device calls directly.
    EXPECT_EQ(ReleaseModelBaseVertexBuffersOnBackEnd(scene.baseHandle), 0);
    EXPECT_EQ(base->vertexBuffersBuilt, 0);
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 1), 0);
    // The node is fetched again from the list, since the earlier pointer was taken before the
    // release. The bytes must equal those of the first build.
    ASSERT_NE(scene.List(0).vertexBuffer, nullptr);
    EXPECT_EQ(Read(scene.List(0).vertexBuffer->buffers[0]), vertices);
    // A second build of a built base does nothing.
    EXPECT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 0, 0), 0);
    // The repeated call passed 0 as its second argument, yet the stored flag is still the 1 of the
    // real build, which shows that the call changed nothing. The next line expects -1 for a handle
    // that no base has.
    EXPECT_EQ(base->vertexBufferSetupFlag, 1);
    EXPECT_EQ(SetupModelBaseVertexBuffersOnBackEnd(12345, 1, 0), -1);
}

// Pack drawing repeats a list's vertices once per copy, and each vertex carries the number of its
// copy as a blend index. A rigid list thus gains an index and a weight it would not otherwise
// have: 64 bytes, plus 24 for the bump vectors, plus 20 for one group of indices and weights, give
// the stride of 108.
TEST_F(BufferBuild, PackDrawOfFourCopiesWithBump) {
    SceneSpec spec;
    spec.packDraw = 1;
    spec.meshes[0].bump = 1;
    spec.meshes[0].textureSets = 1;
    spec.meshes[0].lists[0].packCopies = 4;
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    const ModelTriangleListBase& list = scene.List(0);
    ASSERT_NE(list.vertexBuffer, nullptr);
    EXPECT_EQ(list.vertexBuffer->stride, 108);
    EXPECT_EQ(scene.base->firstVertexBuffer[ModelVertexBufferList(1, 1, 0)], list.vertexBuffer);
    const std::vector<uint8_t> vertices = Read(list.vertexBuffer->buffers[0]);
    ASSERT_EQ(vertices.size(), 12u * 108u);
    // A rigid vertex follows a single matrix, so the whole weight sits in the first slot.
    const float one[4] = {1, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        for (int v = 0; v < 3; ++v) {
            const uint8_t* at = vertices.data() + 108 * (3 * k + v);
            // Byte 88 is the first blend index, after the 64 common bytes and the 24 of the bump
            // vectors. The writer is handed k and is expected to store three times that, so copy 2
            // holds 6.
            EXPECT_EQ(at[88], 3 * k) << "copy " << k;
            const uint8_t index[4] = {uint8_t(k), 0, 0, 0};
            EXPECT_EQ(std::vector<uint8_t>(at, at + 108), Expected(v, 1, true, ListPosition(v).data(), index, one))
                << "copy " << k << " vertex " << v;
        }
    }
    std::vector<uint16_t> words(12);
    const std::vector<uint8_t> indices = Read(list.vertexBuffer->buffers[1]);
    ASSERT_EQ(indices.size(), 24u);
    std::memcpy(words.data(), indices.data(), 24);
    // The indices of each copy are raised by the three vertices of every copy before it: copy 1
    // uses 3, 4, 5 and copy 3 uses 9, 10, 11.
    EXPECT_EQ(words, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST_F(BufferBuild, SkinnedPackCopiesRaiseTheirBlendIndicesByTheBones) {
    SceneSpec spec;
    spec.packDraw = 1;
    ListSpec& ls = spec.meshes[0].lists[0];
    ls.type = MODEL_VERTEX_SKIN8;
    ls.packCopies = 2;
    ls.boneCount = 5;
    ls.blendIndices.assign(24, 0);
    ls.blendWeights.assign(24, 0.0f);
    for (int v = 0; v < 3; ++v) {
        // The indices differ from slot to slot and from vertex to vertex, so a swapped slot or
        // vertex shows. The weights sit in slots 0 and 5, one in each group of four, so both
        // groups have something to compare.
        for (int k = 0; k < 8; ++k) ls.blendIndices[size_t(8 * v + k)] = uint8_t((v + k) % 5);
        ls.blendWeights[size_t(8 * v)] = 0.75f;
        ls.blendWeights[size_t(8 * v + 5)] = 0.25f;
    }
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    const ModelTriangleListBase& list = scene.List(0);
    ASSERT_NE(list.vertexBuffer, nullptr);
    ASSERT_EQ(list.vertexBuffer->stride, 104);
    const std::vector<uint8_t> vertices = Read(list.vertexBuffer->buffers[0]);
    ASSERT_EQ(vertices.size(), 6u * 104u);
    for (int k = 0; k < 2; ++k) {
        for (int v = 0; v < 3; ++v) {
            uint8_t first[4], second[4];
            for (int i = 0; i < 4; ++i) {
                // Each copy has its own run of 5 bones, so copy k adds 5 * k to every index. For
                // vertex 2 in copy 1 the first group 2, 3, 4, 0 becomes 7, 8, 9, 5 and the second
                // group 1, 2, 3, 4 becomes 6, 7, 8, 9.
                first[i] = uint8_t(ls.blendIndices[size_t(8 * v + i)] + 5 * k);
                second[i] = uint8_t(ls.blendIndices[size_t(8 * v + 4 + i)] + 5 * k);
            }
            const uint8_t* at = vertices.data() + 104 * (3 * k + v);
            EXPECT_EQ(std::vector<uint8_t>(at, at + 104),
                      Expected(v, 2, false, ListPosition(v).data(), first, &ls.blendWeights[size_t(8 * v)], second,
                               &ls.blendWeights[size_t(8 * v + 4)]))
                << "copy " << k << " vertex " << v;
        }
    }
}

TEST_F(BufferBuild, AFailedCreationLeavesNothingAndALaterBuildSucceeds) {
    SceneSpec spec;
    spec.meshes.push_back(MeshSpec{});
    // Bump mapping gives the second mesh a different vertex layout, so its list cannot share the
    // first node. That makes two nodes, each with a vertex and an index buffer.
    spec.meshes[1].bump = 1;
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    const int32_t backEndBuffers = GetD3D11ObjectCount(D3D11Object_Buffer);
    // Two nodes, four buffers: each refusal point in turn.
    for (int successes = 0; successes < 4; ++successes) {
        // Lets this many buffers through and refuses the next. With 3, the first node is complete
        // and the second has only its vertex buffer when the failure comes, so the clean-up must
        // also undo the finished node. The refusal is lifted before the counts are read, or it
        // would still hold in the next round.
        SetD3D11RefusedCreationAfter("Buffer", successes);
        EXPECT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), -1) << successes;
        SetD3D11RefusedCreation(nullptr);
        EXPECT_EQ(GetD3D11ObjectCount(D3D11Object_Buffer), backEndBuffers) << successes;
        EXPECT_EQ(scene.base->vertexBuffersBuilt, 0);
        EXPECT_EQ(scene.base->vertexBufferCount, 0);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(scene.List(i).vertexBuffer, nullptr);
    }
    // The failed attempts left the base unbuilt, so this call does the full build instead of
    // returning early as it would for a built base.
    EXPECT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    EXPECT_EQ(scene.base->vertexBufferCount, 2);
    EXPECT_NE(scene.List(1).vertexBuffer, nullptr);
    // The release gives every device buffer back.
    EXPECT_EQ(ReleaseModelBaseVertexBuffersOnBackEnd(scene.baseHandle), 0);
    EXPECT_EQ(GetD3D11ObjectCount(D3D11Object_Buffer), backEndBuffers);
}

// ---- shapes

class ShapeBuild : public BufferBuild {
protected:
    // A rigid mesh of 3 vertices with one shape moving vertex 1 by (1, 2, 3),
    // and a free-bone mesh with shapes too.
    SceneSpec Spec() {
        // Neither mesh has bump mapping, so both lists fit in one node. Every vertex of the
        // free-bone mesh follows bone 0 with weight 1. The two meshes take different paths: shape
        // positions go to a device buffer for the rigid list and to system memory for the
        // free-bone one.
        SceneSpec spec;
        spec.shapeCount = 1;
        spec.boneCount = 1;
        spec.meshes[0].shape = 1;
        MeshSpec free;
        free.shape = 1;
        free.lists[0].type = MODEL_VERTEX_SKIN_FREE;
        free.lists[0].freePairs = {{{0, 1.0f}}, {{0, 1.0f}}, {{0, 1.0f}}};
        spec.meshes.push_back(free);
        return spec;
    }
    void Shape(Scene& scene) {
        // The three amounts differ, so a delta applied to the wrong axis shows. The checks rely on
        // axis a moving by a + 1 times the factor.
        const float delta[3] = {1, 2, 3};
        scene.AddShapeVertex(0, 1, delta);
        scene.AddShapeVertex(0, 7, delta);  // outside the mesh: passed over
    }
    // Positions of the shape buffer of list 0.
    std::vector<std::vector<float>> ShapePositions(Model* model) {
        std::vector<std::vector<float>> out;
        const std::vector<uint8_t> bytes = Read(model->triangleLists[0].deviceBuffer);
        // Steps by the 64-byte stride of a vertex with no bump and no blend data; the position is
        // its first 12 bytes. A list with another layout would be misread here.
        for (size_t v = 0; v + 64 <= bytes.size(); v += 64) {
            std::vector<float> p(3);
            std::memcpy(p.data(), bytes.data() + v, 12);
            out.push_back(p);
        }
        return out;
    }
};

TEST_F(ShapeBuild, TheBuildMakesShapeBuffersAndTheUpdateMovesPositions) {
    Scene scene(Spec());
    // Two models share the one base, so the test can see that shape buffers belong to a model and
    // that updating one leaves the other alone.
    ASSERT_TRUE(scene.Make(2));
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    for (int k = 0; k < 2; ++k) {
        Model* model = scene.ModelOf(k);
        EXPECT_NE(model->triangleLists[0].deviceBuffer, nullptr) << k;
        EXPECT_EQ(model->triangleLists[0].systemMemory, nullptr) << k;
        EXPECT_NE(model->triangleLists[1].systemMemory, nullptr) << k;
        EXPECT_EQ(model->triangleLists[1].deviceBuffer, nullptr) << k;
        // A fresh buffer counts as changed, so the first update after a build does its work
        // instead of returning early.
        EXPECT_EQ(model->shapesChanged, 1);
        EXPECT_EQ(model->frames[0].shapeChanged, 1);
    }
    Shape(scene);
    Model* model = scene.ModelOf(0);
    const float animationRates[1] = {0.4f};
    // The first entry alone should count, adding 0.5 * 0.4 = 0.2. The other two carry a rate of
    // 10, so letting either in would add 4 to the factor and could not be missed.
    const ModelShapeAnimation animations[] = {
        {0, 1, 0.5f, animationRates, 1},
        {1, 1, 10.0f, animationRates, 1},  // excluded
        {0, 0, 10.0f, animationRates, 1},  // not active
    };
    // The model is given the address of the local array, so the array has to stay alive for every
    // update below.
    model->shapeAnimations = animations;
    model->shapeAnimationCount = 3;
    struct Case {
        const char* name;
        int mode;
        float rate;
        uint8_t off;
        float expected;  // the factor on the delta
    };
    // Mode 1 uses the shape's own rate alone. Mode 0 adds the attached animations, giving 1.0 +
    // 0.2 = 1.2. Rates that are negative or under 1e-7, modes other than these and the off switch
    // all have to give the unmoved positions.
    const Case cases[] = {
        {"own rate 0 alone", 1, 0.0f, 0, 0.0f},
        {"below 1e-7", 1, 5e-8f, 0, 0.0f},
        {"negative", 1, -1.0f, 0, 0.0f},
        {"own rate only", 1, 1.0f, 0, 1.0f},
        {"with the attachments", 0, 1.0f, 0, 1.2f},
        {"an unknown mode", 2, 1.0f, 0, 0.0f},
        {"shapes off", 1, 1.0f, 1, 0.0f},
    };
    for (const Case& c : cases) {
        model->frames[0].shapes[0].mode = c.mode;
        model->frames[0].shapes[0].rate = c.rate;
        model->shapesOff = c.off;
        // Both marks are raised again for each case because the update clears them. Without this
        // the next update would return at once and the buffer would still show the previous case.
        model->shapesChanged = 1;
        model->frames[0].shapeChanged = 1;
        ASSERT_EQ(UpdateModelShapesOnBackEnd(model->header.handle), 0) << c.name;
        EXPECT_EQ(model->shapesChanged, 0);
        EXPECT_EQ(model->frames[0].shapeChanged, 0);
        const std::vector<std::vector<float>> positions = ShapePositions(model);
        ASSERT_EQ(positions.size(), 3u);
        for (int v = 0; v < 3; ++v) {
            for (int a = 0; a < 3; ++a) {
                // Vertex 1 alone has a shape entry. At a factor of 1.2 it moves by 1.2, 2.4 and
                // 3.6 along the three axes, while vertices 0 and 2 must stay at their base
                // positions.
                const float moved = PositionOf(v, a) + (v == 1 ? c.expected * float(a + 1) : 0.0f);
                EXPECT_FLOAT_EQ(positions[size_t(v)][size_t(a)], moved) << c.name << " vertex " << v;
            }
        }
        // The free-bone list's positions follow the same work array.
        const auto* free = static_cast<const float*>(model->triangleLists[1].systemMemory);
        for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(free[0 * 3 + a], PositionOf(0, a)) << c.name;
    }
    // The other instance's buffer was not touched by the first one's update.
    EXPECT_EQ(scene.ModelOf(1)->shapesChanged, 1);
    // Unchanged: the update returns at once.
    EXPECT_EQ(UpdateModelShapesOnBackEnd(model->header.handle), 0);
    EXPECT_EQ(UpdateModelShapesOnBackEnd(-5), -1);
}

TEST_F(ShapeBuild, APackDrawnBaseGetsNoShapeBuffersAndAFailureStops) {
    SceneSpec spec = Spec();
    spec.packDraw = 1;
    Scene pack(spec);
    ASSERT_TRUE(pack.Make());
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(pack.baseHandle, 1, 0), 0);
    // The models of a pack-drawn base get neither the device buffer nor the system memory, even
    // though their meshes have shapes.
    EXPECT_EQ(pack.ModelOf(0)->triangleLists[0].deviceBuffer, nullptr);
    EXPECT_EQ(pack.ModelOf(0)->triangleLists[1].systemMemory, nullptr);

    Scene scene(Spec());
    ASSERT_TRUE(scene.Make());
    // Both lists share one node, so the first two creations are its vertex and index buffers and
    // the third is the model's shape buffer.
    SetD3D11RefusedCreationAfter("Buffer", 2);  // the node's pair, then the shape buffer fails
    EXPECT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0) << "the base is built all the same";
    SetD3D11RefusedCreation(nullptr);
    EXPECT_EQ(scene.ModelOf(0)->triangleLists[0].deviceBuffer, nullptr);
    // The base counts as built, so another build call would return early. The missing shape
    // buffers are made through this call on the model, which takes a model handle, not a base
    // handle.
    EXPECT_EQ(CreateModelShapeBuffersOnBackEnd(scene.modelHandles[0], 0), 0);
    EXPECT_NE(scene.ModelOf(0)->triangleLists[0].deviceBuffer, nullptr);
    EXPECT_EQ(CreateModelShapeBuffersOnBackEnd(-1, 0), -1);
}

// ---- free-bone skinning over the records

TEST_F(BufferBuild, FreeBoneListsAreSkinnedOncePerDrawIntoTheSharedBuffer) {
    SceneSpec spec;
    spec.boneCount = 2;
    spec.meshes[0].vertexCount = 4;
    ListSpec& ls = spec.meshes[0].lists[0];
    ls.type = MODEL_VERTEX_SKIN_FREE;
    ls.vertexCount = 4;
    ls.maxWeights = 3;
    // Each vertex tests one rule: a blend of two bones followed by an unused pair with bone -1; a
    // first pair that already has full weight, after which the second must not count; an uneven
    // blend; and a bone number outside the frame's two bones.
    ls.freePairs = {{{0, 0.5f}, {1, 0.5f}, {-1, 0.0f}}, {{1, 1.0f}, {0, 0.5f}}, {{0, 0.25f}, {1, 0.75f}}, {{9, 1.0f}}};
    MeshSpec rigid;  // a list before it in the same node
    spec.meshes.insert(spec.meshes.begin(), rigid);
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    // Each bone is three rows of four floats, the fourth being the translation. Bone 0 adds 10 to
    // x. Bone 1 turns (x, y, z) into (-y, x + 2, 2z - 3), so mixed-up rows and columns, or a lost
    // translation, change the result.
    const std::vector<std::vector<float>> bones = {{1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0},
                                                   {0, -1, 0, 0, 1, 0, 0, 2, 0, 0, 2, -3}};
    for (size_t b = 0; b < 2; ++b) std::memcpy(scene.bones[b].m, bones[b].data(), 48);
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    ModelTriangleListBase& list = scene.List(1);
    ASSERT_NE(list.vertexBuffer, nullptr);
    EXPECT_EQ(list.vertexBuffer, scene.List(0).vertexBuffer);
    // The three rigid vertices come first in the shared buffer, so the skinned ones start at byte
    // 3 * 64 = 192. The skinning must write from there on and leave the rest alone.
    EXPECT_EQ(list.baseVertex, 3);
    Model* model = scene.ModelOf(0);
    const std::vector<uint8_t> before = Read(list.vertexBuffer->buffers[0]);

    // Blends the list's record positions and normals with the bone matrices and writes them into
    // its part of the shared buffer. It then marks the list as skinned, and further calls succeed
    // without writing until that mark is cleared.
    ASSERT_EQ(MV1_D3D11_SkinFreeBoneVertices(&scene.base->frames[0], &list, &model->frames[0],
                                             &model->triangleLists[1]),
              0);
    EXPECT_EQ(list.skinnedThisDraw, 1);
    const std::vector<uint8_t> after = Read(list.vertexBuffer->buffers[0]);
    ASSERT_EQ(after.size(), 7u * 64u);
    EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 192),
              std::vector<uint8_t>(before.begin(), before.begin() + 192))
        << "the rigid list's vertices stay";
    for (int v = 0; v < 4; ++v) {
        FreeBoneReference::Vertex vertex{{ListPositionOf(v, 0), ListPositionOf(v, 1), ListPositionOf(v, 2)}, {0, 1, 0}, {}};
        for (const auto& pair : ls.freePairs[size_t(v)]) vertex.pairs.push_back({pair.first, pair.second});
        double expected[6];
        if (v == 3) {
            // A first bone past the frame's bones keeps the record's position.
            for (int a = 0; a < 3; ++a) expected[a] = vertex.position[a];
            expected[3] = 0, expected[4] = 1, expected[5] = 0;
        } else {
            FreeBoneReference::Skin(vertex, 3, bones, expected);
        }
        float got[6];
        std::memcpy(got, after.data() + 64 * (3 + v), 24);
        // The tolerance grows with the value, since single-precision results are held against a
        // reference in double precision: an expected 10 allows an error of about 0.00011.
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], expected[k], 1e-5 * (1 + std::abs(expected[k]))) << v << " " << k;
        // Colours and texture sets are the build's.
        EXPECT_EQ(std::memcmp(after.data() + 64 * (3 + v) + 24, before.data() + 64 * (3 + v) + 24, 40), 0);
    }
    // Skinned already in this draw: a bone change shows only after the byte is cleared.
    scene.bones[0].m[0][3] = 20;
    ASSERT_EQ(MV1_D3D11_SkinFreeBoneVertices(&scene.base->frames[0], &list, &model->frames[0],
                                             &model->triangleLists[1]),
              0);
    EXPECT_EQ(Read(list.vertexBuffer->buffers[0]), after);
    // Clearing the mark is what a new draw needs before the list is skinned again; the call just
    // above, made with the mark still set, left the old positions in place.
    list.skinnedThisDraw = 0;
    ASSERT_EQ(MV1_D3D11_SkinFreeBoneVertices(&scene.base->frames[0], &list, &model->frames[0],
                                             &model->triangleLists[1]),
              0);
    float x;
    // The offset is vertex 4 of the buffer: three rigid vertices, then the list's second. The
    // temporary vector lives until the end of the statement, so copying straight out of it works.
    std::memcpy(&x, Read(list.vertexBuffer->buffers[0]).data() + 64 * 4, 4);
    EXPECT_FLOAT_EQ(x, ListPositionOf(1, 1) * -1.0f) << "the second vertex uses bone 1 only";
    std::memcpy(&x, Read(list.vertexBuffer->buffers[0]).data() + 64 * 3, 4);
    // The first vertex is half bone 0 and half bone 1, so moving bone 0 from 10 to 20 shifts its x
    // by 5. This is where the new matrix becomes visible.
    EXPECT_NEAR(x, 0.5f * (ListPositionOf(0, 0) + 20) + 0.5f * -ListPositionOf(0, 1), 1e-4);
}

}  // namespace

}  // namespace BufferBuildTest
