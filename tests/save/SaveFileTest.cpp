// Save files: the generator and scrambling, whole saves and reads, damaged
// files, names, atomic replacement, slot values and the input reset.
#include <algorithm>
#include <regex>
#include <spawn.h>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Graphics2Support.h"
#include "SaveSupport.h"
#include "Source/Platform/Crt.h"
#include "Source/Platform/File.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxInputString.h"
#include "Source/Library/Main/DxSoftImage.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/base/CodedText.h"
#include "game/base/InputState.h"
#include "game/base/ShellState.h"
#include "game/base/Random.h"
#include "game/interpreter/CommandCall.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/SystemValues.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "game/map/Game_Map.h"
#include "game/screen/KeySettings.h"
#include "game/screen/TextResources.h"
#include "game/screen/SoundManager.h"
#include "game/screen/SystemState.h"
#include "../screen/OldScreenSection.h"
#include "game/shell/Input.h"
#include "tools/datadump/DataDump.h"
#include "tools/datadump/SaveDump.h"
#include "tests/support/AllocationWatch.h"
#include "tests/support/SteppedChild.h"

namespace {

// Reads the variable store's section and counts the bytes the read asked for.
bool ReadVariableSectionCounted(SaveBuffer& save, Game_Variables& into, size_t* bytes) {
    allocation_watch::Watch watch;
    const bool read = into.ReadVariableStoreFromSave(save, false);
    *bytes = watch.Bytes();
    return read;
}

TEST(SaveGenerator, KnownAnswers) {
    const struct {
        uint32_t seed;
        std::vector<int32_t> want;
    } cases[] = {{1, {41, 18467, 6334, 26500, 19169}}, {0, {38, 7719, 21238}}};
    for (const auto& c : cases) {
        Platform::srand(c.seed);
        for (int32_t v : c.want) EXPECT_EQ(Platform::rand(), v) << c.seed;
    }
}

TEST(SaveGenerator, SealingScramblesAndUnsealingRestores) {
    SaveBuffer save;
    save.bytes.assign(kSaveHeaderSize, 0);
    for (int i = 0; i < 300; ++i) save.bytes.push_back(static_cast<uint8_t>(i * 7));
    const std::vector<uint8_t> body(save.bytes.begin() + kSaveHeaderSize, save.bytes.end());
    SealSaveImage(save, 12345);
    const std::vector<uint8_t> sealed(save.bytes.begin() + kSaveHeaderSize, save.bytes.end());
    EXPECT_NE(sealed, body);
    EXPECT_EQ(save.bytes[6], 'U');
    SaveBuffer again = save;
    const SaveKeys keys = UnsealSaveImage(again);
    ASSERT_TRUE(keys.Scrambled());
    EXPECT_EQ(std::vector<uint8_t>(again.bytes.begin() + kSaveHeaderSize, again.bytes.end()), body);
    EXPECT_TRUE(SaveChecksumMatches(again, keys, again.bytes.size() - 1));
    EXPECT_EQ(again.position, kSaveHeaderSize);
    EXPECT_TRUE(again.utf8);

    // Zero keys keep the body in the clear and skip the checksum.
    SaveBuffer clear = save;
    clear.bytes[0] = clear.bytes[3] = clear.bytes[9] = 0;
    std::copy(body.begin(), body.end(), clear.bytes.begin() + kSaveHeaderSize);
    clear.bytes[2] ^= 0x55;
    const SaveKeys none = UnsealSaveImage(clear);
    EXPECT_FALSE(none.Scrambled());
    EXPECT_EQ(std::vector<uint8_t>(clear.bytes.begin() + kSaveHeaderSize, clear.bytes.end()), body);
    EXPECT_TRUE(SaveChecksumMatches(clear, none, clear.bytes.size() - 1));
}

TEST(SaveText, LongTextsAreCutAtAWholeCharacterOrBlock) {
    const std::string block = MakeTextCodeBlock(TextCodeColour, 5);
    const struct {
        std::string text;
        size_t want;
    } cases[] = {
        {std::string(40000, 'a'), 32000},
        {std::string(31999, 'a') + "\xE3\x81\x82", 31999},
        {std::string(32000 - block.size() + 1, 'a') + block, 32000 - block.size() + 1},
        {std::string(100, 'a'), 100},
    };
    for (const auto& c : cases) {
        SaveBuffer save;
        save.WriteLongString(c.text);
        EXPECT_EQ(save.bytes.size(), 4 + c.want + 1);
        save.position = 0;
        std::string back;
        ASSERT_TRUE(save.ReadLongString(back, false));
        EXPECT_TRUE(back == c.text.substr(0, c.want)) << c.want;
    }
}

TEST(SaveText, RunsOfFieldsWriteWhatSingleFieldsWrite) {
    // A run of int32 fields and a text written in one step against the same
    // fields one at a time: counting, in place, into a block too short (it
    // grows), from past its end, and an empty run (the last width stays).
    std::vector<int32_t> values(37);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>(0x9E3779B9u * (i + 1));
    const struct {
        bool counting;
        size_t blockSize, position, count;
    } cases[] = {{true, 0, 20, 37}, {false, 200, 20, 37}, {false, 200, 20, 1}, {false, 60, 20, 37},
                 {false, 10, 20, 5}, {false, 200, 21, 0}, {false, 168, 20, 37}, {false, 167, 20, 37}};
    for (const auto& c : cases) {
        SaveBuffer run, single;
        for (SaveBuffer* b : {&run, &single}) {
            b->bytes.assign(c.blockSize, 0xEE);
            b->position = c.position;
            b->counting = c.counting;
            b->lastFieldWidth = 7;
        }
        run.WriteInt32s(values.data(), c.count);
        for (size_t i = 0; i < c.count; ++i) single.WriteInt32(values[i]);
        EXPECT_EQ(run.bytes, single.bytes) << c.blockSize << " " << c.count;
        EXPECT_EQ(run.position, single.position) << c.blockSize << " " << c.count;
        EXPECT_EQ(run.lastFieldWidth, single.lastFieldWidth) << c.blockSize << " " << c.count;
        // Bytes and int16 fields, against the plain byte writer.
        const uint8_t little[3] = {0xFE, 0xFF, 0xAB};
        for (int k = 0; k < 3; ++k) {
            run.WriteInt16(-2);
            run.WriteByte(0xAB);
            single.WriteBytes(little, 2);
            single.WriteBytes(little + 2, 1);
            EXPECT_EQ(run.bytes, single.bytes) << c.blockSize << " " << c.count << " " << k;
            EXPECT_EQ(run.position, single.position) << c.blockSize << " " << c.count;
            run.WriteInt16(-2);
            single.WriteBytes(little, 2);
            EXPECT_EQ(run.lastFieldWidth, single.lastFieldWidth) << c.blockSize << " " << c.count;
        }
    }
    const std::string block = MakeTextCodeBlock(TextCodeColour, 5);
    for (const std::string& text : {std::string(), std::string("abc"), std::string(40000, 'a'),
                                    std::string(32000 - block.size() + 1, 'a') + block}) {
        SaveBuffer written, reference;
        written.WriteLongString(text);
        written.WriteShortString(text);
        const std::string cut = CutSaveText(text);
        reference.WriteInt32(static_cast<int32_t>(cut.size() + 1));
        reference.WriteBytes(cut.c_str(), cut.size() + 1);
        reference.WriteInt16(static_cast<int16_t>(cut.size() + 1));
        reference.WriteBytes(cut.c_str(), cut.size() + 1);
        EXPECT_EQ(written.bytes, reference.bytes) << text.size();
        EXPECT_EQ(written.lastFieldWidth, reference.lastFieldWidth) << text.size();
    }
}

// The variable store at the older string forms and text marks.
TEST(SaveVariableStore, OlderVersionsAndCounts) {
    CommonEventTable.assign(3, CommonEvent());
    Game_Variables store;
    store.stringVariables = {"one", std::string("\x01") + "A"};
    store.variableSets[0] = {1, 2, 3};
    store.commonSelfNumbers.resize(1);
    store.commonSelfStrings.resize(1);
    for (int16_t version : {int16_t(110), int16_t(124), int16_t(125)}) {
        SaveBuffer save;
        save.version = version;
        // A version below 111 keeps short strings.
        save.WriteInt32(77);
        save.WriteInt32(0);
        save.WriteInt32(1);
        save.WriteInt32(2);
        save.WriteInt32(5);
        save.WriteInt32(6);
        save.WriteInt32(1);
        // An old two-byte code mark, upgraded below version 125.
        if (version < 111) save.WriteShortString("a\x01\x14" "b"); else save.WriteLongString("a\x01\x14" "b");
        save.WriteInt32(1);
        save.WriteByte(1);
        save.WriteInt32(9);
        save.WriteInt32(1);
        save.WriteByte(1);
        if (version < 111) save.WriteShortString("self"); else save.WriteLongString("self");
        save.position = 0;
        Game_Variables back;
        back.variableSets[0] = {0, 0, 0, 0};
        uint32_t seed = 0;
        ASSERT_TRUE(back.ReadVariableStoreFromSave(save, false, &seed)) << version;
        EXPECT_EQ(seed, 77u);
        EXPECT_EQ(back.variableSets[0], (std::vector<int32_t>{5, 6, 0, 0}));
        EXPECT_EQ(back.stringVariables,
                  (std::vector<std::string>{version < 125 ? "a\x01\x02\x14" "b" : "a\x01\x14" "b"}))
            << version;
        ASSERT_EQ(back.commonSelfNumbers.size(), 3u);
        EXPECT_EQ(back.commonSelfNumbers[0], (std::vector<int32_t>{9}));
        EXPECT_EQ(back.commonSelfNumbers[2].size(), 100u);
        EXPECT_EQ(back.commonSelfStrings[2].size(), 5u);
        EXPECT_EQ(save.position, save.bytes.size());
    }
    // Counts: 10000 sets are refused, a huge string count overruns.
    const struct {
        int32_t sets, strings;
        bool ok, overrun;
    } counts[] = {{9999, 0, false, true}, {10000, 0, false, false}, {1, 0x7FFFFFFF, false, true}, {0, 0, true, false}};
    for (const auto& c : counts) {
        SaveBuffer save;
        save.version = 138;
        for (int32_t v : {0, 0, c.sets}) save.WriteInt32(v);
        if (c.sets == 1) save.WriteInt32(0);
        save.WriteInt32(c.strings);
        save.WriteInt32(0);
        save.WriteInt32(0);
        save.position = 0;
        Game_Variables back;
        EXPECT_EQ(back.ReadVariableStoreFromSave(save, false), c.ok) << c.sets << " " << c.strings;
        EXPECT_EQ(save.overrun, c.overrun) << c.sets << " " << c.strings;
    }
    CommonEventTable.clear();
}

// Map self variables: more maps, or more events on one map, than a game can
// have are refused like too many sets, before a list is made for each; at
// the caps the section reads.
TEST(VariableSection, MapAndEventCountsHaveCaps) {
    const struct {
        int32_t maps, events;
        bool ok;
    } cases[] = {{10001, 0, false}, {1, 10001, false}, {1, 20000000, false}, {10000, 0, true}, {1, 10000, true}};
    for (const auto& c : cases) {
        SaveBuffer save;
        save.version = 138;
        save.WriteInt32(0);
        save.WriteInt32(c.maps);
        // Every map's events, each without values; bytes enough for all of
        // them, as a file of that size would hold.
        const int32_t shown = std::min(c.maps, 4);
        for (int32_t m = 0; m < shown; ++m) {
            save.WriteInt32(c.events);
            save.bytes.resize(save.bytes.size() + static_cast<size_t>(c.events), 0);
            save.position = save.bytes.size();
        }
        for (int32_t m = shown; m < c.maps; ++m) save.WriteInt32(0);
        for (int i = 0; i < 4; ++i) save.WriteInt32(0);
        save.position = 0;
        Game_Variables back;
        size_t bytes;
        const bool read = ReadVariableSectionCounted(save, back, &bytes);
        EXPECT_EQ(read, c.ok) << c.maps << " x " << c.events;
        EXPECT_FALSE(save.overrun) << c.maps << " x " << c.events;
        if (allocation_watch::Available()) {
            EXPECT_LT(bytes, size_t{2} << 20) << c.maps << " x " << c.events;
        }
        if (c.ok) {
            EXPECT_EQ(back.mapSelfVariables.size(), static_cast<size_t>(c.maps));
            EXPECT_EQ(back.mapSelfVariables[0].size(), static_cast<size_t>(c.events));
            EXPECT_EQ(save.position, save.bytes.size());
        }
    }
}

// Many maps of many events, most without values: the read keeps them at a
// cost near the file's bytes rather than a list per event, every value reads
// back through the variable IDs, and the section writes back byte for byte.
TEST(VariableSection, ManyEventsCostAboutTheirBytes) {
    constexpr int32_t Maps = 200, Events = 10000;
    SaveBuffer save;
    save.version = 138;
    save.WriteInt32(0);
    save.WriteInt32(Maps);
    const auto slots = [](int32_t m, int32_t e) { return e % 7 == 0 ? (e + m) % 11 : 0; };
    const auto value = [](int32_t m, int32_t e, int32_t s) { return m * 1000003 + e * 17 + s - 50000; };
    for (int32_t m = 0; m < Maps; ++m) {
        save.WriteInt32(Events);
        for (int32_t e = 0; e < Events; ++e) {
            save.WriteByte(static_cast<uint8_t>(slots(m, e)));
            for (int32_t s = 0; s < slots(m, e); ++s) save.WriteInt32(value(m, e, s));
        }
    }
    for (int i = 0; i < 4; ++i) save.WriteInt32(0);
    const std::vector<uint8_t> file = save.bytes;
    save.position = 0;
    Game_Variables back;
    size_t bytes;
    const bool read = ReadVariableSectionCounted(save, back, &bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(save.position, save.bytes.size());
    if (allocation_watch::Available()) {
        EXPECT_LT(bytes, file.size() * 2) << "file bytes " << file.size();
    }
    for (int32_t m : {0, 1, 77, Maps - 1})
        for (int32_t e : {0, 1, 7, 14, 4998, 7000, Events - 1})
            for (int32_t s = 0; s < 10; ++s) {
                back.mapContext = m;
                EXPECT_EQ(back.GetVariable(1000000 + e * 10 + s), s < slots(m, e) ? value(m, e, s) : 0)
                    << m << " " << e << " " << s;
            }
    SaveBuffer again;
    again.version = 138;
    ASSERT_TRUE(back.WriteVariableStoreToSave(again, 0));
    // The seed and the map section; the areas after it are sized by the game.
    const size_t mapSection = file.size() - 16;
    ASSERT_GE(again.bytes.size(), mapSection);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + static_cast<ptrdiff_t>(mapSection), again.bytes.begin()));

    // A write grows an event's slots in place: the events after it keep theirs.
    back.mapContext = 77;
    back.SetVariable(1000000 + 1 * 10 + 9, 123);
    for (int32_t e : {0, 1, 7, 14, 35, 4998, 7000, Events - 1})
        for (int32_t s = 0; s < 10; ++s) {
            back.mapContext = 77;
            const int32_t expected = e == 1 && s == 9 ? 123 : s < slots(77, e) ? value(77, e, s) : 0;
            EXPECT_EQ(back.GetVariable(1000000 + e * 10 + s), expected) << e << " " << s;
        }
}

// Texts of a save whose mark is not UTF-8 are in the data code page; their
// code blocks pass unchanged.
TEST(SaveText, CodePageTextsKeepTheirCodeBlocks) {
    DataCharacterSet = 1;
    const std::string block = MakeTextCodeBlock(TextCodeColour, 5);
    SaveBuffer save;
    save.WriteLongString("\x82\xa0" + block + "\x82\xa2");
    save.position = 0;
    save.utf8 = false;
    save.version = 138;
    std::string text;
    ASSERT_TRUE(save.ReadLongString(text, true));
    EXPECT_EQ(text, "\xE3\x81\x82" + block + "\xE3\x81\x84");
}

class SaveFiles : public SaveTest {};

// A save file's clear body, for a test to damage, and that body sealed again.
std::vector<uint8_t> Unsealed(const std::vector<uint8_t>& file) {
    SaveBuffer s;
    s.bytes = file;
    UnsealSaveImage(s);
    return s.bytes;
}
std::vector<uint8_t> Reseal(std::vector<uint8_t> body) {
    SaveBuffer s;
    s.bytes = std::move(body);
    SealSaveImage(s, 99);
    return s.bytes;
}

