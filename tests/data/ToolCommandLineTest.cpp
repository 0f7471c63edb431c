// The data tools run as an author runs them: a command line they cannot
// follow, a folder without game data or one that cannot be written ends with
// one line on stderr that names what is wrong, and a non-zero exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tools/gamegen/GameGen.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int code = -1;
    std::string out, err;
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a tool without a shell in `folder`, its output and errors kept.
ToolRun RunTool(const char* tool, std::vector<std::string> args, const fs::path& folder) {
    args.insert(args.begin(), tool);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path out = folder / "tool.out", err = folder / "tool.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ToolRun run;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadText(out);
    run.err = ReadText(err);
    return run;
}

class ToolCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(VODOV_TEST_BINARY_DIR) / "toolcommandline";
        fs::remove_all(root_);
        fs::create_directories(root_ / "empty");
        // Where nothing can be written: below a plain file.
        std::ofstream(root_ / "plain") << "a file";
    }
    fs::path root_;
};

struct Case {
    const char* what;
    std::vector<std::string> args;  // "@" stands for the test's folder
    int code;
    const char* line;  // part of the one line on stderr
};

void ExpectCases(const char* tool, const fs::path& root, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(a.rfind("@", 0) == 0 ? root.string() + a.substr(1) : a);
        const ToolRun run = RunTool(tool, args, root);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_EQ(run.out, "");
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
    }
}

TEST_F(ToolCommandLine, DataDumpSaysWhatIsWrongInOneLine) {
    ASSERT_TRUE(gamegen::SampleGame().Write((root_ / "Data").string()));
    std::ofstream(root_ / "some.sav") << "not read";
    ExpectCases(DATADUMP_TOOL, root_,
                {
                    {"missing folder", {"@/missing"}, 1, "no such folder: "},
                    {"folder without data", {"@/empty"}, 1, "no game data in "},
                    {"a file for a folder", {"@/plain"}, 1, "not a folder: "},
                    {"unknown option", {"--bogus"}, 2, "unknown option --bogus"},
                    {"two folders", {"@/Data", "@/empty"}, 2, "one data folder at a time"},
                    {"save without data here", {"--save", "@/some.sav"}, 1, "give the game's data folder with --data"},
                    {"save with an empty data folder", {"--save", "@/some.sav", "--data", "@/empty"}, 1,
                     "no game data in "},
                    {"missing save", {"--save", "@/none.sav", "--data", "@/Data"}, 1, "no such save file: "},
                    {"save option unknown", {"--save", "@/some.sav", "--bogus"}, 2, "unknown option --bogus"},
                    {"save without a file", {"--save"}, 2, "--save needs a save file"},
                });
    // A folder with data still dumps.
    const ToolRun good = RunTool(DATADUMP_TOOL, {(root_ / "Data").string()}, root_);
    EXPECT_EQ(good.code, 0) << good.err;
    EXPECT_EQ(good.out.rfind("{", 0), 0u);
}

TEST_F(ToolCommandLine, GameGenSaysWhyItCannotWrite) {
    ExpectCases(GAMEGEN_TOOL, root_,
                {
                    {"below a file", {"@/plain/Data"}, 1, "gamegen: cannot create "},
                    {"unknown option", {"@/Data", "--bogus"}, 2, "unknown option --bogus"},
                });
    const ToolRun good = RunTool(GAMEGEN_TOOL, {(root_ / "Data").string()}, root_);
    EXPECT_EQ(good.code, 0) << good.err;
    EXPECT_TRUE(fs::exists(root_ / "Data" / "BasicData" / "Game.dat"));
}

}  // namespace
