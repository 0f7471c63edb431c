// The built program started headless on generated games: the start-up order,
// abandoned start-ups, archive games, the "Start" protocol and an orderly end
// on a close request (SIGTERM reaches the window as a close).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include "MovieFixtures.h"
#include "Source/Library/Main/DxArchive_Writer.h"
#include "game/shell/ArchiveKeySettings.h"
#include "tests/support/SoundCapture.h"
#include "tests/startup/Desktop.h"
#include "tests/startup/TopLevelWindows.h"
#include "tests/startup/VirtualDisplay.h"
#include "tools/gamegen/GameGen.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using startuptest::ReadText;
using startuptest::TwoHeadDisplay;
using startuptest::VirtualDisplay;
using startuptest::WindowManager;

// A game folder holding a copy of the program (its folder is the game folder).
class GameFolder {
public:
    explicit GameFolder(const std::string& name) : root_(fs::path(VODOV_TEST_BINARY_DIR) / "games" / name) {
        fs::remove_all(root_);
        fs::create_directories(root_);
        fs::copy_file(GAME_BINARY, root_ / "Game");
    }
    const fs::path& Root() const { return root_; }
    // The system's locale the game starts with (its messages' language).
    void SetSystemLocale(const std::string& locale) { systemLocale_ = locale; }

    void WriteSampleData() { WriteData(gamegen::SampleGame()); }

    // Runs the game once, which leaves its instance lock file, and takes the
    // file's lock, as another running copy holds it: the next start meets
    // "another copy". The descriptor that holds it (closed: let go), or -1.
    int HoldInstanceLock() {
        if (Run({"Test_Of_Main"}, true) != 0) return -1;
        fs::path lock;
        for (const auto& entry : fs::directory_iterator(root_))
            if (entry.path().filename().string().rfind("vodov-instance-", 0) == 0) lock = entry.path();
        if (lock.empty()) return -1;
        const int held = open(lock.c_str(), O_RDWR | O_CLOEXEC);
        if (held >= 0 && flock(held, LOCK_EX | LOCK_NB) != 0) {
            close(held);
            return -1;
        }
        return held;
    }
    void WriteData(const gamegen::GameDescription& game) { ASSERT_TRUE(game.Write((root_ / "Data").string())); }

    // Packs the sample game's data folder into an archive; scheme 300 marks
    // the second key scheme in the high half of the header flags.
    void WriteArchive(const fs::path& archive, uint16_t scheme) {
        fs::path staging = root_ / "staging";
        ASSERT_TRUE(gamegen::SampleGame().Write(staging.string()));
        VoDov::ArchiveWriterNode tree;
        AddFolder(tree, staging);
        VoDov::ArchiveWriterOptions options;
        options.keyString = scheme == 0 ? ArchiveKeyCurrent : ArchiveKeySecondScheme;
        options.useDefaultKey = false;
        std::vector<uint8_t> image = VoDov::WriteArchiveImage(tree, options);
        ASSERT_GE(image.size(), 64u);
        image[46] = static_cast<uint8_t>(scheme);
        image[47] = static_cast<uint8_t>(scheme >> 8);
        fs::create_directories(archive.parent_path());
        ASSERT_TRUE(gamegen::WriteFileBytes(archive.string(), image));
        fs::remove_all(staging);
    }

    // Makes the archived Game.dat `size` zero bytes longer: the reader stops
    // at its end mark, the padding packs to almost nothing, and every read of
    // the file takes the whole decode.
    void PadArchivedGameDat(size_t size) { gameDatPadding_ = size; }

    // Starts the program in its folder; with closeAfterTitle it waits for the
    // title line of the log and then asks the window to close.
    int Run(const std::vector<std::string>& arguments, bool closeAfterTitle) {
        return Run(arguments, [&] { return closeAfterTitle && Log().find("タイトル処理開始") != std::string::npos; });
    }
    // Starts the program and asks its window to close once closeWhen holds.
    int Run(const std::vector<std::string>& arguments, const std::function<bool()>& closeWhen) {
        std::vector<std::string> argv = {(root_ / "Game").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (std::string& a : argv) pointers.push_back(a.data());
        pointers.push_back(nullptr);

        std::string outputPath = (root_ / "output.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, root_.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // The second-instance lock lives in the game folder, so that games
        // started elsewhere on this machine meanwhile are not "this game".
        std::vector<std::string> environment;
        // The messages are checked in their Japanese source form, so the
        // game starts on a Japanese system; LC_ALL would override that and
        // keeps its say over the character type only.
        for (char** variable = environ; *variable != nullptr; ++variable) {
            if (std::strncmp(*variable, "XDG_RUNTIME_DIR=", 16) == 0 || std::strncmp(*variable, "LC_MESSAGES=", 12) == 0)
                continue;
            if (std::strncmp(*variable, "LC_ALL=", 7) == 0) {
                environment.push_back(std::string("LC_CTYPE=") + (*variable + 7));
                continue;
            }
            environment.push_back(*variable);
        }
        environment.push_back("XDG_RUNTIME_DIR=" + root_.string());
        environment.push_back("LC_MESSAGES=" + systemLocale_);
        std::vector<char*> environmentPointers;
        for (std::string& e : environment) environmentPointers.push_back(e.data());
        environmentPointers.push_back(nullptr);
        pid_t pid = 0;
        int spawned =
            posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environmentPointers.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return -1000;
        pid_ = pid;

        auto deadline = std::chrono::steady_clock::now() + runFor_;
        bool closed = false;
        std::chrono::steady_clock::time_point closedAt;
        int status = 0;
        for (;;) {
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                if (closed) closeToExit_ = std::chrono::steady_clock::now() - closedAt;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1001;
            }
            if (!closed && closeWhen()) {
                std::this_thread::sleep_for(closeDelay_);
                kill(pid, SIGTERM);
                closedAt = std::chrono::steady_clock::now();
                closed = true;
            }
            std::this_thread::sleep_for(closed ? std::chrono::microseconds(20000) : pollEvery_);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1002;
    }
    // The process of the last run (while it runs, too).
    pid_t Pid() const { return pid_; }
    // How often Run asks whether to close the program (every 20 ms unless set).
    void SetPollInterval(std::chrono::microseconds interval) { pollEvery_ = interval; }

    // How long the close request follows the condition that asks for it.
    void SetCloseDelay(std::chrono::milliseconds delay) { closeDelay_ = delay; }
    // How long a run may take before the game is killed and the run fails.
    void SetRunLimit(std::chrono::seconds limit) { runFor_ = limit; }
    // From the close request to the end of the process, in the last run.
    std::chrono::duration<double> CloseToExit() const { return closeToExit_; }
    std::string Log() const { return ReadText(root_ / "Log.txt"); }
    std::string Output() const { return ReadText(root_ / "output.txt"); }
    std::string Ini() const { return ReadText(root_ / "Game.ini"); }
    std::string ErrorLog() const { return ReadText(root_ / "Game_ErrorLog.txt"); }

private:
    std::string systemLocale_ = "ja_JP.UTF-8";
    void AddFolder(VoDov::ArchiveWriterNode& node, const fs::path& folder) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            VoDov::ArchiveWriterNode child;
            child.name = entry.path().filename().string();
            if (entry.is_directory()) {
                child.folder = true;
                AddFolder(child, entry.path());
            } else {
                std::string bytes = ReadText(entry.path());
                child.data.assign(bytes.begin(), bytes.end());
                if (child.name == "Game.dat") child.data.resize(child.data.size() + gameDatPadding_);
                child.form = VoDov::ArchiveStoredForm::LZ;
            }
            node.children.push_back(std::move(child));
        }
    }

    size_t gameDatPadding_ = 0;
    pid_t pid_ = 0;
    std::chrono::microseconds pollEvery_{20000};
    std::chrono::duration<double> closeToExit_{-1.0};
    std::chrono::milliseconds closeDelay_{300};
    std::chrono::seconds runFor_{60};

    fs::path root_;
};

// Positions of the lines in the log, in the order given; npos when missing.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        at = found + line.size();
    }
}

// Every line of the log: its time and indent, then one step's text. The
// steps' lines are each a line of their own, none run on into the next.
void ExpectOneStepPerLine(const std::string& log, const std::vector<std::string>& steps) {
    std::vector<std::string> texts;
    std::istringstream lines(log.substr(log.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0));
    for (std::string line; std::getline(lines, line);) {
        ASSERT_TRUE(!line.empty() && line.back() == '\r') << "not ended by CR LF: " << line;
        line.pop_back();
        const size_t digits = line.find_first_not_of("0123456789");
        ASSERT_TRUE(digits != 0 && digits != std::string::npos && line[digits] == ':') << "no time: " << line;
        const size_t text = line.find_first_not_of('\t', digits + 1);
        texts.push_back(text == std::string::npos ? std::string() : line.substr(text));
    }
    for (const std::string& step : steps)
        EXPECT_NE(std::find(texts.begin(), texts.end(), step), texts.end()) << "not a line of its own: " << step;
}

TEST(Startup, TestPlayStartsInOrderAndEndsOnClose) {
    GameFolder game("normal");
    game.WriteSampleData();
    ASSERT_EQ(game.Run({"Test_Of_Main"}, true), 0) << game.Output();
    ExpectInOrder(game.Log(), {"Main 初期化開始", "ゲーム基本情報ファイル読み込み完了", "ＶｏＤｏｖライブラリの初期化処理開始",
                               "システムの情報を出力します", "ＣＯＭの初期化... 成功", "ウインドウの作成に成功しました",
                               "DirectInput関係初期化処理", "ＶｏＤｏｖライブラリの初期化処理終了", "タイトル処理開始",
                               "ウインドウが破棄されようとしています", "ＣＯＭを終了... 完了"});
    ExpectOneStepPerLine(game.Log(), {"ディスプレイ情報のセットアップ開始", "ディスプレイ情報のセットアップ完了",
                                      "Main 初期化開始", "ゲーム基本情報ファイル読み込み完了",
                                      "ＶｏＤｏｖライブラリの初期化処理開始", "ウインドウの作成に成功しました",
                                      "ＶｏＤｏｖライブラリの初期化処理終了", "タイトル処理開始",
                                      "ウインドウが破棄されようとしています", "ウィンドウ関連の終了処理... 完了",
                                      "ＣＯＭを終了... 完了"});
    std::string ini = game.Ini();
    EXPECT_EQ(ini.rfind("Start=0\r\nSoftModeFlag=0\r\n", 0), 0u) << ini;
    EXPECT_EQ(ini.find("\n\n"), std::string::npos);
    EXPECT_EQ(game.Output().find("Game.dat"), std::string::npos) << game.Output();
}

TEST(Startup, GameEndsItselfThroughItsEndCommand) {
    GameFolder folder("ending");
    gamegen::GameDescription game = gamegen::SampleGame();
    game.commonEvents.clear();
    // Runs at once (variable 1 is 0): waits 20 frames, then ends the game.
    CommonEvent& ending = game.AddCommonEvent("Ending", {gamegen::Command({180, 20}), gamegen::Command({175})});
    ending.startByte = 0x21;
    ending.conditionVariable = 2000001;
    ending.conditionValue = 0;
    folder.WriteData(game);
    ASSERT_EQ(folder.Run({"Test_Of_Main"}, false), 0) << folder.Output();
    ExpectInOrder(folder.Log(), {"タイトル処理開始", "ウインドウが破棄されようとしています", "ＣＯＭを終了... 完了"});
    EXPECT_EQ(folder.Ini().rfind("Start=0\r\n", 0), 0u);
}

