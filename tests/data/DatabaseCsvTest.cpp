/*
 * Checks the CSV export and import of database rows, partly through files and partly on text in
 * memory. MakeDatabase supplies a type with a number, a string and a number; rows go out through
 * BuildDatabaseCsvText or SaveDatabaseFile and come back through ParseDatabaseCsv or LoadDataFile.
 * The import arguments are the type, the first row, a row limit and a flag that says whether cells
 * are stored or rows are merely counted. The last test makes writing fail to show that the
 * existing file survives.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestSupport.h"
#include "game/data/DatabaseCsv.h"
#include "game/base/ErrorReport.h"
#include "tools/gamegen/GameGen.h"

namespace {

// One type: a number, a string, a second number.
Database MakeDatabase(int32_t rows) {
    Database db;
    // The kinds 1 and 2 stand for number and string. A row keeps the two apart, so item 0 is
    // numbers[0], item 1 is strings[0] and item 2 is numbers[1].
    int32_t t = gamegen::AddDatabaseType(db, "t", {{"数", 1}, {"名前", 2}, {"量", 1}});
    for (int32_t r = 0; r < rows; ++r) gamegen::AddDatabaseRow(db, t, "", {0, 0}, {""});
    return db;
}

// The byte-order mark, the quoted item names each followed by a comma, and CR LF. The importer
// passes over this first line, so test bodies are simply appended to it.
const std::string kHeader = "\xEF\xBB\xBF\"数\",\"名前\",\"量\",\r\n";

using DatabaseCsv = DataTest;

TEST_F(DatabaseCsv, ExportThenImportGivesTheSameCells) {
    Database db = MakeDatabase(4);
    const std::vector<std::string> texts = {"plain", "with \"quotes\" and, comma", "two\r\nlines", ""};
    for (size_t r = 0; r < texts.size(); ++r) {
        // The values run over -1500, -500, 500, 1500 and start at -2147483647, so signs and the
        // low end of int32 go through the text form.
        db.types[0].entries[r].numbers = {static_cast<int32_t>(r) * 1000 - 1500, -2147483647 + static_cast<int32_t>(r)};
        db.types[0].entries[r].strings = {texts[r]};
    }
    db.types[0].entries[3].strings[0] = "日本語\x01\x03\x05x";  // a text-code block goes out raw
    ASSERT_TRUE(SaveDatabaseFile(db, folder + "out.csv", 0, 0, 4));
    Database back = MakeDatabase(4);
    EXPECT_EQ(LoadDataFile(back, folder + "out.csv", 0, 0, 100, true), 4);
    EXPECT_EQ(back.types[0].entries, db.types[0].entries);

    // Imported into later rows of a larger type.
    Database shifted = MakeDatabase(6);
    // First row 2 puts the four file rows into rows 2 to 5. Row 5 therefore equals the file's last
    // row, and row 1 keeps its defaults.
    EXPECT_EQ(LoadDataFile(shifted, folder + "out.csv", 0, 2, 100, true), 4);
    EXPECT_EQ(shifted.types[0].entries[5], db.types[0].entries[3]);
    EXPECT_EQ(shifted.types[0].entries[1], MakeDatabase(1).types[0].entries[0]);
}

TEST_F(DatabaseCsv, TheWriterQuotesTextsAndEndsEveryFieldWithAComma) {
    Database db = MakeDatabase(1);
    db.types[0].entries[0].numbers = {7, -3};
    db.types[0].entries[0].strings = {"a\"b"};
    EXPECT_EQ(BuildDatabaseCsvText(db, 0, 0, 1), kHeader + "7,\"a\"\"b\",-3,\r\n");
}

TEST_F(DatabaseCsv, RowsAreParsedByTheQuotingRules) {
    // Inside a text a CR is dropped and an LF is stored as CR LF, which is how exported line ends
    // come back unchanged. In a code block the byte after 0x01 counts itself and what follows: 01
    // 04 22 2C 0A is one block, so its quote, comma and line end do not act as CSV marks, and the
    // 3 after it is ordinary text.
    struct Case {
        const char* name;
        std::string body;  // after the header line
        int32_t rows;
        int32_t number;    // row 0, item 0
        std::string text;  // row 0, item 1
        int32_t last;      // row 0, item 2
    } cases[] = {
        {"doubled quote", "1,\"say \"\"hi\"\"\",2,\r\n", 1, 1, "say \"hi\"", 2},
        {"comma and line end in quotes", "1,\"a,b\nc\",2,\n", 1, 1, "a,b\r\nc", 2},
        {"CR bytes vanish", "1\r2,\"x\ry\",3,\r\n", 1, 12, "xy", 3},
        {"no digits", "abc,\"t\",  -42xyz,\r\n", 1, 0, "t", -42},
        {"out of range", "99999999999,\"\",-99999999999,\n", 1, 2147483647, "", -2147483647 - 1},
        {"column beyond the items", "1,\"t\",2,3,4,\n", 1, 1, "t", 2},
        {"final field without a line end", "5,\"t\",6", 1, 5, "t", 6},
        {"final quoted field without a line end", "5,\"t\"", 1, 5, "t", 9},
        {"unquoted text", "5,bare words,6,\n", 1, 5, "bare words", 6},
        {"text after a closing quote is dropped", "5,\"t\"junk,6,\n", 1, 5, "t", 6},
        {"two rows", "1,\"a\",2,\n3,\"b\",4,\n", 2, 1, "a", 2},
        {"empty fields", ",,,\n", 1, 0, "", 0},
        {"header only", "", 0, 9, "keep", 9},
        {"code block copied whole", "1,\x01\x04\x22,\n\x33,2,\n", 1, 1, std::string("\x01\x04\x22,\n", 5) + "\x33", 2},
        {"long code block bounded by the end", "1,\"x\x01\xF0", 1, 1, "keep", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Database db = MakeDatabase(2);
        // The values 9 and "keep" mark cells that were not stored. The unfinished text with the
        // block length 0xF0 leaves "keep" in place, while the number before it has already been
        // stored.
        db.types[0].entries[0] = DatabaseData{{9, 9}, {"keep"}};
        std::string text = kHeader + c.body;
        EXPECT_EQ(ParseDatabaseCsv(db, text, 0, 0, 100, true), c.rows);
        EXPECT_EQ(GetDatabaseNumber(db, 0, 0, 0), c.number);
        EXPECT_EQ(GetDatabaseString(db, 0, 0, 1), c.text);
        EXPECT_EQ(GetDatabaseNumber(db, 0, 0, 2), c.last);
        Database untouched = MakeDatabase(2);
        // With the last argument false the same rows are counted but the database stays as it was,
        // so a caller can learn the count beforehand.
        EXPECT_EQ(ParseDatabaseCsv(untouched, text, 0, 0, 100, false), c.rows);
        EXPECT_EQ(untouched.types, MakeDatabase(2).types);
    }
}

TEST_F(DatabaseCsv, CountsAndLimits) {
    Database db = MakeDatabase(3);
    const std::string rows = kHeader + "1,\"a\",1,\n2,\"b\",2,\n3,\"c\",3,\n";
    // The limit of 2 leaves row 2 at its default 0. A limit of 0 still takes one row, as the next
    // call shows.
    EXPECT_EQ(ParseDatabaseCsv(db, rows, 0, 0, 2, true), 2);
    EXPECT_EQ(GetDatabaseNumber(db, 0, 2, 0), 0);
    EXPECT_EQ(ParseDatabaseCsv(db, rows, 0, 0, 0, true), 1);
    EXPECT_EQ(ParseDatabaseCsv(db, "\"a\",\n", 0, 0, 100, true), 0);
    EXPECT_EQ(ParseDatabaseCsv(db, "no line end", 0, 0, 100, true), 0);
    // The NUL is added as a character because a literal would end there. It ends the text for the
    // parser, so the second row is not counted.
    EXPECT_EQ(ParseDatabaseCsv(db, std::string("h\n1,\"x\",\n") + '\0' + "2,\"y\",\n", 0, 0, 100, false), 1);
    // Rows past the type's end and a missing type store nothing.
    EXPECT_EQ(ParseDatabaseCsv(db, rows, 0, 2, 100, true), 3);
    // Starting at row 2 of a three-row type, file row 0 lands in the last row and the other two
    // have no place. All three are still counted in the result.
    EXPECT_EQ(GetDatabaseNumber(db, 0, 2, 0), 1);
    EXPECT_EQ(ParseDatabaseCsv(db, rows, 5, 0, 100, true), 3);
}

TEST_F(DatabaseCsv, TextThatIsNotUtf8IsConvertedFromTheDataCodePage) {
    Database db = MakeDatabase(1);
    // "テスト" in code page 932, without a byte-order mark.
    std::string text = "h\n1,\"\x83\x65\x83\x58\x83\x67\",2,\n";
    // There is no byte-order mark in either text, so the choice rests on whether the bytes are
    // valid UTF-8. These are not, so they are taken as code page text.
    EXPECT_EQ(ParseDatabaseCsv(db, text, 0, 0, 100, true), 1);
    EXPECT_EQ(GetDatabaseString(db, 0, 0, 1), "テスト");
    // Valid UTF-8 without a mark is taken as it stands.
    EXPECT_EQ(ParseDatabaseCsv(db, "h\n1,\"テスト2\",2,\n", 0, 0, 100, true), 1);
    EXPECT_EQ(GetDatabaseString(db, 0, 0, 1), "テスト2");
}

TEST_F(DatabaseCsv, MissingAndUnwritableFiles) {
    Database db = MakeDatabase(1);
    LastErrorText.clear();
    // The running event says where the import came from.
    CurrentEventLocationHook = [] { return std::string("処理地点:【マップEv 4 行 2 】"); };
    EXPECT_EQ(LoadDataFile(db, folder + "none.csv", 0, 0, 100, true), 0);
    // Removed before the checks, so the location text does not end up in reports made by later
    // tests.
    CurrentEventLocationHook = nullptr;
    EXPECT_NE(LastErrorText.find("読み込みエラー"), std::string::npos);
    EXPECT_NE(LastErrorText.find("none.csv がありません\n処理地点:【マップEv 4 行 2 】"), std::string::npos)
        << LastErrorText;
    EXPECT_FALSE(SaveDatabaseFile(db, folder + "no/such/folder.csv", 0, 0, 1));
}

// While it lives, a write that would make a file longer than `bytes` fails
// as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with an error that the code under test can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limited = old_;
        // Lowers the soft limit alone. The hard limit stays, which allows the destructor to raise
        // the soft one again.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

private:
    rlimit old_{};
};

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The old file stays whole when the new text cannot be written, and a name
// that is a link is not written through.
TEST_F(DatabaseCsv, FailedWritesAndLinksLeaveTheOldFile) {
    Database db = MakeDatabase(200);
    // A row comes to 49 bytes: 2 for each of the two numbers with its comma, 43 for the quoted
    // text and its comma, and 2 for the line end. Two hundred rows make 9800, well past the limit
    // of 4096.
    for (auto& entry : db.types[0].entries) entry.strings = {std::string(40, 'x')};
    const std::string old = "old contents\r\n";
    ASSERT_TRUE(gamegen::WriteFileBytes(folder + "out.csv", std::vector<uint8_t>(old.begin(), old.end())));
    {
        // The limit applies to the whole process, so it lives in its own scope and is lifted
        // before the results are read.
        FileSizeLimit limit(4096);
        EXPECT_FALSE(SaveDatabaseFile(db, folder + "out.csv", 0, 0, 200));
    }
    EXPECT_EQ(FileText(folder + "out.csv"), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "no temporary file is left";

    ASSERT_TRUE(gamegen::WriteFileBytes(folder + "target.txt", std::vector<uint8_t>(old.begin(), old.end())));
    std::filesystem::create_symlink(folder + "target.txt", folder + "link.csv");
    // Saving to a link is refused: the call returns false, the target keeps its text and the link
    // remains a link.
    EXPECT_FALSE(SaveDatabaseFile(db, folder + "link.csv", 0, 0, 1));
    EXPECT_EQ(FileText(folder + "target.txt"), old);
    EXPECT_TRUE(std::filesystem::is_symlink(folder + "link.csv"));

    ASSERT_TRUE(SaveDatabaseFile(db, folder + "out.csv", 0, 0, 2));
    EXPECT_NE(FileText(folder + "out.csv"), old);
}

}  // namespace
