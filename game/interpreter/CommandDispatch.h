// Dispatch of event commands to their handlers.
#pragma once

#include <cstdint>

#include "game/interpreter/Game_Interpreter.h"

// Set by the shell at start-up: what the program restart command does
// before the library is gone and the new process starts, writing "Game.ini"
// and releasing the fonts the start-up added.
extern void (*ProgramRestartHook)();

// The event command codes the dispatcher itself knows.
enum class EventCommandCode : int32_t {
    EndOfList = -1,
    ShowMessage = 101,
    ShowChoices = 102,
    Comment = 103,
    SetChoiceFlag = 104,
    CloseMessage = 105,
    DebugText = 106,
    ClearDebugText = 107,
    BranchByVariable = 111,
    BranchByString = 112,
    VariableOperation = 121,
    StringOperation = 122,
    KeyInput = 123,
    VariableOperationPlus = 124,
    KeyInputLock = 125,
    InputPermission = 126,
    Transfer = 130,
    PlaySound = 140,
    SpeechSynthesis = 141,
    PictureOperation = 150,
    ScreenColor = 151,
    TransitionSettings = 160,
    PrepareTransition = 161,
    ExecuteTransition = 162,
    LoopStart = 170,
    BreakLoop = 171,
    StopEvent = 172,
    EraseEvent = 173,
    ReturnToTitle = 174,
    EndGame = 175,
    ContinueLoop = 176,
    FreezeScreen = 177,
    UnfreezeScreen = 178,
    CountedLoopStart = 179,
    Wait = 180,
    SetMoveRoute = 201,
    WaitForMoves = 202,
    CallEvent = 210,
    ReserveEvent = 211,
    Label = 212,
    JumpToLabel = 213,
    SaveLoad = 220,
    ReadSaveData = 221,
    WriteSaveData = 222,
    HaltCharacters = 230,
    ResumeCharacters = 231,
    ChipSetting = 240,
    ChangeTileset = 241,
    SetMapChips = 242,
    DatabaseOperation = 250,
    DatabaseCsv = 251,
    DatabaseInsertRemove = 252,
    Download = 260,
    PartyOperation = 270,
    ShakeScreen = 280,
    ScrollScreen = 281,
    Effect = 290,
    InsertCommonFile = 300,
    CaseMarker = 401,
    SimpleCaseMarker = 402,
    ElseCaseMarker = 420,
    SimpleElseCaseMarker = 421,
    LoopEnd = 498,
    BranchEnd = 499,
    FileOperation = 1000,
    RestartGame = 1001,
    ExtendedCommand = 10001,
};

// A command handler: a method reading its command through the argument
// accessors; false runs the same command again next frame.
using CommandHandler = bool (Game_Interpreter::*)();

// What the dispatcher does after a handler.
enum class CommandAfter : uint8_t {
    Next,          // count a step and fetch the next command in the same call
    ReturnTrue,    // end the call; Update steps past the command
    ReturnResult,  // end the call with the handler's result
};

// Puts a handler into the dispatch tables (codes -1..252, 270..499, and the
// few codes beside them: 260, 1000, 1001, 10001). Areas register theirs from the functions
// below, which the dispatcher calls once before its first command.
// False for a code outside the tables.
bool RegisterCommandHandler(int32_t code, CommandHandler handler, CommandAfter after);

// Registration entry points of the command areas.
void RegisterVariableCommands();   // 121 (CommandVariable.cpp)
void RegisterBranchCommands();     // 111, 112 (CommandBranch.cpp)
void RegisterDatabaseCommands();   // 250 (CommandDatabase.cpp)
void RegisterDebugCommands();      // 106 (CommandDebug.cpp)
void RegisterStringCommands();     // 122 (CommandString.cpp)
void RegisterVariablePlusCommands(); // 124 (CommandVariablePlus.cpp)
void RegisterTransferCommands();   // 130, 140, 151, 162 (CommandTransfer.cpp)
void RegisterKeyInputCommands();   // 123, 125, 126 (CommandKeyInput.cpp)
void RegisterMapChipCommands();    // 240, 241, 242 (CommandMapChips.cpp)
void RegisterSaveCommands();       // 220, 221, 222 (CommandSave.cpp)
void RegisterDatabaseCsvCommands(); // 251, 252 (CommandDatabaseCsv.cpp)
void RegisterPictureCommands();    // 150 (CommandPicture.cpp)
void RegisterEffectCommands();     // 281, 290 (CommandEffect.cpp)
void RegisterPartyCommands();      // 270 (CommandParty.cpp)
void RegisterFileCommands();       // 260, 1000, 10001 (CommandFiles.cpp)
