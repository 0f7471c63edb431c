// Locale names of the data character sets and the default font choice over a
// fake list of installed faces.
#include "game/shell/Language.h"
#include "game/base/TextHelpers.h"
#include "game/data/BasicData.h"
#include "game/screen/ScreenState.h"
#include "game/screen/TextResources.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Platform/Font.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Entries 0 and 1 share one Japanese name, and sets without a name give an empty string, not null,
// so the result can go straight into CodePageToUtf8.
TEST(LocaleNames, EveryCharacterSetHasAnEntry) {
    const char* expected[] = {"jpn_jpn.932",  "jpn_jpn.932",  "KOR_KOR.949", "cht_hkg.950", "chs_chn.936",
                              "ENU_USA.1252", "DEU_DEU.1252", "",            "",            ""};
    for (int i = 0; i < 10; ++i) EXPECT_STREQ(LocaleNameOf(i), expected[i]) << i;
    // Past the table: the same as entries 7 to 9, the system's narrow code page.
    for (int set : {10, 127, 255, -1}) {
        EXPECT_STREQ(LocaleNameOf(set), "") << set;
        EXPECT_EQ(CodePageToUtf8("テスト", LocaleNameOf(set)), "テスト");
    }
    // The bytes 83 65 are テ in code page 932, the one named for set 1, so this checks a real
    // conversion, where the loop above expects its text back unchanged.
    EXPECT_EQ(CodePageToUtf8("\x83\x65", LocaleNameOf(1)), "テ");
}

// SelectFonts works on globals: it reads GameBasicData and the installed faces and writes
// GameTextResources, GameScreenState and TextResolution. The fixture renews only the basic data,
// the text resources and the face list, so a test that changes TextResolution has to put it back
// itself.
class FontChoice : public ::testing::Test {
protected:
    void SetUp() override {
        // Face names reach the font listing in the library's narrow format,
        // which the game sets to UTF-8 at start-up.
        VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
        ConstructBasicDataDefaults();
        // A fresh object drops the face chosen by an earlier test, which matters because some
        // character sets leave defaultFace as it was.
        GameTextResources = TextResources();
    }
    // The face list is shared by the whole process, so the fake one must not outlast its test:
    // InstalledFaces below asks about real fonts.
    void TearDown() override {
        Platform::SetInstalledFontFacesForTest(nullptr, 0);
        ConstructBasicDataDefaults();
    }
    void Installed(const std::vector<const char*>& faces) {
        Platform::SetInstalledFontFacesForTest(faces.data(), static_cast<int>(faces.size()));
    }
};

// The order of preference belongs to the game, not to the installed list: for set 2, Gulim is
// listed first, yet Batang wins.
TEST_F(FontChoice, DefaultFaceIsTheFirstInstalledCandidate) {
    struct Case {
        int8_t characterSet;
        std::vector<const char*> installed;
        const char* face;
    } cases[] = {
        {1, {"Meiryo", "MS UI Gothic"}, "Meiryo"},
        {1, {"meiryo"}, "Meiryo"},                  // letter case aside
        {1, {}, "MS UI Gothic"},                    // the last candidate untested
        {0, {"Arial"}, "MS UI Gothic"},
        {-1, {"Meiryo"}, "Meiryo"},                 // byte 255 reads -1: Japanese
        {2, {"Gulim", "Batang"}, "Batang"},
        {102, {"Gulim"}, "Gulim"},                  // 102 behaves like 2
        {2, {}, "Malgun Gothic"},
        {3, {"PMingLiu"}, "PMingLiu"},
        {4, {"SimSun", "KaiTi"}, "KaiTi"},
        {4, {"宋体"}, "宋体"},
        {5, {"Times New Roman"}, "Times New Roman"},
        {6, {}, "Arial"},
        {7, {"MS Serif"}, "MS Serif"},
    };
    for (const Case& c : cases) {
        // SetUp doesn't run between rows, so each one sets both the character set and the faces
        // before SelectFonts.
        GameBasicData.settingBytes[17] = c.characterSet;
        Installed(c.installed);
        SelectFonts();
        EXPECT_EQ(GameTextResources.defaultFace, c.face) << int(c.characterSet);
        EXPECT_EQ(GameScreenState.slotFourFace, c.face);
    }
}

