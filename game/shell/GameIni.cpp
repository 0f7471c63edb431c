#include "game/shell/GameIni.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Source/Platform/File.h"
#include "Source/Platform/Window.h"
#include "game/shell/TextHelpers.h"
#include "game/texts/MessageTable.h"

std::string ProgramFolder = "./";
int SoftModeFlag = 0;
int WindowModeFlag = 1;
int SoundPermission = 3;
std::string ProxyText;
std::string ProxyPortText;
int ScreenShotFlag = 1;
int F12ResetFlag = 1;
int DisplayNumber = 0;
int OldDirectXUse = 0;
int ClipBoardUse = 1;
int MainTextToClipBoard = 0;

namespace {

// The settings are expected within the first 5000 bytes; the rest is ignored.
constexpr Platform::DWORD kReadBytes = 5000;
constexpr size_t kWriteBytes = 30000;
// Each text value is cut to this length so that the whole text fits the write buffer.
constexpr size_t kMaxTextValue = 10000;

std::string ReadFileText(const std::string& path) {
    std::u16string widePath = Utf8ToWide(path);
    Platform::HANDLE file = Platform::CreateFileW(widePath.c_str(), Platform::GENERIC_READ, Platform::FILE_SHARE_READ,
                                                  Platform::OPEN_EXISTING, Platform::FILE_ATTRIBUTE_NORMAL);
    if (file == Platform::INVALID_HANDLE_VALUE) return {};
    std::string text(kReadBytes, '\0');
    Platform::DWORD got = 0;
    if (!Platform::ReadFile(file, text.data(), kReadBytes, &got)) got = 0;
    Platform::CloseHandle(file);
    text.resize(got);
    return text;
}

// Integer value of `key` read from at most `width` characters (0: unbounded), atoi style.
int ReadInt(const std::string& text, const char* key, size_t width, int fallback) {
    size_t at = text.find(key);
    if (at == std::string::npos) return fallback;
    at += std::char_traits<char>::length(key);
    std::string digits = width ? text.substr(at, width) : text.substr(at);
    return std::atoi(digits.c_str());
}

// Text value of `key` up to the line end. A CR that ends the value belongs to the
// line end and is dropped; any other last character is kept.
void ReadText(const std::string& text, const char* key, std::string& value) {
    size_t at = text.find(key);
    if (at == std::string::npos) {
        value.clear();
        return;
    }
    at += std::char_traits<char>::length(key);
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at && text[end - 1] == '\r') --end;
    value = text.substr(at, end - at);
}

// A text value as written: no line breaks, NUL or "=", so that an event-set
// value cannot add a line or a key of its own ahead of the player's.
std::string SafeText(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\r' || c == '\n' || c == '\0' || c == '=') continue;
        if (out.size() == kMaxTextValue) break;
        out += c;
    }
    return out;
}

}  // namespace

int ReadGameIni(int* start, int* softMode, int* windowMode, int* soundPermission, int* frameSkip) {
    std::string raw = ReadFileText(ProgramFolder + "Game.ini");
    std::string text;
    for (char c : raw) {
        if (c == '\0') break;
        if (c != ' ') text += c;
    }
    *start = ReadInt(text, "Start=", 0, 0);
    *softMode = ReadInt(text, "SoftModeFlag=", 1, 0);
    *windowMode = ReadInt(text, "WindowModeFlag=", 2, 1);
    *soundPermission = ReadInt(text, "SEandBGM=", 1, 3);
    *frameSkip = ReadInt(text, "FrameSkip=", 1, 0);
    ReadText(text, "Proxy=", ProxyText);
    ReadText(text, "ProxyPort=", ProxyPortText);
    ScreenShotFlag = ReadInt(text, "ScreenShotFlag=", 1, 1);
    F12ResetFlag = ReadInt(text, "F12_Reset=", 1, 1);
    DisplayNumber = ReadInt(text, "Display_Number=", 1, 0);
    OldDirectXUse = ReadInt(text, "Old_DirectX_Use=", 1, 0);
    ClipBoardUse = ReadInt(text, "ClipBoard_Use=", 1, 1);
    MainTextToClipBoard = ReadInt(text, "MainText_to_ClipBoard=", 1, 0);
    return 1;
}

bool WriteGameIni(int start, int frameSkip) {
    const char* format = GetMessageText(
        "Start=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\n"
        "FrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%d\n"
        "Old_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\n");
    std::string proxy = SafeText(ProxyText), proxyPort = SafeText(ProxyPortText);
    std::vector<char> buffer(kWriteBytes);
    int length = std::snprintf(buffer.data(), buffer.size(), format, start, SoftModeFlag, WindowModeFlag,
                               SoundPermission, frameSkip, proxy.c_str(), proxyPort.c_str(), ScreenShotFlag,
                               F12ResetFlag, DisplayNumber, OldDirectXUse, ClipBoardUse, MainTextToClipBoard);
    if (length < 0) length = 0;
    if (static_cast<size_t>(length) >= buffer.size()) length = static_cast<int>(buffer.size()) - 1;
    // Text-mode line ends: nothing on this system adds the CR, so it is written here.
    std::string out;
    out.reserve(static_cast<size_t>(length) + 16);
    for (int i = 0; i < length; ++i) {
        if (buffer[i] == '\n' && (i == 0 || buffer[i - 1] != '\r')) out += '\r';
        out += buffer[i];
    }

    std::u16string widePath = Utf8ToWide(ProgramFolder) + Utf8ToWide("Game.ini");
    Platform::HANDLE file = Platform::CreateFileW(widePath.c_str(), Platform::GENERIC_WRITE, 0,
                                                  Platform::CREATE_ALWAYS, Platform::FILE_ATTRIBUTE_NORMAL);
    if (file == Platform::INVALID_HANDLE_VALUE) {
        std::u16string text = Utf8ToWide(
            GetMessageText("Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"));
        std::u16string caption = Utf8ToWide(GetMessageText("書き込みエラー"));
        Platform::MessageBoxW(nullptr, text.c_str(), caption.c_str(), Platform::MB_OK);
        return false;
    }
    Platform::DWORD written = 0;
    bool wrote = Platform::WriteFile(file, out.data(), static_cast<Platform::DWORD>(out.size()), &written) &&
                 written == out.size();
    Platform::CloseHandle(file);
    return wrote;
}
