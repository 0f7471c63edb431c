// System information the shell reads: the program's path.
// Minimal stand-in until the full start-up lands.
#pragma once

#include "Source/Platform/Base.h"

namespace Platform {

// Full path of the running program in UTF-16 with "/" separators, cut to
// size - 1 units; the number of units written, 0 on failure.
DWORD GetModuleFileNameW(void* module, WCHAR* buffer, DWORD size);

}  // namespace Platform
