// Show message (101) and show choices (102).
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/screen/MessageWindow.h"
#include "game/screen/TextEscapes.h"
#include "game/base/GameIni.h"
#include "game/base/TextHelpers.h"

namespace {

constexpr size_t kChoiceSlots = 10;

std::string SystemString(int32_t index) { return GameVariables ? GameVariables->GetSystemString(index) : std::string(); }

}  // namespace

bool Game_Interpreter::CommandMessage() {
    if (!GameMessageWindow.text.empty() || !GameChoiceWindow.text.empty()) return false;
    std::string text =
        ExpandTextEscapes(StringArgument(0), eventId, commonEventId, mapId, 0, 1, SystemString(26), SystemString(27));
    waitingForMessage = true;
    GameMessageWindow.openMark = 1;
    GameMessageWindow.owner = this;
    GameMessageWindow.text = text.empty() ? " " : text;
    GameMessageWindow.lastText = text;
    GameMessageWindow.secondText.clear();
    if (ClipBoardUse >= 1 && MainTextToClipBoard >= 1)
        CopyTextToClipboard(CodedTextToPlain(text));
    GameMessageWindow.closeFlag = false;
    advancePending = GameMessageWindow.displayMode < 2;
    size_t next = static_cast<size_t>(currentLine) + 1;
    if (commands != nullptr && next < commands->size() && !(*commands)[next].args.empty() &&
        (*commands)[next].args[0] == 102) {
        currentLine = static_cast<int32_t>(next);
        GameMessageWindow.withChoicesFlags[0] = 0;
        GameMessageWindow.withChoicesFlags[1] = 1;
        if (!CommandShowChoices((*commands)[next])) GameMessageWindow.withChoicesFlags[1] = 0;
    }
    return advancePending;
}

bool Game_Interpreter::CommandShowChoices(EventCommand command) {
    int32_t packed = command.args.size() > 1 ? command.args[1] : 0;
    ChoiceWindow& w = GameChoiceWindow;
    w.choiceFlag = false;
    w.count = packed & 15;
    for (std::string& t : w.choiceTexts) t.clear();
    w.text.clear();
    bool any = false;
    for (size_t k = 0; k < command.strings.size() && k < kChoiceSlots; ++k) {
        std::string choice = ExpandTextEscapes(command.strings[k], eventId, commonEventId, mapId);
        w.text += choice + "\n";
        w.choiceTexts[k] = choice;
        any = any || !choice.empty();
    }
    waitingForMessage = true;
    w.cancelSetting = ((packed >> 4) & 15) - 2;
    w.option = (packed >> 8) & 15;
    w.indent = static_cast<uint8_t>(command.indent);
    w.owner = this;
    if (!any) {
        w.choiceFlag = true;
        GameMessageWindow.closeFlag = false;
        w.text.clear();
        branchState[static_cast<uint8_t>(command.indent)] = w.cancelSetting + 2;
        waitingForMessage = false;
        return false;
    }
    return true;
}
