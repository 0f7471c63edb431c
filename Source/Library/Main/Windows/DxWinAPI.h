// The Windows entry points the library calls, fetched by name at first use.
// A missing library or entry point leaves a null field that its user tests.
#pragma once

#include "Source/Platform/Com.h"
#include "Source/Platform/Font.h"
#include "Source/Platform/Gdi.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Thread.h"
#include "Source/Platform/Time.h"

#include <cstdint>

namespace Platform {
class IUnknown;
class IMFAsyncCallback;
class IMFAsyncResult;
class IMFAttributes;
class IMFByteStream;
class IMFMediaType;
class IMFSourceReader;
struct WAVEFORMATEX;
struct PROPVARIANT;
}  // namespace Platform

namespace VoDov {

using Platform::BOOL;
using Platform::DWORD;
using Platform::HANDLE;
using Platform::HMODULE;
using Platform::UINT;
using Platform::WORD;
using Platform::WCHAR;

struct WinAPITable {
    int32_t Loaded;
    // 1 when the wide (UTF-16) entry points work; decides the compat wrappers.
    int32_t WideApiUsable;

    HMODULE Ws2_32DLL;
    HMODULE Imm32DLL;

    HMODULE WinMMDLL;
    Platform::MMRESULT (*timeBeginPeriodFunc)(UINT period);
    Platform::MMRESULT (*timeEndPeriodFunc)(UINT period);
    DWORD (*timeGetTimeFunc)();
    Platform::MMRESULT (*timeGetDevCapsFunc)(Platform::TIMECAPS* caps, UINT size);

    HMODULE Kernel32DLL;
    HANDLE (*CreateEventAFunc)(void* security, BOOL manualReset, BOOL initialState, const char* name);
    BOOL (*SetEventFunc)(HANDLE event);
    BOOL (*ResetEventFunc)(HANDLE event);
    HANDLE (*CreateThreadFunc)(void* security, size_t stackSize, Platform::LPTHREAD_START_ROUTINE routine,
                               void* parameter, DWORD creationFlags, DWORD* threadId);
    BOOL (*SetThreadPriorityFunc)(HANDLE thread, int priority);
    int (*GetThreadPriorityFunc)(HANDLE thread);
    BOOL (*GetExitCodeThreadFunc)(HANDLE thread, DWORD* exitCode);
    HANDLE (*GetCurrentThreadFunc)();
    DWORD (*GetCurrentThreadIdFunc)();
    DWORD (*SuspendThreadFunc)(HANDLE thread);
    DWORD (*ResumeThreadFunc)(HANDLE thread);
    DWORD (*WaitForSingleObjectFunc)(HANDLE object, DWORD milliseconds);
    BOOL (*QueryPerformanceCounterFunc)(Platform::LARGE_INTEGER* count);
    BOOL (*QueryPerformanceFrequencyFunc)(Platform::LARGE_INTEGER* frequency);
    BOOL (*CloseHandleFunc)(HANDLE object);
    DWORD (*GetCurrentDirectoryWFunc)(DWORD bufferLength, WCHAR* buffer);
    BOOL (*SetCurrentDirectoryWFunc)(const WCHAR* path);
    int (*lstrlenWFunc)(const WCHAR* text);
    int (*lstrcmpWFunc)(const WCHAR* a, const WCHAR* b);
    WCHAR* (*lstrcpyWFunc)(WCHAR* destination, const WCHAR* source);
    WCHAR* (*lstrcpynWFunc)(WCHAR* destination, const WCHAR* source, int maxLength);
    void (*SleepFunc)(DWORD milliseconds);
    void (*InitializeCriticalSectionFunc)(Platform::CRITICAL_SECTION* section);
    void (*DeleteCriticalSectionFunc)(Platform::CRITICAL_SECTION* section);
    void (*EnterCriticalSectionFunc)(Platform::CRITICAL_SECTION* section);
    void (*LeaveCriticalSectionFunc)(Platform::CRITICAL_SECTION* section);
    void (*GetLocalTimeFunc)(Platform::SYSTEMTIME* time);
    BOOL (*FileTimeToLocalFileTimeFunc)(const Platform::FILETIME* fileTime, Platform::FILETIME* localFileTime);
    BOOL (*FileTimeToSystemTimeFunc)(const Platform::FILETIME* fileTime, Platform::SYSTEMTIME* systemTime);
    HMODULE (*LoadLibraryWFunc)(const WCHAR* name);
    Platform::FARPROC (*GetProcAddressFunc)(HMODULE module, const char* name);
    BOOL (*FreeLibraryFunc)(HMODULE module);

