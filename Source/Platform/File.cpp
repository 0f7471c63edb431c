// Minimal stand-in until the full files lands.
#include "Source/Platform/File.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

BOOL MoveFileA(const char* existingName, const char* newName) {
    return syscall(SYS_renameat2, AT_FDCWD, existingName, AT_FDCWD, newName, RENAME_NOREPLACE) == 0 ? TRUE : FALSE;
}

}  // namespace Platform
