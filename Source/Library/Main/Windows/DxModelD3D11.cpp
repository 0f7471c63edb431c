/*
 * Places a model's triangle lists in shared vertex and index buffers, fills and uploads them, and
 * keeps shapes, free-bone skinning and bone matrices up to date for Direct3D 11 drawing.
 * MV1_D3D11_SetupVertexBuffers drives the build: lists are assigned to nodes, nodes get device
 * buffers and processor copies, the copies are filled, uploaded and freed, and then instances get
 * buffers for their shaped lists. Later, MV1_D3D11_UpdateShapes and MV1_D3D11_SkinFreeBoneVertices
 * rewrite vertices through the same vertex writer, so the layout has one source. Matrices go into
 * the memory copies of the constant buffers in D3D11DeviceState, which are marked as changed. The
 * rest of the library reaches this code through a table of entry functions that
 * InstallD3D11ModelSide registers.
 */
#include "Source/Library/Main/Windows/DxModelD3D11.h"

#include <cstring>

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxModelRecords.h"
#include "Source/Library/Main/DxModelShape.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxModelD3D11Draw.h"

namespace VoDov {

// Scratch memory shared by the shape updates; its contents last only until the next user.
// MV1_D3D11_SetupCommonBuffers replaces it with a larger block on demand, so a pointer into it
// must not be kept across that call.
ModelWorkBufferData ModelWorkBuffer = {nullptr, 0};

namespace {

constexpr int MatrixBytes = 48;
constexpr int BoneBlockBytes = ModelBoneBlockMatrices * MatrixBytes;  // 2592

// While null, AllocateWork uses the tagged allocator.
ModelD3D11Allocate testAllocate = nullptr;

// The work buffer is released with FREE_TAGGED whichever path made it, so a test hook has to
// return null or memory that FREE_TAGGED accepts.
void* AllocateWork(size_t size) {
    if (testAllocate != nullptr) return testAllocate(size);
    return ALLOC_TAGGED(size);
}

// A block's memory copy, marked changed; null while the block does not exist.
uint8_t* BlockBytes(D3D11ConstantBuffer* block, int needed) {
    // The needed count is the end of the range the caller will write, offset included, not just
    // the length of its data.
    if (block == nullptr || block->data == nullptr || block->size < needed) return nullptr;
    // Marked before the caller writes, so a caller that gets a pointer is expected to fill it.
    block->changed = 1;
    return static_cast<uint8_t*>(block->data);
}

// Copies 48 bytes: three rows of four floats, without transposing.
void PutMatrix(uint8_t* to, const Matrix3x4F* matrix) { std::memcpy(to, matrix, MatrixBytes); }

}  // namespace

// Passing null goes back to the tagged allocator.
void SetModelD3D11AllocateForTest(ModelD3D11Allocate allocate) { testAllocate = allocate; }

// ---- work buffer

int MV1_D3D11_SetupCommonBuffers(int size) {
    // Growing does not preserve the contents: the old block is freed before the new one is
    // requested. Pointer and size are cleared in between, so a failed allocation leaves an empty
    // buffer and the next call tries again. For a size of 1000 the block becomes (1000 + 16399) /
    // 16 * 16 = 17392 bytes.
    if (size <= ModelWorkBuffer.size) return 0;
    if (ModelWorkBuffer.pointer != nullptr) FREE_TAGGED(ModelWorkBuffer.pointer);
    ModelWorkBuffer.pointer = nullptr;
    ModelWorkBuffer.size = 0;
    // The request plus 16 KiB of slack, rounded up to 16; in 64 bits so that
    // a request near the top of the int range cannot wrap.
    const int64_t rounded = (int64_t{size} + 16399) / 16 * 16;
    // A rounded size beyond the int range is treated like a failed allocation, because the stored
    // size is 32 bits wide.
    void* block = rounded <= INT32_MAX ? AllocateWork(static_cast<size_t>(rounded)) : nullptr;
    if (block == nullptr) {
        LogFormatWide(u"モデル処理用の汎用バッファの作成に失敗しました( サイズ %d byte )", static_cast<int>(rounded));
        return -1;
    }
    ModelWorkBuffer.pointer = block;
    ModelWorkBuffer.size = static_cast<int32_t>(rounded);
    return 0;
}

// ---- matrices

void MV1_D3D11_SetMeshWorldMatrix(const Matrix3x4F* localToWorld) {
    // The block has to reach the end of the matrix, not just its start. Without such a block the
    // call does nothing.
    uint8_t* common = BlockBytes(D3D11DeviceState.transformConstants, ModelWorldMatrixOffset + MatrixBytes);
    if (common != nullptr) PutMatrix(common + ModelWorldMatrixOffset, localToWorld);
}

// Packs the matrices a list uses into consecutive slots, so that blend index j of a vertex means
// the list's j-th bone rather than a bone of the whole frame. A missing constant block is not an
// error and returns 0; a list of too many bones returns -1 with nothing written.
int MV1_D3D11_SkinningMatricesSetup(const Matrix3x4F* const* boneMatrices, const int32_t* boneIndices,
                                    int boneCount) {
    // The block holds 54 matrices: a larger list would write past it.
    if (boneCount > ModelBoneBlockMatrices) return -1;
    uint8_t* block = BlockBytes(D3D11DeviceState.modelConstants, BoneBlockBytes);
    if (block == nullptr) return 0;
    // With boneIndices {7, 2}, matrix 7 lands at byte 0 and matrix 2 at byte 48.
    for (int j = 0; j < boneCount; ++j) PutMatrix(block + j * MatrixBytes, boneMatrices[boneIndices[j]]);
    return 0;
}

// How many copies of a pack-drawn list one call can take, bounded by the matrices that fit in the
// bone block. A skinned list needs boneCount matrices for a copy: with 5 bones 54 / 5 = 10 copies
// fit, so a wish for 32 becomes 10. Other types need one matrix for a copy. The result is 0 for a
// negative wish or for more than 54 bones.
int ModelPackDrawBatchLimit(int copiesPerCall, int vertexType, int boneCount) {
    int fit = ModelBoneBlockMatrices;
    // Free-bone lists are not part of this test and count as one matrix for a copy.
    if (vertexType == MODEL_VERTEX_SKIN4 || vertexType == MODEL_VERTEX_SKIN8)
        fit = boneCount > 0 ? ModelBoneBlockMatrices / boneCount : ModelBoneBlockMatrices;
    return copiesPerCall < fit ? (copiesPerCall > 0 ? copiesPerCall : 0) : fit;
}

// Writes the matrices of a run of copies and returns the source advanced past them, ready to be
// passed in for the next run. Slot k * boneCount + j receives bone j of copy k, the same numbering
// FillListVertices bakes into the blend indices. With 2 bones, recordIndices {4, 1} and 6 matrices
// for a copy, slot 3 gets matrix 6 + 1 = 7 of the source.
const Matrix3x4F* ModelFillPackDrawBatch(const Matrix3x4F* source, int copies, int matricesPerCopy,
                                         const int32_t* recordIndices, int boneCount) {
    uint8_t* block = BlockBytes(D3D11DeviceState.modelConstants, BoneBlockBytes);
    // Without bones a copy takes one slot and uses the first matrix of its group.
    const int perCopy = boneCount > 0 ? boneCount : 1;
    int next = 0;
    for (int k = 0; k < copies; ++k) {
        for (int j = 0; j < perCopy; ++j) {
            const Matrix3x4F* from = boneCount > 0 ? source + recordIndices[j] : source;
            // Matrices past the 54th slot are dropped instead of written beyond the block. The
            // source still advances by all copies, also when there is no block at all.
            if (block != nullptr && next < ModelBoneBlockMatrices) PutMatrix(block + next * MatrixBytes, from);
            ++next;
        }
        source += matricesPerCopy;
    }
    return source;
}

// ---- vertex formats

int MV1_D3D11_GetVertexStride(int bump, int format) {
    // These sizes must agree with what MV1_D3D11_UploadVertexData writes. The base vertex is 64
    // bytes, a set of blend indices and weights adds 4 + 16 = 20, and tangent plus binormal add
    // 24: two sets with bump give 64 + 40 + 24 = 128.
    static constexpr int strides[3][2] = {{64, 88}, {84, 108}, {104, 128}};
    if (format < 1 || format > 2) format = 0;
    return strides[format][bump != 0 ? 1 : 0];
}

// Counts the blend sets a vertex carries. A rigid list has none on its own, but in a pack draw it
// needs one so that its first index can pick the matrix of its copy. Free-bone lists fall under
// the default, as they are skinned on the processor.
int ModelD3D11VertexFormat(int vertexType, int packDraw) {
    switch (vertexType) {
        case MODEL_VERTEX_RIGID: return packDraw != 0 ? 1 : 0;
        case MODEL_VERTEX_SKIN4: return 1;
        case MODEL_VERTEX_SKIN8: return 2;
        default: return 0;
    }
}

// Tangent and binormal are stored only for a material with a normal map layer; a list without mesh
// or material counts as plain.
int ModelD3D11ListBump(const ModelTriangleListBase& list) {
    const ModelMaterialBase* material = list.mesh != nullptr ? list.mesh->material : nullptr;
    return material != nullptr && material->normalMapLayerCount > 0 ? 1 : 0;
}

// Frees the node records and nothing they point to. Device buffers and processor copies have to be
// released first, as DiscardBuild does, or their pointers are lost.
void ModelD3D11FreeVertexBufferNodes(ModelBase* base) {
    for (int g = 0; g < MODEL_VERTEX_BUFFER_LISTS; ++g) {
        for (ModelVertexBuffer* node = base->firstVertexBuffer[g]; node != nullptr;) {
            // Read before the node is freed, since the link lives inside it.
            ModelVertexBuffer* next = node->next;
            FREE_TAGGED(node);
            node = next;
        }
        base->firstVertexBuffer[g] = nullptr;
        base->lastVertexBuffer[g] = nullptr;
        base->vertexBufferNodeCount[g] = 0;
    }
    base->vertexBufferCount = 0;
    // The lists point into the freed nodes, so their pointers and offsets are reset along with
    // them.
    for (int i = 0; i < base->triangleListCount; ++i) {
        ModelTriangleListBase& list = base->triangleLists[i];
        list.vertexBuffer = nullptr;
        list.baseVertex = list.firstIndex = list.firstOutlineIndex = 0;
    }
}

// Gives each accepted list a vertex and an index range in a node of its group, where a group
// shares one vertex format and bump setting. Only counts and offsets are settled here; no device
// buffer is made. A list that is skipped keeps the null node set by the reset at the start, and
// later steps pass over it. If a node cannot be allocated, all nodes go and the result is -1.
int MV1_D3D11_AssignVertexBufferNodes(ModelBase* base) {
    ModelD3D11FreeVertexBufferNodes(base);
    const bool pack = base->packDraw != 0;
    for (int i = 0; i < base->triangleListCount; ++i) {
        ModelTriangleListBase& list = base->triangleLists[i];
        if (list.vertexType < MODEL_VERTEX_RIGID || list.vertexType > MODEL_VERTEX_SKIN_FREE) continue;
        const int64_t copies = pack ? (list.packCopies > 0 ? list.packCopies : 0) : 1;
        // Counted in 64 bits, because a product with the copy count can exceed 32 bits before the
        // limits are tested.
        const int64_t vertices = int64_t{list.vertexCount} * copies;
        const int64_t indices = (int64_t{list.indexCount} + list.outlineIndexCount) * copies;
        // 16-bit indices relative to the list's first vertex reach 65536 vertices.
        if (vertices > 65536 || vertices < 0 || indices < 0 || indices > INT32_MAX / 2) continue;
        // The group number must be formed here exactly as in MV1_D3D11_SetupVertexBuffers, which
        // derives the stride of a node from its group.
        const int g = ModelVertexBufferList(ModelD3D11VertexFormat(list.vertexType, base->packDraw),
                                            ModelD3D11ListBump(list), 0);
        ModelVertexBuffer* node = base->lastVertexBuffer[g];
        // Just the last node of the group is tried, so lists stay in order and gaps in earlier
        // nodes are not reused. The limits are tested against an existing node only; a fresh node
        // takes its first list whatever its size.
        if (node == nullptr || node->vertexCount + vertices >= ModelNodeVertexLimit ||
            node->indexCount + indices >= ModelNodeIndexLimit) {
            // Zeroed, so the counts start at 0 and the buffer and copy pointers read as null until
            // the build sets them.
            auto* fresh = static_cast<ModelVertexBuffer*>(ALLOC_TAGGED_ZEROED(sizeof(ModelVertexBuffer)));
            if (fresh == nullptr) {
                ModelD3D11FreeVertexBufferNodes(base);
                return -1;
            }
            if (node != nullptr) node->next = fresh;
            else base->firstVertexBuffer[g] = fresh;
            base->lastVertexBuffer[g] = fresh;
            ++base->vertexBufferNodeCount[g];
            ++base->vertexBufferCount;
            node = fresh;
        }
        list.vertexBuffer = node;
        list.baseVertex = node->vertexCount;
        list.firstIndex = node->indexCount;
        // The outline indices follow all copies of the ordinary ones. With 300 ordinary and 60
        // outline indices, 4 copies and a first index of 1000, the outline starts at 1000 + 1200 =
        // 2200 and the node grows by 1440 indices.
        list.firstOutlineIndex = list.firstIndex + static_cast<int32_t>(int64_t{list.indexCount} * copies);
        node->vertexCount += static_cast<int32_t>(vertices);
        node->indexCount += static_cast<int32_t>(indices);
    }
    // A group whose last node took no indices drops that node.
    for (int g = 0; g < MODEL_VERTEX_BUFFER_LISTS; ++g) {
        // CreateDefaultBuffer refuses a size of zero, which would make the whole build fail, so an
        // empty last node must not remain.
        ModelVertexBuffer* tail = base->lastVertexBuffer[g];
        if (tail == nullptr || tail->indexCount != 0) continue;
        ModelVertexBuffer* before = nullptr;
        // The nodes are linked forwards only, so the one before the tail has to be found from the
        // front.
        for (ModelVertexBuffer* n = base->firstVertexBuffer[g]; n != tail; n = n->next) before = n;
        if (before != nullptr) before->next = nullptr;
        else base->firstVertexBuffer[g] = nullptr;
        base->lastVertexBuffer[g] = before;
        --base->vertexBufferNodeCount[g];
        --base->vertexBufferCount;
        // Lists without indices may still point at the tail; they are detached before it is freed.
        for (int i = 0; i < base->triangleListCount; ++i)
            if (base->triangleLists[i].vertexBuffer == tail) base->triangleLists[i].vertexBuffer = nullptr;
        FREE_TAGGED(tail);
    }
    return 0;
}

// Writes a list's ordinary and outline indices at the places MV1_D3D11_AssignVertexBufferNodes
// chose, repeated for the pack-draw copies. The values stay relative to the list's first vertex;
// baseVertex is not added.
void ModelD3D11FillListIndices(uint16_t* nodeIndices, const ModelTriangleListBase& list, const uint16_t* indices,
                               const uint16_t* outlineIndices, int copies) {
    if (copies < 1) copies = 1;
    auto put = [&](uint16_t* to, const uint16_t* from, int count) {
        if (from == nullptr || count <= 0) return;
        for (int k = 0; k < copies; ++k) {
            // Copy k uses the k-th run of vertices: with 100 vertices in the list, index 7 becomes
            // 207 in copy 2. The sum fits 16 bits because the assignment refuses lists whose
            // copies exceed 65536 vertices together.
            const auto offset = static_cast<uint16_t>(k * list.vertexCount);
            for (int i = 0; i < count; ++i) to[i] = static_cast<uint16_t>(from[i] + offset);
            to += count;
        }
    };
    put(nodeIndices + list.firstIndex, indices, list.indexCount);
    put(nodeIndices + list.firstOutlineIndex, outlineIndices, list.outlineIndexCount);
}

// Writes one vertex and moves the cursor just past it. The fixed part is position at 0, normal at
// 12, diffuse at 24, specular at 28 and two texture sets at 32 and 48. Optional parts follow
// without gaps, and a null one takes no room, so the caller has to pass exactly the parts that
// belong to the stride in use or the following vertices shift.
void MV1_D3D11_UploadVertexData(uint8_t** cursor, const float position[3], const float normal[3],
                                const uint8_t diffuse[4], const uint8_t specular[4], const float* texture0,
                                const float* texture1, const float* tangent, const float* binormal,
                                const uint8_t* indices0, const float* weights0, const uint8_t* indices1,
                                const float* weights1) {
    uint8_t* p = *cursor;
    std::memcpy(p, position, 12);
    std::memcpy(p + 12, normal, 12);
    // Bytes 0 and 2 of a colour change places: {10, 20, 30, 255} is stored as {30, 20, 10, 255}.
    const uint8_t colours[8] = {diffuse[2],  diffuse[1],  diffuse[0],  diffuse[3],
                                specular[2], specular[1], specular[0], specular[3]};
    std::memcpy(p + 24, colours, 8);
    const float zero[2] = {0.0f, 0.0f};
    const float* set0 = texture0 != nullptr ? texture0 : zero;
    // Without a second set the first is repeated, and without either both are zero, so the 32
    // bytes are always defined.
    const float* set1 = texture1 != nullptr ? texture1 : set0;
    const float sets[8] = {set0[0], set0[1], 1.0f, 1.0f, set1[0], set1[1], 1.0f, 1.0f};
    std::memcpy(p + 32, sets, 32);
    p += 64;
    if (tangent != nullptr) {
        std::memcpy(p, tangent, 12);
        p += 12;
    }
    if (binormal != nullptr) {
        std::memcpy(p, binormal, 12);
        p += 12;
    }
    auto putIndices = [&p](const uint8_t* indices) {
        // A matrix in the bone block takes three 16-byte rows, so the stored index counts rows
        // instead of matrices: bone 5 becomes 15. The largest slot, 53, becomes 159 and still fits
        // a byte.
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(indices[i] * 3);
        p += 4;
    };
    if (indices0 != nullptr) putIndices(indices0);
    if (weights0 != nullptr) {
        std::memcpy(p, weights0, 16);
        p += 16;
    }
    if (indices1 != nullptr) putIndices(indices1);
    if (weights1 != nullptr) {
        std::memcpy(p, weights1, 16);
        p += 16;
    }
    *cursor = p;
}

// ---- shapes

// ---- free-bone skinning

void ModelSkinFreeBoneVertices(const ModelFreeBoneInput& input, const Matrix3x4F* const* boneMatrices,
                               int boneCount, uint8_t* out, int stride) {
    // Frames of few bones read their matrices through a local table.
    constexpr int LocalBones = 53;
    // Holds pointers, not matrices. Above 53 bones the caller's array is read directly, with the
    // same results.
    const Matrix3x4F* local[LocalBones];
    const Matrix3x4F* const* bones = boneMatrices;
    if (boneCount <= LocalBones) {
        for (int i = 0; i < boneCount; ++i) local[i] = boneMatrices[i];
        bones = local;
    }
    for (int v = 0; v < input.vertexCount; ++v) {
        const uint8_t* record = input.records + static_cast<size_t>(v) * input.recordSize;
        // A record holds the position at 0, the normal at 16 and, from 32 on, pairs of a 4-byte
        // bone number and a 4-byte float weight.
        float position[3], normal[3];
        // Positions from a shape update, packed as three floats for a vertex, replace the record's
        // own. The normal still comes from the record.
        std::memcpy(position, input.positions != nullptr ? input.positions + 3 * v : reinterpret_cast<const float*>(record),
                    12);
        std::memcpy(normal, record + 16, 12);
        uint8_t* to = out + static_cast<size_t>(v) * stride;
        const uint8_t* pairs = record + 32;
        int32_t firstBone;
        float firstWeight;
        std::memcpy(&firstBone, pairs, 4);
        std::memcpy(&firstWeight, pairs + 4, 4);
        if (input.maxWeights < 1 || firstBone < 0 || firstBone >= boneCount) {
            // No valid first bone: the vertex keeps its base position.
            std::memcpy(to, position, 12);
            std::memcpy(to + 12, normal, 12);
            continue;
        }
        float m[3][4];
        // A full first weight takes the matrix as it is and ignores the remaining pairs.
        if (firstWeight == 1.0f) {
            std::memcpy(m, bones[firstBone]->m, sizeof m);
        } else {
            std::memset(m, 0, sizeof m);
            // Sums the weighted matrices first and transforms once afterwards. Pairs (2, 0.75),
            // (5, 0.25), (-1, ...) give 0.75 of matrix 2 plus 0.25 of matrix 5.
            for (int i = 0; i < input.maxWeights; ++i) {
                int32_t bone;
                float weight;
                std::memcpy(&bone, pairs + 8 * i, 4);
                std::memcpy(&weight, pairs + 8 * i + 4, 4);
                // Bone -1 ends the list, while another number out of range merely loses its own
                // share; the remaining weights are not scaled up to make up for it.
                if (bone == -1) break;
                if (i > 0 && weight == 0.0f) continue;
                if (bone < 0 || bone >= boneCount) continue;
                const float(*b)[4] = bones[bone]->m;
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 4; ++c) m[r][c] += weight * b[r][c];
            }
        }
        // The position takes the translation column, the normal only the 3 x 3 part, and the
        // normal is not brought back to unit length.
        float skinned[6];
        for (int r = 0; r < 3; ++r) {
            skinned[r] = m[r][0] * position[0] + m[r][1] * position[1] + m[r][2] * position[2] + m[r][3];
            skinned[3 + r] = m[r][0] * normal[0] + m[r][1] * normal[1] + m[r][2] * normal[2];
        }
        // Just the first 24 bytes are replaced. Colours and texture coordinates keep what the
        // caller wrote there earlier, so the output must already hold complete vertices.
        std::memcpy(to, skinned, 24);
    }
}

