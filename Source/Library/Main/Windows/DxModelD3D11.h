// The Direct3D 11 side of model drawing: the state one model draw shares
// across its meshes, world and bone matrices into the constant blocks, the
// growable work buffer, the model vertex formats and their writer, and the
// processor skinning of free-bone vertices.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Source/Library/Main/DxModelShape.h"

namespace VoDov {

struct Model;
struct Matrix3x4F;
struct ModelBackEndSide;
struct ModelBase;
struct ModelFrame;
struct ModelFrameBase;
struct ModelMeshBase;
struct ModelTriangleList;
struct ModelTriangleListBase;

// ---- the work buffer (only grows; freed at model-system shut-down)

struct ModelWorkBufferData {
    void* pointer;
    int32_t size;
};
extern ModelWorkBufferData ModelWorkBuffer;

// 0 when the buffer holds `size` bytes already or was grown; -1 (logged) when
// the allocation failed, leaving no buffer.
int MV1_D3D11_SetupCommonBuffers(int size);

// Tests replace the work buffer's allocation; null puts back AllocTagged.
using ModelD3D11Allocate = void* (*)(size_t size);
void SetModelD3D11AllocateForTest(ModelD3D11Allocate allocate);

// ---- matrices into the constant blocks

// Matrices the bone block holds (48 bytes each).
inline constexpr int ModelBoneBlockMatrices = 54;
// Byte position of a rigid mesh's world matrix in the common block.
inline constexpr int ModelWorldMatrixOffset = 176;

void MV1_D3D11_SetMeshWorldMatrix(const Matrix3x4F* localToWorld);
// Bone j of a skinned list: boneMatrices[boneIndices[j]]. A list of more
// bones than the block holds is refused (-1) and nothing is written.
int MV1_D3D11_SkinningMatricesSetup(const Matrix3x4F* const* boneMatrices, const int32_t* boneIndices,
                                    int boneCount);

// Copies one pack-draw batch may hold: the list's copies per call, cut to
// what fits in the bone block (54 for a rigid list, 54 / bones for a skinned
// one); 0 when not even one copy fits.
int ModelPackDrawBatchLimit(int copiesPerCall, int vertexType, int boneCount);

// One batch into the bone block from `source` (a copy's matrices are
// `matricesPerCopy` apart). A rigid list (boneCount 0) takes the copy's
// matrix at `source`; a skinned one matrix recordIndices[j] of the copy for
// each bone j. Returns the source of the next batch.
const Matrix3x4F* ModelFillPackDrawBatch(const Matrix3x4F* source, int copies, int matricesPerCopy,
                                         const int32_t* recordIndices, int boneCount);

// ---- vertex formats

// Format 0 rigid, 1 four-bone, 2 eight-bone (others count as 0); bump 0/1.
int MV1_D3D11_GetVertexStride(int bump, int format);
// The format a list's vertex type draws with.
int ModelD3D11VertexFormat(int vertexType, int packDraw);

// Node limits: a node takes fewer vertices and indices than these.
inline constexpr int ModelNodeVertexLimit = 393216;
inline constexpr int ModelNodeIndexLimit = 786432;

// Whether the list's mesh material has a normal-map layer (0/1).
int ModelD3D11ListBump(const ModelTriangleListBase& list);

// Places every triangle list of the base in a shared vertex-buffer node of
// its (format, bump): nodes in the base's lists, each list's node, first
// vertex, first index and first outline index. A list whose vertices (or
// pack-draw copies of them) pass 65536 gets no node (16-bit indices), and
// so does a list of an unknown vertex type. -1 (and no nodes) when a node
// cannot be allocated.
int MV1_D3D11_AssignVertexBufferNodes(ModelBase* base);
// Frees the base's nodes (without device buffers) and clears the lists.
void ModelD3D11FreeVertexBufferNodes(ModelBase* base);

// A placed list's indices into its node's index copy: the triangle indices
// at the first index, the outline indices at the first outline index, each
// followed by copies 1 .. copies - 1 raised by k x vertex count (16-bit).
void ModelD3D11FillListIndices(uint16_t* nodeIndices, const ModelTriangleListBase& list, const uint16_t* indices,
                               const uint16_t* outlineIndices, int copies);

// Writes one vertex at *cursor and advances it past what was written.
// Colours come as blue, green, red, alpha and go out as red, green, blue,
// alpha; blend indices are stored x 3 (8-bit).
void MV1_D3D11_UploadVertexData(uint8_t** cursor, const float position[3], const float normal[3],
                                const uint8_t diffuse[4], const uint8_t specular[4], const float* texture0,
                                const float* texture1, const float* tangent, const float* binormal,
                                const uint8_t* indices0, const float* weights0, const uint8_t* indices1,
                                const float* weights1);

// ---- free-bone skinning

// A free-bone vertex record: position (four floats, the fourth unused),
// normal (same), then pairs of bone number (-1 ends) and weight.
struct ModelFreeBoneInput {
    const uint8_t* records;
    int32_t recordSize;
    int32_t vertexCount;
    int32_t maxWeights;
    const float* positions;  // shaped positions (three floats a vertex), or null
};

// Skins every vertex into `out` (position at byte 0, normal at 12, `stride`
// apart). A vertex whose first bone is -1 or not below boneCount keeps its
// record position and normal.
void ModelSkinFreeBoneVertices(const ModelFreeBoneInput& input, const Matrix3x4F* const* boneMatrices,
                               int boneCount, uint8_t* out, int stride);

// ---- the buffer build, shape buffers and shape update

// One list vertex in the list's node layout: mesh-vertex record, its normal
// record (tangent and binormal with bump), and `position` in place of the
// list's own. Blend indices and weights as for the writer.
void ModelD3D11WriteListVertex(uint8_t** cursor, const ModelMeshBase& mesh, const ModelFrameBase& frame, int bump,
                               int listVertex, const ModelTriangleListBase& list, const float* position,
                               const uint8_t* indices0, const float* weights0, const uint8_t* indices1,
                               const float* weights1);

// The body of SetupModelBaseVertexBuffersOnBackEnd: nodes, device buffers
// filled from processor copies, then every instance's shape buffers. 0, or
// -1 for a bad handle or a failed allocation or creation (no device object
// survives it). With `queue` set, a loader thread has the main thread make
// the device calls.
int MV1_D3D11_SetupVertexBuffers(int baseHandle, int flag, int queue);
int MV1_D3D11_CreateShapeBuffers(int modelHandle, int queue);
int MV1_D3D11_UpdateShapes(int modelHandle);
// The frame base whose meshes hold `mesh`, or null.
const ModelFrameBase* ModelD3D11FrameOfMesh(const ModelBase* base, const ModelMeshBase* mesh);

// Skins a free-bone list once per mesh draw into its processor array and
// the node's vertex buffer. 0, or -1 when the array cannot be allocated
// (or the list has no node).
int MV1_D3D11_SkinFreeBoneVertices(const ModelFrameBase* frameBase, ModelTriangleListBase* list,
                                   const ModelFrame* frame, ModelTriangleList* instanceList);

// ---- the model side of GraphicsApiType 2

int BeginModelDrawD3D11(Model* model);
int EndModelDrawD3D11();
int TerminateModelSystemD3D11();
const ModelBackEndSide& GetD3D11ModelSide();
void InstallD3D11ModelSide();

}  // namespace VoDov
