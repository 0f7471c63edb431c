#include "Source/Library/Main/DxGraphicsDraw.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsMovie.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsOvalSkip.h"
#include "Source/Library/Main/DxMemImgDrawFarInternal.h"
#include "Source/Library/Main/DxMemImgDrawRota.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/DxMemImgDraw.h"
#include "Source/Library/Main/DxMemImgDrawShape.h"
#include "Source/Library/Main/DxMemImgDrawTriangle.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace VoDov {

SoftwareScreenSet SoftwareScreens = {};

namespace {

using Platform::RECT;

bool screensMade = false;

// ---- software screens ----------------------------------------------------------------------

void WaitForWindow() {
    WaitUntilWindowActiveOutsideWindowWork();
}

RECT Ordered(int x1, int y1, int x2, int y2) {
    return RECT{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// The affected rectangle cut to the clip rectangle when it leaves it.
RECT ClampToClip(RECT r) {
    const RECT& c = GraphicsDrawState.clip;
    auto clamp = [](Platform::LONG v, Platform::LONG low, Platform::LONG high) {
        return v < low ? low : (v > high ? high : v);
    };
    if (r.left < c.left || r.top < c.top || r.right > c.right || r.bottom > c.bottom) {
        r.left = clamp(r.left, c.left, c.right);
        r.right = clamp(r.right, c.left, c.right);
        r.top = clamp(r.top, c.top, c.bottom);
        r.bottom = clamp(r.bottom, c.top, c.bottom);
    }
    return r;
}

// Steps 5 to 7 of the draw path: straight to the back end or the software
// routine unless a mask is in effect or subtractive blending must be
// emulated on a device without it; those bracket the draw over the affected
// rectangle cut to the clip.
template <class Draw>
int RunDraw(const RECT& affected, bool hardware, Draw draw) {
    const bool emulate = hardware && GraphicsDrawState.blendMode == 3 && !GraphicsSystem.subtractCapable;
    if (!emulate && !MaskScreen.inEffect) return draw();
    const RECT r = ClampToClip(affected);
    if (MaskScreen.inEffect) BeginMaskedDraw(r.left, r.top, r.right, r.bottom);
    int result;
    if (emulate) {
        BeginSubtractBlendEmulation(&r);
        result = draw();
        EndSubtractBlendEmulation(&r);
    } else {
        result = draw();
    }
    if (MaskScreen.inEffect) EndMaskedDraw(r.left, r.top, r.right, r.bottom);
    return result;
}

template <class Draw>
int RunDraw(const RECT& affected, Draw draw) {
    return RunDraw(affected, false, draw);
}

// The primitive path: clip-empty test, active wait, the 2-D matrix on a
// device, then RunDraw with the back end's or the software routine.
template <class Hardware, class Software>
int PrimitivePath(const RECT& affected, Hardware hardware, Software software) {
    if (GraphicsDrawState.clipEmpty) return 0;
    WaitForWindow();
    if (GraphicsSystem.hardwareActive) {
        Set2DDrawMatrix();
        return RunDraw(affected, true, hardware);
    }
    MEMIMG* dest = GetSoftDrawDestination();
    if (dest == nullptr) return -1;
    return RunDraw(affected, false, [&] { return software(dest); });
}

// ---- span tables ---------------------------------------------------------------------------

int16_t Narrow(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

struct SpanWriter {
    SpanTableEntry* table;
    int64_t top, bottom;
    bool Row(int64_t row) const { return row >= top && row < bottom; }
    void Outer(int64_t row, int64_t left, int64_t right) const {
        if (!Row(row)) return;
        SpanTableEntry& e = table[row];
        if ((e.flags & 1) == 0 || left < e.outerLeft) e.outerLeft = Narrow(left);
        if ((e.flags & 2) == 0 || right > e.outerRight) e.outerRight = Narrow(right);
        e.flags |= 3;
    }
    void Inner(int64_t row, int64_t left, int64_t right) const {
        if (!Row(row)) return;
        SpanTableEntry& e = table[row];
        if ((e.flags & 4) == 0 || left > e.innerLeft) e.innerLeft = Narrow(left);
        if ((e.flags & 8) == 0 || right < e.innerRight) e.innerRight = Narrow(right);
        e.flags |= 12;
    }
};

SpanWriter WriterFor(SpanTableEntry* table) {
    return SpanWriter{table, GraphicsDrawState.clip.top, GraphicsDrawState.clip.bottom};
}

// Steps of a thick-ring walk that neither reach the next minor step nor turn
// the decision value draw nothing: how many can be taken in one go (the last
// such step is left to the walk). For thin, huge ovals these runs would
// otherwise take billions of steps.
int64_t PlainSteps(int64_t decision, int64_t per, int64_t acc, int64_t add, int64_t m) {
    if (decision >= 0 || acc + add >= m) return 0;
    const int64_t turn = (-decision + per - 1) / per;
    const int64_t reach = (m - 1 - acc) / add;
    return std::min(turn, reach) - 1;
}

// ---- moving an oval walk on past what is not seen -------------------------------------------
//
// A thick ring's walk, like the device's oval walk, is a circle walk of its
// major radius M that advances along the minor axis through an accumulator
// (K = M^2 / N), as the software oval's walk does; a ring's starts one minor
// step in. Counting its minor steps as its column i, its state follows from i
// and the major offset m alone: n = floor(iN / K), acc = iN - nK,
// D1 = 3 - 2M^2 + 2i + 4S(i) + 2m(m - 1) and D2 = D1 - 2i - 2m, where S(i) sums
// floor(jN / K) over j = 1..i. While
// n_(i-1) + 2 <= A(i-2) the walk enters column i at m = A(i-1), the largest m
// with D1(i-1, m) < 0 (its first stretch); once it first reaches some m at
// column Z(m + 1), the least i with D2(i, m + 1) >= 0, with that column at least
// m - 1 and n one column on at least m, it first reaches every later m' >= 2 at
// column Z(m' + 1). A wide ring's rows are its minor offsets and a tall ring's
// its major ones: a ring whose rows are seen only from minor offset nSeen on, or
// up to major offset mSeen, moves on to the last unseen point of the first
// stretch, and on entering the second to its last unseen point there. Nothing
// between is written to a row of the table.

// The offsets from a centre at y whose rows y - offset or y + offset lie in
// [top, bottom): one interval, empty when last < first.
struct SeenOffsets {
    int64_t first, last;
};

SeenOffsets RowOffsetsSeen(int64_t y, int64_t top, int64_t bottom) {
    if (bottom <= top) return {1, 0};
    if (y >= top && y < bottom) return {0, std::max(y - top, bottom - 1 - y)};
    if (y < top) return {top - y, bottom - 1 - y};
    return {y - bottom + 1, y - top};
}

// Outer ring of a thick oval that is taller than wide.
void OuterTall(const SpanWriter& out, int64_t x, int64_t y, int64_t Ro, int64_t So) {
    const int64_t m = So * So / Ro;
    int64_t acc = Ro, left = x, right = x, steps = 0, i, u, w;
    if (So >= 2) i = So, u = 5 - 2 * So, w = 3 - 4 * So;
    else i = 0, u = 3, w = 1;
    // Rows y - i and y + i are written as the walk comes down from i.
    const SeenOffsets seen = RowOffsetsSeen(y, out.top, out.bottom);
    OvalSkip ring(So, Ro, std::numeric_limits<int64_t>::min(), seen.last);
    auto moveTo = [&](const OvalSkipPoint& p) {
        i = p.m, steps = p.n, acc = p.acc, u = p.d1, w = p.d2, left = x - steps, right = x + steps;
    };
    if (OvalSkipPoint p; So >= 2 && ring.Start(&p)) moveTo(p);
    int64_t v = 4 * i;
    while (i >= 0) {
        if (i < seen.first) return;
        if (const int64_t skip = PlainSteps(u, 4 * steps + 2, acc, Ro, m); skip > 0) {
            acc += skip * Ro;
            u += skip * (4 * steps + 2);
            w += skip * 4 * steps;
        }
        int64_t steps2 = steps, acc2 = acc + Ro, left2 = left, right2 = right;
        if (acc + Ro >= m) steps2 = steps + 1, acc2 = acc + Ro - m, left2 = left - 1, right2 = right + 1;
        int64_t c;
        const bool descends = u >= 0;
        if (!descends) {
            c = 4 * steps2;
            u += c + 2;
        } else {
            out.Outer(y - i, left, right);
            out.Outer(y + i, left, right);
            --i;
            if (w < 0) {
                c = 4 * (steps2 - i);
                w += 2;
                v -= 4;
                u += c + 2;
            } else {
                c = 6 - v;
                v -= 4;
                u -= v;
                steps2 = steps, acc2 = acc, left2 = left, right2 = right;
            }
        }
        steps = steps2, acc = acc2, left = left2, right = right2;
        w += c;
        if (OvalSkipPoint p{i, steps, acc, u, w}; descends && ring.Descended(&p)) moveTo(p), v = 4 * i;
    }
}

// Outer ring of a thick oval that is at least as wide as tall.
void OuterWide(const SpanWriter& out, int64_t x, int64_t y, int64_t Ro, int64_t So) {
    const int64_t m = Ro * Ro / So;
    out.Outer(y, x - Ro, x + Ro);
    const int64_t f = So >= m ? 1 : 0;
    int64_t acc = So < m ? So : So - m;
    int64_t w = 3 - 4 * Ro, u, n, mark;
    if (Ro >= 2) w += 4 * f, mark = f, u = 4 * f - 2 * Ro + 5, n = Ro;
    else w += 4 * f + 2, mark = 1, u = 4 * f + 3, n = 0;
    int64_t v = f;
    if (n > 0) {
        int64_t lower = y + v, upper = y - v, b = 4 * n, right = x + n, left = x - n, cv = v;
        // Rows y - v and y + v: v only grows.
        const SeenOffsets seen = RowOffsetsSeen(y, out.top, out.bottom);
        OvalSkip ring(Ro, So, seen.first, std::numeric_limits<int64_t>::max());
        auto moveTo = [&](const OvalSkipPoint& p) {
            n = p.m, cv = v = p.n, acc = p.acc, u = p.d1, w = p.d2, mark = 0;
            b = 4 * n, right = x + n, left = x - n, lower = y + v, upper = y - v;
        };
        if (OvalSkipPoint p; ring.Start(&p)) moveTo(p);
        for (;;) {
            if (cv > seen.last) return;
            if (mark) {
                out.Outer(lower, left, right);
                out.Outer(upper, left, right);
            }
            // The rest of this row writes nothing: a row's outer span is the
            // one it is entered with.
            if (OvalSkipPoint p{n, cv, acc, u, w}; ring.BeforeNextAdvance(&p)) moveTo(p);
            if (const int64_t skip = PlainSteps(u, 4 * cv + 2, acc, So, m); skip > 0) {
                acc += skip * So;
                u += skip * (4 * cv + 2);
                w += skip * 4 * cv;
            }
            int64_t acc2, lower2 = lower, upper2 = upper;
            if (acc + So >= m) acc2 = acc + So - m, lower2 = lower + 1, upper2 = upper - 1, v = cv + 1, mark = 1;
            else acc2 = acc + So, v = cv, mark = 0;
            bool dropped = false;
            const bool descends = u >= 0;
            if (!descends) {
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
            if (OvalSkipPoint p{n, cv, acc, u, w}; descends && ring.Descended(&p)) moveTo(p);
        }
    }
    out.Outer(y - v, x + n, x + n);
    out.Outer(y + v, x - n, x - n);
}

// Inner ring of a thick oval that is taller than wide.
void InnerTall(const SpanWriter& out, int64_t x, int64_t y, int64_t Ri, int64_t Si) {
    const int64_t m = Si * Si / Ri;
    int64_t acc = Ri, left = x, right = x, steps = 0, n, d1, d2;
    if (Si >= 2) n = Si, d1 = 5 - 2 * Si, d2 = 3 - 4 * Si;
    else n = 0, d1 = 3, d2 = 1;
    // Rows y - n and y + n are written as the walk comes down from n.
    const SeenOffsets seen = RowOffsetsSeen(y, out.top, out.bottom);
    OvalSkip ring(Si, Ri, std::numeric_limits<int64_t>::min(), seen.last);
    auto moveTo = [&](const OvalSkipPoint& p) {
        n = p.m, steps = p.n, acc = p.acc, d1 = p.d1, d2 = p.d2, left = x - steps, right = x + steps;
    };
    if (OvalSkipPoint p; Si >= 2 && ring.Start(&p)) moveTo(p);
    int64_t v = 4 * n, upper = y - n, lower = y + n;
    while (n >= 0) {
        if (n < seen.first) return;
        if (const int64_t skip = PlainSteps(d1, 4 * steps + 2, acc, Ri, m); skip > 0) {
            acc += skip * Ri;
            d1 += skip * (4 * steps + 2);
            d2 += skip * 4 * steps;
        }
        int64_t steps2 = steps, acc2 = acc + Ri, left2 = left, right2 = right;
        if (acc + Ri >= m) steps2 = steps + 1, acc2 = acc + Ri - m, left2 = left - 1, right2 = right + 1;
        const bool descends = d1 >= 0;
        if (!descends) {
            d1 += 4 * steps2 + 2;
            d2 += 4 * steps2;
        } else {
            out.Inner(upper, left, right);
            out.Inner(lower, left, right);
            --n, --lower, ++upper;
            if (d2 < 0) {
                d1 += 4 * (steps2 - n) + 2;
                v -= 4;
                d2 += 4 * (steps2 - n) + 2;
            } else {
                steps2 = steps, acc2 = acc, left2 = left, right2 = right;
                d1 -= v - 4;
                d2 += 6 - v;
                v -= 4;
            }
        }
        steps = steps2, acc = acc2, left = left2, right = right2;
        if (OvalSkipPoint p{n, steps, acc, d1, d2}; descends && ring.Descended(&p))
            moveTo(p), v = 4 * n, upper = y - n, lower = y + n;
    }
}

// Inner ring of a thick oval that is at least as wide as tall.
void InnerWide(const SpanWriter& out, int64_t x, int64_t y, int64_t Ri, int64_t Si) {
    const int64_t m = Ri * Ri / Si;
    out.Inner(y, x - Ri, x + Ri);
    const int64_t f = Si >= m ? 1 : 0;
    int64_t v = f, n = Ri >= 2 ? Ri : 0;
    if (n > 0) {
        int64_t upper = y - v, lower = y + v, acc = Si < m ? Si : Si - m, mark = f;
        int64_t d1 = 3 - 2 * Ri + (f ? 6 : 2), d2 = 4 * f + 3 - 4 * Ri, b = 4 * n, left = x - n, right = x + n;
        int64_t cv = v;
        // Rows y - v and y + v: v only grows.
        const SeenOffsets seen = RowOffsetsSeen(y, out.top, out.bottom);
        OvalSkip ring(Ri, Si, seen.first, std::numeric_limits<int64_t>::max());
        auto moveTo = [&](const OvalSkipPoint& p) {
            n = p.m, cv = v = p.n, acc = p.acc, d1 = p.d1, d2 = p.d2, mark = 0;
            b = 4 * n, left = x - n, right = x + n, upper = y - v, lower = y + v;
        };
        if (OvalSkipPoint p; ring.Start(&p)) moveTo(p);
        for (;;) {
            if (cv > seen.last) return;
            if (mark) {
                out.Inner(lower, left, right);
                out.Inner(upper, left, right);
            }
            // Of the rest of this row only its last step down counts (a row's
            // inner span is the narrowest written to it), and that step leaves
            // the walk at the major offset it has on reaching the row's last
            // column.
            if (OvalSkipPoint p{n, cv, acc, d1, d2}; ring.BeforeNextAdvance(&p)) {
                moveTo(p);
                out.Inner(lower, left, right);
                out.Inner(upper, left, right);
            }
            if (const int64_t skip = PlainSteps(d1, 4 * cv + 2, acc, Si, m); skip > 0) {
                acc += skip * Si;
                d1 += skip * (4 * cv + 2);
                d2 += skip * 4 * cv;
            }
            const int64_t step = acc + Si >= m ? 1 : 0;
            int64_t acc2 = step ? acc + Si - m : acc + Si;
            v = cv + step;
            int64_t lower2 = lower + step, upper2 = upper - step;
            mark = step;
            bool dropped = false;
            const bool descends = d1 >= 0;
            if (!descends) {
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
            if (OvalSkipPoint p{n, cv, acc, d1, d2}; descends && ring.Descended(&p)) moveTo(p);
        }
    }
    out.Inner(y - v, x + n, x + n);
    out.Inner(y + v, x - n, x - n);
}

// A span table with rows top..bottom - 1 of the clip rectangle cleared; null
// when the work buffer cannot grow.
SpanTableEntry* PrepareSpanTable() {
    const RECT& clip = GraphicsDrawState.clip;
    if (clip.bottom <= 0) return nullptr;
    if (ReserveDrawWorkBuffer(0, sizeof(SpanTableEntry) * static_cast<size_t>(clip.bottom)) != 0) return nullptr;
    auto* table = static_cast<SpanTableEntry*>(GetDrawWorkBuffer(0));
    for (int row = std::max<int>(clip.top, 0); row < clip.bottom; ++row) table[row].flags = 0;
    return table;
}

void DrawSpanTable(MEMIMG* dest, const SpanTableEntry* table, uint32_t colour) {
    const RECT& clip = GraphicsDrawState.clip;
    for (int row = std::max<int>(clip.top, 0); row < clip.bottom; ++row) {
        const SpanTableEntry& e = table[row];
        if (e.flags == 0) continue;
        if ((e.flags & 12) == 12 && e.innerLeft < e.innerRight) {
            MemImg_DrawLine(dest, e.outerLeft, row, e.innerLeft + 1, row, colour);
            MemImg_DrawLine(dest, e.innerRight, row, e.outerRight + 1, row, colour);
        } else {
            MemImg_DrawLine(dest, e.outerLeft, row, e.outerRight + 1, row, colour);
        }
    }
}

void FillQuad(MEMIMG* dest, const double* xs, const double* ys, uint32_t colour) {
    MemImgTriangleVertex v[4];
    // Corners past the int range are held at its ends: truncated the
    // processor's way they would jump to the far end and turn the band round.
    for (int i = 0; i < 4; ++i) v[i] = {HeldTrunc(xs[i]), HeldTrunc(ys[i]), 0, 0};
    MemImgTriangleVertex first[3] = {v[0], v[1], v[2]};
    MemImgTriangleVertex second[3] = {v[0], v[2], v[3]};
    MemImg_DrawTriangle(dest, nullptr, first, 0, nullptr, colour);
    MemImg_DrawTriangle(dest, nullptr, second, 0, nullptr, colour);
}

// One axis of a stretched draw: the source texels [first, first + count) go
// to the destination pixels from `from` to `to` (reversed when they run the
// other way).
struct StretchPiece {
    int first, count;
    int from, to;
};
constexpr int kStretchPieces = 6;

// The pieces of one axis whose texels the clip [clipLo, clipHi) can see, for
// a stretch of `texels` texels from a to b. Within the int range it is the
// whole stretch at its truncated edges. A side past the range cannot be
// truncated without moving every texel edge on the screen: the texels seen
// are then placed at their own edges, worked out in double, and a texel so
// wide that its edges are held covers the screen as the true one does.
int StretchPieces(double a, double b, int texels, int64_t clipLo, int64_t clipHi, StretchPiece* out) {
    // An end that is no finite number has no place: no texel edge can be
    // worked out from it.
    if (!std::isfinite(a) || !std::isfinite(b)) return 0;
    const double limit = 2147483648.0;
    if (a > -limit - 1 && a < limit && b > -limit - 1 && b < limit) {
        out[0] = {0, texels, HeldTrunc(a), HeldTrunc(b)};
        return 1;
    }
    const bool reversed = a > b;
    const double lo = std::min(a, b), hi = std::max(a, b), size = (hi - lo) / texels;
    // A side reaching an infinity has no texel edges: nothing is drawn, as
    // on the devices.
    if (!(size > 0.0) || !std::isfinite(size) || hi <= static_cast<double>(clipLo) ||
        lo >= static_cast<double>(clipHi))
        return 0;
    // Texel edges and places are worked out from the nearer end: with the
    // other end 1e30 away, a place taken from it would lose the near end's
    // own place to rounding.
    auto edgeAt = [&](int k) { return 2 * k <= texels ? lo + k * size : hi - (texels - k) * size; };
    // Texels in screen order from lo; the source runs backwards when reversed.
    auto texelAt = [&](int64_t pixel) {
        const double p = static_cast<double>(pixel);
        const double k = p - lo <= hi - p ? std::floor((p - lo) / size) : texels - std::ceil((hi - p) / size);
        return static_cast<int>(std::clamp(k, 0.0, texels - 1.0));
    };
    // One texel more on each side: the truncated edges may move a texel's
    // first pixel onto its neighbour's.
    const int k0 = std::max(texelAt(clipLo) - 1, 0), k1 = std::min(texelAt(clipHi - 1) + 1, texels - 1);
    auto piece = [&](int from, int to) {
        const int first = reversed ? texels - to : from;
        const int edge0 = HeldTrunc(edgeAt(from)), edge1 = HeldTrunc(edgeAt(to));
        return StretchPiece{first, to - from, reversed ? edge1 : edge0, reversed ? edge0 : edge1};
    };
    const double runFrom = edgeAt(k0), runTo = edgeAt(k1 + 1);
    if (runFrom > -limit - 1 && runTo < limit) {
        out[0] = piece(k0, k1 + 1);
        return 1;
    }
    // Texels this wide are more than 2^31 / texels pixels across: a screen
    // sees a few of them at most.
    int n = 0;
    for (int k = k0; k <= k1 && n < kStretchPieces; ++k) out[n++] = piece(k, k + 1);
    return n;
}

// The whole source stretched into (x1, y1)-(x2, y2), reversed corners
// mirroring it, as the stretched kernel draws it; corners in double.
void StretchInto(MEMIMG* dest, const MEMIMG* source, double x1, double y1, double x2, double y2, int trans,
                 const MEMIMG* blend) {
    RECT clip = MemImgClipRect;
    const RECT bounds{0, 0, dest->Width, dest->Height};
    ClipRectByRect(&clip, &bounds);
    StretchPiece columns[kStretchPieces], rows[kStretchPieces];
    const int nx = StretchPieces(x1, x2, source->Width, clip.left, clip.right, columns);
    const int ny = StretchPieces(y1, y2, source->Height, clip.top, clip.bottom, rows);
    if (nx == 1 && ny == 1 && columns[0].count == source->Width && rows[0].count == source->Height) {
        const RECT rect = {columns[0].from, rows[0].from, columns[0].to, rows[0].to};
        MemImg_DrawExtend(dest, source, &rect, trans, blend);
        return;
    }
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const StretchPiece& c = columns[i];
            const StretchPiece& r = rows[j];
            MEMIMG part = {}, blendPart = {};
            MakeMemImgSubView(&part, source, c.first, r.first, c.count, r.count);
            if (blend != nullptr) MakeMemImgSubView(&blendPart, blend, c.first, r.first, c.count, r.count);
            const RECT rect = {c.from, r.from, c.to, r.to};
            if (IsMemImgValid(&part) && (blend == nullptr || IsMemImgValid(&blendPart)))
                MemImg_DrawExtend(dest, &part, &rect, trans, blend != nullptr ? &blendPart : nullptr);
            if (blend != nullptr) FreeSoftImage(&blendPart);
            FreeSoftImage(&part);
        }
}

}  // namespace

// ---- software screens ------------------------------------------------------------------------

int CreateSoftwareScreens() {
    FreeSoftwareScreens();
    int32_t width = 0, height = 0;
    GetMainScreenSize(&width, &height);
    const int type = GetScreenColorBitDepth() == 16 ? 0 : 1;
    SetSoftScreenColorType(type);
    if (CreateMemImgOfSize(&SoftwareScreens.main, width, height, type) != 0) {
        LogWideText(u"仮画面用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    if (CreateMemImgOfSize(&SoftwareScreens.secondary, width, height, type) != 0) {
        LogWideText(u"補助用の MEMIMG の作成に失敗しました\n");
        FreeSoftImage(&SoftwareScreens.main);
        return -1;
    }
    std::memset(&SoftwareScreens.plain, 0, sizeof(MEMIMG));
    std::memset(&SoftwareScreens.withAlpha, 0, sizeof(MEMIMG));
    if (CreateMemImgOfSize(&SoftwareScreens.plain, width, height, type) != 0 ||
        SetUpSoftImage(&SoftwareScreens.withAlpha, width, height, -1, 0, type, 0, 1, 0, nullptr) != 0) {
        FreeSoftImage(&SoftwareScreens.main);
        FreeSoftImage(&SoftwareScreens.secondary);
        FreeSoftImage(&SoftwareScreens.plain);
        return -1;
    }
    screensMade = true;
    ClearTargetScreenWhole();
    return 0;
}

int FreeSoftwareScreens() {
    if (!screensMade) return 0;
    FreeSoftImage(&SoftwareScreens.main);
    FreeSoftImage(&SoftwareScreens.secondary);
    FreeSoftImage(&SoftwareScreens.plain);
    FreeSoftImage(&SoftwareScreens.withAlpha);
    std::memset(&SoftwareScreens, 0, sizeof SoftwareScreens);
    screensMade = false;
    return 0;
}

int SoftwareScreensReady() {
    return screensMade && IsMemImgValid(&SoftwareScreens.main) && IsMemImgValid(&SoftwareScreens.secondary);
}

MEMIMG* GetSoftDrawTargetImage() {
    if (GraphicsDrawState.target >= 0) {
        GraphHandleData* graph = GetGraphEntry(GraphicsDrawState.target);
        return graph != nullptr && IsMemImgValid(&graph->softView) ? &graph->softView : nullptr;
    }
    return screensMade ? &SoftwareScreens.main : nullptr;
}

MEMIMG* GetSoftDrawDestination() {
    if (MaskScreen.inEffect && MaskScreen.drawImageMade) return &MaskScreen.drawImage;
    return GetSoftDrawTargetImage();
}

uint32_t SoftScreenColour(uint32_t rgb) {
    const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    if (MemImgScreenColorType == 0) return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    return rgb & 0xFFFFFF;
}

// ---- span tables ---------------------------------------------------------------------------

void CalcCircleThicknessSpans(int x, int y, int r, int t, SpanTableEntry* table) {
    const SpanWriter out = WriterFor(table);
    const int64_t outer = static_cast<int64_t>(r) + t / 2;
    const int64_t inner = static_cast<int64_t>(r) - t / 2 + (t % 2 == 0 ? 1 : 0);
    // Rows y - py and y + py, and y - px and y + px: px only grows and py only
    // shrinks, so each ring's walk starts where either pair is first seen,
    // moves on to the other pair once one is behind, and stops once both are.
    const SeenOffsets seen = RowOffsetsSeen(y, out.top, out.bottom);
    if (seen.last < seen.first) return;
    for (int ring = 0; ring < 2; ++ring) {
        const int64_t R = ring == 0 ? outer : inner;
        int64_t px = 0, py = R, d = 3 - 2 * R;
        const int64_t pyFirstSeen = CircleWalkFirstXWithYAtMost(R, seen.last);
        SkipCircleWalkTo(R, std::min(seen.first, pyFirstSeen), &px, &py, &d);
        bool movedOn = false;
        while (px <= py) {
            const bool pxBehind = px > seen.last, pyBehind = py < seen.first;
            if (pxBehind && pyBehind) break;
            if ((pxBehind || pyBehind) && !movedOn) {
                movedOn = true;
                SkipCircleWalkTo(R, pxBehind ? pyFirstSeen : seen.first, &px, &py, &d);
            }
            auto put = [&](int64_t row, int64_t left, int64_t right) {
                if (ring == 0) out.Outer(row, left, right);
                else out.Inner(row, left, right);
            };
            put(y - py, x - px, x + px);
            put(y + py, x - px, x + px);
            put(y - px, x - py, x + py);
            put(y + px, x - py, x + py);
            if (d < 0) {
                d += 4 * px + 6;
            } else {
                d += 4 * (px - py) + 10;
                --py;
            }
            ++px;
        }
    }
}

namespace {

struct OvalRings {
    int64_t Ri, Si, Ro, So;
    bool Positive() const { return Ri > 0 && Ro > 0 && Si > 0 && So > 0; }
};

OvalRings RingsOf(int rx, int ry, int t) {
    const int64_t h = t / 2, e = t % 2 == 0 ? 1 : 0;
    return {rx + e - h, ry + e - h, rx + h, ry + h};
}

}  // namespace

bool ThickOvalHasRings(int rx, int ry, int t) { return RingsOf(rx, ry, t).Positive(); }

int CalcOvalThicknessSpans(int x, int y, int rx, int ry, int t, SpanTableEntry* table) {
    const OvalRings rings = RingsOf(rx, ry, t);
    if (!rings.Positive()) return -1;
    const int64_t Ri = rings.Ri, Si = rings.Si, Ro = rings.Ro, So = rings.So;
    const SpanWriter out = WriterFor(table);
    if (out.bottom <= out.top) return 0;
    // Every row a ring writes lies within the outer vertical radius of y:
    // an oval whose rows all miss the clip has nothing to write, however
    // long its walk would be.
    if (y + So < out.top || y - So >= out.bottom) return 0;
    if (Ro < So) OuterTall(out, x, y, Ro, So);
    else OuterWide(out, x, y, Ro, So);
    if (Ri < Si) InnerTall(out, x, y, Ri, Si);
    else InnerWide(out, x, y, Ri, Si);
    return 0;
}

// ---- primitives ----------------------------------------------------------------------------

int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t colour, int fill) {
    return fill ? DrawFilledRect(x1, y1, x2, y2, colour) : DrawRectOutline(x1, y1, x2, y2, colour);
}

int DrawFilledRect(int x1, int y1, int x2, int y2, uint32_t colour) {
    const RECT r = Ordered(x1, y1, x2, y2);
    return PrimitivePath(r, [&] { return DrawFillBoxOnBackEnd(x1, y1, x2, y2, colour); }, [&](MEMIMG* dest) {
        MemImg_DrawFillBox(dest, &r, colour);
        return 0;
    });
}

int DrawRectOutline(int x1, int y1, int x2, int y2, uint32_t colour) {
    const RECT r = Ordered(x1, y1, x2, y2);
    return PrimitivePath(r, [&] { return DrawBoxOutlineOnBackEnd(x1, y1, x2, y2, colour); }, [&](MEMIMG* dest) {
        if (r.right <= r.left || r.bottom <= r.top) return 0;
        // Round the border from corner to corner; a line leaves out its end,
        // so each corner is drawn once. A box one pixel wide (or high) has
        // two of its lines over the same pixels, and those pixels blend twice.
        const int32_t last = r.right - 1, bottom = r.bottom - 1;
        const int32_t param = GraphicsDrawState.blendParam;
        const MemImgLineRecord lines[4] = {{r.left, r.top, last, r.top, colour, param},
                                           {last, r.top, last, bottom, colour, param},
                                           {last, bottom, r.left, bottom, colour, param},
                                           {r.left, bottom, r.left, r.top, colour, param}};
        MemImg_DrawLineSet(dest, lines, 4);
        return 0;
    });
}

void BoxOutlineBands(float left, float top, float right, float bottom, float bands[4][4]) {
    const float L = left, T = top, R = right, B = bottom;
    if (R - L == 1.0f || B - T == 1.0f) {
        const float lines[4][4] = {{L, T, R - 1, T + 1}, {R - 1, T, R, B - 1}, {L + 1, B - 1, R, B}, {L, T + 1, L + 1, B}};
        std::memcpy(bands, lines, sizeof lines);
        return;
    }
    const float edges[4][4] = {{L, T, R, T + 1}, {R - 1, T + 1, R, B}, {L, T + 1, L + 1, B}, {L + 1, B - 1, R - 1, B}};
    std::memcpy(bands, edges, sizeof edges);
}

int DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t colour, int thickness) {
    if (thickness > 1) return DrawThickLine(x1, y1, x2, y2, colour, thickness);
    const int t = thickness;
    const RECT affected = HeldRect(int64_t{std::min(x1, x2)} - t, int64_t{std::min(y1, y2)} - t,
                                   int64_t{std::max(x1, x2)} + t + 1, int64_t{std::max(y1, y2)} + t + 1);
    return PrimitivePath(affected, [&] { return DrawLineOnBackEnd(x1, y1, x2, y2, colour); }, [&](MEMIMG* dest) {
        MemImg_DrawLine(dest, x1, y1, x2, y2, colour);
        return 0;
    });
}

int DrawThickLine(int x1, int y1, int x2, int y2, uint32_t colour, int t) {
    if (t <= 1) return DrawLineSegment(x1, y1, x2, y2, colour, 1);
    if (t % 2 == 1) {
        // The band's edges are held in the int range: one past it lies off
        // every screen, and a wrapped one would put the band across it.
        const int64_t before = t / 2, after = t - t / 2;
        if (x1 == x2) return DrawFilledRect(HeldInt(x1 - before), y1, HeldInt(x1 + after), y2, colour);
        if (y1 == y2) return DrawFilledRect(x1, HeldInt(y1 - before), x2, HeldInt(y1 + after), colour);
    }
    const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
    const double length = std::sqrt(dx * dx + dy * dy);
    // A line without length has no direction for its width: nothing to draw.
    if (length == 0.0) return 0;
    WaitForWindow();
    const double scale = t * 0.5 / length;
    const double ox = dy * scale, oy = -dx * scale;
    const double xs[4] = {x1 + ox, x2 + ox, x2 - ox, x1 - ox};
    const double ys[4] = {y1 + oy, y2 + oy, y2 - oy, y1 - oy};
    if (GraphicsSystem.hardwareActive) {
        Set2DDrawMatrix();
        return DrawGraphQuadFOnBackEnd(static_cast<float>(xs[0]), static_cast<float>(ys[0]), static_cast<float>(xs[1]),
                                       static_cast<float>(ys[1]), static_cast<float>(xs[2]), static_cast<float>(ys[2]),
                                       static_cast<float>(xs[3]), static_cast<float>(ys[3]), colour, 1);
    }
    MEMIMG* dest = GetSoftDrawDestination();
    if (dest == nullptr) return -1;
    FillQuad(dest, xs, ys, colour);
    return 0;
}

int DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
    const RECT affected = {std::min({x1, x2, x3}), std::min({y1, y2, y3}), std::max({x1, x2, x3}),
                           std::max({y1, y2, y3})};
    return PrimitivePath(
        affected, [&] { return DrawTriangleOnBackEnd(x1, y1, x2, y2, x3, y3, colour, fill); }, [&](MEMIMG* dest) {
        if (fill) {
            MemImgTriangleVertex v[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}};
            MemImg_DrawTriangle(dest, nullptr, v, 0, nullptr, colour);
        } else {
            MemImg_DrawLine(dest, x1, y1, x2, y2, colour);
            MemImg_DrawLine(dest, x2, y2, x3, y3, colour);
            MemImg_DrawLine(dest, x3, y3, x1, y1, colour);
        }
        return 0;
    });
}

namespace {
// The rectangle a circle or oval reaches, one pixel past its radii, held in
// the int range: a centre or radius near the range's ends would step past it.
RECT RoundShapeAffected(int x, int y, int radiusX, int radiusY) {
    return HeldRect(int64_t{x} - radiusX - 1, int64_t{y} - radiusY - 1, int64_t{x} + radiusX + 1,
                    int64_t{y} + radiusY + 1);
}

// A thick ring's span walk follows the rows of the clip rectangle for the
// whole radius, wherever the columns lie: one wholly beside the clip
// rectangle has nothing to draw, and a far centre with a radius of 2^30
// would walk a billion steps for it.
bool RingMissesClip(int x, int y, int radiusX, int radiusY, int thickness) {
    const int64_t reach = thickness / 2 + 2;
    const RECT r = HeldRect(int64_t{x} - radiusX - reach, int64_t{y} - radiusY - reach, int64_t{x} + radiusX + reach,
                            int64_t{y} + radiusY + reach);
    const RECT& c = GraphicsDrawState.clip;
    return r.right <= c.left || r.left >= c.right || r.bottom <= c.top || r.top >= c.bottom;
}
}  // namespace

int DrawCircleShape(int x, int y, int radius, uint32_t colour, int fill, int thickness) {
    if (radius < 0) return 0;
    const RECT affected = RoundShapeAffected(x, y, radius, radius);
    auto hardware = [&] {
        return thickness == 1 ? DrawCircleOnBackEnd(x, y, radius, colour, fill, 0, 0)
                              : DrawThickCircleOnBackEnd(x, y, radius, colour, thickness);
    };
    return PrimitivePath(affected, hardware, [&](MEMIMG* dest) {
        if (thickness == 1) {
            MemImg_DrawCircle(dest, x, y, radius, colour, fill, 0, 0);
            return 0;
        }
        // A thick outline needs a thickness of 2 or more: both devices refuse
        // less, and the same call gives the same result and picture here.
        if (thickness < 2) return -1;
        if (RingMissesClip(x, y, radius, radius, thickness)) return 0;
        SpanTableEntry* table = PrepareSpanTable();
        if (table == nullptr) return GraphicsDrawState.clip.bottom <= 0 ? 0 : -1;
        CalcCircleThicknessSpans(x, y, radius, thickness, table);
        DrawSpanTable(dest, table, colour);
        return 0;
    });
}

int DrawEllipse(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill, int thickness) {
    if (radiusX <= 0 || radiusY <= 0) return 0;
    const RECT affected = RoundShapeAffected(x, y, radiusX, radiusY);
    auto hardware = [&] {
        return thickness == 1 ? DrawOvalOnBackEnd(x, y, radiusX, radiusY, colour, fill, 0, 0)
                              : DrawThickOvalOnBackEnd(x, y, radiusX, radiusY, colour, thickness);
    };
    return PrimitivePath(affected, hardware, [&](MEMIMG* dest) {
        if (thickness == 1) {
            MemImg_DrawOval(dest, x, y, radiusX, radiusY, colour, fill, 0, 0);
            return 0;
        }
        // As on both devices: a thickness below 2, or one that leaves no
        // ring, is refused wherever the oval lies.
        if (thickness < 2 || !ThickOvalHasRings(radiusX, radiusY, thickness)) return -1;
        if (RingMissesClip(x, y, radiusX, radiusY, thickness)) return 0;
        SpanTableEntry* table = PrepareSpanTable();
        if (table == nullptr) return GraphicsDrawState.clip.bottom <= 0 ? 0 : -1;
        if (CalcOvalThicknessSpans(x, y, radiusX, radiusY, thickness, table) != 0) return -1;
        DrawSpanTable(dest, table, colour);
        return 0;
    });
}

// ---- graph draws ---------------------------------------------------------------------------

namespace {

// Steps 1-3 of the image draw path: clip test, active wait, the graph and the
// blend-image graph. Null when the draw is refused (result in *result).
struct GraphDraw {
    GraphHandleData* graph = nullptr;
    GraphHandleData* blend = nullptr;
    const MEMIMG* blendView = nullptr;
};

bool PrepareGraphDraw(int handle, GraphDraw* d, int* result) {
    *result = 0;
    if (GraphicsDrawState.clipEmpty) return false;
    WaitForWindow();
    d->graph = GetGraphEntry(handle);
    if (d->graph == nullptr) {
        *result = -1;
        return false;
    }
    if (GraphicsDrawState.blendImage >= 1) {
        d->blend = GetGraphEntry(GraphicsDrawState.blendImage);
        if (d->blend == nullptr || CheckBlendGraphSize(d->graph) != 0) {
            *result = -1;
            return false;
        }
        if (IsMemImgValid(&d->blend->softView)) d->blendView = &d->blend->softView;
    }
    UpdateGraphMovie(d->graph);
    return true;
}

bool InSoftware(const GraphDraw& d) { return d.graph->image != nullptr && d.graph->image->format.softwareImage; }

}  // namespace

namespace {

// A graph at a position: the integer position for the software kernel and
// the affected rectangle, the float one for the device; `integer` tells the
// device which of the two the caller gave.
int DrawGraphAtPosition(int x, int y, float fx, float fy, int handle, int trans, int integer) {
    if (!GraphicsSystem.started) return -1;
    GraphDraw d;
    int result;
    if (!PrepareGraphDraw(handle, &d, &result)) return result;
    const RECT affected = HeldRect(x, y, int64_t{x} + d.graph->width, int64_t{y} + d.graph->height);
    if (!InSoftware(d)) {
        if (GraphicsSystem.hardwareActive) Set2DDrawMatrix();
        return RunDraw(affected, true,
                       [&] { return DrawGraphOnBackEnd(x, y, fx, fy, d.graph, d.blend, trans, integer); });
    }
    MEMIMG* dest = GetSoftDrawDestination();
    if (dest == nullptr) return -1;
    return RunDraw(affected, [&] {
        MemImg_DrawBasic(dest, &d.graph->softView, x, y, trans, d.blendView);
        return 0;
    });
}

// A graph stretched into the rectangle, integer and float corners as above.
// Whether a place lies past the int range: a corner there is a far one.
bool PastIntRange(double value) { return !(value > -2147483649.0 && value < 2147483648.0); }

// Corners past the int range lose the screen's place on a device, which
// then paints whatever its clipping leaves. An image that far out is huge
// along the far side: the draw area sees few of its texels. Each is drawn as
// one texel stretched over the part of it that lies around the area, whose
// corners are near, as the software renderer's own map puts it down: over
// the whole area when the area lies within one texel of the pieces `maps`
// put down (the first that holds a point decides it). False when the area
// meets thousands of texels, or a diagonal edge: the device then draws the
// image as it is.
bool DrawAreaTexelOnDevice(int handle, const GraphHandleData* graph, const MemImgAffinePlacement* maps, int count,
                           int trans, int* result) {
    const RECT area = GraphicsDrawState.clip;
    if (area.left >= area.right || area.top >= area.bottom) return false;
    const double w = graph->width, h = graph->height;
    auto texelOf = [](const MemImgAffinePlacement& m, double x, double y, double* u, double* v) {
        *u = m.refU + m.dUdx * (x - m.refX) + m.dUdy * (y - m.refY);
        *v = m.refV + m.dVdx * (x - m.refX) + m.dVdy * (y - m.refY);
    };
    auto drawTexel = [&](int col, int row, const float* corners) {
        const int texel = CreateSubGraph(col, row, 1, 1, handle);
        if (texel == -1) return -1;
        const int drawn = corners == nullptr
                              ? DrawGraphStretched(area.left, area.top, area.right, area.bottom, texel, trans)
                              : DrawGraphQuad(corners[0], corners[1], corners[2], corners[3], corners[4], corners[5],
                                              corners[6], corners[7], texel, trans, 0);
        DeleteGraphHandle(texel);
        return drawn;
    };
    const double xs[2] = {static_cast<double>(area.left), static_cast<double>(area.right) - 1.0};
    const double ys[2] = {static_cast<double>(area.top), static_cast<double>(area.bottom) - 1.0};
    // One texel over the whole area.
    double col = -1.0, row = -1.0;
    bool one = true;
    for (double x : xs)
        for (double y : ys) {
            bool found = false;
            for (int k = 0; k < count && !found && one; ++k) {
                double u, v;
                if (!MemImgPlacementTexel(maps[k], x, y, w, h, &u, &v)) continue;
                if (col < 0.0) col = u, row = v;
                else if (u != col || v != row) one = false;
                found = true;
            }
            one = one && found;
        }
    if (one) {
        *result = drawTexel(static_cast<int>(col), static_cast<int>(row), nullptr);
        return true;
    }
    // A few texels: each over the rectangle, in its own texel steps, that
    // holds both it and the area's texels, a pixel around the area included.
    struct Piece {
        const MemImgAffinePlacement* map;
        int col, row;
        double u0, v0, u1, v1;
    };
    std::vector<Piece> pieces;
    for (int k = 0; k < count; ++k) {
        const MemImgAffinePlacement& m = maps[k];
        const double det = m.dUdx * m.dVdy - m.dUdy * m.dVdx;
        if (m.half != 0 || !std::isfinite(det) || det == 0.0) return false;
        double uMin = HUGE_VAL, vMin = HUGE_VAL, uMax = -HUGE_VAL, vMax = -HUGE_VAL;
        for (double x : {xs[0] - 1.0, xs[1] + 2.0})
            for (double y : {ys[0] - 1.0, ys[1] + 2.0}) {
                double u, v;
                texelOf(m, x, y, &u, &v);
                uMin = std::min(uMin, u), uMax = std::max(uMax, u), vMin = std::min(vMin, v), vMax = std::max(vMax, v);
            }
        const double c0 = std::max(std::floor(uMin), 0.0), c1 = std::min(std::ceil(uMax), w);
        const double r0 = std::max(std::floor(vMin), 0.0), r1 = std::min(std::ceil(vMax), h);
        if (c0 >= c1 || r0 >= r1) continue;
        // So many texels are no far image's: the device draws those.
        if (static_cast<double>(pieces.size()) + (c1 - c0) * (r1 - r0) > 4096.0) return false;
        for (int r = static_cast<int>(r0); r < r1; ++r)
            for (int c = static_cast<int>(c0); c < c1; ++c)
                pieces.push_back(Piece{&m, c, r, std::max<double>(c, uMin), std::max<double>(r, vMin),
                                       std::min<double>(c + 1, uMax), std::min<double>(r + 1, vMax)});
    }
    int drawn = 0;
    for (const Piece& p : pieces) {
        const MemImgAffinePlacement& m = *p.map;
        const double det = m.dUdx * m.dVdy - m.dUdy * m.dVdx;
        // From texels back to the screen.
        auto place = [&](double u, double v, float* x, float* y) {
            const double du = u - m.refU, dv = v - m.refV;
            *x = static_cast<float>(m.refX + (m.dVdy * du - m.dUdy * dv) / det);
            *y = static_cast<float>(m.refY + (m.dUdx * dv - m.dVdx * du) / det);
        };
        float corners[8];
        place(p.u0, p.v0, &corners[0], &corners[1]);
        place(p.u1, p.v0, &corners[2], &corners[3]);
        place(p.u1, p.v1, &corners[4], &corners[5]);
        place(p.u0, p.v1, &corners[6], &corners[7]);
        if (drawTexel(p.col, p.row, corners) != 0) drawn = -1;
    }
    *result = drawn;
    return true;
}

int DrawGraphIntoRect(int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2, int handle,
                      int trans, int integer) {
    GraphDraw d;
    int result;
    if (!PrepareGraphDraw(handle, &d, &result)) return result;
    // A float corner that is no finite number has no place: the image it
    // bounds is not drawn, on every renderer (a device would take such a
    // corner anywhere).
    if (!integer && !(std::isfinite(fx1) && std::isfinite(fy1) && std::isfinite(fx2) && std::isfinite(fy2))) return 0;
    if (!InSoftware(d)) {
        // Far float corners, see DrawAreaTexelOnDevice: the stretch's own map.
        if (!integer && fx1 != fx2 && fy1 != fy2 &&
            (PastIntRange(fx1) || PastIntRange(fy1) || PastIntRange(fx2) || PastIntRange(fy2))) {
            const double spanX = static_cast<double>(fx2) - fx1, spanY = static_cast<double>(fy2) - fy1;
            const MemImgAffinePlacement map{fx1, fy1, 0.0, 0.0, d.graph->width / spanX, 0.0, 0.0,
                                            d.graph->height / spanY, 0};
            int drawn = 0;
            if (DrawAreaTexelOnDevice(handle, d.graph, &map, 1, trans, &drawn)) return drawn;
        }
        if (GraphicsSystem.hardwareActive) Set2DDrawMatrix();
        return RunDraw(Ordered(x1, y1, x2, y2), true, [&] {
            return DrawGraphStretchedOnBackEnd(x1, y1, x2, y2, fx1, fy1, fx2, fy2, d.graph, d.blend, trans, integer);
        });
    }
    MEMIMG* dest = GetSoftDrawDestination();
    if (dest == nullptr) return -1;
    return RunDraw(Ordered(x1, y1, x2, y2), [&] {
        // A stretch to no width or height draws nothing; it is refused as
        // the devices refuse it, so a caller gets one answer.
        if (x1 == x2 || y1 == y2) return -1;
        // Reversed corners mirror the image.
        if (integer) {
            const RECT rect = {x1, y1, x2, y2};
            MemImg_DrawExtend(dest, &d.graph->softView, &rect, trans, d.blendView);
        } else {
            StretchInto(dest, &d.graph->softView, fx1, fy1, fx2, fy2, trans, d.blendView);
        }
        return 0;
    });
}

}  // namespace

int DrawGraphAt(int x, int y, int handle, int trans) {
    return DrawGraphAtPosition(x, y, static_cast<float>(x), static_cast<float>(y), handle, trans, 1);
}

int DrawGraphAtF(float x, float y, int handle, int trans) {
    return DrawGraphAtPosition(HeldTrunc(x), HeldTrunc(y), x, y, handle, trans, 0);
}

int DrawGraphStretched(int x1, int y1, int x2, int y2, int handle, int trans) {
    return DrawGraphIntoRect(x1, y1, x2, y2, static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                             static_cast<float>(y2), handle, trans, 1);
}

int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int handle, int trans) {
    return DrawGraphIntoRect(HeldTrunc(x1), HeldTrunc(y1), HeldTrunc(x2), HeldTrunc(y2),
                             x1, y1, x2, y2, handle, trans, 0);
}

