// Minimal stand-in until the full memory area lands: plain heap blocks.
#include "Source/Library/Main/DxMemory.h"

#include <cstdlib>

namespace VoDov {

void* AllocTagged(size_t size, const char*, int) { return std::malloc(size == 0 ? 1 : size); }

int FreeTagged(void* pointer) {
    std::free(pointer);
    return 0;
}

}  // namespace VoDov
