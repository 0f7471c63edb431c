// Character-code formats, the current narrow and wide formats and the
// single-character primitives.
#include "Source/Library/Main/DxChar.h"
#include "Source/Platform/Locale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VoDov;

namespace {

// Puts the module back into its never-chosen state with its own setters:
// selecting 0 leaves the narrow format 0 (and sets a kind and the wide
// format, which are cleared again).
void ResetFormats() {
    SetCharSetKind(0);
    SetWideCharCodeFormat(0);
    SelectCharCodeFormat(0);
    // These two calls have to follow the selection, which fills in a kind and a wide format
    // wherever it finds 0.
    SetCharSetKind(0);
    SetWideCharCodeFormat(0);
}

// The formats are state of the module, shared by everything in the process. Resetting on both
// sides keeps a test independent of what ran before and leaves nothing behind for the next one.
class CharFormats : public ::testing::Test {
protected:
    void SetUp() override { ResetFormats(); }
    void TearDown() override {
        Platform::SetOemCodePageForTest(0);
        ResetFormats();
    }
};

// Bytes of a text followed by a four-byte zero, a terminator in every format.
std::string Text(std::string bytes) { return bytes + std::string(4, '\0'); }

}  // namespace

TEST_F(CharFormats, SelectUtf8OnFreshModuleSetsAllThreeAndPickKeepsThem) {
    EXPECT_EQ(SelectCharCodeFormat(CharFormatUtf8), 0);
    // With this code page a default pick would choose GBK, so finding UTF-8 afterwards proves that
    // the pick left the selection alone.
    Platform::SetOemCodePageForTest(936);
    PickDefaultCharFormat();
    EXPECT_EQ(GetCharCodeFormat(), CharFormatUtf8);
    EXPECT_EQ(GetWideCharCodeFormat(), CharFormatUtf16Le);
    EXPECT_EQ(GetCharSetKind(), CharSetUtf8);
}

TEST_F(CharFormats, SelectFormatOutsideKindTableGivesShiftJisKindOnlyWhenUnset) {
    // UTF-16 has no kind of its own. As none is set yet, Shift-JIS is filled in.
    SelectCharCodeFormat(CharFormatUtf16Le);
    EXPECT_EQ(GetCharCodeFormat(), CharFormatUtf16Le);
    EXPECT_EQ(GetCharSetKind(), CharSetShiftJis);
    EXPECT_EQ(GetWideCharCodeFormat(), CharFormatUtf16Le);

    SelectCharCodeFormat(CharFormatUhc);
    // Pass-through has no kind either, but this time one is set, so the kind from the UHC
    // selection stays.
    SelectCharCodeFormat(CharFormatPassThrough);
    EXPECT_EQ(GetCharSetKind(), CharSetUhc);
}

TEST_F(CharFormats, SelectKeepsAChosenWideFormat) {
    // The wide format is filled in by a selection just when it is still 0; a value chosen earlier
    // wins.
    SetWideCharCodeFormat(CharFormatUtf32Le);
    SelectCharCodeFormat(CharFormatShiftJis);
    EXPECT_EQ(GetWideCharCodeFormat(), CharFormatUtf32Le);
}

TEST_F(CharFormats, DefaultFollowsTheOemCodePage) {
    struct Case {
        Platform::UINT oem;
        CharCodeFormat narrow;
        int32_t kind;
    };
    // Code pages without a format of their own, here 437 and 850, fall back to Shift-JIS. Format
    // and kind are separate numbers: 936 gives the GBK format together with the GB2312 kind.
    const Case cases[] = {
        {437, CharFormatShiftJis, CharSetShiftJis},   {850, CharFormatShiftJis, CharSetShiftJis},
        {932, CharFormatShiftJis, CharSetShiftJis},   {936, CharFormatGbk, CharSetGb2312},
        {949, CharFormatUhc, CharSetUhc},             {950, CharFormatBig5, CharSetBig5},
        {1252, CharFormatWindows1252, CharSetWindows1252}, {32764, CharFormatIso8859_15, CharSetIso8859_15},
    };
    for (const Case& c : cases) {
        // Without the reset the choice of the first round would stick, because a pick does nothing
        // once a kind is set.
        ResetFormats();
        Platform::SetOemCodePageForTest(c.oem);
        // Reading a current format that is still 0 picks the default.
        EXPECT_EQ(GetCharCodeFormat(), c.narrow) << c.oem;
        EXPECT_EQ(GetCharSetKind(), c.kind) << c.oem;
        EXPECT_EQ(GetWideCharCodeFormat(), CharFormatUtf16Le) << c.oem;
    }
}

