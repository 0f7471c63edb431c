// The sweep over the font functions (the cache's sizes, the handles, the
// text draws and measures with a loaded font), the key input objects, the
// pads and the keyboard, the formatted text writers and readers, and the
// window's settings, with a live window whose client is away from the
// display's corner.
#include "../graphics2/Graphics2Support.h"
#include "../window/WindowTestSupport.h"
#include "LiveWindowSupport.h"
#include "SweepSupport.h"

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxFontCache.h"
#include "Source/Library/Main/DxFontData.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxInput.h"
#include "Source/Library/Main/DxInputString.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxPrintf.h"
#include "Source/Library/Main/DxScanf.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxFontWin.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Ime.h"

#include <SDL.h>
#include <dlfcn.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>

using namespace LimitsTest;

namespace FontWindowSweeps {

constexpr int kScancodeZ = 29;

// The platform's key state table, in the window layer's own library: a key
// is held by setting its byte, as the device tests do.
uint8_t* KeyStates() {
    using Reader = const uint8_t* (*)(int*);
    const auto read = reinterpret_cast<Reader>(dlsym(RTLD_DEFAULT, "SDL_GetKeyboardState"));
    return read != nullptr ? const_cast<uint8_t*>(read(nullptr)) : nullptr;
}

int I(int64_t v) { return static_cast<int>(v); }
// Stands for the live font, graph or key input in a row's handle place. It
// is no end value, so every end (0 included) reaches the call as a handle
// that names nothing.
constexpr int64_t kLive = 7;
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
    std::function<void()> before = nullptr, after = nullptr;  // a state the row's calls need
    // The 64-bit arguments of a row that is no wide one: besides the int
    // ends each also takes the 64-bit ones (INT64_MIN reaches a size as
    // 2^63), alone and beside every end of each other argument.
    std::vector<size_t> sizes = {};
};

int SweepRow(const Row& row) {
    const Entry entry{row.name, row.normal, row.wide, row.call,
                      [&row](const Args& a, int64_t got) { return Want(row.model(a), got); },
                      Target::None, nullptr, row.pairs, row.skip, row.before, row.after};
    if (row.before) row.before();
    // The ordinary call first: the rule must hold for it too.
    const std::string ordinary = entry.expect(row.normal, entry.call(row.normal));
    if (row.after) row.after();
    if (!ordinary.empty()) ADD_FAILURE() << row.name << Describe(row.normal) << " " << ordinary;
    int failures = (ordinary.empty() ? 0 : 1) +
                   Sweep(entry, [](const Entry& e, const Args& args) { return e.expect(args, e.call(args)); });
    if (row.sizes.empty()) return failures;
    if (row.before) row.before();
    auto run = [&](const Args& args) {
        if (row.skip && row.skip(args)) return;
        const std::string why = entry.expect(args, entry.call(args));
        if (!why.empty() && ++failures <= 10) ADD_FAILURE() << row.name << Describe(args) << " " << why;
    };
    SweepSizeEnds(row.normal, row.sizes, run);
    if (row.after) row.after();
    return failures;
}

int SweepRows(const std::vector<Row>& rows) {
    int failures = 0;
    for (const Row& row : rows) failures += SweepRow(row);
    return failures;
}

