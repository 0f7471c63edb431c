// The archive-aware file-access routines and the list of open archives.
#include "Source/Library/Main/DxArchive_Lookup.h"

#include "Source/Library/Main/DxArchive_Access.h"
#include "Source/Library/Main/DxArchive_Settings.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Platform/File.h"
#include "Source/Platform/Time.h"

#include <cstring>
#include <string>
#include <string_view>

namespace VoDov {

namespace {

constexpr size_t FullPathBytes = 3072;
constexpr size_t FullPathUnits = FullPathBytes / sizeof(char16_t);
constexpr uintptr_t ArchivedHandleBits = 0xF0000000u;
constexpr uintptr_t SlotMask = 0x0FFFFFFFu;

struct ArchiveListEntry {
    int32_t useCount;
    ArchiveRecord archive;
    char16_t path[ArchiveListPathUnits];  // upper-cased
};

struct ArchivedFileRecord {
    int archived;
    StreamHandle plain;
    int archiveIndex;
    ArchiveStreamRecord stream;
};

struct ArchivedSearch {
    int archived;
    int archiveIndex;
    ArchiveSearchRecord* inArchive;
    SearchHandle plain;
};

ArchiveListEntry* List[ArchiveListMax];
int ListedCount;
ArchivedFileRecord* Files[ArchivedFileMax];
int OpenCount;
// Open searches by slot: a search handle is its slot with these bits, so
// that a value no search was given for (a stale or forged one) is refused
// instead of being read as a record.
constexpr intptr_t SearchHandleBits = 0x50000000;
constexpr int ArchivedSearchMax = 4096;
ArchivedSearch* Searches[ArchivedSearchMax];

// The archive found last by the path rule: its path (upper-cased), the
// length of the folder prefix it replaces (0 = nothing cached) and its index.
char16_t CachedArchivePath[FullPathUnits];
size_t CachedPrefixUnits;
int CachedIndex = -1;

TracedCriticalSection ArchiveLock;
bool LockMade;
bool ModuleStarted;

// Archive names found missing on disk, each with the write time of the folder
// that would hold it. Every file open looks for an archive at each level of
// its path, and nearly all of those names never exist: a miss is answered
// again while the folder's write time is what it was when the name was missed.
// Adding, removing or renaming any entry of a folder moves its write time; a
// miss is kept only for a folder last changed well before the look (write
// times come from a coarse clock, so a change within the same tick as the
// look could leave it as it was). So an archive made, renamed or removed
// after a miss is seen at once. A name that exists but does not open as an
// archive is never kept: its bytes may change while the folder does not.
struct MissedArchive {
    std::u16string path;
    uint64_t folderWritten = 0;
};
constexpr size_t MissedArchiveMax = 64;
// Two seconds in file-time ticks.
constexpr uint64_t SettledTicks = 20000000;
MissedArchive Missed[MissedArchiveMax];
size_t MissedNext;

const FileAccessRoutines& Plain() { return *GetPlainFileAccessRoutines(); }

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c; }
bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

void UpperCase(char16_t* text) {
    for (; *text; ++text) *text = Upper(*text);
}

bool SameIgnoringCase(const char16_t* a, const char16_t* b) {
    for (; *a && Upper(*a) == Upper(*b); ++a, ++b) {}
    return Upper(*a) == Upper(*b);
}

void CopyBounded(char16_t* out, size_t units, const char16_t* text) {
    size_t i = 0;
    for (; i + 1 < units && text[i]; ++i) out[i] = text[i];
    out[i] = 0;
}

void MakeLock() {
    if (LockMade) return;
    InitLock(&ArchiveLock);
    LockMade = true;
}

ArchivedFileRecord* RecordOf(StreamHandle stream) {
    if ((stream & ~SlotMask) != ArchivedHandleBits) return nullptr;
    const uintptr_t slot = stream & SlotMask;
    return slot < ArchivedFileMax ? Files[slot] : nullptr;
}

uint64_t Ticks(const Platform::FILETIME& t) {
    return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

// Whether the folder (the first `units` units of `path`) that would hold an
// archive is there. False when it is missing or no folder: nothing beneath it
// can be, archives of deeper levels included. When it is there, `settled` is
// its write time if it was last changed at least two seconds ago, else 0 (as
// for a folder that is not looked at: the root of a network path, a path too
// long).
bool FolderIsThere(const char16_t* path, size_t units, uint64_t* settled) {
    *settled = 0;
    if (units == 0 || units >= FullPathUnits) return true;
    char16_t folder[FullPathUnits];
    std::memcpy(folder, path, units * sizeof(char16_t));
    folder[units] = 0;
    Platform::FILETIME now;
    Platform::GetSystemTimeAsFileTime(&now);
    Platform::WIN32_FILE_ATTRIBUTE_DATA data;
    if (!Platform::GetFileAttributesExW(folder, Platform::GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & Platform::FILE_ATTRIBUTE_DIRECTORY) == 0)
        return false;
    const uint64_t written = Ticks(data.ftLastWriteTime);
    if (written != 0 && Ticks(now) >= written + SettledTicks) *settled = written;
    return true;
}

bool IsKnownMissing(const char16_t* path, uint64_t folderWritten) {
    // Every file open asks this at each level of its path: the path's length
    // is taken once, and a kept name of another length is passed over
    // without comparing its units.
    const std::u16string_view wanted(path);
    MakeLock();
    EnterLock(&ArchiveLock, __FILE__, __LINE__);
    bool known = false;
    for (const MissedArchive& m : Missed)
        if (m.folderWritten == folderWritten && std::u16string_view(m.path) == wanted) {
            known = true;
            break;
        }
    LeaveLock(&ArchiveLock);
    return known;
}

void NoteMissing(const char16_t* path, uint64_t folderWritten) {
    MakeLock();
    EnterLock(&ArchiveLock, __FILE__, __LINE__);
    MissedArchive* slot = nullptr;
    for (MissedArchive& m : Missed)
        if (m.path == path) slot = &m;
    if (slot == nullptr) {
        slot = &Missed[MissedNext];
        MissedNext = (MissedNext + 1) % MissedArchiveMax;
        slot->path = path;
    }
    slot->folderWritten = folderWritten;
    LeaveLock(&ArchiveLock);
}

void ReleaseUse(int index) {
    if (index >= 0 && index < ArchiveListMax && List[index] && List[index]->useCount > 0) --List[index]->useCount;
}

// Wide text to the archive's code page; false when it does not fit.
bool ToArchiveText(const char16_t* text, int codePage, void* out, size_t outBytes) {
    const size_t need = ConvertString(text, -1, CharFormatUtf16Le, nullptr, 0, codePage);
    if (need == 0 || need > outBytes) return false;
    return ConvertString(text, -1, CharFormatUtf16Le, out, outBytes, codePage) == need;
}

// A path in the current char code format to a full, wide path.
bool FullPathFromChar(const char* path, char16_t* full) {
    const WidePath wide(path);
    if (wide.get() == nullptr) return false;
    // An archive is a file: a name ending in a separator names none.
    if (EndsInSeparator(wide.get())) return false;
    return BuildFullPath(wide.get(), full, FullPathBytes, nullptr) == 0;
}

void FillSearchRecord(const ArchiveRecord* archive, const ArchiveSearchResult& result, FileSearchRecord* out) {
    if (out == nullptr) return;
    std::memset(out, 0, sizeof *out);
    ConvertString(result.name, -1, archive->codePage, out->Name, sizeof out->Name, CharFormatUtf16Le);
    out->DirFlag = result.folder;
    out->Size = result.size;
    if (result.creationTime != 0 || result.lastWriteTime != 0) {
        Platform::FILETIME created{static_cast<Platform::DWORD>(result.creationTime),
                                   static_cast<Platform::DWORD>(result.creationTime >> 32)};
        Platform::FILETIME written{static_cast<Platform::DWORD>(result.lastWriteTime),
                                   static_cast<Platform::DWORD>(result.lastWriteTime >> 32)};
        ConvertFileTimeToLocalDate(&created, &out->CreationTime);
        ConvertFileTimeToLocalDate(&written, &out->LastWriteTime);
    }
}

bool OpenInArchive(ArchivedFileRecord* record, const char16_t* path, int asyncRead) {
    int index = -1;
    uint8_t name[FullPathBytes];
    if (FindArchiveForPath(path, &index, name, sizeof name) != 0) return false;
    if (OpenArchivedFileStream(&record->stream, &List[index]->archive, name, asyncRead) != 0) {
        ReleaseUse(index);
        return false;
    }
    record->archived = 1;
    record->archiveIndex = index;
    return true;
}

bool OpenPlain(ArchivedFileRecord* record, const char16_t* path, int useCacheFlag, int reserved, int asyncRead) {
    record->plain = Plain().Open(path, useCacheFlag, reserved, asyncRead);
    record->archived = 0;
    return record->plain != 0;
}

}  // namespace

// ---- archive list -------------------------------------------------------------

int StartArchiveModule() {
    if (ModuleStarted) return -1;
    MakeLock();
    ModuleStarted = true;
    SweepUnusedArchives();
    return 0;
}

int StopArchiveModule() {
    if (!ModuleStarted) return -1;
    SweepUnusedArchives();
    for (MissedArchive& m : Missed) m = MissedArchive();
    MissedNext = 0;
    if (LockMade) DeleteLock(&ArchiveLock);
    LockMade = false;
    ModuleStarted = false;
    return 0;
}

int SweepUnusedArchives() {
    int looked = 0;
    for (int i = 0; i < ArchiveListMax && looked < ListedCount; ++i) {
        if (List[i] == nullptr) continue;
        ++looked;
        if (List[i]->useCount > 0) continue;
        CloseArchiveRecord(&List[i]->archive);
        FREE_TAGGED(List[i]);
        List[i] = nullptr;
        --ListedCount;
        --looked;
    }
    return looked;
}

int FindListedArchive(const char16_t* path, const void* image) {
    for (int i = 0, seen = 0; i < ArchiveListMax && seen < ListedCount; ++i) {
        if (List[i] == nullptr) continue;
        ++seen;
        const ArchiveRecord& archive = List[i]->archive;
        if (path != nullptr ? std::u16string_view(List[i]->path) == std::u16string_view(path)
                            : archive.callerImage && (archive.ownCopy ? archive.sourceImage : archive.image) == image)
            return i;
    }
    return -1;
}

ArchiveRecord* GetListedArchive(int index) {
    return index >= 0 && index < ArchiveListMax && List[index] ? &List[index]->archive : nullptr;
}

int GetListedArchiveUseCount(int index) {
    return index >= 0 && index < ArchiveListMax && List[index] ? List[index]->useCount : -1;
}

namespace {

// The listed archive of an upper-cased path with one more use, or -1.
int UseListed(const char16_t* upper, int indexHint) {
    if (indexHint >= 0 && indexHint < ArchiveListMax && List[indexHint] &&
        std::char_traits<char16_t>::compare(List[indexHint]->path, upper, ArchiveListPathUnits) == 0) {
        ++List[indexHint]->useCount;
        return indexHint;
    }
    for (int i = 0, seen = 0; i < ArchiveListMax && seen < ListedCount; ++i) {
        if (List[i] == nullptr) continue;
        ++seen;
        if (SameIgnoringCase(List[i]->path, upper)) {
            ++List[i]->useCount;
            return i;
        }
    }
    return -1;
}

int ListNewArchive(const char16_t* path, const char16_t* upper, void* image, uint64_t imageSize, int copy,
                   int keepKey, int loadIntoMemory, int asynchronous);

// AcquireArchive for a name the path rule tries: a name missed before is not
// looked for on disk again while its folder is unchanged. `beneathMissing`
// is set once a level's folder is found not to be there; from then on the
// deeper levels of the path, all beneath it, are only looked for among the
// listed archives (an archive made from memory may carry any path), as are
// all levels when `listedOnly` is set.
int AcquireArchiveOnPath(const char16_t* path, size_t folderUnits, bool* beneathMissing, bool listedOnly) {
    char16_t upper[ArchiveListPathUnits];
    CopyBounded(upper, ArchiveListPathUnits, path);
    UpperCase(upper);
    const int listed = UseListed(upper, -1);
    if (listed >= 0 || *beneathMissing || listedOnly) return listed;
    if (ArchiveDiskProbeHook != nullptr) ArchiveDiskProbeHook(path);
    uint64_t folderWritten = 0;
    if (!FolderIsThere(path, folderUnits, &folderWritten)) {
        *beneathMissing = true;
        return -1;
    }
    if (folderWritten != 0 && IsKnownMissing(path, folderWritten)) {
        ++ArchiveMissesKept;
        return -1;
    }
    const int index = ListNewArchive(path, upper, nullptr, 0, 0, 0, 0, 0);
    Platform::WIN32_FILE_ATTRIBUTE_DATA data;
    if (index < 0 && folderWritten != 0 &&
        !Platform::GetFileAttributesExW(path, Platform::GetFileExInfoStandard, &data))
        NoteMissing(path, folderWritten);
    return index;
}

}  // namespace

int64_t ArchiveMissesKept = 0;
void (*ArchiveDiskProbeHook)(const char16_t* candidate) = nullptr;

int AcquireArchive(const char16_t* path, void* image, uint64_t imageSize, int copy, int keepKey, int indexHint,
                   int loadIntoMemory, int asynchronous) {
    char16_t upper[ArchiveListPathUnits];
    CopyBounded(upper, ArchiveListPathUnits, path);
    UpperCase(upper);
    const int listed = UseListed(upper, indexHint);
    if (listed >= 0) return listed;
    return ListNewArchive(path, upper, image, imageSize, copy, keepKey, loadIntoMemory, asynchronous);
}

namespace {

int ListNewArchive(const char16_t* path, const char16_t* upper, void* image, uint64_t imageSize, int copy,
                   int keepKey, int loadIntoMemory, int asynchronous) {
    if (ListedCount >= ArchiveListMax) SweepUnusedArchives();
    if (ListedCount >= ArchiveListMax) return -1;

    auto* entry = static_cast<ArchiveListEntry*>(ALLOC_TAGGED_ZEROED(sizeof(ArchiveListEntry)));
    if (entry == nullptr) return -1;
    ClearArchiveRecord(&entry->archive);
    const char* key = FileArchiveSettings.KeyStringSet ? FileArchiveSettings.KeyString : nullptr;
    // The archive is opened by its real name: the file system is case-sensitive.
    int opened;
    if (image != nullptr) {
        opened = OpenArchiveImage(&entry->archive, image, imageSize, copy, keepKey, key, path);
    } else if (loadIntoMemory) {
        opened = OpenArchiveFileInMemory(&entry->archive, path, key, asynchronous);
    } else {
        opened = OpenArchiveFile(&entry->archive, path, key);
    }
    if (opened != 0) {
        FREE_TAGGED(entry);
        return -1;
    }
    int slot = 0;
    while (List[slot] != nullptr) ++slot;
    entry->useCount = 1;
    std::memcpy(entry->path, upper, sizeof entry->path);
    List[slot] = entry;
    ++ListedCount;
    return slot;
}

}  // namespace

int FindArchiveForPath(const char16_t* path, int* archiveIndex, void* name, size_t nameBytes) {
    char16_t full[FullPathUnits];
    if (BuildFullPath(path, full, sizeof full, nullptr) != 0) return -1;
    char16_t upper[FullPathUnits];
    std::memcpy(upper, full, sizeof full);
    UpperCase(upper);

    // With a game folder set as the confinement root, an archive is looked
    // for on disk only at or beneath it: one planted in a folder above the
    // game (a game unpacked into a shared folder) is never probed or read.
    const Platform::DWORD rootUnits = Platform::GetConfinementRootUnitsW(full);
    const auto onDiskAt = [&](size_t folderStart) {
        return rootUnits == 0 || (rootUnits != Platform::ConfinementOutside && folderStart >= rootUnits);
    };

    size_t prefix = 0;  // units of the folder the archive replaces
    int index = -1;
    char16_t candidate[FullPathUnits];
    if (CachedPrefixUnits > 0 && onDiskAt(CachedPrefixUnits - 1) &&
        std::char_traits<char16_t>::length(upper) > CachedPrefixUnits &&
        IsSeparator(upper[CachedPrefixUnits])) {
        bool same = true;
        for (size_t i = 0; i < CachedPrefixUnits && same; ++i)
            same = upper[i] == CachedArchivePath[i] || (IsSeparator(upper[i]) && IsSeparator(CachedArchivePath[i]));
        if (same) {
            // The archive of the same folder: its real name is the path's own
            // prefix with the extension.
            const char16_t* extension = CachedArchivePath + CachedPrefixUnits;
            size_t n = 0;
            for (; n < CachedPrefixUnits; ++n) candidate[n] = full[n];
            for (size_t k = 0; extension[k] && n + 1 < FullPathUnits; ++k) candidate[n++] = extension[k];
            candidate[n] = 0;
            index = AcquireArchive(candidate, nullptr, 0, 0, 0, CachedIndex, 0, 0);
            if (index < 0) return -1;
            prefix = CachedPrefixUnits;
        }
    }
    if (index < 0) {
        const char16_t* extension = FileArchiveSettings.Extension[0] ? FileArchiveSettings.Extension
                                                                      : DefaultArchiveExtension;
        size_t i = 0;
        // A path that names a folder that is not there (a mistyped or
        // made-up name) would otherwise pay a case-insensitive look-up of
        // its folder and an open at every deeper level.
        bool beneathMissing = false;
        // Two leading backslashes (a network path) belong to the prefix.
        if (full[0] == u'\\' && full[1] == u'\\') i = 2;
        for (;;) {
            // Copy one segment; the very first character always belongs to it.
            const size_t segmentStart = i;
            if (i == 0 && full[0] != 0) ++i;
            while (full[i] != 0 && !IsSeparator(full[i])) ++i;
            if (full[i] == 0) return -1;  // the last segment is the file name, never an archive
            if (i == segmentStart) return -1;
            // The folder that would hold the archive: up to the separator
            // before this segment, or the root for the first one.
            const bool network = full[0] == u'\\' && full[1] == u'\\';
            const size_t folderUnits = network                ? 0
                                       : segmentStart > 1     ? segmentStart - 1
                                       : IsSeparator(full[0]) ? 1
                                                              : 0;
            size_t n = 0;
            for (; n < i; ++n) candidate[n] = full[n];
            if (n + 2 + std::char_traits<char16_t>::length(extension) >= FullPathUnits) return -1;
            candidate[n++] = u'.';
            for (size_t k = 0; extension[k]; ++k) candidate[n++] = extension[k];
            candidate[n] = 0;
            index = AcquireArchiveOnPath(candidate, folderUnits, &beneathMissing, !onDiskAt(segmentStart));
            if (index >= 0) {
                prefix = i;
                break;
            }
            ++i;  // past the separator
        }
        std::memcpy(CachedArchivePath, upper, prefix * sizeof(char16_t));
        CachedArchivePath[prefix] = u'.';
        size_t n = prefix + 1;
        for (size_t k = 0; extension[k] && n + 1 < FullPathUnits; ++k) CachedArchivePath[n++] = Upper(extension[k]);
        CachedArchivePath[n] = 0;
        CachedPrefixUnits = prefix;
        CachedIndex = index;
    }
    // The name inside is the rest after the prefix and its separator.
    if (name != nullptr && !ToArchiveText(full + prefix + 1, List[index]->archive.codePage, name, nameBytes)) {
        ReleaseUse(index);
        return -1;
    }
    *archiveIndex = index;
    return 0;
}

// ---- the archive-aware routines -------------------------------------------------

StreamHandle OpenArchivedOrPlainFile(const char16_t* path, int useCacheFlag, int reserved, int asyncRead) {
    // Before the lookup builds the full path (and drops the empty last level).
    if (EndsInSeparator(path)) return 0;
    if (!ModuleStarted) StartArchiveModule();
    EnterLock(&ArchiveLock, __FILE__, __LINE__);
    if (OpenCount >= ArchivedFileMax) {
        LeaveLock(&ArchiveLock);
        LogWideText(u"同時に開けるファイルの数が限界を超えました\n");
        return 0;
    }
    int slot = 0;
    while (Files[slot] != nullptr) ++slot;
    auto* record = static_cast<ArchivedFileRecord*>(ALLOC_TAGGED_ZEROED(sizeof(ArchivedFileRecord)));
    if (record == nullptr) {
        LeaveLock(&ArchiveLock);
        LogWideText(u"ファイルの情報を格納するメモリの確保に失敗しました\n");
        return 0;
    }
    bool opened;
    if (FileArchiveSettings.PlainFirst) {
        opened = OpenPlain(record, path, useCacheFlag, reserved, asyncRead) || OpenInArchive(record, path, asyncRead);
    } else {
        opened = OpenInArchive(record, path, asyncRead) || OpenPlain(record, path, useCacheFlag, reserved, asyncRead);
    }
    if (!opened) {
        FREE_TAGGED(record);
        LeaveLock(&ArchiveLock);
        return 0;
    }
    Files[slot] = record;
    ++OpenCount;
    LeaveLock(&ArchiveLock);
    return static_cast<StreamHandle>(slot) | ArchivedHandleBits;
}

int CloseArchivedOrPlainFile(StreamHandle stream) {
    if (!ModuleStarted) return -1;
    EnterLock(&ArchiveLock, __FILE__, __LINE__);
    ArchivedFileRecord* record = RecordOf(stream);
    if (record == nullptr) {
        LeaveLock(&ArchiveLock);
        return -1;
    }
    if (record->archived) {
        ReleaseUse(record->archiveIndex);
        CloseArchiveStream(&record->stream);
    } else {
        Plain().Close(record->plain);
    }
    Files[stream & SlotMask] = nullptr;
    FREE_TAGGED(record);
    --OpenCount;
    LeaveLock(&ArchiveLock);
    return 0;
}

int64_t TellArchivedOrPlainFile(StreamHandle stream) {
    ArchivedFileRecord* record = RecordOf(stream);
    if (record == nullptr) return -1;
    return record->archived ? TellArchiveStream(&record->stream) : Plain().Tell(record->plain);
}

int SeekArchivedOrPlainFile(StreamHandle stream, int64_t offset, int origin) {
    ArchivedFileRecord* record = RecordOf(stream);
    if (record == nullptr) return -1;
    return record->archived ? SeekArchiveStream(&record->stream, offset, origin)
                            : Plain().Seek(record->plain, offset, origin);
}

size_t ReadArchivedOrPlainFile(void* buffer, size_t elementSize, size_t count, StreamHandle stream) {
    ArchivedFileRecord* record = RecordOf(stream);
    if (record == nullptr) return 0;
    if (!record->archived) return Plain().Read(buffer, elementSize, count, record->plain);
    if (elementSize == 0) return 0;
    uint64_t bytes;
    // A product past the 64-bit range asks for all that is left, as the
    // plain read gives every whole element there is.
    if (__builtin_mul_overflow(static_cast<uint64_t>(elementSize), static_cast<uint64_t>(count), &bytes)) bytes = ~0ull;
    return static_cast<size_t>(ReadArchiveStream(&record->stream, buffer, bytes) / elementSize);
}

int EofArchivedOrPlainFile(StreamHandle stream) {
    ArchivedFileRecord* record = RecordOf(stream);
    if (record == nullptr) return -1;
    return record->archived ? EofArchiveStream(&record->stream) : Plain().Eof(record->plain);
}

int IdleCheckArchivedOrPlainFile(StreamHandle stream) {
    ArchivedFileRecord* record = RecordOf(stream);
    if (record == nullptr) return -1;
    return record->archived ? CheckArchiveStreamIdle(&record->stream) : Plain().IdleCheck(record->plain);
}

int IsArchivedFileStream(StreamHandle stream) {
    ArchivedFileRecord* record = RecordOf(stream);
    return record == nullptr ? -1 : record->archived;
}

namespace {

// Ends a search, in the archive or on disk, and frees its record.
void EndSearch(ArchivedSearch* search) {
    if (search->archived) {
        CloseArchiveSearch(search->inArchive);
        ReleaseUse(search->archiveIndex);
    } else {
        Plain().FindClose(search->plain);
    }
    FREE_TAGGED(search);
}

// Lists a new search: its handle, or -1 (the search is closed) when every
// slot is taken.
SearchHandle ListSearch(ArchivedSearch* search) {
    MakeLock();
    EnterLock(&ArchiveLock, __FILE__, __LINE__);
    int slot = 0;
    while (slot < ArchivedSearchMax && Searches[slot] != nullptr) ++slot;
    if (slot < ArchivedSearchMax) Searches[slot] = search;
    LeaveLock(&ArchiveLock);
    if (slot < ArchivedSearchMax) return SearchHandleBits | slot;
    EndSearch(search);
    return -1;
}

// The search a handle names, or null; `take` also frees its slot.
ArchivedSearch* SearchOf(SearchHandle handle, bool take) {
    if ((handle & ~intptr_t{0xFFFF}) != SearchHandleBits || (handle & 0xFFFF) >= ArchivedSearchMax) return nullptr;
    MakeLock();
    EnterLock(&ArchiveLock, __FILE__, __LINE__);
    ArchivedSearch* search = Searches[handle & 0xFFFF];
    if (take) Searches[handle & 0xFFFF] = nullptr;
    LeaveLock(&ArchiveLock);
    return search;
}

}  // namespace

SearchHandle FindFirstArchivedOrPlainFile(const char16_t* pattern, FileSearchRecord* out) {
    if (EndsInSeparator(pattern)) return -1;
    if (!ModuleStarted) StartArchiveModule();
    auto* search = static_cast<ArchivedSearch*>(ALLOC_TAGGED_ZEROED(sizeof(ArchivedSearch)));
    if (search == nullptr) return -1;
    int index = -1;
    uint8_t name[ArchiveSearchPatternBytes];
    // A pattern that leads into an archive is searched there only.
    if (FindArchiveForPath(pattern, &index, name, sizeof name) == 0) {
        ArchiveSearchResult result;
        ArchiveRecord* archive = &List[index]->archive;
        search->inArchive = FindFirstInArchive(archive, name, &result);
        if (search->inArchive == nullptr) {
            ReleaseUse(index);
            FREE_TAGGED(search);
            return -1;
        }
        FillSearchRecord(archive, result, out);
        search->archived = 1;
        search->archiveIndex = index;
        return ListSearch(search);
    }
    search->plain = Plain().FindFirst(pattern, out);
    if (search->plain == -1) {
        FREE_TAGGED(search);
        return -1;
    }
    return ListSearch(search);
}

int FindNextArchivedOrPlainFile(SearchHandle handle, FileSearchRecord* out) {
    ArchivedSearch* search = SearchOf(handle, false);
    if (search == nullptr) return -1;
    if (!search->archived) return Plain().FindNext(search->plain, out);
    ArchiveSearchResult result;
    if (FindNextInArchive(search->inArchive, &result) != 0) return -1;
    FillSearchRecord(search->inArchive->archive, result, out);
    return 0;
}

int FindCloseArchivedOrPlainFile(SearchHandle handle) {
    ArchivedSearch* search = SearchOf(handle, true);
    if (search == nullptr) return -1;
    EndSearch(search);
    return 0;
}

const FileAccessRoutines* GetArchiveFileAccessRoutines() {
    static const FileAccessRoutines routines = {
        OpenArchivedOrPlainFile,
        CloseArchivedOrPlainFile,
        TellArchivedOrPlainFile,
        SeekArchivedOrPlainFile,
        ReadArchivedOrPlainFile,
        EofArchivedOrPlainFile,
        IdleCheckArchivedOrPlainFile,
        IsArchivedFileStream,
        GetPlainFileAccessRoutines()->SetCurrentDirectory,
        GetPlainFileAccessRoutines()->GetCurrentDirectory,
        GetPlainFileAccessRoutines()->GetCurrentDirectoryBounded,
        FindFirstArchivedOrPlainFile,
        FindNextArchivedOrPlainFile,
        FindCloseArchivedOrPlainFile,
    };
    return &routines;
}

// ---- public operations --------------------------------------------------------------

int PreloadArchive(const char* path, int asynchronous) {
    char16_t full[FullPathUnits];
    if (path == nullptr || !FullPathFromChar(path, full)) return -1;
    if (!ModuleStarted) StartArchiveModule();
    return AcquireArchive(full, nullptr, 0, 0, 0, -1, 1, asynchronous) >= 0 ? 0 : -1;
}

int IsArchiveIdle(const char* path) {
    char16_t full[FullPathUnits];
    if (path == nullptr || !FullPathFromChar(path, full)) return 0;
    UpperCase(full);
    const int index = FindListedArchive(full, nullptr);
    return index < 0 ? 0 : CheckArchiveLoaded(&List[index]->archive);
}

int ReleaseArchiveByPath(const char* path) {
    char16_t full[FullPathUnits];
    if (path == nullptr || !FullPathFromChar(path, full)) return 0;
    UpperCase(full);
    ReleaseUse(FindListedArchive(full, nullptr));
    SweepUnusedArchives();
    return 0;
}

void* GetArchivedFileImage(ArchiveRecord* archive) {
    WaitArchiveLoaded(archive);
    return archive->inMemory ? archive->image : nullptr;
}

int GetArchivedFileLocation(ArchiveRecord* archive, int32_t nameFormat, const void* name, int32_t* offset,
                            int32_t* size) {
    WaitArchiveLoaded(archive);
    if (!archive->inMemory || name == nullptr) return -1;
    uint8_t converted[4096];
    const uint8_t* inside = static_cast<const uint8_t*>(name);
    if (nameFormat != archive->codePage) {
        if (ConvertString(name, -1, nameFormat, converted, sizeof converted, archive->codePage) == 0) return -1;
        inside = converted;
    }
    const int64_t entry = FindArchiveFileEntry(archive, inside, nullptr);
    if (entry < 0) return -1;
    const ArchiveFileEntry file = GetArchiveFileEntry(archive, static_cast<uint64_t>(entry));
    const uint64_t start = archive->header.dataStart + file.dataOffset;
    // Offsets and sizes are handed out as 32-bit values: larger ones would
    // point at the wrong bytes, so they count as not found.
    if (start > 0x7FFFFFFF || file.size > 0x7FFFFFFF) return -1;
    if (offset) *offset = static_cast<int32_t>(start);
    if (size) *size = static_cast<int32_t>(file.size);
    return 0;
}

}  // namespace VoDov
