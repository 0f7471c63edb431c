/*
 * Checks how the interpreter's two branch commands, 111 for numbers and 112 for texts, choose a
 * case. A condition list is tried in order, and the 1-based position of the first one that holds
 * is stored as the branch state of the command's indent, or 0 if none holds. Most tests call the
 * command directly through Run and read that state back. The last one runs a whole command list
 * instead and looks at which case body stored its number.
 */
#include <gtest/gtest.h>

#include "VariablesFixture.h"

namespace {

class BranchTest : public VariablesFixture {
protected:
    // Runs the branch command and returns the branch state at its indent.
    int32_t Run(std::vector<int32_t> args, std::vector<std::string> strings = {}, int8_t indent = 2) {
        // The first argument picks the method called below, 111 for the variable branch and
        // another number for the string branch, so args must not be empty.
        EventCommand c;
        c.args = std::move(args);
        c.strings = std::move(strings);
        c.indent = indent;
        Game_Interpreter in;
        Prepare(in, c);
        // No case expects -100, so a command that leaves the state unwritten fails instead of
        // matching an old value. The index is cast to unsigned because an indent of -1 means slot
        // 255.
        in.branchState[static_cast<uint8_t>(indent)] = -100;
        EXPECT_TRUE(c.args[0] == 111 ? in.CommandBranchVariable() : in.CommandBranchString());
        return in.branchState[static_cast<uint8_t>(indent)];
    }
};

// Added to a comparison code, this bit makes the right side a plain number. Without it the right
// side 2000002 is read as that variable, which holds 5 in the table below.
constexpr int32_t kConst = 0x10;

// After the command number and the count come three numbers per condition: left, right, code. In
// the first case both 7 > 5 and 7 == 7 hold, and the earlier one gives 1. A count of 0x31 keeps
// its low four bits, which is 1.
TEST_F(BranchTest, VariableConditionsTable) {
    store().SetVariable(2000001, 7);
    store().SetVariable(2000002, 5);
    struct Case {
        const char* what;
        std::vector<int32_t> args;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"two holding conditions: the first wins", {111, 2, 2000001, 5, 0 | kConst, 2000001, 7, 2 | kConst}, 1},
        {"none holds", {111, 2, 2000001, 9, 0 | kConst, 2000001, 8, 2 | kConst}, 0},
        {"second holds", {111, 2, 2000001, 9, 0 | kConst, 2000001, 7, 2 | kConst}, 2},
        {"every bit of 5 in 7", {111, 1, 2000001, 5, 6 | kConst}, 1},
        {"not every bit of 5 in 4", {111, 1, 4, 5, 6 | kConst}, 0},
        {"R = 0 always holds for code 6", {111, 1, 4, 0, 6 | kConst}, 1},
        {"right side read as a variable", {111, 1, 2000001, 2000002, 0}, 1},
        {"codes 7-15 never hold, the next is tried", {111, 2, 1, 1, 7 | kConst, 1, 1, 2 | kConst}, 2},
        {"count 0 stores 0", {111, 0, 1, 1, 2 | kConst}, 0},
        {"only bits 0-3 count", {111, 0x31, 1, 1, 2 | kConst}, 1},
        // A count of 15 with arguments for 2: the rest read as 0 (0 > 0 fails).
        {"missing arguments read as 0", {111, 15, 1, 2, 0 | kConst, 3, 4, 0 | kConst}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.args), c.expected) << c.what;
}

