#include "Source/Library/Main/Windows/DxGraphicsD3D9Shape.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsOvalSkip.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Target.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace VoDov {

using namespace Platform;

void (*D3D9ShapeDrawHook)(int primitiveType, int vertexCount, void* vertices, int stride) = nullptr;

namespace {

struct ShapeVertex {
    float x, y, z, rhw;
    uint32_t colour;
};
static_assert(sizeof(ShapeVertex) == 20);

// The reused vertex array of the span primitives: 2000 vertices.
constexpr int ArrayVertices = 2000;
constexpr size_t ArrayBytes = sizeof(ShapeVertex) * ArrayVertices;
constexpr uint32_t ShapeFlags = D3D9PREP_VERTEX_COLOUR;

bool NoDevice() { return D3D9.Device == nullptr; }

void DrawDirect(int type, int primitives, const void* vertices, int vertexCount, int stride) {
    if (D3D9ShapeDrawHook != nullptr) D3D9ShapeDrawHook(type, vertexCount, const_cast<void*>(vertices), stride);
    D3D9_DrawPrimitiveUP(D3DPRIMITIVETYPE(type), UINT(primitives), vertices, UINT(stride));
    ++GraphicsDrawCallCount;
}

// What every untextured draw does before its vertices: a scene, no texture,
// the vertex-colour preparation. The batch then holds untextured vertices.
void UntexturedStart() {
    G_D3D9_BeginSceneIfNeeded();
    if (D3D9Draw.Texture != nullptr) G_D3D9_SetDrawTexture(nullptr);
    G_D3D9_PrepareDrawIfNeeded(ShapeFlags);
    // The preparation picks texture kind 0 once the texture is gone; a kind
    // left over (the stages unchanged since) would give the vertices the
    // wrong stride.
    if (D3D9VertexBatch.TextureKind != 0) G_D3D9_SetBatchTextureKind(0);
}

struct Area {
    int64_t L, T, R, B;
};
Area DrawArea() {
    const RECT& c = GraphicsDrawState.clip;
    return Area{c.left, c.top, c.right, c.bottom};
}
// The bounding box (inclusive) misses the draw area, or the area is empty.
bool Misses(const Area& a, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return x1 < a.L || x0 >= a.R || y1 < a.T || y0 >= a.B || a.R <= a.L || a.B <= a.T;
}

// Spans or points gathered in work buffer 0 and drawn when the array fills.
struct SpanArray {
    ShapeVertex* v = nullptr;
    int type = D3DPT_LINELIST;
    uint32_t colour = 0;
    float z = 0;
    Area area{};
    uint8_t* marks = nullptr;
    int64_t cx = 0, cy = 0;
    bool trimRight = false, trimBottom = false;
    int count = 0;

