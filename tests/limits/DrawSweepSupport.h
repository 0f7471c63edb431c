// Rows of the 2-D draw sweeps that take each argument alone to the ends of
// its own type (an int, an unsigned colour, a float or double position,
// scale or angle), and the judge that reads what such a draw paints on the
// software screen: the pixels inside its shape as well as outside.
#pragma once

#include "SweepSupport.h"

#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxMemImg.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace LimitsTest {

// A float or double argument kept in an Args slot: the bits of its double.
inline int64_t Real(double v) { return std::bit_cast<int64_t>(v); }
inline double AsReal(int64_t bits) { return std::bit_cast<double>(bits); }
inline float AsFloat(int64_t bits) { return static_cast<float>(AsReal(bits)); }

// What each argument of a row runs through.
enum class Ends {
    Int,       // IntEnds
    Unsigned,  // the ends of a 32-bit unsigned, and an ordinary colour
    Real,      // the ends of a float or double (as the float it becomes), and 0
    Byte,      // the ends of an 8-bit unsigned, and an ordinary value
    Word,      // the ends of a 64-bit unsigned (as its bits), and 0 and 1
};

inline const std::vector<int64_t>& ValuesOf(Ends kind) {
    static const std::vector<int64_t> ints = IntEnds();
    static const std::vector<int64_t> unsigneds = {0, INT32_MAX, int64_t{1} << 31, UINT32_MAX, 0x123456};
    static const std::vector<int64_t> reals = [] {
        std::vector<int64_t> v;
        for (float f : TypeEnds<float>()) v.push_back(Real(f));
        // Past the float range once multiplied by a graph's size.
        v.push_back(Real(1e34));
        v.push_back(Real(0.0));
        return v;
    }();
    static const std::vector<int64_t> bytes = {0, 255, 7};
    static const std::vector<int64_t> words = {0, 1, INT32_MAX, INT64_MAX, INT64_MIN, -1};
    if (kind == Ends::Word) return words;
    return kind == Ends::Int ? ints : kind == Ends::Unsigned ? unsigneds : kind == Ends::Byte ? bytes : reals;
}

inline std::string Describe(const Args& a, const std::vector<Ends>& kinds) {
    std::string s = "(";
    for (size_t i = 0; i < a.size(); ++i) {
        char text[40];
        if (kinds[i] == Ends::Real) std::snprintf(text, sizeof text, "%g", AsReal(a[i]));
        else std::snprintf(text, sizeof text, "%lld", static_cast<long long>(a[i]));
        s += (i ? ", " : "") + std::string(text);
    }
    return s + ")";
}

// Calls the entry with each argument alone at every value of its kind, the
// others at their ordinary values (no pairs: one argument at a time is what
// the ends of its own range ask). Returns the number of calls that failed.
template <class Check>
int SweepEach(const Entry& entry, const std::vector<Ends>& kinds, Check check) {
    int failures = 0;
    if (entry.before) entry.before();
    for (size_t i = 0; i < entry.normal.size(); ++i)
        for (int64_t v : ValuesOf(kinds[i])) {
            Args args = entry.normal;
            args[i] = v;
            if (entry.skip && entry.skip(args)) continue;
            const std::string why = check(entry, args);
            if (!why.empty() && ++failures <= 10) ADD_FAILURE() << entry.name << Describe(args, kinds) << " " << why;
        }
    if (entry.after) entry.after();
    return failures;
}

// ---- what a draw paints ----------------------------------------------------------------

// A convex shape in screen coordinates (pixel centres at x + 0.5): the
// pixels whose centres lie inside it by more than `inside` are the shape's,
// those outside it by more than `outside` are not; between lies its edge,
// whose pixels the kernels' rounding decides.
struct Shape {
    std::vector<double> xs, ys;  // corners in order round the shape
};
struct Painted {
    std::vector<Shape> shapes;  // what the draw covers
    bool whole = false;         // it covers the whole screen
    double inside = 1.0, outside = 1.0;
    // The draw's clip (left, top, right, bottom): nothing outside it.
    std::array<double, 4> clip = {-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL};
};