// ---- the buffer build

namespace {

using Platform::D3D11_BOX;
using Platform::D3D11_BUFFER_DESC;
using Platform::ID3D11Buffer;

// Device calls of a build run on a loader thread go through the main
// thread; on the main thread (or without loader threads) they are direct.
void* QueueContext(int queue) {
    // Nothing here reads the marker's value; its address serves as a non-null context for the
    // queued calls, and null asks for direct ones.
    static int marker;
    return queue != 0 && GetRunningLoaderThreadCount() > 0 && !IsMainThread() ? &marker : nullptr;
}

// Makes a buffer without initial data, to be filled through UploadRange. Returns null for an empty
// size, for one that ByteWidth cannot hold, and when the device call fails.
ID3D11Buffer* CreateDefaultBuffer(int64_t bytes, UINT binding, void* async) {
    if (bytes <= 0 || bytes > UINT32_MAX) return nullptr;
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = static_cast<UINT>(bytes);
    desc.Usage = Platform::D3D11_USAGE_DEFAULT;
    desc.BindFlags = binding;
    ID3D11Buffer* buffer = nullptr;
    if (D3D11_CreateBufferQueued(&desc, nullptr, &buffer, async) != Platform::S_OK) return nullptr;
    return buffer;
}

// Replaces the bytes from first up to but not including end. The data pointer stands for the byte
// at first, not for the start of the buffer. A buffer is one row and one slice, hence the 0 to 1
// ranges of the box and the zero pitches.
int UploadRange(void* buffer, const void* data, int64_t first, int64_t end, void* async) {
    D3D11_BOX box{static_cast<UINT>(first), 0, 0, static_cast<UINT>(end), 1, 1};
    return QueueOrUpdateSubresource(static_cast<ID3D11Buffer*>(buffer), 0, &box, data, 0, 0, async);
}

void FreeNodeCopies(ModelVertexBuffer* node) {
    if (node->vertexCopy != nullptr) FREE_TAGGED(node->vertexCopy);
    if (node->indexCopy != nullptr) FREE_TAGGED(node->indexCopy);
    // Cleared so that a second call on the same node frees nothing twice.
    node->vertexCopy = node->indexCopy = nullptr;
}

// Everything a failed build made goes: copies, device buffers and nodes.
void DiscardBuild(ModelBase* base, void* async) {
    // Buffers and copies go while the nodes can still be walked; freeing the nodes comes last
    // because it drops the only pointers to them.
    for (int g = 0; g < MODEL_VERTEX_BUFFER_LISTS; ++g) {
        for (ModelVertexBuffer* node = base->firstVertexBuffer[g]; node != nullptr; node = node->next) {
            FreeNodeCopies(node);
            for (void*& buffer : node->buffers) {
                if (buffer != nullptr) D3D11_ReleaseBuffer(static_cast<ID3D11Buffer*>(buffer), async);
                buffer = nullptr;
            }
        }
    }
    ModelD3D11FreeVertexBufferNodes(base);
}

// The list record of vertex v and where its parts sit, by vertex type.
struct ListRecord {
    // The pointers lead into the list's own records and stay usable only as long as those do.
    // Parts a vertex type lacks are null, which the vertex writer takes as absent.
    const uint8_t* record;
    const float* position;
    const float* weights0;
    const float* weights1;
    const uint8_t* indices0;
    const uint8_t* indices1;
};

// Finds the parts of a record without copying them. Position, weights and indices sit at different
// places for each type, so callers go through here instead of using offsets of their own.
ListRecord ReadListRecord(const ModelTriangleListBase& list, int v) {
    ListRecord r{};
    const auto at = [&](size_t size) { return list.vertexRecords + static_cast<size_t>(v) * size; };
    switch (list.vertexType) {
        case MODEL_VERTEX_RIGID:
            r.record = at(32);
            r.position = reinterpret_cast<const float*>(r.record);
            break;
        case MODEL_VERTEX_SKIN4:
            // 48 bytes: four weights at 0, the position at 16, four indices in the last 4 bytes.
            r.record = at(48);
            r.weights0 = reinterpret_cast<const float*>(r.record);
            r.position = reinterpret_cast<const float*>(r.record + 16);
            r.indices0 = r.record + 44;
            break;
        case MODEL_VERTEX_SKIN8:
            // 64 bytes: eight weights at 0, the first four indices at 44, the position at 48 and
            // the second four indices at 60.
            r.record = at(64);
            r.weights0 = reinterpret_cast<const float*>(r.record);
            r.weights1 = reinterpret_cast<const float*>(r.record + 16);
            r.indices0 = r.record + 44;
            r.position = reinterpret_cast<const float*>(r.record + 48);
            r.indices1 = r.record + 60;
            break;
        default:
            // Free-bone records vary in length with the list, so the size comes from the list
            // itself.
            r.record = at(static_cast<size_t>(list.freeBoneRecordSize));
            r.position = reinterpret_cast<const float*>(r.record);
            break;
    }
    return r;
}

// Blend indices of pack-draw copy k: every byte raised by k x bones.
void RaiseIndices(uint8_t out[4], const uint8_t* in, int raise) {
    // Works on bone numbers before the vertex writer multiplies them by 3: with 5 bones, index 3
    // of copy 2 becomes 13 here and is stored as 39.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(in[i] + raise);
}

// Writes the list's vertices (all its pack-draw copies) at the cursor.
void FillListVertices(uint8_t* cursor, const ModelBase& base, const ModelTriangleListBase& list,
                      const ModelFrameBase& frame, int bump) {
    // The mesh is dereferenced without a test; the caller skips lists that have none.
    const ModelMeshBase& mesh = *list.mesh;
    const bool pack = base.packDraw != 0;
    const int copies = pack ? (list.packCopies > 0 ? list.packCopies : 0) : 1;
    switch (list.vertexType) {
        case MODEL_VERTEX_RIGID:
            if (!pack) {
                for (int v = 0; v < list.vertexCount; ++v)
                    ModelD3D11WriteListVertex(&cursor, mesh, frame, bump, v, list, ReadListRecord(list, v).position,
                                              nullptr, nullptr, nullptr, nullptr);
                break;
            }
            // Each copy picks its own matrix through the first blend index.
            for (int k = 0; k < copies; ++k) {
                const uint8_t indices[4] = {static_cast<uint8_t>(k), 0, 0, 0};
                // The full weight on the first index makes the blend yield the matrix of copy k
                // unchanged.
                const float weights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
                for (int v = 0; v < list.vertexCount; ++v)
                    ModelD3D11WriteListVertex(&cursor, mesh, frame, bump, v, list, ReadListRecord(list, v).position,
                                              indices, weights, nullptr, nullptr);
            }
            break;
        case MODEL_VERTEX_SKIN4:
        case MODEL_VERTEX_SKIN8:
            for (int k = 0; k < copies; ++k) {
                const int raise = k * list.boneCount;
                for (int v = 0; v < list.vertexCount; ++v) {
                    const ListRecord r = ReadListRecord(list, v);
                    uint8_t first[4], second[4];
                    RaiseIndices(first, r.indices0, raise);
                    if (r.indices1 != nullptr) RaiseIndices(second, r.indices1, raise);
                    ModelD3D11WriteListVertex(&cursor, mesh, frame, bump, v, list, r.position, first, r.weights0,
                                              r.indices1 != nullptr ? second : nullptr, r.weights1);
                }
            }
            break;
        case MODEL_VERTEX_SKIN_FREE:
            // The room reserved for these lists stays as the build zeroed it.
            if (pack) break;
            for (int v = 0; v < list.vertexCount; ++v)
                ModelD3D11WriteListVertex(&cursor, mesh, frame, bump, v, list, ReadListRecord(list, v).position,
                                          nullptr, nullptr, nullptr, nullptr);
            break;
        default: break;
    }
}

int ListIndexIn(const ModelBase& base, const ModelTriangleListBase* list) {
    // Valid only for a list that lies in the base's own array. The instance's lists are indexed by
    // the same number, which is how a base list finds its instance data.
    return static_cast<int>(list - base.triangleLists);
}

int ListStride(const ModelBase& base, const ModelTriangleListBase& list) {
    // The stride of the built node comes first, and the computed one serves lists without a node.
    if (list.vertexBuffer != nullptr && list.vertexBuffer->stride > 0) return list.vertexBuffer->stride;
    return MV1_D3D11_GetVertexStride(ModelD3D11ListBump(list), ModelD3D11VertexFormat(list.vertexType, base.packDraw));
}

}  // namespace