// The values every float or double argument takes in turn.
const std::vector<double>& RealEnds() {
    static const std::vector<double> values = {
        -INFINITY, -1e30, -static_cast<double>(FLT_MAX), -2147483904.0, -2147483649.0, -2147483648.0, -1073741824.0, -1.0, -0.5,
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
    rows.back().sizes = {2};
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

// The kerning pairs' order: by (first, second), among equal keys the pair
// read last first. The count is the pairs' number; a count past the eight
// pairs handed over is the caller's promise and is left out.
constexpr Platform::KERNINGPAIR kPairs[8] = {{2, 1, 5}, {1, 5, 1}, {2, 1, 6}, {0, 0, 2},
                                             {1, 5, 3}, {3, 3, 4}, {0, 0, 7}, {2, 0, 8}};
// Characters and amounts at the ends of their types: the amount takes no
// part in the order.
constexpr Platform::KERNINGPAIR kEndPairs[8] = {{65535, 0, INT32_MIN}, {0, 65535, -1}, {65535, 65535, INT32_MAX},
                                                {0, 0, 0},             {65535, 0, 0},   {0, 65535, INT32_MAX},
                                                {65535, 65535, -1},    {0, 0, INT32_MIN}};
int64_t PairOrderModel(const Platform::KERNINGPAIR* pairs, uint64_t count) {
    std::vector<uint32_t> order(8, 0xEEEEEEEEu);
    std::vector<uint32_t> index(count);
    for (uint32_t i = 0; i < count; ++i) index[i] = static_cast<uint32_t>(count - 1 - i);
    auto key = [pairs](uint32_t i) { return uint32_t{pairs[i].wFirst} << 16 | pairs[i].wSecond; };
    std::stable_sort(index.begin(), index.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    std::copy(index.begin(), index.end(), order.begin());
    return Mix({order[0], order[1], order[2], order[3], order[4], order[5], order[6], order[7]});
}

std::vector<Row> KerningRows() {
    std::vector<Row> rows;
    for (const char* name : {"OrderKerningPairs", "OrderKerningPairsKept"})
      for (const Platform::KERNINGPAIR* table : {kPairs, kEndPairs}) {
        const bool kept = std::strlen(name) > 17;
        rows.push_back({std::string(name) + (table == kEndPairs ? "_ends" : ""), {8},
                        [kept, table](const Args& a) {
                            std::vector<Platform::DWORD> order(8, 0xEEEEEEEEu);
                            const auto count = static_cast<Platform::DWORD>(a[0]);
                            if (kept) VoDov::OrderKerningPairsKept(table, count, order.data());
                            else VoDov::OrderKerningPairs(table, count, order.data());
                            return Mix({order[0], order[1], order[2], order[3], order[4], order[5], order[6], order[7]});
                        },
                        [table](const Args& a) { return PairOrderModel(table, static_cast<Platform::DWORD>(a[0])); },
                        false, true, [](const Args& a) { return static_cast<Platform::DWORD>(a[0]) > 8; }});
    }
    return rows;
}

TEST(FontWindowSweepHelpers, EveryArgumentAtTheEndsOfItsRange) {
    EXPECT_EQ(SweepRows(HelperRows()), 0);
    EXPECT_EQ(SweepRows(KerningRows()), 0);
    // The end pairs turned round so that each stands first in the list.
    for (int turn = 1; turn < 8; ++turn) {
        Platform::KERNINGPAIR pairs[8];
        std::rotate_copy(kEndPairs, kEndPairs + turn, kEndPairs + 8, pairs);
        for (bool kept : {false, true}) {
            std::vector<Platform::DWORD> order(8, 0xEEEEEEEEu);
            if (kept) VoDov::OrderKerningPairsKept(pairs, 8, order.data());
            else VoDov::OrderKerningPairs(pairs, 8, order.data());
            EXPECT_EQ(Mix({order[0], order[1], order[2], order[3], order[4], order[5], order[6], order[7]}), PairOrderModel(pairs, 8))
                << (kept ? "OrderKerningPairsKept" : "OrderKerningPairs") << " turned " << turn;
        }
    }
    EXPECT_EQ(SweepRealRows(HelperRealRows()), 0);
}


// ---- The formatted text writers and readers ----------------------------------------

// Bytes a code unit of a format takes; 0 for a number that names none.
int64_t UnitOf(int64_t format) {
    switch (format) {
    case 932: case 936: case 949: case 950: case 1252: case 32764: case 32765: case 65001: return 1;
    case 1200: case 1201: return 2;
    case 32766: case 32767: return 4;
    default: return 0;
    }
}

// A short ASCII text as a format holds it (little-endian units).
std::vector<uint8_t> InFormat(const std::string& ascii, int64_t format) {
    const int64_t unit = std::max<int64_t>(UnitOf(format), 1);
    std::vector<uint8_t> bytes((ascii.size() + 1) * unit, 0);
    for (size_t i = 0; i < ascii.size(); ++i) bytes[i * unit] = static_cast<uint8_t>(ascii[i]);
    return bytes;
}

constexpr size_t kOut = 64;  // the bytes an output buffer has

// The buffer after a write, as one value.
int64_t BufferValue(int64_t result, const uint8_t* buffer) {
    uint64_t h = static_cast<uint64_t>(result);
    for (size_t i = 0; i < kOut; ++i) h = h * 131u + buffer[i];
    return static_cast<int64_t>(h);
}

// What a bounded write of an ASCII text leaves: the units that fit before
// the terminator, and the terminator; nothing when not even it fits.
int64_t BoundedText(const std::string& text, int64_t format, uint64_t units) {
    uint8_t want[kOut];
    std::memset(want, 0xEE, sizeof want);
    const int64_t unit = UnitOf(format);
    if (unit == 0 || units == 0) return BufferValue(0, want);
    const uint64_t n = std::min<uint64_t>(text.size(), units - 1);
    const std::vector<uint8_t> bytes = InFormat(text.substr(0, n), format);
    std::memcpy(want, bytes.data(), bytes.size());
    return BufferValue(static_cast<int64_t>(n), want);
}

// The bytes a code takes in UTF-8 (up to the six-byte forms) or UTF-16LE;
// empty when the format cannot hold it.
std::vector<uint8_t> CodeBytes(uint32_t code, int64_t format) {
    if (format == 1200) {
        if (code > 0x10FFFF) return {};
        if (code < 0x10000) return {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)};
        const uint32_t high = 0xD800 | ((code - 0x10000) >> 10), low = 0xDC00 | (code & 0x3FF);
        return {static_cast<uint8_t>(high), static_cast<uint8_t>(high >> 8), static_cast<uint8_t>(low),
                static_cast<uint8_t>(low >> 8)};
    }
    if (format != 65001) return {};
    if (code < 0x80) return {static_cast<uint8_t>(code)};
    if (code & 0x80000000u) return {};
    const int length = code < 0x800 ? 2 : code < 0x10000 ? 3 : code <= 0x1FFFFF ? 4 : code <= 0x3FFFFFF ? 5 : 6;
    static const uint8_t marks[] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    std::vector<uint8_t> b(length);
    for (int i = length - 1; i > 0; --i, code >>= 6) b[i] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    b[0] = static_cast<uint8_t>(marks[length] | code);
    return b;
}

int32_t SNPrintf(int32_t out, int32_t wideFlag, int32_t narrow, int32_t wide, void* buffer, size_t units,
                 const void* text, ...) {
    va_list arguments;
    va_start(arguments, text);
    const int32_t n = VoDov::CharCodeFormatString(out, wideFlag, narrow, wide, buffer, units, text, arguments);
    va_end(arguments);
    return n;
}
int32_t VSPrintf(int32_t out, int32_t wideFlag, int32_t narrow, int32_t wide, void* buffer, const void* text, ...) {
    va_list arguments;
    va_start(arguments, text);
    const int32_t n = VoDov::CharCodeVSPrintf(out, wideFlag, narrow, wide, buffer, text, arguments);
    va_end(arguments);
    return n;
}
int32_t WideV(Platform::WCHAR* buffer, size_t units, const Platform::WCHAR* text, ...) {
    va_list arguments;
    va_start(arguments, text);
    const int32_t n = VoDov::FormatWideTextV(buffer, units, text, arguments);
    va_end(arguments);
    return n;
}
int32_t VSScanf(int32_t format, int32_t wideFlag, int32_t narrow, int32_t wide, const void* input, const void* text,
                ...) {
    va_list arguments;
    va_start(arguments, text);
    const int32_t n = VoDov::CharCodeVSScanf(format, wideFlag, narrow, wide, input, text, arguments);
    va_end(arguments);
    return n;
}

using Writer = std::function<int32_t(const Args&, uint8_t*)>;

// A writer's row: the output format, the flag, the two argument formats,
// the buffer's units and the printed value; the text is "<value>ab".
Row PrintRow(const std::string& name, Args normal, Writer write, std::function<int64_t(const Args&)> model) {
    return {name, std::move(normal),
            [write](const Args& a) {
                uint8_t buffer[kOut];
                std::memset(buffer, 0xEE, sizeof buffer);
                const int32_t r = write(a, buffer);
                return BufferValue(r, buffer);
            },
            std::move(model)};
}

std::vector<Row> PrintRows() {
    using namespace VoDov;
    std::vector<Row> rows;
    // The format text is read in the output format: a number that names no
    // format has no room even for a terminator (0, nothing written). The value prints in full; "ab" is read in
    // the narrow format (wide flag 0) or the wide one, and prints when that
    // names a format.
    auto text = [](const Args& a) {
        const int64_t from = a[1] == 0 ? a[2] : a[3];
        return std::to_string(I(a[5])) + (UnitOf(from) != 0 ? "ab" : "");
    };
    auto formatModel = [text](const Args& a) {
        if (UnitOf(a[0]) == 0) {
            uint8_t want[kOut];
            std::memset(want, 0xEE, sizeof want);
            return BufferValue(0, want);
        }
        return BoundedText(text(a), a[0], static_cast<uint64_t>(a[4]));
    };
    // The buffer holds kOut bytes: a call told it has more may fill them
    // only when the text is longer (it is not).
    rows.push_back(PrintRow("CharCodeFormatString", {65001, 0, 65001, 1200, 16, 42},
                            [](const Args& a, uint8_t* buffer) {
                                const int64_t from = a[1] == 0 ? a[2] : a[3];
                                const std::vector<uint8_t> fmt = InFormat("%d%s", a[0]);
                                const std::vector<uint8_t> ab = InFormat("ab", from);
                                return SNPrintf(I(a[0]), I(a[1]), I(a[2]), I(a[3]), buffer, static_cast<size_t>(a[4]),
                                                fmt.data(), I(a[5]), ab.data());
                            },
                            formatModel));
    rows.back().sizes = {4};
    rows.push_back(PrintRow("CharCodeSNPrintf", {65001, 0, 65001, 1200, 16, 42},
                            [](const Args& a, uint8_t* buffer) {
                                const int64_t from = a[1] == 0 ? a[2] : a[3];
                                const std::vector<uint8_t> fmt = InFormat("%d%s", a[0]);
                                const std::vector<uint8_t> ab = InFormat("ab", from);
                                return CharCodeSNPrintf(I(a[0]), I(a[1]), I(a[2]), I(a[3]), buffer,
                                                        static_cast<size_t>(a[4]), fmt.data(), I(a[5]), ab.data());
                            },
                            formatModel));
    rows.back().sizes = {4};
    auto unbounded = [formatModel](const Args& a) {
        Args b = a;
        b[4] = 0x7FFFFFFF;
        return formatModel(b);
    };
    rows.push_back(PrintRow("CharCodeSPrintf", {65001, 0, 65001, 1200, 0, 42},
                            [](const Args& a, uint8_t* buffer) {
                                const int64_t from = a[1] == 0 ? a[2] : a[3];
                                const std::vector<uint8_t> fmt = InFormat("%d%s", a[0]);
                                const std::vector<uint8_t> ab = InFormat("ab", from);
                                return CharCodeSPrintf(I(a[0]), I(a[1]), I(a[2]), I(a[3]), buffer, fmt.data(), I(a[5]),
                                                       ab.data());
                            },
                            unbounded));
    rows.push_back(PrintRow("CharCodeVSPrintf", {65001, 0, 65001, 1200, 0, 42},
                            [](const Args& a, uint8_t* buffer) {
                                const int64_t from = a[1] == 0 ? a[2] : a[3];
                                const std::vector<uint8_t> fmt = InFormat("%d%s", a[0]);
                                const std::vector<uint8_t> ab = InFormat("ab", from);
                                return VSPrintf(I(a[0]), I(a[1]), I(a[2]), I(a[3]), buffer, fmt.data(), I(a[5]),
                                                ab.data());
                            },
                            unbounded));
    // A width and a precision from the arguments: the digits of the value
    // padded with zeros to the precision (a negative one is none: at least
    // one digit; 0 with the value 0 still gives "0"), after the sign, the
    // field padded with spaces in front to the width (a negative width
    // neither fills nor left-justifies); then "|". Cut at 15 units.
    rows.push_back(PrintRow("FormatCharText_star", {5, 3, 42},
                            [](const Args& a, uint8_t* buffer) {
                                return FormatCharText(reinterpret_cast<char*>(buffer), 16, "%*.*d|", I(a[0]), I(a[1]), I(a[2]));
                            },
                            [](const Args& a) {
                                const int64_t v = a[2];
                                const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                                const uint64_t minimum = a[1] < 0 ? 1 : static_cast<uint64_t>(a[1]);
                                std::string digits = magnitude == 0 ? (a[1] == 0 ? "0" : "") : std::to_string(magnitude);
                                const uint64_t zeros = minimum > digits.size() ? minimum - digits.size() : 0;
                                const uint64_t length = (v < 0 ? 1 : 0) + zeros + digits.size();
                                const uint64_t fill = a[0] > 0 && static_cast<uint64_t>(a[0]) > length ? a[0] - length : 0;
                                // Only the first 15 units are kept: each piece is cut at 64.
                                const std::string text = std::string(std::min<uint64_t>(fill, 64), ' ') + (v < 0 ? "-" : "") +
                                                         std::string(std::min<uint64_t>(zeros, 64), '0') + digits + "|";
                                return BoundedText(text, 65001, 16);
                            }));
    // In the current formats (UTF-8 narrow, UTF-16 wide): the buffer's
    // units and the value.
    rows.push_back(PrintRow("FormatCharText", {16, 42},
                            [](const Args& a, uint8_t* buffer) {
                                return FormatCharText(reinterpret_cast<char*>(buffer), static_cast<size_t>(a[0]), "%d%s",
                                                      I(a[1]), "ab");
                            },
                            [](const Args& a) { return BoundedText(std::to_string(I(a[1])) + "ab", 65001, static_cast<uint64_t>(a[0])); }));
    rows.back().wide = true;
    rows.push_back(PrintRow("FormatWideText", {16, 42},
                            [](const Args& a, uint8_t* buffer) {
                                return FormatWideText(reinterpret_cast<Platform::WCHAR*>(buffer), static_cast<size_t>(a[0]),
                                                      u"%d%S", I(a[1]), "ab");
                            },
                            [](const Args& a) { return BoundedText(std::to_string(I(a[1])) + "ab", 1200, static_cast<uint64_t>(a[0])); }));
    rows.back().wide = true;
    rows.push_back(PrintRow("FormatWideTextV", {16, 42},
                            [](const Args& a, uint8_t* buffer) {
                                return WideV(reinterpret_cast<Platform::WCHAR*>(buffer), static_cast<size_t>(a[0]), u"%d%S",
                                             I(a[1]), "ab");
                            },
                            [](const Args& a) { return BoundedText(std::to_string(I(a[1])) + "ab", 1200, static_cast<uint64_t>(a[0])); }));
    rows.back().wide = true;
    // The code as many times as it fits with room left for a terminator
    // (which is not written); a format that names none, or a capacity
    // below a terminator, writes nothing.
    rows.push_back(PrintRow("FillCharCode", {3, 'x', 16, 65001},
                            [](const Args& a, uint8_t* buffer) {
                                return static_cast<int32_t>(FillCharCode(static_cast<uint64_t>(a[0]), static_cast<uint32_t>(a[1]),
                                                                         buffer, static_cast<size_t>(a[2]), I(a[3])));
                            },
                            [](const Args& a) {
                                uint8_t want[kOut];
                                std::memset(want, 0xEE, sizeof want);
                                const int64_t unit = UnitOf(a[3]);
                                const std::vector<uint8_t> code = CodeBytes(static_cast<uint32_t>(a[1]), a[3]);
                                const uint64_t capacity = static_cast<uint64_t>(a[2]);
                                if (unit == 0 || capacity < static_cast<uint64_t>(unit) || code.empty())
                                    return BufferValue(0, want);
                                const uint64_t k = std::min<uint64_t>(static_cast<uint64_t>(a[0]), (capacity - unit) / code.size());
                                for (uint64_t i = 0; i < k; ++i) std::memcpy(want + i * code.size(), code.data(), code.size());
                                return BufferValue(static_cast<int32_t>(k * code.size()), want);
                            }));
    // A capacity larger than the buffer with a count that would fill it:
    // the function is entitled to the room it is told it has.
    rows.back().skip = [](const Args& a) {
        return static_cast<uint64_t>(a[2]) > kOut && static_cast<uint64_t>(a[0]) > kOut / 6;
    };
    rows.back().normal = {3, 'x', 16, 65001};
    rows.back().sizes = {0, 2};
    // The reader in any format: the input and the format text in it; a
    // number that names no format reads no codes (0 values). A string read
    // into a format that names none is read and counted but writes nothing.
    for (const char* name : {"CharCodeSScanf", "CharCodeVSScanf"}) {
        const bool listed = name[8] == 'V';
        rows.push_back({name, {65001, 0, 65001, 1200},
                        [listed](const Args& a) {
                            const std::vector<uint8_t> input = InFormat("42 ab", a[0]);
                            const std::vector<uint8_t> fmt = InFormat("%d %s", a[0]);
                            int value = -7;
                            uint8_t text[16];
                            std::memset(text, 0xEE, sizeof text);
                            const int r = listed ? VSScanf(I(a[0]), I(a[1]), I(a[2]), I(a[3]), input.data(), fmt.data(), &value, text)
                                                 : CharCodeSScanf(I(a[0]), I(a[1]), I(a[2]), I(a[3]), input.data(), fmt.data(),
                                                                  &value, text);
                            return Mix({r, value, text[0], text[1], text[2]});
                        },
                        [](const Args& a) {
                            if (UnitOf(a[0]) == 0) return Mix({0, -7, 0xEE, 0xEE, 0xEE});
                            const int64_t to = a[1] == 0 ? a[2] : a[3];
                            const int64_t unit = UnitOf(to);
                            if (unit == 0) return Mix({2, 42, 0xEE, 0xEE, 0xEE});
                            const std::vector<uint8_t> ab = InFormat("ab", to);
                            return Mix({2, 42, ab[0], ab[1], ab[2]});
                        }});
    }
    return rows;
}

TEST(FontWindowSweepText, EveryArgumentAtTheEndsOfItsRange) {
    VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
    EXPECT_EQ(SweepRows(PrintRows()), 0);
}

// ---- The system's settings and the wide text helpers --------------------------------

std::u16string CurrentDirectory() {
    const std::string path = std::filesystem::current_path().string();
    return std::u16string(path.begin(), path.end());  // the build folder's path is ASCII
}

std::vector<Row> SystemRows() {
    using namespace VoDov;
    std::vector<Row> rows;
    rows.push_back({"SetAsyncLoadEnabled", {0},
                    [](const Args& a) {
                        const int r = SetAsyncLoadEnabled(I(a[0]));
                        const int64_t back = IsAsyncLoadEnabled();
                        SetAsyncLoadEnabled(0);
                        return Packed(r, back);
                    },
                    [](const Args& a) { return Packed(0, a[0] != 0 ? 1 : 0); }});
    rows.push_back({"SetLastErrorText", {5},
                    [](const Args& a) {
                        const int r = SetLastErrorText(I(a[0]), u"gone");
                        int32_t code = -7;
                        const char16_t* text = GetLastErrorText(&code);
                        return Mix({r, code, std::u16string(text) == u"gone"});
                    },
                    [](const Args& a) { return Mix({0, a[0], 1}); }});
    // Units of the text lowered in place, as many as given; the length is
    // returned. Lengths past the buffer's units are the caller's promise of
    // room (and their time grows with them): left out.
    rows.push_back({"CharLowerBuffWide", {4},
                    [](const Args& a) {
                        Platform::WCHAR text[9] = u"ABCDEFGH";
                        const DWORD r = CharLowerBuffWide(text, static_cast<DWORD>(a[0]));
                        return Mix({r, text[0], text[1], text[2], text[3], text[4], text[5], text[6], text[7]});
                    },
                    [](const Args& a) {
                        Platform::WCHAR text[9] = u"ABCDEFGH";
                        for (int64_t i = 0; i < a[0]; ++i) text[i] = static_cast<Platform::WCHAR>(text[i] + 32);
                        return Mix({static_cast<uint32_t>(a[0]), text[0], text[1], text[2], text[3], text[4], text[5],
                                    text[6], text[7]});
                    },
                    false, true, [](const Args& a) { return static_cast<DWORD>(a[0]) > 8; }});
    // The directory when it fits with its terminator (its length), else the
    // units it needs and nothing written. Lengths past the buffer are left
    // out as above.
    rows.push_back({"GetCurrentDirectoryCompat", {1024},
                    [](const Args& a) {
                        Platform::WCHAR buffer[1024];
                        std::fill(buffer, buffer + 1024, u'Z');
                        const DWORD r = GetCurrentDirectoryCompat(static_cast<DWORD>(a[0]), buffer);
                        return Mix({r, buffer[0], std::u16string(buffer, std::min<size_t>(r, 1023)) == CurrentDirectory()});
                    },
                    [](const Args& a) {
                        const std::u16string dir = CurrentDirectory();
                        if (static_cast<DWORD>(a[0]) <= dir.size()) return Mix({static_cast<int64_t>(dir.size() + 1), u'Z', 0});
                        return Mix({static_cast<int64_t>(dir.size()), dir[0], 1});
                    },
                    false, true, [](const Args& a) { return static_cast<DWORD>(a[0]) > 1024; }});
    // At most maxLength - 1 units and the terminator; 0 or less writes
    // nothing.
    rows.push_back({"LstrcpynWide", {16},
                    [](const Args& a) {
                        Platform::WCHAR buffer[8];
                        std::fill(buffer, buffer + 8, u'Z');
                        const Platform::WCHAR* r = LstrcpynWide(buffer, u"abc", I(a[0]));
                        return Mix({r == buffer, buffer[0], buffer[1], buffer[2], buffer[3], buffer[4]});
                    },
                    [](const Args& a) {
                        Platform::WCHAR want[5] = {u'Z', u'Z', u'Z', u'Z', u'Z'};
                        if (a[0] > 0) {
                            const int64_t n = std::min<int64_t>(3, a[0] - 1);
                            for (int64_t i = 0; i < n; ++i) want[i] = static_cast<Platform::WCHAR>(u'a' + i);
                            want[n] = 0;
                        }
                        return Mix({1, want[0], want[1], want[2], want[3], want[4]});
                    }});
    // The directory in the wide format, cut to the bytes given (whole units
    // and a terminator; less than a unit writes nothing).
    rows.push_back({"GetCurrentDirectoryText", {256},
                    [](const Args& a) {
                        char16_t buffer[1024];
                        std::fill(buffer, buffer + 1024, u'Z');
                        const char16_t* r = GetCurrentDirectoryText(buffer, static_cast<size_t>(a[0]));
                        return Mix({r == buffer, static_cast<int64_t>(std::hash<std::u16string>()(std::u16string(buffer, 1024)))});
                    },
                    [](const Args& a) {
                        char16_t want[1024];
                        std::fill(want, want + 1024, u'Z');
                        const std::u16string dir = CurrentDirectory();
                        const uint64_t bytes = static_cast<uint64_t>(a[0]);
                        if (bytes >= 2) {
                            const uint64_t n = std::min<uint64_t>(dir.size(), bytes / 2 - 1);
                            std::copy_n(dir.begin(), n, want);
                            want[n] = 0;
                        }
                        return Mix({1, static_cast<int64_t>(std::hash<std::u16string>()(std::u16string(want, 1024)))});
                    },
                    true});
    // A class nobody registered: the context (any value) does not change
    // the answer.
    rows.push_back({"QueueOrCoCreateInstance", {1},
                    [](const Args& a) {
                        void* result = reinterpret_cast<void*>(1);
                        const Platform::HRESULT r = QueueOrCoCreateInstance(Platform::CLSID{}, nullptr, static_cast<DWORD>(a[0]),
                                                                            Platform::IID{}, &result, nullptr);
                        return Mix({r, result == nullptr});
                    },
                    [](const Args&) {
                        void* result = reinterpret_cast<void*>(1);
                        const Platform::HRESULT r =
                            QueueOrCoCreateInstance(Platform::CLSID{}, nullptr, 1, Platform::IID{}, &result, nullptr);
                        return Mix({r, result == nullptr});
                    }});
    // Any class and interface identifier (each word at the ends of its
    // type): none is registered, so the answer is the one for the empty pair.
    rows.push_back({"QueueOrCoCreateInstance_ids", {0, 0, 0, 0, 0, 0},
                    [](const Args& a) {
                        void* result = reinterpret_cast<void*>(1);
                        Platform::CLSID classId{};
                        Platform::IID interfaceId{};
                        classId.Data1 = static_cast<uint32_t>(a[0]);
                        classId.Data2 = static_cast<uint16_t>(a[1]);
                        classId.Data3 = static_cast<uint16_t>(a[2]);
                        interfaceId.Data1 = static_cast<uint32_t>(a[3]);
                        interfaceId.Data2 = static_cast<uint16_t>(a[4]);
                        interfaceId.Data3 = static_cast<uint16_t>(a[5]);
                        const Platform::HRESULT r = QueueOrCoCreateInstance(classId, nullptr, 1, interfaceId, &result, nullptr);
                        return Mix({r, result == nullptr});
                    },
                    [](const Args&) {
                        void* result = reinterpret_cast<void*>(1);
                        const Platform::HRESULT r =
                            QueueOrCoCreateInstance(Platform::CLSID{}, nullptr, 1, Platform::IID{}, &result, nullptr);
                        return Mix({r, result == nullptr});
                    },
                    false, false});
    // The font creation settings, read back as the next creation takes them.
    rows.push_back({"SetFontCacheCharCount", {250},
                    [](const Args& a) {
                        const int r = SetFontCacheCharCount(I(a[0]));
                        FontCreateParams params{};
                        GetFontCreateParams(&params);
                        SetFontCacheCharCount(0);
                        return Packed(r, params.cacheCharCount);
                    },
                    [](const Args& a) { return a[0] < 0 ? Packed(-1, 0) : Packed(0, std::min<int64_t>(a[0], FONT_CACHE_MAX)); }});
    rows.push_back({"SetFontTextureCacheUse", {1},
                    [](const Args& a) {
                        const int r = SetFontTextureCacheUse(I(a[0]));
                        FontCreateParams params{};
                        GetFontCreateParams(&params);
                        SetFontTextureCacheUse(1);
                        return Packed(r, params.noTextureCache);
                    },
                    [](const Args& a) { return Packed(0, a[0] != 0 ? 0 : 1); }});
    rows.push_back({"SetGlyphWriteRecording", {0},
                    [](const Args& a) {
                        SetGlyphWriteRecording(I(a[0]));
                        SetGlyphWriteRecording(0);
                        return int64_t{0};
                    },
                    [](const Args&) { return int64_t{0}; }});
    rows.push_back({"SetFallbackFontInUse", {0},
                    [](const Args& a) {
                        const int kept = IsFallbackFontInUse();
                        SetFallbackFontInUse(I(a[0]));
                        const int64_t back = IsFallbackFontInUse();
                        SetFallbackFontInUse(kept);
                        return back;
                    },
                    [](const Args& a) { return a[0]; }});
    return rows;
}

TEST(FontWindowSweepSystem, EveryArgumentAtTheEndsOfItsRange) {
    VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
    EXPECT_EQ(SweepRows(SystemRows()), 0);
}

// ---- With a live window, the software renderer and a loaded font ----------------

constexpr int W = 64, H = 48;  // the screen
constexpr int kClientAt = kLiveClientAt;  // the client's place on the display
int Font_ = -1;                 // the loaded font
int64_t Advance_ = 0;           // the width of its "A"

// A file time's words at the ends of their range: the local date of that
// moment, or a zeroed date for a time no date can hold (2^63 ticks and
// more, or a year past 30827).
TEST(FontWindowSweepSystem, FileTimesAtTheEndsOfTheirRange) {
    auto model = [](uint64_t ticks) {
        VoDov::DateRecord zero{};
        if (ticks >= (uint64_t{1} << 63)) return zero;
        const int64_t seconds = static_cast<int64_t>(ticks / 10000000) - int64_t{11644473600};
        time_t at = static_cast<time_t>(seconds);
        tm local{};
        if (localtime_r(&at, &local) == nullptr) return zero;
        const int64_t localTicks = static_cast<int64_t>(ticks) + static_cast<int64_t>(local.tm_gmtoff) * 10000000;
        if (localTicks < 0) return zero;
        time_t localSeconds = static_cast<time_t>(localTicks / 10000000 - int64_t{11644473600});
        tm fields{};
        if (gmtime_r(&localSeconds, &fields) == nullptr || fields.tm_year + 1900 > 30827) return zero;
        return VoDov::DateRecord{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                                 fields.tm_sec};
    };
    for (uint32_t high : TypeEnds<uint32_t>())
        for (uint32_t low : TypeEnds<uint32_t>()) {
            Platform::FILETIME time{};
            time.dwLowDateTime = low;
            time.dwHighDateTime = high;
            VoDov::DateRecord date{-7, -7, -7, -7, -7, -7};
            EXPECT_EQ(VoDov::ConvertFileTimeToLocalDate(&time, &date), 0);
            const VoDov::DateRecord want = model(uint64_t{high} << 32 | low);
            EXPECT_TRUE(std::memcmp(&date, &want, sizeof date) == 0)
                << "ConvertFileTimeToLocalDate(" << high << ":" << low << ") gives " << date.Year << "-" << date.Mon << "-"
                << date.Day << " " << date.Hour << ":" << date.Min << ":" << date.Sec << ", not " << want.Year << "-"
                << want.Mon << "-" << want.Day << " " << want.Hour << ":" << want.Min << ":" << want.Sec;
        }
}

class FontWindowSweep : public Graphics2Test::ScreenFixture {
protected:
    void SetUp() override {
        using namespace VoDov;
        ScreenFixture::SetUp();
        ASSERT_EQ(StartLiveWindow(environment_, clock_, W, H), "");
        Platform::POINT origin{0, 0};
        Platform::ClientToScreen(GetLibraryWindowHandle(), &origin);
        ASSERT_EQ(origin.x, kClientAt);
        Font_ = LoadSweepFont(&Advance_);
        ASSERT_NE(Font_, -1);
        ASSERT_GT(Advance_, 0);
    }
    void TearDown() override {
        using namespace VoDov;
        if (Font_ != -1) DeleteFontHandle(Font_);
        Font_ = -1;
        StopLiveWindow();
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
    rows.push_back({"SetFontCharCodeFormatOfHandle", {65001, kLive},
                    [](const Args& a) {
                        const int font = a[1] == kLive ? Font_ : I(a[1]);
                        if (font != Font_)
                            return KeepsFont([&] { return int64_t{SetFontCharCodeFormatOfHandle(I(a[0]), font)}; });
                        const int r = SetFontCharCodeFormatOfHandle(I(a[0]), font);
                        const int64_t back = GetFontCharCodeFormatOfHandle(Font_);
                        SetFontCharCodeFormatOfHandle(-1, Font_);
                        return Packed(r, back);
                    },
                    [](const Args& a) {
                        if (a[1] != kLive) return int64_t{-1};
                        return Packed(0, a[0] < 0 ? CharFormatUtf8 : a[0]);
                    }});
    // Any line spacing is stored as given.
    rows.push_back({"SetFontLineSpacingOfHandle", {20, kLive},
                    [](const Args& a) {
                        const int font = a[1] == kLive ? Font_ : I(a[1]);
                        if (font != Font_)
                            return KeepsFont([&] { return int64_t{SetFontLineSpacingOfHandle(I(a[0]), font)}; });
                        FontHandleData* record = GetFontHandleRecord(Font_);
                        const int keptSpacing = record->lineSpacing, keptSet = record->lineSpacingSet;
                        const int r = SetFontLineSpacingOfHandle(I(a[0]), font);
                        const int64_t back = record->lineSpacingSet == 1 ? record->lineSpacing : -98;
                        record->lineSpacing = keptSpacing, record->lineSpacingSet = keptSet;
                        return Packed(r, back);
                    },
                    [](const Args& a) { return a[1] != kLive ? int64_t{-1} : Packed(0, a[0]); }});
    return rows;
}

TEST_F(FontWindowSweep, FontHandlesAtTheEndsOfTheirRange) { EXPECT_EQ(SweepRows(FontHandleRows()), 0); }

// ---- Font creation -------------------------------------------------------------------

// Whether a font of these arguments (size, thickness, kind, character set,
// edge, italic) can be made: sizes and thicknesses past the parameter
// block's 16 bits cannot; an edged kind's edge stamp (its side twice the
// edge and one, squared) must fit in the cache's byte cap.
bool Makeable(const Args& a, int64_t cap = int64_t{256} << 20) {
    if (a[0] > 0xFFFF || a[1] > 0xFFFF) return false;
    const bool edged = a[2] >= 0 && (a[2] & 1) != 0;
    const int64_t edge = a[4] < 0 ? 1 : a[4];
    if (edged && edge > 4 && static_cast<__int128>(2 * edge + 1) * (2 * edge + 1) > cap) return false;
    return true;
}

bool Reusable(int64_t handle) {
    return handle == -1 || (handle >= 0 && (handle & VoDov::HANDLE_SLOT_MASK) < VoDov::FONT_HANDLE_MAXIMUM);
}

// 1 for a handle made (deleted again), else the result.
int64_t Made(int handle) {
    if (handle < 0) return handle;
    const int64_t valid = VoDov::IsFontHandleValid(handle);
    VoDov::DeleteFontHandle(handle);
    return valid == 1 ? 1 : -98;
}

std::vector<Row> CreationRows() {
    using namespace VoDov;
    std::vector<Row> rows;
    // A handle to reuse (-1 for any) must name a slot the font kind has;
    // a free slot is taken, a slot in use gives another.
    // The font made reads back its size, thickness, kind, character set,
    // edge and italic flag: a negative size is 16, a negative thickness 6, a
    // negative kind plain; a set index past 7 (or negative) is the current
    // set kind; an edge only on an edged kind, a negative one 1; italic is
    // a yes or a no.
    rows.push_back({"CreateFontToHandle", {16, 6, 0, 7, -1, 0, -1},
                    [](const Args& a) {
                        const int handle = CreateFontToHandle("IPAexGothic", I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), I(a[5]), I(a[6]));
                        if (handle < 0) return int64_t{handle};
                        int size = -7, thickness = -7, kind = -7, set = -7, edge = -7, italic = -7;
                        const int r = GetFontStateOfHandle(nullptr, &size, &thickness, handle, &kind, &set, &edge, &italic);
                        const int64_t seen = Mix({r, GetFontHandleSize(handle), size, thickness, kind, set, edge, italic});
                        DeleteFontHandle(handle);
                        return seen;
                    },
                    [](const Args& a) {
                        if (!Reusable(a[6]) || !Makeable(a)) return int64_t{-1};
                        const int64_t size = a[0] < 0 ? 16 : a[0], thickness = a[1] < 0 ? 6 : a[1], kind = a[2] < 0 ? 0 : a[2];
                        const int64_t set = static_cast<uint64_t>(a[3]) > 7 ? GetCharSetKind() : a[3];
                        const int64_t edge = (kind & 1) != 0 ? (a[4] < 0 ? 1 : a[4]) : 0;
                        return Mix({0, size, size, thickness, kind, set, edge, a[5] != 0 ? 1 : 0});
                    }});
    // The same from the wide face, with the settings given (async 0: the
    // loader's job is the same setup, later).
    rows.push_back({"CreateFontToHandleBase", {16, 6, 0, 7, -1, 0, -1},
                    [](const Args& a) {
                        FontCreateParams params{};
                        GetFontCreateParams(&params);
                        return Made(CreateFontToHandleBase(&params, u"IPAexGothic", I(a[0]), I(a[1]), I(a[2]), I(a[3]),
                                                           I(a[4]), I(a[5]), I(a[6]), 0));
                    },
                    [](const Args& a) { return !Reusable(a[6]) || !Makeable(a) ? int64_t{-1} : 1; }});
    // Into a handle made for it (kLive in the handle's place); any other handle
    // value names no record.
    rows.push_back({"SetupFontHandle", {kLive, 16, 6, 0, 7, -1, 0},
                    [](const Args& a) {
                        FontCreateParams params{};
                        GetFontCreateParams(&params);
                        const int handle = a[0] == kLive ? CreateHandle(HANDLEKIND_FONT, 0, -1) : I(a[0]);
                        const int r = SetupFontHandle(&params, handle, u"IPAexGothic", I(a[1]), I(a[2]), I(a[3]), I(a[4]),
                                                      I(a[5]), I(a[6]), nullptr);
                        if (a[0] == kLive) DestroyHandle(handle);
                        return int64_t{r};
                    },
                    [](const Args& a) {
                        return a[0] != kLive || !Makeable(Args(a.begin() + 1, a.end())) ? int64_t{-1} : 0;
                    }});
    // A font-data image of one glyph: its size must be its length (a size
    // past it is the caller's promise of bytes and is left out); an edge
    // above 4 has no stamp.
    static const std::vector<uint8_t> image = [] {
        FntfBuild build;
        build.face = u"Sweep";
        build.params.size = 16;
        build.params.thickness = 4;
        build.params.cellHeight = 16;
        build.params.cellSize = 16;
        build.params.codeFormat = 0xFFFF;
        build.params.baseline = 13;
        FntfBuildGlyph glyph;
        glyph.code = 'A';
        glyph.width = glyph.height = 8;
        glyph.pitch = 1;
        glyph.advance = 9;
        glyph.bitmap.assign(8, 0x5A);
        build.glyphs.push_back(glyph);
        return BuildFntfImage(build);
    }();
    const int64_t length = static_cast<int64_t>(image.size());
    auto fntfModel = [length](int64_t size, int64_t edge) { return size == length && edge <= 4; };
    rows.push_back({"CreateFontFromFntf", {length, 0, -1},
                    [](const Args& a) {
                        FontCreateParams params{};
                        GetFontCreateParams(&params);
                        return Made(CreateFontFromFntf(&params, image.data(), I(a[0]), I(a[1]), I(a[2]), 0));
                    },
                    [fntfModel](const Args& a) { return Reusable(a[2]) && fntfModel(a[0], a[1]) ? int64_t{1} : -1; },
                    false, true, [length](const Args& a) { return a[0] > length; }});
    rows.push_back({"SetupFontFromFntf", {kLive, length, 0},
                    [](const Args& a) {
                        FontCreateParams params{};
                        GetFontCreateParams(&params);
                        const int handle = a[0] == kLive ? CreateHandle(HANDLEKIND_FONT, 0, -1) : I(a[0]);
                        const int r = SetupFontFromFntf(&params, handle, image.data(), I(a[1]), I(a[2]), nullptr);
                        if (a[0] == kLive) DestroyHandle(handle);
                        return int64_t{r};
                    },
                    [fntfModel](const Args& a) { return a[0] == kLive && fntfModel(a[1], a[2]) ? int64_t{0} : -1; },
                    false, true, [length](const Args& a) { return a[1] > length; }});
    // The byte cap holds an edged font's stamp: edge 5 takes 11 x 11.
    rows.push_back({"SetFontCacheByteCap", {1 << 20},
                    [](const Args& a) {
                        SetFontCacheByteCap(a[0]);
                        const int64_t made = Made(CreateFontToHandle("IPAexGothic", 16, 6, 1, 7, 5, 0, -1));
                        SetFontCacheByteCap(int64_t{256} << 20);
                        return made;
                    },
                    [](const Args& a) { return a[0] < 121 ? int64_t{-1} : 1; }, true});
    // A kind asked for as plain becomes smooth while the default is set.
    rows.push_back({"SetFontAntialiasDefault", {0},
                    [](const Args& a) {
                        const int r = SetFontAntialiasDefault(I(a[0]));
                        const int handle = CreateFontToHandle("IPAexGothic", 16, 6, 0, 7);
                        int kind = -7;
                        GetFontStateOfHandle(nullptr, nullptr, nullptr, handle, &kind, nullptr, nullptr, nullptr);
                        DeleteFontHandle(handle);
                        SetFontAntialiasDefault(0);
                        return Packed(r, kind);
                    },
                    [](const Args& a) { return Packed(0, a[0] != 0 ? 2 : 0); }});
    return rows;
}

TEST_F(FontWindowSweep, FontCreationAtTheEndsOfItsRange) { EXPECT_EQ(SweepRows(CreationRows()), 0); }

// ---- The default font ----------------------------------------------------------------

// The default font's state: size, thickness, kind, character set, edge,
// italic, and whether it is the built-in fallback.
int64_t DefaultState() {
    using namespace VoDov;
    int size = -7, thickness = -7, kind = -7, set = -7, edge = -7, italic = -7;
    GetFontStateOfHandle(nullptr, &size, &thickness, DEFAULT_FONT_HANDLE, &kind, &set, &edge, &italic);
    return Mix({size, thickness, kind, set, edge, italic, IsFallbackFontInUse()});
}
// The settings of before, made again: the fallback, once in use, stays
// while its glyph graphs exist, so it is let go first.
void Restore(const std::function<void()>& setter) {
    VoDov::SetFallbackFontInUse(0);
    setter();
}
// The fallback font: 16 pixels, thickness 4, plain.
int64_t FallbackState() { return Mix({16, 4, 0, 0, 0, 0, 1}); }

// `outside`: the index a font takes for an index outside 0..7 — the
// system's set when the face the font is made with is listed for it, else 0.
std::vector<Row> DefaultFontRows(int64_t charSet, int64_t outside) {
    using namespace VoDov;
    std::vector<Row> rows;
    // A size that no font can have (past 16 bits) leaves the fallback font.
    rows.push_back({"SetDefaultFontSize", {16},
                    [](const Args& a) {
                        const int r = SetDefaultFontSize(I(a[0]));
                        const int64_t state = DefaultState();
                        Restore([] { SetDefaultFontSize(16); });
                        return Packed(r, state);
                    },
                    [charSet](const Args& a) {
                        if (a[0] > 0xFFFF) return Packed(0, FallbackState());
                        return Packed(0, Mix({a[0] < 0 ? 16 : a[0], 6, 0, charSet, 0, 0, 0}));
                    }});
    rows.push_back({"SetDefaultFontThickness", {6},
                    [](const Args& a) {
                        const int r = SetDefaultFontThickness(I(a[0]));
                        const int64_t state = DefaultState();
                        Restore([] { SetDefaultFontThickness(6); });
                        return Packed(r, state);
                    },
                    [charSet](const Args& a) {
                        if (a[0] > 0xFFFF) return Packed(0, FallbackState());
                        return Packed(0, Mix({16, a[0] < 0 ? 6 : a[0], 0, charSet, 0, 0, 0}));
                    }});
    // A negative kind is the plain default; an edged kind takes edge 1.
    rows.push_back({"SetDefaultFontKind", {0},
                    [](const Args& a) {
                        const int r = SetDefaultFontKind(I(a[0]));
                        const int64_t state = DefaultState();
                        Restore([] { SetDefaultFontKind(-1); });
                        return Packed(r, state);
                    },
                    [charSet](const Args& a) {
                        const int64_t kind = a[0] < 0 ? 0 : a[0];
                        return Packed(0, Mix({16, 6, kind, charSet, kind & 1, 0, 0}));
                    }});
    rows.push_back({"SetDefaultFontSpacing", {0},
                    [](const Args& a) {
                        const int r = SetDefaultFontSpacing(I(a[0]));
                        const int64_t spacing = GetFontSpacingOfHandle(DEFAULT_FONT_HANDLE);
                        SetDefaultFontSpacing(0);
                        return Packed(r, spacing);
                    },
                    [](const Args& a) { return Packed(0, a[0]); }});
    // An index outside 0..7 is the system's own character set.
    for (const char* name : {"SetDefaultFontName", "SetDefaultFontNameW"}) {
        const bool wide = name[18] == 'W';
        rows.push_back({name, {0},
                        [wide, charSet](const Args& a) {
                            const int r = wide ? SetDefaultFontNameW(nullptr, I(a[0])) : SetDefaultFontName(nullptr, I(a[0]));
                            const int64_t state = DefaultState();
                            Restore([charSet] { SetDefaultFontNameW(nullptr, I(charSet)); });
                            return Packed(r, state);
                        },
                        [outside](const Args& a) {
                            return Packed(0, Mix({16, 6, 0, a[0] >= 0 && a[0] <= 7 ? a[0] : outside, 0, 0, 0}));
                        }});
    }
    // All at once: an edge above 1 makes the kind edged; a font that cannot
    // be made leaves the fallback. The face is only checked against the
    // set when the font is made again for its leading, which a 1-pixel font
    // has none of: it keeps the system's set.
    rows.push_back({"SetDefaultFontState", {16, 6, 0, 0, -1, 0},
                    [charSet](const Args& a) {
                        const int r = SetDefaultFontState(nullptr, I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), I(a[5]));
                        const int64_t state = DefaultState();
                        Restore([charSet] { SetDefaultFontState(nullptr, 16, 6, -1, I(charSet), -1, 0); });
                        return Packed(r, state);
                    },
                    [outside, charSet](const Args& a) {
                        int64_t kind = a[2] < 0 ? 0 : a[2];
                        if (a[4] > 1) kind |= 1;
                        const int64_t edge = a[4] < 0 ? 1 : a[4];
                        const Args made = {a[0], a[1], kind, a[3], edge, a[5]};
                        if (!Makeable(made)) return Packed(0, FallbackState());
                        return Packed(0, Mix({a[0] < 0 ? 16 : a[0], a[1] < 0 ? 6 : a[1], kind,
                                              a[3] >= 0 && a[3] <= 7 ? a[3] : a[0] == 1 ? charSet : outside,
                                              (kind & 1) ? edge : 0,
                                              a[5] != 0 ? 1 : 0, 0}));
                    }});
    return rows;
}

TEST_F(FontWindowSweep, DefaultFontAtTheEndsOfItsRange) {
    using namespace VoDov;
    const int64_t charSet = GetCharSetKind();
    ASSERT_EQ(DefaultState(), Mix({16, 6, 0, charSet, 0, 0, 0}));
    char16_t face[256] = {};
    ASSERT_EQ(GetFontStateOfHandle(face, nullptr, nullptr, DEFAULT_FONT_HANDLE, nullptr, nullptr, nullptr, nullptr), 0);
    const int64_t outside = CountFontFaces(nullptr, 0, face, I(charSet)) > 0 ? charSet : 0;
    EXPECT_EQ(SweepRows(DefaultFontRows(charSet, outside)), 0);
}

// Every font goes and the default comes back unless asked not to.
TEST_F(FontWindowSweep, FontReinitialisationAtTheEndsOfItsRange) {
    using namespace VoDov;
    EXPECT_EQ(SweepRow({"ReinitializeFonts", {0},
                        [](const Args& a) {
                            const int r = ReinitializeFonts(I(a[0]));
                            const int64_t state = Mix({IsFontHandleValid(Font_), GetLibraryDefaultFont() != -1});
                            Font_ = CreateFontToHandle("IPAexGothic", 16, 6, 0, 7);
                            return Packed(r, state);
                        },
                        [](const Args& a) { return Packed(0, Mix({0, a[0] == 0})); }}),
              0);
}

// ---- The glyph cache ----------------------------------------------------------------

VoDov::FontHandleData* Record() { return VoDov::GetFontHandleRecord(Font_); }

// A refused write leaves the cell empty (its code and selector those
// given); the rest of the record is not read.
int64_t GlyphValue(int64_t result, const VoDov::GlyphRecord* g) {
    if (result < 0) return Mix({result, g->valid, g->code, g->selector});
    return Mix({result, g->valid, g->code, g->selector, g->offsetX, g->offsetY, g->width, g->height, g->advance});
}
int64_t Held16(int64_t v) { return std::clamp<int64_t>(v, INT16_MIN, INT16_MAX); }
int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
// Bits a pixel of a source type takes.
int64_t SourceBits(int64_t type) { return type >= 0 && type <= 3 ? 1 : type == 4 ? 4 : 8; }

std::vector<Row> GlyphRows(int graph) {
    using namespace VoDov;
    std::vector<Row> rows;
    // Into the first cell of the loaded font's memory cache (plain, no
    // edge): (code, selector, hasBitmap, sourceType, width, height, pitch,
    // originX, originY, advance, updateNow). A plain memory cache takes one
    // bit a pixel (types 0 and 5) and refuses any other; the box is cut to
    // the cell; offsets and advance are held in 16 bits. A bitmap the sizes
    // say is larger than the 64 bytes handed over is the caller's promise
    // and is left out.
    rows.push_back({"WriteGlyphToCache", {'Q', 0, 1, 0, 8, 8, 1, 1, -12, 9, 1},
                    [](const Args& a) {
                        static uint8_t bitmap[64];
                        std::memset(bitmap, 0xA5, sizeof bitmap);
                        GlyphRecord* glyph = &Record()->glyphs[0];
                        const int r = WriteGlyphToCache(Record(), glyph, static_cast<uint32_t>(a[0]), static_cast<uint32_t>(a[1]),
                                                        I(a[2]), I(a[3]), bitmap, I(a[4]), I(a[5]), I(a[6]), I(a[7]), I(a[8]),
                                                        I(a[9]), I(a[10]));
                        return GlyphValue(r, glyph);
                    },
                    [](const Args& a) {
                        const FontHandleData* font = Record();
                        const int64_t type = a[3];
                        const int64_t factor = type >= 1 && type <= 3 ? 4 << (type - 1) : 1;
                        const uint32_t code = static_cast<uint32_t>(a[0]), selector = static_cast<uint32_t>(a[1]);
                        GlyphRecord g{};
                        g.code = code, g.selector = selector;
                        if (a[2] == 0 || a[4] <= 0 || a[5] <= 0) {
                            g.valid = 1;
                            g.advance = static_cast<int16_t>(Held16(FloorDiv(a[9] + factor / 4, factor)));
                            return GlyphValue(0, &g);
                        }
                        if (type != 0 && type != 5) return GlyphValue(-1, &g);
                        const int64_t cell = font->params.cellSize;
                        int64_t w = std::min(a[4], cell), h = std::min(a[5], cell);
                        if (w * h > font->workSize) h = 0;
                        g.valid = 1;
                        g.offsetX = static_cast<int16_t>(Held16(a[7]));
                        g.offsetY = static_cast<int16_t>(Held16(a[8]));
                        g.width = static_cast<uint16_t>(w == 0 || h == 0 ? 0 : w);
                        g.height = static_cast<uint16_t>(w == 0 || h == 0 ? 0 : h);
                        g.advance = static_cast<int16_t>(Held16(a[9]));
                        return GlyphValue(0, &g);
                    },
                    false, true,
                    [](const Args& a) {
                        if (a[2] == 0 || a[4] <= 0 || a[5] <= 0) return false;
                        return a[6] <= 0 || a[6] * a[5] > 64 || a[4] * SourceBits(a[3]) > a[6] * 8;
                    }});
    // An image glyph for "Q" from a graph: offsets and advance held in 16
    // bits, the size the graph's (none for a handle that names no graph).
    for (const char* name : {"AddFontImageGlyph", "AddFontImageGlyphW"}) {
        const bool wide = name[17] == 'W';
        rows.push_back({name, {kLive, kLive, 1, -2, 9},
                        [wide, graph](const Args& a) {
                            const int font = a[0] == kLive ? Font_ : I(a[0]);
                            const int image = a[1] == kLive ? graph : I(a[1]);
                            const int r = wide ? AddFontImageGlyphW(font, u"Q", image, I(a[2]), I(a[3]), I(a[4]))
                                               : AddFontImageGlyph(font, "Q", image, I(a[2]), I(a[3]), I(a[4]));
                            if (r != 0) return int64_t{r};
                            const GlyphRecord* g = FindGlyph(Record(), 'Q', 0, nullptr, nullptr, nullptr, 1, 0);
                            return Mix({r, g->isImage, g->slot, GlyphValue(0, g)});
                        },
                        [graph](const Args& a) {
                            if (a[0] != kLive) return int64_t{-1};
                            GlyphRecord g{};
                            g.valid = 1, g.code = 'Q';
                            g.offsetX = static_cast<int16_t>(Held16(a[2]));
                            g.offsetY = static_cast<int16_t>(Held16(a[3]));
                            g.advance = static_cast<int16_t>(Held16(a[4]));
                            g.width = g.height = a[1] == kLive ? 8 : 0;
                            return Mix({0, 1, a[1] == kLive ? graph : a[1], GlyphValue(0, &g)});
                        }});
    }
    // The font has no substitutes: nothing to take off; a handle that
    // names no font is refused the same way.
    rows.push_back({"RemoveSubstituteFont", {kLive, 5},
                    [](const Args& a) {
                        return KeepsFont([&] { return int64_t{RemoveSubstituteFont(a[0] == kLive ? Font_ : I(a[0]), I(a[1]))}; });
                    },
                    [](const Args&) { return int64_t{-1}; }});
    // One character: a pair in 1200 (little-endian as stored), any other
    // format number reads its units the other way round; nothing is read
    // with no units available, and a high surrogate joins only a unit that
    // may be read.
    rows.push_back({"DecodeWideChar", {1200, 2},
                    [](const Args& a) {
                        const char16_t text[3] = {0xD83D, 0xDE00, 0};
                        int bytes = -7;
                        const uint32_t code = DecodeWideChar(text, I(a[0]), &bytes, I(a[1]));
                        return Packed(code, bytes);
                    },
                    [](const Args& a) {
                        if (a[1] <= 0) return Packed(0, 2);
                        if (a[0] != 1200) return Packed(0x3DD8, 2);
                        return a[1] >= 2 ? Packed(0x1F600, 4) : Packed(0xD83D, 2);
                    }});
    // The codes of "AB" (to its end for a negative length); a length past
    // the text is the caller's promise and is left out.
    rows.push_back({"CacheGlyphsOfString", {2},
                    [](const Args& a) {
                        uint32_t codes[4] = {7, 7, 7, 7}, selectors[4] = {7, 7, 7, 7};
                        int count = -7;
                        const int r = CacheGlyphsOfString(Record(), u"AB", I(a[0]), codes, selectors, &count);
                        return Mix({r, count, codes[0], codes[1], codes[2], selectors[0]});
                    },
                    [](const Args& a) {
                        const int64_t n = a[0] < 0 ? 2 : a[0];
                        return Mix({0, n, n >= 1 ? 'A' : 7, n >= 2 ? 'B' : 7, 7, n >= 1 ? 0 : 7});
                    },
                    false, true, [](const Args& a) { return a[0] > 2; }});
    // A code the face has no glyph for, at any end, still gets a cell (an
    // empty box); the same code is then found in the cache.
    rows.push_back({"FindGlyph", {'A', 0, 1, 0},
                    [](const Args& a) {
                        FontHandleData* owner = nullptr;
                        int x = -7, y = -7;
                        const GlyphRecord* g = FindGlyph(Record(), static_cast<uint32_t>(a[0]), static_cast<uint32_t>(a[1]),
                                                         &owner, &x, &y, I(a[2]), I(a[3]));
                        if (g == nullptr) return int64_t{-1};
                        const GlyphRecord* again = FindGlyph(Record(), static_cast<uint32_t>(a[0]), static_cast<uint32_t>(a[1]),
                                                             nullptr, nullptr, nullptr, 0, 0);
                        return Mix({owner == Record(), x, y, g->code == static_cast<uint32_t>(a[0]), again == g});
                    },
                    [](const Args&) { return Mix({1, 0, 0, 1, 1}); }});
    // Counts of 0 or less render nothing; one code renders one cell; a
    // count past the arrays is the caller's promise.
    rows.push_back({"RenderGlyph", {1, 'C', 0, 1},
                    [](const Args& a) {
                        const uint32_t codes[1] = {static_cast<uint32_t>(a[1])}, selectors[1] = {static_cast<uint32_t>(a[2])};
                        const GlyphRecord* g = RenderGlyph(I(a[0]), codes, selectors, Record(), I(a[3]));
                        if (g == nullptr) return int64_t{-1};
                        return Mix({g->code == codes[0], g->selector == selectors[0], g->valid});
                    },
                    [](const Args& a) { return a[0] <= 0 ? int64_t{-1} : Mix({1, 1, 1}); },
                    false, true, [](const Args& a) { return a[0] > 1; }});
    rows.push_back({"RenderGlyphGdi", {'D', 0, 1},
                    [](const Args& a) {
                        FontHandleData* record = Record();
                        GlyphRecord* glyph = &record->glyphs[1];
                        if (BeginGdiGlyphBatch(record) != 0) return int64_t{-3};
                        const int r = RenderGlyphGdi(record, glyph, static_cast<uint32_t>(a[0]), static_cast<uint32_t>(a[1]), I(a[2]));
                        EndGdiGlyphBatch(record);
                        return Mix({r, glyph->code == static_cast<uint32_t>(a[0]), glyph->valid});
                    },
                    [](const Args&) { return Mix({0, 1, 1}); }});
    // The platform font made again for the record: any flag.
    rows.push_back({"CreateFontGdi", {0},
                    [](const Args& a) {
                        FontCreateParams params{};
                        GetFontCreateParams(&params);
                        const int r = CreateFontGdi(&params, Record(), I(a[0]));
                        return Mix({r, Record()->platform->font != nullptr});
                    },
                    [](const Args&) { return Mix({0, 1}); }});
    return rows;
}

TEST_F(FontWindowSweep, GlyphCacheAtTheEndsOfItsRange) {
    using namespace VoDov;
    const int graph = CreateGraphOfSize(8, 8, 0);
    ASSERT_GE(graph, 0);
    EXPECT_EQ(SweepRows(GlyphRows(graph)), 0);
    DeleteGraphHandle(graph);
}

// ---- Text draws and measures ------------------------------------------------------

std::vector<uint32_t> ScreenPixels() {
    const VoDov::MEMIMG& image = VoDov::SoftwareScreens.main;
    std::vector<uint32_t> out(size_t(image.Width) * image.Height);
    for (int y = 0; y < image.Height; ++y)
        std::memcpy(&out[size_t(y) * image.Width], image.Pixels + size_t(y) * image.Base->Pitch, size_t(image.Width) * 4);
    return out;
}

// A draw's result; -97 when it changed a pixel outside `box` (screen
// coordinates), -96 when it was refused and changed any pixel.
int64_t Drawn(const std::function<int64_t()>& call, const Rect64& box) {
    const std::vector<uint32_t> before = ScreenPixels();
    const int64_t result = call();
    const std::vector<uint32_t> after = ScreenPixels();
    if (before == after) return result;
    if (result == -1) return -96;
    for (size_t i = 0; i < before.size(); ++i) {
        const int64_t x = int64_t(i % W), y = int64_t(i / W);
        const bool inside = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
        if (!inside && before[i] != after[i]) return -97;
    }
    return result;
}
// A place worked out in double, held at 2^28 either way (NaN at 0).
int64_t PixelAt(double v) {
    if (!(v == v)) return 0;
    return static_cast<int64_t>(std::clamp(v, -268435456.0, 268435456.0));
}
// Where "AB" at (x, y) may draw, across or down.
Rect64 TextBox(int64_t x, int64_t y) { return {x - 24, y - 8, x + 2 * Advance_ + 24, y + 2 * Advance_ + 24}; }

int64_t Width_ = 0, Height_ = 0, OneWidth_ = 0, OneHeight_ = 0;  // "AB" and "A" across and down
int64_t DefaultWidth_ = 0, DefaultHeight_ = 0, DefaultOne_ = 0, DefaultOneDown_ = 0;

std::vector<Row> TextRows() {
    using namespace VoDov;
    std::vector<Row> rows;
    auto font = [](int64_t v) { return v == kLive ? Font_ : I(v); };
    // (x, y, length, colour, font, edge colour, vertical): a length of 0
    // draws nothing; a handle that names no font is refused; anywhere else
    // the text draws (far off: nothing is seen). A length past "AB" is the
    // caller's promise.
    rows.push_back({"DrawTextWithFontCore", {10, 10, -1, 0xFFFFFF, kLive, 0, 0},
                    [font](const Args& a) {
                        return Drawn([&] {
                            return int64_t{DrawTextWithFontCore(I(a[0]), I(a[1]), u"AB", I(a[2]), static_cast<uint32_t>(a[3]),
                                                                font(a[4]), static_cast<uint32_t>(a[5]), I(a[6]))};
                        }, TextBox(a[0], a[1]));
                    },
                    [](const Args& a) { return a[2] == 0 ? int64_t{0} : a[4] != kLive ? -1 : 0; },
                    false, true, [](const Args& a) { return a[2] > 2; }});
    rows.push_back({"DrawTextDefaultFont", {10, 10, 0xFFFFFF, 0},
                    [](const Args& a) {
                        return Drawn([&] {
                            return int64_t{DrawTextDefaultFont(I(a[0]), I(a[1]), "AB", static_cast<uint32_t>(a[2]),
                                                               static_cast<uint32_t>(a[3]))};
                        }, {a[0] - 24, a[1] - 8, a[0] + 2 * DefaultWidth_ + 24, a[1] + 40});
                    },
                    [](const Args&) { return int64_t{0}; }});
    rows.push_back({"DrawFormattedText", {10, 10, 0xFFFFFF, 42},
                    [](const Args& a) {
                        return Drawn([&] { return int64_t{DrawFormattedText(I(a[0]), I(a[1]), static_cast<uint32_t>(a[2]), "%d", I(a[3]))}; },
                                     {a[0] - 24, a[1] - 8, a[0] + 12 * DefaultWidth_ + 24, a[1] + 40});
                    },
                    [](const Args&) { return int64_t{0}; }});
    // The turned draw with scale 1 and no angle: (x, y, colour, font, edge
    // colour, vertical, length).
    rows.push_back({"DrawTextRotatedCore", {10, 10, 0xFFFFFF, kLive, 0, 0, -1},
                    [font](const Args& a) {
                        return Drawn([&] {
                            return int64_t{DrawTextRotatedCore(I(a[0]), I(a[1]), 1, 1, 0, 0, 0, static_cast<uint32_t>(a[2]),
                                                               font(a[3]), static_cast<uint32_t>(a[4]), I(a[5]), u"AB", I(a[6]))};
                        }, TextBox(a[0], a[1]));
                    },
                    [](const Args& a) { return a[6] == 0 ? int64_t{0} : a[3] != kLive ? -1 : 0; },
                    false, true, [](const Args& a) { return a[6] > 2; }});
    rows.push_back({"DrawTextRotated", {10, 10, 0xFFFFFF, kLive, 0, 0},
                    [font](const Args& a) {
                        return Drawn([&] {
                            return int64_t{DrawTextRotated(I(a[0]), I(a[1]), 1, 1, 0, 0, 0, static_cast<uint32_t>(a[2]), font(a[3]),
                                                           static_cast<uint32_t>(a[4]), I(a[5]), "AB")};
                        }, TextBox(a[0], a[1]));
                    },
                    [](const Args& a) { return a[3] != kLive ? int64_t{-1} : 0; }});
    // The scaled draw at scale 1: (length, colour, font, edge colour,
    // vertical) at (10, 10).
    rows.push_back({"DrawTextScaledCore", {-1, 0xFFFFFF, kLive, 0, 0},
                    [font](const Args& a) {
                        return Drawn([&] {
                            return int64_t{DrawTextScaledCore(10, 10, 1, 1, u"AB", I(a[0]), static_cast<uint32_t>(a[1]), font(a[2]),
                                                              static_cast<uint32_t>(a[3]), I(a[4]))};
                        }, TextBox(10, 10));
                    },
                    [](const Args& a) { return a[0] == 0 ? int64_t{0} : a[2] != kLive ? -1 : 0; },
                    false, true, [](const Args& a) { return a[0] > 2; }});
    rows.push_back({"DrawTextScaledF", {0xFFFFFF, kLive, 0, 0},
                    [font](const Args& a) {
                        return Drawn([&] {
                            return int64_t{DrawTextScaledF(10, 10, 1, 1, "AB", static_cast<uint32_t>(a[0]), font(a[1]),
                                                           static_cast<uint32_t>(a[2]), I(a[3]))};
                        }, TextBox(10, 10));
                    },
                    [](const Args& a) { return a[1] != kLive ? int64_t{-1} : 0; }});
    // A measure does not depend on where: (x, y, useIntPosition, scaled,
    // rotated, length, vertical, charInfoCapacity, part) with draw 0. A
    // length past "AB" is the caller's promise.
    rows.push_back({"DrawTextCore", {0, 0, 1, 0, 0, -1, 0, 4, 0},
                    [](const Args& a) {
                        TextDrawCharInfo info[4] = {};
                        int count = -7;
                        return int64_t{DrawTextCore(0, I(a[0]), I(a[1]), 0, 0, I(a[2]), I(a[3]), 1, 1, I(a[4]), 0, 0, 0, u"AB",
                                                    0, nullptr, nullptr, 1, Record(), 0, I(a[5]), I(a[6]), nullptr, nullptr,
                                                    info, I(a[7]), &count, I(a[8]))};
                    },
                    [](const Args& a) {
                        const int64_t n = a[5] < 0 ? 2 : a[5];
                        if (n == 0) return int64_t{0};
                        if (a[6] != 0) return n == 2 ? Height_ : OneHeight_;
                        return n == 2 ? Width_ : OneWidth_;
                    },
                    false, true, [](const Args& a) { return a[5] > 2; }});
    // (count, maxCount, font, vertical): a count of 0 measures to the end
    // (at most maxCount when that is not negative), a negative count to
    // the end.
    rows.push_back({"MeasureTextWidthCore", {0, -1, kLive, 0},
                    [font](const Args& a) { return int64_t{MeasureTextWidthCore(u"AB", I(a[0]), I(a[1]), font(a[2]), I(a[3]))}; },
                    [](const Args& a) {
                        if (a[2] != kLive) return int64_t{-1};
                        const int64_t n = a[0] < 0 ? 2 : a[0] == 0 ? (a[1] >= 0 ? std::min<int64_t>(2, a[1]) : 2) : a[0];
                        if (n == 0) return int64_t{0};
                        if (a[3] != 0) return n == 2 ? Height_ : OneHeight_;
                        return n == 2 ? Width_ : OneWidth_;
                    },
                    false, true, [](const Args& a) { return a[0] > 2; }});
    // (length, font, vertical): a negative length measures to the end; a
    // length counts units up to the end.
    rows.push_back({"MeasureTextWidthWithFont", {-1, kLive, 0},
                    [font](const Args& a) { return int64_t{MeasureTextWidthWithFont("AB", I(a[0]), font(a[1]), I(a[2]))}; },
                    [](const Args& a) {
                        if (a[1] != kLive) return int64_t{-1};
                        const int64_t n = a[0] < 0 ? 2 : std::min<int64_t>(a[0], 2);
                        if (n == 0) return int64_t{0};
                        if (a[2] != 0) return n == 2 ? Height_ : OneHeight_;
                        return n == 2 ? Width_ : OneWidth_;
                    }});
    rows.push_back({"MeasureTextWidthDefault", {-1, 0},
                    [](const Args& a) { return int64_t{MeasureTextWidthDefault("AB", I(a[0]), I(a[1]))}; },
                    [](const Args& a) {
                        const int64_t n = a[0] < 0 ? 2 : std::min<int64_t>(a[0], 2);
                        if (n == 0) return int64_t{0};
                        if (a[1] != 0) return n == 2 ? DefaultHeight_ : DefaultOneDown_;
                        return n == 2 ? DefaultWidth_ : DefaultOne_;
                    }});
    // (length, font, vertical, charInfoCapacity): the measure, and a record
    // for each character the capacity has room for.
    rows.push_back({"LayoutTextWithFont", {-1, kLive, 0, 4},
                    [font](const Args& a) {
                        TextDrawCharInfo info[4];
                        std::memset(info, 0x5A, sizeof info);
                        int size[2] = {-7, -7}, lines = -7, count = -7;
                        const int r = LayoutTextWithFont(u"AB", I(a[0]), font(a[1]), I(a[2]), size, &lines, info, I(a[3]), &count);
                        if (r < 0) return Mix({r, size[0], lines, count, info[0].bytes});
                        return Mix({r, count, info[0].text[0], info[1].text[0], info[2].bytes});
                    },
                    [](const Args& a) {
                        if (a[1] != kLive) return Mix({-1, -7, -7, -7, 0x5A5A});
                        const int64_t n = a[0] < 0 ? 2 : a[0];
                        const int64_t width = n == 0 ? 0 : a[2] != 0 ? (n == 2 ? Height_ : OneHeight_) : (n == 2 ? Width_ : OneWidth_);
                        const int64_t kept = std::clamp<int64_t>(a[3], 0, n);
                        return Mix({width, n, kept >= 1 ? 'A' : 0x5A, kept >= 2 ? 'B' : 0x5A, 0x5A5A});
                    },
                    false, true, [](const Args& a) { return a[0] > 2; }});
    return rows;
}

// The real arguments of the draws: positions draw (or lie off: nothing is
// seen); a scale other than 1, or an angle other than 0, is refused on the
// software renderer; a centre only moves a text that is not turned.
std::vector<RealRow> TextRealRows() {
    using namespace VoDov;
    std::vector<RealRow> rows;
    auto at = [](double v) { return static_cast<double>(PixelAt(v)); };
    rows.push_back({"DrawTextScaledCore_x",
                    [at](double v) {
                        return Drawn([&] { return int64_t{DrawTextScaledCore(static_cast<float>(v), 10, 1, 1, u"AB", -1, 0xFFFFFF, Font_, 0, 0)}; },
                                     TextBox(static_cast<int64_t>(at(v)), 10));
                    },
                    [](double) { return int64_t{0}; }});
    rows.push_back({"DrawTextScaledCore_y",
                    [at](double v) {
                        return Drawn([&] { return int64_t{DrawTextScaledCore(10, static_cast<float>(v), 1, 1, u"AB", -1, 0xFFFFFF, Font_, 0, 0)}; },
                                     TextBox(10, static_cast<int64_t>(at(v))));
                    },
                    [](double) { return int64_t{0}; }});
    // The software renderer stretches the text's picture into the
    // rectangle the scale gives (held far off; NaN at 0), or turns it about
    // its centre at (x, y).
    rows.push_back({"DrawTextScaledF_scale",
                    [](double v) {
                        const int64_t right = PixelAt(10 + (Width_ + 8) * v), bottom = PixelAt(10 + 24 * v);
                        return Drawn([&] { return int64_t{DrawTextScaledF(10, 10, v, v, "AB", 0xFFFFFF, Font_, 0, 0)}; },
                                     {std::min<int64_t>(10, right) - 3, std::min<int64_t>(10, bottom) - 3,
                                      std::max<int64_t>(10, right) + 4, std::max<int64_t>(10, bottom) + 4});
                    },
                    [](double) { return int64_t{0}; }});
    rows.push_back({"DrawTextRotated_angle",
                    [](double v) {
                        const int64_t reach = Width_ + Height_ + 16;
                        return Drawn([&] { return int64_t{DrawTextRotated(10, 10, 1, 1, 0, 0, v, 0xFFFFFF, Font_, 0, 0, "AB")}; },
                                     {10 - reach, 10 - reach, 10 + reach, 10 + reach});
                    },
                    [](double) { return int64_t{0}; }});
    rows.push_back({"DrawTextRotatedCore_centre",
                    [at](double v) {
                        return Drawn([&] { return int64_t{DrawTextRotatedCore(10, 10, 1, 1, v, v, 0, 0xFFFFFF, Font_, 0, 0, u"AB", -1)}; },
                                     TextBox(10 - static_cast<int64_t>(at(v)), 10 - static_cast<int64_t>(at(v))));
                    },
                    [](double) { return int64_t{0}; }});
    rows.push_back({"DrawTextScaledF_x",
                    [at](double v) {
                        return Drawn([&] { return int64_t{DrawTextScaledF(static_cast<float>(v), 10, 1, 1, "AB", 0xFFFFFF, Font_, 0, 0)}; },
                                     TextBox(static_cast<int64_t>(at(v)), 10));
                    },
                    [](double) { return int64_t{0}; }});
    rows.push_back({"DrawTextScaledF_y",
                    [at](double v) {
                        return Drawn([&] { return int64_t{DrawTextScaledF(10, static_cast<float>(v), 1, 1, "AB", 0xFFFFFF, Font_, 0, 0)}; },
                                     TextBox(10, static_cast<int64_t>(at(v))));
                    },
                    [](double) { return int64_t{0}; }});
    // The other scaled and turned draws stretch and turn alike.
    auto scaledBox = [](double v) {
        const int64_t right = PixelAt(10 + (Width_ + 8) * v), bottom = PixelAt(10 + 24 * v);
        return Rect64{std::min<int64_t>(10, right) - 3, std::min<int64_t>(10, bottom) - 3, std::max<int64_t>(10, right) + 4,
                      std::max<int64_t>(10, bottom) + 4};
    };
    rows.push_back({"DrawTextScaledCore_scale",
                    [scaledBox](double v) {
                        return Drawn([&] { return int64_t{DrawTextScaledCore(10, 10, v, v, u"AB", -1, 0xFFFFFF, Font_, 0, 0)}; },
                                     scaledBox(v));
                    },
                    [](double) { return int64_t{0}; }});
    rows.push_back({"DrawTextRotatedCore_scale",
                    [](double v) {
                        const int64_t reach = PixelAt((Width_ + Height_ + 16) * std::fabs(v));
                        return Drawn([&] { return int64_t{DrawTextRotatedCore(10, 10, v, v, 0, 0, 0, 0xFFFFFF, Font_, 0, 0, u"AB", -1)}; },
                                     {10 - reach - 3, 10 - reach - 3, 10 + reach + 4, 10 + reach + 4});
                    },
                    [](double) { return int64_t{0}; }});
    rows.push_back({"DrawTextRotated_scale",
                    [](double v) {
                        const int64_t reach = PixelAt((Width_ + Height_ + 16) * std::fabs(v));
                        return Drawn([&] { return int64_t{DrawTextRotated(10, 10, v, v, 0, 0, 0, 0xFFFFFF, Font_, 0, 0, "AB")}; },
                                     {10 - reach - 3, 10 - reach - 3, 10 + reach + 4, 10 + reach + 4});
                    },
                    [](double) { return int64_t{0}; }});
    rows.push_back({"DrawTextRotatedCore_angle",
                    [](double v) {
                        const int64_t reach = Width_ + Height_ + 16;
                        return Drawn([&] { return int64_t{DrawTextRotatedCore(10, 10, 1, 1, 0, 0, v, 0xFFFFFF, Font_, 0, 0, u"AB", -1)}; },
                                     {10 - reach, 10 - reach, 10 + reach, 10 + reach});
                    },
                    [](double) { return int64_t{0}; }});
    rows.push_back({"DrawTextRotated_centre",
                    [at](double v) {
                        return Drawn([&] { return int64_t{DrawTextRotated(10, 10, 1, 1, v, v, 0, 0xFFFFFF, Font_, 0, 0, "AB")}; },
                                     TextBox(10 - static_cast<int64_t>(at(v)), 10 - static_cast<int64_t>(at(v))));
                    },
                    [](double) { return int64_t{0}; }});
    rows.push_back({"DrawTextCore_position",
                    [](double v) {
                        return int64_t{DrawTextCore(0, 0, 0, static_cast<float>(v), static_cast<float>(v), 0, 0, 1, 1, 0, 0, 0, 0, u"AB",
                                                    0, nullptr, nullptr, 1, Record(), 0, -1, 0, nullptr, nullptr, nullptr, 0, nullptr, 0)};
                    },
                    [](double) { return Width_; }});
    return rows;
}

// The creation settings a caller hands over, each at the ends of its type:
// a flag is a yes or a no, a cache count below 1 asks for the default and
// one past the cache's maximum for the maximum. A font made with a far
// value reads back as the one made with the value it holds: where its cache
// lies and how it is laid out, its glyph and its measure.
VoDov::FontCreateParams HeldParams(VoDov::FontCreateParams p) {
    auto flag = [](int32_t v) { return v != 0 ? 1 : 0; };
    p.noTextureCache = flag(p.noTextureCache);
    p.sixteenBitTextures = flag(p.sixteenBitTextures);
    p.greyGlyphs = flag(p.greyGlyphs);
    p.noLeadingTrim = flag(p.noLeadingTrim);
    p.cacheCharCount = std::clamp(p.cacheCharCount, 0, VoDov::FONT_CACHE_MAX);
    return p;
}
// Each settings record with one field at one end, the others the defaults.
std::vector<std::pair<std::string, VoDov::FontCreateParams>> ParamsAtTheirEnds() {
    using VoDov::FontCreateParams;
    FontCreateParams base{};
    VoDov::GetFontCreateParams(&base);
    std::vector<std::pair<std::string, FontCreateParams>> cases;
    const std::pair<const char*, int32_t FontCreateParams::*> fields[] = {
        {"noTextureCache", &FontCreateParams::noTextureCache}, {"sixteenBitTextures", &FontCreateParams::sixteenBitTextures},
        {"cacheCharCount", &FontCreateParams::cacheCharCount}, {"greyGlyphs", &FontCreateParams::greyGlyphs},
        {"noLeadingTrim", &FontCreateParams::noLeadingTrim}};
    for (const auto& [name, field] : fields)
        for (int32_t v : TypeEnds<int32_t>()) {
            FontCreateParams p = base;
            p.*field = v;
            cases.push_back({std::string(name) + "=" + std::to_string(v), p});
        }
    return cases;
}
// What a caller reads of a font handle (mixed into one value): -1 for none.
int64_t FontLooks(int handle) {
    using namespace VoDov;
    if (handle < 0) return -1;
    FontHandleData* record = GetFontHandleRecord(handle);
    if (record == nullptr) return -1;
    const int64_t width = MeasureTextWidthWithFont("AB", -1, handle, 0);
    const GlyphRecord* g = FindGlyph(record, 'A', 0, nullptr, nullptr, nullptr, 1, 0);
    return Mix({width, record->inTexture, record->textureBits, record->greyGlyphs != 0, record->capacity,
                record->cacheImage.Width, record->cacheImage.Height, record->cacheImage.Format.BytesPerPixel,
                g == nullptr ? -1 : GlyphValue(0, g)});
}

// The cache of a font built again from settings at their ends, into a copy
// of the live font's record (its own blocks freed after): the cache reads
// as the one the held settings build. The drawing surface the platform font
// needs takes no setting: glyphs drawn by outline need none.
TEST_F(FontWindowSweep, CacheBuildSettingsAtTheEndsOfTheirRange) {
    using namespace VoDov;
    ASSERT_EQ(Record()->platform->useTextOut, 0);
    auto built = [](const FontCreateParams& p) {
        FontHandleData copy = *Record();
        const int r = BuildFontHandle(&p, &copy, nullptr);
        const int64_t value = Mix({r, copy.inTexture, copy.textureBits, copy.greyGlyphs != 0, copy.capacity, copy.cacheWidth,
                                   copy.cacheRows, copy.memPitch, copy.memBits, copy.workSize, copy.memCache != nullptr});
        if (copy.memCache != Record()->memCache) FreeTagged(copy.memCache);
        if (copy.work != Record()->work) FreeTagged(copy.work);
        return value;
    };
    int failures = 0;
    for (const auto& [what, params] : ParamsAtTheirEnds()) {
        const int64_t got = built(params), want = built(HeldParams(params));
        if (got != want && ++failures <= 10) ADD_FAILURE() << "BuildFontHandle " << what << " gives " << got << ", not " << want;
        const FontPlatformState* platform = Record()->platform;
        const int r = SetupFontCacheDib(&params, Record(), nullptr);
        if ((r != 0 || platform->dib != nullptr || platform->dibBits != nullptr || platform->dibPitch != 0) && ++failures <= 10)
            ADD_FAILURE() << "SetupFontCacheDib " << what << " gives " << r;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(MeasureTextWidthWithFont("AB", -1, Font_, 0), 0);
}

TEST_F(FontWindowSweep, FontSettingsAtTheEndsOfTheirRange) {
    using namespace VoDov;
    static const std::vector<uint8_t> fntf = [] {
        FntfBuild build;
        build.face = u"Sweep";
        build.params.size = 16;
        build.params.thickness = 4;
        build.params.cellHeight = 16;
        build.params.cellSize = 16;
        build.params.codeFormat = 0xFFFF;
        build.params.baseline = 13;
        FntfBuildGlyph glyph;
        glyph.code = 'A';
        glyph.width = glyph.height = 8;
        glyph.pitch = 1;
        glyph.advance = 9;
        glyph.bitmap.assign(8, 0x5A);
        build.glyphs.push_back(glyph);
        return BuildFntfImage(build);
    }();
    const int fntfSize = static_cast<int>(fntf.size());
    using Maker = std::function<int64_t(const FontCreateParams&)>;
    auto looks = [](int handle) {
        const int64_t value = FontLooks(handle);
        if (handle >= 0) DeleteFontHandle(handle);
        return value;
    };
    auto into = [](auto setup) {
        const int handle = CreateHandle(HANDLEKIND_FONT, 0, -1);
        if (setup(handle) != 0) {
            DestroyHandle(handle);
            return int64_t{-1};
        }
        const int64_t value = FontLooks(handle);
        DeleteFontHandle(handle);
        return value;
    };
    const std::vector<std::pair<std::string, Maker>> makers = {
        {"CreateFontToHandleBase",
         [&](const FontCreateParams& p) {
             return looks(CreateFontToHandleBase(&p, u"IPAexGothic", 16, 6, 0, 7, -1, 0, -1, 0));
         }},
        {"SetupFontHandle",
         [&](const FontCreateParams& p) {
             return into([&](int h) { return SetupFontHandle(&p, h, u"IPAexGothic", 16, 6, 0, 7, -1, 0, nullptr); });
         }},
        {"CreateFontFromFntf",
         [&](const FontCreateParams& p) { return looks(CreateFontFromFntf(&p, fntf.data(), fntfSize, 0, -1, 0)); }},
        {"SetupFontFromFntf",
         [&](const FontCreateParams& p) {
             return into([&](int h) { return SetupFontFromFntf(&p, h, fntf.data(), fntfSize, 0, nullptr); });
         }},
        // The live font's platform font made again: the metrics it gives.
        {"CreateFontGdi",
         [&](const FontCreateParams& p) {
             const int r = CreateFontGdi(&p, Record(), 0);
             return Mix({r, Record()->platform->font != nullptr, FontLooks(Font_)});
         }},
    };
    int failures = 0;
    for (const auto& [name, make] : makers)
        for (const auto& [what, params] : ParamsAtTheirEnds()) {
            const int64_t got = make(params), want = make(HeldParams(params));
            if (want == -1 || got != want) {
                ADD_FAILURE() << name << " " << what << " gives " << got << ", not " << want;
                ++failures;
            }
        }
    // Any non-zero async flag queues the same setup for the loader: once it
    // is done, the font reads as the one made at once.
    FontCreateParams params{};
    GetFontCreateParams(&params);
    auto later = [&](int handle) {
        if (handle >= 0) WaitHandleASyncDone(handle);
        return looks(handle);
    };
    const int64_t face = looks(CreateFontToHandleBase(&params, u"IPAexGothic", 16, 6, 0, 7, -1, 0, -1, 0));
    const int64_t data = looks(CreateFontFromFntf(&params, fntf.data(), fntfSize, 0, -1, 0));
    for (int32_t async : TypeEnds<int32_t>()) {
        const int64_t byFace = later(CreateFontToHandleBase(&params, u"IPAexGothic", 16, 6, 0, 7, -1, 0, -1, async));
        const int64_t byData = later(CreateFontFromFntf(&params, fntf.data(), fntfSize, 0, -1, async));
        EXPECT_EQ(byFace, face) << "CreateFontToHandleBase async " << async;
        EXPECT_EQ(byData, data) << "CreateFontFromFntf async " << async;
    }
    EXPECT_NE(face, -1);
    EXPECT_NE(data, -1);
    EXPECT_EQ(failures, 0);
}

void ClearScreen() {
    const VoDov::MEMIMG& image = VoDov::SoftwareScreens.main;
    for (int y = 0; y < image.Height; ++y) std::memset(image.Pixels + size_t(y) * image.Base->Pitch, 0, size_t(image.Width) * 4);
}

// The core draw of "AB" at (10, 10) onto a cleared screen: its result and
// the pixels it leaves.
struct CoreDraw {
    int draw = 1;
    int scaled = 0, rotated = 0;
    double scaleX = 1, scaleY = 1, angle = 0;
    float centreX = 0, centreY = 0;
    uint32_t colour = 0xFFFFFF, edgeColour = 0;
    bool clipped = false;
    Platform::RECT clip{0, 0, 0, 0};
    int transparent = 1;
};
std::pair<int64_t, std::vector<uint32_t>> DrawCore(const CoreDraw& c) {
    ClearScreen();
    const int r = VoDov::DrawTextCore(c.draw, 10, 10, 0, 0, 1, c.scaled, c.scaleX, c.scaleY, c.rotated, c.centreX, c.centreY,
                                      c.angle, u"AB", c.colour, nullptr, c.clipped ? &c.clip : nullptr, c.transparent,
                                      Record(), c.edgeColour, -1, 0, nullptr, nullptr, nullptr, 0, nullptr, 0);
    return {r, ScreenPixels()};
}

// The core's arguments at their ends, each against the draw whose value it
// holds: any non-zero draw flag draws (0 only measures); the scale, centre
// and angle count only when the draw is scaled or turned; the transparency
// flag changes nothing; a colour is its low 24 bits; a clip keeps the
// pixels inside it.
TEST_F(FontWindowSweep, CoreDrawArgumentsAtTheirEnds) {
    int failures = 0;
    const auto plain = DrawCore({});
    const std::vector<uint32_t> empty(plain.second.size(), 0);
    ASSERT_NE(plain.second, empty);
    auto expect = [&](const std::string& what, const std::pair<int64_t, std::vector<uint32_t>>& got,
                      const std::pair<int64_t, std::vector<uint32_t>>& want) {
        if (got != want && ++failures <= 10)
            ADD_FAILURE() << "DrawTextCore " << what << (got.first != want.first ? " gives another result" : " draws other pixels");
    };
    for (int64_t v : IntEnds()) {
        CoreDraw c;
        c.draw = I(v);
        expect("draw=" + std::to_string(v), DrawCore(c), v != 0 ? plain : std::pair{plain.first, empty});
        c = {};
        c.transparent = I(v);
        expect("transparent=" + std::to_string(v), DrawCore(c), plain);
    }
    for (double v : RealEnds()) {
        const std::string at = "=" + std::to_string(v);
        CoreDraw c;
        c.scaleX = v;
        expect("scaleX" + at, DrawCore(c), plain);
        c = {};
        c.scaleY = v;
        expect("scaleY" + at, DrawCore(c), plain);
        c = {};
        c.angle = v;
        expect("angle" + at, DrawCore(c), plain);
        c = {};
        c.centreX = static_cast<float>(v);
        expect("centreX" + at, DrawCore(c), plain);
        c = {};
        c.centreY = static_cast<float>(v);
        expect("centreY" + at, DrawCore(c), plain);
    }
    for (uint32_t v : TypeEnds<uint32_t>()) {
        CoreDraw c, held;
        c.colour = v;
        held.colour = v & 0xFFFFFF;
        expect("colour=" + std::to_string(v), DrawCore(c), DrawCore(held));
        c = {}, held = {};
        c.edgeColour = v;
        held.edgeColour = v & 0xFFFFFF;
        expect("edgeColour=" + std::to_string(v), DrawCore(c), DrawCore(held));
    }
    for (int side = 0; side < 4; ++side)
        for (int64_t v : IntEnds()) {
            CoreDraw c;
            c.clipped = true;
            c.clip = {0, 0, W, H};
            decltype(c.clip.left)* field[4] = {&c.clip.left, &c.clip.top, &c.clip.right, &c.clip.bottom};
            *field[side] = I(v);
            auto want = plain;
            for (size_t i = 0; i < want.second.size(); ++i) {
                const int64_t x = int64_t(i % W), y = int64_t(i / W);
                if (x < c.clip.left || x >= c.clip.right || y < c.clip.top || y >= c.clip.bottom) want.second[i] = 0;
            }
            expect("clip side " + std::to_string(side) + "=" + std::to_string(v), DrawCore(c), want);
        }
    ClearScreen();
    EXPECT_EQ(failures, 0);
}

// A line spacing set on the font is where the next line starts: "A", a
// line break and "A" draw as "A" at the place and "A" that many pixels
// below it (none seen when that lies off the screen).
TEST_F(FontWindowSweep, LineSpacingPlacesTheNextLine) {
    using namespace VoDov;
    FontHandleData* record = GetFontHandleRecord(Font_);
    const int keptSpacing = record->lineSpacing, keptSet = record->lineSpacingSet;
    int failures = 0;
    for (int64_t spacing : IntEnds()) {
        ClearScreen();
        ASSERT_EQ(SetFontLineSpacingOfHandle(I(spacing), Font_), 0);
        const int r = DrawTextWithFontCore(10, 10, u"A\nA", -1, 0xFFFFFF, Font_, 0, 0);
        const std::vector<uint32_t> got = ScreenPixels();
        record->lineSpacing = keptSpacing, record->lineSpacingSet = keptSet;
        ClearScreen();
        DrawTextWithFontCore(10, 10, u"A", -1, 0xFFFFFF, Font_, 0, 0);
        const int64_t below = 10 + spacing;
        if (below > -64 && below < H + 64) DrawTextWithFontCore(10, I(below), u"A", -1, 0xFFFFFF, Font_, 0, 0);
        const std::vector<uint32_t> want = ScreenPixels();
        if (r != 0 || got != want) {
            ADD_FAILURE() << "SetFontLineSpacingOfHandle(" << spacing << ") then a break draws " << r
                          << (got != want ? " and not the second line that far below" : "");
            ++failures;
        }
    }
    record->lineSpacing = keptSpacing, record->lineSpacingSet = keptSet;
    ClearScreen();
    EXPECT_EQ(failures, 0);
}

TEST_F(FontWindowSweep, TextAtTheEndsOfItsRange) {
    using namespace VoDov;
    Width_ = MeasureTextWidthWithFont("AB", -1, Font_, 0);
    Height_ = MeasureTextWidthWithFont("AB", -1, Font_, 1);
    OneWidth_ = MeasureTextWidthWithFont("A", -1, Font_, 0);
    OneHeight_ = MeasureTextWidthWithFont("A", -1, Font_, 1);
    DefaultWidth_ = MeasureTextWidthDefault("AB", -1, 0);
    DefaultHeight_ = MeasureTextWidthDefault("AB", -1, 1);
    DefaultOne_ = MeasureTextWidthDefault("A", -1, 0);
    DefaultOneDown_ = MeasureTextWidthDefault("A", -1, 1);
    ASSERT_GT(Width_, OneWidth_);
    ASSERT_GT(DefaultWidth_, DefaultOne_);
    EXPECT_EQ(SweepRows(TextRows()), 0);
    EXPECT_EQ(SweepRealRows(TextRealRows()), 0);

    // A text longer than the fixed code arrays (1100 units): the work goes
    // to an allocation. The widths of 1 and of 1100 "A"s.
    static const std::u16string longText(1100, u'A');
    static int64_t longWidth = 0, oneWidth = 0;
    longWidth = MeasureTextWidthWithFont(std::string(1100, 'A').c_str(), -1, Font_);
    oneWidth = OneWidth_;
    ASSERT_GT(longWidth, oneWidth);
    EXPECT_EQ(SweepRows({{"CacheGlyphsOfString_long", {-1},
                          [](const Args& a) {
                              int count = -7;
                              const int r = CacheGlyphsOfString(Record(), longText.c_str(), I(a[0]), nullptr, nullptr, &count);
                              return Packed(r, count);
                          },
                          [](const Args& a) { return Packed(0, a[0] < 0 ? 1100 : a[0]); },
                          false, true, [](const Args& a) { return a[0] > 1100; }},
                         {"MeasureTextWidthCore_long", {0, -1},
                          [](const Args& a) { return int64_t{MeasureTextWidthCore(longText.c_str(), I(a[0]), I(a[1]), Font_, 0)}; },
                          [](const Args& a) {
                              const int64_t n = a[0] < 0 ? 1100 : a[0] == 0 ? (a[1] >= 0 ? std::min<int64_t>(1100, a[1]) : 1100) : a[0];
                              return n == 0 ? int64_t{0} : n == 1 ? oneWidth : longWidth;
                          },
                          false, true, [](const Args& a) { return a[0] > 1100 || (a[0] > 1 && a[0] < 1100); }}}),
              0);
}

// ---- The installed faces --------------------------------------------------------------

struct FaceCounts {
    int64_t all = 0, japanese = 0;   // every face; the Japanese TrueType faces
    int64_t setDefault = 0, setJapanese = 0;  // faces of the default and the Japanese character sets
    int64_t named = 0, namedJapanese = 0;     // names of one face in those sets
};
FaceCounts Faces_;
constexpr const char16_t* kFace = u"IPAexGothic";

int64_t Limit(int64_t n, int64_t maximum) { return maximum > 0 ? std::min(n, maximum) : n; }
// An index names the Japanese set at 1 and the default set at 0, 8 and
// above, and below 0.
bool JapaneseSet(int64_t index) { return index == 1; }

std::vector<Row> FaceRows() {
    using namespace VoDov;
    std::vector<Row> rows;
    // A positive maximum limits the names; 0 or less lists them all. Mode 1
    // lists the Japanese TrueType faces only; with a character set the mode
    // does not apply and the set's faces are listed. presenceOnly: 1 when
    // the set has a face (without a set nothing is looked for: 0).
    auto listed = [](int64_t maximum, int64_t mode, int64_t useSet, int64_t index, int64_t presence) -> int64_t {
        const FaceCounts& f = Faces_;
        const int64_t inSet = JapaneseSet(index) ? f.setJapanese : f.setDefault;
        if (presence != 0) return useSet != 0 && inSet > 0 ? 1 : 0;
        if (useSet != 0) return Limit(inSet, maximum);
        return Limit(mode == 1 ? f.japanese : f.all, maximum);
    };
    rows.push_back({"EnumFontNamesCore", {0, 0, 0, -1, 0},
                    [](const Args& a) {
                        std::vector<char16_t> names(size_t(Faces_.all + 1) * 64, u'Z');
                        return int64_t{EnumFontNamesCore(names.data(), I(a[0]), I(a[1]), I(a[2]), I(a[3]), nullptr, I(a[4]))};
                    },
                    [listed](const Args& a) { return listed(a[0], a[1], a[2], a[3], a[4]); }});
    rows.push_back({"EnumFontNamesEx", {0, 0, 0, -1, 0},
                    [](const Args& a) {
                        std::vector<char> names(size_t(Faces_.all + 1) * 64, 'Z');
                        return int64_t{EnumFontNamesEx(names.data(), I(a[0]), I(a[1]), I(a[2]), I(a[3]), nullptr, I(a[4]))};
                    },
                    [listed](const Args& a) { return listed(a[0], a[1], a[2], a[3], a[4]); }});
    rows.push_back({"EnumFontNames", {0, 0},
                    [](const Args& a) {
                        std::vector<char> names(size_t(Faces_.all + 1) * 64, 'Z');
                        return int64_t{EnumFontNames(names.data(), I(a[0]), I(a[1]))};
                    },
                    [listed](const Args& a) { return listed(a[0], a[1], 0, -1, 0); }});
    rows.push_back({"CountFontFaces", {0, 0},
                    [](const Args& a) {
                        std::vector<char16_t> names(size_t(Faces_.all + 1) * 64, u'Z');
                        return int64_t{CountFontFaces(names.data(), I(a[0]), kFace, I(a[1]))};
                    },
                    [](const Args& a) { return Limit(JapaneseSet(a[1]) ? Faces_.namedJapanese : Faces_.named, a[0]); }});
    rows.push_back({"IsFontFaceAvailable", {0},
                    [](const Args& a) { return int64_t{IsFontFaceAvailable("IPAexGothic", I(a[0]))}; },
                    [](const Args& a) { return (JapaneseSet(a[0]) ? Faces_.namedJapanese : Faces_.named) > 0 ? int64_t{1} : 0; }});
    // Into a list of the caller's room: every face, or the set's.
    rows.push_back({"ListFontFaces", {0, -1},
                    [](const Args& a) {
                        std::vector<char16_t> names(size_t(Faces_.all + 1) * 64, u'Z');
                        FontFaceList list{};
                        list.names = names.data();
                        list.capacity = static_cast<int32_t>(Faces_.all + 1);
                        const int r = ListFontFaces(&list, I(a[0]), I(a[1]));
                        return Packed(r, list.count);
                    },
                    [](const Args& a) {
                        const FaceCounts& f = Faces_;
                        return Packed(0, a[0] != 0 ? (JapaneseSet(a[1]) ? f.setJapanese : f.setDefault) : f.all);
                    }});
    return rows;
}

TEST_F(FontWindowSweep, FaceListsAtTheEndsOfTheirRange) {
    using namespace VoDov;
    Faces_.all = EnumFontNames(nullptr, 0, 0);
    Faces_.japanese = EnumFontNames(nullptr, 0, 1);
    Faces_.setDefault = CountFontFaces(nullptr, 0, nullptr, 0);
    Faces_.setJapanese = CountFontFaces(nullptr, 0, nullptr, 1);
    Faces_.named = CountFontFaces(nullptr, 0, kFace, 0);
    Faces_.namedJapanese = CountFontFaces(nullptr, 0, kFace, 1);
    ASSERT_GT(Faces_.all, 1);
    ASSERT_GT(Faces_.named, 0);
    EXPECT_EQ(SweepRows(FaceRows()), 0);
}

// ---- Key input objects -----------------------------------------------------------

int Key_ = -1;  // a live key input object holding "abc", not active

// The live object's state as one value.
int64_t KeyState() {
    using namespace VoDov;
    char16_t text[16] = {};
    int cursor = -1, start = -1, end = -1;
    GetKeyInputTextWide(text, 16, Key_);
    GetKeyInputCursor(Key_, &cursor, &start, &end);
    return Mix({GetKeyInputStatus(Key_), text[0], text[1], text[2], text[3], cursor, start, end});
}
int64_t KeepsKey(const std::function<int64_t()>& call) {
    const int64_t before = KeyState();
    const int64_t result = call();
    return KeyState() == before ? result : -99;
}

std::vector<Row> KeyInputRows() {
    using namespace VoDov;
    std::vector<Row> rows;
    // A handle that names no object, 0 included, is refused (only
    // activation reads a negative one: it deactivates).
    auto live = [](int64_t v) { return v == kLive ? Key_ : I(v); };
    // A length whose buffers (four bytes a character and four more) pass
    // the int range is refused, as is one of 0 or less; the flags are kept
    // as given.
    rows.push_back({"CreateKeyInput", {10, 1, 0, 0, 0, 0},
                    [](const Args& a) {
                        const int handle = CreateKeyInput(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), I(a[5]));
                        if (handle == -1) return int64_t{-1};
                        const int64_t status = GetKeyInputStatus(handle);
                        return ReleaseKeyInput(handle) == 0 && status == 0 ? int64_t{1} : -98;
                    },
                    [](const Args& a) { return a[0] <= 0 || a[0] > (INT32_MAX - 4) / 4 ? int64_t{-1} : 1; }});
    rows.push_back({"ActivateKeyInput", {-1},
                    [](const Args& a) {
                        const int r = KeepsKey([&] { return int64_t{ActivateKeyInput(I(a[0]))}; });
                        return GetActiveKeyInput() == -1 ? r : -97;
                    },
                    [](const Args& a) { return a[0] < 0 ? int64_t{0} : -1; }});
    // Far places are moved into the clip: the object is drawn.
    rows.push_back({"DrawKeyInputText", {10, 10, kLive, 0},
                    [live](const Args& a) {
                        return KeepsKey([&] { return int64_t{DrawKeyInputText(I(a[0]), I(a[1]), live(a[2]), I(a[3]))}; });
                    },
                    [](const Args& a) { return a[2] != kLive ? int64_t{-1} : 0; }});
    // 2 cancels, any other non-zero status finishes, 0 leaves it open.
    rows.push_back({"FinishKeyInput", {kLive, 1},
                    [live](const Args& a) {
                        const int handle = live(a[0]);
                        if (handle != Key_) return KeepsKey([&] { return int64_t{FinishKeyInput(handle, I(a[1]), nullptr)}; });
                        const int r = FinishKeyInput(handle, I(a[1]), nullptr);
                        const int status = GetKeyInputStatus(Key_);
                        FinishKeyInput(Key_, 0, nullptr);
                        return Packed(r, status);
                    },
                    [](const Args& a) {
                        if (a[0] != kLive) return int64_t{-1};
                        return Packed(0, a[1] == 2 ? 2 : a[1] != 0 ? 1 : 0);
                    }});
    rows.push_back({"GetKeyInputCursor", {kLive},
                    [live](const Args& a) {
                        int cursor = -7, start = -7, end = -7;
                        const int r = GetKeyInputCursor(live(a[0]), &cursor, &start, &end);
                        return r == 0 ? Mix({r, cursor, start, end}) : cursor == -7 && start == -7 && end == -7 ? r : -98;
                    },
                    [](const Args& a) { return a[0] != kLive ? int64_t{-1} : Mix({0, 3, -1, -1}); }});
    rows.push_back({"GetKeyInputStatus", {kLive}, [live](const Args& a) { return int64_t{GetKeyInputStatus(live(a[0]))}; },
                    [](const Args& a) { return a[0] != kLive ? int64_t{-1} : 0; }});
    // Whole characters that fit before the terminator in the size given; a
    // size of 0 or less is refused and the buffer left as it was.
    rows.push_back({"GetKeyInputText", {16, kLive},
                    [live](const Args& a) {
                        char buffer[16];
                        std::memset(buffer, 0x5A, sizeof buffer);
                        const int r = GetKeyInputText(buffer, I(a[0]), live(a[1]));
                        return Mix({r, buffer[0], buffer[1], buffer[2], buffer[3], buffer[4]});
                    },
                    [](const Args& a) {
                        char want[5] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
                        if (a[1] != kLive || a[0] <= 0) return Mix({-1, want[0], want[1], want[2], want[3], want[4]});
                        const int64_t n = std::min<int64_t>(3, a[0] - 1);
                        for (int64_t i = 0; i < n; ++i) want[i] = static_cast<char>('a' + i);
                        want[n] = 0;
                        return Mix({0, want[0], want[1], want[2], want[3], want[4]});
                    }});
    rows.push_back({"GetKeyInputTextWide", {16, kLive},
                    [live](const Args& a) {
                        char16_t buffer[16];
                        std::fill(buffer, buffer + 16, u'Z');
                        const int r = GetKeyInputTextWide(buffer, I(a[0]), live(a[1]));
                        return Mix({r, buffer[0], buffer[1], buffer[2], buffer[3], buffer[4]});
                    },
                    [](const Args& a) {
                        char16_t want[5] = {u'Z', u'Z', u'Z', u'Z', u'Z'};
                        if (a[1] != kLive || a[0] <= 0) return Mix({-1, want[0], want[1], want[2], want[3], want[4]});
                        const int64_t n = std::min<int64_t>(3, a[0] - 1);
                        for (int64_t i = 0; i < n; ++i) want[i] = static_cast<char16_t>(u'a' + i);
                        want[n] = 0;
                        return Mix({0, want[0], want[1], want[2], want[3], want[4]});
                    }});
    rows.push_back({"ReleaseKeyInput", {-5},
                    [](const Args& a) { return KeepsKey([&] { return int64_t{ReleaseKeyInput(I(a[0]))}; }); },
                    [](const Args&) { return int64_t{-1}; }});
    rows.push_back({"SetKeyInputText", {-5},
                    [](const Args& a) { return KeepsKey([&] { return int64_t{SetKeyInputText(I(a[0]), "xyz")}; }); },
                    [](const Args&) { return int64_t{-1}; }});
    rows.push_back({"SetKeyInputTextWide", {-5},
                    [](const Args& a) { return KeepsKey([&] { return int64_t{SetKeyInputTextWide(I(a[0]), u"xyz")}; }); },
                    [](const Args&) { return int64_t{-1}; }});
    // Every colour is taken (as its low 32 bits; -1 keeps the one set).
    {
        Row colours{"SetKeyInputColors", Args(17, 0x102030),
                    [](const Args& a) {
                        return int64_t{SetKeyInputColors(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9],
                                                          a[10], a[11], a[12], a[13], a[14], a[15], a[16])};
                    },
                    [](const Args&) { return int64_t{0}; }, true};
        colours.pairs = false;
        rows.push_back(colours);
    }
    // Any flag: on while it is not 0 (the live object gives no permission
    // while it is not active).
    rows.push_back({"SetImeEnabled", {0},
                    [](const Args& a) {
                        const int r = SetImeEnabled(I(a[0]));
                        const int64_t on = ImeEnabled;
                        SetImeEnabled(0);
                        return Packed(r, on);
                    },
                    [](const Args& a) { return Packed(0, a[0] != 0 ? 1 : 0); }});
    rows.push_back({"RefreshImeState", {0},
                    [](const Args& a) {
                        RefreshImeState(I(a[0]));
                        return int64_t{ImeEnabled};
                    },
                    [](const Args&) { return int64_t{0}; }});
    // No message of the range's ends is one of the input method's; a
    // composition message reads whichever parts the bits of lParam name,
    // of a composition that holds nothing.
    rows.push_back({"HandleImeMessage", {Platform::WM_IME_COMPOSITION, 0, 0},
                    [](const Args& a) {
                        const intptr_t r = HandleImeMessage(nullptr, static_cast<uint32_t>(a[0]), static_cast<uintptr_t>(a[1]),
                                                            static_cast<intptr_t>(a[2]));
                        int cursor = -7;
                        const char16_t* text = GetImeCompositionText(&cursor);
                        return Mix({r, text[0], cursor, ImeBusyFlag});
                    },
                    [](const Args&) { return Mix({0, 0, 0, 0}); }, true});
    // Without the input method on there is nothing to draw: refused.
    rows.push_back({"DrawImeComposition", {10, 10, 5, 1},
                    [](const Args& a) { return int64_t{DrawImeComposition(I(a[0]), I(a[1]), I(a[2]), I(a[3]))}; },
                    [](const Args&) { return int64_t{-1}; }});
    rows.push_back({"ReadInputChar", {1},
                    [](const Args& a) {
                        char16_t out[2] = {u'Z', u'Z'};
                        const int r = ReadInputChar(out, I(a[0]));
                        return Mix({r, out[0], out[1]});
                    },
                    [](const Args&) { return Mix({0, u'Z', u'Z'}); }});
    return rows;
}

