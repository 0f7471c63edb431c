// Escape expansion over a small store and small databases.
#include <gtest/gtest.h>

#include <string>

#include "game/base/CodedText.h"
#include "game/base/ErrorReport.h"
#include "game/base/ShellState.h"
#include "game/screen/SystemState.h"
#include "game/screen/ScreenState.h"
#include "game/screen/TextEscapes.h"
#include "tests/variables/VariablesFixture.h"

namespace {

std::string Block(TextCode code) { return MakeTextCodeBlock(code); }
// The value is the one stored in the block, after limits and offsets, not the number written in
// the escape.
std::string Block(TextCode code, int32_t value) { return MakeTextCodeBlock(code, value); }

class Expand : public VariablesFixture {
protected:
    void SetUp() override {
        VariablesFixture::SetUp();
        // The messages below are checked in their Japanese source texts.
        MessageLanguage = 0;
        // User database type 3 "Items": rows d0..d3 and "Potion", items 0-4
        // numbers, 5 a string, 6 a number.
        UserDatabase.types.resize(4, MakeType({1000}, 1));
        // Type infos are looked up by the same type number as types, so both lists need an entry
        // 3.
        UserDatabase.typeInfos.resize(4);
        // Codes from 1000 name number slots and codes from 2000 string slots, so item 5 reads
        // strings[0] and item 6, code 1005, reads numbers[5].
        UserDatabase.types[3] = MakeType({1000, 1001, 1002, 1003, 1004, 2000, 1005}, 5);
        UserDatabase.typeInfos[3].name = "Items";
        UserDatabase.typeInfos[3].dataNames = {"d0", "d1", "d2", "d3", "Potion"};
        UserDatabase.types[3].entries[4].strings[0] = "x\\v[1]";
        UserDatabase.types[3].entries[4].numbers[5] = 77;
        GameScreenState = ScreenState();
        GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
        // Ids are built from the escape: \v[n] is 2000000 + n, \v1[n] adds 100000, \s[n] is
        // 3000000 + n, and \cself[n] in common event 2 is 15000000 + 2 * 100 + n.
        store().SetVariable(2000001, 5);
        // \v[\v[3]] goes through variable 3, which holds 5, to variable 5, which holds 42.
        store().SetVariable(2000003, 5);
        store().SetVariable(2000005, 42);
        store().SetVariable(2000007, 70);
        store().SetVariable(2100002, 12);
        // The escape in this string stays as written when \s[1] stands beside a database number,
        // but becomes 5 when it stands beside a row name.
        store().SetStringVariable(3000001, "\\v[1]");
        store().SetStringVariable(3000002, "two");
        store().SetSystemString(51, "sys51");
        store().SetSystemValue(4, 44);
        store().SetStringVariable(15000205, "cs");
        store().SetVariable(15000202, 7);
        LastErrorText.clear();
    }

