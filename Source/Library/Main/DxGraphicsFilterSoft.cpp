// The filter and blend operations: each normalises its parameters, hands
// them to the graphics processor when the shaders are usable, and otherwise
// computes the result on ARGB8 work images (bytes blue, green, red, alpha).
#include "Source/Library/Main/DxGraphicsFilter.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxNoCoverage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VoDov {

namespace {

// With shaders each operation hands on its graphics-processor side's result
// rather than 0: a side that could not draw (no shader, no device) reports
// -1, and the finish then copies nothing from a work target that no pass
// drew into the destination.
bool ShadersUsable() { return GraphicsSystem.shadersUsable == 1; }

int ClampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// NaN reads as 0 (as the held rule truncates it), then the clamp: a NaN
// taken on into the fixed-point factors would not convert to an int.
float ClampF(float v, float lo, float hi) {
    if (!(v == v)) v = 0.0f;
    return v < lo ? lo : (v > hi ? hi : v);
}

// Pitch is a stride in bytes. The product is formed in ptrdiff_t, so a tall image with a wide
// stride does not overflow an int.
uint8_t* Row(BASEIMAGE& image, int y) { return static_cast<uint8_t*>(image.Pixels) + static_cast<ptrdiff_t>(y) * image.Pitch; }

// Integer luma times 4096 of blue, green, red.
int Luma4096(int b, int g, int r) { return 1224 * r + 2404 * g + 466 * b; }

// The weights add up to 4094, not 4096, so white gives 4094 * 255 = 1043970, which shifts down by
// 12 to 254. Premultiplied pixels first have alpha divided out through the table indexed by colour
// and then alpha, so thresholds apply to the straight colour.
int Luma4096Of(const uint8_t* p, bool premultiplied) {
    if (!premultiplied) return Luma4096(p[0], p[1], p[2]);
    return Luma4096(QuotientTable[p[0]][p[3]], QuotientTable[p[1]][p[3]], QuotientTable[p[2]][p[3]]);
}

// Runs f(source pixel, destination pixel) over the operation's rectangle.
template <class F>
DX_NO_COVERAGE void ForEachPixel(GraphFilterOperation* op, F f) {
    // Work images are addressed from their own row and column 0, not from x1, y1. An empty
    // rectangle runs no iteration. The callable must write alpha itself if the destination needs
    // it.
    const int w = op->x2 - op->x1, h = op->y2 - op->y1;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = Row(op->sourceImage, y);
        uint8_t* d = Row(op->destImage, y);
        for (int x = 0; x < w; ++x) f(s + x * 4, d + x * 4);
    }
}

// Byte colour of four floats red, green, blue, alpha 0-1.
void FloatsToBytes(const float* colour, int premultiplied, uint8_t* out) {
    // Channels far past 0 .. 1 (or NaN) are held before they become bytes.
    const int b = ClampByte(HeldTrunc(colour[2] * 255.0f));
    // The floats come red first and the bytes go out blue first, so indices 0 and 2 swap.
    // Fractions are cut, not rounded: 0.5 * 255 = 127.5 becomes 127.
    const int g = ClampByte(HeldTrunc(colour[1] * 255.0f));
    const int r = ClampByte(HeldTrunc(colour[0] * 255.0f));
    const int a = ClampByte(HeldTrunc(colour[3] * 255.0f));
    out[0] = static_cast<uint8_t>(premultiplied ? ProductTable[b][a] : b);
    out[1] = static_cast<uint8_t>(premultiplied ? ProductTable[g][a] : g);
    out[2] = static_cast<uint8_t>(premultiplied ? ProductTable[r][a] : r);
    out[3] = static_cast<uint8_t>(a);
}

// Saturation of the lightness model shared by brightness scale and HSB.
int Saturation256(int M, int m) {
    // Grey leaves here because black would divide by zero below. Past this point M > m, so both
    // divisors are positive and the result stays within 0 to 256. For example M = 200, m = 100 has
    // L = 150 and gives 256 * 100 / 212 = 120.
    if (M == m) return 0;
    const int L = (M + m) >> 1;
    return L > 128 ? 256 * (M - m) / (512 - M - m) : 256 * (M - m) / (M + m);
}

// Lightness 128 leaves x as it is, lower values scale it towards 0 and higher ones lift it towards
// 255. The ends are not symmetric: L = 0 gives exactly 0, while x = 0 at L = 255 gives (255 * 254)
// >> 8 = 253.
int ApplyLightness(int x, int L) { return L <= 128 ? (2 * L * x) >> 8 : x + (((255 - x) * (L - 128) * 2) >> 8); }

// Level lookup of the processor side.
struct LevelCache {
    // A value no real gamma reaches, since the caller holds gamma at 0.001 or more, so the first
    // comparison fails and the table gets built.
    float gamma = -10000000.0f;
    int lookup[256] = {};
};
// One table shared by all calls. It remembers just the last gamma, so calls that alternate between
// two gammas rebuild it each time.
LevelCache levelCache;

// The graphics processor's level curve: a 256 x 1 graph whose pixel i holds
// L(i) in every byte, made once and rebuilt when the gamma changes.
void PrepareLevelLookupGraph(float gamma) {
    GraphFilterShaderTable& table = GraphFilterShaders;
    bool fresh = false;
    // The stored handle may outlive its graph, so the entry is looked up as well as the sign of
    // the handle before the graph is reused.
    if (table.levelLookupGraph < 0 || GetGraphEntry(table.levelLookupGraph) == nullptr) {
        GraphCreateParams params;
        InitGraphParamsExplicit(&params, 32, 0, 0);
        table.levelLookupGraph = MakeGraphWithParams(&params, 256, 1, 0, 0, 0, 0, nullptr);
        if (table.levelLookupGraph < 0) {
            table.levelLookupGraph = -1;
            return;
        }
        SetHandleLostFlagAddress(table.levelLookupGraph, &table.levelLookupGraph);
        // The impossible gamma marks the new graph as unfilled. If the curve image cannot be made
        // below, the next call still sees a mismatch and tries again.
        table.levelLookupGamma = -10000000.0f;
        fresh = true;
    }
    if (!fresh && std::fabs(table.levelLookupGamma - gamma) <= 0.0001f) return;
    BASEIMAGE curve{};
    if (CreateXRGB8BaseImage(256, 1, &curve) < 0) return;
    auto* row = static_cast<uint8_t*>(curve.Pixels);
    for (int i = 0; i < 256; ++i) {
        // The same formula as the table in LevelFilterSoft; change both together or the two paths
        // drift apart. With gamma 2, i = 64 gives sqrt(64 / 255) * 255 = 127.7, stored as 127.
        const float v = std::pow(static_cast<float>(i) / 255.0f, 1.0f / gamma) * 255.0f;
        std::memset(row + i * 4, v > 255.0f ? 255 : static_cast<int>(v), 4);
    }
    BitmapPairToGraph(&curve.Format, nullptr, nullptr, 0, &curve, nullptr, 0, 0, table.levelLookupGraph);
    FreeImageBuffer(&curve);
    // Stored last, after the graph has been filled, so that an early return cannot mark an old
    // curve as current.
    table.levelLookupGamma = gamma;
}

