// The debug window's state that event commands and the error report write;
// the window itself is the shell's (game/shell/DebugWindow.h).
#pragma once

#include <cstdint>
#include <string>

// 1 while the debug window is open.
extern int32_t DebugWindowOpen;
// Its text, in the data character set's code page, lines ended by CR LF.
extern std::string DebugWindowText;
// Raised when the text changed; the frame refreshes the window and lowers it.
extern bool DebugWindowChanged;
