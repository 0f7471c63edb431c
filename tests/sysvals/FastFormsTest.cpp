// The fast-form pass over common events and the forms it makes, each checked
// against the plain commands it replaces.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <random>

#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/screen/ScreenState.h"
#include "game/shell/ErrorScreen.h"
#include "game/base/ShellState.h"
#include "tools/gamegen/CommandListBuilder.h"

namespace {

constexpr int32_t V = 2000000;  // normal variable 0

// Packs the options of command 121: the assignment operator from bit 8 and the operator between
// the two operands from bit 12. Op(1, 0) adds the sum of the operands to the target, and Op(4, 1)
// divides the target by their difference.
int32_t Op(int32_t assign, int32_t calc) { return assign << 8 | calc << 12; }

// The first argument of a command is its code, and the pass changes this number when it gives a
// line a fast form.
int32_t Code(const EventCommand& c) { return c.args[0]; }

// Puts command lists into a table of two common events and runs them with or without preparation.
// Tests that compare the two keep the prepared list in event 0 and the plain one in event 1.
class FastForms : public ::testing::Test {
protected:
    void SetUp() override {
        // One test turns test play on, which changes what the pass does, so the flag is set back
        // here.
        TestPlayFlag = false;
        VariableDatabase = Database{};
        VariableDatabase.kind = 1;
        DatabaseType type;
        type.itemKinds = {1000, 1001};
        DatabaseData data;
        data.numbers = {0, 0};
        data.strings = {};
        type.entries.assign(5, data);
        VariableDatabase.types = {type};
        DatabaseTypeInfo info;
        info.name = "Stats";
        info.dataNames = {"a", "b", "c", "d", "e"};
        info.itemNames = {"hp", "mp"};
        info.itemDefaultNumbers = {7, 3};
        VariableDatabase.typeInfos = {info};
        // The user database is a copy with the same names and defaults, so a test can move between
        // the two by the database field alone.
        UserDatabase = VariableDatabase;
        UserDatabase.kind = 0;
        SystemDatabase = Database{};
        BuildDatabaseNameIndex();
        CommonEventTable.assign(2, CommonEvent{});
        ResetStore();
        LastErrorText.clear();
    }
    void TearDown() override { GameVariables.reset(); }

    // Replaces the variables but leaves databases and command lists alone, as a load in the middle
    // of a test would.
    void ResetStore() {
        GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
        GameVariables->variableSets[0].assign(30, 0);
    }

