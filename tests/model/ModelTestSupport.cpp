/*
 * Builds model bases and instances directly in memory and records what the model code asks of its
 * back end. A base is made first from a spec and keeps the spec data that instances need in an
 * extras record at the start of its data block; an instance is then laid out from that base, and
 * the Add, Attach and Set helpers hang optional data on it afterwards. The back-end table appends
 * to shared global lists, which the fixture empties between tests and the counting and parsing
 * helpers read. Models can be made once the fixture has started the model system.
 */
#include "ModelTestSupport.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxMemory.h"

#include <btBulletDynamicsCommon.h>

#include <cstring>
#include <memory>
#include <utility>

namespace ModelTest {

using namespace VoDov;

std::vector<std::string> ModelCalls;
std::vector<void*> ReleasedBuffers;
// Goes up and down with the counted physics objects below. SetUp does not reset it, unlike the
// three lists, so its value carries over from one test to the next.
int PhysicsObjectsAlive = 0;
std::vector<std::string> PhysicsRemovals;

namespace {

// Lays arrays out in one block: a first pass measures, the second hands out.
class Carver {
public:
    // A null block puts the carver in measuring mode: Take then returns null but still adds up
    // sizes.
    explicit Carver(uint8_t* block) : block_(block) {}
    template <class T>
    T* Take(int count) {
        // The offset is taken before the size is added, and each size is rounded up to a multiple
        // of 16, so every array starts on a 16-byte step of the block. Five 4-byte ints need 20
        // bytes and use (20 + 15) & ~15 = 32. A zero or negative count uses no space, and its
        // pointer coincides with that of the next array.
        const size_t at = used_;
        used_ += (sizeof(T) * static_cast<size_t>(count < 0 ? 0 : count) + 15) & ~size_t{15};
        return block_ != nullptr ? reinterpret_cast<T*>(block_ + at) : nullptr;
    }
    size_t Used() const { return used_; }

private:
    uint8_t* block_;
    size_t used_ = 0;
};

// Runs the same layout twice, so it must take the same arrays with the same counts in both passes,
// and must not write through the pointers of the first pass, which are null. Lambdas that capture
// by reference end up holding the addresses of the second pass.
template <class Layout>
void* CarveBlock(Layout layout) {
    Carver measure(nullptr);
    layout(measure);
    // The extra 16 bytes keep the request above zero when the layout takes nothing. Later code
    // counts on the zeroing, for example for null child, sibling and first-mesh pointers.
    auto* block = static_cast<uint8_t*>(ALLOC_TAGGED_ZEROED(measure.Used() + 16));
    Carver hand(block);
    layout(hand);
    return block;
}

// A 32-byte heap block whose contents are not used by these helpers; it matters only as something
// that has an owner.
void* OwnedBlock() { return ALLOC_TAGGED(32); }

// What the base keeps for its instances beyond the records: the frame tree,
// the meshes' frames and the change-bit layout (bit 0 the whole model, then
// each frame followed by its meshes, in frame order).
struct BaseExtras {
    int* parents;
    int* meshFrames;
    int* frameBits;
    int* meshBits;
    // Inclusive, so a frame without meshes or children ends at its own bit.
    int* subtreeEnds;  // last bit of each frame's subtree
    ModelChangeBitsBase* frameBitBases;
    ModelChangeBitsBase* meshBitBases;
    // Each frame has a row of wordCount words, as many as the whole model needs, though only the
    // first fillWordCount of them are used.
    uint32_t* fillWords;  // per frame, words from its first word on
    int* fillOffsets;
    int bitCount;
    int wordCount;
    float* translations;  // three per frame
    MaterialSpec* materialSpecs;
    MeshSpec* meshSpecs;
};

// Kept in the base's first extra-less place: the data block starts with it.
BaseExtras* ExtrasOf(ModelBase* base) { return static_cast<BaseExtras*>(base->dataBlock); }

// Alive count for the objects held by rigid-body records; the overriding destructor also runs when
// the object is deleted through its base pointer.
struct CountingObject : ModelPhysicsObject {
    CountingObject() { ++PhysicsObjectsAlive; }
    ~CountingObject() override { --PhysicsObjectsAlive; }
};

// Adds the alive count to a Bullet class without changing its behaviour. The override on the
// destructor makes the compiler insist that T has a virtual one, so a delete through a plain
// Bullet pointer still lowers the count.
template <class T>
struct Counted : T {
    template <class... A>
    explicit Counted(A&&... a) : T(std::forward<A>(a)...) {
        // Reached only after T has been constructed, so an object that exists is counted once.
        ++PhysicsObjectsAlive;
    }
    ~Counted() override { --PhysicsObjectsAlive; }
};

// Notes each removal before passing it on to Bullet, so the list shows the order in which the
// caller took the world apart.
struct RecordingWorld : btDiscreteDynamicsWorld {
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    void removeConstraint(btTypedConstraint* constraint) override {
        PhysicsRemovals.emplace_back("c");
        btDiscreteDynamicsWorld::removeConstraint(constraint);
    }
    void removeCollisionObject(btCollisionObject* object) override {
        PhysicsRemovals.emplace_back("b");
        btDiscreteDynamicsWorld::removeCollisionObject(object);
    }
};

// Accepts every pair. While a filter callback is installed, Bullet's pair cache asks it instead of
// comparing collision groups and masks.
struct FilterCallback : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy*, btBroadphaseProxy*) const override { return true; }
};

