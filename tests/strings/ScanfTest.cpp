/*
 * Runs short texts through the scanner and checks the returned number of assignments and, in many
 * cases, what was left in the destinations. Scan fixes UTF-8 for the input, the format and narrow
 * strings, and UTF-16 for wide ones; cases with other encodings call CharCodeSScanf directly.
 * Several tests reuse one destination from case to case, so after a scan that assigns nothing it
 * still holds the value of an earlier case.
 */
#include "Source/Library/Main/DxScanf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace VoDov;

namespace ScanfTest {
namespace {
constexpr int32_t Utf8 = 65001, Utf16 = 1200, Sjis = 932;

// The pointers go through unchecked, so each must match the size its conversion writes: int16_t
// for %hd, int64_t for %I64d, double for %lf.
template <typename... T>
int32_t Scan(const char* input, const char* format, T... args) {
    return CharCodeSScanf(Utf8, 0, Utf8, Utf16, input, format, args...);
}
}  // namespace

TEST(Scanf, DeviceIdentifiers) {
    const char16_t* id = u"HID\\VID_045E&PID_028E&IG_00";
    const char16_t* vid = id + 4;
    int32_t value = 0;
    EXPECT_EQ(CharCodeSScanf(Utf16, 1, Utf8, Utf16, vid, u"VID_%4X", &value), 1);
    EXPECT_EQ(value, 0x45E);
    // Unit 13 is the P: 4 units of HID and the backslash, 8 of VID_045E and 1 for the ampersand.
    EXPECT_EQ(CharCodeSScanf(Utf16, 1, Utf8, Utf16, id + 13, u"PID_%4X", &value), 1);
    EXPECT_EQ(value, 0x28E);
    EXPECT_EQ(CharCodeSScanf(Utf16, 1, Utf8, Utf16, u"VID_4f", u"VID_%4X", &value), 1);
    EXPECT_EQ(value, 0x4F);  // fewer digits: what was read
    EXPECT_EQ(CharCodeSScanf(Utf16, 1, Utf8, Utf16, u"VID_zz", u"VID_%4X", &value), 0);
}

TEST(Scanf, Integers) {
    int32_t a = 0, b = 0;
    EXPECT_EQ(Scan("12345", "%3d%d", &a, &b), 2);
    EXPECT_EQ(a, 123);
    EXPECT_EQ(b, 45);
    a = 7;
    // The width counts the minus sign: one unit leaves no room for a digit, so a keeps its 7.
    EXPECT_EQ(Scan("-5", "%1d", &a), 0);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(Scan("  -5", "%d", &a), 1);
    EXPECT_EQ(a, -5);
    EXPECT_EQ(Scan("+5", "%d", &a), 0);  // no plus sign
    char rest[8];
    EXPECT_EQ(Scan("0x1F", "%x%s", &a, rest), 2);  // no prefix skipping: 0, then text
    EXPECT_EQ(a, 0);
    EXPECT_STREQ(rest, "x1F");
    EXPECT_EQ(Scan("777", "%o", &a), 1);
    EXPECT_EQ(a, 0777);
    // %u stores all 32 bits set, which read as -1 through the signed a.
    EXPECT_EQ(Scan("4294967295", "%u", &a), 1);
    EXPECT_EQ(a, -1);
    int16_t h = 0;
    EXPECT_EQ(Scan("70000", "%hd", &h), 1);
    EXPECT_EQ(h, static_cast<int16_t>(70000));
    int64_t big = 0;
    EXPECT_EQ(Scan("-1099511627776", "%I64d", &big), 1);
    EXPECT_EQ(big, -1099511627776ll);
    // An exhausted input gives 0, not the -1 of the C library's sscanf.
    EXPECT_EQ(Scan("", "%d", &a), 0);
    EXPECT_EQ(Scan("5", "%0d", &a), 0);  // a width of 0 ends the scan
    EXPECT_EQ(Scan("5", "%", &a), 0);
    const std::string digits = std::string(255, '1') + "23";
    EXPECT_EQ(Scan(digits.c_str(), "%*d%d", &a), 1);  // 255 digits at most
    EXPECT_EQ(a, 23);
}

// %i takes the base from the prefix: 0x means 16, a leading 0 means 8. After that 0 an octal digit
// has to follow, so "0" and "09" assign nothing while "017" gives 15. As v starts at 0, the count
// alone tells a stored 0 from no assignment.
TEST(Scanf, IntegerDetection) {
    struct Case {
        const char* input;
        int32_t assigned;
        int32_t value;
    } cases[] = {
        {"42", 1, 42},
        {"-42", 1, -42},
        {"0x1f", 1, 0x1F},
        {"017", 1, 017},
        {"0", 0, 0},
        {"09", 0, 0},
    };
    for (const Case& c : cases) {
        int32_t v = 0;
        EXPECT_EQ(Scan(c.input, "%i", &v), c.assigned) << c.input;
        EXPECT_EQ(v, c.value) << c.input;
    }
}

TEST(Scanf, Literals) {
    int32_t a = 0, b = 0;
    EXPECT_EQ(Scan("abd 5", "abc %d", &a), 1);  // a mismatch is passed over
    EXPECT_EQ(a, 5);
    EXPECT_EQ(Scan("x=1, y=2", "x=%d, y=%d", &a, &b), 2);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(Scan("50%", "%d%%", &a), 1);
    EXPECT_EQ(Scan("   ", " %d", &a), 0);
    EXPECT_EQ(Scan("7 8", "%*d %d", &a), 1);
    EXPECT_EQ(a, 8);
}

TEST(Scanf, Floats) {
    float f = 0;
    double d = 0;
    EXPECT_EQ(Scan("3.25", "%f", &f), 1);
    EXPECT_EQ(f, 3.25f);
    EXPECT_EQ(Scan("-1.5e2", "%lf", &d), 1);
    EXPECT_EQ(d, -150.0);
    EXPECT_EQ(Scan(".5", "%lg", &d), 1);
    EXPECT_EQ(d, 0.5);
    EXPECT_EQ(Scan("2.", "%le", &d), 1);
    EXPECT_EQ(d, 2.0);
    EXPECT_EQ(Scan("25e-1", "%lf", &d), 1);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(Scan("1.2345", "%4lf", &d), 1);
    EXPECT_DOUBLE_EQ(d, 1.23);
    EXPECT_EQ(Scan(".e5", "%lf", &d), 0);
    EXPECT_EQ(Scan("1e999999999", "%lf", &d), 1);
    EXPECT_TRUE(std::isinf(d));
    EXPECT_EQ(Scan("1e-999999999", "%lf", &d), 1);
    EXPECT_EQ(d, 0.0);
    // The power of ten is built on its own and applied once.
    const struct {
        const char* input;
        double value;
    } powers[] = {
        {"7e-1", 7 * 0.1},
        {"1.1e2", 1.1 * 100},
        {"-3.7e-2", -(3.7 * (0.1 / 10))},
        {"0e400", 0.0},
    };
    for (const auto& p : powers) {
        d = -1;
        EXPECT_EQ(Scan(p.input, "%lf", &d), 1) << p.input;
        // Compared exactly: 7 * 0.1 is 0.7000000000000001 in double arithmetic, not the double
        // nearest to 0.7, so another order of operations fails here. For 0e400 an infinite power
        // times 0 would be NaN, which equals nothing.
        EXPECT_EQ(d, p.value) << p.input;
    }
}

TEST(Scanf, CharactersAndStrings) {
    char c[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(Scan(" ab", "%2c", c), 1);
    EXPECT_EQ(std::string(c, 4), " axx");  // no white space skipped, no terminator
    char s[16];
    char t[16];
    EXPECT_EQ(Scan("  hello world", "%s %s", s, t), 2);
    EXPECT_STREQ(s, "hello");
    EXPECT_STREQ(t, "world");
    EXPECT_EQ(Scan("abcdef", "%3s", s), 1);
    EXPECT_STREQ(s, "abc");
    char16_t wide[8];
    EXPECT_EQ(Scan("\xE3\x81\x82z", "%S", wide), 1);  // the other kind: UTF-16 here
    EXPECT_EQ(std::u16string(wide), u"\u3042z");
    char sjisOut[8];
    // With the wide flag at 1 the kinds swap: %S now writes the narrow format, here Shift-JIS.
    EXPECT_EQ(CharCodeSScanf(Utf16, 1, Sjis, Utf16, u"\u3042", u"%S", sjisOut), 1);
    EXPECT_STREQ(sjisOut, "\x82\xA0");
    // The width counts destination units: a three-byte character needs three.
    std::memset(s, 'x', sizeof(s));
    // The fourth unit stays unused: the second character is not split, and the terminator goes
    // right after the first.
    EXPECT_EQ(Scan("\xE3\x81\x82\xE3\x81\x82", "%4s", s), 1);
    EXPECT_STREQ(s, "\xE3\x81\x82");
    // At the input's end a character conversion takes nothing and counts;
    // a string conversion ends the scan.
    int32_t n = 0;
    std::memset(c, 'x', sizeof(c));
    EXPECT_EQ(Scan("5", "%d%c", &n, c), 2);
    EXPECT_EQ(std::string(c, 4), "xxxx");
    EXPECT_EQ(Scan("5", "%d%s", &n, s), 1);
}

TEST(Scanf, ScanSets) {
    char s[32];
    char t[32];
    EXPECT_EQ(Scan("abc123", "%[^0-9]%s", s, t), 2);
    EXPECT_STREQ(s, "abc");
    EXPECT_STREQ(t, "123");
    // The leading minus stands for itself, a-c is a range, and the exclamation mark ends the
    // match.
    EXPECT_EQ(Scan("a-b-c!", "%[-a-c]", s), 1);
    EXPECT_STREQ(s, "a-b-c");
    EXPECT_EQ(Scan("123abc", "%[a-z]", s), 1);  // an empty match still counts
    EXPECT_STREQ(s, "");
    EXPECT_EQ(Scan("zzzz", "%2[z]", s), 1);
    EXPECT_STREQ(s, "zz");
    int32_t n = 0;
    EXPECT_EQ(Scan("12", "%d%[a-z]", &n, s), 2);  // also at the input's end
    EXPECT_STREQ(s, "");
    EXPECT_EQ(Scan("abc", "%l[a-z]", s), 0);  // no size with a scan set
    EXPECT_EQ(Scan("abc", "%[a-z", s), 0);
}

}  // namespace ScanfTest
