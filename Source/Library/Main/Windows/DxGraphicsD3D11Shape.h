// Shapes on the Direct3D 11 back end: boxes, lines, triangles and
// quadrangles in one colour go into the vertex batch; circles and ovals have
// their pixels chosen here on the processor and go to the device as single
// points or one-pixel-high spans; a caller's vertex list and a graph drawn
// through textured quadrangles.
#pragma once

#include <cstdint>

namespace VoDov {

struct GraphHandleData;
struct Vertex2DPolygon;

int G_D3D11_DrawFillBox(int x1, int y1, int x2, int y2, uint32_t colour);
int G_D3D11_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t colour);
int G_D3D11_DrawLine(int x1, int y1, int x2, int y2, uint32_t colour);
int G_D3D11_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);
// Corners in order around the quadrangle.
int G_D3D11_DrawQuadrangle(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                           uint32_t colour, int fill);
int G_D3D11_DrawOval(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill, int xMinusOne,
                     int yMinusOne);
int G_D3D11_DrawThickOval(int x, int y, int radiusX, int radiusY, uint32_t colour, int thickness);
int G_D3D11_DrawCircle(int x, int y, int radius, uint32_t colour, int fill, int, int);
int G_D3D11_DrawCircleThickness(int x, int y, int radius, uint32_t colour, int thickness);
int G_D3D11_DrawVertexList2D(const void* vertices, int count, int topology, GraphHandleData* graph, int transparent,
                             int depth3D, int, int, int tile);
int G_D3D11_DrawGraphPolygon(const Vertex2DPolygon* polygon, GraphHandleData* graph, GraphHandleData* blend);

// The shape colour: the colour value's channels times the batch's 2-D
// vertex colour, in its byte order and with its alpha.
uint32_t D3D11ShapeColour(uint32_t colour);

// Called with every chunk of points or spans the circles and ovals hand to
// the device (topology 1 points, 2 lines; vertices of 20 bytes). For tests.
extern void (*D3D11ShapeChunkHook)(const void* vertices, int count, int topology);

}  // namespace VoDov
