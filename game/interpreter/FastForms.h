// Fast command forms: the load-time rewrite of the common events' commonest
// commands (Game_Variables::PrepareCommonEventCache) and their execution.
#pragma once

#include <cstddef>
#include <cstdint>

struct EventCommand;
struct Game_Interpreter;

// Codes from here on are fast forms.
inline constexpr int32_t kFirstFastFormCode = 103000;

// Runs the fast form of command in the interpreter. 0 when it ran (the
// dispatcher fetches the command after currentLine); otherwise the plain
// code whose handler must run instead, because a place the form names no
// longer exists.
int32_t RunFastForm(Game_Interpreter& interpreter, const EventCommand& command);

// Places of a prepared command (the values it reads and writes), after
// `fixed` ints of its own. The storage of place i: null for the command's
// own argument cell or for a place that no longer exists (vanished set).
int32_t* PreparedPlace(const EventCommand& command, size_t fixed, size_t i, bool& vanished);
// The value of place i: the argument cell, or the storage (0 and vanished
// set when it no longer exists).
int32_t PreparedValue(const EventCommand& command, size_t fixed, size_t i, bool& vanished);
// Fixed ints of the prepared variable operation, ahead of its places.
inline constexpr size_t kPreparedOperationInts = 8;

// The prepared branch by variable (fast or cached): tests the recorded
// conditions in order and moves currentLine to the case of the first that
// holds, else to the else or end marker. False when the command carries no
// usable record.
bool RunPreparedBranch(Game_Interpreter& interpreter, const EventCommand& command);
