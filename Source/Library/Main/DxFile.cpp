/*
 * Sends file reads, folder queries and searches through one replaceable table of routines, and
 * builds file handles, memory streams, archive settings and path handling around it. The table in
 * Installed is the plain set over the Windows calls, the archive-aware set, a program's own wide
 * table, or wrappers that convert text for a program's narrow table. A file handle opens its
 * stream through that table, at once or in a loader job, and a later open or read on the handle
 * first lets a pending job finish. Each call looks at the table installed at that moment, so a
 * stream has to be closed before the table that opened it is exchanged. Output files do not pass
 * through the table.
 */
#include "Source/Library/Main/DxFile.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxArchive_Lookup.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/Windows/DxFileWin.h"

namespace VoDov {

// Shared by the SetArchive functions, which write it, and by the choice of the default routine
// table, which depends on ArchiveUseOff.
ArchiveSettings FileArchiveSettings;

namespace {

// Longest path segment in UTF-16 units: 1535 units pass, 1536 make the whole path build fail,
// however much room the output has.
constexpr size_t SEGMENT_UNIT_LIMIT = 1535;
// Bytes of the stack buffers that hold a converted narrow path, terminator included. A path that
// needs more makes the wrapper fail instead of being cut.
constexpr size_t CHAR_PATH_BYTES = 1536;

// ---- text conversion between the char format and UTF-16 ----------------------

// Converts a whole text or nothing: false when it does not fit.
bool ConvertWhole(const void* source, CharCodeFormat sourceFormat, void* destination, size_t destinationBytes,
                  CharCodeFormat destinationFormat) {
    // The first call has no destination and just measures the bytes needed; the second one writes.
    // A need equal to the room still fits, and a text that is too long leaves the destination
    // untouched.
    size_t need = ConvertString(source, -1, sourceFormat, nullptr, 0, destinationFormat);
    if (need == 0 || need > destinationBytes) return false;
    return ConvertString(source, -1, sourceFormat, destination, destinationBytes, destinationFormat) != 0;
}

// Whether every character of a narrow text up to its terminator reads in
// the format and has a UTF-16 counterpart. The converter stops at the first
// that does not, or writes a zero for it: the path left in front of it names
// another file, which a load would read and a save overwrite.
bool ReadsWhole(const char* text, CharCodeFormat format) {
    for (const char* p = text;;) {
        int32_t bytes = 0;
        const uint32_t code = GetCharCodeAt(p, format, &bytes);
        // A length of zero or less means the bytes at p form no character of this format. Going on
        // would also leave p where it is and loop forever.
        if (bytes <= 0) return false;
        // The terminator has to be recognized before the recoding test, which takes a result of 0
        // as "no UTF-16 counterpart" and would refuse every text at its end.
        if (code == 0) return true;
        if (RecodeCharacter(code, format, CharFormatUtf16Le) == 0) return false;
        // Steps over all bytes of the character, so that the trailing byte of a multi-byte
        // character is not read as a character of its own.
        p += bytes;
    }
}

// The check comes before the conversion, so an unreadable text is refused with nothing written.
// The room is given in bytes, not in UTF-16 units.
bool CharToWide(const char* source, char16_t* destination, size_t destinationBytes) {
    return ReadsWhole(source, GetCharCodeFormat()) &&
           ConvertWhole(source, GetCharCodeFormat(), destination, destinationBytes, CharFormatUtf16Le);
}

bool WideToChar(const char16_t* source, char* destination, size_t destinationBytes) {
    return ConvertWhole(source, CharFormatUtf16Le, destination, destinationBytes, GetCharCodeFormat());
}

}  // namespace

// text_ is set only as the last step, after the conversion succeeded. A null path, an unreadable
// one or a failed allocation therefore never points it at half-written text, and callers test
// get() for null before using the path.
WidePath::WidePath(const char* path) {
    if (path == nullptr) return;
    const CharCodeFormat format = GetCharCodeFormat();
    if (!ReadsWhole(path, format)) return;
    const size_t need = ConvertString(path, -1, format, nullptr, 0, CharFormatUtf16Le);
    if (need == 0) return;
    char16_t* target = local_;
    // The need is in bytes, hence the comparison with sizeof and not with a number of units. Short
    // paths stay in the object and cost no allocation.
    if (need > sizeof local_) {
        heap_ = static_cast<char16_t*>(AllocTagged(need, __FILE__, __LINE__));
        if (heap_ == nullptr) return;
        target = heap_;
    }
    if (ConvertString(path, -1, format, target, need, CharFormatUtf16Le) != 0) text_ = target;
}

WidePath::~WidePath() { FreeTagged(heap_); }

namespace {

// ---- the plain set ------------------------------------------------------------

// The plain set's open files and searches: their handles are the records'
// addresses, so a value none of its opens gave (a stale or forged one) is
// refused here instead of being read as a record. Never destroyed: files may
// be closed at any time.
class LiveHandles {
public:
    void Add(uintptr_t value) {
        std::lock_guard<std::mutex> hold(lock_);
        values_.insert(value);
    }
    // The lock covers the lookup alone and is released before the caller uses the record. Callers
    // must not close a handle on one thread while another still reads or seeks with it.
    bool Has(uintptr_t value) {
        std::lock_guard<std::mutex> hold(lock_);
        return values_.count(value) != 0;
    }
    // Looks up and removes in one step under the lock: when two threads close the same handle, one
    // gets true and frees the record, the other gets false and leaves it alone.
    bool Take(uintptr_t value) {
        std::lock_guard<std::mutex> hold(lock_);
        return values_.erase(value) != 0;
    }

private:
    std::mutex lock_;
    std::unordered_set<uintptr_t> values_;
};
LiveHandles& PlainStreams() {
    static LiveHandles* streams = new LiveHandles;
    return *streams;
}
// Kept apart from the streams so that a search handle given to ClosePlainFile, or a stream given
// to FindClosePlainFile, is refused instead of being cast to the wrong record type.
LiveHandles& PlainSearches() {
    static LiveHandles* searches = new LiveHandles;
    return *searches;
}

// Gives null for a handle that is not in the live set. Zero is refused too, since only addresses
// of allocated records are added.
WinFileRecord* AsRecord(StreamHandle stream) {
    return PlainStreams().Has(stream) ? reinterpret_cast<WinFileRecord*>(stream) : nullptr;
}

// Opens a file of the plain set and returns the address of its record as the handle, or 0 on
// failure. A path that ends in a separator names a folder and is refused. The record belongs to
// the handle until ClosePlainFile frees it.
StreamHandle OpenPlainFile(const char16_t* path, int useCacheFlag, int /*blockReadFlag*/, int useASyncReadFlag) {
    if (path == nullptr || EndsInSeparator(path)) return 0;
    auto* record = static_cast<WinFileRecord*>(AllocTaggedZeroed(sizeof(WinFileRecord), __FILE__, __LINE__));
    if (record == nullptr) return 0;
    // Set before the open, because the record is the only way this flag reaches
    // OpenWinFileForRead.
    record->asyncRead = useASyncReadFlag;
    if (OpenWinFileForRead(record, path, useCacheFlag) != 0) {
        FreeTagged(record);
        return 0;
    }
    // Registered only once the open has succeeded, so the failure path above can free the record
    // without any handle to it being known.
    PlainStreams().Add(reinterpret_cast<StreamHandle>(record));
    return reinterpret_cast<StreamHandle>(record);
}

// The handle leaves the live set before anything is released, so a second close returns -1 without
// touching freed memory. The record is freed even when CloseWinFile reports an error, and that
// error is passed on.
int ClosePlainFile(StreamHandle stream) {
    if (!PlainStreams().Take(stream)) return -1;
    auto* record = reinterpret_cast<WinFileRecord*>(stream);
    int result = CloseWinFile(record);
    FreeTagged(record);
    return result;
}

int64_t TellPlainFile(StreamHandle stream) {
    WinFileRecord* record = AsRecord(stream);
    return record != nullptr ? static_cast<int64_t>(record->position) : -1;
}

// base + offset; a sum past either end of the 64-bit range stands at that
// end (the seeks clamp it to the data anyway).
int64_t SeekSum(int64_t base, int64_t offset) { return HeldSum64(base, offset); }

// Origin 0 counts from the start, 1 from the current position and 2 from the end; others return -1
// and change nothing. The target is held between 0 and the file size: with size 100 and position
// 40, an offset of 90 from origin 1 gives 130 and lands on 100.
int SeekPlainFile(StreamHandle stream, int64_t offset, int origin) {
    WinFileRecord* record = AsRecord(stream);
    if (record == nullptr) return -1;
    int64_t size = static_cast<int64_t>(record->fileSize);
    int64_t target;
    switch (origin) {
        case 0: target = offset; break;
        case 1: target = SeekSum(static_cast<int64_t>(record->position), offset); break;
        case 2: target = SeekSum(size, offset); break;
        default: return -1;
    }
    if (target < 0) target = 0;
    if (target > size) target = size;
    int result = SeekWinFile(record, static_cast<uint64_t>(target));
    record->position = static_cast<uint64_t>(target);
    // Seeking to the very end does not count as reaching it: the end flag comes back only with the
    // next read that finds no whole element.
    record->endFlag = 0;
    return result;
}

// Reads whole elements only. With 10 bytes left, 5 elements of 4 bytes are reduced to 10 / 4 = 2,
// so 8 bytes are read and 2 is returned. The next such read finds 2 bytes, less than one element,
// sets the end flag and returns 0 with the position unchanged.
size_t ReadPlainFile(void* buffer, size_t elementSize, size_t count, StreamHandle stream) {
    WinFileRecord* record = AsRecord(stream);
    if (record == nullptr || elementSize == 0) return 0;
    if (record->position >= record->fileSize) {
        record->endFlag = 1;
        return 0;
    }
    uint64_t remaining = record->fileSize - record->position;
    // Compares by division, since elementSize * count could overflow for a huge count.
    if (count > remaining / elementSize) {
        count = static_cast<size_t>(remaining / elementSize);
        if (count == 0) {
            record->endFlag = 1;
            return 0;
        }
    }
    size_t bytes = ReadWinFile(buffer, elementSize, count, record);
    // Advances by the bytes really read. After a short read the position may stand inside an
    // element that the returned count leaves out.
    record->position += bytes;
    return bytes / elementSize;
}

// Returns -1 at the end and also for an unknown handle, else 0. A read that takes exactly the last
// byte leaves this at 0; the read after it turns it to -1.
int EofPlainFile(StreamHandle stream) {
    WinFileRecord* record = AsRecord(stream);
    return record == nullptr || record->endFlag ? -1 : 0;
}
int IdleCheckPlainFile(StreamHandle stream) {
    WinFileRecord* record = AsRecord(stream);
    return record != nullptr ? IsWinFileIdle(record) : -1;
}
// A live handle of this set gives 0, because the plain set opens no archive members; an unknown
// handle gives -1.
int IsArchivedPlainFile(StreamHandle stream) { return AsRecord(stream) != nullptr ? 0 : -1; }
int SetPlainCurrentDirectory(const char16_t* path) {
    SetWinCurrentDirectory(path);
    return 0;
}
// Passes a practically unlimited size, so the caller's buffer must be large enough for the current
// folder and its terminator. The bounded form below takes the real size.
int GetPlainCurrentDirectory(char16_t* buffer) {
    GetWinCurrentDirectory(buffer, 0x7FFFFFFF);
    return 0;
}
int GetPlainCurrentDirectoryBounded(char16_t* buffer, size_t bufferBytes) {
    GetWinCurrentDirectory(buffer, bufferBytes);
    return 0;
}

// Starts a search and fills the first match. Failure is -1 here, not 0 as with the opens. A
// successful search owns its record until FindClosePlainFile, even after the last match was handed
// out.
SearchHandle FindFirstPlainFile(const char16_t* pattern, FileSearchRecord* out) {
    if (pattern == nullptr || EndsInSeparator(pattern)) return -1;
    auto* search = static_cast<WinFileSearch*>(AllocTaggedZeroed(sizeof(WinFileSearch), __FILE__, __LINE__));
    if (search == nullptr) return -1;
    if (FindFirstWinFile(search, pattern, out) != 0) {
        FreeTagged(search);
        return -1;
    }
    PlainSearches().Add(reinterpret_cast<uintptr_t>(search));
    return reinterpret_cast<SearchHandle>(search);
}

int FindNextPlainFile(SearchHandle search, FileSearchRecord* out) {
    if (!PlainSearches().Has(static_cast<uintptr_t>(search))) return -1;
    return FindNextWinFile(reinterpret_cast<WinFileSearch*>(search), out);
}

// Removes the handle first, then ends the search and frees its record, so closing twice returns -1
// and releases nothing a second time.
int FindClosePlainFile(SearchHandle search) {
    if (!PlainSearches().Take(static_cast<uintptr_t>(search))) return -1;
    auto* record = reinterpret_cast<WinFileSearch*>(search);
    CloseWinFileSearch(record);
    FreeTagged(record);
    return 0;
}

// Filled by position: the entries must stand in the order in which FileAccessRoutines declares its
// members.
const FileAccessRoutines PlainSet = {
    OpenPlainFile,       ClosePlainFile,     TellPlainFile,           SeekPlainFile,
    ReadPlainFile,       EofPlainFile,       IdleCheckPlainFile,      IsArchivedPlainFile,
    SetPlainCurrentDirectory, GetPlainCurrentDirectory, GetPlainCurrentDirectoryBounded,
    FindFirstPlainFile,  FindNextPlainFile,  FindClosePlainFile,
};

// The default set for an archive-use setting: the archive-aware set while
// archives are in use, else the plain set.
const FileAccessRoutines& DefaultSet(int archiveUseOff) {
    return archiveUseOff ? PlainSet : *GetArchiveFileAccessRoutines();
}

// Before anything is installed the archive-aware set serves.
FileAccessRoutines Installed = DefaultSet(0);

// ---- the narrow wrappers --------------------------------------------------------

FileAccessRoutinesChar CharRoutines;

}  // namespace

// The CharRoutine functions stand in the wide table while a program's narrow table is in use. They
// turn paths into the char format, call CharRoutines and turn results back. A path that does not
// fit fails here, so the program's routine never gets a cut name.
StreamHandle CharRoutineOpen(const char16_t* path, int useCacheFlag, int blockReadFlag, int useASyncReadFlag) {
    char text[CHAR_PATH_BYTES];
    if (!WideToChar(path, text, sizeof text)) return 0;
    return CharRoutines.Open(text, useCacheFlag, blockReadFlag, useASyncReadFlag);
}
// Stream values belong to the program's table and are handed on unchecked, in this wrapper and the
// ones below.
int CharRoutineClose(StreamHandle stream) { return CharRoutines.Close(stream); }
int64_t CharRoutineTell(StreamHandle stream) { return CharRoutines.Tell(stream); }
int CharRoutineSeek(StreamHandle stream, int64_t offset, int origin) { return CharRoutines.Seek(stream, offset, origin); }
size_t CharRoutineRead(void* buffer, size_t elementSize, size_t count, StreamHandle stream) {
    return CharRoutines.Read(buffer, elementSize, count, stream);
}
int CharRoutineEof(StreamHandle stream) { return CharRoutines.Eof(stream); }
int CharRoutineIdleCheck(StreamHandle stream) { return CharRoutines.IdleCheck(stream); }
int CharRoutineSetCurrentDirectory(const char16_t* path) {
    char text[CHAR_PATH_BYTES];
    if (!WideToChar(path, text, sizeof text)) return -1;
    return CharRoutines.SetCurrentDirectory(text);
}
int CharRoutineGetCurrentDirectory(char16_t* buffer) {
    // Zeroed so that a routine which writes nothing yields an empty text. The unbounded routine is
    // not told the size, so its text must stay within these 4096 bytes, terminator included.
    char text[4096] = {};
    int result = CharRoutines.GetCurrentDirectory(text);
    ConvertString(text, -1, GetCharCodeFormat(), buffer, 0x7FFFFFFF, CharFormatUtf16Le);
    return result;
}
int CharRoutineGetCurrentDirectoryBounded(char16_t* buffer, size_t bufferBytes) {
    char text[4096] = {};
    // A program's table may leave the bounded form out, as a wide table may:
    // its unbounded form serves then.
    int result = CharRoutines.GetCurrentDirectoryBounded != nullptr
                     ? CharRoutines.GetCurrentDirectoryBounded(text, sizeof text)
                     : CharRoutines.GetCurrentDirectory(text);
    // bufferBytes limits the UTF-16 text given to the caller, whereas the program's routine was
    // bounded by the size of the narrow buffer. The returned value is the program's own.
    ConvertString(text, -1, GetCharCodeFormat(), buffer, bufferBytes, CharFormatUtf16Le);
    return result;
}
SearchHandle CharRoutineFindFirst(const char16_t* pattern, FileSearchRecord* out) {
    char text[CHAR_PATH_BYTES];
    if (!WideToChar(pattern, text, sizeof text)) return -1;
    FileSearchRecordChar record;
    SearchHandle search = CharRoutines.FindFirst(text, out != nullptr ? &record : nullptr);
    // The local record is filled only when a search began, so it is converted only then. A null
    // out is passed on as null, for callers that just want to know whether something matches.
    if (search != -1 && out != nullptr) ConvertSearchRecordToWide(&record, out);
    return search;
}
int CharRoutineFindNext(SearchHandle search, FileSearchRecord* out) {
    FileSearchRecordChar record;
    int result = CharRoutines.FindNext(search, out != nullptr ? &record : nullptr);
    // Here 0 means that another match was found, unlike the -1 test of the first search; any other
    // result leaves out as it was.
    if (result == 0 && out != nullptr) ConvertSearchRecordToWide(&record, out);
    return result;
}
int CharRoutineFindClose(SearchHandle search) { return CharRoutines.FindClose(search); }

// Converts the name within the size of the target's array and copies the remaining fields
// unchanged. The result is 0 in all cases.
int ConvertSearchRecordToWide(const FileSearchRecordChar* source, FileSearchRecord* destination) {
    ConvertString(source->Name, -1, GetCharCodeFormat(), destination->Name, sizeof destination->Name,
                  CharFormatUtf16Le);
    destination->DirFlag = source->DirFlag;
    destination->Size = source->Size;
    destination->CreationTime = source->CreationTime;
    destination->LastWriteTime = source->LastWriteTime;
    return 0;
}

int ConvertSearchRecordToChar(const FileSearchRecord* source, FileSearchRecordChar* destination) {
    ConvertString(source->Name, -1, CharFormatUtf16Le, destination->Name, sizeof destination->Name,
                  GetCharCodeFormat());
    destination->DirFlag = source->DirFlag;
    destination->Size = source->Size;
    destination->CreationTime = source->CreationTime;
    destination->LastWriteTime = source->LastWriteTime;
    return 0;
}

// ---- routine tables ---------------------------------------------------------------

int InstallStreamFunctions(const FileAccessRoutines* routines) {
    // The table is copied, so the caller's structure may go away, and later changes to it have no
    // effect. Null puts back the default set for the current archive-use setting.
    Installed = routines != nullptr ? *routines : DefaultSet(FileArchiveSettings.ArchiveUseOff);
    return 0;
}

int InstallStreamFunctionsChar(const FileAccessRoutinesChar* routines) {
    if (routines == nullptr) return InstallStreamFunctions(nullptr);
    // Filled before the wrappers are installed, because they call through CharRoutines from the
    // moment they are in the table.
    CharRoutines = *routines;
    // IsArchived has no narrow wrapper and is carried over from the table installed so far. The
    // other entries are given by position and must follow the member order of FileAccessRoutines.
    FileAccessRoutines wrappers = {
        CharRoutineOpen,  CharRoutineClose, CharRoutineTell,      CharRoutineSeek,
        CharRoutineRead,  CharRoutineEof,   CharRoutineIdleCheck, Installed.IsArchived,
        CharRoutineSetCurrentDirectory,     CharRoutineGetCurrentDirectory,
        CharRoutineGetCurrentDirectoryBounded,
        CharRoutineFindFirst, CharRoutineFindNext, CharRoutineFindClose,
    };
    Installed = wrappers;
    return 0;
}

// Compares the routines themselves instead of keeping a flag, so a program that installs the
// default set explicitly counts as using the default. IdleCheck and IsArchived take no part in the
// comparison.
int IsDefaultStreamTable() {
    const FileAccessRoutines& d = DefaultSet(FileArchiveSettings.ArchiveUseOff);
    const FileAccessRoutines& i = Installed;
    return i.Open == d.Open && i.Close == d.Close && i.Tell == d.Tell && i.Seek == d.Seek && i.Read == d.Read &&
                   i.Eof == d.Eof && i.SetCurrentDirectory == d.SetCurrentDirectory &&
                   i.GetCurrentDirectory == d.GetCurrentDirectory &&
                   i.GetCurrentDirectoryBounded == d.GetCurrentDirectoryBounded && i.FindFirst == d.FindFirst &&
                   i.FindNext == d.FindNext && i.FindClose == d.FindClose
               ? 1
               : 0;
}

// Points at the live table, not at a copy: its contents change with the next install.
const FileAccessRoutines* GetFileAccessRoutines() { return &Installed; }
const FileAccessRoutines* GetPlainFileAccessRoutines() { return &PlainSet; }

StreamHandle OpenStreamFile(const char16_t* path, int useCacheFlag, int blockReadFlag, int useASyncReadFlag) {
    return Installed.Open(path, useCacheFlag, blockReadFlag, useASyncReadFlag);
}
int CloseStreamFile(StreamHandle stream) { return Installed.Close(stream); }
int64_t TellStreamFile(StreamHandle stream) { return Installed.Tell(stream); }
int SeekStreamFile(StreamHandle stream, int64_t offset, int origin) { return Installed.Seek(stream, offset, origin); }
size_t ReadStreamFile(void* buffer, size_t elementSize, size_t count, StreamHandle stream) {
    return Installed.Read(buffer, elementSize, count, stream);
}
int EofStreamFile(StreamHandle stream) { return Installed.Eof(stream); }
int IdleCheckStreamFile(StreamHandle stream) { return Installed.IdleCheck(stream); }
int IsArchivedFileViaRoutines(StreamHandle stream) { return Installed.IsArchived(stream); }
int SetCurrentDirectoryViaRoutines(const char16_t* path) { return Installed.SetCurrentDirectory(path); }
int GetCurrentDirectoryViaRoutines(char16_t* buffer, size_t bufferBytes) {
    // A table without the bounded form gets its unbounded one called. bufferBytes then has no
    // effect, and the buffer must hold whatever that routine writes.
    if (Installed.GetCurrentDirectoryBounded != nullptr) return Installed.GetCurrentDirectoryBounded(buffer, bufferBytes);
    return Installed.GetCurrentDirectory(buffer);
}
SearchHandle FindFirstViaRoutines(const char16_t* pattern, FileSearchRecord* out) {
    return Installed.FindFirst(pattern, out);
}
int FindNextViaRoutines(SearchHandle search, FileSearchRecord* out) { return Installed.FindNext(search, out); }
int FindCloseViaRoutines(SearchHandle search) { return Installed.FindClose(search); }

// ---- stream routines ------------------------------------------------------------------

namespace {

// The entries forward to Installed when they are called, so a file handle that copied this set
// still follows a later exchange of the table.
const StreamRoutines FileStreamSet = {
    TellStreamFile, SeekStreamFile, ReadStreamFile, EofStreamFile, IdleCheckStreamFile, CloseStreamFile,
};

// No live set backs memory streams: the value must come from CreateMemoryStream and must not have
// been closed yet.
MemoryStreamRecord* AsMemory(StreamHandle stream) { return reinterpret_cast<MemoryStreamRecord*>(stream); }

int64_t MemoryStreamTell(StreamHandle stream) { return AsMemory(stream)->Position; }

int MemoryStreamSeek(StreamHandle stream, int64_t offset, int origin) {
    MemoryStreamRecord* m = AsMemory(stream);
    int64_t target;
    switch (origin) {
        case 0: target = offset; break;
        case 1: target = SeekSum(m->Position, offset); break;
        case 2: target = SeekSum(m->Size, offset); break;
        // An unknown origin goes to the start and still succeeds, whereas SeekPlainFile refuses it
        // with -1.
        default: target = 0; break;
    }
    if (target < 0) target = 0;
    if (target > m->Size) target = m->Size;
    // The narrowing loses nothing, because the target was just held between 0 and Size, itself a
    // 32-bit value.
    m->Position = static_cast<int32_t>(target);
    m->EndFlag = 0;
    return 0;
}

// A last partial element is handed out and counted as one. Elements of no
// size always fit: the count comes back with nothing copied.
size_t MemoryStreamRead(void* buffer, size_t elementSize, size_t count, StreamHandle stream) {
    MemoryStreamRecord* m = AsMemory(stream);
    // Tested before the element size, so at the end of the data even elements of no size give 0
    // and set the end flag.
    if (m->Position >= m->Size) {
        m->EndFlag = 1;
        return 0;
    }
    if (elementSize == 0) {
        m->EndFlag = 0;
        return count;
    }
    size_t remaining = static_cast<size_t>(m->Size - m->Position);
    size_t bytes;
    size_t result;
    // With 10 bytes left, 5 elements of 4 bytes become 2 elements and 8 bytes. The next such read
    // has 2 bytes left and 2 / 4 = 0, so it copies those 2 bytes and returns 1. The read after
    // that finds the position at Size and returns 0. Dividing also keeps elementSize * count from
    // overflowing.
    if (count > remaining / elementSize) {
        count = remaining / elementSize;
        if (count == 0) {
            bytes = remaining;
            result = 1;
        } else {
            bytes = elementSize * count;
            result = count;
        }
    } else {
        bytes = elementSize * count;
        result = count;
    }
    std::memcpy(buffer, m->Image + m->Position, bytes);
    m->Position += static_cast<int32_t>(bytes);
    m->EndFlag = 0;
    return result;
}

// Gives 1 at the end, where the plain set gives -1, so callers that serve both kinds should test
// for nonzero.
int MemoryStreamEof(StreamHandle stream) { return AsMemory(stream)->EndFlag; }
// Reads are finished copies when they return, so a memory stream is idle at any time.
int MemoryStreamIdleCheck(StreamHandle) { return 1; }
// Frees just the record. The image was never copied and stays with whoever created the stream.
int MemoryStreamClose(StreamHandle stream) {
    FreeTagged(AsMemory(stream));
    return 0;
}

const StreamRoutines MemoryStreamSet = {
    MemoryStreamTell, MemoryStreamSeek, MemoryStreamRead, MemoryStreamEof, MemoryStreamIdleCheck, MemoryStreamClose,
};

int FileSystemStarted = 0;

// Does nothing as the handle type's set-up routine; CreateFileHandle sets StreamKind itself once
// it has the handle.
void NoEntryInit(HandleRecordHeader*) {}

FileHandleData* FileEntry(int handle) {
    // Checks the kind bits before the lookup, so that a handle of another kind is not read as
    // FileHandleData. Negative values, such as the -1 of a failed CreateHandle, are refused as
    // well.
    if (handle < 0 || ((handle >> HANDLE_KIND_SHIFT) & HANDLE_KIND_MASK) != HANDLEKIND_FILE) return nullptr;
    return reinterpret_cast<FileHandleData*>(LookupHandle(handle));
}

}  // namespace

const StreamRoutines* GetFileStreamFunctions() { return &FileStreamSet; }
const StreamRoutines* GetMemoryStreamFunctions() { return &MemoryStreamSet; }

// The stream reads straight from the image, which must therefore outlive it unchanged. A null
// image is accepted only with size 0, and its first read reports the end. Every field is set by
// hand because this allocation is not the zeroed kind.
MemoryStreamRecord* CreateMemoryStream(const void* image, int32_t size) {
    if (size < 0 || (image == nullptr && size != 0)) return nullptr;
    auto* m = static_cast<MemoryStreamRecord*>(AllocTagged(sizeof(MemoryStreamRecord), __FILE__, __LINE__));
    if (m == nullptr) return nullptr;
    m->Image = static_cast<const uint8_t*>(image);
    m->Size = size;
    m->Position = 0;
    m->EndFlag = 0;
    return m;
}

// Returns -1 when already started. The flag is set only after the registration succeeded, so a
// failed start can be tried again.
int StartFileSystem() {
    if (FileSystemStarted) return -1;
    LogWideText(u"ファイルアクセス処理の初期化...");
    if (RegisterHandleType(HANDLEKIND_FILE, sizeof(FileHandleData), FILE_HANDLE_MAX, NoEntryInit,
                           DeleteFileHandleData, u"File") != 0) {
        LogWideText(u"失敗\n");
        return -1;
    }
    FileSystemStarted = 1;
    LogWideText(u"成功\n");
    return 0;
}

int StopFileSystem() {
    if (!FileSystemStarted) return -1;
    UnregisterHandleType(HANDLEKIND_FILE);
    FileSystemStarted = 0;
    return 0;
}

// ---- "File" handles ---------------------------------------------------------------------

int OpenFileForRead(const char* path, int asyncRead) {
    if (path == nullptr) return 0;
    // When the char format is the wide format, the text behind path already is UTF-16 and is only
    // cast. Reading it byte by byte would stop at the first zero byte.
    if (GetCharCodeFormat() == GetWideCharCodeFormat())
        return CreateFileHandle(reinterpret_cast<const char16_t*>(path), asyncRead, IsAsyncLoadEnabled());
    WidePath wide(path);
    if (wide.get() == nullptr) return 0;
    // The temporary path may die on return: the direct open is done with it by then, and the
    // asynchronous one has put the full path into the job's own parameters.
    return CreateFileHandle(wide.get(), asyncRead, IsAsyncLoadEnabled());
}

namespace {

// Queues a job for the loader pool and marks the handle as in asynchronous use
// with it. The kind lock is held across both steps: the job ends the use under
// that lock, so it cannot end a use that has not been counted yet.
int QueueFileJob(int fileHandle, ASyncLoadRecord* record) {
    TracedCriticalSection* lock = &HandleKindTable[HANDLEKIND_FILE].lock;
    EnterLock(lock, __FILE__, __LINE__);
    int result = QueueASyncLoadJob(record);
    if (result == 0) BeginHandleASyncUse(fileHandle, record->Index);
    LeaveLock(lock);
    // A refused job will not run, so nobody else would free its record. Callers must therefore
    // drop only the handle on failure, not the record.
    if (result != 0) FreeASyncLoadData(record);
    return result;
}

// Stores a job's result in the handle and ends the job's use of it, under the
// kind lock: whoever waits for the use to end then sees the result, and a
// handle whose open failed is already gone (deleted as its use ends).
void FinishFileJob(int handle, int result, bool deleteHandle) {
    TracedCriticalSection* lock = &HandleKindTable[HANDLEKIND_FILE].lock;
    EnterLock(lock, __FILE__, __LINE__);
    if (FileHandleData* entry = FileEntry(handle)) {
        // Each finished job overwrites this result: an open leaves 0 or -1, a read leaves its byte
        // count or -1.
        entry->Head.reserved = result;
        // Has to precede the end of the use, since the deletion takes place as the use ends.
        if (deleteHandle) entry->Head.deleteRequested = 1;
    }
    EndHandleASyncUse(handle);
    LeaveLock(lock);
}

// Takes handle, path and asyncRead in exactly the order in which CreateFileHandle put them, as
// offset just moves along the block. A failed open deletes the handle, so the caller finds out
// because the handle it already holds stops being valid.
void RunFileOpenJob(ASyncLoadRecord* record) {
    size_t offset = 0;
    int handle = TakeLoaderParamInt(record->Param, &offset);
    const char16_t* path = TakeLoaderParamText(record->Param, &offset);
    int asyncRead = TakeLoaderParamInt(record->Param, &offset);
    // The final 1 says that the call comes from the job. Without it the open would wait for the
    // very job it is running in.
    int result = OpenFileHandleStream(handle, path, asyncRead, 1);
    FinishFileJob(handle, result, result != 0);
}

void RunFileReadJob(ASyncLoadRecord* record) {
    size_t offset = 0;
    int handle = TakeLoaderParamInt(record->Param, &offset);
    // The buffer address travels as a 64-bit integer and is turned back here. The caller's buffer
    // must stay valid until the job has ended.
    auto* buffer = reinterpret_cast<void*>(static_cast<uintptr_t>(TakeLoaderParamInt64(record->Param, &offset)));
    int64_t count = TakeLoaderParamInt64(record->Param, &offset);
    int64_t read = ReadFileHandleStream(handle, buffer, count, 1);
    // A failed read keeps the handle, unlike a failed open: the stream is still open and can be
    // read again.
    FinishFileJob(handle, static_cast<int>(read), false);
}

// Before the caller touches a handle whose load is still queued, that load
// runs (on the main thread's behalf); the handle may be gone afterwards.
FileHandleData* WaitPendingLoad(int fileHandle, int calledFromJob) {
    FileHandleData* entry = FileEntry(fileHandle);
    // Returns at once for a job's own calls and for handles with nothing pending.
    if (entry == nullptr || calledFromJob || entry->Head.asyncUseCount == 0 || entry->Head.asyncRecordIndex < 0)
        return entry;
    WaitASyncLoadOnMainThread(entry->Head.asyncRecordIndex);
    // Looked up again because a failed open deletes the handle while it is waited for; the earlier
    // pointer could then lead to a released entry.
    return FileEntry(fileHandle);
}

}  // namespace

// Returns a handle, or 0 on failure. With asyncLoad the handle comes back before the file has been
// opened, so a missing file shows only later, when the job removes the handle. Starts the file
// system by itself if that has not been done.
int CreateFileHandle(const char16_t* path, int asyncRead, int asyncLoad) {
    // Refused here too: the asynchronous open gets the full path.
    if (path == nullptr || EndsInSeparator(path)) return 0;
    if (!FileSystemStarted && StartFileSystem() != 0) return 0;
    int handle = CreateHandle(HANDLEKIND_FILE, 0, -1);
    if (handle == -1) return 0;
    // OpenFileHandleStream refuses any other kind, so this must be set before either way of
    // opening.
    FileEntry(handle)->StreamKind = 0;

    if (!asyncLoad) {
        if (OpenFileHandleStream(handle, path, asyncRead, 0) != 0) {
            DestroyHandle(handle);
            return 0;
        }
        return handle;
    }

    // The open runs on a loader thread, on the full path: the current folder
    // may change before it runs.
    char16_t full[1024];
    // The size is in bytes: 1024 units hold a full path of up to 1023 units. A longer one drops
    // the handle and fails.
    if (BuildFullPath(path, full, sizeof full, nullptr) != 0) {
        DestroyHandle(handle);
        return 0;
    }
    // With a null block the Put calls only add up the size. The second round below must repeat the
    // same calls in the same order, or the parameters would not fit the block allocated from this
    // sum.
    size_t size = 0;
    PutLoaderParamInt(nullptr, &size, handle);
    PutLoaderParamText(nullptr, &size, full);
    PutLoaderParamInt(nullptr, &size, asyncRead);
    ASyncLoadRecord* record = AllocASyncLoadData(size);
    if (record == nullptr) {
        DestroyHandle(handle);
        return 0;
    }
    size_t offset = 0;
    PutLoaderParamInt(record->Param, &offset, handle);
    PutLoaderParamText(record->Param, &offset, full);
    PutLoaderParamInt(record->Param, &offset, asyncRead);
    record->Routine = RunFileOpenJob;
    if (QueueFileJob(handle, record) != 0) {
        DestroyHandle(handle);
        return 0;
    }
    return handle;
}

int OpenFileHandleStream(int fileHandle, const char16_t* path, int asyncRead, int calledFromJob) {
    FileHandleData* entry = WaitPendingLoad(fileHandle, calledFromJob);
    if (entry == nullptr || entry->StreamKind != 0 || path == nullptr) return -1;
    // The new stream is opened before the old one is closed, so a failed open leaves the handle
    // reading its former file.
    StreamHandle stream = OpenStreamFile(path, 0, 1, asyncRead != 0 ? 1 : 0);
    if (stream == 0) return -1;
    // A handle opened again reads the new file: the stream it held goes, or
    // nothing would ever close it.
    if (entry->OpenStream != 0) CloseStreamFile(entry->OpenStream);
    entry->Routines = FileStreamSet;
    entry->Stream = stream;
    // Stream is what the read routines receive; OpenStream records that there is something to
    // close, with 0 for nothing.
    entry->OpenStream = stream;
    return 0;
}

int64_t ReadFileData(void* buffer, int64_t byteCount, int fileHandle) {
    return ReadFileHandle(fileHandle, buffer, byteCount, IsAsyncLoadEnabled());
}

int64_t ReadFileHandle(int fileHandle, void* buffer, int64_t byteCount, int asyncLoad) {
    if (!asyncLoad) return ReadFileHandleStream(fileHandle, buffer, byteCount, 0);
    // Records queued in one millisecond start newest first: a read queued
    // behind its handle's pending open would run before the open. The open
    // is finished first.
    if (WaitPendingLoad(fileHandle, 0) == nullptr || byteCount < 0) return -1;
    size_t size = 0;
    PutLoaderParamInt(nullptr, &size, fileHandle);
    // Only the size counts in this round, so 0 stands in for the buffer address.
    PutLoaderParamInt64(nullptr, &size, 0);
    PutLoaderParamInt64(nullptr, &size, byteCount);
    ASyncLoadRecord* record = AllocASyncLoadData(size);
    if (record == nullptr) return -1;
    size_t offset = 0;
    PutLoaderParamInt(record->Param, &offset, fileHandle);
    PutLoaderParamInt64(record->Param, &offset, static_cast<int64_t>(reinterpret_cast<uintptr_t>(buffer)));
    PutLoaderParamInt64(record->Param, &offset, byteCount);
    record->Routine = RunFileReadJob;
    // In the asynchronous case 0 means only that the read is queued, not that nothing was read.
    // The count is stored in the handle when the job ends, and the buffer must not be freed or
    // used before that.
    return QueueFileJob(fileHandle, record) == 0 ? 0 : -1;
}

// Returns the bytes read, 0 at the end of the file, or -1 for a handle without an open stream or a
// negative count.
int64_t ReadFileHandleStream(int fileHandle, void* buffer, int64_t byteCount, int calledFromJob) {
    FileHandleData* entry = WaitPendingLoad(fileHandle, calledFromJob);
    if (entry == nullptr || entry->OpenStream == 0 || byteCount < 0) return -1;
    if (byteCount == 0) return 0;
    // Reads elements of one byte, so a short read at the end of the file returns its exact number
    // of bytes instead of being rounded to whole elements.
    return static_cast<int64_t>(entry->Routines.Read(buffer, 1, static_cast<size_t>(byteCount), entry->Stream));
}

// Finds the size by opening the file through the installed table, seeking to its end and asking
// for the position. The file is opened and closed on the calling thread, even while asynchronous
// loading is on.
int64_t GetFileSizeByName(const char* path) {
    if (path == nullptr) return -1;
    WidePath wide(path);
    if (wide.get() == nullptr) return -1;
    StreamHandle stream = OpenStreamFile(wide.get(), 0, 1, 0);
    if (stream == 0) return -1;
    SeekStreamFile(stream, 0, 2);
    int64_t size = TellStreamFile(stream);
    CloseStreamFile(stream);
    return size;
}

// Given to RegisterHandleType as the routine that releases an entry's data. Zeroing both fields
// keeps a second call from closing the same stream again.
int DeleteFileHandleData(HandleRecordHeader* entry) {
    auto* file = reinterpret_cast<FileHandleData*>(entry);
    if (file->OpenStream != 0) {
        CloseStreamFile(file->OpenStream);
        file->OpenStream = 0;
        file->Stream = 0;
    }
    return 0;
}

// ---- narrow search ------------------------------------------------------------------------

SearchHandle BeginFileSearch(const char* pattern, FileSearchRecordChar* out) {
    // Searches through the installed table and converts the match to the char format. Returns -1
    // when nothing is found or the pattern cannot be converted; any other value must go to
    // CloseFileSearch.
    if (pattern == nullptr) return -1;
    WidePath wide(pattern);
    if (wide.get() == nullptr) return -1;
    FileSearchRecord record;
    SearchHandle search = FindFirstViaRoutines(wide.get(), out != nullptr ? &record : nullptr);
    if (search != -1 && out != nullptr) ConvertSearchRecordToChar(&record, out);
    return search;
}

int CloseFileSearch(SearchHandle search) { return FindCloseViaRoutines(search); }

// ---- archive settings ------------------------------------------------------------------------

int SetArchiveExtension(const char* extension) {
    char16_t wide[1024];
    // A null, unreadable or overlong text becomes an empty one, which the wide form answers with
    // the default extension.
    if (extension == nullptr || !CharToWide(extension, wide, sizeof wide)) wide[0] = 0;
    return SetArchiveExtensionWide(wide);
}

int SetArchiveExtensionWide(const char16_t* extension) {
    char16_t* stored = FileArchiveSettings.Extension;
    size_t n = 0;
    while (extension != nullptr && extension[n] != 0 && n < 64) ++n;
    // The count stops at 64, so 1 to 63 units are stored as given. An empty text or one of 64
    // units and more selects "DXA" instead of being cut to a different extension.
    if (n == 0 || n >= 64) {
        stored[0] = u'D';
        stored[1] = u'X';
        stored[2] = u'A';
        stored[3] = 0;
        return 0;
    }
    for (size_t i = 0; i < n; ++i) stored[i] = extension[i];
    stored[n] = 0;
    return 0;
}

// Null switches the key string off. Any other text is copied, so the caller's buffer need not live
// on; bytes beyond the room, less one for the terminator, are dropped.
int SetArchiveKeyString(const char* keyString) {
    if (keyString == nullptr) {
        FileArchiveSettings.KeyStringSet = 0;
        return 0;
    }
    FileArchiveSettings.KeyStringSet = 1;
    size_t n = 0;
    while (keyString[n] != 0 && n < sizeof FileArchiveSettings.KeyString - 1) ++n;
    std::memcpy(FileArchiveSettings.KeyString, keyString, n);
    FileArchiveSettings.KeyString[n] = 0;
    return 0;
}

int SetArchivePriority(int plainFirst) {
    FileArchiveSettings.PlainFirst = plainFirst;
    return 0;
}

int SetArchiveUse(int useFlag) {
    int off = useFlag == 0 ? 1 : 0;
    if (off == FileArchiveSettings.ArchiveUseOff) return 0;
    // Asked before the setting changes, because the comparison is made with the default set of the
    // current setting. Asked afterwards, the old default would look like a program's own table and
    // stay installed.
    int wasDefault = IsDefaultStreamTable();
    FileArchiveSettings.ArchiveUseOff = off;
    // A table that the program installed itself stays in place; only the default follows the
    // setting.
    if (wasDefault) InstallStreamFunctions(nullptr);
    return 0;
}

// ---- write-only files -----------------------------------------------------------------------------

void* CreateOutputFile(const char16_t* path) { return OpenWinFileForWrite(path); }
// Output files are the pointers that CreateOutputFile returned, not stream handles. They belong to
// these functions alone, and exchanging the routine table does not affect them.
int WriteOutputFile(void* file, const void* data, size_t bytes, size_t* bytesWritten) {
    return WriteWinFile(file, data, bytes, bytesWritten);
}
int SeekOutputFile(void* file, int32_t offset, int ignored, int origin) {
    return SeekWinFileForWrite(file, offset, ignored, origin);
}
int CloseOutputFile(void* file) { return CloseWinFileForWrite(file); }
int DiscardOutputFile(void* file) { return DiscardWinFileForWrite(file); }
int DeleteFileByName(const char16_t* path) { return DeleteWinFile(path); }

// ---- paths ------------------------------------------------------------------------------------------

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Wider than its name: digits and surrogate halves (0xD800 to 0xDFFF) count too, so a prefix of
// several characters such as "disk1:" is taken as a drive.
bool IsDriveLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           (c >= 0xD800 && c < 0xE000);
}

