// Database CSV export and import, and entry insertion, removal and copy.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../interpreter/Harness.h"
#include "Source/Platform/File.h"
#include "game/base/GameFiles.h"
#include "game/data/Database.h"
#include "tools/gamegen/GameGen.h"

namespace DatabaseCsvTest {
namespace {

// Runs commands 251 and 252 through the interpreter and compares the resulting database rows,
// error lines and files on disk. The fixture rebuilds small databases before each test, and tests
// that loop over cases call SetUp again so that each case starts from the same five rows. Run
// executes one command in one frame, after which Numbers gives the number column of variable type
// 0. Files are read and written relative to the working folder.
constexpr int32_t kVar = 2000000;
// The UTF-8 byte order mark, then the quoted item names, each followed by a comma, and a CRLF. It
// is both the expected start of an export and the first line of the files to import.
const std::string kHeader = "\xEF\xBB\xBF\"数\",\"名前\",\r\n";

void WriteDisk(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The flag word: database, operation.
constexpr int32_t Flags(int32_t database, int32_t operation) { return database << 8 | operation << 12; }

class DatabaseCommands : public InterpreterTest {
protected:
    // Safe to call repeatedly within a test: the databases are emptied first, so rows never pile
    // up. The name index is built last because it has to cover the types and rows just added.
    void SetUp() override {
        InterpreterTest::SetUp();
        ResetDatabases();
        // Type 0 "t" of the variable database: a number and a string; rows
        // hold 0, 10, 20, ... and "r0", "r1", ...
        gamegen::AddDatabaseType(VariableDatabase, "t", {{"数", 1}, {"名前", 2}});
        for (int32_t r = 0; r < 5; ++r)
            gamegen::AddDatabaseRow(VariableDatabase, 0, "row" + std::to_string(r), {r * 10}, {"r" + std::to_string(r)});
        gamegen::AddDatabaseType(SystemDatabase, "s", {{"数", 1}, {"名前", 2}});
        gamegen::AddDatabaseRow(SystemDatabase, 0, "", {5}, {"ab"});
        BuildDatabaseNameIndex();
    }
    // The index is rebuilt from the emptied databases, so the names used here do not stay in it
    // for later tests.
    void TearDown() override {
        ResetDatabases();
        BuildDatabaseNameIndex();
        InterpreterTest::TearDown();
    }
    // Assigning a new Database discards the kind as well, so each kind is set again afterwards: 0
    // user, 1 variable, 2 system.
    static void ResetDatabases() {
        VariableDatabase = Database();
        SystemDatabase = Database();
        UserDatabase = Database();
        VariableDatabase.kind = 1;
        SystemDatabase.kind = 2;
        UserDatabase.kind = 0;
    }
    void Run(std::vector<int32_t> args, std::vector<std::string> strings = {""}) {
        StartMain(CommandListBuilder().Add(std::move(args), std::move(strings)).Build());
        RunFrame();
    }
    // Number item of each row of variable type 0.
    std::vector<int32_t> Numbers() {
        std::vector<int32_t> out;
        // A row without numbers shows as -1, which keeps it distinct from a row holding 0.
        for (const DatabaseData& d : VariableDatabase.types[0].entries) out.push_back(d.numbers.empty() ? -1 : d.numbers[0]);
        return out;
    }
};

// The arguments after 251 are type, first row, 0, the flag word and the row count. Flags(1, 1) is
// 0x1100: the system database, export. Flags(0, 1) exports from the variable database.
TEST_F(DatabaseCommands, ExportWritesTheRowsAsCsv) {
    // The folder is absent at the start, so the export has to create it.
    std::filesystem::remove_all("csvout");
    Run({251, 0, 0, 0, Flags(1, 1), 1}, {"csvout/one.csv"});
    EXPECT_EQ(ReadDisk("csvout/one.csv"), kHeader + "5,\"ab\",\r\n");
    // Past the type's rows: the mark and the header line only.
    Run({251, 0, 1, 0, Flags(1, 1), 3}, {"csvout/none.csv"});
    EXPECT_EQ(ReadDisk("csvout/none.csv"), kHeader);
    // The count is cut to the rows there are.
    Run({251, 0, 3, 0, Flags(0, 1), 10}, {"csvout/tail.csv"});
    EXPECT_EQ(ReadDisk("csvout/tail.csv"), kHeader + "30,\"r3\",\r\n40,\"r4\",\r\n");
    EXPECT_TRUE(Errors().empty());
    std::filesystem::remove_all("csvout");
}

TEST_F(DatabaseCommands, ImportGrowsOnlyWhenTheRowsReachTheEnd) {
    WriteDisk("in.csv", kHeader + "7,\"x\",\r\n8,\"y\",\r\n");
    Run({251, 0, 0, 0, Flags(0, 0), 2}, {"in.csv"});
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{7, 8, 20, 30, 40}));
    // Nine rows are asked for but the file has two: the first overwrites row 4 and the second is
    // appended as row 5, giving six rows.
    Run({251, 0, 4, 0, Flags(0, 0), 9}, {"in.csv"});
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{7, 8, 20, 30, 7, 8}));
    EXPECT_EQ(VariableDatabase.types[0].entries[5].strings[0], "y");
    // A count below the file's lines stores only that many.
    Run({251, 0, 1, 0, Flags(0, 0), 1}, {"in.csv"});
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{7, 7, 20, 30, 7, 8}));
    EXPECT_TRUE(Errors().empty());
    // A missing file gives one read error.
    Run({251, 0, 0, 0, Flags(0, 0), 1}, {"missing.csv"});
    EXPECT_EQ(Errors(), std::vector<std::string>{"読み込みエラー"});
    std::filesystem::remove("in.csv");
}

