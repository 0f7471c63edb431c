// Triangle kernel of the software renderer: set-up, scan conversion and one
// span loop per combination of colour type, source kind, blend mode, blend
// image, tint and transparent flag, all on the shared pixel core.
//
// Positions are 14.18 fixed point, pixel centres at +0.5. The set-up and the
// edge walk run in 64 bits, so vertices far outside the screen neither wrap
// nor turn a line count negative; inside the +-8191 range they give exactly
// what 32-bit arithmetic gives. Texel coordinates wrap in 32 bits and every
// fetch is guarded by an unsigned bounds test.
#include "Source/Library/Main/DxMemImgDrawTriangle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDrawBlit.h"
#include "Source/Library/Main/DxMemImgDrawCore.h"
#include "Source/Library/Main/DxMemImgDrawFarInternal.h"
#include "Source/Library/Main/DxNoCoverage.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"

namespace VoDov {

namespace MemImgDrawCore {

// The triangle's own rules on the pixel core.
struct TrianglePolicy {
    // Alpha sources weight every pixel by alpha when the transparent flag is
    // clear, mode 0 included.
    static constexpr bool CopyAlphaWhole = false;
    static constexpr bool SkipAlphaZero = false;
    // Mode 3 at parameter 0 draws palette sources.
    static constexpr bool PaletteSubtractAtZero = true;
    // With the transparent flag set, alpha 0 is skipped in these modes; in
    // the others it goes through the alpha rule like any other alpha.
    static constexpr bool SkipTransAlphaZero(int colorType, int mode) {
        return mode <= 3 || (mode == 10 && colorType == 0);
    }
};

}  // namespace MemImgDrawCore

using namespace MemImgDrawCore;

namespace {

constexpr int64_t kOne = 0x40000;  // one pixel or texel in 14.18

// Integer part, truncated toward zero (not a shift).
inline int64_t IntPart(int64_t v) { return v / kOne; }

struct TriArgs {
    MemImgDrawCore::DrawState State;
    SolidState Solid;
    const uint8_t* Source;
    ptrdiff_t SourcePitch;
    const uint8_t* Blend;
    ptrdiff_t BlendPitch;
    uint64_t LimitU, LimitV;  // source width and height in 14.18
    uint32_t DUdx, DVdx;
};

// Draws n pixels from dp; (u, v) is the texel of the first one.
using SpanFn = void (*)(const TriArgs&, uint8_t* dp, int64_t n, uint32_t u, uint32_t v);

template <int ColorType, int Kind, int Mode, bool Trans>
inline int ClassifyTexel(const uint8_t* sp, const MemImgDrawCore::DrawState& st) {
    if constexpr (Kind == SourceAlpha) {
        if constexpr (!Trans) {
            (void)st;
            return PixelTranslucent;
        } else {
            const uint32_t a = sp[ColorType == 1 ? 3 : 2];
            if (a == 255) return PixelOpaque;
            if (a == 0 && TrianglePolicy::SkipTransAlphaZero(ColorType, Mode)) return PixelSkip;
            return PixelTranslucent;
        }
    } else {
        return ClassifyPixel<ColorType, Kind, Trans, false, false>(sp, st);
    }
}

template <int ColorType, int Kind, int Mode, bool Blend, bool Tint, bool Trans>
DX_NO_COVERAGE void TexturedSpan(const TriArgs& a, uint8_t* dp, int64_t n, uint32_t u, uint32_t v) {
    constexpr int sb = SourceBytes(ColorType, Kind);
    constexpr int db = Layout<ColorType>::PixelBytes;
    for (; n > 0; --n, dp += db, u += a.DUdx, v += a.DVdx) {
        if (u >= a.LimitU || v >= a.LimitV) continue;
        const size_t tx = u >> 18, ty = v >> 18;
        const uint8_t* sp = a.Source + static_cast<ptrdiff_t>(ty) * a.SourcePitch + tx * sb;
        const uint8_t* bp = nullptr;
        if constexpr (Blend) bp = a.Blend + static_cast<ptrdiff_t>(ty) * a.BlendPitch + tx;
        const int cls = ClassifyTexel<ColorType, Kind, Mode, Trans>(sp, a.State);
        DrawClassified<ColorType, Mode, Kind, Blend, Tint>(cls, dp, sp, bp, a.State);
    }
}

template <int ColorType, int Mode>
DX_NO_COVERAGE void FlatSpan(const TriArgs& a, uint8_t* dp, int64_t n, uint32_t, uint32_t) {
    constexpr int db = Layout<ColorType>::PixelBytes;
    for (; n > 0; --n, dp += db) SolidPixel<ColorType, Mode>(dp, a.Solid);
}

// Index = ((((colorType x 3 + kind) x 7 + mode) x 2 + blend) x 2 + tint) x 2 + trans, as LoopIndex.
template <size_t I>
constexpr SpanFn TexturedEntry() {
    return &TexturedSpan<static_cast<int>(I / 168), static_cast<int>(I / 56 % 3), kBlendModes[I / 8 % 7],
                         (I / 4 % 2) != 0, (I / 2 % 2) != 0, (I % 2) != 0>;
}
template <size_t... I>
constexpr std::array<SpanFn, sizeof...(I)> MakeTexturedTable(std::index_sequence<I...>) {
    return {TexturedEntry<I>()...};
}
// Index = colour type x 7 + mode index.
template <size_t... I>
constexpr std::array<SpanFn, sizeof...(I)> MakeFlatTable(std::index_sequence<I...>) {
    return {&FlatSpan<static_cast<int>(I / 7), kBlendModes[I % 7]>...};
}

constexpr auto kTexturedSpans = MakeTexturedTable(std::make_index_sequence<2 * kKinds * 7 * 8>());
constexpr auto kFlatSpans = MakeFlatTable(std::make_index_sequence<2 * 7>());

struct Edge {
    int64_t X, Y, Step, Lines;
};

// An edge from (xa, ya) to (xb, yb); false when it spans no line.
bool MakeEdge(int64_t xa, int64_t ya, int64_t xb, int64_t yb, Edge* e) {
    const int64_t n = IntPart(yb - ya);
    if (n <= 0) return false;
    *e = Edge{xa, ya, (xb - xa) / n, n};
    return true;
}

// Both sides of the triangle: slot 0 the upper edge ending at the middle
// vertex (when the side has two), slot 1 the lower or only edge.
struct Sides {
    Edge Left[2], Right[2];
    bool LeftTwo = false, RightTwo = false;
};

struct Plane {
    int64_t RefX, RefY;
    uint32_t RefU, RefV;
    uint32_t DUdx, DUdy, DVdx, DVdy;
};

void SortBy(const int64_t* key, int* order) {
    order[0] = 0;
    order[1] = 1;
    order[2] = 2;
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (key[order[i]] > key[order[j]]) std::swap(order[i], order[j]);
}

// Gradients, reference point and edges; false when nothing is drawn.
bool SetUp(const MemImgTriangleVertex* vt, Sides* s, Plane* pl) {
    int64_t X[3], Y[3], U[3], V[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = static_cast<int64_t>(vt[i].x) * kOne + kOne / 2;
        Y[i] = static_cast<int64_t>(vt[i].y) * kOne + kOne / 2;
        U[i] = static_cast<int64_t>(vt[i].u) * kOne;
        V[i] = static_cast<int64_t>(vt[i].v) * kOne;
    }
    int ox[3], oy[3];
    SortBy(X, ox);
    SortBy(Y, oy);
    const int L = ox[0], P = ox[1], Q = ox[2];
    const int T = oy[0], M = oy[1], B = oy[2];

    // Whole pixels relative to the leftmost vertex; products in 128 bits so
    // that no vertex position can overflow them.
    using Wide = __int128;
    const Wide dx1 = IntPart(X[P] - X[L]), dy1 = IntPart(Y[P] - Y[L]);
    const Wide du1 = IntPart(U[P] - U[L]), dv1 = IntPart(V[P] - V[L]);
    const Wide dx2 = IntPart(X[Q] - X[L]), dy2 = IntPart(Y[Q] - Y[L]);
    const Wide du2 = IntPart(U[Q] - U[L]), dv2 = IntPart(V[Q] - V[L]);
    const Wide det = dx2 * dy1 - dx1 * dy2;
    if (det == 0) return false;
    const double d = static_cast<double>(det);
    auto gradient = [d](Wide num) {
        return static_cast<uint32_t>(DoubleToInt(static_cast<double>(num) * 262144.0 / d));
    };
    pl->DUdx = gradient(du2 * dy1 - du1 * dy2);
    pl->DUdy = gradient(du1 * dx2 - du2 * dx1);
    pl->DVdx = gradient(dv2 * dy1 - dv1 * dy2);
    pl->DVdy = gradient(dv1 * dx2 - dv2 * dx1);
    pl->RefX = IntPart(X[L]);
    pl->RefY = IntPart(Y[L]);
    pl->RefU = static_cast<uint32_t>(U[L]);
    pl->RefV = static_cast<uint32_t>(V[L]);

    if (Y[T] == Y[M]) {  // flat top
        const int tl = X[T] > X[M] ? M : T, tr = tl == M ? T : M;
        return MakeEdge(X[tl], Y[tl], X[B], Y[B], &s->Left[1]) && MakeEdge(X[tr], Y[tr], X[B], Y[B], &s->Right[1]);
    }
    if (Y[M] == Y[B]) {  // flat bottom
        const int bl = X[M] > X[B] ? B : M, br = bl == B ? M : B;
        return MakeEdge(X[T], Y[T], X[bl], Y[bl], &s->Left[1]) && MakeEdge(X[T], Y[T], X[br], Y[br], &s->Right[1]);
    }
    const double sM = static_cast<double>(X[M] - X[T]) / (static_cast<double>(Y[M] - Y[T]) / 262144.0);
    const double sB = static_cast<double>(X[B] - X[T]) / (static_cast<double>(Y[B] - Y[T]) / 262144.0);
    if (sB > sM) {  // middle vertex on the left
        s->LeftTwo = true;
        return MakeEdge(X[T], Y[T], X[M], Y[M], &s->Left[0]) && MakeEdge(X[M], Y[M], X[B], Y[B], &s->Left[1]) &&
               MakeEdge(X[T], Y[T], X[B], Y[B], &s->Right[1]);
    }
    // Middle vertex on the right: the lower right edge starts one unit right
    // of it.
    s->RightTwo = true;
    return MakeEdge(X[T], Y[T], X[B], Y[B], &s->Left[1]) && MakeEdge(X[T], Y[T], X[M], Y[M], &s->Right[0]) &&
           MakeEdge(X[M] + 1, Y[M], X[B], Y[B], &s->Right[1]);
}

// The pixels a triangle may touch, with a margin: false when they all lie
// outside the clip rectangle.
bool MayTouch(const MemImgTriangleVertex* vt, const Platform::RECT& clip) {
    int64_t x0 = vt[0].x, x1 = vt[0].x, y0 = vt[0].y, y1 = vt[0].y;
    for (int i = 1; i < 3; ++i) {
        x0 = std::min<int64_t>(x0, vt[i].x);
        x1 = std::max<int64_t>(x1, vt[i].x);
        y0 = std::min<int64_t>(y0, vt[i].y);
        y1 = std::max<int64_t>(y1, vt[i].y);
    }
    return x1 + 1 >= clip.left && x0 - 1 < clip.right && y1 + 1 >= clip.top && y0 - 1 < clip.bottom;
}

// The source, blend image and texel bounds of a textured span.
void SetUpTexturedArgs(const MEMIMG* source, const MEMIMG* blendImage, TriArgs* a) {
    const MemImgBase* sb = source->Base;
    SetUpDrawState(&a->State, sb);
    a->Source = source->Pixels;
    a->SourcePitch = sb->Pitch;
    if (blendImage != nullptr) {
        a->Blend = blendImage->Pixels;
        a->BlendPitch = blendImage->Base->Pitch;
    }
    a->LimitU = static_cast<uint64_t>(source->Width) * kOne;
    a->LimitV = static_cast<uint64_t>(source->Height) * kOne;
}

// Walks the triangle line by line and hands each visible span to span.
void Walk(const Sides& s, const Plane& pl, const Platform::RECT& clip, MEMIMG* dest, int pixelBytes, SpanFn span,
          const TriArgs& a) {
    const ptrdiff_t pitch = dest->Base->Pitch;
    int li = s.LeftTwo ? 0 : 1, ri = s.RightTwo ? 0 : 1;
    int64_t lx = s.Left[li].X, ls = s.Left[li].Step, ll = s.Left[li].Lines;
    int64_t rx = s.Right[ri].X, rs = s.Right[ri].Step, rl = s.Right[ri].Lines;
    int64_t y = IntPart(s.Left[li].Y);
    for (;;) {
        if (y < clip.top || y >= clip.bottom) {
            // Lines outside the clip in one stride, never past an edge's end.
            int64_t k = std::min(ll, rl);
            if (y < clip.top) k = std::min<int64_t>(k, clip.top - y);
            lx += k * ls;
            rx += k * rs;
            y += k;
            ll -= k;
            rl -= k;
        } else {
            int64_t x = IntPart(lx);
            int64_t count = IntPart(rx) - x;
            if (x < clip.left) {
                count -= clip.left - x;
                x = clip.left;
            }
            count += 1;
            if (x < clip.right && count > 0) {
                const uint32_t u = static_cast<uint32_t>(x - pl.RefX) * pl.DUdx +
                                   static_cast<uint32_t>(y - pl.RefY) * pl.DUdy + pl.RefU;
                const uint32_t v = static_cast<uint32_t>(x - pl.RefX) * pl.DVdx +
                                   static_cast<uint32_t>(y - pl.RefY) * pl.DVdy + pl.RefV;
                uint8_t* dp = dest->Pixels + static_cast<ptrdiff_t>(y) * pitch + static_cast<ptrdiff_t>(x) * pixelBytes;
                span(a, dp, std::min<int64_t>(count, clip.right - x), u, v);
            }
            lx += ls;
            rx += rs;
            y += 1;
            ll -= 1;
            rl -= 1;
        }
        if (ll == 0) {
            if (li == 1) return;
            li = 1;
            lx = s.Left[1].X;
            ls = s.Left[1].Step;
            ll = s.Left[1].Lines;
            y = IntPart(s.Left[1].Y);
        }
        if (rl == 0) {
            if (ri == 1) return;
            ri = 1;
            rx = s.Right[1].X;
            rs = s.Right[1].Step;
            rl = s.Right[1].Lines;
        }
    }
}

// The destination checks of a flat triangle; false when nothing is drawn.
bool FlatTarget(const MEMIMG* dest, Platform::RECT* clip) {
    if (dest == nullptr || dest->Base == nullptr) return false;
    const MemImgBase* db = dest->Base;
    if (db->UsePalette || db->UseAlpha || (db->ColorType != 0 && db->ColorType != 1)) return false;
    if (db->Format == nullptr || db->Format->BytesPerPixel != (db->ColorType == 1 ? 4 : 2)) return false;
    *clip = MemImgClipRect;
    const Platform::RECT bounds{0, 0, dest->Width, dest->Height};
    ClipRectByRect(clip, &bounds);
    return clip->right > clip->left && clip->bottom > clip->top;
}

}  // namespace

void MemImg_DrawTriangle(MEMIMG* destination, const MEMIMG* source, const MemImgTriangleVertex* vertices,
                         int transFlag, const MEMIMG* blendImage, uint32_t colour) {
    if (vertices == nullptr) return;
    TriArgs a{};
    SpanFn span;
    Platform::RECT clip;
    int colorType;
    if (source == nullptr) {
        if (!FlatTarget(destination, &clip)) return;
        colorType = destination->Base->ColorType;
        // The flat colour is tinted once per call through the scale table.
        const int mode = PrepareSolid(&a.Solid, colorType, colour, SolidTint::ScaleTable);
        if (mode < 0) return;
        span = kFlatSpans[static_cast<size_t>(colorType) * 7 + BlendModeIndex(mode)];
    } else {
        Choice c;
        if (!ChooseLoop(destination, source, transFlag, blendImage, TrianglePolicy::PaletteSubtractAtZero, &c))
            return;
        clip = c.Clip;
        colorType = c.ColorType;
        SetUpTexturedArgs(source, blendImage, &a);
        span = kTexturedSpans[LoopIndex(c)];
    }
    if (!MayTouch(vertices, clip)) return;
    Sides s;
    Plane pl;
    if (!SetUp(vertices, &s, &pl)) return;
    a.DUdx = pl.DUdx;
    a.DVdx = pl.DVdx;
    Walk(s, pl, clip, destination, colorType == 1 ? 4 : 2, span, a);
}

namespace {

// The pixels t in [0, count) where a + b t lies in [lo, hi) narrow [*first,
// *last); the ends are checked against the exact values, so a boundary
// pixel is kept or dropped as the product itself says.
void NarrowSpan(double a, double b, double lo, double hi, int64_t count, int64_t* first, int64_t* last) {
    auto inside = [&](int64_t t) {
        const double value = a + b * static_cast<double>(t);
        return value >= lo && value < hi;
    };
    if (b == 0.0) {
        if (!(a >= lo && a < hi)) *last = *first;
        return;
    }
    double p = (lo - a) / b, q = (hi - a) / b;
    if (p > q) std::swap(p, q);
    if (!(q >= 0.0) || !(p < static_cast<double>(count))) {
        *last = *first;
        return;
    }
    int64_t from = static_cast<int64_t>(std::max(std::floor(p) - 1.0, 0.0));
    int64_t to = static_cast<int64_t>(std::min(std::ceil(q) + 1.0, static_cast<double>(count)));
    while (from < to && !inside(from)) ++from;
    while (to > from && !inside(to - 1)) --to;
    *first = std::max(*first, from);
    *last = std::min(*last, to);
}

// The first pixel after t, up to end, whose texel floor(a + b t) differs
// from t's.
int64_t NextTexel(double a, double b, int64_t t, int64_t end) {
    if (b == 0.0) return end;
    auto texel = [&](int64_t k) { return std::floor(a + b * static_cast<double>(k)); };
    const double here = texel(t);
    const double edge = b > 0.0 ? here + 1.0 : here;
    const double guess = std::ceil((edge - a) / b);
    int64_t k = static_cast<int64_t>(std::clamp(guess, static_cast<double>(t + 1), static_cast<double>(end)));
    while (k > t + 1 && texel(k - 1) != here) --k;
    while (k < end && texel(k) == here) ++k;
    return k;
}

}  // namespace

void MemImg_DrawAffine(MEMIMG* destination, const MEMIMG* source, const MemImgAffinePlacement* placement,
                       int transFlag, const MEMIMG* blendImage) {
    if (destination == nullptr || source == nullptr || placement == nullptr) return;
    const MemImgAffinePlacement& m = *placement;
    for (double value : {m.refX, m.refY, m.refU, m.refV, m.dUdx, m.dUdy, m.dVdx, m.dVdy})
        if (!std::isfinite(value)) return;
    Choice c;
    if (!ChooseLoop(destination, source, transFlag, blendImage, TrianglePolicy::PaletteSubtractAtZero, &c)) return;
    TriArgs a{};
    SetUpTexturedArgs(source, blendImage, &a);
    // Steps along a row in 14.18: past +-2^13 texels a pixel a step would
    // wrap, and such a row shows one texel at most anyway.
    auto step = [](double perPixel) {
        return static_cast<uint32_t>(static_cast<int64_t>(std::clamp(std::round(perPixel * kOne), -1e12, 1e12)));
    };
    a.DUdx = step(m.dUdx);
    a.DVdx = step(m.dVdx);
    const SpanFn span = kTexturedSpans[LoopIndex(c)];
    const int pixelBytes = c.ColorType == 1 ? 4 : 2;
    const double w = source->Width, h = source->Height;
    const int64_t count = int64_t{c.Clip.right} - c.Clip.left;
    for (int y = c.Clip.top; y < c.Clip.bottom; ++y) {
        // The texel of the row's first pixel, and its change along the row.
        const double dx = static_cast<double>(c.Clip.left) - m.refX, dy = static_cast<double>(y) - m.refY;
        const double u0 = m.refU + m.dUdx * dx + m.dUdy * dy, v0 = m.refV + m.dVdx * dx + m.dVdy * dy;
        int64_t first = 0, last = count;
        if (m.half == 0) {
            NarrowSpan(u0, m.dUdx, 0.0, w, count, &first, &last);
            NarrowSpan(v0, m.dVdx, 0.0, h, count, &first, &last);
        } else {
            for (int k = 0; k < kMemImgPlacementTests; ++k)
                NarrowSpan(MemImgPlacementTest(m, k, c.Clip.left, y), m.testDx[k], MemImgPlacementTestFloor(k),
                           HUGE_VAL, count, &first, &last);
        }
        if (first >= last) continue;
        uint8_t* row = destination->Pixels + static_cast<ptrdiff_t>(y) * destination->Base->Pitch +
                       static_cast<ptrdiff_t>(c.Clip.left) * pixelBytes;
        const double n = static_cast<double>(last - first);
        if ((std::fabs(m.dUdx) + std::fabs(m.dVdx)) * n > 64.0) {
            // Texels change often along the row: steps in 14.18 keep up.
            const double t = static_cast<double>(first);
            const uint32_t u = static_cast<uint32_t>(
                static_cast<int64_t>(std::clamp(std::floor((u0 + m.dUdx * t) * kOne), 0.0, w * kOne - 1.0)));
            const uint32_t v = static_cast<uint32_t>(
                static_cast<int64_t>(std::clamp(std::floor((v0 + m.dVdx * t) * kOne), 0.0, h * kOne - 1.0)));
            span(a, row + first * pixelBytes, last - first, u, v);
            continue;
        }
        // A step too small for 14.18: the row in runs of one texel, each
        // ending where the texel worked out in double changes.
        TriArgs still = a;
        still.DUdx = still.DVdx = 0;
        for (int64_t t = first; t < last;) {
            const double fu = std::clamp(std::floor(u0 + m.dUdx * static_cast<double>(t)), 0.0, w - 1.0);
            const double fv = std::clamp(std::floor(v0 + m.dVdx * static_cast<double>(t)), 0.0, h - 1.0);
            const int64_t end = std::min(NextTexel(u0, m.dUdx, t, last), NextTexel(v0, m.dVdx, t, last));
            span(still, row + t * pixelBytes, end - t, static_cast<uint32_t>(static_cast<int64_t>(fu) * kOne),
                 static_cast<uint32_t>(static_cast<int64_t>(fv) * kOne));
            t = end;
        }
    }
}

}  // namespace VoDov
