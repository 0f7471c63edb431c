// Untextured 2-D shapes on the Direct3D 9 back end. Circles and ovals choose
// their pixels here on the processor and reach the device as spans (line
// lists) or single points from a reused array; boxes, lines and triangles go
// into the vertex batch; the quadrangle and a caller's vertex list are drawn
// directly.
#pragma once

#include <cstdint>

namespace VoDov {

struct GraphHandleData;

int G_D3D_DrawCircle(int x, int y, int r, uint32_t colour, int fill, int trimRight, int trimBottom);
int G_D3D9_DrawCircleThickness(int x, int y, int r, uint32_t colour, int thickness);
int G_D3D9_DrawOval(int x, int y, int rx, int ry, uint32_t colour, int fill, int trimRight, int trimBottom);
int G_D3D9_DrawThickOval(int x, int y, int rx, int ry, uint32_t colour, int thickness);
int G_D3D9_DrawFillBox(int x1, int y1, int x2, int y2, uint32_t colour);
int G_D3D9_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t colour);
int G_D3D9_DrawLine(int x1, int y1, int x2, int y2, uint32_t colour);
int G_D3D9_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);
// Corners in order around the quadrangle.
int G_D3D9_DrawQuadrangle(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                          uint32_t colour, int fill);
// Vertices of 28 bytes (x, y, z, rhw, colour, u, v); the primitive type is
// the device's (1-6); the graph's tile `tile` textures them, none without a
// graph.
int G_D3D9_DrawVertexList2D(const void* vertices, int count, int primitiveType, GraphHandleData* graph, int flags,
                            int depth, int, int, int tile);

// The colour of a shape: the colour value's channels times the back end's
// draw colour, with the draw colour's alpha.
uint32_t D3D9PrimitiveColour(uint32_t colour);

// Sees every array the shapes hand to the device directly (spans, points,
// the quadrangle, vertex lists) before it is drawn. For tests.
// The span and point arrays may be changed by it (a test standing in for a
// driver that places spans otherwise); a caller's vertex list may not.
extern void (*D3D9ShapeDrawHook)(int primitiveType, int vertexCount, void* vertices, int stride);

}  // namespace VoDov