TEST_F(SaveFiles, ASaveReadsBackIntoItsSnapshotAndIsByteIdenticalAtAFixedTime) {
    GameVariables->variableSets[0].assign(10, 0);
    GameVariables->variableSets[0][3] = 1234;
    GameVariables->stringVariables = {"hello", "\xE3\x81\x82"};
    PictureRecord picture;
    picture.number = 5;
    picture.sourceName = "Picture/a.png";
    GamePictures.records.push_back(picture);
    Random(2, 4242);
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(1, true, "Save/SaveData"));
    const std::vector<uint8_t> first = ReadWholeFile(Path("Save/SaveData01.sav"));
    ASSERT_GE(first.size(), 21u);
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(1, true, "Save/SaveData"));
    EXPECT_EQ(ReadWholeFile(Path("Save/SaveData01.sav")), first);
    EXPECT_TRUE(ShownErrors().empty());

    ResetSaveManager();
    Random(2, 1);
    ASSERT_TRUE(GameSaveManager.ReadSaveFile(1, false, false, "Save/SaveData"));
    GameStateSnapshot& s = GameSaveManager.snapshots[Path("").empty() ? "" : "Save/SaveData01.sav"];
    EXPECT_EQ(s.variables.variableSets[0][3], 1234);
    EXPECT_EQ(s.variables.stringVariables, GameVariables->stringVariables);
    ASSERT_EQ(s.pictures.size(), 1u);
    EXPECT_EQ(s.pictures[0].sourceName, "Picture/a.png");
    EXPECT_EQ(s.seed, 4242u);
    EXPECT_EQ(s.SaveReadResult(), 1);
    EXPECT_EQ(s.variables.screenState, &s.screen);
    EXPECT_EQ(s.variableDatabase.types.size(), VariableDatabase.types.size());
    EXPECT_EQ(Random(1, 0), 1u);  // a plain read leaves the running seed alone

    // A valid snapshot answers without the file.
    std::filesystem::remove(Path("Save/SaveData01.sav"));
    EXPECT_TRUE(GameSaveManager.ReadSaveFile(1, false, false, "Save/SaveData"));
}

TEST_F(SaveFiles, ALoadRestoresTheGameAndClearsTheManager) {
    GameVariables->variableSets[0].assign(10, 0);
    GameVariables->variableSets[0][1] = 99;
    PictureRecord picture;
    picture.number = 7;
    picture.sourceName = "Picture/b.png";
    GamePictures.records.push_back(picture);
    Random(2, 555);
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(2, true, "Save/SaveData"));
    ResetLive();
    Random(2, 1);
    GameSystemState.reloadRequest = 0;
    ASSERT_TRUE(GameSaveManager.ReadSaveFile(2, true, false, "Save/SaveData")) << ShownErrors().size();
    EXPECT_EQ(GameVariables->variableSets[0][1], 99);
    ASSERT_EQ(GamePictures.size(), 1u);
    EXPECT_EQ(GamePictures[0].sourceName, "Picture/b.png");
    EXPECT_EQ(Random(1, 0), 555u);
    EXPECT_EQ(GameVariables->screenState, &GameScreenState);
    EXPECT_EQ(GameSystemState.reloadRequest, 1);
    EXPECT_TRUE(GameSaveManager.snapshots.empty());
    // The picture's file is not in the game: its load says so; the picture stays.
    ASSERT_EQ(ShownErrors().size(), 1u);
    EXPECT_NE(ShownErrors()[0].find("Picture/b.png が見つかりません"), std::string::npos) << ShownErrors()[0];
    EXPECT_TRUE(GamePictures[0].blank);
}

// One bad file each: the result, the file's new name and that the running
// game is untouched.
TEST_F(SaveFiles, DamagedFilesAreRefusedAndSetAside) {
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(3, true, "Save/SaveData"));
    std::vector<uint8_t> good = ReadWholeFile(Path("Save/SaveData03.sav"));
    // Without the screen note after its end marker: a whole save as a program
    // that writes none makes it, ending at the marker.
    ASSERT_GT(good.size(), kSaveScreenNoteSize);
    good.resize(good.size() - kSaveScreenNoteSize);
    // The clear body of the good save, to damage before sealing again.
    const std::vector<uint8_t> clear = Unsealed(good);
    std::vector<uint8_t> badStart = clear;
    badStart[20] = 24;
    std::vector<uint8_t> badEnd = clear;
    badEnd.back() = 0;
    std::vector<uint8_t> plus199 = good, plus200 = good;
    plus199.resize(good.size() + 199, 0);
    plus200.resize(good.size() + 200, 0);
    std::vector<uint8_t> badSum = good;
    badSum[2] ^= 1;
    std::vector<uint8_t> newer = clear;
    const size_t titleLength = static_cast<size_t>(newer[21] | newer[22] << 8);
    newer[23 + titleLength] = 139;
    std::vector<uint8_t> otherTitle = clear;
    if (titleLength > 1) otherTitle[23] ^= 0x20;
    std::vector<uint8_t> zeroKeys = clear;
    zeroKeys[0] = zeroKeys[3] = zeroKeys[9] = 0;
    zeroKeys[2] = 0x77;

    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool result;
        const char* suffix;  // the name the file ends with, "" kept
        // The lines shown, the first and the last ("" not checked): the save
        // path is the game folder and the file name, and the report cuts the
        // folder anywhere in the first line but only at the start of the
        // others.
        std::string firstLine, lastLine;
    } cases[] = {
        {"start marker", Reseal(badStart), false, ".broken", "", ""},
        {"end marker", Reseal(badEnd), false, ".broken", "", ""},
        {"199 more bytes", plus199, true, "", "", ""},
        {"200 more bytes", plus200, false, ".broken", "", "\nSave/SaveData04.sav\n"},
        {"checksum", badSum, false, ".broken",
         "Save/SaveData04.sav が改竄されたか、破損している可能性があります。\nファイル名を変更しました。\n", "\n\n"},
        {"version 139", Reseal(newer), false, ".anotherGame",
         "【セーブエラー】\n新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n",
         "\nファイル 「" + folder + "Save/SaveData04.sav.anotherGame」 を削除して下さい"},
        {"another title", Reseal(otherTitle), false, ".anotherGame", "【セーブエラー】\n異なるゲーム「",
         "\nファイル 「" + folder + "Save/SaveData04.sav.anotherGame」 を削除して下さい"},
        {"zero keys", zeroKeys, true, "", "", ""},
        {"20 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 20), false, "", "", ""},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(Path("Save"));
        WriteWholeFile(Path("Save/SaveData04.sav"), c.bytes);
        ResetSaveManager();
        ShownErrors().clear();
        GameVariables->variableSets[0].assign(3, 8);
        const bool got = GameSaveManager.ReadSaveFile(4, true, false, "Save/SaveData");
        EXPECT_EQ(got, c.result) << c.what;
        const std::string moved = std::string("Save/SaveData04.sav") + c.suffix;
        EXPECT_TRUE(std::filesystem::exists(Path(moved))) << c.what;
        if (!c.result) {
            EXPECT_EQ(GameVariables->variableSets[0], std::vector<int32_t>(3, 8)) << c.what;
            EXPECT_EQ(ReadWholeFile(Path(moved)), c.bytes) << c.what;
            EXPECT_EQ(ShownErrors().empty(), std::string(c.suffix).empty()) << c.what;
            if (!ShownErrors().empty()) {
                const std::string& shown = ShownErrors().back();
                EXPECT_TRUE(shown.starts_with(c.firstLine)) << c.what << ": " << shown;
                EXPECT_TRUE(shown.ends_with(c.lastLine)) << c.what << ": " << shown;
            }
            EXPECT_FALSE(GameSaveManager.Valid("Save/SaveData04.sav")) << c.what;
        }
        ResetLive();
    }
}

// A file cut anywhere up to its end marker is no save; cut inside the
// screen note that follows the marker, it is a whole save that says nothing
// of its screen.
TEST_F(SaveFiles, EveryTruncationFailsWithoutTouchingTheGame) {
    GameVariables->stringVariables = {"abc"};
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(5, true, "Save/SaveData"));
    const std::vector<uint8_t> good = ReadWholeFile(Path("Save/SaveData05.sav"));
    ASSERT_GT(good.size(), kSaveScreenNoteSize);
    const size_t bodyEnd = good.size() - kSaveScreenNoteSize;
    ResetLive();
    for (size_t n = 0; n < good.size(); ++n) {
        std::filesystem::remove_all(Path("Save"));
        WriteWholeFile(Path("Save/SaveData05.sav"), std::vector<uint8_t>(good.begin(), good.begin() + n));
        ResetSaveManager();
        const bool whole = n >= bodyEnd, intoGame = n % 64 == 0 || n == bodyEnd;
        EXPECT_EQ(GameSaveManager.ReadSaveFile(5, intoGame, false, "Save/SaveData"), whole) << n;
        if (!whole) {
            EXPECT_TRUE(GameVariables->stringVariables.empty()) << n;
            EXPECT_FALSE(GameSaveManager.Valid("Save/SaveData05.sav")) << n;
        } else if (intoGame) {
            EXPECT_EQ(GameVariables->stringVariables.size(), 1u) << n;
        }
        ResetLive();
    }
}

TEST_F(SaveFiles, RefusedNamesAreNeitherReadNorWritten) {
    std::filesystem::create_directories(Path("Data/BasicData"));
    WriteWholeFile(Path("notasave.txt"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22});
    const std::string outside = folder.substr(0, folder.size() - 1) + ".outside";
    std::filesystem::remove_all(outside);
    std::filesystem::create_directories(outside);
    std::filesystem::create_symlink(outside, Path("link"));
    const struct {
        std::string name;
    } cases[] = {{"Data/BasicData/Game.dat"}, {"game.ini"}, {"Game"}, {"../x"}, {outside + "/x"},
                 {"link/x"},                  {"notasave.txt"}, {std::string(300, 'a')}};
    TestPlayFlag = true;  // the climbing names' message shows in test play only
    for (const auto& c : cases) {
        const std::string path = c.name[0] == '/' ? c.name : Path(c.name);
        const std::vector<uint8_t> before = ReadWholeFile(path);
        ShownErrors().clear();
        EXPECT_FALSE(GameSaveManager.WriteSaveFile(0, true, c.name)) << c.name;
        EXPECT_EQ(ReadWholeFile(path), before) << c.name;
        EXPECT_FALSE(ShownErrors().empty()) << c.name;
        if (c.name == "notasave.txt") continue;  // a name it may read, as a broken save
        EXPECT_FALSE(GameSaveManager.ReadSaveFile(0, false, false, c.name)) << c.name;
        EXPECT_EQ(ReadWholeFile(path), before) << c.name;
    }
    TestPlayFlag = false;
    EXPECT_FALSE(std::filesystem::exists(outside + "/x"));
}

// A numbered slot holding a file that is no save (empty, cut short, garbage)
// takes the save all the same: the file is kept aside as ".broken", both by a
// save of the game and by a save-data value write. A name the game chose
// itself (slot 0) still never overwrites such a file.
TEST_F(SaveFiles, ANumberedSlotThatHoldsNoSaveIsSetAsideAndSaved) {
    std::vector<uint8_t> garbage(40);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"0 bytes", {}},
        {"10 bytes", std::vector<uint8_t>(10, 0x41)},
        {"40 garbage bytes", garbage},
    };
    const std::string slotFile = "Save/SaveData01.sav", aside = "Save/SaveData01.sav.broken";
    for (const auto& c : cases) {
        // A save of the game, with and without a read of the slot first.
        for (bool readFirst : {false, true}) {
            std::filesystem::remove_all(Path("Save"));
            WriteWholeFile(Path(slotFile), c.bytes);
            ResetSaveManager();
            if (readFirst) GameSaveManager.ReadSaveFile(1, false, false, "Save/SaveData");
            GameVariables->variableSets[0].assign(3, 6);
            ShownErrors().clear();
            EXPECT_TRUE(GameSaveManager.WriteSaveFile(1, true, "Save/SaveData")) << c.what << " " << readFirst;
            EXPECT_TRUE(ShownErrors().empty()) << c.what << " " << readFirst;
            EXPECT_EQ(ReadWholeFile(Path(aside)), c.bytes) << c.what << " " << readFirst;
            ResetSaveManager();
            GameVariables->variableSets[0].assign(3, 0);
            EXPECT_TRUE(GameSaveManager.ReadSaveFile(1, true, false, "Save/SaveData")) << c.what << " " << readFirst;
            ASSERT_GE(GameVariables->variableSets[0].size(), 3u);
            EXPECT_EQ(std::vector<int32_t>(GameVariables->variableSets[0].begin(), GameVariables->variableSets[0].begin() + 3),
                      std::vector<int32_t>(3, 6))
                << c.what << " " << readFirst;
            ResetLive();
        }
        // A save-data value write (event command 222) into the slot.
        std::filesystem::remove_all(Path("Save"));
        WriteWholeFile(Path(slotFile), c.bytes);
        ResetSaveManager();
        ShownErrors().clear();
        GameSaveManager.WriteSaveSlotValue(1, 2000001, 321, "Save/SaveData");
        // Only the read before the write may speak, of a broken save.
        for (const std::string& shown : ShownErrors())
            EXPECT_EQ(shown.find("保存できませんでした"), std::string::npos) << c.what;
        EXPECT_EQ(ReadWholeFile(Path(aside)), c.bytes) << c.what;
        ResetSaveManager();
        EXPECT_EQ(GameSaveManager.ReadSaveSlotValue(1, 2000001, "Save/SaveData"), 321) << c.what;

        // Slot 0: the game's own name; the file stays as it is.
        std::filesystem::remove_all(Path("Save"));
        WriteWholeFile(Path(slotFile), c.bytes);
        ResetSaveManager();
        ShownErrors().clear();
        EXPECT_FALSE(GameSaveManager.WriteSaveFile(0, true, slotFile)) << c.what;
        EXPECT_FALSE(ShownErrors().empty()) << c.what;
        EXPECT_EQ(ReadWholeFile(Path(slotFile)), c.bytes) << c.what;
        EXPECT_FALSE(std::filesystem::exists(Path(aside))) << c.what;
    }
}

// The data folder, and the archive that stands for it under the extension of
// the settings, are never save names; the same name under any other
// extension is an ordinary file.
TEST(SaveNames, OnlyTheSetArchiveExtensionGuardsTheDataFolder) {
    const std::string dataFolder = DataFolder, gameFolder = GameFolder, extension = ArchiveExtension;
    DataFolder = "Data/";
    GameFolder.clear();
    ArchiveExtension = ".pqr";
    const struct {
        const char* name;
        bool allowed;
    } cases[] = {{"Data", false},     {"data/Save01.sav", false}, {"DATA.PQR", false}, {"Data.pqr/x", false},
                 {"Data.pq", true},   {"Data.pqrs", true},        {"Datapqr", true},   {"Save01.sav", true}};
    for (const auto& c : cases) EXPECT_EQ(IsAllowedSaveName(c.name), c.allowed) << c.name;
    // Every other extension of up to four letters is just a file name.
    std::string name = "Data.";
    int refused = 0;
    const auto tryAll = [&](auto& self, size_t letters) -> void {
        if (letters == 0) {
            refused += IsAllowedSaveName(name) ? 0 : 1;
            return;
        }
        for (char c = 'a'; c <= 'z'; ++c) {
            name.push_back(c);
            self(self, letters - 1);
            name.pop_back();
        }
    };
    for (size_t letters = 1; letters <= 4; ++letters) tryAll(tryAll, letters);
    EXPECT_EQ(refused, 1);
    DataFolder = dataFolder;
    GameFolder = gameFolder;
    ArchiveExtension = extension;
}

TEST_F(SaveFiles, SetAsideNeverReplacesAndEnds) {
    WriteWholeFile(Path("Save/a.sav"), {1});
    WriteWholeFile(Path("Save/a.sav.broken"), {2});
    WriteWholeFile(Path("Save/a.sav.brokenx"), {3});
    EXPECT_EQ(SetSaveAside("Save/a.sav", ".broken"), "Save/a.sav.brokenxx");
    EXPECT_EQ(ReadWholeFile(Path("Save/a.sav.broken")), std::vector<uint8_t>{2});
    EXPECT_EQ(ReadWholeFile(Path("Save/a.sav.brokenx")), std::vector<uint8_t>{3});
    EXPECT_EQ(ReadWholeFile(Path("Save/a.sav.brokenxx")), std::vector<uint8_t>{1});

    if (geteuid() != 0) {
        WriteWholeFile(Path("Locked/b.sav"), {1});
        chmod(Path("Locked").c_str(), 0555);
        EXPECT_EQ(SetSaveAside("Locked/b.sav", ".broken"), "");
        chmod(Path("Locked").c_str(), 0755);
    }
}

