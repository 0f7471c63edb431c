// The debug window's state that event commands and the error report write;
// the window itself is the shell's.
// Minimal stand-in until the full shell lands.
#pragma once

#include <cstdint>
#include <string>

// 1 while the debug window is open.
extern int32_t DebugWindowOpen;
// Its text, in the data character set's code page, lines ended by CR LF.
extern std::string DebugWindowText;
// Raised when the text changed; the window redraws and lowers it.
extern bool DebugWindowChanged;

// The test-play listings of pictures (F7) and variables (F9); each call so far
// only counts.
extern int32_t PictureListingCount;
extern int32_t VariableListingCount;
void ShowPictureListing();
void ShowVariableListing();
