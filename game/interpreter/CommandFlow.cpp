// Leave loop (171), erase event (173), wait (180), move route (201) and jump
// to a label (213).
#include "game/interpreter/CommandFlow.h"

#include <algorithm>

#include "game/data/BasicData.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/Game_Variables.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/SystemValues.h"
#include "game/map/Game_Map.h"
#include "game/screen/ScreenState.h"
#include "game/screen/TextEscapes.h"
#include "game/base/ErrorReport.h"
#include "game/texts/MessageTable.h"

namespace {

// A command without arguments counts as code 0, which matches no loop marker or label, so the
// searches below pass over it.
int32_t CodeOf(const EventCommand& c) { return c.args.empty() ? 0 : c.args[0]; }

// Loop ends come as 498 or anywhere in 498000 to 498999. FindLabelJump pairs these with the starts
// below, so a new loop code has to be added to the matching test or the stacks drift apart.
bool IsLoopEnd(int32_t code) { return code == 498 || (code >= 498000 && code <= 498999); }
bool IsLoopStart(int32_t code) { return code == 170 || code == 179 || code == 179000; }

// The two stacks describe the same loops and must grow and shrink together. Popping an empty stack
// does nothing, which lets unbalanced lists through.
void PopLoop(Game_Interpreter& in) {
    if (!in.loopIndents.empty()) in.loopIndents.pop_back();
    if (!in.loopCounters.empty()) in.loopCounters.pop_back();
}

void EraseEvent(Game_Event& e, int32_t frames) {
    e.eraseCountdown = frames;
    e.eraseDuration = frames;
    // Must be saved before the next line, which may set the opacity to 0.
    e.eraseStartOpacity = e.opacity;
    // At the start the whole countdown remains, so the factor is 1 and the opacity stays as it is;
    // with 0 frames the event vanishes at once.
    e.opacity = frames > 0 ? static_cast<int16_t>(int64_t{e.opacity} * frames / frames) : 0;
}

int32_t DataVersion() {
    // Data without entry 15 counts as version 0, so CommandMoveRoute leaves its arguments unread.
    return GameBasicData.numberSettings.size() > 15 ? GameBasicData.numberSettings[15] : 0;
}

}  // namespace

bool Game_Interpreter::CommandLoopBreak() {
    if (loopIndents.empty() || commands == nullptr) return true;
    int32_t indent = loopIndents.back();
    const EventCommandList& list = *commands;
    // Searches forward from the next line and leaves out the last line of the list.
    for (size_t i = static_cast<size_t>(std::max(currentLine + 1, 0)); i + 1 < list.size(); ++i) {
        // The indent must match the innermost open loop, so the ends of loops nested deeper are
        // passed over. If none matches, neither the stacks nor the line change.
        if (IsLoopEnd(CodeOf(list[i])) && list[i].indent == indent) {
            PopLoop(*this);
            currentLine = static_cast<int32_t>(i);
            return true;
        }
    }
    return true;
}

bool Game_Interpreter::CommandEraseEvent() {
    int32_t target = Argument(1);
    if (target >= 0) {
        if (Game_Event* e = CurrentMap.EventById(ReadVariable(target))) EraseEvent(*e, std::max(ReadVariable(Argument(2)), 0));
        // This branch moves past the command itself and returns false, whether or not the event
        // was found.
        ++currentLine;
        return false;
    }
    if (eventId >= 0) {
        // An event started on another map must not erase the event that has the same ID on the
        // present one; it still ends below.
        if (mapId == CurrentMap.mapId)
            if (Game_Event* e = CurrentMap.EventById(eventId)) EraseEvent(*e, std::max(ReadVariable(Argument(2)), 0));
        // Comes after the erasure, which still reads the command's arguments. Only the main
        // interpreter at call depth 0 then looks for the next starting event.
        Terminate();
        if (isMain && callDepth == 0) SetupStartingEvent();
        return false;
    }
    if (commonEventId >= 0)
        ShowErrorMessage(GetMessageText("【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。"),
                         FormatCurrentEventLocation(), "");
    // Step past the command: the error is shown once, not every frame.
    ++currentLine;
    return false;
}

