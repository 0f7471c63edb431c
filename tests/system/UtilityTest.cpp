/*
 * Checks small helpers, from table lookups and number conversion to text decoding, random numbers,
 * dates, the clipboard and the current directory. Expected values are either fixed or computed
 * with the standard library. The tests share one process, so those that change the time zone, the
 * current directory or the async-load switch put them back; the last error, the generator state
 * and the clipboard keep what was last written.
 */
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Platform/Base.h"
#include "Source/Platform/Time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace VoDov;

TEST(LookupSinCos, TableAndComputedPaths) {
    InitBaseFunctions();
    // 5 lies outside the range of sine and cosine, so an output that was never written is noticed.
    float s = 5, c = 5;
    LookupSinCos(0.0f, &s, &c);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, 1.0f);
    for (float angle : {0.5f, 1.0f, -1.0f, 3.14159f, -7.5f, 9.99f}) {
        LookupSinCos(angle, &s, &c);
        // One of the 65536 table steps is about 0.0001 radians, so rounding the angle to an entry
        // stays within this tolerance.
        EXPECT_NEAR(s, std::sin(angle), 2e-4) << angle;
        EXPECT_NEAR(c, std::cos(angle), 2e-4) << angle;
    }
    // Beyond 10 radians the values are computed, not looked up.
    LookupSinCos(10.5f, &s, &c);
    EXPECT_FLOAT_EQ(s, static_cast<float>(std::sin(static_cast<double>(10.5f))));
    EXPECT_FLOAT_EQ(c, static_cast<float>(std::cos(static_cast<double>(10.5f))));
    // A negative angle wraps to the end of the table.
    LookupSinCos(-6.283185307f / 65536.0f, &s, &c);
    // The angle is one table step below zero, which wraps to the last index, 65535.
    EXPECT_EQ(s, SineTable[65535]);
}

TEST(LastError, StoresCodeAndBoundedText) {
    int32_t code = 0;
    SetLastErrorText(0x1010001, u"失敗");
    EXPECT_EQ(std::u16string(GetLastErrorText(&code)), u"失敗");
    EXPECT_EQ(code, 0x1010001);
    // A null text is stored as an empty one, and the code is still updated.
    SetLastErrorText(7, nullptr);
    EXPECT_EQ(std::u16string(GetLastErrorText(&code)), u"");
    EXPECT_EQ(code, 7);
    std::u16string longText(5000, u'x');
    SetLastErrorText(1, longText.c_str());
    // Of 5000 characters 4095 are kept. The code pointer may be null when only the text is wanted.
    EXPECT_EQ(std::u16string(GetLastErrorText(nullptr)).size(), 4095u);
    EXPECT_EQ(GetWideTextLength(u"abc"), 3u);
    EXPECT_EQ(GetWideTextLength(u""), 0u);
}

TEST(AsyncLoadSwitch, StoresTheFlag) {
    // Expects the switch to be off at the start, so a test that turns it on must turn it off
    // again, as this one does.
    EXPECT_EQ(IsAsyncLoadEnabled(), 0);
    SetAsyncLoadEnabled(5);
    // Any nonzero value tried here, such as 5, reads back as exactly 1.
    EXPECT_EQ(IsAsyncLoadEnabled(), 1);
    SetAsyncLoadEnabled(0);
    EXPECT_EQ(IsAsyncLoadEnabled(), 0);
    // The conversion cuts toward zero and does not round: -2.9 gives -2, not -3.
    EXPECT_EQ(DoubleToInt(-2.9), -2);
    EXPECT_EQ(DoubleToInt(2.9), 2);
}