TEST_F(SaveFiles, AFullDiskKeepsTheOldSave) {
    GameVariables->variableSets[0].assign(2, 1);
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(6, true, "Save/SaveData"));
    const std::vector<uint8_t> old = ReadWholeFile(Path("Save/SaveData06.sav"));
    GameVariables->variableSets[0].assign(2, 2);
    FreeBytes() = old.size() - 1;
    EXPECT_FALSE(GameSaveManager.WriteSaveFile(6, true, "Save/SaveData"));
    EXPECT_EQ(ReadWholeFile(Path("Save/SaveData06.sav")), old);
    ASSERT_EQ(ShownErrors().size(), 1u);
    EXPECT_NE(ShownErrors()[0].find("ハードディスク容量"), std::string::npos);
    // The snapshot holds the unsaved state now, so it no longer answers for
    // the file: a value read through the slot comes from the file.
    EXPECT_FALSE(GameSaveManager.Valid("Save/SaveData06.sav"));
    EXPECT_EQ(GameSaveManager.ReadSaveSlotValue(6, 2000000, "Save/SaveData"), 1);
    FreeBytes() = old.size();
    EXPECT_TRUE(GameSaveManager.WriteSaveFile(6, true, "Save/SaveData"));
}

// The body sections a snapshot writes: what of it a save keeps.
std::vector<uint8_t> SectionBytes(const GameStateSnapshot& snapshot) {
    SaveBuffer save;
    save.version = kSaveFormatVersion;
    snapshot.WriteSections(save);
    return save.bytes;
}

// A save is measured, then written into a block of that size and sealed; a
// disk without room refuses it once measured. The file holds what a counting
// pass and a writing pass over the snapshot make, and a refused save leaves
// its folders, its snapshot and every later save as a written one would.
TEST_F(SaveFiles, ASaveIsTheImageItsCountingPassMeasuredAndARefusalLeavesNothingElse) {
    GameVariables->variableSets[0].assign(40, 6);
    GameVariables->stringVariables = {"one", std::string(300, 'x'), "\xE3\x81\x82"};
    PictureRecord picture;
    picture.number = 3;
    picture.sourceName = "Picture/c.png";
    GamePictures.records.push_back(picture);
    Random(2, 777);
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(1, true, "Save/Deep/SaveData"));
    const std::vector<uint8_t> written = ReadWholeFile(Path("Save/Deep/SaveData01.sav"));

    SaveBuffer expected;
    auto pass = [&](bool counting) {
        expected.position = kSaveHeaderSize;
        expected.counting = counting;
        expected.version = kSaveFormatVersion;
        expected.WriteByte(kSaveMarker);
        expected.WriteShortString(GameBasicData.texts[0]);
        expected.WriteInt16(kSaveFormatVersion);
        ASSERT_TRUE(GameSaveManager.snapshots["Save/Deep/SaveData01.sav"].WriteSections(expected));
        expected.WriteByte(kSaveMarker);
        // After the marker, outside the checksum: the screen the view was made for.
        WriteSaveScreenNote(expected, {640, 480});
    };
    pass(true);
    expected.bytes.assign(expected.position, 0);
    pass(false);
    ASSERT_EQ(expected.position, expected.bytes.size());
    SealSaveImage(expected, 1700000000, expected.bytes.size() - kSaveScreenNoteSize);
    EXPECT_EQ(written, expected.bytes);

    // One byte short of room: the folders are made, no file is, the snapshot
    // holds the live state that was to be saved.
    std::filesystem::remove_all(Path("Save"));
    FreeBytes() = written.size() - 1;
    ShownErrors().clear();
    Platform::srand(5);
    EXPECT_FALSE(GameSaveManager.WriteSaveFile(1, true, "Save/Deep/SaveData"));
    EXPECT_TRUE(std::filesystem::is_directory(Path("Save/Deep")));
    EXPECT_FALSE(std::filesystem::exists(Path("Save/Deep/SaveData01.sav")));
    ASSERT_EQ(ShownErrors().size(), 1u);
    EXPECT_NE(ShownErrors()[0].find("ハードディスク容量"), std::string::npos);
    EXPECT_FALSE(GameSaveManager.Valid("Save/Deep/SaveData01.sav"));
    EXPECT_EQ(GameSaveManager.snapshots["Save/Deep/SaveData01.sav"].variables.stringVariables,
              GameVariables->stringVariables);

    // With room again, the held snapshot saves to the same bytes.
    FreeBytes() = written.size();
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(1, false, "Save/Deep/SaveData"));
    EXPECT_EQ(ReadWholeFile(Path("Save/Deep/SaveData01.sav")), written);
}

// A read that fails empties the path's snapshot: a broken file's is a fresh
// one, any other failure keeps only its replay record. Whether the read
// found a snapshot with content or made the snapshot itself, it ends as
// emptying it in place would have left it.
TEST_F(SaveFiles, AFailedReadEmptiesTheSnapshotOnlyAsFarAsItMust) {
    GameVariables->variableSets[0].assign(5, 4);
    GameVariables->stringVariables = {"held"};
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(7, true, "Save/SaveData"));
    const std::vector<uint8_t> good = ReadWholeFile(Path("Save/SaveData07.sav"));
    const std::vector<uint8_t> clear = Unsealed(good);
    std::vector<uint8_t> badStart = clear;
    badStart[20] = 24;
    std::vector<uint8_t> otherTitle = clear;
    otherTitle[23] ^= 0x20;
    SaveImageBuilder noDatabase;
    noDatabase.title = GameBasicData.texts[0];
    noDatabase.body = [](SaveBuffer& s) { GameStateSnapshot().WriteSections(s); };

    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool broken;
    } cases[] = {
        {"20 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 20), false},
        {"another title", Reseal(otherTitle), false},
        {"no database", noDatabase.Build(), false},
        {"start marker", Reseal(badStart), true},
        {"checksum", [&] {
             std::vector<uint8_t> b = good;
             b[2] ^= 1;
             return b;
         }(), true},
    };
    for (const auto& c : cases) {
        for (bool held : {false, true}) {
            ResetSaveManager();
            GameStateSnapshot before;
            if (held) {
                GameStateSnapshot& s = GameSaveManager.snapshots["Save/SaveData07.sav"];
                s.TakeLive();
                s.replay.Codes = {250, 3};
                s.replay.Values = {12, ReplayConfirm};
                s.replayFromFile = true;
                s.seedFromFile = true;
                s.seed = 31;
                before = s;
            }
            GameStateSnapshot expected = before;
            if (c.broken)
                expected = GameStateSnapshot();
            else
                expected.ResetForReading();
            std::filesystem::remove_all(Path("Save"));
            WriteWholeFile(Path("Save/SaveData07.sav"), c.bytes);
            EXPECT_FALSE(GameSaveManager.ReadSaveFile(7, true, false, "Save/SaveData")) << c.what;
            ASSERT_EQ(GameSaveManager.snapshots.count("Save/SaveData07.sav"), 1u) << c.what;
            const GameStateSnapshot& got = GameSaveManager.snapshots["Save/SaveData07.sav"];
            EXPECT_EQ(SectionBytes(got), SectionBytes(expected)) << c.what << " " << held;
            EXPECT_EQ(got.replay.Values, expected.replay.Values) << c.what << " " << held;
            EXPECT_EQ(got.replayFromFile, expected.replayFromFile) << c.what << " " << held;
            EXPECT_EQ(got.seedFromFile, expected.seedFromFile) << c.what << " " << held;
            EXPECT_EQ(got.seed, expected.seed) << c.what << " " << held;
            EXPECT_EQ(got.variables.screenState, &got.screen);
            EXPECT_FALSE(GameSaveManager.Valid("Save/SaveData07.sav")) << c.what;
            EXPECT_EQ(GameVariables->stringVariables, std::vector<std::string>{"held"}) << c.what;
        }
    }
}

TEST_F(SaveFiles, MorePicturesThanTheCountHoldsFailTheSave) {
    GamePictures.records.resize(32768);
    EXPECT_FALSE(GameSaveManager.WriteSaveFile(12, true, "Save/SaveData"));
    EXPECT_FALSE(std::filesystem::exists(Path("Save/SaveData12.sav")));
    EXPECT_EQ(ShownErrors().size(), 1u);
    GamePictures.records.resize(32767);
    EXPECT_TRUE(GameSaveManager.WriteSaveFile(12, true, "Save/SaveData"));
    GamePictures.Clear(false);
}

int KillAtStep = 0;
void DieAtStep(int step) {
    if (step == KillAtStep) _exit(0);
}

// Forks a child of this program that saves with the write seams (one byte a
// write) and dies right after step `step`; the save's bytes afterwards.
std::vector<uint8_t> SaveKilledAtStep(size_t step, const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        KillAtStep = static_cast<int>(step);
        Platform::SetReplaceFileSeams(1, DieAtStep);
        GameSaveManager.WriteSaveFile(7, true, "Save/SaveData");
        _exit(0);
    }
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    return child > 0 ? ReadWholeFile(path) : std::vector<uint8_t>{};
}

// Removes the temporary files that killed writers leave beside the save.
void RemoveLeftovers(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".tmp") std::filesystem::remove(entry.path());
}

// A writer saving over a save dies after a byte written (every byte near both
// ends, every 16th between), after the sync, the rename and the folder sync: the save is the old one until the rename
// and the new one after it, whole and loadable. The per-byte children come
// from a small helper process (forking this program takes far longer); the
// whole save, state to file, is killed at a few steps in children of this
// program.
TEST_F(SaveFiles, AKilledSaveLeavesTheOldOrTheNewFile) {
    GameVariables->variableSets[0].assign(2, 1);
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(7, true, "Save/SaveData"));
    const std::string path = Path("Save/SaveData07.sav");
    const std::vector<uint8_t> old = ReadWholeFile(path);
    GameVariables->variableSets[0].assign(2, 2);
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(8, true, "Save/SaveData"));
    const std::vector<uint8_t> fresh = ReadWholeFile(Path("Save/SaveData08.sav"));
    ASSERT_NE(fresh, old);
    const size_t writes = fresh.size();
    WriteWholeFile(Path("image.bin"), fresh);

    // Every byte of the first and last 256, every 16th between (each child
    // costs some 25 ms of processor time under the sanitizers, so every byte
    // of a save would take minutes; VODOV_SAVE_EVERY_BYTE=1 asks for it),
    // then the sync, the rename and the folder sync.
    const bool everyByte = std::getenv("VODOV_SAVE_EVERY_BYTE") != nullptr;
    std::vector<size_t> steps;
    for (size_t step = 1; step <= writes; ++step)
        if (everyByte || step <= 256 || step + 256 > writes || step % 16 == 0) steps.push_back(step);
    for (size_t step = writes + 1; step <= writes + 4; ++step) steps.push_back(step);
    const std::string image = Path("image.bin");
    std::vector<std::string> arguments = {folder, "Save/SaveData07.sav", image};
    for (size_t step : steps) arguments.push_back(std::to_string(step));
    TestSupport::SteppedChild helper;
    ASSERT_TRUE(helper.Start(KILLED_WRITER, arguments));
    size_t checked = 0;
    for (size_t step : steps) {
        if (!helper.Stopped()) break;
        const std::vector<uint8_t> now = ReadWholeFile(path);
        // Until the rename (step writes + 2) the old save, from then the new.
        if (step < writes + 2) {
            EXPECT_EQ(now, old) << step;
        } else {
            EXPECT_EQ(now, fresh) << step;
            WriteWholeFile(path, old);
        }
        RemoveLeftovers(Path("Save"));
        ++checked;
        if (HasFailure() || !helper.GoOn()) break;
    }
    helper.Finish();
    EXPECT_EQ(checked, steps.size());

    for (size_t step : {size_t{1}, writes / 2, writes, writes + 1, writes + 2, writes + 3}) {
        const std::vector<uint8_t> now = SaveKilledAtStep(step, path);
        EXPECT_EQ(now, step < writes + 2 ? old : fresh) << step;
        WriteWholeFile(path, old);
        RemoveLeftovers(Path("Save"));
    }
    WriteWholeFile(path, fresh);
    ResetSaveManager();
    EXPECT_TRUE(GameSaveManager.ReadSaveFile(7, false, false, "Save/SaveData"));
    const std::vector<int32_t>& loaded = GameSaveManager.snapshots["Save/SaveData07.sav"].variables.variableSets[0];
    ASSERT_GE(loaded.size(), 2u);
    EXPECT_EQ(loaded[0] + loaded[1], 4);
}

TEST_F(SaveFiles, SlotValues) {
    // A missing save reads as 0 and is not opened again.
    EXPECT_EQ(GameSaveManager.ReadSaveSlotValue(8, 2000001, "Save/SaveData"), 0);
    EXPECT_TRUE(GameSaveManager.Missing("Save/SaveData08.sav"));
    EXPECT_EQ(GameSaveManager.ReadSaveSlotString(8, 3000000, "Save/SaveData"), "");
    // Writing creates it with an empty state and the value; result 1.
    GameSaveManager.WriteSaveSlotValue(8, 2000001, 321, "Save/SaveData");
    EXPECT_TRUE(std::filesystem::exists(Path("Save/SaveData08.sav")));
    EXPECT_EQ(GameSaveManager.ReadSaveSlotValue(8, 2000001, "Save/SaveData"), 321);
    EXPECT_EQ(GameSaveManager.ReadSaveSlotValue(8, 9000000 + kSaveReadResultSlot, "Save/SaveData"), 1);
    GameSaveManager.WriteSaveSlotString(8, 3000000, "kept", "Save/SaveData");
    ResetSaveManager();
    EXPECT_EQ(GameSaveManager.ReadSaveSlotValue(8, 2000001, "Save/SaveData"), 321);
    EXPECT_EQ(GameSaveManager.ReadSaveSlotString(8, 3000000, "Save/SaveData"), "kept");
    // Refused slots and ranges.
    const struct {
        int32_t slot, id;
    } refused[] = {{-1, 2000001}, {8, 1100000}, {8, 1600005}};
    for (const auto& c : refused) {
        EXPECT_EQ(GameSaveManager.ReadSaveSlotValue(c.slot, c.id, "Save/SaveData"), 0);
        GameSaveManager.WriteSaveSlotValue(c.slot, c.id, 5, "Save/SaveData");
    }
    EXPECT_FALSE(GameSaveManager.ReadSaveSlotString(-1, 3000000, "Save/SaveData").empty());
    // The running game never changed.
    EXPECT_NE(GameVariables->GetVariable(2000001), 321);
}

// A save larger than its reader takes would be set aside as broken at its
// next read: it is refused as a full disk refuses one, before any byte is
// written, and the old save stays as it was. The faces of the font slots are
// kept whole by a save, so that they can make one that large, whether a slot
// write names them or the running game is saved with them.
TEST_F(SaveFiles, ASaveItsReaderWouldRefuseIsNeverWritten) {
    const std::string file = Path("Save/SaveData01.sav");
    const struct {
        const char* what;
        std::function<void(std::string)> write;
    } cases[] = {
        {"slot write", [](std::string face) { GameSaveManager.WriteSaveSlotString(1, 9900062, face, "Save/SaveData"); }},
        {"running game",
         [](std::string face) {
             GameScreenState.requestedFaces[0] = std::move(face);
             EXPECT_FALSE(GameSaveManager.WriteSaveFile(1, true, "Save/SaveData"));
         }},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(Path("Save"));
        ResetLive();
        ResetSaveManager();
        GameSaveManager.WriteSaveSlotValue(1, 2000001, 77, "Save/SaveData");
        GameSaveManager.WriteSaveSlotString(1, 9900063, "Old Face", "Save/SaveData");
        const std::vector<uint8_t> old = ReadWholeFile(file);
        ASSERT_FALSE(old.empty()) << c.what;
        ShownErrors().clear();
        // The rest of the save makes it pass the bound.
        c.write(std::string(kSaveLargestFile, 'F'));
        ASSERT_EQ(ShownErrors().size(), 1u) << c.what;
        EXPECT_NE(ShownErrors()[0].find("ハードディスク容量が足りませんでした"), std::string::npos) << c.what;
        EXPECT_TRUE(ReadWholeFile(file) == old) << c.what;
        EXPECT_FALSE(std::filesystem::exists(file + ".broken")) << c.what;
        // What a read gives is the old save's.
        EXPECT_EQ(GameSaveManager.ReadSaveSlotValue(1, 2000001, "Save/SaveData"), 77) << c.what;
        EXPECT_TRUE(GameSaveManager.ReadSaveSlotString(1, 9900063, "Save/SaveData") == "Old Face") << c.what;
        EXPECT_TRUE(GameSaveManager.ReadSaveSlotString(1, 9900062, "Save/SaveData") == "<<NotFound>>") << c.what;
        EXPECT_EQ(ShownErrors().size(), 1u) << c.what;
    }
    ResetLive();
}

