/*
 * Checks copying, comparing, searching, case changes and number conversion on text in several
 * encodings. The outcome depends on the unit, which is one byte in UTF-8 and Shift-JIS, two in
 * UTF-16 and four in UTF-32: some functions go unit by unit, others step over whole characters.
 * Buffer sizes are in bytes, while lengths and the n of the counted functions are in units.
 * Buffers are often filled with a marker first, so that the checks see where writing stopped.
 */
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace VoDov;

namespace {
constexpr int32_t Utf8 = 65001, Utf16 = 1200, Utf16Be = 1201, Utf32 = 32766, Sjis = 932;
}

TEST(StringUnits, LengthCountsUnits) {
    EXPECT_EQ(CharCodeStrLen(Utf8, "\xE3\x81\x82"), 3);
    EXPECT_EQ(CharCodeStrLen(Utf16, u"\U00010000"), 2);
    EXPECT_EQ(CharCodeStrLen(Utf32, U"ab"), 2);
    EXPECT_EQ(CharCodeStrLen(12345, "abc"), 0);  // unrecognised format
}

TEST(StringUnits, BoundedCopies) {
    char16_t wide[8];
    std::memset(wide, 0x55, sizeof(wide));
    // 6 bytes hold three units, here a, b and the terminator. The 0x55 fill keeps a missing
    // terminator from passing unseen.
    CharCodeStrCpyS(Utf16, wide, 6, u"abcde");
    EXPECT_EQ(std::u16string(wide), u"ab");

    char narrow[4] = {'x', 'x', 'x', 'x'};
    CharCodeStrCpyS(Utf8, narrow, 0, "abc");
    EXPECT_EQ(narrow[0], 'x');  // below one unit: nothing written
    CharCodeStrCpyS(Utf16, wide, 1, u"abc");
    EXPECT_EQ(wide[0], u'a');

    char cat[8] = "abcdef";
    CharCodeStrCatS(Utf8, cat, 7, "zz");  // already fills capacity minus one unit
    EXPECT_STREQ(cat, "abcdef");
    char cat2[8] = "ab";
    CharCodeStrCatS(Utf8, cat2, 6, "cdefg");
    EXPECT_STREQ(cat2, "abcde");
    char16_t wcat[8] = u"ab";
    CharCodeStrCat(Utf16, wcat, u"cd");
    EXPECT_EQ(std::u16string(wcat), u"abcd");

    char n[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    CharCodeStrNCpy(Utf8, n, "a", 3);
    EXPECT_EQ(std::memcmp(n, "a\0\0xxx", 6), 0);
    CharCodeStrNCpy(Utf8, n, "abcde", 3);
    EXPECT_EQ(std::memcmp(n, "abcxxx", 6), 0);  // no terminator
    char16_t wn[4] = {u'x', u'x', u'x', u'x'};
    CharCodeStrNCpyS(Utf16, wn, 4, u"abcdef", 5);  // n reduced to 2 units
    EXPECT_EQ(wn[0], u'a');
    EXPECT_EQ(wn[1], u'b');
    EXPECT_EQ(wn[2], u'x');
}

TEST(StringUnits, Compare) {
    EXPECT_EQ(CharCodeStrCmp(Utf16, u"\x8000", u"A"), 1);  // unsigned units
    EXPECT_EQ(CharCodeStrCmp(Utf16, u"A", u"\x8000"), -1);
    EXPECT_EQ(CharCodeStrCmp(Utf8, "abc", "abc"), 0);
    EXPECT_EQ(CharCodeStrCmp(Utf8, "ab", "abc"), -1);
    EXPECT_EQ(CharCodeStrCmp(Utf8, "\xE3", "a"), 1);
    EXPECT_EQ(CharCodeStrNCmp(Utf8, "abcx", "abcy", 3), 0);
    EXPECT_EQ(CharCodeStrNCmp(Utf8, "abcx", "abcy", 4), -1);
    EXPECT_EQ(CharCodeStrCmpAscii(Utf16, u"VID_", "VID_"), 0);
    EXPECT_EQ(CharCodeStrCmpAscii(Utf32, U"VIE", "VID"), 1);
}

TEST(StringUnits, Search) {
    const char16_t* text = u"hello world";
    EXPECT_EQ(CharCodeStrStr(Utf16, text, u"world"), text + 6);
    EXPECT_EQ(CharCodeStrStr(Utf16, text, u"worlds"), nullptr);
    // An empty pattern is found at the start of a text, but not in an empty text, where the C
    // library's strstr would return the text.
    EXPECT_EQ(CharCodeStrStr(Utf16, text, u""), text);
    EXPECT_EQ(CharCodeStrStr(Utf16, u"", u""), nullptr);
    // Matches may start inside a two-byte character.
    const char* sjis = "\x82\xA0";
    EXPECT_EQ(CharCodeStrStr(Sjis, sjis, "\xA0"), sjis + 1);
}

TEST(StringCharacters, ChrFindsWholeCharacters) {
    // The literal is split because b is a hex digit and would be read into the escape before it.
    const char* sjis = "a\x82\xA0" "b";
    EXPECT_EQ(CharCodeStrChr(Sjis, sjis, 0x82A0), sjis + 1);
    // 0xA0 is the second byte of a character here, and this search steps by whole characters;
    // CharCodeStrStr above does find it.
    EXPECT_EQ(CharCodeStrChr(Sjis, sjis, 0xA0), nullptr);
    EXPECT_EQ(CharCodeStrChr(Sjis, sjis, 'b'), sjis + 3);
    EXPECT_EQ(CharCodeStrChr(Sjis, sjis, 0), nullptr);
    const char* utf8 = "x\x80y";  // a byte that starts no character is passed over
    EXPECT_EQ(CharCodeStrChr(Utf8, utf8, 'y'), utf8 + 2);
    const char16_t* wide = u"a\U0001F600b";
    EXPECT_EQ(CharCodeStrChr(Utf16, wide, 0x1F600), wide + 1);
}

TEST(StringCharacters, Case) {
    char text[] = "ab\xC3\xA9Z";
    CharCodeStrUpr(Utf8, text);
    EXPECT_STREQ(text, "AB\xC3\xA9Z");
    CharCodeStrLwr(Utf8, text);
    EXPECT_STREQ(text, "ab\xC3\xA9z");
    char16_t be[] = {0x6100, 0x7A00, 0};  // "az" stored high byte first
    CharCodeStrUpr(Utf16Be, be);
    EXPECT_EQ(be[0], 0x4100);
    EXPECT_EQ(be[1], 0x5A00);
}

// Letters are folded to upper case before the comparison: '[' is 0x5B, above 'A' (0x41) but below
// 'a' (0x61), so folding to lower case would turn that result round.
TEST(StringCharacters, CaseInsensitiveCompare) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"abc", "ABC", 0},
        {"abc", "abd", -1},
        {"abd", "ABC", 1},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"z", "\xC3\xA9", -1},  // one byte below two bytes whatever the codes
        {"\xC3\xA9", "z", 1},
        {"[", "a", 1},  // '[' (0x5B) against 'A' (0x41)
        {"", "", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CharCodeStrICmp(Utf8, c.a, c.b), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(CharCodeStrICmp(Utf16, u"Hello", u"hELLO"), 0);
}

