// Code-page tables, RecodeCharacter and ConvertString.
#include "Source/Library/Main/DxChar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace VoDov;

namespace {

// Emits the low byte of each unit first, so the result is little-endian on any host: U+3042
// becomes 42 30. Surrogates pass through as separate units, and no terminator is added because
// Convert appends one.
std::string Utf16Le(std::u16string_view text) {
    std::string bytes;
    for (char16_t unit : text) bytes += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    return bytes;
}

// Converts `bytes` (terminated with a unit of zeros) and returns the output
// bytes including the terminator; capacity -1 only measures.
struct Result {
    // Stays empty when the call only measures.
    std::string bytes;
    // Counts bytes, terminator included, whatever the unit size of the destination format.
    size_t returned;
};

// `sourceUnits` counts units of the source format, not bytes or characters, so 3 with UTF-16 text
// covers six bytes; -1 lets the zero unit end the text.
Result Convert(const std::string& bytes, CharCodeFormat from, CharCodeFormat to, long capacity = 64,
               int32_t sourceUnits = -1) {
    // Falls back to 1 for a format without a positive unit size, so that the source still gets a
    // terminator.
    const int32_t unit = CharFormatUnitSize(from) > 0 ? CharFormatUnitSize(from) : 1;
    // A single zero byte would not end UTF-16 text, whose terminator is a whole unit of two bytes.
    const std::string source = bytes + std::string(unit, '\0');
    if (capacity < 0) return {"", ConvertString(source.data(), sourceUnits, from, nullptr, 0, to)};
    // Exact size on the heap, so a write past the capacity is caught; the
    // bytes past what was returned must stay untouched.
    auto out = std::make_unique<char[]>(capacity + 1);
    // The filler is nonzero, so a stray zero terminator beyond the returned length shows up just
    // as a stray character does.
    std::memset(out.get(), 0x55, capacity + 1);
    const size_t returned = ConvertString(source.data(), sourceUnits, from, out.get(), capacity, to);
    // The bound is inclusive to reach the extra byte at index `capacity`; with capacity 0 that one
    // byte is all there is to check.
    for (long i = static_cast<long>(returned); i <= capacity; ++i) {
        EXPECT_EQ(out[i], 0x55) << "written past the returned length at " << i;
    }
    // The length is passed explicitly because the output may hold zero units before its
    // terminator, as in A, 0, B, 0.
    return {std::string(out.get(), returned), returned};
}

}  // namespace

