// A message box that the start shows while the loading screen is up (the
// soundfont is missing; Game.ini is read-only) is answered, and the start goes
// on to the title on every back end, as it does without the box.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/startup/TopLevelWindows.h"
#include "tests/startup/VirtualDisplay.h"
#include "tools/gamegen/GameGen.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using startuptest::ReadText;


// Runs a program with the given environment and waits for its end.
bool RunTool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    std::vector<char*> argv, envp;
    std::vector<std::string> a = arguments, e = environment;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct BackEnd {
    const char* name;
    const char* gpu;  // VODOV_GPU
    int oldDirectX;   // "Old_DirectX_Use"
};

enum class Box { None, MissingSoundFont, ReadOnlyIni };

// What one start showed: the boxes answered before the close, and of them
// those shown while the game's window was up (over the loading screen), the
// title's picture (empty when it never showed), the logs and the exit code of
// the close.
struct StartSeen {
    int boxes = 0, overTheWindow = 0;
    std::vector<uint32_t> title;
    std::string log, errorLog, output;
    int code = -1;
};

constexpr int kWidth = 640, kHeight = 480;  // the sample game's window

std::mutex folderMutex;  // the sample's writer is not made for threads

// Starts the sample game in test play on a display of its own, on the back
// end given, with the box's cause laid out. Each box is answered with Enter
// as soon as it shows (again every few seconds while it stays), also one
// that the end shows after the close (the end writes Game.ini too); the boxes
// counted are those before the close. The title's picture is taken two
// seconds after the title began and the window's picture first held more
// than half non-black; then the window is closed. An error logged meanwhile
// closes it at once, with no picture taken.
StartSeen StartWithBox(const BackEnd& backEnd, Box box, const std::string& folderName) {
    StartSeen seen;
    const fs::path root = fs::path(VODOV_TEST_BINARY_DIR) / "games" / folderName;
    {
        std::lock_guard<std::mutex> guard(folderMutex);
        fs::remove_all(root);
        fs::create_directories(root);
        fs::copy_file(GAME_BINARY, root / "Game");
        if (!gamegen::SampleGame().Write((root / "Data").string())) return seen;
    }
    const fs::path ini = root / "Game.ini";
    std::ofstream(ini, std::ios::binary) << "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\nOld_DirectX_Use="
                                         << backEnd.oldDirectX << "\r\n";
    if (box == Box::ReadOnlyIni)
        fs::permissions(ini, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    startuptest::VirtualDisplay display("1024x768x24");
    if (display.Name().empty()) return seen;
    TopLevelWindows windows(display.Name());
    if (!windows.Connected()) return seen;

    // The environment is built for this run alone: runs go side by side.
    std::vector<std::string> environment;
    const std::set<std::string> replaced = {"DISPLAY",  "SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "VODOV_GPU",
                                            "VODOV_SOUNDFONT", "LSAN_OPTIONS", "XDG_RUNTIME_DIR", "LC_MESSAGES",
                                            "LC_ALL", "LP_NUM_THREADS"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "LC_ALL") environment.push_back("LC_CTYPE=" + entry.substr(entry.find('=') + 1));
        if (replaced.count(name) == 0) environment.push_back(entry);
    }
    std::vector<std::string> toolEnvironment = environment;
    toolEnvironment.push_back("DISPLAY=" + display.Name());
    const fs::path suppressions = root / "leaks.supp";
    // SDL's X11 start leaves one block of the system's D-Bus library behind.
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    environment.insert(environment.end(),
                       {"DISPLAY=" + display.Name(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                        std::string("VODOV_GPU=") + backEnd.gpu, "XDG_RUNTIME_DIR=" + root.string(),
                        "LC_MESSAGES=ja_JP.UTF-8", "LSAN_OPTIONS=suppressions=" + suppressions.string(),
                        // llvmpipe's own threads trip the leak checker's stop
                        // of the process at its end now and then.
                        "LP_NUM_THREADS=0"});
    if (box == Box::MissingSoundFont)
        environment.push_back("VODOV_SOUNDFONT=" + (root / "missing" / "GM.sf2").string());

    std::vector<std::string> arguments = {(root / "Game").string(), "Test_Of_Main"};
    std::vector<char*> argv, envp;
    for (std::string& s : arguments) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : environment) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string outputPath = (root / "output.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, root.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return seen;

    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    std::map<unsigned long, Clock::time_point> answeredAt;  // box -> last Enter
    Clock::time_point drawnAt{};
    bool closed = false;
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        const auto now = Clock::now();
        // Far longer than a start takes under the sanitizers on a busy machine.
        if (now - started > std::chrono::seconds(closed ? 120 : 90)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!closed && !ReadText(root / "Game_ErrorLog.txt").empty()) {
            kill(pid, SIGTERM);
            closed = true;
        }
        windows.Poll();
        // The game's window is the one of the game's size; the boxes are the
        // other windows shown.
        unsigned long game = 0;
        std::vector<unsigned long> boxes;
        for (unsigned long window : windows.Mapped()) {
            const TopLevelWindows::Geometry geometry = windows.GeometryOf(window);
            if (!geometry.viewable || geometry.width <= 32 || geometry.height <= 32) continue;
            if (geometry.width == kWidth && geometry.height == kHeight)
                game = window;
            else if (std::find(boxes.begin(), boxes.end(), window) == boxes.end())
                boxes.push_back(window);
        }
        for (unsigned long window : boxes) {
            // A box: Enter, as soon as it shows and while it stays.
            const auto answered = answeredAt.find(window);
            if (answered != answeredAt.end() && now - answered->second < std::chrono::seconds(3)) continue;
            windows.Focus(window);
            RunTool({"/usr/bin/xdotool", "key", "Return"}, toolEnvironment);
            if (answeredAt.count(window) == 0 && !closed) {
                ++seen.boxes;
                if (game != 0) ++seen.overTheWindow;
            }
            answeredAt[window] = Clock::now();
        }
        if (closed || game == 0 || ReadText(root / "Log.txt").find("タイトル処理開始") == std::string::npos) continue;
        const std::vector<uint32_t> picture = windows.Pixels(game, 0, 0, kWidth, kHeight);
        if (drawnAt == Clock::time_point{}) {
            if (picture.empty() || size_t(std::count(picture.begin(), picture.end(), 0u)) * 2 > picture.size())
                continue;
            drawnAt = now;
        }
        if (now - drawnAt < std::chrono::seconds(2)) continue;
        seen.title = picture;
        kill(pid, SIGTERM);
        closed = true;
    }
    // An unanswered box keeps the start from the title: the run ends by its
    // limit, and the close is never sent.
    if (!closed && WIFSIGNALED(status)) seen.code = -1;
    else seen.code = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    seen.log = ReadText(root / "Log.txt");
    seen.errorLog = ReadText(root / "Game_ErrorLog.txt");
    seen.output = ReadText(root / "output.txt");
    fs::permissions(ini, fs::perms::owner_write, fs::perm_options::add);
    return seen;
}

