// Download (260), file operation (1000) and tool (10001) commands. Every
// path named by an event passes the game's one path rule and is opened
// beneath the game folder; nothing outside it is read, written or removed.
#include "game/interpreter/CommandFiles.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Source/Library/Main/DxGraphicsSave.h"
#include "Source/Platform/File.h"
#include "Source/Platform/Shell.h"
#include "game/base/CodedText.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameFiles.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/interpreter/CommandDispatch.h"
#include "game/interpreter/Download.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/FrameWait.h"
#include "game/map/MapDrawing.h"
#include "game/screen/ScreenState.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/SystemState.h"
#include "game/screen/TextEscapes.h"
#include "game/texts/MessageTable.h"

// CommandDownload starts transfers through this pointer. A replacement must accept a null
// waitToken, passed when the event does not wait, and return false when it cannot start, which is
// then reported.
bool (*DownloadStarter)(const DownloadRequest& request, int32_t* waitToken) = StartDownload;

namespace {

// Leading white space, a sign and digits, saturated; no digits give 0.
int32_t DecimalValue(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    // Steps past either sign and remembers only a minus. " -12px" gives -12, since reading stops
    // at the first character that is no digit.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t v = 0;
    // Capping at 2^32 after each digit keeps v * 10 from overflowing on text of any length. The
    // cap lies above the int32 range, so 99999999999 still ends as 2147483647 in the final clamp.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = std::min<int64_t>(v * 10 + (text[i] - '0'), int64_t{1} << 32);
    v = negative ? -v : v;
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The text up to the first `separator`; `rest` becomes the text after it, or
// `whenMissing` when there is none.
std::string TakeField(std::string& rest, char separator, bool emptyWhenMissing) {
    // With no separator the whole text is the field. Unless emptyWhenMissing is set, `rest` then
    // stays as it was, and the next call reads the same text again; ParseMapSetting shows the
    // effect.
    const size_t at = rest.find(separator);
    std::string field = rest.substr(0, at);
    if (at != std::string::npos) rest.erase(0, at + 1);
    else if (emptyWhenMissing) rest.clear();
    return field;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        // Folds only ASCII letters; all other bytes, such as those of Japanese text, must match
        // exactly.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(text[i]) != lower(prefix[i])) return false;
    }
    return true;
}

bool HasControlCharacter(const std::string& text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // control characters, and so would all non-ASCII text.
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Reports a path the rule refuses; true when the path may be used. An empty
// path goes on to the command's own step, which fails on it.
bool CheckPath(const std::string& path) {
    if (IsSafeCommandPath(path.c_str())) return true;
    ShowErrorMessage(GetMessageText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), path,
                     FormatCurrentEventLocation());
    return false;
}

// The folder that relative game paths start from.
std::string GameBase() {
    // The result ends in a slash in each case, so a relative path can follow it directly.
    if (GameFolder.empty()) return "./";
    return GameFolder.back() == '/' ? GameFolder : GameFolder + "/";
}

// Makes the last level of a relative folder path; its parent must exist.
void MakeOneFolder(const std::string& path) {
    std::string folder = path;
    // Both slash forms are made equal and trailing ones dropped, so "Save\A\" and "Save/A" name
    // the same folder.
    std::replace(folder.begin(), folder.end(), '\\', '/');
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    // "Save/Slot/A" is made only if Save/Slot exists; otherwise the function returns without a
    // message. A name without a slash sits directly in the base folder and needs no parent check.
    const size_t slash = folder.rfind('/');
    const std::string base = GameBase();
    if (slash != std::string::npos && !Platform::FileExistsBeneathA(base.c_str(), folder.substr(0, slash).c_str()))
        return;
    Platform::CreateFolderBeneathA(base.c_str(), folder.c_str());
}

// Saves the whole game screen (JPEG quality `quality`, or PNG level 6 when
// quality is 0); the writer's result.
int SaveScreen(const std::string& name, int quality) {
    // The quality alone picks the format; the extension in the name plays no part.
    return quality > 0 ? VoDov::SaveDrawScreenRectAsJpeg(0, 0, ScreenWidth, ScreenHeight, name.c_str(), quality, 1)
                       : VoDov::SaveDrawScreenRectAsPng(0, 0, ScreenWidth, ScreenHeight, name.c_str(), 6);
}

}  // namespace

