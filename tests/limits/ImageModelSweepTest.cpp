// The sweep over the image, matrix, shape-walk, model and soft-image
// functions: the colour formats and half floats, the video frame
// converters, the math wrappers, the matrix builders and camera settings,
// the circle and oval walk helpers, the software renderer's own images and
// draws, the model helpers of both device back ends, and the handles of
// shaders, lights, buffers, masks, soft images and models. Each row checks
// what the function's rule gives for every argument (and pair of arguments)
// at the ends of its range, and that a refused call changes nothing.
#include "../graphics2/Graphics2Support.h"
#include "SweepSupport.h"
#include "ValueRows.h"

#include "Source/Platform/Gdi.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxBaseImageVideo.h"
#include "Source/Library/Main/DxGraphicsOvalSkip.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsRestore.h"
#include "Source/Library/Main/DxGraphicsSave.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDraw.h"
#include "Source/Library/Main/DxMemImgDrawBlit.h"
#include "Source/Library/Main/DxMemImgDrawCore.h"
#include "Source/Library/Main/DxMemImgDrawRota.h"
#include "Source/Library/Main/DxModelShape.h"
#include "Source/Library/Main/DxMemImgDrawTriangle.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxLive2DCubism4.h"
#include "Source/Library/Main/DxLive2DCubism4State.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSoftImage.h"
#include "Source/Library/Main/DxUseCLibLive2DCubism4.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/DxModelRecords.h"
#include "Source/Library/Main/DxMemImgDrawShape.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11StateObject.h"
#include "Source/Library/Main/Windows/DxModelD3D11.h"
#include "Source/Library/Main/Windows/DxModelD3D11Draw.h"
#include "Source/Library/Main/Windows/DxModelD3D9.h"
#include "Source/Library/Main/Windows/DxModelD3D9Skin.h"
#include "Source/Library/Main/Windows/DxModelD3D9Toon.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <dlfcn.h>

namespace ImageModelSweeps {

using namespace LimitsTest;
using namespace VoDov;

int I(int64_t v) { return static_cast<int>(v); }
using Wide = __int128;

// ---- Floating-point rows ------------------------------------------------------------

using namespace LimitsTest::ValueRows;

// The byte-block helpers: a size within the block is served byte for byte;
// the sizes past it say the block is larger than it is, and the function is
// entitled to fill what it is told it has.
TEST(ImageModelSweepMath, TheByteBlocksServeEverySizeWithinTheBlock) {
    constexpr size_t kRoom = 64;
    const auto beyond = [](const Args& a) { return static_cast<uint64_t>(a[0]) > kRoom; };
    std::vector<uint8_t> a(kRoom), b(kRoom);
    for (size_t i = 0; i < kRoom; ++i) a[i] = uint8_t(i * 7 + 1), b[i] = uint8_t(i < 40 ? i * 7 + 1 : i);
    int failures = 0;
    failures += SweepInt("CompareBytes", {32}, [&](const Args& s) { return CompareBytes(a.data(), b.data(), size_t(s[0])); },
                         [&](const Args& s) -> int64_t {
                             for (size_t i = 0; i < size_t(s[0]); ++i)
                                 if (a[i] != b[i]) return a[i] > b[i] ? -1 : 1;
                             return 0;
                         },
                         false, beyond);
    auto copyRow = [&](const std::string& name, bool move) {
        return SweepInt(name, {16},
                        [&, move](const Args& s) -> int64_t {
                            std::vector<uint8_t> to(kRoom, 0xEE);
                            if (move) MoveBytes(to.data(), a.data(), size_t(s[0]));
                            else CopyBytes(to.data(), a.data(), size_t(s[0]));
                            // The count of leading bytes copied, or -2 when any
                            // byte past them changed.
                            const size_t n = size_t(s[0]);
                            for (size_t i = 0; i < kRoom; ++i)
                                if (to[i] != (i < n ? a[i] : 0xEE)) return -2;
                            return int64_t(n);
                        },
                        [](const Args& s) { return s[0]; }, false, beyond);
    };
    failures += copyRow("CopyBytes", false);
    failures += copyRow("MoveBytes", true);
    // Overlapping moves, both ways.
    failures += SweepInt("MoveBytes_overlap", {8},
                         [&](const Args& s) -> int64_t {
                             std::vector<uint8_t> to = a;
                             MoveBytes(to.data() + 3, to.data(), size_t(s[0]));
                             for (size_t i = 0; i < size_t(s[0]); ++i)
                                 if (to[i + 3] != a[i]) return -2;
                             return s[0];
                         },
                         [](const Args& s) { return s[0]; }, false,
                         [](const Args& s) { return static_cast<uint64_t>(s[0]) > kRoom - 3; });
    EXPECT_EQ(failures, 0);
}

// ---- Colours, formats and half floats -----------------------------------------

uint32_t U32(int64_t v) { return static_cast<uint32_t>(v); }

// The run of set bits from the lowest one.
void ShiftAndWidth(uint32_t mask, uint8_t* shift, uint8_t* width) {
    *shift = *width = 0;
    if (mask == 0) return;
    int s = 0;
    while (!((mask >> s) & 1)) ++s;
    int w = 0;
    while (s + w < 32 && ((mask >> (s + w)) & 1)) ++w;
    *shift = uint8_t(s), *width = uint8_t(w);
}

TEST(ImageModelSweepColour, FormatsPackSplitAndHalvesFollowTheirRules) {
    int failures = 0;
    // Masks and widths stored as given, the bytes keeping their low eight
    // bits; the channel product worked out wide.
    failures += SweepInt("InitColorFormat", {32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
                         [](const Args& a) -> int64_t {
                             ColorFormatRecord got, want;
                             std::memset(&got, 0x5A, sizeof got);
                             const int r = InitColorFormat(&got, I(a[0]), U32(a[1]), U32(a[2]), U32(a[3]), U32(a[4]),
                                                           I(a[5]), I(a[6]), I(a[7]));
                             std::memset(&want, 0, sizeof want);
                             if (a[5] != 0 && a[6] != 0) {
                                 want.ChannelCount = uint8_t(a[5]);
                                 want.ChannelBits = uint8_t(a[6]);
                                 want.IsFloat = uint8_t(a[7]);
                                 want.BytesPerPixel = uint8_t(a[5] * a[6] / 8);
                             } else {
                                 want.ColorBits = uint8_t(a[0]);
                                 want.BytesPerPixel = uint8_t(I(a[0]) / 8);
                                 want.RedMask = U32(a[1]), want.GreenMask = U32(a[2]);
                                 want.BlueMask = U32(a[3]), want.AlphaMask = U32(a[4]);
                                 const uint32_t all = a[0] >= 32 ? 0xFFFFFFFFu : a[0] <= 0 ? 0 : (1u << a[0]) - 1;
                                 want.UnusedMask = all & ~(want.RedMask | want.GreenMask | want.BlueMask | want.AlphaMask);
                                 ShiftAndWidth(want.RedMask, &want.RedShift, &want.RedBits);
                                 ShiftAndWidth(want.GreenMask, &want.GreenShift, &want.GreenBits);
                                 ShiftAndWidth(want.BlueMask, &want.BlueShift, &want.BlueBits);
                                 ShiftAndWidth(want.AlphaMask, &want.AlphaShift, &want.AlphaBits);
                                 ShiftAndWidth(want.UnusedMask, &want.UnusedShift, &want.UnusedBits);
                             }
                             return std::memcmp(&got, &want, sizeof got) == 0 ? r : -2;
                         },
                         [](const Args&) { return 0; });
    // Any non-zero flag gives the alpha channel.
    failures += SweepInt("InitColorFormatPalette8", {1},
                         [](const Args& a) -> int64_t {
                             ColorFormatRecord f;
                             std::memset(&f, 0x5A, sizeof f);
                             InitColorFormatPalette8(&f, I(a[0]));
                             if (f.BytesPerPixel != 1 || f.ColorBits != 8 || f.HighestPaletteIndex != 255) return -2;
                             if (f.Palette[255].Red != 255 || f.Palette[255].Blue != 255) return -2;
                             return int64_t{f.AlphaBits} << 32 | f.UnusedMask;
                         },
                         [](const Args& a) { return a[0] != 0 ? int64_t{8} << 32 : int64_t{0xFF000000}; });

    ColorFormatRecord argb{}, rgb565{}, palette{}, channels{};
    InitColorFormatARGB8(&argb);
    InitColorFormatRGB565(&rgb565);
    InitColorFormatGray8(&palette);
    InitColorFormat(&channels, 0, 0, 0, 0, 0, 4, 8, 0);
    // Packed formats take each channel's low eight bits; the per-channel
    // formats take the values as they stand; a palette the nearest entry.
    failures += SweepInt("PackColorByFormat_argb", {10, 20, 30, 40},
                         [&](const Args& a) { return int64_t{PackColorByFormat(&argb, I(a[0]), I(a[1]), I(a[2]), I(a[3]))}; },
                         [](const Args& a) {
                             return int64_t{(U32(a[3]) & 255) << 24 | (U32(a[0]) & 255) << 16 | (U32(a[1]) & 255) << 8 |
                                            (U32(a[2]) & 255)};
                         });
    failures += SweepInt("PackColorByFormat_565", {10, 20, 30, 40},
                         [&](const Args& a) { return int64_t{PackColorByFormat(&rgb565, I(a[0]), I(a[1]), I(a[2]), I(a[3]))}; },
                         [](const Args& a) {
                             return int64_t{((U32(a[0]) & 255) >> 3) << 11 | ((U32(a[1]) & 255) >> 2) << 5 |
                                            (U32(a[2]) & 255) >> 3};
                         });
    failures += SweepInt("PackColorByFormat_channels", {10, 20, 30, 40},
                         [&](const Args& a) { return int64_t{PackColorByFormat(&channels, I(a[0]), I(a[1]), I(a[2]), I(a[3]))}; },
                         [](const Args& a) {
                             return int64_t{U32(a[0]) | U32(a[1]) << 8 | U32(a[2]) << 16 | U32(a[3]) << 24};
                         });
    // Gray entries: the least sum of squared distances, the lowest index on a tie.
    failures += SweepInt("PackColorByFormat_palette", {10, 20, 30, 40},
                         [&](const Args& a) { return int64_t{PackColorByFormat(&palette, I(a[0]), I(a[1]), I(a[2]), I(a[3]))}; },
                         [](const Args& a) -> int64_t {
                             int64_t best = 0;
                             Wide bestDistance = 0xFFFFFF;
                             for (int64_t i = 0; i < 256; ++i) {
                                 const Wide d = Wide{i - a[0]} * (i - a[0]) + Wide{i - a[1]} * (i - a[1]) + Wide{i - a[2]} * (i - a[2]);
                                 if (d < bestDistance) bestDistance = d, best = i;
                             }
                             return best;
                         });
    // The value's fields, widened to 0..255; an alpha of a format without it
    // is left as it was.
    failures += SweepInt("SplitColorByFormat", {0x12345678},
                         [&](const Args& a) -> int64_t {
                             int r = -9, g = -9, b = -9, al = -9, r2 = -9, g2 = -9, b2 = -9, al2 = -9;
                             if (SplitColorByFormat(&argb, U32(a[0]), &r, &g, &b, &al) != 0) return -2;
                             if (SplitColorByFormat(&rgb565, U32(a[0]), &r2, &g2, &b2, &al2) != 0) return -2;
                             return int64_t(uint32_t(al << 24 | r << 16 | g << 8 | b)) << 32 |
                                    uint32_t(r2 << 16 | g2 << 8 | b2) | int64_t(al2 == 0) << 24;
                         },
                         [](const Args& a) -> int64_t {
                             const uint32_t v = U32(a[0]);
                             const uint32_t r = (v >> 11 & 31) * 255 / 31, g = (v >> 5 & 63) * 255 / 63, b = (v & 31) * 255 / 31;
                             return int64_t{v} << 32 | r << 16 | g << 8 | b | int64_t{1} << 24;
                         });
    failures += SweepInt("HalfToFloat", {0x3C00},
                         [](const Args& a) -> int64_t {
                             const float f = HalfToFloat(uint16_t(a[0]));
                             uint32_t bits;
                             std::memcpy(&bits, &f, 4);
                             return bits;
                         },
                         [](const Args& a) -> int64_t {
                             const uint32_t h = uint16_t(a[0]);
                             if (h == 0) return 0;
                             return ((h & 0x8000) << 16) | ((((h >> 10) & 31) + 112) << 23) | ((h & 0x3FF) << 13);
                         });
    EXPECT_EQ(failures, 0);
}

// Each number field of a colour format, with the ends of its type's range
// and a way to set it (a palette field on every entry).
struct FormatField {
    const char* name;
    std::vector<int64_t> ends;
    std::function<void(ColorFormatRecord&, int64_t)> set;
};
template <class T>
std::vector<int64_t> EndsOf() {
    std::vector<int64_t> v;
    for (T e : TypeEnds<T>()) v.push_back(int64_t(e));
    return v;
}
const std::vector<FormatField>& FormatFields() {
    static const std::vector<FormatField> fields = [] {
        std::vector<FormatField> f;
        auto byte = [&](const char* name, uint8_t ColorFormatRecord::*m) {
            f.push_back({name, EndsOf<uint8_t>(), [m](ColorFormatRecord& r, int64_t v) { r.*m = uint8_t(v); }});
        };
        auto word = [&](const char* name, uint32_t ColorFormatRecord::*m) {
            f.push_back({name, EndsOf<uint32_t>(), [m](ColorFormatRecord& r, int64_t v) { r.*m = uint32_t(v); }});
        };
        auto entry = [&](const char* name, uint8_t ColorPaletteEntry::*m) {
            f.push_back({name, EndsOf<uint8_t>(), [m](ColorFormatRecord& r, int64_t v) {
                             for (ColorPaletteEntry& e : r.Palette) e.*m = uint8_t(v);
                         }});
        };
        byte("Type", &ColorFormatRecord::Type), byte("ChannelCount", &ColorFormatRecord::ChannelCount);
        byte("ChannelBits", &ColorFormatRecord::ChannelBits), byte("IsFloat", &ColorFormatRecord::IsFloat);
        byte("BytesPerPixel", &ColorFormatRecord::BytesPerPixel), byte("ColorBits", &ColorFormatRecord::ColorBits);
        byte("UnusedShift", &ColorFormatRecord::UnusedShift), byte("UnusedBits", &ColorFormatRecord::UnusedBits);
        byte("RedBits", &ColorFormatRecord::RedBits), byte("GreenBits", &ColorFormatRecord::GreenBits);
        byte("BlueBits", &ColorFormatRecord::BlueBits), byte("AlphaBits", &ColorFormatRecord::AlphaBits);
        byte("RedShift", &ColorFormatRecord::RedShift), byte("GreenShift", &ColorFormatRecord::GreenShift);
        byte("BlueShift", &ColorFormatRecord::BlueShift), byte("AlphaShift", &ColorFormatRecord::AlphaShift);
        word("RedMask", &ColorFormatRecord::RedMask), word("GreenMask", &ColorFormatRecord::GreenMask);
        word("BlueMask", &ColorFormatRecord::BlueMask), word("AlphaMask", &ColorFormatRecord::AlphaMask);
        word("UnusedMask", &ColorFormatRecord::UnusedMask);
        f.push_back({"HighestPaletteIndex", EndsOf<int32_t>(),
                     [](ColorFormatRecord& r, int64_t v) { r.HighestPaletteIndex = int32_t(v); }});
        entry("Palette[].Blue", &ColorPaletteEntry::Blue), entry("Palette[].Green", &ColorPaletteEntry::Green);
        entry("Palette[].Red", &ColorPaletteEntry::Red), entry("Palette[].Alpha", &ColorPaletteEntry::Alpha);
        return f;
    }();
    return fields;
}

// Calls `check` with `base` changed in one field at each end of its range;
// `check` gives "" when the call gave what the rule gives.
int SweepFormatFields(const std::string& name, const ColorFormatRecord& base,
                      const std::function<std::string(const ColorFormatRecord&)>& check) {
    int failures = 0;
    auto run = [&](const ColorFormatRecord& f, const std::string& what) {
        const std::string why = check(f);
        if (!why.empty() && ++failures <= 10) ADD_FAILURE() << name << " " << what << ": " << why;
    };
    run(base, "as made");
    for (const FormatField& field : FormatFields())
        for (int64_t v : field.ends) {
            ColorFormatRecord f = base;
            field.set(f, v);
            run(f, std::string(field.name) + " = " + std::to_string(v));
        }
    return failures;
}

// A shift of 32 or more leaves no bits; a field wider than a byte takes the
// byte in its top bits.
uint32_t ModelShiftLeft(uint32_t v, int n) { return n >= 32 ? 0 : v << n; }
uint32_t ModelShiftRight(uint32_t v, int n) { return n >= 32 ? 0 : v >> n; }
uint32_t ModelReduceByte(int v, int bits) {
    const uint32_t b = uint32_t(v) & 255;
    return bits <= 8 ? b >> (8 - bits) : ModelShiftLeft(b, bits - 8);
}
// A field of `bits` bits scaled to 0..255 in 64 bits; no bits read as 0.
int ModelScaleTo255(uint32_t field, int bits) {
    if (bits == 0) return 0;
    const uint64_t top = bits >= 32 ? 0xFFFFFFFFull : (1ull << bits) - 1;
    return int(uint64_t{field} * 255 / top);
}
uint32_t ModelPack(const ColorFormatRecord& f, int r, int g, int b, int a) {
    if (f.ChannelBits == 8 && f.ChannelCount >= 1 && f.ChannelCount <= 4) {
        const uint32_t c[4] = {uint32_t(r), uint32_t(g), uint32_t(b), uint32_t(a)};
        uint32_t v = 0;
        for (int k = 0; k < f.ChannelCount; ++k) v |= c[k] << (8 * k);
        return v;
    }
    if (f.BytesPerPixel == 1) {
        // The least sum of squared distances, the lowest index on a tie.
        uint32_t best = 0;
        Wide bestDistance = 0xFFFFFF;
        for (int i = 0; i < 256; ++i) {
            const ColorPaletteEntry& e = f.Palette[i];
            const Wide d = Wide{e.Blue - int64_t{b}} * (e.Blue - int64_t{b}) + Wide{e.Green - int64_t{g}} * (e.Green - int64_t{g}) +
                           Wide{e.Red - int64_t{r}} * (e.Red - int64_t{r});
            if (d < bestDistance) bestDistance = d, best = uint32_t(i);
        }
        return best;
    }
    uint32_t v = ModelShiftLeft(ModelReduceByte(r, f.RedBits), f.RedShift) +
                 ModelShiftLeft(ModelReduceByte(g, f.GreenBits), f.GreenShift) +
                 ModelShiftLeft(ModelReduceByte(b, f.BlueBits), f.BlueShift) + f.UnusedMask;
    if (f.AlphaBits != 0) v += ModelShiftLeft(ModelReduceByte(a, f.AlphaBits), f.AlphaShift);
    return v;
}

// The colour routines read the numbers of a format as they stand, whatever
// the record holds: packing and splitting by its shifts, widths and masks
// (a shift of 32 or more leaving nothing), the unused mask worked out from
// its widths and masks.
TEST(ImageModelSweepColour, EveryFieldOfAFormatIsReadAsItStands) {
    ColorFormatRecord argb{}, rgb565{}, gray{}, channels{};
    InitColorFormatARGB8(&argb);
    InitColorFormatRGB565(&rgb565);
    InitColorFormatGray8(&gray);
    InitColorFormat(&channels, 0, 0, 0, 0, 0, 4, 8, 0);
    int failures = 0;
    for (const ColorFormatRecord* base : {&argb, &rgb565, &gray, &channels}) {
        failures += SweepFormatFields("PackColorByFormat", *base, [](const ColorFormatRecord& f) -> std::string {
            for (const auto& c : {std::array<int, 4>{10, 20, 30, 40}, std::array<int, 4>{255, 128, 1, 255}}) {
                const uint32_t got = PackColorByFormat(&f, c[0], c[1], c[2], c[3]), want = ModelPack(f, c[0], c[1], c[2], c[3]);
                if (got != want) return "gives " + std::to_string(got) + ", not " + std::to_string(want);
            }
            return "";
        });
        failures += SweepFormatFields("SplitColorByFormat", *base, [](const ColorFormatRecord& f) -> std::string {
            for (uint32_t value : {0x12345678u, 0xFFFFFFFFu}) {
                int got[4] = {-9, -9, -9, -9};
                const int r = SplitColorByFormat(&f, value, &got[0], &got[1], &got[2], &got[3]);
                const uint32_t field[4] = {ModelShiftRight(value & f.RedMask, f.RedShift),
                                           ModelShiftRight(value & f.GreenMask, f.GreenShift),
                                           ModelShiftRight(value & f.BlueMask, f.BlueShift),
                                           ModelShiftRight(value & f.AlphaMask, f.AlphaShift)};
                const int bits[4] = {f.RedBits, f.GreenBits, f.BlueBits, f.AlphaBits};
                int want[4];
                if (f.RedBits == 8 && f.GreenBits == 8 && f.BlueBits == 8) {
                    for (int k = 0; k < 3; ++k) want[k] = int(field[k]);
                    want[3] = f.AlphaBits == 0 ? -9 : f.AlphaBits == 8 ? int(field[3]) : ModelScaleTo255(field[3], f.AlphaBits);
                } else {
                    for (int k = 0; k < 4; ++k) want[k] = ModelScaleTo255(field[k], bits[k]);
                }
                if (r != 0 || !std::equal(got, got + 4, want)) return "splits " + std::to_string(value) + " otherwise";
            }
            return "";
        });
        // The unused mask, and nothing else of the record, worked out again.
        failures += SweepFormatFields("UpdateColorFormatUnusedMask", *base, [](const ColorFormatRecord& f) -> std::string {
            ColorFormatRecord got = f, want = f;
            const int r = UpdateColorFormatUnusedMask(&got);
            const uint32_t all = f.ColorBits >= 32 ? 0xFFFFFFFFu : f.ColorBits == 0 ? 0u : (1u << f.ColorBits) - 1;
            want.UnusedMask = f.RedBits + f.GreenBits + f.BlueBits + f.AlphaBits == f.ColorBits
                                  ? 0u
                                  : all & ~(f.RedMask | f.GreenMask | f.BlueMask | f.AlphaMask);
            return r == 0 && std::memcmp(&got, &want, sizeof got) == 0 ? "" : "leaves another record";
        });
    }
    EXPECT_EQ(failures, 0);
}

// ---- The circle and oval walks' skips ------------------------------------------

// The largest s with s^2 <= v (v >= 0).
Wide SquareRootFloor(Wide v) {
    Wide lo = 0, hi = Wide{1} << 64;
    while (lo < hi) {
        const Wide mid = lo + (hi - lo + 1) / 2;
        if (mid * mid <= v) lo = mid;
        else hi = mid - 1;
    }
    return lo;
}
int64_t Held64(Wide v) {
    return v > INT64_MAX ? INT64_MAX : v < INT64_MIN ? INT64_MIN : static_cast<int64_t>(v);
}
// The walk's Y at X: the largest y with y(y - 1) <= r^2 - X^2 - 1.
int64_t WalkY(int64_t r, int64_t X) {
    const Wide room = Wide{r} * r - Wide{X} * X - 1;
    if (room < 0) return 0;
    Wide lo = 0, hi = Wide{1} << 63;
    while (lo < hi) {
        const Wide mid = lo + (hi - lo + 1) / 2;
        if (mid * (mid - 1) <= room) lo = mid;
        else hi = mid - 1;
    }
    return static_cast<int64_t>(lo);
}

TEST(ImageModelSweepWalk, TheSkipHelpersGiveTheirOffsetsForEveryWideValue) {
    int failures = 0;
    // Worked out in 128 bits and held in the 64-bit range.
    failures += SweepInt("FirstOffsetSeen", {100, 1, 0, 48},
                         [](const Args& a) { return FirstOffsetSeen(a[0], a[1], a[2], a[3]); },
                         [](const Args& a) {
                             const Wide c = a[0], red = a[1], lo = a[2], hi = a[3];
                             Wide first = INT64_MAX;
                             const Wide below = std::max<Wide>(0, c - hi + 1);
                             if (below <= c - lo) first = below;
                             const Wide above = std::max<Wide>(0, lo - c + red);
                             if (above <= hi - 1 - c + red) first = std::min(first, above);
                             return Held64(first);
                         },
                         true);
    failures += SweepInt("LastOffsetInside", {100, 1, 0, 48},
                         [](const Args& a) { return LastOffsetInside(a[0], a[1], a[2], a[3]); },
                         [](const Args& a) {
                             return Held64(std::max(Wide{a[0]} - a[2], Wide{a[3]} - 1 - a[0] + a[1]));
                         },
                         true);
    failures += SweepInt("CircleWalkFirstXWithYAtMost", {1000, 10},
                         [](const Args& a) { return CircleWalkFirstXWithYAtMost(a[0], a[1]); },
                         [](const Args& a) -> int64_t {
                             if (a[1] < 0) return INT64_MAX;
                             if (a[1] >= a[0]) return 0;
                             const Wide room = Wide{a[0]} * a[0] - Wide{a[1] + 1} * (a[1] + 1);
                             if (room <= 0) return 0;
                             return std::max<int64_t>(static_cast<int64_t>(SquareRootFloor(room)) - 1, 0);
                         },
                         true);
    // (r, x0, the walk's X): the walk moves on only for radii up to 2^32 and
    // a target at least 64 steps ahead; a target past the first stretch
    // stops a few steps before its end. The result packs whether it moved
    // and where to.
    failures += SweepInt("SkipCircleWalkTo", {100000, 5000, 0},
                         [](const Args& a) -> int64_t {
                             int64_t X = a[2], Y = -5, v = -6;
                             SkipCircleWalkTo(a[0], a[1], &X, &Y, &v);
                             if (X == a[2]) return Y == -5 && v == -6 ? -1 : -2;
                             const Wide want = 2 * Wide{X + 1} * (X + 1) + Wide{Y} * Y + Wide{Y - 1} * (Y - 1) -
                                               2 * Wide{a[0]} * a[0];
                             return Wide{v} == want && Y == WalkY(a[0], X) ? X : -3;
                         },
                         [](const Args& a) -> int64_t {
                             const int64_t r = a[0];
                             int64_t x0 = a[1];
                             if (r > (int64_t{1} << 32) || x0 < 0 || Wide{x0} < Wide{a[2]} + 64) return -1;
                             if (x0 >= r || WalkY(r, x0) < Wide{x0} + 4) {
                                 x0 = static_cast<int64_t>(static_cast<double>(r) * 0.70710678118654752) - 4;
                                 while (x0 > 0 && WalkY(r, x0) < x0 + 4) --x0;
                                 if (x0 <= 0 || Wide{x0} < Wide{a[2]} + 64) return -1;
                             }
                             return x0 == a[2] ? -1 : x0;
                         },
                         true);
    EXPECT_EQ(failures, 0);
}

// ---- The model helpers --------------------------------------------------------

TEST(ImageModelSweepModel, TheBackEndHelpersHoldTheirTablesAndLimits) {
    int failures = 0;
    // Format 1 or 2, any other counts as 0; any non-zero bump.
    failures += SweepInt("MV1_D3D11_GetVertexStride", {1, 1},
                         [](const Args& a) { return MV1_D3D11_GetVertexStride(I(a[0]), I(a[1])); },
                         [](const Args& a) -> int64_t {
                             static constexpr int strides[3][2] = {{64, 88}, {84, 108}, {104, 128}};
                             return strides[a[1] == 1 || a[1] == 2 ? a[1] : 0][a[0] != 0];
                         });
    failures += SweepInt("ModelD3D11VertexFormat", {0, 1},
                         [](const Args& a) { return ModelD3D11VertexFormat(I(a[0]), I(a[1])); },
                         [](const Args& a) -> int64_t { return a[0] == 0 ? a[1] != 0 : a[0] == 1 ? 1 : a[0] == 2 ? 2 : 0; });
    failures += SweepInt("ModelD3D9LayoutKind", {0, 1},
                         [](const Args& a) { return ModelD3D9LayoutKind(I(a[0]), I(a[1])); },
                         [](const Args& a) -> int64_t { return a[0] == 0 ? a[1] != 0 : a[0] == 1 ? 1 : a[0] == 2 ? 2 : -1; });
    // 54 matrices a call, split between the bones of a skinned copy.
    failures += SweepInt("ModelPackDrawBatchLimit", {10, 1, 4},
                         [](const Args& a) { return ModelPackDrawBatchLimit(I(a[0]), I(a[1]), I(a[2])); },
                         [](const Args& a) -> int64_t {
                             int64_t fit = 54;
                             if ((a[1] == 1 || a[1] == 2) && a[2] > 0) fit = 54 / a[2];
                             return a[0] < fit ? std::max<int64_t>(a[0], 0) : fit;
                         });
    failures += SweepInt("ModelD3D9TextureSlot", {3}, [](const Args& a) { return ModelD3D9TextureSlot(I(a[0])); },
                         [](const Args& a) -> int64_t { return a[0] <= 0 ? 0 : a[0] == 1 ? 2 : std::min<int64_t>(a[0], 8); });
    failures += SweepInt("ModelD3D9FixedFunctionFvf", {2},
                         [](const Args& a) { return int64_t{ModelD3D9FixedFunctionFvf(I(a[0]))}; },
                         [](const Args& a) -> int64_t {
                             static constexpr uint32_t parts[7] = {0x000A0200, 0x002A0300, 0x00AA0400, 0x02AA0500,
                                                                   0x0AAA0600, 0x2AAA0700, 0xAAAA0800};
                             return a[0] < 0 || a[0] > 6 ? 0 : parts[a[0]] | 0xD2u;
                         });
    // The layout's bone count follows the kind (others count as 0); the
    // slot is held to 0..8.
    failures += SweepInt("ModelD3D9GetLayout", {1, 0, 2},
                         [](const Args& a) -> int64_t {
                             const ModelD3D9Layout l = ModelD3D9GetLayout(I(a[0]), I(a[1]), I(a[2]));
                             const ModelD3D9Layout ref = ModelD3D9GetLayout(a[0] == 1 || a[0] == 2 ? I(a[0]) : 0,
                                                                            a[1] != 0, I(std::clamp<int64_t>(a[2], 0, 8)));
                             return std::memcmp(&l, &ref, sizeof l) == 0 ? l.boneCount : -2;
                         },
                         [](const Args& a) -> int64_t { return a[0] == 1 ? 4 : a[0] == 2 ? 8 : 0; });
    // Groups 2 and 7 to 11 of the store hold vertex shaders.
    failures += SweepInt("IsModelVertexShaderEntry", {ModelShaderGroupOf(2)},
                         [](const Args& a) -> int64_t { return IsModelVertexShaderEntry(I(a[0])); },
                         [](const Args& a) -> int64_t {
                             return (a[0] >= ModelShaderGroupOf(2) && a[0] < ModelShaderGroupOf(3)) ||
                                    (a[0] >= ModelShaderGroupOf(7) && a[0] < ModelShaderGroupOf(12));
                         });
    // The three built-in images; any other number none, with size 0.
    failures += SweepInt("GetModelBuiltInImage", {1},
                         [](const Args& a) -> int64_t {
                             int size = -5;
                             const uint8_t* image = GetModelBuiltInImage(I(a[0]), &size);
                             return (image != nullptr) == (size > 0) ? (image != nullptr ? 1 : 0) : -2;
                         },
                         [](const Args& a) -> int64_t { return a[0] >= 0 && a[0] <= 2; });
    failures += SweepReal({"ModelD3D9OutlineScreenWidth", {2, 1, 10}, false,
                           [](const Reals& a) { return Reals{ModelD3D9OutlineScreenWidth(a[0], a[1], a[2])}; },
                           [](const Reals& a) {
                               const double m = a[1] < 1e-7 ? 1.125 : a[1];
                               if (!(m > a[2])) return Reals{a[0]};
                               return Reals{a[0] * (a[2] < 1e-8 ? 1e7 : m / a[2])};
                           }});
    failures += SweepReal({"ModelOutlineWidth", {2, 1, 10}, true,
                           [](const Reals& a) { return Reals{ModelOutlineWidth(F(a[0]), F(a[1]), a[2])}; },
                           [](const Reals& a) {
                               const float width = F(a[0]), minimum = F(a[1]) < 1e-7f ? 1.125f : F(a[1]);
                               if (a[2] >= minimum) return Reals{width};
                               if (a[2] < 1e-8) return Reals{width * 10000000.0f};
                               return Reals{float(minimum / a[2]) * width};
                           }});
    failures += SweepReal({"ModelToonSpotFactor", {0.5, 0.2, 0.9}, true,
                           [](const Reals& a) { return Reals{ModelToonSpotFactor(F(a[0]), F(a[1]), F(a[2]))}; },
                           [](const Reals& a) {
                               const float r = F(a[0]), phi = F(a[1]), theta = F(a[2]);
                               if (phi > r) return Reals{0.0f};
                               if (r > theta) return Reals{1.0f};
                               float d = theta - phi;
                               if (d < 1e-7f && d > -1e-7f) d = 1e-7f;
                               return Reals{(r - phi) / d};
                           }});
    failures += SweepReal({"ColorToMaxBrightness", {0.2, 0.4, 0.8}, true,
                           [](const Reals& a) {
                               float r = -7, g = -7, b = -7;
                               ColorToMaxBrightness(F(a[0]), F(a[1]), F(a[2]), &r, &g, &b);
                               return Reals{r, g, b};
                           },
                           [](const Reals& a) {
                               const float r = F(a[0]), g = F(a[1]), b = F(a[2]);
                               const float hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
                               const float spread = hi - lo;
                               if (r + g + b < 1e-5f || spread < 1e-5f) return Reals{1, 1, 1};
                               const float s = spread / hi;
                               return Reals{1.0f - s * (hi - r) / spread, 1.0f - s * (hi - g) / spread,
                                            1.0f - s * (hi - b) / spread};
                           }});
    EXPECT_EQ(failures, 0);
}

// ---- The settings taken only before the library starts ------------------------------

class ImageModelSweepLive : public Graphics2Test::ScreenFixture {
protected:
    void StartLive() {
        Start(64, 48, 32);
        graph_ = CreateGraphOfSize(8, 8, 0);
        ASSERT_GE(graph_, 0);
        ASSERT_EQ(StartSoftImageSystem(), 0);
    }
    void TearDown() override {
        EndSoftImageSystem();
        ScreenFixture::TearDown();
    }
    int graph_ = -1;
};

TEST_F(ImageModelSweepLive, BackEndSettingsBeforeTheStartAndRefusedAfterIt) {
    int failures = 0;
    // What the settings leave, read back: hardware requested, Direct3D 11
    // forbidden, Direct3D 9Ex wanted.
    auto state = [] {
        return int64_t{IsHardwareRendering()} << 8 | int64_t{GraphicsSystem.direct3D11Forbidden} << 4 |
               (D3D9.NoEx == 0 ? 1 : 0);
    };
    auto reset = [] {
        SetUseHardwareRendering(0);
        AllowDirect3D11(1);
        D3D9.NoEx = 1;
    };
    auto row = [&](const std::string& name, int64_t normal, std::function<int(int)> call,
                   std::function<int64_t(int64_t)> model) {
        return SweepInt(name, {normal},
                        [&, call](const Args& a) -> int64_t {
                            reset();
                            const int r = call(I(a[0]));
                            return int64_t{r} << 16 | state();
                        },
                        [&, model](const Args& a) { return model(a[0]); });
    };
    // Software requested, Direct3D 11 allowed, 9Ex off to begin with.
    const int64_t start = 0;
    failures += row("SelectGraphicsBackend", 3, SelectGraphicsBackend, [&](int64_t t) -> int64_t {
        // Type 0 asks for software, then takes type 1's choice, which turns
        // hardware on again; 1 and 2 forbid Direct3D 11, 2 with Ex.
        switch (t) {
        case 0: case 1: return 1 << 8 | 1 << 4;
        case 2: return 1 << 8 | 1 << 4 | 1;
        case 3: return 1 << 8;
        default: return int64_t{-1} << 16 | start;
        }
    });
    failures += row("AllowDirect3D11", 1, AllowDirect3D11, [](int64_t f) -> int64_t { return f ? 0 : 1 << 4; });
    failures += row("SetUseHardwareRendering", 1, SetUseHardwareRendering,
                    [](int64_t f) -> int64_t { return f ? 1 << 8 : 0; });
    // Flag 0 requests software and then type 1, which turns hardware on.
    failures += row("SetGraphicsBackendFlag", 1, SetGraphicsBackendFlag,
                    [](int64_t f) -> int64_t { return f ? 1 << 8 : 1 << 8 | 1 << 4; });
    reset();
    // Once the library has started, each is refused and changes nothing.
    StartLive();
    LibraryStarted = 1;
    const int64_t live = state();
    auto refused = [&](const std::string& name, std::function<int(int)> call) {
        return SweepInt(name + "_started", {1}, [&, call](const Args& a) { return int64_t{call(I(a[0]))} << 16 | state(); },
                        [&](const Args&) { return int64_t{-1} << 16 | live; });
    };
    failures += refused("SelectGraphicsBackend", SelectGraphicsBackend);
    failures += refused("AllowDirect3D11", AllowDirect3D11);
    failures += refused("SetUseHardwareRendering", SetUseHardwareRendering);
    failures += refused("SetGraphicsBackendFlag", SetGraphicsBackendFlag);
    LibraryStarted = 0;
    EXPECT_EQ(failures, 0);
}

// ---- Handles: every end value is no live handle ------------------------------------------

TEST_F(ImageModelSweepLive, EveryEndValueIsNoLiveHandle) {
    StartLive();
    int failures = 0;
    const int lights = GetLightTableView().liveCount;
    const int vertexShader = GraphicsDrawState.userVertexShader, pixelShader = GraphicsDrawState.userPixelShader;
    // Each row gives the refusal value and leaves the light table as it was.
    auto refusal = [&](const std::string& name, Args normal, std::function<int64_t(const Args&)> call, int64_t refused) {
        return SweepInt(name, normal,
                        [&, call](const Args& a) -> int64_t {
                            const int64_t r = call(a);
                            return GetLightTableView().liveCount == lights ? r : -99;
                        },
                        [refused](const Args&) { return refused; });
    };
    auto isNull = [](const void* p) -> int64_t { return p == nullptr ? 0 : 1; };
    failures += refusal("GetLightDeviceIndex", {5}, [](const Args& a) { return GetLightDeviceIndex(I(a[0])); }, -1);
    failures += refusal("ReleaseLight", {5}, [](const Args& a) { return ReleaseLight(I(a[0])); }, -1);
    failures += refusal("GetShaderEntry", {5, 0}, [&](const Args& a) { return isNull(GetShaderEntry(I(a[0]), I(a[1]))); }, 0);
    failures += refusal("GetShadowMapEntry", {5, 0},
                        [&](const Args& a) { return isNull(GetShadowMapEntry(I(a[0]), I(a[1]))); }, 0);
    failures += refusal("GetVertexBufferEntry", {5, 0},
                        [&](const Args& a) { return isNull(GetVertexBufferEntry(I(a[0]), I(a[1]))); }, 0);
    failures += refusal("GetIndexBufferEntry", {5, 0},
                        [&](const Args& a) { return isNull(GetIndexBufferEntry(I(a[0]), I(a[1]))); }, 0);
    const uint8_t data[64] = {};
    failures += refusal("WriteVertexBufferData", {0, 1, 5},
                        [&](const Args& a) { return WriteVertexBufferData(I(a[0]), data, I(a[1]), I(a[2])); }, -1);
    failures += refusal("WriteIndexBufferData", {0, 1, 5},
                        [&](const Args& a) { return WriteIndexBufferData(I(a[0]), data, I(a[1]), I(a[2])); }, -1);
    failures += refusal("DeleteSoftImage", {5}, [](const Args& a) { return DeleteSoftImage(I(a[0])); }, -1);
    failures += refusal("GetSoftImageBaseImage", {5}, [&](const Args& a) { return isNull(GetSoftImageBaseImage(I(a[0]))); }, 0);
    // The model handles exist only with a device: none is live here.
    failures += refusal("GetModelBaseEntry", {5}, [&](const Args& a) { return isNull(GetModelBaseEntry(I(a[0]))); }, 0);
    failures += refusal("GetModelEntry", {5}, [&](const Args& a) { return isNull(GetModelEntry(I(a[0]))); }, 0);
    failures += refusal("GetModelEntryNoWait", {5}, [&](const Args& a) { return isNull(GetModelEntryNoWait(I(a[0]))); }, 0);
    failures += refusal("GetModelMeshTranslucency", {5, 0},
                        [](const Args& a) { return GetModelMeshTranslucency(I(a[0]), I(a[1])); }, -1);
    failures += refusal("DetachModelAnimation", {5, 0}, [](const Args& a) { return DetachModelAnimation(I(a[0]), I(a[1])); }, -1);
    failures += refusal("ReleaseModelDerivedBlock", {5, -1, 0, 0, -1},
                        [](const Args& a) { return ReleaseModelDerivedBlock(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4])); }, -1);
    failures += refusal("ReleaseModelChainedBlock", {5, -1, -1},
                        [](const Args& a) { return ReleaseModelChainedBlock(I(a[0]), I(a[1]), I(a[2])); }, -1);
    static int released = 0;
    const ModelDeviceBufferRelease release = [](void*) { ++released; };
    failures += refusal("ReleaseModelBaseVertexBuffersWith", {5},
                        [&](const Args& a) { return ReleaseModelBaseVertexBuffersWith(I(a[0]), release) - 10 * released; }, -1);
    failures += refusal("ReleaseModelVertexBuffersWith", {5},
                        [&](const Args& a) { return ReleaseModelVertexBuffersWith(I(a[0]), release) - 10 * released; }, -1);
    failures += refusal("MV1_D3D11_UpdateShapes", {5}, [](const Args& a) { return MV1_D3D11_UpdateShapes(I(a[0])); }, -1);
    failures += refusal("MV1_D3D11_CreateShapeBuffers", {5, 0},
                        [](const Args& a) { return MV1_D3D11_CreateShapeBuffers(I(a[0]), I(a[1])); }, -1);
    failures += refusal("MV1_D3D11_SetupVertexBuffers", {5, 1, 0},
                        [](const Args& a) { return MV1_D3D11_SetupVertexBuffers(I(a[0]), I(a[1]), I(a[2])); }, -1);
    failures += refusal("MV1_D3D9_UpdateShapes", {5}, [](const Args& a) { return MV1_D3D9_UpdateShapes(I(a[0])); }, -1);
    failures += refusal("MV1_D3D9_CreateShapeBuffers", {5, 0},
                        [](const Args& a) { return MV1_D3D9_CreateShapeBuffers(I(a[0]), I(a[1])); }, -1);
    // Without a device there are no buffers to set up: nothing to do.
    failures += refusal("MV1_D3D9_SetupVertexBuffers", {5, 1, 0},
                        [](const Args& a) { return MV1_D3D9_SetupVertexBuffers(I(a[0]), I(a[1]), I(a[2])); }, 0);
    failures += refusal("MV1_D3D11_GetGraphTextureView", {5},
                        [&](const Args& a) { return isNull(MV1_D3D11_GetGraphTextureView(I(a[0]))); }, 0);
    // A handle of 0 or less selects no shader; any other is no live shader,
    // refused with the selection kept.
    auto select = [&](const std::string& name, int (*call)(int), int32_t* selection, int32_t kept) {
        return SweepInt(name, {5},
                        [&, call, selection, kept](const Args& a) -> int64_t {
                            *selection = kept;
                            const int r = call(I(a[0]));
                            return int64_t{r} << 32 | uint32_t(*selection);
                        },
                        [kept](const Args& a) -> int64_t {
                            return a[0] <= 0 ? 0 : (int64_t{-1} << 32 | uint32_t(kept));
                        });
    };
    failures += select("SelectUserVertexShader", SelectUserVertexShader, &GraphicsDrawState.userVertexShader, 7);
    failures += select("SelectUserPixelShader", SelectUserPixelShader, &GraphicsDrawState.userPixelShader, 7);
    GraphicsDrawState.userVertexShader = vertexShader, GraphicsDrawState.userPixelShader = pixelShader;
    // Stages 0 to 15; -1 empties the stage, a live graph is taken, anything
    // else is refused and the stage kept.
    failures += SweepInt("SetShaderTextureStage", {3, graph_},
                         [&](const Args& a) -> int64_t {
                             for (int32_t& stage : GraphicsDrawState.textureStages) stage = 9;
                             const int r = SetShaderTextureStage(I(a[0]), I(a[1]));
                             int64_t changed = 0;
                             for (int i = 0; i < 16; ++i)
                                 if (GraphicsDrawState.textureStages[i] != 9) changed = changed * 64 + i + 1, changed = changed << 32 | uint32_t(GraphicsDrawState.textureStages[i]);
                             return int64_t{r} * 1000003 + changed;
                         },
                         [&](const Args& a) -> int64_t {
                             if (a[0] < 0 || a[0] > 15) return -1000003;
                             if (a[1] == -1) return (a[0] + 1) << 32;
                             if (a[1] == graph_) return (a[0] + 1) << 32 | uint32_t(graph_);
                             return -1000003;
                         });
    for (int32_t& stage : GraphicsDrawState.textureStages) stage = 0;
    // The mask size of no live mask: refused, the outputs untouched.
    failures += SweepInt("GetMaskSize", {5},
                         [](const Args& a) -> int64_t {
                             int w = -5, h = -6;
                             const int r = GetMaskSize(&w, &h, I(a[0]));
                             return w == -5 && h == -6 ? r : -99;
                         },
                         [](const Args&) { return -1; });
    EXPECT_EQ(failures, 0);
}

