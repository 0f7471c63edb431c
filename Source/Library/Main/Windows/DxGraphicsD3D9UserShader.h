// The Direct3D 9 back end's side of the user's shader handles, shadow maps,
// vertex buffers and movie frames, and the two draws the GPU filters make
// with their own shaders: the user-shader preparation and the user vertex
// list.
#pragma once

#include <cstdint>

namespace VoDov {

struct ShaderHandleData;
struct GraphHandleData;
struct VertexBufferHandleData;

// Kind 0 vertex, 1 pixel; any other kind is refused with its log line. The
// caller's code is freed (FreeTagged) when freeCode is set, whatever the
// result. 0, or -1.
int G_D3D9_CreateShader(int handle, int kind, const void* code, int size, int freeCode, int queue);
// The code's constant table: when bytes 4 and 5 are FE FF (the second token
// is a comment block) and the code is long enough for the table's head and
// its stated count of 20-byte descriptions, the count and the first
// description (40 bytes in); else 0 and null.
int ReadD3D9ConstantTable(const void* code, int size, const void** first);
// What a shader handle keeps of its code's constant table.
int GetD3D9ShaderConstantCount(const ShaderHandleData* shader);
const void* GetD3D9ShaderConstantInfo(const ShaderHandleData* shader);
// 0, 200 or 300 by the adapter's vertex and pixel shader versions.
int G_D3D9_GetShaderModelLevel();

// The texture- and depth-format indices of a shadow map of a depth bit count
// (16: 42, or 43 with the colour flag, and depth 0; else 44 and depth 2).
void D3D9ShadowMapFormatIndices(int depthBits, int colourFlag, int32_t* textureIndex, int32_t* depthIndex);
// c18-c21 of the pixel constants (layer 0) from the three shadow-map slots.
int G_D3D9_SetShadowMapParams();
// c44-c55 of the vertex constants (layer 0): each slot's transposed
// view-projection matrix, or rows (0, 0, 0, -1) for an empty slot.
int G_D3D9_SetShadowMapMatrices();
// The current frame of a Theora movie (its YUV surface) into the graph's
// first texture; 0, -1 without a device.
int G_D3D9_CopyMovieFrameToGraph(void* movie, GraphHandleData* graph);

// The state for a draw with the user's shaders; the result of binding the
// user pixel shader (0, or -1 for a bad handle).
int G_D3D9_PrepareUserShaderDraw(uint32_t flags, int declaration, int threeD, int layerSelect);
// A caller's list of 28-byte transformed vertices with a graph's (or, with a
// shadow-map handle, the map's) texture; quad mode fills the texture
// coordinates of each whole group of six. 0, -1 without a device.
int G_D3D9_DrawUserVertexList(void* vertices, int count, int primitiveType, GraphHandleData* graph, uint32_t flags,
                              int quadMode, int depth, int flipU, int flipV, int tileIndex, int shadowMapHandle);
// The set-up the last user-shader preparation handed to the texture-stage
// code (what the tests observe).
struct UserDrawSetting;
const UserDrawSetting& GetLastD3D9UserDrawSetting();

}  // namespace VoDov
