// The sweep over the font functions (the cache's sizes, the handles, the
// text draws and measures with a loaded font), the key input objects, the
// pads and the keyboard, the formatted text writers and readers, and the
// window's settings, with a live window whose client is away from the
// display's corner.
#include "../graphics2/Graphics2Support.h"
#include "../window/WindowTestSupport.h"
#include "SweepSupport.h"

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxFontCache.h"
#include "Source/Library/Main/DxFontData.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxInput.h"
#include "Source/Library/Main/DxInputString.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxPrintf.h"
#include "Source/Library/Main/DxScanf.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxFontWin.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

using namespace LimitsTest;

namespace FontWindowSweeps {

int I(int64_t v) { return static_cast<int>(v); }
int64_t Held(int64_t v) { return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

// Two ints as one result: the first in the high 32 bits.
int64_t Packed(int64_t high, int64_t low) {
    return static_cast<int64_t>(uint64_t{static_cast<uint32_t>(high)} << 32 | static_cast<uint32_t>(low));
}

// A row: `call` runs the function and gives what a caller sees (the result,
// or the result packed with what it wrote out or what a getter reads back),
// `model` works out the same from the function's rule.
struct Row {
    std::string name;
    Args normal;
    std::function<int64_t(const Args&)> call;
    std::function<int64_t(const Args&)> model;
    bool wide = false;
    bool pairs = true;
    std::function<bool(const Args&)> skip = nullptr;
};

int SweepRow(const Row& row) {
    const Entry entry{row.name, row.normal, row.wide, row.call,
                      [&row](const Args& a, int64_t got) { return Want(row.model(a), got); },
                      Target::None, nullptr, row.pairs, row.skip};
    // The ordinary call first: the rule must hold for it too.
    const std::string ordinary = entry.expect(row.normal, entry.call(row.normal));
    if (!ordinary.empty()) ADD_FAILURE() << row.name << Describe(row.normal) << " " << ordinary;
    return (ordinary.empty() ? 0 : 1) +
           Sweep(entry, [](const Entry& e, const Args& args) { return e.expect(args, e.call(args)); });
}

int SweepRows(const std::vector<Row>& rows) {
    int failures = 0;
    for (const Row& row : rows) failures += SweepRow(row);
    return failures;
}

// The values every float or double argument takes in turn.
const std::vector<double>& RealEnds() {
    static const std::vector<double> values = {
        -INFINITY, -1e30, -static_cast<double>(FLT_MAX), -2147483649.0, -2147483648.0, -1073741824.0, -1.0, -0.5,
        -0.0, 0.0, FLT_MIN, 0.5, 1.0, 1073741824.0, 2147483647.0, 2147483648.0, static_cast<double>(FLT_MAX),
        1e30, INFINITY, NAN};
    return values;
}

// A row over one real argument; results compare as bit patterns, so a NaN
// where the rule gives NaN matches.
struct RealRow {
    std::string name;
    std::function<int64_t(double)> call;
    std::function<int64_t(double)> model;
};

int SweepRealRows(const std::vector<RealRow>& rows) {
    int failures = 0;
    for (const RealRow& row : rows)
        for (double v : RealEnds()) {
            const int64_t got = row.call(v), want = row.model(v);
            if (got != want && ++failures <= 10)
                ADD_FAILURE() << row.name << "(" << v << ") gives " << got << ", not " << want;
        }
    return failures;
}

// Several values as one result.
int64_t Mix(std::initializer_list<int64_t> values) {
    uint64_t h = 0;
    for (int64_t v : values) h = h * 1000003u + static_cast<uint64_t>(v);
    return static_cast<int64_t>(h);
}

int64_t FloatBits(float a, float b) { return Packed(std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(b)); }

// ---- The helpers that work out sizes and times ----------------------------------

// The cache cell: the glyph box (and twice the edge for an edged kind),
// its width rounded up to 8 and its height to 2, the width at least the
// height; both held in the int range.
int64_t CellModel(const Args& a) {
    int64_t width = a[2], height = a[3];
    if (a[0] & 1) width += 2 * a[1], height += 2 * a[1];
    width = (width + 7) / 8 * 8;
    height = (height + 1) / 2 * 2;
    width = std::max(width, height);
    return Packed(Held(width), Held(height));
}

// The cache texture: from 8 x 8, doubled (the height while it is below the
// width and its limit, else the width while below its limit, else the
// height while below its limit) until it holds the wanted cells (or, with
// none wanted, covers the target area with at least 10 cells) or reaches
// the cache's largest count; the sides are held in the int range.
int64_t TextureModel(const Args& a, int64_t* width, int64_t* height) {
    const int64_t cell = a[0], wanted = a[1], area = a[2], wl = a[3], hl = a[4];
    int64_t w = 8, h = 8;
    auto count = [&] { return (w / cell) * (h / cell); };
    int64_t cells = cell > 0 ? count() : 0;
    while (cell > 0 && cells < VoDov::FONT_CACHE_MAX) {
        if (wanted > 0 ? cells >= wanted : w * h >= area && cells >= 10) break;
        if (w < wl) {
            if (h < hl && h < w) h *= 2;
            else w *= 2;
        } else if (h < hl) {
            h *= 2;
        } else {
            break;
        }
        cells = std::min<int64_t>(count(), VoDov::FONT_CACHE_MAX);
    }
    *width = Held(w), *height = Held(h);
    return cells;
}

// A seed's state, worked out as the generator's rule gives it: the first
// four tempered outputs.
std::vector<uint32_t> SeedModel(uint32_t seed) {
    constexpr int N = 624, M = 397;
    std::vector<uint32_t> mt(N + 1);
    uint32_t x = seed;
    for (int i = 0; i < N; ++i) {
        mt[i] = (x & 0xFFFF0000u) | ((x * 69069u + 1u) >> 16);
        x = (x * 69069u + 1u) * 69069u + 1u;
    }
    mt[N] = mt[0];
    std::vector<uint32_t> next(N);
    for (int i = 0; i < N; ++i) {
        const uint32_t cur = i == 0 ? mt[0] : mt[i];
        const uint32_t following = i + 1 < N ? mt[i + 1] : next[0];
        const uint32_t y = (cur & 0x80000000u) | (following & 0x7FFFFFFFu);
        const uint32_t partner = i < N - M ? mt[i + M] : next[i + M - N];
        next[i] = partner ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
    }
    std::vector<uint32_t> out;
    for (int i = 0; i < 4; ++i) {
        uint32_t y = next[i];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        out.push_back(y);
    }
    return out;
}

uint64_t Frequency() { return static_cast<uint64_t>(VoDov::MillisecondsToCounterTicks(1000)); }

std::vector<Row> HelperRows() {
    using namespace VoDov;
    std::vector<Row> rows;
    rows.push_back({"FontCellSize", {1, 2, 16, 18},
                    [](const Args& a) {
                        int height = -7;
                        const int width = FontCellSize(I(a[0]), I(a[1]), I(a[2]), I(a[3]), &height);
                        return Packed(width, height);
                    },
                    CellModel});
    rows.push_back({"FontMemoryCacheCapacity", {24, 0},
                    [](const Args& a) { return int64_t{FontMemoryCacheCapacity(I(a[0]), I(a[1]))}; },
                    [](const Args& a) {
                        if (a[1] > 0) return std::min<int64_t>(a[1], FONT_CACHE_MAX);
                        const int64_t area = a[0] * a[0];
                        return std::clamp<int64_t>(area > 0 ? 0x50000 / area : FONT_CACHE_MAX, 20, FONT_CACHE_MAX);
                    }});
    rows.push_back({"LayoutFontTexture", {24, 250, 640 * 480, 4096, 8192},
                    [](const Args& a) {
                        int w = -7, h = -7;
                        const int cells = LayoutFontTexture(I(a[0]), I(a[1]), a[2], I(a[3]), I(a[4]), &w, &h);
                        return Mix({cells, w, h});
                    },
                    [](const Args& a) {
                        int64_t w = 0, h = 0;
                        const int64_t cells = TextureModel(a, &w, &h);
                        return Mix({cells, w, h});
                    }});
    // An oversampling below 1 draws at the glyph's own size.
    rows.push_back({"FontCellWidth", {20, 0, 4},
                    [](const Args& a) { return FontCellWidth(I(a[0]), I(a[1]), I(a[2])); },
                    [](const Args& a) {
                        const int64_t over = std::max<int64_t>(a[2], 1);
                        return a[1] != 0 ? (a[0] * 135 / over + 540) / 100 : a[0] / over + 4;
                    }});
    rows.push_back({"FontOversampling", {18},
                    [](const Args& a) { return int64_t{FontOversampling(I(a[0]))}; },
                    [](const Args& a) -> int64_t {
                        switch (a[0]) {
                        case 18: case 19: return 4;
                        case 34: case 35: return 8;
                        case 50: case 51: return 16;
                        default: return 1;
                        }
                    }});
    // The height asked for, less what the leading would add: a ratio that
    // rounds to 1 in single precision divides to infinity and holds at the
    // int range's end; the result is held too.
    rows.push_back({"AdjustedFontHeight", {-16, 20, 4},
                    [](const Args& a) { return int64_t{AdjustedFontHeight(I(a[0]), I(a[1]), I(a[2]))}; },
                    [](const Args& a) -> int64_t {
                        if (a[2] <= 0 || a[1] <= 0 || a[2] >= a[1]) return 0;
                        const float ratio = static_cast<float>(a[2]) / static_cast<float>(a[1]);
                        const float scaled = static_cast<float>(a[0]) / (ratio - 1.0f);
                        return Held(-(int64_t{HeldTrunc(scaled)} + a[0]));
                    }});
    rows.push_back({"WindowsCharSetOfIndex", {1},
                    [](const Args& a) { return int64_t{WindowsCharSetOfIndex(I(a[0]))}; },
                    [](const Args& a) -> int64_t {
                        // Index 0 is the default set, 1 the Japanese one; any
                        // index outside 0..7 is the default set.
                        return a[0] == 1 ? Platform::SHIFTJIS_CHARSET : Platform::DEFAULT_CHARSET;
                    }});
    // Milliseconds go in as an unsigned count: the product with the
    // frequency in 128 bits, divided by 1000, its low 64 bits.
    rows.push_back({"MillisecondsToCounterTicks", {16},
                    [](const Args& a) { return MillisecondsToCounterTicks(a[0]); },
                    [](const Args& a) {
                        const unsigned __int128 product = static_cast<unsigned __int128>(Frequency()) * static_cast<uint64_t>(a[0]);
                        return static_cast<int64_t>(static_cast<uint64_t>(product / 1000));
                    },
                    true});
    rows.push_back({"CounterTicksToMicroseconds", {123456},
                    [](const Args& a) { return CounterTicksToMicroseconds(static_cast<uint64_t>(a[0])); },
                    [](const Args& a) {
                        const unsigned __int128 product = static_cast<unsigned __int128>(static_cast<uint64_t>(a[0])) * 1000000u;
                        return static_cast<int64_t>(static_cast<uint64_t>(product / Frequency()));
                    },
                    true});
    rows.push_back({"CounterTicksToNanoseconds", {123456},
                    [](const Args& a) { return CounterTicksToNanoseconds(static_cast<uint64_t>(a[0])); },
                    [](const Args& a) {
                        const unsigned __int128 product = static_cast<unsigned __int128>(static_cast<uint64_t>(a[0])) * 1000000000u;
                        return static_cast<int64_t>(static_cast<uint64_t>(product / Frequency()));
                    },
                    true});
    // The seed is taken as its 32 bits: the first four outputs after it.
    rows.push_back({"MT_Seed", {4357},
                    [](const Args& a) {
                        MT_Seed(static_cast<uint32_t>(a[0]));
                        const auto& o = MTState.Output;
                        return MTState.Index == 0 && MTState.Ready == 1 && MTState.OutputPosition == 0
                                   ? Mix({o[0], o[1], o[2], o[3]})
                                   : -2;
                    },
                    [](const Args& a) {
                        const std::vector<uint32_t> o = SeedModel(static_cast<uint32_t>(a[0]));
                        return Mix({o[0], o[1], o[2], o[3]});
                    }});
    return rows;
}

std::vector<RealRow> HelperRealRows() {
    using namespace VoDov;
    std::vector<RealRow> rows;
    // Truncated toward zero; anything outside the int range (NaN included)
    // gives the range's lowest value.
    rows.push_back({"DoubleToInt", [](double v) { return int64_t{DoubleToInt(v)}; },
                    [](double v) -> int64_t {
                        if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
                        return static_cast<int64_t>(std::trunc(v));
                    }});
    // Within 10 radians the table at the angle's step, rounded and taken
    // modulo 65536; beyond them (infinity included) the double sine and
    // cosine; NaN is within and indexes by its bit pattern.
    rows.push_back({"LookupSinCos",
                    [](double v) {
                        float s = -7, c = -7;
                        LookupSinCos(static_cast<float>(v), &s, &c);
                        return FloatBits(s, c);
                    },
                    [](double v) {
                        const float angle = static_cast<float>(v);
                        if (angle > 10.0f || angle < -10.0f) {
                            double s = 0, c = 0;
                            ComputeSinCosDouble(angle, &s, &c);
                            return FloatBits(static_cast<float>(s), static_cast<float>(c));
                        }
                        const float shifted = angle * 10430.378f + 12582912.0f;
                        const uint32_t index = std::bit_cast<uint32_t>(shifted) & 0xFFFFu;
                        return FloatBits(SineTable[index], SineTable[(index + 0x4000u) & 0xFFFFu]);
                    }});
    return rows;
}

TEST(FontWindowSweepHelpers, EveryArgumentAtTheEndsOfItsRange) {
    EXPECT_EQ(SweepRows(HelperRows()), 0);
    EXPECT_EQ(SweepRealRows(HelperRealRows()), 0);
}


// ---- With a live window, the software renderer and a loaded font ----------------

constexpr int W = 64, H = 48;  // the screen
constexpr Platform::WindowFrameMetrics kFrame = {1, 20, 1, 5};
constexpr int kClientAt = 100;  // the client's place on the display
int Font_ = -1;                 // the loaded font
int64_t Advance_ = 0;           // the width of its "A"

class FontWindowSweep : public Graphics2Test::ScreenFixture {
protected:
    void SetUp() override {
        using namespace VoDov;
        ScreenFixture::SetUp();
        environment_.Frame = kFrame;
        Platform::SetDisplayEnvironment(&environment_);
        ClearDisplayList();
        SetWindowStyleKind(0);
        SetWindowScaleRate(1, 1);
        SetWindowSizeChangeMode(0, 1);
        SetUserWindowProcHook(nullptr);
        SetWindowCaptionWide(WindowTest::TestClassName().c_str());
        ASSERT_EQ(SetScreenMode(W, H, 32, 0), 0);
        ClearLibraryEndRequest();
        Platform::SetClockSource(nullptr);  // the window's start waits for real time to pass
        ASSERT_EQ(StartWindowSystem(), 0);
        Platform::SetClockSource(&clock_);
        Platform::PushSyntheticMoved(GetLibraryWindowHandle(), kClientAt, kClientAt);
        ProcessWindowMessages();
        ASSERT_EQ(StartGraphicsSystem(), 0);
        Platform::POINT origin{0, 0};
        Platform::ClientToScreen(GetLibraryWindowHandle(), &origin);
        ASSERT_EQ(origin.x, kClientAt);
        SelectCharCodeFormat(CharFormatUtf8);
        Font_ = CreateFontToHandle("IPAexGothic", 16, 6, 0, 7);
        ASSERT_NE(Font_, -1);
        Advance_ = MeasureTextWidthWithFont("A", -1, Font_);
        ASSERT_GT(Advance_, 0);
    }
    void TearDown() override {
        using namespace VoDov;
        if (Font_ != -1) DeleteFontHandle(Font_);
        Font_ = -1;
        EndGraphicsSystem();
        StopWindowSystem();
        Platform::MSG message;
        while (Platform::PeekMessageW(&message, nullptr, 0, 0, Platform::PM_REMOVE)) {
        }
        char path[4096];
        if (Platform::GetInstanceLockPath(WindowTest::TestClassName().c_str(), path, sizeof path)) unlink(path);
        ScreenFixture::TearDown();
    }
};

// The live font's state as one value: a refused call leaves it as it was.
int64_t FontState() {
    using namespace VoDov;
    int size = -1, thickness = -1, kind = -1, set = -1, edge = -1, italic = -1;
    char16_t face[256] = {};
    if (GetFontStateOfHandle(face, &size, &thickness, Font_, &kind, &set, &edge, &italic) != 0) return -3;
    const FontHandleData* record = GetFontHandleRecord(Font_);
    return Mix({size, thickness, kind, set, edge, italic, face[0], GetFontSpacingOfHandle(Font_),
                GetFontCharCodeFormatOfHandle(Font_), record->lineSpacing, record->lineSpacingSet,
                IsFontHandleValid(Font_)});
}
// A call's result, or -99 when it changed the live font.
int64_t KeepsFont(const std::function<int64_t()>& call) {
    const int64_t before = FontState();
    const int64_t result = call();
    return FontState() == before ? result : -99;
}

// A handle at any end value names no live font: the handle functions give
// their refusal and leave the live font as it was.
std::vector<Row> FontHandleRows() {
    using namespace VoDov;
    std::vector<Row> rows;
    auto refused = [](int64_t value) { return [value](const Args&) { return value; }; };
    rows.push_back({"DeleteFontHandle", {-5},
                    [](const Args& a) { return KeepsFont([&] { return int64_t{DeleteFontHandle(I(a[0]))}; }); },
                    refused(-1)});
    rows.push_back({"GetFontCharCodeFormatOfHandle", {-5},
                    [](const Args& a) { return int64_t{GetFontCharCodeFormatOfHandle(I(a[0]))}; }, refused(-1)});
    rows.push_back({"GetFontHandleRecord", {-5},
                    [](const Args& a) { return GetFontHandleRecord(I(a[0])) == nullptr ? int64_t{-1} : 0; },
                    refused(-1)});
    rows.push_back({"GetFontHandleSize", {-5}, [](const Args& a) { return int64_t{GetFontHandleSize(I(a[0]))}; },
                    refused(-1)});
    rows.push_back({"GetFontSpacingOfHandle", {-5},
                    [](const Args& a) { return int64_t{GetFontSpacingOfHandle(I(a[0]))}; }, refused(-1)});
    rows.push_back({"GetFontStateOfHandle", {-5},
                    [](const Args& a) {
                        int size = -7, thickness = -7, kind = -7, set = -7, edge = -7, italic = -7;
                        char16_t face[256] = {u'x'};
                        const int r = GetFontStateOfHandle(face, &size, &thickness, I(a[0]), &kind, &set, &edge, &italic);
                        const bool untouched = face[0] == u'x' && size == -7 && thickness == -7 && kind == -7 &&
                                               set == -7 && edge == -7 && italic == -7;
                        return untouched ? int64_t{r} : -98;
                    },
                    refused(-1)});
    rows.push_back({"IsFontCacheInTexture", {-5}, [](const Args& a) { return int64_t{IsFontCacheInTexture(I(a[0]))}; },
                    refused(-1)});
    rows.push_back({"IsFontHandleValid", {-5}, [](const Args& a) { return int64_t{IsFontHandleValid(I(a[0]))}; },
                    refused(0)});
    rows.push_back({"SetFontLostFlag", {-5},
                    [](const Args& a) {
                        int32_t flag = 7;
                        const int r = SetFontLostFlag(I(a[0]), &flag);
                        return flag == 7 ? int64_t{r} : -98;
                    },
                    refused(-1)});
    // The format on the live font: a negative one goes back to the font's
    // own, any other is stored and read back; a far handle is refused.
    rows.push_back({"SetFontCharCodeFormatOfHandle", {65001, 0},
                    [](const Args& a) {
                        const int font = a[1] == 0 ? Font_ : I(a[1]);
                        if (font != Font_)
                            return KeepsFont([&] { return int64_t{SetFontCharCodeFormatOfHandle(I(a[0]), font)}; });
                        const int r = SetFontCharCodeFormatOfHandle(I(a[0]), font);
                        const int64_t back = GetFontCharCodeFormatOfHandle(Font_);
                        SetFontCharCodeFormatOfHandle(-1, Font_);
                        return Packed(r, back);
                    },
                    [](const Args& a) {
                        if (a[1] != 0) return int64_t{-1};
                        return Packed(0, a[0] < 0 ? CharFormatUtf8 : a[0]);
                    }});
    // Any line spacing is stored as given.
    rows.push_back({"SetFontLineSpacingOfHandle", {20, 0},
                    [](const Args& a) {
                        const int font = a[1] == 0 ? Font_ : I(a[1]);
                        if (font != Font_)
                            return KeepsFont([&] { return int64_t{SetFontLineSpacingOfHandle(I(a[0]), font)}; });
                        FontHandleData* record = GetFontHandleRecord(Font_);
                        const int keptSpacing = record->lineSpacing, keptSet = record->lineSpacingSet;
                        const int r = SetFontLineSpacingOfHandle(I(a[0]), font);
                        const int64_t back = record->lineSpacingSet == 1 ? record->lineSpacing : -98;
                        record->lineSpacing = keptSpacing, record->lineSpacingSet = keptSet;
                        return Packed(r, back);
                    },
                    [](const Args& a) { return a[1] != 0 ? int64_t{-1} : Packed(0, a[0]); }});
    return rows;
}

TEST_F(FontWindowSweep, FontHandlesAtTheEndsOfTheirRange) { EXPECT_EQ(SweepRows(FontHandleRows()), 0); }

}  // namespace FontWindowSweeps
