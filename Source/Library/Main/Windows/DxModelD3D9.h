// The Direct3D 9 side of model drawing: the state one model draw shares
// across its meshes, the shared device vertex and index buffers of a model
// base grouped by vertex layout, the per-model buffers and the shape update,
// the processor copies the fixed-function road draws from, per mesh the
// material, blend state, shader indices and texture stages, and the mesh
// draw with its toon outline.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform {
class IDirect3DVertexBuffer9;
class IDirect3DIndexBuffer9;
class IDirect3DBuffer9;
class IUnknownLike;
}  // namespace Platform

namespace VoDov {

struct Model;
struct ModelBase;
struct ModelBackEndSide;
struct ModelMesh;
struct ModelTriangleListBase;
struct UserDrawSetting;

// ---- the draw set-up

// Raised by the mesh draw when it has set an identity world matrix for
// vertices skinned on the processor; every model draw starts with it clear.
extern int32_t ModelD3D9IdentityWorldSet;

int BeginModelDrawD3D9(Model* model);

// ---- device vertex layouts

// Layout kinds: 0 rigid, 1 four-bone, 2 eight-bone.
inline constexpr int ModelD3D9VertexLimit = 393216;  // a buffer holds fewer vertices
inline constexpr int ModelD3D9IndexLimit = 786432;   // ... and fewer indices
// Bone matrices from vertex register 94 up to 255, three registers each.
inline constexpr int ModelD3D9MaxBones = 54;

struct ModelD3D9Layout {
    int32_t stride;
    // Byte offsets; -1 for a field the layout lacks.
    int32_t position, boneIndices, weights, tangent, binormal, normal, diffuse, specular, sets;
    int32_t boneCount;  // 0, 4 or 8
    int32_t setCount;   // texture-coordinate sets of four floats
    uint32_t fvf;       // 0: drawn through a declaration
};
ModelD3D9Layout ModelD3D9GetLayout(int kind, int normalMap, int slot);

// The slot of a mesh with `sets` texture-coordinate sets: one set is stored
// twice; more than eight are cut to eight.
int ModelD3D9TextureSlot(int sets);
// The layout kind a list's vertex type draws with, -1 for none (free bone).
int ModelD3D9LayoutKind(int vertexType, int packDraw);
// The buffer group of a list (slot + 9 x (normal map + 2 x kind)), or -1.
int ModelD3D9ListGroup(const ModelBase& base, const ModelTriangleListBase& list);
// Whether a list may be drawn from device buffers at all: skinned lists of
// more bones than the registers hold, lists whose vertices (with their
// pack-draw copies) pass what 16-bit indices reach, pack-draw copies whose
// matrices pass the registers, and lists without vertices are drawn on the
// processor.
bool ModelD3D9ListFitsDevice(const ModelBase& base, const ModelTriangleListBase& list);

// ---- device calls (tests replace them)

struct ModelD3D9DeviceCalls {
    int (*createVertexBuffer)(uint32_t length, uint32_t usage, uint32_t fvf, Platform::IDirect3DVertexBuffer9** buffer,
                              int queue);
    int (*createIndexBuffer)(uint32_t length, uint32_t usage, Platform::IDirect3DIndexBuffer9** buffer, int queue);
    // 0 on success.
    int (*lock)(Platform::IDirect3DBuffer9* buffer, void** data, uint32_t flags, int queue);
    int (*unlock)(Platform::IDirect3DBuffer9* buffer, int queue);
    void (*release)(Platform::IUnknownLike* object, int queue);
};
// Null puts back the back end's own calls.
void SetModelD3D9DeviceCallsForTest(const ModelD3D9DeviceCalls* calls);
const ModelD3D9DeviceCalls& GetModelD3D9DefaultDeviceCalls();
// The allocation of buffer records; null puts back the tagged allocator.
using ModelD3D9Allocate = void* (*)(size_t size);
void SetModelD3D9AllocateForTest(ModelD3D9Allocate allocate);

// ---- buffers, shapes and processor copies

// The bodies of the three dispatch entries; `queue` set: the device calls of
// a loader thread go through the main thread.
int MV1_D3D9_SetupVertexBuffers(int baseHandle, int request, int queue);
int MV1_D3D9_CreateShapeBuffers(int modelHandle, int queue);
int MV1_D3D9_UpdateShapes(int modelHandle);

// Writes list vertex v of copy 0 in the layout at `out`: position from
// `position`, normal (tangent, binormal) from `normalRecord` (nine floats),
// colours and sets from the mesh vertex, bone indices x 3 plus `raise` and
// weights from the list's record (at most eight bones). A number outside the
// list names no vertex: bones 0 with the whole weight on the first, no
// colours, empty sets.
void ModelD3D9WriteListVertex(uint8_t* out, const ModelD3D9Layout& layout, const ModelTriangleListBase& list, int v,
                              const float* position, const float* normalRecord, int raise);

// The system-memory copy the fixed-function road draws from (stride (sets
// + 4) x 16) and the outline copy; false when it cannot be allocated.
bool MV1_D3D9_SetupSystemMemoryVertices(ModelTriangleListBase* list);
bool MV1_D3D9_SetupOutlineVertices(ModelTriangleListBase* list);
int ModelD3D9SystemMemoryStride(const ModelTriangleListBase& list);
void* ModelD3D9SystemMemoryVertices(const ModelTriangleListBase& list);
// The outline copy from its first 16-byte aligned address, or null.
void* ModelD3D9OutlineVertices(const ModelTriangleListBase& list);

// ---- material, blend state, shader indices and texture stages

// A per-call draw setting: zeroed, blending off with the back end's
// default factors, every stage leaving the device as it is.
void ModelD3D9InitDrawSetting(UserDrawSetting* setting);

// False when the mesh's material is fully transparent (nothing changed).
bool MV1_D3D9_SetupMeshMaterial(int* vertexIndex, int* pixelIndex, int* alternativeVertexIndex,
                                int* alternativePixelIndex, UserDrawSetting* setting, ModelMesh* mesh,
                                int* specular);
// shaderForm 1: textures for the built-in model shaders; 0: the
// fixed-function stage chain.
void MV1_D3D9_SetupMeshTextures(ModelBase* base, UserDrawSetting* setting, ModelMesh* mesh, int shaderForm,
                                int specular);
// The graph a texture number stands for (-1 none); the sphere rule with
// `sphereBlend` >= 0.
int ModelD3D9TextureGraph(const Model& model, int number, int sphereBlend = -1);

// ---- the mesh draw

// Every list of the mesh (or only list `triangleList` when not -1) on the
// built-in model shaders or the fixed-function pipeline, then the toon
// outline; 0.
int DrawModelMeshD3D9(ModelMesh* mesh, int triangleList);

// ---- the model side of GraphicsApiType 1

const ModelBackEndSide& GetD3D9ModelSide();
void InstallD3D9ModelSide();

}  // namespace VoDov