TEST(Base64, Vectors) {
    struct Case {
        const char* text;
        std::string decoded;
    };
    // The first 6 characters hold the decoded length as a 4-byte little-endian number, and the
    // data follows as a fresh group without padding. In the second case "AwAAAA" gives 3 and
    // "YWJj" gives "abc".
    const Case cases[] = {
        {"AAAAAA", ""},
        {"AwAAAAYWJj", "abc"},
        {"BAAAAAYWJjZA", "abcd"},
        {"BQAAAAaGVsbG8", "hello"},
        {"AgAAAA//8", "\xff\xff"},
        {"BgAAAA+/+/+/+/", "\xfb\xff\xbf\xfb\xff\xbf"},
    };
    for (const Case& c : cases) {
        // With a null buffer only the length is returned, so a caller can size its buffer first.
        EXPECT_EQ(DecodeBase64(c.text, nullptr), static_cast<int>(c.decoded.size())) << c.text;
        // One extra byte stands guard behind the data, so writing a whole final group of three
        // bytes would be caught.
        std::vector<char> buffer(c.decoded.size() + 1, '#');
        EXPECT_EQ(DecodeBase64(c.text, buffer.data()), static_cast<int>(c.decoded.size()));
        EXPECT_EQ(std::string(buffer.data(), c.decoded.size()), c.decoded) << c.text;
        EXPECT_EQ(buffer.back(), '#') << "wrote past the decoded length";
    }
    // The length alone: the 6 characters are all that is read.
    EXPECT_EQ(DecodeBase64("BAMCAQ", nullptr), 0x01020304);
}

TEST(Base64, ShortTextStopsAtItsEnd) {
    // Claims 5 bytes but carries only 2 characters of data: the rest counts as 0.
    char buffer[5];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(DecodeBase64("BQAAAAaG", buffer), 5);
    EXPECT_EQ(buffer[0], 'h');
    // The two characters carry 12 bits: the first 8 make 'h' (0x68), and the other 4 land in the
    // top half of the next byte as 0x60.
    EXPECT_EQ(buffer[1], 0x60);
    EXPECT_EQ(buffer[2], 0);
    EXPECT_EQ(buffer[4], 0);
}

TEST(MersenneTwister, SeedMatchesTheStandardGenerator) {
    // The old initialisation: 624 words from the linear generator 69069 x + 1.
    const uint32_t seed = 4357;
    std::vector<uint32_t> words(624);
    uint32_t x = seed;
    for (uint32_t& word : words) {
        // Each word joins the upper 16 bits of two successive generator values, so the generator
        // moves two steps per word.
        word = x & 0xFFFF0000u;
        x = x * 69069u + 1u;
        word |= (x & 0xFFFF0000u) >> 16;
        x = x * 69069u + 1u;
    }
    // The standard engine reads a state and regenerates on its next draw.
    std::stringstream state;
    for (uint32_t word : words) state << word << ' ';
    // The final 624 is the read position. It marks the words as used up, so the first draw
    // regenerates them as the seeded state does.
    state << 624;
    std::mt19937 reference;
    state >> reference;
    ASSERT_FALSE(state.fail());

    MT_Seed(seed);
    EXPECT_EQ(MTState.Ready, 1);
    EXPECT_EQ(MTState.Index, 0);
    EXPECT_EQ(MTState.OutputPosition, 0);
    // Seeding already fills the whole first block of outputs, which is why they can be compared
    // before any number is drawn.
    for (int i = 0; i < 624; ++i) ASSERT_EQ(MTState.Output[i], reference()) << i;
    // The first outputs for this seed (as the standard engine gives them from
    // this state), so a change of either side shows.
    EXPECT_EQ(MTState.Output[0], 2867219139u);
}