namespace {

// A mirrored draw: the graph of size w x h stretched with its corners
// exchanged across the turned axes.
template <class T>
int DrawMirrored(T x, T y, T w, T h, int handle, int trans, int turnX, int turnY,
                 int (*stretched)(T, T, T, T, int, int)) {
    if (!turnX) return stretched(x, y + h, x + w, y, handle, trans);
    return stretched(x + w, turnY ? y + h : y, x, turnY ? y : y + h, handle, trans);
}

}  // namespace

int DrawGraphFlipped(int x, int y, int handle, int trans, int turnX, int turnY) {
    if (!turnX && !turnY) return DrawGraphAt(x, y, handle, trans);
    const GraphHandleData* graph = GetGraphEntry(handle);
    if (graph == nullptr) return -1;
    // A graph whose far edge lies past the int range lies wholly right of
    // (or below) every screen: nothing to draw, as for the unturned graph.
    if (!InIntRange(int64_t{x} + graph->width) || !InIntRange(int64_t{y} + graph->height)) return 0;
    return DrawMirrored(x, y, graph->width, graph->height, handle, trans, turnX, turnY, &DrawGraphStretched);
}

int DrawGraphFlippedF(float x, float y, int handle, int trans, int turnX, int turnY) {
    if (!turnX && !turnY) return DrawGraphAtF(x, y, handle, trans);
    const GraphHandleData* graph = GetGraphEntry(handle);
    if (graph == nullptr) return -1;
    // A graph so far out that a float cannot tell its edges apart lies off
    // every screen: nothing to draw, as for the unturned graph.
    if (FloatSpanLost(x, graph->fWidth) || FloatSpanLost(y, graph->fHeight)) return 0;
    return DrawMirrored(x, y, graph->fWidth, graph->fHeight, handle, trans, turnX, turnY, &DrawGraphStretchedF);
}

