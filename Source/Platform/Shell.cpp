#include "Source/Platform/Shell.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <atomic>
#include <thread>

extern char** environ;

namespace Platform {
namespace {
std::atomic<int (*)(const char*)> OpenHandler{nullptr};
}

int ShellOpen(const char* target) {
    if (target == nullptr || target[0] == '\0') return 0;
    if (auto handler = OpenHandler.load()) return handler(target);
    char program[] = "xdg-open";
    // An opener would take a leading "-" as an option: callers pass absolute
    // paths and URLs, so such a target is refused.
    if (target[0] == '-') return 0;
    char* argv[] = {program, const_cast<char*>(target), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return 0;
    // The opener is not waited for, but it is reaped when it ends.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return 1;
}

void SetShellOpenHandler(int (*handler)(const char* target)) { OpenHandler.store(handler); }

}  // namespace Platform
