// System information: the processor count, the operating system's own
// description, the program's path, the system locale's language and the
// physical memory figures the start-up reads.
#pragma once

#include "Source/Platform/Base.h"

#include <string>

namespace Platform {

struct SYSTEM_INFO {
    DWORD dwNumberOfProcessors;
};
void GetSystemInfo(SYSTEM_INFO* info);
// Tests: the processor count GetSystemInfo reports from now on (0: the
// machine's own).
void SetTestProcessorCount(DWORD count);

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
// Always Windows 10 (10.0, build 19045) on the NT platform (id 2); FALSE when
// the record is missing or its size field is not the record's size.
BOOL GetVersionExA(OSVERSIONINFOA* info);

// "<sysname> <release> <version> <machine>" of the running kernel; empty when
// the kernel will not tell.
std::string GetOsDescription();

// Full path of the running program in UTF-16 with "/" separators, cut to
// size - 1 units; the number of units written, 0 on failure.
DWORD GetModuleFileNameW(void* module, WCHAR* buffer, DWORD size);

inline constexpr DWORD LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr DWORD LOCALE_SENGLANGUAGE = 0x1001;
// The English name of the locale's language ("Japanese", "English", ...) from
// the process environment (LC_ALL, LC_MESSAGES, LANG); "English" for the C and
// POSIX locales. Characters written including the zero, 0 on failure.
int GetLocaleInfoA(DWORD locale, DWORD type, char* buffer, int size);
// The language name GetLocaleInfoA gives for a locale name such as "ja_JP.UTF-8".
const char* LanguageNameOfLocale(const char* name);

struct MEMORYSTATUSEX {
    DWORD dwLength;
    ULONGLONG ullTotalPhys;
    ULONGLONG ullAvailPhys;
};
// Total physical memory, and the memory available to new work without
// swapping (the kernel's MemAvailable figure, which counts reclaimable caches
// as the Windows figure does; the free pages only when the kernel gives none).
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);

struct PROCESS_MEMORY_COUNTERS {
    DWORD cb;
    ULONGLONG WorkingSetSize;  // resident bytes of the calling process
};
// Memory counters of the calling process (the process handle of the Windows
// call is not taken: only the own process can be asked).
BOOL GetProcessMemoryInfo(PROCESS_MEMORY_COUNTERS* counters, DWORD size);

}  // namespace Platform