TEST_F(DatabaseCommands, ErrorsEndTheCommand) {
    struct Case {
        std::vector<int32_t> args;
        std::vector<std::string> strings;
        std::string firstError;
    };
    SetVar(1, -1);
    // An argument of kVar + 1 is read from variable 1, which holds -1; this is how negative type
    // and row numbers reach the command. Bits 0x10000 and 0x20000 select the type and the row by
    // name, taken from the second and third strings.
    const Case cases[] = {
        {{251, 0, 0, 0, Flags(3, 1), 1}, {"e.csv"}, "DB操作：CSV読み書き　データベース指定がおかしいです"},
        {{251, kVar + 1, 0, 0, Flags(0, 1), 1}, {"e.csv"}, "DB操作：タイプ番号がマイナスです！"},
        {{251, 0, kVar + 1, 0, Flags(0, 1), 1}, {"e.csv"}, "DB操作：データ番号がマイナスです！ => データ -1"},
        {{251, 0, 0, 0, Flags(0, 1) | 0x10000, 1}, {"e.csv", "nope", "", ""}, "【DB操作】 以下のタイプ名は存在しません"},
        {{251, 0, 0, 0, Flags(0, 1) | 0x20000, 1}, {"e.csv", "", "nope", ""},
         "【DB操作】 タイプ0  には以下のデータ名は存在しません"},
        {{251, 9, 0, 0, Flags(0, 1), 1}, {"e.csv"}, "このDBにタイプ9は存在しません、対象DBを間違えていないかご確認下さい"},
        {{251, 9, 0, 0, Flags(0, 0), 1}, {"e.csv"}, "このDBにタイプ9は存在しません、対象DBを間違えていないかご確認下さい"},
        {{252, 0, 0, 0, Flags(1, 0), 1}, {}, "DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"},
        {{252, 9, 0, 0, Flags(0, 2), 1}, {}, "このDBにタイプ9は存在しません、対象DBを間違えていないかご確認下さい"},
        {{252, 0, 0, 0, Flags(0, 2), 5}, {}, "DB操作：データのコピー　番号が範囲外です　タイプ0 データ0 コピー元5"},
        {{252, 0, 10000, 0, Flags(0, 2), 1}, {}, "DB操作：データのコピー　番号が範囲外です　タイプ0 データ10000 コピー元1"},
    };
    for (const Case& c : cases) {
        // Removed before each case, so the check below tells whether this case wrote the file.
        std::filesystem::remove("e.csv");
        SetUp();
        SetVar(1, -1);
        Run(c.args, c.strings);
        // The whole list is compared, so a second error from a command that carried on would fail
        // here.
        EXPECT_EQ(Errors(), std::vector<std::string>{c.firstError}) << c.firstError;
        EXPECT_EQ(Numbers(), (std::vector<int32_t>{0, 10, 20, 30, 40})) << c.firstError;
        EXPECT_FALSE(std::filesystem::exists("e.csv")) << c.firstError;
    }
}

