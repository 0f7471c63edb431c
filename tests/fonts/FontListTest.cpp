// Listing installed faces: the Japanese TrueType list, the availability test
// by name and character set, private fonts, and names cut to their slots.
#include "FontTestSupport.h"

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Platform/Font.h"
#include "Source/Platform/Gdi.h"

#include <gtest/gtest.h>

#include "tests/support/DescriptorLimit.h"

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define FONT_TEST_LEAK_CHECK 1
#endif

using namespace VoDov;

namespace {

class FontList : public ::testing::Test {
protected:
    void SetUp() override { SelectCharCodeFormat(CharFormatUtf8); }
    void TearDown() override { Platform::SetInstalledFontFacesForTest(nullptr, 0); }
    std::vector<std::string> Names(int mode, int maximum = 0) {
        const int count = EnumFontNames(nullptr, 0, mode);
        std::vector<char> buffer(static_cast<size_t>(count > 0 ? count : 1) * 64);
        const int listed = EnumFontNames(buffer.data(), maximum, mode);
        EXPECT_EQ(listed, maximum > 0 && maximum < count ? maximum : count);
        std::vector<std::string> names;
        for (int i = 0; i < listed; ++i) names.emplace_back(buffer.data() + i * 64);
        return names;
    }
};

TEST_F(FontList, JapaneseTrueTypeFacesInBothNames) {
    const std::vector<std::string> names = Names(1);
    const std::set<std::string> expected = {"IPAGothic",   "IPAゴシック", "IPAPGothic",  "IPA Pゴシック",
                                            "IPAMincho",   "IPA明朝",     "IPAPMincho",  "IPA P明朝",
                                            "IPAexGothic", "IPAexゴシック", "IPAexMincho", "IPAex明朝"};
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    EXPECT_EQ(names.size(), expected.size());  // each once
    // Mode 0 lists every face once, bitmap and CFF faces too.
    const std::vector<std::string> all = Names(0);
    const std::set<std::string> unique(all.begin(), all.end());
    EXPECT_EQ(unique.size(), all.size());
    for (const char* face : {"DejaVu Sans", "Noto Sans CJK JP", "Fixed", "IPAexゴシック"})
        EXPECT_EQ(unique.count(face), 1u) << face;
    EXPECT_EQ(Names(0, 3).size(), 3u);
}

TEST_F(FontList, AvailabilityByNameAndSet) {
    struct Case {
        const char* face;
        int charSetIndex;
        int available;
    } cases[] = {
        {"IPAexゴシック", -1, 1},
        {"ipaexgothic", 1, 1},
        {"ＭＳ ゴシック", -1, 0},  // aliases only make fonts; listings stay truthful
        {"@IPAexGothic", -1, 0},    // no vertical faces
        {"IPAexGothic", 2, 0},      // no Korean code page
        {"Noto Sans CJK KR", 2, 1},
        {"DejaVu Sans", 5, 1},
        {"DejaVu Sans", 1, 0},
        {"Fixed", 0, 1},
        {"", -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsFontFaceAvailable(c.face, c.charSetIndex), c.available) << c.face << " " << c.charSetIndex;
}

TEST_F(FontList, PrivateFontsComeAndGo) {
    const std::string first = fonttest::MakeRenamedDejaVu("DejaVu Sanz", false);
    const std::string second = fonttest::MakeRenamedDejaVu("DejaVu Sanq", false);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    const std::u16string a(first.begin(), first.end()), b(second.begin(), second.end());
    EXPECT_EQ(IsFontFaceAvailable("DejaVu Sanz", -1), 0);
    ASSERT_EQ(Platform::AddFontResourceExW(a.c_str(), Platform::FR_PRIVATE, nullptr), 1);
    ASSERT_EQ(Platform::AddFontResourceExW(b.c_str(), Platform::FR_PRIVATE, nullptr), 1);
    EXPECT_EQ(IsFontFaceAvailable("DejaVu Sanz", 5), 1);
    EXPECT_EQ(IsFontFaceAvailable("DejaVu Sanq", 5), 1);
    // Removing one keeps the other.
    EXPECT_NE(Platform::RemoveFontResourceExW(a.c_str(), Platform::FR_PRIVATE, nullptr), 0);
    EXPECT_EQ(IsFontFaceAvailable("DejaVu Sanz", 5), 0);
    EXPECT_EQ(IsFontFaceAvailable("DejaVu Sanq", 5), 1);
    EXPECT_EQ(Platform::RemoveFontResourceExW(a.c_str(), Platform::FR_PRIVATE, nullptr), 0);
    EXPECT_NE(Platform::RemoveFontResourceExW(b.c_str(), Platform::FR_PRIVATE, nullptr), 0);
    EXPECT_EQ(IsFontFaceAvailable("DejaVu Sanq", 5), 0);
}

// A private font holds no descriptor once it is added: a game folder with
// more fonts than the process may hold descriptors adds them all, and a font
// made of one of them has that file's face (its box is 20000 units wide).
TEST_F(FontList, PrivateFontsKeepNoDescriptorOpen) {
    const std::string file = fonttest::MakeRenamedDejaVu("DejaVu Sanx", true);
    ASSERT_FALSE(file.empty());
    constexpr int kFonts = 150;
    std::vector<std::u16string> names;
    for (int i = 0; i < kFonts; ++i) {
        const std::string name = "many" + std::to_string(i) + ".ttf";
        std::filesystem::remove(name);
        std::filesystem::create_hard_link(file, name);
        names.emplace_back(name.begin(), name.end());
    }
    TestSupport::DescriptorLimit limit(40);
    ASSERT_TRUE(limit.Lowered());
    int added = 0;
    for (const std::u16string& name : names)
        added += Platform::AddFontResourceExW(name.c_str(), Platform::FR_PRIVATE, nullptr);
    const int available = IsFontFaceAvailable("DejaVu Sanx", 5);
    Platform::HFONT font = Platform::CreateFontW(16, 0, 0, 0, 400, 0, 0, 0, Platform::DEFAULT_CHARSET, 0, 0, 0, 0,
                                                 u"DejaVu Sanx");
    Platform::HDC dc = Platform::CreateCompatibleDC(nullptr);
    Platform::SelectObject(dc, font);
    Platform::TEXTMETRICW metrics{};
    const bool measured = Platform::GetTextMetricsW(dc, &metrics);
    Platform::DeleteDC(dc);
    Platform::DeleteObject(font);
    limit.Restore();
    EXPECT_EQ(added, kFonts);
    EXPECT_EQ(available, 1);
    EXPECT_TRUE(measured);
    EXPECT_GT(metrics.tmMaxCharWidth, 1000);
    for (const std::u16string& name : names)
        Platform::RemoveFontResourceExW(name.c_str(), Platform::FR_PRIVATE, nullptr);
    EXPECT_EQ(IsFontFaceAvailable("DejaVu Sanx", 5), 0);
    for (int i = 0; i < kFonts; ++i) std::filesystem::remove("many" + std::to_string(i) + ".ttf");
    std::filesystem::remove(file);
}

TEST_F(FontList, LongNamesAreCutAtACharacter) {
    // 31 Japanese characters take 93 bytes of UTF-8; a slot holds 64.
    std::string longName;
    for (int i = 0; i < 31; ++i) longName += "あ";
    const char* faces[] = {longName.c_str(), "Short"};
    Platform::SetInstalledFontFacesForTest(faces, 2);
    char names[2 * 64];
    std::memset(names, 'x', sizeof names);
    ASSERT_EQ(EnumFontNames(names, 0, 1), 2);
    std::string cut;
    for (int i = 0; i < 21; ++i) cut += "あ";
    EXPECT_STREQ(names, cut.c_str());  // 63 bytes and the terminator
    EXPECT_STREQ(names + 64, "Short");
    EXPECT_EQ(IsFontFaceAvailable("short", -1), 1);
}

}  // namespace

// fontconfig's own patterns (its configuration, private fonts) hold their
// elements where the leak checker cannot see them; a leak check while they
// live must still find nothing (the fuzz targets check after every input).
TEST_F(FontList, ALeakCheckFindsNothingWhileFontconfigKeepsItsPatterns) {
#ifdef FONT_TEST_LEAK_CHECK
    const std::string file = fonttest::MakeRenamedDejaVu("DejaVu Sanx", false);
    ASSERT_FALSE(file.empty());
    const std::u16string wide(file.begin(), file.end());
    EXPECT_EQ(IsFontFaceAvailable("DejaVu Sans", 5), 1);
    ASSERT_EQ(Platform::AddFontResourceExW(wide.c_str(), Platform::FR_PRIVATE, nullptr), 1);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    EXPECT_NE(Platform::RemoveFontResourceExW(wide.c_str(), Platform::FR_PRIVATE, nullptr), 0);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#else
    GTEST_SKIP() << "no leak checker in this build";
#endif
}
