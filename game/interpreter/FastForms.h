// Fast command forms: the load-time rewrite of the common events' commonest
// commands (Game_Variables::PrepareCommonEventCache) and their execution.
#pragma once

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