// Values out of range stop at the nearest int32_t limit. The value decides, not the number of
// digits: a long run of zeros before 12 still gives 12. The lower limit is written as -2147483647
// - 1 because 2147483648 does not fit an int.
TEST(StringNumbers, ToInt) {
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"  -12x", -12},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
        {"+", 0},
        {"+42", 42},
        {"\t\n 7", 7},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", -2147483647 - 1},
        {"000000000000000000012", 12},
        {"abc", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CharCodeStrToInt(Utf8, c.text), c.expected) << c.text;
    EXPECT_EQ(CharCodeStrToInt(Utf16, u" 345"), 345);
    // A long text goes through an allocated working buffer.
    const std::string longText = std::string(5000, ' ') + "77";
    EXPECT_EQ(CharCodeStrToInt(Utf8, longText.c_str()), 77);
}

TEST(StringNumbers, ToInt64) {
    EXPECT_EQ(CharCodeStrToInt64(Utf8, "1099511627776"), 1099511627776ll);
    EXPECT_EQ(CharCodeStrToInt64(Utf8, "-9223372036854775808"), INT64_MIN);
    // 2^64 + 1 keeps its low 64 bits, which are 1, where CharCodeStrToInt would stop at its limit.
    EXPECT_EQ(CharCodeStrToInt64(Utf8, "18446744073709551617"), 1);  // wraps
    // 300 digits give -1, which is not their wrapped value; a caller cannot tell it from the text
    // "-1". 255 digits are still read.
    EXPECT_EQ(CharCodeStrToInt64(Utf8, std::string(300, '1').c_str()), -1);
    EXPECT_EQ(CharCodeStrToInt64(Utf8, std::string(255, '0').c_str()), 0);
    EXPECT_EQ(CharCodeStrToInt64(Utf16, u"-5"), -5);
}

