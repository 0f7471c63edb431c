// Model bases and instances for the Direct3D 11 model tests, built the way a
// loader would: one frame holding the meshes, mesh-vertex records with
// numbered colours and texture sets, a position and a normal record per mesh
// vertex, and triangle lists of any vertex type with their own records. The
// arrays live in the scene; the handles are the model system's.
#pragma once

#include "Source/Library/Main/DxModelRecords.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace ModelScene {

struct ListSpec {
    int type = VoDov::MODEL_VERTEX_RIGID;
    int vertexCount = 3;
    std::vector<uint16_t> indices{0, 1, 2};
    std::vector<uint16_t> outline;
    int packCopies = 1;
    int boneCount = 0;
    std::vector<int32_t> boneIndices;
    int maxWeights = 4;
    // Blend indices and weights of every vertex (types 1 and 2: 4 or 8;
    // free-bone: pairs of bone and weight).
    std::vector<uint8_t> blendIndices;
    std::vector<float> blendWeights;
    std::vector<std::vector<std::pair<int32_t, float>>> freePairs;
    // Positions of the list's own records (three a vertex) in place of the
    // numbered ones.
    std::vector<float> positions;
    // Normals of the list's own records (three a vertex), where the layout
    // holds one; zero otherwise (free-bone: (0, 1, 0)).
    std::vector<float> normals;
};

struct MeshSpec {
    int vertexCount = 3;
    int textureSets = 2;
    int bump = 0;
    int shape = 0;
    int materialType = 0;
    std::vector<ListSpec> lists{ListSpec{}};
};

struct SceneSpec {
    std::vector<MeshSpec> meshes{MeshSpec{}};
    int packDraw = 0;
    int shapeCount = 0;
    int boneCount = 0;  // bone matrices the frame points to
    std::vector<float> normalRecord;  // nine floats in place of NormalRecord
    std::vector<float> normalRecords;  // nine floats a vertex, in place of both
    std::vector<float> positions;     // the frame's positions in place of PositionOf
};

// The values every mesh vertex v carries.
float PositionOf(int v, int axis);       // frame position: v + 1, 2 (v + 1), 3 (v + 1) + 0.5
float ListPositionOf(int v, int axis);   // a list record's own position
void MeshVertexColours(int v, uint8_t diffuse[4], uint8_t specular[4]);
void MeshVertexSets(int v, float set0[2], float set1[2]);
extern const float NormalRecord[9];

class Scene {
public:
    explicit Scene(const SceneSpec& spec);
    // Deletes the models and the base while the arrays still exist.
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    // Makes the base handle (reference count 1) and `instances` models of
    // it; false when a handle cannot be had.
    bool Make(int instances = 1);
    int baseHandle = -1;
    std::vector<int> modelHandles;
    VoDov::ModelBase* base = nullptr;
    VoDov::ModelTriangleListBase& List(int i) { return lists_[static_cast<size_t>(i)]; }
    VoDov::Model* ModelOf(int k);
    // Shapes: shape s moves mesh vertex `target` of mesh 0 by `delta`.
    void AddShapeVertex(int shape, int target, const float delta[3]);
    std::vector<VoDov::Matrix3x4F> bones;  // what the frames' pointers name

private:
    SceneSpec spec_;
    std::vector<VoDov::ModelFrameBase> frames_;
    std::vector<VoDov::ModelMeshBase> meshes_;
    std::vector<VoDov::ModelMaterialBase> materials_;
    std::vector<VoDov::ModelTriangleListBase> lists_;
    std::vector<VoDov::ModelShapeBase> shapes_;
    std::vector<std::vector<VoDov::ModelShapeVertexRecord>> shapeVertices_;
    std::vector<VoDov::ModelShapeMeshRecord> shapeMeshes_;
    std::deque<std::vector<uint8_t>> bytes_;
    std::deque<std::vector<float>> floats_;
    std::deque<std::vector<int32_t>> ints_;
    std::deque<std::vector<uint16_t>> shorts_;
    // Per model: frames, meshes, lists, frame shapes, work arrays.
    struct Instance {
        std::vector<VoDov::ModelFrame> frames;
        std::vector<VoDov::ModelMesh> meshes;
        std::vector<VoDov::ModelMaterial> materials;
        std::vector<VoDov::ModelTriangleList> lists;
        std::vector<VoDov::ModelFrameShape> shapes;
        std::vector<std::vector<float>> work;
        std::vector<const VoDov::Matrix3x4F*> bonePointers;
    };
    std::deque<Instance> instances_;
};

// ---- Scenes that more than one back end's tests draw.

// A unit cube about the origin: four vertices a face with the face's
// normal, two triangles a face wound clockwise seen from outside.
void CubeList(ListSpec& ls);
// A sphere about the origin: `rings` x `segments` quads, the normals its
// points' directions, wound clockwise seen from outside.
void SphereList(ListSpec& ls, float radius, int rings, int segments);
// The frame's normal records as the list's own: a loader writes both from
// one source; the scene builder keeps them apart unless told.
void SameNormals(SceneSpec& spec, const ListSpec& ls);

// The materials as the loader leaves them: white diffuse and ambient,
// opaque, no sphere map, every alpha passing.
void LoaderMaterials(VoDov::Model* model, int meshCount);

// One mesh of the cube (24 vertices) whose frame keeps the list's normals.
SceneSpec CubeSpec();

// The lit cube's dress: culled, colours from its material (a dim diffuse and
// ambient, no specular or emissive), turned about y then x and moved so
// that three faces show.
void DressLitCube(VoDov::Model* model);

// A strip of four bones: five columns of two vertices along x; each inner
// column blends its two neighbouring bones (the first and second bone of
// the column, the first's share), the ends follow one.
extern const int StripFirstBone[5], StripSecondBone[5];
extern const float StripShare[5];
SceneSpec FourBoneStrip();
// Pose 0 leaves the strip straight; pose 1 bends it upwards bone by bone.
void PoseStrip(std::vector<VoDov::Matrix3x4F>& bones, int pose);

// Two quads facing the camera: mesh 0 opaque behind, mesh 1 in front,
// overlapping it on the right. PaintTwoQuads makes mesh 0 red and mesh 1 a
// green glass of alpha blend 128, both unlit but for their emissive colour.
SceneSpec TwoQuads();
void PaintTwoQuads(VoDov::Model* model);

// A quad with one shape that pulls its top right corner (mesh vertex 3) out
// and up by ShapeQuadDelta.
SceneSpec ShapeQuad();
extern const float ShapeQuadDelta[3];
// The shape applied at its full rate, the quad unculled and lit by its
// emissive colour alone.
void DressShapeQuad(Scene& scene, VoDov::Model* model);

}  // namespace ModelScene
