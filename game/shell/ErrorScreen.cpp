#include "game/shell/ErrorScreen.h"

#include <cstdio>

#include "Source/Platform/File.h"
#include "game/interpreter/Game_Interpreter.h"

std::string LastErrorText;

namespace {

bool AppendOnce(const std::string& line) {
    Platform::HANDLE file = Platform::CreateFileW(u"Game_ErrorLog.txt", Platform::GENERIC_WRITE, 0,
                                                  Platform::OPEN_ALWAYS, Platform::FILE_ATTRIBUTE_NORMAL);
    if (file == Platform::INVALID_HANDLE_VALUE) return false;
    Platform::DWORD written = 0;
    if (Platform::SetFilePointerEx(file, 0, nullptr, Platform::FILE_END))
        Platform::WriteFile(file, line.data(), static_cast<Platform::DWORD>(line.size()), &written);
    Platform::CloseHandle(file);
    return true;
}

std::string LocationPiece(const Game_Interpreter& in) {
    bool map = in.eventId != -1, common = in.commonEventId != -1;
    std::string piece;
    if (map) piece += "Ev" + std::to_string(in.eventId);
    piece += map ? " " : "";
    if (common) piece += "Common" + std::to_string(in.commonEventId);
    piece += " line" + std::to_string(in.child ? in.currentLine - 1 : in.currentLine);
    return piece;
}

}  // namespace

std::string FormatEventLocation(const Game_Interpreter* interpreter, bool outward) {
    std::string text;
    if (interpreter == nullptr) return text;
    if (outward) {
        for (const Game_Interpreter* in = interpreter; in; in = in->parent) {
            if (in != interpreter) text += " <- \r\n";
            text += LocationPiece(*in);
        }
        return text;
    }
    const Game_Interpreter* in = interpreter;
    while (in->parent) in = in->parent;
    for (bool first = true;; first = false) {
        if (!first) text += " -> \r\n";
        text += LocationPiece(*in);
        if (!in->child) break;
        in = in->child.get();
    }
    return text;
}

bool AppendErrorLog(const std::string& text) {
    std::string line = text + "\r\n";
    if (AppendOnce(line)) return true;
    AppendOnce(line);
    return false;
}

void ShowErrorMessage(const std::string& line1, const std::string& line2, const std::string& line3) {
    AppendErrorLog(line1);
    AppendErrorLog(line2);
    AppendErrorLog(line3);
    AppendErrorLog("--------------------");
    LastErrorText = line1 + "\n" + line2 + "\n" + line3;
    std::fprintf(stderr, "%s\n%s\n%s\n", line1.c_str(), line2.c_str(), line3.c_str());
}
