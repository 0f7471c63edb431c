// Restart checks: a forked child runs commands that start the program again;
// the restarted test binary finds a probe file in the folder the restart
// moved it to, records its arguments and ends at once instead of testing.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Source/Platform/Process.h"
#include "game/base/GameIni.h"

namespace restart_check {

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// For a static initialiser of the test binary: in a restarted copy (the
// probe is in its folder) records the arguments into `result` and exits.
inline bool RecordIfRestarted(const char* probe, const char* result) {
    if (!std::filesystem::exists(probe)) return false;
    std::ofstream out(result, std::ios::binary);
    for (const std::string& a : Platform::GetProgramArguments()) out << a << '\n';
    out.close();
    std::_Exit(0);
}

struct Outcome {
    bool exited = false;
    int status = -1;
    std::string arguments;  // what the restarted copy recorded
    std::string expectedArguments;
    std::string ini;  // Game.ini after the restart
};

// Makes `folder` afresh with the probe and `ini`, runs `commands` in a child
// whose program folder it is, and reads what the restart left.
template <class Run>
Outcome RunRestart(const std::filesystem::path& folder, const char* probe, const char* result, const std::string& ini,
                   Run commands) {
    namespace fs = std::filesystem;
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / probe) << "1";
    std::ofstream(folder / "Game.ini") << ini;
    Outcome o;
    for (const std::string& a : Platform::GetProgramArguments()) o.expectedArguments += a + '\n';
    const pid_t child = fork();
    if (child < 0) return o;
    if (child == 0) {
        ProgramFolder = folder.string() + "/";
        commands();
        std::_Exit(3);  // not reached: the restart replaces or ends the process
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return o;
    o.exited = WIFEXITED(status);
    o.status = o.exited ? WEXITSTATUS(status) : -1;
    o.arguments = ReadFile(folder / result);
    o.ini = ReadFile(folder / "Game.ini");
    fs::remove_all(folder);
    return o;
}

}  // namespace restart_check
