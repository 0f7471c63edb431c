// The location texts of running events, for error messages and the
// system values.
#pragma once

#include <string>

#include "game/base/ErrorReport.h"

struct Game_Interpreter;

// The chain of running interpreters as text, one piece per interpreter
// ("Ev12 Common40 line7"). `outward`: from `interpreter` through its parents,
// joined by " <- \r\n"; else from the outermost through each first child,
// joined by " -> \r\n". Empty without an interpreter.
std::string FormatEventLocation(const Game_Interpreter* interpreter, bool outward);

// What FormatCurrentEventLocation (game/base/ErrorReport.h) gives once the
// shell has set its hook: "処理地点:【" with the map event, common event and
// line of the running interpreter and its caller chain, or of the last event
// location when no interpreter is running.
std::string FormatRunningEventLocation();
