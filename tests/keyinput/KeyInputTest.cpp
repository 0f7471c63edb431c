// Key-input objects: typing, editing keys, limits and handles, fed through
// the character input buffer as the window procedure feeds it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxInput.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxInputString.h"
#include "Source/Platform/Time.h"

namespace {

using VoDov::CreateKeyInput;

// Each test starts with the UTF-8 format and a started character buffer, creates its own input
// objects and feeds them through the static helpers. The helpers work on library state that the
// tests share: the keyboard array, the character buffer and the active object. An object therefore
// has to be activated before Type can reach it.
class KeyInput : public ::testing::Test {
protected:
    void SetUp() override {
        VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
        VoDov::StartCharInputBuffer();
    }
    // Runs even when a failed ASSERT has left the test body early, so objects the test did not get
    // to release go here. The format is set back because one test switches it to Shift JIS.
    void TearDown() override {
        Hold(0);
        VoDov::ReleaseAllKeyInputs();
        VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
    }
    // Holds Shift (1) and Ctrl (2) as the keyboard reports them, so that the
    // editing keys that follow see them; the keyboard is read at most once a
    // millisecond.
    static void Hold(int modifiers) {
        VoDov::IsKeyDown(0x2A);  // the first read starts the input system
        int count = 0;
        // SDL hands out a pointer to its own key array, so writing through it changes what later
        // reads see without any key event.
        auto* state = const_cast<Uint8*>(SDL_GetKeyboardState(&count));
        state[SDL_SCANCODE_LSHIFT] = (modifiers & 1) != 0 ? 1 : 0;
        state[SDL_SCANCODE_LCTRL] = (modifiers & 2) != 0 ? 1 : 0;
        // Two milliseconds outlast the read interval, so the next read takes the state just
        // written and not the one before it.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Queues the units as the window procedure would and runs one pump pass.
    static void Type(const std::u16string& units) {
        // The result of queueing is ignored, so a string longer than the 1024 units the buffer
        // holds would lose its end without a failure here.
        for (char16_t u : units) VoDov::QueueInputCharacter(u);
        VoDov::ProcessKeyInputEditing();
    }
    // The result ends at the first zero unit. The check is an EXPECT because gtest's ASSERT macros
    // only compile in functions that return void.
    static std::u16string Text(int handle) {
        std::vector<char16_t> buffer(70000);
        EXPECT_EQ(VoDov::GetKeyInputTextWide(buffer.data(), static_cast<int>(buffer.size()), handle), 0);
        return buffer.data();
    }
    // The position counts characters and not bytes: behind "あいうえおか" it is 6, though the text takes
    // 18 bytes in UTF-8. The preset -1 shows up in the comparison if the call leaves the variable
    // alone.
    static int Cursor(int handle) {
        int cursor = -1;
        VoDov::GetKeyInputCursor(handle, &cursor, nullptr, nullptr);
        return cursor;
    }
};

// Editing codes as the window procedure queues them.
constexpr char16_t Back = 8, Enter = 13, Del = 16, End = 25, Home = 26, Esc = 27, Right = 28, Left = 29, Up = 30,
                   Down = 31;

// One row of the table: start is set as the text, keys go through the character buffer, and then
// text, cursor and status are compared. The status is 0 while editing, 1 after Enter and 2 after a
// permitted Esc. Rows are filled in by position, so modifiers stays last, where its default lets a
// row leave it out.
struct EditCase {
    const char* label;
    int maximum;
    int flags;  // 1 cancel, 2 single-byte, 4 numbers, 8 double-byte, 16 multi-line
    std::u16string start;
    std::u16string keys;
    std::u16string text;
    int cursor;
    int status;
    int modifiers = 0;  // held while the keys are applied: 1 Shift, 2 Ctrl
};

TEST_F(KeyInput, EditingTable) {
    const std::u16string pair = u"\U0001F600";  // two units, four UTF-8 bytes
    // Setting a text and typing measure the maximum differently. With a maximum of 12, six kana
    // can be set though they take 18 bytes, but typing x then cuts the end until the bytes fit:
    // "あいうx" is 9 + 1 = 10, and keeping one more kana would make 13. A pair is never split: with a
    // maximum of 4, "abc" and a pair would need 5 units, so the pair is left out whole.
    const std::vector<EditCase> cases = {
        {"plain typing", 10, 0, u"", u"abc", u"abc", 3, 0},
        {"insert in the middle", 10, 0, u"ac", std::u16string{Left} + u"b", u"abc", 2, 0},
        {"backspace and delete", 10, 0, u"abcd", std::u16string{Left, Left, Back, Del}, u"ad", 1, 0},
        {"home and end", 10, 0, u"abc", std::u16string{Home} + u"x" + std::u16string{End} + u"y", u"xabcy", 5, 0},
        {"full text cuts its end", 3, 0, u"abc", std::u16string{Home} + u"x", u"xab", 1, 0},
        {"a character past the maximum is dropped", 2, 0, u"", u"あb", u"b", 1, 0},
        {"pair moves and deletes whole", 10, 0, u"a" + pair, std::u16string{Left, Right, Back}, u"a", 1, 0},
        {"numbers only", 10, 4, u"", u"-1-2.3.4x", u"-12.34", 6, 0},
        {"single-byte only", 10, 2, u"", u"aあb", u"ab", 2, 0},
        {"double-byte only", 10, 8, u"", u"aあb", u"あ", 1, 0},
        {"tab ignored, other controls inserted", 10, 0, u"", u"\t\x01\x15\x17", u"\x01\x15\x17", 3, 0},
        {"enter finishes", 10, 0, u"", u"ab" + std::u16string{Enter} + u"cd", u"ab", 2, 1},
        {"enter in multi-line breaks the line", 10, 16, u"", u"ab" + std::u16string{Enter} + u"c", u"ab\nc", 4, 0},
        {"escape without permission", 10, 0, u"ab", std::u16string{Esc}, u"ab", 2, 0},
        {"escape with permission", 10, 1, u"ab", std::u16string{Esc} + u"c", u"ab", 2, 2},
        {"home on an empty last line stays, up goes to the start", 10, 16, u"ab\n", std::u16string{Home, Up},
         u"ab\n", 0, 0},
        {"down onto a shorter line stops at its end", 20, 16, u"hello world\nab",
         std::u16string{Up, Home, Right, Right, Right, Right, Right, Down}, u"hello world\nab", 14, 0},
        {"up keeps the column", 20, 16, u"abcdef\nxyz", std::u16string{Left, Up}, u"abcdef\nxyz", 2, 0},
        {"a start longer in bytes than the limit stays whole", 12, 0, u"あいうえおか", u"", u"あいうえおか", 6, 0},
        {"typing into it cuts its end to the limit", 12, 0, u"あいうえおか", u"x", u"あいうx", 4, 0},
        {"a start past the maximum keeps whole characters", 4, 0, u"abc" + pair + u"d", u"", u"abc", 3, 0},
        {"shift selects and a typed character replaces the selection", 10, 0, u"abcd",
         std::u16string{Left, Left} + u"x", u"abx", 3, 0, 1},
        {"backspace deletes the selection", 10, 0, u"abcd", std::u16string{Left, Left, Back}, u"ab", 2, 0, 1},
        {"shift and delete cut the selection", 10, 0, u"abcd", std::u16string{Home, Del}, u"", 0, 0, 1},
        {"ctrl home and end go to the ends of the whole text", 20, 16, u"ab\ncd",
         std::u16string{Home} + u"x" + std::u16string{End} + u"y", u"xab\ncdy", 7, 0, 2},
        {"ctrl shift home selects to the start", 20, 16, u"ab\ncd", std::u16string{Home} + u"x", u"x", 1, 0, 3},
        {"numbers only: a refused character still removes the selection", 10, 4, u"12",
         std::u16string{Left} + u"a", u"1", 1, 0, 1},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each flag bit becomes its own 0 or 1 argument, in the order the bits are listed in
        // EditCase. Flags of 16 give only the last argument, multi-line, as (16 >> 4) & 1 = 1.
        const int h = CreateKeyInput(c.maximum, c.flags & 1, (c.flags >> 1) & 1, (c.flags >> 2) & 1,
                                     (c.flags >> 3) & 1, (c.flags >> 4) & 1);
        ASSERT_GE(h, 0);
        ASSERT_EQ(VoDov::SetKeyInputTextWide(h, c.start.c_str()), 0);
        // Activation has to come before the keys are queued, because it drops what is already in
        // the buffer. A text set beforehand leaves the cursor at its end, which is where the keys
        // of each row start.
        ASSERT_EQ(VoDov::ActivateKeyInput(h), 0);
        if (c.modifiers != 0) Hold(c.modifiers);
        Type(c.keys);
        // Released before the next row, whose keys would otherwise be taken with Shift or Ctrl
        // held.
        if (c.modifiers != 0) Hold(0);
        EXPECT_EQ(Text(h), c.text);
        EXPECT_EQ(Cursor(h), c.cursor);
        // The status and text of a finished or cancelled object can still be read, but only until
        // its handle is released.
        EXPECT_EQ(VoDov::GetKeyInputStatus(h), c.status);
        EXPECT_EQ(VoDov::ReleaseKeyInput(h), 0);
    }
}

TEST_F(KeyInput, LimitCountsBytesOfTheNarrowFormat) {
    VoDov::SelectCharCodeFormat(VoDov::CharFormatShiftJis);
    // In Shift JIS a kana takes two bytes, so a maximum of 4 holds two of them. In UTF-8, at three
    // bytes each, only one would fit.
    const int h = CreateKeyInput(4, 0, 0, 0, 0, 0);
    VoDov::ActivateKeyInput(h);
    Type(u"あい");
    EXPECT_EQ(Text(h), u"あい");
    // A third makes room by cutting the last character of the text.
    Type(u"う");
    EXPECT_EQ(Text(h), u"あう");
    // The text is full at 4 bytes, so the one byte of x costs the whole last kana and leaves 2 + 1
    // = 3 bytes.
    Type(u"x");
    EXPECT_EQ(Text(h), u"あx");
}

TEST_F(KeyInput, TextComesOutWholeCharactersWithinTheCapacity) {
    const int h = CreateKeyInput(20, 0, 0, 0, 0, 0);
    ASSERT_EQ(VoDov::SetKeyInputText(h, "あいう"), 0);
    struct Case {
        int capacity;
        std::string text;
    };
    // The capacity includes the terminating zero. The text is 9 bytes, so 10 just holds it; 9
    // leaves 8 bytes, room for two kana; 3 leaves 2 bytes, room for none.
    for (const Case& c : {Case{100, "あいう"}, Case{10, "あいう"}, Case{9, "あい"}, Case{3, ""}, Case{1, ""}}) {
        // One byte more than the largest capacity, so that the byte just behind the capacity can
        // be checked in every case.
        char buffer[101];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        ASSERT_EQ(VoDov::GetKeyInputText(buffer, c.capacity, h), 0);
        EXPECT_EQ(std::string(buffer), c.text) << c.capacity;
        EXPECT_EQ(buffer[c.capacity], '#') << c.capacity;  // nothing written past the capacity
    }
    // A text set takes up to the object's maximum of characters, whatever
    // their bytes.
    const int small = CreateKeyInput(5, 0, 0, 0, 0, 0);
    // Seven characters are given and the first five kept. They take 7 bytes, more than the maximum
    // of 5, which shows that setting does not count bytes.
    ASSERT_EQ(VoDov::SetKeyInputText(small, "abあcdef"), 0);
    EXPECT_EQ(Text(small), u"abあcd");
    EXPECT_EQ(Cursor(small), 5);
    char whole[16];
    ASSERT_EQ(VoDov::GetKeyInputText(whole, sizeof whole, small), 0);
    EXPECT_EQ(std::string(whole), "abあcd");
    // A surrogate without its other half comes out as U+FFFD, as the bytes
    // of one come in: the text is always UTF-8.
    const std::string replaced = "\xEF\xBF\xBD";
    // A row with an empty wide string is set from narrow instead. The three bytes ED A0 80 encode
    // a single surrogate and give one replacement character, not three. The literal is split
    // before "b" because a hex escape would otherwise take the b as another digit.
    const struct {
        const char* what;
        std::u16string wide;  // set as UTF-16, else
        std::string narrow;   // set as UTF-8
        std::string text;
    } lone[] = {
        {"a first half alone", {u'a', 0xD800, u'b'}, "", "a" + replaced + "b"},
        {"a second half alone", {u'a', 0xDC00, u'b'}, "", "a" + replaced + "b"},
        {"the two halves the wrong way round", {u'a', 0xDE00, 0xD83D, u'b'}, "", "a" + replaced + replaced + "b"},
        {"a first half at the end", {u'a', u'b', 0xD83D}, "", "ab" + replaced},
        {"the bytes of one, set as UTF-8", u"", "a\xED\xA0\x80" "b", "a" + replaced + "b"},
    };
    for (const auto& c : lone) {
        SCOPED_TRACE(c.what);
        const int h = CreateKeyInput(10, 0, 0, 0, 0, 0);
        ASSERT_EQ(c.wide.empty() ? VoDov::SetKeyInputText(h, c.narrow.c_str())
                                 : VoDov::SetKeyInputTextWide(h, c.wide.c_str()),
                  0);
        char text[32];
        ASSERT_EQ(VoDov::GetKeyInputText(text, sizeof text, h), 0);
        EXPECT_EQ(std::string(text), c.text);
        EXPECT_EQ(VoDov::ReleaseKeyInput(h), 0);
    }
}

// The start of the character buffer is one line of the library's log.
TEST_F(KeyInput, StartIsLoggedOnOneLine) {
    VoDov::SetLogEnabled(1);
    // The log is closed before its file is removed, since Windows does not delete a file that is
    // held open. What is read afterwards then comes from this start alone.
    VoDov::EndLogFile();
    std::remove("Log.txt");
    VoDov::StartCharInputBuffer();
    // Binary mode keeps the CR LF as written; text mode on Windows would turn it into a bare LF
    // and the search would fail.
    std::ifstream in("Log.txt", std::ios::binary);
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("文字コードバッファの初期化を行います... 完了しました\r\n"), std::string::npos) << log.str();
}

TEST_F(KeyInput, HandlesAndMaximums) {
    for (int maximum : {0, -1, 1 << 30, INT32_MAX}) EXPECT_EQ(CreateKeyInput(maximum, 0, 0, 0, 0, 0), -1) << maximum;
    std::vector<int> handles;
    // Takes every slot, so that the next creation has to fail and a release leaves exactly one
    // slot to be reused.
    for (int i = 0; i < VoDov::KeyInputSlots; ++i) handles.push_back(CreateKeyInput(8, 0, 0, 0, 0, 0));
    for (int h : handles) ASSERT_GE(h, 0);
    // Bits 26 to 30 of a handle carry the object type, which is 9 for key inputs; 9 << 26 is
    // 0x24000000.
    EXPECT_EQ((handles[0] >> 26) & 31, 9);
    EXPECT_EQ(CreateKeyInput(8, 0, 0, 0, 0, 0), -1);
    const int old = handles[7];
    ASSERT_EQ(VoDov::ReleaseKeyInput(old), 0);
    const int again = CreateKeyInput(8, 0, 0, 0, 0, 0);
    // The low 18 bits name the slot, which is the same one again. The handle as a whole differs,
    // and that is how the old one can be told apart and refused.
    EXPECT_EQ(again & 0x3FFFF, old & 0x3FFFF);
    EXPECT_NE(again, old);
    // The released handle no longer works anywhere.
    char buffer[8];
    EXPECT_EQ(VoDov::GetKeyInputStatus(old), -1);
    EXPECT_EQ(VoDov::GetKeyInputText(buffer, sizeof buffer, old), -1);
    EXPECT_EQ(VoDov::SetKeyInputText(old, "x"), -1);
    EXPECT_EQ(VoDov::ActivateKeyInput(old), -1);
    EXPECT_EQ(VoDov::ReleaseKeyInput(old), -1);
    // The first three lack the type bits. The last has type 9 with slot 300 and zeros in the bits
    // between, and is refused too.
    for (int bad : {-1, 0, 5, 0x24000000 | 300}) EXPECT_EQ(VoDov::GetKeyInputStatus(bad), -1) << bad;
}

TEST_F(KeyInput, OnlyTheActiveObjectTypesAndActivationDropsEarlierTyping) {
    const int a = CreateKeyInput(10, 0, 0, 0, 0, 0);
    const int b = CreateKeyInput(10, 0, 0, 0, 0, 0);
    Type(u"lost");  // nothing active
    // Queued without a pump pass, so z is still in the buffer when a is activated.
    VoDov::QueueInputCharacter(u'z');
    VoDov::ActivateKeyInput(a);  // drops the queued z
    Type(u"for a");
    VoDov::ActivateKeyInput(b);
    Type(u"for b");
    EXPECT_EQ(Text(a), u"for a");
    EXPECT_EQ(Text(b), u"for b");
    EXPECT_EQ(VoDov::GetActiveKeyInput(), b);
    VoDov::ActivateKeyInput(-1);
    Type(u"!");
    EXPECT_EQ(Text(b), u"for b");
    // A finished object made active again edits on from its text.
    VoDov::ActivateKeyInput(b);
    // A carriage return is code 13, the same as Enter, so this finishes b and leaves no object
    // active.
    Type(u"\r");
    ASSERT_EQ(VoDov::GetKeyInputStatus(b), 1);
    EXPECT_EQ(VoDov::GetActiveKeyInput(), -1);
    ASSERT_EQ(VoDov::ActivateKeyInput(b), 0);
    EXPECT_EQ(VoDov::GetKeyInputStatus(b), 0);
    Type(u"!");
    EXPECT_EQ(Text(b), u"for b!");
}

TEST_F(KeyInput, BufferHoldsAThousandAndTwentyFourUnitsAndPairsArriveWhole) {
    int queued = 0;
    while (VoDov::QueueInputCharacter(u'a') == 0) ++queued;
    EXPECT_EQ(queued, 1024);
    EXPECT_EQ(VoDov::IsCharInputBufferFull(), 1);
    VoDov::ClearCharInputBuffer();
    char16_t units[2];
    VoDov::QueueInputCharacter(0xD83D);
    // The first half stays in the buffer although the read is a taking one; the reads below still
    // get both halves.
    EXPECT_EQ(VoDov::ReadInputChar(units, 1), 0);  // the low half has not come yet
    VoDov::QueueInputCharacter(0xDE00);
    EXPECT_EQ(VoDov::ReadInputChar(units, 0), 2);  // peek
    EXPECT_EQ(VoDov::ReadInputChar(units, 1), 2);
    EXPECT_EQ(units[1], 0xDE00);
    EXPECT_EQ(VoDov::ReadInputChar(units, 1), 0);
}

TEST_F(KeyInput, PasteArrivesThroughTheBufferWithinTheLimit) {
    std::u16string clip(2000, u'p');
    // One CR LF at positions 10 and 11, so the two kinds of object can be told apart by what
    // becomes of it.
    clip[10] = u'\r';
    clip[11] = u'\n';
    if (!Platform::WriteClipboardText(clip.c_str())) GTEST_SKIP() << "no clipboard under this video driver";
    // The maximum is well above the 2000 units of the clipboard, so it is the buffer that cuts the
    // paste and not the object.
    const int one = CreateKeyInput(5000, 0, 0, 0, 0, 0);
    VoDov::ActivateKeyInput(one);
    // Code 22 is the control character of Ctrl+V. It asks for the paste, whose text then passes
    // through the same buffer as typing.
    Type(std::u16string{22});
    const std::u16string got = Text(one);
    // The buffer takes at most 1024 units of one paste; line breaks only in multi-line objects.
    EXPECT_EQ(got.size(), 1024u);
    EXPECT_EQ(got.find(u'\n'), std::u16string::npos);
    const int lines = CreateKeyInput(100, 0, 0, 0, 0, 1);
    VoDov::ActivateKeyInput(lines);
    Type(std::u16string{22});
    const std::u16string multi = Text(lines);
    EXPECT_EQ(multi.size(), 100u);
    // Units 9 to 11 are checked: the break stands at 10 and the text goes on at 11, where the LF
    // of the clipboard was.
    EXPECT_EQ(multi.substr(9, 3), u"p\np");  // CR LF became one line break
}

}  // namespace
