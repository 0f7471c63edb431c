// The error screen and the error log of the shell.
#pragma once

#include <string>

// Line 1, LF, line 2, LF, line 3 of the latest shown error.
extern std::string LastErrorText;

// Shows up to three lines to the player and logs them.
// Until graphics exist the band is written to stderr instead of drawn.
void ShowErrorMessage(const std::string& line1, const std::string& line2, const std::string& line3);

// Appends the text and CR LF to "Game_ErrorLog.txt" in the current folder.
// True when the first open succeeded; a failed open is retried once, and when
// that fails too the entry is skipped. The log is never deleted.
bool AppendErrorLog(const std::string& text);

struct Game_Interpreter;

// The chain of running interpreters as text, one piece per interpreter
// ("Ev12 Common40 line7"). `outward`: from `interpreter` through its parents,
// joined by " <- \r\n"; else from the outermost through each first child,
// joined by " -> \r\n". Empty without an interpreter.
std::string FormatEventLocation(const Game_Interpreter* interpreter, bool outward);
