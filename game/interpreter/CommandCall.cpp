#include "game/interpreter/CommandCall.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "game/interpreter/EventLocation.h"
#include "game/interpreter/EventStart.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/screen/TextEscapes.h"
#include "game/base/ErrorReport.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/texts/MessageTable.h"

std::map<std::string, int32_t> CommonEventNameIndex;
std::map<std::string, int32_t> ImportedCommonFiles;

namespace {

std::vector<SharedCommandList> SharedLists;

int32_t CommonEventCount() { return static_cast<int32_t>(CommonEventTable.size()); }

// The common-event index named by a callee value of 500000 and above.
int32_t DecodeCommonEvent(int32_t value, int32_t callerCommonEventId) {
    if (value >= 600000) {
        int64_t index = static_cast<int64_t>(callerCommonEventId) + value - 600100;
        index = std::clamp<int64_t>(index, 0, std::max(CommonEventCount() - 1, 0));
        value = 500000 + static_cast<int32_t>(index);
    }
    return value % 500000;
}

void ShowTestPlayError(const std::string& second) {
    if (TestPlayFlag)
        ShowErrorMessage(GetMessageText("【テストプレイ専用エラー】"), second, FormatCurrentEventLocation());
}

}  // namespace

SharedCommandList SharedCommonEventList(int32_t index) {
    if (index < 0 || index >= CommonEventCount()) return nullptr;
    if (SharedLists.size() < CommonEventTable.size()) SharedLists.resize(CommonEventTable.size());
    SharedCommandList& list = SharedLists[static_cast<size_t>(index)];
    if (!list) list = std::make_shared<const EventCommandList>(CommonEventTable[static_cast<size_t>(index)].commands);
    return list;
}

void RefreshCommonEventLists() {
    // Running interpreters keep their shares; new runs copy the table again.
    SharedLists.clear();
    CommonEventNameIndex.clear();
    // Unnamed common events are not found by name: an insert by a name that
    // comes out empty does nothing. Of two with one name the later one wins,
    // as in the test-play reload and a file insert.
    for (size_t i = 0; i < CommonEventTable.size(); ++i)
        if (!CommonEventTable[i].name.empty())
            CommonEventNameIndex[CommonEventTable[i].name] = static_cast<int32_t>(i);
    ImportedCommonFiles.clear();
}