TEST_F(CharFormats, PickDoesNothingOnceAKindIsSet) {
    SetCharSetKind(CharSetBig5);
    Platform::SetOemCodePageForTest(936);
    PickDefaultCharFormat();
    EXPECT_EQ(GetCharSetKind(), CharSetBig5);
    // A set kind alone stops the pick, even though the wide format is still unset.
    EXPECT_EQ(GetWideCharCodeFormat(), 0);
}

TEST(CharUnits, UnitSizes) {
    // The size is that of one code unit, not of one character: UTF-8 counts as 1 and UTF-16 as 2.
    // Numbers the module does not know as formats give -1, among them 437, although it is accepted
    // above as an OEM code page.
    const std::pair<CharCodeFormat, int32_t> cases[] = {
        {932, 1}, {936, 1}, {949, 1}, {950, 1}, {1252, 1}, {32764, 1}, {32765, 1}, {65001, 1},
        {1200, 2}, {1201, 2}, {32766, 4}, {32767, 4}, {0, -1}, {437, -1}, {28605, -1},
    };
    for (const auto& [format, size] : cases) EXPECT_EQ(CharFormatUnitSize(format), size) << format;
}

TEST(CharRead, ByteCountsAndCodes) {
    // The two byte counts differ on text that is cut short. CharByteCount gives the bytes that are
    // there, while GetCharCodeAt reports code 0 with 0 bytes. A terminator also has code 0 but a
    // count of at least 1, so the count tells the two apart.
    struct Case {
        const char* name;
        CharCodeFormat format;
        std::string bytes;
        int32_t byteCount;  // CharByteCount
        uint32_t code;      // GetCharCodeAt
        int32_t codeBytes;  // its byte count
    };
    // Ill-formed UTF-8 reads as 0xFFFD and covers only the bytes that belong together: in E3 81 2F
    // that is two, so the slash is read next as a character of its own. A byte that cannot start a
    // character gives -1. In UTF-16 the second unit is taken unchecked: D800 followed by 0041
    // gives 0x10000 + 0x41 = 0x10041.
    const Case cases[] = {
        {"sjis lead", 932, "\x81\x40", 2, 0x8140, 2},
        {"sjis half-width kana", 932, "\xB1", 1, 0xB1, 1},
        {"sjis 0xA0 not a lead", 932, "\xA0\x41", 1, 0xA0, 1},
        {"sjis lead cut short", 932, "\x82", 1, 0, 0},
        {"sjis terminator", 932, "", 1, 0, 1},
        {"gbk 0x80 is a lead", 936, "\x80\x41", 2, 0x8041, 2},
        {"gbk ascii", 936, "A", 1, 0x41, 1},
        {"uhc", 949, "\xB0\xA1", 2, 0xB0A1, 2},
        {"big5", 950, "\xA4\x40", 2, 0xA440, 2},
        {"1252", 1252, "\x80", 1, 0x80, 1},
        {"latin9", 32764, "\xA4", 1, 0xA4, 1},
        {"pass-through", 32765, "\xFF", 1, 0xFF, 1},
        {"utf8 ascii", 65001, "A", 1, 0x41, 1},
        {"utf8 three bytes", 65001, "\xE3\x81\x82", 3, 0x3042, 3},
        {"utf8 four bytes", 65001, "\xF0\x9F\x98\x80", 4, 0x1F600, 4},
        {"utf8 six bytes above U+10FFFF", 65001, "\xFD\xBF\xBF\xBF\xBF\xBF", 6, 0xFFFD, 6},
        {"utf8 trail must continue", 65001, "\xC3\x41", 1, 0xFFFD, 1},
        {"utf8 overlong dot", 65001, "\xC0\xAE", 2, 0xFFFD, 2},
        {"utf8 overlong slash", 65001, "\xE0\x80\xAF", 3, 0xFFFD, 3},
        {"utf8 overlong four bytes", 65001, "\xF0\x8F\xBF\xBF", 4, 0xFFFD, 4},
        {"utf8 surrogate", 65001, "\xED\xA0\x80", 3, 0xFFFD, 3},
        {"utf8 above U+10FFFF", 65001, "\xF4\x90\x80\x80", 4, 0xFFFD, 4},
        {"utf8 largest", 65001, "\xF4\x8F\xBF\xBF", 4, 0x10FFFF, 4},
        {"utf8 smallest two bytes", 65001, "\xC2\x80", 2, 0x80, 2},
        {"utf8 third byte breaks off", 65001, "\xE3\x81\x2F", 2, 0xFFFD, 2},
        {"utf8 continuation byte", 65001, "\x80", -1, 0, 0},
        {"utf8 0xFE", 65001, "\xFE", -1, 0, 0},
        {"utf8 0xFF", 65001, "\xFF", -1, 0, 0},
        {"utf8 cut short", 65001, "\xE3\x81", 2, 0, 0},
        {"utf16le unit", 1200, std::string("\x42\x30", 2), 2, 0x3042, 2},
        {"utf16le pair", 1200, std::string("\x00\xD8\x00\xDC", 4), 4, 0x10000, 4},
        {"utf16le lone low surrogate", 1200, std::string("\x00\xDC", 2), 2, 0xDC00, 2},
        {"utf16le second unit not checked", 1200, std::string("\x00\xD8\x41\x00", 4), 4, 0x10041, 4},
        {"utf16le high surrogate cut short", 1200, std::string("\x00\xD8", 2), 2, 0, 0},
        {"utf16le terminator", 1200, "", 2, 0, 2},
        {"utf16be pair", 1201, std::string("\xD8\x3D\xDE\x00", 4), 4, 0x1F600, 4},
        {"utf32le", 32766, std::string("\x00\xF6\x01\x00", 4), 4, 0x1F600, 4},
        {"utf32be", 32767, std::string("\x00\x01\xF6\x00", 4), 4, 0x1F600, 4},
        {"utf32be terminator", 32767, "", 4, 0, 4},
        {"unrecognised", 1234, "A", -1, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string text = Text(c.bytes);
        EXPECT_EQ(CharByteCount(text.data(), c.format), c.byteCount) << c.name;
        EXPECT_EQ(GetCharByteCount(c.format, text.data()), c.byteCount) << c.name;
        // No case expects -7, so the check below also proves that the count is written when the
        // read fails.
        int32_t bytes = -7;
        EXPECT_EQ(GetCharCodeAt(text.data(), c.format, &bytes), c.code) << c.name;
        EXPECT_EQ(bytes, c.codeBytes) << c.name;
        EXPECT_EQ(GetCharCodeAt(text.data(), c.format, nullptr), c.code) << c.name;
    }
}

TEST(CharRead, ReadCharCodeCountsCodeUnits) {
    struct Case {
        CharCodeFormat format;
        std::string bytes;
        int32_t units;
    };
    // The counter grows by bytes divided by the unit size: a surrogate pair adds 4 / 2 = 2, a
    // UTF-32 character 4 / 4 = 1, and an unreadable byte nothing.
    const Case cases[] = {
        {65001, "\xE3\x81\x82", 3}, {932, "\x82\xA0", 2}, {1200, std::string("\x3D\xD8\x00\xDE", 4), 2},
        {1201, std::string("\x30\x42", 2), 1}, {32767, std::string("\x00\x01\xF6\x00", 4), 1}, {65001, "\x80", 0},
    };
    for (const Case& c : cases) {
        const std::string text = Text(c.bytes);
        // Starting at 10 shows that the function adds to the counter and does not overwrite it.
        int32_t counter = 10;
        int32_t bytes = 0;
        ReadCharCode(text.data(), c.format, &bytes, &counter);
        EXPECT_EQ(counter, 10 + c.units) << c.format;
    }
}

TEST(CharWrite, StoreEncodings) {
    struct Case {
        const char* name;
        uint32_t code;
        CharCodeFormat format;
        size_t capacity;
        std::string expected;  // empty: 0 returned and nothing written
    };
    // The code is in the terms of the target format and is not converted: for 1252 the value
    // 0x20AC is cut to its low byte 0xAC, and for Shift-JIS 0x82A0 is stored high byte first. A
    // character that does not fit is refused whole, so a pair with room for 3 bytes leaves the
    // buffer untouched.
    const Case cases[] = {
        {"utf16be pair, room for 3", 0x10000, 1201, 3, ""},
        {"utf16be pair", 0x10000, 1201, 4, std::string("\xD8\x00\xDC\x00", 4)},
        {"utf16le pair", 0x1F600, 1200, 4, std::string("\x3D\xD8\x00\xDE", 4)},
        {"utf16le unit", 0x3042, 1200, 8, std::string("\x42\x30", 2)},
        {"utf16 beyond U+10FFFF", 0x110000, 1200, 8, ""},
        {"1252 takes the low byte", 0x20AC, 1252, 8, "\xAC"},
        {"pass-through low byte", 0x1E9, 32765, 8, "\xE9"},
        {"sjis one byte", 0x41, 932, 8, "A"},
        {"sjis two bytes", 0x82A0, 932, 8, "\x82\xA0"},
        {"sjis two bytes, room for 1", 0x82A0, 932, 1, ""},
        {"gbk two bytes", 0xB0A1, 936, 2, "\xB0\xA1"},
        {"utf32le", 0x1F600, 32766, 4, std::string("\x00\xF6\x01\x00", 4)},
        {"utf32be", 0x1F600, 32767, 4, std::string("\x00\x01\xF6\x00", 4)},
        {"utf8 bit 31", 0x80000000u, 65001, 8, ""},
        {"utf8 largest", 0x7FFFFFFF, 65001, 8, "\xFD\xBF\xBF\xBF\xBF\xBF"},
        {"utf8 three bytes", 0x3042, 65001, 8, "\xE3\x81\x82"},
        {"unrecognised format", 0x41, 1234, 8, ""},
    };
    for (const Case& c : cases) {
        // The fill byte makes stray writes visible, since everything after the expected bytes must
        // still hold it.
        std::string buffer(8, '\x55');
        const int32_t length = StoreCharCodeAt(c.code, c.format, buffer.data(), c.capacity);
        EXPECT_EQ(length, static_cast<int32_t>(c.expected.size())) << c.name;
        EXPECT_EQ(buffer.substr(0, c.expected.size()), c.expected) << c.name;
        EXPECT_EQ(buffer.substr(c.expected.size()), std::string(8 - c.expected.size(), '\x55')) << c.name;
        // Measuring without a destination tests the capacity all the same.
        EXPECT_EQ(StoreCharCodeAt(c.code, c.format, nullptr, c.capacity), length) << c.name;
        // WriteCharCode takes no capacity, so it can be compared only where space was not the
        // limit. Eight bytes are enough for the longest encoding, which has six.
        if (c.capacity >= 8) {
            EXPECT_EQ(WriteCharCode(c.code, c.format, nullptr), length) << c.name;
        }
    }
}

TEST(CharWrite, Utf8LengthsAtEveryBoundaryRoundTrip) {
    // The values sit on both sides of each step in length: 0x7FF is the last with two bytes and
    // 0x800 the first with three. Lengths 5 and 6 lie beyond Unicode but can still be written.
    const std::pair<uint32_t, int32_t> cases[] = {
        {0x7F, 1},       {0x80, 2},       {0x7FF, 2},       {0x800, 3},        {0xFFFF, 3},       {0x10000, 4},
        {0x1FFFFF, 4},   {0x200000, 5},   {0x3FFFFFF, 5},   {0x4000000, 6},    {0x7FFFFFFF, 6},
    };
    for (const auto& [code, length] : cases) {
        // Twelve zeroed bytes leave a terminator behind even the longest encoding, so the text can
        // be read back.
        char buffer[12] = {};
        ASSERT_EQ(WriteCharCode(code, CharFormatUtf8, buffer), length) << std::hex << code;
        int32_t bytes = 0;
        // Values beyond Unicode are written but read back as ill-formed.
        EXPECT_EQ(GetCharCodeAt(buffer, CharFormatUtf8, &bytes), code <= 0x10FFFF ? code : 0xFFFDu);
        // An ill-formed character is still passed over in its full length.
        EXPECT_EQ(bytes, length);
    }
}

TEST(CharWalk, CharAtCountAndDecode) {
    // The literal is split because a hex escape takes in every hex digit that follows, and the A
    // would become part of it.
    const std::string aA = Text("\xE3\x81\x82" "A");  // "あA"
    const char* text = aA.data();
    EXPECT_EQ(CharCodeStrCharAt(text, CharFormatUtf8, 0), text);
    EXPECT_EQ(CharCodeStrCharAt(text, CharFormatUtf8, 1), text + 3);
    // The index equal to the character count is valid and points at the terminator; the one after
    // it gives null.
    EXPECT_EQ(CharCodeStrCharAt(text, CharFormatUtf8, 2), text + 4);  // the terminator
    EXPECT_EQ(CharCodeStrCharAt(text, CharFormatUtf8, 3), nullptr);
    EXPECT_EQ(CharCodeStrCharAt(text, CharFormatUtf8, -1), nullptr);
    EXPECT_EQ(CharCodeStrCharAt(text, 1234, 0), nullptr);
    EXPECT_EQ(CharCodeStrCharCount(text, CharFormatUtf8), 2);

    // The array starts with nines so that a zero in the last place proves the terminator was
    // written.
    uint32_t codes[3] = {9, 9, 9};
    // The result is in bytes and includes the terminator: (2 + 1) * 4 = 12. A null destination
    // only measures.
    EXPECT_EQ(DecodeCharCodeString(text, CharFormatUtf8, nullptr), 12u);
    EXPECT_EQ(DecodeCharCodeString(text, CharFormatUtf8, codes), 12u);
    EXPECT_EQ(codes[0], 0x3042u);
    EXPECT_EQ(codes[1], 0x41u);
    EXPECT_EQ(codes[2], 0u);

    const std::string empty = Text("");
    EXPECT_EQ(DecodeCharCodeString(empty.data(), CharFormatUtf16Le, codes), 4u);
    EXPECT_EQ(codes[0], 0u);
}

TEST(CharWalk, WalksStopWhereTheTextStopsBeingReadable) {
    struct Case {
        const char* name;
        CharCodeFormat format;
        std::string bytes;
        int32_t count;
        int32_t lastIndex;  // the largest index CharCodeStrCharAt reaches
    };
    // The walks treat a byte they cannot read as the end of the text, so "A", 0x80, "B" counts one
    // character. The overlong zero C0 80 reads as 0xFFFD instead and counts like any other, which
    // gives three.
    const Case cases[] = {
        {"byte that starts no character", 65001, "A\x80" "B", 1, 1},
        {"overlong zero is no terminator", 65001, "A\xC0\x80" "B", 3, 3},
        {"sjis lead before the terminator", 932, "A\x82", 1, 1},
        {"utf8 first byte before the terminator", 65001, "AB\xF0\x9F", 2, 2},
        {"utf16 high surrogate before the terminator", 1200, std::string("A\0\0\xD8", 4), 1, 1},
        {"utf16be text", 1201, std::string("\0A\xD8\x3D\xDE\0\0B", 8), 3, 3},
        {"unrecognised format", 1234, "ABC", 0, -1},
    };
    for (const Case& c : cases) {
        // An exact-size copy: reading past the terminator would be caught.
        const std::string text = c.bytes + std::string(CharFormatUnitSize(c.format) > 0 ? CharFormatUnitSize(c.format) : 1, '\0');
        // A std::string keeps a zero of its own after its contents, which could hide a read past
        // the end; the vector has nothing behind the terminator.
        std::vector<char> exact(text.begin(), text.end());
        EXPECT_EQ(CharCodeStrCharCount(exact.data(), c.format), c.count) << c.name;
        // Decoding stops at the same place as counting and adds a terminator, so even an
        // unrecognised format needs 4 bytes.
        EXPECT_EQ(DecodeCharCodeString(exact.data(), c.format, nullptr), 4u * (c.count + 1)) << c.name;
        if (c.lastIndex >= 0) {
            EXPECT_NE(CharCodeStrCharAt(exact.data(), c.format, c.lastIndex), nullptr) << c.name;
        }
        // For the unrecognised format lastIndex is -1, so this tests index 0 and shows that not
        // even the start can be reached.
        EXPECT_EQ(CharCodeStrCharAt(exact.data(), c.format, c.lastIndex + 1), nullptr) << c.name;
    }
}
