#include "game/base/ErrorReport.h"
#include "game/base/ErrorLogHook.h"

#include <cstdio>

#include "Source/Platform/File.h"
#include "Source/Platform/Window.h"
#include "game/base/InputState.h"
#include "game/base/GameFiles.h"
#include "game/base/ShellState.h"

std::string LastErrorText;

bool (*ErrorsSuppressedHook)() = nullptr;
void (*ErrorScreenHook)(const std::string&, const std::string&, const std::string&) = nullptr;
std::string (*CurrentEventLocationHook)() = nullptr;
void (*ErrorLogHook)(const std::string&) = nullptr;

int ShowPlayerBox(Platform::HANDLE owner, const char16_t* text, const char16_t* caption, Platform::UINT type) {
    const int answer = Platform::MessageBoxW(owner, text, caption, type);
    HoldBackHeldInput();
    return answer;
}

namespace {

bool AppendOnce(const std::string& line) {
    // Beneath the game folder and never through a link: a game may ship the
    // log's name as a link to a file elsewhere.
    Platform::HANDLE file = OpenGameFile("Game_ErrorLog.txt", Platform::GENERIC_WRITE, Platform::OPEN_ALWAYS);
    if (file == Platform::INVALID_HANDLE_VALUE) return false;
    Platform::DWORD written = 0;
    if (Platform::SetFilePointerEx(file, 0, nullptr, Platform::FILE_END))
        Platform::WriteFile(file, line.data(), static_cast<Platform::DWORD>(line.size()), &written);
    Platform::CloseHandle(file);
    return true;
}

// The text after the game folder: anywhere in line 1, at the start only in
// lines 2 and 3. A line with nothing to cut is passed on as it is; only a cut
// one is copied, into `cut`.
const std::string& WithoutGameFolder(const std::string& line, bool anywhere, std::string& cut) {
    if (GameFolder.empty()) return line;
    size_t at = line.find(GameFolder);
    if (at == std::string::npos || (!anywhere && at != 0)) return line;
    cut.assign(line, at + GameFolder.size());
    return cut;
}

// The line that ends each report in the log, made once.
const std::string& ReportSeparator() {
    static const std::string separator(20, '-');
    return separator;
}

}  // namespace

bool AppendErrorLog(const std::string& text) {
    if (ErrorLogHook != nullptr) {
        ErrorLogHook(text);
        return true;
    }
    std::string line = text + "\r\n";
    if (AppendOnce(line)) return true;
    // A log that cannot be opened (made read-only, or replaced by a link)
    // goes, the link itself and never what it points to, and a fresh one
    // takes the text.
    DeleteGameFile("Game_ErrorLog.txt");
    AppendOnce(line);
    return false;
}

void ShowErrorMessage(const std::string& text1, const std::string& text2, const std::string& text3) {
    if (RestartFlag || (ErrorsSuppressedHook != nullptr && ErrorsSuppressedHook())) return;
    // Errors come many a second from some events: the lines are cut without
    // copies where nothing is cut.
    std::string cut1, cut2, cut3;
    const std::string& line1 = WithoutGameFolder(text1, true, cut1);
    const std::string& line2 = WithoutGameFolder(text2, false, cut2);
    const std::string& line3 = WithoutGameFolder(text3, false, cut3);
    AppendErrorLog(line1);
    AppendErrorLog(line2);
    AppendErrorLog(line3);
    AppendErrorLog(ReportSeparator());
    if (ErrorLogHook == nullptr) std::fprintf(stderr, "%s\n%s\n%s\n", line1.c_str(), line2.c_str(), line3.c_str());
    if (ErrorScreenHook != nullptr) {
        ErrorScreenHook(line1, line2, line3);
        return;
    }
    LastErrorText = line1 + "\n" + line2 + "\n" + line3;
}

std::string FormatCurrentEventLocation() {
    return CurrentEventLocationHook != nullptr ? CurrentEventLocationHook() : std::string();
}