// ---- Draw state, masks, camera and the software renderer's settings ----------------------

TEST_F(ImageModelSweepLive, StateSettersTakeHoldOrRefuseEveryValue) {
    StartLive();
    int failures = 0;
    // Slots 1 to 7 are emptied; any other number names no slot and changes
    // nothing.
    failures += SweepInt("ClearRenderTargetSlot", {3},
                         [](const Args& a) -> int64_t {
                             for (int32_t& t : GraphicsDrawState.renderTargets) t = 5;
                             ClearRenderTargetSlot(I(a[0]));
                             int64_t cleared = 0;
                             for (int i = 0; i < 8; ++i)
                                 if (GraphicsDrawState.renderTargets[i] != 5) cleared = cleared * 16 + i + 1;
                             return cleared;
                         },
                         [](const Args& a) -> int64_t { return a[0] >= 1 && a[0] <= 7 ? a[0] + 1 : 0; });
    for (int32_t& t : GraphicsDrawState.renderTargets) t = -1;
    GraphicsDrawState.renderTargets[0] = GetDrawTargetScreen();
    // The software renderer has no extra render targets: every slot is
    // refused and the draw target stays.
    const int target = GetDrawTargetScreen();
    failures += SweepInt("SetRenderTargetSlot", {0, graph_, 0, 0},
                         [&](const Args& a) -> int64_t {
                             const int r = SetRenderTargetSlot(I(a[0]), I(a[1]), I(a[2]), I(a[3]));
                             return GetDrawTargetScreen() == target ? r : -99;
                         },
                         [](const Args&) { return -1; });
    // Nothing pending reaches a device here.
    failures += SweepInt("ApplyPending3DState", {0}, [](const Args& a) { return ApplyPending3DState(I(a[0])); },
                         [](const Args&) { return 0; });
    // The software renderer's settings: the blend parameter and the blend
    // image's border and range held to 0..255, the rest stored as given.
    failures += SweepInt("SetMemImgBlendMode", {2, 128},
                         [](const Args& a) -> int64_t {
                             const int r = SetMemImgBlendMode(I(a[0]), I(a[1]));
                             return (int64_t{r} * 1000 + MemImgBlendParam) << 32 | uint32_t(MemImgBlendMode);
                         },
                         [](const Args& a) { return std::clamp<int64_t>(a[1], 0, 255) << 32 | uint32_t(a[0]); });
    SetMemImgBlendMode(0, 0);
    failures += SweepInt("SetMemImgDrawBright", {0xFFFFFF},
                         [](const Args& a) -> int64_t {
                             const int r = SetMemImgDrawBright(U32(a[0]));
                             return int64_t{r} << 32 | MemImgDrawBright;
                         },
                         [](const Args& a) { return int64_t{U32(a[0])}; });
    SetMemImgDrawBright(0xFFFFFF);
    const int screenType = MemImgScreenColorType;
    failures += SweepInt("SetSoftScreenColorType", {1},
                         [](const Args& a) -> int64_t { return int64_t{SetSoftScreenColorType(I(a[0]))} << 32 | uint32_t(MemImgScreenColorType); },
                         [](const Args& a) { return int64_t{U32(a[0])}; });
    SetSoftScreenColorType(screenType);
    failures += SweepInt("SetMemImgBlendImageParams", {128, 64},
                         [](const Args& a) -> int64_t {
                             SetMemImgBlendImageParams(I(a[0]), I(a[1]));
                             uint64_t sum = 0;
                             for (int i = 0; i < 256; ++i) sum = sum * 31 + BlendImageTable[i];
                             return int64_t(sum & 0x7FFFFFFFFFFFFFFF);
                         },
                         [](const Args& a) -> int64_t {
                             const int64_t border = std::clamp<int64_t>(a[0], 0, 255), r = std::clamp<int64_t>(a[1], 0, 255) + 1;
                             const int64_t offset = 256 - ((65536 / r) + 256) * border / 256;
                             uint64_t sum = 0;
                             for (int64_t i = 0; i < 256; ++i) {
                                 int64_t entry = 256 * i / r + offset;
                                 if (entry > 255) entry = 255;
                                 if (offset <= 0 && entry < 0) entry = 0;
                                 sum = sum * 31 + uint8_t(entry);
                             }
                             return int64_t(sum & 0x7FFFFFFFFFFFFFFF);
                         });
    SetMemImgBlendImageParams(0, 0);
    // The software screen's colour: each channel's low eight bits in the
    // 32-bit screen's fields, its unused byte set, and back.
    failures += SweepInt("MakeScreenColorValue", {10, 20, 30},
                         [](const Args& a) { return int64_t{MakeScreenColorValue(I(a[0]), I(a[1]), I(a[2]))}; },
                         [](const Args& a) {
                             return int64_t{0xFF000000u | (U32(a[0]) & 255) << 16 | (U32(a[1]) & 255) << 8 | (U32(a[2]) & 255)};
                         });
    failures += SweepInt("SplitScreenColorValue", {0x123456},
                         [](const Args& a) -> int64_t {
                             int r = -1, g = -1, b = -1;
                             const int result = SplitScreenColorValue(U32(a[0]), &r, &g, &b);
                             return int64_t{result} << 32 | r << 16 | g << 8 | b;
                         },
                         [](const Args& a) { return int64_t{U32(a[0]) & 0xFFFFFF}; });
    EXPECT_EQ(failures, 0);
}

// Before the start with hardware requested, the colour is the device's
// 32-bit value with the alpha byte set: no channel spills into another.
TEST_F(ImageModelSweepLive, TheDeviceScreenColourKeepsEachChannelToItsByte) {
    SetUseHardwareRendering(1);
    ASSERT_EQ(IsHardwareRendering(), 1);
    int failures = 0;
    failures += SweepInt("MakeScreenColorValue_device", {10, 20, 30},
                         [](const Args& a) { return int64_t{MakeScreenColorValue(I(a[0]), I(a[1]), I(a[2]))}; },
                         [](const Args& a) {
                             return int64_t{0xFF000000u | (U32(a[0]) & 255) << 16 | (U32(a[1]) & 255) << 8 | (U32(a[2]) & 255)};
                         });
    failures += SweepInt("SplitScreenColorValue_device", {0x12345678},
                         [](const Args& a) -> int64_t {
                             int r = -1, g = -1, b = -1;
                             SplitScreenColorValue(U32(a[0]), &r, &g, &b);
                             return r << 16 | g << 8 | b;
                         },
                         [](const Args& a) { return int64_t{U32(a[0]) & 0xFFFFFF}; });
    SetUseHardwareRendering(0);
    EXPECT_EQ(failures, 0);
}

TEST_F(ImageModelSweepLive, TheMaskLayerFillsEnablesAndComposesAtEveryValue) {
    StartLive();
    int failures = 0;
    // Without a layer there is nothing to fill or switch on.
    failures += SweepInt("FillMaskLayer_none", {1}, [](const Args& a) { return FillMaskLayer(I(a[0])); },
                         [](const Args&) { return -1; });
    ASSERT_EQ(CreateMaskLayer(), 0);
    // Any non-zero flag fills with 0xFF.
    failures += SweepInt("FillMaskLayer", {1},
                         [](const Args& a) -> int64_t {
                             std::memset(MaskScreen.buffer, 0x5A, size_t(MaskScreen.pitch) * MaskScreen.height);
                             const int r = FillMaskLayer(I(a[0]));
                             const uint8_t first = MaskScreen.buffer[0];
                             for (int i = 0; i < MaskScreen.pitch * MaskScreen.height; ++i)
                                 if (MaskScreen.buffer[i] != first) return -99;
                             return int64_t{r} << 8 | first;
                         },
                         [](const Args& a) -> int64_t { return a[0] != 0 ? 0xFF : 0; });
    failures += SweepInt("SetMaskScreenEnabled", {1},
                         [](const Args& a) -> int64_t {
                             const int r = SetMaskScreenEnabled(I(a[0]));
                             return (int64_t{r} * 2 + MaskScreen.inEffect) << 32 | uint32_t(IsMaskScreenEnabled());
                         },
                         [](const Args& a) -> int64_t { return int64_t{a[0] != 0} << 32 | U32(a[0]); });
    ASSERT_EQ(SetMaskScreenEnabled(1), 0);
    ASSERT_EQ(FillMaskLayer(0), 0);
    // A masked draw begun and ended with nothing drawn between leaves the
    // screen as it was, whatever rectangle it names.
    MEMIMG& screen = SoftwareScreens.main;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const Platform::RECT one{x, y, x + 1, y + 1};
            ClearSoftImage(&screen, &one, uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | 0x40);
        }
    auto pixels = [&] {
        std::vector<uint8_t> p;
        for (int y = 0; y < 48; ++y) p.insert(p.end(), screen.Pixels + y * screen.Base->Pitch, screen.Pixels + y * screen.Base->Pitch + 64 * 4);
        return p;
    };
    const std::vector<uint8_t> before = pixels();
    failures += SweepInt("BeginMaskedDraw", {4, 4, 40, 30},
                         [&](const Args& a) -> int64_t {
                             const int begun = BeginMaskedDraw(I(a[0]), I(a[1]), I(a[2]), I(a[3]));
                             const int ended = EndMaskedDraw(I(a[0]), I(a[1]), I(a[2]), I(a[3]));
                             return pixels() == before ? begun * 2 + ended : -99;
                         },
                         [](const Args&) { return 0; });
    // An end without a begin does nothing.
    failures += SweepInt("EndMaskedDraw", {4, 4, 40, 30},
                         [&](const Args& a) -> int64_t {
                             const int ended = EndMaskedDraw(I(a[0]), I(a[1]), I(a[2]), I(a[3]));
                             return pixels() == before && MaskScreen.nesting == 0 ? ended : -99;
                         },
                         [](const Args&) { return 0; });
    EXPECT_EQ(failures, 0);
}

