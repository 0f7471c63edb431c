// Desktops for the tests that look at real windows: a window manager on a
// private X server, and an X server with two displays side by side.
#pragma once

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/startup/TopLevelWindows.h"

extern char** environ;

namespace startuptest {

// A window manager on a virtual display, as on a player's desktop: openbox
// frames each normal window with a title bar, so that a maximised window's
// client area is shorter than the screen. Running() is false when openbox is
// not installed or did not take the screen.
class WindowManager {
public:
    WindowManager(const std::string& display, const TopLevelWindows& windows) {
        if (!Installed()) return;
        std::vector<std::string> settings;
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp(*entry, "DISPLAY=", 8) != 0) settings.push_back(*entry);
        settings.push_back("DISPLAY=" + display);
        std::vector<char*> envp;
        for (std::string& setting : settings) envp.push_back(setting.data());
        envp.push_back(nullptr);
        const char* argv[] = {"/usr/bin/openbox", "--sm-disable", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), envp.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        // It has taken the screen once it names its check window on the root.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pid_ > 0 && !windows.ManagerRunning() && std::chrono::steady_clock::now() < until &&
               waitpid(pid_, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        running_ = pid_ > 0 && windows.ManagerRunning();
    }
    ~WindowManager() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    static bool Installed() { return access("/usr/bin/openbox", X_OK) == 0; }
    bool Running() const { return running_; }

private:
    pid_t pid_ = 0;
    bool running_ = false;
};

// Two displays side by side: a first one of 1280 x 1024 (or 1920 x 1200) and
// a second one of 1024 x 768 to its right, as an X server with the dummy
// video driver shows them (one virtual output each, placed with xrandr).
// Xvfb cannot: its screens all sit at (0, 0), and it names one output.
// Name() is empty where that server, its driver or xrandr is not installed,
// or the server may not be started (it asks for the administrator).
class TwoHeadDisplay {
public:
    static constexpr const char* Server = "/usr/lib/xorg/Xorg";
    static constexpr const char* Driver = "/usr/lib/xorg/modules/drivers/dummy_drv.so";
    static constexpr const char* Xrandr = "/usr/bin/xrandr";

    // `largePrimary`: the first display is 1920 x 1200, larger than twice a
    // 640 x 480 game with its frame where the second one is not.
    explicit TwoHeadDisplay(const std::filesystem::path& folder, bool largePrimary = false) {
        if (access(Server, X_OK) != 0 || access(Driver, R_OK) != 0 || access(Xrandr, X_OK) != 0 || geteuid() != 0)
            return;
        const std::filesystem::path config = folder / "twoheads.conf", log = folder / "twoheads.log";
        std::ofstream(config) << "Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n"
                                 "  VideoRam 256000\nEndSection\n"
                                 "Section \"Monitor\"\n  Identifier \"monitor\"\n  HorizSync 5.0-1000.0\n"
                                 "  VertRefresh 5.0-200.0\nEndSection\n"
                                 "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"dummy\"\n"
                                 "  Monitor \"monitor\"\n  DefaultDepth 24\n  SubSection \"Display\"\n"
                                 "    Depth 24\n    Virtual 4096 2048\n  EndSubSection\nEndSection\n";
        const std::string configPath = config.string(), logPath = log.string();
        const auto xrandr = [&](std::vector<const char*> args) {
            args.insert(args.begin(), {Xrandr, "-display", name_.c_str()});
            args.push_back(nullptr);
            posix_spawn_file_actions_t quiet;
            posix_spawn_file_actions_init(&quiet);
            posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            const int started = posix_spawn(&pid, Xrandr, &quiet, nullptr, const_cast<char**>(args.data()), environ);
            posix_spawn_file_actions_destroy(&quiet);
            if (started != 0) return false;
            int status = 0;
            waitpid(pid, &status, 0);
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        };
        // A display number no other server holds (the server refuses one
        // that is taken, and the next is tried); it serves once xrandr can
        // ask it.
        for (int tries = 0, number = 300 + getpid() % 300; tries < 20 && pid_ == 0; ++tries, ++number) {
            if (access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0) continue;
            name_ = ":" + std::to_string(number);
            // -noreset: the server would drop the layout when its last
            // client (xrandr) leaves.
            const char* argv[] = {Server, name_.c_str(), "-noreset", "-nolisten", "tcp", "-config", configPath.c_str(),
                                  "-logfile", logPath.c_str(), "-novtswitch", "-sharevts", nullptr};
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
            posix_spawn_file_actions_destroy(&actions);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (pid_ > 0 && !xrandr({"--query"})) {
                if (waitpid(pid_, nullptr, WNOHANG) != 0 || std::chrono::steady_clock::now() > until) {
                    kill(pid_, SIGTERM);
                    waitpid(pid_, nullptr, 0);
                    pid_ = 0;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        if (pid_ == 0) {
            name_.clear();
            return;
        }
        const bool primaryMode =
            !largePrimary || (xrandr({"--newmode", "primary", "193.25", "1920", "2056", "2256", "2592", "1200", "1203",
                                      "1209", "1245", "-hsync", "+vsync"}) &&
                              xrandr({"--addmode", "DUMMY0", "primary"}));
        if (primaryMode &&
            xrandr({"--newmode", "second", "63.50", "1024", "1072", "1176", "1328", "768", "771", "775", "798",
                    "-hsync", "+vsync"}) &&
            xrandr({"--addmode", "DUMMY1", "second"}) &&
            xrandr({"--output", "DUMMY0", "--mode", largePrimary ? "primary" : "1280x1024", "--pos", "0x0",
                    "--output", "DUMMY1", "--mode", "second", "--pos", largePrimary ? "1920x0" : "1280x0"}) &&
            // A full query: the server's answer to the quick one, which
            // programs ask, still names one output until it has probed them.
            xrandr({"--query"}))
            return;
        name_.clear();
    }
    ~TwoHeadDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Name() const { return name_; }
    bool Alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = 0;
    std::string name_;
};

}  // namespace startuptest
