// Processor work of the Direct3D 9 fixed-function road: skinned triangle
// lists (four-bone, eight-bone and free-bone vertices) are transformed into
// world space in the list's system-memory copy before the device draws them
// with an identity world matrix. Also the axis test that decides whether the
// processor lighting renormalises normals, shape positions into the copy,
// the format code of the copy, outline vertices and the outline's
// screen-width correction.
#pragma once

#include <cstdint>

namespace VoDov {

struct Matrix3x4F;
struct Matrix4x4F;
struct ModelFrame;
struct ModelTriangleListBase;

// Where a skinning pass reads and writes.
struct ModelD3D9SkinTarget {
    // The list's source vertices in the layout of its vertex type (the
    // list's own records, or the shape copy of them with deformed
    // positions): four-bone 48 bytes (weights 0, position 16, normal 32,
    // bone numbers 44), eight-bone 64 bytes (weights 0 and 16, normal 32,
    // bone numbers 44 and 60, position 48), free-bone `freeBoneRecordSize`
    // bytes (position 0, normal 16, (bone, weight) pairs of 8 bytes from 32).
    const uint8_t* source;
    // The frame's bone table: the matrices its lists' bone numbers select.
    const Matrix3x4F* const* boneTable;
    int32_t boneTableCount;
    // Position at byte 0 and normal at byte 12 of each output vertex.
    uint8_t* out;
    int32_t outStride;
};

// Skins every vertex of a skinned list (types 1, 2 and 3):
// position = sum of weight x (bone matrix applied to the source position),
// normal = the same without translation. A vertex whose first weight is
// exactly 1.0 follows its first bone alone; pairs of weight 0 are passed
// over. Four-bone and eight-bone vertices hold 4 and 8 pairs whose 8-bit
// numbers select entries of the list's bone list; free-bone pairs end at
// bone -1 or after the list's largest bone count per vertex and their
// 32-bit numbers select the bone table directly. A number that selects
// nothing (past the bone list, past the table, or a missing matrix) is
// passed over like a zero weight. 0, or -1 (nothing written) for a rigid
// list or a missing source, table or output.
int MV1_D3D9_SkinTriangleList(const ModelTriangleListBase& list, const ModelD3D9SkinTarget& target);

// The same with the frame's bone table.
int MV1_D3D9_SkinTriangleListOfFrame(const ModelTriangleListBase& list, const ModelFrame& frame,
                                     const uint8_t* source, uint8_t* out, int outStride);

// True when any of the matrix's first three columns (upper three elements)
// has a squared length below 0.999 or above 1.001.
bool ModelD3D9AxesNeedRenormalise(const Matrix4x4F& matrix);
bool ModelD3D9AxesNeedRenormalise(const Matrix3x4F& matrix);

// The renormalise flag of a skinned list: the axis test over the first
// (bones the list uses) matrices the list's vertices select: through the
// list's bone list (types 1 and 2) or the bone table (type 3). Entries that
// select nothing are left out.
bool ModelD3D9SkinnedListNeedsRenormalise(const ModelTriangleListBase& list, const Matrix3x4F* const* boneTable,
                                          int boneTableCount);

// The format code of a system-memory copy: position, normal, diffuse and
// specular (0xD2) with sets + 2 texture sets of four floats, for a mesh of
// 0 to 6 texture-coordinate sets; 0 for any other count.
uint32_t ModelD3D9FixedFunctionFvf(int sets);

// Shape-deformed positions of a rigid list (records of 32 bytes whose first
// three floats are the position) in place of the copy's positions.
void MV1_D3D9_CopyShapePositions(const uint8_t* shape, int vertexCount, uint8_t* copy, int copyStride);

// Outline vertices (16 bytes each): the copy's position + its normal x
// width, then the colour 0xFF000000 | R << 16 | G << 8 | B of the outline
// colour's channels x 255, truncated (held to 0..255).
void MV1_D3D9_MakeOutlineVertices(const uint8_t* copy, int copyStride, int vertexCount, float width,
                                  const float colour[3], uint8_t* out);

// The outline width after the screen-width correction, `distance` being the
// screen x distance between the frame's origin and the origin moved by the
// width along the camera's right axis: with m = the minimum screen width (or
// 1.125 below 1e-7), a width spanning less than m grows by m / distance (by
// 1e7 when the distance is below 1e-8); otherwise it stays.
double ModelD3D9OutlineScreenWidth(double width, double minWidth, double distance);

}  // namespace VoDov