TEST_F(FontWindowSweep, KeyInputAtTheEndsOfItsRange) {
    using namespace VoDov;
    Key_ = CreateKeyInput(20, 1, 0, 0, 0, 0);
    ASSERT_NE(Key_, -1);
    ASSERT_EQ(SetKeyInputText(Key_, "abc"), 0);
    ClearCharInputBuffer();
    EXPECT_EQ(SweepRows(KeyInputRows()), 0);

    // Characters waiting ("a", then a pair): any non-zero flag takes the
    // first off the buffer.
    EXPECT_EQ(SweepRows({{"ReadInputChar_queued", {1},
                          [](const Args& a) {
                              ClearCharInputBuffer();
                              for (char16_t unit : std::u16string(u"a\U0001F600")) QueueInputCharacter(unit);
                              char16_t first[2] = {u'Z', u'Z'}, next[2] = {u'Z', u'Z'};
                              const int r = ReadInputChar(first, I(a[0]));
                              const int r2 = ReadInputChar(next, 0);
                              ClearCharInputBuffer();
                              return Mix({r, first[0], first[1], r2, next[0], next[1]});
                          },
                          [](const Args& a) {
                              if (a[0] == 0) return Mix({1, u'a', u'Z', 1, u'a', u'Z'});
                              return Mix({1, u'a', u'Z', 2, 0xD83D, 0xDE00});
                          }}}),
              0);

    // A composition on screen: the input method on, two characters being
    // converted, the first selected. A far place is moved into the clip and
    // the composition drawn there.
    ASSERT_EQ(SetImeEnabled(1), 0);
    Platform::PushSyntheticTextEditing(GetLibraryWindowHandle(), "かな", 0, 1);
    ProcessWindowMessages();
    int cursor = -1;
    ASSERT_EQ(std::u16string(GetImeCompositionText(&cursor)), u"かな");
    EXPECT_EQ(SweepRows({{"DrawImeComposition_live", {10, 10, 5, 1},
                          [](const Args& a) {
                              return Drawn([&] { return int64_t{DrawImeComposition(I(a[0]), I(a[1]), I(a[2]), I(a[3]))}; },
                                           {0, 0, W, H});
                          },
                          [](const Args&) { return int64_t{0}; }}}),
              0);
    Platform::PushSyntheticTextEditing(GetLibraryWindowHandle(), "", 0, 0);
    ProcessWindowMessages();
    SetImeEnabled(0);
    EXPECT_EQ(ReleaseKeyInput(Key_), 0);
    Key_ = -1;
}

