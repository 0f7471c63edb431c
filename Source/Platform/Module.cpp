/*
 * Answers library and entry point lookups from static tables of this program's own functions. A
 * load goes from LoadLibraryW, which narrows the name, to LoadLibraryA, which tells the observer,
 * lets FindModule search the test slots and then the built-in table, and counts a reference. The
 * handle it returns is the address of the matching ModuleRecord, and GetProcAddress searches that
 * record's entries. Tests change the answers through shared state: the hidden flag of a record,
 * the set of hidden entry points, the four test slots and the observer. The slots and the set have
 * a mutex each, while flags, counts and the observer are atomics.
 */
#include "Source/Platform/Module.h"
#include "Source/Platform/Display.h"

#include "Source/Platform/AudioCodec.h"
#include "Source/Platform/Com.h"
#include "Source/Platform/D3D11.h"
#include "Source/Platform/D3D9.h"
#include "Source/Platform/File.h"
#include "Source/Platform/Font.h"
#include "Source/Platform/Gdi.h"
#include "Source/Platform/MediaFoundation.h"
#include "Source/Platform/Midi.h"
#include "Source/Platform/System.h"
#include "Source/Platform/Thread.h"
#include "Source/Platform/Time.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <cstring>
#include <strings.h>

namespace Platform {

namespace {

using ProcEntry = LibraryEntryPoint;

// Accepts a function of any signature and stores it with its type erased. Whoever gets the pointer
// from GetProcAddress must cast it back to the exact signature before calling, since a call
// through another type is undefined.
template <class F>
constexpr ProcEntry Entry(const char* name, F* function) {
    // The string in the table is what GetProcAddress compares; nothing ties it to the function
    // beside it, so a misspelt name compiles and is simply never found.
    return ProcEntry{name, reinterpret_cast<FARPROC>(function)};
}

// The entry points each library offers here. A library absent from this list
// does not exist on this platform.
const ProcEntry kernel32Entries[] = {
    Entry("CreateEventA", &CreateEventA),
    Entry("SetEvent", &SetEvent),
    Entry("ResetEvent", &ResetEvent),
    Entry("CreateThread", &CreateThread),
    Entry("SetThreadPriority", &SetThreadPriority),
    Entry("GetThreadPriority", &GetThreadPriority),
    Entry("GetExitCodeThread", &GetExitCodeThread),
    Entry("GetCurrentThread", &GetCurrentThread),
    Entry("GetCurrentThreadId", &GetCurrentThreadId),
    Entry("SuspendThread", &SuspendThread),
    Entry("ResumeThread", &ResumeThread),
    Entry("WaitForSingleObject", &WaitForSingleObject),
    Entry("QueryPerformanceCounter", &QueryPerformanceCounter),
    Entry("QueryPerformanceFrequency", &QueryPerformanceFrequency),
    Entry("CloseHandle", &CloseHandle),
    Entry("GetCurrentDirectoryW", &GetCurrentDirectoryW),
    Entry("SetCurrentDirectoryW", &SetCurrentDirectoryW),
    Entry("Sleep", &Sleep),
    Entry("InitializeCriticalSection", &InitializeCriticalSection),
    Entry("DeleteCriticalSection", &DeleteCriticalSection),
    Entry("EnterCriticalSection", &EnterCriticalSection),
    Entry("LeaveCriticalSection", &LeaveCriticalSection),
    Entry("GetLocalTime", &GetLocalTime),
    Entry("FileTimeToLocalFileTime", &FileTimeToLocalFileTime),
    Entry("FileTimeToSystemTime", &FileTimeToSystemTime),
    Entry("GlobalMemoryStatusEx", &GlobalMemoryStatusEx),
    Entry("LoadLibraryW", &LoadLibraryW),
    Entry("GetProcAddress", &GetProcAddress),
    Entry("FreeLibrary", &FreeLibrary),
};

const ProcEntry winmmEntries[] = {
    Entry("timeBeginPeriod", &timeBeginPeriod),
    Entry("timeEndPeriod", &timeEndPeriod),
    Entry("timeGetTime", &timeGetTime),
    Entry("timeGetDevCaps", &timeGetDevCaps),
};

const ProcEntry gdi32Entries[] = {
    Entry("CreateFontW", &CreateFontW),
    Entry("DeleteObject", &DeleteObject),
    Entry("GetObjectW", &GetObjectW),
    Entry("GetObjectA", &GetObjectA),
    Entry("CreateCompatibleDC", &CreateCompatibleDC),
    Entry("DeleteDC", &DeleteDC),
    Entry("SelectObject", &SelectObject),
    Entry("CreateDIBSection", &CreateDIBSection),
    Entry("GetTextMetricsW", &GetTextMetricsW),
    Entry("GetGlyphOutlineW", &GetGlyphOutlineW),
    Entry("GetFontUnicodeRanges", &GetFontUnicodeRanges),
    Entry("GetKerningPairsW", &GetKerningPairsW),
    Entry("GetCharacterPlacementW", &GetCharacterPlacementW),
    Entry("GetTextExtentPoint32W", &GetTextExtentPoint32W),
    Entry("TextOutW", &TextOutW),
    Entry("SetTextColor", &SetTextColor),
    Entry("SetBkColor", &SetBkColor),
    Entry("SetBkMode", &SetBkMode),
    Entry("EnumFontFamiliesExW", &EnumFontFamiliesExW),
};

// Uniscribe: only the two calls that pick the glyph of a variation sequence.
const ProcEntry usp10Entries[] = {
    Entry("ScriptItemize", &ScriptItemize),
    Entry("ScriptShape", &ScriptShape),
};

const ProcEntry ole32Entries[] = {
    Entry("CoCreateInstance", &CoCreateInstance),
    Entry("CoTaskMemFree", &CoTaskMemFree),
    Entry("PropVariantClear", &PropVariantClear),
};

const ProcEntry mfplatEntries[] = {
    Entry("MFStartup", &MFStartup),
    Entry("MFShutdown", &MFShutdown),
    Entry("MFCreateMediaType", &MFCreateMediaType),
    Entry("MFCreateWaveFormatExFromMFMediaType", &MFCreateWaveFormatExFromMFMediaType),
    Entry("MFCreateAttributes", &MFCreateAttributes),
    Entry("MFCreateAsyncResult", &MFCreateAsyncResult),
    Entry("MFInvokeCallback", &MFInvokeCallback),
};

const ProcEntry mfreadwriteEntries[] = {
    Entry("MFCreateSourceReaderFromURL", &MFCreateSourceReaderFromURL),
    Entry("MFCreateSourceReaderFromByteStream", &MFCreateSourceReaderFromByteStream),
};

// d3d11.dll, dxgi.dll and d3d9.dll are the libraries ApplyGpuSetting hides; they go together, so
// that no part of the hardware path is left visible.
const ProcEntry d3d11Entries[] = {
    Entry("D3D11CreateDevice", &D3D11CreateDevice),
};

const ProcEntry msacm32Entries[] = {
    Entry("acmFormatSuggest", &acmFormatSuggest),
    Entry("acmStreamOpen", &acmStreamOpen),
    Entry("acmStreamClose", &acmStreamClose),
    Entry("acmMetrics", &acmMetrics),
    Entry("acmStreamPrepareHeader", &acmStreamPrepareHeader),
    Entry("acmStreamConvert", &acmStreamConvert),
    Entry("acmStreamUnprepareHeader", &acmStreamUnprepareHeader),
    Entry("acmStreamSize", &acmStreamSize),
};

const ProcEntry d3d9Entries[] = {
    Entry("Direct3DCreate9", &Direct3DCreate9),
    Entry("Direct3DCreate9Ex", &Direct3DCreate9Ex),
};

const ProcEntry dxgiEntries[] = {
    Entry("CreateDXGIFactory", &CreateDXGIFactory),
    Entry("CreateDXGIFactory1", &CreateDXGIFactory1),
    Entry("CreateDXGIFactory2", &CreateDXGIFactory2),
};

// The MIDI library: the twelve entry points the program keeps.
const ProcEntry midiEntries[] = {
    Entry("GGS4OpenDevice", &GGS4OpenDevice),
    Entry("GGS4Play", &GGS4Play),
    Entry("GGS4Stop", &GGS4Stop),
    Entry("GGS4Pause", &GGS4Pause),
    Entry("GGS4Restart", &GGS4Restart),
    Entry("GGS4SetMasterTempo", &GGS4SetMasterTempo),
    Entry("GGS4SetMasterVolume", &GGS4SetMasterVolume),
    Entry("GGS4GetPlayerStatus", &GGS4GetPlayerStatus),
    Entry("GGS4AddListFromMemory", &GGS4AddListFromMemory),
    Entry("GGS4DeleteListItem", &GGS4DeleteListItem),
    Entry("GGS4ClearList", &GGS4ClearList),
    Entry("GGS4GetSmfInformation", &GGS4GetSmfInformation),
};

}  // namespace

// One library, and also what an HMODULE points to. The records live in static arrays and are never
// moved or freed, so a handle keeps pointing at its record even after its last reference is
// returned.
struct ModuleRecord {
    // Compared without regard to case; null only in a free test slot.
    const char* name;
    // Not owned: the array has to stay in place as long as the record names it.
    const ProcEntry* entries;
    size_t count;
    // Loads not yet returned by FreeLibrary. It is bookkeeping only; reaching zero unloads
    // nothing.
    std::atomic<int> references;
    // Read by LoadLibraryA alone, so hiding a library stops new loads but leaves handles already
    // given out working.
    std::atomic<bool> hidden;
    // A library that needs something outside the program exists only while
    // it is there; null for one that always exists.
    bool (*available)() = nullptr;
};

namespace {

// Takes the length from the array's type, so a table that grows needs no count changed:
// winmmEntries gives 4. A plain pointer does not compile here.
template <size_t N>
constexpr size_t CountOf(const ProcEntry (&)[N]) {
    return N;
}

// The built-in libraries. The names differ from each other even without regard to case, so the
// order of the rows has no effect on a lookup. A row that leaves out the last field has no
// availability check.
ModuleRecord modules[] = {
    {"kernel32.dll", kernel32Entries, CountOf(kernel32Entries), {0}, {false}},
    {"winmm.dll", winmmEntries, CountOf(winmmEntries), {0}, {false}},
    {"msacm32.dll", msacm32Entries, CountOf(msacm32Entries), {0}, {false}},
    {"ole32.dll", ole32Entries, CountOf(ole32Entries), {0}, {false}},
    {"gdi32.dll", gdi32Entries, CountOf(gdi32Entries), {0}, {false}},
    {"usp10.dll", usp10Entries, CountOf(usp10Entries), {0}, {false}},
    {"Mfplat.dll", mfplatEntries, CountOf(mfplatEntries), {0}, {false}},
    {"Mfreadwrite.dll", mfreadwriteEntries, CountOf(mfreadwriteEntries), {0}, {false}},
    // Drawing through the graphics processor: present by default; a machine
    // without an OpenGL 4.5 core context fails device creation, and the
    // library then draws in software. VODOV_GPU=0 hides them (see below).
    {"d3d11.dll", d3d11Entries, CountOf(d3d11Entries), {0}, {false}},
    {"dxgi.dll", dxgiEntries, CountOf(dxgiEntries), {0}, {false}},
    {"d3d9.dll", d3d9Entries, CountOf(d3d9Entries), {0}, {false}},
    // The synthesizer needs its soundfont.
    {"GuruGuruSMF4.dll", midiEntries, CountOf(midiEntries), {0}, {false}, &MidiLibraryAvailable},
};

// Libraries registered by tests; a null name marks a free place.
std::mutex testLibraryLock;
// A fixed array, so a record's address holds while other slots are filled or freed. Its size must
// agree with testLibraryNames and with the loop in RegisterTestLibrary.
ModuleRecord testLibraries[4] = {{nullptr, nullptr, 0, {0}, {false}},
                                 {nullptr, nullptr, 0, {0}, {false}},
                                 {nullptr, nullptr, 0, {0}, {false}},
                                 {nullptr, nullptr, 0, {0}, {false}}};
// Holds the text that the name of the slot with the same index points to, so a test may pass a
// temporary string.
std::string testLibraryNames[4];

// A user whose graphics driver misbehaves sets VODOV_GPU=0: the hardware
// libraries are then missing, as on a machine without them, and the library
// starts on software drawing. Any other value, or none, leaves them present.
// Read once, before the first lookup, so that a test's own choice made later
// through SetLibraryHidden stands.
bool ApplyGpuSetting() {
    // Only a setting of 0 changes anything; for other values the flags keep their initial false.
    if (GpuSetting() == 0) {
        for (ModuleRecord& module : modules) {
            if (strcasecmp(module.name, "d3d11.dll") == 0 || strcasecmp(module.name, "dxgi.dll") == 0 ||
                strcasecmp(module.name, "d3d9.dll") == 0)
                module.hidden.store(true);
        }
    }
    // The result carries no information; it lets a static variable's initialisation in FindModule
    // run this function exactly once.
    return true;
}

// Finds the record for a whole file name without regard to case: "D3D9.DLL" matches "d3d9.dll",
// but "d3d9" alone matches nothing. Hidden and unavailable libraries are found too, since the
// callers that count references or change the flag need them.
ModuleRecord* FindModule(const char* name) {
    // Threads that arrive during the first call wait until the setting is applied. This stands
    // before every return, so SetLibraryHidden, which also comes through here, can only act after
    // it.
    [[maybe_unused]] static const bool gpuSettingApplied = ApplyGpuSetting();
    if (name == nullptr) return nullptr;
    {
        // Test slots change at run time and need the lock. The names of the built-in table never
        // change, so the search below does without it.
        std::lock_guard<std::mutex> guard(testLibraryLock);
        for (ModuleRecord& module : testLibraries)
            if (module.name != nullptr && strcasecmp(module.name, name) == 0) return &module;
    }
    for (ModuleRecord& module : modules) {
        if (strcasecmp(module.name, name) == 0) return &module;
    }
    return nullptr;
}

}  // namespace

void NotifyLibraryRequest(const char* name);

// Gives out a handle only when the library is known, not hidden and, where it has a check,
// available. A failed load leaves the reference count as it was.
HMODULE LoadLibraryA(const char* name) {
    // Comes before the lookup so that the observer also hears of names that are not found, a null
    // name included.
    NotifyLibraryRequest(name);
    ModuleRecord* module = FindModule(name);
    if (module == nullptr || module->hidden.load()) return nullptr;
    // Asked again at each load, so the answer can change while the program runs, for instance when
    // a test sets another soundfont path.
    if (module->available != nullptr && !module->available()) return nullptr;
    module->references.fetch_add(1);
    return module;
}

namespace {
std::mutex hiddenProcLock;
std::set<std::string> hiddenProcs;  // "library!name", the library in lower case
// Builds the key under which an entry point is hidden: "Mfplat.dll" and "MFStartup" give
// "mfplat.dll!MFStartup". Only the library part is lowered, because entry point names are
// case-sensitive.
std::string ProcKey(const char* library, const char* name) {
    std::string key = library;
    // The cast matters: std::tolower is undefined for a negative value, which a plain char above
    // 127 may be.
    for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    return key + "!" + name;
}
}  // namespace

// Neither name is checked against the tables, so an entry point can be hidden before its library
// is registered. Hiding twice needs only one call to show it again.
void SetProcHidden(const char* library, const char* name, bool hidden) {
    if (library == nullptr || name == nullptr) return;
    std::lock_guard<std::mutex> guard(hiddenProcLock);
    if (hidden)
        hiddenProcs.insert(ProcKey(library, name));
    else
        hiddenProcs.erase(ProcKey(library, name));
}

// Checks the hidden set first, then walks the library's table. Pointers fetched before an entry
// was hidden keep working.
FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    {
        std::lock_guard<std::mutex> guard(hiddenProcLock);
        // The test for an empty set spares the usual lookup from building a key.
        if (!hiddenProcs.empty() && hiddenProcs.count(ProcKey(module->name, name)) != 0) return nullptr;
    }
    for (size_t i = 0; i < module->count; ++i) {
        if (std::strcmp(module->entries[i].name, name) == 0) return module->entries[i].proc;
    }
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    if (module == nullptr) return FALSE;
    int references = module->references.load();
    // Lowers the count by one but never below zero, also when several threads free at once; a
    // failed exchange reloads the current value into references. On success references keeps the
    // value from before: with a count of 1 the record goes to 0 and the result is TRUE, and a
    // further call reads 0 and answers FALSE.
    while (references > 0 && !module->references.compare_exchange_weak(references, references - 1)) {
    }
    return references > 0 ? TRUE : FALSE;
}