int DrawGraphRegion(int x, int y, int srcX, int srcY, int width, int height, int handle, int trans, int turnX,
                    int turnY) {
    if (width <= 0 || height <= 0) return -1;
    GraphHandleData* graph = GetGraphEntry(handle);
    if (graph == nullptr) return -1;
    const RECT saved = GraphicsDrawState.clip;
    RECT clip = HeldRect(x, y, int64_t{x} + width, int64_t{y} + height);
    ClipRectByRect(&clip, &saved);
    SetDrawClipRect(clip.left, clip.top, clip.right, clip.bottom);
    // The graph's place, held in the int range: one past it lies off every
    // screen, as the true place does.
    const int gx = HeldInt(turnX ? int64_t{x} + srcX + width - graph->width : int64_t{x} - srcX);
    const int gy = HeldInt(turnY ? int64_t{y} + srcY + height - graph->height : int64_t{y} - srcY);
    const int result = !turnX && !turnY ? DrawGraphAt(gx, gy, handle, trans)
                                        : DrawGraphFlipped(gx, gy, handle, trans, turnX, turnY);
    SetDrawClipRect(saved.left, saved.top, saved.right, saved.bottom);
    return result;
}

namespace {

// The affected rectangle of a rotated draw: the bounding box of the turned
// and scaled corners (integer halves, x at its truncated position), widened
// by 5 pixels.
RECT RotatedAffected(const GraphHandleData* graph, float x, float y, double scale, double angle) {
    const double w = graph->width, h = graph->height;
    const double left = -(graph->width / 2), right = w - graph->width / 2;
    const double top = -(graph->height / 2), bottom = h - graph->height / 2;
    const double c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (double px : {left, right})
        for (double py : {top, bottom}) {
            const double rx = px * c - py * s + HeldTrunc(x), ry = px * s + py * c + y;
            minX = std::min(minX, rx), maxX = std::max(maxX, rx), minY = std::min(minY, ry), maxY = std::max(maxY, ry);
        }
    return RECT{HeldTrunc(minX - 5), HeldTrunc(minY - 5), HeldTrunc(maxX + 5),
                HeldTrunc(maxY + 5)};
}

// A turned image whose corners lie past the int range, on a device: see
// DrawAreaTexelOnDevice. The map is the image's own about its centre (x, y).
bool DrawFarTurnedOnDevice(int handle, const GraphHandleData* graph, double x, double y, double scale, double angle,
                           int turnX, int turnY, int trans, int* result) {
    const double c = std::cos(angle), s = std::sin(angle);
    const double hw = graph->width * std::fabs(scale) / 2, hh = graph->height * std::fabs(scale) / 2;
    const double reachX = std::fabs(c) * hw + std::fabs(s) * hh, reachY = std::fabs(s) * hw + std::fabs(c) * hh;
    if (!PastIntRange(x - reachX) && !PastIntRange(x + reachX) && !PastIntRange(y - reachY) &&
        !PastIntRange(y + reachY))
        return false;
    const double mirrorX = turnX ? -1.0 : 1.0, mirrorY = turnY ? -1.0 : 1.0;
    const MemImgAffinePlacement map{x,
                                    y,
                                    graph->width / 2.0,
                                    graph->height / 2.0,
                                    mirrorX * c / scale,
                                    mirrorX * s / scale,
                                    -mirrorY * s / scale,
                                    mirrorY * c / scale,
                                    0};
    return DrawAreaTexelOnDevice(handle, graph, &map, 1, trans, result);
}

// Whether a turned image is scaled past the float range (see
// MemImg_RotaPastFloatRange); a scale that is no number keeps its own rule.
bool TurnedPastFloatRange(const GraphHandleData* graph, double scale, double angle) {
    return std::isfinite(scale) &&
           MemImg_RotaPastFloatRange(graph->width, graph->height, static_cast<float>(angle),
                                     static_cast<float>(scale), static_cast<float>(scale));
}

}  // namespace

