// The game's text-entry field on the software screen: drawn for whichever
// interpreter waits for typed text, at the entry's place times the screen
// magnification, in the colours of the system data; the string input sets
// the entry's font and text input up and closes them again.
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "../syskeys/SyskeysSupport.h"
#include "ImeWindow.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxInputString.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Platform/Ime.h"
#include "game/base/ShellState.h"
#include "game/data/Database.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/screen/ScreenState.h"
#include "game/shell/TextInputField.h"
#include "tools/gamegen/GameGen.h"

namespace SyskeysTest {
namespace {

// The text-input colours: system data type 12, entries 10, 11 and 12.
constexpr uint32_t kText = 0xE04010, kBack = 0x30C040, kLine = 0x2040F0;

// Measures with the default font handle, the one the field draws with, so the expected positions
// follow the font in use and need no fixed numbers.
int TextWidth(const char16_t* text) {
    return VoDov::MeasureTextWidthCore(text, static_cast<int>(std::char_traits<char16_t>::length(text)), -1,
                                       VoDov::DEFAULT_FONT_HANDLE, 0);
}

// The fixture gives the tests a 320 by 240 software screen, a system database with recognisable
// entry colours and an entry place of 20, 30. A test creates a key input, stores its handle in an
// interpreter, draws the fields and then looks for the colours among the screen's pixels. The
// interpreters, map and settings are globals, so they are reset or restored around each test.
class TextInputField : public ScreenFixture {
protected:
    TextInputField() {
        // Set in the constructor so that the size is in place before SetUp runs
        // ScreenFixture::SetUp.
        screenWidth_ = 320;
        screenHeight_ = 240;
    }
    void SetUp() override {
        ScreenFixture::SetUp();
        VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
        VoDov::StartCharInputBuffer();
        SystemDatabase = Database();
        // Twelve filler types take the numbers 0 to 11, so the colours added next become type 12.
        for (int32_t t = 0; t < 12; ++t) gamegen::AddDatabaseType(SystemDatabase, "-", {{"-", 2}});
        gamegen::AddDatabaseType(SystemDatabase, "colours", {{"R", 1}, {"G", 1}, {"B", 1}});
        for (int32_t e = 0; e <= 12; ++e) {
            const uint32_t c = e == 10 ? kText : e == 11 ? kBack : e == 12 ? kLine : 0xFFFFFF;
            // Rows are numbered in the order they are added, and those other than 10 to 12 are
            // white. A colour is split into red, green and blue, so 0xE04010 is stored as 224, 64
            // and 16.
            gamegen::AddDatabaseRow(SystemDatabase, 12, "",
                                    {static_cast<int32_t>(c >> 16), static_cast<int32_t>(c >> 8 & 0xFF),
                                     static_cast<int32_t>(c & 0xFF)});
        }
        GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
        ResetOwners();
        // Saved before the place is set below. TearDown puts the values back by index, so both
        // lists have to keep the same order.
        saved_ = {WindowMagnification, GameScreenState.windowValue40, GameScreenState.windowValue41,
                  GameScreenState.screenValue42};
        // The entry's place, as an event sets it: system values 40 and 41.
        GameVariables->SetVariable(9000040, 20);
        GameVariables->SetVariable(9000041, 30);
    }
    void TearDown() override {
        // The interpreters that hold handles are replaced before the key inputs themselves are
        // released.
        ResetOwners();
        VoDov::ReleaseAllKeyInputs();
        WindowMagnification = saved_[0];
        GameScreenState.windowValue40 = static_cast<int16_t>(saved_[1]);
        GameScreenState.windowValue41 = static_cast<int16_t>(saved_[2]);
        GameScreenState.screenValue42 = saved_[3];
        GameVariables.reset();
        SystemDatabase = Database();
        ScreenFixture::TearDown();
    }
    // Assigning fresh objects also destroys the child, map event and parallel event interpreters,
    // which are owned through unique pointers. No handle from an earlier round is left for the
    // field to find.
    static void ResetOwners() {
        GameScreenState.systemInterpreter = Game_Interpreter();
        CurrentMap = Game_Map();
        TextEntryOpen = 0;
    }
    void Clear() {
        VoDov::MEMIMG* screen = VoDov::GetSoftDrawTargetImage();
        // Goes row by row because the distance between rows is the image's pitch, which need not
        // equal the width times four bytes.
        for (int y = 0; y < screenHeight_; ++y)
            std::memset(screen->Pixels + static_cast<size_t>(y) * screen->Base->Pitch, 0,
                        static_cast<size_t>(screenWidth_) * 4);
    }
    // Left, top, right and bottom (inclusive) of the pixels of one colour.
    std::array<int, 4> Box(uint32_t colour) const {
        // All four values stay -1 when the colour does not occur. Rows are scanned from the top,
        // so the first hit gives the top and the last one the bottom, while left and right have to
        // be compared across rows.
        std::array<int, 4> box{-1, -1, -1, -1};
        for (int y = 0; y < screenHeight_; ++y)
            for (int x = 0; x < screenWidth_; ++x) {
                if (ScreenPixel(x, y) != colour) continue;
                if (box[0] == -1 || x < box[0]) box[0] = x;
                if (box[1] == -1) box[1] = y;
                box[2] = std::max(box[2], x);
                box[3] = y;
            }
        return box;
    }
    std::array<int32_t, 4> saved_{};
};

TEST_F(TextInputField, EachWaitingInterpreterShowsItsEntryAtThePlaceInTheEntryColour) {
    struct Owner {
        // The interpreter is made through a function because ResetOwners destroys the earlier ones
        // before each round; a stored reference to a child or an event's interpreter would dangle.
        const char* name;
        std::function<Game_Interpreter&()> make;
    };
    const Owner owners[] = {
        {"main", []() -> Game_Interpreter& { return GameScreenState.systemInterpreter; }},
        {"called event",
         []() -> Game_Interpreter& {
             Game_Interpreter& caller = GameScreenState.systemInterpreter;
             caller.child = std::make_unique<Game_Interpreter>();
             // The child is linked both ways, owned by its caller and pointing back to it, and
             // only the child gets the handle.
             caller.child->parent = &caller;
             return *caller.child;
         }},
        {"map event",
         []() -> Game_Interpreter& {
             CurrentMap.events.emplace_back().interpreter = std::make_unique<Game_Interpreter>();
             return *CurrentMap.events.back().interpreter;
         }},
        {"parallel common event",
         []() -> Game_Interpreter& {
             CurrentMap.parallelCommonEvents.emplace_back().interpreter = std::make_unique<Game_Interpreter>();
             return *CurrentMap.parallelCommonEvents.back().interpreter;
         }},
    };
    for (const Owner& owner : owners) {
        for (int32_t m : {1, 2}) {
            SCOPED_TRACE(std::string(owner.name) + " x" + std::to_string(m));
            ResetOwners();
            WindowMagnification = m;
            const int h = VoDov::CreateKeyInput(20, 0, 0, 0, 0, 0);
            ASSERT_EQ(VoDov::SetKeyInputText(h, "Yu"), 0);
            VoDov::ActivateKeyInput(h);
            Game_Interpreter& in = owner.make();
            // A handle other than zero marks the interpreter as waiting for text.
            in.textInputHandle = h;
            Clear();
            DrawTextInputFields();
            // The text from the place, then the cursor, as high as the font
            // the field drew with.
            const int width = TextWidth(u"Yu");
            // Read after drawing, so that it is the size the field used at this magnification.
            const int size = VoDov::GetFontHandleSize(VoDov::DEFAULT_FONT_HANDLE);
            const std::array<int, 4> box = Box(kText);
            EXPECT_GE(box[0], 20 * m);
            // A glyph may begin a few pixels inside its cell, so the left edge has some play. The
            // other three edges are exact.
            EXPECT_LE(box[0], 20 * m + 3);
            EXPECT_EQ(box[1], 30 * m);
            // The right edge belongs to the cursor behind the text. With a magnification of 2 it
            // is 40 + width + 1: the place is multiplied, while the width is taken as measured.
            EXPECT_EQ(box[2], 20 * m + width + 1);
            EXPECT_EQ(box[3], 30 * m + size - 1);
            // The handle is taken from the interpreter before the object it names is released.
            in.textInputHandle = 0;
            VoDov::ReleaseKeyInput(h);
        }
    }
    // No interpreter waits: nothing is drawn.
    ResetOwners();
    Clear();
    DrawTextInputFields();
    EXPECT_EQ(Box(kText)[0], -1);
}

TEST_F(TextInputField, TheCompositionShowsInTheEntryColoursWithALinePerClause) {
    Platform::HWND window = MakeNotingWindow();
    ASSERT_NE(window, nullptr);
    const int h = VoDov::CreateKeyInput(20, 0, 0, 0, 0, 0);
    VoDov::ActivateKeyInput(h);
    GameScreenState.systemInterpreter.textInputHandle = h;
    // "cd" is being converted: the clauses are "ab", "cd" and "ef".
    Platform::TranslateTextEditing(window, "abcdef", 2, 2);
    Clear();
    DrawTextInputFields();
    const int size = VoDov::GetFontHandleSize(VoDov::DEFAULT_FONT_HANDLE);
    const int t = size / 10;
    // With a step of 0 the two line rows checked below would fall together. For a size of 20 the
    // step is 2 and the rows are 52 and 54.
    ASSERT_GE(t, 1);
    const int ab = 20 + TextWidth(u"ab"), cd = 20 + TextWidth(u"abcd"), end = 20 + TextWidth(u"abcdef");
    // The backgrounds are sampled in the top row, one pixel inside each clause.
    EXPECT_EQ(ScreenPixel(21, 30), kBack);
    EXPECT_EQ(ScreenPixel(ab + 1, 30), kText);  // the part being converted lies on the text colour
    EXPECT_EQ(ScreenPixel(cd + 1, 30), kBack);
    // Starts ten pixels before the text and ends ten behind it, so a line that runs too far is
    // noticed as well. The upper row is lined under all three clauses, the lower one only under
    // "cd".
    for (int x = 10; x < end + 10; ++x) {
        EXPECT_EQ(ScreenPixel(x, 30 + size + t), x >= 20 && x < end ? kLine : 0u) << x;
        EXPECT_EQ(ScreenPixel(x, 30 + size + 2 * t), x >= ab && x < cd ? kLine : 0u) << x;
    }
    // An empty text ends the composition, so that it does not carry over into later tests.
    Platform::TranslateTextEditing(window, "", 0, 0);
    GameScreenState.systemInterpreter.textInputHandle = 0;
    Platform::DestroyWindow(window);
}

// System value 42 chooses the entry's font: plain or antialiased, with or
// without the (black) edge, which shows on a white screen.
TEST_F(TextInputField, SystemValue42ChoosesAntialiasingAndTheEdge) {
    const int h = VoDov::CreateKeyInput(20, 0, 0, 0, 0, 0);
    ASSERT_EQ(VoDov::SetKeyInputText(h, "Wo"), 0);
    VoDov::ActivateKeyInput(h);
    GameScreenState.systemInterpreter.textInputHandle = h;
    const int size = VoDov::GetFontHandleSize(VoDov::DEFAULT_FONT_HANDLE);
    const int right = 20 + TextWidth(u"Wo");
    // Bit 0 of the setting turns antialiasing on and bit 1 the edge, so 3 gives both.
    struct Case {
        int32_t setting;
        bool blended, edged;
    } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        GameVariables->SetVariable(9000042, c.setting);
        VoDov::MEMIMG* screen = VoDov::GetSoftDrawTargetImage();
        for (int y = 0; y < screenHeight_; ++y)
            std::memset(screen->Pixels + static_cast<size_t>(y) * screen->Base->Pitch, 0xFF,
                        static_cast<size_t>(screenWidth_) * 4);
        DrawTextInputFields();
        // Over the text (not the cursor after it): shades between the text
        // colour and white, and black edge pixels.
        bool blended = false, edged = false;
        // The area reaches two pixels beyond the text on the left, above and below, so that the
        // edge falls inside it, and stops short of the cursor on the right.
        for (int y = 28; y < 30 + size + 2; ++y)
            for (int x = 18; x < right - 1; ++x) {
                const uint32_t p = ScreenPixel(x, y);
                edged = edged || p == 0;
                // Any colour other than the text, the edge and the white ground can only come from
                // blending, so a single such pixel is enough.
                blended = blended || (p != kText && p != 0 && p != 0xFFFFFF);
            }
        EXPECT_EQ(blended, c.blended);
        EXPECT_EQ(edged, c.edged);
    }
    GameScreenState.systemInterpreter.textInputHandle = 0;
}

TEST_F(TextInputField, TheStringInputSetsUpTheFontAndTextInputAndClosesThem) {
    GameScreenState.defaultTextSize = 18;
    WindowMagnification = 2;
    Game_Interpreter& main = GameScreenState.systemInterpreter;
    // The command asks for a text and stores it in string variable 3000001, which is read back at
    // the end.
    main.ownCommands = gamegen::CommandList({gamegen::Command({122, 3000001, 3, 12})});
    main.StartOwnList(-1, -1);
    // The first update opens the entry and leaves the interpreter waiting with a handle. The
    // update after Enter takes the text and closes it.
    main.Update();
    ASSERT_NE(main.textInputHandle, 0);
    EXPECT_EQ(VoDov::GetFontHandleSize(VoDov::DEFAULT_FONT_HANDLE), 36);  // the game's size, magnified
    EXPECT_TRUE(Platform::ImmIsTextInputEnabled());
    for (char16_t c : std::u16string(u"Yu\r")) VoDov::QueueInputCharacter(c);
    // The pump pass has to run before the next update, because the queued characters, and the
    // carriage return that finishes the entry, reach the object only here.
    VoDov::ProcessKeyInputEditing();
    main.Update();
    EXPECT_EQ(main.textInputHandle, 0);
    EXPECT_EQ(GameVariables->GetStringVariable(3000001), "Yu");
    // Closed: the game's keys reach it again past the input method.
    EXPECT_FALSE(Platform::ImmIsTextInputEnabled());
}

}  // namespace
}  // namespace SyskeysTest
