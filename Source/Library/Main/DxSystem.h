// The library's start and end: the start-up order under the library lock, the
// started and starting flags, the system-information log, COM start and end,
// the fatal-error exit and the forced foreground window.
#pragma once

#include <cstdint>

namespace Platform {
struct HWND__;
}

namespace VoDov {

// 1 from the started mark of the start-up until StopLibrary clears it.
extern int32_t LibraryStarted;
// 1 while the start-up runs; the window fitting keeps a set position meanwhile.
extern int32_t LibraryStarting;
// 1 between StartComSupport and StopComSupport.
extern int32_t ComStarted;
extern int32_t LogicalProcessorCount;
// 268 (Windows 10) once the system information is read; other parts compare
// against the version numbers (264 Vista ... 269 Windows 11).
extern int32_t WindowsVersionCode;

// 0 on success or when already started, -1 on failure.
int StartLibrary();
// Runs StopLibrary under the library lock and tears the lock down; nothing
// when the library is not started. 0.
int ShutDownLibrary();
// The shut-down order without the lock; nothing when not started. 0.
int StopLibrary();

// Logs the text, stops the library and ends the process with exit code -1.
[[noreturn]] void FatalError(const char16_t* text);
// As FatalError after converting from UTF-16 when the wide format differs;
// returns -1 only when no conversion buffer can be had.
int FatalErrorUtf16(const char16_t* text);
[[noreturn]] void FatalErrorFormatted(const char16_t* format, ...);

int LogSystemInformation();
// 0; -1 when already started; the platform's code when COM refuses.
int StartComSupport();
// 0; -1 when not started.
int StopComSupport();
void BringWindowToForeground(Platform::HWND__* window, int topMost);

}  // namespace VoDov
