// File handles of the file layer.
// Minimal stand-in until the full files lands.
#pragma once

#include <cstdint>

namespace VoDov {

// Opens a file for reading; a File handle, 0 when it cannot be opened.
int OpenFileForRead(const char* path, int asyncRead);
// Reads byteCount bytes from the handle's position; bytes read, -1 for a bad handle.
int64_t ReadFileData(void* buffer, int64_t byteCount, int handle);
// Size of the named file, -1 when it cannot be opened.
int64_t GetFileSizeByName(const char* path);

}  // namespace VoDov
