// File-access routines.
// Minimal stand-in until the full file area lands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Source/Platform/Base.h"

namespace VoDov {

// The current folder into buffer (bufferBytes bytes). Returns 0.
int32_t GetCurrentDirectoryViaRoutines(Platform::WCHAR* buffer, size_t bufferBytes);

// Opens a file for reading; a File handle, 0 when it cannot be opened.
int OpenFileForRead(const char* path, int asyncRead = 0);
// Reads byteCount bytes from the handle's position; bytes read, -1 for a bad handle.
int64_t ReadFileData(void* buffer, int64_t byteCount, int fileHandle);
// Size of the named file, -1 when it cannot be opened.
int64_t GetFileSizeByName(const char* path);

}  // namespace VoDov
