// Minimal stand-in until the full memory area lands.
#include "Source/Library/Main/DxMemory.h"

#include <cstdlib>

namespace VoDov {

void* AllocTagged(size_t size, const char*, int32_t) { return std::malloc(size == 0 ? 1 : size); }
int32_t FreeTagged(void* pointer) {
    std::free(pointer);
    return 0;
}

}  // namespace VoDov
