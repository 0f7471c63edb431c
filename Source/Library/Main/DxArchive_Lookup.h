// The archive-aware file-access routines: the shared list of open archives,
// the rule that finds the archive holding a path (a folder X may be replaced
// by the archive X.<extension> beside it, at any level), and the public
// operations to preload, test and release archives.
#pragma once

#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxFile.h"

namespace VoDov {

inline constexpr int ArchiveListMax = 4096;
inline constexpr int ArchivedFileMax = 32768;
inline constexpr int ArchiveListPathUnits = 520;

// The routines installed as the default set while archive use is on.
const FileAccessRoutines* GetArchiveFileAccessRoutines();

StreamHandle OpenArchivedOrPlainFile(const char16_t* path, int useCacheFlag, int reserved, int asyncRead);
int CloseArchivedOrPlainFile(StreamHandle stream);
int64_t TellArchivedOrPlainFile(StreamHandle stream);
int SeekArchivedOrPlainFile(StreamHandle stream, int64_t offset, int origin);
size_t ReadArchivedOrPlainFile(void* buffer, size_t elementSize, size_t count, StreamHandle stream);
int EofArchivedOrPlainFile(StreamHandle stream);
int IdleCheckArchivedOrPlainFile(StreamHandle stream);
int IsArchivedFileStream(StreamHandle stream);
SearchHandle FindFirstArchivedOrPlainFile(const char16_t* pattern, FileSearchRecord* out);
int FindNextArchivedOrPlainFile(SearchHandle search, FileSearchRecord* out);
int FindCloseArchivedOrPlainFile(SearchHandle search);

// The list of open archives.
int AcquireArchive(const char16_t* path, void* image, uint64_t imageSize, int copy, int keepKey, int indexHint,
                   int loadIntoMemory, int asynchronous);
int SweepUnusedArchives();
int FindListedArchive(const char16_t* path, const void* image);
// The listed archive at an index (null when the slot is free) and its use count.
ArchiveRecord* GetListedArchive(int index);
int GetListedArchiveUseCount(int index);
int FindArchiveForPath(const char16_t* path, int* archiveIndex, void* name, size_t nameBytes);
// Archive names the path rule answered as missing from memory, without a look
// on disk (a name stays missing while its folder is unchanged).
extern int64_t ArchiveMissesKept;
// Test seam: called with each archive name the path rule looks for on disk.
extern void (*ArchiveDiskProbeHook)(const char16_t* candidate);
int StartArchiveModule();
int StopArchiveModule();

// Public operations; paths in the current char code format.
int PreloadArchive(const char* path, int asynchronous);
int IsArchiveIdle(const char* path);
int ReleaseArchiveByPath(const char* path);
void* GetArchivedFileImage(ArchiveRecord* archive);
int GetArchivedFileLocation(ArchiveRecord* archive, int32_t nameFormat, const void* name, int32_t* offset,
                            int32_t* size);

}  // namespace VoDov