// A text read back through a slot in the run that wrote it is what the file
// gives, though the running game or the slot write held more: the writer
// cuts a long text, and a reader ends a text at a zero byte. The read still
// needs no file.
TEST_F(SaveFiles, ATextReadAfterItsSaveIsWhatTheFileGives) {
    const std::string file = Path("Save/SaveData02.sav");
    const struct {
        const char* what;
        std::string text;
        bool fromGame;  // saved from the running game, else written into the slot
        int32_t id = 3000001;
    } cases[] = {
        {"past the limit", std::string(kSaveTextLimit + 8000, 'a'), false},
        {"a character across the limit", std::string(kSaveTextLimit - 1, 'a') + "\xE3\x81\x82" + "b", false},
        {"a zero byte", std::string("ab\0cd", 5), false},
        {"past the limit, from the game", std::string(kSaveTextLimit + 1, 'b'), true},
        // The screen state keeps its texts in fields of 16-bit lengths.
        {"the fog's name past its field", std::string(40000, 'f'), false, 9900031},
        {"the fog's name with a zero byte", std::string("Picture/F\0og.png", 17), false, 9900031},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(Path("Save"));
        ResetLive();
        ResetSaveManager();
        if (c.fromGame) {
            GameVariables->stringVariables = {"x", c.text};
            ASSERT_TRUE(GameSaveManager.WriteSaveFile(2, true, "Save/SaveData")) << c.what;
        } else {
            GameSaveManager.WriteSaveSlotString(2, c.id, c.text, "Save/SaveData");
        }
        const std::vector<uint8_t> bytes = ReadWholeFile(file);
        std::filesystem::remove(file);
        const std::string cached = GameSaveManager.ReadSaveSlotString(2, c.id, "Save/SaveData");
        WriteWholeFile(file, bytes);
        ResetSaveManager();
        const std::string fresh = GameSaveManager.ReadSaveSlotString(2, c.id, "Save/SaveData");
        EXPECT_LT(fresh.size(), c.text.size()) << c.what;
        EXPECT_EQ(fresh, c.text.substr(0, fresh.size())) << c.what;
        EXPECT_TRUE(cached == fresh) << c.what << ": " << cached.size() << " bytes, the file " << fresh.size();
    }
    ResetLive();
}

// The manager keeps the saves used last, whatever number of slots a game
// walks: a slot used long ago is read from its file again (it was changed on
// disk meanwhile), the slots used last answer as they did without their
// files, and a snapshot holding a replay record that lives nowhere else stays
// however old. Records that their files carry are read again from them: saves
// that all carry one keep to the bounds, and the record of a save dropped
// long ago still plays.
TEST_F(SaveFiles, TheManagerKeepsOnlyTheSavesUsedLast) {
    const int32_t kept = static_cast<int32_t>(SaveManager::kKeptSnapshots);
    const struct {
        const char* what;
        int32_t slots;   // used one after another
        bool write;      // a value written into each, else a read of a missing save
        bool recording;  // the first slot's snapshot holds a replay record its file lacks
        bool recordInEach = false;  // every save's file carries a record; all are read again
    } cases[] = {
        {"writes to new slots", 3 * kept, true, false},
        {"reads of missing saves", static_cast<int32_t>(SaveManager::kKeptPaths) + 50, false, false},
        {"writes, the first slot holding a record", 3 * kept, true, true},
        {"reads of saves that carry a record", 3 * kept, true, false, true},
    };
    const std::vector<uint8_t> recordCodes = {250, 3};
    const std::vector<int32_t> recordValues = {12, ReplayConfirm};
    const std::string name = "Save/SaveData";
    for (const auto& c : cases) {
        std::filesystem::remove_all(Path("Save"));
        ResetSaveManager();
        size_t most = 0;  // snapshots kept at once
        for (int32_t slot = 1; slot <= c.slots; ++slot) {
            if (c.write)
                GameSaveManager.WriteSaveSlotValue(slot, 2000001, slot, name);
            else
                ASSERT_EQ(GameSaveManager.ReadSaveSlotValue(slot, 2000001, name), 0);
            if (slot == 1 && c.recording) {
                // The record is in memory only, as after a save of the
                // running game over a save that carried it.
                GameStateSnapshot& s = GameSaveManager.snapshots[SaveFileName(1, name)];
                s.replay.Codes = recordCodes;
                s.replay.Values = recordValues;
                s.replayFromFile = false;
                GameSaveManager.WriteSaveSlotValue(1, 2000001, 1, name);
            }
            if (c.recordInEach) {
                // Written into the file with the rest of the save.
                GameStateSnapshot& s = GameSaveManager.snapshots[SaveFileName(slot, name)];
                s.replay.Codes = recordCodes;
                s.replay.Values = recordValues;
                s.replayFromFile = true;
                GameSaveManager.WriteSaveSlotValue(slot, 2000001, slot, name);
            }
            most = std::max(most, GameSaveManager.snapshots.size());
        }
        EXPECT_LE(most, SaveManager::kKeptSnapshots + (c.recording ? 1 : 0)) << c.what;
        if (c.recordInEach) {
            // A fresh run reads every one of them (a load screen paging
            // through them), and only the bounds stay.
            ResetSaveManager();
            most = 0;
            for (int32_t slot = 1; slot <= c.slots; ++slot) {
                ASSERT_EQ(GameSaveManager.ReadSaveSlotValue(slot, 2000001, name), slot) << c.what << slot;
                most = std::max(most, GameSaveManager.snapshots.size());
            }
            EXPECT_LE(most, SaveManager::kKeptSnapshots) << c.what;
        }
        // Another program changes every save the test looks at.
        SaveManager other;
        for (int32_t slot = c.slots - kept + 1; slot <= c.slots; ++slot)
            other.WriteSaveSlotValue(slot, 2000001, 1000 + slot, name);
        other.WriteSaveSlotValue(1, 2000001, 1001, name);
        for (int32_t slot = c.slots - kept + 1; slot <= c.slots; ++slot)
            EXPECT_EQ(GameSaveManager.ReadSaveSlotValue(slot, 2000001, name), c.write ? slot : 0) << c.what << slot;
        EXPECT_EQ(GameSaveManager.ReadSaveSlotValue(1, 2000001, name), c.recording ? 1 : 1001) << c.what;
        if (c.recordInEach) {
            // The first save, dropped long ago, plays its record from the file.
            ASSERT_TRUE(GameSaveManager.ReadSaveFile(1, false, true, name)) << c.what;
            EXPECT_TRUE(ReplayPlayback) << c.what;
            EXPECT_EQ(CurrentReplay.Codes, recordCodes) << c.what;
            EXPECT_EQ(CurrentReplay.Values, recordValues) << c.what;
            ReplayPlayback = false;
        }
    }
}

// Saves whose images come to more bytes than one read takes are not all kept:
// the one used first is read from its file again, the one used last answers
// without it.
TEST_F(SaveFiles, TheManagerKeepsAReadsWorthOfSaveBytes) {
    std::filesystem::remove_all(Path("Save"));
    ResetLive();
    ResetSaveManager();
    const std::string name = "Save/SaveData";
    const size_t face = SaveManager::kKeptBytes / 2 + (size_t{8} << 20);
    for (int32_t slot : {1, 2}) {
        GameSaveManager.WriteSaveSlotValue(slot, 2000001, 70 + slot, name);
        GameSaveManager.WriteSaveSlotString(slot, 9900062, std::string(face, 'F'), name);
    }
    for (int32_t slot : {1, 2}) ASSERT_TRUE(std::filesystem::remove(Path(SaveFileName(slot, name))));
    EXPECT_EQ(GameSaveManager.ReadSaveSlotValue(2, 2000001, name), 72);
    EXPECT_EQ(GameSaveManager.ReadSaveSlotValue(1, 2000001, name), 0);
    ResetSaveManager();
    ResetLive();
}

// A body as a save of the given version holds it, section by section: an
// empty 1 x 1 map, the screen state, one string variable with an old code
// mark, a player without moves, no pictures, no database types and a replay
// record.
void WriteOldBody(SaveBuffer& s, int16_t v) {
    for (int32_t x : {0, 0, 0}) s.WriteInt32(x);
    if (v >= 105)
        for (int32_t x : {1, 1, 0, 0, 0}) s.WriteInt32(x);
    const int names = v < 115 ? 7 : v < 138 ? 15 : 31;
    for (int i = 0; i <= names; ++i) s.WriteLongString("");
    s.WriteInt32(0);
    s.WriteInt32(0);
    if (v >= 114)
        for (int i = 0; i < 11; ++i) s.WriteInt32(0);
    s.WriteInt32(0);
    const std::vector<uint8_t> screen = screen_section::OldSection(v);
    s.WriteBytes(screen.data(), screen.size());
    for (int32_t x : {7, 0, 0, 1}) s.WriteInt32(x);
    if (v < 111) s.WriteShortString("a\x01\x14" "b"); else s.WriteLongString("a\x01\x14" "b");
    s.WriteInt32(0);
    s.WriteInt32(0);
    SaveBuffer record;
    Game_Character().WriteToSave(record);
    size_t length = kMinCharacterRecordBytes;
    for (auto [since, bytes] : {std::pair{112, 2}, {115, 16}, {120, 4}, {133, 12}})
        if (v >= since) length += static_cast<size_t>(bytes);
    if (v >= 138) length = record.bytes.size();
    s.WriteBytes(record.bytes.data(), length);
    s.WriteInt32(5);
    for (int i = 0; i < 5; ++i) s.WriteBytes(record.bytes.data(), length);
    s.WriteByte(0);
    s.WriteByte(0);
    s.WriteInt32(0);
    if (v >= 138) s.WriteInt32(0);
    s.WriteInt16(0);
    s.WriteByte(kSaveDatabaseMarker);
    s.WriteInt32(0);
    s.WriteByte(1);
    s.WriteInt32(2);
    s.WriteByte(250);
    s.WriteInt32(99);
    s.WriteByte(3);
    s.WriteByte(ReplayConfirm);
}

TEST_F(SaveFiles, BuiltSavesOfEveryVersionRead) {
    // There is no lower bound: versions 0 and below are the oldest formats.
    for (int16_t version : {int16_t(-32768), int16_t(-1), int16_t(0), int16_t(1), int16_t(96), int16_t(110),
                            int16_t(124), int16_t(125), int16_t(137), int16_t(138)}) {
        for (bool missingReplay : {false, true}) {
            SaveImageBuilder builder;
            builder.version = version;
            builder.title = GameBasicData.texts[0];
            builder.body = [&](SaveBuffer& s) {
                WriteOldBody(s, version);
                if (missingReplay) {
                    // The replay flag 0 in place of the record.
                    s.position -= 1 + 4 + 1 + 4 + 1 + 1;
                    s.bytes.resize(s.position);
                    s.WriteByte(0);
                }
            };
            WriteWholeFile(Path("Save/old.sav"), builder.Build());
            ResetSaveManager();
            ASSERT_TRUE(GameSaveManager.ReadSaveFile(0, false, false, "Save/old.sav")) << version;
            GameStateSnapshot& s = GameSaveManager.snapshots["Save/old.sav"];
            EXPECT_EQ(s.seed, 7u);
            ASSERT_EQ(s.variables.stringVariables.size(), 1u);
            EXPECT_EQ(s.variables.stringVariables[0], version < 125 ? "a\x01\x02\x14" "b" : "a\x01\x14" "b") << version;
            EXPECT_EQ(s.replayFromFile, !missingReplay);
            if (!missingReplay) {
                EXPECT_EQ(s.replay.Values, (std::vector<int32_t>{99, ReplayConfirm}));
            }
            EXPECT_TRUE(ShownErrors().empty()) << version;
        }
    }
}

// The fuzz target's seeds are saves of the sample game as it stands: seeds
// that no longer passed the reader's checks would keep the fuzzer from ever
// reaching a load that succeeds. One is scrambled, one stored in the clear,
// and one in the clear keeps a held transition of image 200 over 60 frames.
TEST_F(SaveFiles, TheFuzzSeedsLoadIntoTheSampleGame) {
    for (const char* name : {"good.sav", "clear.sav", "transition.sav", "noted.sav"}) {
        const std::vector<uint8_t> seed =
            ReadWholeFile(std::string(VODOV_TEST_SOURCE_DIR) + "/corpus/save_file/" + name);
        ASSERT_GT(seed.size(), kSaveHeaderSize) << name;
        for (bool intoGame : {false, true}) {
            WriteWholeFile(Path("Save/seed.sav"), seed);
            ResetSaveManager();
            EXPECT_TRUE(GameSaveManager.ReadSaveFile(0, intoGame, false, "Save/seed.sav")) << name << intoGame;
            EXPECT_EQ(GameSaveManager.lastFrame.keys[0] != 0, std::string(name) == "good.sav") << name;
            EXPECT_TRUE(GameSaveManager.lastFrame.checksumMatches) << name;
            ResetLive();
        }
    }
    EXPECT_TRUE(ShownErrors().empty()) << ShownErrors()[0];
}

// Every read of a save takes the variable database's type settings from its
// ".project" file as the file is at that moment, whether or not an earlier
// read met the same bytes.
TEST_F(SaveFiles, EachReadTakesTheVariableProjectAsItIsThen) {
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(1, true, "Save/SaveData"));
    const std::string project = DataFolder + "BasicData/CDataBase.project";
    const std::vector<uint8_t> original = ReadWholeFile(project);
    gamegen::GameDescription game = gamegen::SampleGame();
    Database renamed = game.variableDatabase;
    ASSERT_FALSE(renamed.typeInfos.empty());
    renamed.typeInfos[0].name = "renamed";
    const std::vector<uint8_t> edited = gamegen::BuildDatabaseProjectFile(renamed, game.databaseVersion,
                                                                          gamegen::TextEncoding::Utf8);
    ASSERT_NE(edited, original);
    const struct {
        const std::vector<uint8_t>* bytes;
        std::string firstName;
    } cases[] = {{&original, VariableDatabase.typeInfos[0].name},
                 {&original, VariableDatabase.typeInfos[0].name},
                 {&edited, "renamed"},
                 {&edited, "renamed"},
                 {&original, VariableDatabase.typeInfos[0].name}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        WriteWholeFile(project, *cases[i].bytes);
        ResetSaveManager();
        ASSERT_TRUE(GameSaveManager.ReadSaveFile(1, false, false, "Save/SaveData")) << i;
        const Database& read = GameSaveManager.snapshots["Save/SaveData01.sav"].variableDatabase;
        ASSERT_EQ(read.typeInfos.size(), VariableDatabase.typeInfos.size()) << i;
        EXPECT_EQ(read.typeInfos[0].name, cases[i].firstName) << i;
        for (size_t t = 1; t < read.typeInfos.size(); ++t)
            EXPECT_EQ(read.typeInfos[t], VariableDatabase.typeInfos[t]) << i;
    }
}