    // The 4, 7 and 2 are the event, map and common event that \self and \cself refer to.
    static std::string Run(const std::string& text, bool valuesOnly = false) {
        return ExpandTextEscapes(text, 4, 7, 2, valuesOnly);
    }
    // The message is on the first line; details such as the value given come on later ones.
    static std::string FirstErrorLine() { return LastErrorText.substr(0, LastErrorText.find('\n')); }
};

TEST_F(Expand, ValueAndDrawingEscapesWithoutMessages) {
    const struct {
        std::string text, expanded;
        bool valuesOnly = false;
    } cases[] = {
        {"a\\v[1]b\\v1[2]\\s[2]", "a5b12two"},
        {"\\v[\\v[3]]", "42"},
        {"\\\\v[1]", Block(TextCodeBackslash) + "v[1]"},
        {"\\sys[4]\\sysS[51]", "44sys51"},
        {"\\cself[5]/\\cself[2]", "cs/7"},
        {"\\pic[3]", "<<NotFound>>"},
        {"\\udb[3:4:5]", "x5"},
        {"\\s[1]\\udb[3:4:6]", "\\v[1]77"},
        {"\\s[1]\\udb[3:4]", "5Potion"},
        {"\\udb[3] \\udb[9]", "Items ×NoData"},
        {"\\udb[3] a:4] end", "Potion end"},
        {"a\r\nb", "a\nb"},
        {"\\c[3]", Block(TextCodeColour, 3)},
        {"\\c[-5]", Block(TextCodeColour, 0)},
        {"\\sp[0]\\sp[70000]", Block(TextCodeSpeed, 65535) + Block(TextCodeSpeed, 60000)},
        {"<C>x", Block(TextCodeAlignCentre) + "x"},
        {"\\E\\N\\<\\>\\.\\!\\^", Block(TextCodeEdgeOn) + Block(TextCodeEdgeOff) + Block(TextCodeFastOff) +
                                     Block(TextCodeFastOn) + Block(TextCodeWait) + Block(TextCodeKeyWait) +
                                     Block(TextCodeAutoClose)},
        {"\\r[a,b]\\img[p]\\imgS[q]", Block(TextCodeRuby) + "a,b]" + Block(TextCodeImage) + "p]" +
                                          Block(TextCodeImageSecond) + "q]"},
        {"\\A+\\A-\\sh+\\sh-", Block(TextCodeSmoothOn) + Block(TextCodeSmoothOff) + Block(TextCodeShadowOn) +
                                   Block(TextCodeShadowOff)},
        {"\\f[1]\\f[1000]\\m[0]\\-[-300]", Block(TextCodeFontSize, 2) + Block(TextCodeFontSize, 999) +
                                             Block(TextCodeLineHeight, 1) + Block(TextCodeLetterSpacing, 20)},
        {"\\space[-2000]\\space[5]", Block(TextCodeLineSpacing, 0) + Block(TextCodeLineSpacing, 1005)},
        {"\\i[10000]\\iS[-1]\\isize[1000]", Block(TextCodeIcon, 9999) + Block(TextCodeIconSecond, 0) +
                                               Block(TextCodeImageSize, 999)},
        {"\\mx[-6000]\\my[10]\\ax[1]\\ay[2]\\bx[3]\\f+[-4]",
         Block(TextCodeMoveX, 0) + Block(TextCodeMoveY, 5010) + Block(TextCodePenX, 5001) +
             Block(TextCodePenY, 5002) + Block(TextCodeLineStartX, 5003) + Block(TextCodeFontSizeBy, 4996)},
        {"\\cE[-9]\\cS[3]\\wE[9]", Block(TextCodeEdgeColour, 0) + Block(TextCodeShadowColour, 4) +
                                       Block(TextCodeEdgeWidth, 5)},
        {"\\ x\\", Block(TextCodeBackslash) + " x" + Block(TextCodeBackslash)},
        {"\\c[2]<C>\\\\\r\\v[1]\\pic[1]", "\\c[2]<C>\\\\\r5\\pic[1]", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.text, c.valuesOnly), c.expanded) << c.text;
        // The text is cleared only in SetUp, so a message from one row also fails the rows after
        // it.
        EXPECT_EQ(LastErrorText, "") << c.text;
    }
}

TEST_F(Expand, MissingBracketsAndRangesShowTheirMessages) {
    const struct {
        std::string text, expanded, message;
    } cases[] = {
        {"\\v[7", "70[7", "エラー：\\v[の「]」が見つかりません"},
        {"\\v1[2", "121[2", "エラー：\\v?の「]」が見つかりません"},
        {"\\udb[3", "\\udb[3", "エラー：\\?dbの「]」が見つかりません"},
        {"\\udb[3:4", "\\udb[3:4", "エラー：\\?dbの「]」が見つかりません"},
        {"\\c[2", Block(TextCodeColour, 2) + "[2", "エラー：\\cの「]」が見つかりません"},
        {"\\pic[1", "<<NotFound>>ic[1", "エラー：\\pic[の「]」が見つかりません"},
        {"\\c[12000]", Block(TextCodeColour, 9999), "エラー：\\cの[]内は9999以下までしか受け付けません"},
        {"\\font[5]", std::string{'\x01', '\x04', '\x11', '\x13', '\x01'},
         "エラー：\\fontの[ ]内の値が0～3の範囲を超えています"},
        {"\\font[2]", std::string{'\x01', '\x04', '\x11', '\x10', '\x01'}, ""},
    };
    for (const auto& c : cases) {
        LastErrorText.clear();
        EXPECT_EQ(Run(c.text), c.expanded) << c.text;
        EXPECT_EQ(FirstErrorLine(), c.message) << c.text;
    }
    LastErrorText.clear();
    Run("\\c[12000]");
    // A search by rfind from 0 tests for a prefix. The second line has to show the 12000 that was
    // written, not the 9999 it was cut to.
    EXPECT_EQ(LastErrorText.substr(LastErrorText.find('\n') + 1).rfind("指定色 > 12000\n", 0), 0u) << LastErrorText;
}