    void Draw() {
        if (count == 0) return;
        DrawDirect(type, type == D3DPT_LINELIST ? count / 2 : count, v, count, int(sizeof(ShapeVertex)));
        count = 0;
    }
    void Put(float x, float y) { v[count++] = ShapeVertex{x, y, z, 1.0f, colour}; }
    int64_t Right(int64_t x) const { return trimRight && x > cx ? x - 1 : x; }
    int64_t Bottom(int64_t y) const { return trimBottom && y > cy ? y - 1 : y; }
    // A point at exactly its pixel, drawn as often as it comes.
    void Point(int64_t px, int64_t py) {
        px = Right(px);
        py = Bottom(py);
        if (px < area.L || px >= area.R || py < area.T || py >= area.B) return;
        Put(float(px), float(py));
        if (count > ArrayVertices - 1) Draw();
    }
    // A span of a filled shape: its row once per draw, with the calibrated
    // offsets at both ends.
    void Span(int64_t y, int64_t xl, int64_t xr) {
        y = Bottom(y);
        xr = Right(xr);
        if (xr < area.L || xl >= area.R || y < area.T || y >= area.B || y < 0 || marks[y] != 0) return;
        marks[y] = 1;
        Put(float(std::max(xl, area.L)) + SpanStartOffset, float(y));
        Put(float(std::min(xr, area.R - 1) + 1) + SpanEndOffset, float(y));
        if (count >= ArrayVertices) Draw();
    }
    // A span of a thick outline's table: integer ends, no marks.
    void Line(int64_t y, int64_t xl, int64_t xr) {
        const int64_t start = std::max(xl, area.L), end = std::min(xr, area.R - 1) + 1;
        // Ends reversed by the cut lie outside the area: nothing to draw.
        if (end <= start) return;
        Put(float(start), float(y));
        Put(float(end), float(y));
        if (count >= ArrayVertices) Draw();
    }
};

// Steps 2-9 of the span primitives' opening; -1 on a failure, 0 to go on,
// 1 when there is nothing to draw.
int OpenSpans(SpanArray* a, uint32_t colour, int type, bool dropTexture, int64_t x0, int64_t y0, int64_t x1,
              int64_t y1, bool radiiRefused) {
    FlushPendingVertices(0);
    FlushPendingModelIfAny();
    // An oval whose radii cannot be drawn fails even where it is not seen.
    if (NoDevice() || radiiRefused) return -1;
    a->area = DrawArea();
    // A shape whose box misses the draw area would walk for nothing.
    if (Misses(a->area, x0, y0, x1, y1)) return 1;
    if (ReserveDrawWorkBuffer(0, ArrayBytes) != 0) return -1;
    G_D3D9_BeginSceneIfNeeded();
    if (dropTexture || D3D9Draw.Texture != nullptr) G_D3D9_SetDrawTexture(nullptr);
    G_D3D9_PrepareDrawIfNeeded(ShapeFlags);
    a->v = static_cast<ShapeVertex*>(GetDrawWorkBuffer(0));
    a->type = type;
    a->colour = D3D9PrimitiveColour(colour);
    a->z = GraphicsDrawState.draw2DDepth;
    G_D3D9_SelectVertexInput(1);
    return 0;
}

// Work buffer 1 cleared for rows 0 .. area bottom - 1.
uint8_t* RowBlock(int64_t bytesPerRow, int64_t bottom) {
    const size_t bytes = size_t(std::max<int64_t>(bottom, 1) * bytesPerRow);
    if (ReserveDrawWorkBuffer(1, bytes) != 0) return nullptr;
    auto* block = static_cast<uint8_t*>(GetDrawWorkBuffer(1));
    std::memset(block, 0, bytes);
    return block;
}

bool ReserveMarks(SpanArray* a) {
    a->marks = RowBlock(1, a->area.B);
    if (a->marks != nullptr) return true;
    LogWideText(u"メモリの確保に失敗しました in G_D3D_DrawCircle");
    return false;
}

// The rows of a thick outline's table.
void TableLines(SpanArray* a, const SpanTableEntry* table) {
    for (int64_t y = std::max<int64_t>(a->area.T, 0); y < a->area.B; ++y) {
        const SpanTableEntry& e = table[y];
        if (e.flags == 0) continue;
        if ((e.flags & 0xC) != 0 && e.innerLeft < e.innerRight) {
            a->Line(y, e.outerLeft, e.innerLeft);
            a->Line(y, e.innerRight, e.outerRight);
        } else {
            a->Line(y, e.outerLeft, e.outerRight);
        }
    }
}

// The oval walk: a circle walk of the major radius whose offset b along the
// minor radius advances through an accumulator. All values 64-bit: Q = A x A
// / B overflows 32 bits from a radius of 46341.
struct OvalWalk {
    int64_t a, B, Q, acc = 0, b = 0, d, e, k;
    bool grew = false, moved = false, descended = false;

