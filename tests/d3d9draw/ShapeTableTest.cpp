// The Direct3D 9 shapes' vertices as they reach the device: the circles' and
// ovals' spans and points (seen on their way to the device), the batched
// boxes, lines and triangles (read from the batch), the quadrangle and the
// vertex list; and the offset calibration at start-up.
#include "RendererFixture.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMemImgDrawShape.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Shape.h"
#include "Source/Platform/D3D9.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace D3D9DrawTest {
namespace {

using namespace VoDov;
using namespace Platform;

struct V {
    float x, y;
    uint32_t colour;
};
struct Call {
    int type;
    std::vector<V> v;
};
std::vector<Call> calls;
// Added to the start of every span on its way to the device: a driver that
// places span starts otherwise.
float startShift = 0.0f;

void Record(int type, int count, void* vertices, int stride) {
    Call c{type, {}};
    auto* bytes = static_cast<uint8_t*>(vertices);
    for (int i = 0; i < count; ++i) {
        V v;
        std::memcpy(&v.x, bytes + size_t(i) * stride, 4);
        std::memcpy(&v.y, bytes + size_t(i) * stride + 4, 4);
        std::memcpy(&v.colour, bytes + size_t(i) * stride + 16, 4);
        c.v.push_back(v);
        if (type == D3DPT_LINELIST && i % 2 == 0 && startShift != 0.0f) {
            v.x += startShift;
            std::memcpy(bytes + size_t(i) * stride, &v.x, 4);
        }
    }
    calls.push_back(c);
}

// The spans of the recorded line lists as (row, first pixel, last pixel),
// in order, with the offsets taken off again.
std::vector<std::tuple<int, int, int>> Spans() {
    std::vector<std::tuple<int, int, int>> out;
    for (const Call& c : calls) {
        EXPECT_EQ(c.type, int(D3DPT_LINELIST));
        for (size_t i = 0; i + 1 < c.v.size(); i += 2)
            out.emplace_back(int(c.v[i].y), int(std::lround(c.v[i].x - SpanStartOffset)),
                             int(std::lround(c.v[i + 1].x - SpanEndOffset)) - 1);
    }
    return out;
}
std::vector<std::pair<int, int>> Points() {
    std::vector<std::pair<int, int>> out;
    for (const Call& c : calls) {
        EXPECT_EQ(c.type, int(D3DPT_POINTLIST));
        for (const V& v : c.v) out.emplace_back(int(v.x), int(v.y));
    }
    return out;
}
// Pixels covered by spans (thick outlines: integer ends, end exclusive).
std::set<std::pair<int, int>> Covered(bool offsets) {
    std::set<std::pair<int, int>> out;
    for (const Call& c : calls)
        for (size_t i = 0; i + 1 < c.v.size(); i += 2) {
            const int from = int(std::lround(c.v[i].x - (offsets ? SpanStartOffset : 0.0f)));
            const int to = int(std::lround(c.v[i + 1].x - (offsets ? SpanEndOffset : 0.0f)));
            for (int x = from; x < to; ++x) out.emplace(x, int(c.v[i].y));
        }
    return out;
}

// The batch's last n vertices (after a flush the batch holds only what the
// draw wrote).
struct BV {
    float x, y;
    uint32_t colour;
};
std::vector<BV> Batched(int n) {
    const int strides[3] = {20, 28, 40};
    const int stride = strides[D3D9VertexBatch.TextureKind];
    std::vector<BV> out;
    const uint8_t* at = D3D9VertexBatch.WritePosition - size_t(n) * stride;
    for (int i = 0; i < n; ++i, at += stride) {
        BV v;
        std::memcpy(&v.x, at, 4);
        std::memcpy(&v.y, at + 4, 4);
        std::memcpy(&v.colour, at + 16, 4);
        out.push_back(v);
    }
    return out;
}

class D3D9Shapes : public RendererFixture {
protected:
    void SetUp() override {
        RendererFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(Start(Renderer::Direct3D9, 32, 320, 240));
        calls.clear();
        startShift = 0.0f;
        D3D9ShapeDrawHook = &Record;
        SpanStartOffset = SpanEndOffset = -0.5f;
    }
    void TearDown() override {
        D3D9ShapeDrawHook = nullptr;
        startShift = 0.0f;
        RendererFixture::TearDown();
    }
    static uint32_t White() { return MakeScreenColorValue(255, 255, 255); }
    void Empty() {
        G_D3D9_FlushVertices(0);
        calls.clear();
    }
};

TEST_F(D3D9Shapes, TheCalibrationKeepsHalfAPixelOnThisDevice) {
    // Start-up ran the calibration: llvmpipe covers exactly the pixels with
    // the first offset, and the square it drew in is cleared again.
    D3D9ShapeDrawHook = nullptr;
    ASSERT_TRUE(Start(Renderer::Direct3D9, 32, 320, 240));
    EXPECT_EQ(SpanStartOffset, -0.5f);
    EXPECT_EQ(SpanEndOffset, -0.5f);
    EXPECT_EQ(GetDrawScreenPixel(16, 16) & 0xFFFFFF, 0);
    EXPECT_EQ(GetDrawScreenPixel(26, 16) & 0xFFFFFF, 0);
}

TEST_F(D3D9Shapes, TheCalibrationFollowsADriverThatPlacesSpanStartsOtherwise) {
    // Span starts moved left by the driver light pixel (5, 16) at the first
    // offset; moved a little, the second offset is right, moved further
    // neither is and the calibration ends at 0.
    struct Case {
        float shift, result;
    } cases[] = {{0.0f, -0.5f}, {-0.3f, -0.1f}, {-0.7f, 0.0f}};
    for (const Case& c : cases) {
        startShift = c.shift;
        ASSERT_TRUE(Start(Renderer::Direct3D9, 32, 320, 240));
        EXPECT_EQ(SpanStartOffset, c.result) << "shift " << c.shift;
    }
}

TEST_F(D3D9Shapes, CirclesEmitTheirSpansAndPointsInOrder) {
    EXPECT_EQ(G_D3D_DrawCircle(16, 16, 0, White(), 1, 0, 0), 0);
    EXPECT_EQ(Spans(), (std::vector<std::tuple<int, int, int>>{{16, 16, 16}}));
    Empty();
    EXPECT_EQ(G_D3D_DrawCircle(16, 16, 0, White(), 0, 0, 0), 0);
    EXPECT_EQ(Points(), (std::vector<std::pair<int, int>>(4, {16, 16})));
    Empty();
    EXPECT_EQ(G_D3D_DrawCircle(16, 16, 1, White(), 1, 0, 0), 0);
    EXPECT_EQ(Spans(), (std::vector<std::tuple<int, int, int>>{{16, 15, 17}, {17, 16, 16}, {15, 16, 16}}));
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_GE(calls[0].v.size(), 2u);
    EXPECT_EQ(calls[0].v[0].x, 14.5f);
    EXPECT_EQ(calls[0].v[1].x, 17.5f);
    EXPECT_EQ(calls[0].v[0].y, 16.0f);
    // The colour: white times the draw colour, its alpha.
    EXPECT_EQ(calls[0].v[0].colour, 0xFFFFFFFFu);
    Empty();
    // A negative radius: 0 and nothing, outline or filled, as the graphics
    // core and the software renderer take it.
    for (int fill : {0, 1}) {
        EXPECT_EQ(G_D3D_DrawCircle(16, 16, -5, White(), fill, 0, 0), 0);
        G_D3D9_FlushVertices(0);
        EXPECT_TRUE(calls.empty()) << fill;
        Empty();
    }
    // Radius 3 reaches the diagonal: those points come twice, the rest once.
    EXPECT_EQ(G_D3D_DrawCircle(50, 50, 3, White(), 0, 0, 0), 0);
    std::map<std::pair<int, int>, int> seen;
    for (const auto& p : Points()) ++seen[p];
    EXPECT_EQ(seen.size(), 16u);
    for (const auto& [p, n] : seen)
        EXPECT_EQ(n, std::abs(p.first - 50) == std::abs(p.second - 50) ? 2 : 1) << p.first << ", " << p.second;
}

TEST_F(D3D9Shapes, OvalsWalkAsTheCircleOfTheirLargerRadius) {
    EXPECT_EQ(G_D3D9_DrawOval(50, 50, 4, 2, White(), 0, 0, 0), 0);
    const std::vector<std::pair<int, int>> order = {{46, 50}, {54, 50}, {47, 51}, {53, 51}, {47, 49}, {53, 49},
                                                    {48, 51}, {52, 51}, {48, 49}, {52, 49}, {49, 52}, {51, 52},
                                                    {49, 48}, {51, 48}, {50, 48}, {50, 52}};
    EXPECT_EQ(Points(), order);
    Empty();
    EXPECT_EQ(G_D3D9_DrawOval(50, 50, 5, 1, White(), 1, 0, 0), 0);
    const auto fiveByOne = Spans();
    std::set<std::tuple<int, int, int>> filled(fiveByOne.begin(), fiveByOne.end());
    EXPECT_EQ(filled, (std::set<std::tuple<int, int, int>>{{50, 45, 55}, {49, 50, 50}, {51, 50, 50}}));
    // Equal radii: the circle's pixels, filled and outlined.
    for (int r : {1, 2, 7, 10, 23}) {
        Empty();
        G_D3D9_DrawOval(100, 100, r, r, White(), 1, 0, 0);
        const std::set<std::pair<int, int>> oval = Covered(true);
        Empty();
        G_D3D_DrawCircle(100, 100, r, White(), 1, 0, 0);
        EXPECT_EQ(oval, Covered(true)) << "filled radius " << r;
        Empty();
        G_D3D9_DrawOval(100, 100, r, r, White(), 0, 0, 0);
        const std::vector<std::pair<int, int>> ovalPoints = Points();
        Empty();
        G_D3D_DrawCircle(100, 100, r, White(), 0, 0, 0);
        const std::vector<std::pair<int, int>> circlePoints = Points();
        EXPECT_EQ(std::set(ovalPoints.begin(), ovalPoints.end()), std::set(circlePoints.begin(), circlePoints.end()))
            << "outline radius " << r;
    }
    Empty();
    EXPECT_EQ(G_D3D9_DrawOval(50, 50, 0, 4, White(), 1, 0, 0), -1);
    EXPECT_EQ(G_D3D9_DrawOval(50, 50, 4, 0, White(), 0, 0, 0), -1);
    EXPECT_TRUE(calls.empty());
    // Negative radii count by their size.
    EXPECT_EQ(G_D3D9_DrawOval(50, 50, -5, -1, White(), 1, 0, 0), 0);
    const auto negative = Spans();
    EXPECT_EQ(std::set(negative.begin(), negative.end()),
              (std::set<std::tuple<int, int, int>>{{50, 45, 55}, {49, 50, 50}, {51, 50, 50}}));
}

TEST_F(D3D9Shapes, SpansAreClampedAndRowsOutsideDropped) {
    SetDrawClipRect(10, 20, 100, 80);
    EXPECT_EQ(G_D3D_DrawCircle(12, 22, 8, White(), 1, 0, 0), 0);
    const auto spans = Spans();
    ASSERT_FALSE(spans.empty());
    for (const auto& [row, from, to] : spans) {
        EXPECT_GE(row, 20);
        EXPECT_GE(from, 10);
        EXPECT_LE(to, 20);
    }
    EXPECT_EQ(std::get<1>(spans[0]), 10);
    EXPECT_EQ(calls[0].v[0].x, 9.5f);
    // Rows 20 .. 30 once each.
    std::set<int> rows;
    for (const auto& s : spans) EXPECT_TRUE(rows.insert(std::get<0>(s)).second);
    EXPECT_EQ(rows, (std::set<int>{20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}));
    // A shape beside the area returns at once, without a device call.
    Empty();
    const int before = GraphicsDrawCallCount;
    EXPECT_EQ(G_D3D_DrawCircle(300, 22, 8, White(), 1, 0, 0), 0);
    EXPECT_EQ(G_D3D9_DrawOval(50, 200, 1 << 30, 8, White(), 0, 0, 0), 0);
    EXPECT_EQ(G_D3D9_DrawCircleThickness(50, -100, 20, White(), 4), 0);
    EXPECT_EQ(G_D3D9_DrawThickOval(-1000, 50, 20, 900, White(), 4), 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(GraphicsDrawCallCount, before);
}

TEST_F(D3D9Shapes, ManySpansGoInSeveralCallsThatAddUpToOne) {
    // A target of 1300 rows: a filled circle of 1201 rows fills the array
    // once (1000 lines) and sends the rest in a second call.
    const int target = CreateDrawableGraph(1300, 1300, 0);
    ASSERT_GE(target, 0);
    ASSERT_EQ(SetDrawTargetScreen(target), 0);
    Empty();
    EXPECT_EQ(G_D3D_DrawCircle(650, 650, 600, White(), 1, 0, 0), 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].v.size(), 2000u);
    EXPECT_EQ(calls[1].v.size(), 402u);
    std::set<int> rows;
    for (const auto& [row, from, to] : Spans()) {
        EXPECT_TRUE(rows.insert(row).second) << row;
        EXPECT_LE(from, to);
    }
    EXPECT_EQ(rows.size(), 1201u);
    EXPECT_EQ(*rows.begin(), 50);
    EXPECT_EQ(*rows.rbegin(), 1250);
    // Points the same way: more than 1999 are drawn 2000 at a time.
    Empty();
    EXPECT_EQ(G_D3D_DrawCircle(650, 650, 600, White(), 0, 0, 0), 0);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].v.size(), 2000u);
    SetDrawTargetScreen(-2);
}