HMODULE LoadLibraryW(const WCHAR* name) {
    if (name == nullptr) return nullptr;
    // Library names are ASCII; anything else names no library here.
    std::string narrow;
    for (const WCHAR* c = name; *c != 0; ++c) {
        // Returns before LoadLibraryA is reached, so the observer does not hear of such a name.
        if (*c >= 0x80) return nullptr;
        narrow += static_cast<char>(*c);
    }
    return LoadLibraryA(narrow.c_str());
}

// Takes the first free slot; false when all four are in use or the name is null. The name is
// copied, the entry array is not. A name already registered is not rejected: it takes a second
// slot, and lookups go on finding the one with the lower index.
bool RegisterTestLibrary(const char* name, const LibraryEntryPoint* entries, size_t count) {
    if (name == nullptr) return false;
    std::lock_guard<std::mutex> guard(testLibraryLock);
    for (size_t i = 0; i < 4; ++i) {
        ModuleRecord& module = testLibraries[i];
        if (module.name != nullptr) continue;
        testLibraryNames[i] = name;
        module.name = testLibraryNames[i].c_str();
        module.entries = entries;
        module.count = count;
        // Clears what the slot's previous library left behind.
        module.references.store(0);
        module.hidden.store(false);
        return true;
    }
    return false;
}