// Gauss weights, kept between calls.
struct GaussCache {
    float strength = -10000000.0f;
    // No real tap count is 0, so an empty cache cannot match. The 16 weights below are half of the
    // largest tap count, 32.
    int taps = 0;
    float weights[16] = {};
};
// GaussFilterSoft fills this before it chooses a path, so the shader side and the processor side
// work from the same weights.
GaussCache gaussCache;

// The gauss applies each weight to two neighbouring pixels on each side, so
// it runs on sums of pixel pairs: a line of pair sums holds, at k, the sum of
// the elements k and k + 1 of the padded line (columns or rows), and weight j
// takes the pairs that start 2j before and 2j - 1 after the element.
DX_NO_COVERAGE inline void AddWeightedPairs(int32_t* __restrict acc, const uint16_t* __restrict before,
                                            const uint16_t* __restrict after, int32_t w, int count) {
    // Adds to what acc already holds, so the caller must zero it for each line. A pair sum is at
    // most 510, and the weights beyond the centre add up to at most about 32768, so the total
    // stays far inside 32 bits.
    for (int i = 0; i < count; ++i) acc[i] += w * (before[i] + after[i]);
}

// Each weight was applied to four pixels, two on each side, while normalisation counts it twice;
// halving acc evens that out. The centre pixel enters once with its own weight, and the shift by
// 16 removes the fixed-point scale of the weights.
DX_NO_COVERAGE inline void FinishGaussLine(const int32_t* __restrict acc, const uint8_t* __restrict centre,
                                           int32_t w0, uint8_t* __restrict out, int count) {
    for (int i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(((acc[i] >> 1) + w0 * centre[i]) >> 16);
}

DX_NO_COVERAGE inline void SumPairs(const uint8_t* __restrict a, const uint8_t* __restrict b, uint16_t* __restrict out,
                                    int count) {
    // Two bytes add up to at most 510, which is why the pair lines need 16 bits per element.
    for (int i = 0; i < count; ++i) out[i] = static_cast<uint16_t>(a[i] + b[i]);
}

// Both directions from S through T into D; false when the working lines
// cannot be had (nothing is written into D then).
template <int N>
DX_NO_COVERAGE bool GaussPasses(BASEIMAGE& S, BASEIMAGE& T, BASEIMAGE& D, int w, int h, const int32_t* W) {
    // For N = 8 there are 4 weights and a reach of 6: weight 1 covers the pixels at -2, -1, +1 and
    // +2, and weight 3 covers those at -6, -5, +5 and +6.
    constexpr int n = N / 2;
    constexpr int reach = N - 2;  // 2n - 2 pixels each way
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    const int paddedPixels = w + 2 * reach;
    const int pairRows = h + 2 * reach;
    // One block: the sums of one row, a padded row with its pair sums, and
    // the pair rows of the vertical pass.
    const size_t accBytes = rowBytes * sizeof(int32_t);
    // One pixel more than the padded width, because the pair that starts at the last padded pixel
    // also reads its right neighbour.
    const size_t paddedBytes = (static_cast<size_t>(paddedPixels) + 1) * 4;
    const size_t pairBytes = static_cast<size_t>(paddedPixels) * 4 * sizeof(uint16_t);
    const size_t rowPairBytes = static_cast<size_t>(pairRows) * rowBytes * sizeof(uint16_t);
    auto* block = static_cast<uint8_t*>(ALLOC_TAGGED(accBytes + paddedBytes + pairBytes + rowPairBytes));
    if (block == nullptr) return false;
    auto* acc = reinterpret_cast<int32_t*>(block);
    uint8_t* padded = block + accBytes;
    // Keeps the 16-bit lines aligned. The allocation above counts paddedBytes unrounded, which
    // fits because it is a multiple of 4 and the rounding adds nothing. If the padding ever
    // changes to an odd byte size, the allocation must grow too.
    auto* pairs = reinterpret_cast<uint16_t*>(block + accBytes + ((paddedBytes + 1) & ~size_t{1}));
    auto* rowPairs = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(pairs) + pairBytes);
    // Counts bytes, not pixels: the line helpers treat the four channels alike, so alpha is
    // blurred together with the colours.
    const int count = static_cast<int>(rowBytes);
    // Horizontal: each row padded with its edge pixels; pair k of the padded
    // row starts at padded pixel k.
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = Row(S, y);
        uint8_t* mid = padded + reach * 4;
        // Fills both margins with the row's first and last pixel, so the taps beyond the image
        // read the edge colour instead of darkening the border.
        for (int k = 0; k < reach; ++k) {
            std::memcpy(padded + k * 4, src, 4);
            std::memcpy(mid + (w + k) * 4, src + (w - 1) * 4, 4);
        }
        // The extra pixel that the last pair reads.
        std::memcpy(mid + (w + reach) * 4, src + (w - 1) * 4, 4);
        std::memcpy(mid, src, rowBytes);
        SumPairs(padded, padded + 4, pairs, paddedPixels * 4);
        std::memset(acc, 0, accBytes);
        const uint16_t* at = pairs + reach * 4;  // the pair that starts at pixel x
        // For weight j the left pairs start 2j pixels before x and the right pairs 2j - 1 after
        // it, times 4 bytes per pixel. The largest j is n - 1, which reaches exactly the padding
        // on the left.
        for (int j = 1; j < n; ++j) AddWeightedPairs(acc, at - 2 * j * 4, at + (2 * j - 1) * 4, W[j], count);
        FinishGaussLine(acc, mid, W[0], Row(T, y), count);
    }
    // Vertical: pair rows over the rows -reach .. h - 1 + reach, each row
    // index clamped to the image.
    for (int k = 0; k < pairRows; ++k) {
        // Pair row k belongs to image row k - reach. The vertical pass must wait until T is
        // complete, since an output row draws on rows below it as well as above.
        const int y = k - reach;
        SumPairs(Row(T, std::clamp(y, 0, h - 1)), Row(T, std::clamp(y + 1, 0, h - 1)),
                 rowPairs + static_cast<size_t>(k) * rowBytes, count);
    }
    for (int y = 0; y < h; ++y) {
        std::memset(acc, 0, accBytes);
        // Adding reach skips the pair rows that lie above the image, so the negative offsets of
        // the first rows stay inside the buffer.
        const uint16_t* at = rowPairs + static_cast<size_t>(y + reach) * rowBytes;
        for (int j = 1; j < n; ++j)
            AddWeightedPairs(acc, at - static_cast<ptrdiff_t>(2 * j) * count,
                             at + static_cast<ptrdiff_t>(2 * j - 1) * count, W[j], count);
        FinishGaussLine(acc, Row(T, y), W[0], Row(D, y), count);
    }
    FREE_TAGGED(block);
    return true;
}

}  // namespace

