// Rotated image draw: the destination box the turned image can cover is walked
// row by row, each pixel mapped back into the source in 14.18 fixed point. The
// set-up keeps the single-precision steps and truncations of the original
// arithmetic, so corners and texels land exactly where they always have.
#include "Source/Library/Main/DxMemImgDrawRota.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDrawBlit.h"
#include "Source/Library/Main/DxMemImgDrawFarInternal.h"
#include "Source/Library/Main/DxMemImgDrawShape.h"
#include "Source/Library/Main/DxMemImgDrawTriangle.h"
#include "Source/Library/Main/DxNoCoverage.h"

namespace VoDov {

using namespace MemImgDrawCore;

namespace {

// Rules of this kernel: mode 3 at parameter 0 draws nothing for any source,
// and an alpha source's alpha weights every texel when the transparent flag is
// clear.
struct RotaPolicy {
    static constexpr bool CopyAlphaWhole = false;
    static constexpr bool SkipAlphaZero = false;
    static constexpr bool PaletteSubtractAtZero = false;
};

struct RotaArgs {
    MemImgDrawCore::DrawState State;
    uint8_t* Dest;
    ptrdiff_t DestSkip;  // pitch less one row of the box
    const uint8_t* Source;
    ptrdiff_t SourcePitch;
    const uint8_t* Blend;
    ptrdiff_t BlendPitch;
    uint32_t U0, V0, DU, DV, RowDU, RowDV;  // 14.18, wrapping
    uint64_t BoundU, BoundV;
    int Width, Rows;
};

using RotaFn = void (*)(const RotaArgs&);

template <int ColorType, int Kind, int Mode, bool Blend, bool Tint, bool Trans>
DX_NO_COVERAGE void RotaLoop(const RotaArgs& a) {
    constexpr int sb = SourceBytes(ColorType, Kind);
    constexpr int db = Layout<ColorType>::PixelBytes;
    constexpr bool alphaAll = AlphaWeightsAll<RotaPolicy, ColorType, Kind, Mode, Blend, Tint, Trans>();
    uint8_t* dp = a.Dest;
    uint32_t u = a.U0, v = a.V0;
    for (int k = 0; k < a.Rows; ++k) {
        for (int j = 0; j < a.Width; ++j, dp += db, u += a.DU, v += a.DV) {
            // Negative positions fail as large unsigned values.
            if (u >= a.BoundU || v >= a.BoundV) continue;
            const ptrdiff_t col = u >> 18, row = v >> 18;
            const uint8_t* sp = a.Source + row * a.SourcePitch + col * sb;
            const uint8_t* bp = Blend ? a.Blend + row * a.BlendPitch + col : nullptr;
            int cls = ClassifyPixel<ColorType, Kind, Trans, alphaAll, RotaPolicy::SkipAlphaZero>(sp, a.State);
            // The multiply skips nothing: alpha 0 takes the alpha rule and
            // turns the pixel black, also with the transparent test on.
            if constexpr (Mode == 4 && Kind == SourceAlpha && Trans)
                if (cls == PixelSkip) cls = PixelTranslucent;
            DrawClassified<ColorType, Mode, Kind, Blend, Tint>(cls, dp, sp, bp, a.State);
        }
        dp += a.DestSkip;
        u += a.RowDU;
        v += a.RowDV;
    }
}

// Index = ((((colorType x 3 + kind) x 7 + mode) x 2 + blend) x 2 + tint) x 2 + trans.
template <size_t I>
constexpr RotaFn RotaEntry() {
    return &RotaLoop<static_cast<int>(I / 168), static_cast<int>(I / 56 % 3), kBlendModes[I / 8 % 7],
                     (I / 4 % 2) != 0, (I / 2 % 2) != 0, (I % 2) != 0>;
}
template <size_t... I>
constexpr std::array<RotaFn, sizeof...(I)> MakeRotaTable(std::index_sequence<I...>) {
    return {RotaEntry<I>()...};
}
constexpr auto kRotaLoops = MakeRotaTable(std::make_index_sequence<2 * kKinds * 7 * 8>());

// Single-precision products truncated to 14.18.
int32_t Fixed(float v) { return MemImgTruncToInt(v); }

// The same truncation kept whole: a far corner stays where it lies. Held well
// inside 64 bits so that a corner, a centre plus a half extent, cannot step
// past them.
int64_t FixedWide(float v) {
    constexpr float limit = 4611686018427387904.0f;  // 2^62
    if (v <= -limit) return -(int64_t{1} << 62);
    if (v >= limit) return int64_t{1} << 62;
    return static_cast<int64_t>(v);
}

// The corners' offsets from the centre, in 14.18 as single-precision
// products of the fixed sine and cosine (cosineOut, sineOut) and the half
// sizes; false when one of them passes the float range.
bool CornerOffsets(int32_t width, int32_t height, float angle, float scaleX, float scaleY, float* offsets,
                   float* cosineOut, float* sineOut) {
    float sine, cosine;
    ComputeSinCos(angle, &sine, &cosine);
    const float Cf = static_cast<float>(Fixed(cosine * 262144.0f)), Sf = static_cast<float>(Fixed(sine * 262144.0f));
    const float hw = static_cast<float>(width) * scaleX * 0.5f;
    const float hh = static_cast<float>(height) * scaleY * 0.5f;
    offsets[0] = Cf * hw - Sf * hh;
    offsets[1] = Cf * hh + Sf * hw;
    offsets[2] = Sf * hh + Cf * hw;
    offsets[3] = Cf * hh - Sf * hw;
    *cosineOut = Cf;
    *sineOut = Sf;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(offsets[i])) return false;
    return true;
}

uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }
int32_t S(uint32_t v) { return static_cast<int32_t>(v); }

}  // namespace

