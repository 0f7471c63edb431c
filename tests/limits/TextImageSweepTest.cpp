// The sweep over the text functions: the code-aware string functions, the
// single-character reads and writes, the string walks and conversions and
// the current-format settings, and over the byte-block and conversion
// helpers. Every call writes into one buffer whose bytes past the room the
// call may use are guard bytes; the whole buffer must read as the function's
// rule gives, so a refused call leaves it as it was and no call writes past
// the capacity it was given.
#include "SweepSupport.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxString.h"

#include <cmath>
#include <cstring>

using namespace LimitsTest;

namespace TextSweeps {

constexpr size_t kRoom = 192;      // the buffer a call writes into
constexpr uint8_t kGuard = 0xEE;   // what every byte of it holds before the call
using Bytes = std::vector<uint8_t>;

int32_t Int(int64_t v) { return static_cast<int32_t>(v); }
// A size argument as a caller's int reaches a size_t: negative values wrap
// to the far end of the range.
size_t Size(int64_t v) { return static_cast<size_t>(v); }
uint32_t Code(int64_t v) { return static_cast<uint32_t>(v); }

// Bytes per code unit of a format; -1 for a number that names none.
int64_t Unit(int64_t format) {
    switch (format) {
    case 932: case 936: case 949: case 950: case 1252: case 32764: case 32765: case 65001: return 1;
    case 1200: case 1201: return 2;
    case 32766: case 32767: return 4;
    default: return -1;
    }
}
bool IsUtf(int64_t format) {
    return format == 1200 || format == 1201 || format == 32766 || format == 32767 || format == 65001;
}

// Writes one code unit at byte offset `at`, least significant byte first
// (the sweep's formats are all little-endian or one byte wide).
void PutUnit(Bytes& b, uint64_t at, int64_t unit, uint32_t value) {
    for (int64_t i = 0; i < unit; ++i) b.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}
// An ASCII text in a format, with its terminator.
Bytes Encode(int64_t format, const std::string& ascii) {
    const int64_t unit = Unit(format);
    Bytes b((ascii.size() + 1) * unit, 0);
    for (size_t i = 0; i < ascii.size(); ++i) PutUnit(b, i * unit, unit, static_cast<uint8_t>(ascii[i]));
    return b;
}

std::string Hex(const Bytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    size_t end = b.size();
    while (end > 0 && b[end - 1] == kGuard) --end;  // the untouched tail reads as "..."
    for (size_t i = 0; i < end; ++i) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
        s += ' ';
    }
    return s + "...";
}

// A row whose call may write into the buffer: `call` runs the function on
// it, `model` applies the function's rule to a copy of the same buffer and
// gives the result the call must return.
struct TextRow {
    std::string name;
    Args normal;
    std::function<int64_t(const Args&, uint8_t*)> call;
    std::function<int64_t(const Args&, Bytes&)> model;
    Bytes start = {};  // the buffer's first bytes before the call
    // Calls whose sizes say the buffer is larger than it is: the function
    // is entitled to fill what it is told it has.
    std::function<bool(const Args&)> skip = nullptr;
    // The arguments that are 64-bit sizes: besides the int ends (-1 reaches
    // the top of the range), each also takes the signed 64-bit top and the
    // bit above it, alone and beside every end of each other argument.
    std::vector<size_t> sizes = {};
};

int SweepRow(const TextRow& row) {
    Bytes initial(kRoom, kGuard);
    std::copy(row.start.begin(), row.start.end(), initial.begin());
    Bytes seen;
    const Entry entry{row.name,
                      row.normal,
                      false,
                      [&](const Args& a) {
                          seen = initial;
                          return row.call(a, seen.data());
                      },
                      [&](const Args& a, int64_t got) {
                          Bytes want = initial;
                          std::string why = Want(row.model(a, want), got);
                          if (why.empty() && want != seen) why = "leaves " + Hex(seen) + " not " + Hex(want);
                          return why;
                      },
                      Target::None,
                      nullptr,
                      true,
                      row.skip};
    // The ordinary arguments first: the sweep itself only calls with swept
    // values, and the rule must hold for the call it is measured against.
    const std::string ordinary = entry.expect(row.normal, entry.call(row.normal));
    if (!ordinary.empty()) ADD_FAILURE() << row.name << Describe(row.normal) << " " << ordinary;
    int failures = ordinary.empty() ? 0 : 1;
    failures += Sweep(entry, [](const Entry& e, const Args& args) { return e.expect(args, e.call(args)); });
    auto run = [&](const Args& args) {
        if (row.skip && row.skip(args)) return;
        const std::string why = entry.expect(args, entry.call(args));
        if (!why.empty() && ++failures <= 10) ADD_FAILURE() << row.name << Describe(args) << " " << why;
    };
    SweepSizeEnds(row.normal, row.sizes, run);
    return failures;
}

// ---- The rules, worked out in 64 bits --------------------------------------------

// At most capacity / unit - 1 units and the terminator; a capacity below
// one unit writes nothing.
void BoundedCopy(Bytes& b, uint64_t at, int64_t unit, uint64_t capacity, const std::string& source) {
    if (unit < 0 || capacity < static_cast<uint64_t>(unit)) return;
    const uint64_t copied = std::min<uint64_t>(source.size(), capacity / unit - 1);
    for (uint64_t i = 0; i < copied; ++i) PutUnit(b, at + i * unit, unit, static_cast<uint8_t>(source[i]));
    PutUnit(b, at + copied * unit, unit, 0);
}

// Appends behind `held` units when the held text leaves more than one unit
// of the capacity.
void BoundedAppend(Bytes& b, int64_t unit, uint64_t capacity, size_t held, const std::string& source) {
    if (unit < 0 || capacity < static_cast<uint64_t>(unit)) return;
    const uint64_t used = held * unit;
    if (used >= capacity - unit) return;
    BoundedCopy(b, used, unit, capacity - used, source);
}