// ---- per-pixel filters

int MonoFilterSoft(GraphFilterOperation* op, float Cb, float Cr) {
    // Inputs of -100 to 100 become -0.5 to 0.5, and values beyond that are held at the ends.
    const float cb = ClampF(Cb / 200.0f, -0.5f, 0.5f), cr = ClampF(Cr / 200.0f, -0.5f, 0.5f);
    if (ShadersUsable()) return GraphFilterMonoOnBackEnd(op, cb, cr);
    // The tint is the same for every pixel, so it is worked out once at the luma's scale of 4096.
    // A cr of 0.5 gives 732180, which is about 178 steps of red added to the grey.
    const int OR = static_cast<int>(cr * 1.402f * 255.0f * 4096.0f);
    const int OG = static_cast<int>((-cb * 0.34414f - cr * 0.71414f) * 255.0f * 4096.0f);
    const int OB = static_cast<int>(cb * 1.772f * 255.0f * 4096.0f);
    if (BeginFilterImages(op, 1, -1, -1, nullptr) < 0) return -1;
    ForEachPixel(op, [&](const uint8_t* s, uint8_t* d) {
        const int Y = Luma4096(s[0], s[1], s[2]);
        // The sum can be negative or pass 255, so the clamp follows the shift. Alpha is copied
        // unchanged.
        d[0] = static_cast<uint8_t>(ClampByte((Y + OB) >> 12));
        d[1] = static_cast<uint8_t>(ClampByte((Y + OG) >> 12));
        d[2] = static_cast<uint8_t>(ClampByte((Y + OR) >> 12));
        d[3] = s[3];
    });
    return EndFilterImages(op);
}

int BrightClipFilterSoft(GraphFilterOperation* op, int comparison, float threshold, int fill, const float* fillColour,
                         int premultiplied) {
    // Comparison 5 picks pixels brighter than the threshold and 2 picks darker ones. These checks
    // come before the choice of path, so both paths refuse the same arguments.
    if (comparison != 2 && comparison != 5) return -1;
    if (fill == 1 && fillColour == nullptr) return -1;
    const float t = ClampF(threshold / 255.0f, 0.0f, 1.0f);
    if (ShadersUsable()) return GraphFilterBrightClipOnBackEnd(op, comparison, t, fill, fillColour, premultiplied);
    // Same scale as the luma, and the comparisons are strict. A threshold of 255 becomes 1044480,
    // above white's 1043970, so comparison 5 matches nothing there and comparison 2 matches every
    // opaque pixel.
    const int T = static_cast<int>(t * 255.0f * 4096.0f);
    uint8_t fillBytes[4] = {0, 0, 0, 0};
    // A fill value other than 0 or 1 may come without a colour; the fill is then four zero bytes.
    if (fill != 0 && fillColour != nullptr) FloatsToBytes(fillColour, premultiplied, fillBytes);
    const bool filling = fill != 0;
    if (BeginFilterImages(op, 0, -1, -1, nullptr) < 0) return -1;
    ForEachPixel(op, [&](const uint8_t* s, uint8_t* d) {
        const int Y = Luma4096Of(s, premultiplied != 0);
        const bool match = comparison == 5 ? Y > T : Y < T;
        // Without a fill, a matching pixel is not written at all and the destination work image
        // keeps what it held there.
        if (filling) std::memcpy(d, match ? fillBytes : s, 4);
        else if (!match) std::memcpy(d, s, 4);
    });
    return EndFilterImages(op);
}

int BrightnessScaleFilterSoft(GraphFilterOperation* op, int minimum, int maximum, int premultiplied) {
    // The limits leave room for hi = lo + 1, so the division below never meets zero. A maximum
    // below the minimum is kept as given: k turns negative and the scale runs backwards, with dark
    // pixels becoming light.
    const int lo = std::clamp(minimum, 0, 254);
    int hi = std::clamp(maximum, 1, 255);
    if (lo == hi) hi = lo + 1;
    if (ShadersUsable()) return GraphFilterBrightScaleOnBackEnd(op, lo, hi, premultiplied);
    // 1044480 is 255 * 4096. With lo = 50 and hi = 150, k is 10444, and a lightness of 100 becomes
    // (50 * 10444) >> 12 = 127.
    const int k = 1044480 / (hi - lo);
    if (BeginFilterImages(op, 1, -1, -1, nullptr) < 0) return -1;
    ForEachPixel(op, [&](const uint8_t* s, uint8_t* d) {
        int B = s[0], G = s[1], R = s[2];
        const int A = s[3];
        if (premultiplied) {
            B = QuotientTable[B][A];
            G = QuotientTable[G][A];
            R = QuotientTable[R][A];
        }
        const int M = std::max({R, G, B}), m = std::min({R, G, B}), L = (M + m) >> 1;
        // Grey has no hue, so red stands in. With S at 0, the mixing step below turns each channel
        // into 128 and the choice does not show.
        int hR = 255, hG = 0, hB = 0, S = 0;
        if (M != m) {
            S = Saturation256(M, m);
            // Distances from the largest channel, from 0 for the largest to 256 for the smallest.
            // They rebuild the pure hue: the largest channel at 255, the smallest at 0. R, G, B =
            // 200, 100, 50 has dG = 170 and dB = 256, so the hue is 255, 86, 0.
            const int dR = 256 * (M - R) / (M - m), dG = 256 * (M - G) / (M - m), dB = 256 * (M - B) / (M - m);
            if (R == M) {
                hR = 255;
                if (dB > dG) hB = 0, hG = dB - dG;
                else hG = 0, hB = dG - dB;
            } else if (G == M) {
                hG = 255;
                if (dR > dB) hR = 0, hB = dR - dB;
                else hB = 0, hR = dB - dR;
            } else {
                hB = 255;
                if (dG > dR) hG = 0, hR = dG - dR;
                else hR = 0, hG = dR - dG;
            }
        }
        // Listed in byte order, so index c serves both the hue channel and the destination byte.
        int* hue[3] = {&hB, &hG, &hR};
        const int L2 = ClampByte(((L - lo) * k) >> 12);
        for (int c = 0; c < 3; ++c) {
            int h = *hue[c];
            // Pulls the pure hue towards 128 by the missing saturation: S = 256 leaves it alone
            // and S = 0 makes it grey.
            h += ((128 - h) * (256 - S)) >> 8;
            // A hue channel of 256 at lightness 128 would wrap to 0.
            const int v = std::min(255, ApplyLightness(h, L2));
            d[c] = static_cast<uint8_t>(premultiplied ? ProductTable[v & 255][A] : v);
        }
        d[3] = static_cast<uint8_t>(A);
    });
    return EndFilterImages(op);
}