// ---- The model dispatch, device buffers and shaders on the software renderer --------------

TEST_F(ImageModelSweepLive, WithoutADeviceTheModelAndShaderCallsDoNothingOrRefuse) {
    StartLive();
    int failures = 0;
    auto zero = [&](const std::string& name, Args normal, std::function<int64_t(const Args&)> call, int64_t want = 0) {
        return SweepInt(name, normal, call, [want](const Args&) { return want; });
    };
    // The software renderer has no model side: every dispatch does nothing.
    failures += zero("UpdateModelShapesOnBackEnd", {5}, [](const Args& a) { return UpdateModelShapesOnBackEnd(I(a[0])); });
    failures += zero("SetupModelBaseVertexBuffersOnBackEnd", {5, 1, 0},
                     [](const Args& a) { return SetupModelBaseVertexBuffersOnBackEnd(I(a[0]), I(a[1]), I(a[2])); });
    failures += zero("CreateModelShapeBuffersOnBackEnd", {5, 0},
                     [](const Args& a) { return CreateModelShapeBuffersOnBackEnd(I(a[0]), I(a[1])); });
    failures += zero("ReleaseModelBaseVertexBuffersOnBackEnd", {5},
                     [](const Args& a) { return ReleaseModelBaseVertexBuffersOnBackEnd(I(a[0])); });
    failures += zero("ReleaseModelVertexBuffersOnBackEnd", {5},
                     [](const Args& a) { return ReleaseModelVertexBuffersOnBackEnd(I(a[0])); });
    failures += zero("DrawModelMeshOnBackEnd", {0}, [](const Args& a) { return DrawModelMeshOnBackEnd(nullptr, I(a[0])); });
    // No model bases are registered without a device.
    failures += zero("BuildModelVertexBuffers", {1}, [](const Args& a) { return BuildModelVertexBuffers(I(a[0])); }, -1);
    // A side installed for types 0 to 2 answers that type's dispatch; any
    // other type is ignored.
    static ModelBackEndSide side{};
    side.UpdateModelShapesOnBackEnd = [](int) { return 77; };
    failures += SweepInt("SetModelBackEndSide", {0},
                         [](const Args& a) -> int64_t {
                             int64_t answers = 0;
                             SetModelBackEndSide(I(a[0]), &side);
                             for (int type = 0; type < 3; ++type) {
                                 const int kept = GraphicsApiType;
                                 GraphicsApiType = type;
                                 answers = answers * 100 + UpdateModelShapesOnBackEnd(1);
                                 GraphicsApiType = kept;
                             }
                             if (a[0] >= 0 && a[0] <= 2) SetModelBackEndSide(I(a[0]), nullptr);
                             return answers;
                         },
                         [](const Args& a) -> int64_t {
                             if (a[0] < 0 || a[0] > 2) return 0;
                             return 77 * (a[0] == 0 ? 10000 : a[0] == 1 ? 100 : 1);
                         });
    // The stepped and smooth ramps are made on first need; other numbers
    // name none.
    failures += SweepInt("GetModelRampTexture", {-1},
                         [](const Args& a) -> int64_t {
                             const int graph = GetModelRampTexture(I(a[0]));
                             return graph == -1 ? -1 : GetGraphEntry(graph) != nullptr ? 1 : -2;
                         },
                         [](const Args& a) -> int64_t { return a[0] == -1 || a[0] == -2 ? 1 : -1; });
    ModelSystem.steppedRamp = ModelSystem.smoothRamp = -1;
    // Shaders need a device: refused, no handle left behind.
    const uint8_t code[16] = {};
    const int graphs = GetGraphHandleCount();
    failures += zero("CreateShaderHandle", {1, 16, 0, 0},
                     [&](const Args& a) -> int64_t {
                         const int r = CreateShaderHandle(I(a[0]), code, I(a[1]), I(a[2]), I(a[3]), nullptr);
                         return GetGraphHandleCount() == graphs ? r : -99;
                     },
                     -1);
    failures += zero("CreatePixelShaderFromMemory", {16},
                     [&](const Args& a) { return CreatePixelShaderFromMemory(code, I(a[0])); }, -1);
    // More bones than the 54 the block holds are refused; without the
    // device's block nothing is written for the others.
    const Matrix3x4F bone{};
    const Matrix3x4F* bones[1] = {&bone};
    const int32_t indices[64] = {};
    failures += SweepInt("MV1_D3D11_SkinningMatricesSetup", {4},
                         [&](const Args& a) { return MV1_D3D11_SkinningMatricesSetup(bones, indices, I(a[0])); },
                         [](const Args& a) -> int64_t { return a[0] > 54 ? -1 : 0; });
    // The work buffer grows to the request and 16 KiB more, rounded up to
    // 16; a request past the int range is refused and leaves no buffer.
    static size_t asked = 0;
    SetModelD3D11AllocateForTest([](size_t size) {
        asked = size;
        return AllocTagged(16, "ImageModelSweep", __LINE__);
    });
    failures += SweepInt("MV1_D3D11_SetupCommonBuffers", {1000},
                         [](const Args& a) -> int64_t {
                             asked = 0;
                             const int r = MV1_D3D11_SetupCommonBuffers(I(a[0]));
                             const int64_t held = ModelWorkBuffer.size;
                             const bool none = ModelWorkBuffer.pointer == nullptr;
                             if (!none) FreeTagged(ModelWorkBuffer.pointer);
                             ModelWorkBuffer = {nullptr, 0};
                             if (int64_t(asked) != held) return -99;
                             return r == -1 ? (none && held == 0 ? -1 : -98) : held;
                         },
                         [](const Args& a) -> int64_t {
                             if (a[0] <= 0) return 0;
                             const int64_t rounded = (a[0] + 16399) / 16 * 16;
                             return rounded > INT32_MAX ? -1 : rounded;
                         });
    SetModelD3D11AllocateForTest(nullptr);
    // A block of the size asked for; a size no heap holds gives none.
    failures += SweepInt("L2D_Alloc", {100},
                         [](const Args& a) -> int64_t {
                             void* block = L2D_Alloc(size_t(a[0]));
                             const int64_t got = block != nullptr;
                             L2D_Free(block);
                             return L2DAllocSeam.lastSize == size_t(a[0]) ? got : -99;
                         },
                         [](const Args& a) -> int64_t { return a[0] >= 0 && a[0] <= (int64_t{1} << 30) ? 1 : 0; }, true,
                         [](const Args& a) { return a[0] > (int64_t{1} << 30) && a[0] != INT64_MAX; });
    // 2 GiB is a size a heap may hold; asked for while the heap fails, it
    // gives none and the size asked for is the one seen.
    {
        Live2DAllocSeam& seam = L2DAllocSeam;
        const Live2DAllocSeam kept = seam;
        seam.failAt = seam.count + 1;
        void* block = L2D_Alloc(size_t{INT32_MAX});
        if (block != nullptr || seam.lastSize != size_t{INT32_MAX}) ADD_FAILURE() << "L2D_Alloc(INT_MAX) while the heap fails";
        L2D_Free(block);
        seam.failAt = kept.failAt;
    }
    // A text that holds no shader archive is refused at every capacity the
    // text has, and no image is kept.
    failures += SweepInt("UnpackLive2DShaders", {32, 1},
                         [](const Args& a) -> int64_t {
                             char text[64] = "QUJDREVGR0hJSktMTU5PUA==";
                             int32_t decoded = I(a[1]);
                             const int r = UnpackLive2DShaders(&decoded, text, size_t(a[0]));
                             return Live2D.shaderImage == nullptr ? r : -99;
                         },
                         [](const Args&) { return -1; }, false,
                         [](const Args& a) { return static_cast<uint64_t>(a[0]) > 64; });
    EXPECT_EQ(failures, 0);
}

// The rebuild without a device re-opens the vertical-blank wait in window
// mode; mode 1 stores the size (a size of 0 or less keeps the default),
// depth and rate.
TEST_F(ImageModelSweepLive, TheRebuildStoresANewModeAndKeepsTheOld) {
    StartLive();
    const GraphicsSystemState kept = GraphicsSystem;
    EXPECT_EQ(SweepInt("RebuildGraphicsDevice", {1, 64, 48, 32, 60},
                       [&](const Args& a) -> int64_t {
                           GraphicsSystem.screenWidth = kept.screenWidth, GraphicsSystem.screenHeight = kept.screenHeight;
                           GraphicsSystem.mainScreenWidth = kept.mainScreenWidth;
                           GraphicsSystem.mainScreenHeight = kept.mainScreenHeight;
                           GraphicsSystem.colourDepth = kept.colourDepth, GraphicsSystem.refreshRate = kept.refreshRate;
                           const int r = RebuildGraphicsDevice(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]));
                           const GraphicsSystemState& g = GraphicsSystem;
                           const int64_t want[6] = {a[0] == 1 ? a[1] : kept.screenWidth,
                                                    a[0] == 1 ? a[2] : kept.screenHeight,
                                                    a[0] == 1 ? (a[1] > 0 ? a[1] : 640) : kept.mainScreenWidth,
                                                    a[0] == 1 ? (a[2] > 0 ? a[2] : 480) : kept.mainScreenHeight,
                                                    a[0] == 1 ? a[3] : kept.colourDepth,
                                                    a[0] == 1 ? a[4] : kept.refreshRate};
                           const int64_t got[6] = {g.screenWidth, g.screenHeight, g.mainScreenWidth, g.mainScreenHeight,
                                                   g.colourDepth, g.refreshRate};
                           return std::equal(want, want + 6, got) ? r : -99;
                       },
                       [](const Args&) { return 0; }),
              0);
    SetMainScreenSize(kept.screenWidth, kept.screenHeight);
    GraphicsSystem.colourDepth = kept.colourDepth, GraphicsSystem.refreshRate = kept.refreshRate;
}

// ---- Video frames ------------------------------------------------------------------

// An 8 x 4 frame; widths and heights past it say the frame is larger than it
// is, and the converter is entitled to read what it is told it has. A width
// or height of 0 or less is a frame without pixels: nothing is written.
constexpr int kFrameW = 8, kFrameH = 4, kRoomBytes = 256;
using Bytes = std::vector<uint8_t>;

uint8_t Clamp15(int64_t v) { return uint8_t(v < 0 ? 0 : v > 8355840 ? 255 : v >> 15); }
void PutXrgb(Bytes& image, int row, int column, int y, int u, int v) {
    if (row >= kFrameH || column >= kFrameW) return;
    uint8_t* out = &image[size_t(row) * kFrameW * 4 + size_t(column) * 4];
    const int64_t L = int64_t{y} * 32768;
    out[0] = Clamp15(L + 58064 * (u - 128));
    out[1] = Clamp15(L - 11272 * (u - 128) - 23396 * (v - 128));
    out[2] = Clamp15(L + 45940 * (v - 128));
    out[3] = 0xFF;
}

TEST(ImageModelSweepVideo, FramesConvertAndSplitForEverySizeTheyHold) {
    Bytes frame(kRoomBytes);
    for (int i = 0; i < kRoomBytes; ++i) frame[i] = uint8_t(i * 37 + 11);
    const auto beyond = [](const Args& a) { return a[0] > kFrameW || a[1] > kFrameH; };
    int failures = 0;
    // The converters into an XRGB8 image of the frame's size.
    struct Decoder {
        const char* name;
        int (*call)(const uint8_t*, int, int, BASEIMAGE*);
        std::function<void(const Bytes&, int, int, Bytes&)> model;
    };
    auto packed = [](int y0, int u, int y1, int v) {
        return [=](const Bytes& f, int w, int h, Bytes& image) {
            for (int row = 0; row < h; ++row)
                for (int k = 0; k < w / 2; ++k) {
                    const uint8_t* in = &f[size_t(2 * w) * row + 4 * k];
                    PutXrgb(image, row, 2 * k, in[y0], in[u], in[v]);
                    PutXrgb(image, row, 2 * k + 1, in[y1], in[u], in[v]);
                }
        };
    };
    auto blocks = [](bool planes) {
        return [=](const Bytes& f, int w, int h, Bytes& image) {
            for (int by = 0; by < h / 2; ++by)
                for (int bx = 0; bx < w / 2; ++bx) {
                    int u, v;
                    if (planes) {
                        const size_t at = size_t(w / 2) * by + bx, vPlane = size_t(w) * h, uPlane = vPlane + size_t(w / 2) * (h / 2);
                        u = f[uPlane + at], v = f[vPlane + at];
                    } else {
                        const size_t at = size_t(w) * h + size_t(w) * by + 2 * bx;
                        u = f[at], v = f[at + 1];
                    }
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx)
                            PutXrgb(image, 2 * by + dy, 2 * bx + dx, f[size_t(w) * (2 * by + dy) + 2 * bx + dx], u, v);
                }
        };
    };
    const Decoder decoders[] = {
        {"DecodeYuy2FrameToXrgb", DecodeYuy2FrameToXrgb, packed(0, 1, 2, 3)},
        {"DecodeUyvyFrameToXrgb", DecodeUyvyFrameToXrgb, packed(1, 0, 3, 2)},
        {"DecodeYvyuFrameToXrgb", DecodeYvyuFrameToXrgb, packed(0, 3, 2, 1)},
        {"DecodeNv12FrameToXrgb", DecodeNv12FrameToXrgb, blocks(false)},
        {"DecodeYv12FrameToXrgb", DecodeYv12FrameToXrgb, blocks(true)},
        {"DecodeNv11FrameToXrgb", DecodeNv11FrameToXrgb,
         [](const Bytes& f, int w, int h, Bytes& image) {
             for (int row = 0; row < h; ++row)
                 for (int k = 0; k < w / 4; ++k) {
                     const size_t uv = size_t(w) * h + size_t(w / 2) * row + 2 * k;
                     for (int i = 0; i < 4; ++i) PutXrgb(image, row, 4 * k + i, f[size_t(w) * row + 4 * k + i], f[uv], f[uv + 1]);
                 }
         }},
    };
    for (const Decoder& d : decoders) {
        failures += SweepInt(d.name, {kFrameW, kFrameH},
                             [&](const Args& a) -> int64_t {
                                 BASEIMAGE image{};
                                 EXPECT_EQ(CreateXRGB8BaseImage(kFrameW, kFrameH, &image), 0);
                                 std::memset(image.Pixels, 0xEE, size_t(image.Pitch) * kFrameH);
                                 const int r = d.call(frame.data(), I(a[0]), I(a[1]), &image);
                                 Bytes want(size_t(kFrameW) * kFrameH * 4, 0xEE);
                                 if (a[0] > 0 && a[1] > 0) d.model(frame, I(a[0]), I(a[1]), want);
                                 bool same = true;
                                 for (int y = 0; y < kFrameH; ++y)
                                     same = same && std::memcmp(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch,
                                                                &want[size_t(y) * kFrameW * 4], kFrameW * 4) == 0;
                                 FreeImageBuffer(&image);
                                 return same ? r : -99;
                             },
                             [](const Args&) { return 0; }, false, beyond);
    }
    // The splitters into a Y plane and a U, V plane of w bytes a row.
    struct Splitter {
        const char* name;
        int (*call)(const uint8_t*, int, int, uint8_t*, uint8_t*);
        std::function<void(const Bytes&, int, int, Bytes&, Bytes&)> model;
    };
    auto splitPacked = [](int y0, int u, int y1, int v) {
        return [=](const Bytes& f, int w, int h, Bytes& Y, Bytes& UV) {
            for (int row = 0; row < h; ++row)
                for (int k = 0; k < w / 2; ++k) {
                    const uint8_t* in = &f[size_t(2 * w) * row + 4 * k];
                    Y[size_t(w) * row + 2 * k] = in[y0], Y[size_t(w) * row + 2 * k + 1] = in[y1];
                    UV[size_t(w) * row + 2 * k] = in[u], UV[size_t(w) * row + 2 * k + 1] = in[v];
                }
        };
    };
    const Splitter splitters[] = {
        {"SplitYuy2FramePlanes", SplitYuy2FramePlanes, splitPacked(0, 1, 2, 3)},
        {"SplitUyvyFramePlanes", SplitUyvyFramePlanes, splitPacked(1, 0, 3, 2)},
        {"SplitYvyuFramePlanes", SplitYvyuFramePlanes, splitPacked(0, 3, 2, 1)},
        {"SplitNv11FramePlanes", SplitNv11FramePlanes,
         [](const Bytes& f, int w, int h, Bytes& Y, Bytes& UV) {
             std::copy(f.begin(), f.begin() + size_t(w) * h, Y.begin());
             std::copy(f.begin() + size_t(w) * h, f.begin() + size_t(w) * h + size_t(w / 2) * h, UV.begin());
         }},
        {"SplitNv12FramePlanes", SplitNv12FramePlanes,
         [](const Bytes& f, int w, int h, Bytes& Y, Bytes& UV) {
             std::copy(f.begin(), f.begin() + size_t(w) * (h / 2 * 2), Y.begin());
             std::copy(f.begin() + size_t(w) * h, f.begin() + size_t(w) * h + size_t(w) * (h / 2), UV.begin());
         }},
        {"SplitYv12FramePlanes", SplitYv12FramePlanes,
         [](const Bytes& f, int w, int h, Bytes& Y, Bytes& UV) {
             std::copy(f.begin(), f.begin() + size_t(w) * (h / 2 * 2), Y.begin());
             const size_t stride = size_t(w / 2), vPlane = size_t(w) * h, uPlane = vPlane + stride * (h / 2);
             for (int row = 0; row < h / 2; ++row)
                 for (size_t k = 0; k < stride; ++k) {
                     UV[size_t(w) * row + 2 * k] = f[uPlane + stride * row + k];
                     UV[size_t(w) * row + 2 * k + 1] = f[vPlane + stride * row + k];
                 }
         }},
    };
    for (const Splitter& sp : splitters) {
        failures += SweepInt(sp.name, {kFrameW, kFrameH},
                             [&](const Args& a) -> int64_t {
                                 Bytes Y(kRoomBytes, 0xEE), UV(kRoomBytes, 0xEE), wantY = Y, wantUV = UV;
                                 const int r = sp.call(frame.data(), I(a[0]), I(a[1]), Y.data(), UV.data());
                                 if (a[0] > 0 && a[1] > 0) sp.model(frame, I(a[0]), I(a[1]), wantY, wantUV);
                                 return Y == wantY && UV == wantUV ? r : -99;
                             },
                             [](const Args&) { return 0; }, false, beyond);
    }
    EXPECT_EQ(failures, 0);
}

// ---- The software renderer's own images and draws -----------------------------------------

// A 16 x 16 XRGB destination with a pattern, a 4 x 4 source of one colour;
// the clip is the whole destination, the blend plain.
class ImageModelSweepSoft : public ImageModelSweepLive {
protected:
    static constexpr int D = 16, S = 4;
    static constexpr uint32_t kColour = 0x00C08040;
    void SetUp() override {
        ImageModelSweepLive::SetUp();
        StartLive();
        ASSERT_EQ(CreateMemImgOfSize(&dest_, D, D, 1), 0);
        ASSERT_EQ(CreateMemImgOfSize(&source_, S, S, 1), 0);
        ClearSoftImage(&source_, nullptr, kColour);
        SetMemImgTransColor(&source_, 0x00010203);
        Paint();
        keptClip_ = MemImgClipRect;
        const Platform::RECT whole{0, 0, D, D};
        SetMemImgClipRect(&whole);
        SetMemImgBlendMode(0, 255);
        SetMemImgDrawBright(0xFFFFFF);
    }
    void TearDown() override {
        SetMemImgClipRect(&keptClip_);
        FreeSoftImage(&dest_);
        FreeSoftImage(&source_);
        ImageModelSweepLive::TearDown();
    }
    void Paint() {
        for (int y = 0; y < D; ++y)
            for (int x = 0; x < D; ++x) {
                const Platform::RECT one{x, y, x + 1, y + 1};
                ClearSoftImage(&dest_, &one, uint32_t(x * 16) << 8 | uint32_t(y * 16));
            }
    }
    std::vector<uint32_t> Pixels() const {
        std::vector<uint32_t> p(D * D);
        for (int y = 0; y < D; ++y) std::memcpy(&p[y * D], dest_.Pixels + y * dest_.Base->Pitch, D * 4);
        for (uint32_t& v : p) v &= 0xFFFFFF;
        return p;
    }
    // The pixels after the call: those of `filled` (clipped to the
    // destination) the colour, the rest as painted; -99 otherwise.
    int64_t Filled(const std::function<int64_t()>& call, Rect64 filled) {
        Paint();
        std::vector<uint32_t> want = Pixels();
        for (int64_t y = std::max<int64_t>(filled.top, 0); y < std::min<int64_t>(filled.bottom, D); ++y)
            for (int64_t x = std::max<int64_t>(filled.left, 0); x < std::min<int64_t>(filled.right, D); ++x)
                want[y * D + x] = kColour;
        const int64_t r = call();
        return Pixels() == want ? r : -99;
    }
    // The call changes no pixel outside `rect`; -99 otherwise.
    int64_t Within(const std::function<int64_t()>& call, Rect64 rect) {
        Paint();
        const std::vector<uint32_t> before = Pixels();
        const int64_t r = call();
        const std::vector<uint32_t> after = Pixels();
        for (int64_t y = 0; y < D; ++y)
            for (int64_t x = 0; x < D; ++x)
                if (before[y * D + x] != after[y * D + x] &&
                    !(x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom))
                    return -99;
        return r;
    }
    static Rect64 Box(std::initializer_list<int64_t> xs, std::initializer_list<int64_t> ys, int64_t reach) {
        return {std::min(xs) - reach, std::min(ys) - reach, std::max(xs) + reach + 1, std::max(ys) + reach + 1};
    }
    MEMIMG dest_{}, source_{};
    Platform::RECT keptClip_{};
};

// A shape whose radius passes 4096 and that meets the destination walks
// the whole radius: a test of speed, not of the range.
bool LongShape(int64_t x, int64_t y, int64_t rx, int64_t ry, int64_t size) {
    if (std::max(std::abs(rx), std::abs(ry)) <= 4096) return false;
    return x - std::abs(rx) - 2 < size && x + std::abs(rx) + 2 >= 0 && y - std::abs(ry) - 2 < size && y + std::abs(ry) + 2 >= 0;
}

