// Toon lighting on the processor for the Direct3D 9 fixed-function road: a
// toon mesh (material type 1 or 2) drawn without the model shaders gets its
// per-vertex diffuse and specular colours and the texture coordinates of its
// gradation and sphere-map lookups computed here, from the same light and
// material registers the shaders read, so both roads light alike.
#pragma once

#include <cstdint>

#include "Source/Library/Main/DxMatrix.h"

namespace VoDov {

struct ModelMesh;
struct ModelTriangleListBase;

// The lights, at most four of which count.
inline constexpr int ModelToonMaxLights = 4;
// Registers the routine reads: 1, 11-13 and the four light blocks from 14.
inline constexpr int ModelToonRegisterCount = 14 + 7 * ModelToonMaxLights;

// One active light as the device record has it (world space).
struct ModelToonLight {
    int32_t type;  // 1 point, 2 spot, 3 directional
    Vector3F position, direction;
    float theta, phi;
};

// What one call reads besides the list.
struct ModelToonEnvironment {
    int32_t lightCount;  // the active lights; only the first four are used
    const ModelToonLight* lights;
    // The merged vertex-float registers 0 to ModelToonRegisterCount - 1
    // (four floats each).
    const float* registers;
    Matrix4x4F view;
};

// The list's vertices and the mesh values the colours come from.
struct ModelToonVertices {
    // System-memory copy: position 0, normal 12, diffuse 24, specular 28,
    // texture slots of 16 bytes from 32. Toon coordinates go to the second
    // slot (48) and, when the stride holds it, the third (64).
    uint8_t* copy;
    int32_t stride;
    int32_t vertexCount;
    const int32_t* meshVertexNumbers;
    // Mesh vertices (diffuse at byte 8 and specular at 12, bytes blue,
    // green, red, alpha); numbers outside 0..meshVertexCount - 1 take the
    // material's colours.
    const uint8_t* meshVertices;
    int32_t meshVertexStride;
    int32_t meshVertexCount;
    int32_t useVertexDiffuse, useVertexSpecular;
    int32_t materialType;   // 1 or 2; any other type is left alone
    int32_t sphereTexture;  // below 0: none
};

// Lights every vertex. `world` (or null) moves positions and normals into
// world space first; `renormalise` divides each normal by its length.
void ModelD3D9LightToonVertices(const ModelToonEnvironment& environment, const ModelToonVertices& vertices,
                                int renormalise, const Matrix4x4F* world);

// The environment of the Direct3D 9 back end now: its device lights (the
// graphics core's active lights in their order), its merged vertex-float
// registers and the core's view matrix. `lights` receives up to four.
void ModelD3D9GatherToonEnvironment(ModelToonEnvironment* environment, ModelToonLight lights[ModelToonMaxLights],
                                    float registers[ModelToonRegisterCount * 4]);

// The routine as the mesh draw calls it: the list's system-memory copy
// (`copy`, `stride` apart) lit with the back end's environment.
void MV1_D3D9_LightToonTriangleList(const ModelMesh& mesh, const ModelTriangleListBase& list, uint8_t* copy,
                                    int stride, int renormalise, const Matrix4x4F* world);

// A colour at full brightness with its hue and saturation: each component
// over the largest; (1, 1, 1) when the sum or the spread is below 1e-5.
void ColorToMaxBrightness(float red, float green, float blue, float* outRed, float* outGreen, float* outBlue);

// The spot factor for r = the cosine between the spot's axis and the light
// to vertex direction, with the half-angle cosines of phi and theta.
float ModelToonSpotFactor(float r, float cosHalfPhi, float cosHalfTheta);

}  // namespace VoDov
