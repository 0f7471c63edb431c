// 2-D draw operations: the one draw path (clip test, mask bracket, subtract
// emulation, back end or software kernel), the span tables of thick circles
// and ovals, and the software screens that software drawing targets.
#pragma once

#include <cstdint>

#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Platform/Base.h"

namespace VoDov {

struct BASEIMAGE;
struct GraphDrawVertex;

// A 2-D polygon: one quadrangle of four vertices (top-left, top-right,
// bottom-left, bottom-right) with the graph and its transparency flag.
struct Vertex2DPolygon {
    int32_t count;
    const GraphDrawVertex* vertices;
    int32_t graph;
    int32_t transparent;
};

// A vertex of a 2-D vertex list (28 bytes).
struct DrawVertex2D {
    float x, y, z, rhw;
    uint8_t b, g, r, a;
    float u, v;
};
static_assert(sizeof(DrawVertex2D) == 28);

// The four software screens of the screen size and colour type.
struct SoftwareScreenSet {
    MEMIMG main;       // what the present shows
    MEMIMG secondary;  // the present needs both
    MEMIMG plain;
    MEMIMG withAlpha;
};
extern SoftwareScreenSet SoftwareScreens;

int CreateSoftwareScreens();
int FreeSoftwareScreens();
int SoftwareScreensReady();
// The software image draws land in: the mask draw image while a mask is in
// effect, else the draw target's image.
MEMIMG* GetSoftDrawDestination();
// The draw target's own image (a drawable graph's software image or the main
// software screen), whatever the mask.
MEMIMG* GetSoftDrawTargetImage();
// The colour of 0xRRGGBB in the software screen's pixel format.
uint32_t SoftScreenColour(uint32_t rgb);

// One entry per scan line of the thick-shape span tables.
struct SpanTableEntry {
    int16_t outerLeft, outerRight, innerLeft, innerRight;
    int16_t flags;  // bit 0 outer left, 1 outer right, 2 inner left, 3 inner right set
};
static_assert(sizeof(SpanTableEntry) == 10);
// Both fill table rows top..bottom - 1 of the clip rectangle (table[row]).
void CalcCircleThicknessSpans(int x, int y, int r, int t, SpanTableEntry* table);
// -1 (nothing written) unless ThickOvalHasRings.
int CalcOvalThicknessSpans(int x, int y, int rx, int ry, int t, SpanTableEntry* table);
// Whether a thick oval's inner and outer radii are all positive, wherever
// it lies: the device back ends refuse it otherwise, seen or not.
bool ThickOvalHasRings(int rx, int ry, int t);

// The four one-pixel bands (left, top, right, bottom each) in which the
// device back ends draw the outline of the box left..right - 1 x
// top..bottom - 1 (corners in order): top, right, left and bottom, each
// border pixel once. A box one pixel wide or high takes the software
// outline's lines instead, corner to corner without their ends, so that its
// pixels blend as often there as on the software renderer.
void BoxOutlineBands(float left, float top, float right, float bottom, float bands[4][4]);

// ---- graphs (0, or -1 for an invalid graph or a failed check)
int DrawGraphAt(int x, int y, int graph, int trans);
int DrawGraphAtF(float x, float y, int graph, int trans);
// Reversed corners mirror the image.
int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int trans);
int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int trans);
int DrawGraphFlipped(int x, int y, int graph, int trans, int turnX, int turnY);
int DrawGraphFlippedF(float x, float y, int graph, int trans, int turnX, int turnY);
int DrawGraphRegion(int x, int y, int srcX, int srcY, int width, int height, int graph, int trans, int turnX,
                    int turnY);
int DrawGraphRotatedF(float x, float y, double scale, double angle, int graph, int trans, int turnX, int turnY);
// The rectangle filled with the graph repeated on an odd grid; a scale of 0
// or less draws nothing and gives -1.
int DrawGraphTiled(int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale, double angle, int graph,
                   int trans);
int DrawBaseImageAt(int x, int y, const BASEIMAGE* image);
int DrawGraphRotatedFast(float x, float y, float scale, float angle, int graph, int trans, int turnX, int turnY);
// The graph mapped into the quadrangle of four corners clockwise from the
// top-left; flag 1 when the corners came from integer positions.
int DrawGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                  int trans, int flag);
// Hardware only: a graph held in a software image draws nothing (0).
int DrawGraphPolygon2D(const Vertex2DPolygon* polygon);
// Hardware only; graph -5 is none. Brightness and the blend parameter scale
// the vertex colours.
int DrawVertexList2D(const DrawVertex2D* vertices, int count, int primitive, int graph, int trans);
int DrawGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                   int trans);

// ---- primitives (0, or -1 on a failed check)
int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t colour, int fill);
int DrawFilledRect(int x1, int y1, int x2, int y2, uint32_t colour);
int DrawRectOutline(int x1, int y1, int x2, int y2, uint32_t colour);
int DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t colour, int thickness = 1);
int DrawThickLine(int x1, int y1, int x2, int y2, uint32_t colour, int thickness);
int DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);
int DrawCircleShape(int x, int y, int radius, uint32_t colour, int fill, int thickness = 1);
int DrawEllipse(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill, int thickness = 1);

}  // namespace VoDov
