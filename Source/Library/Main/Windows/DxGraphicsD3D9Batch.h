// The Direct3D 9 back end's vertex batch and draw preparation: consecutive
// 2-D draws collect their vertices in static system-memory buffers and reach
// the device in one DrawPrimitiveUP when something changes; the preparation
// brings the device states besides the texture stages in line with the
// graphics core's draw state before a draw writes its vertices.
#pragma once

#include <cstdint>

namespace VoDov {

struct D3D9VertexBatchState {
    int32_t VertexCount;
    int32_t ThreeD;       // 0: transformed 2-D vertices
    int32_t TextureKind;  // 0 none, 1 one texture, 2 with the blend texture
    int32_t PrimitiveType;
    uint8_t* WritePosition;
    uint8_t* Buffers[5];  // by 3 x 3-D flag + texture kind
    int32_t DrawingSuppressed;
};
extern D3D9VertexBatchState D3D9VertexBatch;

// One row of the batch's vertex formats, by 3 x 3-D flag + texture kind.
struct D3D9BatchRow {
    int32_t Stride;
    int32_t BufferBytes;
    int32_t MaxVertices;
    int32_t VertexType;  // index of the FVF table
};
extern const D3D9BatchRow D3D9BatchRows[6];

// The draw preparation's flags (DrawPrepareFlags).
enum : uint32_t {
    D3D9PREP_TRANSPARENT = 0x1,
    D3D9PREP_KEEP_ALPHA_TEST = 0x2,
    D3D9PREP_GOURAUD = 0x8,
    D3D9PREP_VERTEX_COLOUR = 0x20,
    D3D9PREP_VERTEX_ALPHA = 0x40,
    D3D9PREP_FOG = 0x80,
    D3D9PREP_KEEP_BLEND = 0x100,
    D3D9PREP_LIGHTING = 0x200,
    D3D9PREP_SPECULAR = 0x400,
    D3D9PREP_DEPTH_3D = 0x800,
    D3D9PREP_ADDRESSING = 0x1000,
    D3D9PREP_KEEP_SHADERS = 0x2000,
    D3D9PREP_CULLING = 0x4000,
    D3D9PREP_TEXTURED = 0x8000,
    D3D9PREP_IMAGE_ALPHA = 0x10000,
    D3D9PREP_IMAGE_KEY = 0x20000,
};

// 1 while the bound pixel shader is the back end's own choice.
extern int32_t D3D9OwnPixelShaderSelected;
// How many preparations have run (what the tests observe).
extern int32_t D3D9PrepareCount;

// The vertex type's FVF code through the state cache (types 0-9).
void G_D3D9_SelectVertexInput(int type);
// Queue non-zero: the flush runs on the main thread. 0; -1 without a device.
int G_D3D9_FlushVertices(int queue);
int G_D3D9_FlushVerticesCallback();
void G_D3D9_EndSceneIfOpen();
void G_D3D9_PrepareDraw(uint32_t flags);
// What every draw does before its vertices: prepares when the core's draw
// settings changed, a preparation is pending or the flags differ.
void G_D3D9_PrepareDrawIfNeeded(uint32_t flags);
// The batch reservation of n vertices of a primitive type: continues the
// batch or flushes and starts a new one; where the vertices go. Null, the
// batch unchanged, for a count below 0 or one no empty batch of the row holds.
uint8_t* G_D3D9_ReserveVertices(int count, int primitiveType);
// Changes the texture kind; the batch is flushed first when it holds vertices.
void G_D3D9_SetBatchTextureKind(int kind);

// Device set-up: the static buffers' fixed fields, the batch's start values,
// and the single point left in the batch.
void G_D3D9_PrefillVertexBatches();
void G_D3D9_ResetVertexBatch();
void G_D3D9_BeginVertexBatch();

}  // namespace VoDov