std::string UrlEncode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // & and = stay as they are so that the structure of a query such as a=1&b=2 survives. A %
        // is not kept, so text that is already encoded is encoded again: %20 becomes %2520.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '.' ||
            c == '-' || c == '_' || c == '&' || c == '=') {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // The unsigned copy keeps both indexes within 0 to 15; byte 0xE3 gives "%E3".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool ParseMapSetting(const std::string& text, MapSettingText& out) {
    const size_t arrow = text.find("=>");
    if (arrow == std::string::npos) return false;
    out.key = text.substr(0, arrow);
    std::string v = text.substr(arrow + 2);
    // "Grass=>5,8,16/4,10" gives number 5, then 8, 16, 4 and 10. The flags decide what missing
    // fields become: in "Grass=>5" the 5 is left in place and read again for first and second,
    // then the text is emptied at the missing slash, and third and fourth are 0.
    out.number = DecimalValue(TakeField(v, ',', false));
    out.first = DecimalValue(TakeField(v, ',', false));
    out.second = DecimalValue(TakeField(v, '/', true));
    out.third = DecimalValue(TakeField(v, ',', true));
    out.fourth = DecimalValue(TakeField(v, ',', false));
    return true;
}

bool StoreMapSetting(const MapSettingText& s) {
    // Entry number + 1 holds the setting; a number past the cap would grow
    // the lists by billions of entries.
    if (s.number <= 0 || s.number > kMaxMapSettingNumber) return false;
    const size_t i = static_cast<size_t>(s.number) + 1;
    // The list only grows: setting 5 uses index 6 and needs 7 entries. Skipped entries keep their
    // default values.
    if (i >= GameScreenState.mapImageTiles.size()) GameScreenState.mapImageTiles.resize(i + 1);
    ImageTileEntry& e = GameScreenState.mapImageTiles[i];
    e.name = s.key;
    e.offsetX = s.first;
    e.offsetY = s.second;
    // Missing or non-positive frame values are stored as 1, so both counts are at least 1.
    e.frames = s.third >= 1 ? s.third : 1;
    e.framesPerStep = s.fourth >= 1 ? s.fourth : 1;
    return true;
}

bool SplitCopyText(const std::string& text, std::string& source, std::string& destination) {
    // Only the first ">>" cuts: "a>>b>>c" copies a to "b>>c". Spaces around the mark stay part of
    // the names, and without a mark neither output is touched.
    const size_t at = text.find(">>");
    if (at == std::string::npos) return false;
    source = text.substr(0, at);
    destination = text.substr(at + 2);
    return true;
}

bool CopyGameFile(const std::string& source, const std::string& destination) {
    Platform::HANDLE in = OpenGameFile(source, Platform::GENERIC_READ, Platform::OPEN_EXISTING);
    if (in == Platform::INVALID_HANDLE_VALUE) return false;
    Platform::LONGLONG size = 0;
    std::string bytes;
    // The size is checked before the buffer is made, so a file above the limit is turned down
    // without reserving memory for it. An empty file passes, skips the loop and is copied as an
    // empty file.
    bool whole = Platform::GetFileSizeEx(in, &size) != Platform::FALSE && size >= 0 && size <= kMaxCopiedFileBytes;
    if (whole) {
        bytes.resize(static_cast<size_t>(size));
        size_t done = 0;
        while (whole && done < bytes.size()) {
            Platform::DWORD got = 0;
            const auto want = static_cast<Platform::DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
            // A read of 0 bytes before the end means the file is shorter than its reported size.
            // It counts as failure; otherwise the loop would never finish.
            whole = Platform::ReadFile(in, bytes.data() + done, want, &got) != Platform::FALSE && got > 0;
            done += got;
        }
    }
    // Reached whether or not the read succeeded, so the handle is closed before either the failure
    // return or the write. Up to here the destination has not been touched.
    Platform::CloseHandle(in);
    if (!whole || !IsSafeGamePath(destination.c_str())) return false;
    return Platform::ReplaceFileBeneathA(nullptr, destination.c_str(), bytes.data(), bytes.size()) ==
           Platform::REPLACE_DONE;
}

