/*
 * Draws 2D images with Direct3D 11 by turning each tile of a graph into corners on the screen and
 * writing them as triangles. A graph draw checks its arguments, gathers the draw flags, and lets
 * CommonStart bind the first texture and prepare the pipeline. It then walks the tiles: textures
 * first, then corner positions, then blend coordinates, and last the vertices. That order matters,
 * because the later steps read the colour, texture sizes and batch kind held in the shared device
 * state S. Plain and stretched draws clip on the CPU, rotated draws adjust half pixels, and free
 * quads may be split into a grid.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D11Draw.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Prepare.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Texture.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VoDov {

using namespace Platform;

// Holds the placement of the latest draw that went through DrawRotatedCorners. The fast rotated
// draw leaves it untouched.
D3D11RotatedPlacement D3D11LastRotated = {};

namespace {

D3D11DeviceStateData& S = D3D11DeviceState;

// Vertex for a draw with one texture. WriteQuad casts reserved vertex memory to this type, so the
// field order is the layout in the buffer.
struct Vertex2D {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
// Vertex for a draw with a blend texture. The blend coordinates stand before the image's own u and
// v, the reverse of their order in Corner.
struct VertexBlend2D {
    float x, y, z, rhw;
    uint32_t colour, specular;
    float bu, bv, u, v;
};
// 16 + 4 + 8 = 28 bytes and 16 + 8 + 16 = 40 bytes, so neither layout has padding. A size change
// would shift every vertex after the first in a batch.
static_assert(sizeof(Vertex2D) == 28 && sizeof(VertexBlend2D) == 40);

// One corner of a quad: position, texture and blend coordinates.
struct Corner {
    // The order must stay as it is, since corners are also built by position in brace lists, with
    // u and v before bu and bv.
    float x, y, u, v, bu, bv;
};

GraphDrawPiece* Pieces(GraphHandleData* graph) { return &graph->pieces[0]; }

D3D11TextureTile* TileOf(const GraphDrawPiece& piece) { return GetD3D11Tile(piece.tile); }

// Reads graph->image without a test, so callers run it only after Drawable has accepted the graph.
uint32_t AlphaBits(const GraphHandleData* graph) {
    uint32_t bits = 0;
    if (graph->image->format.alphaChannel) bits |= D3D11Draw_ImageAlpha;
    if (graph->image->format.colourKeyAlpha) bits |= D3D11Draw_ImageAlphaTest;
    return bits;
}

// The tests run from left to right, so the image is read only when the graph and the image exist.
// A piece count above zero is required because CommonStart reads piece 0 unconditionally.
bool Drawable(const GraphHandleData* graph) {
    return graph != nullptr && graph->image != nullptr && graph->image->format.hardwareTexture &&
           graph->pieceCount > 0;
}

// Binds the first tile, then prepares when anything may have changed.
void CommonStart(GraphHandleData* graph, uint32_t flags) {
    // The texture is bound before the preparation. The flags are compared with those of the last
    // draw, so two draws that differ only in transparency still prepare again. The vertex colour
    // is computed once here and then used by WriteQuad for all tiles of the draw.
    D3D11TextureTile* first = TileOf(Pieces(graph)[0]);
    if (S.texture != first->texture) BindD3D11Texture(first->texture, first->view);
    if (GraphicsDrawState.changed != 0 || S.prepareNeeded != 0 || flags != S.lastDrawFlags) PrepareD3D11Draw(flags);
    S.vertexColor2D = G_D3D11_ComputeVertexColor();
}

// The reference tile of the blend graph for tile k.
const GraphDrawPiece* ReferencePiece(GraphHandleData* graph, GraphHandleData* blend, int k) {
    // Equal piece counts pair the tiles one to one. Otherwise the blend graph's first tile serves
    // them all: a graph of 4 pieces with a blend graph of 1 uses blend piece 0 four times.
    return blend->pieceCount == graph->pieceCount ? &Pieces(blend)[k] : &Pieces(blend)[0];
}

// Before tile k's quad: its texture, the blend texture of its reference tile,
// and the shader choice when a texture changed.
void BeginTile(GraphHandleData* graph, GraphHandleData* blend, int k) {
    // Call this after CommonStart and before the tile's corners are computed. Without a blend
    // graph nothing is done for tile 0, because CommonStart has already bound it.
    const GraphDrawPiece& piece = Pieces(graph)[k];
    D3D11TextureTile* tile = TileOf(piece);
    if (blend != nullptr) {
        BindD3D11Texture(tile->texture, tile->view);
        const GraphDrawPiece* reference = ReferencePiece(graph, blend, k);
        D3D11TextureTile* blendTile = TileOf(*reference);
        // The size passed on is that of the reference tile's texture, not of the blend graph,
        // since blend coordinates are fractions of the texture.
        G_D3D11_State_SetBlendTexture(blendTile->texture, blendTile->view, reference->tile->textureWidth,
                                      reference->tile->textureHeight);
        if (S.textureChanged != 0) G_D3D11_Choose2DShader();
    } else if (k > 0) {
        BindD3D11Texture(tile->texture, tile->view);
        G_D3D11_Choose2DShader();
    }
}

// Blend coordinates of a corner given in graph pixels (cx, cy) and already
// placed at (c->x, c->y): with the blend image fixed on the screen (position
// mode 1) the placed corner counts, else the graph pixel.
void BlendCoordinates(Corner* c, float cx, float cy, GraphHandleData* graph, GraphHandleData* blend, int k) {
    // The inverse sizes in S belong to the blend texture in use, so each caller runs BeginTile for
    // the same k first. The blend offset is subtracted in mode 1 and added otherwise. With tileX 0
    // and an inverse width of 1/256, a corner placed at 200 with blendX 100 gives 100/256 =
    // 0.390625 in mode 1, while graph pixel 64 with blendX 16 gives 80/256 = 0.3125 in the other
    // modes.
    const GraphDrawPiece* reference = ReferencePiece(graph, blend, k);
    const float tileX = float(reference->tile->x), tileY = float(reference->tile->y);
    const DrawState& d = GraphicsDrawState;
    const float blendX = float(d.blendImageX), blendY = float(d.blendImageY);
    if (d.blendPositionMode == 1) {
        c->bu = (c->x - tileX - blendX) * S.blendTextureInvWidth;
        c->bv = (c->y - tileY - blendY) * S.blendTextureInvHeight;
        return;
    }
    c->bu = (cx - tileX + blendX) * S.blendTextureInvWidth;
    c->bv = (cy - tileY + blendY) * S.blendTextureInvHeight;
}

// Six vertices of a quad in the order given (indices into the corners).
void WriteQuad(const Corner* corners, const int order[6]) {
    // When no room can be reserved the quad is dropped silently, and the calling draw still goes
    // on and returns 0.
    uint8_t* at = ReserveD3D11Vertices(0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
    if (at == nullptr) return;
    const uint32_t colour = S.vertexColor2D;
    // The batch kind decides how the reserved bytes are read, so it must agree with the layout
    // they were reserved for. Kind 2 takes the blend vertex with a specular of 0; otherwise bu and
    // bv are discarded.
    if (S.batchTextureKind == 2) {
        auto* v = reinterpret_cast<VertexBlend2D*>(at);
        for (int i = 0; i < 6; ++i) {
            const Corner& c = corners[order[i]];
            v[i] = VertexBlend2D{c.x, c.y, GraphicsDrawState.draw2DDepth, 1.0f, colour, 0, c.bu, c.bv, c.u, c.v};
        }
    } else {
        auto* v = reinterpret_cast<Vertex2D*>(at);
        for (int i = 0; i < 6; ++i) {
            const Corner& c = corners[order[i]];
            v[i] = Vertex2D{c.x, c.y, GraphicsDrawState.draw2DDepth, 1.0f, colour, c.u, c.v};
        }
    }
}

// Two triangles that share the edge between corners 1 and 2. Both run in the same direction on the
// screen, so they face the same way.
constexpr int QuadOrder[6] = {0, 1, 2, 3, 2, 1};

// Cuts a quad of corners (top-left, top-right, bottom-left, bottom-right)
// to the float clip rectangle, moving u, v and the blend coordinates by the
// clipped distance. uPerPixel is 1 / (texture width x scale).
void ClipCorners(Corner* corners, float uPerPixel, float vPerPixel) {
    // Each corner is moved by itself, which keeps the picture in place only for upright
    // rectangles; rotated and free quads do not come here. With the clip's left edge at 0, a
    // corner at x = -10 on a 256 texel texture at scale 2 moves by 10 and its u grows by 10/512,
    // about 0.0195. A negative scale makes uPerPixel negative, so mirrored images move the right
    // way too. A tile wholly beyond one edge collapses onto it and covers no area.
    const float* clip = GraphicsDrawState.clipF;
    for (int i = 0; i < 4; ++i) {
        Corner& c = corners[i];
        float dx = 0, dy = 0;
        if (c.x < clip[0]) dx = clip[0] - c.x;
        else if (c.x > clip[2]) dx = clip[2] - c.x;
        if (c.y < clip[1]) dy = clip[1] - c.y;
        else if (c.y > clip[3]) dy = clip[3] - c.y;
        c.x += dx;
        c.y += dy;
        c.u += dx * uPerPixel;
        c.v += dy * vPerPixel;
        c.bu += dx * S.blendTextureInvWidth;
        c.bv += dy * S.blendTextureInvHeight;
    }
}

// Edges that merely touch do not count: with a clip from 0 to 640, a rectangle starting at 640 is
// outside.
bool Intersects(const RECT& r) {
    const RECT& clip = GraphicsDrawState.clip;
    return r.left < clip.right && r.right > clip.left && r.top < clip.bottom && r.bottom > clip.top;
}
// Touching edges do count here: a rectangle ending exactly at the clip's right edge needs no
// cutting.
bool Inside(const RECT& r) {
    const RECT& clip = GraphicsDrawState.clip;
    return r.left >= clip.left && r.right <= clip.right && r.top >= clip.top && r.bottom <= clip.bottom;
}

// The shared walk of the position and stretched draws.
int DrawScaled(const RECT& bounds, float fx, float fy, float sx, float sy, GraphHandleData* graph,
               GraphHandleData* blend, uint32_t flags) {
    // Leaves before CommonStart, so an image off the clip rectangle neither binds a texture nor
    // prepares the pipeline, and still counts as success.
    if (!Intersects(bounds)) return 0;
    // Tested once for the whole graph: if its bounds are inside, so are its tiles, and none of
    // them needs clipping.
    const bool inside = Inside(bounds);
    CommonStart(graph, flags);
    for (int k = 0; k < graph->pieceCount; ++k) {
        BeginTile(graph, blend, k);
        const GraphDrawPiece& piece = Pieces(graph)[k];
        Corner corners[4];
        for (int i = 0; i < 4; ++i) {
            const GraphDrawVertex& p = piece.vertices[i];
            Corner& c = corners[i];
            // Piece vertices are in pixels of the whole graph, not of the tile, so one origin and
            // one scale place all the tiles and neighbours share their edges.
            c.x = fx + p.x * sx;
            c.y = fy + p.y * sy;
            c.u = p.u;
            c.v = p.v;
            c.bu = c.bv = 0;
            if (blend != nullptr) BlendCoordinates(&c, p.x, p.y, graph, blend, k);
        }
        if (!inside)
            ClipCorners(corners, 1.0f / (float(piece.tile->textureWidth) * sx),
                        1.0f / (float(piece.tile->textureHeight) * sy));
        WriteQuad(corners, QuadOrder);
    }
    return 0;
}

}  // namespace

int DrawGraphD3D11(int x, int y, float fx, float fy, GraphHandleData* graph, GraphHandleData* blend, int transparent,
                   int integer) {
    if (GD3D11.Context == nullptr) return -1;
    if (!Drawable(graph)) return -1;
    // AlphaBits follows the Drawable test because it reads the image.
    const uint32_t flags = (transparent ? D3D11Draw_Transparent : 0) | (integer ? D3D11Draw_Integer : 0) |
                           D3D11Draw_Textured | AlphaBits(graph);
    // The far edges are summed in 64 bits, since x near the top of the int range plus the width
    // would overflow an int. The integer position serves only the clip test; the corners come from
    // fx and fy.
    const RECT bounds = HeldRect(x, y, int64_t{x} + graph->width, int64_t{y} + graph->height);
    return DrawScaled(bounds, fx, fy, 1.0f, 1.0f, graph, blend, flags);
}

int DrawGraphStretchedD3D11(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2,
                            GraphHandleData* graph, GraphHandleData* blend, int transparent, int integer) {
    if (GD3D11.Context == nullptr) return -1;
    // An empty target is refused with -1, before the graph is even looked at.
    if (x1 == x2 || y1 == y2) return -1;
    if (!Drawable(graph)) return -1;
    // The integer flag is dropped in sampling mode 1, unlike in the unscaled draw above.
    const uint32_t flags = (transparent ? D3D11Draw_Transparent : 0) |
                           (integer && GraphicsDrawState.samplingMode != 1 ? D3D11Draw_Integer : 0) |
                           D3D11Draw_Textured | AlphaBits(graph);
    // The bounds are sorted for the clip test, while the scale keeps its sign so that swapped
    // corners mirror the image. From 200 to 100 with a width of 50, sx is -2, and graph pixel 50
    // lands at 200 - 100 = 100.
    const RECT bounds = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    const float sx = (fx2 - fx1) / graph->fWidth, sy = (fy2 - fy1) / graph->fHeight;
    return DrawScaled(bounds, fx1, fy1, sx, sy, graph, blend, flags);
}

int DrawModiTexD3D11(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                     const GraphDrawPiece* piece, int simple) {
    if (GD3D11.Context == nullptr) return -1;
    // Neither prepares the pipeline nor computes the colour, so CommonStart must have run before.
    // The callers in the quad draw see to that.
    D3D11TextureTile* tile = TileOf(*piece);
    BindD3D11Texture(tile->texture, tile->view);
    if (S.textureChanged != 0) G_D3D11_Choose2DShader();
    const GraphDrawVertex* t = piece->vertices;
    // Only corners 0 and 3 are read, so the tile's texture area is taken as an upright rectangle.
    float left = t[0].u, top = t[0].v, right = t[3].u, bottom = t[3].v;
    if (!simple) {
        // Compares opposite edges, with a tolerance of one pixel. A parallelogram maps correctly
        // with two triangles; other shapes would show a bend in the texture along the diagonal, so
        // they go to the grid. For corners (0,0), (100,0), (0,100), (60,100) the upper edge is 100
        // wide and the lower 60, which differ by 40, so the grid is used.
        int parallel = 0;
        if (std::fabs((x2 - x1) - (x4 - x3)) < 1.0f && std::fabs((y2 - y1) - (y4 - y3)) < 1.0f) ++parallel;
        if (std::fabs((x3 - x1) - (x4 - x2)) < 1.0f && std::fabs((y3 - y1) - (y4 - y2)) < 1.0f) ++parallel;
        if (parallel < 2) {
            // Open edges move inwards by a thousandth of a texel per pixel so
            // that the grid never samples beyond the tile.
            const float xRange = t[3].x - t[0].x, yRange = t[3].y - t[0].y;
            const float du = xRange != 0 ? 0.001f * ((right - left) / xRange) : 0.0f;
            const float dv = yRange != 0 ? 0.001f * ((bottom - top) / yRange) : 0.0f;
            // An edge that already lies at 0 or 1 stays put, since it has no neighbouring texels
            // beyond it within the texture.
            if (left >= 1e-6f) left += du;
            if (right <= 0.99999f) right -= du;
            if (top >= 1e-6f) top += dv;
            if (bottom <= 0.99999f) bottom -= dv;
            // One array shared by all calls and overwritten by each, so this path must not run on
            // two threads at once.
            static Vertex2D grid[64];
            const uint32_t colour = S.vertexColor2D;
            // 8 by 8 points make 7 by 7 cells, hence the division by 7: index 0 lies on one edge
            // and index 7 on the other. For each row, a is the point on the left edge from corner
            // 1 to 3 and b the point on the right edge from 2 to 4. The row then runs from a to b,
            // so i = j = 7 lands on corner 4.
            for (int j = 0; j < 8; ++j) {
                const float fj = float(j) / 7.0f;
                const float ax = x1 + (x3 - x1) * fj, ay = y1 + (y3 - y1) * fj;
                const float bx = x2 + (x4 - x2) * fj, by = y2 + (y4 - y2) * fj;
                for (int i = 0; i < 8; ++i) {
                    const float fi = float(i) / 7.0f;
                    grid[j * 8 + i] = Vertex2D{ax + (bx - ax) * fi, ay + (by - ay) * fi, GraphicsDrawState.draw2DDepth, 1.0f, colour,
                                               left + float(i) * (right - left) / 7.0f,
                                               top + float(j) * (bottom - top) / 7.0f};
                }
            }
            return G_D3D11_DrawGridStrip(grid, 8, 8);
        }
    }
    // The texture area shrinks by a sixteenth of a texel on each side, which is about 0.000244 for
    // a width of 256. This keeps samples at the rim from reaching past the tile.
    const float tw = float(piece->tile->textureWidth), th = float(piece->tile->textureHeight);
    left += 0.0625f / tw;
    right -= 0.0625f / tw;
    top += 0.0625f / th;
    bottom -= 0.0625f / th;
    const Corner corners[4] = {{x1, y1, left, top, 0, 0},
                               {x2, y2, right, top, 0, 0},
                               {x3, y3, left, bottom, 0, 0},
                               {x4, y4, right, bottom, 0, 0}};
    // Cross products at corners 1 and 4, positive when the quad runs clockwise on a screen with y
    // downwards. An upright 10 by 10 quad gives 100 for both. Mirrored left to right it gives -100
    // for both, and the backward order then keeps the triangles facing the same way. One positive
    // value is enough for the forward order.
    const float c1 = (y3 - y1) * (x2 - x1) - (y2 - y1) * (x3 - x1);
    const float c2 = (x3 - x4) * (y2 - y4) - (x2 - x4) * (y3 - y4);
    static constexpr int forward[6] = {0, 1, 2, 3, 2, 1};
    static constexpr int backward[6] = {0, 2, 1, 3, 1, 2};
    WriteQuad(corners, c1 > 0 || c2 > 0 ? forward : backward);
    return 0;
}

int DrawGraphQuadD3D11(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                       GraphHandleData* graph, GraphHandleData* blend, int transparent, int unused) {
    if (GD3D11.Context == nullptr) return -1;
    // The affine draw sends calls without a blend graph back here, and this one sends only calls
    // with one there, so the two cannot call each other endlessly.
    if (blend != nullptr)
        return DrawGraphQuadAffineD3D11(x1, y1, x2, y2, x3, y3, x4, y4, graph, blend, transparent, unused);
    if (!Drawable(graph)) return -1;
    const uint32_t flags = (transparent ? D3D11Draw_Transparent : 0) | D3D11Draw_Textured | AlphaBits(graph);
    CommonStart(graph, flags);
    // A single piece covers the whole quad, so its corners need no interpolation, and its result
    // is returned directly.
    if (graph->pieceCount == 1) return DrawModiTexD3D11(x1, y1, x2, y2, x3, y3, x4, y4, &Pieces(graph)[0], 0);
    const float w = graph->fWidth, h = graph->fHeight;
    for (int k = 0; k < graph->pieceCount; ++k) {
        const GraphDrawPiece& piece = Pieces(graph)[k];
        float placed[4][2];
        for (int i = 0; i < 4; ++i) {
            // s and t are the tile corner's position as fractions of the graph. t finds a point on
            // the left and on the right edge, and s goes between them. On a graph 512 wide, a tile
            // corner at 256 has s = 0.5. Corners shared by neighbouring tiles give the same point,
            // so no gap opens.
            const float s = piece.vertices[i].x / w, t = piece.vertices[i].y / h;
            const float lx = x1 + t * (x3 - x1), ly = y1 + t * (y3 - y1);
            const float rx = x2 + t * (x4 - x2), ry = y2 + t * (y4 - y2);
            placed[i][0] = lx + s * (rx - lx);
            placed[i][1] = ly + s * (ry - ly);
        }
        DrawModiTexD3D11(placed[0][0], placed[0][1], placed[1][0], placed[1][1], placed[2][0], placed[2][1],
                         placed[3][0], placed[3][1], &piece, 0);
    }
    return 0;
}

int DrawGraphQuadAffineD3D11(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                             GraphHandleData* graph, GraphHandleData* blend, int transparent, int unused) {
    if (GD3D11.Context == nullptr) return -1;
    // An upright rectangle takes the stretched draw, which also clips on the CPU. This comes
    // before the blend test, so it holds with or without a blend graph. Corners such as 10.2 and
    // 10.8 both truncate to 10, which the stretched draw refuses as empty with -1.
    if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
        // The corners truncated and held in the int range: a float far past
        // it is as far off as the range's end.
        return DrawGraphStretchedD3D11(HeldTrunc(x1), HeldTrunc(y1), HeldTrunc(x4), HeldTrunc(y4), x1, y1, x4, y4,
                                       graph, blend, transparent, 1);
    if (blend == nullptr) return DrawGraphQuadD3D11(x1, y1, x2, y2, x3, y3, x4, y4, graph, nullptr, transparent, unused);
    if (!Drawable(graph)) return -1;
    const uint32_t flags = (transparent ? D3D11Draw_Transparent : 0) | 0x8002 | AlphaBits(graph);
    CommonStart(graph, flags);
    const float w = graph->fWidth, h = graph->fHeight;
    for (int k = 0; k < graph->pieceCount; ++k) {
        BeginTile(graph, blend, k);
        const GraphDrawPiece& piece = Pieces(graph)[k];
        Corner corners[4];
        for (int i = 0; i < 4; ++i) {
            const GraphDrawVertex& p = piece.vertices[i];
            Corner& c = corners[i];
            // The quad is treated as two flat triangles. Flagged corners are measured from corner
            // 1 along the edges to 2 and 3, the others back from corner 4. On the diagonal between
            // corners 2 and 3 both formulas agree: graph point (w, 0) gives x2 either way, so the
            // halves meet without a seam.
            if (piece.cornerFlags[i]) {
                c.x = x1 + p.x / w * (x2 - x1) + p.y / h * (x3 - x1);
                c.y = y1 + p.x / w * (y2 - y1) + p.y / h * (y3 - y1);
            } else {
                c.x = x4 + (p.x - w) / w * (x4 - x3) + (p.y - h) / h * (x4 - x2);
                c.y = y4 + (p.x - w) / w * (y4 - y3) + (p.y - h) / h * (y4 - y2);
            }
            c.u = p.u;
            c.v = p.v;
            BlendCoordinates(&c, p.x, p.y, graph, blend, k);
        }
        // The direction is tested for each tile from its own placed corners, because tiles in
        // different halves of the quad can turn differently.
        const float turn = (corners[1].x - corners[0].x) * (corners[2].y - corners[0].y) -
                           (corners[2].x - corners[0].x) * (corners[1].y - corners[0].y);
        static constexpr int forward[6] = {0, 1, 2, 3, 2, 1};
        static constexpr int backward[6] = {0, 2, 1, 3, 1, 2};
        WriteQuad(corners, turn > 0 ? forward : backward);
    }
    return 0;
}

namespace {

bool InSnapInterval(double angle) {
    // Radians, 4 degrees to either side of 0, 90, 180, 270 and 360 degrees.
    static constexpr double bounds[5][2] = {{-0.06981317007977318, 0.06981317007977318},
                                            {1.5009831567151235, 1.6406094968746698},
                                            {3.07177948351002, 3.2114058236695664},
                                            {4.642575810304916, 4.782202150464463},
                                            {6.213372137099813, 6.3529984772593595}};
    // The angle is not reduced to one turn first: anything below -4 or above 364 degrees counts as
    // inside.
    if (angle < bounds[0][0] || angle > bounds[4][1]) return true;
    for (const auto& b : bounds)
        if (angle > b[0] && angle < b[1]) return true;
    return false;
}

// Lowers all four values by 0.5 when corner 0 lines up with corner 2 or 1 and
// (with the fraction test) lies on a whole pixel.
void Snap(float (*c)[2], int axis, bool fractionTest) {
    // Near 0 or 180 degrees, corner 0 shares its x with corner 2; near a quarter turn it shares it
    // with corner 1. Both are tried, so either position is recognised, and all four corners move
    // together to keep the shape.
    const float v0 = c[0][axis];
    if (std::fabs(v0 - c[2][axis]) >= 0.01f && std::fabs(v0 - c[1][axis]) >= 0.01f) return;
    if (fractionTest) {
        // 5.9995 passes as a whole pixel and 5.5 does not. A value of 6.0 would become 5.5.
        const float fraction = std::fabs(v0 - std::trunc(v0));
        if (!(fraction < 0.001f || fraction > 0.999f)) return;
    }
    for (int i = 0; i < 4; ++i) c[i][axis] -= 0.5f;
}

int DrawRotatedCorners(GraphHandleData* graph, GraphHandleData* blend, uint32_t flags, float cx, float cy, float hw,
                       float hh, float sx, float sy, float sine, float cosine, bool rotate, int exactCase,
                       bool fractional, bool snapping) {
    const int W = graph->width, H = graph->height;
    CommonStart(graph, flags);
    // Filled before the walk with the corners cleared; they are added tile by tile below.
    D3D11LastRotated = {cx, cy, hw, hh, exactCase, snapping ? 1 : 0, graph->pieceCount, {}};
    // Puts graph point (hw, hh) at (cx, cy), scaling first and turning after. With y downwards a
    // positive angle turns clockwise: at 90 degrees a point 10 to the right of the centre goes to
    // 10 below it.
    auto place = [&](float px, float py, float* out) {
        const float dx = (px - hw) * sx, dy = (py - hh) * sy;
        if (rotate) {
            out[0] = cx + dx * cosine - dy * sine;
            out[1] = cy + dy * cosine + dx * sine;
        } else {
            out[0] = cx + dx;
            out[1] = cy + dy;
        }
    };
    for (int k = 0; k < graph->pieceCount; ++k) {
        BeginTile(graph, blend, k);
        const GraphDrawPiece& piece = Pieces(graph)[k];
        float c[4][2];
        if (blend != nullptr) {
            for (int i = 0; i < 4; ++i) place(piece.vertices[i].x, piece.vertices[i].y, c[i]);
        } else if (graph->pieceCount > 1 || !exactCase) {
            for (int i = 0; i < 4; ++i) place(piece.vertices[i].x, piece.vertices[i].y, c[i]);
            // Only one of the two adjustments can apply, because the caller never sets snapping
            // together with fractional; otherwise a corner could be lowered twice.
            if (fractional) Snap(c, 0, true), Snap(c, 1, true);
            if (snapping) {
                if (W % 2 == 1) Snap(c, 0, true);
                if (H % 2 == 1) Snap(c, 1, true);
            }
        } else {
            place(piece.vertices[0].x, piece.vertices[0].y, c[0]);
            place(piece.vertices[1].x, piece.vertices[1].y, c[1]);
            // Corners 3 and 2 are mirrored through the centre instead of being computed, so that
            // opposite corners match closely. With cx = 100 and corner 0 at 84.5, corner 3 is at
            // 115.5. This needs a single piece and a pivot in the middle of the graph.
            c[3][0] = cx - (c[0][0] - cx), c[3][1] = cy - (c[0][1] - cy);
            c[2][0] = cx - (c[1][0] - cx), c[2][1] = cy - (c[1][1] - cy);
            if (snapping) {
                if (W % 2 == 1) Snap(c, 0, false);
                if (H % 2 == 1) {
                    // Y lines up with corner 1 or 2.
                    const float y0 = c[0][1];
                    if (std::fabs(y0 - c[1][1]) < 0.01f || std::fabs(y0 - c[2][1]) < 0.01f)
                        for (auto& p : c) p[1] -= 0.5f;
                }
            }
        }
        // Only the first four tiles are kept, although the stored piece count may be larger.
        if (k < 4) std::memcpy(D3D11LastRotated.corners[k], c, sizeof c);
        Corner corners[4];
        for (int i = 0; i < 4; ++i) {
            corners[i] = Corner{c[i][0], c[i][1], piece.vertices[i].u, piece.vertices[i].v, 0, 0};
            if (blend != nullptr) BlendCoordinates(&corners[i], piece.vertices[i].x, piece.vertices[i].y, graph, blend, k);
        }
        WriteQuad(corners, QuadOrder);
    }
    return 0;
}

}  // namespace

int DrawRotatedGraphD3D11(int x, int y, float fx, float fy, double scale, double angle, GraphHandleData* graph,
                          GraphHandleData* blend, int transparent, int turnX, int turnY, int integer) {
    if (GD3D11.Context == nullptr) return -1;
    // A non-finite scale or angle would put NaN corners on the device.
    if (!std::isfinite(scale) || !std::isfinite(angle)) return -1;
    // Nothing to show at scale zero, which counts as success. It is tested before the graph, so
    // even a null graph returns 0 here.
    if (scale == 0.0) return 0;
    if (!Drawable(graph)) return -1;
    const uint32_t flags = (transparent ? D3D11Draw_Transparent : 0) | D3D11Draw_Textured | AlphaBits(graph);
    float sine = 0.0f, cosine = 1.0f;
    if (angle != 0.0) ComputeSinCos(float(angle), &sine, &cosine);
    // Mirroring is a negative scale, and only the value 1 asks for it.
    const float sx = float(turnX == 1 ? -scale : scale), sy = float(turnY == 1 ? -scale : scale);
    const int W = graph->width, H = graph->height;
    const bool oddW = W % 2 == 1, oddH = H % 2 == 1;
    float cx, cy, hw = float(W) / 2.0f, hh = float(H) / 2.0f;
    bool exact = true, fractional = false;
    // The order of these cases matters. The first uses the float position as it is; the later ones
    // use the integer position. The second takes positions that are not whole and moves the centre
    // by half a pixel, which Snap may take back.
    if (integer == 0 && GraphicsDrawState.samplingMode != 0) {
        cx = fx, cy = fy;
    } else if (std::fabs(fx - float(x)) >= 1e-5f || std::fabs(fy - float(y)) >= 1e-5f) {
        cx = float(x) + 0.5f, cy = float(y) + 0.5f;
        exact = false;
        fractional = true;
    } else if (scale == 1.0 && oddW && oddH) {
        cx = float(x) - 0.5f, cy = float(y) - 0.5f;
    } else if (scale == 1.0 && !oddW && !oddH) {
        cx = float(x), cy = float(y);
        hw = float(W / 2), hh = float(H / 2);
        exact = false;
    } else if (scale == 1.0) {
        cx = float(x), cy = float(y);
        hw = float(W / 2) - (oddW ? 0.5f : 0.0f);
        hh = float(H / 2) - (oddH ? 0.5f : 0.0f);
        exact = false;
    } else {
        cx = float(x), cy = float(y);
    }
    // Snapping needs integer to be exactly 1, a turned image, and at least one odd side.
    const bool snapping = integer == 1 && !fractional && angle != 0.0 && (oddW || oddH) && InSnapInterval(angle);
    // A blend graph also requests the turning formula. At angle 0 it changes nothing, as the sine
    // is 0 and the cosine 1.
    return DrawRotatedCorners(graph, blend, flags, cx, cy, hw, hh, sx, sy, sine, cosine, angle != 0.0 || blend != nullptr,
                              exact ? 1 : 0, fractional, snapping);
}

int DrawRotatedGraphFastD3D11(int, int, float fx, float fy, float scale, float angle, GraphHandleData* graph,
                              GraphHandleData* blend, int transparent, int turnX, int turnY) {
    if (GD3D11.Context == nullptr) return -1;
    if (!std::isfinite(scale) || !std::isfinite(angle)) return -1;
    if (scale == 0.0f) return 0;
    if (!Drawable(graph)) return -1;
    const uint32_t flags = (transparent ? D3D11Draw_Transparent : 0) | D3D11Draw_Textured | AlphaBits(graph);
    // The fast form turns by the sine table's steps, as the other back end's
    // fast form does, so that both put the corners in the same places.
    float sine = 0.0f, cosine = 1.0f;
    if (angle != 0.0f) LookupSinCos(angle, &sine, &cosine);
    const float sx = turnX == 1 ? -scale : scale, sy = turnY == 1 ? -scale : scale;
    CommonStart(graph, flags);
    // The pivot is always the middle of the graph at (fx, fy); the integer position is ignored and
    // no half-pixel adjustment is made.
    const float hw = graph->fWidth / 2.0f, hh = graph->fHeight / 2.0f;
    for (int k = 0; k < graph->pieceCount; ++k) {
        BeginTile(graph, blend, k);
        const GraphDrawPiece& piece = Pieces(graph)[k];
        Corner corners[4];
        for (int i = 0; i < 4; ++i) {
            const GraphDrawVertex& p = piece.vertices[i];
            const float dx = (p.x - hw) * sx, dy = (p.y - hh) * sy;
            Corner& c = corners[i];
            c.x = angle != 0.0f ? fx + dx * cosine - dy * sine : fx + dx;
            c.y = angle != 0.0f ? fy + dy * cosine + dx * sine : fy + dy;
            c.u = p.u;
            c.v = p.v;
            c.bu = c.bv = 0;
            if (blend != nullptr) BlendCoordinates(&c, p.x, p.y, graph, blend, k);
        }
        WriteQuad(corners, QuadOrder);
    }
    return 0;
}

// ---- Dispatcher entries.
int DrawGraphD3D11Dispatch(int x, int y, float fx, float fy, GraphHandleData* graph, GraphHandleData* blend,
                           int transparent, int flags) {
    // The last argument becomes the integer switch, where any nonzero value counts as set.
    return DrawGraphD3D11(x, y, fx, fy, graph, blend, transparent, flags);
}
int DrawGraphStretchedD3D11Dispatch(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2,
                                    GraphHandleData* graph, GraphHandleData* blend, int transparent, int flags) {
    return DrawGraphStretchedD3D11(x1, y1, x2, y2, fx1, fy1, fx2, fy2, graph, blend, transparent, flags);
}
int DrawRotatedGraphD3D11Dispatch(int x, int y, float fx, float fy, double scale, double angle,
                                  GraphHandleData* graph, GraphHandleData* blend, int transparent, int turnX,
                                  int turnY, int flag) {
    // Unlike in the plain draw, the value matters here: 0 permits the float position, and only 1
    // permits snapping.
    return DrawRotatedGraphD3D11(x, y, fx, fy, scale, angle, graph, blend, transparent, turnX, turnY, flag);
}
int DrawRotatedGraphFastD3D11Dispatch(int x, int y, float fx, float fy, float scale, float angle,
                                      GraphHandleData* graph, GraphHandleData* blend, int transparent, int turnX,
                                      int turnY, int) {
    // The last argument has no counterpart in the fast draw and is dropped.
    return DrawRotatedGraphFastD3D11(x, y, fx, fy, scale, angle, graph, blend, transparent, turnX, turnY);
}
int DrawGraphQuadD3D11Dispatch(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                               GraphHandleData* graph, GraphHandleData* blend, int transparent, int flag) {
    return DrawGraphQuadD3D11(x1, y1, x2, y2, x3, y3, x4, y4, graph, blend, transparent, flag);
}

}  // namespace VoDov
