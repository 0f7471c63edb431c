/*
 * Each image draw checks the device and the graph, begins the scene, binds the first tile's
 * texture, runs the draw preparation and only then reads the batch's texture kind. Kind 1 carries
 * the graph's texture; kind 2 adds a blend texture and needs a blend graph. The draw then walks
 * the graph's tiles, works out four corners for each and hands them to WriteQuad, or fills the
 * shared 8 x 8 grid for a distorted quadrangle. D3D9Draw and D3D9VertexBatch are shared by all of
 * this, so textures change only between quads, through setters that flush what is queued. Refused
 * input returns -1.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D9Draw.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Target.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace VoDov {

using namespace Platform;

D3D9GridVertex D3D9QuadGrid[64] = {};

namespace {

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
// WriteQuad lays these structs over the raw memory it reserves, so their size is the distance from
// one vertex to the next: 7 and 10 members of four bytes. Padding or a new field would shift each
// vertex after the first.
static_assert(sizeof(TexVertex) == 28 && sizeof(BlendVertex) == 40);

// A corner of a quad: position, graph texture and blend texture coordinates.
struct Corner {
    float x, y, u, v, bu, bv;
};

// Corners are numbered top-left 0, top-right 1, bottom-left 2, bottom-right 3. Both orders split
// the quad along the diagonal 1-2 and start their triangles at corners 0 and 3. Mirrored swaps the
// other two corners of each triangle, which reverses the winding, so a quad that is turned over on
// the screen still faces the same way.
constexpr int Forward[6] = {0, 1, 2, 3, 2, 1};
constexpr int Mirrored[6] = {0, 2, 1, 3, 1, 2};

bool NoDevice() { return D3D9.Device == nullptr; }

// A cube graph has no plain texture to put on a quad: the 2-D draws refuse it.
bool Drawable(const GraphHandleData* graph) {
    // Open reads pieces[0] without a check of its own, so a graph with no tiles has to be refused
    // here.
    return graph != nullptr && graph->image != nullptr && graph->image->format.hardwareTexture != 0 &&
           graph->image->format.cubeMap == 0 && graph->pieceCount > 0;
}

IDirect3DTexture9* TextureOf(const GraphDrawPiece& piece) { return D3D9PlainTextureOf(piece.tile); }

// The transparency switch of the image draws as its preparation flag: any
// value but 0 is on. Its other bits are no request of the caller's; taken
// as flags they would switch on preparation steps the draw does not feed
// (shading between colours it never wrote, lighting, fog, 3-D depth).
uint32_t Transparency(int transparent) { return transparent != 0 ? D3D9PREP_TRANSPARENT : 0u; }

uint32_t ImageFlags(const GraphHandleData* graph) {
    uint32_t flags = 0;
    if (graph->image->format.alphaChannel) flags |= D3D9PREP_IMAGE_ALPHA;
    if (graph->image->format.colourKeyAlpha) flags |= D3D9PREP_IMAGE_KEY;
    return flags;
}

// The scene, the first tile's texture, the preparation.
void Open(GraphHandleData* graph, uint32_t flags) {
    G_D3D9_BeginSceneIfNeeded();
    // The setter raises PrepareNeeded when the texture changes, so it has to come before the
    // preparation, which then takes the new texture into account.
    IDirect3DTexture9* first = TextureOf(graph->pieces[0]);
    if (first != D3D9Draw.Texture) G_D3D9_SetDrawTexture(first);
    G_D3D9_PrepareDrawIfNeeded(flags);
}

// A graph's pieces: those past the four inline ones follow the entry.
const GraphDrawPiece* PiecesOf(const GraphHandleData* graph) { return &graph->pieces[0]; }

// The next tile's texture between the tiles of one graph.
void NextTile(const GraphDrawPiece& piece) {
    // The setter flushes the quads queued with the former tile's texture before it stores the new
    // one. Callers therefore write the current tile's quad first and call this afterwards. The
    // preparation made by Open is not repeated; only the textures are applied again.
    G_D3D9_SetDrawTexture(TextureOf(piece));
    G_D3D9_ApplyDrawTextures(nullptr, 0, 1, 1);
}

// The blend graph's tile that lies under tile k of the graph.
const GraphDrawPiece& BlendPiece(const GraphHandleData* graph, const GraphHandleData* blend, int k) {
    // Equal tile counts pair the tiles one to one; otherwise the first blend tile serves for every
    // tile of the graph. Four graph tiles over a single blend tile use that tile four times. Only
    // the counts are compared, not the tile positions.
    return blend->pieceCount == graph->pieceCount ? PiecesOf(blend)[k] : blend->pieces[0];
}

// Tile k's texture and the blend texture under it (batch texture kind 2).
void BlendTile(const GraphHandleData* graph, const GraphHandleData* blend, int k) {
    G_D3D9_SetDrawTexture(TextureOf(PiecesOf(graph)[k]));
    const GraphDrawPiece& b = BlendPiece(graph, blend, k);
    // Storing a new blend texture also renews the reciprocal sizes that BlendAt reads, so this has
    // to run before the blend coordinates of tile k are worked out. The fallback size of 1 covers
    // a piece that has no tile.
    G_D3D9_SetDrawBlendTexture(TextureOf(b), b.tile != nullptr ? b.tile->textureWidth : 1,
                               b.tile != nullptr ? b.tile->textureHeight : 1);
    if (D3D9Draw.TextureDirty != 0) G_D3D9_ApplyDrawTextures(nullptr, 0, 1, 1);
}

// Blend coordinates of a corner at graph pixel (gx, gy) over blend tile b.
void BlendAt(Corner* c, float gx, float gy, const GraphDrawPiece& b) {
    // The distance from the blend tile's upper left corner, as a fraction of its texture. For gx =
    // 300, a blend tile starting at 256 and a texture 128 wide this gives 44 / 128 = 0.34375.
    c->bu = (gx - b.vertices[0].x) * D3D9Draw.BlendTextureInvWidth;
    c->bv = (gy - b.vertices[0].y) * D3D9Draw.BlendTextureInvHeight;
}

// Six vertices of a quad into the batch in the order given. The colour goes
// to the first vertex of each triangle (flat shading), or to all six.
void WriteQuad(const Corner* c, const int order[6], bool allColour, bool writeRhw = false) {
    const uint32_t colour = D3D9DrawColor;
    const float z = GraphicsDrawState.draw2DDepth;
    // The texture kind decides the vertex layout, so the reserved memory has to be written as
    // 40-byte vertices for kind 2 and as 28-byte vertices otherwise.
    if (D3D9VertexBatch.TextureKind == 2) {
        auto* v = reinterpret_cast<BlendVertex*>(G_D3D9_ReserveVertices(6, D3DPT_TRIANGLELIST));
        for (int i = 0; i < 6; ++i) {
            const Corner& k = c[order[i]];
            v[i].x = k.x, v[i].y = k.y, v[i].z = z;
            v[i].bu = k.bu, v[i].bv = k.bv, v[i].u = k.u, v[i].v = k.v;
            if (allColour || i == 0 || i == 3) v[i].colour = colour;
            if (writeRhw) v[i].rhw = 1.0f;
        }
        return;
    }
    auto* v = reinterpret_cast<TexVertex*>(G_D3D9_ReserveVertices(6, D3DPT_TRIANGLELIST));
    for (int i = 0; i < 6; ++i) {
        const Corner& k = c[order[i]];
        v[i].x = k.x, v[i].y = k.y, v[i].z = z, v[i].u = k.u, v[i].v = k.v;
        if (allColour || i == 0 || i == 3) v[i].colour = colour;
    }
}

// Float to int toward zero; NaN and values beyond the range give the lowest
// integer, as the processor's conversion does.
int TruncToInt(float value) {
    // The test is written as a negation so that NaN, for which both comparisons are false, takes
    // this return too. The lower bound rounds to -2147483648 as a float; that value also returns
    // here, and INT_MIN is its exact result.
    if (!(value > -2147483649.0f && value < 2147483648.0f)) return INT_MIN;
    return int(value);
}

// The position and stretched draws' shared walk over the tiles.
int DrawPlaced(const RECT& bounds, float ox, float oy, float sx, float sy, const float clip[4],
               GraphHandleData* graph, GraphHandleData* blend, uint32_t flags) {
    Open(graph, flags);
    const int n = graph->pieceCount;
    const int kind = D3D9VertexBatch.TextureKind;
    // Kind 2 samples two textures, so it fails without a blend graph. A kind other than 1 and 2
    // has no vertex layout here: nothing is drawn, and that does not count as an error.
    if (kind == 2 && blend == nullptr) return -1;
    if (kind != 1 && kind != 2) return 0;
    const RECT& area = GraphicsDrawState.clip;
    // Right and bottom edges are exclusive: bounds.right equal to area.left covers no pixel. The
    // test comes after Open, so even a draw that is entirely clipped away has begun the scene and
    // set its texture.
    if (bounds.right <= area.left || bounds.bottom <= area.top || bounds.top >= area.bottom ||
        bounds.left >= area.right)
        return 0;
    const bool inside = bounds.left >= area.left && bounds.top >= area.top && bounds.right <= area.right &&
                        bounds.bottom <= area.bottom;
    for (int t = 0; t < n; ++t) {
        const GraphDrawPiece& p = PiecesOf(graph)[t];
        // Done at the head of every round, the first included, because Open binds only the graph's
        // own texture. Kind 1 instead changes its texture at the end of a round.
        if (kind == 2) BlendTile(graph, blend, t);
        const GraphDrawVertex* q = p.vertices;
        // Tile vertices are in graph pixels: a tile starting at 256 with sx = 2 and ox = 99.5 has
        // its left edge at 611.5. A negative scale puts left to the right of right, which mirrors
        // the image.
        const float left = q[0].x * sx + ox, right = q[1].x * sx + ox, top = q[0].y * sy + oy,
                    bottom = q[2].y * sy + oy;
        Corner c[4] = {{left, top, q[0].u, q[0].v, 0, 0},
                       {right, top, q[1].u, q[0].v, 0, 0},
                       {left, bottom, q[0].u, q[2].v, 0, 0},
                       {right, bottom, q[1].u, q[2].v, 0, 0}};
        if (kind == 2) {
            const GraphDrawPiece& b = BlendPiece(graph, blend, t);
            BlendAt(&c[0], q[0].x, q[0].y, b);
            BlendAt(&c[1], q[1].x, q[0].y, b);
            BlendAt(&c[2], q[0].x, q[2].y, b);
            BlendAt(&c[3], q[1].x, q[2].y, b);
        }
        if (!inside) {
            // Texture coordinate per screen pixel, so that a corner moved to the clip edge keeps
            // the texel that belongs there. With a texture 256 wide and sx = 2 the step is 1/512,
            // and a corner 10 pixels outside moves u by 10/512. A negative scale makes the step
            // negative, which keeps mirrored images right.
            const float stepU = 1.0f / (float(p.tile->textureWidth) * sx);
            const float stepV = 1.0f / (float(p.tile->textureHeight) * sy);
            const float bw = D3D9Draw.BlendTextureInvWidth, bh = D3D9Draw.BlendTextureInvHeight;
            for (Corner& k : c) {
                // Each corner is clipped on its own. A tile that lies wholly beyond one edge gets
                // both of its sides moved onto that edge and so becomes an empty quad.
                if (k.x < clip[0]) {
                    k.u += (clip[0] - k.x) * stepU, k.bu += (clip[0] - k.x) * bw, k.x = clip[0];
                } else if (k.x > clip[2]) {
                    k.u -= (k.x - clip[2]) * stepU, k.bu -= (k.x - clip[2]) * bw, k.x = clip[2];
                }
                if (k.y < clip[1]) {
                    k.v += (clip[1] - k.y) * stepV, k.bv += (clip[1] - k.y) * bh, k.y = clip[1];
                } else if (k.y > clip[3]) {
                    k.v -= (k.y - clip[3]) * stepV, k.bv -= (k.y - clip[3]) * bh, k.y = clip[3];
                }
            }
        }
        WriteQuad(c, Forward, false);
        if (kind == 1 && t + 1 < n) NextTile(PiecesOf(graph)[t + 1]);
    }
    return 0;
}

// The rotated draws' tiles: each corner placed about the centre, or (one
// tile, simple form) the two upper corners placed and the lower ones their
// mirror images through the centre.
struct Rotation {
    // cx, cy is the centre on the screen and hw, hh the same point in graph pixels. A negative sx
    // or sy mirrors the image about that centre.
    float cx, cy, hw, hh, sx, sy, sine, cosine;
    bool rotate;
    void Place(float px, float py, float* x, float* y) const {
        // The result is relative to the centre. With hw = 32, hh = 16 and a scale of 2, graph
        // corner (0, 0) becomes (-64, -32); a quarter turn (sine 1, cosine 0) makes that (32,
        // -64). As y runs downwards, positive angles turn clockwise.
        const float dx = (px - hw) * sx, dy = (py - hh) * sy;
        *x = rotate ? dx * cosine - dy * sine : dx;
        *y = rotate ? dx * sine + dy * cosine : dy;
    }
};

int DrawRotatedTiles(GraphHandleData* graph, GraphHandleData* blend, uint32_t flags, const Rotation& r,
                     bool simple) {
    G_D3D9_BeginSceneIfNeeded();
    IDirect3DTexture9* first = TextureOf(graph->pieces[0]);
    if (first != D3D9Draw.Texture) G_D3D9_SetDrawTexture(first);
    G_D3D9_PrepareDrawIfNeeded(flags);
    const int kind = D3D9VertexBatch.TextureKind;
    if (kind == 2 && blend == nullptr) return -1;
    if (kind != 1 && kind != 2) return 0;
    const int n = graph->pieceCount;
    for (int t = 0; t < n; ++t) {
        const GraphDrawPiece& p = PiecesOf(graph)[t];
        if (kind == 2) BlendTile(graph, blend, t);
        const GraphDrawVertex* q = p.vertices;
        Corner c[4];
        const float uL = q[0].u, vT = q[0].v, uR = q[1].u, vB = q[2].v;
        // The lower left corner lies opposite the upper right one, and the lower right opposite
        // the upper left, so negating the two placed offsets gives the rest. That holds only when
        // one tile spans the whole graph and hw, hh is its exact middle; other cases place all
        // four corners.
        if (n == 1 && simple) {
            float ax, ay, bx, by;
            r.Place(q[0].x, q[0].y, &ax, &ay);
            r.Place(q[1].x, q[1].y, &bx, &by);
            c[0] = {r.cx + ax, r.cy + ay, uL, vT, 0, 0};
            c[1] = {r.cx + bx, r.cy + by, uR, vT, 0, 0};
            c[2] = {r.cx - bx, r.cy - by, uL, vB, 0, 0};
            c[3] = {r.cx - ax, r.cy - ay, uR, vB, 0, 0};
        } else {
            const float us[4] = {uL, uR, uL, uR}, vs[4] = {vT, vT, vB, vB};
            for (int i = 0; i < 4; ++i) {
                float x, y;
                r.Place(q[i].x, q[i].y, &x, &y);
                c[i] = {r.cx + x, r.cy + y, us[i], vs[i], 0, 0};
            }
        }
        if (kind == 2) {
            const GraphDrawPiece& b = BlendPiece(graph, blend, t);
            // The corner x of the vertex's side, the corner y of its row.
            BlendAt(&c[0], q[0].x, q[0].y, b);
            BlendAt(&c[1], q[1].x, q[0].y, b);
            BlendAt(&c[2], q[0].x, q[2].y, b);
            BlendAt(&c[3], q[1].x, q[2].y, b);
        }
        WriteQuad(c, Forward, false);
        if (kind == 1 && t + 1 < n) NextTile(PiecesOf(graph)[t + 1]);
    }
    return 0;
}

}  // namespace

// ---- At a position and stretched.

int G_D3D9_DrawGraph(int x, int y, float fx, float fy, GraphHandleData* graph, GraphHandleData* blend,
                     int transparent, int alphaTest) {
    if (NoDevice()) return -1;
    if (!Drawable(graph)) return -1;
    fx -= 0.5f;
    fy -= 0.5f;
    const uint32_t flags = D3D9PREP_TEXTURED | Transparency(transparent) | uint32_t(alphaTest != 0 ? 2 : 0) |
                           ImageFlags(graph);
    // The sums are made in 64 bits, so a position near INT_MAX causes no signed overflow. These
    // bounds only steer culling and the choice to clip; the corners come from fx and fy.
    const RECT bounds = {x, y, int(int64_t(x) + graph->width), int(int64_t(y) + graph->height)};
    return DrawPlaced(bounds, fx, fy, 1.0f, 1.0f, GraphicsDrawState.clipF, graph, blend, flags);
}

int G_D3D9_DrawGraphStretched(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2,
                              GraphHandleData* graph, GraphHandleData* blend, int transparent, int alphaTest) {
    if (NoDevice()) return -1;
    // An empty destination has nothing to show, and its scale of 0 would make DrawPlaced divide by
    // zero for its clip steps.
    if (x1 == x2 || y1 == y2) return -1;
    if (!Drawable(graph)) return -1;
    const uint32_t flags = D3D9PREP_TEXTURED | Transparency(transparent) |
                           uint32_t(alphaTest != 0 && GraphicsDrawState.samplingMode != 1 ? 2 : 0) | ImageFlags(graph);
    // The scales keep their sign while the bounds below are sorted. For x from 200 to 100 and a
    // graph 50 wide, sx is -2: graph x 0 lands at 200 and 50 at 100, a mirrored image within the
    // bounds 100 to 200.
    const float sx = (fx2 - fx1) / graph->fWidth, sy = (fy2 - fy1) / graph->fHeight;
    const RECT bounds = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    const float* area = GraphicsDrawState.clipF;
    // The clip edges move by the same half pixel as the corners, so both are compared in one
    // coordinate system.
    const float clip[4] = {area[0] - 0.5f, area[1] - 0.5f, area[2] - 0.5f, area[3] - 0.5f};
    return DrawPlaced(bounds, fx1 - 0.5f, fy1 - 0.5f, sx, sy, clip, graph, blend, flags);
}

// ---- Free quadrangles.

void G_D3D9_DrawTileQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                         const GraphDrawPiece* tile, int forceTwoTriangles) {
    // This neither begins the scene nor prepares the draw; the caller must have done both, as
    // G_D3D9_DrawGraphQuad does through Open.
    G_D3D9_SetDrawTexture(TextureOf(*tile));
    G_D3D9_ApplyDrawTextures(nullptr, 0, 1, 1);
    const GraphDrawVertex* q = tile->vertices;
    // Opposite edges may differ by less than one pixel in x and in y. Two triangles then map the
    // image evenly; on a more distorted shape their mappings would meet in a visible crease along
    // the diagonal, so such a shape goes to the grid. Top edge 100 and bottom edge 100.5 pixels
    // wide pass; 100 and 120 do not.
    const bool parallelogram = forceTwoTriangles != 0 ||
                               (std::fabs((x2 - x1) - (x4 - x3)) < 1.0f && std::fabs((y2 - y1) - (y4 - y3)) < 1.0f &&
                                std::fabs((x3 - x1) - (x4 - x2)) < 1.0f && std::fabs((y3 - y1) - (y4 - y2)) < 1.0f);
    const uint32_t colour = D3D9DrawColor;
    const float z = GraphicsDrawState.draw2DDepth;
    if (parallelogram) {
        const float tw = float(tile->tile->textureWidth), th = float(tile->tile->textureHeight);
        // The inset of a sixteenth of a texel on each side keeps sampling away from the texels
        // next to the tile.
        const float uL = q[0].u + 0.0625f / tw, uR = q[1].u - 0.0625f / tw, vT = q[0].v + 0.0625f / th,
                    vB = q[2].v - 0.0625f / th;
        const Corner c[4] = {
            {x1, y1, uL, vT, 0, 0}, {x2, y2, uR, vT, 0, 0}, {x3, y3, uL, vB, 0, 0}, {x4, y4, uR, vB, 0, 0}};
        // The turning direction at corner 1 and at corner 4. Both are positive for an upright
        // quad; a left-right flip with x1 = 10, x2 = 0, x3 = 10 and y3 = 10 gives c1 = -100. Only
        // when neither is positive is the order reversed.
        const float c1 = (y3 - y1) * (x2 - x1) - (y2 - y1) * (x3 - x1);
        const float c2 = (x3 - x4) * (y2 - y4) - (x2 - x4) * (y3 - y4);
        WriteQuad(c, c1 <= 0 && c2 <= 0 ? Mirrored : Forward, false);
        return;
    }
    // Inset by a thousandth of the texel-per-pixel step where the tile does
    // not reach the texture's border, so that the grid samples no neighbour.
    const float stepU = (q[3].u - q[0].u) / (q[3].x - q[0].x), stepV = (q[3].v - q[0].v) / (q[3].y - q[0].y);
    const float uL = q[0].u < 0.000001f ? q[0].u : q[0].u + 0.001f * stepU;
    const float uR = q[3].u > 0.99999f ? q[3].u : q[3].u - 0.001f * stepU;
    const float vT = q[0].v < 0.000001f ? q[0].v : q[0].v + 0.001f * stepV;
    const float vB = q[3].v > 0.99999f ? q[3].v : q[3].v - 0.001f * stepV;
    float lx = x1, ly = y1, rx = x2, ry = y2;
    // Eight points span seven cells, hence the division by 7: a left edge from y = 0 to 70 gets
    // its rows at 0, 10 and so on to 70. Each row then runs in seven equal steps from the left
    // edge to the right edge, with the texture coordinates in step.
    const float dlx = (x3 - x1) / 7.0f, dly = (y3 - y1) / 7.0f, drx = (x4 - x2) / 7.0f, dry = (y4 - y2) / 7.0f;
    const float du = (uR - uL) / 7.0f, dv = (vB - vT) / 7.0f;
    float v = vT;
    for (int row = 0; row < 8; ++row) {
        const float sx = (rx - lx) / 7.0f, sy = (ry - ly) / 7.0f;
        float x = lx, y = ly, u = uL;
        for (int col = 0; col < 8; ++col) {
            D3D9QuadGrid[row * 8 + col] = D3D9GridVertex{x, y, z, 1.0f, colour, u, v};
            x += sx, y += sy, u += du;
        }
        lx += dlx, ly += dly, rx += drx, ry += dry, v += dv;
    }
    G_D3D9_DrawVertexGrid(D3D9QuadGrid, 8, 8);
}

int G_D3D9_DrawGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                         GraphHandleData* graph, GraphHandleData* blend, int transparent, int extra) {
    if (NoDevice()) return -1;
    // The blended draw takes whole pixels, so fractions are dropped towards zero: 10.9 becomes 10
    // and -10.9 becomes -10. A blend image set in the draw state leads there even when blend is
    // null.
    if (blend != nullptr || GraphicsDrawState.blendImage > 0)
        return G_D3D9_DrawGraphQuadBlended(TruncToInt(x1), TruncToInt(y1), TruncToInt(x2), TruncToInt(y2),
                                           TruncToInt(x3), TruncToInt(y3), TruncToInt(x4), TruncToInt(y4), graph,
                                           blend, transparent, extra);
    if (!Drawable(graph)) return -1;
    Open(graph, D3D9PREP_TEXTURED | Transparency(transparent) | ImageFlags(graph));
    // The quads carry one texture's coordinates: with a blend texture still
    // pending and no blend graph there is nothing they could be drawn with.
    if (D3D9VertexBatch.TextureKind == 2) return -1;
    if (D3D9VertexBatch.TextureKind != 1) return 0;
    if (graph->pieceCount == 1) {
        G_D3D9_DrawTileQuad(x1, y1, x2, y2, x3, y3, x4, y4, &graph->pieces[0], 0);
        return 0;
    }
    const double iw = 1.0 / double(graph->fWidth), ih = 1.0 / double(graph->fHeight);
    for (int t = 0; t < graph->pieceCount; ++t) {
        const GraphDrawPiece& p = PiecesOf(graph)[t];
        float placed[4][2];
        for (int i = 0; i < 4; ++i) {
            // The tile corner as fractions of the graph, then a bilinear placement: a point at
            // that height on the left and the right edge, and a point between those two. Tiles
            // that share a border put its ends through the same sums, so they meet without a gap.
            // At graph x 256 of 512, s is 0.5, halfway between the edges.
            const double s = double(p.vertices[i].x) * iw, u = double(p.vertices[i].y) * ih;
            const double lx = x1 + u * (double(x3) - x1), ly = y1 + u * (double(y3) - y1);
            const double rx = x2 + u * (double(x4) - x2), ry = y2 + u * (double(y4) - y2);
            placed[i][0] = float(lx + s * (rx - lx));
            placed[i][1] = float(ly + s * (ry - ly));
        }
        G_D3D9_DrawTileQuad(placed[0][0], placed[0][1], placed[1][0], placed[1][1], placed[2][0], placed[2][1],
                            placed[3][0], placed[3][1], &p, 0);
    }
    return 0;
}

int G_D3D9_DrawGraphQuadBlended(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                GraphHandleData* graph, GraphHandleData* blend, int transparent, int) {
    // An upright rectangle needs no free corners. Its device, size and graph checks are then those
    // of the stretched draw, which also clips it.
    if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
        return G_D3D9_DrawGraphStretched(x1, y1, x4, y4, float(x1), float(y1), float(x4), float(y4), graph, blend,
                                         transparent, 1);
    if (NoDevice()) return -1;
    // Whatever earlier draws queued goes out before this draw changes the settings.
    FlushPendingVertices(0);
    FlushPendingModelIfAny();
    if (!Drawable(graph)) return -1;
    Open(graph, D3D9PREP_TEXTURED | D3D9PREP_KEEP_ALPHA_TEST | Transparency(transparent) | ImageFlags(graph));
    const int kind = D3D9VertexBatch.TextureKind;
    if (kind == 2 && blend == nullptr) return -1;
    if (kind != 1 && kind != 2) return 0;
    const float W = graph->fWidth, H = graph->fHeight;
    const float X1 = float(x1), Y1 = float(y1), X2 = float(x2), Y2 = float(y2), X3 = float(x3), Y3 = float(y3),
                X4 = float(x4), Y4 = float(y4);
    for (int t = 0; t < graph->pieceCount; ++t) {
        const GraphDrawPiece& p = PiecesOf(graph)[t];
        if (kind == 2) BlendTile(graph, blend, t);
        Corner c[4];
        for (int i = 0; i < 4; ++i) {
            const float gx = p.vertices[i].x, gy = p.vertices[i].y;
            // The flag selects which half of the quadrangle places the corner: from corner 1 along
            // the edges to 2 and 3, or from corner 4 along those to 3 and 2. On the diagonal
            // between corners 2 and 3 both formulas agree, so the halves join: gx = W, gy = 0
            // gives X2 - 0.5 either way.
            if (p.cornerFlags[i] != 0) {
                c[i].x = (X1 - 0.5f) + gx * (X2 - X1) / W + gy * (X3 - X1) / H;
                c[i].y = (Y1 - 0.5f) + gx * (Y2 - Y1) / W + gy * (Y3 - Y1) / H;
            } else {
                c[i].x = (X4 - 0.5f) + (gx - W) * (-(X3 - X4) / W) + (gy - H) * (-(X2 - X4) / H);
                c[i].y = (Y4 - 0.5f) + (gx - W) * (-(Y3 - Y4) / W) + (gy - H) * (-(Y2 - Y4) / H);
            }
            c[i].u = p.vertices[i].u;
            c[i].v = p.vertices[i].v;
            c[i].bu = c[i].bv = 0;
            if (kind == 2) BlendAt(&c[i], gx, gy, BlendPiece(graph, blend, t));
        }
        // Positive when the placed tile is upright on the screen. A flipped or collapsed tile
        // takes the reversed order.
        const float turn = (c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[2].x - c[0].x) * (c[1].y - c[0].y);
        WriteQuad(c, turn <= 0 ? Mirrored : Forward, true);
        if (kind == 1 && t + 1 < graph->pieceCount) NextTile(PiecesOf(graph)[t + 1]);
    }
    return 0;
}

// ---- Rotated.

int G_D3D9_DrawRotaGraph(int ix, int iy, float fx, float fy, double scale, double angle, GraphHandleData* graph,
                         GraphHandleData* blend, int flags, int turnX, int turnY, int) {
    if (NoDevice() || scale == 0.0) return -1;
    // A non-finite scale or angle would put NaN corners on the device; so
    // would one that is finite only as a double (the corners are floats).
    if (!std::isfinite(float(scale)) || !std::isfinite(float(angle))) return -1;
    if (!Drawable(graph)) return -1;
    Rotation r{};
    r.rotate = angle != 0.0;
    r.sine = 0.0f, r.cosine = 1.0f;
    if (r.rotate) ComputeSinCos(float(angle), &r.sine, &r.cosine);
    // Only the value 1 mirrors; the image is flipped by a negative scale, about the same centre.
    r.sx = float(turnX == 1 ? -scale : scale);
    r.sy = float(turnY == 1 ? -scale : scale);
    const int W = graph->width, H = graph->height;
    const bool oddW = W % 2 != 0, oddH = H % 2 != 0;
    bool simple = true;
    r.hw = float(W) * 0.5f, r.hh = float(H) * 0.5f;
    // The cases below choose the centre so that an unscaled, unrotated image has its edges midway
    // between pixel centres. With a sampling mode other than 0 the fractional position is kept
    // instead.
    if (GraphicsDrawState.samplingMode != 0) {
        r.cx = fx - 0.5f, r.cy = fy - 0.5f;
        r.hw = graph->fWidth * 0.5f, r.hh = graph->fHeight * 0.5f;
    } else if (std::fabs(fx - float(ix)) <= 1e-5f && std::fabs(fy - float(iy)) <= 1e-5f) {
        if (scale != 1.0) {
            r.cx = float(ix) - 0.5f, r.cy = float(iy) - 0.5f;
        } else if (oddW && oddH) {
            // W = 5 at ix = 10 runs from 7.5 to 12.5 and covers pixels 8 to 12, with pixel 10 in
            // the middle.
            r.cx = float(ix), r.cy = float(iy);
        } else if (!oddW && !oddH) {
            // W = 4 at ix = 10 runs from 7.5 to 11.5 and covers pixels 8 to 11.
            r.cx = float(ix) - 0.5f, r.cy = float(iy) - 0.5f;
            r.hw = float(W / 2), r.hh = float(H / 2);
            simple = false;
        } else {
            r.cx = float(ix), r.cy = float(iy);
            // The even side loses half a pixel so that it too ends between pixel centres: W = 4 at
            // ix = 10 runs from 8.5 to 12.5. The centre is then no longer the middle of the image,
            // so the lower corners cannot be mirrored from the upper ones and simple is cleared.
            if (!oddW) r.hw -= 0.5f;
            if (!oddH) r.hh -= 0.5f;
            simple = false;
        }
    } else {
        // A fractional position falls back to the whole pixel; fx and fy no longer count.
        r.cx = float(ix), r.cy = float(iy);
        simple = false;
    }
    const uint32_t prepare = uint32_t(flags) | D3D9PREP_TEXTURED | ImageFlags(graph);
    return DrawRotatedTiles(graph, blend, prepare, r, simple);
}

int G_D3D9_DrawRotaGraphFast(int, int, float fx, float fy, float scale, float angle, GraphHandleData* graph,
                             GraphHandleData* blend, int flags, int turnX, int turnY) {
    if (NoDevice() || scale == 0.0f) return -1;
    if (!std::isfinite(scale) || !std::isfinite(angle)) return -1;
    if (!Drawable(graph)) return -1;
    Rotation r{};
    r.rotate = angle != 0.0f;
    r.sine = 0.0f, r.cosine = 1.0f;
    // Sine and cosine come from LookupSinCos here, not ComputeSinCos, and the centre always keeps
    // its fraction whatever the sampling mode, so results can differ slightly from
    // G_D3D9_DrawRotaGraph.
    if (r.rotate) LookupSinCos(angle, &r.sine, &r.cosine);
    r.sx = turnX == 1 ? -scale : scale;
    r.sy = turnY == 1 ? -scale : scale;
    r.cx = fx - 0.5f, r.cy = fy - 0.5f;
    r.hw = graph->fWidth * 0.5f, r.hh = graph->fHeight * 0.5f;
    const uint32_t prepare = uint32_t(flags) | D3D9PREP_TEXTURED | ImageFlags(graph);
    return DrawRotatedTiles(graph, blend, prepare, r, true);
}

// ---- A list of quadrangles.

int G_D3D9_DrawPrimitiveImage(const Vertex2DPolygon* quads, GraphHandleData* graph, GraphHandleData* blend) {
    if (NoDevice()) return -1;
    // The caller's vertices carry their own texture coordinates, which refer to one texture, so a
    // graph split into several tiles is refused.
    if (!Drawable(graph) || graph->pieceCount > 1 || quads == nullptr || quads->vertices == nullptr) return -1;
    const uint32_t flags = uint32_t(quads->transparent) | D3D9PREP_TEXTURED | ImageFlags(graph);
    G_D3D9_BeginSceneIfNeeded();
    G_D3D9_SetDrawTexture(TextureOf(graph->pieces[0]));
    G_D3D9_PrepareDrawIfNeeded(flags);
    const int kind = D3D9VertexBatch.TextureKind;
    if (kind == 2 && blend == nullptr) return -1;
    if (kind != 1 && kind != 2) return 0;
    const GraphDrawPiece& p = graph->pieces[0];
    if (kind == 2) {
        G_D3D9_SetDrawTexture(TextureOf(p));
        const GraphDrawPiece& b = blend->pieces[0];
        G_D3D9_SetDrawBlendTexture(TextureOf(b), b.tile != nullptr ? b.tile->textureWidth : 1,
                                   b.tile != nullptr ? b.tile->textureHeight : 1);
        if (D3D9Draw.TextureDirty != 0) G_D3D9_ApplyDrawTextures(nullptr, 0, 1, 1);
    }
    for (int k = 0; k < quads->count; ++k) {
        // Four vertices make one quad, in corner order. The index is multiplied as size_t so that
        // a long list does not overflow int; a count of 0 or less draws nothing and returns 0.
        const GraphDrawVertex* q = &quads->vertices[size_t(k) * 4];
        Corner c[4];
        for (int i = 0; i < 4; ++i) {
            // Positions go in as the caller gave them, without the half-pixel shift of the
            // position and stretched draws.
            c[i] = {q[i].x, q[i].y, q[i].u, q[i].v, 0, 0};
            if (kind == 2) {
                c[i].bu = (p.vertices[i].x - blend->pieces[0].vertices[i].x) * D3D9Draw.BlendTextureInvWidth;
                c[i].bv = (p.vertices[i].y - blend->pieces[0].vertices[i].y) * D3D9Draw.BlendTextureInvHeight;
            }
        }
        WriteQuad(c, Forward, true, kind == 2);
    }
    return 0;
}

}  // namespace VoDov