int HsbFilterSoft(GraphFilterOperation* op, int mode, float hue, float saturation, float brightness,
                  int premultiplied) {
    float hu = hue / 360.0f;
    // Mode 0 shifts the hue by up to half a turn either way, so negative values count. Otherwise
    // the range is one full turn from 0.
    hu = mode == 0 ? ClampF(hu, -0.5f, 0.5f) : ClampF(hu, 0.0f, 1.0f);
    const float sa = ClampF(saturation / 100.0f, -1.0f, 1.0f);
    const float br = brightness / 100.0f;
    if (ShadersUsable()) return GraphFilterHsbOnBackEnd(op, mode, hu * 6.0f, sa, br, premultiplied);
    // Beyond -1 .. 1 the brightened channels would leave 0 .. 255.
    const float brClamped = ClampF(br, -1.0f, 1.0f);
    // A sixth of the colour circle is 256 steps, so a full turn is 1536 and 90 degrees is 384.
    int H = static_cast<int>(hu * 6.0f * 256.0f);
    const int BR = static_cast<int>(brClamped * 256.0f);
    // A factor in 256ths where 256 means unchanged. Lowering runs down to 0, while raising is five
    // times steeper: +100 gives 1536, six times the saturation.
    const int SF = static_cast<int>((sa > 0 ? sa * 5.0f : sa) * 256.0f) + 256;
    // A hue of 360 degrees is the same as 0. Left at 1536 it would fall into the default sector
    // with f = 0 and come out magenta instead of red.
    if (mode == 1 && H >= 1536) H -= 1536;
    if (BeginFilterImages(op, 1, -1, -1, nullptr) < 0) return -1;
    ForEachPixel(op, [&](const uint8_t* s, uint8_t* d) {
        int ch[3] = {s[0], s[1], s[2]};  // B, G, R
        const int A = s[3];
        if (premultiplied)
            for (int& c : ch) c = QuotientTable[c][A];
        // Brightness comes first, so the hue, saturation and lightness below are measured on the
        // changed channels. A channel of 100 goes to 177 at BR = 128 and to 50 at BR = -128.
        for (int& c : ch) c = BR > 0 ? c + (((255 - c) * BR) >> 8) : (c * (BR + 256)) >> 8;
        const int B = ch[0], G = ch[1], R = ch[2];
        const int M = std::max({R, G, B}), m = std::min({R, G, B}), L = (M + m) >> 1;
        const int S = Saturation256(M, m);
        int h;
        if (mode == 1) {
            h = H;
        } else if (M == m) {
            h = 0;
        } else {
            const int dR = 256 * (M - R) / (M - m), dG = 256 * (M - G) / (M - m), dB = 256 * (M - B) / (M - m);
            // Red, green and blue sit at 0, 512 and 1024 on the circle, and the two other channels
            // move the hue to either side. R, G, B = 200, 100, 50 gives 256 - 170 = 86, between
            // red and yellow.
            if (R == M) h = dB - dG;
            else if (G == M) h = dR - dB + 512;
            else h = dG - dR + 1024;
            // Brings the pixel's own hue into 0 to 1535 before the shift is added. The shift is at
            // most 768 either way, so one correction afterwards is enough.
            if (h < 0) h += 1536;
            h += H;
            if (h < 0) h += 1536;
            else if (h >= 1536) h -= 1536;
        }
        // The high bits choose the sector and the low eight give the position in it. In each
        // sector one channel is 255, one is 0 and one slides by f.
        const int f = h & 255;
        int x[3];  // R, G, B
        switch (h >> 8) {
        case 0: x[0] = 255, x[1] = f, x[2] = 0; break;
        case 1: x[0] = 255 - f, x[1] = 255, x[2] = 0; break;
        case 2: x[0] = 0, x[1] = 255, x[2] = f; break;
        case 3: x[0] = 0, x[1] = 255 - f, x[2] = 255; break;
        case 4: x[0] = f, x[1] = 0, x[2] = 255; break;
        default: x[0] = 255, x[1] = 0, x[2] = 255 - f; break;
        }
        // Raised saturation is capped at 256; above that the mixing below would push channels past
        // the pure hue and out of the byte range.
        const int K = std::min(256, (SF * S) >> 8);
        for (int& v : x) {
            v += ((128 - v) * (256 - K)) >> 8;
            v = ApplyLightness(v, L);
        }
        d[0] = static_cast<uint8_t>(premultiplied ? ProductTable[x[2] & 255][A] : x[2]);
        d[1] = static_cast<uint8_t>(premultiplied ? ProductTable[x[1] & 255][A] : x[1]);
        d[2] = static_cast<uint8_t>(premultiplied ? ProductTable[x[0] & 255][A] : x[0]);
        d[3] = static_cast<uint8_t>(A);
    });
    return EndFilterImages(op);
}

int InvertFilterSoft(GraphFilterOperation* op, int premultiplied) {
    if (ShadersUsable()) return GraphFilterInvertOnBackEnd(op, premultiplied);
    if (BeginFilterImages(op, 1, -1, -1, nullptr) < 0) return -1;
    ForEachPixel(op, [&](const uint8_t* s, uint8_t* d) {
        // The premultiplied case inverts the straight colour and multiplies alpha back in, because
        // inverting the stored byte directly could leave a colour brighter than its alpha.
        for (int c = 0; c < 3; ++c)
            d[c] = premultiplied ? ProductTable[255 - QuotientTable[s[c]][s[3]]][s[3]] : static_cast<uint8_t>(255 - s[c]);
        d[3] = s[3];
    });
    return EndFilterImages(op);
}

