// Neighbour access of the archive code: tracked memory, sleeps and the plain
// set of file-access routines (archives are read from disk through it, never
// through the archive-aware set that looks into archives).
#include "Source/Library/Main/DxArchive_Access.h"

#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxThread.h"

namespace VoDov {

namespace {

// Wraps the plain file routines, the tagged allocator and the thread sleep for the archive code. A
// stream travels as an opaque pointer, cast from the handle on opening and back for each call.
// Reads start at the stream's current position, so callers seek first.
const FileAccessRoutines& Plain() { return *GetPlainFileAccessRoutines(); }
StreamHandle Handle(void* stream) { return reinterpret_cast<StreamHandle>(stream); }

}  // namespace

void* ArchiveAlloc(uint64_t size) {
    // Where size_t has 32 bits, the cast below would cut 0x100000010 to 16 and return far too
    // small a block.
    if (size > SIZE_MAX) return nullptr;
    return ALLOC_TAGGED(static_cast<size_t>(size == 0 ? 1 : size));
}

void ArchiveFree(void* block) { FREE_TAGGED(block); }

void ArchiveSleep(int milliseconds) { SleepThread(milliseconds); }

void* ArchiveOpenFile(const char16_t* path, int asynchronous) {
    return reinterpret_cast<void*>(Plain().Open(path, 0, 1, asynchronous ? 1 : 0));
}

void ArchiveCloseFile(void* stream) {
    // Accepts null, so the result of a failed open can be passed here.
    if (stream != nullptr) Plain().Close(Handle(stream));
}

int64_t ArchiveFileSize(void* stream) {
    const int64_t at = Plain().Tell(Handle(stream));
    Plain().Seek(Handle(stream), 0, 2);
    const int64_t size = Plain().Tell(Handle(stream));
    // Restores the position saved above, since measuring moves it to the end.
    Plain().Seek(Handle(stream), at, 0);
    return size;
}

int64_t ArchiveTellFile(void* stream) { return Plain().Tell(Handle(stream)); }

void ArchiveSeekFile(void* stream, uint64_t position) {
    Plain().Seek(Handle(stream), static_cast<int64_t>(position), 0);
}

void ArchiveReadFile(void* stream, void* destination, uint64_t count) {
    if (count > 0) Plain().Read(destination, 1, static_cast<size_t>(count), Handle(stream));
}

int ArchiveIsFileIdle(void* stream) { return Plain().IdleCheck(Handle(stream)); }

bool ArchiveReadExact(void* stream, void* destination, uint64_t count) {
    if (count == 0) return true;
    // An asynchronous read may still be filling destination here, so the buffer must stay valid
    // until the idle loop ends.
    const size_t read = Plain().Read(destination, 1, static_cast<size_t>(count), Handle(stream));
    while (!Plain().IdleCheck(Handle(stream))) SleepThread(1);
    return read == count;
}

}  // namespace VoDov