// ---- the recording side

int Record(const std::string& call) {
    // The recorders that return this result directly all answer 0 to the model code.
    ModelCalls.push_back(call);
    return 0;
}

// Handed to the shared release bodies as the function that gets rid of a buffer. It only keeps the
// address, which is why the buffers may be plain bytes of a static array.
void RecordRelease(void* buffer) { ReleasedBuffers.push_back(buffer); }

int RecBegin(Model*) { return Record("begin"); }
// The number is the mesh's distance from the start of the instance's mesh array, so the mesh must
// lie in that array. A list of -1 gives "mesh 3"; another value gives "mesh 3 list", without the
// list's number.
int RecMesh(ModelMesh* mesh, int list) {
    const Model* model = mesh->frame->model;
    return Record("mesh " + std::to_string(mesh - model->meshes) + (list == -1 ? "" : " list"));
}
int RecEnd() { return Record("end"); }
int RecShapes(int) { return Record("shapes"); }
int RecSetup(int handle, int flag, int argument) {
    // Masking leaves just the slot part of the handle, so the text does not depend on the handle's
    // other bits. Slot 2 with flag 1 and argument 0 reads "setup 2 1 0".
    return Record("setup " + std::to_string(handle & HANDLE_SLOT_MASK) + " " + std::to_string(flag) + " " +
                  std::to_string(argument));
}
int RecShapeBuffers(int, int) { return Record("shape buffers"); }
int RecTerminateBase(ModelBase*) { return Record("terminate base"); }
int RecReleaseList(ModelTriangleListBase*) { return Record("release list"); }
// Logs the call first, then runs the shared body, so the buffers it releases end up in
// ReleasedBuffers.
int RecReleaseBase(int handle) {
    Record("release base");
    return ReleaseModelBaseVertexBuffersWith(handle, &RecordRelease);
}
int RecReleaseModel(int handle) {
    Record("release model");
    return ReleaseModelVertexBuffersWith(handle, &RecordRelease);
}
int RecTerminate() { return Record("terminate"); }

}  // namespace

ModelBackEndSide MakeRecordingModelSide() {
    // Value-initialised, so an entry that is not assigned below is null and not garbage.
    ModelBackEndSide side{};
    side.BeginModelDrawOnBackEnd = &RecBegin;
    side.DrawModelMeshOnBackEnd = &RecMesh;
    side.EndModelDrawOnBackEnd = &RecEnd;
    side.UpdateModelShapesOnBackEnd = &RecShapes;
    side.SetupModelBaseVertexBuffersOnBackEnd = &RecSetup;
    side.CreateModelShapeBuffersOnBackEnd = &RecShapeBuffers;
    side.TerminateModelBaseOnBackEnd = &RecTerminateBase;
    side.ReleaseTriangleListBaseOnBackEnd = &RecReleaseList;
    side.ReleaseModelBaseVertexBuffersOnBackEnd = &RecReleaseBase;
    side.ReleaseModelVertexBuffersOnBackEnd = &RecReleaseModel;
    side.TerminateModelSystemOnBackEnd = &RecTerminate;
    return side;
}

// Compares whole strings: "mesh 3" does not count "mesh 3 list", and a bare "setup" matches
// nothing because those entries carry numbers.
int CountModelCalls(const std::string& name) {
    int n = 0;
    for (const std::string& c : ModelCalls) n += c == name ? 1 : 0;
    return n;
}

// Takes both mesh forms, since std::stoi stops at the first character that is not a digit: "mesh
// 12 list" gives 12. A mesh appears once per recorded call, so one drawn list by list is repeated.
std::vector<int> DrawnMeshes() {
    std::vector<int> out;
    for (const std::string& c : ModelCalls)
        if (c.rfind("mesh ", 0) == 0) out.push_back(std::stoi(c.substr(5)));
    return out;
}

ModelBase* Base(int handle) { return GetModelBaseEntry(handle); }
Model* Instance(int handle) { return GetModelEntry(handle); }