// The output of a path build: fails once the capacity is exceeded.
struct PathWriter {
    char16_t* out;
    size_t capacity;  // units, terminator included
    size_t length = 0;
    bool overflow = false;
    void Put(char16_t c) {
        // Keeps one unit free for the terminator: a capacity of 4 takes three characters and the
        // fourth sets overflow. The flag stays set even if ".." shortens the text later, so the
        // longest intermediate form has to fit, not just the final one.
        if (length + 1 >= capacity) {
            overflow = true;
            return;
        }
        out[length++] = c;
    }
    char16_t Last() const { return length > 0 ? out[length - 1] : 0; }
};

// The rules of BuildFullPath; `alwaysSeparate` puts a separator before every
// segment (the char form). A base folder that starts with "/" is a POSIX
// folder: paths then join with "/" and never climb above the root.
int BuildFullPathCore(const char16_t* path, char16_t* out, size_t outBytes, const char16_t* baseFolder,
                      bool alwaysSeparate) {
    // Chooses a start from the path's first characters, then appends segment by segment. Base
    // "C:\game" with "..\data\a.txt" starts as "C:\game", drops to "C:" at "..", grows to
    // "C:\data" and ends as "C:\data\a.txt". Returns 0, or -1 when the output has no room for a
    // terminator, a segment is too long or the result does not fit.
    if (out == nullptr || outBytes < sizeof(char16_t)) return -1;
    PathWriter w{out, outBytes / sizeof(char16_t)};
    char16_t current[1536];
    if (baseFolder == nullptr) {
        // Emptied first in case the routine writes nothing, and closed at the last unit afterwards
        // in case it fills the buffer without a terminator.
        current[0] = 0;
        GetCurrentDirectoryViaRoutines(current, sizeof current);
        current[1535] = 0;
        baseFolder = current;
    }
    // Without a path the result is the base folder as it stands, with no "." or ".." worked out.
    if (path == nullptr) {
        for (size_t i = 0; baseFolder[i] != 0; ++i) w.Put(baseFolder[i]);
        out[w.overflow ? 0 : w.length] = 0;
        return w.overflow ? -1 : 0;
    }

    bool posix = baseFolder[0] == u'/';
    size_t root = 0;  // output units that ".." never removes
    size_t i = 0;
    size_t drive = 0;
    while (IsDriveLetter(path[drive])) ++drive;
    if (IsSeparator(path[0]) && IsSeparator(path[1])) {
        w.Put(posix ? u'/' : u'\\');
        root = posix ? 1 : 0;
        i = 2;
    } else if (drive > 0 && path[drive] == u':') {
        // A drive makes the path absolute: the base is ignored, even a POSIX one. "C:/a//b" first
        // copies "C:" and skips one separator; the loop then adds its own and drops the empty
        // segment, giving "C:\a\b".
        posix = false;
        for (; i <= drive; ++i) w.Put(path[i]);
        if (IsSeparator(path[i])) ++i;
    } else if (IsSeparator(path[0])) {
        if (posix) {
            w.Put(u'/');
            root = 1;
        } else {
            // A single leading separator means the root of the base's drive, so only the first two
            // units are taken: "C:" from "C:\game".
            for (size_t k = 0; k < 2 && baseFolder[k] != 0; ++k) w.Put(baseFolder[k]);
        }
        i = 1;
    } else {
        for (size_t k = 0; baseFolder[k] != 0; ++k) w.Put(baseFolder[k]);
        if (posix) {
            root = 1;
            // Drops a trailing separator, as the loop puts its own before the next segment. A base
            // of just "/" keeps it, since it is the root.
            if (w.length > 1 && IsSeparator(w.Last())) --w.length;
        } else if (w.length > 0 && IsSeparator(w.Last())) {
            --w.length;
        }
    }
    const char16_t separator = posix ? u'/' : u'\\';

    for (;;) {
        size_t start = i;
        while (path[i] != 0 && !IsSeparator(path[i])) ++i;
        size_t length = i - start;
        if (length > SEGMENT_UNIT_LIMIT) {
            out[0] = 0;
            return -1;
        }
        // The last segment is a name and is written as it stands, even "." or "..". After a
        // trailing separator it is empty, so "data\" gives a result without the separator at its
        // end.
        bool last = path[i] == 0;
        const char16_t* segment = path + start;
        if (last) {
            if (length > 0) {
                if (w.length > 0 && (alwaysSeparate || !posix || !IsSeparator(w.Last()))) w.Put(separator);
                for (size_t k = 0; k < length; ++k) w.Put(segment[k]);
            }
            break;
        }
        ++i;  // the separator
        // Empty segments from doubled separators and "." add nothing to the path.
        if (length == 0 || (length == 1 && segment[0] == u'.')) continue;
        // Removes the last segment, then its separator. A colon stops the removal, so further ".."
        // leave "C:" alone. For a POSIX base root is 1: "/home" with "../../x" drops to "/", stays
        // there at the second ".." and ends as "/x".
        if (length == 2 && segment[0] == u'.' && segment[1] == u'.') {
            while (w.length > root && !IsSeparator(w.Last()) && w.Last() != u':') --w.length;
            if (w.length > root && IsSeparator(w.Last())) --w.length;
            continue;
        }
        if (w.length > 0 && (alwaysSeparate || !IsSeparator(w.Last()))) w.Put(separator);
        for (size_t k = 0; k < length; ++k) w.Put(segment[k]);
    }
    // A result that does not fit is emptied, since a cut path could name another existing file.
    if (w.overflow) {
        out[0] = 0;
        return -1;
    }
    out[w.length] = 0;
    return 0;
}

