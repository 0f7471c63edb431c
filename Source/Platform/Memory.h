// Virtual memory: whole, page-granular read-write areas for the library's heaps,
// over mmap/munmap. Only the Windows calls the heaps make are offered: commit a
// fresh area anywhere, ask the size of an area, release a whole area.
#pragma once

#include "Source/Platform/Base.h"

namespace Platform {

inline constexpr DWORD MEM_COMMIT = 0x1000;
inline constexpr DWORD MEM_RESERVE = 0x2000;
inline constexpr DWORD MEM_RELEASE = 0x8000;
inline constexpr DWORD PAGE_READWRITE = 0x04;

struct MEMORY_BASIC_INFORMATION {
    void* BaseAddress;
    void* AllocationBase;
    DWORD AllocationProtect;
    size_t RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
};

// Commits a new zero-filled read-write area of at least size bytes. Only a null
// address with MEM_COMMIT (MEM_RESERVE may be added) and PAGE_READWRITE is
// served; anything else, or no memory, returns null.
void* VirtualAlloc(void* address, size_t size, DWORD allocationType, DWORD protect);

// Releases a whole area: address must be the start VirtualAlloc returned, size 0
// and type MEM_RELEASE; FALSE otherwise.
BOOL VirtualFree(void* address, size_t size, DWORD freeType);

// Describes the area that contains address (its start and its size in whole
// pages). Returns the bytes written to info, 0 when address lies in no area
// made by VirtualAlloc or length is too small.
size_t VirtualQuery(const void* address, MEMORY_BASIC_INFORMATION* info, size_t length);

}  // namespace Platform
