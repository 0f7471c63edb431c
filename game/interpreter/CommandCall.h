// Event calls (210), reservations (211) and common-event insertion (300),
// with the shared storage of the common events' command lists.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "game/interpreter/Game_Interpreter.h"

// Common-event name to common-event index.
extern std::map<std::string, int32_t> CommonEventNameIndex;
// ".common" file name (as the command uses it) to the index of the first
// common event the file brought in.
extern std::map<std::string, int32_t> ImportedCommonFiles;

// The command list of common event index, shared by the table and every
// interpreter running it; null for an index outside the table.
SharedCommandList SharedCommonEventList(int32_t index);
// After the common-event table was read again (or a save applied): drops
// the table's shares (running interpreters keep theirs), rebuilds
// CommonEventNameIndex (the last of equal names wins) and empties
// ImportedCommonFiles. Game_Interpreter::Clear(true) calls it.
void RefreshCommonEventLists();

// Deepest nesting of common-event insertion (code 300): beyond its warning
// above 500 levels it calls nothing past this, so the deepest allowed
// nesting fits the stack.
inline constexpr int32_t kInsertDepthLimit = 1000;