TEST_F(D3D9Shapes, LargeRadiiWalkIn64Bits) {
    // A circle of radius 60000 whose top crosses the screen: every row from
    // its top to the screen's bottom, the top row's end about the square
    // root of 2r right of the centre.
    EXPECT_EQ(G_D3D_DrawCircle(-200, 60100, 60000, White(), 1, 0, 0), 0);
    std::map<int, std::pair<int, int>> rows;
    for (const auto& [row, from, to] : Spans()) rows[row] = {from, to};
    ASSERT_EQ(rows.size(), 140u);
    EXPECT_EQ(rows.begin()->first, 100);
    EXPECT_EQ(rows.rbegin()->first, 239);
    const auto [topFrom, topTo] = rows.begin()->second;
    EXPECT_EQ(topFrom, 0);
    EXPECT_GT(topTo + 200, 200);
    EXPECT_LT(topTo + 200, 400);
    // A thin oval of major radius 50000: A x A / B needs more than 32 bits;
    // its rows stay within its minor radius.
    Empty();
    EXPECT_EQ(G_D3D9_DrawOval(160, 120, 50000, 3, White(), 1, 0, 0), 0);
    std::set<int> ovalRows;
    for (const auto& [row, from, to] : Spans()) {
        ovalRows.insert(row);
        if (row == 120) {
            EXPECT_EQ(std::make_pair(from, to), std::make_pair(0, 319));
        }
    }
    EXPECT_EQ(ovalRows, (std::set<int>{117, 118, 119, 120, 121, 122, 123}));
    Empty();
    EXPECT_EQ(G_D3D9_DrawOval(160, 120, 3, 50000, White(), 0, 0, 0), 0);
    for (const auto& [x, y] : Points()) {
        EXPECT_GE(x, 157);
        EXPECT_LE(x, 163);
    }
}

