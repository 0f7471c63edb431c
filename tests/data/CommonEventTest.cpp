/*
 * Checks the common-event loader and importer by a round trip: events are built in memory, gamegen
 * turns them into file bytes, and the game's reader fills the global CommonEventTable, which is
 * compared with what went in. Damage is made by patching or cutting those bytes, and the outcome
 * is read from the table and from the captured message boxes. Since the table is global, tests
 * that expect it to stay untouched first give it a known size. The patched offsets rely on a
 * ten-byte header, then the version byte, then a four-byte count.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "game/data/DataImage.h"
#include "tools/gamegen/GameGen.h"

using gamegen::Command;
using gamegen::FileForm;
using gamegen::TextEncoding;

namespace {

// Fills the record with recognisable values, so a field lost or shifted in reading shows up as a
// mismatch. nameList gets 13 names because a fresh record already holds 11, which makes the reader
// grow the list.
CommonEvent FullEvent(const std::string& name) {
    CommonEvent e;
    e.name = name;
    e.startByte = 0x21;
    e.conditionVariable = 2000005;
    e.conditionValue = 3;
    e.settingByte1 = 4;
    e.settingByte2 = 5;
    e.commands = gamegen::CommandList({gamegen::ShowMessage("こんにちは\\v[1]"), Command({121, 2000001, 1, 0, 12})});
    e.byteList = {1, 2};
    e.note = "メモ";
    e.nameList = std::vector<std::string>(13, "n");
    e.settingBytes = {9, 8, 7};
    e.stringTables = std::vector<std::vector<std::string>>(12, {"s", "t"});
    e.intTables = std::vector<std::vector<int32_t>>(11, {1, -2});
    e.intList = {5, 6, 7, 8, 9, 10};
    e.selfNames[3] = "回数";
    e.extraNumber = 42;
    e.text3 = "三";
    e.returnSelfIndex = 7;
    e.text4 = "四";
    return e;
}

// The record as a reader of a file that ends after lastBlock sees it.
CommonEvent Trimmed(CommonEvent e, int lastBlock) {
    CommonEvent d;
    // Blocks are cumulative, so each test resets what arrives later than lastBlock. With lastBlock
    // 2, text3, text4 and returnSelfIndex fall back to their defaults, while the self names and
    // the lists of block 1 stay.
    if (lastBlock < 4) e.text4 = d.text4, e.returnSelfIndex = d.returnSelfIndex;
    if (lastBlock < 3) e.text3 = d.text3;
    if (lastBlock < 2) e.selfNames = d.selfNames, e.extraNumber = d.extraNumber;
    if (lastBlock < 1)
        e.nameList = d.nameList, e.settingBytes = d.settingBytes, e.stringTables = d.stringTables,
        e.intTables = d.intTables, e.intList = d.intList;
    return e;
}

class CommonEvents : public DataTest {
protected:
    void Write(const std::vector<uint8_t>& bytes) {
        gamegen::WriteFileBytes(folder + "BasicData/CommonEvent.dat", bytes);
    }
};

TEST_F(CommonEvents, EveryBlockVersionFormAndEncodingReadsBack) {
    std::vector<CommonEvent> events{FullEvent("一"), FullEvent("two")};
    // A loaded record has its slot number as id, and the comparison below includes the id, so the
    // second event needs 1 to match.
    events[1].id = 1;
    struct Case {
        int lastBlock;
        FileForm form;
    } cases[] = {{0, FileForm::Plain},       {1, FileForm::Plain},     {2, FileForm::Plain},
                 {3, FileForm::Plain},       {4, FileForm::Plain},     {4, FileForm::SeededPlain},
                 {4, FileForm::Scrambled},   {4, FileForm::Protected}, {1, FileForm::Protected}};
    for (const Case& c : cases) {
        for (TextEncoding enc : {TextEncoding::Utf8, TextEncoding::CodePage932}) {
            Write(gamegen::BuildCommonEventFile(events, c.form, enc, {}, 0x90, c.lastBlock));
            LoadCommonEvents("BasicData/CommonEvent.dat");
            ASSERT_EQ(CommonEventTable.size(), 2u);
            for (size_t i = 0; i < 2; ++i)
                EXPECT_EQ(CommonEventTable[i], Trimmed(events[i], c.lastBlock)) << c.lastBlock;
        }
    }
    // Nine cases in two encodings make 18 loads, and none of them may have raised a box.
    EXPECT_TRUE(CapturedBoxes().empty());
}

TEST_F(CommonEvents, ShortNameListsKeepTheirDefaultLengthAndNoNoteWithoutBytes) {
    CommonEvent e = FullEvent("x");
    // Three names are laid over the 11 empty ones of a fresh record: entries 0 to 2 are replaced,
    // entry 3 and later stay empty, and the list does not shrink to three.
    e.nameList = {"a", "b", "c"};
    e.byteList.clear();
    e.note.clear();
    Write(gamegen::BuildCommonEventFile({e}, FileForm::Plain, TextEncoding::Utf8));
    LoadCommonEvents("BasicData/CommonEvent.dat");
    ASSERT_EQ(CommonEventTable.size(), 1u);
    EXPECT_EQ(CommonEventTable[0].nameList.size(), 11u);
    EXPECT_EQ(CommonEventTable[0].nameList[2], "c");
    EXPECT_EQ(CommonEventTable[0].nameList[3], "");
    EXPECT_TRUE(CommonEventTable[0].byteList.empty());
}

TEST_F(CommonEvents, ABrokenThirdRecordStopsTheReadingWithTheBrokenBox) {
    std::vector<CommonEvent> events(5, FullEvent("e"));
    auto bytes = gamegen::BuildCommonEventFile(events, FileForm::Plain, TextEncoding::Utf8);
    // Find the third record's marker: the offsets of records follow from writing them.
    gamegen::DataWriter w;
    gamegen::WriteCommonEvent(w, events[0]);
    size_t recordSize = w.Size();
    // Skips the ten header bytes, the version byte, the four-byte count and two records. The sum
    // holds because the five events are identical and so have equal sizes.
    bytes[10 + 1 + 4 + 2 * recordSize] = 0;
    Write(bytes);
    LoadCommonEvents("BasicData/CommonEvent.dat");
    // The table takes its size from the count before the records are read, so the failure at
    // record 2 still leaves five slots. Slots that were not reached hold a default record that
    // already has its id.
    ASSERT_EQ(CommonEventTable.size(), 5u);
    EXPECT_EQ(CommonEventTable[1].name, "e");
    EXPECT_EQ(CommonEventTable[2].id, 2);
    CommonEvent untouched;
    untouched.id = 3;
    EXPECT_EQ(CommonEventTable[3], untouched);
    ASSERT_EQ(CapturedBoxes().size(), 1u);
    EXPECT_NE(CapturedBoxes()[0].text.find(folder + "BasicData/CommonEvent.dat"), std::string::npos);
    EXPECT_EQ(CapturedBoxes()[0].caption, "Error");
}

TEST_F(CommonEvents, UnknownVersionLeavesTheTableAndWrongClosingByteIsBroken) {
    // Three slots make the two outcomes distinct: a refused version keeps size 3, while a file
    // that gets past the version check resizes the table to its own count of 1.
    ResizeCommonEventList(3);
    auto bytes = gamegen::BuildCommonEventFile({FullEvent("a")}, FileForm::Plain, TextEncoding::Utf8);
    bytes[10] = 0x91;
    Write(bytes);
    LoadCommonEvents("BasicData/CommonEvent.dat");
    EXPECT_EQ(CommonEventTable.size(), 3u);
    EXPECT_TRUE(CapturedBoxes().empty());

    // 0x8F is an accepted version, so reading now gets through the record to the closing byte and
    // fails there. The size has changed by then, unlike with the refused version.
    bytes[10] = 0x8F;
    bytes.back() = 0x77;
    Write(bytes);
    LoadCommonEvents("BasicData/CommonEvent.dat");
    EXPECT_EQ(CommonEventTable.size(), 1u);
    ASSERT_EQ(CapturedBoxes().size(), 1u);
    EXPECT_EQ(CapturedBoxes()[0].caption, "Error");
}

TEST_F(CommonEvents, UnexpectedBlockByteShowsTheVersionBoxAndGoesOn) {
    CommonEvent e = FullEvent("a");
    gamegen::DataWriter w;
    gamegen::WriteCommonEvent(w, e, 0);
    w.bytes.back() = 0x55;  // neither end nor a known block: block A follows
    gamegen::DataWriter rest;
    gamegen::WriteCommonEvent(rest, e, 1);
    gamegen::DataWriter head;
    gamegen::WriteCommonEvent(head, e, 0);
    // Both records start with the same bytes up to the one that follows block 0, which is an end
    // byte in head and the opening of block A in rest. Dropping head.Size() bytes from rest leaves
    // what comes after that opening byte, so 0x55 stands exactly in its place.
    w.bytes.insert(w.bytes.end(), rest.bytes.begin() + static_cast<long>(head.Size()), rest.bytes.end());
    DataReader r(w.bytes.data(), w.bytes.size());
    CommonEvent read;
    ASSERT_TRUE(ReadCommonEvent(r, read));
    EXPECT_EQ(read.nameList, e.nameList);
    ASSERT_EQ(CapturedBoxes().size(), 1u);
    EXPECT_EQ(CapturedBoxes()[0].caption, "読み込み失敗");
}

// A missing common-event file is reported by a box and the call returns.
TEST_F(CommonEvents, MissingFileShowsTheLoadBox) {
    LoadCommonEvents("BasicData/CommonEvent.dat");
    ASSERT_EQ(CapturedBoxes().size(), 1u);
    EXPECT_EQ(CapturedBoxes()[0].text, "コモンイベントデータの読み込みに失敗しました");
}

TEST_F(CommonEvents, TruncatedFilesAreBrokenWithoutACrash) {
    auto bytes = gamegen::BuildCommonEventFile({FullEvent("a"), FullEvent("b")}, FileForm::Plain, TextEncoding::Utf8);
    // Starting at 11 keeps the header and the version byte, so every cut falls in the count or
    // later. Shorter images would fail on other grounds. The boxes are cleared each round to count
    // one box per cut.
    for (size_t cut = 11; cut < bytes.size(); ++cut) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        CapturedBoxes().clear();
        ParseCommonEvents(part, "cut");
        EXPECT_EQ(CapturedBoxes().size(), 1u) << cut;
    }
}

TEST_F(CommonEvents, ImportAppendsAtTheGivenSlot) {
    ResizeCommonEventList(3);
    for (TextEncoding enc : {TextEncoding::Utf8, TextEncoding::CodePage932}) {
        gamegen::WriteFileBytes(folder + "a.common", gamegen::BuildCommonImportFile({FullEvent("一"), FullEvent("二")}, enc));
        // Passing the current size as the slot appends: the table grows from 3 to 5 in the first
        // round and from 5 to 7 in the second. The imported records take the ids of their new
        // slots.
        size_t size = CommonEventTable.size();
        EXPECT_EQ(ImportCommonEventFile(folder + "a.common", static_cast<int32_t>(size)), 2);
        ASSERT_EQ(CommonEventTable.size(), size + 2);
        EXPECT_EQ(CommonEventTable[size].id, static_cast<int32_t>(size));
        EXPECT_EQ(CommonEventTable[size + 1].name, "二");
        EXPECT_EQ(CommonEventTable[size + 1].text4, "四");
    }
    // Overwriting inside the table keeps its size.
    EXPECT_EQ(ImportCommonEventFile(folder + "a.common", 0), 2);
    EXPECT_EQ(CommonEventTable.size(), 7u);
    EXPECT_EQ(CommonEventTable[0].name, "一");
}

TEST_F(CommonEvents, ImportRefusesBadFilesAndLeavesTheTable) {
    ResizeCommonEventList(2);
    auto good = gamegen::BuildCommonImportFile({FullEvent("x")}, TextEncoding::Utf8);
    auto withCount = [&](int32_t count) {
        gamegen::DataWriter w;
        w.bytes = good;
        // The import file has a four-byte mark followed by the record count, so offset 4 changes
        // the count alone and leaves the single record as it was.
        w.PatchInt32(4, count);
        return w.bytes;
    };
    auto badMagic = good;
    badMagic[3] ^= 0x10;
    std::vector<uint8_t> truncated(good.begin(), good.end() - 3);
    EXPECT_EQ(ImportCommonEventImage(badMagic, 0), -1);
    EXPECT_EQ(ImportCommonEventImage(withCount(-1), 0), -1);
    EXPECT_EQ(ImportCommonEventImage(withCount(1000), 0), -1);
    EXPECT_EQ(ImportCommonEventImage(truncated, 0), -1);
    EXPECT_EQ(ImportCommonEventImage(good, -1), -1);
    // Slot 0x7FFFFFFF plus one record lies beyond the int32 range, so the bound has to be checked
    // without letting that sum wrap.
    EXPECT_EQ(ImportCommonEventImage(good, 0x7FFFFFFF), -1);
    EXPECT_EQ(ImportCommonEventFile(folder + "missing.common", 0), -1);
    EXPECT_EQ(CommonEventTable.size(), 2u);
    // The cut file holds most of a record named "x" aimed at slot 0. The name is still empty, so a
    // failed import stores nothing of what it had read.
    EXPECT_EQ(CommonEventTable[0].name, "");
}

}  // namespace