TEST_F(ImageModelSweepSoft, TheImagesAreMadeClearedAndCopiedAtEveryValue) {
    int failures = 0;
    // Refused for a type without a fixed layout, a negative size or a row
    // past the int range; otherwise made with the pitch given (or rows of
    // 16 bytes' multiples). Sizes whose pixels take more than 16 MiB test
    // the heap, not the range.
    auto bytesPer = [](int64_t type, bool palette, bool alpha) -> int64_t {
        if (palette) return 1;
        return type == 0 ? (alpha ? 4 : 2) : type == 1 ? 4 : type == 2 ? 1 : 2;
    };
    struct Plan {
        int64_t result, pitch, area, run;
    };
    auto plan = [&](int64_t w, int64_t h, int64_t pitch, int64_t type, int64_t palette, int64_t alpha,
                    int64_t planes) -> Plan {
        if (type < 0 || type > 3 || w < 0 || h < 0) return {-1, 0, 0, 0};
        bool pal = palette != 0, alp = alpha != 0;
        if (type >= 2) pal = alp = false;
        if (pal) alp = false;
        const int64_t row = w * bytesPer(type, pal, alp);
        const int64_t p = pitch >= 0 ? pitch : (row + 15) / 16 * 16;
        if (p > INT32_MAX) return {-1, 0, 0, 0};
        const int64_t area = p * h * (alp && planes ? 2 : 1);
        const int64_t run = type != 2 && planes ? (w + 5) * h : 0;
        return {0, p, area, run};
    };
    constexpr int64_t kLargest = int64_t{1} << 24;
    failures += SweepInt("SetUpSoftImage", {8, 8, -1, 0, 1, 0, 0, 1},
                         [](const Args& a) -> int64_t {
                             MEMIMG image{};
                             const int r = SetUpSoftImage(&image, I(a[0]), I(a[1]), I(a[2]), U32(a[3]), I(a[4]), I(a[5]),
                                                          I(a[6]), I(a[7]), nullptr);
                             const int64_t pitch = r == 0 ? image.Base->Pitch : 0;
                             const bool sized = r != 0 || (image.Width == a[0] && image.Height == a[1]);
                             FreeSoftImage(&image);
                             return sized ? (r == 0 ? pitch : r) : -99;
                         },
                         [&](const Args& a) {
                             const Plan p = plan(a[0], a[1], a[2], a[4], a[5], a[6], a[7]);
                             return p.result == 0 ? p.pitch : -1;
                         },
                         false,
                         [&](const Args& a) {
                             const Plan p = plan(a[0], a[1], a[2], a[4], a[5], a[6], a[7]);
                             return p.result == 0 && (p.area > kLargest || p.run > kLargest);
                         });
    failures += SweepInt("CreateMemImgOfSize", {8, 8, 1},
                         [](const Args& a) -> int64_t {
                             MEMIMG image{};
                             const int r = CreateMemImgOfSize(&image, I(a[0]), I(a[1]), I(a[2]));
                             const int64_t pitch = r == 0 ? image.Base->Pitch : 0;
                             FreeSoftImage(&image);
                             return r == 0 ? pitch : r;
                         },
                         [&](const Args& a) {
                             const Plan p = plan(a[0], a[1], -1, a[2] == -1 ? MemImgScreenColorType : a[2], 0, 0, 0);
                             return p.result == 0 ? p.pitch : -1;
                         },
                         false,
                         [&](const Args& a) {
                             const Plan p = plan(a[0], a[1], -1, a[2] == -1 ? MemImgScreenColorType : a[2], 0, 0, 0);
                             return p.result == 0 && p.area > kLargest;
                         });
    // Types 0 to 3 have a format; the flags count as set when non-zero.
    failures += SweepInt("GetMemImgColorFormat", {1, 0, 0},
                         [](const Args& a) -> int64_t {
                             const ColorFormatRecord* f = GetMemImgColorFormat(I(a[0]), I(a[1]), I(a[2]));
                             if (f == nullptr) return -1;
                             return f == GetMemImgColorFormat(I(a[0]), a[1] != 0, a[2] != 0) ? f->ColorBits : -99;
                         },
                         [](const Args& a) -> int64_t {
                             switch (a[0]) {
                             case 0: return a[2] ? 8 : a[1] ? 32 : 16;
                             case 1: return a[2] ? 8 : 32;
                             case 2: return 8;
                             case 3: return 16;
                             default: return -1;
                             }
                         });
    // The rectangle clipped to the image, filled with the value.
    failures += SweepInt("ClearSoftImage", {2, 3, 9, 7},
                         [&](const Args& a) {
                             const Platform::RECT r{I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                             return Filled([&] { ClearSoftImage(&dest_, &r, kColour); return int64_t{0}; },
                                           {a[0], a[1], a[2], a[3]});
                         },
                         [](const Args&) { return 0; });
    // A source rectangle without width or height is refused; one in the
    // source is copied to a place in the destination. For the conversion,
    // which takes no sizes, rectangles and places outside the images say
    // they are larger than they are: those are skipped.
    auto leaves = [](const Args& a) {
        return !(a[2] <= a[0] || a[3] <= a[1]) &&
               (a[0] < 0 || a[1] < 0 || a[2] > S || a[3] > S || a[4] < 0 || a[5] < 0 || a[4] + a[2] - a[0] > D ||
                a[5] + a[3] - a[1] > D);
    };
    auto fits = leaves;
    // The copy between software images knows both sizes: a rectangle that
    // leaves either image is refused too, with nothing written.
    failures += SweepInt("CopyMemImgRect", {0, 0, 4, 4, 5, 6},
                         [&](const Args& a) {
                             const Platform::RECT r{I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                             const bool refused = a[2] <= a[0] || a[3] <= a[1] || leaves(a);
                             return Filled([&] { return int64_t{CopyMemImgRect(&dest_, &source_, &r, I(a[4]), I(a[5]))}; },
                                           refused ? kNothing : SizedRect(a[4], a[5], a[2] - a[0], a[3] - a[1]));
                         },
                         [leaves](const Args& a) -> int64_t { return a[2] <= a[0] || a[3] <= a[1] || leaves(a) ? -1 : 0; });
    ColorFormatRecord xrgb;
    InitColorFormatXRGB8(&xrgb);
    failures += SweepInt("ConvertPixelsBetweenFormats", {0, 0, 4, 4, 5, 6},
                         [&](const Args& a) {
                             const Platform::RECT r{I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                             const bool empty = a[2] <= a[0] || a[3] <= a[1];
                             return Filled(
                                 [&] {
                                     return int64_t{ConvertPixelsBetweenFormats(
                                         dest_.Pixels, dest_.Base->Pitch, &xrgb, source_.Pixels, source_.Base->Pitch, &xrgb,
                                         nullptr, 0, nullptr, I(a[4]), I(a[5]), &r, 0, 0, 0, 0, 0, 0, 0, 0)};
                                 },
                                 empty ? kNothing : SizedRect(a[4], a[5], a[2] - a[0], a[3] - a[1]));
                         },
                         [](const Args& a) -> int64_t { return a[2] <= a[0] || a[3] <= a[1] ? -1 : 0; }, false, fits);
    // From a base image of the source's colour: (srcX, srcY, width, height,
    // dstX, dstY); an area past the int range is in no image, and one that
    // leaves either image is refused.
    BASEIMAGE image{};
    ASSERT_EQ(CreateXRGB8BaseImage(S, S, &image), 0);
    FillImageSolid(&image, 0xC0, 0x80, 0x40, 255);
    auto refusedArea = [](const Args& a) {
        return !InIntRange(a[0] + a[2]) || !InIntRange(a[1] + a[3]) || a[2] <= 0 || a[3] <= 0 || a[0] < 0 ||
               a[1] < 0 || a[0] + a[2] > S || a[1] + a[3] > S || a[4] < 0 || a[5] < 0 || a[4] + a[2] > D ||
               a[5] + a[3] > D;
    };
    failures += SweepInt("CopyImageToSoftImage", {0, 0, 4, 4, 5, 6},
                         [&](const Args& a) {
                             return Filled(
                                 [&] {
                                     return int64_t{CopyImageToSoftImage(&image, nullptr, &dest_, I(a[0]), I(a[1]), I(a[2]),
                                                                         I(a[3]), I(a[4]), I(a[5]), 0)};
                                 },
                                 refusedArea(a) ? kNothing : SizedRect(a[4], a[5], a[2], a[3]));
                         },
                         [refusedArea](const Args& a) -> int64_t { return refusedArea(a) ? -1 : 0; });
    FreeImageBuffer(&image);
    EXPECT_EQ(failures, 0);
}

TEST_F(ImageModelSweepSoft, TheDrawsTouchOnlyWhatTheirShapeCovers) {
    int failures = 0;
    auto zero = [](const Args&) { return int64_t{0}; };
    // The whole source at (x, y), clipped.
    failures += SweepInt("MemImg_DrawBasic", {5, 6, 0},
                         [&](const Args& a) {
                             return Filled([&] { MemImg_DrawBasic(&dest_, &source_, I(a[0]), I(a[1]), I(a[2]), nullptr); return int64_t{0}; },
                                           SizedRect(a[0], a[1], S, S));
                         },
                         zero);
    // A source of one colour fills the ordered rectangle, mirrored or not.
    failures += SweepInt("MemImg_DrawExtend", {2, 3, 12, 9, 0},
                         [&](const Args& a) {
                             const Platform::RECT r{I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                             return Filled([&] { MemImg_DrawExtend(&dest_, &source_, &r, I(a[4]), nullptr); return int64_t{0}; },
                                           a[0] == a[2] || a[1] == a[3] ? kNothing : OrderedRect(a[0], a[1], a[2], a[3]));
                         },
                         zero);
    failures += SweepInt("MemImg_DrawFillBox", {2, 3, 12, 9},
                         [&](const Args& a) {
                             const Platform::RECT r{I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                             return Filled([&] { MemImg_DrawFillBox(&dest_, &r, kColour); return int64_t{0}; },
                                           OrderedRect(a[0], a[1], a[2], a[3]));
                         },
                         zero);
    failures += SweepInt("MemImg_DrawLine", {1, 2, 14, 11},
                         [&](const Args& a) {
                             return Within([&] { MemImg_DrawLine(&dest_, I(a[0]), I(a[1]), I(a[2]), I(a[3]), kColour); return int64_t{0}; },
                                           Box({a[0], a[2]}, {a[1], a[3]}, 1));
                         },
                         zero);
    // The records in order, a count of 0 or less none; a count past the
    // four records says there are more than there are.
    const MemImgLineRecord lines[4] = {{1, 1, 14, 1, kColour, 255}, {14, 1, 14, 14, kColour, 255},
                                       {14, 14, 1, 14, kColour, 255}, {1, 14, 1, 1, kColour, 255}};
    failures += SweepInt("MemImg_DrawLineSet", {4},
                         [&](const Args& a) {
                             return Within([&] { MemImg_DrawLineSet(&dest_, lines, I(a[0])); return int64_t{0}; },
                                           a[0] <= 0 ? kNothing : Rect64{1, 1, 15, 15});
                         },
                         zero, false, [](const Args& a) { return a[0] > 4; });
    failures += SweepInt("MemImg_DrawCircle", {8, 8, 5, 1, 0, 0},
                         [&](const Args& a) {
                             return Within(
                                 [&] {
                                     MemImg_DrawCircle(&dest_, I(a[0]), I(a[1]), I(a[2]), kColour, I(a[3]), I(a[4]), I(a[5]));
                                     return int64_t{0};
                                 },
                                 Box({a[0]}, {a[1]}, std::abs(a[2]) + 2));
                         },
                         zero, false, [](const Args& a) { return LongShape(a[0], a[1], a[2], a[2], D); });
    failures += SweepInt("MemImg_DrawOval", {8, 8, 6, 4, 1, 0, 0},
                         [&](const Args& a) {
                             return Within(
                                 [&] {
                                     MemImg_DrawOval(&dest_, I(a[0]), I(a[1]), I(a[2]), I(a[3]), kColour, I(a[4]), I(a[5]),
                                                     I(a[6]));
                                     return int64_t{0};
                                 },
                                 // Left-hand columns x - offset, right-hand ones x + offset
                                 // - reduction, for offsets 0 to the radius; rows alike.
                                 Rect64{std::min(a[0] - std::abs(a[2]), a[0] - a[5]) - 1,
                                        std::min(a[1] - std::abs(a[3]), a[1] - a[6]) - 1,
                                        std::max(a[0] + std::abs(a[2]) - a[5], a[0]) + 2,
                                        std::max(a[1] + std::abs(a[3]) - a[6], a[1]) + 2});
                         },
                         zero, false, [](const Args& a) { return LongShape(a[0], a[1], a[2], a[3], D); });
    // Filled (no source) and textured triangles inside their corners' box.
    failures += SweepInt("MemImg_DrawTriangle", {1, 1, 14, 3, 6, 13},
                         [&](const Args& a) {
                             const MemImgTriangleVertex v[3] = {{I(a[0]), I(a[1]), 0, 0},
                                                                {I(a[2]), I(a[3]), 4 << 16, 0},
                                                                {I(a[4]), I(a[5]), 0, 4 << 16}};
                             const Rect64 box = Box({a[0], a[2], a[4]}, {a[1], a[3], a[5]}, 1);
                             return Within([&] { MemImg_DrawTriangle(&dest_, nullptr, v, 0, nullptr, kColour); return int64_t{0}; }, box) +
                                    Within([&] { MemImg_DrawTriangle(&dest_, &source_, v, 0, nullptr, 0); return int64_t{0}; }, box);
                         },
                         zero);
    failures += SweepInt("MemImg_DrawTransform", {1, 1, 14, 2, 2, 13, 13, 12},
                         [&](const Args& a) {
                             MemImgQuadCorners q;
                             for (int i = 0; i < 8; ++i) q.xy[i] = I(a[i]);
                             return Within([&] { return int64_t{MemImg_DrawTransform(&dest_, &source_, &q, 0, nullptr)}; },
                                           Box({a[0], a[2], a[4], a[6]}, {a[1], a[3], a[5], a[7]}, 1));
                         },
                         [](const Args&) { return 0; });
    // Turned about its centre: inside the circle that holds every corner.
    failures += SweepInt("MemImg_DrawRota", {8, 8, 0, 0},
                         [&](const Args& a) {
                             return Within([&] { return int64_t{MemImg_DrawRota(&dest_, &source_, I(a[0]), I(a[1]), 0.5f, 1.5f, 1.5f, 0, I(a[2]), I(a[3]), nullptr)}; },
                                           Box({a[0]}, {a[1]}, 6));
                         },
                         zero);
    failures += SweepReal({"MemImg_DrawRota_scale", {0.5, 1.5, 1.5}, true,
                           [&](const Reals& a) {
                               const double reach = std::max(std::fabs(F(a[1])), std::fabs(F(a[2]))) * S * 0.7072 + 4;
                               const int64_t r = std::isfinite(reach) && reach < 1e9 ? int64_t(reach) : int64_t{1} << 40;
                               return Reals{double(Within([&] { return int64_t{MemImg_DrawRota(&dest_, &source_, 8, 8, F(a[0]), F(a[1]), F(a[2]), 0, 0, 0, nullptr)}; },
                                                          Box({8}, {8}, r)))};
                           },
                           [](const Reals&) { return Reals{0}; }});
    EXPECT_EQ(failures, 0);
}

// ---- The kernels' pixels, read against their rules ------------------------------------------

// The destination as the rules leave it, worked out beside the kernel: the
// painted pixels whole (their fourth byte too), clip (0, 0, D, D).
struct KernelCanvas {
    static constexpr int D = 16;
    std::vector<uint32_t> px;
    void Put(int64_t x, int64_t y, uint32_t colour) {
        if (x >= 0 && x < D && y >= 0 && y < D) px[size_t(y * D + x)] = colour;
    }
};

// Toward zero and held in the int range, NaN 0: the kernels' conversion of a
// position worked out in double.
int64_t TruncHeld(double v) {
    if (std::isnan(v)) return 0;
    if (v <= double(INT32_MIN)) return INT32_MIN;
    if (v >= double(INT32_MAX)) return INT32_MAX;
    return int64_t(v);
}

// A line from (x1, y1) towards (x2, y2), the end left out: the clip of the
// line equation against the clip rectangle, then the stepping.
// The clip rectangle is the renderer's clipped to the image (by default the
// whole image); an empty one draws nothing.
void ModelLine(KernelCanvas& c, int64_t x1i, int64_t y1i, int64_t x2i, int64_t y2i, uint32_t colour,
               Rect64 clip = {0, 0, KernelCanvas::D, KernelCanvas::D}) {
    const int64_t L = clip.left, T = clip.top, R = clip.right, B = clip.bottom;
    if (R <= L || B <= T) return;
    if (!(std::min(y1i, y2i) < B && std::min(x1i, x2i) < R && std::max(y1i, y2i) >= T && std::max(x1i, x2i) >= L))
        return;
    const double ddx = double(x2i) - double(x1i), ddy = double(y2i) - double(y1i);
    const double sx = y1i == y2i ? 0.0 : ddx / ddy, sy = x1i == x2i ? 0.0 : ddy / ddx;
    const double x0 = double(x1i) - double(y1i) * sx, y0 = double(y1i) - double(x1i) * sy;
    int64_t x1 = x1i, y1 = y1i, x2 = x2i, y2 = y2i;
    if (x1 < L) x1 = L, y1 = TruncHeld(double(L) * sy + y0);
    else if (x1 >= R) x1 = R - 1, y1 = TruncHeld(double(R - 1) * sy + y0);
    if (x2 < L) x2 = L - 1, y2 = TruncHeld(double(L - 1) * sy + y0);
    else if (x2 >= R) x2 = R, y2 = TruncHeld(double(R) * sy + y0);
    if (y1 < T) y1 = T, x1 = TruncHeld(double(T) * sx + x0);
    else if (y1 >= B) y1 = B - 1, x1 = TruncHeld(double(B - 1) * sx + x0);
    if (y2 < T) y2 = T - 1, x2 = TruncHeld(double(T - 1) * sx + x0);
    else if (y2 >= B) y2 = B, x2 = TruncHeld(double(B) * sx + x0);
    x1 = std::clamp(x1, L, R - 1), y1 = std::clamp(y1, T, B - 1);
    x2 = x2 < L ? L - 1 : x2 >= R ? R : x2;
    y2 = y2 < T ? T - 1 : y2 >= B ? B : y2;
    int64_t dx = x2 - x1, dy = y2 - y1;
    if (dx == 0 && dy == 0) return;
    const int64_t xs = dx < 0 ? -1 : 1, ys = dy < 0 ? -1 : 1;
    dx = std::abs(dx), dy = std::abs(dy);
    int64_t x = x1, y = y1;
    if (dx >= dy) {
        for (int64_t i = 0, e = dx / 2; i < dx; ++i) {
            c.Put(x, y, colour);
            e += dy, x += xs;
            if (e >= dx) y += ys, e -= dx;
        }
    } else {
        for (int64_t i = 0, e = dy / 2; i < dy; ++i) {
            c.Put(x, y, colour);
            e += dx, y += ys;
            if (e >= dy) x += xs, e -= dy;
        }
    }
}

// The midpoint circle. A radius past 4096 about a centre in the image is
// known without its walk: its outline lies outside the image and its first
// rows' spans cross all of it.
bool ModelCircle(KernelCanvas& c, int64_t x, int64_t y, int64_t r, uint32_t colour, bool fill, int64_t fw, int64_t fh) {
    if (r < 0) return true;
    if (r > 4096) {
        if (x < 0 || x >= c.D || y < 0 || y >= c.D) return false;
        if (fill)
            for (int64_t row = 0; row < c.D; ++row)
                for (int64_t col = 0; col < c.D; ++col) c.Put(col, row, colour);
        return true;
    }
    std::vector<bool> rowDone(size_t(c.D), false);
    auto span = [&](int64_t row, int64_t a, int64_t b) {
        if (row < 0 || row >= c.D || b < 0 || a > c.D - 1 || rowDone[size_t(row)]) return;
        rowDone[size_t(row)] = true;
        for (int64_t col = std::max<int64_t>(a, 0); col <= std::min<int64_t>(b, c.D - 1); ++col) c.Put(col, row, colour);
    };
    auto point = [&](int64_t px, int64_t py) { c.Put(px, py, colour); };
    int64_t v = 3 - 2 * r, Y = r;
    if (fill) {
        if (fh == 0) span(y, x - r, x - fw + r);
        if (v >= 0) span(y - fh + r, x, x - fw), span(y - r, x, x - fw);
    } else {
        if (fh == 0) point(x - r, y), point(x - fw + r, y);
        if (fw == 0) point(x, y - fh + r), point(x, y - r);
    }
    if (v >= 0) --Y, v += 6 - 4 * Y;
    else v += 6;
    for (int64_t X = 1; Y >= X; ++X) {
        if (fill) {
            span(y - fh + X, x - Y, x - fw + Y), span(y - X, x - Y, x - fw + Y);
            if (v >= 0) span(y - fh + Y, x - X, x - fw + X), span(y - Y, x - X, x - fw + X);
        } else {
            point(x - Y, y - fh + X), point(x - fw + Y, y - fh + X), point(x - Y, y - X), point(x - fw + Y, y - X);
            point(x - X, y - fh + Y), point(x - fw + X, y - fh + Y), point(x - X, y - Y), point(x - fw + X, y - Y);
        }
        if (v < 0) v += 4 * X + 6;
        else v += 4 * (X - Y) + 10, --Y;
    }
    return true;
}

// The triangle's scan conversion in 14.18 fixed point, worked out in 64
// bits: each covered pixel takes `colour`, or for a texture (texels[] of
// W x H) the texel its plane coordinates name when they lie in the texture,
// and none where that texel is the transparent one and `trans` is set.
struct KernelTexture {
    int W, H;
    std::vector<uint32_t> texels;
    uint32_t transColour;
};
void ModelTriangle(KernelCanvas& c, const MemImgTriangleVertex* vt, const KernelTexture* tex, bool trans, uint32_t colour) {
    constexpr int64_t kOne = 0x40000;
    auto ip = [](int64_t v) { return v / kOne; };
    int64_t X[3], Y[3], Uc[3], Vc[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = int64_t{vt[i].x} * kOne + kOne / 2, Y[i] = int64_t{vt[i].y} * kOne + kOne / 2;
        Uc[i] = int64_t{vt[i].u} * kOne, Vc[i] = int64_t{vt[i].v} * kOne;
    }
    auto sortBy = [](const int64_t* key, int* o) {
        o[0] = 0, o[1] = 1, o[2] = 2;
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j)
                if (key[o[i]] > key[o[j]]) std::swap(o[i], o[j]);
    };
    int ox[3], oy[3];
    sortBy(X, ox), sortBy(Y, oy);
    const int Lv = ox[0], P = ox[1], Q = ox[2], Tv = oy[0], M = oy[1], Bv = oy[2];
    const Wide dx1 = ip(X[P] - X[Lv]), dy1 = ip(Y[P] - Y[Lv]), du1 = ip(Uc[P] - Uc[Lv]), dv1 = ip(Vc[P] - Vc[Lv]);
    const Wide dx2 = ip(X[Q] - X[Lv]), dy2 = ip(Y[Q] - Y[Lv]), du2 = ip(Uc[Q] - Uc[Lv]), dv2 = ip(Vc[Q] - Vc[Lv]);
    const Wide det = dx2 * dy1 - dx1 * dy2;
    if (det == 0) return;
    auto gradient = [&](Wide num) {
        const double g = double(num) * 262144.0 / double(det);
        return uint32_t(g > -2147483649.0 && g < 2147483648.0 ? int32_t(g) : INT32_MIN);
    };
    const uint32_t dUdx = gradient(du2 * dy1 - du1 * dy2), dUdy = gradient(du1 * dx2 - du2 * dx1);
    const uint32_t dVdx = gradient(dv2 * dy1 - dv1 * dy2), dVdy = gradient(dv1 * dx2 - dv2 * dx1);
    const int64_t refX = ip(X[Lv]), refY = ip(Y[Lv]);
    const uint32_t refU = uint32_t(Uc[Lv]), refV = uint32_t(Vc[Lv]);
    struct Edge {
        int64_t x, y, step, lines;
    };
    auto edge = [&](int64_t xa, int64_t ya, int64_t xb, int64_t yb, Edge* e) {
        const int64_t n = ip(yb - ya);
        if (n == 0) return false;
        *e = {xa, ya, (xb - xa) / n, n};
        return true;
    };
    Edge left[2]{}, right[2]{};
    bool leftTwo = false, rightTwo = false, ok;
    if (Y[Tv] == Y[M]) {
        const int tl = X[Tv] > X[M] ? M : Tv, tr = tl == M ? Tv : M;
        ok = edge(X[tl], Y[tl], X[Bv], Y[Bv], &left[1]) && edge(X[tr], Y[tr], X[Bv], Y[Bv], &right[1]);
    } else if (Y[M] == Y[Bv]) {
        const int bl = X[M] > X[Bv] ? Bv : M, br = bl == Bv ? M : Bv;
        ok = edge(X[Tv], Y[Tv], X[bl], Y[bl], &left[1]) && edge(X[Tv], Y[Tv], X[br], Y[br], &right[1]);
    } else {
        const double sM = double(X[M] - X[Tv]) / (double(Y[M] - Y[Tv]) / 262144.0);
        const double sB = double(X[Bv] - X[Tv]) / (double(Y[Bv] - Y[Tv]) / 262144.0);
        if (sB > sM) {
            leftTwo = true;
            ok = edge(X[Tv], Y[Tv], X[M], Y[M], &left[0]) && edge(X[M], Y[M], X[Bv], Y[Bv], &left[1]) &&
                 edge(X[Tv], Y[Tv], X[Bv], Y[Bv], &right[1]);
        } else {
            rightTwo = true;
            ok = edge(X[Tv], Y[Tv], X[Bv], Y[Bv], &left[1]) && edge(X[Tv], Y[Tv], X[M], Y[M], &right[0]) &&
                 edge(X[M] + 1, Y[M], X[Bv], Y[Bv], &right[1]);
        }
    }
    if (!ok) return;
    int li = leftTwo ? 0 : 1, ri = rightTwo ? 0 : 1;
    int64_t lx = left[li].x, ls = left[li].step, ll = left[li].lines;
    int64_t rx = right[ri].x, rs = right[ri].step, rl = right[ri].lines;
    int64_t y = ip(left[li].y);
    for (;;) {
        if (y < 0 || y >= c.D) {
            // Lines outside the image move on together, never past an edge's end.
            int64_t k = std::min(ll, rl);
            if (y < 0) k = std::min(k, -y);
            lx += k * ls, rx += k * rs, y += k, ll -= k, rl -= k;
        } else {
            int64_t x = ip(lx), count = ip(rx) - x;
            if (x < 0) count -= -x, x = 0;
            count += 1;
            uint32_t u = uint32_t(x - refX) * dUdx + uint32_t(y - refY) * dUdy + refU;
            uint32_t v = uint32_t(x - refX) * dVdx + uint32_t(y - refY) * dVdy + refV;
            for (; count > 0 && x < c.D; ++x, --count, u += dUdx, v += dVdx) {
                if (tex == nullptr) {
                    c.Put(x, y, colour);
                } else if (u < uint32_t(tex->W) * 0x40000u && v < uint32_t(tex->H) * 0x40000u) {
                    const uint32_t texel = tex->texels[size_t(v >> 18) * size_t(tex->W) + (u >> 18)];
                    if (!(trans && texel == tex->transColour)) c.Put(x, y, texel);
                }
            }
            lx += ls, rx += rs, y += 1, ll -= 1, rl -= 1;
        }
        if (ll == 0) {
            if (li == 1) return;
            li = 1, lx = left[1].x, ls = left[1].step, ll = left[1].lines, y = ip(left[1].y);
        }
        if (rl == 0) {
            if (ri == 1) return;
            ri = 1, rx = right[1].x, rs = right[1].step, rl = right[1].lines;
        }
    }
}

// The free quadrangle: the box of its corners with margins must meet the
// clip, then the triangles (top-left, top-right, bottom-left) and
// (top-right, bottom-left, bottom-right) of the texture's corners.
void ModelQuad(KernelCanvas& c, const int64_t* xy, const KernelTexture& tex, bool trans) {
    int64_t x0 = xy[0], x1 = xy[0], y0 = xy[1], y1 = xy[1];
    for (int i = 1; i < 4; ++i)
        x0 = std::min(x0, xy[2 * i]), x1 = std::max(x1, xy[2 * i]), y0 = std::min(y0, xy[2 * i + 1]),
        y1 = std::max(y1, xy[2 * i + 1]);
    // The box clipped by raising right to left and bottom to top, then each
    // side taken into the clip's range.
    int64_t l = std::clamp<int64_t>(x0 - 2, 0, c.D), r = std::clamp<int64_t>(std::max(x1 + 4, x0 - 2), 0, c.D);
    int64_t t = std::clamp<int64_t>(y0 - 2, 0, c.D), b = std::clamp<int64_t>(std::max(y1 + 4, y0 - 2), 0, c.D);
    if (l == r || t == b) return;
    const int32_t uv[4][2] = {{0, 0}, {tex.W, 0}, {0, tex.H}, {tex.W, tex.H}};
    MemImgTriangleVertex v[4];
    for (int i = 0; i < 4; ++i) v[i] = {int32_t(xy[2 * i]), int32_t(xy[2 * i + 1]), uv[i][0], uv[i][1]};
    ModelTriangle(c, v, &tex, trans, 0);
    ModelTriangle(c, v + 1, &tex, trans, 0);
}

// The unturned rotated draw with its corners in the 14.18 range: each pixel
// of the clipped box maps back into the texture by the set-up's steps.
// False where the corners leave the range (the draw is a free quadrangle
// there) or the set-up has no numbers (non-finite values, a scale of 0).
bool ModelRota(KernelCanvas& c, int64_t cx, int64_t cy, float angle, float sxs, float sys, const KernelTexture& tex,
               bool trans, bool* drawsNothing) {
    *drawsNothing = false;
    if (!std::isfinite(angle) || !std::isfinite(sxs) || !std::isfinite(sys) || sxs == 0.0f || sys == 0.0f) {
        *drawsNothing = true;
        return true;
    }
    auto fixed = [](float v) { return int32_t(TruncHeld(double(v))); };
    float s, co;
    ComputeSinCos(-angle, &s, &co);
    const int32_t sn = fixed(s * 262144.0f), cn = fixed(co * 262144.0f);
    ComputeSinCos(angle, &s, &co);
    const int32_t S = fixed(s * 262144.0f), C = fixed(co * 262144.0f);
    const float hw = float(tex.W) * sxs * 0.5f, hh = float(tex.H) * sys * 0.5f;
    if (!std::isfinite(hw) || !std::isfinite(hh)) return false;
    const float Cf = float(C), Sf = float(S);
    const float products[4] = {Cf * hw - Sf * hh, Cf * hh + Sf * hw, Sf * hh + Cf * hw, Cf * hh - Sf * hw};
    int64_t k[4];
    for (int i = 0; i < 4; ++i) {
        if (!(std::fabs(products[i]) < 2147483648.0f)) return false;
        k[i] = int64_t(products[i]);
    }
    const int64_t A = k[0], Bk = k[1], Dk = k[2], E = k[3];
    const int64_t X0 = cx * 262144, Y0 = cy * 262144;
    const int64_t corners[4][2] = {{X0 - A, Y0 - Bk}, {X0 + Dk, Y0 - E}, {X0 + A, Y0 + Bk}, {X0 - Dk, Y0 + E}};
    auto in32 = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    if (!in32(X0) || !in32(Y0)) return false;
    for (const auto& p : corners)
        if (!in32(p[0]) || !in32(p[1])) return false;
    const int32_t dU = fixed(Cf / sxs), dV = fixed(float(sn) / sys);
    int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
    for (const auto& p : corners)
        minX = std::min(minX, p[0]), maxX = std::max(maxX, p[0]), minY = std::min(minY, p[1]), maxY = std::max(maxY, p[1]);
    int64_t l = minX / 262144 - 2, t = minY / 262144 - 2, r = maxX / 262144 + 4, b = maxY / 262144 + 4;
    r = std::max(r, l), b = std::max(b, t);
    l = std::clamp<int64_t>(l, 0, c.D), r = std::clamp<int64_t>(r, 0, c.D);
    t = std::clamp<int64_t>(t, 0, c.D), b = std::clamp<int64_t>(b, 0, c.D);
    if (l == r || t == b) return true;
    if (corners[0][1] == corners[1][1] && corners[0][1] == corners[2][1] && corners[0][1] == corners[3][1]) return true;
    const uint32_t halfW = uint32_t(tex.W >> 1) << 18, halfH = uint32_t(tex.H >> 1) << 18;
    const uint32_t dx = uint32_t(l - cx), dy = uint32_t(t - cy), dyB = uint32_t(b - cy);
    auto mapU = [&](uint32_t rowOffset) {
        return uint32_t(fixed(float(int32_t(dx * uint32_t(cn) - rowOffset * uint32_t(sn))) / sxs));
    };
    auto mapV = [&](uint32_t rowOffset) {
        return uint32_t(fixed(float(int32_t(rowOffset * uint32_t(cn) + dx * uint32_t(sn))) / sys));
    };
    const uint32_t u0 = mapU(dy) + halfW, v0 = mapV(dy) + halfH;
    const int32_t rows = int32_t(b - t);
    const int32_t rowDU = int32_t(mapU(dyB) - (u0 - halfW)) / rows, rowDV = int32_t(mapV(dyB) - (v0 - halfH)) / rows;
    for (int64_t row = 0; row < rows; ++row)
        for (int64_t col = 0; col < r - l; ++col) {
            const uint32_t u = u0 + uint32_t(row) * uint32_t(rowDU) + uint32_t(col) * uint32_t(dU);
            const uint32_t v = v0 + uint32_t(row) * uint32_t(rowDV) + uint32_t(col) * uint32_t(dV);
            if (u < uint32_t(tex.W) << 18 && v < uint32_t(tex.H) << 18) {
                const uint32_t texel = tex.texels[size_t(v >> 18) * size_t(tex.W) + (u >> 18)];
                if (!(trans && texel == tex.transColour)) c.Put(l + col, t + row, texel);
            }
        }
    return true;
}

// The kernels against their rules: a 4 x 4 texture whose texel (1, 2) is
// the transparent colour, the destination painted, blend mode 0.
class ImageModelSweepKernel : public ImageModelSweepSoft {
protected:
    static constexpr uint32_t kKey = 0x00010203, kTexel = 0x00C08040, kOther = 0x00204060;
    void SetUp() override {
        ImageModelSweepSoft::SetUp();
        ASSERT_EQ(CreateMemImgOfSize(&keyed_, S, S, 1), 0);
        tex_ = {S, S, std::vector<uint32_t>(S * S, kTexel), kKey};
        tex_.texels[2 * S + 1] = kKey, tex_.texels[0] = kOther;
        for (int y = 0; y < S; ++y)
            for (int x = 0; x < S; ++x) {
                const Platform::RECT one{x, y, x + 1, y + 1};
                ClearSoftImage(&keyed_, &one, tex_.texels[size_t(y * S + x)]);
            }
        SetMemImgTransColor(&keyed_, kKey);
    }
    void TearDown() override {
        FreeSoftImage(&keyed_);
        ImageModelSweepSoft::TearDown();
    }
    std::vector<uint32_t> Raw() const {
        std::vector<uint32_t> p(D * D);
        for (int y = 0; y < D; ++y) std::memcpy(&p[y * D], dest_.Pixels + y * dest_.Base->Pitch, D * 4);
        return p;
    }
    // The call's pixels against the model's: "" when they are the same.
    std::string Against(const std::function<void()>& call, const std::function<void(KernelCanvas&)>& model) {
        Paint();
        KernelCanvas want{Raw()};
        model(want);
        call();
        const std::vector<uint32_t> got = Raw();
        for (int i = 0; i < D * D; ++i)
            if (got[i] != want.px[i]) {
                char why[96];
                std::snprintf(why, sizeof why, "pixel (%d, %d) is %08X, not %08X", i % D, i / D, got[i], want.px[i]);
                return why;
            }
        return "";
    }
    // Each argument alone at each int end, the others as in `normal`.
    template <class Call, class Model>
    int EachEnd(const std::string& name, const Args& normal, Call call, Model model, const std::vector<size_t>& swept) {
        int failures = 0;
        auto run = [&](const Args& a) {
            const std::string why = Against([&] { call(a); }, [&](KernelCanvas& c) { model(c, a); });
            if (!why.empty() && ++failures <= 10) ADD_FAILURE() << name << LimitsTest::Describe(a) << ": " << why;
        };
        run(normal);
        for (size_t i : swept)
            for (int64_t v : IntEnds()) {
                Args a = normal;
                a[i] = v;
                run(a);
            }
        return failures;
    }
    MEMIMG keyed_{};
    KernelTexture tex_;
};

TEST_F(ImageModelSweepKernel, TheKernelsDrawTheirRulesPixelsAtEveryEnd) {
    int failures = 0;
    // Lines: a slanted one with each point at every end, and lines across
    // the whole range whose far ends the clip brings in exactly.
    auto line = [&](const Args& a) { MemImg_DrawLine(&dest_, I(a[0]), I(a[1]), I(a[2]), I(a[3]), kColour); };
    auto lineModel = [](KernelCanvas& c, const Args& a) { ModelLine(c, a[0], a[1], a[2], a[3], kColour); };
    failures += EachEnd("MemImg_DrawLine", {2, 2, 12, 6}, line, lineModel, {0, 1, 2, 3});
    failures += EachEnd("MemImg_DrawLine_across", {-10, 5, 30, 5}, line, lineModel, {0, 2});
    failures += EachEnd("MemImg_DrawLine_down", {5, -10, 5, 30}, line, lineModel, {1, 3});
    for (const Args& a : {Args{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, Args{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN},
                          Args{INT32_MIN + 16, INT32_MAX, INT32_MAX, INT32_MIN + 16}, Args{-10, 5, 5, -10}}) {
        const std::string why = Against([&] { line(a); }, [&](KernelCanvas& c) { lineModel(c, a); });
        if (!why.empty() && ++failures <= 10) ADD_FAILURE() << "MemImg_DrawLine" << LimitsTest::Describe(a) << ": " << why;
    }
    // Every colour is stored whole in the 32-bit destination, fourth byte too.
    for (uint32_t colour : TypeEnds<uint32_t>()) {
        const std::string why = Against([&] { MemImg_DrawLine(&dest_, 2, 2, 12, 6, colour); },
                                         [&](KernelCanvas& c) { ModelLine(c, 2, 2, 12, 6, colour); });
        if (!why.empty() && ++failures <= 10) ADD_FAILURE() << "MemImg_DrawLine colour " << colour << ": " << why;
    }
    // A list: each record in order with its own colour (its blend word is not
    // read); the first record's numbers at every end.
    for (int field = 0; field < 6; ++field)
        for (int64_t v : field == 4 ? EndsOf<uint32_t>() : EndsOf<int32_t>()) {
            MemImgLineRecord records[2] = {{2, 2, 12, 6, kColour, 255}, {5, 1, 5, 14, kOther, 0}};
            int32_t* words = &records[0].X1;
            words[field] = int32_t(uint32_t(v));
            const std::string why = Against([&] { MemImg_DrawLineSet(&dest_, records, 2); },
                                             [&](KernelCanvas& c) {
                                                 for (const MemImgLineRecord& r : records)
                                                     ModelLine(c, r.X1, r.Y1, r.X2, r.Y2, r.Colour);
                                             });
            if (!why.empty() && ++failures <= 10)
                ADD_FAILURE() << "MemImg_DrawLineSet record field " << field << " = " << v << ": " << why;
        }
    // Circles, outlined and filled, with each argument at every end.
    auto circle = [&](const Args& a) {
        MemImg_DrawCircle(&dest_, I(a[0]), I(a[1]), I(a[2]), kColour, I(a[3]), I(a[4]), I(a[5]));
    };
    auto circleModel = [&](KernelCanvas& c, const Args& a) {
        if (!ModelCircle(c, a[0], a[1], a[2], kColour, a[3] != 0, a[4] != 0, a[5] != 0))
            ADD_FAILURE() << "no model for the circle " << LimitsTest::Describe(a);
    };
    failures += EachEnd("MemImg_DrawCircle", {8, 8, 5, 0, 0, 0}, circle, circleModel, {0, 1, 2, 3, 4, 5});
    failures += EachEnd("MemImg_DrawCircle_filled", {8, 8, 5, 1, 0, 0}, circle, circleModel, {0, 1, 2, 4, 5});
    for (uint32_t colour : TypeEnds<uint32_t>())
        for (int fill : {0, 1}) {
            const std::string why = Against([&] { MemImg_DrawCircle(&dest_, 8, 8, 5, colour, fill, 0, 0); },
                                             [&](KernelCanvas& c) { ModelCircle(c, 8, 8, 5, colour, fill != 0, 0, 0); });
            if (!why.empty() && ++failures <= 10) ADD_FAILURE() << "MemImg_DrawCircle colour " << colour << ": " << why;
        }
    // The filled box and the oval take every colour whole: the pixels of the
    // same call in the ordinary colour, in that colour.
    for (uint32_t colour : TypeEnds<uint32_t>()) {
        const Platform::RECT box{2, 3, 12, 9};
        std::string why = Against([&] { MemImg_DrawFillBox(&dest_, &box, colour); },
                                  [&](KernelCanvas& c) {
                                      for (int y = 3; y < 9; ++y)
                                          for (int x = 2; x < 12; ++x) c.Put(x, y, colour);
                                  });
        if (!why.empty() && ++failures <= 10) ADD_FAILURE() << "MemImg_DrawFillBox colour " << colour << ": " << why;
        for (int fill : {0, 1}) {
            Paint();
            const std::vector<uint32_t> painted = Raw();
            MemImg_DrawOval(&dest_, 8, 8, 6, 4, kColour, fill, 0, 0);
            std::vector<uint32_t> ordinary = Raw();
            why = Against([&] { MemImg_DrawOval(&dest_, 8, 8, 6, 4, colour, fill, 0, 0); },
                          [&](KernelCanvas& c) {
                              for (int i = 0; i < D * D; ++i)
                                  if (ordinary[i] != painted[i]) c.px[i] = colour;
                          });
            if (!why.empty() && ++failures <= 10) ADD_FAILURE() << "MemImg_DrawOval colour " << colour << ": " << why;
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST_F(ImageModelSweepKernel, TheTexturedKernelsMapEveryPixelByTheirRules) {
    int failures = 0;
    auto report = [&](const std::string& what, const std::string& why) {
        if (!why.empty() && ++failures <= 10) ADD_FAILURE() << what << ": " << why;
    };
    // Triangles: (x, y, u, v) of each corner, the transparent flag and the
    // colour; filled (no texture) and textured, each number at every end.
    const Args triangle = {1, 1, 0, 0, 14, 3, 4, 0, 6, 13, 0, 4, 1, int64_t{kColour}};
    auto vertices = [](const Args& a) {
        std::array<MemImgTriangleVertex, 3> v;
        for (int i = 0; i < 3; ++i) v[size_t(i)] = {I(a[4 * i]), I(a[4 * i + 1]), I(a[4 * i + 2]), I(a[4 * i + 3])};
        return v;
    };
    for (int textured = 0; textured < 2; ++textured) {
        const std::string name = textured ? "MemImg_DrawTriangle_textured" : "MemImg_DrawTriangle";
        auto call = [&](const Args& a) {
            const auto v = vertices(a);
            MemImg_DrawTriangle(&dest_, textured ? &keyed_ : nullptr, v.data(), I(a[12]), nullptr, U32(a[13]));
        };
        auto model = [&](KernelCanvas& c, const Args& a) {
            const auto v = vertices(a);
            ModelTriangle(c, v.data(), textured ? &tex_ : nullptr, a[12] != 0, U32(a[13]));
        };
        failures += EachEnd(name, triangle, call, model, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        for (uint32_t colour : TypeEnds<uint32_t>()) {
            Args a = triangle;
            a[13] = colour;
            report(name + " colour " + std::to_string(colour),
                   Against([&] { call(a); }, [&](KernelCanvas& c) { model(c, a); }));
        }
    }
    // Free quadrangles: each corner number at every end; the transparent flag too.
    const Args quad = {1, 1, 14, 2, 2, 13, 13, 12, 1};
    auto quadCall = [&](const Args& a) {
        MemImgQuadCorners q;
        for (int i = 0; i < 8; ++i) q.xy[i] = I(a[size_t(i)]);
        MemImg_DrawTransform(&dest_, &keyed_, &q, I(a[8]), nullptr);
    };
    auto quadModel = [&](KernelCanvas& c, const Args& a) { ModelQuad(c, a.data(), tex_, a[8] != 0); };
    failures += EachEnd("MemImg_DrawTransform", quad, quadCall, quadModel, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    // Rotated draws: (x, y, transparent flag, turn x, turn y) at every end; a
    // turned draw is the free quadrangle of the turned corners.
    const float angle = 0.5f, scale = 1.5f;
    auto rota = [&](const Args& a, float an, float sx, float sy) {
        return MemImg_DrawRota(&dest_, &keyed_, I(a[0]), I(a[1]), an, sx, sy, I(a[2]), I(a[3]), I(a[4]), nullptr);
    };
    auto rotaModel = [&](KernelCanvas& c, const Args& a, float an, float sx, float sy) {
        bool nothing = false;
        if (a[3] == 0 && a[4] == 0) {
            if (ModelRota(c, a[0], a[1], an, sx, sy, tex_, a[2] != 0, &nothing)) return true;
        }
        // The turned (or far) draw: the corners of the set-up, whole pixels
        // toward zero, in the order of the turn.
        float s, co;
        ComputeSinCos(an, &s, &co);
        const float Cf = float(int32_t(TruncHeld(double(co * 262144.0f))));
        const float Sf = float(int32_t(TruncHeld(double(s * 262144.0f))));
        const float hw = float(S) * sx * 0.5f, hh = float(S) * sy * 0.5f;
        const int64_t A = TruncHeld(Cf * hw - Sf * hh), B = TruncHeld(Cf * hh + Sf * hw);
        const int64_t Dk = TruncHeld(Sf * hh + Cf * hw), E = TruncHeld(Cf * hh - Sf * hw);
        const int64_t X0 = a[0] * 262144, Y0 = a[1] * 262144;
        const int64_t corner[4][2] = {{X0 - A, Y0 - B}, {X0 + Dk, Y0 - E}, {X0 + A, Y0 + B}, {X0 - Dk, Y0 + E}};
        int order[4] = {0, 1, 3, 2};
        if (a[3] != 0 && a[4] != 0) order[0] = 2, order[1] = 3, order[2] = 1, order[3] = 0;
        else if (a[3] != 0) order[0] = 1, order[1] = 0, order[2] = 2, order[3] = 3;
        else if (a[4] != 0) order[0] = 3, order[1] = 2, order[2] = 0, order[3] = 1;
        int64_t xy[8];
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 2; ++k) xy[2 * i + k] = std::clamp<int64_t>(corner[order[i]][k] / 262144, INT32_MIN, INT32_MAX);
        ModelQuad(c, xy, tex_, a[2] != 0);
        return true;
    };
    failures += EachEnd("MemImg_DrawRota", {8, 8, 1, 0, 0}, [&](const Args& a) { rota(a, angle, scale, scale); },
                        [&](KernelCanvas& c, const Args& a) { rotaModel(c, a, angle, scale, scale); }, {0, 1, 2, 3, 4});
    // The angle and scales at every float end: where the corners keep to the
    // 14.18 range the pixels are the rule's; values without a number draw
    // nothing.
    const Args centre = {8, 8, 1, 0, 0};
    const Reals normal = {angle, scale, scale};
    for (size_t i = 0; i < 3; ++i)
        for (double v : FloatEnds()) {
            Reals r = normal;
            r[i] = v;
            const float an = F(r[0]), sx = F(r[1]), sy = F(r[2]);
            KernelCanvas probe{std::vector<uint32_t>(D * D)};
            bool nothing = false;
            if (!ModelRota(probe, 8, 8, an, sx, sy, tex_, true, &nothing)) continue;
            report("MemImg_DrawRota" + Describe(r), Against([&] { rota(centre, an, sx, sy); },
                                                             [&](KernelCanvas& c) {
                                                                 bool none;
                                                                 ModelRota(c, 8, 8, an, sx, sy, tex_, true, &none);
                                                             }));
        }
    EXPECT_EQ(failures, 0);
}

// The software images' own settings at every end, read back where a caller
// reads them: the clip the kernels keep to, the value a clear leaves, the
// transparent switch a copy sets.
TEST_F(ImageModelSweepKernel, TheSoftImageSettingsTakeEveryValue) {
    int failures = 0;
    // The clip rectangle is stored as given; the kernels keep to its part
    // inside their image (right below left and bottom below top make it empty).
    for (int side = 0; side < 4; ++side)
        for (int32_t v : TypeEnds<int32_t>()) {
            Platform::RECT rect{2, 1, 14, 15};
            Platform::LONG* sides[4] = {&rect.left, &rect.top, &rect.right, &rect.bottom};
            *sides[side] = v;
            const int r = SetMemImgClipRect(&rect);
            const Platform::RECT held = MemImgClipRect;
            if ((r != 0 || std::memcmp(&held, &rect, sizeof rect) != 0) && ++failures <= 10)
                ADD_FAILURE() << "SetMemImgClipRect side " << side << " = " << v << " stores another rectangle";
            Rect64 clip{rect.left, rect.top, std::max(rect.right, rect.left), std::max(rect.bottom, rect.top)};
            clip = {std::clamp<int64_t>(clip.left, 0, D), std::clamp<int64_t>(clip.top, 0, D),
                    std::clamp<int64_t>(clip.right, 0, D), std::clamp<int64_t>(clip.bottom, 0, D)};
            const std::string why = Against(
                [&] {
                    MemImg_DrawLine(&dest_, -10, 5, 30, 5, kColour);
                    MemImg_DrawLine(&dest_, 5, -10, 5, 30, kOther);
                },
                [&](KernelCanvas& c) {
                    ModelLine(c, -10, 5, 30, 5, kColour, clip);
                    ModelLine(c, 5, -10, 5, 30, kOther, clip);
                });
            if (!why.empty() && ++failures <= 10)
                ADD_FAILURE() << "lines within the clip with side " << side << " = " << v << ": " << why;
        }
    const Platform::RECT whole{0, 0, D, D};
    SetMemImgClipRect(&whole);
    // A clear leaves the value whole in every pixel of the rectangle.
    for (uint32_t value : TypeEnds<uint32_t>()) {
        const Platform::RECT r{2, 3, 9, 7};
        const std::string why = Against([&] { ClearSoftImage(&dest_, &r, value); },
                                         [&](KernelCanvas& c) {
                                             for (int y = 3; y < 7; ++y)
                                                 for (int x = 2; x < 9; ++x) c.Put(x, y, value);
                                         });
        if (!why.empty() && ++failures <= 10) ADD_FAILURE() << "ClearSoftImage value " << value << ": " << why;
    }
    // A copy from a base image: the pixels are copied whatever the switch,
    // and any non-zero switch turns the image's transparent colour on.
    BASEIMAGE image{};
    ASSERT_EQ(CreateXRGB8BaseImage(S, S, &image), 0);
    FillImageSolid(&image, 0xC0, 0x80, 0x40, 255);
    for (int32_t flag : TypeEnds<int32_t>()) {
        Paint();
        dest_.Base->UseTransColor = flag != 0 ? 0 : 1;
        const int r = CopyImageToSoftImage(&image, nullptr, &dest_, 0, 0, 4, 4, 5, 6, flag);
        const std::vector<uint32_t> pixels = Pixels();
        Paint();
        const std::vector<uint32_t> painted = Pixels();
        bool same = true;
        for (int y = 0; y < D; ++y)
            for (int x = 0; x < D; ++x)
                same = same && pixels[size_t(y * D + x)] == (x >= 5 && x < 9 && y >= 6 && y < 10 ? kColour : painted[size_t(y * D + x)]);
        if ((r != 0 || !same || dest_.Base->UseTransColor != (flag != 0 ? 1 : 0)) && ++failures <= 10)
            ADD_FAILURE() << "CopyImageToSoftImage transparent switch " << flag;
    }
    FreeImageBuffer(&image);
    EXPECT_EQ(failures, 0);
}

// ---- Conversions between formats, each field of each record at its ends ---------------------

// A colour format record the conversion can address pixels by: the plain
// type, shifts below 32 and widths up to 32, per-channel formats of 1 to 4
// channels of 8, 16 or 32 bits, packed ones of 4, 8, 16, 24 or 32 bits, the
// pixel size matching. Any other is refused: its numbers would move the
// loops outside the caller's areas.
bool ModelFormatReadable(const ColorFormatRecord& f) {
    if (f.Type != 0) return false;
    for (int s : {f.RedShift, f.GreenShift, f.BlueShift, f.AlphaShift})
        if (s >= 32) return false;
    for (int b : {f.RedBits, f.GreenBits, f.BlueBits, f.AlphaBits})
        if (b > 32) return false;
    if (f.IsFloat != 0 && f.ChannelBits != 16 && f.ChannelBits != 32) return false;
    if (f.ChannelCount != 0)
        return f.ChannelCount <= 4 && (f.ChannelBits == 8 || f.ChannelBits == 16 || f.ChannelBits == 32) &&
               f.BytesPerPixel == f.ChannelCount * f.ChannelBits / 8;
    if (f.IsFloat != 0) return false;
    if (f.ColorBits == 4) return true;
    return (f.ColorBits == 8 || f.ColorBits == 16 || f.ColorBits == 24 || f.ColorBits == 32) &&
           f.BytesPerPixel == f.ColorBits / 8;
}

uint32_t ModelConvertWidth(uint32_t v, int from, int to, uint32_t sourceMaskShifted) {
    if (sourceMaskShifted == 0) return v;
    const int d = from - to;
    if (d > 0) return d >= 32 ? 0 : v >> d;
    if (d < 0) return uint32_t((uint64_t{v} << -d) + uint64_t{v} * ((uint64_t{1} << -d) - 1) / sourceMaskShifted);
    return v;
}

// One request between 32-bit packed formats: the source and an optional
// alpha plane (32-bit too) as pixel arrays, the flags as passed.
struct ConvertRequest {
    ColorFormatRecord src, dst, alpha;
    bool plane;
    int mirror, keyToAlpha, ditherMode, clearColour, redAsAlpha, skipKeyed, remapPalette;
    uint32_t keyColour;
};

// The destination pixels the rule gives for a w x h rectangle (rows of w
// pixels), or false where the request takes a road this model does not
// follow (the dedicated pairs, dithering, the key roads between formats).
bool ModelConvert(const ConvertRequest& q, const std::vector<uint32_t>& src, const std::vector<uint32_t>& plane, int w,
                  int h, std::vector<uint32_t>* dst, int* result) {
    const ColorFormatRecord &sf = q.src, &df = q.dst;
    *result = -1;
    if (!ModelFormatReadable(sf) || !ModelFormatReadable(df) || (q.plane && !ModelFormatReadable(q.alpha))) return true;
    *result = 0;
    if (sf.IsFloat || df.IsFloat || sf.ChannelBits == 16 || df.ChannelBits == 16 || df.ColorBits != 32 || sf.ColorBits != 32)
        return false;
    const bool srcHasAlpha = sf.AlphaMask != 0, dstHasAlpha = df.AlphaMask != 0;
    const bool alphaNeeded = dstHasAlpha && (q.plane || srcHasAlpha), usePlane = dstHasAlpha && q.plane && !srcHasAlpha;
    const int keyToAlpha = alphaNeeded || !dstHasAlpha || q.redAsAlpha ? 0 : q.keyToAlpha;
    const int skipKeyed = q.mirror ? 0 : q.skipKeyed;
    // The same packed format: rows copied, mirrored, or with the key left out.
    if (!keyToAlpha && !usePlane && !q.clearColour && !q.redAsAlpha && sf.ChannelCount == 0 && df.ChannelCount == 0 &&
        sf.RedMask == df.RedMask && sf.GreenMask == df.GreenMask && sf.BlueMask == df.BlueMask && sf.AlphaMask == df.AlphaMask) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t v = src[size_t(y * w + x)];
                if (!q.mirror && skipKeyed && v == q.keyColour) continue;
                (*dst)[size_t(y * w + (q.mirror ? w - 1 - x : x))] = v;
            }
        return true;
    }
    if (skipKeyed || keyToAlpha) return false;
    if (!(q.ditherMode || q.clearColour || q.redAsAlpha || q.mirror || q.plane)) {
        // The dedicated pairs take named formats only; neither side is one here.
        auto named = [](const ColorFormatRecord& f) {
            const uint32_t r = f.RedMask, g = f.GreenMask, b = f.BlueMask, a = f.AlphaMask;
            return g == 0xFF00 && ((r == 0xFF0000 && b == 0xFF) || (r == 0xFF && b == 0xFF0000)) && (a == 0 || a == 0xFF000000u);
        };
        if (named(sf) && named(df)) return false;
    }
    // The general path.
    const uint32_t sm[4] = {sf.RedMask, sf.GreenMask, sf.BlueMask, sf.AlphaMask};
    const int ss[4] = {sf.RedShift, sf.GreenShift, sf.BlueShift, sf.AlphaShift}, sb[4] = {sf.RedBits, sf.GreenBits, sf.BlueBits, sf.AlphaBits};
    const uint32_t dm[4] = {df.RedMask, df.GreenMask, df.BlueMask, df.AlphaMask};
    const int ds[4] = {df.RedShift, df.GreenShift, df.BlueShift, df.AlphaShift}, db[4] = {df.RedBits, df.GreenBits, df.BlueBits, df.AlphaBits};
    const bool convert = sb[0] != db[0] || sb[1] != db[1] || (usePlane && q.alpha.RedBits != db[3]);
    if (convert && q.ditherMode) return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = src[size_t(y * w + x)];
            uint32_t ch[3];
            for (int k = 0; k < 3; ++k) ch[k] = (v & sm[k]) >> ss[k];
            uint32_t alpha;
            bool convertible = false;
            int from = 0;
            uint32_t fromMask = 0;
            if (q.redAsAlpha) {
                alpha = ch[0];
            } else if (usePlane) {
                const uint32_t av = plane[size_t(y * w + x)];
                alpha = (av & q.alpha.RedMask) >> q.alpha.RedShift;
                convertible = true, from = q.alpha.RedBits, fromMask = q.alpha.RedMask >> q.alpha.RedShift;
            } else if (srcHasAlpha) {
                alpha = dstHasAlpha ? (v & sm[3]) >> ss[3] : 0;
                convertible = dstHasAlpha, from = sb[3], fromMask = sm[3] >> ss[3];
            } else {
                alpha = dm[3] >> ds[3];
            }
            if (convert) {
                for (int k = 0; k < 3; ++k) ch[k] = ModelConvertWidth(ch[k], sb[k], db[k], sm[k] >> ss[k]);
                if (convertible) alpha = ModelConvertWidth(alpha, from, db[3], fromMask);
            }
            if (q.clearColour) ch[0] = ch[1] = ch[2] = 0;
            const uint32_t out = (alpha << ds[3]) | (ch[2] << ds[2]) | (ch[1] << ds[1]) | (ch[0] << ds[0]);
            (*dst)[size_t(y * w + (q.mirror ? w - 1 - x : x))] = out | df.UnusedMask;
        }
    return true;
}

TEST(ImageModelSweepConvert, EveryFieldAndSwitchOfAConversionAtItsEnds) {
    // A 4 x 2 rectangle of pixels that hold the key values, into an 8 x 4
    // area at (2, 1); the alpha plane's red bytes vary.
    constexpr int W = 4, H = 2, DW = 8, DH = 4;
    const std::vector<uint32_t> src = {0x12345678, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x00000000, 0xFF00FF00, 0x01020304, 0xA5C3E10F};
    const std::vector<uint32_t> plane = {0x00FF0000, 0x00800000, 0x00000000, 0x007F1234, 0x00010000, 0x00FE0000, 0x00400000, 0x00C00000};
    auto run = [&](const ConvertRequest& q, int dstPitch, int srcPitch, int alphaPitch, int rows) -> std::string {
        std::vector<uint32_t> out(DW * DH, 0xEEEEEEEE);
        const Platform::RECT rect{0, 0, W, rows};
        const int r = ConvertPixelsBetweenFormats(out.data(), dstPitch, &q.dst, src.data(), srcPitch, &q.src,
                                                  q.plane ? plane.data() : nullptr, alphaPitch, q.plane ? &q.alpha : nullptr,
                                                  2, rows == 1 ? 0 : 1, &rect, q.mirror, q.keyToAlpha, q.keyColour,
                                                  q.ditherMode, q.clearColour, q.redAsAlpha, q.skipKeyed, q.remapPalette);
        std::vector<uint32_t> block(W * rows, 0xEEEEEEEE);
        int want = 0;
        if (!ModelConvert(q, src, plane, W, rows, &block, &want)) return "takes a road the model does not follow";
        std::vector<uint32_t> expected(DW * DH, 0xEEEEEEEE);
        const int top = rows == 1 ? 0 : 1;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < W; ++x) expected[size_t((top + y) * DW + 2 + x)] = block[size_t(y * W + x)];
        if (r != want) return "gives " + std::to_string(r) + ", not " + std::to_string(want);
        return out == expected ? "" : "writes other pixels";
    };
    ConvertRequest plain{};
    InitColorFormatXRGB8(&plain.src);
    InitColorFormatXRGB8(&plain.dst);
    ConvertRequest planeReq{};
    InitColorFormatXRGB8(&planeReq.src);
    InitColorFormatARGB8(&planeReq.dst);
    InitColorFormatXRGB8(&planeReq.alpha);
    planeReq.plane = true;
    int failures = 0;
    auto check = [&](const std::string& what, const ConvertRequest& q, int rows = 2) {
        const std::string why = run(q, DW * 4, W * 4, W * 4, rows);
        if (!why.empty() && ++failures <= 10) ADD_FAILURE() << "ConvertPixelsBetweenFormats " << what << ": " << why;
    };
    check("as made", plain);
    check("with an alpha plane", planeReq);
    // Each field of each record.
    for (int side = 0; side < 3; ++side) {
        const ConvertRequest& base = side == 2 ? planeReq : plain;
        const ColorFormatRecord& record = side == 0 ? base.dst : side == 1 ? base.src : base.alpha;
        failures += SweepFormatFields(side == 0 ? "ConvertPixelsBetweenFormats dstFormat" : side == 1 ? "ConvertPixelsBetweenFormats srcFormat" : "ConvertPixelsBetweenFormats alphaFormat",
                                      record, [&](const ColorFormatRecord& f) -> std::string {
                                          ConvertRequest q = base;
                                          (side == 0 ? q.dst : side == 1 ? q.src : q.alpha) = f;
                                          return run(q, DW * 4, W * 4, W * 4, H);
                                      });
    }
    // Each switch at every int end, and the key at every unsigned end with
    // the keyed copy.
    int ConvertRequest::*const switches[7] = {&ConvertRequest::mirror, &ConvertRequest::keyToAlpha, &ConvertRequest::ditherMode,
                                              &ConvertRequest::clearColour, &ConvertRequest::redAsAlpha,
                                              &ConvertRequest::skipKeyed, &ConvertRequest::remapPalette};
    for (int ConvertRequest::*s : switches)
        for (int32_t v : TypeEnds<int32_t>()) {
            ConvertRequest q = plain;
            q.*s = v;
            check("switch = " + std::to_string(v), q);
        }
    for (uint32_t key : TypeEnds<uint32_t>()) {
        ConvertRequest q = plain;
        q.skipKeyed = 1, q.keyColour = key;
        check("key " + std::to_string(key), q);
    }
    // The pitches at every end on one row, where no row is stepped to.
    for (int which = 0; which < 3; ++which)
        for (int32_t pitch : TypeEnds<int32_t>()) {
            const int p[3] = {which == 0 ? pitch : DW * 4, which == 1 ? pitch : W * 4, which == 2 ? pitch : W * 4};
            const std::string why = run(which == 2 ? planeReq : plain, p[0], p[1], p[2], 1);
            if (!why.empty() && ++failures <= 10) ADD_FAILURE() << "ConvertPixelsBetweenFormats pitch " << which << " = " << pitch << ": " << why;
        }
    EXPECT_EQ(failures, 0);
}

// Halving: the per-channel average of each pair or block by the format's
// masks and shifts (a shift of 32 or more leaving nothing), bits outside the
// masks 0; a depth other than 16 or 32 bits, or a pixel size that is not
// its depth's, is refused before anything is written.
TEST(ImageModelSweepConvert, HalvingReadsEveryFieldAsItStands) {
    const std::vector<uint32_t> src = {0x12345678, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x00000000, 0xFF00FF00, 0x01020304, 0xA5C3E10F};
    ColorFormatRecord argb{};
    InitColorFormatARGB8(&argb);
    auto model = [&](const ColorFormatRecord& f, int w, int h, std::vector<uint32_t>* out) {
        const bool handled = (f.ColorBits == 16 || f.ColorBits == 32) && f.BytesPerPixel == f.ColorBits / 8;
        if (!handled) return w == 1 && h == 1 ? 0 : -1;
        if (f.ColorBits == 16) return -2;  // not asked here
        const uint32_t masks[4] = {f.RedMask, f.GreenMask, f.BlueMask, f.AlphaMask};
        const int shifts[4] = {f.RedShift, f.GreenShift, f.BlueShift, f.AlphaShift};
        for (int j = 0; j < w / 2; ++j) {
            const uint32_t px[4] = {src[size_t(2 * j)], src[size_t(2 * j + 1)], src[size_t(4 + 2 * j)], src[size_t(4 + 2 * j + 1)]};
            uint32_t v = 0;
            for (int k = 0; k < 4; ++k) {
                if (masks[k] == 0) continue;
                uint64_t sum = 0;
                for (uint32_t p : px) sum += ModelShiftRight(p & masks[k], shifts[k]);
                v |= ModelShiftLeft(uint32_t(sum >> 2), shifts[k]) & masks[k];
            }
            (*out)[size_t(j)] = v;
        }
        return 0;
    };
    int failures = 0;
    failures += SweepFormatFields("DownscaleImageByHalf", argb, [&](const ColorFormatRecord& f) -> std::string {
        std::vector<uint32_t> got(8, 0x5A5A5A5A), want(8, 0x5A5A5A5A);
        const int r = DownscaleImageByHalf(&f, got.data(), 16, src.data(), 16, 0, 0, 0, 0, 4, 2);
        const int m = model(f, 4, 2, &want);
        if (m == -2) return "";
        return r == m && got == want ? "" : "gives " + std::to_string(r) + " and other pixels";
    });
    // The pitches on a single row, where no row is stepped to; the positions
    // of an empty area, which halves to nothing.
    for (int which = 0; which < 2; ++which)
        for (int32_t pitch : TypeEnds<int32_t>()) {
            std::vector<uint32_t> got(8, 0x5A5A5A5A);
            const int r = DownscaleImageByHalf(&argb, got.data(), which == 0 ? pitch : 16, src.data(), which == 1 ? pitch : 16,
                                               0, 0, 0, 0, 4, 1);
            std::vector<uint32_t> want(8, 0x5A5A5A5A);
            for (int j = 0; j < 2; ++j) {
                uint32_t v = 0;
                for (int k = 0; k < 4; ++k) v |= ((((src[size_t(2 * j)] >> (8 * k)) & 255) + ((src[size_t(2 * j + 1)] >> (8 * k)) & 255)) >> 1) << (8 * k);
                want[size_t(j)] = v;
            }
            if ((r != 0 || got != want) && ++failures <= 10) ADD_FAILURE() << "DownscaleImageByHalf pitch " << which << " = " << pitch;
        }
    for (int which = 0; which < 4; ++which)
        for (int32_t at : TypeEnds<int32_t>()) {
            int p[4] = {0, 0, 0, 0};
            p[which] = at;
            std::vector<uint32_t> got(8, 0x5A5A5A5A);
            const int r = DownscaleImageByHalf(&argb, got.data(), 16, src.data(), 16, p[0], p[1], p[2], p[3], 0, 0);
            if ((r != 0 || got != std::vector<uint32_t>(8, 0x5A5A5A5A)) && ++failures <= 10)
                ADD_FAILURE() << "DownscaleImageByHalf of nothing at position " << which << " = " << at;
        }
    EXPECT_EQ(failures, 0);
}

// ---- Saving rectangles, restore sources, alpha names, edits and span tables ----------------

TEST_F(ImageModelSweepLive, SavesWriteTheRectangleInsideTheTargetAndRefuseTheRest) {
    StartLive();
    SelectCharCodeFormat(CharFormatUtf8);
    const char* path = "imagemodel_sweep.out";
    const char16_t* widePath = u"imagemodel_sweep.out";
    auto exists = [&] {
        FILE* f = std::fopen(path, "rb");
        if (f != nullptr) std::fclose(f);
        std::remove(path);
        return f != nullptr;
    };
    exists();
    // A rectangle inside the target (0 <= x1 < x2 <= width, the same for y)
    // is written: bitmaps, JPEG at any quality (held to 1..100) and DDS;
    // PNG at the compression levels -1 to 9 (any other the compressor
    // refuses, and nothing is left); a type past 3 writes nothing and
    // succeeds. Any other rectangle is refused.
    auto inside = [](const Args& a, int64_t w, int64_t h) {
        return a[0] >= 0 && a[0] < a[2] && a[2] <= w && a[1] >= 0 && a[1] < a[3] && a[3] <= h;
    };
    auto outcome = [](int64_t type, int64_t level) -> int64_t {
        if (type == 2 && (level < -1 || level > 9)) return -1;
        if (type < 0 || type > 3) return 0;
        return 1;
    };
    // The result, and 1 when a file was left: -1 refused, 0 written nothing, 1 written.
    auto saved = [&](int r) -> int64_t { return exists() ? (r == 0 ? 1 : -99) : r; };
    int failures = 0;
    failures += SweepInt("SaveDrawScreenRectToFile", {2, 3, 10, 9, 0, 80, 0, 6},
                         [&](const Args& a) { return saved(SaveDrawScreenRectToFile(I(a[0]), I(a[1]), I(a[2]), I(a[3]), path, I(a[4]), I(a[5]), I(a[6]), I(a[7]))); },
                         [&](const Args& a) { return inside(a, 64, 48) ? outcome(a[4], a[7]) : -1; });
    failures += SweepInt("WriteDrawScreenRectToFile", {2, 3, 10, 9, 2, 80, 0, 6},
                         [&](const Args& a) { return saved(WriteDrawScreenRectToFile(I(a[0]), I(a[1]), I(a[2]), I(a[3]), widePath, I(a[4]), I(a[5]), I(a[6]), I(a[7]))); },
                         [&](const Args& a) { return inside(a, 64, 48) ? outcome(a[4], a[7]) : -1; });
    failures += SweepInt("SaveDrawScreenRectAsJpeg", {2, 3, 10, 9, 80, 0},
                         [&](const Args& a) { return saved(SaveDrawScreenRectAsJpeg(I(a[0]), I(a[1]), I(a[2]), I(a[3]), path, I(a[4]), I(a[5]))); },
                         [&](const Args& a) { return inside(a, 64, 48) ? 1 : -1; });
    failures += SweepInt("SaveDrawScreenRectAsPng", {2, 3, 10, 9, 6},
                         [&](const Args& a) { return saved(SaveDrawScreenRectAsPng(I(a[0]), I(a[1]), I(a[2]), I(a[3]), path, I(a[4]))); },
                         [&](const Args& a) { return inside(a, 64, 48) ? outcome(2, a[4]) : -1; });
    // A graph's rectangle: the graph must be live; its size is 8 x 8.
    auto graphInside = [&](const Args& a) {
        return a[0] == graph_ && inside(Args{a[1], a[2], a[3], a[4]}, 8, 8);
    };
    failures += SweepInt("SaveGraphRectToFile", {graph_, 1, 1, 7, 6, 0, 80, 0, 6},
                         [&](const Args& a) { return saved(SaveGraphRectToFile(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), path, I(a[5]), I(a[6]), I(a[7]), I(a[8]))); },
                         [&](const Args& a) { return graphInside(a) ? outcome(a[5], a[8]) : -1; });
    failures += SweepInt("WriteGraphRectToFile", {graph_, 1, 1, 7, 6, 1, 80, 0, 6},
                         [&](const Args& a) { return saved(WriteGraphRectToFile(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), widePath, I(a[5]), I(a[6]), I(a[7]), I(a[8]))); },
                         [&](const Args& a) { return graphInside(a) ? outcome(a[5], a[8]) : -1; });
    failures += SweepInt("SaveGraphRectAsPng", {graph_, 1, 1, 7, 6, 6},
                         [&](const Args& a) { return saved(SaveGraphRectAsPng(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), path, I(a[5]))); },
                         [&](const Args& a) { return graphInside(a) ? outcome(2, a[5]) : -1; });
    EXPECT_EQ(failures, 0);
}

TEST_F(ImageModelSweepLive, RestoreSourcesKeepTheirSettingsForLiveGraphsOnly) {
    StartLive();
    const int parent = CreateGraphOfSize(8, 8, 0);
    ASSERT_GE(parent, 0);
    ASSERT_EQ(InheritGraphRestoreSource(parent, u"parent.png", 1, 2, 3, -1, nullptr), 0);
    const GraphRestoreSource* parentSource = GetGraphEntry(parent)->restoreSource;
    ASSERT_NE(parentSource, nullptr);
    // (handle, mirror, load setting, colour key off, parent): a live parent
    // shares its source; otherwise a source of the path with the settings as
    // given. No live graph: refused, its source kept.
    auto check = [&](const Args& a, const std::function<int()>& call) -> int64_t {
        const bool live = a[0] == graph_;
        GraphHandleData* entry = GetGraphEntry(graph_);
        const GraphRestoreSource* before = entry->restoreSource;
        const int r = call();
        const GraphRestoreSource* after = entry->restoreSource;
        if (!live) return after == before ? r : -99;
        if (a[4] == parent) return after == parentSource ? r : -98;
        if (after == nullptr || after == parentSource) return -97;
        return after->mirror == I(a[1]) && after->loadSetting == I(a[2]) && after->colourKeyOff == I(a[3]) ? r : -96;
    };
    auto model = [&](const Args& a) -> int64_t { return a[0] == graph_ ? 0 : -1; };
    int failures = 0;
    failures += SweepInt("InheritGraphRestoreSource", {graph_, 0, 0, 0, -1},
                         [&](const Args& a) {
                             return check(a, [&] { return InheritGraphRestoreSource(I(a[0]), u"a.png", I(a[1]), I(a[2]), I(a[3]), I(a[4]), nullptr); });
                         },
                         model);
    // The same from bytes: a size past the bytes says there are more than
    // there are.
    const uint8_t bytes[32] = {1, 2, 3};
    failures += SweepInt("SetGraphRestoreSource", {graph_, 0, 0, 0, -1, 16},
                         [&](const Args& a) {
                             return check(a, [&] {
                                 return SetGraphRestoreSource(nullptr, I(a[0]), nullptr, nullptr, nullptr, nullptr, bytes, size_t(a[5]),
                                                              nullptr, 0, nullptr, nullptr, I(a[1]), I(a[2]), I(a[3]), I(a[4]), nullptr);
                             });
                         },
                         model, false, [](const Args& a) { return static_cast<uint64_t>(a[5]) > 32; });
    // From a 32-bit bitmap of 4 x 4 read through a colour format: a format
    // of the plain type whose pixel size is the bitmap's gives a source
    // holding that format, every field as given, and the bitmap's pixels;
    // any other leaves the graph without a source.
    uint32_t* bits = nullptr;
    Platform::HBITMAP bitmap = Graphics2Test::MakeXrgbBitmap(4, 4, &bits);
    ASSERT_NE(bitmap, nullptr);
    for (int i = 0; i < 16; ++i) bits[i] = 0x01020304u * uint32_t(i + 1);
    ColorFormatRecord xrgb{};
    InitColorFormatXRGB8(&xrgb);
    failures += SweepFormatFields("SetGraphRestoreSource", xrgb, [&](const ColorFormatRecord& f) -> std::string {
        const int r = SetGraphRestoreSource(nullptr, graph_, nullptr, &f, bitmap, nullptr, nullptr, 0, nullptr, 0, nullptr,
                                            nullptr, 0, 0, 0, -1, nullptr);
        const GraphRestoreSource* source = GetGraphEntry(graph_)->restoreSource;
        if (r != 0) return "gives " + std::to_string(r);
        if (f.Type != 0 || f.BytesPerPixel != 4) return source == nullptr ? "" : "keeps a source of a format it cannot read";
        if (source == nullptr || source->colourImage == nullptr) return "keeps no source";
        const BASEIMAGE& image = *source->colourImage;
        if (std::memcmp(&image.Format, &f, sizeof f) != 0) return "holds another format";
        for (int y = 0; y < 4; ++y)
            if (std::memcmp(static_cast<const uint8_t*>(image.Pixels) + y * image.Pitch, bits + 4 * y, 16) != 0)
                return "holds other pixels";
        return "";
    });
    Platform::DeleteObject(bitmap);
    EXPECT_EQ(failures, 0);
}

TEST(ImageModelSweepEdit, NamesHalvesBitmapsAndBlocksAtEveryValue) {
    int failures = 0;
    // "dir.x/name_a.png" cut to the room: whole units while they fit, then
    // the terminator; less room than one unit writes nothing.
    const std::u16string full = u"dir.x/name_a.png";
    failures += SweepInt("MakeAlphaImageFileName", {64},
                         [](const Args& a) -> int64_t {
                             char16_t out[40];
                             std::fill(std::begin(out), std::end(out), u'#');
                             const int r = MakeAlphaImageFileName(u"dir.x/name.png", out, I(a[0]));
                             int64_t units = 0;
                             while (units < 40 && out[units] != u'#') ++units;
                             return r == 0 ? units * 1000 + (units > 0 ? int64_t(out[units - 1]) : 0) : -99;
                         },
                         [&](const Args& a) -> int64_t {
                             if (a[0] < 2) return 0;
                             const int64_t kept = std::min<int64_t>(int64_t(full.size()), (a[0] - 2) / 2);
                             return (kept + 1) * 1000;
                         },
                         false, [](const Args& a) { return a[0] > 80; });
    // An 8 x 8 image of one colour halves into 4 x 4 of the same colour
    // (an odd size other than 1, or a negative one, is refused); sizes past
    // the image say it is larger than it is.
    ColorFormatRecord xrgb{};
    InitColorFormatXRGB8(&xrgb);
    std::vector<uint32_t> src(64, 0x00204080);
    failures += SweepInt("DownscaleImageByHalf", {8, 8},
                         [&](const Args& a) -> int64_t {
                             std::vector<uint32_t> dst(64, 0x5A5A5A5A);
                             const int r = DownscaleImageByHalf(&xrgb, dst.data(), 32, src.data(), 32, 0, 0, 0, 0, I(a[0]), I(a[1]));
                             int64_t written = 0;
                             for (uint32_t v : dst)
                                 if (v != 0x5A5A5A5A) written += v == 0x00204080 ? 1 : 1000;
                             return r * 100000 + written;
                         },
                         [](const Args& a) -> int64_t {
                             const int64_t w = a[0], h = a[1];
                             if ((w != 1 && (w & 1)) || (h != 1 && (h & 1)) || w < 0 || h < 0) return -100000;
                             return (w == 1 ? 1 : w / 2) * (h == 1 ? 1 : h / 2);
                         },
                         false,
                         [](const Args& a) {
                             const bool refused = (a[0] != 1 && (a[0] & 1)) || (a[1] != 1 && (a[1] & 1)) || a[0] < 0 || a[1] < 0;
                             return (a[0] > 8 || a[1] > 8) && !refused;
                         });
    // (forceCopy, forceRgb24): new rows (1) unless the image's own rows
    // serve, when the result is forceCopy as given.
    BASEIMAGE palette{}, rgb{}, argb{};
    ASSERT_EQ(CreatePalette8BaseImage(8, 4, &palette, 0), 0);
    ASSERT_EQ(CreateRgb24BaseImage(4, 4, &rgb), 0);
    ASSERT_EQ(CreateXRGB8BaseImage(8, 4, &argb), 0);
    for (BASEIMAGE* image : {&palette, &rgb, &argb}) std::memset(image->Pixels, 0x33, size_t(image->Pitch) * image->Height);
    auto dib = [](BASEIMAGE* image, const Args& a) -> int64_t {
        // The header and room for a palette of 256 entries behind it.
        alignas(8) uint8_t info[sizeof(Platform::BITMAPINFOHEADER) + 1024 + 16];
        void* pixels = nullptr;
        const int r = BaseImageToDibData(image, reinterpret_cast<Platform::BITMAPINFO*>(info), &pixels, I(a[0]), I(a[1]));
        const bool own = pixels == image->Pixels;
        if (!own && pixels != nullptr) FreeTagged(pixels);
        return int64_t{r} * 2 + (own ? 1 : 0);
    };
    failures += SweepInt("BaseImageToDibData_palette", {0, 0}, [&](const Args& a) { return dib(&palette, a); },
                         [](const Args& a) -> int64_t { return a[1] != 0 || a[0] == 1 ? 2 : a[0] * 2 + 1; });
    failures += SweepInt("BaseImageToDibData_rgb24", {0, 0}, [&](const Args& a) { return dib(&rgb, a); },
                         [](const Args& a) -> int64_t { return a[0] == 1 ? 2 : a[0] * 2 + 1; });
    failures += SweepInt("BaseImageToDibData_xrgb", {0, 0}, [&](const Args& a) { return dib(&argb, a); },
                         [](const Args&) -> int64_t { return 2; });
    FreeImageBuffer(&palette);
    FreeImageBuffer(&rgb);
    FreeImageBuffer(&argb);
    // A 4 x 4 block of one colour expands to ARGB8; a set flag frees the
    // old block (kept otherwise, and freed here: a double free would stop
    // the test).
    failures += SweepInt("DecodeCompressedBaseImage", {1},
                         [](const Args& a) -> int64_t {
                             BASEIMAGE image{};
                             InitColorFormatARGB8(&image.Format);
                             image.Format.Type = BASEIMAGE_TYPE_DXT1;
                             image.Width = image.Height = 4;
                             auto* block = static_cast<uint8_t*>(AllocTagged(8, "ImageModelSweep", __LINE__));
                             const uint8_t white[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
                             std::memcpy(block, white, 8);
                             image.Pixels = block;
                             const int r = DecodeCompressedBaseImage(&image, I(a[0]));
                             const uint32_t first = r == 0 ? *static_cast<uint32_t*>(image.Pixels) : 0;
                             if (a[0] == 0) FreeTagged(block);
                             if (image.Pixels != block) FreeTagged(image.Pixels);
                             return int64_t{r} << 32 | first;
                         },
                         [](const Args&) -> int64_t { return 0xFFFFFFFF; });
    // The four one-pixel bands of the box's outline; a box one pixel wide
    // or high takes the corner-to-corner lines.
    failures += SweepReal({"BoxOutlineBands", {2, 3, 10, 9}, true,
                           [](const Reals& a) {
                               float bands[4][4];
                               BoxOutlineBands(F(a[0]), F(a[1]), F(a[2]), F(a[3]), bands);
                               Reals r;
                               for (auto& band : bands)
                                   for (float v : band) r.push_back(v);
                               return r;
                           },
                           [](const Reals& a) {
                               const float L = F(a[0]), T = F(a[1]), R = F(a[2]), B = F(a[3]);
                               if (R - L == 1.0f || B - T == 1.0f)
                                   return Reals{L, T, R - 1, T + 1, R - 1, T, R, B - 1, L + 1, B - 1, R, B, L, T + 1, L + 1, B};
                               return Reals{L, T, R, T + 1, R - 1, T + 1, R, B, L, T + 1, L + 1, B, L + 1, B - 1, R - 1, B};
                           }});
    EXPECT_EQ(failures, 0);
}

// The thick-shape span tables fill the rows of the draw clip (the 64 x 48
// screen). A circle's rings are walked plainly here (radii up to 4096; the
// far ones only touch the rows they cover), an oval's are refused without
// positive radii and otherwise touch only the rows they cover.
TEST_F(ImageModelSweepLive, SpanTablesFillTheClipRowsTheShapeCovers) {
    StartLive();
    const int64_t top = GraphicsDrawState.clip.top, bottom = GraphicsDrawState.clip.bottom;
    ASSERT_EQ(top, 0);
    ASSERT_EQ(bottom, 48);
    auto clamp16 = [](int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); };
    auto reference = [&](int64_t x, int64_t y, int64_t r, int64_t t, std::vector<SpanTableEntry>& table) {
        const int64_t outer = r + t / 2, inner = r - t / 2 + (t % 2 == 0 ? 1 : 0);
        for (int ring = 0; ring < 2; ++ring) {
            const int64_t R = ring == 0 ? outer : inner;
            int64_t px = 0, py = R, d = 3 - 2 * R;
            auto put = [&](int64_t row, int64_t left, int64_t right) {
                if (row < top || row >= bottom) return;
                SpanTableEntry& e = table[row];
                if (ring == 0) {
                    if (!(e.flags & 1) || left < e.outerLeft) e.outerLeft = clamp16(left);
                    if (!(e.flags & 2) || right > e.outerRight) e.outerRight = clamp16(right);
                    e.flags |= 3;
                } else {
                    if (!(e.flags & 4) || left > e.innerLeft) e.innerLeft = clamp16(left);
                    if (!(e.flags & 8) || right < e.innerRight) e.innerRight = clamp16(right);
                    e.flags |= 12;
                }
            };
            while (px <= py) {
                put(y - py, x - px, x + px), put(y + py, x - px, x + px);
                put(y - px, x - py, x + py), put(y + px, x - py, x + py);
                if (d < 0) d += 4 * px + 6;
                else d += 4 * (px - py) + 10, --py;
                ++px;
            }
        }
    };
    auto rowsOf = [&](const std::vector<SpanTableEntry>& table) {
        int64_t rows = 0;
        for (int64_t row = 0; row < 64; ++row)
            if (table[row].flags != 0) rows = rows * 3 + row + 1;
        return rows;
    };
    auto same = [](const std::vector<SpanTableEntry>& a, const std::vector<SpanTableEntry>& b) {
        return std::memcmp(a.data(), b.data(), a.size() * sizeof(SpanTableEntry)) == 0;
    };
    auto covered = [&](const std::vector<SpanTableEntry>& table, int64_t y, int64_t reach) {
        for (int64_t row = 0; row < 64; ++row)
            if (table[row].flags != 0 && (row < top || row >= bottom || row < y - reach || row > y + reach)) return false;
        return true;
    };
    int failures = 0;
    failures += SweepInt("CalcCircleThicknessSpans", {30, 20, 10, 3},
                         [&](const Args& a) -> int64_t {
                             std::vector<SpanTableEntry> table(64, SpanTableEntry{0, 0, 0, 0, 0});
                             CalcCircleThicknessSpans(I(a[0]), I(a[1]), I(a[2]), I(a[3]), table.data());
                             const int64_t outer = a[2] + I(a[3]) / 2;
                             if (std::abs(a[2]) + std::abs(a[3]) <= 4096) {
                                 std::vector<SpanTableEntry> want(64, SpanTableEntry{0, 0, 0, 0, 0});
                                 reference(a[0], a[1], a[2], I(a[3]), want);
                                 return same(table, want) ? 0 : -99;
                             }
                             const int64_t inner = a[2] - I(a[3]) / 2 + (I(a[3]) % 2 == 0 ? 1 : 0);
                             return covered(table, a[1], std::max<int64_t>({outer, inner, 0}) + 1) ? 0 : -98;
                         },
                         [](const Args&) { return 0; });
    failures += SweepInt("CalcOvalThicknessSpans", {30, 20, 12, 8, 3},
                         [&](const Args& a) -> int64_t {
                             std::vector<SpanTableEntry> table(64, SpanTableEntry{0, 0, 0, 0, 0});
                             const int r = CalcOvalThicknessSpans(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), table.data());
                             if (r != 0) return rowsOf(table) == 0 ? r : -97;
                             return covered(table, a[1], a[3] + I(a[4]) / 2 + 1) ? 0 : -98;
                         },
                         [](const Args& a) -> int64_t {
                             const int64_t h = I(a[4]) / 2, e = I(a[4]) % 2 == 0 ? 1 : 0;
                             return a[2] + e - h > 0 && a[3] + e - h > 0 && a[2] + h > 0 && a[3] + h > 0 ? 0 : -1;
                         },
                         false,
                         // An oval ring whose radius passes 2^29 is walked step by
                         // step where it meets the clip rows: its time grows with
                         // the radius, a test of speed and not of the range.
                         [](const Args& a) {
                             const int64_t h = I(a[4]) / 2, e = I(a[4]) % 2 == 0 ? 1 : 0;
                             const bool rings = a[2] + e - h > 0 && a[3] + e - h > 0 && a[2] + h > 0 && a[3] + h > 0;
                             const int64_t reach = std::max(std::abs(a[2]), std::abs(a[3])) + std::abs(a[4]) / 2 + 1;
                             return rings && reach > 4096 && a[1] - reach < 48 && a[1] + reach >= 0;
                         });
    // An oval that the clip rows hold whole is refused without rings and
    // otherwise touches only the rows it covers, however far it reaches
    // across: its walk moves on over the steps that are out of sight.
    // The far radii, where the clip rows miss the oval (a ring that meets
    // them is walked, above): nothing to write, and 0.
    for (auto [y, rx, ry, t] : {std::array<int, 4>{-100, INT32_MAX, 8, 3}, {INT32_MIN, 12, INT32_MAX, 1}}) {
        std::vector<SpanTableEntry> table(64, SpanTableEntry{0, 0, 0, 0, 0});
        const int r = CalcOvalThicknessSpans(30, y, rx, ry, t, table.data());
        if ((r != 0 || rowsOf(table) != 0) && ++failures <= 10)
            ADD_FAILURE() << "CalcOvalThicknessSpans(30, " << y << ", " << rx << ", " << ry << ", " << t << ") gives " << r;
    }
    // A table that holds spans already: each row the shape writes keeps the
    // widest outer and the narrowest inner span of the two, and a row whose
    // flags say a side is unset takes the shape's; every other row is left
    // as it was, whatever its numbers.
    auto merged = [](std::vector<SpanTableEntry> held, const std::vector<SpanTableEntry>& fresh) {
        for (size_t row = 0; row < held.size(); ++row) {
            SpanTableEntry& e = held[row];
            const SpanTableEntry& f = fresh[row];
            if (f.flags & 1) e.outerLeft = (e.flags & 1) && e.outerLeft <= f.outerLeft ? e.outerLeft : f.outerLeft;
            if (f.flags & 2) e.outerRight = (e.flags & 2) && e.outerRight >= f.outerRight ? e.outerRight : f.outerRight;
            if (f.flags & 4) e.innerLeft = (e.flags & 4) && e.innerLeft >= f.innerLeft ? e.innerLeft : f.innerLeft;
            if (f.flags & 8) e.innerRight = (e.flags & 8) && e.innerRight <= f.innerRight ? e.innerRight : f.innerRight;
            e.flags = int16_t(e.flags | f.flags);
        }
        return held;
    };
    int16_t SpanTableEntry::*const spanFields[5] = {&SpanTableEntry::outerLeft, &SpanTableEntry::outerRight,
                                                    &SpanTableEntry::innerLeft, &SpanTableEntry::innerRight,
                                                    &SpanTableEntry::flags};
    for (int shape = 0; shape < 2; ++shape)
        for (int16_t SpanTableEntry::*field : spanFields)
            for (int16_t value : TypeEnds<int16_t>()) {
                // Every row holds the same entry: a few sides set, spans
                // narrow, and one field at the end of its range.
                SpanTableEntry held{25, 35, 28, 32, 5};
                held.*field = value;
                std::vector<SpanTableEntry> table(64, held), fresh(64, SpanTableEntry{0, 0, 0, 0, 0});
                if (shape == 0) {
                    CalcCircleThicknessSpans(30, 20, 10, 3, table.data());
                    CalcCircleThicknessSpans(30, 20, 10, 3, fresh.data());
                } else {
                    CalcOvalThicknessSpans(30, 20, 12, 8, 3, table.data());
                    CalcOvalThicknessSpans(30, 20, 12, 8, 3, fresh.data());
                }
                if (!same(table, merged(std::vector<SpanTableEntry>(64, held), fresh)) && ++failures <= 10)
                    ADD_FAILURE() << (shape == 0 ? "CalcCircleThicknessSpans" : "CalcOvalThicknessSpans")
                                  << " over a table entry whose field is " << value;
            }
    EXPECT_EQ(failures, 0);
}

// The 2-D vertex lists draw on a device only: on the software renderer a
// list for no graph (-5) or a software graph draws nothing and succeeds; a
// negative count or a handle that is no live graph is refused.
TEST_F(ImageModelSweepLive, VertexListsDrawNothingOnTheSoftwareRenderer) {
    StartLive();
    const DrawVertex2D vertices[3] = {};
    const MEMIMG& screen = SoftwareScreens.main;
    const std::vector<uint8_t> before(screen.Pixels, screen.Pixels + screen.Base->Pitch * 48);
    EXPECT_EQ(SweepInt("DrawVertexList2D", {3, 4, -5, 0},
                       [&](const Args& a) -> int64_t {
                           const int r = DrawVertexList2D(vertices, I(a[0]), I(a[1]), I(a[2]), I(a[3]));
                           return std::equal(before.begin(), before.end(), screen.Pixels) ? r : -99;
                       },
                       [&](const Args& a) -> int64_t {
                           if (a[0] < 0) return -1;
                           return a[2] == -5 || a[2] == graph_ ? 0 : -1;
                       }),
              0);
    // Whatever numbers the vertices hold: nothing drawn, 0.
    int failures = 0;
    auto drawn = [&](const DrawVertex2D& first, const std::string& what) {
        const DrawVertex2D list[3] = {first, {}, {}};
        const int r = DrawVertexList2D(list, 3, 4, -5, 0);
        if ((r != 0 || !std::equal(before.begin(), before.end(), screen.Pixels)) && ++failures <= 10)
            ADD_FAILURE() << "DrawVertexList2D with " << what;
    };
    float DrawVertex2D::*const reals[6] = {&DrawVertex2D::x, &DrawVertex2D::y, &DrawVertex2D::z,
                                           &DrawVertex2D::rhw, &DrawVertex2D::u, &DrawVertex2D::v};
    for (float DrawVertex2D::*field : reals)
        for (double v : FloatEnds()) {
            DrawVertex2D vertex{};
            vertex.*field = F(v);
            drawn(vertex, "a coordinate of " + std::to_string(v));
        }
    uint8_t DrawVertex2D::*const bytes[4] = {&DrawVertex2D::b, &DrawVertex2D::g, &DrawVertex2D::r, &DrawVertex2D::a};
    for (uint8_t DrawVertex2D::*field : bytes)
        for (int64_t v : EndsOf<uint8_t>()) {
            DrawVertex2D vertex{};
            vertex.*field = uint8_t(v);
            drawn(vertex, "a colour byte of " + std::to_string(v));
        }
    EXPECT_EQ(failures, 0);
}

// ---- Kernel choices and the model's geometry helpers --------------------------------------

TEST_F(ImageModelSweepSoft, TheKernelChoicesTakeEveryModeAndFlag) {
    using namespace MemImgDrawCore;
    int failures = 0;
    // Modes 2, 3 and 4 have rows of their own; any other takes mode 0's.
    failures += SweepInt("SpriteRow", {2},
                         [](const Args& a) -> int64_t {
                             const SpriteRowFn f = SpriteRow(I(a[0]));
                             for (int m : {0, 2, 3, 4})
                                 if (f == SpriteRow(m)) return m;
                             return -1;
                         },
                         [](const Args& a) -> int64_t { return a[0] >= 2 && a[0] <= 4 ? a[0] : 0; });
    // Mode 0 the keyed copy, mode 3 its own rows, any other mode 2's.
    failures += SweepInt("PlainRow", {2, 1},
                         [](const Args& a) -> int64_t {
                             const SpriteRowFn f = PlainRow(I(a[0]), a[1] != 0);
                             if (f == PlainRow(0, false)) return 0;
                             for (int m : {2, 3})
                                 for (bool keyed : {false, true})
                                     if (f == PlainRow(m, keyed)) return m * 2 + keyed;
                             return -1;
                         },
                         [](const Args& a) -> int64_t { return a[0] == 0 ? 0 : (a[0] == 3 ? 3 : 2) * 2 + (a[1] != 0); });
    // Colour types 0 and 1 only; any colour value.
    failures += SweepInt("PrepareSolid", {1, 0x123456},
                         [](const Args& a) -> int64_t {
                             SolidState st{};
                             return PrepareSolid(&st, I(a[0]), U32(a[1]));
                         },
                         [](const Args& a) -> int64_t { return a[0] == 0 || a[0] == 1 ? 0 : -1; });
    // Any non-zero flag asks for the transparent colour (the source has it).
    failures += SweepInt("ChooseLoop", {1},
                         [&](const Args& a) -> int64_t {
                             Choice c{};
                             if (!ChooseLoop(&dest_, &source_, I(a[0]), nullptr, false, &c)) return -1;
                             return c.Trans ? 1 : 0;
                         },
                         [](const Args& a) -> int64_t { return a[0] != 0; });
    EXPECT_EQ(failures, 0);
}

TEST(ImageModelSweepModel, TheGeometryHelpersStayWithinTheirRecords) {
    int failures = 0;
    // Records of 32 bytes whose first three floats are the position into a
    // copy `stride` apart: counts past the four records say there are more.
    float shape[4][8];
    for (int v = 0; v < 4; ++v)
        for (int k = 0; k < 8; ++k) shape[v][k] = float(v * 10 + k);
    failures += SweepInt("MV1_D3D9_CopyShapePositions", {4, 20},
                         [&](const Args& a) -> int64_t {
                             std::vector<uint8_t> copy(160, 0xEE), want = copy;
                             MV1_D3D9_CopyShapePositions(reinterpret_cast<const uint8_t*>(shape), I(a[0]), copy.data(), I(a[1]));
                             for (int64_t v = 0; v < a[0]; ++v) std::memcpy(&want[v * a[1]], shape[v], 12);
                             return copy == want ? 0 : -99;
                         },
                         [](const Args&) { return 0; }, false,
                         [](const Args& a) { return a[0] > 4 || (a[0] > 1 && (a[1] < 12 || a[1] > 40)); });
    // Position + normal x width, then the outline colour held to 0..255.
    float copy[2][6] = {{1, 2, 3, 0, 1, 0}, {4, 5, 6, 1, 0, 0}};
    failures += SweepReal({"MV1_D3D9_MakeOutlineVertices", {0.5, 0.2, 0.4, 0.9}, true,
                           [&](const Reals& a) {
                               const float colour[3] = {F(a[1]), F(a[2]), F(a[3])};
                               uint8_t out[32];
                               MV1_D3D9_MakeOutlineVertices(reinterpret_cast<const uint8_t*>(copy), 24, 2, F(a[0]), colour, out);
                               Reals r;
                               for (int v = 0; v < 2; ++v) {
                                   float p[3];
                                   uint32_t c;
                                   std::memcpy(p, out + 16 * v, 12);
                                   std::memcpy(&c, out + 16 * v + 12, 4);
                                   r.insert(r.end(), {p[0], p[1], p[2], double(c)});
                               }
                               return r;
                           },
                           [&](const Reals& a) {
                               uint32_t packed = 0xFF000000u;
                               for (int k = 0; k < 3; ++k) {
                                   const float s = F(a[1 + k]) * 255.0f;
                                   packed |= (!(s > 0.0f) ? 0u : s >= 255.0f ? 255u : uint32_t(s)) << (16 - 8 * k);
                               }
                               Reals r;
                               for (auto& v : copy)
                                   r.insert(r.end(), {v[0] + v[3] * F(a[0]), v[1] + v[4] * F(a[0]), v[2] + v[5] * F(a[0]), double(packed)});
                               return r;
                           }});
    // Mode 1 its own rate; mode 0 adds blend x rate of each active, not
    // excluded attachment; any other mode none. At least 1e-7 applies.
    const ModelShapeAttachment attachments[2] = {{1, 0, 0.5f, 0.5f}, {1, 1, 9.0f, 9.0f}};
    failures += SweepInt("ModelShapeRate", {0, 2},
                         [&](const Args& a) -> int64_t {
                             float rate = -5;
                             const bool applies = ModelShapeRate(I(a[0]), 0.5f, attachments, I(a[1]), &rate);
                             return int64_t{applies} * 1000 + int64_t(rate * 100);
                         },
                         [](const Args& a) -> int64_t {
                             if (a[0] != 0 && a[0] != 1) return -500;
                             const float r = a[0] == 0 && a[1] >= 1 ? 0.5f + 0.25f : 0.5f;
                             return 1000 + int64_t(r * 100);
                         },
                         false, [](const Args& a) { return a[1] > 2; });
    // Each shape vertex whose target is inside the mesh adds rate x its
    // offsets; the others are passed over.
    ModelShapeVertex vertices[2] = {};
    vertices[0].target = 1, vertices[1].target = 3;
    for (int k = 0; k < 3; ++k) vertices[0].position[k] = vertices[1].position[k] = 1, vertices[0].normal[k] = vertices[1].normal[k] = 2;
    failures += SweepInt("ModelApplyShape", {2, 4, 1},
                         [&](const Args& a) -> int64_t {
                             vertices[0].target = I(a[2]);
                             float work[24] = {};
                             ModelApplyShape(0.5f, vertices, I(a[0]), work, I(a[1]));
                             int64_t touched = 0;
                             for (int v = 0; v < 4; ++v)
                                 if (work[6 * v] != 0) touched = touched * 10 + v + 1;
                             return touched;
                         },
                         [](const Args& a) -> int64_t {
                             int64_t touched = 0;
                             const int64_t targets[2] = {a[2], 3};
                             bool hit[4] = {};
                             for (int64_t i = 0; i < std::min<int64_t>(a[0], 2); ++i)
                                 if (targets[i] >= 0 && targets[i] < a[1]) hit[targets[i]] = true;
                             for (int v = 0; v < 4; ++v)
                                 if (hit[v]) touched = touched * 10 + v + 1;
                             return touched;
                         },
                         false, [](const Args& a) { return a[0] > 2 || a[1] > 4; });
    // A record of a vertex of the mesh; none outside it.
    uint8_t records[4 * 12] = {};
    ModelMeshBase mesh{};
    mesh.vertexCount = 4, mesh.vertexStride = 12, mesh.vertices = records;
    failures += SweepInt("ModelMeshVertexRecord", {2},
                         [&](const Args& a) -> int64_t {
                             const uint8_t* r = ModelMeshVertexRecord(mesh, I(a[0]));
                             return r == nullptr ? -1 : (r - records) / 12;
                         },
                         [](const Args& a) -> int64_t { return a[0] >= 0 && a[0] < 4 ? a[0] : -1; });
    // A list vertex's shaped position; zeros for a number outside the list
    // or one naming no mesh vertex.
    float shapeWork[4 * 6];
    for (int i = 0; i < 24; ++i) shapeWork[i] = float(i + 1);
    const int32_t numbers[3] = {2, 9, 0};
    ModelTriangleListBase list{};
    list.vertexCount = 3, list.meshVertexNumbers = numbers;
    ModelMesh shaped{};
    shaped.base = &mesh, shaped.shapeWork = shapeWork;
    failures += SweepInt("ModelShapedVertex", {0},
                         [&](const Args& a) -> int64_t { return int64_t(ModelShapedVertex(shaped, list, I(a[0]))[0]); },
                         [](const Args& a) -> int64_t { return a[0] == 0 ? 13 : a[0] == 2 ? 1 : 0; });
    // Copies of the list's indices, each raised by k x vertex count; fewer
    // than one copy is one. Counts past the room say there is more.
    const uint16_t indices[3] = {0, 1, 2};
    ModelTriangleListBase indexed{};
    indexed.vertexCount = 3, indexed.indexCount = 3, indexed.firstIndex = 0;
    failures += SweepInt("ModelD3D11FillListIndices", {2},
                         [&](const Args& a) -> int64_t {
                             uint16_t node[32];
                             std::fill(std::begin(node), std::end(node), 0xEEEE);
                             ModelD3D11FillListIndices(node, indexed, indices, nullptr, I(a[0]));
                             int64_t filled = 0;
                             while (filled < 32 && node[filled] != 0xEEEE) ++filled;
                             for (int64_t i = 0; i < filled; ++i)
                                 if (node[i] != indices[i % 3] + (i / 3) * 3) return -99;
                             return filled;
                         },
                         [](const Args& a) -> int64_t { return 3 * std::max<int64_t>(a[0], 1); }, false,
                         [](const Args& a) { return a[0] > 10; });
    // Without the device's bone block nothing is written; the next batch
    // starts `copies` x `matricesPerCopy` on (counts past the source say
    // there are more).
    Matrix3x4F matrices[16] = {};
    const int32_t records2[2] = {0, 1};
    failures += SweepInt("ModelFillPackDrawBatch", {2, 3, 2},
                         [&](const Args& a) -> int64_t {
                             return ModelFillPackDrawBatch(matrices, I(a[0]), I(a[1]), records2, I(a[2])) - matrices;
                         },
                         [](const Args& a) -> int64_t { return a[0] > 0 ? a[0] * a[1] : 0; }, false,
                         [](const Args& a) { return a[0] > 4 || (a[0] > 0 && (a[1] < 0 || a[1] > 4)) || a[2] > 2; });
    EXPECT_EQ(failures, 0);
}

TEST(ImageModelSweepModel, TheSkinAndTextureLookupsNameOnlyWhatTheyHold) {
    int failures = 0;
    // A free-bone list of two bones over a table whose second bone is
    // scaled: only a table that holds that bone needs renormalising (counts
    // past the table say it holds more).
    Matrix3x4F unit{}, scaled{};
    for (int i = 0; i < 3; ++i) unit.m[i][i] = 1, scaled.m[i][i] = 2;
    const Matrix3x4F* table[2] = {&unit, &scaled};
    ModelTriangleListBase list{};
    list.vertexType = MODEL_VERTEX_SKIN_FREE, list.boneCount = 2;
    failures += SweepInt("ModelD3D9SkinnedListNeedsRenormalise", {2},
                         [&](const Args& a) -> int64_t { return ModelD3D9SkinnedListNeedsRenormalise(list, table, I(a[0])); },
                         [](const Args& a) -> int64_t { return a[0] >= 2; }, false, [](const Args& a) { return a[0] > 2; });
    // Texture 0 has a user graph, texture 1 its own graph; any other number
    // names none.
    ModelTextureBase textureBase{};
    textureBase.graph = 55;
    ModelTexture textures[2] = {};
    textures[0].userGraphSet = 1, textures[0].userGraph = 77, textures[0].replacementGraph = -1;
    textures[1].base = &textureBase, textures[1].replacementGraph = -1;
    ModelBase base{};
    base.textureCount = 2;
    Model model{};
    model.base = &base, model.textures = textures;
    failures += SweepInt("ModelD3D9TextureGraph", {1, -1},
                         [&](const Args& a) -> int64_t { return ModelD3D9TextureGraph(model, I(a[0]), I(a[1])); },
                         [](const Args& a) -> int64_t { return a[0] == 0 ? 77 : a[0] == 1 ? 55 : -1; });
    EXPECT_EQ(failures, 0);
}

// The shader choice reads the back end's state only: with lighting on and
// one light, a vertex type outside 0 to 2 (or a free-bone list) draws as a
// rigid list, any non-zero outline flag as the outline, and the count of
// active lights only decides whether it passes three.
TEST(ImageModelSweepModel, TheShaderChoiceNormalisesEveryArgument) {
    D3D11DeviceStateData& S = D3D11DeviceState;
    const int lighting = S.lighting, enabled = S.lightEnable[0];
    S.lighting = 1, S.lightEnable[0] = 1;
    const int type = 3;
    std::memcpy(S.lights[0], &type, 4);
    ModelMesh mesh{};
    ModelMeshBase meshBase{};
    ModelMaterial material{};
    ModelMaterialBase materialBase{};
    mesh.base = &meshBase, mesh.material = &material, meshBase.material = &materialBase;
    material.diffuseLayerCount = 1, material.sphereTexture = -1, material.alphaFunction = 5;
    auto pack = [](const ModelShaderChoice& c) {
        return (int64_t(c.vertexEntry) * 4096 + c.pixelEntry) * 64 + c.family * 16 + c.layoutType * 2 + c.layoutBump;
    };
    EXPECT_EQ(SweepInt("ChooseModelShaders", {1, 0, 4},
                       [&](const Args& a) { return pack(ChooseModelShaders(&mesh, I(a[0]), I(a[1]), I(a[2]))); },
                       [&](const Args& a) {
                           const int t = a[0] >= 0 && a[0] <= 2 ? I(a[0]) : 0;
                           return pack(ChooseModelShaders(&mesh, t, a[1] != 0, a[2] > 3 ? 4 : 0));
                       }),
              0);
    // The entries themselves, by the store's table: with fog, bump, shadow
    // and alpha terms 0, the outline pass takes vertex group 8 [4 (2 T)] and
    // pixel group 13 [10]; lit with one light on, more than three active
    // lights take family 1 (vertex group 2 [4 (2 T)], pixel group 5 [0]) when
    // the store holds both, and otherwise family 2: vertex group 11 [C20 +
    // 20 (4 (2 T))] and pixel group 16 [2 C10], from the light tables.
    ASSERT_EQ(UnpackModelShaderCode(), 1);
    auto held = [](int v, int top) { return v < 0 || v > top ? 0 : v; };
    const int c20 = held(D3D11ShaderCodes.threeLightIndex[0 + 4 * (0 + 4 * 3)], 19);
    const int c10 = held(D3D11ShaderCodes.reducedLightIndex[0 + 3 * (0 + 3 * 2)], 9);
    const bool familyOne = D3D11ShaderCodes.model[ModelShaderGroupOf(2)].code != nullptr &&
                           D3D11ShaderCodes.model[ModelShaderGroupOf(5)].code != nullptr;
    EXPECT_EQ(SweepInt("ChooseModelShaders_table", {1, 0, 4},
                       [&](const Args& a) { return pack(ChooseModelShaders(&mesh, I(a[0]), I(a[1]), I(a[2]))); },
                       [&](const Args& a) {
                           const int T = a[0] >= 0 && a[0] <= 2 ? I(a[0]) : 0;
                           ModelShaderChoice c{-1, -1, 0, 0, 0, T};
                           if (a[1] != 0) {
                               c.vertexEntry = ModelShaderGroupOf(8) + 4 * (2 * T), c.pixelEntry = ModelShaderGroupOf(13) + 10;
                           } else if (a[2] > 3 && familyOne) {
                               c.vertexEntry = ModelShaderGroupOf(2) + 4 * (2 * T), c.pixelEntry = ModelShaderGroupOf(5);
                               c.family = 1;
                           } else {
                               c.vertexEntry = ModelShaderGroupOf(11) + c20 + 20 * (4 * (2 * T));
                               c.pixelEntry = ModelShaderGroupOf(16) + 2 * c10;
                               c.family = 2;
                           }
                           return pack(c);
                       }),
              0);
    S.lighting = lighting, S.lightEnable[0] = enabled;
}

// A list vertex of a four-bone list written in the Direct3D 9 layout of two
// texture sets, read back byte for byte: the position and normal as given;
// the bone bytes index x 3 + raise, kept to their low eight bits, and the
// weights from the list's record; the colours and sets from the mesh vertex
// the list vertex names. A number outside the list names no vertex: its
// bones are 0 with the whole weight on the first, and it takes no colour and
// the empty sets. The layout's stride and declaration word are not read;
// a bone count of 0 or less writes no bones, more than the eight a record
// holds writes the eight.
TEST(ImageModelSweepModel, TheListVertexWritesItsOwnRecordAndNoneOutsideTheList) {
    constexpr int kOut = 256;
    const ModelD3D9Layout layout = ModelD3D9GetLayout(1, 0, 2);
    // Mesh vertices of 36 bytes: numbers, diffuse, specular, a word, two sets.
    std::vector<uint8_t> meshRecords(2 * 36);
    for (size_t i = 0; i < meshRecords.size(); ++i) meshRecords[i] = uint8_t(i * 11 + 3);
    ModelMeshBase mesh{};
    mesh.vertexCount = 2, mesh.vertexStride = 36, mesh.vertices = meshRecords.data(), mesh.textureSetCount = 2;
    // List vertex 0 names mesh vertex 1, vertex 1 a mesh vertex past the mesh.
    const int32_t numbers[2] = {1, 7};
    std::vector<uint8_t> records(2 * 48, 0);
    const float weights[2][4] = {{0.5f, 0.25f, 0.125f, 0.125f}, {0.75f, 0.25f, 0, 0}};
    const uint8_t indices[2][4] = {{1, 2, 85, 200}, {9, 8, 7, 6}};
    for (int v = 0; v < 2; ++v) std::memcpy(&records[48 * v], weights[v], 16), std::memcpy(&records[48 * v + 44], indices[v], 4);
    ModelTriangleListBase list{};
    list.vertexType = MODEL_VERTEX_SKIN4, list.vertexCount = 2, list.vertexRecords = records.data();
    list.mesh = &mesh, list.meshVertexNumbers = numbers;
    const float position[3] = {1, 2, 3}, normal[9] = {4, 5, 6, 7, 8, 9, 10, 11, 12};
    auto write = [&](const ModelD3D9Layout& l, int v, int raise) {
        std::vector<uint8_t> out(kOut, 0xEE);
        ModelD3D9WriteListVertex(out.data(), l, list, v, position, normal, raise);
        return out;
    };
    // The layout's bytes as the rule gives them, worked from the records.
    auto model = [&](const ModelD3D9Layout& l, int64_t v, int64_t raise) {
        std::vector<uint8_t> out(kOut, 0xEE);
        const bool inList = v >= 0 && v < list.vertexCount;
        std::memcpy(&out[l.position], position, 12);
        const int bones = std::min(l.boneCount, 8);
        if (bones > 0) {
            uint8_t index[8] = {};
            float weight[8] = {1, 0, 0, 0, 0, 0, 0, 0};
            if (inList) std::memcpy(index, indices[v], 4), std::memcpy(weight, weights[v], 16);
            for (int k = 0; k < bones; ++k) out[l.boneIndices + k] = uint8_t(index[k] * 3u + uint32_t(raise));
            std::memcpy(&out[l.weights], weight, 4 * size_t(bones));
        }
        std::memcpy(&out[l.normal], normal, 12);
        const uint8_t* meshVertex = inList && numbers[v] >= 0 && numbers[v] < mesh.vertexCount
                                        ? &meshRecords[size_t(numbers[v]) * 36]
                                        : nullptr;
        const uint8_t none[4] = {};
        std::memcpy(&out[l.diffuse], meshVertex != nullptr ? meshVertex + 8 : none, 4);
        std::memcpy(&out[l.specular], meshVertex != nullptr ? meshVertex + 12 : none, 4);
        for (int s = 0; s < l.setCount; ++s) {
            float set[4] = {0, 0, 1, 1};
            if (meshVertex != nullptr) std::memcpy(set, meshVertex + 20 + 8 * s, 8);
            std::memcpy(&out[l.sets + 16 * s], set, 16);
        }
        return out;
    };
    int failures = 0;
    failures += SweepInt("ModelD3D9WriteListVertex", {0, 3},
                         [&](const Args& a) -> int64_t { return write(layout, I(a[0]), I(a[1])) == model(layout, a[0], a[1]); },
                         [](const Args&) -> int64_t { return 1; });
    // The layout's counts and the words it is not read for, one at a time.
    const std::pair<const char*, int32_t ModelD3D9Layout::*> counts[] = {
        {"stride", &ModelD3D9Layout::stride}, {"boneCount", &ModelD3D9Layout::boneCount},
        {"setCount", &ModelD3D9Layout::setCount}};
    for (const auto& [name, field] : counts)
        for (int32_t value : TypeEnds<int32_t>()) {
            // A set count sizes the caller's record: only its small ends.
            if (field == &ModelD3D9Layout::setCount && value > 2) continue;
            ModelD3D9Layout l = layout;
            l.*field = value;
            if (write(l, 0, 3) != model(l, 0, 3) && ++failures <= 10)
                ADD_FAILURE() << "ModelD3D9WriteListVertex layout." << name << " = " << value;
        }
    for (uint32_t value : TypeEnds<uint32_t>()) {
        ModelD3D9Layout l = layout;
        l.fvf = value;
        if (write(l, 1, 3) != model(l, 1, 3) && ++failures <= 10)
            ADD_FAILURE() << "ModelD3D9WriteListVertex layout.fvf = " << value;
    }
    EXPECT_EQ(failures, 0);
}

// Toon lighting takes any non-zero renormalise flag as set.
TEST(ImageModelSweepModel, TheToonLightingTakesEveryFlag) {
    ModelToonLight lights[ModelToonMaxLights] = {{3, {0, 0, 0}, {0, 0, 1}, 0.5f, 1.0f}, {1, {0, 0, 0}, {0, 0, 1}, 0.5f, 1.0f},
                                                 {2, {1, 1, -2}, {0, 0, 1}, 0.5f, 0.5f}, {2, {0, 0, 0}, {0, 1, 0}, 0.3f, 1.2f}};
    float registers[ModelToonRegisterCount * 4];
    for (int i = 0; i < ModelToonRegisterCount * 4; ++i) registers[i] = float(i % 7) * 0.2f;
    ModelToonEnvironment environment{};
    environment.lightCount = 3, environment.lights = lights, environment.registers = registers;
    CreateIdentityMatrix(&environment.view);
    std::vector<int32_t> numbers = {0, 1};
    std::vector<uint8_t> mesh(4 * 32, 0x80);
    auto light = [&](int renormalise) {
        std::vector<uint8_t> copy(2 * 80, 0);
        const float normals[2][6] = {{0, 0, 0, 0, 0, 3}, {1, 1, 1, 2, 0, 0}};
        for (int v = 0; v < 2; ++v) std::memcpy(&copy[80 * v], normals[v], 24);
        ModelToonVertices vertices{};
        vertices.copy = copy.data(), vertices.stride = 80, vertices.vertexCount = 2;
        vertices.meshVertexNumbers = numbers.data(), vertices.meshVertices = mesh.data();
        vertices.meshVertexStride = 32, vertices.meshVertexCount = 4, vertices.materialType = 1, vertices.sphereTexture = -1;
        ModelD3D9LightToonVertices(environment, vertices, renormalise, nullptr);
        uint64_t sum = 0;
        for (uint8_t b : copy) sum = sum * 131 + b;
        return int64_t(sum & 0x7FFFFFFFFFFFFFFF);
    };
    EXPECT_EQ(SweepInt("ModelD3D9LightToonVertices", {1}, [&](const Args& a) { return light(I(a[0])); },
                       [&](const Args& a) { return light(a[0] != 0 ? 1 : 0); }),
              0);
}

// The model helpers' floats at every end: each result is the rule's formula
// in float, NaN and the infinities going through it as IEEE arithmetic
// takes them.
TEST(ImageModelSweepModel, TheHelpersTakeEveryFloatThroughTheirFormulas) {
    int failures = 0;
    // Rate x each offset added to the work of the vertex the record names.
    failures += SweepReal({"ModelApplyShape", {0.5, 1, 2}, true,
                           [](const Reals& a) {
                               ModelShapeVertex vertex{};
                               vertex.target = 1;
                               for (int k = 0; k < 3; ++k) vertex.position[k] = F(a[1]), vertex.normal[k] = F(a[2]);
                               float work[12];
                               for (int i = 0; i < 12; ++i) work[i] = float(i);
                               ModelApplyShape(F(a[0]), &vertex, 1, work, 2);
                               return Reals(work, work + 12);
                           },
                           [](const Reals& a) {
                               Reals r;
                               for (int i = 0; i < 12; ++i)
                                   r.push_back(i < 6 ? float(i) : float(i) + F(a[0]) * F(i < 9 ? a[1] : a[2]));
                               return r;
                           }});
    // Own rate plus blend x animation rate of each active attachment that is
    // not excluded; whether it applies (at least 1e-7, NaN not).
    failures += SweepReal({"ModelShapeRate", {0.25, 0.5, 0.5}, true,
                           [](const Reals& a) {
                               const ModelShapeAttachment attachment{1, 0, F(a[1]), F(a[2])};
                               float rate = -5;
                               const bool applies = ModelShapeRate(0, F(a[0]), &attachment, 1, &rate);
                               return Reals{double(applies), rate};
                           },
                           [](const Reals& a) {
                               const float r = F(a[0]) + F(a[1]) * F(a[2]);
                               return Reals{double(r >= 1e-7f), r};
                           }});
    for (int field = 0; field < 2; ++field)
        for (int64_t v : EndsOf<uint8_t>()) {
            ModelShapeAttachment attachment{1, 0, 0.5f, 0.5f};
            (field == 0 ? attachment.active : attachment.excluded) = uint8_t(v);
            float rate = -5;
            ModelShapeRate(0, 0.25f, &attachment, 1, &rate);
            const bool counts = attachment.active != 0 && attachment.excluded == 0;
            if (rate != (counts ? 0.5f : 0.25f) && ++failures <= 10)
                ADD_FAILURE() << "ModelShapeRate attachment field " << field << " = " << v << " gives " << rate;
        }
    // A column of the upper 3 x 3 whose squared length (in float) lies
    // outside 0.999 to 1.001 asks for renormalising; NaN compares as neither.
    auto outOfUnit = [](const float m[3][4], int rows) {
        (void)rows;
        for (int c = 0; c < 3; ++c) {
            const float squared = m[0][c] * m[0][c] + m[1][c] * m[1][c] + m[2][c] * m[2][c];
            if (squared < 0.999f || squared > 1.001f) return true;
        }
        return false;
    };
    for (int element = 0; element < 16; ++element)
        for (double v : FloatEnds()) {
            Matrix4x4F m4{};
            Matrix3x4F m3{};
            for (int i = 0; i < 3; ++i) m4.m[i][i] = m3.m[i][i] = 1;
            m4.m[3][3] = 1;
            m4.m[element / 4][element % 4] = F(v);
            if (element < 12) m3.m[element / 4][element % 4] = F(v);
            float upper[3][4];
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) upper[r][c] = m4.m[r][c];
            if (ModelD3D9AxesNeedRenormalise(m4) != outOfUnit(upper, 4) && ++failures <= 10)
                ADD_FAILURE() << "ModelD3D9AxesNeedRenormalise(4x4) element " << element << " = " << v;
            if (element < 12 && ModelD3D9AxesNeedRenormalise(m3) != outOfUnit(m3.m, 3) && ++failures <= 10)
                ADD_FAILURE() << "ModelD3D9AxesNeedRenormalise(3x4) element " << element << " = " << v;
        }
    // Without the device's bone block nothing is written, whatever the
    // matrices hold: the next batch starts two copies on.
    for (double v : FloatEnds()) {
        Matrix3x4F matrices[4] = {};
        for (auto& m : matrices)
            for (auto& row : m.m)
                for (float& x : row) x = F(v);
        const int32_t records[1] = {0};
        if (ModelFillPackDrawBatch(matrices, 2, 2, records, 1) != matrices + 4 && ++failures <= 10)
            ADD_FAILURE() << "ModelFillPackDrawBatch over matrices of " << v;
    }
    EXPECT_EQ(failures, 0);
}