// ---- Keyboard, pads, mouse and touch ---------------------------------------------

std::vector<Row> InputRows() {
    using namespace VoDov;
    std::vector<Row> rows;
    // No pad is attached: an id at any end names none. Keys are all up, so
    // a keyboard row reads no bits.
    rows.push_back({"GetJoypadButtons", {1}, [](const Args& a) { return int64_t{GetJoypadButtons(I(a[0]))}; },
                    [](const Args&) { return int64_t{0}; }});
    rows.push_back({"GetJoypadExtendedState", {1},
                    [](const Args& a) {
                        JoypadAnalogState state;
                        std::memset(&state, 0x5A, sizeof state);
                        const int r = GetJoypadExtendedState(I(a[0]), &state);
                        return Mix({r, state.X, state.Y, state.Slider[1], state.Pov[0], state.Pov[3], state.Buttons[31]});
                    },
                    [](const Args&) { return Mix({-1, 0, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0}); }});
    rows.push_back({"ReadXInputPadState", {1},
                    [](const Args& a) {
                        XInputPadState state;
                        std::memset(&state, 0x5A, sizeof state);
                        const int r = ReadXInputPadState(I(a[0]), &state);
                        return Mix({r, state.Buttons[0], state.LeftTrigger});
                    },
                    [](const Args&) { return Mix({-1, 0, 0}); }});
    rows.push_back({"IsJoypadXInput", {1}, [](const Args& a) { return int64_t{IsJoypadXInput(I(a[0]))}; },
                    [](const Args&) { return int64_t{-1}; }});
    rows.push_back({"StopJoypadVibration", {1, -1},
                    [](const Args& a) { return int64_t{StopJoypadVibration(I(a[0]), I(a[1]))}; },
                    [](const Args&) { return int64_t{0}; }});
    rows.push_back({"IsKeyDown", {0x2C}, [](const Args& a) { return int64_t{IsKeyDown(I(a[0]))}; },
                    [](const Args&) { return int64_t{0}; }});
    rows.push_back({"IsAnyInputDown", {7}, [](const Args& a) { return int64_t{IsAnyInputDown(I(a[0]))}; },
                    [](const Args&) { return int64_t{0}; }});
    // 250 in the total is two notches; a clear keeps the remainder.
    rows.push_back({"GetMouseWheelDelta", {0},
                    [](const Args& a) {
                        MouseWheelTotal = 250;
                        const int r = GetMouseWheelDelta(I(a[0]));
                        const int64_t left = MouseWheelTotal;
                        MouseWheelTotal = 0;
                        return Packed(r, left);
                    },
                    [](const Args& a) { return Packed(2, a[0] != 0 ? 10 : 250); }});
    // Two points are down: an index outside 0..1 is refused and writes
    // nothing.
    rows.push_back({"GetTouchPoint", {0},
                    [](const Args& a) {
                        int32_t x = -7, y = -7, id = -7, device = -7, time = -7;
                        const int r = GetTouchPoint(I(a[0]), &x, &y, &id, &device, &time);
                        return Mix({r, x, y, id, device, time});
                    },
                    [](const Args& a) {
                        if (a[0] < 0 || a[0] > 1) return Mix({-1, -7, -7, -7, -7, -7});
                        return a[0] == 0 ? Mix({0, 10, 20, 5, 1, 100}) : Mix({0, 30, 40, 6, 1, 100});
                    }});
    rows.push_back({"RecordMouseLogEntry", {1, 10, 10},
                    [](const Args& a) {
                        RecordMouseLogEntry(I(a[0]), I(a[1]), I(a[2]));
                        return int64_t{0};
                    },
                    [](const Args&) { return int64_t{0}; }});
    rows.push_back({"RecordMouseInputEvent", {1, 10, 10, 0, 0},
                    [](const Args& a) {
                        RecordMouseInputEvent(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]));
                        return int64_t{0};
                    },
                    [](const Args&) { return int64_t{0}; }});
    // The clock stands still: after the first refresh of this millisecond
    // no call refreshes again.
    rows.push_back({"RefreshKeyboardStateOnce", {1},
                    [](const Args& a) { return int64_t{RefreshKeyboardStateOnce(I(a[0]))}; },
                    [](const Args&) { return int64_t{0}; }});
    rows.push_back({"UpdateKeyboardState", {1}, [](const Args& a) { return int64_t{UpdateKeyboardState(I(a[0]))}; },
                    [](const Args&) { return int64_t{0}; }});
    rows.push_back({"SetJoypadOption", {0}, [](const Args& a) { return int64_t{SetJoypadOption(I(a[0]))}; },
                    [](const Args&) { return int64_t{0}; }});
    // Rows 0..15 and bits 0..31 only; the map's default entry is put back.
    rows.push_back({"SetKeyToPadMapEntry", {0, 0},
                    [](const Args& a) {
                        const int32_t keys[4] = {0x2C, -1, 0, 0};
                        const int r = SetKeyToPadMapEntry(I(a[0]), I(a[1]), keys);
                        if (r == 0) {
                            const int32_t defaults[2][4] = {{0x50, 0xD0, 0, 0}, {0x4B, 0xCB, 0, 0}};
                            const int32_t none[4] = {-1, -1, 0, 0};
                            SetKeyToPadMapEntry(I(a[0]), I(a[1]), a[0] == 0 && a[1] < 2 ? defaults[a[1]] : none);
                        }
                        return int64_t{r};
                    },
                    [](const Args& a) { return a[0] < 0 || a[0] >= 16 || a[1] < 0 || a[1] >= 32 ? int64_t{-1} : 0; }});
    return rows;
}

