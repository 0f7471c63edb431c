#include "tests/fuzz/FuzzScratch.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <signal.h>
#include <unistd.h>

namespace fuzz {
namespace {

namespace fs = std::filesystem;

std::string Base() {
    if (::access("/dev/shm", W_OK) == 0) return "/dev/shm";
    std::error_code error;
    const fs::path temp = fs::temp_directory_path(error);
    return error ? std::string("/tmp") : temp.string();
}

// Removes "<program>-<pid>-*" entries of `base` whose process is gone.
void RemoveLeftovers(const std::string& base, const std::string& program) {
    std::error_code error;
    const std::string start = program + "-";
    for (fs::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, start.size(), start) != 0) continue;
        char* after = nullptr;
        const long pid = std::strtol(name.c_str() + start.size(), &after, 10);
        if (after == name.c_str() + start.size() || *after != '-' || pid <= 0) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

// The program's own name, which the target's is.
const char* ProgramName() { return program_invocation_short_name; }

}  // namespace

const std::string& ScratchFolder() {
    static const std::string folder = [] {
        const std::string base = Base();
        RemoveLeftovers(base, ProgramName());
        std::string pattern = base + "/" + ProgramName() + "-" + std::to_string(::getpid()) + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    // Registered once the name is made, so that it runs before the name is
    // destroyed at exit.
    static const bool removedAtExit = std::atexit([] {
        std::error_code ignored;
        fs::remove_all(ScratchFolder(), ignored);
    }) == 0;
    (void)removedAtExit;
    return folder;
}

}  // namespace fuzz
