// Minimal stand-in until the full memory area lands.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VoDov {

void* AllocTagged(size_t size, const char* path, int32_t line);
int32_t FreeTagged(void* pointer);

}  // namespace VoDov