// Finds the frame by testing whether the mesh's address lies in the frame's mesh array, so the
// mesh must be the base's own element and not a copy. Returns null when no frame holds it.
const ModelFrameBase* ModelD3D11FrameOfMesh(const ModelBase* base, const ModelMeshBase* mesh) {
    for (int f = 0; f < base->frameCount; ++f) {
        const ModelFrameBase& frame = base->frames[f];
        if (frame.meshes != nullptr && mesh >= frame.meshes && mesh < frame.meshes + frame.meshCount) return &frame;
    }
    return nullptr;
}

// Collects a list vertex from its two sources, the list for position and blending and the mesh for
// the rest, and passes them to MV1_D3D11_UploadVertexData. If the mesh vertex cannot be found,
// normal and colours are zero, but a vertex of full length is still written so that the cursor
// keeps in step.
void ModelD3D11WriteListVertex(uint8_t** cursor, const ModelMeshBase& mesh, const ModelFrameBase& frame, int bump,
                               int listVertex, const ModelTriangleListBase& list, const float* position,
                               const uint8_t* indices0, const float* weights0, const uint8_t* indices1,
                               const float* weights1) {
    // Nine zeros, because the tangent and binormal are taken 3 and 6 floats further on even when
    // the normal is missing.
    static const float zero[9] = {};
    static const uint8_t noColour[4] = {};
    // A number outside the list names no vertex of it.
    const bool inList = list.meshVertexNumbers != nullptr && listVertex >= 0 && listVertex < list.vertexCount;
    const int meshVertex = inList ? list.meshVertexNumbers[listVertex] : -1;
    const uint8_t* record = ModelMeshVertexRecord(mesh, meshVertex);
    const float* normalRecord = zero;
    const uint8_t* diffuse = noColour;
    const uint8_t* specular = noColour;
    const float* set0 = nullptr;
    const float* set1 = nullptr;
    if (record != nullptr) {
        // The normal table has nine floats for an entry: normal, tangent, binormal. Entry 3
        // therefore starts at float 27.
        if (frame.normals != nullptr) normalRecord = frame.normals + 9 * static_cast<size_t>(ModelReadInt(record + 4));
        diffuse = record + 8;
        specular = record + 12;
        if (mesh.textureSetCount >= 1) set0 = reinterpret_cast<const float*>(record + 20);
        if (mesh.textureSetCount >= 2) set1 = reinterpret_cast<const float*>(record + 28);
    }
    MV1_D3D11_UploadVertexData(cursor, position, normalRecord, diffuse, specular, set0, set1,
                               bump != 0 ? normalRecord + 3 : nullptr, bump != 0 ? normalRecord + 6 : nullptr,
                               indices0, weights0, indices1, weights1);
}

