/*
 * Walks the pixels that a textured triangle covers and hands each one inside the clip, with its
 * texel position, to a callback. Positions are 32-bit fixed-point numbers with 18 fraction bits,
 * and the helpers wrap on overflow instead of leaving it undefined. Rasterise first derives the
 * texel gradients from the leftmost vertex, then builds the left and right edges from top to
 * bottom, and finally steps both edges line by line.
 */
#include "TriangleReference.h"

#include <cmath>
#include <utility>

namespace TriangleRef {

namespace {

int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
// Division truncates toward zero, unlike a shift: the centre of pixel -1 is -131072, which gives
// 0, not -1.
int32_t Int(int32_t v) { return v / 0x40000; }
int32_t Sub(int32_t a, int32_t b) { return Wrap(static_cast<int64_t>(a) - b); }
int32_t Mul(int32_t a, int32_t b) { return Wrap(static_cast<int64_t>(a) * b); }

struct Edge {
    int32_t X, Y, Step, Lines;
};

bool Make(int32_t xa, int32_t ya, int32_t xb, int32_t yb, Edge* e) {
    const int32_t n = Int(Sub(yb, ya));
    if (n == 0) return false;
    *e = Edge{xa, ya, Sub(xb, xa) / n, n};
    return true;
}

}  // namespace

int32_t Truncate(double v) {
    // Casting such values would be undefined. The lower bound is one below INT32_MIN because
    // -2147483648.5 still truncates into range.
    if (std::isnan(v) || v <= -2147483649.0 || v >= 2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(std::trunc(v));
}

void Rasterise(const VoDov::MemImgTriangleVertex* vt, const Clip& clip,
               const std::function<void(int, int, uint32_t, uint32_t)>& visit) {
    int32_t X[3], Y[3], U[3], V[3];
    for (int i = 0; i < 3; ++i) {
        // Positions sit at pixel centres, hence the added half; texel coordinates get none.
        X[i] = Wrap(static_cast<int64_t>(vt[i].x) * 0x40000 + 0x20000);
        Y[i] = Wrap(static_cast<int64_t>(vt[i].y) * 0x40000 + 0x20000);
        U[i] = Wrap(static_cast<int64_t>(vt[i].u) * 0x40000);
        V[i] = Wrap(static_cast<int64_t>(vt[i].v) * 0x40000);
    }
    // Equal keys may change order: keys 2, 2, 1 give the order 2, 1, 0.
    auto order = [](const int32_t* k, int* o) {
        o[0] = 0, o[1] = 1, o[2] = 2;
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j)
                if (k[o[i]] > k[o[j]]) std::swap(o[i], o[j]);
    };
    int ox[3], oy[3];
    order(X, ox);
    order(Y, oy);
    const int L = ox[0], P = ox[1], Q = ox[2], T = oy[0], M = oy[1], B = oy[2];
    const int32_t dx1 = Int(Sub(X[P], X[L])), dy1 = Int(Sub(Y[P], Y[L])), du1 = Int(Sub(U[P], U[L])),
                  dv1 = Int(Sub(V[P], V[L]));
    const int32_t dx2 = Int(Sub(X[Q], X[L])), dy2 = Int(Sub(Y[Q], Y[L])), du2 = Int(Sub(U[Q], U[L])),
                  dv2 = Int(Sub(V[Q], V[L]));
    // Twice the signed area in whole pixels; it is zero when the vertices lie on one line.
    const int32_t det = Sub(Mul(dx2, dy1), Mul(dx1, dy2));
    if (det == 0) return;
    auto grad = [det](int32_t num) {
        return static_cast<uint32_t>(Truncate(static_cast<double>(num) * 262144.0 / static_cast<double>(det)));
    };
    const uint32_t dUdx = grad(Sub(Mul(du2, dy1), Mul(du1, dy2))), dUdy = grad(Sub(Mul(du1, dx2), Mul(du2, dx1)));
    const uint32_t dVdx = grad(Sub(Mul(dv2, dy1), Mul(dv1, dy2))), dVdy = grad(Sub(Mul(dv1, dx2), Mul(dv2, dx1)));
    const int32_t refX = Int(X[L]), refY = Int(Y[L]);

    Edge left[2], right[2];
    int leftCount = 1, rightCount = 1;
    bool ok;
    if (Y[T] == Y[M]) {
        const int tl = X[T] > X[M] ? M : T, tr = tl == M ? T : M;
        ok = Make(X[tl], Y[tl], X[B], Y[B], &left[0]) && Make(X[tr], Y[tr], X[B], Y[B], &right[0]);
    } else if (Y[M] == Y[B]) {
        const int bl = X[M] > X[B] ? B : M, br = bl == B ? M : B;
        ok = Make(X[T], Y[T], X[bl], Y[bl], &left[0]) && Make(X[T], Y[T], X[br], Y[br], &right[0]);
    } else {
        const double sM = Sub(X[M], X[T]) / (Sub(Y[M], Y[T]) / 262144.0);
        const double sB = Sub(X[B], X[T]) / (Sub(Y[B], Y[T]) / 262144.0);
        // The slopes are x per line. If the long edge moves further right, M lies on the left, so
        // the left side has the two short edges.
        if (sB > sM) {
            leftCount = 2;
            ok = Make(X[T], Y[T], X[M], Y[M], &left[0]) && Make(X[M], Y[M], X[B], Y[B], &left[1]) &&
                 Make(X[T], Y[T], X[B], Y[B], &right[0]);
        } else {
            rightCount = 2;
            // The lower right edge starts 1 / 262144 of a pixel to the right of M.
            ok = Make(X[T], Y[T], X[B], Y[B], &left[0]) && Make(X[T], Y[T], X[M], Y[M], &right[0]) &&
                 Make(X[M] + 1, Y[M], X[B], Y[B], &right[1]);
        }
    }
    // One edge without lines drops the whole triangle.
    if (!ok) return;
    const int32_t leftLines = left[0].Lines + (leftCount == 2 ? left[1].Lines : 0);
    const int32_t rightLines = right[0].Lines + (rightCount == 2 ? right[1].Lines : 0);
    for (int32_t i = 0; i < leftLines && i < rightLines; ++i) {
        const bool lUpper = i < left[0].Lines;
        const Edge& le = lUpper ? left[0] : left[1];
        const int32_t li = lUpper ? i : i - left[0].Lines;
        const Edge& re = i < right[0].Lines ? right[0] : right[1];
        const int32_t ri = i < right[0].Lines ? i : i - right[0].Lines;
        const int32_t y = Int(le.Y) + li;
        if (y < clip.Top || y >= clip.Bottom) continue;
        const int32_t x0 = Int(le.X + li * le.Step), x1 = Int(re.X + ri * re.Step);
        // Both ends of the span are drawn, while the clip's right side is exclusive.
        for (int32_t x = x0 < clip.Left ? clip.Left : x0; x <= x1 && x < clip.Right; ++x) {
            // Unsigned arithmetic lets the products wrap, also for pixels left of or above the
            // reference vertex.
            const uint32_t u = static_cast<uint32_t>(x - refX) * dUdx + static_cast<uint32_t>(y - refY) * dUdy +
                               static_cast<uint32_t>(U[L]);
            const uint32_t v = static_cast<uint32_t>(x - refX) * dVdx + static_cast<uint32_t>(y - refY) * dVdy +
                               static_cast<uint32_t>(V[L]);
            visit(x, y, u, v);
        }
    }
}

}  // namespace TriangleRef