// A convex polygon's edges: a point's signed distance from the inside
// (positive inside) is the least of its distances from them; none for a
// polygon with a corner that is no finite number, or with no area, which
// covers nothing. Each edge is kept as its unit normal and a point of its
// line near the screen, found in quad precision: from a corner 1e30 away
// the distance of a pixel would pass what a double keeps.
struct Edges {
    struct Edge {
        double nx, ny, x0, y0;
    };
    std::vector<Edge> edges;
    bool valid = true;
    double Depth(double px, double py) const {
        if (!valid) return -HUGE_VAL;
        double depth = HUGE_VAL;
        for (const Edge& e : edges) depth = std::min(depth, e.nx * (px - e.x0) + e.ny * (py - e.y0));
        return depth;
    }
};
inline Edges EdgesOf(const Shape& s, double nearX = 32, double nearY = 24) {
    using Quad = __float128;
    Edges e;
    const size_t n = s.xs.size();
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(s.xs[i]) || !std::isfinite(s.ys[i])) {
            e.valid = false;
            return e;
        }
    Quad area = 0;
    for (size_t i = 0; i < n; ++i)
        area += Quad(s.xs[i]) * Quad(s.ys[(i + 1) % n]) - Quad(s.xs[(i + 1) % n]) * Quad(s.ys[i]);
    if (area == 0) {
        e.valid = false;
        return e;
    }
    const double turn = area > 0 ? 1.0 : -1.0;
    for (size_t i = 0; i < n; ++i) {
        const Quad ax = s.xs[i], ay = s.ys[i], bx = s.xs[(i + 1) % n], by = s.ys[(i + 1) % n];
        const Quad ex = bx - ax, ey = by - ay, length2 = ex * ex + ey * ey;
        if (length2 == 0) continue;
        const Quad t = ((Quad(nearX) - ax) * ex + (Quad(nearY) - ay) * ey) / length2;
        const double length = std::hypot(static_cast<double>(ex), static_cast<double>(ey));
        e.edges.push_back({turn * -static_cast<double>(ey) / length, turn * static_cast<double>(ex) / length,
                           static_cast<double>(ax + t * ex), static_cast<double>(ay + t * ey)});
    }
    return e;
}

// The screen's raw pixels, row by row.
inline std::vector<uint32_t> ScreenWords(const VoDov::MEMIMG& screen) {
    std::vector<uint32_t> out(size_t(screen.Width) * screen.Height);
    for (int y = 0; y < screen.Height; ++y)
        std::memcpy(&out[size_t(y) * screen.Width], screen.Pixels + size_t(y) * screen.Base->Pitch,
                    size_t(screen.Width) * 4);
    return out;
}
inline void PutScreenWords(VoDov::MEMIMG& screen, const std::vector<uint32_t>& words) {
    for (int y = 0; y < screen.Height; ++y)
        std::memcpy(screen.Pixels + size_t(y) * screen.Base->Pitch, &words[size_t(y) * screen.Width],
                    size_t(screen.Width) * 4);
}

// The draw on a black 32-bit screen, its pixels read against `painted` in
// `rgb`: "" when every pixel is as the shape says, else the first that is
// not. The screen is then put back as it was, so that what an earlier call
// left there can neither hide nor fake a pixel.
template <class Draw>
std::string JudgePainted(const Painted& painted, uint32_t rgb, Draw draw, int64_t* result) {
    using namespace VoDov;
    MEMIMG& screen = SoftwareScreens.main;
    const std::vector<uint32_t> saved = ScreenWords(screen);
    ClearSoftImage(&screen, nullptr, SoftScreenColour(0));
    *result = draw();
    const std::vector<uint32_t> after = ScreenWords(screen);
    PutScreenWords(screen, saved);
    std::vector<Edges> edges;
    for (const Shape& s : painted.shapes) edges.push_back(EdgesOf(s));
    for (int y = 0; y < screen.Height; ++y)
        for (int x = 0; x < screen.Width; ++x) {
            const uint32_t pixel = after[size_t(y) * screen.Width + x] & 0xFFFFFF;
            bool must = painted.whole, may = painted.whole;
            for (const Edges& e : edges) {
                if (must) break;
                const double d = e.Depth(x + 0.5, y + 0.5);
                must = must || d > painted.inside;
                may = may || d > -painted.outside;
            }
            if (!(x >= painted.clip[0] && x < painted.clip[2] && y >= painted.clip[1] && y < painted.clip[3]))
                must = may = false;
            if ((must && pixel != rgb) || (!may && pixel != 0)) {
                char text[96];
                std::snprintf(text, sizeof text, "pixel %d,%d is %06x (%s)", x, y, pixel,
                              must ? "inside the shape" : "outside the shape");
                return text;
            }
        }
    return "";
}

// The call and the same call at its held arguments, each on the screen as it
// is: "" when both give the same result and leave the same pixels. The
// screen is put back after each.
template <class Call, class Held>
std::string SameAsHeld(Call call, Held held, int64_t* result) {
    using namespace VoDov;
    MEMIMG& screen = SoftwareScreens.main;
    const std::vector<uint32_t> saved = ScreenWords(screen);
    *result = call();
    const std::vector<uint32_t> got = ScreenWords(screen);
    PutScreenWords(screen, saved);
    const int64_t want = held();
    const std::vector<uint32_t> wanted = ScreenWords(screen);
    PutScreenWords(screen, saved);
    if (*result != want)
        return "gives " + std::to_string(*result) + ", not " + std::to_string(want) + " as at its held arguments";
    if (got != wanted) return "paints other pixels than at its held arguments";
    return "";
}