// Builds the device buffers of a model base once; a later call returns 0 without touching
// anything, its flag included. The order is fixed: assignment sets the counts that size the
// buffers, the fill needs the copies, and the upload needs the filled copies. A failed allocation
// or buffer creation undoes the build and returns -1, so it can be tried again.
int MV1_D3D11_SetupVertexBuffers(int baseHandle, int flag, int queue) {
    ModelBase* base = GetModelBaseEntry(baseHandle);
    if (base == nullptr) return -1;
    if (base->vertexBuffersBuilt != 0) return 0;
    base->vertexBufferSetupFlag = flag;
    void* async = QueueContext(queue);
    if (MV1_D3D11_AssignVertexBufferNodes(base) != 0) return -1;

    // Device buffers and processor copies for every node.
    for (int format = 0; format < 3; ++format) {
        for (int bump = 0; bump < 2; ++bump) {
            const int g = ModelVertexBufferList(format, bump, 0);
            const int stride = MV1_D3D11_GetVertexStride(bump, format);
            for (ModelVertexBuffer* node = base->firstVertexBuffer[g]; node != nullptr; node = node->next) {
                node->stride = stride;
                // Taken in 64 bits, so an oversized buffer reaches the size test of
                // CreateDefaultBuffer with its true size.
                const int64_t vertexBytes = int64_t{node->vertexCount} * stride;
                const int64_t indexBytes = int64_t{node->indexCount} * 2;
                node->buffers[0] = CreateDefaultBuffer(vertexBytes, Platform::D3D11_BIND_VERTEX_BUFFER, async);
                // Zeroed: a pack-drawn base's free-bone lists leave their room unwritten.
                if (node->buffers[0] != nullptr)
                    node->vertexCopy = ALLOC_TAGGED_ZEROED(static_cast<size_t>(vertexBytes));
                // Each step runs only if the one before succeeded, so the test of indexCopy below
                // catches a failure of any of the four.
                if (node->vertexCopy != nullptr)
                    node->buffers[1] = CreateDefaultBuffer(indexBytes, Platform::D3D11_BIND_INDEX_BUFFER, async);
                if (node->buffers[1] != nullptr) node->indexCopy = ALLOC_TAGGED(static_cast<size_t>(indexBytes));
                if (node->indexCopy == nullptr) {
                    // Releases the nodes already finished as well, not just the one that failed.
                    DiscardBuild(base, async);
                    return -1;
                }
            }
        }
    }

    // The fill.
    for (int i = 0; i < base->triangleListCount; ++i) {
        const ModelTriangleListBase& list = base->triangleLists[i];
        ModelVertexBuffer* node = list.vertexBuffer;
        if (node == nullptr || node->buffers[0] == nullptr || node->buffers[1] == nullptr || list.mesh == nullptr)
            continue;
        const ModelFrameBase* frame = ModelD3D11FrameOfMesh(base, list.mesh);
        if (frame == nullptr) continue;
        // Lists share a node, so the writing starts at this list's own first vertex.
        uint8_t* cursor = static_cast<uint8_t*>(node->vertexCopy) + static_cast<size_t>(list.baseVertex) * node->stride;
        FillListVertices(cursor, *base, list, *frame, ModelD3D11ListBump(list));
        const int copies = base->packDraw != 0 ? list.packCopies : 1;
        ModelD3D11FillListIndices(static_cast<uint16_t*>(node->indexCopy), list, list.indices, list.outlineIndices,
                                  copies);
    }

    // The upload; a node that lacks a buffer is dropped with its lists.
    for (int g = 0; g < MODEL_VERTEX_BUFFER_LISTS; ++g) {
        ModelVertexBuffer* previous = nullptr;
        for (ModelVertexBuffer* node = base->firstVertexBuffer[g]; node != nullptr;) {
            // Saved first, because the node may be freed in this pass.
            ModelVertexBuffer* next = node->next;
            if (node->buffers[0] == nullptr || node->buffers[1] == nullptr) {
                for (void*& buffer : node->buffers) {
                    if (buffer != nullptr) D3D11_ReleaseBuffer(static_cast<ID3D11Buffer*>(buffer), async);
                    buffer = nullptr;
                }
                FreeNodeCopies(node);
                if (previous != nullptr) previous->next = next;
                else base->firstVertexBuffer[g] = next;
                // If the last node goes, the one kept before it becomes the tail, or null when
                // none was kept.
                if (base->lastVertexBuffer[g] == node) base->lastVertexBuffer[g] = previous;
                --base->vertexBufferNodeCount[g];
                --base->vertexBufferCount;
                for (int i = 0; i < base->triangleListCount; ++i)
                    if (base->triangleLists[i].vertexBuffer == node) base->triangleLists[i].vertexBuffer = nullptr;
                FREE_TAGGED(node);
                node = next;
                continue;
            }
            UploadRange(node->buffers[0], node->vertexCopy, 0, int64_t{node->vertexCount} * node->stride, async);
            UploadRange(node->buffers[1], node->indexCopy, 0, int64_t{node->indexCount} * 2, async);
            // The copies go right after the upload calls, which therefore must be done reading
            // them when they return.
            FreeNodeCopies(node);
            previous = node;
            node = next;
        }
    }
    // Set before the instances are handled, as the shared nodes are complete by now. Instances may
    // exist before this build, so their shape buffers are made here.
    base->vertexBuffersBuilt = 1;
    for (Model* model = base->firstInstance; model != nullptr; model = model->next)
        if (model->header.asyncUseCount == 0) MV1_D3D11_CreateShapeBuffers(model->header.handle, queue);
    return 0;
}