// The frames' mesh counts must add up to the number of mesh specs, because meshes are dealt out to
// frames by a running cursor with no bounds check.
int MakeModelBase(const BaseSpec& spec) {
    const int handle = CreateHandle(HANDLEKIND_MODELBASE, 0, -1);
    if (handle == -1) return -1;
    ModelBase* base = Base(handle);
    const int frames = static_cast<int>(spec.frames.size());
    const int meshes = static_cast<int>(spec.meshes.size());
    const int materials = static_cast<int>(spec.materials.size());
    const int textures = static_cast<int>(spec.textures.size());
    int lists = 0;
    for (const MeshSpec& m : spec.meshes) lists += m.triangleLists;
    const int bitCount = 1 + frames + meshes;
    // Rounds up to whole words: 32 bits need (32 + 31) / 32 = 1 word, 33 bits need 2.
    const int wordCount = (bitCount + 31) / 32;

    BaseExtras* extras = nullptr;
    base->dataBlock = CarveBlock([&](Carver& c) {
        // Must stay the first Take, as ExtrasOf reads the record from offset 0 of the data block.
        extras = c.Take<BaseExtras>(1);
        base->frames = c.Take<ModelFrameBase>(frames);
        base->meshes = c.Take<ModelMeshBase>(meshes);
        base->materials = c.Take<ModelMaterialBase>(materials);
        // Owned textures live in an allocation of their own, so here they take no space and
        // base->textures is left for the code after the carving.
        ModelTextureBase* carvedTextures = c.Take<ModelTextureBase>(spec.texturesOwned ? 0 : textures);
        if (!spec.texturesOwned) base->textures = carvedTextures;
        base->triangleLists = c.Take<ModelTriangleListBase>(lists);
        base->shapes = c.Take<ModelShapeBase>(spec.shapeCount);
        base->extras = c.Take<ModelExtraRecord>(spec.extraCount);
        // Collected in a local first, because during the measuring pass there is no record to
        // write to; the copy at the end happens only in the second pass.
        BaseExtras taken{};
        taken.parents = c.Take<int>(frames);
        taken.meshFrames = c.Take<int>(meshes);
        taken.frameBits = c.Take<int>(frames);
        taken.meshBits = c.Take<int>(meshes);
        taken.subtreeEnds = c.Take<int>(frames);
        taken.frameBitBases = c.Take<ModelChangeBitsBase>(frames);
        taken.meshBitBases = c.Take<ModelChangeBitsBase>(meshes);
        taken.fillWords = c.Take<uint32_t>(frames * wordCount);
        taken.fillOffsets = c.Take<int>(frames);
        taken.translations = c.Take<float>(frames * 3);
        taken.materialSpecs = c.Take<MaterialSpec>(materials);
        taken.meshSpecs = c.Take<MeshSpec>(meshes);
        if (extras != nullptr) *extras = taken;
    });
    extras = ExtrasOf(base);
    if (spec.texturesOwned)
        base->textures = static_cast<ModelTextureBase*>(
            ALLOC_TAGGED_ZEROED(sizeof(ModelTextureBase) * static_cast<size_t>(textures > 0 ? textures : 1)));

    // The base's own reference; MakeModel adds one for each instance.
    base->referenceCount = 1;
    base->packDraw = spec.packDraw;
    base->materialOrder = spec.materialOrder;
    base->frameCount = frames;
    base->meshCount = meshes;
    base->materialCount = materials;
    base->textureCount = textures;
    base->texturesOwned = spec.texturesOwned;
    base->shapeCount = spec.shapeCount;
    base->rigidBodyCount = spec.rigidBodyCount;
    base->jointCount = spec.jointCount;
    base->triangleListCount = lists;
    base->extraCount = spec.extraCount;

    // Bits in frame order: the frame, then its meshes.
    extras->bitCount = bitCount;
    extras->wordCount = wordCount;
    // These cursors run on across frames and are not reset. Bit 0 is the whole model, so frames
    // start at 1: a frame with two meshes takes bit 1 and its meshes 2 and 3, and the next frame
    // takes bit 4.
    int bit = 1, mesh = 0, list = 0;
    for (int f = 0; f < frames; ++f) {
        const FrameSpec& fs = spec.frames[static_cast<size_t>(f)];
        ModelFrameBase& fb = base->frames[f];
        std::memcpy(fb.boxMin, fs.boxMin, sizeof(fb.boxMin));
        std::memcpy(fb.boxMax, fs.boxMax, sizeof(fb.boxMax));
        fb.noCulling = fs.noCulling;
        fb.meshCount = fs.meshCount;
        // A slice of the base's shared mesh array. With no meshes it points at the place where the
        // next frame's meshes begin, so it is only meaningful together with meshCount.
        fb.meshes = base->meshes + mesh;
        fb.shapeCount = fs.shapeCount;
        if (spec.ownedBlocks) {
            fb.block = OwnedBlock();
            fb.blockOwned = 1;
        }
        extras->parents[f] = fs.parent;
        for (int k = 0; k < 3; ++k) extras->translations[f * 3 + k] = fs.translate[k];
        extras->frameBits[f] = bit++;
        for (int i = 0; i < fs.meshCount; ++i, ++mesh) {
            const MeshSpec& ms = spec.meshes[static_cast<size_t>(mesh)];
            ModelMeshBase& mb = base->meshes[mesh];
            mb.useVertexDiffuseColour = ms.useVertexDiffuse;
            mb.vertexColoursNotOpaque = ms.vertexColoursNotOpaque;
            mb.lateTranslucent = static_cast<uint8_t>(ms.lateTranslucent);
            mb.triangleListCount = ms.triangleLists;
            mb.triangleLists = base->triangleLists + list;
            for (int t = 0; t < ms.triangleLists; ++t, ++list) {
                ModelTriangleListBase& tl = base->triangleLists[list];
                // Cycles through 0 to 3 by the list's number in the whole base, so list 5 gets
                // type 1.
                tl.vertexType = list % 4;
                if (spec.ownedBlocks) {
                    tl.blocks[0] = OwnedBlock();
                    tl.blocks[1] = OwnedBlock();
                    tl.blockOwned[0] = tl.blockOwned[1] = 1;
                }
            }
            if (spec.ownedBlocks) {
                mb.block = OwnedBlock();
                mb.blockOwned = 1;
            }
            extras->meshFrames[mesh] = f;
            extras->meshBits[mesh] = bit++;
        }
    }
    // Subtree ends: frames come parents first, so a frame's subtree runs up
    // to the next frame that is not its descendant.
    for (int f = frames - 1; f >= 0; --f) {
        // Starts from the frame's own meshes and is then raised by its descendants. Take a root
        // with one mesh, a child with two and a second child with none: the frame bits are 1, 3
        // and 6, the children end at 5 and 6, and the root's 1 + 1 = 2 grows to 6.
        int end = extras->frameBits[f] + spec.frames[static_cast<size_t>(f)].meshCount;
        for (int g = f + 1; g < frames; ++g) {
            // Climbs from g towards the root until it meets f or runs out of parents. The first
            // frame outside the subtree ends the scan, so a subtree split into separate runs would
            // be cut short.
            int a = extras->parents[g];
            while (a != -1 && a != f) a = extras->parents[a];
            if (a != f) break;
            // Frame g's end is already known because the outer loop goes from the last frame to
            // the first.
            end = extras->subtreeEnds[g] > end ? extras->subtreeEnds[g] : end;
        }
        extras->subtreeEnds[f] = end;
        const int first = extras->frameBits[f];
        // Word indexes in the row are relative to the word holding the frame's own bit. For bits
        // 30 to 33, word 0 gets bits 30 and 31, word 1 gets bits 0 and 1, and fillWordCount is 33
        // / 32 - 0 + 1 = 2.
        uint32_t* fill = extras->fillWords + f * wordCount;
        const int firstWord = first / 32;
        for (int b = first; b <= end; ++b) fill[b / 32 - firstWord] |= 1u << (b % 32);
        ModelChangeBitsBase& cb = extras->frameBitBases[f];
        cb.fillWords = fill;
        cb.fillWordCount = end / 32 - firstWord + 1;
        cb.checkBit = 1u << (first % 32);
    }
    for (int m = 0; m < meshes; ++m) {
        ModelChangeBitsBase& cb = extras->meshBitBases[m];
        // A mesh has nothing below it, so it gets a check bit but no words to fill.
        cb.fillWords = nullptr;
        cb.fillWordCount = 0;
        cb.checkBit = 1u << (extras->meshBits[m] % 32);
    }
    for (int t = 0; t < textures; ++t) {
        const TextureSpec& ts = spec.textures[static_cast<size_t>(t)];
        ModelTextureBase& tb = base->textures[t];
        tb.hasAlpha = ts.hasAlpha;
        tb.alternative = ts.alternative;
        tb.alternativeHasAlpha = ts.alternativeHasAlpha;
        tb.graph = ts.graph;
        if (spec.ownedBlocks) {
            for (int p = 0; p < 3; ++p) {
                // Each pair has one owned flag covering both of its blocks; the singles are given
                // no flag.
                tb.pairOwned[p] = 1;
                tb.pairs[p][0] = OwnedBlock();
                tb.pairs[p][1] = OwnedBlock();
            }
            tb.singles[0] = OwnedBlock();
            tb.singles[1] = OwnedBlock();
        }
    }
    for (int s = 0; s < spec.shapeCount; ++s) {
        // Shapes, like the extra records after them, get their blocks whatever ownedBlocks says;
        // their counts alone decide.
        base->shapes[s].block = OwnedBlock();
        base->shapes[s].blockOwned = 1;
    }
    for (int e = 0; e < spec.extraCount; ++e) {
        base->extras[e].owned = 1;
        base->extras[e].blocks[0] = OwnedBlock();
        base->extras[e].blocks[1] = OwnedBlock();
    }
    for (int i = 0; i < spec.chainBlocks; ++i) {
        auto* link = static_cast<ModelBlockChainLink*>(ALLOC_TAGGED(sizeof(ModelBlockChainLink) + 16));
        // Each link goes in at the head, so the chain runs from the newest to the oldest.
        link->next = base->blockChain;
        base->blockChain = link;
    }
    if (spec.vertexBlock) {
        base->vertexBlock = ALLOC_TAGGED(9 * 16);
        // The nine views lie 16 bytes apart inside one 144-byte allocation, at offsets 0 to 128.
        // Only vertexBlock is an allocation that can be freed.
        for (int v = 0; v < 9; ++v) base->vertexViews[v] = static_cast<uint8_t*>(base->vertexBlock) + v * 16;
    }
    for (int m = 0; m < materials; ++m) {
        base->materials[m].reserved = m;
        // Material and mesh specs are copied into the base because MakeModel receives only a
        // handle, and the caller's spec may be gone by then.
        extras->materialSpecs[m] = spec.materials[static_cast<size_t>(m)];
    }
    for (int m = 0; m < meshes; ++m) extras->meshSpecs[m] = spec.meshes[static_cast<size_t>(m)];
    return handle;
}