    OvalWalk(int64_t A, int64_t minor) : a(A), B(minor), Q(A * A / minor), d(3 - 2 * A), e(3 - 4 * A), k(4 * A) {}
    void Accumulate() {
        acc += B;
        if (acc >= Q) {
            acc -= Q;
            ++b;
            grew = true;
        }
    }
    OvalSkipPoint At() const { return {a, b, acc, d, e}; }
    void MoveTo(const OvalSkipPoint& p) {
        a = p.m, b = p.n, acc = p.acc, d = p.d1, e = p.d2, k = 4 * p.m;
        grew = moved = descended = false;
    }
    void Step() {
        grew = moved = descended = false;
        if (d < 0) {
            // Minor steps that neither grow b nor bring d to 0 or above emit
            // nothing: they are taken together (a thin oval of a large
            // radius would otherwise take billions of them).
            const int64_t toTurn = (-d + 4 * b + 1) / (4 * b + 2);
            const int64_t toGrow = (Q - acc + B - 1) / B;
            const int64_t skip = std::min(toTurn, toGrow) - 1;
            if (skip > 0) {
                acc += skip * B;
                d += skip * (4 * b + 2);
                e += skip * 4 * b;
            }
            Accumulate();
            d += 4 * b + 2;
            e += 4 * b;
        } else {
            --a;
            k -= 4;
            moved = descended = true;
            if (e >= 0) {
                d -= k;
                e += 2 - k;
            } else {
                Accumulate();
                const int64_t t = 4 * (b - a) + 2;
                d += t;
                e += t;
            }
        }
        moved = moved || grew;
    }
};

// The offsets from a centre at which a point or span may be seen, for the
// walks' skips. A trimmed right or bottom side sits one pixel nearer the
// centre except at offset 0: the bounds count both places, so they may take a
// pixel more as seen, never one less.
struct SeenOffsets {
    int64_t rowFirst, rowLast, columnFirst, columnLast, spanFirst;
};
SeenOffsets OffsetsSeen(const SpanArray& a) {
    const int64_t tr = a.trimRight ? 1 : 0, tb = a.trimBottom ? 1 : 0;
    const Area& t = a.area;
    // A span from cx - o to cx + o reaches the area's columns once o is at
    // least spanFirst (a trimmed right end only later).
    return {FirstOffsetSeen(a.cy, tb, t.T, t.B), LastOffsetInside(a.cy, tb, t.T, t.B),
            FirstOffsetSeen(a.cx, tr, t.L, t.R), LastOffsetInside(a.cx, tr, t.L, t.R),
            std::max(a.cx - t.R + 1, t.L - a.cx)};
}

}  // namespace

uint32_t D3D9PrimitiveColour(uint32_t colour) {
    int r = 0, g = 0, b = 0;
    SplitScreenColorValue(colour, &r, &g, &b);
    const uint32_t D = D3D9DrawColor;
    const uint32_t R = uint32_t(r) * ((D >> 16) & 255) / 255, G = uint32_t(g) * ((D >> 8) & 255) / 255,
                   B = uint32_t(b) * (D & 255) / 255;
    return (D & 0xFF000000u) | R << 16 | G << 8 | B;
}

// ---- Circles.

