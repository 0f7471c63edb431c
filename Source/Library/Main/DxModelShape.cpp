/*
 * Blends shape deltas into one work array per mesh, six floats for every mesh vertex, and passes
 * the affected triangle lists to a writer supplied by the caller. ModelUpdateShapeWork drives
 * this: it first restores the work arrays of changed frames to the base vertices, then adds each
 * shape scaled by its rate, then calls the writer. A frame's shapeChanged flag selects the work
 * and is cleared on the way. ModelShapedVertex gives the blended result for a vertex of a list.
 */
#include "Source/Library/Main/DxModelShape.h"

#include "Source/Library/Main/DxModelRecords.h"

#include <cstring>

namespace VoDov {

const uint8_t* ModelMeshVertexRecord(const ModelMeshBase& mesh, int meshVertex) {
    if (mesh.vertices == nullptr || meshVertex < 0 || meshVertex >= mesh.vertexCount) return nullptr;
    return mesh.vertices + static_cast<size_t>(meshVertex) * static_cast<size_t>(mesh.vertexStride);
}

// Copies the bytes because a vertex record is a plain byte block whose stride need not keep
// integers aligned.
int32_t ModelReadInt(const uint8_t* at) {
    int32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// Mode 0 adds blend rate times animation rate for each active attachment not excluded: own rate
// 0.2 with one at 0.5 and 0.6 gives 0.5. Mode 1 keeps the own rate; any other mode returns false
// and leaves *rate unwritten.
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

bool ModelFrameShapeRate(const Model& model, const ModelFrameShape& shape, float* rate) {
    float r = shape.rate;
    if (shape.mode == 0) {
        const int number = shape.base->number;
        for (int a = 0; a < model.shapeAnimationCount; ++a) {
            const ModelShapeAnimation& animation = model.shapeAnimations[a];
            if (animation.active == 0 || animation.excluded != 0) continue;
            // An animation with no rate for this shape number adds nothing, so the sum stays as it
            // was.
            if (animation.shapeRates != nullptr && number >= 0 && number < animation.shapeRateCount)
                r += animation.blendRate * animation.shapeRates[number];
        }
    } else if (shape.mode != 1) {
        return false;
    }
    *rate = r;
    // Also false for NaN.
    return r >= 1e-7f;
}

// Adds to what the work array holds, so several shapes accumulate and the array must be reset
// beforehand. Target 3 changes floats 18 to 23. The summed normals are not brought back to unit
// length.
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

// Needs non-null mesh vertices, frame positions and normals, which ModelUpdateShapeWork checks
// first. The numbers in the records must lie inside the frame's arrays.
void ModelResetShapeWork(const ModelMeshBase& mesh, const ModelFrameBase& frame, float* work) {
    for (int v = 0; v < mesh.vertexCount; ++v) {
        const uint8_t* record = ModelMeshVertexRecord(mesh, v);
        float* to = work + 6 * static_cast<size_t>(v);
        const auto* position = reinterpret_cast<const float*>(
            reinterpret_cast<const uint8_t*>(frame.positions) +
            static_cast<size_t>(static_cast<uint32_t>(ModelReadInt(record))) * static_cast<size_t>(frame.positionStride));
        std::memcpy(to, position, 12);
        // Normal number 2 starts at float 18; the 12 bytes take the normal and leave its tangent
        // and binormal behind.
        std::memcpy(to + 3, frame.normals + 9 * static_cast<size_t>(static_cast<uint32_t>(ModelReadInt(record + 4))),
                    12);
    }
}

// Goes from list vertex to mesh vertex to work array. The pointer refers to the work array itself,
// so a later update changes what it shows.
const float* ModelShapedVertex(const ModelMesh& mesh, const ModelTriangleListBase& list, int v) {
    static const float zeros[6] = {};
    // A number outside the list names no vertex of it.
    if (v < 0 || v >= list.vertexCount) return zeros;
    const int meshVertex = list.meshVertexNumbers[v];
    if (meshVertex < 0 || meshVertex >= mesh.base->vertexCount) return zeros;
    return mesh.shapeWork + 6 * static_cast<size_t>(meshVertex);
}

void ModelUpdateShapeWork(Model* model, ModelShapedListWriter writeList) {
    ModelBase* base = model->base;
    if (model->meshes == nullptr || model->frames == nullptr) return;
    // This pass must finish before the next loop, which clears the flags tested here. Without the
    // reset, the new deltas would pile onto those of the last update.
    for (int m = 0; m < base->meshCount; ++m) {
        ModelMesh& mesh = model->meshes[m];
        if (mesh.base == nullptr || mesh.base->shape == 0 || mesh.base->vertices == nullptr ||
            mesh.shapeWork == nullptr || mesh.frame == nullptr || mesh.frame->shapeChanged == 0 ||
            mesh.frame->base->positions == nullptr || mesh.frame->base->normals == nullptr)
            continue;
        ModelResetShapeWork(*mesh.base, *mesh.frame->base, mesh.shapeWork);
    }
    for (int f = 0; f < base->frameCount; ++f) {
        ModelFrame& frame = model->frames[f];
        const ModelFrameBase& frameBase = *frame.base;
        if (frameBase.shapeCount <= 0 || frame.shapeChanged == 0) continue;
        frame.shapeChanged = 0;
        // With shapes off the lists are still written below, which puts the unshaped vertices back
        // into them.
        if (model->shapesOff == 0 && frame.shapes != nullptr) {
            for (int s = 0; s < frameBase.shapeCount; ++s) {
                const ModelFrameShape& shape = frame.shapes[s];
                float rate = 0.0f;
                if (shape.base == nullptr || !ModelFrameShapeRate(*model, shape, &rate)) continue;
                for (int k = 0; k < shape.base->meshCount; ++k) {
                    const ModelShapeMeshRecord& shapeMesh = shape.base->meshes[k];
                    // The model's meshes run parallel to the base's, so the position in the base
                    // array finds the matching work array.
                    const auto index = shapeMesh.mesh - base->meshes;
                    if (index < 0 || index >= base->meshCount || model->meshes[index].shapeWork == nullptr) continue;
                    ModelApplyShape(rate, shapeMesh.vertices, shapeMesh.vertexCount, model->meshes[index].shapeWork,
                                    shapeMesh.mesh->vertexCount);
                }
            }
        }
        // The frame's lists take the shaped vertices.
        for (int m = 0; m < frameBase.meshCount; ++m) {
            const ModelMeshBase& meshBase = frameBase.meshes[m];
            const ModelMesh& mesh = frame.firstMesh[m];
            if (meshBase.shape == 0 || mesh.shapeWork == nullptr) continue;
            for (int t = 0; t < meshBase.triangleListCount; ++t) {
                const ModelTriangleListBase& list = meshBase.triangleLists[t];
                if (list.meshVertexNumbers != nullptr) writeList(model, mesh, frameBase, list);
            }
        }
    }
}

}  // namespace VoDov
