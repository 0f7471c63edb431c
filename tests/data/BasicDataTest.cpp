/*
 * Checks how the basic data file is read and corrected. Most tests take a default record, change a
 * few fields, have the generator write it as Game.dat and compare the globals after loading. The
 * fixture's Load does this round trip. Tests of damaged data build the bytes themselves and either
 * load them from disk or hand them straight to ParseBasicData. Message boxes are captured, so a
 * test that expects none, or an exact number, depends on what earlier loads in it left there.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "game/data/DataImage.h"
#include "tools/gamegen/GameGen.h"

using gamegen::FileForm;
using gamegen::TextEncoding;

namespace {

class BasicDataLoad : public DataTest {
protected:
    BasicData Defaults() {
        BasicData d;
        ConstructBasicDataDefaults(d);
        return d;
    }
    bool Load(const BasicData& d, TextEncoding enc = TextEncoding::Utf8, bool report = true,
              FileForm form = FileForm::Plain) {
        gamegen::WriteFileBytes(folder + "Game.dat", gamegen::BuildBasicDataFile(d, form, enc));
        // The globals go back to the defaults first, so that entries absent from the file show
        // default values and not those of an earlier load in the same test.
        ConstructBasicDataDefaults();
        return LoadBasicData(folder + "Game.dat", report);
    }
};

// With settingBytes[21] at 0 the screen is 20 by 15 tiles, whatever size the file asks for: tile
// 16 gives 320 by 240. With 1 the file's own size is kept within 100 to 1920 by 100 to 1440, so
// 3000 by 50 becomes 1920 by 100. Tile sizes 0 and -5 act as 8, giving 160 by 120, and 127 would
// give 2540 by 1905, which is cut to 1920 by 1440.
TEST_F(BasicDataLoad, ScreenSizeFollowsTheTileSizeOrIsClamped) {
    struct Case {
        int tile, byte21, width, height, wantW, wantH;
    } cases[] = {
        {16, 0, 1000, 1000, 320, 240},  {32, 0, 100, 100, 640, 480},   {16, 1, 3000, 50, 1920, 100},
        {16, 1, 99, 1441, 100, 1440},   {48, 1, 800, 600, 800, 600},   {0, 0, 640, 480, 160, 120},
        {-5, 0, 640, 480, 160, 120},    {127, 0, 640, 480, 1920, 1440},
    };
    for (const Case& c : cases) {
        BasicData d = Defaults();
        d.settingBytes[0] = static_cast<int8_t>(c.tile);
        d.settingBytes[21] = static_cast<int8_t>(c.byte21);
        d.numberSettings[16] = static_cast<int16_t>(c.width);
        d.numberSettings[17] = static_cast<int16_t>(c.height);
        ASSERT_TRUE(Load(d)) << c.tile;
        EXPECT_EQ(GameBasicData.numberSettings[16], c.wantW) << c.tile << " " << c.width;
        EXPECT_EQ(GameBasicData.numberSettings[17], c.wantH) << c.tile << " " << c.height;
        EXPECT_GE(GameBasicData.settingBytes[0], kMinTileSize);
    }
}

// Character set 0 is read as 1. Language 0 leaves the choice to the character set: 1 keeps 0,
// while 3 and 5 give 1. A language other than 0 stands as it is, even -1.
TEST_F(BasicDataLoad, CharacterSetChoosesTheMessageLanguage) {
    struct Case {
        int charset, language, wantCharset, wantLanguage;
    } cases[] = {{0, 0, 1, 0}, {0, 1, 1, 1}, {1, 0, 1, 0}, {3, 0, 3, 1}, {5, 0, 5, 1}, {1, 2, 1, 2}, {0, -1, 1, -1}};
    for (const Case& c : cases) {
        BasicData d = Defaults();
        d.settingBytes[17] = static_cast<int8_t>(c.charset);
        d.settingBytes[20] = static_cast<int8_t>(c.language);
        ASSERT_TRUE(Load(d));
        EXPECT_EQ(DataCharacterSet, c.wantCharset) << c.charset;
        EXPECT_EQ(MessageLanguage, c.wantLanguage) << c.charset;
    }
}

// The same record is written in both encodings, so the differing numberSettings[15] and utf8Flag
// come from the encoding alone. The values 0 and -7 are both raised to 1.
TEST_F(BasicDataLoad, VersionRuleAndSpeedTables) {
    BasicData d = Defaults();
    d.numberSettings[3] = 0;
    d.numberSettings[14] = -7;
    ASSERT_TRUE(Load(d, TextEncoding::CodePage932));
    EXPECT_EQ(GameBasicData.numberSettings[15], 229);
    EXPECT_EQ(GameBasicData.utf8Flag, 0);
    EXPECT_EQ(GameBasicData.numberSettings[3], 1);
    EXPECT_EQ(GameBasicData.numberSettings[14], 1);
    ASSERT_TRUE(Load(d, TextEncoding::Utf8));
    EXPECT_EQ(GameBasicData.numberSettings[15], 10000);
    EXPECT_EQ(GameBasicData.utf8Flag, 1);
}

TEST_F(BasicDataLoad, NewerEditorVersionWarnsOnlyWhenReporting) {
    BasicData d = Defaults();
    // The version is held in hundredths, so 307 shows as 3.07. It is one above the program's 306;
    // the equal value further down must not warn. The warning does not make the load fail.
    d.numberSettings[18] = 307;
    ASSERT_TRUE(Load(d));
    ASSERT_EQ(CapturedBoxes().size(), 1u);
    EXPECT_NE(CapturedBoxes()[0].text.find("ゲームデータのバージョン:3.07"), std::string::npos);
    EXPECT_NE(CapturedBoxes()[0].text.find("Game.exeのバージョン:3.06"), std::string::npos);
    EXPECT_EQ(CapturedBoxes()[0].caption, "エラー");
    // Emptied here so that the last check covers both the load without reporting and the one with
    // the equal version.
    CapturedBoxes().clear();
    ASSERT_TRUE(Load(d, TextEncoding::Utf8, false));
    d.numberSettings[18] = 306;
    ASSERT_TRUE(Load(d));
    EXPECT_TRUE(CapturedBoxes().empty());
}

// A longer list in the file makes the loaded one grow. A shorter one overwrites just its own
// entries: 20 setting bytes still leave 35, with entry 0 from the file and entry 32 at its
// default.
TEST_F(BasicDataLoad, ListsLongerOrShorterThanTheDefaults) {
    BasicData d = Defaults();
    d.settingBytes.resize(40, 9);
    d.texts.resize(15, "extra");
    d.numberSettings.resize(25, 77);
    ASSERT_TRUE(Load(d));
    EXPECT_EQ(GameBasicData.settingBytes.size(), 40u);
    EXPECT_EQ(GameBasicData.settingBytes[39], 9);
    EXPECT_EQ(GameBasicData.texts[14], "extra");
    EXPECT_EQ(GameBasicData.numberSettings[24], 77);

    BasicData shortData = Defaults();
    shortData.settingBytes.resize(20);
    shortData.settingBytes[0] = 40;
    ASSERT_TRUE(Load(shortData));
    EXPECT_EQ(GameBasicData.settingBytes.size(), 35u);
    EXPECT_EQ(GameBasicData.settingBytes[0], 40);
    EXPECT_EQ(GameBasicData.settingBytes[32], 1);
}

TEST_F(BasicDataLoad, TextsAndTheScatteredTextRoundTripInEveryFormAndEncoding) {
    for (FileForm form : {FileForm::Plain, FileForm::SeededPlain, FileForm::Scrambled, FileForm::Protected}) {
        for (TextEncoding enc : {TextEncoding::Utf8, TextEncoding::CodePage932}) {
            BasicData d = Defaults();
            // Japanese text has different bytes in the two encodings, so a missing conversion
            // would show here; plain ASCII would not reveal it.
            d.texts[0] = "勇者の冒険";
            d.texts[2] = "scattered";
            d.texts[9] = "Picture/Loading.png";
            ASSERT_TRUE(Load(d, enc, true, form));
            EXPECT_EQ(GameBasicData.texts, d.texts);
        }
    }
}

TEST_F(BasicDataLoad, WrongClosingMarkKeepsWhatWasRead) {
    BasicData d = Defaults();
    d.settingBytes[4] = 30;
    d.texts[0] = "Title";
    auto file = gamegen::BuildBasicDataFile(d, FileForm::Plain, TextEncoding::Utf8);
    ASSERT_EQ(file.back(), 0xC2);
    // Only the last byte is changed, so everything before it still parses. The load reports
    // failure but does not roll the globals back.
    file.back() = 0xC1;
    gamegen::WriteFileBytes(folder + "Game.dat", file);
    EXPECT_FALSE(LoadBasicData(folder + "Game.dat", true));
    EXPECT_EQ(GameBasicData.settingBytes[4], 30);
    EXPECT_EQ(GameBasicData.texts[0], "Title");
}

TEST_F(BasicDataLoad, MissingFileReportsOnlyWhenAsked) {
    EXPECT_FALSE(LoadBasicData(folder + "none/Game.dat", false));
    EXPECT_TRUE(CapturedBoxes().empty());
    // The silent call left no box, so the single one found below belongs to this call and must
    // name the path.
    EXPECT_FALSE(LoadBasicData(folder + "none/Game.dat", true));
    ASSERT_EQ(CapturedBoxes().size(), 1u);
    EXPECT_NE(CapturedBoxes()[0].text.find(folder + "none/Game.dat"), std::string::npos);
    EXPECT_EQ(CapturedBoxes()[0].caption, "読み込みエラー");
}

TEST_F(BasicDataLoad, TruncatedOrMisplacedFilesAreRefused) {
    BasicData d = Defaults();
    d.texts[2] = "abc";
    auto file = gamegen::BuildBasicDataFile(d, FileForm::Scrambled, TextEncoding::Utf8);
    // Cuts at each length from 0 to one byte short of the whole, so even a file lacking just its
    // last byte must be refused.
    for (size_t cut = 0; cut < file.size(); ++cut) {
        std::vector<uint8_t> part(file.begin(), file.begin() + static_cast<long>(cut));
        BasicData target = Defaults();
        EXPECT_FALSE(ParseBasicData(part, target, false)) << cut;
    }
    // Closing mark, table P and table Q positions pointing outside the file.
    auto plain = gamegen::BuildBasicDataFile(d, FileForm::Plain, TextEncoding::Utf8);
    // Walks the plain form to find where the positions are stored: the setting bytes with their
    // count start at offset 10, then come the texts. The texts vary in length, so they have to be
    // read one by one.
    DataReader r(plain.data(), plain.size(), 10);
    int32_t n;
    r.ReadInt32(n);
    r.Skip(static_cast<size_t>(n));
    r.ReadInt32(n);
    for (int32_t i = 0; i < n; ++i) {
        std::string s;
        r.ReadDataString(s);
    }
    size_t closingAt = r.Position();
    size_t countAt = closingAt + 8;
    int32_t s;
    DataReader(plain.data(), plain.size(), countAt).ReadInt32(s);
    // The count is followed by that many 16-bit numbers, then by the two table positions. A count
    // of 20 puts the first position 4 + 40 = 44 bytes after countAt.
    size_t pAt = countAt + 4 + 2 * static_cast<size_t>(s);
    for (size_t at : {closingAt, pAt, pAt + 4}) {
        // One value is negative, the other so close to the 32-bit maximum that adding 16 to it
        // would overflow. A bounds check has to refuse both.
        for (int32_t bad : {-1, 0x7FFFFFF0}) {
            auto copy = plain;
            gamegen::DataWriter w;
            w.bytes = copy;
            w.PatchInt32(at, bad);
            BasicData target = Defaults();
            EXPECT_FALSE(ParseBasicData(w.bytes, target, false)) << at << " " << bad;
        }
    }
}

}  // namespace
