// Lines, line lists, circles and ovals of the software renderer. Each kernel
// decides which pixels it covers and applies the solid-colour pixel operation
// to each; the colour type and blend mode are resolved once per call.
#include "Source/Library/Main/DxMemImgDrawShape.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsOvalSkip.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDrawCore.h"
#include "Source/Library/Main/DxMemory.h"

namespace VoDov {

void (*MemImgOvalStepHook)(const MemImgOvalStep& step) = nullptr;
int64_t MemImgShapeSkips = 0;

int32_t MemImgTruncToInt(double value) { return HeldTrunc(value); }

using namespace MemImgDrawCore;

namespace {

// The destination and the clip rectangle, kept inside the destination.
struct Target {
    uint8_t* Pixels;
    ptrdiff_t Pitch;
    int ColorType;
    int64_t L, T, R, B;
};

bool SetUpTarget(MEMIMG* destination, Target* t) {
    if (destination == nullptr || destination->Base == nullptr || destination->Pixels == nullptr) return false;
    const MemImgBase* base = destination->Base;
    // Pixels of 2 or 4 bytes would run past the rows of a palette image.
    if (base->UsePalette) return false;
    Platform::RECT clip = MemImgClipRect;
    const Platform::RECT bounds{0, 0, destination->Width, destination->Height};
    ClipRectByRect(&clip, &bounds);
    if (clip.right <= clip.left || clip.bottom <= clip.top) return false;
    t->Pixels = destination->Pixels;
    t->Pitch = base->Pitch;
    t->ColorType = base->ColorType;
    t->L = clip.left;
    t->T = clip.top;
    t->R = clip.right;
    t->B = clip.bottom;
    return true;
}

// Applies the pixel operation to points and row spans inside the clip.
template <int ColorType, int Mode>
struct Plotter {
    static constexpr int kBytes = Layout<ColorType>::PixelBytes;
    const Target& T;
    const SolidState& St;
    uint8_t* Flags;

