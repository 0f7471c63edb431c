// Tracked memory.
// Minimal stand-in until the full memory area lands.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VoDov {

void* AllocTagged(size_t size, const char* path, int32_t line);
int32_t FreeTagged(void* pointer);
int32_t UpdateMemoryClock();

}  // namespace VoDov

#define ALLOC_TAGGED(size) ::VoDov::AllocTagged((size), __FILE__, __LINE__)
#define FREE_TAGGED(pointer) ::VoDov::FreeTagged(pointer)
