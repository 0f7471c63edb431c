// File services (Windows-shaped) over POSIX.
// Minimal stand-in until the full files lands.
#pragma once

#include "Source/Platform/Base.h"

namespace Platform {

// Renames a file (UTF-8 paths); never replaces an existing file. FALSE when
// the target exists or the rename fails.
BOOL MoveFileA(const char* existingName, const char* newName);

}  // namespace Platform