// A start without its data folder stops with its message, in the system's
// language. Its end still writes the player's settings back, in the language
// the file was last written in by the game (a run that never read the game's
// data knows only the system's): the file comes back as the player left it.
// A file the player made read-only is left as it is, with the write error's
// message.
TEST(Startup, MissingDataFolderStopsWithMessage) {
    const std::string settings = "\r\nFrameSkip=2\r\nProxy=\r\nProxyPort=\r\nScreenShotFlag=0\r\nF12_Reset=1\r\n"
                                 "Display_Number=0\r\nOld_DirectX_Use=0\r\nClipBoard_Use=1\r\nMainText_to_ClipBoard=0\r\n";
    const struct {
        const char* name;
        const char* locale;
        const char* message;
        std::string ini;  // as the player left it; empty: no file
        bool readOnly = false;
    } rows[] = {
        {"no file", "ja_JP.UTF-8", "以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。", ""},
        {"a Japanese game, an English system", "en_US.UTF-8", "The following game data folder could not be found",
         "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\nSEandBGM=1  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり" +
             settings},
        {"an English game, a Japanese system", "ja_JP.UTF-8", "以下のゲームデータのフォルダが見つかりませんでした",
         "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\nSEandBGM=2  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON" +
             settings},
        {"a file the player made read-only", "ja_JP.UTF-8", "Game.iniに書き込めませんでした。",
         "Start=1\r\nFrameSkip=2\r\n", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        GameFolder game("nodata");
        game.SetSystemLocale(row.locale);
        if (!row.ini.empty()) std::ofstream(game.Root() / "Game.ini", std::ios::binary) << row.ini;
        if (row.readOnly)
            fs::permissions(game.Root() / "Game.ini",
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        // A failed start is no normal end: a script can tell them apart.
        ASSERT_EQ(game.Run({}, false), 1);
        EXPECT_NE(game.Output().find(row.message), std::string::npos) << game.Output();
        EXPECT_NE(game.Output().find("/nodata/Data/"), std::string::npos);
        // The library never started, and the end still writes the settings,
        // unless the player made the file read-only: then it says so.
        if (!row.readOnly) {
            EXPECT_EQ(game.Ini().rfind("Start=0\r\n", 0), 0u);
        }
        if (!row.ini.empty()) {
            EXPECT_EQ(game.Ini(), row.ini);
        }
    }
}

// Without its common events no game can run: the reset pass says why and the
// program ends in order, the library shut down and Game.ini written.
TEST(Startup, UnreadableCommonEventsEndTheProgram) {
    GameFolder game("nocommon");
    game.WriteSampleData();
    fs::remove(game.Root() / "Data" / "BasicData" / "CommonEvent.dat");
    ASSERT_EQ(game.Run({"Test_Of_Main"}, false), 0) << game.Output();
    EXPECT_NE(game.Output().find("コモンイベントデータの読み込みに失敗しました"), std::string::npos) << game.Output();
    ExpectInOrder(game.Log(), {"タイトル処理開始", "ＣＯＭを終了... 完了"});
    EXPECT_EQ(game.Ini().rfind("Start=0\r\n", 0), 0u) << game.Ini();
}

TEST(Startup, ArchiveOnlyGameReadsItsData) {
    GameFolder game("archive");
    game.WriteArchive(game.Root() / "Data.yelt", 0);
    ASSERT_FALSE(fs::exists(game.Root() / "Data"));
    ASSERT_EQ(game.Run({"Test_Of_Main"}, true), 0) << game.Output();
    EXPECT_NE(game.Log().find("タイトル処理開始"), std::string::npos);
    // Every data file came out of the archive: no reader complained.
    EXPECT_EQ(game.Output().find("Game.dat"), std::string::npos) << game.Output();
    EXPECT_EQ(game.Output().find("CommonEvent"), std::string::npos) << game.Output();
    EXPECT_EQ(game.Output().find("DataBase"), std::string::npos) << game.Output();
}

// The sample game's data folder packed by the archive tool with its defaults
// runs from the archive alone.
TEST(Startup, ToolPackedSampleGameRunsFromItsArchive) {
    GameFolder game("toolarchive");
    game.WriteSampleData();
    const std::string archive = (game.Root() / "Data.yelt").string();
    const std::string data = (game.Root() / "Data").string();
    std::vector<std::string> arguments = {ARCHIVE_TOOL, "pack", data, archive};
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, ARCHIVE_TOOL, nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    fs::remove_all(data);
    ASSERT_EQ(game.Run({"Test_Of_Main"}, true), 0) << game.Output();
    EXPECT_NE(game.Log().find("タイトル処理開始"), std::string::npos) << game.Output();
    EXPECT_EQ(game.Output().find("Game.dat"), std::string::npos) << game.Output();
}

// The start-up decodes Game.dat once: the first reset pass takes that decode.
// Counted as the opens of the file whose bytes were read (inotify merges only
// equal events in a row, so each such open shows one run of access events).
TEST(Startup, GameDatIsReadOnce) {
    GameFolder game("readonce");
    game.WriteSampleData();
    int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (game.Root() / "Data" / "BasicData" / "Game.dat").c_str(),
                                IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE),
              0);
    ASSERT_EQ(game.Run({"Test_Of_Main"}, true), 0) << game.Output();
    int reads = 0;
    bool inAccess = false;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + got; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len) {
            bool access = (reinterpret_cast<inotify_event*>(at)->mask & IN_ACCESS) != 0;
            if (access && !inAccess) ++reads;
            inAccess = access;
        }
    close(watch);
    EXPECT_EQ(reads, 1);
    EXPECT_NE(game.Log().find("タイトル処理開始"), std::string::npos);
}

// A close request while the start-up is still loading (here a large archived
// Game.dat) ends the loading at once and the program in order: within a second
// more than the same program's end after a close at its title. The player's
// settings in Game.ini are kept, whether the loading had read them or not:
// the file the player left comes back as it was.
TEST(Startup, CloseDuringLoadingEndsInOrder) {
    GameFolder game("slowload");
    game.PadArchivedGameDat(size_t{24} << 20);
    game.WriteArchive(game.Root() / "Data.yelt", 0);
    ASSERT_EQ(game.Run({"Test_Of_Main"}, true), 0) << game.Output();
    const double ending = game.CloseToExit().count();
    ASSERT_GE(ending, 0.0);

    fs::remove(game.Root() / "Log.txt");
    // The file as the run left it, with the player's changes.
    std::string ini = game.Ini();
    ASSERT_NE(ini.find("SEandBGM=3  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\r\n"), std::string::npos) << ini;
    for (const auto& [from, to] : {std::pair{"FrameSkip=0\r\n", "FrameSkip=2\r\n"},
                                   {"ScreenShotFlag=1\r\n", "ScreenShotFlag=0\r\n"},
                                   {"F12_Reset=1\r\n", "F12_Reset=0\r\n"},
                                   {"ClipBoard_Use=1\r\n", "ClipBoard_Use=0\r\n"}}) {
        const size_t at = ini.find(from);
        ASSERT_NE(at, std::string::npos) << from << ini;
        ini.replace(at, std::string(from).size(), to);
    }
    std::ofstream(game.Root() / "Game.ini", std::ios::binary) << ini;
    game.SetCloseDelay(std::chrono::milliseconds(0));
    ASSERT_EQ(game.Run({"Test_Of_Main"}, [&] { return game.Log().find("Main 初期化開始") != std::string::npos; }), 0)
        << game.Output();
    EXPECT_GE(game.CloseToExit().count(), 0.0);
    EXPECT_LT(game.CloseToExit().count(), ending + 1.0) << "the end alone takes " << ending << " s";
    std::string log = game.Log();
    EXPECT_EQ(log.find("タイトル処理開始"), std::string::npos) << log;
    EXPECT_EQ(game.Ini(), ini);
}


// While an error box is open, SIGTERM closes it and the program ends as a
// window close ends it (here the box that says another copy is running).
TEST(Startup, CloseSignalEndsTheProgramDuringAnErrorBox) {
    VirtualDisplay display;
    if (display.Name().empty() || !display.Alive()) GTEST_SKIP() << "no Xvfb";
    GameFolder game("errorbox");
    game.WriteSampleData();
    const int held = game.HoldInstanceLock();
    ASSERT_GE(held, 0) << game.Output();
    fs::remove(game.Root() / "Log.txt");
    const std::string driver = std::getenv("SDL_VIDEODRIVER") != nullptr ? std::getenv("SDL_VIDEODRIVER") : "";
    setenv("DISPLAY", display.Name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // SDL's X11 start leaves one block of the system's D-Bus library behind;
    // leaks of the program's own code are still reported.
    const fs::path suppressions = game.Root() / "leaks.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    setenv("LSAN_OPTIONS", ("suppressions=" + suppressions.string()).c_str(), 1);
    game.SetCloseDelay(std::chrono::milliseconds(1500));
    const int code = game.Run({"Test_Of_Main"}, [&] { return game.Log().find("二重起動されています") != std::string::npos; });
    unsetenv("DISPLAY");
    unsetenv("LSAN_OPTIONS");
    if (driver.empty()) unsetenv("SDL_VIDEODRIVER");
    else setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
    close(held);
    ASSERT_TRUE(display.Alive());
    // The refused start is a failed start, closed or not.
    ASSERT_EQ(code, 1) << game.Output();
    EXPECT_LT(game.CloseToExit().count(), 10.0);
    EXPECT_NE(game.Output().find("すでにGame.exeが実行されている可能性があります。"), std::string::npos) << game.Output();
    EXPECT_EQ(game.Ini().rfind("Start=0\r\n", 0), 0u) << game.Ini();
}

// Environment variables set for one test and put back after it.
class ScopedEnvironment {
public:
    // value null: unset.
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
        if (value != nullptr) setenv(name, value, 1);
        else unsetenv(name);
    }
    // SDL's start on an X server leaves one block of the system's D-Bus
    // library behind: that block alone is kept from the leak report (a file
    // in folder), leaks of the program's own code are still reported.
    void LeaveDbusBlockOutOfLeaks(const fs::path& folder) {
        const fs::path suppressions = folder / "leaks.supp";
        std::ofstream(suppressions) << "leak:libdbus-1.so\n";
        Set("LSAN_OPTIONS", ("suppressions=" + suppressions.string()).c_str());
    }
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->set) setenv(it->name.c_str(), it->value.c_str(), 1);
            else unsetenv(it->name.c_str());
        }
    }

private:
    struct Saved {
        std::string name;
        bool set;
        std::string value;
    };
    std::vector<Saved> saved_;
};

// Without a display no window can be made: the start fails at once with the
// reason on stderr and a non-zero exit, instead of running unseen.
TEST(Startup, WithoutADisplayTheStartFailsWithItsReason) {
    // DISPLAY unset, or naming no server.
    for (const char* display : {static_cast<const char*>(nullptr), ":4711"}) {
        SCOPED_TRACE(display != nullptr ? display : "unset");
        GameFolder game("nodisplay");
        game.WriteSampleData();
        ScopedEnvironment environment;
        for (const char* name : {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) environment.Set(name, nullptr);
        environment.Set("DISPLAY", display);
        environment.LeaveDbusBlockOutOfLeaks(game.Root());
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(game.Run({}, false), 1) << game.Output();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        // Once: the box says it, on stderr where it cannot be shown.
        const std::string output = game.Output();
        const size_t first = output.find("ウインドウの作成に失敗しました: ");
        EXPECT_NE(first, std::string::npos) << output;
        EXPECT_EQ(output.find("ウインドウの作成に失敗しました", first + 1), std::string::npos) << output;
        // No other copy runs: no advice to end one.
        EXPECT_EQ(game.Output().find("Ctrl+Alt+Del"), std::string::npos) << game.Output();
        EXPECT_EQ(game.Ini().rfind("Start=0\r\n", 0), 0u) << game.Ini();
    }
}

// The game's window as a desktop shows it: one window is put on the screen
// and stays there through the loading screen and the title's first frames
// until the game is closed; none goes away and comes back meanwhile, which a
// player would see as the window flashing.
TEST(Startup, TheFirstWindowShownStaysUntilTheGameIsClosed) {
    VirtualDisplay display;
    if (display.Name().empty() || !display.Alive()) GTEST_SKIP() << "no Xvfb";
    TopLevelWindows windows(display.Name());
    ASSERT_TRUE(windows.Connected());
    GameFolder game("onewindow");
    game.WriteSampleData();
    ScopedEnvironment environment;
    environment.Set("DISPLAY", display.Name().c_str());
    environment.Set("SDL_VIDEODRIVER", "x11");
    environment.LeaveDbusBlockOutOfLeaks(game.Root());
    // Closed two seconds after the title began, its frames drawn meanwhile;
    // what the desktop saw up to the close is kept apart from the end.
    game.SetCloseDelay(std::chrono::milliseconds(0));
    std::chrono::steady_clock::time_point titleAt{};
    const int code = game.Run({"Test_Of_Main"}, [&] {
        windows.Poll();
        if (titleAt == std::chrono::steady_clock::time_point{}) {
            if (game.Log().find("タイトル処理開始") != std::string::npos) titleAt = std::chrono::steady_clock::now();
            return false;
        }
        return std::chrono::steady_clock::now() - titleAt > std::chrono::seconds(2);
    });
    const std::vector<unsigned long> mappedBeforeClose = windows.Mapped(), removedBeforeClose = windows.Removed();
    windows.Poll();
    ASSERT_EQ(code, 0) << game.Output();
    ASSERT_TRUE(display.Alive());
    ASSERT_EQ(mappedBeforeClose.size(), 1u) << "windows put on the screen before the close";
    const unsigned long window = mappedBeforeClose[0];
    EXPECT_EQ(std::count(removedBeforeClose.begin(), removedBeforeClose.end(), window), 0)
        << "the window went away before the close";
    EXPECT_EQ(windows.Mapped().size(), 1u) << "no window appears while the game ends";
    EXPECT_GE(std::count(windows.Removed().begin(), windows.Removed().end(), window), 1)
        << "the window goes when the game is closed";
}

// The signals a process catches, as the kernel shows them (bit n - 1 for
// signal n); 0 when it cannot be read.
uint64_t CaughtSignals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 16);
    return 0;
}

