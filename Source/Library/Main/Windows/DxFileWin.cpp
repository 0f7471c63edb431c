#include "Source/Library/Main/Windows/DxFileWin.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Platform/File.h"
#include "Source/Platform/Thread.h"
#include "Source/Platform/Time.h"
#include "Source/Platform/Utf.h"

namespace VoDov {
namespace {

using Platform::DWORD;
using Platform::HANDLE;

// Largest piece handed to one platform read.
constexpr size_t READ_PIECE = 0x40000000;

bool IsOpen(HANDLE file) { return file != nullptr && file != Platform::INVALID_HANDLE_VALUE; }

HANDLE OpenForRead(const char16_t* path) {
    return Platform::CreateFileW(path, Platform::GENERIC_READ, Platform::FILE_SHARE_READ, Platform::OPEN_EXISTING,
                                 Platform::FILE_ATTRIBUTE_NORMAL);
}

// What the file holds from `position` on; the whole range when its size is
// not known. A read asks for no more than that: the system checks the whole
// of a read's destination before it copies a byte, so a piece of "everything"
// into a small place near the top of memory would fail outright. A size of 0
// is taken as not known: pipes and status files report it whatever they
// hold, and an empty file reads nothing either way.
uint64_t HeldFrom(HANDLE file, uint64_t position) {
    Platform::LONGLONG size = 0;
    if (!Platform::GetFileSizeEx(file, &size) || size <= 0) return UINT64_MAX;
    return static_cast<uint64_t>(size) > position ? static_cast<uint64_t>(size) - position : 0;
}

// Reads at the file position in pieces the platform accepts; the bytes read.
uint64_t ReadAt(HANDLE file, uint8_t* destination, uint64_t count, uint64_t position) {
    count = std::min(count, HeldFrom(file, position));
    uint64_t done = 0;
    while (done < count) {
        DWORD piece = static_cast<DWORD>(std::min<uint64_t>(count - done, READ_PIECE));
        DWORD got = 0;
        if (!Platform::ReadFileAt(file, destination + done, piece, position + done, &got) || got == 0) break;
        done += got;
    }
    return done;
}

size_t ReadHere(HANDLE file, uint8_t* destination, size_t count) {
    Platform::LONGLONG position = 0;
    if (Platform::SetFilePointerEx(file, 0, &position, Platform::FILE_CURRENT) && position >= 0)
        count = static_cast<size_t>(std::min<uint64_t>(count, HeldFrom(file, static_cast<uint64_t>(position))));
    size_t done = 0;
    while (done < count) {
        DWORD piece = static_cast<DWORD>(std::min<size_t>(count - done, READ_PIECE));
        DWORD got = 0;
        if (!Platform::ReadFile(file, destination + done, piece, &got) || got == 0) break;
        done += got;
    }
    return done;
}

void WaitDone(WinFileThreadBlock& t) { Platform::WaitForSingleObject(t.doneEvent, Platform::INFINITE); }

// Hands one request to the access thread; the done event was signalled.
void PostRequest(WinFileThreadBlock& t, int code) {
    t.requestCode = code;
    Platform::ResetEvent(t.doneEvent);
    Platform::SetEvent(t.requestEvent);
}

void WaitThreadExit(WinFileThreadBlock& t, DWORD sleepMs) {
    DWORD code = Platform::STILL_ACTIVE;
    while (Platform::GetExitCodeThread(t.thread, &code) && code == Platform::STILL_ACTIVE) Platform::Sleep(sleepMs);
}

void ReleaseThread(WinFileThreadBlock& t) {
    FreeTagged(t.cache);
    t.cache = nullptr;
    Platform::CloseHandle(t.thread);
    Platform::CloseHandle(t.requestEvent);
    Platform::CloseHandle(t.doneEvent);
    t.thread = t.requestEvent = t.doneEvent = nullptr;
}

// The read request of the access thread: what the cache holds at the read
// position first, the rest straight from the file.
void ServeRead(WinFileThreadBlock& t) {
    if (t.cache != nullptr && t.cachePosition == t.readPosition && t.cacheFilled > 0) {
        uint64_t n = std::min(t.readCount, t.cacheFilled);
        std::memcpy(t.readDestination, t.cache, n);
        t.readDestination += n;
        t.readPosition += n;
        t.cachePosition += n;
        t.readCount -= n;
        t.cacheFilled -= n;
        std::memmove(t.cache, t.cache + n, t.cacheFilled);
    }
    if (t.readCount > 0) {
        t.readCount = ReadAt(t.threadFile, t.readDestination, t.readCount, t.readPosition);
        if (t.cache != nullptr) {
            t.cachePosition = t.readPosition + t.readCount;
            t.cacheFilled = 0;
        }
    }
}

void FillCache(WinFileThreadBlock& t) {
    if (!IsOpen(t.threadFile) || t.cacheFilled >= WIN_FILE_CACHE_SIZE) return;
    t.cacheFilled += ReadAt(t.threadFile, t.cache + t.cacheFilled, WIN_FILE_CACHE_SIZE - t.cacheFilled,
                            t.cachePosition + t.cacheFilled);
}

DWORD AccessThreadEntry(void* block) { return RunFileAccessThread(block); }

}  // namespace

uint32_t RunFileAccessThread(void* threadBlock) {
    WinFileThreadBlock& t = *static_cast<WinFileThreadBlock*>(threadBlock);
    for (;;) {
        if (t.cache == nullptr) {
            Platform::WaitForSingleObject(t.requestEvent, Platform::INFINITE);
        } else {
            // Idle for 100 ms: read ahead into the cache.
            while (Platform::WaitForSingleObject(t.requestEvent, 100) == Platform::WAIT_TIMEOUT) FillCache(t);
        }
        Platform::ResetEvent(t.requestEvent);
        Platform::ResetEvent(t.doneEvent);

        switch (t.requestCode) {
            case WINFILE_REQUEST_OPEN:
                t.threadFile = OpenForRead(t.path);
                if (!IsOpen(t.threadFile)) {
                    t.threadFile = nullptr;
                    t.openFailed = 1;
                    Platform::SetEvent(t.doneEvent);
                    t.threadEnded = 1;
                    return 1;
                }
                break;
            case WINFILE_REQUEST_READ:
                ServeRead(t);
                break;
            case WINFILE_REQUEST_SEEK:
                if (t.cache != nullptr) {
                    t.cachePosition = t.seekPosition;
                    t.cacheFilled = 0;
                }
                break;
            case WINFILE_REQUEST_END:
                if (IsOpen(t.threadFile)) Platform::CloseHandle(t.threadFile);
                t.threadFile = nullptr;
                Platform::SetEvent(t.doneEvent);
                t.threadEnded = 1;
                return 1;
            default:
                break;
        }
        Platform::SetEvent(t.doneEvent);
    }
}

int OpenWinFileForRead(WinFileRecord* record, const char16_t* path, int cacheFlag) {
    record->cacheFlag = cacheFlag;
    record->threadMode = cacheFlag != 0 || record->asyncRead != 0 ? 1 : 0;

    HANDLE file = OpenForRead(path);
    if (!IsOpen(file)) return -1;
    Platform::LONGLONG size = 0;
    Platform::GetFileSizeEx(file, &size);
    record->fileSize = static_cast<uint64_t>(size);
    if (!record->threadMode) {
        record->file = file;
        return 0;
    }
    // The access thread opens the file itself; this open only gave the size.
    Platform::CloseHandle(file);

    WinFileThreadBlock& t = record->thread;
    if (cacheFlag) {
        t.cache = static_cast<uint8_t*>(AllocTagged(WIN_FILE_CACHE_SIZE, __FILE__, __LINE__));
        if (t.cache == nullptr) {
            LogWideText(u"ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
            return -1;
        }
    }
    t.cachePosition = 0;
    t.cacheFilled = 0;
    t.requestEvent = Platform::CreateEventW(nullptr, 1, 0, nullptr);
    t.doneEvent = Platform::CreateEventW(nullptr, 1, 1, nullptr);
    DWORD id = 0;
    t.thread = t.requestEvent != nullptr && t.doneEvent != nullptr
                   ? Platform::CreateThread(nullptr, 0, AccessThreadEntry, &t, 0, &id)
                   : nullptr;
    if (t.thread == nullptr) {
        ReleaseThread(t);
        LogWideText(u"ファイルアクセス専用スレッドの作成に失敗しました\n");
        return -1;
    }
    t.threadId = id;
    Platform::SetThreadPriority(t.thread, Platform::THREAD_PRIORITY_LOWEST);

    size_t n = 0;
    for (; path[n] != 0 && n + 1 < WIN_FILE_PATH_UNITS; ++n) t.path[n] = path[n];
    t.path[n] = 0;
    PostRequest(t, WINFILE_REQUEST_OPEN);
    WaitDone(t);
    if (t.openFailed) {
        WaitThreadExit(t, 0);
        ReleaseThread(t);
        LogWideText(u"ファイルのオープンに失敗しました\n");
        return -1;
    }
    return 0;
}

size_t ReadWinFile(void* destination, size_t elementSize, size_t count, WinFileRecord* record) {
    // A product past the size range asks for everything there is, not for
    // what is left of it after wrapping.
    size_t bytes = count != 0 && elementSize > SIZE_MAX / count ? SIZE_MAX : elementSize * count;
    if (!record->threadMode) return ReadHere(record->file, static_cast<uint8_t*>(destination), bytes);
    WinFileThreadBlock& t = record->thread;
    WaitDone(t);
    t.readDestination = static_cast<uint8_t*>(destination);
    t.readPosition = record->position;
    t.readCount = bytes;
    PostRequest(t, WINFILE_REQUEST_READ);
    if (!record->asyncRead) WaitDone(t);
    return bytes;
}

int SeekWinFile(WinFileRecord* record, uint64_t position) {
    if (!record->threadMode) {
        if (position > static_cast<uint64_t>(INT64_MAX)) return -1;
        return Platform::SetFilePointerEx(record->file, static_cast<Platform::LONGLONG>(position), nullptr,
                                          Platform::FILE_BEGIN)
                   ? 0
                   : -1;
    }
    WinFileThreadBlock& t = record->thread;
    WaitDone(t);
    t.seekPosition = position;
    PostRequest(t, WINFILE_REQUEST_SEEK);
    return 0;
}

int IsWinFileIdle(WinFileRecord* record) {
    if (!record->threadMode) return 1;
    return Platform::WaitForSingleObject(record->thread.doneEvent, 0) == Platform::WAIT_OBJECT_0 ? 1 : 0;
}

int CloseWinFile(WinFileRecord* record) {
    if (!record->threadMode) {
        int result = Platform::CloseHandle(record->file) ? 0 : -1;
        record->file = nullptr;
        return result;
    }
    WinFileThreadBlock& t = record->thread;
    WaitDone(t);
    PostRequest(t, WINFILE_REQUEST_END);
    WaitDone(t);
    WaitThreadExit(t, 1);
    ReleaseThread(t);
    return 0;
}

namespace {

// A file being written: a private temporary file beside the target, renamed
// over the target only when every write succeeded. Until then the old file
// stays whole, and a target that is a link is replaced, never written
// through.
struct OutputFileRecord {
    HANDLE file = nullptr;
    bool failed = false;
    std::string folder;     // the target's folder as given ("." for none)
    std::string name;       // the target's last level
    std::string temporary;  // the temporary file's name in the folder; empty: written in place
};

OutputFileRecord* AsOutput(void* file) { return static_cast<OutputFileRecord*>(file); }

}  // namespace

void* OpenWinFileForWrite(const char16_t* path) {
    if (path == nullptr) return nullptr;
    const std::string full = Platform::Utf16ToUtf8(path);
    const size_t slash = full.find_last_of("/\\");
    auto* record = new (std::nothrow) OutputFileRecord;
    if (record == nullptr) return nullptr;
    record->folder = slash == std::string::npos ? "." : slash == 0 ? "/" : full.substr(0, slash);
    record->name = slash == std::string::npos ? full : full.substr(slash + 1);
    char temporary[512];
    if (!record->name.empty() && record->name != "." && record->name != "..")
        record->file = Platform::CreateTempFileBeneathA(record->folder.c_str(), "", "~write", "tmp", temporary,
                                                        sizeof temporary);
    if (!IsOpen(record->file)) {
        delete record;
        return nullptr;
    }
    record->temporary = temporary;
    return record;
}

int WriteWinFile(void* file, const void* data, size_t bytes, size_t* bytesWritten) {
    OutputFileRecord* record = AsOutput(file);
    size_t done = 0;
    while (done < bytes) {
        DWORD piece = static_cast<DWORD>(std::min(bytes - done, READ_PIECE));
        DWORD wrote = 0;
        bool ok = Platform::WriteFile(record->file, static_cast<const uint8_t*>(data) + done, piece, &wrote);
        done += wrote;
        if (!ok || wrote == 0) break;
    }
    if (done < bytes) record->failed = true;
    if (bytesWritten != nullptr) *bytesWritten = done;
    return 0;
}

int SeekWinFileForWrite(void* file, int32_t distance, int /*ignored*/, int origin) {
    DWORD method = origin == 1 ? Platform::FILE_CURRENT : origin == 2 ? Platform::FILE_END : Platform::FILE_BEGIN;
    Platform::SetFilePointerEx(AsOutput(file)->file, distance, nullptr, method);
    return 0;
}

int CloseWinFileForWrite(void* file) {
    OutputFileRecord* record = AsOutput(file);
    if (record == nullptr) return 0;
    bool ok = Platform::CloseHandle(record->file) && !record->failed;
    if (record->temporary.empty()) {
        delete record;
        return ok ? 1 : 0;
    }
    ok = ok && Platform::MoveFileBeneathA(record->folder.c_str(), record->temporary.c_str(), record->name.c_str(),
                                          Platform::TRUE);
    if (!ok) Platform::DeleteFileBeneathA(record->folder.c_str(), record->temporary.c_str());
    delete record;
    return ok ? 1 : 0;
}

int DiscardWinFileForWrite(void* file) {
    AsOutput(file)->failed = true;
    CloseWinFileForWrite(file);
    return 0;
}

int DeleteWinFile(const char16_t* path) {
    Platform::DeleteFileW(path);
    return 0;
}

void CopyFindDataToSearchRecord(const Platform::WIN32_FIND_DATAW* data, FileSearchRecord* out) {
    size_t n = 0;
    for (; n + 1 < FILE_SEARCH_NAME_UNITS && data->cFileName[n] != 0; ++n) out->Name[n] = data->cFileName[n];
    out->Name[n] = 0;
    out->DirFlag = (data->dwFileAttributes & Platform::FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
    out->Size = static_cast<uint64_t>(data->nFileSizeHigh) << 32 | data->nFileSizeLow;
    ConvertFileTimeToLocalDate(&data->ftCreationTime, &out->CreationTime);
    ConvertFileTimeToLocalDate(&data->ftLastWriteTime, &out->LastWriteTime);
}

int FindFirstWinFile(WinFileSearch* search, const char16_t* pattern, FileSearchRecord* out) {
    Platform::WIN32_FIND_DATAW data;
    search->find = Platform::FindFirstFileW(pattern, &data);
    if (!IsOpen(search->find)) return -1;
    if (out != nullptr) CopyFindDataToSearchRecord(&data, out);
    return 0;
}

int FindNextWinFile(WinFileSearch* search, FileSearchRecord* out) {
    Platform::WIN32_FIND_DATAW data;
    if (!Platform::FindNextFileW(search->find, &data)) return -1;
    if (out != nullptr) CopyFindDataToSearchRecord(&data, out);
    return 0;
}

int CloseWinFileSearch(WinFileSearch* search) {
    int result = Platform::FindClose(search->find) ? 0 : -1;
    search->find = nullptr;
    return result;
}

int GetWinCurrentDirectory(char16_t* buffer, size_t bufferBytes) {
    DWORD units = static_cast<DWORD>(std::min<size_t>(bufferBytes / 2, 0x7FFFFFFF));
    DWORD length = Platform::GetCurrentDirectoryW(units, buffer);
    // A folder that does not fit leaves an empty text, not the old contents.
    if ((length == 0 || length >= units) && buffer != nullptr && units > 0) buffer[0] = 0;
    return static_cast<int>(length);
}

int SetWinCurrentDirectory(const char16_t* path) { return Platform::SetCurrentDirectoryW(path); }

void* MakeTempFile(void* pathOut, size_t pathOutBytes, const char16_t* extension) {
    char16_t folder[WIN_FILE_PATH_UNITS];
    DWORD length = Platform::GetTempPathW(WIN_FILE_PATH_UNITS, folder);
    if (length == 0 || length >= WIN_FILE_PATH_UNITS - 1) return nullptr;
    if (folder[length - 1] != u'\\' && folder[length - 1] != u'/') {
        folder[length] = u'/';
        folder[length + 1] = 0;
    }
    // One step makes a new private file under a unique name, the extension
    // included: no second file is left behind, and no other process can take
    // the name between choosing and creating it.
    char16_t made[WIN_FILE_PATH_UNITS];
    HANDLE file = Platform::CreateTempFileW(folder, u"tmp", extension, made, WIN_FILE_PATH_UNITS);
    if (!IsOpen(file)) return nullptr;
    auto* record = new (std::nothrow) OutputFileRecord;
    if (record == nullptr) {
        Platform::CloseHandle(file);
        Platform::DeleteFileW(made);
        return nullptr;
    }
    record->file = file;
    if (pathOut != nullptr) {
        char16_t full[WIN_FILE_PATH_UNITS * 2];
        size_t capacity = pathOutBytes;
        CharCodeFormat wide = GetWideCharCodeFormat();
        // A path that does not fit whole is no path: fail rather than cut it.
        if (BuildFullPath(made, full, sizeof full, nullptr) != 0 ||
            ConvertString(full, -1, CharFormatUtf16Le, nullptr, 0, wide) > capacity ||
            ConvertString(full, -1, CharFormatUtf16Le, pathOut, capacity, wide) == 0) {
            Platform::CloseHandle(file);
            Platform::DeleteFileW(made);
            delete record;
            return nullptr;
        }
    }
    return record;
}

}  // namespace VoDov