TEST_F(FontWindowSweep, InputAtTheEndsOfItsRange) {
    using namespace VoDov;
    ASSERT_EQ(StartInputSystem(), 0);
    ASSERT_EQ(GetJoypadCount(), 0);
    TouchInputRecord touch{};
    touch.PointCount = 2;
    touch.Points[0] = {1, 5, 10, 20, 100, {}};
    touch.Points[1] = {1, 6, 30, 40, 100, {}};
    ASSERT_EQ(RecordTouchInput(&touch), 0);
    UpdateKeyboardState(1);
    EXPECT_EQ(SweepRows(InputRows()), 0);
    // Every id and dead zone is taken without a pad to store it in.
    int failures = 0;
    const std::string name = "SetPadDeadZone";
    for (int64_t id : IntEnds())
        for (double zone : RealEnds())
            if (SetPadDeadZone(I(id), zone) != 0 && ++failures <= 10)
                ADD_FAILURE() << name << "(" << id << ", " << zone << ") is not 0";
    EXPECT_EQ(failures, 0);

    // With Z held (key code 0x2C, bit 4 of row 0 of the key map): an id
    // with the keyboard flag reads its row (0 for a negative pad index, the
    // last row, which maps nothing, past it); a key code is taken modulo
    // 256; any input with the keyboard bit of the mask finds Z.
    uint8_t* keys = KeyStates();
    ASSERT_NE(keys, nullptr);
    keys[kScancodeZ] = 1;
    clock_.Sleep(2);
    ASSERT_EQ(UpdateKeyboardState(0), 1);
    EXPECT_EQ(SweepRows({{"GetJoypadButtons_keyboard", {0x1000},
                          [](const Args& a) { return int64_t{GetJoypadButtons(I(a[0]))}; },
                          [](const Args& a) -> int64_t {
                              if ((a[0] & 0x1000) == 0) return 0;
                              const int64_t n = (a[0] & ~int64_t{0x1000}) - 1;
                              return n < 0 ? 1 << 4 : 0;
                          }},
                         {"IsKeyDown_held", {0x2C}, [](const Args& a) { return int64_t{IsKeyDown(I(a[0]))}; },
                          [](const Args& a) { return (a[0] & 0xFF) == 0x2C ? int64_t{1} : 0; }},
                         {"IsAnyInputDown_held", {1}, [](const Args& a) { return int64_t{IsAnyInputDown(I(a[0]))}; },
                          [](const Args& a) { return (a[0] & 1) != 0 ? int64_t{0x2C} : 0; }}}),
              0);
    // The last row (pad 16) maps Z to bit 0: only its own id reads it; an
    // id past the rows reads no keys.
    const int32_t z[4] = {0x2C, -1, 0, 0}, none[4] = {-1, -1, 0, 0};
    ASSERT_EQ(SetKeyToPadMapEntry(15, 0, z), 0);
    EXPECT_EQ(SweepRows({{"GetJoypadButtons_lastRow", {0x1000 | 16},
                          [](const Args& a) { return int64_t{GetJoypadButtons(I(a[0]))}; },
                          [](const Args& a) -> int64_t {
                              if ((a[0] & 0x1000) == 0) return 0;
                              const int64_t n = (a[0] & ~int64_t{0x1000}) - 1;
                              return n < 0 ? 1 << 4 : n == 15 ? 1 : 0;
                          }}}),
              0);
    SetKeyToPadMapEntry(15, 0, none);
    keys[kScancodeZ] = 0;
    ShutDownInputSystem();

    // With a controller (pad 1) and a plain joystick (pad 2) attached: at
    // every zone a centred stick with its triggers let go reads 0 on every
    // axis. The zone is a fraction of the axis, held to 0..1 (NaN as 0): a
    // stick pushed halfway reads as through the held zone.
    // The live window has no focus: the pads' moves count all the same.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0);
    const int controllerIndex =
        SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(controllerIndex, 0) << SDL_GetError();
    SDL_Joystick* controller = SDL_JoystickOpen(controllerIndex);
    const int stickIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 3, 4, 1);
    ASSERT_GE(stickIndex, 0) << SDL_GetError();
    SDL_Joystick* stick = SDL_JoystickOpen(stickIndex);
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(stick, nullptr);
    ASSERT_EQ(StartInputSystem(), 0);
    ASSERT_EQ(GetJoypadCount(), 2);
    ASSERT_EQ(IsJoypadXInput(1), 1);
    auto read = [&](int pad) {
        SDL_JoystickUpdate();
        clock_.Sleep(2);
        JoypadAnalogState a{};
        EXPECT_EQ(GetJoypadExtendedState(pad, &a), 0);
        return a;
    };
    failures = 0;
    for (double zone : RealEnds()) {
        for (int pad : {1, 2}) {
            EXPECT_EQ(SetPadDeadZone(pad, zone), 0);
            const JoypadAnalogState a = read(pad);
            const int32_t axes[6] = {a.X, a.Y, a.Z, a.Rx, a.Ry, a.Rz};
            for (int i = 0; i < 6; ++i)
                if (axes[i] != 0 && ++failures <= 10)
                    ADD_FAILURE() << name << "(" << pad << ", " << zone << "): centred axis " << i << " reads "
                                  << axes[i];
        }
    }
    EXPECT_EQ(failures, 0);
    struct Half {
        double zone;
        int32_t reads;
    } halves[] = {{NAN, 500}, {-1.0, 500}, {-1e30, 500}, {0.35, 230}, {2.0, 0}, {INFINITY, 0}};
    SDL_JoystickSetVirtualAxis(controller, SDL_CONTROLLER_AXIS_LEFTX, 16384);
    SDL_JoystickSetVirtualAxis(stick, 0, 16384);
    for (const Half& h : halves)
        for (int pad : {1, 2}) {
            EXPECT_EQ(SetPadDeadZone(pad, h.zone), 0);
            EXPECT_EQ(read(pad).X, h.reads) << name << "(" << pad << ", " << h.zone << "), stick pushed halfway";
        }
    ShutDownInputSystem();
    SDL_JoystickClose(stick);
    SDL_JoystickClose(controller);
    SDL_JoystickDetachVirtual(stickIndex);
    SDL_JoystickDetachVirtual(controllerIndex);
    SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
}