// With the last argument true, an opening @ line is removed and its number goes to system value 0.
// The @ must be the very first byte, so a leading space turns the rule off. Ten digits are too
// many: the line still goes, but the value becomes 0 and a message is shown.
TEST_F(Expand, FirstLineNumberRule) {
    auto first = [](const std::string& text) {
        return ExpandTextEscapes(text, 4, 7, 2, false, false, nullptr, nullptr, true);
    };
    store().SetSystemValue(0, -1);
    EXPECT_EQ(first("@12\nbody\\v[1]"), "body5");
    EXPECT_EQ(store().GetSystemValue(0), 12);
    EXPECT_EQ(LastErrorText, "");
    EXPECT_EQ(first("@1234567890\nbody"), "body");
    EXPECT_EQ(store().GetSystemValue(0), 0);
    EXPECT_EQ(FirstErrorLine(), "＠後に数字だけでなく、文字が入っている可能性があります");
    // Without a line break the result is empty and the value is left alone. The 3 differs from
    // both 12 and 0, so a write would show.
    store().SetSystemValue(0, 3);
    EXPECT_EQ(first("@12"), "");
    EXPECT_EQ(store().GetSystemValue(0), 3);
    EXPECT_EQ(first(" @1\nx"), " @1\nx");
    // Without the rule the line stays.
    EXPECT_EQ(Run("@12\nbody"), "@12\nbody");
}

TEST_F(Expand, SelfSetsTheOneTimeMapOfTheStore) {
    store().mapContext = 7;
    // The map context serves one access: this write goes to map 7 and puts it back to -1. The id
    // is 1000000 + event 4 * 10 + variable 1. \self must therefore set the map again by itself.
    store().SetVariable(1000000 + 40 + 1, 9);
    EXPECT_EQ(store().mapContext, -1);
    EXPECT_EQ(Run("\\self[1]"), "9");
    EXPECT_EQ(store().mapContext, -1);
}

// The reader skips spaces and tabs, takes a sign and stops at the first byte that is not a digit.
// Values too large stop at the 32-bit limits, and no digits or a start past the end give 0.
TEST_F(Expand, NumbersAndIdsPastThirtyTwoBitsDoNotOverflow) {
    EXPECT_EQ(ReadEscapeNumber("99999999999]", 0), INT32_MAX);
    EXPECT_EQ(ReadEscapeNumber(" \t-99999999999]", 0), INT32_MIN);
    EXPECT_EQ(ReadEscapeNumber("+12x", 0), 12);
    EXPECT_EQ(ReadEscapeNumber("x]", 0), 0);
    EXPECT_EQ(ReadEscapeNumber("123", 0, 2), 12);
    EXPECT_EQ(ReadEscapeNumber("1", 5), 0);
    // These only have to expand without undefined behaviour (UBSan watches).
    for (const char* text : {"\\v[2147483647]", "\\v9[2147483647]", "\\udb[3000:1:1]", "\\udb[-2147483648:0:0]",
                             "\\self[2147483647]", "\\cself[2147483647]", "\\sys[-2147483648]", "\\c[2147483647]",
                             "\\font[2147483647]", "\\space[2147483647]", "\\mx[-2147483648]", "\\-[2147483647]"})
        Run(text);
}

// The @8 line is taken off before the system strings go around the text; with "<<" in front first,
// the @ would no longer be the first byte and the rule would not apply.
TEST_F(Expand, TheMessageCommandPutsSystemStringsAroundTheNumberedText) {
    store().SetSystemString(26, "<<");
    store().SetSystemString(27, ">>");
    GameSystemState.messages = MessageExchange();
    Game_Interpreter in;
    Prepare(in, Command({101}, {"@8\nHi\\v[1]"}), 4, -1);
    in.CommandMessage();
    EXPECT_EQ(GameSystemState.messages.pendingMessage, "<<Hi5>>");
    EXPECT_EQ(store().GetSystemValue(0), 8);
    // The pending message is global state and would otherwise reach later tests.
    GameSystemState.messages = MessageExchange();
}

}  // namespace
