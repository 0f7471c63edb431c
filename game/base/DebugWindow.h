// The debug window's state that event commands and the error report write;
// the window itself is the shell's (game/shell/DebugWindow.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// 1 while the debug window is open.
extern int32_t DebugWindowOpen;
// Its text, in the data character set's code page, lines ended by CR LF.
extern std::string DebugWindowText;
// The newest part of the text that is kept: test play may write debug text
// for hours, and the window shows only its end.
inline constexpr size_t DebugTextKeptBytes = size_t{1} << 20;
// Appends to the text; past DebugTextKeptBytes the oldest entries go.
void AppendDebugText(const std::string& text);
// Raised when the text changed; the frame refreshes the window and lowers it.
extern bool DebugWindowChanged;
