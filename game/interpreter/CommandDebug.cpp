/*
 * Runs the debug-text command according to how its string begins. The two watch prefixes edit
 * PictureWatchList or VariableWatchList, report the change through LogWatchLine and finish there.
 * A message box and plain text both go on to the logging part, which expands the string, adds the
 * place it came from and appends the two to the debug window. RegisterDebugCommands enters the
 * handler in the dispatch tables, which is how ExecuteCommand reaches it.
 */
#include "game/interpreter/CommandDebug.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Source/Platform/Window.h"
#include "game/interpreter/CommandDispatch.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/EventStart.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/screen/TextEscapes.h"
#include "game/base/CodedText.h"
#include "game/base/DebugWindow.h"
#include "game/base/ErrorReport.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/texts/MessageTable.h"

std::map<int32_t, int32_t> PictureWatchList;

namespace {

// The decimal number at the start of the text; 0 when none.
int32_t ParseNumber(const std::string& text) {
    // A number too big for 32 bits keeps its low 32 bits and is not clamped: 4294967301 gives 5.
    return static_cast<int32_t>(static_cast<uint32_t>(std::strtoll(text.c_str(), nullptr, 10)));
}

bool TakePrefix(std::string_view& text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// "ON=" switches a watch on, "OFF=" and no prefix switch it off.
bool TakeSwitch(std::string_view& rest) {
    if (TakePrefix(rest, "ON=")) return true;
    TakePrefix(rest, "OFF=");
    return false;
}

void LogWatchLine(const std::string& line) {
    // Text is appended only while the window is open, but the change flag below is set either way.
    if (DebugWindowOpen != 0) AppendDebugText(Utf8ToCodePage(line, DataLocaleName()) + "\r\n");
    DebugWindowChanged = true;
}

}  // namespace

bool Game_Interpreter::CommandDebugText() {
    const std::string& text = StringArgument(0);
    auto expand = [&](std::string_view part) {
        return ExpandTextEscapes(std::string(part), eventId, mapId, commonEventId);
    };
    std::string_view rest = text;
    if (TakePrefix(rest, "MessageBox:")) {
        // This branch does not return: besides the box, the whole string with its prefix is logged
        // below when the window is open.
        std::u16string body = Utf8ToWide(expand(rest));
        ShowPlayerBox(nullptr, body.c_str(), u"Message", Platform::MB_OK);
    } else if (TakePrefix(rest, "PictureWatch:")) {
        bool on = TakeSwitch(rest);
        int32_t number = ParseNumber(expand(rest));
        if (on) PictureWatchList[number] = 1;
        else PictureWatchList.erase(number);
        LogWatchLine(FormatMessageText(on ? "# 開始 ﾋﾟｸﾁｬ番号監視 %d" : "# 終了 ﾋﾟｸﾁｬ番号監視 %d", number));
        return true;
    } else if (TakePrefix(rest, "ValWatch:")) {
        bool on = TakeSwitch(rest);
        int32_t id = ParseNumber(expand(rest));
        if (id >= 1600000 && id <= 1699999) {
            // The last two digits are kept and joined to the running common event: 1600005 in
            // common event 12 becomes 15001205, so the watch is tied to that event.
            id = 15000000 + 100 * commonEventId + id % 100;
        } else if (id >= 1100000 && id <= 1199999) {
            // Without a calling map event there is no number to build, so the watch list stays as
            // it was.
            if (eventId == -1) {
                ShowErrorMessage(
                    FormatMessageText("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d", id),
                    FormatCurrentEventLocation(), "");
                return true;
            }
            // The last digit is kept for the calling map event: 1100003 in event 7 becomes
            // 1000073.
            id = 1000000 + 10 * eventId + id % 10;
        } else if (id >= 9190000 && id <= 9199999) {
            id = 9100000 + 10 * eventId + id % 10;
        }
        if (on) VariableWatchList[id] = 1;
        else VariableWatchList.erase(id);
        LogWatchLine(FormatMessageText(on ? "# 開始 変数監視=> %d" : "# 停止 変数監視=> %d", id));
        return true;
    }
    if (DebugWindowOpen == 0) return true;
    std::string line;
    for (char c : expand(text)) {
        // The window text uses CR LF line ends, so a CR goes in before each LF.
        if (c == '\n') line += '\r';
        line += c;
    }
    std::string place = " -->[";
    if (LastEventLocation.eventId != -1) place += "MapEv" + std::to_string(LastEventLocation.eventId) + "/";
    if (LastEventLocation.commonEventId != -1) place += FormatMessageText("ｺﾓﾝ%d/", LastEventLocation.commonEventId);
    place += FormatMessageText("%d行]", LastEventLocation.line);
    // One append for the entry: a cut never splits it from its place.
    AppendDebugText(Utf8ToCodePage(CodedTextToPlain(line), DataLocaleName()) +
                    Utf8ToCodePage(place, DataLocaleName()) + "\r\n");
    DebugWindowChanged = true;
    return true;
}

void RegisterDebugCommands() {
    RegisterCommandHandler(static_cast<int32_t>(EventCommandCode::DebugText), &Game_Interpreter::CommandDebugText,
                           CommandAfter::Next);
}