TEST(DateTime, FileTimeToLocalDate) {
    const char* oldTz = std::getenv("TZ");
    // Copied, because changing the variable below may invalidate the text that getenv returned.
    std::string saved = oldTz ? oldTz : "";
    // 2020-01-02 03:04:05 UTC.
    uint64_t value = (1577934245ull + 11644473600ull) * 10000000ull;
    Platform::FILETIME fileTime{static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
    setenv("TZ", "UTC", 1);
    tzset();
    DateRecord date{};
    ConvertFileTimeToLocalDate(&fileTime, &date);
    EXPECT_EQ(date.Year, 2020);
    // Months count from 1, unlike those of the C library's tm.
    EXPECT_EQ(date.Mon, 1);
    EXPECT_EQ(date.Day, 2);
    EXPECT_EQ(date.Hour, 3);
    EXPECT_EQ(date.Min, 4);
    EXPECT_EQ(date.Sec, 5);
    // The sign in TZ is reversed: JST-9 is 9 hours ahead of UTC, so 3 o'clock becomes 12. The new
    // value takes effect through tzset.
    setenv("TZ", "JST-9", 1);
    tzset();
    ConvertFileTimeToLocalDate(&fileTime, &date);
    EXPECT_EQ(date.Hour, 12);
    // An unset variable is removed again and not set to empty, since the two can mean different
    // things.
    if (oldTz) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    ReadLocalDateTime(&date);
    EXPECT_GE(date.Year, 2024);
    EXPECT_GE(date.Mon, 1);
    EXPECT_LE(date.Mon, 12);
}

TEST(Clipboard, TextRoundTripsInOneStep) {
    // The last character needs two UTF-16 units, so the round trip also covers a surrogate pair.
    const char16_t* text = u"abc 日本語 \U0001F600";
    EXPECT_EQ(SetClipboardTextWide(text), 0);
    std::u16string read;
    ASSERT_EQ(GetClipboardTextWide(&read), 0);
    EXPECT_EQ(read, text);
    EXPECT_EQ(GetClipboardTextWide(nullptr), -1);
}

TEST(CurrentDirectory, ReadAndChange) {
    char16_t before[1024];
    // The size is given in bytes, not characters: 2048 for this buffer.
    GetCurrentDirectoryText(before, sizeof before);
    ASSERT_EQ(before[0], u'/');
    EXPECT_EQ(SetCurrentDirectoryText(u"/"), 0);
    char16_t now[1024];
    EXPECT_EQ(std::u16string(GetCurrentDirectoryText(now, sizeof now)), u"/");
    EXPECT_EQ(SetCurrentDirectoryText(u"/no/such/folder/here"), -1);
    EXPECT_EQ(SetCurrentDirectoryText(before), 0);
    // A small buffer gets as much as fits, terminated.
    char16_t small[4];
    // 8 bytes hold three characters and the terminator.
    GetCurrentDirectoryText(small, sizeof small);
    EXPECT_EQ(small[3], 0);
}

TEST(Clipboard, MalformedUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string utf8;
        std::u16string expected;
        // The limit counts UTF-16 units, so with a limit of 3 "ab" fits but the two-unit character
        // after it is left out whole.
        size_t maxUnits;
    };
    // A broken sequence gives one replacement character however many bytes it spans, and decoding
    // resumes with the next valid character. A zero byte ends the text even when the given size
    // goes beyond it.
    const Case cases[] = {
        {"abc", u"abc", 100},
        {"\xe6\x97\xa5", u"日", 100},
        {"\xf0\x9f\x98\x80", u"\U0001F600", 100},
        {"\xf0\x9f\x98\x80", u"", 1},          // a pair is never cut in half
        {"ab\xf0\x9f\x98\x80", u"ab", 3},
        {"\xc0\x80", u"\uFFFD", 100},          // overlong
        {"\xed\xa0\x80", u"\uFFFD", 100},      // a surrogate
        {"\xf4\x90\x80\x80", u"\uFFFD", 100},  // beyond U+10FFFF
        {"\xe6\x97", u"\uFFFD", 100},          // cut short at the end
        {"\xe6x", u"\uFFFDx", 100},            // cut short by another character
        {"\x80z", u"\uFFFDz", 100},            // a lone continuation byte
        {std::string("a\0b", 3), u"a", 100},
    };
    for (const Case& c : cases) {
        std::u16string out;
        Platform::ClipboardUtf8ToUtf16(c.utf8.data(), c.utf8.size(), out, c.maxUnits);
        EXPECT_EQ(out, c.expected) << c.utf8;
    }
}
