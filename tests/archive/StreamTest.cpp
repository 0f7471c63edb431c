// Paths, streams and search inside one archive.
#include "ArchiveFixture.h"

#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxArchive_Writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace VoDov;
using namespace ArchiveFixture;

namespace {

// Every test here gets its own archive: SetUp builds a tree, writes it to an image in memory and
// opens the record over that image, and TearDown closes the record while the image still exists.
// The helpers Find and Search start at the record's current folder, so a test that changes the
// folder also changes what they see.
class InsideArchive : public ::testing::Test {
protected:
    void SetUp() override {
        tree = MakeTree(932);
        ArchiveWriterOptions options;
        options.codePage = 932;
        options.huffmanPartSize = 2;
        image = WriteArchiveImage(tree, options);
        // The record is cleared before it is opened because TearDown closes it even when the
        // assertion below fails and the test body is skipped.
        ClearArchiveRecord(record.get());
        ASSERT_EQ(OpenArchiveImage(record.get(), image.data(), image.size(), 1, 0, nullptr, nullptr), 0);
    }
    void TearDown() override { CloseArchiveRecord(record.get()); }

    // A negative result means that no file was found, so the tests compare with 0 and do not
    // depend on the entry's actual position.
    int64_t Find(const std::string& path) { return FindArchiveFileEntry(record.get(), U8(path), nullptr); }

    std::vector<std::string> Search(const std::string& pattern) {
        std::vector<std::string> names;
        ArchiveSearchResult result;
        ArchiveSearchRecord* search = FindFirstInArchive(record.get(), U8(pattern), &result);
        if (search == nullptr) return {"<none>"};
        do {
            names.emplace_back(reinterpret_cast<const char*>(result.name));
        } while (FindNextInArchive(search, &result) == 0);
        CloseArchiveSearch(search);
        return names;
    }

    // The tree is kept after writing because the stream test compares what it reads with the
    // original bytes.
    ArchiveWriterNode tree;
    std::vector<uint8_t> image;
    std::unique_ptr<ArchiveRecord> record = std::make_unique<ArchiveRecord>();
};

}  // namespace

TEST_F(InsideArchive, PathsResolveByUpperCasedNames) {
    // The names are made for code page 932, the same one the tree was written with; otherwise
    // their bytes could not match the stored ones.
    const JapaneseNames jp = Japanese(932);
    struct Case {
        std::string path;
        bool found;
    };
    const Case cases[] = {
        {"readme.txt", true},
        {"README.TXT", true},
        {"data\\map\\A.PNG", true},
        {"Data/Map/Sub/deep.txt", true},
        {"\\Data\\Map\\a.png", true},            // a leading separator starts at the root
        {"Data\\Map\\\\readme.txt", true},       // two separators in a row jump to the root
        {"Data\\Map", false},                    // a folder, not a file
        {"Data", false},
        {"Data\\Map\\a.png\\x", false},          // a file is no folder
        {"Data\\Map\\a.png\\", false},
        {"Data\\nothing.txt", false},
        {"Data\\" + jp.data + "\\" + jp.software, true},  // "ソ" ends in a backslash byte
        {"data\\" + jp.data + "\\" + jp.table, true},
        {"", false},
        {std::string(3000, 'x'), false},
    };
    for (const Case& c : cases) EXPECT_EQ(Find(c.path) >= 0, c.found) << c.path;
    // The current folder is the same after every lookup.
    EXPECT_EQ(record->currentFolder, 0u);
}

