// Libraries and entry points by name. Names resolve from a registry of this
// layer's own functions; nothing is ever loaded from the file system, so a
// bare name can never pick up a file from the game or current folder.
#pragma once

#include "Source/Platform/Base.h"

namespace Platform {

struct ModuleRecord;
using HMODULE = ModuleRecord*;
using FARPROC = void (*)();

// Finds a library by file name (case-insensitive, without a folder). Returns
// null for a library that does not exist here, such as those with no Linux
// counterpart.
HMODULE LoadLibraryA(const char* name);
// Null when the library has no entry point of that (case-sensitive) name.
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

// Test seam: hides a registered library from LoadLibraryA (or shows it again).
void SetLibraryHidden(const char* name, bool hidden);

// Test seam: hides one entry point of a library from GetProcAddress.
void SetProcHidden(const char* library, const char* name, bool hidden);

// Test seam: sees every name asked of LoadLibraryA, whether the library
// exists or not (null stops watching).
using LibraryRequestObserver = void (*)(const char* name);
void SetLibraryRequestObserver(LibraryRequestObserver observer);

}  // namespace Platform