TEST_F(BranchTest, ComparisonCodes) {
    struct Case {
        int32_t code, left, right;
        bool holds;
    };
    // Equal values tell neighbouring codes apart: they hold for 1 and 3 but fail for 0 and 4. Code
    // 6 asks for every bit of the right side in the left: 7 & 5 is 5 and holds, 4 & 5 is 4 and
    // fails.
    const Case cases[] = {
        {0, 2, 1, true},  {0, 1, 1, false}, {1, 1, 1, true},  {1, 0, 1, false}, {2, 3, 3, true},
        {2, 3, 4, false}, {3, 3, 3, true},  {3, 4, 3, false}, {4, 2, 3, true},  {4, 3, 3, false},
        {5, 1, 2, true},  {5, 2, 2, false}, {6, 7, 5, true},  {6, 4, 5, false}, {6, 4, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run({111, 1, c.left, c.right, c.code | kConst}), c.holds ? 1 : 0)
            << c.code << " " << c.left << " " << c.right;
}

TEST_F(BranchTest, TextConditions) {
    store().SetStringVariable(3000001, "hello world");
    store().SetStringVariable(3000002, "world");
    store().SetVariable(2000001, 42);
    store().SetStringVariable(3000003, "42");
    // Packs a text condition into one number: the string variable in the low bits, bit 24 for a
    // right side taken from a variable, and the code from bit 28 up. The work is done unsigned so
    // that a high code does not shift into the sign bit of a signed number.
    auto word = [](int32_t left, int32_t code, bool variableRight) {
        return static_cast<int32_t>(static_cast<uint32_t>(left) | (variableRight ? 1u << 24 : 0u) |
                                    (static_cast<uint32_t>(code) << 28));
    };
    struct Case {
        const char* what;
        std::vector<int32_t> args;
        std::vector<std::string> strings;
        int32_t expected;
    };
    // Variable 3000009 is not set here and reads as empty. In the last case "" == "a" fails, "" !=
    // "" fails with its string missing, and "" == "" holds, which gives 3. "\\v[1]" expands to 42,
    // the value of variable 2000001.
    const std::vector<Case> cases = {
        {"two empty texts are equal", {112, 1, word(3000009, 0, false)}, {""}, 1},
        {"an empty pattern never occurs", {112, 1, word(3000001, 2, false)}, {""}, 0},
        {"equal", {112, 1, word(3000002, 0, false)}, {"world"}, 1},
        {"differs", {112, 1, word(3000002, 1, false)}, {"worl"}, 1},
        {"contains, right side from a variable", {112, 1, word(3000001, 2, true), 3000002}, {}, 1},
        {"starts with: found later is not at 0", {112, 1, word(3000001, 3, false)}, {"world"}, 0},
        {"starts with", {112, 1, word(3000001, 3, false)}, {"hello"}, 1},
        {"right text expanded", {112, 1, word(3000003, 0, false)}, {"\\v[1]"}, 1},
        {"codes 4-15 never hold", {112, 2, word(3000002, 4, false), word(3000002, 0, false)}, {"world", "world"}, 2},
        {"missing strings read empty", {112, 3, word(3000009, 0, false), word(3000009, 1, false), word(3000009, 0, false)},
         {"a"}, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.args, c.strings), c.expected) << c.what;
}

TEST_F(BranchTest, IndentIsReadUnsigned) {
    EXPECT_EQ(Run({111, 1, 1, 1, 2 | kConst}, {}, -1), 1);  // branch state 255
}

TEST_F(BranchTest, DispatchedBranchRunsTheChosenCase) {
    for (int32_t value : {5, 6, 9}) {
        Game_Interpreter in;
        // Value 6 fails the test against 5 and meets the one against 6, so the state is 2 and the
        // body under 401 with 2 stores 20. Value 9 meets neither, and the body under 420 stores
        // 30.
        in.ownCommands = {
            Command({121, 2000001, value, 0, 0x8 | 0x4}),
            Command({111, 2, 2000001, 5, 2 | kConst, 2000001, 6, 2 | kConst}),
            Command({401, 1}),
            Command({121, 2000002, 10, 0, 0xC}, {}, 1),
            Command({401, 2}),
            Command({121, 2000002, 20, 0, 0xC}, {}, 1),
            Command({420, 0}),
            Command({121, 2000002, 30, 0, 0xC}, {}, 1),
            Command({499}),
            Command({-1}),
        };
        in.StartOwnList(-1, 2);
        // Cleared on each pass, so that a run in which no body is executed shows 0 and not the
        // number of the pass before.
        store().SetVariable(2000002, 0);
        in.Update();
        // A null command pointer after a single Update shows that the list ran to its end.
        EXPECT_EQ(in.commands, nullptr);
        EXPECT_EQ(store().GetVariable(2000002), value == 5 ? 10 : value == 6 ? 20 : 30) << value;
    }
}

}  // namespace