// ---- shape buffers and the shape update

int MV1_D3D11_CreateShapeBuffers(int modelHandle, int queue) {
    // Gives each shaped list of an instance a store of its own, so that instances of one base can
    // hold different shapes. Free-bone lists get positions in processor memory, the others a
    // device buffer of whole vertices. Stores that exist are kept, so a repeated call makes just
    // the missing ones.
    if (!ModelSystem.started) return -1;
    Model* model = queue != 0 ? GetModelEntryNoWait(modelHandle) : GetModelEntry(modelHandle);
    if (model == nullptr || model->base == nullptr) return -1;
    ModelBase* base = model->base;
    // A pack-drawn base's lists hold several copies in a layout the shape
    // update does not write: they draw unshaped from the shared buffer.
    if (base->packDraw != 0 || model->triangleLists == nullptr) return 0;
    void* async = QueueContext(queue);
    for (int f = 0; f < base->frameCount; ++f) {
        const ModelFrameBase& frameBase = base->frames[f];
        if (frameBase.shapeCount <= 0) continue;
        for (int m = 0; m < frameBase.meshCount; ++m) {
            const ModelMeshBase& mesh = frameBase.meshes[m];
            if (mesh.shape == 0) continue;
            for (int t = 0; t < mesh.triangleListCount; ++t) {
                const ModelTriangleListBase& list = mesh.triangleLists[t];
                ModelTriangleList& own = model->triangleLists[ListIndexIn(*base, &list)];
                if (list.vertexType == MODEL_VERTEX_SKIN_FREE) {
                    if (own.systemMemory != nullptr) continue;
                    // Three floats for a vertex, the layout ModelSkinFreeBoneVertices reads as its
                    // positions.
                    own.systemMemory = ALLOC_TAGGED(static_cast<size_t>(list.vertexCount) * 12);
                    if (own.systemMemory == nullptr) return -1;
                } else {
                    // The stride is taken from the shared node, so a list without one gets no
                    // buffer.
                    if (own.deviceBuffer != nullptr || list.vertexBuffer == nullptr) continue;
                    own.deviceBuffer = CreateDefaultBuffer(int64_t{list.vertexBuffer->stride} * list.vertexCount,
                                                           Platform::D3D11_BIND_VERTEX_BUFFER, async);
                    if (own.deviceBuffer == nullptr) return -1;
                }
                // The new store holds nothing useful yet; both marks make the next
                // MV1_D3D11_UpdateShapes fill it.
                model->shapesChanged = 1;
                model->frames[f].shapeChanged = 1;
            }
        }
    }
    return 0;
}