// n units: the source's, then zero units up to n.
void PaddedCopy(Bytes& b, int64_t unit, uint64_t n, const std::string& source) {
    for (uint64_t i = 0; i < n; ++i) PutUnit(b, i * unit, unit, i < source.size() ? static_cast<uint8_t>(source[i]) : 0);
}
uint64_t PaddedUnits(int64_t unit, uint64_t capacity, uint64_t n) {
    return unit < 0 || capacity < static_cast<uint64_t>(unit) ? 0 : std::min(n, capacity / unit);
}

std::string Digits(int64_t value, int64_t radix) {
    if (radix < 2 || radix > 36) return "";
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string s;
    do {
        const int d = static_cast<int>(magnitude % radix);
        s.insert(s.begin(), static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10));
        magnitude /= radix;
    } while (magnitude != 0);
    return value < 0 ? "-" + s : s;
}
int64_t WrittenNumber(Bytes& b, int64_t format, int64_t value, int64_t radix) {
    const int64_t unit = Unit(format);
    if (unit > 0) {
        const Bytes text = Encode(format, Digits(value, radix));
        std::copy(text.begin(), text.end(), b.begin());
    }
    return 0;  // the destination is returned
}

// The bytes of a code in UTF-16LE or UTF-8; empty when the format cannot
// hold it.
Bytes Utf16(uint32_t code) {
    if (code > 0x10FFFF) return {};
    if (code < 0x10000) return {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)};
    const uint32_t high = 0xD800 | ((code - 0x10000) >> 10), low = 0xDC00 | (code & 0x3FF);
    return {static_cast<uint8_t>(high), static_cast<uint8_t>(high >> 8), static_cast<uint8_t>(low),
            static_cast<uint8_t>(low >> 8)};
}
Bytes Utf8(uint32_t code) {
    if (code < 0x80) return {static_cast<uint8_t>(code)};
    if (code & 0x80000000u) return {};
    const int length = code < 0x800 ? 2 : code < 0x10000 ? 3 : code <= 0x1FFFFF ? 4 : code <= 0x3FFFFFF ? 5 : 6;
    static const uint8_t marks[] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    Bytes b(length);
    for (int i = length - 1; i > 0; --i, code >>= 6) b[i] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    b[0] = static_cast<uint8_t>(marks[length] | code);
    return b;
}
Bytes Encoded(uint32_t code, int64_t format) {
    if (format == 1200) return Utf16(code);
    if (format == 65001) return Utf8(code);
    return {};  // no other format is reached by the sweep's values
}
int64_t Stored(Bytes& b, uint32_t code, int64_t format, uint64_t capacity) {
    const Bytes bytes = Encoded(code, format);
    if (bytes.empty() || bytes.size() > capacity) return 0;
    std::copy(bytes.begin(), bytes.end(), b.begin());
    return static_cast<int64_t>(bytes.size());
}

int64_t Offset(const void* found, const void* base) {
    return found == nullptr ? -1 : static_cast<const uint8_t*>(found) - static_cast<const uint8_t*>(base);
}

// ---- The rows ----------------------------------------------------------------

class TextSweep : public ::testing::Test {
protected:
    void SetUp() override {
        VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
        VoDov::SetWideCharCodeFormat(VoDov::CharFormatUtf16Le);
    }
};