int LevelFilterSoft(GraphFilterOperation* op, float inMinimum, float inMaximum, float gamma, float outMinimum,
                    float outMaximum, int premultiplied) {
    float a = ClampF(inMinimum / 255.0f, 0.0f, 1.0f), b = ClampF(inMaximum / 255.0f, 0.0f, 1.0f);
    // The argument order matters: a NaN gamma compares false and leaves 0.001. The lower bound
    // also keeps 1 / g finite.
    const float g = std::max(0.001f, gamma);
    float c = ClampF(outMinimum / 255.0f, 0.0f, 1.0f), d = ClampF(outMaximum / 255.0f, 0.0f, 1.0f);
    // A minimum above its maximum is lowered to it, so neither range can be negative. An input
    // range crossed this way turns into the step handled in the loop.
    a = std::min(a, b);
    c = std::min(c, d);
    if (ShadersUsable()) {
        // Must run before the draw, so that the curve graph matches this gamma.
        PrepareLevelLookupGraph(g);
        return GraphFilterLevelOnBackEnd(op, a, b, g, c, d, premultiplied);
    }
    if (std::fabs(levelCache.gamma - g) > 0.0001f) {
        for (int i = 0; i < 256; ++i) {
            const float v = std::pow(static_cast<float>(i) / 255.0f, 1.0f / g) * 255.0f;
            levelCache.lookup[i] = v > 255.0f ? 255 : static_cast<int>(v);
        }
        levelCache.gamma = g;
    }
    const int* L = levelCache.lookup;
    const int lo = static_cast<int>(a * 255.0f);
    const int range = static_cast<int>(b * 255.0f) - lo;
    const int olo = static_cast<int>(c * 255.0f);
    const int orange = static_cast<int>(d * 255.0f) - olo;
    if (BeginFilterImages(op, 1, -1, -1, nullptr) < 0) return -1;
    ForEachPixel(op, [&](const uint8_t* s, uint8_t* dst) {
        const int A = s[3];
        for (int ch = 0; ch < 3; ++ch) {
            const int v = premultiplied ? QuotientTable[s[ch]][A] : s[ch];
            int x;
            if (range == 0) {
                // An empty input range is a step at its one value.
                x = v <= lo ? L[0] : L[255];
            } else {
                // Places v on the 256 steps of the curve. With lo = 50 and range = 100, v = 100
                // gives 50 * 256 / 100 = 128. The upper limit itself gives 256, so the line below
                // has to hold it at the last entry.
                const int i = (v - lo) * 256 / range;
                x = i < 0 ? L[0] : (i > 255 ? L[255] : L[i]);
            }
            // Scales by 256ths of the output range and adds its lower end. Over the full range x =
            // 255 gives 65025 >> 8 = 254.
            const int result = (x * orange + (olo << 8)) >> 8;
            dst[ch] = static_cast<uint8_t>(premultiplied ? ProductTable[result & 255][A] : result);
        }
        dst[3] = static_cast<uint8_t>(A);
    });
    return EndFilterImages(op);
}

int TwoColorFilterSoft(GraphFilterOperation* op, float threshold, const float* low, const float* high,
                       int premultiplied) {
    if (ShadersUsable()) return GraphFilterTwoColorOnBackEnd(op, threshold, low, high, premultiplied);
    // Past the brightness range every pixel falls on one side; the fixed-point
    // threshold of a larger value would not fit an int. NaN compares false.
    const float t = threshold == threshold ? ClampF(threshold, -1.0f, 256.0f) : 0.0f;
    // The held ends still decide for every pixel: -1 gives -4096, below any luma, so all take the
    // high colour, and 256 gives 1048576, above white, so all take the low one.
    const int T = static_cast<int>(t * 4096.0f);
    uint8_t lowBytes[4], highBytes[4];
    // Both colours are read without a check here, so each pointer must refer to four floats. They
    // are converted once, and the pixel loop just copies bytes.
    FloatsToBytes(low, premultiplied, lowBytes);
    FloatsToBytes(high, premultiplied, highBytes);
    if (BeginFilterImages(op, 1, -1, -1, nullptr) < 0) return -1;
    ForEachPixel(op, [&](const uint8_t* s, uint8_t* d) {
        std::memcpy(d, Luma4096Of(s, premultiplied != 0) < T ? lowBytes : highBytes, 4);
    });
    return EndFilterImages(op);
}

int GradientMapFilterSoft(GraphFilterOperation* op, int gradientGraph, int reverse, int premultiplied) {
    if (ShadersUsable()) return GraphFilterGradientMapOnBackEnd(op, gradientGraph, reverse, premultiplied);
    int wg = 0, hg = 0;
    if (GetGraphDimensions(gradientGraph, &wg, &hg) < 0) return -1;
    BASEIMAGE gradient{};
    if (ReadGraphRectToImage(gradientGraph, &gradient, nullptr) < 0) return -1;
    uint8_t palette[256][4];
    const uint8_t* first = Row(gradient, 0);
    for (int i = 0; i < 256; ++i) {
        // Stretches the first row over 256 entries: in a graph 64 wide, entry 100 reads column 25.
        // The column is also held to the width of the image actually read.
        const int x = std::min((i * wg) >> 8, gradient.Width - 1);
        uint8_t* entry = palette[reverse != 0 ? 255 - i : i];
        std::memcpy(entry, first + x * 4, 4);
        if (premultiplied)
            for (int c = 0; c < 3; ++c) entry[c] = ProductTable[entry[c]][entry[3]];
    }
    // The palette holds its own copy by now, so the image can go before the steps that may return
    // early.
    FreeImageBuffer(&gradient);
    if (BeginFilterImages(op, 1, -1, -1, nullptr) < 0) return -1;
    ForEachPixel(op, [&](const uint8_t* s, uint8_t* d) {
        // The index is the brightness of the straight colour. The whole entry is copied, so the
        // gradient's alpha replaces the pixel's.
        std::memcpy(d, palette[Luma4096Of(s, premultiplied != 0) >> 12], 4);
    });
    return EndFilterImages(op);
}

int ReplacementFilterSoft(GraphFilterOperation* op, uint32_t target, uint32_t replacement, int premultiplied) {
    if (ShadersUsable()) return GraphFilterReplacementOnBackEnd(op, target, replacement, premultiplied);
    uint8_t t[4], n[4];
    for (int i = 0; i < 4; ++i) {
        // The lowest byte of the packed colour is blue and the highest alpha, which is the byte
        // order of the work images.
        t[i] = static_cast<uint8_t>(target >> (8 * i));
        n[i] = static_cast<uint8_t>(replacement >> (8 * i));
    }
    // Both colours are passed in as straight ones; just the replacement is multiplied by its
    // alpha, for writing into premultiplied images.
    uint8_t np[4] = {ProductTable[n[0]][n[3]], ProductTable[n[1]][n[3]], ProductTable[n[2]][n[3]], n[3]};
    if (BeginFilterImages(op, 1, -1, -1, nullptr) < 0) return -1;
    ForEachPixel(op, [&](const uint8_t* s, uint8_t* d) {
        if (!premultiplied) {
            std::memcpy(d, std::memcmp(s, t, 4) == 0 ? n : s, 4);
            return;
        }
        // Stored bytes cannot be compared with the straight target, so alpha is divided out first.
        // Alpha itself must match too.
        const bool match = QuotientTable[s[0]][s[3]] == t[0] && QuotientTable[s[1]][s[3]] == t[1] &&
                           QuotientTable[s[2]][s[3]] == t[2] && s[3] == t[3];
        std::memcpy(d, match ? np : s, 4);
    });
    return EndFilterImages(op);
}