// Outline vertices: each vertex of the copy moved along its normal; the
// stride places the reads in the copy, so a list of one vertex takes any
// stride, and a count of 0 or less writes nothing.
TEST(ImageModelSweepModel, TheOutlineVerticesTakeEveryStrideAndCount) {
    const float copy[2][6] = {{1, 2, 3, 0, 1, 0}, {4, 5, 6, 1, 0, 0}};
    const float colour[3] = {0.2f, 0.4f, 0.9f};
    auto bytes = [&](int stride, int count) {
        std::vector<uint8_t> out(48, 0xEE);
        MV1_D3D9_MakeOutlineVertices(reinterpret_cast<const uint8_t*>(copy), stride, count, 0.5f, colour, out.data());
        return out;
    };
    auto model = [&](int64_t count) {
        std::vector<uint8_t> out(48, 0xEE);
        for (int64_t v = 0; v < std::min<int64_t>(count, 2); ++v) {
            const float p[3] = {copy[v][0] + copy[v][3] * 0.5f, copy[v][1] + copy[v][4] * 0.5f, copy[v][2] + copy[v][5] * 0.5f};
            const uint32_t packed = 0xFF000000u | 51u << 16 | 102u << 8 | 229u;
            std::memcpy(&out[size_t(16 * v)], p, 12), std::memcpy(&out[size_t(16 * v + 12)], &packed, 4);
        }
        return out;
    };
    EXPECT_EQ(SweepInt("MV1_D3D9_MakeOutlineVertices", {24, 2},
                       [&](const Args& a) -> int64_t { return bytes(I(a[0]), I(a[1])) == model(a[1]); },
                       [](const Args&) -> int64_t { return 1; }, false,
                       [](const Args& a) { return a[1] > 2 || (a[1] == 2 && a[0] != 24); }),
              0);
}