void Game_Interpreter::CallCommonEvent(int32_t index, int32_t parameterWord, bool fromInsert) {
    const CommonEvent& callee = CommonEventTable[static_cast<size_t>(index)];
    if (callDepth > 500) {
        if (!fromInsert) {
            ShowErrorMessage(
                GetMessageText("【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
                FormatMessageText("コモンイベント %d [%s]", index, callee.name.c_str()), FormatCurrentEventLocation());
            return;
        }
        ShowErrorMessage(GetMessageText("コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。"),
                         FormatCurrentEventLocation(), "");
        if (callDepth >= kInsertDepthLimit) return;
    }
    int32_t n = parameterWord & 15, m = (parameterWord >> 4) & 15;
    int32_t selfBase = 15000000 + 100 * index;
    for (int32_t i = 0; i < n; ++i) {
        int32_t value = ReadVariable(Argument(static_cast<size_t>(3 + i)));
        if (GameVariables) GameVariables->SetVariable(selfBase + i, value);
    }
    for (int32_t k = 0; k < m; ++k) {
        std::string text;
        if (k < 8 && (parameterWord & (1 << (12 + k))))
            text = ExpandTextEscapes(StringArgument(static_cast<size_t>(k + 1)), eventId, mapId, commonEventId);
        else
            text = ReadString(Argument(static_cast<size_t>(3 + n + k)));
        if (GameVariables) GameVariables->SetStringVariable(selfBase + 5 + k, text);
    }
    if (!child) child = std::make_unique<Game_Interpreter>();
    Game_Interpreter& c = *child;
    c.StartSharedList(SharedCommonEventList(index), eventId, index);
    c.callDepth = callDepth + 1;
    c.isMain = isMain;
    c.parent = this;
    returnTarget = 0;
    if ((parameterWord & 0x1000000) && callee.returnSelfIndex != -1) {
        int32_t target = Argument(static_cast<size_t>(3 + n + m));
        if (target >= 1100000 && target <= 1199999 && eventId == -1) {
            ShowErrorMessage(
                FormatMessageText("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d", target),
                FormatCurrentEventLocation(), "");
            return;
        }
        returnSource = selfBase + callee.returnSelfIndex;
        returnTarget = TranslateSelfVariableId(target, eventId, commonEventId);
    }
}

bool Game_Interpreter::CommandCallEvent() {
    int32_t value = ReadVariable(Argument(1));
    if (value >= 500000) {
        int32_t index = DecodeCommonEvent(value, commonEventId);
        if (index >= CommonEventCount()) {
            // Outside test play the message is never shown: not formatted either.
            if (TestPlayFlag)
                ShowTestPlayError(FormatMessageText("存在しないコモンEv%dを呼び出そうとしました", value % 500000));
            return true;
        }
        CallCommonEvent(index, Argument(2), false);
        return true;
    }
    int32_t id = value == -1 ? eventId : value;
    int32_t page = ReadVariable(Argument(2));
    Game_Event* e = CurrentMap.EventById(id);
    if (e == nullptr || (page >= 0 && static_cast<size_t>(page) >= e->pages.size())) {
        // "This event" names no event when the caller runs none (or its
        // event is gone): that says more than the number -1 would.
        if (TestPlayFlag && e == nullptr && value == -1)
            ShowTestPlayError(GetMessageText("「このイベント」のID番号のイベントが見つかりません。"));
        else if (TestPlayFlag)
            ShowTestPlayError(FormatMessageText("存在しないマップEv%d,ページ%dを呼び出そうとしました", value,
                                                static_cast<int32_t>(static_cast<int64_t>(page) + 1)));
        return true;
    }
    // Map-event calls count toward the depth limit too: a page calling itself
    // would otherwise nest until the stack runs out.
    if (callDepth > 500) {
        ShowErrorMessage(
            GetMessageText("【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
            FormatCurrentEventLocation(), "");
        return true;
    }
    if (!child) child = std::make_unique<Game_Interpreter>();
    Game_Interpreter& c = *child;
    // The child runs the event's own share of the list (no interpreter
    // changes a list it runs): a copy per call cost a chain of calls a
    // whole list at every level.
    const size_t p = static_cast<size_t>(page);
    if (page >= 0 && p < e->pageCommands.size() && e->pageCommands[p]) {
        c.StartSharedList(e->pageCommands[p], id, -1);
    } else if (page >= 0) {
        c.ownCommands = e->pages[p].commands;
        c.StartOwnList(id, -1);
    } else if (e->HasCommands()) {
        c.StartSharedList(e->activeCommands, id, -1);
    } else {
        c.ownCommands = EventCommandList{EventCommand{{172}, 0, {}, {}, {}, {}, {}}};
        c.StartOwnList(id, -1);
    }
    c.callDepth = callDepth + 1;
    c.parent = this;
    returnTarget = 0;
    return true;
}

bool Game_Interpreter::CommandReserveEvent() {
    int32_t value = ReadVariable(Argument(1));
    if (value >= 500000) {
        // Only an existing common event is reserved.
        int32_t index = DecodeCommonEvent(value, commonEventId);
        if (index < CommonEventCount()) ReservedCommonEvent = index;
        return true;
    }
    Game_Event* e = CurrentMap.EventById(value);
    if (e == nullptr) return true;
    int32_t page = ReadVariable(Argument(2));
    if ((page < 0 || static_cast<size_t>(page) < e->pages.size()) && !e->ActiveList().empty() && e->eraseDuration == -1)
        e->startFlag = 1;
    return true;
}

bool Game_Interpreter::CommandInsertCommonFile() {
    int32_t parameterWord = Argument(2);
    std::string name = StringArgument(0);
    if (parameterWord & 0x100) name = ExpandTextEscapes(name, eventId, CurrentMap.mapId, commonEventId, true);
    int32_t index;
    if (name.find(".common") != std::string::npos) {
        if (!isMain) {
            ShowErrorMessage(GetMessageText("【エラー】並列イベント中では.commonファイルの読み込みはできません。"),
                             FormatCurrentEventLocation(), "");
            return true;
        }
        if (TestPlayFlag)
            ShowErrorMessage(GetMessageText("【テストプレイ専用メッセージ】.commonファイル読み込み機能は2.00でサポート対象外になりました。"),
                             GetMessageText("正常動作は保証できませんのでご了承ください"), FormatCurrentEventLocation());
        auto known = ImportedCommonFiles.find(name);
        if (known != ImportedCommonFiles.end()) {
            index = known->second;
        } else {
            // The game's one path rule; the file layer then opens the name
            // beneath the game folder without following links.
            if (!IsSafeGamePath(name.c_str())) return true;
            int32_t first = CommonEventCount();
            int32_t count = ImportCommonEventFile(name, first);
            if (count < 0) return true;
            if (GameVariables) {
                GameVariables->commonSelfNumbers.resize(static_cast<size_t>(first + count), std::vector<int32_t>(100));
                GameVariables->commonSelfStrings.resize(static_cast<size_t>(first + count), std::vector<std::string>(5));
            }
            ImportedCommonFiles[name] = first;
            for (int32_t j = first; j < first + count; ++j)
                CommonEventNameIndex[CommonEventTable[static_cast<size_t>(j)].name] = j;
            if (GameVariables) GameVariables->PrepareCommonEventCache();
            // The preparation rewrote the table: later runs share the new lists.
            SharedLists.clear();
            index = first;
        }
    } else {
        auto found = CommonEventNameIndex.find(name);
        if (found == CommonEventNameIndex.end()) return true;
        index = found->second;
    }
    if (index < 0 || index >= CommonEventCount()) return true;
    CallCommonEvent(index, parameterWord, true);
    return true;
}