int PremultiplyAlphaFilterSoft(GraphFilterOperation* op) {
    if (ShadersUsable()) return GraphFilterPremultiplyAlphaOnBackEnd(op);
    if (BeginFilterImages(op, 1, -1, -1, nullptr) < 0) return -1;
    ForEachPixel(op, [&](const uint8_t* s, uint8_t* d) {
        // Shifts by 8 instead of dividing by 255, so a channel of 255 at full alpha becomes 254.
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * s[3]) >> 8);
        d[3] = s[3];
    });
    return EndFilterImages(op);
}

int StraightAlphaFilterSoft(GraphFilterOperation* op) {
    if (ShadersUsable()) return GraphFilterStraightAlphaOnBackEnd(op);
    if (BeginFilterImages(op, 1, -1, -1, nullptr) < 0) return -1;
    ForEachPixel(op, [&](const uint8_t* s, uint8_t* d) {
        // Zero alpha gives black and avoids the division. The limit is for colours brighter than
        // their alpha: 200 at alpha 100 would come to 510.
        for (int c = 0; c < 3; ++c) d[c] = s[3] == 0 ? 0 : static_cast<uint8_t>(std::min(255, s[c] * 255 / s[3]));
        d[3] = s[3];
    });
    return EndFilterImages(op);
}

// ---- blur, down-scale, YUV

int GaussFilterSoft(GraphFilterOperation* op, int pixelWidth, float strength) {
    // No strength (NaN reads as 0): the pixels are copied.
    if (!(strength == strength)) strength = 0.0f;
    // Rounds the width up to 8, 16 or 32, with 32 for anything above 16. These are the sizes
    // GaussPasses is instantiated for below.
    const int N = pixelWidth <= 8 ? 8 : (pixelWidth <= 16 ? 16 : 32);
    const int n = N / 2;
    if (!(gaussCache.taps == N && std::fabs(gaussCache.strength - strength) <= 0.0002f)) {
        // Keeps the exponent from becoming 0 / 0 at j = 0. With a tiny or negative strength the
        // other weights vanish and the centre takes everything.
        const float c = std::max(1e-10f, strength);
        float w[16];
        for (int j = 0; j < n; ++j) w[j] = std::exp(static_cast<float>(j * j) * -0.5f / c);
        float rest = 0.0f;
        for (int j = 1; j < n; ++j) rest += w[j];
        // The centre counts once and each other weight on both sides, so after the division the
        // whole kernel adds up to 1.
        const float total = w[0] + 2.0f * rest;
        for (int j = 0; j < n; ++j) gaussCache.weights[j] = w[j] / total;
        gaussCache.strength = strength;
        gaussCache.taps = N;
    }
    if (ShadersUsable()) return GraphFilterGaussOnBackEnd(op, N, strength, gaussCache.weights);
    int32_t W[16];
    for (int j = 0; j < n; ++j) W[j] = static_cast<int32_t>(gaussCache.weights[j] * 65536.0f);
    if (BeginFilterImages(op, 1, -1, -1, nullptr) < 0) return -1;
    const int w = op->x2 - op->x1, h = op->y2 - op->y1;
    // Compared with the strength as passed, not the raised value used for the weights, so zero and
    // negative strengths take the plain copy.
    if (strength < 1e-7f) {
        ForEachPixel(op, [](const uint8_t* s, uint8_t* d) { std::memcpy(d, s, 4); });
        return EndFilterImages(op);
    }
    BASEIMAGE T{};
    if (CreateARGB8BaseImage(w, h, &T) < 0) {
        // Without the intermediate image the destination is left as it is.
        DiscardFilterImages(op);
        return 0;
    }
    bool done;
    switch (N) {
    case 8: done = GaussPasses<8>(op->sourceImage, T, op->destImage, w, h, W); break;
    case 16: done = GaussPasses<16>(op->sourceImage, T, op->destImage, w, h, W); break;
    default: done = GaussPasses<32>(op->sourceImage, T, op->destImage, w, h, W); break;
    }
    FreeImageBuffer(&T);
    if (!done) {
        DiscardFilterImages(op);
        return 0;
    }
    return EndFilterImages(op);
}

int DownScaleFilterSoft(GraphFilterOperation* op, int divisor) {
    divisor = FilterDownScaleDivisor(divisor);
    if (ShadersUsable()) return GraphFilterDownScaleOnBackEnd(op, divisor);
    // The shift divides by the number of pixels in a block, d * d: 4, 16 or 64.
    const int d = divisor, shift = d == 2 ? 2 : (d == 4 ? 4 : 6);
    const unsigned w = static_cast<unsigned>(op->x2 - op->x1), h = static_cast<unsigned>(op->y2 - op->y1);
    // Whole blocks only: a width of 101 with divisor 4 gives 25 columns and the last source column
    // is not used.
    const int ow = static_cast<int>(w / static_cast<unsigned>(d)), oh = static_cast<int>(h / static_cast<unsigned>(d));
    if (BeginFilterImages(op, 1, ow, oh, nullptr) < 0) return -1;
    // In place, the whole source rectangle is cleared once it has been read,
    // so that the reduced image stands over transparent black.
    if (op->clearSource && op->passIndex == 0 && op->source == op->destination) ClearDownScaleSourceArea(op);
    for (int Y = 0; Y < oh; ++Y) {
        uint8_t* out = Row(op->destImage, Y);
        for (int X = 0; X < ow; ++X) {
            // The largest sum is 64 * 255 = 16320. The average is cut, not rounded, and alpha is
            // averaged like the colours.
            int sum[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < d; ++dy) {
                const uint8_t* s = Row(op->sourceImage, Y * d + dy) + X * d * 4;
                for (int dx = 0; dx < d; ++dx)
                    for (int c = 0; c < 4; ++c) sum[c] += s[dx * 4 + c];
            }
            for (int c = 0; c < 4; ++c) out[X * 4 + c] = static_cast<uint8_t>(sum[c] >> shift);
        }
    }
    return EndFilterImages(op);
}

namespace {

// Clamps before shifting, on the 15-bit scale, so negative values give 0 and values above 255 *
// 32768 give 255.
int Fixed15ToByte(int x) { return x < 0 ? 0 : (x > 255 * 32768 ? 255 : x >> 15); }

}  // namespace