// Set 5 first puts a known face in place. The ASSERT ends the test if that fails, since the loop
// would then have nothing to compare with. Not every larger number keeps the face: 102 chooses
// like 2, as the table above shows.
TEST_F(FontChoice, CharacterSetEightOrMoreKeepsThePreviousFace) {
    Installed({"Arial"});
    GameBasicData.settingBytes[17] = 5;
    SelectFonts();
    ASSERT_EQ(GameTextResources.defaultFace, "Arial");
    for (int8_t set : {8, 9, 99}) {
        GameBasicData.settingBytes[17] = set;
        SelectFonts();
        EXPECT_EQ(GameTextResources.defaultFace, "Arial") << int(set);
    }
}

TEST_F(FontChoice, SlotsTakeTheBasicDataFacesOrTheDefault) {
    Installed({});
    GameBasicData.texts[3] = "Slot Zero";
    GameBasicData.texts[5] = "Slot Two";
    // The count is taken before the call because the test checks the difference: one SelectFonts
    // adds exactly one clear.
    const int clears = GameTextResources.clearCount;
    SelectFonts();
    // texts[3] feeds slot 0 and texts[5] slot 2. Slots 1 and 3 are given no name here and fall
    // back to the default face.
    const char* expected[] = {"Slot Zero", "MS UI Gothic", "Slot Two", "MS UI Gothic"};
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(GameTextResources.slotFaces[static_cast<size_t>(slot)], expected[slot]);
        EXPECT_EQ(GameTextResources.slotCharSets[static_cast<size_t>(slot)], 7);
    }
    // 65001 is the Windows code page number of UTF-8.
    EXPECT_EQ(GameTextResources.codePage, 65001);
    EXPECT_EQ(GameTextResources.clearCount, clears + 1);
}

// The order of the rows counts, as nothing is reset between them. Kind 3 runs after kind 2, so its
// 100 shows that SelectFonts writes the resolution back instead of leaving 200, while its kinds 0
// and 1 are those the row before had set.
TEST_F(FontChoice, FontKindByteChoosesKindsAndResolution) {
    struct Case {
        int8_t kind;
        int32_t plain, edged, kindIndex, resolution;
    } cases[] = {
        {0, 34, 35, 1, 100},
        {1, 0, 1, 0, 100},
        {2, 0, 1, 0, 200},  // half-size fonts drawn at double scale
        {3, 0, 1, 0, 100},  // other values keep the kinds, resolution 100
    };
    for (const Case& c : cases) {
        GameBasicData.settingBytes[14] = c.kind;
        SelectFonts();
        EXPECT_EQ(GameTextResources.defaultKinds[0], c.plain) << int(c.kind);
        EXPECT_EQ(GameTextResources.defaultKinds[1], c.edged) << int(c.kind);
        EXPECT_EQ(GameTextResources.defaultKindIndex, c.kindIndex) << int(c.kind);
        EXPECT_EQ(TextResolution, c.resolution) << int(c.kind);
    }
    // The EXPECT checks above don't end the test, so this line is reached even when a row fails
    // and later tests still start from 100.
    TextResolution = 100;
}

TEST(InstalledFaces, FontconfigFamiliesMatchByName) {
    EXPECT_EQ(VoDov::IsFontFaceAvailable("No Such Face 4711", -1), 0);
    EXPECT_EQ(VoDov::IsFontFaceAvailable("", -1), 0);
    // The two checks above need no particular font and run on any machine; the skip leaves out
    // only those that need DejaVu Sans.
    if (!std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
        GTEST_SKIP() << "DejaVu Sans is not installed";
    EXPECT_EQ(VoDov::IsFontFaceAvailable("DejaVu Sans", -1), 1);
    EXPECT_EQ(VoDov::IsFontFaceAvailable("dejavu sans", -1), 1);
    EXPECT_EQ(VoDov::IsFontFaceAvailable("DejaVu", -1), 0);  // a family, not a prefix
}

}  // namespace