bool Game_Interpreter::CommandWait() {
    waitFrames = std::max(ReadVariable(Argument(1)), 0);
    return true;
}

bool Game_Interpreter::CommandMoveRoute() {
    Game_Character* c = GetCharacter(Argument(1));
    const EventCommand& command = CurrentCommand();
    if (c == nullptr || command.moveRoutes.empty()) return true;
    const MoveRoute& given = command.moveRoutes.front();
    if (given.extraSetting & 0x04) awaitedCharacterId = Argument(1);
    // Works on a copy: writing the read values into the command itself would freeze them, and a
    // later run would no longer follow the variables.
    MoveRoute route = given;
    if (DataVersion() >= 230) {
        int32_t kept = eventId;
        // While the arguments are read, "this event" has to mean the moved character. The
        // interpreter's own ID must be put back afterwards, or the rest of the event would act for
        // the wrong one.
        eventId = c->id;
        // "This character's information" is the moved character's own, read
        // on it: the ID form of another ID would name someone else.
        const auto read = [&](int32_t v) {
            return IsThisFieldForm(v) ? ReadOwnCharacterField(*c, v % 10) : ReadVariable(v);
        };
        for (MoveCommand& step : route.commands) {
            // For these two codes the first argument stays as written and the others are read
            // twice: the first read gives a reference, the second the value behind it.
            bool variableStep = step.code == 28 || step.code == 55;
            for (size_t k = 0; k < step.args.size(); ++k) {
                if (variableStep && k == 0) continue;
                step.args[k] = read(step.args[k]);
                if (variableStep) step.args[k] = read(step.args[k]);
            }
        }
        eventId = kept;
    }
    // Only the first forced route saves the original. A second one started before the original is
    // restored must not overwrite it with the first forced route.
    if (c->savedRoute.commands.empty()) {
        c->savedRoute = c->route;
        c->savedRouteIndex = c->routeIndex;
    }
    c->route = std::move(route);
    c->forcedRoute = 1;
    c->routeIndex = 0;
    c->routeWait = 0;
    // The first step runs at once instead of waiting for the character's next update.
    c->RunMoveRoute();
    // With routes running while moving, the first step's frame also runs the
    // next command.
    if (ReadSystemValue(&GameScreenState, 50) != 0) c->RunMoveRoute();
    return true;
}