int MakeModel(int baseHandle) {
    ModelBase* base = Base(baseHandle);
    // Checked before a handle is created, so a bad base leaves no half-made instance behind.
    if (base == nullptr) return -1;
    const int handle = CreateHandle(HANDLEKIND_MODEL, 0, -1);
    if (handle == -1) return -1;
    Model* model = Instance(handle);
    BaseExtras* extras = ExtrasOf(base);
    const int frames = base->frameCount, meshes = base->meshCount;
    // The model is given no pointer to its material array here; the materials are reached through
    // the meshes that use them.
    ModelMaterial* materials = nullptr;
    model->dataBlock = CarveBlock([&](Carver& c) {
        model->changeBits = c.Take<uint32_t>(extras->wordCount);
        model->frames = c.Take<ModelFrame>(frames);
        model->meshes = c.Take<ModelMesh>(meshes);
        materials = c.Take<ModelMaterial>(base->materialCount);
        model->triangleLists = c.Take<ModelTriangleList>(base->triangleListCount);
        if (!base->texturesOwned) model->textures = c.Take<ModelTexture>(base->textureCount);
        model->rigidBodies = c.Take<ModelRigidBody>(base->rigidBodyCount);
        model->joints = c.Take<ModelJoint>(base->jointCount);
        model->queuedCopyMatrices = c.Take<Matrix3x4F>(4);
    });
    if (base->texturesOwned)
        model->textures = static_cast<ModelTexture*>(
            ALLOC_TAGGED_ZEROED(sizeof(ModelTexture) * static_cast<size_t>(base->textureCount + 1)));
    model->texturesOwned = base->texturesOwned;
    // In bytes: two words give 8.
    model->changeBitsSize = extras->wordCount * 4;
    model->baseHandle = baseHandle;
    model->base = base;
    model->visible = 1;
    model->opacity = 1.0f;
    // The frame matrices are written directly further down, so they are marked as up to date from
    // the start.
    model->matricesCurrent = 1;
    model->attachmentsCurrent = 1;
    for (int m = 0; m < base->materialCount; ++m) {
        const MaterialSpec& ms = extras->materialSpecs[m];
        materials[m].base = &base->materials[m];
        materials[m].diffuse[0] = materials[m].diffuse[1] = materials[m].diffuse[2] = 1.0f;
        materials[m].diffuse[3] = ms.diffuseAlpha;
        materials[m].blendMode = ms.blendMode;
        materials[m].blendParam = ms.blendParam;
        materials[m].diffuseLayerCount = ms.layerCount;
        materials[m].firstLayerTexture = ms.firstTexture;
    }
    for (int f = 0; f < frames; ++f) {
        ModelFrame& frame = model->frames[f];
        frame.model = model;
        frame.base = &base->frames[f];
        const int parent = extras->parents[f];
        frame.parent = parent >= 0 ? &model->frames[parent] : nullptr;
        const int bit = extras->frameBits[f];
        // Pairs the frame's shared masks with the word of this instance that holds its bit. Bit 35
        // lies in word 1, where the check bit is 1 << 3. The transform bits are a copy, so both
        // use the same bit.
        frame.drawMaterialBits = {&extras->frameBitBases[f], &model->changeBits[bit / 32]};
        frame.transformBits = frame.drawMaterialBits;
        frame.localToWorld = {};
        for (int r = 0; r < 3; ++r) {
            frame.localToWorld.m[r][r] = 1.0f;
            // The translation goes into the fourth column of an identity matrix as it stands,
            // without the parent's added. A child with x = 1 under a parent at x = 5 ends up at
            // world x = 1, so specs give world positions.
            frame.localToWorld.m[r][3] = extras->translations[f * 3 + r];
        }
        frame.values.visible = 1;
        frame.values.opacity = 1.0f;
    }
    // Children and siblings in frame order.
    for (int f = frames - 1; f >= 0; --f) {
        ModelFrame& frame = model->frames[f];
        if (frame.parent != nullptr) {
            // Pushing at the head while walking backwards leaves siblings in ascending order:
            // children 1 and 3 are pushed as 3, then 1, and read as 1, 3.
            frame.nextSibling = frame.parent->firstChild;
            frame.parent->firstChild = &frame;
        }
    }
    // Frames without a parent were passed over above, so they are linked to one another here,
    // starting from frame 0.
    ModelFrame* lastTop = nullptr;
    for (int f = 0; f < frames; ++f) {
        if (model->frames[f].parent != nullptr) continue;
        if (lastTop != nullptr) lastTop->nextSibling = &model->frames[f];
        lastTop = &model->frames[f];
    }
    int list = 0;
    for (int m = 0; m < meshes; ++m) {
        ModelMesh& mesh = model->meshes[m];
        mesh.frame = &model->frames[extras->meshFrames[m]];
        if (mesh.frame->firstMesh == nullptr) mesh.frame->firstMesh = &mesh;
        mesh.base = &base->meshes[m];
        // The material number must be below the base's material count; it is not checked.
        mesh.material = &materials[extras->meshSpecs[m].material];
        const int bit = extras->meshBits[m];
        mesh.changeBits = {&extras->meshBitBases[m], &model->changeBits[bit / 32]};
        mesh.values.visible = 1;
        mesh.values.opacity = 1.0f;
        mesh.blendMode = extras->meshSpecs[m].blendMode;
        mesh.blendParam = extras->meshSpecs[m].blendParam;
        mesh.triangleLists = model->triangleLists + list;
        // Advances in the same mesh order as in MakeModelBase, so triangle list i of the instance
        // corresponds to list i of the base.
        list += mesh.base->triangleListCount;
    }
    for (int t = 0; t < base->textureCount; ++t) {
        model->textures[t].base = &base->textures[t];
        // The records start zeroed, and 0 is not the no-graph value, so -1 has to be written.
        model->textures[t].replacementGraph = -1;
        model->textures[t].userGraph = -1;
    }
    // Everything changed: the whole-model bit and every node's bit.
    for (int b = 0; b < extras->bitCount; ++b) model->changeBits[b / 32] |= 1u << (b % 32);

    // Appends to the base's list of instances, linked both ways. AddVertexBuffers walks this list
    // from firstInstance.
    model->previous = base->lastInstance;
    if (base->lastInstance != nullptr) base->lastInstance->next = model;
    else base->firstInstance = model;
    base->lastInstance = model;
    ++base->instanceCount;
    ++base->referenceCount;
    return handle;
}