    // Puts the list into common event c and prepares the table.
    std::vector<EventCommand>& Prepare(std::vector<EventCommand> list, size_t c = 0) {
        // The pass goes over the whole table, not just this event, so a plain copy in another slot
        // is changed as well and must be put back afterwards. The returned reference points into
        // the table and is lost when the table is assigned again.
        CommonEventTable[c].commands = std::move(list);
        GameVariables->PrepareCommonEventCache();
        return CommonEventTable[c].commands;
    }
    // Runs common event c's list for one frame on its own interpreter.
    int32_t Run(size_t c = 0) {
        Game_Interpreter in;
        in.ownCommands = CommonEventTable[c].commands;
        in.StartOwnList(-1, static_cast<int32_t>(c));
        // Set to 0 so that the returned value counts the steps of this run alone.
        EventStepCounter = 0;
        in.Update();
        return EventStepCounter;
    }
    // Variable n of the set that V addresses; n is not range checked and must stay below the size
    // last assigned.
    int32_t& Var(int32_t n) { return GameVariables->variableSets[0][static_cast<size_t>(n)]; }
};

TEST_F(FastForms, CommentRunsBecomeOneJump) {
    CommandListBuilder b;
    b.Add({121, V + 1, 1, 0, 0}).Add({121, V + 2, 2, 0, 0}).Add({121, V + 3, 3, 0, 0}).Add({121, V + 4, 4, 0, 0});
    b.Add({103}, {"a"}).Add({103}, {"b"}).Add({103}, {"c"}).Add({121, V + 5, 5, 0, 0}).Add({103}, {"alone"});
    std::vector<EventCommand> plain = b.Build();
    CommonEventTable[1].commands = plain;
    auto& list = Prepare(plain);
    EXPECT_EQ(Code(list[4]), 103000);
    EXPECT_EQ(list[4].precomputedInts, std::vector<int32_t>{6});
    EXPECT_EQ(Code(list[5]), 103);
    EXPECT_EQ(Code(list[8]), 103);
    int32_t fast = Run(0);
    EXPECT_EQ(Var(5), 5);
    // The other copy is prepared too; compare with the unprepared count.
    CommonEventTable[1].commands = plain;
    // The plain list spends a step on each of the three comments and the prepared one a single
    // step, hence 2 more.
    EXPECT_EQ(Run(1), fast + 2);
}

TEST_F(FastForms, DebugTextOutsideTestPlay) {
    CommandListBuilder b;
    b.Add({121, V + 1, 1, 0, 0}).Add({106}, {"just words"}).Add({121, V + 2, 1, 0, 0});
    b.Add({103}, {"note"}).Add({106}, {"MessageBox:hi"});
    auto& list = Prepare(b.Build());
    EXPECT_EQ(Code(list[1]), 103);
    EXPECT_EQ(Code(list[3]), 103);
    EXPECT_EQ(Code(list[4]), 106);
}

TEST_F(FastForms, AValueWatchInTestPlayLeavesEverythingPlain) {
    TestPlayFlag = true;
    CommandListBuilder a, b;
    a.Add({103}, {"x"}).Add({103}, {"y"}).Add({121, V + 1, 1, 2, 0});
    b.Add({106}, {"ValWatch:ON=2000001"});
    CommonEventTable[0].commands = a.Build();
    CommonEventTable[1].commands = b.Build();
    const std::vector<CommonEvent> before = CommonEventTable;
    GameVariables->PrepareCommonEventCache();
    // The watch is in event 1, yet event 0 stays plain too: one watch anywhere in the table stops
    // the pass for all events.
    EXPECT_EQ(CommonEventTable, before);
    // Not at the start of the text: no stop.
    CommonEventTable[1].commands = CommandListBuilder().Add({106}, {" ValWatch:"}).Build();
    GameVariables->PrepareCommonEventCache();
    // The leading space means the text no longer starts with the watch command, so the pass runs
    // and joins the two comments.
    EXPECT_EQ(Code(CommonEventTable[0].commands[0]), 103000);
}

TEST_F(FastForms, LoopsAndTheirJumps) {
    CommandListBuilder b;
    b.CountedLoop(0).Add({121, V + 1, 1, 0, Op(1, 0)}).EndLoop();   // 0-2
    b.CountedLoop(V + 9).Add({121, V + 2, 1, 0, Op(1, 0)}).EndLoop();  // 3-5
    b.CountedLoop(3).Add({121, V + 3, 1, 0, Op(1, 0)}).EndLoop();    // 6-8
    b.Loop().Add({121, V + 4, 1, 0, Op(1, 0)});                       // 9-10
    b.Branch({111, 1, V + 4, 5, 1}).Case(1).Add({171}).EndBranch();   // 11-14
    b.Add({176}).EndLoop();                                          // 15-16
    auto& list = Prepare(b.Build());
    EXPECT_EQ(Code(list[0]), 179000);
    EXPECT_EQ(list[0].precomputedInts, std::vector<int32_t>{2});
    EXPECT_EQ(Code(list[3]), 179);
    EXPECT_EQ(Code(list[8]), 498001);
    EXPECT_EQ(Code(list[16]), 498000);
    EXPECT_EQ(list[16].precomputedInts, std::vector<int32_t>{9});
    EXPECT_EQ(Code(list[13]), 171000);
    EXPECT_EQ(Code(list[15]), 176000);
    EXPECT_EQ(list[15].precomputedInts, (std::vector<int32_t>{9, 16}));
    Var(9) = 0;
    Run();
    EXPECT_EQ(Var(1), 0);
    EXPECT_EQ(Var(2), 0);
    EXPECT_EQ(Var(3), 3);
    EXPECT_EQ(Var(4), 5);
}

TEST_F(FastForms, ArithmeticWrapsWhereThePlainCommandClamps) {
    CommandListBuilder b;
    b.Add({121, V + 3, V + 1, V + 2, Op(0, 0)});
    std::vector<EventCommand> plain = b.Build();
    CommonEventTable[1].commands = plain;
    auto& list = Prepare(plain);
    EXPECT_EQ(Code(list[0]), 210000);
    Var(1) = Var(2) = 1500000000;
    Run(0);
    // 1500000000 twice is 3000000000, which wraps to 3000000000 - 2^32 = -1294967296. The plain
    // command below stops at its limit of 2000000000, so the two forms differ for large values.
    EXPECT_EQ(Var(3), -1294967296);
    CommonEventTable[1].commands = plain;
    Run(1);
    EXPECT_EQ(Var(3), 2000000000);
}

TEST_F(FastForms, DivisionFormsNeedANonZeroLiteralDivisor) {
    struct Case {
        int32_t a, b, calc, code;
    };
    // The divisor is a + b for calc 0 and a - b for calc 1. 3 - 3 is 0, and INT_MIN + INT_MIN
    // wraps to 0, so both stay plain; 5 + 0, 7 - 2 and -1 + 0 are usable. The last digits of the
    // fast code hold the assignment operator and calc.
    const Case cases[] = {
        {3, 3, 1, 121}, {5, 0, 0, 210040}, {INT_MIN, INT_MIN, 0, 121}, {7, 2, 1, 210041}, {-1, 0, 0, 210040},
    };
    for (const Case& c : cases) {
        auto& list = Prepare(CommandListBuilder().Add({121, V + 1, c.a, c.b, Op(4, c.calc)}).Build());
        EXPECT_EQ(Code(list[0]), c.code) << c.a << " " << c.b;
    }
    // The quotient that leaves 32 bits wraps.
    Var(1) = INT_MIN;
    // The list prepared last divides by -1, and INT_MIN / -1 is 2^31, one more than 32 bits can
    // hold.
    Run();
    EXPECT_EQ(Var(1), INT_MIN);
    Prepare(CommandListBuilder().Add({121, V + 1, 20, 0, Op(4, 0)}).Build());
    Var(1) = 100;
    Run();
    EXPECT_EQ(Var(1), 5);
}

TEST_F(FastForms, SingleConditionBranches) {
    CommandListBuilder b;
    b.Branch({111, 1, V + 1, 10, 1}).Case(1).Add({121, V + 2, 1, 0, 0}).Case(0, 420).Add({121, V + 2, 2, 0, 0});
    b.EndBranch().Add({121, V + 3, 3, 0, 0});
    auto& list = Prepare(b.Build());
    EXPECT_EQ(Code(list[0]), 111001);
    EXPECT_EQ(list[1].precomputedInts, (std::vector<int32_t>{2, 5}));
    // 10 just meets the condition and 9 just misses it. Variable 3 shows that both ways come out
    // behind the branch.
    for (int32_t value : {10, 9}) {
        Var(1) = value;
        Var(2) = Var(3) = 0;
        Run();
        EXPECT_EQ(Var(2), value == 10 ? 1 : 2);
        EXPECT_EQ(Var(3), 3);
    }
    // Without an else marker the failing branch goes on after its end.
    CommandListBuilder c;
    c.Branch({111, 1, V + 1, 10, 1}).Case(1).Add({121, V + 2, 1, 0, 0}).EndBranch().Add({121, V + 3, 4, 0, 0});
    Prepare(c.Build());
    Var(1) = 9;
    Var(2) = 0;
    Run();
    EXPECT_EQ(Var(2), 0);
    EXPECT_EQ(Var(3), 4);
}

TEST_F(FastForms, OtherBranchesKeepThePlainPath) {
    CommandListBuilder b;
    // Five conditions are one more than the pass records, so this branch keeps its plain code. Its
    // one case marker is for the fifth condition, which holds when variable 1 is 5.
    b.Branch({111, 5, V + 1, 1, 2, V + 1, 2, 2, V + 1, 3, 2, V + 1, 4, 2, V + 1, 5, 2});
    b.Case(5).Add({121, V + 2, 5, 0, 0}).Case(0, 420).Add({121, V + 2, 9, 0, 0}).EndBranch();
    b.Branch({111, 1, V + 1, 5, 9}).Case(1).Add({121, V + 3, 1, 0, 0}).Case(0, 420).Add({121, V + 3, 2, 0, 0});
    b.EndBranch();
    auto& list = Prepare(b.Build());
    EXPECT_EQ(Code(list[0]), 111);
    EXPECT_TRUE(list[0].precomputedInts.empty());
    // The else marker of an unprepared branch becomes the fast else marker.
    EXPECT_EQ(Code(list[3]), 420000);
    // Comparison 9 is unknown and does not hold, so this branch also stays plain and its else part
    // stores 2.
    EXPECT_EQ(Code(list[6]), 111);
    Var(1) = 5;
    Run();
    EXPECT_EQ(Var(2), 5);
    EXPECT_EQ(Var(3), 2);
}

TEST_F(FastForms, DatabaseForms) {
    // Read entry 7 of 5 (the default), write entry 7 (grows to 8).
    CommandListBuilder b;
    b.Add({250, 0, 7, 0, 0x1200, V + 1});
    b.Add({250, 0, 7, 1, 0x0000 | 1 << 4, 4});
    auto& list = Prepare(b.Build());
    EXPECT_EQ(Code(list[0]), 250101);
    EXPECT_EQ(Code(list[1]), 250100);
    Run();
    // Entry 7 is missing when it is read, and the result is the first item's default of 7, not 0.
    EXPECT_EQ(Var(1), 7);
    ASSERT_EQ(VariableDatabase.types[0].entries.size(), 8u);
    // The write makes the missing entry with the item defaults first, and operator 1 then adds 4
    // to the default of 3.
    EXPECT_EQ(VariableDatabase.types[0].entries[7].numbers[1], 3 + 4);
    // Remainder by 0 gives 1, and the 32-bit extreme wraps.
    VariableDatabase.types[0].entries[0].numbers[0] = 9;
    VariableDatabase.types[0].entries[1].numbers[0] = INT_MIN;
    Prepare(CommandListBuilder().Add({250, 0, 0, 0, 5 << 4, 0}).Add({250, 0, 1, 0, 5 << 4, -1}).Build());
    Run();
    // This differs from the plain command, where a remainder by 0 stores 0. INT_MIN by -1 leaves 0
    // without a trap.
    EXPECT_EQ(VariableDatabase.types[0].entries[0].numbers[0], 1);
    EXPECT_EQ(VariableDatabase.types[0].entries[1].numbers[0], 0);
}

TEST_F(FastForms, DatabaseFormsRefuseNegativeData) {
    Prepare(CommandListBuilder().Add({250, 0, V + 5, 0, 0, 9}).Build());
    // The data number sits in a variable, so the pass cannot see that it is negative; the fast
    // form has to test it when it runs.
    Var(5) = -1;
    Run();
    EXPECT_NE(LastErrorText.find("DB操作：データ番号がマイナスです！ => データ -1"), std::string::npos);
    for (const auto& entry : VariableDatabase.types[0].entries) EXPECT_EQ(entry.numbers[0], 0);
}

TEST_F(FastForms, TypeNamesBecomeNumbers) {
    CommandListBuilder b;
    b.Add({250, 99, 1, 0, 0x10000 | 0x1200, V + 1}, {"", "Stats"});
    b.Add({250, 99, 1, 0, 0x10000 | 0x1200, V + 1}, {"", "Nope"});
    auto& list = Prepare(b.Build());
    // The name Stats replaces the 99 by type 0 and clears its flag, which then allows the fast
    // read. An unknown name leaves the command as it was, 99 included.
    EXPECT_EQ(list[0].args[1], 0);
    EXPECT_EQ(list[0].args[4] & 0x10000, 0);
    EXPECT_EQ(Code(list[0]), 250101);
    EXPECT_EQ(Code(list[1]), 250);
    EXPECT_EQ(list[1].args[1], 99);
}

TEST_F(FastForms, TwoRunsEqualOne) {
    // The list mixes comments, both fast and plain branches, loop jumps, a database read and a
    // division, so that a second pass meets the forms made by the first.
    CommandListBuilder b;
    b.Add({103}).Add({103}).Loop().Branch({111, 1, V + 1, 3, 1}).Case(1).Add({171}).EndBranch();
    b.Add({121, V + 1, 1, 0, Op(1, 0)}).Add({176}).EndLoop();
    b.Branch({111, 2, V + 1, 1, 0, V + 1, 2, 0}).Case(1).Case(2).Case(0, 420).EndBranch();
    b.Add({250, 0, 1, 0, 0x1000, V + 2}).Add({121, V + 3, 5, 0, Op(4, 0)});
    Prepare(b.Build());
    const std::vector<CommonEvent> once = CommonEventTable;
    GameVariables->PrepareCommonEventCache();
    // Fast codes must be recognised or left alone on the second pass; treating them as plain input
    // again would change the table.
    EXPECT_EQ(CommonEventTable, once);
}

TEST_F(FastForms, ADataNameBesideAnItemNameAtMinusThreeSettlesOnTheSecondPass) {
    // User database, read into variable 1: data "c" (2), item "mp" (1), the
    // item field holding -3 until its name is looked up.
    UserDatabase.types[0].entries[2].numbers[1] = 42;
    BuildDatabaseNameIndex();
    CommandListBuilder b;
    // Flag 0x20000 looks up the data name and 0x40000 the item name. An item field of -3 together
    // with a data name would be the query for the entry's number, which is why the order of the
    // two lookups matters.
    b.Add({250, 0, 99, -3, 0x20000 | 0x40000 | 0x1200, V + 1}, {"", "", "c", "mp"});
    auto& list = Prepare(b.Build());
    // The data flag stays: the item field read -3 when it was decided.
    EXPECT_EQ(Code(list[0]), 250);
    EXPECT_EQ(list[0].args[2], 2);
    EXPECT_EQ(list[0].args[3], 1);
    // Just the item flag is gone after the first pass. The command stays plain and looks up "c"
    // again when it runs, which gives the same entry 2.
    EXPECT_EQ(list[0].args[4], 0x20000 | 0x1200);
    Run();
    EXPECT_EQ(Var(1), 42);
    Var(1) = 0;
    GameVariables->PrepareCommonEventCache();
    // Now the item field holds 1, so the data name can be settled too and the fast read becomes
    // possible.
    EXPECT_EQ(Code(list[0]), 250101);
    EXPECT_EQ(list[0].args[4], 0x1200);
    Run();
    EXPECT_EQ(Var(1), 42);
    const std::vector<CommonEvent> twice = CommonEventTable;
    GameVariables->PrepareCommonEventCache();
    // A third pass finds nothing left to settle, so the result is stable from here on.
    EXPECT_EQ(CommonEventTable, twice);
}

TEST_F(FastForms, BrokenBlocksStayUnprepared) {
    // In turn: a loop end without a start followed by a loop without an end, a counted loop
    // without an end, and a case marker without a branch. Each list also has two neighbouring
    // comments that would otherwise be joined, so an equal list shows that the pass left it alone
    // altogether.
    const std::vector<std::vector<EventCommand>> lists = {
        CommandListBuilder().AddRaw({498}, 0).AddRaw({170}, 0).AddRaw({103}, 0).AddRaw({103}, 0).Build(),
        CommandListBuilder().AddRaw({179, 0}, 0).AddRaw({103}, 1).AddRaw({103}, 1).Build(),
        CommandListBuilder().AddRaw({103}, 0).AddRaw({103}, 0).AddRaw({401, 1}, 3).Build(),
    };
    for (const auto& plain : lists) {
        auto& list = Prepare(plain);
        EXPECT_EQ(list, plain);
        // The lists have no result to check, but the interpreter must come back from them.
        Run();
    }
}

TEST_F(FastForms, PreparedEventsSurviveInsertsLoadsAndCopies) {
    CommandListBuilder b;
    b.Add({250, 0, 4, 0, 0x1000, V + 1}).Add({121, V + 2, V + 1, 1, Op(0, 0)});
    Prepare(b.Build());
    VariableDatabase.types[0].entries[4].numbers[0] = 40;
    // Rows inserted before entry 4 move it; the command reads entry 4 as it is now.
    ASSERT_TRUE(VariableDatabase.InsertDatabaseData(0, 0, 3));
    VariableDatabase.types[0].entries[4].numbers[0] = 44;
    Run();
    // The prepared read finds its entry by number at run time: 44 + 1 = 45. A remembered cell
    // would have given 41.
    EXPECT_EQ(Var(2), 45);
    // Rows removed: a read of a missing entry takes the default.
    VariableDatabase.EnsureDatabaseType(0, 2);
    Run();
    // With two entries left, entry 4 is missing and its first item's default is used: 7 + 1 = 8.
    EXPECT_EQ(Var(2), 8);
    // A new store (a load) with fewer variables: the plain command runs.
    GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
    GameVariables->variableSets[0].assign(2, 0);
    // Variables 0 and 1 exist but the sum goes to variable 2, so the fast form may not write
    // without checking the size of the present store.
    Run();
    // A copied list keeps working after its table is read again.
    ResetStore();
    // Copied before the table is assigned again, since that destroys the list it comes from. The
    // copy's records must not depend on the old table.
    std::vector<EventCommand> copy = CommonEventTable[0].commands;
    CommonEventTable.assign(1, CommonEvent{});
    Game_Interpreter in;
    in.ownCommands = copy;
    in.StartOwnList(-1, 0);
    in.Update();
    EXPECT_EQ(Var(2), 8);
}

TEST_F(FastForms, BranchesOfUpToFourConditionsRunTheirRecord) {
    // v1 == 1; v1 >= v2; comparison 9 (never holds); v1 has bit 4.
    CommandListBuilder b;
    b.Branch({111, 4, V + 1, 1, 2 | 0x10, V + 1, V + 2, 1, V + 1, 0, 9 | 0x10, V + 1, 4, 6 | 0x10});
    for (int32_t k = 1; k <= 4; ++k) b.Case(k).Add({121, V + 5, k, 0, 0});
    b.Case(0, 420).Add({121, V + 5, 9, 0, 0}).EndBranch().Add({121, V + 6, 1, 0, 0});
    const std::vector<EventCommand> plain = b.Build();
    auto& list = Prepare(plain);
    CommonEventTable[1].commands = plain;
    EXPECT_EQ(Code(list[0]), 111);
    ASSERT_GE(list[0].precomputedInts.size(), 12u);
    // The record holds the number of conditions at index 1 and the comparisons from index 2, so
    // index 4 is the third condition's.
    EXPECT_EQ(list[0].precomputedInts[1], 4);
    EXPECT_EQ(list[0].precomputedInts[4], 9);
    struct Case {
        int32_t v1, v2, taken;
    };
    // The first condition that holds is taken. 3 >= 2 picks case 2; 4 and 12 both contain bit 4
    // and pick case 4; 2 equals neither 1 nor reaches 3 and lacks the bit, so the else part stores
    // 9.
    const Case cases[] = {{1, 5, 1}, {3, 2, 2}, {4, 9, 4}, {12, 20, 4}, {2, 3, 9}};
    for (const Case& k : cases) {
        // Both forms must take the same case, and variable 6 shows that both go on after the
        // branch.
        for (size_t c : {0u, 1u}) {
            Var(1) = k.v1;
            Var(2) = k.v2;
            Var(5) = Var(6) = 0;
            Run(c);
            EXPECT_EQ(Var(5), k.taken) << k.v1 << " " << k.v2 << (c == 0 ? " prepared" : " plain");
            EXPECT_EQ(Var(6), 1);
        }
    }
    // A single condition of comparison 9 keeps code 111 and its record.
    auto& single = Prepare(CommandListBuilder()
                               .Branch({111, 1, V + 1, 0, 9 | 0x10})
                               .Case(1)
                               .Add({121, V + 5, 1, 0, 0})
                               .Case(0, 420)
                               .Add({121, V + 5, 2, 0, 0})
                               .EndBranch()
                               .Build());
    EXPECT_EQ(Code(single[0]), 111);
    // Index 2 is again the first comparison, kept even though 9 does not hold, so the else part
    // runs.
    EXPECT_EQ(single[0].precomputedInts[2], 9);
    Run();
    EXPECT_EQ(Var(5), 2);
}

TEST_F(FastForms, ABranchLackingACaseMarkerStaysPlain) {
    // The second condition has no case of its own: a record would send it
    // to line 0.
    CommandListBuilder b;
    b.Add({121, V + 7, 1, 0, Op(1, 0)});
    b.Branch({111, 2, V + 1, 1, 2 | 0x10, V + 1, 2, 2 | 0x10}).Case(1).Add({121, V + 5, 1, 0, 0});
    b.Case(0, 420).Add({121, V + 5, 9, 0, 0}).EndBranch();
    auto& list = Prepare(b.Build());
    EXPECT_EQ(Code(list[1]), 111);
    EXPECT_TRUE(list[1].precomputedInts.empty());
    Var(1) = 2;
    Run();
    EXPECT_EQ(Var(7), 1);
    // The second condition holds but has no marker, so neither the first case nor the else part
    // runs.
    EXPECT_EQ(Var(5), 0);
}

TEST_F(FastForms, CachedVariableOperationWraps) {
    // A literal 0 as the right operand, which the pass records as kind 2 rather than kind 1.
    constexpr int32_t kLiteralZero = 0;
    struct Case {
        int32_t assign, calc, right, t, a, b, kind, cached, general;
    };
    // t is the target's start value, a and b are variables 1 and 2, and the last two columns are
    // the prepared and plain results. 100000 * 100000 wraps to 1410065408, and 2000000000 +
    // 1000000000 / 2 to -1794967296, where the plain command stops at 2000000000. Angles are in
    // tenths of a degree: a = 10, b = -1 is about 354.29 degrees, so 3542 truncated and 3543
    // rounded.
    const Case cases[] = {
        {6, 2, V + 2, 0, 100000, 100000, 1, 1410065408, 2000000000},  // lower bound of a product
        {9, 0, V + 2, 0, 0, -10, 1, 2699, 2700},                       // angle truncated after the turn
        {9, 0, V + 2, 0, 10, -1, 1, 3542, 3543},
        {9, 0, kLiteralZero, 0, -5, 0, 2, 1800, 1800},                  // kind 2: atan2(0, A)
        {4, 2, V + 2, 100, 0, 5, 1, 100, 100},                          // divide by 0 leaves the target
        {5, 2, V + 2, 100, 0, 7, 1, 0, 0},                              // remainder by 0 stores 0
        {0, 3, V + 2, 0, INT_MIN, -1, 1, INT_MIN, 2000000000},          // quotient out of 32 bits
        {0, 3, V + 2, 0, 7, 0, 1, 7, 7},
        {0, 4, V + 2, 5, 7, 0, 1, 0, 0},
        {0, 4, V + 2, 5, INT_MIN, -1, 1, 0, 0},
        {8, 0, V + 2, 0, INT_MIN, 0, 1, INT_MIN, 2000000000},           // abs wraps
        {1, 3, V + 2, 2000000000, 1000000000, 2, 1, -1794967296, 2000000000},
        {0, 5, V + 2, 0, 6, 3, 1, 2, 2},
        {0, 7, V + 2, 9, 6, 3, 1, 0, 0},
        {12, 0, V + 2, 9, 6, 3, 1, 9, 9},
    };
    for (const Case& k : cases) {
        const std::vector<EventCommand> plain =
            CommandListBuilder().Add({121, V + 3, V + 1, k.right, Op(k.assign, k.calc)}).Build();
        auto& list = Prepare(plain);
        CommonEventTable[1].commands = plain;
        // The code stays 121; the record alone tells that the cached way is open, with its kind at
        // index 0.
        EXPECT_EQ(Code(list[0]), 121);
        ASSERT_FALSE(list[0].precomputedInts.empty());
        EXPECT_EQ(list[0].precomputedInts[0], k.kind);
        for (size_t c : {0u, 1u}) {
            Var(1) = k.a;
            Var(2) = k.b;
            Var(3) = k.t;
            Run(c);
            EXPECT_EQ(Var(3), c == 0 ? k.cached : k.general)
                << k.assign << "/" << k.calc << " " << k.a << " " << k.b << (c == 0 ? " cached" : " plain");
        }
    }
    // Options keep the general path.
    auto& option = Prepare(CommandListBuilder().Add({121, V + 3, V + 1, V + 2, Op(6, 2) | 0x1}).Build());
    EXPECT_TRUE(option[0].precomputedInts.empty());
    // A target that no longer exists runs the plain command, which reports it.
    Prepare(CommandListBuilder().Add({121, V + 20, V + 1, V + 2, Op(6, 2)}).Build());
    // The variable exists in the 30 that the pass sees and is gone from the 10 at run time, so the
    // record is out of date when the command runs.
    GameVariables->variableSets[0].assign(10, 0);
    LastErrorText.clear();
    Run();
    EXPECT_FALSE(LastErrorText.empty());
}

TEST_F(FastForms, LabelJumpsCarryTheirScan) {
    CommandListBuilder b;
    b.Add({212}, {"top"});                                  // 0
    b.Add({121, V + 1, 1, 0, Op(1, 0)});                    // 1
    b.Loop();                                               // 2
    b.Branch({111, 1, V + 1, 3, 1 | 0x10}).Case(1).Add({213}, {"out"}).EndBranch();  // 3-6
    b.Add({213}, {"top"});                                  // 7: back out of the loop
    b.EndLoop();                                            // 8
    b.Add({212}, {"out"});                                  // 9
    b.Add({213}, {"in"});                                   // 10: into a counted loop
    b.CountedLoop(2);                                       // 11
    b.Add({212}, {"in"});                                   // 12
    b.Add({121, V + 2, 1, 0, Op(1, 0)});                    // 13
    b.EndLoop();                                            // 14
    b.Add({213}, {"\\s[0]"});                               // 15
    const std::vector<EventCommand> plain = b.Build();
    auto& list = Prepare(plain);
    CommonEventTable[1].commands = plain;
    ASSERT_EQ(Code(list[7]), 213);
    // The second number is the label's line: 0 for "top", 9 for "out" and 12 for "in". Jumps back,
    // forward out of a loop and into a loop are all covered.
    EXPECT_EQ(list[7].precomputedInts, (std::vector<int32_t>{1, 0, 1, -1, -1}));
    EXPECT_EQ(list[5].precomputedInts, (std::vector<int32_t>{1, 9, 1, -1, -1}));
    EXPECT_EQ(list[10].precomputedInts, (std::vector<int32_t>{1, 12, 1, 0, 0}));
    // A label name that holds a marker is not fixed text, so its line cannot be recorded
    // beforehand.
    EXPECT_TRUE(list[15].precomputedInts.empty());
    for (size_t c : {0u, 1u}) {
        Var(1) = Var(2) = 0;
        Game_Interpreter in;
        in.ownCommands = CommonEventTable[c].commands;
        in.StartOwnList(-1, static_cast<int32_t>(c));
        EventStepCounter = 0;
        in.Update();
        // Each jump to "top" adds 1, and at 3 the branch leaves for "out".
        EXPECT_EQ(Var(1), 3);
        EXPECT_EQ(Var(2), 1);
        // Leaving the loops by a jump must also drop their entries, or these stacks would grow
        // with each jump to "top".
        EXPECT_TRUE(in.loopIndents.empty());
        EXPECT_TRUE(in.loopCounters.empty());
    }
}

// Seeded lists of loops with break and continue, branches of 1-5
// conditions, labels and arithmetic run 100 frames with the pass on and
// off: every variable agrees. Values stay small, so wrap and clamp agree.
std::vector<EventCommand> RandomList(std::mt19937& random) {
    // The raw numbers of mt19937 are fixed by the standard, unlike the library's distributions, so
    // a seed gives the same draws everywhere.
    auto pick = [&](int n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
    // Random targets are variables 1 to 8. Variables 9 to 12 hold pass counters and loop counts,
    // and keeping them out of reach is what makes the loops end.
    auto var = [&] { return V + 1 + pick(8); };
    // Either a literal from -3 to 3 or one of the eight variables.
    auto operand = [&] { return pick(2) ? pick(7) - 3 : var(); };
    CommandListBuilder b;
    b.Add({121, V + 11, 2, 0, 0});
    // Adds one to four commands and calls itself for the bodies of loops and branches. It is a
    // std::function because a plain lambda could not name itself.
    std::function<void(int)> block = [&](int depth) {
        int count = 1 + pick(4);
        for (int i = 0; i < count; ++i) {
            // From depth 3 on just arithmetic is drawn, which ends the recursion.
            switch (depth < 3 ? pick(7) : pick(2)) {
            case 0:
            case 1: {
                // Sums of a variable and literals only: values stay far from
                // the 32-bit edge.
                int32_t assign = pick(3), calc = pick(2);
                // A variable operand is allowed with plain assignment alone. Adding a variable to
                // a target in a loop could double it on every pass and soon reach the edge where
                // the two forms differ.
                b.Add({121, var(), assign == 0 ? operand() : pick(7) - 3, pick(7) - 3, Op(assign, calc)});
                break;
            }
            case 2: {
                // One to five conditions, so that some branches are past the four that the pass
                // can record.
                int32_t n = 1 + pick(5);
                std::vector<int32_t> args{111, n};
                for (int k = 0; k < n; ++k) {
                    args.push_back(var());
                    args.push_back(pick(5));
                    args.push_back(pick(7) | 0x10);
                }
                b.Branch(args);
                // Every condition gets its marker, though some bodies stay empty; a branch that
                // lacks a marker has a test of its own.
                for (int k = 1; k <= n; ++k) {
                    b.Case(k);
                    if (pick(2)) block(depth + 1);
                }
                if (pick(2)) {
                    b.Case(0, 420);
                    block(depth + 1);
                }
                b.EndBranch();
                break;
            }
            case 3:
                // Counts held in variables are tested with a stored 0 above; here the
                // counts stay small so that no frame meets the step limit.
                b.CountedLoop(pick(2) ? pick(3) : V + 11 + pick(2));
                // Variable 9 counts the passes of all counted loops, so a pass too many or too few
                // shows in the final comparison.
                b.Add({121, V + 9, 1, 0, Op(1, 0)});
                if (pick(2)) b.Branch({111, 1, var(), pick(4), 2 | 0x10}).Case(1).Add({pick(2) ? 171 : 176}).EndBranch();
                block(depth + 1);
                b.EndLoop();
                break;
            case 4:
                // An endless loop left by a counter.
                b.Add({121, V + 10, 0, 0, 0});
                // The counter goes up before the tests that leave or restart the loop, so a
                // restart cannot skip it. Nested loops share variable 10; an inner one leaves it
                // at 3 or more, and the outer one then ends on its next pass.
                b.Loop().Add({121, V + 10, 1, 0, Op(1, 0)});
                b.Branch({111, 1, V + 10, 3, 1 | 0x10}).Case(1).Add({171}).EndBranch();
                if (pick(2)) b.Branch({111, 1, V + 10, 2, 2 | 0x10}).Case(1).Add({176}).EndBranch();
                block(depth + 1);
                b.EndLoop();
                break;
            case 5:
                b.Add({103}, {"c"}).Add({103}, {"d"});
                // Sometimes jumps from any depth to the label at the end of the list, past all
                // loops that are still open.
                if (pick(3) == 0) b.Branch({111, 1, var(), 2, 0 | 0x10}).Case(1).Add({213}, {"end"}).EndBranch();
                break;
            default:
                // Database commands use the five existing entries and both items: a read into a
                // variable, a write from one, or a write of a small literal with assign, add or
                // subtract.
                if (pick(2))
                    b.Add({250, 0, pick(5), pick(2), 1 << 12, var()});
                else if (pick(2))
                    b.Add({250, 0, pick(5), pick(2), 0, var()});
                else
                    b.Add({250, 0, pick(5), pick(2), pick(3) << 4, pick(7) - 3});
                break;
            }
        }
    };
    block(0);
    b.Add({212}, {"end"});
    return b.Build();
}

TEST_F(FastForms, SeededEventsAgreeWithThePassOnAndOff) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        // The list is made once per seed and used by both passes, so a difference can come from
        // the preparation alone.
        std::mt19937 random(seed);
        std::vector<EventCommand> plain = RandomList(random);
        std::vector<int32_t> results[2];
        std::vector<std::vector<int32_t>> cells[2];
        for (int pass = 0; pass < 2; ++pass) {
            // Called by hand because the framework does it once per test, while here each pass
            // needs fresh variables, databases and table.
            SetUp();
            CommonEventTable[0].commands = plain;
            if (pass == 1) GameVariables->PrepareCommonEventCache();
            Game_Interpreter in;
            for (int frame = 0; frame < 100; ++frame) {
                // A list that has ended is started again on the same variables, so later frames
                // begin with values left by earlier ones and reach more branches.
                if (in.commands == nullptr || in.currentLine < 0) {
                    in.ownCommands = CommonEventTable[0].commands;
                    in.StartOwnList(-1, 0);
                }
                // Without the reset the steps would add up over the frames and meet the
                // interpreter's step limit.
                EventStepCounter = 0;
                in.Update();
            }
            results[pass] = GameVariables->variableSets[0];
            // The cells are kept as well, since a wrong database write might not reach a variable
            // within the 100 frames.
            for (const auto& entry : VariableDatabase.types[0].entries) cells[pass].push_back(entry.numbers);
        }
        EXPECT_EQ(results[0], results[1]) << "seed " << seed;
        EXPECT_EQ(cells[0], cells[1]) << "seed " << seed;
    }
}

}  // namespace