bool FindLabelJump(const std::vector<EventCommand>& list, size_t jumpLine, const std::string& wanted,
                   const Game_Interpreter* context, LabelJump& out) {
    // Without a context the label is compared as written; with one, its text escapes are expanded
    // first, so a label's name may depend on the state at the moment of the jump.
    auto isLabel = [&](const EventCommand& c) {
        if (CodeOf(c) != 212 || c.strings.empty()) return false;
        if (context == nullptr) return c.strings[0] == wanted;
        return ExpandTextEscapes(c.strings[0], context->eventId, context->mapId, context->commonEventId) == wanted;
    };
    // A loop marker: the loop start's indent and whether it is endless (170).
    struct Marker {
        int32_t indent;
        bool endless;
    };
    auto marker = [](const EventCommand& c) { return Marker{c.indent, CodeOf(c) == 170}; };
    // Operations on the loop stacks: push a marker, or pop.
    struct Op {
        bool push;
        Marker marker;
    };
    std::vector<Marker> stack;
    std::vector<Op> ops;
    // Unbalanced lists never underflow the marker stack.
    auto pop = [&](Marker& out) {
        if (stack.empty()) return false;
        out = stack.back();
        stack.pop_back();
        return true;
    };
    Marker m{};
    int32_t found = -1;
    const size_t current = jumpLine;
    size_t line = 0;
    // Phase A: before the jump, looking for the first matching label.
    for (; line < current && line < list.size(); ++line) {
        const EventCommand& c = list[line];
        if (isLabel(c)) {
            found = static_cast<int32_t>(line);
            ++line;
            break;
        }
        // Keeps the loops open at this point, so that Phase B can put back a loop that ends
        // between the label and the jump.
        if (IsLoopStart(CodeOf(c))) stack.push_back(marker(c));
        else if (IsLoopEnd(CodeOf(c))) pop(m);
    }
    if (found >= 0) {
        // Phase B: between the label and the jump, undoing what those lines do.
        for (; line < current && line < list.size(); ++line) {
            const EventCommand& c = list[line];
            if (IsLoopStart(CodeOf(c))) {
                stack.push_back(marker(c));
                // Undoing runs backwards, so each operation goes in front of the earlier ones.
                // With the label before a loop and the jump inside it, the result is one pop,
                // which leaves the loop.
                ops.insert(ops.begin(), Op{false, {}});
            } else if (IsLoopEnd(CodeOf(c))) {
                // A loop end is undone by pushing its marker again. If no start was seen there is
                // no indent to restore, and nothing is recorded.
                if (pop(m)) ops.insert(ops.begin(), Op{true, m});
            }
        }
    } else {
        // Phase C: after the jump, doing what the lines up to the label do.
        for (line = current + 1; line < list.size(); ++line) {
            const EventCommand& c = list[line];
            if (isLabel(c)) {
                found = static_cast<int32_t>(line);
                break;
            }
            if (IsLoopStart(CodeOf(c))) {
                stack.push_back(marker(c));
                // Going forward the operations keep the order of the lines: a label inside a later
                // loop gets that loop pushed as if it had been entered.
                ops.push_back(Op{true, marker(c)});
            } else if (IsLoopEnd(CodeOf(c))) {
                pop(m);
                ops.push_back(Op{false, {}});
            }
        }
    }
    if (found < 0) return false;
    out.line = found;
    out.stackOps.clear();
    for (const Op& op : ops) {
        // Each operation becomes a pair of indent and counter, with -1, -1 for a pop. An endless
        // loop at indent 2 gives 2, 2000000000; a counted loop gets counter 0.
        out.stackOps.push_back(op.push ? op.marker.indent : -1);
        out.stackOps.push_back(op.push ? (op.marker.endless ? 2000000000 : 0) : -1);
    }
    return true;
}

bool Game_Interpreter::CommandJumpToLabel() {
    if (commands == nullptr) return true;
    const EventCommand& jump = CurrentCommand();
    const std::vector<int32_t>& record = jump.precomputedInts;
    auto apply = [this](const int32_t* ops, size_t pairs) {
        for (size_t i = 0; i < pairs; ++i) {
            if (ops[2 * i] == -1 && ops[2 * i + 1] == -1) {
                PopLoop(*this);
            } else {
                loopIndents.push_back(ops[2 * i]);
                loopCounters.push_back(ops[2 * i + 1]);
            }
        }
    };
    // A record made when the common events were prepared.
    if (record.size() >= 3 && record[0] == 1 && record[2] >= 0 &&
        record.size() >= 3 + 2 * static_cast<size_t>(record[2])) {
        // The loop stacks must be brought to the state at the label along with the line; otherwise
        // a later loop end or loop break would work on the wrong loop.
        apply(record.data() + 3, static_cast<size_t>(record[2]));
        currentLine = record[1];
        return true;
    }
    std::string wanted = ExpandTextEscapes(StringArgument(0), eventId, mapId, commonEventId);
    LabelJump found;
    // A label that is not found leaves line and stacks as they are, so the jump has no effect.
    if (!FindLabelJump(*commands, static_cast<size_t>(std::max(currentLine, 0)), wanted, this, found)) return true;
    apply(found.stackOps.data(), found.stackOps.size() / 2);
    currentLine = found.line;
    return true;
}