// The unit-wise copies with a capacity, in a one-, two- and four-byte
// format: a capacity is in bytes, rounded down to whole units, and the
// terminator is inside it.
TEST_F(TextSweep, BoundedCopiesKeepInsideTheirCapacity) {
    int failures = 0;
    for (int64_t f : {65001, 1200, 32766}) {
        const std::string suffix = "_" + std::to_string(f);
        const Bytes hello = Encode(f, "Hello");
        failures += SweepRow({"CharCodeStrCpyS" + suffix, {f, 8},
                         [hello](const Args& a, uint8_t* d) {
                             VoDov::CharCodeStrCpyS(Int(a[0]), d, Size(a[1]), hello.data());
                             return int64_t{0};
                         },
                         [](const Args& a, Bytes& b) {
                             BoundedCopy(b, 0, Unit(a[0]), Size(a[1]), "Hello");
                             return int64_t{0};
                         },
                         {},
                         nullptr,
                         {1}});
        failures += SweepRow({"CharCodeStrCatS" + suffix, {f, 10},
                         [hello](const Args& a, uint8_t* d) {
                             VoDov::CharCodeStrCatS(Int(a[0]), d, Size(a[1]), hello.data());
                             return int64_t{0};
                         },
                         [](const Args& a, Bytes& b) {
                             BoundedAppend(b, Unit(a[0]), Size(a[1]), 2, "Hello");
                             return int64_t{0};
                         },
                         Encode(f, "ab"),
                         nullptr,
                         {1}});
        failures += SweepRow({"CharCodeStrNCpyS" + suffix, {f, 12, 3},
                         [hello](const Args& a, uint8_t* d) {
                             VoDov::CharCodeStrNCpyS(Int(a[0]), d, Size(a[1]), hello.data(), Size(a[2]));
                             return int64_t{0};
                         },
                         [](const Args& a, Bytes& b) {
                             PaddedCopy(b, Unit(a[0]), PaddedUnits(Unit(a[0]), Size(a[1]), Size(a[2])), "Hello");
                             return int64_t{0};
                         },
                         {},
                         [f](const Args& a) { return PaddedUnits(Unit(a[0]), Size(a[1]), Size(a[2])) > kRoom / Unit(f); },
                         {1, 2}});
        // n is the room the caller has: a far n is a caller's fault.
        failures += SweepRow({"CharCodeStrNCpy" + suffix, {f, 7},
                         [hello](const Args& a, uint8_t* d) {
                             VoDov::CharCodeStrNCpy(Int(a[0]), d, hello.data(), Size(a[1]));
                             return int64_t{0};
                         },
                         [](const Args& a, Bytes& b) {
                             if (Unit(a[0]) > 0) PaddedCopy(b, Unit(a[0]), Size(a[1]), "Hello");
                             return int64_t{0};
                         },
                         {},
                         [f](const Args& a) { return Unit(a[0]) > 0 && Size(a[1]) > kRoom / Unit(f); },
                         {1}});
        failures += SweepRow({"CharCodeStrCpy" + suffix, {f},
                         [hello](const Args& a, uint8_t* d) {
                             VoDov::CharCodeStrCpy(Int(a[0]), d, hello.data());
                             return int64_t{0};
                         },
                         [](const Args& a, Bytes& b) {
                             BoundedCopy(b, 0, Unit(a[0]), UINT64_MAX, "Hello");
                             return int64_t{0};
                         }});
        failures += SweepRow({"CharCodeStrCat" + suffix, {f},
                         [hello](const Args& a, uint8_t* d) {
                             VoDov::CharCodeStrCat(Int(a[0]), d, hello.data());
                             return int64_t{0};
                         },
                         [](const Args& a, Bytes& b) {
                             BoundedAppend(b, Unit(a[0]), UINT64_MAX, 2, "Hello");
                             return int64_t{0};
                         },
                         Encode(f, "ab")});
    }
    // The current narrow format is UTF-8, the wide one UTF-16.
    const Bytes narrow = Encode(65001, "Hello"), wide = Encode(1200, "Hello");
    failures += SweepRow({"CharStrCpyS", {8},
                     [narrow](const Args& a, uint8_t* d) {
                         VoDov::CharStrCpyS(reinterpret_cast<char*>(d), Size(a[0]),
                                            reinterpret_cast<const char*>(narrow.data()));
                         return int64_t{0};
                     },
                     [](const Args& a, Bytes& b) {
                         BoundedCopy(b, 0, 1, Size(a[0]), "Hello");
                         return int64_t{0};
                     },
                     {},
                     nullptr,
                     {0}});
    failures += SweepRow({"CharStrCatS", {5},
                     [narrow](const Args& a, uint8_t* d) {
                         VoDov::CharStrCatS(reinterpret_cast<char*>(d), Size(a[0]),
                                            reinterpret_cast<const char*>(narrow.data()));
                         return int64_t{0};
                     },
                     [](const Args& a, Bytes& b) {
                         BoundedAppend(b, 1, Size(a[0]), 2, "Hello");
                         return int64_t{0};
                     },
                     Encode(65001, "ab"),
                     nullptr,
                     {0}});
    using Platform::WCHAR;
    failures += SweepRow({"WideStrCpyS", {8},
                     [wide](const Args& a, uint8_t* d) {
                         VoDov::WideStrCpyS(reinterpret_cast<WCHAR*>(d), Size(a[0]),
                                            reinterpret_cast<const WCHAR*>(wide.data()));
                         return int64_t{0};
                     },
                     [](const Args& a, Bytes& b) {
                         BoundedCopy(b, 0, 2, Size(a[0]), "Hello");
                         return int64_t{0};
                     },
                     {},
                     nullptr,
                     {0}});
    failures += SweepRow({"WideStrCatS", {9},
                     [wide](const Args& a, uint8_t* d) {
                         VoDov::WideStrCatS(reinterpret_cast<WCHAR*>(d), Size(a[0]),
                                            reinterpret_cast<const WCHAR*>(wide.data()));
                         return int64_t{0};
                     },
                     [](const Args& a, Bytes& b) {
                         BoundedAppend(b, 2, Size(a[0]), 2, "Hello");
                         return int64_t{0};
                     },
                     Encode(1200, "ab"),
                     nullptr,
                     {0}});
    failures += SweepRow({"WideStrNCpyS", {12, 3},
                     [wide](const Args& a, uint8_t* d) {
                         VoDov::WideStrNCpyS(reinterpret_cast<WCHAR*>(d), Size(a[0]),
                                             reinterpret_cast<const WCHAR*>(wide.data()), Size(a[1]));
                         return int64_t{0};
                     },
                     [](const Args& a, Bytes& b) {
                         PaddedCopy(b, 2, PaddedUnits(2, Size(a[0]), Size(a[1])), "Hello");
                         return int64_t{0};
                     },
                     {},
                     [](const Args& a) { return PaddedUnits(2, Size(a[0]), Size(a[1])) > kRoom / 2; },
                     {0, 1}});
    EXPECT_EQ(failures, 0);
}

// A number is written in the radix, 2 to 36, with a minus sign before the
// magnitude of a negative value (the most negative one included); any other
// radix writes the empty text, and a format that names none writes nothing.
TEST_F(TextSweep, NumbersWrittenInEveryRadix) {
    int failures = 0;
    for (int64_t f : {65001, 1200, 32766}) {
        failures += SweepRow({"CharCodeIntToStr_" + std::to_string(f), {f, -255, 16},
                         [](const Args& a, uint8_t* d) {
                             return Offset(VoDov::CharCodeIntToStr(Int(a[0]), Int(a[1]), d, Int(a[2])), d);
                         },
                         [](const Args& a, Bytes& b) { return WrittenNumber(b, a[0], a[1], a[2]); }});
    }
    failures += SweepRow({"WideIntToStr", {-255, 16},
                     [](const Args& a, uint8_t* d) {
                         auto* w = reinterpret_cast<Platform::WCHAR*>(d);
                         return Offset(VoDov::WideIntToStr(Int(a[0]), w, Int(a[1])), d);
                     },
                     [](const Args& a, Bytes& b) { return WrittenNumber(b, 1200, a[0], a[1]); }});
    EXPECT_EQ(failures, 0);
}

