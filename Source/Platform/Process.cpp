/*
 * Reads the process's own arguments from /proc and can replace the running program with a fresh
 * start of itself under the same arguments.
 */
#include "Source/Platform/Process.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace Platform {

std::vector<std::string> GetProgramArguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    // Each argument ends with a zero byte, so "a\0\0b\0" gives "a", an empty argument and "b".
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.emplace_back(all, start, end - start);
        start = end + 1;
    }
    return args;
}

// Does not return on success; a return means failure, with the reason in error. If only execv
// fails, the current folder has already changed.
void RestartOwnProgram(const std::string& folder, std::string& error) {
    std::vector<std::string> args = GetProgramArguments();
    if (args.empty()) {
        error = "no program arguments";
        return;
    }
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
        error = std::string("chdir: ") + std::strerror(errno);
        return;
    }
    std::vector<char*> argv;
    // These pointers lead into args, which must stay unchanged until execv.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    error = std::string("execv: ") + std::strerror(errno);
}

}  // namespace Platform
