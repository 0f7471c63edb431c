/*
 * Runs event command lists cooperatively: Update executes commands until one yields, a wait is
 * pending or the list ends, and resumes from currentLine on the next call. A called event runs in
 * a child interpreter, which is updated first and holds its caller until its commands pointer is
 * null. Starting a list sets that pointer and Terminate clears it. Copying and moving rebind the
 * pointers that lead into the object, while the global step counter, text entry state and message
 * ownership are shared by all interpreters.
 */
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/EventSteps.h"

#include <cstdio>

#include "Source/Library/Main/DxInputString.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "game/data/Database.h"
#include "game/interpreter/CommandCall.h"
#include "game/interpreter/EventLocation.h"
#include "game/map/Game_Map.h"
#include "game/screen/SystemState.h"
#include "game/interpreter/Download.h"
#include "game/base/ErrorReport.h"
#include "game/base/ShellState.h"
#include "game/texts/MessageTable.h"

int32_t EventStepCounter = 0;
int32_t EventStepLimit = kEventStepLimit;
Game_Interpreter* RunningInterpreter = nullptr;
EventLocation LastEventLocation;
bool GameLoadedFlag = false;
int32_t ReservedCommonEvent = -1;
int32_t TextEntryOpen = 0;
int32_t TextEntryStatus = 0;

namespace {

// Releases the entry object. Text input goes off with it: while it is on,
// the desktop's input method may take the keys the game reads.
void ReleaseTextEntry(int32_t handle) {
    VoDov::ReleaseKeyInput(handle);
    VoDov::SetImeEnabled(0);
}

}  // namespace

// Copying and moving ---------------------------------------------------------

// The fields that copying and moving both take over as they are.
void Game_Interpreter::CopyScalars(const Game_Interpreter& o) {
    // The child and the commands pointer are left to the callers, because both must be bound to
    // this object instead of the source.
    isMain = o.isMain;
    callDepth = o.callDepth;
    currentLine = o.currentLine;
    waitingForMessage = o.waitingForMessage;
    waitingForAllMoves = o.waitingForAllMoves;
    waitingForKeyInput = o.waitingForKeyInput;
    mapId = o.mapId;
    eventId = o.eventId;
    commonEventId = o.commonEventId;
    waitFrames = o.waitFrames;
    parent = o.parent;
    branchState = o.branchState;
    advancePending = o.advancePending;
    keyInputState = o.keyInputState;
    textInputHandle = o.textInputHandle;
    textInputTarget = o.textInputTarget;
    keyInputTarget = o.keyInputTarget;
    downloadPending = o.downloadPending;
    awaitedCharacterId = o.awaitedCharacterId;
    currentCommandLine = o.currentCommandLine;
    returnTarget = o.returnTarget;
    returnSource = o.returnSource;
    waitingForScroll = o.waitingForScroll;
}

void Game_Interpreter::CopyFrom(const Game_Interpreter& o) {
    CopyScalars(o);
    // A text entry belongs to one interpreter: a copy (a save snapshot) must
    // not release the live game's entry or finish it into its variables.
    textInputHandle = 0;
    child.reset();
    if (o.child) {
        child = std::make_unique<Game_Interpreter>(*o.child);
        // The child's copy took over its source's parent pointer, which still names the original
        // caller.
        child->parent = this;
    }
    ownCommands = o.ownCommands;
    sharedCommands = o.sharedCommands;
    commands = o.commands == &o.ownCommands ? &ownCommands : o.commands;
    autoStartCommonEvents = o.autoStartCommonEvents;
    loopIndents = o.loopIndents;
    loopCounters = o.loopCounters;
    textInputText = o.textInputText;
}

void Game_Interpreter::MoveFrom(Game_Interpreter& o) noexcept {
    bool own = o.commands == &o.ownCommands;
    CopyScalars(o);
    o.textInputHandle = 0;  // the entry now belongs to this interpreter
    child = std::move(o.child);
    if (child) child->parent = this;
    ownCommands = std::move(o.ownCommands);
    sharedCommands = std::move(o.sharedCommands);
    commands = own ? &ownCommands : o.commands;
    // Leaves the source idle; its pointer would otherwise still name a list whose contents have
    // moved here.
    o.commands = nullptr;
    autoStartCommonEvents = std::move(o.autoStartCommonEvents);
    loopIndents = std::move(o.loopIndents);
    loopCounters = std::move(o.loopCounters);
    textInputText = std::move(o.textInputText);
    // References to the source now name this interpreter.
    if (RunningInterpreter == &o) RunningInterpreter = this;
    MessageExchange& messages = GameSystemState.messages;
    if (messages.messageOwner == &o) messages.messageOwner = this;
    if (messages.choiceOwner == &o) messages.choiceOwner = this;
}

