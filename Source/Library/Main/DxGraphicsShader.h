// Shaders, vertex and index buffers, shader constant buffers, shadow maps and
// lights: the handle kinds the graphics start registers beside graphs.
// Minimal stand-in until the full shader, buffer and light handles land: the
// entries, their init and delete routines and the default light.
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

// Lights: a table of their own with handle values of kind 11.
int NewDirectionalLight(float x, float y, float z);
int ReleaseLight(int handle);
// Every light except the default light.
int ReleaseAllLights();
// -1 when none.
extern int32_t DefaultLightHandle;

}  // namespace VoDov