TEST(ConvertString, EdgeCases) {
    struct Case {
        const char* name;
        std::string source;
        CharCodeFormat from;
        CharCodeFormat to;
        long capacity;
        int32_t sourceUnits;
        std::string expected;  // output including the terminator
        // In the measured rows this holds the full size while `expected` stays empty, since no
        // bytes are written.
        size_t returned;
    };
    const std::string aiueo = "\x82\xA0\x82\xA2";  // "あい" in 932
    // Room for the terminator is part of the capacity. U+3042 in 932 needs two bytes plus one, so
    // capacity 2 leaves just the terminator and a return of 1. Where not even the terminator fits,
    // nothing is written: UTF-16 needs two bytes for it, so capacity 1 returns 0. A same-format
    // copy cuts by units, not characters: five bytes into capacity 4 keep three, ending on the
    // lead byte 0x82. Expected strings with zero bytes carry an explicit length, because a plain
    // literal would stop at the first zero.
    const Case cases[] = {
        {"utf8 A to utf16", "A", 65001, 1200, 64, -1, std::string("A\0\0\0", 4), 4},
        {"utf8 A to utf16, measured", "A", 65001, 1200, -1, -1, "", 4},
        {"beyond U+FFFF to 932 is dropped", Utf16Le(u"\U0001F600"), 1200, 932, 64, -1, std::string(1, '\0'), 1},
        {"beyond U+FFFF to utf8", Utf16Le(u"\U0001F600"), 1200, 65001, 64, -1, std::string("\xF0\x9F\x98\x80\0", 5), 5},
        {"U+3042 to 932", Utf16Le(u"あ"), 1200, 932, 64, -1, std::string("\x82\xA0\0", 3), 3},
        {"U+3042 to 932, no room", Utf16Le(u"あ"), 1200, 932, 2, -1, std::string(1, '\0'), 1},
        {"U+00E9 to pass-through", Utf16Le(u"é"), 1200, 32765, 64, -1, std::string("\xE9\0", 2), 2},
        {"U+3042 to pass-through is dropped", Utf16Le(u"あ"), 1200, 32765, 64, -1, std::string(1, '\0'), 1},
        {"1252 0x80 to pass-through", "\x80", 1252, 32765, 64, -1, std::string("\x80\0", 2), 2},
        {"1252 0x80 to utf16", "\x80", 1252, 1200, 64, -1, std::string("\xAC\x20\0\0", 4), 4},
        {"latin9 0xA4 to utf16", "\xA4", 32764, 1200, 64, -1, std::string("\xAC\x20\0\0", 4), 4},
        {"U+20AC to latin9", Utf16Le(u"€"), 1200, 32764, 64, -1, std::string("\xA4\0", 2), 2},
        {"U+00A4 to latin9", Utf16Le(u"¤"), 1200, 32764, 64, -1, std::string("\xA4\0", 2), 2},
        {"no Shift-JIS code becomes a zero byte", Utf16Le(u"AĀB"), 1200, 932, 64, -1, std::string("A\0B\0", 4), 4},
        {"generic way, capacity 1", Utf16Le(u"AB"), 1200, 1252, 1, -1, std::string(1, '\0'), 1},
        {"generic way, capacity 0", Utf16Le(u"AB"), 1200, 1252, 0, -1, "", 0},
        {"direct way, capacity 1 of 2", "A", 65001, 1200, 1, -1, "", 0},
        {"same format ends inside a character", aiueo, 932, 932, 4, -1, std::string("\x82\xA0\x82\0", 4), 4},
        {"same format, measured", aiueo, 932, 932, -1, -1, "", 5},
        {"three units of four", Utf16Le(u"ABCD"), 1200, 65001, 64, 3, std::string("ABC\0", 4), 4},
        {"three units, same format", Utf16Le(u"ABCD"), 1200, 1200, 64, 3, Utf16Le(u"ABC") + std::string(2, '\0'), 8},
        // The direct ways skip a character that does not fit and go on ...
        {"direct way skips", Utf16Le(u"AあB"), 1200, 65001, 3, -1, std::string("AB\0", 3), 3},
        // ... the generic way stops at it.
        {"generic way stops", Utf16Le(u"AあB"), 1200, 936, 3, -1, std::string("A\0", 2), 2},
        {"generic way writes a zero unit and goes on", Utf16Le(u"AกB"), 1200, 936, 64, -1, std::string("A\0B\0", 4), 4},
        {"utf16 to gbk", Utf16Le(u"啊A"), 1200, 936, 64, -1, std::string("\xB0\xA1" "A\0", 4), 4},
        {"932 to uhc through Unicode", aiueo, 932, 949, 64, -1, std::string("\xAA\xA2\xAA\xA4\0", 5), 5},
        {"unrecognised destination", "A", 65001, 1234, 64, -1, "", 0},
        {"unrecognised source", "A", 1234, 1200, 64, -1, std::string(2, '\0'), 2},
    };
    for (const Case& c : cases) {
        const Result result = Convert(c.source, c.from, c.to, c.capacity, c.sourceUnits);
        EXPECT_EQ(result.returned, c.returned) << c.name;
        if (c.capacity >= 0) {
            EXPECT_EQ(result.bytes, c.expected) << c.name;
        }
    }
}