int DrawGraphRotatedF(float x, float y, double scale, double angle, int handle, int trans, int turnX, int turnY) {
    GraphDraw d;
    int result;
    if (!PrepareGraphDraw(handle, &d, &result)) return result;
    // A scale of 0 leaves nothing to draw: 0 on every renderer (one back end
    // would call it a failure).
    if (scale == 0.0) return 0;
    // An image scaled past the float range has no corners: nothing is drawn,
    // on every renderer.
    if (TurnedPastFloatRange(d.graph, scale, angle)) return 0;
    const RECT affected = RotatedAffected(d.graph, x, y, scale, angle);
    if (!InSoftware(d)) {
        int drawn = 0;
        if (std::isfinite(scale) && std::isfinite(angle) &&
            DrawFarTurnedOnDevice(handle, d.graph, x, y, scale, angle, turnX, turnY, trans, &drawn))
            return drawn;
        if (GraphicsSystem.hardwareActive) Set2DDrawMatrix();
        // trans is a switch; a back end takes it as a flag bit, so it goes on
        // as 0 or 1 (see DrawGraphPolygon2D).
        return RunDraw(affected, true, [&] {
            return DrawGraphRotatedOnBackEnd(HeldTrunc(x), HeldTrunc(y), x, y, scale, angle, d.graph,
                                             d.blend, trans != 0 ? 1 : 0, turnX, turnY, 0);
        });
    }
    MEMIMG* dest = GetSoftDrawDestination();
    if (dest == nullptr) return -1;
    return RunDraw(affected, [&] {
        MemImg_DrawRota(dest, &d.graph->softView, HeldTrunc(x), HeldTrunc(y), static_cast<float>(angle),
                        static_cast<float>(scale), static_cast<float>(scale), trans, turnX, turnY, d.blendView);
        return 0;
    });
}

