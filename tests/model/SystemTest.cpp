// The model system's start and end, the flush, and the device-loss steps.
#include "ModelTestSupport.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsState.h"

#include <functional>

namespace ModelTest {
namespace {

using namespace VoDov;

// Drives the model system from its start to its end and checks the rules around a queued model. A
// model waiting in PendingModelDraw was queued under the current draw state, so it has to be drawn
// before that state changes or its buffers are dropped. The fixture's modelSide_ table stands in
// for the back end: its functions log to ModelCalls, and a test may replace one to look inside a
// draw. StartModels makes the two handle kinds available, while plain Start leaves them
// unregistered.
class ModelSystemTest : public ModelFixture {};

// One frame with two meshes of one triangle list each, so a draw logs begin, mesh 0, mesh 1 and
// end.
BaseSpec TwoMeshBase() {
    BaseSpec spec;
    spec.frames.push_back(FrameSpec{});
    spec.frames[0].meshCount = 2;
    spec.frames[0].noCulling = 1;
    spec.meshes.resize(2);
    return spec;
}

// Without hardware drawing the start succeeds but registers neither kind. Calls that need a model
// or base then give -1, while dropping, flushing and ending have nothing to do and give 0.
TEST_F(ModelSystemTest, SoftwareDrawingRegistersNothingAndEveryCallFails) {
    Start();
    ASSERT_EQ(GraphicsSystem.hardwareActive, 0);
    EXPECT_EQ(InitializeModelHandles(), 0);
    EXPECT_EQ(HandleKindTable[HANDLEKIND_MODELBASE].registered, 0);
    EXPECT_EQ(HandleKindTable[HANDLEKIND_MODEL].registered, 0);
    EXPECT_EQ(DeleteAllModelHandles(), -1);
    EXPECT_EQ(DeleteAllModelBaseHandles(), -1);
    EXPECT_EQ(BuildModelVertexBuffers(0), -1);
    EXPECT_EQ(DropModelVertexBuffers(), 0);
    // The kind bits say model and the slot is 1, though no such handle was ever given out. The
    // calls must refuse it from the missing registration, before they look up a slot.
    const int forged = (HANDLEKIND_MODEL << HANDLE_KIND_SHIFT) | 1;
    EXPECT_EQ(GetModelMeshTranslucency(forged, 0), -1);
    EXPECT_EQ(DetachModelAnimation(forged, 0), -1);
    EXPECT_EQ(ReleaseModelDerivedBlock(forged, -1, 0, 0, -1), -1);
    EXPECT_EQ(ReleaseModelChainedBlock(forged, -1, -1), -1);
    Model unused{};
    EXPECT_EQ(DrawPendingModel(&unused), -1);
    EXPECT_EQ(FlushPendingModelData(), 0);
    EXPECT_EQ(TerminateModelSystem(), 0);
    EXPECT_TRUE(ModelCalls.empty());
}

TEST_F(ModelSystemTest, HardwareStartRegistersBothKindsOnceAndTheEndUndoesIt) {
    StartModels();
    // These are references to the table's own entries, so the checks after the termination read
    // the current state and not a copy.
    const HandleTypeRecord& bases = HandleKindTable[HANDLEKIND_MODELBASE];
    const HandleTypeRecord& models = HandleKindTable[HANDLEKIND_MODEL];
    ASSERT_EQ(bases.registered, 1);
    ASSERT_EQ(models.registered, 1);
    EXPECT_EQ(bases.maximum, 32768);
    EXPECT_EQ(models.maximum, 32768);
    EXPECT_EQ(bases.entrySize, static_cast<int>(sizeof(ModelBase)));
    EXPECT_EQ(models.entrySize, static_cast<int>(sizeof(Model)));
    EXPECT_EQ(std::u16string(bases.name), u"ModelBase");
    EXPECT_EQ(std::u16string(models.name), u"Model");
    EXPECT_EQ(ModelSystem.started, 1);
    // -1 means that no texture has been made yet; the start makes none of the built-in ones.
    EXPECT_EQ(ModelSystem.whiteTexture, -1);
    EXPECT_EQ(ModelSystem.steppedRamp, -1);
    EXPECT_EQ(ModelSystem.smoothRamp, -1);

    // A second start changes nothing.
    EXPECT_EQ(InitializeModelHandles(), 0);
    EXPECT_EQ(bases.liveCount, 0);

    const int base = MakeModelBase(TwoMeshBase());
    ASSERT_NE(MakeModel(base), -1);
    // The base and its instance are still alive here: the end deletes them itself, before the
    // kinds are unregistered.
    EXPECT_EQ(TerminateModelSystem(), 0);
    EXPECT_EQ(bases.registered, 0);
    EXPECT_EQ(models.registered, 0);
    EXPECT_EQ(ModelSystem.started, 0);
    EXPECT_EQ(ModelSystem.sortCapacity, 0);
    EXPECT_EQ(ModelSystem.sortScratch, nullptr);
    // Instances first (each drops its base), then the terminations.
    const std::vector<std::string> expected = {"release model", "release base", "terminate base", "release list",
                                               "release list", "terminate"};
    EXPECT_EQ(ModelCalls, expected);
    // Ending twice gives 0 and adds no calls that the caller would have to guard against.
    EXPECT_EQ(TerminateModelSystem(), 0);
}

TEST_F(ModelSystemTest, FlushWithoutPendingModelTouchesNothing) {
    StartModels();
    EXPECT_EQ(FlushPendingModelData(), 0);
    EXPECT_TRUE(ModelCalls.empty());
}

// The back end's entry is a plain function pointer and cannot capture, so the replacement below
// passes its findings out through these two variables.
Model* seenPending = nullptr;
int flushInsideDraw = 0;
// Takes the place of the begin step. It notes what is pending while the draw is under way, then
// flushes again from inside the draw.
int BeginAndFlush(Model*) {
    seenPending = PendingModelDraw;
    flushInsideDraw = FlushPendingModelData();
    ModelCalls.emplace_back("begin");
    return 0;
}

// The pending pointer must be cleared before the draw starts. State changes made during the draw
// flush as well, and with the pointer still set they would start the same draw again without end.
TEST_F(ModelSystemTest, FlushClearsThePendingModelBeforeDrawing) {
    StartModels();
    modelSide_.BeginModelDrawOnBackEnd = &BeginAndFlush;
    const int model = MakeModel(MakeModelBase(TwoMeshBase()));
    Instance(model)->queuedCopyCount = 3;
    PendingModelDraw = Instance(model);
    // Both variables start with values the test does not expect, so the checks fail if the
    // replacement never ran.
    seenPending = Instance(model);
    flushInsideDraw = 99;
    EXPECT_EQ(FlushPendingModelData(), 0);
    EXPECT_EQ(PendingModelDraw, nullptr);
    EXPECT_EQ(seenPending, nullptr);
    EXPECT_EQ(flushInsideDraw, 0);
    // The copies queued with the model are used up by the draw; the count goes from 3 to 0.
    EXPECT_EQ(Instance(model)->queuedCopyCount, 0);
    // A single begin and end show that the inner flush did not draw the model a second time.
    const std::vector<std::string> expected = {"begin", "mesh 0", "mesh 1", "end"};
    EXPECT_EQ(ModelCalls, expected);
}

// Each of these calls changes something the queued model depends on. It must be drawn with the old
// state first, or it would appear with the new one.
TEST_F(ModelSystemTest, DrawStateChangesFlushThePendingModel) {
    StartModels();
    const int model = MakeModel(MakeModelBase(TwoMeshBase()));
    Matrix4x4F identity;
    CreateIdentityMatrix(&identity);
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"blend", [] { SetDrawBlendState(1, 128); }},
        {"bright", [] { SetDrawBrightRGB(10, 20, 30); }},
        {"alpha test", [] { SetAlphaTestMode(2, 5); }},
        {"sampling", [] { SetDrawSamplingMode(1); }},
        {"clip", [] { SetDrawClipRect(1, 2, 30, 40); }},
        {"fog", [] { SetFogEnabled(1); }},
        {"depth", [] { SetDepthTestEnabled(1); }},
        {"lighting", [] { SetLightingEnabled(0); }},
        {"2-D", [] { Set2DDrawMatrix(); }},
        {"world", [&] { SetWorldMatrix(&identity); }},
        {"view", [&] { SetViewMatrix(&identity); }},
        {"target", [] { SetDrawTargetScreen(-2); }},
        {"flush", [] { FlushPendingDraws(); }},
        {"reset", [] { ResetDrawState(); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        ModelCalls.clear();
        // The previous change used up the queued model, so it is queued again for each entry.
        PendingModelDraw = Instance(model);
        change();
        EXPECT_EQ(PendingModelDraw, nullptr);
        // Exactly one draw is expected, even from a call that changes several states, such as the
        // reset.
        EXPECT_EQ(CountModelCalls("begin"), 1);
    }
}

// The back end may set the added colour for its own use during a draw. The caller's colour has to
// be put back afterwards.
TEST_F(ModelSystemTest, AddedDrawColourIsKeptAcrossTheDraw) {
    StartModels();
    SetAddedDrawColor(10, 20, 30);
    // Static, so that the lambda below can write to it without a capture and still convert to a
    // function pointer.
    static int seen[3];
    modelSide_.BeginModelDrawOnBackEnd = [](Model*) {
        SetAddedDrawColor(200, 201, 202);
        return 0;
    };
    modelSide_.EndModelDrawOnBackEnd = [] {
        GetAddedDrawColor(&seen[0], &seen[1], &seen[2]);
        return 0;
    };
    const int model = MakeModel(MakeModelBase(TwoMeshBase()));
    EXPECT_EQ(DrawPendingModel(Instance(model)), 0);
    // The end step still sees the colour set by the begin step, so the restoring comes after the
    // end step and not before it.
    EXPECT_EQ(seen[0], 200);
    int r, g, b;
    GetAddedDrawColor(&r, &g, &b);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
}

// The deformed vertices must be ready before drawing begins, otherwise the draw would use the
// shapes of the previous update.
TEST_F(ModelSystemTest, ShapesAreUpdatedBeforeTheDrawWhenTheBaseHasThem) {
    StartModels();
    BaseSpec spec = TwoMeshBase();
    spec.shapeCount = 2;
    const int model = MakeModel(MakeModelBase(spec));
    EXPECT_EQ(DrawPendingModel(Instance(model)), 0);
    ASSERT_GE(ModelCalls.size(), 2u);
    EXPECT_EQ(ModelCalls[0], "shapes");
    EXPECT_EQ(ModelCalls[1], "begin");
}

// The scratch array is shared by the models and sized by mesh count. It goes from 2 to 5 for the
// larger model and stays at 5 for the smaller one.
TEST_F(ModelSystemTest, SortScratchGrowsOnlyForMoreMeshes) {
    StartModels();
    BaseSpec small = TwoMeshBase();
    BaseSpec large = TwoMeshBase();
    large.frames[0].meshCount = 5;
    large.meshes.resize(5);
    const int a = MakeModel(MakeModelBase(small));
    const int b = MakeModel(MakeModelBase(large));
    DrawPendingModel(Instance(a));
    EXPECT_EQ(ModelSystem.sortCapacity, 2);
    DrawPendingModel(Instance(b));
    EXPECT_EQ(ModelSystem.sortCapacity, 5);
    ModelMesh** scratch = ModelSystem.sortScratch;
    DrawPendingModel(Instance(a));
    EXPECT_EQ(ModelSystem.sortCapacity, 5);
    // The same address shows that the array was reused and not made again at the same size.
    EXPECT_EQ(ModelSystem.sortScratch, scratch);
}

TEST_F(ModelSystemTest, VertexBufferStepsWithoutTheKinds) {
    Start();
    EXPECT_EQ(BuildModelVertexBuffers(0), -1);
    EXPECT_EQ(DropModelVertexBuffers(), 0);
    EXPECT_TRUE(ModelCalls.empty());
}

// Before the device goes, no base or model may keep a pointer to one of its buffers. The offsets
// into the shared buffers go back to 0 with them.
TEST_F(ModelSystemTest, DropReleasesBasesThenModelsAndClearsTheLists) {
    StartModels();
    const int baseA = MakeModelBase(TwoMeshBase());
    const int baseB = MakeModelBase(TwoMeshBase());
    const int modelA = MakeModel(baseA);
    const int modelB = MakeModel(baseB);
    AddVertexBuffers(baseA, {0, 0, ModelVertexBufferList(2, 1, 8)});
    AddVertexBuffers(baseB, {ModelVertexBufferList(1, 0, 3)});
    ModelCalls.clear();
    PendingModelDraw = Instance(modelA);

    EXPECT_EQ(DropModelVertexBuffers(), 0);
    EXPECT_EQ(PendingModelDraw, nullptr);
    // The flush drew the pending model first; then both bases (each also
    // releasing its instances), then both models.
    std::vector<std::string> releases(ModelCalls.begin() + 4, ModelCalls.end());
    // Each model is released twice, once through its base and once by itself. The second time
    // finds its buffers already cleared, so the count below has four model buffers and not eight.
    const std::vector<std::string> expected = {"release base",  "release model", "release base",
                                               "release model", "release model", "release model"};
    EXPECT_EQ(releases, expected);
    for (int handle : {baseA, baseB}) {
        const ModelBase* base = Base(handle);
        EXPECT_EQ(base->vertexBuffersBuilt, 0);
        EXPECT_EQ(base->vertexBufferCount, 0);
        for (int list = 0; list < MODEL_VERTEX_BUFFER_LISTS; ++list) {
            EXPECT_EQ(base->firstVertexBuffer[list], nullptr);
            EXPECT_EQ(base->lastVertexBuffer[list], nullptr);
            EXPECT_EQ(base->vertexBufferNodeCount[list], 0);
        }
        for (int i = 0; i < base->triangleListCount; ++i) {
            EXPECT_EQ(base->triangleLists[i].vertexBuffer, nullptr);
            EXPECT_EQ(base->triangleLists[i].baseVertex, 0);
            EXPECT_EQ(base->triangleLists[i].firstIndex, 0);
        }
    }
    for (int handle : {modelA, modelB}) {
        for (int i = 0; i < Instance(handle)->base->triangleListCount; ++i) {
            EXPECT_EQ(Instance(handle)->triangleLists[i].systemMemory, nullptr);
            EXPECT_EQ(Instance(handle)->triangleLists[i].deviceBuffer, nullptr);
        }
    }
    // Two buffers per node (4 nodes) and one per triangle list of each model.
    EXPECT_EQ(ReleasedBuffers.size(), 8u + 4u);
}

// Deleting the second base leaves an empty slot between the other two. The walk must skip it and
// go on to the third instead of stopping there.
TEST_F(ModelSystemTest, BuildVisitsEveryBaseInSlotOrder) {
    StartModels();
    const int first = MakeModelBase(TwoMeshBase());
    const int second = MakeModelBase(TwoMeshBase());
    const int third = MakeModelBase(TwoMeshBase());
    DestroyHandle(second);
    ModelCalls.clear();
    EXPECT_EQ(BuildModelVertexBuffers(0), 0);
    const std::vector<std::string> setups = {"setup " + std::to_string(first & HANDLE_SLOT_MASK) + " 1 0",
                                             "setup " + std::to_string(third & HANDLE_SLOT_MASK) + " 1 0"};
    EXPECT_EQ(ModelCalls, setups);
}

TEST_F(ModelSystemTest, GraphicsEndAndScreenModeChangeDeleteTheModels) {
    StartModels();
    const int base = MakeModelBase(TwoMeshBase());
    const int model = MakeModel(base);
    EXPECT_EQ(HandleKindTable[HANDLEKIND_MODEL].liveCount, 1);
    // Set to 0 first, so the deletion is shown not to depend on hardware drawing still being
    // active when the graphics end.
    GraphicsSystem.hardwareActive = 0;
    EndGraphicsSystem();
    EXPECT_EQ(Instance(model), nullptr);
    EXPECT_EQ(Base(base), nullptr);
}

}  // namespace
}  // namespace ModelTest