// Malformed text can end the conversion (a byte that starts no character, a sequence cut short),
// become U+FFFD (overlong UTF-8), or become a zero unit with the text going on (an invalid
// Shift-JIS trail byte, an encoded surrogate sent to 1252).
TEST(ConvertString, InvalidAndCutShortSources) {
    struct Case {
        const char* name;
        std::string source;
        CharCodeFormat from;
        CharCodeFormat to;
        int32_t sourceUnits;
        // Holds one unit per decoded code, so the rows keep to characters up to U+FFFF.
        std::u16string expected;  // text before the terminator, zero units included
    };
    // Literals such as "A\x80" "B" are split because a hex escape takes in the hex digits that
    // follow it; unsplit, B would become part of the escape. In the overlong rows C0 before a dot
    // becomes U+FFFD and the dot survives, while C0 AF and E0 80 AF each become one U+FFFD instead
    // of a slash.
    const Case cases[] = {
        {"utf8 byte that starts no character ends it", "A\x80" "B", 65001, 1200, -1, u"A"},
        {"utf8 0xFE ends it, generic way", "A\xFE" "B", 65001, 1252, -1, u"A"},
        {"utf8 cut short by the terminator", "A\xE3\x81", 65001, 1200, -1, u"A"},
        {"utf8 cut short by the unit count", "A\xE3\x81\x82", 65001, 1200, 3, u"A"},
        {"utf8 overlong dots and slash are no path characters", "\xC0.\xC0.\xC0\xAFx", 65001, 1200, -1,
         u"\xFFFD.\xFFFD.\xFFFDx"},
        {"utf8 overlong two-dot level", "\xC0\xAE\xC0\xAE\xE0\x80\xAF", 65001, 1200, -1, u"\xFFFD\xFFFD\xFFFD"},
        {"utf8 encoded surrogate, generic way", "\xED\xB0\x80" "B", 65001, 1252, -1, std::u16string(u"\0B", 2)},
        {"sjis invalid trail byte reads as no character", "A\x82\x20" "B", 932, 1200, -1, std::u16string(u"A\0B", 3)},
        {"sjis lead byte cut short", "A\x82", 932, 1200, -1, u"A"},
        {"sjis lead byte cut short by the unit count", "A\x82\xA0", 932, 1200, 2, u"A"},
        {"gbk lead byte cut short, generic way", "A\xB0", 936, 1200, -1, u"A"},
        {"utf16 high surrogate cut short", Utf16Le(u"A") + std::string("\x00\xD8", 2), 1200, 65001, -1, u"A"},
        {"utf16 pair cut by the unit count", Utf16Le(u"A\U0001F600"), 1200, 65001, 2, u"A"},
        {"utf16 lone low surrogate is a character", Utf16Le(u"A") + std::string("\x00\xDC", 2), 1200, 32766, -1,
         std::u16string(u"A\xDC00")},
    };
    for (const Case& c : cases) {
        // The source is copied to an exact-size buffer without a terminator
        // when a unit count is given, so any read past it is caught.
        const int32_t unit = CharFormatUnitSize(c.from);
        // For "A\x82\xA0" with two units the buffer holds just A and 0x82, so the trail byte lies
        // outside the allocation.
        const std::string bytes = c.sourceUnits < 0 ? c.source + std::string(unit, '\0') : c.source.substr(0, c.sourceUnits * unit);
        auto source = std::make_unique<char[]>(bytes.size());
        std::memcpy(source.get(), bytes.data(), bytes.size());
        // Compare through UTF-32 so zero units stay visible.
        char out[64];
        const size_t returned = ConvertString(source.get(), c.sourceUnits, c.from, out, sizeof(out), c.to);
        char32_t codes[16] = {};
        const int32_t toUnit = CharFormatUnitSize(c.to);
        size_t count = 0;
        // Stops one unit before the end to leave the terminator out: A, 0, B in UTF-16 returns 8
        // and is decoded at 0, 2 and 4. The test adds `toUnit` rather than subtracting it from
        // `returned`, which would wrap round for a return of 0.
        for (size_t at = 0; at + toUnit < returned;) {
            int32_t length = 0;
            codes[count++] = GetCharCodeAt(out + at, c.to, &length);
            // A length of zero would stall the loop, so the walk then moves on by one unit.
            at += length > 0 ? length : toUnit;
        }
        // Leaves the test when the counts differ, since the loop below uses `count` to index the
        // expected text.
        ASSERT_EQ(count, c.expected.size()) << c.name;
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(codes[i], c.expected[i]) << c.name << " at " << i;
    }
}

