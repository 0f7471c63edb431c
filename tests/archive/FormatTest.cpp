// Archive format, key scheme, the three opens, validation of damaged archives.
#include "ArchiveFixture.h"

#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxArchive_Internal.h"
#include "Source/Library/Main/DxArchive_Settings.h"
#include "Source/Library/Main/DxArchive_Writer.h"
#include "Source/Library/Main/DxMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

using namespace VoDov;
using namespace ArchiveFixture;

namespace {

// Deletes whatever an earlier run left under this name before creating the directory again, so a
// test starts with an empty one. Tests have to use different names: a second call with the same
// name deletes the files of the first.
std::filesystem::path TempDir(const char* name) {
    auto dir = std::filesystem::path(VODOV_TEST_BINARY_DIR) / "format" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Owns one archive record for a scope. The constructor clears it, so the close in the destructor
// also has a defined state to work on when the open failed or never ran. Some tests close the
// record by hand as well, so CloseArchiveRecord must accept a record that is already closed.
struct Record {
    std::unique_ptr<ArchiveRecord> r = std::make_unique<ArchiveRecord>();
    Record() { ClearArchiveRecord(r.get()); }
    ~Record() { CloseArchiveRecord(r.get()); }
    ArchiveRecord* operator->() { return r.get(); }
    ArchiveRecord* get() { return r.get(); }
};

// Reads a whole file of an open archive in pieces of varying sizes.
bool ReadArchived(ArchiveRecord* archive, const std::string& path, std::vector<uint8_t>* out) {
    ArchiveStreamRecord stream;
    // A false result means just one thing, that the stream could not be opened. Tests of damaged
    // content rely on this. Trouble after the open shows up as a wrong length or wrong bytes in
    // the caller's comparison.
    if (OpenArchivedFileStream(&stream, archive, U8(path), 0) != 0) return false;
    out->clear();
    uint8_t piece[4099];
    // The step runs 1, 4, 13, 40 and so on, which gives read sizes of 2, 5, 14 and 41 bytes; at
    // step 9841 the size is 9841 % 4099 + 1 = 1644. The remainder keeps a request between 1 and
    // 4099 bytes, so it fits the buffer and is never zero, and a result of 0 can be taken as the
    // end of the data. Unsigned wrap-around of the step does no harm.
    for (uint64_t step = 1;; step = step * 3 + 1) {
        const uint64_t n = ReadArchiveStream(&stream, piece, step % sizeof piece + 1);
        if (n == 0) break;
        out->insert(out->end(), piece, piece + n);
    }
    EXPECT_EQ(EofArchiveStream(&stream), -1);
    CloseArchiveStream(&stream);
    return true;
}

// Compares the archive with the tree it was written from. The list holds pointers into the tree,
// so the tree has to outlive the loop. The function returns void because ASSERT_TRUE needs that; a
// failed assertion leaves this helper but not the test that called it.
void ExpectSameFiles(ArchiveRecord* archive, const ArchiveWriterNode& tree, const std::string& what) {
    std::vector<std::pair<std::string, const std::vector<uint8_t>*>> files;
    ListFiles(tree, "", files);
    for (const auto& [path, data] : files) {
        std::vector<uint8_t> got;
        ASSERT_TRUE(ReadArchived(archive, path, &got)) << what << ": " << path;
        EXPECT_EQ(got, *data) << what << ": " << path;
    }
}

}  // namespace

TEST(ArchiveKey, Crc32AndKeyBytes) {
    // The standard check value of CRC-32: the digits 1 to 9 as ASCII must give this number.
    EXPECT_EQ(ComputeCrc32("123456789", 9), 0xCBF43926u);
    uint8_t a[7], b[7], c[7], d[7];
    DeriveArchiveKeyBytes("abc", 3, a);
    // The three-byte key "abc" has to give the same bytes as the text with QJVWKMPZ appended,
    // which pins how short keys are filled up. The length 0 here goes with a zero-terminated
    // string whose length is not stated.
    DeriveArchiveKeyBytes("abcQJVWKMPZ", 0, b);
    EXPECT_EQ(std::memcmp(a, b, 7), 0);
    DeriveArchiveKeyBytes("", 0, c);
    DeriveArchiveKeyBytes(DefaultArchiveKeyString, 0, d);
    EXPECT_EQ(std::memcmp(c, d, 7), 0);
    // K0..K3 = CRC of the even bytes, K4..K6 = low bytes of the CRC of the odd ones.
    DeriveArchiveKeyBytes("QJVWKMPZ", 8, a);
    // Counting from zero, QJVWKMPZ has Q, V, K, P at its even places and J, W, M, Z at its odd
    // ones.
    const uint32_t even = ComputeCrc32("QVKP", 4), odd = ComputeCrc32("JWMZ", 4);
    // Both CRCs are laid out low byte first. Four bytes of the first and three of the second make
    // seven, so the top byte of the odd CRC is not used.
    const uint8_t expected[7] = {uint8_t(even), uint8_t(even >> 8), uint8_t(even >> 16), uint8_t(even >> 24),
                                 uint8_t(odd), uint8_t(odd >> 8), uint8_t(odd >> 16)};
    EXPECT_EQ(std::memcmp(a, expected, 7), 0);
}

// Checks ApplyArchiveKey against a plain loop over single bytes, for starting positions on and off
// a multiple of 7 and for lengths from zero up.
TEST(ArchiveKey, ApplyMatchesTheBytewiseRule) {
    // Each key byte has a different bit set, so using a wrong key index changes the result.
    const uint8_t key[7] = {1, 2, 4, 8, 16, 32, 64};
    for (uint64_t position : {0ull, 3ull, 7ull, 9ull, 0xFFFFFFFFFFFFFFF0ull}) {
        // 56 is the smallest length that is a multiple of both the 7-byte key and an 8-byte word,
        // so 55, 56 and 57 test just below, on and just above that boundary.
        for (size_t count : {0u, 1u, 55u, 56u, 57u, 200u}) {
            std::vector<uint8_t> data = RandomBytes(count, 3), expected = data;
            // The position is reduced before i is added because the sum could wrap.
            // 0xFFFFFFFFFFFFFFF0 is a multiple of 7, so byte 16 needs key index 16 % 7 = 2; the
            // wrapped sum would be 0 and would pick index 0.
            for (size_t i = 0; i < count; ++i) expected[i] ^= key[(position % 7 + i) % 7];
            ApplyArchiveKey(data.data(), count, position, key);
            EXPECT_EQ(data, expected) << position << " " << count;
        }
    }
}

// Writes the same kind of tree under six combinations of code page, key, Huffman part size and
// directory form, then reads it back through the three opens: from a file, from a file held in
// memory and from a caller's image.
TEST(ArchiveFormat, EveryStoredFormReadsBack) {
    struct Variant {
        uint32_t codePage;
        bool noKey;
        const char* key;  // null: the default
        uint8_t part;
        bool plainDirectory;
    };
    const Variant variants[] = {
        {932, false, nullptr, 2, false},     {932, false, "MyGameKey", 255, true}, {932, true, nullptr, 1, false},
        {65001, false, nullptr, 2, true},    {65001, false, "k", 3, false},        {65001, true, nullptr, 255, false},
    };
    const auto dir = TempDir("forms");
    for (const Variant& v : variants) {
        // The tree is built anew for each variant because its names are bytes in the archive's own
        // code page.
        const ArchiveWriterNode tree = MakeTree(v.codePage);
        ArchiveWriterOptions options;
        options.codePage = v.codePage;
        options.noKey = v.noKey;
        // A null key selects the default key on the writing side, and the same null goes to the
        // opens below. Unkeyed variants are opened with null too, so the reader has to learn from
        // the archive itself that nothing is keyed.
        options.useDefaultKey = v.key == nullptr;
        if (v.key) options.keyString = v.key;
        options.huffmanPartSize = v.part;
        options.plainDirectory = v.plainDirectory;
        std::vector<uint8_t> image = WriteArchiveImage(tree, options);
        ASSERT_FALSE(image.empty());
        const std::string what = std::to_string(v.codePage) + (v.noKey ? " nokey" : " keyed") + " N=" +
                                 std::to_string(v.part);
        // The loop variable is a reference into the array, so the subtraction gives its index, and
        // the files are named a0.dxa to a5.dxa. Iterating by value would break this.
        const auto path = dir / ("a" + std::to_string(&v - variants) + ".dxa");
        WriteFile(path, image);

        Record fromFile;
        ASSERT_EQ(OpenArchiveFile(fromFile.get(), Wide(path).c_str(), v.key), 0) << what;
        EXPECT_EQ(fromFile->codePage, static_cast<int>(v.codePage));
        ExpectSameFiles(fromFile.get(), tree, what + " file");

        Record inMemory;
        ASSERT_EQ(OpenArchiveFileInMemory(inMemory.get(), Wide(path).c_str(), v.key, 0), 0) << what;
        ExpectSameFiles(inMemory.get(), tree, what + " in memory");

        if (v.codePage == 932) {  // images are always read with code page 932
            for (int copy = 0; copy < 2; ++copy) {
                for (int keepKey = 0; keepKey < 2; ++keepKey) {
                    // Each round gets its own copy of the image, since an open without copying
                    // works on the caller's buffer. The buffer is declared before the record, so
                    // it is still there when the record's destructor runs.
                    std::vector<uint8_t> caller = image;
                    Record fromImage;
                    ASSERT_EQ(OpenArchiveImage(fromImage.get(), caller.data(), caller.size(), copy, keepKey, v.key,
                                               nullptr), 0);
                    ExpectSameFiles(fromImage.get(), tree, what + " image");
                    // The close has to come before the comparison: with no copy made, the caller's
                    // bytes may be changed while the archive is open and are only expected to be
                    // restored once it is closed.
                    CloseArchiveRecord(fromImage.get());
                    EXPECT_EQ(caller, image) << "the caller's image comes back unchanged";
                }
            }
        }
    }
}

TEST(ArchiveFormat, HeaderChecks) {
    ArchiveWriterNode tree = Folder("", {File("a.txt", TextBytes(100, 1), ArchiveStoredForm::Raw)});
    ArchiveWriterOptions options;
    options.codePage = 932;
    const std::vector<uint8_t> image = WriteArchiveImage(tree, options);
    // The version is the 16-bit value at offset 2 of the header. The values on either side of 8
    // are tried, so neither an older nor a newer archive gets through.
    for (uint16_t version : {7, 9}) {
        std::vector<uint8_t> bad = image;
        ArchiveStore16(bad.data() + 2, version);
        Record r;
        EXPECT_EQ(OpenArchiveImage(r.get(), bad.data(), bad.size(), 1, 0, nullptr, nullptr), -1) << version;
    }
    std::vector<uint8_t> bad = image;
    bad[0] = 'Z';
    Record r;
    EXPECT_EQ(OpenArchiveImage(r.get(), bad.data(), bad.size(), 1, 0, nullptr, nullptr), -1);
    EXPECT_EQ(OpenArchiveImage(r.get(), bad.data(), 10, 1, 0, nullptr, nullptr), -1);

    // Code pages: 1251, 0 and 32765 are read as 932; 65001 stays.
    const auto dir = TempDir("codepages");
    // These archives go through a file because an image open would ignore the stored code page.
    // The one name in the tree is plain ASCII, so the same tree can be written under each of these
    // code pages.
    for (auto [stored, used] : {std::pair{1251u, 932}, {0u, 932}, {32765u, 932}, {65001u, 65001}, {936u, 936}}) {
        options.codePage = stored;
        const auto path = dir / ("cp" + std::to_string(stored) + ".dxa");
        WriteFile(path, WriteArchiveImage(tree, options));
        Record f;
        ASSERT_EQ(OpenArchiveFile(f.get(), Wide(path).c_str(), nullptr), 0);
        EXPECT_EQ(f->codePage, used) << stored;
    }
    // A second open of a record in use is refused.
    std::vector<uint8_t> copy = image;
    // Declared after the buffer it opens without copying, so the record is closed before the
    // buffer is freed.
    Record twice;
    ASSERT_EQ(OpenArchiveImage(twice.get(), copy.data(), copy.size(), 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(OpenArchiveImage(twice.get(), copy.data(), copy.size(), 0, 0, nullptr, nullptr), -1);
    EXPECT_EQ(OpenArchiveFile(twice.get(), u"/nonexistent.dxa", nullptr), -1);
    Record missing;
    EXPECT_EQ(OpenArchiveFile(missing.get(), u"/nonexistent/x.dxa", nullptr), -1);
}

// A file deep enough for its key string to pass the bound: each part is
// appended only while the text stays below the 2040-byte buffer, less one
// code unit for the terminator, and the text is cut at that length.
TEST(ArchiveFormat, DeepKeyStringsAreCutOneUnitBelowTheBuffer) {
    // The key string is cut at 2040 - 1 = 2039 bytes where a code unit is one byte, and at 2040 -
    // 2 = 2038 where it is two, which also keeps a UTF-16 unit from being split.
    const struct {
        uint32_t codePage;
        size_t kept;  // bytes of the key string
    } cases[] = {{932, 2039}, {1200, 2038}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        // Names in the archive's code page: ASCII as bytes, or as UTF-16LE.
        const auto text = [&](const std::string& ascii) {
            if (c.codePage != 1200) return ascii;
            std::string wide;
            // The braces build a string of exactly two characters, the letter and a zero byte,
            // which is the UTF-16LE form of an ASCII letter. Parentheses would select a different
            // constructor.
            for (char ch : ascii) wide += std::string{ch, '\0'};
            return wide;
        };
        // Nine folders of 240 letters: the key string runs to about 2,200 bytes.
        std::vector<std::string> folders;
        // The names run from A to I, and each ends in a lower-case z, so the test also notices if
        // the key string took the written name instead of the upper-cased one.
        for (char letter = 'A'; letter < 'A' + 9; ++letter) folders.push_back(std::string(239, letter) + "z");
        // The content is zeros, and zero XOR key is the key, so the stored bytes show the key
        // stream directly.
        ArchiveWriterNode node = File(text("c.txt"), std::vector<uint8_t>(14, 0), ArchiveStoredForm::Raw);
        // Wraps from the inside out: the last folder, of I's, holds the file, and the folder of
        // A's ends up directly under the root. The condition tests i before decrementing it, which
        // lets an unsigned index reach 0 and stop.
        for (size_t i = folders.size(); i-- > 0;) node = Folder(text(folders[i]), {node});
        const ArchiveWriterNode tree = Folder("", {node});
        ArchiveWriterOptions options;
        options.codePage = c.codePage;
        options.useDefaultKey = false;
        options.keyString = "GameKeys";
        std::vector<uint8_t> image = WriteArchiveImage(tree, options);

        // The expected text is built by hand: key string, upper-cased file name, then the folder
        // names from the innermost outwards. The key string itself is not widened for UTF-16. For
        // 932 that is 8 + 5 + 9 * 240 = 2173 bytes, so the cut falls in the ninth folder name; for
        // 1200 the names take 480 bytes each and it falls already in the fifth.
        std::string full = options.keyString + text("C.TXT");
        for (size_t i = folders.size(); i-- > 0;) {
            std::string upper = folders[i];
            upper.back() = 'Z';
            full += text(upper);
        }
        // Makes sure the text really runs past the bound. With shorter names the test would pass
        // without a cut ever taking place.
        ASSERT_GT(full.size(), c.kept + 100);
        const std::string expected = full.substr(0, c.kept);

        // From a file: an archive image always reads its names as code page 932.
        const std::filesystem::path file = TempDir("deep") / "deep.dxa";
        WriteFile(file, image);
        Record r;
        ASSERT_EQ(OpenArchiveFile(r.get(), file.u16string().c_str(), options.keyString.c_str()), 0);
        std::string path;
        for (const std::string& folder : folders) path += text(folder + "\\");
        // Two zero bytes are added because a UTF-16 string ends with a whole zero unit, while
        // std::string guarantees just one zero byte after its text.
        path += text("c.txt") + std::string(2, '\0');
        uint64_t folder = 0;
        // The lookup also reports the folder the file was found in. The key string depends on the
        // chain of folders, so the entry number alone is not enough for the call below.
        const int64_t entry = FindArchiveFileEntry(r.get(), U8(path), &folder);
        ASSERT_GE(entry, 0);
        char built[FileKeyStringBytes];
        const int length = BuildFileKeyString(r.get(), folder, static_cast<uint64_t>(entry), built);
        // A negative length becomes an empty string and fails the comparison; cast directly to
        // size_t it would turn into a huge length.
        EXPECT_EQ(std::string(built, static_cast<size_t>(std::max(length, 0))), expected);
        // The stored zeros are the key of exactly that text, from position 0 (14 mod 7).
        uint8_t key[7];
        // The key is derived from the text put together by hand, not from the one just built, so
        // the stored bytes check the writer independently of BuildFileKeyString.
        DeriveArchiveKeyBytes(expected.data(), expected.size(), key);
        const ArchiveFileEntry stored = GetArchiveFileEntry(r.get(), static_cast<uint64_t>(entry));
        for (int i = 0; i < 14; ++i) EXPECT_EQ(image[r->header.dataStart + stored.dataOffset + i], key[i % 7]) << i;
    }
}

TEST(ArchiveFormat, KeyStrings) {
    // Two files share the name c.txt, one in the root and one in A\B, so their key strings can
    // differ only in the folder part.
    ArchiveWriterNode tree = Folder("", {File("c.txt", std::vector<uint8_t>(10, 0), ArchiveStoredForm::Raw),
                                         Folder("A", {Folder("B", {File("c.txt", TextBytes(50, 2),
                                                                        ArchiveStoredForm::Raw)})})});
    ArchiveWriterOptions options;
    options.codePage = 932;
    options.useDefaultKey = false;
    const std::string longKey(70, 'x');
    // The writer gets the first 63 characters and the reader below gets all 70. The open can
    // succeed only if the reader cuts its key at 63 as well.
    options.keyString = longKey.substr(0, 63);
    std::vector<uint8_t> image = WriteArchiveImage(tree, options);

    Record r;
    // No copy and keep-key: the file keys stay on the image and every read removes them.
    ASSERT_EQ(OpenArchiveImage(r.get(), image.data(), image.size(), 0, 1, longKey.c_str(), nullptr), 0);
    EXPECT_EQ(r->keyStringLength, 63);
    ExpectSameFiles(r.get(), tree, "70-byte key");

    uint64_t folder = 0;
    char text[FileKeyStringBytes];
    int64_t entry = FindArchiveFileEntry(r.get(), U8("c.txt"), &folder);
    ASSERT_GE(entry, 0);
    // The inner call fills the text buffer and returns its length before the string constructor
    // starts to copy, so one expression can do both.
    EXPECT_EQ(std::string(text, static_cast<size_t>(BuildFileKeyString(r.get(), folder, static_cast<uint64_t>(entry), text))),
              options.keyString + "C.TXT");
    entry = FindArchiveFileEntry(r.get(), U8("A\\B\\c.txt"), &folder);
    ASSERT_GE(entry, 0);
    EXPECT_EQ(std::string(text, static_cast<size_t>(BuildFileKeyString(r.get(), folder, static_cast<uint64_t>(entry), text))),
              options.keyString + "C.TXT" "B" "A");

    // A raw file of 10 bytes is XORed from key position 3 (10 mod 7).
    uint8_t key[7];
    // The lookup is repeated because the folder variable still belongs to A\B\c.txt, and the file
    // key would be derived from the wrong folder chain.
    entry = FindArchiveFileEntry(r.get(), U8("c.txt"), &folder);
    DeriveFileKey(r.get(), folder, static_cast<uint64_t>(entry), key);
    const ArchiveFileEntry file = GetArchiveFileEntry(r.get(), static_cast<uint64_t>(entry));
    // The keyed bytes can be looked at here because the archive was opened with keep-key; the
    // content is zeros, so they equal the key.
    const uint8_t* stored = r->image + r->header.dataStart + file.dataOffset;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(stored[i], key[(3 + i) % 7]) << i;
    // Reading its bytes 4 to 9 alone starts at key position 7, i.e. K0.
    ArchiveStreamRecord stream;
    // The upper-case spelling must find the same file, as lookup ignores case.
    ASSERT_EQ(OpenArchivedFileStream(&stream, r.get(), U8("C.TXT"), 0), 0);
    SeekArchiveStream(&stream, 4, 0);
    uint8_t part[6];
    EXPECT_EQ(ReadArchiveStream(&stream, part, 6), 6u);
    EXPECT_EQ(std::vector<uint8_t>(part, part + 6), std::vector<uint8_t>(6, 0));
    CloseArchiveStream(&stream);

    // The wrong key gives garbage, not a crash: the directory does not decode.
    Record wrong;
    std::vector<uint8_t> copy = image;
    EXPECT_EQ(OpenArchiveImage(wrong.get(), copy.data(), copy.size(), 0, 0, "other", nullptr), -1);
    // A refused open must also give back the caller's bytes unchanged, even though it was told not
    // to copy them.
    EXPECT_EQ(copy, image);
}

// Pins which bytes of a file go through the Huffman coder. With part size 2 the first and last
// 2048 bytes are coded together and the middle is stored as it is; with 3 the 5000 bytes are coded
// as a whole.
TEST(ArchiveFormat, HuffmanHeadAndTail) {
    const std::vector<uint8_t> content = TextBytes(5000, 7);
    for (uint8_t part : {2, 3}) {
        ArchiveWriterOptions options;
        options.codePage = 932;
        // Without a key the stored bytes can be handed straight to the decoder and compared with
        // the content.
        options.noKey = true;
        options.huffmanPartSize = part;
        std::vector<uint8_t> image =
            WriteArchiveImage(Folder("", {File("h.bin", content, ArchiveStoredForm::Huffman)}), options);
        Record r;
        ASSERT_EQ(OpenArchiveImage(r.get(), image.data(), image.size(), 0, 0, nullptr, nullptr), 0);
        uint64_t folder;
        const int64_t entry = FindArchiveFileEntry(r.get(), U8("h.bin"), &folder);
        ASSERT_GE(entry, 0);
        const ArchiveFileEntry file = GetArchiveFileEntry(r.get(), static_cast<uint64_t>(entry));
        const uint8_t* stored = r->image + r->header.dataStart + file.dataOffset;
        std::vector<uint8_t> decoded(content.size());
        const int64_t n = ExpandHuffmanData(stored, file.huffmanSize, decoded.data(), decoded.size());
        if (part == 2) {
            // 2048 bytes of head and 2048 of tail make 4096, which leaves 5000 - 4096 = 904 bytes
            // for the middle. Those follow directly after the Huffman data.
            ASSERT_EQ(n, 4096);
            EXPECT_TRUE(std::equal(content.begin(), content.begin() + 2048, decoded.begin()));
            EXPECT_TRUE(std::equal(content.end() - 2048, content.end(), decoded.begin() + 2048));
            EXPECT_EQ(std::memcmp(stored + file.huffmanSize, content.data() + 2048, 904), 0);
        } else {
            ASSERT_EQ(n, 5000);
            EXPECT_EQ(decoded, content);
        }
    }
}

// Damaged archives: a plain, unkeyed directory block is patched in place.
class DamagedArchive : public ::testing::Test {
protected:
    // Builds one small intact archive before each test. With no key and a plain directory, the
    // tables are ordinary bytes that a test can patch at known offsets.
    void SetUp() override {
        // "bad.lz" holds a hand-made LZ stream whose reference reaches before the output start.
        std::vector<uint8_t> badLZ = {5, 0, 0, 0, 13, 0, 0, 0, 0x10, 'a', 0x10, 0x00, 0x01};
        // The order of the children fixes the entry numbers used below: a.txt is 0, lz.bin 1,
        // h.bin 2, folder F 3 and bad.lz 4. Moving or adding a child shifts the targets of the
        // damage.
        tree = Folder("", {File("a.txt", TextBytes(100, 1), ArchiveStoredForm::Raw),
                           File("lz.bin", TextBytes(3000, 2), ArchiveStoredForm::LZ),
                           File("h.bin", TextBytes(3000, 3), ArchiveStoredForm::Huffman),
                           Folder("F", {File("x.txt", TextBytes(10, 4), ArchiveStoredForm::Raw)}),
                           File("bad.lz", badLZ, ArchiveStoredForm::Raw)});
        ArchiveWriterOptions options;
        options.codePage = 932;
        options.noKey = true;
        options.plainDirectory = true;
        image = WriteArchiveImage(tree, options);
        // This copy keeps the offsets of the intact archive. The helpers below use it, so they
        // still find the tables after a test has overwritten the header inside the image.
        std::memcpy(&header, image.data(), sizeof header);
    }
    // Returns a pointer into the image, which is valid only until the image is assigned again. For
    // that reason the damage functions ask for it afresh instead of keeping it.
    uint8_t* Block() { return image.data() + header.directoryBlockOffset; }
    // A file entry takes 72 bytes. The cases below patch the name offset at 0, the data offset at
    // 40 (for a folder, the offset of its directory entry), the size at 48, the LZ size at 56 and
    // the Huffman size at 64.
    uint8_t* FileEntry(int index) { return Block() + header.fileTableOffset + 72 * index; }
    // A directory entry takes 32 bytes, with its entry count at 16 and the byte offset of its
    // first file entry at 24.
    uint8_t* DirectoryEntry(int index) { return Block() + header.directoryTableOffset + 32 * index; }
    // Fills the upper-cased (which 0) or written (1) name of a file entry
    // with letters to the end of its record, leaving no zero unit.
    void FillName(int index, int which) {
        uint8_t* record = Block() + ArchiveLoad64(FileEntry(index));
        // A name record starts with the length of one name in 4-byte units. With a count of 2, a
        // name has 8 bytes: the upper-cased one starts at offset 4 and the written one at 12.
        const size_t bytes = 4u * ArchiveLoad16(record);
        std::memset(record + 4 + which * bytes, 'A', bytes);
    }
    int Open(const std::vector<uint8_t>& bytes) {
        // The record works on its own copy of the bytes, so the image stays free for patching and
        // the copy lives as long as the fixture.
        opened = bytes;
        // Clearing does not replace closing: a record that was opened successfully has to be
        // closed before this is called again.
        ClearArchiveRecord(record.get());
        return OpenArchiveImage(record.get(), opened.data(), opened.size(), 0, 0, nullptr, nullptr);
    }
    ArchiveWriterNode tree;
    std::vector<uint8_t> image, opened;
    ArchiveHeader header;
    // Declared last and so destroyed first, which closes the archive while the bytes it reads from
    // still exist.
    Record record;
};

// The baseline for the tests below: without damage the archive opens and reads, so a refusal there
// comes from the damage.
TEST_F(DamagedArchive, TheIntactArchiveOpens) {
    ASSERT_EQ(Open(image), 0);
    std::vector<uint8_t> got;
    EXPECT_TRUE(ReadArchived(record.get(), "F\\x.txt", &got));
    EXPECT_EQ(got, tree.children[3].children[0].data);
    EXPECT_TRUE(ReadArchived(record.get(), "bad.lz", &got)) << "stored raw, it reads as it is";
    EXPECT_EQ(got, tree.children[4].data);
}

TEST_F(DamagedArchive, BrokenTablesAreRefusedAtOpen) {
    const std::vector<uint8_t> intact = image;
    struct Case {
        const char* what;
        std::function<void()> damage;
    };
    // Several values are chosen to trip careless arithmetic. A Huffman size of 2^64 - 2 added to
    // an offset wraps to a small number, and a count of 2^60 times 72 bytes no longer fits in 64
    // bits. The two folder cases form cycles: F is pointed at the root directory, at offset 0, or
    // its only child is set to entry 3, F itself. Offsets into a table count bytes, hence 3 * 72.
    const Case cases[] = {
        {"truncated directory", [&] { image.erase(image.end() - 10, image.end()); }},
        {"data range past the end", [&] { ArchiveStore64(FileEntry(0) + 40, image.size()); }},
        {"size past the end", [&] { ArchiveStore64(FileEntry(0) + 48, 1ull << 40); }},
        {"Huffman size past the end", [&] { ArchiveStore64(FileEntry(2) + 64, ~0ull - 1); }},
        {"folder that contains itself", [&] { ArchiveStore64(FileEntry(3) + 40, 0); }},
        {"folder pointing at itself", [&] { ArchiveStore64(DirectoryEntry(1) + 24, 3 * 72); ArchiveStore64(DirectoryEntry(1) + 16, 1); }},
        {"name record past the block", [&] { ArchiveStore64(FileEntry(1), 1ull << 33); }},
        {"name with zero units", [&] { ArchiveStore16(Block() + ArchiveLoad64(FileEntry(0)), 0); }},
        {"upper-cased name without its zero", [&] { FillName(0, 0); }},
        {"written name without its zero", [&] { FillName(3, 1); }},
        {"entry count past the table", [&] { ArchiveStore64(DirectoryEntry(0) + 16, 1ull << 60); }},
        {"first entry past the table", [&] { ArchiveStore64(DirectoryEntry(0) + 24, 1ull << 20); }},
        {"directory entry past the table", [&] { ArchiveStore64(FileEntry(3) + 40, 1ull << 20); }},
        {"file table offset past the block", [&] { ArchiveStore64(image.data() + 24, 1ull << 40); }},
        {"block size above the stored block", [&] { ArchiveStore32(image.data() + 4, header.directoryBlockSize + 100); }},
        {"directory offset past the end", [&] { ArchiveStore64(image.data() + 16, image.size() + 1); }},
        {"data start past the end", [&] { ArchiveStore64(image.data() + 8, image.size() + 1); }},
        {"LZ size below its header", [&] { ArchiveStore64(FileEntry(1) + 56, 4); }},
    };
    for (const Case& c : cases) {
        // Restoring first means that each case carries just its own damage. The lambdas capture
        // the fixture, so they patch the image as it stands when they are called.
        image = intact;
        c.damage();
        EXPECT_EQ(Open(image), -1) << c.what;
    }
}

// This damage stays within what the open checks, so the archive itself opens and the error has to
// come out when the single file is opened.
TEST_F(DamagedArchive, BrokenContentFailsTheStream) {
    const std::vector<uint8_t> intact = image;
    struct Case {
        const char* what;
        const char* file;
        std::function<void()> damage;
    };
    // The bad.lz case turns a raw entry into an LZ one by giving it a stored size of 13 and a
    // decoded size of 5, the same numbers as in the head of the hand-made stream. The sizes
    // therefore agree, and the decoder gets as far as the reference before the output start. The
    // other cases make the sizes in the table disagree with the data.
    const Case cases[] = {
        {"LZ size mismatch", "lz.bin", [&] { ArchiveStore64(FileEntry(1) + 48, ArchiveLoad64(FileEntry(1) + 48) + 1); }},
        {"Huffman size mismatch", "h.bin", [&] { ArchiveStore64(FileEntry(2) + 48, 2000); }},
        {"short Huffman data", "h.bin", [&] { ArchiveStore64(FileEntry(2) + 64, ArchiveLoad64(FileEntry(2) + 64) - 40); }},
        {"bad LZ distance", "bad.lz", [&] { ArchiveStore64(FileEntry(4) + 56, 13); ArchiveStore64(FileEntry(4) + 48, 5); }},
        {"implausible decoded size", "h.bin", [&] { ArchiveStore64(FileEntry(2) + 48, 1ull << 50); }},
    };
    for (const Case& c : cases) {
        image = intact;
        c.damage();
        ASSERT_EQ(Open(image), 0) << c.what;
        std::vector<uint8_t> got;
        EXPECT_FALSE(ReadArchived(record.get(), c.file, &got)) << c.what;
        // Needed before the next round, as Open only clears the record.
        CloseArchiveRecord(record.get());
    }
}

TEST(ArchiveFormat, CompressedDirectoryMismatchIsRefused) {
    ArchiveWriterOptions options;
    options.codePage = 932;
    std::vector<uint8_t> image = WriteArchiveImage(MakeTree(932), options);
    // The stated size of the directory block is put one byte off in both directions. Cast to
    // unsigned, -1 becomes 2^32 - 1, and adding that wraps to a subtraction of one.
    for (int delta : {-1, 1}) {
        std::vector<uint8_t> bad = image;
        ArchiveStore32(bad.data() + 4, ArchiveLoad32(bad.data() + 4) + static_cast<uint32_t>(delta));
        Record r;
        EXPECT_EQ(OpenArchiveImage(r.get(), bad.data(), bad.size(), 1, 0, nullptr, nullptr), -1) << delta;
    }
    // Every truncation of the archive is refused or opens without a crash.
    for (size_t cut = 0; cut < image.size(); cut += 97) {
        std::vector<uint8_t> bad(image.begin(), image.begin() + static_cast<ptrdiff_t>(cut));
        Record r;
        EXPECT_EQ(OpenArchiveImage(r.get(), bad.data(), bad.size(), 0, 0, nullptr, nullptr), -1) << cut;
    }
}

TEST(ArchiveFormat, AsynchronousReads) {
    const ArchiveWriterNode tree = MakeTree(932);
    ArchiveWriterOptions options;
    options.codePage = 932;
    options.huffmanPartSize = 2;
    const auto dir = TempDir("async");
    const auto path = dir / "a.dxa";
    WriteFile(path, WriteArchiveImage(tree, options));

    Record preloaded;
    ASSERT_EQ(OpenArchiveFileInMemory(preloaded.get(), Wide(path).c_str(), nullptr, 1), 0);
    // Any result other than 0 ends the wait, so a failed load does not hang here but shows up in
    // the comparison that follows.
    while (CheckArchiveLoaded(preloaded.get()) == 0) {}
    ExpectSameFiles(preloaded.get(), tree, "preloaded asynchronously");

    Record fromFile;
    ASSERT_EQ(OpenArchiveFile(fromFile.get(), Wide(path).c_str(), nullptr), 0);
    std::vector<std::pair<std::string, const std::vector<uint8_t>*>> files;
    ListFiles(tree, "", files);
    for (const auto& [name, data] : files) {
        ArchiveStreamRecord stream;
        ASSERT_EQ(OpenArchivedFileStream(&stream, fromFile.get(), U8(name), 1), 0) << name;
        while (CheckArchiveStreamIdle(&stream) == 0) {}
        // One byte more than the file holds, so the second read asks past the end and has to come
        // back short. For a 5-byte file the reads ask for 2 and 4 bytes and get 2 and 3.
        std::vector<uint8_t> got(data->size() + 1);
        // Two reads: the second completes the first before it starts.
        const uint64_t half = data->size() / 2;
        uint64_t n = ReadArchiveStream(&stream, got.data(), half);
        n += ReadArchiveStream(&stream, got.data() + half, got.size() - half);
        EXPECT_EQ(TellArchiveStream(&stream), static_cast<int64_t>(data->size()));
        got.resize(n);
        EXPECT_EQ(got, *data) << name;
        CloseArchiveStream(&stream);
    }
}

// Stated decoded sizes above the limit make the archive broken before any
// decoder runs: a file that would decode past it fails to open, a directory
// block past it fails the archive's open. Sizes within it still read.
TEST(ArchiveFormat, DecodedSizesAboveTheLimitAreRefused) {
    EXPECT_EQ(GetArchiveDecodeLimit(), uint64_t{256} << 20);
    const std::vector<uint8_t> zeros(3 << 20, 0);
    ArchiveWriterNode tree = Folder("", {File("bomb.bin", zeros, ArchiveStoredForm::LZ),
                                         File("bomb.huf", zeros, ArchiveStoredForm::LZHuffman),
                                         File("small.bin", TextBytes(20000, 2), ArchiveStoredForm::LZ)});
    ArchiveWriterOptions options;
    const std::vector<uint8_t> image = WriteArchiveImage(tree, options);
    // Shows that the archive is tiny beside what it decodes to: two files of 3 MiB each in under
    // 64 KiB. The limit therefore has to act on the stated sizes, not on the size of the archive.
    ASSERT_LT(image.size(), size_t{64} << 10);
    // The limit is shared by the whole process. Restoring it in a destructor also covers an ASSERT
    // that returns early, which would otherwise leave a small limit for later tests.
    struct Restore {
        ~Restore() { SetArchiveDecodeLimit(DefaultArchiveDecodeLimit); }
    } restore;
    // The limit is inclusive: at exactly 3145728 bytes the large files still read, one byte less
    // refuses them. At 1 MiB the 20000-byte file must still be readable.
    const struct {
        uint64_t limit;
        bool opens, bombReads;
    } cases[] = {
        {DefaultArchiveDecodeLimit, true, true},
        {zeros.size(), true, true},
        {zeros.size() - 1, true, false},
        {1 << 20, true, false},
        {64, false, false},  // below the directory block
    };
    for (const auto& c : cases) {
        SetArchiveDecodeLimit(c.limit);
        Record r;
        // The const_cast is acceptable because the open is told to copy, so the shared image is
        // not written to and serves all the cases.
        ASSERT_EQ(OpenArchiveImage(r.get(), const_cast<uint8_t*>(image.data()), image.size(), 1, 0, nullptr, nullptr),
                  c.opens ? 0 : -1)
            << c.limit;
        if (!c.opens) continue;
        // Counted after the open, so the archive's own allocations are part of the baseline and
        // only what the reads leave behind would show.
        const int32_t before = GetAllocationCount();
        std::vector<uint8_t> got;
        EXPECT_EQ(ReadArchived(r.get(), "bomb.bin", &got), c.bombReads) << c.limit;
        EXPECT_EQ(ReadArchived(r.get(), "bomb.huf", &got), c.bombReads) << c.limit;
        EXPECT_EQ(GetAllocationCount(), before);
        EXPECT_TRUE(ReadArchived(r.get(), "small.bin", &got)) << c.limit;
    }
}

namespace {
// A non-zero result from the hook asks the decoder to stop.
int StopAtOnce() { return 1; }
}  // namespace

// A stop asked during the decode of an archived file fails that open, from a
// file and from memory, and leaves nothing allocated; the archive still reads
// once the stop is gone.
TEST(ArchiveFormat, AStopDuringTheDecodeFailsTheOpen) {
    const auto big = TextBytes(size_t{3} << 20, 12);
    const ArchiveWriterNode tree = Folder("", {File("big.lz", big, ArchiveStoredForm::LZ),
                                               File("big.huf", big, ArchiveStoredForm::LZHuffman)});
    ArchiveWriterOptions options;
    const auto dir = TempDir("stop");
    const auto path = dir / "a.dxa";
    WriteFile(path, WriteArchiveImage(tree, options));
    for (bool inMemory : {false, true}) {
        Record r;
        ASSERT_EQ(inMemory ? OpenArchiveFileInMemory(r.get(), Wide(path).c_str(), nullptr, 0)
                           : OpenArchiveFile(r.get(), Wide(path).c_str(), nullptr),
                  0);
        const int32_t before = GetAllocationCount();
        std::vector<uint8_t> got;
        // Set after the archive is open, so the stop hits only the file decodes. The hook is
        // global; the checks up to its removal are EXPECTs, which do not return, so the line that
        // takes it out again is reached even when one fails.
        SetArchiveDecodeStopHook(StopAtOnce);
        EXPECT_FALSE(ReadArchived(r.get(), "big.lz", &got)) << inMemory;
        EXPECT_FALSE(ReadArchived(r.get(), "big.huf", &got)) << inMemory;
        SetArchiveDecodeStopHook(nullptr);
        EXPECT_EQ(GetAllocationCount(), before);
        // Reads both files in full with the same record, which shows that a stopped decode has not
        // left the open archive in a broken state.
        ExpectSameFiles(r.get(), tree, inMemory ? "in memory" : "from a file");
    }
}