TEST_F(SaveFiles, TheDumpShowsWhatTheReaderRead) {
    GameVariables->stringVariables = {"dumped"};
    GameVariables->variableSets[0].assign(3, 0);
    GameVariables->variableSets[0][2] = 321;
    Random(2, 4321);
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(11, true, "Save/SaveData"));
    const std::string data = DataFolder;
    datadump::SaveDumpResult r = datadump::DumpSaveFile(Path("Save/SaveData11.sav"), data, false);
    EXPECT_TRUE(r.read);
    for (const char* want : {"\"formatVersion\":138", "\"stringVariables\":[\"dumped\"]", "\"seed\":4321",
                             "[0,0,321", "\"utf8\":true", "\"checksumMatches\":true", "\"replayRecord\":null"})
        EXPECT_NE(r.json.find(want), std::string::npos) << want;

    // An older save dumps with its upgrades applied.
    SaveImageBuilder builder;
    builder.version = 124;
    builder.title = GameBasicData.texts[0];
    builder.body = [](SaveBuffer& s) { WriteOldBody(s, 124); };
    WriteWholeFile(Path("Save/old.sav"), builder.Build());
    r = datadump::DumpSaveFile(Path("Save/old.sav"), data, false);
    EXPECT_TRUE(r.read);
    EXPECT_NE(r.json.find("\"stringVariables\":[\"a\\u0001\\u0002\\u0014b\"]"), std::string::npos);
    EXPECT_NE(r.json.find("\"codes\":[250,3]"), std::string::npos);

    // Broken saves dump as refused and keep their name and bytes.
    const std::vector<uint8_t> good = ReadWholeFile(Path("Save/SaveData11.sav"));
    std::vector<uint8_t> badSum = good, cut(good.begin(), good.begin() + 30), longer = good;
    badSum[2] ^= 1;
    longer.resize(good.size() + 300, 0);
    std::vector<uint8_t> otherTitle = builder.Build();
    {
        SaveImageBuilder other = builder;
        other.title = "another game";
        otherTitle = other.Build();
    }
    for (const std::vector<uint8_t>& bytes : {badSum, cut, longer, otherTitle}) {
        WriteWholeFile(Path("Save/bad.sav"), bytes);
        r = datadump::DumpSaveFile(Path("Save/bad.sav"), data, false);
        EXPECT_FALSE(r.read);
        EXPECT_EQ(r.json.rfind("{\"refused\": true, \"why\": ", 0), 0u) << r.json;
        // Where the game's message speaks of the rename it does, the dump says
        // that it did none.
        if (r.json.find("置き換えました") != std::string::npos || r.json.find("変更しました") != std::string::npos) {
            EXPECT_NE(r.json.find("the file keeps its name here"), std::string::npos) << r.json;
        }
        EXPECT_EQ(ReadWholeFile(Path("Save/bad.sav")), bytes);
        for (const auto& e : std::filesystem::directory_iterator(Path("Save"))) {
            EXPECT_EQ(e.path().filename().string().find("bad.sav."), std::string::npos);
            EXPECT_NE(e.path().filename().string(), "Game_ErrorLog.txt");
        }
    }
}

// A file that ends inside its title or format version, or right where its
// end marker should be, is refused without a message or a new name; a
// wrong checksum names the file; a damaged section is broken.
TEST_F(SaveFiles, EachRefusalShowsItsOwnMessage) {
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(3, true, "Save/SaveData"));
    std::vector<uint8_t> good = ReadWholeFile(Path("Save/SaveData03.sav"));
    // Up to the end marker: the screen note after it is no part of the body.
    ASSERT_GT(good.size(), kSaveScreenNoteSize);
    good.resize(good.size() - kSaveScreenNoteSize);
    const std::vector<uint8_t> clear = Unsealed(good);
    const size_t titleLength = static_cast<size_t>(clear[21] | clear[22] << 8);
    auto cut = [&](size_t n) { return Reseal(std::vector<uint8_t>(clear.begin(), clear.begin() + static_cast<ptrdiff_t>(n))); };
    std::vector<uint8_t> negativeTitle = clear;
    negativeTitle[21] = negativeTitle[22] = 0xFF;
    std::vector<uint8_t> badSum = good;
    badSum[2] ^= 1;
    std::vector<uint8_t> badSection = clear;
    // The map section's width: far more cells than the file holds.
    for (size_t i = 0; i < 4; ++i) badSection[23 + titleLength + 2 + 12 + i] = 0x7F;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;  // nullptr: none
        const char* suffix;
    } cases[] = {
        {"cut after the title length", cut(23), nullptr, ""},
        {"cut inside the title", cut(23 + titleLength - 1), nullptr, ""},
        {"cut inside the version", cut(23 + titleLength + 1), nullptr, ""},
        {"negative title length", Reseal(negativeTitle), nullptr, ""},
        {"cut before the end marker", cut(clear.size() - 1), nullptr, ""},
        {"checksum", badSum, "改竄", ".broken"},
        {"damaged section", Reseal(badSection), "セーブデータが破損しています", ".broken"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(Path("Save"));
        WriteWholeFile(Path("Save/SaveData04.sav"), c.bytes);
        ResetSaveManager();
        ShownErrors().clear();
        EXPECT_FALSE(GameSaveManager.ReadSaveFile(4, false, false, "Save/SaveData")) << c.what;
        EXPECT_TRUE(std::filesystem::exists(Path(std::string("Save/SaveData04.sav") + c.suffix))) << c.what;
        if (c.message == nullptr) {
            EXPECT_TRUE(ShownErrors().empty()) << c.what << ": " << ShownErrors()[0];
        } else {
            ASSERT_EQ(ShownErrors().size(), 1u) << c.what;
            EXPECT_NE(ShownErrors()[0].find(c.message), std::string::npos) << c.what << ": " << ShownErrors()[0];
        }
    }
}

// The variable store takes as many numeric sets as the save held.
TEST_F(SaveFiles, TheSetCountComesFromTheSave) {
    for (size_t sets : {size_t(0), size_t(3), size_t(12)}) {
        ResetLive();
        GameVariables->variableSets.resize(sets);
        if (sets > 0) GameVariables->variableSets.back() = {5, 6};
        ASSERT_TRUE(GameSaveManager.WriteSaveFile(1, true, "Save/SaveData"));
        ResetSaveManager();
        ResetLive();
        ASSERT_EQ(GameVariables->variableSets.size(), 10u);
        ASSERT_TRUE(GameSaveManager.ReadSaveFile(1, true, false, "Save/SaveData")) << sets;
        ASSERT_EQ(GameVariables->variableSets.size(), sets);
        if (sets > 0) {
            // A set keeps the fresh store's length where that is longer.
            const std::vector<int32_t>& last = GameVariables->variableSets.back();
            ASSERT_GE(last.size(), 2u);
            EXPECT_EQ(last[0], 5);
            EXPECT_EQ(last[1], 6);
        }
        if (sets == 3) {
            EXPECT_EQ(GameVariables->GetVariable(2200001), 6);
        }
        if (sets < 10) {
            // A set the save did not hold reads 0 and refuses a write.
            EXPECT_EQ(GameVariables->GetVariable(2900001), 0);
            ShownErrors().clear();
            GameVariables->SetVariable(2900001, 3);
            EXPECT_EQ(ShownErrors().size(), 1u);
        }
        // Written again, the save holds the same sets.
        ASSERT_TRUE(GameSaveManager.WriteSaveFile(2, true, "Save/SaveData"));
        ResetSaveManager();
        ASSERT_TRUE(GameSaveManager.ReadSaveFile(2, false, false, "Save/SaveData"));
        EXPECT_EQ(GameSaveManager.snapshots["Save/SaveData02.sav"].variables.variableSets.size(), sets);
    }
}

// The party and view settings are screen-state fields: a save keeps them, a
// new game resets them and a load gives them back.
TEST_F(SaveFiles, ThePartyAndViewSettingsTravelWithTheScreenState) {
    GameScreenState.scrollValue = 1;
    GameScreenState.followersVisible = 0;
    GameScreenState.stopFlag = 1;
    GameScreenState.partyMembers[2] = 7;
    ASSERT_TRUE(ScrollLocked() && !FollowersWalk() && EventsMoveWhileBusy());
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(1, true, "Save/SaveData"));
    ResetLive();
    EXPECT_FALSE(ScrollLocked());
    EXPECT_TRUE(FollowersWalk());
    EXPECT_FALSE(EventsMoveWhileBusy());
    EXPECT_EQ(FollowerHeightSetting(2), -1);
    ASSERT_TRUE(GameSaveManager.ReadSaveFile(1, true, false, "Save/SaveData"));
    EXPECT_TRUE(ScrollLocked());
    EXPECT_FALSE(FollowersWalk());
    EXPECT_TRUE(EventsMoveWhileBusy());
    EXPECT_EQ(FollowerHeightSetting(2), 7);
}

// A load empties the sound-effect queue and gives the player back the
// character byte that the screen state kept for it.
TEST_F(SaveFiles, ALoadEmptiesTheEffectQueueAndRestoresTheCharacterByte) {
    GameVariables->SetVariable(9180005, 9);
    ASSERT_EQ(GamePlayer.storedPageByte, 9);
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(1, true, "Save/SaveData"));
    ResetLive();
    EXPECT_EQ(GamePlayer.storedPageByte, 0);
    SoundManager& sound = GameSoundManager;
    sound.seHandle = {-1, -1};
    sound.seDelay = {30, 60};
    sound.seItem3 = {-1, -1};
    sound.seChannel = {0, 0};
    ASSERT_TRUE(GameSaveManager.ReadSaveFile(1, true, false, "Save/SaveData"));
    EXPECT_TRUE(sound.seHandle.empty());
    EXPECT_TRUE(sound.seDelay.empty());
    EXPECT_TRUE(sound.seItem3.empty());
    EXPECT_TRUE(sound.seChannel.empty());
    EXPECT_EQ(GamePlayer.storedPageByte, 9);
    EXPECT_EQ(GameVariables->GetVariable(9180005), 9);
    EXPECT_EQ(GameVariables->GetVariable(9000036), 9);
}

// A language the game chose (value 141) goes with the save: loading it
// speaks that language again, and a save made before any choice leaves the
// language the program is in alone.
TEST_F(SaveFiles, TheChosenMessageLanguageComesBackWithALoad) {
    const int32_t before = MessageLanguage.load();
    GameVariables->SetSystemValue(141, 1);
    ASSERT_EQ(MessageLanguage, 1);
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(1, true, "Save/SaveData"));
    GameVariables->SetSystemValue(141, 0);
    ASSERT_EQ(MessageLanguage, 0);
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(2, true, "Save/SaveData"));
    ResetLive();
    MessageLanguage = 0;
    ASSERT_TRUE(GameSaveManager.ReadSaveFile(1, true, false, "Save/SaveData"));
    EXPECT_EQ(GameVariables->GetSystemValue(141), 1);
    ASSERT_TRUE(GameSaveManager.ReadSaveFile(2, true, false, "Save/SaveData"));
    EXPECT_EQ(GameVariables->GetSystemValue(141), 0);
    MessageLanguage = before;
}

// Reading a save for the save-data commands, and a load refused after its
// sections were read, leave the program's language, pointer and map flags
// as the running game set them; only a game load applies what the save holds.
TEST_F(SaveFiles, ASaveReadIntoASnapshotLeavesTheProgramAlone) {
    const int32_t language = MessageLanguage.load();
    GameVariables->SetSystemValue(141, 1);
    GameVariables->SetSystemValue(74, 1);
    GameVariables->SetSystemValue(127, 1);  // the map's tiles are not saved
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(1, true, "Save/SaveData"));
    // The same save with its end marker damaged, read only up to that point.
    std::vector<uint8_t> badEnd = Unsealed(ReadWholeFile(Path("Save/SaveData01.sav")));
    badEnd.back() = 0;
    const auto running = [] {
        GameVariables->SetSystemValue(141, 0);
        GameVariables->SetSystemValue(74, 0);
        MapLayersMissing = 0;
    };
    const struct {
        const char* what;
        std::function<void()> read;
    } cases[] = {
        {"read of a number", [] { EXPECT_EQ(GameSaveManager.ReadSaveSlotValue(1, 2000001, "Save/SaveData"), 0); }},
        {"read of a string", [] { GameSaveManager.ReadSaveSlotString(1, 3000000, "Save/SaveData"); }},
        {"write of a number", [] { GameSaveManager.WriteSaveSlotValue(1, 2000002, 6, "Save/SaveData"); }},
        {"refused load", [&] {
             WriteWholeFile(Path("Save/SaveData02.sav"), Reseal(badEnd));
             EXPECT_FALSE(GameSaveManager.ReadSaveFile(2, true, false, "Save/SaveData"));
         }},
    };
    for (const auto& c : cases) {
        running();
        ResetSaveManager();
        ShownErrors().clear();
        c.read();
        EXPECT_EQ(MessageLanguage.load(), 0) << c.what;
        EXPECT_EQ(GameVariables->GetSystemValue(141), 0) << c.what;
        EXPECT_EQ(GameVariables->GetSystemValue(74), 0) << c.what;
        EXPECT_EQ(VoDov::GetMouseCursorVisible(), 0) << c.what;
        EXPECT_EQ(MapLayersMissing, 0) << c.what;
    }
    // The save itself still answers with its own settings.
    EXPECT_EQ(GameSaveManager.ReadSaveSlotValue(1, 9000141, "Save/SaveData"), 1);
    EXPECT_EQ(GameSaveManager.ReadSaveSlotValue(1, 9000074, "Save/SaveData"), 1);

    // A game load applies them: English, the pointer shown, and the tiles
    // that a save without its layers needs read again.
    running();
    ResetSaveManager();
    ASSERT_TRUE(GameSaveManager.ReadSaveFile(1, true, false, "Save/SaveData"));
    EXPECT_EQ(MessageLanguage.load(), 1);
    EXPECT_EQ(GameVariables->GetSystemValue(141), 1);
    EXPECT_EQ(GameVariables->GetSystemValue(74), 1);
    EXPECT_EQ(VoDov::GetMouseCursorVisible(), 1);
    EXPECT_EQ(MapLayersMissing, 1);
    MapLayersMissing = 0;
    MessageLanguage = language;
}

// The save-data commands on a system value that acts on the program store it
// in the save only: the running game's setting stays, and the save reads the
// value back where its screen state holds it.
TEST_F(SaveFiles, SlotWritesOfSettingsReachOnlyTheSave) {
    const int32_t language = MessageLanguage.load();
    GameVariables->SetSystemValue(141, 0);
    GameVariables->SetSystemValue(74, 1);
    GameBasicData.settingBytes[0] = 16;
    CurrentMap.data.header.width = CurrentMap.data.header.height = 60;
    FrameSkipSetting = 0;
    FrameSkipDrawFactor = 1.0;
    ReturnToTitleCause = 0;
    GameSystemState.mouseConfinePermitted = 0;
    const auto view = [] { return std::pair{CurrentMap.displayX, CurrentMap.displayY}; };
    const auto fonts = [] { return GameTextResources.clearCount; };
    const auto skip = [] { return std::pair{FrameSkipSetting, FrameSkipDrawFactor}; };
    // What the save reads back, in this run (its snapshot) and after the
    // file is read again; kRunning: the running game's value, which a save
    // does not hold.
    constexpr int32_t kRunning = INT32_MIN;
    const struct {
        int32_t index, written;
        int32_t cached, fresh;
        std::function<std::string()> seen;  // the running game's setting, as text
    } cases[] = {
        // The frame skip goes into the save's screen state, whose reader
        // keeps the program's own setting.
        {33, 2, 2, kRunning, [&] { auto [s, f] = skip(); return std::to_string(s) + "/" + std::to_string(f); }},
        {141, 1, 1, 1, [] { return std::to_string(MessageLanguage.load()); }},
        {74, 0, 0, 0, [] { return std::to_string(VoDov::GetMouseCursorVisible()); }},
        {125, 3, 3, 3, [&] { return std::to_string(fonts()); }},
        {120, 2, kRunning, kRunning, [] { return std::to_string(ReturnToTitleCause); }},
        {104, 320, kRunning, kRunning, [&] { return std::to_string(view().first); }},
        {105, 160, kRunning, kRunning, [&] { return std::to_string(view().second); }},
        {69, 1, kRunning, kRunning, [] { return std::to_string(GameSystemState.mouseConfinePermitted); }},
        {70, 1, kRunning, kRunning, [] { return std::to_string(GameSystemState.mouseConfineOn); }},
    };
    for (const auto& c : cases) {
        const std::string before = c.seen();
        const int32_t live = GameVariables->GetSystemValue(c.index);
        GameSaveManager.WriteSaveSlotValue(3, 9000000 + c.index, c.written, "Save/SaveData");
        EXPECT_EQ(c.seen(), before) << c.index;
        EXPECT_EQ(GameVariables->GetSystemValue(c.index), live) << c.index;
        EXPECT_EQ(GameSaveManager.ReadSaveSlotValue(3, 9000000 + c.index, "Save/SaveData"),
                  c.cached == kRunning ? live : c.cached)
            << c.index;
        ResetSaveManager();
        EXPECT_EQ(GameSaveManager.ReadSaveSlotValue(3, 9000000 + c.index, "Save/SaveData"),
                  c.fresh == kRunning ? live : c.fresh)
            << c.index;
        EXPECT_EQ(c.seen(), before) << c.index;
    }
    MessageLanguage = language;
}

// The first number cell of a database, as the ID an event names it by.
int32_t FirstNumberCell(Database& db, int32_t base) {
    for (int32_t t = 0; t < 100 && static_cast<size_t>(t) < db.types.size(); ++t)
        for (int32_t d = 0; d < 5; ++d)
            for (int32_t i = 0; i < 20; ++i)
                if (db.GetNumberCellAddress(t, d, i) != nullptr) return base + t * 1000000 + d * 100 + i;
    return -1;
}

