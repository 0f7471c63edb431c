// Files and folders.
// Minimal stand-in until the full file area lands.
#pragma once

#include "Source/Platform/Base.h"

namespace Platform {

inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_END = 2;

// File handles are kernel objects: CloseHandle (Base) closes them.

HANDLE CreateFileW(const WCHAR* path, DWORD access, DWORD share, DWORD disposition, DWORD attributes);
BOOL WriteFile(HANDLE file, const void* data, DWORD bytes, DWORD* bytesWritten);
BOOL SetFilePointerEx(HANDLE file, LONGLONG distance, LONGLONG* newPosition, DWORD method);
BOOL DeleteFileW(const WCHAR* path);
// The length in units without the terminator, or the size needed (with it)
// when the buffer is too small; 0 on failure.
DWORD GetCurrentDirectoryW(DWORD bufferUnits, WCHAR* buffer);
BOOL SetCurrentDirectoryW(const WCHAR* path);

}  // namespace Platform