int YuvToRgbFilterSoft(GraphFilterOperation* op, int uvGraph) {
    if (ShadersUsable()) return GraphFilterYuvToRgbOnBackEnd(op, uvGraph);
    int Ws = 0, Hs = 0;
    if (GetGraphDimensions(op->source, &Ws, &Hs) < 0) return -1;
    const bool rra = op->code == static_cast<int>(GraphFilterType::Y2uv2ToRgb_RRA) ||
                     op->code == static_cast<int>(GraphFilterType::Y2uv1ToRgb_RRA);
    if (rra) {
        // In the RRA codes the source is two pictures side by side: the left half supplies the
        // colour and the right half the alpha. The rectangle must therefore be exactly the left
        // half.
        if (op->x1 != 0 || op->y1 != 0 || op->x2 != Ws / 2 || op->y2 != Hs) return -1;
        // The work image has to hold the whole source, since the loop also reads the half outside
        // the operation's rectangle.
        const Platform::RECT whole{0, 0, Ws, Hs};
        if (BeginFilterImages(op, 1, -1, -1, &whole) < 0) return -1;
    } else if (BeginFilterImages(op, 1, -1, -1, nullptr) < 0) {
        return -1;
    }
    BASEIMAGE U{};
    if (ReadGraphRectToImage(uvGraph, &U, nullptr) < 0) {
        // The work images already exist here, so this failure must discard them; the earlier
        // returns have nothing to release.
        DiscardFilterImages(op);
        return -1;
    }
    const int w = op->x2 - op->x1, h = op->y2 - op->y1;
    // UV pixel per block of bw x bh pixels.
    int bw = 0, bh = 0;
    // The first matching layout wins, which matters for very small graphs whose halved sizes
    // coincide.
    if (U.Width == Ws && U.Height == Hs) bw = 1, bh = 1;
    else if (U.Width == Ws / 2 && U.Height == Hs / 2) bw = 2, bh = 2;
    else if (U.Width == Ws / 2 && U.Height == Hs) bw = 2, bh = 1;
    else if (U.Width == Ws && U.Height == Hs / 2) bw = 1, bh = 2;
    else if (U.Width == Ws / 4 && U.Height == Hs) bw = 4, bh = 1;
    // When no layout fits, bw stays 0 and the block is skipped, which also keeps the divisions by
    // bw and bh away from zero.
    if (bw != 0) {
        // Rows and columns that do not fill a whole block are left out: a width of 5 with bw = 2
        // converts 4 columns.
        const int cols = w / bw * bw, rows = h / bh * bh, halfW = Ws / 2, halfU = U.Width / 2;
        for (int y = 0; y < rows; ++y) {
            const uint8_t* s = Row(op->sourceImage, y);
            const uint8_t* uvRow = Row(U, y / bh);
            uint8_t* d = Row(op->destImage, y);
            for (int x = 0; x < cols; ++x) {
                const uint8_t* uv = uvRow + (x / bw) * 4;
                // U is in the blue byte and V in the green one, both centred on 128.
                const int u = uv[0] - 128, v = uv[1] - 128;
                const int Y15 = s[x * 4] << 15;
                // The factors are 1.772, 0.344, 0.714 and 1.402 times 32768. With Y = 100 and u =
                // 50, blue is 100 + 88.6, stored as 188.
                d[x * 4 + 0] = static_cast<uint8_t>(Fixed15ToByte(Y15 + 58064 * u));
                d[x * 4 + 1] = static_cast<uint8_t>(Fixed15ToByte(Y15 - 11272 * u - 23396 * v));
                d[x * 4 + 2] = static_cast<uint8_t>(Fixed15ToByte(Y15 + 45940 * v));
                if (rra) {
                    const int Yr = s[(x + halfW) * 4] << 15;
                    // Alpha is the red value that the right half would convert to, so just its V
                    // is needed. The UV graph is split in halves in the same way.
                    const int vr = uvRow[(x / bw + halfU) * 4 + 1] - 128;
                    d[x * 4 + 3] = static_cast<uint8_t>(Fixed15ToByte(Yr + 45940 * vr));
                } else {
                    d[x * 4 + 3] = 255;
                }
            }
        }
    }
    FreeImageBuffer(&U);
    return EndFilterImages(op);
}

// There is no processor version of this scaling: without shaders nothing is drawn, and the pass's
// result is not handed on, so 0 comes back either way. The three functions below behave the same.
int BicubicFilterSoft(GraphFilterOperation* op, int width, int height) {
    if (ShadersUsable()) GraphFilterBicubicOnBackEnd(op, width, height);
    return 0;
}

int Lanczos3FilterSoft(GraphFilterOperation* op, int width, int height) {
    if (ShadersUsable()) GraphFilterLanczos3OnBackEnd(op, width, height);
    return 0;
}

int SsaoFilterSoft(GraphFilterOperation* op, int graph, const float* params, int colour, float last, int graph2) {
    if (ShadersUsable()) GraphFilterSsaoOnBackEnd(op, graph, params, colour, last, graph2);
    return 0;
}

int FloatColorScaleFilterSoft(GraphFilterOperation* op, const float* constants) {
    if (ShadersUsable()) GraphFilterFloatColorScaleOnBackEnd(op, constants);
    return 0;
}

// ---- blends

namespace {

// s is the source channel and b the blend channel, both straight. The result is the full effect;
// BlendImagesSoft then mixes it in by alpha and ratio.
int BlendChannel(int code, int s, int b) {
    switch (static_cast<GraphBlendType>(code)) {
    case GraphBlendType::Normal: return b;
    case GraphBlendType::Multiple: return (b * s) >> 8;
    // One-sided: a blend value above the source gives 0, not the distance between them.
    case GraphBlendType::Difference: return std::max(0, s - b);
    case GraphBlendType::Add: return std::min(255, s + b);
    case GraphBlendType::Screen: return std::min(255, 255 - (((255 - b) * (255 - s)) >> 8));
    case GraphBlendType::Overlay:
        // The source decides between darkening and lightening; HardLight uses the same two
        // formulas but lets the blend value decide. For s = 200, b = 100 the upper branch gives
        // 443 - 255 = 188.
        return std::min(255, s < 128 ? (b * s * 2) >> 8 : (((((256 - b) * s) + (b << 8)) * 2) >> 8) - 255);
    case GraphBlendType::Dodge: return b == 255 ? 255 : std::min(255, (s << 8) / (255 - b));
    // Adding 1 to b avoids a division by zero. For s = 200, b = 127 this is 255 - 55 * 256 / 128 =
    // 145.
    case GraphBlendType::Burn: return std::max(0, 255 + (s - 255) * 256 / (b + 1));
    case GraphBlendType::Darken: return s < b ? s : b;
    case GraphBlendType::Lighten: return s > b ? s : b;
    case GraphBlendType::SoftLight: {
        const float bf = static_cast<float>(b) / 255.0f, sf = static_cast<float>(s) / 255.0f;
        // The exponent runs from 2 at b = 0 through about 1 in the middle to 0.5 at b = 255, so
        // dark blend values darken and light ones brighten. The second form is used from 128 up,
        // where bf cannot be 0.
        const float e = b < 128 ? (1.0f - bf) * 2.0f : 0.5f / bf;
        return ClampByte(static_cast<int>(std::pow(sf, e) * 255.0f));
    }
    case GraphBlendType::HardLight:
        return std::min(255, b < 128 ? (s * b * 2) >> 8 : (((((256 - b) * s) + (b << 8)) * 2) >> 8) - 255);
    case GraphBlendType::Exclusion: return std::min(255, ((((128 - b) * s) + (b << 7)) * 2) >> 8);
    // A code without a formula keeps the source channel, so the mix afterwards changes nothing.
    default: return s;
    }
}

}  // namespace

