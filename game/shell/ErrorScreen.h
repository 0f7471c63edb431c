// The error screen and the error log of the shell.
#pragma once

#include <string>

// Line 1, LF, line 2, LF, line 3 of the latest shown error.
extern std::string LastErrorText;

// Shows up to three lines to the player in a band across the screen, logs
// them and waits until the player acknowledges (confirm or left click, a
// held one after 11 polls, F11 or F12). Nothing happens while the game returns
// to the title or ends; a close request ends the game after this frame. The
// lines also go to stderr (the band's text needs fonts), and before the
// library has started nothing is drawn or waited for.
void ShowErrorMessage(const std::string& line1, const std::string& line2, const std::string& line3);
// Test seam: the input poll of the wait (null restores UpdateInput).
void SetErrorScreenInputPoll(void (*poll)());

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
