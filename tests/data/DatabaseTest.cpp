/*
 * Checks the in-memory database: cell reads and writes, name lookup, row growth and insertion,
 * item extension, and moving a whole database. Most tests start from the small fixture built
 * below, change one part of it and compare whole entries with literals. An item kind picks the
 * storage: 1000 plus n is slot n of an entry's numbers, 2000 plus n is slot n of its strings, and
 * 0 has none. Reads report through a global flag and the error output, so tests that look at these
 * reset or capture them first. The name index test works on the global databases and clears them
 * when it ends.
 */
#include <gtest/gtest.h>

#include "game/data/Database.h"

namespace {

// One type: item 0 a number, item 1 a string, item 2 a number, item 3 no
// storage; two entries; names from the type info.
Database SmallDatabase(int32_t kind) {
    // Items and slots are numbered separately: item 2 has kind 1001, so its value is numbers[1],
    // which is 6 in entry 0 and 8 in entry 1. The default numbers go by item instead, which is why
    // 200 stands at position 2.
    Database db;
    db.kind = kind;
    DatabaseType& t = db.types.emplace_back();
    t.itemKinds = {1000, 2000, 1001, 0};
    t.entries = {DatabaseData{{5, 6}, {"a"}}, DatabaseData{{7, 8}, {"b"}}};
    DatabaseTypeInfo& info = db.typeInfos.emplace_back();
    info.name = "Heroes";
    info.dataNames = {"first", "second"};
    info.itemNames = {"hp", "title", "mp", "none"};
    info.itemDefaultNumbers = {100, 0, 200, 0};
    return db;
}

// One cell reference with the results of reading it both ways. A row gives both number and text
// because the same reference goes through the number reader and the string reader.
struct Read {
    int32_t type, data, item;
    int32_t number;
    std::string text;
    const char* message;  // expected in the error output; nullptr for none
};

// Separates two kinds of failed read. A wrong item kind or an item without storage quietly gives 0
// or the error text, while a type, data or item number outside the database also raises the flag
// and prints a message.
TEST(DatabaseCells, ReadsReportReferencesOutsideTheDatabase) {
    Database db = SmallDatabase(2);
    for (const Read& r : {
             // Entry 1, item 0 has kind 1000, so the number read gives numbers[0], which is 7. The
             // missing entry 2 further down still gives 200, the default of item 2, and not 0.
             Read{0, 1, 0, 7, "<<ERROR>>", nullptr},
             Read{0, 0, 2, 6, "<<ERROR>>", nullptr},
             Read{0, 1, 1, 0, "b", nullptr},
             Read{0, 0, 3, 0, "<<ERROR>>", nullptr},
             Read{1, 0, 0, 0, "<<ERROR>>", "【システムDB】エラー：存在しないタイプ番号 1 を読みに行っています"},
             Read{-1, 0, 0, 0, "<<ERROR>>", "存在しないタイプ番号 -1"},
             Read{0, 2, 2, 200, "<<ERROR>>", "【システムDB】エラー：タイプ 0 に存在しないデータ番号 2 を読みに行っています"},
             Read{0, 0, 4, 0, "<<ERROR>>", "【システムDB】タイプ 0 データ番号0 項目4(Max4種)"},
         }) {
        for (bool number : {true, false}) {
            // The flag is global and the reads set it to 1, so without this reset one failing row
            // would make the rows after it look wrong.
            DatabaseReadErrorFlag = 0;
            testing::internal::CaptureStderr();
            if (number)
                EXPECT_EQ(GetDatabaseNumber(db, r.type, r.data, r.item), r.number) << r.type << r.data << r.item;
            else
                EXPECT_EQ(GetDatabaseString(db, r.type, r.data, r.item), r.text) << r.type << r.data << r.item;
            // Ends the capture begun above. Googletest allows one stderr capture at a time, so
            // each start needs its matching end before the next pass.
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(DatabaseReadErrorFlag, r.message ? 1 : 0);
            if (r.message)
                EXPECT_NE(err.find(r.message), std::string::npos) << err;
            else
                EXPECT_EQ(err, "");
        }
    }
}

TEST(DatabaseCells, CellAddressesAndStringWritesHonourTheItemKind) {
    Database db = SmallDatabase(0);
    // An ASSERT and not an EXPECT, because the next line writes through the pointer and must not
    // run when it is null.
    ASSERT_NE(db.GetNumberCellAddress(0, 1, 2), nullptr);
    *db.GetNumberCellAddress(0, 1, 2) = 42;
    EXPECT_EQ(GetDatabaseNumber(db, 0, 1, 2), 42);
    // Null is the answer for a string item as well as for a missing entry or type, so callers have
    // to test the pointer before use.
    EXPECT_EQ(db.GetNumberCellAddress(0, 1, 1), nullptr);
    EXPECT_EQ(db.GetNumberCellAddress(0, 2, 0), nullptr);
    EXPECT_EQ(db.GetNumberCellAddress(1, 0, 0), nullptr);
    EXPECT_TRUE(db.SetStringItem(0, 0, 1, "new"));
    EXPECT_FALSE(db.SetStringItem(0, 0, 0, "no"));
    std::string copy = "old";
    // The optional last argument receives the same text as the return value, replacing what it
    // held.
    EXPECT_EQ(GetDatabaseString(db, 0, 0, 1, &copy), "new");
    EXPECT_EQ(copy, "new");
    EXPECT_EQ(db.GetDataCount(0), 2);
    EXPECT_EQ(db.GetDataCount(1), -1);
    EXPECT_EQ(db.GetItemCount(0), 4);
    // A kind pointing past an entry's storage reads and writes nothing.
    db.types[0].itemKinds[3] = 1050;
    // Kind 1050 means slot 50, but the entry has two numbers, so the kind alone must not be
    // trusted as an index.
    EXPECT_EQ(db.GetNumberCellAddress(0, 0, 3), nullptr);
    EXPECT_EQ(GetDatabaseNumber(db, 0, 0, 3), 0);
    db.types[0].itemKinds[3] = 2050;
    EXPECT_FALSE(db.SetStringItem(0, 0, 3, "x"));
    EXPECT_EQ(GetDatabaseString(db, 0, 0, 3), "<<ERROR>>");
}

TEST(DatabaseNames, DataNameModesFollowTheirSourcesAndStopLoops) {
    Database sys = SmallDatabase(2), user = SmallDatabase(0);
    // Type 1 and 2 borrow the names of type 0 (mode 2); type 3 uses strings.
    for (int i = 0; i < 3; ++i) {
        sys.types.push_back(sys.types[0]);
        sys.typeInfos.push_back(sys.typeInfos[0]);
        // The copies get other names than type 0, so a lookup that stopped at type 1 or 2 would
        // give "y" and not "second".
        sys.typeInfos.back().dataNames = {"x", "y"};
    }
    sys.types[1].dataNameMode = 2;
    sys.types[2].dataNameMode = 2;
    sys.types[3].dataNameMode = 1;
    EXPECT_EQ(GetDatabaseDataName(sys, 2, 1, 0), "second");
    // Mode 1 takes the name from the entry's own first string: entry 1 holds "b", although the
    // type info says "y".
    EXPECT_EQ(GetDatabaseDataName(sys, 3, 1, 0), "b");
    EXPECT_EQ(GetDatabaseDataName(sys, 0, 5, 0), "×NoData");
    EXPECT_EQ(GetDatabaseDataName(sys, -1, 0, 0), "×NoData");
    sys.types[0].dataNameMode = 2;
    // With type 0 also borrowing, the chain from type 2 runs past the first type and finds no
    // names, which ends it without the loop error.
    EXPECT_EQ(GetDatabaseDataName(sys, 2, 1, 0), "×NoData");

    // Linked modes: user type 0 takes the system's type 3 names; two types
    // naming each other stop at the depth guard.
    user.linkedSystem = &sys;
    user.types[0].dataNameMode = 10003;
    // 10003 splits into the system database and its type 3. That type has mode 1, so the lookup
    // goes on to the first string of entry 0, "a".
    EXPECT_EQ(GetDatabaseDataName(user, 0, 0, 0), "a");
    user.types[0].dataNameMode = 10009;
    EXPECT_EQ(GetDatabaseDataName(user, 0, 0, 0), "×NoData");
    sys.linkedUser = &user;
    user.types[0].dataNameMode = 10000;
    // 20000 leads from the system database back to type 0 of the user database, which closes the
    // circle with 10000.
    sys.types[0].dataNameMode = 20000;
    EXPECT_EQ(GetDatabaseDataName(user, 0, 0, 0), "×LoopError");
    user.types[0].dataNameMode = 5;
    EXPECT_EQ(GetDatabaseDataName(user, 0, 0, 0), "");
}

TEST(DatabaseNames, TypeAndItemNames) {
    Database db = SmallDatabase(1);
    EXPECT_EQ(GetDatabaseTypeName(db, 0), "Heroes");
    EXPECT_EQ(GetDatabaseTypeName(db, 1), "×NoData");
    EXPECT_EQ(GetDatabaseItemName(db, 0, 1), "title");
    EXPECT_EQ(GetDatabaseItemName(db, 0, 4), "×NoData");
    EXPECT_EQ(GetDatabaseItemName(db, -1, 0), "×NoData");
    db.kind = 7;
    EXPECT_EQ(DatabaseLabel(db), "Error DB");
    // A default type is not empty: it already has one string item and one entry holding an empty
    // string.
    EXPECT_EQ(DatabaseType(), (DatabaseType{{2000}, {DatabaseData{{}, {""}}}, -2, 0}));
}

// The position in the index differs from the kind field: the names given to the variable database,
// kind 1, are found under index 0.
TEST(DatabaseNames, TheIndexGivesTheSmallestNumberAndFollowsRemovals) {
    SystemDatabase = SmallDatabase(2);
    UserDatabase = SmallDatabase(0);
    VariableDatabase = SmallDatabase(1);
    VariableDatabase.EnsureDatabaseType(0, 7);
    VariableDatabase.typeInfos[0].dataNames = {"a", "same", "same", "r3", "r4", "r5", "r6"};
    // Also links the databases to one another, as the next check shows. It has to run after the
    // names are set, since the index is built from them.
    BuildDatabaseNameIndex();
    EXPECT_EQ(UserDatabase.linkedVariable, &VariableDatabase);
    EXPECT_EQ(DatabaseNameIndex[0].data[0].at("same"), 1);
    EXPECT_EQ(DatabaseNameIndex[1].types.at("Heroes"), 0);
    EXPECT_EQ(DatabaseNameIndex[2].items[0].at("mp"), 2);
    // Moves the indexed rows from row 3 on by -2, as when two rows are removed. Rows 3 and 4 are
    // the removed ones and become -1, rows 5 and 6 become 3 and 4, and rows below 3 stay.
    ShiftDatabaseDataNameIndex(0, 0, 3, -2);
    const auto& rows = DatabaseNameIndex[0].data[0];
    EXPECT_EQ(rows.at("r3"), -1);
    EXPECT_EQ(rows.at("r4"), -1);
    EXPECT_EQ(rows.at("r5"), 3);
    EXPECT_EQ(rows.at("r6"), 4);
    EXPECT_EQ(rows.at("same"), 1);
    // A positive shift stands for inserted rows: "same" goes from 1 to 4, while "a" at row 0 lies
    // before the start. The reference taken above sees this because the map is changed in place.
    ShiftDatabaseDataNameIndex(0, 0, 1, 3);
    EXPECT_EQ(rows.at("same"), 4);
    EXPECT_EQ(rows.at("a"), 0);
    SystemDatabase.Clear();
    UserDatabase.Clear();
    VariableDatabase.Clear();
}

TEST(DatabaseRows, EnsureGrowsWithDefaultsAndShrinksWithNames) {
    Database db = SmallDatabase(1);
    db.EnsureDatabaseType(0, 4);
    ASSERT_EQ(db.types[0].entries.size(), 4u);
    // The defaults are picked by item and stored by slot: item 2's 200 lands in numbers[1]. The
    // parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(db.types[0].entries[3], (DatabaseData{{100, 200}, {""}}));
    EXPECT_EQ(db.types[0].entries[1], (DatabaseData{{7, 8}, {"b"}}));
    EXPECT_EQ(db.typeInfos[0].dataNames.size(), 4u);
    db.EnsureDatabaseType(0, 1);
    EXPECT_EQ(db.types[0].entries.size(), 1u);
    EXPECT_EQ(db.typeInfos[0].dataNames, std::vector<std::string>{"first"});
    // A negative count acts like zero and empties the type.
    db.EnsureDatabaseType(0, -3);
    EXPECT_TRUE(db.types[0].entries.empty());
    testing::internal::CaptureStderr();
    db.EnsureDatabaseType(5, 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("このDBにタイプ5は存在しません"), std::string::npos);
    // A missing type has 0 items, whereas the data count for a missing type is -1.
    EXPECT_EQ(db.GetItemCount(5), 0);
    EXPECT_FALSE(db.SetStringItem(5, 0, 0, "x"));
}

// Entries kept through a growth take the type's shape with zeros and empty
// strings; only the appended ones get the items' default numbers.
TEST(DatabaseRows, EnsureReshapesKeptEntriesAndGivesDefaultsToAppendedOnes) {
    Database db = SmallDatabase(1);
    db.types[0].entries = {DatabaseData{{5}, {}}, DatabaseData{{7, 8, 9}, {"b", "c"}}};
    db.EnsureDatabaseType(0, 5);
    // Entry 0 was short and gains a zero and an empty string. Entry 1 was long and loses its 9 and
    // "c". The defaults 100 and 200 appear from entry 2 on.
    EXPECT_EQ(db.types[0].entries, (std::vector<DatabaseData>{DatabaseData{{5, 0}, {""}}, DatabaseData{{7, 8}, {"b"}},
                                                             DatabaseData{{100, 200}, {""}}, DatabaseData{{100, 200}, {""}},
                                                             DatabaseData{{100, 200}, {""}}}));
    // Shrinking reshapes what stays; growing again fills with the defaults of
    // that moment.
    db.types[0].entries[0] = DatabaseData{{1}, {"x", "y"}};
    db.typeInfos[0].itemDefaultNumbers = {-1, 0, -2};
    db.EnsureDatabaseType(0, 1);
    EXPECT_EQ(db.types[0].entries, std::vector<DatabaseData>{(DatabaseData{{1, 0}, {"x"}})});
    db.EnsureDatabaseType(0, 2);
    EXPECT_EQ(db.types[0].entries[1], (DatabaseData{{-1, -2}, {""}}));
    // Two number items of one kind: the later item's default wins.
    db.types[0].itemKinds = {1001, 1001, 2000};
    db.typeInfos[0].itemDefaultNumbers = {3, 4};
    db.EnsureDatabaseType(0, 3);
    // Both number items use slot 1, so 4 overwrites 3. Slot 0 belongs to no item but still exists,
    // as zero, because storage reaches up to the highest slot in use.
    EXPECT_EQ(db.types[0].entries[2], (DatabaseData{{0, 4}, {""}}));
}

TEST(DatabaseRows, InsertAndInitialise) {
    Database db = SmallDatabase(1);
    db.types[0].entries[1].strings[0] = "keep";
    ASSERT_TRUE(db.InsertDatabaseData(0, 1, 2));
    ASSERT_EQ(db.types[0].entries.size(), 4u);
    EXPECT_EQ(db.types[0].entries[1], (DatabaseData{{100, 200}, {""}}));
    EXPECT_EQ(db.types[0].entries[3].strings[0], "keep");
    // Names move together with their entries, and inserted rows get empty names. If the two lists
    // drifted apart, rows would show the wrong names.
    EXPECT_EQ(db.typeInfos[0].dataNames, (std::vector<std::string>{"first", "", "", "second"}));
    // Beyond the end: the type grows to the position first.
    ASSERT_TRUE(db.InsertDatabaseData(0, 6, 1));
    EXPECT_EQ(db.types[0].entries.size(), 7u);
    EXPECT_EQ(db.typeInfos[0].dataNames.size(), 7u);
    DatabaseType before = db.types[0];
    // The type has 7 entries here, so 9994 more would make 10001 and is refused with nothing
    // changed. The 9993 below gives exactly 10000, the largest size accepted.
    EXPECT_FALSE(db.InsertDatabaseData(0, 0, 9994));
    EXPECT_EQ(db.types[0], before);
    EXPECT_FALSE(db.InsertDatabaseData(0, -1, 1));
    EXPECT_TRUE(db.InsertDatabaseData(0, 0, 9993));

    db.types[0].entries[3] = DatabaseData{{1, 2}, {"x"}};
    db.InitialiseDatabaseData(0, 3);
    EXPECT_EQ(db.types[0].entries[3], (DatabaseData{{100, 200}, {""}}));
    testing::internal::CaptureStderr();
    // Both numbers are wrong on purpose: the two messages are expected from one call, so the type
    // check must not return before the data number is looked at.
    db.InitialiseDatabaseData(4, -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("DB初期化:初期化しようとしたタイプ番号4がありません"), std::string::npos);
    EXPECT_NE(err.find("DB初期化:初期化しようとしたデータ番号 -1 はマイナスです"), std::string::npos);
}

TEST(DatabaseRows, ExtendItemsGivesEveryEntryStorageForTheNewItems) {
    Database db;
    DatabaseType& t = db.types.emplace_back();
    t.itemKinds = {1000, 2000};
    t.entries = {DatabaseData{{5}, {"a"}}, DatabaseData{{6}, {"b"}}};
    db.typeInfos.emplace_back();
    // The list gives 1 for a number and 2 for a string per item. Existing items keep their kinds,
    // and new ones take the next free slot of their sort: item 2 becomes 2001 and item 3 becomes
    // 1001. Entries already present receive the new default, 77.
    db.ExtendDatabaseTypeItems(0, {1, 2, 2, 1}, 4, {0, 0, 0, 77});
    EXPECT_EQ(db.types[0].itemKinds, (std::vector<int32_t>{1000, 2000, 2001, 1001}));
    EXPECT_EQ(db.types[0].entries[1], (DatabaseData{{6, 77}, {"b", ""}}));
    EXPECT_EQ(db.typeInfos[0].itemNames.size(), 4u);
    EXPECT_EQ(GetDatabaseNumber(db, 0, 0, 3), 77);
    EXPECT_EQ(GetDatabaseString(db, 0, 0, 2), "");
}

TEST(DatabaseObjects, AMoveLeavesTheSourceEmptyAndACopyKeepsIt) {
    Database source = SmallDatabase(2);
    source.linkedUser = &source;
    source.keyByte = 9;
    Database copy(source);
    EXPECT_EQ(copy.types, source.types);
    Database target;
    // The target comes first. The later comparisons use the copy, because the source has lost its
    // types, links and key byte by then.
    MoveDatabase(target, source);
    EXPECT_EQ(target.kind, 2);
    EXPECT_EQ(target.keyByte, 9);
    EXPECT_EQ(target.types, copy.types);
    EXPECT_EQ(target.typeInfos, copy.typeInfos);
    EXPECT_TRUE(source.types.empty());
    EXPECT_TRUE(source.typeInfos.empty());
    EXPECT_EQ(source.linkedUser, nullptr);
    EXPECT_EQ(source.keyByte, 0);
    Database moved(std::move(target));
    EXPECT_EQ(moved.types, copy.types);
}

}  // namespace
