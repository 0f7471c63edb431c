// Debugger output. Linux has no debugger channel of this kind, so the text goes
// to stderr, and only when the environment variable VODOV_DEBUG_OUTPUT is set to
// a value other than "0"; otherwise it is dropped as when no debugger listens.
#pragma once

#include "Source/Platform/Base.h"

namespace Platform {

void OutputDebugStringW(const WCHAR* text);
// Text for whoever started the program, on stderr whatever the setting
// above: a start that fails without a window says there why.
void WriteErrorOutput(const WCHAR* text);

}  // namespace Platform