Game_Interpreter::Game_Interpreter(const Game_Interpreter& other) { CopyFrom(other); }

// An interpreter replaced whole (a new game's fresh screen state, a loaded
// one) gives its open text entry back first: the entry is shared by every
// interpreter, and one left open would hold every later entry for good.
void Game_Interpreter::CloseReplacedTextEntry() {
    if (textInputHandle == 0) return;
    TextEntryOpen = 0;
    ReleaseTextEntry(textInputHandle);
    textInputHandle = 0;
    TextEntryStatus = -1;
}

Game_Interpreter& Game_Interpreter::operator=(const Game_Interpreter& other) {
    if (this != &other) {
        // Must come before the copy, which overwrites the handle needed to release the entry.
        CloseReplacedTextEntry();
        CopyFrom(other);
    }
    return *this;
}

Game_Interpreter::Game_Interpreter(Game_Interpreter&& other) noexcept { MoveFrom(other); }

Game_Interpreter& Game_Interpreter::operator=(Game_Interpreter&& other) noexcept {
    if (this != &other) {
        CloseReplacedTextEntry();
        // References to the replaced state go before the move. Afterwards this would also clear
        // those just taken over from the source.
        DropOutsideReferences();
        MoveFrom(other);
    }
    return *this;
}

void Game_Interpreter::DropOutsideReferences() {
    if (RunningInterpreter == this) RunningInterpreter = nullptr;
    MessageExchange& messages = GameSystemState.messages;
    if (messages.messageOwner == this) messages.messageOwner = nullptr;
    if (messages.choiceOwner == this) messages.choiceOwner = nullptr;
}

Game_Interpreter::~Game_Interpreter() {
    // A moved-from interpreter or a copy has handle 0, so destroying it leaves the live entry
    // alone. The owner writes back the text it held before the entry, without what was being
    // typed.
    if (textInputHandle != 0) {
        TextEntryOpen = 0;
        ReleaseTextEntry(textInputHandle);
        textInputHandle = 0;
        TextEntryStatus = -1;
        WriteString(textInputTarget, textInputText);
    }
    DropOutsideReferences();
}

// Lifecycle ------------------------------------------------------------------

void Game_Interpreter::Clear(bool main) {
    textInputHandle = 0;
    callDepth = 0;
    isMain = main;
    if (main) {
        RefreshCommonEventLists();
        autoStartCommonEvents.clear();
        // Only the low four bits decide: 0x21 gives 1 and is taken, 0x12 gives 2 and is not.
        for (const CommonEvent& e : CommonEventTable)
            if ((e.startByte & 0x0F) == 1) autoStartCommonEvents.push_back(e);
    }
    Reset();
}

void Game_Interpreter::Reset() {
    mapId = 0;
    eventId = -1;
    commonEventId = -1;
    waitingForMessage = false;
    waitingForAllMoves = false;
    waitingForKeyInput = false;
    waitFrames = 0;
    commands = nullptr;
    sharedCommands.reset();
    child.reset();
    std::fill(branchState.begin(), branchState.begin() + 50, 0);
    loopIndents.clear();
    keyInputState = {0, 0};
    returnTarget = 0;
    returnSource = 0;
}

// The caller fills ownCommands beforehand. The pointer and line are set after Reset, which would
// otherwise leave the interpreter idle.
void Game_Interpreter::StartOwnList(int32_t startEventId, int32_t startCommonEventId) {
    EventCommandList list = std::move(ownCommands);
    Reset();
    ownCommands = std::move(list);
    mapId = CurrentMap.mapId;
    eventId = startEventId;
    commonEventId = startCommonEventId;
    commands = &ownCommands;
    currentLine = 0;
}

