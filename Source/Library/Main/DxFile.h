// File access of the library: the replaceable table of file-access routines
// through which every read goes, the stream routines handed to readers (files
// and memory images), "File" handles for the game's data files, the archive
// settings, write-only files and the path helpers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"

namespace VoDov {

inline constexpr size_t FILE_SEARCH_NAME_UNITS = 260;

// A search result; times are local.
struct FileSearchRecord {
    char16_t Name[FILE_SEARCH_NAME_UNITS];
    int DirFlag;
    uint64_t Size;
    DateRecord CreationTime;
    DateRecord LastWriteTime;
};

// The same with the name in the current char code format.
struct FileSearchRecordChar {
    char Name[FILE_SEARCH_NAME_UNITS];
    int DirFlag;
    uint64_t Size;
    DateRecord CreationTime;
    DateRecord LastWriteTime;
};

// An open stream of the installed routines; 0 = none.
using StreamHandle = uintptr_t;
// A search of the installed routines; -1 = none.
using SearchHandle = intptr_t;

// The 14 replaceable file-access routines. Paths are UTF-16.
struct FileAccessRoutines {
    StreamHandle (*Open)(const char16_t* path, int useCacheFlag, int blockReadFlag, int useASyncReadFlag);
    int (*Close)(StreamHandle stream);
    int64_t (*Tell)(StreamHandle stream);
    int (*Seek)(StreamHandle stream, int64_t offset, int origin);  // origin 0 start, 1 current, 2 end
    size_t (*Read)(void* buffer, size_t elementSize, size_t count, StreamHandle stream);
    int (*Eof)(StreamHandle stream);
    int (*IdleCheck)(StreamHandle stream);
    int (*IsArchived)(StreamHandle stream);
    int (*SetCurrentDirectory)(const char16_t* path);
    int (*GetCurrentDirectory)(char16_t* buffer);
    int (*GetCurrentDirectoryBounded)(char16_t* buffer, size_t bufferBytes);
    SearchHandle (*FindFirst)(const char16_t* pattern, FileSearchRecord* out);
    int (*FindNext)(SearchHandle search, FileSearchRecord* out);
    int (*FindClose)(SearchHandle search);
};

// A program's own routines in the char code format: the same without IsArchived.
struct FileAccessRoutinesChar {
    StreamHandle (*Open)(const char* path, int useCacheFlag, int blockReadFlag, int useASyncReadFlag);
    int (*Close)(StreamHandle stream);
    int64_t (*Tell)(StreamHandle stream);
    int (*Seek)(StreamHandle stream, int64_t offset, int origin);
    size_t (*Read)(void* buffer, size_t elementSize, size_t count, StreamHandle stream);
    int (*Eof)(StreamHandle stream);
    int (*IdleCheck)(StreamHandle stream);
    int (*SetCurrentDirectory)(const char* path);
    int (*GetCurrentDirectory)(char* buffer);
    int (*GetCurrentDirectoryBounded)(char* buffer, size_t bufferBytes);
    SearchHandle (*FindFirst)(const char* pattern, FileSearchRecordChar* out);
    int (*FindNext)(SearchHandle search, FileSearchRecordChar* out);
    int (*FindClose)(SearchHandle search);
};

// The six routines handed to image, sound and movie readers with a stream.
struct StreamRoutines {
    int64_t (*Tell)(StreamHandle stream);
    int (*Seek)(StreamHandle stream, int64_t offset, int origin);
    size_t (*Read)(void* buffer, size_t elementSize, size_t count, StreamHandle stream);
    int (*Eof)(StreamHandle stream);
    int (*IdleCheck)(StreamHandle stream);
    int (*Close)(StreamHandle stream);
};

// A stream over a file image in memory; the image stays the caller's.
struct MemoryStreamRecord {
    const uint8_t* Image;
    int32_t Size;
    int32_t Position;
    int32_t EndFlag;
};

// The data of a "File" handle.
struct FileHandleData {
    HandleRecordHeader Head;
    int StreamKind;  // 0: a file opened through the installed routines
    StreamRoutines Routines;
    StreamHandle Stream;
    StreamHandle OpenStream;  // closed when the handle is deleted
};

inline constexpr int FILE_HANDLE_MAX = 32768;

// Read by the archive reader.
struct ArchiveSettings {
    char16_t Extension[64];  // empty = "DXA"
    char KeyString[64];
    int KeyStringSet;
    int PlainFirst;      // 1: the plain file before the archive
    int ArchiveUseOff;   // 1: archives are not read
};
extern ArchiveSettings FileArchiveSettings;

// ---- routine tables ----
int InstallStreamFunctions(const FileAccessRoutines* routines);
int InstallStreamFunctionsChar(const FileAccessRoutinesChar* routines);
int IsDefaultStreamTable();
const FileAccessRoutines* GetFileAccessRoutines();
// The plain set: files on disk through the Windows file layer.
const FileAccessRoutines* GetPlainFileAccessRoutines();

// A stream or search handle that none of the routines' opens gave (or one
// already closed) is refused by both sets: -1, a read of 0.
StreamHandle OpenStreamFile(const char16_t* path, int useCacheFlag, int blockReadFlag, int useASyncReadFlag);
int CloseStreamFile(StreamHandle stream);
int64_t TellStreamFile(StreamHandle stream);
int SeekStreamFile(StreamHandle stream, int64_t offset, int origin);
size_t ReadStreamFile(void* buffer, size_t elementSize, size_t count, StreamHandle stream);
int EofStreamFile(StreamHandle stream);
int IdleCheckStreamFile(StreamHandle stream);
int IsArchivedFileViaRoutines(StreamHandle stream);
int SetCurrentDirectoryViaRoutines(const char16_t* path);
int GetCurrentDirectoryViaRoutines(char16_t* buffer, size_t bufferBytes);
SearchHandle FindFirstViaRoutines(const char16_t* pattern, FileSearchRecord* out);
int FindNextViaRoutines(SearchHandle search, FileSearchRecord* out);
int FindCloseViaRoutines(SearchHandle search);

const StreamRoutines* GetFileStreamFunctions();
const StreamRoutines* GetMemoryStreamFunctions();
MemoryStreamRecord* CreateMemoryStream(const void* image, int32_t size);

int StartFileSystem();
int StopFileSystem();

int ConvertSearchRecordToWide(const FileSearchRecordChar* source, FileSearchRecord* destination);
int ConvertSearchRecordToChar(const FileSearchRecord* source, FileSearchRecordChar* destination);

// ---- "File" handles ----
int OpenFileForRead(const char* path, int asyncRead = 0);
int CreateFileHandle(const char16_t* path, int asyncRead, int asyncLoad);
int OpenFileHandleStream(int fileHandle, const char16_t* path, int asyncRead, int calledFromJob);
// Bytes read; -1 for a handle that is not a live File handle.
int64_t ReadFileData(void* buffer, int64_t byteCount, int fileHandle);
int64_t ReadFileHandle(int fileHandle, void* buffer, int64_t byteCount, int asyncLoad);
int64_t ReadFileHandleStream(int fileHandle, void* buffer, int64_t byteCount, int calledFromJob);
// -1 when the file cannot be opened.
int64_t GetFileSizeByName(const char* path);
int DeleteFileHandleData(HandleRecordHeader* entry);

// ---- narrow search ----
SearchHandle BeginFileSearch(const char* pattern, FileSearchRecordChar* out);
int CloseFileSearch(SearchHandle search);

// ---- archive settings ----
int SetArchiveExtension(const char* extension);
int SetArchiveExtensionWide(const char16_t* extension);
int SetArchiveKeyString(const char* keyString);
int SetArchivePriority(int plainFirst);
int SetArchiveUse(int useFlag);

// ---- write-only files ----
// The target is replaced only when the file is closed after every write
// went through (CloseOutputFile gives 1, else 0 and the target stays as it
// was); DiscardOutputFile drops what was written. A failed write never
// costs the old file.
void* CreateOutputFile(const char16_t* path);
int WriteOutputFile(void* file, const void* data, size_t bytes, size_t* bytesWritten);
int SeekOutputFile(void* file, int32_t offset, int ignored, int origin);
int CloseOutputFile(void* file);
int DiscardOutputFile(void* file);
int DeleteFileByName(const char16_t* path);

// ---- paths ----
// A path in the current char code format as the UTF-16 path every file
// operation below it takes: the one conversion of the library's narrow
// paths, so that a name a narrow save writes is the name a narrow load
// finds. The text lives in a local buffer, or in a tagged block when it is
// longer; get() is null for a null path, for one with a character that
// does not read in the format or has no UTF-16 counterpart (what stands
// before it names another file), or when no block can be had.
class WidePath {
public:
    explicit WidePath(const char* path);
    ~WidePath();
    WidePath(const WidePath&) = delete;
    WidePath& operator=(const WidePath&) = delete;
    const char16_t* get() const { return text_; }

private:
    char16_t local_[512];
    char16_t* heap_ = nullptr;
    const char16_t* text_ = nullptr;
};

// Whether a path ends in a slash or a backslash. Such a path names a folder:
// the file routines (the plain and the archive-aware open and search, File
// handles, archive preloads) refuse it before they build the full path,
// which drops the empty last level and would reach the file before it, in an
// archive as on disk. Folder operations keep the folder's meaning.
bool EndsInSeparator(const char16_t* path);
// The full path of a relative or absolute path against the base folder (null:
// the current folder). 0, or -1 when the result does not fit.
int BuildFullPath(const char16_t* path, char16_t* out, size_t outBytes, const char16_t* baseFolder);
int BuildFullPathChar(const char* path, char* out, size_t outBytes, const char* baseFolder);
int SplitFileNameAndDirectory(const char16_t* path, char16_t* name, size_t nameBytes, char16_t* folder,
                              size_t folderBytes);
int SplitFileNameExtension(const char16_t* path, char16_t* base, size_t baseBytes, char16_t* extension,
                           size_t extensionBytes);

}  // namespace VoDov