TEST_F(InsideArchive, ChangeDirectory) {
    ArchiveRecord* r = record.get();
    // The third argument is the restore flag: with 1 a failed change puts the old folder back,
    // with 0 the steps that succeeded stay in force.
    ASSERT_EQ(ChangeArchiveDirectory(r, U8("Data\\map"), 1, nullptr), 0);
    EXPECT_GE(Find("a.png"), 0);
    EXPECT_EQ(ChangeArchiveDirectory(r, U8("."), 1, nullptr), 0);
    ASSERT_EQ(ChangeArchiveDirectory(r, U8(".."), 1, nullptr), 0);
    EXPECT_GE(Find("Mixed.txt"), 0);
    ASSERT_EQ(ChangeArchiveDirectory(r, U8(".."), 1, nullptr), 0);
    EXPECT_EQ(r->currentFolder, 0u);
    // The failed step leaves the record at the root, which the relative change to "Data" below
    // depends on.
    EXPECT_EQ(ChangeArchiveDirectory(r, U8(".."), 1, nullptr), -1) << "no parent at the root";

    ArchiveNameRecord failed;
    ASSERT_EQ(ChangeArchiveDirectory(r, U8("Data"), 1, nullptr), 0);
    const uint64_t data = r->currentFolder;
    // "Map" resolves, "Nope" does not, and "x" is never the part reported. The name record of the
    // failing part is handed back in upper case; its 4 bytes take (4 + 4) / 4 = 2 units.
    EXPECT_EQ(ChangeArchiveDirectory(r, U8("Map\\Nope\\x"), 1, &failed), -1);
    EXPECT_EQ(r->currentFolder, data) << "restored";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(failed.name)), "NOPE");
    EXPECT_EQ(failed.units, 2);
    EXPECT_EQ(ChangeArchiveDirectory(r, U8("Map\\Nope"), 0, nullptr), -1);
    EXPECT_NE(r->currentFolder, data) << "left in Map without the restore flag";
    ASSERT_EQ(ChangeArchiveDirectory(r, U8("/"), 1, nullptr), 0);
    EXPECT_EQ(r->currentFolder, 0u);
}

// MakeArchiveNameRecord takes one path part, turns it to upper case and fills it with zeros to a
// multiple of four bytes, with at least one zero at the end.
TEST_F(InsideArchive, NameRecords) {
    ArchiveNameRecord name;
    uint64_t consumed = 0;
    ASSERT_EQ(MakeArchiveNameRecord(record.get(), &name, U8("abc.Txt\\rest"), &consumed), 0);
    // The separator ends the part but is not counted, so a caller finds it at path + consumed.
    EXPECT_EQ(consumed, 7u);
    EXPECT_EQ(name.units, 2);  // (7 + 4) / 4
    EXPECT_EQ(std::memcmp(name.name, "ABC.TXT\0", 8), 0);
    // The parity is the sum of the bytes after the change to upper case, here 500. Summing
    // "abc.Txt" as given would yield another value and the lookup would miss.
    EXPECT_EQ(name.parity, 'A' + 'B' + 'C' + '.' + 'T' + 'X' + 'T');
    // Double-byte characters are copied whole; their second byte is no separator.
    const JapaneseNames jp = Japanese(932);
    ASSERT_EQ(MakeArchiveNameRecord(record.get(), &name, U8(jp.software), &consumed), 0);
    EXPECT_EQ(consumed, jp.software.size());
    // The second bytes 0x74 and 0x67 are also the ASCII letters t and g. They must stay as they
    // are: changing case byte by byte would turn them into 0x54 and 0x47, which is a different
    // name.
    EXPECT_EQ(std::memcmp(name.name, "\x83\x5C\x83\x74\x83\x67.TXT", 10), 0);
}

TEST_F(InsideArchive, Search) {
    EXPECT_EQ(Search("Data\\Map\\*.PNG"), (std::vector<std::string>{"a.png", "B.PNG"}));
    // Matching ignores case but the names come back as they were stored. The entries "." and ".."
    // follow the real ones; the root has no parent and so yields just ".".
    EXPECT_EQ(Search("Data\\Map\\*"), (std::vector<std::string>{"a.png", "B.PNG", "Sub", ".", ".."}));
    EXPECT_EQ(Search("*"), (std::vector<std::string>{"readme.txt", "Empty.dat", "lz.bin", "huff.bin", "Both.bin",
                                                     "small.huf", "Data", "EmptyFolder", "."}));
    EXPECT_EQ(Search("?Z.BIN"), (std::vector<std::string>{"lz.bin"}));
    EXPECT_EQ(Search("data/map/sub/DEEP.*"), (std::vector<std::string>{"deep.txt"}));
    // A folder that does not exist and a pattern without a match both give a null search.
    EXPECT_EQ(Search("Nope\\*"), (std::vector<std::string>{"<none>"}));
    EXPECT_EQ(Search("*.xyz"), (std::vector<std::string>{"<none>"}));
    EXPECT_EQ(Search("EmptyFolder\\*"), (std::vector<std::string>{".", ".."}));

    ArchiveSearchResult result;
    ArchiveSearchRecord* search = FindFirstInArchive(record.get(), U8("Data\\Map\\b.png"), &result);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(result.folder, 0);
    EXPECT_EQ(result.size, 9000u);
    EXPECT_EQ(result.lastWriteTime, 133000000010000000ull);
    // Running out of matches does not release the search, so it is still closed below.
    EXPECT_EQ(FindNextInArchive(search, &result), -1);
    CloseArchiveSearch(search);
}