TEST(ConvertString, SurrogatePairsAcrossEveryUtfFormat) {
    // "A" U+10000 U+1F600 U+10FFFF U+3042 in each UTF format.
    struct Form {
        CharCodeFormat format;
        std::string bytes;
    };
    // U+10000 and U+10FFFF are the first and last code points that need a pair. For U+1F600,
    // subtracting 0x10000 leaves 0xF600; its upper ten bits, 0x3D, give D83D and its lower ten,
    // 0x200, give DE00, stored as 3D D8 00 DE in format 1200.
    const Form forms[] = {
        {1200, std::string("A\0\x00\xD8\x00\xDC\x3D\xD8\x00\xDE\xFF\xDB\xFF\xDF\x42\x30", 16)},
        {1201, std::string("\0A\xD8\x00\xDC\x00\xD8\x3D\xDE\x00\xDB\xFF\xDF\xFF\x30\x42", 16)},
        {32766, std::string("A\0\0\0\0\0\1\0\0\xF6\1\0\xFF\xFF\x10\0\x42\x30\0\0", 20)},
        {32767, std::string("\0\0\0A\0\1\0\0\0\1\xF6\0\0\x10\xFF\xFF\0\0\x30\x42", 20)},
        {65001, "A\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xE3\x81\x82"},
    };
    for (const Form& from : forms) {
        for (const Form& to : forms) {
            const int32_t unit = CharFormatUnitSize(to.format);
            // The terminator has the width of a destination unit. The longest outputs, 24 bytes in
            // the two UTF-32 forms, still fit the default capacity of 64.
            const std::string expected = to.bytes + std::string(unit, '\0');
            EXPECT_EQ(Convert(from.bytes, from.format, to.format).bytes, expected) << from.format << " -> " << to.format;
            EXPECT_EQ(Convert(from.bytes, from.format, to.format, -1).returned, expected.size());
        }
    }
}

// Pins how the swap treats D800 followed by an ordinary unit: the two are taken as a pair. D800
// adds nothing and 0x41 supplies the low ten bits, giving U+10041, which is written as D800 DC41,
// so the letter A does not survive as a unit of its own.
TEST(ConvertString, Utf16ByteSwapJoinsAnUnpairedHighSurrogate) {
    const std::string source("\x00\xD8" "A\0", 4);  // U+D800 U+0041
    EXPECT_EQ(Convert(source, 1200, 1201).bytes, std::string("\xD8\x00\xDC\x41\0\0", 6));
}

TEST(ConvertString, ShiftJisRoundTripsThroughEveryUtfFormat) {
    // These codes are the way back for their characters. One such as 0x81CA would break the
    // comparison, since its character returns as 0xFA54.
    const std::string sjis = "\x93\xFA\x96\x7B\x8C\xEA\x83\x65\x83\x4C\x83\x58\x83\x67 ABC \x81\x60\xB1\xDF";
    for (CharCodeFormat utf : {1200, 1201, 32766, 32767, 65001}) {
        const std::string there = Convert(sjis, 932, utf, 256).bytes;
        // Strips the terminator, two bytes in 1200 and four in 32766, because Convert adds its
        // own.
        const std::string text = there.substr(0, there.size() - CharFormatUnitSize(utf));
        EXPECT_EQ(Convert(text, utf, 932, 256).bytes, sjis + '\0') << utf;
    }
}