    uint8_t* Address(int64_t px, int64_t py) const { return T.Pixels + py * T.Pitch + px * kBytes; }
    void Point(int64_t px, int64_t py) const {
        if (px < T.L || px >= T.R || py < T.T || py >= T.B) return;
        SolidPixel<ColorType, Mode>(Address(px, py), St);
    }
    // A row of a filled shape: drawn once, the first time it is named.
    void Span(int64_t row, int64_t c1, int64_t c2) const {
        if (row < T.T || row >= T.B || c2 < T.L || c1 >= T.R || Flags[row] != 0) return;
        Flags[row] = 1;
        const int64_t a = std::max(c1, T.L), b = std::min(c2, T.R - 1);
        uint8_t* dp = Address(a, row);
        for (int64_t x = a; x <= b; ++x, dp += kBytes) SolidPixel<ColorType, Mode>(dp, St);
    }
};

// Calls f with the Plotter type of the colour type and blend mode.
template <class F>
void WithPlotter(int colorType, int mode, F&& f) {
    auto pick = [&](auto ct) {
        constexpr int C = decltype(ct)::value;
        switch (mode) {
            case 0: f(std::type_identity<Plotter<C, 0>>{}); break;
            case 1: f(std::type_identity<Plotter<C, 1>>{}); break;
            case 2: f(std::type_identity<Plotter<C, 2>>{}); break;
            case 3: f(std::type_identity<Plotter<C, 3>>{}); break;
            case 4: f(std::type_identity<Plotter<C, 4>>{}); break;
            case 10: f(std::type_identity<Plotter<C, 10>>{}); break;
            case 11: f(std::type_identity<Plotter<C, 11>>{}); break;
            default: break;
        }
    };
    if (colorType == 1) pick(std::integral_constant<int, 1>{});
    else if (colorType == 0) pick(std::integral_constant<int, 0>{});
}

// The row flags of a filled shape, given back on every way out.
struct RowFlags {
    uint8_t* Block = nullptr;
    RowFlags(int64_t rows, int32_t line)
        : Block(static_cast<uint8_t*>(AllocTaggedZeroed(static_cast<size_t>(rows), "DxMemImgDrawFunction3", line))) {}
    ~RowFlags() { FreeTagged(Block); }
    RowFlags(const RowFlags&) = delete;
    RowFlags& operator=(const RowFlags&) = delete;
};

// ---- Line

template <class P>
void LineSteps(const P& p, int64_t x, int64_t y, int64_t dx, int64_t dy, int xs, int ys) {
    // The stepping can carry the last pixels onto the row or column just
    // outside the clip rectangle; Point leaves those alone.
    if (dx >= dy) {
        int64_t e = dx / 2;
        for (int64_t i = 0; i < dx; ++i) {
            p.Point(x, y);
            e += dy;
            x += xs;
            if (e >= dx) {
                y += ys;
                e -= dx;
            }
        }
    } else {
        int64_t e = dy / 2;
        for (int64_t i = 0; i < dy; ++i) {
            p.Point(x, y);
            e += dx;
            y += ys;
            if (e >= dy) {
                x += xs;
                e -= dy;
            }
        }
    }
}

// ---- Circle
//
// The walk goes along X from 1 while Y >= X; at the top of each step its
// decision value is v = D(X, Y) = 2(X + 1)^2 + Y^2 + (Y - 1)^2 - 2r^2, and
// while Y >= X + 2 its Y is the largest y with D(X - 1, y) < 0. So the state
// at any X of that stretch follows without walking there, and a circle far
// larger than the clip rectangle starts where it is first seen and stops once
// the clip rectangle is behind it: X only grows and Y only shrinks, and each
// point (or span) takes one of them as its row offset and the other as its
// column offset.

template <class P>
void CircleOutline(const P& p, int64_t x, int64_t y, int64_t r, int64_t fw, int64_t fh) {
    if (fh == 0) {
        p.Point(x - r, y);
        p.Point(x - fw + r, y);
    }
    if (fw == 0) {
        p.Point(x, y - fh + r);
        p.Point(x, y - r);
    }
    int64_t v = 3 - 2 * r, Y = r;
    if (v >= 0) {
        --Y;
        v += 6 - 4 * Y;
    } else {
        v += 6;
    }
    // The first four points take X as their row offset and Y as their column
    // offset; the last four the other way round.
    const Target& t = p.T;
    CircleOutlineSkip skip(r, FirstOffsetSeen(y, fh, t.T, t.B), LastOffsetInside(y, fh, t.T, t.B),
                           FirstOffsetSeen(x, fw, t.L, t.R), LastOffsetInside(x, fw, t.L, t.R));
    int64_t X = 1;
    skip.Start(&X, &Y, &v);
    for (; Y >= X; ++X) {
        if (!skip.Follow(&X, &Y, &v)) return;
        p.Point(x - Y, y - fh + X);
        p.Point(x - fw + Y, y - fh + X);
        p.Point(x - Y, y - X);
        p.Point(x - fw + Y, y - X);
        p.Point(x - X, y - fh + Y);
        p.Point(x - fw + X, y - fh + Y);
        p.Point(x - X, y - Y);
        p.Point(x - fw + X, y - Y);
        if (v < 0) {
            v += 4 * X + 6;
        } else {
            v += 4 * (X - Y) + 10;
            --Y;
        }
    }
}

template <class P>
void CircleFilled(const P& p, int64_t x, int64_t y, int64_t r, int64_t fw, int64_t fh) {
    int64_t v = 3 - 2 * r, Y = r;
    if (fh == 0) p.Span(y, x - r, x - fw + r);
    if (v >= 0) {
        p.Span(y - fh + r, x, x - fw);
        p.Span(y - r, x, x - fw);
        --Y;
        v += 6 - 4 * Y;
    } else {
        v += 6;
    }
    const Target& t = p.T;
    CircleSpansSkip skip(r, FirstOffsetSeen(y, fh, t.T, t.B), LastOffsetInside(y, fh, t.T, t.B),
                         std::max(x - t.R + 1, t.L - x + fw));
    int64_t X = 1;
    skip.Start(&X, &Y, &v);
    for (; Y >= X; ++X) {
        if (!skip.Follow(&X, &Y, &v)) return;
        p.Span(y - fh + X, x - Y, x - fw + Y);
        p.Span(y - X, x - Y, x - fw + Y);
        if (v >= 0) {
            p.Span(y - fh + Y, x - X, x - fw + X);
            p.Span(y - Y, x - X, x - fw + X);
        }
        if (v < 0) {
            v += 4 * X + 6;
        } else {
            v += 4 * (X - Y) + 10;
            --Y;
        }
    }
}

// ---- Oval: a circle walk of the major radius, advancing along the minor axis
// only through an accumulator.
//
// Counting the walk's minor steps as its column i, its state follows from i
// and m alone: n = floor(iN / K), acc = iN - nK,
// D1 = 3 - 2M^2 + 2i + 4S(i) + 2m(m - 1) and D2 = D1 - 2i - 2m, where S(i) sums
// floor(jN / K) over j = 1..i. D1 and D2 grow with i, and with m from 2 up.
// Two stretches of the walk have closed forms:
// - while n_(i-1) + 2 <= A(i-2), it enters column i at m = A(i-1), the largest
//   m with D1(i-1, m) < 0 (it moves across while D1 < 0 and steps down once
//   when A drops by one, which is all A does there);
// - once it first reaches some m at column Z(m + 1), the least i with
//   D2(i, m + 1) >= 0, with that column at least m - 1 and n one column on at
//   least m, it first reaches every later m' >= 2 at column Z(m' + 1) (D1
//   stays >= 0 there, and Z grows by at most one a step down).
// So a huge oval whose start is out of sight moves on to the last unseen point
// of the first stretch, and on entering the second to its last unseen point
// there.

// The sum of floor((a j + b) / m) over j = 0..n-1.
unsigned __int128 FloorSum(unsigned __int128 n, unsigned __int128 m, unsigned __int128 a, unsigned __int128 b) {
    unsigned __int128 sum = 0;
    for (;;) {
        if (a >= m) {
            sum += n * (n - 1) / 2 * (a / m);
            a %= m;
        }
        if (b >= m) {
            sum += n * (b / m);
            b %= m;
        }
        const unsigned __int128 top = a * n + b;
        if (top < m) return sum;
        n = top / m;
        b = top % m;
        std::swap(m, a);
    }
}

// The circle walk's Y at X within its first stretch: the largest y with
// y(y - 1) <= r^2 - X^2 - 1. Squares in 128 bits: a thick ring's outer radius
// reaches past 2^31.
int64_t CircleWalkY(int64_t r, int64_t X) {
    using Wide = __int128;
    const Wide room = Wide{r} * r - Wide{X} * X - 1;
    if (room < 0) return 0;
    int64_t y = static_cast<int64_t>((1.0 + std::sqrt(4.0 * static_cast<double>(room) + 1.0)) / 2.0);
    while (y > 0 && Wide{y} * (y - 1) > room) --y;
    while (Wide{y + 1} * y <= room) ++y;
    return y;
}

}  // namespace

// The offsets are worked out in 128 bits: a centre and a bound at opposite
// ends of the 64-bit range are farther apart than 64 bits hold.
int64_t FirstOffsetSeen(int64_t c, int64_t reduction, int64_t lo, int64_t hi) {
    using Wide = __int128;
    Wide first = std::numeric_limits<int64_t>::max();
    const Wide below = std::max<Wide>(0, Wide{c} - hi + 1);
    if (below <= Wide{c} - lo) first = below;
    const Wide above = std::max<Wide>(0, Wide{lo} - c + reduction);
    if (above <= Wide{hi} - 1 - c + reduction) first = std::min(first, above);
    return HeldWide64(first);
}

int64_t LastOffsetInside(int64_t c, int64_t reduction, int64_t lo, int64_t hi) {
    using Wide = __int128;
    return HeldWide64(std::max(Wide{c} - lo, Wide{hi} - 1 - c + reduction));
}

bool OvalSkip::Start(OvalSkipPoint* p) const {
    if (M > kLargest || M < 64) return false;
    auto fits = [&](int64_t c) {
        return MinorAt(c - 1) + 2 <= LastInside(c - 2) && (MinorAt(c) < nSeen_ || LastInside(c - 1) > mSeen_);
    };
    int64_t lo = 2, hi = 2 * K + 4;  // fits(lo) decides; fits(hi) fails
    if (!fits(lo)) return false;
    while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (fits(mid)) lo = mid;
        else hi = mid;
    }
    if (lo < 64) return false;
    *p = At(lo, LastInside(lo - 1));
    ++MemImgShapeSkips;
    return true;
}