bool Game_Interpreter::CommandDownload() {
    auto expand = [this](size_t i) { return ExpandTextEscapes(StringArgument(i), eventId, mapId, commonEventId, true); };
    // Mode bit 1 means no file and bit 2 waiting. Option 0x02 keeps the URL in UTF-8, 0x04 encodes
    // its query, 0x10 posts, 0x20 keeps the body in UTF-8, 0x40 encodes the body and 0x100 turns
    // conversion off.
    const int32_t mode = Argument(1), options = Argument(3);
    std::string url = expand(0);
    const std::string name = RestoreTextEscapes(expand(1));
    const bool wait = (mode & 2) != 0;
    int32_t target = Argument(2);
    // Numbers in this range mean a variable of the running common event. The request carries only
    // a variable number and no event, so it is made absolute here: 1600012 in common event 7
    // becomes 15000000 + 700 + 12 = 15000712.
    if (target >= 1600000 && target <= 1699999)
        target = static_cast<int32_t>(15000000 + 100 * int64_t{commonEventId} + target % 100);
    // Must come before the encoding below, so that the percent codes stand for bytes of the code
    // page rather than of UTF-8.
    if (!(options & 0x02)) url = Utf8ToCodePage(url, DataLocaleName());
    if (options & 0x04) {
        const size_t q = url.find('?');
        // Only the part after the first "?" is encoded, as the scheme and path would lose their
        // colons and slashes: "p?a=b c" becomes "p?a=b+c".
        if (q != std::string::npos) url = url.substr(0, q + 1) + UrlEncode(url.substr(q + 1));
    }
    DownloadRequest request;
    // Without a third string there is no body, and the request stays a plain one even with the
    // post bit set.
    if ((options & 0x10) && StringCount() >= 3) {
        request.post = true;
        request.postBody = RestoreTextEscapes(expand(2));
        if (!(options & 0x20)) request.postBody = Utf8ToCodePage(request.postBody, DataLocaleName());
        if (options & 0x40) request.postBody = UrlEncode(request.postBody);
    }
    // These two targets hand the URL to the system's opener instead of downloading. No file name
    // is used, so the path check comes only after this branch, and the wait bit has no effect
    // here.
    if (target == -1 || target == -4) {
        // The URL reaches the opener as one argument; a control character
        // could end it early, so such a URL is refused like a bad start.
        const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
        if (web && !HasControlCharacter(url))
            Platform::ShellOpen(url.c_str());
        else
            ShowErrorMessage(
                GetMessageText("【ダウンロード】「http://」または「https://」から始まるURL以外を開くことはできません。"),
                url, FormatCurrentEventLocation());
        return true;
    }
    if (!CheckPath(name)) return true;
    request.url = url;
    request.target = name;
    request.noFile = (mode & 1) != 0;
    request.variableId = target;
    request.convert = !(options & 0x100);
    int32_t token = 0;
    // The token address is passed only when the event waits. The interpreter's own field is set
    // after a successful start, so a refused download never leaves the event waiting.
    if (!DownloadStarter(request, wait ? &token : nullptr)) {
        ShowErrorMessage(GetMessageText("前のインターネット接続が未終了です、以下のURLに接続できませんでした"),
                         StringArgument(0), "");
        return true;
    }
    if (wait) downloadPending = token;
    return true;
}