// Toon lighting through a world matrix lights the vertex that matrix moves:
// the same colours as lighting the moved position and the normal turned and
// made unit, without one. Each element of the matrix at every float end.
TEST(ImageModelSweepModel, TheToonLightingMovesEachVertexByItsWorld) {
    ModelToonLight lights[ModelToonMaxLights] = {{3, {0, 0, 0}, {0, 0, 1}, 0.5f, 1.0f}, {1, {1, 2, -3}, {0, 0, 1}, 0.5f, 1.0f},
                                                 {2, {1, 1, -2}, {0, 0, 1}, 0.5f, 0.5f}, {2, {0, 0, 0}, {0, 1, 0}, 0.3f, 1.2f}};
    float registers[ModelToonRegisterCount * 4];
    for (int i = 0; i < ModelToonRegisterCount * 4; ++i) registers[i] = float(i % 7) * 0.2f;
    ModelToonEnvironment environment{};
    environment.lightCount = 3, environment.lights = lights, environment.registers = registers;
    CreateIdentityMatrix(&environment.view);
    const int32_t numbers[1] = {0};
    std::vector<uint8_t> mesh(32, 0x80);
    const float vertex[6] = {0.5f, -1, 2, 0, 0.6f, 0.8f};
    // The colours and sets a light gives the vertex (bytes 24 on).
    auto light = [&](const float* pn, const Matrix4x4F* world) {
        uint8_t copy[80] = {};
        std::memcpy(copy, pn, 24);
        ModelToonVertices vertices{};
        vertices.copy = copy, vertices.stride = 80, vertices.vertexCount = 1;
        vertices.meshVertexNumbers = numbers, vertices.meshVertices = mesh.data();
        vertices.meshVertexStride = 32, vertices.meshVertexCount = 1, vertices.materialType = 1, vertices.sphereTexture = -1;
        ModelD3D9LightToonVertices(environment, vertices, 0, world);
        return std::vector<uint8_t>(copy + 24, copy + 80);
    };
    auto rotate = [](const float* v, const Matrix4x4F& m) {
        return std::array<float, 3>{v[0] * m.m[0][0] + v[1] * m.m[1][0] + v[2] * m.m[2][0],
                                    v[0] * m.m[0][1] + v[1] * m.m[1][1] + v[2] * m.m[2][1],
                                    v[0] * m.m[0][2] + v[1] * m.m[1][2] + v[2] * m.m[2][2]};
    };
    // A finite normal whose float square overflows still has its float
    // length: that one is worked in double.
    auto Length = [](const std::array<float, 3>& n, float squared) {
        if (std::isinf(squared) && std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2]))
            return float(std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]));
        return float(std::sqrt(double(squared)));
    };
    int failures = 0;
    for (int element = 0; element < 16; ++element)
        for (double v : FloatEnds()) {
            Matrix4x4F world{};
            CreateIdentityMatrix(&world);
            world.m[element / 4][element % 4] = F(v);
            const std::array<float, 3> p = rotate(vertex, world), n = rotate(vertex + 3, world);
            const float squared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
            const float length = Length(n, squared);
            const float moved[6] = {p[0] + world.m[3][0], p[1] + world.m[3][1], p[2] + world.m[3][2],
                                    squared < 1e-7f ? -1 : n[0] / length, squared < 1e-7f ? -1 : n[1] / length,
                                    squared < 1e-7f ? -1 : n[2] / length};
            if (light(vertex, &world) != light(moved, nullptr) && ++failures <= 10)
                ADD_FAILURE() << "ModelD3D9LightToonVertices world element " << element << " = " << v;
        }
    // The list road reads the back end's lights; with the same world it lights
    // as the list road without one lights the moved vertex.
    uint8_t meshVertices[32];
    std::memset(meshVertices, 0x80, sizeof meshVertices);
    std::memset(meshVertices, 0, 8);
    ModelMeshBase meshBase{};
    meshBase.vertexCount = 1, meshBase.vertexStride = 32, meshBase.vertices = meshVertices;
    ModelMaterialBase materialBase{};
    materialBase.type = 1;
    ModelMaterial material{};
    material.base = &materialBase, material.sphereTexture = -1;
    ModelMesh meshRecord{};
    meshRecord.base = &meshBase, meshRecord.material = &material;
    ModelTriangleListBase list{};
    list.vertexCount = 1, list.meshVertexNumbers = numbers;
    auto lightList = [&](const float* pn, const Matrix4x4F* world) {
        uint8_t copy[80] = {};
        std::memcpy(copy, pn, 24);
        MV1_D3D9_LightToonTriangleList(meshRecord, list, copy, 80, 0, world);
        return std::vector<uint8_t>(copy + 24, copy + 80);
    };
    for (int element = 0; element < 16; ++element)
        for (double v : FloatEnds()) {
            Matrix4x4F world{};
            CreateIdentityMatrix(&world);
            world.m[element / 4][element % 4] = F(v);
            const std::array<float, 3> p = rotate(vertex, world), n = rotate(vertex + 3, world);
            const float squared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
            const float length = Length(n, squared);
            const float moved[6] = {p[0] + world.m[3][0], p[1] + world.m[3][1], p[2] + world.m[3][2],
                                    squared < 1e-7f ? -1 : n[0] / length, squared < 1e-7f ? -1 : n[1] / length,
                                    squared < 1e-7f ? -1 : n[2] / length};
            if (lightList(vertex, &world) != lightList(moved, nullptr) && ++failures <= 10)
                ADD_FAILURE() << "MV1_D3D9_LightToonTriangleList world element " << element << " = " << v;
        }
    EXPECT_EQ(failures, 0);
}