// Meant to be called once per model, since it overwrites the pointers without freeing what they
// held. Meshes get two derived blocks, the model and each frame four. Two frames, three meshes and
// subBlocks 2 give 4 + 8 + 6 = 18 derived blocks, 6 chained blocks and 12 sub-blocks.
void AddOptionalBlocks(int modelHandle, int subBlocks) {
    Model* model = Instance(modelHandle);
    auto chained = [subBlocks]() {
        auto* block = static_cast<ModelChainedBlock*>(ALLOC_TAGGED_ZEROED(sizeof(ModelChainedBlock)));
        for (int i = 0; i < subBlocks; ++i) {
            auto* sub = static_cast<ModelChainSubBlock*>(ALLOC_TAGGED(sizeof(ModelChainSubBlock) + 8));
            sub->next = block->chain.first;
            block->chain.first = sub;
        }
        return block;
    };
    for (int i = 0; i < 4; ++i) {
        model->derived[i] = OwnedBlock();
        model->derivedBuilt[i] = 1;
    }
    model->chained = chained();
    for (int f = 0; f < model->base->frameCount; ++f) {
        for (int i = 0; i < 4; ++i) {
            model->frames[f].derived[i] = OwnedBlock();
            model->frames[f].derivedBuilt[i] = 1;
        }
        model->frames[f].chained = chained();
    }
    for (int m = 0; m < model->base->meshCount; ++m) {
        for (int i = 0; i < 2; ++i) {
            model->meshes[m].derived[i] = OwnedBlock();
            model->meshes[m].derivedBuilt[i] = 1;
        }
        model->meshes[m].chained = chained();
    }
}

