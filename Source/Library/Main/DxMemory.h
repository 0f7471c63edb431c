// Tracked memory: every block of the media library comes from here, stamped
// with the caller's source file and line. Blocks up to 65536 bytes come from a
// small-block heap, larger ones from a large-block heap; live blocks are counted
// and written to the log at shut-down and after any failed allocation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VoDov {

// Allocates size bytes (0 counts as 1) on the given alignment (0: 16).
void* AllocBlock(size_t size, uint32_t alignment, const char* path, int32_t line);
void* AllocTagged(size_t size, const char* path, int32_t line);
void* AllocTaggedZeroed(size_t size, const char* path, int32_t line);
// A null pointer allocates. On failure (also for size 0) the result is null and
// the old block stays valid and unchanged.
void* ReallocTagged(void* pointer, size_t size, uint32_t alignment, const char* path, int32_t line);
void* ReallocTaggedDefault(void* pointer, size_t size, const char* path, int32_t line);
int32_t FreeTagged(void* pointer);

int32_t GetAllocationCount();
size_t GetAllocatedTotalSize();
int32_t DumpAllocations();
int32_t CheckAllocations();
int32_t InitMemorySystem();
int32_t UpdateMemoryClock();
int32_t ShutdownMemorySystem();

}  // namespace VoDov

// The caller's file and line, filled in.
#define ALLOC_TAGGED(size) ::VoDov::AllocTagged((size), __FILE__, __LINE__)
#define ALLOC_TAGGED_ZEROED(size) ::VoDov::AllocTaggedZeroed((size), __FILE__, __LINE__)
#define ALLOC_TAGGED_ALIGNED(size, alignment) ::VoDov::AllocBlock((size), (alignment), __FILE__, __LINE__)
#define REALLOC_TAGGED(pointer, size) ::VoDov::ReallocTaggedDefault((pointer), (size), __FILE__, __LINE__)
#define FREE_TAGGED(pointer) ::VoDov::FreeTagged(pointer)