// Lists of one vertex: any stride puts it at the start of the output, so
// every stride is served; the result and the bytes are those of the
// ordinary stride (a bone count of 0 or less keeps the record's place).
TEST(ImageModelSweepModel, OneVertexListsSkinAndLightAtEveryStride) {
    int failures = 0;
    Matrix3x4F bones[2] = {};
    for (auto& m : bones)
        for (int i = 0; i < 3; ++i) m.m[i][i] = 1;
    bones[0].m[0][3] = 10, bones[1].m[1][3] = 20;
    const Matrix3x4F* table[2] = {&bones[0], &bones[1]};
    // A free-bone record: position, normal at 16, one (bone, weight) pair at 32.
    uint8_t record[40] = {};
    const float position[3] = {1, 2, 3}, normal[3] = {0, 0, 1}, weight = 1;
    const int32_t bone = 1;
    std::memcpy(record, position, 12), std::memcpy(record + 16, normal, 12);
    std::memcpy(record + 32, &bone, 4), std::memcpy(record + 36, &weight, 4);
    const ModelFreeBoneInput input{record, 40, 1, 1, nullptr};
    auto skin = [&](int count, int stride) {
        uint8_t out[64];
        std::memset(out, 0xEE, sizeof out);
        ModelSkinFreeBoneVertices(input, table, count, out, stride);
        uint64_t sum = 0;
        for (uint8_t b : out) sum = sum * 131 + b;
        return int64_t(sum & 0x7FFFFFFFFFFFFFFF);
    };
    failures += SweepInt("ModelSkinFreeBoneVertices", {2, 24}, [&](const Args& a) { return skin(I(a[0]), I(a[1])); },
                         [&](const Args& a) { return skin(a[0] <= 0 ? 0 : I(a[0]), 24); }, false,
                         [](const Args& a) { return a[0] > 2; });
    // A rigid list of one vertex through the frame's bones.
    uint8_t rigid[32] = {};
    std::memcpy(rigid, position, 12), std::memcpy(rigid + 12, normal, 12);
    ModelTriangleListBase list{};
    list.vertexType = MODEL_VERTEX_RIGID, list.vertexCount = 1;
    ModelFrameBase frameBase{};
    frameBase.usedBoneCount = 2;
    ModelFrame frame{};
    frame.base = &frameBase, frame.boneMatrices = table;
    auto skinList = [&](int stride) {
        uint8_t out[64];
        std::memset(out, 0xEE, sizeof out);
        const int r = MV1_D3D9_SkinTriangleListOfFrame(list, frame, rigid, out, stride);
        uint64_t sum = 0;
        for (uint8_t b : out) sum = sum * 131 + b;
        return int64_t(sum & 0xFFFFFFFFFFFF) * 4 + (r & 3);
    };
    failures += SweepInt("MV1_D3D9_SkinTriangleListOfFrame", {32}, [&](const Args& a) { return skinList(I(a[0])); },
                         [&](const Args&) { return skinList(32); });
    // Toon lighting of one vertex with the back end's environment.
    uint8_t meshVertices[32];
    std::memset(meshVertices, 0x80, sizeof meshVertices);
    std::memset(meshVertices, 0, 8);
    ModelMeshBase meshBase{};
    meshBase.vertexCount = 1, meshBase.vertexStride = 32, meshBase.vertices = meshVertices;
    ModelMaterialBase materialBase{};
    materialBase.type = 1;
    ModelMaterial material{};
    material.base = &materialBase, material.sphereTexture = -1;
    ModelMesh mesh{};
    mesh.base = &meshBase, mesh.material = &material;
    const int32_t numbers[1] = {0};
    ModelTriangleListBase toonList{};
    toonList.vertexCount = 1, toonList.meshVertexNumbers = numbers;
    auto lightList = [&](int stride, int renormalise) {
        uint8_t copy[80];
        std::memset(copy, 0, sizeof copy);
        const float n[6] = {0, 0, 0, 0, 0, 2};
        std::memcpy(copy, n, 24);
        MV1_D3D9_LightToonTriangleList(mesh, toonList, copy, stride, renormalise, nullptr);
        uint64_t sum = 0;
        for (uint8_t b : copy) sum = sum * 131 + b;
        return int64_t(sum & 0x7FFFFFFFFFFFFFFF);
    };
    failures += SweepInt("MV1_D3D9_LightToonTriangleList", {80, 1}, [&](const Args& a) { return lightList(I(a[0]), I(a[1])); },
                         [&](const Args& a) { return lightList(80, a[1] != 0); });
    EXPECT_EQ(failures, 0);
}

