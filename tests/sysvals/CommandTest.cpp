// The database operation and debug-text commands run on an interpreter.
#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "Source/Platform/Window.h"
#include "game/data/Database.h"
#include "game/data/DatabaseFile.h"
#include "game/interpreter/CommandDatabase.h"
#include "game/interpreter/CommandDebug.h"
#include "game/interpreter/EventStart.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/screen/ScreenState.h"
#include "game/base/DebugWindow.h"
#include "game/shell/ErrorScreen.h"
#include "game/base/ShellState.h"

namespace {

constexpr int32_t kNormal = 2000000;  // normal variable 0
constexpr int32_t kString = 3000000;  // string variable 0

// A type whose items are given by kind (1000+ numbers, 2000+ strings).
DatabaseType MakeType(const std::vector<int32_t>& kinds, int entries) {
    DatabaseType type;
    type.itemKinds = kinds;
    // Number and string cells live in two separate arrays, so an item's position is not its array
    // index. Kinds {1000, 2000, 1001, 1002, 2001} give three numbers and two strings per entry.
    size_t numbers = 0, strings = 0;
    for (int32_t kind : kinds) (kind < 2000 ? numbers : strings)++;
    DatabaseData data;
    data.numbers.assign(numbers, 0);
    data.strings.assign(strings, "");
    type.entries.assign(static_cast<size_t>(entries), data);
    return type;
}

DatabaseTypeInfo MakeInfo(const std::string& name, const std::vector<std::string>& dataNames,
                          const std::vector<std::string>& itemNames) {
    DatabaseTypeInfo info;
    info.name = name;
    info.dataNames = dataNames;
    info.itemNames = itemNames;
    // The defaults are indexed by item, string items included, so the list must be as long as the
    // item names.
    info.itemDefaultNumbers.assign(itemNames.size(), 0);
    return info;
}

// Packs the fourth argument of command 250: operand mode in bits 0-3, operator from bit 4,
// database from bit 8, direction from bit 12 and the by-name bits from bit 16. Flags(0, 0, 2, 1)
// is 0x1200, a read from the user database, and byName 7 adds 0x70000.
int32_t Flags(int32_t mode, int32_t op, int32_t database, int32_t direction, int32_t byName = 0) {
    return mode | op << 4 | database << 8 | direction << 12 | byName << 16;
}

// The box handler is a plain function and can hold no state, so its record is kept in globals.
// SetUp clears the count but leaves the two texts from the last box.
int recordedBoxes = 0;
std::u16string lastBoxText, lastBoxCaption;
// Stands in for the real box and answers at once, so a test does not wait for a click.
int RecordBox(const char16_t* text, const char16_t* caption, Platform::UINT) {
    ++recordedBoxes;
    lastBoxText = text;
    lastBoxCaption = caption;
    return Platform::IDOK;
}

// Gives a test three small databases, twenty normal and twenty string variables, and a way to run
// one command on a real interpreter. Databases, variables and logs are globals, so SetUp rebuilds
// them before a test and the checks read them directly afterwards.
class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        // The messages are checked in their Japanese source form.
        MessageLanguage = 0;
        // Variable database: type 0 with a number item (default 4) and a string item.
        VariableDatabase = Database{};
        VariableDatabase.kind = 1;
        VariableDatabase.types = {MakeType({1000, 2000}, 3)};
        VariableDatabase.typeInfos = {MakeInfo("Vars", {"v0", "v1", "v2"}, {"num", "text"})};
        VariableDatabase.typeInfos[0].itemDefaultNumbers = {4, 0};
        // User database: type 0 "Items" with data "Potion" and items "Price", "Lv\d[1]".
        UserDatabase = Database{};
        UserDatabase.kind = 0;
        UserDatabase.types = {MakeType({1000, 2000, 1001, 1002, 2001}, 2)};
        UserDatabase.types[0].entries[1].numbers[0] = 120;
        UserDatabase.types[0].entries[1].strings[0] = "Elixir";
        UserDatabase.typeInfos = {MakeInfo("Items", {"Herb", "Potion"}, {"Price", "Name", "a", "b", "Lv\\d[1]"})};
        // System database: type 2 with 15 stored entries (ten of them extra).
        SystemDatabase = Database{};
        SystemDatabase.kind = 2;
        SystemDatabase.types = {MakeType({1000}, 1), MakeType({1000}, 1), MakeType({1000, 1001}, 15)};
        SystemDatabase.typeInfos = {MakeInfo("S0", {"a"}, {"x"}), MakeInfo("S1", {"a"}, {"x"}),
                                    MakeInfo("S2", {"a"}, {"x", "y"})};
        // Built after all three databases are filled, because the by-name commands look up the
        // names set above.
        BuildDatabaseNameIndex();
        // An empty shape means that no loaded sizes are known; a test that wants them fills it in
        // itself.
        VariableDatabaseShape = VariableDatabaseShapeInfo{};
        GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
        GameVariables->variableSets[0].assign(20, 0);
        GameVariables->stringVariables.assign(20, "");
        LastErrorText.clear();
        recordedBoxes = 0;
        Platform::SetMessageBoxHandler(RecordBox);
        DebugWindowOpen = 0;
        DebugWindowText.clear();
        VariableWatchList.clear();
        PictureWatchList.clear();
    }
    // The handler is taken out again so that boxes raised by other tests do not land in this
    // fixture's record.
    void TearDown() override {
        Platform::SetMessageBoxHandler(nullptr);
        GameVariables.reset();
    }

    void Run(std::vector<int32_t> args, std::vector<std::string> strings = {}, int32_t eventId = -1,
             int32_t commonEventId = -1) {
        // The command list is the given command followed by a line with code -1 that ends it. One
        // Update is enough to run both.
        EventCommand command;
        command.args = std::move(args);
        command.strings = std::move(strings);
        EventCommand end;
        end.args = {-1};
        // A new interpreter for each call keeps loop or wait state from passing between commands;
        // what carries over is in the globals.
        Game_Interpreter interpreter;
        interpreter.ownCommands = {command, end};
        // An id of -1 stands for no such event, which matters to commands that translate ids
        // relative to their caller.
        interpreter.StartOwnList(eventId, commonEventId);
        interpreter.Update();
    }
    // Keeps the argument order of command 250 in one place: type, data, item, flags, operand. The
    // operand is the value source for a write and the destination for a read.
    void Database250(int32_t type, int32_t data, int32_t item, int32_t flags, int32_t operand,
                     std::vector<std::string> strings = {}) {
        Run({250, type, data, item, flags, operand}, std::move(strings));
    }

    // Returns a reference into the store, so tests can both set and check a variable. The index is
    // not range checked and must stay below the 20 that SetUp assigns.
    int32_t& Normal(int32_t n) { return GameVariables->variableSets[0][static_cast<size_t>(n)]; }
    std::string& Text(int32_t n) { return GameVariables->stringVariables[static_cast<size_t>(n)]; }
};

