// The state one model draw shares: the work buffer, the rigid world matrix
// and bone matrices in the constant blocks (read back from their memory
// copies), the pack-draw batches and the begin's bookkeeping.
#include "../graphics/GraphicsTestSupport.h"
#include "StateFixture.h"

#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/DxModelRecords.h"
#include "Source/Library/Main/Windows/DxModelD3D11.h"

#include <cstring>
#include <vector>

namespace {

using namespace VoDov;

// ---- work buffer

std::vector<size_t> allocations;
// While set, CountingAllocate hands back null, which drives the out-of-memory path without
// exhausting real memory.
bool refuse = false;
// Records the size before it looks at refuse, so a refused request still shows up in allocations.
// A test can therefore tell "asked and failed" from "never asked".
void* CountingAllocate(size_t size) {
    allocations.push_back(size);
    return refuse ? nullptr : ALLOC_TAGGED(size);
}

// ModelWorkBuffer is global, so each test has to give its block back. TearDown terminates the
// model system before it removes the hook, which leaves the buffer empty for the next test's
// expected sizes.
class WorkBuffer : public ::testing::Test {
protected:
    void SetUp() override {
        allocations.clear();
        refuse = false;
        SetModelD3D11AllocateForTest(&CountingAllocate);
    }
    void TearDown() override {
        TerminateModelSystemD3D11();
        SetModelD3D11AllocateForTest(nullptr);
    }
};

// A new block is the request plus 16399, rounded down to a multiple of 16: 1 gives 16400 and 16401
// gives 32800. A request that already fits allocates nothing.
TEST_F(WorkBuffer, GrowsWithSlackAndNeverShrinks) {
    struct Step {
        int request;
        std::vector<size_t> allocated;
        int size;
    };
    // The steps share one growing buffer, so their order matters: 100 allocates nothing only
    // because 16400 bytes are already held.
    const Step steps[] = {
        {0, {}, 0}, {1, {16400}, 16400}, {16400, {}, 16400}, {100, {}, 16400}, {16401, {32800}, 32800},
        {32800, {}, 32800},
    };
    for (const Step& s : steps) {
        // Cleared for each step so the comparison sees only what this request allocated.
        allocations.clear();
        EXPECT_EQ(MV1_D3D11_SetupCommonBuffers(s.request), 0) << s.request;
        EXPECT_EQ(allocations, s.allocated) << s.request;
        EXPECT_EQ(ModelWorkBuffer.size, s.size) << s.request;
        EXPECT_EQ(ModelWorkBuffer.pointer != nullptr, s.size != 0) << s.request;
    }
}

TEST_F(WorkBuffer, AFailureIsLoggedWithTheRoundedSize) {
    refuse = true;
    GraphicsTest::LogMark mark;
    EXPECT_EQ(MV1_D3D11_SetupCommonBuffers(100), -1);
    // 100 + 16399 = 16499, which rounds down to 16496; the message carries that size, not the 100
    // asked for.
    EXPECT_NE(mark.Since().find("モデル処理用の汎用バッファの作成に失敗しました( サイズ 16496 byte )"), std::string::npos)
        << mark.Since();
    EXPECT_EQ(ModelWorkBuffer.pointer, nullptr);
    EXPECT_EQ(ModelWorkBuffer.size, 0);
    // A request near the top of the int range is refused without wrapping.
    allocations.clear();
    // Only 15 below the largest int, so adding the slack would overflow. Since refuse is still
    // set, -1 alone would not show an early refusal; the empty allocations list does.
    EXPECT_EQ(MV1_D3D11_SetupCommonBuffers(0x7FFFFFF0), -1);
    EXPECT_TRUE(allocations.empty());
}

// Runs without the WorkBuffer fixture, so CountingAllocate is not installed here. The expected
// size holds only if the buffer starts out empty.
TEST(ModelWorkBufferLife, TheTaggedBlockIsFreedAtShutDown) {
    ASSERT_EQ(MV1_D3D11_SetupCommonBuffers(64), 0);
    EXPECT_EQ(ModelWorkBuffer.size, 16448);  // 64 + 16399 rounded down to 16
    EXPECT_EQ(TerminateModelSystemD3D11(), 0);
    EXPECT_EQ(ModelWorkBuffer.pointer, nullptr);
    EXPECT_EQ(ModelWorkBuffer.size, 0);
}

// ---- constant blocks on the stand-in device

Matrix3x4F Numbered(float base) {
    // Twelve consecutive values from base, row by row. Callers that need distinct matrices space
    // their bases by 100 or 1000, so a matrix from the wrong slot or a shifted copy cannot compare
    // equal.
    Matrix3x4F m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = base + float(4 * r + c);
    return m;
}

// Reads the bone block through its memory copy, where bone j occupies the 48 bytes (3 x 4 floats)
// from 48 * j.
class ModelBlocks : public StateTest::BackEndState {
protected:
    const uint8_t* Bones() const { return static_cast<const uint8_t*>(S.modelConstants->data); }
    Matrix3x4F BoneAt(int j) const {
        Matrix3x4F m;
        std::memcpy(&m, Bones() + 48 * j, 48);
        return m;
    }
    void ClearBones() {
        // 2592 bytes are 54 matrices of 48 bytes, the whole block. Resetting changed as well lets
        // the next check see only the mark of the call under test.
        std::memset(S.modelConstants->data, 0, 2592);
        S.modelConstants->changed = 0;
    }
};

// Compares bit for bit, which suits matrices that are copied and never recalculated.
bool Same(const Matrix3x4F& a, const Matrix3x4F& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(ModelBlocks, RigidWorldMatrixFillsBytes176To223) {
    // Must be an assertion that stops the test, because the memset and the byte loop below rely on
    // the 256 bytes.
    ASSERT_EQ(S.transformConstants->size, 256);
    std::memset(S.transformConstants->data, 0, 256);
    S.transformConstants->changed = 0;
    const Matrix3x4F world = Numbered(1);
    MV1_D3D11_SetMeshWorldMatrix(&world);
    const uint8_t* bytes = static_cast<const uint8_t*>(S.transformConstants->data);
    EXPECT_EQ(std::memcmp(bytes + 176, &world, 48), 0);
    EXPECT_EQ(S.transformConstants->changed, 1);
    for (int i = 0; i < 256; ++i) {
        // Skips the 48 bytes of the matrix; every other byte must still be zero, so the write may
        // not spill into its neighbours.
        if (i >= 176 && i < 224) continue;
        EXPECT_EQ(bytes[i], 0) << "byte " << i;
    }
}

TEST_F(ModelBlocks, SkinnedListFillsTheBoneBlockUpTo54) {
    ASSERT_EQ(S.modelConstants->size, 2592);
    std::vector<Matrix3x4F> frameBones(60);
    std::vector<const Matrix3x4F*> pointers(60);
    for (int i = 0; i < 60; ++i) {
        frameBones[i] = Numbered(float(100 * i));
        pointers[i] = &frameBones[i];
    }
    std::vector<int32_t> indices(55);
    // Reversed so that slot and frame number differ: slot 0 takes frame 59 and slot 53 takes frame
    // 6. Ignoring the index list would fail. The 55th entry keeps the input valid for the refused
    // call.
    for (int j = 0; j < 55; ++j) indices[j] = 59 - j;
    ClearBones();
    EXPECT_EQ(MV1_D3D11_SkinningMatricesSetup(pointers.data(), indices.data(), 54), 0);
    EXPECT_EQ(S.modelConstants->changed, 1);
    for (int j = 0; j < 54; ++j) EXPECT_TRUE(Same(BoneAt(j), frameBones[59 - j])) << j;
    // No bones: only the mark.
    ClearBones();
    EXPECT_EQ(MV1_D3D11_SkinningMatricesSetup(pointers.data(), indices.data(), 0), 0);
    EXPECT_EQ(S.modelConstants->changed, 1);
    // 55 bones do not fit: refused, nothing written.
    ClearBones();
    EXPECT_EQ(MV1_D3D11_SkinningMatricesSetup(pointers.data(), indices.data(), 55), -1);
    EXPECT_EQ(S.modelConstants->changed, 0);
    EXPECT_TRUE(Same(BoneAt(0), Matrix3x4F{}));
}

TEST_F(ModelBlocks, PackDrawOfTenCopiesAtFourPerCall) {
    // Copies of 5 matrices: 3 matrix records, then the frames' matrices.
    constexpr int PerCopy = 5, Copies = 10, FirstFrameMatrix = 3, FrameIndex = 1;
    std::vector<Matrix3x4F> queued(PerCopy * Copies);
    for (size_t i = 0; i < queued.size(); ++i) queued[i] = Numbered(float(1000 * i));

    // Rigid list: each copy's own frame matrix.
    const Matrix3x4F* source = queued.data() + FrameIndex + FirstFrameMatrix;
    std::vector<int> batches;
    int remaining = Copies, copyNumber = 0;
    const int limit = ModelPackDrawBatchLimit(4, MODEL_VERTEX_RIGID, 0);
    ASSERT_EQ(limit, 4);
    while (remaining > 0) {
        const int batch = remaining < limit ? remaining : limit;
        ClearBones();
        // The returned pointer carries the position to the next batch: four copies advance it by
        // 20 matrices, so the second batch starts at queued[24].
        source = ModelFillPackDrawBatch(source, batch, PerCopy, nullptr, 0);
        EXPECT_EQ(S.modelConstants->changed, 1);
        for (int k = 0; k < batch; ++k)
            EXPECT_TRUE(Same(BoneAt(k), queued[(copyNumber + k) * PerCopy + FrameIndex + FirstFrameMatrix]));
        batches.push_back(batch);
        copyNumber += batch;
        remaining -= batch;
    }
    EXPECT_EQ(batches, (std::vector<int>{4, 4, 2}));

    // Skinned list of two bones (records 2 and 0): bones in order for each copy.
    const int32_t records[2] = {2, 0};
    ClearBones();
    // Here the source is the start of the copy, and the records pick matrices within it. Copy 3
    // fills slots 6 and 7 from queued[17] and queued[15].
    const Matrix3x4F* next = ModelFillPackDrawBatch(queued.data(), 4, PerCopy, records, 2);
    EXPECT_EQ(next, queued.data() + 4 * PerCopy);
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(Same(BoneAt(2 * k), queued[k * PerCopy + 2])) << k;
        EXPECT_TRUE(Same(BoneAt(2 * k + 1), queued[k * PerCopy + 0])) << k;
    }
}

TEST_F(ModelBlocks, BatchesAreCutToWhatTheBlockHolds) {
    struct Case {
        int copiesPerCall, vertexType, bones, limit;
    };
    // The limit is the smaller of the copies asked for and 54 divided by the bones per copy,
    // rounded down: 4 bones give 13, 8 give 6, 55 give 0. A rigid copy takes one slot.
    for (const Case& c : {Case{4, 0, 0, 4}, Case{80, 0, 0, 54}, Case{80, 1, 4, 13}, Case{80, 2, 8, 6},
                          Case{5, 1, 4, 5}, Case{80, 1, 54, 1}, Case{80, 1, 55, 0}, Case{0, 0, 0, 0}})
        EXPECT_EQ(ModelPackDrawBatchLimit(c.copiesPerCall, c.vertexType, c.bones), c.limit)
            << c.copiesPerCall << " " << c.vertexType << " " << c.bones;
    // Even a caller that asks for more never writes past the block.
    std::vector<Matrix3x4F> queued(60, Numbered(7));
    ClearBones();
    ModelFillPackDrawBatch(queued.data(), 60, 1, nullptr, 0);
    EXPECT_TRUE(Same(BoneAt(53), queued[53]));
}

TEST_F(ModelBlocks, BeginSetsTheSharedStateAndBookkeeping) {
    Model model{};
    model.depthTest = 1;
    model.depthWrite = 1;
    model.depthFunction = 4;
    model.maxAnisotropy = 8;
    model.wireFrame = 1;
    model.multiplyByAlpha = 1;
    // Each value from here to allApplied is seeded to differ from what the begin must leave, so a
    // field it fails to touch is caught.
    S.drawMode = 1;
    S.blendTextureKind = 2;
    S.blendTextureParam = 7;
    S.prepareNeeded = 0;
    S.shaderChoiceDirty = 0;
    GraphicsMatrices.worldPending = 0;
    GraphicsMatrices.allApplied = 1;
    EXPECT_EQ(BeginModelDrawD3D11(&model), 0);
    EXPECT_EQ(S.drawMode, 3);
    EXPECT_EQ(S.blendTextureKind, -1);
    EXPECT_EQ(S.blendTextureParam, 0);
    EXPECT_EQ(S.prepareNeeded, 1);
    EXPECT_EQ(S.shaderChoiceDirty, 1);
    EXPECT_EQ(GraphicsMatrices.worldPending, 1);
    EXPECT_EQ(GraphicsMatrices.allApplied, 0);
    // This float follows multiplyByAlpha: 1 here, and 0 after the second begin below.
    EXPECT_EQ(StateTest::PixelFloats()[4], 1.0f);
    EXPECT_EQ(S.rasterizerDesc.FillMode, Platform::D3D11_FILL_WIREFRAME);
    for (int sampler = 0; sampler < 3; ++sampler) EXPECT_EQ(S.samplerDesc[sampler].MaxAnisotropy, 8u) << sampler;
    EXPECT_EQ(S.depthStencilDesc.DepthEnable, 1);

    // Wire frame stays until the next model (or an ordinary draw) sets solid.
    EXPECT_EQ(S.rasterizerDesc.FillMode, Platform::D3D11_FILL_WIREFRAME);
    model.wireFrame = 0;
    model.multiplyByAlpha = 0;
    EXPECT_EQ(BeginModelDrawD3D11(&model), 0);
    EXPECT_EQ(S.rasterizerDesc.FillMode, Platform::D3D11_FILL_SOLID);
    EXPECT_EQ(StateTest::PixelFloats()[4], 0.0f);
}

TEST_F(ModelBlocks, EndPutsTheCoreWorldMatrixBack) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) GraphicsMatrices.worldF.m[r][c] = float(4 * r + c + 1);
    std::memset(S.transformConstants->data, 0, 256);
    EXPECT_EQ(EndModelDrawD3D11(), 0);
    const float* t = StateTest::TransformFloats();
    bool any = false;
    // Checks only that something nonzero reached the cleared block, not where; the 64 floats cover
    // all 256 bytes.
    for (int i = 0; i < 64; ++i) any = any || t[i] != 0.0f;
    EXPECT_TRUE(any);
}

TEST(ModelSide, InstalledAsTypeTwo) {
    const ModelBackEndSide& side = GetD3D11ModelSide();
    EXPECT_NE(side.BeginModelDrawOnBackEnd, nullptr);
    EXPECT_EQ(side.SetupModelBaseVertexBuffersOnBackEnd(0, 0, 0), -1);
    InstallD3D11ModelSide();
    // Takes the installed side out again, since the registration would otherwise outlive this
    // test.
    SetModelBackEndSide(2, nullptr);
}

}  // namespace
