/*
 * Binds Windows system functions at run time: libraries are loaded by name, their entry points are
 * stored in the global WinAPI table, and small wrappers call through it. A descriptor array drives
 * both loading and release, so a library's handle, fetch function and optional flag stay together
 * in one row. The wrappers load the table on demand, then use the Windows function or fall back to
 * the engine's own string routines or a failure value. COM object creation can also be packed into
 * a request for the main thread when it comes from a loader thread.
 */
#include "Source/Library/Main/Windows/DxWinAPI.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxString.h"

#include <cstring>

namespace VoDov {

WinAPITable WinAPI;

namespace {

// F is deduced from the field, so each call needs only the field and the export name. The cast is
// unchecked: the field's declared signature and calling convention must match the export, as the
// compiler cannot notice a difference.
template <class F>
void Fetch(HMODULE module, F*& field, const char* name) {
    // An export the library lacks leaves null here, which is why callers test a pointer before
    // using it.
    field = reinterpret_cast<F*>(Platform::GetProcAddress(module, name));
}

// Each library's fetch also clears its fields when given a null module.
void FetchNone(HMODULE, WinAPITable&) {}

void FetchWinMM(HMODULE m, WinAPITable& t) {
    Fetch(m, t.timeBeginPeriodFunc, "timeBeginPeriod");
    Fetch(m, t.timeEndPeriodFunc, "timeEndPeriod");
    Fetch(m, t.timeGetTimeFunc, "timeGetTime");
    Fetch(m, t.timeGetDevCapsFunc, "timeGetDevCaps");
}

// LoadLibraryW, GetProcAddress and FreeLibrary are stored for users of the table. Filling and
// releasing the table go through the Platform functions instead, so they do not depend on entries
// that may still be null.
void FetchKernel32(HMODULE m, WinAPITable& t) {
    Fetch(m, t.CreateEventAFunc, "CreateEventA");
    Fetch(m, t.SetEventFunc, "SetEvent");
    Fetch(m, t.ResetEventFunc, "ResetEvent");
    Fetch(m, t.CreateThreadFunc, "CreateThread");
    Fetch(m, t.SetThreadPriorityFunc, "SetThreadPriority");
    Fetch(m, t.GetThreadPriorityFunc, "GetThreadPriority");
    Fetch(m, t.GetExitCodeThreadFunc, "GetExitCodeThread");
    Fetch(m, t.GetCurrentThreadFunc, "GetCurrentThread");
    Fetch(m, t.GetCurrentThreadIdFunc, "GetCurrentThreadId");
    Fetch(m, t.SuspendThreadFunc, "SuspendThread");
    Fetch(m, t.ResumeThreadFunc, "ResumeThread");
    Fetch(m, t.WaitForSingleObjectFunc, "WaitForSingleObject");
    Fetch(m, t.QueryPerformanceCounterFunc, "QueryPerformanceCounter");
    Fetch(m, t.QueryPerformanceFrequencyFunc, "QueryPerformanceFrequency");
    Fetch(m, t.CloseHandleFunc, "CloseHandle");
    // LoadWinAPITable calls this entry to decide whether the wide functions work at all; without
    // it WideApiUsable stays 0.
    Fetch(m, t.GetCurrentDirectoryWFunc, "GetCurrentDirectoryW");
    Fetch(m, t.SetCurrentDirectoryWFunc, "SetCurrentDirectoryW");
    Fetch(m, t.lstrlenWFunc, "lstrlenW");
    Fetch(m, t.lstrcmpWFunc, "lstrcmpW");
    Fetch(m, t.lstrcpyWFunc, "lstrcpyW");
    Fetch(m, t.lstrcpynWFunc, "lstrcpynW");
    Fetch(m, t.SleepFunc, "Sleep");
    Fetch(m, t.InitializeCriticalSectionFunc, "InitializeCriticalSection");
    Fetch(m, t.DeleteCriticalSectionFunc, "DeleteCriticalSection");
    Fetch(m, t.EnterCriticalSectionFunc, "EnterCriticalSection");
    Fetch(m, t.LeaveCriticalSectionFunc, "LeaveCriticalSection");
    Fetch(m, t.GetLocalTimeFunc, "GetLocalTime");
    Fetch(m, t.FileTimeToLocalFileTimeFunc, "FileTimeToLocalFileTime");
    Fetch(m, t.FileTimeToSystemTimeFunc, "FileTimeToSystemTime");
    Fetch(m, t.LoadLibraryWFunc, "LoadLibraryW");
    Fetch(m, t.GetProcAddressFunc, "GetProcAddress");
    Fetch(m, t.FreeLibraryFunc, "FreeLibrary");
}

void FetchOle32(HMODULE m, WinAPITable& t) {
    Fetch(m, t.CoCreateInstanceFunc, "CoCreateInstance");
    Fetch(m, t.CLSIDFromStringFunc, "CLSIDFromString");
    Fetch(m, t.CoTaskMemFreeFunc, "CoTaskMemFree");
    Fetch(m, t.PropVariantClearFunc, "PropVariantClear");
}

void FetchAdvApi32(HMODULE m, WinAPITable& t) {
    Fetch(m, t.RegOpenKeyExWFunc, "RegOpenKeyExW");
    Fetch(m, t.RegEnumKeyWFunc, "RegEnumKeyW");
    Fetch(m, t.RegQueryValueExWFunc, "RegQueryValueExW");
    Fetch(m, t.RegCloseKeyFunc, "RegCloseKey");
}

void FetchGdi32(HMODULE m, WinAPITable& t) {
    Fetch(m, t.CreateFontWFunc, "CreateFontW");
    Fetch(m, t.DeleteObjectFunc, "DeleteObject");
    Fetch(m, t.GetObjectWFunc, "GetObjectW");
    Fetch(m, t.GetObjectAFunc, "GetObjectA");
    Fetch(m, t.CreateCompatibleDCFunc, "CreateCompatibleDC");
    Fetch(m, t.DeleteDCFunc, "DeleteDC");
    Fetch(m, t.SelectObjectFunc, "SelectObject");
    Fetch(m, t.CreateDIBSectionFunc, "CreateDIBSection");
    Fetch(m, t.GetTextMetricsWFunc, "GetTextMetricsW");
    Fetch(m, t.GetGlyphOutlineWFunc, "GetGlyphOutlineW");
    Fetch(m, t.GetFontUnicodeRangesFunc, "GetFontUnicodeRanges");
    Fetch(m, t.GetKerningPairsWFunc, "GetKerningPairsW");
    Fetch(m, t.GetCharacterPlacementWFunc, "GetCharacterPlacementW");
    Fetch(m, t.GetTextExtentPoint32WFunc, "GetTextExtentPoint32W");
    Fetch(m, t.TextOutWFunc, "TextOutW");
    Fetch(m, t.SetTextColorFunc, "SetTextColor");
    Fetch(m, t.SetBkColorFunc, "SetBkColor");
    Fetch(m, t.SetBkModeFunc, "SetBkMode");
    Fetch(m, t.EnumFontFamiliesExWFunc, "EnumFontFamiliesExW");
}

void FetchMfplat(HMODULE m, WinAPITable& t) {
    Fetch(m, t.MFStartupFunc, "MFStartup");
    Fetch(m, t.MFShutdownFunc, "MFShutdown");
    Fetch(m, t.MFCreateMediaTypeFunc, "MFCreateMediaType");
    Fetch(m, t.MFCreateWaveFormatExFromMFMediaTypeFunc, "MFCreateWaveFormatExFromMFMediaType");
    Fetch(m, t.MFCreateAttributesFunc, "MFCreateAttributes");
    Fetch(m, t.MFCreateAsyncResultFunc, "MFCreateAsyncResult");
    Fetch(m, t.MFInvokeCallbackFunc, "MFInvokeCallback");
}

void FetchMfreadwrite(HMODULE m, WinAPITable& t) {
    Fetch(m, t.MFCreateSourceReaderFromURLFunc, "MFCreateSourceReaderFromURL");
    Fetch(m, t.MFCreateSourceReaderFromByteStreamFunc, "MFCreateSourceReaderFromByteStream");
}

void FetchUsp10(HMODULE m, WinAPITable& t) {
    Fetch(m, t.ScriptItemizeFunc, "ScriptItemize");
    Fetch(m, t.ScriptShapeFunc, "ScriptShape");
}

void FetchShcore(HMODULE m, WinAPITable& t) { Fetch(m, t.SetProcessDpiAwarenessFunc, "SetProcessDpiAwareness"); }

// One row per handle field. The two Ole32 rows name the same library but keep separate handles, so
// each holds its own load reference and gives it back separately.
struct LibraryDescriptor {
    const char* name;
    // Decides only what happens when loading fails: an optional row is skipped, a required one
    // still runs its fetch with a null module. Neither case is reported as an error.
    bool optional;
    // A pointer to member, so that one loop can fill a different field of the table for each row.
    HMODULE WinAPITable::*module;
    void (*fetch)(HMODULE, WinAPITable&);
};

// Load order.
constexpr LibraryDescriptor libraries[] = {
    {"ws2_32.dll", false, &WinAPITable::Ws2_32DLL, FetchNone},
    {"Imm32.dll", false, &WinAPITable::Imm32DLL, FetchNone},
    {"winmm.dll", false, &WinAPITable::WinMMDLL, FetchWinMM},
    {"kernel32.dll", false, &WinAPITable::Kernel32DLL, FetchKernel32},
    {"ole32.dll", false, &WinAPITable::Ole32DLL, FetchOle32},
    {"oleaut32.dll", false, &WinAPITable::OleAut32DLL, FetchNone},
    {"comctl32.dll", true, &WinAPITable::ComCtl32DLL, FetchNone},
    {"Ole32.dll", true, &WinAPITable::Ole32DLL2, FetchNone},
    {"User32.dll", false, &WinAPITable::User32DLL, FetchNone},
    {"gdi32.dll", true, &WinAPITable::Gdi32DLL, FetchGdi32},
    {"advapi32.dll", true, &WinAPITable::AdvApi32DLL, FetchAdvApi32},
    {"shell32.dll", true, &WinAPITable::Shell32DLL, FetchNone},
    {"ntdll.dll", true, &WinAPITable::NTDLL, FetchNone},
    {"Mfplat.dll", true, &WinAPITable::MfplatDLL, FetchMfplat},
    {"Mfreadwrite.dll", true, &WinAPITable::MfreadwriteDLL, FetchMfreadwrite},
    {"Propsys.dll", true, &WinAPITable::PropsysDLL, FetchNone},
    {"usp10.dll", true, &WinAPITable::Usp10DLL, FetchUsp10},
    {"shcore.dll", true, &WinAPITable::ShcoreDLL, FetchShcore},
    {"dwmapi.dll", true, &WinAPITable::DwmapiDLL, FetchNone},
};

// Release order (indexes into `libraries`).
constexpr int releaseOrder[] = {18, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0, 1};
// Compares only the lengths. That each index appears exactly once must be kept by hand: a repeated
// index would compile, yet leave another library loaded with its pointers still set.
static_assert(sizeof(releaseOrder) / sizeof(releaseOrder[0]) == sizeof(libraries) / sizeof(libraries[0]));

}  // namespace

// Returns 0 in every case, so a caller learns of a missing library only from its null handle or
// null function pointers.
int LoadWinAPITable() {
    if (WinAPI.Loaded) return 0;
    for (const LibraryDescriptor& library : libraries) {
        HMODULE& module = WinAPI.*library.module;
        // Makes a repeated pass cheap and balanced: a library already held keeps its pointers and
        // takes no second reference, which the single FreeLibrary at release would not give back.
        if (module != nullptr) continue;
        module = Platform::LoadLibraryA(library.name);
        if (library.optional && module == nullptr) continue;
        library.fetch(module, WinAPI);
    }

    // The wide forms work when the wide current-directory call writes its buffer.
    WCHAR buffer[1024];
    // A marker no directory path starts with. If it is still there after the call, or the entry
    // was missing and no call was made, the wide functions count as unusable.
    buffer[0] = 0xFFFF;
    if (WinAPI.GetCurrentDirectoryWFunc != nullptr) WinAPI.GetCurrentDirectoryWFunc(1024, buffer);
    WinAPI.WideApiUsable = buffer[0] != 0xFFFF ? 1 : 0;
    WinAPI.Loaded = 1;
    return 0;
}

int ReleaseWinAPITable() {
    if (!WinAPI.Loaded) return 0;
    for (int index : releaseOrder) {
        const LibraryDescriptor& library = libraries[index];
        HMODULE& module = WinAPI.*library.module;
        if (module != nullptr) Platform::FreeLibrary(module);
        module = nullptr;
        // Runs even for a library that never loaded. After FreeLibrary the old addresses may point
        // to unmapped code, so they must not stay in the table.
        library.fetch(nullptr, WinAPI);
    }
    // Lets the next EnsureWinAPITable load everything again.
    WinAPI.Loaded = 0;
    return 0;
}

void EnsureWinAPITable() {
    if (WinAPI.Loaded) return;
    LoadWinAPITable();
    // Reached only by the call that performs the load here. If LoadWinAPITable was called directly
    // beforehand, the early return above skips this step.
    if (WinAPI.SetProcessDpiAwarenessFunc != nullptr) WinAPI.SetProcessDpiAwarenessFunc(1);
}

// Takes a pointer to the handle's field rather than its value, so the field can be read again
// after a retry. The result is still null if the library cannot be loaded.
HMODULE EnsureWinAPIModule(HMODULE WinAPITable::*module) {
    EnsureWinAPITable();
    if (WinAPI.*module == nullptr) {
        // Clearing the flag gets past the early return in LoadWinAPITable. The new pass then tries
        // every library whose handle is null, not just the requested one, and repeats the wide
        // function check.
        WinAPI.Loaded = 0;
        LoadWinAPITable();
    }
    return WinAPI.*module;
}

namespace {

// The request a loader thread sends for CoCreateInstance: the ids travel as
// copies, as the caller's may not outlive the wait.
struct CoCreateInstanceRequest : MainThreadRequest {
    Platform::CLSID ClassId;
    void* Outer;
    DWORD Context;
    Platform::IID InterfaceId;
    // Outer and Result are carried as plain pointers, unlike the ids, so what they point to must
    // stay valid until the request has run.
    void** Result;
};

Platform::HRESULT CallCoCreateInstance(const Platform::CLSID& classId, void* outer, DWORD context,
                                       const Platform::IID& interfaceId, void** result) {
    EnsureWinAPITable();
    // On this path *result is not written, so callers must go by the returned code.
    if (WinAPI.CoCreateInstanceFunc == nullptr) return Platform::E_FAIL;
    return WinAPI.CoCreateInstanceFunc(classId, outer, context, interfaceId, result);
}

int RunCoCreateInstanceRequest(MainThreadRequest* request) {
    // The downcast holds because QueueOrCoCreateInstance sets this routine only on a
    // CoCreateInstanceRequest.
    auto* r = static_cast<CoCreateInstanceRequest*>(request);
    return CallCoCreateInstance(r->ClassId, r->Outer, r->Context, r->InterfaceId, r->Result);
}

}  // namespace

Platform::HRESULT QueueOrCoCreateInstance(const Platform::CLSID& classId, void* outer, DWORD context,
                                          const Platform::IID& interfaceId, void** result, void* loaderContext) {
    // The context is only tested for null, as the sign of whether the call comes from a loader
    // thread; it is not passed on.
    if (loaderContext == nullptr) return CallCoCreateInstance(classId, outer, context, interfaceId, result);
    CoCreateInstanceRequest request{};
    request.Routine = RunCoCreateInstanceRequest;
    request.ClassId = classId;
    request.Outer = outer;
    request.Context = context;
    request.InterfaceId = interfaceId;
    request.Result = result;
    // The request lives in this stack frame, so its address must not be used once this function
    // has returned.
    return RequestMainThreadCall(&request);
}

DWORD GetCurrentDirectoryCompat(DWORD bufferLength, WCHAR* buffer) {
    EnsureWinAPITable();
    if (WinAPI.WideApiUsable && WinAPI.GetCurrentDirectoryWFunc != nullptr) {
        return WinAPI.GetCurrentDirectoryWFunc(bufferLength, buffer);
    }
    // Zero is also what Windows returns on failure, so callers need one check for both; the buffer
    // is left untouched.
    return 0;
}

BOOL SetCurrentDirectoryCompat(const WCHAR* path) {
    EnsureWinAPITable();
    if (WinAPI.WideApiUsable && WinAPI.SetCurrentDirectoryWFunc != nullptr) return WinAPI.SetCurrentDirectoryWFunc(path);
    return 0;
}

// Both tests are needed: an entry can be found in the library while the check at load time showed
// that the wide functions do not work.
static bool UseWide(const void* entry) {
    EnsureWinAPITable();
    return WinAPI.WideApiUsable && entry != nullptr;
}

int LstrlenWide(const WCHAR* text) {
    if (UseWide(reinterpret_cast<const void*>(WinAPI.lstrlenWFunc))) return WinAPI.lstrlenWFunc(text);
    return CharCodeStrLen(GetWideCharCodeFormat(), text);
}

int LstrcmpWide(const WCHAR* a, const WCHAR* b) {
    if (UseWide(reinterpret_cast<const void*>(WinAPI.lstrcmpWFunc))) return WinAPI.lstrcmpWFunc(a, b);
    return CharCodeStrCmp(GetWideCharCodeFormat(), a, b);
}

// No length is passed, so the destination must have room for the whole source and its terminator.
WCHAR* LstrcpyWide(WCHAR* destination, const WCHAR* source) {
    if (UseWide(reinterpret_cast<const void*>(WinAPI.lstrcpyWFunc))) return WinAPI.lstrcpyWFunc(destination, source);
    CharCodeStrCpy(GetWideCharCodeFormat(), destination, source);
    return destination;
}

WCHAR* LstrcpynWide(WCHAR* destination, const WCHAR* source, int maxLength) {
    if (UseWide(reinterpret_cast<const void*>(WinAPI.lstrcpynWFunc))) {
        return WinAPI.lstrcpynWFunc(destination, source, maxLength);
    }
    CharCodeFormat format = GetWideCharCodeFormat();
    int32_t unit = CharFormatUnitSize(format);
    // Must come before the conversion to size_t below, where a negative length would turn into a
    // huge size. The destination is left unwritten.
    if (maxLength <= 0 || unit <= 0) return destination;
    // The length counts characters, so it is scaled by the unit size: 16 characters of 2 bytes
    // give 32. Converting before multiplying keeps the product from overflowing int.
    CharCodeStrCpyS(format, destination, static_cast<size_t>(maxLength) * static_cast<size_t>(unit), source);
    return destination;
}

// Changes the text in place and needs no terminator in it, since exactly `length` units are read
// and written.
DWORD CharLowerBuffWide(WCHAR* text, DWORD length) {
    // The lowering works on terminated text, so the units go through it a
    // terminated piece at a time.
    WCHAR piece[257];
    for (DWORD done = 0; done < length;) {
        // At most 256 units, leaving the last place of `piece` for the terminator. A length of 600
        // is handled as 256, 256 and 88.
        DWORD count = length - done < 256 ? length - done : 256;
        std::memcpy(piece, text + done, count * sizeof(WCHAR));
        piece[count] = 0;
        CharCodeStrLwr(GetWideCharCodeFormat(), piece);
        // Copies back only `count` units, so the added terminator never reaches the caller's text.
        std::memcpy(text + done, piece, count * sizeof(WCHAR));
        done += count;
    }
    return length;
}

}  // namespace VoDov
