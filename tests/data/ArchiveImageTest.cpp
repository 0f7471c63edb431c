/*
 * Checks the archive code against results worked out by hand or by a second, plain implementation.
 * Key texts become seven-byte keys, which are then XORed over data by its position in the file.
 * The text tests cover the code-page copies and the path builder that joins such a key text. The
 * last test opens a real file in the fixture's folder and reads its header.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "TestSupport.h"
#include "game/data/ArchiveImage.h"
#include "tools/gamegen/GameGen.h"

namespace {

// The key of a text as the scheme defines it: CRC-32 of the even and of the
// odd bytes.
std::vector<uint8_t> ReferenceKey(const std::string& text) {
    std::string even, odd;
    for (size_t i = 0; i < text.size(); ++i) (i % 2 ? odd : even) += text[i];
    // For "abcd" the two sums are over "ac" and "bd". The key takes all four bytes of the first,
    // lowest first, but just the low three of the second.
    uint32_t c1 = Crc32(even.data(), even.size()), c2 = Crc32(odd.data(), odd.size());
    return {uint8_t(c1), uint8_t(c1 >> 8), uint8_t(c1 >> 16), uint8_t(c1 >> 24), uint8_t(c2), uint8_t(c2 >> 8),
            uint8_t(c2 >> 16)};
}

std::vector<uint8_t> Key(const std::string& text, size_t length) {
    uint8_t key[7];
    MakeArchiveKey(text.c_str(), length, key);
    return std::vector<uint8_t>(key, key + 7);
}

TEST(ArchiveKey, Crc32IsTheStandardCode) {
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32("", 0), 0u);
}

// A length of 0 means the whole text, so "abc" gives the same key with 0 and with 3. Three
// characters still get the default string, four do not, and "abcdef" cut to 4 counts as "abcd".
TEST(ArchiveKey, ShortKeyTextsGetTheDefaultStringAppended) {
    EXPECT_EQ(Key("abc", 0), ReferenceKey("abcQJVWKMPZ"));
    EXPECT_EQ(Key("abc", 3), ReferenceKey("abcQJVWKMPZ"));
    EXPECT_EQ(Key("", 0), ReferenceKey("QJVWKMPZ"));
    EXPECT_EQ(Key("abcd", 0), ReferenceKey("abcd"));
    EXPECT_EQ(Key("abcdef", 4), ReferenceKey("abcd"));
}

TEST(ArchiveKey, TheXorFollowsThePosition) {
    const uint8_t key[7] = {1, 2, 4, 8, 16, 32, 64};
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> work = data;
    // The position is far above 32 bits, so a narrowed parameter would shift the key. The second
    // XOR at the same position must restore the data.
    XorWithArchiveKey(work.data(), key, 100, 123456789012345LL);
    EXPECT_NE(work, data);
    XorWithArchiveKey(work.data(), key, 100, 123456789012345LL);
    EXPECT_EQ(work, data);
    // Zero bytes XORed with the key show the key itself. Position 9 starts at 9 % 7 = 2, value 4;
    // position 13 starts at the last byte, 64, and wraps to key[0].
    for (auto [position, first] : {std::pair<int64_t, uint8_t>{7, 1}, {9, 4}, {0, 1}, {13, 64}}) {
        uint8_t zero[3] = {};
        XorWithArchiveKey(zero, key, 3, position);
        EXPECT_EQ(zero[0], first) << position;
        EXPECT_EQ(zero[1], key[(position + 1) % 7]) << position;
    }
}

TEST(ArchiveText, CodeUnitSizes) {
    for (auto [cp, size] : {std::pair<int, int>{65001, 1}, {932, 1}, {32765, 1}, {1201, 2}, {1200, 2}, {32767, 4},
                            {32766, 4}, {437, -1}, {0, -1}})
        EXPECT_EQ(CharSizeOfCodePage(cp), size) << cp;
}

TEST(ArchiveText, BoundedCopiesNeverPassTheirSizeAndAlwaysEnd) {
    char narrow[6];
    std::memset(narrow, 'x', sizeof narrow);
    // Sizes count the terminator, the returned length does not: 4 bytes hold "abc" and its end.
    EXPECT_EQ(CopyTextOfCodePageBounded(65001, narrow, 4, "abcdef"), 3u);
    EXPECT_STREQ(narrow, "abc");
    EXPECT_EQ(narrow[4], 'x');
    // For an append the size is that of the whole buffer, so after "abc" only two more characters
    // fit into 6 bytes.
    EXPECT_EQ(AppendTextOfCodePageBounded(65001, narrow, 6, "XYZ"), 5u);
    EXPECT_STREQ(narrow, "abcXY");
    EXPECT_EQ(AppendTextOfCodePageBounded(65001, narrow, 6, "more"), 5u);

    char16_t wide[4];
    EXPECT_EQ(CopyTextOfCodePageBounded(1200, wide, sizeof wide, u"abcdef"), 6u);
    EXPECT_EQ(std::u16string(wide), u"abc");
    // Seven bytes hold three whole units, one of them the terminator, which leaves two characters
    // or 4 bytes.
    EXPECT_EQ(CopyTextOfCodePageBounded(1200, wide, 7, u"abcdef"), 4u);  // whole units only
    EXPECT_EQ(std::u16string(wide), u"ab");
    char32_t wider[3];
    EXPECT_EQ(CopyTextOfCodePageBounded(32766, wider, sizeof wider, U"a"), 4u);
    EXPECT_EQ(AppendTextOfCodePageBounded(32766, wider, sizeof wider, U"bc"), 8u);
    EXPECT_EQ(std::u32string(wider), U"ab");
    // Unlike the bounded copies, this one counts the terminator: (2 + 1) * 4 = 12.
    EXPECT_EQ(CopyTextOfCodePage(32766, wider, U"xy"), 12u);
    EXPECT_EQ(CopyTextOfCodePageBounded(437, narrow, 6, "a"), 0u);
}

TEST(ArchiveText, TheFileKeyTextRunsFromTheFileUpToTheRootAndIsCut) {
    char out[ArchivePathBytes];
    std::string key = "KEY", file = "FILE.PNG", inner = "CHARA", outer = "GRAPHICS";
    // Folders are given innermost first and joined without separators: 3 + 8 + 5 + 8 = 24.
    EXPECT_EQ(BuildArchivePath(65001, key.c_str(), file.c_str(), {inner.c_str(), outer.c_str()}, out), 24u);
    EXPECT_STREQ(out, "KEYFILE.PNGCHARAGRAPHICS");
    std::string longName(3000, 'N');
    EXPECT_EQ(BuildArchivePath(65001, key.c_str(), longName.c_str(), {inner.c_str()}, out), ArchivePathLimit);
    EXPECT_EQ(std::strlen(out), ArchivePathLimit);
    char16_t wide[ArchivePathBytes / 2];
    EXPECT_EQ(BuildArchivePath(1200, u"K", u"F", {u"D"}, reinterpret_cast<char*>(wide)), 6u);
    EXPECT_EQ(std::u16string(wide), u"KFD");
}

using ArchiveRecordFile = DataTest;

TEST_F(ArchiveRecordFile, HoldsTheFileWhileItsHeaderIsRead) {
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(gamegen::WriteFileBytes(folder + "Data.pak", bytes));
    ArchiveImage archive;
    EXPECT_FALSE(archive.OpenFile(folder + "none.pak"));
    // After a failed open there is no file to read from.
    EXPECT_FALSE(archive.ReadHeader(64));
    // The case differs from the written name on purpose: opening must ignore it.
    ASSERT_TRUE(archive.OpenFile(folder + "data.PAK"));
    ASSERT_TRUE(archive.ReadHeader(64));
    EXPECT_EQ(archive.header, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 64));
    // One byte more than the file's 100 is a failure, not a short read.
    EXPECT_FALSE(archive.ReadHeader(101));
    archive.Close();
    EXPECT_EQ(archive.file, nullptr);
    EXPECT_TRUE(archive.header.empty());
}

}  // namespace
