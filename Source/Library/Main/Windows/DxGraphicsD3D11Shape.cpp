#include "Source/Library/Main/Windows/DxGraphicsD3D11Shape.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsOvalSkip.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Prepare.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Texture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace VoDov {

using namespace Platform;

void (*D3D11ShapeChunkHook)(const void* vertices, int count, int topology) = nullptr;

namespace {

D3D11DeviceStateData& S = D3D11DeviceState;

struct ShapeVertex {
    float x, y, z, rhw;
    uint32_t colour;
};
struct TexVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
struct BlendVertex {
    float x, y, z, rhw;
    uint32_t colour, specular;
    float bu, bv, u, v;
};
static_assert(sizeof(ShapeVertex) == 20 && sizeof(TexVertex) == 28 && sizeof(BlendVertex) == 40);

// Vertices the circles and ovals collect before handing them to the device.
constexpr int ChunkVertices = 2000;
constexpr uint32_t ShapeFlags = 0x20;

bool NoDevice() { return GD3D11.Context == nullptr; }

float Depth2D() { return GraphicsDrawState.draw2DDepth; }

void FlushAll() {
    FlushD3D11Vertices(-1, nullptr);
    FlushPendingModelData();
}

// No texture, the untextured 2-D shader, and the batch's vertex colour current.
void UntexturedStart() {
    if (S.texture != nullptr) BindD3D11Texture(nullptr, nullptr);
    if (GraphicsDrawState.changed != 0 || S.prepareNeeded != 0 || S.lastDrawFlags != ShapeFlags)
        PrepareD3D11Draw(ShapeFlags);
    S.vertexColor2D = G_D3D11_ComputeVertexColor();
}

ShapeVertex* Batch(D3D11_PRIMITIVE_TOPOLOGY topology, int count) {
    return reinterpret_cast<ShapeVertex*>(ReserveD3D11Vertices(0, topology, count));
}

struct Clip {
    int64_t L, T, R, B;
};
Clip CurrentClip() {
    const RECT& c = GraphicsDrawState.clip;
    return Clip{c.left, c.top, c.right, c.bottom};
}
bool Misses(const Clip& c, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return x1 < c.L || x0 >= c.R || y1 < c.T || y0 >= c.B || c.R <= c.L || c.B <= c.T;
}

// Points or spans gathered in work buffer 0 and drawn 2000 vertices at a time.
struct Chunks {
    ShapeVertex* v;
    D3D11_PRIMITIVE_TOPOLOGY topology;
    uint32_t colour;
    float z;
    Clip clip;
    uint8_t* rowDone = nullptr;  // filled shapes: one byte per row
    int count = 0;

