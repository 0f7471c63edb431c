// File-access routines.
// Minimal stand-in until the full file area lands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Source/Platform/Base.h"

namespace VoDov {

// The current folder into buffer (bufferBytes bytes). Returns 0.
int32_t GetCurrentDirectoryViaRoutines(Platform::WCHAR* buffer, size_t bufferBytes);

int StartFileSystem();
int StopFileSystem();

}  // namespace VoDov