int G_D3D_DrawCircle(int x, int y, int r, uint32_t colour, int fill, int trimRight, int trimBottom) {
    SpanArray a;
    const int64_t cx = x, cy = y, R = std::abs(int64_t(r));
    const int opened = OpenSpans(&a, colour, fill != 0 ? D3DPT_LINELIST : D3DPT_POINTLIST, false, cx - R, cy - R,
                                 cx + R, cy + R, false);
    if (opened != 0) return opened < 0 ? -1 : 0;
    // A negative radius draws nothing, as the graphics core (which never
    // hands one on) and the software renderer take it.
    if (r < 0) return 0;
    a.cx = cx, a.cy = cy, a.trimRight = trimRight != 0, a.trimBottom = trimBottom != 0;
    if (fill != 0 && !ReserveMarks(&a)) return -1;
    // Each point or span takes px as its row offset and py as its column
    // offset (or half-width), or the other way round. px only grows and py
    // only shrinks: the walk starts where one group is first seen, moves on
    // to where the other is once one is behind the draw area, and stops once
    // both are.
    const SeenOffsets seen = OffsetsSeen(a);
    int64_t px = 0, py = r, d = 3 - 2 * int64_t(r);
    auto update = [&] {
        if (d >= 0) {
            if (fill != 0) {
                a.Span(cy + py, cx - px, cx + px);
                a.Span(cy - py, cx - px, cx + px);
            }
            d += 4 * (px - py) + 10;
            --py;
        } else {
            d += 4 * px + 6;
        }
    };
    if (fill != 0) {
        a.Span(cy, cx - r, cx + r);
        update();
        CircleSpansSkip skip(r, seen.rowFirst, seen.rowLast, seen.spanFirst);
        px = 1;
        skip.Start(&px, &py, &d);
        for (; px <= py; ++px) {
            if (!skip.Follow(&px, &py, &d)) break;
            a.Span(cy + px, cx - py, cx + py);
            a.Span(cy - px, cx - py, cx + py);
            update();
        }
    } else {
        a.Point(cx - r, cy);
        a.Point(cx + r, cy);
        a.Point(cx, cy + r);
        a.Point(cx, cy - r);
        update();
        CircleOutlineSkip skip(r, seen.rowFirst, seen.rowLast, seen.columnFirst, seen.columnLast);
        px = 1;
        skip.Start(&px, &py, &d);
        for (; px <= py; ++px) {
            if (!skip.Follow(&px, &py, &d)) break;
            a.Point(cx - py, cy + px);
            a.Point(cx + py, cy + px);
            a.Point(cx + px, cy + py);
            a.Point(cx - px, cy + py);
            a.Point(cx + py, cy - px);
            a.Point(cx - py, cy - px);
            a.Point(cx + px, cy - py);
            a.Point(cx - px, cy - py);
            update();
        }
    }
    a.Draw();
    return 0;
}

int G_D3D9_DrawCircleThickness(int x, int y, int r, uint32_t colour, int thickness) {
    if (thickness < 2) return -1;
    SpanArray a;
    const int64_t reach = std::abs(int64_t(r)) + int64_t(thickness) / 2 + 1;
    const int opened = OpenSpans(&a, colour, D3DPT_LINELIST, false, int64_t(x) - reach, int64_t(y) - reach,
                                 int64_t(x) + reach, int64_t(y) + reach, false);
    if (opened != 0) return opened < 0 ? -1 : 0;
    auto* table = reinterpret_cast<SpanTableEntry*>(RowBlock(sizeof(SpanTableEntry), a.area.B));
    if (table == nullptr) return -1;
    CalcCircleThicknessSpans(x, y, r, thickness, table);
    TableLines(&a, table);
    a.Draw();
    return 0;
}

// ---- Ovals.