// A rectangle as a shape; an empty one covers nothing.
inline Shape Box(double left, double top, double right, double bottom) {
    return Shape{{left, right, right, left}, {top, top, bottom, bottom}};
}

// ---- what the draws' rules give for a G x G graph of one colour

// The tiled draw of a w x h graph into (x1, y1)-(x2, y2): n x n cells (n the
// diagonal over the smaller side times the scale, plus 2, made odd), each a
// step across and a step down, turned about the rectangle's centre from
// the scroll offsets, clipped to the rectangle. A scale that is not a
// positive finite number is refused; an angle that is no finite number
// leaves the cells no place. Turned cells are quadrangles with their
// corners truncated; the seams between them are edges.
inline Painted TiledShape(int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale, double angle, int w,
                          int h, int64_t* result) {
    Painted p;
    p.inside = p.outside = angle == 0.0 ? 0.4 : 1.5;
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        *result = -1;
        return p;
    }
    *result = 0;
    const double left = std::min(x1, x2), right = std::max(x1, x2), top = std::min(y1, y2), bottom = std::max(y1, y2);
    p.clip = {left, top, right, bottom};
    if (!std::isfinite(angle)) return p;
    const double diagonal = std::hypot(right - left, bottom - top);
    int n = static_cast<int>(diagonal / (std::min(w, h) * scale) + 2);
    if (n % 2 == 0) ++n;
    const double c = std::cos(angle), s = std::sin(angle);
    const double ax = w * c * scale, ay = w * s * scale, dx = -h * s * scale, dy = h * c * scale;
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    const double sx = (-(scrollX % w) - n * w / 2.0) * scale, sy = (-(scrollY % h) - n * h / 2.0) * scale;
    const double startX = cx + sx * c - sy * s, startY = cy + sx * s + sy * c;
    auto corner = [&](int row, int col, double* x, double* y) {
        *x = startX + col * ax + row * dx, *y = startY + col * ay + row * dy;
        if (angle != 0.0 && std::fabs(*x) < 2147483648.0 && std::fabs(*y) < 2147483648.0)
            *x = VoDov::HeldTrunc(*x), *y = VoDov::HeldTrunc(*y);
    };
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col) {
            Shape cell;
            const int corners[4][2] = {{row, col}, {row, col + 1}, {row + 1, col + 1}, {row + 1, col}};
            for (const auto& k : corners) {
                double x, y;
                corner(k[0], k[1], &x, &y);
                cell.xs.push_back(x), cell.ys.push_back(y);
            }
            p.shapes.push_back(cell);
        }
    return p;
}

// A float position truncated as the draws truncate it.
inline int64_t Truncated(float v) { return VoDov::HeldTrunc(v); }

// Whether a float span from a to b has lost its width: both ends truncate
// to one place that far out (2^24 or more from the origin, where a float
// steps by more than a pixel), or past the int range's end.
inline bool SpanLostFar(float a, float b) {
    const double reach = std::max(std::fabs(double{a}), std::fabs(double{b}));
    return reach >= 16777216.0 && Truncated(a) == Truncated(b);
}

// The stretched draw of the graph into the float corners: a corner that is
// no finite number has no place (nothing is drawn, 0); a side whose ends
// truncate to one place is refused (-1), unless it lies so far out that it
// has lost its width (off every screen: nothing, 0).
inline Painted StretchedShape(float x1, float y1, float x2, float y2, int64_t* result) {
    Painted p;
    p.inside = p.outside = 1.0;
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) {
        *result = 0;
        return p;
    }
    const bool lost = SpanLostFar(x1, x2) || SpanLostFar(y1, y2);
    if (!lost && (Truncated(x1) == Truncated(x2) || Truncated(y1) == Truncated(y2))) {
        *result = -1;
        return p;
    }
    *result = 0;
    if (!lost)
        p.shapes.push_back(Box(std::min<double>(x1, x2), std::min<double>(y1, y2), std::max<double>(x1, x2),
                               std::max<double>(y1, y2)));
    return p;
}

// The quadrangle of four corners, clockwise from the top-left, as the two
// triangles (top-left, top-right, bottom-left) and (bottom-right,
// bottom-left, top-right) the kernels fill; a triangle with a corner that is
// no finite number has no place and covers nothing.
inline Painted QuadShape(const double* xs, const double* ys) {
    // Corners within the int range are truncated, up to a pixel on each axis.
    Painted p;
    p.inside = p.outside = 1.5;
    p.shapes.push_back(Shape{{xs[0], xs[1], xs[3]}, {ys[0], ys[1], ys[3]}});
    p.shapes.push_back(Shape{{xs[2], xs[3], xs[1]}, {ys[2], ys[3], ys[1]}});
    return p;
}