bool OvalSkip::Descended(OvalSkipPoint* p) {
    const int64_t m = p->m, n = p->n;
    if (M > kLargest || m < 3 || !(n < nSeen_ || m > mSeen_)) return false;
    const int64_t c = (n * K + p->acc) / N;
    if (c < m - 1 || MinorAt(c + 1) < m) return false;
    if (wait_ > 0) {
        --wait_;
        return false;
    }
    if (FirstAtOrAbove(m + 1) != c) {
        wait_ = backOff_;
        backOff_ = std::min<int64_t>(backOff_ * 2, 64);
        return false;
    }
    auto unseen = [&](int64_t mm) {
        const int64_t z = FirstAtOrAbove(mm + 1);
        return z >= 0 && (MinorAt(z) < nSeen_ || mm > mSeen_);
    };
    int64_t lo = m, hi = 2;  // unseen(lo) holds; the least such m' >= 2 is sought
    if (unseen(hi)) lo = hi;
    else
        while (lo - hi > 1) {
            const int64_t mid = hi + (lo - hi) / 2;
            if (unseen(mid)) lo = mid;
            else hi = mid;
        }
    if (lo > m - 8) {
        wait_ = 64;  // seen soon: not worth another search
        return false;
    }
    *p = At(FirstAtOrAbove(lo + 1), lo);
    ++MemImgShapeSkips;
    return true;
}