TEST(DatabaseArithmetic, OperatorsWrapInThirtyTwoBits) {
    struct Case {
        int32_t op, current, operand;
        std::optional<int32_t> result;
    };
    // Operators 0 to 7 are assign, add, subtract, multiply, divide, remainder, larger and smaller;
    // others give no result. 1500000000 * 2 is 3000000000, which less 2^32 is -1294967296.
    // Dividing by 0 keeps the value, a remainder by 0 is 0, and INT_MIN with -1 must not trap.
    const Case cases[] = {
        {0, 5, 3, 3},       {1, 5, 3, 8},      {2, 5, 3, 2},           {3, 5, 3, 15},
        {4, 7, 2, 3},       {4, -7, 2, -3},    {4, 7, 0, 7},           {5, 7, 0, 0},
        {5, -7, 2, -1},     {6, 5, 3, 5},      {7, 5, 3, 3},           {1, INT_MAX, 1, INT_MIN},
        {3, 1500000000, 2, -1294967296},       {4, INT_MIN, -1, INT_MIN}, {5, INT_MIN, -1, 0},
        {8, 5, 3, std::nullopt},               {15, 5, 3, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplyDatabaseOperator(c.op, c.current, c.operand), c.result) << "op " << c.op << " " << c.current;
}

TEST(DatabaseItemNames, NumberMarkersAddTheItem) {
    // The number in the marker is added to the item index: 1 + 4 gives 5, and below 10 + 3 and -2
    // + 3 give 13 and 1. A marker without its closing bracket stays as text.
    EXPECT_EQ(RewriteItemNameNumbers("Lv\\d[1]", 4), "Lv5");
    EXPECT_EQ(RewriteItemNameNumbers("\\d[10]-\\d[-2]", 3), "13-1");
    EXPECT_EQ(RewriteItemNameNumbers("Lv\\d[1", 4), "Lv\\d[1");
    EXPECT_EQ(RewriteItemNameNumbers("a\\d[1]b\\d[2", 1), "a2b\\d[2");
}

TEST_F(Commands, WritesAlwaysGoToTheVariableDatabase) {
    // Database 2 selects the user database, yet with direction 0 the cell that changes is in the
    // variable database.
    Database250(0, 1, 0, Flags(0, 0, 2, 0), 77);
    EXPECT_EQ(VariableDatabase.types[0].entries[1].numbers[0], 77);
    EXPECT_EQ(UserDatabase.types[0].entries[1].numbers[0], 120);
}

TEST_F(Commands, WriteOperatorsAndOperandModes) {
    VariableDatabase.types[0].entries[0].numbers[0] = 17;
    Database250(0, 0, 0, Flags(0, 5, 0, 0), 0);  // remainder by 0
    EXPECT_EQ(VariableDatabase.types[0].entries[0].numbers[0], 0);
    VariableDatabase.types[0].entries[0].numbers[0] = 17;
    Database250(0, 0, 0, Flags(0, 4, 0, 0), 0);  // division by 0 divides by 1
    EXPECT_EQ(VariableDatabase.types[0].entries[0].numbers[0], 17);
    // Indirect: normal variable 1 names normal variable 2, which holds 5.
    Normal(1) = kNormal + 2;
    Normal(2) = 5;
    // Two steps of lookup: variable 1 holds 2000002, which names variable 2, whose 5 is added to
    // 17.
    Database250(0, 0, 0, Flags(1, 1, 0, 0), kNormal + 1);
    EXPECT_EQ(VariableDatabase.types[0].entries[0].numbers[0], 22);
    // A literal text, expanded, appended to a string cell.
    VariableDatabase.types[0].entries[0].strings[0] = "ab";
    // Mode 2 ignores the operand and takes its value from the command's first string.
    Database250(0, 0, 1, Flags(2, 1, 0, 0), 0, {"cd"});
    EXPECT_EQ(VariableDatabase.types[0].entries[0].strings[0], "abcd");
    // A string variable assigned to a string cell.
    Text(3) = "xyz";
    Database250(0, 2, 1, Flags(0, 0, 0, 0), kString + 3);
    EXPECT_EQ(VariableDatabase.types[0].entries[2].strings[0], "xyz");
    EXPECT_TRUE(LastErrorText.empty());
}

TEST_F(Commands, WriteKindMismatchesReportAndWriteNothing) {
    struct Case {
        int32_t item, mode, operand;
        const char* message;
    };
    // Item 0 is the number cell and item 1 the string cell. Modes 0 and 1 judge the kind of the
    // place that finally supplies the value, so in mode 1 it is the content of variable 4 or 5
    // that decides, not the variable itself.
    const Case cases[] = {
        {0, 0, kString + 1, "DB書込 ERROR1："},
        {1, 0, kNormal + 1, "DB書込 ERROR2："},
        {0, 1, kNormal + 4, "DB書込 ERROR3.5："},
        {1, 1, kNormal + 5, "DB書込 ERROR4："},
        {0, 2, 0, "DB書込 ERROR5："},
    };
    Normal(4) = kString + 1;  // names a string place
    Normal(5) = kNormal + 1;  // names a number place
    for (const Case& c : cases) {
        LastErrorText.clear();
        Database250(0, 0, c.item, Flags(c.mode, 0, 0, 0), c.operand, {"t"});
        EXPECT_NE(LastErrorText.find(c.message), std::string::npos) << c.message << " / " << LastErrorText;
    }
    EXPECT_EQ(VariableDatabase.types[0].entries[0].numbers[0], 0);
    EXPECT_EQ(VariableDatabase.types[0].entries[0].strings[0], "");
}

TEST_F(Commands, NegativeNumbersAreReportedAndNothingIsWritten) {
    Normal(6) = -5;
    // The data number is itself read from a variable, so the sign can be checked only after that
    // lookup gives -5.
    Database250(0, kNormal + 6, 0, Flags(0, 0, 0, 0), 9);
    EXPECT_NE(LastErrorText.find("DB操作：データ番号がマイナスです！ => データ -5"), std::string::npos);
    for (const auto& entry : VariableDatabase.types[0].entries) EXPECT_EQ(entry.numbers[0], 0);
}

TEST_F(Commands, ReadsTakeCellsOfTheSelectedDatabase) {
    Database250(0, 1, 0, Flags(0, 0, 2, 1), kNormal + 1);
    EXPECT_EQ(Normal(1), 120);
    Normal(2) = 30;
    // On a read the destination is the left operand and the cell the right one: 30 - 120 = -90.
    Database250(0, 1, 0, Flags(0, 2, 2, 1), kNormal + 2);
    EXPECT_EQ(Normal(2), -90);
    Database250(0, 1, 1, Flags(0, 0, 2, 1), kString + 1);
    EXPECT_EQ(Text(1), "Elixir");
    // Indirect destination.
    Normal(3) = kNormal + 4;
    // With mode 1 the operand names a variable that holds the destination: variable 3 holds
    // 2000004, so variable 4 receives the 120.
    Database250(0, 1, 0, Flags(1, 0, 2, 1), kNormal + 3);
    EXPECT_EQ(Normal(4), 120);
    // Wrong destination kinds.
    Database250(0, 1, 0, Flags(0, 0, 2, 1), kString + 2);
    EXPECT_NE(LastErrorText.find("DB読込 ERROR6："), std::string::npos);
    // The source is reported as a cell number whose last digits hold data and item: entry 1 gives
    // the 100, and item 0 or 1 is added to it.
    EXPECT_NE(LastErrorText.find("代入先 3000002 代入元 1000000100"), std::string::npos);
    Database250(0, 1, 1, Flags(0, 0, 2, 1), kNormal + 5);
    EXPECT_NE(LastErrorText.find("(1000000101を2000005に)"), std::string::npos);
    EXPECT_EQ(Text(2), "");
    EXPECT_EQ(Normal(5), 0);
}

TEST_F(Commands, CountQueries) {
    // System type 2 keeps ten extra entries: 15 stored count as 5.
    Database250(2, -1, 0, Flags(0, 0, 1, 1), kNormal + 1);
    EXPECT_EQ(Normal(1), 5);
    Database250(0, 0, -1, Flags(0, 0, 2, 1), kNormal + 2);
    EXPECT_EQ(Normal(2), 5);
    // Types outside the list give the missing-type error.
    for (int32_t type : {7, -1}) {
        // Both count queries must refuse the type, including -1, which is not a query when it
        // stands in the type field.
        for (bool items : {false, true}) {
            LastErrorText.clear();
            Database250(type, items ? 0 : -1, items ? -1 : 0, Flags(0, 0, 2, 1), kNormal + 3);
            EXPECT_NE(LastErrorText.find("DB読込 ERROR：読み込もうとしたタイプ番号が存在しません"), std::string::npos);
            EXPECT_NE(LastErrorText.find("ユーザDB タイプ" + std::to_string(type)), std::string::npos);
        }
    }
    EXPECT_EQ(Normal(3), 0);
}

TEST_F(Commands, NameQueries) {
    // Data -3 with item -3 asks for the type's name, item -3 alone for the data name and data -3
    // alone for the item name.
    Database250(0, -3, -3, Flags(0, 0, 2, 1), kString + 1);
    EXPECT_EQ(Text(1), "Items");
    Database250(0, 1, -3, Flags(0, 0, 2, 1), kString + 2);
    EXPECT_EQ(Text(2), "Potion");
    Database250(0, -3, 4, Flags(0, 0, 2, 1), kString + 3);
    // The item's name is stored with a marker; as item 4 it reads 1 + 4, hence Lv5. Operator 1
    // then appends the same name to what the variable holds.
    EXPECT_EQ(Text(3), "Lv5");
    Database250(0, -3, 4, Flags(0, 1, 2, 1), kString + 3);
    EXPECT_EQ(Text(3), "Lv5Lv5");
    // A name cannot go into a number place.
    Database250(0, -3, -3, Flags(0, 0, 2, 1), kNormal + 1);
    EXPECT_NE(LastErrorText.find("(タイプ名を2000001に)"), std::string::npos);
}

TEST_F(Commands, NamesTurnIntoNumbers) {
    // The by-name bits are 1 for type, 2 for data and 4 for item, and their names sit in strings
    // 1, 2 and 3. String 0 belongs to the operand text.
    const std::vector<std::string> names = {"", "Items", "Potion", "Price"};
    // Type, data and item by name, read from the user database.
    Database250(9, 9, 9, Flags(0, 0, 2, 1, 7), kNormal + 1, names);
    // The three 9s name nothing that exists, so 120 can only come from the names Items, Potion and
    // Price.
    EXPECT_EQ(Normal(1), 120);
    // The number query of a name.
    Database250(0, -3, -3, Flags(0, 0, 2, 1, 1), kNormal + 2, names);
    EXPECT_EQ(Normal(2), 0);
    // Looking up a data name while item is -3 stores the entry's number: Potion is entry 1.
    Database250(0, 0, -3, Flags(0, 0, 2, 1, 2), kNormal + 3, names);
    EXPECT_EQ(Normal(3), 1);
    // Into a string place: ERROR3.5 and nothing written.
    Database250(0, -3, -3, Flags(0, 0, 2, 1, 1), kString + 1, names);
    EXPECT_NE(LastErrorText.find("DB書込 ERROR3.5："), std::string::npos);
    EXPECT_EQ(Text(1), "");
    // With three strings the bits are ignored and the numbers are used.
    Database250(0, 1, 0, Flags(0, 0, 2, 1, 7), kNormal + 4, {"", "Nothing", "Nothing"});
    EXPECT_EQ(Normal(4), 120);
}

TEST_F(Commands, UnknownNamesReportAndEnd) {
    Database250(0, 0, 0, Flags(0, 0, 2, 1, 1), kNormal + 1, {"", "Nope", "", ""});
    EXPECT_NE(LastErrorText.find("【DB操作】 以下のタイプ名は存在しません\nNope"), std::string::npos);
    Database250(0, 0, 0, Flags(0, 0, 2, 1, 2), kNormal + 1, {"", "", "Nope", ""});
    EXPECT_NE(LastErrorText.find("【DB操作】 タイプ0  には以下のデータ名は存在しません"), std::string::npos);
    // Type 5 does not exist either, but the item name is what gets reported, with the numbers as
    // they were given.
    Database250(5, 0, 0, Flags(0, 0, 2, 1, 4), kNormal + 1, {"", "", "", "Nope"});
    EXPECT_NE(LastErrorText.find("【DB操作】 タイプ5 データ0 には以下の項目名は存在しません"), std::string::npos);
}

TEST_F(Commands, UnknownOperatorsModesDirectionsAndDatabasesDoNothing) {
    VariableDatabase.types[0].entries[0].numbers[0] = 3;
    // In turn: an unknown operator, operand mode, direction and database, an unknown operator on a
    // read, and multiplication on a text cell. All are passed over silently, without an error
    // text.
    Database250(0, 0, 0, Flags(0, 9, 0, 0), 50);
    Database250(0, 0, 0, Flags(3, 0, 0, 0), 50);
    Database250(0, 0, 0, Flags(0, 0, 0, 2), 50);
    Database250(0, 0, 0, Flags(0, 0, 3, 0), 50);
    Database250(0, 0, 0, Flags(0, 12, 0, 1), kNormal + 1);
    Database250(0, 0, 1, Flags(2, 3, 0, 0), 0, {"x"});
    EXPECT_EQ(VariableDatabase.types[0].entries[0].numbers[0], 3);
    EXPECT_EQ(VariableDatabase.types[0].entries[0].strings[0], "");
    EXPECT_EQ(Normal(1), 0);
    EXPECT_TRUE(LastErrorText.empty());
}

TEST_F(Commands, InitialiseEntriesAndWholeTypes) {
    for (auto& entry : VariableDatabase.types[0].entries) entry.numbers[0] = 9;
    // Item -2 resets one entry to the item defaults, so the number becomes 4 rather than 0. Data
    // -2, used below, resets the whole type.
    Database250(0, 1, -2, Flags(0, 0, 0, 0), 0);
    EXPECT_EQ(VariableDatabase.types[0].entries[0].numbers[0], 9);
    EXPECT_EQ(VariableDatabase.types[0].entries[1].numbers[0], 4);
    // Without a loaded shape the type keeps its entries and all are reset.
    Database250(0, -2, 0, Flags(0, 0, 0, 0), 0);
    ASSERT_EQ(VariableDatabase.types[0].entries.size(), 3u);
    for (const auto& entry : VariableDatabase.types[0].entries) EXPECT_EQ(entry.numbers[0], 4);
    // With one, the type goes back to its loaded size.
    VariableDatabaseShape.types.resize(1);
    VariableDatabaseShape.types[0].dataCount = 5;
    Database250(0, -2, 0, Flags(0, 0, 0, 0), 0);
    // The type grows from 3 entries to the 5 recorded in the shape, so a reset can change the size
    // as well as the values.
    EXPECT_EQ(VariableDatabase.types[0].entries.size(), 5u);
    // A missing type is reported, nothing breaks.
    Database250(4, -2, 0, Flags(0, 0, 0, 0), 0);
    EXPECT_FALSE(LastErrorText.empty());
}

TEST_F(Commands, MessageBoxShowsTheExpandedRestAndLogsTheWholeText) {
    DebugWindowOpen = 1;
    Run({106}, {"MessageBox:Hello"});
    EXPECT_EQ(recordedBoxes, 1);
    EXPECT_EQ(lastBoxText, u"Hello");
    EXPECT_EQ(lastBoxCaption, u"Message");
    // The log keeps the command's text with its prefix and then the expanded form after the arrow,
    // whereas the box shows just the part behind the prefix.
    EXPECT_EQ(DebugWindowText.rfind("MessageBox:Hello -->[", 0), 0u) << DebugWindowText;
    EXPECT_TRUE(DebugWindowChanged);
}

TEST_F(Commands, ValueWatchesTranslateThisEventsIds) {
    Run({106}, {"ValWatch:ON=1600003"}, -1, 7);
    // Self-variable numbers depend on the caller: 1600003 in common event 7 becomes 15000000 + 7 *
    // 100 + 3, and 1100004 in map event 12 becomes 1000000 + 12 * 10 + 4.
    EXPECT_EQ(VariableWatchList.count(15000703), 1u);
    Run({106}, {"ValWatch:ON=1100004"}, 12, -1);
    EXPECT_EQ(VariableWatchList.count(1000124), 1u);
    Run({106}, {"ValWatch:OFF=1600003"}, -1, 7);
    EXPECT_EQ(VariableWatchList.count(15000703), 0u);
    // A map-event self variable without a map event is refused.
    Run({106}, {"ValWatch:ON=1100004"}, -1, 7);
    EXPECT_NE(LastErrorText.find("呼出元マップEvがありませんでした => 1100004"), std::string::npos);
    // The entry left is 1000124 from map event 12; the refused watch added nothing.
    EXPECT_EQ(VariableWatchList.size(), 1u);
}

TEST_F(Commands, PictureWatchesSwitchOnlyWithOn) {
    DebugWindowOpen = 1;
    Run({106}, {"PictureWatch:ON=5"});
    EXPECT_EQ(PictureWatchList.count(5), 1u);
    Run({106}, {"PictureWatch:5"});
    // Without ON= the same picture number switches the watch off, so the second command undoes the
    // first.
    EXPECT_EQ(PictureWatchList.count(5), 0u);
    EXPECT_EQ(recordedBoxes, 0);
    EXPECT_NE(DebugWindowText.find("5\r\n"), std::string::npos);
}

// Test play may write debug text for hours: only the newest part is kept,
// cut where an entry begins.
TEST_F(Commands, TheDebugTextKeepsABoundedTail) {
    DebugWindowOpen = 1;
    const std::string filler(100000, 'x');
    std::string text;
    for (int i = 0; i < 30; ++i) {
        Run({106}, {"entry " + std::to_string(i) + " " + filler});
        text = DebugWindowText;
        // Checked after every entry, since the bound must hold during the run and not just at its
        // end.
        EXPECT_LE(text.size(), DebugTextKeptBytes) << i;
    }
    // Starting with "entry " shows that the cut fell between entries. Entry 25 is still there, so
    // at least the last five, over 500,000 bytes, are kept.
    EXPECT_EQ(text.rfind("entry ", 0), 0u) << text.substr(0, 20);
    EXPECT_NE(text.find("entry 29 x"), std::string::npos);
    EXPECT_NE(text.find("entry 25 x"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // One entry longer than the bound keeps its own end.
    Run({106}, {"huge " + std::string(DebugTextKeptBytes + 10, 'y')});
    // Here no entry start lies within the bound, so the front of the entry is dropped and its line
    // end kept.
    EXPECT_LE(DebugWindowText.size(), DebugTextKeptBytes);
    EXPECT_EQ(DebugWindowText.substr(DebugWindowText.size() - 2), "\r\n");
}

TEST_F(Commands, PlainDebugTextNeedsTheOpenWindow) {
    Run({106}, {"line"});
    EXPECT_TRUE(DebugWindowText.empty());
    DebugWindowOpen = 1;
    Run({106}, {"a\nb"}, -1, 3);
    // A bare line feed is written as a carriage return and line feed, the same line end that
    // closes the entry.
    EXPECT_EQ(DebugWindowText.rfind("a\r\nb -->[", 0), 0u) << DebugWindowText;
    EXPECT_EQ(DebugWindowText.substr(DebugWindowText.size() - 2), "\r\n");
}

}  // namespace