void Game_Interpreter::StartSharedList(SharedCommandList list, int32_t startEventId, int32_t startCommonEventId) {
    // The list is held by value, so it survives this Reset even if it is the one this interpreter
    // was running. A null list leaves the interpreter idle.
    Reset();
    if (!list) return;
    mapId = CurrentMap.mapId;
    eventId = startEventId;
    commonEventId = startCommonEventId;
    sharedCommands = std::move(list);
    commands = sharedCommands.get();
    currentLine = 0;
}

void Game_Interpreter::Terminate() {
    // A null pointer is also how a caller learns that its child has finished. With currentLine at
    // -1, the increment at the end of Update's pass brings it to 0.
    commands = nullptr;
    sharedCommands.reset();
    currentLine = -1;
    loopIndents.clear();
    if (RestartFlag) return;
    // Only the outermost main interpreter turns a map event back to its saved direction. Common
    // events have eventId -1 and skip this.
    if (isMain && callDepth == 0 && eventId >= 0) {
        int32_t index = FindEventIndexById(CurrentMap.data, eventId);
        if (index >= 0) {
            if (static_cast<size_t>(index) < CurrentMap.events.size()) {
                Game_Event& e = CurrentMap.events[static_cast<size_t>(index)];
                if (e.facingLock) {
                    e.facingLock = false;
                    // A saved direction of 0 means there is none to restore.
                    if (!e.directionFix && e.savedDirection != 0) e.facing = static_cast<int16_t>(e.savedDirection);
                }
            }
            // Forgetting the event keeps a second Terminate from restoring its direction again.
            eventId = -1;
        }
    }
}

// Update ---------------------------------------------------------------------

void Game_Interpreter::ReportStepLimit() {
    // Microseconds become milliseconds. With a FrameStep of 16, the second message appears from
    // 272 ms and names 256 ms as the goal.
    int64_t elapsed = (VoDov::GetMicrosecondCount() - FrameStartTime) / 1000;
    std::string second;
    if (elapsed >= 17 * FrameStep)
        second = FormatMessageText("1フレームの処理時間が %d msになっています、1フレームの処理はなるべく%dms以下にしてください",
                               static_cast<int>(elapsed), 16 * FrameStep);
    ShowErrorMessage(GetMessageText("1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります"),
                     second, FormatCurrentEventLocation());
    // Makes this interpreter return at its next wait check, and restarting the count keeps the
    // very next step from reporting again.
    waitFrames = 3;
    EventStepCounter = 0;
}

void Game_Interpreter::FinishChild() {
    // Target 0 means the caller wants no result. The source's last two digits choose the kind:
    // 15000307 gives 7 and is read as a string, 15000312 gives 12 and is read as a number.
    // Clearing both afterwards keeps a later call from storing an old result.
    if (returnTarget != 0) {
        if (returnSource % 100 >= 5 && returnSource % 100 <= 9)
            WriteString(returnTarget, ReadString(returnSource));
        else
            WriteVariable(returnTarget, ReadVariable(returnSource));
        returnTarget = 0;
        returnSource = 0;
    }
    child.reset();
}

void Game_Interpreter::PollTextInput() {
    int status = VoDov::GetKeyInputStatus(textInputHandle);
    TextEntryOpen = 0;
    // Cancelled or failed: the target gets the text held before the entry, and what was typed is
    // dropped.
    if (status == 2 || status < 0) {
        ReleaseTextEntry(textInputHandle);
        TextEntryStatus = -1;
        textInputHandle = 0;
        WriteString(textInputTarget, textInputText);
        return;
    }
    TextEntryStatus = 0;
    char buffer[4816];
    // A failed read counts as empty input, so the loop below never walks an unfilled buffer.
    if (VoDov::GetKeyInputText(buffer, sizeof buffer, textInputHandle) != 0) buffer[0] = '\0';
    ReleaseTextEntry(textInputHandle);
    textInputHandle = 0;
    std::string typed;
    for (const char* p = buffer; *p; ++p) {
        // A typed backslash is stored as the bytes 01 02 01. Typed 01 bytes are dropped so that
        // the player cannot enter that sequence directly.
        if (*p == '\x01') continue;
        if (*p == '\\')
            typed += "\x01\x02\x01";
        else
            typed += *p;
    }
    // Typed text follows what was already there: "AB" and a typed "C" give "ABC".
    textInputText += typed;
    WriteString(textInputTarget, textInputText);
}

