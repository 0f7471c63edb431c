#include "game/shell/GameIniWriter.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "Source/Library/Main/DxLog.h"
#include "Source/Platform/File.h"
#include "Source/Platform/Window.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameFiles.h"
#include "game/base/GameIni.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/texts/MessageTable.h"

namespace {

constexpr size_t kWriteBytes = 30000;
// The file's layout in the current message language, which the "SEandBGM"
// line's comment is written in.
const char* FileFormat() {
    return GetMessageText(
        "Start=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\n"
        "FrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%d\n"
        "Old_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\n");
}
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
    std::string proxy = SafeText(ProxyText), proxyPort = SafeText(ProxyPortText);
    std::string formatted = MessageTextDetail::Format(FileFormat(), start, SoftModeFlag, WindowModeFlag, SoundPermission,
                                                      frameSkip, proxy.c_str(), proxyPort.c_str(), ScreenShotFlag,
                                                      F12ResetFlag, DisplayNumber, OldDirectXUse, ClipBoardUse,
                                                      MainTextToClipBoard);
    if (formatted.size() >= kWriteBytes) formatted.resize(kWriteBytes - 1);
    // Text-mode line ends: nothing on this system adds the CR, so it is written here.
    std::string out;
    out.reserve(formatted.size() + 16);
    for (size_t i = 0; i < formatted.size(); ++i) {
        if (formatted[i] == '\n' && (i == 0 || formatted[i - 1] != '\r')) out += '\r';
        out += formatted[i];
    }

    // Written as the save files are: a new file beside it renamed over it,
    // never through a link (a game folder may ship "Game.ini" as a link to a
    // file elsewhere; that file is left alone). A file the player made
    // read-only is one that cannot be opened for writing: a rename over it
    // would not ask, so it is refused here. Either way the settings are not
    // kept, and the player is told so as for any file that cannot be written.
    std::error_code error;
    const std::filesystem::file_status status =
        std::filesystem::symlink_status(std::filesystem::path(ProgramFolder) / "Game.ini", error);
    const bool readOnly = !error && std::filesystem::is_regular_file(status) &&
                          (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
    const ReplaceResult result = readOnly ? ReplaceResult::Failed : ReplaceFolderFile(ProgramFolder, "Game.ini", out);
    if (result == ReplaceResult::Written) return true;
    if (result == ReplaceResult::Link && TestPlayFlag) VoDov::WriteLogText("Game.ini はリンクのため書き込みませんでした\n");
    std::u16string text =
        Utf8ToWide(GetMessageText("Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"));
    std::u16string caption = Utf8ToWide(GetMessageText("書き込みエラー"));
    ShowPlayerBox(nullptr, text.c_str(), caption.c_str(), Platform::MB_OK);
    return false;
}

int GameIniCommentLanguage() {
    const std::string text = ReadGameIniText();
    const std::string key = "SEandBGM=";
    size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    at += key.size();
    while (at < text.size() && (text[at] == '-' || text[at] == '+' || (text[at] >= '0' && text[at] <= '9'))) ++at;
    const int kept = MessageLanguage;
    int found = -1;
    for (int language : {0, 1}) {
        MessageLanguage = language;
        // The comment: what follows the value on the format's "SEandBGM" line.
        const std::string format = FileFormat();
        const size_t line = format.find(key + "%d");
        if (line == std::string::npos) continue;
        const size_t from = line + key.size() + 2;
        const std::string comment = format.substr(from, format.find('\n', from) - from);
        if (!comment.empty() && text.compare(at, comment.size(), comment) == 0) found = language;
    }
    MessageLanguage = kept;
    return found;
}
