// The archive tool packs a folder, lists and extracts an archive.
#include "ArchiveFixture.h"

#include "Source/Library/Main/DxArchive_.h"
#include "game/shell/ArchiveKeySettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace VoDov;
using namespace ArchiveFixture;

namespace {

// Reads in binary mode so that no line ending is changed. A file that cannot be opened gives an
// empty vector, so ExpectSameTree checks for existence before it compares contents.
std::vector<uint8_t> ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder on disk with nested mixed-case folders, an empty file and Japanese names.
std::filesystem::path MakeFolder(const std::filesystem::path& root) {
    // Leftovers of an earlier run would be packed along with the new files, so the folder starts
    // out empty.
    std::filesystem::remove_all(root);
    WriteFile(root / "readme.TXT", TextBytes(3000, 1));
    WriteFile(root / "empty.dat", {});
    WriteFile(root / "Data" / "Map" / "a.png", RandomBytes(9000, 2));
    WriteFile(root / "Data" / "Map" / "Sub" / "deep.txt", TextBytes(12000, 3));
    WriteFile(root / "Data" / "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF" / "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.txt",
              TextBytes(5000, 4));
    // This folder holds no file, so it reaches the extracted tree only if the tool stores folders
    // for themselves.
    std::filesystem::create_directories(root / "EmptyFolder");
    return root;
}

// Checks one direction: whatever is in a must be in b with the same bytes, while extra entries in
// b go unnoticed. Calling it a second time with the arguments swapped covers those. For folders
// existence is enough.
void ExpectSameTree(const std::filesystem::path& a, const std::filesystem::path& b) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(a)) {
        const auto other = b / std::filesystem::relative(entry.path(), a);
        ASSERT_TRUE(std::filesystem::exists(other)) << other;
        if (entry.is_regular_file()) {
            EXPECT_EQ(ReadWhole(entry.path()), ReadWhole(other)) << other;
        }
    }
}

}  // namespace

TEST(ArchiveTool, PackListExtract) {
    const auto dir = std::filesystem::path(VODOV_TEST_BINARY_DIR) / "tool";
    const auto source = MakeFolder(dir / "source");
    struct Variant {
        std::vector<std::string> options;
    };
    // The variants mix packing forms, code pages and keys. List and extract are told the key but
    // not the form or the code page, so those must come from the archive itself.
    const Variant variants[] = {
        // The other forms are packed by the tool in the lookup test.
        {{"--form", "raw", "--plain-directory"}},
        {{"--form", "lz", "--codepage", "65001", "--key", "GameKey"}},
        {{"--form", "lzhuffman", "--part", "1", "--key", "ab", "--no-key"}},
        {{"--form", "huffman", "--codepage", "1200"}},
    };
    for (const Variant& v : variants) {
        const auto archive = dir / "packed.dxa";
        std::vector<std::string> pack = {"pack", source.string(), archive.string()};
        pack.insert(pack.end(), v.options.begin(), v.options.end());
        ASSERT_EQ(RunTool(pack), 0);
        std::vector<std::string> keyOption;
        // The bound i + 1 < size keeps the value after --key inside the vector. In the second
        // variant --key is word 4 and its value word 5, the last of six. The third variant passes
        // "ab" on as well, since list and extract do not accept --no-key.
        for (size_t i = 0; i + 1 < v.options.size(); ++i)
            if (v.options[i] == "--key") keyOption = {"--key", v.options[i + 1]};

        const auto listing = dir / "listing.txt";
        std::vector<std::string> list = {"list", archive.string()};
        list.insert(list.end(), keyOption.begin(), keyOption.end());
        ASSERT_EQ(RunTool(list, listing), 0);
        std::ifstream in(listing);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find("Data\\Map\\Sub\\deep.txt"), std::string::npos) << text.str();
        // The size stands right-aligned in front of the name, so the spaces are part of what is
        // checked.
        EXPECT_NE(text.str().find("      0  empty.dat"), std::string::npos) << text.str();
        // Folders and files are written with one separator.
        EXPECT_NE(text.str().find("  Data\\Map\\Sub\\\n"), std::string::npos) << text.str();
        EXPECT_EQ(text.str().find('/'), std::string::npos) << text.str();

        const auto out = dir / "extracted";
        // The variants share one target folder. Without this, files from the previous round could
        // hide one that the current round failed to write.
        std::filesystem::remove_all(out);
        std::vector<std::string> extract = {"extract", archive.string(), out.string()};
        extract.insert(extract.end(), keyOption.begin(), keyOption.end());
        ASSERT_EQ(RunTool(extract), 0);
        ExpectSameTree(source, out);
        // The swapped call finds files that extraction added.
        ExpectSameTree(out, source);
    }
    // Exit code 1 means that the command was understood but failed; 2 means that the command line
    // itself was wrong.
    EXPECT_EQ(RunTool({"list", (dir / "missing.dxa").string()}), 1);
    EXPECT_EQ(RunTool({"pack"}), 2);
}