// A list vertex in the Direct3D 11 layout: list vertex 0 names mesh vertex
// 0, vertex 1 names none, a number outside the list names none either; any
// non-zero bump flag writes the tangent and binormal.
TEST(ImageModelSweepModel, TheDirect3D11ListVertexNamesOnlyItsOwnVertices) {
    uint8_t meshRecord[36] = {};
    for (int i = 8; i < 16; ++i) meshRecord[i] = uint8_t(i * 9);
    ModelMeshBase mesh{};
    mesh.vertexCount = 1, mesh.vertexStride = 36, mesh.vertices = meshRecord;
    float normals[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ModelFrameBase frame{};
    frame.normals = normals;
    const int32_t numbers[2] = {0, 99};
    ModelTriangleListBase list{};
    list.vertexCount = 2, list.meshVertexNumbers = numbers;
    const float position[3] = {1, 2, 3};
    auto write = [&](int bump, int v) {
        uint8_t out[160];
        std::memset(out, 0xEE, sizeof out);
        uint8_t* cursor = out;
        ModelD3D11WriteListVertex(&cursor, mesh, frame, bump, v, list, position, nullptr, nullptr, nullptr, nullptr);
        uint64_t sum = 0;
        for (uint8_t b : out) sum = sum * 131 + b;
        return int64_t(sum & 0xFFFFFFFFFFFF) * 256 + (cursor - out);
    };
    EXPECT_EQ(SweepInt("ModelD3D11WriteListVertex", {1, 0}, [&](const Args& a) { return write(I(a[0]), I(a[1])); },
                       [&](const Args& a) { return write(a[0] != 0, a[1] == 0 ? 0 : 1); }),
              0);
}

// ---- The Direct3D 11 model draw set-up on a device --------------------------------------

// The Direct3D 11 back end's state over a device of the stand-in (GL
// through Mesa's offscreen EGL): its constant blocks and standard vertex
// buffer made, as the back end makes them at its start.
class GpuSweepModelD3D11 : public ::testing::Test {
protected:
    void SetUp() override {
        static void* egl = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
        static void* dri = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        (void)egl, (void)dri;
        ASSERT_EQ(Platform::D3D11CreateDevice(nullptr, Platform::D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                              Platform::D3D11_SDK_VERSION, &device_, nullptr, &context_),
                  Platform::S_OK)
            << "no OpenGL 4.5 core context offscreen: run with SDL_VIDEODRIVER=offscreen";
        GD3D11.Device = device_, GD3D11.Context = context_;
        ResetD3D11DeviceState();
        D3D11DeviceStateData& s = D3D11DeviceState;
        s.rasterizerDesc = {Platform::D3D11_FILL_SOLID, Platform::D3D11_CULL_NONE, Platform::FALSE, 0, 0, 0, Platform::TRUE, Platform::FALSE, Platform::FALSE, Platform::FALSE};
        s.depthStencilDesc = {};
        s.depthStencilDesc.DepthFunc = Platform::D3D11_COMPARISON_LESS_EQUAL;
        s.batchTopology = Platform::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
        s.alphaTestRef = -1;
        ASSERT_EQ(G_D3D11_CreateConstantBuffers(), 0);
        ASSERT_EQ(G_D3D11_CreateStandardVertexBuffer(), 0);
        mesh_.base = &meshBase_, mesh_.material = &material_, meshBase_.material = &materialBase_;
        material_.diffuseLayerCount = 1, material_.sphereTexture = -1, material_.alphaFunction = 5;
    }
    void TearDown() override {
        ReleaseStandardShaders();
        ReleaseModelInputLayouts();
        G_D3D11_ReleaseSamplerStates();
        G_D3D11_ReleaseRasterizerStates();
        G_D3D11_ReleaseDepthStencilStates();
        G_D3D11_ReleaseBlendStates();
        G_D3D11_ReleaseCommonVertexBuffer();
        G_D3D11_ReleaseCommonIndexBuffer();
        G_D3D11_ReleaseStandardVertexBuffer();
        G_D3D11_ReleaseConstantBuffers();
        ResetD3D11DeviceState();
        GD3D11 = D3D11DeviceObjects{};
        if (context_ != nullptr) context_->Release();
        if (device_ != nullptr) device_->Release();
    }
    Platform::ID3D11Device* device_ = nullptr;
    Platform::ID3D11DeviceContext* context_ = nullptr;
    ModelMesh mesh_{};
    ModelMeshBase meshBase_{};
    ModelMaterial material_{};
    ModelMaterialBase materialBase_{};
};

// A vertex type outside 0 to 2 draws as a rigid list and any non-zero
// outline flag as the outline: the shaders bound are those of the
// normalised arguments, and the set-up succeeds for every value.
TEST_F(GpuSweepModelD3D11, TheShaderSetUpBindsTheShadersOfEveryValue) {
    auto bound = [&](int type, int outline) -> int64_t {
        const int r = MV1_D3D11_ShaderSetup(&mesh_, type, outline);
        const ModelShaderChoice c = ChooseModelShaders(&mesh_, type, outline, GetLightTableView().activeCount);
        const bool same = c.vertexEntry >= 0 && D3D11DeviceState.vertexShader == D3D11Shaders.model[c.vertexEntry] &&
                          D3D11DeviceState.pixelShader == D3D11Shaders.model[c.pixelEntry];
        return r * 2 + (same ? 1 : 0);
    };
    EXPECT_EQ(SweepInt("MV1_D3D11_ShaderSetup", {1, 0}, [&](const Args& a) { return bound(I(a[0]), I(a[1])); },
                       [](const Args&) -> int64_t { return 3; }),
              0);
}

// The outline's width goes to the model parameter as given (a zero of
// either sign is the same parameter: the setter keeps an equal value).
TEST_F(GpuSweepModelD3D11, TheOutlineMaterialTakesEveryWidth) {
    EXPECT_EQ(SweepReal({"MV1_D3D11_SetupOutlineMaterial", {1.5}, true,
                         [&](const Reals& a) {
                             MV1_D3D11_SetupOutlineMaterial(&mesh_, F(a[0]));
                             const float* f = static_cast<const float*>(D3D11DeviceState.transformConstants->data);
                             return Reals{f[56] + 0.0, f[57] + 0.0, f[58] + 0.0, f[59] + 0.0};
                         },
                         [](const Reals& a) {
                             const double w = F(a[0]) + 0.0;
                             return Reals{w, w, w, w};
                         }}),
              0);
}

// A rigid mesh's world matrix goes to its place in the common block as
// given, whatever its numbers.
TEST_F(GpuSweepModelD3D11, TheMeshWorldMatrixIsStoredAsGiven) {
    int failures = 0;
    for (int element = 0; element < 12; ++element)
        for (double v : FloatEnds()) {
            Matrix3x4F m{};
            for (int i = 0; i < 3; ++i) m.m[i][i] = 1;
            m.m[element / 4][element % 4] = F(v);
            MV1_D3D11_SetMeshWorldMatrix(&m);
            const uint8_t* block = static_cast<const uint8_t*>(D3D11DeviceState.transformConstants->data);
            if (std::memcmp(block + ModelWorldMatrixOffset, &m, sizeof m) != 0 && ++failures <= 10)
                ADD_FAILURE() << "MV1_D3D11_SetMeshWorldMatrix element " << element << " = " << v;
        }
    EXPECT_EQ(failures, 0);
}

// Without a device the mesh draws of both back ends draw nothing and
// report 0 for every list number, the mesh untouched.
TEST_F(ImageModelSweepLive, WithoutADeviceTheMeshDrawsDoNothing) {
    StartLive();
    ModelMesh mesh{};
    mesh.blendMode = 7;
    int failures = 0;
    failures += SweepInt("DrawModelMeshD3D11", {-1},
                         [&](const Args& a) -> int64_t { return DrawModelMeshD3D11(&mesh, I(a[0])) + (mesh.blendMode - 7) * 100; },
                         [](const Args&) { return 0; });
    failures += SweepInt("DrawModelMeshD3D9", {-1},
                         [&](const Args& a) -> int64_t { return DrawModelMeshD3D9(&mesh, I(a[0])) + (mesh.blendMode - 7) * 100; },
                         [](const Args&) { return 0; });
    EXPECT_EQ(failures, 0);
}

}  // namespace ImageModelSweeps