// A touch record with each number at the ends of its type: the points read
// back as given, their count held to 0..16 (the points past 16 are not
// kept); the record's time and reserved word change nothing a caller reads.
TEST_F(FontWindowSweep, TouchRecordsAtTheEndsOfTheirRange) {
    using namespace VoDov;
    ASSERT_EQ(StartInputSystem(), 0);
    auto base = [] {
        TouchInputRecord touch{};
        touch.PointCount = 2;
        touch.Points[0] = {1, 5, 10, 20, 100, {}};
        touch.Points[1] = {1, 6, 30, 40, 100, {}};
        return touch;
    };
    auto seen = [](const TouchInputRecord& touch) {
        const int r = RecordTouchInput(&touch);
        std::vector<int64_t> v = {r, GetTouchPointCount()};
        for (int i = 0; i < 17; ++i) {
            int32_t x = -7, y = -7, id = -7, device = -7, time = -7;
            v.push_back(GetTouchPoint(i, &x, &y, &id, &device, &time));
            for (int32_t n : {x, y, id, device, time}) v.push_back(n);
        }
        return v;
    };
    auto want = [](const TouchInputRecord& touch) {
        const int count = std::clamp(touch.PointCount, 0, 16);
        std::vector<int64_t> v = {0, count};
        for (int i = 0; i < 17; ++i) {
            if (i >= count) {
                for (int64_t n : {-1, -7, -7, -7, -7, -7}) v.push_back(n);
                continue;
            }
            const TouchPoint& p = touch.Points[i];
            for (int64_t n : {0, p.X, p.Y, p.Id, p.Device, p.Time}) v.push_back(n);
        }
        return v;
    };
    int failures = 0;
    auto check = [&](const std::string& what, const TouchInputRecord& touch) {
        if (seen(touch) != want(touch) && ++failures <= 10) ADD_FAILURE() << "RecordTouchInput " << what;
    };
    for (int64_t t : TypeEnds<int64_t>()) {
        TouchInputRecord touch = base();
        touch.Time = t;
        check("Time=" + std::to_string(t), touch);
    }
    for (int32_t v : TypeEnds<int32_t>()) {
        const std::string at = "=" + std::to_string(v);
        TouchInputRecord touch = base();
        touch.Reserved = v;
        check("Reserved" + at, touch);
        touch = base();
        for (int i = 0; i < 16; ++i) touch.Points[i] = {1, 10 + i, i, i, 100, {}};
        touch.PointCount = v;
        check("PointCount" + at, touch);
        for (int32_t TouchPoint::*field : {&TouchPoint::Device, &TouchPoint::Id, &TouchPoint::X, &TouchPoint::Y, &TouchPoint::Time})
            for (int i : {0, 1}) {
                touch = base();
                touch.Points[i].*field = v;
                check("Points[" + std::to_string(i) + "] field" + at, touch);
            }
    }
    TouchInputRecord none{};
    RecordTouchInput(&none);
    EXPECT_EQ(failures, 0);
}