int G_D3D9_DrawOval(int x, int y, int rx, int ry, uint32_t colour, int fill, int trimRight, int trimBottom) {
    SpanArray a;
    const int64_t cx = x, cy = y, RX = std::abs(int64_t(rx)), RY = std::abs(int64_t(ry));
    const int opened = OpenSpans(&a, colour, fill != 0 ? D3DPT_LINELIST : D3DPT_POINTLIST, true, cx - RX, cy - RY,
                                 cx + RX, cy + RY, rx == 0 || ry == 0);
    if (opened != 0) return opened < 0 ? -1 : 0;
    a.cx = cx, a.cy = cy, a.trimRight = trimRight != 0, a.trimBottom = trimBottom != 0;
    if (fill != 0 && !ReserveMarks(&a)) return -1;
    const bool wide = RX >= RY;
    const int64_t A = wide ? RX : RY;
    OvalWalk w(A, wide ? RY : RX);
    // Where the walk's points (or spans) are first seen: from minor offset
    // nSeen on and up to major offset mSeen; and where all later ones are
    // behind the draw area, as the minor offset only grows and the major one
    // only shrinks: past minor offset maxN or below major offset minM. The
    // closing points then lie outside the area too.
    const SeenOffsets seen = OffsetsSeen(a);
    constexpr int64_t none = std::numeric_limits<int64_t>::max();
    int64_t nSeen, mSeen, maxN, minM;
    if (wide) {
        nSeen = seen.rowFirst;
        mSeen = fill == 0 ? seen.columnLast : none;
        maxN = seen.rowLast;
        minM = fill == 0 ? seen.columnFirst : seen.spanFirst;
    } else {
        nSeen = fill == 0 ? seen.columnFirst : seen.spanFirst;
        mSeen = seen.rowLast;
        maxN = fill == 0 ? seen.columnLast : none;
        minM = seen.rowFirst;
    }
    // Before the first step the walk may move on to where it is first seen;
    // after each step a walk that came down to a new a may move on. True once
    // nothing more is seen.
    OvalSkip skip(A, w.B, nSeen, mSeen);
    auto start = [&] {
        if (OvalSkipPoint p; skip.Start(&p)) w.MoveTo(p);
    };
    auto behind = [&] {
        if (OvalSkipPoint p = w.At(); w.descended && skip.Descended(&p)) w.MoveTo(p);
        return w.b > maxN || w.a < minM;
    };
    if (fill != 0 && wide) {
        // Spans are drawn only where b grows: between growths the walk moves
        // on to the point just before the next one.
        auto toNextGrowth = [&] {
            if (OvalSkipPoint p = w.At(); skip.BeforeNextAdvance(&p)) w.MoveTo(p);
        };
        a.Span(cy, cx - A, cx + A);
        start();
        toNextGrowth();
        for (;;) {
            w.Step();
            if (w.a < 0 || behind()) break;
            if (!w.grew) continue;
            a.Span(cy + w.b, cx - w.a, cx + w.a);
            a.Span(cy - w.b, cx - w.a, cx + w.a);
            toNextGrowth();
        }
    } else if (fill != 0) {
        if (w.d >= 0) {
            a.Span(cy - w.a, cx - w.b, cx + w.b);
            a.Span(cy + w.a, cx - w.b, cx + w.b);
        }
        start();
        for (;;) {
            w.Step();
            if (w.a < 0 || behind()) break;
            if (w.d < 0) continue;
            a.Span(cy - w.a, cx - w.b, cx + w.b);
            a.Span(cy + w.a, cx - w.b, cx + w.b);
        }
    } else if (wide) {
        a.Point(cx - A, cy);
        a.Point(cx + A, cy);
        start();
        for (;;) {
            w.Step();
            if (w.a <= 0 || behind()) break;
            if (!w.moved) continue;
            a.Point(cx - w.a, cy + w.b);
            a.Point(cx + w.a, cy + w.b);
            a.Point(cx - w.a, cy - w.b);
            a.Point(cx + w.a, cy - w.b);
        }
        a.Point(cx, cy - w.b);
        a.Point(cx, cy + w.b);
    } else {
        a.Point(cx, cy - A);
        a.Point(cx, cy + A);
        start();
        for (;;) {
            w.Step();
            if (w.a <= 0 || behind()) break;
            if (!w.moved) continue;
            a.Point(cx + w.b, cy - w.a);
            a.Point(cx + w.b, cy + w.a);
            a.Point(cx - w.b, cy - w.a);
            a.Point(cx - w.b, cy + w.a);
        }
        a.Point(cx - w.b, cy);
        a.Point(cx + w.b, cy);
    }
    a.Draw();
    return 0;
}

int G_D3D9_DrawThickOval(int x, int y, int rx, int ry, uint32_t colour, int thickness) {
    if (thickness < 2) return -1;
    SpanArray a;
    const int64_t reach = int64_t(thickness) / 2 + 1;
    const int64_t RX = std::abs(int64_t(rx)) + reach, RY = std::abs(int64_t(ry)) + reach;
    const int opened = OpenSpans(&a, colour, D3DPT_LINELIST, false, int64_t(x) - RX, int64_t(y) - RY,
                                 int64_t(x) + RX, int64_t(y) + RY, !ThickOvalHasRings(rx, ry, thickness));
    if (opened != 0) return opened < 0 ? -1 : 0;
    auto* table = reinterpret_cast<SpanTableEntry*>(RowBlock(sizeof(SpanTableEntry), a.area.B));
    if (table == nullptr) return -1;
    if (CalcOvalThicknessSpans(x, y, rx, ry, thickness, table) < 0) return -1;
    TableLines(&a, table);
    a.Draw();
    return 0;
}

// ---- Batched shapes.