    void Flush() {
        if (count == 0) return;
        if (D3D11ShapeChunkHook != nullptr) D3D11ShapeChunkHook(v, count, int(topology));
        G_D3D11_DrawVertexArray(D3D11Vertex_NoTex2D, topology, v, count, 1);
        count = 0;
    }
    void Put(float x, float y) {
        v[count++] = ShapeVertex{x, y, z, 1.0f, colour};
        if (count >= ChunkVertices) Flush();
    }
    void Point(int64_t x, int64_t y) {
        if (x < clip.L || x >= clip.R || y < clip.T || y >= clip.B) return;
        Put(float(x) + 0.1f, float(y) + 0.1f);
    }
    // Columns x0 .. x1 of a row, cut to the clip columns.
    void Cut(int64_t row, int64_t x0, int64_t x1, float rowOffset) {
        x0 = std::max(x0, clip.L);
        x1 = std::min(x1, clip.R - 1);
        // A span reversed by the cut (or given so) covers no column.
        if (x1 < x0) return;
        Put(float(x0) + 0.1f, float(row) + rowOffset);
        Put(float(x1 + 1) + 0.1f, float(row) + rowOffset);
    }
    // A span of a filled shape: inside the clip and drawn once per row.
    void Span(int64_t row, int64_t x0, int64_t x1) {
        if (row < clip.T || row >= clip.B || x1 < clip.L || x0 >= clip.R || rowDone[row] != 0) return;
        rowDone[row] = 1;
        Cut(row, x0, x1, 0.2f);
    }
};

// The common start of the point and span shapes: the batch drawn, work
// buffer 0 reserved, the untextured state, the colour.
bool ChunkStart(Chunks* c, uint32_t colour, D3D11_PRIMITIVE_TOPOLOGY topology) {
    if (ReserveDrawWorkBuffer(0, sizeof(ShapeVertex) * ChunkVertices) != 0) return false;
    UntexturedStart();
    c->v = static_cast<ShapeVertex*>(GetDrawWorkBuffer(0));
    c->topology = topology;
    c->colour = D3D11ShapeColour(colour);
    c->z = Depth2D();
    c->clip = CurrentClip();
    return true;
}

// Work buffer 1 as zeroed bytes for rows 0 .. clip bottom - 1.
uint8_t* RowBuffer(int64_t bytesPerRow, int64_t bottom) {
    const size_t bytes = size_t(std::max<int64_t>(bottom, 1) * bytesPerRow);
    if (ReserveDrawWorkBuffer(1, bytes) != 0) return nullptr;
    auto* block = static_cast<uint8_t*>(GetDrawWorkBuffer(1));
    std::memset(block, 0, bytes);
    return block;
}

// The spans of a thick ring's table, rows top .. bottom - 1, a tenth of a
// pixel below the row's top edge.
void TableSpans(Chunks* c, const SpanTableEntry* table) {
    for (int64_t row = std::max<int64_t>(c->clip.T, 0); row < c->clip.B; ++row) {
        const SpanTableEntry& e = table[row];
        if (e.flags == 0) continue;
        if ((e.flags & 0xC) != 0 && e.innerLeft < e.innerRight) {
            c->Cut(row, e.outerLeft, e.innerLeft, 0.1f);
            c->Cut(row, e.innerRight, e.outerRight, 0.1f);
        } else {
            c->Cut(row, e.outerLeft, e.outerRight, 0.1f);
        }
    }
}

// ---- The oval walk: a circle walk of the major radius R that advances k
// along the minor axis through an accumulator. All values 64-bit.
struct OvalWalk {
    int64_t R, W, m, acc = 0, k = 0, d, e;
    bool moved = false, grew = false, descended = false;

    OvalWalk(int64_t major, int64_t minor) : R(major), W(minor), m(major * major / minor), d(3 - 2 * major),
                                             e(3 - 4 * major) {}
    void Advance() {
        acc += W;
        if (acc >= m) {
            ++k;
            acc -= m;
            grew = true;
        }
    }
    OvalSkipPoint At() const { return {R, k, acc, d, e}; }
    void MoveTo(const OvalSkipPoint& p) {
        R = p.m, k = p.n, acc = p.acc, d = p.d1, e = p.d2;
        moved = grew = descended = false;
    }
    void Step() {
        moved = grew = descended = false;
        if (d < 0) {
            // Steps that neither advance k nor bring d to 0 change nothing
            // anyone draws: they are taken in one go.
            const int64_t toTurn = (-d + 4 * k + 1) / (4 * k + 2);
            const int64_t toAdvance = (m - acc + W - 1) / W;
            const int64_t skip = std::min(toTurn, toAdvance) - 1;
            if (skip > 0) {
                acc += skip * W;
                d += skip * (4 * k + 2);
                e += skip * 4 * k;
            }
            Advance();
            d += 2 + 4 * k;
            e += 4 * k;
        } else {
            --R;
            moved = descended = true;
            if (e < 0) {
                Advance();
                d += 2 + 4 * (k - R);
                e += 2 + 4 * (k - R);
            } else {
                d -= 4 * R;
                e += 2 - 4 * R;
            }
        }
        moved = moved || grew;
    }
};

// The callers' primitive kinds: 1 point list, 2 line list, 3 line strip, 4
// triangle list, 5 triangle strip (the device's own topologies) and 6
// triangle fan, which the device has not and which is drawn as a list.
constexpr int TriangleFan = 6;
int BadTopology(int topology) { return topology < 1 || topology > TriangleFan; }

uint32_t AlphaBits(const GraphHandleData* graph) {
    uint32_t bits = 0;
    if (graph->image->format.alphaChannel) bits |= D3D11Draw_ImageAlpha;
    if (graph->image->format.colourKeyAlpha) bits |= D3D11Draw_ImageAlphaTest;
    return bits;
}

void PrepareFor(uint32_t flags) {
    if (GraphicsDrawState.changed != 0 || S.prepareNeeded != 0 || flags != S.lastDrawFlags) PrepareD3D11Draw(flags);
}

}  // namespace