TEST(CodePageTables, KnownPoints) {
    struct Case {
        const char* name;
        CharCodeFormat format;
        // A two-byte code keeps its lead byte in the upper half: 0x82A0 is the bytes 82 A0.
        uint32_t code;
        // Zero means that the code has no character; `back` is then not looked at.
        uint32_t unicode;
        uint32_t back;  // the code U+unicode maps back to
    };
    const Case cases[] = {
        {"hiragana a", 932, 0x82A0, 0x3042, 0x82A0},
        {"wave dash", 932, 0x8160, 0xFF5E, 0x8160},
        {"backslash", 932, 0x815F, 0xFF3C, 0x815F},
        {"minus", 932, 0x817C, 0xFF0D, 0x817C},
        {"parallel", 932, 0x8161, 0x2225, 0x8161},
        {"cent", 932, 0x8191, 0xFFE0, 0x8191},
        {"pound", 932, 0x8192, 0xFFE1, 0x8192},
        // Several codes for one character: the highest one is the way back.
        {"not sign", 932, 0x81CA, 0xFFE2, 0xFA54},
        {"nearly equal, NEC row 13", 932, 0x81E0, 0x2252, 0x8790},
        {"yen sign byte stays a backslash", 932, 0x5C, 0x5C, 0x5C},
        {"tilde byte", 932, 0x7E, 0x7E, 0x7E},
        {"half-width katakana", 932, 0xB1, 0xFF71, 0xB1},
        {"single byte 0x80", 932, 0x80, 0x80, 0x80},
        {"single byte 0xA0", 932, 0xA0, 0xF8F0, 0xA0},
        {"single byte 0xFD", 932, 0xFD, 0xF8F1, 0xFD},
        {"single byte 0xFF", 932, 0xFF, 0xF8F3, 0xFF},
        {"user-defined area", 932, 0xF040, 0xE000, 0xF040},
        {"unassigned code", 932, 0x8540, 0, 0},
        {"lead byte alone", 932, 0x82, 0, 0},
        {"1252 euro", 1252, 0x80, 0x20AC, 0x80},
        {"1252 0x81", 1252, 0x81, 0x81, 0x81},
        {"1252 0x8D", 1252, 0x8D, 0x8D, 0x8D},
        {"1252 0x8F", 1252, 0x8F, 0x8F, 0x8F},
        {"1252 0x90", 1252, 0x90, 0x90, 0x90},
        {"1252 0x9D", 1252, 0x9D, 0x9D, 0x9D},
        {"1252 0x9F", 1252, 0x9F, 0x178, 0x9F},
        {"1252 0xA4", 1252, 0xA4, 0xA4, 0xA4},
        {"latin9 euro", 32764, 0xA4, 0x20AC, 0xA4},
        {"latin9 S caron", 32764, 0xA6, 0x160, 0xA6},
        {"latin9 s caron", 32764, 0xA8, 0x161, 0xA8},
        {"latin9 Z caron", 32764, 0xB4, 0x17D, 0xB4},
        {"latin9 z caron", 32764, 0xB8, 0x17E, 0xB8},
        {"latin9 OE", 32764, 0xBC, 0x152, 0xBC},
        {"latin9 oe", 32764, 0xBD, 0x153, 0xBD},
        {"latin9 Y diaeresis", 32764, 0xBE, 0x178, 0xBE},
        {"latin9 keeps 1252 0x80", 32764, 0x80, 0x20AC, 0xA4},
        {"gbk", 936, 0xB0A1, 0x554A, 0xB0A1},
        {"gbk single-byte euro", 936, 0x80, 0x20AC, 0x80},
        // 0x80 0x41 reads as the euro sign and "A": no way back to it.
        {"gbk euro followed by a byte", 936, 0x8041, 0x20AC, 0x80},
        {"uhc", 949, 0xB0A1, 0xAC00, 0xB0A1},
        {"big5", 950, 0xA440, 0x4E00, 0xA440},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RecodeCharacter(c.code, c.format, 1200), c.unicode) << c.name;
        if (c.unicode != 0) {
            // The source format is 65001, but the argument is the plain code point, not packed
            // UTF-8 bytes.
            EXPECT_EQ(RecodeCharacter(c.unicode, 65001, c.format), c.back) << c.name;
        }
    }
    // The characters ISO-8859-15 replaces still map back to their Latin-1 bytes.
    for (uint32_t latin1 : {0xA4, 0xA6, 0xA8, 0xB4, 0xB8, 0xBC, 0xBD, 0xBE}) {
        // Two characters share each of these bytes: 0xA4 reads as U+20AC, yet both U+20AC and
        // U+00A4 map to it. A currency sign sent there and back therefore becomes a euro sign.
        EXPECT_EQ(RecodeCharacter(latin1, 1200, 32764), latin1);
    }
}

