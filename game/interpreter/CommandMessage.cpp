// Show message (101) and show choices (102).
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/base/CodedText.h"
#include "game/screen/SystemState.h"
#include "game/screen/TextEscapes.h"
#include "game/base/GameIni.h"
#include "game/base/TextHelpers.h"

namespace {

// Text and choices are handed over through the message exchange in GameSystemState, while
// waitingForMessage holds this interpreter. CommandMessage also looks one command ahead and runs a
// choice command found there within the same call. CommandShowChoices fills the choice fields, or
// decides the branch itself when every choice text is empty.
constexpr size_t kChoiceSlots = 10;

std::string SystemString(int32_t index) { return GameVariables ? GameVariables->GetSystemString(index) : std::string(); }

}  // namespace

bool Game_Interpreter::CommandMessage() {
    MessageExchange& messages = GameSystemState.messages;
    // Text or choices still pending must not be overwritten. Nothing has been changed at this
    // point, so the command can be run again later.
    if (!messages.pendingMessage.empty() || !messages.pendingChoices.empty()) return false;
    const std::string prefix = SystemString(26), suffix = SystemString(27);
    std::string text =
        ExpandTextEscapes(StringArgument(0), eventId, mapId, commonEventId, false, true, &prefix, &suffix, true);
    waitingForMessage = true;
    messages.messageOwnerKind = 1;
    messages.messageOwner = this;
    // An empty pendingMessage means that nothing is pending, so an empty text goes out as one
    // space. lastMessage keeps the real text.
    messages.pendingMessage = text.empty() ? " " : text;
    messages.lastMessage = text;
    if (ClipBoardUse >= 1 && MainTextToClipBoard >= 1)
        CopyTextToClipboard(CodedTextToPlain(text));
    messages.closeMessageRequest = false;
    advancePending = true;
    size_t next = static_cast<size_t>(currentLine) + 1;
    if (commands != nullptr && next < commands->size() && !(*commands)[next].args.empty() &&
        (*commands)[next].args[0] == 102) {
        // Moves onto the choice command, since it is carried out right here.
        currentLine = static_cast<int32_t>(next);
        messages.choiceFollowsMessage = true;
        messages.choiceDecided = false;
        if (!CommandShowChoices((*commands)[next])) messages.choiceFollowsMessage = false;
    }
    return advancePending;
}

bool Game_Interpreter::CommandShowChoices(EventCommand command) {
    MessageExchange& messages = GameSystemState.messages;
    int32_t packed = command.args.size() > 1 ? command.args[1] : 0;
    // The packed word holds the count in bits 0-3, the cancel setting in bits 4-7 and the key
    // flags in bits 8-11: 0x123 gives 3 choices, cancelResult 0 and key flags 1.
    messages.choiceCount = packed & 15;
    for (std::string& t : messages.choiceTexts) t.clear();
    messages.pendingChoices.clear();
    bool any = false;
    for (size_t k = 0; k < command.strings.size() && k < kChoiceSlots; ++k) {
        std::string choice = ExpandTextEscapes(command.strings[k], eventId, mapId, commonEventId);
        // Each choice adds a line feed, so this string is filled even if all texts are empty. That
        // is why emptiness is tracked separately.
        messages.pendingChoices += choice + "\n";
        messages.choiceTexts[k] = choice;
        any = any || !choice.empty();
    }
    waitingForMessage = true;
    messages.cancelResult = ((packed >> 4) & 15) - 2;
    messages.choiceKeyFlags = (packed >> 8) & 15;
    messages.choiceSlot = static_cast<uint8_t>(command.indent);
    messages.choiceOwner = this;
    messages.closeChoicesRequest = false;
    if (!any) {
        // Decided at once: nothing is left for the window to open or deliver.
        messages.pendingChoices.clear();
        messages.choiceOwner = nullptr;
        messages.choiceSlot = -1;
        messages.closeChoicesRequest = true;
        messages.closeMessageRequest = false;
        // Adding 2 undoes the shift above, so the branch receives the cancel setting as it was
        // packed.
        branchState[static_cast<uint8_t>(command.indent)] = messages.cancelResult + 2;
        waitingForMessage = false;
        return false;
    }
    return true;
}