// For command 252, operation 0 inserts, 1 removes and 2 copies; the last argument is the row
// count, or the source row for a copy. Working past the end grows the table: inserting one row at
// 7 fills rows 5 and 6 too, making eight, and copying row 2 to row 6 leaves row 5 at 0. Removal is
// cut to the rows there are, so ten from row 3 removes two, and from row 5 removes none.
TEST_F(DatabaseCommands, InsertRemoveAndCopy) {
    struct Case {
        int32_t data, operation, count;
        std::vector<int32_t> numbers;
    };
    const Case cases[] = {
        {1, 0, 2, {0, 0, 0, 10, 20, 30, 40}},
        {7, 0, 1, {0, 10, 20, 30, 40, 0, 0, 0}},
        {1, 1, 2, {0, 30, 40}},
        {3, 1, 10, {0, 10, 20}},
        {5, 1, 1, {0, 10, 20, 30, 40}},
        {0, 1, 0, {0, 10, 20, 30, 40}},
        {4, 2, -3, {0, 10, 20, 30, 0}},  // a negative source copies entry 0
        {6, 2, 2, {0, 10, 20, 30, 40, 0, 20}},
    };
    for (const Case& c : cases) {
        SetUp();
        Run({252, 0, c.data, 0, Flags(0, c.operation), c.count}, {});
        EXPECT_EQ(Numbers(), c.numbers) << c.data << " " << c.operation << " " << c.count;
        EXPECT_TRUE(Errors().empty());
    }
    // Names follow their rows; removed rows' names map to -1.
    SetUp();
    // Removing rows 1 and 2 moves row 3 up to row 1, together with its name and its string.
    Run({252, 0, 1, 0, Flags(0, 1), 2}, {});
    EXPECT_EQ(DatabaseNameIndex[0].data[0].at("row3"), 1);
    EXPECT_EQ(DatabaseNameIndex[0].data[0].at("row1"), -1);
    EXPECT_EQ(VariableDatabase.types[0].entries[1].strings[0], "r3");

    // At most 10000 rows: 50 on 9990 inserts 10.
    SetUp();
    VariableDatabase.EnsureDatabaseType(0, 9990);
    Run({252, 0, 0, 0, Flags(0, 0), 50}, {});
    EXPECT_EQ(VariableDatabase.GetDataCount(0), 10000);
    EXPECT_EQ(VariableDatabase.types[0].entries[10].numbers[0], 0 * 10);
    // Inserted rows hold 0 just like the old row 0, so row 10 alone proves little. The old row 1,
    // with its 10, standing at row 11 shows that exactly ten rows went in.
    EXPECT_EQ(VariableDatabase.types[0].entries[11].numbers[0], 10);
}

// The first loop tries names that are refused by their form, for import and export alike; the
// second tries plain relative names that lead out through links. The file outside holds 666, so an
// import that got through would show in the rows.
TEST_F(DatabaseCommands, FileNamesOutsideTheGameFolderAreRefused) {
    const std::filesystem::path outside = std::filesystem::current_path().parent_path() / "commands2-csv-sentinel";
    std::filesystem::create_directories(outside);
    WriteDisk(outside / "s.csv", kHeader + "666,\"SECRET\",\r\n");
    // Links left by an earlier run are removed first, since creating one over an existing name
    // fails. Removing a link leaves its target alone.
    std::filesystem::remove("esc");
    std::filesystem::create_directory_symlink(outside, "esc");
    std::filesystem::remove("lnk.csv");
    std::filesystem::create_symlink(outside / "s.csv", "lnk.csv");
    const std::string names[] = {"/etc/passwd", "../x.csv", "a/./b.csv", "C:/x.csv", "\\x.csv",
                                 (outside / "s.csv").string()};
    for (int32_t operation : {0, 1}) {
        for (const std::string& name : names) {
            SetUp();
            Run({251, 0, 0, 0, Flags(0, operation), 2}, {name});
            EXPECT_EQ(Numbers(), (std::vector<int32_t>{0, 10, 20, 30, 40})) << name;
            ASSERT_EQ(ErrorEntries().size(), 1u) << name;
            EXPECT_NE(ErrorEntries()[0].find("ゲームフォルダ外部"), std::string::npos) << name;
        }
    }
    // Links inside the game folder that lead out are neither read nor written.
    ASSERT_TRUE(SetGameFolderRoot(std::filesystem::current_path().string()));
    for (const std::string& name : {std::string("esc/s.csv"), std::string("lnk.csv")}) {
        SetUp();
        Run({251, 0, 0, 0, Flags(0, 0), 2}, {name});
        EXPECT_EQ(Numbers(), (std::vector<int32_t>{0, 10, 20, 30, 40})) << name;
        Run({251, 0, 0, 0, Flags(0, 1), 2}, {name});
    }
    Platform::SetConfinementRootA(nullptr);
    EXPECT_EQ(ReadDisk(outside / "s.csv"), kHeader + "666,\"SECRET\",\r\n");
    // One entry in the folder means that the exports added no file beside the original.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), std::filesystem::directory_iterator()), 1);
    std::filesystem::remove("esc");
    std::filesystem::remove("lnk.csv");
    std::filesystem::remove_all(outside);
}

}  // namespace

}  // namespace DatabaseCsvTest
