// A window that stands in for the library's main window in the text-input
// tests: its procedure notes the character and input-method messages and
// hands the input method's to the library, as the library's own does.
#pragma once

#include <utility>
#include <vector>

#include "Source/Library/Main/DxInputString.h"
#include "Source/Platform/Window.h"

namespace SyskeysTest {

inline std::vector<std::pair<Platform::UINT, Platform::WPARAM>> Seen;
inline Platform::LRESULT NotingProc(Platform::HWND window, Platform::UINT message, Platform::WPARAM wParam,
                                    Platform::LPARAM lParam) {
    if (message == Platform::WM_CHAR || (message >= Platform::WM_IME_STARTCOMPOSITION &&
                                         message <= Platform::WM_IME_COMPOSITION))
        Seen.emplace_back(message, wParam);
    if (message >= Platform::WM_IME_STARTCOMPOSITION && message <= Platform::WM_IME_COMPOSITION)
        return VoDov::HandleImeMessage(window, message, wParam, lParam);
    return Platform::DefWindowProcW(window, message, wParam, lParam);
}

inline Platform::HWND MakeNotingWindow() {
    static const bool registered = [] {
        Platform::WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = NotingProc;
        c.lpszClassName = u"KeyInputImeTest";
        return Platform::RegisterClassExW(&c) != 0;
    }();
    if (!registered) return nullptr;
    return Platform::CreateWindowExW(0, u"KeyInputImeTest", u"ime", Platform::WS_POPUP, 0, 0, 64, 48, nullptr,
                                     nullptr, nullptr, nullptr);
}

inline void Pump() {
    Platform::MSG message;
    while (Platform::PeekMessageW(&message, nullptr, 0, 0, Platform::PM_REMOVE)) Platform::DispatchMessageW(&message);
}

}  // namespace SyskeysTest
