// Threads and their synchronisation: critical sections (recursive), events,
// threads that can start suspended or suspend themselves, priorities and ids.
#pragma once

#include "Source/Platform/Base.h"

namespace Platform {

// A recursive lock, initialised in place like its Windows counterpart.
struct CRITICAL_SECTION {
    alignas(8) unsigned char opaque[48];
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);

// Points at a flag that is non-zero while the process has never run a second
// thread (the C library's own): a lock that only this process's threads take
// may then skip its atomic instructions, as the C library's mutex does. It
// turns zero before the second thread starts and stays so.
extern const char* const ProcessSingleThreaded;

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// Events: manual-reset events stay signalled until reset; auto-reset events
// release one waiter and reset themselves. Names are not supported (null).
HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, const char* name);
HANDLE CreateEventW(void* security, BOOL manualReset, BOOL initialState, const WCHAR* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Waits for an event or for a thread to end.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);
inline constexpr DWORD CREATE_SUSPENDED = 0x4;
inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// Returns null when the thread cannot be created.
HANDLE CreateThread(void* security, size_t stackSize, LPTHREAD_START_ROUTINE routine, void* parameter,
                    DWORD creationFlags, DWORD* threadId);
// Only a thread's suspension of itself is supported (through its own handle or
// GetCurrentThread()); other targets fail with 0xFFFFFFFF. Returns the previous
// suspend count.
DWORD SuspendThread(HANDLE thread);
// Returns the previous suspend count: 0 when the thread was not suspended.
DWORD ResumeThread(HANDLE thread);
// The pseudo handle of the calling thread.
HANDLE GetCurrentThread();
DWORD GetCurrentThreadId();
// Priorities are recorded but do not change scheduling.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

// Sleeps at least the given time; 0 only yields the processor. (Defined with
// the clocks, whose test seam replaces it.)
void Sleep(DWORD milliseconds);

}  // namespace Platform
