// The compound 2-D draws, built on the draws of the one draw path.
#include "Source/Library/Main/DxGraphicsDraw2.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxMemImgDrawShape.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace VoDov {

using Platform::RECT;

int SetBlendImageShort(int graph, int param1, int param2) { return SetBlendImageGraph(graph, 1, param1, param2); }

int DrawGraphWithBlendImage(int x, int y, int graph, int trans, int blendGraph, int param1, int param2) {
    const int previous = GraphicsDrawState.blendImage;
    const int previous1 = GraphicsDrawState.blendImageParams[0], previous2 = GraphicsDrawState.blendImageParams[1];
    if (SetBlendImageGraph(blendGraph, 1, param1, param2) < 0) return -1;
    const int result = DrawGraphAt(x, y, graph, trans);
    SetBlendImageGraph(previous, 1, previous1, previous2);
    return result;
}

int DrawGraphRegionStretched(int x1, int y1, int x2, int y2, int srcX, int srcY, int srcW, int srcH, int graph,
                             int trans) {
    if (srcW <= 0 || srcH <= 0) return -1;
    const GraphHandleData* entry = GetGraphEntry(graph);
    if (entry == nullptr) return -1;
    const bool reverseX = x1 > x2, reverseY = y1 > y2;
    const int left = std::min(x1, x2), right = std::max(x1, x2), top = std::min(y1, y2), bottom = std::max(y1, y2);
    const RECT saved = GraphicsDrawState.clip;
    RECT clip = {left, top, right, bottom};
    ClipRectByRect(&clip, &saved);
    SetDrawClipRect(clip.left, clip.top, clip.right, clip.bottom);
    // Sides and corners in 64 bits, held in the int range: corners at both
    // ends of the range span more than an int holds, and a corner past the
    // range lies off every screen as the held one does.
    const double u = (static_cast<double>(right) - left) / srcW, v = (static_cast<double>(bottom) - top) / srcH;
    const double w = entry->width, h = entry->height;
    int dx1, dx2, dy1, dy2;
    if (!reverseX) {
        dx1 = HeldInt(int64_t{left} - HeldTrunc(srcX * u));
        dx2 = HeldInt(int64_t{left} + HeldTrunc((w - srcX) * u));
    } else {
        dx1 = HeldInt(int64_t{right} + HeldTrunc(srcX * u));
        dx2 = HeldInt(int64_t{right} - HeldTrunc((w - srcX) * u));
    }
    if (!reverseY) {
        dy1 = HeldInt(int64_t{top} - HeldTrunc(srcY * v));
        dy2 = HeldInt(int64_t{top} + HeldTrunc((h - srcY) * v));
    } else {
        dy1 = HeldInt(int64_t{bottom} + HeldTrunc(srcY * v));
        dy2 = HeldInt(int64_t{bottom} - HeldTrunc((h - srcY) * v));
    }
    const int result = DrawGraphStretched(dx1, dy1, dx2, dy2, graph, trans);
    SetDrawClipRect(saved.left, saved.top, saved.right, saved.bottom);
    return result;
}

int DrawGraphPartStretchedF(float x1, float y1, float x2, float y2, int srcX, int srcY, int width, int height,
                            int graph, int trans) {
    const int part = CreateSubGraph(srcX, srcY, width, height, graph);
    if (part == -1) return -1;
    const int result = DrawGraphStretchedF(x1, y1, x2, y2, part, trans);
    DeleteGraphHandle(part);
    return result;
}

int DrawGraphPartAtF(float x, float y, int srcX, int srcY, int width, int height, int graph, int trans, int turnX,
                     int turnY) {
    const GraphHandleData* entry = GetGraphEntry(graph);
    if (entry == nullptr) return -1;
    if (entry->pieceCount == 1 && entry->pieces[0].tile != nullptr && entry->pieces[0].tile->textureWidth > 0 &&
        entry->pieces[0].tile->textureHeight > 0) {
        const GraphDrawPiece& piece = entry->pieces[0];
        float left = x, right = x + static_cast<float>(width), top = y, bottom = y + static_cast<float>(height);
        if (turnX) std::swap(left, right);
        if (turnY) std::swap(top, bottom);
        const float tw = static_cast<float>(piece.tile->textureWidth), th = static_cast<float>(piece.tile->textureHeight);
        // Source edges in 64 bits: a far source position and a size would
        // step past the int range.
        const int64_t sx = int64_t{srcX} + piece.sourceX, sy = int64_t{srcY} + piece.sourceY;
        const float u1 = static_cast<float>(sx) / tw, u2 = static_cast<float>(sx + width) / tw;
        const float v1 = static_cast<float>(sy) / th, v2 = static_cast<float>(sy + height) / th;
        const GraphDrawVertex corners[4] = {{left, top, u1, v1}, {right, top, u2, v1}, {left, bottom, u1, v2},
                                            {right, bottom, u2, v2}};
        const Vertex2DPolygon polygon = {1, corners, graph, trans};
        return DrawGraphPolygon2D(&polygon);
    }
    const int part = CreateSubGraph(srcX, srcY, width, height, graph);
    if (part == -1) return -1;
    const int result = DrawGraphFlippedF(x, y, part, trans, turnX, turnY);
    DeleteGraphHandle(part);
    return result;
}