// Copies at most the capacity (terminator included); a null target is skipped.
void CopyBounded(const char16_t* from, size_t units, char16_t* to, size_t toBytes) {
    if (to == nullptr || toBytes < sizeof(char16_t)) return;
    size_t n = units;
    // Longer text is cut without notice: 8 bytes of room take three units and the terminator.
    if (n > toBytes / sizeof(char16_t) - 1) n = toBytes / sizeof(char16_t) - 1;
    for (size_t k = 0; k < n; ++k) to[k] = from[k];
    to[n] = 0;
}

// Index of the name part: just after the last slash, colon or backslash.
size_t NameStart(const char16_t* path, size_t* lengthOut) {
    // For "C:\data\a.txt" the start is 8 and the length 13. Without any separator or colon the
    // start is 0 and the whole text is the name.
    size_t start = 0;
    size_t n = 0;
    for (; path[n] != 0; ++n)
        if (path[n] == u'/' || path[n] == u'\\' || path[n] == u':') start = n + 1;
    *lengthOut = n;
    return start;
}

}  // namespace

// A null or empty path gives false, so callers that must refuse null test for it themselves.
bool EndsInSeparator(const char16_t* path) {
    if (path == nullptr || path[0] == 0) return false;
    return IsSeparator(path[std::char_traits<char16_t>::length(path) - 1]);
}