// ---- The window's settings ---------------------------------------------------------

std::vector<Row> WindowRows() {
    using namespace VoDov;
    std::vector<Row> rows;
    rows.push_back({"StoreWindowModeFlag", {1},
                    [](const Args& a) {
                        const int r = StoreWindowModeFlag(I(a[0]));
                        const int64_t back = IsWindowedMode();
                        StoreWindowModeFlag(1);
                        return Packed(r, back);
                    },
                    [](const Args& a) { return Packed(0, a[0]); }});
    // Kinds 0..11 name a style; any other is refused and the kind kept.
    rows.push_back({"SetWindowStyleKind", {0},
                    [](const Args& a) {
                        const int r = SetWindowStyleKind(I(a[0]));
                        const int64_t back = WinData.Settings.StyleKind;
                        SetWindowStyleKind(0);
                        return Packed(r, back);
                    },
                    [](const Args& a) { return a[0] < 0 || a[0] > 11 ? Packed(-1, 0) : Packed(0, a[0]); }});
    rows.push_back({"SetWindowSizeChangeMode", {0, 1},
                    [](const Args& a) {
                        const int r = SetWindowSizeChangeMode(I(a[0]), I(a[1]));
                        const int64_t back = Mix({WinData.Settings.SizeChangeFlag, WinData.Settings.FreeSizeFlag});
                        SetWindowSizeChangeMode(0, 1);
                        return Packed(r, back);
                    },
                    [](const Args& a) { return Packed(0, Mix({a[0] != 0 ? 1 : 0, a[1] != 1 ? 1 : 0})); }});
    rows.push_back({"SetWindowIconResource", {0},
                    [](const Args& a) {
                        const int r = SetWindowIconResource(I(a[0]));
                        const int64_t back = WinData.Settings.IconId;
                        SetWindowIconResource(0);
                        return Packed(r, back);
                    },
                    [](const Args& a) { return Packed(0, a[0]); }});
    // -1 keeps the setting; any other value is stored as given.
    rows.push_back({"SetMouseCursorVisible", {1},
                    [](const Args& a) {
                        const int r = SetMouseCursorVisible(I(a[0]));
                        const int64_t back = WinData.Settings.CursorVisible;
                        SetMouseCursorVisible(1);
                        return Packed(r, back);
                    },
                    [](const Args&) { return Packed(0, 1); }});
    rows.back().model = [](const Args& a) { return Packed(0, a[0] == -1 ? 1 : a[0]); };
    rows.push_back({"SetRunWhileInactive", {1},
                    [](const Args& a) {
                        const int r = SetRunWhileInactive(I(a[0]));
                        const int64_t back = GetRunWhileInactive();
                        SetRunWhileInactive(1);
                        return Packed(r, back);
                    },
                    [](const Args& a) { return Packed(0, a[0]); }});
    rows.push_back({"SetWindowClosingState", {0},
                    [](const Args& a) {
                        const int r = SetWindowClosingState(I(a[0]));
                        const int64_t back = GetWindowClosingState();
                        SetWindowClosingState(0);
                        return Packed(r, back);
                    },
                    [](const Args& a) { return Packed(0, a[0]); }});
    rows.push_back({"SetHookMessageHandled", {0},
                    [](const Args& a) {
                        const int r = SetHookMessageHandled(I(a[0]));
                        const int64_t back = WinData.HookHandled;
                        SetHookMessageHandled(0);
                        return Packed(r, back);
                    },
                    [](const Args& a) { return Packed(0, a[0]); }});
    rows.push_back({"SetDesktopComposition", {1},
                    [](const Args& a) {
                        const int r = SetDesktopComposition(I(a[0]));
                        const int64_t back = WinData.Settings.CompositionOff;
                        SetDesktopComposition(1);
                        return Packed(r, back);
                    },
                    [](const Args& a) { return Packed(0, a[0] != 0 ? 0 : 1); }});
    // Active while the low word is set and the high word (minimised) is
    // not; the window is made active again after each call.
    for (const char* name : {"HandleWindowActivation", "QueueWindowActivation"}) {
        const bool queued = name[0] == 'Q';
        rows.push_back({name, {1, 0, 0, 0},
                        [queued](const Args& a) {
                            const auto w = static_cast<uintptr_t>(a[0]);
                            const auto l = static_cast<intptr_t>(a[1]);
                            const int r = queued ? QueueWindowActivation(w, l, I(a[2]), I(a[3]))
                                                 : HandleWindowActivation(w, l, I(a[2]), I(a[3]));
                            const int64_t active = IsWindowActive();
                            HandleWindowActivation(1, 0, 0, 0);
                            return Packed(r, active);
                        },
                        [](const Args& a) {
                            const uint64_t w = static_cast<uint64_t>(a[0]);
                            return Packed(0, (w & 0xFFFF) != 0 && ((w >> 16) & 0xFFFF) == 0 ? 1 : 0);
                        },
                        true});
    }
    // One display: index 0 (and a negative index, the chosen display) reads
    // its dots per inch; any other is refused and writes nothing.
    rows.push_back({"QueryMonitorDpi", {0},
                    [](const Args& a) {
                        int x = -7, y = -7;
                        const int r = QueryMonitorDpi(&x, &y, I(a[0]));
                        return Mix({r, x, y});
                    },
                    [](const Args& a) {
                        if (a[0] > 0) return Mix({-1, -7, -7});
                        const Platform::DisplayInfo* display = GetDisplayRecord(0);
                        return Mix({0, display->DpiX, display->DpiY});
                    }});
    rows.push_back({"BringWindowToForeground", {0},
                    [](const Args& a) {
                        BringWindowToForeground(GetLibraryWindowHandle(), I(a[0]));
                        return int64_t{IsWindowActive()};
                    },
                    [](const Args&) { return int64_t{1}; }});
    return rows;
}

