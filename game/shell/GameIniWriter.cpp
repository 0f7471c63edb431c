#include "game/shell/GameIniWriter.h"

#include <cstdio>
#include <vector>

#include "Source/Platform/File.h"
#include "Source/Platform/Window.h"
#include "game/base/GameIni.h"
#include "game/base/TextHelpers.h"
#include "game/texts/MessageTable.h"

namespace {

constexpr size_t kWriteBytes = 30000;
// Each text value is cut to this length so that the whole text fits the write buffer.
constexpr size_t kMaxTextValue = 10000;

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
