// What the start-up tests share: a private X server for a run, and a file's
// whole text.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace startuptest {

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A private X server for the tests that need real windows or message boxes
// (SDL shows them on X11 even under its dummy video driver); its name is
// empty without Xvfb.
class VirtualDisplay {
public:
    // screen: "WIDTHxHEIGHTxDEPTH" of the one screen.
    explicit VirtualDisplay(const char* screen = "640x480x24") {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        std::string fd = std::to_string(fds[1]);
        // The server writes its number again whenever it resets: -noreset,
        // and the pipe stays open while it runs.
        const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0",
                              screen, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            pid_ = 0;
            close(fds[0]);
            return;
        }
        numberPipe_ = fds[0];
        char number[16] = {};
        ssize_t got = read(numberPipe_, number, sizeof number - 1);
        if (got > 0) name_ = ":" + std::string(number, std::strcspn(number, "\n"));
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (numberPipe_ >= 0) close(numberPipe_);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    const std::string& Name() const { return name_; }
    bool Alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = 0;
    int numberPipe_ = -1;
    std::string name_;
};

}  // namespace startuptest