namespace {

// Sine and cosine from the 65536-step table (|angle| <= 10), else exact: the
// back ends' fast rotated draws turn by the same table, so the centre found
// here and the corners they place agree.
void FastSinCos(float angle, double* sine, double* cosine) {
    float s = 0.0f, c = 1.0f;
    LookupSinCos(angle, &s, &c);
    *sine = s;
    *cosine = c;
}

int RotatedScaledCore(double x, double y, double centreX, double centreY, double scaleX, double scaleY, double angle,
                      double sine, double cosine, int graph, int trans, int turnX, int turnY, bool fast) {
    const GraphHandleData* entry = GetGraphEntry(graph);
    if (entry == nullptr) return -1;
    // A scale of 0 leaves nothing to draw, and one that is no finite number
    // leaves the graph no corners: nothing is drawn and the call gives 0, as
    // the turned draw gives for such a scale (unturned, the stretched draw
    // would refuse the edges it cannot place).
    if (!std::isfinite(scaleX) || !std::isfinite(scaleY) || scaleX == 0.0 || scaleY == 0.0) return 0;
    const double w = entry->width, h = entry->height;
    if (angle == 0.0) {
        double ax = x - scaleX * centreX, ay = y - scaleY * centreY;
        // Placed so far out that a float cannot tell its edges apart: off
        // every screen, nothing to draw.
        if (FloatSpanLost(ax, w * scaleX) || FloatSpanLost(ay, h * scaleY)) return 0;
        double bx = ax + w * scaleX, by = ay + h * scaleY;
        if (turnX) std::swap(ax, bx);
        if (turnY) std::swap(ay, by);
        return DrawGraphStretchedF(static_cast<float>(ax), static_cast<float>(ay), static_cast<float>(bx),
                                   static_cast<float>(by), graph, trans);
    }
    if (scaleX == 1.0 && scaleY == 1.0) {
        const double ox = w * 0.5 - centreX, oy = h * 0.5 - centreY;
        const float cx = static_cast<float>(x + ox * cosine - oy * sine);
        const float cy = static_cast<float>(y + ox * sine + oy * cosine);
        if (fast) return DrawGraphRotatedFast(cx, cy, 1.0f, static_cast<float>(angle), graph, trans, turnX, turnY);
        return DrawGraphRotatedF(cx, cy, 1.0, angle, graph, trans, turnX, turnY);
    }
    const double left = -(scaleX * centreX), right = (w - centreX) * scaleX;
    const double top = -(scaleY * centreY), bottom = (h - centreY) * scaleY;
    // Clockwise from the top-left: top-left, top-right, bottom-right, bottom-left.
    double px[4] = {left, right, right, left}, py[4] = {top, top, bottom, bottom};
    if (turnX) std::swap(px[0], px[1]), std::swap(px[2], px[3]);
    if (turnY) std::swap(py[0], py[3]), std::swap(py[1], py[2]);
    const double half = IsHalfPixelOffsetFree() ? 0.0 : 0.5;
    float cx[4], cy[4];
    for (int k = 0; k < 4; ++k) {
        cx[k] = static_cast<float>(x + px[k] * cosine - py[k] * sine - half);
        cy[k] = static_cast<float>(y + px[k] * sine + py[k] * cosine - half);
    }
    return DrawGraphQuad(cx[0], cy[0], cx[1], cy[1], cx[2], cy[2], cx[3], cy[3], graph, trans, 1);
}

}  // namespace

int DrawGraphRotatedScaledXYF(float x, float y, float centreX, float centreY, double scaleX, double scaleY,
                              double angle, int graph, int trans, int turnX, int turnY) {
    double sine, cosine;
    ComputeSinCosDouble(angle, &sine, &cosine);
    return RotatedScaledCore(x, y, centreX, centreY, scaleX, scaleY, angle, sine, cosine, graph, trans, turnX, turnY,
                             false);
}

int DrawGraphRotatedScaledXY(int x, int y, int centreX, int centreY, double scaleX, double scaleY, double angle,
                             int graph, int trans, int turnX, int turnY) {
    if (angle == 0.0 && scaleX == 1.0 && scaleY == 1.0)
        return DrawGraphFlipped(HeldInt(int64_t{x} - centreX), HeldInt(int64_t{y} - centreY), graph, trans, turnX,
                                turnY);
    return DrawGraphRotatedScaledXYF(static_cast<float>(x), static_cast<float>(y), static_cast<float>(centreX),
                                     static_cast<float>(centreY), scaleX, scaleY, angle, graph, trans, turnX, turnY);
}

int DrawGraphRotatedScaledXYFastF(float x, float y, float centreX, float centreY, float scaleX, float scaleY,
                                  float angle, int graph, int trans, int turnX, int turnY) {
    double sine, cosine;
    FastSinCos(angle, &sine, &cosine);
    return RotatedScaledCore(x, y, centreX, centreY, scaleX, scaleY, angle, sine, cosine, graph, trans, turnX, turnY,
                             true);
}

int DrawGraphRotatedScaledXYFast(int x, int y, float centreX, float centreY, float scaleX, float scaleY, float angle,
                                 int graph, int trans, int turnX, int turnY) {
    // The corner is x - centreX truncated, not x less the truncated centre:
    // a half-pixel centre (an odd size halved) then puts the graph where the
    // rotated form puts it at the smallest angle.
    if (angle == 0.0f && scaleX == 1.0f && scaleY == 1.0f)
        return DrawGraphFlipped(HeldTrunc(static_cast<float>(x) - centreX), HeldTrunc(static_cast<float>(y) - centreY),
                                graph, trans, turnX, turnY);
    return DrawGraphRotatedScaledXYFastF(static_cast<float>(x), static_cast<float>(y), centreX, centreY, scaleX,
                                         scaleY, angle, graph, trans, turnX, turnY);
}

}  // namespace VoDov
