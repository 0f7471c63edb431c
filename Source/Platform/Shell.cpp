#include "Source/Platform/Shell.h"

#include <spawn.h>
#include <sys/types.h>

#include <atomic>

extern char** environ;

namespace Platform {
namespace {
std::atomic<int (*)(const char*)> OpenHandler{nullptr};
}

int ShellOpen(const char* target) {
    if (target == nullptr || target[0] == '\0') return 0;
    if (auto handler = OpenHandler.load()) return handler(target);
    char program[] = "xdg-open";
    // "--" is not understood by every opener; a target starting with "-"
    // is made harmless by the caller's absolute path or URL scheme instead.
    if (target[0] == '-') return 0;
    char* argv[] = {program, const_cast<char*>(target), nullptr};
    pid_t pid;
    return posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) == 0 ? 1 : 0;
}

void SetShellOpenHandler(int (*handler)(const char* target)) { OpenHandler.store(handler); }

}  // namespace Platform