bool OvalSkip::BeforeNextAdvance(OvalSkipPoint* p) {
    if (pastFirstStretch_ || M > kLargest || M < 64) return false;
    if (advanceWait_ > 0) {
        --advanceWait_;
        return false;
    }
    const int64_t n = p->n, c = (n * K + p->acc) / N;
    int64_t last = static_cast<int64_t>((static_cast<__int128>(n + 1) * K + N - 1) / N) - 1;
    if (last < c + 2) return false;
    auto inStretch = [&](int64_t column) { return MinorAt(column - 1) + 2 <= LastInside(column - 2); };
    if (!inStretch(last)) {
        pastFirstStretch_ = true;
        int64_t lo = std::max<int64_t>(c, 2), hi = last;  // lo is taken as in it (the walk is there), last is not
        while (hi - lo > 1) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (inStretch(mid)) lo = mid;
            else hi = mid;
        }
        if (lo < c + 2) return false;
        last = lo;
    }
    const int64_t mLast = LastInside(last - 1);
    if (p->m - mLast < 16) {
        advanceWait_ = advanceBackOff_;
        advanceBackOff_ = std::min<int64_t>(advanceBackOff_ * 2, 64);
        return false;
    }
    advanceBackOff_ = 1;
    *p = At(last, mLast);
    ++MemImgShapeSkips;
    return true;
}

int64_t OvalSkip::MinorAt(int64_t i) const { return static_cast<int64_t>(static_cast<__int128>(i) * N / K); }

int64_t OvalSkip::MinorSum(int64_t i) const {
    return static_cast<int64_t>(FloorSum(static_cast<unsigned __int128>(i) + 1, static_cast<unsigned __int128>(K),
                                         static_cast<unsigned __int128>(N), 0));
}

// What D1 at (i, 0) falls short of 0 by: D1(i, m) < 0 while 2m(m - 1) < it.
int64_t OvalSkip::Room(int64_t i) const { return 2 * M * M - 3 - 2 * i - 4 * MinorSum(i); }

// A(i): the largest m with D1(i, m) < 0, -1 when there is none.
int64_t OvalSkip::LastInside(int64_t i) const {
    const int64_t room = Room(i);
    if (room <= 0) return -1;
    int64_t v = static_cast<int64_t>((1.0 + std::sqrt(1.0 + 2.0 * static_cast<double>(room))) / 2.0);
    while (v > 1 && 2 * v * (v - 1) >= room) --v;
    while (2 * (v + 1) * v < room) ++v;
    return v;
}