int G_D3D9_DrawFillBox(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (NoDevice()) return -1;
    RECT r = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    ClipRectByRect(&r, &GraphicsDrawState.clip);
    if (r.left >= r.right || r.top >= r.bottom) return 0;
    UntexturedStart();
    const uint32_t c = D3D9PrimitiveColour(colour);
    auto* v = reinterpret_cast<ShapeVertex*>(G_D3D9_ReserveVertices(6, D3DPT_TRIANGLELIST));
    const float z = GraphicsDrawState.draw2DDepth, L = float(r.left), T = float(r.top), R = float(r.right),
                B = float(r.bottom);
    const float xy[6][2] = {{L, T}, {R, T}, {L, B}, {R, B}, {L, B}, {R, T}};
    for (int i = 0; i < 6; ++i) v[i].x = xy[i][0], v[i].y = xy[i][1], v[i].z = z;
    // Flat shading: the first vertex of each triangle gives its colour.
    v[0].colour = v[3].colour = c;
    return 0;
}

int G_D3D9_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (NoDevice()) return -1;
    UntexturedStart();
    const uint32_t c = D3D9PrimitiveColour(colour);
    // Each axis is put in order on its own: corners given in any order (a
    // box given top-right and bottom-left too) give the border of the
    // rectangle the caller named, where the filled box and the other
    // renderers draw it.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // An empty box has no border (its bands would land beside it).
    if (x1 == x2 || y1 == y2) return 0;
    auto* v = reinterpret_cast<ShapeVertex*>(G_D3D9_ReserveVertices(24, D3DPT_TRIANGLELIST));
    const float z = GraphicsDrawState.draw2DDepth;
    float quads[4][4];
    BoxOutlineBands(float(x1), float(y1), float(x2), float(y2), quads);
    for (int k = 0; k < 4; ++k) {
        const float a = quads[k][0], b = quads[k][1], cc = quads[k][2], d = quads[k][3];
        const float xy[6][2] = {{a, b}, {cc, b}, {a, d}, {cc, d}, {a, d}, {cc, b}};
        for (int i = 0; i < 6; ++i) v[6 * k + i] = ShapeVertex{xy[i][0], xy[i][1], z, 1.0f, c};
    }
    return 0;
}

int G_D3D9_DrawLine(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (NoDevice()) return -1;
    if (x1 == x2 && y1 == y2) return 0;
    UntexturedStart();
    const uint32_t c = D3D9PrimitiveColour(colour);
    auto* v = reinterpret_cast<ShapeVertex*>(G_D3D9_ReserveVertices(2, D3DPT_LINELIST));
    float ex = float(x2), ey = float(y2);
    // An axis-aligned line stops a tenth short, so that its end pixel stays out.
    if (x1 == x2) ey += y1 < y2 ? -0.1f : 0.1f;
    else if (y1 == y2) ex += x1 < x2 ? -0.1f : 0.1f;
    const float z = GraphicsDrawState.draw2DDepth;
    v[0] = ShapeVertex{float(x1), float(y1), z, 1.0f, c};
    v[1] = ShapeVertex{ex, ey, z, 1.0f, c};
    return 0;
}

int G_D3D9_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
    if (NoDevice()) return -1;
    UntexturedStart();
    const uint32_t c = D3D9PrimitiveColour(colour);
    const float z = GraphicsDrawState.draw2DDepth;
    const ShapeVertex p1 = {float(x1), float(y1), z, 1.0f, c}, p2 = {float(x2), float(y2), z, 1.0f, c},
                      p3 = {float(x3), float(y3), z, 1.0f, c};
    if (fill != 0) {
        auto* v = reinterpret_cast<ShapeVertex*>(G_D3D9_ReserveVertices(3, D3DPT_TRIANGLELIST));
        v[0] = p1, v[1] = p2, v[2] = p3;
        return 0;
    }
    auto* v = reinterpret_cast<ShapeVertex*>(G_D3D9_ReserveVertices(6, D3DPT_LINELIST));
    v[0] = p1, v[1] = p2, v[2] = p2, v[3] = p3, v[4] = p3, v[5] = p1;
    return 0;
}