namespace {

// A shaped list's vertices into its own device buffer (a free-bone list's
// positions into its processor copy).
void WriteShapedList(Model* model, const ModelMesh& mesh, const ModelFrameBase& frameBase,
                     const ModelTriangleListBase& list) {
    ModelBase* base = model->base;
    const ModelMeshBase& meshBase = *mesh.base;
    ModelTriangleList& own = model->triangleLists[ListIndexIn(*base, &list)];
    // Only the position is shaped. Normals, colours and texture coordinates written below come
    // from the base.
    const auto workPosition = [&](int v) { return ModelShapedVertex(mesh, list, v); };
    if (list.vertexType == MODEL_VERTEX_SKIN_FREE) {
        if (own.systemMemory == nullptr) return;
        auto* positions = static_cast<float*>(own.systemMemory);
        // These are not uploaded here: the free-bone skinning reads them as its input and uploads
        // the result.
        for (int v = 0; v < list.vertexCount; ++v) std::memcpy(positions + 3 * v, workPosition(v), 12);
        return;
    }
    if (own.deviceBuffer == nullptr || list.vertexType > MODEL_VERTEX_SKIN8) return;
    const int stride = ListStride(*base, list);
    const int64_t bytes = int64_t{stride} * list.vertexCount;
    // The whole list is put together in the shared work buffer before one upload, so its size has
    // to fit the int that the work buffer takes.
    if (bytes > INT32_MAX || MV1_D3D11_SetupCommonBuffers(static_cast<int>(bytes)) != 0) return;
    auto* cursor = static_cast<uint8_t*>(ModelWorkBuffer.pointer);
    const int bump = ModelD3D11ListBump(list);
    for (int v = 0; v < list.vertexCount; ++v) {
        // The blend indices are used as stored, since pack-drawn bases get no shape buffers and no
        // copy offset applies.
        const ListRecord r = ReadListRecord(list, v);
        ModelD3D11WriteListVertex(&cursor, meshBase, frameBase, bump, v, list, workPosition(v), r.indices0, r.weights0,
                                  r.indices1, r.weights1);
    }
    // The instance's buffer holds this list alone, so the range starts at 0 and not at the list's
    // baseVertex.
    UploadRange(own.deviceBuffer, ModelWorkBuffer.pointer, 0, bytes, nullptr);
}

}  // namespace

