#include "game/interpreter/EventLocation.h"

#include <cstdio>

#include "game/interpreter/Game_Interpreter.h"
#include "game/shell/ErrorScreen.h"
#include "game/texts/MessageTable.h"

namespace {

void AppendFormatted(std::string& text, const char* format, int32_t value) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, GetMessageText(format), value);
    text += buffer;
}

void AppendPieces(std::string& text, int32_t eventId, int32_t commonEventId, int32_t line) {
    if (eventId != -1) AppendFormatted(text, "マップEv %d ", eventId);
    if (commonEventId != -1) AppendFormatted(text, "コモンEv %d ", commonEventId);
    AppendFormatted(text, "行 %d 】", line);
}

}  // namespace

std::string FormatCurrentEventLocation() {
    std::string text = GetMessageText("処理地点:【");
    const Game_Interpreter* running = RunningInterpreter;
    if (running == nullptr) {
        AppendPieces(text, LastEventLocation.eventId, LastEventLocation.commonEventId, LastEventLocation.line);
        return text;
    }
    AppendPieces(text, running->eventId, running->commonEventId, running->currentLine);
    if (running->parent != nullptr) {
        std::string chain = FormatEventLocation(running->parent, true);
        std::string flat;
        flat.reserve(chain.size());
        for (size_t i = 0; i < chain.size(); ++i) {
            if (chain.compare(i, 2, "\r\n") == 0) {
                ++i;
                continue;
            }
            flat += chain[i];
        }
        text += "       <=[ " + flat + " ]";
    }
    return text;
}
