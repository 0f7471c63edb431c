// The Direct3D 11 mesh draw: the model shader choice from the store's sixteen
// groups, materials, textures and samplers once per mesh, and each triangle
// list drawn (in batches for a pack draw), with the toon outline pass.
#pragma once

#include <cstdint>

namespace Platform {
class ID3D11ShaderResourceView;
}

namespace VoDov {

struct ModelMesh;
struct ModelTexture;

// Where each group of the model store begins (group 1 at 0 ... 16 at 2076).
inline constexpr int ModelShaderGroupStart[17] = {0,   2,    50,   242,  314,  554,  572,  578, 602,
                                                  608, 632,  1592, 1616, 1636, 1956, 2076, 2476};
inline constexpr int ModelShaderGroupOf(int group) { return ModelShaderGroupStart[group - 1]; }
bool IsModelVertexShaderEntry(int entry);

// The entries a draw selects: store positions of the vertex and pixel
// shader, the family (1 per-pixel lights, 2 vertex lights, 0 any other pair)
// and the alpha-test term.
struct ModelShaderChoice {
    int32_t vertexEntry, pixelEntry;
    int32_t family;
    int32_t alphaTerm;
    int32_t layoutBump, layoutType;
};
// The choice for the mesh with the requested vertex type (0-3) and outline
// flag, from the current back-end state and the graphics core's count of
// active lights (family 1 needs more than three).
ModelShaderChoice ChooseModelShaders(const ModelMesh* mesh, int vertexType, int outline, int activeLights);

// 1 with shaders and input layout bound; 0 when the store is missing or a
// shader cannot be made (logged).
int MV1_D3D11_ShaderSetup(const ModelMesh* mesh, int vertexType, int outline);

bool MV1_D3D11_SetupMeshMaterial(const ModelMesh* mesh);
void MV1_D3D11_SetupOutlineMaterial(const ModelMesh* mesh, float width);
void MV1_D3D11_SetupMeshTextures(const ModelMesh* mesh);
Platform::ID3D11ShaderResourceView* MV1_D3D11_GetGraphTextureView(int graph);
Platform::ID3D11ShaderResourceView* MV1_D3D11_GetModelTextureView(const ModelTexture* texture);
Platform::ID3D11ShaderResourceView* MV1_D3D11_GetDefaultTextureView();

// The outline width a mesh draws with: at least `minimum` pixels on screen
// (1.125 below 1e-7) given the width `projected` pixels it would have.
float ModelOutlineWidth(float width, float minimum, double projected);

int DrawModelMeshD3D11(ModelMesh* mesh, int triangleList);

}  // namespace VoDov
