// Shaders, vertex and index buffers, shader constant buffers, shadow maps and
// lights: the handle kinds the graphics start registers beside graphs, with
// their entries, init and delete routines and operations.
#pragma once

#include <cstdint>

#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxMatrix.h"

namespace VoDov {

// Room for a back end's own data after each entry.
inline constexpr int GRAPHICS_BACKEND_ENTRY_BYTES = 64;

struct ShaderHandleData {
    HandleRecordHeader header;
    int32_t kind;  // 0 vertex, 1 pixel
    void* code;    // private copy, freed on delete
    void* backEndData;
    uint8_t backEnd[GRAPHICS_BACKEND_ENTRY_BYTES];
};

struct VertexBufferHandleData {
    HandleRecordHeader header;
    int32_t elementType;
    int32_t elementSize;
    int32_t elementCount;
    void* elements;
    void* backEndData;
    uint8_t backEnd[GRAPHICS_BACKEND_ENTRY_BYTES];
};

struct ConstantBufferHandleData {
    HandleRecordHeader header;
    void* backEndData;
    uint8_t backEnd[GRAPHICS_BACKEND_ENTRY_BYTES];
};

struct ShadowMapHandleData {
    HandleRecordHeader header;
    int* lostFlag;
    int32_t width, height;  // -1 until set up
    Matrix4x4F view, projection, viewProjection;
    float params[3];
    float further[2];
    int32_t drawPending;
    Vector3F lightDirection;
    Matrix4x4F lightRotation[2];
    // The two sets of corner points of the shadow map's area; areaSet picks one.
    Vector3F areaCorners[2][8];
    int32_t areaSet;
    void* backEndData;
    uint8_t backEnd[GRAPHICS_BACKEND_ENTRY_BYTES];
};

// The light parameter block in the layout of the Direct3D 9 light record.
struct LightParams {
    int32_t type;  // 1 point, 2 spot, 3 directional
    float diffuse[4], specular[4], ambient[4];
    Vector3F position, direction;
    float range, falloff, attenuation0, attenuation1, attenuation2, theta, phi;
};
// The record the Direct3D 9 back end hands to its device as it is.
static_assert(sizeof(LightParams) == 104);

void InitShaderHandle(HandleRecordHeader* entry);
int DeleteShaderCallback(HandleRecordHeader* entry);
void InitConstantBufferHandle(HandleRecordHeader* entry);
int DeleteConstantBufferCallback(HandleRecordHeader* entry);
void InitVertexBufferHandle(HandleRecordHeader* entry);
int DeleteVertexBufferCallback(HandleRecordHeader* entry);
void InitShadowMapHandle(HandleRecordHeader* entry);
int DeleteShadowMapCallback(HandleRecordHeader* entry);

ShaderHandleData* GetShaderEntry(int handle, int noWait = 0);
ShadowMapHandleData* GetShadowMapEntry(int handle, int noWait = 0);
// Fits the view and projection of the shadow map to its area as the light
// sees it; the view and the projection become the drawing's.
int UpdateShadowMapMatrices(ShadowMapHandleData* entry);
VertexBufferHandleData* GetVertexBufferEntry(int handle, int noWait = 0);
VertexBufferHandleData* GetIndexBufferEntry(int handle, int noWait = 0);

// A shader handle of `kind` (0 vertex, 1 pixel) from compiled code: -1
// without a device that runs shaders. With `async` and no loader context a
// loader job makes the shader: the handle comes back at once and stays
// loading until the job has run (a failed job deletes it).
int CreateShaderHandle(int kind, const void* code, int size, int extra, int async, void* loaderContext);
int CreatePixelShaderFromMemory(const void* code, int size);

// Copies `count` elements to element `first` of the buffer and hands them to
// the device: 0 / -1 (nothing copied when the range leaves the buffer).
int WriteVertexBufferData(int first, const void* data, int count, int handle);
int WriteIndexBufferData(int first, const void* data, int count, int handle);

// Lights: a table of their own with handle values of kind 11.
inline constexpr int LIGHT_TABLE_SIZE = 4096;
inline constexpr int MAX_ACTIVE_LIGHTS = 256;
// A new light with the default parameters: its handle, -1 when every slot is
// taken or memory is short.
int AllocateLightEntry();
int NewDirectionalLight(float x, float y, float z);
int ReleaseLight(int handle);
// Every light except the default light.
int ReleaseAllLights();
// Sends the enabled lights to the device, directional first, and lists up
// to MAX_ACTIVE_LIGHTS of them as active.
int RefreshActiveLightList();
// Every enabled light is sent again at the next refresh (after a rebuild).
void RequestFullLightRefresh();
// Whether the active light list is to be rebuilt (a light or the lighting
// switch changed since the last rebuild).
int LightListNeedsRefresh();
// -1 when none.
extern int32_t DefaultLightHandle;

// What the light table holds (for inspection).
struct LightTableView {
    int32_t liveCount;
    int32_t endSlot;  // one past the highest used slot
    int32_t activeCount;
    const int32_t* active;  // table indices
};
LightTableView GetLightTableView();
// The device index of a light, -1 when none or for an invalid handle.
int GetLightDeviceIndex(int handle);

}  // namespace VoDov
