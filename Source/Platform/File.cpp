#include "Source/Platform/File.h"

#include <unistd.h>

#include <climits>

namespace Platform {

// Minimal stand-in until the full file area lands: the current folder with
// each byte widened (exact for ASCII paths).
DWORD GetCurrentDirectoryW(DWORD bufferLength, WCHAR* buffer) {
    char path[PATH_MAX];
    if (getcwd(path, sizeof path) == nullptr) return 0;
    DWORD length = 0;
    while (path[length] != 0) ++length;
    if (buffer == nullptr || bufferLength <= length) return length + 1;
    for (DWORD i = 0; i <= length; ++i) buffer[i] = static_cast<unsigned char>(path[i]);
    return length;
}

// Minimal stand-in until the full file area lands: ASCII paths only.
BOOL SetCurrentDirectoryW(const WCHAR* path) {
    char narrow[PATH_MAX];
    size_t length = 0;
    for (; path[length] != 0; ++length) {
        if (path[length] > 0x7F || length + 1 >= sizeof narrow) return FALSE;
        narrow[length] = static_cast<char>(path[length]);
    }
    narrow[length] = 0;
    return chdir(narrow) == 0 ? TRUE : FALSE;
}

}  // namespace Platform
