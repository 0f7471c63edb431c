// Minimal stand-in until the full window lands.
#include "Source/Platform/Window.h"

#include <cstdio>
#include <vector>

#include "Source/Platform/Locale.h"

namespace Platform {
namespace {
MessageBoxHandler handler = nullptr;

void PrintWide(const WCHAR* text) {
    if (text == nullptr) return;
    int bytes = WideCharToMultiByte(65001, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return;
    std::vector<char> out(static_cast<size_t>(bytes));
    WideCharToMultiByte(65001, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    std::fwrite(out.data(), 1, out.size() - 1, stderr);
}
}  // namespace

int MessageBoxW(HANDLE, const WCHAR* text, const WCHAR* caption, UINT type) {
    if (handler != nullptr) return handler(text, caption, type);
    PrintWide(caption);
    std::fputs(": ", stderr);
    PrintWide(text);
    std::fputs("\n", stderr);
    return IDOK;
}

void SetMessageBoxHandler(MessageBoxHandler h) { handler = h; }

}  // namespace Platform