// The functions that read texts in a given format: a number that names no
// format finds nothing (0, null) and changes nothing.
TEST_F(TextSweep, ReadersOfAGivenFormat) {
    int failures = 0;
    for (int64_t f : {65001, 1200}) {
        const std::string suffix = "_" + std::to_string(f);
        const Bytes abc = Encode(f, "abc"), abd = Encode(f, "abd"), abcx = Encode(f, "abcX"), abcy = Encode(f, "abcY");
        const Bytes upperAbd = Encode(f, "ABD"), number = Encode(f, " \t-123x"), text = Encode(f, "xaBcb"), bc = Encode(f, "Bc");
        auto known = [](int64_t format, int64_t value) { return Unit(format) > 0 ? value : 0; };
        failures += SweepRow({"CharCodeStrLen" + suffix, {f},
                         [abcx](const Args& a, uint8_t*) { return int64_t{VoDov::CharCodeStrLen(Int(a[0]), abcx.data())}; },
                         [known](const Args& a, Bytes&) { return known(a[0], 4); }});
        failures += SweepRow({"CharCodeStrCmp" + suffix, {f},
                         [abc, abd](const Args& a, uint8_t*) {
                             return int64_t{VoDov::CharCodeStrCmp(Int(a[0]), abc.data(), abd.data())};
                         },
                         [known](const Args& a, Bytes&) { return known(a[0], -1); }});
        // The texts differ at their fourth unit: n below 4 finds them equal.
        failures += SweepRow({"CharCodeStrNCmp" + suffix, {f, 4},
                         [abcx, abcy](const Args& a, uint8_t*) {
                             return int64_t{VoDov::CharCodeStrNCmp(Int(a[0]), abcx.data(), abcy.data(), Size(a[1]))};
                         },
                         [known](const Args& a, Bytes&) { return known(a[0], Size(a[1]) >= 4 ? -1 : 0); },
                         {},
                         nullptr,
                         {1}});
        failures += SweepRow({"CharCodeStrCmpAscii" + suffix, {f},
                         [abd](const Args& a, uint8_t*) {
                             return int64_t{VoDov::CharCodeStrCmpAscii(Int(a[0]), abd.data(), "abc")};
                         },
                         [known](const Args& a, Bytes&) { return known(a[0], 1); }});
        failures += SweepRow({"CharCodeStrICmp" + suffix, {f},
                         [upperAbd, abc](const Args& a, uint8_t*) {
                             return int64_t{VoDov::CharCodeStrICmp(Int(a[0]), upperAbd.data(), abc.data())};
                         },
                         [known](const Args& a, Bytes&) { return known(a[0], 1); }});
        failures += SweepRow({"CharCodeStrStr" + suffix, {f},
                         [text, bc](const Args& a, uint8_t*) {
                             return Offset(VoDov::CharCodeStrStr(Int(a[0]), text.data(), bc.data()), text.data());
                         },
                         [f](const Args& a, Bytes&) { return Unit(a[0]) > 0 ? 2 * Unit(f) : int64_t{-1}; }});
        // The character searched for is swept too: only 'b' is found, at
        // its first place; code 0 never is.
        failures += SweepRow({"CharCodeStrChr" + suffix, {f, 'b'},
                         [text](const Args& a, uint8_t*) {
                             return Offset(VoDov::CharCodeStrChr(Int(a[0]), text.data(), Code(a[1])), text.data());
                         },
                         [f](const Args& a, Bytes&) {
                             return Unit(a[0]) > 0 && Code(a[1]) == 'b' ? 4 * Unit(f) : int64_t{-1};
                         }});
        failures += SweepRow({"CharCodeStrToInt" + suffix, {f},
                         [number](const Args& a, uint8_t*) { return int64_t{VoDov::CharCodeStrToInt(Int(a[0]), number.data())}; },
                         [known](const Args& a, Bytes&) { return known(a[0], -123); }});
        failures += SweepRow({"CharCodeStrToInt64" + suffix, {f},
                         [number](const Args& a, uint8_t*) { return VoDov::CharCodeStrToInt64(Int(a[0]), number.data()); },
                         [known](const Args& a, Bytes&) { return known(a[0], -123); }});
        // The case changes work in place in the buffer.
        failures += SweepRow({"CharCodeStrUpr" + suffix, {f},
                         [](const Args& a, uint8_t* d) { return Offset(VoDov::CharCodeStrUpr(Int(a[0]), d), d); },
                         [f](const Args& a, Bytes& b) {
                             if (Unit(a[0]) > 0) {
                                 const Bytes upper = Encode(f, "XABCB");
                                 std::copy(upper.begin(), upper.end(), b.begin());
                             }
                             return int64_t{0};
                         },
                         text});
        failures += SweepRow({"CharCodeStrLwr" + suffix, {f},
                         [](const Args& a, uint8_t* d) { return Offset(VoDov::CharCodeStrLwr(Int(a[0]), d), d); },
                         [f](const Args& a, Bytes& b) {
                             if (Unit(a[0]) > 0) {
                                 const Bytes lower = Encode(f, "xabcb");
                                 std::copy(lower.begin(), lower.end(), b.begin());
                             }
                             return int64_t{0};
                         },
                         text});
    }
    EXPECT_EQ(failures, 0);
}

