// The records of the two model handle kinds (13 ModelBase, 14 Model) with
// their nested records, the model system's own state and the model side of
// the back ends. Only the model system and the back-end model bodies need
// these; everything else includes DxModel.h.
#pragma once

#include <cstdint>

#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxModel.h"  // Matrix3x4F, Matrix3x4D

class btCollisionConfiguration;
class btDispatcher;
class btBroadphaseInterface;
class btConstraintSolver;
class btDynamicsWorld;
class btOverlapFilterCallback;

namespace VoDov {

struct Model;
struct ModelBase;
struct ModelFrame;
struct ModelMesh;
struct ModelMaterial;
struct ModelTriangleListBase;
struct ModelMaterialBase;
struct ModelShapeAnimation;

// ---- change bits

// One node's place in a model's change-bit array. Without fill words only
// the check bit is set and cleared; with them, the fill words (the node's own
// bit and those of all its descendants, from the node's first word on) are
// ORed in or masked out.
struct ModelChangeBitsBase {
    const uint32_t* fillWords;  // null: the check bit alone
    int32_t fillWordCount;
    uint32_t checkBit;
};

struct ModelChangeBits {
    const ModelChangeBitsBase* base;
    uint32_t* word;  // the node's first word inside the model's array
};

inline bool IsModelChangeBitSet(const ModelChangeBits& bits) { return (*bits.word & bits.base->checkBit) != 0; }

// ---- optional data blocks

struct ModelChainSubBlock {
    ModelChainSubBlock* next;
};

// A block holding a chain of sub-blocks; the chain is freed in its order.
struct ModelChainedBlock {
    struct {
        ModelChainSubBlock* first;
    } chain;
};

// The base's further owned blocks, each holding the next one's address.
struct ModelBlockChainLink {
    ModelBlockChainLink* next;
};

// ---- base records

struct ModelMeshBase {
    int32_t useVertexDiffuseColour;
    int32_t useVertexSpecularColour;
    int32_t vertexColoursNotOpaque;
    int32_t triangleListCount;
    ModelTriangleListBase* triangleLists;
    uint8_t shape;
    uint8_t lateTranslucent;  // a translucent mesh goes to the last list
    int32_t blockOwned;
    void* block;
    ModelMaterialBase* material;
    // Vertex records (`vertexStride` bytes apart): position number, normal
    // number (32-bit each), diffuse and specular colour (blue, green, red,
    // alpha), a word, texture sets 0 and 1 (two floats each).
    int32_t vertexCount;
    int32_t vertexStride;
    const uint8_t* vertices;
    int32_t textureSetCount;  // 0-2 used; more count as 2
    uint8_t cullMode;         // 1 back faces, 2 front faces, other none
};

// One vertex of a shape mesh: the mesh vertex it moves and its deltas.
struct ModelShapeVertexRecord {
    int32_t target;
    float position[3];
    float normal[3];
};

struct ModelShapeMeshRecord {
    ModelMeshBase* mesh;
    int32_t vertexCount;
    const ModelShapeVertexRecord* vertices;
};

struct ModelFrameBase {
    float boxMin[3], boxMax[3];  // in the frame's local space
    int32_t noCulling;
    int32_t meshCount;
    ModelMeshBase* meshes;
    int32_t blockOwned;
    void* block;
    int32_t shapeCount;
    // Positions (three floats, `positionStride` bytes apart) and normal
    // records (normal, tangent, binormal: nine floats each).
    const float* positions;
    int32_t positionStride;
    const float* normals;
    int32_t usedBoneCount;  // bones its lists' matrices come from
};

// A device buffer pair of one vertex layout. Direct3D 9 keeps its vertex and
// index buffers in the second and third words, Direct3D 11 in the first and
// second; the shared release treats the three alike.
struct ModelVertexBuffer {
    void* buffers[3];
    int32_t vertexCount, indexCount;
    ModelVertexBuffer* next;
    // Processor copies while a build fills them, and the vertex size.
    void* vertexCopy;
    void* indexCopy;
    int32_t stride;
};

// Vertex types of a triangle list.
enum ModelVertexType : int32_t {
    MODEL_VERTEX_RIGID = 0,
    MODEL_VERTEX_SKIN4 = 1,
    MODEL_VERTEX_SKIN8 = 2,
    MODEL_VERTEX_SKIN_FREE = 3,
};

struct ModelTriangleListBase {
    int32_t vertexType;
    int32_t vertexCount, indexCount;
    int32_t blockOwned[2];
    void* blocks[2];
    void* workBlocks[2];  // the back end's (Direct3D 9 both, Direct3D 11 the second)
    ModelVertexBuffer* vertexBuffer;
    int32_t baseVertex;
    int32_t firstIndex;
    ModelMeshBase* mesh;
    int32_t outlineIndexCount;
    int32_t packCopies;  // pack-draw copies per draw call
    int32_t firstOutlineIndex;
    // The list's vertices: mesh-vertex numbers, and its own records by
    // vertex type (rigid 32 bytes, four-bone 48, eight-bone 64, free-bone
    // `freeBoneRecordSize`).
    const int32_t* meshVertexNumbers;
    const uint8_t* vertexRecords;
    int32_t freeBoneRecordSize;
    int32_t maxWeights;
    // Bones: indices into the frame's bone-matrix pointers.
    int32_t boneCount;
    const int32_t* boneIndices;
    const uint16_t* indices;
    const uint16_t* outlineIndices;
    uint8_t skinnedThisDraw;
};

struct ModelMaterialBase {
    int32_t reserved;
    int32_t normalMapLayerCount;
    int32_t type;            // 0 normal, 1 and 2 toon, 3-8 special outputs
    int32_t firstNormalMap;  // texture number
};

struct ModelTextureBase {
    int32_t pairOwned[3];
    void* pairs[3][2];
    void* singles[2];
    int32_t hasAlpha;
    int32_t graph;
    int32_t alternative;
    int32_t alternativeHasAlpha;
    int32_t alternativeGraph;
    int32_t addressU, addressV;
    int32_t filter;  // 0 point, 1 linear, 2 anisotropic
    float scaleU, scaleV;
    int32_t noImage;
};

struct ModelShapeBase {
    int32_t blockOwned;
    void* block;
    int32_t number;  // index into an animation's shape rates
    int32_t meshCount;
    const ModelShapeMeshRecord* meshes;
};

// A frame's shape: its base record, rate mode (0 own rate plus attached
// animations, 1 own rate only) and own rate.
struct ModelFrameShape {
    const ModelShapeBase* base;
    int32_t mode;
    float rate;
};

struct ModelExtraRecord {
    int32_t owned;
    void* blocks[2];
};

inline constexpr int MODEL_VERTEX_BUFFER_LISTS = 54;
// List number = slot + 9 x (normal map + 2 x layout kind).
inline constexpr int ModelVertexBufferList(int layout, int normalMap, int slot) {
    return slot + 9 * (normalMap + 2 * layout);
}

struct ModelBase {
    HandleRecordHeader header;
    void* dataBlock;
    int32_t instanceCount;
    Model* firstInstance;
    Model* lastInstance;
    int32_t packDraw;
    int32_t materialOrder;
    int32_t referenceCount;
    int32_t frameCount;
    ModelFrameBase* frames;
    int32_t materialCount;
    ModelMaterialBase* materials;
    int32_t textureCount;
    ModelTextureBase* textures;
    int32_t texturesOwned;
    int32_t meshCount;
    ModelMeshBase* meshes;
    int32_t shapeCount;
    ModelShapeBase* shapes;
    int32_t rigidBodyCount, jointCount;
    int32_t triangleListCount;
    ModelTriangleListBase* triangleLists;
    void* vertexBlock;
    void* vertexViews[9];
    int32_t extraCount;
    ModelExtraRecord* extras;
    int32_t vertexBufferCount;
    int32_t vertexBuffersBuilt;
    int32_t vertexBufferNodeCount[MODEL_VERTEX_BUFFER_LISTS];
    ModelVertexBuffer* firstVertexBuffer[MODEL_VERTEX_BUFFER_LISTS];
    ModelVertexBuffer* lastVertexBuffer[MODEL_VERTEX_BUFFER_LISTS];
    ModelBlockChainLink* blockChain;
    int32_t vertexBufferSetupFlag;  // the build's second argument
    // Pack draw: matrices one copy occupies in the queued copy matrices,
    // and where the frames' matrices start within a copy.
    int32_t matricesPerCopy;
    int32_t firstFrameMatrix;
};

// ---- instance records

// Draw values: the inputs a frame or mesh owns, and what the draw-material
// update derives from them and its parent's.
struct ModelDrawValues {
    uint8_t visible;
    uint8_t colourScalesSet;
    float colourScales[16];  // RGBA diffuse, ambient, specular, emissive
    float opacity;
    uint8_t drawVisible;
    uint8_t drawColourScalesValid;
    float drawColourScales[16];
    float drawOpacity;
};

struct ModelFrame {
    Model* model;
    ModelFrameBase* base;
    ModelFrame* parent;
    ModelFrame* firstChild;
    ModelFrame* nextSibling;
    ModelChangeBits transformBits;
    union {
        Matrix3x4F localToWorld;    // the graphics core's single precision
        Matrix3x4D localToWorldD;   // its double-precision matrix setting
    };
    uint8_t derivedBuilt[4];
    void* derived[4];
    ModelChainedBlock* chained;
    ModelMesh* firstMesh;
    uint8_t shapeChanged;
    ModelChangeBits drawMaterialBits;
    ModelDrawValues values;
    const Matrix3x4F** boneMatrices;  // the bones its lists use
    ModelFrameShape* shapes;          // base->shapeCount entries
    int32_t textureTransformOn;
    float textureTransform[4][4];
};

struct ModelTriangleList {
    void* systemMemory;  // Direct3D 11's copy of the vertices
    void* deviceBuffer;
};

struct ModelMaterial {
    ModelMaterialBase* base;
    float diffuse[4];
    int32_t diffuseLayerCount;
    int32_t firstLayerTexture;
    int32_t blendMode;
    int32_t blendParam;
    float ambient[4], specular[4], emissive[4];
    float power;
    int32_t typeParams[4];
    int32_t addedColour[3];  // 0-255
    float outlineWidth, outlineMinWidth;
    float outlineColour[4];
    int32_t secondLayerTexture;
    int32_t secondLayerBlend;
    int32_t specularLayerCount;
    int32_t specularTexture;
    int32_t diffuseGradation, specularGradation;  // texture numbers; negative: built-in ramps
    int32_t diffuseGradationBlend, specularGradationBlend;
    int32_t sphereTexture;  // below 0 none
    int32_t sphereBlend;
    int32_t alphaTest, alphaFunction, alphaReference;
};

struct ModelMesh {
    ModelFrame* frame;
    ModelMeshBase* base;
    ModelMaterial* material;
    ModelChangeBits changeBits;
    ModelDrawValues values;
    uint8_t translucencyKnown;
    uint8_t translucent;
    ModelTriangleList* triangleLists;
    int32_t blendMode;   // -1: the material's
    int32_t blendParam;  // -1: the material's
    uint8_t derivedBuilt[2];
    void* derived[2];
    ModelChainedBlock* chained;
    // Shapes: position and normal of every mesh vertex (six floats).
    float* shapeWork;
};

struct ModelTexture {
    ModelTextureBase* base;
    void* replacementBlocks[6];
    int32_t replacementHasAlpha;
    int32_t replacementLoaded;
    int32_t replacementGraph;  // -1 none
    int32_t userGraphSet;
    int32_t userGraph;
    int32_t userGraphHasAlpha;
    int32_t replacementNoImage;
};

struct ModelAnimationDesc {
    int32_t trackCount;
};

struct ModelAttachTrack {
    ModelFrame* frame;  // null: the track drives no frame
};

struct ModelAttachBlock {
    const ModelAnimationDesc* desc;
    ModelAttachTrack* tracks;
};

struct ModelAttachSlot {
    uint8_t inUse;
    ModelAttachBlock* block;
};

struct ModelFrameSlotEntry {
    uint8_t flag;
    int32_t value;
};

// The objects a rigid-body record owns are the model's own physics objects,
// deleted through their virtual destructor.
struct ModelPhysicsObject {
    virtual ~ModelPhysicsObject() = default;
};

struct ModelRigidBody {
    int32_t shared;  // 0: the record owns its object
    ModelPhysicsObject* object;
    void* words[2];
};

struct ModelJoint {
    int32_t shared;
    void* word;
};

// The dynamics world (fifth) and the five objects it was built with.
struct ModelPhysicsWorld {
    btCollisionConfiguration* configuration;
    btDispatcher* dispatcher;
    btBroadphaseInterface* broadphase;
    btConstraintSolver* solver;
    btDynamicsWorld* world;
    btOverlapFilterCallback* filter;
};

struct Model {
    HandleRecordHeader header;
    void* dataBlock;
    Model* next;
    Model* previous;
    int32_t baseHandle;
    ModelBase* base;
    uint32_t* changeBits;
    int32_t changeBitsSize;  // bytes
    uint8_t matricesCurrent;
    ModelFrame* frames;
    int32_t queuedCopyCount;
    Matrix3x4F* queuedCopyMatrices;
    uint8_t shapesChanged;
    ModelRigidBody* rigidBodies;
    ModelJoint* joints;
    ModelTriangleList* triangleLists;
    ModelMesh* meshes;
    ModelTexture* textures;
    int32_t texturesOwned;
    uint8_t derivedBuilt[4];
    void* derived[4];
    ModelChainedBlock* chained;
    int32_t attachedAnimationCount;
    int32_t attachSlotCount;
    ModelAttachSlot* attachSlots;
    ModelFrameSlotEntry* frameSlotEntries;
    uint8_t attachmentsCurrent;
    uint8_t visible;
    uint8_t colourScalesSet;
    float colourScales[16];
    float opacity;
    // Draw settings the back ends' draw set-up reads.
    uint8_t multiplyByAlpha;
    int32_t depthTest, depthWrite, depthFunction, depthBias;
    uint8_t wireFrame;
    int32_t maxAnisotropy;
    ModelPhysicsWorld physics;
    // Shapes: off switch, and the attached animations' shape rates.
    uint8_t shapesOff;
    int32_t shapeAnimationCount;
    const ModelShapeAnimation* shapeAnimations;
    // The matrix records the frames' bone pointers point into.
    Matrix3x4F* matrices;
    int32_t outlineOnly, outlineOff;
};

// An attached animation as the shape update reads it: excluded when its
// byte is set, used while active, with its blend rate and one rate per
// shape number.
struct ModelShapeAnimation {
    uint8_t excluded;
    uint8_t active;
    float blendRate;
    const float* shapeRates;
    int32_t shapeRateCount;
};

// ---- the model system's state

struct ModelSystemState {
    uint8_t started;
    ModelMesh** sortScratch;  // three lists of one draw
    int32_t sortCapacity;     // meshes per list
    int32_t savedAddedColour[3];
    int32_t whiteTexture, blackTexture;
    int32_t steppedRamp, smoothRamp;
};

extern ModelSystemState ModelSystem;

// ---- the model side of a back end

// X(name, parameters, arguments): the model dispatch entries.
#define VODOV_MODEL_BACKEND_OPERATIONS(X)                                                                              \
    X(BeginModelDrawOnBackEnd, (Model * model), (model))                                                               \
    X(DrawModelMeshOnBackEnd, (ModelMesh * mesh, int triangleList), (mesh, triangleList))                              \
    X(EndModelDrawOnBackEnd, (), ())                                                                                   \
    X(UpdateModelShapesOnBackEnd, (int modelHandle), (modelHandle))                                                    \
    X(SetupModelBaseVertexBuffersOnBackEnd, (int baseHandle, int flag, int argument), (baseHandle, flag, argument))    \
    X(CreateModelShapeBuffersOnBackEnd, (int modelHandle, int noWait), (modelHandle, noWait))                          \
    X(TerminateModelBaseOnBackEnd, (ModelBase * base), (base))                                                         \
    X(ReleaseTriangleListBaseOnBackEnd, (ModelTriangleListBase * list), (list))                                        \
    X(ReleaseModelBaseVertexBuffersOnBackEnd, (int baseHandle), (baseHandle))                                          \
    X(ReleaseModelVertexBuffersOnBackEnd, (int modelHandle), (modelHandle))                                            \
    X(TerminateModelSystemOnBackEnd, (), ())

struct ModelBackEndSide {
#define VODOV_MODEL_SIDE_MEMBER(name, parameters, arguments) int(*name) parameters;
    VODOV_MODEL_BACKEND_OPERATIONS(VODOV_MODEL_SIDE_MEMBER)
#undef VODOV_MODEL_SIDE_MEMBER
};

#define VODOV_MODEL_DISPATCHER(name, parameters, arguments) int name parameters;
VODOV_MODEL_BACKEND_OPERATIONS(VODOV_MODEL_DISPATCHER)
#undef VODOV_MODEL_DISPATCHER

// The side used for GraphicsApiType `type` (0, 1 or 2); null puts back the
// one that does nothing. The Direct3D model bodies and tests install theirs.
void SetModelBackEndSide(int type, const ModelBackEndSide* side);

// The release bodies both back ends share, with the back end's way of
// releasing one device buffer.
using ModelDeviceBufferRelease = void (*)(void* buffer);
int ReleaseModelBaseVertexBuffersWith(int baseHandle, ModelDeviceBufferRelease release);
int ReleaseModelVertexBuffersWith(int modelHandle, ModelDeviceBufferRelease release);

// ---- operations on records

// Null for a bad handle; waits for an asynchronous load first.
ModelBase* GetModelBaseEntry(int handle);
Model* GetModelEntry(int handle);
// The same without waiting for an asynchronous load.
Model* GetModelEntryNoWait(int handle);

int DrawPendingModel(Model* model);
void UpdateModelDrawMaterial(ModelFrame* frame, ModelMesh* mesh);
void SetModelChangeBits(const ModelChangeBits* bits);
void ClearModelChangeBits(const ModelChangeBits* bits);
int DeleteModelBaseRecord(HandleRecordHeader* entry);
int DeleteModelRecord(HandleRecordHeader* entry);
int DestroyModelPhysics(Model* model);
// The built-in TGA images of the default textures and the stepped ramp:
// 0 white, 1 black, 2 ramp; null for any other number.
const uint8_t* GetModelBuiltInImage(int which, int* size);
int Physics_DestroyWorld(ModelPhysicsWorld* world);

}  // namespace VoDov