// ---- Direct draws.

int G_D3D9_DrawQuadrangle(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                          uint32_t colour, int fill) {
    FlushPendingVertices(0);
    FlushPendingModelIfAny();
    if (NoDevice()) return -1;
    G_D3D9_BeginSceneIfNeeded();
    if (D3D9Draw.Texture != nullptr) G_D3D9_SetDrawTexture(nullptr);
    G_D3D9_PrepareDrawIfNeeded(ShapeFlags);
    const uint32_t c = D3D9PrimitiveColour(colour);
    G_D3D9_SelectVertexInput(1);
    const float z = GraphicsDrawState.draw2DDepth;
    if (fill != 0) {
        const ShapeVertex v[4] = {
            {x1, y1, z, 1.0f, c}, {x2, y2, z, 1.0f, c}, {x4, y4, z, 1.0f, c}, {x3, y3, z, 1.0f, c}};
        DrawDirect(D3DPT_TRIANGLESTRIP, 2, v, 4, int(sizeof(ShapeVertex)));
    } else {
        const ShapeVertex v[5] = {{x1, y1, z, 1.0f, c}, {x2, y2, z, 1.0f, c}, {x3, y3, z, 1.0f, c},
                                  {x4, y4, z, 1.0f, c}, {x1, y1, z, 1.0f, c}};
        DrawDirect(D3DPT_LINESTRIP, 4, v, 5, int(sizeof(ShapeVertex)));
    }
    return 0;
}

int G_D3D9_DrawVertexList2D(const void* vertices, int count, int primitiveType, GraphHandleData* graph, int flags,
                            int depth, int, int, int tile) {
    if (NoDevice()) return -1;
    FlushPendingVertices(0);
    FlushPendingModelIfAny();
    // What the device cannot take: no vertices, an unknown primitive type, a
    // tile the graph does not have.
    if (vertices == nullptr || count <= 0 || primitiveType < int(D3DPT_POINTLIST) ||
        primitiveType > int(D3DPT_TRIANGLEFAN))
        return -1;
    IDirect3DTexture9* texture = nullptr;
    uint32_t prepare = uint32_t(flags) | (depth == 1 ? 0x58F8u : 0x5078u);
    if (graph != nullptr) {
        if (graph->image == nullptr || graph->image->format.hardwareTexture == 0 || tile < 0 ||
            tile >= graph->image->tileCount)
            return -1;
        prepare |= D3D9PREP_TEXTURED;
        if (graph->image->format.alphaChannel) prepare |= D3D9PREP_IMAGE_ALPHA;
        if (graph->image->format.colourKeyAlpha) prepare |= D3D9PREP_IMAGE_KEY;
        texture = D3D9PlainTextureOf(&graph->image->tiles[tile]);
    }
    G_D3D9_BeginSceneIfNeeded();
    if (D3D9Draw.ApplyAll != 0 || D3D9Draw.BlendTexture != nullptr) {
        if (D3D9Draw.ApplyAll == 0) FlushPendingVertices(0);
        D3D9Draw.TextureDirty = 1;
        D3D9Draw.PrepareNeeded = 1;
        if (D3D9Draw.BlendTexture != nullptr) D3D9Draw.BlendDirty = 1;
        D3D9Draw.BlendTexture = nullptr;
    }
    if (D3D9Draw.Texture != texture) G_D3D9_SetDrawTexture(texture);
    G_D3D9_PrepareDrawIfNeeded(prepare);
    G_D3D9_SelectVertexInput(0);
    int primitives = 0;
    switch (primitiveType) {
    case D3DPT_POINTLIST: primitives = count; break;
    case D3DPT_LINELIST: primitives = count / 2; break;
    case D3DPT_LINESTRIP: primitives = count - 1; break;
    case D3DPT_TRIANGLELIST: primitives = count / 3; break;
    default: primitives = count - 2; break;
    }
    if (primitives <= 0) return 0;
    DrawDirect(primitiveType, primitives, vertices, count, 28);
    return 0;
}

}  // namespace VoDov
