#include "game/base/GameIni.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "Source/Platform/File.h"
#include "game/base/TextHelpers.h"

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

// Integer value of `key` read from at most `width` characters (0: unbounded),
// atoi style. A number beyond the int range reads as the nearest int: cut to
// 32 bits, "Start=4294967297" would read as 1 and take a sound start for a
// failed one.
int ReadInt(const std::string& text, const char* key, size_t width, int fallback) {
    size_t at = text.find(key);
    if (at == std::string::npos) return fallback;
    at += std::char_traits<char>::length(key);
    std::string digits = width ? text.substr(at, width) : text.substr(at);
    const long long value = std::strtoll(digits.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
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

}  // namespace

std::string ReadGameIniText() { return ReadFileText(ProgramFolder + "Game.ini"); }

int ReadGameIni(int* start, int* softMode, int* windowMode, int* soundPermission, int* frameSkip) {
    std::string raw = ReadGameIniText();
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
