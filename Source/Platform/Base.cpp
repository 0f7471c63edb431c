#include "Source/Platform/Base.h"

static_assert(sizeof(Platform::WCHAR) == 2, "wide text is UTF-16");
static_assert(sizeof(Platform::DWORD) == 4 && sizeof(Platform::WORD) == 2, "Windows integer sizes");

namespace Platform {

BOOL CloseHandle(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return FALSE;
    // The current thread's pseudo handle is not an object; closing it does nothing.
    if (reinterpret_cast<intptr_t>(handle) == -2) return TRUE;
    delete static_cast<KernelObject*>(handle);
    return TRUE;
}

}  // namespace Platform
