// The block format, the escape scanner and the walkers over coded texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/base/CodedText.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
// Results are compared as byte vectors, so a failed check prints the byte values, which suits
// strings full of control bytes.
Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The two lists run in parallel: positions[i] is the byte offset at which the escape of kinds[i]
// begins.
struct Found {
    std::vector<int32_t> kinds, positions;
};

Found Scan(const std::string& text, bool valuesOnly = false) {
    Found f;
    TokeniseTextCodes(text, f.kinds, f.positions, valuesOnly);
    return f;
}

// A block is 0x01, a length byte, the code, its arguments and, for some codes, a closing 0x01. The
// length leaves out the leading 0x01, so the 7 bytes of a colour block carry 6. Numbers are split
// into base-64 digits, each stored with 14 added: 65535 has the digits 15, 63, 63, as 15 * 4096 +
// 63 * 64 + 63 = 65535. The font slot and letter spacing take their value as one unchanged byte,
// which is why the slot is passed with its 14 already added.
TEST(CodedTextBlocks, BlocksCarryTheirDigitsAndClosingBytes) {
    EXPECT_EQ(Of(MakeTextCodeBlock(TextCodeColour, 3)), (Bytes{1, 6, 2, 14, 14, 17, 1}));
    EXPECT_EQ(Of(MakeTextCodeBlock(TextCodeAlignCentre)), (Bytes{1, 2, 20}));
    EXPECT_EQ(Of(MakeTextCodeBlock(TextCodeFontSlot, 2 + 14)), (Bytes{1, 4, 17, 16, 1}));
    EXPECT_EQ(Of(MakeTextCodeBlock(TextCodeSpeed, 65535)), (Bytes{1, 6, 12, 15 + 14, 63 + 14, 63 + 14, 1}));
    // Two digits are enough here, 15 * 64 + 40 = 1000, and this code has no closing byte.
    EXPECT_EQ(Of(MakeTextCodeBlock(TextCodeLineSpacing, 1000)), (Bytes{1, 4, 18, 15 + 14, 40 + 14}));
    EXPECT_EQ(Of(MakeTextCodeBlock(TextCodeIcon, 4097)), (Bytes{1, 5, 22, 15, 14, 15}));
    // The leading digit is not reduced modulo 64.
    EXPECT_EQ(Of(MakeTextCodeBlock(TextCodeMoveX, 10000)), (Bytes{1, 5, 24, 170, 16 + 14, 1}));
    EXPECT_EQ(Of(MakeTextCodeBlock(TextCodeLetterSpacing, 120)), (Bytes{1, 3, 7, 120}));
    for (int code = 1; code <= 41; ++code) {
        int32_t length = TextCodeLength(code);
        // A length of 0 marks a number that is not in the table.
        if (length == 0) continue;
        // Length 2 covers just the length byte and the code, so such a block takes no value. The
        // 20 given to the others also suits letter spacing, whose byte goes in as given and is
        // then checked by IsCodeBlockAt.
        std::string block = length == 2 ? MakeTextCodeBlock(static_cast<TextCode>(code))
                                        : MakeTextCodeBlock(static_cast<TextCode>(code), 20);
        EXPECT_EQ(block.size(), static_cast<size_t>(length) + 1) << code;
        EXPECT_TRUE(IsCodeBlockAt(block, 0)) << code;
    }
}