    HMODULE Ole32DLL;
    Platform::HRESULT (*CoCreateInstanceFunc)(const Platform::CLSID& classId, void* outer, DWORD context,
                                              const Platform::IID& interfaceId, void** result);
    Platform::HRESULT (*CLSIDFromStringFunc)(const WCHAR* text, Platform::CLSID* id);

    HMODULE OleAut32DLL;
    HMODULE ComCtl32DLL;
    void (*CoTaskMemFreeFunc)(void* block);
    Platform::HRESULT (*PropVariantClearFunc)(Platform::PROPVARIANT* value);
    HMODULE Ole32DLL2;  // the COM library again, under the name "Ole32.dll"
    HMODULE User32DLL;
    HMODULE Gdi32DLL;
    Platform::HFONT (*CreateFontWFunc)(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                                       DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                                       DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, const WCHAR* face);
    BOOL (*DeleteObjectFunc)(Platform::HGDIOBJ object);
    int (*GetObjectWFunc)(Platform::HGDIOBJ object, int bytes, void* out);
    int (*GetObjectAFunc)(Platform::HGDIOBJ object, int bytes, void* out);
    Platform::HDC (*CreateCompatibleDCFunc)(Platform::HDC context);
    BOOL (*DeleteDCFunc)(Platform::HDC context);
    Platform::HGDIOBJ (*SelectObjectFunc)(Platform::HDC context, Platform::HGDIOBJ object);
    Platform::HBITMAP (*CreateDIBSectionFunc)(Platform::HDC context, const Platform::BITMAPINFO* info, UINT usage,
                                              void** bits, HANDLE section, DWORD offset);
    BOOL (*GetTextMetricsWFunc)(Platform::HDC context, Platform::TEXTMETRICW* metrics);
    DWORD (*GetGlyphOutlineWFunc)(Platform::HDC context, UINT code, UINT format, Platform::GLYPHMETRICS* metrics,
                                  DWORD bytes, void* buffer, const Platform::MAT2* matrix);
    DWORD (*GetFontUnicodeRangesFunc)(Platform::HDC context, Platform::GLYPHSET* set);
    DWORD (*GetKerningPairsWFunc)(Platform::HDC context, DWORD count, Platform::KERNINGPAIR* pairs);
    DWORD (*GetCharacterPlacementWFunc)(Platform::HDC context, const WCHAR* text, int count, int maxExtent,
                                        Platform::GCP_RESULTSW* results, DWORD flags);
    BOOL (*GetTextExtentPoint32WFunc)(Platform::HDC context, const WCHAR* text, int count, Platform::SIZE* size);
    BOOL (*TextOutWFunc)(Platform::HDC context, int x, int y, const WCHAR* text, int count);
    Platform::COLORREF (*SetTextColorFunc)(Platform::HDC context, Platform::COLORREF colour);
    Platform::COLORREF (*SetBkColorFunc)(Platform::HDC context, Platform::COLORREF colour);
    int (*SetBkModeFunc)(Platform::HDC context, int mode);
    int (*EnumFontFamiliesExWFunc)(Platform::HDC context, Platform::LOGFONTW* font, Platform::FONTENUMPROCW proc,
                                   Platform::LPARAM data, DWORD flags);
    HMODULE AdvApi32DLL;
    // The registry (keys are opaque handles); absent here, so callers that
    // need it fail as the platform would without it.
    Platform::LONG (*RegOpenKeyExWFunc)(void* key, const WCHAR* subKey, DWORD options, DWORD access, void** result);
    Platform::LONG (*RegEnumKeyWFunc)(void* key, DWORD index, WCHAR* name, DWORD nameLength);
    Platform::LONG (*RegQueryValueExWFunc)(void* key, const WCHAR* valueName, DWORD* reserved, DWORD* type,
                                           Platform::BYTE* data, DWORD* size);
    Platform::LONG (*RegCloseKeyFunc)(void* key);
    HMODULE Shell32DLL;
    HMODULE NTDLL;
    HMODULE MfplatDLL;
    Platform::HRESULT (*MFStartupFunc)(DWORD version, DWORD flags);
    Platform::HRESULT (*MFShutdownFunc)();
    Platform::HRESULT (*MFCreateMediaTypeFunc)(Platform::IMFMediaType** type);
    Platform::HRESULT (*MFCreateWaveFormatExFromMFMediaTypeFunc)(Platform::IMFMediaType* type,
                                                                 Platform::WAVEFORMATEX** format, UINT* size,
                                                                 UINT flags);
    Platform::HRESULT (*MFCreateAttributesFunc)(Platform::IMFAttributes** attributes, UINT size);
    Platform::HRESULT (*MFCreateAsyncResultFunc)(Platform::IUnknown* object, Platform::IMFAsyncCallback* callback,
                                                 Platform::IUnknown* state, Platform::IMFAsyncResult** result);
    Platform::HRESULT (*MFInvokeCallbackFunc)(Platform::IMFAsyncResult* result);
    HMODULE MfreadwriteDLL;
    Platform::HRESULT (*MFCreateSourceReaderFromURLFunc)(const WCHAR* url, Platform::IMFAttributes* attributes,
                                                         Platform::IMFSourceReader** reader);
    Platform::HRESULT (*MFCreateSourceReaderFromByteStreamFunc)(Platform::IMFByteStream* stream,
                                                                Platform::IMFAttributes* attributes,
                                                                Platform::IMFSourceReader** reader);
    HMODULE PropsysDLL;
    HMODULE Usp10DLL;
    Platform::HRESULT (*ScriptItemizeFunc)(const WCHAR* text, int count, int maxItems,
                                           const Platform::SCRIPT_CONTROL* control, const Platform::SCRIPT_STATE* state,
                                           Platform::SCRIPT_ITEM* items, int* itemCount);
    Platform::HRESULT (*ScriptShapeFunc)(Platform::HDC context, Platform::SCRIPT_CACHE* cache, const WCHAR* text,
                                         int count, int maxGlyphs, Platform::SCRIPT_ANALYSIS* analysis, WORD* glyphs,
                                         WORD* clusters, Platform::SCRIPT_VISATTR* attributes, int* glyphCount);

