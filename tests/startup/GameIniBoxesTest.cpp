// A Game.ini the game cannot write, as the player meets it: the real program
// on a private X server, its message boxes looked at on the display and
// answered by their close button, as a player would.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/startup/TopLevelWindows.h"
#include "tests/startup/VirtualDisplay.h"
#include "tools/gamegen/GameGen.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;


// The title a window shows in its title bar, as the desktop reads it.
std::string WindowTitle(const std::string& display, unsigned long window) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const std::string id = std::to_string(window);
    const char* argv[] = {"/usr/bin/xdotool", "getwindowname", id.c_str(), nullptr};
    std::vector<std::string> environment = {"DISPLAY=" + display};
    std::vector<char*> pointers;
    for (std::string& variable : environment) pointers.push_back(variable.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string title;
    char buffer[256];
    for (ssize_t got; spawned == 0 && (got = read(fds[0], buffer, sizeof buffer)) > 0;) title.append(buffer, got);
    close(fds[0]);
    if (spawned == 0) waitpid(pid, nullptr, 0);
    while (!title.empty() && title.back() == '\n') title.pop_back();
    return title;
}

// When a box came up: before the game's window, while the game runs (the
// loading screen and the title), or after the game was closed.
enum Moment { BeforeTheWindow, WhileRunning, AfterTheClose, kMoments };

struct BoxRun {
    int exitCode = -1;
    std::array<int, kMoments> writeErrors{};  // "書き込みエラー" boxes at each moment
    std::vector<std::string> otherBoxes;      // the titles of any other box
    std::string output;                       // the program's stdout and stderr
};

// How the game is closed once its title runs: the window's close button, as
// the player does, or SIGTERM, as a desktop that logs out does.
enum class Close { Button, Signal };

