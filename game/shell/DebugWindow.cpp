/*
 * Runs a small second window beside the game's that shows the tail of the debug text and offers a
 * button to save all of it. The window has no child controls: PaintWindow composes text box, hint
 * and button in a memory picture and copies it over, and clicks are compared with the button's
 * rectangle. UpdateDebugWindow ties it to the shared flags, closing the window once
 * DebugWindowOpen is 0 and refilling it when DebugWindowChanged is set. The window handle, the
 * shown text and the font are file-level state that CreateDebugWindow and DestroyDebugWindow set
 * up and release.
 */
#include "game/shell/DebugWindow.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Gdi.h"
#include "Source/Platform/Shell.h"
#include "Source/Platform/Window.h"
#include "game/base/DebugWindow.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameFiles.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/texts/MessageTable.h"

namespace {

constexpr Platform::UINT CommandMessage = 0x0111;  // WM_COMMAND
// Limits only what is displayed; SaveDebugLog writes the whole of DebugWindowText.
constexpr size_t ShownBytes = 2000;
const char16_t* const ClassName = u"GameDebugWindow";

// The window's layout in pixels: the text box above, the hint and the
// save button below (132 x 295 dialog units at 6 x 13 pixels a unit pair).
constexpr int WindowWidth = 198;
constexpr int WindowHeight = 480;
// Serves the drawing, the click test and the right limit of the hint, so moving it keeps the three
// in step.
constexpr Platform::RECT SaveButton = {141, 445, 197, 475};

constexpr Platform::RECT TextBox = {0, 0, 198, 439};
constexpr int HintTop = 446;
constexpr int TextFontSize = 12;

// Null while no window exists, which the functions below use as their test.
Platform::HWND Window = nullptr;
std::string Shown;
int TextFont = -1;
std::vector<uint32_t> Picture;  // the window's client area, 0x00RRGGBB, top row first

// Cuts the rectangle to the picture, so one that reaches past an edge does not write outside the
// buffer. Right and bottom are exclusive, and Picture must already have its full size.
void Fill(const Platform::RECT& r, uint32_t rgb) {
    for (int y = std::max(0, static_cast<int>(r.top)); y < std::min(static_cast<int>(r.bottom), WindowHeight); ++y)
        for (int x = std::max(0, static_cast<int>(r.left)); x < std::min(static_cast<int>(r.right), WindowWidth); ++x)
            Picture[static_cast<size_t>(y) * WindowWidth + x] = rgb;
}

// The lines lie inside r, because its right and bottom edges are exclusive.
void Frame(const Platform::RECT& r, uint32_t rgb) {
    Fill({r.left, r.top, r.right, r.top + 1}, rgb);
    Fill({r.left, r.bottom - 1, r.right, r.bottom}, rgb);
    Fill({r.left, r.top, r.left + 1, r.bottom}, rgb);
    Fill({r.right - 1, r.top, r.right, r.bottom}, rgb);
}

// The window's own font: drawn from system memory, so it can go into the
// window's picture whichever renderer draws the game.
VoDov::FontHandleData* WindowFont() {
    // The font is made once and reused. The validity check covers a handle the library has dropped
    // in the meantime; a new one is then created.
    if (TextFont != -1 && VoDov::IsFontHandleValid(TextFont)) return VoDov::GetFontHandleRecord(TextFont);
    VoDov::FontCreateParams params;
    VoDov::GetFontCreateParams(&params);
    params.noTextureCache = 1;
    TextFont = VoDov::CreateFontToHandleBase(&params, nullptr, TextFontSize, -1, 0, -1, -1, 0, -1, 0);
    return TextFont == -1 ? nullptr : VoDov::GetFontHandleRecord(TextFont);
}

// The text is cut at clip and not wrapped, so a long log line ends at the edge of the box.
void DrawLine(VoDov::MEMIMG& image, VoDov::FontHandleData* font, int x, int y, const std::u16string& text,
              const Platform::RECT& clip) {
    if (text.empty()) return;
    VoDov::DrawTextCore(1, x, y, 0.0f, 0.0f, 1, 0, 1.0, 1.0, 0, 0.0f, 0.0f, 0.0, text.c_str(),
                        VoDov::MakeScreenColorValue(0, 0, 0), &image, &clip, 1, font, 0,
                        static_cast<int>(text.size()), 0, nullptr, nullptr, nullptr, 0, nullptr, 0);
}

// Draws the window as its controls would look: the text box with the end of
// the shown text (its last lines, scrolled to the end), the key hint and the
// save button; then puts the picture on the window.
void PaintWindow() {
    // FillDebugList may call this without a window; then only Shown has been updated.
    if (Window == nullptr) return;
    // Sizes the buffer as well as clearing it, so it has to come before the first Fill.
    Picture.assign(static_cast<size_t>(WindowWidth) * WindowHeight, 0xF0F0F0);
    Fill(TextBox, 0xFFFFFF);
    Frame(TextBox, 0xA0A0A0);
    Fill(SaveButton, 0xE1E1E1);
    Frame(SaveButton, 0xADADAD);
    VoDov::MEMIMG image{};
    // Must run before the width measurements below, since it is what gives TextFont a valid
    // handle.
    VoDov::FontHandleData* font = WindowFont();
    // The soft image is laid over Picture's own memory, so the text lands directly in it and the
    // vector must not be resized until the drawing is done. If the font or the image fails, the
    // boxes are still shown without text.
    if (font != nullptr &&
        VoDov::SetUpSoftImage(&image, WindowWidth, WindowHeight, WindowWidth * 4, 0, 1, 0, 0, 0, Picture.data()) == 0) {
        const int lineHeight = font->params.cellHeight;
        std::vector<std::u16string> lines(1);
        for (char16_t c : LocaleCodePageToWide(Shown, DataLocaleName())) {
            if (c == u'\n') lines.emplace_back();
            else if (c != u'\r') lines.back() += c;
        }
        // A closing line break leaves an empty last line, which would waste a row of the box.
        if (lines.back().empty() && lines.size() > 1) lines.pop_back();
        const Platform::RECT inside = {TextBox.left + 2, TextBox.top + 2, TextBox.right - 2, TextBox.bottom - 2};
        // The inside is 435 pixels high, so a 12-pixel line gives 36 rows; of 50 lines the first
        // 14 are then skipped.
        const int rows = std::max(1, static_cast<int>((inside.bottom - inside.top) / lineHeight));
        const size_t first = lines.size() > static_cast<size_t>(rows) ? lines.size() - static_cast<size_t>(rows) : 0;
        int y = inside.top;
        for (size_t i = first; i < lines.size(); ++i, y += lineHeight) DrawLine(image, font, inside.left, y, lines[i], inside);
        // The hint wraps within its area between its words, never inside
        // one (a word wider than the area alone is cut where it reaches the
        // button); every line starts at the margin its leading space gives
        // the first.
        const Platform::RECT hint = {0, HintTop, SaveButton.left - 1, WindowHeight};
        const std::u16string margin = u" ";
        const int marginWidth = VoDov::MeasureTextWidthCore(margin.c_str(), 1, -1, TextFont, 0);
        const int room = hint.right - hint.left - marginWidth;
        auto width = [](const std::u16string& text) {
            return VoDov::MeasureTextWidthCore(text.c_str(), static_cast<int>(text.size()), -1, TextFont, 0);
        };
        std::vector<std::u16string> hintLines(1);
        // The hint wraps between its four words (their ends in the text).
        const std::u16string hintText = u"F3:デバッグウィンドウ切換";
        size_t wordStart = 0;
        // The numbers are end positions in hintText, counted in UTF-16 units, so they have to
        // change together with the text.
        for (const size_t wordEnd : {3, 7, 12, 14}) {
            const std::u16string word = hintText.substr(wordStart, wordEnd - wordStart);
            wordStart = wordEnd;
            // The test for an empty line keeps a word that is too wide from leaving a blank line
            // before it.
            if (!hintLines.back().empty() && width(hintLines.back() + word) > room) hintLines.emplace_back();
            for (const char16_t c : word) {
                // Breaks inside a word only if the word alone exceeds the room; otherwise the
                // check before the loop has already made space for it.
                if (!hintLines.back().empty() && width(hintLines.back() + c) > room &&
                    width(word) > room)
                    hintLines.emplace_back();
                hintLines.back() += c;
            }
        }
        int hintY = HintTop;
        for (const std::u16string& hintLine : hintLines) {
            // With 12-pixel lines the hint can fill y 446, 458 and 470; a fourth line at 482 would
            // start below the window.
            if (hintY >= WindowHeight) break;
            DrawLine(image, font, marginWidth, hintY, hintLine, hint);
            hintY += lineHeight;
        }
        const std::u16string label = u"ログ保存";
        const int labelWidth = VoDov::MeasureTextWidthCore(label.c_str(), static_cast<int>(label.size()), -1, TextFont, 0);
        DrawLine(image, font, (SaveButton.left + SaveButton.right - labelWidth) / 2,
                 (SaveButton.top + SaveButton.bottom - lineHeight) / 2, label, SaveButton);
    }
    // image was zeroed at the start, so Base is still null when no soft image was set up.
    if (image.Base != nullptr) VoDov::FreeSoftImage(&image);
    Platform::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = WindowWidth;
    info.bmiHeader.biHeight = -WindowHeight;  // top row first
    info.bmiHeader.biPlanes = 1;
    // 32 bits a pixel match the 0x00RRGGBB values in Picture, so the rows need no conversion or
    // padding.
    info.bmiHeader.biBitCount = 32;
    if (Platform::HDC context = Platform::GetDC(Window)) {
        Platform::SetDIBitsToDevice(context, 0, 0, WindowWidth, WindowHeight, 0, 0, 0, WindowHeight, Picture.data(), &info,
                                    0);
        Platform::ReleaseDC(Window, context);
    }
}

Platform::LRESULT DebugDialogProc(Platform::HWND window, Platform::UINT message, Platform::WPARAM wParam,
                                  Platform::LPARAM lParam) {
    switch (message) {
        // Closing goes through DestroyDebugWindow rather than the default handling, so the open
        // flag, the handle and the font are reset too.
        case Platform::WM_CLOSE:
            DestroyDebugWindow();
            return 0;
        case Platform::WM_LBUTTONDOWN: {
            // The two halves of lParam are signed 16-bit values; without the cast a negative
            // coordinate would turn into a large positive one.
            const int x = static_cast<int16_t>(Platform::LoWord(static_cast<uintptr_t>(lParam)));
            const int y = static_cast<int16_t>(Platform::HiWord(static_cast<uintptr_t>(lParam)));
            // Sends the command a real button control would send, so the saving itself is handled
            // in one place below.
            if (x >= SaveButton.left && x < SaveButton.right && y >= SaveButton.top && y < SaveButton.bottom)
                Platform::SendMessageW(window, CommandMessage, DebugSaveButtonId, 0);
            return 0;
        }
        case CommandMessage:
            if (Platform::LoWord(wParam) == DebugSaveButtonId) {
                // The present setting is read first and put back afterwards, so saving changes it
                // only for its own duration.
                const int own = VoDov::GetRunWhileInactive();
                VoDov::SetRunWhileInactive(1);
                SaveDebugLog();
                VoDov::SetRunWhileInactive(own);
                if (Window != nullptr) Platform::SetForegroundWindow(Window);
                // Comes after the debug window's turn, so the game window is the one left in
                // front.
                if (auto game = VoDov::GetLibraryWindowHandle()) Platform::SetForegroundWindow(game);
                return 0;
            }
            break;
        default: break;
    }
    return Platform::DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterOnce() {
    // The static runs the registration on the first call only, because registering the same class
    // name again would fail. Its result is kept, so a failure is not retried.
    static bool registered = [] {
        Platform::WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = DebugDialogProc;
        c.lpszClassName = ClassName;
        return Platform::RegisterClassExW(&c) != 0;
    }();
    return registered;
}

}  // namespace

void CreateDebugWindow() {
    // A second call while the window is open leaves it and its text as they are.
    if (Window != nullptr) return;
    Platform::HWND game = VoDov::GetLibraryWindowHandle();
    int x = 0, y = 0;
    Platform::RECT r{};
    if (game != nullptr && Platform::GetWindowRect(game, &r)) {
        // Beside the game window, but never closer than 200 pixels to the
        // right edge of its monitor.
        x = std::min(static_cast<int>(r.right) + 2, static_cast<int>(MonitorRect.right) - 200);
        y = r.top;
    }
    if (RegisterOnce())
        Window = Platform::CreateWindowExW(0, ClassName, u"デバッグウィンドウ",
                                           Platform::WS_POPUP | Platform::WS_CAPTION | Platform::WS_SYSMENU |
                                               Platform::WS_MINIMIZEBOX,
                                           x, y, WindowWidth, WindowHeight, game, nullptr, nullptr, nullptr);
    if (Window != nullptr) {
        VoDov::SetWindowOptionPointer(Window);
        Platform::ShowWindow(Window, Platform::SW_SHOW);
        // Showing the new window can take the focus, so the game gets it back for its keys.
        if (game != nullptr) Platform::SetForegroundWindow(game);
    }
    DebugWindowText.clear();
    Shown.clear();
    // Makes the next UpdateDebugWindow paint the window for the first time.
    DebugWindowChanged = true;
    DebugWindowOpen = 1;
}

void DestroyDebugWindow() {
    DebugWindowOpen = 0;
    if (Window == nullptr) return;
    Platform::HWND window = Window;
    // Cleared before DestroyWindow, which sends messages to the window procedure while it runs; a
    // nested call then finds no window and returns.
    Window = nullptr;
    VoDov::SetWindowOptionPointer(nullptr);
    Platform::DestroyWindow(window);
    if (TextFont != -1) VoDov::DeleteFontHandle(TextFont);
    // Marks the font as gone, so WindowFont creates a new one when the window is opened again.
    TextFont = -1;
}

// Code elsewhere can close the window by setting DebugWindowOpen to 0; the window itself goes at
// the next call here. The order matters, as a window about to close need not be repainted.
void UpdateDebugWindow() {
    if (DebugWindowOpen == 0 && Window != nullptr) DestroyDebugWindow();
    if (DebugWindowChanged) FillDebugList();
}

void FillDebugList() {
    if (DebugWindowOpen == 1) {
        // Takes the last 2000 bytes: a text of 5000 starts at 3000, so the first shown line may
        // begin partway through. A shorter text is shown whole.
        const size_t from = DebugWindowText.size() > ShownBytes ? DebugWindowText.size() - ShownBytes : 0;
        Shown = RestoreBackslashes(DebugWindowText.substr(from));
        PaintWindow();
    }
    // Cleared even when the window is closed, so text added meanwhile does not lead to a later
    // repaint; CreateDebugWindow starts with empty text anyway.
    DebugWindowChanged = false;
}

// Returns false only after the player has been told, so a caller need not report the failure
// again.
bool WriteTextFile(const std::string& text, const std::string& fileName) {
    if (WriteGameTextFile(fileName, text)) return true;
    const std::string message = FormatMessageText("%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。", fileName.c_str());
    ShowPlayerBox(nullptr, Utf8ToWide(message).c_str(), Utf8ToWide(GetMessageText("書き込みエラー")).c_str(),
                  Platform::MB_OK);
    return false;
}

void SaveDebugLog() {
    // Line ends are brought to a plain line feed first, so text with mixed ends is handed on in
    // one form.
    const std::string text = RestoreBackslashes(ReplaceAll(DebugWindowText, "\r\n", "\n"));
    WriteTextFile(text, "DebugLog.txt");
    Platform::ShellOpen((GameFolder + "DebugLog.txt").c_str());
    ShowErrorMessage(GetMessageText("デバッグウィンドウの内容をDebugLog.txtにセーブしました"), "", "");
}

// A reference to the live text: the next fill, or a newly created window, changes what it refers
// to.
const std::string& DebugWindowShownText() { return Shown; }

Platform::HWND__* DebugWindowHandle() { return Window; }
