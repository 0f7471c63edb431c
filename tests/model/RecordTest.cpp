// The records' lifetimes: instance and reference counts, the delete
// routines, the optional blocks, detached animations and the physics teardown.
#include "ModelTestSupport.h"

#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxMemory.h"

namespace ModelTest {
namespace {

using namespace VoDov;

// Builds small model bases and instances, takes them apart again and checks what the records hold
// afterwards. An instance keeps its base alive: the base counts its own handle and each instance
// as a reference, and its record goes when the last reference does. ModelCalls logs the release
// and terminate steps in order, while the allocation count and PhysicsObjectsAlive show whether
// anything is left over. StartModels has to come before the first record is made, and a total used
// for comparison is read before the objects it measures exist.
class ModelRecordTest : public ModelFixture {};

// Meshes are numbered across the frames in order, so the root has meshes 0 and 1 and the child has
// mesh 2. Only the child has a shape, and only mesh 1 has two triangle lists. The tests below rely
// on these differences to tell frames and meshes apart.
BaseSpec SmallBase() {
    BaseSpec spec;
    FrameSpec root;
    root.meshCount = 2;
    spec.frames.push_back(root);
    FrameSpec child;
    child.parent = 0;
    child.meshCount = 1;
    child.shapeCount = 1;
    spec.frames.push_back(child);
    spec.meshes.resize(3);
    spec.meshes[1].triangleLists = 2;
    return spec;
}

// Runs the same deletions twice, since the base may go before or after its instances. The counts
// must agree with the linked list of instances at each step.
TEST_F(ModelRecordTest, InstanceAndReferenceCountsThroughDeletions) {
    StartModels();
    for (bool baseFirst : {false, true}) {
        SCOPED_TRACE(baseFirst ? "base handle first" : "instances first");
        const int base = MakeModelBase(SmallBase());
        const int a = MakeModel(base);
        const int b = MakeModel(base);
        const int c = MakeModel(base);
        ModelBase* record = Base(base);
        EXPECT_EQ(record->instanceCount, 3);
        // Three instances and the base's own handle make four references.
        EXPECT_EQ(record->referenceCount, 4);
        EXPECT_EQ(record->firstInstance, Instance(a));
        EXPECT_EQ(record->lastInstance, Instance(c));

        EXPECT_EQ(DestroyHandle(b), 0);  // the middle one
        EXPECT_EQ(record->instanceCount, 2);
        EXPECT_EQ(record->referenceCount, 3);
        // Taking out the middle instance has to join its two neighbours in both directions, or a
        // later walk from either end would reach a freed record.
        EXPECT_EQ(Instance(a)->next, Instance(c));
        EXPECT_EQ(Instance(c)->previous, Instance(a));

        if (baseFirst) {
            EXPECT_EQ(DestroyHandle(base), 0);
            ASSERT_EQ(Base(base), record);  // kept: instances remain
            // The handle's own reference is gone, so only those of a and c are left: 3 - 1 = 2.
            EXPECT_EQ(record->referenceCount, 2);
        }
        EXPECT_EQ(DestroyHandle(a), 0);
        EXPECT_EQ(record->firstInstance, Instance(c));
        EXPECT_EQ(Instance(c)->previous, nullptr);
        EXPECT_EQ(DestroyHandle(c), 0);
        if (baseFirst) {
            EXPECT_EQ(Base(base), nullptr);  // the last instance freed it
        } else {
            ASSERT_EQ(Base(base), record);
            EXPECT_EQ(record->instanceCount, 0);
            // With no instances left, the one remaining reference is the base handle's own, and it
            // keeps the record until that handle is deleted.
            EXPECT_EQ(record->referenceCount, 1);
            EXPECT_EQ(record->firstInstance, nullptr);
            EXPECT_EQ(record->lastInstance, nullptr);
            EXPECT_EQ(DestroyHandle(base), 0);
            EXPECT_EQ(Base(base), nullptr);
        }
    }
}

TEST_F(ModelRecordTest, DeleteRoutinesFreeEveryOwnedBlock) {
    StartModels();
    // Read before the graphs and records are made, so equality at the end means that the textures
    // and optional blocks were freed too.
    const int before = GetAllocationCount();
    BaseSpec spec = SmallBase();
    spec.textures.resize(2);
    spec.textures[0].graph = MakeTestGraph();
    spec.ownedBlocks = 1;
    spec.shapeCount = 2;
    spec.extraCount = 2;
    spec.chainBlocks = 3;
    spec.vertexBlock = 1;
    spec.texturesOwned = 1;
    spec.rigidBodyCount = 3;
    spec.jointCount = 2;
    const int base = MakeModelBase(spec);
    const int model = MakeModel(base);
    AddOptionalBlocks(model, 2);
    AttachAnimation(model, 2, {0, -1, 1});
    const int replacement = MakeTestGraph();
    SetReplacementImage(model, 1, replacement, 0);
    AddVertexBuffers(base, {3, 3});
    AddPhysics(model, 3, 2, 2);
    EXPECT_GT(PhysicsObjectsAlive, 0);
    // The setup above may have logged calls, so the log is emptied to hold only what the two
    // deletions do.
    ModelCalls.clear();

    EXPECT_EQ(DestroyHandle(base), 0);  // kept for the instance
    EXPECT_EQ(DestroyHandle(model), 0);
    EXPECT_EQ(Base(base), nullptr);
    // The replacement image belonged to the model and the other graph to the base's texture
    // record. Deleting the two records must delete both graphs, though neither is deleted here by
    // its own handle.
    EXPECT_EQ(IsGraphHandleValid(replacement), 0);
    EXPECT_EQ(IsGraphHandleValid(spec.textures[0].graph), 0);
    EXPECT_EQ(PhysicsObjectsAlive, 0);
    EXPECT_EQ(GetAllocationCount(), before);
    // The order matters: the instance's release comes first and the base's termination follows the
    // releases of both. The four list entries are one each for meshes 0 and 2 and two for mesh 1.
    const std::vector<std::string> expected = {"release model", "release base", "release model", "terminate base",
                                               "release list", "release list", "release list", "release list"};
    EXPECT_EQ(ModelCalls, expected);
}

// A handle made directly has no base and none of the model's arrays. The delete routine must cope
// with that, freeing the data block without a call to the back end.
TEST_F(ModelRecordTest, AnInstanceNotSetUpFreesOnlyItsDataBlock) {
    StartModels();
    const int before = GetAllocationCount();
    const int handle = CreateHandle(HANDLEKIND_MODEL, 0, -1);
    Instance(handle)->dataBlock = ALLOC_TAGGED(64);
    EXPECT_EQ(DestroyHandle(handle), 0);
    EXPECT_EQ(GetAllocationCount(), before);
    EXPECT_TRUE(ModelCalls.empty());
}

// The arguments are the model, a frame or -1, the two options a and b, and a mesh or -1. With -1
// for both frame and mesh, the model's own blocks are meant.
TEST_F(ModelRecordTest, DerivedBlockSelection) {
    StartModels();
    const int base = MakeModelBase(SmallBase());
    const int model = MakeModel(base);
    AddOptionalBlocks(model, 0);
    Model* m = Instance(model);
    // The model's block 2a + b.
    EXPECT_EQ(ReleaseModelDerivedBlock(model, -1, 1, 0, -1), 0);
    // Options 1 and 0 give index 2 * 1 + 0 = 2. Block 1 must survive, which shows that the options
    // are not swapped.
    EXPECT_EQ(m->derived[2], nullptr);
    EXPECT_EQ(m->derivedBuilt[2], 0);
    EXPECT_NE(m->derived[1], nullptr);
    // Options are taken as 0 or 1.
    EXPECT_EQ(ReleaseModelDerivedBlock(model, -1, 0, 7, -1), 0);
    // The option 7 counts as 1, so the index is 2 * 0 + 1 = 1 and not 7, which would lie outside
    // the four blocks.
    EXPECT_EQ(m->derived[1], nullptr);
    // Frame f's block.
    EXPECT_EQ(ReleaseModelDerivedBlock(model, 1, 1, 1, -1), 0);
    EXPECT_EQ(m->frames[1].derived[3], nullptr);
    EXPECT_NE(m->frames[0].derived[3], nullptr);
    // The base has two frames, so 2 is the first index out of range.
    EXPECT_EQ(ReleaseModelDerivedBlock(model, 2, 0, 0, -1), -1);
    // A mesh: block a, the second option ignored.
    EXPECT_EQ(ReleaseModelDerivedBlock(model, -1, 1, 1, 2), 0);
    EXPECT_EQ(m->meshes[2].derived[1], nullptr);
    EXPECT_EQ(m->meshes[2].derivedBuilt[1], 0);
    EXPECT_NE(m->meshes[2].derived[0], nullptr);
    EXPECT_EQ(ReleaseModelDerivedBlock(model, -1, 1, 0, 2), 0);  // already gone: still 0
    EXPECT_EQ(ReleaseModelDerivedBlock(model, -1, 0, 0, 3), -1);
    // The m-th mesh of frame f.
    EXPECT_EQ(ReleaseModelDerivedBlock(model, 1, 0, 1, 0), 0);
    // Mesh 0 of frame 1 is mesh 2 of the whole model, because frame 0 takes the first two.
    EXPECT_EQ(m->meshes[2].derived[0], nullptr);
    // Mesh 1 exists in the model, but frame 1 has a single mesh, so the range is checked against
    // the frame's own count.
    EXPECT_EQ(ReleaseModelDerivedBlock(model, 1, 0, 0, 1), -1);
    // A base handle is a valid handle of the wrong kind and is refused.
    EXPECT_EQ(ReleaseModelDerivedBlock(base, -1, 0, 0, -1), -1);

    // Chained blocks: the same selection.
    EXPECT_EQ(ReleaseModelChainedBlock(model, 0, -1), 0);
    EXPECT_EQ(m->frames[0].chained, nullptr);
    EXPECT_EQ(ReleaseModelChainedBlock(model, 0, 1), 0);
    // Frame 0 starts at mesh 0, so here the index within the frame and the one within the model
    // are the same.
    EXPECT_EQ(m->meshes[1].chained, nullptr);
    EXPECT_EQ(ReleaseModelChainedBlock(model, -1, -1), 0);
    EXPECT_EQ(m->chained, nullptr);
    EXPECT_EQ(ReleaseModelChainedBlock(model, 5, -1), -1);
    EXPECT_EQ(ReleaseModelChainedBlock(model, -1, 3), -1);
}

// Detaching has to mark what the animation had moved as out of date, so that the next update works
// it out again without it.
TEST_F(ModelRecordTest, DetachModelAnimation) {
    StartModels();
    const int model = MakeModel(MakeModelBase(SmallBase()));
    Model* m = Instance(model);
    UpdateModelDrawMaterial(&m->frames[0], nullptr);  // every change bit clear
    AttachAnimation(model, 2, {1, -1});
    m->matricesCurrent = m->attachmentsCurrent = 1;
    // Slots run from 0 to 1 here. A refused index must leave the flags as they were, which is why
    // they were set to 1 just before.
    EXPECT_EQ(DetachModelAnimation(model, 2), -1);
    EXPECT_EQ(DetachModelAnimation(model, -1), -1);
    EXPECT_EQ(m->matricesCurrent, 1);

    EXPECT_EQ(DetachModelAnimation(model, 0), 0);
    EXPECT_EQ(m->attachSlots[0].inUse, 0);
    EXPECT_EQ(m->attachSlots[0].block, nullptr);
    EXPECT_EQ(m->attachedAnimationCount, 0);
    EXPECT_EQ(m->matricesCurrent, 0);
    EXPECT_EQ(m->attachmentsCurrent, 0);
    EXPECT_EQ(m->shapesChanged, 1);
    EXPECT_EQ(m->frames[1].shapeChanged, 1);  // its base has shapes
    EXPECT_EQ(m->frames[0].shapeChanged, 0);
    // Only frame 1 was driven by the animation, so frame 0 must not be marked for recalculation.
    EXPECT_TRUE(IsModelChangeBitSet(m->frames[1].transformBits));
    EXPECT_FALSE(IsModelChangeBitSet(m->frames[0].transformBits));
    for (int f = 0; f < 2; ++f) {
        // There are two entries per frame, one for each slot, so slot 0 of frame f is at f * 2:
        // entries 0 and 2.
        EXPECT_EQ(m->frameSlotEntries[f * 2].flag, 0);
        EXPECT_EQ(m->frameSlotEntries[f * 2].value, 0);
    }
    // A slot not in use: only the two flags.
    m->matricesCurrent = m->attachmentsCurrent = 1;
    EXPECT_EQ(DetachModelAnimation(model, 1), 0);
    // The count stays at 0 and does not drop to -1 for a slot that held nothing.
    EXPECT_EQ(m->attachedAnimationCount, 0);
    EXPECT_EQ(m->matricesCurrent, 0);
    EXPECT_EQ(m->attachmentsCurrent, 0);
}

TEST_F(ModelRecordTest, PhysicsTearsDownConstraintsBeforeBodies) {
    StartModels();
    BaseSpec spec = SmallBase();
    spec.rigidBodyCount = 3;
    spec.jointCount = 2;
    const int model = MakeModel(MakeModelBase(spec));
    // Read after the model but before its physics, so the difference is what AddPhysics made: 15
    // objects in all.
    const int before = PhysicsObjectsAlive;
    AddPhysics(model, 3, 2, 2);
    // Six world objects, three bodies, two motion states, two constraints and
    // two of the three rigid-body records' own objects.
    EXPECT_EQ(PhysicsObjectsAlive - before, 6 + 3 + 2 + 2 + 2);
    Model* m = Instance(model);
    EXPECT_EQ(DestroyModelPhysics(m), 0);
    EXPECT_EQ(PhysicsObjectsAlive, before);
    // A constraint refers to the bodies it joins, so both constraints must leave the world before
    // the three bodies do.
    EXPECT_EQ(PhysicsRemovals, (std::vector<std::string>{"c", "c", "b", "b", "b"}));
    EXPECT_EQ(m->physics.world, nullptr);
    EXPECT_EQ(m->physics.configuration, nullptr);
    EXPECT_EQ(m->physics.filter, nullptr);
    EXPECT_EQ(m->rigidBodies[0].object, nullptr);
    EXPECT_EQ(m->rigidBodies[0].words[0], nullptr);
    EXPECT_NE(m->rigidBodies[2].words[0], nullptr);  // shared: left alone
    // Joints follow the same rule as bodies: the word the joint owns is cleared, the other is
    // kept.
    EXPECT_EQ(m->joints[0].word, nullptr);
    EXPECT_NE(m->joints[1].word, nullptr);
    // Without a world.
    EXPECT_EQ(Physics_DestroyWorld(&m->physics), -1);
}

}  // namespace
}  // namespace ModelTest