// Runs the program in `root` once in test play on `display`: every box is
// answered by its close button as it shows; two seconds after the title
// began the game is closed.
BoxRun RunAndAnswerBoxes(const fs::path& root, const std::string& display, const char* gpu, Close close) {
    BoxRun run;
    TopLevelWindows windows(display);
    if (!windows.Connected()) return run;
    const fs::path suppressions = root / "leaks.supp";
    // SDL's X11 start leaves one block of the system's D-Bus library behind.
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    std::vector<std::string> environment;
    const auto replaced = [](const char* variable) {
        for (const char* name : {"DISPLAY=", "SDL_VIDEODRIVER=", "VODOV_GPU=", "LP_NUM_THREADS=", "LSAN_OPTIONS=",
                                 "XDG_RUNTIME_DIR=", "LC_MESSAGES=", "LC_ALL="})
            if (std::strncmp(variable, name, std::strlen(name)) == 0) return true;
        return false;
    };
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (!replaced(*variable)) environment.push_back(*variable);
    // The messages in their Japanese form, as on a Japanese system; the
    // instance lock beside the game.
    for (const std::string& variable :
         {"DISPLAY=" + display, std::string("SDL_VIDEODRIVER=x11"), std::string("VODOV_GPU=") + gpu,
          std::string("LP_NUM_THREADS=0"), "LSAN_OPTIONS=suppressions=" + suppressions.string(),
          "XDG_RUNTIME_DIR=" + root.string(), std::string("LC_MESSAGES=ja_JP.UTF-8")})
        environment.push_back(variable);
    std::vector<char*> environmentPointers;
    for (std::string& variable : environment) environmentPointers.push_back(variable.data());
    environmentPointers.push_back(nullptr);
    std::string program = (root / "Game").string(), testPlay = "Test_Of_Main";
    char* argv[] = {program.data(), testPlay.data(), nullptr};
    const std::string outputPath = (root / "output.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, root.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    unsigned long gameWindow = 0;
    size_t looked = 0;
    bool closeAsked = false;
    std::chrono::steady_clock::time_point titleAt{};
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1002;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.exitCode = -1001;
            break;
        }
        windows.Poll();
        const std::vector<unsigned long>& mapped = windows.Mapped();
        for (; looked < mapped.size(); ++looked) {
            const unsigned long window = mapped[looked];
            const TopLevelWindows::Geometry geometry = windows.GeometryOf(window);
            if (window == gameWindow) continue;
            if (gameWindow == 0 && geometry.width == 640 && geometry.height == 480) {
                gameWindow = window;
                continue;
            }
            const std::string title = WindowTitle(display, window);
            const Moment moment = gameWindow == 0 ? BeforeTheWindow : closeAsked ? AfterTheClose : WhileRunning;
            if (title == "書き込みエラー") ++run.writeErrors[moment];
            else run.otherBoxes.push_back(title);
            windows.AskToClose(window);
        }
        if (gameWindow != 0 && !closeAsked) {
            if (titleAt == std::chrono::steady_clock::time_point{}) {
                if (startuptest::ReadText(root / "Log.txt").find("タイトル処理開始") != std::string::npos)
                    titleAt = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - titleAt > std::chrono::seconds(2)) {
                closeAsked = close == Close::Button ? windows.AskToClose(gameWindow) : kill(pid, SIGTERM) == 0;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.output = startuptest::ReadText(outputPath);
    return run;
}

}  // namespace

// A Game.ini the player made read-only is left as it is, and each write the
// game makes tells the player so with the write error's box: the start's
// first write (before the window), its second once the library and the MIDI
// library are up (over the loading screen), and the write of the player's
// settings at the end, after the window closed. The same boxes on every back
// end, whether the player closed the window or a signal ended the game; none
// falls back to a line on stderr.
TEST(GameIniBoxes, AReadOnlyFileShowsOneBoxAtEachWriteOnEveryBackEnd) {
    if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "no xdotool";
    const struct {
        const char* name;
        const char* gpu;  // VODOV_GPU
        int oldDirectX;   // "Old_DirectX_Use"
        Close close;
    } rows[] = {{"software, closed by its button", "0", 0, Close::Button},
                {"Direct3D 11, closed by its button", "1", 0, Close::Button},
                {"Direct3D 9, closed by its button", "1", 1, Close::Button},
                {"software, ended by SIGTERM", "0", 0, Close::Signal},
                {"Direct3D 11, ended by SIGTERM", "1", 0, Close::Signal},
                {"Direct3D 9, ended by SIGTERM", "1", 1, Close::Signal}};
    const fs::path root = fs::path(VODOV_TEST_BINARY_DIR) / "games" / "inireadonly";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        startuptest::VirtualDisplay display("800x600x24");
        if (display.Name().empty()) GTEST_SKIP() << "no Xvfb";
        fs::remove_all(root);
        fs::create_directories(root);
        fs::copy_file(GAME_BINARY, root / "Game");
        ASSERT_TRUE(gamegen::SampleGame().Write((root / "Data").string()));
        const std::string ini = "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\nFrameSkip=1\r\nOld_DirectX_Use=" +
                                std::to_string(row.oldDirectX) + "\r\n";
        std::ofstream(root / "Game.ini", std::ios::binary) << ini;
        fs::permissions(root / "Game.ini", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

        const BoxRun run = RunAndAnswerBoxes(root, display.Name(), row.gpu, row.close);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.writeErrors[BeforeTheWindow], 1) << run.output;
        EXPECT_EQ(run.writeErrors[WhileRunning], 1) << run.output;
        EXPECT_EQ(run.writeErrors[AfterTheClose], 1) << run.output;
        for (const std::string& title : run.otherBoxes) ADD_FAILURE() << "another box: " << title;
        EXPECT_EQ(run.output.find("Game.iniに書き込めませんでした"), std::string::npos) << run.output;
        EXPECT_NE(startuptest::ReadText(root / "Log.txt").find("タイトル処理開始"), std::string::npos);
        // The file as the player left it.
        EXPECT_EQ(startuptest::ReadText(root / "Game.ini"), ini);
        struct stat st {};
        ASSERT_EQ(stat((root / "Game.ini").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0444u);
    }
}
