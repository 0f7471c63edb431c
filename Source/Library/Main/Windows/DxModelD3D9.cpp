/*
 * Puts model triangle lists into Direct3D 9 vertex and index buffers, keeps the shaped copies of
 * single models up to date, and offers both to the model code through a table of functions. The
 * base set-up sorts lists into groups that share one vertex layout, packs them into records,
 * creates and locks the buffers, fills them and unlocks them; a failure on the way undoes the
 * whole build. The group number carries the layout, so code that writes vertices recovers kind,
 * normal map and texture slot from it by division. Models with shapes then get their own position
 * copies and dynamic buffers, which a shape update rewrites when a change is flagged. Buffer
 * creation, locking and release go through a replaceable call table.
 */
#include "Source/Library/Main/Windows/DxModelD3D9.h"

#include <algorithm>
#include <cstring>

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxModelRecords.h"
#include "Source/Library/Main/DxModelShape.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"

namespace VoDov {

using namespace Platform;

// Cleared at the start of each model draw, so a value set while one model's meshes are drawn does
// not carry over into the next model.
int32_t ModelD3D9IdentityWorldSet = 0;

// ---- the draw set-up

int BeginModelDrawD3D9(Model* model) {
    // Library and model constants; the image filters' layer is off.
    G_D3D9_ShaderConst_SetUseMask(&D3D9ShaderConstants, 5);
    // The mask screen is prepared once a frame; the flip composes it.
    if (MaskScreen.inEffect != 0 && MaskScreen.endPending == 0) {
        const RECT& c = GraphicsDrawState.clip;
        BeginMaskedDraw(c.left, c.top, c.right, c.bottom);
        // Keeps later models out of this block until the flag is cleared again; without it every
        // model would begin the mask anew.
        MaskScreen.endPending = 1;
    }
    // Draws still waiting belong to the state before this model, so they go out before the depth,
    // fog and fill states below change.
    FlushPendingDraws();
    RefreshActiveLightList();
    ModelD3D9IdentityWorldSet = 0;
    G_D3D9_BeginSceneIfNeeded();
    G_D3D9_State_SetZEnable(model->depthTest);
    G_D3D9_State_SetZWriteEnable(model->depthWrite);
    G_D3D9_State_SetZFunc(model->depthFunction);
    G_D3D9_State_SetDepthBias(model->depthBias);
    G_D3D9_State_SetShadeMode(2);
    ApplyFogEnabledState();
    for (int sampler = 0; sampler < 3; ++sampler) G_D3D9_State_SetMaxAnisotropy(model->maxAnisotropy, sampler);
    // The numbers are Direct3D's fill modes: 3 is solid, 2 is wire frame.
    G_D3D9_State_SetFillMode(model->wireFrame == 0 ? 3 : 2);
    ApplyPending3DState(0);
    // The meshes replace the device's world matrix: the next ordinary 3-D
    // draw sends its own again.
    GraphicsMatrices.worldPending = 1;
    GraphicsMatrices.allApplied = 0;
    // Values no ordinary draw has, so that the next one re-applies its
    // sampler filters and alpha test.
    D3D9State.SamplingMode = 3;
    D3D9Draw.AlphaTestFunction = -1;
    D3D9Draw.AlphaTestReference = 0;
    D3D9Draw.PrepareNeeded = 1;
    const float* added = GraphicsDrawState.addedColourF;
    // One constant carries two things: x switches the multiplication by alpha, and y, z and w hold
    // the added colour. A model with multiplyByAlpha set and no added colour sends 1, 0, 0, 0.
    const float c22[4] = {model->multiplyByAlpha != 0 ? 1.0f : 0.0f, added[0], added[1], added[2]};
    G_D3D9_ShaderConst_Set(&D3D9ShaderConstants, 3, 0, 22, c22, 1, 1);
    return 0;
}

// ---- layouts

ModelD3D9Layout ModelD3D9GetLayout(int kind, int normalMap, int slot) {
    // The texture half of a flexible vertex format. Entry n has the set count n from bit 8 up, and
    // for each set the size code 2 (four floats) in two bits from bit 16 up. Entry 2 is 0x200 +
    // 0xA0000: two sets of four floats, matching the 16 bytes a set takes in the stride below.
    static constexpr uint32_t texturePart[9] = {0,        0x20100,   0xA0200,   0x2A0300, 0xAA0400,
                                                0x2AA0500, 0xAAA0600, 0x2AAA0700, 0xAAAA0800};
    if (kind < 0 || kind > 2) kind = 0;
    // Clamping to 0 to 8 keeps the slot inside the nine entries of the table above.
    if (slot < 0) slot = 0;
    if (slot > 8) slot = 8;
    const bool bump = normalMap != 0;
    ModelD3D9Layout l{};
    l.position = 0;
    // Runs along the vertex as parts are added; the position takes the first 12 bytes.
    int at = 12;
    l.boneCount = kind == 0 ? 0 : kind == 1 ? 4 : 8;
    l.boneIndices = l.weights = -1;
    // A bone takes one index byte and one float weight, all indices first. With four bones the
    // indices start at 12 and the weights at 16; with eight they start at 12 and 20, and the next
    // part begins at 52.
    if (l.boneCount > 0) {
        l.boneIndices = at;
        at += l.boneCount;
        l.weights = at;
        at += 4 * l.boneCount;
    }
    // An offset of -1 marks a part this layout leaves out. The vertex writer tests the tangent's
    // offset to decide whether to store the tangent and binormal.
    l.tangent = l.binormal = -1;
    if (bump) {
        l.tangent = at;
        l.binormal = at + 12;
        at += 24;
    }
    // Example for four bones, a normal map and slot 2: tangent at 32, binormal at 44, normal at
    // 56, colours at 68 and 72, sets at 76, stride 108. The plain rigid layout with slot 2 has its
    // sets at 32 and ends at 64, or 96 with the extra bytes below.
    l.normal = at;
    l.diffuse = at + 12;
    l.specular = at + 16;
    l.sets = at + 20;
    l.setCount = slot;
    l.stride = l.sets + 16 * slot;
    // The plain rigid layout keeps 32 unused bytes at its end.
    if (kind == 0 && !bump) l.stride += 32;
    // 0xD2 is position, normal, diffuse and specular in Direct3D's format bits. Layouts with bones
    // or a tangent pair get 0 instead, and the base set-up makes their buffers only when shaders
    // can run.
    l.fvf = kind == 0 && !bump ? 0xD2u | texturePart[slot] : 0u;
    return l;
}

// A mesh with a single set uses the two-set layout, and the vertex writer repeats set 0 in the
// second place. Slot 1 is therefore never returned; counts above eight are cut to eight.
int ModelD3D9TextureSlot(int sets) {
    if (sets <= 0) return 0;
    if (sets == 1) return 2;
    return sets > 8 ? 8 : sets;
}

// A rigid list normally has no bone part, but a pack draw needs one so that each copy can name its
// own matrix; it then shares the four-bone layout. Other vertex types give -1, which keeps the
// list out of the shared buffers.
int ModelD3D9LayoutKind(int vertexType, int packDraw) {
    switch (vertexType) {
        case MODEL_VERTEX_RIGID: return packDraw != 0 ? 1 : 0;
        case MODEL_VERTEX_SKIN4: return 1;
        case MODEL_VERTEX_SKIN8: return 2;
        default: return -1;
    }
}

namespace {

// A list without a mesh or material counts as having no normal map, so its layout has no tangent
// and binormal.
int ListNormalMap(const ModelTriangleListBase& list) {
    const ModelMaterialBase* material = list.mesh != nullptr ? list.mesh->material : nullptr;
    return material != nullptr && material->normalMapLayerCount > 0 ? 1 : 0;
}

// The list's copy count matters only for a pack-drawn base; otherwise it is ignored and the list
// is stored once.
int PackCopies(const ModelBase& base, const ModelTriangleListBase& list) {
    return base.packDraw != 0 ? list.packCopies : 1;
}

}  // namespace

// The number is later taken apart as g / 18, g / 9 % 2 and g % 9, so it must equal kind x 18 +
// normal map x 9 + slot. A four-bone list with a normal map and two texture sets is 18 + 9 + 2 =
// 29. A result of -1 means the list belongs to no group.
int ModelD3D9ListGroup(const ModelBase& base, const ModelTriangleListBase& list) {
    const int kind = ModelD3D9LayoutKind(list.vertexType, base.packDraw);
    if (kind < 0 || list.mesh == nullptr) return -1;
    return ModelVertexBufferList(kind, ListNormalMap(list), ModelD3D9TextureSlot(list.mesh->textureSetCount));
}

// Decides whether a list may enter the shared buffers. The set-up passes over a list that fails
// here, which leaves its vertexBuffer null; the remaining lists are still built.
bool ModelD3D9ListFitsDevice(const ModelBase& base, const ModelTriangleListBase& list) {
    const int kind = ModelD3D9LayoutKind(list.vertexType, base.packDraw);
    // A list without vertices would leave its record without a buffer size.
    if (kind < 0 || list.mesh == nullptr || list.vertexCount <= 0 || list.indexCount < 0 ||
        list.outlineIndexCount < 0)
        return false;
    const bool skinned = list.vertexType == MODEL_VERTEX_SKIN4 || list.vertexType == MODEL_VERTEX_SKIN8;
    // Bone matrices sit in vertex registers 94 to 255; an index x 3 also
    // has to fit in its byte.
    if (skinned && (list.boneCount < 0 || list.boneCount > ModelD3D9MaxBones)) return false;
    // Held in 64 bits so that the products below cannot overflow before they are compared with
    // their limits.
    const int64_t copies = PackCopies(base, list);
    if (copies < 1) return false;
    // 16-bit indices reach 65536 vertices from the list's base vertex.
    if (int64_t{list.vertexCount} * copies > 65536) return false;
    // Each copy needs matrices of its own. A skinned list of 10 bones in 5 copies takes 50, while
    // a rigid list takes one per copy.
    if (base.packDraw != 0) {
        const int64_t matrices = skinned ? copies * list.boneCount : copies;
        if (matrices > ModelD3D9MaxBones) return false;
    }
    // An index is two bytes, so half of INT32_MAX keeps the list's index bytes within a 32-bit
    // integer. It also lets the set-up multiply the index count by the copies in 32 bits.
    return (int64_t{list.indexCount} + list.outlineIndexCount) * copies <= INT32_MAX / 2;
}

// ---- device calls

namespace {

// Shape buffers come through here too and ask for D3DUSAGE_DYNAMIC, which Direct3D 9 does not
// accept in the managed pool, so the pool has to stay the default one.
int DefaultCreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, IDirect3DVertexBuffer9** buffer,
                              int queue) {
    return D3D9_CreateVertexBufferQueued(length, usage, fvf, D3DPOOL_DEFAULT, buffer, queue);
}
// The 16-bit format is what FillList writes and what limits a list, with all its copies, to 65536
// vertices.
int DefaultCreateIndexBuffer(uint32_t length, uint32_t usage, IDirect3DIndexBuffer9** buffer, int queue) {
    return D3D9_CreateIndexBufferQueued(length, usage, D3DFMT_INDEX16, D3DPOOL_DEFAULT, buffer, queue);
}
// Offset 0 and size 0 lock the whole buffer. Success without a pointer is turned into a failure,
// because callers write through the pointer straight away.
int DefaultLock(IDirect3DBuffer9* buffer, void** data, uint32_t flags, int queue) {
    return D3D9_LockBufferQueued(buffer, 0, 0, data, flags, queue) == S_OK && *data != nullptr ? 0 : -1;
}
int DefaultUnlock(IDirect3DBuffer9* buffer, int queue) {
    return (queue != 0 ? D3D9_UnlockBufferQueued(buffer, queue) : D3D9_UnlockBuffer(buffer)) == S_OK ? 0 : -1;
}
void DefaultRelease(IUnknownLike* object, int queue) { D3D9_ReleaseQueued(object, queue); }

const ModelD3D9DeviceCalls defaultCalls = {&DefaultCreateVertexBuffer, &DefaultCreateIndexBuffer, &DefaultLock,
                                           &DefaultUnlock, &DefaultRelease};
// All buffer creation, locking, unlocking and release below goes through this pointer, so a
// replacement table sees the whole build and its clean-up.
const ModelD3D9DeviceCalls* calls = &defaultCalls;
ModelD3D9Allocate testAllocate = nullptr;

// Both branches return zeroed memory, and the build depends on it: counts start at 0, next is
// null, and null copy and buffer words tell DiscardBuild that there is nothing to unlock or
// release.
void* AllocateRecord() {
    if (testAllocate != nullptr) {
        void* block = testAllocate(sizeof(ModelVertexBuffer));
        if (block != nullptr) std::memset(block, 0, sizeof(ModelVertexBuffer));
        return block;
    }
    return ALLOC_TAGGED_ZEROED(sizeof(ModelVertexBuffer));
}

// Device calls of a build run on a loader thread go through the main
// thread; on the main thread (or without loader threads) they are direct.
int QueueFlag(int queue) { return queue != 0 && GetRunningLoaderThreadCount() > 0 && !IsMainThread() ? 1 : 0; }

// Either form of the device will do. Without one the base set-up does nothing and reports success.
bool HasHardwareDevice() {
    return GraphicsSystem.hardwareActive != 0 && (D3D9.Device != nullptr || D3D9.DeviceEx != nullptr);
}
bool ShadersRun() { return GraphicsSystem.shadersUsable != 0; }

// Device objects live in the record's second and third words.
IDirect3DVertexBuffer9* VertexBufferOf(const ModelVertexBuffer* record) {
    // The word was stored as an IUnknownLike pointer, so it goes back to that type before it is
    // narrowed to the buffer type; a void pointer has to return to the type it came from.
    return static_cast<IDirect3DVertexBuffer9*>(static_cast<IUnknownLike*>(record->buffers[1]));
}
IDirect3DIndexBuffer9* IndexBufferOf(const ModelVertexBuffer* record) {
    return static_cast<IDirect3DIndexBuffer9*>(static_cast<IUnknownLike*>(record->buffers[2]));
}
// Converts to the common base type before the type is lost, which is what lets ReleaseWord handle
// vertex and index buffers alike.
void* AsWord(IUnknownLike* object) { return object; }

// Nulling the word afterwards means that a second pass over the same record finds nothing left to
// release.
void ReleaseWord(void*& word, int queue) {
    if (word != nullptr) calls->release(static_cast<IUnknownLike*>(word), queue);
    word = nullptr;
}

// With `only` null all lists are reset, otherwise just those that point to that record. The
// offsets go with the pointer, since they mean nothing outside the record.
void ClearListReferences(ModelBase* base, const ModelVertexBuffer* only) {
    for (int i = 0; i < base->triangleListCount; ++i) {
        ModelTriangleListBase& list = base->triangleLists[i];
        if (only != nullptr && list.vertexBuffer != only) continue;
        list.vertexBuffer = nullptr;
        list.baseVertex = list.firstIndex = list.firstOutlineIndex = 0;
    }
}

// Everything a failed build made goes: locks, device buffers and records.
void DiscardBuild(ModelBase* base, int queue) {
    for (int g = 0; g < MODEL_VERTEX_BUFFER_LISTS; ++g) {
        for (ModelVertexBuffer* record = base->firstVertexBuffer[g]; record != nullptr;) {
            // Read before the record is freed, because the loop still needs the link.
            ModelVertexBuffer* next = record->next;
            // A copy pointer that is not null means the buffer is still locked, so it is unlocked
            // before its release.
            if (record->vertexCopy != nullptr) calls->unlock(VertexBufferOf(record), queue);
            if (record->indexCopy != nullptr) calls->unlock(IndexBufferOf(record), queue);
            for (void*& word : record->buffers) ReleaseWord(word, queue);
            FREE_TAGGED(record);
            record = next;
        }
        base->firstVertexBuffer[g] = base->lastVertexBuffer[g] = nullptr;
        base->vertexBufferNodeCount[g] = 0;
    }
    base->vertexBufferCount = 0;
    ClearListReferences(base, nullptr);
}

// Takes `record` out of its group's chain (after `previous`).
void Unlink(ModelBase* base, int g, ModelVertexBuffer* previous, ModelVertexBuffer* record) {
    if (previous != nullptr) previous->next = record->next;
    else base->firstVertexBuffer[g] = record->next;
    // When the tail goes, the record before it becomes the tail, or null if the chain is now
    // empty.
    if (base->lastVertexBuffer[g] == record) base->lastVertexBuffer[g] = previous;
    --base->vertexBufferNodeCount[g];
    --base->vertexBufferCount;
    // The caller still has to free the record; dropping the references here leaves no list
    // pointing to freed memory.
    ClearListReferences(base, record);
}

// A number outside the list names no vertex of it.
bool InList(const ModelTriangleListBase& list, int v) { return v >= 0 && v < list.vertexCount; }

// Goes from the list's own vertex number through meshVertexNumbers to the mesh vertex record,
// which holds the colours and texture sets. Null tells the callers to write zeros in their place.
const uint8_t* ListMeshVertex(const ModelTriangleListBase& list, int v) {
    if (list.mesh == nullptr || list.meshVertexNumbers == nullptr || !InList(list, v)) return nullptr;
    return ModelMeshVertexRecord(*list.mesh, list.meshVertexNumbers[v]);
}

// A list's own records: their size and where the position sits.
int SourceStride(const ModelTriangleListBase& list) {
    switch (list.vertexType) {
        case MODEL_VERTEX_RIGID: return 32;
        case MODEL_VERTEX_SKIN4: return 48;
        case MODEL_VERTEX_SKIN8: return 64;
        default: return list.freeBoneRecordSize;
    }
}
// Skinned records start with the weights. With four bones these fill 16 bytes, followed by the
// position at 16 and the indices at 44. With eight they fill 32 bytes, and the position sits at 48
// between the two index groups at 44 and 60. Other records begin with the position.
int SourcePositionOffset(const ModelTriangleListBase& list) {
    return list.vertexType == MODEL_VERTEX_SKIN4 ? 16 : list.vertexType == MODEL_VERTEX_SKIN8 ? 48 : 0;
}
const float* SourcePosition(const ModelTriangleListBase& list, int v) {
    return reinterpret_cast<const float*>(list.vertexRecords +
                                          static_cast<size_t>(v) * static_cast<size_t>(SourceStride(list)) +
                                          SourcePositionOffset(list));
}

// Finds the owner by address, relying on a frame's meshes lying in one array. It searches through
// the frames, so callers look it up once per list and not once per vertex.
const ModelFrameBase* FrameOfMesh(const ModelBase& base, const ModelMeshBase* mesh) {
    for (int f = 0; f < base.frameCount; ++f) {
        const ModelFrameBase& frame = base.frames[f];
        if (frame.meshes != nullptr && mesh >= frame.meshes && mesh < frame.meshes + frame.meshCount) return &frame;
    }
    return nullptr;
}

// Stands in for a missing normal record: three zero vectors, so the writer can read nine floats
// without a test.
const float zeroRecord[9] = {};

// The normal record (normal, tangent, binormal) of list vertex v.
const float* NormalRecordOf(const ModelFrameBase* frame, const ModelTriangleListBase& list, int v) {
    const uint8_t* record = ListMeshVertex(list, v);
    if (record == nullptr || frame == nullptr || frame->normals == nullptr) return zeroRecord;
    // The mesh vertex keeps its normal's number at byte 4, and a record is nine floats long;
    // number 2 starts at float 18.
    return frame->normals + 9 * static_cast<size_t>(static_cast<uint32_t>(ModelReadInt(record + 4)));
}

// Texture set `set` of a mesh vertex (u, v), zeros where the record holds none.
void ReadSet(const ModelMeshBase& mesh, const uint8_t* record, int set, float uv[2]) {
    uv[0] = uv[1] = 0.0f;
    // Sets follow the first 20 bytes of the record, 8 bytes each. Set 1 lies at 28 and needs a
    // vertex stride of at least 36; with a shorter stride the zeros stay.
    const int at = 20 + 8 * set;
    if (record != nullptr && at + 8 <= mesh.vertexStride) std::memcpy(uv, record + at, 8);
}

// Writes one list into the locked memory of its record. The set-up must already have locked both
// buffers and given the list its baseVertex, firstIndex and firstOutlineIndex.
void FillList(const ModelBase& base, const ModelTriangleListBase& list, ModelVertexBuffer* record) {
    const int g = ModelD3D9ListGroup(base, list);
    // Takes the group number apart again: 29 gives kind 1, normal map 1 and slot 2.
    const ModelD3D9Layout layout = ModelD3D9GetLayout(g / 18, g / 9 % 2, g % 9);
    const ModelFrameBase* frame = FrameOfMesh(base, list.mesh);
    const size_t stride = static_cast<size_t>(layout.stride);
    uint8_t* first = static_cast<uint8_t*>(record->vertexCopy) + static_cast<size_t>(list.baseVertex) * stride;
    const int V = list.vertexCount;
    if (list.vertexRecords != nullptr)
        for (int v = 0; v < V; ++v)
            ModelD3D9WriteListVertex(first + v * stride, layout, list, v, SourcePosition(list, v),
                                     NormalRecordOf(frame, list, v), 0);
    const int copies = PackCopies(base, list);
    // Pack-draw copies: the same vertices, each copy's bones further up.
    const int raisePerCopy = list.vertexType == MODEL_VERTEX_RIGID ? 3 : list.boneCount * 3;
    // A matrix takes three registers, so a rigid list's copy 2 has its indices raised by 6, and
    // that of a 10-bone list by 60. ModelD3D9ListFitsDevice has limited the matrices so that the
    // byte can hold the result.
    for (int c = 1; c < copies; ++c) {
        uint8_t* to = first + static_cast<size_t>(c) * V * stride;
        std::memcpy(to, first, static_cast<size_t>(V) * stride);
        if (layout.boneCount == 0) continue;
        for (int v = 0; v < V; ++v) {
            uint8_t* indices = to + v * stride + layout.boneIndices;
            for (int k = 0; k < layout.boneCount; ++k) indices[k] = static_cast<uint8_t>(indices[k] + c * raisePerCopy);
        }
    }
    // Writes the indices once per copy, raised by the vertices of the copies before it: with 100
    // vertices, index 5 becomes 205 in copy 2. They stay relative to the list's base vertex, which
    // is not added here.
    auto put = [&](int firstIndex, const uint16_t* from, int count) {
        if (from == nullptr || count <= 0) return;
        uint16_t* to = static_cast<uint16_t*>(record->indexCopy) + firstIndex;
        for (int c = 0; c < copies; ++c) {
            const auto raise = static_cast<uint16_t>(c * V);
            for (int i = 0; i < count; ++i) to[i] = static_cast<uint16_t>(from[i] + raise);
            to += count;
        }
    };
    put(list.firstIndex, list.indices, list.indexCount);
    // The outline indices of all copies come after the surface indices of all copies, matching the
    // firstOutlineIndex given by the set-up.
    put(list.firstOutlineIndex, list.outlineIndices, list.outlineIndexCount);
}

}  // namespace

