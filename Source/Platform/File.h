// Files and folders.
#pragma once

#include "Source/Platform/Base.h"

namespace Platform {

// Minimal stand-in until the full file area lands.
DWORD GetCurrentDirectoryW(DWORD bufferLength, WCHAR* buffer);
BOOL SetCurrentDirectoryW(const WCHAR* path);

}  // namespace Platform
