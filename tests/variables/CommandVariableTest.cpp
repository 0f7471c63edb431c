/*
 * Runs the interpreter's variable operation, command 121, and checks the variable store and
 * LastErrorText afterwards. A command names a target, two operands and an options word: a
 * calculation joins the operands, then an assignment applies the result to the target's former
 * value. Tests fill the store, run the command on a fresh interpreter and read the store back.
 * Rows of a table share one store, so they must reset what they depend on.
 */
#include <gtest/gtest.h>

#include <climits>

#include "VariablesFixture.h"
#include "game/interpreter/CommandVariable.h"
#include "game/base/Random.h"

namespace {

// Without its bit an operand is read through its ID; with it the argument itself is the value.
// Other bits below: 0x1 display limit, 0x2 real arithmetic, 0x10, 0x20 and 0x40 indirect target,
// left and right, 0x10000 range.
constexpr int32_t kLeftConst = 0x4, kRightConst = 0x8, kBothConst = 0x4 | 0x8;

// Assignment codes fill bits 8-11 and calculation codes bits 12-15, so both must stay within 0-15;
// a calculation code of 16 would set 0x10000, the range flag.
int32_t Options(int32_t assign, int32_t calc, int32_t flags) { return flags | (assign << 8) | (calc << 12); }

class VariableOperationTest : public VariablesFixture {
protected:
    // Runs code 121 with the arguments after the code.
    void Run(std::initializer_list<int32_t> args, int32_t eventId = -1, int32_t commonId = -1) {
        std::vector<int32_t> all{121};
        all.insert(all.end(), args.begin(), args.end());
        EventCommand c;
        c.args = all;
        Game_Interpreter in;
        Prepare(in, c, eventId, commonId);
        // True is expected even for refused operations, so a refusal shows in LastErrorText or in
        // an unchanged target.
        EXPECT_TRUE(in.CommandVariableOperation());
    }
    int32_t Normal(int32_t i) { return store().GetVariable(2000000 + i); }
};

TEST_F(VariableOperationTest, IntegerArithmeticTable) {
    struct Case {
        const char* what;
        int32_t start;  // target's value before
        int32_t left, right, options;
        int32_t expected;
    };
    // Results are held to 2000000000 either way, not to the int32 range. For angles the operands
    // are x and y with positive y up, and the result is in tenths of a degree: (10, -1) lies at
    // about 354.29 degrees, hence 3543. Sine and cosine take tenths of a degree and give
    // thousandths. Real mode keeps the fraction, so 10 x 1.5 is 15 where integers give 10 x 1.
    const Case cases[] = {
        {"5 / 0 assigns 5", 9, 5, 0, Options(AssignSet, CalcDivide, kBothConst), 5},
        {"5 % 0 assigns 0", 9, 5, 0, Options(AssignSet, CalcRemainder, kBothConst), 0},
        {"target %= 0 stores 0", 7, 0, 0, Options(AssignRemainder, CalcAdd, kBothConst), 0},
        {"target /= 0 keeps it", 7, 0, 0, Options(AssignDivide, CalcAdd, kBothConst), 7},
        {"sum clamped", 0, 1500000000, 1500000000, Options(AssignSet, CalcAdd, kBothConst), 2000000000},
        {"difference clamped", 0, -1500000000, 1500000000, Options(AssignSet, CalcSubtract, kBothConst),
         -2000000000},
        {"lower bound of a clamped product", 0, 100000, 100000, Options(AssignLowerBound, CalcMultiply, kBothConst),
         2000000000},
        {"upper bound", 50, 20, 0, Options(AssignUpperBound, CalcAdd, kBothConst), 20},
        {"add clamped", 1999999999, 5, 0, Options(AssignAdd, CalcAdd, kBothConst), 2000000000},
        {"multiply clamped", -3, 1000000000, 0, Options(AssignMultiply, CalcAdd, kBothConst), -2000000000},
        {"and", 0, 0x3C, 0x0F, Options(AssignSet, CalcAnd, kBothConst), 0x0C},
        {"remainder takes the dividend's sign", 0, -7, 3, Options(AssignSet, CalcRemainder, kBothConst), -1},
        {"absolute value", 0, -12, 0, Options(AssignAbsolute, CalcAdd, kBothConst), 12},
        {"angle up", 0, 0, 10, Options(AssignAngle, CalcAdd, kBothConst), 900},
        {"angle left", 0, -10, 0, Options(AssignAngle, CalcAdd, kBothConst), 1800},
        {"angle down", 0, 0, -10, Options(AssignAngle, CalcAdd, kBothConst), 2700},
        {"angle just below right", 0, 10, -1, Options(AssignAngle, CalcAdd, kBothConst), 3543},
        {"sine of 900", 0, 900, 0, Options(AssignSine, CalcAdd, kBothConst), 1000},
        {"cosine of 900", 5, 900, 0, Options(AssignCosine, CalcAdd, kBothConst), 0},
        {"cosine of 0", 0, 0, 0, Options(AssignCosine, CalcAdd, kBothConst), 1000},
        {"display limit", 0, 1500000, 0, Options(AssignSet, CalcAdd, kBothConst | 0x1), 999999},
        {"display limit below", 0, -1500000, 0, Options(AssignSet, CalcAdd, kBothConst | 0x1), -999999},
        {"calculation codes 7-15 give 0", 4, 8, 9, Options(AssignSet, 9, kBothConst), 0},
        {"assignment codes 12-15 store nothing", 4, 8, 9, Options(13, CalcAdd, kBothConst), 4},
        {"real side: 10 x (3 / 2)", 10, 3, 2, Options(AssignMultiply, CalcDivide, kBothConst | 0x2), 15},
        {"integer side: 10 x (3 / 2)", 10, 3, 2, Options(AssignMultiply, CalcDivide, kBothConst), 10},
        {"real sum clamped before conversion", 0, 2000000000, 2000000000, Options(AssignSet, CalcAdd, kBothConst | 0x2),
         2000000000},
        {"real product on the bound", 2, 1000000000, 1, Options(AssignMultiply, CalcMultiply, kBothConst | 0x2),
         2000000000},
        {"real remainder by a fraction", 7, 1, 2, Options(AssignRemainder, CalcDivide, kBothConst | 0x2), 0},
        {"real random gives 0", 3, 5, 9, Options(AssignAdd, CalcRandomRange, kBothConst | 0x2), 3},
        {"real sine", 0, 900, 0, Options(AssignSine, CalcAdd, kBothConst | 0x2), 1000},
        // 64-bit extremes: in 32 bits these trap or are undefined.
        {"INT_MIN / -1", 0, INT_MIN, -1, Options(AssignSet, CalcDivide, kBothConst), 2000000000},
        {"INT_MIN % -1", 5, INT_MIN, -1, Options(AssignSet, CalcRemainder, kBothConst), 0},
        {"abs(INT_MIN)", 0, INT_MIN, -1, Options(AssignAbsolute, CalcAnd, kBothConst), 2000000000},
        {"target INT_MIN /= -1", INT_MIN, -1, 0, Options(AssignDivide, CalcAdd, kBothConst), 2000000000},
        {"target INT_MIN %= -1", INT_MIN, -1, 0, Options(AssignRemainder, CalcAdd, kBothConst), 0},
    };
    // Rewriting the start value keeps the rows independent, and a nonzero start proves that a 0
    // was really stored: 5 % 0 turns 9 into 0.
    for (const Case& c : cases) {
        store().SetVariable(2000001, c.start);
        Run({2000001, c.left, c.right, c.options});
        EXPECT_EQ(Normal(1), c.expected) << c.what;
    }
    // Division by zero, clamping and the unused codes must stay silent.
    EXPECT_EQ(LastErrorText, "");
}

TEST_F(VariableOperationTest, RandomRangeStaysInsideItsBounds) {
    Random(2, 12345);
    for (int i = 0; i < 200; ++i) {
        // High bound first: 5 and 1 still mean 1 to 5 inclusive.
        Run({2000001, 5, 1, Options(AssignSet, CalcRandomRange, kBothConst)});
        EXPECT_GE(Normal(1), 1);
        EXPECT_LE(Normal(1), 5);
        // The widest range spans 2^32 values: no division by zero, still in range.
        Run({2000002, INT_MIN, INT_MAX, Options(AssignSet, CalcRandomRange, kBothConst)});
        Run({2000003, 7, 7, Options(AssignSet, CalcRandomRange, kBothConst)});
        EXPECT_EQ(Normal(3), 7);
    }
}

TEST_F(VariableOperationTest, OperandsReadThroughTheirIds) {
    store().SetVariable(2000010, 30);
    store().SetVariable(2000011, 2000012);  // holds an ID
    store().SetVariable(2000012, 4);
    store().SetStringVariable(3000001, "12abc");
    // Variable operands, and a text operand read as its leading integer.
    Run({2000001, 2000010, 3000001, Options(AssignSet, CalcAdd, 0)});
    EXPECT_EQ(Normal(1), 42);
    // Indirect right operand: 2000011 holds 2000012, which holds 4.
    Run({2000001, 2000010, 2000011, Options(AssignSet, CalcMultiply, 0x40)});
    // 30 x 4. Without 0x40 the factor would be the ID 2000012 itself, giving 60000360.
    EXPECT_EQ(Normal(1), 120);
    // Indirect target: 2000011 names 2000012.
    Run({2000011, 5, 0, Options(AssignAdd, CalcAdd, kBothConst | 0x10)});
    // 4 + 5 = 9 lands in the named place, while the place holding the ID keeps it.
    EXPECT_EQ(Normal(12), 9);
    EXPECT_EQ(Normal(11), 2000012);
}

TEST_F(VariableOperationTest, IndirectPlacesBelowAMillionAreRefused) {
    struct Case {
        const char* what;
        int32_t target, left, right, options;
        const char* message;
    };
    // 999999 is the largest ID refused, so the rows sit on the limit. The target row fetches it
    // from 2000020; the operand rows pass it as a constant.
    const Case cases[] = {
        {"target", 2000020, 1, 0, Options(AssignSet, CalcAdd, kBothConst | 0x10),
         "変数操作エラーD：999999以下の場所に格納しようとしました > 999999"},
        {"left", 2000021, 999999, 0, Options(AssignSet, CalcAdd, kBothConst | 0x20),
         "右辺１に999999以下の場所を読み込もうとしました > 999999"},
        {"right", 2000021, 0, 999999, Options(AssignSet, CalcAdd, kBothConst | 0x40),
         "右辺２に999999以下の場所を読み込もうとしました > 999999"},
    };
    store().SetVariable(2000020, 999999);
    store().SetVariable(2000021, 8);
    for (const Case& c : cases) {
        LastErrorText.clear();
        Run({c.target, c.left, c.right, c.options});
        EXPECT_NE(LastErrorText.find(c.message), std::string::npos) << c.what << ": " << LastErrorText;
    }
    EXPECT_EQ(Normal(20), 999999);
    EXPECT_EQ(Normal(21), 8);
}

TEST_F(VariableOperationTest, RangeWritesEachTargetAndReadsOperandsAgain) {
    // The fixture gives set 0 100 entries and writes beyond a set are refused, so 2000100 upwards
    // needs the larger size.
    store().variableSets[0].resize(110);
    // The argument after the options counts further targets: 3 covers four places, 2000100 to
    // 2000103.
    Run({2000100, 2000100, 1, Options(AssignSet, CalcAdd, kRightConst | 0x10000), 3});
    // Each pass reads the operand again: 2000100 becomes 1, then the others 1 + 1.
    EXPECT_EQ(Normal(100), 1);
    for (int32_t i = 101; i <= 103; ++i) EXPECT_EQ(Normal(i), 2) << i;
    EXPECT_EQ(Normal(104), 0);
    // A range passes over text places silently.
    store().SetStringVariable(3000000, "keep");
    LastErrorText.clear();
    // The two targets straddle number and text places. 2999999 belongs to a set without entries
    // and can leave its own message, so the check looks just for the wording about texts.
    Run({2999999, 5, 0, Options(AssignSet, CalcAdd, kBothConst | 0x10000), 1});
    EXPECT_EQ(store().GetStringVariable(3000000), "keep");
    EXPECT_EQ(LastErrorText.find("文字列"), std::string::npos) << LastErrorText;
    // A range reaching past the largest ID ends there.
    Run({INT_MAX - 1, 5, 0, Options(AssignSet, CalcAdd, kBothConst | 0x10000), 10});
}

TEST_F(VariableOperationTest, VariableDatabaseTargetFromThreeIds) {
    store().SetVariable(2000005, 30);  // data number read through an ID
    // Type, data and item follow the options and are read as IDs: 2 and 0 stand for themselves,
    // 2000005 yields 30. The cell is 1100000000 + 2000000 + 3000, and the write lengthens the type
    // to rows 0 to 30.
    Run({1100000000, 7, 0, Options(AssignSet, CalcAdd, kBothConst), 2, 2000005, 0});
    EXPECT_EQ(VariableDatabase.GetDataCount(2), 31);
    EXPECT_EQ(store().GetVariable(1100000000 + 2 * 1000000 + 30 * 100), 7);
}

TEST_F(VariableOperationTest, TextTargetsCopyAndAppendExpandedText) {
    store().SetVariable(2000001, 77);
    store().SetStringVariable(3000001, "v=\\v[1]");
    // The right operand supplies the text, and its escapes are expanded before storing: \v[1]
    // reads 2000001, so 77.
    Run({3000000, 0, 3000001, Options(AssignSet, CalcAdd, 0)});
    EXPECT_EQ(store().GetStringVariable(3000000), "v=77");
    Run({3000000, 0, 3000001, Options(AssignAdd, CalcAdd, 0)});
    EXPECT_EQ(store().GetStringVariable(3000000), "v=77v=77");
    // A right side that reads "<<ERROR>>" or a calculation other than add copies nothing.
    Run({3000000, 0, 2000001, Options(AssignSet, CalcAdd, 0)});
    EXPECT_EQ(store().GetStringVariable(3000000), "");
    store().SetStringVariable(3000000, "x");
    Run({3000000, 0, 3000001, Options(AssignSet, CalcSubtract, 0)});
    EXPECT_EQ(store().GetStringVariable(3000000), "");
    // A number for a text place is refused.
    store().SetStringVariable(3000000, "kept");
    // Either a nonzero left operand or the left constant flag makes the value a number; the passes
    // try one each, 5 without the flag and 0 with it.
    for (int32_t options : {Options(AssignSet, CalcAdd, 0), Options(AssignSet, CalcAdd, kLeftConst)}) {
        LastErrorText.clear();
        Run({3000000, options & kLeftConst ? 0 : 5, 3000001, options});
        EXPECT_NE(LastErrorText.find("格納先の内容が文字列なのに数値を格納しようとしました"), std::string::npos);
        EXPECT_NE(LastErrorText.find("処理地点"), std::string::npos);
    }
    EXPECT_EQ(store().GetStringVariable(3000000), "kept");
    // A text self variable of this common event.
    Run({1600006, 0, 3000001, Options(AssignSet, CalcAdd, 0)}, -1, 4);
    EXPECT_EQ(store().GetStringVariable(15000406), "v=77");
}

TEST_F(VariableOperationTest, SelfVariablesOfThisEventAndCommonEvent) {
    // 1100003 in event 12 resolves to 1000000 + 12 x 10 + 3.
    Run({1100003, 6, 0, Options(AssignSet, CalcAdd, kBothConst)}, 12);
    EXPECT_EQ(store().GetVariable(1000123), 6);
    // The left operand reads the 6 stored above; 6 + 1 goes to 15000000 + 7 x 100 + 10.
    Run({1600010, 1100003, 1, Options(AssignSet, CalcAdd, kRightConst)}, 12, 7);
    EXPECT_EQ(store().GetVariable(15000710), 7);
}

}  // namespace
