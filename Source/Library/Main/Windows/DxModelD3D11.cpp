#include "Source/Library/Main/Windows/DxModelD3D11.h"

#include <cstring>

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxModelRecords.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"

namespace VoDov {

ModelWorkBufferData ModelWorkBuffer = {nullptr, 0};

namespace {

constexpr int MatrixBytes = 48;
constexpr int BoneBlockBytes = ModelBoneBlockMatrices * MatrixBytes;  // 2592

ModelD3D11Allocate testAllocate = nullptr;

void* AllocateWork(size_t size) {
    if (testAllocate != nullptr) return testAllocate(size);
    return ALLOC_TAGGED(size);
}

// A block's memory copy, marked changed; null while the block does not exist.
uint8_t* BlockBytes(D3D11ConstantBuffer* block, int needed) {
    if (block == nullptr || block->data == nullptr || block->size < needed) return nullptr;
    block->changed = 1;
    return static_cast<uint8_t*>(block->data);
}

void PutMatrix(uint8_t* to, const Matrix3x4F* matrix) { std::memcpy(to, matrix, MatrixBytes); }

}  // namespace

void SetModelD3D11AllocateForTest(ModelD3D11Allocate allocate) { testAllocate = allocate; }

// ---- work buffer

int MV1_D3D11_SetupCommonBuffers(int size) {
    if (size <= ModelWorkBuffer.size) return 0;
    if (ModelWorkBuffer.pointer != nullptr) FREE_TAGGED(ModelWorkBuffer.pointer);
    ModelWorkBuffer.pointer = nullptr;
    ModelWorkBuffer.size = 0;
    // The request plus 16 KiB of slack, rounded up to 16; in 64 bits so that
    // a request near the top of the int range cannot wrap.
    const int64_t rounded = (int64_t{size} + 16399) / 16 * 16;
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
    uint8_t* common = BlockBytes(D3D11DeviceState.transformConstants, ModelWorldMatrixOffset + MatrixBytes);
    if (common != nullptr) PutMatrix(common + ModelWorldMatrixOffset, localToWorld);
}

int MV1_D3D11_SkinningMatricesSetup(const Matrix3x4F* const* boneMatrices, const int32_t* boneIndices,
                                    int boneCount) {
    // The block holds 54 matrices: a larger list would write past it.
    if (boneCount > ModelBoneBlockMatrices) return -1;
    uint8_t* block = BlockBytes(D3D11DeviceState.modelConstants, BoneBlockBytes);
    if (block == nullptr) return 0;
    for (int j = 0; j < boneCount; ++j) PutMatrix(block + j * MatrixBytes, boneMatrices[boneIndices[j]]);
    return 0;
}

int ModelPackDrawBatchLimit(int copiesPerCall, int vertexType, int boneCount) {
    int fit = ModelBoneBlockMatrices;
    if (vertexType == MODEL_VERTEX_SKIN4 || vertexType == MODEL_VERTEX_SKIN8)
        fit = boneCount > 0 ? ModelBoneBlockMatrices / boneCount : ModelBoneBlockMatrices;
    return copiesPerCall < fit ? (copiesPerCall > 0 ? copiesPerCall : 0) : fit;
}

const Matrix3x4F* ModelFillPackDrawBatch(const Matrix3x4F* source, int copies, int matricesPerCopy,
                                         const int32_t* recordIndices, int boneCount) {
    uint8_t* block = BlockBytes(D3D11DeviceState.modelConstants, BoneBlockBytes);
    const int perCopy = boneCount > 0 ? boneCount : 1;
    int next = 0;
    for (int k = 0; k < copies; ++k) {
        for (int j = 0; j < perCopy; ++j) {
            const Matrix3x4F* from = boneCount > 0 ? source + recordIndices[j] : source;
            if (block != nullptr && next < ModelBoneBlockMatrices) PutMatrix(block + next * MatrixBytes, from);
            ++next;
        }
        source += matricesPerCopy;
    }
    return source;
}

// ---- vertex formats

int MV1_D3D11_GetVertexStride(int bump, int format) {
    static constexpr int strides[3][2] = {{64, 88}, {84, 108}, {104, 128}};
    if (format < 1 || format > 2) format = 0;
    return strides[format][bump != 0 ? 1 : 0];
}

int ModelD3D11VertexFormat(int vertexType, int packDraw) {
    switch (vertexType) {
        case MODEL_VERTEX_RIGID: return packDraw != 0 ? 1 : 0;
        case MODEL_VERTEX_SKIN4: return 1;
        case MODEL_VERTEX_SKIN8: return 2;
        default: return 0;
    }
}

int ModelD3D11ListBump(const ModelTriangleListBase& list) {
    const ModelMaterialBase* material = list.mesh != nullptr ? list.mesh->material : nullptr;
    return material != nullptr && material->normalMapLayerCount > 0 ? 1 : 0;
}

void ModelD3D11FreeVertexBufferNodes(ModelBase* base) {
    for (int g = 0; g < MODEL_VERTEX_BUFFER_LISTS; ++g) {
        for (ModelVertexBuffer* node = base->firstVertexBuffer[g]; node != nullptr;) {
            ModelVertexBuffer* next = node->next;
            FREE_TAGGED(node);
            node = next;
        }
        base->firstVertexBuffer[g] = nullptr;
        base->lastVertexBuffer[g] = nullptr;
        base->vertexBufferNodeCount[g] = 0;
    }
    base->vertexBufferCount = 0;
    for (int i = 0; i < base->triangleListCount; ++i) {
        ModelTriangleListBase& list = base->triangleLists[i];
        list.vertexBuffer = nullptr;
        list.baseVertex = list.firstIndex = list.firstOutlineIndex = 0;
    }
}

int MV1_D3D11_AssignVertexBufferNodes(ModelBase* base) {
    ModelD3D11FreeVertexBufferNodes(base);
    const bool pack = base->packDraw != 0;
    for (int i = 0; i < base->triangleListCount; ++i) {
        ModelTriangleListBase& list = base->triangleLists[i];
        if (list.vertexType < MODEL_VERTEX_RIGID || list.vertexType > MODEL_VERTEX_SKIN_FREE) continue;
        const int64_t copies = pack ? (list.packCopies > 0 ? list.packCopies : 0) : 1;
        const int64_t vertices = int64_t{list.vertexCount} * copies;
        const int64_t indices = (int64_t{list.indexCount} + list.outlineIndexCount) * copies;
        // 16-bit indices relative to the list's first vertex reach 65536 vertices.
        if (vertices > 65536 || vertices < 0 || indices < 0 || indices > INT32_MAX / 2) continue;
        const int g = ModelVertexBufferList(ModelD3D11VertexFormat(list.vertexType, base->packDraw),
                                            ModelD3D11ListBump(list), 0);
        ModelVertexBuffer* node = base->lastVertexBuffer[g];
        if (node == nullptr || node->vertexCount + vertices >= ModelNodeVertexLimit ||
            node->indexCount + indices >= ModelNodeIndexLimit) {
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
        list.firstOutlineIndex = list.firstIndex + static_cast<int32_t>(int64_t{list.indexCount} * copies);
        node->vertexCount += static_cast<int32_t>(vertices);
        node->indexCount += static_cast<int32_t>(indices);
    }
    // A group whose last node took no indices drops that node.
    for (int g = 0; g < MODEL_VERTEX_BUFFER_LISTS; ++g) {
        ModelVertexBuffer* tail = base->lastVertexBuffer[g];
        if (tail == nullptr || tail->indexCount != 0) continue;
        ModelVertexBuffer* before = nullptr;
        for (ModelVertexBuffer* n = base->firstVertexBuffer[g]; n != tail; n = n->next) before = n;
        if (before != nullptr) before->next = nullptr;
        else base->firstVertexBuffer[g] = nullptr;
        base->lastVertexBuffer[g] = before;
        --base->vertexBufferNodeCount[g];
        --base->vertexBufferCount;
        for (int i = 0; i < base->triangleListCount; ++i)
            if (base->triangleLists[i].vertexBuffer == tail) base->triangleLists[i].vertexBuffer = nullptr;
        FREE_TAGGED(tail);
    }
    return 0;
}

void ModelD3D11FillListIndices(uint16_t* nodeIndices, const ModelTriangleListBase& list, const uint16_t* indices,
                               const uint16_t* outlineIndices, int copies) {
    if (copies < 1) copies = 1;
    auto put = [&](uint16_t* to, const uint16_t* from, int count) {
        if (from == nullptr || count <= 0) return;
        for (int k = 0; k < copies; ++k) {
            const auto offset = static_cast<uint16_t>(k * list.vertexCount);
            for (int i = 0; i < count; ++i) to[i] = static_cast<uint16_t>(from[i] + offset);
            to += count;
        }
    };
    put(nodeIndices + list.firstIndex, indices, list.indexCount);
    put(nodeIndices + list.firstOutlineIndex, outlineIndices, list.outlineIndexCount);
}

void MV1_D3D11_UploadVertexData(uint8_t** cursor, const float position[3], const float normal[3],
                                const uint8_t diffuse[4], const uint8_t specular[4], const float* texture0,
                                const float* texture1, const float* tangent, const float* binormal,
                                const uint8_t* indices0, const float* weights0, const uint8_t* indices1,
                                const float* weights1) {
    uint8_t* p = *cursor;
    std::memcpy(p, position, 12);
    std::memcpy(p + 12, normal, 12);
    const uint8_t colours[8] = {diffuse[2],  diffuse[1],  diffuse[0],  diffuse[3],
                                specular[2], specular[1], specular[0], specular[3]};
    std::memcpy(p + 24, colours, 8);
    const float zero[2] = {0.0f, 0.0f};
    const float* set0 = texture0 != nullptr ? texture0 : zero;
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

bool ModelShapeRate(int mode, float ownRate, const ModelShapeAttachment* attachments, int count, float* rate) {
    float r = ownRate;
    if (mode == 0) {
        for (int i = 0; i < count; ++i)
            if (attachments[i].active != 0 && attachments[i].excluded == 0)
                r += attachments[i].blendRate * attachments[i].animationRate;
    } else if (mode != 1) {
        return false;
    }
    *rate = r;
    // Also false for NaN.
    return r >= 1e-7f;
}

void ModelApplyShape(float rate, const ModelShapeVertex* vertices, int count, float* work, int meshVertexCount) {
    for (int i = 0; i < count; ++i) {
        const ModelShapeVertex& v = vertices[i];
        if (v.target < 0 || v.target >= meshVertexCount) continue;
        float* to = work + 6 * static_cast<size_t>(v.target);
        for (int k = 0; k < 3; ++k) {
            to[k] += rate * v.position[k];
            to[3 + k] += rate * v.normal[k];
        }
    }
}

// ---- free-bone skinning

void ModelSkinFreeBoneVertices(const ModelFreeBoneInput& input, const Matrix3x4F* const* boneMatrices,
                               int boneCount, uint8_t* out, int stride) {
    // Frames of few bones read their matrices through a local table.
    constexpr int LocalBones = 53;
    const Matrix3x4F* local[LocalBones];
    const Matrix3x4F* const* bones = boneMatrices;
    if (boneCount <= LocalBones) {
        for (int i = 0; i < boneCount; ++i) local[i] = boneMatrices[i];
        bones = local;
    }
    for (int v = 0; v < input.vertexCount; ++v) {
        const uint8_t* record = input.records + static_cast<size_t>(v) * input.recordSize;
        float position[3], normal[3];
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
        if (firstWeight == 1.0f) {
            std::memcpy(m, bones[firstBone]->m, sizeof m);
        } else {
            std::memset(m, 0, sizeof m);
            for (int i = 0; i < input.maxWeights; ++i) {
                int32_t bone;
                float weight;
                std::memcpy(&bone, pairs + 8 * i, 4);
                std::memcpy(&weight, pairs + 8 * i + 4, 4);
                if (bone == -1) break;
                if (i > 0 && weight == 0.0f) continue;
                if (bone < 0 || bone >= boneCount) continue;
                const float(*b)[4] = bones[bone]->m;
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 4; ++c) m[r][c] += weight * b[r][c];
            }
        }
        float skinned[6];
        for (int r = 0; r < 3; ++r) {
            skinned[r] = m[r][0] * position[0] + m[r][1] * position[1] + m[r][2] * position[2] + m[r][3];
            skinned[3 + r] = m[r][0] * normal[0] + m[r][1] * normal[1] + m[r][2] * normal[2];
        }
        std::memcpy(to, skinned, 24);
    }
}

// ---- model side

int BeginModelDrawD3D11(Model* model) {
    FlushPendingDraws();
    RefreshActiveLightList();
    G_D3D11_State_SetDepthEnable(model->depthTest);
    G_D3D11_State_SetDepthWriteEnable(model->depthWrite);
    G_D3D11_State_SetDepthFunc(model->depthFunction);
    G_D3D11_State_SetDepthBias(model->depthBias);
    ApplyFogEnabledState();
    for (int sampler = 0; sampler < 3; ++sampler) G_D3D11_State_SetMaxAnisotropy(model->maxAnisotropy, sampler);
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
    G_D3D11_State_SetWorldMatrix(GraphicsMatrices.worldF.m);
    return 0;
}

int TerminateModelSystemD3D11() {
    if (ModelWorkBuffer.pointer != nullptr) FREE_TAGGED(ModelWorkBuffer.pointer);
    ModelWorkBuffer.pointer = nullptr;
    ModelWorkBuffer.size = 0;
    return 0;
}

namespace {

void ReleaseD3D11ModelBuffer(void* buffer) { D3D11_ReleaseBuffer(static_cast<Platform::ID3D11Buffer*>(buffer)); }

int BeginEntry(Model* model) { return BeginModelDrawD3D11(model); }
// Without model shaders (their store is empty) a mesh draws nothing.
int DrawMeshEntry(ModelMesh*, int) { return 0; }
int EndEntry() { return EndModelDrawD3D11(); }
int UpdateShapesEntry(int) { return 0; }
// The buffer build is not here yet: report failure so that no model counts
// as built.
int SetupBuffersEntry(int, int, int) { return -1; }
int CreateShapeBuffersEntry(int, int) { return -1; }
int TerminateBaseEntry(ModelBase*) { return 0; }
int ReleaseListEntry(ModelTriangleListBase*) { return 0; }
int ReleaseBaseBuffersEntry(int handle) { return ReleaseModelBaseVertexBuffersWith(handle, &ReleaseD3D11ModelBuffer); }
int ReleaseModelBuffersEntry(int handle) { return ReleaseModelVertexBuffersWith(handle, &ReleaseD3D11ModelBuffer); }
int TerminateEntry() { return TerminateModelSystemD3D11(); }

const ModelBackEndSide d3d11ModelSide = {
    &BeginEntry,       &DrawMeshEntry,      &EndEntry,
    &UpdateShapesEntry, &SetupBuffersEntry, &CreateShapeBuffersEntry,
    &TerminateBaseEntry, &ReleaseListEntry, &ReleaseBaseBuffersEntry,
    &ReleaseModelBuffersEntry, &TerminateEntry,
};

}  // namespace

const ModelBackEndSide& GetD3D11ModelSide() { return d3d11ModelSide; }

void InstallD3D11ModelSide() { SetModelBackEndSide(2, &d3d11ModelSide); }

}  // namespace VoDov