    HMODULE ShcoreDLL;
    int32_t (*SetProcessDpiAwarenessFunc)(int value);

    HMODULE DwmapiDLL;
};

extern WinAPITable WinAPI;

// Loads every library not loaded yet and fetches its entry points; 0.
int LoadWinAPITable();
// Frees the libraries and clears every entry point; 0.
int ReleaseWinAPITable();
// The first-use rule: loads the table when it is not loaded and then asks for
// DPI awareness when the platform offers it.
void EnsureWinAPITable();
// The first-use rule for one library: its module handle, loading the table
// once more when it is still null.
HMODULE EnsureWinAPIModule(HMODULE WinAPITable::*module);

// CoCreateInstance, on the main thread: called there directly, and from a
// loader thread (a loader context given) as a main-thread request.
Platform::HRESULT QueueOrCoCreateInstance(const Platform::CLSID& classId, void* outer, DWORD context,
                                          const Platform::IID& interfaceId, void** result, void* loaderContext);

// Compat wrappers: the wide entry point when WideApiUsable is 1, else the
// narrow one with converted texts. This platform offers only the wide forms,
// so without them a wrapper fails (0).
DWORD GetCurrentDirectoryCompat(DWORD bufferLength, WCHAR* buffer);
BOOL SetCurrentDirectoryCompat(const WCHAR* path);
// The wide entry points when present, else the library's own string
// functions in the library's wide format.
int LstrlenWide(const WCHAR* text);
int LstrcmpWide(const WCHAR* a, const WCHAR* b);
WCHAR* LstrcpyWide(WCHAR* destination, const WCHAR* source);
// Copies at most maxLength - 1 units and always terminates (maxLength above 0).
WCHAR* LstrcpynWide(WCHAR* destination, const WCHAR* source, int maxLength);
// Lowers the first `length` units with the library's own lowering; returns length.
DWORD CharLowerBuffWide(WCHAR* text, DWORD length);

}  // namespace VoDov
