/*
 * Runs an event's command list: ExecuteCommand fetches a command, looks up its row by code, calls
 * the row's function and then goes on or returns as the row's CommandAfter says. The tables are
 * filled once, before the first command, by InstallTables and the registration functions of the
 * command areas. Rows steer the flow by changing currentLine, which the loop raises by one before
 * the next fetch, so a jump sets it to one before its target. Loops keep their state in
 * loopIndents and loopCounters, branches in branchState by indent. CurrentCommand and the argument
 * accessors read currentCommandLine instead, so they stay on the running command after a jump.
 */
#include "game/interpreter/CommandDispatch.h"
#include "game/interpreter/EventSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Platform/Process.h"

#include "game/map/Game_Map.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "game/base/DebugWindow.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameIni.h"
#include "game/base/ShellState.h"
#include "game/interpreter/CommandTransfer.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/FastForms.h"
#include "game/interpreter/Game_Variables.h"
#include "game/texts/MessageTable.h"

void (*ProgramRestartHook)() = nullptr;

namespace {

using InlineRow = bool (*)(Game_Interpreter&);

// At most one of handler and inlineRow is set, since both setters clear the other. A row with
// neither does nothing and, with the default after, just counts as a step.
struct CommandRow {
    CommandHandler handler = nullptr;
    InlineRow inlineRow = nullptr;
    CommandAfter after = CommandAfter::Next;
};

// Codes -1..252 at code + 1, codes 270..499 at code - 270.
constexpr int32_t kLowFirst = -1, kLowLast = 252, kHighFirst = 270, kHighLast = 499;
CommandRow LowTable[kLowLast - kLowFirst + 1];
CommandRow HighTable[kHighLast - kHighFirst + 1];
// Codes outside both ranges that still need a row. The other codes in the gap from 253 to 269 have
// none.
CommandRow DownloadRow, FileOperationRow, RestartRow, ExtendedRow;

CommandRow* RowOf(int32_t code) {
    // Unsigned subtraction lets one comparison test both ends of a range: code -1 gives index 0,
    // while -2 wraps to 4294967295 and fails. Code 300 lands on HighTable[30].
    uint32_t low = static_cast<uint32_t>(code) - static_cast<uint32_t>(kLowFirst);
    uint32_t high = static_cast<uint32_t>(code) - static_cast<uint32_t>(kHighFirst);
    if (low <= static_cast<uint32_t>(kLowLast - kLowFirst)) return &LowTable[low];
    if (high <= static_cast<uint32_t>(kHighLast - kHighFirst)) return &HighTable[high];
    if (code == 260) return &DownloadRow;
    if (code == 1000) return &FileOperationRow;
    if (code == 1001) return &RestartRow;
    if (code == 10001) return &ExtendedRow;
    return nullptr;
}

// The row is used without a null check, so the code must be one that RowOf knows.
void SetInline(EventCommandCode code, InlineRow row, CommandAfter after) {
    CommandRow* r = RowOf(static_cast<int32_t>(code));
    r->inlineRow = row;
    r->handler = nullptr;
    r->after = after;
}

void SetHandler(EventCommandCode code, CommandHandler handler, CommandAfter after) {
    RegisterCommandHandler(static_cast<int32_t>(code), handler, after);
}

// The cast keeps the index from going negative: an indent of -1 becomes 255.
size_t IndentIndex(const EventCommand& c) { return static_cast<uint8_t>(c.indent); }

// Moves currentLine back, from the command before it, until it stands on a command of the indent; false
// when the list holds none before it.
bool BackToIndent(Game_Interpreter& in, int32_t indent) {
    const EventCommandList& list = *in.commands;
    // The start is held to the last command, so a currentLine beyond the list still gives a valid
    // index.
    int32_t line = std::min(in.currentLine - 1, static_cast<int32_t>(list.size()) - 1);
    for (; line >= 0; --line)
        if (list[static_cast<size_t>(line)].indent == indent) {
            in.currentLine = line;
            return true;
        }
    return false;
}

// The two stacks run in parallel, one entry in each for every open loop, so they must be pushed
// and popped together.
void PopLoop(Game_Interpreter& in) {
    if (!in.loopIndents.empty()) in.loopIndents.pop_back();
    if (!in.loopCounters.empty()) in.loopCounters.pop_back();
}

bool RowEndOfList(Game_Interpreter& in) {
    in.Terminate();
    return true;
}

bool RowShowChoices(Game_Interpreter& in) {
    MessageExchange& messages = GameSystemState.messages;
    // False makes this command run again next frame, so the choices wait until the earlier message
    // and choices are gone.
    if (!messages.pendingMessage.empty() || !messages.pendingChoices.empty()) return false;
    messages.choiceFollowsMessage = false;
    messages.choiceDecided = false;
    in.CommandShowChoices(in.CurrentCommand());
    return true;
}

bool RowNothing(Game_Interpreter&) { return true; }

bool RowSetChoiceFlag(Game_Interpreter&) {
    GameSystemState.messages.closeChoicesRequest = true;
    return true;
}

bool RowCloseMessage(Game_Interpreter&) {
    GameSystemState.messages.closeMessageRequest = true;
    return true;
}

bool RowClearDebugText(Game_Interpreter&) {
    if (DebugWindowOpen) {
        DebugWindowText.clear();
        DebugWindowChanged = true;
    }
    return true;
}

bool RowSpeechSynthesis(Game_Interpreter&) {
    ShowErrorMessage(GetMessageText("【合成音声】＜エラー＞ YELT RPGエディターVer2.00より、合成音声機能は使用できなくなりました。"),
                     GetMessageText("この処理は実行されません。"), FormatCurrentEventLocation());
    return true;
}

// Argument 2 packs two values: the low 16 bits are the frames and bit 16 is the hold flag. 65566
// means 30 frames with hold. When a fourth argument is present the frames come from a variable,
// but the hold flag is still taken from argument 2.
bool RowTransitionSettings(Game_Interpreter& in) {
    TransitionChoice choice;
    // -1 is the plain fade; any other negative kind is damaged data and is
    // the same fade, never the reload of the running rule image (-2) that a
    // lost device asks for.
    choice.entry = std::max(-1, in.Argument(1));
    // Frames from a variable are held to what the command's own 16-bit field
    // can give: 0 (or less, which ends at once the same way) up to 65535.
    choice.frames = in.ArgumentCount() >= 4
                        ? std::clamp(in.ReadVariable(in.Argument(3)), 0, kTransitionFramesMax)
                        : (in.Argument(2) & 0xFFFF);
    choice.hold = (in.Argument(2) >> 16) & 1;
    // Kept in the screen state so that a loaded game prepares the same
    // transition. The save has one byte for the image: images 0-254 fit, a
    // higher one is kept as the plain fade rather than as another image the
    // game never chose.
    GameScreenState.KeepTransition(choice);
    GameSystemState.LoadTransitionGraphic(choice.entry, choice.frames, choice.hold);
    return true;
}

bool RowPrepareTransition(Game_Interpreter&) {
    // A transition still running holds the event here, as false repeats the command next frame.
    if (GameSystemState.transitionDrawing || GameSystemState.transitionActive) return false;
    // The transition that follows starts from the screen as it is now, not
    // as the commands in between leave it.
    CaptureTransitionScreen();
    GameSystemState.transitionStartFlag = true;
    return true;
}

bool RowLoopStart(Game_Interpreter& in) {
    in.loopIndents.push_back(in.CurrentCommand().indent);
    // A loop without a count gets a very large one, so RowLoopEnd and RowContinueLoop can treat
    // both kinds alike.
    in.loopCounters.push_back(2000000000);
    return true;
}

bool RowStop(Game_Interpreter& in) {
    in.Terminate();
    return true;
}

bool RowReturnToTitle(Game_Interpreter& in) {
    GameSystemState.sceneState = 0;
    if (GameVariables) GameVariables->SetSystemValue(120, 2);
    in.Terminate();
    return true;
}

bool RowEndGame(Game_Interpreter& in) {
    GameSystemState.sceneState = -1;
    in.Terminate();
    return true;
}

// Counts the pass as RowLoopEnd does, but this command can sit deeper than the loop start, so it
// goes back by the indent stored on the stack and not by its own. A counter of 0 or less means
// this was the last pass, and the loop is left.
bool RowContinueLoop(Game_Interpreter& in) {
    if (!in.loopCounters.empty() && in.loopCounters.back() <= 0) {
        in.CommandLoopBreak();
        return true;
    }
    // Outside a loop the command does nothing.
    if (in.loopIndents.empty() || in.loopCounters.empty()) return true;
    --in.loopCounters.back();
    // A loop start that cannot be found leaves the loop.
    if (!BackToIndent(in, in.loopIndents.back())) PopLoop(in);
    return true;
}

bool RowFreeze(Game_Interpreter&) {
    LiveScreenFlag = 0;
    // The frames drawn while frozen show this capture.
    VoDov::CaptureScreenToGraph(0, 0, ScreenWidth, ScreenHeight, GameSystemState.secondWorkScreen);
    return true;
}

bool RowUnfreeze(Game_Interpreter&) {
    LiveScreenFlag = 1;
    return true;
}

// The counter holds the passes still to come after the current one. With n = 3 it starts at 2,
// RowLoopEnd takes it to 1 and then to 0, and the third time it finds 0 and leaves the loop: three
// passes.
bool RowCountedLoopStart(Game_Interpreter& in) {
    in.loopIndents.push_back(in.CurrentCommand().indent);
    int32_t n = in.ReadVariable(in.Argument(1));
    in.loopCounters.push_back(n <= 0 ? -1 : n - 1);
    // The loop is pushed even when it has no passes, so both stacks already hold it when
    // CommandLoopBreak runs.
    if (n <= 0) in.CommandLoopBreak();
    return true;
}

bool RowWaitForMoves(Game_Interpreter& in) {
    in.waitingForAllMoves = true;
    return true;
}

bool RowHalt(Game_Interpreter&) {
    CharactersHalted = true;
    return true;
}

bool RowResume(Game_Interpreter&) {
    CharactersHalted = false;
    return true;
}

// Argument 1 packs three 4-bit fields: power in bits 0-3, speed in bits 4-7 and kind in bits 8-11.
// Power and speed are exponents of two: 0x123 is kind 1 with speed 4 and power 8. Kind 2 ends the
// shake on both axes, and higher kinds change nothing.
bool RowShake(Game_Interpreter& in) {
    int32_t a = in.Argument(1);
    int32_t kind = (a >> 8) & 15;
    ShakeState& s = CurrentMap.shake;
    if (kind == 0 || kind == 1) {
        // Kind 1 shakes the X axis, kind 0 the Y axis.
        const bool x = kind == 1;
        (x ? s.powerX : s.powerY) = static_cast<int32_t>(std::pow(2.0, a & 15));
        (x ? s.speedX : s.speedY) = static_cast<int32_t>(std::pow(2.0, (a >> 4) & 15));
        // The sum is made in 64 bits because adding 1 to the largest 32-bit value would overflow;
        // the result is then held to INT32_MAX.
        int64_t frames = static_cast<int64_t>(in.ReadVariable(in.Argument(2))) + 1;
        (x ? s.durationX : s.durationY) = static_cast<int32_t>(std::min<int64_t>(frames, INT32_MAX));
        (x ? s.directionX : s.directionY) = 1;
    } else if (kind == 2) {
        s.durationX = 0;
        s.durationY = 0;
    }
    return true;
}

// Decides whether the case below this marker runs. branchState holds the chosen case for this
// indent; a marker that does not match jumps on, either to the precomputed line or by the scan in
// SkipToBranchEnd.
bool RowCaseMarker(Game_Interpreter& in) {
    const EventCommand& c = in.CurrentCommand();
    const std::vector<int32_t>& j = c.precomputedInts;
    if (j.size() >= 2 && j[0] == 2) {
        in.currentLine = j[1] - 1;
        return true;
    }
    int32_t& state = in.branchState[IndentIndex(c)];
    if (state == in.Argument(1)) {
        // The choice is used up once its case is entered, so the later markers of the same branch
        // do not match and are passed over.
        state = -100;
    } else if (j.size() >= 2) {
        in.currentLine = j[1] - 1;
    } else {
        in.SkipToBranchEnd();
    }
    return true;
}

// Works as RowCaseMarker does, but has no precomputed jump and finds the next marker by scanning.
bool RowSimpleCaseMarker(Game_Interpreter& in) {
    int32_t& state = in.branchState[IndentIndex(in.CurrentCommand())];
    if (state == in.Argument(1))
        state = -100;
    else
        in.SkipToBranchEnd();
    return true;
}

// Ends the loop when no passes are left, otherwise takes one off and returns to the loop start. It
// searches by its own indent, so the loop start and loop end must share one.
bool RowLoopEnd(Game_Interpreter& in) {
    if (in.loopCounters.empty() || in.loopIndents.empty()) return true;
    if (in.loopCounters.back() <= 0) {
        // currentLine is not moved here, so the event carries on with the command after the loop
        // end.
        PopLoop(in);
        return true;
    }
    --in.loopCounters.back();
    // A loop start that cannot be found leaves the loop.
    if (!BackToIndent(in, in.CurrentCommand().indent)) PopLoop(in);
    return true;
}

bool RowBranchEnd(Game_Interpreter& in) {
    // Clears the state even when no case matched, so the next branch at this indent does not begin
    // with an old choice.
    in.branchState[IndentIndex(in.CurrentCommand())] = -100;
    return true;
}

bool RowRestart(Game_Interpreter& in) {
    in.RestartProgram();
    return true;
}

// A later registration for the same code replaces the earlier one, so the order of these calls
// matters if two of them name the same code.
void InstallTables() {
    using C = EventCommandCode;
    using A = CommandAfter;
    SetInline(C::EndOfList, RowEndOfList, A::ReturnTrue);
    SetHandler(C::ShowMessage, &Game_Interpreter::CommandMessage, A::ReturnResult);
    SetInline(C::ShowChoices, RowShowChoices, A::ReturnResult);
    SetInline(C::Comment, RowNothing, A::Next);
    SetInline(C::SetChoiceFlag, RowSetChoiceFlag, A::ReturnTrue);
    SetInline(C::CloseMessage, RowCloseMessage, A::ReturnTrue);
    SetInline(C::ClearDebugText, RowClearDebugText, A::Next);
    SetInline(C::SpeechSynthesis, RowSpeechSynthesis, A::Next);
    SetInline(C::TransitionSettings, RowTransitionSettings, A::ReturnTrue);
    SetInline(C::PrepareTransition, RowPrepareTransition, A::ReturnResult);
    SetInline(C::LoopStart, RowLoopStart, A::Next);
    SetHandler(C::BreakLoop, &Game_Interpreter::CommandLoopBreak, A::Next);
    SetInline(C::StopEvent, RowStop, A::ReturnTrue);
    SetHandler(C::EraseEvent, &Game_Interpreter::CommandEraseEvent, A::ReturnResult);
    SetInline(C::ReturnToTitle, RowReturnToTitle, A::ReturnTrue);
    SetInline(C::EndGame, RowEndGame, A::ReturnTrue);
    SetInline(C::ContinueLoop, RowContinueLoop, A::Next);
    SetInline(C::FreezeScreen, RowFreeze, A::ReturnTrue);
    SetInline(C::UnfreezeScreen, RowUnfreeze, A::ReturnTrue);
    SetInline(C::CountedLoopStart, RowCountedLoopStart, A::Next);
    SetHandler(C::Wait, &Game_Interpreter::CommandWait, A::ReturnResult);
    SetHandler(C::SetMoveRoute, &Game_Interpreter::CommandMoveRoute, A::ReturnResult);
    SetInline(C::WaitForMoves, RowWaitForMoves, A::ReturnTrue);
    SetHandler(C::CallEvent, &Game_Interpreter::CommandCallEvent, A::ReturnResult);
    SetHandler(C::ReserveEvent, &Game_Interpreter::CommandReserveEvent, A::ReturnResult);
    SetInline(C::Label, RowNothing, A::Next);
    SetHandler(C::JumpToLabel, &Game_Interpreter::CommandJumpToLabel, A::Next);
    SetInline(C::HaltCharacters, RowHalt, A::ReturnTrue);
    SetInline(C::ResumeCharacters, RowResume, A::ReturnTrue);
    SetInline(C::ShakeScreen, RowShake, A::ReturnTrue);
    SetHandler(C::InsertCommonFile, &Game_Interpreter::CommandInsertCommonFile, A::ReturnResult);
    SetInline(C::CaseMarker, RowCaseMarker, A::Next);
    SetInline(C::SimpleCaseMarker, RowSimpleCaseMarker, A::Next);
    SetInline(C::ElseCaseMarker, RowCaseMarker, A::Next);
    SetInline(C::SimpleElseCaseMarker, RowSimpleCaseMarker, A::Next);
    SetInline(C::LoopEnd, RowLoopEnd, A::Next);
    SetInline(C::BranchEnd, RowBranchEnd, A::Next);
    SetInline(C::RestartGame, RowRestart, A::ReturnTrue);
    RegisterVariableCommands();
    RegisterBranchCommands();
    RegisterDatabaseCommands();
    RegisterDebugCommands();
    RegisterStringCommands();
    RegisterVariablePlusCommands();
    RegisterTransferCommands();
    RegisterKeyInputCommands();
    RegisterMapChipCommands();
    RegisterSaveCommands();
    RegisterDatabaseCsvCommands();
    RegisterPictureCommands();
    RegisterEffectCommands();
    RegisterPartyCommands();
    RegisterFileCommands();
}

// A handler registered before the first ExecuteCommand is overwritten if InstallTables sets the
// same code. Registration functions must not call back into here, since call_once would then wait
// on itself.
void EnsureTables() {
    static std::once_flag once;
    std::call_once(once, InstallTables);
}

// Stands for a fetch outside the list: it ends the list as code -1 does.
const EventCommand& EndCommand() {
    // Static, so the references handed out by CurrentCommand and the accessors stay valid.
    static const EventCommand end{{-1}, 0, {}, {}, {}, {}, {}};
    return end;
}

}  // namespace