int DrawGraphTiled(int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale, double angle, int handle,
                   int trans) {
    WaitForWindow();
    GraphHandleData* graph = GetGraphEntry(handle);
    if (graph == nullptr) return -1;
    if (x1 == x2 || y1 == y2) return 0;
    UpdateGraphMovie(graph);
    // A scale of 0 or less has no grid worth drawing: its floor would ask for
    // an astronomical number of cells; an infinite one has cells without
    // places.
    if (!(scale > 0.0) || !std::isfinite(scale)) return -1;
    const bool hardware = !graph->image->format.softwareImage;
    if (hardware != (GraphicsSystem.hardwareActive != 0)) return 0;
    MEMIMG* dest = hardware ? nullptr : GetSoftDrawDestination();
    if (!hardware && dest == nullptr) return -1;
    GraphHandleData* blend = GraphicsDrawState.blendImage >= 1 ? GetGraphEntry(GraphicsDrawState.blendImage) : nullptr;
    const MEMIMG* blendView = blend != nullptr && IsMemImgValid(&blend->softView) ? &blend->softView : nullptr;
    const RECT r = Ordered(x1, y1, x2, y2);
    const int w = graph->width, h = graph->height;
    const int offsetX = scrollX % w, offsetY = scrollY % h;
    // Sides and centre in doubles: corners at both ends of the int range
    // span more than an int holds.
    const double across = static_cast<double>(r.right) - r.left, down = static_cast<double>(r.bottom) - r.top;
    const double diagonal = std::sqrt(across * across + down * down);
    const double n64 = diagonal / (std::min(w, h) * scale) + 2;
    // A grid whose cell count overflows cannot be drawn.
    if (n64 >= 46340) return -1;
    int n = static_cast<int>(n64);
    if (n % 2 == 0) ++n;
    const double c = std::cos(angle), s = std::sin(angle);
    const double acrossX = w * c * scale, acrossY = w * s * scale;
    // A quarter turn on from the angle, as -sin and cos: added to a far angle
    // the quarter turn would be lost to rounding, and the grid with it.
    const double downX = h * -s * scale;
    const double downY = h * c * scale;
    const double cx = (static_cast<double>(r.left) + r.right) / 2.0, cy = (static_cast<double>(r.top) + r.bottom) / 2.0;
    const double sx = (-offsetX - n * w / 2.0) * scale, sy = (-offsetY - n * h / 2.0) * scale;
    const double startX = cx + sx * c - sy * s, startY = cy + sx * s + sy * c;
    const RECT saved = GraphicsDrawState.clip;
    SetDrawClipRect(x1, y1, x2, y2);
    const RECT affected = {x1, y1, x2, y2};
    auto cell = [&](int row, int col, double* xs, double* ys) {
        const double px = startX + col * acrossX + row * downX, py = startY + col * acrossY + row * downY;
        // Top-left, top-right, bottom-left, bottom-right.
        xs[0] = px, xs[1] = px + acrossX, xs[2] = px + downX, xs[3] = px + acrossX + downX;
        ys[0] = py, ys[1] = py + acrossY, ys[2] = py + downY, ys[3] = py + acrossY + downY;
    };
    // A cell's texels as the grid's own map about the rectangle's centre,
    // worked out in double: far cells keep their place with it.
    auto cellMap = [&](int row, int col) {
        return MemImgAffinePlacement{cx, cy, offsetX + n * w / 2.0 - col * w, offsetY + n * h / 2.0 - row * h,
                                     c / scale, s / scale, -s / scale, c / scale, 0};
    };
    int result;
    bool far = false;
    for (int row : {0, n - 1})
        for (int col : {0, n - 1}) {
            double xs[4], ys[4];
            cell(row, col, xs, ys);
            for (int k = 0; k < 4; ++k) far = far || PastIntRange(xs[k]) || PastIntRange(ys[k]);
        }
    // A device's far grid of a few cells, see DrawAreaTexelOnDevice.
    if (hardware && far && n <= 9) {
        MemImgAffinePlacement maps[81];
        for (int row = 0; row < n; ++row)
            for (int col = 0; col < n; ++col) maps[row * n + col] = cellMap(row, col);
        int drawn = 0;
        if (DrawAreaTexelOnDevice(handle, graph, maps, n * n, trans, &drawn)) {
            SetDrawClipRect(saved.left, saved.top, saved.right, saved.bottom);
            return drawn;
        }
    }
    if (hardware) {
        // Every cell a quadrangle on the device, with the 2-D matrix in place
        // before the grid and again after it.
        Set2DDrawMatrix();
        result = RunDraw(affected, true, [&] {
            int drawn = 0;
            for (int row = 0; row < n && drawn == 0; ++row)
                for (int col = 0; col < n && drawn == 0; ++col) {
                    double xs[4], ys[4];
                    cell(row, col, xs, ys);
                    drawn = DrawGraphQuadOnBackEnd(float(xs[0]), float(ys[0]), float(xs[1]), float(ys[1]),
                                                   float(xs[2]), float(ys[2]), float(xs[3]), float(ys[3]), graph,
                                                   blend, trans, 1);
                }
            return drawn;
        });
        Set2DDrawMatrix();
    } else {
        result = RunDraw(affected, [&] {
            for (int row = 0; row < n; ++row)
                for (int col = 0; col < n; ++col) {
                    double xs[4], ys[4];
                    cell(row, col, xs, ys);
                    bool farCell = false;
                    for (int k = 0; k < 4; ++k) farCell = farCell || PastIntRange(xs[k]) || PastIntRange(ys[k]);
                    if (angle != 0.0 && farCell) {
                        // Corners past the int range would bend the cell.
                        const MemImgAffinePlacement placement = cellMap(row, col);
                        MemImg_DrawAffine(dest, &graph->softView, &placement, trans, blendView);
                    } else if (angle != 0.0) {
                        MemImgQuadCorners q;
                        for (int k = 0; k < 4; ++k)
                            q.xy[k * 2] = HeldTrunc(xs[k]), q.xy[k * 2 + 1] = HeldTrunc(ys[k]);
                        MemImg_DrawTransform(dest, &graph->softView, &q, trans, blendView);
                    } else {
                        StretchInto(dest, &graph->softView, xs[0], ys[0], xs[1], ys[2], trans, blendView);
                    }
                }
            return 0;
        });
    }
    SetDrawClipRect(saved.left, saved.top, saved.right, saved.bottom);
    return result;
}