uint32_t D3D11ShapeColour(uint32_t colour) {
    int r = 0, g = 0, b = 0;
    SplitScreenColorValue(colour, &r, &g, &b);
    const uint32_t vc = S.vertexColor2D;
    const uint32_t alpha = vc >> 24;
    if (D3D11VertexColorBgra != 0) {
        const uint32_t R = uint32_t(r) * ((vc >> 16) & 255) / 255, G = uint32_t(g) * ((vc >> 8) & 255) / 255,
                       B = uint32_t(b) * (vc & 255) / 255;
        return alpha << 24 | R << 16 | G << 8 | B;
    }
    const uint32_t R = uint32_t(r) * (vc & 255) / 255, G = uint32_t(g) * ((vc >> 8) & 255) / 255,
                   B = uint32_t(b) * ((vc >> 16) & 255) / 255;
    return alpha << 24 | B << 16 | G << 8 | R;
}

// ---- Batched shapes.

int G_D3D11_DrawFillBox(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (NoDevice()) return -1;
    RECT r = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    ClipRectByRect(&r, &GraphicsDrawState.clip);
    if (r.right - r.left <= 0 || r.bottom - r.top <= 0) return 0;
    UntexturedStart();
    ShapeVertex* v = Batch(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
    if (v == nullptr) return 0;
    const uint32_t c = D3D11ShapeColour(colour);
    const float z = Depth2D(), L = float(r.left), T = float(r.top), R = float(r.right), B = float(r.bottom);
    v[0] = {L, T, z, 1.0f, c};
    v[1] = {R, T, z, 1.0f, c};
    v[2] = {L, B, z, 1.0f, c};
    v[3] = {R, B, z, 1.0f, c};
    v[4] = {L, B, z, 1.0f, c};
    v[5] = {R, T, z, 1.0f, c};
    return 0;
}

int G_D3D11_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (NoDevice()) return -1;
    // The corners are exchanged as wholes; an axis still reversed after that
    // (corners given top-right and bottom-left) is put in order on its own,
    // so that the bands stay inside the rectangle the caller gave.
    if (x2 < x1 || y2 < y1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    // An empty rectangle has no edges (its bands would land beside it).
    if (x2 == x1 || y2 == y1) return 0;
    UntexturedStart();
    ShapeVertex* v = Batch(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 24);
    if (v == nullptr) return 0;
    const uint32_t c = D3D11ShapeColour(colour);
    const float z = Depth2D();
    float bands[4][4];
    BoxOutlineBands(float(x1), float(y1), float(x2), float(y2), bands);
    for (int k = 0; k < 4; ++k) {
        const float* b = bands[k];
        ShapeVertex* q = v + 6 * k;
        q[0] = {b[0], b[1], z, 1.0f, c};
        q[1] = {b[2], b[1], z, 1.0f, c};
        q[2] = {b[0], b[3], z, 1.0f, c};
        q[3] = {b[2], b[3], z, 1.0f, c};
        q[4] = {b[0], b[3], z, 1.0f, c};
        q[5] = {b[2], b[1], z, 1.0f, c};
    }
    return 0;
}

int G_D3D11_DrawLine(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (NoDevice()) return -1;
    if (x1 == x2 && y1 == y2) return 0;
    UntexturedStart();
    ShapeVertex* v = Batch(D3D11_PRIMITIVE_TOPOLOGY_LINELIST, 2);
    if (v == nullptr) return 0;
    float ax = float(x1) + 0.5f, ay = float(y1) + 0.5f, bx = float(x2) + 0.5f, by = float(y2) + 0.5f;
    // Axis-aligned lines stop a tenth short so that the end pixel stays out.
    if (x1 == x2) {
        const float pull = y1 < y2 ? -0.1f : 0.1f;
        ay += pull, by += pull;
    } else if (y1 == y2) {
        const float pull = x1 < x2 ? -0.1f : 0.1f;
        ax += pull, bx += pull;
    }
    const uint32_t c = D3D11ShapeColour(colour);
    const float z = Depth2D();
    v[0] = {ax, ay, z, 1.0f, c};
    v[1] = {bx, by, z, 1.0f, c};
    return 0;
}

int G_D3D11_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
    if (NoDevice()) return -1;
    UntexturedStart();
    const uint32_t c = D3D11ShapeColour(colour);
    const float z = Depth2D();
    const ShapeVertex p1 = {float(x1), float(y1), z, 1.0f, c}, p2 = {float(x2), float(y2), z, 1.0f, c},
                      p3 = {float(x3), float(y3), z, 1.0f, c};
    if (fill == 0) {
        ShapeVertex* v = Batch(D3D11_PRIMITIVE_TOPOLOGY_LINELIST, 6);
        if (v == nullptr) return 0;
        v[0] = p1, v[1] = p2, v[2] = p2, v[3] = p3, v[4] = p3, v[5] = p1;
        return 0;
    }
    ShapeVertex* v = Batch(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 3);
    if (v == nullptr) return 0;
    const int64_t cross = (int64_t(x2) - x1) * (int64_t(y3) - y1) - (int64_t(x3) - x1) * (int64_t(y2) - y1);
    const int cull = GraphicsDrawState.cullMode;
    const bool swap = (cull == 1 && cross <= 0) || (cull == 2 && cross >= 0);
    v[0] = p1;
    v[1] = swap ? p3 : p2;
    v[2] = swap ? p2 : p3;
    return 0;
}

