/*
 * Checks the database reader against files that gamegen writes, for the system, user and variable
 * databases. A database is a ".dat" with the types and rows plus a ".project" with the names and
 * item settings; the ".dat" is read first, and the ".project" relies on its types. AsLoaded turns
 * the authored database into what the reader should leave, since older versions and layouts carry
 * less. The later tests write the variable database into a SaveBuffer and reload it, which needs
 * LoadAllDatabases to have run first because the reload brings the save up to the loaded shape.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "TestSupport.h"
#include "game/data/DataImage.h"
#include "game/data/DatabaseFile.h"
#include "game/base/SaveBuffer.h"
#include "game/base/ErrorReport.h"
#include "tools/datadump/DataDump.h"
#include "tools/gamegen/GameGen.h"

using gamegen::FileForm;
using gamegen::TextEncoding;

namespace {

// A database as the reader must leave it after its files were written in the
// given version and layout.
Database AsLoaded(Database db, int32_t kind, uint8_t version, int layout, int8_t keyByte) {
    db.kind = kind;
    db.keyByte = keyByte;
    for (DatabaseType& t : db.types) {
        // The marker tells the layouts apart after loading: -1 for layout 1 and -2 for layouts 0
        // and 2. The data name mode survives in layout 2 alone.
        t.recordMarker = layout == 1 ? -1 : -2;
        if (layout != 2) t.dataNameMode = 0;
    }
    if (version == 0xC0) {
        // A 0xC0 file lacks the per-item extras, so the reader must supply defaults: 100 zero
        // setting bytes however many items there are, and one empty text, list and zero default
        // for each item name.
        for (DatabaseTypeInfo& info : db.typeInfos) {
            size_t n = info.itemNames.size();
            info.itemSettingBytes.assign(100, 0);
            info.itemTexts.assign(n, std::string());
            info.itemTextLists.assign(n, {});
            info.itemNumberLists.assign(n, {});
            info.itemDefaultNumbers.assign(n, 0);
        }
    }
    return db;
}

void ExpectSameDatabase(const Database& read, const Database& want) {
    EXPECT_EQ(read.kind, want.kind);
    EXPECT_EQ(read.keyByte, want.keyByte);
    // A failing ASSERT leaves this helper, not the calling test. It is there to keep the indexing
    // below within both lists; comparing type by type names the one that differs.
    ASSERT_EQ(read.types.size(), want.types.size());
    for (size_t t = 0; t < want.types.size(); ++t) EXPECT_EQ(read.types[t], want.types[t]) << "type " << t;
    ASSERT_EQ(read.typeInfos.size(), want.typeInfos.size());
    for (size_t t = 0; t < want.typeInfos.size(); ++t)
        EXPECT_EQ(read.typeInfos[t], want.typeInfos[t]) << "type info " << t;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> image;
    EXPECT_TRUE(LoadDataImage(path, image)) << path;
    return image;
}

using DatabaseFiles = DataTest;

TEST_F(DatabaseFiles, EveryVersionLayoutFormAndEncodingRoundTripsThroughTheDump) {
    // Three versions, three layouts and two form and encoding pairs make 18 games.
    for (uint8_t version : {0xC0, 0xC1, 0xC2}) {
        for (int layout : {0, 1, 2}) {
            // Plain UTF-8 files, and protected ones (scrambled, keyed ".project") in code page 932.
            for (auto [form, enc] : {std::pair{FileForm::Plain, TextEncoding::Utf8},
                                     std::pair{FileForm::Protected, TextEncoding::CodePage932}}) {
                SCOPED_TRACE(testing::Message() << "version " << int(version) << " layout " << layout << " form "
                                                << int(form) << " enc " << int(enc));
                gamegen::GameDescription game = gamegen::SampleGame();
                game.databaseVersion = version;
                game.databaseLayout = layout;
                game.form = form;
                game.encoding = enc;
                // Removes the files of the round before, so a file that was not written this time
                // cannot be read by mistake.
                std::filesystem::remove_all(folder);
                ASSERT_TRUE(game.Write(folder));
                datadump::GameDump dump = datadump::LoadDataFolder(folder);
                int8_t key = form == FileForm::Protected ? gamegen::kProtectedKeyByte : 0;
                Database sys = AsLoaded(game.systemDatabase, 2, version, layout, key);
                // Loading adds ten default rows to types 1 to 3 of the system database, so the
                // expected database needs them as well. AsLoaded does not do this, because it
                // serves the other two databases too.
                for (int32_t t = 1; t <= 3; ++t) sys.EnsureDatabaseType(t, sys.GetDataCount(t) + 10);
                Database user = AsLoaded(game.userDatabase, 0, version, layout, key);
                Database vars = AsLoaded(game.variableDatabase, 1, version, layout, key);
                ExpectSameDatabase(SystemDatabase, sys);
                ExpectSameDatabase(UserDatabase, user);
                ExpectSameDatabase(VariableDatabase, vars);
                // The JSON is compared in addition to the tables, so a field that the dump drops
                // for one side but prints for the other is also noticed.
                EXPECT_EQ(datadump::ToJson(dump.systemDatabase), datadump::ToJson(sys));
                EXPECT_EQ(datadump::ToJson(dump.userDatabase), datadump::ToJson(user));
                EXPECT_EQ(datadump::ToJson(dump.variableDatabase), datadump::ToJson(vars));
                EXPECT_EQ(DatabaseFormatVersion, version);
                EXPECT_EQ(VariableProjectKeyByte, key);
            }
        }
    }
    EXPECT_TRUE(CapturedBoxes().empty());
}

TEST_F(DatabaseFiles, TheSoundTablesGainTenDefaultRowsAndTheShapeFollowsTheVariableDatabase) {
    gamegen::GameDescription game = gamegen::SampleGame();
    ASSERT_TRUE(game.Write(folder));
    LoadAllDatabases(false);
    // Row counts by type as the sample game writes them; index 0 merely fills the place. After
    // loading, types 1, 2 and 3 must have 11, 11 and 13 rows.
    const int authored[4] = {0, 1, 1, 3};
    for (int32_t t = 1; t <= 3; ++t) {
        const DatabaseType& type = SystemDatabase.types[static_cast<size_t>(t)];
        ASSERT_EQ(type.entries.size(), static_cast<size_t>(authored[t] + 10));
        EXPECT_EQ(type.entries.back().numbers, (std::vector<int32_t>{100, 100, 0}));
        EXPECT_EQ(type.entries.back().strings, (std::vector<std::string>{""}));
        // The data names grow along with the rows, so a row index remains valid in both lists.
        EXPECT_EQ(SystemDatabase.typeInfos[static_cast<size_t>(t)].dataNames.size(), type.entries.size());
    }
    EXPECT_EQ(GetDatabaseString(SystemDatabase, 0, 0, 0), "MapData/Map000.mps");
    EXPECT_EQ(GetDatabaseNumber(SystemDatabase, 7, 0, 1), 10);
    ASSERT_EQ(VariableDatabaseShape.types.size(), 24u);
    EXPECT_EQ(VariableDatabaseShape.types[14].dataCount, 100);
    EXPECT_EQ(VariableDatabaseShape.types[23].dataCount, 10);
    EXPECT_EQ(VariableDatabaseShape.types[0].kindClasses, (std::vector<int32_t>{1}));

    // The test-play reload keeps the variable database.
    VariableDatabase.types[0].entries[0].numbers[0] = 77;
    LoadAllDatabases(true);
    EXPECT_EQ(VariableDatabase.types[0].entries[0].numbers[0], 77);
    // Still 3 + 10 = 13 after the second load: the system database was read afresh, so the ten
    // rows were not added on top of the earlier ones.
    EXPECT_EQ(SystemDatabase.types[3].entries.size(), 13u);
    BuildDatabaseNameIndex();
    EXPECT_EQ(DatabaseNameIndex[2].data[0].at("ミナ"), 1);
}

TEST_F(DatabaseFiles, TheDumpPrintsTheDatabasesItRead) {
    gamegen::GameDescription game = gamegen::SampleGame();
    ASSERT_TRUE(game.Write(folder));
    datadump::GameDump dump = datadump::LoadDataFolder(folder);
    ASSERT_TRUE(dump.hasDatabases);
    std::string json = datadump::ToJson(dump);
    EXPECT_NE(json.find("\"systemDatabase\":{\"kind\":2"), std::string::npos);
    // A quote inside a text is escaped with a backslash, while the Japanese characters are written
    // as they stand.
    EXPECT_NE(json.find("\"村の若者。\\\"勇者\\\"と呼ばれる。\""), std::string::npos);
    EXPECT_EQ(datadump::ToJson(dump.variableDatabase), datadump::ToJson(VariableDatabase));
}

TEST_F(DatabaseFiles, AnUnknownVersionByteIsReportedWithTheBaseNameAndReadsNothing) {
    gamegen::GameDescription game = gamegen::SampleGame();
    ASSERT_TRUE(game.Write(folder));
    // 0xC3 is one past the last version the tests read. The ".project" beside it is intact, so the
    // empty typeInfos below shows that it is not opened once the ".dat" has failed.
    gamegen::WriteFileBytes(folder + "BasicData/DataBase.dat", gamegen::BuildDatabaseDatFile(game.userDatabase, 0xC3, 2,
                                                                                             FileForm::Plain,
                                                                                             TextEncoding::Utf8));
    Database db;
    EXPECT_FALSE(LoadDatabaseFiles(db, "BasicData/DataBase"));
    EXPECT_TRUE(db.types.empty());
    EXPECT_TRUE(db.typeInfos.empty());
    ASSERT_EQ(CapturedBoxes().size(), 1u);
    EXPECT_EQ(CapturedBoxes()[0].text, "データベースファイル\nBasicData/DataBaseが\n破損しているか、バージョンが古い可能性があります。");
    EXPECT_EQ(CapturedBoxes()[0].caption, "MsgBox");

    // A bad closing byte keeps the types read and skips the ".project".
    gamegen::WriteFileBytes(folder + "BasicData/DataBase.dat",
                            gamegen::BuildDatabaseDatFile(game.userDatabase, 0xC2, 2, FileForm::Plain,
                                                          TextEncoding::Utf8, {}, 0xBF));
    Database again;
    EXPECT_FALSE(LoadDatabaseFiles(again, "BasicData/DataBase"));
    // The closing byte comes after the last type, so by the time it is found wrong all types are
    // in place and stay there. The kind given to AsLoaded does not matter, since the types alone
    // are compared.
    EXPECT_EQ(again.types, AsLoaded(game.userDatabase, 1, 0xC2, 2, 0).types);
    EXPECT_TRUE(again.typeInfos.empty());
    EXPECT_EQ(CapturedBoxes().size(), 2u);
}

TEST_F(DatabaseFiles, AMissingSystemSoundTableIsReportedAfterLoading) {
    gamegen::GameDescription game = gamegen::SampleGame();
    // Cuts the system database down to type 0, so the types 1 to 3 that should gain the sound rows
    // do not exist.
    game.systemDatabase.types.resize(1);
    game.systemDatabase.typeInfos.resize(1);
    ASSERT_TRUE(game.Write(folder));
    LastErrorText.clear();
    LoadAllDatabases(false);
    EXPECT_NE(LastErrorText.find("このDBにタイプ3は存在しません"), std::string::npos);
    // The report does not create the missing types, so the database still has one.
    EXPECT_EQ(SystemDatabase.types.size(), 1u);
}

using DatabaseFilesDeathTest = DataTest;

// Shows a box's text and caption on stderr, where a death test can see them.
int PrintBox(const char16_t* text, const char16_t* caption, Platform::UINT) {
    // The caption goes in brackets and the text after it, which is the form the expected pattern
    // in the next test looks for.
    std::fprintf(stderr, "[%s] %s\n", WideToUtf8ForTest(caption).c_str(), WideToUtf8ForTest(text).c_str());
    return Platform::IDOK;
}

TEST_F(DatabaseFilesDeathTest, AMissingFileEndsTheProgramWithCode1) {
    gamegen::GameDescription game = gamegen::SampleGame();
    ASSERT_TRUE(game.Write(folder));
    std::filesystem::remove(folder + "BasicData/DataBase.project");
    Platform::SetMessageBoxHandler(PrintBox);
    Database db;
    // The name "Missing" has neither file, so the ".dat" is named. "DataBase" has lost its
    // ".project" alone, so the failure comes at the second file and names that one.
    EXPECT_EXIT(LoadDatabaseFiles(db, "BasicData/Missing"), testing::ExitedWithCode(1),
                "\\[読み込みエラー\\] データベースファイル読み込みに失敗、強制終了します。.*BasicData/Missing\\.dat");
    EXPECT_EXIT(LoadDatabaseFiles(db, "BasicData/DataBase"), testing::ExitedWithCode(1), "BasicData/DataBase\\.project");
    // The exits above took place in child processes. Here the parent loads an intact database,
    // with the same Database object, to show that the reader still works.
    EXPECT_TRUE(LoadDatabaseFiles(db, "BasicData/SysDataBase"));
}

TEST_F(DatabaseFiles, TruncatedAndDamagedFilesAreRefusedWithoutACrash) {
    gamegen::GameDescription game = gamegen::SampleGame();
    ASSERT_TRUE(game.Write(folder));
    std::vector<uint8_t> dat = ReadBytes(folder + "BasicData/DataBase.dat");
    std::vector<uint8_t> project = ReadBytes(folder + "BasicData/DataBase.project");
    for (size_t n = 0; n < dat.size(); ++n) {
        std::vector<uint8_t> part(dat.begin(), dat.begin() + static_cast<std::ptrdiff_t>(n));
        Database db;
        // Each prefix, the empty one included, must be refused, because even the last byte is
        // needed as the closing byte.
        EXPECT_FALSE(ParseDatabaseDat(db, part, "BasicData/DataBase", "x")) << n;
    }
    for (size_t n = 0; n < project.size(); ++n) {
        std::vector<uint8_t> part(project.begin(), project.begin() + static_cast<std::ptrdiff_t>(n));
        Database db;
        EXPECT_FALSE(ParseDatabaseProject(db, part, "BasicData/DataBase")) << n;
    }
    // One box for each refused prefix, no more and no fewer, across both files.
    EXPECT_EQ(CapturedBoxes().size(), dat.size() + project.size());
    // Any single damaged byte: whatever is read, nothing breaks.
    for (size_t at = 10; at < dat.size(); ++at) {
        // Low, middle and high values turn counts into zero, large or negative numbers. The ten
        // header bytes are left alone so that the damage reaches the types and rows.
        for (uint8_t v : {0x00, 0x7F, 0xFF}) {
            std::vector<uint8_t> damaged = dat;
            damaged[at] = v;
            Database db;
            if (ParseDatabaseDat(db, damaged, "b", "x")) {
                std::vector<uint8_t> p = project;
                // The index is wrapped because the ".project" may be shorter than the ".dat". It
                // is parsed only when the damaged ".dat" was accepted, since it is read against
                // those types.
                p[at % p.size()] = v;
                ParseDatabaseProject(db, p, "b");
            }
        }
    }
}

TEST_F(DatabaseFiles, AnItemKindPastTheRowsStorageIsRefused) {
    Database db;
    int32_t t = gamegen::AddDatabaseType(db, "t", {{"a", 1}, {"b", 1}, {"c", 2}});
    gamegen::AddDatabaseRow(db, t, "r", {1, 2}, {"x"});
    // A kind is a storage class plus a slot: 1000 + n for numbers and 2000 + n for strings. The
    // row has two numbers and one string, so 1002 points at a third number and 2001 at a second
    // string, and both would reach past the row.
    for (std::vector<int32_t> kinds : {std::vector<int32_t>{1000, 1002, 2000}, {1000, 1001, 2001}}) {
        db.types[0].itemKinds = kinds;
        std::vector<uint8_t> dat = gamegen::BuildDatabaseDatFile(db, 0xC2, 2, FileForm::Plain, TextEncoding::Utf8);
        Database read;
        EXPECT_FALSE(ParseDatabaseDat(read, dat, "b", "x"));
    }
    // Kinds that store nothing and repeated kinds are fine.
    db.types[0].itemKinds = {1000, 1000, 5, 2000};
    db.types[0].entries[0].numbers = {1, 2};  // two number items
    std::vector<uint8_t> dat = gamegen::BuildDatabaseDatFile(db, 0xC2, 2, FileForm::Plain, TextEncoding::Utf8);
    Database read;
    EXPECT_TRUE(ParseDatabaseDat(read, dat, "b", "x"));
    // Items 0 and 1 both have kind 1000 and share number slot 0, so item 1 reads 1 and not the 2
    // that lies in slot 1.
    EXPECT_EQ(GetDatabaseNumber(read, 0, 0, 1), 1);
}

TEST_F(DatabaseFiles, OverlongProjectListsAreClampedToTheirTables) {
    Database db;
    int32_t t = gamegen::AddDatabaseType(db, "t", {{"a", 1}, {"b", 2}});
    DatabaseTypeInfo& info = db.typeInfos[static_cast<size_t>(t)];
    info.itemSettingBytes.assign(150, 0);
    // Distinct values show which end was cut: bytes 0 to 99 must remain and 100 to 149 go.
    for (size_t i = 0; i < 150; ++i) info.itemSettingBytes[i] = static_cast<uint8_t>(i);
    info.itemTexts = {"one", "two", "three", "four"};
    info.itemTextLists = {{"a"}, {"b"}, {"c"}};
    info.itemNumberLists = {{1}, {2, 3}, {4}};
    info.itemDefaultNumbers = {5, 6, 7, 8};
    std::vector<uint8_t> dat = gamegen::BuildDatabaseDatFile(db, 0xC2, 2, FileForm::Plain, TextEncoding::Utf8);
    std::vector<uint8_t> project = gamegen::BuildDatabaseProjectFile(db, 0xC2, TextEncoding::Utf8);
    Database read;
    ASSERT_TRUE(ParseDatabaseDat(read, dat, "b", "x"));
    ASSERT_TRUE(ParseDatabaseProject(read, project, "b"));
    const DatabaseTypeInfo& got = read.typeInfos[0];
    std::vector<uint8_t> first100(info.itemSettingBytes.begin(), info.itemSettingBytes.begin() + 100);
    EXPECT_EQ(got.itemSettingBytes, first100);
    // The type has two items, so two entries remain in each list. The surplus still has to be read
    // past in the file, or the lists that follow would start at the wrong byte.
    EXPECT_EQ(got.itemTexts, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(got.itemTextLists, (std::vector<std::vector<std::string>>{{"a"}, {"b"}}));
    EXPECT_EQ(got.itemNumberLists, (std::vector<std::vector<int32_t>>{{1}, {2, 3}}));
    EXPECT_EQ(got.itemDefaultNumbers, (std::vector<int32_t>{5, 6}));
}

// The variable database section of a save as the save writer lays it out.
SaveBuffer WriteVariableSection(std::vector<DatabaseType> types, bool counting = false) {
    // The types are taken by value because WriteToSave gets them by non-const reference and can
    // lengthen short rows. The caller's database stays as it was.
    SaveBuffer save;
    save.counting = counting;
    save.WriteByte(111);
    // The leading byte and the int32 count of types come before the types themselves, and the
    // reload reads them back in that order.
    save.WriteInt32(static_cast<int32_t>(types.size()));
    for (DatabaseType& t : types) t.WriteToSave(save);
    return save;
}

TEST_F(DatabaseFiles, TheVariableDatabaseRoundTripsThroughASave) {
    gamegen::GameDescription game = gamegen::SampleGame();
    game.databaseLayout = 1;
    game.form = FileForm::Protected;
    ASSERT_TRUE(game.Write(folder));
    LoadAllDatabases(false);
    VariableDatabase.types[14].entries[3].numbers[0] = -5;
    // The type still has a number item, so the emptied row is written with a 0 in its place. The
    // expected database below gets {0} for this reason.
    VariableDatabase.types[2].entries[0].numbers.clear();  // lengthened when written
    SaveBuffer save = WriteVariableSection(VariableDatabase.types);
    // A counting pass must arrive at the same length as the real one, so the size can be known
    // before anything is stored.
    EXPECT_EQ(WriteVariableSection(VariableDatabase.types, true).position, save.bytes.size());
    for (const DatabaseType& t : VariableDatabase.types) EXPECT_EQ(t.recordMarker, -1);

    // Writing left the position at the end. Reading goes through the same buffer and has to start
    // from the front.
    save.position = 0;
    Database restored;
    ASSERT_TRUE(ReloadVariableDatabase(restored, save));
    EXPECT_EQ(save.position, save.bytes.size());
    Database want = VariableDatabase;
    want.types[2].entries[0].numbers = {0};
    // The game was loaded with layout 1 and its types have marker -1, but a save does not keep
    // that: restored types have -2.
    for (DatabaseType& t : want.types) t.recordMarker = -2;
    EXPECT_EQ(restored.types, want.types);
    EXPECT_EQ(restored.typeInfos, want.typeInfos);
    EXPECT_TRUE(CapturedBoxes().empty());
}

TEST_F(DatabaseFiles, ASaveThatEndsEarlyRaisesTheOverrunFlag) {
    gamegen::GameDescription game = gamegen::SampleGame();
    ASSERT_TRUE(game.Write(folder));
    LoadAllDatabases(false);
    SaveBuffer full = WriteVariableSection(VariableDatabase.types);
    // Steps of 7 keep the number of reloads down while the cuts still fall at many different
    // places inside the fields. A cut of 0 covers the empty save.
    for (size_t n = 0; n < full.bytes.size(); n += 7) {
        SaveBuffer part;
        part.bytes.assign(full.bytes.begin(), full.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        Database db;
        EXPECT_FALSE(ReloadVariableDatabase(db, part)) << n;
        EXPECT_TRUE(part.overrun);
    }
}

TEST_F(DatabaseFiles, TextsOfASaveBeforeVersion125GetBlocksForTheirOldMarks) {
    gamegen::GameDescription game = gamegen::SampleGame();
    ASSERT_TRUE(game.Write(folder));
    LoadAllDatabases(false);
    // Type 0 gains a string item whose first row carries an old colour mark
    // with its digits.
    ASSERT_FALSE(VariableDatabase.types.empty());
    DatabaseType& type = VariableDatabase.types[0];
    type.itemKinds.push_back(2000);
    ASSERT_FALSE(type.entries.empty());
    // The rows need storage for the new item. Kind 2000 is string slot 0, so each row must have
    // one string before the save is written.
    for (DatabaseData& row : type.entries) row.strings.assign(1, "");
    std::string* text = &type.entries[0].strings[0];
    const std::string old{'a', '\x01', '\x02', '\x0E', '\x0E', '\x11', '\x01', 'b'};
    // The upgrade puts a count byte after the opening 0x01. It counts itself and the rest of the
    // block: 06 02 0E 0E 11 01 is six bytes, and the b after them stays ordinary text.
    const std::string upgraded{'a', '\x01', '\x06', '\x02', '\x0E', '\x0E', '\x11', '\x01', 'b'};
    *text = old;
    const struct {
        int16_t version;
        std::string expected;
    } cases[] = {{124, upgraded}, {125, old}, {0, upgraded}, {-1, upgraded}};  // 0 and below: the oldest formats
    for (const auto& c : cases) {
        SaveBuffer save = WriteVariableSection(VariableDatabase.types);
        save.position = 0;
        // The version belongs to the save, not to its section, so the same bytes are upgraded at
        // 124 and left alone at 125, which is where the count byte is already expected.
        save.version = c.version;
        Database restored;
        ASSERT_TRUE(ReloadVariableDatabase(restored, save));
        ASSERT_FALSE(restored.types.empty() || restored.types[0].entries.empty());
        ASSERT_FALSE(restored.types[0].entries[0].strings.empty());
        EXPECT_EQ(restored.types[0].entries[0].strings[0], c.expected) << c.version;
    }
}

TEST_F(DatabaseFiles, AnOlderSaveIsBroughtUpToTheLoadedShape) {
    gamegen::GameDescription game = gamegen::SampleGame();
    Database& vars = game.variableDatabase;
    // Type 0 gained a string and a number item since the save was written,
    // and types 22 and 23 did not exist then; type 23 holds two numbers.
    vars.types[0].itemKinds = {1000, 2000, 1001};
    vars.types[0].entries[0] = DatabaseData{{0, 0}, {""}};
    vars.typeInfos[0].itemNames = {"値", "名前", "回数"};
    // The 7 is the default of the added number item. It differs from 0 so that a value filled in
    // from the defaults can be told from plain zeroing.
    vars.typeInfos[0].itemDefaultNumbers = {0, 0, 7};
    vars.types[23].itemKinds = {1000, 1001};
    for (DatabaseData& d : vars.types[23].entries) d.numbers = {0, 0};
    vars.typeInfos[23].itemNames = {"a", "b"};
    vars.typeInfos[23].itemDefaultNumbers = {3, 4};
    ASSERT_TRUE(game.Write(folder));
    LoadAllDatabases(false);

    // Keeps types 0 to 21, as if the save came from before types 22 and 23. Type 0 is then reduced
    // to its single number item, with two rows holding 11 and 12.
    std::vector<DatabaseType> old(VariableDatabase.types.begin(), VariableDatabase.types.begin() + 22);
    old[0].itemKinds = {1000};
    old[0].entries = {DatabaseData{{11}, {}}, DatabaseData{{12}, {}}};
    SaveBuffer save = WriteVariableSection(old);
    save.position = 0;
    save.utf8 = false;  // the save's own flag never decides the ".project" texts
    Database restored;
    ASSERT_TRUE(ReloadVariableDatabase(restored, save));
    ASSERT_EQ(restored.types.size(), 24u);
    EXPECT_EQ(restored.types[0].itemKinds, (std::vector<int32_t>{1000, 2000, 1001}));
    // The saved 12 stays in number slot 0, the added number gets its default 7 and the added
    // string is empty. The second row exists because the save had it; rows are not cut to the
    // game's own count.
    EXPECT_EQ(restored.types[0].entries[1], (DatabaseData{{12, 7}, {""}}));
    EXPECT_EQ(restored.typeInfos[14].name, "通常変数");
    // A type that is absent from the save comes back with a single default row, not with the row
    // count of the loaded game, which is ten for type 23 in the sample.
    EXPECT_EQ(restored.types[22].entries.size(), 1u);
    EXPECT_EQ(restored.types[22].itemKinds, (std::vector<int32_t>{2000}));
    EXPECT_EQ(restored.types[22].entries[0], (DatabaseData{{}, {""}}));
    EXPECT_EQ(restored.types[23].itemKinds, (std::vector<int32_t>{1000, 1001}));
    ASSERT_EQ(restored.types[23].entries.size(), 1u);
    // Both numbers come from the item defaults 3 and 4, although the rows of the ".dat" hold
    // zeros.
    EXPECT_EQ(restored.types[23].entries[0], (DatabaseData{{3, 4}, {}}));
}

TEST_F(DatabaseFiles, AProjectWithMoreTypesThanTheLoadedShapeOnlyAddsTypes) {
    gamegen::GameDescription game = gamegen::SampleGame();
    ASSERT_TRUE(game.Write(folder));
    LoadAllDatabases(false);
    // The variable ".project" gained two types after the game was loaded.
    Database grown = game.variableDatabase;
    // The added types get indexes 24 and 25. They are in neither the loaded shape nor the save, so
    // the ".project" is their sole source.
    gamegen::AddDatabaseType(grown, "new1", {{"a", 1}, {"b", 1}});
    gamegen::AddDatabaseType(grown, "new2", {{"a", 2}});
    gamegen::WriteFileBytes(folder + "BasicData/CDataBase.project",
                            gamegen::BuildDatabaseProjectFile(grown, 0xC2, TextEncoding::Utf8));
    SaveBuffer save = WriteVariableSection(VariableDatabase.types);
    save.position = 0;
    Database restored;
    ASSERT_TRUE(ReloadVariableDatabase(restored, save));
    // 24 types from the save plus the two that were added. A new type starts with one row even
    // though nothing describes its rows.
    ASSERT_EQ(restored.types.size(), 26u);
    EXPECT_EQ(restored.types[25].entries.size(), 1u);
    EXPECT_EQ(restored.typeInfos[24].name, "new1");
}

}  // namespace
