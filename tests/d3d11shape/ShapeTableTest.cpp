// The shape draws' vertices and results on Direct3D 11, case by case: what
// goes into the batch, which points and spans reach the device, and the
// results for degenerate input.
#include "DrawFixture.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMemImgDrawShape.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shape.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace D3D11DrawTest {
namespace {

using namespace VoDov;

struct ShapeVertex {
    float x, y, z, rhw;
    uint32_t colour;
};

// Every chunk the circles and ovals hand to the device.
struct Chunk {
    int topology;
    std::vector<ShapeVertex> vertices;
};
std::vector<Chunk> chunks;
void Record(const void* vertices, int count, int topology) {
    const auto* v = static_cast<const ShapeVertex*>(vertices);
    chunks.push_back({topology, std::vector<ShapeVertex>(v, v + count)});
}

class Shapes : public DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(Start(true, 32, 160, 120));
        chunks.clear();
        D3D11ShapeChunkHook = &Record;
    }
    void TearDown() override {
        D3D11ShapeChunkHook = nullptr;
        DrawFixture::TearDown();
    }
    // The last n vertices of the batch.
    static std::vector<ShapeVertex> Batched(int n) {
        const D3D11DeviceStateData& s = D3D11DeviceState;
        if (s.batchWrite == nullptr || s.batchCount < n) return {};
        const auto* end = reinterpret_cast<const ShapeVertex*>(s.batchWrite);
        return std::vector<ShapeVertex>(end - n, end);
    }
    static void Clear() {
        FlushD3D11Vertices(-1, nullptr);
        chunks.clear();
    }
    // Rows of all recorded spans (line lists), with how often each came.
    static std::map<int, int> SpanRows() {
        std::map<int, int> rows;
        for (const Chunk& c : chunks) {
            EXPECT_EQ(c.topology, 2);
            for (size_t i = 0; i + 1 < c.vertices.size(); i += 2) ++rows[int(c.vertices[i].y)];
        }
        return rows;
    }
    static std::vector<std::pair<int, int>> Points() {
        std::vector<std::pair<int, int>> points;
        for (const Chunk& c : chunks) {
            EXPECT_EQ(c.topology, 1);
            for (const ShapeVertex& v : c.vertices) points.emplace_back(int(v.x), int(v.y));
        }
        return points;
    }
};

TEST_F(Shapes, FilledBoxOrdersEachAxisApart) {
    ASSERT_EQ(G_D3D11_DrawFillBox(10, 20, 0, 0, 0xFFFFFF), 0);
    const std::vector<ShapeVertex> given = Batched(6);
    Clear();
    ASSERT_EQ(G_D3D11_DrawFillBox(0, 0, 10, 20, 0xFFFFFF), 0);
    const std::vector<ShapeVertex> ordered = Batched(6);
    ASSERT_EQ(given.size(), 6u);
    ASSERT_EQ(ordered.size(), 6u);
    const float expected[6][2] = {{0, 0}, {10, 0}, {0, 20}, {10, 20}, {0, 20}, {10, 0}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(given[i].x, expected[i][0]) << i;
        EXPECT_EQ(given[i].y, expected[i][1]) << i;
        EXPECT_EQ(ordered[i].x, expected[i][0]) << i;
        EXPECT_EQ(ordered[i].y, expected[i][1]) << i;
        EXPECT_EQ(given[i].rhw, 1.0f);
    }
    // Wholly clipped away: nothing batched.
    Clear();
    const int before = D3D11DeviceState.batchCount;
    EXPECT_EQ(G_D3D11_DrawFillBox(-20, -20, -1, -1, 0xFFFFFF), 0);
    EXPECT_EQ(D3D11DeviceState.batchCount, before);
}

TEST_F(Shapes, OutlineCornersAreExchangedAsWholes) {
    // (10, 0, 0, 10) gives corners (0, 10) and (10, 0); the still reversed
    // rows are put in order, so the bands are those of (0, 0, 10, 10).
    ASSERT_EQ(G_D3D11_DrawBoxOutline(10, 0, 0, 10, 0xFFFFFF), 0);
    const std::vector<ShapeVertex> given = Batched(24);
    Clear();
    ASSERT_EQ(G_D3D11_DrawBoxOutline(0, 0, 10, 10, 0xFFFFFF), 0);
    const std::vector<ShapeVertex> ordered = Batched(24);
    ASSERT_EQ(given.size(), 24u);
    ASSERT_EQ(ordered.size(), 24u);
    // Bands: top, right, left, bottom; each quad's first and fourth corner.
    const float bands[4][4] = {{0, 0, 10, 1}, {9, 1, 10, 10}, {0, 1, 1, 10}, {1, 9, 9, 10}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ordered[6 * k].x, bands[k][0]) << k;
        EXPECT_EQ(ordered[6 * k].y, bands[k][1]) << k;
        EXPECT_EQ(ordered[6 * k + 3].x, bands[k][2]) << k;
        EXPECT_EQ(ordered[6 * k + 3].y, bands[k][3]) << k;
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(given[6 * k + i].x, ordered[6 * k + i].x);
            EXPECT_EQ(given[6 * k + i].y, ordered[6 * k + i].y);
        }
    }
    // Corners exchanged as wholes: (10, 10, 0, 0) is (0, 0, 10, 10).
    Clear();
    ASSERT_EQ(G_D3D11_DrawBoxOutline(10, 10, 0, 0, 0xFFFFFF), 0);
    const std::vector<ShapeVertex> swapped = Batched(24);
    ASSERT_EQ(swapped.size(), 24u);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(swapped[i].x, ordered[i].x);
    // An empty rectangle has no edges.
    Clear();
    const int before = D3D11DeviceState.batchCount;
    EXPECT_EQ(G_D3D11_DrawBoxOutline(5, 5, 5, 20, 0xFFFFFF), 0);
    EXPECT_EQ(D3D11DeviceState.batchCount, before);
}

