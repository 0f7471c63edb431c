// The event interpreter: one command list run a little every frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/data/EventCommand.h"

struct Game_Character;

using EventCommandList = std::vector<EventCommand>;
// A list shared by its table (common events, event pages) and the
// interpreters running it: a reload or an append never frees a running list.
using SharedCommandList = std::shared_ptr<const EventCommandList>;

struct Game_Interpreter {
    bool isMain = false;
    int32_t callDepth = 0;
    int32_t currentLine = -1;  // -1 once the list has ended
    bool waitingForMessage = false;
    bool waitingForAllMoves = false;
    bool waitingForKeyInput = false;
    int32_t mapId = 0;
    int32_t eventId = -1;
    int32_t commonEventId = -1;
    int32_t waitFrames = 0;
    std::unique_ptr<Game_Interpreter> child;  // the called event's interpreter, at most one
    Game_Interpreter* parent = nullptr;       // a child's caller
    std::array<int32_t, 500> branchState{};   // by indent (the indent byte read unsigned)
    // The list being run (null while idle): &ownCommands or sharedCommands.
    const EventCommandList* commands = nullptr;
    SharedCommandList sharedCommands;
    EventCommandList ownCommands;
    std::vector<CommonEvent> autoStartCommonEvents;  // main interpreter only
    std::vector<int32_t> loopIndents;
    std::vector<int32_t> loopCounters;
    bool advancePending = true;
    std::array<int32_t, 2> keyInputState{};
    int32_t textInputHandle = 0;
    int32_t textInputTarget = 0;
    std::string textInputText;
    int32_t keyInputTarget = 0;
    // Token of a download this interpreter started (0 none); step 6 of
    // Update asks the download service whether it still runs.
    int32_t downloadPending = 0;
    int32_t awaitedCharacterId = -1000;
    // Line of the command fetched last (a line, not an address, so that a
    // copied interpreter never names its source's list).
    int32_t currentCommandLine = -1;
    int32_t returnTarget = 0;
    int32_t returnSource = 0;
    bool waitingForScroll = false;

    Game_Interpreter() = default;
    // Copies deep-copy the child (re-parented to the copy) and re-bind
    // `commands` to the copy's own list when the source ran its own list.
    Game_Interpreter(const Game_Interpreter& other);
    Game_Interpreter& operator=(const Game_Interpreter& other);
    Game_Interpreter(Game_Interpreter&& other) noexcept;
    Game_Interpreter& operator=(Game_Interpreter&& other) noexcept;
    // Cancels an open text entry and drops every outside reference to this
    // interpreter (running interpreter, message and choice ownership).
    ~Game_Interpreter();

    void Clear(bool main);
    void Reset();
    // Starts ownCommands, or a shared list, from line 0 (Reset first).
    void StartOwnList(int32_t startEventId, int32_t startCommonEventId);
    void StartSharedList(SharedCommandList list, int32_t startEventId, int32_t startCommonEventId);
    void Update();
    void Terminate();

    // Dispatch (CommandDispatch.cpp).
    bool ExecuteCommand();
    bool SkipToBranchEnd();
    Game_Character* GetCharacter(int32_t id);

    // The command fetched last; an end-of-list command when none.
    const EventCommand& CurrentCommand() const;
    // Integer argument i of the current command (0 is the code); 0 past the count.
    int32_t Argument(size_t i) const;
    size_t ArgumentCount() const;
    // String argument i of the current command; empty past the count.
    const std::string& StringArgument(size_t i) const;
    size_t StringCount() const;

    // Event start and variable access with self-variable translation (EventStart.cpp).
    void SetupStartingEvent();
    int32_t ReadVariable(int32_t id);
    std::string ReadString(int32_t id);
    void WriteVariable(int32_t id, int32_t value);
    void WriteString(int32_t id, const std::string& text);

    // Handlers built here; each returns the result the dispatch table uses.
    bool CommandMessage();
    bool CommandShowChoices(EventCommand command);
    bool CommandLoopBreak();
    bool CommandEraseEvent();
    bool CommandWait();
    bool CommandMoveRoute();
    bool CommandJumpToLabel();
    bool CommandCallEvent();
    bool CommandReserveEvent();
    bool CommandInsertCommonFile();
    // Handlers of the other command areas (registered by those areas).
    bool CommandVariableOperation();
    bool CommandBranchVariable();
    bool CommandBranchString();
    bool CommandDatabase();
    bool CommandDebugText();
    bool CommandStringOperation();
    bool CommandVariablePlus();
    bool CommandKeyInput();
    bool CommandKeyInputLock();
    bool CommandInputPermission();
    // The per-frame half of the key input (also while the interpreter waits).
    void UpdateKeyInput();
    bool CommandTransfer();
    bool CommandSound();
    bool CommandScreenColor();
    bool CommandScreenTransition();
    bool CommandSaveData();
    bool CommandLoadData();
    bool CommandSaveDataOperation();
    bool CommandChangeChipSetting();
    bool CommandChangeTileset();
    bool CommandSetMapChips();
    bool CommandDatabaseCsv();
    bool CommandDatabaseInsertRemove();
    bool CommandPicture();
    bool CommandScrollScreen();
    bool CommandEffect();
    bool CommandPartyMember();
    bool CommandDownload();
    bool CommandFileOperation();
    bool CommandToolCommand();
    // The restart of code 1001 and tool sub-code 14: releases the library,
    // writes "Game.ini" and starts this program again; never returns.
    [[noreturn]] void RestartProgram();

private:
    void CopyScalars(const Game_Interpreter& other);
    void CopyFrom(const Game_Interpreter& other);
    void MoveFrom(Game_Interpreter& other) noexcept;
    void DropOutsideReferences();
    void CloseReplacedTextEntry();
    void FinishChild();
    void PollTextInput();
    void ReportStepLimit();
    void CallCommonEvent(int32_t index, int32_t parameterWord, bool fromInsert);
};

// Globals of the event system.
inline constexpr int32_t kEventStepLimit = 5000000;
// Commands dispatched in this frame by every interpreter together.
extern int32_t EventStepCounter;
// The interpreter whose command is being dispatched (cleared when it dies).
extern Game_Interpreter* RunningInterpreter;
struct EventLocation {
    int32_t eventId = -1;
    int32_t commonEventId = -1;
    int32_t line = 0;
};
extern EventLocation LastEventLocation;
// Raised by the save-load command once a saved game was loaded.
extern bool GameLoadedFlag;
// Common event the reserve command queued for the main interpreter, -1 none.
extern int32_t ReservedCommonEvent;
// Text entry shared with the string operation: 1 while an entry is open;
// status 1 typing, 0 confirmed, -1 cancelled.
extern int32_t TextEntryOpen;
extern int32_t TextEntryStatus;