// One character read, measured, written; a string walked and decoded.
TEST_F(TextSweep, SingleCharactersAndWalks) {
    int failures = 0;
    const Bytes e = {0xC3, 0xA9, '!', 0};        // U+00E9 and '!' in UTF-8
    const Bytes ae = {'a', 0xC3, 0xA9, 0};       // 'a' and U+00E9
    failures += SweepRow({"CharFormatUnitSize", {65001},
                     [](const Args& a, uint8_t*) { return int64_t{VoDov::CharFormatUnitSize(Int(a[0]))}; },
                     [](const Args& a, Bytes&) { return Unit(a[0]); }});
    failures += SweepRow({"CharByteCount", {65001},
                     [e](const Args& a, uint8_t*) { return int64_t{VoDov::CharByteCount(e.data(), Int(a[0]))}; },
                     [](const Args& a, Bytes&) { return Unit(a[0]) > 0 ? int64_t{2} : int64_t{-1}; }});
    failures += SweepRow({"GetCharByteCount", {65001},
                     [e](const Args& a, uint8_t*) { return int64_t{VoDov::GetCharByteCount(Int(a[0]), e.data())}; },
                     [](const Args& a, Bytes&) { return Unit(a[0]) > 0 ? int64_t{2} : int64_t{-1}; }});
    // Code and byte length as one result: code * 256 + length.
    failures += SweepRow({"GetCharCodeAt", {65001},
                     [e](const Args& a, uint8_t*) {
                         int32_t length = -7;
                         const uint32_t code = VoDov::GetCharCodeAt(e.data(), Int(a[0]), &length);
                         return int64_t{code} * 256 + length;
                     },
                     [](const Args& a, Bytes&) { return Unit(a[0]) > 0 ? int64_t{0xE9 * 256 + 2} : int64_t{0}; }});
    // Code, byte length and the unit counter (from 5): code * 65536 + length * 256 + counter.
    failures += SweepRow({"ReadCharCode", {65001},
                     [e](const Args& a, uint8_t*) {
                         int32_t length = -7, counter = 5;
                         const uint32_t code = VoDov::ReadCharCode(e.data(), Int(a[0]), &length, &counter);
                         return int64_t{code} * 65536 + length * 256 + counter;
                     },
                     [](const Args& a, Bytes&) {
                         return Unit(a[0]) > 0 ? int64_t{0xE9 * 65536 + 2 * 256 + 7} : int64_t{5};
                     }});
    for (int64_t f : {1200, 65001}) {
        failures += SweepRow({"StoreCharCodeAt_" + std::to_string(f), {0x1F600, f, 8},
                         [](const Args& a, uint8_t* d) {
                             return int64_t{VoDov::StoreCharCodeAt(Code(a[0]), Int(a[1]), d, Size(a[2]))};
                         },
                         [](const Args& a, Bytes& b) { return Stored(b, Code(a[0]), a[1], Size(a[2])); },
                         {},
                         nullptr,
                         {2}});
        // A null destination measures against the capacity and writes nothing.
        failures += SweepRow({"StoreCharCodeAt_measure_" + std::to_string(f), {0x1F600, f, 8},
                         [](const Args& a, uint8_t*) {
                             return int64_t{VoDov::StoreCharCodeAt(Code(a[0]), Int(a[1]), nullptr, Size(a[2]))};
                         },
                         [](const Args& a, Bytes&) {
                             Bytes scratch(8);
                             return Stored(scratch, Code(a[0]), a[1], Size(a[2]));
                         },
                         {},
                         nullptr,
                         {2}});
        failures += SweepRow({"WriteCharCode_" + std::to_string(f), {0x1F600, f},
                         [](const Args& a, uint8_t* d) { return int64_t{VoDov::WriteCharCode(Code(a[0]), Int(a[1]), d)}; },
                         [](const Args& a, Bytes& b) { return Stored(b, Code(a[0]), a[1], UINT64_MAX); }});
    }
    // Characters 0 and 1 start at bytes 0 and 1; index 2 is the terminator
    // at byte 3; any other index finds nothing.
    failures += SweepRow({"CharCodeStrCharAt", {65001, 1},
                     [ae](const Args& a, uint8_t*) {
                         return Offset(VoDov::CharCodeStrCharAt(ae.data(), Int(a[0]), Int(a[1])), ae.data());
                     },
                     [](const Args& a, Bytes&) {
                         if (Unit(a[0]) < 0) return int64_t{-1};
                         return a[1] == 0 ? int64_t{0} : a[1] == 1 ? int64_t{1} : a[1] == 2 ? int64_t{3} : int64_t{-1};
                     }});
    failures += SweepRow({"CharCodeStrCharCount", {65001},
                     [ae](const Args& a, uint8_t*) { return int64_t{VoDov::CharCodeStrCharCount(ae.data(), Int(a[0]))}; },
                     [](const Args& a, Bytes&) { return Unit(a[0]) > 0 ? int64_t{2} : int64_t{0}; }});
    failures += SweepRow({"DecodeCharCodeString", {65001},
                     [ae](const Args& a, uint8_t* d) {
                         return static_cast<int64_t>(
                             VoDov::DecodeCharCodeString(ae.data(), Int(a[0]), reinterpret_cast<uint32_t*>(d)));
                     },
                     [](const Args& a, Bytes& b) {
                         const std::vector<uint32_t> codes =
                             Unit(a[0]) > 0 ? std::vector<uint32_t>{'a', 0xE9, 0} : std::vector<uint32_t>{0};
                         std::memcpy(b.data(), codes.data(), codes.size() * 4);
                         return static_cast<int64_t>(codes.size() * 4);
                     }});
    EXPECT_EQ(failures, 0);
}

// Recoding one character and converting a string between formats.
TEST_F(TextSweep, Conversions) {
    int failures = 0;
    // Between Unicode formats a code is kept as it is; to the byte format
    // 32765 only codes up to 0xFF pass; the same format keeps any code;
    // a number that names no format gives 0.
    for (int64_t to : {1200, 32765}) {
        failures += SweepRow({"RecodeCharacter_" + std::to_string(to), {0xE9, 65001, to},
                         [](const Args& a, uint8_t*) {
                             return int64_t{VoDov::RecodeCharacter(Code(a[0]), Int(a[1]), Int(a[2]))};
                         },
                         [](const Args& a, Bytes&) {
                             const uint32_t code = Code(a[0]);
                             const int64_t from = a[1], into = a[2];
                             if (from == into || from == 32765) return int64_t{code};
                             if (IsUtf(from) && IsUtf(into)) return int64_t{code};
                             if (IsUtf(from) && into == 32765) return code <= 0xFF ? int64_t{code} : int64_t{0};
                             return int64_t{0};  // the sweep reaches no code-page format
                         }});
    }
    // "Hé!" from UTF-8 to UTF-16: source units, source format, capacity and
    // destination format swept.
    const Bytes source = {'H', 0xC3, 0xA9, '!', 0};
    failures += SweepRow({"ConvertString", {-1, 65001, 64, 1200},
                     [source](const Args& a, uint8_t* d) {
                         return static_cast<int64_t>(
                             VoDov::ConvertString(source.data(), Int(a[0]), Int(a[1]), d, Size(a[2]), Int(a[3])));
                     },
                     [](const Args& a, Bytes& b) {
                         const int64_t from = a[1], into = a[3];
                         const uint64_t capacity = Size(a[2]);
                         const int64_t unit = Unit(into);
                         if (unit > 0 && capacity < static_cast<uint64_t>(unit)) return int64_t{0};
                         if (from == into || unit < 0) return int64_t{0};
                         if (Unit(from) < 0) {  // nothing read: the terminator alone
                             PutUnit(b, 0, unit, 0);
                             return unit;
                         }
                         // Whole characters within the unit count: 1, 2 and 1 bytes.
                         const uint32_t codes[] = {'H', 0xE9, '!'};
                         const int64_t ends[] = {1, 3, 4};
                         int64_t count = 0;
                         while (count < 3 && (a[0] < 0 || ends[count] <= a[0])) ++count;
                         for (int64_t i = 0; i < count; ++i) PutUnit(b, i * 2, 2, codes[i]);
                         PutUnit(b, count * 2, 2, 0);
                         return (count + 1) * 2;
                     },
                     {},
                     nullptr,
                     {2}});
    EXPECT_EQ(failures, 0);
}