TEST_F(Shapes, LinesSitOnPixelCentresAndStopShort) {
    struct Case {
        int x1, y1, x2, y2;
        float ax, ay, bx, by;
    };
    const Case cases[] = {
        {5, 2, 5, 9, 5.5f, 2.4f, 5.5f, 9.4f},    // down: pulled back by 0.1
        {5, 9, 5, 2, 5.5f, 9.6f, 5.5f, 2.6f},    // up
        {2, 5, 9, 5, 2.4f, 5.5f, 9.4f, 5.5f},    // right
        {9, 5, 2, 5, 9.6f, 5.5f, 2.6f, 5.5f},    // left
        {1, 1, 6, 11, 1.5f, 1.5f, 6.5f, 11.5f},  // sloped: centres only
    };
    for (const Case& c : cases) {
        Clear();
        ASSERT_EQ(G_D3D11_DrawLine(c.x1, c.y1, c.x2, c.y2, 0xFFFFFF), 0);
        const std::vector<ShapeVertex> v = Batched(2);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_FLOAT_EQ(v[0].x, c.ax) << c.x1 << "," << c.y1;
        EXPECT_FLOAT_EQ(v[0].y, c.ay) << c.x1 << "," << c.y1;
        EXPECT_FLOAT_EQ(v[1].x, c.bx) << c.x1 << "," << c.y1;
        EXPECT_FLOAT_EQ(v[1].y, c.by) << c.x1 << "," << c.y1;
        EXPECT_EQ(D3D11DeviceState.batchTopology, Platform::D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
    }
    Clear();
    const int before = D3D11DeviceState.batchCount;
    EXPECT_EQ(G_D3D11_DrawLine(5, 5, 5, 5, 0xFFFFFF), 0);
    EXPECT_EQ(D3D11DeviceState.batchCount, before);
}

TEST_F(Shapes, TriangleOrderFollowsTheCullMode) {
    // Clockwise on screen (cross > 0) and anticlockwise (cross < 0).
    struct Case {
        int cull, x2, y2, x3, y3;
        bool swapped;
    };
    const Case cases[] = {
        {0, 10, 0, 0, 10, false}, {0, 0, 10, 10, 0, false}, {1, 10, 0, 0, 10, false},
        {1, 0, 10, 10, 0, true},  {2, 10, 0, 0, 10, true},  {2, 0, 10, 10, 0, false},
    };
    for (const Case& c : cases) {
        Clear();
        GraphicsDrawState.cullMode = c.cull;
        ASSERT_EQ(G_D3D11_DrawTriangle(0, 0, c.x2, c.y2, c.x3, c.y3, 0xFFFFFF, 1), 0);
        const std::vector<ShapeVertex> v = Batched(3);
        ASSERT_EQ(v.size(), 3u);
        EXPECT_EQ(v[0].x, 0.0f);
        EXPECT_EQ(v[1].x, float(c.swapped ? c.x3 : c.x2)) << c.cull;
        EXPECT_EQ(v[2].x, float(c.swapped ? c.x2 : c.x3)) << c.cull;
    }
    GraphicsDrawState.cullMode = 0;
    // The outline is three lines.
    Clear();
    ASSERT_EQ(G_D3D11_DrawTriangle(0, 0, 10, 0, 0, 10, 0xFFFFFF, 0), 0);
    EXPECT_EQ(Batched(6).size(), 6u);
    EXPECT_EQ(D3D11DeviceState.batchTopology, Platform::D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
}

TEST_F(Shapes, OvalCases) {
    // Radius 0 on either axis: -1, nothing drawn.
    EXPECT_EQ(G_D3D11_DrawOval(50, 50, 0, 5, 0xFFFFFF, 1, 0, 0), -1);
    EXPECT_EQ(G_D3D11_DrawOval(50, 50, 5, 0, 0xFFFFFF, 0, 0, 0), -1);
    EXPECT_TRUE(chunks.empty());
    // Filled: every row of the oval once.
    struct Rows {
        int rx, ry;
    };
    for (const Rows& r : {Rows{10, 5}, Rows{5, 10}, Rows{7, 7}, Rows{1, 1}, Rows{30, 2}}) {
        Clear();
        ASSERT_EQ(G_D3D11_DrawOval(80, 60, r.rx, r.ry, 0xFFFFFF, 1, 0, 0), 0);
        const std::map<int, int> rows = SpanRows();
        EXPECT_EQ(int(rows.size()), 2 * r.ry + 1) << r.rx << "x" << r.ry;
        for (const auto& [row, count] : rows) {
            EXPECT_EQ(count, 1) << row;
            EXPECT_GE(row, 60 - r.ry);
            EXPECT_LE(row, 60 + r.ry);
        }
    }
    // Equal radii take the wide walk: its first span is the middle row.
    Clear();
    ASSERT_EQ(G_D3D11_DrawOval(80, 60, 7, 7, 0xFFFFFF, 1, 0, 0), 0);
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(int(chunks[0].vertices[0].y), 60);
    EXPECT_FLOAT_EQ(chunks[0].vertices[0].x, 73.1f);
    EXPECT_FLOAT_EQ(chunks[0].vertices[0].y, 60.2f);
    EXPECT_FLOAT_EQ(chunks[0].vertices[1].x, 88.1f);
    // Radii 1 and 1: the four axis points.
    Clear();
    ASSERT_EQ(G_D3D11_DrawOval(80, 60, 1, 1, 0xFFFFFF, 0, 0, 0), 0);
    std::vector<std::pair<int, int>> points = Points();
    std::sort(points.begin(), points.end());
    const std::vector<std::pair<int, int>> four = {{79, 60}, {80, 59}, {80, 61}, {81, 60}};
    EXPECT_EQ(points, four);
    ASSERT_FALSE(chunks.empty());
    EXPECT_FLOAT_EQ(chunks[0].vertices[0].x, 79.1f);
    EXPECT_FLOAT_EQ(chunks[0].vertices[0].y, 60.1f);
    // Thickness 1: -1.
    Clear();
    EXPECT_EQ(G_D3D11_DrawThickOval(80, 60, 10, 5, 0xFFFFFF, 1), -1);
    EXPECT_TRUE(chunks.empty());
    // Thick spans lie a tenth below the row's top.
    ASSERT_EQ(G_D3D11_DrawThickOval(80, 60, 10, 5, 0xFFFFFF, 3), 0);
    ASSERT_FALSE(chunks.empty());
    EXPECT_NEAR(chunks[0].vertices[0].y - float(int(chunks[0].vertices[0].y)), 0.1f, 1e-4f);
}

TEST_F(Shapes, CircleCases) {
    // Radius 0: the centre four times.
    ASSERT_EQ(G_D3D11_DrawCircle(30, 40, 0, 0xFFFFFF, 0, 0, 0), 0);
    ASSERT_EQ(chunks.size(), 1u);
    ASSERT_EQ(chunks[0].vertices.size(), 4u);
    for (const ShapeVertex& v : chunks[0].vertices) {
        EXPECT_FLOAT_EQ(v.x, 30.1f);
        EXPECT_FLOAT_EQ(v.y, 40.1f);
    }
    // Radius 1 filled: rows 39, 40 and 41 once each.
    Clear();
    ASSERT_EQ(G_D3D11_DrawCircle(30, 40, 1, 0xFFFFFF, 1, 0, 0), 0);
    const std::map<int, int> rows = SpanRows();
    const std::map<int, int> three = {{39, 1}, {40, 1}, {41, 1}};
    EXPECT_EQ(rows, three);
    // Thickness 1: -1, nothing.
    Clear();
    EXPECT_EQ(G_D3D11_DrawCircleThickness(30, 40, 5, 0xFFFFFF, 1), -1);
    EXPECT_TRUE(chunks.empty());
    // A negative radius: 0 and nothing, outline or filled, as the graphics
    // core and the software renderer take it.
    for (int fill : {0, 1}) {
        Clear();
        EXPECT_EQ(G_D3D11_DrawCircle(30, 40, -5, 0xFFFFFF, fill, 0, 0), 0);
        EXPECT_TRUE(chunks.empty()) << fill;
    }
    // Partly outside the clip rectangle: only what is inside is emitted.
    SetDrawClipRect(20, 30, 60, 80);
    for (int fill : {0, 1}) {
        Clear();
        ASSERT_EQ(G_D3D11_DrawCircle(22, 32, 10, 0xFFFFFF, fill, 0, 0), 0);
        ASSERT_FALSE(chunks.empty());
        for (const Chunk& c : chunks)
            for (size_t i = 0; i < c.vertices.size(); ++i) {
                const ShapeVertex& v = c.vertices[i];
                const bool spanEnd = fill != 0 && i % 2 == 1;
                EXPECT_GE(v.x, 20.0f);
                EXPECT_LE(v.x, spanEnd ? 60.1f : 60.0f);
                EXPECT_GE(v.y, 30.0f);
                EXPECT_LT(v.y, 80.0f);
            }
    }
    // Wholly outside: nothing.
    Clear();
    EXPECT_EQ(G_D3D11_DrawCircle(-50, -50, 10, 0xFFFFFF, 1, 0, 0), 0);
    EXPECT_TRUE(chunks.empty());
    SetDrawClipRect(0, 0, 160, 120);
}

TEST_F(Shapes, LargeShapesGoInChunksOf2000) {
    const int big = CreateDrawableGraph(1024, 1024, 0);
    ASSERT_GE(big, 0);
    ASSERT_EQ(SetDrawTargetScreen(big), 0);
    Clear();
    ASSERT_EQ(G_D3D11_DrawCircle(512, 512, 500, 0xFFFFFF, 0, 0, 0), 0);
    ASSERT_GE(chunks.size(), 2u);
    size_t total = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (i + 1 < chunks.size()) {
            EXPECT_EQ(chunks[i].vertices.size(), 2000u);
        }
        EXPECT_LE(chunks[i].vertices.size(), 2000u);
        total += chunks[i].vertices.size();
    }
    EXPECT_GT(total, 2000u);
    Clear();
    ASSERT_EQ(G_D3D11_DrawOval(512, 512, 500, 300, 0xFFFFFF, 1, 0, 0), 0);
    EXPECT_EQ(SpanRows().size(), 601u);
    Clear();
    ASSERT_EQ(G_D3D11_DrawCircleThickness(512, 512, 400, 0xFFFFFF, 9), 0);
    for (const Chunk& c : chunks) EXPECT_LE(c.vertices.size(), 2000u);
    SetDrawTargetScreen(-2);
    DeleteGraphHandle(big);
}

// Radii whose squares pass 2^31 and shapes far outside finish at once.
TEST_F(Shapes, HugeRadiiStayInRange) {
    EXPECT_EQ(G_D3D11_DrawOval(80, 60, 50000, 3, 0xFFFFFF, 1, 0, 0), 0);
    const std::map<int, int> rows = SpanRows();
    EXPECT_EQ(rows.size(), 7u);
    Clear();
    EXPECT_EQ(G_D3D11_DrawOval(80, 60, 3, 50000, 0xFFFFFF, 0, 0, 0), 0);
    for (const auto& [x, y] : Points()) {
        EXPECT_GE(x, 77);
        EXPECT_LE(x, 83);
    }
    // Thin, huge rings: the span tables skip the long runs that draw nothing.
    for (int thickness : {2, 10}) {
        Clear();
        EXPECT_EQ(G_D3D11_DrawThickOval(-16, 60, 1002521, 22, 0xFFFFFF, thickness), 0);
        EXPECT_FALSE(SpanRows().empty());
        Clear();
        EXPECT_EQ(G_D3D11_DrawThickOval(80, -3, 22, 1002521, 0xFFFFFF, thickness), 0);
        EXPECT_FALSE(SpanRows().empty());
    }
    Clear();
    EXPECT_EQ(G_D3D11_DrawCircle(1 << 30, 1 << 30, 1 << 29, 0xFFFFFF, 1, 0, 0), 0);
    EXPECT_EQ(G_D3D11_DrawOval(-(1 << 30), 0, 1 << 20, 1 << 20, 0xFFFFFF, 1, 0, 0), 0);
    EXPECT_TRUE(chunks.empty());
}

TEST_F(Shapes, VertexListLeavesTheCallersArray) {
    struct ListVertex {
        float x, y, z, rhw;
        uint8_t b, g, r, a;
        float u, v;
    };
    ListVertex list[3] = {{10, 10, 0, 1, 1, 2, 3, 255, 0, 0},
                          {50, 10, 0, 1, 4, 5, 6, 255, 0, 0},
                          {10, 50, 0, 1, 7, 8, 9, 255, 0, 0}};
    ListVertex copy[3];
    std::memcpy(copy, list, sizeof list);
    const int32_t order = D3D11VertexColorBgra;
    // A triangle list, and a fan (drawn from a list of its triangles).
    for (int kind : {4, 6})
        for (int bgra : {0, 1}) {
            D3D11VertexColorBgra = bgra;
            EXPECT_EQ(G_D3D11_DrawVertexList2D(list, 3, kind, nullptr, 0, 0, 0, 0, 0), 0) << kind;
            EXPECT_EQ(std::memcmp(list, copy, sizeof list), 0) << kind << " " << bgra;
        }
    D3D11VertexColorBgra = order;
    // No primitive kind the library knows: refused.
    EXPECT_EQ(G_D3D11_DrawVertexList2D(list, 3, 7, nullptr, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(G_D3D11_DrawVertexList2D(list, 3, 0, nullptr, 0, 0, 0, 0, 0), -1);
}

TEST_F(Shapes, PolygonOfATiledGraphIsRefused) {
    GraphLoadParams params;
    InitGraphLoadParams(&params);
    params.createParams.maxTextureSize = 16;
    BASEIMAGE picture = MakeImage(24, 20, [](int x, int y) { return 0xFF000000u | uint32_t(x * 10 + y); });
    const int tiled = CreateGraphFromBaseImagesWithParams(&params, 0, -1, &picture, nullptr, 1, 0);
    FreeImageBuffer(&picture);
    ASSERT_GE(tiled, 0);
    GraphHandleData* entry = GetGraphEntry(tiled);
    ASSERT_GT(entry->pieceCount, 1);
    const GraphDrawVertex corners[4] = {{0, 0, 0, 0}, {24, 0, 1, 0}, {0, 20, 0, 1}, {24, 20, 1, 1}};
    const Vertex2DPolygon polygon = {1, corners, tiled, 0};
    EXPECT_EQ(G_D3D11_DrawGraphPolygon(&polygon, entry, nullptr), -1);
    const int plain = MakeGraph(8, 8, [](int, int) { return 0xFFFF0000u; });
    const Vertex2DPolygon one = {1, corners, plain, 0};
    Clear();
    EXPECT_EQ(G_D3D11_DrawGraphPolygon(&one, GetGraphEntry(plain), nullptr), 0);
    EXPECT_EQ(D3D11DeviceState.batchCount, 6);
}

// A walk's points and spans cut to the clip as the device cuts them (spans
// once per row), as the vertices the device would get.
struct ClippedWalk {
    explicit ClippedWalk(const Platform::RECT& area) : clip(area) {}
    const Platform::RECT& clip;
    std::vector<std::pair<float, float>> out;
    std::set<int64_t> rowsDone;
    void Point(int64_t x, int64_t y) {
        if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom)
            out.emplace_back(float(x) + 0.1f, float(y) + 0.1f);
    }
    void Span(int64_t row, int64_t x0, int64_t x1) {
        if (row < clip.top || row >= clip.bottom || x1 < clip.left || x0 >= clip.right || !rowsDone.insert(row).second)
            return;
        x0 = std::max<int64_t>(x0, clip.left);
        x1 = std::min<int64_t>(x1, clip.right - 1);
        if (x1 < x0) return;
        out.emplace_back(float(x0) + 0.1f, float(row) + 0.2f);
        out.emplace_back(float(x1 + 1) + 0.1f, float(row) + 0.2f);
    }
};

// The device's oval walk taken step by step to its end, its points and spans
// cut to the clip as the device cuts them (spans once per row): the vertices
// that a walk moving on past what is unseen must hand over too.
std::vector<std::pair<float, float>> WholeOvalWalk(int64_t cx, int64_t cy, int64_t rx, int64_t ry, int fill,
                                                   int64_t xm, int64_t ym, const Platform::RECT& clip) {
    ClippedWalk walk(clip);
    std::vector<std::pair<float, float>>& out = walk.out;
    auto point = [&](int64_t x, int64_t y) { walk.Point(x, y); };
    auto span = [&](int64_t row, int64_t x0, int64_t x1) { walk.Span(row, x0, x1); };
    const bool tall = rx < ry;
    const int64_t M = tall ? ry : rx, N = tall ? rx : ry, K = M * M / N;
    int64_t R = M, k = 0, acc = 0, d = 3 - 2 * M, e = 3 - 4 * M;
    bool moved = false, grew = false;
    auto advance = [&] {
        acc += N;
        if (acc >= K) acc -= K, ++k, grew = true;
    };
    auto step = [&] {
        moved = grew = false;
        if (d < 0) {
            // Minor steps that neither advance k nor turn d change nothing.
            const int64_t run = std::min((-d + 4 * k + 1) / (4 * k + 2), (K - acc + N - 1) / N) - 1;
            if (run > 0) acc += run * N, d += run * (4 * k + 2), e += run * 4 * k;
            advance();
            d += 2 + 4 * k;
            e += 4 * k;
        } else {
            --R;
            moved = true;
            if (e < 0) {
                advance();
                d += 2 + 4 * (k - R);
                e += 2 + 4 * (k - R);
            } else {
                d -= 4 * R;
                e += 2 - 4 * R;
            }
        }
        moved = moved || grew;
        return R;  // the loops below test what the step left
    };
    if (fill == 0 && tall) {
        if (ym == 0) point(cx, cy - R), point(cx, cy + R);
        for (int64_t r = step(); r > 0; r = step())
            if (moved)
                point(cx + k - xm, cy - R), point(cx + k - xm, cy + R - ym), point(cx - k, cy - R),
                    point(cx - k, cy + R - ym);
        if (xm == 0) point(cx - k, cy), point(cx + k, cy);
    } else if (fill == 0) {
        if (ym == 0) point(cx - R, cy), point(cx + R - xm, cy);
        for (int64_t r = step(); r > 0; r = step())
            if (moved)
                point(cx - R, cy + k - ym), point(cx + R - xm, cy + k - ym), point(cx - R, cy - k),
                    point(cx + R - xm, cy - k);
        if (xm == 0) point(cx, cy - k), point(cx, cy + k - ym);
    } else if (tall) {
        for (int64_t r = step(); r >= 0; r = step())
            if (d >= 0) span(cy - R, cx - k, cx + k - xm), span(cy + R - ym, cx - k, cx + k - xm);
    } else {
        if (ym == 0) span(cy, cx - R, cx + R - xm);
        for (int64_t r = step(); r >= 0; r = step())
            if (grew) span(cy + k - ym, cx - R, cx + R - xm), span(cy - k, cx - R, cx + R - xm);
    }
    return out;
}

// Ovals much larger than the screen, seen at every angle of the quarter the
// walk goes round (wide and tall, near circles and long ones, the centre on
// each side, with and without the last row or column left off), filled and
// outlined: the device gets what the whole walk hands it, and the walk does
// move on past what is unseen.
TEST_F(Shapes, AnOvalSeenPartWayRoundDrawsWhatTheWholeWalkDraws) {
    struct Case {
        int64_t x, y, rx, ry, xm, ym;
    };
    std::vector<Case> cases;
    const std::pair<int64_t, int64_t> radii[] = {{3000, 2990}, {3000, 2200}, {4000, 1000}, {5000, 300},  {2000, 90},
                                                  {700, 650},   {600, 6},     {20000, 15000}, {1 << 16, 1 << 14}};
    for (auto [major, minor] : radii) {
        cases.push_back({80, 60, major, minor, 0, 0});
        cases.push_back({80, 60, minor, major, 1, 1});
        cases.push_back({80 - major + 20, 70, major, minor, 1, 0});
        cases.push_back({90, 60 - major + 20, minor, major, 0, 1});
        // Rows of the flat top and bottom seen, the centre over the clip and
        // beside it.
        cases.push_back({80, 40 + minor, major, minor, 0, 0});
        cases.push_back({80 - major / 2, 100 - minor, major, minor, 1, 1});
        cases.push_back({80 + major - 30, 10 - minor, major, minor, 0, 1});
        for (int k = 1; k < 12; ++k) {
            // A point of the outline at angle k * 7.5 degrees, put at the
            // middle of the clip.
            const double angle = k * 3.14159265358979 / 24;
            const int64_t px = static_cast<int64_t>(major * std::cos(angle)),
                          py = static_cast<int64_t>(minor * std::sin(angle));
            const int64_t nudge = k % 3 - 1, xm = k % 2, ym = (k / 2) % 2;
            cases.push_back({80 + px, 60 + py + nudge, major, minor, xm, ym});
            cases.push_back({80 - px, 60 - py, major, minor, ym, xm});
            cases.push_back({80 + py + nudge, 60 + px, minor, major, xm, ym});
            cases.push_back({80 - py, 60 - px + nudge, minor, major, ym, xm});
        }
    }
    const Platform::RECT clips[] = {{0, 0, 160, 120}, {20, 30, 60, 80}};
    const int64_t skipsBefore = MemImgShapeSkips;
    for (const Platform::RECT& clip : clips) {
        SetDrawClipRect(clip.left, clip.top, clip.right, clip.bottom);
        for (const Case& c : cases)
            for (int fill : {0, 1}) {
                Clear();
                ASSERT_EQ(G_D3D11_DrawOval(int(c.x), int(c.y), int(c.rx), int(c.ry), 0xFFFFFF, fill, int(c.xm),
                                           int(c.ym)),
                          0);
                std::vector<std::pair<float, float>> got;
                for (const Chunk& chunk : chunks)
                    for (const ShapeVertex& v : chunk.vertices) got.emplace_back(v.x, v.y);
                ASSERT_EQ(got, WholeOvalWalk(c.x, c.y, c.rx, c.ry, fill, c.xm, c.ym, clip))
                    << c.x << ", " << c.y << " " << c.rx << " x " << c.ry << " reduced " << c.xm << ", " << c.ym
                    << " fill " << fill << " clip " << clip.left;
            }
    }
    SetDrawClipRect(0, 0, 160, 120);
    EXPECT_GT(MemImgShapeSkips - skipsBefore, int64_t(cases.size()));
}

// The device's circle walk taken step by step to its end, cut to the clip as
// the device cuts it.
std::vector<std::pair<float, float>> WholeCircleWalk(int64_t cx, int64_t cy, int64_t r, int fill,
                                                     const Platform::RECT& clip) {
    ClippedWalk walk(clip);
    std::vector<std::pair<float, float>>& out = walk.out;
    auto point = [&](int64_t x, int64_t y) { walk.Point(x, y); };
    auto span = [&](int64_t row, int64_t x0, int64_t x1) { walk.Span(row, x0, x1); };
    int64_t d = 3 - 2 * r;
    auto update = [&](int64_t k) {
        if (d >= 0) --r, d -= 4 * r;
        d += 4 * k + 6;
    };
    if (fill == 0) {
        point(cx - r, cy), point(cx + r, cy), point(cx, cy + r), point(cx, cy - r);
        update(0);
        for (int64_t k = 1; k <= r; ++k) {
            point(cx - r, cy + k), point(cx + r, cy + k), point(cx + k, cy + r), point(cx - k, cy + r);
            point(cx + r, cy - k), point(cx - r, cy - k), point(cx + k, cy - r), point(cx - k, cy - r);
            update(k);
        }
    } else {
        span(cy, cx - r, cx + r);
        if (d >= 0) span(cy + r, cx, cx), span(cy - r, cx, cx);
        update(0);
        for (int64_t k = 1; k <= r; ++k) {
            span(cy + k, cx - r, cx + r), span(cy - k, cx - r, cx + r);
            if (d >= 0) span(cy + r, cx - k, cx + k), span(cy - r, cx - k, cx + k);
            update(k);
        }
    }
    return out;
}

// Circles much larger than the screen, seen at every angle of the eighth the
// walk goes round and centred on each side: the device gets what the whole
// walk hands it, and the walk does move on past what is unseen.
TEST_F(Shapes, ACircleSeenPartWayRoundDrawsWhatTheWholeWalkDraws) {
    struct Case {
        int64_t x, y, r;
    };
    std::vector<Case> cases;
    for (int64_t r : {200, 700, 3000, 20000, 1 << 16}) {
        cases.push_back({80, 60, r});
        cases.push_back({80 - r + 20, 70, r});
        cases.push_back({90, 60 + r - 20, r});
        for (int k = 1; k < 12; ++k) {
            const double angle = k * 3.14159265358979 / 24;
            const int64_t px = static_cast<int64_t>(r * std::cos(angle));
            const int64_t py = static_cast<int64_t>(r * std::sin(angle));
            cases.push_back({80 + px, 60 + py + k % 3 - 1, r});
            cases.push_back({80 - py, 60 - px, r});
        }
    }
    const Platform::RECT clips[] = {{0, 0, 160, 120}, {20, 30, 60, 80}};
    const int64_t skipsBefore = MemImgShapeSkips;
    for (const Platform::RECT& clip : clips) {
        SetDrawClipRect(clip.left, clip.top, clip.right, clip.bottom);
        for (const Case& c : cases)
            for (int fill : {0, 1}) {
                Clear();
                ASSERT_EQ(G_D3D11_DrawCircle(int(c.x), int(c.y), int(c.r), 0xFFFFFF, fill, 0, 0), 0);
                std::vector<std::pair<float, float>> got;
                for (const Chunk& chunk : chunks)
                    for (const ShapeVertex& v : chunk.vertices) got.emplace_back(v.x, v.y);
                ASSERT_EQ(got, WholeCircleWalk(c.x, c.y, c.r, fill, clip))
                    << c.x << ", " << c.y << " radius " << c.r << " fill " << fill << " clip " << clip.left;
            }
    }
    SetDrawClipRect(0, 0, 160, 120);
    EXPECT_GT(MemImgShapeSkips - skipsBefore, int64_t(cases.size()));
}

// Two span table rows alike in what they set.
bool SameSpans(const SpanTableEntry& a, const SpanTableEntry& b) {
    return a.flags == b.flags && ((a.flags & 1) == 0 || a.outerLeft == b.outerLeft) &&
           ((a.flags & 2) == 0 || a.outerRight == b.outerRight) && ((a.flags & 4) == 0 || a.innerLeft == b.innerLeft) &&
           ((a.flags & 8) == 0 || a.innerRight == b.innerRight);
}

// Thick ovals much larger than the screen, seen at every angle of the quarter
// their rings' walks go round (wide and tall, near circles and long ones, the
// centre on each side, odd and even thickness): the rows of the clip get what
// the whole walk writes to them, and the walks do move on past what is unseen.
TEST(SpanTables, AThickOvalSeenPartWayRoundGetsWhatTheWholeWalkWrites) {
    struct Case {
        int64_t x, y, rx, ry;
    };
    std::vector<Case> cases;
    const std::pair<int64_t, int64_t> radii[] = {{3000, 2990}, {3000, 2200}, {4000, 1000},   {5000, 300},
                                                  {2000, 90},   {700, 650},   {600, 6},       {20000, 15000},
                                                  {1 << 16, 1 << 14}, {1 << 20, 1 << 18}};
    for (auto [major, minor] : radii) {
        cases.push_back({32, 24, major, minor});
        cases.push_back({32, 24, minor, major});
        cases.push_back({32, 30 - minor + 10, major, minor});
        cases.push_back({40, 24 - major + 10, minor, major});
        // Rows of the flat top and bottom seen, the centre above the clip's
        // columns: spans there go past the table's reach on both sides.
        cases.push_back({32, 24 + minor * 99 / 100, major, minor});
        cases.push_back({20, 24 - minor * 199 / 200, major, minor});
        for (int k = 1; k < 12; ++k) {
            // A point of the outline at angle k * 7.5 degrees, put at the
            // middle of the clip.
            const double angle = k * 3.14159265358979 / 24;
            const int64_t px = static_cast<int64_t>(major * std::cos(angle)),
                          py = static_cast<int64_t>(minor * std::sin(angle));
            const int64_t nudge = k % 3 - 1;
            cases.push_back({32 + px, 24 + py + nudge, major, minor});
            cases.push_back({32 - px, 24 - py, major, minor});
            cases.push_back({32 + py + nudge, 24 + px, minor, major});
            cases.push_back({32 - py, 24 - px + nudge, minor, major});
        }
    }
    const Platform::RECT saved = GraphicsDrawState.clip;
    const std::pair<int64_t, int64_t> rows[] = {{0, 48}, {8, 30}};
    const int64_t skipsBefore = MemImgShapeSkips;
    std::vector<SpanTableEntry> whole, seen;
    for (const Case& c : cases)
        for (int thickness : {2, 7}) {
            // The whole oval in a table of its own: its centre row at wy.
            const int64_t wy = c.ry + thickness + 2;
            whole.assign(size_t(2 * wy + 1), SpanTableEntry{});
            GraphicsDrawState.clip = {0, 0, 64, Platform::LONG(whole.size())};
            ASSERT_EQ(CalcOvalThicknessSpans(int(c.x), int(wy), int(c.rx), int(c.ry), thickness, whole.data()), 0);
            for (auto [top, bottom] : rows) {
                seen.assign(size_t(bottom), SpanTableEntry{});
                GraphicsDrawState.clip = {0, Platform::LONG(top), 64, Platform::LONG(bottom)};
                ASSERT_EQ(CalcOvalThicknessSpans(int(c.x), int(c.y), int(c.rx), int(c.ry), thickness, seen.data()), 0);
                for (int64_t row = top; row < bottom; ++row) {
                    const int64_t at = row - c.y + wy;
                    const SpanTableEntry none{};
                    const SpanTableEntry& want = at >= 0 && at < int64_t(whole.size()) ? whole[size_t(at)] : none;
                    ASSERT_TRUE(SameSpans(seen[size_t(row)], want))
                        << c.x << ", " << c.y << " " << c.rx << " x " << c.ry << " thickness " << thickness
                        << " row " << row << " of " << top << "-" << bottom;
                }
            }
        }
    GraphicsDrawState.clip = saved;
    EXPECT_GT(MemImgShapeSkips - skipsBefore, int64_t(cases.size()));
}

// A wide thick oval's two rings walked step by step, every point of them,
// writing to rows top..bottom - 1 as the span tables take them: what a walk
// that moves on through a row must still write.
struct StepByStepRings {
    std::vector<SpanTableEntry>& table;
    int64_t top, bottom;

    static int16_t Narrow(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); }
    void Outer(int64_t row, int64_t left, int64_t right) {
        if (row < top || row >= bottom) return;
        SpanTableEntry& e = table[size_t(row)];
        if ((e.flags & 1) == 0 || left < e.outerLeft) e.outerLeft = Narrow(left);
        if ((e.flags & 2) == 0 || right > e.outerRight) e.outerRight = Narrow(right);
        e.flags |= 3;
    }
    void Inner(int64_t row, int64_t left, int64_t right) {
        if (row < top || row >= bottom) return;
        SpanTableEntry& e = table[size_t(row)];
        if ((e.flags & 4) == 0 || left > e.innerLeft) e.innerLeft = Narrow(left);
        if ((e.flags & 8) == 0 || right < e.innerRight) e.innerRight = Narrow(right);
        e.flags |= 12;
    }
    // Minor steps that neither reach the next row nor turn the decision value
    // change nothing; without taking them in one go a long oval takes billions.
    static int64_t Plain(int64_t decision, int64_t per, int64_t acc, int64_t add, int64_t m) {
        if (decision >= 0 || acc + add >= m) return 0;
        return std::min((-decision + per - 1) / per, (m - 1 - acc) / add) - 1;
    }

    void OuterRing(int64_t x, int64_t y, int64_t Ro, int64_t So) {
        const int64_t m = Ro * Ro / So, f = So >= m ? 1 : 0;
        Outer(y, x - Ro, x + Ro);
        int64_t acc = So < m ? So : So - m, w = 3 - 4 * Ro, u, n, mark;
        if (Ro >= 2) w += 4 * f, mark = f, u = 4 * f - 2 * Ro + 5, n = Ro;
        else w += 4 * f + 2, mark = 1, u = 4 * f + 3, n = 0;
        int64_t v = f;
        int64_t lower = y + v, upper = y - v, b = 4 * n, right = x + n, left = x - n, cv = v;
        while (n > 0) {
            if (mark) Outer(lower, left, right), Outer(upper, left, right);
            if (const int64_t run = Plain(u, 4 * cv + 2, acc, So, m); run > 0)
                acc += run * So, u += run * (4 * cv + 2), w += run * 4 * cv;
            int64_t acc2, lower2 = lower, upper2 = upper;
            if (acc + So >= m) acc2 = acc + So - m, lower2 = lower + 1, upper2 = upper - 1, v = cv + 1, mark = 1;
            else acc2 = acc + So, v = cv, mark = 0;
            bool dropped = false;
            if (u < 0) {
                w += 4 * v;
                u += 4 * v + 2;
            } else {
                --n, --right, ++left;
                if (w < 0) {
                    b -= 4;
                    w += 4 * (v - n) + 2;
                    u += 4 * (v - n) + 2;
                } else {
                    dropped = true;
                    v = cv, mark = 0;
                    w += 6 - b;
                    b -= 4;
                    u -= b;
                }
            }
            if (n <= 0) break;
            if (!dropped) acc = acc2, lower = lower2, upper = upper2;
            cv = v;
        }
        Outer(y - v, x + n, x + n);
        Outer(y + v, x - n, x - n);
    }

    void InnerRing(int64_t x, int64_t y, int64_t Ri, int64_t Si) {
        const int64_t m = Ri * Ri / Si, f = Si >= m ? 1 : 0;
        Inner(y, x - Ri, x + Ri);
        int64_t v = f, n = Ri >= 2 ? Ri : 0;
        int64_t upper = y - v, lower = y + v, acc = Si < m ? Si : Si - m, mark = f;
        int64_t d1 = 3 - 2 * Ri + (f ? 6 : 2), d2 = 4 * f + 3 - 4 * Ri, b = 4 * n, left = x - n, right = x + n;
        int64_t cv = v;
        while (n > 0) {
            if (mark) Inner(lower, left, right), Inner(upper, left, right);
            if (const int64_t run = Plain(d1, 4 * cv + 2, acc, Si, m); run > 0)
                acc += run * Si, d1 += run * (4 * cv + 2), d2 += run * 4 * cv;
            const int64_t step = acc + Si >= m ? 1 : 0;
            const int64_t acc2 = step ? acc + Si - m : acc + Si;
            v = cv + step;
            const int64_t lower2 = lower + step, upper2 = upper - step;
            mark = step;
            bool dropped = false;
            if (d1 < 0) {
                d1 += 4 * v + 2;
                d2 += 4 * v;
            } else {
                --n, ++left, --right;
                mark = 1;
                if (d2 < 0) {
                    d1 += 4 * (v - n) + 2;
                    b -= 4;
                    d2 += 4 * (v - n) + 2;
                } else {
                    dropped = true;
                    v = cv;
                    d1 -= b - 4;
                    d2 += 6 - b;
                    b -= 4;
                }
            }
            if (n <= 0) break;
            if (!dropped) acc = acc2, lower = lower2, upper = upper2;
            cv = v;
        }
        Inner(y - v, x + n, x + n);
        Inner(y + v, x - n, x - n);
    }
};

// Wide thick ovals whose seen rows lie on their flat top or bottom, where a
// row runs far along the major axis (long ones and near circles, the centre
// over the clip and far to one side, odd and even thickness): the rows get what
// the step-by-step walk writes, and the walks do move on through those rows.
TEST(SpanTables, AWideThickOvalSeenOnItsFlatTopGetsWhatTheStepByStepWalkWrites) {
    struct Case {
        int64_t x, y, rx, ry;
    };
    std::vector<Case> cases;
    const std::pair<int64_t, int64_t> radii[] = {{1 << 20, 12}, {1 << 18, 700}, {100000, 50}, {20000, 2000},
                                                  {5000, 300},   {3000, 2990},   {600, 6}};
    for (auto [rx, ry] : radii)
        for (int64_t x : {int64_t{32}, 32 - rx + 20, 40 + rx}) {
            cases.push_back({x, 24 + ry, rx, ry});       // the top row at 24
            cases.push_back({x, 27 + ry, rx, ry});       // the top row at 27
            cases.push_back({x, 24 - ry, rx, ry});       // the bottom row at 24
            cases.push_back({x, 67 - ry, rx, ry});       // the bottom row 20 rows below the screen
        }
    const Platform::RECT saved = GraphicsDrawState.clip;
    const std::pair<int64_t, int64_t> rows[] = {{0, 48}, {8, 30}};
    const int64_t skipsBefore = MemImgShapeSkips;
    std::vector<SpanTableEntry> want, seen;
    for (const Case& c : cases)
        for (int thickness : {2, 7}) {
            // The step-by-step walk writes to every row of the screen; each
            // clip's rows are compared with those.
            const int64_t h = thickness / 2, e = thickness % 2 == 0 ? 1 : 0;
            want.assign(48, SpanTableEntry{});
            StepByStepRings walk{want, 0, 48};
            walk.OuterRing(c.x, c.y, c.rx + h, c.ry + h);
            walk.InnerRing(c.x, c.y, c.rx + e - h, c.ry + e - h);
            for (auto [top, bottom] : rows) {
                seen.assign(size_t(bottom), SpanTableEntry{});
                GraphicsDrawState.clip = {0, Platform::LONG(top), 64, Platform::LONG(bottom)};
                ASSERT_EQ(CalcOvalThicknessSpans(int(c.x), int(c.y), int(c.rx), int(c.ry), thickness, seen.data()), 0);
                for (int64_t row = top; row < bottom; ++row)
                    ASSERT_TRUE(SameSpans(seen[size_t(row)], want[size_t(row)]))
                        << c.x << ", " << c.y << " " << c.rx << " x " << c.ry << " thickness " << thickness << " row "
                        << row << " of " << top << "-" << bottom;
            }
        }
    GraphicsDrawState.clip = saved;
    // Eight walks a case (two rings, two thicknesses, two clips): more than
    // two moves each on average, where moving on only past what is unseen
    // made under one.
    EXPECT_GT(MemImgShapeSkips - skipsBefore, int64_t(cases.size()) * 16);
}

// Thick circles much larger than the screen, seen at every angle of the eighth
// their rings' walks go round: the rows of the clip get what the whole walk
// writes to them, and the walks do move on past what is unseen.
TEST(SpanTables, AThickCircleSeenPartWayRoundGetsWhatTheWholeWalkWrites) {
    struct Case {
        int64_t x, y, r;
    };
    std::vector<Case> cases;
    for (int64_t r : {200, 700, 3000, 20000, 1 << 16, 1 << 20}) {
        cases.push_back({32, 24, r});
        cases.push_back({32, 24 - r + 10, r});
        cases.push_back({32, 30 + r - 10, r});
        for (int k = 1; k < 12; ++k) {
            const double angle = k * 3.14159265358979 / 24;
            const int64_t px = static_cast<int64_t>(r * std::cos(angle));
            const int64_t py = static_cast<int64_t>(r * std::sin(angle));
            cases.push_back({32 + px, 24 + py + k % 3 - 1, r});
            cases.push_back({32 - py, 24 - px, r});
        }
    }
    const Platform::RECT saved = GraphicsDrawState.clip;
    const std::pair<int64_t, int64_t> rows[] = {{0, 48}, {8, 30}};
    const int64_t skipsBefore = MemImgShapeSkips;
    std::vector<SpanTableEntry> whole, seen;
    for (const Case& c : cases)
        for (int thickness : {2, 7, 64}) {
            const int64_t wy = c.r + thickness + 2;
            whole.assign(size_t(2 * wy + 1), SpanTableEntry{});
            GraphicsDrawState.clip = {0, 0, 64, Platform::LONG(whole.size())};
            CalcCircleThicknessSpans(int(c.x), int(wy), int(c.r), thickness, whole.data());
            for (auto [top, bottom] : rows) {
                seen.assign(size_t(bottom), SpanTableEntry{});
                GraphicsDrawState.clip = {0, Platform::LONG(top), 64, Platform::LONG(bottom)};
                CalcCircleThicknessSpans(int(c.x), int(c.y), int(c.r), thickness, seen.data());
                for (int64_t row = top; row < bottom; ++row) {
                    const int64_t at = row - c.y + wy;
                    const SpanTableEntry none{};
                    const SpanTableEntry& want = at >= 0 && at < int64_t(whole.size()) ? whole[size_t(at)] : none;
                    ASSERT_TRUE(SameSpans(seen[size_t(row)], want)) << c.x << ", " << c.y << " radius " << c.r
                                                                     << " thickness " << thickness << " row " << row;
                }
            }
        }
    GraphicsDrawState.clip = saved;
    EXPECT_GT(MemImgShapeSkips - skipsBefore, int64_t(cases.size()));
}

}  // namespace
}  // namespace D3D11DrawTest
