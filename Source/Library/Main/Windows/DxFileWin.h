// The bottom of the file layer: files read directly on the calling thread or
// through an access thread per file (with an optional 128 KiB read-ahead
// cache), write-only files, deletion, temporary files, searches and the
// current folder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform {
struct WIN32_FIND_DATAW;
}

namespace VoDov {

struct FileSearchRecord;

inline constexpr size_t WIN_FILE_CACHE_SIZE = 0x20000;
inline constexpr size_t WIN_FILE_PATH_UNITS = 1536;

enum WinFileRequest : int {
    WINFILE_REQUEST_OPEN = 0,
    WINFILE_REQUEST_READ = 2,
    WINFILE_REQUEST_SEEK = 3,
    WINFILE_REQUEST_END = 4,
};

// What the caller and its access thread share.
struct WinFileThreadBlock {
    uint32_t threadId;
    void* thread;
    void* threadFile;
    void* requestEvent;  // manual reset, initially not signalled
    void* doneEvent;     // manual reset, signalled while the thread has no request in hand
    int requestCode;
    int threadEnded;
    int openFailed;
    char16_t path[WIN_FILE_PATH_UNITS];
    uint8_t* readDestination;
    uint64_t readPosition;
    uint64_t readCount;  // receives the bytes read from the file
    uint64_t seekPosition;
    uint8_t* cache;
    uint64_t cachePosition;
    uint64_t cacheFilled;
};

struct WinFileRecord {
    int endFlag;
    uint64_t fileSize;
    uint64_t position;
    int asyncRead;  // reads return before the data has arrived
    void* file;     // direct mode
    int threadMode;
    int cacheFlag;
    WinFileThreadBlock thread;
};

// A file search of the Windows layer: the platform's search handle.
struct WinFileSearch {
    void* find;
};

int OpenWinFileForRead(WinFileRecord* record, const char16_t* path, int cacheFlag);
size_t ReadWinFile(void* destination, size_t elementSize, size_t count, WinFileRecord* record);
int SeekWinFile(WinFileRecord* record, uint64_t position);
int IsWinFileIdle(WinFileRecord* record);
int CloseWinFile(WinFileRecord* record);

// Writes go to a private temporary file beside the target; closing renames
// it over the target when every write went through (1), else removes it and
// leaves the target as it was (0). Discarding always leaves the target.
void* OpenWinFileForWrite(const char16_t* path);
int WriteWinFile(void* file, const void* data, size_t bytes, size_t* bytesWritten);
int SeekWinFileForWrite(void* file, int32_t distance, int ignored, int origin);
int CloseWinFileForWrite(void* file);
int DiscardWinFileForWrite(void* file);
int DeleteWinFile(const char16_t* path);

int FindFirstWinFile(WinFileSearch* search, const char16_t* pattern, FileSearchRecord* out);
int FindNextWinFile(WinFileSearch* search, FileSearchRecord* out);
int CloseWinFileSearch(WinFileSearch* search);
void CopyFindDataToSearchRecord(const Platform::WIN32_FIND_DATAW* data, FileSearchRecord* out);

int GetWinCurrentDirectory(char16_t* buffer, size_t bufferBytes);
int SetWinCurrentDirectory(const char16_t* path);

// A new private file in the temporary folder, open for writing; its path goes
// to pathOut (in the wide code format, at most pathOutBytes bytes). The
// write-only file calls take it; closing it keeps the file where it is.
void* MakeTempFile(void* pathOut, size_t pathOutBytes, const char16_t* extension);

uint32_t RunFileAccessThread(void* threadBlock);

}  // namespace VoDov