// The device's circle and oval walks taken step by step to their ends, cut
// to the draw area as the device cuts them: right and bottom sides trimmed by
// a pixel on request, each span's row once, the calibrated span offsets.
struct WholeWalk {
    int64_t cx, cy;
    bool trimRight, trimBottom;
    Platform::RECT clip;
    std::set<int64_t> rowsDone;
    std::vector<std::pair<float, float>> out;

    int64_t Right(int64_t x) const { return trimRight && x > cx ? x - 1 : x; }
    int64_t Bottom(int64_t y) const { return trimBottom && y > cy ? y - 1 : y; }
    void Point(int64_t x, int64_t y) {
        x = Right(x), y = Bottom(y);
        if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom) out.emplace_back(float(x), float(y));
    }
    void Span(int64_t y, int64_t xl, int64_t xr) {
        y = Bottom(y), xr = Right(xr);
        if (xr < clip.left || xl >= clip.right || y < clip.top || y >= clip.bottom || y < 0) return;
        if (!rowsDone.insert(y).second) return;
        out.emplace_back(float(std::max<int64_t>(xl, clip.left)) + SpanStartOffset, float(y));
        out.emplace_back(float(std::min<int64_t>(xr, clip.right - 1) + 1) + SpanEndOffset, float(y));
    }
    void Circle(int64_t r, int fill) {
        int64_t px = 0, py = r, d = 3 - 2 * r;
        for (; px <= py; ++px) {
            if (fill != 0 && px == 0) {
                Span(cy, cx - r, cx + r);
            } else if (fill != 0) {
                Span(cy + px, cx - py, cx + py), Span(cy - px, cx - py, cx + py);
            } else if (px == 0) {
                Point(cx - r, cy), Point(cx + r, cy), Point(cx, cy + r), Point(cx, cy - r);
            } else {
                Point(cx - py, cy + px), Point(cx + py, cy + px), Point(cx + px, cy + py), Point(cx - px, cy + py);
                Point(cx + py, cy - px), Point(cx - py, cy - px), Point(cx + px, cy - py), Point(cx - px, cy - py);
            }
            if (d >= 0) {
                if (fill != 0) Span(cy + py, cx - px, cx + px), Span(cy - py, cx - px, cx + px);
                d += 4 * (px - py) + 10;
                --py;
            } else {
                d += 4 * px + 6;
            }
        }
    }
    void Oval(int64_t rx, int64_t ry, int fill) {
        const bool wide = rx >= ry;
        int64_t a = wide ? rx : ry, b = 0, acc = 0, d = 3 - 2 * a, e = 3 - 4 * a, k = 4 * a;
        const int64_t A = a, B = wide ? ry : rx, Q = A * A / B;
        bool grew = false, moved = false;
        auto accumulate = [&] {
            acc += B;
            if (acc >= Q) acc -= Q, ++b, grew = true;
        };
        auto step = [&] {
            grew = moved = false;
            if (d < 0) {
                // As the device does: steps that neither grow b nor bring d
                // to 0 or above are taken together.
                const int64_t skip = std::min((-d + 4 * b + 1) / (4 * b + 2), (Q - acc + B - 1) / B) - 1;
                if (skip > 0) acc += skip * B, d += skip * (4 * b + 2), e += skip * 4 * b;
                accumulate();
                d += 4 * b + 2;
                e += 4 * b;
            } else {
                --a, k -= 4, moved = true;
                if (e >= 0) {
                    d -= k;
                    e += 2 - k;
                } else {
                    accumulate();
                    d += 4 * (b - a) + 2;
                    e += 4 * (b - a) + 2;
                }
            }
            moved = moved || grew;
            return a;
        };
        if (fill != 0 && wide) {
            Span(cy, cx - A, cx + A);
            for (int64_t at = step(); at >= 0; at = step())
                if (grew) Span(cy + b, cx - a, cx + a), Span(cy - b, cx - a, cx + a);
        } else if (fill != 0) {
            for (int64_t at = a; at >= 0; at = step())
                if (d >= 0) Span(cy - a, cx - b, cx + b), Span(cy + a, cx - b, cx + b);
        } else if (wide) {
            Point(cx - A, cy), Point(cx + A, cy);
            for (int64_t at = step(); at > 0; at = step())
                if (moved) Point(cx - a, cy + b), Point(cx + a, cy + b), Point(cx - a, cy - b), Point(cx + a, cy - b);
            Point(cx, cy - b), Point(cx, cy + b);
        } else {
            Point(cx, cy - A), Point(cx, cy + A);
            for (int64_t at = step(); at > 0; at = step())
                if (moved) Point(cx + b, cy - a), Point(cx + b, cy + a), Point(cx - b, cy - a), Point(cx - b, cy + a);
            Point(cx - b, cy), Point(cx + b, cy);
        }
    }
};