// Starts the program again: only its own executable with its own arguments;
// nothing from game data reaches the command.
void Game_Interpreter::RestartProgram() {
    // The steps depend on their order: graphs are deleted while the library is still up, the hook
    // runs after the shutdown, and the new process is started last.
    DebugWindowOpen = 0;
    // Graphs keep their marked entries; the library's end releases sounds and fonts.
    VoDov::DeleteAllGraphs();
    VoDov::ShutDownLibrary();
    if (ProgramRestartHook != nullptr) ProgramRestartHook();
    std::string error;
    Platform::RestartOwnProgram(ProgramFolder, error);
    std::u16string line = u"restart failed: ";
    // The cast to unsigned char stops bytes from 128 up being sign-extended: 0xE3 becomes 0x00E3
    // and not 0xFFE3.
    for (char c : error) line += static_cast<char16_t>(static_cast<unsigned char>(c));
    VoDov::LogWideText(line.c_str());
    std::fprintf(stderr, "restart failed: %s\n", error.c_str());
    // Control does not come back to the event from here.
    std::exit(0);
}

bool RegisterCommandHandler(int32_t code, CommandHandler handler, CommandAfter after) {
    CommandRow* r = RowOf(code);
    if (r == nullptr) return false;
    r->handler = handler;
    r->inlineRow = nullptr;
    r->after = after;
    return true;
}