// The client's place on the display and its size.
int64_t ClientValue() {
    Platform::POINT origin{0, 0};
    Platform::ClientToScreen(VoDov::GetLibraryWindowHandle(), &origin);
    Platform::RECT client{0, 0, 0, 0};
    Platform::GetClientRect(VoDov::GetLibraryWindowHandle(), &client);
    return Mix({origin.x, origin.y, client.right, client.bottom});
}

// A dragged client corrected: each side at most the display's; the
// dragged side decides (the wider share when both are), the other follows
// in the picture's shape, unless that passes the display; a side below 16
// gives the smallest window (16 high).
void Corrected(int64_t width, int64_t height, bool leftRight, bool topBottom, int64_t* outW, int64_t* outH, double* rate) {
    int64_t w = std::min<int64_t>(width, 1918), h = std::min<int64_t>(height, 1055);
    bool fromWidth = leftRight && !topBottom;
    if (leftRight && topBottom) fromWidth = static_cast<double>(w) / 64 >= static_cast<double>(h) / 48;
    if (fromWidth && w * 48 / 64 > 1055) fromWidth = false, h = 1055;
    else if (!fromWidth && h * 64 / 48 > 1918) fromWidth = true, w = 1918;
    if (fromWidth) h = w * 48 / 64;
    else w = h * 64 / 48;
    if (w < 16 || h < 16) h = 16, w = 16 * 64 / 48, fromWidth = false;
    *outW = w, *outH = h;
    *rate = fromWidth ? static_cast<double>(w) / 64 : static_cast<double>(h) / 48;
}

// The window sizing rules on the 64 x 48 screen, the display 1920 x 1080
// less the frame (1918 x 1055 for the client), the picture's shape kept.
std::vector<Row> WindowSizeRows() {
    using namespace VoDov;
    std::vector<Row> rows;
    // (width, height, dragLeftRight, dragTopBottom), corrected as above; the
    // rate handed back is the one stored.
    rows.push_back({"CorrectSizingClient", {200, 150, 1, 0},
                    [](const Args& a) {
                        int w = I(a[0]), h = I(a[1]);
                        double rate = -7;
                        CorrectSizingClient(&w, &h, I(a[2]), I(a[3]), &rate);
                        const double stored = WinData.Settings.ScaleX;
                        WinData.Settings.ScaleX = WinData.Settings.ScaleY = 1;
                        return Mix({w, h, std::bit_cast<int64_t>(rate), rate == stored});
                    },
                    [](const Args& a) {
                        int64_t w = 0, h = 0;
                        double rate = 0;
                        Corrected(a[0], a[1], a[2] != 0, a[3] != 0, &w, &h, &rate);
                        return Mix({w, h, std::bit_cast<int64_t>(rate), 1});
                    }});
    // Restored after a drag with sizing by the player on: the size told
    // (low and high words of lParam) is corrected as above and the client
    // takes it.
    rows.push_back({"HandleSizeMessage_dragged", {200 | 150 << 16},
                    [](const Args& a) {
                        HandleSizeMessage(0, static_cast<intptr_t>(a[0]));
                        ProcessWindowMessages();
                        Platform::RECT client{0, 0, 0, 0};
                        Platform::GetClientRect(GetLibraryWindowHandle(), &client);
                        return Packed(client.right, client.bottom);
                    },
                    [](const Args& a) {
                        const uint64_t l = static_cast<uint64_t>(a[0]);
                        int64_t w = 0, h = 0;
                        double rate = 0;
                        Corrected(int64_t(l & 0xFFFF), int64_t((l >> 16) & 0xFFFF), true, true, &w, &h, &rate);
                        return Packed(w, h);
                    },
                    true});
    rows.back().before = [] { SetWindowSizeChangeMode(1, 1); };
    rows.back().after = [] {
        SetWindowSizeChangeMode(0, 1);
        WinData.Settings.ScaleX = WinData.Settings.ScaleY = 2;  // so that 1 is a change
        SetWindowScaleRate(1, 1);
        ProcessWindowMessages();
        Platform::PushSyntheticMoved(GetLibraryWindowHandle(), kClientAt, kClientAt);
        ProcessWindowMessages();
    };
    // Restored or minimised, with sizing by the player off: the window
    // keeps its client; the minimised flag follows the message.
    rows.push_back({"HandleSizeMessage", {0, 48 << 16 | 64},
                    [](const Args& a) {
                        HandleSizeMessage(static_cast<uintptr_t>(a[0]), static_cast<intptr_t>(a[1]));
                        const int64_t value = Mix({ClientValue(), WinData.Minimised, WinData.Maximised});
                        HandleSizeMessage(0, 48 << 16 | 64);
                        return value;
                    },
                    [](const Args& a) {
                        return Mix({Mix({kClientAt, kClientAt, W, H}), static_cast<uint64_t>(a[0]) == 1, 0});
                    },
                    true});
    // The window's style again: the client keeps its size, and its place
    // unless asked to be centred on the display.
    rows.push_back({"ApplyWindowStyle", {0},
                    [](const Args& a) {
                        ApplyWindowStyle(I(a[0]));
                        ProcessWindowMessages();
                        const int64_t value = ClientValue();
                        Platform::PushSyntheticMoved(GetLibraryWindowHandle(), kClientAt, kClientAt);
                        ProcessWindowMessages();
                        return value;
                    },
                    [](const Args& a) {
                        // Centred: the outer window's corner at half the room the display leaves.
                        const int64_t x = (1920 - (W + 2)) / 2 + 1, y = (1080 - (H + 25)) / 2 + 20;
                        return a[0] != 0 ? Mix({x, y, W, H}) : Mix({kClientAt, kClientAt, W, H});
                    }});
    // The picture's rectangle in the client at rate 2: twice the size,
    // truncated and held in the int range.
    rows.push_back({"GetWindowPictureRect", {64, 48},
                    [](const Args& a) {
                        int left = -7, top = -7, right = -7, bottom = -7;
                        GetWindowPictureRect(I(a[0]), I(a[1]), &left, &top, &right, &bottom);
                        return Mix({left, top, right, bottom});
                    },
                    [](const Args& a) { return Mix({0, 0, Held(2 * a[0]), Held(2 * a[1])}); },
                    false, true, nullptr});
    rows.back().before = [] { SetWindowScaleRate(2, 2); };
    rows.back().after = [] { SetWindowScaleRate(1, 1); };
    // The window mode flag: the one in force changes nothing; any other
    // value is stored, and any non-zero value is window mode (the
    // screen is set up again in it); 0 is full screen.
    rows.push_back({"ChangeWindowMode", {1},
                    [](const Args& a) {
                        const int r = ChangeWindowMode(I(a[0]));
                        const int64_t value = Mix({r, IsWindowedMode(), ClientValue() != 0});
                        ChangeWindowMode(1);
                        return value;
                    },
                    [](const Args& a) { return Mix({0, a[0], 1}); }});
    return rows;
}

// Rates: a rate of 0 or less is 1 (the height's takes the width's first);
// a rate whose client would pass a quarter of the int range, or NaN, is
// refused and the rates kept.
std::vector<RealRow> WindowRealRows() {
    using namespace VoDov;
    std::vector<RealRow> rows;
    auto rates = [] {
        double x = 0, y = 0;
        GetWindowScaleRate(&x, &y);
        SetWindowScaleRate(1, 1);
        return Mix({std::bit_cast<int64_t>(x), std::bit_cast<int64_t>(y)});
    };
    auto model = [](double x, double y) {
        if (y <= 0) y = x;
        if (x <= 0) x = 1;
        if (y <= 0) y = 1;
        const double most = INT32_MAX / 4;
        if (!(64 * x <= most) || !(48 * y <= most))
            return Mix({-1, Mix({std::bit_cast<int64_t>(1.0), std::bit_cast<int64_t>(1.0)})});
        return Mix({0, Mix({std::bit_cast<int64_t>(x), std::bit_cast<int64_t>(y)})});
    };
    rows.push_back({"SetWindowScaleRate_x", [rates](double v) { const int r = SetWindowScaleRate(v, 0); return Mix({r, rates()}) ; },
                    [model](double v) { return model(v, 0); }});
    rows.push_back({"SetWindowScaleRate", [rates](double v) { const int r = SetWindowScaleRate(1, v); return Mix({r, rates()}); },
                    [model](double v) { return model(1, v); }});
    return rows;
}

TEST_F(FontWindowSweep, WindowSizesAtTheEndsOfTheirRange) {
    using namespace VoDov;
    ASSERT_EQ(ClientValue(), Mix({kClientAt, kClientAt, W, H}));
    EXPECT_EQ(SweepRows(WindowSizeRows()), 0);
    EXPECT_EQ(SweepRealRows(WindowRealRows()), 0);
}

TEST_F(FontWindowSweep, WindowSettingsAtTheEndsOfTheirRange) {
    using namespace VoDov;
    HandleWindowActivation(1, 0, 0, 0);
    ASSERT_EQ(IsWindowActive(), 1);
    EXPECT_EQ(SweepRows(WindowRows()), 0);
}

}  // namespace FontWindowSweeps
