#include "game/shell/DebugWindow.h"

#include <algorithm>

#include "Source/Library/Main/Windows/DxWindow.h"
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
constexpr size_t ShownBytes = 2000;
const char16_t* const ClassName = u"GameDebugWindow";

// The window's layout in pixels: the text box above, the hint and the
// save button below (132 x 295 dialog units at 6 x 13 pixels a unit pair).
constexpr int WindowWidth = 198;
constexpr int WindowHeight = 480;
constexpr Platform::RECT SaveButton = {141, 445, 197, 475};

Platform::HWND Window = nullptr;
std::string Shown;

Platform::LRESULT DebugDialogProc(Platform::HWND window, Platform::UINT message, Platform::WPARAM wParam,
                                  Platform::LPARAM lParam) {
    switch (message) {
        case Platform::WM_CLOSE:
            DestroyDebugWindow();
            return 0;
        case Platform::WM_LBUTTONDOWN: {
            const int x = static_cast<int16_t>(Platform::LoWord(static_cast<uintptr_t>(lParam)));
            const int y = static_cast<int16_t>(Platform::HiWord(static_cast<uintptr_t>(lParam)));
            if (x >= SaveButton.left && x < SaveButton.right && y >= SaveButton.top && y < SaveButton.bottom)
                Platform::SendMessageW(window, CommandMessage, DebugSaveButtonId, 0);
            return 0;
        }
        case CommandMessage:
            if (Platform::LoWord(wParam) == DebugSaveButtonId) {
                const int own = VoDov::GetRunWhileInactive();
                VoDov::SetRunWhileInactive(1);
                SaveDebugLog();
                VoDov::SetRunWhileInactive(own);
                if (Window != nullptr) Platform::SetForegroundWindow(Window);
                if (auto game = VoDov::GetLibraryWindowHandle()) Platform::SetForegroundWindow(game);
                return 0;
            }
            break;
        default: break;
    }
    return Platform::DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterOnce() {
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
    if (Window != nullptr) return;
    Platform::HWND game = VoDov::GetLibraryWindowHandle();
    int x = 0, y = 0;
    Platform::RECT r{};
    if (game != nullptr && Platform::GetWindowRect(game, &r)) {
        x = r.right + 2;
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
        if (game != nullptr) Platform::SetForegroundWindow(game);
    }
    DebugWindowText.clear();
    Shown.clear();
    DebugWindowChanged = true;
    DebugWindowOpen = 1;
}

void DestroyDebugWindow() {
    DebugWindowOpen = 0;
    if (Window == nullptr) return;
    Platform::HWND window = Window;
    Window = nullptr;
    VoDov::SetWindowOptionPointer(nullptr);
    Platform::DestroyWindow(window);
}

void UpdateDebugWindow() {
    if (DebugWindowOpen == 0 && Window != nullptr) DestroyDebugWindow();
    if (DebugWindowChanged) FillDebugList();
}

void FillDebugList() {
    if (DebugWindowOpen == 1) {
        const size_t from = DebugWindowText.size() > ShownBytes ? DebugWindowText.size() - ShownBytes : 0;
        Shown = RestoreBackslashes(DebugWindowText.substr(from));
    }
    DebugWindowChanged = false;
}

bool WriteTextFile(const std::string& text, const std::string& fileName) {
    if (WriteGameTextFile(fileName, text)) return true;
    const std::string message = FormatMessageText("%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。", fileName.c_str());
    Platform::MessageBoxW(nullptr, Utf8ToWide(message).c_str(), Utf8ToWide(GetMessageText("書き込みエラー")).c_str(),
                          Platform::MB_OK);
    return false;
}

void SaveDebugLog() {
    const std::string text = RestoreBackslashes(ReplaceAll(DebugWindowText, "\r\n", "\n"));
    WriteTextFile(text, "DebugLog.txt");
    Platform::ShellOpen((GameFolder + "DebugLog.txt").c_str());
    ShowErrorMessage(GetMessageText("デバッグウィンドウの内容をDebugLog.txtにセーブしました"), "", "");
}

const std::string& DebugWindowShownText() { return Shown; }

Platform::HWND__* DebugWindowHandle() { return Window; }
