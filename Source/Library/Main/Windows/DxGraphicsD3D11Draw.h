// Image draws of the Direct3D 11 back end: a graph at a position, stretched,
// into a free quadrangle, and rotated and scaled about a centre, as textured
// triangles in the vertex batch, one quad per texture tile.
#pragma once

#include <cstdint>

namespace VoDov {

struct GraphHandleData;
struct GraphDrawPiece;

int DrawGraphD3D11(int x, int y, float fx, float fy, GraphHandleData* graph, GraphHandleData* blend, int transparent,
                   int integer);
int DrawGraphStretchedD3D11(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2,
                            GraphHandleData* graph, GraphHandleData* blend, int transparent, int integer);
// Corners top-left, top-right, bottom-left, bottom-right.
int DrawGraphQuadD3D11(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                       GraphHandleData* graph, GraphHandleData* blend, int transparent, int unused);
int DrawGraphQuadAffineD3D11(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                             GraphHandleData* graph, GraphHandleData* blend, int transparent, int unused);
int DrawModiTexD3D11(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                     const GraphDrawPiece* piece, int simple);
int DrawRotatedGraphD3D11(int x, int y, float fx, float fy, double scale, double angle, GraphHandleData* graph,
                          GraphHandleData* blend, int transparent, int turnX, int turnY, int integer);
int DrawRotatedGraphFastD3D11(int x, int y, float fx, float fy, float scale, float angle, GraphHandleData* graph,
                              GraphHandleData* blend, int transparent, int turnX, int turnY);

// The dispatchers' entries (the core's argument lists).
int DrawGraphD3D11Dispatch(int x, int y, float fx, float fy, GraphHandleData* graph, GraphHandleData* blend,
                           int transparent, int flags);
int DrawGraphStretchedD3D11Dispatch(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2,
                                    GraphHandleData* graph, GraphHandleData* blend, int transparent, int flags);
int DrawRotatedGraphD3D11Dispatch(int x, int y, float fx, float fy, double scale, double angle,
                                  GraphHandleData* graph, GraphHandleData* blend, int transparent, int turnX,
                                  int turnY, int flag);
int DrawRotatedGraphFastD3D11Dispatch(int x, int y, float fx, float fy, float scale, float angle,
                                      GraphHandleData* graph, GraphHandleData* blend, int transparent, int turnX,
                                      int turnY, int flag);
int DrawGraphQuadD3D11Dispatch(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                               GraphHandleData* graph, GraphHandleData* blend, int transparent, int flag);

// The rotated draw's placement, exposed for tests: the centre, half sizes and
// snapping it chose, and the four corners of each tile (top-left, top-right,
// bottom-left, bottom-right), for the last rotated draw.
struct D3D11RotatedPlacement {
    float centreX, centreY, halfWidth, halfHeight;
    int exact, snapping;
    int tileCount;
    float corners[4][4][2];  // the first four tiles
};
extern D3D11RotatedPlacement D3D11LastRotated;

}  // namespace VoDov