// A command line the tool cannot follow ends with exit code 2 and one line
// that names the word at fault; list and extract take no --no-key.
TEST(ArchiveTool, AWrongWordIsNamedInOneLine) {
    const auto dir = std::filesystem::path(VODOV_TEST_BINARY_DIR) / "tool_words";
    std::filesystem::remove_all(dir);
    WriteFile(dir / "source" / "a.txt", TextBytes(100, 1));
    const std::string source = (dir / "source").string(), archive = (dir / "a.dxa").string(),
                      out = (dir / "out").string();
    // A readable archive exists before the cases run, so a failing list or extract can be blamed
    // on its words and not on a missing file.
    ASSERT_EQ(RunTool({"pack", source, archive}), 0);
    // The text in line is a fragment that the message must contain, which leaves the rest of the
    // wording free to change.
    const struct {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"pack", source, archive, "--form", "zip"}, "unknown form zip"},
        {{"pack", source, archive, "--part", "-1"}, "not -1"},
        {{"pack", source, archive, "--part", "12x"}, "not 12x"},
        {{"pack", source, archive, "--part", "256"}, "not 256"},
        {{"pack", source, archive, "--codepage", "1252"}, "not 1252"},
        {{"pack", source, archive, "--bogus"}, "unknown option --bogus"},
        {{"pack", source, archive, "--form"}, "--form needs a value"},
        {{"pack", source}, "pack needs <folder> <archive>"},
        {{"pack", source, archive, "more"}, "unexpected word more"},
        {{"list", archive, "--no-key"}, "unknown option --no-key for list"},
        {{"extract", archive, out, "--no-key"}, "unknown option --no-key for extract"},
        {{"frobnicate", archive}, "unknown command frobnicate"},
    };
    const auto errors = dir / "errors.txt";
    for (const auto& c : cases) {
        std::string shown;
        // The joined command line goes into the trace, because the cases have no names of their
        // own.
        for (const std::string& a : c.args) shown += " " + a;
        SCOPED_TRACE(shown);
        EXPECT_EQ(RunTool(c.args, {}, errors), 2);
        std::ifstream in(errors, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // The first line break must also be the last character, so there is exactly one line.
        // Empty text would pass as well, since find gives npos and 0 - 1 wraps to the same value;
        // the check after this one rules that out.
        EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
    }
    // Packing with the code pages it takes still works.
    for (const char* codePage : {"932", "65001", "1200"})
        EXPECT_EQ(RunTool({"pack", source, archive, "--codepage", codePage}), 0) << codePage;
}