int DrawBaseImageAt(int x, int y, const BASEIMAGE* image) {
    const int handle = CreateGraphFromBaseImages(image, nullptr, 0, nullptr);
    if (handle == -1) return -1;
    const int result = DrawGraphAt(x, y, handle, image->Format.AlphaBits != 0);
    DeleteGraphHandle(handle);
    return result;
}

int DrawGraphRotatedFast(float x, float y, float scale, float angle, int handle, int trans, int turnX, int turnY) {
    GraphDraw d;
    int result;
    if (!PrepareGraphDraw(handle, &d, &result)) return result;
    if (scale == 0.0f) return 0;
    // The software renderer has one rotation kernel for both.
    if (InSoftware(d)) return DrawGraphRotatedF(x, y, scale, angle, handle, trans, turnX, turnY);
    if (TurnedPastFloatRange(d.graph, scale, angle)) return 0;
    int drawn = 0;
    if (std::isfinite(scale) && std::isfinite(angle) &&
        DrawFarTurnedOnDevice(handle, d.graph, x, y, scale, angle, turnX, turnY, trans, &drawn))
        return drawn;
    if (GraphicsSystem.hardwareActive) Set2DDrawMatrix();
    return RunDraw(RotatedAffected(d.graph, x, y, scale, angle), true, [&] {
        return DrawGraphRotatedFastOnBackEnd(HeldTrunc(x), HeldTrunc(y), x, y, scale, angle, d.graph,
                                             d.blend, trans != 0 ? 1 : 0, turnX, turnY, 0);
    });
}

int DrawGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int handle,
                  int trans, int flag) {
    GraphDraw d;
    int result;
    if (!PrepareGraphDraw(handle, &d, &result)) return result;
    const float xs[4] = {x1, x2, x3, x4}, ys[4] = {y1, y2, y3, y4};
    float minX = xs[0], maxX = xs[0], minY = ys[0], maxY = ys[0];
    for (int k = 1; k < 4; ++k)
        minX = std::min(minX, xs[k]), maxX = std::max(maxX, xs[k]), minY = std::min(minY, ys[k]), maxY = std::max(maxY, ys[k]);
    // Corners far outside the int range are held at its ends; the one-pixel margin must not step past them.
    auto widened = [](float value, int margin) { return HeldInt(int64_t{HeldTrunc(value)} + margin); };
    const RECT affected = {widened(minX, -1), widened(minY, -1), widened(maxX, 1), widened(maxY, 1)};
    if (!InSoftware(d)) {
        const double corners[8] = {x1, y1, x2, y2, x4, y4, x3, y3};
        bool far = false;
        for (double value : corners) far = far || PastIntRange(value);
        MemImgAffinePlacement maps[2];
        int drawn = 0;
        if (far && DrawAreaTexelOnDevice(handle, d.graph, maps,
                                         MemImg_QuadPlacements(corners, d.graph->width, d.graph->height, maps), trans,
                                         &drawn))
            return drawn;
        if (GraphicsSystem.hardwareActive) Set2DDrawMatrix();
        // The back end takes the corners top-left, top-right, bottom-left, bottom-right.
        return RunDraw(affected, true, [&] {
            return DrawGraphQuadOnBackEnd(x1, y1, x2, y2, x4, y4, x3, y3, d.graph, d.blend, trans, flag);
        });
    }
    MEMIMG* dest = GetSoftDrawDestination();
    if (dest == nullptr) return -1;
    return RunDraw(affected, [&] {
        const double corners[8] = {x1, y1, x2, y2, x4, y4, x3, y3};
        MemImg_DrawTransformFar(dest, &d.graph->softView, corners, trans, d.blendView);
        return 0;
    });
}

int DrawGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int handle,
                   int trans) {
    return DrawGraphQuad(x1, y1, x2, y2, x3, y3, x4, y4, handle, trans, 0);
}


int DrawGraphPolygon2D(const Vertex2DPolygon* polygon) {
    if (!GraphicsSystem.started || polygon == nullptr || polygon->vertices == nullptr) return -1;
    GraphDraw d;
    int result;
    if (!PrepareGraphDraw(polygon->graph, &d, &result)) return result;
    // The software renderer has no polygon kernel.
    if (InSoftware(d)) return 0;
    int minX = HeldTrunc(polygon->vertices[0].x), minY = HeldTrunc(polygon->vertices[0].y);
    int maxX = 0, maxY = 0;
    for (int k = 0; k < 4; ++k) {
        const int x = HeldTrunc(polygon->vertices[k].x), y = HeldTrunc(polygon->vertices[k].y);
        minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
    }
    const RECT affected = HeldRect(int64_t{minX} - 1, int64_t{minY} - 1, int64_t{maxX} + 1, int64_t{maxY} + 1);
    if (GraphicsSystem.hardwareActive) Set2DDrawMatrix();
    // The caller's transparency is a switch; a back end takes it as a flag
    // bit, and a value such as -1 would set every other bit too.
    Vertex2DPolygon record = *polygon;
    record.transparent = polygon->transparent != 0 ? 1 : 0;
    return RunDraw(affected, true, [&] { return DrawGraphPolygonOnBackEnd(&record, d.graph, d.blend); });
}

int DrawVertexList2D(const DrawVertex2D* vertices, int count, int primitive, int handle, int trans) {
    if (vertices == nullptr || count < 0) return -1;
    WaitForWindow();
    GraphHandleData* graph = nullptr;
    if (handle != -5) {
        graph = GetGraphEntry(handle);
        if (graph == nullptr) return -1;
        UpdateGraphMovie(graph);
    }
    // Hardware only: a software graph, or software drawing without a graph, draws nothing.
    if (graph != nullptr ? graph->image != nullptr && graph->image->format.softwareImage : !GraphicsSystem.hardwareActive)
        return 0;
    // An empty list has nothing to draw: no failure for the caller (the back
    // ends refuse it).
    if (count == 0) return 0;
    if (GraphicsSystem.hardwareActive) Set2DDrawMatrix();
    // trans is a switch, handed on as 0 or 1 (see DrawGraphPolygon2D).
    const DrawState& s = GraphicsDrawState;
    const uint32_t bright = s.drawBright & 0xFFFFFF;
    const bool scaleAlpha = s.blendMode != 0 && s.blendParam != 255;
    const DrawVertex2D* list = vertices;
    if (bright != 0xFFFFFF || scaleAlpha) {
        const size_t bytes = sizeof(DrawVertex2D) * static_cast<size_t>(count);
        if (ReserveDrawWorkBuffer(0, bytes) < 0) return -1;
        DrawVertex2D* copy = static_cast<DrawVertex2D*>(GetDrawWorkBuffer(0));
        const uint8_t red = (bright >> 16) & 0xFF, green = (bright >> 8) & 0xFF, blue = bright & 0xFF;
        const uint8_t alpha = static_cast<uint8_t>(scaleAlpha ? s.blendParam : 255);
        for (int k = 0; k < count; ++k) {
            copy[k] = vertices[k];
            copy[k].b = ProductTable[copy[k].b][blue];
            copy[k].g = ProductTable[copy[k].g][green];
            copy[k].r = ProductTable[copy[k].r][red];
            copy[k].a = ProductTable[copy[k].a][alpha];
        }
        list = copy;
    }
    return RunDraw(GraphicsDrawState.clip, true,
                   [&] { return DrawVertexList2DOnBackEnd(list, count, primitive, graph, trans != 0 ? 1 : 0, 0, 0, 0, 0); });
}
}  // namespace VoDov
