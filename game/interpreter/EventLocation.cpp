/*
 * Turns interpreter positions into one-line or multi-line location text. The chain of nested
 * interpreters is walked through its parent and child links, and each link becomes one piece. The
 * running-location text puts the current interpreter first and appends its callers, reusing the
 * outward walk from the parent.
 */
#include "game/interpreter/EventLocation.h"

#include <cstdio>

#include "game/interpreter/Game_Interpreter.h"
#include "game/texts/MessageTable.h"

namespace {

void AppendFormatted(std::string& text, const char* format, int32_t value) {
    char buffer[256];
    // The looked-up text is itself the format, so it must keep exactly one int conversion; output
    // past 255 bytes is cut.
    std::snprintf(buffer, sizeof buffer, GetMessageText(format), value);
    text += buffer;
}

void AppendPieces(std::string& text, int32_t eventId, int32_t commonEventId, int32_t line) {
    if (eventId != -1) AppendFormatted(text, "マップEv %d ", eventId);
    if (commonEventId != -1) AppendFormatted(text, "コモンEv %d ", commonEventId);
    AppendFormatted(text, "行 %d 】", line);
}

std::string LocationPiece(const Game_Interpreter& in) {
    bool map = in.eventId != -1, common = in.commonEventId != -1;
    std::string piece;
    if (map) piece += "Ev" + std::to_string(in.eventId);
    piece += map ? " " : "";
    if (common) piece += "Common" + std::to_string(in.commonEventId);
    // An interpreter with a child prints one line less: event 3 at currentLine 8 gives "Ev3
    // line7".
    piece += " line" + std::to_string(in.child ? in.currentLine - 1 : in.currentLine);
    return piece;
}

}  // namespace

std::string FormatEventLocation(const Game_Interpreter* interpreter, bool outward) {
    std::string text;
    if (interpreter == nullptr) return text;
    if (outward) {
        for (const Game_Interpreter* in = interpreter; in; in = in->parent) {
            if (in != interpreter) text += " <- \r\n";
            text += LocationPiece(*in);
        }
        return text;
    }
    // Climbs to the outermost interpreter first, so the result covers the whole chain, including
    // children below the one passed in.
    const Game_Interpreter* in = interpreter;
    while (in->parent) in = in->parent;
    for (bool first = true;; first = false) {
        if (!first) text += " -> \r\n";
        text += LocationPiece(*in);
        if (!in->child) break;
        in = in->child.get();
    }
    return text;
}

std::string FormatRunningEventLocation() {
    std::string text = GetMessageText("処理地点:【");
    const Game_Interpreter* running = RunningInterpreter;
    if (running == nullptr) {
        // With nothing running, the last recorded location stands in, without callers.
        AppendPieces(text, LastEventLocation.eventId, LastEventLocation.commonEventId, LastEventLocation.line);
        return text;
    }
    AppendPieces(text, running->eventId, running->commonEventId, running->currentLine);
    if (running->parent != nullptr) {
        std::string chain = FormatEventLocation(running->parent, true);
        std::string flat;
        flat.reserve(chain.size());
        for (size_t i = 0; i < chain.size(); ++i) {
            // Drops each line break pair, so " <- \r\n" becomes " <- " and the callers stay on one
            // line.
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