// Takes at most seven tracks, the last index of the descriptor table, and fills slot 0 only. The
// table is static because the attached block keeps a pointer into it.
void AttachAnimation(int modelHandle, int slots, const std::vector<int>& frames) {
    Model* model = Instance(modelHandle);
    static const ModelAnimationDesc descs[] = {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}};
    // The slot array is created by the first call alone, while the stride further down uses the
    // argument, so a later call on the same model must pass the same slot count.
    if (model->attachSlots == nullptr) {
        // The frame-slot entries share the slot array's block.
        const size_t slotBytes = (sizeof(ModelAttachSlot) * static_cast<size_t>(slots) + 15) & ~size_t{15};
        auto* block = static_cast<uint8_t*>(ALLOC_TAGGED_ZEROED(
            slotBytes + sizeof(ModelFrameSlotEntry) * static_cast<size_t>(slots * model->base->frameCount + 1)));
        model->attachSlotCount = slots;
        model->attachSlots = reinterpret_cast<ModelAttachSlot*>(block);
        // Points inside the slot array's allocation, after the slots rounded up to 16 bytes, so it
        // must not be freed separately.
        model->frameSlotEntries = reinterpret_cast<ModelFrameSlotEntry*>(block + slotBytes);
    }
    const size_t tracks = frames.size();
    auto* block = static_cast<ModelAttachBlock*>(
        ALLOC_TAGGED_ZEROED(sizeof(ModelAttachBlock) + sizeof(ModelAttachTrack) * (tracks + 1)));
    block->desc = &descs[tracks];
    // The tracks directly follow the block's header in the same allocation. A negative frame
    // number gives a track without a target frame.
    block->tracks = reinterpret_cast<ModelAttachTrack*>(block + 1);
    for (size_t t = 0; t < tracks; ++t)
        block->tracks[t].frame = frames[t] >= 0 ? &model->frames[frames[t]] : nullptr;
    model->attachSlots[0] = {1, block};
    // Entries are grouped by frame, so slot 0 of frame f is at f * slots: with three slots, frames
    // 0, 1 and 2 use entries 0, 3 and 6.
    for (int f = 0; f < model->base->frameCount; ++f) model->frameSlotEntries[f * slots] = {1, 7};
    ++model->attachedAnimationCount;
}