TEST(StringNumbers, IntToStr) {
    char buffer[40];
    // A negative value gets a minus sign in radix 16 too, not its two's complement digits.
    CharCodeIntToStr(Utf8, -255, buffer, 16);
    EXPECT_STREQ(buffer, "-ff");
    CharCodeIntToStr(Utf8, 0, buffer, 10);
    EXPECT_STREQ(buffer, "0");
    CharCodeIntToStr(Utf8, INT32_MIN, buffer, 10);
    EXPECT_STREQ(buffer, "-2147483648");
    CharCodeIntToStr(Utf8, 35, buffer, 36);
    EXPECT_STREQ(buffer, "z");
    CharCodeIntToStr(Utf8, 5, buffer, 2);
    EXPECT_STREQ(buffer, "101");
    // A radix outside 2 to 36 leaves an empty string and still returns the buffer. The x fill
    // shows that the terminator is really written.
    for (const int32_t radix : {0, 1, 37, -10}) {
        std::memset(buffer, 'x', sizeof(buffer));
        EXPECT_EQ(CharCodeIntToStr(Utf8, 77, buffer, radix), buffer) << radix;
        EXPECT_STREQ(buffer, "") << radix;
    }
    char16_t wide[16];
    EXPECT_EQ(WideIntToStr(1234, wide, 10), wide);
    EXPECT_EQ(std::u16string(wide), u"1234");
}

TEST(StringWrappers, CurrentFormats) {
    // The Char functions below take no format argument and work in the one selected here, so this
    // comes first.
    SelectCharCodeFormat(Utf8);
    char narrow[8];
    CharStrCpyS(narrow, sizeof(narrow), "abcdefghij");
    EXPECT_STREQ(narrow, "abcdefg");
    EXPECT_EQ(CharStrLen(narrow), 7);
    CharStrCpy(narrow, "ab");
    CharStrCatS(narrow, sizeof(narrow), "cd");
    EXPECT_EQ(CharStrCmp(narrow, "abcd"), 0);

    char16_t wide[8];
    WideStrCpy(wide, u"ab");
    WideStrCat(wide, u"cd");
    // 16 bytes are 8 units: abcd is there already, efg and the terminator fit, hij is dropped.
    WideStrCatS(wide, sizeof(wide), u"efghij");
    EXPECT_EQ(std::u16string(wide), u"abcdefg");
    WideStrCpyS(wide, 8, u"xyz");
    EXPECT_EQ(WideStrCmp(wide, u"xyz"), 0);
    EXPECT_EQ(WideStrICmp(wide, u"XYZ"), 0);
    EXPECT_EQ(WideStrChr(wide, u'y'), wide + 1);
    EXPECT_EQ(WideStrStr(wide, u"yz"), wide + 1);
    EXPECT_EQ(std::u16string(WideStrUpr(wide)), u"XYZ");
    // With n at 3 two zero units follow the q and overwrite the YZ left from before.
    WideStrNCpyS(wide, sizeof(wide), u"q", 3);
    EXPECT_EQ(wide[0], u'q');
    EXPECT_EQ(wide[2], 0);
}
