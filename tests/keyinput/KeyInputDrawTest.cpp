// Drawing a key-input object on the software screen: the cursor after the
// text, only for the active object, and the text kept within the clip.
#include <SDL.h>

#include <array>
#include <climits>
#include <cstring>

#include "../syskeys/SyskeysSupport.h"
#include "ImeWindow.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxInput.h"
#include "Source/Library/Main/DxInputString.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Ime.h"
#include "Source/Platform/Window.h"

#include <string>
#include <vector>

namespace SyskeysTest {
namespace {

class KeyInputDraw : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
        VoDov::StartCharInputBuffer();
        const int64_t red = VoDov::MakeScreenColorValue(255, 0, 0);
        const int64_t green = VoDov::MakeScreenColorValue(0, 255, 0);
        VoDov::SetKeyInputColors(green, red, -1, -1, -1, -1, -1, green, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    }
    void TearDown() override {
        VoDov::ReleaseAllKeyInputs();
        ScreenFixture::TearDown();
    }
    void Clear() {
        VoDov::MEMIMG* screen = VoDov::GetSoftDrawTargetImage();
        for (int y = 0; y < kHeight; ++y)
            std::memset(screen->Pixels + static_cast<size_t>(y) * screen->Base->Pitch, 0, kWidth * 4);
    }
    // The columns holding red pixels, as [first, last], or {-1, -1}.
    std::pair<int, int> RedColumns() const {
        int first = -1, last = -1;
        for (int x = 0; x < kWidth; ++x)
            for (int y = 0; y < kHeight; ++y)
                if (ScreenPixel(x, y) == 0xFF0000) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
        return {first, last};
    }
};

TEST_F(KeyInputDraw, CursorFollowsTheTextOfTheActiveObject) {
    const int h = VoDov::CreateKeyInput(20, 0, 0, 0, 0, 0);
    ASSERT_EQ(VoDov::SetKeyInputText(h, "ab"), 0);
    const int width = VoDov::MeasureTextWidthCore(u"ab", 2, -1, VoDov::DEFAULT_FONT_HANDLE, 0);
    ASSERT_GT(width, 0);

    Clear();
    ASSERT_EQ(VoDov::DrawKeyInputText(3, 2, h, 0), 0);
    EXPECT_EQ(RedColumns(), std::make_pair(-1, -1));  // not active: no cursor

    VoDov::ActivateKeyInput(h);
    Clear();
    ASSERT_EQ(VoDov::DrawKeyInputText(3, 2, h, 0), 0);
    EXPECT_EQ(RedColumns(), std::make_pair(3 + width, 3 + width + 1));

    // Home puts it before the text.
    VoDov::QueueInputCharacter(26);
    VoDov::ProcessKeyInputEditing();
    Clear();
    ASSERT_EQ(VoDov::DrawKeyInputText(3, 2, h, 0), 0);
    EXPECT_EQ(RedColumns(), std::make_pair(3, 4));
}

TEST_F(KeyInputDraw, LongTextScrollsToKeepTheCursorInOneLine) {
    const int h = VoDov::CreateKeyInput(200, 0, 0, 0, 0, 0);
    ASSERT_EQ(VoDov::SetKeyInputText(h, "abcdefghijklmnopqrstuvwxyz0123456789"), 0);
    VoDov::ActivateKeyInput(h);
    const int size = VoDov::GetFontHandleSize(VoDov::DEFAULT_FONT_HANDLE);
    // A clip of one line: the cursor at the end must stay inside it.
    VoDov::SetDrawClipRect(0, 0, kWidth, size + 2);
    Clear();
    ASSERT_EQ(VoDov::DrawKeyInputText(0, 0, h, 0), 0);
    const auto red = RedColumns();
    EXPECT_GE(red.first, 0);
    EXPECT_LT(red.second, kWidth);
    // Nothing drawn below the clip.
    for (int y = size + 2; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) ASSERT_EQ(ScreenPixel(x, y), 0u) << x << "," << y;
    // Finished objects and an empty clip are not drawn.
    VoDov::SetDrawClipRect(5, 5, 5, 20);
    EXPECT_EQ(VoDov::DrawKeyInputText(0, 0, h, 0), -1);
    VoDov::SetDrawClipRect(0, 0, kWidth, kHeight);
    VoDov::QueueInputCharacter(13);
    VoDov::ProcessKeyInputEditing();
    EXPECT_EQ(VoDov::DrawKeyInputText(0, 0, h, 0), -1);
}

TEST_F(KeyInputDraw, CompositionArrivesWholeAndCommittedTextOnce) {
    Platform::HWND window = MakeNotingWindow();
    ASSERT_NE(window, nullptr);
    const int h = VoDov::CreateKeyInput(100, 0, 0, 0, 0, 0);
    VoDov::ActivateKeyInput(h);
    VoDov::ProcessKeyInputEditing();
    EXPECT_TRUE(Platform::ImmIsTextInputEnabled());
    Seen.clear();
    // 40 bytes: longer than one plain editing event holds.
    const std::string long40 = "あいうえおかきくけこさしすx";
    ASSERT_EQ(long40.size(), 40u);
    Platform::PushSyntheticTextEditing(window, long40.c_str(), 3, 2);
    Pump();
    int cursor = -1;
    EXPECT_EQ(std::u16string(VoDov::GetImeCompositionText(&cursor)), u"あいうえおかきくけこさしすx");
    EXPECT_EQ(cursor, 3);
    EXPECT_EQ(VoDov::ImeBusyFlag, 1);
    Platform::PushSyntheticTextEditing(window, "かな", 2, 0);
    Platform::PushSyntheticTextInput(window, "かな");
    Pump();
    const std::vector<std::pair<Platform::UINT, Platform::WPARAM>> expected = {
        {Platform::WM_IME_STARTCOMPOSITION, 0}, {Platform::WM_IME_COMPOSITION, 0},
        {Platform::WM_IME_COMPOSITION, 0},      {Platform::WM_IME_ENDCOMPOSITION, 0},
        {Platform::WM_CHAR, u'か'},             {Platform::WM_CHAR, u'な'}};
    EXPECT_EQ(Seen, expected);
    EXPECT_EQ(VoDov::ImeBusyFlag, 0);
    EXPECT_EQ(std::u16string(VoDov::GetImeCompositionText(nullptr)), u"");

    // Without an active object or the setting, text input stops.
    VoDov::ReleaseKeyInput(h);
    VoDov::ProcessKeyInputEditing();
    EXPECT_FALSE(Platform::ImmIsTextInputEnabled());
    VoDov::SetImeEnabled(1);
    EXPECT_TRUE(Platform::ImmIsTextInputEnabled());
    VoDov::SetImeEnabled(0);
    Platform::DestroyWindow(window);
}

// The noting window stands in as the library's main window, active.
class KeyInputIme : public KeyInputDraw {
protected:
    void SetUp() override {
        KeyInputDraw::SetUp();
        window_ = MakeNotingWindow();
        ASSERT_NE(window_, nullptr);
        VoDov::WinData.MainWindow = window_;
        VoDov::WinData.Active = 1;
        handle_ = VoDov::CreateKeyInput(100, 0, 0, 0, 0, 0);
        VoDov::ActivateKeyInput(handle_);
    }
    void TearDown() override {
        Platform::TranslateTextEditing(window_, "", 0, 0);
        VoDov::WinData.MainWindow = nullptr;
        VoDov::WinData.Active = 0;
        Platform::DestroyWindow(window_);
        KeyInputDraw::TearDown();
    }
    static std::u16string Composition() { return VoDov::GetImeCompositionText(nullptr); }
    // Holds Shift as the keyboard reports it; the keyboard is read at most
    // once a millisecond, so the clock moves on.
    void HoldShift(bool down) {
        VoDov::IsKeyDown(0x2A);  // the first read starts the input system
        int count = 0;
        const_cast<Uint8*>(SDL_GetKeyboardState(&count))[SDL_SCANCODE_LSHIFT] = down ? 1 : 0;
        clock_.now_ += 20000;
    }
    Platform::HWND window_ = nullptr;
    int handle_ = -1;
};

// Emptying the character buffer (when an input opens) cancels a composition
// still open, so that it is not committed into the new input.
TEST_F(KeyInputIme, ClearingTheCharacterBufferCancelsTheComposition) {
    Platform::TranslateTextEditing(window_, "かな", 2, 0);
    ASSERT_EQ(Composition(), u"かな");
    Seen.clear();
    EXPECT_EQ(VoDov::ClearCharInputBuffer(), 0);
    EXPECT_EQ(Composition(), u"");
    EXPECT_EQ(VoDov::ImeBusyFlag, 0);
    EXPECT_FALSE(Platform::ImmGetComposition().composing);
    const std::vector<std::pair<Platform::UINT, Platform::WPARAM>> ended = {{Platform::WM_IME_ENDCOMPOSITION, 0}};
    EXPECT_EQ(Seen, ended);
    // The next text the input method sends starts a composition afresh.
    Seen.clear();
    Platform::TranslateTextEditing(window_, "x", 1, 0);
    ASSERT_FALSE(Seen.empty());
    EXPECT_EQ(Seen.front().first, Platform::WM_IME_STARTCOMPOSITION);
}

// The desktop's input method drops its text when the focus leaves; the
// composition stays while the window is away and, once it is back, is handed
// to the input method again unchanged.
TEST_F(KeyInputIme, ACompositionOutlivesASwitchToAnotherWindow) {
    Platform::PushSyntheticWindowEvent(window_, Platform::SyntheticWindowEvent::FocusGained);
    Pump();
    Platform::TranslateTextEditing(window_, "かんじ", 1, 0);
    Platform::PushSyntheticWindowEvent(window_, Platform::SyntheticWindowEvent::FocusLost);
    Pump();
    VoDov::HandleWindowActivation(Platform::WA_INACTIVE, 0, 0, 0);
    Platform::TranslateTextEditing(window_, "", 0, 0);
    EXPECT_EQ(Composition(), u"かんじ");
    EXPECT_EQ(VoDov::ImeBusyFlag, 1);

    Platform::PushSyntheticWindowEvent(window_, Platform::SyntheticWindowEvent::FocusGained);
    Pump();
    Seen.clear();
    VoDov::HandleWindowActivation(Platform::WA_ACTIVE, 0, 0, 0);
    VoDov::ProcessKeyInputEditing();
    const std::vector<std::pair<Platform::UINT, Platform::WPARAM>> handedBack = {
        {Platform::WM_IME_ENDCOMPOSITION, 0}, {Platform::WM_IME_STARTCOMPOSITION, 0}, {Platform::WM_IME_COMPOSITION, 0}};
    EXPECT_EQ(Seen, handedBack);
    int cursor = -1;
    EXPECT_EQ(std::u16string(VoDov::GetImeCompositionText(&cursor)), u"かんじ");
    EXPECT_EQ(cursor, 3);
    EXPECT_EQ(VoDov::ImeBusyFlag, 1);
    // With the focus there, an empty text ends it as before.
    Platform::TranslateTextEditing(window_, "", 0, 0);
    EXPECT_EQ(Composition(), u"");
}

// The part being converted splits the composition into three clauses; each
// is underlined as one, the part itself twice as thick.
TEST_F(KeyInputIme, EachClauseOfTheCompositionIsUnderlinedAsOne) {
    const int64_t blue = VoDov::MakeScreenColorValue(0, 0, 255);
    VoDov::SetKeyInputColors(-1, -1, -1, -1, blue, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const int size = VoDov::GetFontHandleSize(VoDov::DEFAULT_FONT_HANDLE);
    const int t = size / 10;
    ASSERT_GE(t, 1);
    auto width = [](const char16_t* text) {
        return VoDov::MeasureTextWidthCore(text, static_cast<int>(std::char_traits<char16_t>::length(text)), -1,
                                           VoDov::DEFAULT_FONT_HANDLE, 0);
    };
    const int x0 = 3, y0 = 2;
    const int ab = x0 + width(u"ab"), abcd = x0 + width(u"abcd"), end = x0 + width(u"abcdef");
    ASSERT_LT(end, kWidth);
    const int thin = y0 + size + t, thick = y0 + size + 2 * t;  // first rows of and below the thin line
    struct Case {
        const char* text;
        int start, length;
        int thickFrom, thickTo;  // columns of the doubled line
    } cases[] = {{"abcdef", 2, 2, ab, abcd}, {"abcdef", 0, 6, x0, end}, {"abcdef", 6, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.length));
        Platform::TranslateTextEditing(window_, c.text, c.start, c.length);
        Clear();
        ASSERT_EQ(VoDov::DrawKeyInputText(x0, y0, handle_, 0), 0);
        for (int x = 0; x < kWidth; ++x) {
            const bool under = x >= x0 && x < end;
            EXPECT_EQ(ScreenPixel(x, thin), under ? 0x0000FFu : 0u) << x;
            EXPECT_EQ(ScreenPixel(x, thick), x >= c.thickFrom && x < c.thickTo ? 0x0000FFu : 0u) << x;
        }
    }
}

// The desktop's candidate list opens under the cursor where the window shows
// it: a window at twice the game's size doubles the place.
TEST_F(KeyInputIme, TheCandidatePopupOpensUnderTheCursorAsTheWindowShowsIt) {
    ASSERT_EQ(VoDov::SetKeyInputText(handle_, "ab"), 0);
    const int width = VoDov::MeasureTextWidthCore(u"ab", 2, -1, VoDov::DEFAULT_FONT_HANDLE, 0);
    const int size = VoDov::GetFontHandleSize(VoDov::DEFAULT_FONT_HANDLE);
    for (double scale : {1.0, 2.0}) {
        VoDov::WinData.MainWindow = nullptr;  // a resize of no window
        VoDov::SetWindowScaleRate(scale, scale);
        VoDov::WinData.MainWindow = window_;
        ASSERT_EQ(VoDov::DrawKeyInputText(3, 2, handle_, 1), 0);
        const Platform::RECT r = Platform::ImmGetCompositionRect();
        const int s = static_cast<int>(scale);
        EXPECT_EQ(r.left, (3 + width) * s) << scale;
        EXPECT_EQ(r.top, 2 * s) << scale;
        EXPECT_EQ(r.right, (3 + width + 2) * s) << scale;
        EXPECT_EQ(r.bottom, (2 + size) * s) << scale;
    }
    VoDov::WinData.MainWindow = nullptr;
    VoDov::SetWindowScaleRate(1.0, 1.0);
    VoDov::WinData.MainWindow = window_;
}

// What the field shows, read on the screen: where the cursor and the
// composition go at the clip's right edge, where a start point outside the
// clip lands, the selection and composition colours and which of them a
// colour call keeps, and the composition of a single-byte-only object.
TEST_F(KeyInputIme, DrawingTable) {
    const int size = VoDov::GetFontHandleSize(VoDov::DEFAULT_FONT_HANDLE);
    const int h = size + (size / 10) * 3;
    ASSERT_GE(3 * size, kHeight);  // three bands of the font's height cover the screen
    auto width = [](const char16_t* text) {
        return VoDov::MeasureTextWidthCore(text, static_cast<int>(std::char_traits<char16_t>::length(text)), -1,
                                           VoDov::DEFAULT_FONT_HANDLE, 0);
    };
    const int wa = width(u"a"), wb = width(u"b"), w2 = width(u"ab"), w3 = width(u"abc");
    ASSERT_GT(wa, 4);
    constexpr uint32_t red = 0xFF0000, yellow = 0xFFFF00, blue = 0x0000FF, magenta = 0xFF00FF, gray = 0x808080,
                       white = 0xFFFFFF, cyan = 0x00FFFF;
    auto colour = [](uint32_t c) { return VoDov::MakeScreenColorValue(c >> 16, c >> 8 & 0xFF, c & 0xFF); };
    using Colours = std::array<int64_t, 17>;
    auto colours = [](std::initializer_list<std::pair<int, int64_t>> set) {
        Colours c;
        c.fill(-1);
        for (const auto& [argument, value] : set) c[static_cast<size_t>(argument - 1)] = value;
        return c;
    };
    const Colours selectionSet = colours({{13, colour(magenta)}, {15, colour(blue)}});
    const Colours keepAll = colours({});

    // The columns holding a colour in the band [top, top + size): exactly
    // first to last (-1, -1: none), or, when not exact, somewhere within.
    struct Span {
        uint32_t colour;
        int top, first, last;
        bool exact = true;
    };
    struct Row {
        const char* label;
        int x, y;
        std::u16string text;
        std::u16string keys;                // applied with Shift held
        std::vector<Colours> colourCalls;   // after the test's own colours
        const char* composing = nullptr;    // UTF-8
        int fontKind = -1;
        int singleByteOnly = 0;
        bool compositionOnly = false;       // DrawImeComposition(x, y) instead of the field
        bool activateOther = false;         // another object is made active before drawing
        std::vector<Span> spans;
        int clipBottom = kHeight;
    };
    const int y = 2, l0 = y, l1 = y + h;
    const constexpr char16_t left = 29;
    const std::vector<Row> rows = {
        {"cursor 4 pixels before the edge", kWidth - w2 - 4, y, u"ab", u"", {}, nullptr, -1, 0, false, false,
         {{red, l0, kWidth - 4, kWidth - 3}, {red, l1, -1, -1}}},
        {"cursor 2 pixels before the edge", kWidth - w2 - 2, y, u"ab", u"", {}, nullptr, -1, 0, false, false,
         {{red, l0, kWidth - 2, kWidth - 1}, {red, l1, -1, -1}}},
        {"cursor crossing the edge goes on at the start of the next line", kWidth - w2 - 1, y, u"ab", u"", {},
         nullptr, -1, 0, false, false, {{red, l0, kWidth - 1, kWidth - 1}, {red, l1, kWidth - w2 - 1, kWidth - w2 - 1}}},
        {"cursor at the edge shows whole on the next line", kWidth - w2, y, u"ab", u"", {}, nullptr, -1, 0, false,
         false, {{red, l0, -1, -1}, {red, l1, kWidth - w2, kWidth - w2 + 1}}},
        {"in a clip of one line a cursor at the edge scrolls the text", kWidth - w2, y, u"ab", u"", {}, nullptr, -1,
         0, false, false, {{red, l0, kWidth - w2 + wb, kWidth - w2 + wb + 1}}, y + size},
        {"a start right of the clip goes down a line", kWidth + 5, y, u"", u"", {}, nullptr, -1, 0, false, false,
         {{red, l0, -1, -1}, {red, l1, 5, 6}}},
        {"a far-off start draws nothing", INT_MAX, INT_MAX, u"ab", u"", {}, nullptr, -1, 0, false, false,
         {{red, 0, -1, -1}, {red, size, -1, -1}, {red, 2 * size, -1, -1}}},
        {"selection in the colours given", 3, y, u"abc", {left, left}, {selectionSet}, nullptr, -1, 0, false, false,
         {{blue, l0, 3 + wa, 3 + w3 - 1}, {magenta, l0, 3 + wa, 3 + w3 - 1, false}}},
        {"colours kept give the default selection colours", 3, y, u"abc", {left, left}, {selectionSet, keepAll},
         nullptr, -1, 0, false, false,
         {{gray, l0, 3 + wa, 3 + w3 - 1}, {blue, l0, -1, -1}, {white, l0, 3 + wa, 3 + w3 - 1, false}}},
        {"activating another object clears the selection", 3, y, u"abc", {left, left}, {selectionSet}, nullptr, -1,
         0, false, true, {{blue, l0, -1, -1}, {red, l0, -1, -1}}},
        {"composition at the edge starts the next line", kWidth - w2, y, u"ab", u"", {}, "ab", -1, 0, false, false,
         {{yellow, l0, -1, -1}, {yellow, l1, kWidth - w2, kWidth - 1}}},
        {"composition without room for its first character starts the next line", kWidth - w2 - 4, y, u"ab", u"",
         {}, "ab", -1, 0, false, false, {{yellow, l0, -1, -1}, {yellow, l1, kWidth - w2 - 4, kWidth - 5}}},
        {"composition drawn from right of the clip goes down a line", kWidth + 3, y, u"", u"", {}, "ab", -1, 0, true,
         false, {{yellow, l0, -1, -1}, {yellow, l1, 3, 3 + w2 - 1}}},
        {"composition without room at its start goes on at the clip's left", kWidth - 4, y, u"", u"", {}, "ab", -1,
         0, true, false, {{yellow, l0, -1, -1}, {yellow, l1, 0, w2 - 1}}},
        {"composition text and edge in the colours given", 3, y, u"", u"", {colours({{16, colour(blue)}, {17, colour(cyan)}})},
         "ab", 1, 0, false, false, {{blue, l0, 3, kWidth - 1, false}, {cyan, l0, 0, kWidth - 1, false}}},
        {"a single-byte-only object shows no composition", 3, y, u"a", u"", {}, "ab", -1, 1, false, false,
         {{yellow, l0, -1, -1}, {red, l0, 3 + wa, 3 + wa + 1}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        VoDov::StartCharInputBuffer();
        VoDov::SetKeyInputColors(colour(0x00FF00), colour(red), -1, -1, -1, -1, -1, colour(0x00FF00), -1, -1, -1,
                                 -1, -1, -1, -1, -1, -1);
        for (const Colours& c : r.colourCalls)
            VoDov::SetKeyInputColors(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12],
                                     c[13], c[14], c[15], c[16]);
        VoDov::SetDefaultFontKind(r.fontKind);
        const int object = VoDov::CreateKeyInput(20, 0, r.singleByteOnly, 0, 0, 0);
        ASSERT_GE(object, 0);
        ASSERT_EQ(VoDov::SetKeyInputTextWide(object, r.text.c_str()), 0);
        ASSERT_EQ(VoDov::ActivateKeyInput(object), 0);
        HoldShift(true);
        for (char16_t key : r.keys) VoDov::QueueInputCharacter(key);
        VoDov::ProcessKeyInputEditing();
        HoldShift(false);
        if (r.activateOther) VoDov::ActivateKeyInput(VoDov::CreateKeyInput(20, 0, 0, 0, 0, 0));
        if (r.composing != nullptr) Platform::TranslateTextEditing(window_, r.composing, 0, 0);
        VoDov::SetDrawClipRect(0, 0, kWidth, r.clipBottom);
        Clear();
        if (r.compositionOnly)
            EXPECT_EQ(VoDov::DrawImeComposition(r.x, r.y, 5, 0), 0);
        else
            EXPECT_EQ(VoDov::DrawKeyInputText(r.x, r.y, object, 0), 0);
        for (const Span& span : r.spans) {
            int first = -1, last = -1;
            for (int x = 0; x < kWidth; ++x)
                for (int row = span.top; row < std::min(span.top + size, kHeight); ++row)
                    if (ScreenPixel(x, row) == span.colour) {
                        if (first < 0) first = x;
                        last = x;
                        break;
                    }
            const std::string what = "colour " + std::to_string(span.colour) + " from row " + std::to_string(span.top);
            if (span.exact) {
                EXPECT_EQ(std::make_pair(first, last), std::make_pair(span.first, span.last)) << what;
            } else {
                EXPECT_GE(first, span.first) << what;
                EXPECT_LE(last, span.last) << what;
                EXPECT_GE(last, 0) << what;
            }
        }
        Platform::TranslateTextEditing(window_, "", 0, 0);
        VoDov::SetDrawClipRect(0, 0, kWidth, kHeight);
        VoDov::SetDefaultFontKind(-1);
        VoDov::ReleaseAllKeyInputs();
    }
}

// The composition cursor counts characters: a pair before it is one.
TEST_F(KeyInputIme, TheCompositionCursorCountsAPairAsOneCharacter) {
    Platform::TranslateTextEditing(window_, "\xF0\x9F\x98\x80x", 1, 0);
    int cursor = -1;
    EXPECT_EQ(std::u16string(VoDov::GetImeCompositionText(&cursor)), u"\U0001F600x");
    EXPECT_EQ(cursor, 1);
}

TEST_F(KeyInputDraw, CompositionIsDrawnAtTheCursor) {
    Platform::HWND window = MakeNotingWindow();
    ASSERT_NE(window, nullptr);
    const int h = VoDov::CreateKeyInput(100, 0, 0, 0, 0, 0);
    ASSERT_EQ(VoDov::SetKeyInputText(h, "a"), 0);
    VoDov::ActivateKeyInput(h);
    Platform::TranslateTextEditing(window, "x", 1, 0);
    const int width = VoDov::MeasureTextWidthCore(u"a", 1, -1, VoDov::DEFAULT_FONT_HANDLE, 0);
    Clear();
    ASSERT_EQ(VoDov::DrawKeyInputText(3, 2, h, 0), 0);
    // The composition's yellow back begins right at the cursor.
    int firstYellow = -1;
    for (int x = 0; x < kWidth && firstYellow < 0; ++x)
        if (ScreenPixel(x, 3) == 0xFFFF00) firstYellow = x;
    EXPECT_EQ(firstYellow, 3 + width);
    Platform::TranslateTextEditing(window, "", 0, 0);
    Platform::DestroyWindow(window);
}

}  // namespace
}  // namespace SyskeysTest