// A game magnified to a window far larger than the display (640 x 480
// magnified 25 times: 16000 x 12000 on a 1280 x 1024 screen) ends in order
// within a few seconds of SIGTERM on every back end, whenever the signal
// comes: once the library has started, while the loading screen fades in
// (the window is drawn only where the display shows it, the fade takes the
// close between its steps, and a lock of a corner of the back buffer reads
// that corner alone); as soon as its window is on the display, and once the
// library has gone on to build the screens of that size (the start ends at
// its next step, and builds no more); and right after the process started,
// before anything of the game was read (then nothing is written, Game.ini
// left as the player had it: the run never knew the game folder).
TEST(Startup, CloseSignalEndsAGameFarLargerThanTheDisplay) {
    enum class When { LibraryStarted, WindowShown, BuildingScreens, ProcessStarted };
    const struct BackEnd {
        const char* name;
        const char* gpu;
        int oldDirectX;
        const char* device;  // the device the log says was made, none in software
    } software = {"software", "0", 0, nullptr},
      direct3D11 = {"Direct3D 11", "1", 0, "ID3D11Device オブジェクトを取得します.... 成功"},
      direct3D9 = {"Direct3D 9", "1", 1, "IDirect3DDevice9 オブジェクトを取得します"};
    const struct {
        BackEnd backEnd;
        When when;
        const char* name;
    } rows[] = {
        {software, When::LibraryStarted, "software, once the library started"},
        {direct3D11, When::LibraryStarted, "Direct3D 11, once the library started"},
        {direct3D9, When::LibraryStarted, "Direct3D 9, once the library started"},
        {software, When::WindowShown, "software, once the window shows"},
        {direct3D11, When::WindowShown, "Direct3D 11, once the window shows"},
        {direct3D9, When::WindowShown, "Direct3D 9, once the window shows"},
        {software, When::BuildingScreens, "software, while the library builds its screens"},
        {direct3D11, When::BuildingScreens, "Direct3D 11, while the library builds its screens"},
        {direct3D9, When::BuildingScreens, "Direct3D 9, while the library builds its screens"},
        {software, When::ProcessStarted, "right after the process started"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const BackEnd& backEnd = row.backEnd;
        VirtualDisplay display("1280x1024x24");
        if (display.Name().empty() || !display.Alive()) GTEST_SKIP() << "no Xvfb";
        TopLevelWindows windows(display.Name());
        ASSERT_TRUE(windows.Connected());
        GameFolder game("farlarger");
        gamegen::ScreenShape shape;
        shape.magnification = 25;
        game.WriteData(gamegen::SampleGame(shape));
        const std::string ini = "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\nFrameSkip=1\r\nOld_DirectX_Use=" +
                                std::to_string(backEnd.oldDirectX) + "\r\n";
        std::ofstream(game.Root() / "Game.ini", std::ios::binary) << ini;
        ScopedEnvironment environment;
        environment.Set("DISPLAY", display.Name().c_str());
        environment.Set("SDL_VIDEODRIVER", "x11");
        environment.Set("VODOV_GPU", backEnd.gpu);
        // llvmpipe's own threads trip the leak checker's stop of the process
        // at its end now and then.
        environment.Set("LP_NUM_THREADS", "0");
        environment.LeaveDbusBlockOutOfLeaks(game.Root());
        game.SetRunLimit(std::chrono::seconds(180));
        std::function<bool()> closeWhen;
        if (row.when == When::LibraryStarted) {
            // Sent once the library has started, while the loading screen fades in.
            game.SetCloseDelay(std::chrono::milliseconds(500));
            closeWhen = [&] { return game.Log().find("ＶｏＤｏｖライブラリの初期化処理終了") != std::string::npos; };
        } else if (row.when == When::WindowShown) {
            game.SetCloseDelay(std::chrono::milliseconds(0));
            closeWhen = [&] {
                windows.Poll();
                return !windows.Mapped().empty();
            };
        } else if (row.when == When::BuildingScreens) {
            // Once the input has started, the last step that looks at the
            // window's events before the graphics start.
            game.SetCloseDelay(std::chrono::milliseconds(0));
            game.SetPollInterval(std::chrono::microseconds(2000));
            closeWhen = [&] { return game.Log().find("DirectInput 関連の初期化は正常に終了しました") != std::string::npos; };
        } else {
            // As soon as the program catches the signal (one that comes while
            // the system still loads the program kills it, whatever the
            // program does).
            game.SetCloseDelay(std::chrono::milliseconds(0));
            game.SetPollInterval(std::chrono::microseconds(200));
            closeWhen = [&] { return (CaughtSignals(game.Pid()) & (uint64_t{1} << (SIGTERM - 1))) != 0; };
        }
        ASSERT_EQ(game.Run({"Test_Of_Main"}, closeWhen), 0) << game.Output();
        // Within seconds; before the loading screen, where a step of a
        // screen this large may take seconds itself, within a few. Direct3D
        // 9's frames of the loading screen at this size take the longest on
        // the one rasteriser thread the tests draw with, and the close comes
        // at the end of the frame under way: some seconds more (8 to 9.5 s
        // here, against 3 to 6 s on the other back ends).
        const bool slowFrames = row.when == When::LibraryStarted && backEnd.oldDirectX == 1;
        EXPECT_LT(game.CloseToExit().count(), slowFrames ? 14.0 : row.when == When::LibraryStarted ? 8.0 : 5.0);
        if (row.when == When::ProcessStarted) {
            // Ended before its first step: nothing of the game was read,
            // nothing written.
            EXPECT_EQ(game.Ini(), ini);
            EXPECT_EQ(game.Log().find("Main 初期化開始"), std::string::npos) << game.Log();
            windows.Poll();
            EXPECT_TRUE(windows.Mapped().empty());
            continue;
        }
        EXPECT_EQ(game.Ini().rfind("Start=0\r\n", 0), 0u) << game.Ini();
        EXPECT_NE(game.Ini().find("FrameSkip=1\r\n"), std::string::npos) << game.Ini();
        if (row.when != When::LibraryStarted) continue;
        // The back end asked for is the one that drew.
        const std::string log = game.Log();
        for (const char* device : {direct3D11.device, direct3D9.device})
            EXPECT_EQ(log.find(device) != std::string::npos, device == backEnd.device) << device;
    }
}

// The village's music as the game plays it, captured on SDL's disk driver
// (48000 Hz, two float channels) while every core is busy: it is whole from
// its first sample. Its first note fades in over 10 ms and lasts half a
// second; a start cut short would begin loud, with a click.
TEST(Startup, TheFirstMusicIsWholeFromItsFirstSampleOnABusyMachine) {
    constexpr size_t kRate = 48000, kFrameBytes = 8;
    GameFolder folder("firstmusic");
    gamegen::GameDescription game = gamegen::SampleGame();
    game.systemDatabase.types[0].entries[0].numbers[1] = -1;  // the village without its wind
    folder.WriteData(game);
    const fs::path disk = folder.Root() / "disk.raw";
    ScopedEnvironment environment;
    environment.Set("SDL_AUDIODRIVER", "disk");
    environment.Set("SDL_DISKAUDIOFILE", disk.c_str());
    auto left = [&] {
        const std::string bytes = ReadText(disk);
        std::vector<float> samples(bytes.size() / kFrameBytes);
        for (size_t i = 0; i < samples.size(); ++i) std::memcpy(&samples[i], &bytes[kFrameBytes * i], 4);
        return samples;
    };
    soundcapture::BusyCores busy;
    folder.SetCloseDelay(std::chrono::milliseconds(0));
    const int code = folder.Run({}, [&] {
        const std::vector<float> samples = left();
        return samples.size() > soundcapture::FirstSound(samples) + kRate;
    });
    busy.Stop();
    ASSERT_EQ(code, 0) << folder.Output();
    soundcapture::ExpectFieldMusicWholeFromTheStart(left(), kRate);
}

TEST(Startup, ArchivesOfTwoSchemesStopWithBothNames) {
    GameFolder game("schemes");
    fs::create_directories(game.Root() / "Data");
    game.WriteArchive(game.Root() / "Data" / "a.yelt", 0);
    game.WriteArchive(game.Root() / "Data" / "b.yelt", 300);
    ASSERT_EQ(game.Run({}, false), 1);
    std::string output = game.Output();
    size_t message = output.find("以下の2つの暗号化データの種類が異なります。");
    ASSERT_NE(message, std::string::npos) << output;
    EXPECT_NE(output.find("a.yelt", message), std::string::npos);
    EXPECT_NE(output.find("b.yelt", message), std::string::npos);
}

// "Start=1" left by a start that was cut off: the next start says so and
// draws in software from then on. A "Start" number that only its lowest 32
// bits would make 1 is no such mark.
TEST(Startup, FailedPreviousStartSelectsSoftwareDrawing) {
    const struct {
        const char* start;
        bool failed;
    } rows[] = {{"1", true}, {"4294967297", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.start);
        GameFolder game("restart");
        game.WriteSampleData();
        {
            std::ofstream ini(game.Root() / "Game.ini", std::ios::binary);
            ini << "Start=" << row.start << "\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\nFrameSkip=7\r\n";
        }
        ASSERT_EQ(game.Run({"Test_Of_Main"}, true), 0) << game.Output();
        EXPECT_EQ(game.Output().find("前回の起動失敗を検知しました。") != std::string::npos, row.failed)
            << game.Output();
        std::string ini = game.Ini();
        EXPECT_NE(ini.find(row.failed ? "Start=0\r\nSoftModeFlag=1\r\n" : "Start=0\r\nSoftModeFlag=0\r\n"),
                  std::string::npos)
            << ini;
        // "FrameSkip" 7 is clamped to 2 and written back at the end.
        EXPECT_NE(ini.find("FrameSkip=2\r\n"), std::string::npos) << ini;
    }
}

// Presses a key on the display's focused window, as the player would. The
// game reads keys as a state per frame: the key is held for a while, so that
// some frame sees it down.
bool PressKey(const char* key) {
    auto xdotool = [](const char* action, const char* name) {
        const char* argv[] = {"/usr/bin/xdotool", action, name, nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    const bool down = xdotool("keydown", key);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return xdotool("keyup", key) && down;
}

// Presses a key (xdotool's name) down, or lets it go: a key the player holds.
bool HoldKey(const char* key, bool down) {
    const char* argv[] = {"/usr/bin/xdotool", down ? "keydown" : "keyup", key, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A back end as the player picks it (VODOV_GPU and "Old_DirectX_Use"), and a
// game that asks for smooth scaling or not (basic-data byte 18).
struct DrawingBackEnd {
    const char* name;
    const char* gpu;
    int oldDirectX;
    int smooth;
};

std::ostream& operator<<(std::ostream& out, const DrawingBackEnd& backEnd) { return out << backEnd.name; }

// One look at the game's window: where it is, how large, how much of the
// top-left quarter of its picture is not black, and the colours of the upper
// half of that quarter (the title's sky, wall and grass, which do not move;
// the menu below them fades).
struct WindowLook {
    TopLevelWindows::Geometry geometry;
    // The top-level window around it: the window manager's frame, title bar
    // included (the window itself on a bare X server).
    TopLevelWindows::Geometry frame;
    // The frame's sizes as the window manager names them for the window.
    TopLevelWindows::Extents extents;
    double drawnShare = 0;
    std::set<uint32_t> colours;
    // The picture's first and last rows at a quarter of the width, and
    // whether its last column is drawn half-way down.
    int firstRow = -1, lastRow = -1;
    bool lastColumnDrawn = false;
    // The smallest rectangle that holds everything drawn (not black) in the
    // window, edges included.
    int top = -1, bottom = -1, left = -1, right = -1;
};

// Moves the pointer to a point of the screen and, with click, clicks the left
// mouse button there, as the player would.
bool PointAt(int x, int y, bool click = false) {
    const std::string column = std::to_string(x), row = std::to_string(y);
    const char* argv[] = {"/usr/bin/xdotool", "mousemove", column.c_str(), row.c_str(),
                          click ? "click" : nullptr, "1", nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int Luminance(uint32_t colour) {
    return static_cast<int>((299 * (colour >> 16 & 0xFF) + 587 * (colour >> 8 & 0xFF) + 114 * (colour & 0xFF)) / 1000);
}

// A message box as the display shows it, looked at once it is drawn.
struct BoxLook {
    unsigned long window = 0;
    long process = 0;  // the process it names as its own
    TopLevelWindows::Geometry geometry;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, top row first
    std::chrono::steady_clock::time_point mappedAt{};

    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * geometry.width + x]; }
    // Takes the look once the window shows more than one colour, or a few
    // seconds after it was mapped; false until then.
    bool Take(const TopLevelWindows& windows, unsigned long box) {
        if (window != box) {
            window = box;
            mappedAt = std::chrono::steady_clock::now();
        }
        geometry = windows.GeometryOf(box);
        pixels = windows.Pixels(box, 0, 0, geometry.width, geometry.height);
        const bool drawn =
            !pixels.empty() && std::any_of(pixels.begin(), pixels.end(), [&](uint32_t p) { return p != pixels[0]; });
        if (!drawn && std::chrono::steady_clock::now() - mappedAt < std::chrono::seconds(5)) return false;
        process = windows.ProcessOf(box);
        return !pixels.empty();
    }
    // The runs of rows, from the top, that hold a pixel other than the
    // colour at the top-left corner: the text's lines, then the buttons.
    // Rows apart by two rows or less are one run (the dot of an i).
    struct Rows {
        int top, bottom, left, right;  // right and bottom inclusive
    };
    std::vector<Rows> Bands() const {
        std::vector<Rows> bands;
        const uint32_t back = At(1, 1);
        for (int y = 0; y < geometry.height; ++y) {
            int left = -1, right = -1;
            for (int x = 0; x < geometry.width; ++x)
                if (At(x, y) != back) {
                    if (left < 0) left = x;
                    right = x;
                }
            if (left < 0) continue;
            if (!bands.empty() && bands.back().bottom >= y - 3) {
                Rows& band = bands.back();
                band.bottom = y;
                band.left = std::min(band.left, left);
                band.right = std::max(band.right, right);
            } else {
                bands.push_back({y, y, left, right});
            }
        }
        return bands;
    }
    // The box's buttons: the smallest rectangle of its lower quarter that
    // holds every pixel darker than a light grey.
    Rows Buttons() const {
        Rows found{-1, -1, geometry.width, -1};
        for (int y = geometry.height * 3 / 4; y < geometry.height; ++y)
            for (int x = 0; x < geometry.width; ++x)
                if (Luminance(At(x, y)) < 200) {
                    if (found.top < 0) found.top = y;
                    found.bottom = y;
                    found.left = std::min(found.left, x);
                    found.right = std::max(found.right, x);
                }
        return found;
    }
};

// The box that refuses a second copy is a window of the program itself, as
// the desktop sees it: it names the program's process (a desktop groups a
// program's windows by it, and offers to end a program that hangs), it reads
// as dark text on a light box with a labelled OK button, and Enter answers
// it, which ends the refused start: on a bare X server with the pointer over
// the box, under a window manager as the manager gives it the keyboard. On a
// display of 256 colours, where the program cannot draw a window of its own,
// SDL's box stands in and answers Enter alike.
TEST(Startup, TheOneCopyBoxIsAWindowOfTheProgram) {
    const struct {
        const char* screen;
        bool ownBox, manager;
    } displays[] = {{"640x480x24", true, false}, {"640x480x24", true, true}, {"640x480x8", false, false}};
    if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "no xdotool";
    if (!WindowManager::Installed()) GTEST_SKIP() << "no openbox (scripts/deps.sh installs it)";
    GameFolder game("onecopybox");
    game.WriteSampleData();
    const int held = game.HoldInstanceLock();
    ASSERT_GE(held, 0) << game.Output();
    for (const auto& shown : displays) {
        SCOPED_TRACE(std::string(shown.screen) + (shown.manager ? " under a window manager" : ""));
        VirtualDisplay display(shown.screen);
        if (display.Name().empty() || !display.Alive()) GTEST_SKIP() << "no Xvfb";
        TopLevelWindows windows(display.Name());
        ASSERT_TRUE(windows.Connected());
        std::optional<WindowManager> manager;
        if (shown.manager) {
            manager.emplace(display.Name(), windows);
            ASSERT_TRUE(manager->Running()) << "openbox did not take the display";
        }
        ScopedEnvironment environment;
        environment.Set("DISPLAY", display.Name().c_str());
        environment.Set("SDL_VIDEODRIVER", "x11");
        environment.LeaveDbusBlockOutOfLeaks(game.Root());
        BoxLook box;
        bool answered = false;
        const int code = game.Run({}, [&] {
            windows.Poll();
            // Under a window manager the top-level window is its frame.
            if (answered || windows.Mapped().empty() ||
                !box.Take(windows, windows.ClientOf(windows.Mapped().back())))
                return false;
            if (!shown.manager) PointAt(box.geometry.x + box.geometry.width / 2, box.geometry.y + 4);
            answered = PressKey("Return");
            return false;
        });
        ASSERT_TRUE(answered) << "windows mapped: " << windows.Mapped().size() << ", looked at: " << box.window
                              << ", exit code " << code << "\n"
                              << game.Output();
        EXPECT_EQ(code, 1) << game.Output();
        if (!shown.ownBox) continue;
        EXPECT_EQ(box.process, game.Pid());
        const std::vector<BoxLook::Rows> bands = box.Bands();
        ASSERT_GE(bands.size(), 3u) << "the text's lines and the button";
        EXPECT_GT(Luminance(box.At(1, 1)), 200) << std::hex << box.At(1, 1);
        int darkest = 255;
        for (int y = bands[0].top; y <= bands[0].bottom; ++y)
            for (int x = bands[0].left; x <= bands[0].right; ++x) darkest = std::min(darkest, Luminance(box.At(x, y)));
        EXPECT_LT(darkest, 60) << "the text is dark";
        // The button's label stands out from the button's face.
        const BoxLook::Rows button = box.Buttons();
        ASSERT_GE(button.top, 0);
        ASSERT_GT(button.right - button.left, 8);
        const uint32_t face = box.At(button.left + 4, button.top + 4);
        int label = 0;
        for (int y = button.top + 3; y <= button.bottom - 3; ++y)
            for (int x = button.left + 3; x <= button.right - 3; ++x)
                label += std::abs(Luminance(box.At(x, y)) - Luminance(face)) > 96 ? 1 : 0;
        EXPECT_GE(label, 10) << "pixels of the label";
    }
    close(held);
}

// A box shown before the game's window exists goes with the window's close,
// as a window manager's close button asks, and the start goes on; a box that
// an event shows over the game writes Latin text in proportional letters
// (a line of i is far narrower than one of as many M), and a click on its
// OK answers it and the game goes on, the keyboard back with it: Enter at
// the title starts a new game, whose banner shows. On a loaded machine the
// title's choice may open after the first Enter, so Enter is pressed again
// every few seconds until the banner shows (far longer than a frame takes to
// show it, so that no second Enter closes the welcome under it).
TEST(Startup, MessageBoxesWriteProportionalLettersAndLeaveTheGameRunning) {
    VirtualDisplay display;
    if (display.Name().empty() || !display.Alive()) GTEST_SKIP() << "no Xvfb";
    if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "no xdotool";
    TopLevelWindows windows(display.Name());
    ASSERT_TRUE(windows.Connected());
    GameFolder folder("boxletters");
    gamegen::GameDescription game = gamegen::SampleGame();
    std::vector<EventCommand>& welcome = game.commonEvents[0].commands;
    welcome.insert(welcome.begin(), gamegen::Command({106}, {"MessageBox:iiiiiiiiiiii\nMMMMMMMMMMMM"}));
    folder.WriteData(game);
    // The previous start seems cut off: its box comes before the window.
    std::ofstream(folder.Root() / "Game.ini", std::ios::binary) << "Start=1\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\n";
    ScopedEnvironment environment;
    environment.Set("DISPLAY", display.Name().c_str());
    environment.Set("SDL_VIDEODRIVER", "x11");
    environment.LeaveDbusBlockOutOfLeaks(folder.Root());
    folder.SetCloseDelay(std::chrono::milliseconds(1000));
    folder.SetRunLimit(std::chrono::seconds(180));
    BoxLook first, letters;
    enum { FirstBox, LettersBox, Clicked, Answered, Banner, NotClosed } step = FirstBox;
    std::chrono::steady_clock::time_point firstPressAt{}, pressedAt{};
    const int code = folder.Run({"Test_Of_Main"}, [&] {
        windows.Poll();
        const std::vector<unsigned long>& mapped = windows.Mapped();
        const auto gone = [&](unsigned long window) {
            return std::find(windows.Removed().begin(), windows.Removed().end(), window) != windows.Removed().end();
        };
        switch (step) {
            case FirstBox:
                if (mapped.empty() || !first.Take(windows, mapped[0])) return false;
                step = windows.AskToClose(first.window) ? LettersBox : NotClosed;
                return false;
            case LettersBox: {
                // Smaller than the game's window, which came meanwhile.
                if (!gone(first.window)) return false;
                const auto box = std::find_if(mapped.begin() + 1, mapped.end(), [&](unsigned long window) {
                    const TopLevelWindows::Geometry geometry = windows.GeometryOf(window);
                    return geometry.viewable && geometry.width < 400;
                });
                if (box == mapped.end() || !letters.Take(windows, *box)) return false;
                if (const BoxLook::Rows buttons = letters.Buttons(); buttons.top >= 0)
                    PointAt(letters.geometry.x + (buttons.left + buttons.right) / 2,
                            letters.geometry.y + (buttons.top + buttons.bottom) / 2, true);
                step = Clicked;
                return false;
            }
            case Clicked:
                if (!gone(letters.window)) return false;
                // The keyboard given to the game's window, as a click on it
                // under a window manager would.
                windows.Focus(mapped[1]);
                PressKey("Return");
                firstPressAt = pressedAt = std::chrono::steady_clock::now();
                step = Answered;
                return false;
            case Answered: {
                // The banner's gold frame on the game's window.
                const unsigned long window = mapped[1];
                const TopLevelWindows::Geometry geometry = windows.GeometryOf(window);
                const std::vector<uint32_t> pixels = windows.Pixels(window, 0, 0, geometry.width, geometry.height);
                if (std::count(pixels.begin(), pixels.end(), 0xE0B030u) > 100) step = Banner;
                const auto now = std::chrono::steady_clock::now();
                if (step != Banner && now - pressedAt > std::chrono::seconds(4)) {
                    windows.Focus(window);
                    PressKey("Return");
                    pressedAt = std::chrono::steady_clock::now();
                }
                return step == Banner || now - firstPressAt > std::chrono::seconds(40);
            }
            default: return true;
        }
    });
    ASSERT_EQ(step, Banner) << "0 first box, 1 event's box, 2 clicked, 3 Enter at the title, 5 not closed\n"
                            << folder.Output();
    EXPECT_EQ(code, 0) << folder.Output();
    // The start went on in software, as that box's start does.
    EXPECT_NE(folder.Ini().find("SoftModeFlag=1\r\n"), std::string::npos) << folder.Ini();
    EXPECT_NE(folder.Log().find("タイトル処理開始"), std::string::npos);
    const std::vector<BoxLook::Rows> bands = letters.Bands();
    ASSERT_GE(bands.size(), 3u) << "two lines and the button";
    const int narrow = bands[0].right - bands[0].left + 1, wide = bands[1].right - bands[1].left + 1;
    EXPECT_GT(wide, 2 * narrow) << "twelve i take " << narrow << " pixels, twelve M " << wide;
}

// One thing the player does between two looks: presses a key, has the
// window manager maximise the window or give it its normal size back (its
// title-bar button, a double-click on the title bar, a pager), drags the
// window's corner out to a size, or drags its title bar to a place (which
// another client may do as well, after naming frame sizes for the window).
struct PlayerStep {
    PlayerStep(const char* key) : key(key) {}
    static PlayerStep Manager(bool maximise) {
        PlayerStep step(nullptr);
        step.maximise = maximise;
        return step;
    }
    static PlayerStep Drag(int width, int height) {
        PlayerStep step(nullptr);
        step.dragWidth = width;
        step.dragHeight = height;
        return step;
    }
    static PlayerStep Move(int x, int y) {
        PlayerStep step(nullptr);
        step.move = true;
        step.moveX = x;
        step.moveY = y;
        return step;
    }
    // frame: left, right, top, bottom.
    static PlayerStep MoveNamingFrame(int x, int y, std::array<unsigned long, 4> frame) {
        PlayerStep step = Move(x, y);
        step.namedFrame = frame;
        return step;
    }
    const char* key;
    bool maximise = false;
    int dragWidth = 0, dragHeight = 0;
    bool move = false;
    int moveX = 0, moveY = 0;
    std::optional<std::array<unsigned long, 4>> namedFrame;
};

// Runs the game on a display (1280 x 1024 unless a test asks for another)
// from the Game.ini given, looks at its window once the title shows, then
// takes each step and looks again. The parameter's second half puts a window
// manager on the display first.
class ScreenModes : public ::testing::TestWithParam<std::tuple<DrawingBackEnd, bool>> {
protected:
    static const DrawingBackEnd& BackEnd() { return std::get<0>(GetParam()); }
    static bool UnderWindowManager() { return std::get<1>(GetParam()); }

    std::vector<WindowLook> Play(GameFolder& game, const std::string& ini, const std::vector<PlayerStep>& keys) {
        std::vector<WindowLook> looks;
        std::optional<VirtualDisplay> oneHead;
        std::optional<TwoHeadDisplay> twoHeads;
        if (twoHeads_)
            twoHeads.emplace(game.Root(), largePrimary_);
        else
            oneHead.emplace((std::to_string(displayWidth_) + "x" + std::to_string(displayHeight_) + "x24").c_str());
        const std::string displayName = twoHeads ? twoHeads->Name() : oneHead->Name();
        const auto alive = [&] { return twoHeads ? twoHeads->Alive() : oneHead->Alive(); };
        if (displayName.empty() || !alive()) {
            skipped_ = twoHeads_ ? "no X server with two heads (as administrator, with xserver-xorg-core, "
                                   "xserver-xorg-video-dummy and x11-xserver-utils)"
                                 : "no Xvfb";
            return looks;
        }
        if (access("/usr/bin/xdotool", X_OK) != 0) {
            skipped_ = "no xdotool";
            return looks;
        }
        TopLevelWindows windows(displayName);
        EXPECT_TRUE(windows.Connected());
        std::optional<WindowManager> manager;
        if (UnderWindowManager()) {
            if (!WindowManager::Installed()) {
                skipped_ = "no openbox (scripts/deps.sh installs it)";
                return looks;
            }
            manager.emplace(displayName, windows);
            if (!manager->Running()) {
                ADD_FAILURE() << "openbox did not take the display";
                return looks;
            }
        }
        std::ofstream(game.Root() / "Game.ini", std::ios::binary) << ini;
        ScopedEnvironment environment;
        environment.Set("DISPLAY", displayName.c_str());
        environment.Set("SDL_VIDEODRIVER", "x11");
        environment.Set("VODOV_GPU", BackEnd().gpu);
        // llvmpipe's own threads trip the leak checker's stop of the process
        // at its end now and then.
        environment.Set("LP_NUM_THREADS", "0");
        environment.LeaveDbusBlockOutOfLeaks(game.Root());
        game.SetCloseDelay(std::chrono::milliseconds(0));
        // Three mode changes, each reloading every graphic under the
        // sanitizers on a software rasteriser: slow on a busy machine.
        game.SetRunLimit(std::chrono::seconds(360));
        bool titled = false;
        std::chrono::steady_clock::time_point stepAt{}, changedAt{};
        TopLevelWindows::Geometry held{};  // the window's place and size when last seen
        unsigned long watched = 0;
        const char* heldKey = nullptr;
        std::chrono::steady_clock::time_point lastLookAt{};
        // In test play, for its log; the window keys are the same, F11 held
        // with Shift.
        std::vector<std::string> arguments = {"Test_Of_Main"};
        if (debugWindow_) arguments.push_back("Use_Debug_Window");
        const int code = game.Run(arguments, [&] {
            windows.Poll();
            const auto now = std::chrono::steady_clock::now();
            if (!titled) {
                titled = game.Log().find("タイトル処理開始") != std::string::npos;
                stepAt = now;
                return false;
            }
            // Under a window manager the top-level window is its frame. The
            // debug window, opened after the game's, is passed over.
            unsigned long topLevel = 0;
            for (auto at = windows.Mapped().rbegin(); at != windows.Mapped().rend() && topLevel == 0; ++at)
                if (windows.NameOf(windows.ClientOf(*at)) != "デバッグウィンドウ") topLevel = *at;
            if (topLevel == 0) return false;
            const unsigned long window = windows.ClientOf(topLevel);
            if (window != watched) {
                EXPECT_TRUE(windows.WatchPictures(window)) << "the X server reports no drawing";
                watched = window;
            }
            // After a key, the change of mode (slow under the sanitizers)
            // first shows as a new window size; then the graphics are
            // loaded again and frames drawn at the new size.
            const TopLevelWindows::Geometry geometry = windows.GeometryOf(window);
            const auto differs = [](const TopLevelWindows::Geometry& a, const TopLevelWindows::Geometry& b) {
                return a.width != b.width || a.height != b.height || a.x != b.x || a.y != b.y;
            };
            // Every key changes the size; on a busy machine the change can
            // take well over ten seconds to begin, so the look waits for it
            // long before it takes the window as it is.
            const bool moved = looks.empty() || differs(geometry, looks.back().geometry);
            // A key is held until the game takes it: a game busy loading
            // between two frames sees no key that came and went meanwhile.
            if (heldKey != nullptr && (moved || now - stepAt >= std::chrono::seconds(90))) {
                EXPECT_TRUE(HoldKey(heldKey, false));
                heldKey = nullptr;
            }
            if (!moved && now - stepAt < std::chrono::seconds(90)) return false;
            if (changedAt == std::chrono::steady_clock::time_point{} || differs(geometry, held)) {
                changedAt = now;
                held = geometry;
            }
            // The look is of pictures the game drew over the whole window
            // since it last moved or changed size: a few of them, so that
            // the game has had as many frames to take the change, and its
            // first frame after it (drawn at the size before) is past.
            const int pictures = windows.PicturesSinceConfigured(window);
            if (pictures < picturesAfterAChange && now - changedAt < std::chrono::seconds(60)) return false;
            // A look reads the whole window and every pixel of it: a few
            // times a second, not at every poll, or the test's own reading
            // takes the processor from the game it waits for.
            if (now - lastLookAt < std::chrono::milliseconds(250)) return false;
            lastLookAt = now;
            // A window manager sizes the window again for requests of the
            // game it has not handled yet (a maximise after a change of
            // style, a second size after the first): once it has handled all
            // that came before, and nothing moved meanwhile, the window holds.
            if (manager) {
                EXPECT_TRUE(windows.SyncWithManager(std::chrono::seconds(30))) << "openbox did not answer";
                if (windows.PicturesSinceConfigured(window) < pictures) return false;
            }
            WindowLook look;
            look.geometry = windows.GeometryOf(window);
            look.frame = windows.GeometryOf(topLevel);
            look.extents = windows.FrameExtents(window);
            const int w = look.geometry.width, h = look.geometry.height;
            const std::vector<uint32_t> pixels = windows.Pixels(window, 0, 0, w, h);
            if (!pixels.empty()) {
                size_t drawn = 0;
                for (int y = 0; y < h / 2; ++y)
                    for (int x = 0; x < w / 2; ++x) {
                        const uint32_t pixel = pixels[size_t(y) * w + x];
                        drawn += pixel != 0 ? 1 : 0;
                        if (y < h / 4) look.colours.insert(pixel);
                    }
                look.drawnShare = double(drawn) / (double(w / 2) * double(h / 2));
                for (int y = 0; y < h; ++y) {
                    if (pixels[size_t(y) * w + w / 4] == 0) continue;
                    if (look.firstRow < 0) look.firstRow = y;
                    look.lastRow = y;
                }
                look.lastColumnDrawn = pixels[size_t(h / 2) * w + (w - 1)] != 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        if (pixels[size_t(y) * w + x] == 0) continue;
                        if (look.top < 0) look.top = y;
                        look.bottom = y;
                        look.left = look.left < 0 ? x : std::min(look.left, x);
                        look.right = std::max(look.right, x);
                    }
            }
            // A picture not drawn yet (the graphics still being loaded
            // again) is looked at again, for a while. A move changes no
            // picture, and the server shows none of a window partly off the
            // screen.
            const bool afterMove = !looks.empty() && keys[looks.size() - 1].move;
            // The game draws its picture as large as the window holds,
            // centred: a picture of the size before, shown again while the
            // game loads its graphics anew, is not one drawn for this window.
            const bool laidOut = look.top >= 0 &&
                                 (look.right - look.left + 1 >= w - 1 || look.bottom - look.top + 1 >= h - 1) &&
                                 std::abs(look.top - (h - 1 - look.bottom)) <= 1 &&
                                 std::abs(look.left - (w - 1 - look.right)) <= 1;
            if (!afterMove && (!laidOut || look.drawnShare <= drawnPicture_) &&
                now - changedAt < std::chrono::seconds(60))
                return false;
            // A window the game never drew again after a change is a fault
            // of its own, whatever the look shows.
            EXPECT_GE(windows.PicturesSinceConfigured(window), picturesAfterAChange)
                << "look " << looks.size() << ": the game drew no picture over the window after it changed";
            changedAt = {};
            looks.push_back(look);
            if (looks.size() > keys.size()) return true;
            const PlayerStep& step = keys[looks.size() - 1];
            if (step.key != nullptr) {
                windows.Focus(window);
                EXPECT_TRUE(HoldKey(step.key, true));
                heldKey = step.key;
            } else if (step.dragWidth > 0) {
                EXPECT_TRUE(windows.Resize(window, step.dragWidth, step.dragHeight));
            } else if (step.move) {
                if (step.namedFrame) {
                    const auto& f = *step.namedFrame;
                    EXPECT_TRUE(windows.NameFrame(window, f[0], f[1], f[2], f[3]));
                }
                EXPECT_TRUE(windows.Move(window, step.moveX, step.moveY));
            } else {
                EXPECT_TRUE(windows.AskManagerToMaximise(window, step.maximise));
            }
            stepAt = std::chrono::steady_clock::now();
            return false;
        });
        if (heldKey != nullptr) HoldKey(heldKey, false);
        EXPECT_EQ(code, 0) << game.Output();
        EXPECT_TRUE(alive());
        return looks;
    }
    // The sample game, started in full screen on `display` through the back
    // end under test, in test play's environment.
    static void PrepareFullScreenSample(GameFolder& game, ScopedEnvironment& environment, const std::string& display) {
        game.WriteSampleData();
        std::ofstream(game.Root() / "Game.ini", std::ios::binary)
            << "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=0\r\nOld_DirectX_Use=" << BackEnd().oldDirectX << "\r\n";
        environment.Set("DISPLAY", display.c_str());
        environment.Set("SDL_VIDEODRIVER", "x11");
        environment.Set("VODOV_GPU", BackEnd().gpu);
        environment.Set("LP_NUM_THREADS", "0");
        environment.LeaveDbusBlockOutOfLeaks(game.Root());
        game.SetCloseDelay(std::chrono::milliseconds(0));
        game.SetRunLimit(std::chrono::seconds(240));
    }
    std::string skipped_;
    int displayWidth_ = 1280, displayHeight_ = 1024;
    // Two displays side by side in place of one (TwoHeadDisplay), the first
    // of them 1920 x 1200 where `largePrimary_`.
    bool twoHeads_ = false, largePrimary_ = false;
    // The share of the window's top-left quarter that shows the picture
    // once it is drawn: a look waits for more (the title fills most of it
    // from full screen, a fifth of it in a window of the game's size).
    double drawnPicture_ = 0.5;
    // Test play with its debug window open beside the game's.
    bool debugWindow_ = false;
    static constexpr int picturesAfterAChange = 4;
};

// Colours of a scaled picture that the picture at its own size does not
// show: none when it is scaled nearest-pixel, many when it is smoothed.
size_t NewColours(const WindowLook& scaled, const WindowLook& plain) {
    size_t count = 0;
    for (uint32_t colour : scaled.colours) count += colour != 0 && plain.colours.count(colour) == 0 ? 1 : 0;
    return count;
}

// "WindowModeFlag=0" starts full screen; F11 goes to a window of the game's
// size, F11 again maximises it, and the setting is kept as the player left
// it. Each time the picture fills the window's top-left quarter. The
// full-screen picture (twice the game's size on this display) and the
// maximised one are scaled as the back end takes its filter from the game.
// Under a window manager the maximised window's client area is shorter than
// the screen by the title bar; the picture is centred in that area all the
// same.
TEST_P(ScreenModes, F11LeavesFullScreenForAWindowAndMaximisesIt) {
    const DrawingBackEnd& backEnd = BackEnd();
    GameFolder game(std::string("screenmodes_") + backEnd.name + (UnderWindowManager() ? "_wm" : ""));
    gamegen::GameDescription description = gamegen::SampleGame();
    description.basic.settingBytes[18] = static_cast<int8_t>(backEnd.smooth);
    game.WriteData(description);
    const std::string ini = "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=0\r\nOld_DirectX_Use=" +
                            std::to_string(backEnd.oldDirectX) + "\r\n";
    const std::vector<WindowLook> looks = Play(game, ini, {"shift+F11", "shift+F11"});
    if (!skipped_.empty()) GTEST_SKIP() << skipped_;
    ASSERT_EQ(looks.size(), 3u) << game.Log();
    const char* steps[] = {"full screen", "window", "maximised"};
    for (size_t i = 0; i < looks.size(); ++i) {
        SCOPED_TRACE(steps[i]);
        const WindowLook& look = looks[i];
        EXPECT_TRUE(look.geometry.viewable);
        EXPECT_GT(look.drawnShare, 0.5);
        EXPECT_TRUE(look.lastColumnDrawn);
        // Everything drawn in the window is one 4:3 picture (within a pixel),
        // as large as the window holds and centred in it (the bands on
        // either side differ by a row or column at most): a strip of an
        // older picture beside it would put it out of shape or off centre.
        const int width = look.right - look.left + 1, height = look.bottom - look.top + 1;
        const int w = look.geometry.width, h = look.geometry.height;
        EXPECT_LE(std::min(std::abs(height - (width * 3 + 2) / 4), std::abs(width - (height * 4 + 1) / 3)), 1)
            << width << " x " << height;
        EXPECT_TRUE(width >= w - 1 || height >= h - 1) << width << " x " << height << " in " << w << " x " << h;
        EXPECT_LE(std::abs(look.top - (h - 1 - look.bottom)), 1) << look.top << " rows above, "
                                                                  << h - 1 - look.bottom << " below";
        EXPECT_LE(std::abs(look.left - (w - 1 - look.right)), 1) << look.left << " columns left, "
                                                                  << w - 1 - look.right << " right";
    }
    EXPECT_EQ(looks[0].geometry.x, 0);
    EXPECT_EQ(looks[0].geometry.y, 0);
    EXPECT_EQ(looks[0].geometry.width, 1280);
    EXPECT_EQ(looks[0].geometry.height, 1024);
    EXPECT_EQ(looks[1].geometry.width, 640);
    EXPECT_EQ(looks[1].geometry.height, 480);
    EXPECT_EQ(looks[2].geometry.width, 1280);
    EXPECT_GE(looks[2].geometry.height, 960);
    EXPECT_NE(game.Ini().find("WindowModeFlag=1\r\n"), std::string::npos) << game.Ini();
    // The scaled pictures sit alike on every back end. Full screen: 1280 x
    // 960 from row 32; the window: the game's picture as it is.
    EXPECT_EQ(looks[0].firstRow, 32);
    EXPECT_EQ(looks[0].lastRow, 991);
    EXPECT_EQ(looks[1].firstRow, 0);
    EXPECT_EQ(looks[1].lastRow, 479);
    if (UnderWindowManager()) {
        // The title bar takes rows off the maximised client area.
        EXPECT_LT(looks[2].geometry.height, 1024);
    } else {
        // The maximised window (rate 1279 / 640): 1280 x 959 from row 32.
        EXPECT_EQ(looks[2].geometry.height, 1024);
        EXPECT_EQ(looks[2].firstRow, 32);
        EXPECT_EQ(looks[2].lastRow, 990);
    }

    const bool software = backEnd.gpu[0] == '0', direct3D9 = backEnd.oldDirectX == 1;
    const bool smoothFullScreen = !software && backEnd.smooth == 1;
    // Direct3D 9's window stretch is its swap chain's, which smooths.
    const bool smoothWindow = direct3D9 || (!software && backEnd.smooth == 1);
    const size_t fullScreenNew = NewColours(looks[0], looks[1]), maximisedNew = NewColours(looks[2], looks[1]);
    if (smoothFullScreen) EXPECT_GT(fullScreenNew, 20u);
    else EXPECT_EQ(fullScreenNew, 0u);
    if (smoothWindow) EXPECT_GT(maximisedNew, 20u);
    else EXPECT_EQ(maximisedNew, 0u);
}

// Maximises and restores, each by the window manager (its title-bar button,
// as a pager sends them) or by the game's key, in every order a player may
// mix them, one road after the other: each restore, by any road, gives back
// the window the player had before the maximise, the game's size in the
// place it had (within a pixel, after every road: no road moves it a little
// more each time), with its frame whole on the display, and the same picture
// in it. Then the window's corner is dragged far past the display: the
// window is made as large as the display holds at the picture's shape, frame
// and title bar on the display too. On one back end (the window's place is
// the library's, the same for all) the player then moves it partly off the
// display; the key maximises it and gives back a normal window at the game's
// own size (the key always gives that), as near to the place the player left
// it at as the display allows, frame and title bar whole on the display. On an even display
// and on an odd one, whose centring and maximised rate leave odd pixels.
TEST_P(ScreenModes, ARestoreByAnyRoadGivesBackTheWindowBeforeTheMaximise) {
    const DrawingBackEnd& backEnd = BackEnd();
    if (!UnderWindowManager()) GTEST_SKIP() << "nothing maximises a window for the player on a bare X server";
    if (backEnd.smooth == 1) GTEST_SKIP() << "the scale filter plays no part in the window's size";
    const PlayerStep managerMaximise = PlayerStep::Manager(true), managerRestore = PlayerStep::Manager(false);
    const char* const key = "shift+F11";
    // The roads in the order they are taken, a look after each step; the
    // second mixes them: the key's maximise restored by the manager, the
    // manager's restored by the key. Three restores in one run.
    const struct RoadStep {
        PlayerStep step;
        bool restores;
    } maximiseByManager = {managerMaximise, false}, restoreByManager = {managerRestore, true},
      maximiseByKey = {key, false}, restoreByKey = {key, true};
    const struct {
        const char* name;
        std::vector<RoadStep> steps;
    } roads[] = {
        {"manager, manager", {maximiseByManager, restoreByManager}},
        {"key, manager, manager, key", {maximiseByKey, restoreByManager, maximiseByManager, restoreByKey}},
    };
    // The dragged window is then moved partly off the display, past its
    // top-left corner or its bottom-right one, before the key's maximise.
    const struct {
        int width, height;
        int moveX, moveY;
    } displays[] = {{1280, 1024, -40, -10}, {1281, 1081, 900, 800}};
    drawnPicture_ = 0.1;
    for (const auto& size : displays) {
        displayWidth_ = size.width;
        displayHeight_ = size.height;
        std::vector<PlayerStep> steps;
        for (const auto& road : roads)
            for (const RoadStep& step : road.steps) steps.push_back(step.step);
        steps.push_back(PlayerStep::Drag(4000, 3000));
        const bool movedAndKeyed = backEnd.gpu[0] == '0';
        if (movedAndKeyed) {
            steps.push_back(PlayerStep::Move(size.moveX, size.moveY));
            steps.push_back(key);
            steps.push_back(key);
        }
        const std::string displayName = std::to_string(displayWidth_) + "x" + std::to_string(displayHeight_);
        SCOPED_TRACE(displayName);
        GameFolder game(std::string("wmrestore_") + backEnd.name + "_" + displayName);
        game.WriteSampleData();
        const std::string ini = "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\nOld_DirectX_Use=" +
                                std::to_string(backEnd.oldDirectX) + "\r\n";
        const std::vector<WindowLook> looks = Play(game, ini, steps);
        if (!skipped_.empty()) GTEST_SKIP() << skipped_;
        ASSERT_EQ(looks.size(), steps.size() + 1) << game.Log();
        const WindowLook& before = looks[0];
        EXPECT_EQ(before.geometry.width, 640);
        EXPECT_EQ(before.geometry.height, 480);
        EXPECT_GT(before.drawnShare, 0.1);
        size_t at = 0;
        const auto lookAt = [&](size_t index, const std::string& what) {
            const WindowLook& look = looks[index];
            SCOPED_TRACE(what);
            EXPECT_TRUE(look.geometry.viewable);
            // The whole window, frame and close button included, is on the
            // display: the manager's frame window, and the client area with
            // the frame the manager names for it.
            EXPECT_GE(look.frame.x, 0);
            EXPECT_GE(look.frame.y, 0);
            EXPECT_LE(look.frame.x + look.frame.width, displayWidth_) << look.frame.width << " wide at " << look.frame.x;
            EXPECT_LE(look.frame.y + look.frame.height, displayHeight_)
                << look.frame.height << " high at " << look.frame.y;
            const TopLevelWindows::Extents& e = look.extents;
            EXPECT_GE(look.geometry.x - e.left, 0);
            EXPECT_GE(look.geometry.y - e.top, 0);
            EXPECT_LE(look.geometry.x + look.geometry.width + e.right, displayWidth_);
            EXPECT_LE(look.geometry.y + look.geometry.height + e.bottom, displayHeight_);
            return look;
        };
        for (const auto& road : roads) {
            SCOPED_TRACE(road.name);
            for (size_t step = 0; step < road.steps.size(); ++step) {
                const WindowLook look = lookAt(++at, "step " + std::to_string(step + 1));
                if (!road.steps[step].restores) {
                    EXPECT_EQ(look.geometry.width, displayWidth_);
                    EXPECT_GE(look.geometry.height, displayHeight_ * 9 / 10);
                    continue;
                }
                // Restored: the window before the maximise, where it was (the
                // manager's border may shift the place the program asks for
                // by a pixel), showing the picture at the game's own size
                // again.
                EXPECT_EQ(look.geometry.width, before.geometry.width);
                EXPECT_EQ(look.geometry.height, before.geometry.height);
                EXPECT_NEAR(look.geometry.x, before.geometry.x, 1);
                EXPECT_NEAR(look.geometry.y, before.geometry.y, 1);
                EXPECT_EQ(look.firstRow, before.firstRow);
                EXPECT_EQ(look.lastRow, before.lastRow);
                EXPECT_NEAR(look.drawnShare, before.drawnShare, 0.02);
            }
        }
        // Dragged out: as large as the display holds with the frame, at the
        // picture's shape (within a pixel), the picture filling it.
        const WindowLook dragged = lookAt(++at, "dragged past the display");
        const TopLevelWindows::Extents& e = dragged.extents;
        const int w = dragged.geometry.width, h = dragged.geometry.height;
        EXPECT_TRUE(w + e.left + e.right == displayWidth_ || h + e.top + e.bottom == displayHeight_)
            << w << " x " << h;
        EXPECT_LE(std::abs(h - (w * 3 + 2) / 4), 1) << w << " x " << h;
        EXPECT_TRUE(dragged.lastColumnDrawn);
        EXPECT_EQ(dragged.lastRow, h - 1);
        if (!movedAndKeyed) continue;
        // Moved partly off the display, then maximised by the key.
        const WindowLook& moved = looks[++at];
        const WindowLook maximised = lookAt(++at, "the dragged window maximised by the key");
        EXPECT_EQ(maximised.geometry.width, displayWidth_);
        // Restored by the key: the game's size, as near to the place the
        // player left the window at as the display allows. The key's
        // maximise moved the larger window further onto the display first,
        // as every change of the window's style or scale does; the window
        // at its own size does not stay there.
        const WindowLook restored = lookAt(++at, "the dragged window restored by the key");
        EXPECT_EQ(restored.geometry.width, before.geometry.width);
        EXPECT_EQ(restored.geometry.height, before.geometry.height);
        EXPECT_NEAR(restored.frame.x, std::clamp(moved.frame.x, 0, displayWidth_ - restored.frame.width), 1);
        EXPECT_NEAR(restored.frame.y, std::clamp(moved.frame.y, 0, displayHeight_ - restored.frame.height), 1);
        EXPECT_EQ(restored.firstRow, before.firstRow);
        EXPECT_EQ(restored.lastRow, before.lastRow);
    }
}

// The window keeps its place through the window keys. Out of full screen
// the key gives a window centred on the display (within its frame, which a
// window manager names only later), and a round of the size key, maximised
// and back, leaves it exactly there. A window the player left partly past
// the display's bottom-right corner grows onto the display, is maximised,
// and at its own size again comes back as near to the player's place as the
// display allows, not where the larger window had to go: in a game started
// in a window and in one started in full screen alike, and in test play with
// the debug window open beside it, whose frame has no sizing handle.
TEST_P(ScreenModes, TheWindowKeysKeepTheWindowsPlace) {
    const DrawingBackEnd& backEnd = BackEnd();
    if (backEnd.smooth == 1) GTEST_SKIP() << "the scale filter plays no part in the window's place";
    const struct {
        const char* name;
        int displayWidth, displayHeight;
        int windowModeFlag;
        std::vector<PlayerStep> steps;
        int movedLook;  // the look after the player's move, or -1
        bool debugWindow = false;
    } cases[] = {
        {"full screen, then a round of the size key", 1280, 1024, 0, {"shift+F11", "F4", "F4"}, -1},
        {"full screen, then twice the size, maximised and back", 1920, 1200, 0, {"shift+F11", "F4", "F4", "F4"}, -1},
        {"full screen, a window moved past the corner, then twice the size, maximised and back", 1920, 1200, 0,
         {"shift+F11", PlayerStep::Move(1500, 900), "F4", "F4", "F4"}, 2},
        {"moved past the corner, then twice the size, maximised and back", 1920, 1200, 1,
         {PlayerStep::Move(1500, 900), "F4", "F4", "F4"}, 1},
        {"the debug window open, moved past the corner, then twice the size, maximised and back", 1920, 1200, 1,
         {PlayerStep::Move(1500, 900), "F4", "F4", "F4"}, 1, true},
    };
    drawnPicture_ = 0.1;
    for (const auto& c : cases) {
        // Only a window manager frames the two windows differently; the back
        // end plays no part in that.
        if (c.debugWindow && (!UnderWindowManager() || backEnd.gpu[0] != '0')) continue;
        SCOPED_TRACE(c.name);
        displayWidth_ = c.displayWidth;
        displayHeight_ = c.displayHeight;
        debugWindow_ = c.debugWindow;
        GameFolder game(std::string("keepplace_") + backEnd.name + (UnderWindowManager() ? "_wm" : "") +
                        std::to_string(c.windowModeFlag) + "_" + std::to_string(c.steps.size()) +
                        (c.debugWindow ? "_debug" : ""));
        game.WriteSampleData();
        const std::string ini = "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=" + std::to_string(c.windowModeFlag) +
                                "\r\nOld_DirectX_Use=" + std::to_string(backEnd.oldDirectX) + "\r\n";
        const std::vector<WindowLook> looks = Play(game, ini, c.steps);
        if (!skipped_.empty()) GTEST_SKIP() << skipped_;
        ASSERT_EQ(looks.size(), c.steps.size() + 1) << game.Log();
        const WindowLook& last = looks.back();
        EXPECT_EQ(last.geometry.width, 640);
        EXPECT_EQ(last.geometry.height, 480);
        if (c.movedLook < 0) {
            const WindowLook& window = looks[1];
            EXPECT_EQ(window.geometry.width, 640);
            EXPECT_EQ(window.geometry.height, 480);
            EXPECT_EQ(last.geometry.x, window.geometry.x);
            EXPECT_EQ(last.geometry.y, window.geometry.y);
            EXPECT_EQ(last.frame.x, window.frame.x);
            EXPECT_EQ(last.frame.y, window.frame.y);
            const TopLevelWindows::Extents& e = last.extents;
            EXPECT_NEAR(window.geometry.x, (displayWidth_ - 640) / 2, e.left + 1);
            EXPECT_NEAR(window.geometry.y, (displayHeight_ - 480) / 2, e.top + 1);
            continue;
        }
        const WindowLook& moved = looks[c.movedLook];
        EXPECT_EQ(looks[c.movedLook + 2].geometry.width, displayWidth_);
        EXPECT_NEAR(last.frame.x, std::clamp(moved.frame.x, 0, displayWidth_ - last.frame.width), 1);
        EXPECT_NEAR(last.frame.y, std::clamp(moved.frame.y, 0, displayHeight_ - last.frame.height), 1);
    }
}

// With two displays side by side, the player moves the window onto the
// second one: the full-screen key maximises it there, filling that display,
// and gives it back where the player left it. So does the size key where
// twice the game's size would not fit the second display, though it fits
// the larger first one: the sizes are judged on the display the window is
// on, and no window hangs past its edges where there is no display.
TEST_P(ScreenModes, TheWindowKeyMaximisesOnTheDisplayTheWindowIsOn) {
    const DrawingBackEnd& backEnd = BackEnd();
    if (backEnd.gpu[0] != '0' || backEnd.smooth != 0) GTEST_SKIP() << "the window's place is the same on every back end";
    const struct {
        const char* name;
        bool largePrimary;
        int primaryWidth;
        const char* key;
    } cases[] = {
        {"the full-screen key", false, 1280, "shift+F11"},
        {"the size key, beside a larger first display", true, 1920, "F4"},
    };
    twoHeads_ = true;
    drawnPicture_ = 0.1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        largePrimary_ = c.largePrimary;
        GameFolder game(std::string("twoheads") + (c.largePrimary ? "_large" : "") +
                        (UnderWindowManager() ? "_wm" : ""));
        game.WriteSampleData();
        const std::vector<WindowLook> looks = Play(game, "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\n",
                                                   {PlayerStep::Move(c.primaryWidth + 220, 200), c.key, c.key});
        if (!skipped_.empty()) GTEST_SKIP() << skipped_;
        ASSERT_EQ(looks.size(), 4u) << game.Log();
        const WindowLook &moved = looks[1], &maximised = looks[2], &restored = looks[3];
        EXPECT_GE(moved.frame.x, c.primaryWidth);
        // The second display, whole in width; its height less the title bar
        // under a window manager.
        EXPECT_EQ(maximised.frame.x, c.primaryWidth);
        EXPECT_EQ(maximised.frame.y, 0);
        EXPECT_EQ(maximised.frame.width, 1024);
        EXPECT_EQ(maximised.frame.height, 768);
        EXPECT_EQ(maximised.geometry.width, 1024);
        EXPECT_GE(maximised.geometry.height, 700);
        EXPECT_EQ(restored.geometry.width, 640);
        EXPECT_EQ(restored.geometry.height, 480);
        EXPECT_NEAR(restored.frame.x, moved.frame.x, 1);
        EXPECT_NEAR(restored.frame.y, moved.frame.y, 1);
    }
}

// On a display with no window manager yet, another client names frame sizes
// for the game's window that no frame has, and moves the window partly off
// the display: 2^31-1 on every side, then -1, 2^31-1 and a title bar taller
// than the display beside a border of a real frame. The game takes no such
// frame; it goes on, and the window it places itself on F4 (twice the size,
// moved back onto the display; then maximised) lands on the display, where
// it asks.
TEST_P(ScreenModes, FrameSizesNoFrameHasAreNotTaken) {
    if (UnderWindowManager() || BackEnd().gpu[0] != '0' || BackEnd().smooth != 0)
        GTEST_SKIP() << "one back end on a bare X server shows it";
    displayWidth_ = 1920;
    displayHeight_ = 1200;
    GameFolder game("foreignframe");
    game.WriteSampleData();
    constexpr unsigned long most = 0x7FFFFFFF, minusOne = 0xFFFFFFFF;
    const std::vector<WindowLook> looks =
        Play(game, "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\n",
             {PlayerStep::MoveNamingFrame(1500, 900, {most, most, most, most}), "F4",
              PlayerStep::MoveNamingFrame(1000, 600, {minusOne, most, 4000, 7}), "F4"});
    if (!skipped_.empty()) GTEST_SKIP() << skipped_;
    ASSERT_EQ(looks.size(), 5u) << game.Log();
    const char* steps[] = {"started", "moved", "twice the size", "moved again", "maximised"};
    for (size_t i = 0; i < looks.size(); ++i) {
        SCOPED_TRACE(steps[i]);
        const TopLevelWindows::Geometry& g = looks[i].geometry;
        EXPECT_TRUE(g.viewable);
        if (i == 1 || i == 3) {
            EXPECT_EQ(g.x, i == 1 ? 1500 : 1000);
            continue;
        }
        EXPECT_GE(g.x, 0);
        EXPECT_GE(g.y, 0);
        EXPECT_LE(g.x + g.width, displayWidth_);
        EXPECT_LE(g.y + g.height, displayHeight_);
    }
    // Twice the size, at the top-left that keeps it on the display.
    EXPECT_EQ(looks[2].geometry.width, 1280);
    EXPECT_EQ(looks[2].geometry.x, 640);
    EXPECT_EQ(looks[2].geometry.y, 240);
    EXPECT_EQ(looks[4].geometry.x, 0);
    EXPECT_EQ(looks[4].geometry.y, 0);
    EXPECT_EQ(looks[4].geometry.width, displayWidth_);
    EXPECT_EQ(looks[4].geometry.height, displayHeight_);
}

// A game started in full screen has the keyboard taken to the desktop as
// its title comes, and the window manager hands it back to the game at once
// (as it does whenever the keyboard falls to the desktop). The game stays in
// full screen and active: the full-screen key, pressed within a second of
// the title and held until the game takes it, gives the window of the
// game's size, on the screen.
TEST_P(ScreenModes, TheFullScreenKeyIsTakenAfterTheKeyboardWasHandedBackAtTheTitle) {
    const DrawingBackEnd& backEnd = BackEnd();
    if (!UnderWindowManager() || backEnd.smooth != 0)
        GTEST_SKIP() << "a window manager hands the keyboard back; the scale filter plays no part";
    VirtualDisplay display("1280x1024x24");
    if (display.Name().empty()) GTEST_SKIP() << "no Xvfb";
    if (access("/usr/bin/xdotool", X_OK) != 0 || !WindowManager::Installed())
        GTEST_SKIP() << "no xdotool or openbox";
    TopLevelWindows windows(display.Name());
    WindowManager manager(display.Name(), windows);
    ASSERT_TRUE(manager.Running()) << "openbox did not take the display";
    GameFolder game(std::string("handedback_") + backEnd.name);
    ScopedEnvironment environment;
    PrepareFullScreenSample(game, environment, display.Name());
    enum { Title, HandedBack, Held } step = Title;
    std::chrono::steady_clock::time_point since;
    unsigned long client = 0;
    TopLevelWindows::Geometry taken;
    // In test play, for its log: the full-screen key is held with Shift.
    const int code = game.Run({"Test_Of_Main"}, [&] {
        windows.Poll();
        const auto now = std::chrono::steady_clock::now();
        switch (step) {
        case Title:
            if (game.Log().find("タイトル処理開始") == std::string::npos || windows.Mapped().empty()) return false;
            client = windows.ClientOf(windows.Mapped().back());
            windows.FocusDesktop();
            step = HandedBack;
            since = now;
            return false;
        case HandedBack:
            if (windows.Focused() != client && now - since < std::chrono::seconds(5)) return false;
            if (!HoldKey("shift+F11", true)) return true;
            step = Held;
            since = now;
            return false;
        case Held: {
            const TopLevelWindows::Geometry g = windows.GeometryOf(client);
            const bool done = g.viewable && g.width == 640 && g.height == 480;
            if (!done && now - since < std::chrono::seconds(90)) return false;
            taken = g;
            HoldKey("shift+F11", false);
            return true;
        }
        }
        return true;
    });
    EXPECT_EQ(code, 0) << game.Output();
    ASSERT_EQ(step, Held) << game.Output();
    EXPECT_TRUE(taken.viewable);
    EXPECT_EQ(taken.width, 640);
    EXPECT_EQ(taken.height, 480);
    // The key's own record: a window that only left full screen as the game
    // lost the keyboard has the game's size too, for a moment.
    EXPECT_NE(game.Ini().find("WindowModeFlag=1\r\n"), std::string::npos) << game.Ini();
}

// The share of the top-left quarter of a window's picture that is drawn
// (not black); 0 when the picture cannot be read.
double DrawnShare(const TopLevelWindows& windows, unsigned long window) {
    const TopLevelWindows::Geometry g = windows.GeometryOf(window);
    if (!g.viewable || g.width < 2 || g.height < 2) return 0;
    const std::vector<uint32_t> pixels = windows.Pixels(window, 0, 0, g.width, g.height);
    if (pixels.empty()) return 0;
    size_t drawn = 0;
    for (int y = 0; y < g.height / 2; ++y)
        for (int x = 0; x < g.width / 2; ++x) drawn += pixels[size_t(y) * g.width + x] != 0 ? 1 : 0;
    return double(drawn) / (double(g.width / 2) * double(g.height / 2));
}

// A full-screen game whose keyboard another program takes for good is
// minimised; the player gives it back through the window manager (as a
// task-bar click does). It returns at full-screen size with the keyboard and
// draws its picture again, after a second loss as after the first, and then
// takes keys: the full-screen key, held, gives the window of the game's size.
TEST_P(ScreenModes, AFullScreenGameGivenBackAfterALossTakesKeysAgain) {
    const DrawingBackEnd& backEnd = BackEnd();
    if (!UnderWindowManager() || backEnd.smooth != 0)
        GTEST_SKIP() << "a window manager gives a minimised window back; the scale filter plays no part";
    VirtualDisplay display("1280x1024x24");
    if (display.Name().empty()) GTEST_SKIP() << "no Xvfb";
    if (access("/usr/bin/xdotool", X_OK) != 0 || !WindowManager::Installed())
        GTEST_SKIP() << "no xdotool or openbox";
    TopLevelWindows windows(display.Name());
    WindowManager manager(display.Name(), windows);
    ASSERT_TRUE(manager.Running()) << "openbox did not take the display";
    GameFolder game(std::string("givenback_") + backEnd.name);
    ScopedEnvironment environment;
    PrepareFullScreenSample(game, environment, display.Name());
    // Each step waits for what the player would see; the times only bound
    // a wait that the fault would make endless.
    enum { Title, Drawn, Lost, GivenBack, Redrawn, Held } step = Title;
    std::chrono::steady_clock::time_point since;
    unsigned long client = 0;
    std::optional<OtherProgram> other;
    // What the player saw of each loss and return.
    constexpr int rounds = 2;
    int round = 0;
    TopLevelWindows::Geometry minimised[rounds], back[rounds], taken;
    double redrawn[rounds] = {};
    const auto waited = [&](std::chrono::steady_clock::time_point now, int seconds) {
        return now - since >= std::chrono::seconds(seconds);
    };
    const int code = game.Run({"Test_Of_Main"}, [&] {
        windows.Poll();
        const auto now = std::chrono::steady_clock::now();
        switch (step) {
        case Title:
            if (game.Log().find("タイトル処理開始") == std::string::npos || windows.Mapped().empty()) return false;
            client = windows.ClientOf(windows.Mapped().back());
            step = Drawn;
            since = now;
            return false;
        case Drawn:
            // The title on the screen: the loading is over.
            if (DrawnShare(windows, client) <= 0.5 && !waited(now, 90)) return false;
            other.emplace(display.Name());
            if (!other->TakeKeyboard()) return true;
            step = Lost;
            since = now;
            return false;
        case Lost:
            minimised[round] = windows.GeometryOf(client);
            if (minimised[round].viewable && !waited(now, 10)) return false;
            if (!windows.AskManagerToActivate(client)) return true;
            step = GivenBack;
            since = now;
            return false;
        case GivenBack:
            back[round] = windows.GeometryOf(client);
            if (!(back[round].viewable && windows.Focused() == client) && !waited(now, 10)) return false;
            step = Redrawn;
            since = now;
            return false;
        case Redrawn:
            redrawn[round] = DrawnShare(windows, client);
            if (redrawn[round] <= 0.5 && !waited(now, 20)) return false;
            if (++round < rounds) {
                if (!other->TakeKeyboard()) return true;
                step = Lost;
                since = now;
                return false;
            }
            if (!HoldKey("shift+F11", true)) return true;
            step = Held;
            since = now;
            return false;
        case Held: {
            const TopLevelWindows::Geometry g = windows.GeometryOf(client);
            const bool done = g.viewable && g.width == 640 && g.height == 480;
            if (!done && !waited(now, 20)) return false;
            taken = g;
            HoldKey("shift+F11", false);
            return true;
        }
        }
        return true;
    });
    EXPECT_EQ(code, 0) << game.Output();
    ASSERT_EQ(step, Held) << game.Output();
    for (int i = 0; i < rounds; ++i) {
        SCOPED_TRACE(i == 0 ? "the first loss" : "the second loss");
        EXPECT_FALSE(minimised[i].viewable);
        EXPECT_TRUE(back[i].viewable);
        EXPECT_EQ(back[i].width, 1280);
        EXPECT_EQ(back[i].height, 1024);
        EXPECT_GT(redrawn[i], 0.5);
    }
    EXPECT_TRUE(taken.viewable);
    EXPECT_EQ(taken.width, 640);
    EXPECT_EQ(taken.height, 480);
}

const DrawingBackEnd drawingBackEnds[] = {
    {"Software", "0", 0, 0},   {"SoftwareSmooth", "0", 0, 1},   {"Direct3D11", "1", 0, 0},
    {"Direct3D11Smooth", "1", 0, 1}, {"Direct3D9", "1", 1, 0}, {"Direct3D9Smooth", "1", 1, 1}};

std::string BackEndName(const ::testing::TestParamInfo<std::tuple<DrawingBackEnd, bool>>& info) {
    return std::get<0>(info.param).name;
}

// On a bare X server, where nothing frames the window, and under a window
// manager that adds a title bar.
INSTANTIATE_TEST_SUITE_P(BackEnds, ScreenModes,
                         ::testing::Combine(::testing::ValuesIn(drawingBackEnds), ::testing::Values(false)),
                         BackEndName);
INSTANTIATE_TEST_SUITE_P(UnderAWindowManager, ScreenModes,
                         ::testing::Combine(::testing::ValuesIn(drawingBackEnds), ::testing::Values(true)),
                         BackEndName);

}  // namespace

// A staging folder of an update whose journal cannot be read is set aside at
// the start, and this run's error log, begun by the start, says so in the
// game's language: the line is written after the old log is deleted.
TEST(Startup, AnUpdateFolderSetAsideIsToldInThisRunsErrorLogInTheGamesLanguage) {
    const struct {
        const char* name;
        int8_t language;
        const char* line;
    } cases[] = {
        {"japanese", 0,
         "更新の途中で残ったフォルダ .unpackQr7Zt0Ab を片付けられませんでした（記録が読めないか、中身を削除できないか、移したファイルを戻せません）。"
         "中身はそのまま .unpackQr7Zt0Ab.broken に移しました。"},
        {"english", 1,
         "The folder .unpackQr7Zt0Ab left by an interrupted update could not be put in order: its record could not be "
         "read, its contents could not be removed or the files it had moved could not be put back. Its contents were kept as they are and moved to "
         ".unpackQr7Zt0Ab.broken."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder folder(std::string("set_aside_") + c.name);
        gamegen::GameDescription game = gamegen::SampleGame();
        ASSERT_GT(game.basic.settingBytes.size(), 20u);
        game.basic.settingBytes[17] = 1;  // the Japanese character set, which leaves the language to byte 20
        game.basic.settingBytes[20] = c.language;
        folder.WriteData(game);
        const fs::path staging = folder.Root() / ".unpackQr7Zt0Ab";
        fs::create_directory(staging);
        std::ofstream(staging / ".staged").flush();
        std::ofstream(staging / ".journal") << "damaged";
        std::ofstream(staging / "only.txt") << "only copy";
        // A log of an earlier run, which the start deletes.
        std::ofstream(folder.Root() / "Game_ErrorLog.txt") << "earlier run\r\n";
        ASSERT_EQ(folder.Run({"Test_Of_Main"},
                             [&] {
                                 const std::string log = folder.Log();
                                 return log.find("タイトル処理開始") != std::string::npos ||
                                        log.find("Title processing started") != std::string::npos;
                             }),
                  0)
            << folder.Output();
        EXPECT_EQ(ReadText(folder.Root() / ".unpackQr7Zt0Ab.broken" / "only.txt"), "only copy");
        EXPECT_FALSE(fs::exists(staging));
        const std::string log = folder.ErrorLog();
        EXPECT_NE(log.find(std::string(c.line) + "\r\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("earlier run"), std::string::npos) << log;
    }
}

// A common event that runs at once stores into a variable ID that no store
// holds: the error screen and its log speak the language the basic data selects.
TEST(Startup, RefusedVariableIdIsReportedInTheGamesLanguage) {
    struct Case {
        const char* name;
        int8_t language;
        const char* error;
        const char* location;
    } cases[] = {
        {"japanese", 0, "格納先 1250000000 代入値 3  変数処理:エラー、代入できません", "処理地点:【"},
        {"english", 1, "Storage loc 1250000000  Substitute  3  Variable Process error, unable to replace", "Position: ["},
    };
    for (const Case& c : cases) {
        GameFolder folder(std::string("language_") + c.name);
        gamegen::GameDescription game = gamegen::SampleGame();
        game.commonEvents.clear();
        CommonEvent& refused = game.AddCommonEvent("Refused", {gamegen::Command({121, 1250000000, 3, 0, 0x0C})});
        refused.startByte = 0x21;
        refused.conditionVariable = 2000001;
        refused.conditionValue = 0;
        ASSERT_GT(game.basic.settingBytes.size(), 20u);
        game.basic.settingBytes[17] = 1;  // the Japanese character set, which leaves the language to byte 20
        game.basic.settingBytes[20] = c.language;
        folder.WriteData(game);
        ASSERT_EQ(folder.Run({"Test_Of_Main"}, [&] { return folder.ErrorLog().find("-----") != std::string::npos; }), 0)
            << folder.Output();
        const std::string log = folder.ErrorLog();
        EXPECT_NE(log.find(std::string(c.error) + "\r\n"), std::string::npos) << c.name << "\n" << log;
        EXPECT_NE(log.find(c.location), std::string::npos) << c.name << "\n" << log;
    }
}

// A game whose first event shows a movie as a picture, its sound a FLAC
// stream with a frame stating 10 samples a second (which a resampler would
// turn into hours of sound): a close request while it shows ends the program
// within a few seconds, as at the title.
TEST(Startup, CloseEndsAGameShowingAMovieWithAnOddSoundFrame) {
    GameFolder folder("oddmovie");
    gamegen::GameDescription game = gamegen::SampleGame();
    game.commonEvents.clear();
    // Runs at once (variable 1 is 0): shows the movie, then waits.
    CommonEvent& welcome = game.AddCommonEvent(
        "Welcome", {gamegen::Command({150, 0, 1, 0, 1, 1, 1, 255, 240, 96, 100, 0}, {"Picture/Welcome.mp4"}),
                    gamegen::Command({180, 6000})});
    welcome.startByte = 0x21;
    welcome.conditionVariable = 2000001;
    welcome.conditionValue = 0;
    folder.WriteData(game);
    const fs::path pictures = folder.Root() / "Data" / "Picture";
    fs::create_directories(pictures);
    const std::string movie = MovieFix::MakeOddRateFile(pictures.string(), "Welcome.mp4", 10);
    if (movie.empty()) GTEST_SKIP() << "ffmpeg cannot make the movie";
    // Closed two seconds into the show.
    folder.SetCloseDelay(std::chrono::milliseconds(2000));
    ASSERT_EQ(folder.Run({"Test_Of_Main"}, true), 0) << folder.Output();
    EXPECT_GE(folder.CloseToExit().count(), 0.0);
    EXPECT_LT(folder.CloseToExit().count(), 5.0);
    ExpectInOrder(folder.Log(), {"タイトル処理開始", "ウインドウが破棄されようとしています", "ＣＯＭを終了... 完了"});
}

namespace {

// Runs the game in test play on the display and looks at its window: `look`
// is asked at each poll with the window's picture (row by row, empty before
// the window shows) and answers whether that picture is the one to keep.
// The run also ends, with no picture kept, once an error box was logged
// (unless `look` waits for it) or the run limit is reached.
std::vector<uint32_t> LookAtTheGame(GameFolder& game, const VirtualDisplay& display, int& code,
                                    const std::function<bool(const std::vector<uint32_t>&)>& look,
                                    bool waitForErrorBox = false) {
    TopLevelWindows windows(display.Name());
    std::vector<uint32_t> kept;
    game.SetCloseDelay(std::chrono::milliseconds(0));
    // The window is read ten times a second, not at every poll: reading
    // the whole of it takes the processor from the game being looked at.
    std::chrono::steady_clock::time_point readAt{};
    code = game.Run({"Test_Of_Main"}, [&] {
        windows.Poll();
        if (!waitForErrorBox && !game.ErrorLog().empty()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now - readAt < std::chrono::milliseconds(100)) return false;
        readAt = now;
        std::vector<uint32_t> picture;
        if (!windows.Mapped().empty()) {
            const unsigned long window = windows.ClientOf(windows.Mapped().back());
            const TopLevelWindows::Geometry geometry = windows.GeometryOf(window);
            picture = windows.Pixels(window, 0, 0, geometry.width, geometry.height);
        }
        if (!look(picture)) return false;
        kept = std::move(picture);
        return true;
    });
    return kept;
}

// The share of the pixels that would have to change colour to turn one
// picture's colours, counted, into the other's: what moves on a picture
// (clouds drifting over the sky) counts for nothing, a window missing from it
// for its size.
double ColoursMoved(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    std::map<uint32_t, long> count;
    for (uint32_t pixel : a) ++count[pixel];
    for (uint32_t pixel : b) --count[pixel];
    long moved = 0;
    for (const auto& [colour, difference] : count) moved += std::abs(difference);
    return double(moved) / 2.0 / double(std::max(a.size(), b.size()));
}

}  // namespace

// A machine whose sound device cannot be opened (no audio driver of the name
// asked for; a driver whose device will not open) plays the game silently:
// the start reaches the title's choices with no error box and no error log,
// the library's log and stderr say once that the sound device could not be
// opened, and the picture is the one the same start shows with a device. A
// sound plays on at its own pace there: an event that plays a short music
// and waits for its end (music repeats, so until its position comes round)
// goes on after the music's length, within a second more.
TEST(Startup, WithoutASoundDeviceTheTitleShowsAsWithOne) {
    VirtualDisplay display;
    if (display.Name().empty() || !display.Alive()) GTEST_SKIP() << "no Xvfb";
    const struct {
        const char* name;
        const char* driver;
        const char* diskFile;  // in the game folder
        bool waitsForMusic = false;
    } cases[] = {{"a device", "dummy", nullptr},
                 {"an unknown driver", "nosuchdriver", nullptr},
                 {"a device that will not open", "disk", "missing/disk.raw"},
                 {"an event waits for the end of a music, no device", "nosuchdriver", nullptr, true}};
    const std::string silentLine = "サウンドデバイスを開けなかったので音を出さずに動作します";
    std::vector<uint32_t> withDevice;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameFolder game("nosound");
        ScopedEnvironment environment;
        environment.Set("DISPLAY", display.Name().c_str());
        environment.Set("SDL_VIDEODRIVER", "x11");
        environment.Set("VODOV_GPU", "0");
        environment.Set("SDL_AUDIODRIVER", c.driver);
        environment.Set("SDL_DISKAUDIOFILE", c.diskFile != nullptr ? (game.Root() / c.diskFile).c_str() : nullptr);
        environment.LeaveDbusBlockOutOfLeaks(game.Root());
        if (c.waitsForMusic) {
            // Runs at once (variable 1 is 0): once the map has begun, writes a
            // file, plays a 3-second music, reads its position in two frames
            // after each other until the second is the smaller one (the
            // music came to its end and round again: music always repeats),
            // writes a second file and ends the game.
            gamegen::GameDescription description = gamegen::SampleGame();
            description.commonEvents.clear();
            constexpr int32_t kSystem = 3 << 12, kBefore = 2000002, kAfter = 2000003, kText = 3000001,
                              kWriteFile = 0x600, kLess = 4;
            CommonEvent& waits = description.AddCommonEvent(
                "WaitsForTheMusic",
                {gamegen::Command({180, 30}), gamegen::Command({122, kText, kWriteFile, 0}, {"before.txt"}),
                 gamegen::Command({140, 2 << 24, 0, 0, 0, 100, 100, 0}, {"BGM/Short.ogg"}), gamegen::Command({170}),
                 gamegen::Command({124, kBefore, kSystem, 3}, {}, 1), gamegen::Command({180, 1}, {}, 1),
                 gamegen::Command({124, kAfter, kSystem, 3}, {}, 1),
                 gamegen::Command({111, 1, kAfter, kBefore, kLess}, {}, 1), gamegen::Command({401, 1}, {}, 1),
                 gamegen::Command({171}, {}, 2), gamegen::Command({499}, {}, 1), gamegen::Command({498}),
                 gamegen::Command({122, kText, kWriteFile, 0}, {"after.txt"}), gamegen::Command({175})});
            waits.startByte = 0x21;
            waits.conditionVariable = 2000001;
            waits.conditionValue = 0;
            game.WriteData(description);
            fs::copy_file(game.Root() / "Data" / "BGS" / "Wind.ogg", game.Root() / "Data" / "BGM" / "Short.ogg");
            game.SetRunLimit(std::chrono::seconds(120));
            ASSERT_EQ(game.Run({"Test_Of_Main"}, false), 0) << game.Output();
            EXPECT_FALSE(fs::exists(game.Root() / "Game_ErrorLog.txt")) << game.ErrorLog();
            ASSERT_TRUE(fs::exists(game.Root() / "before.txt"));
            ASSERT_TRUE(fs::exists(game.Root() / "after.txt"));
            const std::chrono::duration<double> waited =
                fs::last_write_time(game.Root() / "after.txt") - fs::last_write_time(game.Root() / "before.txt");
            EXPECT_GE(waited.count(), 2.95);
            EXPECT_LE(waited.count(), 4.0);
            continue;
        }
        game.WriteSampleData();
        // The title's picture: two seconds after it first covered half the window.
        std::chrono::steady_clock::time_point drawnAt{};
        int code = 0;
        const std::vector<uint32_t> title = LookAtTheGame(game, display, code, [&](const std::vector<uint32_t>& picture) {
            if (game.Log().find("タイトル処理開始") == std::string::npos) return false;
            if (drawnAt == std::chrono::steady_clock::time_point{}) {
                if (picture.empty() || size_t(std::count(picture.begin(), picture.end(), 0u)) * 2 > picture.size())
                    return false;
                drawnAt = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - drawnAt > std::chrono::seconds(2);
        });
        ASSERT_EQ(code, 0) << game.Output();
        EXPECT_FALSE(fs::exists(game.Root() / "Game_ErrorLog.txt")) << game.ErrorLog();
        ASSERT_FALSE(title.empty()) << "no title" << game.Output();
        const std::string log = game.Log();
        // The one line of the game's own that a player started from a
        // terminal reads, beside whatever the system's sound libraries say.
        const std::string output = game.Output();
        const size_t said = output.find(silentLine + "\n");
        if (withDevice.empty()) {
            EXPECT_EQ(log.find(silentLine), std::string::npos) << log;
            EXPECT_EQ(said, std::string::npos) << output;
            withDevice = title;
            continue;
        }
        EXPECT_NE(log.find(silentLine + "\r\n"), std::string::npos) << log;
        EXPECT_TRUE(said != std::string::npos && (said == 0 || output[said - 1] == '\n') &&
                    output.find(silentLine, said + 1) == std::string::npos)
            << output;
        EXPECT_LT(ColoursMoved(title, withDevice), 0.02);
    }
}

// An error box in the first frame of the game shows over the loading screen
// alone (the sample's is black): no character of the map, whose first picture
// is not drawn yet, shows beside the box. Two roads: the map's music file is
// missing (before the characters are placed), and an event that runs at once
// stores into a variable that does not exist (after they are placed).
TEST(Startup, AnErrorBoxAtTheStartShowsOverTheLoadingScreenAlone) {
    VirtualDisplay display;
    if (display.Name().empty() || !display.Alive()) GTEST_SKIP() << "no Xvfb";
    for (const bool missingMusic : {true, false}) {
        SCOPED_TRACE(missingMusic ? "the map's music is missing" : "an event stores into no variable");
        GameFolder folder("startbox");
        gamegen::GameDescription game = gamegen::SampleGame();
        if (!missingMusic) {
            game.commonEvents.clear();
            CommonEvent& refused = game.AddCommonEvent("Refused", {gamegen::Command({121, 1250000000, 3, 0, 0x0C})});
            refused.startByte = 0x21;
            refused.conditionVariable = 2000001;
            refused.conditionValue = 0;
        }
        folder.WriteData(game);
        if (missingMusic) fs::remove(folder.Root() / "Data" / "BGM" / "Field.ogg");
        ScopedEnvironment environment;
        environment.Set("DISPLAY", display.Name().c_str());
        environment.Set("SDL_VIDEODRIVER", "x11");
        environment.Set("VODOV_GPU", "0");
        environment.LeaveDbusBlockOutOfLeaks(folder.Root());
        // The box: a band from row 192 to row 287; looked at a second after
        // it was first seen.
        constexpr int kWidth = 640, kBandTop = 192, kBandBottom = 288;
        std::chrono::steady_clock::time_point boxAt{};
        int code = 0;
        const std::vector<uint32_t> box = LookAtTheGame(
            folder, display, code,
            [&](const std::vector<uint32_t>& picture) {
                if (picture.size() != size_t(kWidth) * 480) return false;
                if (boxAt == std::chrono::steady_clock::time_point{}) {
                    if (folder.ErrorLog().empty() || picture[size_t(240) * kWidth + 630] == 0) return false;
                    boxAt = std::chrono::steady_clock::now();
                }
                return std::chrono::steady_clock::now() - boxAt > std::chrono::seconds(1);
            },
            true);
        ASSERT_EQ(code, 0) << folder.Output();
        ASSERT_FALSE(box.empty()) << "no box" << folder.Output();
        int drawnOutside = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < 480; ++y) {
            if (y >= kBandTop && y < kBandBottom) continue;
            for (int x = 0; x < kWidth; ++x) {
                if (box[size_t(y) * kWidth + x] == 0) continue;
                if (drawnOutside++ == 0) firstX = x, firstY = y;
            }
        }
        EXPECT_EQ(drawnOutside, 0) << "pixels drawn outside the box, the first at " << firstX << ", " << firstY;
    }
}