std::vector<std::pair<float, float>> Drawn() {
    std::vector<std::pair<float, float>> got;
    for (const Call& c : calls)
        for (const V& v : c.v) got.emplace_back(v.x, v.y);
    return got;
}

// Circles and ovals much larger than the screen, seen at every angle of the
// part of them their walks go round (wide and tall, near circles and long
// ones, the centre on each side, with and without the right and bottom sides
// trimmed), filled and outlined: the device gets what the whole walk hands
// it, and the walks do move on past what is unseen.
TEST_F(D3D9Shapes, HugeShapesSeenPartWayRoundDrawWhatTheWholeWalkDraws) {
    struct Case {
        int64_t x, y, rx, ry;
        int trimRight, trimBottom;
    };
    std::vector<Case> cases;
    const std::pair<int64_t, int64_t> radii[] = {{3000, 3000}, {3000, 2990}, {4000, 1000}, {5000, 300},
                                                  {2000, 90},   {700, 700},   {600, 6},     {1 << 16, 1 << 14}};
    for (auto [major, minor] : radii) {
        cases.push_back({160, 120, major, minor, 0, 0});
        cases.push_back({160, 120, minor, major, 1, 1});
        cases.push_back({160 - major + 20, 130, major, minor, 1, 0});
        cases.push_back({170, 120 - major + 20, minor, major, 0, 1});
        // Rows of the flat top and bottom seen, the centre over the area and
        // beside it.
        cases.push_back({160, 100 + minor, major, minor, 0, 0});
        cases.push_back({160 - major / 2, 200 - minor, major, minor, 1, 1});
        cases.push_back({160 + major - 30, 10 - minor, major, minor, 0, 1});
        for (int k = 1; k < 12; ++k) {
            // A point of the outline at angle k * 7.5 degrees, put at the
            // middle of the area.
            const double angle = k * 3.14159265358979 / 24;
            const int64_t px = static_cast<int64_t>(double(major) * std::cos(angle)),
                          py = static_cast<int64_t>(double(minor) * std::sin(angle));
            const int64_t nudge = k % 3 - 1;
            const int tr = k % 2, tb = (k / 2) % 2;
            cases.push_back({160 + px, 120 + py + nudge, major, minor, tr, tb});
            cases.push_back({160 - px, 120 - py, major, minor, tb, tr});
            cases.push_back({160 + py + nudge, 120 + px, minor, major, tr, tb});
            cases.push_back({160 - py, 120 - px + nudge, minor, major, tb, tr});
        }
    }
    const Platform::RECT clips[] = {{0, 0, 320, 240}, {40, 60, 120, 160}};
    const int64_t skipsBefore = MemImgShapeSkips;
    for (const Platform::RECT& clip : clips) {
        SetDrawClipRect(clip.left, clip.top, clip.right, clip.bottom);
        for (const Case& c : cases)
            for (int fill : {0, 1}) {
                const bool circle = c.rx == c.ry;
                Empty();
                const int x = int(c.x), y = int(c.y);
                ASSERT_EQ(circle ? G_D3D_DrawCircle(x, y, int(c.rx), White(), fill, c.trimRight, c.trimBottom)
                                 : G_D3D9_DrawOval(x, y, int(c.rx), int(c.ry), White(), fill, c.trimRight,
                                                   c.trimBottom),
                          0);
                WholeWalk whole{c.x, c.y, c.trimRight != 0, c.trimBottom != 0, clip, {}, {}};
                if (circle) {
                    whole.Circle(c.rx, fill);
                } else {
                    whole.Oval(c.rx, c.ry, fill);
                }
                ASSERT_EQ(Drawn(), whole.out) << c.x << ", " << c.y << " " << c.rx << " x " << c.ry << " trimmed "
                                              << c.trimRight << ", " << c.trimBottom << " fill " << fill << " clip "
                                              << clip.left;
            }
    }
    SetDrawClipRect(0, 0, 320, 240);
    EXPECT_GT(MemImgShapeSkips - skipsBefore, int64_t(cases.size()));
}