int BuildFullPath(const char16_t* path, char16_t* out, size_t outBytes, const char16_t* baseFolder) {
    return BuildFullPathCore(path, out, outBytes, baseFolder, false);
}

int BuildFullPathChar(const char* path, char* out, size_t outBytes, const char* baseFolder) {
    if (out == nullptr || outBytes == 0) return -1;
    // Emptied before anything that can fail, so early failures leave no old text behind. For the
    // same reason out must not share memory with path or baseFolder, which are read afterwards.
    out[0] = 0;
    char16_t widePath[2048];
    char16_t wideBase[2048];
    char16_t result[4096];
    if (path != nullptr && !CharToWide(path, widePath, sizeof widePath)) return -1;
    if (baseFolder != nullptr && !CharToWide(baseFolder, wideBase, sizeof wideBase)) return -1;
    if (BuildFullPathCore(path != nullptr ? widePath : nullptr, result, sizeof result,
                          baseFolder != nullptr ? wideBase : nullptr, true) != 0)
        return -1;
    // A result that does not fit the narrow buffer fails as a whole and is not cut.
    return WideToChar(result, out, outBytes) ? 0 : -1;
}

// Splits at the last slash, backslash or colon and drops that character: "C:\data\a.txt" gives the
// name "a.txt" and the folder "C:\data". Without one the folder is empty. Either output may be
// null, and text too long for its buffer is cut.
int SplitFileNameAndDirectory(const char16_t* path, char16_t* name, size_t nameBytes, char16_t* folder,
                              size_t folderBytes) {
    if (path == nullptr) return -1;
    size_t length = 0;
    size_t start = NameStart(path, &length);
    CopyBounded(path + start, length - start, name, nameBytes);
    CopyBounded(path, start > 0 ? start - 1 : 0, folder, folderBytes);
    return 0;
}

// Takes the name part first, so a dot in a folder does not count, and base comes back without the
// folder. The last dot decides: "a.tar.gz" gives "a.tar" and "gz". Without a dot the extension is
// empty. Names are cut to 511 units beforehand.
int SplitFileNameExtension(const char16_t* path, char16_t* base, size_t baseBytes, char16_t* extension,
                           size_t extensionBytes) {
    if (path == nullptr) return -1;
    char16_t name[512];
    SplitFileNameAndDirectory(path, name, sizeof name, nullptr, 0);
    size_t dot = static_cast<size_t>(-1);
    size_t n = 0;
    for (; name[n] != 0; ++n)
        if (name[n] == u'.') dot = n;
    if (dot == static_cast<size_t>(-1)) {
        CopyBounded(name, n, base, baseBytes);
        CopyBounded(name, 0, extension, extensionBytes);
    } else {
        CopyBounded(name, dot, base, baseBytes);
        CopyBounded(name + dot + 1, n - dot - 1, extension, extensionBytes);
    }
    return 0;
}

}  // namespace VoDov
