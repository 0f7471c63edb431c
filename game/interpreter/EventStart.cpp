// Event start on the main interpreter and the variable accesses of command
// handlers, which translate this-event and this-common-event IDs.
#include "game/interpreter/EventStart.h"

#include <cstdio>

#include "game/data/CommonEvent.h"
#include "game/interpreter/CommandBranch.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/base/DebugWindow.h"
#include "game/base/ErrorReport.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/texts/MessageTable.h"

std::map<int32_t, int32_t> VariableWatchList;

namespace {

bool IsThisEventForm(int32_t id) { return id >= 1100000 && id <= 1199999; }
bool IsThisCommonForm(int32_t id) { return id >= 1600000 && id <= 1699999; }

}  // namespace

// Only the last digit of a this-event form counts (the last two of a this-common-event form), so
// 1100003 and 1100013 name the same cell: with event 12 both give 1000123. With common event 7,
// 1600205 gives 15000705.
int32_t TranslateSelfVariableId(int32_t id, int32_t eventId, int32_t commonEventId) {
    // A negative event or common-event number would land on a literal or a
    // system value; such a form names nothing.
    if (IsThisEventForm(id)) return eventId >= 0 ? 1000000 + 10 * eventId + id % 10 : kNoVariableId;
    if (IsThisCommonForm(id)) return commonEventId >= 0 ? 15000000 + 100 * commonEventId + id % 100 : kNoVariableId;
    if (IsThisFieldForm(id)) return eventId >= 0 ? 9100000 + 10 * eventId + id % 10 : kNoVariableId;
    return id;
}

// Looks the ID up as given, so callers translate first. The location printed is LastEventLocation,
// and its event and common-event parts are left out when they are -1.
void LogWatchedWrite(int32_t id, const std::string& valueText) {
    if (DebugWindowOpen == 0 || VariableWatchList.find(id) == VariableWatchList.end()) return;
    std::string line = FormatMessageText("# ValWatch=>  %d = %s", id, valueText.c_str());
    line += "\r\n     -->[";
    if (LastEventLocation.eventId != -1) line += "MapEv" + std::to_string(LastEventLocation.eventId) + "/";
    if (LastEventLocation.commonEventId != -1) line += FormatMessageText("ｺﾓﾝ%d/", LastEventLocation.commonEventId);
    line += FormatMessageText("%d行]", LastEventLocation.line);
    AppendDebugText(Utf8ToCodePage(line, DataLocaleName()) + "\r\n");
    DebugWindowChanged = true;
}

// Starts at most one event per call, in a fixed order: the reserved common event, then the map
// events in list order, then the auto-start common events. The first match returns, so the others
// wait for a later call.
void Game_Interpreter::SetupStartingEvent() {
    if (CurrentMap.refreshFlag) CurrentMap.RefreshEvents();

    if (ReservedCommonEvent >= 0) {
        int32_t reserved = ReservedCommonEvent;
        // Cleared before the range check, so a reservation is used up even when it is dropped.
        ReservedCommonEvent = -1;
        // A reservation that outlived a reload of a shorter table is dropped.
        if (static_cast<size_t>(reserved) < CommonEventTable.size()) {
            // The common event runs with the eventId held so far, so this-event variables inside
            // it still name the same map event.
            int32_t keptEventId = eventId;
            ownCommands = CommonEventTable[static_cast<size_t>(reserved)].commands;
            StartOwnList(keptEventId, reserved);
            return;
        }
    }

    for (Game_Event& event : CurrentMap.events) {
        if (event.startFlag == 0 || event.eraseDuration != -1) continue;
        // Trigger type 1 keeps its startFlag and its facing, so it can be picked again by a later
        // call. Other types use the flag up here.
        if (event.triggerType != 1) {
            event.startFlag = 0;
            // An event already locked has its original direction saved; saving again would replace
            // it with the turned one.
            if (!event.facingLock) {
                event.savedDirection = event.facing;
                event.TurnTowardPlayer();
                event.facingLock = true;
            }
        }
        ownCommands = event.ActiveList();
        StartOwnList(event.id, -1);
        return;
    }

    // These have no start flag: the condition is compared anew on each call. The bits of startByte
    // above the low four choose the comparison.
    for (const CommonEvent& common : autoStartCommonEvents) {
        int32_t a = GameVariables ? GameVariables->GetVariable(common.conditionVariable) : 0;
        if (!CompareByCode(common.startByte >> 4, a, common.conditionValue)) continue;
        ownCommands = common.commands;
        StartOwnList(-1, common.id);
        return;
    }
}

// IDs below 1000000, negative ones included, are literals and come back unchanged.
int32_t Game_Interpreter::ReadVariable(int32_t id) {
    if (id < 1000000) return id;
    if (!GameVariables) return 0;
    GameVariables->mapContext = mapId;
    return GameVariables->GetVariable(TranslateSelfVariableId(id, eventId, commonEventId));
}

std::string Game_Interpreter::ReadString(int32_t id) {
    // Map-event self variables hold no strings: that form is read untranslated.
    if (!GameVariables) return {};
    if (!IsThisEventForm(id)) id = TranslateSelfVariableId(id, eventId, commonEventId);
    GameVariables->mapContext = mapId;
    return GameVariables->GetStringVariable(id);
}

void Game_Interpreter::WriteVariable(int32_t id, int32_t value) {
    // Only -1 is reported as an error. Another negative eventId passes on and is translated to
    // kNoVariableId.
    if (IsThisEventForm(id) && eventId == -1) {
        ShowErrorMessage(FormatMessageText("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d", id),
                         FormatCurrentEventLocation(), "");
        return;
    }
    id = TranslateSelfVariableId(id, eventId, commonEventId);
    // Logged before the check for GameVariables and under the translated ID, so the watch shows
    // the attempted write even when nothing is stored.
    if (!VariableWatchList.empty()) LogWatchedWrite(id, std::to_string(value));
    if (!GameVariables) return;
    GameVariables->mapContext = mapId;
    GameVariables->SetVariable(id, value);
}

void Game_Interpreter::WriteString(int32_t id, const std::string& text) {
    if (!IsThisEventForm(id)) id = TranslateSelfVariableId(id, eventId, commonEventId);
    if (!VariableWatchList.empty()) LogWatchedWrite(id, text);
    if (!GameVariables) return;
    GameVariables->mapContext = mapId;
    GameVariables->SetStringVariable(id, text);
}
