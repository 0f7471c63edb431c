// What the archive code needs from its neighbours: tracked memory, short
// sleeps and the plain-set file streams of the file layer.
#pragma once

#include <cstdint>

namespace VoDov {

void* ArchiveAlloc(uint64_t size);
void ArchiveFree(void* block);
void ArchiveSleep(int milliseconds);

// Plain-set streams (no cache). Null when the file cannot be opened.
void* ArchiveOpenFile(const char16_t* path, int asynchronous);
void ArchiveCloseFile(void* stream);
int64_t ArchiveFileSize(void* stream);
int64_t ArchiveTellFile(void* stream);
void ArchiveSeekFile(void* stream, uint64_t position);
// Issues a read of count bytes at the stream's position; with an
// asynchronous stream it may complete later (ArchiveIsFileIdle).
void ArchiveReadFile(void* stream, void* destination, uint64_t count);
int ArchiveIsFileIdle(void* stream);
// Reads count bytes and waits for them; false when fewer arrived.
bool ArchiveReadExact(void* stream, void* destination, uint64_t count);

}  // namespace VoDov