// Z(m): the least i with D2(i, m) >= 0, -1 when none is near.
int64_t OvalSkip::FirstAtOrAbove(int64_t mm) const {
    const int64_t need = 2 * M * M - 3 - 2 * mm * mm + 4 * mm;  // 4S(i) >= need
    int64_t lo = 0, hi = 2 * K + 4;
    if (4 * MinorSum(hi) < need) return -1;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (4 * MinorSum(mid) >= need) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

void SkipCircleWalkTo(int64_t r, int64_t x0, int64_t* X, int64_t* Y, int64_t* v) {
    // Radii up to 2^32 (a thick ring's outer radius is the radius and half
    // the thickness), their squares in 128 bits; short skips are not worth it.
    // A walk's X never goes below 0, so a target there lies behind it;
    // compared in 128 bits, as the X handed in may lie near the range's end.
    if (r > (int64_t{1} << 32) || x0 < 0 || __int128{x0} < __int128{*X} + 64) return;
    int64_t y = 0;
    if (x0 >= r || (y = CircleWalkY(r, x0)) < x0 + 4) {
        x0 = static_cast<int64_t>(static_cast<double>(r) * 0.70710678118654752) - 4;
        while (x0 > 0 && (y = CircleWalkY(r, x0)) < x0 + 4) --x0;
        if (x0 <= 0 || __int128{x0} < __int128{*X} + 64) return;
    }
    using Wide = __int128;
    *X = x0;
    *Y = y;
    // The decision value itself stays within a few radii.
    *v = static_cast<int64_t>(2 * Wide{x0 + 1} * (x0 + 1) + Wide{y} * y + Wide{y - 1} * (y - 1) - 2 * Wide{r} * r);
    ++MemImgShapeSkips;
}

int64_t CircleWalkFirstXWithYAtMost(int64_t r, int64_t m) {
    if (m < 0) return std::numeric_limits<int64_t>::max();
    if (m >= r) return 0;
    using Wide = __int128;
    const Wide room = Wide{r} * r - Wide{m + 1} * (m + 1);
    if (room <= 0) return 0;
    // The root reaches 2^63 for the far radii: kept in 128 bits until the
    // step back below it.
    Wide s = static_cast<Wide>(std::sqrt(static_cast<double>(room)));
    while (s * s > room) --s;
    while ((s + 1) * (s + 1) <= room) ++s;
    return static_cast<int64_t>(std::max<Wide>(s - 1, 0));
}

CircleOutlineSkip::CircleOutlineSkip(int64_t r, int64_t rowFirst, int64_t rowLast, int64_t columnFirst,
                                     int64_t columnLast)
    : r_(r), rowFirst_(rowFirst), rowLast_(rowLast), columnFirst_(columnFirst), columnLast_(columnLast),
      firstSeen1_(std::max(rowFirst, CircleWalkFirstXWithYAtMost(r, columnLast))),
      firstSeen2_(std::max(columnFirst, CircleWalkFirstXWithYAtMost(r, rowLast))) {}

void CircleOutlineSkip::Start(int64_t* X, int64_t* Y, int64_t* v) const {
    SkipCircleWalkTo(r_, std::min(firstSeen1_, firstSeen2_), X, Y, v);
}

bool CircleOutlineSkip::Follow(int64_t* X, int64_t* Y, int64_t* v) {
    const bool behind1 = *X > rowLast_ || *Y < columnFirst_, behind2 = *X > columnLast_ || *Y < rowFirst_;
    if (behind1 && behind2) return false;
    if (behind1 && !moved2_) {
        moved2_ = true;
        SkipCircleWalkTo(r_, firstSeen2_, X, Y, v);
    } else if (behind2 && !moved1_) {
        moved1_ = true;
        SkipCircleWalkTo(r_, firstSeen1_, X, Y, v);
    }
    return true;
}

CircleSpansSkip::CircleSpansSkip(int64_t r, int64_t rowFirst, int64_t rowLast, int64_t spanFirst)
    : r_(r), rowFirst_(rowFirst), rowLast_(rowLast), spanFirst_(spanFirst),
      firstSeenAtY_(std::max(spanFirst, CircleWalkFirstXWithYAtMost(r, rowLast))) {}

void CircleSpansSkip::Start(int64_t* X, int64_t* Y, int64_t* v) const {
    SkipCircleWalkTo(r_, std::min(rowFirst_, firstSeenAtY_), X, Y, v);
}

bool CircleSpansSkip::Follow(int64_t* X, int64_t* Y, int64_t* v) {
    // Y only shrinks and the walk ends once X passes it: below the first row
    // offset seen, neither group of rows is seen again (a circle whose edge
    // just grazes the clip from far away would otherwise walk on for up to
    // 2^31 steps).
    if (*Y < rowFirst_) return false;
    if (*X > rowLast_ || *Y < spanFirst_) {
        if (!movedOn_) {
            movedOn_ = true;
            SkipCircleWalkTo(r_, firstSeenAtY_, X, Y, v);
        }
    }
    return true;
}

OvalSkipPoint OvalSkip::At(int64_t i, int64_t mm) const {
    OvalSkipPoint p;
    p.m = mm;
    p.n = MinorAt(i);
    p.acc = static_cast<int64_t>(static_cast<__int128>(i) * N - static_cast<__int128>(p.n) * K);
    p.d1 = 3 - 2 * M * M + 2 * i + 4 * MinorSum(i) + 2 * mm * (mm - 1);
    p.d2 = p.d1 - 2 * i - 2 * mm;
    return p;
}

namespace {

struct OvalWalk {
    int64_t M, N, K;
    int64_t m, n = 0, acc = 0, D1, D2;
    bool Moved = false, Advanced = false, Descended = false;

    OvalWalk(int64_t major, int64_t minor)
        : M(major), N(minor), K(major * major / minor), m(major), D1(3 - 2 * major), D2(3 - 4 * major) {}

    void MinorAdvance() {
        acc += N;
        if (acc >= K) {
            acc -= K;
            ++n;
            Advanced = true;
        }
    }
    void Step() {
        Moved = Advanced = Descended = false;
        int kind;
        if (D1 < 0) {
            // A run of minor steps that neither advance n nor bring D1 to 0
            // moves nothing and draws nothing: take it in one go.
            if (MemImgOvalStepHook == nullptr) {
                const int64_t toTurn = (-D1 + 4 * n + 1) / (4 * n + 2);
                const int64_t toAdvance = (K - acc + N - 1) / N;
                const int64_t skip = std::min(toTurn, toAdvance) - 1;
                if (skip > 0) {
                    acc += skip * N;
                    D1 += skip * (4 * n + 2);
                    D2 += skip * 4 * n;
                }
            }
            MinorAdvance();
            D1 += 4 * n + 2;
            D2 += 4 * n;
            kind = 0;
        } else {
            --m;
            Moved = Descended = true;
            if (D2 >= 0) {
                D1 -= 4 * m;
                D2 += 2 - 4 * m;
                kind = 1;
            } else {
                MinorAdvance();
                D1 += 4 * (n - m) + 2;
                D2 += 4 * (n - m) + 2;
                kind = 2;
            }
        }
        Moved = Moved || Advanced;
        if (MemImgOvalStepHook != nullptr) MemImgOvalStepHook(MemImgOvalStep{kind, m, n, acc, D1, D2});
    }

    OvalSkipPoint At() const { return {m, n, acc, D1, D2}; }
    void MoveTo(const OvalSkipPoint& p) {
        m = p.m;
        n = p.n;
        acc = p.acc;
        D1 = p.d1;
        D2 = p.d2;
        Moved = Advanced = Descended = false;
    }
};

// Where an oval's walk can stop: n only grows and m only shrinks along it, so
// once n has passed every row (or column) of the clip rectangle, or m has
// fallen below every row or column, no later step draws anything. A huge
// oval clipped to the screen then walks only as far as it is seen. The
// traced walk goes to the end.
struct OvalEnd {
    int64_t maxN = std::numeric_limits<int64_t>::max();
    int64_t minM = std::numeric_limits<int64_t>::min();
    bool Reached(const OvalWalk& k) const { return k.n > maxN || k.m < minM; }
};

// Where an oval's points (or spans) can first be seen: at n of at least
// nSeen and m of at most mSeen; the walk passes everything before unseen.
struct OvalSeen {
    int64_t nSeen = std::numeric_limits<int64_t>::min();
    int64_t mSeen = std::numeric_limits<int64_t>::max();
    bool Active = false;
    std::optional<OvalSkip> skip;

    void Bound(int64_t n, int64_t m) {
        nSeen = n;
        mSeen = m;
        Active = true;
    }
    void Start(OvalWalk* k) {
        if (!Active) return;
        skip.emplace(k->M, k->N, nSeen, mSeen);
        if (OvalSkipPoint p; skip->Start(&p)) k->MoveTo(p);
    }
    // After each step: a walk that just came down to a new m may move on.
    void Follow(OvalWalk* k) {
        if (!skip || !k->Descended) return;
        if (OvalSkipPoint p = k->At(); skip->Descended(&p)) k->MoveTo(p);
    }
    // A filled wide oval draws only where n advances.
    void ToNextAdvance(OvalWalk* k) {
        if (!skip) return;
        if (OvalSkipPoint p = k->At(); skip->BeforeNextAdvance(&p)) k->MoveTo(p);
    }
};

template <class P>
void OvalOutline(const P& p, const Target& t, int64_t x, int64_t y, int64_t a, int64_t b, int64_t w, int64_t h) {
    const bool traced = MemImgOvalStepHook != nullptr;
    OvalEnd end;
    OvalSeen seen;
    if (a >= b) {
        OvalWalk k(a, b);
        if (!traced) {
            end.maxN = LastOffsetInside(y, h, t.T, t.B);
            end.minM = FirstOffsetSeen(x, w, t.L, t.R);
            seen.Bound(FirstOffsetSeen(y, h, t.T, t.B), LastOffsetInside(x, w, t.L, t.R));
        }
        if (h == 0) {
            p.Point(x - a, y);
            p.Point(x + a - w, y);
        }
        seen.Start(&k);
        for (k.Step(); k.m > 0; k.Step()) {
            seen.Follow(&k);
            // The closing points lie outside the clip too (their n is past
            // the rows, or m's bound shows column x outside).
            if (end.Reached(k)) return;
            if (!k.Moved) continue;
            p.Point(x - k.m, y + k.n - h);
            p.Point(x + k.m - w, y + k.n - h);
            p.Point(x - k.m, y - k.n);
            p.Point(x + k.m - w, y - k.n);
        }
        if (w == 0) {
            p.Point(x, y - k.n);
            p.Point(x, y + k.n - h);
        }
    } else {
        OvalWalk k(b, a);
        if (!traced) {
            end.maxN = LastOffsetInside(x, w, t.L, t.R);
            end.minM = FirstOffsetSeen(y, h, t.T, t.B);
            seen.Bound(FirstOffsetSeen(x, w, t.L, t.R), LastOffsetInside(y, h, t.T, t.B));
        }
        if (h == 0) {
            p.Point(x, y - b);
            p.Point(x, y + b);
        }
        seen.Start(&k);
        for (k.Step(); k.m > 0; k.Step()) {
            seen.Follow(&k);
            if (end.Reached(k)) return;
            if (!k.Moved) continue;
            p.Point(x + k.n - w, y - k.m);
            p.Point(x + k.n - w, y + k.m - h);
            p.Point(x - k.n, y - k.m);
            p.Point(x - k.n, y + k.m - h);
        }
        if (w == 0) {
            p.Point(x - k.n, y);
            p.Point(x + k.n, y);
        }
    }
}

template <class P>
void OvalFilled(const P& p, const Target& t, int64_t x, int64_t y, int64_t a, int64_t b, int64_t w, int64_t h) {
    const bool traced = MemImgOvalStepHook != nullptr;
    OvalEnd end;
    OvalSeen seen;
    if (a >= b) {
        OvalWalk k(a, b);
        if (!traced) {
            // Rows y - n and y + n - h; a span from x - m to x + m - w
            // misses the clip once m is below both of these (and reaches it
            // while m is large).
            end.maxN = LastOffsetInside(y, h, t.T, t.B);
            end.minM = std::max(x - t.R + 1, t.L - x + w);
            seen.Bound(FirstOffsetSeen(y, h, t.T, t.B), std::numeric_limits<int64_t>::max());
        }
        if (h == 0) p.Span(y, x - a, x + a - w);
        seen.Start(&k);
        if (!traced) seen.ToNextAdvance(&k);
        for (k.Step(); k.m >= 0; k.Step()) {
            seen.Follow(&k);
            if (end.Reached(k)) return;
            if (!k.Advanced) continue;
            p.Span(y + k.n - h, x - k.m, x + k.m - w);
            p.Span(y - k.n, x - k.m, x + k.m - w);
            if (!traced) seen.ToNextAdvance(&k);
        }
    } else {
        OvalWalk k(b, a);
        // Rows y - m and y + m - h; each span reaches across the centre, and
        // into the clip once n is at least nSeen.
        if (!traced) {
            end.minM = FirstOffsetSeen(y, h, t.T, t.B);
            seen.Bound(std::max(x - t.R + 1, t.L - x + w), LastOffsetInside(y, h, t.T, t.B));
        }
        seen.Start(&k);
        while (k.m >= 0) {
            if (k.m < end.minM) return;
            if (k.D1 >= 0) {
                p.Span(y - k.m, x - k.n, x + k.n - w);
                p.Span(y + k.m - h, x - k.n, x + k.n - w);
            }
            k.Step();
            seen.Follow(&k);
        }
    }
}

// True when the box [x0, x1] x [y0, y1] misses the clip rectangle.
bool Misses(const Target& t, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return x1 < t.L || x0 >= t.R || y1 < t.T || y0 >= t.B;
}

}  // namespace

void MemImg_DrawLine(MEMIMG* destination, int x1i, int y1i, int x2i, int y2i, uint32_t colour) {
    Target t;
    if (!SetUpTarget(destination, &t)) return;
    if (std::min(y1i, y2i) >= t.B || std::min(x1i, x2i) >= t.R || std::max(y1i, y2i) < t.T ||
        std::max(x1i, x2i) < t.L)
        return;
    // The line through the call's two points; differences in double so that
    // no subtraction wraps.
    const double ddx = static_cast<double>(x2i) - x1i, ddy = static_cast<double>(y2i) - y1i;
    const double sx = y1i == y2i ? 0.0 : ddx / ddy;
    const double sy = x1i == x2i ? 0.0 : ddy / ddx;
    const double x0 = x1i - y1i * sx;
    const double y0 = y1i - x1i * sy;
    const int L = static_cast<int>(t.L), T = static_cast<int>(t.T), R = static_cast<int>(t.R),
              B = static_cast<int>(t.B);
    int x1 = x1i, y1 = y1i, x2 = x2i, y2 = y2i;
    if (x1 < L) {
        x1 = L;
        y1 = MemImgTruncToInt(L * sy + y0);
    } else if (x1 >= R) {
        x1 = R - 1;
        y1 = MemImgTruncToInt((R - 1) * sy + y0);
    }
    if (x2 < L) {
        x2 = L - 1;
        y2 = MemImgTruncToInt((L - 1) * sy + y0);
    } else if (x2 >= R) {
        x2 = R;
        y2 = MemImgTruncToInt(R * sy + y0);
    }
    if (y1 < T) {
        y1 = T;
        x1 = MemImgTruncToInt(T * sx + x0);
    } else if (y1 >= B) {
        y1 = B - 1;
        x1 = MemImgTruncToInt((B - 1) * sx + x0);
    }
    if (y2 < T) {
        y2 = T - 1;
        x2 = MemImgTruncToInt((T - 1) * sx + x0);
    } else if (y2 >= B) {
        y2 = B;
        x2 = MemImgTruncToInt(B * sx + x0);
    }
    x1 = std::clamp(x1, L, R - 1);
    y1 = std::clamp(y1, T, B - 1);
    if (x2 < L) x2 = L - 1;
    else if (x2 >= R) x2 = R;
    if (y2 < T) y2 = T - 1;
    else if (y2 >= B) y2 = B;
    int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
    if (dx == 0 && dy == 0) return;
    const int xs = dx < 0 ? -1 : 1, ys = dy < 0 ? -1 : 1;
    dx = dx < 0 ? -dx : dx;
    dy = dy < 0 ? -dy : dy;
    SolidState st{};
    const int mode = PrepareSolid(&st, t.ColorType, colour);
    if (mode < 0) return;
    WithPlotter(t.ColorType, mode, [&](auto type) {
        using P = typename decltype(type)::type;
        LineSteps(P{t, st, nullptr}, x1, y1, dx, dy, xs, ys);
    });
}

void MemImg_DrawLineSet(MEMIMG* destination, const MemImgLineRecord* records, int count) {
    if (records == nullptr) return;
    for (int i = 0; i < count; ++i) {
        const MemImgLineRecord& r = records[i];
        MemImg_DrawLine(destination, r.X1, r.Y1, r.X2, r.Y2, r.Colour);
    }
}

void MemImg_DrawCircle(MEMIMG* destination, int x, int y, int r, uint32_t colour, int fill, int evenWidth,
                       int evenHeight) {
    Target t;
    if (r < 0 || !SetUpTarget(destination, &t)) return;
    const int64_t fw = evenWidth != 0 ? 1 : 0, fh = evenHeight != 0 ? 1 : 0;
    // The right-hand columns lie at x - fw + offset and the lower rows at
    // y - fh + offset: with a radius of 0 an even flag puts a point left of
    // (or above) the centre.
    if (Misses(t, int64_t{x} - r - fw, int64_t{y} - r - fh, int64_t{x} + r, int64_t{y} + r)) return;
    SolidState st{};
    if (fill == 0) {
        const int mode = PrepareSolid(&st, t.ColorType, colour);
        if (mode < 0) return;
        WithPlotter(t.ColorType, mode, [&](auto type) {
            using P = typename decltype(type)::type;
            CircleOutline(P{t, st, nullptr}, x, y, r, fw, fh);
        });
        return;
    }
    RowFlags flags(t.B, 1357);
    if (flags.Block == nullptr) return;
    const int mode = PrepareSolid(&st, t.ColorType, colour);
    if (mode < 0) return;
    WithPlotter(t.ColorType, mode, [&](auto type) {
        using P = typename decltype(type)::type;
        CircleFilled(P{t, st, flags.Block}, x, y, r, fw, fh);
    });
}

void MemImg_DrawOval(MEMIMG* destination, int x, int y, int rx, int ry, uint32_t colour, int fill,
                     int widthReduction, int heightReduction) {
    if (rx == 0 || ry == 0) return;
    Target t;
    if (!SetUpTarget(destination, &t)) return;
    const int64_t a = std::abs(int64_t{rx}), b = std::abs(int64_t{ry});
    const int64_t w = widthReduction, h = heightReduction;
    // The plotted extremes: left-hand columns x - offset and right-hand ones
    // x + offset - w for offsets 0 to a (the rows likewise with h), so a
    // reduction beyond the radius, or below 0, reaches past x - a or x + a.
    if (Misses(t, std::min(x - a, x - w), std::min(y - b, y - h), std::max(x + a - w, int64_t{x}),
               std::max(y + b - h, int64_t{y})))
        return;
    SolidState st{};
    if (fill == 0) {
        const int mode = PrepareSolid(&st, t.ColorType, colour);
        if (mode < 0) return;
        WithPlotter(t.ColorType, mode, [&](auto type) {
            using P = typename decltype(type)::type;
            OvalOutline(P{t, st, nullptr}, t, x, y, a, b, w, h);
        });
        return;
    }
    RowFlags flags(t.B, 2022);
    if (flags.Block == nullptr) return;
    const int mode = PrepareSolid(&st, t.ColorType, colour);
    if (mode < 0) return;
    WithPlotter(t.ColorType, mode, [&](auto type) {
        using P = typename decltype(type)::type;
        OvalFilled(P{t, st, flags.Block}, t, x, y, a, b, w, h);
    });
}

}  // namespace VoDov