// The share of the pixels that would have to change colour to turn one
// picture's colours, counted, into the other's (clouds drifting over the sky
// count for nothing).
double ColoursMoved(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    std::map<uint32_t, long> count;
    for (uint32_t pixel : a) ++count[pixel];
    for (uint32_t pixel : b) --count[pixel];
    long moved = 0;
    for (const auto& [colour, difference] : count) moved += std::abs(difference);
    return double(moved) / 2.0 / double(std::max(a.size(), b.size()));
}

// On each back end: a start without a box (its title is the picture to
// show), one whose soundfont is missing (its box comes over the loading
// screen, before the databases are read) and one whose Game.ini the player
// made read-only (a box before the window, and another over the loading
// screen). The three starts of a back end run side by side, each on a
// display of its own. After the boxes each start reaches the same title, with
// no error, and a close ends it with 0.
TEST(BoxDuringStart, TheStartGoesOnToTheTitleAfterTheBoxOnEveryBackEnd) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
    if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "no xdotool";
    const BackEnd backEnds[] = {{"software", "0", 0}, {"Direct3D 11", "1", 0}, {"Direct3D 9", "1", 1}};
    const struct {
        const char* name;
        Box box;
    } rows[] = {{"no box", Box::None}, {"a missing soundfont", Box::MissingSoundFont},
                {"a read-only Game.ini", Box::ReadOnlyIni}};
    for (const BackEnd& backEnd : backEnds) {
        std::vector<StartSeen> seen(std::size(rows));
        std::vector<std::thread> starts;
        for (size_t i = 0; i < std::size(rows); ++i)
            starts.emplace_back([&, i] { seen[i] = StartWithBox(backEnd, rows[i].box, "boxstart" + std::to_string(i)); });
        for (std::thread& start : starts) start.join();
        for (size_t i = 0; i < std::size(rows); ++i) {
            SCOPED_TRACE(std::string(backEnd.name) + ", " + rows[i].name);
            const StartSeen& s = seen[i];
            // One box over the loading screen (the read-only file's first
            // comes before the window); none without a cause.
            EXPECT_EQ(s.overTheWindow, rows[i].box == Box::None ? 0 : 1) << s.output;
            if (rows[i].box == Box::None) {
                EXPECT_EQ(s.boxes, 0) << s.output;
            }
            EXPECT_EQ(s.errorLog, "");
            EXPECT_NE(s.log.find("タイトル処理開始"), std::string::npos);
            EXPECT_EQ(s.code, 0) << s.output;
            EXPECT_FALSE(s.title.empty()) << "no title\n" << s.output;
            if (i > 0 && !s.title.empty() && !seen[0].title.empty()) {
                EXPECT_LT(ColoursMoved(s.title, seen[0].title), 0.02);
            }
        }
    }
}

}  // namespace
