// Minimal stand-in until the full window lands.
#include "Source/Platform/Window.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace Platform {
namespace {
MessageBoxHandler handler = nullptr;

// UTF-16 to UTF-8 by hand: the message box must work before anything else.
void PrintWide(const WCHAR* text) {
    if (text == nullptr) return;
    std::string out;
    for (size_t i = 0; text[i] != 0; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    std::fwrite(out.data(), 1, out.size(), stderr);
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