// The current-format settings: stored as given, read back as stored.
TEST_F(TextSweep, CurrentFormatSettings) {
    int failures = 0;
    // The narrow format is stored unchecked; the character-set kind follows
    // the formats that have one and keeps its value (UTF-8's) for the rest;
    // the wide format stays.
    failures += SweepRow({"SelectCharCodeFormat", {1252},
                     [](const Args& a, uint8_t*) {
                         const int32_t r = VoDov::SelectCharCodeFormat(Int(a[0]));
                         const int64_t seen = int64_t{r} * 1000 + VoDov::GetCharSetKind() * 100 +
                                              (VoDov::GetWideCharCodeFormat() == 1200 ? 1 : 0);
                         const int64_t narrow = VoDov::GetCharCodeFormat();
                         VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
                         return narrow == a[0] ? seen : int64_t{-1};
                     },
                     [](const Args& a, Bytes&) {
                         const int64_t kind = a[0] == 932     ? 1
                                              : a[0] == 949   ? 2
                                              : a[0] == 950   ? 3
                                              : a[0] == 936   ? 4
                                              : a[0] == 1252  ? 5
                                              : a[0] == 32764 ? 6
                                                              : 7;
                         return kind * 100 + 1;
                     }});
    failures += SweepRow({"SetCharSetKind", {5},
                     [](const Args& a, uint8_t*) {
                         VoDov::SetCharSetKind(Int(a[0]));
                         const int64_t kind = VoDov::GetCharSetKind();
                         VoDov::SetCharSetKind(VoDov::CharSetUtf8);
                         return kind;
                     },
                     [](const Args& a, Bytes&) { return a[0]; }});
    failures += SweepRow({"SetWideCharCodeFormat", {1201},
                     [](const Args& a, uint8_t*) {
                         VoDov::SetWideCharCodeFormat(Int(a[0]));
                         const int64_t wide = VoDov::GetWideCharCodeFormat();
                         VoDov::SetWideCharCodeFormat(VoDov::CharFormatUtf16Le);
                         return wide;
                     },
                     [](const Args& a, Bytes&) { return a[0]; }});
    EXPECT_EQ(failures, 0);
}

// ---- Base images ----------------------------------------------------------------

// The largest image the constructors make holds INT32_MAX bytes; a negative
// size, or a pitch or total past that, is refused with no pixels.
int64_t Made(int64_t width, int64_t height, int64_t bytesPerPixel) {
    const int64_t pitch = (width * bytesPerPixel + 3) / 4 * 4;
    if (width < 0 || height < 0 || pitch > INT32_MAX || pitch * height > INT32_MAX) return -1;
    return 0;
}

// A constructor's call: its result, -2 when a refused image still names
// pixels, -3 when a made one has not the size asked for.
template <class Make>
int64_t Construct(const Args& a, int64_t bytesPerPixel, Make make) {
    VoDov::BASEIMAGE image{};
    image.Pixels = &image;  // must read null after a refusal
    const int made = make(Int(a[0]), Int(a[1]), &image);
    if (made != 0) return image.Pixels == nullptr ? made : -2;
    const bool sized = image.Width == a[0] && image.Height == a[1] &&
                       image.Pitch == (a[0] * bytesPerPixel + 3) / 4 * 4 && image.Format.BytesPerPixel == bytesPerPixel;
    VoDov::FreeImageBuffer(&image);
    return sized ? 0 : -3;
}

uint32_t Argb(int64_t r, int64_t g, int64_t b, int64_t a) {
    return static_cast<uint32_t>((a & 255) << 24 | (r & 255) << 16 | (g & 255) << 8 | (b & 255));
}

// A 4 x 4 ARGB8 image whose pixel (x, y) holds Argb(16x + y, 100 + x, 200 + y, 255 - x).
struct SmallImage {
    VoDov::BASEIMAGE image{};
    SmallImage() {
        EXPECT_EQ(VoDov::CreateARGB8BaseImage(4, 4, &image), 0);
        image.MipCount = 1;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) Pixel(x, y) = Argb(16 * x + y, 100 + x, 200 + y, 255 - x);
    }
    ~SmallImage() { VoDov::FreeImageBuffer(&image); }
    uint32_t& Pixel(int x, int y) {
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch)[x];
    }
    Bytes All() {
        Bytes b;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(Pixel(x, y) >> (8 * k)));
        return b;
    }
};
bool Inside4(int64_t x, int64_t y) { return x >= 0 && x < 4 && y >= 0 && y < 4; }