TEST_F(D3D9Shapes, ThickOutlinesDrawTheirTablesRows) {
    struct Case {
        int r, thickness, top, bottom;
        std::vector<std::pair<float, float>> row50;  // the lines of row 50
    } cases[] = {{10, 3, 39, 61, {{39, 42}, {59, 62}}}, {10, 4, 38, 62, {{38, 42}, {59, 63}}}};
    for (const Case& c : cases) {
        Empty();
        EXPECT_EQ(G_D3D9_DrawCircleThickness(50, 50, c.r, White(), c.thickness), 0);
        std::set<int> rows;
        std::vector<std::pair<float, float>> row50;
        for (const Call& call : calls)
            for (size_t i = 0; i + 1 < call.v.size(); i += 2) {
                rows.insert(int(call.v[i].y));
                if (call.v[i].y == 50.0f) row50.emplace_back(call.v[i].x, call.v[i + 1].x);
            }
        EXPECT_EQ(*rows.begin(), c.top) << c.thickness;
        EXPECT_EQ(*rows.rbegin(), c.bottom) << c.thickness;
        EXPECT_EQ(int(rows.size()), c.bottom - c.top + 1) << c.thickness;
        EXPECT_EQ(row50, c.row50) << c.thickness;
    }
    // The ring's pixels on the screen.
    G_D3D9_FlushVertices(0);
    for (int x : {38, 39, 41, 42, 58, 59, 61, 62})
        EXPECT_EQ(GetDrawScreenPixel(x, 50) & 0xFFFFFF, x == 42 || x == 58 ? 0u : 0xFFFFFFu) << x;
    // Radius 3 with thickness 9 has no inside: a disc, one line a row.
    Empty();
    EXPECT_EQ(G_D3D9_DrawCircleThickness(100, 100, 3, White(), 9), 0);
    std::map<int, int> perRow;
    for (const Call& call : calls)
        for (size_t i = 0; i < call.v.size(); i += 2) ++perRow[int(call.v[i].y)];
    EXPECT_FALSE(perRow.empty());
    for (const auto& [row, n] : perRow) EXPECT_EQ(n, 1) << row;
    // The oval in the same case has no table: -1, nothing drawn.
    Empty();
    EXPECT_EQ(G_D3D9_DrawThickOval(100, 100, 3, 6, White(), 9), -1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(G_D3D9_DrawCircleThickness(100, 100, 10, White(), 1), -1);
    EXPECT_EQ(G_D3D9_DrawThickOval(100, 100, 10, 8, White(), 1), -1);
}

TEST_F(D3D9Shapes, BoxesAndLinesGoIntoTheBatch) {
    auto positions = [](const std::vector<BV>& v) {
        std::vector<std::pair<float, float>> out;
        for (const BV& b : v) out.emplace_back(b.x, b.y);
        return out;
    };
    Empty();
    ASSERT_EQ(G_D3D9_DrawFillBox(10, 20, 30, 40, White()), 0);
    ASSERT_EQ(D3D9VertexBatch.VertexCount, 6);
    ASSERT_EQ(D3D9VertexBatch.TextureKind, 0);
    const auto ordered = Batched(6);
    EXPECT_EQ(positions(ordered), (std::vector<std::pair<float, float>>{{10, 20}, {30, 20}, {10, 40}, {30, 40},
                                                                        {10, 40}, {30, 20}}));
    EXPECT_EQ(ordered[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(ordered[3].colour, 0xFFFFFFFFu);
    for (auto corners : {std::array<int, 4>{30, 40, 10, 20}, {30, 20, 10, 40}, {10, 40, 30, 20}}) {
        Empty();
        ASSERT_EQ(G_D3D9_DrawFillBox(corners[0], corners[1], corners[2], corners[3], White()), 0);
        EXPECT_EQ(positions(Batched(6)), positions(ordered));
    }
    // Clipped to nothing: 0 and no vertices.
    Empty();
    EXPECT_EQ(G_D3D9_DrawFillBox(-30, 5, -10, 50, White()), 0);
    EXPECT_EQ(G_D3D9_DrawFillBox(10, 5, 10, 50, White()), 0);
    EXPECT_EQ(D3D9VertexBatch.VertexCount, 0);

    // The outline: its top band on row 20, its bottom on row 39. Corners in
    // any order, crossed ones (only one pair reversed) too, give the same
    // bands: each axis is put in order on its own.
    Empty();
    ASSERT_EQ(G_D3D9_DrawBoxOutline(10, 20, 30, 40, White()), 0);
    ASSERT_EQ(D3D9VertexBatch.VertexCount, 24);
    const auto upright = positions(Batched(24));
    EXPECT_EQ(std::vector(upright.begin(), upright.begin() + 6),
              (std::vector<std::pair<float, float>>{{10, 20}, {30, 20}, {10, 21}, {30, 21}, {10, 21}, {30, 20}}));
    EXPECT_EQ(std::vector(upright.begin() + 18, upright.end()),
              (std::vector<std::pair<float, float>>{{11, 39}, {29, 39}, {11, 40}, {29, 40}, {11, 40}, {29, 39}}));
    for (auto corners : {std::array<int, 4>{30, 20, 10, 40}, {10, 40, 30, 20}, {30, 40, 10, 20}}) {
        Empty();
        ASSERT_EQ(G_D3D9_DrawBoxOutline(corners[0], corners[1], corners[2], corners[3], White()), 0);
        ASSERT_EQ(D3D9VertexBatch.VertexCount, 24);
        EXPECT_EQ(positions(Batched(24)), upright) << corners[0] << "," << corners[1] << " " << corners[2] << ","
                                                   << corners[3];
    }
    // An empty box has no border.
    Empty();
    EXPECT_EQ(G_D3D9_DrawBoxOutline(10, 20, 10, 40, White()), 0);
    EXPECT_EQ(D3D9VertexBatch.VertexCount, 0);

    struct LineCase {
        int x1, y1, x2, y2;
        float endX, endY;
    } lines[] = {{10, 20, 30, 20, 29.9f, 20}, {30, 20, 10, 20, 10.1f, 20}, {10, 20, 10, 30, 10, 29.9f},
                 {10, 30, 10, 20, 10, 20.1f}, {10, 20, 30, 35, 30, 35}};
    for (const LineCase& l : lines) {
        Empty();
        ASSERT_EQ(G_D3D9_DrawLine(l.x1, l.y1, l.x2, l.y2, White()), 0);
        ASSERT_EQ(D3D9VertexBatch.VertexCount, 2);
        EXPECT_EQ(D3D9VertexBatch.PrimitiveType, int(D3DPT_LINELIST));
        const auto v = Batched(2);
        EXPECT_EQ(v[0].x, float(l.x1));
        EXPECT_EQ(v[0].y, float(l.y1));
        EXPECT_FLOAT_EQ(v[1].x, l.endX) << l.x1 << "," << l.y1 << " " << l.x2 << "," << l.y2;
        EXPECT_FLOAT_EQ(v[1].y, l.endY) << l.x1 << "," << l.y1 << " " << l.x2 << "," << l.y2;
    }
    Empty();
    EXPECT_EQ(G_D3D9_DrawLine(40, 40, 40, 40, White()), 0);
    EXPECT_EQ(D3D9VertexBatch.VertexCount, 0);
}

TEST_F(D3D9Shapes, TrianglesQuadranglesAndVertexLists) {
    // Filled and outlined triangles use different primitive types: a switch
    // draws the batch, two alike share it.
    Empty();
    int before = GraphicsDrawCallCount;
    G_D3D9_DrawTriangle(10, 10, 50, 10, 10, 50, White(), 1);
    G_D3D9_DrawTriangle(60, 10, 90, 10, 60, 50, White(), 1);
    EXPECT_EQ(GraphicsDrawCallCount, before);
    EXPECT_EQ(D3D9VertexBatch.VertexCount, 6);
    EXPECT_EQ(D3D9VertexBatch.PrimitiveType, int(D3DPT_TRIANGLELIST));
    G_D3D9_DrawTriangle(10, 60, 50, 60, 10, 100, White(), 0);
    EXPECT_EQ(GraphicsDrawCallCount, before + 1);
    EXPECT_EQ(D3D9VertexBatch.VertexCount, 6);
    EXPECT_EQ(D3D9VertexBatch.PrimitiveType, int(D3DPT_LINELIST));
    const auto edges = Batched(6);
    const std::pair<float, float> want[6] = {{10, 60}, {50, 60}, {50, 60}, {10, 100}, {10, 100}, {10, 60}};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(std::make_pair(edges[i].x, edges[i].y), want[i]) << i;
    G_D3D9_DrawTriangle(10, 60, 50, 60, 10, 100, White(), 1);
    EXPECT_EQ(GraphicsDrawCallCount, before + 2);

    // The quadrangle: its corners around it, filled as a strip 1, 2, 4, 3.
    Empty();
    before = GraphicsDrawCallCount;
    EXPECT_EQ(G_D3D9_DrawQuadrangle(10, 10, 60, 12, 58, 50, 12, 48, White(), 1), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].type, int(D3DPT_TRIANGLESTRIP));
    const std::pair<float, float> strip[4] = {{10, 10}, {60, 12}, {12, 48}, {58, 50}};
    ASSERT_EQ(calls[0].v.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(std::make_pair(calls[0].v[i].x, calls[0].v[i].y), strip[i]) << i;
    EXPECT_EQ(G_D3D9_DrawQuadrangle(10, 10, 60, 12, 58, 50, 12, 48, White(), 0), 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].type, int(D3DPT_LINESTRIP));
    ASSERT_EQ(calls[1].v.size(), 5u);
    EXPECT_EQ(calls[1].v[4].x, 10.0f);
    EXPECT_EQ(calls[1].v[2].x, 58.0f);
    EXPECT_EQ(GraphicsDrawCallCount, before + 2);

    // The vertex list reaches the device as given; what it cannot take is refused.
    struct ListVertex {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    } list[3] = {{10, 10, 0, 1, 0xFFFF0000u, 0, 0}, {50, 10, 0, 1, 0xFF00FF00u, 0, 0}, {10, 50, 0, 1, 0xFF0000FFu, 0, 0}};
    Empty();
    EXPECT_EQ(G_D3D9_DrawVertexList2D(list, 3, D3DPT_TRIANGLELIST, nullptr, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].type, int(D3DPT_TRIANGLELIST));
    EXPECT_EQ(calls[0].v[1].colour, 0xFF00FF00u);
    EXPECT_EQ(G_D3D9_DrawVertexList2D(list, 3, 7, nullptr, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(G_D3D9_DrawVertexList2D(list, 0, D3DPT_TRIANGLELIST, nullptr, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(G_D3D9_DrawVertexList2D(nullptr, 3, D3DPT_TRIANGLELIST, nullptr, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(D3D9Shapes, ColoursFollowTheDrawColour) {
    SetDrawBlendState(1, 128);
    SetDrawBrightRGB(255, 128, 0);
    Empty();
    G_D3D_DrawCircle(50, 50, 2, MakeScreenColorValue(200, 100, 51), 1, 0, 0);
    ASSERT_FALSE(calls.empty());
    // 200, 100 x 128 / 255 = 50, 51 x 0 = 0; alpha the blend parameter.
    EXPECT_EQ(calls[0].v[0].colour, 0x80C83200u);
    SetDrawBlendState(0, 255);
    SetDrawBrightRGB(255, 255, 255);
}

TEST_F(D3D9Shapes, NothingIsDrawnWithoutADevice) {
    End();
    EXPECT_EQ(G_D3D_DrawCircle(10, 10, 5, 0, 1, 0, 0), -1);
    EXPECT_EQ(G_D3D9_DrawCircleThickness(10, 10, 5, 0, 3), -1);
    EXPECT_EQ(G_D3D9_DrawOval(10, 10, 5, 4, 0, 1, 0, 0), -1);
    EXPECT_EQ(G_D3D9_DrawThickOval(10, 10, 5, 4, 0, 3), -1);
    EXPECT_EQ(G_D3D9_DrawFillBox(0, 0, 5, 5, 0), -1);
    EXPECT_EQ(G_D3D9_DrawBoxOutline(0, 0, 5, 5, 0), -1);
    EXPECT_EQ(G_D3D9_DrawLine(0, 0, 5, 5, 0), -1);
    EXPECT_EQ(G_D3D9_DrawTriangle(0, 0, 5, 5, 0, 5, 0, 1), -1);
    EXPECT_EQ(G_D3D9_DrawQuadrangle(0, 0, 5, 0, 5, 5, 0, 5, 0, 1), -1);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace D3D9DrawTest
