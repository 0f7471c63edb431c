// Image draws of the Direct3D 9 back end: a graph at a position, stretched,
// into a free quadrangle, rotated and scaled about a centre, and through a
// list of quadrangles, as textured quads in the vertex batch, one per
// texture tile. Direct3D 9 puts pixel centres on integer coordinates: the
// draws subtract 0.5 from their destinations (the free quadrangle without a
// blend graph excepted).
#pragma once

#include <cstdint>

namespace VoDov {

struct GraphHandleData;
struct GraphDrawPiece;
struct Vertex2DPolygon;

int G_D3D9_DrawGraph(int x, int y, float fx, float fy, GraphHandleData* graph, GraphHandleData* blend,
                     int transparent, int alphaTest);
int G_D3D9_DrawGraphStretched(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2,
                              GraphHandleData* graph, GraphHandleData* blend, int transparent, int alphaTest);
// Corners top-left, top-right, bottom-left, bottom-right.
int G_D3D9_DrawGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                         GraphHandleData* graph, GraphHandleData* blend, int transparent, int extra);
int G_D3D9_DrawGraphQuadBlended(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                GraphHandleData* graph, GraphHandleData* blend, int transparent, int extra);
void G_D3D9_DrawTileQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                         const GraphDrawPiece* tile, int forceTwoTriangles);
int G_D3D9_DrawRotaGraph(int ix, int iy, float fx, float fy, double scale, double angle, GraphHandleData* graph,
                         GraphHandleData* blend, int flags, int turnX, int turnY, int integerMode);
int G_D3D9_DrawRotaGraphFast(int ix, int iy, float fx, float fy, float scale, float angle, GraphHandleData* graph,
                             GraphHandleData* blend, int flags, int turnX, int turnY);
int G_D3D9_DrawPrimitiveImage(const Vertex2DPolygon* quads, GraphHandleData* graph, GraphHandleData* blend);

// The 8 x 8 grid of a quadrangle that is no parallelogram, as the last
// subdivided tile left it.
struct D3D9GridVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
extern D3D9GridVertex D3D9QuadGrid[64];

}  // namespace VoDov
