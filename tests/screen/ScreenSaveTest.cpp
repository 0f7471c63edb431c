/*
 * Feeds hand-built and freshly written byte sections to ScreenState::ReadFromSave and checks the
 * fields, the read position and the overrun flag. OldSection supplies older layouts with
 * recognisable values, while Filled and Written produce current ones that are read back or patched
 * at known offsets. Reading only fills the record, and ApplyLoadedProgramSettings must follow
 * before the filter screen or the message language changes. Several tests depend on exact byte
 * offsets, so a change to the written layout has to be carried into those sums.
 */
#include "ScreenSupport.h"

#include <cstring>
#include <string>
#include <vector>

#include "game/base/CodedText.h"
#include "game/base/SaveBuffer.h"
#include "game/base/ShellState.h"
#include "game/data/Database.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SoundManager.h"
#include "OldScreenSection.h"

namespace {

using screen_section::kOldMark;
using screen_section::OldSection;
using screen_section::SectionWriter;

// Reads a copy of the bytes as the given format. The buffer is handed back on failure too, so a
// caller can look at position and overrun after a refused section.
bool ReadSection(ScreenState& s, const std::vector<uint8_t>& bytes, int version, SaveBuffer* out = nullptr) {
    SaveBuffer save;
    save.bytes = bytes;
    save.version = static_cast<int16_t>(version);
    const bool ok = s.ReadFromSave(save);
    if (out != nullptr) *out = save;
    return ok;
}

std::vector<uint8_t> Written(const ScreenState& s) {
    SaveBuffer save;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(s.WriteToSave(save));
    return save.bytes;
}

class ScreenSaveTest : public ScreenTest::Stage {};

TEST_F(ScreenSaveTest, OldFormatsReadToTheirRecords) {
    // The values sit on both sides of format changes: 96 still has the extra word that 97 lacks,
    // 124 still needs its text codes upgraded and 125 does not, and 138 adds the choice offsets,
    // language and faces to 137.
    const int versions[] = {96, 97, 104, 124, 125, 137, 138};
    for (int v : versions) {
        SCOPED_TRACE(v);
        MessageLanguage = 0;
        ScreenState s;
        SaveBuffer save;
        ASSERT_TRUE(ReadSection(s, OldSection(v), v, &save));
        EXPECT_EQ(save.position, save.bytes.size());
        EXPECT_FALSE(save.overrun);
        EXPECT_EQ(s.currentBgmEntry, 1004);
        EXPECT_EQ(s.systemValue7, 1018);
        EXPECT_EQ(s.toneCurrent[0], -4);
        EXPECT_EQ(s.toneFramesTotal, 9);
        EXPECT_EQ(s.flashColor[2], 510);
        EXPECT_EQ(s.fogOpacity, 1108);
        EXPECT_EQ(s.messageSpeed, 90);
        // This field comes right after the word that only formats up to 96 hold, so 1200 shows
        // that the word was skipped there and not expected later.
        EXPECT_EQ(s.scrollValue, 1200);
        // The live scale and size setting are read over.
        EXPECT_FLOAT_EQ(s.screenScale, 1.0f);
        EXPECT_EQ(s.textValue, v >= 98 ? 1201 : 0);
        EXPECT_EQ(s.partyNames.size(), v >= 100 ? 2u : 0u);
        // The list has five places in each tested format. From 100 on the section stores just
        // three members (7, 8, 9), and below 100 the first place stays -1.
        EXPECT_EQ(s.partyMembers.size(), 5u);
        EXPECT_EQ(s.partyMembers[0], v >= 100 ? 7 : -1);
        EXPECT_EQ(s.padAssign3, v >= 101 ? 1405 : 64);
        EXPECT_EQ(s.systemString2, v >= 103 ? "str2" : "");
        EXPECT_EQ(s.systemValue28, v >= 104 ? 1500 : 0);
        EXPECT_EQ(s.nowPlayingBgsName, v >= 108 ? "bgs.ogg" : "");
        // Old code marks are upgraded below format 125.
        EXPECT_EQ(s.fogImage, v < 109 ? "" : v >= 125 ? "fog" + kOldMark : UpgradeTextCodes("fog" + kOldMark));
        EXPECT_EQ(s.savedString3, v >= 119 ? "saved3" : "");
        EXPECT_EQ(s.moveRouteValue, v >= 124 ? 1602 : 0);
        EXPECT_EQ(s.textValue2, v >= 126 ? 1603 : 10);
        EXPECT_EQ(s.filterActive, v >= 137 ? 1 : 0);
        EXPECT_EQ(s.filterSet1.target[2], v >= 137 ? 30 : 0);
        EXPECT_EQ(s.filterSet2.blurTotal, v >= 137 ? 1723 : 0);
        EXPECT_EQ(s.choiceOffsetY, v >= 138 ? 1802 : ScreenState().choiceOffsetY);
        // Reading only fills the record; a game load then applies the
        // settings that act on the program.
        EXPECT_EQ(s.filterWorkScreen, -1);
        EXPECT_EQ(MessageLanguage.load(), 0);
        s.ApplyLoadedProgramSettings(v);
        EXPECT_EQ(s.filterWorkScreen != -1, v >= 137);  // made for the active filter
        EXPECT_EQ(MessageLanguage.load(), v >= 138 ? 1 : 0);  // untouched before 138
        EXPECT_EQ(s.requestedFaces[1], v >= 138 ? "FaceB" : "");
        if (s.filterWorkScreen != -1) s.filterWorkScreen = -1;
    }
    // Guards the fogImage check above: if the upgrade left this text alone, format 124 would pass
    // without any conversion.
    EXPECT_NE(UpgradeTextCodes("fog" + kOldMark), "fog" + kOldMark);
}

// Distinct values in every saved field.
ScreenState Filled() {
    ScreenState s;
    s.savedByte0 = 9, s.downloadState = 3, s.currentBgmEntry = 4, s.currentBgsEntry = 5;
    s.toneTarget[1] = -20, s.toneFramesLeft = 7, s.flashColor[0] = 400;
    // The empty name in the middle must keep its place, and six members go past the default five.
    s.partyNames = {"A", "", "ccc"};
    s.partyMembers = {1, 2, 3, 4, 5, 6};
    // Seven characters plus the terminator give a stored length of 8, which the crafted-length
    // test relies on.
    s.keyAssign3 = 300, s.systemString1 = "s\x01\x03\x02\x0e\x0f" "x";
    s.nowPlayingBgmName = "song", s.farViewImage = "far", s.fogImage = "fog", s.savedString2 = "two";
    s.inputFlag135 = 0, s.filterActive = 0, s.filterSet2.origin[2] = -3, s.filterSet1.blurTotal = 44;
    s.mapEffectValue = 12, s.messageLanguage = -1, s.windowTitleExtra = "title";
    s.requestedFaces = {"a", "b", "c", "d", "e"};
    return s;
}

TEST_F(ScreenSaveTest, CurrentFormatRoundTripsByteForByte) {
    const std::vector<uint8_t> bytes = Written(Filled());
    // The fixed prefix ends with the party-name count at offset 183.
    int32_t n = 0;
    std::memcpy(&n, bytes.data() + 183, 4);
    EXPECT_EQ(n, 3);
    ScreenState back;
    SaveBuffer save;
    ASSERT_TRUE(ReadSection(back, bytes, kScreenStateSaveFormat, &save));
    EXPECT_EQ(save.position, bytes.size());
    // Writing the read record again compares every saved byte, so a field that was dropped or read
    // into the wrong place shows up without being named here.
    EXPECT_EQ(Written(back), bytes);
    // The counting pass only moves the position.
    SaveBuffer counting;
    counting.counting = true;
    Filled().WriteToSave(counting);
    EXPECT_EQ(counting.position, bytes.size());
    EXPECT_TRUE(counting.bytes.empty());
    // Without party names the prefix is 187 bytes.
    ScreenState plain;
    const std::vector<uint8_t> empty = Written(plain);
    std::memcpy(&n, empty.data() + 183, 4);
    EXPECT_EQ(n, 0);
    int32_t members = 0;
    // With no names stored, the member count follows the name count directly, at 183 + 4 = 187.
    std::memcpy(&members, empty.data() + 187, 4);
    EXPECT_EQ(members, 5);
}

// The by-name slots are where the sound manager put them at start-up: the
// last ten entries of a type of ten or more, and after the authored sounds of
// a smaller type, also once a by-name sound has grown that type.
TEST_F(ScreenSaveTest, ByNameSoundsAreWrittenAsMinusThree) {
    // With 20 entries the by-name slots start at 10, so 15 is saved as -3 and 9 stays 9. With 5
    // entries they start at 5, so 4 is still an authored sound, and with 1 entry they start at 1.
    // The value -1 is written unchanged.
    struct Case {
        int32_t bgmTypeEntries, bgsTypeEntries;
        int32_t bgm, bgs, savedBgm, savedBgs;
        int32_t grownBgsEntries;  // the BGS type after a by-name sound, 0 unchanged
    } cases[] = {
        {20, 20, 15, 9, -3, 9, 0},
        {20, 20, 9, 10, 9, -3, 0},
        {20, 20, -1, 19, -1, -3, 0},
        {20, 1, 0, 0, 0, 0, 0},
        {20, 1, 0, 1, 0, -3, 2},
        {1, 5, 1, 4, -3, 4, 0},
    };
    for (const Case& c : cases) {
        SystemDatabase.types.assign(3, {});
        SystemDatabase.types[1].entries.resize(static_cast<size_t>(c.bgmTypeEntries));
        SystemDatabase.types[2].entries.resize(static_cast<size_t>(c.bgsTypeEntries));
        // Must run before the type grows. For the BGS type of one entry the start is 1; taken
        // after growing to two it would be 2, and entry 1 would no longer be saved as -3.
        SetByNameSlotStarts();
        if (c.grownBgsEntries != 0) SystemDatabase.types[2].entries.resize(static_cast<size_t>(c.grownBgsEntries));
        ScreenState s;
        s.currentBgmEntry = c.bgm, s.currentBgsEntry = c.bgs;
        const std::vector<uint8_t> bytes = Written(s);
        int32_t bgm = 0, bgs = 0;
        // Two single bytes and two 32-bit values come first, which puts the BGM entry at 2 + 8 =
        // 10 and the BGS entry at 14.
        std::memcpy(&bgm, bytes.data() + 10, 4);
        std::memcpy(&bgs, bytes.data() + 14, 4);
        EXPECT_EQ(bgm, c.savedBgm) << c.bgmTypeEntries << " entries, entry " << c.bgm;
        EXPECT_EQ(bgs, c.savedBgs) << c.bgsTypeEntries << " entries, entry " << c.bgs;
    }
}

TEST_F(ScreenSaveTest, DataEndingInsideTheFacesIsBroken) {
    std::vector<uint8_t> bytes = OldSection(138);
    // The last text takes 6 bytes with its terminator, so 3 remain where its length promises 6.
    // What was read before the break stays in the record, but the second face is left empty.
    bytes.resize(bytes.size() - 3);  // inside "FaceB"
    ScreenState s;
    SaveBuffer save;
    EXPECT_FALSE(ReadSection(s, bytes, 138, &save));
    EXPECT_TRUE(save.overrun);
    EXPECT_EQ(s.requestedFaces[0], "FaceA");
    EXPECT_EQ(s.requestedFaces[1], "");
    EXPECT_EQ(s.windowTitleExtra, "extra");
}

// Offset of the party-name count and what follows it in a 138 section.
constexpr size_t kCountAt = 183;

TEST_F(ScreenSaveTest, CraftedCountsAndLengthsAreRefusedBeforeAnythingGrows) {
    const std::vector<uint8_t> good = Written(Filled());
    auto patched = [&](size_t at, int32_t value, size_t width) {
        std::vector<uint8_t> b = good;
        // Copies the low bytes of the value, as the machine is little-endian: with width 2, -2
        // becomes FE FF and the bytes after it keep their contents.
        std::memcpy(b.data() + at, &value, width);
        return b;
    };
    const size_t firstName = kCountAt + 4;  // str32 length of "A"
    // Adds up to 183 + 4 + 6 + 5 + 8 = 206 after the names, then 4 + 24 + 20 + 24 + 2 more, which
    // gives 280. The sum follows the names and the six members set in Filled.
    const size_t systemString1 = [&] {
        size_t p = kCountAt + 4 + (4 + 2) + (4 + 1) + (4 + 4);  // names A, "", ccc
        p += 4 + 6 * 4 + 5 * 4 + 6 * 4 + 2;                    // members, five values, keys, follower
        return p;
    }();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"huge name count", patched(kCountAt, 0x7FFFFFFF, 4)},
        {"negative name count", patched(kCountAt, -1, 4)},
        {"negative text length", patched(firstName, -8, 4)},
        {"text past the end", patched(firstName, 0x10000000, 4)},
        {"negative str16", patched(systemString1, -2, 2)},
        {"str16 past the end", patched(systemString1, 0x7FFF, 2)},
        {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
    };
    // The str16 patch lands on systemString1's length.
    int16_t length = 0;
    std::memcpy(&length, good.data() + systemString1, 2);
    // Without this check a wrong offset could still make the str16 cases fail to read, but for an
    // unrelated reason.
    ASSERT_EQ(length, 8);
    for (const Case& c : cases) {
        ScreenState s;
        SaveBuffer save;
        EXPECT_FALSE(ReadSection(s, c.bytes, 138, &save)) << c.what;
        EXPECT_TRUE(save.overrun) << c.what;
        // The untouched section holds three names, so a count of 0x7FFFFFFF must not enlarge the
        // list beyond that.
        EXPECT_LE(s.partyNames.size(), 3u) << c.what;
    }
}

