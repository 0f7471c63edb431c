// The platform's code-page conversion and OEM code page.
#include "Source/Platform/Locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Platform;

TEST(Locale, OemCodePageFromLocaleNames) {
    // The language must match as a whole, so kok and jam fall to 437 although they begin with ko
    // and ja. Letter case is ignored, and the encoding after the dot does not decide: ja_JP.UTF-8
    // still gives 932. Chinese depends on the territory, with TW, HK and MO giving 950 and the
    // bare language 936.
    const std::pair<const char*, UINT> cases[] = {
        {"ja_JP.UTF-8", 932}, {"ja", 932},           {"JA_jp.eucJP", 932},  {"zh_CN.UTF-8", 936},
        {"zh_SG", 936},       {"zh", 936},           {"zh_TW.Big5", 950},   {"zh_HK.UTF-8", 950},
        {"zh_MO", 950},       {"ko_KR.EUC-KR", 949}, {"kok_IN", 437},       {"jam", 437},
        {"en_US.UTF-8", 437}, {"de_DE@euro", 437},   {"C", 437},            {"", 437},
        {nullptr, 437},
    };
    for (const auto& [name, codePage] : cases) EXPECT_EQ(OemCodePageFromLocaleName(name), codePage) << (name ? name : "null");
}

TEST(Locale, OemCodePageFromTheEnvironmentAndTheTestSeam) {
    struct Saved {
        const char* name;
        std::string value;
        // Tells an unset variable from one set to an empty string, so that each is put back as it
        // was.
        bool set;
    };
    std::vector<Saved> saved;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        // Copies the text, since the pointer from getenv may not stay valid after setenv.
        saved.push_back({name, value ? value : "", value != nullptr});
    }
    // Both are cleared so that LANG alone decides the first result.
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("LANG", "ko_KR.UTF-8", 1);
    EXPECT_EQ(GetOEMCP(), 949u);
    setenv("LC_ALL", "zh_TW.UTF-8", 1);  // LC_ALL comes first
    EXPECT_EQ(GetOEMCP(), 950u);

    SetOemCodePageForTest(936);
    EXPECT_EQ(GetOEMCP(), 936u);
    // Zero lifts the override and the environment decides again; LC_ALL still names zh_TW.
    SetOemCodePageForTest(0);
    EXPECT_EQ(GetOEMCP(), 950u);

    for (const Saved& s : saved) {
        if (s.set) {
            setenv(s.name, s.value.c_str(), 1);
        } else {
            unsetenv(s.name);
        }
    }
}

TEST(Locale, MultiByteToWideChar) {
    struct Case {
        const char* name;
        UINT codePage;
        std::string text;
        // -1 reads up to the terminator and converts it too, so one character gives two units.
        int length;
        std::u16string expected;  // empty: the call fails
    };
    // A bad sequence fails the whole call: for "A\x82" the valid A is not reported either.
    const Case cases[] = {
        {"hiragana with terminator", 932, "\x82\xA0", -1, std::u16string(u"\u3042\0", 2)},
        {"explicit length, no terminator", 932, "A\x82\xA0", 3, u"A\u3042"},
        {"Windows single bytes", 932, "\x80\xA0\xFD\xFE\xFF", 5, u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3"},
        {"wave dash", 932, "\x81\x60", 2, u"\uFF5E"},
        {"invalid trail byte", 932, "\x82\x20", 2, u""},
        {"lead byte at the end", 932, "A\x82", 2, u""},
        {"lead byte before the terminator", 932, "A\x82", -1, u""},
        {"unassigned code", 932, "\x85\x40", 2, u""},
        {"1252 bytes Windows maps to C1 controls", 1252, "\x81\x8D\x8F\x90\x9D\x80", 6,
         u"\u0081\u008D\u008F\u0090\u009D\u20AC"},
        {"gbk", 936, "\xB0\xA1", 2, u"\u554A"},
        {"uhc", 949, "\xB0\xA1", 2, u"\uAC00"},
        {"big5", 950, "\xA4\x40", 2, u"\u4E00"},
        {"unknown code page", 1234, "A", 1, u""},
        {"ISO-8859-15 is not a Windows code page here", 32764, "A", 1, u""},
        {"zero length", 932, "A", 0, u""},
    };
    for (const Case& c : cases) {
        WCHAR out[16];
        const int units = MultiByteToWideChar(c.codePage, MB_ERR_INVALID_CHARS, c.text.c_str(), c.length, out, 16);
        EXPECT_EQ(std::u16string(out, units > 0 ? units : 0), c.expected) << c.name;
        EXPECT_EQ(MultiByteToWideChar(c.codePage, MB_ERR_INVALID_CHARS, c.text.c_str(), c.length, nullptr, 0), units)
            << c.name;
        // With a single unit, `units - 1` would be 0, which asks for the size instead of offering
        // too small a buffer.
        if (units > 1) {
            EXPECT_EQ(MultiByteToWideChar(c.codePage, MB_ERR_INVALID_CHARS, c.text.c_str(), c.length, out, units - 1), 0)
                << c.name << ": too small an output";
        }
    }
}