bool Game_Interpreter::CommandFileOperation() {
    auto expand = [this](size_t i) { return ExpandTextEscapes(StringArgument(i), eventId, mapId, commonEventId, true); };
    const int32_t operation = Argument(1);
    switch (operation) {
    case 0:
    case 4: {
        const std::string name = expand(0);
        if (!CheckPath(name)) return true;
        // Operation 0 writes a JPEG at quality 85 and operation 4 a PNG; -1 is the writer's
        // failure value.
        if (SaveScreen(name, operation == 0 ? 85 : 0) == -1) {
            ShowErrorMessage(GetMessageText("スクリーンショットの保存に失敗しました."), name, FormatCurrentEventLocation());
            return true;
        }
        std::string p = name;
        std::replace(p.begin(), p.end(), '\\', '/');
        // The graphic cache is told which file was rewritten. A name beginning with the data
        // folder, after its slashes are unified, goes in as it is; any other gets "../" in front.
        ReloadGraphicFile(p.rfind(DataFolder, 0) == 0 ? p : "../" + name);
        return true;
    }
    case 1: {
        const std::string name = expand(0);
        if (!CheckPath(name)) return true;
        if (name.find("../") != std::string::npos) {
            ShowErrorMessage(GetMessageText("上位フォルダ(../)のファイルは操作できません。"), name, FormatCurrentEventLocation());
            return true;
        }
        MakeOneFolder(name);
        return true;
    }
    case 2: {
        const std::string source = expand(0), destination = expand(1);
        // The || stops at the first refused path, so the event shows one message and not two.
        if (!CheckPath(source) || !CheckPath(destination)) return true;
        // The destination is only ever replaced by a complete copy.
        if (!CopyGameFile(source, destination))
            ShowErrorMessage(GetMessageText("ファイルのコピーに失敗しました。"), source + " => " + destination,
                             FormatCurrentEventLocation());
        return true;
    }
    case 3: {
        const std::string name = expand(0);
        if (!CheckPath(name)) return true;
        // Deleting is stricter than the other operations: besides the path rule it refuses the
        // data folder, in whatever letter case, and any "../" or "./" in the name.
        if (StartsWithNoCase(name, DataFolder) || name.find("../") != std::string::npos ||
            name.find("./") != std::string::npos) {
            ShowErrorMessage(GetMessageText("Dataフォルダ内の操作、または上位フォルダ(../)や(./)の指定はできません。"), name,
                             FormatCurrentEventLocation());
            return true;
        }
        DeleteGameFile(name);
        return true;
    }
    case 5:
        // Adds to the wait already pending instead of replacing it. The sum is made in 64 bits and
        // held at 0 or more, so a pending 10 with a value of -30 gives 0 rather than a negative
        // wait.
        PendingWait = static_cast<int32_t>(
            std::clamp<int64_t>(int64_t{PendingWait} + ReadVariable(Argument(2)), 0, INT32_MAX));
        return true;
    default: return true;
    }
}

bool Game_Interpreter::CommandToolCommand() {
    auto expanded = [this]() { return ExpandTextEscapes(StringArgument(0), eventId, mapId, commonEventId, true); };
    switch (Argument(1)) {
    case 14: RestartProgram();
    case 16:
        // The name is used as written, without expanding text escapes, unlike the sub-commands
        // that call expanded().
        if (CheckPath(StringArgument(0))) MakeOneFolder(StringArgument(0));
        break;
    case 17: {
        const std::string name = expanded();
        // JPEG at quality 95 whatever the extension; the result is not looked at, so a failed save
        // gives no message.
        if (CheckPath(name)) SaveScreen(name, 95);
        break;
    }
    case 18: {
        std::string source, destination;
        if (!SplitCopyText(expanded(), source, destination)) {
            ShowErrorMessage("[Copy Error] Not found \">>\"", FormatCurrentEventLocation(), "");
            break;
        }
        if (CheckPath(source) && CheckPath(destination)) CopyGameFile(source, destination);
        break;
    }
    case 20: {
        const std::string text = expanded();
        // Only this exact text empties the list; anything else must have the "key=>values" form.
        if (text == "RESET") {
            GameScreenState.mapImageTiles.clear();
            break;
        }
        MapSettingText setting;
        if (!ParseMapSetting(text, setting)) {
            ShowErrorMessage("[MapSetting Error] Not found \"=>\"", FormatCurrentEventLocation(), "");
            break;
        }
        // The rebuild is requested only when an entry was really stored; a number out of range
        // leaves list and request alone.
        if (StoreMapSetting(setting)) GameSystemState.passageRebuildRequest = 1;
        break;
    }
    // Accepted without effect. It needs its own case, or the default branch would show the error
    // message for it.
    case 19: break;
    default:
        // A sub-command of another edition of the tool: this program cannot
        // carry it out, and the game goes on without it. It is shown rather
        // than passed over in silence: the author who wrote it learns that it
        // did nothing here, which a silent skip would hide until much later.
        ShowErrorMessage(GetMessageText("起動エラー"), GetMessageText("この実行ファイルは、本製品データに使用できません"),
                         FormatCurrentEventLocation());
        break;
    }
    return true;
}

void RegisterFileCommands() {
    RegisterCommandHandler(static_cast<int32_t>(EventCommandCode::Download), &Game_Interpreter::CommandDownload,
                           CommandAfter::ReturnResult);
    RegisterCommandHandler(static_cast<int32_t>(EventCommandCode::FileOperation),
                           &Game_Interpreter::CommandFileOperation, CommandAfter::Next);
    RegisterCommandHandler(static_cast<int32_t>(EventCommandCode::ExtendedCommand),
                           &Game_Interpreter::CommandToolCommand, CommandAfter::ReturnResult);
}