// Characters and database cells written through a save: the running game's
// hero, map events and databases stay as they are; the save's own hero and
// events take what the save keeps of them, and show it once it is loaded.
TEST_F(SaveFiles, SlotWritesOfCharactersAndDatabasesReachOnlyTheSave) {
    ASSERT_FALSE(CurrentMap.events.empty());
    const int32_t event = CurrentMap.events[0].id;
    const int32_t eventX = CurrentMap.events[0].x, eventY = CurrentMap.events[0].y;
    const int32_t userCell = FirstNumberCell(UserDatabase, 1000000000);
    const int32_t systemCell = FirstNumberCell(SystemDatabase, 1300000000);
    ASSERT_GE(userCell, 0);
    ASSERT_GE(systemCell, 0);
    GamePlayer.x = GamePlayer.y = 4;
    GamePlayer.facing = 2;
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(3, true, "Save/SaveData"));
    const auto running = [&] {
        const Game_Event* e = CurrentMap.EventById(event);
        return std::to_string(GamePlayer.x) + "," + std::to_string(GamePlayer.y) + " f" +
               std::to_string(GamePlayer.facing) + " '" + GamePlayer.graphicName + "' offset " +
               std::to_string(GamePlayer.pixelOffsetX) + " | event " + std::to_string(e->x) + "," +
               std::to_string(e->y) + " f" + std::to_string(e->facing) + " h" + std::to_string(e->lift) + " '" +
               e->graphicName + "' | cells " +
               std::to_string(GameVariables->GetVariable(userCell)) + " " +
               std::to_string(GameVariables->GetVariable(systemCell));
    };
    const std::string before = running();
    GameSystemState.spriteReloadRequest = 0;
    const int32_t eventField = 9100000 + 10 * event;
    for (const auto& [id, value] : std::vector<std::pair<int32_t, int32_t>>{{9180000, 7},
                                                                           {9180001, 3},
                                                                           {9180006, 6},
                                                                           {9180007, 5},
                                                                           {eventField + 0, eventX / 2 + 2},
                                                                           {eventField + 4, 9},
                                                                           {eventField + 6, 8},
                                                                           {userCell, 4321},
                                                                           {systemCell, 8765}})
        GameSaveManager.WriteSaveSlotValue(3, id, value, "Save/SaveData");
    GameSaveManager.WriteSaveSlotString(3, 9180009, "CharaChip/Other.png", "Save/SaveData");
    GameSaveManager.WriteSaveSlotString(3, eventField + 9, "CharaChip/Event.png", "Save/SaveData");
    EXPECT_EQ(running(), before);
    EXPECT_EQ(GameSystemState.spriteReloadRequest, 0);
    EXPECT_TRUE(ShownErrors().empty()) << ShownErrors().front();

    // The save took its own: loaded, the hero and the event stand, face and
    // look as written; the databases come from the game's data as always.
    ResetSaveManager();
    ASSERT_TRUE(GameSaveManager.ReadSaveFile(3, true, false, "Save/SaveData"));
    EXPECT_EQ(GamePlayer.x, 14);
    EXPECT_EQ(GamePlayer.y, 6);
    EXPECT_EQ(GamePlayer.facing, 6);
    EXPECT_EQ(GamePlayer.graphicName, "CharaChip/Other.png");
    EXPECT_EQ(GamePlayer.pixelOffsetX, 0);  // a slide is a move on the running map: the save takes none
    const Game_Event* e = CurrentMap.EventById(event);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->x, (eventX / 2 + 2) * 2);
    EXPECT_EQ(e->y, eventY);
    EXPECT_EQ(e->facing, 8);
    EXPECT_EQ(e->lift, 9) << "the height is kept with the character";
    EXPECT_EQ(e->graphicName, "CharaChip/Event.png");
    EXPECT_NE(GameVariables->GetVariable(userCell), 4321);
    EXPECT_NE(GameVariables->GetVariable(systemCell), 8765);
}

// A far view or fog written into a save by its text shows once the save is
// loaded, as the same write shows in the running game: the save keeps no
// mark of a changed text, so its layer takes the name (and the far view's
// speeds and divisor) and the number -2, which the first draw loads by name.
TEST_F(SaveFiles, AFarViewOrFogWrittenIntoASaveShowsFromItsText) {
    GameScreenState.farViewGraph = 1;
    GameScreenState.fogGraph = 1;
    GameScreenState.farViewImageReload = GameScreenState.fogImageReload = false;
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(3, true, "Save/SaveData"));
    GameSaveManager.WriteSaveSlotString(3, 9900030, "Picture/Red.png\r\n3\r\n4\r\n-2", "Save/SaveData");
    GameSaveManager.WriteSaveSlotString(3, 9900031, "Picture/Fog.png", "Save/SaveData");
    EXPECT_EQ(GameScreenState.farViewGraph, 1);
    EXPECT_EQ(GameScreenState.fogGraph, 1);
    EXPECT_FALSE(GameScreenState.farViewImageReload);
    EXPECT_FALSE(GameScreenState.fogImageReload);
    ResetSaveManager();
    ASSERT_TRUE(GameSaveManager.ReadSaveFile(3, true, false, "Save/SaveData"));
    EXPECT_EQ(GameScreenState.farViewGraph, -2);
    EXPECT_EQ(GameScreenState.farViewImage, "Picture/Red.png");
    EXPECT_EQ(GameScreenState.farViewScrollX, 3);
    EXPECT_EQ(GameScreenState.farViewScrollY, 4);
    EXPECT_EQ(GameScreenState.farViewValue, -2);
    EXPECT_EQ(GameScreenState.fogGraph, -2);
    EXPECT_EQ(GameScreenState.fogImage, "Picture/Fog.png");

    // An empty text takes the layer away, as it does in the running game.
    GameSaveManager.WriteSaveSlotString(3, 9900030, "", "Save/SaveData");
    ResetSaveManager();
    ASSERT_TRUE(GameSaveManager.ReadSaveFile(3, true, false, "Save/SaveData"));
    EXPECT_EQ(GameScreenState.farViewGraph, -1);
}

// System strings that the screen state carries are the save's own through
// the save-data commands; the others a save does not hold, and a write
// through a save leaves the running game's alone.
TEST_F(SaveFiles, SlotStringsAreTheSavesOwn) {
    GameScreenState.farViewImage = "Saved.png";
    GameScreenState.fogImage = "SavedFog.png";
    GameScreenState.nowPlayingBgmName = "Saved.ogg";
    GameScreenState.nowPlayingBgsName = "SavedRain.ogg";
    GameScreenState.requestedFaces[0] = "Saved Face";
    GameScreenState.keyAssign1 = 200;
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(3, true, "Save/SaveData"));
    ResetLive();
    GameScreenState.farViewImage = "Live.png";
    GameScreenState.nowPlayingBgmName = "Live.ogg";
    ResetSaveManager();
    ScreenState keys;
    keys.keyAssign1 = 200;
    const struct {
        int32_t index;
        std::string saved;
    } reads[] = {{30, "Saved.png"}, {31, "SavedFog.png"}, {33, "Saved.ogg"}, {34, "SavedRain.ogg"},
                 {62, "Saved Face"}, {1, GetKeyAssignName(0, 1, &keys)}};
    for (const auto& c : reads) {
        EXPECT_EQ(GameSaveManager.ReadSaveSlotString(3, 9900000 + c.index, "Save/SaveData"), c.saved) << c.index;
        EXPECT_NE(ReadSystemString(c.index), c.saved) << c.index;
    }

    // Writes: what the running game shows (its layer names, reload marks,
    // faces, title and party graphics) stays; the save reads what was written
    // when its screen state carries the text. The party's graphics (10-15)
    // read as the running game's, but the save's own party takes them: its
    // load shows the hero and the follower with the written graphic.
    const std::string face = GameTextResources.slotFaces[1];
    const std::string title = WindowTitleText;
    const std::string player = GamePlayer.graphicName;
    ASSERT_GE(GamePlayer.followers.size(), 5u);
    const std::string follower = GamePlayer.followers[4].graphicName;
    WindowTitleRefresh = false;
    GameScreenState.farViewImageReload = GameScreenState.fogImageReload = false;
    const struct {
        int32_t index;
        bool carried;
    } writes[] = {{30, true}, {31, true}, {63, true}, {67, true}, {10, false}, {15, false}, {60, false}, {26, false}};
    for (const auto& c : writes) {
        const std::string live = ReadSystemString(c.index);
        GameSaveManager.WriteSaveSlotString(3, 9900000 + c.index, "Written.png", "Save/SaveData");
        EXPECT_EQ(ReadSystemString(c.index), live) << c.index;
        ResetSaveManager();
        EXPECT_EQ(GameSaveManager.ReadSaveSlotString(3, 9900000 + c.index, "Save/SaveData"),
                  c.carried ? "Written.png" : live)
            << c.index;
    }
    EXPECT_FALSE(GameScreenState.farViewImageReload);
    EXPECT_FALSE(GameScreenState.fogImageReload);
    EXPECT_EQ(GameTextResources.slotFaces[1], face);
    EXPECT_EQ(WindowTitleText, title);
    EXPECT_FALSE(WindowTitleRefresh);
    EXPECT_EQ(GamePlayer.graphicName, player);
    EXPECT_EQ(GamePlayer.followers[4].graphicName, follower);
    ASSERT_NE(player, "Written.png");
    ASSERT_NE(follower, "Written.png");

    ASSERT_TRUE(GameSaveManager.ReadSaveFile(3, true, false, "Save/SaveData"));
    EXPECT_EQ(GamePlayer.graphicName, "Written.png");
    ASSERT_GE(GamePlayer.followers.size(), 5u);
    EXPECT_EQ(GamePlayer.followers[4].graphicName, "Written.png");
    EXPECT_EQ(ReadSystemString(10), "Written.png");
}

// The faces a game chose for its font slots come back with a load: the slot
// draws with the face again and its system string names it. Names past the
// five slots survive a load and a re-save.
TEST_F(SaveFiles, ALoadGivesBackTheFontSlotFaces) {
    ASSERT_TRUE(SetFontSlotFace(1, "IPAexMincho"));
    GameScreenState.requestedFaces.resize(7);
    GameScreenState.requestedFaces[6] = "Seventh Face";
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(1, true, "Save/SaveData"));
    ResetLive();
    // The running game shows slot 1 in its own face again.
    ASSERT_TRUE(SetFontSlotFace(1, ""));
    const std::string usual = GameTextResources.slotFaces[1];
    ASSERT_NE(usual, "IPAexMincho");
    ASSERT_EQ(ReadSystemString(63), "<<NotFound>>");

    ASSERT_TRUE(GameSaveManager.ReadSaveFile(1, true, false, "Save/SaveData"));
    EXPECT_EQ(GameTextResources.slotFaces[1], "IPAexMincho");
    EXPECT_EQ(GameScreenState.faceFound[1], 1);
    EXPECT_EQ(ReadSystemString(63), "IPAexMincho");
    // Slots the game never set keep their own faces and answer as unset.
    EXPECT_EQ(ReadSystemString(62), "<<NotFound>>");
    EXPECT_EQ(GameScreenState.faceFound[0], 0);

    ASSERT_TRUE(GameSaveManager.WriteSaveFile(2, true, "Save/SaveData"));
    ASSERT_TRUE(GameSaveManager.ReadSaveFile(2, false, false, "Save/SaveData"));
    const std::vector<std::string>& faces = GameSaveManager.snapshots["Save/SaveData02.sav"].screen.requestedFaces;
    ASSERT_EQ(faces.size(), 7u);
    EXPECT_EQ(faces[1], "IPAexMincho");
    EXPECT_EQ(faces[6], "Seventh Face");
    SetFontSlotFace(1, "");
}

// In test play a load reads the common events again, so that a call by name
// finds what the author changed since; outside test play the table stays.
TEST_F(SaveFiles, ALoadInTestPlayReadsTheCommonEventsAgain) {
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(1, true, "Save/SaveData"));
    const size_t before = CommonEventTable.size();
    gamegen::GameDescription game = gamegen::SampleGame();
    game.AddCommonEvent("Added Since The Save");
    ASSERT_TRUE(game.Write(DataFolder));
    for (bool testPlay : {false, true}) {
        TestPlayFlag = testPlay;
        ResetLive();
        ASSERT_TRUE(GameSaveManager.ReadSaveFile(1, true, false, "Save/SaveData")) << testPlay;
        TestPlayFlag = false;
        const auto found = CommonEventNameIndex.find("Added Since The Save");
        if (!testPlay) {
            EXPECT_EQ(CommonEventTable.size(), before);
            EXPECT_EQ(found, CommonEventNameIndex.end());
            continue;
        }
        ASSERT_EQ(CommonEventTable.size(), before + 1);
        ASSERT_NE(found, CommonEventNameIndex.end());
        EXPECT_EQ(CommonEventTable[static_cast<size_t>(found->second)].name, "Added Since The Save");
        EXPECT_EQ(GameVariables->commonSelfNumbers.size(), before + 1);
    }
}

// A load keeps the program's frame-skip setting within 0-2 and draws with
// the factor that goes with it.
TEST_F(SaveFiles, ALoadHoldsTheFrameSkipToItsRange) {
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(1, true, "Save/SaveData"));
    const struct {
        int32_t setting, used;
        double factor;
    } cases[] = {{5, 2, 0.25}, {-1, 0, 1.0}, {1, 1, 0.5}, {0, 0, 1.0}};
    for (const auto& c : cases) {
        FrameSkipSetting = c.setting;
        FrameSkipDrawFactor = 9.0;
        ASSERT_TRUE(GameSaveManager.ReadSaveFile(1, true, false, "Save/SaveData")) << c.setting;
        EXPECT_EQ(FrameSkipSetting, c.used) << c.setting;
        EXPECT_EQ(GameScreenState.windowSizeSetting, c.used) << c.setting;
        EXPECT_EQ(FrameSkipDrawFactor, c.factor) << c.setting;
    }
    FrameSkipSetting = 0;
    FrameSkipDrawFactor = 1.0;
}

// The map-setting lists (image tiles) live in the screen state: a save's
// snapshot carries them; a new game starts without them, and so does a
// loaded one, since the file holds none.
TEST_F(SaveFiles, TheMapSettingListsGoWithTheScreenState) {
    GameScreenState.mapImageTiles.assign(3, ImageTileEntry{});
    GameScreenState.mapImageTiles[2].name = "Tile/lamp.png";
    GameScreenState.mapImageTiles[2].frames = 4;
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(1, true, "Save/SaveData"));
    const std::vector<ImageTileEntry>& held = GameSaveManager.snapshots["Save/SaveData01.sav"].screen.mapImageTiles;
    ASSERT_EQ(held.size(), 3u);
    EXPECT_EQ(held[2].name, "Tile/lamp.png");
    EXPECT_EQ(held[2].frames, 4);

    ASSERT_TRUE(GameSaveManager.ReadSaveFile(1, true, false, "Save/SaveData"));
    EXPECT_TRUE(GameScreenState.mapImageTiles.empty());

    GameScreenState.mapImageTiles.assign(2, ImageTileEntry{});
    ResetLive();  // as a return to the title does
    EXPECT_TRUE(GameScreenState.mapImageTiles.empty());
}

// Messages shown while a load runs name the command that loaded, not the
// fresh interpreter that took the running one's place.
TEST_F(SaveFiles, MessagesDuringALoadNameTheCommandThatLoaded) {
    PictureRecord picture;
    picture.number = 7;
    picture.sourceName = "Picture/missing.png";
    GamePictures.records.push_back(picture);
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(2, true, "Save/SaveData"));
    ResetLive();
    CurrentEventLocationHook = FormatRunningEventLocation;
    LastEventLocation = {12, -1, 3};
    RunningInterpreter = nullptr;
    const std::string loader = FormatRunningEventLocation();
    Game_Interpreter& running = GameScreenState.systemInterpreter;
    running.eventId = 12;
    running.currentLine = 3;
    RunningInterpreter = &running;
    ASSERT_EQ(FormatRunningEventLocation(), loader);
    ShownErrors().clear();
    ASSERT_TRUE(GameSaveManager.ReadSaveFile(2, true, false, "Save/SaveData"));
    ASSERT_EQ(ShownErrors().size(), 1u);
    const std::string& shown = ShownErrors()[0];
    EXPECT_NE(shown.find("Picture/missing.png"), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.rfind('\n') + 1), loader) << shown;
    CurrentEventLocationHook = nullptr;
    RunningInterpreter = nullptr;
}

