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
// The same with a UTF-16 name.
HMODULE LoadLibraryW(const WCHAR* name);
// Null when the library has no entry point of that (case-sensitive) name.
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

// Test seam: hides a registered library from LoadLibraryA (or shows it again).
void SetLibraryHidden(const char* name, bool hidden);

// Test seam: hides one entry point of a library from GetProcAddress.
void SetProcHidden(const char* library, const char* name, bool hidden);

// Test seam: registers a library of the test's own functions under a name
// (the entry array must outlive the registration; at most four at a time),
// and removes it again. A registered name takes precedence over the built-in
// libraries.
struct LibraryEntryPoint {
    const char* name;
    FARPROC proc;
};
bool RegisterTestLibrary(const char* name, const LibraryEntryPoint* entries, size_t count);
void UnregisterTestLibrary(const char* name);
// The references LoadLibrary has handed out and FreeLibrary not yet returned;
// -1 for a name that is not registered.
int GetLibraryReferenceCount(const char* name);

// Test seam: sees every name asked of LoadLibraryA, whether the library
// exists or not (null stops watching).
using LibraryRequestObserver = void (*)(const char* name);
void SetLibraryRequestObserver(LibraryRequestObserver observer);

}  // namespace Platform