// A w x h graph turned by `angle` and scaled by `scale` about its middle at
// (x, y), as the turned draw puts it on the software renderer: the centre
// truncated, the angle and scale as floats. A scale of 0, or a scale or
// angle that is no finite number, leaves nothing to draw; so does a scale
// whose corners pass the float range.
inline Painted TurnedShape(float x, float y, double scale, double angle, int w, int h) {
    Painted p;
    const float s = static_cast<float>(scale), a = static_cast<float>(angle);
    if (s == 0.0f || !std::isfinite(s) || !std::isfinite(a)) return p;
    const double c = std::cos(double{a}), n = std::sin(double{a});
    // The corners' offsets in 14.18 as the kernel forms them.
    const double reach = 262144.0 * (std::fabs(c) + std::fabs(n)) * std::max(w, h) * std::fabs(double{s}) * 0.5;
    if (reach >= 3.4028234663852886e38) return p;
    const double cx = Truncated(x), cy = Truncated(y);
    const double px[4] = {-w / 2.0, w / 2.0, w / 2.0, -w / 2.0}, py[4] = {-h / 2.0, -h / 2.0, h / 2.0, h / 2.0};
    Shape shape;
    for (int k = 0; k < 4; ++k) {
        shape.xs.push_back(cx + (px[k] * c - py[k] * n) * s);
        shape.ys.push_back(cy + (px[k] * n + py[k] * c) * s);
    }
    p.shapes.push_back(shape);
    return p;
}

// The sine and cosine of the fast draws: from the 65536-step table built in
// single precision for an angle within 10 of 0, else exact. An angle that
// is no number is not beyond 10: it indexes the table by its bits (0 for the
// usual NaN, which turns nothing).
inline void TableSinCos(double angle, double* sine, double* cosine) {
    const float a = static_cast<float>(angle);
    if (a > 10.0f || a < -10.0f) {
        *sine = std::sin(angle), *cosine = std::cos(angle);
        return;
    }
    auto entry = [](uint32_t i) {
        float step = static_cast<float>(i) * 3.1415927f;
        step = step * 2.0f;
        step = step * 1.52587890625e-05f;
        return static_cast<double>(static_cast<float>(std::sin(static_cast<double>(step))));
    };
    const float scaled = a * 10430.378f;
    const uint32_t index = std::bit_cast<uint32_t>(scaled + 12582912.0f) & 0xFFFFu;
    *sine = entry(index), *cosine = entry((index + 0x4000u) & 0xFFFFu);
}

// DrawGraphRotatedScaledXYF and its fast twin for a w x h graph: the graph's
// point (centreX, centreY) lands on (x, y), scaled and turned about it. A
// scale of 0 or one that is no finite number draws nothing; unturned it is
// the stretched draw; turned at scale 1 the turned draw about the graph's
// middle; else the quadrangle.
inline Painted RotatedScaledShape(float x, float y, float centreX, float centreY, double scaleX, double scaleY,
                                  double angle, bool fast, int w, int h, int64_t* result) {
    *result = 0;
    if (!std::isfinite(scaleX) || !std::isfinite(scaleY) || scaleX == 0.0 || scaleY == 0.0) return Painted{};
    if (angle == 0.0) {
        const double ax = x - scaleX * centreX, ay = y - scaleY * centreY;
        return StretchedShape(static_cast<float>(ax), static_cast<float>(ay), static_cast<float>(ax + w * scaleX),
                              static_cast<float>(ay + h * scaleY), result);
    }
    double c = std::cos(angle), n = std::sin(angle);
    if (fast) TableSinCos(angle, &n, &c);
    if (scaleX == 1.0 && scaleY == 1.0) {
        const double ox = w * 0.5 - centreX, oy = h * 0.5 - centreY;
        return TurnedShape(static_cast<float>(x + ox * c - oy * n), static_cast<float>(y + ox * n + oy * c), 1.0,
                           angle, w, h);
    }
    const double left = -(scaleX * centreX), right = (w - centreX) * scaleX;
    const double top = -(scaleY * centreY), bottom = (h - centreY) * scaleY;
    const double px[4] = {left, right, right, left}, py[4] = {top, top, bottom, bottom};
    double xs[4], ys[4];
    for (int k = 0; k < 4; ++k) {
        xs[k] = static_cast<float>(x + px[k] * c - py[k] * n - 0.5);
        ys[k] = static_cast<float>(y + px[k] * n + py[k] * c - 0.5);
    }
    return QuadShape(xs, ys);
}

}  // namespace LimitsTest