TEST_F(ScreenSaveTest, SixFacesAreAllKeptAndWrittenAgain) {
    std::vector<uint8_t> bytes = OldSection(138);
    // Replace the two faces by six.
    const size_t faces = bytes.size() - (4 + 4 + 6 + 4 + 6);
    bytes.resize(faces);
    SectionWriter w(138);
    w.I32(6);
    for (int i = 0; i < 6; ++i) w.Str32("F" + std::to_string(i));
    bytes.insert(bytes.end(), w.bytes.begin(), w.bytes.end());
    ScreenState s;
    SaveBuffer save;
    ASSERT_TRUE(ReadSection(s, bytes, 138, &save));
    EXPECT_EQ(save.position, bytes.size());
    const std::vector<std::string> six = {"F0", "F1", "F2", "F3", "F4", "F5"};
    EXPECT_EQ(s.requestedFaces, six);
    // A re-save writes the sixth name too.
    ScreenState again;
    ASSERT_TRUE(ReadSection(again, Written(s), kScreenStateSaveFormat));
    EXPECT_EQ(again.requestedFaces, six);
}

TEST_F(ScreenSaveTest, ZeroToneTotalFromASaveIsSafe) {
    ScreenState s = Filled();
    s.toneFramesLeft = 4;
    s.toneFramesTotal = 0;
    ScreenState back;
    ASSERT_TRUE(ReadSection(back, Written(s), 138));
    // The record has 4 frames left of a total of 0, a total that cannot serve as a divisor. The
    // countdown still has to move on to 3.
    back.UpdateTone();
    EXPECT_EQ(back.toneFramesLeft, 3);
}

