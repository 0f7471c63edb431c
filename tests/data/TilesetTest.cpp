/*
 * Tests reading the tileset file in its four formats, and the conversion of chip numbers to
 * indexes of a tileset's tables. Most tests build file bytes with gamegen or by hand, pass them
 * through Load and compare the records with what AsRead says a format can keep. In memory a record
 * has 32 leading entries, then the ordinary chips; formats with fewer are widened while reading,
 * which moves the chips to index 32. The error tests alter single bytes at fixed offsets, so they
 * depend on the layout: 10 header bytes, the version byte at 10, the count at 11 and the first
 * record at 15.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "TestSupport.h"
#include "game/base/ErrorReport.h"
#include "game/data/DataImage.h"
#include "game/data/Tileset.h"
#include "tools/gamegen/GameGen.h"

using gamegen::FileForm;
using gamegen::TextEncoding;

namespace {

using Tilesets = DataTest;

// A record as the reader leaves a file of the given format: the autotile
// entries a format does not store are zero, and in formats 1-2 every flag
// with bit 0x10 or 0x100 carries 0x200.
Tileset AsRead(int format, Tileset t) {
    // The number of leading entries a format stores: 32 in format 4, 16 in format 3 and 8 in the
    // older two.
    size_t names = format == 4 ? 32 : format == 3 ? 16 : 8;
    for (size_t i = names; i < 32; ++i) t.chipTags[i] = 0;
    for (size_t i = names; i < 32; ++i) t.chipFlags[i] = 0;
    if (format <= 2)
        for (int32_t& f : t.chipFlags)
            if (f & 0x110) f |= 0x200;
    return t;
}

Tileset SampleTileset(int format, int salt) {
    Tileset t;
    t.name = "セット" + std::to_string(salt);
    size_t names = format == 4 ? 32 : format == 3 ? 16 : 8;
    for (size_t i = 0; i < names; ++i) t.imageNames[i] = "MapChip/" + std::to_string(i + salt) + ".png";
    // The values stay below 0x20, and some carry bit 0x10, such as i = 5 with salt 1, which gives
    // 16. In formats 1 and 2 AsRead turns that into 0x210.
    for (size_t i = 0; i < 32; ++i) t.chipFlags[i] = static_cast<int32_t>(i * 3 + static_cast<size_t>(salt)) & 0x1F;
    for (int c = 0; c < 20; ++c) {
        t.chipTags.push_back(static_cast<uint8_t>(c * 7 + salt));
        // Format 1 keeps a flag in one byte, so its samples must fit in one; the others get wider
        // values such as 0x10102.
        t.chipFlags.push_back(format == 1 ? (c * 13 + salt) & 0xFF : c * 0x10101 + salt);
    }
    // The sample already has the shape it will have after reading. In format 1 the 0x200 of a flag
    // like 0x210 does not fit into the stored byte and is added again by the reader, so the round
    // trip still matches.
    return AsRead(format, t);
}

std::vector<Tileset> Load(const std::vector<uint8_t>& file) {
    EXPECT_TRUE(gamegen::WriteFileBytes(DataFolderPath + "BasicData/TileSetData.dat", file));
    // Starts with one default record, so the comparisons also show that reading replaces the list
    // instead of adding to it. Load returns the list after a reported error too.
    std::vector<Tileset> list(1);
    LoadTilesets(list);
    return list;
}

TEST_F(Tilesets, EveryFormatFormAndEncodingRoundTrips) {
    for (int format = 1; format <= 4; ++format) {
        // The third record is a default one with no chips after its leading entries, the smallest
        // a file can hold here.
        std::vector<Tileset> want = {SampleTileset(format, 1), SampleTileset(format, 2), AsRead(format, Tileset())};
        for (FileForm form : {FileForm::Plain, FileForm::SeededPlain, FileForm::Scrambled, FileForm::Protected}) {
            for (TextEncoding enc : {TextEncoding::Utf8, TextEncoding::CodePage932}) {
                SCOPED_TRACE(format);
                EXPECT_EQ(Load(gamegen::BuildTilesetFile(want, format, form, enc)), want);
                EXPECT_EQ(TilesetFormat, format);
            }
        }
    }
    EXPECT_TRUE(CapturedBoxes().empty());
}

TEST_F(Tilesets, AFormat1FileGrowsTo32LeadingEntriesAndGainsBit0x200) {
    // Stored as format 1 holds it: 8 leading entries, byte flags.
    gamegen::DataWriter w;
    std::vector<uint8_t> header = {0, 'Y', 0, 0, 'E', 'L', 'U', 'T', 'M', 0};
    w.Raw(header.data(), header.size());
    w.Byte(0xCF);
    w.Int32(1);
    // Nine strings: the name and eight image names, as this format has no more.
    for (int i = 0; i < 9; ++i) w.String("");
    w.Byte(0xFF);
    // Ten entries stand for eight leading ones and two chips. Reading inserts 24 after the eighth,
    // so the ninth and tenth land at 32 and 33 and the total becomes 34.
    w.ByteList({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    w.Byte(0);
    w.Int32(10);
    for (int i = 0; i < 8; ++i) w.Byte(0x10);
    w.Byte(0x01);
    w.Byte(0xFF);
    w.Byte(0xCF);
    std::vector<Tileset> list = Load(w.bytes);
    ASSERT_EQ(list.size(), 1u);
    const Tileset& t = list[0];
    ASSERT_EQ(t.chipFlags.size(), 34u);
    ASSERT_EQ(t.chipTags.size(), 34u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(t.chipFlags[i], 0x210) << i;
    for (size_t i = 8; i < 32; ++i) EXPECT_EQ(t.chipFlags[i], 0) << i;
    for (size_t i = 8; i < 32; ++i) EXPECT_EQ(t.chipTags[i], 0) << i;
    EXPECT_EQ(t.chipTags[7], 8);
    EXPECT_EQ(t.chipTags[32], 9);
    EXPECT_EQ(t.chipFlags[32], 0x01);
    // 0xFF contains bit 0x10 and so gains 0x200, giving 0x2FF, while the 0x01 before it contains
    // neither bit and stays as it is.
    EXPECT_EQ(t.chipFlags[33], 0xFF | 0x200);  // byte flags read unsigned
    EXPECT_TRUE(CapturedBoxes().empty());
}

TEST_F(Tilesets, AFormat3FileLeavesTheUpperNamesEmptyAndInserts16Entries) {
    Tileset stored;
    for (size_t i = 0; i < 32; ++i) stored.imageNames[i] = "n" + std::to_string(i);
    for (size_t i = 0; i < 32; ++i) stored.chipFlags[i] = 0x1000 + static_cast<int32_t>(i);
    stored.chipTags.push_back(99);
    stored.chipFlags.push_back(0x4000);
    // The record has 32 names and leading entries, but format 3 stores just the first 16 of them,
    // followed by the one chip. Zeros fill 16 to 31 on reading, and the chip is back at 32.
    std::vector<Tileset> list = Load(gamegen::BuildTilesetFile({stored}, 3, FileForm::Plain, TextEncoding::Utf8));
    ASSERT_EQ(list.size(), 1u);
    const Tileset& t = list[0];
    EXPECT_EQ(t.imageNames[15], "n15");
    for (size_t i = 16; i < 32; ++i) EXPECT_EQ(t.imageNames[i], "") << i;
    ASSERT_EQ(t.chipFlags.size(), 33u);
    EXPECT_EQ(t.chipFlags[15], 0x100F);
    for (size_t i = 16; i < 32; ++i) EXPECT_EQ(t.chipFlags[i], 0) << i;
    EXPECT_EQ(t.chipFlags[32], 0x4000);
    // This tag was not set by the test: it is the default of a new Tileset, which survives because
    // entry 15 is among those stored.
    EXPECT_EQ(t.chipTags[15], 15);
    EXPECT_EQ(t.chipTags[16], 0);
    EXPECT_EQ(t.chipTags[32], 99);
}

TEST_F(Tilesets, OnlyClosingByte0xCFIsAcceptedWhateverTheVersion) {
    std::vector<Tileset> want = {SampleTileset(4, 3)};
    Load(gamegen::BuildTilesetFile(want, 4, FileForm::Plain, TextEncoding::Utf8, {}, 0xCF));
    EXPECT_TRUE(CapturedBoxes().empty());
    // The closing byte is checked after the records, so a wrong one raises the error box but does
    // not undo what was read.
    std::vector<Tileset> read = Load(gamegen::BuildTilesetFile(want, 4, FileForm::Plain, TextEncoding::Utf8, {}, 0xD2));
    ASSERT_EQ(CapturedBoxes().size(), 1u);
    EXPECT_EQ(CapturedBoxes()[0].text, "タイルセットデータの読み込みに失敗しました");
    EXPECT_EQ(CapturedBoxes()[0].caption, "ファイル読み込みエラー");
    EXPECT_EQ(read, want);  // the records read are kept
}

TEST_F(Tilesets, AMissingFileOrUnknownVersionLeavesTheListAlone) {
    std::vector<Tileset> list(3);
    list[1].name = "kept";
    std::vector<Tileset> before = list;
    LoadTilesets(list);
    EXPECT_EQ(list, before);
    std::vector<uint8_t> file = gamegen::BuildTilesetFile({Tileset()}, 4, FileForm::Plain, TextEncoding::Utf8);
    // Byte 10 holds the version. An unknown one is treated like a file that is not there: no box,
    // and the list keeps its three records.
    file[10] = 0xD3;
    ASSERT_TRUE(gamegen::WriteFileBytes(DataFolderPath + "BasicData/TileSetData.dat", file));
    LoadTilesets(list);
    EXPECT_EQ(list, before);
    EXPECT_TRUE(CapturedBoxes().empty());
}

TEST_F(Tilesets, AWrongRecordSeparatorIsReportedAndReadingGoesOn) {
    std::vector<Tileset> want = {SampleTileset(2, 4), SampleTileset(2, 5)};
    std::vector<uint8_t> file = gamegen::BuildTilesetFile(want, 2, FileForm::Plain, TextEncoding::Utf8);
    // Separator of the first record: after header, version, count, 9 strings.
    size_t at = 15;
    // Each string is a 4-byte length followed by that many bytes. Only the low byte of the length
    // is looked at, which is enough below 256: a length of 11 moves at on by 15.
    for (int i = 0; i < 9; ++i) at += 4 + static_cast<size_t>(file[at]);
    // Confirms that the walk ended on the separator; otherwise the next line would damage some
    // other byte and the test would prove nothing.
    ASSERT_EQ(file[at], 0xFF);
    file[at] = 0x00;
    EXPECT_EQ(Load(file), want);
    ASSERT_EQ(CapturedBoxes().size(), 1u);
    EXPECT_EQ(CapturedBoxes()[0].text, "タイルセットのロードに失敗しました、ファイル破損の可能性があります");
    EXPECT_EQ(CapturedBoxes()[0].caption, "");
}

TEST_F(Tilesets, TruncatedFilesAreRefusedWithoutACrash) {
    std::vector<uint8_t> file =
        gamegen::BuildTilesetFile({SampleTileset(4, 6), SampleTileset(4, 7)}, 4, FileForm::Plain, TextEncoding::Utf8);
    for (size_t n = 0; n < file.size(); ++n) {
        CapturedBoxes().clear();
        std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        std::vector<Tileset> list(1);
        ParseTilesets(cut, "cut", list);
        // A cut inside the header or before the version byte is a file of
        // unknown version (silent); every later cut is reported.
        if (n > 10) {
            // With 11 bytes the version is known but the count is cut off, the first case that
            // must raise a box. The last cut lacks just the closing byte.
            EXPECT_EQ(CapturedBoxes().size(), 1u) << n;
        }
    }
}

TEST_F(Tilesets, AHugeCountIsRefusedBeforeAllocating) {
    std::vector<uint8_t> file = gamegen::BuildTilesetFile({Tileset()}, 4, FileForm::Plain, TextEncoding::Utf8);
    for (int32_t count : {0x7FFFFFFF, -1, 1000}) {
        CapturedBoxes().clear();
        // Overwrites the record count while the file still holds one record. Even 1000, a
        // believable number, must be refused because the remaining bytes cannot hold that many.
        std::memcpy(&file[11], &count, 4);
        std::vector<Tileset> list(2);
        ParseTilesets(file, "big", list);
        EXPECT_EQ(CapturedBoxes().size(), 1u) << count;
    }
}

// Numbers 0 to 7 stay as they are, and from 8 on 24 is added, which skips the other leading
// entries: 100 gives 124. From -11 to -34 the index is -n - 3, so -11 gives 8 and -34 gives 31.
// The other negative cases give 0 and a message, among them INT32_MIN, which cannot be negated in
// 32 bits.
TEST(ConvertChipNumber, MapsTheCommandRangesToTableIndexes) {
    // The running event says where the bad number came from.
    CurrentEventLocationHook = [] { return std::string("処理地点:【マップEv 4 行 2 】"); };
    struct Case {
        int32_t n, want;
        bool message;
    };
    for (Case c : {Case{7, 7, false}, Case{0, 0, false}, Case{8, 32, false}, Case{100, 124, false},
                   Case{-11, 8, false}, Case{-34, 31, false}, Case{-35, 0, true}, Case{-1, 0, true},
                   Case{-10, 0, true}, Case{INT32_MIN, 0, true}}) {
        // Captured anew for each case, so a message from one number cannot be counted for the
        // next. Each capture must be ended by GetCapturedStderr before another starts.
        testing::internal::CaptureStderr();
        EXPECT_EQ(ConvertChipNumber(c.n), c.want) << c.n;
        std::string err = testing::internal::GetCapturedStderr();
        if (c.message) {
            EXPECT_NE(err.find("チップ番号変換に失敗しました、開発者に連絡してください"), std::string::npos);
            EXPECT_NE(err.find("変換しようとしたチップ番号 [" + std::to_string(c.n) + "]\n処理地点:【マップEv 4 行 2 】"),
                      std::string::npos);
        } else {
            EXPECT_EQ(err, "") << c.n;
        }
    }
    // The hook is global and this test has no fixture to reset it, so it is cleared here for the
    // tests that follow.
    CurrentEventLocationHook = nullptr;
}

}  // namespace