// Null brings the default table back.
void SetModelD3D9DeviceCallsForTest(const ModelD3D9DeviceCalls* replacement) {
    calls = replacement != nullptr ? replacement : &defaultCalls;
}
const ModelD3D9DeviceCalls& GetModelD3D9DefaultDeviceCalls() { return defaultCalls; }
void SetModelD3D9AllocateForTest(ModelD3D9Allocate allocate) { testAllocate = allocate; }

// Fills one vertex of `layout` at `out`, which needs layout.stride bytes. Position and normals
// come from the caller, so that a shape update can pass changed ones; bones, colours and texture
// sets are read from the list.
void ModelD3D9WriteListVertex(uint8_t* out, const ModelD3D9Layout& layout, const ModelTriangleListBase& list, int v,
                              const float* position, const float* normalRecord, int raise) {
    std::memcpy(out + layout.position, position, 12);
    // A record holds at most eight bones.
    const int boneCount = std::min(layout.boneCount, 8);
    if (boneCount > 0) {
        uint8_t indices[8] = {};
        // Full weight on the first bone is what a rigid list in a pack draw keeps, since its
        // records hold no weights. Its vertices then follow the one matrix of their copy.
        float weights[8] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        const uint8_t* record =
            list.vertexRecords != nullptr && InList(list, v)
                ? list.vertexRecords + static_cast<size_t>(v) * static_cast<size_t>(SourceStride(list))
                : nullptr;
        if (record != nullptr && list.vertexType == MODEL_VERTEX_SKIN4) {
            std::memcpy(indices, record + 44, 4);
            std::memcpy(weights, record, 16);
        } else if (record != nullptr && list.vertexType == MODEL_VERTEX_SKIN8) {
            // The eight indices are split in the source record, four at byte 44 and four at 60,
            // while the layout wants them side by side.
            std::memcpy(indices, record + 44, 4);
            std::memcpy(indices + 4, record + 60, 4);
            std::memcpy(weights, record, 32);
        }
        // Unsigned: the byte keeps the low eight bits of index x 3 + raise,
        // and a raise near the int range's end must not overflow the sum.
        for (int k = 0; k < boneCount; ++k)
            out[layout.boneIndices + k] = static_cast<uint8_t>(indices[k] * 3u + static_cast<uint32_t>(raise));
        std::memcpy(out + layout.weights, weights, 4 * static_cast<size_t>(boneCount));
    }
    if (layout.tangent >= 0) {
        std::memcpy(out + layout.tangent, normalRecord + 3, 12);
        std::memcpy(out + layout.binormal, normalRecord + 6, 12);
    }
    std::memcpy(out + layout.normal, normalRecord, 12);
    const uint8_t* meshVertex = ListMeshVertex(list, v);
    static const uint8_t noColour[8] = {};
    // Colours stay blue, green, red, alpha: the device's colour word.
    std::memcpy(out + layout.diffuse, meshVertex != nullptr ? meshVertex + 8 : noColour, 4);
    std::memcpy(out + layout.specular, meshVertex != nullptr ? meshVertex + 12 : noColour, 4);
    const int meshSets = list.mesh != nullptr ? list.mesh->textureSetCount : 0;
    // ReadSet fills the first two floats, so a set goes out as u, v, 1, 1. A mesh with one set
    // gives set 0 to both places of the two-set layout.
    for (int s = 0; s < layout.setCount; ++s) {
        float set[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        if (list.mesh != nullptr) ReadSet(*list.mesh, meshVertex, meshSets == 1 ? 0 : s, set);
        std::memcpy(out + layout.sets + 16 * s, set, 16);
    }
}

// ---- the base set-up

int MV1_D3D9_SetupVertexBuffers(int baseHandle, int request, int queueArgument) {
    // No device counts as success, but vertexBuffersBuilt stays 0, so a later call can still
    // build.
    if (!HasHardwareDevice()) return 0;
    ModelBase* base = GetModelBaseEntry(baseHandle);
    if (base == nullptr) return -1;
    // The flag is raised near the end of a complete build, so a failed one may be tried again
    // while a finished one is not repeated.
    if (base->vertexBuffersBuilt != 0) return 0;
    base->vertexBufferSetupFlag = request;
    const int queue = QueueFlag(queueArgument);
    for (int g = 0; g < MODEL_VERTEX_BUFFER_LISTS; ++g) {
        base->firstVertexBuffer[g] = base->lastVertexBuffer[g] = nullptr;
        base->vertexBufferNodeCount[g] = 0;
    }
    base->vertexBufferCount = 0;
    ClearListReferences(base, nullptr);

    // Groups and records.
    for (int i = 0; i < base->triangleListCount; ++i) {
        ModelTriangleListBase& list = base->triangleLists[i];
        // Lists in one group share a layout, and so can share buffers. One that cannot be placed
        // keeps the null reference set above.
        const int g = ModelD3D9ListGroup(*base, list);
        if (g < 0 || !ModelD3D9ListFitsDevice(*base, list)) continue;
        const int copies = PackCopies(*base, list);
        const int32_t V = list.vertexCount * copies;
        const int32_t I = (list.indexCount + list.outlineIndexCount) * copies;
        // Only the group's last record is tried. If the list would bring it to a limit, a new
        // record is started, and the list goes into it without a further check, so a list larger
        // than the limit still gets a place.
        ModelVertexBuffer* record = base->lastVertexBuffer[g];
        if (record == nullptr || int64_t{record->vertexCount} + V >= ModelD3D9VertexLimit ||
            int64_t{record->indexCount} + I >= ModelD3D9IndexLimit) {
            auto* fresh = static_cast<ModelVertexBuffer*>(AllocateRecord());
            if (fresh == nullptr) {
                // As a buffer that cannot be made: nothing stays.
                DiscardBuild(base, queue);
                return -1;
            }
            // Linked into the chain before anything else can fail, so that DiscardBuild finds it.
            if (record != nullptr) record->next = fresh;
            else base->firstVertexBuffer[g] = fresh;
            base->lastVertexBuffer[g] = fresh;
            ++base->vertexBufferNodeCount[g];
            ++base->vertexBufferCount;
            record = fresh;
        }
        list.vertexBuffer = record;
        // The list begins where the record's contents ended. With 300 vertices and 900 indices
        // already there, a list of 100 vertices and 150 indices in two copies gets baseVertex 300,
        // firstIndex 900 and firstOutlineIndex 1200, and the record grows to 500 vertices.
        list.baseVertex = record->vertexCount;
        list.firstIndex = record->indexCount;
        list.firstOutlineIndex = list.firstIndex + list.indexCount * copies;
        record->vertexCount += V;
        record->indexCount += I;
    }
    // A group's last record that took no indices goes.
    for (int g = 0; g < MODEL_VERTEX_BUFFER_LISTS; ++g) {
        ModelVertexBuffer* tail = base->lastVertexBuffer[g];
        // Such a record would ask the device for an index buffer of length 0.
        if (tail == nullptr || tail->indexCount != 0) continue;
        ModelVertexBuffer* previous = nullptr;
        // The chain links forward only, so the record before the tail has to be searched for; it
        // stays null when the tail is also the first.
        for (ModelVertexBuffer* r = base->firstVertexBuffer[g]; r != tail; r = r->next) previous = r;
        Unlink(base, g, previous, tail);
        FREE_TAGGED(tail);
    }

    // Buffers, created and locked whole.
    for (int g = 0; g < MODEL_VERTEX_BUFFER_LISTS; ++g) {
        const int kind = g / 18, bump = g / 9 % 2, slot = g % 9;
        // Bone and normal-map layouts are drawn by shaders. If none can run, their records get no
        // buffers here, are passed over when the lists are filled, and are removed afterwards.
        if ((kind != 0 || bump != 0) && !ShadersRun()) continue;
        const ModelD3D9Layout layout = ModelD3D9GetLayout(kind, bump, slot);
        for (ModelVertexBuffer* record = base->firstVertexBuffer[g]; record != nullptr; record = record->next) {
            record->stride = layout.stride;
            // Computed in 64 bits, because vertices times stride can exceed the 32-bit length that
            // Direct3D takes; the test below refuses such a size.
            const int64_t vertexBytes = int64_t{record->vertexCount} * layout.stride;
            const int64_t indexBytes = int64_t{record->indexCount} * 2;
            bool made = false;
            IDirect3DVertexBuffer9* vertices = nullptr;
            IDirect3DIndexBuffer9* indices = nullptr;
            if (vertexBytes <= UINT32_MAX &&
                calls->createVertexBuffer(uint32_t(vertexBytes), D3DUSAGE_WRITEONLY, layout.fvf, &vertices, queue) == 0 &&
                vertices != nullptr) {
                // Stored before the next step is tried, so that DiscardBuild can release this
                // buffer if the lock or the index buffer fails.
                record->buffers[1] = AsWord(vertices);
                if (calls->lock(vertices, &record->vertexCopy, 0, queue) == 0 &&
                    calls->createIndexBuffer(uint32_t(indexBytes), D3DUSAGE_WRITEONLY, &indices, queue) == 0 &&
                    indices != nullptr) {
                    record->buffers[2] = AsWord(indices);
                    made = calls->lock(indices, &record->indexCopy, 0, queue) == 0;
                }
            }
            // One failure gives up the whole base, including groups that are already finished, so
            // no base is left half built.
            if (!made) {
                DiscardBuild(base, queue);
                return -1;
            }
        }
    }

    for (int i = 0; i < base->triangleListCount; ++i) {
        const ModelTriangleListBase& list = base->triangleLists[i];
        ModelVertexBuffer* record = list.vertexBuffer;
        // Passes over lists that were not placed and lists whose record got no buffers.
        if (record == nullptr || record->vertexCopy == nullptr || record->indexCopy == nullptr) continue;
        FillList(*base, list, record);
    }

    // Records without buffers (layouts the device cannot draw) go; the rest
    // are unlocked.
    for (int g = 0; g < MODEL_VERTEX_BUFFER_LISTS; ++g) {
        ModelVertexBuffer* previous = nullptr;
        for (ModelVertexBuffer* record = base->firstVertexBuffer[g]; record != nullptr;) {
            ModelVertexBuffer* next = record->next;
            // `previous` stays as it is when a record is removed, since the record before it is
            // still the last one kept.
            if (record->buffers[1] == nullptr || record->buffers[2] == nullptr) {
                for (void*& word : record->buffers) ReleaseWord(word, queue);
                Unlink(base, g, previous, record);
                FREE_TAGGED(record);
            } else {
                calls->unlock(VertexBufferOf(record), queue);
                calls->unlock(IndexBufferOf(record), queue);
                // The pointers are no longer valid after the unlock, and elsewhere a value here
                // means that the buffer is locked.
                record->vertexCopy = record->indexCopy = nullptr;
                previous = record;
            }
            record = next;
        }
    }
    base->vertexBuffersBuilt = 1;
    // Models made from this base before its buffers existed get their shape buffers now, since
    // those depend on the lists' shared records. Models with an asynchronous use in progress are
    // left out, and the results do not change the return value.
    for (Model* model = base->firstInstance; model != nullptr; model = model->next)
        if (model->header.asyncUseCount == 0) MV1_D3D9_CreateShapeBuffers(model->header.handle, queueArgument);
    return 0;
}

// ---- per-model buffers and shapes

namespace {

// The model's list array runs parallel to the base's, so the position in one is the index into the
// other. The range test turns a list from outside the base's array into null.
ModelTriangleList* InstanceList(Model* model, const ModelTriangleListBase* list) {
    const ModelBase* base = model->base;
    if (model->triangleLists == nullptr || base->triangleLists == nullptr) return nullptr;
    const auto index = list - base->triangleLists;
    if (index < 0 || index >= base->triangleListCount) return nullptr;
    return &model->triangleLists[index];
}

// Whether a list of this type may draw from device buffers on this device.
bool MayUseBuffers(const ModelTriangleListBase& list) {
    // Rigid lists need just a device and the two skinned types need shaders; other types do not
    // use buffers.
    if (list.vertexType == MODEL_VERTEX_RIGID) return HasHardwareDevice();
    if (list.vertexType == MODEL_VERTEX_SKIN4 || list.vertexType == MODEL_VERTEX_SKIN8) return ShadersRun();
    return false;
}

// Calls `visit` for the lists of shaped meshes in frames that have shapes, with the base's list
// and the model's own side by side. Lists without a counterpart in the model are left out.
template <class Visit>
void ForEachShapeList(Model* model, Visit visit) {
    ModelBase* base = model->base;
    if (model->frames == nullptr) return;
    for (int f = 0; f < base->frameCount; ++f) {
        ModelFrame& frame = model->frames[f];
        const ModelFrameBase& frameBase = base->frames[f];
        if (frameBase.shapeCount <= 0 || frameBase.meshes == nullptr) continue;
        for (int m = 0; m < frameBase.meshCount; ++m) {
            const ModelMeshBase& mesh = frameBase.meshes[m];
            if (mesh.shape == 0 || mesh.triangleLists == nullptr) continue;
            for (int t = 0; t < mesh.triangleListCount; ++t) {
                ModelTriangleListBase& list = mesh.triangleLists[t];
                ModelTriangleList* own = InstanceList(model, &list);
                if (own != nullptr) visit(frame, m, list, *own);
            }
        }
    }
}

// Every list of a shaped mesh keeps a copy of its own records whose
// positions the shape update replaces; a copy made now needs the update.
void EnsureShapePositions(Model* model) {
    ForEachShapeList(model, [&](ModelFrame& frame, int, ModelTriangleListBase& list, ModelTriangleList& own) {
        // An existing copy is kept, so calling this again costs little and does not lose positions
        // already shaped.
        if (own.systemMemory != nullptr || list.vertexRecords == nullptr || list.vertexCount <= 0) return;
        const int stride = SourceStride(list);
        if (stride <= 0) return;
        const size_t bytes = static_cast<size_t>(list.vertexCount) * static_cast<size_t>(stride);
        own.systemMemory = ALLOC_TAGGED(bytes);
        // Without memory the list simply has no copy, and the next call tries again.
        if (own.systemMemory == nullptr) return;
        std::memcpy(own.systemMemory, list.vertexRecords, bytes);
        model->shapesChanged = 1;
        frame.shapeChanged = 1;
    });
}

}  // namespace

int MV1_D3D9_CreateShapeBuffers(int modelHandle, int queueArgument) {
    if (!ModelSystem.started) return -1;
    Model* model = queueArgument != 0 ? GetModelEntryNoWait(modelHandle) : GetModelEntry(modelHandle);
    if (model == nullptr || model->base == nullptr) return -1;
    const bool hardware = HasHardwareDevice();
    if (!hardware && !ShadersRun()) return 0;
    // Comes before the pack-draw exit below, so those models get position copies as well, though
    // no device buffers.
    EnsureShapePositions(model);
    // A pack-drawn base's lists hold many copies in one buffer layout: they
    // draw unshaped from the shared buffer.
    if (model->base->packDraw != 0) return 0;
    const int queue = QueueFlag(queueArgument);
    const ModelBase& base = *model->base;
    ForEachShapeList(model, [&](ModelFrame& frame, int, ModelTriangleListBase& list, ModelTriangleList& own) {
        // A list gets its own buffer only if it has a place in the shared ones, has none yet, and
        // is of a type this device can draw.
        if (list.vertexBuffer == nullptr || own.deviceBuffer != nullptr || !MayUseBuffers(list)) return;
        const int g = ModelD3D9ListGroup(base, list);
        if (g < 0) return;
        const ModelD3D9Layout layout = ModelD3D9GetLayout(g / 18, g / 9 % 2, g % 9);
        IDirect3DVertexBuffer9* buffer = nullptr;
        // Room for this list alone, in the same layout as its shared record, so the vertex writer
        // serves both.
        const int64_t bytes = int64_t{layout.stride} * list.vertexCount;
        // The buffer is dynamic because the update locks it with D3DLOCK_DISCARD, which Direct3D 9
        // allows for dynamic buffers only.
        if (bytes > 0 && bytes <= UINT32_MAX &&
            calls->createVertexBuffer(uint32_t(bytes), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, layout.fvf, &buffer,
                                      queue) == 0)
            own.deviceBuffer = AsWord(buffer);
        // Raised whether or not the buffer was made.
        model->shapesChanged = 1;
        frame.shapeChanged = 1;
    });
    return 0;
}

namespace {

// Every shaped list's position copy, whichever road draws it, and its device
// buffer where it has one.
void WriteShapedList(Model* model, const ModelMesh& mesh, const ModelFrameBase&, const ModelTriangleListBase& list) {
    const ModelBase* base = model->base;
    ModelTriangleList* own = InstanceList(model, &list);
    if (own == nullptr) return;
    const auto shaped = [&](int v) { return ModelShapedVertex(mesh, list, v); };
    // Just the 12 position bytes change; the weights and indices around them stay as
    // EnsureShapePositions copied them.
    if (own->systemMemory != nullptr) {
        const size_t stride = static_cast<size_t>(SourceStride(list));
        auto* bytes = static_cast<uint8_t*>(own->systemMemory);
        for (int v = 0; v < list.vertexCount; ++v)
            std::memcpy(bytes + v * stride + SourcePositionOffset(list), shaped(v), 12);
    }
    if (own->deviceBuffer == nullptr || !MayUseBuffers(list)) return;
    const int g = ModelD3D9ListGroup(*base, list);
    if (g < 0) return;
    const ModelD3D9Layout layout = ModelD3D9GetLayout(g / 18, g / 9 % 2, g % 9);
    auto* buffer = static_cast<IDirect3DVertexBuffer9*>(static_cast<IUnknownLike*>(own->deviceBuffer));
    // The update locks with discard, which leaves the old contents undefined, so the loop below
    // writes whole vertices, including the colours and texture sets that shapes do not touch.
    void* locked = nullptr;
    // A failed lock keeps the previous vertices.
    if (calls->lock(buffer, &locked, D3DLOCK_DISCARD, 0) != 0) return;
    const ModelFrameBase* listFrame = FrameOfMesh(*base, list.mesh);
    for (int v = 0; v < list.vertexCount; ++v) {
        const float* work = shaped(v);
        const float* normals = NormalRecordOf(listFrame, list, v);
        float record[9];
        // The shaped vertex brings its position in floats 0 to 2 and its normal in 3 to 5. Tangent
        // and binormal, 24 bytes, still come from the unshaped record.
        std::memcpy(record, work + 3, 12);
        std::memcpy(record + 3, normals + 3, 24);
        ModelD3D9WriteListVertex(static_cast<uint8_t*>(locked) + static_cast<size_t>(v) * layout.stride, layout, list,
                                 v, work, record, 0);
    }
    calls->unlock(buffer, 0);
}

}  // namespace

// Making missing copies comes before the test of shapesChanged, because a new copy raises that
// flag and must be shaped in the same call. With nothing changed the call ends with 0 and touches
// no buffer.
int MV1_D3D9_UpdateShapes(int modelHandle) {
    if (!ModelSystem.started) return -1;
    Model* model = GetModelEntry(modelHandle);
    if (model == nullptr || model->base == nullptr) return -1;
    EnsureShapePositions(model);
    if (model->shapesChanged == 0) return 0;
    model->shapesChanged = 0;
    ModelUpdateShapeWork(model, &WriteShapedList);
    return 0;
}

// ---- processor copies

int ModelD3D9SystemMemoryStride(const ModelTriangleListBase& list) {
    int sets = list.mesh != nullptr ? list.mesh->textureSetCount : 0;
    // The fixed-function vertex holds at most eight sets, two of them the
    // lighting's.
    sets = sets < 0 ? 0 : sets > 6 ? 6 : sets;
    // 32 bytes of position, normal and colours plus two lighting sets make 64, and each set of the
    // mesh adds 16. Two sets give 96 bytes.
    return (sets + 4) * 16;
}

void* ModelD3D9SystemMemoryVertices(const ModelTriangleListBase& list) { return list.workBlocks[0]; }

bool MV1_D3D9_SetupSystemMemoryVertices(ModelTriangleListBase* list) {
    // Made once per list and kept until ReleaseListEntry frees it.
    if (list->workBlocks[0] != nullptr) return true;
    if (list->vertexCount <= 0 || list->mesh == nullptr) return false;
    const int stride = ModelD3D9SystemMemoryStride(*list);
    // Zeroed, since the loop leaves parts unwritten: the last two sets, and position and normal
    // for lists that are not rigid.
    auto* bytes = static_cast<uint8_t*>(ALLOC_TAGGED_ZEROED(static_cast<size_t>(list->vertexCount) * stride));
    if (bytes == nullptr) return false;
    const ModelMeshBase& mesh = *list->mesh;
    // Turns the stride back into the limited set count, so the loop cannot write past the vertex:
    // 96 / 16 - 4 = 2.
    const int sets = stride / 16 - 4;
    for (int v = 0; v < list->vertexCount; ++v) {
        uint8_t* out = bytes + static_cast<size_t>(v) * stride;
        const uint8_t* record = ListMeshVertex(*list, v);
        if (record != nullptr) {
            std::memcpy(out + 24, record + 8, 4);
            std::memcpy(out + 28, record + 12, 4);
        }
        for (int s = 0; s < sets; ++s) {
            float set[4] = {0.0f, 0.0f, 1.0f, 1.0f};
            ReadSet(mesh, record, s, set);
            std::memcpy(out + 32 + 16 * s, set, 16);
        }
        // The rigid record has its normal at byte 16, while this vertex packs it directly behind
        // the position at 12.
        if (list->vertexType == MODEL_VERTEX_RIGID && list->vertexRecords != nullptr) {
            const uint8_t* own = list->vertexRecords + static_cast<size_t>(v) * 32;
            std::memcpy(out, own, 12);
            std::memcpy(out + 12, own + 16, 12);
        }
    }
    list->workBlocks[0] = bytes;
    return true;
}

bool MV1_D3D9_SetupOutlineVertices(ModelTriangleListBase* list) {
    if (list->workBlocks[1] != nullptr) return true;
    if (list->vertexCount < 0) return false;
    // 16 bytes per vertex and 16 more, so that the start can be moved up to a 16-byte boundary
    // without running past the end.
    list->workBlocks[1] = ALLOC_TAGGED((static_cast<size_t>(list->vertexCount) + 1) * 16);
    return list->workBlocks[1] != nullptr;
}

void* ModelD3D9OutlineVertices(const ModelTriangleListBase& list) {
    if (list.workBlocks[1] == nullptr) return nullptr;
    const auto address = reinterpret_cast<uintptr_t>(list.workBlocks[1]);
    // Rounds up to the next multiple of 16: an address ending in 0x8 moves on by 8, and one
    // already on a boundary stays. The block itself must be freed by the unrounded pointer in
    // workBlocks[1].
    return reinterpret_cast<void*>((address + 15) & ~uintptr_t{15});
}

// ---- the model side

namespace {

// A buffer still bound to the device is unbound first: the device's hold on
// it would keep it, and with it the device, alive.
void ReleaseD3D9ModelBuffer(void* buffer) {
    auto* object = static_cast<IUnknownLike*>(buffer);
    if (D3D9.Device != nullptr) {
        if (static_cast<IUnknownLike*>(D3D9State.Stream0) == object) {
            D3D9_SetStreamSource(0, nullptr, 0, 0);
            // The remembered binding is cleared together with the device's, so the two keep
            // agreeing; the index buffer below is treated the same way.
            D3D9State.Stream0 = nullptr;
            D3D9State.Stream0Stride = 0;
        }
        if (static_cast<IUnknownLike*>(D3D9State.IndexBuffer) == object) {
            D3D9_SetIndices(nullptr);
            D3D9State.IndexBuffer = nullptr;
        }
    }
    calls->release(object, 0);
}

int BeginEntry(Model* model) { return BeginModelDrawD3D9(model); }
int DrawMeshEntry(ModelMesh* mesh, int list) { return DrawModelMeshD3D9(mesh, list); }
// The table has a place for this step, but nothing needs undoing here after a model's draw. The
// two terminate entries below are empty in the same way.
int EndEntry() { return 0; }
int UpdateShapesEntry(int handle) { return MV1_D3D9_UpdateShapes(handle); }
int SetupBuffersEntry(int handle, int request, int queue) { return MV1_D3D9_SetupVertexBuffers(handle, request, queue); }
int CreateShapeBuffersEntry(int handle, int queue) { return MV1_D3D9_CreateShapeBuffers(handle, queue); }
int TerminateBaseEntry(ModelBase*) { return 0; }
int ReleaseListEntry(ModelTriangleListBase* list) {
    // Frees the processor copies and outline block and nulls them, so the set-up functions above
    // would make them afresh.
    for (void*& block : list->workBlocks) {
        if (block != nullptr) FREE_TAGGED(block);
        block = nullptr;
    }
    return 0;
}
// The shared release code gets ReleaseD3D9ModelBuffer, so buffers of the base are unbound before
// they go; the model's own buffers take the same way below.
int ReleaseBaseBuffersEntry(int handle) { return ReleaseModelBaseVertexBuffersWith(handle, &ReleaseD3D9ModelBuffer); }
int ReleaseModelBuffersEntry(int handle) { return ReleaseModelVertexBuffersWith(handle, &ReleaseD3D9ModelBuffer); }
int TerminateEntry() { return 0; }

// Filled by position, so the order must follow the members of ModelBackEndSide. Entries of the
// same signature could be swapped without an error from the compiler.
const ModelBackEndSide d3d9ModelSide = {
    &BeginEntry,          &DrawMeshEntry,     &EndEntry,
    &UpdateShapesEntry,   &SetupBuffersEntry, &CreateShapeBuffersEntry,
    &TerminateBaseEntry,  &ReleaseListEntry,  &ReleaseBaseBuffersEntry,
    &ReleaseModelBuffersEntry, &TerminateEntry,
};

}  // namespace

const ModelBackEndSide& GetD3D9ModelSide() { return d3d9ModelSide; }

// Passes the address of a table that lasts as long as the program, so the receiver may keep the
// pointer.
void InstallD3D9ModelSide() { SetModelBackEndSide(1, &d3d9ModelSide); }

}  // namespace VoDov