void UnregisterTestLibrary(const char* name) {
    if (name == nullptr) return;
    std::lock_guard<std::mutex> guard(testLibraryLock);
    // Does not stop at the first match, so a name registered twice is gone from both slots after
    // one call.
    for (ModuleRecord& module : testLibraries) {
        if (module.name == nullptr || strcasecmp(module.name, name) != 0) continue;
        module.name = nullptr;
        module.entries = nullptr;
        module.count = 0;
    }
}

int GetLibraryReferenceCount(const char* name) {
    ModuleRecord* module = FindModule(name);
    return module != nullptr ? module->references.load() : -1;
}

// A name that is not registered is ignored. A test library hides the built-in one of the same name
// here too, so the flag is set on the test's record.
void SetLibraryHidden(const char* name, bool hidden) {
    if (ModuleRecord* module = FindModule(name)) module->hidden.store(hidden);
}

}  // namespace Platform

// ---- Library requests, watched by tests.
namespace Platform {

namespace {
std::atomic<LibraryRequestObserver> requestObserver{nullptr};
}  // namespace

void SetLibraryRequestObserver(LibraryRequestObserver observer) { requestObserver.store(observer); }

// The pointer is loaded once, so the null check and the call see the same observer even if another
// thread replaces it in between. The observer runs on the thread that asked for the library.
void NotifyLibraryRequest(const char* name) {
    if (LibraryRequestObserver observer = requestObserver.load()) observer(name);
}

}  // namespace Platform