// The round trip is judged by character, not by code: 0x81CA gives U+FFE2, which returns as
// 0xFA54, and that must read as U+FFE2 again. Comparing `back` with `code` would fail for such
// duplicates.
TEST(CodePageTables, EveryMappedCharacterMapsBackToACodeOfTheSameCharacter) {
    for (CharCodeFormat format : {932, 936, 949, 950, 1252, 32764}) {
        int mapped = 0;
        for (uint32_t code = 1; code <= 0xFFFF; ++code) {
            const uint32_t unicode = RecodeCharacter(code, format, 1200);
            if (unicode == 0) continue;
            const uint32_t back = RecodeCharacter(unicode, 1200, format);
            if (back == 0) continue;  // only a code that reads as two characters
            ++mapped;
            ASSERT_EQ(RecodeCharacter(back, format, 1200), unicode) << format << " code " << std::hex << code;
        }
        // Keeps the test from passing on empty tables, where the loop would skip each code. A
        // single-byte page has 255 nonzero codes, hence the lower bound for 1252 and 32764.
        EXPECT_GT(mapped, format == 1252 || format == 32764 ? 250 : 8000) << format;
    }
}

TEST(RecodeCharacter, Rules) {
    struct Case {
        const char* name;
        uint32_t code;
        CharCodeFormat from;
        CharCodeFormat to;
        uint32_t expected;
    };
    // 0x182A0 has the mapped code 0x82A0 in its lower 16 bits, so the zero expected for it shows
    // that the code is not cut to 16 bits before the lookup. Between code pages the character is
    // what counts: 0x82A0 is U+3042, which is 0xA4A2 in 936. Equal formats hand the code back even
    // when the format is unrecognised.
    const Case cases[] = {
        {"same format", 0x12345678, 1234, 1234, 0x12345678},
        {"code page to pass-through", 0xB1, 932, 32765, 0xB1},
        {"code page to pass-through, above 0xFF", 0x82A0, 932, 32765, 0},
        {"code page to utf", 0x82A0, 932, 32767, 0x3042},
        {"code page to code page", 0x82A0, 932, 936, 0xA4A2},
        {"code page code beyond the table", 0x182A0, 932, 1200, 0},
        {"utf to utf", 0x7FFFFFFF, 65001, 1201, 0x7FFFFFFF},
        {"utf beyond U+FFFF to code page", 0x1F600, 1200, 932, 0},
        {"utf to pass-through", 0xE9, 1200, 32765, 0xE9},
        {"utf to pass-through, above 0xFF", 0x100, 1200, 32765, 0},
        {"pass-through to anything", 0x1234, 32765, 932, 0x1234},
        {"pass-through to unrecognised", 0x41, 32765, 1234, 0x41},
        {"unrecognised source", 0x41, 1234, 1200, 0},
        {"code page to unrecognised", 0x41, 932, 1234, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(RecodeCharacter(c.code, c.from, c.to), c.expected) << c.name;
}