// Does nothing until a shape change has been marked. ModelUpdateShapeWork then works out the
// shaped vertices and calls WriteShapedList to store them.
int MV1_D3D11_UpdateShapes(int modelHandle) {
    if (!ModelSystem.started) return -1;
    Model* model = GetModelEntry(modelHandle);
    if (model == nullptr || model->base == nullptr) return -1;
    if (model->shapesChanged == 0) return 0;
    model->shapesChanged = 0;
    ModelUpdateShapeWork(model, &WriteShapedList);
    return 0;
}

// ---- free-bone skinning over the records

int MV1_D3D11_SkinFreeBoneVertices(const ModelFrameBase* frameBase, ModelTriangleListBase* list,
                                   const ModelFrame* frame, ModelTriangleList* instanceList) {
    // The skinned vertices go into the shared node of the base, so this mark avoids repeating the
    // work within one draw. It has to be cleared elsewhere before the list can be skinned for
    // another pose.
    if (list->skinnedThisDraw != 0) return 0;
    ModelVertexBuffer* node = list->vertexBuffer;
    if (node == nullptr || node->stride <= 0 || list->mesh == nullptr) return -1;
    const size_t stride = static_cast<size_t>(node->stride);
    // Complete vertices are written once and kept. Later calls replace position and normal alone,
    // which saves gathering colours and texture coordinates again. An empty list still asks for
    // one vertex, so the request is never for zero bytes.
    if (list->workBlocks[1] == nullptr) {
        list->workBlocks[1] = ALLOC_TAGGED(stride * static_cast<size_t>(list->vertexCount > 0 ? list->vertexCount : 1));
        if (list->workBlocks[1] == nullptr) return -1;
        auto* cursor = static_cast<uint8_t*>(list->workBlocks[1]);
        const int bump = ModelD3D11ListBump(*list);
        for (int v = 0; v < list->vertexCount; ++v)
            ModelD3D11WriteListVertex(&cursor, *list->mesh, *frameBase, bump, v, *list,
                                      ReadListRecord(*list, v).position, nullptr, nullptr, nullptr, nullptr);
    }
    // Skinning starts from the records, or from the instance's shaped positions, and not from the
    // last result, so repeated calls do not add up transformations.
    ModelFreeBoneInput input{list->vertexRecords, list->freeBoneRecordSize, list->vertexCount, list->maxWeights,
                             instanceList != nullptr ? static_cast<const float*>(instanceList->systemMemory)
                                                     : nullptr};
    ModelSkinFreeBoneVertices(input, frame->boneMatrices, frameBase->usedBoneCount,
                              static_cast<uint8_t*>(list->workBlocks[1]), node->stride);
    list->skinnedThisDraw = 1;
    // Updates this list's slice of the shared buffer and leaves its neighbours alone. With
    // baseVertex 200, 50 vertices and a stride of 64, that is bytes 12800 up to 16000.
    UploadRange(node->buffers[0], list->workBlocks[1], int64_t{list->baseVertex} * node->stride,
                (int64_t{list->baseVertex} + list->vertexCount) * node->stride, nullptr);
    return 0;
}

