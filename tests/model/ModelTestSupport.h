// Models for the model tests: nothing in the system loads one, so these
// helpers build bases and instances the way a loader would (frame trees with
// boxes and matrices, meshes, triangle lists, materials, textures, shapes,
// optional blocks, a Bullet world), plus a model side that records its calls.
#pragma once

#include "Source/Library/Main/DxModelRecords.h"
#include "../graphics/GraphicsTestSupport.h"

#include <string>
#include <vector>

namespace ModelTest {

struct FrameSpec {
    int parent = -1;  // frames come parents first, each subtree in one run
    int meshCount = 0;
    float boxMin[3] = {-1, -1, -1};
    float boxMax[3] = {1, 1, 1};
    int noCulling = 0;
    int shapeCount = 0;
    float translate[3] = {0, 0, 0};
};

struct MeshSpec {
    int material = 0;
    int blendMode = -1;
    int blendParam = -1;
    int lateTranslucent = 0;
    int useVertexDiffuse = 0;
    int vertexColoursNotOpaque = 0;
    int triangleLists = 1;
};

struct MaterialSpec {
    float diffuseAlpha = 1.0f;
    int blendMode = 1;
    int blendParam = 255;
    int layerCount = 0;
    int firstTexture = 0;
};

struct TextureSpec {
    int hasAlpha = 0;
    int alternative = 0;
    int alternativeHasAlpha = 0;
    int graph = -1;
};

struct BaseSpec {
    std::vector<FrameSpec> frames;
    std::vector<MeshSpec> meshes;  // in frame order
    std::vector<MaterialSpec> materials{MaterialSpec{}};
    std::vector<TextureSpec> textures;
    int packDraw = 0;
    int materialOrder = 0;
    int rigidBodyCount = 0;
    int jointCount = 0;
    int shapeCount = 0;
    int extraCount = 0;
    int texturesOwned = 0;
    int chainBlocks = 0;   // further owned blocks in the base's chain
    int ownedBlocks = 0;   // give frames, meshes, shapes, lists and textures owned blocks
    int vertexBlock = 0;
};

// A base handle with reference count 1, or -1.
int MakeModelBase(const BaseSpec& spec);
// An instance of the base: one more reference on it; its own colour scales
// off, opacity 1, visible, every change bit set. -1 on failure.
int MakeModel(int baseHandle);

VoDov::ModelBase* Base(int handle);
VoDov::Model* Instance(int handle);

// Optional data on an instance: the four derived blocks and a chained block
// with `subBlocks` sub-blocks on the model, every frame and every mesh; an
// attached animation in slot 0 of `slots` whose tracks drive the given frames.
void AddOptionalBlocks(int modelHandle, int subBlocks);
void AttachAnimation(int modelHandle, int slots, const std::vector<int>& frames);
// A replacement image with a graph on texture t, and a user graph.
void SetReplacementImage(int modelHandle, int t, int graph, int hasAlpha);
void SetUserGraph(int modelHandle, int t, int graph, int hasAlpha);
// An 8 x 8 graph made as on the software renderer.
int MakeTestGraph();
// Vertex buffer nodes in `lists` of the base, built flag set; per-model buffers.
void AddVertexBuffers(int baseHandle, const std::vector<int>& lists);

// A Bullet world with its five companions, `bodies` rigid bodies of which
// `withMotion` have motion states, and `constraints` constraints between the
// first two bodies; rigid-body records own a counting object each.
void AddPhysics(int modelHandle, int bodies, int withMotion, int constraints);
extern int PhysicsObjectsAlive;
// Constraint removals and collision-object removals, in order ("c" / "b").
extern std::vector<std::string> PhysicsRemovals;

// The model side that records: "begin", "mesh <number>", "end", "shapes",
// "setup <slot>", "release base", "release model", "terminate base",
// "release list", "terminate". The release entries run the shared bodies.
extern std::vector<std::string> ModelCalls;
extern std::vector<void*> ReleasedBuffers;
VoDov::ModelBackEndSide MakeRecordingModelSide();
int CountModelCalls(const std::string& name);
// The mesh numbers drawn, in order.
std::vector<int> DrawnMeshes();

class ModelFixture : public GraphicsTest::GraphicsFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the software graphics, marks a hardware device, starts the model
    // system and installs the recording side at type 0.
    void StartModels();

    VoDov::ModelBackEndSide modelSide_{};
};

}  // namespace ModelTest