// Reads currentCommandLine, which ExecuteCommand sets at the fetch, so a row that has already
// moved currentLine still gets its own arguments. Without a list or outside it, the result is the
// end command.
const EventCommand& Game_Interpreter::CurrentCommand() const {
    if (commands == nullptr || currentCommandLine < 0 || static_cast<size_t>(currentCommandLine) >= commands->size())
        return EndCommand();
    return (*commands)[static_cast<size_t>(currentCommandLine)];
}

// Index 0 is the command code, so a command's own values begin at 1. A missing argument reads as
// 0, which callers can't tell from a stored 0.
int32_t Game_Interpreter::Argument(size_t i) const {
    const std::vector<int32_t>& args = CurrentCommand().args;
    return i < args.size() ? args[i] : 0;
}

size_t Game_Interpreter::ArgumentCount() const { return CurrentCommand().args.size(); }

const std::string& Game_Interpreter::StringArgument(size_t i) const {
    static const std::string empty;
    const std::vector<std::string>& strings = CurrentCommand().strings;
    return i < strings.size() ? strings[i] : empty;
}

size_t Game_Interpreter::StringCount() const { return CurrentCommand().strings.size(); }

// Runs commands until a row ends the call, the step limit is reached, a restart is flagged or the
// list is gone. The caller moves on after true and repeats the same command after false.
bool Game_Interpreter::ExecuteCommand() {
    EnsureTables();
    // currentLine names the command to run on entry, and the loop raises it before fetching, so it
    // first has to go back by one.
    --currentLine;
    for (;;) {
        // Tested before currentLine is raised, so the line is still the one before the next
        // command and the caller's step past it loses nothing.
        if (EventStepCounter >= EventStepLimit || RestartFlag) return true;
        // Tested on every pass, as a row may have changed commands.
        if (commands == nullptr) return true;
        ++currentLine;
        LastEventLocation.line = currentLine;
        currentCommandLine = currentLine;
        // A fetch outside the list ends it as code -1 does.
        const EventCommandList& list = *commands;
        const bool inside = currentLine >= 0 && static_cast<size_t>(currentLine) < list.size();
        const EventCommand& command = inside ? list[static_cast<size_t>(currentLine)] : EndCommand();
        // A command without arguments has no code to read and is treated as code 0.
        const int32_t code = !inside ? -1 : command.args.empty() ? 0 : command.args[0];
        const CommandRow* row = RowOf(code);
        // Fast forms run here; one whose place vanished runs its plain handler.
        if (row == nullptr && code >= kFirstFastFormCode) {
            // 0 means the fast form has done its work and counts as one step. Another value is the
            // code of the plain command, whose row is then used with the same arguments.
            int32_t plain = RunFastForm(*this, command);
            if (plain == 0) {
                ++EventStepCounter;
                continue;
            }
            row = RowOf(plain);
        }
        bool result = true;
        if (row != nullptr) {
            // A code without a row is passed over and still counts as a step, so a list of unknown
            // commands can't escape the step limit.
            if (row->handler != nullptr)
                result = (this->*(row->handler))();
            else if (row->inlineRow != nullptr)
                result = row->inlineRow(*this);
            switch (row->after) {
            // The result is dropped here, so a handler registered with Next can't ask to be
            // repeated by returning false.
            case CommandAfter::Next: break;
            case CommandAfter::ReturnTrue: return true;
            case CommandAfter::ReturnResult: return result;
            }
        }
        ++EventStepCounter;
    }
}