// Gives every field of a part a value of its own (never its default) and
// remembers how the dump must show it: "name":value.
class KnownValues {
public:
    template <class T>
    void Int(const char* name, T& field) {
        const int32_t k = next_++;
        if constexpr (sizeof(T) == 1)
            field = static_cast<T>(2 + k % 250);
        else if constexpr (sizeof(T) == 2)
            field = static_cast<T>(1000 + k);
        else
            field = static_cast<T>(100000 + 13 * k);
        Raw(name, std::to_string(static_cast<long long>(field)));
    }
    void Flag(const char* name, bool& field) {
        field = true;
        Raw(name, "true");
    }
    void Text(const char* name, std::string& field) {
        field = std::string(name) + "-" + std::to_string(next_++);
        Raw(name, datadump::Quote(field));
    }
    void Raw(const char* name, const std::string& json) { expected.push_back("\"" + std::string(name) + "\":" + json); }
    std::vector<std::string> expected;

private:
    int32_t next_ = 1;
};

std::string JsonInts(const std::vector<int32_t>& v) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + std::to_string(v[i]);
    return out + "]";
}

void KnowCharacter(KnownValues& k, Game_Character& c) {
    k.Int("id", c.id);
    k.Int("x", c.x);
    k.Int("y", c.y);
    k.Int("lift", c.lift);
    k.Int("erased", c.erased);
    k.Int("graphicNumber", c.graphicNumber);
    std::string name;
    k.Text("graphicName", name);
    c.SetGraphic(name);
    k.Int("opacity", c.opacity);
    k.Int("blendMode", c.blendMode);
    k.Int("facing", c.facing);
    k.Int("pattern", c.pattern);
    k.Int("forcedRoute", c.forcedRoute);
    k.Int("passThrough", c.passThrough);
    c.route.commands.resize(1);
    c.route.commands[0].code = 7;
    c.route.commands[0].args = {31, 32};
    c.route.extraSetting = 3;
    k.Raw("route", datadump::ToJson(c.route));
    c.savedRoute.speed = 5;
    c.savedRoute.commands.resize(2);
    k.Raw("savedRoute", datadump::ToJson(c.savedRoute));
    k.Int("moveType", c.moveType);
    k.Int("moveSpeed", c.moveSpeed);
    k.Int("frequency", c.frequency);
    k.Int("animationSpeed", c.animationSpeed);
    k.Int("routeIndex", c.routeIndex);
    k.Int("savedRouteIndex", c.savedRouteIndex);
    k.Int("directionFix", c.directionFix);
    k.Int("alwaysOnTop", c.alwaysOnTop);
    k.Int("holdByte", c.holdByte);
    c.numberList = {71, -72, 73};
    k.Raw("numberList", JsonInts(c.numberList));
    k.Int("walkAnimation", c.walkAnimation);
    k.Int("steppingAnimation", c.steppingAnimation);
    k.Int("pulseColour", c.pulseColour);
    k.Int("pulsePeriod", c.pulsePeriod);
    k.Int("pulseCounter", c.pulseCounter);
    k.Int("pulseMode", c.pulseMode);
    k.Int("stepSize", c.stepSize);
    k.Int("fadeTarget", c.fadeTarget);
    k.Int("fadeDuration", c.fadeDuration);
    k.Int("fadeRemaining", c.fadeRemaining);
    c.overlayGraphics = {"over-1", "over-2"};
    k.Raw("overlayGraphics", "[\"over-1\",\"over-2\"]");
    k.Int("overlayIndex", c.overlayIndex);
    k.Int("smoothingMode", c.smoothingMode);
    c.pixelOffsetX = 5;
    c.pixelOffsetY = 6;
    k.Raw("pixelOffsetX", "5");
    k.Raw("pixelOffsetY", "6");
    // The reader derives the real position from the position and the offsets.
    k.Raw("realX", std::to_string(c.x * GameTileSize * 2 + 4 * 5));
    k.Raw("realY", std::to_string(c.y * GameTileSize * 2 + 4 * 6));
}

void KnowScreen(KnownValues& k, ScreenState& c) {
    c.savedByte0 = 0xFE;  // transition image 254; only 0xFF is the plain fade
    k.Raw("transitionKind", "254");
    k.Int("transitionHold", c.savedByte1);
    k.Int("downloadState", c.downloadState);
    k.Int("transitionFrames", c.savedInt0);
    c.currentBgmEntry = -50;  // far below the by-name entries
    c.currentBgsEntry = -60;
    k.Raw("bgmEntry", "-50");
    k.Raw("bgsEntry", "-60");
    c.screenScale = 0.5f;
    k.Raw("screenScale", "0.5");
    k.Int("windowSizeSetting", c.windowSizeSetting);
    for (auto [name, field] : {std::pair{"messageFirstLineNumber", &c.systemValue0}, {"messageWindowX", &c.messageWindowX},
                               {"messageWindowY", &c.messageWindowY}, {"choiceCentreX", &c.systemValue3},
                               {"choiceTop", &c.systemValue4}, {"choiceDecideSound", &c.systemValue17},
                               {"choiceCursorSound", &c.systemValue18}, {"choiceCancelSound", &c.systemValue19},
                               {"choiceStartLine", &c.systemValue7}})
        k.Int(name, *field);
    auto three = [&](const char* name, int16_t* v, int16_t first) {
        for (int i = 0; i < 3; ++i) v[i] = static_cast<int16_t>(first + i);
        k.Raw(name, JsonInts({v[0], v[1], v[2]}));
    };
    three("toneCurrent", c.toneCurrent, -30);
    three("toneTarget", c.toneTarget, 40);
    three("toneOrigin", c.toneOrigin, 50);
    k.Int("toneFramesLeft", c.toneFramesLeft);
    k.Int("toneFramesTotal", c.toneFramesTotal);
    three("flashColor", c.flashColor, 300);
    k.Int("flashFramesLeft", c.flashFramesLeft);
    k.Int("flashFramesTotal", c.flashFramesTotal);
    for (auto [name, field] :
         {std::pair{"defaultTextSize", &c.defaultTextSize}, {"farViewGraph", &c.farViewGraph},
          {"farViewScrollX", &c.farViewScrollX}, {"farViewScrollY", &c.farViewScrollY}, {"fogGraph", &c.fogGraph},
          {"fogScrollX", &c.fogScrollX}, {"fogScrollY", &c.fogScrollY}, {"fogBlend", &c.fogValue64},
          {"fogOpacity", &c.fogOpacity}})
        k.Int(name, *field);
    k.Int("eventsMoveWhileBusy", c.stopFlag);
    k.Int("partyHeight", c.partyValue);
    k.Int("keyRepeatDelay", c.keyRepeatDelay);
    k.Int("keyRepeatInterval", c.keyRepeatInterval);
    k.Int("pauseSignX", c.pauseSignX);
    k.Int("pauseSignOffset", c.pauseSignOffset);
    k.Int("textEntryX", c.windowValue40);
    k.Int("textEntryY", c.windowValue41);
    k.Int("messageSpeed", c.messageSpeed);
    k.Int("defaultTextSpeed", c.systemValue11);
    k.Int("messageOpenDelay", c.messageOpenDelay);
    k.Int("choiceSkinMode", c.choiceFlag);
    k.Int("scrollLocked", c.scrollValue);
    k.Int("textShadowOffset", c.textValue);
    k.Int("mouseConfirm", c.mouseConfirm);
    k.Int("commandValue1", c.commandValue1);
    k.Int("commandValue2", c.commandValue2);
    k.Int("commandFlag", c.commandFlag);
    c.partyNames = {"Alice", "Bob"};
    k.Raw("partyNames", "[\"Alice\",\"Bob\"]");
    c.partyMembers = {81, 82, 83, 84, 85, 86};
    k.Raw("partyMembers", JsonInts(c.partyMembers));
    for (auto [name, field] :
         {std::pair{"choiceCursorBlend", &c.choiceValue}, {"farViewScrollDivisor", &c.farViewValue}, {"fogValue", &c.fogValue},
          {"keyWaitConfirmRepeats", &c.keyInputValue59}, {"keyWaitCancelRepeats", &c.keyInputValue60},
          {"keyAssign1", &c.keyAssign1}, {"padAssign1", &c.padAssign1}, {"keyAssign2", &c.keyAssign2},
          {"padAssign2", &c.padAssign2}, {"keyAssign3", &c.keyAssign3}, {"padAssign3", &c.padAssign3}})
        k.Int(name, *field);
    k.Int("followerSpacing", c.followerValue);
    k.Text("systemString1", c.systemString1);
    k.Text("systemString2", c.systemString2);
    for (auto [name, field] : {std::pair{"systemValue28", &c.systemValue28}, {"bgmMasterVolume", &c.bgmMasterVolume},
                               {"bgsMasterVolume", &c.bgsMasterVolume}, {"seMasterVolume", &c.seMasterVolume}})
        k.Int(name, *field);
    k.Text("bgm", c.nowPlayingBgmName);
    k.Int("bgmVolume", c.nowPlayingBgmVolume);
    k.Int("bgmTempo", c.nowPlayingBgmTempo);
    k.Int("bgmLoopStartOrKey", c.nowPlayingBgmItem3);
    k.Text("bgs", c.nowPlayingBgsName);
    k.Int("bgsVolume", c.nowPlayingBgsVolume);
    k.Int("bgsTempo", c.nowPlayingBgsTempo);
    k.Int("bgsLoopStartOrKey", c.nowPlayingBgsItem3);
    k.Text("farViewImage", c.farViewImage);
    k.Text("fogImage", c.fogImage);
    k.Int("mouseCursorVisible", c.mouseCursorVisible);
    k.Int("followersVisible", c.followersVisible);
    k.Text("savedString1", c.savedString1);
    k.Text("savedString3", c.savedString3);
    k.Text("savedString2", c.savedString2);
    for (auto [name, field] :
         {std::pair{"charactersShiftY", &c.characterValue}, {"textEntryFontStyle", &c.screenValue42},
          {"routesRunWhileMoving", &c.moveRouteValue}, {"rubyTextSize", &c.textValue2}, {"extraTileImages", &c.tilesetValue},
          {"pictureSampling", &c.pictureValue123}, {"fontThickness", &c.textValue125},
          {"mapSmoothDrawing", &c.screenValue122}, {"mapLayersNotSaved", &c.mapValue127},
          {"diagonalSpeedX", &c.animationValue129}, {"diagonalSpeedY", &c.animationValue130},
          {"scrollCentreOffsetX", &c.scrollValue131}, {"scrollCentreOffsetY", &c.scrollValue132}})
        k.Int(name, *field);
    k.Int("padHatUsable", c.inputFlag134);
    k.Int("padStickUsable", c.inputFlag135);
    k.Int("limitRowsAboveScreen", c.characterDepthValue);
    c.filterActive = 0;  // an active filter would make a work screen
    k.Raw("filterActive", "0");
    k.Int("filterModeMap", c.filterModeMap);
    k.Int("filterModeScreen", c.filterModeScreen);
    int32_t n = 500;
    for (auto [name, set] : {std::pair{"filterSet1", &c.filterSet1}, {"filterSet2", &c.filterSet2}}) {
        for (int32_t* v : {&set->target[0], &set->target[1], &set->target[2], &set->blurTarget, &set->colourLeft,
                           &set->blurLeft, &set->origin[0], &set->origin[1], &set->origin[2], &set->blurOrigin,
                           &set->colourTotal, &set->blurTotal})
            *v = n++;
        const int32_t f = set->target[0];
        k.Raw(name, "{\"target\":" + JsonInts({f, f + 1, f + 2}) + ",\"blurTarget\":" + std::to_string(f + 3) +
                        ",\"colourLeft\":" + std::to_string(f + 4) + ",\"blurLeft\":" + std::to_string(f + 5) +
                        ",\"origin\":" + JsonInts({f + 6, f + 7, f + 8}) + ",\"blurOrigin\":" +
                        std::to_string(f + 9) + ",\"colourTotal\":" + std::to_string(f + 10) +
                        ",\"blurTotal\":" + std::to_string(f + 11) + "}");
    }
    k.Int("mapEffect", c.mapEffectValue);
    k.Int("choiceOffsetX", c.choiceOffsetX);
    k.Int("choiceOffsetY", c.choiceOffsetY);
    c.messageLanguage = 0;
    k.Raw("messageLanguage", "0");
    k.Text("windowTitleExtra", c.windowTitleExtra);
    c.requestedFaces = {"f1", "f2", "f3", "f4", "f5"};
    k.Raw("requestedFaces", "[\"f1\",\"f2\",\"f3\",\"f4\",\"f5\"]");
}

void KnowPicture(KnownValues& k, PictureRecord& p) {
    k.Int("number", p.number);
    k.Flag("erasing", p.erasing);
    p.removed = false;  // the list drops a removed record
    k.Raw("removed", "false");
    k.Int("anchor", p.anchor);
    k.Raw("isString", "false");
    k.Raw("isWindow", "false");
    k.Text("sourceName", p.sourceName);
    p.x = 123;
    p.y = -45;
    k.Raw("x", "123");
    k.Raw("y", "-45");
    for (auto [name, field] : {std::pair{"divisionX", &p.divisionX}, {"divisionY", &p.divisionY},
                               {"pattern", &p.pattern}, {"opacity", &p.opacity}, {"blend", &p.blend},
                               {"moveRemaining", &p.moveRemaining}, {"moveTotal", &p.moveTotal}})
        k.Int(name, *field);
    // Ten-digit values: every digit shows.
    p.zoomX = 1234567891;
    p.zoomY = -2147483648.0;
    k.Raw("zoomX", "1234567891");
    k.Raw("zoomY", "-2147483648");
    for (auto [name, field] :
         {std::pair{"angle", &p.angle}, {"colourR", &p.colourR}, {"colourG", &p.colourG}, {"colourB", &p.colourB},
          {"colourRFrom", &p.colourRFrom}, {"colourGFrom", &p.colourGFrom}, {"colourBFrom", &p.colourBFrom},
          {"tone", &p.tone}, {"toneFrom", &p.toneFrom}, {"toneRemaining", &p.toneRemaining},
          {"toneTotal", &p.toneTotal}, {"shiftX", &p.shiftX}, {"shiftY", &p.shiftY}, {"shiftXFrom", &p.shiftXFrom},
          {"shiftYFrom", &p.shiftYFrom}, {"shiftRemaining", &p.shiftRemaining}, {"shiftTotal", &p.shiftTotal},
          {"zoomPointX", &p.zoomPointX}, {"zoomPointXFrom", &p.zoomPointXFrom}, {"zoomPointY", &p.zoomPointY},
          {"zoomPointYFrom", &p.zoomPointYFrom}, {"zoomPointRemaining", &p.zoomPointRemaining},
          {"zoomPointTotal", &p.zoomPointTotal}, {"zoomPercent", &p.zoomPercent},
          {"zoomPercentFrom", &p.zoomPercentFrom}})
        k.Int(name, *field);
    k.Flag("onMap", p.onMap);
    k.Flag("tileWindow", p.tileWindow);
    k.Flag("freeForm", p.freeForm);
    for (int i = 0; i < 4; ++i) {
        p.cornerX[i] = 10 + i;
        p.cornerY[i] = -20 - i;
    }
    p.cornerX[3] = 2147483647;
    p.cornerY[3] = -1999999999;
    k.Raw("cornerX", "[10,11,12,2147483647]");
    k.Raw("cornerY", "[-20,-21,-22,-1999999999]");
    for (auto [name, field] :
         {std::pair{"blinkColour", &p.blinkColour}, {"blinkPeriod", &p.blinkPeriod},
          {"blinkCounter", &p.blinkCounter}, {"blinkMode", &p.blinkMode}, {"swingX", &p.swingX},
          {"swingY", &p.swingY}, {"swingCounter", &p.swingCounter}, {"swingPeriod", &p.swingPeriod},
          {"swingPause", &p.swingPause}, {"animFirst", &p.animFirst}, {"animLast", &p.animLast},
          {"animCounter", &p.animCounter}, {"animInterval", &p.animInterval}, {"animMode", &p.animMode},
          {"animCurrent", &p.animCurrent}})
        k.Int(name, *field);
    for (int i = 1; i < 4; ++i) {
        p.shownAt[i] = 60 + i;
        p.movedAt[i] = 70 + i;
    }
    k.Raw("shownAt", "[61,62,63]");
    k.Raw("movedAt", "[71,72,73]");
    for (auto [name, field] :
         {std::pair{"shapeKind", &p.shapeKind}, {"shapeParam", &p.shapeParam}, {"shapeFilled", &p.shapeFilled},
          {"pivotX", &p.pivotX}, {"pivotXFrom", &p.pivotXFrom}, {"pivotY", &p.pivotY}, {"pivotYFrom", &p.pivotYFrom},
          {"pivotTotal", &p.pivotTotal}, {"pivotRemaining", &p.pivotRemaining}, {"scaleX", &p.scaleX},
          {"scaleXFrom", &p.scaleXFrom}, {"scaleY", &p.scaleY}, {"scaleYFrom", &p.scaleYFrom},
          {"scaleTotal", &p.scaleTotal}, {"scaleRemaining", &p.scaleRemaining}, {"angleAdd", &p.angleAdd},
          {"angleAddFrom", &p.angleAddFrom}, {"angleAddTotal", &p.angleAddTotal},
          {"angleAddRemaining", &p.angleAddRemaining}, {"pointSampling", &p.pointSampling},
          {"opacityAdd", &p.opacityAdd}, {"opacityAddFrom", &p.opacityAddFrom},
          {"opacityAddTotal", &p.opacityAddTotal}, {"opacityAddRemaining", &p.opacityAddRemaining},
          {"movieTime", &p.movieTime}, {"moviePlaying", &p.moviePlaying}, {"movieLoop", &p.movieLoop},
          {"movieVolume", &p.movieVolume}, {"movieSpeed", &p.movieSpeed}})
        k.Int(name, *field);
    p.appliedFilters = {{1, 2}, {3}};
    k.Raw("appliedFilters", "[[1,2],[3]]");
    k.Int("maskMode", p.maskMode);
    p.captureSource = -5;  // 1 or more would mark a capture, which a read removes
    k.Raw("captureSource", "-5");
    for (auto [name, field] : {std::pair{"cutEnabled", &p.cutEnabled}, {"cutX", &p.cutX}, {"cutWidth", &p.cutWidth},
                               {"cutY", &p.cutY}, {"cutHeight", &p.cutHeight}})
        k.Int(name, *field);
}