// The short rows guard the end of the text: {1} and {1, 2} stop before the code byte, so the
// answer must be false without reading further.
TEST(CodedTextBlocks, OnlyWellFormedBlocksCount) {
    const struct {
        Bytes bytes;
        bool block;
    } cases[] = {
        {{1, 6, 2, 14, 14, 17, 1}, true},
        {{1, 6, 2, 14, 14, 17}, false},      // cut at the end
        {{1, 6, 2, 14, 13, 17, 1}, false},   // a digit below 14
        {{1, 5, 2, 14, 14, 17, 1}, false},   // a wrong length for the code
        {{1, 4, 17, 0, 1}, true},            // the font slot's value byte may be anything
        {{1, 3, 7, 1}, false},               // the letter spacing byte is checked
        {{1, 1, 5}, false},                  // a length below 2
        {{1}, false},                        // a final 0x01
        {{1, 2}, false},
        {{1, 3, 28, 0}, true},               // a code outside the table goes by its length
        {{1, 2, 8}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsCodeBlockAt(Text(c.bytes), 0), c.block) << ::testing::PrintToString(c.bytes);
}

// Escapes are listed from left to right by the offset of their first byte. An outer escape comes
// before the one nested in its brackets, so \v[\v[3]] gives offsets 0 and 3. A doubled backslash
// is used up as a pair, kind 1, and the v[1] after it is plain text. \v[5 is listed though
// unclosed, while \v[ with nothing after the bracket is not.
TEST(CodedTextScan, RecordsEscapesByKindAndPosition) {
    const struct {
        std::string text;
        bool valuesOnly;
        std::vector<int32_t> kinds, positions;
    } cases[] = {
        {"a<L>b<C><R>", false, {123, 124, 125}, {1, 5, 8}},
        {"<l><X><C", false, {}, {}},
        {"\\\\v[1]", false, {1}, {0}},
        {"ab\\", false, {2}, {2}},
        {"\\v[", false, {}, {}},
        {"\\pic[", false, {}, {}},
        {"\\v[5", false, {10}, {0}},
        {"\\v9[1]", false, {19}, {0}},
        {"\\v[\\v[3]]", false, {10, 10}, {0, 3}},
        {"\\a \\ax[1]\\ay[2]\\b \\bx[3]", false, {135, 136, 146}, {3, 9, 18}},
        {"\\sx\\s[1]\\self[2]\\sysS[3]", false, {20, 30, 41}, {3, 8, 16}},
        {"\\ 1\\9\\\xE3\x81\x82", false, {2, 2, 2}, {0, 3, 5}},
        {"x\r\ny", false, {100}, {1}},
        {"\\c[2]ok\\E\\N\\<\\>\\.\\!\\^", false, {101, 105, 106, 113, 112, 116, 117, 120}, {0, 7, 9, 11, 13, 15, 17, 19}},
        {"\\font[1]\\f[2]\\f+[3]\\m[4]\\mx[5]\\my[6]", false, {102, 103, 147, 104, 130, 131}, {0, 8, 13, 19, 24, 30}},
        {"\\i[1]\\iS[2]\\img[a]\\imgS[b]\\isize[3]", false, {126, 137, 127, 142, 145}, {0, 5, 11, 18, 26}},
        {"\\cE[1]\\cS[2]\\wE[3]\\cself[4]\\cdb[5]", false, {141, 144, 143, 31, 51}, {0, 6, 12, 18, 27}},
        {"\\A+\\A-\\sh+\\sh-\\r[x,y]\\-[4]\\sp[5]\\space[6]", false, {132, 133, 148, 149, 108, 107, 114, 122},
         {0, 3, 6, 10, 14, 21, 26, 32}},
        {"\\sys[1]\\udb[1]\\sdb[2]\\pic[3]", false, {40, 50, 52, 150}, {0, 7, 14, 21}},
        // Values only: every other escape stays as written.
        {"\\c[2]text\\s[1]\\udb[1:2:3]\\\\v[1]<C>\r\\pic[1]\\z", true, {20, 50}, {9, 14}},
    };
    for (const auto& c : cases) {
        Found f = Scan(c.text, c.valuesOnly);
        EXPECT_EQ(f.kinds, c.kinds) << c.text;
        EXPECT_EQ(f.positions, c.positions) << c.text;
    }
}

TEST(CodedTextScan, SkipsWellFormedBlocksWhateverTheirArgumentsAndNoOthers) {
    // A colour block whose digits read "\v[" is skipped whole.
    std::string text = Text({1, 6, 2, '\\', 'v', '[', 1}) + "\\E";
    Found f = Scan(text);
    EXPECT_EQ(f.kinds, (std::vector<int32_t>{105}));
    // Offsets count the raw bytes of a block, so the escape behind these 7 bytes is at 7.
    EXPECT_EQ(f.positions, (std::vector<int32_t>{7}));
    // A 0x01 that starts no well-formed block is an ordinary byte.
    for (Bytes bytes : {Bytes{1, 6, 2, '\\', 'E'}, Bytes{1, 9, '\\', 'E'}, Bytes{1, 5, 2, 14, '\\', 'E', 1}}) {
        // The three inputs are a block cut short, a length running past the end and a wrong length
        // for the colour code. If one were skipped as a block, the \E in it would be lost.
        f = Scan(Text(bytes));
        ASSERT_EQ(f.kinds.size(), 1u) << ::testing::PrintToString(bytes);
        EXPECT_EQ(f.kinds[0], 105);
    }
    f = Scan(Text({'a', 1}));
    EXPECT_TRUE(f.kinds.empty());
}

// A block is turned back into its escape, kept as a block, or dropped. Line start, auto close,
// colour and image size are kept here; move X and icon go. For image and ruby only the block
// itself is swapped for \img[ or \r[, because the name and the closing bracket already follow it
// as plain text.
TEST(CodedTextRestore, GivesEscapesBackByTheTable) {
    const std::string bx = MakeTextCodeBlock(TextCodeLineStartX, 5010);
    const std::string mx = MakeTextCodeBlock(TextCodeMoveX, 5010);
    const std::string close = MakeTextCodeBlock(TextCodeAutoClose);
    const std::string colour = MakeTextCodeBlock(TextCodeColour, 3);
    const struct {
        std::string coded, restored;
    } cases[] = {
        {MakeTextCodeBlock(TextCodeAlignRight), "<R>"},
        {MakeTextCodeBlock(TextCodeEdgeOn), "\\E"},
        {MakeTextCodeBlock(TextCodeBackslash) + "v", "\\v"},
        {close + MakeTextCodeBlock(TextCodeEdgeOn), close + "\\E"},
        {bx + mx + "x", bx + "x"},
        {colour + MakeTextCodeBlock(TextCodeImage) + "a.png]" + MakeTextCodeBlock(TextCodeIcon, 9),
         colour + "\\img[a.png]"},
        {MakeTextCodeBlock(TextCodeRuby) + "a,b]" + MakeTextCodeBlock(TextCodeShadowOff), "\\r[a,b]\\sh-"},
        {MakeTextCodeBlock(TextCodeImageSize, 100), MakeTextCodeBlock(TextCodeImageSize, 100)},
        // Only well-formed blocks are touched.
        {Text({1, 2}), Text({1, 2})},
        {Text({1, 5, 3, 14, 2}), Text({1, 5, 3, 14, 2})},
        {Text({'a', 1}), Text({'a', 1})},
    };
    for (const auto& c : cases) EXPECT_EQ(Of(RestoreTextEscapes(c.coded)), Of(c.restored)) << c.restored;
}

// The old form has no length byte: the code comes right after 0x01. Upgrading puts the length
// between them, so {1, 20} becomes {1, 2, 20}, and old code 31 becomes code 1. In {1, 17, 16, 1,
// 1, 5} the first 0x01 after the 16 closes the font slot and must not be taken for the start of
// the next mark.
TEST(CodedTextUpgrade, TurnsOldMarksIntoBlocks) {
    const struct {
        Bytes old, upgraded;
    } cases[] = {
        {{1, 2, 14, 14, 17, 1}, {1, 6, 2, 14, 14, 17, 1}},
        {{1, 0x21, 'a'}, {1, 0x21, 'a'}},
        {{'a', 1, 20, 'b', 1, 31}, {'a', 1, 2, 20, 'b', 1, 2, 1}},
        {{1, 17, 16, 1, 1, 5}, {1, 4, 17, 16, 1, 1, 2, 5}},
        {{1, 7, 120, 1, 30, 14, 14, 1}, {1, 3, 7, 120, 1, 5, 30, 14, 14, 1}},
        {{'x', 1}, {'x', 1}},
        {{1}, {1}},
        {{1, 28}, {1, 28}},
        {{'p', 'l', 'a', 'i', 'n'}, {'p', 'l', 'a', 'i', 'n'}},
    };
    for (const auto& c : cases) EXPECT_EQ(Of(UpgradeTextCodes(Text(c.old))), c.upgraded) << ::testing::PrintToString(c.old);
    // Every one of the 28 old codes gets its block length.
    int upgraded = 0;
    for (int old = 0; old < 256; ++old) {
        // The mark is given no arguments, so the length written has to come from the code alone.
        std::string out = UpgradeTextCodes(Text({1, static_cast<uint8_t>(old)}));
        // An upgraded mark gains a byte; two bytes out means the value is not an old code.
        if (out.size() == 2) continue;
        ++upgraded;
        EXPECT_EQ(static_cast<uint8_t>(out[1]), TextCodeLength(old == 31 ? 1 : old)) << old;
    }
    EXPECT_EQ(upgraded, 28);
}

// Patterns of one or two bytes pass over whole blocks, since block digits can look like letters:
// searching for "A" skips the two in the colour block and finds the one at 7, just behind it. Such
// a pattern can still match where a block starts, as {1, 6} does at 0. The four-byte pattern is
// found inside the block, at 5. An empty pattern, or a start below 0 or not before the end, gives
// -1.
TEST(CodedTextFind, ShortPatternsSkipBlocksLongOnesDoNot) {
    // The byte 'A' is 65, which is digit 51 once the 14 is taken off, and 51 * 64 + 51 = 3315.
    const std::string colour = Text({1, 6, 2, 14, 'A', 'A', 1});  // the block of colour 3315
    const struct {
        std::string text, pattern;
        int32_t start, found;
    } cases[] = {
        {colour + "A", "A", 0, 7},
        {colour + "xAA", "AA", 0, 8},
        {colour + "AA" + Text({1}), Text({1, 6}), 0, 0},
        {"ab" + colour + "AAx", Text({14, 'A', 'A', 1}), 0, 5},
        {"abcabc", "abc", 1, 3},
        {"abc", "", 0, -1},
        {"abc", "c", -1, -1},
        {"abc", "c", 3, -1},
        {"abc", "abcd", 0, -1},
        {"abcd", "abcd", 7, -1},
        {"<LIGHT>name", "<LIGHT>", 0, 0},
        // A 0x01 that starts no well-formed block is searched through.
        {Text({1, 6, 2, 'A'}), "A", 0, 3},
        {Text({'x', 1}), "x", 0, 0},
        {Text({1, 200}) + "A", "A", 0, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindInCodedText(c.text, c.pattern, c.start), c.found) << ::testing::PrintToString(Of(c.text));
}

// Ruby text keeps its base and loses the part from the comma to the bracket; an image loses its
// whole name. With no closing bracket the cut runs to the end of the text, which leaves "base" for
// the open ruby and nothing for the open image.
TEST(CodedTextPlain, KeepsTheReadableBytes) {
    const std::string ruby = MakeTextCodeBlock(TextCodeRuby), image = MakeTextCodeBlock(TextCodeImage);
    const struct {
        std::string coded, plain;
    } cases[] = {
        {ruby + "base,ruby]after", "baseafter"},
        {"a" + image + "pic.png]b" + MakeTextCodeBlock(TextCodeImageSecond) + "x]", "ab"},
        {"plain text", "plain text"},
        {MakeTextCodeBlock(TextCodeColour, 2) + "red" + MakeTextCodeBlock(TextCodeKeyWait), "red"},
        {ruby + "base,no close", "base"},
        {ruby + "no comma", "no comma"},
        {image + "no close", ""},
        {Text({'a', 1, 9, 'b', 1}), Text({'a', 1, 9, 'b', 1})},
    };
    for (const auto& c : cases) {
        std::string plain = CodedTextToPlain(c.coded);
        EXPECT_EQ(Of(plain), Of(c.plain)) << c.plain;
    }
}

}  // namespace
