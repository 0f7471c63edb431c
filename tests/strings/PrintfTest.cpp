/*
 * Checks a printf family that reads its format, its arguments and its output in different
 * character encodings. Most tests go through F for narrow output or W for wide output, which pass
 * their variable arguments to CharCodeFormatString and return the text. Lists of such results are
 * built first and then compared by Check. Many expected texts differ from standard C, so a change
 * that brings the code closer to C's printf will fail here. The later tests call the sized and
 * unsized entry points directly to pin down limits and return values.
 */
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxPrintf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <limits>
#include <string>
#include <vector>

using namespace VoDov;

namespace PrintfTest {
namespace {

constexpr int32_t Utf8 = 65001, Utf16 = 1200, Utf32 = 32766, Sjis = 932;

// Narrow call in UTF-8 with UTF-16 wide arguments.
std::string F(const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    // The first format is that of the format text and the output. The two after the wide flag are
    // those of narrow and wide string arguments.
    const int32_t n = CharCodeFormatString(Utf8, 0, Utf8, Utf16, buffer, sizeof(buffer), format, args);
    va_end(args);
    // The returned count leaves out the terminator. This check runs for each F call, so the cases
    // test the count as well as the text.
    EXPECT_EQ(static_cast<size_t>(n), std::string(buffer).size());
    return buffer;
}

// Wide call in UTF-16 with UTF-8 narrow arguments.
std::u16string W(const char16_t* format, ...) {
    char16_t buffer[1024];
    va_list args;
    va_start(args, format);
    // The size is in char16_t units, not bytes.
    CharCodeFormatString(Utf16, 1, Utf8, Utf16, buffer, 1024, format, args);
    va_end(args);
    return buffer;
}

struct Case {
    std::string got;
    const char* expected;
};

void Check(const std::vector<Case>& cases) {
    // The cases share this line, so the index, counted from 0, is what identifies a failing one.
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}

const double Inf = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(Printf, Integers) {
    // Differs from C in several places: "%.0d" of 0 still prints a digit, and "%#x" of 0 keeps its
    // prefix. The h size cuts the argument to 16 bits, so 65535 reads as -1 and 65537 as 1. A
    // prefix or sign counts towards the width: "%#06x" of 255 is 0x and four digits.
    Check({
        {F("%5d", 42), "   42"},
        {F("%-5d|", 42), "42   |"},
        {F("%05d", -42), "-0042"},
        {F("%+d", 0), "+0"},
        {F("% d", 5), " 5"},
        {F("%+d", -5), "-5"},
        {F("%.0d", 0), "0"},
        {F("%.3d", 0), "000"},
        {F("%.3d", 7), "007"},
        {F("%08.3d", 7), "     007"},  // a precision turns zero fill off
        {F("%-05d|", 7), "7    |"},
        {F("%#x", 0), "0x0"},
        {F("%#o", 8), "010"},
        {F("%#X", 255), "0XFF"},
        {F("%#d", 5), "5"},
        {F("%x", 255), "ff"},
        {F("%X", 0xABCDEFu), "ABCDEF"},
        {F("%o", 8), "10"},
        {F("%u", -1), "4294967295"},
        {F("%d", INT32_MIN), "-2147483648"},
        {F("%lld", 1ll << 40), "1099511627776"},
        {F("%I64d", -(1ll << 40)), "-1099511627776"},
        {F("%llu", ~0ull), "18446744073709551615"},
        {F("%llx", 0x123456789ull), "123456789"},
        {F("%hd", 65535), "-1"},
        {F("%hu", 65537), "1"},
        {F("%ld", 123), "123"},
        {F("%I32d|%Id|%wd", 1, 2, 3), "1|2|3"},
        {F("%*d", 4, 7), "   7"},
        {F("%*d|", -4, 7), "7|"},  // negative width: no fill, not left-justified
        {F("%.*d", 3, 7), "007"},
        {F("%+5d", 3), "   +3"},
        {F("%+05d", 3), "+0003"},
        {F("%#06x", 255), "0x00ff"},
    });
}

TEST(Printf, Pointers) {
    // Pointers print in upper case without a prefix, filled with zeros to at least eight digits.
    EXPECT_EQ(F("%p", reinterpret_cast<void*>(255)), "000000FF");
    EXPECT_EQ(F("%p", reinterpret_cast<void*>(0x123456789ABull)), "123456789AB");  // all digits of a wide address
}

TEST(Printf, Floats) {
    // Decimal exponents have at least three digits. Exact ties go to the even digit, so 0.25 gives
    // 0.2 and 2.5 gives 2. "%.20f" of 0.1 ends in zeros where the exact binary value would show
    // 555. "%a" defaults to six digits, and rounding may carry into the exponent: 1.97 is about
    // 1.F8 in hex, which at one digit becomes 2.0, printed as 0x1.0p+1.
    Check({
        {F("%e", 1.5), "1.500000e+000"},
        {F("%.2e", 0.0), "0.00e+000"},
        {F("%E", 12345.678), "1.234568E+004"},
        {F("%e", 1e-10), "1.000000e-010"},
        {F("%e", 1e300), "1.000000e+300"},
        {F("%.0e", 5.0), "5e+000"},
        {F("%#.0e", 5.0), "5.e+000"},
        {F("%.1f", 0.25), "0.2"},
        {F("%.1f", 0.26), "0.3"},
        {F("%.0f", 2.5), "2"},
        {F("%.0f", 2.6), "3"},
        {F("%#.0f", 2.0), "2."},
        {F("%.20f", 0.1), "0.10000000000000000000"},
        {F("%.2f", 123.456), "123.46"},
        {F("%f", 0.0), "0.000000"},
        {F("%f", -1.5), "-1.500000"},
        {F("%.1f", 9.99), "10.0"},
        {F("%f", 1e20), "100000000000000000000.000000"},
        {F("%g", 100000.0), "100000"},
        {F("%g", 1000000.0), "1e+006"},
        {F("%g", 0.0001), "0.0001"},
        {F("%g", 0.00001), "1e-005"},
        {F("%#g", 1.0), "1.00000"},
        {F("%g", 0.0), "0"},
        {F("%g", 1.5), "1.5"},
        {F("%g", 123456789.0), "1.23457e+008"},
        {F("%G", 1e-10), "1E-010"},
        {F("%.3g", 3.14159), "3.14"},
        {F("%.0g", 3.0), "3"},
        {F("%a", 1.0), "0x1.000000p+0"},
        {F("%a", 0.5), "0x1.000000p-1"},
        {F("%.1a", 1.5), "0x1.8p+0"},
        {F("%A", 255.0), "0x1.FE0000P+7"},
        {F("%a", 0.0), "0x0.000000p+0"},
        {F("%10.2f|", 3.14159), "      3.14|"},
        {F("%-10.2f|", 3.14159), "3.14      |"},
        {F("%010.2f", -3.14159), "-000003.14"},
        {F("%+.1f", 2.0), "+2.0"},
        {F("% .1f", 2.0), " 2.0"},
        {F("%.*f", 2, 1.0), "1.00"},
        // Rounding carries through the digits; no binary sum error shows.
        {F("%.3f", 21.247), "21.247"},
        {F("%g", 21.247), "21.247"},
        {F("%e", 5.335), "5.335000e+000"},
        {F("%.6e", 4082.951), "4.082951e+003"},
        {F("%.2f", 0.995), "0.99"},  // stored below 0.995
        {F("%.2f", 99.996), "100.00"},
        {F("%.0e", 9.6), "1e+001"},
        {F("%.1a", 1.97), "0x1.0p+1"},
        // Rounding at the top of the double range.
        {F("%a", 1.7976931348623157e308), "0x1.000000p+1024"},
        {F("%.13a", 1.7976931348623157e308), "0x1.fffffffffffffp+1023"},
        {F("%.0e", 1.7976931348623157e308), "2e+308"},
        {F("%.2e", 1.7976931348623157e308), "1.80e+308"},
        {F("%g", 1.7976931348623157e308), "1.79769e+308"},
        {F("%e", 4.9406564584124654e-324), "4.940656e-324"},
    });
}

TEST(Printf, SpecialFloats) {
    // The letters after "1." are handled like decimals: filled with zeros up to the precision, or
    // cut and rounded. A dropped character of '5' or above raises the one before it. "%.2f" of
    // infinity keeps "#I", drops 'N' and so gives "#J"; "%.4f" keeps "#INF", drops a '0' and
    // changes nothing. At "%.0f" the dropped '#' is below '5', so the 1 stays.
    Check({
        {F("%f", Inf), "1.#INF00"},
        {F("%f", NaN), "1.#QNAN0"},
        {F("%.2f", NaN), "1.#R"},
        {F("%.1f", Inf), "1.$"},
        {F("%.2f", Inf), "1.#J"},
        {F("%.3f", Inf), "1.#IO"},
        {F("%.4f", Inf), "1.#INF"},
        {F("%.5f", NaN), "1.#QNAN"},
        {F("%.4f", NaN), "1.#QNB"},
        {F("%.3f", NaN), "1.#QO"},
        {F("%.0f", Inf), "1"},
        {F("%#.0f", Inf), "1."},
        {F("%e", -Inf), "-1.#INF00e+000"},
        {F("%E", Inf), "1.#INF00E+000"},
        {F("%f", -NaN), "1.#QNAN0"},
        {F("%g", Inf), "1.#INF"},
        {F("%g", NaN), "1.#QNAN"},
        {F("%a", Inf), "001.#INF00p+0"},
        {F("%10f|", -Inf), " -1.#INF00|"},
        {F("%+f", Inf), "+1.#INF00"},
    });
}

TEST(Printf, CharactersAndStrings) {
    // The zero flag fills characters and strings too, as in "00x" and "000abc". "%c" cuts 0x3042
    // to 0x42, which is 'B', while "%C" takes it as a UTF-16 unit and writes three UTF-8 bytes.
    Check({
        {F("%5c", 'x'), "    x"},
        {F("%-3c|", 'x'), "x  |"},
        {F("%03c", 'x'), "00x"},
        {F("%c", 0x3042), "B"},  // a narrow argument keeps its low byte
        {F("%C", 0x3042), "\xE3\x81\x82"},
        {F("%s", "abc"), "abc"},
        {F("%.2s", "abcd"), "ab"},
        {F("%6s|", "abc"), "   abc|"},
        {F("%-6s|", "abc"), "abc   |"},
        {F("%06s", "abc"), "000abc"},
        {F("%S", u"wide \u3042"), "wide \xE3\x81\x82"},
        {F("%ls|%hs", "a", "b"), "a|b"},  // sizes do not change the argument's format
        {F("[%s]", static_cast<const char*>(nullptr)), "[]"},  // skipped, consumed
        {F("%s%d", static_cast<const char*>(nullptr), 5), "5"},
    });
    // In a wide call the small letters take wide arguments and the capitals narrow ones, the
    // reverse of a narrow call.
    EXPECT_EQ(W(u"%s|%S|%c|%C", u"wide", "narrow", u'w', 'n'), u"wide|narrow|w|n");
    EXPECT_EQ(W(u"%S", "\xE3\x81\x82"), u"\u3042");
    // A long converted string takes an allocated buffer.
    const std::u16string longWide(300, u'x');
    EXPECT_EQ(F("%S", longWide.c_str()), std::string(300, 'x'));
}

TEST(Printf, Specifications) {
    // The parts must come in order: flags, width, precision, size. Whatever breaks the order ends
    // the specification, and the rest prints as text without using an argument. Most unknown
    // letters print as themselves, but Z vanishes. For floats a precision does not turn zero fill
    // off, so 2.25 gives "002.2".
    Check({
        {F("100%%"), "100%"},
        {F("%y"), "y"},
        {F("a%Zb"), "ab"},
        {F("%n%d", 7), "7"},  // n takes no argument
        {F("%F"), "F"},
        {F("%5-d", 3), "-d"},  // a flag after the width drops the conversion
        {F("%5.2.d", 3), ".d"},
        {F("abc%"), "abc"},
        {F("%lld|%d", 1ll, 2), "1|2"},
        {F("%ly"), "y"},
        {F("%L"), "L"},
        {F("%I16d"), "16d"},
        {F("%05.1f", 2.25), "002.2"},
    });
}

TEST(Printf, BufferLimits) {
    // The non-zero start values show that the terminator is written by the call.
    char16_t wide[4] = {1, 1, 1, 1};
    // The result is the number of units written, 3, and not the 6 that the whole text would need,
    // which C's snprintf would return.
    EXPECT_EQ(CharCodeSNPrintf(Utf16, 1, Utf8, Utf16, wide, 4, u"abcdef"), 3);
    EXPECT_EQ(std::u16string(wide), u"abc");

    char narrow[4] = {1, 1, 1, 1};
    // With size 0 not even a terminator is written, so the 1 stays; with size 1 there is only the
    // terminator.
    EXPECT_EQ(CharCodeSNPrintf(Utf8, 0, Utf8, Utf16, narrow, 0, "abc"), 0);
    EXPECT_EQ(narrow[0], 1);
    EXPECT_EQ(CharCodeSNPrintf(Utf8, 0, Utf8, Utf16, narrow, 1, "abc"), 0);
    EXPECT_EQ(narrow[0], 0);
    // A field stops at the end of the buffer.
    EXPECT_EQ(CharCodeSNPrintf(Utf8, 0, Utf8, Utf16, narrow, 4, "%d", 123456), 3);
    EXPECT_STREQ(narrow, "123");
    // A huge width or precision must end at the buffer: three blanks and the terminator fill the
    // four bytes.
    EXPECT_EQ(CharCodeSNPrintf(Utf8, 0, Utf8, Utf16, narrow, 4, "%1000000000d", 1), 3);
    EXPECT_STREQ(narrow, "   ");
    EXPECT_EQ(CharCodeSNPrintf(Utf8, 0, Utf8, Utf16, narrow, 4, "%.2000000000f", 1.0), 3);
    EXPECT_STREQ(narrow, "1.0");
    // A character that does not fit whole ends the text.
    EXPECT_EQ(CharCodeSNPrintf(Utf8, 0, Utf8, Utf16, narrow, 4, "a\xE3\x81\x82"), 1);
    // After the 'a' two bytes are free besides the terminator, too few for the three-byte
    // character, so none of it is written.
    EXPECT_STREQ(narrow, "a");
    // Unrecognised output format.
    EXPECT_EQ(CharCodeSNPrintf(4242, 0, Utf8, Utf16, narrow, 4, "abc"), 0);
}

TEST(Printf, LongFormatText) {
    const std::string text(3000, 'q');  // decoded into an allocated buffer
    char buffer[4000];
    EXPECT_EQ(CharCodeSNPrintf(Utf8, 0, Utf8, Utf16, buffer, sizeof(buffer), text.c_str()), 3000);
    EXPECT_EQ(std::string(buffer), text);
    char big[4000];
    // 1502 is "0." plus 1500 decimals. The 5 is at index 2, so from index 3 on there are only
    // zeros.
    EXPECT_EQ(CharCodeSNPrintf(Utf8, 0, Utf8, Utf16, big, sizeof(big), "%.1500f", 0.5), 1502);
    EXPECT_EQ(std::string(big).substr(0, 5), "0.500");
    EXPECT_EQ(std::string(big).find_first_not_of('0', 3), std::string::npos);
}

TEST(Printf, OtherFormats) {
    char32_t utf32[16];
    CharCodeSNPrintf(Utf32, 1, Utf8, Utf32, utf32, 16, U"%d-%s", 42, U"\U0001F600");
    EXPECT_EQ(std::u32string(utf32), U"42-\U0001F600");
    char sjis[16];
    CharCodeSNPrintf(Sjis, 0, Sjis, Utf16, sjis, sizeof(sjis), "\x82\xA0%d%S", 5, u"\u3044");
    // The literal is split so that the 5 is not read as another digit of the hex escape.
    EXPECT_STREQ(sjis, "\x82\xA0" "5\x82\xA2");
}

TEST(Printf, EntryPoints) {
    // FormatCharText and FormatWideText take no encoding argument, so the narrow one is chosen
    // beforehand.
    SelectCharCodeFormat(Utf8);
    char narrow[32];
    EXPECT_EQ(FormatCharText(narrow, sizeof(narrow), "%s=%d", "x", 3), 3);
    EXPECT_STREQ(narrow, "x=3");
    char16_t wide[32];
    EXPECT_EQ(FormatWideText(wide, 32, u"%s/%S/%.1f", u"w", "n", 0.5), 7);
    EXPECT_EQ(std::u16string(wide), u"w/n/0.5");
    // No size is passed, so the caller must provide room for the whole text and its terminator.
    EXPECT_EQ(FormatWideTextUnbounded(wide, u"%05d", 12), 5);
    EXPECT_EQ(std::u16string(wide), u"00012");
    EXPECT_EQ(CharCodeSPrintf(Utf8, 0, Utf8, Utf16, narrow, "%x", 48879), 4);
    EXPECT_STREQ(narrow, "beef");
}

TEST(Printf, FillCharCode) {
    char buffer[8] = {};
    // The size counts bytes including the terminator: of the ten characters asked for, four fit
    // into five bytes.
    EXPECT_EQ(FillCharCode(10, 'z', buffer, 5, Utf8), 4u);
    EXPECT_EQ(std::string(buffer, 4), "zzzz");
    char16_t wide[4] = {};
    // Here too the 8 is in bytes, not units. A pair takes 4 and the terminator 2; a second pair
    // would need 10.
    EXPECT_EQ(FillCharCode(2, 0x1F600, wide, 8, Utf16), 4u);  // one pair and a terminator fit
    EXPECT_EQ(FillCharCode(3, 'a', buffer, 0, Utf8), 0u);
}

}  // namespace PrintfTest