// A save with a known value in every field of every section: the dump shows
// each, inside its own part.
TEST_F(SaveFiles, TheDumpShowsEveryFieldOfEverySection) {
    const std::string path = "Save/SaveData05.sav";
    GameStateSnapshot& s = GameSaveManager.snapshots[path];
    KnownValues map, screen, variables, player, followers, pictures, rest;

    map.Int("mapId", s.map.mapId);
    map.Int("displayX", s.map.displayX);
    map.Int("displayY", s.map.displayY);
    s.map.data.header.width = 2;
    s.map.data.header.height = 3;
    map.Raw("width", "2");
    map.Raw("height", "3");
    map.Raw("layersSaved", "true");
    int32_t cell = 900;
    std::string layers = "[";
    for (size_t l = 0; l < 3; ++l) {
        s.map.data.layers[l].assign(2, std::vector<int32_t>(3));
        layers += l ? ",[" : "[";
        for (size_t x = 0; x < 2; ++x) {
            for (int32_t& v : s.map.data.layers[l][x]) v = cell++;
            layers += (x ? "," : "") + JsonInts(s.map.data.layers[l][x]);
        }
        layers += "]";
    }
    map.Raw("layers", layers + "]");
    map.Text("baseImageName", s.map.baseImageName);
    std::string autotiles = "[";
    for (size_t i = 0; i < 31; ++i) {
        s.map.autotileImageNames[i] = "auto" + std::to_string(i);
        autotiles += (i ? ",\"" : "\"") + s.map.autotileImageNames[i] + "\"";
    }
    map.Raw("autotileImageNames", autotiles + "]");
    s.map.chipAttributes = {0x10, 0x204, 7};
    map.Raw("chipAttributes", "[16,516,7]");
    s.map.events.resize(1);
    s.map.events[0].x = 4242;
    map.Raw("x", "4242");
    ZoomState& z = s.map.zoom;
    int32_t zoomValue = 61;
    for (int32_t* v : {&z.targetX, &z.startX, &z.targetY, &z.startY, &z.targetZoom, &z.startZoom, &z.duration,
                       &z.remaining, &z.currentX, &z.currentY, &z.currentZoom})
        *v = zoomValue++;
    map.Raw("zoom", "{\"targetX\":61,\"startX\":62,\"targetY\":63,\"startY\":64,\"targetZoom\":65,\"startZoom\":66,"
                    "\"duration\":67,\"remaining\":68,\"currentX\":69,\"currentY\":70,\"currentZoom\":71}");
    s.map.reserved = {8, 9};
    map.Raw("reserved", "[8,9]");

    KnowScreen(screen, s.screen);

    s.seedFromFile = true;
    s.seed = 31337;
    variables.Raw("seed", "31337");
    s.variables.mapSelfVariables = {{{1, 2}}, {}};
    variables.Raw("mapSelfVariables", "[[[1,2]],[]]");
    // Two sets, as long as the fresh store's (a read never shortens a set).
    s.variables.variableSets.resize(2);
    for (std::vector<int32_t>& set : s.variables.variableSets) set.resize(std::max<size_t>(set.size(), 2));
    s.variables.variableSets[0][1] = 4;
    s.variables.variableSets[1][0] = 5;
    variables.Raw("variableSets", "[" + JsonInts(s.variables.variableSets[0]) + "," +
                                      JsonInts(s.variables.variableSets[1]) + "]");
    s.variables.stringVariables = {"sv1", "sv2"};
    variables.Raw("stringVariables", "[\"sv1\",\"sv2\"]");
    // The first common event's; the sample game's other common events follow.
    s.variables.commonSelfNumbers = {{6, 7}};
    variables.Raw("commonSelfVariables", "[[6,7]");
    s.variables.commonSelfStrings = {{"cs1"}};
    variables.Raw("commonSelfStrings", "[[\"cs1\"]");

    KnowCharacter(player, s.player);
    for (size_t i = 0; i < s.player.followers.size(); ++i) {
        s.player.followers[i].x = 5000 + static_cast<int32_t>(i);
        followers.Raw("x", std::to_string(5000 + i));
    }
    followers.Raw("followerCount", "5");
    followers.Int("trailFrozen", s.player.trailFrozen);
    followers.Int("movedThisFrame", s.player.movedThisFrame);
    s.player.moveHistory = {2, 4, 6};
    followers.Raw("moveHistory", "[2,4,6]");
    s.player.slideHistoryX = {1, -2};
    s.player.slideHistoryY = {3, -4};
    followers.Raw("slideHistory", "[[1,3],[-2,-4]]");

    s.pictures.records.resize(1);
    KnowPicture(pictures, s.pictures.records[0]);

    s.replay.Codes = {250, 3};
    s.replay.Values = {77, 5};
    s.replayFromFile = true;
    rest.Raw("pictureCount", "1");
    rest.Raw("databaseMarker", "111");
    rest.Raw("typeCount", std::to_string(s.variableDatabase.types.size()));
    rest.Raw("replayFlag", "1");
    rest.Raw("replayRecord", "{\"codes\":[250,3],\"values\":[77,5]}");
    rest.Raw("title", datadump::Quote(GameBasicData.texts[0]));
    rest.Raw("textMark", "85");
    rest.Raw("trailingBytes", "7");

    ASSERT_TRUE(GameSaveManager.WriteSaveFile(5, false, "Save/SaveData"));
    std::vector<uint8_t> file = ReadWholeFile(Path(path));
    file.resize(file.size() + 7, 0);
    WriteWholeFile(Path(path), file);
    const int32_t language = MessageLanguage;
    const datadump::SaveDumpResult r = datadump::DumpSaveFile(Path(path), DataFolder, false);
    MessageLanguage = language;
    ASSERT_TRUE(r.read) << r.json;
    auto part = [&](const char* from, const char* to) {
        const size_t a = r.json.find(from), b = r.json.find(to);
        EXPECT_NE(a, std::string::npos) << from;
        EXPECT_NE(b, std::string::npos) << to;
        return a == std::string::npos || b == std::string::npos || b < a ? std::string() : r.json.substr(a, b - a);
    };
    const struct {
        const KnownValues* values;
        std::string text;
    } parts[] = {
        {&map, part("\"map\":", "\"screenState\":")},
        {&screen, part("\"screenState\":", "\"variableStore\":")},
        {&variables, part("\"variableStore\":", "\"player\":")},
        {&player, part("\"player\":", "\"followerCount\":")},
        {&followers, part("\"followerCount\":", "\"pictureCount\":")},
        {&pictures, part("\"pictures\":", "\"databaseMarker\":")},
        {&rest, r.json},
    };
    size_t checked = 0;
    for (const auto& p : parts)
        for (const std::string& want : p.values->expected) {
            EXPECT_NE(p.text.find(want), std::string::npos) << want;
            ++checked;
        }
    EXPECT_GT(checked, 290u);
    // A screen-state key says what the field holds, or which system value
    // events reach it as: no slot name with a number ("inputFlag134"). The
    // two values the command section keeps are read by nothing here: they
    // keep their slots' names.
    const std::string screenText = part("\"screenState\":", "\"variableStore\":");
    const std::regex slotName("\"([a-zA-Z]+(Value|Flag)[0-9]+)\":");
    for (std::sregex_iterator it(screenText.begin(), screenText.end(), slotName), end; it != end; ++it) {
        const std::string key = (*it)[1];
        if (key == "commandValue1" || key == "commandValue2") continue;
        EXPECT_EQ(key.rfind("systemValue", 0), 0u) << key;
    }
}

TEST_F(SaveFiles, SavingDuringReplayWritesNothing) {
    ReplayPlayback = true;
    EXPECT_TRUE(GameSaveManager.WriteSaveFile(9, true, "Save/SaveData"));
    EXPECT_FALSE(std::filesystem::exists(Path("Save/SaveData09.sav")));
    ReplayPlayback = false;
}

TEST_F(SaveFiles, AReplayRecordStartsPlayback) {
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(10, true, "Save/SaveData"));
    GameStateSnapshot& s = GameSaveManager.snapshots["Save/SaveData10.sav"];
    s.replay.Codes = {250, 3, 5};
    s.replay.Values = {77, ReplayUp, ReplayConfirm};
    s.replayFromFile = true;
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(10, false, "Save/SaveData"));
    ResetSaveManager();
    GameSystemState.sceneState = 1;
    ASSERT_TRUE(GameSaveManager.ReadSaveFile(10, false, true, "Save/SaveData"));
    EXPECT_TRUE(ReplayPlayback);
    EXPECT_EQ(GameSystemState.sceneState, 0);
    EXPECT_EQ(CurrentReplay.Codes, (std::vector<uint8_t>{250, 3, 5}));
    EXPECT_EQ(CurrentReplay.Values, (std::vector<int32_t>{77, ReplayUp, ReplayConfirm}));
    ReplayPlayback = false;
}

TEST_F(SaveFiles, SnapshotCopiesPointAtTheirOwnScreen) {
    GameStateSnapshot a;
    a.variables.variableSets[0] = {4};
    GameStateSnapshot b(a);
    GameStateSnapshot c(std::move(b));
    GameStateSnapshot d;
    d = c;
    GameStateSnapshot e;
    e = std::move(d);
    for (GameStateSnapshot* s : {&a, &c, &e}) EXPECT_EQ(s->variables.screenState, &s->screen);
    EXPECT_EQ(e.variables.variableSets[0], std::vector<int32_t>{4});
}

// Live handles counted: the text entry while it is still being edited, and
// the soft images (the captures).
int LiveTextEntry = 0;
std::pair<int, int> LiveEntriesAndImages() {
    using namespace VoDov;
    return {GetKeyInputStatus(LiveTextEntry) == 0 ? 1 : 0, HandleKindTable[HANDLEKIND_SOFTIMAGE].liveCount};
}

// A snapshot carries the live game's handle values as numbers: no copy,
// move, reset, read, write or destruction of one may delete a handle the
// live game still uses, nor finish its text entry into its variables.
TEST_F(SaveFiles, NoSnapshotOperationDeletesALiveHandle) {
    GameVariables->stringVariables.assign(4, "kept");
    const bool softImagesStarted = VoDov::StartSoftImageSystem() == 0;
    const int entry = VoDov::CreateKeyInput(20, 1, 0, 0, 0, 0);
    const int capture = VoDov::CreateSoftImage(8, 8);
    ASSERT_GT(entry, 0);
    ASSERT_NE(capture, -1);
    LiveTextEntry = entry;
    Game_Interpreter& live = GameScreenState.systemInterpreter;
    live.textInputHandle = entry;
    live.textInputTarget = 3000000;
    live.textInputText = "typed";
    live.child = std::make_unique<Game_Interpreter>();
    live.child->textInputHandle = entry;
    GameScreenState.captureImage1 = capture;
    const std::pair<int, int> before = LiveEntriesAndImages();
    ASSERT_GE(before.first, 1);
    ASSERT_GE(before.second, 1);
    {
        GameStateSnapshot a;
        a.TakeLive();
        GameStateSnapshot b(a);
        GameStateSnapshot c(std::move(b));
        GameStateSnapshot d;
        d = c;
        d = std::move(c);
        d.TakeLive();
        a.ResetForReading();
        EXPECT_EQ(LiveEntriesAndImages(), before);
    }
    EXPECT_EQ(LiveEntriesAndImages(), before);
    // Through the manager: a write, a plain read, slot values and a reset.
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(4, true, "Save/SaveData"));
    ASSERT_TRUE(GameSaveManager.ReadSaveFile(4, false, false, "Save/SaveData"));
    GameSaveManager.WriteSaveSlotValue(4, 2000001, 5, "Save/SaveData");
    EXPECT_EQ(GameSaveManager.ReadSaveSlotValue(4, 2000001, "Save/SaveData"), 5);
    ResetSaveManager();
    EXPECT_EQ(LiveEntriesAndImages(), before);
    EXPECT_EQ(GameVariables->stringVariables[0], "kept");
    EXPECT_EQ(live.textInputHandle, entry);
    EXPECT_EQ(GameScreenState.captureImage1, capture);
    live.child->textInputHandle = 0;
    live.child.reset();
    live.textInputHandle = 0;
    GameScreenState.captureImage1 = -1;
    EXPECT_EQ(VoDov::ReleaseKeyInput(entry), 0);
    EXPECT_EQ(VoDov::DeleteSoftImage(capture), 0);
    if (softImagesStarted) VoDov::EndSoftImageSystem();
}

// The software renderer on a test display, started inside a save test.
struct SoftwareScreen : Graphics2Test::ScreenFixture {
    void TestBody() override {}
    void Begin() {
        SetUp();
        Start(64, 48, 32);
    }
    void End() { TearDown(); }
};

// A game load deletes the graphs of the game it replaces; graphs marked as
// kept stay.
TEST_F(SaveFiles, AGameLoadDeletesTheGraphsNotKept) {
    using namespace VoDov;
    SoftwareScreen screen;
    screen.Begin();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(GameSaveManager.WriteSaveFile(5, true, "Save/SaveData"));
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.keepOnDeleteAll = 1;
    const int kept = MakeGraphWithParams(&params, 8, 8, 0, 0, 0, 0, nullptr);
    const int plain = CreateGraphOfSize(8, 8, 0);
    ASSERT_EQ(IsGraphHandleValid(plain), 1);
    EXPECT_TRUE(GameSaveManager.ReadSaveFile(5, true, false, "Save/SaveData"));
    EXPECT_EQ(IsGraphHandleValid(plain), 0);
    EXPECT_EQ(IsGraphHandleValid(kept), 1);
    screen.End();
}

TEST(InputReset, ResetGameGlobalsRestoresPermissionsAndClearsSimulatedInput) {
    CurrentInput.AllowCancel = 0;
    CurrentInput.AllowPad = 0;
    CurrentInput.KeyPermission[30] = 0;
    CurrentInput.VirtualConfirm = 1;
    CurrentInput.VirtualKeys[3] = 1;
    CurrentInput.ForcedMouseX = 5;
    CurrentInput.Keys[10] = 1;
    CurrentInput.RawKeys[10] = 1;
    CurrentInput.HatAngle = 9000;
    ResetGameGlobals();
    const struct {
        const char* field;
        int64_t got, want;
    } cases[] = {
        {"AllowCancel", CurrentInput.AllowCancel, 1},   {"AllowPad", CurrentInput.AllowPad, 1},
        {"KeyPermission", CurrentInput.KeyPermission[30], 1}, {"VirtualConfirm", CurrentInput.VirtualConfirm, 0},
        {"VirtualKeys", CurrentInput.VirtualKeys[3], 0},  {"ForcedMouseX", CurrentInput.ForcedMouseX, -1000},
        {"Keys", CurrentInput.Keys[10], 0},               {"RawKeys kept", CurrentInput.RawKeys[10], 1},
        {"HatAngle", CurrentInput.HatAngle, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.field;
}

}  // namespace