bool Game_Interpreter::SkipToBranchEnd() {
    if (commands == nullptr) return true;
    int8_t indent = CurrentCommand().indent;
    const EventCommandList& list = *commands;
    // Forward scans stop at the last command (the end of the list).
    size_t last = list.empty() ? 0 : list.size() - 1;
    size_t line = currentLine < 0 ? 0 : static_cast<size_t>(currentLine) + 1;
    for (; line < last; ++line)
        if (list[line].indent == indent) break;
    currentLine = static_cast<int32_t>(line) - 1;
    return true;
}

// The id first goes through ReadVariable, and the value then picks the character: -3 to -7 are
// followers 0 to 4, -2 is the player, -1 the event running this interpreter, and others are looked
// up as event ids on the current map. Null means there is no such character, so callers must test
// for it.
Game_Character* Game_Interpreter::GetCharacter(int32_t id) {
    int32_t r = ReadVariable(id);
    if (r <= -3) {
        if (r < -7 || static_cast<size_t>(-3 - r) >= GamePlayer.followers.size()) return nullptr;
        return &GamePlayer.followers[static_cast<size_t>(-3 - r)];
    }
    if (r == -2) return &GamePlayer;
    if (r == -1) {
        if (eventId == -1) return nullptr;
        r = eventId;
    }
    // An event id is not its position in the list, so it is turned into an index and checked
    // against the events present.
    int32_t index = FindEventIndexById(CurrentMap.data, r);
    if (index < 0 || static_cast<size_t>(index) >= CurrentMap.events.size()) return nullptr;
    return &CurrentMap.events[static_cast<size_t>(index)];
}