TEST_F(ScreenSaveTest, LongShortTextsAreCutAtABoundary) {
    // 40,000 bytes: one byte, then three-byte characters, then a code block
    // that would straddle the limit.
    std::string text = "a";
    while (text.size() < 32760) text += "\xE3\x81\x82";  // ends at 32761
    // 32761 + 6 = 32767 is one byte too many, so the whole block is dropped and the text ends at
    // 32761.
    text += MakeTextCodeBlock(TextCodeColour, 5);         // 6 bytes: past 32766
    while (text.size() < 40000) text += "b";
    ScreenState s;
    s.systemString1 = text;
    s.savedString2 = std::string(40000, 'z');
    ScreenState back;
    SaveBuffer save;
    ASSERT_TRUE(ReadSection(back, Written(s), 138, &save));
    EXPECT_EQ(back.systemString1, text.substr(0, 32761));
    // Single-byte characters can fill the limit exactly: 32766 bytes and the terminator make
    // 32767, the largest length a signed 16-bit field can hold.
    EXPECT_EQ(back.savedString2, std::string(32766, 'z'));
    EXPECT_EQ(save.position, save.bytes.size());
}

TEST_F(ScreenSaveTest, TextsOfOtherEncodingsAreConverted) {
    ScreenState s;
    s.farViewImage = "\x82\xA0";  // one character in the data code page
    std::vector<uint8_t> bytes = Written(s);
    SaveBuffer save;
    save.bytes = bytes;
    save.version = 138;
    // The buffer is built here because ReadSection leaves this flag alone. Cleared, it tells the
    // reader that the stored texts are not UTF-8.
    save.utf8 = false;
    ScreenState back;
    ASSERT_TRUE(back.ReadFromSave(save));
    EXPECT_NE(back.farViewImage, s.farViewImage);
    // An empty result would also differ from the original bytes, so the comparison above is not
    // enough by itself.
    EXPECT_FALSE(back.farViewImage.empty());
}

}  // namespace