// An archive that cannot be read ends list and extract with exit code 1 and
// one line naming the file and what stands in the way: the file itself, its
// header or the key string.
TEST(ArchiveTool, AnArchiveThatCannotBeReadIsNamedWithItsReason) {
    const auto dir = std::filesystem::path(VODOV_TEST_BINARY_DIR) / "tool_unreadable";
    std::filesystem::remove_all(dir);
    WriteFile(dir / "source" / "a.txt", TextBytes(100, 1));
    WriteFile(dir / "notes.txt", TextBytes(100, 2));
    // One byte that fits the start of "DX" makes sure the length is what gets reported, not the
    // wrong beginning.
    WriteFile(dir / "short.dxa", {'D'});
    std::filesystem::create_directories(dir / "folder.dxa");
    const std::string archive = (dir / "a.dxa").string(), out = (dir / "out").string();
    // Packed without --key and therefore with the tool's default key, which is why "another key"
    // cannot open it.
    ASSERT_EQ(RunTool({"pack", (dir / "source").string(), archive}), 0);
    const struct {
        const char* file;
        std::vector<std::string> options;
        const char* says;
    } cases[] = {
        {"missing.dxa", {}, ": no such file"},
        {"folder.dxa", {}, ": it is a folder"},
        {"notes.txt", {}, " is not an archive: it does not begin with \"DX\""},
        {"short.dxa", {}, " is not an archive: it is shorter than an archive header"},
        {"a.dxa", {"--key", "another key"}, " cannot be read with this key string"},
    };
    const auto errors = dir / "errors.txt";
    for (const auto& c : cases)
        for (const char* command : {"list", "extract"}) {
            SCOPED_TRACE(std::string(command) + " " + c.file);
            const std::string path = (dir / c.file).string();
            std::vector<std::string> args = {command, path};
            // Extract needs a target folder as its second word, while list would refuse one.
            if (std::string(command) == "extract") args.push_back(out);
            args.insert(args.end(), c.options.begin(), c.options.end());
            EXPECT_EQ(RunTool(args, {}, errors), 1);
            std::ifstream in(errors, std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
            // Searching backwards from position 0 can match at the very start only, so this tests
            // the prefix.
            EXPECT_EQ(text.rfind("archive: ", 0), 0u) << text;
            // The path must appear exactly as it was given on the command line, directly followed
            // by the reason.
            EXPECT_NE(text.find(path + c.says), std::string::npos) << text;
        }
    // The target was never created by the test, so its absence after all the failed extracts shows
    // that the archive is checked before anything is written.
    EXPECT_FALSE(std::filesystem::exists(out)) << "nothing extracted";
}

// A folder so deep that its path outgrows any fixed path buffer of the lookup
// is still listed and extracted whole; where the files cannot be written out
// the tool exits 1, never 0 with files left out.
TEST(ArchiveTool, DeepFoldersExtractWholeOrFail) {
    const auto dir = std::filesystem::path(VODOV_TEST_BINARY_DIR) / "tool_deep";
    std::filesystem::remove_all(dir);
    std::filesystem::path deep = dir / "source";
    std::string archivePath;
    // Sixteen names of 110 characters plus a separator make 16 * 111 = 1776 characters. The letter
    // changes with the level, from a to p, so a level that was dropped or repeated would show up
    // in the path.
    for (int level = 0; level < 16; ++level) {
        const std::string name = std::string(110, static_cast<char>('a' + level));
        deep /= name;
        archivePath += name + "\\";
    }
    // Guards the purpose of the test: with fewer or shorter levels it would still pass but no
    // longer prove anything about long paths.
    ASSERT_GT(archivePath.size(), 1536u);
    const std::vector<uint8_t> data = TextBytes(5000, 7);
    WriteFile(deep / "deep.txt", data);
    WriteFile(dir / "source" / "top.txt", TextBytes(100, 8));
    const auto archive = dir / "deep.dxa";
    ASSERT_EQ(RunTool({"pack", (dir / "source").string(), archive.string()}), 0);

    const auto listing = dir / "listing.txt";
    ASSERT_EQ(RunTool({"list", archive.string()}, listing), 0);
    const std::vector<uint8_t> listed = ReadWhole(listing);
    const std::string text(listed.begin(), listed.end());
    // On failure the output is limited to 400 characters, as the listing repeats the very long
    // path.
    EXPECT_NE(text.find(archivePath + "deep.txt"), std::string::npos) << text.substr(0, 400);

    const auto out = dir / "out";
    ASSERT_EQ(RunTool({"extract", archive.string(), out.string()}), 0);
    std::filesystem::path extracted = out / std::filesystem::relative(deep, dir / "source") / "deep.txt";
    EXPECT_EQ(ReadWhole(extracted), data);
    ExpectSameTree(dir / "source", out);

    // A target the deep files cannot be written below.
    std::filesystem::path tooLong = dir;
    // Each name stays below the usual 255-byte limit for one name, but the sum does not fit: 14 *
    // 201 = 2814 characters here and 1776 for the deep folders make 4590, more than the 4096 bytes
    // Linux allows for a path.
    for (int level = 0; level < 14; ++level) tooLong /= std::string(200, static_cast<char>('k' + level));
    EXPECT_EQ(RunTool({"extract", archive.string(), tooLong.string()}), 1);
}

// Without --key the tool packs with the key the game reads its archives with,
// and says so in its help.
TEST(ArchiveTool, DefaultKeyIsTheGamesKey) {
    const auto dir = std::filesystem::path(VODOV_TEST_BINARY_DIR) / "tool_key";
    std::filesystem::remove_all(dir);
    WriteFile(dir / "source" / "BasicData" / "Game.dat", TextBytes(2000, 5));
    const auto archive = dir / "Data.yelt";
    ASSERT_EQ(RunTool({"pack", (dir / "source").string(), archive.string()}), 0);

    ArchiveRecord record;
    ClearArchiveRecord(&record);
    // The archive is opened through the library with the game's own key constant, not through the
    // tool. A tool that merely agreed with itself on another key would fail here.
    ASSERT_EQ(OpenArchiveFile(&record, Wide(archive).c_str(), ArchiveKeyCurrent), 0);
    ArchiveStreamRecord stream;
    ASSERT_EQ(OpenArchivedFileStream(&stream, &record, U8("BasicData\\Game.dat"), 0), 0);
    std::vector<uint8_t> read(3000);
    // The buffer is larger than the 2000 bytes expected, so a file that came out too long would be
    // noticed. The read runs before the resize, which then cuts the vector to the bytes received.
    read.resize(ReadArchiveStream(&stream, read.data(), read.size()));
    CloseArchiveStream(&stream);
    CloseArchiveRecord(&record);
    EXPECT_EQ(read, TextBytes(2000, 5));

    const auto help = dir / "help.txt";
    ASSERT_EQ(RunTool({"--help"}, help), 0);
    const std::vector<uint8_t> bytes = ReadWhole(help);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("usage: archive pack"), std::string::npos) << text;
    // The line break belongs to the expected text, so wrapping the help differently makes this
    // check fail.
    EXPECT_NE(text.find("key the\ngame reads"), std::string::npos) << text;
}