void SetReplacementImage(int modelHandle, int t, int graph, int hasAlpha) {
    ModelTexture& texture = Instance(modelHandle)->textures[t];
    for (void*& block : texture.replacementBlocks) block = OwnedBlock();
    texture.replacementLoaded = 1;
    texture.replacementGraph = graph;
    texture.replacementHasAlpha = hasAlpha;
}

int MakeTestGraph() {
    const int hardware = GraphicsSystem.hardwareActive;
    // StartModels marks hardware as active, so the mark is lifted while the graph is created. The
    // earlier value is put back, not a fixed 1, which also suits a call made before StartModels.
    GraphicsSystem.hardwareActive = 0;
    const int graph = CreateGraphOfSize(8, 8, 0);
    GraphicsSystem.hardwareActive = hardware;
    return graph;
}

void SetUserGraph(int modelHandle, int t, int graph, int hasAlpha) {
    ModelTexture& texture = Instance(modelHandle)->textures[t];
    texture.userGraphSet = 1;
    texture.userGraph = graph;
    texture.userGraphHasAlpha = hasAlpha;
}

void AddVertexBuffers(int baseHandle, const std::vector<int>& lists) {
    ModelBase* base = Base(baseHandle);
    // Only the addresses of these bytes are used, as recognisable buffer pointers. Two nodes,
    // three triangle lists and two instances use 4 + 6 = 10 of them; after 256 the addresses
    // repeat.
    static uint8_t fakeBuffers[256];
    int next = 0;
    for (int list : lists) {
        auto* node = static_cast<ModelVertexBuffer*>(ALLOC_TAGGED_ZEROED(sizeof(ModelVertexBuffer)));
        node->buffers[0] = &fakeBuffers[next++ % 256];
        node->buffers[1] = &fakeBuffers[next++ % 256];
        // Appends to the chain named by the list number, so a number that occurs twice gives that
        // chain two nodes.
        if (base->lastVertexBuffer[list] != nullptr) base->lastVertexBuffer[list]->next = node;
        else base->firstVertexBuffer[list] = node;
        base->lastVertexBuffer[list] = node;
        ++base->vertexBufferNodeCount[list];
        ++base->vertexBufferCount;
    }
    for (int i = 0; i < base->triangleListCount; ++i) {
        // Each triangle list refers to the first node of the first chain asked for, whatever its
        // own vertex type; an empty request falls back on chain 0.
        base->triangleLists[i].vertexBuffer = base->firstVertexBuffer[lists.empty() ? 0 : lists[0]];
        base->triangleLists[i].baseVertex = 4;
        base->triangleLists[i].firstIndex = 6;
    }
    base->vertexBuffersBuilt = 1;
    // Only instances that already exist get per-model buffers, so the models have to be made
    // before this call.
    for (Model* model = base->firstInstance; model != nullptr; model = model->next) {
        for (int i = 0; i < base->triangleListCount; ++i) {
            model->triangleLists[i].systemMemory = OwnedBlock();
            model->triangleLists[i].deviceBuffer = &fakeBuffers[next++ % 256];
        }
    }
}

