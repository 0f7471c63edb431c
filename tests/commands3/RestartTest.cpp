// Tool sub-code 14: the program starts again with its own arguments.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../interpreter/Harness.h"
#include "Source/Platform/Process.h"
#include "game/base/GameIni.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kProbe = "tool-restart-probe";
constexpr const char* kResult = "tool-restart-result";

// A restarted test binary finds the probe in the folder the restart moved it
// to: it records its arguments and ends at once instead of testing.
const bool RestartedCopy = [] {
    if (!fs::exists(kProbe)) return false;
    std::ofstream out(kResult, std::ios::binary);
    for (const std::string& a : Platform::GetProgramArguments()) out << a << '\n';
    out.close();
    std::_Exit(0);
}();

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

using ToolRestart = InterpreterTest;

TEST_F(ToolRestart, SubCodeFourteenStartsTheProgramAgain) {
    fs::path folder = fs::path(VODOV_TEST_BINARY_DIR) / "tool-restart-game";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / kProbe) << "1";
    std::ofstream(folder / "Game.ini") << "Start=1\r\nFrameSkip=1\r\n";
    std::string arguments;
    for (const std::string& a : Platform::GetProgramArguments()) arguments += a + '\n';

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ProgramFolder = folder.string() + "/";
        StartMain(CommandListBuilder().Add({10001, 14}).Build());
        RunFrame();
        std::_Exit(3);  // not reached: the restart replaces or ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(folder / kResult), arguments);
    std::string ini = ReadFile(folder / "Game.ini");
    EXPECT_NE(ini.find("Start=0\r\n"), std::string::npos) << ini;
    fs::remove_all(folder);
    (void)RestartedCopy;
}

}  // namespace