TEST(ImageSweep, ConstructorsRefuseWhatTheyCannotHold) {
    int failures = 0;
    auto row = [&](const std::string& name, int64_t bytesPerPixel, auto make) {
        failures += SweepRow({name, {4, 4},
                              [=](const Args& a, uint8_t*) { return Construct(a, bytesPerPixel, make); },
                              [=](const Args& a, Bytes&) { return Made(a[0], a[1], bytesPerPixel); }});
    };
    row("CreateXRGB8BaseImage", 4, [](int w, int h, VoDov::BASEIMAGE* i) { return VoDov::CreateXRGB8BaseImage(w, h, i); });
    row("CreateRgb24BaseImage", 3, [](int w, int h, VoDov::BASEIMAGE* i) { return VoDov::CreateRgb24BaseImage(w, h, i); });
    row("CreateFloatRgbaBaseImage", 16,
        [](int w, int h, VoDov::BASEIMAGE* i) { return VoDov::CreateFloatRgbaBaseImage(w, h, i); });
    VoDov::ColorFormatRecord rgb565{};
    VoDov::InitColorFormat(&rgb565, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0);
    row("CreateBaseImageWithColorFormat", 2, [rgb565](int w, int h, VoDov::BASEIMAGE* i) {
        return VoDov::CreateBaseImageWithColorFormat(w, h, &rgb565, i);
    });
    // The alpha flag is swept with the size: any non-zero flag gives the
    // palette entries an 8-bit alpha.
    failures += SweepRow({"CreatePalette8BaseImage", {4, 4, 1},
                          [](const Args& a, uint8_t*) {
                              int alphaBits = -1;
                              const int64_t made = Construct(a, 1, [&](int w, int h, VoDov::BASEIMAGE* i) {
                                  const int r = VoDov::CreatePalette8BaseImage(w, h, i, Int(a[2]));
                                  alphaBits = i->Format.AlphaBits;
                                  return r;
                              });
                              return made * 100 + alphaBits;
                          },
                          [](const Args& a, Bytes&) { return Made(a[0], a[1], 1) * 100 + (a[2] != 0 ? 8 : 0); }});
    EXPECT_EQ(failures, 0);
}

// The format record is the image's as it is given, every field at each end
// of its type: the pitch follows its bytes per pixel alone, and a made
// image owns that many bytes (all written here, so a short block shows).
TEST(ImageSweep, FormatRecordTakenAsGiven) {
    int failures = 0;
    using VoDov::ColorFormatRecord;
    auto check = [&](const std::string& field, const ColorFormatRecord& format) {
        VoDov::BASEIMAGE image{};
        const int made = VoDov::CreateBaseImageWithColorFormat(3, 2, &format, &image);
        const int64_t pitch = (3 * int64_t{format.BytesPerPixel} + 3) / 4 * 4;
        std::string why;
        if (made != 0) why = "refused";
        else if (std::memcmp(&image.Format, &format, sizeof format) != 0) why = "format not kept";
        else if (image.Width != 3 || image.Height != 2 || image.Pitch != pitch) why = "pitch " + std::to_string(image.Pitch);
        else if (pitch > 0 && image.Pixels == nullptr) why = "no pixels";
        else if (pitch > 0) std::memset(image.Pixels, 0x5A, static_cast<size_t>(pitch * 2));
        VoDov::FreeImageBuffer(&image);
        if (!why.empty()) {
            ADD_FAILURE() << "CreateBaseImageWithColorFormat " << field << ": " << why;
            ++failures;
        }
    };
    ColorFormatRecord base{};
    VoDov::InitColorFormat(&base, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0);
    auto sweep = [&](const char* name, auto field) {
        using T = std::remove_reference_t<decltype(base.*field)>;
        for (T v : TypeEnds<T>()) {
            ColorFormatRecord f = base;
            f.*field = v;
            check(std::string(name) + "=" + std::to_string(v), f);
        }
    };
#define FORMAT_FIELD(f) sweep(#f, &ColorFormatRecord::f)
    FORMAT_FIELD(Type); FORMAT_FIELD(ChannelCount); FORMAT_FIELD(ChannelBits); FORMAT_FIELD(IsFloat);
    FORMAT_FIELD(BytesPerPixel); FORMAT_FIELD(ColorBits); FORMAT_FIELD(UnusedShift); FORMAT_FIELD(UnusedBits);
    FORMAT_FIELD(RedBits); FORMAT_FIELD(GreenBits); FORMAT_FIELD(BlueBits); FORMAT_FIELD(AlphaBits);
    FORMAT_FIELD(RedShift); FORMAT_FIELD(GreenShift); FORMAT_FIELD(BlueShift); FORMAT_FIELD(AlphaShift);
    FORMAT_FIELD(RedMask); FORMAT_FIELD(GreenMask); FORMAT_FIELD(BlueMask); FORMAT_FIELD(AlphaMask);
    FORMAT_FIELD(UnusedMask); FORMAT_FIELD(HighestPaletteIndex);
#undef FORMAT_FIELD
    EXPECT_EQ(failures, 0);
}