bool MemImg_RotaPastFloatRange(int width, int height, float angle, float scaleX, float scaleY) {
    if (!std::isfinite(angle) || std::isnan(scaleX) || std::isnan(scaleY)) return false;
    float offsets[4], c, s;
    return !CornerOffsets(width, height, angle, scaleX, scaleY, offsets, &c, &s);
}

int MemImg_DrawRota(MEMIMG* destination, const MEMIMG* source, int centreX, int centreY, float angle, float scaleX,
                    float scaleY, int transFlag, int turnX, int turnY, const MEMIMG* blendImage) {
    if (destination == nullptr || source == nullptr || destination->Base == nullptr || source->Base == nullptr)
        return 0;
    const MemImgBase* sb = source->Base;
    const MemImgBase* db = destination->Base;
    const int trans = sb->UseTransColor != 0 ? transFlag : 0;
    if (sb->ColorType != db->ColorType || db->UsePalette == 1 || db->UseAlpha == 1) return 0;
    // A scale of 0 divides by zero below; non-finite values have no position.
    if (!std::isfinite(angle) || !std::isfinite(scaleX) || !std::isfinite(scaleY) || scaleX == 0.0f ||
        scaleY == 0.0f)
        return 0;

    float sine, cosine;
    ComputeSinCos(-angle, &sine, &cosine);
    const int32_t sn = Fixed(sine * 262144.0f);
    const int32_t cn = Fixed(cosine * 262144.0f);
    const int32_t W = source->Width, H = source->Height;
    float offsets[4], Cf, Sf;
    // An image scaled past the float range has no corners: it draws nothing.
    if (!CornerOffsets(W, H, angle, scaleX, scaleY, offsets, &Cf, &Sf)) return 0;
    const int64_t A = FixedWide(offsets[0]);
    const int64_t B = FixedWide(offsets[1]);
    const int64_t D = FixedWide(offsets[2]);
    const int64_t E = FixedWide(offsets[3]);
    // The corners in 14.18, worked out in 64 bits: in 32 bits a centre 16384
    // pixels away from a spot would land on that spot.
    const int64_t cx = int64_t{centreX} * 262144, cy = int64_t{centreY} * 262144;
    const int64_t wide[4][2] = {{cx - A, cy - B}, {cx + D, cy - E}, {cx + A, cy + B}, {cx - D, cy + E}};
    enum { TL, TR, BR, BL };
    bool inRange = InIntRange(cx) && InIntRange(cy);
    for (const auto& corner : wide) inRange = inRange && InIntRange(corner[0]) && InIntRange(corner[1]);

    // Corners outside the 14.18 range are past what the kernels' steps can
    // place: a texel thousands of pixels across would land a sizeable part
    // of a texel off, and corners past the int range cannot be held without
    // bending the image. Every pixel then takes its texel from the image's
    // own map about its centre, worked out in double, and one texel wider
    // than the screen covers the whole of it, as the image does.
    if (!inRange) {
        const double c = static_cast<double>(Cf) / 262144.0, s = static_cast<double>(Sf) / 262144.0;
        const double mirrorX = turnX != 0 ? -1.0 : 1.0, mirrorY = turnY != 0 ? -1.0 : 1.0;
        const MemImgAffinePlacement placement{static_cast<double>(centreX),
                                              static_cast<double>(centreY),
                                              W / 2.0,
                                              H / 2.0,
                                              mirrorX * c / scaleX,
                                              mirrorX * s / scaleX,
                                              -mirrorY * s / scaleY,
                                              mirrorY * c / scaleY,
                                              0};
        MemImg_DrawAffine(destination, source, &placement, trans, blendImage);
        return 0;
    }
    // A turned draw goes to the free quadrangle.
    if (turnX != 0 || turnY != 0) {
        int order[4] = {TL, TR, BL, BR};
        if (turnX != 0 && turnY != 0) order[0] = BR, order[1] = BL, order[2] = TR, order[3] = TL;
        else if (turnX != 0) order[0] = TR, order[1] = TL, order[2] = BR, order[3] = BL;
        else if (turnY != 0) order[0] = BL, order[1] = BR, order[2] = TL, order[3] = TR;
        MemImgQuadCorners q;
        for (int i = 0; i < 4; ++i) {
            q.xy[2 * i] = HeldInt(wide[order[i]][0] / 262144);
            q.xy[2 * i + 1] = HeldInt(wide[order[i]][1] / 262144);
        }
        return MemImg_DrawTransform(destination, source, &q, trans, blendImage);
    }
    // Within the range every value below is the 32-bit one.
    const int32_t tl[2] = {static_cast<int32_t>(wide[TL][0]), static_cast<int32_t>(wide[TL][1])};
    const int32_t tr[2] = {static_cast<int32_t>(wide[TR][0]), static_cast<int32_t>(wide[TR][1])};
    const int32_t br[2] = {static_cast<int32_t>(wide[BR][0]), static_cast<int32_t>(wide[BR][1])};
    const int32_t bl[2] = {static_cast<int32_t>(wide[BL][0]), static_cast<int32_t>(wide[BL][1])};

    Choice c;
    if (!ChooseLoop(destination, source, trans, blendImage, RotaPolicy::PaletteSubtractAtZero, &c)) return 0;
    const int32_t dU = Fixed(Cf / scaleX);
    const int32_t dV = Fixed(static_cast<float>(sn) / scaleY);
    const int32_t xs[4] = {tl[0], tr[0], br[0], bl[0]}, ys[4] = {tl[1], tr[1], br[1], bl[1]};
    Platform::RECT box{*std::min_element(xs, xs + 4) / 262144 - 2, *std::min_element(ys, ys + 4) / 262144 - 2,
                       *std::max_element(xs, xs + 4) / 262144 + 4, *std::max_element(ys, ys + 4) / 262144 + 4};
    ClipRectByRect(&box, &c.Clip);
    if (box.left == box.right || box.top == box.bottom) return 0;
    if (ys[0] == ys[1] && ys[0] == ys[2] && ys[0] == ys[3]) return 0;

    const uint32_t halfW = U(W >> 1) << 18, halfH = U(H >> 1) << 18;
    const uint32_t dx = U(box.left) - U(centreX), dy = U(box.top) - U(centreY), dyB = U(box.bottom) - U(centreY);
    auto mapU = [&](uint32_t rowOffset) {
        return U(Fixed(static_cast<float>(S(dx * U(cn) - rowOffset * U(sn))) / scaleX));
    };
    auto mapV = [&](uint32_t rowOffset) {
        return U(Fixed(static_cast<float>(S(rowOffset * U(cn) + dx * U(sn))) / scaleY));
    };
    const uint32_t u0 = mapU(dy) + halfW, v0 = mapV(dy) + halfH;
    const int32_t rows = box.bottom - box.top, width = box.right - box.left;
    // The row steps are the span down the box divided by its row count.
    const int32_t rowDU = S(mapU(dyB) - (u0 - halfW)) / rows;
    const int32_t rowDV = S(mapV(dyB) - (v0 - halfH)) / rows;

    RotaArgs a{};
    SetUpDrawState(&a.State, sb);
    const int dbytes = c.ColorType == 1 ? 4 : 2;
    a.Dest = destination->Pixels + static_cast<ptrdiff_t>(box.top) * db->Pitch + static_cast<ptrdiff_t>(box.left) * dbytes;
    a.DestSkip = db->Pitch - static_cast<ptrdiff_t>(width) * dbytes;
    a.Source = source->Pixels;
    a.SourcePitch = sb->Pitch;
    if (blendImage != nullptr) {
        a.Blend = blendImage->Pixels;
        a.BlendPitch = blendImage->Base->Pitch;
    }
    a.U0 = u0;
    a.V0 = v0;
    a.DU = U(dU);
    a.DV = U(dV);
    a.RowDU = U(rowDU) - U(width) * U(dU);
    a.RowDV = U(rowDV) - U(width) * U(dV);
    a.BoundU = static_cast<uint64_t>(W) << 18;
    a.BoundV = static_cast<uint64_t>(H) << 18;
    a.Width = width;
    a.Rows = rows;
    kRotaLoops[LoopIndex(c)](a);
    return 0;
}

}  // namespace VoDov
