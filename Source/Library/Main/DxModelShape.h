// The shape (morph) update both hardware back ends share: the work copy of a
// mesh's positions and normals, each frame shape's rate, the deltas added by
// rate, and the walk that hands each shaped list to the back end, which
// writes it into its own vertex store.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VoDov {

struct Model;
struct ModelMesh;
struct ModelMeshBase;
struct ModelFrameBase;
struct ModelFrameShape;
struct ModelTriangleListBase;
struct ModelShapeVertexRecord;

// Mesh vertex record `meshVertex`; null outside the mesh.
const uint8_t* ModelMeshVertexRecord(const ModelMeshBase& mesh, int meshVertex);
// A 32-bit value of a record, whatever its alignment.
int32_t ModelReadInt(const uint8_t* at);

// One attached animation as the shape update sees it.
struct ModelShapeAttachment {
    uint8_t active;
    uint8_t excluded;
    float blendRate;
    float animationRate;  // the animation's rate for this shape
};

// A shape's rate: mode 1 its own rate, mode 0 its own rate plus blend x
// animation rate of every active attachment not excluded. False when the
// shape is skipped (another mode, or a rate below 1e-7).
bool ModelShapeRate(int mode, float ownRate, const ModelShapeAttachment* attachments, int count, float* rate);
// The same for a frame shape of a model, its attachments being the model's
// shape animations (an animation without a rate for the shape's number adds
// nothing).
bool ModelFrameShapeRate(const Model& model, const ModelFrameShape& shape, float* rate);

// One shape vertex: the mesh vertex it moves and its deltas.
using ModelShapeVertex = ModelShapeVertexRecord;

// Adds rate x deltas to the work array (position then normal, six floats a
// mesh vertex); a target outside the mesh's vertices is passed over.
void ModelApplyShape(float rate, const ModelShapeVertex* vertices, int count, float* work, int meshVertexCount);

// The work array of a mesh back to its frame's positions and normals.
void ModelResetShapeWork(const ModelMeshBase& mesh, const ModelFrameBase& frame, float* work);

// The shaped position (then normal) of a list's vertex v: zeros for a vertex
// that names no mesh vertex, or a number outside the list.
const float* ModelShapedVertex(const ModelMesh& mesh, const ModelTriangleListBase& list, int v);

// Refreshes the work arrays of the meshes whose frame changed, applies every
// changed frame's shapes (unless the model's shapes are off) and calls
// `writeList` for each list with mesh-vertex numbers of a shaped mesh of such
// a frame. The caller has checked and cleared the model's changed flag.
using ModelShapedListWriter = void (*)(Model* model, const ModelMesh& mesh, const ModelFrameBase& frame,
                                       const ModelTriangleListBase& list);
void ModelUpdateShapeWork(Model* model, ModelShapedListWriter writeList);

}  // namespace VoDov