int BlendImagesSoft(GraphFilterOperation* op, int premultiplied) {
    if (ShadersUsable()) return GraphBlendBasicOnBackEnd(op);
    if (BeginFilterImages(op, 1, -1, -1, nullptr) < 0) return -1;
    // Premultiplied variants lie PmaOffset above their plain ones; the remainder folds both onto
    // one set of formulas.
    const int code = op->code % static_cast<int>(GraphBlendType::PmaOffset);
    // Ratio in 256ths, so 1.0 becomes 256 and full strength loses nothing in the later shift.
    const int r = static_cast<int>(op->blendRatio * 256.0f);
    const int w = op->x2 - op->x1, h = op->y2 - op->y1;
    for (int y = 0; y < h; ++y) {
        const uint8_t* sr = Row(op->sourceImage, y);
        const uint8_t* br = Row(op->blendImage, y);
        uint8_t* dr = Row(op->destImage, y);
        for (int x = 0; x < w; ++x) {
            const uint8_t* S = sr + x * 4;
            const uint8_t* B = br + x * 4;
            uint8_t* D = dr + x * 4;
            int s[3] = {S[0], S[1], S[2]}, b[3] = {B[0], B[1], B[2]};
            const int SA = S[3], BA = B[3];
            if (premultiplied)
                for (int c = 0; c < 3; ++c) s[c] = QuotientTable[s[c]][SA], b[c] = QuotientTable[b[c]][BA];
            if (code == static_cast<int>(GraphBlendType::Normal_AlphaCh) ||
                code == static_cast<int>(GraphBlendType::Add_AlphaCh)) {
                const int a = (BA * r) >> 8, inv = 256 - a;
                // The combined alpha times 256. With SA = 128, BA = 255 and r = 128, a is 127, inv
                // is 129 and the sum is 49024, an alpha of 191.
                const unsigned A16 = static_cast<unsigned>(SA * inv + (a << 8));
                const bool add = code == static_cast<int>(GraphBlendType::Add_AlphaCh);
                // The divisor of the colour formulas below. Add divides by the byte-scale alpha,
                // so it is tested after the shift: a sum below 256 would otherwise become a
                // division by zero.
                const unsigned A = add ? A16 >> 8 : A16;
                if (A == 0) {
                    std::memset(D, 0, 4);
                    continue;
                }
                const int outA = static_cast<int>(A16 >> 8);
                // Add sums both colours weighted by their alphas and caps the quotient. Normal
                // takes a weighted average whose weights add up to A16, so it stays within a byte.
                for (int c = 0; c < 3; ++c) {
                    int v;
                    if (add)
                        v = std::min<unsigned>(255u, static_cast<unsigned>(b[c] * a + s[c] * SA) / A);
                    else
                        v = static_cast<int>(static_cast<unsigned>(s[c] * SA * inv + ((b[c] * a) << 8)) / A16);
                    D[c] = static_cast<uint8_t>(premultiplied ? ProductTable[v & 255][outA] : v);
                }
                D[3] = static_cast<uint8_t>(outA);
                continue;
            }
            if (code == static_cast<int>(GraphBlendType::Multiple_AOnly)) {
                const int X = (BA * SA) >> 8;
                // Moves the alpha from SA towards X by the ratio; the straight colour is kept. SA
                // = 200, BA = 128 and r = 256 give X = 100 and a result of 100.
                const int DA = ((X - SA) * r * 255 + (SA << 16)) >> 16;
                for (int c = 0; c < 3; ++c)
                    D[c] = premultiplied ? ProductTable[QuotientTable[S[c]][SA]][DA & 255] : S[c];
                D[3] = static_cast<uint8_t>(DA);
                continue;
            }
            const int k = BA * r;
            for (int c = 0; c < 3; ++c) {
                const int X = BlendChannel(code, s[c], b[c]);
                // Goes from the source towards the blended value by k / 65536. The largest k is
                // 255 * 256 = 65280, so the target is not quite reached: s = 100 and X = 200 give
                // 199. The source alpha is kept.
                const int v = ((X - s[c]) * k + (s[c] << 16)) >> 16;
                D[c] = static_cast<uint8_t>(premultiplied ? ProductTable[v & 255][SA] : v);
            }
            D[3] = static_cast<uint8_t>(SA);
        }
    }
    return EndFilterImages(op);
}

int MixChannelsSoft(GraphFilterOperation* op, int red, int green, int blue, int alpha, int premultiplied) {
    if (ShadersUsable()) return GraphBlendRgbaMixOnBackEnd(op, red, green, blue, alpha, premultiplied);
    if (BeginFilterImages(op, 1, -1, -1, nullptr) < 0) return -1;
    const int w = op->x2 - op->x1, h = op->y2 - op->y1;
    // Selector order: source R, G, B, A, blend R, G, B, A.
    static constexpr int byteOf[4] = {2, 1, 0, 3};
    // Reordered to match the bytes, so index c names both the destination byte and its selector.
    const int selectors[4] = {blue, green, red, alpha};  // by destination byte
    for (int y = 0; y < h; ++y) {
        const uint8_t* sr = Row(op->sourceImage, y);
        const uint8_t* br = Row(op->blendImage, y);
        uint8_t* dr = Row(op->destImage, y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                // As an unsigned number a negative selector is also above 7, so one test skips
                // both kinds and leaves that destination byte as it was.
                const unsigned sel = static_cast<unsigned>(selectors[c]);
                if (sel > 7) continue;
                // Bit 2 chooses the image and the low two bits the channel: selector 5 is the
                // blend image's green, byte 1. Bytes are copied as stored, without converting for
                // alpha.
                dr[x * 4 + c] = (sel < 4 ? sr : br)[x * 4 + byteOf[sel & 3]];
            }
    }
    return EndFilterImages(op);
}

}  // namespace VoDov