TEST(ImageSweep, PixelsInsideTheImageOnly) {
    int failures = 0;
    // A view of [x1, x2) x [y1, y2) inside the 4 x 4 image; anything else is
    // refused and the view is left as it was.
    failures += SweepRow({"MakeBaseImageSubView", {1, 1, 3, 4},
                          [](const Args& a, uint8_t*) {
                              SmallImage s;
                              VoDov::BASEIMAGE view;
                              std::memset(&view, 0x5A, sizeof view);
                              VoDov::BASEIMAGE before = view;
                              const int r = VoDov::MakeBaseImageSubView(&s.image, Int(a[0]), Int(a[1]), Int(a[2]), Int(a[3]), &view);
                              if (r != 0) return std::memcmp(&view, &before, sizeof view) == 0 ? int64_t{r} : int64_t{-2};
                              return static_cast<int64_t>(view.Width) * 1000 + view.Height * 100 +
                                     (static_cast<uint8_t*>(view.Pixels) - static_cast<uint8_t*>(s.image.Pixels));
                          },
                          [](const Args& a, Bytes&) {
                              if (a[0] < 0 || a[1] < 0 || a[0] >= a[2] || a[1] >= a[3] || a[2] > 4 || a[3] > 4) return int64_t{-1};
                              return (a[2] - a[0]) * 1000 + (a[3] - a[1]) * 100 + a[0] * 4 + a[1] * 16;
                          }});
    // A pixel written inside; -1 and no pixel changed outside.
    failures += SweepRow({"PutImagePixel", {2, 1, 10, 20, 30, 40},
                          [](const Args& a, uint8_t* d) {
                              SmallImage s;
                              const int r = VoDov::PutImagePixel(&s.image, Int(a[0]), Int(a[1]), Int(a[2]), Int(a[3]),
                                                                 Int(a[4]), Int(a[5]));
                              const Bytes all = s.All();
                              std::copy(all.begin(), all.end(), d);
                              return int64_t{r};
                          },
                          [](const Args& a, Bytes& b) {
                              SmallImage s;
                              if (Inside4(a[0], a[1])) s.Pixel(Int(a[0]), Int(a[1])) = Argb(a[2], a[3], a[4], a[5]);
                              const Bytes all = s.All();
                              std::copy(all.begin(), all.end(), b.begin());
                              return Inside4(a[0], a[1]) ? int64_t{0} : int64_t{-1};
                          }});
    // The channels of a pixel inside; -1 outside with the outputs untouched.
    failures += SweepRow({"GetBaseImagePixelChannels", {2, 1},
                          [](const Args& a, uint8_t*) {
                              SmallImage s;
                              int r = -7, g = -7, b = -7, al = -7;
                              const int got = VoDov::GetBaseImagePixelChannels(&s.image, Int(a[0]), Int(a[1]), &r, &g, &b, &al);
                              if (got != 0) return r == -7 && g == -7 && b == -7 && al == -7 ? int64_t{got} : int64_t{-2};
                              return int64_t{Argb(r, g, b, al)};
                          },
                          [](const Args& a, Bytes&) {
                              if (!Inside4(a[0], a[1])) return int64_t{-1};
                              return int64_t{Argb(16 * a[0] + a[1], 100 + a[0], 200 + a[1], 255 - a[0])};
                          }});
    // A point outside the image has no bytes behind it: 0.
    failures += SweepRow({"GetBaseImagePixelARGB", {2, 1},
                          [](const Args& a, uint8_t*) {
                              SmallImage s;
                              return int64_t{VoDov::GetBaseImagePixelARGB(&s.image, Int(a[0]), Int(a[1]))};
                          },
                          [](const Args& a, Bytes&) {
                              if (!Inside4(a[0], a[1])) return int64_t{0};
                              return int64_t{Argb(16 * a[0] + a[1], 100 + a[0], 200 + a[1], 255 - a[0])};
                          }});
    // Channels are taken as their low 8 bits.
    failures += SweepRow({"PackArgbBytes", {10, 20, 30, 40},
                          [](const Args& a, uint8_t*) {
                              return int64_t{VoDov::PackArgbBytes(Int(a[0]), Int(a[1]), Int(a[2]), Int(a[3]))};
                          },
                          [](const Args& a, Bytes&) { return int64_t{Argb(a[0], a[1], a[2], a[3])}; }});
    failures += SweepRow({"FillImageSolid", {10, 20, 30, 40},
                          [](const Args& a, uint8_t* d) {
                              SmallImage s;
                              const int r = VoDov::FillImageSolid(&s.image, Int(a[0]), Int(a[1]), Int(a[2]), Int(a[3]));
                              const Bytes all = s.All();
                              std::copy(all.begin(), all.end(), d);
                              return int64_t{r};
                          },
                          [](const Args& a, Bytes& b) {
                              const uint32_t v = Argb(a[0], a[1], a[2], a[3]);
                              for (size_t i = 0; i < 64; ++i) b[i] = static_cast<uint8_t>(v >> (8 * (i % 4)));
                              return int64_t{0};
                          }});
    EXPECT_EQ(failures, 0);
}

// ---- Byte blocks and conversions ----------------------------------------------

TEST(BlockSweep, FillsAndTruncation) {
    int failures = 0;
    // The low byte of the value, size bytes; a size past the buffer is the
    // caller's statement of a larger block and is not called.
    failures += SweepRow({"FillBytes", {0x1A5, 9},
                          [](const Args& a, uint8_t* d) {
                              VoDov::FillBytes(d, Int(a[0]), Size(a[1]));
                              return int64_t{0};
                          },
                          [](const Args& a, Bytes& b) {
                              std::fill_n(b.begin(), Size(a[1]), static_cast<uint8_t>(a[0]));
                              return int64_t{0};
                          },
                          {},
                          [](const Args& a) { return Size(a[1]) > kRoom; }});
    failures += SweepRow({"FillDwords", {0x01020304, 5},
                          [](const Args& a, uint8_t* d) {
                              VoDov::FillDwords(d, Code(a[0]), Size(a[1]));
                              return int64_t{0};
                          },
                          [](const Args& a, Bytes& b) {
                              const uint32_t v = Code(a[0]);
                              for (size_t i = 0; i < Size(a[1]); ++i) std::memcpy(b.data() + 4 * i, &v, 4);
                              return int64_t{0};
                          },
                          {},
                          [](const Args& a) { return Size(a[1]) > kRoom / 4; }});
    // Toward zero; a value at or past 2^63 (the far 64-bit ends round up to
    // it as doubles) gives the lowest integer.
    const Entry truncate{"DoubleToInt64", {12345}, true,
                         [](const Args& a) { return VoDov::DoubleToInt64(static_cast<double>(a[0])); },
                         [](const Args& a, int64_t got) {
                             const double d = static_cast<double>(a[0]);
                             return Want(d >= 9223372036854775808.0 ? INT64_MIN : static_cast<int64_t>(d), got);
                         },
                         Target::None, nullptr};
    failures += Sweep(truncate, [](const Entry& e, const Args& args) { return e.expect(args, e.call(args)); });
    // NaN, the infinities and every value outside the 64-bit range give the
    // lowest integer too; the ends of the int range are inside it.
    for (double d : TypeEnds<double>()) {
        const int64_t want = std::isnan(d) || std::fabs(d) >= 9223372036854775808.0 ? INT64_MIN : static_cast<int64_t>(d);
        const int64_t got = VoDov::DoubleToInt64(d);
        if (got != want) {
            ADD_FAILURE() << "DoubleToInt64(" << d << ") " << Want(want, got);
            ++failures;
        }
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace TextSweeps