// ---- model side

int BeginModelDrawD3D11(Model* model) {
    // Goes first, so that draws still waiting are sent with the states they were queued under and
    // not with the model's.
    FlushPendingDraws();
    RefreshActiveLightList();
    G_D3D11_State_SetDepthEnable(model->depthTest);
    G_D3D11_State_SetDepthWriteEnable(model->depthWrite);
    G_D3D11_State_SetDepthFunc(model->depthFunction);
    G_D3D11_State_SetDepthBias(model->depthBias);
    ApplyFogEnabledState();
    for (int sampler = 0; sampler < 3; ++sampler) G_D3D11_State_SetMaxAnisotropy(model->maxAnisotropy, sampler);
    // In Direct3D 11, fill mode 3 is solid and 2 is wireframe.
    G_D3D11_State_SetFillMode(model->wireFrame == 0 ? 3 : 2);
    ApplyPending3DState(0);
    // The meshes replace the device's world matrix: the next ordinary 3-D
    // draw sends its own again.
    GraphicsMatrices.worldPending = 1;
    GraphicsMatrices.allApplied = 0;
    // Values no ordinary draw has, so that the next one re-applies its
    // sampler filter, blend image, shaders and states.
    D3D11DeviceStateData& s = D3D11DeviceState;
    s.drawMode = 3;
    s.blendTextureKind = -1;
    s.blendTextureParam = 0;
    s.prepareNeeded = 1;
    s.shaderChoiceDirty = 1;
    G_D3D11_State_SetMulAlphaColor(model->multiplyByAlpha);
    return 0;
}

int EndModelDrawD3D11() {
    // Puts back the library's world matrix, which MV1_D3D11_SetMeshWorldMatrix replaces in the
    // transform constants.
    G_D3D11_State_SetWorldMatrix(GraphicsMatrices.worldF.m);
    return 0;
}

int TerminateModelSystemD3D11() {
    // Pointer and size are cleared together, so a second call is harmless and a later
    // MV1_D3D11_SetupCommonBuffers allocates afresh.
    if (ModelWorkBuffer.pointer != nullptr) FREE_TAGGED(ModelWorkBuffer.pointer);
    ModelWorkBuffer.pointer = nullptr;
    ModelWorkBuffer.size = 0;
    return 0;
}

namespace {

// Adapts the release call to the untyped pointers kept in the model records, for the two shared
// release functions below.
void ReleaseD3D11ModelBuffer(void* buffer) { D3D11_ReleaseBuffer(static_cast<Platform::ID3D11Buffer*>(buffer)); }

// These entries only forward; they exist to give the table functions of the signatures it expects.
int BeginEntry(Model* model) { return BeginModelDrawD3D11(model); }
int DrawMeshEntry(ModelMesh* mesh, int list) { return DrawModelMeshD3D11(mesh, list); }
int EndEntry() { return EndModelDrawD3D11(); }
int UpdateShapesEntry(int handle) { return MV1_D3D11_UpdateShapes(handle); }
int SetupBuffersEntry(int handle, int flag, int queue) { return MV1_D3D11_SetupVertexBuffers(handle, flag, queue); }
int CreateShapeBuffersEntry(int handle, int queue) { return MV1_D3D11_CreateShapeBuffers(handle, queue); }
int TerminateBaseEntry(ModelBase*) { return 0; }
// The free-bone list's processor vertices.
int ReleaseListEntry(ModelTriangleListBase* list) {
    if (list->workBlocks[1] != nullptr) FREE_TAGGED(list->workBlocks[1]);
    // Null makes MV1_D3D11_SkinFreeBoneVertices build complete vertices again if the list is used
    // once more.
    list->workBlocks[1] = nullptr;
    return 0;
}
int ReleaseBaseBuffersEntry(int handle) { return ReleaseModelBaseVertexBuffersWith(handle, &ReleaseD3D11ModelBuffer); }
int ReleaseModelBuffersEntry(int handle) { return ReleaseModelVertexBuffersWith(handle, &ReleaseD3D11ModelBuffer); }
int TerminateEntry() { return TerminateModelSystemD3D11(); }

// Filled by position, so the order must follow the members of ModelBackEndSide.
const ModelBackEndSide d3d11ModelSide = {
    &BeginEntry,       &DrawMeshEntry,      &EndEntry,
    &UpdateShapesEntry, &SetupBuffersEntry, &CreateShapeBuffersEntry,
    &TerminateBaseEntry, &ReleaseListEntry, &ReleaseBaseBuffersEntry,
    &ReleaseModelBuffersEntry, &TerminateEntry,
};

}  // namespace

const ModelBackEndSide& GetD3D11ModelSide() { return d3d11ModelSide; }

// Registers the address of a static table, which stays valid for the whole run.
void InstallD3D11ModelSide() { SetModelBackEndSide(2, &d3d11ModelSide); }

}  // namespace VoDov