TEST_F(InsideArchive, Wildcards) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    // A star stops at the first place where the character after it fits and never tries a later
    // one. In "BA.A.TXT" it stops at the first A, the dot matches, and then T meets A and the
    // match fails. In "BA.TXT" the first A is the right one.
    const Case cases[] = {
        {"A.TXT", "A.TXT", true},   {"A.TXT", "?.TXT", true},     {"A.TXT", "*", true},
        {"A.TXT", "**.TXT", true},  {"A.TXT", "*.PNG", false},    {"AB", "A", false},
        {"A", "AB", false},         {"A", "A*", true},            {"A", "A**", true},
        {"BA.A.TXT", "*A.TXT", false},  // no backtracking
        {"BA.TXT", "*A.TXT", true}, {"", "*", true},              {"", "", true},
        {"", "?", false},           {"ABC", "A*C", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchArchiveWildcard(record.get(), U8(c.name), U8(c.pattern)) == 0, c.matches)
            << c.name << " / " << c.pattern;
}

TEST_F(InsideArchive, StreamsReadSeekAndEnd) {
    // The indexes follow the order in which the root was written, the same order the search for
    // "*" returns, so a new child placed before these would shift them.
    const std::vector<uint8_t>& raw = tree.children[0].data;  // readme.txt, raw
    const std::vector<uint8_t>& both = tree.children[4].data; // Both.bin, LZ with Huffman
    for (auto [name, content] : {std::pair{"readme.txt", &raw}, {"Both.bin", &both}}) {
        ArchiveStreamRecord stream;
        ASSERT_EQ(OpenArchivedFileStream(&stream, record.get(), U8(name), 0), 0);
        const uint64_t size = content->size();
        // Pieces at arbitrary positions give the same bytes as one read.
        for (uint64_t at : {uint64_t{0}, uint64_t{1}, uint64_t{7}, uint64_t{500}, size - 3}) {
            uint8_t piece[16] = {};
            ASSERT_EQ(SeekArchiveStream(&stream, static_cast<int64_t>(at), 0), 0);
            const uint64_t n = ReadArchiveStream(&stream, piece, sizeof piece);
            // A read is cut at the end of the file: from size - 3 a request for 16 bytes returns
            // 3.
            ASSERT_EQ(n, std::min<uint64_t>(16, size - at));
            EXPECT_EQ(std::memcmp(piece, content->data() + at, n), 0) << name << " at " << at;
        }
        SeekArchiveStream(&stream, -1, 2);
        uint8_t two[2];
        // One byte is left, so the read comes up short, yet the end flag stays clear. The flag is
        // set by the next read, which starts at the end and gets nothing.
        EXPECT_EQ(ReadArchiveStream(&stream, two, 2), 1u);
        EXPECT_EQ(EofArchiveStream(&stream), 0);
        EXPECT_EQ(ReadArchiveStream(&stream, two, 2), 0u);
        EXPECT_EQ(EofArchiveStream(&stream), -1);
        EXPECT_EQ(ReadArchiveStream(&stream, two, 2), 0u);
        SeekArchiveStream(&stream, -5, 1);
        EXPECT_EQ(EofArchiveStream(&stream), 0) << "a seek clears the end flag";
        EXPECT_EQ(TellArchiveStream(&stream), static_cast<int64_t>(size - 5));
        SeekArchiveStream(&stream, -100, 0);
        // Positions are clamped to the file: -100 from the start becomes 0, and the huge step that
        // follows, taken from 0, stops at the size.
        EXPECT_EQ(TellArchiveStream(&stream), 0);
        SeekArchiveStream(&stream, INT64_MAX, 1);
        EXPECT_EQ(TellArchiveStream(&stream), static_cast<int64_t>(size));
        EXPECT_EQ(CheckArchiveStreamIdle(&stream), 1);
        CloseArchiveStream(&stream);
    }
    ArchiveStreamRecord stream;
    EXPECT_EQ(OpenArchivedFileStream(&stream, record.get(), U8("Data"), 0), -1);
    EXPECT_EQ(OpenArchivedFileStream(&stream, record.get(), U8("missing"), 0), -1);
    ASSERT_EQ(OpenArchivedFileStream(&stream, record.get(), U8("Empty.dat"), 0), 0);
    uint8_t byte;
    EXPECT_EQ(ReadArchiveStream(&stream, &byte, 1), 0u);
    // For an empty file the very first read already sets the end flag.
    EXPECT_EQ(EofArchiveStream(&stream), -1);
    CloseArchiveStream(&stream);
}