// Counts 6 objects for the world and its companions, one per body, motion state and constraint,
// and one per unshared rigid-body record. Three bodies, two motion states, one constraint and four
// records give 6 + 3 + 2 + 1 + 3 = 15.
void AddPhysics(int modelHandle, int bodies, int withMotion, int constraints) {
    Model* model = Instance(modelHandle);
    ModelPhysicsWorld& w = model->physics;
    // The configuration comes first because the dispatcher's constructor needs it, and the world
    // is built from all four parts. Bullet's world does not delete them, so the record keeps a
    // pointer to each.
    auto* configuration = new Counted<btDefaultCollisionConfiguration>();
    w.configuration = configuration;
    auto* dispatcher = new Counted<btCollisionDispatcher>(configuration);
    w.dispatcher = dispatcher;
    auto* broadphase = new Counted<btDbvtBroadphase>();
    w.broadphase = broadphase;
    auto* solver = new Counted<btSequentialImpulseConstraintSolver>();
    w.solver = solver;
    auto* world = new Counted<RecordingWorld>(dispatcher, broadphase, solver, configuration);
    w.world = world;
    auto* filter = new Counted<FilterCallback>();
    w.filter = filter;
    world->getPairCache()->setOverlapFilterCallback(filter);

    // One static sphere serves all bodies and outlives them. Bodies do not own their shape, and it
    // is not in the alive count.
    static btSphereShape shape(1.0f);
    std::vector<btRigidBody*> made;
    for (int i = 0; i < bodies; ++i) {
        // The first withMotion bodies get a motion state and the rest get null. Bullet leaves
        // deleting it to whoever created it.
        btMotionState* motion = i < withMotion ? new Counted<btDefaultMotionState>() : nullptr;
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, motion, &shape);
        auto* body = new Counted<btRigidBody>(info);
        world->addRigidBody(body);
        made.push_back(body);
    }
    // With fewer than two bodies no constraint is made, whatever number was asked for.
    for (int i = 0; i < constraints && made.size() >= 2; ++i) {
        auto* constraint = new Counted<btPoint2PointConstraint>(*made[0], *made[1], btVector3(0, 0, 0),
                                                                 btVector3(1, 0, 0));
        world->addConstraint(constraint);
    }
    for (int i = 0; i < model->base->rigidBodyCount; ++i) {
        // Every third record, 2, 5, 8 and so on, is shared and gets no object of its own.
        model->rigidBodies[i].shared = i % 3 == 2 ? 1 : 0;
        if (!model->rigidBodies[i].shared) model->rigidBodies[i].object = new CountingObject();
        // Pointing the words at the record itself makes them non-null without a further
        // allocation.
        model->rigidBodies[i].words[0] = model->rigidBodies[i].words[1] = &model->rigidBodies[i];
    }
    for (int i = 0; i < model->base->jointCount; ++i) {
        // Odd-numbered joints are the shared ones.
        model->joints[i].shared = i % 2;
        model->joints[i].word = &model->joints[i];
    }
}

void ModelFixture::SetUp() {
    GraphicsTest::GraphicsFixture::SetUp();
    ModelCalls.clear();
    ReleasedBuffers.clear();
    PhysicsRemovals.clear();
    modelSide_ = MakeRecordingModelSide();
}

void ModelFixture::TearDown() {
    // Runs while the recording side is still installed and the graphics fixture is still up, so
    // the back-end calls made during termination reach live recorders.
    TerminateModelSystem();
    // The installed pointer refers to a member of this fixture, so it is withdrawn before the
    // fixture is destroyed. The two globals after it are reset because they outlast the test.
    SetModelBackEndSide(0, nullptr);
    PendingModelDraw = nullptr;
    MatrixDoublePrecision = 0;
    GraphicsTest::GraphicsFixture::TearDown();
}

void ModelFixture::StartModels() {
    Start();
    GraphicsSystem.hardwareActive = 1;
    // A failed assertion returns from this function only: the recording side is then not
    // installed, and the calling test carries on unless it checks for the failure.
    ASSERT_EQ(InitializeModelHandles(), 0);
    SetModelBackEndSide(0, &modelSide_);
    // Drops whatever starting up may have recorded, so a test sees only the calls it causes
    // itself.
    ModelCalls.clear();
}

}  // namespace ModelTest