int G_D3D11_DrawQuadrangle(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                           uint32_t colour, int fill) {
    if (NoDevice()) return -1;
    UntexturedStart();
    const uint32_t c = D3D11ShapeColour(colour);
    const float z = Depth2D();
    const ShapeVertex p[4] = {{x1, y1, z, 1.0f, c}, {x2, y2, z, 1.0f, c}, {x3, y3, z, 1.0f, c}, {x4, y4, z, 1.0f, c}};
    if (fill != 0) {
        ShapeVertex* v = Batch(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
        if (v == nullptr) return 0;
        v[0] = p[0], v[1] = p[1], v[2] = p[3], v[3] = p[2], v[4] = p[3], v[5] = p[1];
        return 0;
    }
    for (int k = 0; k < 4; ++k) {
        ShapeVertex* v = Batch(D3D11_PRIMITIVE_TOPOLOGY_LINELIST, 2);
        if (v == nullptr) return 0;
        v[0] = p[k];
        v[1] = p[(k + 1) % 4];
    }
    return 0;
}

// ---- Ovals.

int G_D3D11_DrawOval(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill, int xMinusOne,
                     int yMinusOne) {
    FlushAll();
    if (NoDevice() || radiusX == 0 || radiusY == 0) return -1;
    const int64_t rx = std::abs(int64_t(radiusX)), ry = std::abs(int64_t(radiusY));
    const int64_t xm = xMinusOne != 0 ? 1 : 0, ym = yMinusOne != 0 ? 1 : 0;
    const int64_t cx = x, cy = y;
    Chunks c{};
    // An oval that misses the clip rectangle would walk every row for nothing.
    if (Misses(CurrentClip(), cx - rx, cy - ry, cx + rx, cy + ry)) {
        if (ReserveDrawWorkBuffer(0, sizeof(ShapeVertex) * ChunkVertices) != 0) return -1;
        return 0;
    }
    if (!ChunkStart(&c, colour, fill != 0 ? D3D11_PRIMITIVE_TOPOLOGY_LINELIST : D3D11_PRIMITIVE_TOPOLOGY_POINTLIST))
        return -1;
    if (fill != 0) {
        c.rowDone = RowBuffer(1, c.clip.B);
        if (c.rowDone == nullptr) {
            LogWideText(u"メモリの確保に失敗しました in G_D3D_DrawCircle");
            return -1;
        }
    }
    const bool tall = rx < ry;
    OvalWalk w(tall ? ry : rx, tall ? rx : ry);
    // Where the walk's points (or spans) are first seen: from minor offset
    // nSeen on and up to major offset mSeen; and where all later ones are
    // behind the clip rectangle, as the minor offset only grows and the major
    // one only shrinks: past minor offset maxN or below major offset minM.
    // The closing points then lie outside the clip too.
    const Clip& t = c.clip;
    constexpr int64_t none = std::numeric_limits<int64_t>::max();
    // A span from cx - o to cx + o - xm reaches the clip's columns once o is
    // at least spanReach.
    const int64_t spanReach = std::max(cx - t.R + 1, t.L - cx + xm);
    int64_t nSeen, mSeen, maxN, minM;
    if (tall) {
        nSeen = fill == 0 ? FirstOffsetSeen(cx, xm, t.L, t.R) : spanReach;
        mSeen = LastOffsetInside(cy, ym, t.T, t.B);
        maxN = fill == 0 ? LastOffsetInside(cx, xm, t.L, t.R) : none;
        minM = FirstOffsetSeen(cy, ym, t.T, t.B);
    } else {
        nSeen = FirstOffsetSeen(cy, ym, t.T, t.B);
        mSeen = fill == 0 ? LastOffsetInside(cx, xm, t.L, t.R) : none;
        maxN = LastOffsetInside(cy, ym, t.T, t.B);
        minM = fill == 0 ? FirstOffsetSeen(cx, xm, t.L, t.R) : spanReach;
    }
    // Before the first step (once the points at the ends of the axes are
    // drawn) the walk may move on to where it is first seen; after each step
    // a walk that came down to a new m may move on. True once nothing more
    // is seen.
    OvalSkip skip(w.R, w.W, nSeen, mSeen);
    auto start = [&] {
        if (OvalSkipPoint p; skip.Start(&p)) w.MoveTo(p);
    };
    auto behind = [&] {
        if (OvalSkipPoint p = w.At(); w.descended && skip.Descended(&p)) w.MoveTo(p);
        return w.k > maxN || w.R < minM;
    };
    if (fill == 0 && tall) {
        if (ym == 0) {
            c.Point(cx, cy - w.R);
            c.Point(cx, cy + w.R);
        }
        start();
        for (w.Step(); w.R > 0; w.Step()) {
            if (behind()) break;
            if (!w.moved) continue;
            c.Point(cx + w.k - xm, cy - w.R);
            c.Point(cx + w.k - xm, cy + w.R - ym);
            c.Point(cx - w.k, cy - w.R);
            c.Point(cx - w.k, cy + w.R - ym);
        }
        if (xm == 0) {
            c.Point(cx - w.k, cy);
            c.Point(cx + w.k, cy);
        }
    } else if (fill == 0) {
        if (ym == 0) {
            c.Point(cx - w.R, cy);
            c.Point(cx + w.R - xm, cy);
        }
        start();
        for (w.Step(); w.R > 0; w.Step()) {
            if (behind()) break;
            if (!w.moved) continue;
            c.Point(cx - w.R, cy + w.k - ym);
            c.Point(cx + w.R - xm, cy + w.k - ym);
            c.Point(cx - w.R, cy - w.k);
            c.Point(cx + w.R - xm, cy - w.k);
        }
        if (xm == 0) {
            c.Point(cx, cy - w.k);
            c.Point(cx, cy + w.k - ym);
        }
    } else if (tall) {
        start();
        for (w.Step(); w.R >= 0; w.Step()) {
            if (behind()) break;
            if (w.d < 0) continue;
            c.Span(cy - w.R, cx - w.k, cx + w.k - xm);
            c.Span(cy + w.R - ym, cx - w.k, cx + w.k - xm);
        }
    } else {
        // Spans are drawn only where k advances: between advances the walk
        // moves on to the point just before the next one.
        auto toNextAdvance = [&] {
            if (OvalSkipPoint p = w.At(); skip.BeforeNextAdvance(&p)) w.MoveTo(p);
        };
        if (ym == 0) c.Span(cy, cx - w.R, cx + w.R - xm);
        start();
        toNextAdvance();
        for (w.Step(); w.R >= 0; w.Step()) {
            if (behind()) break;
            if (!w.grew) continue;
            c.Span(cy + w.k - ym, cx - w.R, cx + w.R - xm);
            c.Span(cy - w.k, cx - w.R, cx + w.R - xm);
            toNextAdvance();
        }
    }
    c.Flush();
    return 0;
}

int G_D3D11_DrawThickOval(int x, int y, int radiusX, int radiusY, uint32_t colour, int thickness) {
    if (thickness < 2) return -1;
    FlushAll();
    if (NoDevice()) return -1;
    const int64_t reach = int64_t(thickness) / 2 + 1;
    const int64_t rx = std::abs(int64_t(radiusX)) + reach, ry = std::abs(int64_t(radiusY)) + reach;
    Chunks c{};
    if (!ChunkStart(&c, colour, D3D11_PRIMITIVE_TOPOLOGY_LINELIST)) return -1;
    // Radii the span table refuses fail wherever the oval lies.
    if (!ThickOvalHasRings(radiusX, radiusY, thickness)) return -1;
    if (Misses(c.clip, x - rx, y - ry, x + rx, y + ry) || c.clip.B <= 0) return 0;
    auto* table = reinterpret_cast<SpanTableEntry*>(RowBuffer(sizeof(SpanTableEntry), c.clip.B));
    if (table == nullptr) return -1;
    if (CalcOvalThicknessSpans(x, y, radiusX, radiusY, thickness, table) != 0) return -1;
    TableSpans(&c, table);
    c.Flush();
    return 0;
}

// ---- Circles.

int G_D3D11_DrawCircle(int x, int y, int radius, uint32_t colour, int fill, int, int) {
    FlushAll();
    if (NoDevice()) return -1;
    Chunks c{};
    if (!ChunkStart(&c, colour, fill != 0 ? D3D11_PRIMITIVE_TOPOLOGY_LINELIST : D3D11_PRIMITIVE_TOPOLOGY_POINTLIST))
        return -1;
    const int64_t cx = x, cy = y;
    int64_t r = radius;
    // A negative radius draws nothing, as the graphics core (which never
    // hands one on) and the software renderer take it.
    if (r < 0 || Misses(c.clip, cx - r, cy - r, cx + r, cy + r)) return 0;
    if (fill != 0) {
        c.rowDone = RowBuffer(1, c.clip.B);
        if (c.rowDone == nullptr) {
            LogWideText(u"メモリの確保に失敗しました in G_D3D_DrawCircle");
            return -1;
        }
    }
    int64_t d = 3 - 2 * r;
    auto update = [&](int64_t k) {
        if (d >= 0) {
            --r;
            d -= 4 * r;
        }
        d += 4 * k + 6;
    };
    // Each point or span takes k as its row offset and r as its column offset
    // (or half-width), or the other way round. k only grows and r only
    // shrinks: the walk starts where one group is first seen, moves on to
    // where the other is once one is behind the clip rectangle, and stops
    // once both are.
    const Clip& t = c.clip;
    const int64_t radius0 = r;
    const int64_t rowFirst = FirstOffsetSeen(cy, 0, t.T, t.B), rowLast = LastOffsetInside(cy, 0, t.T, t.B);
    if (fill == 0) {
        c.Point(cx - r, cy);
        c.Point(cx + r, cy);
        c.Point(cx, cy + r);
        c.Point(cx, cy - r);
        update(0);
        CircleOutlineSkip skip(radius0, rowFirst, rowLast, FirstOffsetSeen(cx, 0, t.L, t.R),
                               LastOffsetInside(cx, 0, t.L, t.R));
        int64_t k = 1;
        skip.Start(&k, &r, &d);
        for (; k <= r; ++k) {
            if (!skip.Follow(&k, &r, &d)) break;
            c.Point(cx - r, cy + k);
            c.Point(cx + r, cy + k);
            c.Point(cx + k, cy + r);
            c.Point(cx - k, cy + r);
            c.Point(cx + r, cy - k);
            c.Point(cx - r, cy - k);
            c.Point(cx + k, cy - r);
            c.Point(cx - k, cy - r);
            update(k);
        }
    } else {
        c.Span(cy, cx - r, cx + r);
        if (d >= 0) {
            c.Span(cy + r, cx, cx);
            c.Span(cy - r, cx, cx);
        }
        update(0);
        CircleSpansSkip skip(radius0, rowFirst, rowLast, std::max(cx - t.R + 1, t.L - cx));
        int64_t k = 1;
        skip.Start(&k, &r, &d);
        for (; k <= r; ++k) {
            if (!skip.Follow(&k, &r, &d)) break;
            c.Span(cy + k, cx - r, cx + r);
            c.Span(cy - k, cx - r, cx + r);
            if (d >= 0) {
                c.Span(cy + r, cx - k, cx + k);
                c.Span(cy - r, cx - k, cx + k);
            }
            update(k);
        }
    }
    c.Flush();
    return 0;
}

int G_D3D11_DrawCircleThickness(int x, int y, int radius, uint32_t colour, int thickness) {
    if (thickness < 2) return -1;
    FlushAll();
    if (NoDevice()) return -1;
    Chunks c{};
    if (!ChunkStart(&c, colour, D3D11_PRIMITIVE_TOPOLOGY_LINELIST)) return -1;
    const int64_t reach = std::abs(int64_t(radius)) + int64_t(thickness) / 2 + 1;
    if (Misses(c.clip, x - reach, y - reach, x + reach, y + reach) || c.clip.B <= 0) return 0;
    auto* table = reinterpret_cast<SpanTableEntry*>(RowBuffer(sizeof(SpanTableEntry), c.clip.B));
    if (table == nullptr) return -1;
    CalcCircleThicknessSpans(x, y, radius, thickness, table);
    TableSpans(&c, table);
    c.Flush();
    return 0;
}

// ---- Textured lists.

int G_D3D11_DrawVertexList2D(const void* vertices, int count, int topology, GraphHandleData* graph, int transparent,
                             int depth3D, int, int, int tile) {
    if (NoDevice()) return -1;
    FlushAll();
    if (vertices == nullptr || count <= 0 || BadTopology(topology)) return -1;
    // Transparency is a switch: any value but 0 is on. Added as it came, its
    // other bits would turn on preparation steps the list never asked for
    // (3-D depth, lighting, fog, or no blend setting at all).
    uint32_t flags = (transparent != 0 ? D3D11Draw_Transparent : 0u) + (depth3D != 0 ? 0x5880u : 0x5000u);
    if (graph != nullptr) {
        if (graph->image == nullptr || !graph->image->format.hardwareTexture || tile < 0 ||
            tile >= graph->image->tileCount)
            return -1;
        flags |= D3D11Draw_Textured | AlphaBits(graph);
        D3D11TextureTile* objects = GetD3D11Tile(&graph->image->tiles[tile]);
        if (S.texture != objects->texture) BindD3D11Texture(objects->texture, objects->view);
    } else if (S.texture != nullptr) {
        BindD3D11Texture(nullptr, nullptr);
    }
    PrepareFor(flags);
    const auto* given = static_cast<const TexVertex*>(vertices);
    std::vector<TexVertex> copy;
    D3D11_PRIMITIVE_TOPOLOGY drawn = D3D11_PRIMITIVE_TOPOLOGY(topology);
    if (topology == TriangleFan) {
        // The fan's triangles (first, k, k + 1) as a list: the same
        // triangles, wound the same way. Fewer than three vertices make none.
        if (count < 3) return 0;
        if ((int64_t(count) - 2) * 3 > std::numeric_limits<int>::max()) return -1;
        copy.reserve(size_t(count - 2) * 3);
        for (int k = 1; k + 1 < count; ++k) copy.insert(copy.end(), {given[0], given[k], given[k + 1]});
        drawn = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    }
    // The caller's colours are B, G, R, A in memory; a device that reads
    // R, G, B, A gets a copy with the two exchanged (the caller's array stays).
    if (D3D11VertexColorBgra == 0) {
        if (copy.empty()) copy.assign(given, given + count);
        for (TexVertex& v : copy) {
            auto* bytes = reinterpret_cast<uint8_t*>(&v.colour);
            std::swap(bytes[0], bytes[2]);
        }
    }
    if (!copy.empty())
        return G_D3D11_DrawVertexArray(D3D11Vertex_2D, drawn, copy.data(), int(copy.size()), 1) == 0 ? 0 : -1;
    G_D3D11_DrawVertexArray(D3D11Vertex_2D, drawn, vertices, count, 1);
    return 0;
}

int G_D3D11_DrawGraphPolygon(const Vertex2DPolygon* polygon, GraphHandleData* graph, GraphHandleData* blend) {
    if (NoDevice() || graph == nullptr || graph->image == nullptr || graph->pieceCount != 1 || polygon == nullptr)
        return -1;
    const GraphDrawPiece& piece = graph->pieces[0];
    D3D11TextureTile* objects = GetD3D11Tile(piece.tile);
    const uint32_t flags = (polygon->transparent != 0 ? D3D11Draw_Transparent : 0u) + D3D11Draw_Textured + AlphaBits(graph);
    if (S.texture != objects->texture) BindD3D11Texture(objects->texture, objects->view);
    PrepareFor(flags);
    S.vertexColor2D = G_D3D11_ComputeVertexColor();
    const uint32_t colour = S.vertexColor2D;
    const float z = Depth2D();
    constexpr int order[6] = {0, 1, 2, 3, 2, 1};
    if (S.batchTextureKind == 1) {
        for (int q = 0; q < polygon->count; ++q) {
            const GraphDrawVertex* corners = &polygon->vertices[size_t(q) * 4];
            auto* v = reinterpret_cast<TexVertex*>(ReserveD3D11Vertices(0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6));
            if (v == nullptr) return 0;
            for (int i = 0; i < 6; ++i) {
                const GraphDrawVertex& c = corners[order[i]];
                v[i] = TexVertex{c.x, c.y, z, 1.0f, colour, c.u, c.v};
            }
        }
        return 0;
    }
    if (S.batchTextureKind != 2 || blend == nullptr || blend->pieceCount < 1) return 0;
    BindD3D11Texture(objects->texture, objects->view);
    const GraphDrawPiece& reference = blend->pieces[0];
    D3D11TextureTile* blendObjects = GetD3D11Tile(reference.tile);
    G_D3D11_State_SetBlendTexture(blendObjects->texture, blendObjects->view, reference.tile->textureWidth,
                                  reference.tile->textureHeight);
    if (S.textureChanged != 0) G_D3D11_Choose2DShader();
    const DrawState& d = GraphicsDrawState;
    const float bx = float(d.blendImageX), by = float(d.blendImageY);
    for (int q = 0; q < polygon->count; ++q) {
        const GraphDrawVertex* corners = &polygon->vertices[size_t(q) * 4];
        float bu[4], bv[4];
        for (int j = 0; j < 4; ++j) {
            if (d.blendPositionMode == 1) {
                bu[j] = (corners[j].x - float(reference.tile->x) - bx) * S.blendTextureInvWidth;
                bv[j] = (corners[j].y - float(reference.tile->y) - by) * S.blendTextureInvHeight;
            } else {
                bu[j] = (piece.vertices[j].x - reference.vertices[j].x + bx) * S.blendTextureInvWidth;
                bv[j] = (piece.vertices[j].y - reference.vertices[j].y + by) * S.blendTextureInvHeight;
            }
        }
        auto* v = reinterpret_cast<BlendVertex*>(ReserveD3D11Vertices(0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6));
        if (v == nullptr) return 0;
        for (int i = 0; i < 6; ++i) {
            const int j = order[i];
            v[i] = BlendVertex{corners[j].x, corners[j].y, z, 1.0f, colour, 0, bu[j], bv[j], corners[j].u,
                               corners[j].v};
        }
    }
    return 0;
}

}  // namespace VoDov