void Game_Interpreter::Update() {
    if (GameLoadedFlag) return;
    LastEventLocation = {eventId, commonEventId, currentLine};
    for (;;) {
        // Counts every pass of this loop, including those that end in a wait, so nested
        // interpreters add to the same total.
        if (++EventStepCounter > EventStepLimit) ReportStepLimit();
        if (child) {
            child->Update();
            // The child may have loaded a game or ended the scene, so this is tested before the
            // child is looked at again.
            if (GameLoadedFlag || GameSystemState.sceneState <= 0) return;
            // The child is destroyed here, after its own Update has returned, never from inside
            // it. The caller then goes on in the same pass.
            if (child->commands == nullptr) FinishChild();
            if (child) return;
        }
        if (textInputHandle != 0) {
            if (VoDov::GetKeyInputStatus(textInputHandle) == 0) return;
            PollTextInput();
        }
        if (downloadPending != 0) {
            if (IsDownloadRunning(downloadPending)) return;
            downloadPending = 0;
        }
        if (waitingForMessage) return;
        if (!advancePending) {
            ++currentLine;
            advancePending = true;
            return;
        }
        if (GameSystemState.HoldsEvents()) return;
        if (awaitedCharacterId != -1000) {
            Game_Character* c = GetCharacter(awaitedCharacterId);
            // A character that no longer exists ends the wait, which could otherwise never finish.
            if (c != nullptr && c->forcedRoute) return;
            awaitedCharacterId = -1000;
        }
        if (waitingForAllMoves) {
            bool moving = GamePlayer.forcedRoute != 0;
            for (const Game_Character& f : GamePlayer.followers) moving = moving || f.forcedRoute != 0;
            for (const Game_Event& e : CurrentMap.events) moving = moving || e.forcedRoute != 0;
            if (moving) return;
            waitingForAllMoves = false;
        }
        if (waitingForScroll) {
            if (CurrentMap.scrollRemainingX > 0 || CurrentMap.scrollRemainingY > 0) return;
            waitingForScroll = false;
        }
        if (waitingForKeyInput) {
            UpdateKeyInput();
            // Returns even when the key has just been accepted, so the following command runs no
            // earlier than the next Update.
            return;
        }
        if (waitFrames > 0) {
            // Counts down by FrameStep: 40 with a step of 16 goes to 24, 8 and -8, so three
            // Updates are spent waiting.
            waitFrames -= FrameStep;
            return;
        }
        if (GameSystemState.sceneState == 0) return;
        if (commands == nullptr) {
            // Only the outermost main interpreter looks for a new event. Others stay null and
            // return, which their caller reads as finished.
            if (isMain && callDepth == 0) SetupStartingEvent();
            if (commands == nullptr) return;
        }
        // Recorded again because the setup above may have started another event since the top of
        // Update.
        LastEventLocation = {eventId, commonEventId, currentLine};
        CurrentMap.refreshFlag = true;
        // Set on every pass, since a child that ran in between has put itself here.
        RunningInterpreter = this;
        // False yields without the increment below, so the same line is fetched next time unless
        // the command moved currentLine or cleared advancePending.
        if (!ExecuteCommand()) return;
        if (GameSystemState.sceneState <= 0) return;
        if (DatabaseReadErrorFlag >= 1) {
            // A called event's interpreter says so: its numbers alone would
            // look like those of an event the player started, and the author
            // would search the caller's list for a read that is not there.
            ShowErrorMessage(
                parent != nullptr
                    ? FormatMessageText("子インタプリタ\u3000Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました",
                                        eventId, commonEventId, currentLine)
                    : FormatMessageText("Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました", eventId,
                                        commonEventId, currentLine),
                "", "");
            // Cleared after each report, so one bad read gives one message and not one for every
            // later command.
            DatabaseReadErrorFlag = 0;
        }
        if (GameLoadedFlag) return;
        // Jumps rely on this step: a branch that sets currentLine to its case marker goes on with
        // the line after it.
        ++currentLine;
    }
}
